// Writes the reference image of the scene for a window size, for the browser tests: the
// same image the desktop tests compare with (reference.*), as raw RGBA bytes,
// bottom row first. Built with Emscripten and run by Node.js: reference-image.js W H FILE.
#include <cstdio>
#include <cstdlib>

#include "reference.h"

static_assert(sizeof(Rgba) == 4, "the file holds 4 bytes a pixel");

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
    const Image image = expectedImage(width, height);
    FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    const bool written = std::fwrite(image.pixels.data(), sizeof(Rgba), image.pixels.size(),
                                     file) == image.pixels.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
