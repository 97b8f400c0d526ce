// Running the Windows program under Wine for the windows tests.
#include "wine.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "process.h"

// Gives each ctest run a Wine prefix and TMPDIR of its own under one folder, and builds from them
// the environment that programs and wineserver commands are started with. The folder is named by
// STIPPLE_CTEST_PID, or by the parent's process ID when that is unset, so processes agree on the
// paths only if they see the same value. The fixture requires the prefix to exist before a test
// and stops its wineserver afterwards. Other functions search /proc for wineservers, describe how
// a program ended, and predict the title and warning a program shows under Wine.
std::string wineRun() {
    // The run's ctest, named by the tests' launcher.
    const char* ctest = std::getenv("STIPPLE_CTEST_PID");
    return std::string(windowsTestPaths.runs) + "/" +
           (ctest != nullptr ? std::string(ctest) : std::to_string(getppid()));
}

std::string winePrefix() {
    return wineRun() + "/prefix";
}

std::string wineTmpdir() {
    return wineRun() + "/tmp";
}

// Whatever must reach this run's wineserver, TearDown's commands included, needs the same
// WINEPREFIX and TMPDIR as the programs it serves.
std::vector<std::pair<std::string, std::string>> wineEnvironment() {
    return {{"WINEPREFIX", winePrefix()},
            {"TMPDIR", wineTmpdir()},
            {"WINEDEBUG", windowsTestPaths.debug},
            {"WINEDLLOVERRIDES", windowsTestPaths.dllOverrides},
            {"MESA_SHADER_CACHE_DISABLE", windowsTestPaths.shaderCacheDisable}};
}

// Puts a space before each name, so an empty folder gives "" and one holding a file x gives " x".
// The order is the directory's own, and a folder that cannot be opened throws.
std::string entriesOf(const std::string& dir) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names += " " + entry.path().filename().string();
    }
    return names;
}

int wineserversOf(const std::string& prefix) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // A process may end during the scan, or its link may be unreadable: `error` is then set
        // and the process skipped. A successful read clears it for the next one.
        const std::filesystem::path exe =
            std::filesystem::read_symlink(entry.path() / "exe", error);
        // Matches the start of the name only, so wineserver64 counts too.
        if (error || exe.filename().string().rfind("wineserver", 0) != 0) {
            continue;
        }
        // `wineserver -k` and `-w` are clients of the server, not servers.
        std::ifstream command(entry.path() / "cmdline", std::ios::binary);
        std::string argument;
        bool client = false;
        while (std::getline(command, argument, '\0')) {
            client = client || argument == "-k" || argument == "-w";
        }
        if (client) {
            continue;
        }
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(environment, variable, '\0')) {
            // Compares the whole entry, so a prefix ending in /12/prefix is not taken for one
            // ending in /123/prefix; another spelling of the same path does not match either.
            if (variable == "WINEPREFIX=" + prefix) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Polls without waiting, so it can describe a program that is still running.
std::string endOf(Process& program, const std::string& prefix) {
    const std::optional<int> status = program.waitFor(std::chrono::milliseconds(0));
    const std::string server = wineserversOf(prefix) > 0 ? "its wineserver is still running"
                                                         : "its wineserver has gone too";
    if (!status) {
        return "it is still running; " + server;
    }
    if (const std::optional<int> signal = program.endingSignal()) {
        // The name comes without its SIG, as KILL for signal 9, and is null for an unknown signal,
        // whose number is then printed.
        const char* name = sigabbrev_np(*signal);
        return "it was killed by " +
               (name != nullptr ? "SIG" + std::string(name) : std::to_string(*signal)) +
               " (status " + std::to_string(*status) + "); " + server;
    }
    return "it ended with status " + std::to_string(*status) + "; " + server;
}

std::string windowsProgramPath() {
    return windowsTestPaths.program;
}

Launch underWine(const std::string& exe, std::vector<std::string> args) {
    Launch launch;
    launch.executable = windowsTestPaths.wine;
    launch.argv0 = "wine";
    launch.leadingArgs = {exe};
    // The process started is Wine, so the title comes from the .exe's path.
    launch.title = wineTitle(exe);
    launch.waitForMap = true;
    // Wine starts its wineserver and services before the program: on a busy machine that
    // alone has taken more than the 10 s a native window is given.
    launch.appearsWithin = std::chrono::seconds(30);
    launch.args = std::move(args);
    launch.setEnv = wineEnvironment();
    return launch;
}

std::string wineTitle(const std::string& exe) {
    std::string title = windowsTestPaths.unixDrive + exe;
    for (char& c : title) {
        if (c == '/') {
            c = '\\';
        }
    }
    return title;
}

namespace {

// `text` (UTF-8) as a Windows program writes it in its ANSI code page, 1252 here, whose upper
// half is Latin-1's: a title with an 'ä' in it is printed with the one byte 0xE4.
std::string inAnsiCodePage(const std::string& text) {
    std::string ansi;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            ansi += static_cast<char>(byte);
        } else if ((byte & 0xE0U) == 0xC0U && at + 1 < text.size()) {
            // Joins the low 5 and 6 bits of a two-byte sequence: C3 A9 gives 0xC0 | 0x29 = 0xE9,
            // kept as one byte, while C4 81 gives 0x101 and becomes '?'.
            const unsigned code =
                ((byte & 0x1FU) << 6U) | (static_cast<unsigned char>(text[++at]) & 0x3FU);
            ansi += code <= 0xFFU ? static_cast<char>(code) : '?';
        } else {
            ansi += '?';  // beyond Latin-1: not in the code page
            // Skips the continuation bytes, so that E2 9C 93 yields one '?' and not three.
            while (at + 1 < text.size() &&
                   (static_cast<unsigned char>(text[at + 1]) & 0xC0U) == 0x80U) {
                ++at;
            }
        }
    }
    return ansi;
}

}  // namespace

std::string createDcWarning(const std::string& exe) {
    return "freeglut (" + inAnsiCodePage(wineTitle(exe)) +
           "): fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect\r\n"
           "This is quite likely caused by a bad '-display' parameter\r\n";
}

CleanEnd cleanEndUnderWine(const std::string& exe) {
    return CleanEnd{std::chrono::seconds(10), createDcWarning(exe)};
}

// A failure here makes GoogleTest skip the test body but still call TearDown.
void UnderWine::SetUp() {
    ASSERT_TRUE(std::filesystem::exists(winePrefix() + "/system.reg"))
        << "no Wine prefix for this run in " << winePrefix()
        << "; the fixture windows_wine_prefix makes it when ctest runs the tests";
}

void UnderWine::TearDown() {
    // The order matters: -k tells the server to end, then -w waits until it has gone.
    for (const char* how : {"-k", "-w"}) {
        ProcessOptions options;
        options.executable = windowsTestPaths.wineserver;
        options.argv = {"wineserver", how};
        options.setEnv = wineEnvironment();
        Process wineserver(options);
        wineserver.waitFor(std::chrono::seconds(10));
    }
}
