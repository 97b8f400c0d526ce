// The stand-ins' counts, from the expected scene.
#include "stand_ins.h"

#include "reference.h"

std::string nearMissSaid() {
    // The total is 350 x 250 = 87500, so the text begins "9 of 87500".
    return std::to_string(nearMissPixels) + " of 87500 pixels differ from the expected scene";
}

long whitePixels() {
    long count = 0;
    for (const Rgba& p : expectedImage(350, 250).pixels) {
        count += p.r == 255 && p.g == 255 && p.b == 255 ? 1 : 0;
    }
    return count;
}

long markedPixels(const Image& difference) {
    long count = 0;
    for (const Rgba& pixel : difference.pixels) {
        // Alpha is left out: opaque black (0, 0, 0, 255) counts as no difference, and (0, 0, 1,
        // 255) counts once.
        count += pixel.r != 0 || pixel.g != 0 || pixel.b != 0 ? 1 : 0;
    }
    return count;
}
