// What the window tests share: the program started on a private X server with its first
// frame shown, and the checks every clean start and end must pass.
#pragma once

// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "stipple_window.h"

// A fresh X server for the test, with the program on it showing its first frame.
class RunningProgram : public testing::Test {
  protected:
    void SetUp() override;
    XServer server;
    std::unique_ptr<StippleWindow> program;
};

// A 350 x 250 window that shows exactly the scene, and a process that ends with status 0
// within 2 s of being closed, having printed nothing. `name` names the failure images.
void expectCleanRun(StippleWindow& program, const std::string& name);
