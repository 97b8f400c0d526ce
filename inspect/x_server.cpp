// Starting and ending a private X server.
#include "x_server.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "x_window.h"

namespace {

// Xvfb as a shell finds it, on the PATH (a test may put a stand-in first); else /usr/bin's.
std::string xvfbPath() {
    const std::string found = onPath("Xvfb");
    return found != "Xvfb" ? found : "/usr/bin/Xvfb";
}

}  // namespace

std::string xLockFile(int display) {
    return "/tmp/.X" + std::to_string(display) + "-lock";
}

std::string xSocketFile(int display) {
    return "/tmp/.X11-unix/X" + std::to_string(display);
}

XServer::XServer(int depth, const std::vector<std::string>& arguments) {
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
        // A server that gives up closes fd 3 as it ends, a moment before it can be waited for
        // and all it printed has been read: that moment is waited for. The wait is cut short
        // by a signal to this process too (a Ctrl-C of the tool that started the server): then
        // the server has said nothing, and is not at fault.
        const bool ended = server_->waitFor(std::chrono::milliseconds(500)).has_value();
        const std::string errors = server_->errors();
        if (!errors.empty()) {
            throw std::runtime_error("Xvfb did not start: " + errors);
        }
        throw std::runtime_error(ended ? "Xvfb did not start, and said nothing"
                                       : "Xvfb had not started when the wait for it ended");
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
    // Its lock file and socket stay where it left them, in the run's own /tmp.
}
