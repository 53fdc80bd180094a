// Renaming one item: the verdict on a typed name, and the rename through the core on real
// files, with the hide question, a taken name and the selection after it.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/view/view.hpp"
#include "ostel/ucd/ucd.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::rename_test {
namespace {

TEST(Rename, Verdicts) {
    struct Case {
        std::string_view old, typed;
        bool show_hidden;
        Rename_Code code;
        std::string_view name;
    };
    const Case cases[] = {
        {"notes.txt", "", false, Rename_Code::Nothing, ""},
        {"notes.txt", "   ", false, Rename_Code::Nothing, ""},
        {"notes.txt", "notes.txt", false, Rename_Code::Nothing, "notes.txt"},
        {"report.txt", ".txt", false, Rename_Code::Nothing, ".txt"},
        {"notes.txt", "  new.txt\t", false, Rename_Code::Rename, "new.txt"},
        {"notes.txt", "a/b", false, Rename_Code::Invalid, "a/b"},
        {"notes.txt", "/", false, Rename_Code::Invalid, "/"},
        {"notes.txt", ".", false, Rename_Code::Invalid, "."},
        {"notes.txt", "..", false, Rename_Code::Invalid, ".."},
        {"notes.txt", "x", false, Rename_Code::Rename, "x"},
        {"notes.txt", ".notes.txt", false, Rename_Code::Hides, ".notes.txt"},
        {"notes.txt", ".notes.txt", true, Rename_Code::Rename, ".notes.txt"},
        {".bashrc", ".profile", false, Rename_Code::Rename, ".profile"},
        {"Makefile", "makefile", false, Rename_Code::Rename, "makefile"},
        {"a\tb.txt", "a b.txt", false, Rename_Code::Rename, "a b.txt"},
        // The box shows a line feed and bytes that aren't UTF-8 as U+FFFD: its own text,
        // unedited, keeps the name; so does a name with blanks at its ends.
        {"new\nline.txt", "new\uFFFDline.txt", false, Rename_Code::Nothing, "new\uFFFDline.txt"},
        {"bad-\xff.txt", "bad-\uFFFD.txt", false, Rename_Code::Nothing, "bad-\uFFFD.txt"},
        {" spaced.txt ", " spaced.txt ", false, Rename_Code::Nothing, "spaced.txt"},
        {"new\nline.txt", "new line.txt", false, Rename_Code::Rename, "new line.txt"},
        {"bad-\xff.txt", "good.txt", false, Rename_Code::Rename, "good.txt"},
        // An edit of part of such a name keeps the bytes of everything left as it was.
        {"new\nline.txt", "new\uFFFDline.txt2", false, Rename_Code::Rename, "new\nline.txt2"},
        {"new\nline.txt", "Anew\uFFFDline.txt", false, Rename_Code::Rename, "Anew\nline.txt"},
        {"new\nline.txt", "new\uFFFDline.md", false, Rename_Code::Rename, "new\nline.md"},
        {"new\nline.txt", "new\uFFFDl.txt", false, Rename_Code::Rename, "new\nl.txt"},
        {"new\nline.txt", "newline.txt", false, Rename_Code::Rename, "newline.txt"},
        {"bad-\xff.txt", "bad-\uFFFD2.txt", false, Rename_Code::Rename,
         "bad-\xff"
         "2.txt"},
        {"bad-\xff.txt", "bad-\uFFFD.txt  ", false, Rename_Code::Nothing, "bad-\xff.txt"},
        {"\xff\xfe", "\uFFFD\uFFFD!", false, Rename_Code::Rename, "\xff\xfe!"},
        {"a\xc3\x28\xe9.txt", "a\uFFFD(\uFFFDX.txt", false, Rename_Code::Rename, "a\xc3\x28\xe9X.txt"},
        {"caf\xc3\xa9\n.txt", "caf\u00e9\uFFFD 2.txt", false, Rename_Code::Rename, "caf\xc3\xa9\n 2.txt"},
        // Where it can't be told which bytes stay, nothing changes but a sentence says why:
        // one of two look-alike characters removed, a U+FFFD moved or typed.
        {"\n\xff", "\uFFFD", false, Rename_Code::Unclear, "\uFFFD"},
        {"a\nb.txt", "\uFFFDab.txt", false, Rename_Code::Unclear, "\uFFFDab.txt"},
        {"a\nb.txt", "a\uFFFD\uFFFDb.txt", false, Rename_Code::Unclear, "a\uFFFD\uFFFDb.txt"},
    };
    for (const Case& c : cases) {
        const Rename_Verdict v = rename_verdict(c.old, c.typed, c.show_hidden);
        EXPECT_EQ(v.code, c.code) << c.old << " -> " << c.typed;
        EXPECT_EQ(v.name, c.name) << c.old << " -> " << c.typed;
    }
}

State one_window(const std::string& path) {
    State s;
    s.theme.motion.reduce = true;
    s.spare_win = std::make_unique<Window>();
    win_add(s, path, "");
    testing::settle(s, load(s));
    return s;
}

std::int64_t row_of(const State& s, const std::string& name) {
    const std::vector<std::string> names = testing::row_names(s);
    const auto at = std::ranges::find(names, name);
    EXPECT_NE(at, names.end()) << name;
    return std::int64_t(at - names.begin());
}

void rename(State& s, const std::string& from, const std::string& typed) {
    testing::settle(s, update(s, Msg(msg::Edit_Start{row_of(s, from)})));
    ASSERT_GE(s.win->edit_row, 0);
    testing::settle(s, update(s, Msg(msg::Renamed{-1, typed})));
}

TEST(Rename, InPlaceAskingBeforeHidingAndNeverReplacing) {
    testkit::Temp_Dir dir;
    testing::put((dir.path / "notes.txt").string(), "n");
    testing::put((dir.path / "taken.txt").string(), "t");
    State s = one_window(dir.path.string());

    rename(s, "notes.txt", " plan.txt ");
    EXPECT_TRUE(fs::exists(dir.path / "plan.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "notes.txt"));
    EXPECT_EQ(s.win->edit_row, -1);
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"plan.txt"});

    // A taken name is never replaced.
    rename(s, "plan.txt", "taken.txt");
    EXPECT_EQ(s.win->toasts.back().text, "\u201ctaken.txt\u201d already exists here.");
    EXPECT_EQ(s.win->toasts.back().tone, veska::Tone::Warning);
    std::ifstream in(dir.path / "taken.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "t");
    EXPECT_TRUE(fs::exists(dir.path / "plan.txt"));

    rename(s, "plan.txt", "a/b");
    EXPECT_EQ(s.win->toasts.back().text, "A name can't contain \u201c/\u201d.");
    EXPECT_TRUE(fs::exists(dir.path / "plan.txt"));

    // A dot in front asks first; keeping the old name changes nothing.
    rename(s, "plan.txt", ".plan.txt");
    ASSERT_TRUE(s.win->hide_ask);
    EXPECT_EQ(active_dialog(s), 2);
    EXPECT_EQ(s.win->hide_new, ".plan.txt");
    EXPECT_EQ(s.win->hide_old, "plan.txt");
    testing::settle(s, update(s, Msg(msg::Hide_Rename_Cancel{})));
    EXPECT_FALSE(s.win->hide_ask);
    EXPECT_TRUE(fs::exists(dir.path / "plan.txt"));
    rename(s, "plan.txt", ".plan.txt");
    testing::settle(s, update(s, Msg(msg::Hide_Rename_Confirm{})));
    EXPECT_TRUE(fs::exists(dir.path / ".plan.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "plan.txt"));
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"taken.txt"});

    // Only a case change renames.
    rename(s, "taken.txt", "Taken.txt");
    EXPECT_TRUE(fs::exists(dir.path / "Taken.txt"));
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"Taken.txt"});
}

// A case change on a file system that ignores case goes through a hidden name beside the
// item. This folder tells case apart, so a second link to the item stands for what such a
// file system finds at the new name: the hidden name is taken and given back, and the answer
// is that the name is taken. For a name near the limit the hidden name must fit too, or the
// answer is "File name too long" instead.
TEST(Rename, ACaseChangeOfALongNameGoesThroughAHiddenNameThatFits) {
    testkit::Temp_Dir dir;
    const std::string name = std::string(246, 'n') + ".txt", upper = "N" + name.substr(1);
    ASSERT_EQ(name.size(), 250u);
    testing::put((dir.path / name).string(), "kept");
    fs::create_hard_link(dir.path / name, dir.path / upper);
    State s = one_window(dir.path.string());

    rename(s, name, upper);
    ASSERT_FALSE(s.win->toasts.empty());
    EXPECT_TRUE(s.win->toasts.back().text.ends_with("\u201d already exists here.")) << s.win->toasts.back().text;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{upper, name})) << "nothing hidden is left behind";
    std::ifstream in(dir.path / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// Names the box can't show as they are: F2 and Enter leave each file as it was, byte for
// byte; an edit renames it to what was typed.
TEST(Rename, ANameTheBoxCantShowStaysUnlessEdited) {
    testkit::Temp_Dir dir;
    const std::string line_feed = "new\nline.txt", not_utf8 = "bad-\xff.png";
    testing::put((dir.path / line_feed).string(), "l");
    testing::put((dir.path / not_utf8).string(), "b");
    State s = one_window(dir.path.string());
    for (const std::string& name : {line_feed, not_utf8}) {
        rename(s, name, ostel::ucd::display_file_name(name));
        EXPECT_EQ(s.win->edit_row, -1);
        EXPECT_TRUE(fs::exists(dir.path / name)) << name;
    }
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{not_utf8, line_feed}));
    // F2, End, "2", Enter: only the "2" is new, every other byte stays.
    for (const std::string& name : {line_feed, not_utf8}) {
        rename(s, name, ostel::ucd::display_file_name(name) + "2");
        EXPECT_TRUE(fs::exists(dir.path / (name + "2"))) << name;
        EXPECT_FALSE(fs::exists(dir.path / name)) << name;
    }
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{not_utf8 + "2", line_feed + "2"}));
    // A change Files can't place on the name's bytes renames nothing, and says why.
    rename(s, line_feed + "2", "\uFFFD" + ostel::ucd::display_file_name(line_feed));
    EXPECT_TRUE(fs::exists(dir.path / (line_feed + "2")));
    EXPECT_TRUE(s.win->toasts.back().text.starts_with("This name holds characters that can't be shown"))
        << s.win->toasts.back().text;
    rename(s, line_feed + "2", "one line.txt");
    EXPECT_TRUE(fs::exists(dir.path / "one line.txt"));
    EXPECT_FALSE(fs::exists(dir.path / (line_feed + "2")));
}

}  // namespace
}  // namespace veska_files::rename_test
