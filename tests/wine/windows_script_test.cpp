// scripts/windows run beside the user's own Wine: pointed at their prefix it starts its
// program in their wineserver, not a second one, ends only that program, and their program
// can still be closed after; two runs at once each have a prefix of their own and both succeed,
// leaving the TMPDIR they were given as it was; a display whose cookie lies directly in /tmp is
// reached; a broken prefix is reported at once, with what Wine said.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "stipple_window.h"
#include "tool_run.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;

// What the screenshot tool says when the window showed the exact scene.
const std::string exactScene = "exactly the expected scene";

// `scripts/windows run` with no display, on this build's tools and stipple.exe, with `env`.
ToolRun windowsRun(std::vector<std::pair<std::string, std::string>> env) {
    ToolRun run{{std::string(windowsTestPaths.source) + "/scripts/windows", "run"},
                std::move(env),
                // WINEPREFIX, if given, is set after these are unset.
                {"DISPLAY", "WINEPREFIX"}};
    run.setEnv.emplace_back("STIPPLE_BUILD_DIR", windowsTestPaths.build);
    return run;
}

// `scripts/windows run` on a display, with `env`, as a window to look at: its prefix the
// build's own, made by the first run in a fresh clone, which is why it may take a minute.
Launch windowsRunOnDisplay(std::vector<std::pair<std::string, std::string>> env) {
    const ToolRun options = windowsRun(std::move(env));
    Launch onDisplay;
    onDisplay.executable = options.command.front();
    onDisplay.argv0 = "scripts/windows";
    onDisplay.leadingArgs = {"run"};
    onDisplay.title = wineTitle(windowsProgramPath());
    onDisplay.waitForMap = true;
    onDisplay.appearsWithin = std::chrono::seconds(60);
    onDisplay.setEnv = options.setEnv;
    onDisplay.unsetEnv = {"WINEPREFIX"};
    return onDisplay;
}

// The time since `start`, as "2.4 s".
std::string secondsSince(std::chrono::steady_clock::time_point start) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The user's program runs in their prefix, on their display (the test's X server), when
// they point scripts/windows at that prefix. The run must start its program in the wineserver
// already serving the prefix (Wine finds it by a socket under TMPDIR, so the run's program
// needs the user's TMPDIR), leave their program running, and leave it as closable as before.
// Three tries, each a program of theirs, a run and a close: about 8 s each.
TEST_F(UnderWine, WindowsRunInTheUsersPrefixLeavesTheirProgramRunning) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        StippleWindow theirs(server, underWine(windowsProgramPath()));
        ASSERT_NE(theirs.window(), None) << "no window titled '" << theirs.title() << "'";
        ASSERT_TRUE(theirs.showsScene()) << "the first frame never showed the exact scene";
        ASSERT_EQ(wineserversOf(winePrefix()), 1);

        // TMPDIR as well: it is where their wineserver keeps its socket.
        const std::unique_ptr<Process> run =
            startTool(windowsRun({{"WINEPREFIX", winePrefix()}, {"TMPDIR", wineTmpdir()}}));
        int mostServers = 0;
        std::optional<int> status;
        // When their program was first seen ended, if it was, from the run's start.
        std::string theirEnd;
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + std::chrono::seconds(60);
        while (!(status = run->waitFor(std::chrono::milliseconds(50))) &&
               std::chrono::steady_clock::now() < deadline) {
            mostServers = std::max(mostServers, wineserversOf(winePrefix()));
            if (theirEnd.empty() && !theirs.process().running()) {
                theirEnd = secondsSince(started) + " into the run, " +
                           endOf(theirs.process(), winePrefix());
            }
        }
        const std::string runEnded = secondsSince(started);
        const ToolResult result = finish(*run, std::chrono::seconds(0));
        EXPECT_EQ(status, 0) << result.output << result.errors;
        EXPECT_NE((result.output + result.errors).find(exactScene), std::string::npos)
            << result.output << result.errors;
        EXPECT_EQ(mostServers, 1) << "the run started a wineserver of its own on their prefix";

        if (theirEnd.empty() && !theirs.process().running()) {
            theirEnd =
                "as the run ended at " + runEnded + ", " + endOf(theirs.process(), winePrefix());
        }
        EXPECT_TRUE(theirs.process().running())
            << "scripts/windows run ended the other program in the prefix it was pointed at: "
            << "it had ended " << theirEnd << "; it said:\n"
            << theirs.process().errors() << "The run said:\n"
            << result.output << result.errors;
        EXPECT_TRUE(theirs.showsScene(nullptr, std::chrono::seconds(2)))
            << "their program, " << secondsSince(started) << " from the run's start (which ended "
            << runEnded << " in): " << endOf(theirs.process(), winePrefix());
        EXPECT_EQ(theirs.close(std::chrono::seconds(10)), 0)
            << "their program did not close: " << endOf(theirs.process(), winePrefix());
        // Their wineserver ends once its last program has gone.
        ProcessOptions wait;
        wait.executable = windowsTestPaths.wineserver;
        wait.argv = {"wineserver", "-w"};
        wait.setEnv = wineEnvironment();
        Process(wait).waitFor(std::chrono::seconds(10));
    }
}

// Two runs with no WINEPREFIX in one clone: one on the user's display (the test's X server),
// up until its window is closed, and a run with no display that comes and goes meanwhile.
// Each must have a wineserver of its own, and the TMPDIR they were given stays as it was.
TEST_F(UnderWine, TwoRunsAtOnceBothShowTheExactSceneAndLeaveTmpdirAsItWas) {
    SKIP_WITHOUT_A_SPACE();
    const fs::path tmpdir = fs::path(wineRun()) / "two-runs-tmpdir";
    fs::remove_all(tmpdir);
    fs::create_directories(tmpdir);
    StippleWindow first(server, windowsRunOnDisplay({{"TMPDIR", tmpdir.string()}}));
    ASSERT_NE(first.window(), None) << "no window titled '" << first.title() << "'; it said:\n"
                                    << first.process().errors();
    ASSERT_TRUE(first.showsScene()) << "the first frame never showed the exact scene";

    const ToolResult second = runTool(windowsRun({{"TMPDIR", tmpdir.string()}}));
    EXPECT_EQ(second.status, 0) << second.output << second.errors;
    EXPECT_NE((second.output + second.errors).find(exactScene), std::string::npos)
        << second.output << second.errors;

    EXPECT_TRUE(first.process().running()) << "the second run ended the first run's program";
    EXPECT_TRUE(first.showsScene(nullptr, std::chrono::seconds(2)));
    EXPECT_EQ(first.close(std::chrono::seconds(10)), 0) << first.process().errors();
    EXPECT_EQ(entriesOf(tmpdir.string()), "") << "left in the TMPDIR the runs were given";
    fs::remove_all(tmpdir);
}

// A cookie file that lets in whoever holds it, on any display (an entry of the wild family,
// no address, no display number), made at a new path from `pattern`, as display managers
// make theirs.
std::string cookieFile(std::string pattern) {
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        return "";
    }
    const std::string name = "MIT-MAGIC-COOKIE-1";
    std::string cookie(16, '\0');
    std::ifstream("/dev/urandom", std::ios::binary).read(cookie.data(), 16);
    // Each field of the file is a big-endian 16-bit length and then its bytes.
    auto field = [](const std::string& bytes) {
        return std::string{static_cast<char>(bytes.size() >> 8),
                           static_cast<char>(bytes.size() & 0xff)} +
               bytes;
    };
    const std::string entry =
        std::string("\xff\xff") + field("") + field("") + field(name) + field(cookie);
    const bool written =
        write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    close(fd);
    return written ? pattern : "";
}

// The user's display lets in only holders of its cookie, whose file lies directly in /tmp
// (/tmp/xauth_XXXXXX, where display managers put it): the run, in a space of its own, must
// find it there and show its window.
TEST_F(UnderWine, WindowsRunOnADisplayWhoseCookieIsInTmp) {
    const std::string cookie = cookieFile("/tmp/xauth_XXXXXX");
    ASSERT_FALSE(cookie.empty()) << "no cookie file could be made in /tmp";
    // Xlib reads XAUTHORITY as the test connects to the server.
    setenv("XAUTHORITY", cookie.c_str(), 1);
    XServer guarded(24, {"-auth", cookie});
    const Launch onDisplay = windowsRunOnDisplay({});
    StippleWindow run(guarded.display(), {{"DISPLAY", guarded.name()}, {"XAUTHORITY", cookie}},
                      onDisplay);
    EXPECT_NE(run.window(), None) << "no window titled '" << run.title() << "'; it said:\n"
                                  << run.process().errors();
    if (run.window() != None) {
        EXPECT_TRUE(run.showsScene()) << "the first frame never showed the exact scene";
        EXPECT_EQ(run.close(std::chrono::seconds(10)), 0) << run.process().errors();
    }
    unsetenv("XAUTHORITY");
    fs::remove(cookie);
}

// A prefix Wine cannot use, or cannot make; `prepare` sets it up in a scratch folder and
// returns the WINEPREFIX to give.
struct BrokenPrefix {
    const char* name;
    fs::path (*prepare)(const fs::path& scratch);
    const char* wineSays;  // what Wine's own message holds
};

void PrintTo(const BrokenPrefix& broken, std::ostream* out) {
    *out << broken.name;
}

fs::path corruptRegistry(const fs::path& scratch) {
    fs::create_directories(scratch / "prefix");
    std::ofstream(scratch / "prefix" / "system.reg") << "not a registry\n";
    return scratch / "prefix";
}

fs::path underAFile(const fs::path& scratch) {
    std::ofstream(scratch / "file") << "a file, not a folder\n";
    return scratch / "file" / "prefix";
}

class BrokenPrefixRun : public testing::TestWithParam<BrokenPrefix> {
  protected:
    void SetUp() override {
        scratch = fs::path(wineRun()) / (std::string("broken-") + GetParam().name);
        fs::remove_all(scratch);
        fs::create_directories(scratch / "tmp");
    }
    // The broken prefix's wineserver, if Wine got as far as starting one, ends with it; with
    // no prefix given there is none, and an empty WINEPREFIX would mean the user's ~/.wine.
    void TearDown() override {
        if (!prefix.empty()) {
            ProcessOptions options;
            options.executable = windowsTestPaths.wineserver;
            options.argv = {"wineserver", "-k"};
            options.setEnv = {{"WINEPREFIX", prefix.string()},
                              {"TMPDIR", (scratch / "tmp").string()}};
            Process(options).waitFor(std::chrono::seconds(10));
        }
        fs::remove_all(scratch);
    }
    fs::path scratch, prefix;
};

// Wine gives up within milliseconds; the script must say so as soon, not wait for a window.
TEST_P(BrokenPrefixRun, FailsAtOnceShowingWhatWineSaid) {
    prefix = GetParam().prepare(scratch);
    ToolRun broken =
        windowsRun({{"WINEPREFIX", prefix.string()}, {"TMPDIR", (scratch / "tmp").string()}});
    broken.timeout = std::chrono::seconds(15);
    const ToolResult run = runTool(broken);
    ASSERT_NE(run.status, -1) << "scripts/windows run was still waiting 15 s after Wine gave up; "
                                 "it said:\n"
                              << run.output << run.errors;
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find(GetParam().wineSays), std::string::npos)
        << "Wine's message is not among what the script said:\n"
        << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, BrokenPrefixRun,
    testing::Values(BrokenPrefix{"corrupt_registry", corruptRegistry,
                                 "system.reg is not a valid registry file"},
                    BrokenPrefix{"cannot_be_made", underAFile, "Not a directory"}),
    [](const testing::TestParamInfo<BrokenPrefix>& p) { return std::string(p.param.name); });

}  // namespace
