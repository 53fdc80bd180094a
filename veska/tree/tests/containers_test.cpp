// The container builders: the node shapes they make, what a repeated or changed call
// marks dirty, and the layouts that come out.
#include <gtest/gtest.h>

#include <functional>

#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

// Runs the container builders through view passes and checks the flags, styles, scroll state and
// rectangles that come out. A view given to pass is built between build_begin and build_finish,
// then laid out in 400 by 300, so results can be read straight after. The views are lambdas over
// options held outside them: a test changes the options and runs the same view again, which
// reaches the same nodes. Where a check is about what building alone leaves behind, the view is
// built without the layout that pass adds.
struct Build_Fixture : Layout_Fixture {
    // One view pass, then layout.
    void pass(const std::function<void()>& view) {
        build_begin(ui);
        view();
        build_finish(ui);
        run({400, 300});
    }
    bool dirty(Node n) { return d(n).has(Node_Flag::Dirty_Layout) || d(n).has(Node_Flag::Dirty_Paint); }
    void clean(Node n) {
        d(n).clear(Node_Flag::Dirty_Layout);
        d(n).clear(Node_Flag::Dirty_Paint);
    }
};

}  // namespace

TEST(Containers, SameArgumentsMarkNothingChangedOnesMarkWhatTheyChange) {
    struct Case {
        const char* name;
        Container_Opts second;
        bool relayout, repaint;
    };
    const Container_Opts first{.gap = Space_Token::sm, .bg = {0, 0, 1, 1}};
    // The second options are compared by what they resolve to, not how they are written:
    // Space_Token::sm is 8 pixels here, so a gap of 8.0f counts as no change. A background needs
    // only a repaint, a gap needs both.
    const Case cases[] = {
        {"same", first, false, false},
        {"background", {.gap = Space_Token::sm, .bg = {1, 0, 0, 1}}, false, true},
        {"gap", {.gap = Space_Token::md, .bg = {0, 0, 1, 1}}, true, true},
        {"same gap as pixels", {.gap = 8.0f, .bg = {0, 0, 1, 1}}, false, false},
    };
    for (const Case& c : cases) {
        Build_Fixture f;
        Node n{};
        // Swapping the pointer lets one container call serve both builds, so the second finds the
        // node of the first instead of making another.
        const Container_Opts* opts = &first;
        auto view = [&] {
            n = container(f.ui, *opts);
            end(f.ui);
        };
        f.pass(view);
        // Creating the node leaves flags of its own; with them cleared, a flag seen later comes
        // from the second build.
        f.clean(n);
        opts = &c.second;
        // Built without pass, because its layout run would use up the layout flag and the dirty
        // roots checked below.
        build_begin(f.ui);
        view();
        build_finish(f.ui);
        EXPECT_EQ(f.d(n).has(Node_Flag::Dirty_Layout), c.relayout) << c.name;
        EXPECT_EQ(f.d(n).has(Node_Flag::Dirty_Paint), c.repaint) << c.name;
        EXPECT_EQ(f.t.dirty_roots.empty(), !c.relayout) << c.name;
    }
}

TEST(Containers, BorderNeedsAVisibleColourAndAWidth) {
    struct Case {
        Color border;
        float width;
        float want_w;
    };
    // Either missing half drops the whole border. Width 2 with alpha 0 must store width 0, and
    // width 0 with an opaque colour must store alpha 0, so neither field alone suggests a border.
    const Case cases[] = {{{1, 1, 1, 1}, 2, 2}, {{1, 1, 1, 0}, 2, 0}, {{1, 1, 1, 1}, 0, 0}};
    for (const Case& c : cases) {
        Build_Fixture f;
        Node n{};
        f.pass([&] {
            n = container(f.ui, {.border = c.border, .border_width = c.width});
            end(f.ui);
        });
        EXPECT_EQ(f.d(n).style.border_w, c.want_w);
        EXPECT_EQ(f.d(n).style.border[3], c.want_w > 0 ? 1 : 0);
    }
}

TEST(Containers, RowsAndColumnsLayOutTheirChildren) {
    Build_Fixture f;
    Node r{}, c{}, v{};
    Node a{}, b{};
    bool vertical = false;
    auto view = [&] {
        r = row(f.ui, {.gap = Space_Token::sm, .padding = 4.0f, .animate = true, .vertical = vertical, .tag = 7});
        a = leaf(f.ui);
        b = leaf(f.ui);
        end(f.ui);
        c = column(f.ui, {.gap = 2.0f});
        v = leaf(f.ui);
        end(f.ui);
    };
    // Sizes are written between the view and build_finish, so the first layout already has them.
    // The later pass(view) doesn't write them again: the leaves must be the same nodes and keep
    // their 30 by 10.
    f.pass([&] {
        view();
        for (Node n : {a, b, v}) f.d(n).layout = {.width = 30, .height = 10};
    });
    f.run({400, 300});
    EXPECT_EQ(f.d(r).layout.axis, Axis::Row);
    EXPECT_TRUE(f.d(r).has(Node_Flag::Animate_Moves));
    EXPECT_EQ(f.d(r).tag, 7u);
    EXPECT_EQ(f.d(c).layout.axis, Axis::Column);
    EXPECT_FALSE(f.d(c).has(Node_Flag::Animate_Moves));
    // Padding 4 puts a at 4, and b follows at 4 + 30 + 8 = 42. The row is 10 + 2 * 4 = 18 high,
    // which is where the column starts.
    EXPECT_EQ(f.abs(a), (Rect{4, 4, 30, 10}));
    EXPECT_EQ(f.abs(b), (Rect{4 + 30 + 8, 4, 30, 10}));
    EXPECT_EQ(f.rect(r).h, 18);
    EXPECT_EQ(f.abs(v).y, 18) << "the column comes after the row";
    EXPECT_EQ(f.d(r).builder, "container");

    vertical = true;
    f.pass(view);
    EXPECT_EQ(f.d(r).layout.axis, Axis::Column);
    EXPECT_EQ(f.abs(b), (Rect{4, 4 + 10 + 8, 30, 10}));
}

TEST(Containers, ScrollAreas) {
    Build_Fixture f;
    Node s{};
    Scroll_Opts o{.follow_end = true};
    auto view = [&] {
        s = scroll(f.ui, o);
        end(f.ui);
    };
    f.pass(view);
    // This reference is read after later passes too, so the checks also need those passes to keep
    // the same scroll node.
    const Node_Data& d = f.d(s);
    EXPECT_TRUE(d.has(Node_Flag::Clips) && d.has(Node_Flag::Scroll_V) && d.has(Node_Flag::Layer));
    EXPECT_EQ(d.access.role, Role::Scroll_Area);
    ASSERT_TRUE(f.t.scrolls.contains(s));
    EXPECT_TRUE(f.t.scrolls.find(s)->at_end) << "a following view starts at its end";
    EXPECT_FALSE(d.has(Node_Flag::Relayout_Boundary)) << "no fixed size";
    EXPECT_FALSE(d.has(Node_Flag::Scroll_H));

    // Assigning the whole struct also puts follow_end back to its default, which must turn
    // following off on the existing scroll state.
    o = {.height = 100, .gutter = true, .content_width = 600};
    f.pass(view);
    EXPECT_TRUE(d.has(Node_Flag::Relayout_Boundary));
    EXPECT_TRUE(d.has(Node_Flag::Scroll_H)) << "a content width scrolls sideways";
    EXPECT_EQ(d.layout.padding, (std::array<float, 4>{0, 16, 0, 0})) << "the gutter of an unset scrollbar style";
    EXPECT_FALSE(f.t.scrolls.find(s)->follow_end);
    // With no layout after this build, the 600 read next is what the builder itself put in the
    // scroll state.
    build_begin(f.ui);
    view();
    build_finish(f.ui);
    EXPECT_EQ(f.t.scrolls.find(s)->content.x, 600) << "wide before layout has measured it";

    // One fixed side is enough for a relayout boundary. The content width is unset again, so
    // Scroll_H from the pass before must be cleared, not just left alone.
    o = {.width = 50};
    f.pass(view);
    EXPECT_TRUE(d.has(Node_Flag::Relayout_Boundary));
    EXPECT_FALSE(d.has(Node_Flag::Scroll_H));
}

TEST(Containers, CardsTakeTheThemeCardStyle) {
    Build_Fixture f;
    // A reference, so the theme edits between passes show up in the expected values as well.
    const Theme& th = f.t.theme;
    f.t.theme.elev.mid = {{0, 2}, 6, {0, 0, 0, 0.3f}};
    f.t.theme.elev.high = {{0, 8}, 16, {0, 0, 0, 0.4f}};
    Node c{};
    Card_Opts o;
    auto view = [&] {
        c = card(f.ui, o);
        end(f.ui);
    };
    f.pass(view);
    const Node_Data& d = f.d(c);
    EXPECT_EQ(d.style.bg, th.color.surface);
    EXPECT_EQ(d.style.border, th.color.outline_variant);
    EXPECT_EQ(d.style.border_w, 1);
    EXPECT_EQ(d.style.radius, th.radius.lg);
    EXPECT_EQ(d.style.shadow, th.elev.mid) << "mid elevation by default";
    EXPECT_EQ(d.layout.padding, (std::array<float, 4>{16, 16, 16, 16}));
    EXPECT_EQ(d.layout.gap, 12);
    EXPECT_EQ(d.layout.align, Align::Stretch);
    EXPECT_EQ(d.access.role, Role::Group);
    EXPECT_EQ(d.style.material, Material{});

    o = {.gap = 3.0f, .padding = Space_Token::xs, .align = Align::Center, .elevation = Elevation_Level::None};
    f.pass(view);
    EXPECT_EQ(d.style.shadow, Shadow_Style{}) << "elevation none: no shadow";
    EXPECT_EQ(d.layout.gap, 3);
    EXPECT_EQ(d.layout.padding[0], 4);
    EXPECT_EQ(d.layout.align, Align::Center);

    // High is given as an argument and beats the card style's Low, while the radius, not given,
    // comes from the style. The glass card after it names no elevation and falls back to Low.
    f.t.theme.card.elevation = Elevation_Level::Low;
    f.t.theme.card.radius = 2;
    o = {.elevation = Elevation_Level::High};
    f.pass(view);
    EXPECT_EQ(d.style.shadow, th.elev.high) << "the argument wins over the card style";
    EXPECT_EQ(d.style.radius, 2);
    o = {.glass = true};
    f.t.theme.material[static_cast<int>(th.glass)].panel.blur = 30;
    f.pass(view);
    EXPECT_EQ(d.style.shadow, th.elev.low);
    EXPECT_EQ(d.style.material.blur, 30);
}

TEST(Containers, AnAbsentParentStillBalancesItsScopes) {
    Ui ui;
    Node n = container(ui);  // outside a view pass: no node, a diagnostic
    EXPECT_EQ(n, no_node);
    // The scope is opened even though no node was made, so a caller can close it without checking
    // the result.
    EXPECT_EQ(ui.scopes.size(), 1u);
    close_scope(ui);
    EXPECT_FALSE(ui.tree.diags.empty());
    EXPECT_EQ(space_size(ui.tree.theme.space, Space(static_cast<Space_Token>(12))), 0) << "a token beyond the table";
}

TEST(Containers, AFollowingScrollKeepsItsPlace) {
    Build_Fixture f;
    Node s{};
    int rows = 3;
    auto view = [&] {
        s = scroll(f.ui, {.height = 100, .follow_end = true});
        for (int i = 0; i < rows; ++i) {
            // The key follows the row's index, so rows added at the end leave the earlier ones
            // matched to their nodes.
            Node r = leaf(f.ui, static_cast<std::uint64_t>(i + 1));
            set_layout(f.t, r, {.width = 100, .height = 40});
        }
        end(f.ui);
    };
    auto offset = [&] { return f.t.scrolls.find(s)->offset.y; };
    f.pass(view);
    // Three rows of 40 make 120 of content in a view of 100, so the end is at 20. Six rows put it
    // at 240 - 100 = 140.
    EXPECT_EQ(offset(), 20) << "starts at its end";
    rows = 6;
    f.pass(view);
    EXPECT_EQ(offset(), 140) << "pinned to the end while the content grows";
    EXPECT_TRUE(scroll_by(f.ui, s, {0, -50}));
    // The scroll leaves the offset at 140 - 50 = 90, and this run settles at_end before more rows
    // come.
    f.run({400, 300});
    EXPECT_FALSE(f.t.scrolls.find(s)->at_end);
    rows = 9;
    f.pass(view);
    EXPECT_EQ(offset(), 90) << "scrolled away from the end: stays where the reader is";
    // A target far past the content is cut to the end. Following then resumes, and ten rows give
    // 400 - 100 = 300.
    scroll_to(f.ui, s, {0, 1e9f});
    rows = 10;
    f.pass(view);
    EXPECT_EQ(offset(), 300) << "back at the end: follows again";
}
