// The built program running on a private X server, as the acceptance tests meet it: started
// as a child process, its window found by title, looked at, resized and closed from outside.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "process.h"
#include "x_server.h"
#include "x_window.h"

// The GL rasteriser the program draws with: Mesa's llvmpipe, or its independent softpipe.
enum class Rasteriser { llvmpipe, softpipe };
const char* rasteriserName(Rasteriser rasteriser);
inline void PrintTo(Rasteriser rasteriser, std::ostream* out) {
    *out << rasteriserName(rasteriser);
}

struct Launch {
    std::vector<std::string> args;  // after argv[0]
    std::string argv0;              // empty: the program's absolute path
    std::string executable;         // empty: the built program
    std::string workingDirectory;   // empty: the test's own
    std::string title;              // the window's title to find it by; empty: argv[0]
    // Ahead of the toolkit's and the test's arguments: the program a runner such as Wine is
    // to start.
    std::vector<std::string> leadingArgs;
    // Also wait for the window to be mapped before looking at it: Wine names its window while
    // it still has the size of a framed window, and gives it its real size just before mapping.
    bool waitForMap = false;
    // How long the window may take to appear: longer where a runner first has work of its own.
    std::chrono::milliseconds appearsWithin = std::chrono::seconds(10);
    Rasteriser rasteriser = Rasteriser::llvmpipe;
    // With no window manager the toolkit's default spot is (-1, -1), partly off screen,
    // where the window cannot be read back; -geometry +0+0 puts it wholly on screen.
    bool atOrigin = true;
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
};

// The built program's absolute path.
std::string programPath();

// The variables a client needs to reach a display: DISPLAY, and XAUTHORITY where the server
// asks for a cookie (Xwayland under a compositor does).
using DisplayEnvironment = std::vector<std::pair<std::string, std::string>>;

class StippleWindow {
  public:
    // Starts the program on `server` and waits up to launch.appearsWithin for its window.
    StippleWindow(XServer& server, Launch launch = {});
    // The same on any display: `display` is the tests' own connection to it, `environment`
    // what the program is given to reach it.
    StippleWindow(Display* display, const DisplayEnvironment& environment, Launch launch = {});

    // A program already started, and the window found of it (as the judgement gives them).
    StippleWindow(Display* display, std::unique_ptr<Process> process, Window window,
                  std::string title);

    Process& process() { return *process_; }
    Window window() const { return window_; }  // None if the window never appeared
    const std::string& title() const { return title_; }

    WindowGeometry geometry() const;

    // Empty if the window is no larger than the screen; else says so, with the size found.
    std::string sizeBeyondScreen() const;

    // Waits until the window shows exactly the scene at its current size; false if it does
    // not within `timeout`, with `last` set to what it showed. A window larger than the screen
    // is not read at all: that is a fatal failure of the test, at once, naming its size.
    bool showsScene(Image* last = nullptr,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Resizes or moves the window from outside and waits for the server to have done it.
    void resize(int width, int height);
    void move(int x, int y);

    // WM_DELETE_WINDOW, then up to `timeout` for the process to end; its status, if it did.
    std::optional<int> close(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Resident memory of the process in KiB, from /proc.
    long residentKiB() const;

  private:
    Display* display_;
    std::unique_ptr<Process> process_;
    std::string title_;
    Window window_ = None;
};
