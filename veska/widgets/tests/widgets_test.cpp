// The basic builders: what they write, that an unchanged rebuild writes nothing, the
// looks they resolve and what their custom parts paint.
#include <gtest/gtest.h>

#include <span>

#include "veska/picture/image.hpp"
#include "veska/input/input.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/widgets/widgets.hpp"

using namespace vt;

namespace {

// The bit of a state in access.states: 1 shifted left by the enumerator's value.
constexpr std::uint16_t st(A11y_State s) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s)); }

// Lays out first, since painting needs the rectangles, and then paints what is dirty. The tests
// call it between passes to settle the flags, so that a flag seen later comes from the later pass.
void frame(Ui& ui) {
    layout(ui, {800, 600});
    emit_dirty_layers(ui.tree);
}

// Any node still asking for layout or paint.
int dirty_nodes(Tree& t) {
    int n = 0;
    // Starts at slot 1 and skips slots whose node is not alive, so flags left in a freed slot are
    // not counted.
    for (std::uint32_t i = 1; i < t.node_count; ++i) {
        Node_Data& d = t.slot(i);
        if (d.has(Node_Flag::Alive) && (d.has(Node_Flag::Dirty_Layout) || d.has(Node_Flag::Dirty_Paint))) ++n;
    }
    return n;
}

// The commands a custom node paints; their strings live until the next call.
std::vector<Draw_Cmd> paint_of(Ui& ui, Node n) {
    static Layer out;
    layer_clear(out);
    Node_Data& d = at(ui, n);
    // Calls the painter directly, so n must be a custom node with a paint function. Painters also
    // start their transitions here, which is why several tests paint once before they advance the
    // clock.
    d.custom()->paint(ui.tree, n, d, out);
    return {out.cmds.begin(), out.cmds.end()};
}

// Looks at direct children and returns the first match, or Node{} if there is none; the tests
// compare with Node{} to show that a part was not built.
Node child_with_key(Ui& ui, Node n, std::uint64_t key) {
    for (Node c : children(ui, n))
        if (at(ui, c).key == key) return c;
    return {};
}

}  // namespace

TEST(Widgets, ASecondIdenticalPassDirtiesNothingAndAllocatesNothing) {
    Counting_Resource mem;
    Ui ui(&mem);
    Image pic = *image_from_rgba(2, 2, std::vector<std::uint8_t>(16, 200));
    const Icon icons[] = {Icon::Play, Icon::None, Icon::Pause};
    // Boxed once outside the view, so each pass hands the buttons the same message and boxing is
    // no part of the pass being measured.
    const Msg_Box play = box_msg(1);
    Node toggled{};
    auto view = [&] {
        build_begin(ui);
        Node row = group(ui);
        at(ui, row).layout.axis = Axis::Row;
        text(ui, "A label", {.role = Text_Role::Title});
        text(ui, "a long label that gets shortened", {.ellipsis = Ellipsis::End, .max_width = 40});
        box(ui, {.width = 10, .height = 10, .bg = {1, 0, 0, 1}});
        spacer(ui, 12);
        separator(ui);
        icon(ui, Icon::Search, {.label = "Search"});
        image(ui, &pic, {.width = 32});
        toggle(ui, true, "Wi-Fi", {});
        checkbox(ui, false, "Remember", {});
        button(ui, "Save", {}, {.icon = Icon::Save});
        toggled = button(ui, "Play", play, {.variant = Button_Variant::Ghost, .icons = icons, .pressed = true});
        button(ui, "Pause", play, {.variant = Button_Variant::Ghost, .pressed = false});
        button(ui, "Theme", {}, {.theme_icon = "folder", .size = Button_Size::Small});
        end(ui);
        build_finish(ui);
    };
    // Two full passes come before the count is taken, so neither the creation of the nodes nor the
    // first rebuild is measured.
    view();
    frame(ui);
    view();
    frame(ui);
    ASSERT_EQ(dirty_nodes(ui.tree), 0);
    long before = mem.allocs;
    // No frame follows this pass: painting would clear the flags that the next checks look for.
    view();
    EXPECT_EQ(mem.allocs, before) << "an unchanged pass allocated";
    EXPECT_EQ(dirty_nodes(ui.tree), 0) << "an unchanged pass marked nodes";
    EXPECT_TRUE(ui.tree.dirty_roots.empty());
    EXPECT_TRUE(ui.tree.diags.empty());
    EXPECT_EQ(at(ui, toggled).access.role, Role::Toggle_Button) << "a toggle button that sends a message";
}

TEST(Widgets, TextSizesFamiliesColoursAndWhatEachChangeCosts) {
    Ui ui;
    ui.tree.theme.type.caption.family = "Serif";
    ui.tree.theme.type.body.family = "Sans";
    ui.tree.text_scale = 1.5f;
    Text_Options o{.size = 14};
    // The checks below go on using the n of an earlier pass, which relies on a rebuild from this
    // one call site finding the same node again.
    auto pass = [&](const Text_Options& opts) {
        build_begin(ui);
        Node n = text(ui, "hi", opts);
        build_finish(ui);
        return n;
    };
    Node n = pass(o);
    // A size given in the options is multiplied by the text scale: 14 × 1.5 = 21.
    EXPECT_EQ(at(ui, n).text()->size, 21);
    EXPECT_EQ(at(ui, n).text()->family, 0xFF00) << "a body family by name";
    EXPECT_EQ(at(ui, n).style.fg, ui.tree.theme.color.on_surface);
    EXPECT_EQ(at(ui, n).access.name, "hi");
    // Clears the flags set when the node was created, so the next checks see just what their own
    // pass marks.
    frame(ui);
    pass(o);
    EXPECT_FALSE(at(ui, n).has(Node_Flag::Dirty_Layout));
    o.align = Text_Align::Center;
    pass(o);
    EXPECT_TRUE(at(ui, n).has(Node_Flag::Dirty_Layout)) << "a new alignment lays out again";
    frame(ui);
    o.color = {0, 0, 0, 0.5f};
    pass(o);
    EXPECT_FALSE(at(ui, n).has(Node_Flag::Dirty_Layout));
    EXPECT_TRUE(at(ui, n).has(Node_Flag::Dirty_Paint)) << "a new colour only repaints";
    n = pass({.role = Text_Role::Caption, .muted = true});
    EXPECT_EQ(at(ui, n).text()->family, 0xFF05);
    // Unlike the explicit 14 above, a size that comes from the role is taken from the theme as it
    // stands, even though text_scale is still 1.5.
    EXPECT_EQ(at(ui, n).text()->size, ui.tree.theme.type.caption.size) << "the role's size is not scaled again";
    EXPECT_EQ(at(ui, n).style.fg, ui.tree.theme.color.on_surface_muted);
    n = pass({.family = 7});
    // A family given as a number passes through unchanged, while the role families above resolve
    // to 0xFF00 and 0xFF05.
    EXPECT_EQ(at(ui, n).text()->family, 7);
    ui.tree.text_scale = 9;
    ui.tree.app_text_scale = -1;
    // The scale is bounded: 9 together with a negative application scale comes out as 3, neither 9
    // nor -9.
    EXPECT_EQ(tree_text_scale(ui.tree), 3);
}

TEST(Widgets, ShortenedLabelsShowTheirWholeTextWhenDueButASecretNever) {
    for (bool sensitive : {false, true}) {
        Counting_Resource mem;
        // The text that the memory resource looks for in freed blocks. It is the beginning of the
        // label below, so a block holding the whole label matches too.
        mem.secret = "hunter2-hunter2-hunter2";
        {
            // The inner block destroys the Ui before secret_freed is read, so memory released by
            // its destructor is checked as well. mem is declared outside because it has to outlive
            // the Ui.
            Ui ui(&mem);
            // This string uses the ordinary allocator, so freeing the test's own copy does not
            // reach mem and cannot disturb the result.
            std::string secret = "hunter2-hunter2-hunter2-hunter2";
            Node n{};
            auto pass = [&] {
                build_begin(ui);
                n = text(ui, secret, {.ellipsis = Ellipsis::End, .sensitive = sensitive, .max_width = 60});
                build_finish(ui);
                frame(ui);
            };
            pass();
            // The shortened copy exists only after layout has measured the text against the 60
            // pixels, which is why a whole pass with its frame comes first.
            ASSERT_FALSE(at(ui, n).text()->display.empty()) << "the label was shortened";
            // Set by hand in place of a resting pointer. The card is built by the next pass, not
            // by this assignment.
            ui.tree.tip_due = n;
            pass();
            std::vector<Node> cards = children(ui, ui.tree.overlay);
            if (sensitive) {
                EXPECT_TRUE(cards.empty()) << "a secret became a tooltip";
                EXPECT_EQ(at(ui, n).access.name, "") << "a secret became an accessible name";
            } else {
                ASSERT_EQ(cards.size(), 1u);
                EXPECT_EQ(at(ui, cards[0]).access.role, Role::Tooltip);
                EXPECT_EQ(std::string_view(at(ui, cards[0]).access.name), secret);
            }
            secret = "other text, also too long to fit";
            pass();  // the old string and its shortened copy are let go
        }
        // The comparison works both ways. The ordinary label must leave its text in freed memory,
        // which proves that the resource can detect it; the sensitive one must not.
        EXPECT_EQ(mem.secret_freed, !sensitive) << "freed bytes of a sensitive label were not wiped";
    }
}

TEST(Widgets, SpacersSeparatorsAndBoxes) {
    Ui ui;
    Node row_sp{}, col_sp{}, flex_sp{}, row_sep{}, col_sep{}, b{};
    // The same calls are made inside a row and outside it, because spacers and separators take
    // their direction from the parent's axis.
    auto pass = [&](Color bg, float w) {
        build_begin(ui);
        Node row = group(ui);
        at(ui, row).layout.axis = Axis::Row;
        row_sp = spacer(ui, 12);
        row_sep = separator(ui);
        end(ui);
        col_sp = spacer(ui, 12);
        flex_sp = spacer(ui);
        col_sep = separator(ui);
        b = box(ui, {.width = w, .bg = bg});
        build_finish(ui);
    };
    pass({1, 0, 0, 1}, 10);
    // In a row the 12 becomes the width and the height stays 0; in a column it becomes the height.
    // A spacer without a size gets flex 1 instead and takes up free space.
    EXPECT_EQ(at(ui, row_sp).layout.width, 12);
    EXPECT_EQ(at(ui, row_sp).layout.height, 0);
    EXPECT_EQ(at(ui, col_sp).layout.height, 12);
    EXPECT_EQ(at(ui, flex_sp).layout.flex, 1);
    // A separator is 1 thick across the direction of its parent: its width in a row, its height in
    // a column.
    EXPECT_EQ(at(ui, row_sep).layout.width, 1);
    EXPECT_EQ(at(ui, col_sep).layout.height, 1);
    EXPECT_EQ(at(ui, col_sep).layout.offset.y, ui.tree.theme.space[1]);
    EXPECT_EQ(at(ui, col_sep).style.bg, ui.tree.theme.color.outline_variant);
    EXPECT_EQ(at(ui, col_sep).access.role, Role::Separator);
    frame(ui);
    // The background changes while the width stays 10, so a repaint is enough. The pass with width
    // 20 keeps the colour and changes the geometry, which has to lay out again.
    pass({0, 1, 0, 1}, 10);
    EXPECT_TRUE(at(ui, b).has(Node_Flag::Dirty_Paint));
    EXPECT_FALSE(at(ui, b).has(Node_Flag::Dirty_Layout));
    frame(ui);
    pass({0, 1, 0, 1}, 20);
    EXPECT_TRUE(at(ui, b).has(Node_Flag::Dirty_Layout));
}

TEST(Widgets, TooltipLooksAndWhichAnchorShowsACard) {
    Theme th;
    Tooltip_Look l = tooltip_look(th);
    EXPECT_EQ(l.fill, th.color.surface_high);
    EXPECT_EQ(l.border, th.color.outline_variant);
    EXPECT_EQ(l.border_width, 1);
    EXPECT_EQ(l.radius, th.radius.sm);
    EXPECT_EQ(l.padding, (std::array<float, 4>{4, 8, 4, 8}));
    EXPECT_EQ(l.max_width, 320);
    EXPECT_EQ(l.anchor_gap, 6);
    EXPECT_EQ(l.shadow, th.elev.mid);
    EXPECT_EQ(l.ink, th.color.on_surface);
    // Fields set in th.tooltip win over the derived look. With a fill but no ink, the ink is
    // worked out against that fill; once an ink is set, as below, it is used exactly as given.
    th.tooltip.fill = Color{0.9f, 0.9f, 0.9f, 1};
    EXPECT_NE(tooltip_look(th).ink, th.color.on_surface) << "the ink is moved to contrast with a set fill";
    th.tooltip.ink = Color{0.5f, 0, 0, 1};
    EXPECT_EQ(tooltip_look(th).ink, (Color{0.5f, 0, 0, 1}));
    th.tooltip.elevation = Elevation_Level::None;
    EXPECT_EQ(tooltip_look(th).shadow, Shadow_Style{});

    Ui ui;
    Node a{}, b{};
    // Two anchors have tips, so the check for a single card further down also shows that b, which
    // is not due, gets none.
    auto pass = [&](std::string_view tip) {
        build_begin(ui);
        a = leaf(ui, 1);
        tooltip(ui, a, tip);
        b = leaf(ui, 2);
        tooltip(ui, b, "other");
        build_finish(ui);
    };
    pass("Saves the file");
    // The tip's text also becomes the anchor's accessible description, so it can be read without
    // the card ever being shown.
    EXPECT_EQ(at(ui, a).access.describe, "Saves the file");
    EXPECT_TRUE(ui.tree.tips.contains(a) && ui.tree.tips.contains(b));
    EXPECT_TRUE(children(ui, ui.tree.overlay).empty()) << "no anchor is due";
    ui.tree.tip_due = a;
    pass("Saves the file");
    std::vector<Node> cards = children(ui, ui.tree.overlay);
    ASSERT_EQ(cards.size(), 1u);
    Node card = cards[0];
    // Pointer hits pass through the card. Otherwise a card lying under the pointer would take the
    // hover from its anchor and so hide itself.
    EXPECT_TRUE(at(ui, card).has(Node_Flag::Hit_Transparent));
    EXPECT_EQ(at(ui, card).style.exit.kind, Transition_Kind::Fade);
    const Overlay_Rule* rule = ui.tree.overlay_rules.find(card);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->anchor, a);
    EXPECT_EQ(rule->placement, Placement::Above);
    EXPECT_EQ(rule->gap, 6);
    pass("Saves the file");
    EXPECT_EQ(children(ui, ui.tree.overlay), cards) << "the card survives rebuilds";
    // The card has a fade as its exit. With reduced motion there is no fade to wait for, so the
    // overlay can be checked for being empty straight after the pass.
    ui.tree.tip_due = {};
    ui.tree.theme.motion.reduce = true;
    pass("Saves it");
    EXPECT_EQ(at(ui, a).access.describe, "Saves it");
    EXPECT_TRUE(children(ui, ui.tree.overlay).empty()) << "a card no longer due leaves";

    build_begin(ui);
    // The source location stands before the options in the parameter list, so it has to be written
    // out here to reach them.
    Node fixed = tooltip_show(ui, a, "42%", std::source_location::current(), {.at = {10, 20}, .fixed = true, .at_avoid = 8});
    build_finish(ui);
    rule = ui.tree.overlay_rules.find(fixed);
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->fixed);
    // A fixed card is placed by its point. The rule therefore holds no anchor, although a was
    // passed in.
    EXPECT_EQ(rule->anchor, Node{});
    EXPECT_EQ(rule->placement, Placement::Below);
    EXPECT_EQ(rule->at, (Vec2{10, 20}));
}

TEST(Widgets, SwitchesAndCheckboxes) {
    Ui ui;
    Node sw{}, cb{}, quiet{};
    auto pass = [&](bool on, bool disabled) {
        build_begin(ui);
        sw = toggle(ui, on, "", {}, {.disabled = disabled});
        cb = checkbox(ui, on, "Remember me", {}, {.disabled = disabled});
        quiet = toggle(ui, on, "Hidden caption", {}, {.hide_label = true});
        build_finish(ui);
    };
    pass(false, false);
    // A switch with an empty label still needs a name for assistive technology, so it falls back
    // to a generic one.
    EXPECT_EQ(at(ui, sw).access.name, "toggle");
    EXPECT_EQ(at(ui, sw).access.role, Role::Switch);
    EXPECT_EQ(at(ui, cb).access.role, Role::Checkbox);
    EXPECT_EQ(children(ui, sw).size(), 1u) << "an empty label builds no text";
    // hide_label drops the text child but keeps the caption as the accessible name, so the switch
    // is still announced properly.
    EXPECT_EQ(children(ui, quiet).size(), 1u);
    EXPECT_EQ(at(ui, quiet).access.name, "Hidden caption");
    ASSERT_EQ(children(ui, cb).size(), 2u);
    // The checkbox itself already carries the label as its name, so the text child gets no role
    // and is not announced a second time.
    EXPECT_EQ(at(ui, children(ui, cb)[1]).access.role, Role::None);

    Node ind = children(ui, cb)[0];
    ui.tree.now_ms = 1000;
    // This first paint while unchecked gives the painter a state to start from; the flip below is
    // animated relative to it.
    auto cmds = paint_of(ui, ind);
    EXPECT_EQ(cmds.size(), 1u) << "an unchecked box paints only its box";
    pass(true, false);
    EXPECT_TRUE(at(ui, cb).access.states & st(A11y_State::Checked));
    // Cleared by hand, so that a true value afterwards can only come from the paint call that
    // notices the flip.
    ui.tree.anim_active = false;
    cmds = paint_of(ui, ind);
    EXPECT_TRUE(ui.tree.anim_active) << "a flip animates";
    // The tween started at 1000, so 1000 + motion.fast is exactly its end: the tick is drawn with
    // the full alpha of its ink.
    anim_tick(ui, 1000 + ui.tree.theme.motion.fast);
    cmds = paint_of(ui, ind);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(std::get<Draw_Icon>(cmds[1]).icon, Icon::Check);
    EXPECT_EQ(std::get<Draw_Icon>(cmds[1]).color[3], check_look(ui.tree.theme).selected_ink[3]);

    pass(true, true);
    EXPECT_TRUE(at(ui, sw).has(Node_Flag::Disabled));
    EXPECT_TRUE(at(ui, sw).access.states & st(A11y_State::Disabled));
    Node track = children(ui, sw)[0];
    // This is the first time the track is painted, so there is no earlier state to animate from
    // and it shows the on look at once. Command 0 is the track and command 2 the thumb.
    cmds = paint_of(ui, track);
    ASSERT_EQ(cmds.size(), 3u);
    Toggle_Look tl = toggle_look(ui.tree.theme);
    // The painter multiplies the alpha by disabled_alpha itself; the look returned by toggle_look
    // is the enabled one.
    EXPECT_FLOAT_EQ(std::get<Draw_Rect>(cmds[0]).color[3], tl.selected_track[3] * ui.tree.theme.state.disabled_alpha);
    EXPECT_EQ(std::get<Draw_Rect>(cmds[0]).border_w, 0) << "the outline is gone when on";

    // Reduced motion: a flip repaints once at its end.
    ui.tree.theme.motion.reduce = true;
    pass(false, false);
    ui.tree.anim_active = false;
    cmds = paint_of(ui, track);
    EXPECT_FALSE(ui.tree.anim_active);
    // At the start the thumb has the same gap beside it as above and below: half of the track's
    // height less the thumb's size.
    EXPECT_EQ(std::get<Draw_Rect>(cmds[2]).rect.x, at(ui, track).abs.x + (at(ui, track).abs.h - tl.thumb_size) / 2)
        << "the thumb stands at the start at once";

    // Density changes just the top and bottom padding; left and right stay 4 in both looks. At -3
    // the vertical padding stops at 0 and does not turn negative.
    ui.tree.theme.density = -1;
    EXPECT_EQ(toggle_look(ui.tree.theme).padding, (std::array<float, 4>{2, 4, 2, 4}));
    ui.tree.theme.density = -3;
    EXPECT_EQ(check_look(ui.tree.theme).padding, (std::array<float, 4>{0, 4, 0, 4}));
}

TEST(Widgets, IconsAndPictures) {
    Ui ui;
    Node plain{}, labelled{}, dim{};
    Image pic = *image_from_rgba(200, 100, std::vector<std::uint8_t>(200 * 100 * 4, 9));
    Image anim = *image_from_rgba(40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 9));
    // Ten frames in four columns need three rows, the last one partly filled. 40 × 30 pixels then
    // give cells of 10 × 10.
    anim.frames = 10;
    anim.cols = 4;
    Image torn = *image_from_rgba(4, 4, std::vector<std::uint8_t>(64, 9));
    // 4 × 4 pixels at four bytes each need 64 bytes; with 20 left, the buffer no longer matches
    // the declared size.
    torn.pixels.resize(20);
    Node wide{}, whole{}, cell{}, bad{}, bad2{};
    auto pass = [&](Icon which) {
        build_begin(ui);
        plain = icon(ui, which);
        labelled = icon(ui, Icon::Info, {.label = "Information"});
        Node outer = group(ui);
        // Two disabled groups are nested so that the icon's alpha can show whether the dimming is
        // applied once or once per group.
        at(ui, outer).set(Node_Flag::Disabled);
        Node inner = group(ui);
        at(ui, inner).set(Node_Flag::Disabled);
        dim = veska_icon(ui, Icon::Star);
        end(ui);
        end(ui);
        wide = image(ui, &pic, {.width = 64});
        whole = image(ui, &pic);
        cell = image(ui, &anim);
        bad = image(ui, &torn, {.width = 8, .height = 8});
        bad2 = image(ui, &torn);
        build_finish(ui);
    };
    pass(Icon::Search);
    EXPECT_EQ(at(ui, plain).custom()->size, (Vec2{16, 16}));
    EXPECT_EQ(at(ui, plain).style.fg, ui.tree.theme.color.on_surface);
    // Without a label an icon counts as decoration and has no role; a label turns it into a named
    // image.
    EXPECT_EQ(at(ui, plain).access.role, Role::None);
    EXPECT_EQ(at(ui, labelled).access.role, Role::Image);
    EXPECT_EQ(at(ui, labelled).access.name, "Information");
    frame(ui);
    pass(Icon::Copy);
    EXPECT_TRUE(at(ui, plain).has(Node_Flag::Dirty_Paint));
    EXPECT_FALSE(at(ui, plain).has(Node_Flag::Dirty_Layout)) << "another icon only repaints";
    // paint_of runs outside a normal frame, so the opacity the painter multiplies by is set here
    // first.
    ui.tree.paint_opacity = 1;
    auto cmds = paint_of(ui, dim);
    ASSERT_EQ(cmds.size(), 1u);
    // One factor of disabled_alpha, not its square: the two nested groups do not dim the icon
    // twice.
    EXPECT_FLOAT_EQ(std::get<Draw_Icon>(cmds[0]).color[3], ui.tree.theme.state.disabled_alpha);

    // A missing height follows from the proportions: 200 × 100 at width 64 gives 32. With neither
    // given, the picture keeps its own size.
    EXPECT_EQ(at(ui, wide).custom()->size, (Vec2{64, 32}));
    EXPECT_EQ(at(ui, whole).custom()->size, (Vec2{200, 100}));
    EXPECT_EQ(at(ui, cell).custom()->size, (Vec2{10, 10})) << "one cell of a 4 × 3 grid";
    const Picture* p = ui.tree.picture_slots.find(cell);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->frames, 10);
    EXPECT_EQ(p->source, (Rect{0, 0, 10, 10}));
    EXPECT_EQ(at(ui, bad).custom()->user, nullptr) << "a torn picture is not drawn";
    // A torn picture still takes up its place, so the layout around it does not jump: 8 × 8 as
    // asked for, or the declared 4 × 4 when no size is given.
    EXPECT_EQ(at(ui, bad).custom()->size, (Vec2{8, 8}));
    EXPECT_EQ(at(ui, bad2).custom()->size, (Vec2{4, 4}));
    EXPECT_FALSE(ui.tree.picture_slots.contains(bad));
    // Two torn nodes went through two passes, which makes four chances to report, yet there is one
    // entry. This keeps a view that is rebuilt all the time from flooding the list.
    ASSERT_EQ(ui.tree.diags.size(), 1u) << "one report per tree";
    EXPECT_NE(ui.tree.diags[0].msg.find("4 x 4 (0x4 x 0x4) with 20 bytes"), std::string::npos);

    // pixelated has three states: false asks for smooth sampling, true for hard pixels, and
    // leaving it out stores Auto.
    build_begin(ui);
    Node a = image(ui, &pic, {.pixelated = false});
    Node b = image(ui, &pic, {.pixelated = true});
    Node c = image(ui, &pic);
    build_finish(ui);
    EXPECT_EQ(ui.tree.picture_slots.find(a)->pixels, static_cast<std::uint8_t>(gpu::Pixels::Smooth));
    EXPECT_EQ(ui.tree.picture_slots.find(b)->pixels, static_cast<std::uint8_t>(gpu::Pixels::Hard));
    EXPECT_EQ(ui.tree.picture_slots.find(c)->pixels, static_cast<std::uint8_t>(gpu::Pixels::Auto));
}

// A picture whose pixels are replaced in place (an animation's next frame) says so with a
// new version: its node is painted again, so only a frame that draws what changed shows it.
TEST(Widgets, APictureChangedInPlaceIsPaintedAgain) {
    Ui ui;
    Image pic = *image_from_rgba(20, 10, std::vector<std::uint8_t>(20 * 10 * 4, 9));
    Node n{};
    auto pass = [&] {
        build_begin(ui);
        n = image(ui, &pic);
        build_finish(ui);
    };
    // The second pass and frame settle the node, so the flag checked at the end can only come from
    // the changed version.
    pass();
    frame(ui);
    pass();
    frame(ui);
    ASSERT_FALSE(at(ui, n).has(Node_Flag::Dirty_Paint)) << "an unchanged picture is left as it is";
    // The bytes are overwritten in the same buffer: the address, width and height that the node
    // was built with all stay the same.
    std::fill(pic.pixels.begin(), pic.pixels.end(), std::uint8_t{200});
    // This counter is what tells the rebuild about the new pixels. Code that edits an image in
    // place has to raise it, or the old picture stays on the screen.
    ++pic.version;
    pass();
    EXPECT_TRUE(at(ui, n).has(Node_Flag::Dirty_Paint));
    EXPECT_EQ(ui.tree.picture_slots.find(n)->version, pic.version);
}

TEST(Widgets, ButtonVariantsPressedStatesAndColours) {
    Theme th;
    // A black background makes mixing towards it easy to work out: a channel moved 18% of the way
    // to 0 is the channel times 0.82.
    th.color.bg = {0, 0, 0, 1};
    th.color.on_primary = {1, 1, 1, 1};
    th.color.on_primary_container = {0.1f, 0.2f, 0.3f, 1};
    th.color.accent_text = {0.3f, 0.4f, 1, 1};
    th.color.on_danger = {1, 0.9f, 0.9f, 1};
    // Held by value and taken before the theme is edited further down, so look keeps the values of
    // this point while later calls to button_look see the changes.
    Button_Look look = button_look(th);
    struct Row {
        Button_Variant v;
        std::optional<bool> pressed;
        // The index into Button_Look::colors that the variant and the pressed state should select.
        std::size_t colors;
        Role role;
    };
    using V = Button_Variant;
    // Without a pressed state a variant uses its own colours. When pressed, Primary stays at 0 and
    // Danger at 4, while Secondary, Outline and Ghost share 5. When released, Outline and Ghost
    // keep their own 2 and 3, and the filled variants share 6. Having a pressed value at all, even
    // false, makes the role a toggle button.
    const Row rows[] = {
        {V::Primary, {}, 0, Role::Button},      {V::Ghost, {}, 3, Role::Button},
        {V::Primary, true, 0, Role::Toggle_Button}, {V::Danger, true, 4, Role::Toggle_Button},
        {V::Secondary, true, 5, Role::Toggle_Button}, {V::Outline, true, 5, Role::Toggle_Button},
        {V::Ghost, true, 5, Role::Toggle_Button},   {V::Primary, false, 6, Role::Toggle_Button},
        {V::Secondary, false, 6, Role::Toggle_Button}, {V::Danger, false, 6, Role::Toggle_Button},
        {V::Outline, false, 2, Role::Toggle_Button}, {V::Ghost, false, 3, Role::Toggle_Button},
    };
    Ui ui;
    ui.tree.theme = th;
    for (const Row& r : rows) {
        // Identifies the row in a failure message: ten times the variant, plus 0 for no pressed
        // state, 1 for false and 2 for true. Variant 3 while pressed reads 32.
        SCOPED_TRACE(static_cast<int>(r.v) * 10 + (r.pressed ? *r.pressed + 1 : 0));
        Button_State s = button_state(r.v, r.pressed);
        EXPECT_EQ(s.colors, r.colors);
        EXPECT_EQ(s.role, r.role);
        build_begin(ui);
        Node b = button(ui, "Go", {}, {.variant = r.v, .pressed = r.pressed});
        build_finish(ui);
        const Node_Data& d = at(ui, b);
        EXPECT_EQ(d.access.role, r.role);
        EXPECT_EQ(d.style.bg, look.colors[r.colors].fill);
        EXPECT_EQ(d.style.fg, look.colors[r.colors].ink);
        EXPECT_EQ(d.style.border_w, look.colors[r.colors].border_width);
        // The Pressed state is set for true alone; an absent value and false both leave it clear,
        // and the role tells those two apart.
        EXPECT_EQ((d.access.states & st(A11y_State::Pressed)) != 0, r.pressed.value_or(false));
        // The ink has to reach the label as well, since the text is a child node with a style of
        // its own.
        Node label = child_with_key(ui, b, button_key_label);
        ASSERT_NE(label, Node{});
        EXPECT_EQ(at(ui, label).style.fg, look.colors[r.colors].ink);
        EXPECT_EQ(at(ui, label).access.role, Role::None);
    }
    // The primary fill's bottom is 18% of the way to the background; a theme value wins.
    EXPECT_FLOAT_EQ(look.colors[0].fill_bottom[0], th.color.primary[0] * 0.82f);
    EXPECT_EQ(look.colors[2].border_width, 1);
    EXPECT_EQ(look.colors[0].shadow, th.elev.low);
    // A fill_bottom set in the theme replaces the derived mix and is used unchanged.
    th.button.primary.fill_bottom = Color{1, 1, 1, 1};
    EXPECT_EQ(button_look(th).colors[0].fill_bottom, (Color{1, 1, 1, 1}));

    // Small padding 5 above and below; density 1 makes it 7, -3 clamps it at 0.
    EXPECT_EQ(look.small.padding[0], 5);
    th.density = 1;
    EXPECT_EQ(button_look(th).small.padding[0], 7);
    EXPECT_EQ(button_look(th).small.padding[1], th.space[4] - 2) << "left and right stay";
    th.density = -3;
    EXPECT_EQ(button_look(th).small.padding[2], 0);
    // The icon-only padding is computed separately and still has 1 left at the density where the
    // small padding has run out.
    EXPECT_EQ(button_look(th).regular.icon_only_padding[0], 1);
}

TEST(Widgets, ButtonChildren) {
    Ui ui;
    // The None in the middle is a gap on purpose: it shows whether the keys follow the position in
    // the list or the number of icons drawn.
    const Icon icons[] = {Icon::Play, Icon::None, Icon::Pause};
    build_begin(ui);
    Node only = button(ui, "Close", {}, {.icon = Icon::X, .icon_only = true});
    // Both icons are given. The theme's icon is looked up by name, and the plain one becomes the
    // fallback for a theme that does not have it.
    Node both = button(ui, "Open", {}, {.icon = Icon::Folder, .theme_icon = "folder-open"});
    Node row = button(ui, "Media", {}, {.icons = icons, .is_default = true});
    Node empty = button(ui, "", {});
    build_finish(ui);
    // With icon_only no label is built, but the text still names the button for assistive
    // technology.
    EXPECT_EQ(child_with_key(ui, only, button_key_label), Node{});
    EXPECT_EQ(at(ui, only).access.name, "Close");
    EXPECT_EQ(at(ui, only).layout.padding, button_look(ui.tree.theme).regular.icon_only_padding);
    EXPECT_EQ(child_with_key(ui, both, button_key_icon), Node{}) << "the theme icon replaces the icon";
    Node ti = child_with_key(ui, both, button_key_theme_icon);
    ASSERT_NE(ti, Node{});
    ASSERT_NE(ui.tree.theme_icon_uses.find(ti), nullptr) << "drawn by the theme icon painter";
    EXPECT_EQ(ui.tree.theme_icon_uses.find(ti)->fallback, Icon::Folder);
    ui.tree.paint_opacity = 1;
    auto cmds = paint_of(ui, ti);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(std::get<Draw_Theme_Icon>(cmds[0]).name, "folder-open");
    EXPECT_EQ(std::get<Draw_Theme_Icon>(cmds[0]).fallback, Icon::Folder);
    EXPECT_NE(child_with_key(ui, row, button_key_icons + 0), Node{});
    EXPECT_EQ(child_with_key(ui, row, button_key_icons + 1), Node{});
    // Pause keeps the key of its place in the list, 2, and does not move up to 1. An icon that
    // comes or goes thus leaves the identity of its neighbours alone.
    EXPECT_NE(child_with_key(ui, row, button_key_icons + 2), Node{});
    EXPECT_TRUE(at(ui, row).access.states & st(A11y_State::Default));
    EXPECT_NE(child_with_key(ui, empty, button_key_label), Node{}) << "an empty label is still built";
    // By default a button takes the focus from the keyboard and not from a click; focus_on_click
    // in the extras lifts this.
    EXPECT_TRUE(at(ui, empty).has(Node_Flag::Keys_Only_Focus));
}

TEST(Widgets, AButtonsAccessibleNameIsAnnouncedWhileItsLabelShows) {
    Ui ui;
    // Captured by reference, so assigning to it below changes what the next build passes in.
    std::string_view given = "Back up Music";
    auto build = [&] {
        build_begin(ui);
        Node b = button(ui, "Back it up", {}, {.key = 1, .access_name = given});
        build_finish(ui);
        return b;
    };
    Node b = build();
    EXPECT_EQ(at(ui, b).access.name, "Back up Music");
    Node lab = child_with_key(ui, b, button_key_label);
    ASSERT_NE(lab, Node{});
    ASSERT_NE(at(ui, lab).text(), nullptr);
    EXPECT_EQ(at(ui, lab).text()->str, "Back it up") << "what shows is still the label";
    EXPECT_EQ(at(ui, lab).access.role, Role::None) << "the label is not announced a second time";
    given = {};
    // The same node comes back, so the name is really updated on an existing button and not just
    // set on a new one.
    EXPECT_EQ(build(), b);
    EXPECT_EQ(at(ui, b).access.name, "Back it up") << "without one the label names it again";
}

TEST(Widgets, ButtonExtrasApplyAtOnceAndPersistAcrossBuilds) {
    Ui ui;
    const Button_Look look = button_look(ui.tree.theme);
    Image pic;
    pic.width = pic.height = 4;
    pic.pixels.assign(64, 255);
    Node b{};
    // With a null pointer button_options is not called at all, which is different from passing
    // extras with cleared values: the stored options stay in force.
    auto pass = [&](const Button_Extras* extras) {
        build_begin(ui);
        b = button(ui, "A rather long label", {}, {.icon = Icon::Folder, .image = &pic});
        // Runs after the button and its children are built, so it has to change them directly for
        // the options to show in this same pass.
        if (extras) button_options(ui, b, *extras);
        build_finish(ui);
        frame(ui);
    };
    // Returns a copy of the label's text data, looked up afresh on each call, so no pointer is
    // kept across a rebuild.
    auto label = [&] { return *at(ui, child_with_key(ui, b, button_key_label)).text(); };
    auto side = [&](std::uint64_t k) { return at(ui, child_with_key(ui, b, k)).custom()->size.x; };
    pass(nullptr);
    // An entry is stored only for a button that needs one; plain buttons cost nothing in this
    // table.
    EXPECT_EQ(ui.tree.button_opts.find(b), nullptr) << "a button without extras keeps none";

    const Color red{1, 0, 0, 1};
    Button_Extras e{.max_width = 120, .icon_size = 24, .icon_color = red, .quiet = true, .italic = true};
    pass(&e);
    EXPECT_EQ(at(ui, b).layout.max_w, 120);
    // Limiting the width also turns on shortening, since a long label would otherwise not fit into
    // the 120 pixels.
    EXPECT_EQ(label().ellipsis, Ellipsis::End);
    EXPECT_TRUE(label().italic);
    EXPECT_EQ(side(button_key_icon), 24);
    EXPECT_EQ(side(button_key_image), 24) << "the picture follows the icon size too";
    EXPECT_EQ(at(ui, child_with_key(ui, b, button_key_icon)).style.fg, red);
    EXPECT_TRUE(at(ui, b).has(Node_Flag::Quiet));

    pass(nullptr);  // later builds read the options back
    EXPECT_EQ(label().ellipsis, Ellipsis::End);
    EXPECT_EQ(side(button_key_icon), 24);
    EXPECT_EQ(at(ui, child_with_key(ui, b, button_key_icon)).style.fg, red);
    EXPECT_TRUE(at(ui, b).has(Node_Flag::Quiet));
    pass(nullptr);
    EXPECT_EQ(dirty_nodes(ui.tree), 0) << "unchanged options dirty nothing";

    Button_Extras again{.quiet = true};
    pass(&again);
    EXPECT_EQ(dirty_nodes(ui.tree), 0) << "quiet true twice changes nothing";

    // Each of these fields holds a value that means none, and the negative width ends up as 0.
    // With nothing left to remember, the entry itself is removed.
    Button_Extras off{.max_width = -5, .icon_size = 0, .icon_color = Color{}, .quiet = false, .italic = false};
    pass(&off);
    EXPECT_EQ(ui.tree.button_opts.find(b), nullptr) << "all zero removes the entry";
    EXPECT_EQ(at(ui, b).layout.max_w, 0);
    EXPECT_EQ(label().ellipsis, Ellipsis::None);
    // With the entry gone, the sizes fall back to the look's separate values for icon and picture,
    // and the icon takes the button's own ink again.
    EXPECT_EQ(side(button_key_icon), look.icon_size);
    EXPECT_EQ(side(button_key_image), look.image_size);
    EXPECT_EQ(at(ui, child_with_key(ui, b, button_key_icon)).style.fg, at(ui, b).style.fg);
    EXPECT_FALSE(at(ui, b).has(Node_Flag::Quiet));

    Button_Extras focus{.focus_on_click = true};
    pass(&focus);
    EXPECT_FALSE(at(ui, b).has(Node_Flag::Keys_Only_Focus));

    // Not a button: nothing happens.
    build_begin(ui);
    Node plain = text(ui, "plain");
    // e still holds the full set of extras, so the missing entry is due to the node not being a
    // button.
    button_options(ui, plain, e);
    build_finish(ui);
    EXPECT_EQ(ui.tree.button_opts.find(plain), nullptr);
}

TEST(Widgets, ATipFallsDueOnceThePointerRestsOnItsAnchor) {
    Ui ui;
    Node a{}, b{}, plain{}, shortened{}, secret{};
    const std::string long_text = "a label far too long for sixty pixels";
    auto pass = [&] {
        build_begin(ui);
        group(ui);
        a = box(ui, {.width = 200, .height = 30, .key = 1});
        tooltip(ui, a, "Saves the file");
        b = box(ui, {.width = 200, .height = 30, .key = 2});
        tooltip(ui, b, "Opens a file");
        plain = box(ui, {.width = 200, .height = 30, .key = 3});
        // No tooltip is attached to this label or to the next one. Being shortened is what can
        // make a label an anchor, and the two differ in sensitive alone.
        shortened = text(ui, long_text, {.nowrap = true, .ellipsis = Ellipsis::End, .max_width = 60, .key = 4});
        secret = text(ui, long_text, {.nowrap = true, .ellipsis = Ellipsis::End, .sensitive = true, .max_width = 60,
                                      .key = 5});
        close_scope(ui);
        build_finish(ui);
        frame(ui);
    };
    // The middle of a node in window coordinates, moved sideways by dx. It reads abs, so a pass
    // with its layout must have run before.
    auto mid = [&](Node n, float dx = 0) {
        const Rect& r = at(ui, n).abs;
        return Vec2{r.x + r.w / 2 + dx, r.y + r.h / 2};
    };
    pass();
    ASSERT_FALSE(at(ui, shortened).text()->display.empty());
    Input_State& in = input_of(ui);

    pointer_move(ui, mid(a), true);
    // The first tick over the anchor starts the wait. The delay is 600 ms: at 1599 there are 599
    // behind it, and at 1600 the tip falls due.
    tooltip_tick(ui, 1000);
    tooltip_tick(ui, 1599);
    EXPECT_EQ(ui.tree.tip_due, Node{}) << "not before the delay";
    pointer_move(ui, mid(a, 20), true);  // moving within the anchor does not restart it
    tooltip_tick(ui, 1600);
    EXPECT_EQ(ui.tree.tip_due, a);
    // No message from the application caused this, so the tip has to ask for the view pass that
    // builds its card.
    EXPECT_TRUE(in.view_dirty) << "the card needs a view pass";
    pass();
    ASSERT_EQ(children(ui, ui.tree.overlay).size(), 1u);

    pointer_button(ui, Mouse_Button::Left, true, mid(a));
    EXPECT_EQ(ui.tree.tip_due, Node{}) << "a press hides the tip";
    pointer_button(ui, Mouse_Button::Left, false, mid(a));
    // Two ticks are needed to show this: the first could start a new wait, and the second comes
    // long after it would have ended.
    tooltip_tick(ui, 5000);
    tooltip_tick(ui, 9000);
    EXPECT_EQ(ui.tree.tip_due, Node{}) << "and it stays hidden over the same anchor";

    // Moving to a different anchor ends the suppression that the press left on a, and a new wait
    // of 600 ms begins.
    pointer_move(ui, mid(b), true);
    tooltip_tick(ui, 10000);
    tooltip_tick(ui, 10600);
    EXPECT_EQ(ui.tree.tip_due, b);
    // The tip is withdrawn by the move itself, with no tick in between, so an old card does not
    // linger over the wrong node.
    pointer_move(ui, mid(plain), true);
    EXPECT_EQ(ui.tree.tip_due, Node{}) << "another node takes the tip away";
    tooltip_tick(ui, 11000);
    tooltip_tick(ui, 12000);
    EXPECT_EQ(ui.tree.tip_due, Node{}) << "a node without a tip never shows one";

    pointer_move(ui, mid(shortened), true);
    tooltip_tick(ui, 13000);
    tooltip_tick(ui, 13600);
    EXPECT_EQ(ui.tree.tip_due, shortened) << "a shortened label shows its whole text";
    pass();
    Node card{};
    for (Node c : children(ui, ui.tree.overlay))
        if (const Overlay_Rule* r = ui.tree.overlay_rules.find(c); r && r->anchor == shortened) card = c;
    // The card is searched for by its anchor, because cards of earlier anchors may still be in the
    // overlay while they fade out.
    ASSERT_NE(card, Node{});
    EXPECT_EQ(std::string_view(at(ui, card).access.name), long_text);

    pointer_move(ui, mid(secret), true);
    tooltip_tick(ui, 14000);
    tooltip_tick(ui, 15000);
    EXPECT_EQ(ui.tree.tip_due, Node{}) << "a shortened secret is never a tooltip anchor";

    pointer_move(ui, mid(a), true);
    // Leaving the window before any tick has run must cancel the wait, or the ticks below, 1000 ms
    // apart, would make the tip due.
    pointer_leave(ui);
    tooltip_tick(ui, 16000);
    tooltip_tick(ui, 17000);
    EXPECT_EQ(ui.tree.tip_due, Node{});
}

TEST(Widgets, PageStacksMeasureTheShownPageAndAnimateItsHeight) {
    Ui ui;
    Node stack{}, p0{}, p1{};
    int shown = 0;
    auto pass = [&](Vec2 size) {
        build_begin(ui);
        Reconciled r = reconcile_child(ui, Kind_Tag::Custom, 1, std::source_location::current(), "pages");
        stack = r.n;
        // Set up once, when the node is created. The entry in page_stacks carries the measured
        // height from one layout to the next, and the height animation starts from it.
        if (r.created) {
            at(ui, stack).kind = Custom_Kind{.measure = pages_measure};
            ui.tree.page_stacks[stack];
        }
        scope_open(ui, stack, std::source_location::current());
        p0 = box(ui, {.width = 120, .height = 40, .key = 10});
        p1 = box(ui, {.width = 80, .height = 100, .key = 11});
        // Both pages are built in every pass and merely hidden or shown, so the page that is not
        // showing keeps its node.
        set_hidden(ui.tree, shown == 0 ? p1 : p0, true);
        set_hidden(ui.tree, shown == 0 ? p0 : p1, false);
        close_scope(ui);
        build_finish(ui);
        layout(ui, size);
    };
    ui.tree.now_ms = 1000;
    pass({800, 600});
    EXPECT_EQ(at(ui, stack).rect.h, 40) << "no animation on the first appearance";
    // The constraints are a minimum followed by a maximum. The visible page is 120 wide, yet the
    // stack reports the full 300.
    EXPECT_EQ(pages_measure(ui, stack, {{0, 0}, {300, unbounded}}).x, 300) << "a bounded width is taken whole";
    // Marks that a height is known. The first layout has nothing to animate from, so it takes the
    // page's 40 at once.
    EXPECT_TRUE(ui.tree.page_stacks.find(stack)->measured);
    EXPECT_FALSE(anim_running(ui.tree, stack, Anim_Prop::Height));

    shown = 1;
    pass({800, 600});
    EXPECT_EQ(at(ui, stack).rect.h, 40) << "the height starts where it was";
    EXPECT_TRUE(anim_running(ui.tree, stack, Anim_Prop::Height));
    // One millisecond past the end of the tween. The tick moves the animated value, and the layout
    // after it is what brings the value into the rectangle.
    anim_tick(ui, 1000 + ui.tree.theme.motion.base + 1);
    layout(ui, {800, 600});
    EXPECT_EQ(at(ui, stack).rect.h, 100) << "and reaches the new page's height";

    ui.tree.theme.motion.reduce = true;
    shown = 0;
    pass({800, 600});
    EXPECT_EQ(at(ui, stack).rect.h, 40) << "reduced motion jumps";

    // Unbounded width: the widest visible page.
    Vec2 s = pages_measure(ui, stack, {{0, 0}, {unbounded, unbounded}});
    EXPECT_EQ(s.x, 120);
    // p1 is already hidden because shown is 0, so hiding p0 leaves no visible page. The result is
    // then the minimum, 5 × 7.
    set_hidden(ui.tree, p0, true);
    s = pages_measure(ui, stack, {{5, 7}, {unbounded, unbounded}});
    EXPECT_EQ(s, (Vec2{5, 7})) << "with every page hidden: nothing, raised to the minimum";
}

TEST(Widgets, ExpanderChevronCrossFades) {
    Ui ui;
    Node header{}, chevron{};
    auto pass = [&](bool open) {
        build_begin(ui);
        header = group(ui, 1);
        std::uint16_t& states = at(ui, header).access.states;
        // The state is put on the header alone. The chevron is told nothing itself, so its painter
        // has to read the Expanded bit from its parent.
        states = open ? states | st(A11y_State::Expanded) : states & ~st(A11y_State::Expanded);
        Reconciled r = reconcile_child(ui, Kind_Tag::Custom, 2, std::source_location::current(), "chevron");
        chevron = r.n;
        if (r.created) at(ui, chevron).kind = Custom_Kind{.size = {16, 16}, .paint = paint_expander_chevron};
        close_scope(ui);
        build_finish(ui);
        frame(ui);
    };
    auto icons = [&] {
        ui.tree.paint_opacity = 1;
        std::vector<Draw_Icon> out;
        for (const Draw_Cmd& c : paint_of(ui, chevron))
            if (const Draw_Icon* i = std::get_if<Draw_Icon>(&c)) out.push_back(*i);
        return out;
    };
    ui.tree.now_ms = 0;
    pass(false);
    std::vector<Draw_Icon> closed = icons();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].icon, Icon::Chevron_Right);
    EXPECT_EQ(closed[0].size, 16);
    // The chevron is drawn at 70% of the ink's alpha, and that is the total the two icons must
    // share during the change.
    const float full = ui.tree.theme.color.on_surface[3] * 0.7f;
    EXPECT_FLOAT_EQ(closed[0].color[3], full);

    pass(true);
    icons();  // starts the tween
    anim_tick(ui, ui.tree.theme.motion.fast / 2);
    std::vector<Draw_Icon> mid = icons();
    ASSERT_EQ(mid.size(), 2u) << "both while the chevron turns";
    // One icon fades out as the other fades in by the same amount, so the two alphas add up to the
    // full value at any moment of the tween.
    EXPECT_NEAR(mid[0].color[3] + mid[1].color[3], full, 1e-4f);
    anim_tick(ui, ui.tree.theme.motion.fast + 1);
    std::vector<Draw_Icon> open = icons();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].icon, Icon::Chevron_Down);
}

TEST(Widgets, TipCardsSitBesideTheirAnchorInsideTheWindow) {
    Ui ui;
    Node a{};
    float anchor_y = 300;
    auto pass = [&] {
        build_begin(ui);
        group(ui);
        // A box above the anchor acts as a movable gap: a height of 300 leaves room for a card
        // above, and 0 puts the anchor at the top.
        box(ui, {.height = anchor_y, .key = 1});
        a = box(ui, {.width = 300, .height = 30, .key = 2});
        tooltip(ui, a, "Saves the file");
        close_scope(ui);
        build_finish(ui);
        frame(ui);
    };
    pass();
    ui.tree.tip_due = a;
    pass();
    auto card = [&] {
        for (Node c : children(ui, ui.tree.overlay))
            if (const Overlay_Rule* r = ui.tree.overlay_rules.find(c); r && r->anchor == a) return at(ui, c).abs;
        // An impossible rectangle stands for no card, so the check of the width fails plainly
        // instead of comparing positions of nothing.
        return Rect{-1, -1, -1, -1};
    };
    Rect ar = at(ui, a).abs, cr = card();
    ASSERT_GT(cr.w, 0);
    EXPECT_FLOAT_EQ(cr.y + cr.h, ar.y - 6) << "above the anchor, 6 apart";
    EXPECT_FLOAT_EQ(cr.x + cr.w / 2, ar.x + ar.w / 2) << "centred on it";

    anchor_y = 0;  // no room above: below instead
    pass();
    ar = at(ui, a).abs;
    cr = card();
    // Below, the same gap of 6 applies, measured from the anchor's lower edge: 30 + 6 = 36 under
    // its top.
    EXPECT_FLOAT_EQ(cr.y, ar.y + ar.h + 6);
    EXPECT_GE(cr.x, 0) << "kept inside the window";

    build_begin(ui);
    Node fixed = tooltip_show(ui, a, "42%", std::source_location::current(), {.at = {400, 100}, .fixed = true, .at_avoid = 8});
    build_finish(ui);
    frame(ui);
    Rect fr = at(ui, fixed).abs;
    // A fixed card is not centred and not moved by the gap: with room on all sides its top left
    // corner stays at the given point, even with at_avoid set to 8.
    EXPECT_FLOAT_EQ(fr.x, 400) << "its corner at the point";
    EXPECT_FLOAT_EQ(fr.y, 100);
}
