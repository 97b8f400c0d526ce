// Looking at a window from outside, as a window manager or a user would: found by its title,
// read from the server's copy, resized, moved, and closed with WM_DELETE_WINDOW.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>

#include "image.h"

// Makes X protocol errors (a window that went away, say) non-fatal for the calling process.
void installXErrorHandler();

// The top-level window whose WM_NAME is exactly `title`, or None if none appears in time.
Window findWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout);

// Waits until the window is mapped and viewable, or `deadline` has passed; whether it is.
bool waitUntilViewable(Display* display, Window window,
                       std::chrono::steady_clock::time_point deadline);

struct WindowGeometry {
    int x = 0, y = 0;  // position on the root window
    int width = 0, height = 0;
};
WindowGeometry windowGeometry(Display* display, Window window);

// Whether a window of this size fits on the default screen: the server holds no pixels for
// more. Ask before building an image of a window's size, since a size gone wrong runs to tens
// of thousands of pixels a side, gigabytes as an image.
bool fitsOnScreen(Display* display, const WindowGeometry& geometry);

// The window's pixels as the server holds them, bottom row first, alpha 255. Empty if the
// window cannot be read (unmapped, partly off screen, larger than the screen, or gone).
Image grabWindow(Display* display, Window window);

// What the screen shows in `area` (root coordinates), read from the root window: what a
// person sees there, whoever drew it. Empty where it cannot be read (rootless Xwayland).
Image grabScreenArea(Display* display, const WindowGeometry& area);

// Polls the server's copy until it equals `expected` in colour; false if it never does
// within `timeout`. `last` receives the last image read.
bool waitForImage(Display* display, Window window, const Image& expected,
                  std::chrono::milliseconds timeout, Image* last = nullptr);

// Asks the client to close the window, as a window manager does when the user clicks close.
void closeWindow(Display* display, Window window);

// Whether the server's copy of the window has `colour` at (x, y), counted from the bottom
// left as the GL does. False where the window cannot be read there.
bool pixelIs(Display* display, Window window, int x, int y, Rgba colour);
