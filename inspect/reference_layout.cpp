// Writes, for the browser's pixel-inspector tests, what decides each pixel of the expected
// scene (reference.*) at a window size: two bytes a pixel, bottom row first. The first is the
// rectangle of the scene that last covers the pixel's centre, counted from 1 in drawing
// order (0: none, the background); the second its mask bit at (x mod 32, y mod 32), 1 set or
// 0 clear, or 2 where that rectangle is solid or there is none.
// Built with Emscripten and run by Node.js: reference-layout.js WIDTH HEIGHT FILE.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reference.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT FILE\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "%s: the size must be at least 1 x 1\n", argv[0]);
        return 2;
    }
    const auto columns = static_cast<std::size_t>(width);
    std::vector<unsigned char> layout(columns * static_cast<std::size_t>(height) * 2, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at =
                (static_cast<std::size_t>(y) * columns + static_cast<std::size_t>(x)) * 2;
            layout[at + 1] = 2;
            for (std::size_t i = 0; i < expectedScene.size(); ++i) {
                const ExpectedRectangle& r = expectedScene[i];
                // Whole-number corners: the centre lies inside exactly when x1 <= x < x2.
                if (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2) {
                    layout[at] = static_cast<unsigned char>(i + 1);
                    layout[at + 1] =
                        r.mask == nullptr ? 2 : (maskBit(*r.mask, x % 32, y % 32) ? 1 : 0);
                }
            }
        }
    }
    FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    const bool written = std::fwrite(layout.data(), 1, layout.size(), file) == layout.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
