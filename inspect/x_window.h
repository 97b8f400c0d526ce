// Looking at a window from outside, as a window manager or a user would: found by its title
// (and the process that made it), read from the server's copy, resized, moved, and closed with
// WM_DELETE_WINDOW.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "image.h"

// Makes X protocol errors (a window that went away, say) non-fatal for the calling process.
void installXErrorHandler();

// The top-level window whose WM_NAME is exactly `title`, or None if none appears in time.
Window findWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout);

// Every window whose WM_NAME is exactly `title`, at any depth of the tree (a window manager
// puts a client's window in a frame of its own).
std::vector<Window> windowsTitled(Display* display, const std::string& title);

// The process that made `window`: the X server's own record of the client (the X-Resource
// extension, which knows it for clients on the server's machine), else the window's
// _NET_WM_PID if its WM_CLIENT_MACHINE is this machine; nothing if neither says.
std::optional<pid_t> windowOwner(Display* display, Window window);

// Whether the server names the process behind each local client (X-Resource 1.2).
bool namesClients(Display* display);

// Whether the root window holds `property`, of whatever type, with a value: what a window
// manager puts there as it starts (_NET_SUPPORTING_WM_CHECK, _NET_NUMBER_OF_DESKTOPS).
bool rootHas(Display* display, const char* property);

// Waits until the window is mapped and viewable, or `deadline` has passed; whether it is.
bool waitUntilViewable(Display* display, Window window,
                       std::chrono::steady_clock::time_point deadline);

// The window's parent: the root window until a manager reparents it into a frame; None if
// the window is gone.
Window parentOf(Display* display, Window window);

struct WindowGeometry {
    int x = 0, y = 0;  // position on the root window
    int width = 0, height = 0;
};
WindowGeometry windowGeometry(Display* display, Window window);

// Whether a window of this size fits on the default screen: the server holds no pixels for
// more. Ask before building an image of a window's size, since a size gone wrong runs to tens
// of thousands of pixels a side, gigabytes as an image.
bool fitsOnScreen(Display* display, const WindowGeometry& geometry);

// The window's pixels as the server holds them, bottom row first, alpha 255, each channel
// read through the visual's mask and put on the 0..255 scale (full intensity is 255 at any
// depth). Empty if the window cannot be read (unmapped, partly off screen, larger than the
// screen, or gone).
Image grabWindow(Display* display, Window window);

// What the screen shows in `area` (root coordinates), read from the root window: what a
// person sees there, whoever drew it. Empty where it cannot be read (rootless Xwayland).
Image grabScreenArea(Display* display, const WindowGeometry& area);

// How many bits each colour channel of the window's visual holds: 8 at depth 24, 5, 6 and 5
// at depth 16, 10 at depth 30.
struct ChannelBits {
    int red = 8, green = 8, blue = 8;
};
ChannelBits channelBits(Display* display, Window window);

// What `image` reads back as from a window whose channels hold `bits`: each colour the
// nearest such a channel can hold, on the 0..255 scale as grabWindow gives it. A display of
// fewer bits cannot show the exact 8-bit colours, and is not wrong for it.
Image asHeldBy(const Image& image, ChannelBits bits);

// Polls the server's copy until it equals `expected`, as the window's channels hold it
// (asHeldBy), in colour; false if it never does
// within `timeout`. `last` receives the last image read.
bool waitForImage(Display* display, Window window, const Image& expected,
                  std::chrono::milliseconds timeout, Image* last = nullptr);

// Asks the client to close the window, as a window manager does when the user clicks close.
void closeWindow(Display* display, Window window);

// Whether the server's copy of the window has `colour`, as its channels hold it, at (x, y),
// counted from the bottom left as the GL does. False where the window cannot be read there.
bool pixelIs(Display* display, Window window, int x, int y, Rgba colour);
