// tools/stipple-look run by itself on private Xvfbs, with stand-ins for programs that go
// wrong in the ways a user meets: its arguments checked, every file it writes written whole
// or not at all, each verdict naming the real cause, and the channels of every depth read at
// full precision.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "image_compare.h"
#include "reference.h"
#include "stand_ins.h"
#include "test_output.h"
#include "tool_run.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;

const std::string look = STIPPLE_BUILD_DIR "/tools/stipple-look";
const std::string program = STIPPLE_BUILD_DIR "/src/stipple";

using LookRun = ToolResult;

// stipple-look with `args` on `display` (none: DISPLAY unset), until it ends.
LookRun runLook(const std::vector<std::string>& args, const std::string& display,
                const std::vector<std::pair<std::string, std::string>>& setEnv = {}) {
    ToolRun run{{look}, setEnv, {}};
    run.command.insert(run.command.end(), args.begin(), args.end());
    if (display.empty()) {
        run.unsetEnv = {"DISPLAY"};
    } else {
        run.setEnv.emplace_back("DISPLAY", display);
    }
    return runTool(run);
}

bool says(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string outputDir(const std::string& name) {
    return testFolder("look_" + name);
}

// A --timeout that is not whole seconds from 1 to 3600, or two modes, is refused with the
// usage before anything is started, and a bad value or option is named after it; the edges of
// the range are taken (and then fail only for want of a display).
TEST(LookArguments, RefusedWithTheUsageOrTaken) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool taken;
        std::string named{};  // the line after the usage that names what was wrong
    } cases[] = {
        {"timeout abc", {"--timeout", "abc"}, false, "--timeout 'abc' is not a whole number"},
        {"timeout -5", {"--timeout", "-5"}, false, "--timeout '-5' is not"},
        {"timeout 0", {"--timeout", "0"}, false, "--timeout '0' is not"},
        {"timeout 1e3", {"--timeout", "1e3"}, false, "--timeout '1e3' is not"},
        {"timeout 2.5", {"--timeout", "2.5"}, false, "--timeout '2.5' is not"},
        {"timeout empty", {"--timeout", ""}, false, "--timeout '' is not"},
        {"timeout 3601", {"--timeout", "3601"}, false, "--timeout '3601' is not"},
        {"timeout 3000000000", {"--timeout", "3000000000"}, false, "--timeout '3000000000'"},
        {"timeout 99999999999", {"--timeout", "99999999999"}, false, "--timeout '99999999999'"},
        {"two modes", {"--check", "d.png"}, false, "one of --check and --screenshot a run"},
        {"unknown option", {"--tiemout", "5"}, false, "'--tiemout' is not an option"},
        {"timeout 1", {"--timeout", "1"}, true},
        {"timeout 3600", {"--timeout", "3600"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--screenshot", "never-written.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--", program});
        const LookRun run = runLook(args, "");
        if (c.taken) {
            EXPECT_EQ(run.status, 1) << c.name << ": " << run.errors;
            EXPECT_TRUE(says(run.errors, "cannot open display")) << c.name << ": " << run.errors;
        } else {
            EXPECT_EQ(run.status, 2) << c.name << ": " << run.errors;
            EXPECT_EQ(run.errors.rfind("usage: stipple-look", 0), 0u)
                << c.name << ": " << run.errors;
            if (!c.named.empty()) {
                EXPECT_TRUE(says(run.errors, "\nstipple-look: " + c.named))
                    << c.name << ": " << run.errors;
            }
        }
        EXPECT_FALSE(std::filesystem::exists("never-written.png")) << c.name;
    }
}

// --help (or -h), wherever it comes before the program: the usage on standard output,
// status 0, and nothing started or written.
TEST(LookArguments, HelpIsTheUsage) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"-h"},
                                                 {"--timeout", "5", "--help", "--", program},
                                                 {"--check", "d.png", "-h"}}) {
        const LookRun run = runLook(args, ":none");
        EXPECT_EQ(run.status, 0) << args.front() << ": " << run.errors;
        EXPECT_EQ(run.output.rfind("usage: stipple-look", 0), 0u) << run.output;
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_FALSE(std::filesystem::exists("d.png"));
}

// --xvfb: a private server of the tool's own, for the program alone; where it does not start,
// why, in the server's own words or as its having said nothing, and where Xvfb comes from. A
// stand-in Xvfb put first on the PATH fails.
TEST(LookXvfb, ItsOwnServerOrWhyItDidNotStart) {
    const std::string dir = outputDir("xvfb");
    const struct {
        const char* name;
        const char* standIn;  // the script of a stand-in Xvfb, or none
        int status;
        std::string says;  // at the start of its output for status 0, of its errors else
    } cases[] = {
        {"started", nullptr, 0, "exact: 350 x 250, every pixel as expected"},
        {"silent", "exit 1", 1,
         "stipple-look: Xvfb did not start, and said nothing\nXvfb comes from the package "
         "xvfb.\n"},
        {"says why", "echo 'no screens found' >&2; exit 1", 1,
         "stipple-look: Xvfb did not start: no screens found\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> env;
        if (c.standIn != nullptr) {
            const std::string bin = dir + "/" + c.name;
            std::filesystem::create_directories(bin);
            std::ofstream(bin + "/Xvfb") << "#!/bin/sh\n" << c.standIn << "\n";
            std::filesystem::permissions(bin + "/Xvfb", std::filesystem::perms::owner_all);
            env = {{"PATH", bin + ":" + std::getenv("PATH")}};
        }
        const LookRun run = runLook(
            {"--check", dir + "/difference.png", "--xvfb", "--", program, "-geometry", "+0+0"}, "",
            env);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.output << run.errors;
        EXPECT_EQ((c.status == 0 ? run.output : run.errors).rfind(c.says, 0), 0u)
            << c.name << ": " << run.output << run.errors;
    }
}

class LookOn : public testing::Test {
  protected:
    XServer server;
};

// A screenshot or difference image that cannot be written whole is an error naming the path
// and the reason, with a failure status, and leaves no partial file: a full device (whose
// error shows only when the last buffer is flushed), a file size limit hit part-way, and a
// folder that is not there.
TEST_F(LookOn, AFileThatCannotBeWrittenWholeIsAnError) {
    const std::string dir = outputDir("writes");
    const LookRun full =
        runLook({"--screenshot", "/dev/full", "--", program, "-geometry", "+0+0"}, server.name());
    EXPECT_EQ(full.status, 1) << full.output << full.errors;
    EXPECT_TRUE(says(full.errors, "cannot write /dev/full: No space left on device"))
        << full.errors;
    EXPECT_FALSE(says(full.output, "exactly the expected scene")) << full.output;

    // A limit of 1 KiB on the size of any file it writes, with the signal that would kill it
    // ignored, so that the write fails with EFBIG part-way through the PNG.
    const std::string shot = dir + "/limited.png";
    const LookRun limited =
        runTool({{"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", look,
                  "--screenshot", shot, "--", program, "-geometry", "+0+0"},
                 {{"DISPLAY", server.name()}},
                 {}});
    ASSERT_NE(limited.status, -1) << "it did not end within 60 s";
    EXPECT_EQ(limited.status, 1) << limited.output << limited.errors;
    EXPECT_TRUE(says(limited.errors, "cannot write " + shot + ": File too large"))
        << limited.errors;
    EXPECT_FALSE(std::filesystem::exists(shot)) << "a partial " << shot << " was left";

    const std::string missing = dir + "/not-there/difference.png";
    const LookRun check =
        runLook({"--check", missing, "--", STIPPLE_NEAR_MISS, "-geometry", "+0+0"}, server.name());
    EXPECT_EQ(check.status, 1) << check.output << check.errors;
    EXPECT_TRUE(says(check.output, nearMissSaid())) << check.output;
    EXPECT_TRUE(says(check.errors, "cannot write a difference image beside " + missing +
                                       ": No such file or directory"))
        << check.errors;
    EXPECT_FALSE(says(check.output, "difference: ")) << check.output;
}

// A difference image that does not fit on a full disk is an error, and leaves nothing where it
// was to go, not even the empty file its name was made with: the check runs with its folder on
// a full tmpfs in a mount namespace of its own, which lists the folder after it.
TEST_F(LookOn, ADifferenceImageOnAFullDiskLeavesNothing) {
    const std::string script =
        "dir=$(mktemp -d) && mount -t tmpfs -o size=4k tmpfs \"$dir\" || exit 3\n"
        "cat /dev/zero >\"$dir/.full\" 2>/dev/null\n"
        "\"$0\" --check \"$dir/difference.png\" -- \"$1\" -geometry +0+0\n"
        "echo \"status $?; left: $(ls -A \"$dir\" | grep -v '^.full$')\"";
    const LookRun full =
        runTool({{"/usr/bin/unshare", "-rm", "sh", "-c", script, look, STIPPLE_NEAR_MISS},
                 {{"DISPLAY", server.name()}},
                 {}});
    ASSERT_EQ(full.status, 0) << full.output << full.errors;
    EXPECT_TRUE(says(full.errors, "No space left on device")) << full.errors;
    EXPECT_TRUE(says(full.output, "status 1; left: \n")) << full.output;
}

// A difference image's name that is not a plain file is handled on purpose, before the
// program starts: /dev/stdout sent to a file (a link into /proc that ends at that file) is
// refused, and nothing is made in /dev; a link that points nowhere yet is followed, and the
// image is made beside where it points.
TEST_F(LookOn, ADifferenceImageNameIsFollowedOrRefusedBeforeTheStart) {
    const std::string dir = outputDir("names");
    const std::string output = dir + "/output.txt";
    const LookRun toStdout =
        runTool({{"/bin/sh", "-c", R"(exec "$0" --check /dev/stdout -- "$1" -geometry +0+0 >"$2")",
                  look, STIPPLE_NEAR_MISS, output},
                 {{"DISPLAY", server.name()}},
                 {}});
    EXPECT_EQ(toStdout.status, 2) << toStdout.output << toStdout.errors;
    EXPECT_TRUE(says(toStdout.errors, "--check /dev/stdout is not a file in a folder"))
        << toStdout.errors;
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        EXPECT_NE(entry.path().filename().string().rfind("stdout-", 0), 0u) << entry.path();
    }
    EXPECT_EQ(readFile(output), "") << "the program was started";

    std::filesystem::create_directories(dir + "/elsewhere");
    std::filesystem::create_symlink("elsewhere/difference.png", dir + "/link.png");
    const LookRun link =
        runLook({"--check", dir + "/link.png", "--", STIPPLE_NEAR_MISS, "-geometry", "+0+0"},
                server.name());
    EXPECT_EQ(link.status, 1) << link.output << link.errors;
    EXPECT_TRUE(std::regex_match(link.difference,
                                 std::regex(dir + "/elsewhere/difference-[A-Za-z0-9]{6}\\.png")))
        << link.output;
}

// A program that makes its window and never shows it is said to be running but never to have
// shown it, with what it printed, after one timeout (not one for the frame and another for it
// to end), and with no advice about the window's position, which is not the cause.
TEST_F(LookOn, AWindowNeverShownIsSaidSoAfterOneTimeout) {
    const LookRun run = runLook({"--check", outputDir("never_shown") + "/difference.png",
                                 "--timeout", "3", "--", STIPPLE_NEVER_SHOWN},
                                server.name());
    EXPECT_EQ(run.status, 1) << run.output << run.errors;
    EXPECT_TRUE(says(run.errors,
                     "never-shown is running but never showed its window (350 x 250, "
                     "made but not mapped) within 3 s."))
        << run.errors;
    EXPECT_TRUE(says(run.errors, "It printed:\n  made a window and waits without showing it\n"))
        << run.errors;
    EXPECT_FALSE(says(run.errors, "-geometry")) << run.errors;
    EXPECT_LT(run.seconds, 5.5) << "the 3 s timeout was waited out more than once";
}

// Indirect GLX on an Xvfb whose own GL draws nothing: the window stays black, which is said
// as such, not as stippling gone wrong, and the program's renderer, which no other client can
// ask for, is said to be unknown rather than named after another context's.
TEST(LookIndirect, ABlackWindowIsNothingDrawn) {
    XServer server(24, {"+iglx"});
    const LookRun run = runLook(
        {"--check", outputDir("indirect") + "/difference.png", "--", program, "-geometry", "+0+0"},
        server.name(), {{"LIBGL_ALWAYS_INDIRECT", "1"}});
    EXPECT_EQ(run.status, 1) << run.output << run.errors;
    EXPECT_TRUE(says(run.output, "nothing was drawn: the window (350 x 250) stayed black"))
        << run.output;
    EXPECT_TRUE(says(run.output,
                     "GL_RENDERER unknown: the program asked for an indirect context "
                     "(LIBGL_ALWAYS_INDIRECT)"))
        << run.output;
    EXPECT_FALSE(says(run.output, "pixels differ")) << run.output;
}

// A program that draws the scene but ends with a failure status once closed is not called
// fine: a crash on the way out is a failure of the run.
TEST_F(LookOn, AFailureAtExitFailsTheRun) {
    const LookRun run = runLook({"--screenshot", outputDir("fails_at_exit") + "/shot.png", "--",
                                 STIPPLE_FAILS_AT_EXIT, "-geometry", "+0+0"},
                                server.name());
    EXPECT_EQ(run.status, 1) << run.output << run.errors;
    EXPECT_TRUE(says(run.errors, "ended with status 3 when its window was closed; 0 was expected"))
        << run.errors;
}

// Mesa's software GLX path under a tiling manager draws the first frame at the window's
// earlier size; a repaint shows the scene, a little late. The check asks for the repaint and
// reads the window again until it is exact, and says what happened.
TEST_F(LookOn, AFirstFrameAtTheEarlierSizeIsRepaintedAndExact) {
    const LookRun run = runLook({"--check", outputDir("earlier_size") + "/difference.png", "--",
                                 STIPPLE_DRAWN_AT_EARLIER_SIZE, "-geometry", "400x410+0+0"},
                                server.name());
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output.rfind("exact: 400 x 410, every pixel as expected", 0), 0u) << run.output;
    EXPECT_TRUE(says(run.output, "note: the first frame was drawn at 350 x 250")) << run.output;
}

// Channels of other widths widened to the 0..255 scale from their top bits: at depth 16 the
// saved white is 255, 255, 255 (not 248, 252, 248), and every other colour as the scene has
// it.
TEST(LookDepth16, TheScreenshotHoldsTheScenesOwnColours) {
    XServer server(16);
    const std::string shot = outputDir("depth_16") + "/shot.png";
    const LookRun run =
        runLook({"--screenshot", shot, "--", program, "-geometry", "+0+0"}, server.name());
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_TRUE(
        imagesEqual(expectedImage(350, 250), readPng(shot), "look_depth_16", Alpha::ignored));
}

}  // namespace
