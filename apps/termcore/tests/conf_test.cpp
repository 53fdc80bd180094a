// terminal.conf: values read as the terminal takes them, saves that keep the rest of the
// file, and terminals saving at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/termcore/conf.hpp"

using namespace termcore;

namespace {
// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& p) {
    std::ifstream f(p);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}
}  // namespace

// Each case compares the whole Conf, so a line that disturbs a field other than its own fails too.
TEST(Conf, ValuesReadAsTheTerminalTakesThem) {
    struct Case {
        const char* text;
        Conf want;
    };
    // Starts from the defaults and changes only what `f` sets, so a case names just the field it
    // expects to differ.
    auto with = [](auto f) {
        Conf c;
        f(c);
        return c;
    };
    // Numbers out of range are clamped (100 becomes 40, 3 becomes 8), while words that do not
    // parse leave the default. Accepted words differ by key: `visual` turns on the bell but not
    // cursor_blink, and `1` does the reverse. Scheme names ignore case, cursor styles do not, and
    // a repeated key takes its last value.
    const Case cases[] = {
        {"", Conf{}},
        {"font_size = 100", with([](Conf& c) { c.font_size = 40; })},
        {"font_size = 3", with([](Conf& c) { c.font_size = 8; })},
        {"font_size = big", Conf{}},
        {"scrollback = 50", with([](Conf& c) { c.scrollback = 200; })},
        {"scrollback = 1000000", with([](Conf& c) { c.scrollback = 100000; })},
        {"opacity = 0.2", with([](Conf& c) { c.opacity = 0.5f; })},
        {"opacity = abc", Conf{}},
        {"opacity = 0.75", with([](Conf& c) { c.opacity = 0.75f; })},
        {"cursor_style = bar", with([](Conf& c) { c.cursor_style = Cursor_Style::Bar; })},
        {"cursor_style = Bar", Conf{}},
        {"bell = visual", with([](Conf& c) { c.bell = true; })},
        {"bell = yes", Conf{}},
        {"bell = 1", Conf{}},
        {"cursor_blink = 1", with([](Conf& c) { c.cursor_blink = true; })},
        {"cursor_blink = visual", Conf{}},
        {"color_scheme = SOLARIZED", with([](Conf& c) { c.color_scheme = 2; })},
        {"color_scheme = brackwyn", with([](Conf& c) { c.color_scheme = 4; })},
        {"color_scheme = auto", Conf{}},
        {"font = Fira Code # a comment\nfont = Hack", with([](Conf& c) { c.font = "Hack"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(conf_parse(c.text), c.want);
    }
}

TEST(Conf, SaveKeepsCommentsAndOtherKeys) {
    std::string dir = testing::TempDir() + "conf_save/missing/folder";
    // Clears what an earlier run left, so the first save really has to create the nested folders.
    std::filesystem::remove_all(testing::TempDir() + "conf_save");
    std::string path = dir + "/terminal.conf";
    Conf c;
    c.color_scheme = 2;
    c.opacity = 0.855f;
    ASSERT_TRUE(conf_save(path, c));  // the folder is made
    // Replaces the saved file with one holding a comment, a blank line, an unknown key and two
    // known keys whose values differ from those in `c`.
    std::ofstream(path) << "# my terminal\nfont_size = 30\n\nshell_extra = keep me\nbell = on\n";
    ASSERT_TRUE(conf_save(path, c));
    // The comment and the unknown key stay in order at the top; the old font_size and bell lines
    // are gone, and the known keys follow as one block with the values of `c`, so font_size 30
    // becomes 18.
    EXPECT_EQ(slurp(path),
              "# my terminal\nshell_extra = keep me\nfont_size = 18\nscrollback = 5000\nopacity = 0.86\n"
              "cursor_style = auto\nbell = off\ncolor_scheme = Solarized\ncursor_blink = off\nfont = \n");
    Conf back = conf_load(path);
    EXPECT_EQ(back.color_scheme, 2);
    EXPECT_FLOAT_EQ(back.opacity, 0.86f);  // as "%.2f" writes 0.855f
    // A missing file loads as the defaults.
    EXPECT_EQ(conf_load(dir + "/none.conf"), Conf{});
}

// Terminals saving at once each replace the file whole: it always reads back as one of them.
TEST(Conf, TerminalsSavingAtOnce) {
    std::string path = testing::TempDir() + "conf_race/terminal.conf";
    std::filesystem::create_directories(testing::TempDir() + "conf_race");
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; ++k) {
        pid_t p = fork();
        if (p == 0) {
            Conf c;
            c.font_size = 10 + k;
            bool ok = true;
            // conf_save stands before `&& ok` so that all 200 saves run even after one has failed.
            for (int i = 0; i < 200; ++i) ok = conf_save(path, c) && ok;
            // _exit keeps the forked child from returning into gtest and running the remaining
            // tests a second time.
            _exit(ok ? 0 : 1);
        }
        kids.push_back(p);
    }
    // Every child is waited for before the file is read, so the checks below see the final state.
    for (pid_t p : kids) {
        int st = 0;
        waitpid(p, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    Conf back = conf_load(path);
    EXPECT_GE(back.font_size, 10);
    EXPECT_LE(back.font_size, 13);
    // Child k writes font_size 10 + k, so any size from 10 to 13 may win. Matching the file
    // against the block of what was loaded also catches leftovers or a mixture of two saves, which
    // the range alone would let through.
    EXPECT_EQ(conf_block(back), slurp(path));
    for (auto& e : std::filesystem::directory_iterator(testing::TempDir() + "conf_race"))
        EXPECT_EQ(e.path().filename(), "terminal.conf");  // no temporary left behind
}

TEST(Colors, SchemeChoice) {
    EXPECT_EQ(scheme_colors(1, {}).bg, 0x282a36u);
    // With both flags set, pellet wins over light.
    EXPECT_EQ(scheme_colors(0, {.pellet = true, .light = true}).bg, 0x2e3436u);
    EXPECT_EQ(scheme_colors(0, {.light = true}).bg, 0xfafafau);
    EXPECT_EQ(scheme_colors(0, {}).bg, 0x1e2127u);
    // An index that names no scheme gives the same background as 0 does without flags.
    EXPECT_EQ(scheme_colors(9, {}).bg, 0x1e2127u);
    EXPECT_FLOAT_EQ(srgb_linear(255), 1.0f);
    // 10 / 255 is about 0.039, still on the straight part of the sRGB curve, where the value is
    // divided by 12.92; 128 lies on the power part.
    EXPECT_NEAR(srgb_linear(10), 10 / 255.0f / 12.92f, 1e-7);
    EXPECT_NEAR(srgb_linear(128), 0.2158605f, 1e-6);
}
