// The processes the tests start. The space each test runs in gives it HOME, the XDG folders,
// TMPDIR and Mesa's shader cache of its own, gone when it ends, and ends whatever it started,
// even in a session of its own, once its first process ends. A child of Process starts as any
// program does, and what it prints is kept, the last 64 KiB of each stream.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "space.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProcessOptions shell(const std::string& script) {
    return {"/bin/sh", {"sh", "-c", script}, "", {}, {}, -1};
}

TEST(Process, GivesEachChildFoldersOfItsOwnAndRemovesThem) {
    SKIP_WITHOUT_A_SPACE();
    const char* const variables[] = {
        "HOME",           "XDG_CONFIG_HOME", "XDG_CACHE_HOME",       "XDG_DATA_HOME",
        "XDG_STATE_HOME", "TMPDIR",          "MESA_SHADER_CACHE_DIR"};
    // Each one written to, as a program keeping settings or caches there would.
    std::string script;
    for (const std::string name : variables) {
        script.append("echo \"$").append(name).append("\"; touch \"$").append(name);
        script.append("/written-by-the-child\" || exit 1; ");
    }
    Process child(inASpaceOfItsOwn({"sh", "-c", script}));
    ASSERT_EQ(child.waitFor(10s), 0) << child.errors();
    std::istringstream lines(child.output());
    std::vector<std::string> folders;
    for (std::string line; std::getline(lines, line);) {
        folders.push_back(line);
    }
    ASSERT_EQ(folders.size(), std::size(variables)) << child.output();
    // Mesa finds the home folder in the password database, not in HOME.
    const std::string realHome = getpwuid(getuid())->pw_dir;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(folders[i].rfind("/tmp", 0), 0U) << variables[i] << " is " << folders[i];
        EXPECT_NE(folders[i].rfind(realHome, 0), 0U) << variables[i] << " is in " << realHome;
        // The same path here is this test's own folder, not the child's.
        EXPECT_FALSE(fs::exists(fs::path(folders[i]) / "written-by-the-child"))
            << variables[i] << " left behind: " << folders[i];
    }
}

TEST(Process, EndsWhatItsChildLeftRunningInASessionOfItsOwn) {
    SKIP_WITHOUT_A_SPACE();
    // A three-deep tree below the first process of a space, the bottom of it in a session of
    // its own, as a daemon would be; then that first process, or the launcher itself (as
    // ctest's timeout does), is killed outright.
    const std::string tree =
        "sh -c 'setsid sh -c \"sleep 300 & sleep 300\" & sleep 300' & sleep 300";
    for (const bool killTheLauncher : {false, true}) {
        const char* what = killTheLauncher ? "the launcher killed" : "the starter killed";
        Process space(inASpaceOfItsOwn({"sh", "-c", tree, "starter"}));
        pid_t starter = -1;
        const bool up = waitUntil(10s, [&] {
            int sleeping = 0;
            for (const pid_t pid : othersInThisSpace()) {
                const std::string line = commandLineOf(pid);
                sleeping += line.rfind("sleep ", 0) == 0 ? 1 : 0;
                if (line.size() > 8 && line.compare(line.size() - 8, 8, "starter ") == 0) {
                    starter = pid;
                }
            }
            return sleeping == 4 && starter > 0;
        });
        ASSERT_TRUE(up) << what << ": the tree did not start: " << space.errors();
        kill(killTheLauncher ? space.pid() : starter, SIGKILL);
        std::vector<pid_t> left;
        EXPECT_TRUE(waitUntil(2s,
                              [&] {
                                  space.running();  // reaps the launcher once it has gone
                                  left = othersInThisSpace();
                                  return left.empty();
                              }))
            << what << ": " << left.size() << " processes still run 2 s later, the first "
            << commandLineOf(left.empty() ? 0 : left.front());
    }
}

TEST(Process, StartsTheChildWithNoSignalIgnoredOrBlocked) {
    // This test ignores SIGPIPE and blocks SIGUSR1 for itself; the child must begin as any
    // program does, or the program under test behaves otherwise.
    signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    Process child(shell("grep -E '^Sig(Ign|Blk):' /proc/self/status"));
    const auto status = child.waitFor(10s);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
    ASSERT_EQ(status, 0) << child.errors();
    EXPECT_EQ(child.output(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// A process ended by a signal is told apart from one that exited with 128 + that signal,
// whether the signal killed it or made it dump core (ulimit -c unlimited, in a folder of its
// own that takes the core file).
TEST(Process, NamesTheSignalThatEndedItAlsoWithACoreDump) {
    const std::string folder = makeTempDir("stipple-core");
    const struct {
        const char* name;
        std::string script;
        int status;
        std::optional<int> signal;
    } cases[] = {
        {"killed", "kill -SEGV $$", 128 + SIGSEGV, SIGSEGV},
        {"core dumped", "ulimit -c unlimited; kill -SEGV $$", 128 + SIGSEGV, SIGSEGV},
        {"exited with 139", "exit 139", 139, std::nullopt},
    };
    for (const auto& c : cases) {
        ProcessOptions options = shell(c.script);
        options.workingDirectory = folder;
        Process child(options);
        EXPECT_EQ(child.waitFor(10s), c.status) << c.name << ": " << child.errors();
        EXPECT_EQ(child.endingSignal(), c.signal) << c.name;
    }
    fs::remove_all(folder);
}

TEST(Process, KeepsTheLastOfWhatItPrintsAndSaysWhatWasCut) {
    const struct {
        const char* name;
        long lines;  // of 10 bytes each, "000000001\n" on
        bool cut;
    } cases[] = {{"a little", 100, false},
                 {"just the limit", long{Process::kept} / 10, false},
                 {"far past the limit", 3'000'000, true}};
    for (const auto& c : cases) {
        const std::string count = std::to_string(c.lines);
        // The same on both streams.
        Process child(shell("seq -f %09.0f 1 " + count + " | tee /dev/stderr"));
        ASSERT_EQ(child.waitFor(60s), 0) << c.name << ": " << child.errors().substr(0, 200);
        for (const std::string& text : {child.output(), child.errors()}) {
            const std::string last = std::string(9 - count.size(), '0') + count + "\n";
            ASSERT_GE(text.size(), last.size()) << c.name;
            EXPECT_EQ(text.substr(text.size() - last.size()), last) << c.name;
            if (!c.cut) {
                EXPECT_EQ(text.size(), static_cast<std::size_t>(c.lines) * 10) << c.name;
                EXPECT_EQ(text.substr(0, 10), "000000001\n") << c.name;
                continue;
            }
            const std::string said = "[" + std::to_string(c.lines * 10 - long{Process::kept}) +
                                     " bytes cut here: only the last 64 KiB are kept]\n";
            EXPECT_EQ(text.substr(0, said.size()), said) << c.name;
            EXPECT_EQ(text.size(), said.size() + Process::kept) << c.name;
        }
    }
}

}  // namespace
