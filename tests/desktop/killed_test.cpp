// A test killed outright, as ctest's timeout or a cancelled CI job kills it (SIGKILL: no
// destructor runs), takes everything it started with it, however deep; and the folders it
// leaves are cleared at the next start of the same group. (X lock files:
// tests/window/stale_lock_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct KilledRun {
    const char* name;
    const char* program;  // a test program of this build
    const char* test;     // the test in it that is killed mid-run
};

void PrintTo(const KilledRun& run, std::ostream* out) {
    *out << run.test;
}

std::string commandOf(const ProcessId& process) {
    std::string name = readFile("/proc/" + std::to_string(process.pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

class Killed : public testing::TestWithParam<KilledRun> {};

TEST_P(Killed, LeavesNothingRunningAndItsFilesGoAtTheNextStart) {
    const KilledRun& run = GetParam();
    // Both runs' TMPDIR, so that the second finds what the first left and nothing else.
    const std::string tmp = makeTempDir("stipple-killed");
    ProcessOptions options;
    options.executable = run.program;
    options.argv = {run.program, std::string("--gtest_filter=") + run.test};
    options.setEnv = {{"TMPDIR", tmp}};

    std::vector<ProcessId> started;
    {
        Process test(options);
        // Mid-run: the program is up on its X server, everything around it is running.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool midRun = false;
        while (!midRun && test.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            started = descendantsOf(test.pid());
            for (const auto& process : started) {
                midRun = midRun || commandOf(process) == "stipple";
            }
        }
        ASSERT_TRUE(midRun) << run.test << " never started the program: " << test.output();
        kill(test.pid(), SIGKILL);
        ASSERT_TRUE(test.waitFor(5s));

        std::vector<ProcessId> left = started;
        const auto gone = std::chrono::steady_clock::now() + 5s;
        while (!left.empty() && std::chrono::steady_clock::now() < gone) {
            std::this_thread::sleep_for(20ms);
            left.erase(std::remove_if(left.begin(), left.end(),
                                      [](const ProcessId& p) { return !stillRunning(p); }),
                       left.end());
        }
        std::string names;
        for (const auto& process : left) {
            names += " " + commandOf(process) + " (" + std::to_string(process.pid) + ")";
        }
        EXPECT_TRUE(left.empty()) << "still running 5 s after the test was killed:" << names;
        // Were anything left, the Process destructor ends it here, below its supervisor.
    }

    // The next start of the same test, run to its end, clears what the killed one left.
    Process next(options);
    const auto status = next.waitFor(120s);
    ASSERT_TRUE(status) << "the second run did not end";
    EXPECT_EQ(*status, 0) << next.output();
    std::vector<std::string> leftFiles;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        leftFiles.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(leftFiles, std::vector<std::string>{".owner"}) << "in " << tmp;
    fs::remove_all(tmp);
}

// A headless run: scripts/screenshot under the test, and under the script its Xvfb, the
// program and the snapshot tool. A mutter desktop: the bus, mutter and its Xwayland, the
// desktop's folder with its sockets and cookie, and mutter's X lock files.
INSTANTIATE_TEST_SUITE_P(
    Runs, Killed,
    testing::Values(
        KilledRun{"headless_run", STIPPLE_WINDOW_TESTS,
                  "HeadlessRuns/Screenshot.SavesTheExactSceneOrSaysWhyNot/no_arguments"},
        KilledRun{"mutter_xwayland", STIPPLE_DESKTOP_TESTS,
                  "Desktops/Start.PlacedWhollyOnScreenTitledAsTypedAndExact/"
                  "mutter_xwayland"}),
    [](const testing::TestParamInfo<KilledRun>& row) { return std::string(row.param.name); });

}  // namespace
