// Whole-program figures, measured from outside on a private Xvfb: time from exec to the
// finished first frame, peak resident memory after it, and processor time when idle, for
// stipple and for the floor program. Prints one table row a figure: name|measured|target|ok.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "reference.h"
#include "wait.h"
#include "x_server.h"
#include "x_window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Subject {
    const char* name;
    std::string path;
    int x, y;     // a pixel of the part drawn last, counted from the bottom left
    Rgba colour;  // its colour: red for stipple's banner letters, white for the floor's square
};

bool pixelShows(Display* display, Window window, const Subject& subject) {
    return pixelIs(display, window, subject.x, subject.y, subject.colour);
}

// At `place`, a -geometry position: windows side by side must not cover each other.
ProcessOptions options(const XServer& server, const Subject& subject, const char* place = "+0+0") {
    ProcessOptions o;
    o.executable = subject.path;
    o.argv = {subject.path, "-geometry", place};
    o.setEnv = {{"DISPLAY", server.name()}};
    return o;
}

struct Run {
    double milliseconds = -1;
    long peakKiB = -1;
};

// One start: exec, the window found by its title, the last-drawn pixel seen, then closed.
Run startOnce(const XServer& server, const Subject& subject) {
    Display* display = server.display();
    const auto start = Clock::now();
    Process process(options(server, subject));
    // Looked for every millisecond: often enough for the figure, and a core left for the
    // program being measured.
    Window window = None;
    const bool shown = waitUntil(
        std::chrono::seconds(20),
        [&] {
            if (window == None) {
                window = findWindow(display, subject.path, std::chrono::milliseconds(0));
            }
            return window != None && pixelShows(display, window, subject);
        },
        std::chrono::milliseconds(1));
    Run run;
    if (shown) {
        run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.peakKiB = statusKiB(process.pid(), "VmHWM");
        closeWindow(display, window);
    }
    process.waitFor(std::chrono::seconds(2));
    return run;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void row(const std::string& figure, const std::string& measured, const std::string& target,
         bool ok) {
    std::printf("%s|%s|%s|%s\n", figure.c_str(), measured.c_str(), target.c_str(),
                ok ? "ok" : "MISSED");
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[200];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s STIPPLE FLOOR [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    const Subject stipple{"stipple", argv[1], lastDrawnPixel.x, lastDrawnPixel.y,
                          lastDrawnPixel.colour};
    const Subject floor{"floor", argv[2], 30, 30, Rgba{255, 255, 255, 255}};
    XServer server;

    // Interleaved, so that anything else the machine does falls on both alike. One start
    // of each first, not counted: it loads the libraries into the page cache.
    startOnce(server, stipple);
    startOnce(server, floor);
    std::vector<double> stippleMs, floorMs;
    std::vector<long> stippleKiB, floorKiB;
    for (int i = 0; i < runs; ++i) {
        for (const Subject* subject : {&stipple, &floor}) {
            const Run run = startOnce(server, *subject);
            if (run.milliseconds < 0) {
                std::fprintf(stderr, "%s did not show its first frame\n", subject->name);
                return 1;
            }
            (subject == &stipple ? stippleMs : floorMs).push_back(run.milliseconds);
            (subject == &stipple ? stippleKiB : floorKiB).push_back(run.peakKiB);
        }
    }
    const double startRatio = median(stippleMs) / median(floorMs);
    row("time to first frame (median of " + std::to_string(runs) + ")",
        format("%.1f ms vs floor %.1f ms: %.3fx", median(stippleMs), median(floorMs), startRatio),
        "<= 1.15x", startRatio <= 1.15);
    const double memoryRatio =
        static_cast<double>(median(stippleKiB)) / static_cast<double>(median(floorKiB));
    row("peak resident memory after first frame",
        format("%.0f KiB vs floor %.0f KiB: %.3fx", static_cast<double>(median(stippleKiB)),
               static_cast<double>(median(floorKiB)), memoryRatio),
        "<= 1.05x", memoryRatio <= 1.05);

    // Idle: both running side by side, their first frames shown, then 10 s with no events.
    Process idleStipple(options(server, stipple));
    Process idleFloor(options(server, floor, "+400+0"));
    for (const Subject* subject : {&stipple, &floor}) {
        const Window window = findWindow(server.display(), subject->path, std::chrono::seconds(20));
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (window != None && !pixelShows(server.display(), window, *subject)) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "%s did not show its first frame\n", subject->name);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const long stippleBefore = cpuTicks(idleStipple.pid());
    const long floorBefore = cpuTicks(idleFloor.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long stippleTicks = cpuTicks(idleStipple.pid()) - stippleBefore;
    const long floorTicks = cpuTicks(idleFloor.pid()) - floorBefore;
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    // "The same, and near zero": no more than one clock tick above the floor, and under 1%
    // of one core over the 10 s.
    const bool idleOk =
        stippleTicks <= floorTicks + 1 && static_cast<double>(stippleTicks) * tick < 100.0;
    row("processor time in 10 s idle",
        format("%.0f ms vs floor %.0f ms", static_cast<double>(stippleTicks) * tick,
               static_cast<double>(floorTicks) * tick),
        "same as floor, < 100 ms", idleOk);
    return 0;
}
