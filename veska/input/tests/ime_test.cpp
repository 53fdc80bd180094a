// The input method's side of a surface: the window of text around the caret, the
// description of each kind of focused field, when it is sent to the backend, and the
// composing text that follows the focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/rich/document.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace veska;
namespace pf = platform;

// The expected values pin down how the window is placed. It holds at most 2000 bytes, centred on
// the middle between cursor and anchor, then shifted so that it stays inside the text. The
// returned cursor and anchor count from the window's start, not the text's.
TEST(Ime, TheWindowAroundTheCaret) {
    const std::string long5000(5000, 'a'), long2500(2500, 'b');
    struct Case {
        const char* what;
        const std::string* text;
        std::int64_t cursor, anchor;
        std::size_t want_start, want_len;
        std::int64_t want_cursor, want_anchor;
    };
    // Worked through: a caret at 2400 of 2500 would start the window at 1400, but 2000 bytes must
    // fit before the end, so it starts at 500 and the caret becomes 1900. A selection from 1000 to
    // 2000 has its middle at 1500, so the start is again 500. With 0 to 4000 selected, the end
    // outside the window is cut to 2000. In the last row 9999 and -5 first become 2500 and 0, a
    // selection wider than the window, so the cursor is cut to 2000 as well.
    const Case cases[] = {
        {"caret in the middle: 1000 bytes each side", &long5000, 1500, 1500, 500, 2000, 1000, 1000},
        {"caret near the end: pushed back to end at the text's end", &long2500, 2400, 2400, 500, 2000, 1900, 1900},
        {"caret near the start", &long5000, 10, 10, 0, 2000, 10, 10},
        {"a selection is centred", &long5000, 2000, 1000, 500, 2000, 1500, 500},
        {"a selection wider than the window starts at its low end", &long5000, 0, 4000, 0, 2000, 0, 2000},
        {"positions past the text are clamped, then the window starts at the low end", &long2500, 9999, -5, 0, 2000,
         2000, 0},
    };
    for (const Case& c : cases) {
        Ime_Window w = ime_window(*c.text, c.cursor, c.anchor);
        // The pointer difference makes sense only because the window is a view into the caller's
        // text and no copy; the text must outlive it.
        EXPECT_EQ(w.text.data() - c.text->data(), std::ptrdiff_t(c.want_start)) << c.what;
        EXPECT_EQ(w.text.size(), c.want_len) << c.what;
        EXPECT_EQ(w.cursor, c.want_cursor) << c.what;
        EXPECT_EQ(w.anchor, c.want_anchor) << c.what;
    }
    std::string short_text = "kurz";
    Ime_Window whole = ime_window(short_text, 2, 3);
    EXPECT_EQ(whole.text, short_text) << "a short text goes whole";
}

TEST(Ime, TheWindowWidensToWholeCharacters) {
    // "é" is two bytes; 3000 of them, with the cut falling inside one at either end.
    std::string text;
    // This gives 6000 bytes in which every character starts at an even offset, so any odd cut
    // splits one.
    for (int i = 0; i < 3000; ++i) text += "\xC3\xA9";
    Ime_Window w = ime_window(text, 3001, 3001);  // start 2001 and end 4001: both inside a character
    std::size_t start = std::size_t(w.text.data() - text.data());
    EXPECT_EQ(start, 2000u);
    EXPECT_EQ(w.text.size(), 2002u) << "one byte more at each end";
    // The cursor counts from the widened start: 3001 - 2000 = 1001, where the unwidened start
    // would have given 1000.
    EXPECT_EQ(w.cursor, 1001);
    // UTF-8 continuation bytes have 10 as their top two bits; the window must not begin with one.
    EXPECT_NE(static_cast<unsigned char>(w.text.front()) & 0xC0, 0x80);
}

namespace {

// One request as the backend received it. The surrounding text is copied into a string of its own,
// so that a test can still read it after the call has returned.
struct Sent {
    bool on = false;
    Ime_Purpose purpose{};
    Ime_Hints hints;
    std::string surrounding;
    std::int32_t cursor = 0, anchor = 0;
    Ime_Cause cause{};
    pf::Rect caret;
};

// The recording lambda captures nothing and finds its list through this pointer. Each Rig
// redirects it to its own list, so with two alive at once both would write to the later one's.
std::vector<Sent>* recording = nullptr;  // where the fake backend's input method writes

// One window with a field, a password field, a text area of three paragraphs, a
// read-only one and a plain button, opened through the surface sync on a fake backend
// that records what its input method is told.
struct Rig {
    veska_test::Fake f;
    App_Core app;
    Runtime rt;
    std::vector<Sent> sent;
    Text value, secret;
    Document doc = document_make("first paragraph\nsecond one\nthird");
    Document quiet = document_make("read only");
    Node field{}, password{}, area{}, readonly{}, plain{};
    bool keys_secret = false;
    // The order matters: the backend's and the app's callbacks must be in place before
    // sync_surfaces opens the window, and the window must exist before view_pass builds the nodes
    // that the tests focus. The callbacks and the runtime hold pointers to this object and its
    // members, so a Rig must stay where it was built.
    explicit Rig(bool secret_surface = false) : keys_secret(secret_surface) {
        recording = &sent;
        f.b.ime_set = [](pf::Backend&, const pf::Ime_Request* r) {
            recording->push_back(
                {r->on, r->purpose, r->hints, std::string(r->surrounding), r->cursor, r->anchor, r->cause, r->caret});
        };
        // The tests put this same handle, 7, in their events to address the window.
        f.b.surface_create = [](pf::Backend&, const pf::Surface_Desc&) { return pf::Surface(7); };
        text_set(value, "hello");
        text_set(secret, "hunter2");
        app.user = this;
        app.surfaces = [](void* u, std::vector<Surface_Desc>& out) {
            out.push_back({.keys_secret = static_cast<Rig*>(u)->keys_secret});
        };
        // This runs again on each view pass and refreshes the stored nodes; the fixed keys tell
        // the widgets apart. The read-only flag lives in the area's state, so it can be set only
        // after text_area has made the node.
        app.view = [](void* u, Ui& ui) {
            Rig& r = *static_cast<Rig*>(u);
            r.field = text_input(ui, {.value = &r.value, .key = 1});
            r.password = text_input(ui, {.value = &r.secret, .password = true, .key = 2});
            r.area = text_area(ui, &r.doc, {.key = 3});
            r.readonly = text_area(ui, &r.quiet, {.key = 4});
            area_state(ui.tree, r.readonly)->readonly = true;
            r.plain = button(ui, "Plain", {}, {.key = 5});
        };
        rt.app = &app;
        rt.backend = &f.b;
        rt.mailbox = std::make_shared<Mailbox>();
        sync_surfaces(rt);
        view_pass(rt);
    }
    // Members are destroyed only after this body, so the surfaces close while the app, the backend
    // and the recording list they may still use are alive.
    ~Rig() {
        while (!rt.surfaces.empty()) surface_close(rt, rt.surfaces.size() - 1);
    }
    Ui& ui() { return *rt.surfaces[0]->ui; }
    Tree& t() { return ui().tree; }
    // Moves the focus and then runs the step that follows a batch of events, so a changed
    // description is in the list when this returns.
    void focus(Node n) {
        set_focus(ui(), n, false);
        input_after_events(rt);
    }
};

}  // namespace

// The constructor has already opened the window and run a view pass, so the empty list covers
// those steps too.
TEST(Ime, NothingIsSentUntilSomethingIsFocused) {
    Rig r;
    input_after_events(r.rt);
    EXPECT_TRUE(r.sent.empty()) << "the all-zero description is what the backend starts with";
}

// All the moves share one list, so each index depends on the order of the focus calls. The button
// comes straight after the read-only area because only then is its description unchanged.
TEST(Ime, EachKindOfFieldIsDescribed) {
    Rig r;
    r.focus(r.field);
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_TRUE(r.sent[0].on);
    EXPECT_EQ(r.sent[0].purpose, Ime_Purpose::Normal);
    EXPECT_EQ(r.sent[0].surrounding, "hello");
    EXPECT_GT(r.sent[0].caret.h, 0) << "the caret's rectangle";

    r.focus(r.password);
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_TRUE(r.sent[1].on) << "enabled as a password's, so the compositor knows";
    EXPECT_EQ(r.sent[1].purpose, Ime_Purpose::Password);
    EXPECT_EQ(r.sent[1].hints, (Ime_Hints{Ime_Hint::Hidden_Text, Ime_Hint::Sensitive_Data}));
    EXPECT_EQ(r.sent[1].surrounding, "") << "a password is never handed over";
    EXPECT_EQ(r.sent[1].caret.h, 0) << "nor where its caret stands";

    r.focus(r.area);
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_TRUE(r.sent[2].on);
    EXPECT_EQ(r.sent[2].hints, (Ime_Hints{Ime_Hint::Spellcheck, Ime_Hint::Multiline}));

    r.focus(r.readonly);
    ASSERT_EQ(r.sent.size(), 4u);
    EXPECT_FALSE(r.sent[3].on) << "a read-only area wants no input method";

    r.focus(r.plain);
    EXPECT_EQ(r.sent.size(), 4u) << "a button is described like the read-only area: nothing new to send";
}

// A surface whose typing is a secret (the lock screen's preview) is a password field's input
// wherever the focus is: a plain field, a text area, a button or nothing at all.
TEST(Ime, ASecretSurfaceIsAPasswordsWhateverHasTheFocus) {
    Rig r(true);
    input_after_events(r.rt);
    ASSERT_EQ(r.sent.size(), 1u) << "told before anything is focused";
    EXPECT_TRUE(r.sent[0].on);
    EXPECT_EQ(r.sent[0].purpose, Ime_Purpose::Password);
    // The last entry is checked and not the count, so this holds whether or not a move sends
    // anything new.
    for (Node n : {r.field, r.area, r.plain}) {
        r.focus(n);
        EXPECT_EQ(r.sent.back().purpose, Ime_Purpose::Password);
        EXPECT_TRUE(r.sent.back().on);
        EXPECT_EQ(r.sent.back().surrounding, "") << "nothing of the field's text";
    }
}

TEST(Ime, ATextAreaSendsItsCaretsParagraphWithTheAnchorCutToIt) {
    struct Case {
        Pos caret, anchor;
        std::string want_text;
        std::int32_t want_cursor, want_anchor;
    };
    const Case cases[] = {
        {{1, 3}, {1, 6}, "second one", 3, 6},
        {{1, 3}, {0, 2}, "second one", 3, 0},   // the anchor in an earlier paragraph
        {{1, 3}, {2, 1}, "second one", 3, 10},  // in a later one: the paragraph's length
    };
    for (const Case& c : cases) {
        // A new Rig for each case starts with an empty list. Caret and anchor are set before the
        // focus moves, since the move is what sends the description.
        Rig r;
        Text_Area_State& s = *area_state(r.t(), r.area);
        s.caret = c.caret;
        s.anchor = c.anchor;
        r.focus(r.area);
        ASSERT_FALSE(r.sent.empty());
        EXPECT_EQ(r.sent.back().surrounding, c.want_text);
        EXPECT_EQ(r.sent.back().cursor, c.want_cursor);
        EXPECT_EQ(r.sent.back().anchor, c.want_anchor);
    }
}

TEST(Ime, ADescriptionGoesOnceAndSaysWhatCausedTheChange) {
    Rig r;
    Text_Input_State& s = *text_input_state(r.t(), r.field);
    // Offset 5 is the end of "hello", so the commit below gives "hello!".
    s.caret = s.anchor = 5;
    r.focus(r.field);
    input_after_events(r.rt);
    view_pass(r.rt);
    EXPECT_EQ(r.sent.size(), 1u) << "unchanged: not sent again";
    dispatch_event(r.rt, pf::Ev_Ime{pf::Surface(7), 0, 0, "!", "", 0, 0});
    input_after_events(r.rt);
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[1].surrounding, "hello!");
    EXPECT_EQ(r.sent[1].cause, Ime_Cause::Input_Method) << "the input method's own commit";
    // Plain typing right after a commit shows that the cause belongs to one change and does not
    // stick from the previous one.
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(7), "?"});
    input_after_events(r.rt);
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_EQ(r.sent[2].cause, Ime_Cause::Other);
}

TEST(Ime, MovingTheFocusWhileComposingClearsTheOldField) {
    Rig r;
    r.focus(r.field);
    // Nothing is committed here: the fourth field is empty and "ka" is only composed, so the
    // field's node holds the composition.
    dispatch_event(r.rt, pf::Ev_Ime{pf::Surface(7), 0, 0, "", "ka", 2, 2});
    Input_State& in = input_of(r.ui());
    ASSERT_EQ(in.ime.node, r.field);
    // Cleared first, so that the flag found at the end can only come from the focus move.
    node_get(r.t(), r.field)->clear(Node_Flag::Dirty_Paint);
    r.focus(r.area);
    EXPECT_EQ(in.ime.node, no_node);
    EXPECT_TRUE(in.ime.text.empty());
    EXPECT_TRUE(node_has(r.t(), r.field, Node_Flag::Dirty_Paint)) << "the old field repaints without it";
}

TEST(Ime, TypedTextReplacesTheSelection) {
    Rig r;
    r.focus(r.field);
    Text_Input_State& s = *text_input_state(r.t(), r.field);
    // Anchor 1 and caret 4 select "ell" in "hello"; putting "ipp" there gives "hippo". The edit
    // lands in the Rig's own value, which the field was given by pointer.
    s.anchor = 1;
    s.caret = 4;
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(7), "ipp"});
    EXPECT_EQ(text_view(r.value), "hippo");
}

TEST(Ime, AWidgetKeepsItsCopyOfTheComposition) {
    Rig r;
    r.focus(r.field);
    std::pmr::string copy;
    std::int64_t lo = 0, hi = 0;
    // The result says whether the copy or its range changed. Here the text was empty already, but
    // lo and hi go from 0 to -1, so the first call still returns true.
    EXPECT_TRUE(ime_keep(r.ui(), r.field, copy, lo, hi)) << "none composed: the copy becomes empty, -1, -1";
    EXPECT_EQ(lo, -1);
    ime_show(r.ui(), r.field, "ka", 1, 2);
    EXPECT_TRUE(ime_keep(r.ui(), r.field, copy, lo, hi));
    EXPECT_EQ(copy, "ka");
    EXPECT_FALSE(ime_keep(r.ui(), r.field, copy, lo, hi)) << "unchanged";
    // The field is still composing, but the area is asked about, so the copy that held "ka" is
    // emptied, and that counts as a change.
    EXPECT_TRUE(ime_keep(r.ui(), r.area, copy, lo, hi)) << "another node composes nothing";
    EXPECT_TRUE(copy.empty());
}
