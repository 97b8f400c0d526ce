// The Windows ZIP as a user gets it: unpacked into a scratch folder, it holds the .exe, the
// README and both licences, and its .exe runs under Wine exactly as the built one does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "process.h"
#include "running_program.h"
#include "stipple_window.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;

fs::path builtZip() {
    for (const auto& entry : fs::directory_iterator(wineRun() + "/zip")) {
        if (entry.path().extension() == ".zip") {
            return entry.path();
        }
    }
    return {};
}

class Zip : public UnderWine {
  protected:
    void SetUp() override {
        UnderWine::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        zip = builtZip();
        ASSERT_FALSE(zip.empty()) << "no .zip in " << wineRun() << "/zip";
        scratch = makeTempDir("stipple-zip");
    }
    void TearDown() override {
        UnderWine::TearDown();
        if (!scratch.empty()) {
            fs::remove_all(scratch);
        }
    }
    fs::path zip;
    fs::path scratch;
};

TEST_F(Zip, UnpackedExeShowsTheExactSceneAndEndsCleanly) {
    ProcessOptions options;
    options.executable = windowsTestPaths.cmake;
    options.argv = {"cmake", "-E", "tar", "xf", zip.string()};
    options.workingDirectory = scratch.string();
    Process unpack(options);
    ASSERT_EQ(unpack.waitFor(std::chrono::seconds(30)), 0) << unpack.errors();

    // One folder named as the ZIP is, with everything in it.
    const fs::path folder = scratch / zip.stem();
    for (const char* file : {"stipple.exe", "README.md", "LICENSE", "freeglut-COPYING"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file << " missing from " << zip;
    }
    EXPECT_NE(readFile((folder / "LICENSE").string()).find("MIT License"), std::string::npos);
    EXPECT_NE(readFile((folder / "freeglut-COPYING").string()).find("Pawel W. Olszta"),
              std::string::npos);

    const std::string exe = (folder / "stipple.exe").string();
    StippleWindow program(server, underWine(exe));
    expectCleanRun(program, "wine_zip", cleanEndUnderWine(exe));
}

}  // namespace
