// Hover reveal (painting follows the owner's hover and focus without a rebuild) and the
// queue of reveal requests taken by the views they name.
#include <gtest/gtest.h>

#include "veska/paint/paint.hpp"
#include "veska/tree/reveal.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

// Two rows, each with a filled action that shows only while its row is hovered.
struct Reveal_Fixture : Layout_Fixture {
    Node rows[2], actions[2], other;
    // Entries are registered before the first layout and paint, so the first drawing already
    // leaves the actions out.
    Reveal_Fixture() {
        Node col = box(t.root);
        for (int i = 0; i < 2; ++i) {
            rows[i] = row(col);
            actions[i] = fixed(rows[i], 20, 20);
            // The fill makes the action emit a Draw_Rect, which is what painted() looks for.
            d(actions[i]).style.bg = {1, 0, 0, 1};
        }
        // Lies outside both rows: a control for marks that spread too far, and a place to move the
        // focus to.
        other = fixed(col, 20, 20);
        d(other).set(Node_Flag::Focusable);
        register_all();
        run();
        paint();
    }
    void register_all() {
        for (int i = 0; i < 2; ++i) reveal_register(t, actions[i], rows[i], false);
    }
    // emit_dirty_layers draws only layers that are marked, so the root is marked first to get a
    // fresh command list.
    void paint() {
        mark_paint_dirty(t, t.root);
        emit_dirty_layers(t);
    }
    // A node counts as painted when some filled rectangle in the root's layer equals its own
    // exactly. Nodes are told apart by place and size alone, so this needs a current layout and no
    // two filled nodes with the same rectangle.
    bool painted(Node n) {
        for (const Draw_Cmd& c : t.layers.find(t.root)->cmds)
            if (const Draw_Rect* r = std::get_if<Draw_Rect>(&c); r && r->rect == abs(n)) return true;
        return false;
    }
    void clean() {
        for (Node n : {actions[0], actions[1], other}) d(n).clear(Node_Flag::Dirty_Paint);
    }
};

}  // namespace

TEST(Reveal, ShownOnlyWhileTheOwnerIsHovered) {
    Reveal_Fixture f;
    EXPECT_FALSE(f.painted(f.actions[0]));
    EXPECT_FALSE(reveal_visible(f.t, f.actions[1]));

    f.clean();
    // Called before t.hover changes, with the old and the new node, so it can mark the actions
    // whose visibility differs between the two.
    reveals_touch(f.t, f.t.hover, f.rows[0]);
    f.t.hover = f.rows[0];
    EXPECT_TRUE(f.d(f.actions[0]).has(Node_Flag::Dirty_Paint)) << "repainted without a rebuild";
    EXPECT_FALSE(f.d(f.actions[1]).has(Node_Flag::Dirty_Paint));
    f.paint();
    EXPECT_TRUE(f.painted(f.actions[0]));
    EXPECT_FALSE(f.painted(f.actions[1]));

    // Hovering the action itself, inside its row, keeps it shown.
    f.t.hover = f.actions[0];
    EXPECT_TRUE(reveal_visible(f.t, f.actions[0]));

    // From one row to the other: both repaint, nothing else.
    f.clean();
    // The old hover is the action and not its row, so the owner has to be found among the
    // ancestors of the hovered node.
    reveals_touch(f.t, f.actions[0], f.rows[1]);
    f.t.hover = f.rows[1];
    EXPECT_TRUE(f.d(f.actions[0]).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(f.d(f.actions[1]).has(Node_Flag::Dirty_Paint));
    EXPECT_FALSE(f.d(f.other).has(Node_Flag::Dirty_Paint));
    f.paint();
    EXPECT_FALSE(f.painted(f.actions[0]));
    EXPECT_TRUE(f.painted(f.actions[1]));
}

TEST(Reveal, FocusInsideTheOwnerShowsIt) {
    Reveal_Fixture f;
    Node button = f.fixed(f.rows[0], 10, 10);
    f.d(button).set(Node_Flag::Focusable);
    f.run();
    f.clean();
    // Unlike the hover above, the focus needs no separate reveals_touch call: set_focus marks the
    // action itself.
    set_focus(f.t, button, true);
    EXPECT_TRUE(f.d(f.actions[0]).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(reveal_visible(f.t, f.actions[0]));
    EXPECT_FALSE(reveal_visible(f.t, f.actions[1]));
    f.clean();
    set_focus(f.t, f.other, true);
    EXPECT_TRUE(f.d(f.actions[0]).has(Node_Flag::Dirty_Paint));
    EXPECT_FALSE(reveal_visible(f.t, f.actions[0]));
    // Registering the same node again replaces its entry. With the last argument true, neither
    // hover nor focus in the row is needed.
    reveal_register(f.t, f.actions[1], f.rows[1], true);
    EXPECT_TRUE(reveal_visible(f.t, f.actions[1])) << "shown regardless";
}

TEST(Reveal, UnregisteredEntriesGoAfterThePass) {
    Reveal_Fixture f;
    // A sweep drops the entries not registered since the sweep before it and then empties
    // reveals_built, the list of this pass. This first one starts a new pass for the test.
    reveals_sweep(f.t);  // the pass that built the fixture registered both
    EXPECT_EQ(f.t.reveals.size(), 2u);
    f.clean();
    reveal_register(f.t, f.actions[1], f.rows[1], false);  // the next pass registers only one
    reveals_sweep(f.t);
    EXPECT_FALSE(f.t.reveals.contains(f.actions[0]));
    EXPECT_TRUE(f.t.reveals.contains(f.actions[1]));
    // The dropped action is no longer held back by an entry, so it has to be repainted to appear.
    EXPECT_TRUE(f.d(f.actions[0]).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(f.t.reveals_built.empty());
    f.paint();
    EXPECT_TRUE(f.painted(f.actions[0])) << "an ordinary node again";
}

TEST(Reveal, AsksAreTakenOldestFirstByTheirKindOfView) {
    Ui ui;
    // Queues one ask; the flags say whether its key is an index and whether it is meant for a
    // grid.
    auto ask = [&](std::uint64_t key, bool by_index, bool grid, Reveal_At at) {
        ui.reveal_asks.push_back({key, by_index, grid, at});
    };
    ask(0, false, false, Reveal_At::Top);
    ask(7, false, false, Reveal_At::Top);
    ask(7, false, false, Reveal_At::Center);
    ask(7, true, false, Reveal_At::Nearest);
    ask(7, false, true, Reveal_At::Nearest);
    EXPECT_FALSE(reveal_taken(ui, 0, false).taken) << "key 0 never matches";
    Reveal_Taken a = reveal_taken(ui, 7, false);
    ASSERT_TRUE(a.taken);
    EXPECT_EQ(a.ask.at, Reveal_At::Top) << "the older of two";
    // Taking an ask removes it, so the same call now finds the next one with key 7. After it the
    // queue holds the key 0, the index and the grid ask.
    EXPECT_EQ(reveal_taken(ui, 7, false).ask.at, Reveal_At::Center);
    EXPECT_FALSE(reveal_taken(ui, 7, false).taken) << "the grid ask is not a plain list's";
    // A depth above 0 makes the caller a grid, which may take only the ask meant for grids. Back
    // at 0, the index ask can be taken by a caller that asks by index.
    ui.grid_depth = 1;
    EXPECT_FALSE(reveal_taken(ui, 7, true).taken) << "the index ask is a list's";
    EXPECT_TRUE(reveal_taken(ui, 7, false).taken);
    ui.grid_depth = 0;
    EXPECT_TRUE(reveal_taken(ui, 7, true).taken);
    // Only the ask with key 0 is left, since no view can take it.
    ASSERT_EQ(ui.reveal_asks.size(), 1u);
    EXPECT_EQ(ui.reveal_asks[0].key, 0u);
}
