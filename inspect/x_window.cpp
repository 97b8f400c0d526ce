// Window lookup, read-back and closing through Xlib.
#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "wait.h"

namespace {

int ignoreXError(Display* /*display*/, XErrorEvent* /*event*/) {
    return 0;
}

// The number of bits in a channel's mask, and how far up the pixel they sit.
int bitCount(unsigned long mask) {
    int count = 0;
    for (; mask != 0; mask &= mask - 1) {
        ++count;
    }
    return count;
}

int lowestBit(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// An n-bit channel value on the 0..255 scale: its top eight bits when it has more (depth
// 30), scaled and rounded when it has fewer (depth 15 and 16), so that full intensity is
// 255 at every depth.
std::uint8_t widen(unsigned long value, int bits) {
    if (bits <= 0) {
        return 0;
    }
    if (bits >= 8) {
        return static_cast<std::uint8_t>((value >> (bits - 8)) & 0xFFUL);
    }
    const unsigned long top = (1UL << bits) - 1;
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

// One colour channel of a TrueColor pixel, through its mask, whatever the visual's depth.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    return widen((pixel & mask) >> lowestBit(mask), bitCount(mask));
}

// What an 8-bit channel value reads back as from a channel of `bits` bits: the nearest value
// the channel holds, widened again.
std::uint8_t heldChannel(std::uint8_t value, int bits) {
    if (bits >= 8) {
        return value;
    }
    if (bits <= 0) {
        return 0;
    }
    const unsigned long top = (1UL << bits) - 1;
    return widen((value * top + 127) / 255, bits);
}

// Whether the window's title is `title`: its WM_NAME, or its _NET_WM_NAME, which is always
// UTF-8. WM_NAME may be in another encoding: Wine writes a title in Latin-1 there where it can,
// so a title with an 'ä' is only found under _NET_WM_NAME.
bool titled(Display* display, Window window, const std::string& title) {
    for (const Atom property : {XA_WM_NAME, XInternAtom(display, "_NET_WM_NAME", False)}) {
        XTextProperty text{};
        if (XGetTextProperty(display, window, &text, property) == 0 || text.value == nullptr) {
            continue;
        }
        const bool same =
            title == std::string(reinterpret_cast<const char*>(text.value), text.nitems);
        XFree(text.value);
        if (same) {
            return true;
        }
    }
    return false;
}

// The windows titled `title` at or below `parent`, in the tree's order; with `first`, only the
// first one found.
void searchTree(Display* display, Window parent, const std::string& title, bool first,
                std::vector<Window>& found) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return;
    }
    std::vector<Window> list(children, children + count);
    if (children != nullptr) {
        XFree(children);
    }
    for (const Window child : list) {
        if (titled(display, child, title)) {
            found.push_back(child);
        }
        if (first && !found.empty()) {
            return;
        }
        searchTree(display, child, title, first, found);
        if (first && !found.empty()) {
            return;
        }
    }
}

// The PID of the client that created `window`, as the X-Resource extension (version 1.2)
// names it; nothing for a client on another machine, or one that has gone.
std::optional<pid_t> clientPid(Display* display, Window window) {
    if (!namesClients(display)) {
        return std::nullopt;
    }
    XResClientIdSpec asked{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    std::optional<pid_t> pid;
    if (XResQueryClientIds(display, 1, &asked, &count, &ids) == Success) {
        for (long i = 0; i < count; ++i) {
            if (const pid_t named = XResGetClientPid(&ids[i]); named > 0) {
                pid = named;
            }
        }
        XResClientIdsDestroy(count, ids);
    }
    return pid;
}

// A text property of the window, or nothing.
std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
    XTextProperty text{};
    if (XGetTextProperty(display, window, &text, property) == 0 || text.value == nullptr) {
        return std::nullopt;
    }
    std::string value(reinterpret_cast<const char*>(text.value), text.nitems);
    XFree(text.value);
    return value;
}

// The window's _NET_WM_PID if it names a process on this machine.
std::optional<pid_t> netWmPid(Display* display, Window window) {
    char host[HOST_NAME_MAX + 1] = {};
    const std::optional<std::string> machine = textProperty(display, window, XA_WM_CLIENT_MACHINE);
    if (gethostname(host, sizeof host - 1) != 0 || !machine || *machine != host) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_CARDINAL && format == 32 && count == 1) {
        // Xlib hands 32-bit items over as longs.
        pid = static_cast<pid_t>(*reinterpret_cast<const long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

}  // namespace

void installXErrorHandler() {
    XSetErrorHandler(ignoreXError);
}

bool rootHas(Display* display, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool held =
        XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, property, False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        count > 0;
    if (data != nullptr) {
        XFree(data);
    }
    return held;
}

Window findWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
    std::vector<Window> found;
    waitUntil(timeout, [&] {
        searchTree(display, DefaultRootWindow(display), title, true, found);
        return !found.empty();
    });
    return found.empty() ? None : found.front();
}

std::vector<Window> windowsTitled(Display* display, const std::string& title) {
    std::vector<Window> found;
    searchTree(display, DefaultRootWindow(display), title, false, found);
    return found;
}

bool namesClients(Display* display) {
    int events = 0, errors = 0, major = 0, minor = 0;
    return XResQueryExtension(display, &events, &errors) != False &&
           XResQueryVersion(display, &major, &minor) != 0 && (major > 1 || minor >= 2);
}

std::optional<pid_t> windowOwner(Display* display, Window window) {
    if (const std::optional<pid_t> pid = clientPid(display, window)) {
        return pid;
    }
    return netWmPid(display, window);
}

bool waitUntilViewable(Display* display, Window window,
                       std::chrono::steady_clock::time_point deadline) {
    return waitUntil(std::chrono::duration_cast<std::chrono::milliseconds>(
                         deadline - std::chrono::steady_clock::now()),
                     [&] {
                         XWindowAttributes attributes{};
                         return XGetWindowAttributes(display, window, &attributes) != 0 &&
                                attributes.map_state == IsViewable;
                     });
}

WindowGeometry windowGeometry(Display* display, Window window) {
    XWindowAttributes attributes{};
    WindowGeometry geometry;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return geometry;
    }
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &geometry.x, &geometry.y, &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    return geometry;
}

namespace {

// A rectangle of `drawable` as the server holds it, bottom row first; empty if unreadable.
Image grabRegion(Display* display, Drawable drawable, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    XImage* ximage = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (ximage == nullptr) {
        return {};
    }
    Image image(width, height, Rgba{0, 0, 0, 255});
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(ximage, column, row);
            // X counts rows from the top; the image, like the GL, from the bottom.
            image.at(column, height - 1 - row) =
                Rgba{channel(pixel, ximage->red_mask), channel(pixel, ximage->green_mask),
                     channel(pixel, ximage->blue_mask), 255};
        }
    }
    XDestroyImage(ximage);
    return image;
}

}  // namespace

bool fitsOnScreen(Display* display, const WindowGeometry& geometry) {
    const int screen = DefaultScreen(display);
    return geometry.width <= DisplayWidth(display, screen) &&
           geometry.height <= DisplayHeight(display, screen);
}

Image grabWindow(Display* display, Window window) {
    XSync(display, False);
    const WindowGeometry geometry = windowGeometry(display, window);
    if (!fitsOnScreen(display, geometry)) {
        return {};
    }
    return grabRegion(display, window, 0, 0, geometry.width, geometry.height);
}

Image grabScreenArea(Display* display, const WindowGeometry& area) {
    XSync(display, False);
    return grabRegion(display, DefaultRootWindow(display), area.x, area.y, area.width, area.height);
}

ChannelBits channelBits(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr) {
        return {};
    }
    const Visual& visual = *attributes.visual;
    return {bitCount(visual.red_mask), bitCount(visual.green_mask), bitCount(visual.blue_mask)};
}

Image asHeldBy(const Image& image, ChannelBits bits) {
    Image result = image;
    for (Rgba& pixel : result.pixels) {
        pixel.r = heldChannel(pixel.r, bits.red);
        pixel.g = heldChannel(pixel.g, bits.green);
        pixel.b = heldChannel(pixel.b, bits.blue);
    }
    return result;
}

bool waitForImage(Display* display, Window window, const Image& wanted,
                  std::chrono::milliseconds timeout, Image* last) {
    const Image expected = asHeldBy(wanted, channelBits(display, window));
    return waitUntil(
        timeout,
        [&] {
            const Image observed = grabWindow(display, window);
            const bool equal = differingColours(expected, observed) == 0;
            if (last != nullptr) {
                *last = observed;
            }
            return equal;
        },
        std::chrono::milliseconds(20));
}

void closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool pixelIs(Display* display, Window window, int x, int y, Rgba colour) {
    const WindowGeometry geometry = windowGeometry(display, window);
    if (x < 0 || y < 0 || x >= geometry.width || y >= geometry.height) {
        return false;
    }
    XImage* ximage =
        XGetImage(display, window, x, geometry.height - 1 - y, 1, 1, AllPlanes, ZPixmap);
    if (ximage == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(ximage, 0, 0);
    const bool same =
        channel(pixel, ximage->red_mask) == heldChannel(colour.r, bitCount(ximage->red_mask)) &&
        channel(pixel, ximage->green_mask) == heldChannel(colour.g, bitCount(ximage->green_mask)) &&
        channel(pixel, ximage->blue_mask) == heldChannel(colour.b, bitCount(ximage->blue_mask));
    XDestroyImage(ximage);
    return same;
}

Window parentOf(Display* display, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return None;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return parent;
}
