// The Debian package as a user gets it: unpacked into a scratch folder, its binary run on a
// private X server shows the exact scene, with its manual page and copyright file beside it
// and its runtime dependencies declared; its stipple-check gives scripts/run --check's verdicts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "image_compare.h"
#include "process.h"
#include "reference.h"
#include "running_program.h"
#include "stand_ins.h"
#include "stipple_window.h"
#include "tool_run.h"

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
    // libpng for stipple-check's tool, which writes the difference image.
    for (const char* library : {"libglut3.12", "libglu1-mesa", "libc6", "libpng16-16"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << "Depends: " << depends;
    }
}

// The names of a Depends field, or of the guide's list of it, each without its version:
// "a (>= 1), b | c" gives {"a", "b | c"}.
std::set<std::string> dependencyNames(const std::string& field) {
    const std::string unversioned = std::regex_replace(field, std::regex(R"( *\([^)]*\))"), "");
    std::set<std::string> names;
    std::stringstream entries(unversioned);
    for (std::string entry; std::getline(entries, entry, ',');) {
        const auto first = entry.find_first_not_of(" \n");
        const auto last = entry.find_last_not_of(" \n");
        if (first != std::string::npos) {
            names.insert(entry.substr(first, last - first + 1));
        }
    }
    return names;
}

// docs/building.md names the package's Depends ("its Depends as `a`, `b | c`, and `d`, each
// with ..."): the names the built package declares, no more and no fewer. A tree built
// otherwise than scripts/package builds (Debug, the sanitizers) links other libraries.
TEST_F(Package, DependsAreTheOnesTheBuildingGuideNames) {
    if (STIPPLE_PACKAGE_AS_SHIPPED == 0) {
        GTEST_SKIP() << "this tree is not built as scripts/package builds the package";
    }
    const auto [status, depends] = dpkgDeb({"-f", package.string(), "Depends"});
    ASSERT_EQ(status, 0);
    const std::string guide = readFile(STIPPLE_SOURCE_DIR "/docs/building.md");
    std::smatch list;
    ASSERT_TRUE(
        std::regex_search(guide, list, std::regex(R"(its Depends as ([\s\S]*?),\s+each\s+with)")))
        << "docs/building.md has no \"its Depends as ..., each with\"";
    std::string named;
    const std::string text = list[1];
    const std::regex quoted("`([^`]*)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted);
         it != std::sregex_iterator(); ++it) {
        named += (*it)[1].str() + ",";
    }
    EXPECT_EQ(dependencyNames(named), dependencyNames(depends))
        << "docs/building.md names " << named << " where the package's Depends are: " << depends;
}

// The check in the package, run from the unpacked package on a private X server, in a folder
// of its own: "exact" for the packaged program; for the near miss put in its place (wrong by
// nearMissPixels), the count and a difference image in the folder -o
// names and nowhere else; the program's arguments passed on, as a -display it cannot open
// shows, without a "--" that comes before them; an empty DISPLAY refused, with why. In the
// order of the table, which puts the near miss in last.
TEST_F(Package, CheckCommandGivesTheVerdictsOfRunCheck) {
    ASSERT_EQ(dpkgDeb({"-x", package.string(), scratch.string()}).first, 0);
    const fs::path command = scratch / "usr/bin/stipple-check";
    ASSERT_TRUE(fs::exists(command));
    EXPECT_TRUE(fs::exists(scratch / "usr/share/man/man1/stipple-check.1.gz"));
    const fs::path here = scratch / "here";
    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(here);
    fs::create_directories(elsewhere);

    struct Case {
        const char* name;
        bool nearMiss;
        std::vector<std::string> arguments;
        int status;
        std::string says;  // at the start of stdout for status 0, anywhere in it or stderr else
        bool displayEmpty = false;  // DISPLAY set, but to nothing
    };
    const Case cases[] = {
        {"exact", false, {"-geometry", "+0+0"}, 0, "exact: 350 x 250, every pixel as expected"},
        // Known from the arguments, before the start, and said with them.
        {"arguments_passed_on",
         false,
         {"-display", "nowhere:0"},
         1,
         "-display nowhere:0 opens the window on that display"},
        {"dashes_its_own",
         false,
         {"--", "-display", "nowhere:0"},
         1,
         "It was run as: " + (scratch / "usr/bin/stipple").string() + " -display nowhere:0\n"},
        {"display_empty",
         false,
         {"-geometry", "+0+0"},
         2,
         "stipple-check looks at your display, and DISPLAY is empty.\n",
         true},
        {"near_miss",
         true,
         {"-o", elsewhere.string(), "--", "-geometry", "+0+0"},
         1,
         nearMissSaid() + " (350 x 250"},
    };
    XServer server;
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        if (run.nearMiss) {
            fs::copy_file(STIPPLE_NEAR_MISS, scratch / "usr/bin/stipple",
                          fs::copy_options::overwrite_existing);
        }
        ToolRun tool{{command.string()},
                     {{"DISPLAY", run.displayEmpty ? "" : server.name()}},
                     {},
                     std::chrono::seconds(60),
                     here.string()};
        tool.command.insert(tool.command.end(), run.arguments.begin(), run.arguments.end());
        const ToolResult check = runTool(tool);
        ASSERT_NE(check.status, -1) << "stipple-check did not end within 60 s";
        const std::string said = check.output + check.errors;
        EXPECT_EQ(check.status, run.status) << said;
        if (run.status == 0) {
            EXPECT_EQ(check.output.rfind(run.says, 0), 0u) << said;
            EXPECT_EQ(check.errors, "");
        } else {
            EXPECT_NE(said.find(run.says), std::string::npos) << said;
        }
        EXPECT_TRUE(fs::is_empty(here)) << "a file was left in the current folder";
        if (run.nearMiss) {
            const std::string named = "; difference: " + elsewhere.string() + "/check-difference-";
            EXPECT_NE(said.find(named), std::string::npos) << said;
            std::vector<fs::path> images;
            for (const auto& entry : fs::directory_iterator(elsewhere)) {
                images.push_back(entry.path());
            }
            ASSERT_EQ(images.size(), 1u) << "not one difference image in " << elsewhere;
            EXPECT_EQ(markedPixels(readPng(images[0].string())), nearMissPixels) << images[0];
        }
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
