// The figures the README and the guides give of the scene and the judgement, read from their
// text and checked against what the code makes of them: zink's count in docs/desktops.md is
// the pixels the masks hold back, the near miss's count the pixels that stand-in gets wrong,
// the judgement's times its own constants, and the README's files of src/ the folder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "judgement.h"
#include "process.h"
#include "reference.h"
#include "stand_ins.h"

namespace fs = std::filesystem;

namespace {

const std::string sourceDir = STIPPLE_SOURCE_DIR;

std::string doc(const std::string& name) {
    return readFile(sourceDir + "/" + name);
}

// The first group of `pattern` in the doc, its lines joined, or "" where it is not there.
std::string firstMatch(const std::string& text, const std::string& pattern) {
    std::string joined = std::regex_replace(text, std::regex(R"(\s*\n\s*)"), " ");
    std::smatch found;
    return std::regex_search(joined, found, std::regex(pattern)) ? found[1].str() : "";
}

long number(std::string digits) {
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return digits.empty() ? -1 : std::stol(digits);
}

// The pixels of the expected scene that a stippled rectangle, the last to cover them, leaves
// black: what a GL that ignores the stipple draws in its colour.
long heldBack() {
    const Image image = expectedImage(350, 250);
    long count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const ExpectedRectangle* last = nullptr;
            for (const ExpectedRectangle& r : expectedScene) {
                if (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2) {
                    last = &r;
                }
            }
            const Rgba& p = image.at(x, y);
            if (last != nullptr && last->mask != nullptr && p.r == 0 && p.g == 0 && p.b == 0) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

// docs/desktops.md: zink's "`N of 87500 pixels differ`" and "N is exactly the number of pixels
// the three masks hold back inside their rectangles".
TEST(DocsFigures, ZinksCountIsThePixelsTheMasksHoldBack) {
    const std::string text = doc("docs/desktops.md");
    const long quoted =
        number(firstMatch(text, R"(`([\d,]+) of 87500 pixels differ`, renderer `zink)"));
    const long explained = number(firstMatch(text, R"(([\d,]+) is exactly the number of pixels)"));
    ASSERT_GT(quoted, 0)
        << "docs/desktops.md has no \"`N of 87500 pixels differ`, renderer `zink\"";
    ASSERT_GT(explained, 0) << "docs/desktops.md has no \"N is exactly the number of pixels\"";
    EXPECT_EQ(quoted, heldBack()) << "docs/desktops.md, zink's row";
    EXPECT_EQ(explained, heldBack()) << "docs/desktops.md, below the drivers' table";
}

// docs/building.md: the package's stipple-check, with the near miss in the program's place,
// names "the N pixels it gets wrong"; docs/changing.md finds the docs that quote the count
// with a grep for it.
TEST(DocsFigures, NearMissCountIsThePixelsItGetsWrong) {
    EXPECT_EQ(number(firstMatch(doc("docs/building.md"), R"(the (\d+) pixels it gets wrong)")),
              nearMissPixels)
        << "docs/building.md, \"the N pixels it gets wrong\"";
    EXPECT_EQ(number(firstMatch(doc("docs/changing.md"), R"(grep -rn '(\d+) pixels\\\|)")),
              nearMissPixels)
        << "docs/changing.md, the grep for the docs that quote the count";
}

// The judgement's times as the docs give them: the quiet moment before a frame is final
// (docs/benchmarks.md, docs/desktops.md) and the limit for a program still busy
// (docs/desktops.md).
TEST(DocsFigures, JudgementsTimesAreTheLibrarys) {
    const long quiet = quietBeforeVerdict.count();
    const long timeout = std::chrono::duration_cast<std::chrono::seconds>(Look{}.timeout).count();
    EXPECT_EQ(
        number(firstMatch(doc("docs/benchmarks.md"), R"(\(`quietBeforeVerdict`, (\d+) ms\))")),
        quiet)
        << "docs/benchmarks.md, stipple-look's own time";
    EXPECT_EQ(
        number(firstMatch(doc("docs/desktops.md"), R"(quiet for (\d+) ms \(`quietBeforeVerdict`)")),
        quiet)
        << "docs/desktops.md, how long a verdict takes";
    EXPECT_EQ(number(firstMatch(doc("docs/desktops.md"), R"(The (\d+) s \(`--timeout`\) limit)")),
              timeout)
        << "docs/desktops.md, a window never shown";
    EXPECT_EQ(number(firstMatch(doc("docs/desktops.md"),
                                R"(at the timeout \((\d+) s, or `--timeout`\))")),
              timeout)
        << "docs/desktops.md, how long a verdict takes";
}

// The README's "The whole program is in src/: N source files", and its table of them: the
// files of src/ but its CMakeLists.txt, no more and no fewer.
TEST(DocsFigures, ReadmeNamesTheFilesOfTheProgram) {
    const std::string readme = doc("README.md");
    const std::string counted =
        firstMatch(readme, R"(The whole program is in \[`src/`\]\(src/\): (\w+) source files)");
    const std::vector<std::string> words = {"one", "two",   "three", "four", "five",
                                            "six", "seven", "eight", "nine", "ten"};
    const auto word = std::find(words.begin(), words.end(), counted);
    ASSERT_NE(word, words.end())
        << "README.md has no \"The whole program is in src/: N source files\"";

    std::set<std::string> tabled;
    const std::regex row(R"(\n\| \[`([^`]+)`\]\(src/\1\) \|)");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row);
         it != std::sregex_iterator(); ++it) {
        tabled.insert((*it)[1].str());
    }
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(sourceDir + "/src")) {
        if (entry.path().filename() != "CMakeLists.txt") {
            files.insert(entry.path().filename().string());
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(word - words.begin() + 1), files.size())
        << "README.md says " << counted << " source files";
    EXPECT_EQ(tabled, files) << "README.md's table of the files of src/";
}
