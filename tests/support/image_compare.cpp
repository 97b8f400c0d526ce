// The exact comparison used by every image test.
#include "image_compare.h"

#include <cstddef>
#include <filesystem>
#include <sstream>

namespace {

std::string describe(const Rgba& p) {
    std::ostringstream out;
    out << "(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
    return out.str();
}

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
    Image difference(expected.width, expected.height, Rgba{0, 0, 0, 255});
    std::size_t differing = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            Rgba want = expected.at(x, y);
            Rgba got = observed.at(x, y);
            if (alpha == Alpha::ignored) {
                want.a = got.a = 255;
            }
            if (want == got) {
                continue;
            }
            difference.at(x, y) = Rgba{255, 0, 255, 255};
            if (++differing <= 8) {
                first << "\n  (" << x << ", " << y << "): expected " << describe(want)
                      << ", observed " << describe(got);
            }
        }
    }
    if (differing == 0) {
        return testing::AssertionSuccess();
    }
    const std::filesystem::path dir(STIPPLE_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / safeFileName(name)).string();
    writePng(observed, stem + "-observed.png");
    writePng(expected, stem + "-expected.png");
    writePng(difference, stem + "-difference.png");
    return testing::AssertionFailure()
           << name << ": " << differing << " of " << expected.pixels.size()
           << " pixels differ (y counts up from the bottom row); the first:" << first.str()
           << "\n  images: " << stem << "-{observed,expected,difference}.png";
}
