// The one judgement of a program's window, from its start to its end.
#include "judgement.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <thread>

#include "reference.h"
#include "wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto every = 20ms;  // how often the server is asked again

std::chrono::milliseconds left(Clock::time_point deadline) {
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The -geometry the program was given, or "".
std::string geometryArgument(const std::vector<std::string>& command) {
    std::string geometry;
    for (std::size_t i = 1; i + 1 < command.size(); ++i) {
        if (command[i] == "-geometry") {
            geometry = command[i + 1];
        }
    }
    return geometry;
}

bool offScreen(const Judgement& j) {
    const WindowGeometry& g = j.geometry;
    return g.x < 0 || g.y < 0 || g.x + g.width > j.screenWidth || g.y + g.height > j.screenHeight;
}

// Why the window reaches off screen, from what the program was asked for.
OffScreenWhy whyOffScreen(const Judgement& j, const std::vector<std::string>& command) {
    if (j.geometry.width > j.screenWidth || j.geometry.height > j.screenHeight) {
        return OffScreenWhy::screenTooSmall;
    }
    static const std::regex withPosition(R"(^(\d+x\d+)?[+-]-?\d+[+-]-?\d+$)");
    static const std::regex fromAnEdge(R"(^[+-]-?\d+[+-]-?\d+$)");
    const std::string geometry = geometryArgument(command);
    if (!std::regex_match(geometry, withPosition)) {
        return OffScreenWhy::noPosition;
    }
    if (std::regex_match(geometry, fromAnEdge) && geometry.find('-') != std::string::npos) {
        return OffScreenWhy::cornerWithoutSize;
    }
    return OffScreenWhy::position;
}

// The first "X Error" the program printed, with the request that failed, or "".
std::string xErrorIn(const std::string& printed) {
    const std::size_t at = printed.find("X Error of failed request");
    if (at == std::string::npos) {
        return "";
    }
    std::string error = printed.substr(at, printed.find('\n', at) - at);
    const std::size_t major = printed.find("Major opcode of failed request", at);
    if (major != std::string::npos) {
        std::string request = printed.substr(major, printed.find('\n', major) - major);
        const std::size_t open = request.find('(');
        if (open != std::string::npos) {
            error += " " + request.substr(open);
        }
    }
    return error;
}

// The child of the root that holds `window`: itself, or the frame its manager put it in.
Window topLevelOf(Display* display, Window window) {
    for (Window parent = parentOf(display, window); parent != None;
         window = parent, parent = parentOf(display, window)) {
        if (parentOf(display, parent) == None) {  // only a root has no parent
            return window;
        }
    }
    return None;
}

// The topmost shown window above `window` in the stacking order that hides part of it, and
// the part it hides (root coordinates).
struct Cover {
    Window window = None;
    WindowGeometry hidden;
};

Cover coverOf(Display* display, Window window, const WindowGeometry& area) {
    const Window top = topLevelOf(display, window);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (top == None ||
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return {};
    }
    const std::vector<Window> stack(children, children + count);  // bottom first
    if (children != nullptr) {
        XFree(children);
    }
    const auto at = std::find(stack.begin(), stack.end(), top);
    if (at == stack.end()) {
        return {};
    }
    // From the top of the stack down to the window's own place.
    for (auto above = stack.end(); --above != at;) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, *above, &a) == 0 || a.map_state != IsViewable ||
            a.c_class != InputOutput) {
            continue;
        }
        const int x0 = std::max(area.x, a.x), y0 = std::max(area.y, a.y);
        const int x1 = std::min(area.x + area.width, a.x + a.width + 2 * a.border_width);
        const int y1 = std::min(area.y + area.height, a.y + a.height + 2 * a.border_width);
        if (x0 < x1 && y0 < y1) {
            return {*above, {x0, y0, x1 - x0, y1 - y0}};
        }
    }
    return {};
}

std::string nameOf(Display* display, Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        text = name;
    }
    if (name != nullptr) {
        XFree(name);
    }
    return text;
}

bool hasComposite(Display* display) {
    int events = 0, errors = 0, major = 0, minor = 0;
    return XCompositeQueryExtension(display, &events, &errors) != False &&
           XCompositeQueryVersion(display, &major, &minor) != 0 && (major > 0 || minor >= 2);
}

bool allBlack(const Image& image) {
    return !image.pixels.empty() &&
           std::all_of(image.pixels.begin(), image.pixels.end(),
                       [](const Rgba& p) { return p.r == 0 && p.g == 0 && p.b == 0; });
}

// The window read, and the expected scene at its size as its channels hold it; the number of
// pixels that differ, or -1 if it could not be read.
long readOnce(Display* display, Judgement& j) {
    j.shot = grabWindow(display, j.window);
    j.expected =
        asHeldBy(expectedImage(j.shot.width, j.shot.height), channelBits(display, j.window));
    return j.shot.pixels.empty() ? -1 : differingColours(j.expected, j.shot);
}

// Reads until the window is exact or has shown the same picture for half a second, for at most
// 3 s: a manager may still be sizing it, a compositor shows a frame a little after the client
// drew it, and a repaint asked for takes a moment.
long readSettled(Display* display, Judgement& j) {
    const auto until = Clock::now() + 3s;
    long differing = readOnce(display, j);
    Image last = j.shot;
    auto sameSince = Clock::now();
    while (differing != 0 && Clock::now() < until && Clock::now() - sameSince < 500ms) {
        std::this_thread::sleep_for(50ms);
        differing = readOnce(display, j);
        if (j.shot.width != last.width || j.shot.height != last.height ||
            j.shot.pixels != last.pixels) {
            last = j.shot;
            sameSince = Clock::now();
        }
    }
    return differing;
}

// Asks the program to draw its window again, as uncovering it would.
void askForRepaint(Display* display, Window window) {
    XClearArea(display, window, 0, 0, 0, 0, True);
    XFlush(display);
}

// Where a window hides part of the program's, has the server keep the program's window in a
// pixmap of its own (Composite), so that reading it gives what the program drew, and asks it
// to draw again into that. Whether it is read so now.
bool readAroundCover(Display* display, Judgement& j) {
    if (j.readThroughComposite) {
        return true;
    }
    const Cover cover = coverOf(display, j.window, windowGeometry(display, j.window));
    if (cover.window == None) {
        return false;
    }
    j.cover = cover.window;
    j.coverName = nameOf(display, cover.window);
    j.hidden = cover.hidden;
    if (!hasComposite(display)) {
        return false;
    }
    XCompositeRedirectWindow(display, j.window, CompositeRedirectAutomatic);
    askForRepaint(display, j.window);
    j.readThroughComposite = true;
    return true;
}

// The program's end, if it has ended: its status, the signal, the time.
bool ended(Process& program, const Look& look, Judgement& j) {
    if (program.running()) {
        return false;
    }
    j.status = program.waitFor(0ms);
    j.signal = program.endingSignal();
    j.endedAtSeconds = secondsSince(look.started);
    return true;
}

Judgement judged(Display* display, Process& program, const Look& look, Judgement& j) {
    const int screen = DefaultScreen(display);
    j.screenWidth = DisplayWidth(display, screen);
    j.screenHeight = DisplayHeight(display, screen);
    const auto deadline = look.started + look.timeout;
    const auto stop = [&] { return look.stopped() || ended(program, look, j); };
    const auto finish = [&](Judgement::Kind kind) {
        j.kind = look.stopped() ? Judgement::Kind::stopped
                 : j.status && kind != Judgement::Kind::exact && kind != Judgement::Kind::differs
                     ? Judgement::Kind::ended
                     : kind;
        j.endedBeforeClose = j.status.has_value();
        return j;
    };

    // Its window, shown. A window taken for the program's that goes away before it is shown
    // was not its own: look again.
    XWindowAttributes attributes{};
    for (;;) {
        j.window = None;
        waitUntil(
            left(deadline),
            [&] {
                for (const Window window : windowsTitled(display, look.title)) {
                    if (madeBy(display, window, program.pid(), look.before)) {
                        j.window = window;
                    }
                }
                return j.window != None || stop();
            },
            every);
        if (j.window == None) {
            return finish(Judgement::Kind::noWindow);
        }
        auto xErrorSeen = Clock::time_point::max();
        bool gone = false;
        const bool viewable = waitUntil(
            left(deadline),
            [&] {
                if (XGetWindowAttributes(display, j.window, &attributes) == 0) {
                    gone = true;
                    return true;
                }
                if (attributes.map_state == IsViewable) {
                    return true;
                }
                // An X error and still nothing shown a second later: it will not come.
                if (xErrorSeen == Clock::time_point::max() && !xErrorIn(program.errors()).empty()) {
                    xErrorSeen = Clock::now();
                }
                return stop() || Clock::now() - xErrorSeen > 1s;
            },
            every);
        if (gone && !stop() && Clock::now() < deadline) {
            continue;
        }
        j.geometry = windowGeometry(display, j.window);
        j.xError = xErrorIn(program.errors());
        if (stop() || !viewable || gone || attributes.map_state != IsViewable) {
            return finish(gone ? Judgement::Kind::noWindow : Judgement::Kind::neverShown);
        }
        break;
    }
    if (offScreen(j)) {
        j.why = whyOffScreen(j, look.command);
        return finish(Judgement::Kind::offScreen);
    }

    // Its first frame: the last pixel the scene draws, at the window's lower left, or at its
    // upper left in a frame drawn at the size it had before its manager resized it.
    const ScenePixel& last = lastDrawnPixel;
    waitUntil(
        left(deadline),
        [&] {
            if (pixelIs(display, j.window, last.x, last.y, last.colour) ||
                pixelIs(display, j.window, last.x,
                        windowGeometry(display, j.window).height - (sceneHeight - last.y),
                        last.colour) ||
                stop()) {
                return true;
            }
            // Not there yet: perhaps drawn under another window.
            readAroundCover(display, j);
            return false;
        },
        every);
    if (stop()) {
        return finish(Judgement::Kind::ended);
    }
    long differing = readSettled(display, j);
    if (differing > 0 && !j.readThroughComposite && readAroundCover(display, j)) {
        differing = readSettled(display, j);
    }
    // Mesa's software GLX path can draw the first frame at the window's size from before a
    // manager resized it (a tiling one does at once). That is not a stippling fault, and a
    // repaint, as uncovering the window brings, shows it.
    if (differing > 0 &&
        differingColours(
            asHeldBy(imageDrawnAtEarlierSize(j.shot.width, j.shot.height, sceneWidth, sceneHeight),
                     channelBits(display, j.window)),
            j.shot) == 0) {
        askForRepaint(display, j.window);
        j.repainted = true;
        differing = readSettled(display, j);
    }
    j.geometry = windowGeometry(display, j.window);
    j.differing = differing;
    if (differing < 0) {
        return finish(Judgement::Kind::unreadable);
    }
    if (differing > 0 && j.cover != None && !j.readThroughComposite) {
        return finish(Judgement::Kind::covered);
    }
    return finish(differing == 0     ? Judgement::Kind::exact
                  : allBlack(j.shot) ? Judgement::Kind::nothingDrawn
                                     : Judgement::Kind::differs);
}

// Whether LIBGL_ALWAYS_INDIRECT asks for an indirect context, read as Mesa reads it: only
// "1", "y", "yes", "t" and "true", in any case, do; anything else, empty too, leaves it direct.
bool indirectByEnvironment() {
    const char* always = std::getenv("LIBGL_ALWAYS_INDIRECT");
    if (always == nullptr) {
        return false;
    }
    std::string value = always;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "1" || value == "y" || value == "yes" || value == "t" || value == "true";
}

}  // namespace

bool madeBy(Display* display, Window window, pid_t program, const std::vector<Window>& before) {
    if (const std::optional<pid_t> owner = windowOwner(display, window)) {
        return isOrDescendsFrom(*owner, program);
    }
    // No owner named. Where the server names every local client, that is a window whose
    // client has just gone with it (another program of the same title, ended a moment ago),
    // or a remote client's: a gone window is never the program's.
    XWindowAttributes attributes{};
    if (namesClients(display) && XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    return std::find(before.begin(), before.end(), window) == before.end();
}

Judgement judge(Display* display, Process& program, const Look& look) {
    Judgement j;
    judged(display, program, look, j);
    if (!look.close || j.window == None || j.endedBeforeClose ||
        j.kind == Judgement::Kind::stopped || j.kind == Judgement::Kind::neverShown ||
        j.kind == Judgement::Kind::noWindow) {
        return j;
    }
    closeWindow(display, j.window);
    j.closed = true;
    j.closedAtSeconds = secondsSince(look.started);
    // Woken by the end itself (Process::waitFor), looking up only for a signal to stop.
    const auto until = Clock::now() + look.timeout;
    while (!look.stopped() && Clock::now() < until && !program.waitFor(50ms)) {
    }
    ended(program, look, j);
    if (look.stopped() && !j.status) {
        j.kind = Judgement::Kind::stopped;
    }
    j.endedInTime = j.status.has_value();
    return j;
}

std::string rendererFor(Display* display, const std::vector<std::string>& command) {
    const bool byEnvironment = indirectByEnvironment();
    if (std::find(command.begin() + (command.empty() ? 0 : 1), command.end(), "-indirect") !=
            command.end() ||
        byEnvironment) {
        return std::string("unknown: the program asked for an indirect context (") +
               (byEnvironment ? "LIBGL_ALWAYS_INDIRECT" : "-indirect") +
               "), whose renderer is the X server's and is not named to other clients";
    }
    int errorBase = 0, eventBase = 0;
    if (glXQueryExtension(display, &errorBase, &eventBase) == False) {
        return "(none: the display has no GLX)";
    }
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) {
        return "(no GLX visual)";
    }
    // A direct context like the program's, current on a small window that is never mapped.
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap =
        XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, visual->depth,
                      InputOutput, visual->visual, CWColormap, &windowAttributes);
    const GLXContext context = glXCreateContext(display, visual, nullptr, True);
    std::string name = "(no GL context)";
    if (context != nullptr && glXMakeCurrent(display, window, context) == True) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        name =
            renderer != nullptr && *renderer != '\0' ? renderer : "(the GL gave no renderer name)";
        glXMakeCurrent(display, None, nullptr);
    }
    if (context != nullptr) {
        glXDestroyContext(display, context);
    }
    XDestroyWindow(display, window);
    XFreeColormap(display, windowAttributes.colormap);
    XFree(visual);
    return name;
}

std::string offScreenAdvice(const Judgement& j) {
    const std::string screen =
        std::to_string(j.screenWidth) + " x " + std::to_string(j.screenHeight);
    switch (j.why) {
        case OffScreenWhy::screenTooSmall:
            return "The screen, " + screen +
                   ", is smaller than the window: no position shows it "
                   "whole. Give a size that fits with the position, such as -geometry " +
                   std::to_string(std::min(j.geometry.width, j.screenWidth)) + "x" +
                   std::to_string(std::min(j.geometry.height, j.screenHeight)) +
                   "+0+0, or use a larger screen.";
        case OffScreenWhy::cornerWithoutSize:
            return "A position from the right or bottom edge needs the size with it, or the "
                   "toolkit places the window by a size it does not know yet: give -geometry " +
                   std::to_string(j.geometry.width) + "x" + std::to_string(j.geometry.height) +
                   "-0-0 (see stipple(1)), or +0+0.";
        case OffScreenWhy::noPosition:
            return "With no window manager to place it, a window given no position stays where "
                   "the toolkit made it, at (" +
                   std::to_string(j.geometry.x) + ", " + std::to_string(j.geometry.y) +
                   "): give it one on screen, such as -geometry +0+0.";
        case OffScreenWhy::position:
            break;
    }
    return "Give -geometry a position that keeps the whole window on the screen, such as +0+0.";
}
