// Exposure: whatever the window system takes away from the window, the program paints back.
// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <string>

#include "image_compare.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"
#include "window_events.h"

namespace {

using Exposure = RunningProgram;

TEST_F(Exposure, RepaintsAfterBeingCoveredUnmappedOrMovedOffScreen) {
    Display* display = server.display();

    const struct {
        const char* name;
        void (*disturb)(StippleWindow&, Display*);
    } disturbances[] = {
        {"covered", [](StippleWindow&, Display* d) { coverAndUncover(d); }},
        {"unmapped", [](StippleWindow& p, Display* d) { unmapAndMap(d, p.window()); }},
        {"moved_off_screen",
         [](StippleWindow& p, Display*) {
             p.move(-200, -150);
             p.move(0, 0);
         }},
    };
    for (int round = 1; round <= 3; ++round) {
        for (const auto& disturbance : disturbances) {
            disturbance.disturb(*program, display);
            Image shown;
            program->showsScene(&shown);
            EXPECT_TRUE(imagesEqual(
                expectedImage(sceneWidth, sceneHeight), shown,
                std::string("expose_") + disturbance.name + "_round_" + std::to_string(round),
                Alpha::ignored));
        }
    }
    EXPECT_EQ(program->close(), 0);
}

}  // namespace
