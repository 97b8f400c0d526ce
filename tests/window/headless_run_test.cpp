// What `scripts/run` does with no display, through scripts/screenshot on this build: the
// user's arguments go to the program, whatever -geometry they hold the window is read, and
// every failure ends with a message that says what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "image.h"
#include "image_compare.h"
#include "process.h"
#include "reference.h"

namespace {

struct HeadlessRun {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;  // on stdout when all goes well, on stderr when not
};

void PrintTo(const HeadlessRun& run, std::ostream* out) {
    *out << run.name;
    for (const auto& arg : run.args) {
        *out << " " << arg;
    }
}

class Screenshot : public testing::TestWithParam<HeadlessRun> {};

TEST_P(Screenshot, SavesTheExactSceneOrSaysWhyNot) {
    const HeadlessRun& run = GetParam();
    const std::string dir = std::string(STIPPLE_BUILD_DIR) + "/test-output";
    std::filesystem::create_directories(dir);
    const std::string shot = dir + "/screenshot_" + run.name + ".png";
    std::filesystem::remove(shot);

    ProcessOptions options;
    options.executable = STIPPLE_SCREENSHOT_SCRIPT;
    options.argv = {options.executable, shot};
    options.argv.insert(options.argv.end(), run.args.begin(), run.args.end());
    options.setEnv = {{"STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR}};
    options.unsetEnv = {"DISPLAY"};
    Process script(options);
    const auto status = script.waitFor(std::chrono::seconds(60));
    if (!status) {
        script.stop();  // the script ends its X server and the program on the way out
        FAIL() << "still running after 60 s; it said: " << script.errors();
    }
    EXPECT_EQ(*status, run.status) << script.errors();

    if (run.status == 0) {
        EXPECT_NE(script.output().find(run.says), std::string::npos) << script.output();
        const Image saved = readPng(shot);
        EXPECT_TRUE(imagesEqual(expectedImage(350, 250), saved,
                                std::string("screenshot_") + run.name, Alpha::ignored));
    } else {
        EXPECT_NE(script.errors().find(run.says), std::string::npos) << script.errors();
        EXPECT_FALSE(std::filesystem::exists(shot));
    }
}

// The private server's screen is 1280 x 1024; the window is always 350 x 250.
INSTANTIATE_TEST_SUITE_P(
    HeadlessRuns, Screenshot,
    testing::Values(
        HeadlessRun{"no_arguments", {}, 0, "exactly the expected scene"},
        HeadlessRun{"size_only", {"-geometry", "200x100"}, 0, "exactly the expected scene"},
        HeadlessRun{
            "size_and_position", {"-geometry", "400x300+5+5"}, 0, "exactly the expected scene"},
        HeadlessRun{"toolkit_and_stray_arguments",
                    {"-sync", "show", "me"},
                    0,
                    "exactly the expected scene"},
        HeadlessRun{"position_off_screen",
                    {"-geometry", "+1000+900"},
                    1,
                    "reaches past the edge of the 1280 x 1024 screen"},
        HeadlessRun{"toolkit_refuses_the_arguments",
                    {"-geometry"},
                    1,
                    "stipple ended (status 1) before its window could be read"}),
    [](const testing::TestParamInfo<HeadlessRun>& p) { return std::string(p.param.name); });

}  // namespace
