// The pointer and wheel over a tab with real programs on its pty: selections and what
// they copy, mouse reports as a program in SGR mouse mode reads them, scrolling and zoom,
// and the find's matches as output arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <format>

#include "apps/veska_console/core/tests/rig.hpp"

using namespace veska_console;
using veska_console_test::Rig;
using veska_console_test::screen_row;

namespace {

// Feeds pointer samples, wheel steps and find messages to update, with real shell commands running
// in the tabs, and checks the State, the Tab and the commands that come back. The cell size and
// grid are set before a tab is opened, so that the pty gets that grid and pixel positions land on
// the cells meant. Output arrives in its own time, so tests pump the tab until a known row or
// state appears before they judge it. For mouse reports the check runs the other way: the program
// prints the bytes it received and the test reads them off the screen.
constexpr float advance = 10, line_height = 20;

// One step of a gesture, given in cells counted from 0; a plain left single click needs just the
// first three fields.
struct Sample {
    veska::Sample_Kind kind;
    int row, col;
    veska::Mouse_Button button = veska::Mouse_Button::Left;
    veska::Mods mods = {};
    int clicks = 1;
};

// Feeds samples at cells (the middle of each cell, past the area's padding).
Cmd feed(Rig& r, Tab&, std::initializer_list<Sample> list) {
    std::vector<veska::Pointer_Sample> out;
    for (const Sample& s : list) {
        veska::Pointer_Sample p;
        p.kind = s.kind;
        // Row 0, column 1 gives x = 6 + 10 * 1.5 = 21 and y = 6 + 20 * 0.5 = 16. Aiming at the
        // middle keeps rounding from picking a neighbouring cell.
        p.pos = {6 + advance * (static_cast<float>(s.col) + 0.5f), 6 + line_height * (static_cast<float>(s.row) + 0.5f)};
        p.button = s.button;
        p.mods = s.mods;
        p.clicks = s.clicks;
        out.push_back(p);
    }
    // The samples go in one message, so the commands of a whole gesture come back together.
    return update(r.s, Msg{msg::Pointer_Samples{std::move(out)}});
}

// Walks the whole tree, since batched commands nest. The pointers lead into the command passed in,
// which must outlive them.
void gather(const veska::Cmd_Core& c, veska::Cmd_Kind kind, std::vector<const veska::Cmd_Core*>& out) {
    if (c.kind == kind) out.push_back(&c);
    for (const veska::Cmd_Core& sub : c.cmds) gather(sub, kind, out);
}
std::vector<const veska::Cmd_Core*> all_of(const Cmd& c, veska::Cmd_Kind kind) {
    std::vector<const veska::Cmd_Core*> out;
    gather(c.core, kind, out);
    return out;
}

// Call before opening a tab: tab_open takes its rows and columns from here and would otherwise use
// 24 by 80.
void metrics(Rig& r, int rows, int cols) {
    r.s.size.rows = rows;
    r.s.size.cols = cols;
    r.s.size.cell.advance = advance;
    r.s.size.cell.line_height = line_height;
}

// Negative steps go back towards older lines. The position is the middle of row 1, column 2, which
// mouse reports give as 3;2 because they count from 1.
veska::Scroll wheel(std::int64_t steps, veska::Mods mods = {}, bool precise = false) {
    veska::Scroll s;
    s.steps = {0, steps};
    s.precise = precise;
    s.mods = mods;
    s.pos = {6 + advance * 2.5f, 6 + line_height * 1.5f};
    return s;
}

using K = veska::Sample_Kind;
const veska::Mods shift{veska::Mod::Shift};

}  // namespace

TEST(Pointer, SelectionsAndWhatTheyCopy) {
    Rig r;
    metrics(r, 6, 40);
    Tab& t = r.open({"sh", "-c", "printf 'abcdef /usr/lib/libc.so end\\nsecond line\\n'; sleep 20"});
    // The second line is printed last, so once it shows the first is there too.
    ASSERT_TRUE(r.pump(t, [&] { return screen_row(t, 1) == "second line"; }));
    struct Case {
        const char* name;
        std::initializer_list<Sample> samples;
        bool has_sel;
        const char* copied;  // null: nothing copied
    } cases[] = {
        {"a click", {{K::Press, 0, 1}, {K::Release, 0, 1}}, false, nullptr},
        {"a drag over three cells", {{K::Press, 0, 0}, {K::Move, 0, 1}, {K::Move, 0, 2}, {K::Release, 0, 2}}, true,
         "abc"},
        {"a drag back over the press", {{K::Press, 0, 4}, {K::Move, 0, 2}, {K::Release, 0, 2}}, true, "cde"},
        {"a double click takes the path whole", {{K::Press, 0, 12, veska::Mouse_Button::Left, {}, 2}, {K::Release, 0, 12}},
         true, "/usr/lib/libc.so"},
        {"a double click and a drag by words",
         {{K::Press, 0, 26, veska::Mouse_Button::Left, {}, 2}, {K::Move, 0, 2}, {K::Release, 0, 2}},
         true, "abcdef /usr/lib/libc.so end"},
        {"a triple click takes the line", {{K::Press, 1, 3, veska::Mouse_Button::Left, {}, 3}, {K::Release, 1, 3}},
         true, "second line"},
        {"a triple click dragged upwards",
         {{K::Press, 1, 3, veska::Mouse_Button::Left, {}, 3}, {K::Move, 0, 5}, {K::Release, 0, 5}}, true,
         "abcdef /usr/lib/libc.so end\nsecond line"},
        {"Shift starts a new selection like a plain click", {{K::Press, 1, 0, veska::Mouse_Button::Left, shift},
                                                             {K::Move, 1, 5, veska::Mouse_Button::Left, shift},
                                                             {K::Release, 1, 5, veska::Mouse_Button::Left, shift}},
         true, "second"},
    };
    // The cases share one tab and run in order, so each also shows that a new press replaces the
    // selection left by the one before.
    for (const Case& c : cases) {
        Cmd cmd = feed(r, t, c.samples);
        EXPECT_EQ(t.has_sel, c.has_sel) << c.name;
        auto copies = all_of(cmd, veska::Cmd_Kind::Copy_Text);
        if (!c.copied) {
            EXPECT_TRUE(copies.empty()) << c.name;
            continue;
        }
        // Stops here on a mismatch, as copies[0] below would not exist.
        ASSERT_EQ(copies.size(), 1u) << c.name;
        EXPECT_EQ(copies[0]->text, c.copied) << c.name;
        EXPECT_TRUE(copies[0]->primary) << c.name;
    }
    // The selection shows as swapped colours on screen.
    feed(r, t, {{K::Press, 0, 0}, {K::Move, 0, 2}, {K::Release, 0, 2}});
    // Row 0 comes first in cells, so the index is the column: 1 lies inside the selected columns 0
    // to 2, and 3 is the first one past them.
    EXPECT_EQ(t.screen.cells[1].bg, linear(r.s.colors.fg));
    EXPECT_NE(t.screen.cells[3].bg, linear(r.s.colors.fg));
    // A middle press pastes the primary selection; back and forward do nothing.
    Cmd middle = feed(r, t, {{K::Press, 0, 0, veska::Mouse_Button::Middle}});
    auto pastes = all_of(middle, veska::Cmd_Kind::Paste);
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_TRUE(pastes[0]->primary);
    EXPECT_TRUE(all_of(feed(r, t, {{K::Press, 0, 0, veska::Mouse_Button::Back}}), veska::Cmd_Kind::Paste).empty());
    EXPECT_TRUE(t.has_sel) << "the back button leaves the selection";
}

TEST(Pointer, DraggingPastTheTopScrollsBack) {
    Rig r;
    metrics(r, 5, 20);
    Tab& t = r.open({"sh", "-c", "i=0; while [ $i -lt 12 ]; do echo l$i; i=$((i+1)); done; sleep 20"});
    // Twelve lines and the cursor's empty row make 13 rows; with 5 on screen, 8 have gone to the
    // scrollback.
    ASSERT_TRUE(r.pump(t, [&] { return t.term->scrollback.size() >= 8; }));
    // The condition can't become true, so this pumps until its limit and lets late output settle
    // before the lines are counted.
    r.pump(t, [] { return false; }, 200);
    int lines = static_cast<int>(t.term->scrollback.size());
    // No release follows, so the drag is still going when the samples above the window arrive.
    feed(r, t, {{K::Press, 0, 1}});
    // Five samples more than there are lines to scroll: with 8 lines, 13 samples must still stop
    // at 8.
    std::vector<veska::Pointer_Sample> above(static_cast<std::size_t>(lines + 5));
    for (auto& p : above) p.pos = {6 + advance * 1.5f, -20};
    update(r.s, Msg{msg::Pointer_Samples{above}});
    EXPECT_EQ(t.scroll, lines) << "one line a sample, up to the oldest line";
    EXPECT_EQ(t.sel_to, (termcore::Pos{0, 1}));
    EXPECT_EQ(screen_row(t, 0), "l0");
}

// A program that turns on SGR mouse reports with motion while a button is held, then
// prints in hex the `n` bytes it reads.
Tab& mouse_reader(Rig& r, std::size_t n, std::string_view mode = "?1002;1006h") {
    // Raw mode hands over bytes without waiting for Enter, and with echo off the reports don't
    // show up on screen themselves. dd ends after exactly n bytes, so "end" appears just when that
    // many have arrived.
    Tab& t = r.open({"sh", "-c",
                     std::format("stty raw -echo; printf '\\033[{}ready\\r\\n'; dd bs=1 count={} 2>/dev/null | od -An "
                                 "-tx1 -v | tr -d ' \\n'; printf '\\r\\nend'; sleep 5",
                                 mode, n)});
    EXPECT_TRUE(r.pump(t, [&] { return screen_row(t, 0) == "ready"; }));
    return t;
}
std::string read_back(Rig& r, Tab& t) {
    // Row 0 holds "ready", row 1 the hex digits and row 2 "end". If bytes are missing, the wait
    // fails and row 1 is printed.
    EXPECT_TRUE(r.pump(t, [&] { return screen_row(t, 2) == "end"; })) << screen_row(t, 1);
    return screen_row(t, 1);
}
std::string hex(std::string_view bytes) {
    // Read as unsigned, so a byte above 7f gives two digits and not a negative number.
    std::string h;
    for (unsigned char c : bytes) h += std::format("{:02x}", c);
    return h;
}

TEST(Pointer, MouseReportsReachTheProgram) {
    Rig r;
    // 200 columns keep the answer on one row: the 48 bytes expected below come to 96 hex digits.
    metrics(r, 6, 200);
    // Press, drag, release (the release with Shift held still goes to the program), a
    // Shift+click that stays local, and a wheel notch up and down.
    std::string want = std::string("\x1b[<0;3;2M") + "\x1b[<32;5;2M" + "\x1b[<4;5;2m" + "\x1b[<64;3;2M" + "\x1b[<65;3;2M";
    // In the expected text, cell (1, 2) is written 3;2; 32 added to the button means motion, 4
    // means Shift, a final "m" is a release, and 64 and 65 are the wheel. The count has to be
    // exact for the reader to finish.
    Tab& t = mouse_reader(r, want.size());
    EXPECT_EQ(t.term->mouse, 2);
    feed(r, t, {{K::Press, 1, 2}, {K::Move, 1, 4}, {K::Release, 1, 4, veska::Mouse_Button::Left, shift}});
    EXPECT_FALSE(t.has_sel);
    // Nothing of this gesture may reach the program, or its bytes would push the wheel reports out
    // of the count.
    feed(r, t, {{K::Press, 1, 0, veska::Mouse_Button::Left, shift}, {K::Move, 1, 3, veska::Mouse_Button::Left, shift},
                {K::Release, 1, 3, veska::Mouse_Button::Left, shift}});
    EXPECT_TRUE(t.has_sel) << "Shift selects instead";
    // The back button sends no report either, so it adds nothing to the expected bytes.
    feed(r, t, {{K::Press, 1, 0, veska::Mouse_Button::Back}});
    update(r.s, Msg{wheel(-1)});
    update(r.s, Msg{wheel(1)});
    EXPECT_EQ(read_back(r, t), hex(want));
}

TEST(Pointer, ScrolledBackAClickSelects) {
    Rig r;
    metrics(r, 4, 40);
    Tab& t = r.open({"sh", "-c", "i=0; while [ $i -lt 10 ]; do echo l$i; i=$((i+1)); done; printf '\\033[?1000;1006h'; "
                                 "sleep 20"});
    ASSERT_TRUE(r.pump(t, [&] { return t.term->mouse != 0 && t.term->scrollback.size() >= 6; }));
    // Set directly, without a wheel event, which the program would receive as its mouse mode is
    // on. With the view scrolled back, a plain drag selects even so.
    t.scroll = 2;
    t.dirty = true;
    Cmd c = feed(r, t, {{K::Press, 0, 0}, {K::Move, 0, 1}, {K::Release, 0, 1}});
    EXPECT_TRUE(t.has_sel);
    auto copies = all_of(c, veska::Cmd_Kind::Copy_Text);
    ASSERT_EQ(copies.size(), 1u);
    // Compared with the selection's own text, so the test does not depend on which lines are in
    // view; the size of 2 then confirms the two cells dragged over.
    EXPECT_EQ(copies[0]->text, termcore::selection_text(*t.term, t.sel_from, t.sel_to));
    EXPECT_EQ(copies[0]->text.size(), 2u);
}

TEST(Pointer, WheelScrollsAndZooms) {
    Rig r;
    metrics(r, 5, 20);
    Tab& t = r.open({"sh", "-c", "i=0; while [ $i -lt 40 ]; do echo l$i; i=$((i+1)); done; sleep 20"});
    // Forty lines and the cursor's row make 41; with 5 on screen, 36 are in the scrollback.
    ASSERT_TRUE(r.pump(t, [&] { return t.term->scrollback.size() >= 36; }));
    r.pump(t, [] { return false; }, 200);
    int lines = static_cast<int>(t.term->scrollback.size());
    // The cases build on one another: a notch moves 3 lines, a precise step 1. So 0 goes to 3, 5
    // precise steps make 8, two notches down leave 2, and four more stop at 0. A hundred notches
    // back stop at the oldest line, and a wheel event of 0 changes nothing.
    struct Case {
        veska::Scroll s;
        int scroll;
    } cases[] = {
        {wheel(-1), 3}, {wheel(-5, {}, true), 8}, {wheel(2), 2}, {wheel(4), 0}, {wheel(-100), lines}, {wheel(0), lines},
    };
    for (const Case& c : cases) {
        update(r.s, Msg{c.s});
        EXPECT_EQ(t.scroll, c.scroll);
    }
    r.s.zoom = 12;
    // With Ctrl, one notch changes the size by 1, and the large steps below show the limits of 8
    // and 40.
    Cmd z = update(r.s, Msg{wheel(-1, {veska::Mod::Ctrl})});
    EXPECT_EQ(z.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(r.s.zoom, 13);
    EXPECT_EQ(t.scroll, lines) << "zoom does not scroll";
    update(r.s, Msg{wheel(-100, {veska::Mod::Ctrl})});
    EXPECT_EQ(r.s.zoom, 40);
    update(r.s, Msg{wheel(100, {veska::Mod::Ctrl})});
    EXPECT_EQ(r.s.zoom, 8);
}

TEST(Pointer, WheelOnTheAlternateScreenSendsArrows) {
    Rig r;
    metrics(r, 6, 200);
    // Nine bytes are three "up" keys of three bytes each, for a single notch. No mouse mode is
    // turned on, so arrows take the place of reports.
    Tab& t = mouse_reader(r, 9, "?1049h");
    EXPECT_TRUE(t.term->alt_screen);
    update(r.s, Msg{wheel(-1)});
    EXPECT_EQ(read_back(r, t), hex("\x1b[A\x1b[A\x1b[A"));
}

TEST(Find, OpenStepAndTabs) {
    Rig r;
    metrics(r, 5, 30);
    Tab& t = r.open({"sh", "-c",
                     "i=0; while [ $i -lt 30 ]; do echo \"row $i Mark\"; i=$((i+1)); done; echo tail; sleep 20"});
    ASSERT_TRUE(r.pump(t, [&] { return screen_row(t, 3) == "tail"; }));
    veska::text_set(r.s.find_text, "mark");
    update(r.s, Msg{msg::Find_Changed{}});
    // The text typed is "mark" and the rows say "Mark", so the search ignores case here.
    ASSERT_EQ(t.matches.size(), 30u);
    EXPECT_EQ(t.match, 29) << "the last match";
    EXPECT_EQ(r.s.find_len, 4);
    EXPECT_EQ(termcore::selection_text(*t.term, t.sel_from, t.sel_to), "Mark");
    EXPECT_EQ(t.scroll, 0) << "on screen already";
    update(r.s, Msg{msg::Find_Step{1}});
    EXPECT_EQ(t.match, 0) << "past the last match to the first";
    long long L = static_cast<long long>(t.term->scrollback.size());
    EXPECT_EQ(t.scroll, static_cast<int>(std::clamp(L + 2, 0LL, L))) << "centred when the buffer allows";
    EXPECT_EQ(t.sel_from, t.matches[0]);
    update(r.s, Msg{msg::Find_Step{-1}});
    EXPECT_EQ(t.match, 29);
    update(r.s, Msg{msg::Find_Step{-1}});
    EXPECT_EQ(t.match, 28);
    // Another tab and back: the current match stays where it was.
    r.s.find_open = true;
    // Opening puts the new tab in front, and selecting tab 0 again searches it anew because the
    // find is open. The match must survive that search.
    r.open({"sleep", "20"});
    update(r.s, Msg{msg::Tab_Select{0}});
    EXPECT_EQ(t.match, 28);
    update(r.s, Msg{msg::Find_Close{}});
    EXPECT_TRUE(t.matches.empty());
    EXPECT_EQ(t.match, -1);
}

TEST(Find, MatchesFollowAFloodWithoutSearchingAgain) {
    Rig r;
    metrics(r, 24, 40);
    // Set before the tab is opened, as the terminal gets its limit then. 100000 lines overrun it,
    // so old lines drop off while matches are being followed.
    r.s.conf.scrollback = 10000;
    // read holds the flood back until Enter is sent, so the find is already open when the first
    // line arrives.
    Tab& t = r.open({"sh", "-c", "stty -echo; read x; seq 100000; echo done; sleep 20"});
    r.pump(t, [] { return false; }, 200);
    update(r.s, Msg{msg::Find_Open{}});
    veska::text_set(r.s.find_text, "77");
    update(r.s, Msg{msg::Find_Changed{}});
    termcore::term_text(*t.term, "\r");
    double worst = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        termcore::term_poll(*t.term);
        auto a = std::chrono::steady_clock::now();
        // Just the refresh is timed, not the reading of the pty before it.
        refresh(r.s, &t);
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
        // "done" stands on row 22 of 24, with the cursor's empty row below it.
        if (screen_row(t, 22) == "done") break;
        pollfd p{t.term->fd, POLLIN, 0};
        poll(&p, 1, 5);
    }
    ASSERT_EQ(screen_row(t, 22), "done");
    EXPECT_NE(termcore::selection_text(*t.term, {0, 0}, {0, 39}), "1") << "old lines were dropped";
    // Copied first, because find_run writes its result into t.matches. The copy was built up step
    // by step during the flood and is compared with a search from scratch.
    std::vector<termcore::Pos> followed = t.matches;
    find_run(r.s, t, true);
    EXPECT_EQ(followed, t.matches) << "the same matches as a new search";
    // Without this, two empty lists would pass the comparison above.
    EXPECT_FALSE(t.matches.empty());
    EXPECT_LT(worst, 250.0) << "each refresh stays within its budget";
    std::printf("slowest refresh during the flood: %.1f ms\n", worst);
}
