// The panel editor: which bar each event acts on, what each kind opens and closes, the bar
// settings and applet options written to the bar files, the settling size, applet moves and
// removals, the gallery's additions, and new and removed panels.
#include "apps/tanvo_shell/panel_edit/panel_edit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/bars/bar_jobs.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using K = Panel_Kind;
using F = Panel_Field;
namespace fs = std::filesystem;
using Ids = std::vector<std::string>;
using Cmd = veska::Cmd<Msg>;

// A configuration folder with panels.conf naming `top` and `dock`, their files, and the
// bars loaded; both on the screens DP-1 and HDMI-A-1.
struct Desk {
    // Every path the tests touch is built under this folder, so each Desk has files of its own and
    // two desks in one test can't see each other's bars.
    testkit::Temp_Dir dir{"panel-edit"};
    // The loaded side of the fixture. An update changes `s.bars` at once, while the files change
    // only when a job runs, and the tests compare the two.
    State s;
    std::vector<veska::Screen> screens{shelltest::screen("DP-1"), shelltest::screen("HDMI-A-1", 1280)};
    // A surface key is made from a bar's name and a screen, so `top` and `top2` are two surfaces
    // of the same bar. An event from either acts on that one bar and its one file.
    std::uint64_t top = bar_surface_key("top", "DP-1"), top2 = bar_surface_key("top", "HDMI-A-1"),
                  dock = bar_surface_key("dock", "DP-1");

    // With the default text the start zone holds launcher, workspaces and taskbar, and the end
    // zone holds tray and clock. Places such as `drag_index(0, 2, 1)`, bar 0, zone 2, item 1,
    // which is the clock, rely on this, so changing the defaults breaks many tests.
    explicit Desk(std::string_view top_text = "edge = top\nstart = launcher, workspaces, taskbar\nend = tray, clock\n",
                  std::string_view dock_text = "style = dock\ncenter = launcher\n") {
        // Both folders must be set before `reload`, which finds the bar files through
        // `s.conf_dir`.
        s.conf_dir = dir.path.string();
        s.panels_dir = s.conf_dir + "/panels";
        put("panels.conf", "version = 3\norder = top, dock\n");
        put("panels/top.conf", top_text);
        put("panels/dock.conf", dock_text);
        reload();
    }
    // Replaces the whole file. The stream is a temporary, so it is flushed and closed before the
    // next statement reads the file back. The loaded bars stay as they were until `reload`.
    void put(const std::string& name, std::string_view text) const {
        fs::create_directories((dir.path / name).parent_path());
        std::ofstream(dir.path / name) << text;
    }
    // The raw text, for checks on exact lines that a parsed bar would hide, such as a key with
    // nothing after it.
    std::string file(const std::string& name) const {
        return files::read_small_file((dir.path / name).string(), 1 << 20);
    }
    // Parses the file afresh at each call and does not use `s.bars`. The result is dereferenced
    // unchecked, so the bar's file must exist and be readable.
    panelconf::Bar on_disk(std::string_view name) const { return *panelconf::read_bar(s.conf_dir, name); }
    // Rebuilds the loaded bars in the order of panels.conf. A name whose file can't be read is
    // passed over, so an index into `s.bars` equals the place in that order only while every file
    // loads.
    void reload() {
        s.bars.clear();
        for (const std::string& n : *panelconf::read_order(s.conf_dir))
            if (auto b = panelconf::read_bar(s.conf_dir, n)) s.bars.push_back(std::move(*b));
    }
    // Runs the update alone: the state changes but no job of the returned command is run. Tests
    // use it to look at the state before anything is written, or to hold commands back and run
    // them later.
    Cmd send(Panel_Event e, std::uint64_t from) { return panel_edit_update(s, e, from, screens); }
    // Sends the event and runs the jobs of its command here, in order.
    Cmd act(Panel_Event e, std::uint64_t from) {
        // The command is returned after its jobs have run, so a test can check its kind as well as
        // what was written.
        Cmd c = send(std::move(e), from);
        run(c.core);
        return c;
    }
    // Walks nested batches depth first and runs each job to its end before the next starts. Other
    // kinds, such as a delay, are dropped, so their message has to be delivered by hand. What a
    // job leaves in `job` isn't passed back to the state.
    static void run(const veska::Cmd_Core& c) {
        if (c.kind == veska::Cmd_Kind::Batch)
            for (const veska::Cmd_Core& one : c.cmds) run(one);
        // A batch leaves here too, once its members have run.
        if (c.kind != veska::Cmd_Kind::Job) return;
        veska::Job job;
        job.data = std::move(c.data);
        c.work(job);
    }
    // Index 0 is `top` and 1 is `dock` in a fresh desk.
    const panelconf::Bar& bar(std::size_t i) const { return s.bars[i]; }
};

// Zones are numbered 0 for start, 1 for center and 2 for end. A copy is returned, so it still
// holds after the temporary bar from `on_disk` is gone.
Ids zone(const panelconf::Bar& b, int z) {
    return b.zones[std::size_t(z)];
}

}  // namespace

// Each popup is a surface key in the state, with 0 meaning closed. The steps go from menu to
// confirmation to sheet and back to menu, and each checks that the one before has been cleared.
TEST(PanelEdit, OpeningOneOfTheBarPopupsClosesTheOthers) {
    Desk d;
    d.send({.kind = K::Menu}, d.top2);
    EXPECT_EQ(d.s.panel_menu, d.top2) << "the menu opens on the screen it was asked from";
    // The generation counts openings of the menu: 1 here, and 2 after the second Menu event below,
    // although a different bar asked for it.
    EXPECT_EQ(d.s.panel_menu_gen, 1u);
    d.send({.kind = K::Remove}, d.top2);
    EXPECT_EQ(d.s.panel_menu, 0u);
    EXPECT_EQ(d.s.remove_ask, d.top2);
    d.send({.kind = K::Sheet}, d.top);
    EXPECT_EQ(d.s.remove_ask, 0u);
    EXPECT_EQ(d.s.panel_sheet, d.top);
    d.send({.kind = K::Menu}, d.dock);
    EXPECT_EQ(d.s.panel_sheet, 0u);
    EXPECT_EQ(d.s.panel_menu_gen, 2u);
}

// The same kinds of event are refused before Edit and accepted after it. The refused ones must
// give no command and also leave the state alone.
TEST(PanelEdit, EditModeGatesTheAppletMenuDropsOptionsAndTheGallery) {
    Desk d;
    std::int64_t clock = drag_index(0, 2, 1), launcher = drag_index(0, 0, 0);
    // Off: nothing opens, nothing is written.
    for (Panel_Event e :
         {Panel_Event{.kind = K::Applet_Menu, .value = clock},
          Panel_Event{.kind = K::Drop, .value = clock, .target = launcher},
          Panel_Event{.kind = K::Applet_Options, .value = clock}, Panel_Event{.kind = K::Gallery, .value = 1}})
        EXPECT_EQ(d.send(e, d.top).core.kind, veska::Cmd_Kind::None) << int(e.kind);
    EXPECT_EQ(d.s.applet_menu, 0u);
    EXPECT_EQ(d.s.options_sheet, 0u);
    EXPECT_EQ(d.s.gallery, 0u);
    // An accepted drop changes the loaded bar during the update itself, so this would catch one
    // even though `send` runs no job.
    EXPECT_EQ(zone(d.bar(0), 2), (Ids{"tray", "clock"}));

    // Any value but 0 stands for an open calendar. Edit has to close it on both paths, when it
    // turns editing on and when editing is already on, so it is set again before the second event.
    d.s.calendar_surface = 5;
    d.send({.kind = K::Edit}, d.top2);
    EXPECT_TRUE(d.s.editing);
    EXPECT_EQ(d.s.edit_gen, 1u);
    EXPECT_EQ(d.s.edit_output, "HDMI-A-1");
    EXPECT_EQ(d.s.calendar_surface, 0u);
    d.s.calendar_surface = 5;
    d.send({.kind = K::Edit}, d.top);
    EXPECT_EQ(d.s.edit_gen, 1u) << "already editing";
    EXPECT_EQ(d.s.edit_output, "DP-1");
    EXPECT_EQ(d.s.calendar_surface, 0u);

    d.send({.kind = K::Applet_Menu, .value = clock}, d.top);
    EXPECT_EQ(d.s.applet_menu, d.top);
    EXPECT_EQ(d.s.applet_menu_slot, clock);
    // The value is the zone to add to, clamped to 0..2: 7 becomes 2 here, and -1 becomes 0 below.
    d.send({.kind = K::Gallery, .value = 7}, d.top);
    EXPECT_EQ(d.s.gallery_zone, 2);
    EXPECT_EQ(d.s.applet_menu, 0u) << "the gallery replaces the applet menu";
    d.send({.kind = K::Gallery, .value = -1}, d.top);
    EXPECT_EQ(d.s.gallery_zone, 0);

    // Move and Remove_Applet act in any mode.
    d.send({.kind = K::Edit_Done}, d.top);
    // The job kind shows that the removal is also written to the file, even with editing off
    // again.
    EXPECT_EQ(d.act({.kind = K::Remove_Applet, .value = clock}, d.top).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(zone(d.bar(0), 2), (Ids{"tray"}));
}

// Leaving edit mode ends `editing` but must not close the settings sheet or a pending
// confirmation, which can be opened outside edit mode.
TEST(PanelEdit, EditDoneLeavesASheetAndAConfirmationOpen) {
    Desk d;
    // Editing was off until now: Add_Applets turns it on by itself, then opens the gallery.
    d.send({.kind = K::Add_Applets}, d.top);
    EXPECT_TRUE(d.s.editing);
    EXPECT_EQ(d.s.gallery, d.top);
    EXPECT_EQ(d.s.gallery_zone, 2) << "the panel menu's Add applets goes to the end zone";
    d.send({.kind = K::Applet_Options, .value = drag_index(0, 2, 1)}, d.top);
    EXPECT_EQ(d.s.options_sheet, d.top);
    EXPECT_EQ(d.s.gallery, 0u);
    d.send({.kind = K::Sheet}, d.dock);
    EXPECT_EQ(d.s.options_sheet, 0u);
    // Set by hand, and after the Sheet event, because opening the sheet clears a pending
    // confirmation. This way both are open when Edit_Done arrives.
    d.s.remove_ask = d.top;
    d.send({.kind = K::Edit_Done}, d.top);
    EXPECT_FALSE(d.s.editing);
    EXPECT_EQ(d.s.panel_sheet, d.dock);
    EXPECT_EQ(d.s.remove_ask, d.top);
}

// The search lives in two places, the text field and the query that filters the lists. Both must
// be emptied on opening, or the field and the lists would disagree.
TEST(PanelEdit, TheGallerySearchEmptiesOnEveryOpening) {
    Desk d;
    d.s.editing = true;
    d.send({.kind = K::Gallery, .value = 0}, d.top);
    d.send({.kind = K::Gallery_Search, .text = "clo"}, d.top);
    // Fills the field by hand, so that the second opening has something to empty in both places.
    veska::text_set(d.s.gallery_search, "clo");
    EXPECT_EQ(d.s.gallery_query, "clo");
    d.send({.kind = K::Gallery, .value = 1}, d.dock);
    EXPECT_EQ(d.s.gallery, d.dock);
    // Two Gallery events make two openings; the search between them doesn't count as one.
    EXPECT_EQ(d.s.gallery_gen, 2u);
    EXPECT_EQ(d.s.gallery_query, "");
    EXPECT_EQ(veska::text_view(d.s.gallery_search), "");
}

// The sheet's tag names no bar, so the bar is taken from the state: first the one in
// `panel_sheet`, and without that the one in `options_sheet`.
TEST(PanelEdit, EventsFromTheSheetActOnTheSheetsBar) {
    Desk d;
    d.send({.kind = K::Sheet}, d.dock);
    // The value is the index of a choice, and 0 is the top edge. The dock is loaded as bar 1.
    d.act({.kind = K::Set, .field = F::Edge, .value = 0}, tag_panel_sheet);
    EXPECT_EQ(d.bar(1).edge, panelconf::Edge::Top);
    EXPECT_EQ(d.on_disk("dock").edge, panelconf::Edge::Top);
    EXPECT_EQ(d.on_disk("top").edge, panelconf::Edge::Top) << "untouched";

    d.send({.kind = K::Size, .value = 60}, tag_panel_sheet);
    EXPECT_EQ(d.bar(1).size, 60);
    // The bar is remembered by name, so the later settle event can look it up again even if the
    // list of bars has changed by then.
    EXPECT_EQ(d.s.size_bar, "dock");

    // With no settings sheet, the options sheet's bar.
    d.s.editing = true;
    // Opening the options closes the settings sheet, which is what makes the next event fall back
    // to the options sheet's bar.
    d.send({.kind = K::Applet_Options, .value = drag_index(0, 2, 1)}, d.top);
    ASSERT_EQ(d.s.panel_sheet, 0u);
    // Row 2 is `clock.seconds` and choice 1 is "true". The change goes to top, although the dock's
    // sheet was the one open before.
    d.act({.kind = K::Applet_Option, .value = 2, .target = 1}, tag_panel_sheet);
    EXPECT_EQ(panelconf::first_option(d.on_disk("top"), "clock.seconds"), "true");
    EXPECT_FALSE(panelconf::first_option(d.on_disk("dock"), "clock.seconds"));
}

// The confirmation can be opened, but its Yes gives no command while only one bar is loaded. The
// question is closed all the same, so it doesn't stay on screen.
TEST(PanelEdit, RemovingTheOnlyBarDoesNothing) {
    Desk d;
    // The dock's file stays in the folder; leaving it out of the order is enough to keep `reload`
    // from loading it.
    d.put("panels.conf", "order = top\n");
    d.reload();
    d.send({.kind = K::Remove}, d.top);
    EXPECT_EQ(d.send({.kind = K::Remove_Yes}, d.top).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(d.s.remove_ask, 0u);
    EXPECT_EQ(d.file("panels.conf"), "order = top\n");
}

// The surface is printed in hexadecimal without a prefix, so 31 reads 1f. The line is written only
// with `debug_msgs` set.
TEST(PanelEdit, TheTraceLineNamesTheKindFieldValueAndSurface) {
    Desk d;
    d.s.debug_msgs = true;
    testing::internal::CaptureStderr();
    d.send({.kind = K::Set, .field = F::Edge, .value = 2}, 31);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tanvo-shell: panel Set Edge 2 on 1f\n");
    // The event sets no field, so the default one, Edge, is printed. The function returns the line
    // without the newline that the update adds.
    EXPECT_EQ(panel_trace_line({.kind = K::Gallery_Add, .value = -3}, 0xABCDEFull),
              "tanvo-shell: panel Gallery_Add Edge -3 on abcdef");
}

// Each case sends one choice index and checks the text written for it. An index outside the
// choices is clamped to the nearest one and never refused.
TEST(PanelEditSettings, EachSettingWritesItsLines) {
    struct Case {
        F field;
        std::int64_t value;
        // A function and not a key, because the key is taken from the desk that each case makes
        // for itself.
        std::uint64_t (*surface)(const Desk&);
        std::string key, want;
    };
    auto dp1 = [](const Desk& d) { return d.top; };
    auto no_screen = [](const Desk&) { return bar_surface_key("top", ""); };
    // Lanes are written as the index plus one within 1..3: 0 gives 1, 1 gives 2, 7 gives 3 and -4
    // gives 1. Rounded runs the other way from a flag: index 0 is "true" and 1 is "false". Screens
    // 2 writes the name of the surface's own screen, or "all" when there is none.
    const Case cases[] = {
        {F::Rounded, 0, dp1, "rounded", "true"},    {F::Rounded, 1, dp1, "rounded", "false"},
        {F::Lanes, 0, dp1, "lanes", "1"},           {F::Lanes, 1, dp1, "lanes", "2"},
        {F::Lanes, 7, dp1, "lanes", "3"},           {F::Lanes, -4, dp1, "lanes", "1"},
        {F::Edge, 9, dp1, "edge", "right"},         {F::Edge, -1, dp1, "edge", "top"},
        {F::Screens, 2, dp1, "outputs", "DP-1"},    {F::Screens, 2, no_screen, "outputs", "all"},
        {F::Screens, 1, dp1, "outputs", "primary"}, {F::Hide, 5, dp1, "autohide", "always"},
        {F::Magnify, 2, dp1, "magnify_max", "2.0"}, {F::Ends, 0, dp1, "ends", "plain"},
        {F::Length, 3, dp1, "length", "fit"},       {F::Align, -2, dp1, "align", "start"},
    };
    for (const Case& c : cases) {
        // The file starts with bottom, unrounded and HDMI-A-1, so the cases for edge, outputs and
        // rounded corners can't pass on a value that was already there. The one exception is
        // "false" for rounded.
        Desk d("edge = bottom\nrounded = false\noutputs = HDMI-A-1\n");
        // The unary plus turns the lambda into a plain function pointer, which can be compared
        // with the one in the case. The screens must go before the event is sent.
        if (c.surface == +no_screen) d.screens.clear();
        EXPECT_EQ(d.act({.kind = K::Set, .field = c.field, .value = c.value}, c.surface(d)).core.kind,
                  veska::Cmd_Kind::Job);
        auto lines = conf::parse_all(d.file("panels/top.conf"));
        EXPECT_EQ(lines[c.key], c.want) << c.key << " " << c.value;
    }
}

// The two styles keep separate values for floating, length and exclusive. A change of style swaps
// the set in use, so settings made in one style must survive a stay in the other.
TEST(PanelEditSettings, StyleChangesKeepEachStylesOwnSettings) {
    for (std::int64_t v : {1, 0, 5}) {
        Desk d("style = bar\nsize = 40\n");
        d.act({.kind = K::Set, .field = F::Style, .value = v}, d.top);
        panelconf::Bar b = d.on_disk("top");
        // Only 1 makes a dock. The value 5 gives a bar, so a style out of range is not clamped to
        // the last choice as an edge or a lane count is.
        bool dock = v == 1;
        EXPECT_EQ(b.style, dock ? panelconf::Style::Dock : panelconf::Style::Bar) << v;
        EXPECT_EQ(b.floating, dock);
        EXPECT_EQ(b.length, dock ? panelconf::Length::Fit : panelconf::Length::Fill);
        EXPECT_EQ(b.exclusive, !dock);
        EXPECT_EQ(b.zones, d.bar(0).zones) << "the rest of the file stays";
    }
    // A floating bar made a dock and a bar again is floating again; the dock's own
    // settings come back the same way.
    Desk d("style = bar\nfloating = true\nlength = fit\nsize = 40\n");
    d.act({.kind = K::Set, .field = F::Style, .value = 1}, d.top);
    // Length 0 is Fill, set while the bar is a dock. The next change back to a bar must give Fit,
    // the bar's own length, and the one after that must bring this Fill back.
    d.act({.kind = K::Set, .field = F::Length, .value = 0}, d.top);
    d.act({.kind = K::Set, .field = F::Style, .value = 0}, d.top);
    panelconf::Bar bar = d.on_disk("top");
    EXPECT_EQ(bar.style, panelconf::Style::Bar);
    EXPECT_TRUE(bar.floating);
    EXPECT_EQ(bar.length, panelconf::Length::Fit);
    EXPECT_TRUE(bar.exclusive);
    EXPECT_EQ(bar.size, 40);
    d.act({.kind = K::Set, .field = F::Style, .value = 1}, d.top);
    panelconf::Bar dock = d.on_disk("top");
    EXPECT_EQ(dock.style, panelconf::Style::Dock);
    EXPECT_EQ(dock.length, panelconf::Length::Fill) << "the dock's own length, set while it was one";
    EXPECT_TRUE(dock.floating);
    EXPECT_FALSE(dock.exclusive);
}

// A row is an index into `panelconf::applet_options()` and the target is the choice in that row.
// Unlike the bar settings, neither is clamped: row 14, row -1 and choice 3 of `clock.hours` write
// nothing.
TEST(PanelEditSettings, AppletOptionsByRow) {
    struct Case {
        std::int64_t row, target;
        const char* key;
        const char* want;  // null: nothing written
    };
    const Case cases[] = {
        {13, 1, "taskbar.all_workspaces", "true"},
        {3, 2, "clock.hours", "12"},
        {3, 3, "clock.hours", nullptr},
        {14, 1, nullptr, nullptr},
        {-1, 0, nullptr, nullptr},
    };
    // The cases name rows by number, with 13 as the last and 14 just past it. When an option is
    // added or moved, this stops the test before the numbers point at the wrong rows.
    ASSERT_EQ(panelconf::applet_options().size(), 14u);
    for (const Case& c : cases) {
        Desk d;
        std::string before = d.file("panels/top.conf");
        Cmd cmd = d.act({.kind = K::Applet_Option, .value = c.row, .target = c.target}, d.top);
        if (!c.want) {
            EXPECT_EQ(cmd.core.kind, veska::Cmd_Kind::None) << c.row << " " << c.target;
            EXPECT_EQ(d.file("panels/top.conf"), before);
            continue;
        }
        EXPECT_EQ(panelconf::first_option(d.bar(0), c.key), c.want);
        EXPECT_EQ(panelconf::first_option(d.on_disk("top"), c.key), c.want);
    }
}

// Dragging a size slider sends many events, so each one changes only the loaded bar and returns a
// 400 ms delay. The file is written when the delay of the latest change comes back.
TEST(PanelEditSettings, TheSizeShowsAtOnceAndIsWrittenOnceItSettles) {
    Desk d("size = 40\n");
    std::vector<Cmd> delays;
    for (std::int64_t v : {50, 60, 100}) {
        delays.push_back(d.send({.kind = K::Size, .value = v}, d.top));
        ASSERT_EQ(delays.back().core.kind, veska::Cmd_Kind::Delay);
        EXPECT_EQ(delays.back().core.delay_ms, 400);
    }
    // The last value sent was 100, and 72 is the upper limit.
    EXPECT_EQ(d.bar(0).size, 72) << "clamped to a bar's range";
    EXPECT_EQ(d.on_disk("top").size, 40) << "nothing written yet";
    // Each delay brings its own Size_Settle back; only the last one writes.
    int writes = 0;
    for (Cmd& c : delays) {
        // The delay carries the message it will deliver. The test takes it out and sends it
        // itself, so no time has to pass.
        auto* m = veska::msg_get<Msg>(c.core.msg);
        ASSERT_TRUE(m);
        Cmd w = d.act(std::get<Panel_Event>(*m), d.top);
        // Adds 1 when the settle gave a job. The settles for 50 and 60 come back after newer sizes
        // were set and must add nothing.
        writes += w.core.kind == veska::Cmd_Kind::Job;
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(d.on_disk("top").size, 72);

    // A settle after its bar was taken off writes nothing.
    Cmd later = d.send({.kind = K::Size, .value = 30}, d.top);
    // The size was changed while the bar was loaded, so the delay is already under way when the
    // bar goes. The settle must cope with finding no bar of that name.
    d.s.bars.erase(d.s.bars.begin());
    auto* m = veska::msg_get<Msg>(later.core.msg);
    EXPECT_EQ(d.send(std::get<Panel_Event>(*m), d.top).core.kind, veska::Cmd_Kind::None);
}

// The loaded bar is changed before the job tries to save, so a failed save shows up as a message
// on stderr and an untouched file, not as a change taken back.
TEST(PanelEditSettings, ABarIdThatIsNotAllowedIsReportedAndNoFileTouched) {
    Desk d;
    d.put("panels/Top.conf", "edge = left\n");
    panelconf::Bar capital = shelltest::bar("Top", "edge = left\n");
    testing::internal::CaptureStderr();
    // Called directly, as this bar is not among the loaded ones and no event could reach it.
    Desk::run(bar_patch_write(d.s, capital, "edge = top", true).core);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tanvo-shell: the bar Top couldn't be saved\n");
    EXPECT_EQ(d.file("panels/Top.conf"), "edge = left\n");
    EXPECT_EQ(capital.edge, panelconf::Edge::Top) << "the loaded bar shows the change";

    // A bar whose file went away is not made again.
    fs::remove(d.dir.path / "panels/dock.conf");
    testing::internal::CaptureStderr();
    // The dock was loaded before its file was removed, so the event still finds the bar and makes
    // a job. It is the job that finds no file and gives up.
    d.act({.kind = K::Set, .field = F::Edge, .value = 0}, d.dock);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: the bar dock couldn't be saved\n");
    EXPECT_FALSE(fs::exists(d.dir.path / "panels/dock.conf"));
}

// The result must follow the order in which the changes were made, whichever thread reaches the
// file first. Edge 2 and then edge 3 must end as 3, Right, with the rounded change between them
// kept.
TEST(PanelEditSettings, OverlappingJobsOfOneFileKeepEveryChangeInOrder) {
    Desk d;
    // Three changes made before any job runs; the jobs then run on threads of their own.
    std::vector<Cmd> cmds;
    cmds.push_back(d.send({.kind = K::Set, .field = F::Edge, .value = 2}, d.top));
    cmds.push_back(d.send({.kind = K::Set, .field = F::Rounded, .value = 1}, d.top));
    cmds.push_back(d.send({.kind = K::Set, .field = F::Edge, .value = 3}, d.top));
    std::vector<std::unique_ptr<shelltest::Job_Run>> runs;
    for (Cmd& c : cmds) runs.push_back(std::make_unique<shelltest::Job_Run>(c.core.work, c.core.data));
    // The file may be read only after this line, as until then a job can still be writing it.
    runs.clear();  // joins them
    panelconf::Bar b = d.on_disk("top");
    EXPECT_EQ(b.edge, panelconf::Edge::Right) << "the last edge written wins";
    EXPECT_FALSE(b.rounded) << "no change is lost";
    for (const auto& e : fs::directory_iterator(d.dir.path / "panels"))
        EXPECT_EQ(e.path().extension(), ".conf") << "no temporary left: " << e.path();
}

// The launcher, item 0 of the start zone, is dropped at different places. An index counts items as
// they stand before the move, so After item 2 puts it last and Before item 2 puts it between the
// other two.
TEST(PanelEditMoves, DropsAndMovesWithinAZone) {
    struct Case {
        std::int64_t target;
        veska::Drop_Position pos;
        Ids want;  // empty: nothing moves
    };
    using P = veska::Drop_Position;
    // `On` places the applet before the target, so On item 1 is where the launcher already is. The
    // second number of `zone_end_target` is one above the zone's index: (0, 1) is the end of zone
    // 0, and (0, 2) in the next test is the end of zone 1.
    const Case cases[] = {
        {drag_index(0, 0, 2), P::After, {"workspaces", "taskbar", "launcher"}},
        {drag_index(0, 0, 2), P::Before, {"workspaces", "launcher", "taskbar"}},
        {drag_index(0, 0, 0), P::On, {}},
        {drag_index(0, 0, 1), P::On, {}},  // before the next one: its own place
        {zone_end_target(0, 1), P::After, {"workspaces", "taskbar", "launcher"}},
    };
    for (const Case& c : cases) {
        Desk d;
        // Without edit mode every drop would be ignored, and the cases that expect no move would
        // pass for the wrong reason.
        d.s.editing = true;
        Cmd cmd = d.act({.kind = K::Drop, .value = drag_index(0, 0, 0), .target = c.target, .position = c.pos}, d.top);
        if (c.want.empty()) {
            EXPECT_EQ(cmd.core.kind, veska::Cmd_Kind::None) << c.target;
            continue;
        }
        EXPECT_EQ(zone(d.bar(0), 0), c.want) << c.target << " " << int(c.pos);
        EXPECT_EQ(zone(d.on_disk("top"), 0), c.want);
    }
}

TEST(PanelEditMoves, ADropOnAnEmptyZoneAppendsAndMovesBetweenZonesWriteBothLines) {
    Desk d;
    d.s.editing = true;
    d.act({.kind = K::Drop,
           .value = drag_index(0, 2, 1),
           .target = zone_end_target(0, 2),
           .position = veska::Drop_Position::After},
          d.top);
    // The clock has left the end zone and is alone in the center, so both zone lines were written,
    // not just the one it was dropped on.
    EXPECT_EQ(zone(d.on_disk("top"), 1), (Ids{"clock"}));
    EXPECT_EQ(zone(d.on_disk("top"), 2), (Ids{"tray"}));
    // "Move left" of the first applet is no move.
    EXPECT_EQ(d.send({.kind = K::Move, .value = drag_index(0, 0, 0), .target = drag_index(0, 0, -1)}, d.top).core.kind,
              veska::Cmd_Kind::None);
    // Stale places do nothing.
    EXPECT_EQ(d.send({.kind = K::Move, .value = drag_index(0, 1, 5), .target = drag_index(0, 0, 0)}, d.top).core.kind,
              veska::Cmd_Kind::None);
    // Bar 4 doesn't exist, as only bars 0 and 1 are loaded. The place has to be checked before it
    // is used as an index.
    EXPECT_EQ(d.send({.kind = K::Move, .value = drag_index(4, 0, 0), .target = drag_index(0, 0, 0)}, d.top).core.kind,
              veska::Cmd_Kind::None);
    // Removing the only applet of a zone leaves its key with nothing after it.
    d.act({.kind = K::Remove_Applet, .value = drag_index(0, 1, 0)}, d.top);
    EXPECT_NE(d.file("panels/top.conf").find("\ncenter = \n"), std::string::npos) << d.file("panels/top.conf");
}

TEST(PanelEditMoves, AMoveBetweenBarsWritesTheDestinationFirstInOneJob) {
    Desk d;
    // Item 0xfff lies far past the end of the dock's start zone, which appends the applet. The
    // zone is empty here, so the clock becomes its only item.
    Cmd c = d.act({.kind = K::Move, .value = drag_index(0, 2, 1), .target = drag_index(1, 0, 0xfff)}, d.top);
    // One job lets the source's write wait for the result of the destination's. If the source were
    // written first and the other failed, the applet would be in neither file.
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job) << "one job for both files";
    EXPECT_EQ(zone(d.on_disk("top"), 2), (Ids{"tray"}));
    EXPECT_EQ(zone(d.on_disk("dock"), 0), (Ids{"clock"}));
    EXPECT_EQ(zone(d.bar(1), 0), (Ids{"clock"})) << "both loaded bars show it at once";
}

// The failure comes at reading the destination. The test after this one covers a destination that
// can be read but not written.
TEST(PanelEditMoves, ADestinationThatCantBeSavedLeavesTheAppletWhereItWas) {
    Desk d;
    // The dock's file can't be read back: its name is taken by a folder.
    fs::remove(d.dir.path / "panels/dock.conf");
    fs::create_directories(d.dir.path / "panels/dock.conf");
    testing::internal::CaptureStderr();
    d.act({.kind = K::Move, .value = drag_index(0, 2, 1), .target = drag_index(1, 0, 0)}, d.top);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: the bar dock couldn't be saved\n");
    EXPECT_EQ(zone(d.on_disk("top"), 2), (Ids{"tray", "clock"})) << "the source is not written";
}

TEST(PanelEditMoves, AFailedDestinationWriteLeavesTheAppletWhereItWas) {
    // Root may write to a folder whatever its permissions say, so the failure below wouldn't
    // happen. The test runs itself again as another user, by its full name, which has to be
    // changed along with the test's.
    if (::geteuid() == 0) {
        auto run = testkit::run_unprivileged("PanelEditMoves.AFailedDestinationWriteLeavesTheAppletWhereItWas");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    Desk d;
    // The dock's file sits in a folder that can't be written: the top bar keeps its own
    // file in another folder through a link.
    fs::create_directories(d.dir.path / "shut");
    fs::rename(d.dir.path / "panels/dock.conf", d.dir.path / "shut/dock.conf");
    fs::create_symlink(d.dir.path / "shut/dock.conf", d.dir.path / "panels/dock.conf");
    // Read and search permission only: the dock's file can still be read through the link, but no
    // new file can be made beside it. The top bar's folder stays writable, so only the failed
    // first write keeps the clock in place.
    fs::permissions(d.dir.path / "shut", fs::perms::owner_read | fs::perms::owner_exec);
    testing::internal::CaptureStderr();
    d.act({.kind = K::Move, .value = drag_index(0, 2, 1), .target = drag_index(1, 0, 0)}, d.top);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: the bar dock couldn't be saved\n");
    EXPECT_EQ(zone(d.on_disk("top"), 2), (Ids{"tray", "clock"})) << "the source is not written";
    EXPECT_EQ(zone(d.on_disk("dock"), 0), Ids{});
    // Gives write permission back, since nothing in the folder could be deleted without it. The
    // checks above are EXPECTs, which don't end the test, so this line is still reached when one
    // fails.
    fs::permissions(d.dir.path / "shut", fs::perms::owner_all);
}

// Applet ids are written into a comma-separated line of the bar file. An id with a comma or a
// newline would become two entries or a line of its own, so such an id is refused even though it
// is in the database.
TEST(PanelEditGallery, AddsByHashAndRefusesIdsThatWouldInjectKeys) {
    Desk d;
    auto db = std::make_shared<App_Db>();
    db->applets["org.example.Meter"] = {"Meter", "meter"};
    db->applets["bad,exclusive = false"] = {"Bad", "bad"};
    db->applets["worse\nedge = left"] = {"Worse", "worse"};
    d.s.apps = db;
    d.s.editing = true;
    d.send({.kind = K::Gallery, .value = 2}, d.top);
    // The event carries the hash of an id and not its text, and the update looks for the known
    // applet with that hash. The clock is already in this zone, and adding it again is allowed.
    d.act({.kind = K::Gallery_Add, .value = std::int64_t(fnv1a("clock"))}, d.top);
    EXPECT_EQ(zone(d.on_disk("top"), 2), (Ids{"tray", "clock", "clock"}));
    EXPECT_EQ(d.s.gallery, d.top) << "the gallery stays open";
    d.act({.kind = K::Gallery_Add, .value = std::int64_t(fnv1a("org.example.Meter"))}, d.top);
    EXPECT_EQ(zone(d.on_disk("top"), 2).back(), "org.example.Meter");
    std::string before = d.file("panels/top.conf");
    // The first two hashes match entries in the database and are refused for their characters;
    // "nothing" matches no applet at all.
    for (const char* bad : {"bad,exclusive = false", "worse\nedge = left", "nothing"})
        EXPECT_EQ(d.send({.kind = K::Gallery_Add, .value = std::int64_t(fnv1a(bad))}, d.top).core.kind,
                  veska::Cmd_Kind::None)
            << bad;
    EXPECT_EQ(d.file("panels/top.conf"), before);
    EXPECT_TRUE(d.bar(0).exclusive);
}

// A new panel gets a free id, its own file and a place at the end of the order. Removing one
// changes only the order.
TEST(PanelEditPanels, AddAndRemovePanels) {
    Desk d("edge = top\noutputs = primary\n");
    // Shape 1 is a top panel with a clock in its center. The id `top` is taken, so the new one
    // becomes `top-2`.
    d.act({.kind = K::Add, .value = 1}, d.top);
    EXPECT_EQ(*panelconf::read_order(d.s.conf_dir), (Ids{"top", "dock", "top-2"}));
    panelconf::Bar added = d.on_disk("top-2");
    EXPECT_EQ(added.outputs, "primary") << "on the screens of the bar whose menu was used";
    EXPECT_EQ(zone(added, 1), (Ids{"clock"}));
    // No bar has the surface key 12345, so there are no outputs to copy and "all" is written.
    d.act({.kind = K::Add, .value = 9}, 12345);
    EXPECT_EQ(d.on_disk("bar").outputs, "all") << "shape clamped to Empty; no bar: all screens";

    // The order names top twice. Removing it must take out both, or the panel would still be there
    // after the next load.
    d.put("panels.conf", "version = 3\norder = top, dock, top\n");
    d.reload();
    d.act({.kind = K::Remove_Yes}, d.top);
    EXPECT_EQ(*panelconf::read_order(d.s.conf_dir), (Ids{"dock"}));
    EXPECT_TRUE(fs::exists(d.dir.path / "panels/top.conf")) << "the file stays so it can be put back";
}
