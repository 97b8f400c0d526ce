// display-check: is this display's GL stippling right? Waits for a stipple window's first
// frame, compares it with the expected scene, names the GL renderer (from a GLX context of
// its own on the same display) and closes the window. scripts/run --check runs it.
#include <GL/gl.h>
#include <GL/glx.h>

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

// The renderer a GL program on this display gets: a context of our own, current on a small
// window that is never mapped. The program is not asked; it prints nothing.
std::string rendererName(Display* display) {
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) {
        return "(no GLX visual)";
    }
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap =
        XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, visual->depth,
                      InputOutput, visual->visual, CWColormap, &windowAttributes);
    const GLXContext context = glXCreateContext(display, visual, nullptr, True);
    std::string name = "(no GL context)";
    if (context != nullptr && glXMakeCurrent(display, window, context) == True) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        name = renderer != nullptr ? renderer : "(no GL_RENDERER)";
        glXMakeCurrent(display, None, nullptr);
    }
    if (context != nullptr) {
        glXDestroyContext(display, context);
    }
    XDestroyWindow(display, window);
    XFreeColormap(display, windowAttributes.colormap);
    XFree(visual);
    return name;
}

// Reads the window until it shows exactly the scene at its current size, for up to 3 s: a
// manager may still be sizing it, and a compositor shows a frame a little after the client
// drew it. The number of pixels that differ, 0 if exact, or -1 if it cannot be read.
long look(Display* display, Window window, Image& shot, Image& expected) {
    long differing = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
        shot = grabWindow(display, window);
        expected = expectedImage(shot.width, shot.height);
        differing = shot.pixels.empty() ? -1 : differingColours(expected, shot);
        if (differing != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } while (differing != 0 && std::chrono::steady_clock::now() < deadline);
    return differing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s WINDOW-TITLE DIFFERENCE.png [TIMEOUT-SECONDS]   (uses $DISPLAY)\n",
                     argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const std::string differencePath = argv[2];
    installXErrorHandler();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "display-check: cannot open display '%s'\n",
                     std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
        return 1;
    }
    const auto timeout = std::chrono::seconds(argc == 4 ? std::max(1, std::atoi(argv[3])) : 20);
    const std::string renderer = rendererName(display);
    const Window window = findWindow(display, title, timeout);
    if (window == None) {
        std::fprintf(stderr, "display-check: no window titled '%s' appeared\n", title.c_str());
        XCloseDisplay(display);
        return 1;
    }
    // A frame drawn at 350 x 250 and put at the window's top left has the last-drawn pixel
    // 250 - 128 = 122 rows from the top.
    const ScenePixel& last = lastDrawnPixel;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pixelIs(display, window, last.x, last.y, last.colour) &&
           !pixelIs(display, window, last.x,
                    windowGeometry(display, window).height - (250 - last.y), last.colour) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Image shot, expected;
    long differing = look(display, window, shot, expected);
    // Mesa's software GLX path can draw the first frame at the window's size from before a
    // manager resized it (a tiling one does at once). That is not a stippling fault, and a
    // repaint, as uncovering the window brings, shows it: ask for one and say so.
    bool repainted = false;
    if (differing > 0 &&
        differingColours(imageDrawnAtEarlierSize(shot.width, shot.height, 350, 250), shot) == 0) {
        XClearArea(display, window, 0, 0, 0, 0, True);
        XFlush(display);
        repainted = true;
        differing = look(display, window, shot, expected);
    }
    closeWindow(display, window);
    XCloseDisplay(display);
    if (differing < 0) {
        std::fprintf(stderr,
                     "display-check: the window could not be read; it must be wholly on "
                     "screen (with no window manager, pass -geometry +0+0)\n");
        return 1;
    }
    if (differing == 0) {
        std::printf("exact: %d x %d, every pixel as expected, GL_RENDERER %s\n", shot.width,
                    shot.height, renderer.c_str());
        if (repainted) {
            std::printf(
                "note: the first frame was drawn at 350 x 250, the window's size before "
                "its manager resized it; exact once repainted\n");
        }
        return 0;
    }
    try {
        writePng(differenceImage(expected, shot), differencePath);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "display-check: %s\n", error.what());
    }
    std::printf(
        "%ld of %zu pixels differ from the expected scene (%d x %d, GL_RENDERER %s); "
        "difference: %s\n",
        differing, shot.pixels.size(), shot.width, shot.height, renderer.c_str(),
        differencePath.c_str());
    return 1;
}
