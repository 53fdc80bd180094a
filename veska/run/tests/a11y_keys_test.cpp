// Keys offered to a reader's keystroke listener (libatspi's, through the real registry) as
// the program runs: a key it takes never reaches the program, and a letter typed into a
// password field never reaches the listener.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "sys/atspi/testing/keys.hpp"
#include "testkit/env.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/a11y_bridge.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/widgets/terminal.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace a11y_keys_test {

using namespace veska;
using veska_test::configure;
using veska_test::Fake;
namespace pf = platform;

namespace {

struct S {
    Text secret, plain;
};
struct M {};
Cmd<M> upd(S&, M) {
    return {};
}
std::string secret_seen, plain_seen;
void view(S& s, Ui_Of<M> u) {
    Ui& ui = *u.core;
    secret_seen = std::string(text_view(s.secret));
    plain_seen = std::string(text_view(s.plain));
    text_input(ui, {.value = &s.secret, .placeholder = "Password", .password = true, .focus = true, .key = 1});
    text_input(ui, {.value = &s.plain, .placeholder = "Name", .key = 2});
}

// A key pressed and released as the Wayland backend gives it: the press, the text it types,
// the release. `text` points into a literal, which outlives the run.
void press(std::vector<pf::Event>& out, pf::Key k, std::uint32_t keysym, std::uint32_t code, std::string_view text,
           pf::Mods mods = {}) {
    out.push_back(pf::Ev_Key{pf::Surface(1), k, keysym, true, false, mods, code, text});
    if (!text.empty()) out.push_back(pf::Ev_Text{pf::Surface(1), text});
    out.push_back(pf::Ev_Key{pf::Surface(1), k, keysym, false, false, mods, code, text});
}

// The same as two batches, the press (with its text) and the release.
void press_apart(std::vector<std::vector<pf::Event>>& out, pf::Key k, std::uint32_t keysym, std::uint32_t code,
                 std::string_view text, pf::Mods mods = {}) {
    std::vector<pf::Event> both;
    press(both, k, keysym, code, text, mods);
    out.emplace_back(both.begin(), both.end() - 1);
    out.push_back({both.back()});
}

using Counts = atspi::Bridge::Key_Counts;
Counts minus(const Counts& a, const Counts& b) {
    return {a.answered - b.answered, a.consumed - b.consumed, a.unwaited - b.unwaited, a.late - b.late,
            a.held - b.held};
}

}  // namespace

// The listener consumes 'z'. Under load an earlier answer can come late, and then the bridge
// sends the next keys on without waiting (or, past its wait, without the answer): such a key
// reaches the program, which the bridge's counts say; a key it waited for and the listener
// consumed never does.
TEST(A11y_Keys, AReaderHearsTheKeysButNotAPasswordsLettersAndTakesWhatItConsumes) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    auto listener = atspi::testing::start_key_listener(*bus);
    ASSERT_TRUE(listener) << listener.error();
    testkit::Env_Guard env("AT_SPI_BUS_ADDRESS", bus->address);

    // A batch a press or a release, so that the bridge's counts tell how each went.
    std::vector<std::vector<pf::Event>> keys;
    press_apart(keys, pf::Key::P, 'p', 33, "p");  // into the password field
    press_apart(keys, pf::Key::W, 'w', 25, "w");
    press_apart(keys, pf::Key::Tab, 0xff09, 23, "");
    press_apart(keys, pf::Key::O, 'o', 32, "o", pf::Mods{pf::Mod::Num_Lock});  // into the name field, Num Lock on
    press_apart(keys, pf::Key::Z, 'z', 52, "z");                               // the listener takes it
    const std::size_t z_press = keys.size() - 2;
    Fake f;
    f.script = {{configure(1)}, {}};
    for (auto& k : keys) f.script.push_back(std::move(k));
    f.script.push_back({});
    f.script.push_back({pf::Ev_Quit{.lost = true}});
    // The keys come once the bridge knows of the listener (its list asked at start-up); before
    // each batch of keys and after the last, the bridge's counts.
    static Fake* fake = &f;
    static auto scripted = f.b.pump;
    static std::size_t batches = keys.size();
    static std::vector<Counts> counts;
    fake = &f;
    scripted = f.b.pump;
    batches = keys.size();
    counts.clear();
    f.b.pump = [](pf::Backend& b, std::int32_t t) -> std::span<const pf::Event> {
        const std::size_t left = fake->script.size();
        if (left == batches + 2)
            testkit::wait_for([] { return !a11y_pump() || a11y_keys_heard(); }, std::chrono::milliseconds(20000));
        if (left >= 2 && left <= batches + 2) {
            const atspi::Bridge* bridge = a11y_bridge_record();
            counts.push_back(bridge ? bridge->key_counts : Counts{});
        }
        return scripted(b, t);
    };
    App<S, M> app{.title = "keys", .update = upd, .view = view};
    Run_Hooks h{.backend = &f.b};
    h.draw = [](void*, Ui&, pf::Surface) { return true; };
    EXPECT_EQ(run(app, h), Error::Disconnected);
    ASSERT_EQ(counts.size(), batches + 1);
    std::vector<Counts> went;  // how each batch's key went
    for (std::size_t i = 0; i < batches; ++i) went.push_back(minus(counts[i + 1], counts[i]));
    for (std::size_t i = 0; i < batches; ++i) {
        const Counts& k = went[i];
        const std::uint32_t ways = k.answered + k.unwaited + k.late + k.held;
        EXPECT_EQ(ways, i < 4 ? 0u : 1u) << "key event " << i << (i < 4 ? ": a password's letter was offered" : "");
    }

    EXPECT_EQ(secret_seen, "pw") << "the password's letters are the program's";
    const Counts& z = went[z_press];
    const bool z_answered = z.answered == 1;
    std::printf("the key the listener takes: answered %u (consumed %u), sent without waiting %u, late %u, held %u\n",
                z.answered, z.consumed, z.unwaited, z.late, z.held);
    if (z_answered) {
        EXPECT_EQ(z.consumed, 1u) << "the listener took the key";
        EXPECT_EQ(plain_seen, "o") << "the key the reader took typed nothing";
    } else {
        EXPECT_EQ(plain_seen, "oz") << "a key that went on without the listener's answer is the program's";
    }
    // Num Lock is told as the readers' own bit, which their key devices leave out of a grab.
    // The keys are heard in order; a key held back is offered only once the late answer came,
    // so it is heard when that came before the program ended.
    const std::vector<std::string> all = {"press 65289 0 ",      "release 65289 0 ", "press 111 16384 o",
                                          "release 111 16384 o", "press 122 0 z",    "release 122 0 z"};
    std::size_t offered = 0;
    for (std::size_t i = 4; i < batches; ++i) offered += went[i].held == 0 ? 1 : 0;
    std::vector<std::string> heard;
    testkit::wait_for([&] { return atspi::testing::heard_keys(*listener).size() >= offered; },
                      std::chrono::milliseconds(10000));
    for (const atspi::testing::Heard_Key& k : atspi::testing::heard_keys(*listener))
        heard.push_back(std::format("{} {} {} {}", k.pressed ? "press" : "release", k.keysym, k.modifiers, k.text));
    std::size_t at = 0;  // where in `all` the next key heard may be
    for (const std::string& h : heard) {
        const auto it = std::find(all.begin() + std::ptrdiff_t(at), all.end(), h);
        ASSERT_NE(it, all.end()) << "heard out of order, or twice: " << h << "\n" << listener->log_text();
        for (std::size_t skipped = at; skipped < std::size_t(it - all.begin()); ++skipped)
            EXPECT_NE(went[skipped + 4].held, 0u) << "a key offered was not heard: " << all[skipped];
        at = std::size_t(it - all.begin()) + 1;
    }
    for (std::size_t i = at; i < all.size(); ++i)
        EXPECT_NE(went[i + 4].held, 0u) << "a key offered was not heard: " << all[i];
}

// A terminal whose program has echo off keeps its typed keys from the listener, as a password
// field does: reading a line (a password asked: `stty -echo; read`, as sudo, ssh and passwd
// ask) or a key at a time (`read -s -n 3`, `stty -echo -icanon`, a pinentry). With echo on,
// for a shell's line editor (keys one at a time with echo off, bracketed paste asked for: a
// bash prompt) and for a full-screen program on the alternate screen (an editor, a pager, which
// show what each key does), the keys are heard. The program gets every key's text all the same.
namespace {

struct Term_S {
    veska::Term_Screen screen;
    int pty = -1;
    std::string typed;
};
struct Term_M {
    std::string text;
};
Cmd<Term_M> term_update(Term_S& s, Term_M m) {
    s.typed += m.text;
    return {};
}
Term_M term_typed(const Ev<std::string_view>& e) {
    return {std::string(e.value)};
}
int term_pty = -1;
veska::Term_Screen* term_screen = nullptr;
std::string term_typed_seen;
Term_S term_init() {
    return {.pty = term_pty};
}
void term_view(Term_S& s, Ui_Of<Term_M> u) {
    Ui& ui = *u.core;
    term_typed_seen = s.typed;
    term_screen = &s.screen;
    Node n = terminal(ui, &s.screen, {.label = "Shell", .on_text = handler_fn(term_typed), .pty = s.pty});
    set_focus(ui, n, false);
}

// The pty's line discipline as its program leaves it.
void set_modes(int fd, bool echo, bool canonical) {
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    t.c_lflag = echo ? (t.c_lflag | ECHO) : (t.c_lflag & ~tcflag_t(ECHO));
    t.c_lflag = canonical ? (t.c_lflag | ICANON) : (t.c_lflag & ~tcflag_t(ICANON));
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
}

}  // namespace

TEST(A11y_Keys, ATerminalsKeysAreKeptFromReadersWhileItsProgramReadsWithEchoOff) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    auto listener = atspi::testing::start_key_listener(*bus);
    ASSERT_TRUE(listener) << listener.error();
    testkit::Env_Guard env("AT_SPI_BUS_ADDRESS", bus->address);
    int master = -1, child = -1;
    ASSERT_EQ(::openpty(&master, &child, nullptr, nullptr, nullptr), 0);

    // One key a batch, the pty's modes set before each: echo on, echo off reading a line, echo
    // off reading keys alone with bracketed paste asked for, the same without it, the same on
    // the alternate screen.
    term_pty = master;
    term_typed_seen.clear();
    std::vector<pf::Event> on, off, line_editor, keys_alone, full_screen;
    press(on, pf::Key::A, 'a', 38, "a");
    press(off, pf::Key::S, 's', 39, "s");
    press(line_editor, pf::Key::L, 'l', 46, "l");
    press(keys_alone, pf::Key::E, 'e', 26, "e");
    press(full_screen, pf::Key::D, 'd', 40, "d");
    Fake f;
    f.script = {{configure(1)}, {}, on, off, line_editor, keys_alone, full_screen, {}, {pf::Ev_Quit{.lost = true}}};
    static Fake* fake = &f;
    fake = &f;
    static auto scripted = f.b.pump;
    scripted = f.b.pump;
    f.b.pump = [](pf::Backend& b, std::int32_t t) -> std::span<const pf::Event> {
        const std::size_t left = fake->script.size();
        if (left == 7) {
            testkit::wait_for([] { return !a11y_pump() || a11y_keys_heard(); }, std::chrono::milliseconds(20000));
            set_modes(term_pty, true, true);
        }
        if (left == 6) set_modes(term_pty, false, true);
        if (left == 5) {
            set_modes(term_pty, false, false);
            term_screen->bracketed_paste = true;
        }
        if (left == 4) term_screen->bracketed_paste = false;
        if (left == 3) term_screen->alternate = true;
        return scripted(b, t);
    };
    // What the compositor is told of the field, for its own keyboard monitor.
    static std::vector<pf::Ime_Purpose> purposes;
    purposes.clear();
    f.b.ime_set = [](pf::Backend&, const pf::Ime_Request* r) {
        if (r && r->on) purposes.push_back(r->purpose);
    };
    App<Term_S, Term_M> app{.title = "terminal", .init = term_init, .update = term_update, .view = term_view};
    Run_Hooks h{.backend = &f.b};
    h.draw = [](void*, Ui&, pf::Surface) { return true; };
    EXPECT_EQ(run(app, h), Error::Disconnected);
    ::close(child);
    ::close(master);
    term_pty = -1;
    const std::vector<pf::Ime_Purpose> told = {pf::Ime_Purpose::Terminal, pf::Ime_Purpose::Password,
                                               pf::Ime_Purpose::Terminal, pf::Ime_Purpose::Password,
                                               pf::Ime_Purpose::Terminal};
    EXPECT_EQ(purposes, told) << "reading with echo off, the terminal is described as a password's field";

    term_screen = nullptr;
    EXPECT_EQ(term_typed_seen, "asled") << "every key is the program's";
    std::vector<std::string> heard;
    testkit::wait_for([&] { return atspi::testing::heard_keys(*listener).size() >= 6; },
                      std::chrono::milliseconds(10000));
    for (const atspi::testing::Heard_Key& k : atspi::testing::heard_keys(*listener))
        heard.push_back(std::format("{} {}", k.pressed ? "press" : "release", k.text));
    const std::vector<std::string> want = {"press a", "release a", "press l", "release l", "press d", "release d"};
    EXPECT_EQ(heard, want) << listener->log_text();
}

}  // namespace a11y_keys_test
