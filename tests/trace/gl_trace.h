// The program's GL calls as a real tracer records them: apitrace's GLX wrapper preloaded into
// the process, and its trace read back with `apitrace dump` once the process has ended (the
// wrapper buffers the trace and writes it out at exit).
#pragma once

#include <string>
#include <utility>
#include <vector>

// In programCalls(), where the toolkit first made a context current: before it, a GL call
// has no context to go to.
inline constexpr const char* contextMadeCurrent = "[the toolkit makes a GL context current]";

class GlTrace {
  public:
    GlTrace();  // a private folder for the trace file; throws std::runtime_error
    ~GlTrace();
    GlTrace(const GlTrace&) = delete;
    GlTrace& operator=(const GlTrace&) = delete;

    // The environment that makes a program trace itself into this trace's file. An
    // LD_PRELOAD already set (the sanitizer build's) is kept, after the tracer.
    std::vector<std::pair<std::string, std::string>> environment() const;

    // The calls the program made, in order, as `apitrace dump` writes them without call
    // numbers: "glRectf(x1 = 25, y1 = 25, x2 = 125, y2 = 125)". What the program did not call
    // itself is left out (see gl_trace.cpp), but for one line, contextMadeCurrent, where the
    // toolkit first made a GL context current. Throws std::runtime_error if there is no trace.
    std::vector<std::string> programCalls() const;

  private:
    std::string folder_;
    std::string file_;
};
