// stipple.exe under Wine, as a Windows user meets it: the exact scene at start and after
// resizes, no reaction to keys or clicks, stray arguments ignored, and a clean end when its
// window is closed, printing nothing of its own.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "image_compare.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"
#include "window_events.h"
#include "wine.h"

namespace {

// Its standard error holds freeglut's CreateDC warning and nothing else.
TEST_F(UnderWine, ExactSceneAtStartOnlyTheCreateDcWarningAndStatusZeroWhenClosed) {
    StippleWindow program(server, underWine(windowsProgramPath()));
    expectCleanRun(program, "wine_start", cleanEndUnderWine(windowsProgramPath()));
}

TEST_F(UnderWine, ExactSceneAfterEveryResize) {
    StippleWindow program(server, underWine(windowsProgramPath()));
    ASSERT_NE(program.window(), None) << "no window titled '" << program.title() << "'";
    ASSERT_TRUE(program.showsScene()) << "the first frame never showed the exact scene";
    expectExactSceneAfterEachResize(program, "wine_resize");
    EXPECT_EQ(program.close(std::chrono::seconds(10)), 0);
}

TEST_F(UnderWine, KeysClicksAndMotionChangeNothing) {
    StippleWindow program(server, underWine(windowsProgramPath()));
    ASSERT_NE(program.window(), None) << "no window titled '" << program.title() << "'";
    ASSERT_TRUE(program.showsScene()) << "the first frame never showed the exact scene";
    int major = 0, minor = 0, event = 0, error = 0;
    ASSERT_TRUE(XTestQueryExtension(server.display(), &event, &error, &major, &minor));
    // Wine places the window below and right of the frame it would have, so not at (0, 0).
    const WindowGeometry geometry = program.geometry();
    sendKeysClicksAndMotion(server.display(), geometry.x, geometry.y);

    EXPECT_TRUE(program.process().running()) << "input ended the program";
    Image shown;
    program.showsScene(&shown, std::chrono::milliseconds(0));
    EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), shown, "wine_after_input",
                            Alpha::ignored));
    EXPECT_EQ(program.close(std::chrono::seconds(10)), 0);
}

struct StrayArguments {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const StrayArguments& stray, std::ostream* out) {
    *out << stray.name << " (" << stray.args.size() << " arguments)";
}

class StrayArgumentsUnderWine : public UnderWine,
                                public testing::WithParamInterface<StrayArguments> {};

TEST_P(StrayArgumentsUnderWine, SameWindowSameSceneNothingElsePrinted) {
    StippleWindow program(server, underWine(windowsProgramPath(), GetParam().args));
    expectCleanRun(program, std::string("wine_arguments_") + GetParam().name,
                   cleanEndUnderWine(windowsProgramPath()));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StrayArgumentsUnderWine,
    testing::Values(StrayArguments{"help", {"--help"}},
                    StrayArguments{"unknown_option", {"-x", "123"}},
                    StrayArguments{"plain_words", {"show", "me", "the", "fly"}},
                    StrayArguments{"windows_style_options", {"/?", "/help"}},
                    StrayArguments{"non_ascii", {"caf\xc3\xa9", "\xe2\x9c\x93"}}),
    [](const testing::TestParamInfo<StrayArguments>& p) { return std::string(p.param.name); });

}  // namespace
