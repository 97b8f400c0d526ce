// The exact comparison used by every image test.
#include "image_compare.h"

#include <cstddef>
#include <filesystem>
#include <sstream>

namespace {

// Judges two images pixel by pixel and, when they differ, gathers the evidence: a count, the first
// differing pixels as text, and three PNGs. Sizes are settled first, because the later steps read
// both images at the same coordinates. The same alpha setting goes to the count, the list and the
// difference picture, so that all three follow one rule.
std::string describe(const Rgba& p) {
    std::ostringstream out;
    out << "(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
    return out.str();
}

// Keeps a test name from adding a directory to the path: "a/b 1" becomes "a_b_1". Names that
// differ only in replaced characters end up with the same files.
std::string safeFileName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out;
}

}  // namespace

testing::AssertionResult imagesEqual(const Image& expected, const Image& observed,
                                     const std::string& name, Alpha alpha) {
    if (expected.width != observed.width || expected.height != observed.height) {
        return testing::AssertionFailure()
               << name << ": expected a " << expected.width << " x " << expected.height
               << " image, observed " << observed.width << " x " << observed.height;
    }
    const long differing = differingColours(expected, observed, alpha);
    if (differing == 0) {
        return testing::AssertionSuccess();
    }
    std::ostringstream first;
    int listed = 0;
    // Both loops test the limit, so the list stops at eight pixels even in the middle of a row.
    for (int y = 0; y < expected.height && listed < 8; ++y) {
        for (int x = 0; x < expected.width && listed < 8; ++x) {
            if (!samePixel(expected.at(x, y), observed.at(x, y), alpha)) {
                first << "\n  (" << x << ", " << y << "): expected " << describe(expected.at(x, y))
                      << ", observed " << describe(observed.at(x, y));
                ++listed;
            }
        }
    }
    const std::filesystem::path dir(STIPPLE_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / safeFileName(name)).string();
    writePng(observed, stem + "-observed.png");
    writePng(expected, stem + "-expected.png");
    writePng(differenceImage(expected, observed, alpha), stem + "-difference.png");
    return testing::AssertionFailure()
           << name << ": " << differing << " of " << expected.pixels.size()
           << " pixels differ (y counts up from the bottom row); the first:" << first.str()
           << "\n  images: " << stem << "-{observed,expected,difference}.png";
}
