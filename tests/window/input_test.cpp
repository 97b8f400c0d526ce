// Input: the program handles none, so keys, clicks and pointer motion change nothing.
// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "image_compare.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"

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

using Input = RunningProgram;

TEST_F(Input, KeysClicksAndMotionChangeNothing) {
    Display* display = server.display();
    int major = 0, minor = 0, event = 0, error = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));

    // With no window manager, focus follows the pointer: keys reach the window under it.
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, 175, 125, CurrentTime);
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
        XTestFakeMotionEvent(display, screen, 30 + step * 6, 30 + step * 4, CurrentTime);
    }
    XSync(display, False);
    // The events are on their way to a process that reacts at its own pace; give it time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    EXPECT_TRUE(program->process().running()) << "input ended the program";
    Image shown;
    program->showsScene(&shown, std::chrono::milliseconds(0));
    EXPECT_TRUE(imagesEqual(expectedImage(350, 250), shown, "after_input", Alpha::ignored));
    EXPECT_EQ(program->close(), 0);
}

}  // namespace
