// A child process that is always ended, with everything it starts: run under a small
// supervisor of its own that ends the whole tree when the destructor asks or when the process
// that made it dies, however it dies. Its output is kept in files in a private folder.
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
    // Added or replaced, after the private HOME, XDG folders and TMPDIR each child is given.
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;  // removed
    int extraFd = -1;                   // if >= 0, passed to the child as its fd 3
};

// The child runs under a supervisor, a fork of this process that is a subreaper
// (PR_SET_CHILD_SUBREAPER): whatever the child starts and leaves behind, however deep, becomes
// the supervisor's own child, so it can find and end all of it. It does so when the destructor
// asks and when this process dies (its parent-death signal), even by SIGKILL, when no
// destructor runs. Each child gets HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME,
// XDG_STATE_HOME and TMPDIR in a folder of its own, removed by the destructor, so that
// nothing a test starts reads or writes the user's own.
class Process {
  public:
    explicit Process(const ProcessOptions& options);  // throws std::runtime_error
    ~Process();  // ends the child and all it started, and removes the private folder
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }  // the child's own, not the supervisor's
    bool running();

    // The exit status (WEXITSTATUS), or 128 + signal for a process killed by a signal;
    // nothing if it is still running after `timeout`. What the child left running goes on
    // until the destructor.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL if it has not gone within `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    std::string output() const;  // all it wrote to stdout so far
    std::string errors() const;  // all it wrote to stderr so far

  private:
    void end();  // the destructor's work, also when the constructor fails part-way

    pid_t pid_ = -1;
    pid_t supervisor_ = -1;
    int report_ = -1;  // the supervisor writes the child's PID here, then its wait status
    std::optional<int> status_;
    std::string folder_;
};

// Starts a process that says it is ready by writing one line to its fd 3 (Xvfb's -displayfd,
// dbus-daemon's --print-address), and waits up to `timeout` for that line. `line` receives it
// without its newline, or "" if none came in time. Throws std::runtime_error if the process
// cannot be started; options.extraFd is set here.
std::unique_ptr<Process> startReportingReady(ProcessOptions options,
                                             std::chrono::milliseconds timeout, std::string& line);

// A new folder TMPDIR/PREFIX-XXXXXX (/tmp without TMPDIR) that names this process as its
// owner. Such folders whose owner has gone (a test killed before it could remove its own) are
// removed the first time a process calls this. Throws std::runtime_error.
std::string makeTempDir(const std::string& prefix);

// Reads a file whole; empty if it cannot be read.
std::string readFile(const std::string& path);

// A process told apart from any later one that is given the same PID: its PID and start time.
struct ProcessId {
    pid_t pid;
    long startTime;  // field 22 of /proc/PID/stat, in clock ticks after boot
};
std::optional<ProcessId> processId(pid_t pid);  // nothing if there is no such process
bool stillRunning(const ProcessId& process);

// Every process below `root` now, children first, by the parent PIDs in /proc.
std::vector<ProcessId> descendantsOf(pid_t root);

// CPU time (user + system) a process has used so far, in clock ticks, from /proc.
long cpuTicks(pid_t pid);

// A memory figure of a process in KiB from /proc/PID/status ("VmRSS", "VmHWM"); -1 if absent.
long statusKiB(pid_t pid, const std::string& field);
