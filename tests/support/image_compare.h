// Exact image comparison for the tests: a mismatch says where, and leaves PNGs behind for a
// person to look at.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "image.h"

// Whether alpha takes part in a comparison: an X window of depth 24 has none to read back.
enum class Alpha { compared, ignored };

// Exact comparison. The scene is flat colours on integer edges with no blending, so every
// pixel has exactly one right value on any conforming GL and no tolerance is needed.
// On a mismatch the message gives the count and the first few pixels, and observed,
// expected and difference PNGs are written under the build tree, named after `name`.
testing::AssertionResult imagesEqual(const Image& expected, const Image& observed,
                                     const std::string& name, Alpha alpha = Alpha::compared);
