// Bulk rename: the preview and its verdicts (find and replace, patterns with counters,
// names given twice, taken, hidden), and the job on real files (names exchanged through
// temporary names, an item gone, a name taken meanwhile, the folder unwritable).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::bulk_rename_test {
namespace {

TEST(Bulk_Rename, PreviewAndVerdicts) {
    // Mode 0 is find and replace, mode 1 a pattern. The folder's entries are given apart from the
    // selected names because a new name is checked against both: an unselected entry blocks it, a
    // selected one that is itself moving away doesn't.
    struct Case {
        std::string_view what;
        std::vector<std::string> folder, names;  // everything read; the selected, in row order
        int mode;
        std::string_view find, with, pattern;
        std::int64_t start;
        std::vector<std::string> preview;
        std::vector<std::uint8_t> bad;
        std::int64_t changed;
    };
    // When several rows propose one name, the first keeps it and the later ones are marked: ax,
    // axx and axxx without x give a, a, a with verdicts 0, 1, 1. All three still count as changed,
    // so that count says nothing about whether the names can be used. Replacing "aa" in "aaa"
    // gives "ba", because the search goes on after the text it has just matched.
    const Case cases[] = {
        {"empty find changes nothing", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, 0, "", "x", "", 1,
         {"a.txt", "b.txt"}, {0, 0}, 0},
        {"every occurrence, left to right", {"aaa.txt", "b.txt"}, {"aaa.txt", "b.txt"}, 0, "aa", "b", "", 1,
         {"ba.txt", "b.txt"}, {0, 0}, 1},
        {"case matters", {"A.txt", "a.txt"}, {"A.txt", "a.txt"}, 0, "a", "z", "", 1, {"A.txt", "z.txt"}, {0, 0}, 1},
        {"three proposing one name", {"ax", "axx", "axxx"}, {"ax", "axx", "axxx"}, 0, "x", "", "", 1,
         {"a", "a", "a"}, {0, 1, 1}, 3},
        {"taken by an unselected item", {"a.txt", "b.txt", "c.txt"}, {"a.txt", "b.txt"}, 0, "a", "c", "", 1,
         {"c.txt", "b.txt"}, {1, 0}, 1},
        {"another selected item's old name is free", {"f1", "f2"}, {"f2", "f1"}, 1, "", "", "f#", 1,
         {"f1", "f2"}, {0, 0}, 2},
        {"hiding is refused, a hidden item may stay hidden", {"notes.txt", ".config"}, {"notes.txt", ".config"}, 0,
         "n", ".n", "", 1, {".notes.txt", ".co.nfig"}, {1, 0}, 2},
        {"a slash, a dot and nothing", {"a", "b", "c"}, {"a", "b", "c"}, 0, "", "", "", 1, {"a", "b", "c"},
         {0, 0, 0}, 0},
        {"a slash is refused", {"a.txt"}, {"a.txt", "ba"}, 0, "a", "x/", "", 1, {"x/.txt", "bx/"}, {1, 1}, 2},
        {"dots alone are refused", {"ab", "b"}, {"ab", "b"}, 0, "b", ".", "", 1, {"a.", "."}, {0, 1}, 2},
        {"# from 9 grows past its width", {"a.jpg", "b.jpg", "c.jpg"}, {"a.jpg", "b.jpg", "c.jpg"}, 1, "", "",
         "#", 9, {"9.jpg", "10.jpg", "11.jpg"}, {0, 0, 0}, 3},
        {"no # puts the counter after", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, 1, "", "", "IMG_*", 1,
         {"IMG_a1.jpg", "IMG_b2.jpg"}, {0, 0}, 2},
        {"each run padded on its own", {"x.png"}, {"x.png", "y.png"}, 1, "", "", "##-###", 4,
         {"04-004.png", "05-005.png"}, {0, 0}, 2},
        {"a padded counter", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, 1, "", "", "Holiday ###", 1,
         {"Holiday 001.txt", "Holiday 002.txt"}, {0, 0}, 2},
        {"only the last extension; leading dots and none", {}, {"photo.tar.gz", ".bashrc", "README"}, 1, "", "", "",
         1, {"photo.tar1.gz", ".bashrc2", "README3"}, {0, 0, 0}, 3},
    };
    // In the pattern cases the counter is the start number plus the row's position, and the #
    // signs set a least width: from 9, "#" gives 9, 10, 11, and "##-###" from 4 gives 04-004. A *
    // stands for the old name without its last extension, which is put back at the end.
    for (const Case& c : cases) {
        Window w;
        for (const std::string& n : c.folder) w.entries.push_back(File_Entry{.name = n});
        w.bulk_open = true;
        w.bulk_names = c.names;
        w.bulk_mode = c.mode;
        w.bulk_start = c.start;
        veska::text_set(w.bulk_find, c.find);
        veska::text_set(w.bulk_replace, c.with);
        veska::text_set(w.bulk_pattern, c.pattern);
        EXPECT_EQ(bulk_recompute(w), c.changed) << c.what;
        EXPECT_EQ(w.bulk_preview, c.preview) << c.what;
        EXPECT_EQ(w.bulk_bad, c.bad) << c.what;
        EXPECT_EQ(w.bulk_bad_count, std::ranges::count(c.bad, 1)) << c.what;
    }
}

// Reads the whole file as bytes. A file that can't be opened reads as empty, so a missing one
// fails the comparison with the expected text.
std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

State one_window(const std::string& path) {
    State s = testing::state_for({path});
    testing::settle(s, load(s));
    return s;
}

// Selects by row number, so it has to run after the folder has been listed and holds for those
// rows only.
void select_all(State& s) {
    for (std::size_t r = 0; r < s.win->rows.size(); ++r) s.win->selection.rows.insert(std::int64_t(r));
}

// Sorted because a directory is read in no set order. Hidden names are included, so a temporary
// name left behind would show up here.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
}

std::vector<std::string> toasts(const State& s) {
    std::vector<std::string> out;
    for (const auto& t : s.win->toasts) out.push_back(t.text);
    return out;
}

// The panel opened on the whole folder, the pattern set, the rows put in `order`.
void open_panel(State& s, std::vector<std::string> order, std::string_view pattern) {
    // An ASSERT that fails in this helper leaves the helper, not the test that called it.
    select_all(s);
    testing::settle(s, update(s, Msg(msg::Rename_Sel{})));
    ASSERT_TRUE(s.win->bulk_open);
    // The counter follows the order of bulk_names, so setting it here decides which file gets
    // which number, whatever order the rows have.
    s.win->bulk_names = std::move(order);
    testing::settle(s, update(s, Msg(msg::Bulk_Mode{1})));
    veska::text_set(s.win->bulk_pattern, pattern);
    // text_set changes the field without telling the panel; this message makes the preview and
    // verdicts follow the new pattern.
    testing::settle(s, update(s, Msg(msg::Bulk_Changed{})));
}

TEST(Bulk_Rename, NamesAreExchangedThroughTemporaryNames) {
    testkit::Temp_Dir dir;
    testing::put((dir.path / "f1").string(), "one");
    testing::put((dir.path / "f2").string(), "two");
    State s = one_window(dir.path.string());
    // f2 is to become f1 and f1 to become f2. Each new name is in use until the other file has
    // moved, so no order of direct renames would work.
    open_panel(s, {"f2", "f1"}, "f#");
    ASSERT_EQ(s.win->bulk_bad_count, 0);
    testing::settle(s, update(s, Msg(msg::Bulk_Apply{})));
    EXPECT_FALSE(s.win->bulk_open);
    EXPECT_EQ(text_of(dir.path / "f1"), "two");
    EXPECT_EQ(text_of(dir.path / "f2"), "one");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"f1", "f2"}));  // no temporary name left
    EXPECT_TRUE(toasts(s).empty());
    // The selection follows the files to their new names once the folder is read again.
    EXPECT_EQ(testing::selected(s), (std::vector<std::string>{"f1", "f2"}));
}

TEST(Bulk_Rename, ApplyingNothingOrSomethingUnusableDoesNothing) {
    testkit::Temp_Dir dir;
    testing::put((dir.path / "a.txt").string());
    testing::put((dir.path / "b.txt").string());
    State s = one_window(dir.path.string());
    select_all(s);
    testing::settle(s, update(s, Msg(msg::Rename_Sel{})));
    ASSERT_TRUE(s.win->bulk_open);
    EXPECT_EQ(s.win->bulk_changed, 0);  // the find text starts empty
    EXPECT_EQ(testing::settle(s, update(s, Msg(msg::Bulk_Apply{}))).jobs, 0);
    veska::text_set(s.win->bulk_find, "a");
    veska::text_set(s.win->bulk_replace, "b");
    testing::settle(s, update(s, Msg(msg::Bulk_Changed{})));
    // a.txt becomes b.txt and claims the name first. The real b.txt has no "a" and keeps its name,
    // yet is the row marked, because it comes second. One marked row is enough to keep Apply from
    // starting a job.
    EXPECT_EQ(s.win->bulk_bad, (std::vector<std::uint8_t>{0, 1}));  // b.txt twice
    EXPECT_EQ(testing::settle(s, update(s, Msg(msg::Bulk_Apply{}))).jobs, 0);
    EXPECT_TRUE(s.win->bulk_open);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.txt", "b.txt"}));
    testing::settle(s, update(s, Msg(msg::Bulk_Start{-5})));
    EXPECT_EQ(s.win->bulk_start, 0);
    testing::settle(s, update(s, Msg(msg::Bulk_Close{})));
    EXPECT_FALSE(s.win->bulk_open);
    EXPECT_TRUE(s.win->bulk_names.empty());
}

TEST(Bulk_Rename, AnItemGoneOrANameTakenMeanwhileKeepsItsOldName) {
    testkit::Temp_Dir dir;
    // Each file holds its own first name, so the text shows which file ended up under a name.
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) testing::put((dir.path / n).string(), n);
    State s = one_window(dir.path.string());
    open_panel(s, {"a.txt", "b.txt", "c.txt"}, "n#");
    ASSERT_EQ(s.win->bulk_bad_count, 0);
    // The folder is changed after the preview found nothing wrong, so the job has to notice both
    // problems by itself while renaming.
    fs::remove(dir.path / "a.txt");                              // gone before the job
    testing::put((dir.path / "n2.txt").string(), "someone else's");  // b's new name taken
    testing::settle(s, update(s, Msg(msg::Bulk_Apply{})));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"b.txt", "n2.txt", "n3.txt"}));
    EXPECT_EQ(text_of(dir.path / "b.txt"), "b.txt");
    EXPECT_EQ(text_of(dir.path / "n2.txt"), "someone else's");
    EXPECT_EQ(text_of(dir.path / "n3.txt"), "c.txt");
    // The two are a.txt, which is gone, and b.txt, whose new name was taken. c.txt still becomes
    // n3.txt: one failure neither stops the rest nor moves the numbers up.
    EXPECT_EQ(toasts(s), (std::vector<std::string>{
                             "Renamed 1. 2 couldn't be renamed (a name was taken meanwhile, or no permission)."}));
}

TEST(Bulk_Rename, AnUnwritableFolderRenamesNothing) {
    // Root may write to a folder whatever its mode, so the rename would succeed. The test runs
    // itself again as an ordinary user, found by its full name, so the string has to change if the
    // test is renamed.
    if (::geteuid() == 0) {
        const testkit::Unprivileged_Run r = testkit::run_unprivileged("Bulk_Rename.AnUnwritableFolderRenamesNothing");
        if (!r.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(r.status, 0) << r.output;
        return;
    }
    testkit::Temp_Dir dir;
    for (const char* n : {"a.txt", "b.txt"}) testing::put((dir.path / n).string(), n);
    State s = one_window(dir.path.string());
    open_panel(s, {"a.txt", "b.txt"}, "#");
    ::chmod(dir.path.c_str(), 0555);
    testing::settle(s, update(s, Msg(msg::Bulk_Apply{})));
    ::chmod(dir.path.c_str(), 0755);
    // Looked at after the folder has its write permission back, which the temporary folder also
    // needs in order to be removed.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(toasts(s), (std::vector<std::string>{
                             "Renamed 0. 2 couldn't be renamed (a name was taken meanwhile, or no permission)."}));
}

}  // namespace
}  // namespace veska_files
