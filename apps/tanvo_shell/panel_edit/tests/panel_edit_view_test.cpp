// What the panel editor draws: the panel and applet menus, the removal confirmation, the
// gallery's lists and tiles, the banner and the settings sheet.
#include "apps/tanvo_shell/panel_edit/panel_edit_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "apps/tanvo_shell/core/view.hpp"

namespace {

using namespace tanvo_shell;
using shelltest::bar;
using shelltest::screen;
using Rows = std::vector<std::string>;

// The names must match those the tests pass to `bar_surface_key`, since a surface belongs to a bar
// on one of these screens.
std::vector<veska::Screen> screens = {screen("DP-1"), screen("HDMI-A-1", 1280)};

// One surface built: a bar's (by name and screen) or one of the editor's own.
struct Built {
    std::unique_ptr<veska::Ui> ui = std::make_unique<veska::Ui>();
    // The tag must be set before the view is built, because it decides which surface is drawn. The
    // tree is a snapshot: a test that changes the state has to make a new Built to see the effect.
    Built(State& s, std::uint64_t tag, veska::Vec2 size = {1280, 44}) {
        ui->surface_tag = tag;
        shelltest::build_view(s, *ui, screens, size);
    }
    // The accessible names of the nodes a builder made, in tree order, from the root and
    // the overlays; " (disabled)" after a disabled one.
    Rows named(std::string_view builder) const {
        // Names are collected parent first, then children from first to last, so expected lists
        // can be compared in the order in which the items appear.
        Rows out;
        std::function<void(veska::Node)> walk = [&](veska::Node n) {
            const veska::Node_Data* d = veska::node_get(ui->tree, n);
            // A handle that doesn't resolve ends the walk quietly, which also covers a surface
            // with no overlay.
            if (!d) return;
            if (d->builder == builder)
                out.push_back(std::string(d->access.name) +
                              (d->access.states & (1u << unsigned(veska::A11y_State::Disabled)) ? " (disabled)" : ""));
            for (veska::Node c = d->first; veska::node_get(ui->tree, c); c = veska::node_get(ui->tree, c)->next)
                walk(c);
        };
        walk(ui->tree.root);
        walk(ui->tree.overlay);
        return out;
    }
    Rows texts() const { return named("text"); }
    // Compares whole texts, so "Add applets" is not found in a menu entry that ends in an
    // ellipsis.
    bool shows(std::string_view text) const {
        Rows t = texts();
        return std::ranges::find(t, text) != t.end();
    }
};

}  // namespace

// The menu belongs to one surface, not to the bar: the same bar on the other screen must show
// none.
TEST(PanelMenus, ThePanelMenuOpensOnTheSurfaceItWasAskedFrom) {
    State s;
    s.bars = {bar("top", "edge = top\nend = clock\n")};
    s.panel_menu = bar_surface_key("top", "HDMI-A-1");
    // Only one bar is loaded, so removing it is offered but disabled. It becomes enabled once the
    // dock is added below.
    EXPECT_EQ(Built(s, s.panel_menu).named("menu_item"),
              (Rows{"Edit panels", "Add applets…", "Panel settings…", "Remove this panel… (disabled)"}));
    EXPECT_TRUE(Built(s, bar_surface_key("top", "DP-1")).named("menu_item").empty());
    s.editing = true;
    s.bars.push_back(bar("dock", "style = dock\n"));
    EXPECT_EQ(Built(s, s.panel_menu).named("menu_item"),
              (Rows{"Done editing", "Add applets…", "Panel settings…", "Remove this panel…"}));
}

// The words follow the bar's direction: left, right and centre on a level bar; up, down, middle
// and bottom on a side bar. Besides the two steps within its zone, an applet is offered the two
// zones it isn't in.
TEST(PanelMenus, TheAppletMenuByPlaceAndKindOfBar) {
    struct Case {
        const char* what;
        const char* bar;
        int zone, item;
        Rows want;
    };
    // "Settings…" appears only when the applet has options on that bar. The tray has one on a side
    // bar but none on a bottom bar or a left dock. A text without an edge makes a bottom bar.
    const Case cases[] = {
        {"the first of a zone on a top bar",
         "edge = top\nend = clock, tray\n",
         2,
         0,
         {"Move left (disabled)", "Move right", "Move to the left", "Move to the centre", "Settings…", "Remove Clock"}},
        {"the only one of a zone",
         "edge = top\nstart = overview\n",
         0,
         0,
         {"Move left (disabled)", "Move right (disabled)", "Move to the centre", "Move to the right",
          "Remove Overview"}},
        {"a start applet of a side bar",
         "edge = left\nstart = tray, launcher\n",
         0,
         0,
         {"Move up (disabled)", "Move down", "Move to the middle", "Move to the bottom", "Settings…",
          "Remove Status area"}},
        {"the tray on a bottom bar has no settings",
         "start = tray\n",
         0,
         0,
         {"Move left (disabled)", "Move right (disabled)", "Move to the centre", "Move to the right",
          "Remove Status area"}},
        {"the tray on a left dock has none either",
         "style = dock\nedge = left\nstart = tray\n",
         0,
         0,
         {"Move up (disabled)", "Move down (disabled)", "Move to the middle", "Move to the bottom",
          "Remove Status area"}},
        {"the launcher has its own",
         "start = launcher\n",
         0,
         0,
         {"Move left (disabled)", "Move right (disabled)", "Move to the centre", "Move to the right", "Settings…",
          "Remove Launcher"}},
        {"a place that no longer fits", "start = clock\n", 0, 3, {}},
    };
    for (const Case& c : cases) {
        State s;
        s.bars = {bar("b", c.bar)};
        s.editing = true;
        s.applet_menu = bar_surface_key("b", "DP-1");
        // In the last case item 3 is asked for in a zone of one applet. The menu must then stay
        // empty, not read past the end of the zone.
        s.applet_menu_slot = drag_index(0, c.zone, c.item);
        EXPECT_EQ(Built(s, s.applet_menu).named("menu_item"), c.want) << c.what;
    }
}

// A dock is named by its style and a bar by its edge, so the user can tell which one is about to
// go.
TEST(PanelMenus, TheRemovalConfirmationNamesTheBar) {
    struct Case {
        const char* bar;
        const char* title;
    };
    const Case cases[] = {{"style = dock\n", "Remove the dock?"},
                          {"edge = right\n", "Remove the right panel?"},
                          {"edge = top\n", "Remove the top panel?"}};
    for (const Case& c : cases) {
        State s;
        // The second bar is needed for a removal to make sense, as the only bar can't be removed.
        s.bars = {bar("b", c.bar), bar("other", "")};
        s.remove_ask = bar_surface_key("b", "DP-1");
        Built b(s, s.remove_ask);
        EXPECT_TRUE(b.shows(c.title)) << c.bar;
        EXPECT_EQ(b.named("button"), (Rows{"Cancel", "Remove"}));
    }
}

TEST(PanelGallery, GroupsSearchAndAppsOfYourOwn) {
    using panelconf::Applet_Group;
    // These counts pin the built-in lists for an empty query, which matches everything. Adding an
    // applet to a group means raising its number here.
    EXPECT_EQ(panel_gallery_items(Applet_Group::Everyday, "").size(), 5u);
    EXPECT_EQ(panel_gallery_items(Applet_Group::Status, "").size(), 9u);
    EXPECT_EQ(panel_gallery_items(Applet_Group::Tools, "").size(), 8u);
    // The query is trimmed and put in lower case first; the list functions are given the result,
    // not what was typed.
    std::string q = panel_gallery_query("  SOUND ");
    EXPECT_EQ(q, "sound");
    Rows found;
    for (int g = 0; g < 3; ++g)
        for (const Gallery_Item& it : panel_gallery_items(Applet_Group(g), q)) found.push_back(it.id);
    // The groups are searched in turn, so the hits come in group order. The search covers more
    // than ids, as none of these contains "sound".
    EXPECT_EQ(found, (Rows{"tray", "control_centre", "volume"}));
    for (int g = 0; g < 3; ++g) {
        // The system monitor's icon is called Cpu, but icon names are not searched. "from" also
        // finds nothing here, although it matches the applets of apps below.
        EXPECT_TRUE(panel_gallery_items(Applet_Group(g), "cpu").empty());
        EXPECT_TRUE(panel_gallery_items(Applet_Group(g), "from").empty());
    }
    EXPECT_EQ(panel_applet_glyph("sysmon"), veska::Icon::Cpu);
    // An id that isn't built in gets the general window icon.
    EXPECT_EQ(panel_applet_glyph("org.example.Meter"), veska::Icon::App_Window);

    State s;
    EXPECT_TRUE(panel_gallery_apps(s, "").empty()) << "before the first scan";
    auto db = std::make_shared<App_Db>();
    // An applet without a name is listed under its id, so "zeta" appears as both in the result.
    db->applets["zeta"] = {"", "zeta"};
    db->applets["org.example.Meter"] = {"Meter", "meter"};
    db->applets["bad,end = x"] = {"Bad", "bad"};
    s.apps = db;
    Rows apps;
    for (const Gallery_Item& it : panel_gallery_apps(s, "from")) apps.push_back(it.id + ":" + it.name);
    EXPECT_EQ(apps, (Rows{"org.example.Meter:Meter", "zeta:zeta"})) << "sorted by id; a bad id is not offered";
    EXPECT_TRUE(panel_gallery_apps(s, "cpu").empty());
}

// The gallery is drawn on the surface that opened it, and its heading names the zone that
// additions go to.
TEST(PanelGallery, TheGalleryMarksWhatIsOnThisBar) {
    State s;
    s.bars = {bar("top", "edge = top\nend = tray, clock\n"), bar("dock", "style = dock\n")};
    s.editing = true;
    s.gallery = bar_surface_key("top", "DP-1");
    s.gallery_zone = 2;
    Built b(s, s.gallery);
    EXPECT_TRUE(b.shows("To the right of the top panel"));
    EXPECT_TRUE(b.shows("Everyday"));
    EXPECT_FALSE(b.shows("From your apps")) << "no scan yet";
    Rows t = b.texts();
    // One mark each for the tray and the clock, the two applets on the top bar; the dock has none
    // to add.
    EXPECT_EQ(std::ranges::count(t, "On this bar"), 2);
    s.gallery_query = "zzz";
    EXPECT_TRUE(Built(s, s.gallery).shows("No applets match your search."));
    // The gallery's key is still set, so it is the edit mode alone that hides it.
    s.editing = false;
    EXPECT_FALSE(Built(s, s.gallery).shows("Add applets")) << "only in edit mode";
}

// A row that doesn't apply is handled in one of two ways: some stay visible but disabled, such as
// the corners of this top bar, and others are left out, such as its ends.
TEST(PanelSheet, SettingsRowsFollowTheBar) {
    State s;
    s.bars = {bar("top", "edge = top\noutputs = DP-1, HDMI-A-1\n"), bar("left", "edge = left\n"),
              bar("ldock", "style = dock\nedge = left\n")};
    s.panel_sheet = bar_surface_key("top", "DP-1");
    Built top(s, tag_panel_sheet, {472, 800});
    EXPECT_TRUE(top.shows("Top panel"));
    Rows seg = top.named("choice_group");
    EXPECT_NE(std::ranges::find(seg, "Place along the edge (disabled)"), seg.end());
    EXPECT_NE(std::ranges::find(seg, "Corners (disabled)"), seg.end());
    EXPECT_NE(std::ranges::find(seg, "Rows"), seg.end());
    EXPECT_FALSE(top.shows("Ends"));

    // The sheet's tag stays the same for every bar; `panel_sheet` decides whose settings are
    // drawn.
    s.panel_sheet = bar_surface_key("left", "DP-1");
    Built left(s, tag_panel_sheet, {472, 800});
    EXPECT_TRUE(left.shows("Per row"));
    EXPECT_TRUE(left.shows("Ends"));
    EXPECT_FALSE(left.shows("Magnify"));
    s.panel_sheet = bar_surface_key("ldock", "DP-1");
    // A dock on the same left edge has Magnify where the plain side bar has Ends, so the style
    // matters here as well as the edge.
    Built dock(s, tag_panel_sheet, {472, 800});
    EXPECT_TRUE(dock.shows("Magnify"));
    EXPECT_FALSE(dock.shows("Ends"));
}

TEST(PanelSheet, AppletOptionsShowTheirRows) {
    State s;
    s.bars = {bar("top", "edge = top\nend = clock\nclock.hours = sometimes\n"),
              bar("left", "edge = left\nstart = tray\n")};
    s.options_sheet = bar_surface_key("top", "DP-1");
    s.options_slot = drag_index(0, 2, 0);
    Built clock(s, tag_panel_sheet, {472, 800});
    EXPECT_TRUE(clock.shows("Clock settings"));
    Rows rows;
    // These are indexes into the full table of options, the same numbers that an Applet_Option
    // event carries as its value.
    for (std::size_t r : applet_option_rows(s.bars[0], "clock")) rows.push_back(std::to_string(r));
    EXPECT_EQ(rows, (Rows{"0", "1", "2", "3", "6"}));
    // The tray has one option on a side bar and none on a bottom bar, which agrees with when its
    // menu offers "Settings…".
    EXPECT_EQ(applet_option_rows(s.bars[1], "tray").size(), 1u);
    EXPECT_TRUE(applet_option_rows(bar("b", "start = tray\n"), "tray").empty());

    // The slot now points into an empty zone. The sheet must still be drawn with its Done button,
    // so that it can be closed.
    s.bars[0].zones[2].clear();  // the applet went while its options were open
    Built gone(s, tag_panel_sheet, {472, 800});
    EXPECT_FALSE(gone.shows("Clock settings"));
    EXPECT_EQ(gone.named("button"), (Rows{"Done"}));
}

// Editing is the only thing set: the banner needs no bar and no open popup.
TEST(PanelSheet, TheBannerSaysEditingIsOn) {
    State s;
    s.editing = true;
    Built b(s, tag_panel_pill, {900, 48});
    EXPECT_TRUE(b.shows("Editing panels"));
    EXPECT_EQ(b.named("button"), (Rows{"Done"}));
}
