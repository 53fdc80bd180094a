// The emoji picker: clicks on cells, tabs and tone buttons, the grid's keys, the toned
// text it sends, and cuts at cluster boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/paint/paint.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/emoji.hpp"

using namespace it;
namespace pf = platform;

namespace {

// The handlers are plain functions with no scene to write to, so the picks are collected here.
// Each Emoji_Scene clears the list when it is made, so a test should use one scene at a time.
std::vector<std::string> picked_emoji;
Msg on_pick(const Ev<std::string_view>& e) {
    // The event carries only a view, so the text is copied into a string that outlives the event.
    picked_emoji.emplace_back(e.value);
    return Msg{int(picked_emoji.size())};
}
Msg on_tone(const Ev<Skin_Tone>& e) {
    // The offset of 100 keeps tone messages apart from picks, which are numbered from 1 in the
    // order they arrive.
    return Msg{100 + int(e.value)};
}

// The view lambda holds `this`, so a scene must stay where it was made and not be copied or moved.
// `tone` is read during a build, so a change to it shows only after r.build().
struct Emoji_Scene {
    vr::Event_Rig r{{640, 800}};
    Skin_Tone tone = Skin_Tone::None;
    Node picker{};
    Emoji_Scene() {
        picked_emoji.clear();
        r.view = [this](Ui& ui) { picker = emoji_picker(ui, tone, handler_fn(on_pick), handler_fn(on_tone)); };
        r.build();
    }
    Emoji_Picker_State& st() { return *emoji_state(r.t(), picker); }
    // Gives a position in the current results, which depend on the search text, so an index does
    // not outlast a new query. A name that is not among them gives -1.
    std::int64_t index_of(std::string_view name) {
        for (std::size_t i = 0; i < st().results.size(); ++i)
            if (st().results[i]->name == name) return std::int64_t(i);
        return -1;
    }
    // Searches the cells by result index and passes over nodes that are no longer live. A result
    // that has no live cell gives no_node.
    Node cell(std::int64_t i) {
        Emoji_Pickers& ps = *family_find<Emoji_Pickers>(r.t(), Family::Emoji);
        for (auto& [n, ref] : ps.cells)
            if (ref.index == i && node_live(r.t(), n)) return n;
        return no_node;
    }
};

}  // namespace

TEST(Emoji_Picker, AClickHighlightsSendsOnceAndFocusesTheGridWithoutARing) {
    Emoji_Scene s;
    std::int64_t i = s.index_of("pizza");
    ASSERT_GE(i, 0);
    s.r.click(s.r.centre(s.cell(i)));
    // Comparing the whole list also proves that the click sent the emoji once and not twice.
    EXPECT_EQ(picked_emoji, std::vector<std::string>{"🍕"});
    EXPECT_EQ(s.st().cursor, i);
    EXPECT_EQ(s.r.t().focus, s.st().grid);
    EXPECT_FALSE(s.r.t().focus_visible);
}

TEST(Emoji_Picker, TonesApplyToEmojiThatTakeThem) {
    Emoji_Scene s;
    s.tone = Skin_Tone::Medium_Dark;
    s.r.build();
    // The cursor is placed directly and emoji_send() called on it, so only the choice of text is
    // tested, without layout or clicks.
    s.st().cursor = s.index_of("thumbs up");
    emoji_send(s.r.ui(), s.picker, s.st());
    s.st().cursor = s.index_of("pizza");
    emoji_send(s.r.ui(), s.picker, s.st());
    s.st().cursor = s.index_of("victory hand");
    emoji_send(s.r.ui(), s.picker, s.st());
    EXPECT_EQ(picked_emoji, (std::vector<std::string>{"👍🏾", "🍕", "✌🏾"})) << "the variation selector goes";
}

TEST(Emoji_Picker, GridKeys) {
    Emoji_Scene s;
    auto n = std::int64_t(s.st().results.size());
    // Sixteen results fill two rows of eight, which the steps need: from 13, in the row 8 to 15,
    // Home goes to 8 and End to 15.
    ASSERT_GE(n, 16);
    set_focus(s.r.ui(), s.st().grid, true);
    struct Step {
        std::int64_t from;
        pf::Key key;
        std::int64_t want;
    };
    // Moves past an edge stop at the first or last emoji instead of wrapping. Up from 3 has no row
    // above and goes to 0, while Up from 9 has one and goes to 9 - 8 = 1.
    const Step steps[] = {
        {13, pf::Key::Home, 8},
        {13, pf::Key::End, 15},
        {0, pf::Key::Left, 0},
        {n - 1, pf::Key::Right, n - 1},
        {n - 3, pf::Key::Page_Down, n - 1},
        {3, pf::Key::Up, 0},
        {n - 2, pf::Key::Down, n - 1},
        {9, pf::Key::Up, 1},
    };
    for (const Step& st : steps) {
        // Every step sets its own start, so a failing step does not upset the next.
        s.st().cursor = st.from;
        s.r.key(st.key);
        EXPECT_EQ(s.st().cursor, st.want) << st.from << " key " << int(st.key);
    }
    s.st().cursor = 0;
    s.r.key(pf::Key::Enter);
    EXPECT_EQ(picked_emoji.size(), 1u);
}

TEST(Emoji_Picker, SearchFieldKeysTabsAndToneButtons) {
    Emoji_Scene s;
    set_focus(s.r.ui(), s.st().field, true);
    s.r.text("zzzz");
    EXPECT_TRUE(s.st().results.empty());
    EXPECT_FALSE(emoji_key(s.r.ui(), Key::Down, {})) << "no results: Down is not taken";
    // Replaces the "zzzz" typed before. The text is set behind the picker's back, so a build is
    // needed before the results follow it.
    text_set(s.st().query, "flag");
    s.r.build();
    ASSERT_FALSE(s.st().results.empty());
    s.r.key(pf::Key::Down);
    EXPECT_EQ(s.r.t().focus, s.st().grid);
    EXPECT_EQ(s.st().cursor, 0);

    // The Flags tab over results without flags: taken, nothing changes.
    text_set(s.st().query, "pizza");
    s.r.build();
    Emoji_Pickers& ps = *family_find<Emoji_Pickers>(s.r.t(), Family::Emoji);
    Node flags{}, tone{};
    for (auto& [n, ref] : ps.tabs)
        if (ref.category == 8) flags = n;
    for (auto& [n, ref] : ps.tones)
        if (ref.tone == Skin_Tone::Dark) tone = n;
    EXPECT_TRUE(emoji_click(s.r.ui(), flags));
    EXPECT_EQ(s.st().jump, 0);
    // Takes away the messages gathered so far, so that the next read holds only what the tone
    // button sends.
    s.r.msgs();
    s.r.click(s.r.centre(tone));
    EXPECT_EQ(s.r.msgs(), std::vector<int>{100 + int(Skin_Tone::Dark)});
}

// An open picker built again with nothing changed draws nothing: an idle picker asks for
// no frame, whether it was just opened or holds a search and the grid's focus.
TEST(Emoji_Picker, APickerBuiltAgainOverTheSameStateChangesNothing) {
    for (bool searched : {false, true}) {
        Emoji_Scene s;
        if (searched) {
            set_focus(s.r.ui(), s.st().field, true);
            s.r.text("face");
            // Down moves the focus from the field to the grid at cursor 0, and Right then goes to
            // 1.
            s.r.key(pf::Key::Down);
            s.r.key(pf::Key::Right);
            ASSERT_EQ(s.r.t().focus, s.st().grid);
            ASSERT_EQ(s.st().cursor, 1);
        }
        s.r.build();  // the layout settles on what the build before measured
        // Drawing and damage left over from the setup are flushed first, so that the checks below
        // count only what the three idle rounds cause.
        emit_dirty_layers(s.r.t());
        s.r.t().damage.clear();
        int frames = 0;
        for (int i = 0; i < 3; ++i) {
            // Reset in each round: a flag left set would be counted again, and `frames` is meant
            // to count the rounds that asked for one.
            s.r.sc().frame_wanted = false;
            s.r.build();
            s.r.turn();
            frames += s.r.sc().frame_wanted;
        }
        EXPECT_EQ(frames, 0) << (searched ? "searched" : "just opened");
        EXPECT_EQ(emit_dirty_layers(s.r.t()), 0) << (searched ? "searched" : "just opened");
        EXPECT_TRUE(s.r.t().damage.empty()) << s.r.t().damage.size() << " rectangles";
    }
}

TEST(Emoji_Picker, TextIsCutAtAClusterBoundary) {
    std::string family = "👨‍👩‍👧‍👦";  // 25 bytes, one cluster
    // Four emoji of 4 bytes and three joiners of 3 make the 25 bytes of a family, so three take
    // 75. With a limit of 64, two families (50) fit and the third must go whole.
    std::string three = family + family + family;
    EXPECT_EQ(emoji_cut(three, 64), family + family) << "not inside the third family";
    EXPECT_EQ(emoji_cut("🍕", 64), "🍕");
    std::string long_one = "👍";
    for (int i = 0; i < 30; ++i) long_one += "\u0301";  // one cluster of 64 + bytes
    std::string_view cut = emoji_cut(long_one, 64);
    EXPECT_LE(cut.size(), 64u);
    // UTF-8 continuation bytes have 10 as their top two bits. The first byte after the cut must
    // not be one, or a character would have been split.
    EXPECT_NE((static_cast<unsigned char>(long_one[cut.size()]) & 0xC0), 0x80u) << "ends on a code point boundary";
}
