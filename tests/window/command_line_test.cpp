// The command line: the program has no options of its own and ignores stray arguments,
// while the toolkit takes its own options and reports its own errors.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image_compare.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"

namespace {

std::vector<std::string> manyArguments() {
    std::vector<std::string> args;
    args.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        args.push_back("argument-" + std::to_string(i));
    }
    return args;
}

struct StrayArguments {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const StrayArguments& stray, std::ostream* out) {
    *out << stray.name << " (" << stray.args.size() << " arguments)";
}

class StrayArgumentsIgnored : public testing::TestWithParam<StrayArguments> {
  protected:
    XServer server;
};

TEST_P(StrayArgumentsIgnored, SameWindowSameSceneNothingPrinted) {
    Launch launch;
    launch.args = GetParam().args;
    StippleWindow program(server, launch);
    expectCleanRun(program, std::string("arguments_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StrayArgumentsIgnored,
    testing::Values(StrayArguments{"help", {"--help"}},
                    StrayArguments{"unknown_option", {"-x", "123"}},
                    StrayArguments{"plain_words", {"show", "me", "the", "fly"}},
                    StrayArguments{"non_ascii_bytes", {"caf\xc3\xa9", "\xff\xfe\x80", "\x01\x7f"}},
                    StrayArguments{"thousand_arguments", manyArguments()},
                    StrayArguments{"four_kib_argument", {std::string(4096, 'a')}}),
    [](const testing::TestParamInfo<StrayArguments>& p) { return std::string(p.param.name); });

// -geometry as the toolkit reads it: its position is taken, but its size never counts, because
// the program asks for 350 x 250 after the toolkit has read the command line. A position
// from the right and bottom edges (-X-Y) is worked out with -geometry's own size.
struct Geometry {
    const char* name;
    const char* value;
    int x, y;  // where the window should be
};

void PrintTo(const Geometry& geometry, std::ostream* out) {
    *out << geometry.name << " (-geometry " << geometry.value << ")";
}

class GeometryOption : public testing::TestWithParam<Geometry> {
  protected:
    XServer server;
};

TEST_P(GeometryOption, PositionTakenSizeAlways350x250) {
    Launch launch;
    launch.atOrigin = false;
    launch.args = {"-geometry", GetParam().value};
    StippleWindow program(server, launch);
    ASSERT_NE(program.window(), None);
    const WindowGeometry geometry = program.geometry();
    EXPECT_EQ(geometry.x, GetParam().x);
    EXPECT_EQ(geometry.y, GetParam().y);
    expectCleanRun(program, std::string("geometry_") + GetParam().name);
}

// The server's screen is 1280 x 1024.
INSTANTIATE_TEST_SUITE_P(ToolkitOptions, GeometryOption,
                         testing::Values(Geometry{"position_only", "+10+10", 10, 10},
                                         Geometry{"larger_size", "400x300+0+0", 0, 0},
                                         Geometry{"smaller_size", "200x100+0+0", 0, 0},
                                         Geometry{"same_size_elsewhere", "350x250+5+5", 5, 5},
                                         Geometry{"from_the_far_corner", "350x250-0-0",
                                                  1280 - sceneWidth, 1024 - sceneHeight}),
                         [](const testing::TestParamInfo<Geometry>& p) {
                             return std::string(p.param.name);
                         });

TEST(ToolkitOptions, SyncAndIconicAreAccepted) {
    for (const char* option : {"-sync", "-iconic"}) {
        XServer server;
        Launch launch;
        launch.args = {option};
        StippleWindow program(server, launch);
        ASSERT_NE(program.window(), None) << option;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(program.process().running()) << option;
        EXPECT_EQ(program.close(), 0) << option;
        EXPECT_EQ(program.process().errors(), "") << option;
    }
}

TEST(ToolkitOptions, DisplayWithoutAValueIsTheToolkitsError) {
    ProcessOptions options;
    options.executable = programPath();
    options.argv = {programPath(), "-display"};
    Process program(options);
    const auto status = program.waitFor(std::chrono::seconds(2));
    ASSERT_TRUE(status.has_value()) << "still running after 2 s";
    EXPECT_NE(*status, 0);
    EXPECT_NE(program.errors().find("-display"), std::string::npos) << program.errors();
}

}  // namespace
