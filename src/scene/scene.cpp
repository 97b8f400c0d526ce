// The scene: a solid white square, two white squares seen through stipple masks, and a red
// banner through a third, all given in window pixels from the lower-left corner.
#include "scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>

#include "masks.h"

namespace {

struct Rectangle {
    GLfloat x1, y1, x2, y2;
    GLfloat colour[3];
    const StipplePattern* mask;  // nullptr: drawn solid
};

// Drawn in this order. Shared edges at x = 125, x = 225 and y = 125 give each pixel to one
// rectangle only, since the GL fills a pixel when its centre lies inside.
// clang-format off
constexpr std::array<Rectangle, 4> scene = {{
    //  x1     y1     x2     y2      colour (r, g, b)   mask
    {  25.0F,  25.0F, 125.0F, 125.0F, {1.0F, 1.0F, 1.0F}, nullptr    },
    { 125.0F,  25.0F, 225.0F, 125.0F, {1.0F, 1.0F, 1.0F}, &fly       },
    { 225.0F,  25.0F, 325.0F, 125.0F, {1.0F, 1.0F, 1.0F}, &halftone  },
    {  25.0F, 125.0F, 325.0F, 225.0F, {1.0F, 0.0F, 0.0F}, &myInitial },
}};
// clang-format on

}  // namespace

void init() {
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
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
    for (const Rectangle& rectangle : scene) {
        glColor3fv(rectangle.colour);
        if (rectangle.mask != nullptr) {
            // The GL copies the mask now, and tiles it over the whole window from the
            // window's lower-left corner: pixel (x, y) is drawn when bit (x mod 32, y mod 32)
            // is set. The mask does not start at the rectangle's corner.
            glEnable(GL_POLYGON_STIPPLE);
            glPolygonStipple(rectangle.mask->data());
        } else {
            glDisable(GL_POLYGON_STIPPLE);
        }
        glRectf(rectangle.x1, rectangle.y1, rectangle.x2, rectangle.y2);
    }
    // Stippling is off again at the end of every frame, so the solid square of the next
    // frame is solid too.
    glDisable(GL_POLYGON_STIPPLE);
    // The window is single-buffered: nothing swaps buffers, and the flush is what makes the
    // frame appear.
    glFlush();
}
