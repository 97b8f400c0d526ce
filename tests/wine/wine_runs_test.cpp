// Two ctest runs of the wine group in one build tree: a second run, made while a program of
// this one is up, makes, uses and removes a Wine prefix of its own, leaves this run's program
// and prefix as they were, and leaves the TMPDIR it was given as it found it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "process.h"
#include "stipple_window.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;

TEST_F(UnderWine, AnotherRunOfTheGroupLeavesThisRunAndItsTmpdirAlone) {
    SKIP_WITHOUT_A_SPACE();
    StippleWindow ours(server, underWine(windowsProgramPath()));
    ASSERT_NE(ours.window(), None) << "no window titled '" << ours.title() << "'";
    ASSERT_TRUE(ours.showsScene()) << "the first frame never showed the exact scene";

    // The second run: one Wine test of the group, with the fixtures it needs (the prefix
    // made and removed, the ZIP packed), in a TMPDIR of its own that starts empty.
    const fs::path tmpdir = fs::path(wineRun()) / "second-run-tmpdir";
    fs::remove_all(tmpdir);
    fs::create_directories(tmpdir);
    ProcessOptions options;
    options.executable = windowsTestPaths.ctest;
    options.argv = {"ctest",
                    "--test-dir",
                    std::string(windowsTestPaths.build) + "/tests/wine",
                    "--output-on-failure",
                    "-R",
                    "^UnderWine\\.ExactSceneAtStart"};
    options.setEnv = {{"TMPDIR", tmpdir.string()}};
    Process second(options);
    const std::optional<int> status = second.waitFor(std::chrono::seconds(150));
    EXPECT_EQ(status, 0) << second.output() << second.errors();

    EXPECT_TRUE(ours.process().running()) << "the second run ended this run's program";
    EXPECT_TRUE(fs::exists(winePrefix() + "/system.reg"))
        << "the second run removed this run's prefix, " << winePrefix();
    EXPECT_TRUE(ours.showsScene(nullptr, std::chrono::seconds(2)));
    EXPECT_EQ(ours.close(std::chrono::seconds(10)), 0);

    EXPECT_EQ(entriesOf(tmpdir.string()), "") << "left in the TMPDIR the second run was given";
    fs::remove_all(tmpdir);
}

}  // namespace
