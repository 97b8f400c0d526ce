// Running the Windows program under Wine for the windows tests.
#include "wine.h"

#include <utility>

#include "process.h"

std::string windowsProgramPath() {
    return windowsTestPaths.program;
}

Launch underWine(const std::string& exe, std::vector<std::string> args) {
    Launch launch;
    launch.executable = windowsTestPaths.wine;
    launch.argv0 = "wine";
    launch.leadingArgs = {exe};
    launch.title = wineTitle(exe);
    launch.waitForMap = true;
    launch.args = std::move(args);
    launch.setEnv = {{"WINEPREFIX", windowsTestPaths.prefix},
                     {"WINEDEBUG", "-all"},
                     {"WINEDLLOVERRIDES", windowsTestPaths.dllOverrides}};
    return launch;
}

std::string wineTitle(const std::string& exe) {
    std::string title = "Z:" + exe;
    for (char& c : title) {
        if (c == '/') {
            c = '\\';
        }
    }
    return title;
}

std::string createDcWarning(const std::string& exe) {
    return "freeglut (" + wineTitle(exe) +
           "): fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect\r\n"
           "This is quite likely caused by a bad '-display' parameter\r\n";
}

CleanEnd cleanEndUnderWine(const std::string& exe) {
    return CleanEnd{std::chrono::seconds(10), createDcWarning(exe)};
}

void UnderWine::TearDown() {
    for (const char* how : {"-k", "-w"}) {
        ProcessOptions options;
        options.executable = windowsTestPaths.wineserver;
        options.argv = {"wineserver", how};
        options.setEnv = {{"WINEPREFIX", windowsTestPaths.prefix}};
        Process wineserver(options);
        wineserver.waitFor(std::chrono::seconds(10));
    }
}
