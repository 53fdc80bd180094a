// Keys, typed text and pastes as the program on the pty reads them, the scrollback's
// bound, replies to queries nobody reads, and the processes on a terminal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <format>
#include <fstream>
#include <thread>

#include "apps/termcore/tests/run.hpp"

using namespace termcore;
using termcore_test::pump;
using termcore_test::screen_text;

namespace {

std::unique_ptr<Term> open_sh(const std::string& script, int rows = 24, int cols = 80, int scrollback = 1000) {
    std::vector<std::string> argv = {"/bin/sh", "-c", script};
    return term_open(argv, "", rows, cols, scrollback, termcore_test::test_colors());
}

// A program that puts its pty in raw mode, says "ready", then prints in hex the `n` bytes
// it reads.
std::unique_ptr<Term> reader(std::size_t n, std::string_view modes = "") {
    auto t =
        open_sh(std::format("stty raw -echo; printf '{}ready\\r\\n'; dd bs=1 count={} 2>/dev/null | od -An -tx1 -v | "
                            "tr -d ' \\n'; printf '\\r\\nend'; sleep 5",
                            modes, n));
    EXPECT_TRUE(t);
    EXPECT_TRUE(pump(*t, [&] { return screen_text(*t).find("ready") != std::string::npos; }));
    return t;
}
std::string read_back(Term& t) {
    EXPECT_TRUE(pump(t, [&] { return screen_text(t).find("end") != std::string::npos; }));
    std::string s = screen_text(t);
    std::size_t a = s.find("ready\n") + 6, b = s.find("\nend");
    return a < b && b != std::string::npos ? s.substr(a, b - a) : s;
}

std::string hex(std::string_view bytes) {
    std::string h;
    for (unsigned char c : bytes) h += std::format("{:02x}", c);
    return h;
}

}  // namespace

TEST(Input, KeysAsTheProgramReadsThem) {
    struct Case {
        const char* name;
        std::uint32_t keysym;
        char32_t ch;
        int mods;
        const char* modes;
        std::string bytes;
    } cases[] = {
        {"iso_left_tab", 0xfe20, 0, VTERM_MOD_NONE, "", "\x1b[Z"},
        {"kp_enter", 0xff8d, 0, VTERM_MOD_NONE, "", "\r"},
        {"ctrl_alt_char", 'x', 'x', VTERM_MOD_CTRL | VTERM_MOD_ALT, "", "\x1b\x18"},
        {"up", 0xff52, 0, VTERM_MOD_NONE, "", "\x1b[A"},
        {"up_application", 0xff52, 0, VTERM_MOD_NONE, "\\033[?1h", "\x1bOA"},
        {"backspace", 0xff08, 0, VTERM_MOD_NONE, "", "\x7f"},
        {"f5", 0xffc2, 0, VTERM_MOD_NONE, "", "\x1b[15~"},
        {"shift_delete", 0xffff, 0, VTERM_MOD_SHIFT, "", "\x1b[3;2~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = reader(c.bytes.size(), c.modes);
        ASSERT_TRUE(t);
        EXPECT_TRUE(term_key(*t, c.keysym, c.ch, c.mods));
        EXPECT_EQ(read_back(*t), hex(c.bytes));
        term_free(std::move(t));
    }
    // A plain character without text sends nothing: it arrives as text.
    auto t = open_sh("sleep 5");
    EXPECT_FALSE(term_key(*t, 'a', 'a', VTERM_MOD_NONE));
    EXPECT_TRUE(t->out.empty());
    term_free(std::move(t));
}

TEST(Input, TextPasteAndDrop) {
    struct Case {
        const char* name;
        int how;  // 0 text, 1 type, 2 paste
        const char* modes;
        std::string in, bytes;
    } cases[] = {
        {"paste_bracketed", 2, "\\033[?2004h", "x\r\ny\nz", "\x1b[200~x\ry\rz\x1b[201~"},
        {"paste_plain", 2, "", "x\r\ny\nz", "x\ry\rz"},
        {"type_drops_breaks", 1, "",
         "a\nb\r\xff"
         "c",
         "ab\xef\xbf\xbd"
         "c"},
        {"text_keeps_breaks", 0, "", "a\rb\xc3\xa9", "a\rb\xc3\xa9"},
        {"text_bad_bytes", 0, "", "\xe2\x82z", "\xef\xbf\xbd\xef\xbf\xbdz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = reader(c.bytes.size(), c.modes);
        ASSERT_TRUE(t);
        if (c.how == 0) term_text(*t, c.in);
        if (c.how == 1) term_type(*t, c.in);
        if (c.how == 2) term_paste(*t, c.in);
        EXPECT_EQ(read_back(*t), hex(c.bytes));
        term_free(std::move(t));
    }
    auto t = open_sh("printf '\\033[?2004h'; sleep 5");
    ASSERT_TRUE(pump(*t, [&] { return false; }, 200) || true);
    term_paste(*t, "");
    EXPECT_TRUE(t->out.empty());
    term_free(std::move(t));
}

TEST(Scrollback, BoundedWithSlack) {
    auto t = open_sh("sleep 30", 24, 80, 1000);
    ASSERT_TRUE(t);
    std::string lines;
    for (int i = 0; i < 23; ++i) lines += "\r\n";  // to the last row
    term_feed(*t, lines);
    for (int i = 0; i < 1256; ++i) term_feed(*t, std::format("line {}\r\n", i));
    vterm_screen_flush_damage(t->screen);
    EXPECT_EQ(t->scrollback.size(), 1256u);
    EXPECT_EQ(t->sb_dropped, 0);
    term_feed(*t, "one more\r\n");
    vterm_screen_flush_damage(t->screen);
    EXPECT_EQ(t->scrollback.size(), 1000u);
    EXPECT_EQ(t->sb_dropped, 257);
    // The oldest kept line is the 257th pushed, counting the 23 blank ones first.
    EXPECT_EQ(selection_text(*t, {0, 0}, {0, 79}), "line 234");
    term_clear_scrollback(*t);
    EXPECT_TRUE(t->scrollback.empty());
    EXPECT_EQ(t->sb_dropped, 1257);
    term_free(std::move(t));
}

TEST(Scrollback, PoppedLineShorterThanTheScreen) {
    auto t = open_sh("sleep 30", 4, 10, 100);
    ASSERT_TRUE(t);
    term_feed(*t, "abcdefghij\r\n1\r\n2\r\n3\r\n4");
    vterm_screen_flush_damage(t->screen);
    ASSERT_EQ(t->scrollback.size(), 1u);
    term_resize(*t, 5, 20);  // a taller screen takes the line back
    EXPECT_TRUE(t->scrollback.empty());
    EXPECT_EQ(selection_text(*t, {0, 0}, {0, 19}), "abcdefghij");
    Cell_Read r = term_raw_cell(*t, 0, 15);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.cell.chars[0], 0u);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&r.cell.bg));
    term_free(std::move(t));
}

TEST(Text, SelectionAndWords) {
    auto t = open_sh("sleep 30", 4, 30, 100);
    ASSERT_TRUE(t);
    term_feed(*t,
              "a\xe4\xb8\xad"
              "b   \r\nls /usr/lib/libc.so x\r\n");
    vterm_screen_flush_damage(t->screen);
    EXPECT_EQ(selection_text(*t, {1, 29}, {0, 0}),
              "a\xe4\xb8\xad"
              "b\nls /usr/lib/libc.so x");
    Span w = word_at(*t, {1, 8});
    EXPECT_EQ(w.from, (Pos{1, 3}));
    EXPECT_EQ(w.to, (Pos{1, 18}));
    Span space = word_at(*t, {1, 2});
    EXPECT_EQ(space.from, (Pos{1, 2}));
    EXPECT_EQ(space.to, (Pos{1, 2}));
    EXPECT_FALSE(term_raw_cell(*t, -1, 0).ok);
    EXPECT_FALSE(term_raw_cell(*t, 4, 0).ok);
    term_free(std::move(t));
}

// A program that asks for its cursor position without ever reading the answers: what
// waits for the pty stays under its cap.
TEST(Output, UnreadRepliesAreCapped) {
    auto t = open_sh("while :; do printf '\\033[6n\\033[6n\\033[6n\\033[6n\\033[6n\\033[6n\\033[6n\\033[6n'; done");
    ASSERT_TRUE(t);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    std::size_t most = 0;
    while (std::chrono::steady_clock::now() < end && most < out_max) {
        term_poll(*t);
        most = std::max(most, t->out.size());
    }
    EXPECT_GT(most, 0u);
    EXPECT_LE(t->out.size(), out_max);
    term_free(std::move(t));
}

TEST(Process, EnvironmentAndForeground) {
    auto t =
        open_sh("printf '%s %s %s\\r\\n' \"$TERM\" \"$COLORTERM\" \"$TERM_PROGRAM\"; cd /tmp; exec sh -i 2>&1", 24, 80);
    ASSERT_TRUE(t);
    ASSERT_TRUE(pump(*t, [&] { return screen_text(*t).find("tanvo-console") != std::string::npos; }));
    EXPECT_NE(screen_text(*t).find("xterm-256color truecolor tanvo-console"), std::string::npos);
    EXPECT_EQ(getenv("TERM_PROGRAM") ? std::string(getenv("TERM_PROGRAM")) : "", "");  // ours is unchanged
    // The line is printed before the shell changes folder: wait for the folder, not the text.
    EXPECT_TRUE(pump(*t, [&] { return term_cwd(*t) == "/tmp"; })) << term_cwd(*t);
    EXPECT_FALSE(term_busy(*t));
    term_text(*t, "sleep 20\r");
    // Busy from the fork on; named for the program once it has been executed.
    EXPECT_TRUE(pump(*t, [&] { return term_busy(*t); }));
    EXPECT_TRUE(pump(*t, [&] { return term_foreground_name(*t) == "sleep"; })) << term_foreground_name(*t);
    term_free(std::move(t));
}

namespace {
int zombies_of_mine() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and the read, which then fails (ESRCH).
        const int fd = ::open((e.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[512];
        const ssize_t got = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (got <= 0) continue;
        const std::string stat(buf, static_cast<std::size_t>(got));
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' && ppid == getpid())
            ++n;
    }
    return n;
}
}  // namespace

TEST(Process, ClosedTerminalsLeaveNoZombies) {
    for (int i = 0; i < 50; ++i) {
        auto t = open_sh("sleep 60");
        ASSERT_TRUE(t);
        term_free(std::move(t));
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (term_reap_orphans() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(term_reap_orphans(), 0u);
    EXPECT_EQ(zombies_of_mine(), 0);
}

TEST(Process, ExitedChildAndMissingProgram) {
    std::vector<std::string> argv = {"tanvo-no-such-program"};
    auto t = term_open(argv, "", 24, 80, 100, termcore_test::test_colors());
    ASSERT_TRUE(t);
    ASSERT_TRUE(termcore_test::drain(*t));
    EXPECT_TRUE(WIFEXITED(t->exit_status));
    EXPECT_EQ(WEXITSTATUS(t->exit_status), 127);
    term_free(std::move(t));
    EXPECT_FALSE(term_open(std::vector<std::string>{}, "", 24, 80, 100, termcore_test::test_colors()));
}

// A flood of output is read in bounded steps: each poll returns within a frame's time or
// so, typed input still reaches the program, and the scrollback stays at its bound. (3 MB
// here, under the sanitizers; the benchmark measures 200 MB.)
TEST(Output, FloodIsReadInBoundedSteps) {
    auto t = open_sh("yes | head -c 3000000; stty -echo; read x; echo got:$x; sleep 20", 24, 80, 1000);
    ASSERT_TRUE(t);
    double slowest = 0;
    std::size_t total = 0;
    bool sent = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        auto a = std::chrono::steady_clock::now();
        std::size_t n = term_poll(*t);
        slowest =
            std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
        total += n;
        EXPECT_LE(t->scrollback.size(), 1000u + 256u);
        if (total > 300'000 && !sent) {
            term_text(*t, "ok\r");  // typed during the flood, read after it
            sent = true;
        }
        if (n == 0) {
            if (screen_text(*t).find("got:ok") != std::string::npos) break;
            pollfd p{t->fd, POLLIN, 0};
            poll(&p, 1, 20);
        }
    }
    EXPECT_GE(total, 3'000'000u);
    EXPECT_NE(screen_text(*t).find("got:ok"), std::string::npos);
    EXPECT_LT(slowest, 2000.0) << "one poll reads at most 4 MiB";
    std::printf("flood: %zu bytes, slowest poll %.1f ms\n", total, slowest);
    term_free(std::move(t));
}
