// The browser's GL: the GL 1.x calls the scene and the floor program make, over WebGL 2,
// which has no fixed-function pipeline. Names, types and values are the GL's own; the header
// is for this C++ project, so its types are C++ aliases, with C linkage for the functions.
//
// What it implements: glClear, glClearColor, glViewport and glFlush are WebGL's own, which
// the layer passes on. The layer (gl.cpp) keeps the state the other calls set, as the GL
// defines it: both matrices (in double), the matrix mode, the current colour, the shade model,
// the stipple switch and a copy of the installed mask (all ones until the first
// glPolygonStipple). glRectf draws through one shader that applies the stipple rule: a
// fragment at window pixel (x, y) is drawn only if bit (x mod 32, y mod 32) of the mask is set.
// For the page, it records each frame from glClear to glFlush: the clear colour, and each
// rectangle in window pixels with its colour and the mask it was drawn through.
//
// What it refuses: every other GL call (no glBegin, no lighting, no texturing, no matrix
// stack, no pixel-store state: masks are read as the GL's default unpacking reads them).
// Like the program, it reports nothing: an argument the GL would refuse (an unknown matrix
// mode, a degenerate glOrtho) leaves the state as it was, and no GL error is recorded.
#pragma once

extern "C" {

using GLenum = unsigned int;
using GLbitfield = unsigned int;
using GLubyte = unsigned char;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;

#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_POLYGON_STIPPLE 0x0B42
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01

// WebGL's own, noted in the frame's record on the way.
void glClear(GLbitfield mask);
void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glFlush();

// The layer's. glEnable and glDisable keep GL_POLYGON_STIPPLE for themselves and hand every
// other capability to WebGL.
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glShadeModel(GLenum mode);
void glMatrixMode(GLenum mode);
void glLoadIdentity();
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
             GLdouble zFar);
void glColor3f(GLfloat red, GLfloat green, GLfloat blue);
void glPolygonStipple(const GLubyte* mask);
void glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2);
}
