// The GTK bookmarks file read and written back, and the sidebar's bookmarks added, removed
// and moved, each change written to the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::bookmarks_test {
namespace {

namespace fs = std::filesystem;

// Every line goes through read_bookmarks and back through bookmarks_text. The written form may
// differ from the one read, but it must lead to the same path.
TEST(Bookmarks, ReadAndWrittenBack) {
    struct Case {
        std::string_view line;
        std::string path, label, written;
    };
    const Case cases[] = {
        {"file:///home/u/My%20Docs Docs", "/home/u/My Docs", "Docs", "file:///home/u/My%20Docs Docs"},
        {"file:///srv/a%25b", "/srv/a%b", "", "file:///srv/a%25b"},
        {"file://localhost/srv/x", "/srv/x", "", "file:///srv/x"},
        {"smb://nas/share  The share ", "uri:smb://nas/share", "The share", "smb://nas/share The share"},
        {"sftp://me@host/", "uri:sftp://me@host/", "", "sftp://me@host/"},
        {"/plain/path Plain", "/plain/path", "Plain", "file:///plain/path Plain"},
        {"file:///home/u/\xc3\xa9t\xc3\xa9", "/home/u/\xc3\xa9t\xc3\xa9", "", "file:///home/u/%C3%A9t%C3%A9"},
    };
    for (const Case& c : cases) {
        // The carriage return must end up in neither the path nor the label.
        const std::vector<Bookmark> got = read_bookmarks(std::string(c.line) + "\r\n");
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_EQ(got[0].path, c.path) << c.line;
        EXPECT_EQ(got[0].label, c.label) << c.line;
        EXPECT_EQ(bookmarks_text(got), c.written + "\n") << c.line;
        EXPECT_EQ(read_bookmarks(bookmarks_text(got))[0].path, c.path) << "the same place again: " << c.line;
    }
    // Empty lines and lines of blanks give no bookmark, so two remain here.
    EXPECT_EQ(read_bookmarks("\n  \nfile:///a\n\nfile:///b B\n").size(), 2u);
    EXPECT_TRUE(read_bookmarks("").empty());
}

// Points XDG_CONFIG_HOME at a temporary folder. Make it before state_for, which reads the
// bookmarks file from there. The members build on one another, so t must stay before conf and conf
// before file.
struct Home {
    testkit::Temp_Dir t{"files-bookmarks"};
    std::string conf = (t.path / "conf").string();
    std::string file = conf + "/gtk-3.0/bookmarks";
    Home() { ::setenv("XDG_CONFIG_HOME", conf.c_str(), 1); }
    ~Home() { ::unsetenv("XDG_CONFIG_HOME"); }
    std::string p(std::string_view name) const { return (t.path / name).string(); }
    std::string text() const {
        std::ifstream f(file);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

std::vector<std::string> paths(const State& s) {
    std::vector<std::string> out;
    for (const Bookmark& b : s.bookmarks) out.push_back(b.path);
    return out;
}

TEST(Bookmarks, AddRemoveAndMove) {
    Home h;
    for (const char* d : {"A", "B", "C", "D"}) fs::create_directories(h.p(d));
    testing::put(h.p("D/file.txt"));
    testing::put(h.file, "file://" + h.p("A") + " First\nsmb://nas/share\nfile://" + h.p("B") + "\n");
    State s = testing::state_for({h.p("D")});
    testing::settle(s, load(s));
    EXPECT_EQ(paths(s), (std::vector<std::string>{h.p("A"), "uri:smb://nas/share", h.p("B")}));
    EXPECT_EQ(s.bookmarks[0].label, "First");

    // The shown folder, once only; a file the menu was opened on is refused.
    const std::int64_t gen = s.side_gen;
    // The second add finds D already there, so the list grows from three to four and side_gen
    // rises by one, not two.
    testing::settle(s, update(s, Msg(msg::Place_Add{})));
    testing::settle(s, update(s, Msg(msg::Place_Add{})));
    EXPECT_EQ(paths(s).back(), h.p("D"));
    EXPECT_EQ(s.bookmarks.size(), 4u);
    EXPECT_EQ(s.side_gen, gen + 1);
    // Row 0 is file.txt, the one entry in D. The selection is set by hand, so its version is
    // raised by hand too.
    s.win->ctx_row = 0;
    s.win->selection.rows = {0};
    ++s.win->selection.version;
    testing::settle(s, update(s, Msg(msg::Place_Add{})));
    ASSERT_FALSE(s.win->toasts.empty());
    EXPECT_EQ(s.win->toasts.back().text, "Places hold folders.");
    EXPECT_EQ(s.bookmarks.size(), 4u);
    // a virtual place is not added
    testing::settle(s, update(s, Msg(msg::Nav_To{"recent://"})));
    s.win->ctx_row = -1;
    testing::settle(s, update(s, Msg(msg::Place_Add{})));
    EXPECT_EQ(s.bookmarks.size(), 4u);

    // Removing the first keeps the others' order; the file follows every change.
    testing::settle(s, update(s, Msg(msg::Place_Remove{0})));
    // Three bookmarks are left by now, so index 9 is out of range and changes nothing.
    testing::settle(s, update(s, Msg(msg::Place_Remove{9})));
    EXPECT_EQ(paths(s), (std::vector<std::string>{"uri:smb://nas/share", h.p("B"), h.p("D")}));
    EXPECT_EQ(h.text(), "smb://nas/share\nfile://" + h.p("B") + "\nfile://" + h.p("D") + "\n");

    // A bookmark dragged after the last, and one before the first.
    auto drag = [&](std::int64_t from, std::int64_t onto, veska::Drop_Position pos) {
        // A drag within the sidebar carries the tag of the dragged row, no addresses and true. The
        // drop from elsewhere further down carries addresses, a zero tag and false.
        testing::settle(s, update(s, Msg(msg::Side_Dropped{side_tag(Side_Kind::Bookmark, onto),
                                                           side_tag(Side_Kind::Bookmark, from), {}, true, pos,
                                                           platform::Drag_Action{}})));
    };
    // From share, B, D, row 0 goes after row 2, which gives B, D, share. The positions count the
    // list as it was before the dragged row left it.
    drag(0, 2, veska::Drop_Position::After);
    EXPECT_EQ(paths(s), (std::vector<std::string>{h.p("B"), h.p("D"), "uri:smb://nas/share"}));
    drag(1, 0, veska::Drop_Position::Before);
    EXPECT_EQ(paths(s), (std::vector<std::string>{h.p("D"), h.p("B"), "uri:smb://nas/share"}));
    drag(1, 1, veska::Drop_Position::On);  // onto itself: nothing
    EXPECT_EQ(paths(s), (std::vector<std::string>{h.p("D"), h.p("B"), "uri:smb://nas/share"}));
    // Folders from elsewhere dropped between bookmarks become bookmarks there; files don't.
    testing::settle(s, update(s, Msg(msg::Side_Dropped{side_tag(Side_Kind::Bookmark, 0), 0,
                                                       {"file://" + h.p("C"), h.p("D/file.txt")}, false,
                                                       veska::Drop_Position::After, platform::Drag_Action{}})));
    // C lands after row 0 although it came as an address; file.txt, given as a plain path, is left
    // out.
    EXPECT_EQ(paths(s), (std::vector<std::string>{h.p("D"), h.p("C"), h.p("B"), "uri:smb://nas/share"}));
    EXPECT_EQ(read_bookmarks(h.text()).size(), 4u);

    // The next start reads them back in that order, and no user folders come with them.
    State again = testing::state_for({h.p("D")});
    // state_for has read the file by itself; no load is run here.
    EXPECT_EQ(paths(again), paths(s));

    // A file that can't be written: said, and the sidebar keeps the change.
    fs::remove(h.file);
    // A folder that isn't empty now has the file's name, so the file can be neither opened for
    // writing nor replaced by a rename.
    fs::create_directories(h.file + "/in-the-way");
    testing::settle(s, update(s, Msg(msg::Place_Remove{0})));
    EXPECT_EQ(s.bookmarks.size(), 3u);
    EXPECT_EQ(s.win->toasts.back().text, "Couldn't save Places.");
    EXPECT_EQ(s.win->toasts.back().tone, veska::Tone::Danger);
}

// The user folders stand in for bookmarks while there is no file. Once one exists it decides
// alone, even if it holds a single folder.
TEST(Bookmarks, WithoutTheFileTheUserFoldersArePlaces) {
    Home h;
    fs::create_directories(h.conf);
    fs::create_directories(h.p("Tunes"));
    testing::put(h.conf + "/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + h.p("Tunes") + "\"\n");
    State s = testing::state_for({h.t.path.string()});
    auto has_tunes = [](const State& st) {
        return std::ranges::any_of(st.places, [](const Side_Entry& e) { return e.label == "Tunes"; });
    };
    EXPECT_TRUE(s.bookmarks.empty());
    EXPECT_TRUE(has_tunes(s));
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Place_Add{})));
    // Only conf was made above, so saving has to create gtk-3.0 as well.
    EXPECT_TRUE(fs::exists(h.file));
    EXPECT_FALSE(has_tunes(testing::state_for({h.t.path.string()})));
}

}  // namespace
}  // namespace veska_files
