// A desktop for the window tests, the kind users sit at: a private Xvfb with a real window
// manager (openbox, i3), or a private headless mutter whose Xwayland is the X server, as on
// GNOME under Wayland. Started by the test and ended, with all it spawned, by the destructor.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "stipple_window.h"
#include "x_server.h"

enum class DesktopKind { openbox, i3Tiled, i3Floating, mutterXwayland };

// What each desktop does, as found by running the program on it. A test skips, saying why,
// what a desktop cannot do.
struct DesktopTraits {
    const char* name;         // the row's name in test output
    bool keepsRequestedSize;  // false: a tiling manager gives the window a size of its own
    bool resizesOnRequest;    // carries out _NET_MOVERESIZE_WINDOW
    bool minimises;           // carries out an iconify request (WM_CHANGE_STATE)
    bool keyReachesManager;   // a synthetic key (XTest) reaches the manager's bindings
    bool screenReadable;      // the root window holds what is on screen
    bool outlivesManager;     // the X server stays when the manager dies, so it can be replaced
};
const DesktopTraits& traitsOf(DesktopKind kind);
inline void PrintTo(DesktopKind kind, std::ostream* out) {
    *out << traitsOf(kind).name;
}

class Desktop {
  public:
    // Starts the desktop and waits until its manager answers (_NET_SUPPORTING_WM_CHECK):
    // a window mapped before that may never be managed. Throws std::runtime_error.
    explicit Desktop(DesktopKind kind);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const DesktopTraits& traits() const { return traitsOf(kind_); }
    Display* display() const { return display_; }  // the tests' own connection
    const DisplayEnvironment& environment() const { return environment_; }

    // Another connection to the desktop's display, as another client would open it; the
    // caller closes it. nullptr if it cannot connect.
    Display* connect() const;

    // What the window manager has written to its standard error so far.
    std::string managerErrors() const { return manager_ != nullptr ? manager_->errors() : ""; }

    // Kills the window manager, as a crash would, and starts another of the same kind.
    void replaceManager();

  private:
    void startManager();
    void startMutter();
    void shutDown();

    DesktopKind kind_;
    std::string folder_;  // HOME, the XDG folders and the runtime folder; removed at the end
    std::unique_ptr<XServer> xvfb_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> manager_;
    Display* display_ = nullptr;
    DisplayEnvironment environment_;
};

// Requests to the window manager, sent as a pager or a taskbar sends them (EWMH).
void requestClose(Display* display, Window window);     // _NET_CLOSE_WINDOW
void requestActivate(Display* display, Window window);  // _NET_ACTIVE_WINDOW: raise, focus, restore
void requestMoveResize(Display* display, Window window, int x, int y, int width, int height);

// The client's WM_STATE as its manager set it (1 normal, 3 iconic), or -1 if it has none.
long wmState(Display* display, Window window);

// The manager's check window (_NET_SUPPORTING_WM_CHECK), or None if no manager answers.
Window managerCheckWindow(Display* display);
