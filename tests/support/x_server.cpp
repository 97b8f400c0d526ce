// Starting and ending the private X server.
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "x_window.h"

// Starts Xvfb, learns from a pipe which display number it chose, and opens the tests' own
// connection to it. The connection and the process end together, connection first, whether through
// the destructor or through kill().
XServer::XServer() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for Xvfb");
    }
    ProcessOptions options;
    options.executable = "/usr/bin/Xvfb";
    options.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    options.extraFd = pipeFds[1];
    try {
        server_ = std::make_unique<Process>(options);
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw;
    }
    // With the parent's copy of the write end closed, an Xvfb that exits early shows up as end of
    // file at once, not after the whole ten seconds.
    close(pipeFds[1]);

    // Xvfb writes its display number and a newline once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.empty() || number.back() != '\n') {
        // The time left is worked out again for each byte, so the ten seconds cover the whole line
        // and not each read. A reply of "99" and a newline makes the name ":99".
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        char c = 0;
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
            read(pipeFds[0], &c, 1) != 1) {
            close(pipeFds[0]);
            throw std::runtime_error("Xvfb did not start: " + server_->errors());
        }
        number += c;
    }
    close(pipeFds[0]);
    number.pop_back();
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
        // Cleared so that the destructor, which still runs after this, does not close the
        // connection a second time.
        display_ = nullptr;
    }
    ::kill(server_->pid(), SIGKILL);
    server_->waitFor(std::chrono::seconds(5));
}
