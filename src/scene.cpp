// The scene: a solid white square, two white squares seen through stipple masks, and a red
// banner through a third, all given in window pixels from the lower-left corner.
#include "scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "masks.h"

void init() {
    glClearColor(0.0, 0.0, 0.0, 0.0);
    glShadeModel(GL_FLAT);
}

void reshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero width or height makes this projection degenerate: the GL refuses it with
    // GL_INVALID_VALUE and keeps the identity, so nothing shows until the next real size.
    // No GL error is queried anywhere in the program.
    gluOrtho2D(0.0, static_cast<GLdouble>(width), 0.0, static_cast<GLdouble>(height));
    // The model-view matrix is never touched and stays the identity, so scene units are
    // window pixels.
}

void display() {
    glClear(GL_COLOR_BUFFER_BIT);

    // The first square is solid: stippling is off here in every frame.
    // Shared edges at x = 125, x = 225 and y = 125 give each pixel to one rectangle only,
    // since the GL fills a pixel when its centre lies inside.
    glColor3f(1.0, 1.0, 1.0);
    glRectf(25.0, 25.0, 125.0, 125.0);

    // Stippling goes on once; each mask is then installed just before its rectangle (the GL
    // copies it at the call). The mask is tiled over the whole window from the window's
    // lower-left corner, not from the rectangle's: pixel (x, y) is drawn when bit
    // (x mod 32, y mod 32) is set, so the fly square's first column, 125, shows mask column 29.
    glEnable(GL_POLYGON_STIPPLE);
    glPolygonStipple(fly.data());
    glRectf(125.0, 25.0, 225.0, 125.0);
    glPolygonStipple(halftone.data());
    glRectf(225.0, 25.0, 325.0, 125.0);

    glColor3f(1.0, 0.0, 0.0);
    glPolygonStipple(myInitial.data());
    glRectf(25.0, 125.0, 325.0, 225.0);

    // Stippling is off again at the end of every frame, so the next frame's solid square is
    // solid too.
    glDisable(GL_POLYGON_STIPPLE);
    // The window is single-buffered: nothing swaps buffers, and the flush is what makes the
    // frame appear.
    glFlush();
}
