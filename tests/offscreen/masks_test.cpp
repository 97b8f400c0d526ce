// The program's masks, byte for byte and bit for bit, against the published tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iomanip>
#include <sstream>
#include <string>

#include "masks.h"
#include "reference.h"

namespace {

struct MaskCase {
    const char* name;
    const StipplePattern& program;
    const MaskBytes& published;
    int bitsSet;
};

const MaskCase maskCases[] = {
    {"fly", fly, flyBytes, 246},
    {"halftone", halftone, halftoneBytes, 512},
    {"myInitial", myInitial, myInitialBytes, 102},
};

std::string rowBytes(const StipplePattern& mask, int row) {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::setfill('0');
    for (std::size_t k = 0; k < 4; ++k) {
        out << (k == 0 ? "" : " ") << std::setw(2)
            << int{mask[static_cast<std::size_t>(row) * 4 + k]};
    }
    return out.str();
}

int countBits(const StipplePattern& mask) {
    int count = 0;
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 32; ++column) {
            count += maskBit(mask, column, row) ? 1 : 0;
        }
    }
    return count;
}

TEST(Masks, BytesAreThePublishedTables) {
    for (const MaskCase& m : maskCases) {
        for (int row = 0; row < 32; ++row) {
            const std::ptrdiff_t offset = std::ptrdiff_t{row} * 4;
            const auto first = m.program.begin() + offset;
            EXPECT_TRUE(std::equal(first, first + 4, m.published.begin() + offset))
                << m.name << " row " << row << " is " << rowBytes(m.program, row);
        }
    }
}

TEST(Masks, BitCounts) {
    for (const MaskCase& m : maskCases) {
        EXPECT_EQ(countBits(m.program), m.bitsSet) << m.name;
    }
}

TEST(Masks, FlyIsMirrorSymmetric) {
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 16; ++column) {
            EXPECT_EQ(maskBit(fly, column, row), maskBit(fly, 31 - column, row))
                << "row " << row << ", columns " << column << " and " << 31 - column;
        }
    }
}

// The layout in one example: fly's row 2 is 03 80 01 C0, so of the third row from the
// bottom exactly columns 6, 7, 8 (the 80) and 23 (the 01), 24, 25 are set.
TEST(Masks, FlyRowTwoShowsTheByteLayout) {
    EXPECT_EQ(rowBytes(fly, 2), "03 80 01 C0");
    for (int column = 0; column < 32; ++column) {
        const bool set = column == 6 || column == 7 || column == 8 || column == 23 ||
                         column == 24 || column == 25;
        EXPECT_EQ(maskBit(fly, column, 2), set) << "column " << column;
    }
}

// Tiled, the figures are kept apart by empty rows.
TEST(Masks, BlankBandsBetweenTiledFigures) {
    const struct {
        const char* name;
        const StipplePattern& mask;
        int firstRow, lastRow;
    } bands[] = {{"fly", fly, 0, 1}, {"myInitial", myInitial, 29, 31}};
    for (const auto& band : bands) {
        for (int row = band.firstRow; row <= band.lastRow; ++row) {
            EXPECT_EQ(rowBytes(band.mask, row), "00 00 00 00") << band.name << " row " << row;
        }
    }
}

// Read the other way round (least significant bit first, or top row first) the checkerboard
// would change phase; in the GL's default layout the window's pixel (0, 0) is drawn.
TEST(Masks, HalftonePassesExactlyWhereColumnPlusRowIsEven) {
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 32; ++column) {
            EXPECT_EQ(maskBit(halftone, column, row), (column + row) % 2 == 0)
                << "column " << column << ", row " << row;
        }
    }
}

// The L's stem is the last column of the tile and its foot the first eight columns of row 0:
// a span that starts on a tile boundary sees a foot whose stem lies in the tile to its left.
TEST(Masks, MyInitialFootJoinsTheStemOfTheTileToItsLeft) {
    for (int row = 0; row < 32; ++row) {
        EXPECT_EQ(maskBit(myInitial, 31, row), row <= 28) << "stem, row " << row;
        EXPECT_EQ(maskBit(myInitial, 0, row), row == 0) << "foot, row " << row;
    }
}

}  // namespace
