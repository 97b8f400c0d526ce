// The judgement of a started program's window, made in one place: find the window the program
// made, wait until it is shown and has its first frame, read what the program drew (through X
// Composite where another window covers it) and decide. stipple-look prints it, the tests
// assert it and the benchmark times it.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"
#include "x_window.h"

struct Look {
    std::string title;                 // WM_NAME of the window to judge
    std::vector<std::string> command;  // the program's argv: its -geometry, -indirect
    std::chrono::milliseconds timeout{std::chrono::seconds(20)};  // for the window and frame
    std::vector<Window> before;  // windows of that title there before the start
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool close = true;  // close the window once judged, and wait for the end
    std::function<bool()> stopped = [] { return false; };  // a signal asks to stop waiting
};

// Why a window reaches off screen, each with advice of its own.
enum class OffScreenWhy {
    position,           // the position given puts part of it off screen
    cornerWithoutSize,  // a corner position (-0-0) with no size: the toolkit places it wrong
    screenTooSmall,     // no position can show it whole
    noPosition,         // no manager and no position: the toolkit's default, (-1, -1)
};

struct Judgement {
    enum class Kind {
        exact,         // every pixel as expected
        differs,       // `differing` pixels differ; `shot`, `expected`
        nothingDrawn,  // the window stayed black until the timeout
        offScreen,     // `why`: part of it cannot be read
        covered,       // `cover` hides part of it, and the server cannot read around it
        neverShown,    // made but never mapped; `xError` if the program printed one
        noWindow,      // no window of its own appeared
        ended,         // it ended before its window could be read: `status`, `signal`
        unreadable,    // shown, then unmapped or gone before it could be read
        stopped,       // `Look::stopped` said so
    };
    Kind kind = Kind::noWindow;
    Window window = None;
    WindowGeometry geometry;
    int screenWidth = 0, screenHeight = 0;
    Image shot, expected;
    long differing = 0;
    bool repainted = false;  // the first frame was drawn at the earlier size, then repainted
    OffScreenWhy why = OffScreenWhy::position;
    // The window that was over the program's when it was read (`cover`, its name and the
    // part of the program's window it hid), which Composite read around.
    Window cover = None;
    std::string coverName;
    WindowGeometry hidden;
    bool readThroughComposite = false;
    std::string xError;    // the first "X Error" line the program printed
    std::string renderer;  // the program's, or why it cannot be named
    // How the program ended, when it did: before the judgement or after the close.
    bool endedBeforeClose = false;
    std::optional<int> status;   // its exit status (128 + signal if killed)
    std::optional<int> signal;   // the signal that ended it
    double endedAtSeconds = 0;   // from the start
    bool closed = false;         // the window was closed
    double closedAtSeconds = 0;  // when, from the start
    bool endedInTime = true;     // once closed, it ended within the timeout
};

// Judges the window of `program`, which has been started on `display`; closes it and waits
// for the end if `look.close`. The caller prints what the result says.
Judgement judge(Display* display, Process& program, const Look& look);

// The renderer a program started as `command` with this environment gets, as far as this
// process can know it: the name its own direct context is given on `display`, or why there is
// none; for an indirect context (-indirect, LIBGL_ALWAYS_INDIRECT) a line saying that its
// renderer cannot be asked from here.
std::string rendererFor(Display* display, const std::vector<std::string>& command);

// The advice for a window off screen.
std::string offScreenAdvice(const Judgement& judgement);

// Whether `window` was made by the process `program` or one it started, as the server names
// the client (X-Resource), or, on a server that cannot name clients, by not being in `before`.
bool madeBy(Display* display, Window window, pid_t program, const std::vector<Window>& before);
