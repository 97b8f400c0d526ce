// Starting under a real window manager and being resized by it: the manager places the
// window, wholly on screen; the scene is exact at whatever size it gives (a tiling manager
// picks its own) and after each size of the resize table; the title is argv[0] as typed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "on_desktop.h"
#include "reference.h"
#include "resize_table.h"
#include "wait.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

using Start = OnDesktop;

TEST_P(Start, PlacedWhollyOnScreenTitledAsTypedAndExact) {
    Display* display = desktop->display();
    // The window was found by its WM_NAME, so that is the title; the manager shows it.
    EXPECT_EQ(program->title(), "./stipple");
    const WindowGeometry where = program->geometry();
    std::printf("%s placed the window at (%d, %d), %d x %d\n", row().c_str(), where.x, where.y,
                where.width, where.height);
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    EXPECT_GE(where.x, 0);
    EXPECT_GE(where.y, 0);
    EXPECT_LE(where.x + where.width, root.width);
    EXPECT_LE(where.y + where.height, root.height);
    if (desktop->traits().keepsRequestedSize) {
        EXPECT_EQ(where.width, sceneWidth);
        EXPECT_EQ(where.height, sceneHeight);
    } else {
        // Tiled at once to a size the program never asked for.
        EXPECT_GT(where.width, sceneWidth);
        EXPECT_GT(where.height, sceneHeight);
    }
    expectExactScene("start_" + std::to_string(where.width) + "x" + std::to_string(where.height));
    requestClose(display, program->window());
    expectCleanEnd();
}

using Resize = OnDesktop;

TEST_P(Resize, ExactAfterEachSizeTheManagerGives) {
    if (!desktop->traits().resizesOnRequest) {
        GTEST_SKIP() << row() << " keeps a tiled window at the tile's size";
    }
    Display* display = desktop->display();
    for (const auto& size : resizeTable) {
        // At the top left, so that even the largest size is wholly on screen.
        requestMoveResize(display, program->window(), 0, 0, size.width, size.height);
        WindowGeometry now;
        waitUntil(5s, [&] {
            now = program->geometry();
            return now.width == size.width && now.height == size.height;
        });
        const std::string name =
            "resize_" + std::to_string(size.width) + "x" + std::to_string(size.height);
        EXPECT_EQ(now.width, size.width) << name;
        EXPECT_EQ(now.height, size.height) << name;
        expectExactScene(name);
    }
    requestClose(display, program->window());
    expectCleanEnd();
}

ON_EVERY_DESKTOP(Start);
ON_EVERY_DESKTOP(Resize);

}  // namespace
