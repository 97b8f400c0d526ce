// The shared fixture and checks of the window tests.
#include "running_program.h"

#include <cstring>
#include <optional>
#include <string>

#include "image_compare.h"
#include "reference.h"

namespace {

// "; it was killed by SIGKILL" for a process a signal ended; "" for one that exited or runs.
std::string killedBy(const Process& process) {
    const std::optional<int> signal = process.endingSignal();
    if (!signal) {
        return "";
    }
    // sigabbrev_np leaves out the prefix, giving "KILL" for signal 9, and returns null for a
    // number it does not know, which is then printed as it is.
    const char* name = sigabbrev_np(*signal);
    return "; it was killed by " +
           (name != nullptr ? "SIG" + std::string(name) : std::to_string(*signal));
}

}  // namespace

void RunningProgram::SetUp() {
    // The fixture declares the server before this pointer, so the program is destroyed first,
    // while its display is still open.
    program = std::make_unique<StippleWindow>(server);
    // A fatal failure here makes GoogleTest skip the test body, so tests may use the window
    // without checking it again.
    ASSERT_NE(program->window(), None) << "no window titled '" << program->title() << "'";
    const WindowGeometry size = program->geometry();
    ASSERT_TRUE(size.width == sceneWidth && size.height == sceneHeight)
        << "the window opened at " << size.width << " x " << size.height << ", not 350 x 250";
    ASSERT_TRUE(program->showsScene()) << "the first frame never showed the exact scene";
}

void expectCleanRun(StippleWindow& program, const std::string& name, const CleanEnd& end) {
    ASSERT_NE(program.window(), None) << "no window titled '" << program.title() << "'";
    const WindowGeometry geometry = program.geometry();
    EXPECT_EQ(geometry.width, sceneWidth);
    EXPECT_EQ(geometry.height, sceneHeight);
    Image shown;
    // The result is dropped because the comparison below fails on the same frame and says which
    // pixels differ.
    program.showsScene(&shown);
    EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), shown, name, Alpha::ignored));
    // An empty optional, from a process still running at the limit, is unequal to 0 just as a
    // non-zero status is.
    EXPECT_EQ(program.close(end.closedWithin), 0)
        << "the process should end with status 0 within " << end.closedWithin.count() << " ms"
        << killedBy(program.process());
    // Read after the close, so that anything printed while shutting down counts too.
    EXPECT_EQ(program.process().output(), "");
    EXPECT_EQ(program.process().errors(), end.errors);
}

void expectExactSceneAfterEachResize(StippleWindow& program, const std::string& name) {
    for (const auto& size : resizeTable) {
        program.resize(size.width, size.height);
        Image shown;
        program.showsScene(&shown);
        // Not fatal, so one wrong size still lets the later ones run.
        EXPECT_TRUE(
            imagesEqual(expectedImage(size.width, size.height), shown,
                        name + "_" + std::to_string(size.width) + "x" + std::to_string(size.height),
                        Alpha::ignored));
    }
}
