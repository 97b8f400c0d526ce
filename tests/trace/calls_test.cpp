// The program's GL calls, traced from outside by apitrace while the window system drives it:
// init on the window's context, then a reshape and a display at start; a reshape and a
// display after each resize; a display alone after an expose; nothing at all for input,
// idling or closing. The expected calls are written here as the program is meant to make
// them, in apitrace's text form, with the masks' bytes from the re-typed tables of the
// reference image.
// GoogleTest before Xlib, whose None and Bool macros would clash with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gl_trace.h"
#include "reference.h"
#include "stipple_window.h"
#include "window_events.h"

namespace {

using Calls = std::vector<std::string>;

// init() runs once the window exists, on the context the toolkit has made current for it.
Calls initCalls() {
    return {contextMadeCurrent, "glClearColor(red = 0, green = 0, blue = 0, alpha = 0)",
            "glShadeModel(mode = GL_FLAT)"};
}

// gluOrtho2D(0, w, 0, h) is glOrtho with near -1 and far 1; the tracer sees the GL call.
Calls reshapeCalls(int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return {
        "glViewport(x = 0, y = 0, width = " + w + ", height = " + h + ")",
        "glMatrixMode(mode = GL_PROJECTION)", "glLoadIdentity()",
        "glOrtho(left = 0, right = " + w + ", bottom = 0, top = " + h + ", zNear = -1, zFar = 1)"};
}

std::string polygonStipple(const MaskBytes& mask) {
    std::string call = "glPolygonStipple(mask = {";
    for (std::size_t i = 0; i < mask.size(); ++i) {
        call += (i == 0 ? "" : ", ") + std::to_string(int{mask[i]});
    }
    return call + "})";
}

// Rectangle `index` of the scene's table, as the program fills it.
std::string rectangle(std::size_t index) {
    const ExpectedRectangle& r = expectedScene.at(index);
    return "glRectf(x1 = " + std::to_string(r.x1) + ", y1 = " + std::to_string(r.y1) +
           ", x2 = " + std::to_string(r.x2) + ", y2 = " + std::to_string(r.y2) + ")";
}

// Stippling goes on once, the masks are swapped under it, and it is off again at the end.
Calls displayCalls() {
    return {"glClear(mask = GL_COLOR_BUFFER_BIT)",
            "glColor3f(red = 1, green = 1, blue = 1)",
            rectangle(0),
            "glEnable(cap = GL_POLYGON_STIPPLE)",
            polygonStipple(flyBytes),
            rectangle(1),
            polygonStipple(halftoneBytes),
            rectangle(2),
            "glColor3f(red = 1, green = 0, blue = 0)",
            polygonStipple(myInitialBytes),
            rectangle(3),
            "glDisable(cap = GL_POLYGON_STIPPLE)",
            "glFlush()"};
}

Calls concat(Calls first, const Calls& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// What happens to the window, in the order it happens.
enum class Happening { start, resize, coverAndUncover, unmapAndMap, keysAndClicks, idle, close };

struct Event {
    Happening what;
    int width = 0, height = 0;  // for a resize
};

std::string nameOf(const Event& event) {
    switch (event.what) {
        case Happening::start:
            return "start";
        case Happening::resize:
            return "resize to " + std::to_string(event.width) + " x " +
                   std::to_string(event.height);
        case Happening::coverAndUncover:
            return "cover and uncover";
        case Happening::unmapAndMap:
            return "unmap and map";
        case Happening::keysAndClicks:
            return "keys and clicks";
        case Happening::idle:
            return "3 s idle";
        case Happening::close:
            return "close";
    }
    return "?";
}

// The calls an event must cause, and no others: `before`, then a whole frame where the
// event makes the window need repainting. Worked out when the test runs, not when the table
// is made: the reference masks are only initialised by then.
struct Expected {
    Calls before;
    bool repaints;
};

Expected expectedFor(const Event& event) {
    switch (event.what) {
        case Happening::start:
            return {concat(initCalls(), reshapeCalls(sceneWidth, sceneHeight)), true};
        case Happening::resize:
            return {reshapeCalls(event.width, event.height), true};
        case Happening::coverAndUncover:
        case Happening::unmapAndMap:
            return {{}, true};
        case Happening::keysAndClicks:
        case Happening::idle:
        case Happening::close:
            return {{}, false};
    }
    return {{}, false};
}

void perform(const Event& event, XServer& server, StippleWindow& program) {
    switch (event.what) {
        case Happening::resize:
            program.resize(event.width, event.height);
            break;
        case Happening::coverAndUncover:
            coverAndUncover(server.display());
            break;
        case Happening::unmapAndMap:
            unmapAndMap(server.display(), program.window());
            break;
        case Happening::keysAndClicks:
            sendKeysClicksAndMotion(server.display(), 0, 0);
            break;
        case Happening::idle:
            std::this_thread::sleep_for(std::chrono::seconds(3));
            break;
        case Happening::start:
        case Happening::close:
            break;
    }
}

// A frame lands at its own pace; each event's calls must be over before the next event,
// or the toolkit would fold two events into one callback.
void settle(StippleWindow& program) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    program.showsScene(nullptr, std::chrono::seconds(5));
}

struct TraceCase {
    const char* name;
    std::vector<Event> events;  // after the start, before the close
};

void PrintTo(const TraceCase& c, std::ostream* out) {
    *out << c.name;
}

// The traced calls from `from` on, by name only: what a person needs to see where a stray
// call came from.
std::string namesFrom(const Calls& traced, std::size_t from) {
    std::string names;
    for (std::size_t i = from; i < traced.size() && i < from + 20; ++i) {
        names += (i == from ? "" : ", ") + traced[i].substr(0, traced[i].find('('));
    }
    return names.empty() ? "(nothing)" : names;
}

bool callsAt(const Calls& traced, std::size_t at, const Calls& calls) {
    return traced.size() - at >= calls.size() &&
           std::equal(calls.begin(), calls.end(), traced.begin() + static_cast<long>(at));
}

// Whether the trace from `at` on is exactly what events[e] and those after it must cause.
// The toolkit repaints after a reshape, and again for an expose that reaches it in a later
// turn of its loop; so an event that repaints brings one whole frame or two, never more.
// The trace has no timestamps, so which event a second frame belongs to is open: any way
// that fits will do.
bool fits(const std::vector<Event>& events, std::size_t e, const Calls& traced, std::size_t at) {
    if (e == events.size()) {
        return at == traced.size();
    }
    const Expected expect = expectedFor(events[e]);
    if (!callsAt(traced, at, expect.before)) {
        return false;
    }
    at += expect.before.size();
    if (!expect.repaints) {
        return fits(events, e + 1, traced, at);
    }
    const Calls frame = displayCalls();
    for (int frames = 1; frames <= 2 && callsAt(traced, at, frame); ++frames) {
        at += frame.size();
        if (fits(events, e + 1, traced, at)) {
            return true;
        }
    }
    return false;
}

// Exactly the calls the events must cause; if not, where the trace first parts from one frame
// for each repainting event, said in terms of the events.
testing::AssertionResult sameCalls(const std::vector<Event>& events, const Calls& traced) {
    if (fits(events, 0, traced, 0)) {
        return testing::AssertionSuccess();
    }
    std::size_t at = 0;
    for (std::size_t e = 0; e < events.size(); ++e) {
        const Expected expect = expectedFor(events[e]);
        const Calls expected =
            expect.repaints ? concat(expect.before, displayCalls()) : expect.before;
        for (std::size_t c = 0; c < expected.size(); ++c, ++at) {
            if (at >= traced.size() || traced[at] != expected[c]) {
                return testing::AssertionFailure()
                       << "event '" << nameOf(events[e]) << "' (" << e + 1 << " of "
                       << events.size() << "), its call " << c + 1 << " of " << expected.size()
                       << " (call " << at + 1 << " of the trace):\n  expected: " << expected[c]
                       << "\n  traced:   "
                       << (at < traced.size() ? traced[at] : "(the trace ends here)")
                       << "\n  the trace from this event's first call on: "
                       << namesFrom(traced, at - c);
            }
        }
    }
    return testing::AssertionFailure()
           << "after the last event, '" << nameOf(events.back()) << "', the trace goes on with "
           << traced.size() - at << " more call(s) (a second frame is allowed for an event "
           << "that repaints, no more): " << namesFrom(traced, at);
}

class Trace : public testing::TestWithParam<TraceCase> {
  protected:
    XServer server;
    GlTrace trace;
};

TEST_P(Trace, CallsAreExactlyTheDocumentedOnes) {
    Launch launch;
    launch.setEnv = trace.environment();
    StippleWindow program(server, launch);
    ASSERT_NE(program.window(), None) << "no window titled '" << program.title() << "'";
    settle(program);

    std::vector<Event> happened = {{Happening::start}};
    for (const Event& event : GetParam().events) {
        perform(event, server, program);
        settle(program);
        happened.push_back(event);
    }
    ASSERT_EQ(program.close(), 0) << "the process should end with status 0 once closed";
    happened.push_back({Happening::close});

    EXPECT_TRUE(sameCalls(happened, trace.programCalls()));
}

INSTANTIATE_TEST_SUITE_P(
    Events, Trace,
    testing::Values(TraceCase{"start_and_close", {}},
                    TraceCase{"resizes",
                              {{Happening::resize, 200, 150},
                               {Happening::resize, 1, 1},
                               {Happening::resize, 1000, 900}}},
                    TraceCase{"cover_and_uncover", {{Happening::coverAndUncover}}},
                    TraceCase{"unmap_and_map", {{Happening::unmapAndMap}}},
                    TraceCase{"keys_and_clicks", {{Happening::keysAndClicks}}},
                    TraceCase{"idle", {{Happening::idle}}}),
    [](const testing::TestParamInfo<TraceCase>& p) { return std::string(p.param.name); });

}  // namespace
