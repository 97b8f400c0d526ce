// Closing through the manager, as a user does: the taskbar's close (_NET_CLOSE_WINDOW) and
// alt+F4 where a key reaches the manager. The manager asks the program with WM_DELETE_WINDOW;
// it ends with status 0 and prints nothing.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "on_desktop.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

using Close = OnDesktop;

TEST_P(Close, ThroughNetCloseWindow) {
    requestClose(desktop->display(), program->window());
    expectCleanEnd();
}

TEST_P(Close, ByAltF4) {
    if (!desktop->traits().keyReachesManager) {
        GTEST_SKIP() << row() << ": keys sent with XTest stay inside Xwayland, out of the "
                     << "compositor's reach";
    }
    Display* display = desktop->display();
    // The key goes to the manager's binding for the focused window: focus it first.
    requestActivate(display, program->window());
    Window focused = None;
    int revert = 0;
    waitUntil(5s, [&] {
        XGetInputFocus(display, &focused, &revert);
        return focused == program->window();
    });
    ASSERT_EQ(focused, program->window()) << row() << " did not focus the window";
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode f4 = XKeysymToKeycode(display, XK_F4);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XTestFakeKeyEvent(display, f4, True, CurrentTime);
    XTestFakeKeyEvent(display, f4, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XFlush(display);
    expectCleanEnd();
}

ON_EVERY_DESKTOP(Close);

}  // namespace
