// The compositor's desktop menu with the lists tanvo-menu-data writes: an application of
// the fixture's under its category, chosen through the seat, runs its command.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tests/drive.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e::desktop_menu_test {
namespace {

TEST(Desktop_Menu, AnApplicationFromTheListsRunsFromItsCategory) {
    std::string error;
    // The compositor starts a chosen row's command through tanvo-launch, found on its PATH.
    auto s = start_session(error, {.programs = {{"tanvo-launch", "exec '" + (bin_dir() / "tanvo-launch").string() +
                                                                     "' \"$@\""}}});
    ASSERT_TRUE(s) << error;
    const fs::path share = s->dir.path / "share", home = s->dir.path / "home", ran = s->dir.path / "ran";
    fs::create_directories(home);
    // The command the menu has to start: it leaves its arguments in `ran`, so that file shows both
    // that the row ran something and with what.
    write_file(s->dir.path / "shim", "#!/bin/sh\necho \"$@\" > '" + ran.string() + "'\n");
    fs::permissions(s->dir.path / "shim", fs::perms::owner_all);
    write_file(share / "applications/fixture-writer.desktop",
               "[Desktop Entry]\nType=Application\nName=Fixture Writer\nExec=" + (s->dir.path / "shim").string() +
                   " --from-menu %U\nCategories=Office;WordProcessor;\n");

    // The data and home folders are the test's own, with a single desktop entry in them, so the
    // whole of apps.conf can be compared below. The runtime folder is the compositor's, where the
    // menu looks for the lists.
    auto made = testkit::run({(bin_dir() / "tanvo-menu-data").string()},
                             {"XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "XDG_DATA_DIRS=" + share.string(),
                              "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                              "XDG_CONFIG_HOME=" + (home / ".config").string()});
    ASSERT_EQ(made.status, 0) << made.output;
    // The entry names both Office and WordProcessor, yet it is listed once, under Office. `%U` is
    // gone from the command, as a menu row has no files to pass.
    ASSERT_EQ(file_text(s->comp->runtime / "tanvo-menu/apps.conf"),
              "Office\n  Fixture Writer\t" + (s->dir.path / "shim").string() + " --from-menu\n");

    ASSERT_TRUE(compipc::command(s->ipc, "seat click right 300 200")) << s->comp->log();
    std::optional<Menu_Row> row;
    // The lambda stores each answer in `row`, so once the wait succeeds it holds the place to
    // click. The two deeper lists are waited for in the same way, because each has to open before
    // its rows have a position.
    ASSERT_TRUE(testkit::wait_for([&] { return (row = menu_row(*s, "Applications")).has_value(); }, 20s))
        << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(row->x) + " " + std::to_string(row->y)));
    ASSERT_TRUE(testkit::wait_for([&] { return (row = menu_row(*s, "Office", 1)).has_value(); }, 20s))
        << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(row->x) + " " + std::to_string(row->y)));
    ASSERT_TRUE(testkit::wait_for([&] { return (row = menu_row(*s, "Fixture Writer", 2)).has_value(); }, 20s))
        << s->comp->log();

    // Taken before the row is clicked, since choosing it closes the menu.
    auto shot = compipc::capture(s->ipc, "out HEADLESS-1 0");
    ASSERT_TRUE(shot);
    keep(*shot, "desktop-menu-apps.png");
    // The row's label is drawn: its band of the menu holds dark ink on the light card.
    EXPECT_GT(count_unlike(*shot, row->left + 4, row->y - 6, row->w - 8, 12, shot->at(row->left + 2, row->y)), 20)
        << keep(*shot, "desktop-menu-apps-bad.png");

    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(row->x) + " " + std::to_string(row->y)));
    // The shell creates `ran` for the redirection before echo writes to it, so finding the file is
    // not enough: its text has to be there too.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(ran) && !file_text(ran).empty(); }, 20s))
        << s->comp->log();
    EXPECT_EQ(file_text(ran), "--from-menu\n");
    // Starts as true, so the check below passes only when menu_row reports the menu closed.
    bool open = true;
    menu_row(*s, "", 0, &open);
    EXPECT_FALSE(open) << "the menu closes once a row is chosen";
}

}  // namespace
}  // namespace e2e
