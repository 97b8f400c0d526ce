// stipple-look: starts a stipple program on $DISPLAY, waits for the first frame of the window
// that program made (never another's of the same title), compares it with the expected scene
// and closes the window, as a user would. --screenshot saves the frame (scripts/screenshot,
// scripts/windows, scripts/check memcheck); --check names the GL renderer and says where the
// display's stippling differs (scripts/run --check). --xvfb brings a private X server of the
// tool's own, ended after the program.
#include <GL/gl.h>
#include <GL/glx.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image.h"
#include "process.h"
#include "reference.h"
#include "x_server.h"
#include "x_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// A SIGTERM or SIGINT (the script that started this tool is being ended) stops every wait, so
// that the program is ended and its output files removed on the way out.
volatile std::sig_atomic_t stopSignal = 0;

void stopWaiting(int signal) {
    stopSignal = signal;
}

const char usage[] =
    "usage: stipple-look --screenshot OUTPUT.png | --check DIFFERENCE.png\n"
    "                    [--timeout SECONDS] [--title TITLE] [--xvfb] -- PROGRAM [ARGUMENTS...]\n"
    "Starts PROGRAM on $DISPLAY and looks at its window titled TITLE (PROGRAM as given, if\n"
    "none), for up to SECONDS (20; a whole number from 1 to 3600) for its first frame and\n"
    "again for it to end once closed. --check writes a difference image, when there is one,\n"
    "to a name of its own made from DIFFERENCE.png (DIFFERENCE-XXXXXX.png) and prints it.\n"
    "--xvfb starts a private Xvfb for it first, and ends that after PROGRAM.\n";

// A --timeout: whole seconds, 1 to 3600; nothing for anything else.
std::optional<std::chrono::seconds> timeoutSeconds(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int seconds = std::stoi(text);
    if (seconds < 1 || seconds > 3600) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

struct Request {
    bool check = false;  // --check; else --screenshot
    std::string imagePath;
    std::chrono::seconds timeout{20};
    std::string title;
    bool xvfb = false;                 // a private X server of this tool's own
    std::vector<std::string> command;  // the program and its arguments
};

std::optional<Request> parse(int argc, char** argv) {
    Request request;
    bool modeGiven = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--xvfb") {
            request.xvfb = true;
            continue;
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (arg == "--check" || arg == "--screenshot") {
            if (modeGiven) {  // one mode a run
                return std::nullopt;
            }
            request.check = arg == "--check";
            request.imagePath = value;
            modeGiven = true;
        } else if (arg == "--timeout") {
            const std::optional<std::chrono::seconds> timeout = timeoutSeconds(value);
            if (!timeout) {
                return std::nullopt;
            }
            request.timeout = *timeout;
        } else if (arg == "--title") {
            request.title = value;
        } else {
            return std::nullopt;
        }
    }
    request.command.assign(argv + i, argv + argc);
    if (!modeGiven || request.command.empty()) {
        return std::nullopt;
    }
    if (request.title.empty()) {
        request.title = request.command.front();
    }
    return request;
}

// The file a command names: itself if it holds a slash, else the first match on the PATH,
// as a shell finds it (wine, valgrind).
std::string executableFor(const std::string& command) {
    if (command.find('/') != std::string::npos) {
        return command;
    }
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        std::string candidate = directories.substr(start, end - start) + "/" + command;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return command;
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

std::string baseName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// What the program wrote, indented under a line of ours; nothing if it wrote nothing.
std::string whatItPrinted(const Process& program) {
    const std::string text = program.output() + program.errors();
    if (text.empty()) {
        return "It printed nothing.\n";
    }
    std::string indented = "It printed:\n";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        indented += "  " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return indented;
}

// The program, started on $DISPLAY, and what this tool says about it. Its output is kept, so
// that an early end can be reported with it, and passed on once it has ended.
class Watched {
  public:
    explicit Watched(const Request& request)
        : name_(baseName(request.command.front())), commandLine_(joined(request.command)) {
        ProcessOptions options;
        options.executable = executableFor(request.command.front());
        options.argv = request.command;
        process_ = std::make_unique<Process>(options);
    }

    pid_t pid() const { return process_->pid(); }

    // Whether it has been reported as ended before its window could be read.
    bool endedEarly() const { return reported_; }

    // Whether it is still running; if not, says so with its status and its output. This is
    // asked at every step of the wait, so that a program that fails at start (no GLX on the
    // display, options the toolkit refuses) is reported at once.
    bool stillRunning() {
        if (process_->running()) {
            return true;
        }
        if (!reported_) {
            reported_ = true;
            std::fprintf(stderr,
                         "stipple-look: %s ended (status %d) before its window could be read.\n"
                         "It was run as: %s\n%s",
                         name_.c_str(), *process_->waitFor(std::chrono::milliseconds(0)),
                         commandLine_.c_str(), whatItPrinted(*process_).c_str());
        }
        return false;
    }

    // Says that it is still running but `what` (it never showed its window, say), with what
    // it printed, and ends it: it is stuck, and closing a window it never showed would only
    // wait a second time for nothing.
    void giveUp(const std::string& what) {
        std::fprintf(stderr, "stipple-look: %s is running but %s.\nIt was run as: %s\n%s",
                     name_.c_str(), what.c_str(), commandLine_.c_str(),
                     whatItPrinted(*process_).c_str());
        reported_ = true;
        process_->stop();
    }

    // After its window was closed: whether it ended within `timeout`, with status 0. What it
    // printed is passed on in any case.
    bool endsCleanly(std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        std::optional<int> status;
        while (!status && stopSignal == 0 && Clock::now() < deadline) {
            status = process_->waitFor(std::chrono::milliseconds(20));
        }
        std::fputs(process_->output().c_str(), stdout);
        std::fputs(process_->errors().c_str(), stderr);
        if (!status) {
            if (stopSignal != 0) {
                return false;
            }
            std::fprintf(stderr,
                         "stipple-look: %s did not end within %lld s of its window being closed.\n",
                         name_.c_str(), static_cast<long long>(timeout.count()));
            return false;
        }
        if (*status != 0) {
            std::fprintf(stderr,
                         "stipple-look: %s ended with status %d when its window was closed; 0 "
                         "was expected.\n",
                         name_.c_str(), *status);
            return false;
        }
        return true;
    }

  private:
    std::string name_, commandLine_;
    std::unique_ptr<Process> process_;
    bool reported_ = false;
};

// The parent of a process, from /proc; 0 if it has gone.
pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (command) state ppid ...: the command may hold spaces and parentheses.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    char state = 0;
    int parent = 0;
    return std::sscanf(line.c_str() + end + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// Whether `pid` is `ancestor` or one of the processes it started, however deep, through the
// parents in /proc (a process whose parent has gone, and so left it to init, is not counted).
bool isOrDescendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; pid > 1 && depth < 256; ++depth) {
        if (pid == ancestor) {
            return true;
        }
        pid = parentOf(pid);
    }
    return false;
}

// The window titled `title` that the program made (it or a process it started), if there is
// one yet. A window whose maker the server cannot name (no X-Resource extension, and no
// _NET_WM_PID) is taken only if it was not there before the program started: the user's own
// window of the same title is never looked at, read or closed.
Window programsWindow(Display* display, const std::string& title, pid_t program,
                      const std::vector<Window>& there) {
    for (const Window window : windowsTitled(display, title)) {
        const std::optional<pid_t> owner = windowOwner(display, window);
        if (owner ? isOrDescendsFrom(*owner, program)
                  : std::find(there.begin(), there.end(), window) == there.end()) {
            return window;
        }
    }
    return None;
}

// The renderer a GL program on this display gets: a context of our own, current on a small
// window that is never mapped. The program is not asked; it prints nothing.
std::string rendererName(Display* display) {
    int errorBase = 0, eventBase = 0;
    if (glXQueryExtension(display, &errorBase, &eventBase) == False) {
        return "(none: the display has no GLX)";
    }
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) {
        return "(no GLX visual)";
    }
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
        // Indirect GLX on a server whose GL draws nothing gives an empty name.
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

// Polls `ready` every 20 ms until it holds, the deadline passes or the program ends; whether
// it held.
template <typename Ready>
bool waitFor(Watched& program, Clock::time_point deadline, Ready ready) {
    for (;;) {
        if (ready()) {
            return true;
        }
        if (stopSignal != 0 || !program.stillRunning() || Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether any part of the window lies outside the screen, where the server keeps no pixels
// of it: with no window manager, a window stays wherever its position put it.
bool offScreen(Display* display, const WindowGeometry& g) {
    const int screen = DefaultScreen(display);
    return g.x < 0 || g.y < 0 || g.x + g.width > DisplayWidth(display, screen) ||
           g.y + g.height > DisplayHeight(display, screen);
}

// Whether the window was shown, wholly on screen, by the deadline. If not, says why: the
// program ended (said by `program`), it never showed the window (and is ended), or the
// window reaches off screen (it will not come back by itself: once shown, a window manager,
// if there is one, has placed it; with none, it stays where its position put it).
bool shownOnScreen(Display* display, Window window, Watched& program, const Request& request,
                   Clock::time_point deadline) {
    XWindowAttributes attributes{};
    const bool viewable = waitFor(program, deadline, [&] {
        return XGetWindowAttributes(display, window, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    });
    if (stopSignal != 0 || !program.stillRunning()) {
        return false;
    }
    if (!viewable) {
        const WindowGeometry g = windowGeometry(display, window);
        program.giveUp("never showed its window (" + std::to_string(g.width) + " x " +
                       std::to_string(g.height) + ", made but not mapped) within " +
                       std::to_string(request.timeout.count()) + " s");
        return false;
    }
    if (const WindowGeometry g = windowGeometry(display, window); offScreen(display, g)) {
        const int screen = DefaultScreen(display);
        std::fprintf(stderr,
                     "stipple-look: the window, %d x %d at (%d, %d), reaches past the edge of "
                     "the %d x %d screen, and the part off screen cannot be read.\n"
                     "Give -geometry a position that keeps the whole window on the screen, such "
                     "as +0+0, or none.\n",
                     g.width, g.height, g.x, g.y, DisplayWidth(display, screen),
                     DisplayHeight(display, screen));
        return false;
    }
    return true;
}

// Whether every pixel of the image is black: the window shows nothing the GL drew.
bool allBlack(const Image& image) {
    return !image.pixels.empty() &&
           std::all_of(image.pixels.begin(), image.pixels.end(),
                       [](const Rgba& p) { return p.r == 0 && p.g == 0 && p.b == 0; });
}

// The expected scene at the window's size, as its channels can hold it.
Image expectedIn(Display* display, Window window, const Image& shot) {
    return asHeldBy(expectedImage(shot.width, shot.height), channelBits(display, window));
}

// Reads the window until it shows exactly the scene at its current size, for up to 3 s: a
// manager may still be sizing it, and a compositor shows a frame a little after the client
// drew it. The number of pixels that differ, 0 if exact, or -1 if it cannot be read.
long look(Display* display, Window window, Image& shot, Image& expected) {
    long differing = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    do {
        shot = grabWindow(display, window);
        expected = expectedIn(display, window, shot);
        differing = shot.pixels.empty() ? -1 : differingColours(expected, shot);
        if (differing != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } while (differing != 0 && Clock::now() < deadline);
    return differing;
}

// Says that a window that was shown could not be read after all.
void unreadable(Display* display, Window window) {
    const WindowGeometry g = windowGeometry(display, window);
    std::fprintf(stderr,
                 "stipple-look: the window, %d x %d at (%d, %d), could not be read: it was "
                 "unmapped or went away.\n",
                 g.width, g.height, g.x, g.y);
}

// --screenshot: the first frame, saved; 0 if it is exactly the scene.
int screenshot(Display* display, Window window, Watched& program, const Request& request,
               Clock::time_point deadline) {
    if (!shownOnScreen(display, window, program, request, deadline)) {
        return 1;
    }
    const ScenePixel& last = lastDrawnPixel;
    if (!waitFor(program, deadline,
                 [&] { return pixelIs(display, window, last.x, last.y, last.colour); }) &&
        (stopSignal != 0 || !program.stillRunning())) {
        return 1;
    }
    const Image shot = grabWindow(display, window);
    if (shot.pixels.empty()) {
        unreadable(display, window);
        return 1;
    }
    try {
        writePng(shot, request.imagePath);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stipple-look: %s\n", error.what());
        return 1;
    }
    if (allBlack(shot)) {
        std::printf("screenshot: %s (%d x %d; nothing was drawn: the window stayed black)\n",
                    request.imagePath.c_str(), shot.width, shot.height);
        std::fprintf(stderr, "stipple-look: nothing was drawn in the window within %lld s.\n",
                     static_cast<long long>(request.timeout.count()));
        return 1;
    }
    const long differing = differingColours(expectedIn(display, window, shot), shot);
    if (differing != 0) {
        std::printf("screenshot: %s (%d x %d; %ld pixels differ from the expected scene)\n",
                    request.imagePath.c_str(), shot.width, shot.height, differing);
        std::fprintf(stderr,
                     "stipple-look: the window does not show the scene the program draws; "
                     "scripts/test's window tests say where it differs.\n");
        return 1;
    }
    std::printf("screenshot: %s (%d x %d, exactly the expected scene)\n", request.imagePath.c_str(),
                shot.width, shot.height);
    return 0;
}

// Writes `image` to a new file named after `like` (DIR/NAME.png becomes DIR/NAME-XXXXXX.png),
// made here and so never another run's; its path. Throws std::runtime_error.
std::string writeNewPng(const Image& image, const std::string& like) {
    const std::string suffix = ".png";
    const bool png = like.size() >= suffix.size() &&
                     like.compare(like.size() - suffix.size(), suffix.size(), suffix) == 0;
    std::string name =
        (png ? like.substr(0, like.size() - suffix.size()) : like) + "-XXXXXX" + suffix;
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        throw std::runtime_error("cannot write a difference image beside " + like + ": " +
                                 std::strerror(errno));
    }
    close(fd);
    try {
        writePng(image, name);
    } catch (...) {
        std::remove(name.c_str());  // the empty file made above: a failed write leaves nothing
        throw;
    }
    return name;
}

// --check: 0 only if the first frame is exactly the scene; else how many pixels differ and
// where the difference image is.
int check(Display* display, Window window, Watched& program, const Request& request,
          const std::string& renderer, Clock::time_point deadline) {
    if (!shownOnScreen(display, window, program, request, deadline)) {
        return 1;
    }
    // A frame drawn at 350 x 250 and put at the window's top left has the last-drawn pixel
    // 250 - 128 = 122 rows from the top.
    const ScenePixel& last = lastDrawnPixel;
    if (!waitFor(program, deadline,
                 [&] {
                     return pixelIs(display, window, last.x, last.y, last.colour) ||
                            pixelIs(display, window, last.x,
                                    windowGeometry(display, window).height - (sceneHeight - last.y),
                                    last.colour);
                 }) &&
        (stopSignal != 0 || !program.stillRunning())) {
        return 1;
    }
    Image shot, expected;
    long differing = look(display, window, shot, expected);
    // Mesa's software GLX path can draw the first frame at the window's size from before a
    // manager resized it (a tiling one does at once). That is not a stippling fault, and a
    // repaint, as uncovering the window brings, shows it: ask for one and say so.
    bool repainted = false;
    if (differing > 0 &&
        differingColours(asHeldBy(imageDrawnAtEarlierSize(shot.width, shot.height, 350, 250),
                                  channelBits(display, window)),
                         shot) == 0) {
        XClearArea(display, window, 0, 0, 0, 0, True);
        XFlush(display);
        repainted = true;
        differing = look(display, window, shot, expected);
    }
    if (differing < 0) {
        unreadable(display, window);
        return 1;
    }
    if (differing == 0) {
        std::printf("exact: %d x %d, every pixel as expected, GL_RENDERER %s\n", shot.width,
                    shot.height, renderer.c_str());
        if (repainted) {
            std::printf(
                "note: the first frame was drawn at 350 x 250, the window's size before "
                "its manager resized it; exact once repainted\n");
        }
        return 0;
    }
    if (allBlack(shot)) {
        std::printf(
            "nothing was drawn: the window (%d x %d) stayed black for %lld s, "
            "GL_RENDERER %s\n",
            shot.width, shot.height, static_cast<long long>(request.timeout.count()),
            renderer.c_str());
        return 1;
    }
    std::string path;
    try {
        path = writeNewPng(differenceImage(expected, shot), request.imagePath);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stipple-look: %s\n", error.what());
    }
    std::printf("%ld of %zu pixels differ from the expected scene (%d x %d, GL_RENDERER %s)%s%s\n",
                differing, shot.pixels.size(), shot.width, shot.height, renderer.c_str(),
                path.empty() ? "" : "; difference: ", path.c_str());
    return 1;
}

// --xvfb: a private Xvfb, named in DISPLAY for this tool and the program it starts; nothing,
// with why, if it does not start.
std::unique_ptr<XServer> startOwnDisplay() {
    try {
        auto server = std::make_unique<XServer>();
        setenv("DISPLAY", server->name().c_str(), 1);
        return server;
    } catch (const std::exception& error) {
        if (stopSignal != 0) {
            std::fprintf(stderr, "stipple-look: stopped (%s) while its private X server started.\n",
                         strsignal(stopSignal));
        } else {
            std::fprintf(stderr, "stipple-look: %s\nXvfb comes from the package xvfb.\n",
                         error.what());
        }
        return nullptr;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Request> request = parse(argc, argv);
    if (!request) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::signal(SIGTERM, stopWaiting);
    std::signal(SIGINT, stopWaiting);
    // Declared first, so that it is ended last: after the program and this tool's connection.
    const std::unique_ptr<XServer> server = request->xvfb ? startOwnDisplay() : nullptr;
    if (request->xvfb && server == nullptr) {
        return stopSignal != 0 ? 128 + stopSignal : 1;
    }
    installXErrorHandler();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "stipple-look: cannot open display '%s'\n",
                     std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
        return 1;
    }
    int status = 1;
    try {
        const std::vector<Window> there = windowsTitled(display, request->title);
        Watched program(*request);
        // While the program starts, this tool's own GL context names the renderer.
        const std::string renderer = request->check ? rendererName(display) : "";
        const auto deadline = Clock::now() + request->timeout;
        Window window = None;
        if (waitFor(program, deadline, [&] {
                window = programsWindow(display, request->title, program.pid(), there);
                return window != None;
            })) {
            status = request->check ? check(display, window, program, *request, renderer, deadline)
                                    : screenshot(display, window, program, *request, deadline);
            if (!program.endedEarly() && stopSignal == 0) {
                closeWindow(display, window);
                if (!program.endsCleanly(request->timeout)) {
                    status = 1;
                }
            }
        } else if (stopSignal == 0 && program.stillRunning()) {
            program.giveUp("no window of its own titled '" + request->title + "' appeared on " +
                           DisplayString(display) + " within " +
                           std::to_string(request->timeout.count()) + " s");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stipple-look: %s\n", error.what());
        status = 1;
    }
    XCloseDisplay(display);
    if (stopSignal != 0) {
        std::fprintf(stderr, "stipple-look: stopped (%s); the program was ended%s.\n",
                     strsignal(stopSignal), server ? ", then its private X server" : "");
        return 128 + stopSignal;
    }
    return status;
}
