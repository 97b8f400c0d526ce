// Tracing with apitrace, and reading its trace back as lines of text.
#include "gl_trace.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "process.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

GlTrace::GlTrace() {
    folder_ = makeTempDir("stipple-trace");
    file_ = folder_ + "/stipple.trace";
}

GlTrace::~GlTrace() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::pair<std::string, std::string>> GlTrace::environment() const {
    std::string preload = STIPPLE_GLXTRACE;
    if (const char* already = std::getenv("LD_PRELOAD"); already != nullptr && *already != '\0') {
        preload.append(":").append(already);
    }
    return {{"LD_PRELOAD", preload}, {"TRACE_FILE", file_}};
}

std::vector<std::string> GlTrace::programCalls() const {
    if (!std::filesystem::exists(file_)) {
        throw std::runtime_error("the tracer wrote no trace to " + file_);
    }
    ProcessOptions options;
    options.executable = STIPPLE_APITRACE;
    options.argv = {"apitrace", "dump", "--color=never", "--call-nos=no", "--multiline=no", file_};
    Process dump(options);
    const auto status = dump.waitFor(std::chrono::seconds(30));
    if (status != 0) {
        throw std::runtime_error("apitrace dump failed: " + dump.errors());
    }

    // Left out, because the program does not make these calls itself:
    // - "// process.name = ..." and other comment lines: the tracer's own header;
    // - calls marked "// fake": the tracer's record of state a context starts with, written
    //   when a context is first made current;
    // - glX* calls: the toolkit binding the context to the window (creating it, and making it
    //   current before every callback), not drawing. The first that makes a context current
    //   stays in view, as the line contextMadeCurrent: calls the program makes before it, such
    //   as an init() called before the window exists, go nowhere;
    // - glDrawBuffer(GL_FRONT) and glReadBuffer(GL_FRONT) right after it: the toolkit pointing
    //   a single-buffered window's context at its only buffer when it creates the window,
    //   before main goes on to init().
    std::vector<std::string> calls;
    std::istringstream lines(dump.output());
    std::string line;
    bool current = false;
    while (std::getline(lines, line)) {
        if (line.empty() || startsWith(line, "//") || endsWith(line, "// fake")) {
            continue;
        }
        if (startsWith(line, "glX")) {
            if (!current && (startsWith(line, "glXMakeCurrent(") ||
                             startsWith(line, "glXMakeContextCurrent("))) {
                calls.emplace_back(contextMadeCurrent);
                current = true;
            }
            continue;
        }
        if (!calls.empty() && calls.back() == contextMadeCurrent &&
            (line == "glDrawBuffer(mode = GL_FRONT)" || line == "glReadBuffer(mode = GL_FRONT)")) {
            continue;
        }
        calls.push_back(line);
    }
    return calls;
}
