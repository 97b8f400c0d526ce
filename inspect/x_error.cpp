// The X error line of the stand-ins, with the request named from Xlib's own error database.
#include "x_error.h"

#include <cstdio>
#include <string>

int printXError(Display* display, XErrorEvent* event) {
    char text[256];
    XGetErrorText(display, event->error_code, text, sizeof text);
    char request[256];
    XGetErrorDatabaseText(display, "XRequest", std::to_string(event->request_code).c_str(), "",
                          request, sizeof request);
    std::fprintf(stderr,
                 "X Error of failed request:  %s\n  Major opcode of failed request:  %d (%s)\n",
                 text, event->request_code, request);
    std::fflush(stderr);
    return 0;
}
