// Child processes for the X tests, the benchmarks and the screenshot tool, each under a
// supervisor that ends the child's whole tree; private folders; what /proc says of a process.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Field `index` of a /proc/PID/stat line, counted from 1 as proc(5) does; empty if absent.
// The command name, field 2, is in parentheses and may hold spaces and parentheses itself,
// so the fields are counted from the last ')'. Allocates nothing: the supervisor uses it.
std::string_view statField(std::string_view stat, int index) {
    const auto end = stat.rfind(')');
    if (end == std::string_view::npos || index < 3) {
        return {};
    }
    std::size_t at = end + 1;
    for (int field = 3;; ++field) {
        at = stat.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            return {};
        }
        const auto stop = std::min(stat.find_first_of(" \n", at), stat.size());
        if (field == index) {
            return stat.substr(at, stop - at);
        }
        at = stop;
    }
}

long number(std::string_view text) {
    if (text.empty()) {
        return -1;
    }
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The supervisor's side. It is a fork of a process that may have many threads, so from fork
// to _exit it makes only async-signal-safe calls: no allocation, no locks, no stdio.

// SIGKILL to every child of `parent`, found by the parent PIDs in /proc.
void killChildrenOf(pid_t parent) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return;
    }
    alignas(8) char entries[4096];
    for (;;) {
        const long size = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (size <= 0) {
            break;
        }
        for (long at = 0; at < size;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const std::string_view name(entries + at + 19);
            at += length;
            const long pid = number(name);
            if (pid <= 0) {
                continue;
            }
            // "PID/stat", opened from /proc.
            char path[32];
            if (name.size() + 6 > sizeof path) {
                continue;
            }
            name.copy(path, name.size());
            std::string_view("/stat").copy(path + name.size(), 5);
            path[name.size() + 5] = '\0';
            const int file = openat(proc, path, O_RDONLY | O_CLOEXEC);
            if (file < 0) {
                continue;
            }
            char stat[512];
            const ssize_t read = ::read(file, stat, sizeof stat);
            close(file);
            if (read > 0 && number(statField(std::string_view(stat, static_cast<std::size_t>(read)),
                                             4)) == parent) {
                kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }
    close(proc);
}

void report(int fd, const void* data, std::size_t size) {
    while (write(fd, data, size) < 0 && errno == EINTR) {
    }
}

// Ends the child if it still runs and then everything else below the supervisor, over and
// over: as each process dies, what it started is handed to the supervisor, the subreaper.
void endEverything(pid_t child, bool& childDone, int reportFd) {
    if (!childDone) {
        kill(child, SIGKILL);
    }
    for (;;) {
        killChildrenOf(getpid());
        int raw = 0;
        const pid_t done = waitpid(-1, &raw, 0);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // ECHILD: nothing is left
        }
        if (done == child && !childDone) {
            report(reportFd, &raw, sizeof raw);
            childDone = true;
        }
    }
}

// The supervisor: reports the child's PID and, when it ends, its wait status; stays while
// anything the child started still runs; ends all of it on SIGTERM, which is also its
// parent-death signal.
[[noreturn]] void supervise(pid_t child, int reportFd, const sigset_t& waitedFor) {
    report(reportFd, &child, sizeof child);
    bool childDone = false;
    for (;;) {
        if (sigwaitinfo(&waitedFor, nullptr) == SIGTERM) {
            endEverything(child, childDone, reportFd);
            _exit(0);
        }
        for (;;) {
            int raw = 0;
            const pid_t done = waitpid(-1, &raw, WNOHANG);
            if (done > 0) {
                if (done == child) {
                    report(reportFd, &raw, sizeof raw);
                    childDone = true;
                }
                continue;
            }
            if (done < 0 && errno == ECHILD && childDone) {
                _exit(0);
            }
            break;
        }
    }
}

void closeFrom(int first) {
    if (syscall(SYS_close_range, first, ~0U, 0) != 0) {
        for (int fd = first; fd < 65536; ++fd) {
            close(fd);
        }
    }
}

// The null-terminated array of C strings that execve takes.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::string temporaryRoot() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// The folders made by makeTempDir whose owner has gone, removed. A folder with no owner file
// yet may be being made by someone else just now, and one that is not the user's is not ours.
void removeOrphanedFolders(const std::string& root) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        if (name.rfind("stipple-", 0) != 0 || lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
            continue;
        }
        std::istringstream owner(readFile((entry.path() / ".owner").string()));
        ProcessId id{};
        if (owner >> id.pid >> id.startTime && !stillRunning(id)) {
            fs::remove_all(entry.path(), error);
        }
    }
}

}  // namespace

std::string makeTempDir(const std::string& prefix) {
    const std::string root = temporaryRoot();
    static std::once_flag swept;
    std::call_once(swept, [&] { removeOrphanedFolders(root); });
    std::string path = root + "/" + prefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder in " + root + ": " + std::strerror(errno));
    }
    const auto self = processId(getpid());
    std::ofstream(path + "/.owner") << self->pid << " " << self->startTime << "\n";
    return path;
}

std::unique_ptr<Process> startReportingReady(ProcessOptions options,
                                             std::chrono::milliseconds timeout, std::string& line) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for " + options.executable);
    }
    options.extraFd = pipeFds[1];
    std::unique_ptr<Process> process;
    try {
        process = std::make_unique<Process>(options);
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw;
    }
    close(pipeFds[1]);

    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        char c = 0;
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
            read(pipeFds[0], &c, 1) != 1) {
            line.clear();
            break;
        }
        line += c;
    }
    close(pipeFds[0]);
    if (!line.empty()) {
        line.pop_back();
    }
    return process;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Process::Process(const ProcessOptions& options) : folder_(makeTempDir("stipple-process")) {
    const fs::path folder(folder_);
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) {
            env[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    for (const auto& [name, sub] : {std::pair{"HOME", "home"},
                                    {"XDG_CONFIG_HOME", "config"},
                                    {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_DATA_HOME", "data"},
                                    {"XDG_STATE_HOME", "state"},
                                    {"TMPDIR", "tmp"}}) {
        fs::create_directory(folder / sub);
        env[name] = (folder / sub).string();
    }
    for (const auto& name : options.unsetEnv) {
        env.erase(name);
    }
    for (const auto& [name, value] : options.setEnv) {
        env[name] = value;
    }
    std::vector<std::string> envStrings;
    envStrings.reserve(env.size());
    for (const auto& [name, value] : env) {
        envStrings.push_back(name);
        envStrings.back().append("=").append(value);
    }
    std::vector<std::string> args = options.argv;
    const std::vector<char*> envp = pointersTo(envStrings);
    const std::vector<char*> argv = pointersTo(args);

    // Everything the supervisor and the child need is prepared before fork: after it, only
    // calls that are safe between fork and exec.
    int reportFds[2];
    if (pipe2(reportFds, O_CLOEXEC) != 0) {
        end();
        throw std::runtime_error("cannot make a pipe for " + options.executable);
    }
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open((folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char* cwd = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    sigset_t waitedFor, before;
    sigemptyset(&waitedFor);
    sigaddset(&waitedFor, SIGCHLD);
    sigaddset(&waitedFor, SIGTERM);
    // Blocked across the fork, so that the supervisor has them blocked from its first moment.
    pthread_sigmask(SIG_BLOCK, &waitedFor, &before);
    const pid_t parent = getpid();
    supervisor_ = fork();
    if (supervisor_ == 0) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &byDefault, nullptr);
        // The report pipe's reader is the test, which may be gone (killed outright) by the
        // time the child's status is reported: a write then fails with EPIPE instead of
        // ending the supervisor before it has ended the child's tree.
        struct sigaction ignored {};
        ignored.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignored, nullptr);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(0);  // the test died already
        }
        // The child's descriptors in their places, the report pipe at 4, nothing else open:
        // the supervisor must not keep the test's own connections and pipes alive.
        const int moved[] = {fcntl(in, F_DUPFD, 10), fcntl(out, F_DUPFD, 10),
                             fcntl(err, F_DUPFD, 10),
                             options.extraFd >= 0 ? fcntl(options.extraFd, F_DUPFD, 10) : -1,
                             fcntl(reportFds[1], F_DUPFD, 10)};
        for (int target = 0; target < 5; ++target) {
            if (moved[target] >= 0) {
                dup2(moved[target], target);
            } else {
                close(target);
            }
        }
        closeFrom(5);
        const pid_t supervisor = getpid();
        const pid_t child = fork();
        if (child == 0) {
            sigaction(SIGPIPE, &byDefault, nullptr);  // the child starts as any program does
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            // If the supervisor is killed outright, the child goes with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // A session of its own: a Ctrl-C at the terminal goes to the process that started
            // it, which ends it in its turn (the program before its X server), not to it.
            setsid();
            if (getppid() != supervisor) {
                _exit(127);
            }
            close(4);
            if (cwd != nullptr && chdir(cwd) != 0) {
                _exit(127);
            }
            execve(options.executable.c_str(), argv.data(), envp.data());
            static const char failed[] = "exec failed\n";
            [[maybe_unused]] const auto written = write(2, failed, sizeof failed - 1);
            _exit(127);
        }
        if (child < 0) {
            _exit(0);  // the test sees the pipe close without a PID
        }
        // The supervisor needs none of the child's descriptors; holding the ready pipe, say,
        // would hide the child's early death from the test.
        for (int fd = 0; fd < 4; ++fd) {
            close(fd);
        }
        supervise(child, 4, waitedFor);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(in);
    close(out);
    close(err);
    close(reportFds[1]);
    report_ = reportFds[0];
    if (supervisor_ < 0) {
        end();
        throw std::runtime_error("cannot start " + options.executable + ": " +
                                 std::strerror(forkError));
    }
    ssize_t got = 0;
    while ((got = read(report_, &pid_, sizeof pid_)) < 0 && errno == EINTR) {
    }
    if (got != sizeof pid_) {
        pid_ = -1;
        end();
        throw std::runtime_error("cannot start " + options.executable + ": fork failed");
    }
}

Process::~Process() {
    end();
}

void Process::end() {
    if (supervisor_ > 0) {
        kill(supervisor_, SIGTERM);
        int raw = 0;
        while (waitpid(supervisor_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    supervisor_ = -1;
    if (report_ >= 0) {
        close(report_);
        report_ = -1;
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

bool Process::running() {
    return !waitFor(std::chrono::milliseconds(0));
}

std::optional<int> Process::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{report_, POLLIN, 0};
        const int ready =
            poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            break;
        }
        int raw = 0;
        const ssize_t got = ready > 0 ? read(report_, &raw, sizeof raw) : -1;
        if (got == sizeof raw) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            status_ = -1;  // the supervisor is gone without a word: nothing to wait for
        }
    }
    return status_;
}

void Process::stop(std::chrono::milliseconds grace) {
    if (!running()) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!waitFor(grace)) {
        kill(pid_, SIGKILL);
        waitFor(std::chrono::milliseconds(5000));
    }
}

std::string Process::output() const {
    return readFile(folder_ + "/out");
}

std::string Process::errors() const {
    return readFile(folder_ + "/err");
}

std::optional<ProcessId> processId(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const long start = number(statField(stat, 22));
    // A zombie has ended; only its exit status is left for its parent to collect.
    if (start < 0 || statField(stat, 3) == "Z") {
        return std::nullopt;
    }
    return ProcessId{pid, start};
}

bool stillRunning(const ProcessId& process) {
    const auto now = processId(process.pid);
    return now && now->startTime == process.startTime;
}

std::vector<ProcessId> descendantsOf(pid_t root) {
    std::map<pid_t, std::vector<ProcessId>> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const long pid = number(entry.path().filename().string());
        if (pid <= 0) {
            continue;
        }
        const std::string stat = readFile(entry.path().string() + "/stat");
        const long start = number(statField(stat, 22));
        if (start >= 0) {
            children[static_cast<pid_t>(number(statField(stat, 4)))].push_back(
                {static_cast<pid_t>(pid), start});
        }
    }
    std::vector<ProcessId> found;
    std::vector<pid_t> next{root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        for (const ProcessId& child : children[parent]) {
            found.push_back(child);
            next.push_back(child.pid);
        }
    }
    return found;
}

long cpuTicks(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const long user = number(statField(stat, 14));
    const long system = number(statField(stat, 15));
    return user < 0 || system < 0 ? -1 : user + system;
}

long statusKiB(pid_t pid, const std::string& field) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    const std::string prefix = field + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}
