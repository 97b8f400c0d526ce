/*
 * Reads processes from /proc and names from folders afresh at each call, keeping nothing between
 * calls, so a test can poll until processes are gone or compare before with after.
 */
#include "space.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string whyNotInASpace() {
    if (!STIPPLE_TEST_ISOLATED) {
        return "the tests run without a space of their own here (cmake said why)";
    }
    // The kernel ends comm with a newline, so the comparison includes it.
    if (readFile("/proc/1/comm") != "bwrap\n") {
        return "not in a space of its own: run it through ctest";
    }
    return "";
}

ProcessOptions inASpaceOfItsOwn(std::vector<std::string> arguments) {
    ProcessOptions options;
    options.executable = STIPPLE_TEST_LAUNCHER;
    options.argv = {STIPPLE_TEST_LAUNCHER};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    return options;
}

std::vector<pid_t> othersInThisSpace() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::atol(name.c_str()));
        const std::string stat = readFile("/proc/" + name + "/stat");
        // The command name stands in parentheses and may itself hold a ')', so the last one marks
        // where the state letter follows, as in "7 (a) b) Z".
        const auto state = stat.rfind(')');
        if (pid == 1 || pid == getpid() || state == std::string::npos ||
            stat.compare(state, 3, ") Z") == 0) {
            continue;
        }
        found.push_back(pid);
    }
    // Directory order is not fixed; sorted, two listings can be compared with ==.
    std::sort(found.begin(), found.end());
    return found;
}

std::string commandLineOf(pid_t pid) {
    std::string line = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    // Each argument ends in a NUL, so the last leaves a trailing space: "sleep 300 ", which
    // callers' matches rely on.
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

std::string entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) {
        joined += (joined.empty() ? "" : " ") + name;
    }
    return joined;
}
