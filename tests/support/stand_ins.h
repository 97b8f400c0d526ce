// What the stand-ins of tests/support/stand_ins draw, for the groups that run them in the
// program's place (each one's path is STIPPLE_NAME, STIPPLE_NEAR_MISS for stipple-near-miss),
// and the counts a check of them gives.
#pragma once

#include <string>

#include "image.h"

// The near miss has one bit of fly off (row 21, column 15), drawn at 3 x 3 places of the fly's
// rectangle.
inline constexpr long nearMissPixels = 9;

// What a check of the near miss at 350 x 250 says: "N of 87500 pixels differ from the
// expected scene".
std::string nearMissSaid();

// The pixels of the scene's white squares at 350 x 250, which the blue and the grey misses
// draw in another colour: all of them differ.
long whitePixels();

// The pixels of a difference image that are not black: those that differ.
long markedPixels(const Image& difference);
