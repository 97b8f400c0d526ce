// The judgement of a program's window, made in one place: start the program, find the window
// it made, watch which of its pixels the program draws (X DAMAGE) and what the program is
// doing (/proc), read the frame once it is drawn and the program waits for events (through X
// Composite where another window covers it) and decide. stipple-look prints it, the tests
// assert it and the benchmark times it.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "process.h"
#include "x_window.h"

// How long a program must have drawn nothing and used no CPU, with a thread waiting for
// events, for its frame to be taken as final; a frame takes a few milliseconds to draw here.
constexpr std::chrono::milliseconds quietBeforeVerdict{150};

// What to start and how to look at it: the judgement starts the program itself, so that it
// watches the window from the moment it is made.
struct Look {
    std::vector<std::string> command;  // the program and its arguments (-geometry, -display, ...)
    std::vector<std::pair<std::string, std::string>> setEnv;  // added to ours for it
    std::vector<std::string> unsetEnv;                        // taken out of ours for it
    std::string workingDirectory;                             // empty: ours
    std::string title;  // WM_NAME of the window to judge; empty: command.front()
    // The limit for a program still busy: drawing, or not yet waiting for events.
    std::chrono::milliseconds timeout{std::chrono::seconds(20)};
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
        nothingDrawn,  // the program drew nothing (or only black) and waits for events
        hangs,         // it printed `xError`, then drew no frame and waits for nothing
        elsewhere,     // its arguments send the window elsewhere (`elsewhere`): not started
        cannotTell,    // the server cannot say which pixels the program drew (no DAMAGE)
        offScreen,     // `why`: part of it cannot be read
        covered,       // `cover` hides part of it, and the server cannot read around it
        neverShown,    // made but never mapped; `xError` if the program printed one
        noWindow,      // no window of its own appeared
        ended,         // it ended before its window could be read: `status`, `signal`
        unreadable,    // shown, then unmapped or gone before it could be read
        stopped,       // `Look::stopped` said so
    };
    Kind kind = Kind::noWindow;
    std::unique_ptr<Process> program;  // what was started, for its output and its end
    std::vector<std::string> command;  // what was started: the look's, -geometry +0+0 added
    bool managed = false;              // a window manager runs on the display
    bool placed = false;               // -geometry +0+0 added: no manager, no position given
    std::string elsewhere;             // where the arguments send the window, and why
    std::string renderer;              // the program's GL_RENDERER, or why it cannot be named
    bool noIndirectRenderer = false;   // asked for indirect GL, which has no renderer here
    std::vector<Window> before;        // windows of its title there before the start
    Window window = None;
    WindowGeometry geometry;
    int screenWidth = 0, screenHeight = 0;
    Image shot, expected;  // what the program drew (undrawn pixels unlike the expected ones)
    long differing = 0;
    long undrawn = 0;        // of those, pixels the program never drew
    bool repainted = false;  // the first frame was drawn at the earlier size, then repainted
    OffScreenWhy why = OffScreenWhy::position;
    // The window that was over the program's when it was read (`cover`, its name and the
    // part of the program's window it hid), which Composite read around.
    Window cover = None;
    std::string coverName;  // the name of the client's window a person sees there
    WindowGeometry hidden;
    bool readThroughComposite = false;
    std::string xError;          // the first "X Error" line the program printed
    double xErrorAtSeconds = 0;  // when it was seen, from the start
    // How the program ended, when it did: before the judgement or after the close.
    bool endedBeforeClose = false;
    std::optional<int> status;    // its exit status (128 + signal if killed)
    std::optional<int> signal;    // the signal that ended it
    double endedAtSeconds = 0;    // from the start
    bool closed = false;          // the window was closed
    double closedAtSeconds = 0;   // when, from the start
    bool endedInTime = true;      // once closed, it ended while its end could still come
    bool offScreenAtEnd = false;  // it crashed with its window reaching off screen
    double judgedAtSeconds = 0;   // when the verdict on the frame was known, from the start
};

// Starts `look.command` on `display` (whose name DISPLAY gives it) and judges the window it
// makes; closes it and waits for the end if `look.close`. The caller prints what the result
// says, and ends the program (Judgement::program) when it has read its output.
Judgement judge(Display* display, const Look& look);

// Whether `window` shows exactly the scene at its size, as its channels hold it, once the
// program `program` (or the process behind the window) has drawn it and waits for events: the
// rule by which the judgement takes a frame as final, for a test that looks again after a
// resize or an expose. False if not within `timeout`, with `last` set to what it showed.
bool showsScene(Display* display, Window window, pid_t program, std::chrono::milliseconds timeout,
                Image* last = nullptr);

// The advice for a window off screen.
std::string offScreenAdvice(const Judgement& judgement);

// Whether `window` was made by the process `program` or one it started, as the server names
// the client (X-Resource), or, on a server that cannot name clients, by not being in `before`.
bool madeBy(Display* display, Window window, pid_t program, const std::vector<Window>& before);
