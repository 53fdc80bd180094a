// Segmented controls, radio lists and selects through the run loop's dispatch: how the
// segments share the width, what clicks and arrow keys send, what is painted, and the
// select's menu.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace it;
namespace pf = platform;

namespace {

// Adds 100 to the picked index, so an expected 102 below means that the third entry was picked.
Msg picked(const Ev<std::int64_t>& e) {
    return Msg{100 + int(e.value)};
}
const Handler<std::int64_t> on_pick = handler_fn(picked);

// The nth command of a kind, copied out of the list.
template <class C>
std::optional<C> find_cmd(const Layer& l, std::size_t nth = 0) {
    // The && stops before nth-- when the kind differs, so only commands of kind C are counted.
    // With nth = 1 the first match lowers it to 0 and the second is returned. The copy lets
    // callers pass a temporary Layer.
    for (const Draw_Cmd& c : l.cmds)
        if (const C* x = std::get_if<C>(&c); x && nth-- == 0) return *x;
    return std::nullopt;
}
template <class C>
std::size_t count_cmd(const Layer& l) {
    std::size_t n = 0;
    for (const Draw_Cmd& c : l.cmds) n += std::holds_alternative<C>(c);
    return n;
}

// Label text of the built-in estimate: 6.5 px per character at the label size of 13.
constexpr float short_w = 6.5f + 8, long_w = 26 * 6.5f + 8;  // segment = label + 2 × min_padding_x
// In numbers: short_w is 14.5, long_w is 177, and with the full padding they become 30.5 and 193.
constexpr float extra = 16;                                  // 2 × (padding_x − min_padding_x)

}  // namespace

TEST(Segmented, MeasureSharesTheWidth) {
    struct Case {
        const char* what;
        float width;  // 0: hug, laid out without a width limit
        bool long_third;
        std::vector<float> want;
    };
    // The group keeps 3 px on either side, so 300 leaves 294, or 98 each. With the long label, 294
    // − 193 = 101 is split into 50.5 each. At 236, 230 is left for labels that need 206, and the
    // spare 24 gives 8 each. At 106, 100 − 2 × 14.5 leaves 71 for the wide one, and at 6 nothing
    // is left.
    const Case cases[] = {
        {"short labels share a fixed width equally", 300, false, {98, 98, 98}},
        {"a long label gets its width plus padding, the others share the rest",
         300,
         true,
         {50.5f, 50.5f, long_w + extra}},
        {"between the labels and their padding, the extra padding shrinks equally",
         236,
         true,
         {short_w + 8, short_w + 8, long_w + 8}},
        {"too narrow: the narrow labels keep their width, the wide one takes what is left",
         106,
         true,
         {short_w, short_w, 106 - 6 - 2 * short_w}},
        {"no room at all: every segment is 0 wide", 6, true, {0, 0, 0}},
        {"hugging: each label plus the full padding", 0, true, {short_w + extra, short_w + extra, long_w + extra}},
    };
    for (const Case& c : cases) {
        vr::Event_Rig r;
        Node g{};
        std::array<std::string_view, 3> labels{"A", "B", c.long_third ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "C"};
        r.view = [&](Ui& ui) { g = segmented(ui, 0, labels, on_pick, {.width = c.width}); };
        r.build();
        // The limits are unbounded, so a fixed width can come only from the width option; with 0
        // the group takes the size of its content.
        Vec2 size = layout_node(r.ui(), g, {{0, 0}, {unbounded, unbounded}});
        std::vector<float> got;
        for (Node s : vt::children(r.ui(), g)) got.push_back(node_get(r.t(), s)->rect.w);
        // An assertion that stops the test, because the loop after it indexes both lists by got's
        // size.
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 0.01) << c.what << " #" << i;
        float sum = 0;
        for (float w : c.want) sum += w;
        // When hugging, the two 3 px paddings come on top of the segments: 30.5 + 30.5 + 193 + 6 =
        // 260.
        EXPECT_NEAR(size.x, c.width > 0 ? c.width : 3 + sum + 3, 0.01) << c.what;
        // Placed left to right without gaps, from the left padding.
        float x = 3;
        for (Node s : vt::children(r.ui(), g)) {
            EXPECT_NEAR(node_get(r.t(), s)->rect.x, x, 0.01) << c.what;
            x += node_get(r.t(), s)->rect.w;
        }
    }
}

TEST(Segmented, AHiddenSegmentTakesNoPlace) {
    vr::Event_Rig r;
    Node g{};
    std::array<std::string_view, 3> labels{"A", "B", "C"};
    r.view = [&](Ui& ui) { g = segmented(ui, 0, labels, on_pick); };
    r.build();
    // Hidden after the build and not through the view, so the layout has to be run again by hand.
    // The segment stays in the child list with width 0, and the third starts at 3 + 30.5 = 33.5.
    set_hidden(r.t(), vt::children(r.ui(), g)[1], true);
    layout_node(r.ui(), g, {{0, 0}, {unbounded, unbounded}});
    auto kids = vt::children(r.ui(), g);
    EXPECT_EQ(node_get(r.t(), kids[1])->rect.w, 0);
    EXPECT_NEAR(node_get(r.t(), kids[2])->rect.x, 3 + short_w + extra, 0.01) << "the third follows the first";
}

TEST(Choices, ClicksAndArrowKeys) {
    enum Kind { Seg, Radio };
    struct Case {
        const char* what;
        Kind kind;
        std::int64_t selected;
        pf::Key key;
        bool disabled;
        std::vector<int> want;
        // What choice_key returns. It is separate from the message: a key can be used up by the
        // group and still send nothing.
        bool used;
    };
    // The arrow results fit (selected ± 1 + 4) % 4. Right on 3 gives 0 and Left on 0 gives 3; from
    // −1, Right gives 0 but Left gives (−2 + 4) % 4 = 2, which is why it lands before the last.
    const Case cases[] = {
        {"Right on the last wraps to the first", Seg, 3, pf::Key::Right, false, {100}, true},
        {"Left on the first wraps to the last", Seg, 0, pf::Key::Left, false, {103}, true},
        {"Down moves on like Right", Radio, 1, pf::Key::Down, false, {102}, true},
        {"with nothing selected, Right picks the first", Seg, -1, pf::Key::Right, false, {100}, true},
        {"with nothing selected, Left picks the one before the last", Radio, -1, pf::Key::Left, false, {102}, true},
        {"Home picks the first", Seg, 2, pf::Key::Home, false, {100}, true},
        {"End on the last is used but sends nothing", Radio, 3, pf::Key::End, false, {}, true},
        {"a disabled group ignores keys", Seg, 1, pf::Key::Right, true, {}, false},
        {"other keys pass", Radio, 1, pf::Key::Page_Down, false, {}, false},
    };
    std::array<std::string_view, 4> labels{"One", "Two", "Three", "Four"};
    for (const Case& c : cases) {
        vr::Event_Rig r;
        Node g{};
        r.view = [&](Ui& ui) {
            if (c.kind == Seg)
                g = segmented(ui, c.selected, labels, on_pick, {.disabled = c.disabled});
            else
                g = radio_list(ui, c.selected, labels, on_pick, "Size", {.disabled = c.disabled});
        };
        r.build();
        set_focus(r.ui(), g, true);
        // Called directly to see its return value, which r.key() would not show; map_key turns the
        // platform's key into the one the widgets take.
        EXPECT_EQ(choice_key(r.ui(), map_key(c.key), {}), c.used) << c.what;
        EXPECT_EQ(r.msgs(), c.want) << c.what;
    }
    // A click on a segment sends its index with the group as the node, and focuses the group;
    // the selection itself stays the application's.
    vr::Event_Rig r;
    Node g{};
    r.view = [&](Ui& ui) { g = segmented(ui, 0, labels, on_pick, {.width = 400}); };
    r.build();
    Node third = vt::children(r.ui(), g)[2];
    r.click(r.centre(third));
    EXPECT_EQ(r.msgs(), std::vector<int>{102});
    EXPECT_EQ(r.t().focus, g);
    EXPECT_FALSE(has_state(*node_get(r.t(), third), A11y_State::Checked));
    EXPECT_EQ(node_get(r.t(), g)->access.role, Role::Radio_Group);
    EXPECT_EQ(node_get(r.t(), third)->access.role, Role::Radio);
    // The focus stays on the group as a whole, and access.active names the selected segment inside
    // it.
    EXPECT_EQ(node_get(r.t(), g)->access.active, vt::children(r.ui(), g)[0]);
    // Keys arrive through the run loop's chain once a group is built.
    r.key(pf::Key::Right);
    // Counted from the selection, which is still 0: Right gives 1. Had the click on the third
    // segment moved the selection, this would be 103.
    EXPECT_EQ(r.msgs(), std::vector<int>{101});
}

TEST(Segmented, PaintsItsTrackIndicatorAndRing) {
    vr::Event_Rig r;
    Node g{};
    std::int64_t sel = -1;
    bool disabled = false;
    std::array<std::string_view, 4> labels{"One", "Two", "Three", "Four"};
    r.view = [&](Ui& ui) { g = segmented(ui, sel, labels, on_pick, {.disabled = disabled}); };
    r.build();
    // Runs one painter by hand into a fresh layer, outside a frame, so the opacity is set here
    // too. The calls are not free of effects: painting is also what starts the indicator's slide.
    auto paint = [&](Custom_Paint p) {
        Layer out;
        r.t().paint_opacity = 1;
        p(r.t(), g, *node_get(r.t(), g), out);
        return out;
    };
    // Handles and rects are taken once and used after later builds. That relies on a rebuild
    // keeping the nodes, and on the labels, and with them the places, staying the same.
    auto kids = vt::children(r.ui(), g);
    Rect first = r.abs(kids[0]), last = r.abs(kids[3]);
    {
        // Hugging: the track spans the segments and the group's padding; with nothing
        // selected the indicator sits under the first segment, and no ring is drawn.
        Layer l = paint(paint_choice_under);
        auto track = find_cmd<Draw_Rect>(l, 0);
        ASSERT_TRUE(track);
        EXPECT_NEAR(track->rect.x, first.x - 3, 0.01);
        EXPECT_NEAR(track->rect.x + track->rect.w, last.x + last.w + 3, 0.01);
        // The painter puts the track first and the indicator second, hence index 1 here and in the
        // checks below.
        auto ind = find_cmd<Draw_Rect>(l, 1);
        ASSERT_TRUE(ind);
        EXPECT_EQ(ind->rect, first);
        EXPECT_EQ(count_cmd<Draw_Shadow>(l), 1u);
        // Focus and both keyboard flags are set so that the missing selection is the one reason
        // left for drawing no ring. They stay set for the ring check further down.
        r.t().focus = g;
        r.t().focus_visible = r.t().keyboard_on = true;
        EXPECT_TRUE(paint(paint_choice_over).cmds.empty()) << "no ring without a selection";
    }
    // Moving from the first to the fourth slides the indicator over the middle ones.
    sel = 0;
    r.build();
    // Painting with the first segment selected gives the indicator a place to slide from; without
    // this paint the later one would have no earlier place to compare with.
    paint(paint_choice_under);
    sel = 3;
    r.build();
    paint(paint_choice_under);  // the tween starts
    r.t().now_ms += r.t().theme.motion.base * 0.5;
    anim_tick(r.ui(), r.t().now_ms);
    {
        auto ind = find_cmd<Draw_Rect>(paint(paint_choice_under), 1);
        ASSERT_TRUE(ind);
        // Halfway in time, the indicator only has to be past the second segment's left edge and
        // short of the last one's, which leaves room for the easing curve.
        EXPECT_GT(ind->rect.x, r.abs(kids[1]).x);
        EXPECT_LT(ind->rect.x, last.x);
    }
    // Together with the first half this makes 1.5 times the duration, so the slide is over and the
    // rect can be compared exactly.
    r.t().now_ms += r.t().theme.motion.base;
    anim_tick(r.ui(), r.t().now_ms);
    EXPECT_EQ(find_cmd<Draw_Rect>(paint(paint_choice_under), 1)->rect, last);
    {
        Layer l = paint(paint_choice_over);
        auto ring = find_cmd<Draw_Rect>(l);
        ASSERT_TRUE(ring) << "the ring goes around the selected segment";
        EXPECT_EQ(ring->rect, rect_grow(last, 3));
        EXPECT_EQ(ring->border_w, 2);
    }
    disabled = true;
    r.build();
    auto dim = find_cmd<Draw_Rect>(paint(paint_choice_under), 1);
    ASSERT_TRUE(dim);
    // The last segment is still selected, so this is the same indicator with its alpha multiplied
    // by the disabled alpha.
    EXPECT_NEAR(dim->color[3], segmented_look(r.t().theme).selected_fill[3] * r.t().theme.state.disabled_alpha, 1e-6);
}

TEST(RadioList, DotsFollowTheSelection) {
    vr::Event_Rig r;
    Node g{};
    std::int64_t sel = -1;
    std::array<std::string_view, 2> labels{"Light", "Dark"};
    r.view = [&](Ui& ui) { g = radio_list(ui, sel, labels, on_pick, "Style"); };
    r.build();
    // The dot is the first child of its row. It is looked up at each call, so it also fits after a
    // rebuild.
    auto dot_of = [&](std::size_t row) { return vt::children(r.ui(), vt::children(r.ui(), g)[row])[0]; };
    auto paint_dot = [&](std::size_t row) {
        Layer out;
        r.t().paint_opacity = 1;
        Node d = dot_of(row);
        paint_radio_dot(r.t(), d, *node_get(r.t(), d), out);
        return out;
    };
    EXPECT_EQ(paint_dot(0).cmds.size(), 1u) << "only the ring while nothing is selected";
    EXPECT_EQ(paint_dot(1).cmds.size(), 1u);
    sel = 1;
    r.build();
    // Both dots are painted once after the change so that their animation begins; the clock then
    // jumps 1000 ms, past its end.
    paint_dot(0);
    paint_dot(1);
    r.t().now_ms += 1000;
    anim_tick(r.ui(), r.t().now_ms);
    Layer on = paint_dot(1);
    ASSERT_EQ(on.cmds.size(), 2u) << "the ring and the inner dot";
    // These references point into `on`, which has to be a named layer that outlives them.
    const Draw_Rect& ring = std::get<Draw_Rect>(on.cmds[0]);
    const Draw_Rect& dot = std::get<Draw_Rect>(on.cmds[1]);
    EXPECT_NEAR(dot.rect.w, ring.rect.w / 2, 0.01) << "the dot grows to half the ring";
    EXPECT_EQ(ring.border, check_look(r.t().theme).selected_fill);
    EXPECT_EQ(paint_dot(0).cmds.size(), 1u) << "the old dot is gone";
}

TEST(Select, MenuOpensChoosesAndCloses) {
    vr::Event_Rig r;
    Node s{};
    std::int64_t sel = -1;
    std::vector<std::string_view> options{"Small", "Medium", "Large"};
    r.view = [&](Ui& ui) { s = select(ui, sel, options, on_pick, {.label = "Size"}); };
    r.build();
    // Copies the text of the first child, the label; the second child is the chevron checked
    // below.
    auto label_of = [&](Node n) { return std::string(node_get(r.t(), vt::children(r.ui(), n)[0])->text()->str); };
    EXPECT_EQ(label_of(s), "Select…") << "the placeholder while nothing is chosen";
    EXPECT_TRUE(has_state(*node_get(r.t(), s), A11y_State::Collapsed));
    r.click(r.centre(s));
    ASSERT_EQ(r.overlays().size(), 1u);
    Node menu = r.overlays()[0];
    EXPECT_TRUE(has_state(*node_get(r.t(), s), A11y_State::Expanded));
    EXPECT_EQ(std::string(node_get(r.t(), vt::children(r.ui(), s)[1])->text()->str), "⌃");
    EXPECT_EQ(r.t().focus, menu) << "with nothing chosen the menu itself takes the focus";
    auto rows = vt::children(r.ui(), menu);
    ASSERT_EQ(rows.size(), 3u);
    r.click(r.centre(rows[1]));
    // Only the pick is in the list, so opening the menu sent the application nothing.
    EXPECT_EQ(r.msgs(), std::vector<int>{101});
    EXPECT_TRUE(r.overlays().empty()) << "choosing closes the menu";
    EXPECT_EQ(r.t().focus, s) << "and the focus is back on the select";
    // The select does not keep the choice itself: its label changes once the application stores
    // the value and builds again.
    sel = 1;
    r.build();
    EXPECT_EQ(label_of(s), "Medium");
    // Opening again focuses the chosen row; a rebuild while open does not move the focus.
    r.key(pf::Key::Space);
    ASSERT_EQ(r.overlays().size(), 1u);
    // The first menu was closed, so the rows are fetched again from the new overlay.
    rows = vt::children(r.ui(), r.overlays()[0]);
    EXPECT_EQ(r.t().focus, rows[1]);
    EXPECT_TRUE(has_state(*node_get(r.t(), rows[1]), A11y_State::Selected));
    // The selection is still 1, so if the rebuild focused the chosen row again, the focus would
    // jump back from rows[2] to rows[1].
    set_focus(r.ui(), rows[2], true);
    r.build();
    EXPECT_EQ(r.t().focus, rows[2]);
    // Choosing the chosen row still sends it; Escape closes without a choice.
    r.key(pf::Key::Up);
    r.key(pf::Key::Enter);
    // Up went from the third row to the second, which is already chosen, and Enter sends its 101
    // again.
    EXPECT_EQ(r.msgs(), std::vector<int>{101});
    r.key(pf::Key::Space);
    ASSERT_EQ(r.overlays().size(), 1u);
    r.key(pf::Key::Escape);
    EXPECT_TRUE(r.overlays().empty());
    EXPECT_TRUE(r.msgs().empty());
}

TEST(Select, AutomaticWidth) {
    struct Case {
        const char* what;
        std::vector<std::string_view> options;
        float want;  // 0: capped at 420
    };
    // Field text 14 px: 7 px a character; padding, the chevron and the gap around it.
    vr::Event_Rig probe;
    Field_Look f = field_look(probe.t().theme);
    // The 7 is the chevron, one character wide.
    float chrome = f.dropdown_padding[1] + f.dropdown_padding[3] + 7 + f.gap + 1;
    // The options are views, so the string must outlive the table. Its 200 characters at 7 px
    // would need 1400 px, far over the limit of 420.
    static const std::string very_long(200, 'x');
    // The placeholder has 7 characters, so 49 px of text; the longer option has 16, so 112 px.
    const Case cases[] = {
        {"no options: as wide as the placeholder", {}, 7 * 7 + chrome},
        {"the widest option wins", {"Tiny", "Enormously large"}, 16 * 7 + chrome},
        {"a very long option stops at 420", {very_long}, 420},
    };
    for (const Case& c : cases) {
        vr::Event_Rig r;
        Node s{};
        r.view = [&](Ui& ui) { s = select(ui, -1, c.options, on_pick); };
        r.build();
        // This reads the width the select asks for in its layout, not the rect it was given.
        EXPECT_NEAR(node_get(r.t(), s)->layout.width, c.want, 0.01) << c.what;
    }
}
