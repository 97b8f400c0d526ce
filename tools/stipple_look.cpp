// stipple-look: starts a stipple program on $DISPLAY, waits for the first frame of the window
// that program made (never another's of the same title), compares it with the expected scene
// and closes the window, as a user would. --screenshot saves the frame (scripts/screenshot,
// scripts/windows, scripts/check memcheck); --check names the GL renderer and says where the
// display's stippling differs (scripts/run --check). --xvfb brings a private X server of the
// tool's own, ended after the program. The tool is its arguments, the library's judgement
// (inspect/judgement.h) and the printing of it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image.h"
#include "judgement.h"
#include "process.h"
#include "reference.h"
#include "x_server.h"
#include "x_window.h"

namespace {

// A SIGTERM or SIGINT (the script that started this tool is being ended) stops every wait, so
// that the program is ended and its output files removed on the way out.
volatile std::sig_atomic_t stopSignal = 0;

void stopWaiting(int signal) {
    stopSignal = signal;
}

const char usage[] =
    "usage: stipple-look --screenshot OUTPUT.png | --check DIFFERENCE.png\n"
    "                    [--timeout SECONDS] [--title TITLE] [--xvfb] -- PROGRAM [ARGUMENTS...]\n"
    "       stipple-look --help   (this text)\n"
    "Starts PROGRAM on $DISPLAY and looks at its window titled TITLE (PROGRAM as given, if\n"
    "none), for up to SECONDS (20; a whole number from 1 to 3600) for its first frame and\n"
    "again for it to end once closed. --check writes a difference image, when there is one,\n"
    "to a name of its own made from DIFFERENCE.png (DIFFERENCE-XXXXXX.png) and prints it;\n"
    "DIFFERENCE.png names a file in a folder (not a device, a folder or nothing).\n"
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
    bool help = false;                 // --help: the usage, and nothing started
};

// The request the arguments make, or nothing, with `why` saying what was wrong where one
// argument can be named.
std::optional<Request> parse(int argc, char** argv, std::string& why) {
    Request request;
    bool modeGiven = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            request.help = true;
            return request;
        }
        if (arg == "--xvfb") {
            request.xvfb = true;
            continue;
        }
        if (i + 1 >= argc) {
            why = arg + " wants a value after it";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (arg == "--check" || arg == "--screenshot") {
            if (modeGiven) {  // one mode a run
                why = "one of --check and --screenshot a run, once";
                return std::nullopt;
            }
            request.check = arg == "--check";
            request.imagePath = value;
            modeGiven = true;
        } else if (arg == "--timeout") {
            const std::optional<std::chrono::seconds> timeout = timeoutSeconds(value);
            if (!timeout) {
                why = "--timeout '" + value + "' is not a whole number of seconds from 1 to 3600";
                return std::nullopt;
            }
            request.timeout = *timeout;
        } else if (arg == "--title") {
            request.title = value;
        } else {
            why = "'" + arg + "' is not an option of stipple-look";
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

// The name a difference image is made beside: `path` with its links followed, so that a link
// to a file in another folder makes it there.
std::string differenceBase(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path followed = path;
    // A link that points nowhere yet is followed too: the image goes where it points.
    for (int links = 0; links < 40 && fs::is_symlink(followed, error); ++links) {
        const fs::path target = fs::read_symlink(followed, error);
        followed = target.is_absolute() ? target : followed.parent_path() / target;
    }
    const fs::path canonical = fs::weakly_canonical(followed, error);
    return error ? path : canonical.string();
}

// Why a difference image cannot be made from `path`, before anything is started: it is made
// as a new file beside the name (NAME-XXXXXX.png), so the name must be a file's in a folder.
std::string differenceRefusal(const std::string& path) {
    if (path.empty()) {
        return "--check was given an empty name; the difference image needs one, such as "
               "check-difference.png";
    }
    struct stat file {};
    if (path.back() == '/' || (stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode))) {
        return "--check " + path +
               " names a folder; the difference image needs a file name in "
               "it, such as " +
               path + (path.back() == '/' ? "" : "/") + "check-difference.png";
    }
    // A device, or a stream such as /dev/stdout (a link into /proc that may end at the file
    // this tool's own output goes to): nothing can be made beside it.
    const std::string followed = differenceBase(path);
    const auto inStreams = [](const std::string& name) {
        return name.rfind("/dev/", 0) == 0 || name.rfind("/proc/", 0) == 0;
    };
    const auto isOurOutput = [](const struct stat& named) {
        for (const int fd : {1, 2}) {
            struct stat out {};
            if (fstat(fd, &out) == 0 && out.st_dev == named.st_dev && out.st_ino == named.st_ino) {
                return true;
            }
        }
        return false;
    };
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    if ((stat(path.c_str(), &file) == 0 && (!S_ISREG(file.st_mode) || isOurOutput(file))) ||
        inStreams(absolute) || inStreams(followed)) {
        return "--check " + path +
               " is not a file in a folder (a device or the like); the "
               "difference image is made as a new file beside the name given, so give one "
               "such as check-difference.png";
    }
    return "";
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

// How it ended: "ended (status 3)" or "crashed with SIGSEGV (status 139)".
std::string howItEnded(const Judgement& j) {
    if (j.signal) {
        const char* name = sigabbrev_np(*j.signal);
        return std::string("crashed with ") +
               (name != nullptr ? "SIG" + std::string(name) : strsignal(*j.signal)) + " (status " +
               std::to_string(*j.status) + ")";
    }
    return "ended (status " + std::to_string(*j.status) + ")";
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", value);
    return text;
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

// Prints what the judgement says about the window before it was closed; the status it gives.
int printFrame(const Judgement& j, const Request& request) {
    using Kind = Judgement::Kind;
    const std::string name = baseName(request.command.front());
    const std::string ranAs = "It was run as: " + joined(request.command) + "\n";
    const std::string& renderer = j.renderer;
    if (j.placed) {
        std::printf(
            "note: no window manager places the window and no position was given: it was "
            "put on screen with -geometry %s\n",
            j.command.back().c_str());
    }
    if (!j.xError.empty() && j.kind != Kind::neverShown && j.kind != Kind::hangs) {
        std::fprintf(stderr, "stipple-look: %s printed an X error, %s, at %s.\n", name.c_str(),
                     j.xError.c_str(), seconds(j.xErrorAtSeconds).c_str());
    }
    const std::string timeout = std::to_string(request.timeout.count()) + " s";
    const WindowGeometry& g = j.geometry;
    switch (j.kind) {
        case Kind::stopped:
            return 1;
        case Kind::elsewhere:
            std::fprintf(stderr,
                         "stipple-look: %s: its window would not be shown here to be read, so it "
                         "was not started.\n%s",
                         j.elsewhere.c_str(), ranAs.c_str());
            return 1;
        case Kind::cannotTell:
            std::fprintf(stderr,
                         "stipple-look: the X server at %s has no DAMAGE extension, so it cannot "
                         "say which pixels of the window the program drew: what the window shows "
                         "may be another's, and no verdict is given.\n",
                         std::getenv("DISPLAY"));
            return 1;
        case Kind::hangs:
            std::fprintf(stderr,
                         "stipple-look: %s printed an X error, %s, at %s, and hangs after it: it "
                         "drew no frame and waits for nothing.\n%s%s",
                         name.c_str(), j.xError.c_str(), seconds(j.xErrorAtSeconds).c_str(),
                         ranAs.c_str(), whatItPrinted(*j.program).c_str());
            return 1;
        case Kind::ended:
            if (j.signal) {
                std::fprintf(stderr,
                             "stipple-look: %s %s at %s, before any close: its window could not "
                             "be read.\n",
                             name.c_str(), howItEnded(j).c_str(),
                             seconds(j.endedAtSeconds).c_str());
            } else {
                std::fprintf(
                    stderr, "stipple-look: %s %s before its window could be read (at %s).\n",
                    name.c_str(), howItEnded(j).c_str(), seconds(j.endedAtSeconds).c_str());
            }
            if (j.offScreenAtEnd) {
                std::fprintf(stderr,
                             "Its window, %d x %d at (%d, %d), reached past the edge of the %d x "
                             "%d screen, the likely cause: a GL that reads the window back there "
                             "(Mesa's softpipe) can crash on it. Give -geometry +0+0.\n",
                             g.width, g.height, g.x, g.y, j.screenWidth, j.screenHeight);
            }
            std::fprintf(stderr, "%s%s", ranAs.c_str(), whatItPrinted(*j.program).c_str());
            return 1;
        case Kind::noWindow:
            std::fprintf(stderr,
                         "stipple-look: %s is running but no window of its own titled '%s' "
                         "appeared on %s within %s.\n%s%s",
                         name.c_str(), request.title.c_str(), std::getenv("DISPLAY"),
                         timeout.c_str(), ranAs.c_str(), whatItPrinted(*j.program).c_str());
            return 1;
        case Kind::neverShown:
            if (!j.xError.empty()) {
                std::fprintf(stderr,
                             "stipple-look: %s printed an X error, %s, and showed nothing "
                             "after it.\n",
                             name.c_str(), j.xError.c_str());
            }
            std::fprintf(stderr,
                         "stipple-look: %s is running but never showed its window (%d x %d, made "
                         "but not mapped) within %s.\n%s%s",
                         name.c_str(), g.width, g.height, timeout.c_str(), ranAs.c_str(),
                         whatItPrinted(*j.program).c_str());
            return 1;
        case Kind::offScreen:
            std::fprintf(stderr,
                         "stipple-look: the window, %d x %d at (%d, %d), reaches past the edge of "
                         "the %d x %d screen, and the part off screen cannot be read.\n%s\n",
                         g.width, g.height, g.x, g.y, j.screenWidth, j.screenHeight,
                         offScreenAdvice(j).c_str());
            return 1;
        case Kind::covered:
            std::fprintf(stderr,
                         "stipple-look: window 0x%lx ('%s') covers %d x %d of the window at "
                         "(%d, %d), and this server cannot read around it (no Composite): the "
                         "pixels there are that window's. Move it away and look again.\n",
                         j.cover, j.coverName.c_str(), j.hidden.width, j.hidden.height, j.hidden.x,
                         j.hidden.y);
            return 1;
        case Kind::unreadable:
            std::fprintf(stderr,
                         "stipple-look: the window, %d x %d at (%d, %d), could not be read: it was "
                         "unmapped or went away.\n",
                         g.width, g.height, g.x, g.y);
            return 1;
        case Kind::exact:
        case Kind::differs:
        case Kind::nothingDrawn:
            break;
    }
    const Image& shot = j.shot;
    int status = j.kind == Kind::exact ? 0 : 1;
    if (!request.check) {
        try {
            writePng(shot, request.imagePath);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "stipple-look: %s\n", error.what());
            return 1;
        }
        if (j.kind == Kind::nothingDrawn) {
            std::printf("screenshot: %s (%d x %d; nothing was drawn: the window stayed black)\n",
                        request.imagePath.c_str(), shot.width, shot.height);
            std::fprintf(stderr,
                         "stipple-look: nothing was drawn in the window; the program waits for "
                         "events.\n");
        } else if (j.kind == Kind::differs) {
            std::printf("screenshot: %s (%d x %d; %ld pixels differ from the expected scene)\n",
                        request.imagePath.c_str(), shot.width, shot.height, j.differing);
            std::fprintf(stderr,
                         "stipple-look: the window does not show the scene the program draws; "
                         "scripts/test's window tests say where it differs.\n");
        } else {
            std::printf("screenshot: %s (%d x %d, exactly the expected scene)\n",
                        request.imagePath.c_str(), shot.width, shot.height);
        }
    } else if (j.kind == Kind::exact) {
        std::printf("exact: %d x %d, every pixel as expected, GL_RENDERER %s\n", shot.width,
                    shot.height, renderer.c_str());
        if (j.repainted) {
            std::printf(
                "note: the first frame was drawn at 350 x 250, the window's size before "
                "its manager resized it; exact once repainted\n");
        }
    } else if (j.kind == Kind::nothingDrawn) {
        std::printf(
            "nothing was drawn: the window (%d x %d) stayed black, the program waiting "
            "for events, GL_RENDERER %s\n",
            shot.width, shot.height, renderer.c_str());
    } else {
        std::string path;
        try {
            path =
                writeNewPng(differenceImage(j.expected, shot), differenceBase(request.imagePath));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "stipple-look: %s\n", error.what());
        }
        const std::string undrawn =
            j.undrawn > 0 ? ", " + std::to_string(j.undrawn) + " of them never drawn" : "";
        std::printf(
            "%ld of %zu pixels differ from the expected scene (%d x %d%s, GL_RENDERER %s)%s%s\n",
            j.differing, shot.pixels.size(), shot.width, shot.height, undrawn.c_str(),
            renderer.c_str(), path.empty() ? "" : "; difference: ", path.c_str());
    }
    if (j.readThroughComposite) {
        std::printf(
            "note: window 0x%lx ('%s') covers %d x %d of the window at (%d, %d); what the "
            "program drew there was read through X Composite\n",
            j.cover, j.coverName.c_str(), j.hidden.width, j.hidden.height, j.hidden.x, j.hidden.y);
    }
    return status;
}

// Prints how the program ended, once its window was judged (and closed, unless it ended
// first); whether that was as it should be. What it printed is passed on.
bool printEnd(const Judgement& j, const Request& request) {
    const std::string name = baseName(request.command.front());
    std::fputs(j.program->output().c_str(), stdout);
    std::fputs(j.program->errors().c_str(), stderr);
    if (!j.endedInTime) {
        std::fprintf(stderr,
                     "stipple-look: %s did not end after its window was closed at %s: it has "
                     "run nothing since (waited up to %lld s).\n",
                     name.c_str(), seconds(j.closedAtSeconds).c_str(),
                     static_cast<long long>(request.timeout.count()));
        return false;
    }
    if (j.endedBeforeClose) {
        std::fprintf(stderr, "stipple-look: %s %s at %s, before any close.\n", name.c_str(),
                     howItEnded(j).c_str(), seconds(j.endedAtSeconds).c_str());
        return false;
    }
    if (j.signal) {
        // A close asks the program to end; it does not make it crash, so both times are said.
        std::fprintf(stderr, "stipple-look: %s %s at %s; its window was closed at %s.\n",
                     name.c_str(), howItEnded(j).c_str(), seconds(j.endedAtSeconds).c_str(),
                     seconds(j.closedAtSeconds).c_str());
        return false;
    }
    if (*j.status != 0) {
        std::fprintf(stderr,
                     "stipple-look: %s ended with status %d when its window was closed; 0 "
                     "was expected.\n",
                     name.c_str(), *j.status);
        return false;
    }
    return true;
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
    std::string why;
    const std::optional<Request> request = parse(argc, argv, why);
    if (!request) {
        std::fputs(usage, stderr);
        if (!why.empty()) {
            std::fprintf(stderr, "stipple-look: %s\n", why.c_str());
        }
        return 2;
    }
    if (request->help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (const std::string refusal = request->check ? differenceRefusal(request->imagePath) : "";
        !refusal.empty()) {
        std::fprintf(stderr, "stipple-look: %s\n", refusal.c_str());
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
        Look look;
        look.command = request->command;
        look.title = request->title;
        look.timeout = request->timeout;
        look.stopped = [] { return stopSignal != 0; };
        const Judgement judgement = judge(display, look);
        status = printFrame(judgement, *request);
        if (judgement.closed || judgement.endedBeforeClose) {
            if (judgement.kind != Judgement::Kind::ended &&
                judgement.kind != Judgement::Kind::stopped && !printEnd(judgement, *request)) {
                status = 1;
            }
        }
        if (judgement.program) {
            judgement.program->stop();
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
