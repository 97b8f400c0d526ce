// Starting and ending the desktops, and the EWMH requests the tests make of their managers.
#include "desktop.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "wait.h"
#include "x_window.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const DesktopTraits& traitsOf(DesktopKind kind) {
    // In the order of DesktopKind. On mutter, Xwayland's root window is not what the
    // compositor shows, XTest keys stay inside Xwayland where mutter's bindings never see
    // them, and Xwayland ends with mutter.
    // clang-format off
    static const DesktopTraits table[] = {
        //                  keeps  resizes  minimises  key      screen    outlives
        //                  size                       reaches  readable  manager
        {"openbox",         true,  true,    true,      true,    true,     true},
        {"i3_tiled",        false, false,   false,     true,    true,     true},
        {"i3_floating",     true,  true,    false,     true,    true,     true},
        {"mutter_xwayland", true,  true,    true,      false,   false,    false},
    };
    // clang-format on
    return table[static_cast<std::size_t>(kind)];
}

namespace {

std::string makeFolder() {
    std::string folder = makeTempDir("stipple-desktop");
    for (const char* sub : {"home", "config", "cache", "data", "runtime"}) {
        fs::create_directory(fs::path(folder) / sub);
    }
    // The runtime folder must be the user's alone, or mutter and the bus refuse it.
    fs::permissions(fs::path(folder) / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

// Where a desktop's processes keep their settings, caches and sockets: the test's own folder,
// so that nothing of the user's is read or written.
std::vector<std::pair<std::string, std::string>> privateFolders(const fs::path& folder) {
    return {{"HOME", (folder / "home").string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"XDG_CACHE_HOME", (folder / "cache").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_RUNTIME_DIR", (folder / "runtime").string()}};
}

void sendToRoot(Display* display, Window window, const char* message, long l0, long l1, long l2,
                long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// The window a WINDOW-typed property on `window` names, or None.
Window windowProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = None;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32 && count == 1) {
            value = *reinterpret_cast<Window*>(data);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

// Waits until a manager answers and has finished starting. Openbox names its check window before it
// reads its settings and loads its theme and fonts, and manages nothing until it has; on a busy
// machine that takes seconds. _NET_NUMBER_OF_DESKTOPS comes as it sets up its desktops, just before
// it manages; the caller deletes a dead manager's from the root window first, once the server has
// destroyed that one's check window.
bool waitForManager(Display* display, std::chrono::milliseconds timeout) {
    return waitUntil(
        timeout,
        [&] {
            const Window check = managerCheckWindow(display);
            return check != None && rootHas(display, "_NET_NUMBER_OF_DESKTOPS");
        },
        20ms);
}

// Waits for the server to destroy `window` (its client has gone: the server destroys a
// client's windows when it has read the end of its connection, which comes some time after
// the process has ended); whether it did within `timeout`. The caller selected
// StructureNotifyMask on it.
bool waitForDestroyed(Display* display, Window window, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        XEvent event{};
        if (XCheckTypedWindowEvent(display, window, DestroyNotify, &event) != False) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

Window managerCheckWindow(Display* display) {
    // The manager names a window of its own on the root, and that window names itself: a
    // property left behind by a manager that died names a window that is gone.
    const Window check =
        windowProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
    if (check == None || windowProperty(display, check, "_NET_SUPPORTING_WM_CHECK") != check) {
        return None;
    }
    return check;
}

Desktop::Desktop(DesktopKind kind) : kind_(kind) {
    try {
        folder_ = makeFolder();
        if (kind == DesktopKind::mutterXwayland) {
            startMutter();
        } else {
            xvfb_ = std::make_unique<XServer>();
            display_ = xvfb_->display();
            environment_ = {{"DISPLAY", xvfb_->name()}};
            startManager();
        }
    } catch (...) {
        shutDown();
        throw;
    }
}

Desktop::~Desktop() {
    shutDown();
}

void Desktop::startManager() {
    const fs::path folder(folder_);
    ProcessOptions options;
    options.setEnv = privateFolders(folder);
    options.setEnv.emplace_back("DISPLAY", xvfb_->name());
    options.unsetEnv = {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"};
    if (kind_ == DesktopKind::openbox) {
        // With an empty XDG_CONFIG_HOME it reads the system's rc.xml, which binds alt+F4.
        options.executable = "/usr/bin/openbox";
        options.argv = {"openbox", "--sm-disable"};
    } else {
        const std::string config = (folder / "i3.config").string();
        std::ofstream out(config);
        out << "# i3 config file (v4)\n"
               "font pango:monospace 8\n"
               "bindsym Mod1+F4 kill\n";
        if (kind_ == DesktopKind::i3Floating) {
            out << "for_window [class=\".*\"] floating enable\n";
        }
        out.close();
        options.executable = "/usr/bin/i3";
        options.argv = {"i3", "-c", config};
    }
    // Any check window now is the new manager's: a manager that died has had its windows
    // destroyed (replaceManager waits for that), and its id may well come back.
    XDeleteProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_NUMBER_OF_DESKTOPS", False));
    // Sent now: left in Xlib's buffer, it could reach the server after the new manager has
    // set the property, and delete that instead.
    XSync(display_, False);
    manager_ = std::make_unique<Process>(options);
    // Generous: a slow start on a busy machine is no fault of the program's.
    if (!waitForManager(display_, 30s)) {
        throw std::runtime_error(std::string(traits().name) +
                                 " did not finish starting within 30 s: " + manager_->errors());
    }
}

void Desktop::startMutter() {
    const fs::path folder(folder_);
    const std::string runtime = (folder / "runtime").string();
    DisplayEnvironment session = privateFolders(folder);
    session.emplace_back("GSETTINGS_BACKEND", "memory");  // nothing written to dconf

    // A private session bus: mutter aborts without one (and then leaves X lock files behind).
    ProcessOptions bus;
    bus.executable = "/usr/bin/dbus-daemon";
    bus.argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + runtime + "/bus",
                "--print-address=3"};
    bus.setEnv = session;
    std::string address;
    bus_ = startReportingReady(bus, 10s, address);
    if (address.empty()) {
        throw std::runtime_error("dbus-daemon did not start: " + bus_->errors());
    }

    ProcessOptions mutter;
    mutter.executable = "/usr/bin/mutter";
    mutter.argv = {"mutter",
                   "--headless",
                   "--wayland",
                   "--sm-disable",
                   "--virtual-monitor",
                   "1280x1024",
                   "--wayland-display=wayland-stipple"};
    mutter.setEnv = session;
    mutter.setEnv.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
    mutter.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"};
    manager_ = std::make_unique<Process>(mutter);

    // "Using public X11 display :0, (using :1 for managed services)": mutter picks two free
    // display numbers itself and holds their lock files.
    const std::regex line(R"(Using public X11 display :(\d+), \(using :(\d+) for managed)");
    std::smatch found;
    std::string log;
    const bool named = waitUntil(
        20s,
        [&] {
            log = manager_->errors();
            return std::regex_search(log, found, line) || !manager_->running();
        },
        20ms);
    if (!named || found.empty()) {
        throw std::runtime_error("mutter gave no X display: " + log);
    }
    const std::string name = ":" + found[1].str();

    std::string authority;
    for (const auto& entry : fs::directory_iterator(runtime)) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
            authority = entry.path().string();
        }
    }
    if (authority.empty()) {
        throw std::runtime_error("mutter made no Xwayland authority file in " + runtime);
    }
    environment_ = {{"DISPLAY", name}, {"XAUTHORITY", authority}};

    installXErrorHandler();
    display_ = connect();
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to mutter's Xwayland on " + name + ": " +
                                 manager_->errors());
    }
    if (!waitForManager(display_, 20s)) {
        throw std::runtime_error("mutter did not answer on " + name + ": " + manager_->errors());
    }
}

Display* Desktop::connect() const {
    std::string name, authority;
    for (const auto& [variable, value] : environment_) {
        (variable == "DISPLAY" ? name : authority) = value;
    }
    // Xlib reads the cookie's file from XAUTHORITY as it connects, and only then.
    const char* before = std::getenv("XAUTHORITY");
    const std::string saved = before != nullptr ? before : "";
    if (!authority.empty()) {
        setenv("XAUTHORITY", authority.c_str(), 1);
    }
    // A compositor may still be bringing Xwayland up: keep trying for a while.
    Display* display = nullptr;
    waitUntil(
        20s,
        [&] {
            display = XOpenDisplay(name.c_str());
            return display != nullptr || manager_ == nullptr || !manager_->running();
        },
        50ms);
    if (before != nullptr) {
        setenv("XAUTHORITY", saved.c_str(), 1);
    } else {
        unsetenv("XAUTHORITY");
    }
    return display;
}

void Desktop::replaceManager() {
    // As a crash would: the manager killed outright. The next one is started only once the
    // server has let go of this one, as a person starts another after seeing the first gone:
    // until then the server still holds its selection and its redirect of the root window,
    // and a new manager that finds them refuses to start. And i3 makes its check window with
    // the same id at every start, so a check window read before the server destroyed the old
    // one would be taken for the new one's.
    const Window check = managerCheckWindow(display_);
    if (check != None) {
        XSelectInput(display_, check, StructureNotifyMask);
        XSync(display_, False);
    }
    kill(manager_->pid(), SIGKILL);
    manager_->waitFor(5s);
    manager_.reset();
    if (check != None && !waitForDestroyed(display_, check, 30s)) {
        throw std::runtime_error(std::string(traits().name) +
                                 " was killed, but the X server kept its check window for 30 s");
    }
    startManager();
}

void Desktop::shutDown() {
    // The manager first, then the bus and the X server it used; each Process ends its
    // program's process group (mutter's Xwayland with mutter), and the test's space ends
    // whatever left it (services the bus activated) when the test ends.
    if (xvfb_ == nullptr && display_ != nullptr) {
        XCloseDisplay(display_);  // on Xwayland the connection is the tests' own
    }
    display_ = nullptr;
    if (manager_ != nullptr) {
        manager_->stop(5000ms);
        manager_.reset();
    }
    if (bus_ != nullptr) {
        bus_->stop();
        bus_.reset();
    }
    xvfb_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

void requestClose(Display* display, Window window) {
    // Source 2: a pager or taskbar, which managers obey without asking about user time.
    sendToRoot(display, window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0, 0);
}

void requestActivate(Display* display, Window window) {
    sendToRoot(display, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, None, 0, 0);
}

void requestMoveResize(Display* display, Window window, int x, int y, int width, int height) {
    // Gravity 0 (the window's own), x, y, width and height given (bits 8 to 11), from a pager.
    const long flags = (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11) | (2L << 12);
    sendToRoot(display, window, "_NET_MOVERESIZE_WINDOW", flags, x, y, width, height);
}

long wmState(Display* display, Window window) {
    const Atom wmStateAtom = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(display, window, wmStateAtom, 0, 2, False, wmStateAtom, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count >= 1) {
            state = *reinterpret_cast<long*>(data);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return state;
}
