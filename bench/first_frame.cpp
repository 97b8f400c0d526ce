// Whole-program figures, measured from outside on a private Xvfb: time from the program's exec
// to its finished first frame, peak resident memory after it, processor time when idle, for
// stipple and for the floor program; and how long stipple-look takes to its verdict once the
// frame is there. Prints one table row a figure (name|measured|target|verdict), and notes on
// where the time goes as lines that start with "#".
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "judgement.h"
#include "process.h"
#include "reference.h"
#include "wait.h"
#include "x_server.h"
#include "x_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// How often the window is looked at: each look is an X round trip, which the server then
// does not spend on the program, and a loop that looks without a pause keeps a core busy
// (one of two, on a small machine). A millisecond's pause costs the figure at most that.
constexpr auto lookEvery = std::chrono::milliseconds(1);

// Mesa keeps the shaders it compiles in a cache on disk, which a benchmark run in a space of
// its own finds empty, and which must not depend on where it runs. Without a cache of its
// own that lasts across the runs, every start would compile its shaders again (stipple's
// more than the floor's: the stipple is a shader variant of its own in llvmpipe), which is
// not what a user's second start does.
std::string shaderCache;

struct Subject {
    const char* name;
    std::string path;
    int x, y;     // a pixel of the part drawn last, counted from the bottom left
    Rgba colour;  // its colour: red for stipple's banner letters, white for the floor's square
};

bool pixelShows(Display* display, Window window, const Subject& subject) {
    return pixelIs(display, window, subject.x, subject.y, subject.colour);
}

// `self --exec PROGRAM ARGS...`, the child's side of a timed start: the moment just before
// the program's own exec, written to fd 3, then the exec. The clock starts there, so that
// what the harness does to start a child (its fork, its reading thread) is not timed.
[[noreturn]] void execStamped(char** argv) {
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    const std::string stamp = std::to_string(now) + "\n";
    if (write(3, stamp.data(), stamp.size()) != static_cast<ssize_t>(stamp.size())) {
        std::_Exit(125);
    }
    close(3);
    execv(argv[0], argv);
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
}

// A program started through execStamped, with the clock time of its exec.
struct Started {
    std::unique_ptr<Process> process;
    Clock::time_point exec;
    double harnessMs;  // from asking for the child to its exec: not the program's time
};

// At `place`, a -geometry position: windows side by side must not cover each other.
Started start(const XServer& server, const std::string& self, const Subject& subject,
              const char* place = "+0+0") {
    ProcessOptions o;
    o.executable = self;
    o.argv = {self, "--exec", subject.path, "-geometry", place};
    o.setEnv = {{"DISPLAY", server.name()}, {"MESA_SHADER_CACHE_DIR", shaderCache}};
    Started started;
    std::string line;
    const auto asked = Clock::now();
    started.process = startReportingReady(o, std::chrono::seconds(10), line);
    if (line.empty()) {
        throw std::runtime_error(subject.path + " was not started (no time of its exec came)");
    }
    started.exec = Clock::time_point(std::chrono::nanoseconds(std::stoll(line)));
    started.harnessMs = Milliseconds(started.exec - asked).count();
    return started;
}

// Times from `since` at which the window titled `title` was found and its pixel showed;
// negative where it did not within 20 s.
struct Seen {
    double windowMs = -1;
    double frameMs = -1;
    Window window = None;
};

// Not the judgement's own wait: that starts the program itself, where this times it from
// an exec stamped by a harness of its own, and the floor program's window the same way.
Seen watch(Display* display, const Subject& subject, const std::string& title,
           Clock::time_point since, pid_t program) {
    Seen seen;
    const auto timeout = std::chrono::seconds(20);
    if (!waitUntil(
            timeout,
            [&] {
                for (const Window window : windowsTitled(display, title)) {
                    if (madeBy(display, window, program, {})) {
                        seen.window = window;
                    }
                }
                return seen.window != None;
            },
            lookEvery)) {
        return seen;
    }
    seen.windowMs = Milliseconds(Clock::now() - since).count();
    if (waitUntil(
            timeout, [&] { return pixelShows(display, seen.window, subject); }, lookEvery)) {
        seen.frameMs = Milliseconds(Clock::now() - since).count();
    }
    return seen;
}

struct Run {
    Seen seen;
    long peakKiB = -1;
    double harnessMs = -1;
    double endMs = -1;  // from the close to the end
};

// One start: exec, the window found by its title, the last-drawn pixel seen, then closed.
Run startOnce(const XServer& server, const std::string& self, const Subject& subject) {
    Started started = start(server, self, subject);
    Run run;
    run.harnessMs = started.harnessMs;
    run.seen = watch(server.display(), subject, subject.path, started.exec, started.process->pid());
    if (run.seen.frameMs >= 0) {
        run.peakKiB = statusKiB(started.process->pid(), "VmHWM");
        const auto closed = Clock::now();
        closeWindow(server.display(), run.seen.window);
        if (started.process->waitFor(std::chrono::seconds(20))) {
            run.endMs = Milliseconds(Clock::now() - closed).count();
        }
    }
    started.process->waitFor(std::chrono::seconds(2));
    return run;
}

// The median and the quartiles around it: the spread that the verdict has to stand against.
struct Spread {
    double median, low, high;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values[n / 2], values[n / 4], values[(3 * n) / 4]};
}

enum class Verdict { ok, missed, reported };

void row(const std::string& figure, const std::string& measured, const std::string& target,
         Verdict verdict) {
    const char* word = verdict == Verdict::ok       ? "ok"
                       : verdict == Verdict::missed ? "MISSED"
                                                    : "reported";
    std::printf("%s|%s|%s|%s\n", figure.c_str(), measured.c_str(), target.c_str(), word);
}

Verdict within(bool ok) {
    return ok ? Verdict::ok : Verdict::missed;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[300];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string show(const Spread& s, const char* unit = "ms") {
    return format("%.1f %s (quartiles %.1f-%.1f)", s.median, unit, s.low, s.high);
}

// stipple-look --check on the benchmark's display, watched from here as the program is: how
// long the tool takes, once the program's first frame is in the server, to give its verdict,
// close the window and end. A reader that needs many tries to see the frame shows up here.
struct LookRun {
    double frameMs = -1;    // the program's first frame, from the tool's start
    double verdictMs = -1;  // the tool's end, from the same start
};

LookRun lookOnce(const XServer& server, const std::string& look, const Subject& subject,
                 const std::string& difference) {
    ProcessOptions o;
    o.executable = look;
    o.argv = {look, "--check", difference, "--", subject.path, "-geometry", "+0+0"};
    o.setEnv = {{"DISPLAY", server.name()}, {"MESA_SHADER_CACHE_DIR", shaderCache}};
    const auto begin = Clock::now();
    Process tool(o);
    LookRun run;
    run.frameMs = watch(server.display(), subject, subject.path, begin, tool.pid()).frameMs;
    const auto status = tool.waitFor(std::chrono::seconds(30));
    if (status && *status == 0) {
        run.verdictMs = Milliseconds(Clock::now() - begin).count();
    } else {
        std::fprintf(stderr, "stipple-look --check ended %s; it said:\n%s%s",
                     status ? ("with status " + std::to_string(*status)).c_str() : "not at all",
                     tool.output().c_str(), tool.errors().c_str());
    }
    return run;
}

int measure(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s STIPPLE FLOOR STIPPLE-LOOK [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int runs = argc > 4 ? std::max(3, std::atoi(argv[4])) : 21;
    const Subject stipple{"stipple", argv[1], lastDrawnPixel.x, lastDrawnPixel.y,
                          lastDrawnPixel.colour};
    const Subject floor{"floor", argv[2], 30, 30, Rgba{255, 255, 255, 255}};
    const std::string look = argv[3];
    XServer server;
    // Removed on every way out; the programs started later are ended before it goes.
    struct Scratch {
        std::string path = makeTempDir("stipple-bench");
        ~Scratch() { std::filesystem::remove_all(path); }
    } const scratchFolder;
    const std::string& scratch = scratchFolder.path;
    shaderCache = scratch + "/shader-cache";

    // Interleaved, so that anything else the machine does falls on both alike, and compared
    // pair by pair. One start of each first, not counted: it loads the libraries into the page
    // cache.
    startOnce(server, self, stipple);
    startOnce(server, self, floor);
    std::vector<double> stippleMs, floorMs, ratios, stippleWindowMs, floorWindowMs;
    std::vector<double> stippleKiB, floorKiB, harnessMs, stippleEndMs, floorEndMs;
    for (int i = 0; i < runs; ++i) {
        Run pair[2];
        for (int k = 0; k < 2; ++k) {
            const Subject& subject = k == 0 ? stipple : floor;
            pair[k] = startOnce(server, self, subject);
            if (pair[k].seen.frameMs < 0) {
                std::fprintf(stderr, "%s did not show its first frame within 20 s\n", subject.name);
                return 1;
            }
        }
        stippleMs.push_back(pair[0].seen.frameMs);
        floorMs.push_back(pair[1].seen.frameMs);
        stippleWindowMs.push_back(pair[0].seen.windowMs);
        floorWindowMs.push_back(pair[1].seen.windowMs);
        ratios.push_back(pair[0].seen.frameMs / pair[1].seen.frameMs);
        harnessMs.push_back(pair[0].harnessMs);
        harnessMs.push_back(pair[1].harnessMs);
        stippleEndMs.push_back(pair[0].endMs);
        floorEndMs.push_back(pair[1].endMs);
        stippleKiB.push_back(static_cast<double>(pair[0].peakKiB));
        floorKiB.push_back(static_cast<double>(pair[1].peakKiB));
    }
    const Spread ratio = spread(ratios);
    std::printf(
        "# time to first frame: from the program's exec (the harness's own start of a"
        " child not counted) to its last-drawn pixel in the server's copy, the window"
        " looked at every %lld ms; %d pairs, stipple then floor\n",
        static_cast<long long>(lookEvery.count()), runs);
    std::printf("# the harness's start of a child, before the exec and not counted: %s\n",
                show(spread(harnessMs)).c_str());
    std::printf("# stipple: window found at %s, first frame at %s\n",
                show(spread(stippleWindowMs)).c_str(), show(spread(stippleMs)).c_str());
    std::printf("# floor: window found at %s, first frame at %s\n",
                show(spread(floorWindowMs)).c_str(), show(spread(floorMs)).c_str());
    row("time to first frame (median of " + std::to_string(runs) + " pairs)",
        format("%.1f ms vs floor %.1f ms: %.3fx (quartiles %.3f-%.3fx)", spread(stippleMs).median,
               spread(floorMs).median, ratio.median, ratio.low, ratio.high),
        "<= 1.15x", within(ratio.median <= 1.15));
    const double memoryRatio = spread(stippleKiB).median / spread(floorKiB).median;
    row("peak resident memory after first frame",
        format("%.0f KiB vs floor %.0f KiB: %.3fx", spread(stippleKiB).median,
               spread(floorKiB).median, memoryRatio),
        "<= 1.05x", within(memoryRatio <= 1.05));
    // Ended within 20 s of the close, every run, or the row says how many did not.
    const auto unended = [](const std::vector<double>& ms) {
        return std::count(ms.begin(), ms.end(), -1.0);
    };
    const Spread stippleEnd = spread(stippleEndMs), floorEnd = spread(floorEndMs);
    row("from the close to the end (median of " + std::to_string(runs) + ")",
        format("%s vs floor %s; not ended within 20 s: %ld", show(stippleEnd).c_str(),
               show(floorEnd).c_str(), static_cast<long>(unended(stippleEndMs))),
        "ends, <= 2x the floor's",
        within(unended(stippleEndMs) == 0 && stippleEnd.median <= 2 * floorEnd.median));

    // stipple-look: a few runs; its own part is what comes after the program's first frame.
    const std::string difference = scratch + "/difference.png";
    std::vector<double> lookOwnMs;
    for (int i = 0; i < 5; ++i) {
        const LookRun run = lookOnce(server, look, stipple, difference);
        if (run.frameMs < 0 || run.verdictMs < 0) {
            std::fprintf(stderr, "stipple-look did not give its verdict on stipple\n");
            return 1;
        }
        lookOwnMs.push_back(run.verdictMs - run.frameMs);
    }
    const Spread lookOwn = spread(lookOwnMs);
    const double frame = spread(stippleMs).median;
    // The verdict waits, by design, for the program to stay quiet a moment after its frame.
    const double quiet = static_cast<double>(quietBeforeVerdict.count());
    row("stipple-look --check: first frame to verdict, window closed (median of 5)",
        format("%s vs the program's %.1f ms to its first frame: %.2fx past the %.0f ms quiet",
               show(lookOwn).c_str(), frame, (lookOwn.median - quiet) / frame, quiet),
        "<= 1x the program's time to first frame, past the quiet",
        within(lookOwn.median - quiet <= frame));

    // Idle: both running side by side, their first frames shown, then 10 s with no events.
    Started idleStipple = start(server, self, stipple);
    Started idleFloor = start(server, self, floor, "+400+0");
    for (const auto& [subject, started] :
         {std::pair{&stipple, &idleStipple}, std::pair{&floor, &idleFloor}}) {
        if (watch(server.display(), *subject, subject->path, Clock::now(), started->process->pid())
                .frameMs < 0) {
            std::fprintf(stderr, "%s did not show its first frame within 20 s\n", subject->name);
            return 1;
        }
    }
    const long stippleBefore = cpuTicks(idleStipple.process->pid());
    const long floorBefore = cpuTicks(idleFloor.process->pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long stippleTicks = cpuTicks(idleStipple.process->pid()) - stippleBefore;
    const long floorTicks = cpuTicks(idleFloor.process->pid()) - floorBefore;
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    // "The same, and near zero": no more than one clock tick above the floor, and under 1%
    // of one core over the 10 s.
    const bool idleOk =
        stippleTicks <= floorTicks + 1 && static_cast<double>(stippleTicks) * tick < 100.0;
    row("processor time in 10 s idle",
        format("%.0f ms vs floor %.0f ms", static_cast<double>(stippleTicks) * tick,
               static_cast<double>(floorTicks) * tick),
        "same as floor, < 100 ms", within(idleOk));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--exec") == 0) {
        execStamped(argv + 2);
    }
    try {
        return measure(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "first_frame: %s\n", error.what());
        return 1;
    }
}
