// Keys through the run loop's dispatch over a fake backend: precedence of the consumers,
// shortcuts, chord capture, terminals, key holds; the key tables; type-ahead; text and
// input-method targets and what traces print.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "veska/input/input_dispatch.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/input_helpers.hpp"

namespace keys_test {

using namespace it;
namespace pf = platform;

namespace {

// The hooks below capture nothing, so they report through namespace-scope state. They write it
// when they take a key and leave it alone otherwise, so a test has to clear it before the key it
// wants to judge.
std::string consumer;  // the hook that took the last key
// Each new Rig overwrites this, and the type-ahead test points it at its own view, so it belongs
// to whichever was set up last. Two Rigs alive at once would share it.
Node table_node{};     // the Rig's table, for its type-ahead source

// One runtime with a single surface, number 3, whose tree holds a node for each kind of key
// consumer. Handlers post distinct numbers, so the messages tell who took the key: 1 the button,
// 55 the popover, 31 and 30 the hold, 2000 and up the custom keys, with 77 used by the tests for
// shortcuts. rt.backend points at the member b, so a Rig has to stay where it was built; b is
// declared first and so outlives rt.
struct Rig {
    pf::Backend b;
    Runtime rt;
    Surface_Ctx* sc = nullptr;
    Node button{}, field{}, term{}, custom{}, table{}, holder{}, secret{};
    Rig() {
        b.name = "fake";
        // Gives a predictable name from the keysym alone, built in the caller's memory resource.
        // The chord test relies on it: keysym 65 has to come out as "sym65".
        b.key_name = [](pf::Backend&, std::uint32_t sym, std::pmr::memory_resource* m) {
            return std::pmr::string("sym" + std::to_string(sym), m);
        };
        rt.backend = &b;
        auto s = std::make_unique<Surface_Ctx>();
        s->surface = pf::Surface(3);
        s->ui = std::make_unique<Ui>();
        // Taken before the unique_ptr moves into the vector. The move leaves the Surface_Ctx at
        // its address, so sc stays valid.
        sc = s.get();
        rt.surfaces.push_back(std::move(s));
        Ui& ui = *sc->ui;
        build_begin(ui);
        button = vt::leaf(ui);
        field = vt::leaf(ui);
        term = vt::leaf(ui);
        custom = vt::leaf(ui);
        table = vt::leaf(ui);
        holder = vt::leaf(ui);
        secret = vt::group(ui);
        Node secret_text = vt::label(ui, "hunter2");
        end(ui);
        build_finish(ui);
        // The flag goes on the label while the focus goes to the group around it, so the trace
        // test covers a secret that lies below the focused node rather than on it.
        set_sensitive(ui.tree, secret_text, true);
        table_node = table;
        clickable(ui, button, {.on_click = m(1)});
        for (Node n : {field, term, custom, table, holder, secret}) node_get(ui.tree, n)->set(Node_Flag::Focusable);
        node_get(ui.tree, term)->access.role = Role::Terminal;
        // Indexing is enough to create the entry, and having one is what makes a node a text field
        // to the hooks here, which ask inputs.contains(focus).
        ui.tree.inputs[field];
        Input_State& in = input_of(ui);
        // Stands in for the field's own key handling. It looks only for Ctrl on C, so it would
        // accept Ctrl+Shift+C as well; the table expects 77 for that chord, which means the
        // dispatch must give it to the shortcut without this hook taking it first.
        in.hooks.keys[std::size_t(Key_Stage::Text_Input)] = [](Ui& ui, Key k, Mods mods) {
            if (!ui.tree.inputs.contains(ui.tree.focus)) return false;
            bool used = k == Key::Left || (k == Key::C && mods.has(Mod::Ctrl));
            if (used) consumer = "text_input";
            return used;
        };
        // Takes Backspace whatever has the focus, so a Backspace case shows whether the dispatch
        // got as far as the chip stage.
        in.hooks.keys[std::size_t(Key_Stage::Chip)] = [](Ui&, Key k, Mods) {
            if (k == Key::Backspace) consumer = "chip";
            return k == Key::Backspace;
        };
        // Reports the focused node only when it is both focusable and a terminal. The flag is
        // tested first because node_get's result is dereferenced right after.
        in.hooks.term_focused = [](Ui& ui) {
            Node f = ui.tree.focus;
            return node_has(ui.tree, f, Node_Flag::Focusable) && node_get(ui.tree, f)->access.role == Role::Terminal
                       ? f
                       : no_node;
        };
        // Packs the character and the length of the text into one number: 'a' with the text "a"
        // gives 97 * 10 + 1 = 971, and a key with neither gives 0. The unary plus turns the lambda
        // into a plain function pointer.
        in.term_keys[term] = handler_fn(+[](const Ev<Term_Key>& e) {
            return Msg{int(e.value.ch) * 10 + int(e.value.text.size())};
        });
        // Only Up and Down are asked for. Left on this node is therefore not its own key, which
        // the key area test uses for its nudging arrow.
        Key wanted[] = {Key::Up, Key::Down};
        key_handler(ui, custom, wanted, handler_fn(+[](const Ev<Chord>& e) { return Msg{2000 + int(e.value.key)}; }));
        // Every label is "x", so the letter B matches no row. The table still has to keep the key:
        // what counts is that a source exists for the focused node, not that a row is found.
        in.hooks.type_ahead_source = [](Ui&, Node v, Type_Ahead_Source& out) {
            if (v != table_node) return false;
            out.count = 3;
            out.label = [](const void*, std::int64_t) { return std::string_view("x"); };
            return true;
        };
        // An open popover: Escape closes it before anything else sees the key.
        Node pop = node_new(ui.tree, Kind_Tag::Box, std::source_location::current());
        node_insert_before(ui.tree, ui.tree.overlay, pop, no_node);
        set_rule(ui, pop, {.msg = m(55), .panel = pop});
        // Only the left Shift is listed. The key hold test releases the right one and still
        // expects the hold to end.
        Key held[] = {Key::Shift_L};
        key_hold(ui, holder, held, handler_fn(+[](const Ev<Key_Hold>& e) { return Msg{e.value.down ? 31 : 30}; }));
    }
    Ui& ui() { return *sc->ui; }
    // Sends a single event. A press is not followed by a release, so a test that needs one calls
    // again with pressed = false.
    void key(pf::Key k, pf::Mods mods = {}, bool pressed = true, std::uint32_t sym = 0) {
        dispatch_event(rt, pf::Ev_Key{pf::Surface(3), k, sym, pressed, false, mods});
    }
};

// One key sent to a fresh Rig. The shortcut posts 77 when it fires, so an empty want_msgs beside a
// registered shortcut means that something kept the key from it; want_consumer names the hook if
// it was one of the two that report.
struct Key_Case {
    const char* what;
    int focus;  // 0 none, 1 button, 2 field, 3 terminal, 4 custom, 5 table, 6 holder
    pf::Key key;
    pf::Mods mods;
    const char* shortcut;  // registered before the key, or null
    bool modal;
    std::string want_consumer;
    std::vector<int> want_msgs;
};

}  // namespace

TEST(Keys, PrecedenceOverTheDispatch) {
    using K = pf::Key;
    using M = pf::Mod;
    // Rows mostly come in pairs that differ in one thing, to pin the order of two consumers. Left
    // in the field has a Left shortcut registered, yet the field takes it: "text_input" and no 77.
    // Down on the custom node gives 2000 plus the key, but with Alt the node is passed over and
    // the shortcut posts 77.
    const Key_Case cases[] = {
        {"printing key into a field", 2, K::S, {}, "S", false, "", {}},
        {"Ctrl shortcut in a field", 2, K::S, {M::Ctrl}, "Ctrl+S", false, "", {77}},
        {"field key", 2, K::Left, {}, "Left", false, "text_input", {}},
        {"Ctrl+Shift+C left to the app", 2, K::C, {M::Ctrl, M::Shift}, "Ctrl+Shift+C", false, "", {77}},
        {"Ctrl+C in the field", 2, K::C, {M::Ctrl}, "Ctrl+C", false, "text_input", {}},
        {"Enter clicks a button", 1, K::Enter, {}, nullptr, false, "", {1}},
        {"keypad Enter clicks a button", 1, K::KP_Enter, {}, nullptr, false, "", {1}},
        {"Space clicks a button", 1, K::Space, {}, nullptr, false, "", {1}},
        {"Space with a Space shortcut clicks first", 1, K::Space, {}, "Space", false, "", {1}},
        {"shortcut fires before a terminal", 3, K::F5, {}, "F5", false, "", {77}},
        {"custom key", 4, K::Down, {}, nullptr, false, "", {2000 + int(Key::Down)}},
        {"Alt skips the custom key", 4, K::Down, {M::Alt}, "Alt+Down", false, "", {77}},
        {"table keeps letters for type-ahead", 5, K::B, {}, "B", false, "", {}},
        {"table lets Ctrl letters through", 5, K::B, {M::Ctrl}, "Ctrl+B", false, "", {77}},
        {"dialog stops shortcuts", 0, K::F5, {}, "F5", true, "", {}},
        {"Escape dismisses before a shortcut", 0, K::Escape, {}, "Escape", false, "", {55}},
        {"chip", 0, K::Backspace, {}, nullptr, false, "chip", {}},
        {"key hold", 6, K::Shift_L, {}, "Shift_L", false, "", {31}},
        {"key hold outside its node", 1, K::Shift_L, {}, "Shift_L", false, "", {77}},
        {"unknown key", 0, K::KP_Divide, {}, nullptr, false, "", {}},
    };
    for (const Key_Case& c : cases) {
        // A new Rig for each row, so that focus, shortcuts, modal state and pending keys do not
        // carry over to the next.
        Rig r;
        Ui& ui = r.ui();
        Input_State& in = input_of(ui);
        // The order has to match the numbers listed at Key_Case::focus.
        Node nodes[] = {no_node, r.button, r.field, r.term, r.custom, r.table, r.holder};
        set_focus(ui, nodes[c.focus], false);
        if (c.shortcut) shortcut(ui, c.shortcut, m(77));
        // A shortcut that fails to parse is reported in diags and not registered. Without this
        // check a misspelt one would let the rows that expect no message pass for the wrong
        // reason.
        ASSERT_TRUE(ui.tree.diags.empty()) << c.what;
        // The modal state is only a node in Input_State, so the button can stand in for a dialog
        // without one being built.
        if (c.modal) in.modal = r.button;
        consumer.clear();
        r.key(c.key, c.mods);
        EXPECT_EQ(consumer, c.want_consumer) << c.what;
        EXPECT_EQ(take(ui), c.want_msgs) << c.what;
    }
}

// A drawn area that takes the keys (a canvas): each key goes where it went with nothing
// focused, but for Tab, which leaves it and comes back, and the keys it asked for itself.
TEST(Keys, AKeyAreaHandsItsKeysOnAsWithNothingFocused) {
    using K = pf::Key;
    using M = pf::Mod;
    // The expected messages hold for both passes of the loop below, which is the point: focusing
    // the area must change nothing. Plain Down is left out because the Rig's custom node asks for
    // it; it is tested after the loop. The shortcut text "Return" names the same key as Enter.
    const struct {
        const char* what;
        pf::Key key;
        pf::Mods mods;
        const char* shortcut;
        std::vector<int> want_msgs;
    } cases[] = {
        {"Space to its shortcut", K::Space, {}, "Space", {77}},
        {"Enter to its shortcut", K::Enter, {}, "Return", {77}},
        {"a tool's letter", K::B, {}, "B", {77}},
        {"an arrow that nudges", K::Left, {}, "Left", {77}},
        {"Alt with an arrow", K::Down, {M::Alt}, "Alt+Down", {77}},
        {"the menu key opens no menu around it", K::Menu, {}, nullptr, {}},
        {"a key held for another node", K::Shift_L, {}, nullptr, {31}},
        {"Escape closes the popover first", K::Escape, {}, "Escape", {55}},
    };
    for (const auto& c : cases) {
        for (bool on_area : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (on_area ? ", the area focused" : ", nothing focused"));
            Rig r;
            Ui& ui = r.ui();
            // Makes the Menu row mean something: with a context area around the node, a menu
            // opened from the keyboard would post 88, and the row expects nothing.
            context_area(ui, ui.tree.root, m(88));
            key_area(ui, r.custom, "Canvas");
            set_focus(ui, on_area ? r.custom : no_node, false);
            if (c.shortcut) shortcut(ui, c.shortcut, m(77));
            r.key(c.key, c.mods);
            EXPECT_EQ(take(ui), c.want_msgs);
            // No key of the table may move the focus, not even Escape, which goes to the popover
            // and leaves the area focused.
            EXPECT_EQ(ui.tree.focus, on_area ? r.custom : no_node);
        }
    }
    Rig r;
    Ui& ui = r.ui();
    // The handler the Rig registered for Up and Down has to survive this call, as the Down below
    // still reaches it.
    key_area(ui, r.custom, "Canvas");
    const Node_Data& d = *node_get(ui.tree, r.custom);
    EXPECT_EQ(d.access.role, Role::Canvas);
    EXPECT_EQ(d.access.name, "Canvas");
    set_focus(ui, r.custom, false);
    r.key(K::Down);
    EXPECT_EQ(take(ui), std::vector<int>{2000 + int(Key::Down)}) << "the keys it asked for are its own";
    r.key(K::Tab);
    // The table is the next focusable node after custom in build order, so Tab lands there and
    // Shift+Tab returns.
    EXPECT_EQ(ui.tree.focus, r.table);
    r.key(K::Tab, {M::Shift});
    EXPECT_EQ(ui.tree.focus, r.custom);
}

// The page keys with the focus inside a scrolling area: the window's shortcut for the key
// (a document's End, a book's Page Down) takes it, the area staying where it is; without
// one the area scrolls around the focus.
TEST(Keys, APageKeyGoesToTheWindowsShortcutBeforeTheAreaAroundTheFocus) {
    using K = pf::Key;
    // The targets follow from a view 100 high over 2000 of content, starting at 1000. End stops at
    // 2000 - 100 = 1900, Home at 0, and a page is nine tenths of the view: 1000 + 90 = 1090 down
    // and 1000 - 90 = 910 up.
    const struct {
        pf::Key key;
        const char* shortcut;
        float want_y;  // where the area goes without the shortcut, from 1000
    } cases[] = {
        {K::End, "End", 1900},
        {K::Home, "Home", 0},
        {K::Page_Down, "Page_Down", 1090},
        {K::Page_Up, "Page_Up", 910},
    };
    for (const auto& c : cases)
        for (bool with_shortcut : {false, true}) {
            SCOPED_TRACE(std::string(c.shortcut) + (with_shortcut ? " with its shortcut" : " alone"));
            Rig r;
            Ui& ui = r.ui();
            Tree& t = ui.tree;
            // An area 100 high scrolling 2000, its row focused.
            const Node area = node_new(t, Kind_Tag::Box, std::source_location::current());
            node_insert_before(t, t.root, area, no_node);
            node_get(t, area)->set(Node_Flag::Scroll_V);
            const Node row = node_new(t, Kind_Tag::Box, std::source_location::current());
            node_insert_before(t, area, row, no_node);
            node_get(t, row)->set(Node_Flag::Focusable);
            Scroll_State& ss = t.scrolls[area];
            ss.viewport = {200, 100};
            ss.content = {200, 2000};
            // Starting in the middle leaves room both ways, so that neither page key is cut short
            // by an end of the content.
            ss.offset = {0, 1000};
            set_focus(ui, row, false);
            if (with_shortcut) shortcut(ui, c.shortcut, m(77));
            r.key(c.key);
            EXPECT_EQ(take(ui), with_shortcut ? std::vector<int>{77} : std::vector<int>{});
            const Scroll_State& now = *t.scrolls.find(area);
            // Holds in both passes. The area scrolls smoothly: the key sets target and smooth, and
            // no frame runs here to move the offset. The two checks after this one tell whether
            // the area took the key.
            EXPECT_EQ(now.offset.y, 1000);
            EXPECT_EQ(now.smooth, !with_shortcut);
            if (!with_shortcut) EXPECT_EQ(now.target.y, c.want_y);
        }
}

// A terminal key press is held back until its text arrives, so that both go out as one message. If
// no text follows, input_after_events sends the key by itself.
TEST(Keys, TerminalKeyWaitsForItsText) {
    Rig r;
    Ui& ui = r.ui();
    set_focus(ui, r.term, false);
    r.key(pf::Key::A, {}, true, 'a');
    EXPECT_TRUE(take(ui).empty());
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "a"});
    // One message, 97 * 10 + 1 = 971, for the key and its text together.
    EXPECT_EQ(take(ui), std::vector<int>{int('a') * 10 + 1});
    // Without text, the key goes out after the batch.
    r.key(pf::Key::Left, {}, true, 0xFF51);
    input_after_events(r.rt);
    EXPECT_EQ(take(ui), std::vector<int>{0});
    // Ctrl+Tab leaves the terminal; Ctrl+Alt+Tab is typed into it.
    r.key(pf::Key::Tab, {pf::Mod::Ctrl, pf::Mod::Alt});
    // Only the focus is checked for the two Tab chords; the messages are not read.
    EXPECT_EQ(ui.tree.focus, r.term);
    r.key(pf::Key::Tab, {pf::Mod::Ctrl});
    EXPECT_NE(ui.tree.focus, r.term);
}

// While chord_capture is set, keys go to on_chord and not to the focused button: the Enter below
// comes out as a chord and not as the click's 1.
TEST(Keys, ChordCaptureTakesEveryKeyUnlessADialogIsOpen) {
    Rig r;
    Ui& ui = r.ui();
    Input_State& in = input_of(ui);
    in.chord_capture = true;
    in.on_chord = handler_fn(+[](const Ev<Chord>& e) {
        // Packs the whole chord into a number: the key in thousands, the modifier bits in tens,
        // held in the last digit, and 500000 more if the backend's key_name was asked about keysym
        // 65.
        return Msg{int(e.value.key) * 1000 + int(e.value.mods.bits) * 10 + (e.value.held ? 1 : 0) +
                   (e.value.keysym == "sym65" ? 500000 : 0)};
    });
    set_focus(ui, r.button, false);
    r.key(pf::Key::Ctrl_L, {}, true);
    r.key(pf::Key::K, {pf::Mod::Ctrl}, true, 65);
    r.key(pf::Key::K, {pf::Mod::Ctrl}, false);
    r.key(pf::Key::Ctrl_L, {pf::Mod::Ctrl}, false);
    r.key(pf::Key::Enter);
    int ctrl = int(Key::Ctrl_L) * 1000;
    // Five events give four chords. Ctrl+K is 500000 + K * 1000 + 20, as Ctrl's bit has the value
    // 2. The second ctrl + 1 has no modifier bits, although both releases were sent with Ctrl set.
    EXPECT_EQ(take(ui), (std::vector<int>{ctrl + 1, 500000 + int(Key::K) * 1000 + 20, ctrl + 1,
                                          int(Key::Enter) * 1000}));
    // chord_capture is still on here; the open dialog alone makes Enter an ordinary key again.
    in.modal = r.button;
    r.key(pf::Key::Enter);
    EXPECT_EQ(take(ui), std::vector<int>{1});  // the button's click, not a chord
}

// Two presses give a single 31, and the release gives 30 although it names the right Shift and
// comes while the button has the focus. A hold has to end by its key, not by where the focus is,
// or it would stay down for good.
TEST(Keys, KeyHoldsSwallowRepeatsAndFoldRightHandModifiers) {
    Rig r;
    Ui& ui = r.ui();
    set_focus(ui, r.holder, false);
    r.key(pf::Key::Shift_L);
    r.key(pf::Key::Shift_L);  // auto-repeat
    set_focus(ui, r.button, false);
    r.key(pf::Key::Shift_R, {}, false);  // released wherever the focus went
    EXPECT_EQ(take(ui), (std::vector<int>{31, 30}));
}

TEST(Keys, ShortcutParsing) {
    using MS = Mods;
    // Names are matched without regard to case, spaces around the plus are dropped and a repeated
    // modifier counts once. A plus sign as the key means Key::Equal. A combination needs exactly
    // one key, so "Ctrl+Shift" and "Ctrl+A+B" fail, while "shift_l" alone is a key and not a
    // modifier.
    struct Case {
        const char* text;
        bool ok;
        Key key;
        MS mods;
    } cases[] = {
        {"ctrl + shift + s", true, Key::S, {Mod::Ctrl, Mod::Shift}},
        {"Ctrl+Shift+S", true, Key::S, {Mod::Ctrl, Mod::Shift}},
        {"SHIFT+CTRL+s", true, Key::S, {Mod::Ctrl, Mod::Shift}},
        {"Ctrl++", true, Key::Equal, {Mod::Ctrl}},
        {"Ctrl+", true, Key::Equal, {Mod::Ctrl}},
        {"+", true, Key::Equal, {}},
        {"Ctrl+-", true, Key::Minus, {Mod::Ctrl}},
        {"F5", true, Key::F5, {}},
        {"Ctrl+Alt+Delete", true, Key::Delete, {Mod::Ctrl, Mod::Alt}},
        {"ctrl+alt+del", true, Key::Delete, {Mod::Ctrl, Mod::Alt}},
        {"cmd+page up", true, Key::Page_Up, {Mod::Super}},
        {"Meta+pgdn", true, Key::Page_Down, {Mod::Super}},
        {"opt+media_play_pause", true, Key::Media_Play_Pause, {Mod::Alt}},
        {"shift_l", true, Key::Shift_L, {}},
        {"Ctrl+`", true, Key::Grave, {Mod::Ctrl}},
        {"Ctrl+\\", true, Key::Backslash, {Mod::Ctrl}},
        {"Ctrl+7", true, Key::N7, {Mod::Ctrl}},
        {"ctrl+ctrl+x", true, Key::X, {Mod::Ctrl}},
        {"Ctrl+A+B", false, {}, {}},
        {"Ctrl+Shift", false, {}, {}},
        {"Ctrl+Foo", false, {}, {}},
        {"Unknown", false, {}, {}},
        {"", true, Key::Equal, {}},
    };
    for (const Case& c : cases) {
        Key_Combo k = shortcut_parse(c.text);
        EXPECT_EQ(k.ok, c.ok) << c.text;
        // The key and mods mean something only for a successful parse. Skipping on either flag
        // also avoids two more failures after the one already reported.
        if (!c.ok || !k.ok) continue;
        EXPECT_EQ(k.key, c.key) << c.text;
        EXPECT_EQ(k.mods, c.mods) << c.text;
    }
    Ui ui;
    shortcut(ui, "Ctrl+Foo", m(1));
    // An assertion that stops the test, since the next line indexes the first entry.
    ASSERT_EQ(ui.tree.diags.size(), 1u);
    EXPECT_EQ(ui.tree.diags[0].msg, "shortcut \"Ctrl+Foo\" is not a key combination");
    EXPECT_TRUE(input_of(ui).shortcuts.empty());
}

// Modifiers have to match as a set: Ctrl+Shift+S does not fire "Ctrl+S", and Shift+S does not fire
// "S". Of two equal shortcuts the earlier one wins, so the messages are 1 and 3, without a 2.
TEST(Keys, ShortcutMatchingIsExactAndFirstWins) {
    Ui ui;
    shortcut(ui, "Ctrl+S", m(1));
    shortcut(ui, "Ctrl+S", m(2));
    shortcut(ui, "S", m(3));
    EXPECT_FALSE(shortcut_fire(ui, Key::S, true, {Mod::Ctrl, Mod::Shift}));
    EXPECT_TRUE(shortcut_fire(ui, Key::S, true, {Mod::Ctrl}));
    EXPECT_FALSE(shortcut_fire(ui, Key::S, false, {Mod::Ctrl}));
    EXPECT_FALSE(shortcut_fire(ui, Key::S, true, {Mod::Shift}));
    EXPECT_TRUE(shortcut_fire(ui, Key::S, true, {}));
    EXPECT_EQ(take(ui), (std::vector<int>{1, 3}));
    // Shortcuts last for one view pass, so a view has to register its own again each time.
    input_view_begin(ui);
    EXPECT_FALSE(shortcut_fire(ui, Key::S, true, {}));  // a view pass starts with none
}

TEST(Keys, MapKeyAndKeysymCharacters) {
    // Keypad keys fold onto the main keys, so one shortcut serves both; KP_Add and KP_Equal both
    // become Equal, the key a plus sign parses to. Those with no counterpart, and values outside
    // the enum, become Unknown.
    EXPECT_EQ(map_key(pf::Key::KP_7), Key::N7);
    EXPECT_EQ(map_key(pf::Key::KP_Decimal), Key::Period);
    EXPECT_EQ(map_key(pf::Key::KP_Add), Key::Equal);
    EXPECT_EQ(map_key(pf::Key::KP_Equal), Key::Equal);
    EXPECT_EQ(map_key(pf::Key::KP_Enter), Key::Enter);
    EXPECT_EQ(map_key(pf::Key::KP_Divide), Key::Unknown);
    EXPECT_EQ(map_key(pf::Key::KP_Multiply), Key::Unknown);
    EXPECT_EQ(map_key(pf::Key(9999)), Key::Unknown);
    // Walks the platform's keys and requires the same name on both sides, so a key added to or
    // misplaced in just one of the tables fails here. The keypad is skipped because folding
    // changes its names on purpose.
    for (std::uint16_t i = 1; i < pf::key_count; ++i) {
        auto k = pf::Key(i);
        std::string_view n = pf::name(k);
        if (n.starts_with("KP_")) continue;
        EXPECT_EQ(key_name(map_key(k)), n);
    }
    // The keysym decides, and key and shift serve as a fallback when it is 0. A Unicode keysym is
    // the code point plus 0x1000000: 0x10020AC gives 0x20AC. In the fallback a letter follows
    // Shift, but a shifted digit gives 0, since the sign on it depends on the keyboard layout.
    struct Case {
        std::uint32_t sym;
        Key key;
        bool shift;
        char32_t want;
    } cases[] = {
        {'a', Key::A, false, U'a'},
        {0xE9, Key::Unknown, false, 0xE9},
        {0x10020AC, Key::Unknown, false, 0x20AC},
        {0x100D800, Key::Unknown, false, 0},   // a surrogate is no character
        {0x100DFFF, Key::Unknown, false, 0},
        {0x110FFFF, Key::Unknown, false, 0x10FFFF},
        {0x1110000, Key::Unknown, false, 0},   // beyond Unicode
        {0x10000FF, Key::Unknown, false, 0},   // below the Unicode keysyms' range
        {0xFFB3, Key::N3, false, U'3'},
        {0xFFAB, Key::Equal, false, U'+'},
        {0xFF51, Key::Left, false, 0},
        {0, Key::Q, false, U'q'},
        {0, Key::Q, true, U'Q'},
        {0, Key::N4, true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(keysym_char(c.sym, c.key, c.shift), c.want) << std::hex << c.sym;
}

// Event traces show a key's name and modifiers for ordinary focus, and text only by its length.
// With a secret node or a terminal focused, the key and its modifiers are withheld too.
TEST(Keys, TracesNameNoKeyOrTextForSecretFocus) {
    Rig r;
    Ui& ui = r.ui();
    r.rt.debug_events = true;
    set_focus(ui, r.button, false);
    testing::internal::CaptureStderr();
    r.key(pf::Key::Q, {pf::Mod::Shift, pf::Mod::Caps_Lock});
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "Q"});
    std::string plain = testing::internal::GetCapturedStderr();
    // Caps Lock was sent as well but must not appear: the expected text has Shift alone between
    // the braces.
    EXPECT_NE(plain.find("veska/events: key Q down mods {Shift} on surface 3"), std::string::npos) << plain;
    EXPECT_NE(plain.find("text of 1 bytes"), std::string::npos) << plain;
    // A focused node holding sensitive text, and a terminal.
    Ui& u = ui;
    for (Node f : {r.secret, r.term}) {
        set_focus(u, f, false);
        testing::internal::CaptureStderr();
        r.key(pf::Key::H, {pf::Mod::Shift});
        dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "hunter2"});
        // Input-method text takes its own path through the dispatch, so it is traced separately
        // from Ev_Text and has to be checked as well.
        dispatch_event(r.rt, pf::Ev_Ime{pf::Surface(3), 0, 0, "hunter2", "", 0, 0});
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
        // Modifiers are searched for too, since they would tell something about the characters
        // typed.
        EXPECT_EQ(out.find("Shift"), std::string::npos) << out;
        EXPECT_NE(out.find("key (a secret field has focus) down"), std::string::npos) << out;
    }
}

TEST(TypeAhead, PrefixesRepeatsTimeoutAndCase) {
    static const std::vector<std::string> labels = {"Apple", "Banana", "Blueberry", "Cherry", "égal"};
    // Static so that the hook's lambdas can reach it without a capture. It plays the view's
    // cursor: select writes it and the source hands it back on the next lookup.
    static std::int64_t selected = -1;
    Ui ui;
    build_begin(ui);
    Node view = vt::leaf(ui);
    Node other = vt::leaf(ui);
    build_finish(ui);
    node_get(ui.tree, view)->set(Node_Flag::Focusable);
    node_get(ui.tree, other)->set(Node_Flag::Focusable);
    table_node = view;
    Input_State& in = input_of(ui);
    in.hooks.type_ahead_source = [](Ui& ui, Node v, Type_Ahead_Source& out) {
        if (v != table_node || !node_has(ui.tree, v, Node_Flag::Focusable)) return false;
        out.count = std::int64_t(labels.size());
        out.label = [](const void*, std::int64_t i) { return std::string_view(labels[std::size_t(i)]); };
        out.cursor = selected;
        out.select = [](Ui&, Node, std::int64_t i) { selected = i; };
        return true;
    };
    set_focus(ui, view, false);
    // Sets the clock by hand before each text, as the pause since the previous one decides whether
    // the prefix grows or starts again.
    auto type = [&](double at, std::string_view s) {
        ui.tree.now_ms = at;
        return type_ahead_text(ui, s);
    };
    // Repeating one letter steps through its matches instead of looking for "bb": Banana (1),
    // Blueberry (2), then round to Banana again.
    EXPECT_TRUE(type(1000, "b"));
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(type(1100, "b"));
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(type(1200, "b"));
    EXPECT_EQ(selected, 1);
    // 1800 ms after the last letter this starts a new prefix. The "l" 100 ms later extends it to
    // "bl", which only Blueberry matches.
    EXPECT_TRUE(type(3000, "b"));
    EXPECT_TRUE(type(3100, "l"));
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(type(3900, "c"));  // 800 ms later: a new prefix
    EXPECT_EQ(selected, 3);
    // Case is ignored beyond ASCII as well: the capital finds "égal".
    EXPECT_TRUE(type(5000, "É"));
    EXPECT_EQ(selected, 4);
    EXPECT_TRUE(type(6000, "z"));  // no match: still taken
    EXPECT_EQ(selected, 4);
    // A space cannot begin a prefix, so it is refused and stays free for other uses.
    EXPECT_FALSE(type(7000, " "));
    EXPECT_FALSE(type(7000, ""));
    // A long prefix stops growing at 64 bytes.
    for (int i = 0; i < 80; ++i) type(8000, "ab");
    EXPECT_EQ(in.type_ahead_len, 64);
    set_focus(ui, other, false);  // not a view
    EXPECT_FALSE(type(9000, "a"));
    EXPECT_TRUE(label_has_prefix("Straße", "STRA"));
    EXPECT_FALSE(label_has_prefix("Ab", "Abc"));
    EXPECT_TRUE(label_has_prefix("x", ""));
}

// The counts are bytes around the selection lo to hi, which is itself part of the range. An end
// that falls inside a character moves outward, so the text left behind is still valid UTF-8.
TEST(Ime, DeleteRangesStayOnCharactersAndIgnoreNegativeCounts) {
    // In "aé", 3 bytes long, deleting 1 byte back from 3 lands on 2, inside the é, and widens to
    // 1. The last row holds the extremes: the smallest count acts as 0 and the largest stops at
    // the text's end, without overflowing on the way.
    struct Case {
        const char* text;
        std::size_t lo, hi;
        std::int64_t before, after;
        std::size_t start, stop;
    } cases[] = {
        {"a\xC3\xA9", 3, 3, 2, 0, 1, 3},   // removes the é
        {"a\xC3\xA9", 3, 3, 1, 0, 1, 3},   // half of é widens to all of it
        {"bcde", 1, 3, 1, 1, 0, 4},        // around a selection
        {"bcde", 2, 2, -5, -1, 2, 2},      // negative counts delete nothing
        {"bcde", 2, 2, 99, 99, 0, 4},      // clamped to the text
        {"\xC3\xA9x", 0, 0, 0, 1, 0, 2},   // forward into é widens to its end
        {"abc", 9, 9, 1, 0, 2, 3},         // a selection past the end is clamped
        {"ab", 1, 1, INT64_MIN, INT64_MAX, 1, 2},
    };
    for (const Case& c : cases) {
        Byte_Range r = ime_delete_range(c.text, c.lo, c.hi, c.before, c.after);
        EXPECT_EQ(r.start, c.start) << c.text << " " << c.before;
        EXPECT_EQ(r.stop, c.stop) << c.text << " " << c.after;
    }
}

TEST(Ime, ComposingTextClampsCursorsAndClearsAgain) {
    Rig r;
    Ui& ui = r.ui();
    set_focus(ui, r.field, false);
    static std::int64_t before = 0, after = 0;
    input_of(ui).hooks.ime_delete = [](Ui&, std::int64_t b, std::int64_t a) {
        before = b, after = a;
        return true;
    };
    EXPECT_FALSE(ime_apply(ui, pf::Ev_Ime{pf::Surface(3), 0, 0, "", "", 0, 0}));  // nothing composing
    // The composing text is 5 bytes long: two for é, one for t, two for é. Cursor 1 lies inside
    // the first é and goes back to 0; cursor 99 is clamped to 5.
    EXPECT_TRUE(ime_apply(ui, pf::Ev_Ime{pf::Surface(3), 0, 0, "", "\xC3\xA9t\xC3\xA9", 1, 99}));
    Ime& ime = input_of(ui).ime;
    EXPECT_EQ(ime.node, r.field);
    EXPECT_EQ(ime.lo, 0);  // inside é: back to its start
    EXPECT_EQ(ime.hi, 5);
    // The same empty event returned false above. It counts as a change only when there is
    // composing text to take away.
    EXPECT_TRUE(ime_apply(ui, pf::Ev_Ime{pf::Surface(3), 0, 0, "", "", 0, 0}));  // clears what was shown
    EXPECT_EQ(ime.node, no_node);
    // The count arrives as an unsigned 32-bit value and has to be read as signed 32-bit before it
    // is widened; widened directly it would become 4294967295 and delete everything before the
    // cursor.
    ime_apply(ui, pf::Ev_Ime{pf::Surface(3), 0xFFFFFFFFu, 2, "", "", 0, 0});
    EXPECT_EQ(before, -1);  // a negative count from the wire stays negative
    EXPECT_EQ(after, 2);
}

TEST(Text, TargetsInOrder) {
    Rig r;
    Ui& ui = r.ui();
    static std::string got;
    Input_State& in = input_of(ui);
    in.hooks.text_event = [](Ui& ui, std::string_view t) {
        if (!ui.tree.inputs.contains(ui.tree.focus)) return false;
        got = "field:" + std::string(t);
        return true;
    };
    in.hooks.area_text = [](Ui& ui, std::string_view t) {
        // The test for slot 0 covers no focus at all, before the node is looked at.
        if (node_slot(ui.tree.focus) == 0 || !node_has(ui.tree, ui.tree.focus, Node_Flag::Focusable) ||
            node_get(ui.tree, ui.tree.focus)->access.role != Role::Text)
            return false;
        got = "area:" + std::string(t);
        return true;
    };
    set_focus(ui, r.field, false);
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "hi"});
    EXPECT_EQ(got, "field:hi");
    EXPECT_TRUE(r.sc->frame_wanted);
    // Turns the custom node into a text area as far as the hook above can tell. It has no entry in
    // inputs, so text_event declines and the text goes on to area_text.
    node_get(ui.tree, r.custom)->access.role = Role::Text;
    set_focus(ui, r.custom, false);
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "yo"});
    EXPECT_EQ(got, "area:yo");
    got.clear();
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(9), "lost"});  // no such surface
    EXPECT_TRUE(got.empty());
    // Captured chords must not type as well, so text is dropped even with a field focused.
    in.chord_capture = true;
    set_focus(ui, r.field, false);
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "no"});
    EXPECT_TRUE(got.empty());
}

// A number key that picks a menu's row moves the focus into a field before its text comes:
// the text of a key a shortcut took goes nowhere, and the next key types as ever.
TEST(Text, AKeyAShortcutTookTypesNothing) {
    Rig r;
    Ui& ui = r.ui();
    static std::string got;
    got.clear();
    input_of(ui).hooks.text_event = [](Ui& ui, std::string_view t) {
        if (!ui.tree.inputs.contains(ui.tree.focus)) return false;
        // Appends instead of replacing, so text that slips through shows up in the later checks
        // too.
        got += std::string(t);
        return true;
    };
    set_focus(ui, r.button, false);
    shortcut(ui, "2", m(77));
    // The shortcut takes this press, and the dispatch has to remember that until the text arrives:
    // by then the focus is in a field that would accept it.
    r.key(pf::Key::N2, {}, true, '2');
    EXPECT_EQ(take(ui), std::vector<int>{77});
    set_focus(ui, r.field, false);  // what the shortcut's message did
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "2"});
    r.key(pf::Key::N2, {}, false, '2');
    EXPECT_EQ(got, "");
    // The suppression covers just the one key: the next press types normally.
    r.key(pf::Key::N3, {}, true, '3');
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "3"});
    EXPECT_EQ(got, "3");
    // In the field the shortcut's key is typed, not taken.
    r.key(pf::Key::N2, {}, true, '2');
    dispatch_event(r.rt, pf::Ev_Text{pf::Surface(3), "2"});
    EXPECT_EQ(got, "32");
    EXPECT_TRUE(take(ui).empty());
}

// Escape on a layer surface with nothing to close: one that takes the keyboard on demand
// gives it back and drops its focus; one that holds it (a login screen) keeps both, and Tab
// goes on from the field Escape was pressed in.
TEST(Keys, EscapeGivesAPanelsKeyboardBackOnlyWhereItCanGo) {
    static int released;
    for (std::uint32_t keyboard : {1u, 2u}) {
        SCOPED_TRACE(keyboard == 1 ? "held" : "on demand");
        // Reset for each pass, so that -1 means the backend was not asked to change the layer.
        released = -1;
        pf::Backend b;
        b.surface_set_layer = [](pf::Backend&, pf::Surface, const pf::Layer_Placement& p, pf::Vec2) {
            released = int(p.keyboard);
            return true;
        };
        Runtime rt;
        rt.backend = &b;
        auto owned = std::make_unique<Surface_Ctx>();
        // A reference to the object itself, so it stays good after the unique_ptr moves into
        // rt.surfaces.
        Surface_Ctx& sc = *owned;
        sc.surface = pf::Surface(3);
        sc.kind = sc.platform_kind = pf::Surface_Kind::Layer;
        sc.desc.layer.keyboard = keyboard;
        sc.ui = std::make_unique<Ui>();
        rt.surfaces.push_back(std::move(owned));
        Ui& ui = *sc.ui;
        build_begin(ui);
        Node name = vt::leaf(ui), password = vt::leaf(ui);
        end(ui);
        build_finish(ui);
        for (Node n : {name, password}) node_get(ui.tree, n)->set(Node_Flag::Focusable);
        ui.tree.keyboard_on = true;
        set_focus(ui, name, false);
        auto key = [&](pf::Key k) { dispatch_event(rt, pf::Ev_Key{pf::Surface(3), k, 0, true, false, {}}); };
        key(pf::Key::Escape);
        if (keyboard == 1) {
            EXPECT_EQ(released, -1);
            EXPECT_EQ(ui.tree.focus, name);
            // Tab has to go on from name to password, which shows that Escape left both the focus
            // and the keyboard in place.
            key(pf::Key::Tab);
            EXPECT_EQ(ui.tree.focus, password);
        } else {
            // The keyboard is given back by placing the layer again with its keyboard mode set to
            // 0.
            EXPECT_EQ(released, 0);
            EXPECT_EQ(ui.tree.focus, no_node);
        }
    }
}

}  // namespace keys_test
