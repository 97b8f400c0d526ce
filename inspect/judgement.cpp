// The one judgement of a program's window, from its start to its end.
#include "judgement.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

#include "reference.h"
#include "wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto every = 5ms;  // how often the server is asked again
constexpr auto quiet = quietBeforeVerdict;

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

// The name of the window a person sees in `top`: the client's own inside a manager's frame
// (the first window below it that has a name), else the frame's.
std::string clientNameIn(Display* display, Window top) {
    std::vector<Window> level{top};
    while (!level.empty()) {
        std::vector<Window> below;
        for (const Window window : level) {
            if (std::string name = nameOf(display, window); !name.empty()) {
                return name;
            }
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 &&
                children != nullptr) {
                below.insert(below.end(), children, children + count);
                XFree(children);
            }
        }
        level = below;
    }
    return "";
}

// Whether a window manager runs on the display: one owns the screen's WM_S selection, or
// names itself on the root (_NET_SUPPORTING_WM_CHECK).
bool hasManager(Display* display) {
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    if (XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None) {
        return true;
    }
    return rootHas(display, "_NET_SUPPORTING_WM_CHECK");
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

// Where the program's arguments send its window, if not to this display: "" if here. The
// toolkit takes the last -display and -iconic anywhere in the command line.
std::string elsewhereFor(Display* display, const std::vector<std::string>& command) {
    std::string named;
    bool iconic = false;
    for (std::size_t i = 1; i < command.size(); ++i) {
        if (command[i] == "-display" && i + 1 < command.size()) {
            named = command[++i];
        } else if (command[i] == "-iconic") {
            iconic = true;
        }
    }
    // ":1", ":1.0", "unix:1" and "localhost:1" are the same server.
    const auto server = [](std::string name) {
        name = name.substr(
            0, name.find('.', name.rfind(':') == std::string::npos ? 0 : name.rfind(':')));
        for (const char* local : {"unix:", "localhost:"}) {
            if (name.rfind(local, 0) == 0) {
                name = name.substr(std::string(local).size() - 1);
            }
        }
        return name;
    };
    if (!named.empty() && server(named) != server(DisplayString(display))) {
        return "-display " + named + " opens the window on that display, not on " +
               DisplayString(display) + ", which is the one looked at";
    }
    if (iconic && hasManager(display)) {
        return "-iconic asks the window manager to start the window iconified, so it is not "
               "shown to be read";
    }
    return "";
}

// Whether the program was asked for an indirect context: -indirect, or LIBGL_ALWAYS_INDIRECT
// set on as Mesa reads it: only "1", "y", "yes", "t" and "true", in any case, are on; anything
// else, empty too, leaves the context direct.
const char* indirectBy(const Look& look) {
    if (std::find(look.command.begin() + (look.command.empty() ? 0 : 1), look.command.end(),
                  "-indirect") != look.command.end()) {
        return "-indirect";
    }
    std::optional<std::string> always;
    if (const char* ours = std::getenv("LIBGL_ALWAYS_INDIRECT")) {
        always = ours;
    }
    if (std::find(look.unsetEnv.begin(), look.unsetEnv.end(), "LIBGL_ALWAYS_INDIRECT") !=
        look.unsetEnv.end()) {
        always.reset();
    }
    for (const auto& [name, value] : look.setEnv) {
        if (name == "LIBGL_ALWAYS_INDIRECT") {
            always = value;
        }
    }
    if (!always) {
        return nullptr;
    }
    std::string value = *always;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool on =
        value == "1" || value == "y" || value == "yes" || value == "t" || value == "true";
    return on ? "LIBGL_ALWAYS_INDIRECT" : nullptr;
}

// The renderer a context of this process gets on `display`, direct or indirect: its name, ""
// where the GL gives none, or why there is no context, in parentheses.
std::string contextRenderer(Display* display, bool direct) {
    int errorBase = 0, eventBase = 0;
    if (glXQueryExtension(display, &errorBase, &eventBase) == False) {
        return "(none: the display has no GLX)";
    }
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) {
        return "(no GLX visual)";
    }
    // A context like the program's, current on a small window that is never mapped.
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap =
        XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, visual->depth,
                      InputOutput, visual->visual, CWColormap, &windowAttributes);
    const GLXContext context = glXCreateContext(display, visual, nullptr, direct ? True : False);
    std::string name = "(no GL context)";
    if (context != nullptr && glXMakeCurrent(display, window, context) == True) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        name = renderer != nullptr ? renderer : "";
        glXMakeCurrent(display, None, nullptr);
    }
    if (context != nullptr) {
        glXDestroyContext(display, context);
    }
    XDestroyWindow(display, window);
    XFreeColormap(display, windowAttributes.colormap);
    XFree(visual);
    XSync(display, False);
    return name;
}

// The program's renderer, as far as this process can know it: the name its own direct context
// is given (this process has the program's environment where it is the user's tool), or, for
// an indirect context, a line saying that it cannot be asked from here. `none` is set where an
// indirect context has no renderer on this server at all.
std::string rendererOf(Display* display, const Look& look, bool& none) {
    if (const char* by = indirectBy(look)) {
        const std::string indirect = contextRenderer(display, false);
        none = indirect.empty() || indirect.front() == '(';
        return std::string("unknown: the program asked for an indirect context (") + by +
               "), whose renderer is the X server's and is not named to other clients" +
               (none ? "; an indirect context made here has none: this server gives no usable "
                       "GL through an indirect context"
                     : "");
    }
    const std::string name = contextRenderer(display, true);
    return name.empty() ? "(the GL gave no renderer name)" : name;
}

// The command to start: the look's, with -geometry +0+0 added where no window manager places
// the window and no position is given (the toolkit's default, (-1, -1), is partly off screen).
// A size given alone is kept with the position.
std::vector<std::string> commandToStart(Display* display, const Look& look, bool& placed) {
    std::vector<std::string> command = look.command;
    static const std::regex withPosition(R"(^(\d+x\d+)?[+-]-?\d+[+-]-?\d+$)");
    static const std::regex sizeOnly(R"(^\d+x\d+$)");
    const std::string geometry = geometryArgument(command);
    placed = !hasManager(display) && !std::regex_match(geometry, withPosition);
    if (placed) {
        command.insert(
            command.end(),
            {"-geometry",
             (std::regex_match(geometry, sizeOnly) ? geometry : std::string()) + "+0+0"});
    }
    return command;
}

// Which pixels of a window its client has drawn since the watch began, as the server reports
// them (X DAMAGE), in window coordinates.
class DrawnPixels {
  public:
    DrawnPixels(Display* display, Window window)
        : display_(display),
          damage_(XDamageCreate(display, window, XDamageReportNonEmpty)),
          drawn_(XFixesCreateRegion(display, nullptr, 0)),
          parts_(XFixesCreateRegion(display, nullptr, 0)) {}
    ~DrawnPixels() {
        XDamageDestroy(display_, damage_);
        XFixesDestroyRegion(display_, drawn_);
        XFixesDestroyRegion(display_, parts_);
        XSync(display_, False);
    }
    DrawnPixels(const DrawnPixels&) = delete;
    DrawnPixels& operator=(const DrawnPixels&) = delete;

    // Takes what was drawn since the last call into the region; whether anything was.
    bool take() {
        XDamageSubtract(display_, damage_, None, parts_);
        int count = 0;
        XRectangle bounds{};
        XRectangle* rectangles = XFixesFetchRegionAndBounds(display_, parts_, &count, &bounds);
        if (rectangles != nullptr) {
            XFree(rectangles);
        }
        XFixesUnionRegion(display_, drawn_, drawn_, parts_);
        return count > 0;
    }
    // Paints the window black and forgets what was drawn so far. A window with no background
    // shows what was on screen under it until its client draws, and a software GL that reads
    // the window back before its first frame puts those pixels back as its own: black, they
    // are never taken for a frame.
    void blank(Window window) {
        const GC gc = XCreateGC(display_, window, 0, nullptr);
        XSetForeground(display_, gc, 0);
        XFillRectangle(display_, window, gc, 0, 0, 0x7fff, 0x7fff);
        XFreeGC(display_, gc);
        XSync(display_, False);
        XDamageSubtract(display_, damage_, None, None);
        XFixesSetRegion(display_, drawn_, nullptr, 0);
    }
    bool any() const { return !rectangles().empty(); }
    // Whether every pixel of a window of this size has been drawn.
    bool whole(int width, int height) const {
        XRectangle all{0, 0, static_cast<unsigned short>(width),
                       static_cast<unsigned short>(height)};
        const XserverRegion rest = XFixesCreateRegion(display_, &all, 1);
        XFixesSubtractRegion(display_, rest, rest, drawn_);
        int count = 0;
        XRectangle* left = XFixesFetchRegion(display_, rest, &count);
        if (left != nullptr) {
            XFree(left);
        }
        XFixesDestroyRegion(display_, rest);
        return count == 0;
    }
    std::vector<XRectangle> rectangles() const {
        int count = 0;
        XRectangle* found = XFixesFetchRegion(display_, drawn_, &count);
        std::vector<XRectangle> list(found, found + (found != nullptr ? count : 0));
        if (found != nullptr) {
            XFree(found);
        }
        return list;
    }

  private:
    Display* display_;
    Damage damage_;
    XserverRegion drawn_, parts_;
};

bool hasDamage(Display* display) {
    int events = 0, errors = 0;
    return XDamageQueryExtension(display, &events, &errors) != False;
}

// The window read, and the expected scene at its size as its channels hold it; the number of
// pixels that differ, or -1 if it could not be read. A pixel the program never drew is made
// unlike the expected one: it is not the program's, whatever the screen shows there. What the
// screen showed, before that, in `onScreen` if given.
long readOnce(Display* display, Judgement& j, const DrawnPixels& drawn, Image* onScreen = nullptr) {
    j.shot = grabWindow(display, j.window);
    j.expected =
        asHeldBy(expectedImage(j.shot.width, j.shot.height), channelBits(display, j.window));
    if (j.shot.pixels.empty()) {
        return -1;
    }
    if (onScreen != nullptr) {
        *onScreen = j.shot;
    }
    j.undrawn = 0;
    if (!drawn.whole(j.shot.width, j.shot.height)) {
        // Marked in an image of the window's size: alpha 255 where the program drew. The
        // region's rows count from the top, the image's from the bottom.
        Image mine(j.shot.width, j.shot.height);
        for (const XRectangle& r : drawn.rectangles()) {
            for (int y = r.y; y < std::min(r.y + r.height, j.shot.height); ++y) {
                for (int x = r.x; x < std::min(r.x + r.width, j.shot.width); ++x) {
                    mine.at(x, j.shot.height - 1 - y).a = 255;
                }
            }
        }
        for (int y = 0; y < j.shot.height; ++y) {
            for (int x = 0; x < j.shot.width; ++x) {
                if (mine.at(x, y).a == 0) {
                    const Rgba& e = j.expected.at(x, y);
                    j.shot.at(x, y) = {static_cast<std::uint8_t>(255 - e.r),
                                       static_cast<std::uint8_t>(255 - e.g),
                                       static_cast<std::uint8_t>(255 - e.b), 255};
                    ++j.undrawn;
                }
            }
        }
    }
    return differingColours(j.expected, j.shot);
}

// Whether `onScreen`, the window as read, is the scene drawn at the window's size before a
// manager resized it, in its top-left corner, on the black the window was blanked to.
bool drawnAtEarlierSize(Display* display, const Judgement& j, const Image& onScreen) {
    return differingColours(asHeldBy(imageDrawnAtEarlierSize(onScreen.width, onScreen.height,
                                                             sceneWidth, sceneHeight),
                                     channelBits(display, j.window)),
                            onScreen) == 0;
}

// Asks the program to draw its window again, as uncovering it would: an Expose of the whole
// window sent to it. (Clearing the window would do as much, but the server counts a cleared
// area as drawn.)
void askForRepaint(Display* display, Window window) {
    const WindowGeometry g = windowGeometry(display, window);
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = display;
    event.xexpose.window = window;
    event.xexpose.width = g.width;
    event.xexpose.height = g.height;
    XSendEvent(display, window, False, ExposureMask, &event);
    XFlush(display);
}

// Where a window hides part of the program's, has the server keep the program's window in a
// pixmap of its own (Composite), so that reading it gives what the program drew, and asks it
// to draw again into that. Whether it is read so now.
bool readAroundCover(Display* display, Judgement& j, std::unique_ptr<DrawnPixels>& drawn) {
    if (j.readThroughComposite) {
        return true;
    }
    const Cover cover = coverOf(display, j.window, windowGeometry(display, j.window));
    if (cover.window == None) {
        return false;
    }
    j.cover = cover.window;
    j.coverName = clientNameIn(display, cover.window);
    j.hidden = cover.hidden;
    if (!hasComposite(display)) {
        return false;
    }
    // What the server copies into the new pixmap is what the screen showed there, not the
    // program's: blanked, and the program asked for a frame.
    XCompositeRedirectWindow(display, j.window, CompositeRedirectAutomatic);
    drawn->blank(j.window);
    askForRepaint(display, j.window);
    j.readThroughComposite = true;
    return true;
}

// The program's end, if it has ended: its status, the signal, the time.
bool ended(Process& program, Clock::time_point started, Judgement& j) {
    if (program.running()) {
        return false;
    }
    j.status = program.waitFor(0ms);
    j.signal = program.endingSignal();
    j.endedAtSeconds = secondsSince(started);
    return true;
}

// Waits for the program's end, woken by the end itself (Process::waitFor), while it can still
// come: until `until`, as long as `client` (the program, or the process behind its window) has
// run or waited for events within the last second, or has ended (a runner such as Wine that
// started it is then winding down). Blocked elsewhere for a second, it reads no close.
void waitForEnd(Process& program, pid_t client, Clock::time_point until, const Look& look) {
    auto lastBusy = Clock::now();
    long ticks = -1;
    while (!look.stopped() && Clock::now() < until && Clock::now() - lastBusy < 1s &&
           !program.waitFor(50ms)) {
        const Activity activity = activityOf(client);
        if (activity.running || activity.waitsOnFile || activity.ticks != ticks ||
            activity.ticks < 0) {
            ticks = activity.ticks;
            lastBusy = Clock::now();
        }
    }
}

// Whether a program has gone back to waiting for events: for `quiet`, it has drawn nothing
// more (as the caller says) and used no CPU, no thread of it runs, and one waits on a file
// descriptor. The one rule by which a frame is taken as final.
class Stillness {
  public:
    explicit Stillness(pid_t client) : client_(client) {}
    // Looks at the program again; `drewMore` if the window has new pixels since the last look.
    bool waitsForEvents(bool drewMore) {
        const Activity activity = activityOf(client_);
        if (drewMore || activity.running || activity.ticks != ticks_) {
            lastChange_ = Clock::now();
            ticks_ = activity.ticks;
        }
        return Clock::now() - lastChange_ >= quiet && !activity.running && activity.waitsOnFile;
    }
    // Whether it has done nothing for `quiet`, waiting for events or not: blocked, if it has
    // not drawn its frame.
    bool still() const { return Clock::now() - lastChange_ >= quiet; }
    void restart() { lastChange_ = Clock::now(); }

  private:
    pid_t client_;
    Clock::time_point lastChange_ = Clock::now();
    long ticks_ = -1;
};

void judged(Display* display, const Look& look, Judgement& j, Clock::time_point started) {
    Process& program = *j.program;
    const int screen = DefaultScreen(display);
    j.screenWidth = DisplayWidth(display, screen);
    j.screenHeight = DisplayHeight(display, screen);
    const auto deadline = started + look.timeout;
    const auto stop = [&] { return look.stopped() || ended(program, started, j); };
    const auto finish = [&](Judgement::Kind kind) {
        // A window unreadable or gone with its program: the server sees the end before this
        // process is told of it.
        if (kind == Judgement::Kind::unreadable && !j.status) {
            waitForEnd(program, program.pid(), Clock::now() + 2s, look);
            ended(program, started, j);
        }
        j.kind = look.stopped() ? Judgement::Kind::stopped
                 : j.status && kind != Judgement::Kind::exact && kind != Judgement::Kind::differs
                     ? Judgement::Kind::ended
                     : kind;
        j.endedBeforeClose = j.status.has_value();
        j.offScreenAtEnd = j.signal && j.window != None && offScreen(j);
        j.judgedAtSeconds = secondsSince(started);
    };
    const auto noteXError = [&] {
        if (j.xError.empty()) {
            j.xError = xErrorIn(program.errors());
            j.xErrorAtSeconds = secondsSince(started);
        }
    };
    const std::string title = look.title.empty() ? look.command.front() : look.title;

    // Its window, watched from the moment it is found, before it is shown. A window taken for
    // the program's that goes away before it is shown was not its own: look again.
    XWindowAttributes attributes{};
    std::unique_ptr<DrawnPixels> drawn;
    for (;;) {
        j.window = None;
        waitUntil(
            left(deadline),
            [&] {
                for (const Window window : windowsTitled(display, title)) {
                    if (madeBy(display, window, program.pid(), j.before)) {
                        j.window = window;
                    }
                }
                return j.window != None || stop();
            },
            every);
        if (j.window == None) {
            return finish(Judgement::Kind::noWindow);
        }
        drawn = std::make_unique<DrawnPixels>(display, j.window);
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
            drawn.reset();
            continue;
        }
        j.geometry = windowGeometry(display, j.window);
        noteXError();
        if (stop() || !viewable || gone || attributes.map_state != IsViewable) {
            return finish(gone ? Judgement::Kind::noWindow : Judgement::Kind::neverShown);
        }
        break;
    }
    if (offScreen(j)) {
        j.why = whyOffScreen(j, j.command);
        return finish(Judgement::Kind::offScreen);
    }
    // What it drew before the window was blanked is seen (a first frame at the earlier size),
    // then it is asked for a frame drawn on black.
    j.geometry = windowGeometry(display, j.window);
    drawn->take();
    if (drawn->whole(j.geometry.width, j.geometry.height) && readOnce(display, j, *drawn) > 0 &&
        drawnAtEarlierSize(display, j, j.shot)) {
        j.repainted = true;
    }
    drawn->blank(j.window);
    askForRepaint(display, j.window);
    if (j.noIndirectRenderer) {
        j.shot = Image(j.geometry.width, j.geometry.height, Rgba{0, 0, 0, 255});
        return finish(Judgement::Kind::nothingDrawn);
    }

    // Its frame: final once every pixel of the window has been drawn, and the program has
    // drawn nothing more and used no CPU for a quiet moment, with a thread waiting for events.
    // The process read is the window's own client where the server names it (a runner such
    // as Wine starts it as a child).
    Stillness stillness(windowOwner(display, j.window).value_or(program.pid()));
    bool repaintAsked = false;
    long differing = -1;
    for (;; std::this_thread::sleep_for(every)) {
        if (stop()) {
            return finish(Judgement::Kind::ended);
        }
        const bool newlyDrawn = drawn->take();
        const bool waits = stillness.waitsForEvents(newlyDrawn);
        if (XGetWindowAttributes(display, j.window, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            return finish(Judgement::Kind::unreadable);
        }
        j.geometry = windowGeometry(display, j.window);
        if (offScreen(j)) {
            j.why = whyOffScreen(j, j.command);
            return finish(Judgement::Kind::offScreen);
        }
        // A cover that cannot be read around is known at once.
        if (!readAroundCover(display, j, drawn) && j.cover != None) {
            return finish(Judgement::Kind::covered);
        }
        const bool whole = drawn->whole(j.geometry.width, j.geometry.height);
        // A whole frame is read as it lands: a first frame drawn at the window's earlier size
        // is seen even where the program repaints soon after.
        if (newlyDrawn && whole && readOnce(display, j, *drawn) > 0 &&
            drawnAtEarlierSize(display, j, j.shot)) {
            j.repainted = true;
        }
        if (waits) {
            Image onScreen;
            differing = readOnce(display, j, *drawn, &onScreen);
            // Mesa's software GLX path can draw the first frame at the window's size from
            // before a manager resized it (a tiling one does at once), and so draw only that
            // part of the window. That is not a stippling fault, and a repaint, as uncovering
            // the window brings, shows it.
            if (differing > 0 && !repaintAsked && drawnAtEarlierSize(display, j, onScreen)) {
                j.repainted = repaintAsked = true;
                askForRepaint(display, j.window);
                stillness.restart();
                continue;
            }
            break;
        }
        noteXError();
        if (stillness.still() && !j.xError.empty() && !whole) {
            readOnce(display, j, *drawn);
            return finish(Judgement::Kind::hangs);
        }
        if (Clock::now() >= deadline) {
            differing = readOnce(display, j, *drawn);
            break;
        }
    }
    j.differing = differing;
    if (differing < 0) {
        return finish(Judgement::Kind::unreadable);
    }
    if (differing > 0 && j.cover != None && !j.readThroughComposite) {
        return finish(Judgement::Kind::covered);
    }
    finish(differing == 0                      ? Judgement::Kind::exact
           : !drawn->any() || allBlack(j.shot) ? Judgement::Kind::nothingDrawn
                                               : Judgement::Kind::differs);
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

Judgement judge(Display* display, const Look& look) {
    Judgement j;
    const auto started = Clock::now();
    j.elsewhere = elsewhereFor(display, look.command);
    if (!j.elsewhere.empty()) {
        j.kind = Judgement::Kind::elsewhere;
        j.command = look.command;
        return j;
    }
    if (!hasDamage(display)) {
        j.kind = Judgement::Kind::cannotTell;
        j.command = look.command;
        return j;
    }
    j.managed = hasManager(display);
    j.command = commandToStart(display, look, j.placed);
    j.before = windowsTitled(display, look.title.empty() ? look.command.front() : look.title);
    ProcessOptions options;
    options.executable = onPath(j.command.front());
    options.argv = j.command;
    options.setEnv = look.setEnv;
    options.unsetEnv = look.unsetEnv;
    options.workingDirectory = look.workingDirectory;
    j.program = std::make_unique<Process>(options);
    // While the program starts, a context of this process names the renderer.
    j.renderer = rendererOf(display, look, j.noIndirectRenderer);
    judged(display, look, j, started);
    Process& program = *j.program;
    if (!look.close || j.window == None || j.endedBeforeClose ||
        j.kind == Judgement::Kind::stopped || j.kind == Judgement::Kind::neverShown ||
        j.kind == Judgement::Kind::hangs || j.kind == Judgement::Kind::elsewhere ||
        j.kind == Judgement::Kind::cannotTell || j.kind == Judgement::Kind::noWindow) {
        return j;
    }
    closeWindow(display, j.window);
    j.closed = true;
    j.closedAtSeconds = secondsSince(started);
    waitForEnd(program, windowOwner(display, j.window).value_or(program.pid()),
               Clock::now() + look.timeout, look);
    ended(program, started, j);
    if (look.stopped() && !j.status) {
        j.kind = Judgement::Kind::stopped;
    }
    j.endedInTime = j.status.has_value();
    return j;
}

bool showsScene(Display* display, Window window, pid_t program, std::chrono::milliseconds timeout,
                Image* last) {
    const auto deadline = Clock::now() + timeout;
    const WindowGeometry size = windowGeometry(display, window);
    const Image expected = expectedImage(size.width, size.height);
    if (!waitForImage(display, window, expected, timeout, last)) {
        return false;
    }
    // A match can come before the program has drawn at all (a 1 x 1 window shows black either
    // way), or with a frame under way: it must hold once the program waits for events.
    Stillness still(windowOwner(display, window).value_or(program));
    waitUntil(
        left(deadline), [&] { return still.waitsForEvents(false); }, every);
    return waitForImage(display, window, expected, left(deadline), last);
}

std::string offScreenAdvice(const Judgement& j) {
    const std::string screen =
        std::to_string(j.screenWidth) + " x " + std::to_string(j.screenHeight);
    switch (j.why) {
        case OffScreenWhy::screenTooSmall:
            // The program keeps its size whatever -geometry says (stipple(1)).
            return "The screen, " + screen +
                   ", is smaller than the window: no position shows it whole, and the "
                   "program keeps its size of " +
                   std::to_string(j.geometry.width) + " x " + std::to_string(j.geometry.height) +
                   ", so nothing can show it here: check on a screen at least that large.";
        case OffScreenWhy::cornerWithoutSize:
            if (j.managed) {
                // The manager's frame adds to the size the toolkit places the window by.
                return "A position from the right or bottom edge is placed by a size the "
                       "toolkit does not know yet, and the window manager's frame adds to it: "
                       "give -geometry +0+0.";
            }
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
