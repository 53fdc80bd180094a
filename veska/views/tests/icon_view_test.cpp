// The icon view: columns and the built range, keys in grid and free placement, clicks
// with the slow second click that renames, free-placement collisions and drops, tiles.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "veska/theme/theme_icons.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/surface/legible.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace icon_view_test {

using namespace vt;

namespace {

// One tag for the whole set of view events, so messages of different kinds can sit in one list in
// the order they were sent.
enum class What { Select, Click, Activate, Edit, Range, Place, Rename, Cancel, Context };
// The meaning of v depends on the tag: an item index for most, a packed range for Range, a text
// length for Rename. Only Place fills in drop.
struct Got {
    What what;
    std::int64_t v = 0;
    Place_Drop drop;
};
// The tag is a template argument because the handler is a plain function with nowhere to store it.
// One function per tag lets a single body serve the events that carry just an index.
template <What W>
Got int_msg(const Ev<std::int64_t>& e) {
    return {W, e.value, {}};
}
// Packs both ends into one number, first × 1000 + last. A range from 0 to 12 reads as 12, so tests
// with first at 0 can compare with last alone. The packing is ambiguous once last reaches 1000.
Got range_msg(const Ev<std::array<std::int64_t, 2>>& e) { return {What::Range, e.value[0] * 1000 + e.value[1], {}}; }
// The item in v is the lead, the tile the pointer held, while drop.items lists the tiles that
// move.
Got place_msg(const Ev<Place_Drop>& e) { return {What::Place, e.value.item, e.value}; }
// Keeps only the length of the submitted name, not its text.
Got rename_msg(const Ev<std::string_view>& e) { return {What::Rename, static_cast<std::int64_t>(e.value.size()), {}}; }

// Holds a view's options and data between builds and runs one turn at a time. The options point at
// sel and at the object itself, so an Icons must not be copied or moved after construction.
struct Icons {
    Ui ui;
    Tree& t = ui.tree;
    Selection sel;
    Icon_View_Opts opts;
    std::vector<Cell> places;  // free placement when set
    std::vector<std::string> names;
    // The item whose label is built as an editor; -1 matches no index, so none is.
    std::int64_t renaming = -1;
    std::string theme_icon;  // every tile's, when set
    Icon_Range built;
    // Set by build(), so the helpers that use it need a build first.
    Node view{};
    Vec2 viewport{400, 300};

    // The options take a plain function with a user pointer, and the user pointer is this fixture.
    // The index is unchecked, so places needs an entry for each item as soon as it is not empty.
    static Cell place(const void* u, std::int64_t i) {
        return static_cast<const Icons*>(u)->places[static_cast<std::size_t>(i)];
    }
    static std::string_view name(const void* u, std::int64_t i) {
        return static_cast<const Icons*>(u)->names[static_cast<std::size_t>(i)];
    }

    // Tiles of 96 × 100 with a gap of 8 and no padding give a pitch of 104 across and 108 down.
    // The positions, scroll offsets and drop points in the tests below are multiples of these two
    // numbers.
    explicit Icons(std::int64_t count) {
        sel.multi = true;
        opts.count = count;
        opts.selection = &sel;
        opts.height = 300;
        opts.tile = {96, 100};
        opts.gap = 8.0f;
        opts.padding = 0.0f;
        opts.on_select = handler_fn(int_msg<What::Select>);
        opts.on_click = handler_fn(int_msg<What::Click>);
        opts.on_activate = handler_fn(int_msg<What::Activate>);
        opts.on_edit = handler_fn(int_msg<What::Edit>);
        opts.on_context = handler_fn(int_msg<What::Context>);
        opts.on_range = handler_fn(range_msg);
        opts.on_place = handler_fn(place_msg);
        // The default names share the prefix "item", so a test that needs a distinct first letter
        // replaces one.
        for (std::int64_t i = 0; i < count; ++i) names.push_back("item " + std::to_string(i));
        opts.label_of = name;
        opts.label_user = this;
    }
    // Runs one full turn: open the view, add the tiles in the range it returned, close it, lay
    // out. A test that depends on the size from a finished layout calls this twice, because a
    // build can only read the layout made before it.
    void build() {
        // Free placement is switched on by filling places and stays on; clearing places later
        // would leave the callback reading an empty vector.
        if (!places.empty()) {
            opts.place_of = place;
            opts.place_user = this;
        }
        // Set before the build, so the view can already work from the surface's size when nothing
        // has been laid out yet.
        t.viewport = viewport;
        build_begin(ui);
        built = icon_view(ui, opts, 5);
        // The range is half open, and items outside it get no node at all. That is why tile() can
        // come back empty for a valid index.
        for (std::int64_t i = built.first; i < built.last; ++i) {
            Icon_Item_Opts io{.label = names[static_cast<std::size_t>(i)], .theme_icon = theme_icon};
            if (i == renaming) io.on_submit = handler_fn(rename_msg);
            icon_item(ui, i, io);
        }
        // Closes the node that icon_view left open for its tiles.
        end(ui);
        build_finish(ui);
        layout(ui, viewport);
        // The fixture builds a single icon view, so the first entry is the one.
        view = t.icon_views.begin()->first;
    }
    Icon_View_State& s() { return *t.icon_views.find(view); }
    std::vector<Got> take() {
        std::vector<Got> out;
        for (Msg_Box& m : ui.msgs)
            if (Got* g = msg_get<Got>(m)) out.push_back(*g);
        ui.msgs.clear();
        return out;
    }
    // Goes through take(), so messages with other tags are lost as well. To check two kinds from
    // one action, call take() once and look through its result.
    std::vector<std::int64_t> sent(What w) {
        std::vector<std::int64_t> out;
        for (const Got& g : take())
            if (g.what == w) out.push_back(g.v);
        return out;
    }
    bool key(Key k, Mods m = {}) {
        // The key call acts on the focused view, so the focus is set first.
        set_focus(ui, view, true);
        return icon_view_key(ui, k, m);
    }
    // The built tile of an item, found through its row reference.
    Node tile(std::int64_t i) {
        // References can outlast their nodes, so only live ones count. An item outside the built
        // range gives no_node.
        for (auto& [n, r] : input_of(ui).row_refs)
            if (r.view == view && r.index == i && node_live(t, n)) return n;
        return no_node;
    }
    Cell cell(std::int64_t i) { return s().cells[static_cast<std::size_t>(i)]; }
};

Mods shift() { return Mods{}.set(Mod::Shift); }
Mods ctrl() { return Mods{}.set(Mod::Ctrl); }

}  // namespace

TEST(Icon_View, ColumnsFitTheWidthAndTheRangeCoversTheRowsInView) {
    Icons v(1000);
    v.build();  // 400 wide: (400 + 8) / 104 = 3.9 → 3 columns
    EXPECT_EQ(v.s().cols, 3);
    EXPECT_EQ(v.built.first, 0);
    // The range ends on a whole row, here a multiple of three columns.
    EXPECT_EQ(v.built.last % 3, 0);
    EXPECT_LT(v.built.last, 60) << "only the rows near the viewport are built";
    // The range starts at 0, so the packed value equals built.last.
    EXPECT_EQ(v.sent(What::Range), (std::vector<std::int64_t>{v.built.last}));
    v.build();
    EXPECT_TRUE(v.sent(What::Range).empty()) << "an unchanged range is not sent again";
    // Tiles flow left to right: item 4 in the second row's second place.
    Rect a = node_get(v.t, v.tile(0))->abs, b = node_get(v.t, v.tile(4))->abs;
    // One column apart is 96 + 8, and one row apart below is 100 + 8.
    EXPECT_FLOAT_EQ(b.x - a.x, 104);
    EXPECT_FLOAT_EQ(b.y - a.y, 108);

    Icons narrow(5);
    // (190 + 8) / 104 = 1.9 rounds down to one column.
    narrow.viewport = {190, 300};  // 1.9 tiles
    narrow.build();
    narrow.build();
    EXPECT_EQ(narrow.s().cols, 1);
    Icons empty(0);
    empty.build();
    EXPECT_EQ(empty.built.first, 0);
    EXPECT_EQ(empty.built.last, 0);
}

TEST(Icon_View, ResizingKeepsTheTopItemAtTheTop) {
    Icons v(600);
    // (624 + 8) / 104 = 6.08, so six columns; at 416 wide, 424 / 104 = 4.08 gives four.
    v.viewport = {624, 300};  // 6 columns
    v.build();
    v.build();
    ASSERT_EQ(v.s().cols, 6);
    // Item 60 starts row 60 / 6 = 10, so the offset is 10 × 108 + 20 = 1100.
    scroll_to(v.ui, v.s().list, {0, 108 * 10 + 20});  // item 60 at the top, 20 px into its row
    v.viewport = {416, 300};                          // 4 columns, once laid out at that width
    v.build();
    v.build();
    ASSERT_EQ(v.s().cols, 4);
    // With four columns item 60 starts row 60 / 4 = 15. The offset becomes 15 × 108 + 20 = 1640,
    // keeping the 20 pixels scrolled into the row.
    EXPECT_FLOAT_EQ(v.t.scrolls.find(v.s().list)->offset.y, 108 * 15 + 20) << "item 60 is in row 15 now";
}

TEST(Icon_View, ArrowsAndPagesInAGrid) {
    Icons v(10);
    v.build();  // 3 columns: rows 0-2, 3-5, 6-8, 9
    struct Case {
        std::int64_t from;
        Key key;
        std::int64_t to;
    };
    // Without a cursor any of the four arrows goes to item 0. At an edge the cursor stays, but the
    // key is still used and the selection is still sent. Down from 7 would reach 10, which does
    // not exist, so it stops at the last item, 9.
    const Case cases[] = {
        {-1, Key::Right, 0}, {-1, Key::Left, 0}, {-1, Key::Down, 0}, {-1, Key::Up, 0}, {4, Key::Left, 3},
        {0, Key::Left, 0},   {9, Key::Right, 9}, {1, Key::Up, 1},    {4, Key::Up, 1},  {7, Key::Down, 9},
        {9, Key::Down, 9},   {5, Key::Home, 0},  {2, Key::End, 9},
    };
    for (const Case& c : cases) {
        selection_set(v.sel, c.from);
        // Drops what the build or the previous case left in the queue.
        v.take();
        EXPECT_TRUE(v.key(c.key)) << key_name(c.key);
        EXPECT_EQ(v.sel.cursor, c.to) << c.from << " " << key_name(c.key);
        EXPECT_EQ(v.sent(What::Select), (std::vector<std::int64_t>{c.to}));
    }
    // Shift extends from the anchor.
    selection_set(v.sel, 1);
    v.key(Key::Down, shift());
    // The range runs in item order from the anchor 1 to the cursor 4, not as a rectangle of tiles,
    // so 2 and 3 are included.
    EXPECT_EQ(std::set<std::int64_t>(v.sel.rows.begin(), v.sel.rows.end()), (std::set<std::int64_t>{1, 2, 3, 4}));
    // An arrow with Ctrl moves the cursor unless the window holds it as a shortcut.
    selection_set(v.sel, 4);
    EXPECT_TRUE(v.key(Key::Right, ctrl()));
    EXPECT_EQ(v.sel.cursor, 5);
    // Only this exact combination is held back; Ctrl+Left below still moves the cursor.
    shortcut(v.ui, "Ctrl+Right", box_msg(Got{What::Click, 99, {}}));
    EXPECT_FALSE(v.key(Key::Right, ctrl())) << "the window's shortcut goes first";
    EXPECT_EQ(v.sel.cursor, 5);
    EXPECT_TRUE(v.key(Key::Left, ctrl()));
    EXPECT_EQ(v.sel.cursor, 4);

    // Page keys move by the rows that show, minus one.
    Icons p(400);
    p.opts.height = 2 * 108;  // exactly two rows
    p.build();
    p.build();
    selection_set(p.sel, 0);
    EXPECT_TRUE(p.key(Key::Page_Down));
    // Two rows show, so a page is 2 - 1 = 1 row, or three items.
    EXPECT_EQ(p.sel.cursor, 3);
    Icons q(400);
    q.opts.height = 10 * 108;
    q.viewport = {400, 1200};
    q.build();
    q.build();
    selection_set(q.sel, 0);
    EXPECT_TRUE(q.key(Key::Page_Down));
    // Ten rows show, so a page is 9 rows of 3, or 27 items. The surface is 1200 high to leave room
    // for the 1080 of the list.
    EXPECT_EQ(q.sel.cursor, 27);
    EXPECT_TRUE(q.key(Key::Page_Up));
    EXPECT_EQ(q.sel.cursor, 0);
}

TEST(Icon_View, EnterSpaceSelectAllAndRenameKeys) {
    Icons v(5);
    v.build();
    EXPECT_FALSE(v.key(Key::Enter)) << "no cursor";
    EXPECT_FALSE(v.key(Key::F2));
    selection_set(v.sel, 2);
    EXPECT_TRUE(v.key(Key::Enter));
    EXPECT_EQ(v.sent(What::Activate), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(v.key(Key::F2));
    EXPECT_EQ(v.sent(What::Edit), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(v.key(Key::Space));
    // The toggle takes the item out of the selection, since selection_set had put it in.
    EXPECT_FALSE(selection_contains(v.sel, 2)) << "Space toggles the cursor's item";
    EXPECT_TRUE(v.key(Key::A, ctrl()));
    EXPECT_EQ(v.sel.rows.size(), 5u);
    EXPECT_FALSE(v.key(Key::A)) << "A alone is not select-all";

    shortcut(v.ui, "Enter", box_msg(Got{What::Click, 99, {}}));
    EXPECT_FALSE(v.key(Key::Enter)) << "an application shortcut for Enter goes first";
    EXPECT_TRUE(v.key(Key::Enter, ctrl())) << "other modifiers are the view's";

    Icons single(5);
    single.sel.multi = false;
    single.build();
    // A single-choice selection cannot hold more than one item, so select-all goes unused.
    EXPECT_FALSE(single.key(Key::A, ctrl()));
    Icons none(0);
    none.build();
    EXPECT_FALSE(none.key(Key::Down)) << "an empty view takes no keys";
}

TEST(Icon_View, ArrowsInFreePlacementGoToTheNearestItemThatWay) {
    Icons v(5);
    v.places = {{0, 0}, {2, 0}, {1, 1}, {0, 3}, {5, 5}};
    v.build();
    struct Case {
        std::int64_t from;
        Key key;
        std::int64_t to;
    };
    // The score is the distance along the arrow squared plus 4 times the distance across squared,
    // and the lowest wins. Up from (5, 5) gives (2, 0) a score of 25 + 4 × 9 = 61 and (1, 1) a
    // score of 16 + 4 × 16 = 80, so item 1 wins although item 2 is nearer in rows.
    const Case cases[] = {
        {0, Key::Right, 1},  // (2, 0) scores 2² = 4, (1, 1) 1 + 4 × 1 = 5
        {0, Key::Down, 2},   // (1, 1) scores 5, (0, 3) 9
        {1, Key::Left, 0},   // (0, 0) scores 4, (1, 1) 5
        {3, Key::Up, 2},     // (1, 1) scores 4 + 4 = 8, (0, 0) 9
        {4, Key::Up, 1},     {4, Key::Down, 4},  // nothing below: handled, no move
        {2, Key::Home, 0},   {0, Key::End, 4},
    };
    for (const Case& c : cases) {
        selection_set(v.sel, c.from);
        EXPECT_TRUE(v.key(c.key));
        EXPECT_EQ(v.sel.cursor, c.to) << c.from << " " << key_name(c.key);
    }
    selection_set(v.sel, -1);
    EXPECT_TRUE(v.key(Key::Right));
    EXPECT_EQ(v.sel.cursor, 0) << "without a cursor the first item in cell order";
}

TEST(Icon_View, ASlowSecondClickRenamesUnlessADoubleClickFollows) {
    Icons v(4);
    v.build();
    Node tile = v.tile(1);
    ASSERT_NE(tile, no_node);
    v.take();
    // Two clocks are set together: event_ms is when the button event happened, now_ms is the time
    // the tick compares with.
    auto at = [&](double ms) {  // a click handled as it comes
        v.t.now_ms = ms;
        input_of(v.ui).event_ms = ms;
    };
    at(1000);
    ASSERT_TRUE(click(v.ui, tile));
    EXPECT_EQ(v.t.focus, v.view);
    EXPECT_EQ(v.sel.cursor, 1);
    auto got = v.take();
    // The selection change and the click are two messages, with the click second.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].what, What::Click);
    // The tick sends a waiting rename once its time has come, so calling it here shows that none
    // is waiting.
    icon_view_tick(v.ui);
    EXPECT_TRUE(v.take().empty()) << "the first click selects; it asks for no rename";

    at(2000);  // a slow second click on the only selected item
    click(v.ui, tile);
    v.take();
    // 400 ms after the click at 2000 the rename still waits; one more millisecond releases it.
    v.t.now_ms = 2400;
    icon_view_tick(v.ui);
    EXPECT_TRUE(v.sent(What::Edit).empty()) << "not before 401 ms";
    v.t.now_ms = 2401;
    icon_view_tick(v.ui);
    EXPECT_EQ(v.sent(What::Edit), (std::vector<std::int64_t>{1}));
    icon_view_tick(v.ui);
    EXPECT_TRUE(v.sent(What::Edit).empty()) << "sent once";

    at(5000);
    click(v.ui, tile);  // slow again: a rename waits …
    // 300 ms after the last click is inside the double-click time, so the item is activated and
    // the waiting rename is dropped.
    at(5300);
    click(v.ui, tile);  // … but this makes it a double click
    EXPECT_EQ(v.sent(What::Activate), (std::vector<std::int64_t>{1}));
    // Well past 5000 + 401, when the dropped rename would have been due.
    v.t.now_ms = 6000;
    icon_view_tick(v.ui);
    EXPECT_TRUE(v.sent(What::Edit).empty());

    // With Ctrl the click toggles and sends no click message.
    at(9000);
    // The click reads the modifiers from the input state, so they are set there and cleared again
    // afterwards.
    input_of(v.ui).key_mods = ctrl();
    click(v.ui, v.tile(3));
    EXPECT_EQ(std::set<std::int64_t>(v.sel.rows.begin(), v.sel.rows.end()), (std::set<std::int64_t>{1, 3}));
    EXPECT_TRUE(v.sent(What::Click).empty());
    // A second click on one of several selected items asks for no rename.
    input_of(v.ui).key_mods = {};
    at(11000);
    // Item 3 is selected but so is item 1, and a rename needs the clicked item to be the only one
    // selected.
    click(v.ui, v.tile(3));
    v.t.now_ms = 12000;
    icon_view_tick(v.ui);
    EXPECT_TRUE(v.sent(What::Edit).empty());
}

// A double click is timed by its button events, not by when the program gets to them.
TEST(Icon_View, ADoubleClickIsTimedByItsEvents) {
    struct Case {
        const char* what;
        double second_event_ms, second_handled_ms;
        bool activated;
    };
    // Only the difference of the event times counts, and it must be below 400 ms: 1399 - 1000 =
    // 399 activates, 400 does not. The first two rows pull the two clocks apart to show that the
    // handling time has no say.
    const Case cases[] = {
        {"presses 150 ms apart handled 600 ms apart (a loaded machine)", 1150, 1600, true},
        {"presses 600 ms apart handled in one turn", 1600, 1000, false},
        {"presses 399 ms apart", 1399, 1399, true},
        {"presses 400 ms apart", 1400, 1400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Icons v(4);
        v.build();
        Node tile = v.tile(2);
        ASSERT_NE(tile, no_node);
        v.t.now_ms = 1000;
        input_of(v.ui).event_ms = 1000;
        ASSERT_TRUE(click(v.ui, tile));
        v.t.now_ms = c.second_handled_ms;
        input_of(v.ui).event_ms = c.second_event_ms;
        ASSERT_TRUE(click(v.ui, tile));
        EXPECT_EQ(v.sent(What::Activate), c.activated ? std::vector<std::int64_t>{2} : std::vector<std::int64_t>{});
    }
}

TEST(Icon_View, APressAndReleaseOnATileIsAClick) {
    Icons v(4);
    v.build();
    Rect r = node_get(v.t, v.tile(2))->abs;
    // A point inside the tile, centred across and 10 pixels below its top edge.
    Vec2 p{r.x + r.w / 2, r.y + 10};
    v.t.now_ms = 1000;
    pointer_move(v.ui, p, true);
    pointer_button(v.ui, Mouse_Button::Left, true, p);
    pointer_button(v.ui, Mouse_Button::Left, false, p);
    EXPECT_EQ(v.sel.cursor, 2);
    EXPECT_EQ(v.sent(What::Click), (std::vector<std::int64_t>{2}));
}

TEST(Icon_View, TheRenameEditorFloatsOverTheLabelWithTheStemSelected) {
    Icons v(3);
    v.names[1] = "report.tar.gz";
    v.build();
    v.renaming = 1;
    // A second build turns the existing label into an editor, as when a rename starts on a view
    // that is already showing.
    v.build();
    Text_Area_State* field = nullptr;
    Node fn{};
    // A single text area exists here, so the loop ends up with it.
    for (auto& [n, st] : text_areas(v.t).areas) fn = n, field = &st;
    ASSERT_NE(field, nullptr) << "a wrapping text area over the label";
    EXPECT_EQ(text_areas(v.t).focus_request, fn);
    EXPECT_EQ(field->anchor, (Pos{0, 0}));
    EXPECT_EQ(field->caret, (Pos{0, 10})) << "report.tar";
    EXPECT_EQ(field->max_lines, 8);
    EXPECT_TRUE(field->no_frame) << "the card is its frame";
    Node card_node = node_get(v.t, fn)->parent;
    const Node_Data* card = node_get(v.t, card_node);
    // 2 × 96 = 192 fits into the 400 of the view. In the 120 wide view below it does not, and the
    // card falls back to one tile's 96.
    EXPECT_FLOAT_EQ(card->layout.width, 192) << "two tiles where the view has room";
    const Overlay_Rule* rule = v.t.overlay_rules.find(card_node);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->placement, Placement::Over);
    EXPECT_EQ(rule->align, Align::Center);
    EXPECT_NE(rule->within, no_node) << "kept inside the view";

    Icons small(3);
    small.viewport = {120, 300};
    small.build();
    small.renaming = 0;
    small.build();
    for (auto& [n, st] : text_areas(small.t).areas) fn = n;
    EXPECT_FLOAT_EQ(node_get(small.t, node_get(small.t, fn)->parent)->layout.width, 96)
        << "never narrower than a tile";
}

TEST(Icon_View, RememberedCellsCollideToTheNearestFreeCell) {
    Icons v(6);
    // 2 and 3 collide with 0 at (3, 3), up-left of which 1 sits; 5 asks for a cell out of range.
    v.places = {{3, 3}, {2, 2}, {3, 3}, {3, 3}, {-1, 0}, {1'000'000'000'000, 7}};
    // Items with a usable cell are placed first, the lower index winning a shared one. Items
    // without one then fill the free cells from (0, 0) downwards, so 4 and 5 do not push anyone
    // aside.
    v.build();
    EXPECT_EQ(v.cell(0), (Cell{3, 3})) << "the lower index keeps the cell";
    EXPECT_EQ(v.cell(2), (Cell{3, 2})) << "up, as up-left is taken";
    EXPECT_EQ(v.cell(3), (Cell{4, 2})) << "then up-right";
    EXPECT_EQ(v.cell(4), (Cell{0, 0})) << "no cell: the fill order";
    EXPECT_EQ(v.cell(5), (Cell{0, 1})) << "a cell out of range counts as none";

    Cell_Map taken{{cell_key({0, 0}), 0}};
    // The search starts up-left of the taken cell, but there the column or row would be negative.
    // The first usable neighbour is the one to the right.
    EXPECT_EQ(icon_view_free_near(taken, {0, 0}), (Cell{1, 0})) << "never a negative column";
}

TEST(Icon_View, NewItemsFillTheColumnsTopToBottom) {
    Icons v(4);
    v.places = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    // 3 × 108 = 324 fits exactly three cells, and the surface is made 400 high so the view gets
    // that height.
    v.opts.height = 3 * 108;  // three cells a column
    v.viewport = {400, 400};
    v.build();
    v.build();
    ASSERT_EQ(v.s().per_col, 3);
    EXPECT_EQ(v.cell(0), (Cell{0, 0}));
    EXPECT_EQ(v.cell(1), (Cell{0, 1}));
    EXPECT_EQ(v.cell(2), (Cell{0, 2}));
    EXPECT_EQ(v.cell(3), (Cell{1, 0}));
    // The fourth item starts column 1, one pitch of 104 to the right.
    EXPECT_FLOAT_EQ(node_get(v.t, v.tile(3))->layout.offset.x, 104);
}

TEST(Icon_View, RowsBroughtIntoViewAfterTheBuildAskForAnother) {
    // Built before its surface had a size (a layer surface before its first configure): only
    // the top rows' tiles are made.
    Icons v(2);
    // Item 0 sits in row 4, which starts at 4 × 108 = 432: out of view on an empty surface, in
    // view on one 600 high.
    v.places = {{3, 4}, {0, 0}};
    // With no fixed height and a flex of 1 the view takes its height from the surface.
    v.opts.height = 0;
    v.opts.flex = 1;
    v.viewport = {0, 0};
    v.build();
    EXPECT_EQ(v.tile(0), no_node);
    EXPECT_NE(v.tile(1), no_node);
    // The first size lays the tree out again without a build; the next turn asks for one.
    v.viewport = {800, 600};
    v.t.viewport = v.viewport;
    // Lays out without a build, so the tile of item 0 is still missing although its row now shows.
    layout(v.ui, v.viewport);
    // Cleared first, so that a set flag can only come from the tick.
    input_of(v.ui).view_dirty = false;
    icon_view_tick(v.ui);
    EXPECT_TRUE(input_of(v.ui).view_dirty) << "row 4 is in view now";
    v.build();
    EXPECT_NE(v.tile(0), no_node);
    input_of(v.ui).view_dirty = false;
    icon_view_tick(v.ui);
    EXPECT_FALSE(input_of(v.ui).view_dirty) << "once built as laid out, no more";
}

TEST(Icon_View, NoTwoItemsShareACellWhenTheRingsAreFull) {
    // 64 × 64 cells hold the corner cell and its 63 rings; the rest must go elsewhere.
    std::int64_t n = 64 * 64 + 5;
    Icons v(n);
    // With one wanted cell for the whole set, the search around it must fill up: 64 × 64 = 4096
    // items fit and 5 are left over.
    v.places.assign(static_cast<std::size_t>(n), Cell{0, 0});
    v.build();
    std::set<Cell> seen;
    for (std::int64_t i = 0; i < n; ++i) {
        Cell c = v.cell(i);
        EXPECT_TRUE(cell_usable(c));
        // insert reports false in second when the cell was already there, which is how a shared
        // cell shows up.
        EXPECT_TRUE(seen.insert(c).second) << "item " << i << " shares " << c[0] << ", " << c[1];
    }
    // Dropping onto full rings also lands on free cells.
    std::vector<std::int64_t> items{n - 1, n - 2};
    // The two dragged items leave their own cells, so the loop below compares only with the n - 2
    // that stay.
    std::vector<Cell> cells = icon_view_drop_cells(v.s(), items, n - 1, {0, 0});
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_NE(cells[0], cells[1]);
    for (Cell c : cells)
        for (std::int64_t i = 0; i < n - 2; ++i) EXPECT_NE(c, v.cell(i));
}

TEST(Icon_View, DroppedTilesKeepTheirArrangementWhereThereIsRoom) {
    Icons v(5);
    v.places = {{0, 0}, {0, 1}, {1, 0}, {3, 1}, {6, 6}};
    v.build();
    std::vector<std::int64_t> items{0, 1, 2};
    // The lead moves from (0, 0) to (2, 0), and the others shift by the same two columns: (0, 1)
    // to (2, 1) and (1, 0) to (3, 0). With the target (2, 1) below, item 2 would land on (3, 1),
    // which is taken, and goes up-left of it to (2, 0).
    EXPECT_EQ(icon_view_drop_cells(v.s(), items, 0, {2, 0}), (std::vector<Cell>{{2, 0}, {2, 1}, {3, 0}}));
    // Item 3 holds (3, 1): only the tile that would land there moves to the nearest free cell.
    EXPECT_EQ(icon_view_drop_cells(v.s(), items, 0, {2, 1}), (std::vector<Cell>{{2, 1}, {2, 2}, {2, 0}}));
    // Near the left edge columns stop at 0.
    std::vector<std::int64_t> pair{2, 3};
    // The lead, item 3, moves from (3, 1) to (0, 3), a shift of -3 and +2. Item 2 at (1, 0) would
    // land in column -2, so its column becomes 0 and it ends at (0, 2).
    EXPECT_EQ(icon_view_drop_cells(v.s(), pair, 3, {0, 3}), (std::vector<Cell>{{0, 2}, {0, 3}}));

    // The drop routing step: the cell under the pointer, the cells, the lead, to `on_place`.
    Rect stack = node_get(v.t, v.s().stack)->abs;
    v.take();
    // Two pitches and 5 pixels to the right of the stack's corner lies in column 2, and 5 pixels
    // down lies in row 0.
    ASSERT_TRUE(icon_view_drop(v.ui, v.view, items, 0, {stack.x + 2 * 104 + 5, stack.y + 5}));
    auto got = v.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].drop.cell, (Cell{2, 0}));
    EXPECT_EQ(got[0].drop.items, items);
    EXPECT_EQ(got[0].drop.cells, (std::vector<Cell>{{2, 0}, {2, 1}, {3, 0}}));
    EXPECT_EQ(got[0].v, 0);
    EXPECT_EQ(icon_view_of(v.ui, v.tile(1)), v.view);
}

TEST(Icon_View, TilesSizeTheirGlyphsAndPictures) {
    Icons v(2);
    v.build();
    const Node_Data* tile = node_get(v.t, v.tile(0));
    const Node_Data* glyph = node_get(v.t, tile->first);
    ASSERT_NE(glyph, nullptr);
    EXPECT_FLOAT_EQ(glyph->rect.w, 40) << "a 54 box, a glyph of 40";

    Icons small(2);
    small.opts.tile = {40, 60};
    small.build();
    const Node_Data* g2 = node_get(small.t, node_get(small.t, small.tile(0))->first);
    // The glyph is 20/27 of its box, as 40 is of 54. With the box held at 40 that makes about
    // 29.6.
    EXPECT_NEAR(g2->rect.w, 40.0f * 20 / 27, 0.01) << "the box is never below 40";

    Icons pic(2);
    pic.opts.variant = Icon_View_Variant::Pictures;
    // An empty tile size lets the variant choose its own, here 168 wide.
    pic.opts.tile = {};
    // Built by hand instead of through build(), because the items need an action, which the
    // fixture does not pass.
    build_begin(pic.ui);
    auto r = icon_view(pic.ui, pic.opts, 5);
    for (std::int64_t i = r.first; i < r.last; ++i) icon_item(pic.ui, i, {.label = "x", .action = box_msg(Got{})});
    end(pic.ui);
    build_finish(pic.ui);
    layout(pic.ui, pic.viewport);
    pic.view = pic.t.icon_views.begin()->first;
    const Node_Data* pt = node_get(pic.t, pic.tile(0));
    EXPECT_FLOAT_EQ(pt->rect.w, 168);
    const Node_Data* box = node_get(pic.t, pt->first);
    EXPECT_FLOAT_EQ(box->rect.w, 156);
    Node slot = no_node;
    // Walks the box's children until node_get finds no further node, and picks the slot by its
    // key.
    for (Node c = box->first; const Node_Data* d = node_get(pic.t, c); c = d->next)
        if (d->key == 3) slot = c;
    ASSERT_NE(slot, no_node);
    EXPECT_FLOAT_EQ(node_get(pic.t, slot)->rect.x, 108);
    EXPECT_FLOAT_EQ(node_get(pic.t, slot)->rect.y, 108);
}

TEST(Icon_View, LabelsOverAnythingGetAHaloOrTheBackdropsInk) {
    // The halo takes the opposite of the ink, so the text keeps an edge whatever lies behind it.
    EXPECT_EQ(tile_halo({1, 1, 1, 1}).color, (Color{0, 0, 0, 0.9f})) << "a white ink gets a black halo";
    EXPECT_EQ(tile_halo({0.05f, 0.05f, 0.05f, 1}).color, (Color{1, 1, 1, 0.9f}));
    EXPECT_EQ(tile_halo({1, 1, 1, 1}).passes, 4);

    Icons v(2);
    v.opts.label_over = Label_Over::Anything;
    v.t.theme.icon_view.ink = Color{1, 1, 1, 1};
    selection_set(v.sel, 1);
    v.build();
    // The label is the last child of a tile.
    Node label0 = node_get(v.t, v.tile(0))->last, label1 = node_get(v.t, v.tile(1))->last;
    EXPECT_EQ(node_get(v.t, label0)->style.glow.color, (Color{0, 0, 0, 0.9f}));
    EXPECT_EQ(node_get(v.t, label1)->style.glow, Glow{}) << "a selected tile gets no halo";

    // Once a backdrop map arrives the unselected labels are measured against it.
    v.t.backdrop.columns = v.t.backdrop.rows = 1;
    v.t.backdrop.cell = 4096;
    v.t.backdrop.values = {250};  // almost white behind
    v.build();
    EXPECT_TRUE(v.t.legibles.contains(label0));
    EXPECT_FALSE(v.t.legibles.contains(label1));
    EXPECT_EQ(node_get(v.t, label0)->style.fg, (Color{0, 0, 0, 1})) << "white ink cannot reach 4.5 over white";
    v.t.backdrop.values = {5};
    // Measures the registered labels again without a build, so a changed backdrop alone can turn
    // the ink back to white.
    legible_pass(v.ui);
    EXPECT_EQ(node_get(v.t, label0)->style.fg, (Color{1, 1, 1, 1}));
}

TEST(Icon_View, TheFirstTwoBuildsNeverAnimate) {
    Icons v(4);
    v.opts.animate = true;
    v.build();
    EXPECT_FALSE(v.s().animate);
    v.build();
    EXPECT_FALSE(v.s().animate);
    v.build();
    // By the third build there are places from an earlier layout to move from; prev holds one for
    // each of the four tiles.
    EXPECT_TRUE(v.s().animate);
    EXPECT_EQ(v.s().prev.size(), 4u) << "the tiles' places before the build";
}

TEST(Icon_View, DraggingTilesToOtherCellsSendsTheirNewCells) {
    Icons v(3);
    v.places = {{0, 0}, {0, 1}, {3, 0}};
    v.build();
    v.take();
    Rect r = node_get(v.t, v.tile(0))->abs;
    Vec2 p{r.x + 20, r.y + 20};
    pointer_move(v.ui, p, true);
    pointer_button(v.ui, Mouse_Button::Left, true, p);
    pointer_move(v.ui, {p.x + 7, p.y}, true);
    EXPECT_EQ(v.t.drag_source, no_node) << "7 pixels are no drag yet";
    // Two columns right and one row down from tile 0 at (0, 0), so the pointer is over cell (2,
    // 1).
    Vec2 to{p.x + 2 * 104, p.y + 108};
    pointer_move(v.ui, to, true);
    EXPECT_EQ(v.t.drag_source, v.tile(0));
    EXPECT_EQ(v.t.drag_over, v.view);
    pointer_button(v.ui, Mouse_Button::Left, false, to);
    std::vector<Got> got = v.take();
    // The press turned into a drag, so the release sends the drop alone.
    ASSERT_EQ(got.size(), 1u) << "a drop, no click";
    EXPECT_EQ(got[0].what, What::Place);
    EXPECT_EQ(got[0].drop.cell, (Cell{2, 1}));
    EXPECT_EQ(got[0].drop.items, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(got[0].drop.cells, (std::vector<Cell>{{2, 1}}));
    EXPECT_EQ(v.t.drag_source, no_node);

    // A selected tile drags the whole selection, keeping its arrangement.
    v.sel.rows = {0, 1};
    // The drop before only sent a message; places is unchanged, so tile 0 is still at (0, 0) and
    // the point p still lies on it.
    v.sel.cursor = 0;
    pointer_move(v.ui, p, true);
    pointer_button(v.ui, Mouse_Button::Left, true, p);
    Vec2 right{p.x + 104, p.y};
    pointer_move(v.ui, right, true);
    pointer_button(v.ui, Mouse_Button::Left, false, right);
    got = v.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].drop.items, (std::vector<std::int64_t>{0, 1}));
    // Both items shift by one column: (0, 0) to (1, 0) and (0, 1) to (1, 1).
    EXPECT_EQ(got[0].drop.cells, (std::vector<Cell>{{1, 0}, {1, 1}}));

    // Escape ends a drag without a drop.
    pointer_move(v.ui, p, true);
    pointer_button(v.ui, Mouse_Button::Left, true, p);
    pointer_move(v.ui, right, true);
    EXPECT_TRUE(icon_view_drag_key(v.ui, Key::Escape, {}));
    // The button comes up after the drag has ended, and must send neither a drop nor a click.
    pointer_button(v.ui, Mouse_Button::Left, false, right);
    EXPECT_TRUE(v.take().empty());
}

TEST(Icon_View, ASecondaryPressOnATileAsksForItsMenu) {
    Icons v(4);
    v.build();
    v.sel.rows = {0, 1};
    v.sel.cursor = 0;
    v.take();
    // Presses through the pointer routing, so the selection, the focus and the menu request are
    // tested together.
    auto press = [&](std::int64_t i) {
        Rect r = node_get(v.t, v.tile(i))->abs;
        Vec2 p{r.x + 30, r.y + 30};
        pointer_move(v.ui, p, true);
        pointer_button(v.ui, Mouse_Button::Right, true, p);
        pointer_button(v.ui, Mouse_Button::Right, false, p);
    };
    press(1);
    EXPECT_EQ(v.sent(What::Context), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(v.sel.rows.size(), 2u) << "a selected item keeps the selection";
    press(3);
    EXPECT_EQ(v.sent(What::Context), (std::vector<std::int64_t>{3}));
    // An item outside the selection replaces it, so that the menu speaks for the tile under the
    // pointer.
    EXPECT_EQ(std::set<std::int64_t>(v.sel.rows.begin(), v.sel.rows.end()), (std::set<std::int64_t>{3}));
    EXPECT_EQ(v.t.focus, v.view);
}

TEST(Icon_View, TypedTextSelectsTheNextItemWithThatPrefix) {
    Icons v(12);
    v.names[7] = "notes";
    v.build();
    set_focus(v.ui, v.view, true);
    v.take();
    // The other items start with "item", so "n" can only match item 7.
    EXPECT_TRUE(type_ahead_text(v.ui, "n"));
    EXPECT_EQ(v.sel.cursor, 7);
    EXPECT_EQ(v.sent(What::Select), (std::vector<std::int64_t>{7}));
}

TEST(Icon_View, TilesTakeTheViewsDragRegistration) {
    Icons v(4);
    v.opts.dnd.drag = "files";
    v.build();
    v.sel.rows = {0, 1, 2};
    v.sel.cursor = 0;
    // The drag count is taken when the tiles are built, so the new selection needs another build
    // to show up.
    v.build();
    const Drag_Registry& r = input_of(v.ui).drag;
    ASSERT_TRUE(r.sources.contains(v.tile(1)));
    EXPECT_EQ(r.sources.find(v.tile(1))->count, 3) << "a selected tile drags the selection";
    EXPECT_EQ(r.sources.find(v.tile(3))->count, 1);
    // The tag is the item's index, which tells the dragged tiles apart.
    EXPECT_EQ(r.sources.find(v.tile(3))->tag, 3u);
    v.opts.dnd.drag = {};
    v.build();
    // Building without a drag kind takes the earlier registration away again.
    EXPECT_FALSE(r.sources.contains(v.tile(1)));
}

TEST(Icon_View, ABackdropMapArrivingTurnsHalosIntoMeasuredInks) {
    Icons v(1);
    v.opts.label_over = Label_Over::Anything;
    v.t.theme.icon_view.ink = Color{1, 1, 1, 1};
    v.build();
    Node label = node_get(v.t, v.tile(0))->last;
    EXPECT_EQ(node_get(v.t, label)->style.glow.passes, 4) << "no map yet: the static halo";
    // Two columns of 100 px: dark on the left, light on the right; the map lists one value too few.
    std::uint8_t cells[] = {10, 250, 10};
    platform::Ev_Backdrop_Map e{.columns = 2, .rows = 2, .cell = 100, .origin = {0, 0}, .cells = cells};
    EXPECT_TRUE(backdrop_map_take(v.ui, e));
    // Three values at two columns make one full row, and the single value left over does not count
    // as a second.
    EXPECT_EQ(v.t.backdrop.rows, 1) << "rows without values are dropped";
    EXPECT_FALSE(backdrop_map_take(v.ui, e)) << "the map was known already";
    v.build();
    ASSERT_TRUE(v.t.legibles.contains(label));
    float behind = 0;
    // The rectangle runs from x = 10 to 60, wholly inside the left cell of 100 pixels, so the
    // result is that cell's 10 / 255 with nothing of the light one mixed in.
    ASSERT_TRUE(backdrop_under(v.t, {10, 10, 50, 20}, behind));
    EXPECT_NEAR(behind, 10.0f / 255, 1e-4);
    EXPECT_EQ(node_get(v.t, label)->style.fg, (Color{1, 1, 1, 1})) << "white reads over the dark cell";
    std::uint8_t light[] = {250, 250};
    // No build follows: taking the map is enough to measure the label again and change its ink.
    backdrop_map_take(v.ui, {.columns = 2, .rows = 1, .cell = 100, .cells = light});
    EXPECT_EQ(node_get(v.t, label)->style.fg, (Color{0, 0, 0, 1})) << "the stored want follows the new map";
}

// A tile given a desktop theme icon shows that icon (its glyph the fallback) in place of
// the built-in glyph.
TEST(Icon_View, TilesShowTheThemeIconTheyAreGiven) {
    auto painted_by_theme = [](Icons& v) {
        int n = 0;
        // The lambda takes itself as an argument so it can recurse. The return type must be
        // written out, since a deduced one would not be known yet at the inner call. The loop goes
        // along the siblings and the recursion goes down.
        auto walk = [&](auto& self, Node at) -> void {
            for (Node_Data* d; (d = node_get(v.t, at)); at = d->next) {
                // A theme icon is recognised by its paint function, which a built-in glyph does
                // not use.
                if (const Custom_Kind* ck = d->custom(); ck && ck->paint == paint_theme_icon) ++n;
                self(self, d->first);
            }
        };
        walk(walk, node_get(v.t, v.view)->first);
        return n;
    };
    Icons v(3);
    v.build();
    EXPECT_EQ(painted_by_theme(v), 0);
    v.theme_icon = "folder";
    v.build();
    EXPECT_EQ(painted_by_theme(v), 3);
    // An empty name brings the built-in glyph back, so the switch works in both directions on
    // tiles that already exist.
    v.theme_icon.clear();
    v.build();
    EXPECT_EQ(painted_by_theme(v), 0);
}

}  // namespace icon_view_test
