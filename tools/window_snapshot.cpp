// window-snapshot: waits for a stipple window to show its first frame, saves it as a PNG,
// says whether it is the exact scene, and closes the window as a window manager would.
// scripts/run uses it when there is no display of the user's to show the window on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "reference.h"
#include "x_window.h"

namespace {

// Whether any part of the window lies outside the screen, where the server keeps no pixels
// of it: with no window manager, a window stays wherever its position put it.
bool offScreen(Display* display, const WindowGeometry& g) {
    const int screen = DefaultScreen(display);
    return g.x < 0 || g.y < 0 || g.x + g.width > DisplayWidth(display, screen) ||
           g.y + g.height > DisplayHeight(display, screen);
}

void sayOffScreen(Display* display, const WindowGeometry& g) {
    const int screen = DefaultScreen(display);
    std::fprintf(stderr,
                 "window-snapshot: the window, %d x %d at (%d, %d), reaches past the edge of the "
                 "%d x %d screen, and the part off screen cannot be read.\n"
                 "Give -geometry a position that keeps the whole window on the screen, such as "
                 "+0+0, or none.\n",
                 g.width, g.height, g.x, g.y, DisplayWidth(display, screen),
                 DisplayHeight(display, screen));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s WINDOW-TITLE OUTPUT.png [TIMEOUT-SECONDS]   (uses $DISPLAY)\n",
                     argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const std::string output = argv[2];
    installXErrorHandler();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window-snapshot: cannot open display '%s'\n",
                     std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
        return 1;
    }
    const auto timeout = std::chrono::seconds(argc == 4 ? std::max(1, std::atoi(argv[3])) : 20);
    const Window window = findWindow(display, title, timeout);
    if (window == None) {
        std::fprintf(
            stderr, "window-snapshot: no window titled '%s' appeared on %s within %lld s\n",
            title.c_str(), DisplayString(display), static_cast<long long>(timeout.count()));
        XCloseDisplay(display);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Once it is shown, a window manager (if there is one) has placed it; with none, it stays
    // where its position put it. Found off screen then, it will not come back by itself.
    XWindowAttributes attributes{};
    while (XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state != IsViewable && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (const WindowGeometry geometry = windowGeometry(display, window);
        offScreen(display, geometry)) {
        sayOffScreen(display, geometry);
        closeWindow(display, window);
        XCloseDisplay(display);
        return 1;
    }
    const ScenePixel& last = lastDrawnPixel;
    while (!pixelIs(display, window, last.x, last.y, last.colour) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Image shot = grabWindow(display, window);
    closeWindow(display, window);
    XCloseDisplay(display);
    if (shot.pixels.empty()) {
        std::fprintf(stderr,
                     "window-snapshot: the window could not be read: it was not shown (unmapped) "
                     "or it went away within %lld s.\n",
                     static_cast<long long>(timeout.count()));
        return 1;
    }
    try {
        writePng(shot, output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window-snapshot: %s\n", error.what());
        return 1;
    }
    const long differing = differingColours(expectedImage(shot.width, shot.height), shot);
    if (differing != 0) {
        std::printf("screenshot: %s (%d x %d; %ld pixels differ from the expected scene)\n",
                    output.c_str(), shot.width, shot.height, differing);
        std::fprintf(stderr,
                     "window-snapshot: the window does not show the scene the program draws; "
                     "scripts/test's window tests say where it differs.\n");
        return 1;
    }
    std::printf("screenshot: %s (%d x %d, exactly the expected scene)\n", output.c_str(),
                shot.width, shot.height);
    return 0;
}
