// stipple-look's verdict in each case a person checking their GL meets, one row a case, each on
// a private bare Xvfb: a window kept over the program's, an indirect context, a crash, each
// window off screen with the advice that fits it, an X error and nothing shown, a program that
// ends before showing its window, a wrapper that starts the program, and the difference
// image's name. Each row says what must be said and what must not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "covering_window.h"
#include "stand_ins.h"
#include "test_output.h"
#include "tool_run.h"
#include "x_server.h"
#include "x_window.h"

namespace {

const std::string look = STIPPLE_BUILD_DIR "/tools/stipple-look";
const std::string stipple = STIPPLE_BUILD_DIR "/src/stipple";

struct Area {
    int x, y, width, height;
    CoveringWindow::Look look = {0, true};  // its border, and whether it is shown
};

struct VerdictRow {
    std::string name;
    std::vector<std::string> program;          // after "--"
    int status;                                // stipple-look's
    std::vector<std::string> says;             // each somewhere in what it printed
    std::vector<std::string> never = {};       // none of these anywhere
    std::vector<std::string> server = {};      // the Xvfb's own arguments
    std::optional<Area> cover = std::nullopt;  // a covering window of the test's own
    std::vector<std::string> options = {};     // stipple-look's, before "--"
    double within = 15;                        // seconds from start to verdict
    std::string firstSaid{};                   // what its errors begin with
    std::vector<std::pair<std::string, std::string>> env = {};  // stipple-look's environment
};

void PrintTo(const VerdictRow& row, std::ostream* out) {
    *out << row.name;
}

class Verdict : public testing::TestWithParam<VerdictRow> {};

TEST_P(Verdict, SaysWhatTheWindowShowsAndWhy) {
    const VerdictRow& row = GetParam();
    XServer server(24, row.server);
    std::unique_ptr<CoveringWindow> cover;
    if (row.cover) {
        cover =
            std::make_unique<CoveringWindow>(server.name(), row.cover->x, row.cover->y,
                                             row.cover->width, row.cover->height, row.cover->look);
    }
    const std::string folder = testFolder(std::string("verdict_") + row.name);
    ToolRun run{{look, "--check", folder + "/difference.png"}, row.env, {}};
    run.setEnv.emplace_back("DISPLAY", server.name());
    run.command.insert(run.command.end(), row.options.begin(), row.options.end());
    run.command.emplace_back("--");
    run.command.insert(run.command.end(), row.program.begin(), row.program.end());
    const ToolResult result = runTool(run);
    const std::string said = result.output + result.errors;

    EXPECT_EQ(result.status, row.status) << said;
    for (const std::string& part : row.says) {
        EXPECT_NE(said.find(part), std::string::npos) << "not said: " << part << "\nit said:\n"
                                                      << said;
    }
    for (const std::string& part : row.never) {
        EXPECT_EQ(said.find(part), std::string::npos) << "said: " << part << "\nit said:\n" << said;
    }
    EXPECT_EQ(result.errors.rfind(row.firstSaid, 0), 0u) << result.errors;
    EXPECT_LT(result.seconds, row.within) << "the verdict took " << result.seconds << " s";
    if (!result.difference.empty()) {
        // DIFFERENCE.png becomes DIFFERENCE-XXXXXX.png, beside it.
        EXPECT_TRUE(std::regex_match(result.difference,
                                     std::regex(folder + "/difference-[A-Za-z0-9]{6}\\.png")))
            << result.difference;
    }
    if (!HasFailure()) {
        std::filesystem::remove_all(folder);
    }
}

const std::vector<std::string> atOrigin = {stipple, "-geometry", "+0+0"};
const std::string exact = "exact: 350 x 250, every pixel as expected";
const std::string composite = "what the program drew there was read through X Composite";

// The program at (0, 0) on a server with indirect GLX, with LIBGL_ALWAYS_INDIRECT=`value`.
VerdictRow directBy(const std::string& name, const std::string& value) {
    VerdictRow row{"libgl_always_indirect_" + name, atOrigin, 0, {exact}, {"GL_RENDERER unknown"}};
    row.server = {"+iglx"};
    row.env = {{"LIBGL_ALWAYS_INDIRECT", value}};
    return row;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Verdict,
    testing::Values(
        // What another window hides is never counted as the GL's fault: the program's own
        // pixels are read through Composite, and the cover is named.
        VerdictRow{
            "covered_in_part",
            atOrigin,
            0,
            {exact, "('covering window') covers 120 x 60 of the window at (100, 100)", composite},
            {"differ"},
            {},
            Area{100, 100, 120, 60}},
        // A cover first seen once the frame, already drawn, has been read: read again around
        // it.
        VerdictRow{"covered_after_its_first_frame_was_drawn",
                   {STIPPLE_TITLED_ONCE_COVERED, "-geometry", "+0+0"},
                   0,
                   {exact, "covers 120 x 60 of the window at (100, 100)", composite},
                   {"differ"},
                   {},
                   Area{100, 100, 120, 60}},
        // A cover whose border alone hides part of the window, the last pixel drawn too.
        VerdictRow{"covered_by_a_border_alone",
                   {stipple, "-geometry", "+80+100"},
                   0,
                   {exact, "covers 50 x 250 of the window at (80, 100)", composite},
                   {"differ"},
                   {},
                   Area{0, 0, 50, 400, {40, true}}},
        // A true difference under a cover read around is a difference, not the cover's.
        VerdictRow{"near_miss_covered_in_part",
                   {STIPPLE_NEAR_MISS, "-geometry", "+0+0"},
                   1,
                   {nearMissSaid(), composite},
                   {"cannot read around"},
                   {},
                   Area{100, 100, 120, 60}},
        // Neither a window that only touches the program's nor an unmapped one above it covers
        // anything, with Composite or without.
        VerdictRow{"near_miss_beside_a_window_it_only_touches",
                   {STIPPLE_NEAR_MISS, "-geometry", "+0+0"},
                   1,
                   {nearMissSaid()},
                   {"covers"},
                   {},
                   Area{350, 0, 100, 250}},
        VerdictRow{"near_miss_under_an_unmapped_window_without_composite",
                   {STIPPLE_NEAR_MISS, "-geometry", "+0+0"},
                   1,
                   {nearMissSaid()},
                   {"covers"},
                   {"-extension", "Composite"},
                   Area{100, 100, 120, 60, {0, false}}},
        VerdictRow{"covered_whole",
                   atOrigin,
                   0,
                   {exact, "covers 350 x 250 of the window at (0, 0)", composite},
                   {"nothing was drawn", "differ"},
                   {},
                   Area{0, 0, 400, 300}},
        // The tool's own context is direct; the program's indirect one has a renderer no
        // other client can ask for, and one made here has none: said as soon as the window
        // is shown, with no timeout to wait out.
        VerdictRow{"indirect_on_iglx",
                   {stipple, "-indirect", "-geometry", "+0+0"},
                   1,
                   {"nothing was drawn: the window (350 x 250) stayed black",
                    "GL_RENDERER unknown: the program asked for an indirect context (-indirect)",
                    "this server gives no usable GL through an indirect context"},
                   {"llvmpipe"},
                   {"+iglx"},
                   std::nullopt,
                   {},
                   4.5},
        // A crash is named by its signal and time, and as before any close.
        VerdictRow{
            "crashes_at_start",
            {STIPPLE_CRASHES_AT_START, "-geometry", "+0+0"},
            1,
            {"stipple-crashes-at-start crashed with SIGILL (status 132) at ", "before any close"},
            {"when its window was closed", "ended (status", "before any close."}},
        // A crash once the window is closed is a crash too, named by its signal, not a status.
        VerdictRow{"crashes_after_the_close",
                   {STIPPLE_CRASHES_AT_EXIT, "-geometry", "+0+0"},
                   1,
                   {exact, "stipple-crashes-at-exit crashed with SIGSEGV (status 139) at ",
                    "; its window was closed at "},
                   {"ended with status"}},
        // No manager and no position: the check puts the window on screen itself, and says so.
        VerdictRow{"no_position_on_a_bare_server",
                   {stipple},
                   0,
                   {"note: no window manager places the window and no position was given: it "
                    "was put on screen with -geometry +0+0",
                    exact},
                   {"reaches past the edge", "or none"}},
        VerdictRow{"size_alone_on_a_bare_server",
                   {stipple, "-geometry", "350x250"},
                   0,
                   {"put on screen with -geometry 350x250+0+0", exact}},
        // Off screen: the advice fits the case.
        VerdictRow{"corner_position_without_a_size",
                   {stipple, "-geometry", "-0-0"},
                   1,
                   {"A position from the right or bottom edge needs the size with it",
                    "-geometry 350x250-0-0"},
                   {"or none"}},
        // The advice above followed on the same bare server: exact.
        VerdictRow{"corner_position_with_the_advised_size",
                   {stipple, "-geometry", "350x250-0-0"},
                   0,
                   {"exact: 350 x 250, every pixel as expected"},
                   {"reaches past the edge"}},
        VerdictRow{"screen_smaller_than_the_window",
                   atOrigin,
                   1,
                   {"reaches past the edge of the 320 x 200 screen",
                    "The screen, 320 x 200, is smaller than the window: no position shows it "
                    "whole, and the program keeps its size of 350 x 250, so nothing can show it "
                    "here: check on a screen at least that large."},
                   {"such as +0+0", "or none", "-geometry 320x200"},
                   {"-screen", "0", "320x200x24"}},
        VerdictRow{"position_off_screen",
                   {stipple, "-geometry", "+1000+900"},
                   1,
                   {"the window, 350 x 250 at (1000, 900), reaches past the edge",
                    "Give -geometry a position that keeps the whole window on the screen, such "
                    "as +0+0."},
                   {"or none"}},
        // Of two -geometry arguments the toolkit takes the last, and so does the advice.
        VerdictRow{"the_last_of_two_positions_counts",
                   {stipple, "-geometry", "+0+0", "-geometry", "-0-0"},
                   1,
                   {"A position from the right or bottom edge needs the size with it"},
                   {"Give -geometry a position that keeps"}},
        // The corner advice followed: the window's edges on the screen's are on screen.
        VerdictRow{"size_and_corner_position_at_the_screens_edges",
                   {stipple, "-geometry", "350x250-0-0"},
                   0,
                   {exact},
                   {"reaches past the edge"}},
        // One side too long for the screen is enough for no position to show it whole.
        VerdictRow{"screen_shorter_than_the_window",
                   atOrigin,
                   1,
                   {"The screen, 1280 x 200, is smaller than the window: no position shows it "
                    "whole, and the program keeps its size of 350 x 250, so nothing can show it "
                    "here: check on a screen at least that large."},
                   {"such as +0+0"},
                   {"-screen", "0", "1280x200x24"}},
        // An X error and then nothing shown: the error is said first, and at once.
        VerdictRow{"x_error_then_nothing_shown",
                   {STIPPLE_NEVER_SHOWN, "--x-error"},
                   1,
                   {"stipple-look: never-shown printed an X error, X Error of failed request:  "
                    "BadMatch (invalid parameter attributes) (X_GetImage), and showed nothing "
                    "after it.\n",
                    "is running but never showed its window (350 x 250, made but not mapped)"},
                   {},
                   {},
                   std::nullopt,
                   {},
                   10,
                   "stipple-look: never-shown printed an X error"},
        // An X error, then a hang: said as soon as the program is seen to wait for nothing,
        // quoting the error, with no close and no timeout waited.
        VerdictRow{"x_error_then_a_hang",
                   {STIPPLE_STAND_IN, "--x-error-hang", "-geometry", "+0+0"},
                   1,
                   {"printed an X error, X Error of failed request:  BadWindow",
                    "and hangs after it: it drew no frame and waits for nothing."},
                   {"exact", "nothing was drawn", "did not end"},
                   {},
                   std::nullopt,
                   {},
                   10,
                   "stipple-look: stand-in printed an X error"},
        // Shown and never drawn into: nothing drawn, once the program waits for events.
        VerdictRow{"never_drawn",
                   {STIPPLE_STAND_IN, "--never", "-geometry", "+0+0"},
                   1,
                   {"nothing was drawn: the window (350 x 250) stayed black"},
                   {"exact"}},
        // A cover on a server that cannot read around it: said at once.
        VerdictRow{"covered_without_composite",
                   atOrigin,
                   1,
                   {"('covering window') covers 120 x 60 of the window at (100, 100), and this "
                    "server cannot read around it (no Composite)"},
                   {"exact", "differ"},
                   {"-extension", "Composite"},
                   Area{100, 100, 120, 60}},
        // Arguments that send the window to another display: said before the start.
        VerdictRow{"display_elsewhere",
                   {stipple, "-display", ":9999"},
                   1,
                   {"-display :9999 opens the window on that display", "so it was not started"},
                   {"failed to open display"}},
        // A server that cannot say which pixels the program drew gives no verdict, and says
        // why, before the program starts.
        VerdictRow{"server_without_damage",
                   atOrigin,
                   1,
                   {"has no DAMAGE extension, so it cannot say which pixels of the window the "
                    "program drew"},
                   {"exact", "differ"},
                   {"-extension", "DAMAGE"}},
        // Ended before showing its window: said once, and nothing after it.
        VerdictRow{"ends_before_showing_its_window",
                   {STIPPLE_NEVER_SHOWN, "--ends"},
                   1,
                   {"never-shown ended (status 3) before its window could be read"},
                   {"never showed", "is running", "before any close"}},
        // The program started by a wrapper is the one judged: its window is the wrapper's
        // child's.
        VerdictRow{"started_by_a_wrapper",
                   {"/bin/sh", "-c", "\"$0\" \"$@\"; exit $?", stipple, "-geometry", "+0+0"},
                   0,
                   {exact},
                   {"no window of its own"},
                   {},
                   std::nullopt,
                   {"--title", stipple}},
        // Also where the wrapper starts it in a session of its own, as setsid does: its
        // parent, not its process group, makes it the wrapper's.
        VerdictRow{"started_by_a_wrapper_in_a_session_of_its_own",
                   {"/bin/sh", "-c", "setsid \"$0\" \"$@\"; exit $?", stipple, "-geometry", "+0+0"},
                   0,
                   {exact},
                   {"no window of its own"},
                   {},
                   std::nullopt,
                   {"--title", stipple}},
        // A window of the title taken for the program's that goes away unshown was not its
        // own, on a server that cannot name a window's client: the program's is looked for
        // again.
        VerdictRow{"a_window_of_the_title_that_vanishes_unshown",
                   {STIPPLE_NEVER_SHOWN, "--vanishes-then", stipple, "-geometry", "+0+0"},
                   0,
                   {exact},
                   {"no window of its own"},
                   {"-extension", "X-Resource"},
                   std::nullopt,
                   {"--title", stipple}},
        // A first frame drawn at the window's earlier size is known as drawn, and repainted,
        // without the timeout waited out.
        VerdictRow{"first_frame_at_the_earlier_size",
                   {STIPPLE_DRAWN_AT_EARLIER_SIZE, "-geometry", "400x410+0+0"},
                   0,
                   {"exact: 400 x 410, every pixel as expected"}},
        // The same, drawn on that part of the window alone, as Mesa draws it: the rest was
        // never drawn, and the repaint draws it.
        VerdictRow{"first_frame_at_the_earlier_size_on_that_part_alone",
                   {STIPPLE_DRAWN_AT_EARLIER_SIZE, "--that-part-only", "-geometry", "400x410+0+0"},
                   0,
                   {"exact: 400 x 410, every pixel as expected"}},
        // A frame judged only at the timeout, whatever it shows by then: the end after the
        // close is still waited for a whole timeout from the close.
        VerdictRow{"judged_at_the_timeout_then_closed",
                   {STIPPLE_RED_MISS, "-geometry", "+0+0"},
                   1,
                   {},
                   {"did not end within"},
                   {},
                   std::nullopt,
                   {"--timeout", "5"}},
        // Exact with no manager to resize it: nothing to note.
        VerdictRow{"exact_with_nothing_to_note", atOrigin, 0, {exact}, {"note:"}},
        // A near miss, its difference image named after the one given.
        VerdictRow{"near_miss",
                   {STIPPLE_NEAR_MISS, "-geometry", "+0+0"},
                   1,
                   {nearMissSaid(), "; difference: "}},
        // LIBGL_ALWAYS_INDIRECT as Mesa reads it: these leave the context direct, so its
        // renderer is named and the frame, on a server that would take an indirect one, drawn.
        directBy("0", "0"), directBy("false", "false"), directBy("FALSE", "FALSE"),
        directBy("no", "no"), directBy("n", "n"), directBy("off", "off"), directBy("empty", "")),
    [](const testing::TestParamInfo<VerdictRow>& p) { return p.param.name; });

// A difference image is a new file in a folder: a device, an empty name and a folder's name
// are refused before the program starts, with why, and nothing is written.
TEST(DifferenceImage, ANameThatCannotBeANewFileIsRefusedBeforeTheStart) {
    XServer server;
    const std::string folder = testFolder("difference_refused");
    const struct {
        std::string name, says;
    } cases[] = {
        {"/dev/full", "--check /dev/full is not a file in a folder (a device or the like)"},
        {"", "--check was given an empty name"},
        {folder + "/", "--check " + folder + "/ names a folder"},
        {folder, "--check " + folder + " names a folder"},
    };
    for (const auto& c : cases) {
        const ToolResult result =
            runTool({{look, "--check", c.name, "--", stipple, "-geometry", "+0+0"},
                     {{"DISPLAY", server.name()}},
                     {}});
        EXPECT_EQ(result.status, 2) << c.name << ": " << result.output << result.errors;
        EXPECT_EQ(result.errors.rfind("stipple-look: " + c.says, 0), 0u)
            << c.name << ": " << result.errors;
        EXPECT_EQ(findWindow(server.display(), stipple, std::chrono::milliseconds(0)),
                  static_cast<Window>(None))
            << c.name << ": the program was started";
    }
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        EXPECT_NE(entry.path().filename().string().rfind("full-", 0), 0u) << entry.path();
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    std::filesystem::remove_all(folder);
}

}  // namespace
