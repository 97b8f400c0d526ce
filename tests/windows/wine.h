// The Windows program as the windows tests meet it: started under Wine on a private X server,
// in the group's own Wine prefix, its window found by the title Wine gives it.
#pragma once

// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "running_program.h"
#include "stipple_window.h"

// The cross-built stipple.exe.
std::string windowsProgramPath();

// A launch of `exe` under Wine with `args`; its window is at the top left of the screen.
Launch underWine(const std::string& exe, std::vector<std::string> args = {});

// The title Wine gives the window: the .exe's path as Windows sees it, on drive Z:, whatever
// argv[0] was.
std::string wineTitle(const std::string& exe);

// What freeglut's Windows code writes to standard error under Wine, and only there: Wine always
// has DISPLAY set, freeglut hands it to CreateDC as a device name, and CreateDC refuses it.
// One warning, in two lines, prefixed with the program's name as the toolkit saw it.
std::string createDcWarning(const std::string& exe);

// How a run under Wine ends cleanly: with no window manager Wine takes about 2 s over the
// close, and the only output is the toolkit's warning.
CleanEnd cleanEndUnderWine(const std::string& exe);

// A private X server per test, and at its end every Wine process of the group's prefix ended
// with its wineserver, also when the test failed. The group's tests take turns (a ctest
// resource lock), so none ends another's.
class UnderWine : public testing::Test {
  protected:
    void TearDown() override;
    XServer server;
};
