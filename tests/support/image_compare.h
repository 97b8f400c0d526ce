// Exact image comparison for the tests: a mismatch says where, and leaves PNGs behind for a
// person to look at.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "image.h"

// Exact comparison (samePixel, in image.h), no tolerance. On a mismatch the message gives the
// count and the first few pixels, and observed, expected and difference PNGs are written
// under the build tree, named after `name`.
testing::AssertionResult imagesEqual(const Image& expected, const Image& observed,
                                     const std::string& name, Alpha alpha = Alpha::compared);
