// scripts/run --check on each desktop, as a user runs it on theirs: it starts the program on
// the display it is given, finds the first frame exact, names the GL renderer and closes the
// window again, exiting 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "desktop.h"
#include "on_desktop.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;

class RunCheck : public testing::TestWithParam<DesktopKind> {
  protected:
    Desktop desktop{GetParam()};
};

TEST_P(RunCheck, SaysExactAndNamesTheRenderer) {
    ProcessOptions options;
    options.executable = "/bin/bash";
    options.argv = {"bash", STIPPLE_SOURCE_DIR "/scripts/run", "--check"};
    options.setEnv = desktop.environment();
    // This build, already built: the script installs and builds nothing.
    options.setEnv.emplace_back("STIPPLE_BUILD_DIR", STIPPLE_BUILD_DIR);
    Process check(options);
    const auto status = check.waitFor(60s);
    ASSERT_TRUE(status.has_value()) << "scripts/run --check did not end within 60 s";
    EXPECT_EQ(*status, 0) << check.output() << check.errors();
    const std::string said = check.output();
    std::printf("%s", said.c_str());
    EXPECT_EQ(said.rfind("exact: ", 0), 0u) << said;
    EXPECT_NE(said.find("GL_RENDERER llvmpipe"), std::string::npos) << said;
    EXPECT_EQ(check.errors(), "");
}

ON_EVERY_DESKTOP(RunCheck);

}  // namespace
