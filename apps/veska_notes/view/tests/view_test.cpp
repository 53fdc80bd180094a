// The board and a note's surface built as the toolkit builds them, with messages through
// update: what each shows for the notes there are, the search, the tools a note offers,
// the paper colours, the error of a failed write and the spelling menu.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/spell/spell.hpp"
#include "apps/veska_notes/testing/notes_fixture.hpp"
#include "apps/veska_notes/view/paper.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_notes;
using namespace veska_notes::testing;

namespace {

// Builds one surface of the program without a display; the tag tells view whether it is the board
// or a given note. The state is held by reference: it must outlive the surface, two surfaces can
// share one, and a test that changes it sees the effect after the next build.
struct Surface {
    veska::Ui ui;
    State& s;
    Surface(State& st, std::uint64_t tag) : s(st) { ui.surface_tag = tag; }
    void build() {
        // A message can change the state and so what should be shown, so building repeats until a
        // round posts none. The limit of ten ends the loop if messages keep coming. Commands that
        // update returns are dropped here, so a test that needs a job's result has to run it
        // itself.
        for (int round = 0; round < 10; ++round) {
            veska::build_begin(ui);
            view(s, veska::Ui_Of<Msg>{&ui});
            veska::build_finish(ui);
            veska::layout(ui, {760, 520});
            if (ui.msgs.empty()) return;
            veska::Msg_Queue q = std::move(ui.msgs);
            // A moved-from queue isn't sure to be empty, and the next round decides by it whether
            // to stop.
            ui.msgs.clear();
            for (veska::Msg_Box& b : q)
                if (Msg* m = veska::msg_get<Msg>(b)) update(s, *m);
        }
    }
    std::vector<std::string> shown(bool overlays = false) { return veska_test::tree_texts(ui.tree, overlays); }
    // Compares whole texts, so part of a label doesn't match. The words of an open menu are found
    // with overlays set.
    bool shows(std::string_view t, bool overlays = false) {
        auto all = shown(overlays);
        return std::find(all.begin(), all.end(), t) != all.end();
    }
    bool described(std::string_view text) {
        bool found = false;
        // The loop goes along the siblings and the recursion goes down to the first child; a null
        // from node_get ends a level. The lambda is handed itself because it can't call itself by
        // name.
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
                found |= d->access.describe == text;
                self(self, d->first);
            }
        };
        walk(walk, ui.tree.root);
        return found;
    }
};

}  // namespace

TEST(Notes_View, TheBoardShowsTheNotesThereAreAndWhatTheSearchFinds) {
    Fixture f;
    State empty = f.state();
    Surface none(empty, board_tag);
    none.build();
    EXPECT_TRUE(none.shows("No notes yet"));
    EXPECT_TRUE(none.shows("Write one"));

    f.put("Shopping", "eggs\nPlantains");
    f.put("ideas", "a longer TEXT");
    // A fresh state is needed because the first was made before the files were there. "ideas" is
    // opened from the start, which the unsaved text at the end of the test relies on.
    State s = f.state({.want_note = "ideas"});
    Surface board(s, board_tag);
    board.build();
    EXPECT_FALSE(board.shows("No notes yet"));
    EXPECT_TRUE(board.shows("Shopping"));
    EXPECT_TRUE(board.described("on screen \u2014 click to put it away")) << "the open note's card";
    // "SHOP" matches a title and "plant" a body, both in another case; "ext" matches inside
    // "TEXT", and "zzz" matches nothing.
    struct Row {
        std::string_view search;
        bool shopping, ideas;
    } rows[] = {{"SHOP", true, false}, {"plant", true, false}, {"ext", false, true}, {"zzz", false, false}};
    for (const Row& r : rows) {
        veska::text_set(s.search, r.search);
        board.build();
        auto texts = board.shown();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "eggs\nPlantains") > 0, r.shopping) << r.search;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "a longer TEXT") > 0, r.ideas) << r.search;
        EXPECT_EQ(board.shows("Nothing matches"), !r.shopping && !r.ideas) << r.search;
    }
    // Typed into the open note but not yet written: not searched.
    type(s, id_of(s, "ideas"), " unsaved");
    veska::text_set(s.search, "unsaved");
    board.build();
    EXPECT_TRUE(board.shows("Nothing matches"));
}

TEST(Notes_View, ANoteOffersPreviousAndNextOnlyWhenThereIsRoomAndANoteToGoTo) {
    Fixture f;
    f.put("a", "");
    f.put("b", "");
    State s = f.state({.want_note = "a"});
    const int a = id_of(s, "a");
    // The tools go by the size stored in the note, not by the fixed 760 by 520 of the layout, so
    // the width is set here.
    s.notes[std::size_t(index_of(s, a))].size = {300, 330};
    Surface note(s, note_tag_base + std::uint64_t(a));
    note.build();
    EXPECT_FALSE(note.shows("Previous note")) << "300 wide is too narrow";
    for (const char* tool : {"Colour", "New note", "Delete this note", "Close"}) EXPECT_TRUE(note.shows(tool)) << tool;
    const auto closes = [&] {
        const auto texts = note.shown();
        return std::count(texts.begin(), texts.end(), "Close");
    };
    EXPECT_EQ(closes(), 1) << "the title bar's button alone, not a second \u00d7 beside it";
    s.notes[std::size_t(index_of(s, a))].stick = Stick::Desktop;
    note.build();
    EXPECT_EQ(closes(), 1) << "a note stuck to the desktop has no title bar: its own \u00d7";
    // Unstuck again before widening, so that the width is what differs from the first build.
    s.notes[std::size_t(index_of(s, a))].stick = Stick::None;
    s.notes[std::size_t(index_of(s, a))].size = {400, 330};
    note.build();
    EXPECT_TRUE(note.shows("Previous note"));
    EXPECT_TRUE(note.shows("Next note"));
    // b was closed, so the toggle opens it and leaves no closed note to step to.
    update(s, Msg{msg::Toggle_Note{id_of(s, "b")}});
    note.build();
    EXPECT_FALSE(note.shows("Next note")) << "every note is open";
}

TEST(Notes_View, PaperColours) {
    veska::Theme light, dark;
    light.color.surface = {0.9f, 0.9f, 0.9f, 1};
    dark.color.surface = {0.1f, 0.1f, 0.1f, 1};
    EXPECT_EQ(paper_of(light, 1).paper, paper_of(dark, 1).paper) << "Yellow is Yellow in any theme";
    EXPECT_EQ(paper_of(light, 1).ink, paper_of(dark, 1).ink);
    // Yellow's 1.00, 0.98 and 0.56 times 0.88, compared with a tolerance because the products are
    // rounded floats.
    const veska::Color edge = paper_of(light, 1).edge, want = linear({0.88f, 0.8624f, 0.4928f});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(edge[std::size_t(i)], want[std::size_t(i)], 1e-5f);
    EXPECT_EQ(paper_of(light, 0).paper, light.color.surface) << "tint 0 follows the theme";
    EXPECT_EQ(paper_of(dark, 0).paper, dark.color.surface);
    // 9 is past the last tint, 5, and falls back to the theme instead of reading beyond the table.
    EXPECT_EQ(paper_of(dark, 9).paper, dark.color.surface);
}

TEST(Notes_View, AFailedWriteIsShownOnTheNote) {
    Fixture f;
    f.put("a", "");
    State s = f.state({.want_note = "a"});
    const int a = id_of(s, "a");
    // No write is made to fail: the mark on the note and the message are set by hand, so this
    // tests what the views show.
    s.notes[std::size_t(index_of(s, a))].unsaved = true;
    s.status = "couldn't write /x/a.md";
    Surface note(s, note_tag_base + std::uint64_t(a));
    note.build();
    EXPECT_TRUE(note.shows("couldn't write /x/a.md"));
    Surface board(s, board_tag);
    board.build();
    EXPECT_TRUE(board.shows("couldn't write /x/a.md"));
}

TEST(Notes_View, TheSpellingMenuOfAWordWithNoNeighbours) {
    Fixture f;
    f.put("a", "qzxv the");
    State s = f.state({.want_note = "a"});
    auto d = std::make_shared<spell::Dict>();
    d->lang = "en-GB";
    std::string words = "the\n";
    d->data.assign(words.begin(), words.end());
    // Works on the bytes in data, so they have to be filled in first, and the dictionary has to be
    // ready before the message hands it over.
    spell::load_words(*d);
    update(s, Msg{msg::Spell_Loaded{d}});
    const int a = id_of(s, "a");
    // "qzxv" is marked and "the", the dictionary's one word, is not.
    ASSERT_EQ(s.docs.at(a).marks.size(), 1u);
    // Block 0, offset 1 lies inside "qzxv", which covers offsets 0 to 4.
    Cmd c = update(s, Msg{msg::Ctx_Open{a, {0, 1}}});
    // The suggestions are worked out in a job, which nothing runs by itself in a test. Its
    // messages have to go through update before the build, or the menu would lack their result.
    for (Msg& m : run_job(c)) update(s, std::move(m));
    Surface note(s, note_tag_base + std::uint64_t(a));
    note.build();
    EXPECT_TRUE(note.shows("No suggestions (disabled)", true));
    EXPECT_TRUE(note.shows("Add \u201cqzxv\u201d to the dictionary", true));
    EXPECT_TRUE(note.shows("Cut (disabled)", true)) << "nothing is selected";
    EXPECT_TRUE(note.shows("Select All", true));
}
