// What clicks, menus and drags do to items, pins and windows.
#include <gtest/gtest.h>

#include "apps/morrin_dock/settings/settings.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/morrin_dock/shelf/tests/fixture.hpp"
#include "sys/files/small_file.hpp"

using namespace morrin_dock;
using morrin_dock::testing::Shelf_Fixture;

namespace {

std::vector<std::string> labels(const std::vector<Menu_Entry>& e) {
    std::vector<std::string> out;
    for (const Menu_Entry& m : e) out.push_back(m.label);
    return out;
}

}  // namespace

// The rebuild between the two clicks carries the changed list into the item: the same window 41 is
// minimised while it has the focus and focused once the list no longer marks it.
TEST(DockActions, OneWindowMinimisesWhenFocusedAndFocusesOtherwise) {
    Shelf_Fixture f;
    f.app("mail", "Mail");
    f.d.cfg.pins = {};
    f.windows_json = R"([{"id":41,"app_id":"mail","focused":true}])";
    rebuild_items(f.d);
    activate_item(f.d, 0);
    f.windows_json = R"([{"id":41,"app_id":"mail"}])";
    rebuild_items(f.d);
    activate_item(f.d, 0);
    EXPECT_EQ(f.commands, (std::vector<std::string>{"minimize id:41", "focus id:41"}));
}

// Windows 1 to 3 make item 0 and windows 4 and 5 make item 1. A click opens the preview, a click
// on the other item moves it there, and a second click on the same item closes it, leaving
// menu_item at -1. No command goes to the compositor along the way.
TEST(DockActions, SeveralWindowsOpenAndCloseThePreview) {
    Shelf_Fixture f;
    f.d.cfg.pins = {};
    f.windows_json = R"([{"id":1,"app_id":"a"},{"id":2,"app_id":"a"},{"id":3,"app_id":"a"},)"
                     R"({"id":4,"app_id":"b"},{"id":5,"app_id":"b"}])";
    rebuild_items(f.d);
    activate_item(f.d, 0);
    EXPECT_EQ(f.d.menu_item, 0);
    EXPECT_TRUE(f.d.menu_preview);
    EXPECT_EQ(f.d.menu_app, "a");
    activate_item(f.d, 1);
    EXPECT_EQ(f.d.menu_item, 1);
    activate_item(f.d, 1);
    EXPECT_EQ(f.d.menu_item, -1);
    EXPECT_TRUE(f.commands.empty());
}

TEST(DockActions, LaunchingStartsTheCommandAndTheFeedback) {
    Shelf_Fixture f;
    f.app("mail", "Mail");
    f.launcher_picture();
    f.d.cfg.pins = {"mail", "not-installed"};
    f.d.cfg.overview_btn = true;
    rebuild_items(f.d);
    // "not-installed" has neither an entry nor a window, so it gets no item. What remains is the
    // launcher button, the overview button and mail, which puts mail at index 2.
    ASSERT_EQ(f.d.items.size(), 3u);
    activate_item(f.d, 2);
    // The entry's Exec line is "mail %U"; the command that reaches the launch link no longer has
    // the field code.
    EXPECT_EQ(f.launches, (std::vector<std::string>{"mail"}));
    EXPECT_EQ(f.d.launch_app, "mail");
    EXPECT_EQ(f.d.launch_t0, morrin_dock::testing::g_fake_now);
    // The two buttons send compositor commands instead of starting a program, so `launches` stays
    // as it was.
    activate_item(f.d, 0);
    activate_item(f.d, 1);
    EXPECT_EQ(f.commands, (std::vector<std::string>{"launcher", "overview"}));
    // An app the database does not know cannot be launched.
    Dock_Item unknown{.id = "x"};
    launch_item(f.d, unknown);
    EXPECT_EQ(f.launches.size(), 1u);
}

TEST(DockActions, MenuEntriesFollowTheItem) {
    Shelf_Fixture f;
    f.app("mail", "Mail");
    f.app("web", "Web",
          "Actions=new;private;bare;\n[Desktop Action new]\nName=New Window\nExec=web --new\n"
          "[Desktop Action private]\nName=Private\nExec=web --private\n[Desktop Action bare]\nName=Bare\n");
    f.d.cfg.pins = {"mail"};
    f.windows_json = R"([{"id":1,"app_id":"mail"},{"id":2,"app_id":"stranger"}])";
    rebuild_items(f.d);
    EXPECT_EQ(labels(menu_entries(f.d, f.d.items[0])),
              (std::vector<std::string>{"New window", "Unpin from dock", "Close all"}));
    // "stranger" has no desktop entry, so its menu offers neither a launch nor a pin, just the
    // closing of its window.
    EXPECT_EQ(labels(menu_entries(f.d, f.d.items[1])), (std::vector<std::string>{"Close all"}));
    f.d.cfg.pins = {"web"};
    f.windows_json = "[]";
    rebuild_items(f.d);
    auto web = menu_entries(f.d, f.d.items[0]);
    // The application's own actions stand in place of the generic launch entry. "bare" is declared
    // in Actions but has no Exec line, so it is left out.
    EXPECT_EQ(labels(web), (std::vector<std::string>{"New Window", "Private", "Unpin from dock"}));
    EXPECT_EQ(web[1].command, "web --private");
    f.d.cfg.pins = {};
    f.windows_json = "[]";
    // Made by hand to get an item that is neither pinned nor running: with no window the first
    // entry reads "Launch" instead of "New window", and there is nothing to close.
    f.d.items = {Dock_Item{.id = "mail"}};
    f.d.items[0].has_app = true;
    f.d.items[0].app = *appdb::app_for_id(*f.d.apps, "mail");
    EXPECT_EQ(labels(menu_entries(f.d, f.d.items[0])), (std::vector<std::string>{"Launch", "Pin to dock"}));
}

TEST(DockActions, MenuClicksPinUnpinCloseAndRunActions) {
    Shelf_Fixture f;
    f.app("mail", "Mail");
    f.d.cfg.pins = {"org.x.Mail", "web"};
    f.windows_json = R"([{"id":7,"app_id":"mail"},{"id":8,"app_id":"mail"}])";
    rebuild_items(f.d);
    // A copy, so that the later clicks act on the same id and windows whatever the earlier ones do
    // to d.items. The item has the pin's id, org.x.Mail, and holds both windows of "mail", which
    // matches the last part of that id.
    const Dock_Item it = f.d.items[0];
    menu_click(f.d, it, {"Unpin from dock", "", 1});
    EXPECT_EQ(f.d.cfg.pins, (std::vector<std::string>{"web"}));
    // Unpinning also saves: the file holds the header and the pins that are left. "web" shows no
    // item here, having no entry and no window, yet it stays in the pins.
    EXPECT_EQ(files::read_small_file(f.d.config_dir + "/dock.conf", 4096),
              std::string(dock_conf_header) + "pins = web\n");
    // A new pin goes to the end, so unpinning and pinning again turns "org.x.Mail, web" into "web,
    // org.x.Mail".
    menu_click(f.d, it, {"Pin to dock", "", 0});
    EXPECT_EQ(f.d.cfg.pins, (std::vector<std::string>{"web", "org.x.Mail"}));
    // A window's app id that would read back as other pins or settings is not pinned.
    Dock_Item odd = it;
    // The ids hold, in turn, a comma, line breaks around a setting, a # and a leading space. Each
    // ends in "mail" like the real one, so what rules them out is whether they survive the trip
    // through dock.conf.
    for (const char* id : {"a,b.mail", "x\nvisibility = always\nq.mail", "m#x.mail", " mail"}) {
        odd.id = id;
        menu_click(f.d, odd, {"Pin to dock", "", 0});
    }
    EXPECT_EQ(f.d.cfg.pins, (std::vector<std::string>{"web", "org.x.Mail"}));
    menu_click(f.d, it, {"Close all", "", 3});
    EXPECT_EQ(f.commands, (std::vector<std::string>{"close id:7", "close id:8"}));
    menu_click(f.d, it, {"Compose", "mail --compose", 4});
    // An action without a command launches nothing, so the one launch below is from the click
    // before.
    menu_click(f.d, it, {"Nothing", "", 4});
    EXPECT_EQ(f.launches, (std::vector<std::string>{"mail --compose"}));
}

TEST(DockActions, DraggingAPinMovesItToTheSlotUnderThePointer) {
    Shelf_Fixture f;
    for (const char* id : {"p", "q", "r"}) f.app(id, id);
    f.launcher_picture();
    f.d.cfg.overview_btn = true;
    // Items 0 and 1 are the buttons, so p, q and r are items 2 to 4 and slots 0 to 2. The pins are
    // reset in memory before each drag, which makes the results independent of each other. Setting
    // px is enough because the shelf lies along the bottom edge.
    auto drag = [&](int from_item, int to_item) {
        f.d.cfg.pins = {"p", "q", "r"};
        rebuild_items(f.d);
        Corners c = cell_rect(f.d, to_item);
        f.d.px = (c.x0 + c.x1) / 2;
        f.d.drag_idx = from_item;
        f.d.drag_active = true;
        end_drag_commit(f.d);
        return f.d.cfg.pins;
    };
    // p is dropped over r, item 4, which is slot 4 - 2 = 2: the pins behind p move up and p ends
    // last.
    EXPECT_EQ(drag(2, 4), (std::vector<std::string>{"q", "r", "p"}));
    EXPECT_EQ(drag(4, 2), (std::vector<std::string>{"r", "p", "q"}));
    EXPECT_EQ(drag(3, 3), (std::vector<std::string>{"p", "q", "r"}));
    // Before the first pin lands in slot 0, past the last in the last slot.
    f.d.px = 0;
    EXPECT_EQ(drag_slot(f.d), 0);
    f.d.px = 1900;
    EXPECT_EQ(drag_slot(f.d), 2);
    // The file still has the order of the second drag. The third one dropped q on its own slot,
    // and had it saved, the file would read "p, q, r".
    EXPECT_EQ(files::read_small_file(f.d.config_dir + "/dock.conf", 4096),
              std::string(dock_conf_header) + "pins = r, p, q\n");
}
