// scripts/run --check on a bare private Xvfb, with no window manager to place the window: the
// user's -geometry +0+0 reaches the program, and the check says "exact" at each depth a
// display may have, names the pixels a near miss gets wrong, and says at once when the
// program ends before its window shows; it looks only at its own program's window, beside the
// user's or another check's. The desktop group runs it under window managers. And plain
// scripts/run with -display and no DISPLAY: the window goes to the display named.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"
#include "reference.h"
#include "stand_ins.h"
#include "tool_run.h"
#include "x_server.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

enum class Outcome {
    exact,        // status 0, "exact: ..." and nothing on stderr
    differs,      // status 1, the count of differing pixels and a difference PNG
    endsAtStart,  // status 1 at once, with the program's status and what it printed
};

struct CheckRun {
    const char* name;
    int depth;
    std::vector<std::string> serverArguments;
    const char* program;  // nullptr: the built stipple
    Outcome outcome;
    std::string says;    // on stdout for exact and differs, on stderr for endsAtStart
    long differing = 0;  // for differs: the pixels marked in the difference image
};

void PrintTo(const CheckRun& run, std::ostream* out) {
    *out << run.name;
}

// scripts/run --check on `server` with the window at `position`, this build already built: the
// script installs and builds nothing.
ToolRun checkRun(const XServer& server, const std::string& position) {
    return {{STIPPLE_SOURCE_DIR "/scripts/run", "--check", "-geometry", position},
            {{"DISPLAY", server.name()}, {"STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR}},
            {}};
}

class RunCheck : public testing::TestWithParam<CheckRun> {};

TEST_P(RunCheck, SaysWhatTheDisplayShows) {
    const CheckRun& run = GetParam();
    XServer server(run.depth, run.serverArguments);

    ToolRun check = checkRun(server, "+0+0");
    if (run.program != nullptr) {
        check.setEnv.emplace_back("STIPPLE_PROGRAM", run.program);
    }
    const ToolResult result = runTool(check);
    ASSERT_NE(result.status, -1) << "scripts/run --check did not end within 60 s";
    const std::string& said = result.output;
    const std::string& errors = result.errors;

    switch (run.outcome) {
        case Outcome::exact:
            EXPECT_EQ(result.status, 0) << said << errors;
            EXPECT_EQ(said.rfind(run.says, 0), 0u) << said;
            EXPECT_EQ(errors, "");
            break;
        case Outcome::differs: {
            EXPECT_EQ(result.status, 1) << said << errors;
            EXPECT_NE(said.find(run.says), std::string::npos) << said;
            // Exact means no pixel differs: a near miss is never called exact.
            EXPECT_EQ(said.find("exact"), std::string::npos) << said;
            const std::string& path = result.difference;
            ASSERT_NE(path, "") << said;
            ASSERT_TRUE(std::filesystem::exists(path)) << path << " was named but not written";
            EXPECT_EQ(markedPixels(readPng(path)), run.differing) << path;
            if (!HasFailure()) {
                std::filesystem::remove(path);  // a passing test leaves nothing
            }
            break;
        }
        case Outcome::endsAtStart: {
            EXPECT_EQ(result.status, 1) << said << errors;
            // At once, not after the 20 s the tool waits for a window.
            EXPECT_LT(result.seconds, 10.0) << "it took " << result.seconds << " s to say so";
            EXPECT_NE(errors.find(run.says), std::string::npos) << errors;
            EXPECT_NE(errors.find("OpenGL GLX extension not supported by display"),
                      std::string::npos)
                << errors;
            break;
        }
    }
}

// The colours of the scene are full-intensity, so every depth can show it exactly; a reader
// that assumes 8 bits a channel reads white as 248 at depth 16.
INSTANTIATE_TEST_SUITE_P(
    BareXvfb, RunCheck,
    testing::Values(
        CheckRun{"depth_24", 24, {}, nullptr, Outcome::exact, "exact: 350 x 250, every pixel"},
        CheckRun{"depth_16", 16, {}, nullptr, Outcome::exact, "exact: 350 x 250, every pixel"},
        CheckRun{"depth_30", 30, {}, nullptr, Outcome::exact, "exact: 350 x 250, every pixel"},
        CheckRun{"near_miss",
                 24,
                 {},
                 STIPPLE_NEAR_MISS,
                 Outcome::differs,
                 nearMissSaid() + " (350 x 250",
                 nearMissPixels},
        // The white squares in (1, 1, 0): only blue tells them from the scene.
        CheckRun{"blue_miss",
                 24,
                 {},
                 STIPPLE_BLUE_MISS,
                 Outcome::differs,
                 " of 87500 pixels differ from the expected scene (350 x 250",
                 whitePixels()},
        // The white squares in 0x0FF of 0x3FF: only a channel's top eight bits tell them
        // from white.
        CheckRun{"grey_miss_depth_30",
                 30,
                 {},
                 STIPPLE_GREY_MISS,
                 Outcome::differs,
                 " of 87500 pixels differ from the expected scene (350 x 250",
                 whitePixels()},
        CheckRun{"without_glx",
                 24,
                 {"-extension", "GLX"},
                 nullptr,
                 Outcome::endsAtStart,
                 "stipple ended (status 1) before its window could be read"}),
    [](const testing::TestParamInfo<CheckRun>& p) { return std::string(p.param.name); });

// scripts/run --check -geometry +0+0 on `server`, started.
std::unique_ptr<Process> startCheck(const XServer& server) {
    return startTool(checkRun(server, "+0+0"));
}

// The user's own stipple window, open at +500+400 while a check runs: the check looks at the
// window of the program it started, says exact, and leaves the user's window open, untouched
// and still showing the scene, and the user's program running. The server names the process
// behind each window (X-Resource); on one that cannot, the check takes only a window that was
// not there before it started its program.
class RunCheckBeside : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RunCheckBeside, TheUsersWindowIsLeftAlone) {
    XServer server(24, GetParam());
    const std::string stipple = STIPPLE_BUILD_DIR "/src/stipple";
    ProcessOptions options;
    options.executable = stipple;
    options.argv = {stipple, "-geometry", "+500+400"};
    options.setEnv = {{"DISPLAY", server.name()}};
    Process users(options);
    const Window usersWindow = findWindow(server.display(), stipple, 10s);
    ASSERT_NE(usersWindow, None) << "the user's window did not appear";
    ASSERT_TRUE(waitForImage(server.display(), usersWindow, expectedImage(350, 250), 10s));

    const ToolResult check = runTool(checkRun(server, "+0+0"));
    ASSERT_NE(check.status, -1) << "scripts/run --check did not end within 60 s";
    EXPECT_EQ(check.status, 0) << check.output << check.errors;
    EXPECT_EQ(check.output.rfind("exact: 350 x 250", 0), 0u) << check.output;

    EXPECT_TRUE(users.running()) << "the user's program was ended";
    const WindowGeometry g = windowGeometry(server.display(), usersWindow);
    EXPECT_EQ(g.x, 500);
    EXPECT_EQ(g.y, 400);
    Image last;
    EXPECT_TRUE(waitForImage(server.display(), usersWindow, expectedImage(350, 250), 2s, &last))
        << "the user's window no longer shows the scene";
    closeWindow(server.display(), usersWindow);
    EXPECT_EQ(users.waitFor(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, RunCheckBeside,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"-extension", "X-Resource"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& p) {
                             return std::string(p.param.empty() ? "with_x_resource"
                                                                : "without_x_resource");
                         });

// Two checks at once on one display with no window manager, both windows at +0+0: each
// looks at its own program's window, and both say exact.
TEST(RunChecksAtOnce, BothExact) {
    XServer server;
    const auto first = startCheck(server);
    const auto second = startCheck(server);
    for (Process* check : {first.get(), second.get()}) {
        const ToolResult result = finish(*check);
        ASSERT_NE(result.status, -1) << "scripts/run --check did not end within 60 s";
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        EXPECT_EQ(result.output.rfind("exact: 350 x 250", 0), 0u) << result.output;
        EXPECT_EQ(result.errors, "");
    }
}

// Two checks of the near miss at once: each writes a difference image of its own and names
// it; neither is the other's.
TEST(RunChecksAtOnce, EachWritesItsOwnDifferenceImage) {
    XServer server;
    std::vector<std::unique_ptr<Process>> checks;
    for (const char* position : {"+0+0", "+400+0"}) {
        ToolRun check = checkRun(server, position);
        check.setEnv.emplace_back("STIPPLE_PROGRAM", STIPPLE_NEAR_MISS);
        checks.push_back(startTool(check));
    }
    std::vector<std::string> paths;
    for (const auto& check : checks) {
        const ToolResult result = finish(*check);
        ASSERT_NE(result.difference, "") << result.output << result.errors;
        paths.push_back(result.difference);
        ASSERT_TRUE(std::filesystem::exists(paths.back())) << paths.back();
        EXPECT_EQ(markedPixels(readPng(paths.back())), nearMissPixels) << paths.back();
    }
    EXPECT_NE(paths[0], paths[1]) << "both checks wrote " << paths[0];
    for (const std::string& path : paths) {
        std::filesystem::remove(path);
    }
}

// With no DISPLAY but a -display of the toolkit's, the user means that display: the program
// is started there, on its own, not handed to the headless screenshot, which looks for its
// window on a private server and fails.
TEST(RunOnDisplay, DisplayOptionWithNoDisplaySetGoesToTheDisplayNamed) {
    XServer server;
    const std::string script = STIPPLE_SOURCE_DIR "/scripts/run";
    const std::unique_ptr<Process> run =
        startTool({{script, "-display", server.name(), "-geometry", "+0+0"},
                   {{"STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR}},
                   {"DISPLAY"}});

    const Window window =
        findWindow(server.display(), STIPPLE_BUILD_DIR "/src/stipple", std::chrono::seconds(10));
    ASSERT_NE(window, None) << "no window on " << server.name() << "; it said:\n"
                            << run->output() << run->errors();
    EXPECT_TRUE(
        waitForImage(server.display(), window, expectedImage(350, 250), std::chrono::seconds(5)))
        << "the window on " << server.name() << " never showed the scene";
    closeWindow(server.display(), window);
    const ToolResult result = finish(*run, std::chrono::seconds(10));
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_EQ(result.errors, "") << "it said more than the program does";
}

}  // namespace
