// Finding in a document's lines, the current match, stepping, and replacing one or all
// (one undo step).
#include <gtest/gtest.h>

#include "apps/veska_editor/core/state.hpp"

namespace veska_editor::find_test {
namespace {

// A match in flat form, so that expected values can be written as three numbers and compared.
// operator<< lets a failed check print one as "0:8-15".
struct Span {
    std::int64_t block, from, to;
    friend bool operator==(const Span&, const Span&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Span& s) {
        return o << s.block << ':' << s.from << '-' << s.to;
    }
};

std::vector<Span> spans(const std::vector<Find_Match>& m) {
    std::vector<Span> out;
    for (const Find_Match& f : m) {
        // A match must begin and end in the same block, since Span has room for only one.
        EXPECT_EQ(f.from.block, f.to.block);
        out.push_back({f.from.block, f.from.off, f.to.off});
    }
    return out;
}

TEST(Editor_Find, Matching) {
    struct Case {
        const char* what;
        const char* text;
        const char* query;
        bool match_case, whole;
        std::vector<Span> want;
    } cases[] = {
        {"sharp s among capitals, not ss", "STRA\u00dfE stra\u00dfe strasse", "stra\u00dfe", false, false,
         {{0, 0, 7}, {0, 8, 15}}},
        {"matches do not overlap", "aaaa", "aa", false, false, {{0, 0, 2}, {0, 2, 4}}},
        {"every single letter", "aaa", "a", false, false, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}},
        {"letter case ignored", "Cat CAT cat", "cAt", false, false, {{0, 0, 3}, {0, 4, 7}, {0, 8, 11}}},
        {"match case", "Cat CAT cat", "cat", true, false, {{0, 8, 11}}},
        {"whole words at punctuation and brackets", "cat cat. (cat) cats _cat cat2 2cat", "cat", false, true,
         {{0, 0, 3}, {0, 4, 7}, {0, 10, 13}}},
        {"the apostrophe ends a whole word", "don't", "don", false, true, {{0, 0, 3}}},
        {"a whole word after a rejected one on the line", "cats cat", "cat", false, true, {{0, 5, 8}}},
        {"letters beside accented letters are word characters", "\u00e9cat cat\u00e9 cat", "cat", false, true,
         {{0, 12, 15}}},
        {"the match's length follows the line, not the query", "\u0130x", "ix", false, false, {{0, 0, 3}}},
        {"a match never spans lines", "ab\ncd\nab", "ab", false, false, {{0, 0, 2}, {2, 0, 2}}},
        {"an empty query finds nothing", "abc", "", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        veska::Document doc = veska::document_make(c.text);
        std::vector<Find_Match> got;
        find_matches(doc, c.query, c.match_case, c.whole, got);
        EXPECT_EQ(spans(got), c.want);
    }
}

TEST(Editor_Find, TheSearchStopsAtTheCap) {
    // The first line alone holds 500 matches more than the cap. Exactly find_cap matches, the last
    // of them in block 0, show that the search stops inside that line and does not go on to the
    // second.
    veska::Document doc = veska::document_make(std::string(find_cap + 500, 'x') + "\nx");
    std::vector<Find_Match> got;
    find_matches(doc, "x", false, false, got);
    ASSERT_EQ(got.size(), find_cap);
    EXPECT_EQ(got.back().from.block, 0);
}

struct Find_Rig {
    State s;
    Doc* d = nullptr;
    explicit Find_Rig(std::string_view text, std::string_view query, Mode mode = Mode::Markdown) {
        d = &doc_add(s, "", text, mode);
        veska::text_set(s.find_query, query);
    }
    // Messages go through the editor's own update, so a test covers the dispatch as well as the
    // find code.
    Cmd send(Msg m) { return update(s, std::move(m)); }
    std::string text() const { return veska::document_text(d->document); }
    // What the caret follower records once the view request is carried out.
    void follow() {
        if (!d->view_request.pending) return;
        // The anchor may lie after the caret, but sel_from must not lie after sel_to.
        d->sel_from = std::min(d->view_request.anchor, d->view_request.caret);
        d->sel_to = std::max(d->view_request.anchor, d->view_request.caret);
        // Cleared so that a later check of `pending` sees only a new request.
        d->view_request = {};
    }
};

TEST(Editor_Find, TheFirstMatchAfterTheCaretIsCurrent) {
    Find_Rig r("cat one\ncat two\ncat three", "cat");
    // The caret is inside the second line's "cat", which starts before it at offset 0. The first
    // match after the caret is therefore the third line's, with index 2, counted from one in the
    // text "3 of 3".
    r.d->sel_from = r.d->sel_to = {1, 2};
    r.send(msg::Find_Open{});
    ASSERT_EQ(r.s.matches.size(), 3u);
    EXPECT_EQ(r.s.match_index, 2);
    EXPECT_FALSE(r.d->view_request.pending) << "opening does not select";
    EXPECT_EQ(find_count_text(r.s), "3 of 3");
    // After the last match: the first of the document.
    r.d->sel_from = r.d->sel_to = {2, 5};
    // The caret is now past the last match, which starts at {2, 0}, so the search wraps to index
    // 0. Unlike opening, a changed query asks for the match to be selected, but without focus, so
    // that typing can go on in the field.
    r.send(msg::Find_Changed{});
    EXPECT_EQ(r.s.match_index, 0);
    EXPECT_TRUE(r.d->view_request.pending);
    EXPECT_EQ(r.d->view_request.anchor, (veska::Pos{0, 0}));
    EXPECT_EQ(r.d->view_request.caret, (veska::Pos{0, 3}));
    EXPECT_EQ(r.d->view_request.at, veska::Reveal_At::Center);
    EXPECT_FALSE(r.d->view_request.focus);

    // Stepping wraps both ways; Enter and Shift+Enter from the field step too.
    r.send(msg::Find_Step{true});
    // `true` steps back, from index 0 round to 2, and `false` steps forward, from 2 round to 0.
    EXPECT_EQ(r.s.match_index, 2);
    r.send(msg::Find_Step{false});
    EXPECT_EQ(r.s.match_index, 0);
    r.send(msg::Find_Key{veska::Key::Enter, veska::Mods{veska::Mod::Shift}});
    EXPECT_EQ(r.s.match_index, 2);
    r.send(msg::Find_Key{veska::Key::Enter, {}});
    EXPECT_EQ(r.s.match_index, 0);

    // Matches gone stale by an edit are found again before a step.
    veska::document_replace(&r.d->document, {0, 0}, {0, 0}, "cat ", 7);
    // The edit above went straight to the document, so the list still holds three matches. The
    // step has to search again to count the inserted "cat" as the fourth.
    r.send(msg::Find_Step{false});
    EXPECT_EQ(r.s.matches.size(), 4u);

    // Carries out the step's request, so that the one checked after Escape is Escape's own.
    r.follow();
    r.send(msg::Find_Key{veska::Key::Escape, {}});
    EXPECT_FALSE(r.s.find_open);
    EXPECT_TRUE(r.s.matches.empty());
    EXPECT_TRUE(r.d->view_request.focus) << "the editor takes the keyboard focus back";
    EXPECT_EQ(r.d->view_request.anchor, r.d->sel_from);
}

TEST(Editor_Find, OpeningTakesAOneLineSelectionAsTheQuery) {
    Find_Rig r("alpha beta gamma\ndelta", "old");
    // Bytes 6 to 16 of the first line are "beta gamma".
    r.d->sel_from = {0, 6};
    r.d->sel_to = {0, 16};
    r.send(msg::Find_Open{true});
    EXPECT_EQ(veska::text_view(r.s.find_query), "beta gamma");
    EXPECT_TRUE(r.s.find_replace);
    EXPECT_TRUE(r.s.find_focus);
    r.d->sel_to = {1, 2};
    r.send(msg::Find_Open{false});
    EXPECT_EQ(veska::text_view(r.s.find_query), "beta gamma") << "a selection over two lines keeps the query";

    Find_Rig code("cat", "cat", Mode::Code);
    code.send(msg::Find_Open{false});
    EXPECT_FALSE(code.s.find_open) << "code documents have their own find";
}

TEST(Editor_Find, ReplaceSelectsFirstThenReplaces) {
    Find_Rig r("cat dog cat", "cat");
    veska::text_set(r.s.replace_with, "fox");
    r.send(msg::Find_Open{true});
    r.send(msg::Replace_One{});
    EXPECT_EQ(r.text(), "cat dog cat") << "the first press only shows the match";
    // This makes the match the selection, which is what lets the next press replace it.
    r.follow();
    Cmd c = r.send(msg::Replace_One{});
    EXPECT_EQ(r.text(), "fox dog cat");
    EXPECT_NE(c.core.kind, veska::Cmd_Kind::None) << "the counts and recovery are scheduled";
    ASSERT_EQ(r.s.matches.size(), 1u);
    EXPECT_EQ(r.s.match_index, 0);
    r.follow();
    // "fox" is as long as "cat", so the remaining match is still at offset 8. It is selected
    // already, and the next press replaces it at once.
    EXPECT_EQ(r.d->sel_from, (veska::Pos{0, 8}));
    r.send(msg::Replace_One{});
    EXPECT_EQ(r.text(), "fox dog fox");
    // Each replacement is an undo step of its own.
    veska::document_undo(&r.d->document);
    EXPECT_EQ(r.text(), "fox dog cat");
}

TEST(Editor_Find, ReplaceAllIsOneUndoStep) {
    const std::string before = "a b a\n\u00e4 A\nb a";
    Find_Rig r(before, "a");
    veska::text_set(r.s.replace_with, "aa");
    r.send(msg::Find_Open{true});
    r.send(msg::Replace_All{});
    EXPECT_EQ(r.text(), "aa b aa\n\u00e4 aa\nb aa");
    ASSERT_FALSE(r.s.toasts.empty());
    EXPECT_EQ(r.s.toasts.back().text, "Replaced 4 matches.");
    // The new text contains the query, so replacing has to work from matches found beforehand.
    // Four times "aa" then gives eight.
    EXPECT_EQ(r.s.matches.size(), 8u) << "each match replaced once, found again doubled";
    ASSERT_TRUE(veska::document_undo(&r.d->document).done);
    EXPECT_EQ(r.text(), before);

    // replace_with is left empty here, so the match is deleted and the spaces on both sides of it
    // stay.
    Find_Rig one("only one here", "one");
    one.send(msg::Find_Open{true});
    one.send(msg::Replace_All{});
    EXPECT_EQ(one.text(), "only  here");
    EXPECT_EQ(one.s.toasts.back().text, "Replaced 1 match.");

    Find_Rig locked("cat", "cat");
    locked.d->readonly = true;
    locked.send(msg::Find_Open{true});
    locked.send(msg::Replace_All{});
    EXPECT_EQ(locked.text(), "cat") << "a read-only document is not changed";
}

}  // namespace
}  // namespace veska_editor::find_test
