// The one GLU call the scene makes, for a browser: gluOrtho2D, which GLU defines as glOrtho
// with a near plane of -1 and a far plane of 1.
#pragma once

#include <GL/gl.h>

extern "C" {

void gluOrtho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top);
}
