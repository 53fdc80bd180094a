// The single-line field: its builder, the editing keys, undo on an injected clock, the
// pointer's click series, and what a password field never leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/input/clipboard.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/testing/engine_suite.hpp"
#include "veska/testing/field_helpers.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace vt;

namespace {

const Mods ctrl{Mod::Ctrl}, shift{Mod::Shift}, ctrl_shift{Mod::Ctrl, Mod::Shift};

}  // namespace

// Each row: the clock, an action, and the text and selection after it.
TEST(Text_Input, ScriptedEditsOnAnInjectedClock) {
    enum Act : std::uint8_t { Type, Press, Paste };
    // One row of the script. A caret or anchor of -1 is not compared, and used is what the key
    // handler should return; typing has no result to compare, so its rows keep true.
    struct Step {
        double at;
        Act act;
        std::string_view text;  // typed or pasted text
        Key key = Key::Unknown;
        Mods mods{};
        bool used = true;
        std::string_view want;
        std::int64_t caret = -1, anchor = -1;
    };
    // The rows share one field, so each starts from the text and undo history the earlier ones
    // left. Letters typed 100 and 200 ms apart form one undo step, while d comes 1200 ms after c:
    // the first undo gives "abc", the second "". Offsets are bytes: in "bcd e\xCC\x81t" the
    // accented letter fills bytes 4 to 6, so Left goes from 8 to 7 and then to 4. Up, Tab and G
    // come back unused, Volume_Up, Space and C used, and none of them changes the text.
    const Step steps[] = {
        {0, Type, "a", {}, {}, true, "a"},
        {100, Type, "b", {}, {}, true, "ab"},
        {300, Type, "c", {}, {}, true, "abc"},
        {1500, Type, "d", {}, {}, true, "abcd"},  // a pause: a new undo step
        {1600, Press, "", Key::Z, ctrl, true, "abc", 3, 3},
        {1700, Press, "", Key::Z, ctrl, true, "", 0, 0},
        {1800, Press, "", Key::Z, ctrl, false, ""},  // nothing left to undo
        {1900, Press, "", Key::Z, ctrl_shift, true, "abc"},
        {2000, Press, "", Key::Y, ctrl, true, "abcd"},
        {2100, Press, "", Key::Y, ctrl, false, "abcd"},
        {2200, Press, "", Key::Home, shift, true, "abcd", 0, 4},
        {2300, Press, "", Key::Left, {}, true, "abcd", 0, 0},  // collapses to the lower end
        {2400, Press, "", Key::Right, shift, true, "abcd", 1, 0},
        {2500, Press, "", Key::Right, {}, true, "abcd", 1, 1},
        {2600, Press, "", Key::Backspace, {}, true, "bcd", 0, 0},
        {2700, Press, "", Key::Backspace, {}, true, "bcd", 0, 0},  // at the start: used, nothing done
        {2800, Press, "", Key::End, {}, true, "bcd", 3, 3},
        {2900, Press, "", Key::Delete, {}, true, "bcd", 3, 3},
        {3000, Type, " e\xCC\x81t\x01\n", {}, {}, true, "bcd e\xCC\x81t"},  // controls cleaned away
        {3100, Press, "", Key::Left, {}, true, "bcd e\xCC\x81t", 7, 7},
        {3200, Press, "", Key::Left, {}, true, "bcd e\xCC\x81t", 4, 4},  // over the whole cluster
        {3300, Press, "", Key::Backspace, ctrl, true, "e\xCC\x81t", 0, 0},
        {3400, Press, "", Key::A, ctrl, true, "e\xCC\x81t", 4, 0},
        {3500, Paste, "xy", {}, {}, true, "xy", 2, 2},
        {3600, Press, "", Key::Left, ctrl, true, "xy", 0, 0},
        {3700, Press, "", Key::Up, {}, false, "xy"},
        {3800, Press, "", Key::Tab, {}, false, "xy"},
        {3900, Press, "", Key::G, {}, false, "xy"},
        {4000, Press, "", Key::Volume_Up, {}, true, "xy"},
        {4100, Press, "", Key::Space, {}, true, "xy"},
        {4200, Press, "", Key::C, {}, true, "xy"},
    };
    Field f;
    for (const Step& st : steps) {
        // The row's time names it in a failure message, so keep the times distinct.
        SCOPED_TRACE(st.at);
        // The clock must be set before the action, because undo grouping depends on the time of
        // the edit.
        f.ui.tree.now_ms = st.at;
        bool used = true;
        if (st.act == Type) {
            f.type(st.text);
        } else if (st.act == Press) {
            used = f.key(st.key, st.mods);
        } else {
            // A paste is the real shortcut, run on a clipboard filled just before.
            f.clip.text = st.text;
            used = f.key(Key::V, ctrl);
        }
        EXPECT_EQ(used, st.used);
        EXPECT_EQ(f.text(), st.want);
        if (st.caret >= 0) { EXPECT_EQ(f.s().caret, st.caret); }
        if (st.anchor >= 0) { EXPECT_EQ(f.s().anchor, st.anchor); }
    }
}

TEST(Text_Input, UndoGroupsAndTheDepthCap) {
    Field f;
    const char* run[] = {"a", "b", " ", "c", "d"};
    // The clock stands still here, so no pause can split the run. The five characters make three
    // steps: "ab", the space, and "cd".
    for (const char* t : run) f.type(t);
    // The loop ends because undo returns false once nothing is left; that result is part of what
    // is tested.
    int steps = 0;
    while (f.key(Key::Z, ctrl)) ++steps;
    EXPECT_EQ(steps, 3) << "the space closes a group and starts its own";
    EXPECT_EQ(f.text(), "");
    // Redoing one step leaves more to redo, so the refusal after typing q comes from the edit and
    // not from an already empty list.
    f.key(Key::Z, ctrl_shift);
    f.type("q");
    EXPECT_FALSE(f.key(Key::Y, ctrl)) << "a new edit clears the redo list";

    Field g;
    for (int i = 0; i < 65; ++i) {
        // A second between letters makes each its own undo step. That gives 65 steps against a
        // depth of 64, so undoing everything kept still leaves the first x.
        g.ui.tree.now_ms = i * 1000.0;
        g.type("x");
    }
    int undone = 0;
    while (g.key(Key::Z, ctrl)) ++undone;
    EXPECT_EQ(undone, 64);
    EXPECT_EQ(g.text(), "x") << "the oldest state is out of reach";
}

TEST(Text_Input, LengthLimitStopsAtAClusterBoundary) {
    Field f(std::pmr::get_default_resource(), {.max_length = 5});
    f.type("abcd");
    // There is room for one more of the three letters: a paste that is too long is cut, not
    // refused.
    f.clip.text = "xyz";
    f.key(Key::V, ctrl);
    EXPECT_EQ(f.text(), "abcdx");
    f.type("w");
    EXPECT_EQ(f.text(), "abcdx") << "a full field takes nothing";

    Field g(std::pmr::get_default_resource(), {.max_length = 5});
    g.type("abcd");
    // The literal is split because f is a hex digit and would otherwise be read as part of the
    // \x81 escape. The limit does not count clusters: the accented letter would be the fifth, but
    // its e alone takes the last place and leaves none for the mark. The f after it is not pulled
    // forward to fill the gap.
    g.clip.text = "e\xCC\x81" "f";
    g.key(Key::V, ctrl);
    EXPECT_EQ(g.text(), "abcd") << "a letter whose mark would be cut off is dropped with it";
}

TEST(Text_Input, EscapeAndSubmit) {
    struct Msg {
        int what;
    };
    Field f;
    f.type("find me");
    Node clear = f.ui.tree.root;  // stands for the clear button of a search box
    // Ties the clear node to the field. This is what makes Escape empty the field and lets
    // search_clear_click find it from the button.
    search_clear_register(f.ui, clear, f.n, handler_msg<std::string_view>(Msg{7}));
    EXPECT_TRUE(f.key(Key::Escape));
    EXPECT_EQ(f.text(), "") << "Escape empties a search field";
    EXPECT_FALSE(f.key(Key::Escape)) << "with nothing to do Escape is left to others";
    f.type("ab");
    EXPECT_TRUE(search_clear_click(f.ui, clear));
    EXPECT_EQ(f.text(), "");
    // The field's own node is not registered as a clear button, so a click on it is not taken.
    EXPECT_FALSE(search_clear_click(f.ui, f.n));

    Field g;
    g.type("abc");
    // Makes a selection by hand, which Escape collapses before anything else is tried.
    g.key(Key::Left, shift);
    EXPECT_TRUE(g.key(Key::Escape)) << "a selection the user made collapses";
    EXPECT_EQ(g.s().anchor, g.s().caret);
    EXPECT_FALSE(g.key(Key::Enter)) << "no submit handler";
    g.opts.on_submit = handler_msg<std::string_view>(Msg{1});
    g.opts.on_cancel = box_msg(Msg{2});
    // Handlers and the focus request take effect with the next build. The request also selects the
    // whole text, from 0 to 3.
    g.opts.focus = true;
    g.build();
    // focus_sel marks a selection that the builder made. Escape does not stop to collapse such a
    // one, and so reaches the cancel message on the first press.
    EXPECT_TRUE(g.s().focus_sel);
    EXPECT_EQ(g.s().anchor, 0);
    EXPECT_EQ(g.s().caret, 3);
    std::size_t before = g.ui.msgs.size();
    EXPECT_TRUE(g.key(Key::Enter));
    EXPECT_TRUE(g.key(Key::Escape)) << "the cancel message";
    // One message for the submit and one for the cancel.
    EXPECT_EQ(g.ui.msgs.size(), before + 2);
    // The text is still selected as before, but with no cancel handler there is nothing left for
    // Escape to do.
    g.opts.on_cancel = {};
    g.build();
    EXPECT_FALSE(g.key(Key::Escape)) << "the builder's selection is not the user's: Escape goes on";
}

// In "one  two" the words take bytes 0 to 3 and 5 to 8, with the two spaces at 3 and 4. The
// presses below count on these offsets.
TEST(Text_Input, ClickSeriesSelectWordsAndEverything) {
    Field f;
    f.type("one  two");
    Text_Input_State& s = f.s();
    const Node_Data& d = at(f.ui, f.n);
    float y = d.abs.y + d.abs.h / 2;
    // Offset 6 lies between t and w, well inside the second word.
    float x_of_two = d.abs.x + d.layout.padding[3] + input_caret_x(f.ui.tree, s, 6);
    // One pixel left of offset 4 falls on the first of the two spaces.
    float x_space = d.abs.x + d.layout.padding[3] + input_caret_x(f.ui.tree, s, 4) - 1;
    // A full click at a given time. The series is counted from the clock and the distance between
    // presses, so the times passed in decide which presses belong together.
    auto press = [&](double at, float x) {
        f.ui.tree.now_ms = at;
        EXPECT_TRUE(text_input_pointer_button(f.ui, true, {x, y}));
        text_input_pointer_button(f.ui, false, {x, y});
    };
    press(1000, x_of_two);
    EXPECT_EQ(s.caret, 6);
    EXPECT_EQ(s.anchor, 6);
    press(1200, x_of_two);
    EXPECT_EQ(s.anchor, 5);
    EXPECT_EQ(s.caret, 8) << "a double click takes the word";
    // 100 ms after the last press and one pixel away: still the same series, which becomes a
    // triple click.
    press(1300, x_of_two + 1);
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 8) << "a triple click takes everything";
    // 1700 ms after the triple click, so a new series begins and the next press makes it a double
    // click.
    press(3000, x_space);
    press(3100, x_space);
    EXPECT_EQ(s.anchor, 3);
    EXPECT_EQ(s.caret, 5) << "a double click on a space takes the spaces";
    press(5000, x_of_two);
    press(5100, x_of_two + 5);
    EXPECT_EQ(s.caret, s.anchor) << "presses 5 pixels apart are two single clicks";
    // The clock steps back from 5100 to 4000. Without a check for this, the negative gap would
    // pass as a short one.
    press(4000, x_of_two);
    EXPECT_EQ(s.clicks, 1) << "a press earlier than the last restarts the count";

    // Dragging moves the caret and leaves the anchor.
    f.ui.tree.now_ms = 9000;
    // Pressing at the left padding edge puts both caret and anchor at 0. The move then takes the
    // caret to 6, and after the release moves are no longer taken.
    text_input_pointer_button(f.ui, true, {d.abs.x + d.layout.padding[3], y});
    EXPECT_TRUE(text_input_pointer_move(f.ui, {x_of_two, y}));
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 6);
    EXPECT_TRUE(text_input_pointer_button(f.ui, false, {x_of_two, y}));
    EXPECT_FALSE(text_input_pointer_move(f.ui, {x_of_two, y}));
    // What is kept is the node whose selection is waiting; the text goes out later, in
    // primary_sync.
    EXPECT_EQ(f.ui.tree.primary_pending, f.n);
}

TEST(Text_Input, APasswordFieldLeavesNoCopyAnywhere) {
    Counting_Resource mem;
    // The resource looks for this text in the blocks given back to it. It must outlive the field,
    // so it is declared outside the inner scope.
    mem.secret = "correct-horse";
    {
        Field f(&mem, {.password = true});
        f.type("correct-horse");
        // 13 bytes and 24 more make 37, the length checked below. Growing matters because the old,
        // smaller block is given back while it holds the password.
        f.type("-battery-staple and more");  // grows the buffer
        // A bullet is three bytes in UTF-8. The typed text is plain ASCII, one byte per cluster,
        // so 37 bytes give a display of 111.
        EXPECT_EQ(f.s().display.size(), 3 * f.value.len) << "one bullet per cluster";
        EXPECT_EQ(at(f.ui, f.n).access.value_text, f.s().display) << "only the mask is exported";
        f.clip.text = "untouched";
        EXPECT_TRUE(f.key(Key::A, ctrl));
        // Copy and cut count as handled even though they do nothing, so the keys do not travel on
        // to something else.
        EXPECT_TRUE(f.key(Key::C, ctrl));
        EXPECT_TRUE(f.key(key_x, ctrl));
        EXPECT_EQ(f.clip.sets, 0);
        EXPECT_EQ(f.clip.text, "untouched");
        EXPECT_EQ(f.value.len, 37) << "cut did not delete";
        // An undo state would be another copy of the password, so none is stored and Ctrl+Z has
        // nothing to take back.
        EXPECT_TRUE(f.s().undo.empty());
        EXPECT_FALSE(f.key(Key::Z, ctrl));
        // Everything is still selected after Ctrl+A, yet the selection is reported as empty.
        EXPECT_TRUE(input_selection(f.ui.tree, f.n).empty());
        const Node_Data& d = at(f.ui, f.n);
        text_input_pointer_button(f.ui, true, {d.abs.x + 5, d.abs.y + d.abs.h / 2});
        EXPECT_EQ(f.ui.tree.primary_pending, Node{}) << "a secret never becomes the primary selection";
        // Replacing the whole text and then pasting sends the buffer through its other ways of
        // changing, with the memory check still running.
        f.key(Key::A, ctrl);
        f.type("x");
        f.clip.text = "correct-horse-pasted";
        f.key(Key::V, ctrl);
        // The lock state belongs to the tree and reaches the field's description at its next
        // build, hence a build after each change.
        text_inputs(f.ui.tree).caps_lock = true;
        f.build();
        EXPECT_EQ(at(f.ui, f.n).access.describe, "Caps Lock is on");
        text_inputs(f.ui.tree).caps_lock = false;
        f.build();
        EXPECT_EQ(at(f.ui, f.n).access.describe, "");
    }
    // Checked after the scope has ended, so the blocks freed by the field's destruction are
    // covered too.
    EXPECT_FALSE(mem.secret_freed) << "a freed block still held the password";
}

TEST(Text_Input, BuilderStateAndDisplayMapping) {
    Ui ui;
    Node own{}, compact{}, named{};
    // Both passes run the same calls, so the fields keep their state from one to the next, and
    // "second" meets a field that already has its text.
    auto pass = [&](std::string_view initial) {
        build_begin(ui);
        own = text_input(ui, {.placeholder = "Name", .initial = initial});
        compact = text_input(ui, {.compact = true});
        named = text_input(ui, {.placeholder = "Search", .label = "Find"});
        build_finish(ui);
    };
    pass("first");
    pass("second");
    EXPECT_EQ(text_view(*text_input_state(ui.tree, own)->value), "first") << "initial is read once";
    EXPECT_EQ(at(ui, own).layout.min_w, 96);
    // The placeholder serves as the accessible name until a label is given, which then wins.
    EXPECT_EQ(at(ui, own).access.name, "Name");
    EXPECT_EQ(at(ui, named).access.name, "Find");
    // A compact field gives up the minimum width of 96 and takes a share of the free space
    // instead.
    EXPECT_EQ(at(ui, compact).layout.min_w, 0);
    EXPECT_EQ(at(ui, compact).layout.flex, 1);
    // The test installs no hooks itself: they are there once fields have been built.
    const Input_Hooks& hk = input_of(ui).hooks;
    EXPECT_EQ(hk.keys[static_cast<std::size_t>(Key_Stage::Text_Input)], text_input_key) << "keys reach the fields";
    EXPECT_EQ(hk.text_event, text_event);

    // A password of a, ñ and a four-byte letter: three bullets.
    Text pw = text_make("a\xC3\xB1\xF0\x9D\x90\x80");
    build_begin(ui);
    Node p = text_input(ui, {.value = &pw, .password = true});
    build_finish(ui);
    Text_Input_State& s = *text_input_state(ui.tree, p);
    EXPECT_EQ(s.display, "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    // Maps a display byte back to a source byte. The bullets start at 0, 3 and 6 and stand for
    // source bytes 0, 1 and 3. Display byte 4 is inside the second bullet and gives 1, the start
    // of ñ; 2 gives 0; and 9, the end of the display, gives 7, the end of the source.
    EXPECT_EQ(input_src_off(s, 4), 1);
    EXPECT_EQ(input_src_off(s, 9), 7);
    EXPECT_EQ(input_src_off(s, 2), 0);

    // A two-byte preedit at caret 3 with its cursor at 1.
    Text plain = text_make("abcdef");
    Ime& ime = input_of(ui).ime;
    // One lambda makes both passes. The field must come back as the same node, because qs refers
    // to the state of the first.
    auto build_q = [&] {
        build_begin(ui);
        Node x = text_input(ui, {.value = &plain});
        build_finish(ui);
        return x;
    };
    Node q = build_q();
    Text_Input_State& qs = *text_input_state(ui.tree, q);
    qs.caret = qs.anchor = 3;
    ime.node = q;
    ime.text = "xy";
    ime.lo = ime.hi = 1;
    EXPECT_EQ(build_q(), q);
    // The preedit is shown in the display but is not part of the value.
    EXPECT_EQ(qs.display, "abcxydef");
    // Caret 3 plus the preedit cursor 1 gives 4. Going back, offsets inside or at the end of the
    // preedit give the caret's 3, and later ones lose its two bytes, so 6 gives 4.
    EXPECT_EQ(input_caret_display(qs), 4);
    EXPECT_EQ(input_src_off(qs, 4), 3);
    EXPECT_EQ(input_src_off(qs, 5), 3);
    EXPECT_EQ(input_src_off(qs, 6), 4);

    // A caret left inside a cluster goes back to its start.
    Text e = text_make("e\xCC\x81x");
    auto build_r = [&] {
        build_begin(ui);
        Node x = text_input(ui, {.value = &e});
        build_finish(ui);
        return x;
    };
    Node r = build_r();
    // Byte 2 is the second byte of the combining mark. The cluster covers bytes 0 to 2, so the
    // build moves the caret to 0.
    text_input_state(ui.tree, r)->caret = 2;
    EXPECT_EQ(build_r(), r);
    EXPECT_EQ(text_input_state(ui.tree, r)->caret, 0);
}

// Follows the look from the theme's defaults to a tighter density. A look is a plain value that
// does not follow later theme changes, so it is taken again after the edit.
TEST(Text_Input, FieldLookDefaultsAndDensity) {
    Theme th;
    Field_Look l = field_look(th);
    EXPECT_EQ(l.padding, (std::array<float, 4>{8, 12, 8, 12}));
    EXPECT_EQ(l.compact_padding, (std::array<float, 4>{2, 6, 2, 6}));
    EXPECT_EQ(l.caret, l.ink);
    EXPECT_EQ(l.focus_border_width, 1);
    EXPECT_EQ(l.stepper_size, 30);
    th.density = -2;
    // Set by hand so that the result can be worked out: two steps tighter take 8 off the height,
    // from 36 to 28, and likewise off the stepper, from 30 to 22. The field's top padding goes
    // from 8 to 4 and the compact one from 2 to 0.
    th.field.min_height = 36;
    l = field_look(th);
    EXPECT_EQ(l.padding[0], 4);
    EXPECT_EQ(l.compact_padding[0], 0);
    EXPECT_EQ(l.min_height, 28);
    EXPECT_EQ(l.stepper_size, 22);
}

TEST(Text_Input, PrimarySelectionGoesOutOnceAndNeverForASecret) {
    Field f;
    f.type("hello world");
    f.key(Key::Home);
    // From the start, five shifted moves select "hello". They go through focused_key, the
    // dispatcher's way in, where the marking is expected to happen.
    for (int i = 0; i < 5; ++i) focused_key(f.ui, Key::Right, shift);
    EXPECT_EQ(f.ui.tree.primary_pending, f.n) << "a shifted move publishes the selection";
    // Sending is a separate step from marking: the sync reads the selection, hands it to the
    // clipboard and clears the mark.
    primary_sync(f.ui);
    EXPECT_EQ(f.clip.primary, "hello");
    EXPECT_EQ(f.ui.tree.primary_pending, Node{});
    // With false the mark does not insist on sending, so an unchanged text is skipped. The
    // default, used below, sends it again even if it is the same.
    primary_mark(f.ui, f.n, false);
    primary_sync(f.ui);
    EXPECT_EQ(f.clip.primary_sets, 1) << "the same text is not sent twice";
    primary_mark(f.ui, f.n);
    primary_sync(f.ui);
    EXPECT_EQ(f.clip.primary_sets, 2) << "a new press sends it again";

    Field p(std::pmr::get_default_resource(), {.password = true});
    p.type("hunter2");
    focused_key(p.ui, Key::Home, shift);
    focused_key(p.ui, Key::A, ctrl);
    EXPECT_EQ(p.ui.tree.primary_pending, Node{}) << "keys never mark a password field";
    // The refusal is in primary_mark itself, so callers need not ask first whether the field is a
    // password.
    primary_mark(p.ui, p.n);
    EXPECT_EQ(p.ui.tree.primary_pending, Node{});

    // A field marked before it became a password field is checked again at the sync.
    Field g;
    g.type("secret");
    focused_key(g.ui, Key::A, ctrl);
    EXPECT_EQ(g.ui.tree.primary_pending, g.n);
    // The mark is made while the field is plain and the option changes before the sync. Checking
    // only when marking would let the text out here.
    g.opts.password = true;
    g.build();
    primary_sync(g.ui);
    EXPECT_EQ(g.clip.primary_sets, 0);
    EXPECT_TRUE(g.clip.primary.empty());
}

TEST(Text_Input, PastePrefersPicturesWhenAskedAndOffersWhatTextCannotHold) {
    struct Got {
        bool picture = false, files = false;
    };
    // The plus sign used further down turns this captureless lambda into the plain function
    // pointer that is handed to handler_fn.
    auto got = [](const Ev<Paste_Other>& e) { return Got{e.value.picture, e.value.files}; };
    // Looks at the last message only, and gives null when there is none or it is of another type.
    // Clear the messages between steps, or an old one may answer for a new paste.
    auto sent = [](Field& f) -> const Got* { return f.ui.msgs.empty() ? nullptr : msg_get<Got>(f.ui.msgs.back()); };

    Field f;
    f.opts.on_paste_other = handler_fn<Got, Paste_Other>(+got);
    // Text and picture are both on offer, so the preference alone decides. The type is in capitals
    // to show that case does not matter.
    f.opts.paste_prefer = Paste_Prefer::Picture;
    f.build();
    EXPECT_TRUE(f.s().paste_other);
    f.clip.text = "words";
    f.clip.types = {"text/plain", "IMAGE/PNG"};
    EXPECT_TRUE(f.key(Key::V, ctrl));
    ASSERT_NE(sent(f), nullptr);
    EXPECT_TRUE(sent(f)->picture) << "the picture goes first";
    EXPECT_EQ(f.text(), "") << "and the text is not pasted";

    // The same clipboard with the other preference: now the text goes in and the handler is not
    // called.
    f.opts.paste_prefer = Paste_Prefer::Text;
    f.build();
    f.ui.msgs.clear();
    EXPECT_TRUE(f.key(Key::V, ctrl));
    EXPECT_EQ(f.text(), "words");
    EXPECT_EQ(sent(f), nullptr) << "text that pastes is enough";

    f.clip.has = false;  // no text at all: the other content is offered
    f.clip.types = {"text/uri-list"};
    EXPECT_TRUE(f.key(Key::V, ctrl));
    ASSERT_NE(sent(f), nullptr);
    EXPECT_TRUE(sent(f)->files);
    EXPECT_FALSE(sent(f)->picture);

    f.ui.msgs.clear();
    f.clip.types = {"text/plain"};
    // A text type is listed but no text can be read, and nothing else is on offer, so the key is
    // reported as unused.
    EXPECT_FALSE(f.key(Key::V, ctrl)) << "nothing to paste although the clipboard is there";

    f.opts.on_paste_other = {};
    f.build();
    EXPECT_FALSE(f.s().paste_other);
    // A picture is on offer, so the refusal can only come from the missing handler.
    f.clip.types = {"image/heic"};
    EXPECT_FALSE(paste_other_send(f.ui, f.n, false)) << "the handler went with the build that dropped it";
}

TEST(Text_Input, ContextHandlerLivesWhileTheBuildPassesIt) {
    struct Ctx {
        int n;
    };
    Field f;
    f.opts.on_context = handler_msg<Editor_Context>(Ctx{1});
    f.build();
    // A single-line field keeps its context handler in the same table as the text areas. Each
    // build brings the table in line with the options, so a handler does not outlive the options
    // that set it.
    EXPECT_TRUE(text_areas(f.ui.tree).on_context.contains(f.n));
    f.opts.on_context = {};
    f.build();
    EXPECT_FALSE(text_areas(f.ui.tree).on_context.contains(f.n));
}

TEST(Text_Input, PictureFormsInOrderOfPreference) {
    struct Case {
        std::vector<std::string> offered;
        std::string_view want;
    };
    // Our order of preference beats the order offered: PNG wins over a JPEG listed first, and
    // x-icon over heic. A bare "image/" names no format and is passed over. The result keeps the
    // spelling it was offered in, so it can be used to ask the clipboard for that type.
    for (const Case& c : {Case{{"image/jpeg", "IMAGE/PNG"}, "IMAGE/PNG"}, Case{{"image/"}, ""},
                          Case{{"text/plain", "image/heic"}, "image/heic"}, Case{{}, ""},
                          Case{{"image/heic", "image/x-icon"}, "image/x-icon"}})
        EXPECT_EQ(picture_form(c.offered), c.want) << (c.offered.empty() ? "" : c.offered.front());
}

// With the text engine: the caret in right-to-left text.
struct Text_Input_Engine : Engine_Suite {};

TEST_F(Text_Input_Engine, RightToLeftCaretStartsAtTheRightEdgeAndHitsComeBack) {
    Field f;
    // Attached before typing, so that the text is measured by the engine.
    text_engine_attach(f.ui.tree, *engine);
    f.type("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // four Hebrew letters
    f.build();
    Text_Input_State& s = f.s();
    // Each of the four letters takes two bytes, so the valid caret offsets are 0, 2, 4, 6 and 8,
    // and both loops below step by 2.
    float start = input_caret_x(f.ui.tree, s, 0), end = input_caret_x(f.ui.tree, s, 8);
    EXPECT_GT(start, 0) << "the first letter sits at the right";
    EXPECT_NEAR(end, 0, 0.01f) << "the end of the text is at the left";
    float prev = start;
    const Node_Data& d = at(f.ui, f.n);
    for (std::int64_t o = 2; o <= 8; o += 2) {
        float x = input_caret_x(f.ui.tree, s, o);
        // Each letter further into the text must lie strictly further left.
        EXPECT_LT(x, prev) << o;
        prev = x;
    }
    for (std::int64_t o = 0; o <= 8; o += 2) {
        // Turns a caret position within the text into a window position: field, left padding,
        // minus the scroll. The quarter pixel keeps the point off the exact boundary, and the hit
        // must still give back the same offset.
        float wx = d.abs.x + d.layout.padding[3] - s.scroll_x + input_caret_x(f.ui.tree, s, o);
        EXPECT_EQ(input_hit_src(f.ui.tree, d, s, wx + 0.25f), o) << o;
    }

    // Left-to-right text measures from the left, along the shaped line.
    f.key(Key::A, ctrl);
    // Pairs such as AV and Ta are usually kerned, so adding up the widths of single letters would
    // drift away from the shaped line.
    const std::string ltr = "AVAWA Ta.";
    f.type(ltr);
    f.build();
    Tree& t = f.ui.tree;
    EXPECT_EQ(input_caret_x(t, f.s(), 0), 0);
    for (std::int64_t o = 1; o <= static_cast<std::int64_t>(ltr.size()); ++o)
        EXPECT_GT(input_caret_x(t, f.s(), o), input_caret_x(t, f.s(), o - 1)) << o;
    // The whole line is measured in the field's own weight, family and size, or the two ends could
    // not be compared.
    float whole = t.text_ops->measure(t.text, ltr, f.s().weight, false, f.s().family, false, f.s().size, 0).x;
    EXPECT_NEAR(input_caret_x(t, f.s(), static_cast<std::int64_t>(ltr.size())), whole, 0.01f)
        << "the caret at the end stands where the drawn text ends";
}

TEST(Text_Input, FocusAskedByTheBuilderArrivesAfterTheBuild) {
    Ui ui;
    Node n{};
    build_begin(ui);
    n = text_input(ui, {.initial = "abc", .focus = true});
    build_finish(ui);
    // The build only notes the request; focus_after_build carries it out once the tree is
    // complete. On arrival the whole text is selected, from 0 to 3.
    EXPECT_NE(ui.tree.focus, n);
    focus_after_build(ui);
    EXPECT_EQ(ui.tree.focus, n);
    EXPECT_EQ(text_input_state(ui.tree, n)->caret, 3);
    EXPECT_EQ(text_input_state(ui.tree, n)->anchor, 0);
}

// Enter or Escape in the editor gives the keys back to what had them as it opened (the list
// whose row it renames), or, with nothing then, to the nearest above it that takes them: the
// keys never stay on an editor about to go.
TEST(Text_Input, InlineEditorGivesTheKeysBack) {
    struct Sub {};
    struct Cancel {};
    for (const Key key : {Key::Enter, Key::Escape}) {
        SCOPED_TRACE(key == Key::Enter ? "Enter" : "Escape");
        // The two cases end on the same node by different ways: as the earlier holder of the
        // focus, or as the nearest focusable node above the editor.
        for (const bool held_before : {true, false}) {
            SCOPED_TRACE(held_before ? "the list had the keys" : "nothing had them");
            Ui ui;
            Node list{}, n{};
            auto pass = [&](bool editing) {
                build_begin(ui);
                list = box(ui, {.key = 1});
                node_get(ui.tree, list)->set(Node_Flag::Focusable);
                // Opening the list as a scope makes the editor its child, which the search upwards
                // needs.
                scope_open(ui, list, std::source_location::current());
                if (editing)
                    n = inline_edit(
                        ui, "photo.jpeg",
                        handler_fn<Sub, std::string_view>(+[](const Ev<std::string_view>&) { return Sub{}; }),
                        box_msg(Cancel{}), true, {}, "Rename", 9);
                close_scope(ui);
                build_finish(ui);
                focus_after_build(ui);
            };
            pass(false);
            // This has to happen before the editor opens, since that is when the holder of the
            // keys is remembered.
            if (held_before) set_focus(ui, list, true);
            pass(true);
            ASSERT_EQ(ui.tree.focus, n) << "the editor takes the keys";
            EXPECT_TRUE(text_input_key(ui, key, {}));
            // The focus moves within the key press, while the editor is still in the tree. Waiting
            // for the next build would leave it on a node about to go.
            EXPECT_EQ(ui.tree.focus, list);
            pass(false);
            EXPECT_EQ(ui.tree.focus, list) << "the editor gone, the list keeps the keys";
        }
    }
}

TEST(Text_Input, InlineEditorSelectsTheStemAndReportsOnce) {
    struct Case {
        std::string_view name;
        std::int64_t end;
    };
    // The stem ends at the last dot, so "report.tar.gz" gives 10. A leading dot does not count and
    // ".profile" is taken whole, nor does a dot before the last slash, so "dir.d/file" gives its
    // full length of 10.
    for (Case c : {Case{"photo.jpeg", 5}, Case{".profile", 8}, Case{"Makefile", 8}, Case{"a/b.c", 3},
                   Case{"dir.d/file", 10}, Case{"", 0}, Case{"report.tar.gz", 10}})
        EXPECT_EQ(stem_end(c.name), c.end) << c.name;

    // Holds its own string, since the event carries only a view of the text and the message is
    // read later.
    struct Sub {
        std::string text;
        std::uint64_t tag;
    };
    struct Cancel {};
    auto on_sub = [](const Ev<std::string_view>& e) { return Sub{std::string(e.value), e.tag}; };
    // The probe is a null pointer passed only for its type, which says what kind of message to
    // count.
    auto count = [](Ui& ui, auto* probe) {
        int k = 0;
        for (const Msg_Box& m : ui.msgs) k += msg_get<std::remove_pointer_t<decltype(probe)>>(m) != nullptr;
        return k;
    };
    Ui ui;
    Node n{};
    Node other{};
    auto pass = [&] {
        build_begin(ui);
        // The original name is passed again on each build, as an application would do it. The row
        // goes in as the cell and comes back as the tag of the node and of the submit message.
        n = inline_edit(ui, "photo.jpeg", handler_fn<Sub, std::string_view>(+on_sub), box_msg(Cancel{}), true,
                        {.row = 3}, "Rename", 9);
        other = text_input(ui, {.key = 10});
        build_finish(ui);
        focus_after_build(ui);
    };
    pass();
    Text_Input_State& s = *text_input_state(ui.tree, n);
    EXPECT_EQ(ui.tree.focus, n) << "the editor takes the focus";
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 5) << "photo is selected";
    EXPECT_EQ(at(ui, n).tag, 3u);
    // Typing replaces the selected stem and leaves the extension.
    text_event(ui, "holiday");
    pass();
    EXPECT_EQ(text_view(*s.value), "holiday.jpeg") << "later passes keep the edit";

    EXPECT_TRUE(text_input_key(ui, Key::Enter, {}));
    ASSERT_EQ(count(ui, (Sub*)nullptr), 1);
    EXPECT_EQ(msg_get<Sub>(ui.msgs.back())->text, "holiday.jpeg");
    EXPECT_EQ(msg_get<Sub>(ui.msgs.back())->tag, 3u);
    set_focus(ui, other, false);
    // This is where a lost focus is noticed and turned into a submit. An editor that has already
    // reported must be skipped, or Enter would be followed by a second message.
    inline_after_events(ui);
    EXPECT_EQ(count(ui, (Sub*)nullptr), 1) << "Enter, then the focus leaving: one submit";

    // A fresh editor: Escape cancels once and a later loss of focus sends nothing.
    Ui u2;
    auto pass2 = [&] {
        build_begin(u2);
        n = inline_edit(u2, ".profile", handler_fn<Sub, std::string_view>(+on_sub), box_msg(Cancel{}), true, {},
                        "Rename");
        other = text_input(u2, {.key = 10});
        build_finish(u2);
        focus_after_build(u2);
    };
    pass2();
    EXPECT_EQ(text_input_state(u2.tree, n)->caret, 8) << ".profile is selected whole";
    EXPECT_TRUE(text_input_key(u2, Key::Escape, {}));
    // The editor stays in the tree until the next build, so a second Escape can still reach it. It
    // is taken but sends nothing, as the count of one below shows.
    EXPECT_TRUE(text_input_key(u2, Key::Escape, {})) << "still handled once done";
    set_focus(u2, other, false);
    inline_after_events(u2);
    EXPECT_EQ(count(u2, (Cancel*)nullptr), 1);
    EXPECT_EQ(count(u2, (Sub*)nullptr), 0);

    // Leaving without a key submits.
    Ui u3;
    build_begin(u3);
    // Without a cancel message, and with no key pressed at all, the submit can only come from the
    // focus leaving.
    n = inline_edit(u3, "notes", handler_fn<Sub, std::string_view>(+on_sub), {}, true, {}, "Rename");
    other = text_input(u3, {.key = 10});
    build_finish(u3);
    focus_after_build(u3);
    inline_after_events(u3);
    EXPECT_EQ(count(u3, (Sub*)nullptr), 0) << "still focused";
    set_focus(u3, other, false);
    inline_after_events(u3);
    EXPECT_EQ(count(u3, (Sub*)nullptr), 1);
}

TEST(Text_Input, TheFloatingEditorWrapsItsLinesAndSubmitsThemAsOne) {
    struct Case {
        std::string_view text;
        std::string want;
    };
    // Lines are trimmed and joined, with one space for each line break. A blank line adds nothing
    // itself but has a break on both sides, hence two spaces in "a  b", and a break at the end
    // leaves one space behind.
    const Case lines[] = {
        {"plain", "plain"},
        {"  two \n lines  ", "two lines"},
        {"a\n\nb", "a  b"},  // a blank line leaves two spaces
        {"end\n", "end "},
    };
    for (const Case& c : lines) {
        Document d = document_make(c.text);
        EXPECT_EQ(inline_one_line(d), c.want) << c.text;
        // A document is released by hand, so each case must destroy its own.
        document_destroy(&d);
    }

    struct Sub {
        std::string text;
    };
    auto on_sub = [](const Ev<std::string_view>& e) { return Sub{std::string(e.value)}; };
    Ui ui;
    Node anchor{}, area{};
    auto pass = [&] {
        build_begin(ui);
        // The anchor is built first because the editor's options take its node.
        anchor = box(ui, {.width = 80, .height = 20, .key = 1});
        area = inline_edit_over(ui, {.value = "photo.jpeg",
                                     .on_submit = handler_fn<Sub, std::string_view>(+on_sub),
                                     .label = "Rename",
                                     .anchor = anchor,
                                     .width = 120});
        build_finish(ui);
        focus_after_build(ui);
    };
    pass();
    // The editor is a text area, not a single-line field, so its state and its keys come from the
    // text area functions.
    Text_Area_State* s = area_state(ui.tree, area);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ui.tree.focus, area);
    EXPECT_EQ(s->caret, (Pos{0, 5})) << "photo is selected";
    text_area_type(ui, "beach");
    EXPECT_TRUE(text_area_key(ui, Key::Enter, {})) << "Enter submits rather than breaking the line";
    // Building again with the same options after Enter must not send the text a second time.
    pass();
    int subs = 0;
    for (const Msg_Box& m : ui.msgs)
        if (const Sub* sub = msg_get<Sub>(m)) {
            subs++;
            EXPECT_EQ(sub->text, "beach.jpeg");
        }
    EXPECT_EQ(subs, 1);
    EXPECT_EQ(text_inputs(ui.tree).inline_docs.size(), 1u) << "its document lives with the card";
    // A build without the card starts its exit. The document has to last as long as the leaving
    // card can still be drawn, so it is looked for only after the exits are completed.
    build_begin(ui);
    build_finish(ui);
    ui.tree.theme.motion.reduce = true;
    exits_complete(ui);
    EXPECT_TRUE(text_inputs(ui.tree).inline_docs.empty()) << "and goes with it";
}

TEST(Text_Input, TabInACellEditorAsksForTheNextCell) {
    // The cell asked for and the node the event came from, which should be the table and not the
    // editor.
    struct Edit {
        Cell_Ref cell;
        Node table;
    };
    auto on_edit = [](const Ev<Cell_Ref>& e) { return Edit{e.value, e.node}; };
    struct Case {
        std::int64_t row, col;
        bool back;
        bool asks;
        std::int64_t want_row, want_col;
    };
    // A table of 3 columns and 5 rows.
    for (Case c : {Case{3, 2, false, true, 4, 0}, Case{4, 2, false, false, 0, 0}, Case{1, 0, false, true, 1, 1},
                   Case{0, 0, true, false, 0, 0}, Case{2, 0, true, true, 1, 2}}) {
        Ui ui;
        build_begin(ui);
        Node table = leaf(ui, 1);
        Node n = inline_edit(ui, "cell", {}, {}, true, {.table = table, .row = c.row, .col = c.col}, "Edit", 2);
        build_finish(ui);
        // A bare leaf stands in for the table, so its size and edit handler are filled in by hand
        // before the key is pressed.
        Table_State& ts = ui.tree.tables[table];
        ts.cols.resize(3);
        ts.count = 5;
        ts.on_edit = handler_fn<Edit, Cell_Ref>(+on_edit);
        set_focus(ui, n, false);
        // Tab is taken even at the two ends of the table, where no cell is asked for.
        EXPECT_TRUE(text_input_key(ui, Key::Tab, c.back ? shift : Mods{}));
        const Edit* e = ui.msgs.empty() ? nullptr : msg_get<Edit>(ui.msgs.back());
        // An assertion rather than an expectation, because the cell's numbers mean something only
        // when the message is as expected.
        ASSERT_EQ(e != nullptr, c.asks) << c.row << "," << c.col;
        if (e) {
            EXPECT_EQ(e->cell.row, c.want_row);
            EXPECT_EQ(e->cell.col, c.want_col);
            EXPECT_EQ(e->table, table);
        }
    }
}

TEST(Text_Input, CapsLockFromTheKeyboardWarnsInPasswordFieldsOnly) {
    Field p(std::pmr::get_default_resource(), {.password = true});
    Field plain;
    platform::Lock_Keys caps{platform::Lock_Key::Caps}, none{};
    // The result says whether a new build is needed. The field learns of the lock in that build,
    // so the checks on its state come after p.build().
    EXPECT_TRUE(keyboard_locks(p.ui, caps)) << "the view is built again";
    EXPECT_FALSE(keyboard_locks(p.ui, caps)) << "no change, no view";
    keyboard_locks(plain.ui, caps);
    p.build();
    plain.build();
    EXPECT_EQ(at(p.ui, p.n).access.describe, "Caps Lock is on");
    EXPECT_TRUE(p.s().caps);
    EXPECT_EQ(at(plain.ui, plain.n).access.describe, "") << "a plain field never warns";
    EXPECT_TRUE(keyboard_locks(p.ui, none));
    p.build();
    EXPECT_EQ(at(p.ui, p.n).access.describe, "");
    EXPECT_FALSE(p.s().caps);
    // Caps Lock is already off here, and a change in another lock does not call for a build.
    EXPECT_FALSE(keyboard_locks(p.ui, platform::Lock_Keys{platform::Lock_Key::Num})) << "Num Lock is not Caps Lock";
}

TEST(Text_Input, TheKeyboardLayoutIsKeptAndBuildsAgainOnlyWhereAFieldIs) {
    Field f;
    Ui none(std::pmr::get_default_resource());
    EXPECT_TRUE(keyboard_layout(f.ui, "English (US)", 2)) << "the view is built again";
    EXPECT_FALSE(keyboard_layout(f.ui, "English (US)", 2)) << "no change, no view";
    EXPECT_TRUE(keyboard_layout(f.ui, "German", 2)) << "another layout";
    // The name and the number of layouts are compared separately; a change in either is enough.
    EXPECT_TRUE(keyboard_layout(f.ui, "German", 1)) << "a layout fewer";
    EXPECT_EQ(text_inputs(f.ui.tree).layout, "German");
    EXPECT_EQ(text_inputs(f.ui.tree).layouts, 1);
    EXPECT_FALSE(keyboard_layout(none, "German", 2)) << "a view without fields is not built again";
    // The result speaks only of building. The layout is stored either way, so a field that appears
    // later finds it.
    EXPECT_EQ(text_inputs(none.tree).layouts, 2) << "but the layout is kept";
}

TEST(Text_Input, AMiddlePressPastesThePrimarySelectionAsOneLineAtThePointer) {
    for (bool password : {false, true}) {
        SCOPED_TRACE(password ? "password" : "plain");
        Field f(std::pmr::get_default_resource(), {.password = password});
        f.type("abcd");
        // The focus is taken away first, so that the check below shows the press bringing it back.
        set_focus(f.ui.tree, no_node, false);
        f.clip.primary = "x\ny";
        // The byte index under the point, as a left press finds it.
        Rect r = node_get(f.ui.tree, f.n)->abs;
        Vec2 at{r.x + r.w - 2, r.y + r.h / 2};
        // Worked out before the press, because the paste changes the text and with it the
        // positions. In the password field the hit falls on a bullet and is mapped back to a byte
        // of the value.
        const std::int64_t want_at = input_hit_src(f.ui.tree, *node_get(f.ui.tree, f.n), f.s(), at.x);
        EXPECT_TRUE(pointer_button(f.ui, Mouse_Button::Middle, true, at));
        EXPECT_EQ(f.ui.tree.focus, f.n);
        std::string want = "abcd";
        want.insert(std::size_t(want_at), "xy");
        EXPECT_EQ(f.text(), want) << "the line break goes";
        // Two bytes are inserted, so the caret ends up just after them.
        EXPECT_EQ(f.s().caret, want_at + 2);
    }
    Field f;
    // Platforms without a primary selection leave this function null, and the press must then stay
    // free for others.
    f.ui.tree.clipboard.primary_get = nullptr;
    Rect r = node_get(f.ui.tree, f.n)->abs;
    EXPECT_FALSE(pointer_button(f.ui, Mouse_Button::Middle, true, {r.x + 2, r.y + 2}))
        << "without a primary selection the press goes to middle clicks";
}
