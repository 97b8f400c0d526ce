// The covering window's own event loop, on a thread of its own.
#include "covering_window.h"

#include <X11/Xlib.h>

#include <chrono>

#include "wait.h"

// Runs the window on a worker thread with its own X connection; the constructor and destructor
// reach that thread only through two atomics and the join. The constructor blocks until shown_ is
// set, for at most 10 s.
CoveringWindow::CoveringWindow(const std::string& display, int x, int y, int width, int height,
                               Look look) {
    // The arguments are captured by value because the thread outlives this call.
    thread_ = std::thread([this, display, x, y, width, height, look] {
        Display* own = XOpenDisplay(display.c_str());
        if (own == nullptr) {
            return;
        }
        XSetWindowAttributes attributes{};
        // Keeps a window manager from intercepting the map and the raises.
        attributes.override_redirect = True;
        attributes.background_pixel = 0xFF00FF;
        attributes.border_pixel = 0x00FFFF;
        attributes.event_mask = VisibilityChangeMask;
        const Window window = XCreateWindow(
            own, DefaultRootWindow(own), x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), static_cast<unsigned>(look.border), CopyFromParent,
            InputOutput, CopyFromParent,
            CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        XStoreName(own, window, title);
        // Another window shown is put under this one, even where it only meets its border or
        // this one is unmapped, which no VisibilityNotify would tell.
        XSelectInput(own, DefaultRootWindow(own), SubstructureNotifyMask);
        if (look.mapped) {
            XMapRaised(own, window);
        }
        // Waits until the server has processed the requests above, so shown_ never runs ahead of
        // them.
        XSync(own, False);
        shown_ = true;
        while (!stop_) {
            // XNextEvent blocks on an empty queue, which would keep stop_ from being seen.
            while (XPending(own) > 0) {
                XEvent event{};
                XNextEvent(own, &event);
                // The root selection reports this window's own mapping too, hence the comparison.
                if ((event.type == VisibilityNotify &&
                     event.xvisibility.state != VisibilityUnobscured) ||
                    (event.type == MapNotify && event.xmap.window != window)) {
                    XRaiseWindow(own, window);
                }
            }
            XFlush(own);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XCloseDisplay(own);
    });
    waitUntil(std::chrono::seconds(10), [this] { return shown_.load(); });
}

CoveringWindow::~CoveringWindow() {
    // Must precede the join, or the loop would never end; it is noticed after about one 5 ms
    // pause.
    stop_ = true;
    thread_.join();
}
