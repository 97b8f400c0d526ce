// Input: the program handles none, so keys, clicks and pointer motion change nothing.
// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <chrono>

#include "image_compare.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"
#include "window_events.h"

namespace {

using Input = RunningProgram;

TEST_F(Input, KeysClicksAndMotionChangeNothing) {
    Display* display = server.display();
    int major = 0, minor = 0, event = 0, error = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));

    sendKeysClicksAndMotion(display, 0, 0);

    EXPECT_TRUE(program->process().running()) << "input ended the program";
    Image shown;
    program->showsScene(&shown, std::chrono::milliseconds(0));
    EXPECT_TRUE(
        imagesEqual(expectedImage(sceneWidth, sceneHeight), shown, "after_input", Alpha::ignored));
    EXPECT_EQ(program->close(), 0);
}

}  // namespace
