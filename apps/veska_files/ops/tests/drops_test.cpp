// Drops onto the window and the sidebar through the core: which dropped items stay, where
// they go (a folder row, the folder shown, a sidebar place, the bin), the copy-or-move
// question and its answers, places that take no drop, and bookmarks reordered by dragging.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::drops_test {
namespace {

// Tests the filter drop_kept on plain strings first, then whole drops against real folders. A drop
// is sent as a message through update, testing::settle carries out the work that comes back, and
// the checks then read the disk, the window's toasts and its waiting question. Steps inside one
// test build on each other: a file moved by one drop is no longer there for the next. The bookmark
// tests skip Drop_Home and look at the bookmark list of a State of their own.
TEST(File_Drops, WhatADropKeeps) {
    struct Case {
        std::vector<std::string> dropped;
        std::string target;
        std::vector<std::string> kept;
    };
    // Items are judged one by one and the kept ones stay in dropped order: in the sixth case
    // /w/x/y goes, as its parent is the target, while /w/a and /v/b stay.
    const Case cases[] = {
        {{"/w/a"}, "/w/a", {}},                   // onto itself
        {{"/w/a"}, "/w/a/in/deep", {}},           // onto a folder inside it
        {{"/w/a"}, "/w", {}},                     // onto the folder it is in
        {{"/w/a"}, "/w/ab", {"/w/a"}},            // a neighbour whose name only begins with it
        {{"/w/ab"}, "/w/a", {"/w/ab"}},
        {{"/w/a", "/v/b", "/w/x/y"}, "/w/x", {"/w/a", "/v/b"}},
        {{"/a"}, "/", {}},                        // already at the top
    };
    for (const Case& c : cases) EXPECT_EQ(drop_kept(c.dropped, c.target), c.kept) << c.target;
}

// Folder A holds the files to drag and the window shows folder B, so row numbers refer to B's
// listing. The member order matters: a and b are built from t, and t is destroyed last, after the
// State that works in it.
struct Drop_Home {
    testkit::Temp_Dir t{"files-drops"};
    fs::path a = t.path / "A", b = t.path / "B";
    State s;
    Drop_Home() {
        testing::put((a / "one.txt").string(), "1");
        testing::put((a / "two.txt").string(), "2");
        testing::put((a / "three.txt").string(), "3");
        // Writing a file inside Inner is what makes Inner exist, which gives B one folder row
        // beside the file row note.txt.
        testing::put((b / "Inner" / "keep").string());
        testing::put((b / "note.txt").string());
        s.theme.motion.reduce = true;
        s.spare_win = std::make_unique<Window>();
        s.bin_files = trash::trash_dir() + "/files";
        // The tests reach these by index through side_tag: 0 is the bin, 1 is folder B, 2 is a
        // place with no folder behind it. Reordering them changes what the sidebar drops below
        // mean.
        s.places = {{.label = "Rubbish Bin", .path = s.bin_files},
                    {.label = "B", .path = b.string()},
                    {.label = "Recent", .path = "recent://"}};
        win_add(s, b.string(), "");
        // The listing has to be in before a test calls row_of, which searches the rows the window
        // has.
        testing::settle(s, load(s));
    }
    // The bin's path comes from trash_dir and not from t, so it is emptied here; otherwise binned
    // files could be met by a later test.
    ~Drop_Home() { fs::remove_all(trash::trash_dir()); }
    // Looks the name up afresh at each call, because a drop can add rows and shift the others. A
    // name that isn't listed gives the number of rows, never -1, so it can't pass for a drop on
    // the folder shown.
    std::int64_t row_of(const std::string& name) const {
        const std::vector<std::string> names = testing::row_names(s);
        return std::int64_t(std::ranges::find(names, name) - names.begin());
    }
    // A negative row stands for the folder shown instead of a row, and the fourth field is set
    // from it so that the two always agree.
    void drop(std::int64_t row, const std::string& file, platform::Drag_Action action) {
        testing::settle(s, update(s, Msg(msg::Dropped{row, {file}, false, row < 0, action})));
    }
    // Sends files onto a sidebar entry. The source tag 0 and the false after the files mark it as
    // no drag of a sidebar entry; the bookmark reordering test fills both in.
    void side(std::int64_t tag, const std::string& file, platform::Drag_Action action) {
        testing::settle(
            s, update(s, Msg(msg::Side_Dropped{tag, 0, {file}, false, veska::Drop_Position::On, action})));
    }
};

TEST(File_Drops, OntoRowsThePlaceShownAndSidebarPlaces) {
    Drop_Home h;
    // Onto a folder row, copied into it; onto a file row, into the folder shown, moved.
    h.drop(h.row_of("Inner"), (h.a / "one.txt").string(), platform::Drag_Action::Copy);
    EXPECT_TRUE(fs::exists(h.b / "Inner" / "one.txt"));
    EXPECT_TRUE(fs::exists(h.a / "one.txt"));
    // The copy above left one.txt in A and put its twin in Inner, not in B, so this move has a
    // source and meets no name clash.
    h.drop(h.row_of("note.txt"), (h.a / "one.txt").string(), platform::Drag_Action::Move);
    EXPECT_TRUE(fs::exists(h.b / "one.txt"));
    EXPECT_FALSE(fs::exists(h.a / "one.txt"));
    // The folder's own item dropped back into it: nothing at all.
    h.drop(-1, (h.b / "note.txt").string(), platform::Drag_Action::Copy);
    // "note (copy).txt" is the name a copy beside its original would get, so its absence shows
    // that the drop was left out and not carried out under a free name.
    EXPECT_FALSE(fs::exists(h.b / "note (copy).txt"));

    // Onto the sidebar's bin, binned even when the drag says copy.
    h.side(side_tag(Side_Kind::Place, 0), (h.a / "two.txt").string(), platform::Drag_Action::Copy);
    EXPECT_FALSE(fs::exists(h.a / "two.txt"));
    EXPECT_TRUE(fs::exists(fs::path(h.s.bin_files) / "two.txt"));
    // Onto a folder place, by the drag's action; places that are no folders take nothing.
    h.side(side_tag(Side_Kind::Place, 1), (h.a / "three.txt").string(), platform::Drag_Action::Copy);
    EXPECT_TRUE(fs::exists(h.b / "three.txt"));
    EXPECT_TRUE(fs::exists(h.a / "three.txt"));
    // Index 9 is past the three places, and 12 is a bare number not built by side_tag. The drops
    // ask for a move, so a tag wrongly taken as a folder would show by three.txt leaving A.
    for (std::int64_t tag : {side_tag(Side_Kind::Place, 2), side_tag(Side_Kind::Place, 9),
                             side_tag(Side_Kind::Backups, 0), side_tag(Side_Kind::Network, 0),
                             side_tag(Side_Kind::Drive, 0), std::int64_t(12)}) {
        h.side(tag, (h.a / "three.txt").string(), platform::Drag_Action::Move);
        EXPECT_TRUE(fs::exists(h.a / "three.txt")) << tag;
        // These drops are ignored silently, unlike those into an archive or a backup, which give a
        // warning.
        EXPECT_TRUE(h.s.win->toasts.empty()) << tag;
    }
}

TEST(File_Drops, TheCopyOrMoveQuestion) {
    Drop_Home h;
    // Ask starts no file work: the paths and the target wait in the window until a Drop_Answer
    // comes.
    h.drop(-1, (h.a / "one.txt").string(), platform::Drag_Action::Ask);
    EXPECT_TRUE(h.s.win->drop_open);
    EXPECT_EQ(h.s.win->drop_target, h.b.string());
    EXPECT_TRUE(fs::exists(h.a / "one.txt"));
    // A second drop while it is open replaces what waits; Cancel forgets it.
    h.drop(h.row_of("Inner"), (h.a / "two.txt").string(), platform::Drag_Action::Ask);
    // The list is replaced, not added to: one.txt from the first drop is gone from it, and the
    // target has changed from B to Inner along with it.
    EXPECT_EQ(h.s.win->drop_paths, std::vector<std::string>{(h.a / "two.txt").string()});
    EXPECT_EQ(h.s.win->drop_target, (h.b / "Inner").string());
    testing::settle(h.s, update(h.s, Msg(msg::Drop_Answer{Drop_Choice::Cancel})));
    EXPECT_FALSE(h.s.win->drop_open);
    EXPECT_TRUE(h.s.win->drop_paths.empty());
    EXPECT_TRUE(fs::exists(h.a / "two.txt"));
    EXPECT_FALSE(fs::exists(h.b / "Inner" / "two.txt"));
    // An answer with no question open does nothing.
    testing::settle(h.s, update(h.s, Msg(msg::Drop_Answer{Drop_Choice::Move})));
    // Move is the telling answer here: had Cancel left the paths behind, two.txt would now have
    // gone from A.
    EXPECT_TRUE(fs::exists(h.a / "two.txt"));
    h.drop(-1, (h.a / "one.txt").string(), platform::Drag_Action::Ask);
    testing::settle(h.s, update(h.s, Msg(msg::Drop_Answer{Drop_Choice::Move})));
    EXPECT_TRUE(fs::exists(h.b / "one.txt"));
    EXPECT_FALSE(fs::exists(h.a / "one.txt"));
    h.drop(-1, (h.a / "two.txt").string(), platform::Drag_Action::Ask);
    testing::settle(h.s, update(h.s, Msg(msg::Drop_Answer{Drop_Choice::Copy})));
    EXPECT_TRUE(fs::exists(h.b / "two.txt"));
    EXPECT_TRUE(fs::exists(h.a / "two.txt"));
}

TEST(File_Drops, RefusedInsideAnArchiveOrABackup) {
    Drop_Home h;
    for (const std::string& place : {"archive:" + (h.t.path / "x.zip").string() + "!/in", std::string("backup://disk/snap")}) {
        // The path is set directly and nothing is loaded, so neither the zip nor the backup has to
        // exist; the refusal rests on the form of the path.
        h.s.win->path = place;
        // Both rounds share one window, and the count of exactly one toast below holds only if the
        // first round's toast is cleared.
        h.s.win->toasts.clear();
        h.drop(-1, (h.a / "one.txt").string(), platform::Drag_Action::Move);
        EXPECT_TRUE(fs::exists(h.a / "one.txt"));
        ASSERT_EQ(h.s.win->toasts.size(), 1u) << place;
        EXPECT_EQ(h.s.win->toasts[0].tone, veska::Tone::Warning);
        EXPECT_TRUE(h.s.win->toasts[0].text.starts_with(place.starts_with("backup") ? "A backup can't be changed."
                                                                                  : "An archive can't be changed here."))
            << h.s.win->toasts[0].text;
    }
}

// Moves the config folder into a temporary one for the life of the object, so that settings
// written during a bookmark test stay out of the user's own.
struct Marks {
    testkit::Temp_Dir t{"files-drop-marks"};
    std::string conf = (t.path / "conf").string();
    Marks() { ::setenv("XDG_CONFIG_HOME", conf.c_str(), 1); }
    ~Marks() { ::unsetenv("XDG_CONFIG_HOME"); }
};

TEST(File_Drops, BookmarksReorderedByDragging) {
    Marks m;
    struct Case {
        std::int64_t from, onto;
        veska::Drop_Position at;
        std::string order;  // of the bookmarks 0 1 2 3 after the drag
    };
    using P = veska::Drop_Position;
    // Dropping On an entry takes its slot: 0 on 2 gives 1203, the same as After when dragging
    // down, while 3 on 1 gives 0312, the same as Before when dragging up. Before 2 or after 1
    // leaves a neighbour where it was. With four bookmarks, 4 and 5 are out of range and change
    // nothing.
    const Case cases[] = {
        {0, 2, P::On, "1203"},     {0, 2, P::Before, "1023"}, {0, 2, P::After, "1203"},
        {3, 1, P::On, "0312"},     {3, 1, P::Before, "0312"}, {3, 1, P::After, "0132"},
        {1, 1, P::On, "0123"},     {1, 2, P::Before, "0123"}, {2, 1, P::After, "0123"},
        {0, 4, P::On, "0123"},     {5, 0, P::On, "0123"},
    };
    for (const Case& c : cases) {
        // A new State for each case, so every drag starts from the order 0123.
        State s;
        s.spare_win = std::make_unique<Window>();
        win_add(s, m.t.path.string(), "");
        // Each path ends in its starting index, so the last characters read in list order spell
        // the new order.
        for (char k : std::string("0123")) s.bookmarks.push_back({std::string("/b/") + k, {}});
        testing::settle(s, update(s, Msg(msg::Side_Dropped{side_tag(Side_Kind::Bookmark, c.onto),
                                                           side_tag(Side_Kind::Bookmark, c.from), {}, true, c.at,
                                                           platform::Drag_Action::Move})));
        std::string order;
        for (const Bookmark& b : s.bookmarks) order += b.path.back();
        EXPECT_EQ(order, c.order) << c.from << " onto " << c.onto << " at " << int(c.at);
    }
}

TEST(File_Drops, BetweenBookmarksOnlyNewFoldersAreAdded) {
    Marks m;
    testing::put((m.t.path / "Dir" / "f.txt").string());
    State s;
    s.spare_win = std::make_unique<Window>();
    win_add(s, m.t.path.string(), "");
    const std::string dir = (m.t.path / "Dir").string(), file = (m.t.path / "Dir" / "f.txt").string();
    s.bookmarks = {{"/b/0", {}}, {"/b/1", {}}};
    // Drops after bookmark 0, which is the gap between the two. Toasts are cleared first so that
    // each check sees only what its own drop said.
    auto between = [&](std::vector<std::string> files) {
        s.win->toasts.clear();
        testing::settle(s, update(s, Msg(msg::Side_Dropped{side_tag(Side_Kind::Bookmark, 0), 0, std::move(files),
                                                           false, veska::Drop_Position::After,
                                                           platform::Drag_Action::Default})));
    };
    between({file});
    EXPECT_EQ(s.bookmarks.size(), 2u);
    ASSERT_EQ(s.win->toasts.size(), 1u);
    EXPECT_EQ(s.win->toasts[0].text, "Places hold folders.");
    EXPECT_EQ(s.win->toasts[0].tone, veska::Tone::Neutral);
    // In a mixed drop the folder is still added and the two others are passed over: the list grows
    // from 2 to 3, with the folder at index 1, between /b/0 and /b/1.
    between({dir, "recent://", "uri:smb://nas/x"});
    ASSERT_EQ(s.bookmarks.size(), 3u);
    EXPECT_EQ(s.bookmarks[1].path, dir);
    // Already a place: nothing added, nothing said.
    between({dir});
    EXPECT_EQ(s.bookmarks.size(), 3u);
    EXPECT_TRUE(s.win->toasts.empty());
}

}  // namespace
}  // namespace veska_files
