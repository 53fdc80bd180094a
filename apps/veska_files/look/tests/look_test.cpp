// The lookups every view shares: columns per kind of place, icons, place words, sidebar
// tags and the crumbs of a location.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::look_test {
namespace {

// The bin lies under the home folder here, so the bin must be recognised by its own path before
// the home folder's rules apply.
State me() {
    State s = testing::state_for({"/tmp"});
    s.home = "/home/me";
    s.bin_files = "/home/me/.local/share/Trash/files";
    return s;
}

// A width of 0 in the table stands for a column that flexes instead of having a fixed width.
TEST(Look, ColumnsPerPlace) {
    State s = me();
    const struct {
        const char* location;
        const char* last;
        float last_width;
        const char* date;
    } cases[] = {
        {"/home/me/Music", "Kind", 110, "Modified"},
        {"network://", "Kind", 110, "Modified"},
        {"uri:smb://nas/x", "Kind", 110, "Modified"},
        {"archive:/home/me/a.zip!/docs", "Kind", 110, "Modified"},
        {"backup://disk/snap", "Kind", 140, "Modified"},
        {"recent://", "Location", 0, "Modified"},
        {"search://", "Location", 0, "Modified"},
        {"usage:///home/me", "Location", 0, "Modified"},
        {"/home/me/.local/share/Trash/files", "Came from", 0, "Deleted"},
    };
    for (const auto& c : cases) {
        // One state serves all cases, because cols_of looks at nothing of the window but its path.
        s.win->path = c.location;
        auto cols = cols_of(s);
        // Has to stop the test on failure, since the lines below index up to the fourth column.
        ASSERT_EQ(cols.size(), 4u);
        EXPECT_EQ(cols[0].title, "Name");
        EXPECT_EQ(cols[1].title, c.date) << c.location;
        EXPECT_EQ(cols[3].title, c.last) << c.location;
        // The width is what tells the backup layout from the folder layout: both end in "Kind", at
        // 140 and 110.
        EXPECT_EQ(cols[3].width, c.last_width) << c.location;
        EXPECT_TRUE(cols[2].numeric);
        for (const auto& col : cols) EXPECT_TRUE(col.sortable);
    }
}

// The names cover the rules of the lookup: a dot file has an unknown extension, case doesn't
// matter, only the last extension counts, and a folder named like an archive is still a folder.
// The PDF and the AppImage show that two icon names can share one glyph.
TEST(Look, Icons) {
    const struct {
        const char* name;
        bool dir;
        std::string_view icon;
        veska::Icon glyph;
    } cases[] = {
        {".BASHRC", false, "text-x-generic", veska::Icon::File_Text},
        {"README", false, "text-x-generic", veska::Icon::File_Text},
        {"Movie.MKV", false, "video-x-generic", veska::Icon::File_Video_Camera},
        {"photo.png.txt", false, "text-x-generic", veska::Icon::File_Text},
        {"backup.tar.gz", false, "package-x-generic", veska::Icon::File_Archive},
        {"old.zip", true, "folder", veska::Icon::Folder},
        {"paper.PDF", false, "application-pdf", veska::Icon::File_Text},
        {"main.cpp", false, "text-x-script", veska::Icon::File_Code},
        {"song.flac", false, "audio-x-generic", veska::Icon::File_Music},
        {"x.AppImage", false, "application-x-executable", veska::Icon::File_Text},
        {"p.jfif", false, "image-x-generic", veska::Icon::File_Image},
    };
    for (const auto& c : cases) {
        File_Entry e{.name = c.name, .is_dir = c.dir};
        EXPECT_EQ(icon_name_for(e), c.icon) << c.name;
        EXPECT_EQ(icon_enum_for(e), c.glyph) << c.name;
    }
}

// A link to a folder is listed and drawn as a folder; a link to a file keeps its file's icon.
TEST(Look, ALinkToAFolderHasAFoldersIcon) {
    // Uses real links on disk, so the test covers read_entries marking the link as well as the
    // icon lookup that relies on the mark.
    testkit::Temp_Dir dir;
    std::filesystem::create_directories(dir.path / "Music");
    testing::put((dir.path / "song.flac").string(), "f");
    // The folder and the file are made before their links, so neither link dangles when the
    // entries are read.
    std::filesystem::create_directory_symlink(dir.path / "Music", dir.path / "music link");
    std::filesystem::create_symlink(dir.path / "song.flac", dir.path / "song link.flac");
    const Read_Result r = read_entries(dir.path.string());
    // Returns a copy of the entry. A missing name is reported without ending the test; the empty
    // entry then gets the generic text icon, so the checks below fail as well.
    auto named = [&](std::string_view n) {
        for (const File_Entry& e : r.entries)
            if (e.name == n) return e;
        ADD_FAILURE() << n;
        return File_Entry{};
    };
    EXPECT_EQ(icon_name_for(named("music link")), "folder");
    EXPECT_EQ(icon_enum_for(named("music link")), veska::Icon::Folder);
    EXPECT_EQ(icon_name_for(named("song link.flac")), "audio-x-generic");
}

// Checks the three functions that read backup locations for labels and steps, on the same kinds of
// untidy input.
TEST(Look, PlaceWords) {
    State s = me();
    // Only "snap1" has a label, so "snapX" shows the fallback "Backup".
    s.bk_labels.push_back({.name = "snap1", .label = "Monday", .host = "other"});
    const std::pair<const char*, const char*> cases[] = {
        {"/home/me", "~"},
        {"/home/me/Music", "~/Music"},
        {"/home/meadow", "/home/meadow"},
        {"archive:/home/me/a.zip!", "a.zip"},
        {"archive:/home/me/a.zip!/docs/x", "a.zip/docs/x"},
        {"backup://", "Backups"},
        {"backup://snap1", "Monday"},
        {"backup://snap1/", "Monday"},
        {"backup://snap1/Music", "Monday › Music"},
        {"backup:///snap1//Music/Rock/", "Monday › Music/Rock"},
        {"backup://snapX/Music", "Backup › Music"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(where_label(s, path), want) << path;
    // "backup:/x" has one slash too few for the prefix, so it counts as no backup location and
    // gets the name of the list.
    const std::pair<const char*, const char*> titles[] = {
        {"backup://", "Backups"}, {"backup://snap1", "Monday"}, {"backup://snapX", "Backup"},
        {"backup://snap1/Music/Rock", "Rock"}, {"backup:/x", "Backups"},
    };
    for (const auto& [path, want] : titles) EXPECT_EQ(bk_folder_label(s, path), want) << path;
    const std::pair<const char*, const char*> ups[] = {
        {"backup://x/a/b", "backup://x/a"}, {"backup://x/a/", "backup://x"}, {"backup:///x//a/b/", "backup://x/a"},
        {"backup://x", "backup://"},        {"backup://", "backup://"},      {"/home/me", "backup://"},
    };
    for (const auto& [path, want] : ups) EXPECT_EQ(bk_up(path), want) << path;
    EXPECT_EQ(bk_host_of(s, "snap1"), "other");
    EXPECT_EQ(bk_host_of(s, "missing"), "");
}

// The indexes sit at the edges of the ranges: place 899'999 has the tag 1'899'999, the last before
// the backups row, and drive 999'999 has 4'999'999, the last before the shares.
TEST(Look, SideTagsRoundTrip) {
    State s = me();
    const std::pair<Side_Kind, std::int64_t> cases[] = {
        {Side_Kind::Place, 0},       {Side_Kind::Place, 899'999}, {Side_Kind::Backups, 0},
        {Side_Kind::Bookmark, 0},    {Side_Kind::Bookmark, 7},    {Side_Kind::Device, 3},
        {Side_Kind::Drive, 999'999}, {Side_Kind::Share, 2},       {Side_Kind::Network, 0},
    };
    for (const auto& [kind, i] : cases) {
        const Side_Tag t = side_decode(side_tag(kind, i));
        EXPECT_EQ(t.kind, kind) << side_tag(kind, i);
        EXPECT_EQ(t.index, i);
    }
    // Pins the numbers themselves: the round trip above would still pass if the bases were changed
    // in both directions at once.
    EXPECT_EQ(side_tag(Side_Kind::Place, 4), 1'000'004);
    EXPECT_EQ(side_tag(Side_Kind::Backups, 0), 1'900'000);
    EXPECT_EQ(side_tag(Side_Kind::Bookmark, 4), 2'000'004);
    EXPECT_EQ(side_tag(Side_Kind::Device, 4), 3'000'004);
    EXPECT_EQ(side_tag(Side_Kind::Share, 4), 5'000'004);
    EXPECT_EQ(side_tag(Side_Kind::Network, 0), 6'000'000);
    // One below the first place tag, so it names no row.
    EXPECT_EQ(side_decode(999'999).kind, Side_Kind::None);
    EXPECT_EQ(side_decode(1'900'001).kind, Side_Kind::Place);  // only the exact tag is the backups row
    // Which place shows selected.
    EXPECT_TRUE(side_selected("usage://", "usage:///home/me/Music"));
    EXPECT_TRUE(side_selected("usage://", "usage://"));
    EXPECT_TRUE(side_selected("recent://", "recent://"));
    // Apart from disk usage a prefix is not enough: neither a longer location nor a folder below
    // selects the row.
    EXPECT_FALSE(side_selected("recent://", "recent://x"));
    EXPECT_FALSE(side_selected("/home/me", "/home/me/Music"));
}

// The order of labels and targets is outermost first, and the last target is the location itself
// in its plain form.
TEST(Look, Crumbs) {
    State s = me();
    s.bk_labels.push_back({.name = "disk", .label = "Big disk"});
    using V = std::vector<std::string>;
    const std::string arc = "archive:/home/me/a.zip!";
    const struct {
        std::string location;
        // Among the cases, "/home/meadow" guards against matching the home folder by its first
        // letters, and the URI shows a decoded space in the label with "%20" kept in the target.
        // An empty location has no crumbs at all.
        V labels, targets;
    } cases[] = {
        {"/home/me/Music/Live", {"Home", "Music", "Live"}, {"/home/me", "/home/me/Music", "/home/me/Music/Live"}},
        {"/home/me", {"Home"}, {"/home/me"}},
        {"/home/meadow", {"Filesystem", "home", "meadow"}, {"/", "/home", "/home/meadow"}},
        {"/", {"Filesystem"}, {"/"}},
        {"usage:///home/me/Music",
         {"Disk Usage", "Home", "Music"},
         {"usage://", "usage:///home/me", "usage:///home/me/Music"}},
        {"usage://", {"Disk Usage"}, {"usage://"}},
        {"recent://", {"Recent"}, {"recent://"}},
        {"search://", {"Search"}, {"search://"}},
        {arc + "/docs/x", {"Home", "a.zip", "docs", "x"}, {"/home/me", arc, arc + "/docs", arc + "/docs/x"}},
        {"backup://", {"Backups"}, {"backup://"}},
        {"backup://disk/snap/Music",
         {"Backups", "Big disk", "snap", "Music"},
         {"backup://", "backup://disk", "backup://disk/snap", "backup://disk/snap/Music"}},
        {"backup://other", {"Backups", "Backup"}, {"backup://", "backup://other"}},
        {"network://", {"Network"}, {"network://"}},
        {"uri:smb://nas/share%20x", {"Network", "nas/share x · smb"}, {"network://", "uri:smb://nas/share%20x"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        Crumbs got = crumbs(s, c.location);
        // Whole lists are compared, so a missing or an extra crumb fails as well as a wrong one.
        EXPECT_EQ(got.labels, c.labels) << c.location;
        EXPECT_EQ(got.targets, c.targets) << c.location;
    }
}

}  // namespace
}  // namespace veska_files::look_test
