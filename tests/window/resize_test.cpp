// Resizing the window from outside: after every resize the scene is repainted at one pixel a
// unit from the lower-left corner, cut off or surrounded by black, never scaled.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "image_compare.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"
#include "x_window.h"

namespace {

class Resize : public testing::TestWithParam<Rasteriser> {
  protected:
    XServer server;
};

TEST_P(Resize, ExactSceneAfterEveryResize) {
    Launch launch;
    launch.rasteriser = GetParam();
    StippleWindow program(server, launch);
    ASSERT_NE(program.window(), None);
    ASSERT_TRUE(program.showsScene());

    expectExactSceneAfterEachResize(program, std::string("resize_") + rasteriserName(GetParam()));
    EXPECT_EQ(program.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rasterisers, Resize,
                         testing::Values(Rasteriser::llvmpipe, Rasteriser::softpipe),
                         [](const testing::TestParamInfo<Rasteriser>& p) {
                             return std::string(rasteriserName(p.param));
                         });

// Many resizes and exposes in a row: the program keeps up, ends exact, and does not grow.
using Soak = RunningProgram;

TEST_F(Soak, FiveHundredResizesAndExposes) {
    std::mt19937 random(20261222);  // fixed, so that every run sees the same sizes
    std::uniform_int_distribution<int> width(1, 1000), height(1, 900);
    long residentAfterHundred = 0;
    for (int i = 1; i <= 500; ++i) {
        const int w = width(random), h = height(random);
        program->resize(w, h);
        // Each size drawn before the next, so that the program really does 500 frames.
        ASSERT_TRUE(waitForImage(server.display(), program->window(), expectedImage(w, h),
                                 std::chrono::seconds(10)))
            << "resize " << i << " to " << w << " x " << h;
        if (i == 100) {
            program->resize(sceneWidth, sceneHeight);
            ASSERT_TRUE(program->showsScene()) << "after 100 resizes";
            residentAfterHundred = program->residentKiB();
        }
    }
    for (int i = 0; i < 500; ++i) {
        // Background None: the contents stay, but the client is told to repaint all of it.
        XClearArea(server.display(), program->window(), 0, 0, 0, 0, True);
        XFlush(server.display());
    }
    program->resize(sceneWidth, sceneHeight);
    Image shown;
    program->showsScene(&shown);
    EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), shown, "soak", Alpha::ignored));
    ASSERT_TRUE(program->process().running());
    const long grownKiB = program->residentKiB() - residentAfterHundred;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in quarantine, so resident memory says nothing
    // about leaks there; LeakSanitizer checks for them at exit instead.
    std::printf("resident memory grew by %ld KiB (not checked under AddressSanitizer)\n", grownKiB);
#else
    EXPECT_LT(grownKiB, 1024) << "resident memory grew by " << grownKiB << " KiB";
#endif
    EXPECT_EQ(program->close(), 0);
}

}  // namespace
