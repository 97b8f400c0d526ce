// The GL 1.x calls the scene and the floor program make, for a browser, where WebGL 2 has no
// fixed-function pipeline. clear, clear colour, viewport and flush are WebGL's own; the rest
// is the project's layer in gl.cpp. Names, types and values are the GL's own; the header is
// for this C++ project, so its types are C++ aliases, with C linkage for the functions.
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

// WebGL's own.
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
