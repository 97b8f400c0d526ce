// stipple: opens one window and shows the polygon-stippling scene in it.
// This file only wires the window toolkit to the scene; everything drawn is in scene.cpp.
#include <GL/glut.h>

#include "scene.h"

int main(int argc, char** argv) {
    // The toolkit takes its own options (-display, -geometry, ...) out of the command line;
    // the program has none and ignores whatever is left.
    // On Windows, <GL/glut.h> turns glutInit and glutCreateWindow into variants that are
    // also handed the C library's exit(), through which the toolkit then ends the process.
    glutInit(&argc, argv);
    // Single-buffered RGBA, no depth or stencil: display() ends each frame with a flush.
    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
    glutInitWindowSize(350, 250);
    glutCreateWindow(argv[0]);

    init();
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);

    // The toolkit ends the process when the window is closed; this loop does not return.
    glutMainLoop();
    return 0;
}
