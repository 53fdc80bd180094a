// The older versions of an item on a real repository: identical versions collapse to one,
// the one equal to the file now is marked, the dialog's words and its Close button, and
// each action: a read-only copy opened, a version put back in place (the replaced file in
// the bin), a copy beside the item under the version's name, browsing a folder's backup;
// a late listing of an earlier opening dropped, and what the menu item says and when.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "apps/veska_files/listing/tests/bk_repo.hpp"
#include "apps/veska_files/menus/menus.hpp"
#include "apps/veska_files/ops/versions.hpp"
#include "apps/veska_files/testing/view_rig.hpp"
#include "apps/veska_files/view/view.hpp"

namespace veska_files::versions_test {
namespace {

namespace fs = std::filesystem;
namespace bc = backupcore;

using testing::text_of;

// The rig's window on the home folder with `name` selected and the menu opened on it.
void on_item(Restore_Rig& r, const std::string& folder, const std::string& name) {
    r.go(folder);
    select_rows(r.s, {name});
    r.s.win->ctx_row = r.s.win->selection.cursor;
}

TEST(Versions, IdenticalVersionsCollapseAndTheCurrentOneIsMarked) {
    Restore_Rig r;
    r.m.back_up_as_is(1'700'010'800);  // notes.txt unchanged since the last backup
    on_item(r, r.m.home, "notes.txt");
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    const Ov_State& ov = r.s.win->ov;
    ASSERT_TRUE(ov.open);
    EXPECT_FALSE(ov.waiting);
    EXPECT_EQ(ov.err, "");
    ASSERT_EQ(ov.rows.size(), 3u) << "four backups, three contents";
    EXPECT_EQ(ov.rows[0].unix, 1'700'010'800) << "the newest backup holding the current content";
    EXPECT_TRUE(ov.rows[0].same);
    EXPECT_FALSE(ov.rows[1].same);
    EXPECT_EQ(ov.rows[2].unix, 1'700'000'000);
    EXPECT_EQ(ov.rows[2].detail, "13 B");
    EXPECT_EQ(ov.note, Ov_Note::None);
    EXPECT_EQ(ov_note_words(ov), "3 versions, newest first.");

    // What the dialog shows: no buttons for the one you have, Close in the ghost look.
    testing::View_Rig v(r.m.home);
    v.s.win->ov = ov;
    v.build();
    const std::vector<std::string> shown = veska_test::tree_texts(v.ui.tree, true);
    auto shows = [&](std::string_view text) { return std::ranges::count(shown, std::string(text)) > 0; };
    EXPECT_TRUE(shows("Older Versions of \u201cnotes.txt\u201d"));
    EXPECT_TRUE(shows("The one you have now"));
    EXPECT_TRUE(shows("3 versions, newest first."));
    EXPECT_TRUE(shows("Restore a Copy"));
    EXPECT_TRUE(
        shows("Restore puts that version back in place of yours, which goes to the Rubbish Bin, so it can be "
              "undone. Restore a Copy puts it beside yours instead. Open shows it without changing anything."));

    // A file changed since: none is the one you have.
    testing::put(r.m.home + "/notes.txt", "new words");
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    for (const Ov_Row& row : r.s.win->ov.rows) EXPECT_FALSE(row.same);
}

TEST(Versions, NotYetOnlyCurrentAndOneVersionOfAFolder) {
    Restore_Rig r;
    testing::put(r.m.home + "/fresh.txt", "new");
    on_item(r, r.m.home, "fresh.txt");
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    EXPECT_EQ(r.s.win->ov.note, Ov_Note::Not_Yet);
    EXPECT_EQ(ov_note_words(r.s.win->ov),
              "\u201cfresh.txt\u201d isn't in your backups: it's new since the last backup, or it's something backups "
              "leave out.");
    on_item(r, r.m.home, "Docs");
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    ASSERT_EQ(r.s.win->ov.rows.size(), 1u);
    EXPECT_EQ(r.s.win->ov.note, Ov_Note::Only_One);
    EXPECT_EQ(r.s.win->ov.rows[0].detail, "2 items");
    on_item(r, r.m.home + "/Docs", "a.txt");
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    EXPECT_EQ(r.s.win->ov.note, Ov_Note::Only_Current);

    // A listing of an earlier opening comes late: dropped.
    const std::int64_t gen = r.s.win->ov.gen;
    msg::Ov_Listed late{.win = r.s.win->id, .gen = gen - 1, .rows = {{.snapshot = "x"}}, .note = Ov_Note::None};
    testing::run(update(r.s, Msg(std::move(late))));
    EXPECT_EQ(r.s.win->ov.note, Ov_Note::Only_Current);
    // Several rows selected, or none: nothing opens.
    testing::run(update(r.s, Msg(msg::Ov_Close{})));
    r.s.win->selection.rows = {0, 1};
    testing::run(update(r.s, Msg(msg::Ov_Open{})));
    EXPECT_FALSE(r.s.win->ov.open);
}

TEST(Versions, OpenRestoreCopyAndBrowse) {
    Restore_Rig r;
    on_item(r, r.m.home, "notes.txt");
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    ASSERT_EQ(r.s.win->ov.rows.size(), 3u);
    const std::int64_t oldest = 2;

    // Open: a read-only copy of that version, the dialog left open.
    const testing::Ran opened = testing::settle(r.s, update(r.s, Msg(msg::Ov_Act{oldest, Ov_Action::Open})));
    ASSERT_EQ(opened.opened.size(), 1u);
    EXPECT_EQ(text_of(opened.opened[0]), "at 1700000000");
    EXPECT_EQ(fs::status(opened.opened[0]).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(r.s.win->ov.open);
    EXPECT_EQ(text_of(r.m.home + "/notes.txt"), "at 1700007200");

    // As a copy: beside it under the version's name, selected after the listing.
    const std::string label = ov_version_label(1'700'000'000, std::int64_t(std::time(nullptr)));
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Act{oldest, Ov_Action::Copy})));
    EXPECT_FALSE(r.s.win->ov.open);
    const std::string copy = std::format("notes (backup {}).txt", label);
    EXPECT_EQ(text_of(r.m.home + "/" + copy), "at 1700000000");
    EXPECT_EQ(testing::selected(r.s), std::vector<std::string>{copy});
    EXPECT_EQ(last_toast(r.s), std::format("Restored a copy: \u201c{}\u201d.", copy));

    // In place: the file is that version again and the one replaced is in the bin.
    select_rows(r.s, {"notes.txt"});
    r.s.win->ctx_row = r.s.win->selection.cursor;
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Act{oldest, Ov_Action::Restore})));
    EXPECT_FALSE(r.s.win->ov.open);
    EXPECT_EQ(text_of(r.m.home + "/notes.txt"), "at 1700000000");
    EXPECT_TRUE(last_toast(r.s).starts_with("\u201cnotes.txt\u201d is back as it was ")) << last_toast(r.s);
    r.go(r.s.bin_files);
    EXPECT_EQ(testing::row_names(r.s), std::vector<std::string>{"notes.txt"});

    // Browse: the folder as that backup holds it.
    on_item(r, r.m.home, "Docs");
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Open{})));
    testing::settle(r.s, update(r.s, Msg(msg::Ov_Act{0, Ov_Action::Browse})));
    EXPECT_EQ(r.s.win->path, "backup://" + r.newest() + "/Docs");
    EXPECT_EQ(testing::row_names(r.s), (std::vector<std::string>{"a.txt", "b.txt"}));
    // A stale click after the dialog closed does nothing.
    EXPECT_EQ(testing::run(update(r.s, Msg(msg::Ov_Act{0, Ov_Action::Restore}))).jobs, 0);
}

TEST(Versions, RowWordsAndLabels) {
    const std::int64_t now = std::int64_t(std::time(nullptr));
    std::tm t{};
    const std::time_t n = std::time_t(now);
    ::localtime_r(&n, &t);
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 12;
    const std::int64_t this_year = std::int64_t(std::mktime(&t));
    t.tm_year -= 1;
    const std::int64_t last_year = std::int64_t(std::mktime(&t));
    EXPECT_EQ(ov_version_label(this_year, std::max(now, this_year)), "3 Mar");
    EXPECT_EQ(ov_version_label(last_year, now), std::format("3 Mar {}", t.tm_year + 1900));

    bc::Version file{.snapshot = "a", .unix_time = now - 60};
    file.entry.kind = "f";
    file.entry.size = 2048;
    file.entry.mtime = 5;
    bc::Version link{.snapshot = "b", .unix_time = now - 120};
    link.entry.kind = "l";
    bc::Version folder{.snapshot = "c", .unix_time = now - 180};
    folder.entry.kind = "d";
    std::vector<bc::Snapshot> snaps(3);
    snaps[0].name = "a";
    snaps[0].host = "laptop";
    snaps[1].name = "b";
    snaps[1].host = "here";
    snaps[2].name = "c";
    const auto rows =
        ov_rows({file, link, folder}, snaps, {0, 0, 1234}, {.kind = 'f', .size = 2048, .mtime = 5}, "here", now);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].detail, "2.0 KB \u00b7 from laptop");
    EXPECT_TRUE(rows[0].same);
    EXPECT_EQ(rows[1].detail, "a link");
    EXPECT_EQ(rows[2].detail, "1,234 items");
    EXPECT_TRUE(rows[0].at.starts_with("Today at ")) << rows[0].at;

    // Two versions of one minute tell their seconds.
    bc::Version early{.snapshot = "a", .unix_time = now - now % 60 - 60},
        late{.snapshot = "b", .unix_time = now - now % 60 - 15};
    early.entry.kind = late.entry.kind = "f";
    early.entry.size = 1;
    early.entry.mtime = 6;
    late.entry.size = 2;
    late.entry.mtime = 7;
    const auto same_minute = ov_rows({late, early}, snaps, {0, 0}, {.kind = 'f', .size = 1, .mtime = 5}, "here", now);
    ASSERT_EQ(same_minute.size(), 2u);
    EXPECT_NE(same_minute[0].at, same_minute[1].at);
    EXPECT_TRUE(same_minute[0].at.ends_with(":45")) << same_minute[0].at;
    EXPECT_TRUE(same_minute[1].at.ends_with(":00")) << same_minute[1].at;
}

TEST(Versions, TheMenuItemSaysWhyItCantOpen) {
    Restore_Rig r;
    on_item(r, r.m.home, "notes.txt");
    auto item = [&]() -> std::string {
        for (const Menu_Row& row : context_rows(r.s))
            if (row.label.starts_with("Older Versions")) return row.label + (row.disabled ? " (off)" : "");
        return "";
    };
    EXPECT_EQ(item(), "Older Versions\u2026");
    // The background of a home folder offers its backups; an item outside the home folder nothing.
    r.s.win->ctx_row = -1;
    auto browse = [&]() -> std::string {
        for (const Menu_Row& row : context_rows(r.s))
            if (row.label.starts_with("Browse Backups Here")) return row.label + (row.disabled ? " (off)" : "");
        return "";
    };
    EXPECT_EQ(browse(), "Browse Backups Here");
    r.go(r.m.t.path.string());
    EXPECT_EQ(browse(), "");
    on_item(r, r.m.t.path.string(), "home");
    EXPECT_EQ(item(), "");
    on_item(r, r.m.home, "notes.txt");
    r.s.bk_root.clear();
    EXPECT_EQ(item(), "Older Versions\u2026 (no backups on Ext yet) (off)");
    r.s.bk_mount.clear();
    EXPECT_EQ(item(), "Older Versions\u2026 (plug in Ext) (off)");
    r.s.win->ctx_row = -1;
    EXPECT_EQ(browse(), "Browse Backups Here (plug in Ext) (off)");
    r.s.win->ctx_row = r.s.win->selection.cursor;
    r.s.bk_set_up = false;
    EXPECT_EQ(item(), "");
    testing::run(update(r.s, Msg(msg::Ov_Open{})));
    EXPECT_FALSE(r.s.win->ov.open);
}

}  // namespace
}  // namespace veska_files::versions_test
