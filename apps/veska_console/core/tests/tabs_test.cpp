// The program's tabs with real shells: the first command, labels, closing, the Tick, the
// finished-command notice, settings messages and the screen copy.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_console/core/state.hpp"
#include "apps/veska_console/core/tests/rig.hpp"
#include "apps/veska_console/view/view.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "veska/run/job.hpp"

using namespace veska_console;

// "-e" counts only directly after the program name, and everything behind it is the command, kept
// as separate arguments. With nothing after it, or with "foo" in front of it, the default shell is
// the answer.
TEST(Console, FirstCommand) {
    struct Case {
        std::vector<std::string> args, want;
    } cases[] = {
        {{"tanvo-console", "-e", "htop"}, {"htop"}},  {{"tanvo-console", "-e", "sh", "-c", "x"}, {"sh", "-c", "x"}},
        {{"tanvo-console", "-e"}, {default_shell()}}, {{"tanvo-console", "foo", "-e", "bar"}, {default_shell()}},
        {{"tanvo-console"}, {default_shell()}},
    };
    for (const Case& c : cases) EXPECT_EQ(first_command(c.args), c.want);
}

// SHELL is taken as it stands, even when it names a program that need not exist. An empty value is
// treated as no answer, and some other non-empty shell is given.
TEST(Console, DefaultShell) {
    setenv("SHELL", "/bin/zsh-test", 1);
    EXPECT_EQ(default_shell(), "/bin/zsh-test");
    setenv("SHELL", "", 1);
    EXPECT_FALSE(default_shell().empty());
    // The environment belongs to the whole process, so the made-up shell must not stay behind for
    // tests that run after this one.
    unsetenv("SHELL");
}

TEST(Console, DurationText) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{12, "12 s"}, {59.4, "59 s"}, {61.5, "1 min 2 s"}, {3725, "1 h 2 min"}, {0.5, "1 s"}};
    for (const Case& c : cases) EXPECT_EQ(duration_text(static_cast<std::int64_t>(c.seconds * 1e9)), c.text);
}

using veska_console_test::Rig;
using veska_console_test::screen_row;

// The home folder shows as "~", the root as "/", and other folders by their last part, with a
// trailing slash ignored: "/usr/lib/" gives "lib".
TEST(Console, LabelsFollowTheFolder) {
    Rig r;
    struct Case {
        std::string folder, label;
    } cases[] = {{r.home.string(), "~"}, {"/", "/"}, {"/tmp", "tmp"}, {"/usr/lib/", "lib"}};
    for (const Case& c : cases) {
        Tab& t = r.open({"sleep", "20"}, c.folder);
        // tab_label writes t.label, so the predicate calls it on each pass and the wait ends once
        // the label has settled.
        EXPECT_TRUE(r.pump(t,
                           [&] {
                               tab_label(t);
                               return t.label == c.label;
                           }))
            << c.folder << " gave " << t.label;
    }
    // ESC ] 2 ; text BEL sets the window title, and a title set by the program wins over the
    // folder name. The sleep keeps the child alive while the label is read.
    Tab& titled = r.open({"sh", "-c", "printf '\\033]2;build log\\007'; sleep 20"});
    EXPECT_TRUE(r.pump(titled, [&] {
        tab_label(titled);
        return titled.label == "build log";
    }));
}

// `current` is an index, so removing a tab in front of the shown one has to move it. With three
// tabs and index 2 shown, closing the middle one leaves the same tab shown at index 1.
TEST(Console, ClosingTabsKeepsTheRightOneShown) {
    Rig r;
    Tab& a = r.open({"sleep", "20"});
    Tab& b = r.open({"sleep", "20"});
    Tab& c = r.open({"sleep", "20"});
    // The ids are copied first, because a reference to a tab is no longer valid once that tab is
    // closed.
    std::int64_t ida = a.id, idc = c.id;
    EXPECT_EQ(r.s.current, 2);
    Cmd cmd = tab_close(r.s, b.id);
    EXPECT_EQ(r.s.current, 1);
    EXPECT_EQ(current_tab(r.s)->id, idc);
    // Here the shown tab itself is closed: index 0 stays current and now names the tab that was
    // behind it.
    tab_show(r.s, 0);
    tab_close(r.s, ida);
    EXPECT_EQ(current_tab(r.s)->id, idc);
    // Closing the last tab leaves nothing to show, so the command that comes back ends the
    // program.
    Cmd last = tab_close(r.s, idc);
    EXPECT_EQ(last.core.kind, veska::Cmd_Kind::Quit);
    EXPECT_TRUE(r.s.tabs.empty());
}

TEST(Console, AnEndedShellClosesItsTabOnTheTick) {
    Rig r;
    // This tab outlives the other, so the Tick has one tab to keep and one to remove.
    r.open({"sleep", "20"});
    Tab& quick = r.open({"sh", "-c", "echo bye"});
    // Saved now, because the Tick destroys the tab that `quick` refers to.
    std::int64_t id = quick.id;
    // Reading the output does not close the tab; the pump only waits until the child is known to
    // have ended, and tick() does the removal.
    EXPECT_TRUE(r.pump(quick, [&] { return termcore::term_child_exited(*quick.term); }));
    Cmd c = tick(r.s);
    EXPECT_EQ(r.s.tabs.size(), 1u);
    EXPECT_EQ(tab_by_id(r.s, id), nullptr);
    (void)c;
}

// The output fills one row: "plain " takes columns 0 to 5, "red" 6 to 8 and "rev" 9 to 11, which
// leaves the cursor at column 12. The cells checked below are the first of each run.
TEST(Console, ScreenShowsOutputInTheSchemesColours) {
    Rig r;
    r.s.conf.color_scheme = 1;
    apply_colors(r.s);
    // The size is set before the tab opens, since a new tab takes its columns and rows from it.
    r.s.size.cols = 40;
    r.s.size.rows = 10;
    Tab& t = r.open({"sh", "-c", "printf 'plain \\033[31mred\\033[0m\\033[7mrev'; sleep 20"});
    EXPECT_EQ(t.screen.cols, 40);
    ASSERT_TRUE(r.pump(t, [&] { return screen_row(t, 0) == "plain redrev"; })) << screen_row(t, 0);
    const auto& cells = t.screen.cells;
    EXPECT_EQ(cells[0].fg, linear(0xf8f8f2));
    EXPECT_EQ(cells[0].bg, veska::Color{}) << "a default background is left to the window";
    EXPECT_EQ(cells[6].fg, linear(0xff5555));
    // Although a default background is normally left unset, reversed text needs a real colour for
    // its letters, so the scheme's background is filled in here.
    EXPECT_EQ(cells[9].fg, linear(0x282a36)) << "reverse swaps";
    EXPECT_EQ(cells[9].bg, linear(0xf8f8f2));
    EXPECT_EQ(t.screen.background, linear(0x282a36, 1.0f));
    EXPECT_EQ(t.screen.cursor.col, 12);
    EXPECT_FALSE(t.screen.cursor.hidden);
}

// A wide character takes two cells: its own, drawn two cells wide, and an empty one after
// it, not the replacement character ("[🙂]" showed one over the emoji's right half), on the
// screen and scrolled back alike.
TEST(Console, AWideCharacterTakesTwoCellsCleanly) {
    // The octal escapes are the UTF-8 bytes of U+1F642, U+4E2D and U+6587. The script stops at
    // `read x` until a Return arrives, so the screen can be checked first and the lines pushed
    // into the scrollback afterwards.
    Rig r;
    r.s.size.cols = 20;
    r.s.size.rows = 4;
    Tab& t = r.open({"sh", "-c",
                     "printf '[\\360\\237\\231\\202]\\n[\\344\\270\\255\\346\\226\\207]\\n'; stty -echo; "
                     "read x; printf 'a\\nb\\nc\\nd\\n'; sleep 20"});
    // Looks the cell up in t.screen on every call, so the same checks serve the live screen and
    // the scrolled-back one after a refresh.
    const auto cell = [&](int row, int col) -> const veska::Term_Cell& {
        return t.screen.cells[std::size_t(row * t.screen.cols + col)];
    };
    const auto check = [&] {
        struct Want {
            int row, col;
            char32_t ch;
            int width;
        } want[] = {{0, 0, U'[', 1}, {0, 1, U'\U0001F642', 2}, {0, 2, 0, 1}, {0, 3, U']', 1},
                    {1, 0, U'[', 1}, {1, 1, U'\u4E2D', 2},     {1, 2, 0, 1}, {1, 3, U'\u6587', 2},
                    {1, 4, 0, 1},    {1, 5, U']', 1}};
        // The cell behind a wide character holds 0 and has width 1. In the second row the
        // characters start at columns 1 and 3, their empty cells are 2 and 4, and the bracket
        // follows at 5.
        for (const Want& w : want) {
            SCOPED_TRACE(std::to_string(w.row) + ":" + std::to_string(w.col));
            EXPECT_EQ(std::uint32_t(cell(w.row, w.col).text[0]), std::uint32_t(w.ch));
            EXPECT_EQ(cell(w.row, w.col).width, w.width);
        }
        for (const veska::Term_Cell& c : t.screen.cells) EXPECT_NE(c.text[0], U'\uFFFD');
    };
    // The closing bracket of the second row is the last thing printed before the script waits, so
    // once it is there both rows are complete.
    ASSERT_TRUE(r.pump(t, [&] { return cell(1, 5).text[0] == U']'; })) << screen_row(t, 0) << " / " << screen_row(t, 1);
    check();
    // Four more lines send both into the scrollback; the view scrolled back to them.
    termcore::term_text(*t.term, "\r");
    ASSERT_TRUE(r.pump(t, [&] { return t.term->scrollback.size() >= 2; }));
    // `scroll` counts lines back from the live screen, so the full scrollback size puts the oldest
    // line in row 0.
    t.scroll = int(t.term->scrollback.size());
    // Setting `scroll` by hand brings no new output, so the screen has to be marked for copying
    // again.
    t.dirty = true;
    refresh(r.s, &t);
    ASSERT_EQ(cell(0, 0).text[0], U'[') << screen_row(t, 0);
    check();
}

// Thirty lines and the cursor's empty row in a window of 5 rows leave 26 lines in the scrollback.
// Scrolled back by 10, the top row is line16. Five more lines make it 31 and the scroll 15, and 31
// - 15 is again 16.
TEST(Console, ScrolledBackViewKeepsItsLines) {
    Rig r;
    r.s.size.cols = 20;
    r.s.size.rows = 5;
    Tab& t = r.open({"sh", "-c",
                     "i=0; while [ $i -lt 30 ]; do echo line$i; i=$((i+1)); done; stty -echo; read x; "
                     "i=0; while [ $i -lt 5 ]; do echo more$i; i=$((i+1)); done; sleep 20"});
    // Row 3 holds the last line because the cursor waits in row 4 below it.
    ASSERT_TRUE(r.pump(t, [&] { return screen_row(t, 3) == "line29"; }));
    t.scroll = 10;
    t.dirty = true;
    refresh(r.s, &t);
    std::string top = screen_row(t, 0);
    std::size_t before = t.term->scrollback.size();
    termcore::term_text(*t.term, "\r");
    // Five more lines (and the echoed line break, when it comes before stty): the view
    // moves with them and shows the same lines.
    ASSERT_TRUE(r.pump(t, [&] { return t.term->scrollback.size() >= before + 5; }));
    // The predicate never holds, so this reads for the full 300 ms and lets late output arrive
    // before the two counts are compared. Its result is false by design and is not checked.
    r.pump(t, [] { return false; }, 300);
    EXPECT_EQ(t.scroll, 10 + static_cast<int>(t.term->scrollback.size() - before));
    EXPECT_GE(t.scroll, 15);
    EXPECT_EQ(screen_row(t, 0), top);
}

// The flash paints the screen's background in palette colour 8 until Flash_Off arrives. pump drops
// the commands that refresh returns, so no timer ends the flash here and the test sends Flash_Off
// itself.
TEST(Console, BellFlashesOnceWhenAskedFor) {
    Rig r;
    r.s.conf.bell = true;
    Tab& t = r.open({"sh", "-c", "printf '\\a'; sleep 20"});
    ASSERT_TRUE(r.pump(t, [&] { return t.flash; }));
    EXPECT_EQ(t.screen.background, linear(r.s.colors.palette[8], r.s.conf.opacity));
    // Set by hand, to put a second bell in while the first flash is still on.
    t.term->bell = true;
    Cmd again = refresh(r.s, &t);
    EXPECT_EQ(again.core.kind, veska::Cmd_Kind::None) << "a bell during the flash does not extend it";
    update(r.s, Msg{msg::Flash_Off{t.id}});
    EXPECT_FALSE(t.flash);
    EXPECT_EQ(t.screen.background, linear(r.s.colors.bg, r.s.conf.opacity));
}

// Values out of range end at the nearest limit: opacity 0.2 becomes 0.5, cursor -1 becomes Auto
// and scheme 7 becomes 4. A font size of 12.5 is rounded to 13.
TEST(Console, SettingsMessagesClampAndSave) {
    Rig r;
    r.open({"sleep", "20"});
    struct Case {
        Msg m;
        // A plain function pointer is enough because the lambdas capture nothing; the same check
        // then runs on the settings in memory and on those read back from the file.
        bool (*ok)(const termcore::Conf&);
    } cases[] = {
        {msg::Set_Opacity{0.2f}, [](const termcore::Conf& c) { return c.opacity == 0.5f; }},
        {msg::Set_Scrollback{9}, [](const termcore::Conf& c) { return c.scrollback == 100000; }},
        {msg::Set_Cursor{-1}, [](const termcore::Conf& c) { return c.cursor_style == termcore::Cursor_Style::Auto; }},
        {msg::Set_Font{12.5f}, [](const termcore::Conf& c) { return c.font_size == 13; }},
        {msg::Set_Family{0}, [](const termcore::Conf& c) { return c.font.empty(); }},
        {msg::Set_Scheme{7}, [](const termcore::Conf& c) { return c.color_scheme == 4; }},
    };
    for (auto& c : cases) {
        update(r.s, c.m);
        EXPECT_TRUE(c.ok(r.s.conf));
        EXPECT_TRUE(c.ok(termcore::conf_load(r.s.conf_path))) << "saved";
    }
    // A changed scrollback limit also reaches tabs that are already open, not just later ones.
    EXPECT_EQ(r.s.tabs[0]->term->scrollback_max, 100000);
    // The zoom was untouched, so it followed the new font size.
    EXPECT_EQ(r.s.zoom, 13);
}

// The zoom moves by one per step and stops at 40: thirty steps from 18 would give 48. A step of 0
// goes back to the configured size.
TEST(Console, ZoomAndConfChanges) {
    Rig r;
    r.open({"sleep", "20"});
    for (int i = 0; i < 30; ++i) update(r.s, Msg{msg::Zoom{1}});
    EXPECT_EQ(r.s.zoom, 40);
    update(r.s, Msg{msg::Zoom{0}});
    EXPECT_EQ(r.s.zoom, 18);
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before Conf_Changed reads it.
    std::ofstream(r.s.conf_path) << "font_size = 20\n";
    update(r.s, Msg{msg::Conf_Changed{}});
    EXPECT_EQ(r.s.zoom, 20) << "an unzoomed view follows the file";
    // From 20 to 21, which makes the view a zoomed one; the 24 written next must then leave its
    // zoom alone while the scheme still changes.
    update(r.s, Msg{msg::Zoom{1}});
    std::ofstream(r.s.conf_path) << "font_size = 24\ncolor_scheme = gruvbox\n";
    update(r.s, Msg{msg::Conf_Changed{}});
    EXPECT_EQ(r.s.zoom, 21) << "a zoomed one keeps its zoom";
    EXPECT_EQ(r.s.colors.bg, 0x282828u);
    EXPECT_EQ(r.s.tabs[0]->term->colors.bg, 0x282828u);
    // The file is the same as at the last reading, so the message has nothing to do and returns no
    // command.
    Cmd same = update(r.s, Msg{msg::Conf_Changed{}});
    EXPECT_EQ(same.core.kind, veska::Cmd_Kind::None);
}

// A page is one row less than the window, 23 of 24, so one line stays in sight from page to page.
TEST(Console, PagingAndTabSteps) {
    Rig r;
    r.s.size.cols = 20;
    r.s.size.rows = 24;
    Tab& t = r.open({"sh", "-c", "i=0; while [ $i -lt 100 ]; do echo $i; i=$((i+1)); done; sleep 20"});
    ASSERT_TRUE(r.pump(t, [&] { return t.term->scrollback.size() >= 70; }));
    update(r.s, Msg{msg::Page{-1}});
    EXPECT_EQ(t.scroll, 23);
    update(r.s, Msg{msg::Page{1}});
    // The second page down starts at the live screen already and must stop at 0 instead of going
    // below it.
    update(r.s, Msg{msg::Page{1}});
    EXPECT_EQ(t.scroll, 0);
    update(r.s, Msg{msg::Edge{true}});
    EXPECT_EQ(t.scroll, static_cast<int>(t.term->scrollback.size()));
    update(r.s, Msg{msg::Typed{"x"}});
    EXPECT_EQ(t.scroll, 0) << "typing returns to the live screen";
    update(r.s, Msg{msg::Tab_Step{1}});
    EXPECT_EQ(r.s.current, 0) << "one tab: nothing";
    r.open({"sleep", "20"});
    r.open({"sleep", "20"});
    tab_show(r.s, 0);
    // A step back from the first of three tabs wraps round to the last.
    update(r.s, Msg{msg::Tab_Step{-1}});
    EXPECT_EQ(r.s.current, 2);
}

// A shell waiting at its prompt does not count as busy, so the window closes without a question.
// Once a command runs in it, the same message returns no command and sets close_confirm instead.
TEST(Console, BusyTabsAskBeforeClosing) {
    Rig r;
    Tab& t = r.open({"sh", "-i"});
    // Waits for a sign of the shell before the first question, since the test is about an idle
    // shell that has started.
    ASSERT_TRUE(r.pump(t, [&] { return !t.term->out.empty() || t.term->cursor_col > 0; }));
    EXPECT_EQ(update(r.s, Msg{msg::Close_Asked{}}).core.kind, veska::Cmd_Kind::Quit);
    termcore::term_text(*t.term, "sleep 30\r");
    ASSERT_TRUE(r.pump(t, [&] { return termcore::term_busy(*t.term); }));
    EXPECT_EQ(update(r.s, Msg{msg::Close_Asked{}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(r.s.close_confirm);
    update(r.s, Msg{msg::Close_Cancel{}});
    update(r.s, Msg{msg::Tab_Close{0}});
    // The message names the tab by its index, while the pending question keeps its id, which stays
    // right if other tabs come or go before the answer.
    EXPECT_EQ(r.s.close_tab, t.id);
    EXPECT_EQ(r.s.tabs.size(), 1u);
}

// A long command that ends in a tab out of sight is told by notify-send; a short one is not.
TEST(Console, FinishedCommandNotice) {
    Rig r;
    Tab& shown = r.open({"sleep", "60"});
    (void)shown;
    Tab& back = r.open({"sh", "-i"}, r.home.string());
    // A newly opened tab is the shown one, so the first is brought back to put the shell out of
    // sight.
    tab_show(r.s, 0);
    // With the window focused, only the hidden tab can be the reason for a notice.
    r.s.focused = true;
    ASSERT_TRUE(r.pump(back, [&] {
        tab_label(back);
        return back.label == "~";
    })) << back.label;
    termcore::term_text(*back.term, "sleep 60\r");
    // watch_busy notes the name it finds in the foreground, so the test waits until the child has
    // become sleep before calling it.
    ASSERT_TRUE(r.pump(back, [&] { return termcore::term_foreground_name(*back.term) == "sleep"; }));
    // The first call only notes what runs and since when; the notice can come from a later call
    // that finds the shell idle again.
    EXPECT_EQ(watch_busy(r.s, back).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(back.running, "sleep");
    // Pretend it began 12 s ago, then end it.
    back.running_since -= 12'000'000'000;
    // Byte 3 is Ctrl+C: the terminal turns it into an interrupt that ends sleep, while the
    // interactive shell lives on.
    termcore::term_text(*back.term, "\x03");
    ASSERT_TRUE(r.pump(back, [&] { return !termcore::term_busy(*back.term); }));
    Cmd notice = watch_busy(r.s, back);
    ASSERT_EQ(notice.core.kind, veska::Cmd_Kind::Job);
    EXPECT_TRUE(back.running.empty());
    // The job runs notify-send with the program, the tab's folder and the time.
    std::filesystem::path bin = r.home / "bin", said = r.home / "said";
    std::filesystem::create_directories(bin);
    e2e::write_script(bin / "notify-send", "printf '%s|' \"$@\" > '" + said.string() + "'\n");
    std::string path = bin.string() + ":" + e2e::env("PATH");
    setenv("PATH", path.c_str(), 1);
    veska::Job job;
    job.data = std::move(notice.core.data);
    // The work is called directly on this thread, so the script's file can be read as soon as it
    // returns.
    notice.core.work(job);
    EXPECT_EQ(e2e::file_text(said), "--app-name=Terminal|--icon=utilities-terminal|sleep finished|In ~, after 12 s.|");
    // 9 s: nothing.
    termcore::term_text(*back.term, "sleep 60\r");
    ASSERT_TRUE(r.pump(back, [&] { return termcore::term_foreground_name(*back.term) == "sleep"; }));
    watch_busy(r.s, back);
    // With 9 s the command stays below the limit for a notice, which lies somewhere above 9 s and
    // no higher than the 12 s used before.
    back.running_since -= 9'000'000'000;
    termcore::term_text(*back.term, "\x03");
    ASSERT_TRUE(r.pump(back, [&] { return !termcore::term_busy(*back.term); }));
    EXPECT_EQ(watch_busy(r.s, back).core.kind, veska::Cmd_Kind::None);
}

// The wording depends on the number of tabs and of busy ones. A window with a single tab says "in
// it"; with three tabs it says "2 of its tabs" or "one of its tabs". The third tab stays idle
// throughout, so it must not be counted.
TEST(Console, CloseQuestions) {
    Rig r;
    Tab& a = r.open({"sh", "-i"});
    EXPECT_EQ(close_question(r.s), "A program is still running in it, and closing ends it.");
    Tab& b = r.open({"sh", "-i"});
    Tab& c = r.open({"sh", "-i"});
    (void)c;
    for (Tab* t : {&a, &b}) {
        ASSERT_TRUE(r.pump(*t, [&] { return t->term->cursor_col > 0; }));
        termcore::term_text(*t->term, "sleep 30\r");
    }
    // Busy as soon as the shell forks; named once the child has become sleep.
    ASSERT_TRUE(r.pump(a, [&] { return termcore::term_foreground_name(*a.term) == "sleep"; }));
    // The window's question gives only a number, so for this tab being busy is enough; the name is
    // needed just for the tab asked about by itself.
    ASSERT_TRUE(r.pump(b, [&] { return termcore::term_busy(*b.term); }));
    EXPECT_EQ(close_question(r.s), "Programs are still running in 2 of its tabs, and closing ends them.");
    EXPECT_EQ(close_tab_question(a), "sleep is still running in it, and closing ends it.");
    termcore::term_text(*b.term, "\x03");
    ASSERT_TRUE(r.pump(b, [&] { return !termcore::term_busy(*b.term); }));
    EXPECT_EQ(close_question(r.s), "A program is still running in one of its tabs, and closing ends it.");
}

// A new window starts this program again in the folder of the current tab.
TEST(Console, NewWindowStartsInTheTabsFolder) {
    Rig r;
    std::filesystem::path said = r.home / "said";
    std::filesystem::path program = r.home / "console";
    e2e::write_script(program, "pwd > '" + said.string() + "'\n");
    r.s.argv = {program.string()};
    Tab& t = r.open({"sleep", "20"}, "/tmp");
    // The new window takes its folder from the running child, so the child has to be in /tmp
    // before new_window asks.
    ASSERT_TRUE(r.pump(t, [&] { return termcore::term_cwd(*t.term) == "/tmp"; }));
    new_window(r.s, *t.term);
    // The started program runs on its own, so its file may appear only after new_window has
    // returned.
    EXPECT_TRUE(testkit::wait_for([&] { return e2e::file_text(said) == "/tmp\n"; })) << e2e::file_text(said);
}

// A key the terminal view hands over: its text goes as typed, a listed key by its keysym,
// and what sent something brings a scrolled-back view to the live screen.
TEST(Console, KeysFromTheView) {
    // Raw mode hands the bytes to dd unchanged; otherwise Ctrl+C would interrupt the script and a
    // Return would become a newline. dd takes exactly five bytes and od prints them in hex.
    // "ready" comes after stty, so no key is sent too early.
    Rig r;
    Tab& t = r.open({"sh", "-c",
                     "stty raw -echo; printf 'ready\\r\\n'; dd bs=1 count=5 2>/dev/null | od -An -tx1 | tr -d ' \\n'; "
                     "printf '\\r\\nend'; sleep 20"});
    ASSERT_TRUE(r.pump(t, [&] { return termcore::selection_text(*t.term, {0, 0}, {0, 10}) == "ready"; }));
    // Any value but 0 will do: it shows afterwards whether a key was sent, since sending resets
    // it.
    t.scroll = 3;
    veska::Term_Key plain{.key = veska::Key::Unknown, .keysym = 'a', .ch = 'a'};
    key_in(t, plain);  // a character without text: nothing
    EXPECT_EQ(t.scroll, 3);
    veska::Term_Key typed{.keysym = 0xe9, .ch = U'\u00e9', .text = "\xc3\xa9"};
    key_in(t, typed);
    EXPECT_EQ(t.scroll, 0);
    veska::Term_Key ctrl_c{.keysym = 'c', .ch = 'c'};
    ctrl_c.mods.set(veska::Mod::Ctrl);
    key_in(t, ctrl_c);
    veska::Term_Key kp_enter{.keysym = 0xff8d};
    key_in(t, kp_enter);
    veska::Term_Key up{.keysym = 0xff52};
    key_in(t, up);  // the fifth byte: ESC of ESC [ A
    ASSERT_TRUE(r.pump(t, [&] { return termcore::selection_text(*t.term, {2, 0}, {2, 10}) == "end"; }));
    // The bytes in order: c3 a9 for the é, 03 for Ctrl+C, 0d for the keypad's Enter and 1b, the
    // start of the Up key's sequence.
    EXPECT_EQ(termcore::selection_text(*t.term, {1, 0}, {1, 20}), "c3a9030d1b");
}
