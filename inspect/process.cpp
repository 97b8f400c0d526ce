// Child processes for the X tests, the benchmarks and the screenshot tool.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::string temporaryFile(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/stipple-" + tag + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file for child output");
    }
    close(fd);
    return path;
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

}  // namespace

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

Process::Process(const ProcessOptions& options)
    : outPath_(temporaryFile("out")), errPath_(temporaryFile("err")) {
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
    std::vector<std::string> envStrings;
    envStrings.reserve(env.size());
    for (const auto& [name, value] : env) {
        envStrings.push_back(name);
        envStrings.back().append("=").append(value);
    }
    std::vector<std::string> args = options.argv;
    const std::vector<char*> envp = pointersTo(envStrings);
    const std::vector<char*> argv = pointersTo(args);

    // Everything the child needs is prepared before fork: after it, only calls that are
    // safe between fork and exec.
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(outPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int err = open(errPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const char* cwd = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // If the test itself dies (a crash, a ctest timeout), take the child with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (options.extraFd == 3) {
            fcntl(3, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
        } else if (options.extraFd >= 0) {
            dup2(options.extraFd, 3);
        }
        if (cwd != nullptr && chdir(cwd) != 0) {
            _exit(127);
        }
        execve(options.executable.c_str(), argv.data(), envp.data());
        static const char failed[] = "exec failed\n";
        [[maybe_unused]] const auto written = write(2, failed, sizeof failed - 1);
        _exit(127);
    }
    const int forkError = errno;
    close(in);
    close(out);
    close(err);
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + options.executable + ": " +
                                 std::strerror(forkError));
    }
}

Process::~Process() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

bool Process::running() {
    return !waitFor(std::chrono::milliseconds(0));
}

std::optional<int> Process::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        } else if (done < 0 && errno != EINTR) {
            status_ = -1;  // not our child any more; nothing to wait for
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    return readFile(outPath_);
}

std::string Process::errors() const {
    return readFile(errPath_);
}

long cpuTicks(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name, field 2, is in parentheses and may hold spaces; count from after it.
    const auto end = stat.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stol(field);
        } else if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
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
