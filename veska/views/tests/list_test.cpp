// The virtualised list: row lookup, the built range and its spacers, measured heights,
// the kept scroll place, pitch changes and the tick after event batches.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/views/list.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/testing/helpers.hpp"

using namespace vt;

namespace {

struct Range_Msg {
    std::array<std::int64_t, 2> range;
};
Range_Msg range_msg(const Ev<std::array<std::int64_t, 2>>& ev) {
    return {ev.value};
}
struct At_Msg {
    List_At at;
};
At_Msg at_msg(const Ev<List_At>& ev) {
    return {ev.value};
}

// Rows with natural heights and keys, built the way an application builds them.
struct Rows {
    std::vector<std::uint64_t> keys;  // empty: key = index + 1
    std::vector<float> heights;       // natural heights; empty: 20
    static std::uint64_t key(void* u, std::int64_t i) {
        return static_cast<Rows*>(u)->keys[static_cast<std::size_t>(i)];
    }
};

struct List_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    Node node{};
    Rows rows;
    List_Opts opts{.height = 100};
    List_Range built;

    Node view() {
        build_begin(ui);
        opts.key_user = &rows;
        if (!rows.keys.empty()) opts.key_of = Rows::key;
        built = list(ui, opts, 7);
        node = ui.scopes.back().node;
        for (std::int64_t i = built.first; i < built.last; ++i) {
            std::uint64_t k = rows.keys.empty() ? static_cast<std::uint64_t>(i + 1) : rows.keys[std::size_t(i)];
            Reconciled r = reconcile_child(ui, Kind_Tag::Custom, k, std::source_location::current(), "row");
            float h = rows.heights.empty() ? 20.0f : rows.heights[static_cast<std::size_t>(i)];
            node_get(t, r.n)->custom()->size = {100, h};
        }
        end(ui);
        build_finish(ui);
        layout(ui, {200, 300});
        return node;
    }
    List_State& s() { return *ui.lists.find(node); }
    Scroll_State& scroll() { return *t.scrolls.find(node); }
    Node_Data& child(std::uint64_t key) {
        for (Node c = node_get(t, node)->first; Node_Data* d = node_get(t, c); c = d->next)
            if (d->key == key) return *d;
        ADD_FAILURE() << "no child with key " << key;
        return *node_get(t, node);
    }
    // Where a row shows, relative to the top of the viewport.
    float screen_y(std::uint64_t key) { return child(key).abs.y - node_get(t, node)->abs.y; }
    bool view_asked() {
        list_tick(ui);
        bool asked = ui.input && ui.input->view_dirty;
        if (ui.input) ui.input->view_dirty = false;
        return asked;
    }
    std::vector<std::array<std::int64_t, 2>> ranges() {
        std::vector<std::array<std::int64_t, 2>> out;
        for (Msg_Box& m : ui.msgs)
            if (Range_Msg* r = msg_get<Range_Msg>(m)) out.push_back(r->range);
        ui.msgs.clear();
        return out;
    }
};

}  // namespace

TEST(List, RowLookupTable) {
    List_State s;
    s.count = 4;
    s.estimated = 10;
    s.gap = 2;
    s.measured[2] = 20;  // row 1
    list_tops(s);
    ASSERT_EQ(s.tops, (std::pmr::vector<float>{0, 12, 34, 46, 56}));
    struct Case {
        float y;
        std::int64_t row;
    };
    const Case cases[] = {{-5, 0}, {0, 0},     {11.9f, 0}, {12, 1},   {33, 1},
                          {34, 2}, {55.9f, 3}, {56, 4},    {1e9f, 4}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(list_row_at(s, c.y), c.row) << c.y;
    EXPECT_EQ(list_top(s, 2), 34);
    EXPECT_EQ(list_top(s, 99), 56);  // clamped to the total
    EXPECT_EQ(list_top(s, -1), 0);

    List_State f;  // fixed mode
    f.count = 10;
    f.pitch = 20;
    const Case fixed[] = {{-1, 0}, {0, 0}, {19.9f, 0}, {20, 1}, {199, 9}, {200, 10}, {1e30f, 10}};
    for (const Case& c : fixed) EXPECT_EQ(list_row_at(f, c.y), c.row) << c.y;
}

TEST(List, GivenHeightsClampNegativeAndTopsFollowInvalidation) {
    List_State s;
    s.count = 3;
    s.height_of = [](void*, std::int64_t i) { return i == 1 ? -5.0f : NAN; };
    list_tops(s);
    EXPECT_EQ(s.tops.back(), 0);
    s.height_of = [](void*, std::int64_t) { return 7.0f; };
    list_tops(s);  // still current: nothing said the heights changed
    EXPECT_EQ(s.tops.back(), 0);
    s.tops_ok = false;
    list_tops(s);
    EXPECT_EQ(s.tops.back(), 21);
}

TEST(List, FixedRowsBuildOnlyTheViewportAndSpacers) {
    List_Fixture f;
    f.opts.count = 10000;
    f.opts.row_height = 20;
    f.opts.on_range = handler_fn(range_msg);
    f.view();
    // Before its first layout the list knows no viewport height; the tick that follows
    // the layout asks for the rows that show.
    EXPECT_EQ(f.built.last, 4);
    EXPECT_TRUE(f.view_asked());
    f.view();
    EXPECT_EQ(f.built.first, 0);
    EXPECT_EQ(f.built.last, 9);
    EXPECT_TRUE(f.child(list_head_key).has(Node_Flag::Hidden));
    EXPECT_EQ(f.child(list_tail_key).layout.height, 199820);
    EXPECT_FALSE(f.child(list_tail_key).has(Node_Flag::Hidden));
    EXPECT_EQ(children(f.ui, f.node).size(), 11u);  // nine rows and two spacers
    EXPECT_EQ(f.child(1).layout.height, 20);
    EXPECT_TRUE(f.child(1).has(Node_Flag::Clips));
    EXPECT_EQ(f.scroll().content.y, 200000);
    EXPECT_EQ(f.ranges(), (std::vector<std::array<std::int64_t, 2>>{{0, 4}, {0, 9}}));
    EXPECT_EQ(at(f.ui, f.node).access.role, Role::List);

    // Scrolling within the same rows asks for nothing.
    scroll_to(f.ui, f.node, {0, 15});
    EXPECT_FALSE(f.view_asked());
    scroll_to(f.ui, f.node, {0, 400});
    EXPECT_TRUE(f.view_asked());
    f.view();
    EXPECT_EQ(f.built.first, 17);
    EXPECT_EQ(f.built.last, 29);
    EXPECT_EQ(f.child(list_head_key).layout.height, 340);
    EXPECT_EQ(f.screen_y(21), 0);  // row 20 at the viewport's top
    f.view();
    EXPECT_EQ(f.ranges(), (std::vector<std::array<std::int64_t, 2>>{{17, 29}}));
    EXPECT_FALSE(f.view_asked());
}

TEST(List, EmptyListBuildsNothing) {
    List_Fixture f;
    f.opts.estimated_height = 30;
    f.opts.on_at = handler_fn(at_msg);
    f.view();
    EXPECT_EQ(f.built.first, 0);
    EXPECT_EQ(f.built.last, 0);
    EXPECT_TRUE(f.child(list_head_key).has(Node_Flag::Hidden));
    EXPECT_TRUE(f.child(list_tail_key).has(Node_Flag::Hidden));
    EXPECT_EQ(children(f.ui, f.node).size(), 2u);
    ASSERT_EQ(f.ui.msgs.size(), 1u);
    const At_Msg* m = msg_get<At_Msg>(f.ui.msgs[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->at.first_key, 0u);
    EXPECT_TRUE(m->at.near_start);
    EXPECT_EQ(f.s().anchor_key, 0u);

    f.opts.row_height = 20;  // fixed and empty
    f.opts.estimated_height = 0;
    f.view();
    EXPECT_EQ(f.built.last, 0);
    EXPECT_TRUE(f.child(list_tail_key).has(Node_Flag::Hidden));
}

TEST(List, PitchChangeKeepsTheSameRowsInView) {
    List_Fixture f;
    f.opts.count = 1000;
    f.opts.row_height = 20;
    f.view();
    scroll_to(f.ui, f.node, {0, 600});
    f.view();
    f.opts.row_height = 30;
    f.view();
    EXPECT_EQ(f.scroll().offset.y, 900);
    EXPECT_EQ(f.built.first, 27);
    EXPECT_EQ(f.screen_y(31), 0);  // row 30 still at the top

    // At the top nothing is scaled.
    List_Fixture g;
    g.opts.count = 1000;
    g.opts.row_height = 20;
    g.view();
    g.opts.row_height = 40;
    g.view();
    EXPECT_EQ(g.scroll().offset.y, 0);
}

TEST(List, MeasuredRowKeepsTheTopRowInPlace) {
    List_Fixture f;
    f.opts.count = 100;
    f.opts.estimated_height = 50;
    f.rows.heights.assign(100, 50);
    f.rows.heights[1] = 80;  // estimated at 50, measured at 80
    f.view();
    scroll_to(f.ui, f.node, {0, 200});  // row 4 at the top by the estimates
    f.view();                           // closes with row 1 measured
    EXPECT_EQ(f.s().measured.at(2), 80);
    EXPECT_EQ(f.s().tops[4], 230);
    EXPECT_EQ(f.s().anchor_key, 5u);
    EXPECT_TRUE(f.view_asked());
    f.view();
    EXPECT_EQ(f.scroll().offset.y, 230);
    EXPECT_EQ(f.screen_y(5), 0);
    EXPECT_FALSE(f.view_asked());
    f.view();  // settled
    EXPECT_EQ(f.scroll().offset.y, 230);
    EXPECT_EQ(f.screen_y(5), 0);
}

// Rows come in at their estimate, five times their height: once laid out, the tick asks for
// the rows that fit below them, and the viewport fills (not a fifth of it, as the estimates
// had it, until some other change asked for a build).
TEST(List, RowsShorterThanTheirEstimateAskForTheRowsThatFitBelowThem) {
    List_Fixture f;
    f.opts.estimated_height = 50;
    f.opts.count = 3;  // rows as tall as their estimate: the viewport laid out, nothing moved
    f.rows.heights.assign(3, 50);
    for (std::uint64_t k = 1; k <= 3; ++k) f.rows.keys.push_back(k);
    f.view();
    EXPECT_FALSE(f.view_asked());
    f.opts.count = 100;  // another list of rows in the same list
    f.rows.heights.assign(100, 10);
    f.rows.keys.clear();
    for (std::uint64_t k = 1000; k < 1100; ++k) f.rows.keys.push_back(k);
    f.view();
    EXPECT_EQ(f.built.last, 6);  // by the estimates
    EXPECT_TRUE(f.view_asked());
    int builds = 0;
    do f.view();
    while (f.view_asked() && ++builds < 4);
    EXPECT_LT(builds, 4) << "the list settles";
    EXPECT_GE(f.built.last, 10);
    EXPECT_LE(f.screen_y(1009) + 10, 100);  // row 9 shows whole, at its laid-out place
    EXPECT_EQ(f.scroll().offset.y, 0);
}

TEST(List, InsertAboveKeepsThePlaceByKey) {
    List_Fixture f;
    f.opts.estimated_height = 50;
    for (std::uint64_t k = 100; k < 140; ++k) f.rows.keys.push_back(k);
    f.opts.count = 40;
    f.rows.heights.assign(40, 50);
    f.view();
    scroll_to(f.ui, f.node, {0, 510});  // row 10 (key 110) 10 pixels in
    f.view();
    EXPECT_EQ(f.screen_y(110), -10);
    // Five new rows above.
    f.rows.keys.insert(f.rows.keys.begin(), {1, 2, 3, 4, 5});
    f.rows.heights.insert(f.rows.heights.begin(), 5, 50);
    f.opts.count = 45;
    f.view();
    EXPECT_EQ(f.scroll().offset.y, 760);
    EXPECT_EQ(f.screen_y(110), -10);

    // Rows gone, the anchor with them: the place is left alone.
    f.rows.keys.assign({7, 8, 9});
    f.rows.heights.assign(3, 50);
    f.opts.count = 3;
    f.view();
    EXPECT_EQ(f.built.first, 0);
}

TEST(List, ReportsWhereItStands) {
    List_Fixture f;
    f.opts.estimated_height = 20;
    f.opts.count = 50;
    f.opts.on_at = handler_fn(at_msg);
    auto last_at = [&] {
        List_At last{};
        for (Msg_Box& m : f.ui.msgs)
            if (At_Msg* a = msg_get<At_Msg>(m)) last = a->at;
        f.ui.msgs.clear();
        return last;
    };
    f.view();
    EXPECT_EQ(last_at(), (List_At{.first_key = 1, .at_end = false, .near_start = true}));
    scroll_to(f.ui, f.node, {0, 900});  // the end: 1000 − 100
    EXPECT_TRUE(f.view_asked());
    f.view();
    EXPECT_TRUE(f.s().at_end);
    EXPECT_EQ(last_at(), (List_At{.first_key = 46, .at_end = true, .near_start = false}));
    f.view();
    EXPECT_TRUE(f.ui.msgs.empty());  // unchanged: nothing sent
    // Rows added below keep the rows in view where they were.
    f.opts.count = 60;
    f.view();
    EXPECT_TRUE(f.s().was_at_end);
    EXPECT_EQ(f.scroll().offset.y, 900);
    EXPECT_EQ(f.screen_y(46), 0);
}

TEST(List, RevealRequestScrollsToTheRow) {
    List_Fixture f;
    f.opts.estimated_height = 20;
    f.opts.count = 500;
    f.rows.heights.assign(500, 20);
    f.view();
    f.ui.reveal_asks.push_back({.key = 301, .at = Reveal_At::Top});
    f.view();
    EXPECT_TRUE(f.ui.reveal_asks.empty());
    EXPECT_EQ(f.scroll().offset.y, 6000);
    f.view();  // later builds aim a third down
    EXPECT_NEAR(f.screen_y(301), 33, 0.01);
    // The user scrolls: the request is dropped.
    scroll_to(f.ui, f.node, {0, 100});
    f.view();
    EXPECT_EQ(f.s().reveal_key, 0u);
    EXPECT_EQ(f.scroll().offset.y, 100);
}
