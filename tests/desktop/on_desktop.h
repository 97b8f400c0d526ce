// What the desktop tests share: a fresh desktop of the row's kind with the program on it,
// placed by the manager, and the checks that it shows the scene exactly, to the program and
// (where the screen can be read) to a person looking at the screen.
#pragma once

// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "desktop.h"
#include "stipple_window.h"

// Every desktop, one table row each; the test names end in the row's name.
std::string desktopName(const testing::TestParamInfo<DesktopKind>& row);
#define ON_EVERY_DESKTOP(suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(                                                                \
        Desktops, suite,                                                                     \
        testing::Values(DesktopKind::openbox, DesktopKind::i3Tiled, DesktopKind::i3Floating, \
                        DesktopKind::mutterXwayland),                                        \
        desktopName)

class OnDesktop : public testing::TestWithParam<DesktopKind> {
  protected:
    // Starts the desktop, then the program as a user types it (./stipple in its folder, no
    // toolkit options), and waits for it to be managed and show its first frame.
    void SetUp() override;

    // The window's client area exactly the scene at whatever size it has now, and the same
    // on screen where the screen can be read; `name` names the failure images.
    void expectExactScene(const std::string& name);

    // The program ends with status 0, having printed nothing. The end itself is waited for,
    // as long as a loaded machine may take to pass the close on through the manager.
    void expectCleanEnd();

    // Waits until the manager has the window in a frame and in the normal state.
    bool managed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    std::string row() const { return traitsOf(GetParam()).name; }

    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<StippleWindow> program;
};
