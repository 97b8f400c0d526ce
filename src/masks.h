// The three 32 x 32 stipple masks the scene is drawn through.
// Each is a constant table in the layout glPolygonStipple reads; masks.cpp draws their pictures.
#pragma once

#include <array>

// 32 rows of 4 bytes, bottom row first; within a byte the most significant bit is the
// leftmost pixel. This is what the GL expects under its default pixel-unpacking state.
using StipplePattern = std::array<unsigned char, 128>;

extern const StipplePattern fly;        // an insect, mirror-symmetric
extern const StipplePattern halftone;   // a one-pixel checkerboard, half the bits set
extern const StipplePattern myInitial;  // the capitals L and H in one-pixel strokes
