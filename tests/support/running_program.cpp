// The shared fixture and checks of the window tests.
#include "running_program.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>

#include "image_compare.h"
#include "reference.h"

void RunningProgram::SetUp() {
    program = std::make_unique<StippleWindow>(server);
    ASSERT_NE(program->window(), None) << "no window titled '" << program->title() << "'";
    ASSERT_TRUE(program->showsScene()) << "the first frame never showed the exact scene";
}

void expectCleanRun(StippleWindow& program, const std::string& name, const CleanEnd& end) {
    ASSERT_NE(program.window(), None) << "no window titled '" << program.title() << "'";
    const WindowGeometry geometry = program.geometry();
    EXPECT_EQ(geometry.width, 350);
    EXPECT_EQ(geometry.height, 250);
    Image shown;
    program.showsScene(&shown);
    EXPECT_TRUE(imagesEqual(expectedImage(350, 250), shown, name, Alpha::ignored));
    EXPECT_EQ(program.close(end.closedWithin), 0)
        << "the process should end with status 0 within " << end.closedWithin.count() << " ms";
    EXPECT_EQ(program.process().output(), "");
    EXPECT_EQ(program.process().errors(), end.errors);
}

void expectExactSceneAfterEachResize(StippleWindow& program, const std::string& name) {
    for (const auto& size : resizeTable) {
        program.resize(size.width, size.height);
        Image shown;
        program.showsScene(&shown);
        EXPECT_TRUE(
            imagesEqual(expectedImage(size.width, size.height), shown,
                        name + "_" + std::to_string(size.width) + "x" + std::to_string(size.height),
                        Alpha::ignored));
    }
}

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

void sendKeysClicksAndMotion(Display* display, int x, int y) {
    // With no window manager, focus follows the pointer: keys reach the window under it.
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, x + 175, y + 125, CurrentTime);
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
