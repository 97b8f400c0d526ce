// A private Xvfb: started on a free display that the server picks itself (-displayfd),
// reachable only through its local socket, and ended by the destructor.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "process.h"

class XServer {
  public:
    // Starts Xvfb with one 1280 x 1024 screen of `depth` bits a pixel (24; 15, 16 and 30 are
    // the others users meet) and `arguments` of its own, such as {"-extension", "GLX"} for a
    // display without GL, and connects to it. Throws std::runtime_error if it does not come up
    // within a few seconds.
    explicit XServer(int depth = 24, const std::vector<std::string>& arguments = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }  // ":N", for DISPLAY
    Display* display() const { return display_; }      // the tests' own connection

    // Ends the server abruptly, as a crash would; the tests' own connection is closed first.
    void kill();

  private:
    std::unique_ptr<Process> server_;
    std::string name_;
    Display* display_ = nullptr;
};

// Where the X servers on this machine keep display N's lock file and local socket: fixed
// paths, the same for every server, whatever TMPDIR says.
std::string xLockFile(int display);    // /tmp/.XN-lock
std::string xSocketFile(int display);  // /tmp/.X11-unix/XN
