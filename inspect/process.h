// A child process that is started, heard and ended: its output kept (the last 64 KiB of each
// stream), its process group ended with it. Ending everything a run started, however it ends,
// is the runner's job: each test runs in a space of its own that the kernel ends whole
// (cmake/Tests.cmake).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ProcessOptions {
    std::string executable;         // path to run
    std::vector<std::string> argv;  // argv[0] included; it may differ from the path
    std::string workingDirectory;   // empty: ours
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;                        // removed
    int extraFd = -1;  // if >= 0, passed to the child as its fd 3
};

// The child starts in a process group of its own, with no signal ignored or blocked, and
// dies with the thread that started it (its parent-death signal). The destructor ends the
// group: the child and whatever it started that stayed in the group.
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

    // The signal that ended it, once it has ended by one; nothing while it runs or if it
    // exited. An exit(139) and a SIGSEGV give the same status; this tells them apart.
    std::optional<int> endingSignal() const { return signal_; }

    // SIGTERM, then SIGKILL if it has not gone within `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    // What it wrote to stdout and to stderr so far: the last 64 KiB of each, after a line
    // that says how much was cut before them, if anything was.
    std::string output() const;
    std::string errors() const;

    static constexpr std::size_t kept = std::size_t{64} * 1024;

  private:
    // The last `kept` bytes of one stream, and how many came before them.
    struct Tail {
        std::string text;
        unsigned long long cut = 0;
        void add(const char* data, std::size_t size);
        std::string read() const;
    };
    void listen(int wake);  // the reading thread's work
    bool drained() const;   // nothing left in the pipes to read
    void end();

    pid_t pid_ = -1;
    int exitFd_ = -1;              // a pidfd: readable once the child has ended
    int outFd_ = -1, errFd_ = -1;  // the pipes from its stdout and stderr
    int wakeFd_ = -1;              // closed to end the reading thread early
    std::optional<int> status_;
    std::optional<int> signal_;
    mutable std::mutex lock_;
    Tail out_, err_;
    std::thread reader_;
};

// Starts a process that says it is ready by writing one line to its fd 3 (Xvfb's -displayfd,
// dbus-daemon's --print-address), and waits up to `timeout` for that line. `line` receives it
// without its newline, or "" if none came in time. Throws std::runtime_error if the process
// cannot be started; options.extraFd is set here.
std::unique_ptr<Process> startReportingReady(ProcessOptions options,
                                             std::chrono::milliseconds timeout, std::string& line);

// A new folder TMPDIR/PREFIX-XXXXXX (/tmp without TMPDIR). Throws std::runtime_error.
std::string makeTempDir(const std::string& prefix);

// Reads a file whole; empty if it cannot be read.
std::string readFile(const std::string& path);

// The file a command names: itself if it holds a slash, else the first executable match on
// the PATH, as a shell finds it (wine, valgrind, a stand-in Xvfb a test puts first); `command`
// itself if there is none.
std::string onPath(const std::string& command);

// CPU time (user + system) a process has used so far, in clock ticks, from /proc.
long cpuTicks(pid_t pid);

// What a process's threads are doing, from /proc: whether one of them is running (or waits to
// run, or is ending), whether one is waiting on a file descriptor (poll, select, epoll, read: where
// a program waits for its next event), and the CPU time used so far in clock ticks. All false and
// -1 once it has gone.
struct Activity {
    bool running = false;
    bool waitsOnFile = false;
    long ticks = -1;
};
Activity activityOf(pid_t pid);

// The parent of a process, from /proc; 0 if it has gone.
pid_t parentOf(pid_t pid);

// Whether `pid` is `ancestor` or one of the processes it started, however deep (a process
// whose parent has gone, and so left it to init, is not counted).
bool isOrDescendsFrom(pid_t pid, pid_t ancestor);

// A memory figure of a process in KiB from /proc/PID/status ("VmRSS", "VmHWM"); -1 if absent.
long statusKiB(pid_t pid, const std::string& field);
