// Starting and ending the program as a user does: the window's title, size and first frame,
// then closing it the way a window manager does, on both of Mesa's software rasterisers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

#include "image_compare.h"
#include "process.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"

namespace {

namespace fs = std::filesystem;

// launch() gives relativePath and symlinkOfAnotherName one string for both executable and argv[0];
// for absolutePath it leaves both as Launch has them.
enum class StartedAs { absolutePath, relativePath, symlinkOfAnotherName };

// Part of the GoogleTest test names, which may hold only letters, digits and underscores, hence
// dot_slash and not ./ itself.
const char* startedAsName(StartedAs how) {
    switch (how) {
        case StartedAs::absolutePath:
            return "absolute_path";
        case StartedAs::relativePath:
            return "dot_slash";
        case StartedAs::symlinkOfAnotherName:
            return "symlink";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the enum's namespace.
void PrintTo(StartedAs how, std::ostream* out) {
    *out << startedAsName(how);
}

class Start : public testing::TestWithParam<std::tuple<StartedAs, Rasteriser>> {
  protected:
    void TearDown() override {
        // linkDir is set only in the symlink case. remove_all takes away the link itself without
        // following it, so the built program stays.
        if (!linkDir.empty()) {
            fs::remove_all(linkDir);
        }
    }

    Launch launch() {
        const auto [how, rasteriser] = GetParam();
        Launch l;
        l.rasteriser = rasteriser;
        const fs::path program = programPath();
        if (how == StartedAs::relativePath) {
            // A path of ./name resolves only from the program's own folder: /b/prog runs as ./prog
            // in /b.
            l.workingDirectory = program.parent_path();
            l.executable = l.argv0 = "./" + program.filename().string();
        } else if (how == StartedAs::symlinkOfAnotherName) {
            linkDir = makeTempDir("stipple-link");
            // A title cut at a space, or taken from the link's target, would differ from this
            // name.
            const fs::path link = fs::path(linkDir) / "squares and a banner";
            fs::create_symlink(program, link);
            l.executable = l.argv0 = link.string();
        }
        return l;
    }

    // A fixture member, so it outlives the StippleWindow that the test body makes on it.
    XServer server;
    std::string linkDir;
};

TEST_P(Start, TitledWithArgvZeroShowsTheExactSceneAndEndsCleanlyWhenClosed) {
    StippleWindow program(server, launch());
    expectCleanRun(program, std::string("start_") + startedAsName(std::get<0>(GetParam())) + "_" +
                                rasteriserName(std::get<1>(GetParam())));
}

// Three ways of starting times two rasterisers make six tests, each with a fixture, and so an X
// server, of its own.
INSTANTIATE_TEST_SUITE_P(
    Launches, Start,
    testing::Combine(testing::Values(StartedAs::absolutePath, StartedAs::relativePath,
                                     StartedAs::symlinkOfAnotherName),
                     testing::Values(Rasteriser::llvmpipe, Rasteriser::softpipe)),
    [](const testing::TestParamInfo<Start::ParamType>& p) {
        return std::string(startedAsName(std::get<0>(p.param))) + "_" +
               rasteriserName(std::get<1>(p.param));
    });

// With no position asked for, the window system places the window; it is still 350 x 250.
TEST(StartWithoutPosition, OpensAt350x250WhereverItIsPlaced) {
    XServer server;
    Launch launch;
    launch.atOrigin = false;
    StippleWindow program(server, launch);
    ASSERT_NE(program.window(), None);
    const WindowGeometry geometry = program.geometry();
    EXPECT_EQ(geometry.width, sceneWidth);
    EXPECT_EQ(geometry.height, sceneHeight);

    program.move(0, 0);  // wholly on screen, so that it can be read back
    Image shown;
    // The return value is not used: the verdict is the comparison below, made on the image this
    // call stores.
    program.showsScene(&shown);
    EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), shown, "start_unplaced",
                            Alpha::ignored));
    EXPECT_EQ(program.close(), 0);
}

}  // namespace
