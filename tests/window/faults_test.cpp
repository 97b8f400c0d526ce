// When the window system fails the program: no display to open, or the server gone from
// under it. The toolkit reports and ends it; it neither hangs nor spins. And when nothing
// happens at all, it waits without using the processor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "running_program.h"
#include "stipple_window.h"
#include "x_server.h"

namespace {

// A display number with no server behind it on this machine.
std::string absentDisplay() {
    for (int n = 900;; ++n) {
        struct stat info {};
        const std::string socket = xSocketFile(n);
        const std::string lock = xLockFile(n);
        if (stat(socket.c_str(), &info) != 0 && stat(lock.c_str(), &info) != 0) {
            return ":" + std::to_string(n);
        }
    }
}

TEST(NoDisplay, EndsWithTheToolkitsMessageAndAFailureStatus) {
    const struct {
        const char* name;
        bool unset;
        std::string display;
    } cases[] = {{"DISPLAY unset", true, ""}, {"DISPLAY naming no server", false, absentDisplay()}};
    for (const auto& c : cases) {
        ProcessOptions options;
        options.executable = programPath();
        options.argv = {programPath()};
        if (c.unset) {
            options.unsetEnv = {"DISPLAY"};
        } else {
            options.setEnv = {{"DISPLAY", c.display}};
        }
        Process program(options);
        const auto status = program.waitFor(std::chrono::seconds(2));
        ASSERT_TRUE(status.has_value()) << c.name << ": still running after 2 s";
        EXPECT_NE(*status, 0) << c.name;
        EXPECT_NE(program.errors().find("failed to open display"), std::string::npos)
            << c.name << ": " << program.errors();
    }
}

using ServerGone = RunningProgram;
using Idle = RunningProgram;

TEST_F(ServerGone, TheProgramEndsInsteadOfHanging) {
    server.kill();
    EXPECT_TRUE(program->process().waitFor(std::chrono::seconds(2)).has_value())
        << "still running 2 s after its X server died";
    // Under the sanitizers: ending this way leaks nothing of the program's either.
    EXPECT_EQ(program->process().errors().find("LeakSanitizer"), std::string::npos)
        << program->process().errors();
}

TEST_F(Idle, WaitsWithoutUsingTheProcessor) {
    const long before = cpuTicks(program->process().pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long used = cpuTicks(program->process().pid()) - before;
    // Under 1% of one core over 3 s.
    const double limit = 0.01 * 3.0 * static_cast<double>(sysconf(_SC_CLK_TCK));
    EXPECT_LT(static_cast<double>(used), limit) << used << " clock ticks in 3 s with no events";
    EXPECT_EQ(program->close(), 0);
}

}  // namespace
