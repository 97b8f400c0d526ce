// How soon the judgement gives each kind of verdict, from the program's start, on a private
// Xvfb: exact (stipple), differs, nothing drawn, a hang after an X error and a crash (the
// stand-in, stand_in.cpp), and a cover on a server without Composite. Prints one table row a
// figure (name|measured|target|verdict): each failure within 4 x the exact verdict's time,
// and the hang within 2 s of its X error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "covering_window.h"
#include "judgement.h"
#include "x_server.h"

namespace {

constexpr int runs = 5;

struct Timed {
    double seconds = 0;     // the median, from the start to the verdict
    double afterError = 0;  // the median from the X error to the verdict
    bool allOfKind = true;  // every run gave the kind expected
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `command` judged `runs` times, each on a fresh Xvfb with `server` arguments, under a cover
// if `covered`.
Timed timeVerdict(const std::vector<std::string>& command, Judgement::Kind kind,
                  const std::vector<std::string>& server = {}, bool covered = false) {
    std::vector<double> seconds, afterError;
    Timed timed;
    for (int run = 0; run < runs; ++run) {
        const XServer xvfb(24, server);
        // Over (0, 0) to (200, 150), where the program's window is put.
        const std::unique_ptr<CoveringWindow> over =
            covered ? std::make_unique<CoveringWindow>(xvfb.name(), 0, 0, 200, 150) : nullptr;
        Look look;
        look.command = command;
        look.setEnv = {{"DISPLAY", xvfb.name()}};
        const Judgement j = judge(xvfb.display(), look);
        timed.allOfKind = timed.allOfKind && j.kind == kind;
        seconds.push_back(j.judgedAtSeconds);
        afterError.push_back(j.judgedAtSeconds - j.xErrorAtSeconds);
    }
    timed.seconds = median(seconds);
    timed.afterError = median(afterError);
    return timed;
}

void row(const std::string& figure, const Timed& timed, double limit, const std::string& target) {
    const bool met = timed.allOfKind && timed.seconds <= limit;
    std::printf("verdict time: %s|%.2f s (median of %d)%s|%s|%s\n", figure.c_str(), timed.seconds,
                runs, timed.allOfKind ? "" : ", another verdict in some runs", target.c_str(),
                met ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STIPPLE STAND-IN\n", argv[0]);
        return 2;
    }
    const std::string stipple = argv[1], standIn = argv[2];
    using Kind = Judgement::Kind;
    try {
        const Timed exact = timeVerdict({stipple, "-geometry", "+0+0"}, Kind::exact);
        const double limit = 4 * exact.seconds;
        char within[64];
        std::snprintf(within, sizeof within, "<= 4 x exact (%.2f s)", limit);
        row("exact", exact, 1e9, "reported");
        row("differs", timeVerdict({standIn, "--unstippled", "-geometry", "+0+0"}, Kind::differs),
            limit, within);
        row("nothing drawn",
            timeVerdict({standIn, "--never", "-geometry", "+0+0"}, Kind::nothingDrawn), limit,
            within);
        const Timed hang =
            timeVerdict({standIn, "--x-error-hang", "-geometry", "+0+0"}, Kind::hangs);
        row("hang after an X error", hang, limit, within);
        const bool soon = hang.allOfKind && hang.afterError <= 2;
        std::printf("verdict time: hang after an X error, from the error|%.2f s|<= 2 s|%s\n",
                    hang.afterError, soon ? "ok" : "MISSED");
        row("crash", timeVerdict({standIn, "--crash", "-geometry", "+0+0"}, Kind::ended), limit,
            within);
        row("covered without Composite",
            timeVerdict({stipple, "-geometry", "+0+0"}, Kind::covered, {"-extension", "Composite"},
                        true),
            limit, within);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "verdicts: %s\n", error.what());
        return 1;
    }
    return 0;
}
