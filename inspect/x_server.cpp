// Starting and ending the private X server, and clearing what killed X servers left.
#include "x_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "x_window.h"

namespace {

// A server that takes over a stale lock first binds its sockets, then replaces the lock; a
// lock or socket made in the last few seconds may be that server's, so it is left alone.
bool untouchedFor(const struct stat& info, int seconds) {
    return std::time(nullptr) - info.st_mtime >= seconds;
}

// Xvfb as a shell finds it, on the PATH (a test may put a stand-in first); else /usr/bin's.
std::string xvfbPath() {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "";
    for (std::size_t start = 0; start < directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        std::string candidate = directories.substr(start, end - start) + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "/usr/bin/Xvfb";
}

}  // namespace

std::string xLockFile(int display) {
    return "/tmp/.X" + std::to_string(display) + "-lock";
}

std::string xSocketFile(int display) {
    return "/tmp/.X11-unix/X" + std::to_string(display);
}

void removeStaleXLocks() {
    const std::regex lockName(R"(\.X(\d+)-lock)");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename().string();
        std::smatch number;
        struct stat info {};
        if (!std::regex_match(name, number, lockName) || lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != getuid() || !untouchedFor(info, 10)) {
            continue;
        }
        // The server's PID as text, padded with spaces to ten characters.
        const long owner = std::atol(readFile(entry.path().string()).c_str());
        if (owner <= 0 || ::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) {
            continue;
        }
        const std::string socket = xSocketFile(std::stoi(number[1].str()));
        if (lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
            info.st_uid == getuid() && untouchedFor(info, 10)) {
            unlink(socket.c_str());
        }
        unlink(entry.path().c_str());
    }
}

XServer::XServer(int depth, const std::vector<std::string>& arguments) {
    removeStaleXLocks();  // those of servers in tests that were killed
    ProcessOptions options;
    options.executable = xvfbPath();
    options.argv = {"Xvfb",      "-displayfd", "3",
                    "-screen",   "0",          "1280x1024x" + std::to_string(depth),
                    "-nolisten", "tcp"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    // Xvfb writes its display number and a newline once it accepts connections.
    std::string number;
    server_ = startReportingReady(options, std::chrono::seconds(10), number);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start: " + server_->errors());
    }
    name_ = ":" + number;

    installXErrorHandler();
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to Xvfb on " + name_);
    }
}

XServer::~XServer() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    server_->stop();
}

void XServer::kill() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    ::kill(server_->pid(), SIGKILL);
    server_->waitFor(std::chrono::seconds(5));
    // Killed, the server could not remove its lock and socket; they are still its own.
    const int number = std::stoi(name_.substr(1));
    if (std::atol(readFile(xLockFile(number)).c_str()) == server_->pid()) {
        unlink(xSocketFile(number).c_str());
        unlink(xLockFile(number).c_str());
    }
}
