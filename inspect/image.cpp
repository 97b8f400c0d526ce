// Image storage and comparison. PNG output is in png.cpp, so that a build without libpng
// (the browser tests' reference tool) can use the rest.
#include "image.h"

#include <cstddef>

// Both sides are widened before they are multiplied, so a large area cannot overflow int.
Image::Image(int w, int h, Rgba fill)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {
}

Rgba& Image::at(int x, int y) {
    // Rows lie end to end: in an image 350 wide, (30, 2) is element 2 * 350 + 30 = 730. The index
    // is not checked, so x and y must be inside the image.
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

const Rgba& Image::at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

bool samePixel(const Rgba& p, const Rgba& q, Alpha alpha) {
    return p.r == q.r && p.g == q.g && p.b == q.b && (alpha == Alpha::ignored || p.a == q.a);
}

long differingColours(const Image& expected, const Image& observed, Alpha alpha) {
    // The sides are compared, not the pixel counts: 2 x 3 and 3 x 2 both hold six. Past this point
    // one index fits both images.
    if (expected.width != observed.width || expected.height != observed.height) {
        return -1;
    }
    long differing = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        differing += samePixel(expected.pixels[i], observed.pixels[i], alpha) ? 0 : 1;
    }
    return differing;
}

Image differenceImage(const Image& expected, const Image& observed, Alpha alpha) {
    Image difference(expected.width, expected.height, Rgba{0, 0, 0, 255});
    // Stopping at the shorter image keeps both reads in range; pixels beyond it stay black.
    for (std::size_t i = 0; i < expected.pixels.size() && i < observed.pixels.size(); ++i) {
        if (!samePixel(expected.pixels[i], observed.pixels[i], alpha)) {
            difference.pixels[i] = Rgba{255, 0, 255, 255};
        }
    }
    return difference;
}
