// Image storage and comparison. PNG output is in png.cpp, so that a build without libpng
// (the browser tests' reference tool) can use the rest.
#include "image.h"

#include <cstddef>

Image::Image(int w, int h, Rgba fill)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {
}

Rgba& Image::at(int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

const Rgba& Image::at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

long differingColours(const Image& expected, const Image& observed) {
    if (expected.width != observed.width || expected.height != observed.height) {
        return -1;
    }
    long differing = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        const Rgba& p = expected.pixels[i];
        const Rgba& q = observed.pixels[i];
        differing += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
    }
    return differing;
}

Image differenceImage(const Image& expected, const Image& observed) {
    Image difference(expected.width, expected.height, Rgba{0, 0, 0, 255});
    for (std::size_t i = 0; i < expected.pixels.size() && i < observed.pixels.size(); ++i) {
        const Rgba& p = expected.pixels[i];
        const Rgba& q = observed.pixels[i];
        if (p.r != q.r || p.g != q.g || p.b != q.b) {
            difference.pixels[i] = Rgba{255, 0, 255, 255};
        }
    }
    return difference;
}
