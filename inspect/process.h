// A child process that is always ended: started with fork and exec, its output kept in files,
// and killed and reaped by the destructor if it is still running, also when a test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ProcessOptions {
    std::string executable;         // path to run
    std::vector<std::string> argv;  // argv[0] included; it may differ from the path
    std::string workingDirectory;   // empty: the test's own
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;                        // removed
    int extraFd = -1;  // if >= 0, passed to the child as its fd 3
};

class Process {
  public:
    explicit Process(const ProcessOptions& options);  // throws std::runtime_error
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();

    // The exit status (WEXITSTATUS), or 128 + signal for a process killed by a signal;
    // nothing if it is still running after `timeout`.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL if it has not gone within `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    std::string output() const;  // all it wrote to stdout so far
    std::string errors() const;  // all it wrote to stderr so far

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outPath_, errPath_;
};

// Starts a process that says it is ready by writing one line to its fd 3 (Xvfb's -displayfd,
// dbus-daemon's --print-address), and waits up to `timeout` for that line. `line` receives it
// without its newline, or "" if none came in time. Throws std::runtime_error if the process
// cannot be started; options.extraFd is set here.
std::unique_ptr<Process> startReportingReady(ProcessOptions options,
                                             std::chrono::milliseconds timeout, std::string& line);

// Reads a file whole; empty if it cannot be read.
std::string readFile(const std::string& path);

// CPU time (user + system) a process has used so far, in clock ticks, from /proc.
long cpuTicks(pid_t pid);

// A memory figure of a process in KiB from /proc/PID/status ("VmRSS", "VmHWM"); -1 if absent.
long statusKiB(pid_t pid, const std::string& field);
