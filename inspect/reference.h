// What the window should show, worked out independently of the program: the masks re-typed
// from their published byte tables, the four rectangles, and the GL's fill and stipple rules.
#pragma once

#include <array>
#include <cstdint>

#include "image.h"

using MaskBytes = std::array<std::uint8_t, 128>;

// The masks as byte tables, bottom row first, most significant bit leftmost.
extern const MaskBytes flyBytes;
extern const MaskBytes halftoneBytes;
extern const MaskBytes myInitialBytes;

// Whether the mask lets a fragment through at (column, row), both 0..31, row 0 at the bottom.
bool maskBit(const MaskBytes& mask, int column, int row);

// The window's size at start, which the program asks for; the scene is drawn at one pixel a
// unit, so this is also the size a frame is drawn at before any resize.
inline constexpr int sceneWidth = 350;
inline constexpr int sceneHeight = 250;

struct ExpectedRectangle {
    int x1, y1, x2, y2;  // integer corners, in window pixels
    Rgba colour;
    const MaskBytes* mask;  // nullptr: solid
};

// The scene in drawing order.
extern const std::array<ExpectedRectangle, 4> expectedScene;

// A pixel of the last rectangle a frame fills, in the foot of the banner's first L (mask
// column 1, row 0): once it shows the banner's red, the whole frame has landed.
struct ScenePixel {
    int x, y;
    Rgba colour;
};
inline constexpr ScenePixel lastDrawnPixel{33, 128, Rgba{255, 0, 0, 255}};

// The image a width x height window shows once the scene is drawn. A pixel belongs to a
// rectangle when its centre lies inside; a stippled rectangle covers it only where bit
// (x mod 32, y mod 32) of its mask is set, counted from the window's lower-left corner;
// elsewhere the pixel keeps the background, black with alpha 0.
Image expectedImage(int width, int height);

// What a width x height window shows when the GL drew its frame into a buffer of the
// window's earlier size, drawnWidth x drawnHeight, and put that at the window's top-left
// corner, X's origin; the rest black. Mesa's software GLX path does this when a manager
// resizes the window before its first frame (see the README's known issues).
Image imageDrawnAtEarlierSize(int width, int height, int drawnWidth, int drawnHeight);

// A window that shows nothing of the scene.
Image blankImage(int width, int height);
