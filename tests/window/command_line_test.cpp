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

TEST(ToolkitOptions, GeometryPlacesTheWindow) {
    XServer server;
    Launch launch;
    launch.atOrigin = false;
    launch.args = {"-geometry", "+10+10"};
    StippleWindow program(server, launch);
    ASSERT_NE(program.window(), None);
    ASSERT_TRUE(program.showsScene());
    const WindowGeometry geometry = program.geometry();
    EXPECT_EQ(geometry.x, 10);
    EXPECT_EQ(geometry.y, 10);
    EXPECT_EQ(geometry.width, 350);
    EXPECT_EQ(geometry.height, 250);
    EXPECT_EQ(program.close(), 0);
}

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
