// The list row: roles and states for assistive technology, the detail's highlighted span,
// key hints, the leading tile, the selection bar and its paint, clicks and context
// requests, and an unchanged rebuild that touches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/widgets.hpp"

using namespace vt;

namespace {

// An A11y_State is a bit position, not a mask, so a state with value 3 gives 1 << 3 = 8. The cast
// narrows the result to 16 bits, so a state numbered 16 or above would come out as 0 and the mask
// tests below would miss it.
constexpr std::uint16_t st(A11y_State s) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s));
}

// Each test changes fields of o and calls view() again on the same Ui, so a second build updates
// the existing row instead of starting afresh. The member t refers into ui, so ui must be declared
// first, and a copied fixture would still point at the tree of the one it was copied from.
struct Row_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    std::string label = "Wi-Fi";
    // The two messages carry different numbers so that the click test can tell from what it::take
    // returns which handler ran.
    List_Row_Opts o{.on_click = it::m(1), .on_context = it::m(2), .tag = 7};
    Node n{};
    Row_Fixture() { t.theme = theme_from_seed(rgb(0x3366cc), Theme_Mode::Dark, Theme_Contrast::Normal); }
    // Runs one whole build and then the layout, because the tests read rectangles as well as node
    // data. The handle n is taken anew from every build, and o keeps its values between calls, so
    // a test states only what changes.
    void view() {
        build_begin(ui);
        container(ui, {.align = Align::Stretch, .width = 400});
        n = list_row(ui, label, o);
        end(ui);
        build_finish(ui);
        layout(ui, {400, 300});
    }
    Node_Data& d(Node x) { return *node_get(t, x); }
    // The texts under a node in tree order.
    std::vector<std::string> texts(Node x) {
        std::vector<std::string> out;
        for (Node c : children(ui, x)) {
            // A node's own text is added before the texts below it, which gives reading order: a
            // hint with a keycap yields the keycap's text first.
            if (const Text_Kind* k = d(c).text()) out.emplace_back(k->str);
            for (std::string& s : texts(c)) out.push_back(std::move(s));
        }
        return out;
    }
    // Looks at direct children only, so deeper parts are reached by nesting calls. The tests
    // depend on the keys the row gives its parts: 1 tile, 2 bare icon, 6 text column, 8 badge, 9
    // switch, 10 check mark, 11 key hint. A missing part gives no_node, which must be checked
    // before it goes to d(), since d() dereferences the lookup.
    Node child(Node x, std::uint64_t key) {
        for (Node c : children(ui, x))
            if (d(c).key == key) return c;
        return no_node;
    }
};

// Counts nodes that still wait for layout or paint. A node with both flags counts once, and slots
// without Alive are skipped so that flags left in a dead slot cannot spoil the count.
int dirty_nodes(Tree& t) {
    int n = 0;
    for (std::uint32_t i = 1; i < t.node_count; ++i) {
        Node_Data& d = t.slot(i);
        if (d.has(Node_Flag::Alive) && (d.has(Node_Flag::Dirty_Layout) || d.has(Node_Flag::Dirty_Paint))) ++n;
    }
    return n;
}

}  // namespace

TEST(List_Row, RoleNameDescriptionAndStates) {
    struct Case {
        Row_End end;
        bool on;
        Role role;
        bool checked;
    };
    // The first case sets on without an end accessory: the row stays a Button and must not report
    // Checked, because on has a meaning only together with Check or Switch.
    const Case cases[] = {
        {Row_End::None, true, Role::Button, false},    {Row_End::Check, false, Role::Radio, false},
        {Row_End::Check, true, Role::Radio, true},     {Row_End::Switch, true, Role::Switch, true},
        {Row_End::Switch, false, Role::Switch, false},
    };
    for (const Case& c : cases) {
        Row_Fixture f;
        f.o.end = c.end;
        f.o.on = c.on;
        f.o.detail = "Connected";
        f.o.value = "Home";
        f.view();
        const Access& a = f.d(f.n).access;
        EXPECT_EQ(a.role, c.role) << int(c.end);
        EXPECT_EQ((a.states & st(A11y_State::Checked)) != 0, c.checked) << int(c.end) << c.on;
        EXPECT_EQ(a.name, "Wi-Fi");
        // The description joins detail and value in that order, with the same separator that
        // join_parts puts between parts.
        EXPECT_EQ(a.describe, "Connected, Home");
        EXPECT_EQ(f.d(f.n).tag, 7u);
        EXPECT_TRUE(f.d(f.n).has(Node_Flag::Focusable));
    }
}

TEST(List_Row, JoinPartsSkipsEmptyOnesAndStopsAfterEight) {
    EXPECT_EQ(join_parts({}), "");
    EXPECT_EQ(join_parts({"", "", ""}), "");
    // Empty parts leave no separator behind, neither at the front nor doubled in the middle.
    EXPECT_EQ(join_parts({"", "b", "", "d"}), "b, d");
    EXPECT_EQ(join_parts({"1", "2", "3", "4", "5", "6", "7", "8", "9"}), "1, 2, 3, 4, 5, 6, 7, 8");
}

// The mark is a half-open range of positions in the detail: {2, 5} over "abcdefghij" gives "ab",
// "cde" and "fghij". An empty or reversed range, a negative start or an end past 10 falls back to
// one unsplit text.
TEST(List_Row, DetailMarkShowsThreePartsOnlyForAValidRange) {
    struct Case {
        std::int64_t a, b;
        std::vector<std::string> texts;  // under the text column, after the title
    };
    const Case cases[] = {
        {3, 3, {"abcdefghij"}},      {2, 99, {"abcdefghij"}},        {-1, 4, {"abcdefghij"}},
        {5, 2, {"abcdefghij"}},      {2, 5, {"ab", "cde", "fghij"}}, {0, 3, {"abc", "defghij"}},
        {7, 10, {"abcdefg", "hij"}}, {0, 10, {"abcdefghij"}},
    };
    for (const Case& c : cases) {
        Row_Fixture f;
        f.o.detail = "abcdefghij";
        f.o.detail_mark = {c.a, c.b};
        f.view();
        Node column = f.child(f.n, 6);
        std::vector<std::string> got = f.texts(column);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), "Wi-Fi");
        // The title is the column's first text, so it is checked and removed before the rest is
        // compared with the case's detail parts.
        got.erase(got.begin());
        EXPECT_EQ(got, c.texts) << c.a << ", " << c.b;
        // {0, 10} marks the whole detail. The empty parts on both sides add no text, so its texts
        // look just like the fallback's, and only the presence of the row with key 3 shows that
        // the range was accepted.
        bool split = c.texts.size() > 1 || (c.a == 0 && c.b == 10);
        EXPECT_EQ(f.child(column, 3) != no_node, split) << "the three-part row, " << c.a << ", " << c.b;
    }
    // The marked part is drawn in the title's ink at Semibold.
    Row_Fixture f;
    f.o.detail = "abcdefghij";
    f.o.detail_mark = {2, 5};
    f.view();
    // The path runs from the text column (6) to the three-part row (3) to the marked part (2).
    // Part 1 is the text before the mark, which must keep the detail's own ink.
    Node marked = f.child(f.child(f.child(f.n, 6), 3), 2);
    List_Row_Look look = list_row_look(f.t.theme);
    EXPECT_EQ(f.d(marked).text()->weight, Font_Weight::Semibold);
    EXPECT_EQ(f.d(marked).style.fg, look.ink);
    EXPECT_EQ(f.d(f.child(f.child(f.child(f.n, 6), 3), 1)).style.fg, look.detail_ink);
}

TEST(List_Row, KeyHintShowsOnASelectedRowAsKeycapAndText) {
    struct Case {
        std::string hint;
        bool selected;
        std::vector<std::string> texts;  // of the hint, keycap first; empty: no hint
    };
    // The hint splits at its first space: the first word becomes the keycap and the remainder,
    // trimmed at both ends, the text. "Ctrl+K   jump to  " therefore gives "Ctrl+K" and "jump to",
    // with the inner space kept. "Tab " has nothing left after trimming and shows a keycap alone.
    const Case cases[] = {
        {"Enter open", true, {"Enter", "open"}},
        {"Enter open", false, {}},
        {"Esc", true, {"Esc"}},
        {"Ctrl+K   jump to  ", true, {"Ctrl+K", "jump to"}},
        {"Tab ", true, {"Tab"}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        Row_Fixture f;
        f.o.hint = c.hint;
        f.o.selected = c.selected;
        f.view();
        Node hint = f.child(f.n, 11);
        EXPECT_EQ(hint != no_node, !c.texts.empty()) << c.hint;
        // Cases that expect no hint end here, since the lookups below would dereference a node
        // that does not exist.
        if (hint == no_node) continue;
        EXPECT_EQ(f.texts(hint), c.texts) << c.hint;
        Node cap = f.child(hint, 1);
        List_Row_Look look = list_row_look(f.t.theme);
        EXPECT_EQ(f.d(cap).layout.height, look.keycap_height);
        EXPECT_EQ(f.d(cap).style.border_w, 1);
        EXPECT_EQ(f.d(cap).style.bg, look.keycap_fill);
    }
}

TEST(List_Row, TheTileFollowsVariantAndContent) {
    struct Case {
        Row_Variant variant;
        Icon icon;
        std::string_view glyph, theme_icon;
        bool fill, border, accent;
    };
    // The cases also fix which content wins: a theme icon takes the place of the built-in icon and
    // removes fill and border, while a glyph keeps the fill but has no border. The Accent variant
    // has its own fill and no border.
    const Case cases[] = {
        {Row_Variant::Tiled, Icon::Search, "", "", true, true, false},
        {Row_Variant::Tiled, Icon::None, "Aa", "", true, false, false},
        {Row_Variant::Tiled, Icon::Search, "", "preferences-desktop", false, false, false},
        {Row_Variant::Accent, Icon::Search, "", "", true, false, true},
    };
    for (const Case& c : cases) {
        Row_Fixture f;
        f.o.variant = c.variant;
        f.o.icon = c.icon;
        f.o.glyph = c.glyph;
        f.o.theme_icon = c.theme_icon;
        f.view();
        List_Row_Look look = list_row_look(f.t.theme);
        Node tile = f.child(f.n, 1);
        ASSERT_NE(tile, no_node);
        const Node_Data& td = f.d(tile);
        EXPECT_EQ(td.layout.width, look.tile_size);
        EXPECT_EQ(td.style.radius, look.tile_radius);
        EXPECT_EQ(td.access.role, Role::None) << "the tile is not exposed";
        // A tile without fill must have the default colour whatever the variant, so that question
        // is asked before the accent one.
        Color want = !c.fill ? Color{} : c.accent ? look.tile_accent_fill : look.tile_fill;
        EXPECT_EQ(td.style.bg, want) << int(c.variant) << c.glyph << c.theme_icon;
        EXPECT_EQ(td.style.border_w, c.border ? 1 : 0) << int(c.variant) << c.glyph << c.theme_icon;
        // The tile's content is read with at(0), which throws on an empty tile, so a missing icon
        // ends the test instead of reading past the end.
        Node content = children(f.ui, tile).at(0);
        EXPECT_EQ(f.d(content).style.fg, c.accent ? look.tile_accent_ink : look.tile_ink);
        EXPECT_EQ(f.d(content).access.role, Role::None);
    }
    // The plain variant has no tile: the icon sits bare in the row's ink.
    Row_Fixture f;
    f.o.icon = Icon::Search;
    f.view();
    EXPECT_EQ(f.child(f.n, 1), no_node);
    Node icon = f.child(f.n, 2);
    ASSERT_NE(icon, no_node);
    EXPECT_EQ(f.d(icon).custom()->size.x, 16);
}

// One fixture goes through three builds, so the test covers the removal of an accessory as well as
// its creation: changing Switch to Check must drop key 9, and turning on off must drop key 10.
TEST(List_Row, EndAccessoriesSwitchAndCheck) {
    Row_Fixture f;
    f.o.end = Row_End::Switch;
    f.o.on = true;
    f.view();
    Node sw = f.child(f.n, 9);
    ASSERT_NE(sw, no_node);
    EXPECT_EQ(f.d(sw).custom()->paint, paint_toggle);
    f.o.end = Row_End::Check;
    f.view();
    EXPECT_EQ(f.child(f.n, 9), no_node);
    EXPECT_NE(f.child(f.n, 10), no_node) << "a check mark when on";
    f.o.on = false;
    f.view();
    EXPECT_EQ(f.child(f.n, 10), no_node);
}

TEST(List_Row, HeightLayoutAndLookFollowTheTheme) {
    Row_Fixture f;
    f.view();
    EXPECT_EQ(f.d(f.n).layout.min_h, 38);
    EXPECT_EQ(f.d(f.n).rect.h >= 38, true);
    // The minimum height grows to the larger demand: 38 by default, 44 in touch mode, 48 when the
    // theme's min_target asks for it. Touch is switched off again first so that the last figure
    // comes from min_target alone.
    f.t.touch = true;
    f.view();
    EXPECT_EQ(f.d(f.n).layout.min_h, 44) << "touch mode";
    f.t.touch = false;
    f.t.theme.min_target = 48;
    f.view();
    EXPECT_EQ(f.d(f.n).layout.min_h, 48);

    // A plain Theme is used from here on, to check the look without building a row. One step of
    // density takes the height from 38 to 42, and at -20 it stops at 0 instead of going negative.
    Theme th;
    th.density = 1;
    List_Row_Look l = list_row_look(th);
    EXPECT_EQ(l.min_height, 42);
    EXPECT_EQ(l.plain.padding, (std::array<float, 4>{10, 10, 10, 10}));
    EXPECT_EQ(l.tiled.padding, (std::array<float, 4>{11, 12, 11, 12}));
    EXPECT_EQ(l.plain.gap, 10);
    th.density = -20;
    EXPECT_EQ(list_row_look(th).min_height, 0);
    // The density is still -20 here, so these values show that a height or padding set in the
    // theme is not adjusted by density.
    th.list_row.min_height = 50;
    th.list_row.plain.padding = std::array<float, 4>{1, 2, 3, 4};
    EXPECT_EQ(list_row_look(th).min_height, 50) << "a styled height stands as the theme gives it";
    EXPECT_EQ(list_row_look(th).plain.padding, (std::array<float, 4>{1, 2, 3, 4}));
    // Overriding the size alone must leave the weight at its default, so the theme's settings are
    // merged field by field and do not replace the whole title style.
    th.list_row.tiled.title.size = 15;
    EXPECT_EQ(list_row_look(th).tiled.title.size, 15);
    EXPECT_EQ(list_row_look(th).tiled.title.weight, Font_Weight::Medium);
    EXPECT_EQ(list_row_look(th).title_large.size, 23);
}

TEST(List_Row, TheSelectionBarGrowsAndShrinksAway) {
    Row_Fixture f;
    f.view();
    EXPECT_EQ(f.t.button_opts.find(f.n), nullptr) << "a fresh unselected row has no mark";
    f.o.selected = true;
    f.view();
    f.view();
    const Button_Opts* b = f.t.button_opts.find(f.n);
    ASSERT_NE(b, nullptr);
    // The bar is 18 shorter than the row, which leaves 9 at each end. The painted rectangle below
    // must agree, with its top at r.y + 9.
    float h = f.d(f.n).rect.h;
    EXPECT_EQ(b->mark.length, h - 18);
    EXPECT_EQ(b->mark.thickness, 3);
    EXPECT_EQ(b->mark.side, platform::Edge::Left);
    EXPECT_EQ(f.d(f.n).style.bg, list_row_look(f.t.theme).selected_fill);
    EXPECT_TRUE(f.d(f.n).access.states & st(A11y_State::Selected));

    // Painted as a bar centred on the leading edge.
    f.t.theme.motion.reduce = true;
    emit_dirty_layers(f.t);
    const Layer* root = f.t.layers.find(f.t.root);
    ASSERT_NE(root, nullptr);
    const Rect& r = f.d(f.n).abs;
    // The bar is recognised by its width of 3, the mark's thickness. Another rectangle of that
    // width in the root layer would be counted too, which is why the total must be exactly 1.
    int bars = 0;
    for (const Draw_Cmd& c : root->cmds)
        if (const Draw_Rect* dr = std::get_if<Draw_Rect>(&c); dr && dr->rect.w == 3) {
            ++bars;
            EXPECT_EQ(dr->rect.x, r.x);
            EXPECT_FLOAT_EQ(dr->rect.y, r.y + 9);
            EXPECT_FLOAT_EQ(dr->rect.h, r.h - 18);
        }
    EXPECT_EQ(bars, 1);

    f.o.selected = false;
    f.view();
    // The entry is looked up again after the rebuild instead of reusing the earlier pointer. It
    // stays with length 0, unlike on a fresh row that was never selected, which has no entry.
    b = f.t.button_opts.find(f.n);
    ASSERT_NE(b, nullptr) << "deselecting keeps the mark";
    EXPECT_EQ(b->mark.length, 0);
    EXPECT_FALSE(f.d(f.n).access.states & st(A11y_State::Selected));
    EXPECT_EQ(f.d(f.n).style.bg, Color{});
}

TEST(List_Row, ClicksAndContextRequestsSendTheRowsMessages) {
    Row_Fixture f;
    f.view();
    Rect r = f.d(f.n).abs;
    // The point lies 30 pixels in from the row's left edge. The menu key places its request 24
    // pixels in, so the later check cannot pass on a position left over from the right click.
    Vec2 p{r.x + 30, r.y + r.h / 2};
    pointer_move(f.ui, p, true);
    pointer_button(f.ui, Mouse_Button::Left, true, p);
    pointer_button(f.ui, Mouse_Button::Left, false, p);
    EXPECT_EQ(it::take(f.ui), std::vector<int>{1});
    EXPECT_TRUE(pointer_button(f.ui, Mouse_Button::Right, true, p));
    EXPECT_EQ(it::take(f.ui), std::vector<int>{2});
    EXPECT_EQ(input_of(f.ui).action_at, p) << "a context menu opens where it was asked for";

    // The context-menu key on the focused row.
    set_focus(f.ui, f.n, true);
    EXPECT_TRUE(focused_key(f.ui, Key::Menu, {}));
    EXPECT_EQ(it::take(f.ui), std::vector<int>{2});
    EXPECT_EQ(input_of(f.ui).action_at, (Vec2{r.x + 24, r.y + r.h / 2}));

    // Without a context message the row asks for nothing; a disabled row takes no click.
    f.o.on_context = {};
    f.view();
    pointer_button(f.ui, Mouse_Button::Right, true, p);
    EXPECT_TRUE(it::take(f.ui).empty());
    // The pointer sequence is the one that sent message 1 earlier, so an empty result here comes
    // from the Disabled state and not from a missed position.
    f.o.disabled = true;
    f.view();
    EXPECT_TRUE(f.d(f.n).has(Node_Flag::Disabled));
    EXPECT_TRUE(f.d(f.n).access.states & st(A11y_State::Disabled));
    pointer_move(f.ui, p, true);
    pointer_button(f.ui, Mouse_Button::Left, true, p);
    pointer_button(f.ui, Mouse_Button::Left, false, p);
    EXPECT_TRUE(it::take(f.ui).empty());
}

// Nearly every optional part is switched on, because a part that wrote its values again without
// comparing them would mark its node on every build.
TEST(List_Row, AnUnchangedRebuildTouchesNothing) {
    Row_Fixture f;
    f.o.variant = Row_Variant::Tiled;
    f.o.icon = Icon::Search;
    f.o.detail = "abcdefghij";
    f.o.detail_mark = {2, 5};
    f.o.value = "On";
    f.o.unread = 3;
    f.o.end = Row_End::Switch;
    f.o.on = true;
    f.o.selected = true;
    f.o.hint = "Enter open";
    f.view();
    f.view();
    // Two builds let the row settle, and emitting the layers deals with the paint they asked for.
    // Flags found after the third, identical build would therefore be that build's own doing.
    emit_dirty_layers(f.t);
    f.view();
    EXPECT_EQ(dirty_nodes(f.t), 0);
}

TEST(List_Row, AnUnreadCountShowsABadge) {
    Row_Fixture f;
    f.o.unread = 3;
    f.view();
    Node badge = f.child(f.n, 8);
    ASSERT_NE(badge, no_node);
    EXPECT_EQ(f.texts(badge), std::vector<std::string>{"3"});
    // Large counts are shortened: 120 shows as "99+", while 3 shows as it is. A count of 0 must
    // remove the badge and not show a zero.
    f.o.unread = 120;
    f.view();
    EXPECT_EQ(f.texts(f.child(f.n, 8)), std::vector<std::string>{"99+"});
    f.o.unread = 0;
    f.view();
    EXPECT_EQ(f.child(f.n, 8), no_node);
}
