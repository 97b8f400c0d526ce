// An RGBA image as the tests see a window: bottom row first, like glReadPixels.
// Shared by the tools, the benchmarks and the tests.
#pragma once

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

// Exact comparison of two pixels. The scene is flat colours on integer edges with no
// blending, so every pixel has exactly one right value on any conforming GL.
bool samePixel(const Rgba& p, const Rgba& q, Alpha alpha);

// How many pixels differ, or -1 if the sizes differ.
long differingColours(const Image& expected, const Image& observed, Alpha alpha = Alpha::ignored);

// Black where the pixels agree, magenta where they differ; both images the same size.
Image differenceImage(const Image& expected, const Image& observed, Alpha alpha = Alpha::ignored);

// Writes the image as a PNG, top row first as a viewer expects. Throws std::runtime_error,
// with the path and the reason, if it cannot be written whole (the last buffer flushed and
// the file closed included); a partial file is removed.
void writePng(const Image& image, const std::string& path);

// Reads a PNG back into an image, bottom row first; any colour type becomes RGBA. Throws if
// the file cannot be read as a PNG.
Image readPng(const std::string& path);
