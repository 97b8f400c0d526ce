// scripts/run --check on each desktop, as a user runs it on theirs: it starts the program on
// the display it is given, finds the first frame exact, names the GL renderer and closes the
// window again, exiting 0; beside the user's own stipple window and another check, each
// check looks at its own program's window only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "on_desktop.h"
#include "process.h"
#include "tool_run.h"

namespace {

using namespace std::chrono_literals;

class RunCheck : public testing::TestWithParam<DesktopKind> {
  protected:
    Desktop desktop{GetParam()};

    // scripts/run --check on the desktop, this build already built: the script installs and
    // builds nothing.
    ToolRun check() const {
        ToolRun run{{STIPPLE_SOURCE_DIR "/scripts/run", "--check"}, desktop.environment(), {}};
        run.setEnv.emplace_back("STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR);
        return run;
    }
};

TEST_P(RunCheck, SaysExactAndNamesTheRenderer) {
    const ToolResult check = runTool(this->check());
    ASSERT_NE(check.status, -1) << "scripts/run --check did not end within 60 s";
    EXPECT_EQ(check.status, 0) << check.output << check.errors;
    const std::string& said = check.output;
    std::printf("%s", said.c_str());
    EXPECT_EQ(said.rfind("exact: ", 0), 0u) << said;
    EXPECT_NE(said.find("GL_RENDERER llvmpipe"), std::string::npos) << said;
    EXPECT_EQ(check.errors, "");
}

// The user's own stipple, open, and two checks started at once beside it: both say exact,
// and the user's program is still running afterwards, its window still there.
TEST_P(RunCheck, BesideTheUsersWindowAndAnotherCheck) {
    ProcessOptions options;
    options.executable = STIPPLE_BUILD_DIR "/src/stipple";
    options.argv = {options.executable};
    options.setEnv = desktop.environment();
    Process users(options);
    const Window usersWindow = findWindow(desktop.display(), options.executable, 10s);
    ASSERT_NE(usersWindow, None) << "the user's window did not appear";
    ASSERT_TRUE(
        waitUntilViewable(desktop.display(), usersWindow, std::chrono::steady_clock::now() + 10s))
        << "the user's window was not shown";

    std::vector<std::unique_ptr<Process>> checks(2);
    for (auto& started : checks) {
        started = startTool(check());
    }
    for (const auto& started : checks) {
        const ToolResult result = finish(*started);
        ASSERT_NE(result.status, -1) << "scripts/run --check did not end within 60 s";
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        EXPECT_EQ(result.output.rfind("exact: ", 0), 0u) << result.output;
    }
    EXPECT_TRUE(users.running()) << "the user's program was ended";
    XWindowAttributes attributes{};
    EXPECT_NE(XGetWindowAttributes(desktop.display(), usersWindow, &attributes), 0)
        << "the user's window is gone";
    EXPECT_EQ(attributes.map_state, IsViewable) << "the user's window is no longer shown";
}

// -iconic under a manager starts the window iconified, where nothing can read it: said from
// the arguments before the program starts. The advice for a corner position under a manager,
// -geometry +0+0, followed: exact.
TEST_P(RunCheck, IconicIsSaidBeforeTheStartAndTheAdvisedPositionIsExact) {
    ToolRun iconic = check();
    iconic.command.emplace_back("-iconic");
    const ToolResult refused = runTool(iconic);
    EXPECT_EQ(refused.status, 1) << refused.output << refused.errors;
    EXPECT_NE(refused.errors.find("-iconic asks the window manager to start the window "
                                  "iconified"),
              std::string::npos)
        << refused.errors;
    EXPECT_NE(refused.errors.find("so it was not started"), std::string::npos) << refused.errors;

    ToolRun advised = check();
    advised.command.insert(advised.command.end(), {"-geometry", "+0+0"});
    const ToolResult followed = runTool(advised);
    EXPECT_EQ(followed.status, 0) << followed.output << followed.errors;
    EXPECT_EQ(followed.output.rfind("exact: ", 0), 0u) << followed.output;
}

ON_EVERY_DESKTOP(RunCheck);

}  // namespace
