// An RGBA image as the tests see a window: bottom row first, like glReadPixels.
// Images are compared exactly, and a mismatch leaves PNGs behind for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba& p, const Rgba& q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
    }
    friend bool operator!=(const Rgba& p, const Rgba& q) { return !(p == q); }
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // row y = 0 (the bottom of the window) first

    Image() = default;
    Image(int w, int h, Rgba fill = {});
    Rgba& at(int x, int y);
    const Rgba& at(int x, int y) const;
};

// Whether alpha takes part in a comparison: an X window of depth 24 has none to read back.
enum class Alpha { compared, ignored };

// Writes the image as a PNG, top row first as a viewer expects. Throws on failure.
void writePng(const Image& image, const std::string& path);

// Exact comparison. The scene is flat colours on integer edges with no blending, so every
// pixel has exactly one right value on any conforming GL and no tolerance is needed.
// On a mismatch the message gives the count and the first few pixels, and observed,
// expected and difference PNGs are written under the build tree, named after `name`.
testing::AssertionResult imagesEqual(const Image& expected, const Image& observed,
                                     const std::string& name, Alpha alpha = Alpha::compared);
