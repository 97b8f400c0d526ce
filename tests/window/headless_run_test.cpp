// What `scripts/run` does with no display, through scripts/screenshot on this build: the
// user's arguments go to the program, whatever -geometry they hold the window is read, a
// picture that is not the scene is called so, and every failure ends with a message that
// says what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "image.h"
#include "image_compare.h"
#include "process.h"
#include "reference.h"
#include "stand_ins.h"
#include "test_output.h"
#include "tool_run.h"

namespace {

// Which script a row runs: scripts/screenshot, or scripts/run with no display, which hands
// over to it.
enum class Via { screenshot, run };

// Where scripts/screenshot is told to save: in this build tree, or in /tmp, by its full path
// or by its name from /tmp as the working folder. The script runs in a space of its own,
// which must see the user's /tmp as it is.
enum class ShotIn { buildTree, tmp, tmpByName };

struct HeadlessRun {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;    // on stdout when a shot is left, on stderr when not
    long differing = 0;  // pixels the shot left differs from the scene by; -1: no shot is left
    Via via = Via::screenshot;
    const char* program = nullptr;  // STIPPLE_PROGRAM; nullptr: the built stipple
    bool withoutGlx = false;        // on a private Xvfb that has no GLX
    ShotIn shotIn = ShotIn::buildTree;
};

void PrintTo(const HeadlessRun& run, std::ostream* out) {
    *out << run.name;
    for (const auto& arg : run.args) {
        *out << " " << arg;
    }
}

// A build tree of the row's own for scripts/run, which leaves its shot at the top of the
// tree: this build's program and tool, linked in, so that rows run side by side each have
// theirs.
std::string ownBuildTree(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    removedIfPassed(dir);
    for (const char* part : {"src", "tools"}) {
        std::filesystem::create_directory_symlink(std::string(STIPPLE_BUILD_DIR) + "/" + part,
                                                  dir + "/" + part);
    }
    return dir;
}

// A directory to put ahead of the PATH, holding an Xvfb that starts the real one without
// GLX, as a display with no GL is.
std::string xvfbWithoutGlx(const std::string& dir) {
    std::filesystem::create_directories(dir);
    removedIfPassed(dir);
    const std::string path = dir + "/Xvfb";
    std::ofstream(path) << "#!/bin/sh\nexec /usr/bin/Xvfb \"$@\" -extension GLX\n";
    chmod(path.c_str(), 0755);
    return dir;
}

class Screenshot : public testing::TestWithParam<HeadlessRun> {};

TEST_P(Screenshot, SavesTheExactSceneOrSaysWhyNot) {
    const HeadlessRun& run = GetParam();
    const std::string dir = std::string(STIPPLE_BUILD_DIR) + "/test-output";
    std::filesystem::create_directories(dir);

    ToolRun script;
    std::string shot;
    if (run.via == Via::screenshot) {
        const std::string name = std::string("screenshot_") + run.name + ".png";
        shot = (run.shotIn == ShotIn::buildTree ? dir : "/tmp") + "/" + name;
        std::filesystem::remove(shot);
        removedIfPassed(shot);
        script.command = {STIPPLE_SOURCE_DIR "/scripts/screenshot", shot};
        if (run.shotIn == ShotIn::tmpByName) {  // the name alone, from /tmp
            script.command = {"/usr/bin/env", "--chdir=/tmp",
                              STIPPLE_SOURCE_DIR "/scripts/screenshot", name};
        }
        script.setEnv = {{"STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR}};
    } else {
        const std::string tree = ownBuildTree(dir + "/run_" + run.name);
        shot = tree + "/stipple-screenshot.png";
        script.command = {STIPPLE_SOURCE_DIR "/scripts/run"};
        script.setEnv = {{"STIPPLE_BUILD_DIR", tree}};
    }
    script.command.insert(script.command.end(), run.args.begin(), run.args.end());
    if (run.program != nullptr) {
        script.setEnv.emplace_back("STIPPLE_PROGRAM", run.program);
    }
    if (run.withoutGlx) {
        const char* path = std::getenv("PATH");
        script.setEnv.emplace_back("PATH", xvfbWithoutGlx(dir + "/without-glx_" + run.name) + ":" +
                                               (path != nullptr ? path : ""));
    }
    script.unsetEnv = {"DISPLAY"};
    const ToolResult result = runTool(script);
    ASSERT_NE(result.status, -1) << "still running after 60 s; it said: " << result.errors;
    EXPECT_EQ(result.status, run.status) << result.output << result.errors;
    // Every row's verdict comes at once, never after the 20 s the tool waits for a window or a
    // frame: a program that fails at start, a window off screen and a wrong scene alike.
    EXPECT_LT(result.seconds, 10.0) << "it took " << result.seconds << " s to say so";
    if (run.withoutGlx) {
        // With the reason.
        EXPECT_NE(result.errors.find("OpenGL GLX extension not supported by display"),
                  std::string::npos)
            << result.errors;
    }

    if (run.differing >= 0) {
        EXPECT_NE(result.output.find(run.says), std::string::npos) << result.output;
        ASSERT_TRUE(std::filesystem::exists(shot)) << shot << " was not left";
        const Image saved = readPng(shot);
        if (run.differing == 0) {
            EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), saved,
                                    std::string("screenshot_") + run.name, Alpha::ignored));
        } else {
            EXPECT_EQ(differingColours(expectedImage(sceneWidth, sceneHeight), saved),
                      run.differing);
            EXPECT_NE(result.errors.find("does not show the scene"), std::string::npos)
                << result.errors;
        }
    } else {
        EXPECT_NE(result.errors.find(run.says), std::string::npos) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(shot));
    }
    if (run.shotIn != ShotIn::buildTree) {
        std::filesystem::remove(shot);  // /tmp is the machine's where tests have no space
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
                    "reaches past the edge of the 1280 x 1024 screen",
                    -1},
        // Off the left and the top edge: a negative position is off screen as well.
        HeadlessRun{"position_left_of_screen",
                    {"-geometry", "+-50+0"},
                    1,
                    "the window, 350 x 250 at (-50, 0), reaches past the edge of the 1280 x 1024 "
                    "screen",
                    -1},
        HeadlessRun{"position_above_screen",
                    {"-geometry", "+0+-30"},
                    1,
                    "the window, 350 x 250 at (0, -30), reaches past the edge of the 1280 x 1024 "
                    "screen",
                    -1},
        HeadlessRun{"toolkit_refuses_the_arguments",
                    {"-geometry"},
                    1,
                    "stipple ended (status 1) before its window could be read",
                    -1},
        // Saved in /tmp, by its full path and by its name from there.
        HeadlessRun{"shot_in_tmp",
                    {},
                    0,
                    "exactly the expected scene",
                    0,
                    Via::screenshot,
                    nullptr,
                    false,
                    ShotIn::tmp},
        HeadlessRun{"shot_named_from_tmp",
                    {},
                    0,
                    "exactly the expected scene",
                    0,
                    Via::screenshot,
                    nullptr,
                    false,
                    ShotIn::tmpByName},
        // Through scripts/run, which must pass the user's arguments on and keep the status.
        HeadlessRun{"run_no_arguments", {}, 0, "exactly the expected scene", 0, Via::run},
        HeadlessRun{"run_position_off_screen",
                    {"-geometry", "+1000+900"},
                    1,
                    "reaches past the edge of the 1280 x 1024 screen",
                    -1,
                    Via::run},
        HeadlessRun{"run_near_miss",
                    {},
                    1,
                    "(350 x 250; " + std::to_string(nearMissPixels) +
                        " pixels differ from the expected scene)",
                    nearMissPixels,
                    Via::run,
                    STIPPLE_NEAR_MISS},
        // The white squares in (1, 1, 0): only blue tells them from the scene.
        HeadlessRun{"run_blue_miss",
                    {},
                    1,
                    " pixels differ from the expected scene)",
                    whitePixels(),
                    Via::run,
                    STIPPLE_BLUE_MISS},
        // The scene, exact, but a status of 3 once the window is closed: a crash on the way
        // out is not hidden.
        HeadlessRun{"run_fails_at_exit",
                    {},
                    1,
                    "exactly the expected scene",
                    0,
                    Via::run,
                    STIPPLE_FAILS_AT_EXIT},
        // freeglut ends at once on a display with no GLX; that is said at once, with what it
        // printed, not as a window that never appeared.
        HeadlessRun{"run_without_glx",
                    {},
                    1,
                    "stipple ended (status 1) before its window could be read",
                    -1,
                    Via::run,
                    nullptr,
                    true}),
    [](const testing::TestParamInfo<HeadlessRun>& p) { return std::string(p.param.name); });

}  // namespace
