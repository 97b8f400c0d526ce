// Driving the built program from outside, for the acceptance tests.
// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include "stipple_window.h"

#include <unistd.h>

#include <utility>

#include "judgement.h"
#include "wait.h"
#include "x_window.h"

const char* rasteriserName(Rasteriser rasteriser) {
    return rasteriser == Rasteriser::softpipe ? "softpipe" : "llvmpipe";
}

std::string programPath() {
    return STIPPLE_PROGRAM;
}

StippleWindow::StippleWindow(XServer& server, Launch launch)
    : StippleWindow(server.display(), {{"DISPLAY", server.name()}}, std::move(launch)) {
}

StippleWindow::StippleWindow(Display* display, const DisplayEnvironment& environment, Launch launch)
    : display_(display) {
    ProcessOptions options;
    options.executable = launch.executable.empty() ? programPath() : launch.executable;
    options.argv.push_back(launch.argv0.empty() ? options.executable : launch.argv0);
    title_ = launch.title.empty() ? options.argv.front() : launch.title;
    options.argv.insert(options.argv.end(), launch.leadingArgs.begin(), launch.leadingArgs.end());
    if (launch.atOrigin) {
        options.argv.insert(options.argv.end(), {"-geometry", "+0+0"});
    }
    options.argv.insert(options.argv.end(), launch.args.begin(), launch.args.end());
    options.workingDirectory = launch.workingDirectory;
    options.setEnv = launch.setEnv;
    options.setEnv.insert(options.setEnv.end(), environment.begin(), environment.end());
    options.setEnv.emplace_back("GALLIUM_DRIVER", rasteriserName(launch.rasteriser));
    options.unsetEnv = launch.unsetEnv;
    process_ = std::make_unique<Process>(options);
    const auto deadline = std::chrono::steady_clock::now() + launch.appearsWithin;
    window_ = findWindow(display_, title_, launch.appearsWithin);
    if (window_ != None && launch.waitForMap) {
        waitUntilViewable(display_, window_, deadline);
    }
}

StippleWindow::StippleWindow(Display* display, std::unique_ptr<Process> process, Window window,
                             std::string title)
    : display_(display), process_(std::move(process)), title_(std::move(title)), window_(window) {
}

WindowGeometry StippleWindow::geometry() const {
    return windowGeometry(display_, window_);
}

std::string StippleWindow::sizeBeyondScreen() const {
    const WindowGeometry size = geometry();
    if (fitsOnScreen(display_, size)) {
        return "";
    }
    const int screen = DefaultScreen(display_);
    return "the window is " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           ", larger than the " + std::to_string(DisplayWidth(display_, screen)) + " x " +
           std::to_string(DisplayHeight(display_, screen)) + " screen";
}

bool StippleWindow::showsScene(Image* last, std::chrono::milliseconds timeout) const {
    // The expected image is as large as the window, and a window larger than the screen has
    // no pixels to read: no image of its size is built.
    if (const std::string why = sizeBeyondScreen(); !why.empty()) {
        // Fatal, so that a fixture whose set-up this is skips the test that would read it again.
        [&why] { FAIL() << why << ": not read, and no image of that size built"; }();
        return false;
    }
    // The judgement's own rule: the frame once the program waits for events. Waiting for that
    // also keeps the next resize out of a frame under way, which matters on softpipe: it reads
    // the front buffer back at the start of a frame and crashes inside Mesa if the window
    // changes size meanwhile.
    return ::showsScene(display_, window_, process_->pid(), timeout, last);
}

// Without a window manager the server carries out a configure request at once; XSync makes
// sure it has, and then the geometry is polled in case it has not been reported yet.
void StippleWindow::resize(int width, int height) {
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
    waitUntil(std::chrono::seconds(5), [&] {
        const WindowGeometry g = geometry();
        return g.width == width && g.height == height;
    });
}

void StippleWindow::move(int x, int y) {
    XMoveWindow(display_, window_, x, y);
    XSync(display_, False);
    waitUntil(std::chrono::seconds(5), [&] {
        const WindowGeometry g = geometry();
        return g.x == x && g.y == y;
    });
}

std::optional<int> StippleWindow::close(std::chrono::milliseconds timeout) {
    closeWindow(display_, window_);
    return process_->waitFor(timeout);
}

long StippleWindow::residentKiB() const {
    return statusKiB(process_->pid(), "VmRSS");
}
