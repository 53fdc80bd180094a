// The Appearance and Accessibility panes as drawn: every searchable row once, and what
// their controls show and send.
#include <gtest/gtest.h>

#include "apps/veska_settings/testing/pane_tree.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"

using namespace settings_test;
using veska::Node;
using veska::Node_Data;

namespace {

// The second screen has no description, so its row must fall back to the name HDMI-A-1.
const std::vector<veska::Screen> two{{.name = "DP-1", .description = "Office"}, {.name = "HDMI-A-1"}};

// The Appearance pane on the screens given, or the Accessibility pane.
struct Look_Tree : Pane_Tree {
    Look_Tree() : Pane_Tree(accessibility_view) {}
    // Sets view_fn afresh each time, so one tree can be built again after the state changes. The
    // lambda copies the span, not the screens, so the array behind it must outlive the tree's use
    // of it.
    void build(State& s, Pane pane, std::span<const veska::Screen> screens = two) {
        if (pane == Pane::Appearance)
            view_fn = [screens](State& st, veska::Ui& u) { appearance_view(st, u, screens); };
        else
            view_fn = accessibility_view;
        Pane_Tree::build(s);
    }
    // Rows are keyed by their number in SETTING_ROWS; an empty result means the row isn't drawn.
    std::vector<Node> rows(int number) { return keyed(std::uint64_t(number)); }
};

// Everything shown: the Pellet corner on, wobbly windows, a coloured effect, a folder of
// pictures, a built-in wallpaper, two screens.
State everything() {
    State s;
    Look& l = s.appearance.look;
    l.desktop_info = true;
    l.wobbly = true;
    l.anim_close = 2;  // burn
    l.focus_border = 1;
    l.wall.path = "/pics";
    l.folders.insert("/pics");
    l.ours = {"/usr/share/tanvo/wallpapers/grey.png"};
    return s;
}

}  // namespace

// Ties the search table to the drawn panes: a result whose row is missing, doubled or differently
// labelled fails here.
TEST(Appearance_View, EverySearchableRowIsDrawnOnceWithItsLabel) {
    for (Pane pane : {Pane::Appearance, Pane::Accessibility}) {
        State s = everything();
        Look_Tree t;
        t.build(s, pane);
        int count = 0;
        for (const Setting_Row& r : SETTING_ROWS) {
            if (r.pane != pane) continue;
            // Counted apart from the checks, since a row dropped from SETTING_ROWS would otherwise
            // go unnoticed by the loop.
            ++count;
            auto found = t.rows(r.row);
            // An assertion and not an expectation, because found[0] is read below.
            ASSERT_EQ(found.size(), 1u) << r.row << " " << r.label;
            if (r.row == 320 || r.row == 311) continue;  // named after the screens
            auto texts = t.texts(found[0]);
            ASSERT_FALSE(texts.empty()) << r.row;
            EXPECT_EQ(texts[0], r.label) << r.row;
        }
        // These totals change with each row added to or taken from a pane.
        EXPECT_EQ(count, pane == Pane::Appearance ? 46 : 5);
    }
}

TEST(Appearance_View, RowsThatDependOnASettingComeAndGo) {
    State s;
    Look_Tree t;
    // A fresh state on the first screen alone: the rows that hang on a second screen, a border or
    // certain effects must be gone.
    t.build(s, Pane::Appearance, std::span(two).first(1));
    for (int absent : {313, 315, 317, 318, 320, 357, 363}) EXPECT_TRUE(t.rows(absent).empty()) << absent;
    EXPECT_EQ(t.texts(t.rows(311)[0])[0], "Wallpaper") << "one screen: no per-screen rows";
    EXPECT_EQ(t.texts(t.rows(311)[0])[1], "None: a plain colour.");
    EXPECT_TRUE(t.named("Border turning") == Node{}) << "no border, no Turning row";

    s.appearance.look.anim_open = 0;     // fade
    s.appearance.look.anim_close = 0;    // shrink
    s.appearance.look.focus_border = 2;  // the effect colour
    // The file needn't exist: the row shows the last part of the path, here sea.png.
    s.appearance.look.wall.path = "/missing/sea.png";
    t.build(s, Pane::Appearance, two);
    EXPECT_EQ(t.rows(357).size(), 1u) << "the border in the effect colour shows its row";
    EXPECT_EQ(t.texts(t.rows(311)[0])[0], "Every screen");
    EXPECT_EQ(t.texts(t.rows(311)[0])[1], "sea.png");
    EXPECT_EQ(t.texts(t.rows(320)[0])[0], "Office");
    // Per-screen rows are numbered on from 320 in the order of the screens.
    EXPECT_EQ(t.texts(t.rows(321)[0])[0], "HDMI-A-1");
    EXPECT_EQ(t.texts(t.rows(320)[0])[1], "Same as every screen");
    // With no wallpaper of its own on either screen there is nothing to undo, so the button isn't
    // drawn.
    EXPECT_TRUE(t.named("Same as the rest") == Node{});
}

TEST(Appearance_View, TheAccentSwatchesShowTheChoiceAndSendIt) {
    State s;
    s.appearance.look.accent = "e8853d";
    Look_Tree t;
    t.build(s, Pane::Appearance);
    Node row = t.rows(302)[0];
    // Each swatch is a radio button named by its colour, the chosen one checked.
    auto checked = [&](Node n) { return veska::has_state(t.at(n), veska::A11y_State::Checked); };
    // The search is kept to the row, and an empty Node means nothing of that name was found.
    Node fifth = t.named("Orange", row);
    ASSERT_NE(fifth, Node{});
    EXPECT_EQ(t.at(fifth).access.role, veska::Role::Radio);
    EXPECT_TRUE(checked(fifth));
    Node first = t.named("Blue", row);
    EXPECT_FALSE(checked(first));
    // click gives the message the control would send, or null when it sends none, hence the check
    // before it is read.
    const Msg* m = t.click(first);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::get<Look_Accent>(*m).rgb, 0x3399ffu);
    // The grey preset is offered only with the Pellet palette, which is still off here.
    EXPECT_TRUE(t.named("Pellet's grey", row) == Node{});
    EXPECT_FALSE(checked(t.named("A colour of your own", row)));

    // Grey without the Pellet palette, or a preset in capitals, is a colour of one's own.
    for (const char* own : {"8a8a8a", "3399FF"}) {
        s.appearance.look.accent = own;
        t.build(s, Pane::Appearance);
        row = t.rows(302)[0];
        EXPECT_TRUE(checked(t.named("A colour of your own", row))) << own;
    }
    // The same 8a8a8a now matches a preset, so the check mark moves from the own colour to
    // Pellet's grey.
    s.appearance.look.pellet_palette = true;
    s.appearance.look.accent = "8a8a8a";
    t.build(s, Pane::Appearance);
    row = t.rows(302)[0];
    EXPECT_TRUE(checked(t.named("Pellet's grey", row)));
    EXPECT_NE(t.named("Pellet Dim style"), Node{});
}

// The Tanvo style's card draws its window in the Tanvo accent: the one in use, or while
// Pellet is on the one Tanvo keeps; never the first green once another is chosen.
TEST(Appearance_View, TheTanvoCardShowsTheTanvoAccent) {
    struct Case {
        bool pellet;
        const char* accent;
        const char* kept;
        const char* want;
    };
    // With Pellet off the accent in use wins over the kept 4cbf73; with it on the kept e05a47 wins
    // over the grey 8a8a8a.
    const Case cases[] = {{false, "3399ff", "4cbf73", "3399ff"}, {true, "8a8a8a", "e05a47", "e05a47"}};
    // The card is painted in colours derived from the accent, so the test derives the primary the
    // same way, in Dim mode, and doesn't look for the raw hex.
    auto primary = [](const char* hex) {
        return veska::theme_from_seed(*veska::color_parse_hex(hex), veska::Theme_Mode::Dim,
                                      veska::Theme_Contrast::Normal, "preview")
            .color.primary;
    };
    for (const Case& c : cases) {
        State s = everything();
        s.appearance.look.pellet_desktop = c.pellet;
        s.appearance.look.accent = c.accent;
        s.appearance.look.tanvo_accent = c.kept;
        Look_Tree t;
        t.build(s, Pane::Appearance);
        Node card = t.named("Tanvo desktop style");
        ASSERT_NE(card, Node{});
        auto coloured = [&](const char* hex) {
            const veska::Color want = primary(hex);
            // Counts the nodes inside the card alone whose background is that primary; the rest of
            // the pane may use it too.
            return t.all([&](const Node_Data& d) { return d.style.bg == want; }, card).size();
        };
        EXPECT_GT(coloured(c.want), 0u) << c.want;
        // In the first case 4cbf73 is the kept accent, so a card that read the wrong field would
        // be caught here.
        EXPECT_EQ(coloured("4cbf73"), 0u) << c.want;
    }
}

TEST(Appearance_View, ValuesShowAsTheNearestChoice) {
    struct Case {
        int row;
        void (*set)(State&);
        std::int64_t want;
    };
    // want is the index of the choice shown as chosen. 1.07 and 1.08 sit on either side of the
    // border between choices 1 and 2, and a scale of 2.0, past the ends tried here, still lands on
    // choice 3.
    const Case cases[] = {
        {303, [](State& s) { s.appearance.look.font_scale = 1.07f; }, 1},
        {303, [](State& s) { s.appearance.look.font_scale = 1.08f; }, 2},
        {1102, [](State& s) { s.appearance.look.font_scale = 2.0f; }, 3},
        {332, [](State& s) { s.appearance.look.corner_radius = 8; }, 1},
        {304, [](State& s) { s.appearance.look.reduce_transparency = true; }, 2},
        {334, [](State& s) { s.appearance.look.dim_inactive = 22; }, 1},
        {343, [](State& s) { s.appearance.fonts.cursor_size = 28; }, 0},
        {1103, [](State& s) { s.appearance.fonts.cursor_size = 40; }, 1},
        {335, [](State& s) { s.appearance.look.buttons_left = true; }, 0},
    };
    for (const Case& c : cases) {
        State s;
        c.set(s);
        Look_Tree t;
        // Rows numbered above 1000 are drawn in the Accessibility pane; 303 and 1102 show the same
        // font scale in the two panes.
        t.build(s, c.row > 1000 ? Pane::Accessibility : Pane::Appearance);
        EXPECT_EQ(t.chosen(c.row), c.want) << c.row;
    }
}

TEST(Appearance_View, ReduceMotionStillsTheAnimationRows) {
    State s;
    // Reduce motion is the reverse of this field: animations off means the switch is on, as the
    // end of the test checks.
    s.appearance.look.animations = false;
    s.appearance.look.anim_open = 5;  // ignite: the effect colour row shows
    Look_Tree t;
    t.build(s, Pane::Appearance);
    for (int number : {351, 352, 353, 354, 355, 356, 358, 359, 360, 361, 362}) {
        auto texts = t.texts(t.rows(number)[0]);
        ASSERT_GE(texts.size(), 2u) << number;
        // The second text of a row is its description, which gives way to the reason the row is
        // off.
        EXPECT_EQ(texts[1], "Off while Reduce motion is on, in Accessibility.") << number;
    }
    // Searched by builder as well as by name, since the row's label may carry the same words as
    // its button.
    auto try_it = t.all([](const Node_Data& d) { return d.builder == "button" && d.access.name == "Try it"; });
    ASSERT_EQ(try_it.size(), 1u);
    EXPECT_TRUE(t.at(try_it[0]).has(veska::Node_Flag::Disabled));
    Node fire = t.named("Fire");
    ASSERT_NE(fire, Node{});
    EXPECT_FALSE(t.at(fire).has(veska::Node_Flag::Disabled)) << "the swatches stay usable";
    Look_Tree a;
    a.build(s, Pane::Accessibility);
    Node motion = a.rows(1105)[0];
    auto toggles = a.all([](const Node_Data& d) { return d.access.role == veska::Role::Switch; }, motion);
    ASSERT_EQ(toggles.size(), 1u);
    // states is a set of bits, one for each A11y_State value, so the state's number is turned into
    // a mask.
    EXPECT_TRUE(a.at(toggles[0]).access.states & (1u << unsigned(veska::A11y_State::Checked)));
}
