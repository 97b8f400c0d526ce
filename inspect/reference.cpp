// The reference image. The byte tables here are typed from the published mask tables, not
// taken from the program, so a fault in the program's masks shows up as a difference.
#include "reference.h"

#include <cstddef>

namespace {

constexpr Rgba white{255, 255, 255, 255};
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba background{0, 0, 0, 0};

MaskBytes repeatRows(std::uint8_t even0, std::uint8_t odd0) {
    MaskBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = (i / 4) % 2 == 0 ? even0 : odd0;
    }
    return bytes;
}

MaskBytes lettersLH() {
    MaskBytes bytes{};
    for (std::size_t row = 0; row <= 28; ++row) {
        bytes[row * 4 + 1] = 0x01;
        bytes[row * 4 + 2] = 0x01;
        bytes[row * 4 + 3] = 0x01;
    }
    bytes[0] = 0xFF;           // row 0: the L's foot
    bytes[16 * 4 + 2] = 0xFF;  // row 16: the H's crossbar
    return bytes;
}

}  // namespace

// clang-format off
const MaskBytes flyBytes = {
    0x00, 0x00, 0x00, 0x00,   0x00, 0x00, 0x00, 0x00,   // rows 0, 1
    0x03, 0x80, 0x01, 0xC0,   0x06, 0xC0, 0x03, 0x60,   // rows 2, 3
    0x04, 0x60, 0x06, 0x20,   0x04, 0x30, 0x0C, 0x20,   // rows 4, 5
    0x04, 0x18, 0x18, 0x20,   0x04, 0x0C, 0x30, 0x20,   // rows 6, 7
    0x04, 0x06, 0x60, 0x20,   0x44, 0x03, 0xC0, 0x22,   // rows 8, 9
    0x44, 0x01, 0x80, 0x22,   0x44, 0x01, 0x80, 0x22,   // rows 10, 11
    0x44, 0x01, 0x80, 0x22,   0x44, 0x01, 0x80, 0x22,   // rows 12, 13
    0x44, 0x01, 0x80, 0x22,   0x44, 0x01, 0x80, 0x22,   // rows 14, 15
    0x66, 0x01, 0x80, 0x66,   0x33, 0x01, 0x80, 0xCC,   // rows 16, 17
    0x19, 0x81, 0x81, 0x98,   0x0C, 0xC1, 0x83, 0x30,   // rows 18, 19
    0x07, 0xE1, 0x87, 0xE0,   0x03, 0x3F, 0xFC, 0xC0,   // rows 20, 21
    0x03, 0x31, 0x8C, 0xC0,   0x03, 0x33, 0xCC, 0xC0,   // rows 22, 23
    0x06, 0x64, 0x26, 0x60,   0x0C, 0xCC, 0x33, 0x30,   // rows 24, 25
    0x18, 0xCC, 0x33, 0x18,   0x10, 0xC4, 0x23, 0x08,   // rows 26, 27
    0x10, 0x63, 0xC6, 0x08,   0x10, 0x30, 0x0C, 0x08,   // rows 28, 29
    0x10, 0x18, 0x18, 0x08,   0x10, 0x00, 0x00, 0x08,   // rows 30, 31
};
// clang-format on

// Even rows AA AA AA AA, odd rows 55 55 55 55.
const MaskBytes halftoneBytes = repeatRows(0xAA, 0x55);

// Row 0: FF 01 01 01; rows 1 to 28: 00 01 01 01 but row 16: 00 01 FF 01; rows 29 to 31: 0.
const MaskBytes myInitialBytes = lettersLH();

bool maskBit(const MaskBytes& mask, int column, int row) {
    const auto byte =
        mask[static_cast<std::size_t>(row) * 4 + static_cast<std::size_t>(column / 8)];
    return ((byte >> (7 - column % 8)) & 1) != 0;
}

// clang-format off
const std::array<ExpectedRectangle, 4> expectedScene = {{
    //  x1   y1   x2   y2   colour  mask
    {   25,  25, 125, 125,  white,  nullptr         },
    {  125,  25, 225, 125,  white,  &flyBytes       },
    {  225,  25, 325, 125,  white,  &halftoneBytes  },
    {   25, 125, 325, 225,  red,    &myInitialBytes },
}};
// clang-format on

Image expectedImage(int width, int height) {
    Image image(width, height, background);
    for (const ExpectedRectangle& r : expectedScene) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The centre (x + 0.5, y + 0.5) lies inside [x1, x2) x [y1, y2) exactly when
                // x1 <= x < x2, since the corners are whole numbers.
                const bool inside = x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
                if (inside && (r.mask == nullptr || maskBit(*r.mask, x % 32, y % 32))) {
                    image.at(x, y) = r.colour;
                }
            }
        }
    }
    return image;
}

Image imageDrawnAtEarlierSize(int width, int height, int drawnWidth, int drawnHeight) {
    const Image drawn = expectedImage(drawnWidth, drawnHeight);
    Image image(width, height, background);
    // Rows count up from the bottom, so the top-left corner is row height - drawnHeight.
    for (int y = 0; y < drawnHeight && height - drawnHeight + y >= 0; ++y) {
        for (int x = 0; x < drawnWidth && x < width; ++x) {
            image.at(x, height - drawnHeight + y) = drawn.at(x, y);
        }
    }
    return image;
}

Image blankImage(int width, int height) {
    return Image(width, height, background);
}
