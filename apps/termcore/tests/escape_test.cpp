// What programs print, through a real pty into libvterm: text, attributes and the cursor's
// look, with the cursor-restore filter; the text checked against tmux where it is installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "apps/termcore/tests/run.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

using namespace termcore;
using termcore_test::drain;
using termcore_test::screen_text;

namespace {

struct Corpus_Case {
    const char* name;
    std::string bytes;
    std::string text;  // the screen's text afterwards
    bool visible;
    bool blink;
    int shape;  // 0 block, 1 underline, 2 bar
};

const Corpus_Case corpus[] = {
    {"plain", "hello\r\nworld", "hello\nworld", true, true, 0},
    // Hidden, saved, shown, restored: the restore brings no hidden cursor back.
    {"save_hide_restore",
     "\x1b[?25l\x1b"
     "7ab\x1b[?25h\x1b"
     "8c",
     "cb", true, true, 0},
    // The program's own reset of 25 in the restoring sequence stands.
    {"altscreen_hides", "x\x1b[?1049hy\x1b[?25;1049l", "x", false, true, 0},
    // Leaving the alternate screen keeps the bar cursor set inside it.
    {"shape_kept", "\x1b[?1049h\x1b[5 q\x1b[?1049l", "", true, true, 2},
    // "8" and "[" inside an OSC and a DCS act on nothing; ESC \ ends them.
    {"strings", "\x1b[?25l\x1b]2;a8[b\x1b\\\x1bPq8\x1b\\ok", "ok", false, true, 0},
    // CAN abandons a sequence: its l is printed.
    {"cancel", "\x1b[?25l\x1b[?1049\x18l", "l", false, true, 0},
    // Blinking switched on after a save stays on through the restore; its own reset stands.
    {"blink_kept",
     "\x1b[?12l\x1b"
     "7\x1b[?12h\x1b"
     "8",
     "", true, true, 0},
    {"blink_reset", "\x1b[?1049h\x1b[?12;1049l", "", true, false, 0},
    {"sgr", "\x1b[1;3;4;9;31;42mA\x1b[0mB\x1b[38;2;1;2;3mC", "ABC", true, true, 0},
    {"wide", "\xe4\xb8\xad|", "\xe4\xb8\xad|", true, true, 0},
};

std::string write_corpus(const std::filesystem::path& dir, const Corpus_Case& c) {
    std::filesystem::path p = dir / (std::string(c.name) + ".vt");
    std::ofstream(p, std::ios::binary) << c.bytes;
    return p.string();
}

std::unique_ptr<Term> run_cat(const std::string& file) {
    std::vector<std::string> argv = {"cat", file};
    auto t = term_open(argv, "", 24, 80, 1000, termcore_test::test_colors());
    EXPECT_TRUE(t);
    if (t) {
        EXPECT_TRUE(drain(*t));
    }
    return t;
}

}  // namespace

// Each test writes its files into a folder of its own: the tests run at once, and another's
// rewrite of a file of the same name left cat an empty one now and then.
TEST(Escape, CorpusThroughAPty) {
    testkit::Temp_Dir own("escape-corpus");
    const std::filesystem::path& dir = own.path;
    for (const Corpus_Case& c : corpus) {
        SCOPED_TRACE(c.name);
        auto t = run_cat(write_corpus(dir, c));
        ASSERT_TRUE(t);
        EXPECT_EQ(screen_text(*t), c.text);
        EXPECT_EQ(t->cursor_visible, c.visible);
        EXPECT_EQ(t->cursor_blink, c.blink);
        EXPECT_EQ(t->cursor_shape, c.shape);
        term_free(std::move(t));
    }
}

TEST(Escape, Attributes) {
    testkit::Temp_Dir own("escape-attributes");
    auto t = run_cat(write_corpus(own.path, corpus[8]));
    ASSERT_TRUE(t);
    long long row = static_cast<long long>(t->scrollback.size());
    Cell_Read a = term_raw_cell(*t, row, 0), b = term_raw_cell(*t, row, 1), c = term_raw_cell(*t, row, 2);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_TRUE(a.cell.attrs.bold && a.cell.attrs.italic && a.cell.attrs.strike);
    EXPECT_EQ(a.cell.attrs.underline, 1u);
    EXPECT_TRUE(VTERM_COLOR_IS_INDEXED(&a.cell.fg));
    EXPECT_EQ(a.cell.fg.indexed.idx, 1);
    EXPECT_EQ(a.cell.bg.indexed.idx, 2);
    EXPECT_FALSE(b.cell.attrs.bold);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&b.cell.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_RGB(&c.cell.fg));
    EXPECT_EQ(c.cell.fg.rgb.red, 1);
    EXPECT_EQ(c.cell.fg.rgb.blue, 3);
    term_free(std::move(t));
}

// The same files in tmux give the same text.
TEST(Escape, TextAgreesWithTmux) {
    if (spawn::find_in_path("tmux").empty()) GTEST_SKIP() << "no tmux";
    testkit::Temp_Dir own("escape-tmux");
    const std::filesystem::path& dir = own.path;
    std::string sock = (dir / "tmux.sock").string();
    for (const Corpus_Case& c : corpus) {
        if (std::string_view(c.name) == "cancel")
            continue;  // tmux prints nothing for a cancelled sequence's tail either way
        SCOPED_TRACE(c.name);
        std::string file = write_corpus(dir, c);
        auto t = run_cat(file);
        ASSERT_TRUE(t);
        std::string line = "tmux -S " + spawn::sh_quote(sock) + " -f /dev/null new-session -d -x 80 -y 24 " +
                           spawn::sh_quote("cat " + spawn::sh_quote(file) + "; sleep 30") +
                           " && sleep 0.5 && tmux -S " + spawn::sh_quote(sock) + " capture-pane -p; tmux -S " +
                           spawn::sh_quote(sock) + " kill-server";
        spawn::Options o;
        o.argv = spawn::sh_argv(line);
        o.out = spawn::Output::Capture;
        auto r = spawn::run(o);
        ASSERT_TRUE(r);
        std::string got = r->out;
        while (!got.empty() && (got.back() == '\n' || got.back() == ' ')) got.pop_back();
        std::string ours = screen_text(*t);
        EXPECT_EQ(ours, got);
        term_free(std::move(t));
    }
}

// A restore split across two reads is still one.
TEST(Escape, RestoreSplitAcrossReads) {
    std::vector<std::string> argv = {"sleep", "30"};
    auto t = term_open(argv, "", 24, 80, 100, termcore_test::test_colors());
    ASSERT_TRUE(t);
    term_feed(*t,
              "\x1b[?25l\x1b"
              "7\x1b[?25h\x1b");
    term_feed(*t, "8");
    EXPECT_TRUE(t->cursor_visible);
    term_feed(*t, "\x1b[?25;10");
    term_feed(*t, "49l");
    EXPECT_FALSE(t->cursor_visible);
    term_free(std::move(t));
}

TEST(Escape, ScannerActsOnlyAtRestores) {
    struct Case {
        std::string bytes;
        std::vector<std::size_t> acts;
    } cases[] = {
        {"\x1b"
         "8",
         {1}},
        {"\x1b[?1049l", {7}},
        {"\x1b[?1048;25l", {10}},
        {"\x1b[1049l", {}},    // no ? marker
        {"\x1b[?1049h", {}},   // set, not reset
        {"\x1b[?10490l", {}},  // another number
        {"\x1b]0;8\x07", {}},  // inside an OSC
        {"\x1b]0;x\x1b"
         "8",
         {6}},                    // ESC ends the string; a following 8 acts as after ESC
        {"\x1b(8", {}},           // an intermediate byte first
        {"\x1b[?1049\x1al", {}},  // SUB abandons it
        {"a\x1b"
         "8b\x1b"
         "8",
         {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Restore_Scan s;
        std::vector<std::size_t> acts;
        for (std::size_t i = 0; (i = restore_next(s, c.bytes, i)) < c.bytes.size(); ++i) acts.push_back(i);
        EXPECT_EQ(acts, c.acts);
    }
}

// Whether the program asks for bracketed paste follows what it printed last, across reads and
// through a reset, and finding it out sends the program nothing.
TEST(Escape, BracketedPasteAsTheProgramAsks) {
    struct Case {
        const char* name;
        std::vector<std::string> feeds;
        bool asked;
    } cases[] = {
        {"set", {"\x1b[?2004h"}, true},
        {"reset", {"\x1b[?2004h", "\x1b[?2004l"}, false},
        {"among_others", {"\x1b[?1049;2004h"}, true},
        {"split", {"\x1b[?20", "04h"}, true},
        {"no_marker", {"\x1b[2004h"}, false},
        {"full_reset", {"\x1b[?2004h", "\033c"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"sleep", "30"};
        auto t = term_open(argv, "", 24, 80, 100, termcore_test::test_colors());
        ASSERT_TRUE(t);
        for (const std::string& f : c.feeds) term_feed(*t, f);
        EXPECT_EQ(t->bracketed_paste, c.asked);
        EXPECT_EQ(t->out, "");
        term_free(std::move(t));
    }
}

// bash's line editor asks for bracketed paste while it reads a line at its prompt, and not
// while a command it runs reads (`read -s -n 1`, echo off, a key at a time as at the prompt).
TEST(Escape, BracketedPasteAtBashsPrompt) {
    std::vector<std::string> argv = {"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"};
    auto t = term_open(argv, "", 24, 80, 100, termcore_test::test_colors());
    ASSERT_TRUE(t);
    EXPECT_TRUE(termcore_test::pump(*t, [&] { return t->bracketed_paste; })) << screen_text(*t);
    term_text(*t, "read -s -n 1 x; echo got-$x\r");
    term_flush(*t);
    EXPECT_TRUE(termcore_test::pump(*t, [&] { return !t->bracketed_paste; })) << screen_text(*t);
    term_text(*t, "y");
    term_flush(*t);
    EXPECT_TRUE(termcore_test::pump(*t, [&] { return screen_text(*t).find("got-y") != std::string::npos; }))
        << screen_text(*t);
    EXPECT_TRUE(termcore_test::pump(*t, [&] { return t->bracketed_paste; })) << screen_text(*t);
    term_free(std::move(t));
}
