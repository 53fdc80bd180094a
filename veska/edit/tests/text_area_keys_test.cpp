// Text area keys and editing actions, the code bar, pointer handling and marks.
#include <gtest/gtest.h>

#include <optional>

#include "veska/input/input.hpp"
#include "veska/testing/text_area_helpers.hpp"

namespace text_area_keys_test {

using namespace vt;

namespace {

const Mods none{};
const Mods shift{Mod::Shift};
const Mods ctrl{Mod::Ctrl};
const Mods ctrl_shift{Mod::Ctrl, Mod::Shift};
const Mods alt{Mod::Alt};

// Stands in for the system clipboard. With `has` false a read fails and leaves the output
// untouched, as when there is no text to paste.
struct Fake_Clipboard {
    std::string text;
    bool has = true;
};

bool clip_get(void* user, std::string& out) {
    auto* c = static_cast<Fake_Clipboard*>(user);
    if (!c->has) return false;
    out = c->text;
    return true;
}
bool clip_set(void* user, std::string_view text) {
    static_cast<Fake_Clipboard*>(user)->text = text;
    return true;
}

// The tree keeps a bare pointer to `c`, so the clipboard must outlive each key or action that may
// copy or paste.
void attach(Area_Fixture& f, Fake_Clipboard& c) {
    f.ui.tree.clipboard = {.user = &c, .get = clip_get, .set = clip_set};
}


// Has static lifetime because the area's state stores its address. The comment toggle takes its
// "//" from here, and Enter takes the brackets that deepen an indent.
const Language c_like{.line_comment = "//", .brackets = "()[]{}"};

}  // namespace

// One script of keys per row: the document, the caret set before, the keys, and the
// document and caret after.
TEST(Text_Area_Keys, KeyTable) {
    struct Step {
        Key key;
        Mods mods;
        std::string_view typed;  // typed text instead of a key when not empty
    };
    // The caret comes before the anchor in each row, so {0, 3}, {0, 1} is a selection made
    // forwards from 1 to 3. With `code` set the area also gets code mode and the language above,
    // which the Tab, indent, line move and comment rows depend on.
    struct Case {
        const char* name;
        std::string text;
        Pos caret, anchor;
        bool code;
        std::vector<Step> steps;
        std::string want;
        Pos want_caret;
    };
    // Less obvious rows: a deleted cluster takes "e" and its combining accent together, three
    // bytes. Enter between brackets makes two breaks, with the caret on the middle line at 4 + 4 =
    // 8. Backspace in the indentation goes to the previous multiple of four, so both 8 and 6 end
    // at 4. The comment toggle uncomments when the non-blank lines all carry a comment; one bare
    // line makes it comment them all, hence "// // b". A caret behind the inserted "// " shifts by
    // three, from 3 to 6.
    const Case cases[] = {
        {"enter inserts a line break", "ab", {0, 1}, {0, 1}, false, {{Key::Enter, none, {}}}, "a\nb", {1, 0}},
        {"backspace joins blocks", "ab\ncd", {1, 0}, {1, 0}, false, {{Key::Backspace, none, {}}}, "abcd", {0, 2}},
        {"backspace at the start does nothing", "ab", {0, 0}, {0, 0}, false, {{Key::Backspace, none, {}}}, "ab", {0, 0}},
        {"ctrl+backspace deletes a word", "one two", {0, 7}, {0, 7}, false, {{Key::Backspace, ctrl, {}}}, "one ", {0, 4}},
        {"delete at the end does nothing", "ab", {0, 2}, {0, 2}, false, {{Key::Delete, none, {}}}, "ab", {0, 2}},
        {"delete removes a cluster", "e\xCC\x81x", {0, 0}, {0, 0}, false, {{Key::Delete, none, {}}}, "x", {0, 0}},
        {"left collapses to the selection start", "abcd", {0, 3}, {0, 1}, false, {{Key::Left, none, {}}}, "abcd", {0, 1}},
        {"right collapses to the selection end", "abcd", {0, 1}, {0, 3}, false, {{Key::Right, none, {}}}, "abcd", {0, 3}},
        {"typing replaces the selection", "abcd", {0, 1}, {0, 3}, false, {{Key::Unknown, none, "X"}}, "aXd", {0, 2}},
        {"ctrl+home and ctrl+end", "ab\ncd", {0, 1}, {0, 1}, false, {{Key::End, ctrl, {}}}, "ab\ncd", {1, 2}},
        {"up on the first line goes to the start", "abc\ndef", {0, 2}, {0, 2}, false, {{Key::Up, none, {}}}, "abc\ndef", {0, 0}},
        {"down on the last line goes to the end", "abc\ndef", {1, 1}, {1, 1}, false, {{Key::Down, none, {}}}, "abc\ndef", {1, 3}},
        {"down keeps the column", "abcdef\nab\nabcdef", {0, 5}, {0, 5}, false,
         {{Key::Down, none, {}}, {Key::Down, none, {}}}, "abcdef\nab\nabcdef", {2, 5}},
        {"auto-indent between brackets", "    f() {}", {0, 9}, {0, 9}, true, {{Key::Enter, none, {}}},
         "    f() {\n        \n    }", {1, 8}},
        {"auto-indent after an opening bracket", "  x(", {0, 4}, {0, 4}, true, {{Key::Enter, none, {}}}, "  x(\n      ", {1, 6}},
        {"auto-indent keeps the indentation", "  x", {0, 3}, {0, 3}, true, {{Key::Enter, none, {}}}, "  x\n  ", {1, 2}},
        {"backspace to the indent stop from 8", "        x", {0, 8}, {0, 8}, true, {{Key::Backspace, none, {}}}, "    x", {0, 4}},
        {"backspace to the indent stop from 6", "      x", {0, 6}, {0, 6}, true, {{Key::Backspace, none, {}}}, "    x", {0, 4}},
        {"backspace after text deletes one", "  ab", {0, 4}, {0, 4}, true, {{Key::Backspace, none, {}}}, "  a", {0, 3}},
        {"tab inserts the unit", "ab", {0, 1}, {0, 1}, true, {{Key::Tab, none, {}}}, "a    b", {0, 5}},
        {"shift+tab outdents", "    ab", {0, 6}, {0, 6}, true, {{Key::Tab, shift, {}}}, "ab", {0, 2}},
        {"alt+up moves lines 3-5 up", "1\n2\n3\n4\n5\n6", {4, 1}, {2, 0}, true, {{Key::Up, alt, {}}},
         "1\n3\n4\n5\n2\n6", {3, 1}},
        {"alt+down at the bottom does nothing", "1\n2", {1, 0}, {1, 0}, true, {{Key::Down, alt, {}}}, "1\n2", {1, 0}},
        {"comment toggle comments every non-blank line", "  a\n\n  // b", {2, 3}, {0, 0}, true,
         {{Key::Slash, ctrl, {}}}, "  // a\n\n  // // b", {2, 6}},
        {"comment toggle uncomments", "  // a\n//b", {1, 3}, {0, 0}, true, {{Key::Slash, ctrl, {}}}, "  a\nb", {1, 1}},
        {"smart home goes to the indentation, then 0", "    ab", {0, 6}, {0, 6}, true,
         {{Key::Home, none, {}}, {Key::Home, none, {}}}, "    ab", {0, 0}},
    };
    for (const Case& c : cases) {
        Area_Fixture f(c.text, c.code);
        if (c.code) {
            f.code_mode();
            f.s().code.lang = &c_like;
        }
        f.focus();
        // The caret and anchor are written straight into the state, so a row can start from a
        // backward selection without replaying the keys that would make it.
        f.s().caret = c.caret;
        f.s().anchor = c.anchor;
        for (const Step& st : c.steps) {
            // Typed steps carry `Key::Unknown`, which is not looked at. A key step must be
            // consumed even where the text stays as it was, such as Backspace at the start or
            // Alt+Down on the last line; otherwise the key would go on to someone else.
            if (!st.typed.empty())
                f.type(st.typed);
            else
                EXPECT_TRUE(f.key(st.key, st.mods)) << c.name;
        }
        EXPECT_EQ(f.text(), c.want) << c.name;
        EXPECT_EQ(f.s().caret, c.want_caret) << c.name;
    }
}

TEST(Text_Area_Keys, KeysLeftToOthers) {
    Area_Fixture f("ab");
    f.focus();
    // Letters reach an area as typed text through `type`, so the bare key press is refused.
    // Returning true here would swallow the press without inserting anything.
    EXPECT_FALSE(f.key(Key::B, none));
    EXPECT_FALSE(f.key(Key::N1, ctrl));
    // This area is not in code mode, so Tab is left over, for instance to move the focus. In code
    // mode the same key inserts the indent unit.
    EXPECT_FALSE(f.key(Key::Tab, none));
    EXPECT_FALSE(f.key(Key::F10, none));
    EXPECT_FALSE(f.key(Key::Left, alt));
    EXPECT_FALSE(f.key(Key::Page_Down, ctrl));
    EXPECT_FALSE(f.key(Key::Escape, none));  // nothing selected
    EXPECT_FALSE(f.key(Key::A, none));
    // These two are consumed although they change nothing, unlike the keys above.
    EXPECT_TRUE(f.key(Key::Volume_Up, none));
    EXPECT_TRUE(f.key(Key::Shift_L, shift));
    EXPECT_EQ(f.text(), "ab");
}

// A page is the number of whole lines in view less one, so one line of context stays visible. At
// 20 pixels a line, 200 pixels hold 10 lines and move the caret 9; 40 pixels hold 2 and move it 1.
TEST(Text_Area_Keys, PagingMovesTheViewportLessOne) {
    for (auto [height, want] : {std::pair{200.0f, 9}, std::pair{40.0f, 1}}) {
        Area_Fixture f(lines_of(50, "x"));
        // Viewport: height less the padding (8 + 8).
        f.size = {400, height + 16};
        // The line limit follows the height, 10 or 2 lines, so that the viewport comes out at
        // exactly `height`. The assertion below guards that before any page is counted.
        f.opt.max_lines = static_cast<std::int64_t>(height / 20);
        f.build();
        f.lay();
        f.focus();
        ASSERT_EQ(f.scroll().viewport.y, height);
        EXPECT_TRUE(f.key(Key::Page_Down, none));
        EXPECT_EQ(f.s().caret.block, want);
        // Shift leaves the anchor on the block that Page Down reached while the caret goes back to
        // the top.
        EXPECT_TRUE(f.key(Key::Page_Up, shift));
        EXPECT_EQ(f.s().caret.block, 0);
        EXPECT_EQ(f.s().anchor.block, want);
    }
}

TEST(Text_Area_Keys, TypingGroupsUndoTogether) {
    Area_Fixture f("");
    f.focus();
    Tree& t = f.ui.tree;
    // The clock is set by hand, which makes the grouping exact. The letters arrive at 10000,
    // 10300, 10600 and 11601 ms: the gaps of 300 keep "abc" in one group and the gap of 1001 gives
    // "d" its own. Two undos therefore empty the text, and two redos bring it back in the same
    // pieces.
    t.now_ms = 10000;
    f.type("a");
    t.now_ms += 300;
    f.type("b");
    t.now_ms += 300;
    f.key(Key::Left);  // a move does not split the group
    f.key(Key::Right);
    f.type("c");
    t.now_ms += 1001;  // a pause does
    f.type("d");
    EXPECT_EQ(f.text(), "abcd");
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.text(), "abc");
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.text(), "");
    f.key(Key::Z, ctrl_shift);
    EXPECT_EQ(f.text(), "abc");
    f.key(Key::Y, ctrl);
    EXPECT_EQ(f.text(), "abcd");
}

TEST(Text_Area_Keys, PasteOpensAGroupThatTypingJoins) {
    Area_Fixture f("");
    // The paste is normalised on its way in: "\r\n" becomes a single line break and the control
    // byte 0x01 is dropped, leaving "xy\nz".
    Fake_Clipboard clip{"xy\r\nz\x01"};
    attach(f, clip);
    f.focus();
    f.ui.tree.now_ms = 5000;
    f.type("a");
    f.ui.tree.now_ms += 100;
    // Only 100 ms have passed since "a", yet the paste does not join its group. The "b" typed
    // after it does join the paste, so one undo removes both and leaves "a".
    EXPECT_TRUE(f.key(Key::V, ctrl));
    EXPECT_EQ(f.text(), "axy\nz");
    f.ui.tree.now_ms += 100;
    f.type("b");
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.text(), "a");
    clip.has = false;
    EXPECT_FALSE(area_action(f.ui, f.n, f.s(), Editor_Action::Paste));
}

TEST(Text_Area_Keys, CopyCutAndSelectAll) {
    Area_Fixture f("ab\ncd");
    Fake_Clipboard clip;
    f.focus();
    EXPECT_FALSE(area_action(f.ui, f.n, f.s(), Editor_Action::Copy));  // no clipboard
    attach(f, clip);
    EXPECT_TRUE(f.key(Key::A, ctrl));
    EXPECT_EQ(f.s().caret, (Pos{1, 2}));
    EXPECT_TRUE(f.key(Key::C, ctrl));
    EXPECT_EQ(clip.text, "ab\ncd");
    f.s().readonly = true;
    // The action is refused before anything is deleted. Once the area is writable again, the cut
    // takes the whole text that Ctrl+A selected.
    EXPECT_FALSE(area_action(f.ui, f.n, f.s(), Editor_Action::Cut));
    f.s().readonly = false;
    f.key(key_x, ctrl);
    EXPECT_EQ(f.text(), "");
    // There is nothing to select in an empty document, so the action reports that it did nothing.
    EXPECT_FALSE(area_action(f.ui, f.n, f.s(), Editor_Action::Select_All));
}

TEST(Text_Area_Keys, LengthLimitNeverSplitsAGrapheme) {
    struct Case {
        std::string text;
        Pos caret, anchor;
        std::string_view paste;
        std::string want;
    };
    // The limit counts code points, not bytes: this flag is eight bytes but two code points, and
    // it is one grapheme that must not be cut in half.
    const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // two regional indicators
    // The room is 5 less what remains once the selection is gone. For "abcde" with 1 to 3 selected
    // three characters remain, so two of "vwxyz" fit and the result is "avwde". A flag with room
    // for one code point is dropped whole; with room for two it goes in.
    const Case cases[] = {
        {"abcd", {0, 4}, {0, 4}, "xyz", "abcdx"},
        {"abcde", {0, 5}, {0, 5}, "x", "abcde"},
        {"abcde", {0, 1}, {0, 3}, "vwxyz", "avwde"},
        {"abcd", {0, 4}, {0, 4}, flag, "abcd"},  // one code point of room
        {"abc", {0, 3}, {0, 3}, flag, "abc" + flag},
    };
    for (const Case& c : cases) {
        Area_Fixture f(c.text);
        Fake_Clipboard clip{std::string(c.paste)};
        attach(f, clip);
        f.focus();
        f.s().max_length = 5;
        f.s().caret = c.caret;
        f.s().anchor = c.anchor;
        f.key(Key::V, ctrl);
        EXPECT_EQ(f.text(), c.want) << c.paste;
    }
}

TEST(Text_Area_Keys, ReadonlyRefusesEditsButMoves) {
    Area_Fixture f("ab");
    f.focus();
    f.s().readonly = true;
    f.type("x");
    f.key(Key::Backspace);
    f.key(Key::Enter);
    EXPECT_EQ(f.text(), "ab");
    f.key(Key::Right);
    EXPECT_EQ(f.s().caret, (Pos{0, 1}));
}

TEST(Text_Area_Keys, SubmitKeyRules) {
    struct Sent {
        int count = 0;
    };
    struct Msg_Submit {
        std::int64_t version;
    };
    // Each mode has one key that submits and one that breaks the line: Enter and Shift+Enter, or
    // Ctrl+Enter and Enter. A submit posts exactly one message and leaves the text alone, so
    // clearing the area is up to whoever handles the message.
    for (Submit_Key mode : {Submit_Key::Enter, Submit_Key::Ctrl_Enter}) {
        Area_Fixture f("a");
        f.opt.on_submit = handler_msg<std::int64_t>(Msg_Submit{1});
        f.build();
        f.focus();
        // The mode is set after the build and read when the key arrives, so no second build is
        // needed.
        f.s().submit = mode;
        f.s().caret = f.s().anchor = {0, 1};
        std::size_t before = f.ui.msgs.size();
        f.key(Key::Enter, mode == Submit_Key::Enter ? none : ctrl);
        EXPECT_EQ(f.ui.msgs.size(), before + 1);
        EXPECT_EQ(f.text(), "a");
        f.key(Key::Enter, mode == Submit_Key::Enter ? shift : none);
        EXPECT_EQ(f.text(), "a\n");
        if (mode == Submit_Key::Enter) {
            f.s().pre = "k";  // composing: Enter breaks the line
            f.s().pre_block = 9;
            f.key(Key::Enter, none);
            EXPECT_EQ(f.text(), "a\n\n");
        }
    }
}

TEST(Text_Area_Keys, TypedEditsDeferRevealsToTheNextLayout) {
    Area_Fixture f(lines_of(40, "x"));
    f.focus();
    // Starts from the top, so any scroll offset seen later comes from the typing. The carets
    // further down are written into the state directly, because a real move would scroll by
    // itself.
    area_move(f.ui.tree, f.n, f.s(), 0, 0, false, false);
    f.s().caret = f.s().anchor = {30, 1};
    f.type("a");  // the first typed edit reveals at once
    float first = f.scroll().offset.y;
    EXPECT_GT(first, 0);
    f.s().caret = f.s().anchor = {39, 1};
    // This second edit falls in the same frame, with no layout since the first. It leaves the
    // offset alone and only records a pending reveal, so a burst of typing is revealed once. The
    // layout carries the reveal out and clears `typed_since_frame`, which lets the next edit
    // reveal at once again.
    f.type("b");
    EXPECT_EQ(f.scroll().offset.y, first);
    EXPECT_TRUE(f.s().reveal.pending);
    f.lay();
    EXPECT_FALSE(f.s().reveal.pending);
    EXPECT_FALSE(f.s().typed_since_frame);
    EXPECT_GT(f.scroll().offset.y, first);
}

TEST(Text_Area_Keys, RevealLeavesRoomRightOfAnUnwrappedCaret) {
    Area_Fixture f(std::string(200, 'a'), true);
    // Wrapping has to be off, and the area laid out again, before there is anything to scroll
    // sideways.
    f.s().wrap = false;
    f.build();
    f.lay();
    f.focus();
    area_move(f.ui.tree, f.n, f.s(), 0, 100, false, false);
    Scroll_State& sc = f.scroll();
    // The caret at character 100 stands at x = 800, and 24 more pixels are kept visible to its
    // right. In a viewport 300 wide, the offset would be 800 + 24 - 300 = 524.
    EXPECT_EQ(sc.offset.x, 100 * 8 + 24 - sc.viewport.x);
}

// ---- code bar ----

TEST(Code_Bar, GotoLineParseTable) {
    struct Case {
        std::string_view text;
        bool ok;
        std::int64_t value;
    };
    // Accepted are surrounding spaces, one sign, a base prefix and single underscores between
    // digits. The prefixes are 0x, 0o, 0b, 0d and also 0z for base 12, which makes "0z10" twelve.
    // Refused are an empty text, a prefix without digits, a digit outside the base, a leading or
    // doubled underscore, and a value beyond 64 bits; the largest one still passes.
    const Case cases[] = {
        {"12", true, 12},         {" 0x10 ", true, 16},   {"1_000", true, 1000}, {"+7", true, 7},
        {"-3", true, -3},         {"0b101", true, 5},     {"0o17", true, 15},    {"0z10", true, 12},
        {"0d09", true, 9},        {"abc", false, 0},      {"", false, 0},        {"12a", false, 0},
        {"1__0", false, 0},       {"_1", false, 0},       {"0x", false, 0},      {"0b2", false, 0},
        {"99999999999999999999", false, 0}, {"9223372036854775807", true, INT64_MAX},
    };
    for (const Case& c : cases) {
        std::int64_t v = 0;
        EXPECT_EQ(parse_line_number(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Code_Bar, GotoMovesToTheLine) {
    // Typed lines count from one and blocks from zero, so 12 goes to block 11 and 0x10, sixteen,
    // to block 15. Numbers outside the document are clamped instead of refused: 1000 gives the
    // last block, 29, and 0 or -4 give block 0.
    for (auto [typed, block] : {std::pair{"12", 11}, std::pair{" 0x10 ", 15}, std::pair{"1_000", 29},
                                std::pair{"0", 0}, std::pair{"-4", 0}}) {
        Area_Fixture f(lines_of(30, "x"), true);
        f.code_mode();
        f.focus();
        code_bar_open(f.ui, f.n, f.s(), Code_Bar::Goto);
        Node field = f.control();
        // `code_bar_key` is not told which area it serves, so the focus has to be on one of that
        // area's controls first. After a successful jump the focus is back on the text.
        set_focus(f.ui.tree, field, false);
        text_set(f.s().code.goto_text, typed);
        EXPECT_TRUE(code_bar_key(f.ui, Key::Enter, none));
        EXPECT_EQ(f.s().caret, (Pos{block, 0})) << typed;
        EXPECT_EQ(f.s().code.bar, Code_Bar::None);
        EXPECT_EQ(f.ui.tree.focus, f.n);
    }
    Area_Fixture f(lines_of(3, "x"), true);
    f.code_mode();
    code_bar_open(f.ui, f.n, f.s(), Code_Bar::Goto);
    Node field = f.control();
    set_focus(f.ui.tree, field, false);
    text_set(f.s().code.goto_text, "two");
    // The key is still consumed when the text is no number, so Enter does nothing else and the
    // user can correct the entry.
    EXPECT_TRUE(code_bar_key(f.ui, Key::Enter, none));
    EXPECT_EQ(f.s().code.bar, Code_Bar::Goto);  // the bar stays open
}

TEST(Code_Bar, FindIgnoresCaseAndNeverOverlaps) {
    struct Case {
        std::string text, query;
        std::size_t count;
    };
    // After a match the search goes on behind it: in "aaa" the first "aa" ends at 2, where only
    // one "a" is left, so the count is 1. Case folding reaches beyond ASCII, since the É and é in
    // the fourth row both match é. An empty query finds nothing rather than a match at each
    // position.
    const Case cases[] = {{"abab", "ab", 2}, {"aaa", "aa", 1}, {"AbAB ab", "aB", 3}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9", 2},
                          {"abc", "", 0}};
    for (const Case& c : cases) {
        Area_Fixture f(c.text, true);
        f.code_mode();
        code_bar_open(f.ui, f.n, f.s(), Code_Bar::Find);
        text_set(f.s().code.query, c.query);
        code_find_compute(f.ui.tree, f.s());
        EXPECT_EQ(f.s().code.matches.size(), c.count) << c.text;
    }
}

TEST(Code_Bar, OpeningTakesAOneLineSelectionAndStartsThere) {
    Area_Fixture f("foo x foo\nfoo y", true);
    f.code_mode();
    f.focus();
    // Selects the second "foo" on the first line. The matches are at {0, 0}, {0, 6} and {1, 0}, so
    // starting from the selection makes index 1 current instead of 0.
    f.s().anchor = {0, 6};
    f.s().caret = {0, 9};
    code_bar_open(f.ui, f.n, f.s(), Code_Bar::Find);
    EXPECT_EQ(text_view(f.s().code.query), "foo");
    f.build();  // the view pass shows the matches and selects the current one
    EXPECT_EQ(f.s().code.current, 1);
    EXPECT_EQ(f.s().anchor, (Pos{0, 6}));
    EXPECT_EQ(f.s().marks.size(), 3u);
    // From index 1 the two steps go to 2 and then around to 0, whose match ends at offset 3, where
    // the caret is left.
    code_find_step(f.ui, f.n, f.s(), 1);
    code_find_step(f.ui, f.n, f.s(), 1);
    EXPECT_EQ(f.s().code.current, 0);  // wrapped
    EXPECT_EQ(f.s().caret, (Pos{0, 3}));
    f.s().anchor = {0, 0};
    f.s().caret = {1, 1};
    code_bar_open(f.ui, f.n, f.s(), Code_Bar::Find);
    EXPECT_EQ(text_view(f.s().code.query), "foo");  // a two-line selection leaves the query alone
}

TEST(Code_Bar, ReplaceAllIsOneUndoStep) {
    Area_Fixture f("aaa\nbab", true);
    f.code_mode();
    f.focus();
    code_bar_open(f.ui, f.n, f.s(), Code_Bar::Replace);
    text_set(f.s().code.query, "a");
    text_set(f.s().code.replace_text, "aa");
    // Nothing computes the matches after the query is set, so the replacement has to find them
    // itself. Inserted text is not searched again, or "a" to "aa" would never end: the four
    // matches give six letters on the first line and "baab" on the second.
    code_replace_all(f.ui, f.n, f.s());
    EXPECT_EQ(f.text(), "aaaaaa\nbaab");
    EXPECT_EQ(f.s().caret, (Pos{0, 2}));  // after the first replacement
    EXPECT_TRUE(area_action(f.ui, f.n, f.s(), Editor_Action::Undo));
    EXPECT_EQ(f.text(), "aaa\nbab");
    f.s().readonly = true;
    code_replace_all(f.ui, f.n, f.s());
    EXPECT_EQ(f.text(), "aaa\nbab");
}

TEST(Code_Bar, ReplaceCurrentMovesToTheNextMatch) {
    Area_Fixture f("x1 x2 x3", true);
    f.code_mode();
    f.focus();
    code_bar_open(f.ui, f.n, f.s(), Code_Bar::Replace);
    text_set(f.s().code.query, "x");
    text_set(f.s().code.replace_text, "");
    // Unlike replacing all, this needs a computed match list and a current match, so the search is
    // run by hand first.
    code_find_compute(f.ui.tree, f.s());
    code_replace_current(f.ui, f.n, f.s());
    // An empty replacement deletes the match. The text behind it moves left by one, so the next
    // "x" is found at 2 instead of 3 and is selected from 2 to 3.
    EXPECT_EQ(f.text(), "1 x2 x3");
    EXPECT_EQ(f.s().anchor, (Pos{0, 2}));
    EXPECT_EQ(f.s().caret, (Pos{0, 3}));
}

TEST(Code_Bar, ShiftLinesSelectsWholeLines) {
    Area_Fixture f("a\n\nb\nc", true);
    f.code_mode();
    f.focus();
    f.s().anchor = {0, 0};
    f.s().caret = {2, 1};
    // Takes the first and last block, both included, and then whether to outdent. The selection
    // afterwards runs to the start of the block after the last one, {3, 0}. When the last block of
    // the document is included there is no such place, so the second call ends at {3, 1} instead.
    code_shift_lines(f.ui, f.n, f.s(), 0, 2, false);
    EXPECT_EQ(f.text(), "    a\n\n    b\nc");  // the empty line is left alone
    EXPECT_EQ(f.s().anchor, (Pos{0, 0}));
    EXPECT_EQ(f.s().caret, (Pos{3, 0}));
    code_shift_lines(f.ui, f.n, f.s(), 0, 3, true);
    EXPECT_EQ(f.text(), "a\n\nb\nc");
    EXPECT_EQ(f.s().caret, (Pos{3, 1}));  // the last block's end
}

TEST(Code_Bar, ButtonsActByTag) {
    Area_Fixture f("ab ab", true);
    f.code_mode();
    f.focus();
    code_bar_open(f.ui, f.n, f.s(), Code_Bar::Replace);
    text_set(f.s().code.query, "ab");
    text_set(f.s().code.replace_text, "c");
    f.build();
    Node button = f.control();
    // `ctl_of` is what ties a control to its text area. Without the entry the click is refused and
    // left to other handlers, whatever the node's role or tag.
    text_areas(f.ui.tree).ctl_of.erase(button);
    EXPECT_FALSE(code_bar_click(f.ui, button));  // not an editor control
    text_areas(f.ui.tree).ctl_of[button] = f.n;
    node_get(f.ui.tree, button)->access.role = Role::Button;
    // One node plays several buttons here by having its tag rewritten. Tag 5 replaces all matches,
    // tag 3 closes the bar, and the unknown 201 is not taken although the node belongs to the
    // area.
    node_get(f.ui.tree, button)->tag = 5;
    EXPECT_TRUE(code_bar_click(f.ui, button));
    EXPECT_EQ(f.text(), "c c");
    node_get(f.ui.tree, button)->tag = 3;
    EXPECT_TRUE(code_bar_click(f.ui, button));
    EXPECT_EQ(f.s().code.bar, Code_Bar::None);
    node_get(f.ui.tree, button)->tag = 201;
    EXPECT_FALSE(code_bar_click(f.ui, button));
}

// ---- pointer ----

std::string primary_text;
// Reads a global instead of a user pointer, so a test must fill `primary_text` before the press.
bool primary_get(void*, std::string& out) {
    out = primary_text;
    return true;
}

TEST(Text_Area_Pointer, AMiddlePressPastesThePrimarySelectionWhereItIs) {
    struct Case {
        const char* name;
        bool readonly, hooked;
        std::string want;
    };
    const Case cases[] = {
        {"editable", false, true, "one x\ny two\nnext"},
        {"read-only", true, true, "one two\nnext"},
        {"no primary selection", false, false, "one two\nnext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area_Fixture f("one two\nnext");
        f.s().readonly = c.readonly;
        primary_text = "x\ny ";  // all of its lines go in
        if (c.hooked) f.ui.tree.clipboard = {.user = nullptr, .primary_get = primary_get};
        Tree& t = f.ui.tree;
        Rect r = node_get(t, f.n)->abs;
        const auto& pad = node_get(t, f.n)->layout.padding;
        // The point is 4 * 8 + 1 pixels into the line, just inside the cell of "t", so the nearest
        // position is 4. The paste goes there, not to the caret at 0: "x\n" ends the first line
        // and "y " starts the next, which leaves the caret at {1, 2}.
        Vec2 at{r.x + pad[3] + 4 * 8 + 1, r.y + pad[0] + 5};  // before "two"
        const bool took = pointer_button(f.ui, Mouse_Button::Middle, true, at);
        pointer_button(f.ui, Mouse_Button::Middle, false, at);
        // A press that cannot paste must report false, so that it stays available to others, and
        // must not move the caret.
        EXPECT_EQ(took, !c.readonly && c.hooked);
        EXPECT_EQ(f.text(), c.want);
        if (took) {
            EXPECT_EQ(t.focus, f.n);
            EXPECT_EQ(f.s().caret, (Pos{1, 2})) << "after what was pasted";
        } else {
            EXPECT_EQ(f.s().caret, (Pos{0, 0})) << "the caret stays";
        }
    }
}

namespace {
struct Ctx_Asked {
    Editor_Context c;
};
Ctx_Asked ctx_asked(const Ev<Editor_Context>& e) {
    return {e.value};
}
}  // namespace

TEST(Text_Area_Pointer, ARightPressAsksForTheMenuWhereItIs) {
    Area_Fixture f("one two\nnext");
    f.opt.on_context = handler_fn<Ctx_Asked, Editor_Context>(ctx_asked);
    f.build();
    f.lay();
    Tree& t = f.ui.tree;
    Rect r = node_get(t, f.n)->abs;
    const auto& pad = node_get(t, f.n)->layout.padding;
    const Vec2 at{r.x + pad[3] + 4 * 8 + 1, r.y + pad[0] + 5};  // before "two"
    // Empties the message queue on the way out, so that a later call reports only what came since.
    // Without that the last check would find the answer to an earlier press.
    auto asked = [&]() -> std::optional<Editor_Context> {
        std::optional<Editor_Context> got;
        for (Msg_Box& b : f.ui.msgs)
            if (Ctx_Asked* m = msg_get<Ctx_Asked>(b)) got = m->c;
        f.ui.msgs.clear();
        return got;
    };
    EXPECT_TRUE(pointer_button(f.ui, Mouse_Button::Right, true, at));
    pointer_button(f.ui, Mouse_Button::Right, false, at);
    auto c = asked();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pos, (Pos{0, 4}));
    EXPECT_FALSE(c->in_selection);
    EXPECT_EQ(f.s().caret, (Pos{0, 4})) << "the caret goes where the menu was asked for";
    EXPECT_EQ(t.focus, f.n);

    // Selects the whole first line, with the press point at 4 well inside it. Moving the caret now
    // would lose the selection that a menu entry such as copy needs.
    f.s().anchor = {0, 0};
    f.s().caret = {0, 7};
    pointer_button(f.ui, Mouse_Button::Right, true, at);
    pointer_button(f.ui, Mouse_Button::Right, false, at);
    c = asked();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->in_selection);
    EXPECT_EQ(f.s().anchor, (Pos{0, 0})) << "a press inside the selection keeps it";
    EXPECT_EQ(f.s().caret, (Pos{0, 7}));

    // The handler is taken from the options during a build, so removing it has no effect until the
    // area is built again.
    f.opt.on_context = {};
    f.build();
    f.lay();
    pointer_button(f.ui, Mouse_Button::Right, true, at);
    pointer_button(f.ui, Mouse_Button::Right, false, at);
    EXPECT_FALSE(asked()) << "an area without a handler asks nothing";
}

TEST(Text_Area_Pointer, ClickSeriesSelectsWordsAndBlocks) {
    Area_Fixture f("one two three\nnext");
    Tree& t = f.ui.tree;
    Rect r = node_get(t, f.n)->abs;
    const auto& pad = node_get(t, f.n)->layout.padding;
    Vec2 at{r.x + pad[3] + 5 * 8 + 2, r.y + pad[0] + 5};  // inside "two"
    t.now_ms = 1000;
    EXPECT_TRUE(text_area_pointer_button(f.ui, true, at, none));
    EXPECT_EQ(t.focus, f.n);
    EXPECT_EQ(f.s().caret, (Pos{0, 5}));
    EXPECT_TRUE(f.s().dragging);
    EXPECT_TRUE(text_area_pointer_button(f.ui, false, at, none));
    // A press continues the series when it comes within 400 ms and 4 pixels of the one before, and
    // this one sits on both limits. The second press selects the word from 4 to 7 and the third
    // the block up to 13.
    t.now_ms += 400;
    text_area_pointer_button(f.ui, true, {at.x + 4, at.y}, none);
    EXPECT_EQ(f.s().anchor, (Pos{0, 4}));
    EXPECT_EQ(f.s().caret, (Pos{0, 7}));
    t.now_ms += 100;
    text_area_pointer_button(f.ui, true, at, none);
    EXPECT_EQ(f.s().caret, (Pos{0, 13}));
    t.now_ms += 100;
    text_area_pointer_button(f.ui, true, at, none);  // a fourth still takes the block
    EXPECT_EQ(f.s().anchor, (Pos{0, 0}));
    // One millisecond over the limit starts a new series. The press after that is soon enough but
    // 5 pixels away, so it counts as a first one too.
    t.now_ms += 401;
    text_area_pointer_button(f.ui, true, at, none);
    EXPECT_EQ(f.s().clicks, 1);
    t.now_ms += 10;
    text_area_pointer_button(f.ui, true, {at.x + 5, at.y}, none);
    EXPECT_EQ(f.s().clicks, 1);
}

TEST(Text_Area_Pointer, DragsExtendOnlyPastTheSlop) {
    Area_Fixture f("abcdefghij");
    Tree& t = f.ui.tree;
    Rect r = node_get(t, f.n)->abs;
    const auto& pad = node_get(t, f.n)->layout.padding;
    Vec2 at{r.x + pad[3] + 2 * 8, r.y + pad[0] + 5};
    text_area_pointer_button(f.ui, true, at, none);
    EXPECT_TRUE(text_area_pointer_move(f.ui, {at.x + 3, at.y}, none));
    EXPECT_EQ(f.s().caret, (Pos{0, 2}));
    text_area_pointer_button(f.ui, false, at, none);
    EXPECT_EQ(f.s().anchor, f.s().caret);
    // The clock moves on before the next press at the same spot, which would otherwise count as a
    // double click and select a word.
    t.now_ms += 1000;
    text_area_pointer_button(f.ui, true, at, none);
    // Five cells to the right of position 2 is position 7. The anchor stays where the press was,
    // and the later Shift press also extends from it, to 2 + 1 = 3.
    text_area_pointer_move(f.ui, {at.x + 5 * 8, at.y}, none);
    EXPECT_EQ(f.s().caret, (Pos{0, 7}));
    EXPECT_EQ(f.s().anchor, (Pos{0, 2}));
    text_area_pointer_button(f.ui, false, at, none);
    t.now_ms += 1000;
    text_area_pointer_button(f.ui, true, {at.x + 8, at.y}, shift);  // shift extends from the anchor
    EXPECT_EQ(f.s().anchor, (Pos{0, 2}));
    EXPECT_EQ(f.s().caret, (Pos{0, 3}));
}

TEST(Text_Area_Pointer, GutterSelectsWholeLines) {
    Area_Fixture f("ab\ncd\nef", true);
    f.code_mode();
    f.s().code.gutter = true;
    // The gutter takes up width beside the text, so the area has to be laid out again before a
    // press can be tested against it.
    mark_layout_dirty(f.ui.tree, f.n);
    f.lay();
    Rect r = node_get(f.ui.tree, f.n)->abs;
    const auto& pad = node_get(f.ui.tree, f.n)->layout.padding;
    // 25 pixels down is inside the second line, at 20 pixels a line. The selection ends at the
    // start of the next block, so it takes in the line break. The last block has no next one, so
    // its selection stops at its own end, {2, 2}.
    text_area_pointer_button(f.ui, true, {r.x + pad[3] + 2, r.y + pad[0] + 25}, none);
    EXPECT_EQ(f.s().anchor, (Pos{1, 0}));
    EXPECT_EQ(f.s().caret, (Pos{2, 0}));
    f.ui.tree.now_ms += 1000;
    text_area_pointer_button(f.ui, true, {r.x + pad[3] + 2, r.y + pad[0] + 45}, none);
    EXPECT_EQ(f.s().caret, (Pos{2, 2}));
}

TEST(Text_Area_Pointer, HitSelectionUsesTheCharacterUnderThePointer) {
    Area_Fixture f("abcdef");
    Tree& t = f.ui.tree;
    Node_Data& d = *node_get(t, f.n);
    f.s().anchor = {0, 1};
    f.s().caret = {0, 3};
    float x0 = d.abs.x + d.layout.padding[3], y = d.abs.y + d.layout.padding[0] + 5;
    Pos at;
    // The selection covers "b" and "c", the cells from 8 to 24 pixels. At 22 the nearest caret
    // position is already 3, the selection's end, so a test by caret position could miss a press
    // that is plainly on "c". At 26 the pointer is over "d", outside, though the nearest position
    // is 3 again.
    EXPECT_TRUE(area_hit_selection(t, f.n, d, f.s(), {x0 + 2 * 8 + 6, y}, at));   // right half of c
    EXPECT_FALSE(area_hit_selection(t, f.n, d, f.s(), {x0 + 3 * 8 + 2, y}, at));  // left half of d
    std::int64_t start = -1;
    // Returns the end of the identifier and writes its start: "foo_bar" takes up 2 to 8, so the
    // end is 9.
    EXPECT_EQ(ident_at("a+foo_bar+x", 4, start), 9);
    EXPECT_EQ(start, 2);
}

// ---- marks ----

TEST(Text_Area_Marks, MarkAtFindsMessagesByRange) {
    Area_Fixture f(lines_of(10, "0123456789"));
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    Node_Data& d = *node_get(t, f.n);
    auto point = [&](std::int64_t block, std::int64_t off) {
        return Vec2{d.abs.x + d.layout.padding[3] + static_cast<float>(off) * 8 + 1,
                    d.abs.y + d.layout.padding[0] + static_cast<float>(block) * 20 + 5};
    };
    // The first mark has its two ends reversed and is still found, so a caller need not order
    // them. The highlight has no message and is never the answer, although it covers the same
    // characters.
    s.marks = {{{3, 9}, {3, 5}, Mark_Kind::Error, "short", {}},
               {{2, 0}, {7, 0}, Mark_Kind::Warning, "long", {}},
               {{3, 0}, {3, 9}, Mark_Kind::Highlight, "", {}}};
    // The marks are assigned directly, so the revision has to be raised by hand for anything
    // derived from the earlier list to be renewed.
    ++s.marks_rev;
    EXPECT_EQ(area_mark_at(t, f.n, s, point(3, 5)), 0);
    EXPECT_EQ(area_mark_at(t, f.n, s, point(3, 9)), 1);  // the end is outside; the long mark covers it
    EXPECT_EQ(area_mark_at(t, f.n, s, point(5, 2)), 1);
    EXPECT_EQ(area_mark_at(t, f.n, s, point(8, 2)), -1);
    EXPECT_EQ(area_mark_at(t, f.n, s, {d.abs.x - 5, d.abs.y}), -1);
    // The same marks out of order are found through the order index.
    s.marks = {{{6, 1}, {6, 3}, Mark_Kind::Info, "six", {}}, {{3, 5}, {3, 9}, Mark_Kind::Error, "three", {}}};
    ++s.marks_rev;
    // The result is an index into `marks` as the caller stored them, not into the sorted order:
    // "three" comes first in the text but is entry 1.
    EXPECT_EQ(area_mark_at(t, f.n, s, point(3, 6)), 1);
    EXPECT_EQ(area_mark_at(t, f.n, s, point(6, 2)), 0);
    EXPECT_FALSE(s.marks_sorted);
}

TEST(Text_Area_Marks, MarksForABlockAndTints) {
    Area_Fixture f(lines_of(8, "abcdef"));
    Text_Area_State& s = f.s();
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    s.marks = {{{3, 0}, {4, 2}, Mark_Kind::Tint, "", red},
               {{3, 2}, {3, 4}, Mark_Kind::Tint, "", blue},
               {{1, 0}, {6, 0}, Mark_Kind::Strike, "", {}}};
    ++s.marks_rev;
    std::span<const std::int32_t> for5 = area_marks_for(s, 5);
    EXPECT_EQ(std::vector<std::int32_t>(for5.begin(), for5.end()), (std::vector<std::int32_t>{2}));
    std::span<const std::int32_t> for4 = area_marks_for(s, 4);
    EXPECT_EQ(std::vector<std::int32_t>(for4.begin(), for4.end()), (std::vector<std::int32_t>{0, 1, 2}));
    // The tints are flattened into runs that do not overlap, a later mark lying over an earlier
    // one. Block 3 is red from 0 to 6 with blue from 2 to 4, which gives red 0 to 2, blue 2 to 4
    // and red 4 to 6.
    std::vector<Colour_Run> runs = area_mark_tints(f.ui.tree, s, 3);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].end, 2);
    EXPECT_EQ(runs[1].color, blue);
    EXPECT_EQ(runs[2].start, 4);
    EXPECT_EQ(runs[2].end, 6);
    // The red mark reaches into block 4 as far as offset 2, one run. Block 5 has only the strike,
    // and that gives no tint.
    EXPECT_EQ(area_mark_tints(f.ui.tree, s, 4).size(), 1u);
    EXPECT_TRUE(area_mark_tints(f.ui.tree, s, 5).empty());
}

TEST(Text_Area_Keys, HomeAndEndFollowVisualLines) {
    // 30 characters wrap every 12 (wrap width 100 at 8 px a character).
    Area_Fixture f(std::string(30, 'a'));
    f.size = {100 + 24, 200};
    f.lay();
    f.focus();
    // The visual lines are 0 to 12, 12 to 24 and 24 to 30, so position 15 is on the second. Home
    // and End stop at 12 and 24 rather than at the ends of the block.
    f.s().caret = f.s().anchor = {0, 15};
    f.key(Key::Home);
    EXPECT_EQ(f.s().caret, (Pos{0, 12}));
    f.key(Key::End, shift);
    EXPECT_EQ(f.s().caret, (Pos{0, 24}));
    EXPECT_EQ(f.s().anchor, (Pos{0, 12}));
    // The third visual line has only six characters, so Down ends at 30. Without Shift the anchor
    // comes along, which leaves nothing selected for Escape.
    f.key(Key::Down);
    EXPECT_EQ(f.s().caret, (Pos{0, 30}));
    f.key(Key::Escape);  // nothing selected any more: the key goes on
    EXPECT_EQ(f.s().anchor, f.s().caret);
}

TEST(Text_Area_Keys, CodeModeF3StepsThroughMatches) {
    Area_Fixture f("ab ab ab", true);
    f.code_mode();
    f.focus();
    code_bar_open(f.ui, f.n, f.s(), Code_Bar::Find);
    text_set(f.s().code.query, "ab");
    f.build();
    EXPECT_EQ(f.s().code.current, 0);
    // The matches start at 0, 3 and 6, and the caret goes to a match's end: F3 moves to the
    // second, ending at 5, and Shift+F3 back to the first, ending at 2. With the bar closed F3 is
    // no longer the area's key.
    EXPECT_TRUE(f.key(Key::F3));
    EXPECT_EQ(f.s().caret, (Pos{0, 5}));
    EXPECT_TRUE(f.key(Key::F3, shift));
    EXPECT_EQ(f.s().caret, (Pos{0, 2}));
    EXPECT_TRUE(f.key(Key::Escape));
    EXPECT_EQ(f.s().code.bar, Code_Bar::None);
    EXPECT_FALSE(f.key(Key::F3));
}

TEST(Text_Area_Keys, PreeditIsSplicedAtTheCaret) {
    Area_Fixture f("hello");
    f.focus();
    f.s().caret = f.s().anchor = {0, 2};
    f.s().pre = "XY";
    f.build();
    // The composed text is shown inside a separate copy of the line and never enters the document,
    // so dropping a composition needs no undo. `pre_off` is where it was put in.
    EXPECT_EQ(f.s().pre_line, "heXYllo");
    EXPECT_EQ(f.s().pre_off, 2);
    std::int64_t line = 0;
    Block_Span span;
    f.s().pre_lo = 1;
    // The caret is drawn inside the composition: 2 characters before it and 1 within it make 3
    // cells of 8 pixels.
    EXPECT_EQ(caret_line(f.ui.tree, f.s(), 0, 2, line, span), 3 * 8);  // the input method's cursor
    f.s().pre.clear();
    f.build();
    EXPECT_TRUE(f.s().pre_line.empty());
    EXPECT_EQ(area_text(f.ui.tree, f.s(), 0), "hello");
}

TEST(Text_Area_Pointer, CtrlHoverHighlightsIdentifiersOfWordClickAreas) {
    struct Msg_Word {
        Pos at;
    };
    Area_Fixture f("call foo_bar(x)", true);
    f.code_mode();
    text_areas(f.ui.tree).on_word[f.n] = handler_fn<Msg_Word, Pos>([](const Ev<Pos>& e) { return Msg_Word{e.value}; });
    Node_Data& d = *node_get(f.ui.tree, f.n);
    Vec2 over{d.abs.x + d.layout.padding[3] + 7 * 8 + 2, d.abs.y + d.layout.padding[0] + 5};
    // The move sets the highlight but still returns false, since nothing is being dragged. The
    // pointer is over offset 7, and the highlight widens to the identifier, 5 to 12.
    EXPECT_FALSE(text_area_pointer_move(f.ui, over, ctrl));
    EXPECT_EQ(f.s().word_hl, (Word_Hl{true, 0, 5, 12}));
    bool wanted = false;
    EXPECT_EQ(area_word_cursor(f.ui, f.n, wanted), platform::Cursor::Pointer);
    EXPECT_TRUE(wanted);
    text_area_pointer_move(f.ui, over, none);
    EXPECT_FALSE(f.s().word_hl.on);
    std::size_t before = f.ui.msgs.size();
    // With Ctrl the press sends one message to the registered handler. It places the caret, but
    // must not start a drag, or the next move would select text.
    EXPECT_TRUE(text_area_pointer_button(f.ui, true, over, ctrl));
    EXPECT_EQ(f.ui.msgs.size(), before + 1);
    EXPECT_EQ(f.s().caret, (Pos{0, 7}));
    EXPECT_FALSE(f.s().dragging);
}

TEST(Text_Area, EditorAreaFollowsControlsToTheirArea) {
    Area_Fixture f("x", true);
    Node c = f.control();
    Area_Ref r = editor_area(f.ui.tree, c);
    EXPECT_EQ(r.n, f.n);
    EXPECT_TRUE(r.ok);
    f.opt.disabled = true;
    f.build();
    // A disabled area is refused through its controls as well as by position. The option counts
    // from the build above, not from its assignment.
    EXPECT_FALSE(editor_area(f.ui.tree, c).ok);
    EXPECT_FALSE(area_at(f.ui, {node_get(f.ui.tree, f.n)->abs.x + 5, node_get(f.ui.tree, f.n)->abs.y + 5}).ok);
}

TEST(Text_Area_Keys, CtrlShiftLettersGoToRegisteredShortcuts) {
    Area_Fixture f("ab");
    Fake_Clipboard clip;
    attach(f, clip);
    f.focus();
    f.s().anchor = {0, 0};
    f.s().caret = {0, 2};
    EXPECT_TRUE(f.key(Key::C, ctrl_shift));  // no shortcut: a copy
    EXPECT_EQ(clip.text, "ab");
    shortcut(f.ui, "Ctrl+Shift+C", box_msg(1));
    clip.text.clear();
    // A registered shortcut wins over the built-in copy: the area declines the key and leaves the
    // clipboard empty. Plain Ctrl+C is a different combination and still copies.
    EXPECT_FALSE(f.key(Key::C, ctrl_shift));
    EXPECT_TRUE(clip.text.empty());
    EXPECT_TRUE(f.key(Key::C, ctrl));
}

TEST(Text_Area_Keys, RevealRequestsWaitForTheNextLayout) {
    struct Case {
        Reveal_At at;
        float want;  // scroll offset for block 30 of 50 with a viewport of 184
    };
    // Block 30 covers 600 to 620. Top puts 600 at the upper edge. Center puts its middle, 610,
    // half a viewport or 92 pixels down, which gives 518. Nearest scrolls just far enough for the
    // lower edge to show, 620 - 184 = 436.
    for (Case c : {Case{Reveal_At::Top, 30 * 20}, Case{Reveal_At::Center, 30 * 20 + 10 - 92},
                   Case{Reveal_At::Nearest, 31 * 20 - 184}}) {
        Area_Fixture f(lines_of(50, "x"));
        editor_reveal(f.ui.tree, f.n, Pos{30, 0}, c.at);
        EXPECT_EQ(f.scroll().offset.y, 0);
        // The request alone leaves the offset at 0. The layout is marked dirty so that the
        // following pass visits the area and carries the request out.
        mark_layout_dirty(f.ui.tree, f.n);
        f.lay();
        EXPECT_FLOAT_EQ(f.scroll().offset.y, c.want);
        EXPECT_FALSE(f.s().reveal.pending);
    }
}

}  // namespace text_area_keys_test
