// scripts/run --check on a bare private Xvfb, with no window manager to place the window: the
// user's -geometry +0+0 reaches the program, and the check says "exact" at each depth a
// display may have, names the pixels a near miss gets wrong, and says at once when the
// program ends before its window shows. The desktop group runs it under window managers.
// And plain scripts/run with -display and no DISPLAY: the window goes to the display named.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"
#include "reference.h"
#include "x_server.h"
#include "x_window.h"

namespace {

// The near miss differs from the scene in 9 pixels (tests/window/CMakeLists.txt).
constexpr long nearMissPixels = 9;

enum class Outcome {
    exact,        // status 0, "exact: ..." and nothing on stderr
    differs,      // status 1, the count of differing pixels and a difference PNG
    endsAtStart,  // status 1 at once, with the program's status and what it printed
};

struct CheckRun {
    const char* name;
    int depth;
    std::vector<std::string> serverArguments;
    const char* program;  // nullptr: the built stipple
    Outcome outcome;
    const char* says;  // on stdout for exact and differs, on stderr for endsAtStart
};

void PrintTo(const CheckRun& run, std::ostream* out) {
    *out << run.name;
}

// The pixels of a difference image that are not black: those that differ.
long markedPixels(const Image& difference) {
    long count = 0;
    for (const Rgba& pixel : difference.pixels) {
        count += pixel.r != 0 || pixel.g != 0 || pixel.b != 0 ? 1 : 0;
    }
    return count;
}

class RunCheck : public testing::TestWithParam<CheckRun> {};

TEST_P(RunCheck, SaysWhatTheDisplayShows) {
    const CheckRun& run = GetParam();
    XServer server(run.depth, run.serverArguments);

    ProcessOptions options;
    options.executable = "/bin/bash";
    const std::string script = STIPPLE_SOURCE_DIR "/scripts/run";
    options.argv = {"bash", script, "--check", "-geometry", "+0+0"};
    // This build, already built: the script installs and builds nothing.
    options.setEnv = {{"DISPLAY", server.name()}, {"STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR}};
    if (run.program != nullptr) {
        options.setEnv.emplace_back("STIPPLE_PROGRAM", run.program);
    }
    const auto started = std::chrono::steady_clock::now();
    Process check(options);
    const auto status = check.waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "scripts/run --check did not end within 60 s";
    const std::string said = check.output();
    const std::string errors = check.errors();

    switch (run.outcome) {
        case Outcome::exact:
            EXPECT_EQ(*status, 0) << said << errors;
            EXPECT_EQ(said.rfind(run.says, 0), 0u) << said;
            EXPECT_EQ(errors, "");
            break;
        case Outcome::differs: {
            EXPECT_EQ(*status, 1) << said << errors;
            EXPECT_NE(said.find(run.says), std::string::npos) << said;
            // Exact means no pixel differs: a near miss is never called exact.
            EXPECT_EQ(said.find("exact"), std::string::npos) << said;
            const std::string named = "difference: ";
            const auto at = said.find(named);
            ASSERT_NE(at, std::string::npos) << said;
            const std::string path =
                said.substr(at + named.size(), said.find('\n', at) - at - named.size());
            ASSERT_TRUE(std::filesystem::exists(path)) << path << " was named but not written";
            EXPECT_EQ(markedPixels(readPng(path)), nearMissPixels) << path;
            break;
        }
        case Outcome::endsAtStart: {
            EXPECT_EQ(*status, 1) << said << errors;
            // At once, not after the 20 s the tool waits for a window.
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            EXPECT_LT(took.count(), 10.0) << "it took " << took.count() << " s to say so";
            EXPECT_NE(errors.find(run.says), std::string::npos) << errors;
            EXPECT_NE(errors.find("OpenGL GLX extension not supported by display"),
                      std::string::npos)
                << errors;
            break;
        }
    }
}

// The colours of the scene are full-intensity, so every depth can show it exactly; a reader
// that assumes 8 bits a channel reads white as 248 at depth 16.
INSTANTIATE_TEST_SUITE_P(
    BareXvfb, RunCheck,
    testing::Values(
        CheckRun{"depth_24", 24, {}, nullptr, Outcome::exact, "exact: 350 x 250, every pixel"},
        CheckRun{"depth_16", 16, {}, nullptr, Outcome::exact, "exact: 350 x 250, every pixel"},
        CheckRun{"depth_30", 30, {}, nullptr, Outcome::exact, "exact: 350 x 250, every pixel"},
        CheckRun{"near_miss",
                 24,
                 {},
                 STIPPLE_NEAR_MISS,
                 Outcome::differs,
                 "9 of 87500 pixels differ from the expected scene (350 x 250"},
        CheckRun{"without_glx",
                 24,
                 {"-extension", "GLX"},
                 nullptr,
                 Outcome::endsAtStart,
                 "stipple ended (status 1) before its window could be read"}),
    [](const testing::TestParamInfo<CheckRun>& p) { return std::string(p.param.name); });

// With no DISPLAY but a -display of the toolkit's, the user means that display: the program
// is started there, on its own, not handed to the headless screenshot, which looks for its
// window on a private server and fails.
TEST(RunOnDisplay, DisplayOptionWithNoDisplaySetGoesToTheDisplayNamed) {
    XServer server;
    ProcessOptions options;
    options.executable = "/bin/bash";
    const std::string script = STIPPLE_SOURCE_DIR "/scripts/run";
    options.argv = {"bash", script, "-display", server.name(), "-geometry", "+0+0"};
    options.setEnv = {{"STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR}};
    options.unsetEnv = {"DISPLAY"};
    Process run(options);

    const Window window =
        findWindow(server.display(), STIPPLE_BUILD_DIR "/src/stipple", std::chrono::seconds(10));
    ASSERT_NE(window, None) << "no window on " << server.name() << "; it said:\n"
                            << run.output() << run.errors();
    EXPECT_TRUE(
        waitForImage(server.display(), window, expectedImage(350, 250), std::chrono::seconds(5)))
        << "the window on " << server.name() << " never showed the scene";
    closeWindow(server.display(), window);
    EXPECT_EQ(run.waitFor(std::chrono::seconds(10)), 0) << run.output() << run.errors();
    EXPECT_EQ(run.errors(), "") << "it said more than the program does";
}

}  // namespace
