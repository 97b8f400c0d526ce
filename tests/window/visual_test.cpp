// The buffers the program asks the window system for, read from outside through GLX as the
// attributes of its window's visual: one colour buffer and nothing else. A depth or stencil
// buffer, an alpha channel or a back buffer shows no pixel in the scene; only the visual
// tells.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xutil.h>

#include "stipple_window.h"

namespace {

struct VisualAttribute {
    const char* name;
    int attribute;  // for glXGetConfig
    int expected;
};

// Single-buffered RGBA, no depth or stencil, as main() asks; no alpha channel, which it does
// not ask for, so the clear colour's alpha lands nowhere.
constexpr VisualAttribute expectedVisual[] = {
    {"GLX_USE_GL", GLX_USE_GL, 1},
    {"GLX_RGBA", GLX_RGBA, 1},
    {"GLX_DOUBLEBUFFER", GLX_DOUBLEBUFFER, 0},
    {"GLX_ALPHA_SIZE", GLX_ALPHA_SIZE, 0},
    {"GLX_DEPTH_SIZE", GLX_DEPTH_SIZE, 0},
    {"GLX_STENCIL_SIZE", GLX_STENCIL_SIZE, 0},
    {"GLX_ACCUM_RED_SIZE", GLX_ACCUM_RED_SIZE, 0},
    {"GLX_AUX_BUFFERS", GLX_AUX_BUFFERS, 0},
};

TEST(Visual, OneColourBufferNoDepthStencilAlphaOrBackBuffer) {
    XServer server;
    StippleWindow program(server);
    ASSERT_NE(program.window(), None) << "no window titled '" << program.title() << "'";

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(server.display(), program.window(), &attributes), 0);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(server.display(), VisualIDMask, &wanted, &count);
    ASSERT_NE(visual, nullptr) << "the window's visual is not on the display";
    for (const auto& row : expectedVisual) {
        int value = -1;
        EXPECT_EQ(glXGetConfig(server.display(), visual, row.attribute, &value), 0) << row.name;
        EXPECT_EQ(value, row.expected)
            << row.name << " of the window's visual 0x" << std::hex << wanted.visualid;
    }
    XFree(visual);
    EXPECT_EQ(program.close(), 0);
}

}  // namespace
