// The Debian package as a user gets it: unpacked into a scratch folder, its binary run on a
// private X server shows the exact scene, with its manual page and copyright file beside it
// and its runtime dependencies declared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image_compare.h"
#include "process.h"
#include "reference.h"
#include "running_program.h"
#include "stipple_window.h"

namespace {

namespace fs = std::filesystem;

fs::path builtPackage() {
    for (const auto& entry : fs::directory_iterator(STIPPLE_PACKAGE_DIR)) {
        if (entry.path().extension() == ".deb") {
            return entry.path();
        }
    }
    return {};
}

// Runs dpkg-deb with the given arguments; its exit status and standard output.
std::pair<int, std::string> dpkgDeb(std::vector<std::string> args) {
    ProcessOptions options;
    options.executable = "/usr/bin/dpkg-deb";
    args.insert(args.begin(), "dpkg-deb");
    options.argv = args;
    Process process(options);
    const auto status = process.waitFor(std::chrono::seconds(30));
    return {status.value_or(-1), process.output()};
}

class Package : public testing::Test {
  protected:
    void SetUp() override {
        package = builtPackage();
        ASSERT_FALSE(package.empty()) << "no .deb in " << STIPPLE_PACKAGE_DIR;
        scratch = makeTempDir("stipple-package");
    }
    void TearDown() override {
        if (!scratch.empty()) {
            fs::remove_all(scratch);
        }
    }
    fs::path package;
    fs::path scratch;
};

TEST_F(Package, UnpackedBinaryShowsTheExactScene) {
    ASSERT_EQ(dpkgDeb({"-x", package.string(), scratch.string()}).first, 0);
    const fs::path binary = scratch / "usr/bin/stipple";
    ASSERT_TRUE(fs::exists(binary));
    EXPECT_TRUE(fs::exists(scratch / "usr/share/man/man1/stipple.1.gz"));
    // The licence, MIT, which Debian's copyright format calls Expat.
    EXPECT_NE(
        readFile((scratch / "usr/share/doc/stipple/copyright").string()).find("License: Expat"),
        std::string::npos);

    XServer server;
    Launch launch;
    launch.executable = binary.string();
    StippleWindow program(server, launch);
    expectCleanRun(program, "package");
}

TEST_F(Package, DeclaresTheLibrariesTheBinaryLinks) {
    const auto [status, depends] = dpkgDeb({"-f", package.string(), "Depends"});
    ASSERT_EQ(status, 0);
    for (const char* library : {"libglut3.12", "libglu1-mesa", "libc6"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << "Depends: " << depends;
    }
}

// In the menu: the desktop entry starts the installed binary, and its icon is the scene as
// the program shows it in a 256 x 256 window, where the icon theme looks for that size.
TEST_F(Package, MenuEntryStartsTheBinaryWithTheSceneAsIcon) {
    ASSERT_EQ(dpkgDeb({"-x", package.string(), scratch.string()}).first, 0);
    const std::string entry =
        readFile((scratch / "usr/share/applications/stipple.desktop").string());
    EXPECT_NE(entry.find("\nExec=stipple\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=stipple\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(scratch / "usr/bin/stipple"));

    const Image icon =
        readPng((scratch / "usr/share/icons/hicolor/256x256/apps/stipple.png").string());
    EXPECT_TRUE(imagesEqual(expectedImage(256, 256), icon, "package_icon", Alpha::ignored));
    // Opaque, as the window is: no pixel of the scene lets the menu's background through.
    for (const Rgba& pixel : icon.pixels) {
        ASSERT_EQ(pixel.a, 255);
    }
}

}  // namespace
