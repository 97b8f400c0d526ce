// The judgement of inspect/judgement.h at the library's level, without the tool: a program
// started here on a private bare Xvfb, judged, and each field of the result checked: the frame
// exact or differing by its pixels, read around a covering window, a crash by its signal, a
// window never shown, and whose window is whose.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "covering_window.h"
#include "judgement.h"
#include "process.h"
#include "stand_ins.h"
#include "wait.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using Kind = Judgement::Kind;

const std::string stipple = STIPPLE_BUILD_DIR "/src/stipple";

class Judged : public testing::Test {
  protected:
    XServer server;

    // `command` started on the server and judged.
    Judgement judgeRun(const std::vector<std::string>& command,
                       std::chrono::milliseconds timeout = 20s) {
        Look look;
        look.command = command;
        look.setEnv = {{"DISPLAY", server.name()}};
        look.timeout = timeout;
        return judge(server.display(), look);
    }
};

TEST_F(Judged, TheSceneIsExactAndTheProgramEndsWhenClosed) {
    const Judgement j = judgeRun({stipple, "-geometry", "+0+0"});
    EXPECT_EQ(j.kind, Kind::exact);
    EXPECT_EQ(j.differing, 0);
    EXPECT_EQ(j.shot.width, 350);
    EXPECT_EQ(j.shot.height, 250);
    EXPECT_FALSE(j.repainted);
    EXPECT_EQ(j.cover, static_cast<Window>(None));
    EXPECT_TRUE(j.closed);
    EXPECT_FALSE(j.endedBeforeClose);
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.signal, std::nullopt);
}

TEST_F(Judged, ANearMissDiffersByItsNinePixels) {
    const Judgement j = judgeRun({STIPPLE_NEAR_MISS, "-geometry", "+0+0"});
    EXPECT_EQ(j.kind, Kind::differs);
    EXPECT_EQ(j.differing, nearMissPixels);
    EXPECT_EQ(differingColours(j.expected, j.shot), nearMissPixels);
}

// The covering window's pixels are not the program's: read through Composite, exact, with the
// cover and the part it hid named.
TEST_F(Judged, ACoveredWindowIsReadAroundItsCover) {
    const CoveringWindow cover(server.name(), 50, 40, 120, 60);
    const Judgement j = judgeRun({stipple, "-geometry", "+0+0"});
    EXPECT_EQ(j.kind, Kind::exact) << j.differing << " pixels differ";
    EXPECT_TRUE(j.readThroughComposite);
    EXPECT_EQ(j.coverName, CoveringWindow::title);
    EXPECT_EQ(j.hidden.x, 50);
    EXPECT_EQ(j.hidden.y, 40);
    EXPECT_EQ(j.hidden.width, 120);
    EXPECT_EQ(j.hidden.height, 60);
}

// Killed by a signal: 128 + the signal as the status, the signal itself, before any close.
TEST_F(Judged, ACrashIsNamedBySignalBeforeAnyClose) {
    const Judgement j = judgeRun({STIPPLE_CRASHES_AT_START, "-geometry", "+0+0"});
    EXPECT_EQ(j.kind, Kind::ended);
    EXPECT_EQ(j.status, 128 + SIGILL);
    EXPECT_EQ(j.signal, SIGILL);
    EXPECT_TRUE(j.endedBeforeClose);
    EXPECT_FALSE(j.closed);
    EXPECT_LT(j.endedAtSeconds, 10.0);
}

TEST_F(Judged, AWindowNeverShownIsSaidSoWithTheXErrorThatCameFirst) {
    const auto started = std::chrono::steady_clock::now();
    const Judgement j = judgeRun({STIPPLE_NEVER_SHOWN, "--x-error"});
    EXPECT_EQ(j.kind, Kind::neverShown);
    EXPECT_EQ(j.xError.rfind("X Error of failed request:  BadMatch", 0), 0u) << j.xError;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the whole timeout was waited";
}

// Over the user's own stipple window, which shows the right scene where the checked window is
// until that window's program draws: only what the checked program drew is judged. A GL that
// ignores the stipple (zink over lavapipe), and programs that draw wrong, late or never, are
// never "exact"; each verdict comes once the program waits (no timeout is reached).
struct BesideRow {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::pair<std::string, std::string>> setEnv;
    Kind kind;
};

void PrintTo(const BesideRow& row, std::ostream* out) {
    *out << row.name;
}

class OverTheUsersWindow : public testing::TestWithParam<BesideRow> {};

TEST_P(OverTheUsersWindow, OnlyWhatTheProgramDrewIsJudged) {
    const BesideRow& row = GetParam();
    XServer server;
    Look users;
    users.command = {stipple, "-geometry", "+0+0"};
    users.setEnv = {{"DISPLAY", server.name()}};
    users.close = false;
    const Judgement under = judge(server.display(), users);
    ASSERT_EQ(under.kind, Kind::exact) << "the user's own window";
    Look look;
    look.command = row.command;
    look.setEnv = row.setEnv;
    look.setEnv.emplace_back("DISPLAY", server.name());
    const Judgement j = judge(server.display(), look);
    EXPECT_EQ(j.kind, row.kind) << static_cast<int>(j.kind) << ", " << j.differing
                                << " pixels differ";
    EXPECT_LT(j.judgedAtSeconds, 10.0) << "the verdict waited for a timeout";
}

INSTANTIATE_TEST_SUITE_P(
    Beside, OverTheUsersWindow,
    testing::Values(
        BesideRow{"llvmpipe", {stipple, "-geometry", "+0+0"}, {}, Kind::exact},
        BesideRow{"zink",
                  {stipple, "-geometry", "+0+0"},
                  {{"MESA_LOADER_DRIVER_OVERRIDE", "zink"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                  Kind::differs},
        BesideRow{"near_miss", {STIPPLE_NEAR_MISS, "-geometry", "+0+0"}, {}, Kind::differs},
        BesideRow{"unstippled",
                  {STIPPLE_STAND_IN, "--unstippled", "-geometry", "+0+0"},
                  {},
                  Kind::differs},
        BesideRow{"late_and_unstippled",
                  {STIPPLE_STAND_IN, "--late-unstippled", "-geometry", "+0+0"},
                  {},
                  Kind::differs},
        BesideRow{"never_drawn",
                  {STIPPLE_STAND_IN, "--never", "-geometry", "+0+0"},
                  {},
                  Kind::nothingDrawn},
        BesideRow{"x_error_then_a_hang",
                  {STIPPLE_STAND_IN, "--x-error-hang", "-geometry", "+0+0"},
                  {},
                  Kind::hangs}),
    [](const testing::TestParamInfo<BesideRow>& p) { return std::string(p.param.name); });

// A hang after an X error is said within a moment of the error, quoting it.
TEST_F(Judged, AHangAfterAnXErrorIsSaidSoonAfterIt) {
    const Judgement j = judgeRun({STIPPLE_STAND_IN, "--x-error-hang", "-geometry", "+0+0"});
    EXPECT_EQ(j.kind, Kind::hangs);
    EXPECT_EQ(j.xError.rfind("X Error of failed request:  BadWindow", 0), 0u) << j.xError;
    EXPECT_LT(j.judgedAtSeconds - j.xErrorAtSeconds, 2.0);
    EXPECT_FALSE(j.closed) << "a program that waits for nothing cannot be closed";
}

// A window whose client has gone is never the program's, wherever the server names clients:
// so a check beside another, whose program ends as it looks, does not take that one's window.
TEST_F(Judged, AWindowOfAClientThatHasGoneIsNobodysProgram) {
    ProcessOptions options;
    options.executable = "/bin/sleep";
    options.argv = {"sleep", "60"};
    Process program(options);  // the program judged, which makes no window
    options.executable = STIPPLE_NEVER_SHOWN;
    options.argv = {STIPPLE_NEVER_SHOWN};
    options.setEnv = {{"DISPLAY", server.name()}};
    auto other = std::make_unique<Process>(options);  // another program, same title
    Window window = None;
    ASSERT_TRUE(waitUntil(10s, [&] {
        const std::vector<Window> found = windowsTitled(server.display(), STIPPLE_NEVER_SHOWN);
        window = found.empty() ? None : found.front();
        return window != None;
    }));
    EXPECT_FALSE(madeBy(server.display(), window, program.pid(), {}))
        << "another program's window was taken for the program's";
    other.reset();  // ended, and its window with it
    ASSERT_TRUE(waitUntil(10s, [&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(server.display(), window, &attributes) == 0;
    }));
    EXPECT_FALSE(madeBy(server.display(), window, program.pid(), {}))
        << "the window of a program that has ended was taken for the program's";
}

// A title with a letter outside ASCII is found by its UTF-8 _NET_WM_NAME where WM_NAME holds it
// in Latin-1, as Wine writes it: a clone at a path with an 'ä' has such titles under Wine.
TEST_F(Judged, ATitleIsFoundByItsUtf8NameWhereWmNameIsLatin1) {
    Display* display = server.display();
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    const std::string utf8 = "Z:\\tmp\\w\xc3\xa4\\stipple.exe";
    const std::string latin1 = "Z:\\tmp\\w\xe4\\stipple.exe";
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    XSync(display, False);
    EXPECT_EQ(windowsTitled(display, utf8), std::vector<Window>{window});
    XDestroyWindow(display, window);
    XSync(display, False);
}

}  // namespace
