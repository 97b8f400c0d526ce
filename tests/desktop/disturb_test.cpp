// What a desktop does to a window while it is open: another client covers it, the user
// minimises and restores it, the manager dies and another takes over. After each the
// program is still running and shows the exact scene again.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <chrono>
#include <thread>

#include "on_desktop.h"
#include "wait.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

using Disturb = OnDesktop;

TEST_P(Disturb, CoveredByAnotherClientAndUncovered) {
    // Another client, on a connection of its own: a green window over the whole screen.
    // If the program did not repaint once it is gone, green would be left behind.
    Display* other = desktop->connect();
    ASSERT_NE(other, nullptr);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x00FF00;
    attributes.override_redirect = True;
    const Window cover =
        XCreateWindow(other, DefaultRootWindow(other), 0, 0, 1280, 1024, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(other, cover);
    XSync(other, False);
    std::this_thread::sleep_for(300ms);  // a compositor shows it a frame or two later
    XCloseDisplay(other);                // the cover goes with its client
    expectExactScene("uncovered");
    EXPECT_TRUE(program->process().running());
    requestClose(desktop->display(), program->window());
    expectCleanEnd();
}

TEST_P(Disturb, MinimisedAndRestored) {
    Display* display = desktop->display();
    const Window window = program->window();
    XIconifyWindow(display, window, DefaultScreen(display));
    XFlush(display);
    if (desktop->traits().minimises) {
        ASSERT_TRUE(waitUntil(10s, [&] { return wmState(display, window) == IconicState; }))
            << row() << " did not minimise the window";
    } else {
        // The request is ignored; the window must still be exact after it.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(wmState(display, window), NormalState);
    }
    requestActivate(display, window);
    ASSERT_TRUE(waitUntil(10s,
                          [&] {
                              XWindowAttributes attributes{};
                              return wmState(display, window) == NormalState &&
                                     XGetWindowAttributes(display, window, &attributes) != 0 &&
                                     attributes.map_state == IsViewable;
                          }))
        << row() << " did not restore the window";
    expectExactScene("restored");
    requestClose(display, window);
    expectCleanEnd();
}

TEST_P(Disturb, ManagerKilledAndAnotherStarted) {
    if (!desktop->traits().outlivesManager) {
        GTEST_SKIP() << row() << ": Xwayland, and with it every X client, ends with mutter";
    }
    // The manager's frame goes with it; the server hands the window back to the root.
    desktop->replaceManager();
    ASSERT_TRUE(managed()) << "the new " << row() << " did not take the window";
    EXPECT_TRUE(program->process().running()) << "the program ended with its manager";
    expectExactScene("new_manager");
    requestClose(desktop->display(), program->window());
    expectCleanEnd();
}

ON_EVERY_DESKTOP(Disturb);

}  // namespace
