// The clipboard history's panel: ages and groups, colour swatches, the thumbnail cap, and
// what the stand-alone dialog shows for a store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/tanvo_shell/clipboard/clipboard_actions.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_view.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace tanvo_shell {
namespace {

// The midnight column is seconds since local midnight. Group and wording can differ: 90 s old at
// 00:00:30 reads "1 min" but belongs to Yesterday. With 10 hours gone today, 35 hours reaches an
// hour past yesterday's start, hence "2 days". Seven days before midnight exactly gives "2 weeks",
// and one second less gives "7 days".
TEST(ClipView, AgesAndGroupsCountFromLocalMidnight) {
    const std::int64_t now = 1'000'000;
    struct Case {
        std::int64_t midnight, age;
        bool pinned;
        std::string_view text;
        Clip_Group group;
    } cases[] = {
        {30, 90, false, "1 min", Clip_Group::Yesterday},  // 00:00:30, copied 90 s before
        {30, 30, false, "now", Clip_Group::Today},
        {30, -5, false, "now", Clip_Group::Today},  // a clock that went back
        {36000, 9 * 3600, false, "9 h", Clip_Group::Today},
        {36000, 11 * 3600, false, "Yesterday", Clip_Group::Yesterday},
        {36000, 35 * 3600, false, "2 days", Clip_Group::Earlier},
        {36000, 36000 + 7 * 86400, false, "2 weeks", Clip_Group::Earlier},
        {36000, 36000 + 7 * 86400 - 1, false, "7 days", Clip_Group::Earlier},
        {36000, 11 * 3600, true, "Yesterday", Clip_Group::Pinned},
    };
    for (const Case& c : cases) {
        Clip_Age a = clip_age(now, now - c.age, c.midnight, c.pinned);
        EXPECT_EQ(a.text, c.text) << c.age;
        EXPECT_EQ(int(a.group), int(c.group)) << c.age;
    }
}

// Colour channels go from sRGB to linear, alpha does not: 0x80 gives 0.2159 as a channel but
// 128/255 as alpha. Short forms double each digit, so the 8 in #f008 is 0x88. Text that is no
// colour gives all zeros, which draws nothing.
TEST(ClipView, SwatchesAreLinearAndTransparentOnlyWithAnAlphaDigit) {
    struct Case {
        std::string_view text;
        veska::Color c;
    } cases[] = {
        {"#fff", {1, 1, 1, 1}},
        {" #00FF0080 ", {0, 1, 0, 128.0f / 255}},
        {"#f008", {1, 0, 0, 0x88 / 255.0f}},
        {"#808080", {0.2158605f, 0.2158605f, 0.2158605f, 1}},
        {"#0a0a0a", {0.0030352f, 0.0030352f, 0.0030352f, 1}},  // below the knee: divided by 12.92
        {"#abcde", {0, 0, 0, 0}},
        {"red", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        veska::Color got = clip_swatch(c.text);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.c[i], 1e-4) << c.text << " " << i;
    }
}

// 4096 by 4096 is the largest size shown here, and one more column is too much. A size of 0 by 0,
// as the worker leaves for a picture without a PNG header, also gets the icon.
TEST(ClipView, APictureLargerThanTheCapShowsTheIcon) {
    Clip_Entry e;
    e.kind = Clip_Kind::Image;
    struct Case {
        int w, h;
        bool shown;
    } cases[] = {{64, 64, true}, {4096, 4096, true}, {4097, 4096, false}, {100000, 100000, false}, {0, 0, false}};
    for (const Case& c : cases) {
        e.width = c.w, e.height = c.h;
        EXPECT_EQ(clip_thumb_shown(e), c.shown) << c.w << "x" << c.h;
    }
}

using Lines = std::vector<std::string>;

// Fills the State by hand as if a snapshot had arrived, so the view runs without a worker. The
// surface tag and output must match those that view() draws with.
struct Panel {
    State s;
    std::vector<veska::Screen> screens = {shelltest::screen("A")};
    Panel() {
        s.clip_surface = tag_clipboard;
        s.clip_output = "A";
        // While this is false, the panel says it is still reading the clipboard.
        s.clip_loaded = true;
        s.clip.store = std::make_shared<Clip_Arena>();
    }
    // Kind and time keep their defaults; such an entry is counted under Text and grouped under
    // TODAY.
    void add(std::string_view id, std::string_view text, bool pinned = false) {
        Clip_Entry& e = s.clip.store->entries.emplace_back();
        e.id = id;
        e.text = text;
        e.bytes = std::int64_t(text.size());
        e.pinned = pinned;
    }
    // Each call draws into a new Ui but keeps the State, and drawing also writes to it: the rows
    // and the clamped selection are stored there.
    Lines view() {
        veska::Ui ui;
        ui.surface_tag = tag_clipboard;
        shelltest::build_view(s, ui, screens, {1280, 720});
        return shelltest::shown_texts(ui);
    }
};

// Compares whole texts, so "Pinned" does not match "PINNED" or a label with a count.
bool has(const Lines& l, std::string_view t) {
    return std::ranges::find(l, t) != l.end();
}

TEST(ClipView, TheStatusLineCountsAndTheQuestionNamesTheUnpinned) {
    Panel p;
    Lines t = p.view();
    EXPECT_TRUE(has(t, "Nothing copied yet")) << testing::PrintToString(t);
    EXPECT_TRUE(has(t, "0 entries"));
    EXPECT_TRUE(has(t, "Clear… (disabled)"));

    p.add("a", "  ");
    t = p.view();
    EXPECT_TRUE(has(t, "1 entry")) << testing::PrintToString(t);
    EXPECT_TRUE(has(t, "(spaces)"));
    EXPECT_TRUE(has(t, "TODAY"));
    // A filter without entries shows its name with no number.
    EXPECT_TRUE(has(t, "All 1") && has(t, "Text 1") && has(t, "Pinned") && has(t, "Links"));

    // Both go behind "a" in the arena, but the list puts them first, so the selection at row 0
    // lands on a pinned entry.
    p.add("b", "one", true);
    p.add("c", "two", true);
    t = p.view();
    EXPECT_TRUE(has(t, "3 entries · 2 pinned")) << testing::PrintToString(t);
    EXPECT_TRUE(has(t, "PINNED"));
    EXPECT_TRUE(has(t, "Unpin")) << "the selected row is the first pinned one";
    p.s.clip_confirm = true;
    t = p.view();
    // Three entries less two pinned leaves the one that would be cleared.
    EXPECT_TRUE(has(t, "Clear 1 entry? Pinned ones stay.")) << testing::PrintToString(t);

    p.s.clip_confirm = false;
    // Removes "a", the only unpinned entry, so nothing is left to clear.
    p.s.clip.store->entries.erase(p.s.clip.store->entries.begin());
    EXPECT_TRUE(has(p.view(), "Clear… (disabled)")) << "every entry is pinned";

    p.s.clip_query = "zzz";
    t = p.view();
    EXPECT_TRUE(has(t, "Nothing matches") && has(t, "Try another word, or show All."));
    p.s.clip_query.clear();
    p.s.clip_note = Clip_Note::Saved;
    p.s.clip_saved_name = "cat.png";
    EXPECT_TRUE(has(p.view(), "Saved as cat.png"));
    p.s.clip.paused = true;
    EXPECT_TRUE(has(p.view(), "Private: new copies aren't kept until you turn this off."));
    // Reset so that the message for a disabled history is tested without the pause.
    p.s.clip.paused = false;
    p.s.clip.enabled = false;
    EXPECT_TRUE(has(p.view(), "The clipboard history is off in Settings › Clipboard."));
}

TEST(ClipView, RowsAreRecordedAndTheSelectionClamped) {
    Panel p;
    for (const char* id : {"a", "b", "c"}) p.add(id, id);
    // Past the end on purpose: with three rows the last valid index is 2.
    p.s.clip_sel = 7;
    p.view();
    ASSERT_EQ(p.s.clip_rows.size(), 3u);
    EXPECT_EQ(p.s.clip_sel, 2);
    EXPECT_EQ(p.s.clip_scrolled, 2) << "the selected row was brought into view once";
    EXPECT_EQ(p.s.clip_rows[1].index, 1);
    // Back to the state before the first snapshot; the rows of the last drawing must go too, as
    // they would point at entries that no longer exist.
    p.s.clip_loaded = false;
    p.s.clip.store->entries.clear();
    EXPECT_TRUE(has(p.view(), "Reading your clipboard…"));
    EXPECT_TRUE(p.s.clip_rows.empty());
}

}  // namespace
}  // namespace tanvo_shell
