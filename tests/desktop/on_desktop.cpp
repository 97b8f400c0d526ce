// The desktop tests' fixture and checks.
#include "on_desktop.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "image_compare.h"
#include "judgement.h"
#include "reference.h"
#include "wait.h"
#include "x_window.h"

using namespace std::chrono_literals;

std::string desktopName(const testing::TestParamInfo<DesktopKind>& row) {
    return traitsOf(row.param).name;
}

void OnDesktop::SetUp() {
    desktop = std::make_unique<Desktop>(GetParam());
    const std::filesystem::path path = programPath();
    // The judgement stipple-look makes, which starts the program: the first frame, read as the
    // program drew it, and repainted where Mesa's known fault drew it at the window's earlier
    // size (a manager resized the window before the first frame; the next repaint, such as
    // uncovering the window brings, is right). Where to put it is the manager's to decide.
    Look look;
    look.command = {"./" + path.filename().string()};
    look.workingDirectory = path.parent_path();
    look.setEnv = desktop->environment();
    look.setEnv.emplace_back("GALLIUM_DRIVER", rasteriserName(Rasteriser::llvmpipe));
    look.close = false;
    Judgement first = judge(desktop->display(), look);
    program = std::make_unique<StippleWindow>(desktop->display(), std::move(first.program),
                                              first.window, look.command.front());
    ASSERT_NE(program->window(), None) << "no window titled '" << program->title() << "'";
    ASSERT_TRUE(managed()) << row() << " did not take the window into a frame; it said: "
                           << desktop->managerErrors();
    if (first.repainted) {
        std::printf(
            "note: %s: the first frame was drawn at 350 x 250 in a %d x %d window; "
            "asked for a repaint\n",
            row().c_str(), first.geometry.width, first.geometry.height);
    }
    if (first.kind != Judgement::Kind::exact) {
        ASSERT_TRUE(imagesEqual(expectedImage(first.geometry.width, first.geometry.height),
                                first.shot, row() + "_first_frame", Alpha::ignored))
            << "the first frame never showed the exact scene: judged as kind "
            << static_cast<int>(first.kind) << " after " << first.judgedAtSeconds << " s, "
            << first.undrawn << " pixels never drawn, " << first.differing << " differing"
            << (first.repainted ? ", a repaint asked" : "") << ", the window "
            << first.geometry.width << " x " << first.geometry.height;
        FAIL() << "the first frame was not judged exact";
    }
}

bool OnDesktop::managed(std::chrono::milliseconds timeout) const {
    Display* display = desktop->display();
    return waitUntil(
        timeout,
        [&] {
            const Window parent = parentOf(display, program->window());
            return parent != None && parent != DefaultRootWindow(display) &&
                   wmState(display, program->window()) == NormalState;
        },
        20ms);
}

void OnDesktop::expectExactScene(const std::string& name) {
    Image shown;
    program->showsScene(&shown);
    if (HasFatalFailure()) {
        return;  // larger than the screen: an image of its size is not to be built
    }
    const WindowGeometry area = program->geometry();
    const Image expected = expectedImage(area.width, area.height);
    EXPECT_TRUE(imagesEqual(expected, shown, row() + "_" + name, Alpha::ignored));
    if (!desktop->traits().screenReadable) {
        return;
    }
    // What is on screen there: the manager's frame must not cover it, and it must be wholly
    // on screen to be read at all.
    Image seen;
    waitUntil(
        5s,
        [&] {
            seen = grabScreenArea(desktop->display(), area);
            return differingColours(expected, seen) == 0;
        },
        20ms);
    EXPECT_TRUE(imagesEqual(expected, seen, row() + "_" + name + "_on_screen", Alpha::ignored))
        << "the window's area of the screen, at (" << area.x << ", " << area.y << ")";
}

void OnDesktop::expectCleanEnd() {
    const std::optional<int> status = program->process().waitFor(30s);
    EXPECT_EQ(status, 0) << (status ? "the process should end with status 0"
                                    : "the process had not ended 30 s after its close; " + row() +
                                          " said: " + desktop->managerErrors());
    EXPECT_EQ(program->process().output(), "");
    EXPECT_EQ(program->process().errors(), "");
}
