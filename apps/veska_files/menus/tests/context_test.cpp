// The listing's context menu, from a table: what a row or the background offers in a
// folder, the home bin, a search, the network, an archive and the backups; counted labels
// for two or more rows; the templates submenu and the items it sends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <format>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/menus/menus.hpp"

namespace veska_files::context_test {
namespace {

struct Item {
    std::string name;
    bool dir = false;
};

State window_at(const std::string& path, const std::vector<Item>& items, std::vector<std::int64_t> selected,
                std::int64_t ctx_row) {
    State s;
    s.spare_win = std::make_unique<Window>();
    s.home = "/home/me";
    s.bin_files = trash::home_bin() + "/files";
    win_add(s, path, "");
    Window& w = *s.win;
    w.path = path;
    for (const Item& i : items) {
        w.entries.push_back({.name = i.name, .name_lower = i.name, .is_dir = i.dir});
        w.rows.push_back(std::int64_t(w.rows.size()));
    }
    for (std::int64_t r : selected) w.selection.rows.insert(r);
    w.ctx_row = ctx_row;
    return s;
}

// The menu's labels in order: "-" a separator, "NAME>" a submenu opening and "<" its end.
std::vector<std::string> labels(const State& s) {
    std::vector<std::string> out;
    for (const Menu_Row& r : context_rows(s)) switch (r.kind) {
            case Menu_Row::Kind::Item: out.push_back(r.label); break;
            case Menu_Row::Kind::Separator: out.push_back("-"); break;
            case Menu_Row::Kind::Submenu: out.push_back(r.label + ">"); break;
            case Menu_Row::Kind::End: out.push_back("<"); break;
        }
    return out;
}

const Menu_Row* row_labelled(const std::vector<Menu_Row>& rows, std::string_view label) {
    for (const Menu_Row& r : rows)
        if (r.label == label) return &r;
    return nullptr;
}

TEST(Context_Menus, TheItemsOfEachKindOfPlace) {
    const std::string bin = trash::home_bin() + "/files";
    const std::vector<Item> files = {{"Docs", true}, {"a.txt"}, {"b.zip"}, {"c.tar.gz"}, {"photo.png"}};
    struct Case {
        std::string where;
        std::vector<std::int64_t> selected;
        std::int64_t row;
        std::vector<std::string> has, lacks;
    };
    const std::vector<Case> cases = {
        // A file in a folder.
        {"/home/me/work",
         {1},
         1,
         {"Open", "Open with…", "Preview", "Cut", "Copy", "Copy path", "Duplicate", "Rename", "Compress…",
          "Properties", "Move to Rubbish Bin", "Delete permanently…"},
         {"Restore", "Open in new window", "Extract here", "Set as wallpaper", "Open 2 items"}},
        // A folder: its own window, terminal, usage and a place.
        {"/home/me/work",
         {0},
         0,
         {"Open in new window", "Open in terminal", "Disk Usage", "Add to Places"},
         {"Open with…", "Preview", "Set as wallpaper"}},
        {"/home/me/work", {4}, 4, {"Set as wallpaper", "Open with…"}, {"Open in new window"}},
        // Two archives: counted labels and the extract items; with a text file among them, none.
        {"/home/me/work",
         {2, 3},
         2,
         {"Open 2 items", "Rename 2 items…", "Extract here", "Extract to…"},
         {"Open", "Rename", "Properties", "Preview", "Open with…"}},
        {"/home/me/work", {1, 2, 3}, 2, {"Open 3 items", "Compress…"}, {"Extract here", "Extract to…"}},
        // Search results: no duplicate, no rename; binning is there.
        {"search://", {1}, 1, {"Move to Rubbish Bin", "Copy"}, {"Duplicate", "Rename"}},
        // The home bin: restore, delete for good only; its background empties the bin.
        {bin,
         {1},
         1,
         {"Restore", "Delete permanently…", "Properties"},
         {"Duplicate", "Rename", "Compress…", "Extract here", "Move to Rubbish Bin"}},
        {bin,
         {},
         -1,
         {"Empty Rubbish Bin", "Sort by>", "Select all", "Properties"},
         {"New folder", "New file", "Paste", "Open terminal here"}},
        // A folder's background.
        {"/home/me/work",
         {},
         -1,
         {"New folder", "New file", "Paste", "Open terminal here", "Disk Usage of This Folder", "Add to Places",
          "Sort by>", "Name", "A to Z", "Z to A", "Icon view", "Show hidden files", "Copy folder path", "Properties",
          "Select all", "Reload"},
         {"Empty Rubbish Bin", "New document>", "Open"}},
        // The network and a share.
        {"network://", {0}, 0, {"Open", "Connect to server…", "Reload"}, {"Cut", "Rename"}},
        {"uri:smb://nas/share", {}, -1, {"Connect to server…", "Reload"}, {"Open", "New folder"}},
        // Inside an archive, also while searching in it.
        {"archive:/home/me/a.zip!/docs", {}, -1, {"Extract all to…", "Reload"}, {"New folder", "Paste"}},
        {"archive:/home/me/a.zip!/docs",
         {1, 2},
         1,
         {"Open 2 items", "Extract 2 items to…"},
         {"Cut", "Move to Rubbish Bin", "Rename"}},
        // The list of backups: only opening; at a backup's top and in its folders, restoring.
        {"backup://", {1}, 1, {"Open", "Preview"}, {"Restore", "Restore to…", "Cut"}},
        {"backup://2026-12-01", {1}, 1, {"Open", "Preview", "Restore", "Restore to…"}, {"Cut", "Copy"}},
        {"backup://2026-12-01/work", {1}, 1, {"Open", "Preview", "Restore", "Restore to…"}, {"Cut", "Copy"}},
        {"backup://2026-12-01/work", {0, 1}, 0, {"Open 2 items", "Restore 2 items", "Restore 2 items to…"},
         {"Preview"}},
        // A backup's folder whose entries aren't all at home: Restore Missing Items in the background.
        {"backup://2026-12-01/work", {}, -1, {}, {"Restore Missing Items"}},
    };
    for (const Case& c : cases) {
        const State s = window_at(c.where, files, c.selected, c.row);
        const std::vector<std::string> got = labels(s);
        std::string all;
        for (const std::string& l : got) all += l + " | ";
        for (const std::string& h : c.has)
            EXPECT_NE(std::ranges::find(got, h), got.end()) << c.where << " row " << c.row << " lacks " << h << ": " << all;
        for (const std::string& l : c.lacks)
            EXPECT_EQ(std::ranges::find(got, l), got.end()) << c.where << " row " << c.row << " has " << l << ": " << all;
    }
}

TEST(Context_Menus, RestoreMissingItemsOnlyWhereTheFolderIsAtHomeAndSomethingIsGone) {
    const std::string at = "backup://2026-12-01/work";
    struct Case {
        std::string place;
        bool real, gone;
        bool offered;
    };
    const Case cases[] = {
        {at, true, true, true},
        {at, true, false, false},
        {at, false, true, false},
        {"backup://2026-11-01/work", true, true, false},  // a record of another place
    };
    for (const Case& c : cases) {
        State s = window_at(at, {{"a.txt"}, {"b.txt"}}, {}, -1);
        s.win->entries[1].gone = c.gone;
        s.win->bk_here = {.place = c.place, .ours = true, .real = c.real};
        const std::vector<Menu_Row> rows = context_rows(s);
        const Menu_Row* item = row_labelled(rows, "Restore Missing Items");
        EXPECT_EQ(item != nullptr, c.offered) << c.place << c.real << c.gone;
        if (item) {
            EXPECT_EQ(item->msg.tag(), Msg_Tag::Bk_Restore_Missing);
        }
    }
}

TEST(Context_Menus, SearchInsideAnArchiveTakesTheArchiveMenu) {
    State s = window_at("search://", {{"a.txt"}}, {0}, 0);
    s.win->search_root = "archive:/home/me/a.zip!/";
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Open", "Extract to…"}));
}

TEST(Context_Menus, ShortcutsAndWhatTheBinsDeleteSays) {
    const State folder = window_at("/home/me/work", {{"a.txt"}}, {0}, 0);
    const std::vector<Menu_Row> rows = context_rows(folder);
    ASSERT_TRUE(row_labelled(rows, "Move to Rubbish Bin"));
    EXPECT_EQ(row_labelled(rows, "Move to Rubbish Bin")->keys, "Delete");
    EXPECT_EQ(row_labelled(rows, "Delete permanently…")->keys, "Shift+Delete");
    EXPECT_EQ(row_labelled(rows, "Rename")->keys, "F2");
    const Msg& rename = row_labelled(rows, "Rename")->msg;
    ASSERT_EQ(rename.tag(), Msg_Tag::Edit_Start);
    EXPECT_EQ(rename.as<Msg_Tag::Edit_Start>().row, 0);

    // A drive's bin is a bin too: deleting for good takes the Delete key there.
    const State drive_bin = window_at(std::format("/media/stick/.Trash-{}/files", ::getuid()), {{"a.txt"}}, {0}, 0);
    const std::vector<Menu_Row> in_bin = context_rows(drive_bin);
    ASSERT_TRUE(row_labelled(in_bin, "Delete permanently…"));
    EXPECT_EQ(row_labelled(in_bin, "Delete permanently…")->keys, "Delete");
    EXPECT_FALSE(row_labelled(in_bin, "Move to Rubbish Bin"));
}

TEST(Context_Menus, SortChoicesFollowTheSortedColumn) {
    State s = window_at("/home/me/work", {}, {}, -1);
    s.win->sort_col = 2;
    s.win->sort_desc = true;
    s.win->grid = false;
    const std::vector<Menu_Row> rows = context_rows(s);
    ASSERT_TRUE(row_labelled(rows, "Smallest first") && row_labelled(rows, "Largest first"));
    EXPECT_EQ(row_labelled(rows, "Largest first")->checked, std::optional<bool>(true));
    EXPECT_EQ(row_labelled(rows, "Smallest first")->checked, std::optional<bool>(false));
    EXPECT_EQ(row_labelled(rows, "Size")->checked, std::optional<bool>(true));
    EXPECT_EQ(row_labelled(rows, "Name")->checked, std::optional<bool>(false));
    s.win->sort_col = 1;
    EXPECT_TRUE(row_labelled(context_rows(s), "Newest first"));
    // "Icon view" turns the grid on from the table and off from the grid.
    const Menu_Row* icons = row_labelled(rows, "Icon view");
    ASSERT_TRUE(icons);
    EXPECT_TRUE(icons->msg.as<Msg_Tag::Set_Grid>().grid);
}

TEST(Context_Menus, TemplatesAreADocumentSubmenuUnderTheirStems) {
    State s = window_at("/home/me/work", {}, {}, -1);
    s.win->templates = {"/home/me/Templates/Letter.odt", "/home/me/Templates/Report",
                        "/home/me/Templates/notes\tdraft.tar.gz"};
    const std::vector<std::string> got = labels(s);
    const auto at = std::ranges::find(got, "New document>");
    ASSERT_NE(at, got.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 5),
              (std::vector<std::string>{"Letter", "Report", "notes\tdraft.tar", "<"}));
    const std::vector<Menu_Row> rows = context_rows(s);
    EXPECT_EQ(row_labelled(rows, "Report")->msg.as<Msg_Tag::New_From_Template>().index, 1);
    // Nothing is made in a bin: no submenu there even with templates.
    State bin = window_at(trash::home_bin() + "/files", {}, {}, -1);
    bin.win->templates = s.win->templates;
    const std::vector<std::string> in_bin = labels(bin);
    EXPECT_EQ(std::ranges::find(in_bin, "New document>"), in_bin.end());
}

TEST(Context_Menus, NoneOnTheDesktopsBackground) {
    State s = window_at("/home/me/Desktop", {{"a.txt"}}, {}, -1);
    s.win->desktop = true;
    EXPECT_TRUE(context_rows(s).empty());
    s.win->selection.rows = {0};
    s.win->ctx_row = 0;
    EXPECT_FALSE(context_rows(s).empty());
}

}  // namespace
}  // namespace veska_files::context_test
