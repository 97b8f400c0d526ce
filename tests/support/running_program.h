// What the window tests share: the program started on a private X server with its first
// frame shown, and the checks every clean start and end must pass.
#pragma once

// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "resize_table.h"
#include "stipple_window.h"

// A fresh X server for the test, with the program on it showing its first frame.
class RunningProgram : public testing::Test {
  protected:
    void SetUp() override;
    XServer server;
    std::unique_ptr<StippleWindow> program;
};

// How a clean run ends: within how long of being closed (a limit for a program that never
// ends, long enough for a loaded machine: how soon it ends is a benchmark's), and what the
// toolkit may have printed to standard error on the way (nothing, but for the one warning
// freeglut gives under Wine).
struct CleanEnd {
    std::chrono::milliseconds closedWithin = std::chrono::seconds(20);
    std::string errors;
};

// A 350 x 250 window that shows exactly the scene, and a process that ends with status 0
// within `end.closedWithin` of being closed, having printed nothing to standard output and
// `end.errors` to standard error. `name` names the failure images.
void expectCleanRun(StippleWindow& program, const std::string& name, const CleanEnd& end = {});

// Takes the window through resizeTable, expecting exactly the scene at each size; the failure
// images are named `name`_WxH.
void expectExactSceneAfterEachResize(StippleWindow& program, const std::string& name);
