// A test killed outright, as ctest's timeout or a cancelled CI job kills it (SIGKILL: no
// destructor runs), takes everything it started with it, however deep, within 2 s, and leaves
// nothing in TMPDIR: its space goes whole. The next start of the same test passes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "space.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

struct KilledRun {
    const char* name;
    const char* program;  // a test program of this build
    const char* test;     // the test in it that is killed mid-run
};

void PrintTo(const KilledRun& run, std::ostream* out) {
    *out << run.test;
}

class Killed : public testing::TestWithParam<KilledRun> {};

TEST_P(Killed, LeavesNothingRunningAndItsFilesGoAtTheNextStart) {
    SKIP_WITHOUT_A_SPACE();
    const KilledRun& run = GetParam();
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string tmp = tmpdir != nullptr ? tmpdir : "/tmp";
    const std::string tmpBefore = entriesOf(tmp);
    const ProcessOptions options =
        inASpaceOfItsOwn({run.program, std::string("--gtest_filter=") + run.test});
    for (const auto moment : {0ms, 500ms, 1500ms}) {
        Process test(options);
        // Mid-run: the program is up on its X server, everything around it is running; then
        // a little later.
        std::vector<pid_t> started;
        const bool midRun = waitUntil(60s, [&] {
            started = othersInThisSpace();
            for (const pid_t pid : started) {
                if (commandLineOf(pid).find("/stipple ") != std::string::npos) {
                    return true;
                }
            }
            return !test.running();
        });
        ASSERT_TRUE(midRun && test.running())
            << run.test << " never started the program: " << test.output();
        std::this_thread::sleep_for(moment);
        kill(test.pid(), SIGKILL);
        std::vector<pid_t> left;
        EXPECT_TRUE(waitUntil(2s,
                              [&] {
                                  test.running();  // reaps it
                                  left = othersInThisSpace();
                                  return left.empty();
                              }))
            << moment.count() << " ms in: " << left.size() << " still running 2 s after the "
            << "test was killed, the first " << commandLineOf(left.empty() ? 0 : left.front());
        EXPECT_EQ(entriesOf(tmp), tmpBefore) << moment.count() << " ms in: left in " << tmp;
    }

    // The next start of the same test, run to its end.
    Process next(options);
    const auto status = next.waitFor(120s);
    ASSERT_TRUE(status) << "the next run did not end";
    EXPECT_EQ(*status, 0) << next.output();
    EXPECT_EQ(entriesOf(tmp), tmpBefore) << "left in " << tmp;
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
