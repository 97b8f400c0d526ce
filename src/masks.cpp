// The masks, drawn as pictures: one Row a line, top row first as on screen, '#' for a bit
// that lets a fragment through and '.' for one that does not. Every Row is turned into the
// GL's bytes while compiling, where it is written, so a malformed row fails the build there.
#include "masks.h"

#include <cstddef>

// Not constexpr, so a Row whose making calls one cannot be made while compiling: the compiler
// stops at that row and quotes the function's name, which says what is wrong with it. Nothing
// calls them at run time, so they are never defined (and declared outside the unnamed
// namespace, where an undefined function is a warning).
void thisRowIsShorterThan32Pixels();
void thisRowIsLongerThan32Pixels();
void thisRowHasAPixelThatIsNeitherHashNorDot();

namespace {

constexpr std::size_t maskSize = 32;

// One line of a picture as the four bytes the GL reads for it. The most significant bit of a
// byte is the leftmost of its eight pixels, so the pixel in column c is bit 7 - c % 8 of byte
// c / 8. consteval: every Row is made while compiling. explicit: each row is written Row{...},
// its own expression, so that an error in it is reported at its own line and not at the end
// of the picture, as it would be for a list of bare strings.
struct Row {
    consteval explicit Row(const char* pixels) {
        for (std::size_t column = 0; column < maskSize; ++column) {
            const char pixel = pixels[column];
            if (pixel == '\0') {
                thisRowIsShorterThan32Pixels();
            } else if (pixel != '#' && pixel != '.') {
                thisRowHasAPixelThatIsNeitherHashNorDot();
            } else if (pixel == '#') {
                unsigned char& byte = bytes[column / 8];
                byte = static_cast<unsigned char>(byte | (0x80U >> (column % 8)));
            }
        }
        if (pixels[maskSize] != '\0') {
            thisRowIsLongerThan32Pixels();
        }
    }
    unsigned char bytes[4]{};
};
using Picture = Row[maskSize];

// The GL reads the bottom row first: picture line `line`, counted from the top, is mask row
// 31 - line, bytes 4 * row to 4 * row + 3.
constexpr StipplePattern toPattern(const Picture& picture) {
    StipplePattern pattern{};
    for (std::size_t line = 0; line < maskSize; ++line) {
        const std::size_t row = maskSize - 1 - line;
        for (std::size_t byte = 0; byte < 4; ++byte) {
            pattern[row * 4 + byte] = picture[line].bytes[byte];
        }
    }
    return pattern;
}

// clang-format off
constexpr Picture flyPicture = {
    Row{"...#........................#..."},
    Row{"...#.......##......##.......#..."},
    Row{"...#......##........##......#..."},
    Row{"...#.....##...####...##.....#..."},
    Row{"...#....##...#....#...##....#..."},
    Row{"...##...##..##....##..##...##..."},
    Row{"....##..##..##....##..##..##...."},
    Row{".....##..##..#....#..##..##....."},
    Row{"......##..##..####..##..##......"},
    Row{"......##..##...##...##..##......"},
    Row{"......##..############..##......"},
    Row{".....######....##....######....."},
    Row{"....##..##.....##.....##..##...."},
    Row{"...##..##......##......##..##..."},
    Row{"..##..##.......##.......##..##.."},
    Row{".##..##........##........##..##."},
    Row{".#...#.........##.........#...#."},
    Row{".#...#.........##.........#...#."},
    Row{".#...#.........##.........#...#."},
    Row{".#...#.........##.........#...#."},
    Row{".#...#.........##.........#...#."},
    Row{".#...#.........##.........#...#."},
    Row{".#...#........####........#...#."},
    Row{".....#.......##..##.......#....."},
    Row{".....#......##....##......#....."},
    Row{".....#.....##......##.....#....."},
    Row{".....#....##........##....#....."},
    Row{".....#...##..........##...#....."},
    Row{".....##.##............##.##....."},
    Row{"......###..............###......"},
    Row{"................................"},
    Row{"................................"},
};

// Every pixel whose column plus row is even, so that the window's pixel (0, 0) is drawn.
constexpr Picture halftonePicture = {
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
    Row{".#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#"},
    Row{"#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#."},
};

// The L's foot is at the far left of the bottom row and its stem at the far right: tiled
// across the window, each foot meets the stem of the tile to its left. Then the H.
constexpr Picture myInitialPicture = {
    Row{"................................"},
    Row{"................................"},
    Row{"................................"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#########.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"...............#.......#.......#"},
    Row{"########.......#.......#.......#"},
};
// clang-format on

}  // namespace

constexpr StipplePattern fly = toPattern(flyPicture);
constexpr StipplePattern halftone = toPattern(halftonePicture);
constexpr StipplePattern myInitial = toPattern(myInitialPicture);

static_assert(sizeof(fly) == 128, "a stipple pattern is 32 rows of 4 bytes");
