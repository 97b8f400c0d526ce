// Writes the package's icon: the expected scene as the program shows it in a square window of
// the given size (inspect/'s reference, the same image the tests compare with), as a PNG.
// Built and run by packaging/CMakeLists.txt: scene-icon SIZE FILE.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "image.h"
#include "reference.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE FILE\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 1) {
        std::fprintf(stderr, "%s: the size must be at least 1\n", argv[0]);
        return 2;
    }
    Image icon = expectedImage(size, size);
    // The reference's black is transparent (the tests compare without alpha); the window is not.
    for (Rgba& pixel : icon.pixels) {
        pixel.a = 255;
    }
    try {
        writePng(icon, argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
