// The window's views built as the toolkit builds them: the keys and the message each sends,
// the status line's words, the listing building only the rows in view, the kind column,
// the sidebar's icons and its menu.
#include <gtest/gtest.h>

#include <ctime>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/testing/view_rig.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"

namespace veska_files::view_test {
namespace {

namespace fs = std::filesystem;

using Rig = testing::View_Rig;

// Checks the file window from three sides: trees built by Rig and read back as nodes, texts and
// sent messages; word and look functions called directly on a State; and messages run through
// update, with testing::settle finishing the work they start before the State is read. Rig::taken
// hands over the messages sent so far and empties them, so a test calls it before the action it
// wants to measure. Folders are made under HOME, which must be set, and stay there, so tests use
// different names to keep their files apart.
std::string temp_dir(const char* name) {
    const fs::path d = fs::path(std::getenv("HOME")) / name;
    fs::create_directories(d);
    return d.string();
}

using M = veska::Mod;
TEST(View, WindowKeysSendTheirMessageOnce) {
    Rig r(temp_dir("keys"));
    r.build();
    // Building may send messages of its own. They are dropped here so the first key's count starts
    // from nothing.
    r.taken();
    const struct {
        veska::Key key;
        veska::Mods mods;
        Msg_Tag want;
    } cases[] = {
        {veska::Key::C, {M::Ctrl}, Msg_Tag::Copy_Sel},
        {veska::Key::X, {M::Ctrl}, Msg_Tag::Cut_Sel},
        {veska::Key::V, {M::Ctrl}, Msg_Tag::Paste_Ask},
        {veska::Key::C, {M::Ctrl, M::Shift}, Msg_Tag::Copy_Path},
        {veska::Key::Delete, {}, Msg_Tag::Trash_Sel},
        {veska::Key::Delete, {M::Shift}, Msg_Tag::Delete_Ask},
        {veska::Key::N, {M::Ctrl, M::Shift}, Msg_Tag::New_Folder},
        {veska::Key::H, {M::Ctrl}, Msg_Tag::Toggle_Hidden},
        {veska::Key::Left, {M::Alt}, Msg_Tag::Go_Back},
        {veska::Key::Right, {M::Alt}, Msg_Tag::Go_Fwd},
        {veska::Key::Up, {M::Alt}, Msg_Tag::Go_Up},
        {veska::Key::F5, {}, Msg_Tag::Reload},
        {veska::Key::R, {M::Ctrl}, Msg_Tag::Reload},
        {veska::Key::N1, {M::Ctrl}, Msg_Tag::Set_Grid},
        {veska::Key::N2, {M::Ctrl}, Msg_Tag::Set_Grid},
        {veska::Key::Equal, {M::Ctrl}, Msg_Tag::Zoom},
        {veska::Key::Minus, {M::Ctrl}, Msg_Tag::Zoom},
        {veska::Key::N0, {M::Ctrl}, Msg_Tag::Zoom_Reset},
        {veska::Key::F, {M::Ctrl}, Msg_Tag::Filter_Focus},
        {veska::Key::L, {M::Ctrl}, Msg_Tag::Path_Start},
        {veska::Key::Escape, {}, Msg_Tag::Deselect_All},
        {veska::Key::Backspace, {}, Msg_Tag::Go_Up},
        {veska::Key::P, {M::Alt}, Msg_Tag::Toggle_Preview},
        {veska::Key::F, {M::Ctrl, M::Shift}, Msg_Tag::Search_Toggle},
        {veska::Key::Enter, {M::Alt}, Msg_Tag::Props_Start},
        {veska::Key::K, {M::Ctrl}, Msg_Tag::Palette_Open},
        {veska::Key::P, {M::Ctrl}, Msg_Tag::Palette_Open},
        {veska::Key::Comma, {M::Ctrl}, Msg_Tag::Settings_Open},
        {veska::Key::F2, {}, Msg_Tag::Rename_Sel},
        {veska::Key::A, {M::Ctrl}, Msg_Tag::Select_All},
        {veska::Key::Space, {}, Msg_Tag::Ql_Open},
        {veska::Key::W, {M::Ctrl}, Msg_Tag::Close_Requested},
        {veska::Key::Q, {M::Ctrl}, Msg_Tag::Close_Requested},
        // Other modifiers than the listed ones send nothing.
        {veska::Key::N1, {M::Ctrl, M::Shift}, Msg_Tag::None},
        {veska::Key::F2, {M::Shift}, Msg_Tag::None},
        {veska::Key::Delete, {M::Ctrl}, Msg_Tag::None},
        {veska::Key::L, {}, Msg_Tag::None},
        {veska::Key::Up, {}, Msg_Tag::None},
    };
    for (const auto& c : cases) {
        veska::shortcut_fire(r.ui, c.key, true, c.mods);
        std::vector<Msg> got = r.taken();
        const std::string what = std::string(veska::key_name(c.key)) + " " + veska::mods_text(c.mods);
        if (c.want == Msg_Tag::None) {
            EXPECT_TRUE(got.empty()) << what;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << what;
        EXPECT_EQ(got[0].tag(), c.want) << what << ": " << tag_name(got[0].tag());
        // Ctrl+1 and Ctrl+2 send the same tag, so the tag alone can't tell the list from the grid;
        // the value inside must be true for 2 and false for 1.
        if (auto* g = got[0].get_if<msg::Set_Grid>()) {
            EXPECT_EQ(g->grid, c.key == veska::Key::N2);
        }
        // Zooming in and out share a tag as well and differ by sign, 48 for Equal and -48 for
        // Minus.
        if (auto* z = got[0].get_if<msg::Zoom>()) {
            EXPECT_EQ(z->delta, c.key == veska::Key::Equal ? 48.0f : -48.0f);
        }
        if (auto* p = got[0].get_if<msg::Props_Start>()) {
            EXPECT_FALSE(p->folder);
        }
    }
}

TEST(View, DesktopEscapeOnlyWhileSomethingIsSelected) {
    // The key text is compared whole, so Escape together with a modifier wouldn't count as a
    // match.
    auto has_escape = [](const std::vector<Shortcut_Row>& rows) {
        return std::ranges::any_of(rows, [](const Shortcut_Row& r) { return std::string_view(r.keys) == "Escape"; });
    };
    EXPECT_FALSE(has_escape(desktop_shortcuts(false)));
    EXPECT_TRUE(has_escape(desktop_shortcuts(true)));
    // The desktop has no place to go back to, no path field, no list view and no palette, so none
    // of those messages may be among its shortcuts.
    for (const Shortcut_Row& r : desktop_shortcuts(true))
        EXPECT_TRUE(r.msg.tag() != Msg_Tag::Go_Back && r.msg.tag() != Msg_Tag::Path_Start &&
                    r.msg.tag() != Msg_Tag::Set_Grid && r.msg.tag() != Msg_Tag::Palette_Open)
            << r.keys;
    // The word has to come last with a space before it: it fails when it comes first and when it
    // is joined to the word before.
    EXPECT_TRUE(pellet_theme("Tanvo pellet"));
    EXPECT_FALSE(pellet_theme("pellet dark"));
    EXPECT_FALSE(pellet_theme("Tanvopellet"));
}

TEST(View, StatusWords) {
    Rig r(temp_dir("status"));
    Window& w = *r.s.win;
    r.fill(10);
    struct Case {
        const char* name;
        void (*set)(State&);
        const char* text;
        bool danger, spinner;
    };
    // Each case starts from ten rows with nothing selected in a plain folder and changes what it
    // needs. An error takes the place of the count, and work in progress turns the spinner on
    // without always changing the words.
    const Case cases[] = {
        {"ten, none selected", [](State&) {}, "10 items", false, false},
        {"three of ten", [](State& s) { s.win->selection.rows = {0, 1, 2}; }, "3 of 10 selected", false, false},
        {"one", [](State& s) { s.win->rows.resize(1); }, "1 item", false, false},
        {"empty", [](State& s) { s.win->rows.clear(); }, "This folder is empty", false, false},
        {"empty, still loading", [](State& s) { s.win->rows.clear(), s.win->loading = true; }, "0 items", false, true},
        {"filtered away while loading",
         [](State& s) { s.win->rows.clear(), s.win->loading = true, veska::text_set(s.win->filter, " zz "); },
         "No items match the filter", false, true},
        {"failed", [](State& s) { s.win->err = "Permission denied"; }, "Permission denied", true, false},
        {"a drive mounting", [](State& s) { s.drive_jobs = 1; }, "10 items", false, true},
        {"blank search",
         [](State& s) {
             // Two spaces count as no search text, so the line invites typing instead of counting
             // the ten rows. The home folder is written as ~.
             s.win->path = "search://", s.win->search_root = s.home, veska::text_set(s.win->search_text, "  ");
         },
         "Type to search under ~", false, false},
        {"searching",
         [](State& s) {
             s.win->path = "search://", s.win->search_root = s.home + "/Music", s.win->searching = true;
             veska::text_set(s.win->search_text, "x");
         },
         "Searching under ~/Music…", false, true},
        {"cut at the limit",
         [](State& s) {
             // The rows are left at ten, which is where the count of results comes from.
             s.win->path = "search://", s.win->search_root = "/srv", s.win->search_truncated = true;
             veska::text_set(s.win->search_text, "x");
         },
         "10 results under /srv · showing the first ones found", false, false},
        {"nothing found",
         [](State& s) {
             s.win->path = "search://", s.win->search_root = "/srv", s.win->rows.clear();
             veska::text_set(s.win->search_text, "x");
         },
         "Nothing found under /srv", false, false},
    };
    // A copy is kept because some cases shrink or clear the window's rows, and the next case needs
    // the ten back.
    const std::vector<std::int64_t> rows = w.rows;
    for (const Case& c : cases) {
        w.rows = rows;
        w.selection.rows.clear();
        w.loading = w.searching = w.search_truncated = false;
        w.err.clear();
        // Going back to a folder also takes the window out of search, so the search text and root
        // left by an earlier case no longer matter.
        w.path = temp_dir("status");
        veska::text_set(w.filter, "");
        r.s.drive_jobs = 0;
        c.set(r.s);
        const Status_Words st = status_words(r.s);
        EXPECT_EQ(st.text, c.text) << c.name;
        EXPECT_EQ(st.danger, c.danger) << c.name;
        EXPECT_EQ(st.spinner, c.spinner) << c.name;
    }
    w.has_free = true;
    // Exactly five times 1024 cubed, shown with one decimal; the larger figure below is shown
    // whole.
    w.free = 5'368'709'120;
    EXPECT_EQ(status_words(r.s).free, "5.0 GB free");
    w.free = 27'595'164'876;  // 25.7 GiB: rounded as the sidebar rounds it
    EXPECT_EQ(status_words(r.s).free, "26 GB free");
}

// Only the rows in view are built, in the table and in the grid; a page down builds the
// rows it brings into view in place of those scrolled away.
TEST(View, TenThousandEntriesBuildOnlyTheRowsInView) {
    Rig r(temp_dir("many"));
    r.fill(10'000);
    // Keeps the last range reported since the previous call, or -1 and -1 if there was none, so a
    // build that reports nothing fails the checks below instead of passing with old numbers.
    auto last_range = [&] {
        std::array<std::int64_t, 2> range{-1, -1};
        for (Msg& m : r.taken())
            if (auto* v = m.get_if<msg::Visible_Range>()) range = {v->first, v->last};
        return range;
    };
    for (bool grid : {false, true}) {
        r.s.win->grid = grid;
        r.build();
        r.build();
        // Kept as the measure for the count after scrolling, in the same view.
        const std::int64_t first = r.nodes();
        const auto top = last_range();
        // With 10,000 entries, even a single node for each would go well past this limit, so
        // staying under it shows that most rows were not built.
        EXPECT_LT(first, 2500) << "grid " << grid;
        EXPECT_EQ(top[0], 0) << grid;
        EXPECT_LT(top[1], 200) << grid;
        EXPECT_TRUE(r.shows("file 00000.txt")) << grid;
        EXPECT_FALSE(r.shows("file 09999.txt")) << grid;
        // The scrolling area is looked up from a row inside it, which works for the table and the
        // grid alike. The row has to be in the tree, so this comes before the scroll.
        const veska::Node area = veska::scroll_ancestor(r.ui.tree, r.node_of("file 00000.txt"));
        ASSERT_TRUE(veska::node_get(r.ui.tree, area)) << grid;
        veska::scroll_by(r.ui, area, {0, 600});
        r.build();
        r.build();
        const auto down = last_range();
        EXPECT_GT(down[0], 0) << grid;
        EXPECT_LT(down[1] - down[0], 200) << grid;
        EXPECT_FALSE(r.shows("file 00000.txt")) << grid;
        // The entries are numbered in row order, so the first row reported names its own file: row
        // 20 would be "file 00020.txt".
        EXPECT_TRUE(r.shows(std::format("file {:05}.txt", down[0]))) << grid;
        // If the rows scrolled away were kept beside the new ones, the tree would grow with each
        // page. Twice the first count leaves room for views that differ a little in how many rows
        // they hold.
        EXPECT_LT(r.nodes(), first * 2) << "grid " << grid << ": " << first << " then " << r.nodes();
    }
}

TEST(View, KindColumn) {
    Rig r(temp_dir("kinds"));
    State& s = r.s;
    s.home = "/home/me";
    s.host_name = "here";
    // One backup is from this computer, "here", and one from another. Only the second has its
    // computer named in the column.
    s.bk_labels = {{.name = "mine", .label = "Mine", .host = "here"},
                   {.name = "theirs", .label = "T", .host = "there"}};
    // 56 characters in all, long enough to be cut down to its last two parts, "…/music/live".
    const std::string long_parent = "/srv/" + std::string(40, 'a') + "/music/live";
    // The text depends on the location as well as the entry. On the network a target with just a
    // server is a Server, one with a share after it a Network share, and a local path a Mounted
    // share. Search results show the folder they are in and binned files the folder they came
    // from. An entry that is gone is the one case not muted.
    const struct {
        const char* location;
        File_Entry e;
        const char* text;
        bool muted;
    } cases[] = {
        {"network://", {.name = "nas", .target = "uri:smb://nas/"}, "Server", true},
        {"network://", {.name = "x", .target = "uri:smb://nas/share"}, "Network share", true},
        {"network://", {.name = "m", .target = "/run/user/0/gvfs/x"}, "Mounted share", true},
        {"/home/me", {.name = "a.pdf"}, "PDF", true},
        {"archive:/home/me/a.zip!",
         {.name = "d", .is_dir = true, .target = "archive:/home/me/a.zip!/d"},
         "Folder",
         true},
        {"search://", {.name = "x.txt", .target = "/home/me/Music/x.txt"}, "~/Music", true},
        {"search://", {.name = "y", .target = long_parent + "/y"}, "…/music/live", true},
        {"/home/me/.local/share/Trash/files", {.name = "z", .origin = "/home/me/Docs"}, "~/Docs", true},
        {"backup://", {.name = "m", .target = "backup://mine"}, "Backup", true},
        {"backup://", {.name = "t", .target = "backup://theirs"}, "Backup of there", true},
        {"search://", {.name = "g", .target = "/home/me/g", .gone = true}, "Not here now", false},
    };
    for (const auto& c : cases) {
        s.win->path = c.location;
        const Kind_Cell k = kind_cell(s, c.e);
        EXPECT_EQ(k.text, c.text) << c.location << " " << c.e.name;
        EXPECT_EQ(k.muted, c.muted) << c.e.name;
    }
    // 30 characters still fit and come back whole.
    const std::string thirty = "/srv/" + std::string(25, 'b');
    EXPECT_EQ(short_place(thirty), thirty);
    // A single part of 60 letters has no parent folders to drop, so it is returned as it is,
    // however long.
    EXPECT_EQ(short_place("/" + std::string(60, 'c')), "/" + std::string(60, 'c'));
}

TEST(View, DragsCarryTheRowOrTheSelection) {
    Rig r(temp_dir("drags"));
    r.fill(5);
    Window& w = *r.s.win;
    w.selection.rows = {1, 3, 4};
    // Row 2 is outside the selection, so dragging it carries that one file and leaves the three
    // selected ones out.
    EXPECT_EQ(files_of_rows(w, 2, 1), std::vector<std::string>{w.path + "/file 00002.txt"});
    // Row 1 belongs to the selection, so the whole selection goes along. The result is sorted
    // before comparing, which leaves the order of the files open.
    std::vector<std::string> three = files_of_rows(w, 1, 3);
    std::ranges::sort(three);
    EXPECT_EQ(three, (std::vector<std::string>{w.path + "/file 00001.txt", w.path + "/file 00003.txt",
                                               w.path + "/file 00004.txt"}));
    // A row past the end gives no files, and the labels below are empty for 5, one past the last
    // row, and for -1.
    EXPECT_TRUE(files_of_rows(w, 9, 1).empty());
    EXPECT_EQ(row_label(w, 0), "file 00000.txt");
    EXPECT_EQ(row_label(w, 5), "");
    EXPECT_EQ(row_label(w, -1), "");
}

TEST(View, UpButtonAndUsageBars) {
    // The top of a place has nothing above it, so the button is off there, while a folder inside a
    // backup has it on. Disk usage keeps it off even with a path behind it.
    const std::pair<const char*, bool> ups[] = {
        {"/", false},
        {"/srv", true},
        {"backup://", false},
        {"backup://d/s", true},
        {"recent://", false},
        {"search://", false},
        {"network://", false},
        {"usage:///home", false},
        {"uri:smb://nas", true},
        {"archive:/a.zip!", true},
    };
    for (const auto& [l, want] : ups) EXPECT_EQ(up_enabled(l), want) << l;
    veska::Theme th;
    // Three colours that differ from one another, so the fill found below says which one was
    // chosen.
    th.color.primary = {0, 0, 1, 1};
    th.color.warning = {1, 1, 0, 1};
    th.color.danger = {1, 0, 0, 1};
    // An empty disk still shows a sliver of 0.03, and a fraction over 1 is held at a full bar. The
    // colour turns to warning somewhere above 0.5 and up to 0.85, and to danger by 0.95.
    const struct {
        float used, shown;
        veska::Color fill;
    } bars[] = {
        {0.0f, 0.03f, th.color.primary}, {0.5f, 0.5f, th.color.primary}, {0.85f, 0.85f, th.color.warning},
        {0.95f, 0.95f, th.color.danger}, {1.3f, 1.0f, th.color.danger},
    };
    for (const auto& b : bars) {
        const Usage_Look l = usage_look(th, b.used);
        EXPECT_FLOAT_EQ(l.shown, b.shown) << b.used;
        EXPECT_EQ(l.fill, b.fill) << b.used;
    }
}

TEST(View, SidebarIconsAndMenus) {
    Rig r(temp_dir("side"));
    State& s = r.s;
    // The icon goes by the path: an entry labelled as the bin but pointing at the home folder gets
    // the house.
    EXPECT_EQ(place_icon(s, {.label = "Rubbish Bin", .path = s.home}), veska::Icon::House);
    EXPECT_EQ(place_icon(s, {.label = "Rubbish Bin", .path = s.bin_files}), veska::Icon::Trash);
    EXPECT_EQ(place_icon(s, {.label = "Recent", .path = "recent://"}), veska::Icon::Clock);
    EXPECT_EQ(place_icon(s, {.label = "Disk Usage", .path = "usage://"}), veska::Icon::Hard_Drive);
    EXPECT_EQ(place_icon(s, {.label = "Music", .path = "/x"}), veska::Icon::Folder);
    s.bookmarks = {{.path = "/srv/a", .label = ""}};
    EXPECT_EQ(place_index(s, "/srv/a"), 0);
    // Paths are compared as written, so a slash at the end makes it a different place and gives
    // -1.
    EXPECT_EQ(place_index(s, "/srv/a/"), -1);

    // Stays 0 if no place holds the bin's path, which the check after the loop reports before the
    // tag is used.
    std::int64_t bin_tag = 0;
    for (std::size_t i = 0; i < s.places.size(); ++i)
        if (s.places[i].path == s.bin_files) bin_tag = side_tag(Side_Kind::Place, std::int64_t(i));
    ASSERT_NE(bin_tag, 0);
    // Opens the sidebar's menu on the given tag, builds a frame and returns which of the known
    // rows it shows. They come back in the order of the list inside, not in screen order, and a
    // row missing from that list would go unnoticed.
    auto menu = [&](std::int64_t tag) {
        s.win->side_ctx = true;
        s.win->side_ctx_tag = tag;
        r.build();
        std::vector<std::string> texts = veska_test::tree_texts(r.ui.tree, true);
        // Only the overlays' texts: the sidebar's own rows come first.
        texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(veska_test::tree_texts(r.ui.tree, false).size()));
        std::vector<std::string> rows;
        for (const char* l : {"Open", "Open in new window", "Disk Usage", "Empty Rubbish Bin", "Remove from Places",
                              "Mount", "Unmount"})
            if (std::ranges::count(texts, std::string(l)) > 0) rows.push_back(l);
        return rows;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(menu(bin_tag), (V{"Open", "Open in new window", "Empty Rubbish Bin"}));
    // A bookmark can be taken out of the places and measured; the bin has neither row and can be
    // emptied instead.
    EXPECT_EQ(menu(side_tag(Side_Kind::Bookmark, 0)),
              (V{"Open", "Open in new window", "Disk Usage", "Remove from Places"}));
    EXPECT_EQ(menu(side_tag(Side_Kind::Bookmark, 5)), V{});  // out of range: no rows
    EXPECT_EQ(menu(side_tag(Side_Kind::Backups, 0)), V{"Open"});
}

}  // namespace
}  // namespace veska_files::view_test

namespace veska_files::view_test {
namespace {

// A chosen crumb and a typed path take the window where they say.
TEST(View, CrumbsAndTheTypedPathNavigate) {
    const std::string dir = temp_dir("crumbs/a/b");
    State s = testing::state_for({dir});
    testing::settle(s, load(s));
    // The last crumb is the folder shown, so two before the end of the count is its parent.
    testing::settle(s, update(s, Msg(msg::Crumb{std::int64_t(crumbs(s, dir).targets.size()) - 2})));
    EXPECT_EQ(s.win->path, parent_of(dir));
    testing::settle(s, update(s, Msg(msg::Crumb{99})));  // past the last crumb: nothing
    EXPECT_EQ(s.win->path, parent_of(dir));
    // What a rest of another kind than files sends: the empty message, which does nothing.
    auto ran = testing::settle(s, update(s, Msg()));
    EXPECT_EQ(ran.jobs, 0);
    EXPECT_EQ(s.win->path, parent_of(dir));
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    EXPECT_TRUE(s.win->path_open);
    // The field opens holding the location shown at that moment, not an empty line.
    EXPECT_EQ(veska::text_view(s.win->path_text), parent_of(dir));
    // The spaces around the path have to be trimmed for it to name the folder.
    veska::text_set(s.win->path_text, "  " + dir + " ");
    testing::settle(s, update(s, Msg(msg::Path_Submit{})));
    EXPECT_FALSE(s.win->path_open);
    EXPECT_EQ(s.win->path, dir);
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    // The tilde alone stands for the home folder.
    veska::text_set(s.win->path_text, "~");
    testing::settle(s, update(s, Msg(msg::Path_Submit{})));
    EXPECT_EQ(s.win->path, s.home);
}

// A name longer than its column in the list view is cut in the middle with an ellipsis,
// inside the column.
TEST(View, ALongNameEndsInAnEllipsisInsideItsColumn) {
    const std::string dir = temp_dir("long-name");
    // 250 bytes, within the 255 that common Linux file systems allow for a name, so the file can
    // be made.
    const std::string name = std::string(246, 'n') + ".txt";
    std::ofstream(fs::path(dir) / name) << "x";
    Rig r(dir);
    r.s.win->grid = false;
    r.build();
    // The name's text in its row's cell (the preview pane shows it too).
    const veska::Node_Data *d = nullptr, *cell = nullptr;
    // Goes through siblings by next and children by first, handing down the nearest enclosing
    // cell. A text with the same name outside a cell is passed over, and the search ends once d is
    // set.
    auto walk = [&](auto& self, veska::Node n, const veska::Node_Data* in_cell) -> void {
        for (const veska::Node_Data* at; !d && (at = veska::node_get(r.ui.tree, n)); n = at->next) {
            const veska::Node_Data* c = at->access.role == veska::Role::Cell ? at : in_cell;
            if (const auto* k = std::get_if<veska::Text_Kind>(&at->kind); k && std::string_view(k->str) == name && c)
                d = at, cell = c;
            self(self, at->first, c);
        }
    };
    walk(walk, r.ui.tree.root, nullptr);
    ASSERT_NE(d, nullptr);
    // The node still holds the full name, as the match above needs, so the shortening is a setting
    // of the text and not a change to its string.
    EXPECT_EQ(std::get<veska::Text_Kind>(d->kind).ellipsis, veska::Ellipsis::Middle);
    // The text ends inside its column's cell, which clips.
    EXPECT_LE(d->abs.x + d->abs.w, cell->abs.x + cell->abs.w + 0.5f);
    // A fixed limit as well, because a cell that had grown along with its text would pass the
    // check before it.
    EXPECT_LT(d->abs.w, 1180.0f);
}

// A name with a line feed or a byte that isn't UTF-8 shows on one line, U+FFFD in their
// place, in a row as high as a plain name's and on its tile.
TEST(View, ANameWithALineFeedShowsOnOneLine) {
    const std::string dir = temp_dir("line-feed-name");
    // Linux file names are plain bytes without a slash or a zero, so a line feed and 0xFF are both
    // allowed. Each stream closes at the end of its statement, before the folder is read.
    for (const char* name : {"new\nline.txt", "bad-\xff.txt", "plain.txt"}) std::ofstream(fs::path(dir) / name) << "x";
    Rig r(dir);
    r.s.win->grid = false;
    r.build();
    const veska::Node plain = r.node_of("plain.txt");
    ASSERT_NE(plain, veska::Node{});
    // The plain name's height is the measure. A line feed that got through to the text would make
    // its row taller.
    const float one_line = veska::node_get(r.ui.tree, plain)->abs.h;
    for (const char* shown : {"new\uFFFDline.txt", "bad-\uFFFD.txt"}) {
        // Looked up by the text shown, with the replacement character, since the stored name must
        // not appear in the tree.
        const veska::Node n = r.node_of(shown);
        ASSERT_NE(n, veska::Node{}) << shown;
        EXPECT_EQ(veska::node_get(r.ui.tree, n)->abs.h, one_line) << shown;
    }
    EXPECT_FALSE(r.shows("new\nline.txt"));
    r.s.win->grid = true;
    r.build();
    EXPECT_TRUE(shows_anywhere(r, "new\uFFFDline.txt"));
    EXPECT_TRUE(shows_anywhere(r, "bad-\uFFFD.txt"));
}

// The bin's folder shows as the Rubbish Bin, not as where it is kept; a drag resting on a
// crumb opens it, as a click does, and does nothing on the crumb of the folder shown.
TEST(View, TheBinsCrumbsAndADragRestingOnACrumb) {
    const std::string dir = temp_dir("rest/a/b");
    State s = testing::state_for({dir});
    // With an empty bin path the cases below would turn into paths such as "/old/deeper" and test
    // something else.
    ASSERT_FALSE(s.bin_files.empty());
    // Inside the bin the crumbs start at the bin, and inside the home folder at Home; the folders
    // above either get no crumb. A target is the full path up to its crumb, so labels and targets
    // have the same length.
    struct Case {
        std::string location;
        std::vector<std::string> labels, targets;
    } cases[] = {
        {s.bin_files, {"Rubbish Bin"}, {s.bin_files}},
        {s.bin_files + "/old/deeper",
         {"Rubbish Bin", "old", "deeper"},
         {s.bin_files, s.bin_files + "/old", s.bin_files + "/old/deeper"}},
        {s.home + "/.local/share", {"Home", ".local", "share"}, {s.home, s.home + "/.local", s.home + "/.local/share"}},
    };
    for (const Case& c : cases) {
        const Crumbs got = crumbs(s, c.location);
        EXPECT_EQ(got.labels, c.labels) << c.location;
        EXPECT_EQ(got.targets, c.targets) << c.location;
    }
    testing::settle(s, load(s));
    const std::int64_t last = std::int64_t(crumbs(s, dir).targets.size()) - 1;
    auto ran = testing::settle(s, update(s, Msg(msg::Crumb_Rest{last})));
    EXPECT_EQ(ran.jobs, 0) << "the folder shown already";
    EXPECT_EQ(s.win->path, dir);
    // One crumb before the last is the parent folder, and resting there moves the window to it.
    testing::settle(s, update(s, Msg(msg::Crumb_Rest{last - 1})));
    EXPECT_EQ(s.win->path, parent_of(dir));
}

// A change of the dark style or the accent reaches the window's theme without a restart.
TEST(View, TheDarkStyleAndTheAccentFollowTheSettings) {
    const std::string dir = temp_dir("look");
    State s = testing::state_for({dir});
    // The same place the settings are looked for: XDG_CONFIG_HOME if it is set, otherwise .config
    // in the home folder.
    const fs::path conf = fs::path(std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME")
                                                                   : std::string(std::getenv("HOME")) + "/.config") /
                          "tanvo/appearance.conf";
    fs::create_directories(conf.parent_path());
    std::string names[3] = {s.theme.name};
    const char* files[] = {"theme=dark\n", "theme=dark\naccent=d04060\n"};
    for (int i = 0; i < 2; ++i) {
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the message has it read again.
        std::ofstream(conf) << files[i];
        testing::settle(s, update(s, Msg(msg::Appearance_Changed{})));
        names[i + 1] = s.theme.name;
        // Each name is compared with the one before it, so the accent has to change the theme's
        // name by itself, the style being dark in both files.
        EXPECT_NE(names[i + 1], names[i]) << files[i];
    }
    EXPECT_NE(names[2].find("d04060"), std::string::npos) << names[2];
    Rig r(dir);
    // The rig has a State of its own, so the new theme is copied into it before the build that is
    // to ask for it.
    r.s.theme = s.theme;
    r.build();
    EXPECT_EQ(r.ui.tree.theme_asked.name, s.theme.name) << "the window takes the new theme";
    // Removed so that tests run later in the same process don't start with this style and accent.
    fs::remove(conf);
}

// The folders that match a typed path: found as it changes, stepped through with the keys,
// and picked only while the list still holds the folder clicked.
TEST(View, TypedPathMatchingFolders) {
    const std::string root = temp_dir("typed");
    for (const char* d : {"Music", "movies", "Mail", ".mono", "Other"}) fs::create_directories(root + "/" + d);
    testing::put(root + "/memo.txt");
    // Upper and lower case count as the same, both for the match and for the order, so movies
    // comes after Music. The file memo.txt is left out, and so is the hidden .mono until the typed
    // name starts with a dot.
    EXPECT_EQ(path_proposals(root + "/m", false),
              (std::vector<std::string>{root + "/Mail", root + "/Music", root + "/movies"}));
    EXPECT_EQ(path_proposals(root + "/.m", false), std::vector<std::string>{root + "/.mono"});
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(path_proposals(root + "/none/", false).empty());

    State s = testing::state_for({root});
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Path_Start{})));
    veska::text_set(s.win->path_text, root + "/M");
    testing::settle(s, update(s, Msg(msg::Path_Changed{})));
    ASSERT_EQ(s.win->path_matches.size(), 3u);
    testing::settle(s, update(s, Msg(msg::Path_Key{veska::Key::Down})));
    testing::settle(s, update(s, Msg(msg::Path_Key{veska::Key::Down})));
    // Nothing is picked at first: one Down picks row 0 and the second row 1.
    EXPECT_EQ(s.win->path_pick, 1);
    testing::settle(s, update(s, Msg(msg::Path_Key{veska::Key::Page_Down})));
    // A page would go past three rows, so the pick stops at the last one, 2.
    EXPECT_EQ(s.win->path_pick, 2);
    // A pick carries the row and a hash of the path that was clicked. Row 0 exists but holds
    // another folder, so the two disagree and the window stays.
    testing::settle(s, update(s, Msg(msg::Path_Pick{0, std::int64_t(fnv1a(root + "/elsewhere"))})));
    EXPECT_EQ(s.win->path, root);  // a stale pick opens nothing
    testing::settle(s, update(s, Msg(msg::Path_Pick{1, std::int64_t(fnv1a(root + "/Music"))})));
    EXPECT_EQ(s.win->path, root + "/Music");
    EXPECT_FALSE(s.win->path_open);
}

}  // namespace
}  // namespace veska_files::view_test

namespace veska_files::view_test {
namespace {

// A measurer of fixed pitch: 8 pixels a character, lines of 20 broken at the width (any
// character may end a line), the no-break spaces counted as characters.
veska::Vec2 pitch(void*, std::string_view text, float wrap_w) {
    // Counts the bytes that don't continue a UTF-8 character, so "é" is one though it takes two
    // bytes, and a stray 0xFF is one too.
    std::size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    const float w = 8.0f * float(chars);
    if (wrap_w <= 0 || w <= wrap_w) return {w, 20};
    // Whole characters in a line: 88 pixels hold 11, so 16 characters take two lines and the
    // result is 88 by 40. The width has to hold at least one character.
    const float per = std::floor(wrap_w / 8);
    const float lines = std::ceil(float(chars) / per);
    return {per * 8, 20 * lines};
}

// Lines broken at ordinary spaces only, 8 pixels a character; a word wider than the line
// makes the text as wide as that word.
veska::Vec2 words(void*, std::string_view text, float wrap_w) {
    auto chars = [](std::string_view t) {
        std::size_t n = 0;
        for (unsigned char c : t)
            if ((c & 0xC0) != 0x80) ++n;
        return float(n) * 8;
    };
    if (wrap_w <= 0) return {chars(text), 20};
    float widest = 0, line = 0;
    int lines = 1;
    // The end itself is included so that an empty text still counts as one word of no width. After
    // the last word at is one past the end, which stops the loop.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        const float w = chars(text.substr(at, end - at));
        // The 8 is the space between words. At 80 pixels "abc…", the dash and "not" come to
        // exactly 80 and stay on one line, with "here now" on the second. One more letter pushes
        // "not" down and "now" onto a third line, which is why three letters are kept.
        if (line > 0 && line + 8 + w > wrap_w) {
            ++lines;
            line = w;
        } else {
            line = line > 0 ? line + 8 + w : w;
        }
        // May end up above wrap_w when a single word is wider than the line; that tells the caller
        // the text doesn't fit.
        widest = std::max(widest, line);
        at = end + 1;
    }
    return {widest, 20.0f * float(lines)};
}

TEST(View, GoneTileLabels) {
    const std::string kept = " \u2014 not\u00a0here\u00a0now", plain = " \u2014 not here now";
    // 88 pixels: 11 characters a line, 22 in two lines. The suffix is 15 characters.
    EXPECT_EQ(gone_label("abc", 88, pitch, nullptr), "abc" + kept);
    // Two lines hold 22 characters. The suffix takes 15 and the ellipsis one, which leaves six
    // letters of the name.
    EXPECT_EQ(gone_label("abcdefghijklmnop", 88, pitch, nullptr), "abcdef…" + kept);
    // Multi-byte characters are cut whole; a stray byte counts as one character.
    EXPECT_EQ(gone_label("éééééééééé", 88, pitch, nullptr), "éééééé…" + kept);
    // The string is split after the byte because a hex escape takes in as many hex digits as
    // follow, and c, d, e and f are such digits.
    EXPECT_EQ(gone_label("ab\xff"
                         "cdefghijklmn",
                         88, pitch, nullptr),
              "ab\xff"
              "cde…" +
                  kept);
    // Too narrow for "…" and the suffix on two lines: the full label stays.
    EXPECT_EQ(gone_label("abcdefgh", 40, pitch, nullptr), "abcdefgh" + kept);
    // No measurer, or no width: the full label.
    EXPECT_EQ(gone_label("abcdefghijklmnop", 88, nullptr, nullptr), "abcdefghijklmnop" + kept);
    // A width of 0 tells nothing about the lines, so the name isn't cut.
    EXPECT_EQ(gone_label("abc", 0, pitch, nullptr), "abc" + kept);
    // Lines broken only at ordinary spaces: the no-break suffix is one word too wide for
    // 80 pixels, so the ordinary-space suffix is tried.
    EXPECT_EQ(gone_label("abcdefghijklmnop", 80, words, nullptr), "abc…" + plain);
}

}  // namespace
}  // namespace veska_files::view_test

namespace veska_files::view_test {
namespace {

// With the preview pane on, the listing sits in the first pane of a second split.
TEST(View, ThePreviewPaneKeepsTheListing) {
    Rig r(temp_dir("preview"));
    r.fill(3);
    r.s.preview_on = true;
    // Both views are tried, since each is built inside the split. The last of the three files and
    // the status line must both be there, which shows that the listing and what surrounds it
    // survived the extra pane.
    for (bool grid : {false, true}) {
        r.s.win->grid = grid;
        r.build();
        r.build();
        EXPECT_TRUE(r.shows("file 00002.txt")) << grid;
        EXPECT_TRUE(r.shows("3 items")) << grid;
    }
}

}  // namespace
}  // namespace veska_files::view_test

namespace veska_files::view_test {
namespace {

// Devices show with their usage line; a drive not mounted shows its size; a mounted one
// shows no drive row; the section is away while there is nothing to list.
TEST(View, DevicesWithUsage) {
    Rig r(temp_dir("devices"));
    r.build();
    // Checked before there are any devices, so the heading found later comes from the entries
    // added below.
    EXPECT_FALSE(r.shows("Devices"));
    // 1536 bytes are 1.5 KB and 10,240 are 10 KB, the two figures in the usage line.
    r.s.devices = {{.label = "USB",
                    .path = "/media/me/USB",
                    .has_usage = true,
                    .used_frac = 0.5f,
                    .free_bytes = 1536,
                    .total_bytes = 10'240}};
    // The two drives differ in having a mountpoint, and that decides whether the row with the size
    // is shown.
    r.s.removables = {{.dev = "sdb1", .label = "Stick", .size = "32 GB"},
                      {.dev = "sdc1", .label = "Mounted", .size = "8 GB", .mountpoint = "/media/me/M"}};
    r.build();
    EXPECT_TRUE(r.shows("Devices"));
    EXPECT_TRUE(r.shows("USB"));
    EXPECT_TRUE(r.shows("1.5 KB free of 10 KB"));
    EXPECT_TRUE(r.shows("Stick · 32 GB"));
    EXPECT_FALSE(r.shows("Mounted · 8 GB"));
}

}  // namespace
}  // namespace veska_files::view_test

namespace veska_files::view_test {
namespace {

// The frame built with the listing's background menu open (its submenus' rows), with the
// drop question open, and on the bin with its bar.
TEST(View, TheBackgroundMenuTheDropQuestionAndTheBinsBarBuild) {
    Rig r(temp_dir("menus"));
    State& s = r.s;
    // The texts with overlays begin with those of the window itself, so as many are cut from the
    // front as the list without overlays holds. What is left belongs to the menu or the question.
    auto overlay_texts = [&] {
        std::vector<std::string> texts = veska_test::tree_texts(r.ui.tree, true);
        texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(veska_test::tree_texts(r.ui.tree, false).size()));
        return texts;
    };
    auto has = [](const std::vector<std::string>& texts, std::string_view t) {
        return std::ranges::count(texts, std::string(t)) > 0;
    };
    // One template gives the New document row something to offer.
    s.win->templates = {"/t/Letter.odt"};
    // No row was clicked, so the menu is the one for the folder's background and not for a file.
    s.win->ctx_row = -1;
    s.win->ctx_open = true;
    r.build();
    std::vector<std::string> texts = overlay_texts();
    for (const char* t : {"New folder", "New file", "New document", "Paste", "Sort by", "Icon view", "Reload"})
        EXPECT_TRUE(has(texts, t)) << t;
    r.build();  // built again while open, as every frame does
    EXPECT_TRUE(has(overlay_texts(), "Sort by"));

    // The menu is closed before the question opens, so that the texts found next can't come from
    // it.
    s.win->ctx_open = false;
    s.win->drop_open = true;
    s.win->drop_paths = {"/t/a.txt"};
    s.win->drop_target = s.win->path;
    r.build();
    texts = overlay_texts();
    for (const char* t : {"Copy here", "Move here", "Cancel"}) EXPECT_TRUE(has(texts, t)) << t;

    s.win->drop_open = false;
    // Going to the bin starts a load, and settling finishes it before the frame is built. The bar
    // belongs to the window itself, so the texts are read without overlays this time.
    testing::settle(s, go_to(s, s.bin_files));
    r.build();
    texts = veska_test::tree_texts(r.ui.tree, false);
    EXPECT_TRUE(has(texts, "Restore puts things back where they were. Emptying the bin deletes them for good."));
    EXPECT_TRUE(has(texts, "Empty Rubbish Bin"));
}

TEST(View, ABackupsBarSaysWhatItIs) {
    Rig r(temp_dir("backup-bar"));
    State& s = r.s;
    s.bk_name = "Ext Drive";
    // Made a minute ago, with an empty host. The title is worked out from this time and names no
    // computer; the label with its own hour isn't what the bar shows.
    s.bk_labels = {{.name = "aa", .label = "Today at 09:07", .host = "", .unix = std::int64_t(std::time(nullptr)) - 60}};
    // Builds before it reads, so the path has to be set before each call.
    auto texts = [&] {
        r.build();
        return veska_test::tree_texts(r.ui.tree, false);
    };
    auto has = [](const std::vector<std::string>& all, std::string_view t) {
        return std::ranges::count(all, std::string(t)) > 0;
    };
    s.win->path = "backup://";
    EXPECT_TRUE(has(texts(), "Your backups on Ext Drive, newest first. Open one to look through your files as they "
                             "were then."));
    s.win->path = "backup://aa/Documents";
    const auto shown = texts();
    // Compares the bar in the tree with the function that words it; the next check pins how those
    // words begin, so the two can't agree on an empty title.
    EXPECT_TRUE(has(shown, bk_bar_title(s, std::int64_t(std::time(nullptr)))));
    EXPECT_TRUE(bk_bar_title(s, std::int64_t(std::time(nullptr))).starts_with("Backup from today at "));
    EXPECT_TRUE(has(shown, "As it was then. Open anything to look at a copy; Restore puts it back where it was, and "
                           "what's there now goes to the Rubbish Bin."));
}

}  // namespace
}  // namespace veska_files::view_test
