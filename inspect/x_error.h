// How a stand-in that hits an X protocol error on purpose says so: as Xlib's default handler
// does, so that what reads a program's output sees the line a real program prints, but
// without ending the process, which then goes on as its own case needs.
#pragma once

#include <X11/Xlib.h>

// An error handler for XSetErrorHandler: writes the error and the request that failed to
// standard error, named as Xlib names them ("X Error of failed request:  BadMatch (invalid
// parameter attributes)", "  Major opcode of failed request:  73 (X_GetImage)"), and returns.
int printXError(Display* display, XErrorEvent* event);
