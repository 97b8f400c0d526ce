// What an X server keeps in /tmp, its sockets and lock files, is in the /tmp of the space its
// test runs in: a server killed with its space leaves nothing for the next to trip over, and
// servers of two spaces each take display :0 beside each other.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "space.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A space whose first process lists its X sockets (what an earlier space may have left), then runs
// Xvfb, which writes its display number once it is up.
std::unique_ptr<Process> serverInASpace() {
    auto space = std::make_unique<Process>(inASpaceOfItsOwn(
        {"sh", "-c", "ls -A /tmp/.X11-unix; exec Xvfb -displayfd 1 -nolisten tcp"}));
    const bool up = waitUntil(10s, [&] {
        const std::string out = space->output();
        return out.size() >= 2 && out.compare(out.size() - 2, 2, "0\n") == 0;
    });
    EXPECT_TRUE(up) << "Xvfb did not take display :0: " << space->output() << space->errors();
    return space;
}

// The one Xvfb now running in this test's space.
pid_t xvfb() {
    for (const pid_t pid : othersInThisSpace()) {
        if (commandLineOf(pid).rfind("Xvfb ", 0) == 0) {
            return pid;
        }
    }
    return -1;
}

TEST(StaleXLocks, OnlyThoseOfServersLongGoneAreRemoved) {
    SKIP_WITHOUT_A_SPACE();
    const auto running = serverInASpace();
    const pid_t runningServer = xvfb();
    ASSERT_GT(runningServer, 0);
    const std::vector<pid_t> before = othersInThisSpace();
    {
        // A second server beside it, on :0 as well, killed outright with its space.
        const auto killed = serverInASpace();
        kill(killed->pid(), SIGKILL);
        EXPECT_TRUE(waitUntil(2s, [&] { return othersInThisSpace() == before; }))
            << "the killed space's processes still run 2 s later";
    }
    // The next space finds no socket of the killed server's, and takes :0 again.
    const auto next = serverInASpace();
    EXPECT_EQ(next->output(), "0\n");
    // The server that runs on keeps its socket, in its own /tmp.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(runningServer) + "/root/tmp/.X11-unix/X0"))
        << "the running server's socket is gone";
}

}  // namespace
