// Disturbances from outside, through Xlib and the XTest extension.
#include "window_events.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "reference.h"

namespace {

void pressKey(Display* display, KeySym symbol, KeySym modifier = NoSymbol) {
    const KeyCode modifierCode = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (modifierCode != 0) {
        XTestFakeKeyEvent(display, modifierCode, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (modifierCode != 0) {
        XTestFakeKeyEvent(display, modifierCode, False, CurrentTime);
    }
}

}  // namespace

void coverAndUncover(Display* display) {
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x00FF00;
    attributes.override_redirect = True;
    const Window cover =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, 400, 300, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    XDestroyWindow(display, cover);
    XSync(display, False);
    // The events are on their way to a process that reacts at its own pace; give it time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void unmapAndMap(Display* display, Window window) {
    XUnmapWindow(display, window);
    XSync(display, False);
    XMapWindow(display, window);
    XSync(display, False);
    // The events are on their way to a process that reacts at its own pace; give it time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void sendKeysClicksAndMotion(Display* display, int x, int y) {
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, x + sceneWidth / 2, y + sceneHeight / 2, CurrentTime);
    const KeySym keys[] = {XK_q, XK_Escape, XK_space, XK_a, XK_z, XK_Return, XK_F1};
    for (const KeySym key : keys) {
        pressKey(display, key);
    }
    pressKey(display, XK_c, XK_Control_L);
    for (unsigned button = 1; button <= 3; ++button) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    for (int step = 0; step < 50; ++step) {
        XTestFakeMotionEvent(display, screen, x + 30 + step * 6, y + 30 + step * 4, CurrentTime);
    }
    XSync(display, False);
    // The events are on their way to a process that reacts at its own pace; give it time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}
