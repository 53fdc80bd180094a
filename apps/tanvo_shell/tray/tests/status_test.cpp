// The shell's status items: the bar options that place them, their menus and the tray
// overflow, the list of programs kept in the overflow, and the tray applet drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/tray/status.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"
#include "veska/tree/containers.hpp"

namespace status_test {

using namespace tanvo_shell;
using shelltest::bar;
using shelltest::screen;

namespace {

// A bar file on disk and its record loaded, on one screen.
struct Desk {
    // The same text goes into the file and into the loaded bar, so a test can check that a write
    // changes both. The surface key is built from the same bar and screen names, which lets
    // status_update find the bar an event came from.
    testkit::Temp_Dir dir{"shell-status"};
    State s;
    std::vector<veska::Screen> screens{screen("DP-1")};
    std::uint64_t surface = bar_surface_key("top", "DP-1");
    explicit Desk(const std::string& text) {
        s.panels_dir = (dir.path / "panels").string();
        std::filesystem::create_directories(s.panels_dir);
        std::ofstream(s.panels_dir + "/top.conf") << text;
        s.bars = {bar("top", text)};
    }
    // Runs the command's write job here.
    void run(veska::Cmd<Msg> c) {
        // A fatal failure here leaves only run, not the test that called it; it keeps a command
        // without a job from being worked.
        ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
        // The command's data moves into the job before the work is called, as the work takes only
        // the job.
        veska::Job job;
        job.data = std::move(c.core.data);
        c.core.work(job);
    }
    std::string file() const { return files::read_small_file(s.panels_dir + "/top.conf", 1 << 16); }
};

// Only the fields that placement depends on are set, plus a title; an empty app stands for a
// program that gave no id.
void add_item(State& s, std::int64_t id, std::string app, Tray_Status st = Tray_Status::Active) {
    auto it = std::make_shared<Tray_Item>();
    it->id = id;
    it->app = std::move(app);
    it->title = "item";
    it->status = st;
    s.tray.items.push_back(it);
}

}  // namespace

TEST(StatusItems, ChoicesReadFromTheBarWithTheirDefaults) {
    struct Case {
        std::string_view text, kind;
        Status_Show want;
    };
    // Covers a missing option, a known word, an unknown word that falls back to the default,
    // spaces around a word, and "auto" on an item other than display, which is accepted although
    // its menu does not offer it.
    const Case cases[] = {
        {"", "display", Status_Show::Auto},
        {"tray.display = shown\n", "display", Status_Show::Shown},
        {"tray.volume = maybe\n", "volume", Status_Show::Shown},
        {"tray.volume =  hidden \n", "volume", Status_Show::Hidden},
        {"tray.battery = auto\n", "battery", Status_Show::Auto},
    };
    for (const Case& c : cases) EXPECT_EQ(status_show(bar("b", c.text), c.kind), c.want) << c.text;
    EXPECT_FALSE(status_in(bar("b", "center = volume\n"), "volume"));
    // "volumes" must not match "volume": zone entries are compared whole. "mai" against "mail"
    // checks the same for programs.
    EXPECT_TRUE(status_in(bar("b", "center = volumes\n"), "volume"));
    panelconf::Bar b = bar("b", "tray.hidden = mail , ,chat,\n");
    EXPECT_TRUE(status_app_hidden(b, "mail"));
    EXPECT_TRUE(status_app_hidden(b, "chat"));
    EXPECT_FALSE(status_app_hidden(b, ""));
    EXPECT_FALSE(status_app_hidden(b, "mai"));
}

TEST(StatusItems, ADefaultChoiceRemovesItsLineAndOthersAreWritten) {
    Desk d("edge = top\ntray.volume = hidden\nend = tray\n");
    // Volume is index 3, and an open menu is stored as index plus one, so 4 means that volume's
    // own menu is open.
    d.s.status_menu = 4;
    d.run(status_update(d.s, {Status_Kind::Set, 3, Status_Show::Shown, 0}, d.surface, d.screens));
    EXPECT_EQ(d.s.status_menu, 0);
    EXPECT_FALSE(panelconf::first_option(d.s.bars[0], "tray.volume")) << "the loaded bar changes at once";
    EXPECT_EQ(d.file(), "edge = top\nend = tray\n");
    // Shown is not the default for display, so here the same choice adds a line instead of
    // removing one.
    d.run(status_update(d.s, {Status_Kind::Set, 2, Status_Show::Shown, 0}, d.surface, d.screens));
    EXPECT_EQ(d.file(), "edge = top\nend = tray\ntray.display = shown\n");
    // There are five items, so index 5 is the first one out of range and must give no job.
    EXPECT_EQ(status_update(d.s, {Status_Kind::Set, 5, Status_Show::Shown, 0}, d.surface, d.screens).core.kind,
              veska::Cmd_Kind::None);
}

TEST(StatusItems, HidingAnAppMovesItToTheEndAndShowingNormalisesTheList) {
    Desk d("tray.hidden = mail,chat ,, news\n");
    add_item(d.s, 1, "chat");
    add_item(d.s, 2, "web");
    add_item(d.s, 3, "");
    // "chat" is taken out of its old place and added at the end; the empty part disappears and the
    // separators become ", ".
    d.run(status_update(d.s, {.kind = Status_Kind::Hide_App, .item = 1}, d.surface, d.screens));
    EXPECT_EQ(d.file(), "tray.hidden = mail, news, chat\n");
    // "web" was not in the list, so the text stays the same, yet a write job is still returned and
    // run accepts it.
    d.run(status_update(d.s, {.kind = Status_Kind::Show_App, .item = 2}, d.surface, d.screens));
    EXPECT_EQ(d.file(), "tray.hidden = mail, news, chat\n");
    EXPECT_EQ(status_update(d.s, {.kind = Status_Kind::Hide_App, .item = 3}, d.surface, d.screens).core.kind,
              veska::Cmd_Kind::None)
        << "an item without an application id";
}

TEST(StatusItems, MenusAndTheOverflowToggleByTheirSurface) {
    State s;
    // No screens are passed because opening and closing popups does not use them. Index 1 is
    // stored as 2.
    status_update(s, {.kind = Status_Kind::Menu, .index = 1}, 5);
    EXPECT_EQ(s.status_menu, 2);
    EXPECT_EQ(s.status_menu_gen, 1u);
    status_update(s, {.kind = Status_Kind::Menu, .index = 1}, 6);
    EXPECT_EQ(s.status_menu_surface, 6u) << "the same item on another bar opens it there";
    status_update(s, {.kind = Status_Kind::Menu, .index = 1}, 6);
    EXPECT_EQ(s.status_menu, 0);
    status_update(s, {.kind = Status_Kind::Overflow}, 5);
    EXPECT_EQ(s.status_overflow, 5u);
    status_update(s, {.kind = Status_Kind::Overflow}, 5);
    EXPECT_EQ(s.status_overflow, 0u);
    // Only the opening raised the generation; closing leaves it alone.
    EXPECT_EQ(s.status_overflow_gen, 1u);
}

namespace {

// The tray applet of `d`'s bar built on its surface with these screens.
struct Built {
    veska::Ui ui;
    std::uint64_t key = cell_key("tray", 3, 0);
    Built(State& s, std::span<const veska::Screen> screens) {
        // Must be set before the tray is built, since the tray compares it with the surface of the
        // open menu and popover.
        ui.surface_tag = bar_surface_key("top", screens.empty() ? "" : screens[0].name);
        veska::build_begin(ui);
        veska::container(ui, {.axis = veska::Axis::Row});
        tray_view(s, ui, s.bars[0], screens.empty() ? "" : screens[0].name, key, bar_lane(s.bars[0]), screens);
        // Closes the row opened above; the tree has to be complete before it is laid out.
        veska::end(ui);
        veska::build_close(ui);
        veska::layout(ui, {1280, 44});
    }
    // A node that is missing and one that carries the Hidden flag both count as not shown.
    bool shown(std::uint64_t k) const {
        const veska::Node_Data* d = shelltest::find_key(ui, k);
        return d && !d->has(veska::Node_Flag::Hidden);
    }
    const veska::Node_Data* more() const { return shelltest::find_key(ui, key ^ word("traymore")); }
    // Uses the key of an icon on the bar; one drawn inside the popover gets a key based on the
    // popover's and would not be found here.
    bool item(std::int64_t id) const { return shown(key ^ (std::uint64_t(id) * golden)); }
};

}  // namespace

TEST(StatusItems, TheTrayShowsItemsAndCountsTheHiddenOnes) {
    State s;
    s.bars = {bar("top", "edge = top\nend = tray\ntray.hidden = mail\n")};
    add_item(s, 1, "mail");
    add_item(s, 2, "chat");
    add_item(s, 3, "idle", Tray_Status::Passive);
    std::vector<veska::Screen> one{screen("DP-1")}, two{screen("DP-1"), screen("HDMI-1", 1280)};
    // With one screen the display item, on Auto by default, joins "mail" among the hidden ones,
    // which makes two. A second screen puts it on the bar and leaves one.
    Built b(s, one);
    EXPECT_FALSE(b.item(1)) << "a hidden app's icon is only in the overflow";
    EXPECT_TRUE(b.item(2));
    EXPECT_FALSE(b.item(3)) << "a Passive item is not drawn";
    ASSERT_TRUE(b.more());
    EXPECT_EQ(std::string(b.more()->access.describe), "2 hidden") << "the mail icon and the display item";
    Built both(s, two);
    ASSERT_TRUE(both.more());
    EXPECT_EQ(std::string(both.more()->access.describe), "1 hidden") << "the display item shows with two screens";

    // Without "tray.hidden" the mail icon returns to the bar and display is shown outright, so the
    // count is zero and the button is not built at all.
    s.bars = {bar("top", "edge = top\nend = tray\ntray.display = shown\n")};
    Built none(s, one);
    EXPECT_FALSE(none.more()) << "nothing hidden, no overflow button; the Passive one is not counted";
}

}  // namespace status_test
