// Breadcrumbs: where a trail collapses into "…", the crumbs it builds, clicks by index and
// the rebuild after the trail's width changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/breadcrumbs.hpp"
#include "veska/views/view_maps.hpp"

using namespace vt;

namespace {

constexpr std::uint16_t st(A11y_State s) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s));
}

it::Msg on_crumb(const Ev<std::int64_t>& e) {
    return {100 + int(e.value)};
}

// Without a text engine a Label character is 6.5 wide (half of 13), so with the default
// spacing (xxs 2, xs 4) a crumb "abcd" with its separator and gaps takes 26 + 8 + 14 + 4 = 52,
// the last label alone 26, and "…" with its separator 4 + 14.5 + 14 = 32.5.
struct Trail {
    Ui ui;
    Tree& t = ui.tree;
    std::vector<std::string_view> labels{"abcd", "abcd", "abcd", "abcd", "abcd"};
    float width = 1000;
    Node trail{};
    Trail() { t.viewport = {1000, 800}; }
    void build() {
        build_begin(ui);
        container(ui, {.axis = Axis::Row, .width = width});
        trail = breadcrumbs(ui, labels, {.on_change = handler_fn(on_crumb)}, "Path");
        end(ui);
        build_finish(ui);
        layout(ui, {1200, 800});
    }
    // The built children: a crumb's name, a separator as ">", the last label as "[name]".
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (Node c : children(ui, trail)) {
            Node_Data& d = *node_get(t, c);
            if (d.access.role == Role::Button)
                out.push_back(std::string(d.access.name));
            else if (d.text())
                out.push_back("[" + std::string(d.text()->str) + "]");
            else
                out.push_back(">");
        }
        return out;
    }
};

TEST(Breadcrumbs, WhereATrailCollapses) {
    struct Case {
        std::vector<std::string_view> labels;
        float viewport, available;
        std::int64_t first;
    };
    const std::vector<std::string_view> five{"abcd", "abcd", "abcd", "abcd", "abcd"};
    const std::vector<std::string_view> three{"abcd", "abcd", "abcd"};
    const Case cases[] = {
        {five, 1000, 234, 0},                           // exactly as wide as the whole trail
        {five, 1000, 233.9f, 1},                        // the root alone goes
        {five, 1000, 200, 2},    {five, 1000, 150, 3},  // "…" and the last two
        {five, 1000, 100, 3},                           // never fewer, even when they do not fit
        {five, 1000, 0, 0},                             // not laid out yet: everything
        {five, 500, 1000, 3},                           // a narrow window: "…" and the last two at once
        {five, 0, 100, 3},                              // no viewport yet: measured
        {three, 500, 1000, 0},                          // three are measured even in a narrow window
        {three, 500, 50, 1},     {{"abcd", "abcd"}, 500, 1, 0}, {{"abcd"}, 1000, 1, 0}, {{}, 1000, 1, 0},
    };
    for (const Case& c : cases) {
        Ui ui;
        ui.tree.viewport = {c.viewport, 800};
        EXPECT_EQ(crumbs_first(ui, c.labels, c.available), c.first)
            << c.labels.size() << " labels, viewport " << c.viewport << ", available " << c.available;
    }
    Ui ui;
    EXPECT_EQ(crumbs_width(ui, five, 0), 234);
    EXPECT_EQ(crumbs_width(ui, five, 3), 110.5f);
    EXPECT_EQ(crumbs_width(ui, {}, 0), 0);
    EXPECT_EQ(crumb_width(ui, "\xE2\x80\xA6"), 14.5f) << "one code point";
    EXPECT_EQ(crumb_width(ui, "a\xFF"), 21) << "a stray byte counts as a character";
}

TEST(Breadcrumbs, ATrailCollapsesAfterItsFirstLayoutAndCrumbsSendTheirIndex) {
    Trail f;
    f.width = 200;
    f.build();
    EXPECT_EQ(f.shown(), (std::vector<std::string>{"abcd", ">", "abcd", ">", "abcd", ">", "abcd", ">", "[abcd]"}))
        << "before the first layout every crumb shows";
    breadcrumbs_tick(f.ui);
    ASSERT_TRUE(input_of(f.ui).view_dirty) << "the width it was built for changed";
    input_of(f.ui).view_dirty = false;
    f.build();
    EXPECT_EQ(*view_maps(f.t).crumb_widths.find(f.trail), 200);
    EXPECT_EQ(f.shown(), (std::vector<std::string>{"\xE2\x80\xA6", ">", "abcd", ">", "abcd", ">", "[abcd]"}))
        << "200 wide: the root and the second crumb go";
    std::vector<Node> kids = children(f.ui, f.trail);
    const Node_Data& more = *node_get(f.t, kids[0]);
    EXPECT_EQ(more.key, 0xb4ead0001u);
    EXPECT_EQ(more.tag, 1u) << "the deepest hidden crumb";
    EXPECT_EQ(node_get(f.t, kids[2])->tag, 2u);
    const Node_Data& last = *node_get(f.t, kids.back());
    EXPECT_NE(last.access.role, Role::Button) << "the current place is no crumb";
    EXPECT_TRUE(last.access.states & st(A11y_State::Selected));
    EXPECT_EQ(node_get(f.t, f.trail)->access.role, Role::Group);
    EXPECT_EQ(node_get(f.t, f.trail)->access.name, "Path");

    for (auto [k, want] : {std::pair{0, 101}, std::pair{4, 103}}) {
        const Rect& r = node_get(f.t, kids[std::size_t(k)])->abs;
        Vec2 p{r.x + r.w / 2, r.y + r.h / 2};
        pointer_move(f.ui, p, true);
        pointer_button(f.ui, Mouse_Button::Left, true, p);
        pointer_button(f.ui, Mouse_Button::Left, false, p);
        EXPECT_EQ(it::take(f.ui), std::vector<int>{want}) << k;
    }
    const Rect& r = last.abs;
    Vec2 p{r.x + r.w / 2, r.y + r.h / 2};
    pointer_button(f.ui, Mouse_Button::Left, true, p);
    pointer_button(f.ui, Mouse_Button::Left, false, p);
    EXPECT_TRUE(it::take(f.ui).empty()) << "the current place is not clickable";
}

TEST(Breadcrumbs, OnlyAWidthChangeOfMoreThanHalfAPixelRebuilds) {
    struct Case {
        float grow;
        bool rebuilds;
    };
    for (const Case c : {Case{0.4f, false}, Case{1, true}, Case{-1, true}, Case{0, false}}) {
        Trail f;
        f.width = 300;
        f.build();
        f.build();  // built for its laid-out width
        input_of(f.ui).view_dirty = false;
        breadcrumbs_tick(f.ui);
        EXPECT_FALSE(input_of(f.ui).view_dirty);
        Node outer = children(f.ui, f.t.root).at(0);
        node_get(f.t, outer)->layout.width = 300 + c.grow;
        mark_layout_dirty(f.t, outer);
        layout(f.ui, {1200, 800});
        breadcrumbs_tick(f.ui);
        EXPECT_EQ(input_of(f.ui).view_dirty, c.rebuilds) << c.grow;
    }
}

}  // namespace
