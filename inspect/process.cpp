// Child processes for the X tests, the benchmarks and the screenshot tool; what /proc says of
// a process.
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <stdexcept>

#include "wait.h"

extern char** environ;

namespace {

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

std::vector<std::string> environmentFor(const ProcessOptions& options) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) {
            env[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    for (const auto& name : options.unsetEnv) {
        env.erase(name);
    }
    for (const auto& [name, value] : options.setEnv) {
        env[name] = value;
    }
    std::vector<std::string> strings;
    strings.reserve(env.size());
    for (const auto& [name, value] : env) {
        strings.push_back(name);
        strings.back().append("=").append(value);
    }
    return strings;
}

void closeAll(std::initializer_list<int> fds) {
    for (const int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// The child's side, between fork and exec: only async-signal-safe calls. Never returns.
[[noreturn]] void becomeChild(const ProcessOptions& options, char* const* argv, char* const* envp,
                              pid_t parent, const int (&fds)[4]) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);  // the parent died already
    }
    // The program starts as any program does: every signal handled by default, none blocked.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // stdin, stdout, stderr and fd 3 in their places, moved out of the way first.
    int moved[4];
    for (int target = 0; target < 4; ++target) {
        moved[target] = fds[target] >= 0 ? fcntl(fds[target], F_DUPFD, 10) : -1;
    }
    for (int target = 0; target < 4; ++target) {
        if (moved[target] >= 0) {
            dup2(moved[target], target);
        } else {
            close(target);
        }
    }
    if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0) {
        for (int fd = 4; fd < 65536; ++fd) {
            close(fd);
        }
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(127);
    }
    execve(options.executable.c_str(), argv, envp);
    static const char failed[] = "exec failed\n";
    [[maybe_unused]] const auto written = write(2, failed, sizeof failed - 1);
    _exit(127);
}

}  // namespace

void Process::Tail::add(const char* data, std::size_t size) {
    text.append(data, size);
    if (text.size() > 2 * kept) {
        const std::size_t drop = text.size() - kept;
        text.erase(0, drop);
        cut += drop;
    }
}

std::string Process::Tail::read() const {
    if (cut == 0 && text.size() <= kept) {
        return text;
    }
    const std::size_t drop = text.size() - std::min(text.size(), kept);
    return "[" + std::to_string(cut + drop) + " bytes cut here: only the last " +
           std::to_string(kept / 1024) + " KiB are kept]\n" + text.substr(drop);
}

Process::Process(const ProcessOptions& options) {
    std::vector<std::string> envStrings = environmentFor(options);
    std::vector<std::string> args = options.argv;
    const std::vector<char*> envp = pointersTo(envStrings);
    const std::vector<char*> argv = pointersTo(args);

    int out[2] = {-1, -1}, err[2] = {-1, -1}, wake[2] = {-1, -1};
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        closeAll({in, out[0], out[1], err[0], err[1], wake[0], wake[1]});
        throw std::runtime_error("cannot make pipes for " + options.executable + ": " +
                                 std::strerror(error));
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        becomeChild(options, argv.data(), envp.data(), parent,
                    {in, out[1], err[1], options.extraFd});
    }
    const int forkError = errno;
    closeAll({in, out[1], err[1]});
    if (pid_ < 0) {
        closeAll({out[0], err[0], wake[0], wake[1]});
        throw std::runtime_error("cannot start " + options.executable + ": " +
                                 std::strerror(forkError));
    }
    // Also here, so that the group exists before anyone signals it.
    setpgid(pid_, pid_);
    exitFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    outFd_ = out[0];
    errFd_ = err[0];
    wakeFd_ = wake[1];
    reader_ = std::thread([this, wakeRead = wake[0]] {
        listen(wakeRead);
        close(wakeRead);
    });
}

void Process::listen(int wake) {
    // Until both streams close, or the wake pipe does: what the child started may hold them
    // open after the child has gone. Each read is made under the lock, so that what is in
    // the pipes and what is kept add up to all that was written (drained()).
    pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {wake, POLLIN, 0}};
    Tail* tails[2] = {&out_, &err_};
    char buffer[16384];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[2].revents != 0) {
            return;
        }
        for (int stream = 0; stream < 2; ++stream) {
            if (fds[stream].revents == 0) {
                continue;
            }
            const std::lock_guard<std::mutex> hold(lock_);
            const ssize_t got = read(fds[stream].fd, buffer, sizeof buffer);
            if (got > 0) {
                tails[stream]->add(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[stream].fd = -1;  // poll passes over it from now on
            }
        }
    }
}

bool Process::drained() const {
    const std::lock_guard<std::mutex> hold(lock_);
    for (const int fd : {outFd_, errFd_}) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            return false;
        }
    }
    return true;
}

Process::~Process() {
    end();
}

void Process::end() {
    if (pid_ > 0) {
        killpg(pid_, SIGKILL);
        waitFor(std::chrono::milliseconds(5000));
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);  // the reading thread sees it close
        wakeFd_ = -1;
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    closeAll({outFd_, errFd_});
    outFd_ = errFd_ = -1;
    if (exitFd_ >= 0) {
        close(exitFd_);
        exitFd_ = -1;
    }
}

bool Process::running() {
    return !waitFor(std::chrono::milliseconds(0));
}

std::optional<int> Process::waitFor(std::chrono::milliseconds timeout) {
    if (status_) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        const int waited = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
        if (waited == 0 && info.si_pid == pid_) {
            status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
            if (info.si_code != CLD_EXITED) {
                signal_ = info.si_status;
            }
            // All it wrote is in the pipes by now: kept once the reading thread has read it.
            waitUntil(
                std::chrono::seconds(1), [this] { return drained(); },
                std::chrono::milliseconds(1));
            return status_;
        }
        if (waited != 0 && errno != EINTR) {
            status_ = -1;  // nothing to wait for: reaped by someone else
            return status_;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // The pidfd is readable once the child has ended; without one, look again soon.
        pollfd ended{exitFd_, POLLIN, 0};
        if (exitFd_ < 0 || poll(&ended, 1, static_cast<int>(left.count())) < 0) {
            usleep(static_cast<useconds_t>(std::min<std::int64_t>(left.count(), 10) * 1000));
        }
    }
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
    const std::lock_guard<std::mutex> hold(lock_);
    return out_.read();
}

std::string Process::errors() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return err_.read();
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
        closeAll({pipeFds[0], pipeFds[1]});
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

std::string makeTempDir(const std::string& prefix) {
    const char* dir = std::getenv("TMPDIR");
    const std::string root = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    std::string path = root + "/" + prefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder in " + root + ": " + std::strerror(errno));
    }
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {

// The fields of /proc/PID/stat after the command name, which is in parentheses and may hold
// spaces and parentheses itself: field 3 (the state) first. Empty if the process has gone.
std::vector<std::string> statFields(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    std::vector<std::string> fields;
    if (end == std::string::npos) {
        return fields;
    }
    std::istringstream words(stat.substr(end + 1));
    for (std::string field; words >> field;) {
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

std::string onPath(const std::string& command) {
    if (command.find('/') != std::string::npos) {
        return command;
    }
    const char* path = std::getenv("PATH");
    const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        std::string candidate = directories.substr(start, end - start) + "/" + command;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return command;
}

long cpuTicks(pid_t pid) {
    // Fields 14 and 15: user and system time.
    const std::vector<std::string> fields = statFields(pid);
    if (fields.size() < 13) {
        return -1;
    }
    return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
}

Activity activityOf(pid_t pid) {
    Activity activity;
    activity.ticks = cpuTicks(pid);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return activity;
    }
    // The calls a thread waits for a file descriptor in; a thread in another (nanosleep,
    // pause, a futex) waits for a clock, a signal or another thread.
    static const std::initializer_list<long> fileWaits = {
        SYS_poll,        SYS_ppoll, SYS_select,  SYS_pselect6, SYS_epoll_wait,
        SYS_epoll_pwait, SYS_read,  SYS_recvmsg, SYS_recvfrom};
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string task = tasks + "/" + entry->d_name;
        const std::string stat = readFile(task + "/stat");
        const auto end = stat.rfind(')');
        // Running, in a disk wait, or ending (a leader that waits for its threads to end).
        if (end != std::string::npos && end + 2 < stat.size() &&
            std::string("RDZ").find(stat[end + 2]) != std::string::npos) {
            activity.running = true;
        }
        // The number of the call the thread is in, "running", or -1 when it is in none.
        const std::string call = readFile(task + "/syscall");
        if (!call.empty() && std::isdigit(static_cast<unsigned char>(call[0])) != 0 &&
            std::find(fileWaits.begin(), fileWaits.end(), std::atol(call.c_str())) !=
                fileWaits.end()) {
            activity.waitsOnFile = true;
        } else if (call.rfind("running", 0) == 0) {
            activity.running = true;
        }
    }
    closedir(folder);
    return activity;
}

pid_t parentOf(pid_t pid) {
    const std::vector<std::string> fields = statFields(pid);  // field 4: the parent
    return fields.size() < 2 ? 0 : static_cast<pid_t>(std::atol(fields[1].c_str()));
}

bool isOrDescendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; pid > 1 && depth < 256; ++depth) {
        if (pid == ancestor) {
            return true;
        }
        pid = parentOf(pid);
    }
    return false;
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
