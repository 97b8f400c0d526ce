// gluOrtho2D for the browser layer, exactly as GLU defines it.
#include <GL/glu.h>

void gluOrtho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top) {
    glOrtho(left, right, bottom, top, -1.0, 1.0);
}
