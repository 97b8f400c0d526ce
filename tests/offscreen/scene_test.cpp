// The scene drawn offscreen through init, reshape and display, compared pixel for pixel with
// the reference image, and the GL state the scene promises to leave behind.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "image_compare.h"
#include "offscreen_context.h"
#include "reference.h"
#include "scene.h"

namespace {

struct Size {
    const char* name;
    int width, height;
};

// clang-format off
const Size sizes[] = {
    {"initial_350x250",                  sceneWidth, sceneHeight},
    {"cut_off_200x150",                  200, 150},  // the right and top of the scene cut off
    {"larger_500x400",                   500, 400},  // black beyond the scene
    {"single_pixel_1x1",                   1,   1},
    {"smaller_than_a_tile_31x33",         31,  33},
    {"height_no_multiple_of_32_351x283", 351, 283},
};
// clang-format on

void PrintTo(const Size& size, std::ostream* out) {
    *out << size.width << " x " << size.height;
}

std::string sizeName(const testing::TestParamInfo<Size>& info) {
    return info.param.name;
}

void drawFrame(int width, int height) {
    reshape(width, height);
    display();
}

// Each size in a context of its own, as when the program starts at that size.
class FreshContext : public testing::TestWithParam<Size> {};

TEST_P(FreshContext, ShowsTheExactScene) {
    const Size size = GetParam();
    OffscreenContext context(size.width, size.height);
    init();
    drawFrame(size.width, size.height);
    EXPECT_TRUE(imagesEqual(expectedImage(size.width, size.height), context.read(),
                            std::string("fresh_") + size.name));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FreshContext, testing::ValuesIn(sizes), sizeName);

// All sizes one after another in a single context, as a window is resized: whatever the
// last frame left in the GL state must not show in the next one. One test, so that ctest
// runs the whole sequence in one process.
TEST(ResizedContext, ShowsTheExactSceneAfterEveryResize) {
    OffscreenContext context(sceneWidth, sceneHeight);
    init();
    drawFrame(sceneWidth, sceneHeight);
    for (const Size& size : sizes) {
        context.resize(size.width, size.height);
        drawFrame(size.width, size.height);
        EXPECT_TRUE(imagesEqual(expectedImage(size.width, size.height), context.read(),
                                std::string("resized_") + size.name));
    }
}

class Scene : public testing::Test {
  protected:
    Scene() : context(sceneWidth, sceneHeight) { init(); }
    OffscreenContext context;
};

TEST_F(Scene, EveryLaterFrameIsTheSame) {
    for (int frame = 1; frame <= 3; ++frame) {
        drawFrame(sceneWidth, sceneHeight);
        EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), context.read(),
                                "frame_" + std::to_string(frame)));
    }
}

TEST_F(Scene, StipplingIsOffBeforeAndAfterAFrame) {
    reshape(sceneWidth, sceneHeight);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_STIPPLE));
    display();
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_STIPPLE));
    display();
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_STIPPLE));
}

TEST_F(Scene, ReshapeLeavesProjectionModeAndAnIdentityModelView) {
    drawFrame(sceneWidth, sceneHeight);
    reshape(200, 150);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    GLfloat modelView[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(modelView[i], i % 5 == 0 ? 1.0F : 0.0F) << "model-view element " << i;
    }
}

// A window can be made zero pixels wide or high. The projection is then degenerate: the GL
// refuses it and nothing of the scene is drawn, and the next real size brings it all back.
TEST_F(Scene, ZeroSizeShowsNothingAndTheNextSizeRecovers) {
    const Size zeroSizes[] = {
        {"zero_width", 0, sceneHeight}, {"zero_height", sceneWidth, 0}, {"zero_both", 0, 0}};
    for (const Size& zero : zeroSizes) {
        drawFrame(sceneWidth, sceneHeight);
        while (glGetError() != GL_NO_ERROR) {
        }
        reshape(zero.width, zero.height);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << zero.name;
        display();
        EXPECT_TRUE(imagesEqual(blankImage(sceneWidth, sceneHeight), context.read(), zero.name));
        drawFrame(sceneWidth, sceneHeight);
        EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), context.read(),
                                std::string(zero.name) + "_after"));
    }
}

}  // namespace
