// The processes the tests start, from the library's side: each child gets HOME, the XDG
// folders and TMPDIR of its own, gone when it ends, and what a child leaves running, even in
// a session of its own, ends with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProcessOptions shell(const std::string& script) {
    return {"/bin/sh", {"sh", "-c", script}, "", {}, {}, -1};
}

TEST(Process, GivesEachChildFoldersOfItsOwnAndRemovesThem) {
    const char* const variables[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                     "XDG_DATA_HOME", "XDG_STATE_HOME",  "TMPDIR"};
    // Each one written to, as a program keeping settings or caches there would; but never the
    // test's own, should the child have been given that.
    std::string script =
        "w() { eval v=\\$$1; eval t=\\$TESTS_$1; echo \"$v\"; "
        "[ -n \"$v\" ] && [ \"$v\" != \"$t\" ] && touch \"$v/written\"; }; ";
    ProcessOptions options;
    for (const std::string name : variables) {
        const char* ours = std::getenv(name.c_str());
        options.setEnv.emplace_back("TESTS_" + name, ours != nullptr ? ours : "");
        script.append("w ").append(name).append("; ");
    }
    std::vector<std::string> folders;
    {
        options.executable = "/bin/sh";
        options.argv = {"sh", "-c", script + "true"};
        Process child(options);
        ASSERT_EQ(child.waitFor(10s), 0) << child.errors();
        std::istringstream lines(child.output());
        for (std::string line; std::getline(lines, line);) {
            folders.push_back(line);
        }
        ASSERT_EQ(folders.size(), std::size(variables)) << child.output();
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const char* ours = std::getenv(variables[i]);
            EXPECT_NE(folders[i], ours != nullptr ? ours : "") << variables[i] << " is the test's";
            EXPECT_TRUE(fs::exists(fs::path(folders[i]) / "written")) << variables[i];
        }
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_FALSE(fs::exists(folders[i])) << variables[i] << " left behind: " << folders[i];
    }
}

TEST(Process, EndsWhatItsChildLeftRunningInASessionOfItsOwn) {
    // The child starts a daemon of sorts, out of its process group and session, and ends.
    std::optional<ProcessId> left;
    {
        Process child(shell("setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $!"));
        ASSERT_EQ(child.waitFor(10s), 0) << child.errors();
        left = processId(static_cast<pid_t>(std::stol(child.output())));
        ASSERT_TRUE(left) << "the sleep it started is not running";
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (stillRunning(*left) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(stillRunning(*left)) << "the child's sleep (" << left->pid << ") still runs";
}

TEST(Process, StartsTheChildWithNoSignalIgnoredOrBlocked) {
    // The supervisor ignores SIGPIPE and blocks SIGCHLD and SIGTERM for itself; the child it
    // starts must begin as any program does, or the program under test behaves otherwise.
    Process child(shell("grep -E '^Sig(Ign|Blk):' /proc/self/status"));
    ASSERT_EQ(child.waitFor(10s), 0) << child.errors();
    EXPECT_EQ(child.output(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

}  // namespace
