// One offscreen init, reshape and display, and nothing else worth counting: the program that
// scripts/bench runs under callgrind to see where the instructions of a frame go.
#include <GL/gl.h>

#include "offscreen_context.h"
#include "scene.h"

int main() {
    OffscreenContext context(350, 250);
    init();
    reshape(350, 250);
    display();
    glFinish();
    return 0;
}
