// The command palette: the order of its matches, the highlight's keys, and entries run
// through the update cycle as their own keys or buttons would run them.
#include <gtest/gtest.h>

#include <functional>

#include "apps/veska_clips/palette/palette.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips::palette_test {
namespace {

using testing::fresh;
using testing::send;

// Messages are sent to a fresh state through the update cycle, and the tests look at what the
// state holds afterwards. The usual order is to open the palette, type, move the highlight and
// run; −1 runs the highlighted match and any other number a table index. The last test also builds
// the window, to check that the rows drawn agree with the matches. Times are counted in millionths
// of a second.
constexpr Time sec = 1'000'000;

// Replaces the whole text and then sends the message that follows typing. Setting the text alone
// would leave the highlight on its old row.
void type(State& s, std::string_view text) {
    veska::text_set(s.palette_text, text);
    send(s, msg::Palette_Typed{});
}

// The views point at the names held in the table, so they stay valid after the list of matches is
// gone.
std::vector<std::string_view> names(const State& s) {
    std::vector<std::string_view> out;
    for (std::int64_t i : palette_matches(s)) out.push_back(PALETTE[std::size_t(i)].name);
    return out;
}

TEST(Clips_Palette, NameMatchesComeBeforeWordMatchesInTableOrder) {
    // "Fill the frame, or fit it" stands before "Zoom and pan on or off" in the table yet is
    // expected last, because only its search words hold "zoom". The two trims come last under
    // "cut" for the same reason.
    const struct {
        std::string_view query;
        std::vector<std::string_view> want;
    } cases[] = {
        {"zoom",
         {"Zoom in", "Zoom out", "Zoom and pan on or off", "Zoom in here (on part of the picture)\u2026",
          "Fill the frame, or fit it"}},
        {"  ZoOm ",
         {"Zoom in", "Zoom out", "Zoom and pan on or off", "Zoom in here (on part of the picture)\u2026",
          "Fill the frame, or fit it"}},
        {"flip mirror", {"Flip left to right", "Flip upside down"}},
        {"cut",
         {"Cut", "Back to the cut before", "On to the next cut", "Knife: click clips to cut them",
          "Trim the start to the playhead (and close the gap)", "Trim the end to the playhead (and close the gap)"}},
        // Key hints are never searched.
        {"ctrl", {}},
    };
    for (const auto& c : cases) {
        State s = fresh();
        send(s, msg::Palette_Open{});
        type(s, c.query);
        EXPECT_EQ(names(s), c.want) << c.query;
    }
    State s = fresh();
    send(s, msg::Palette_Open{});
    EXPECT_EQ(palette_matches(s).size(), PALETTE.size()) << "an empty query lists every entry";
}

TEST(Clips_Palette, ArrowKeysStayWithinTheMatches) {
    State s = fresh();
    send(s, msg::Palette_Open{});
    type(s, "zoom");
    auto key = [&](veska::Key k) { send(s, msg::Palette_Key{{k, {}}}); };
    key(veska::Key::Up);
    EXPECT_EQ(s.palette_row, 0) << "Up on the first stays";
    // Eight presses are more than the five matches for "zoom", whose last row is 4.
    for (int i = 0; i < 8; ++i) key(veska::Key::Down);
    EXPECT_EQ(s.palette_row, 4) << "Down on the last stays";
    key(veska::Key::Up);
    EXPECT_EQ(s.palette_row, 3);
    key(veska::Key::Left);
    EXPECT_EQ(s.palette_row, 3) << "other keys do nothing";
    // The highlight is on row 3 at this point, so the 0 expected next shows that it was reset.
    type(s, "zoom in");
    EXPECT_EQ(s.palette_row, 0) << "a new query starts at the top";
    // Enter runs the highlighted row of the new list: "Zoom in" is second no longer.
    const double pps = s.px_per_sec;
    send(s, msg::Palette_Run{-1});
    EXPECT_FALSE(s.palette_open);
    EXPECT_GT(s.px_per_sec, pps) << "Zoom in ran";
    // Reopened, the query is empty again.
    send(s, msg::Palette_Open{});
    EXPECT_EQ(veska::text_view(s.palette_text), "");
    EXPECT_TRUE(s.palette_fresh);
}

TEST(Clips_Palette, EnterWithNoMatchClosesAndRunsNothing) {
    State s = fresh();
    videocore::Fixture f(s.project);
    f.place_video(0, 4 * sec);
    s.playhead = 2 * sec;
    send(s, msg::Palette_Open{});
    // The first word alone would find the split entry. The second occurs nowhere, and since every
    // word must match, the list is empty.
    type(s, "split nothing-like-this");
    send(s, msg::Palette_Key{{veska::Key::Down, {}}});
    // With a count of 0, Down takes the smaller of 1 and −1.
    EXPECT_EQ(s.palette_row, -1) << "no matches: no row";
    const auto steps = s.history.undo.size();
    send(s, msg::Palette_Run{-1});
    EXPECT_FALSE(s.palette_open);
    EXPECT_EQ(s.history.undo.size(), steps);
    // The placed video makes two clips; a split at the playhead would have made four.
    EXPECT_EQ(s.project.clips->size(), 2u);
}

// Entries run as their keys and buttons do: the same change follows.
TEST(Clips_Palette, EntriesRunTheirCommands) {
    // Each query must put the wanted entry first, since the highlight stays on row 0. Words are
    // matched separately, so "frame rate 25" finds "Frame rate: 25" despite the colon.
    const struct {
        std::string_view query;
        std::function<bool(const State&, const videocore::Clip&)> ran;
    } cases[] = {
        {"split", [](const State& s, const videocore::Clip&) { return s.project.clips->size() == 4; }},
        {"knife", [](const State& s, const videocore::Clip&) { return s.tool == Tool::Knife; }},
        {"tall", [](const State& s, const videocore::Clip&) { return s.project.shape == videocore::Shape::Tall; }},
        {"frame rate 25", [](const State& s, const videocore::Clip&) { return s.project.fps == 25; }},
        {"add an audio track", [](const State& s, const videocore::Clip&) { return s.project.tracks->size() == 5; }},
        {"show the titles", [](const State& s, const videocore::Clip&) { return s.bin_tab == 2; }},
        {"snapping", [](const State& s, const videocore::Clip&) { return !s.snap; }},
        {"black and white on", [](const State&, const videocore::Clip& c) { return c.look.bw; }},
        {"colour look film", [](const State& s, const videocore::Clip&) { return !s.history.undo.empty(); }},
        {"twice as fast",
         [](const State&, const videocore::Clip& c) { return c.speed == 2; }},
        {"marker at", [](const State& s, const videocore::Clip&) { return s.project.markers->size() == 1; }},
    };
    for (const auto& c : cases) {
        State s = fresh();
        videocore::Fixture f(s.project);
        const std::uint32_t clip = f.place_video(0, 4 * sec);
        // The look and speed entries act on the selection, so a clip has to be selected before
        // they run.
        s.sel = {clip};
        s.playhead = 2 * sec;
        send(s, msg::Palette_Open{});
        type(s, c.query);
        send(s, msg::Palette_Run{-1});
        EXPECT_FALSE(s.palette_open) << c.query;
        // Looked up again by its id, because the command may have changed the list of clips and a
        // pointer taken earlier might no longer hold.
        const videocore::Clip* now = videocore::find_clip(s.project, clip);
        ASSERT_TRUE(now) << c.query;
        EXPECT_TRUE(c.ran(s, *now)) << c.query;
    }
}

// Every entry reaches the dispatcher, and a clicked row runs that row's entry.
TEST(Clips_Palette, EveryEntryRunsWithoutThePaletteStayingOpen) {
    for (std::size_t i = 0; i < PALETTE.size(); ++i) {
        // The prefixes tested below are case-sensitive and count only at the start, so "Pause the
        // export" and "Carry on exporting" are still run.
        const std::string_view name = PALETTE[i].name;
        // Commands that start outside work (recording, the export) are left to their own tests.
        if (name.starts_with("Record") || name.starts_with("Export")) continue;
        State s = fresh();
        videocore::Fixture f(s.project);
        s.sel = {f.place_video(0, 4 * sec)};
        s.playhead = sec;
        send(s, msg::Palette_Open{});
        // A table index is sent, so the empty query and the highlight play no part in the choice.
        send(s, msg::Palette_Run{std::int64_t(i)});
        EXPECT_FALSE(s.palette_open) << name;
    }
}

TEST(Clips_Palette, TheDialogListsAtMostFortyRowsAndSaysWhenNothingMatches) {
    State s = fresh();
    send(s, msg::Palette_Open{});
    testing::Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Do something"));
    EXPECT_TRUE(w.node_named("Command"));
    int rows = 0;
    // Rows are counted by looking up every table name in the window, so the names need to be
    // distinct for the count to be right.
    for (const Palette_Entry& e : PALETTE) rows += w.node_named(e.name) ? 1 : 0;
    EXPECT_EQ(rows, 40);
    // Building the window clears the flag, so a later build doesn't ask for the focus again.
    EXPECT_FALSE(s.palette_fresh) << "the focus asked for once";
    // The highlight counts rows of the list shown, not table indexes.
    type(s, "zoom");
    // Moves to row 1 of the matches, which is "Zoom out"; row 1 of the whole table would be "Split
    // at the playhead".
    send(s, msg::Palette_Key{{veska::Key::Down, {}}});
    w.build(s);
    const veska::Color lit = w.ui.tree.theme.color.primary_container;
    const auto zoom_out = w.named("Zoom out");
    ASSERT_TRUE(zoom_out);
    bool found = false;
    // Other things may be filled with the same colour, so it is enough that one such rectangle
    // starts at the height of "Zoom out".
    for (const veska::Rect& r : w.filled(lit)) found |= r.y == zoom_out->y;
    EXPECT_TRUE(found) << "the second row is lit";
    type(s, "qqqq");
    w.build(s);
    EXPECT_TRUE(w.shows("Nothing by that name."));
    EXPECT_FALSE(w.node_named("Zoom out"));
}

}  // namespace
}  // namespace veska_clips::palette_test
