// The desktop's programs as a screen reader hears them: each runs in a session of its own
// (a private bus with the real accessibility bus launcher and registry, the headless
// compositor) and is read from another process through the AT-SPI client library itself
// (`atspi_reader.py`, on libatspi), keys coming through the compositor's seat. One table:
// every program is checked against the rules each role must keep (its interfaces and their
// properties, actions, text, values, toggles, combo boxes, character extents), its focus
// at the start and after Tab, and what its row asks of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "apps/avprobe/testing/media.hpp"
#include "apps/json/json.hpp"
#include "dbus/connection.hpp"
#include "e2e/tests/atspi_reader.hpp"
#include "e2e/tests/desktop.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "sys/atspi/testing/keys.hpp"
#include "testkit/pdf.hpp"
#include "testkit/services.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Heard;
using e2e::Reader;

std::string listing(const std::vector<Heard>& all) {
    std::string out;
    for (const Heard& h : all) {
        out += h.role + " \"" + h.name + "\"";
        for (const std::string& s : h.states)
            if (s == "focused" || s == "checked" || s == "selected" || s == "active") out += " " + s;
        if (h.has_text) out += " text \"" + h.text.substr(0, 60) + "\"";
        out += "\n";
    }
    return out;
}

const Heard* find(const std::vector<Heard>& all, std::string_view role, std::string_view name) {
    for (const Heard& h : all)
        if ((role.empty() || h.role == role) && h.name == name) return &h;
    return nullptr;
}

std::vector<const Heard*> focused(const std::vector<Heard>& all) {
    std::vector<const Heard*> out;
    for (const Heard& h : all)
        if (h.has("focused")) out.push_back(&h);
    return out;
}

// A program running in its session with the reader on its accessibility bus.
struct Running {
    testkit::Temp_Dir dir{"reader"};  // first made, last gone
    atspi::testing::Accessibility_Bus bus;
    std::optional<e2e::Session> session;              // the programs
    std::unique_ptr<shelltest::Session> shell;        // the shell
    std::function<bool(const std::string&)> command;  // a compositor command ("seat ...")
    std::function<std::string()> log;
    Reader reader;
};

struct Program;
using Scenario = void (*)(const Program&, Running&);

struct Program {
    const char* name;
    const char* app;                           // the accessible application's name
    const char* app_id;                        // its window's application id (none for the shell)
    std::vector<std::string> argv;             // the program (in bin_dir()) and its arguments
    std::map<std::string, std::string> files;  // the compositor's configuration files
    // What the program needs: files in the running test's folder, arguments, environment.
    void (*prepare)(Running&, std::vector<std::string>& argv, std::vector<std::string>& env) = nullptr;
    bool layer = false;            // its window is a layer over the screen (no toplevel to wait for)
    const char* first_focus = "";  // the role of what holds the focus from the first frame
    bool monitor = false;          // the compositor serves the reader's keyboard monitor on the session bus
    const char* first_name = nullptr;  // the name it must have; none: any name
    const char* next_key = "Tab";  // the key that moves the focus on from it; none: nothing else takes it
    bool tab_back = false;         // Shift+Tab brings the focus back to it
    // A combo box and the value it must say.
    const char* combo = nullptr;
    const char* combo_value = nullptr;
    // A toggle acting on it turns on and off.
    const char* toggle = nullptr;
    // An object with a value that can be set, and the value set.
    const char* settable = nullptr;
    double set_to = 0;
    // The control that opens the program's menu (by its name), and whether its rows say
    // shortcuts as their key bindings.
    const char* menu = nullptr;
    const char* menu_title = nullptr;  // the name it must have; none: any name
    bool menu_keys = false;
    // What shows the program's main content read: an object of this role whose name or text
    // holds these words.
    const char* content_role = nullptr;
    const char* content = nullptr;
    // What makes a view that changes by itself hold still before the rules are checked (a
    // search that leaves the test's own processes); after the check of the first focus.
    Scenario settle = nullptr;
    Scenario more = nullptr;
};

std::string bin(const std::string& name) {
    return (e2e::bin_dir() / name).string();
}

std::expected<std::unique_ptr<Running>, std::string> start(const Program& p) {
    auto r = std::make_unique<Running>();
    auto bus = atspi::testing::start_accessibility_bus();
    if (!bus) return std::unexpected(bus.error());
    r->bus = std::move(*bus);
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + r->bus.session.address, "VESKA_A11Y_DEBUG=1"};
    std::vector<std::string> argv = p.argv;
    if (p.prepare) p.prepare(*r, argv, env);
    if (!p.app_id) {
        r->shell = shelltest::start(1, p.files);
        if (!r->shell) return std::unexpected("no compositor for the shell");
        if (!shelltest::run_shell(*r->shell, env)) return std::unexpected("no shell\n" + r->shell->shell_log());
        r->command = [s = r->shell.get()](const std::string& c) { return s->command(c).has_value(); };
        r->log = [s = r->shell.get()] { return s->shell_log(); };
    } else {
        std::string error;
        comptest::Comp_Options o;
        o.config_files = p.files;
        if (p.monitor) o.env = {"DBUS_SESSION_BUS_ADDRESS=" + r->bus.session.address};
        r->session = e2e::start_session(error, o);
        if (!r->session) return std::unexpected(error);
        e2e::Session& s = *r->session;
        if (!compipc::command(s.ipc, "output HEADLESS-1 mode 1600x1000"))
            return std::unexpected("the output's mode was not set");
        env.push_back("TANVOSOCK=" + comptest::ipc_path(*s.comp).string());
        env.push_back("XDG_CONFIG_HOME=" + s.comp->config.string());
        argv[0] = bin(argv[0]);
        if (!e2e::run_app(s, argv, env, error)) return std::unexpected(error);
        if (!p.layer) {
            auto win = e2e::wait_window(s, p.app_id);
            if (!win) return std::unexpected("no window\n" + s.log());
            if (!compipc::command(s.ipc, "focus id:" + std::to_string(win->id))) return std::unexpected("no focus");
        }
        r->command = [&s](const std::string& c) { return compipc::command(s.ipc, c).has_value(); };
        r->log = [&s] { return s.log(); };
    }
    std::optional<Reader> reader = e2e::start_reader(r->bus, r->dir.path / "reader.log");
    if (!reader) return std::unexpected("no reader");
    r->reader = std::move(*reader);
    std::optional<std::string> app = r->reader.ask(std::format("\"app\", \"{}\", 60", p.app));
    if (!app || app->find("error") != std::string::npos)
        return std::unexpected("the reader found no application: " + app.value_or("no answer") + "\n" +
                               r->reader.peer->output() + r->log());
    return r;
}

// Every object as the reader hears it now keeps the rules of its role. A walk takes a while:
// one that overlapped a change of a live view (the task manager's processes, sorted anew every
// two seconds) is taken again, at most twice.
void expect_heard_well(Running& r, const std::vector<Heard>& all) {
    std::vector<std::string> problems = r.reader.check();
    for (int again = 0; again < 2 && !problems.empty(); ++again) problems = r.reader.check();
    std::string list;
    for (const std::string& s : problems) list += s + "\n";
    EXPECT_TRUE(problems.empty()) << list << listing(all);
    if (!problems.empty()) std::cerr << r.reader.peer->output();
}

// ---- what a program's row asks ----

bool seat(Running& r, const std::string& words) {
    return r.command("seat " + words);
}

void music(Running& r, std::vector<std::string>&, std::vector<std::string>& env) {
    fs::create_directories(r.dir.path / "Music");
    std::string made = avprobe::testing::make_song((r.dir.path / "Music" / "1.flac").string(),
                                                   {{"title", "First"}, {"artist", "Ann"}, {"album", "Early"}});
    EXPECT_EQ(made, "");
    std::ranges::copy(std::vector<std::string>{"TANVO_MUSIC_DIR=" + (r.dir.path / "Music").string(),
                                               "TANVO_MUSIC_AO=null", "XDG_DATA_HOME=" + (r.dir.path / "data").string(),
                                               "XDG_CACHE_HOME=" + (r.dir.path / "cache").string()},
                      std::back_inserter(env));
}

void folder(Running& r, std::vector<std::string>& argv, std::vector<std::string>& env) {
    fs::create_directories(r.dir.path / "Folder" / "Inside");
    for (const char* f : {"alpha.txt", "beta.txt"}) e2e::write_file(r.dir.path / "Folder" / f, "x");
    argv.push_back((r.dir.path / "Folder").string());
    env.push_back("XDG_DATA_HOME=" + (r.dir.path / "data").string());
}

void own_state(Running& r, std::vector<std::string>&, std::vector<std::string>& env) {
    env.push_back("XDG_STATE_HOME=" + (r.dir.path / "state").string());
    env.push_back("XDG_DATA_HOME=" + (r.dir.path / "data").string());
}

// The lock screen's password checked through pam_wrapper: "right-one" is the only one.
void lock_password(Running& r, std::vector<std::string>& argv, std::vector<std::string>& env) {
    own_state(r, argv, env);
    std::string user = testkit::run({"id", "-un"}).output;
    while (!user.empty() && (user.back() == '\n' || user.back() == ' ')) user.pop_back();
    std::ranges::copy(testkit::pam_password_env(r.dir.path / "pam", "tanvo-lock", user, "right-one"),
                      std::back_inserter(env));
}

void plain_shell(Running&, std::vector<std::string>&, std::vector<std::string>& env) {
    env.push_back("SHELL=/bin/sh");
    env.push_back("PS1=$ ");
}

// The terminal's text holds a command's output.
void terminal_echo(const Program&, Running& r) {
    ASSERT_TRUE(e2e::seat_type(*r.session, "echo heard-$((6*7))"));
    ASSERT_TRUE(seat(r, "key-in focused Return"));
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) {
        for (const Heard& h : all)
            if (h.role == "terminal" && h.text.find("\nheard-42") != std::string::npos) return true;
        return false;
    });
    const Heard* term = nullptr;
    for (const Heard& h : all)
        if (h.role == "terminal") term = &h;
    ASSERT_TRUE(term) << listing(all);
    EXPECT_NE(term->text.find("echo heard-$((6*7))"), std::string::npos) << term->text;
    EXPECT_NE(term->text.find("\nheard-42"), std::string::npos) << term->text;
    // Its characters have boxes inside it, where a magnifier looks.
    const auto& [x, y, w, h] = term->first_box;
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_GE(x, term->extents[0]);
    EXPECT_GE(y, term->extents[1]);
    EXPECT_LE(y + h, term->extents[1] + term->extents[3]);
}

// A prompt that reads a key at a time with echo off (`stty -echo -icanon`, `read -s -n 3`) keeps
// its keys from every keystroke listener, while the program gets them; a full-screen program on
// the alternate screen with echo off (an editor's shape) and a shell's line editor have their
// keys heard as ever.
void terminal_keys(const Program&, Running& r) {
    auto listener = atspi::testing::start_key_listener(r.bus);
    ASSERT_TRUE(listener) << listener.error();
    ASSERT_TRUE(testkit::wait_for([&] { return r.log().contains("keystroke listener registered: 256 now"); }, 60s))
        << r.log();
    auto shows = [&](std::string_view what) {
        std::vector<Heard> all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            return std::ranges::any_of(
                all, [&](const Heard& h) { return h.role == "terminal" && h.text.find(what) != std::string::npos; });
        });
        return std::ranges::any_of(
            all, [&](const Heard& h) { return h.role == "terminal" && h.text.find(what) != std::string::npos; });
    };
    // The index of the first press of `keysym` heard from `from` on, waited for; -1 when none came.
    auto heard_press = [&](std::uint32_t keysym, std::size_t from) {
        std::ptrdiff_t at = -1;
        testkit::wait_for(
            [&] {
                const auto keys = atspi::testing::heard_keys(*listener);
                for (std::size_t i = from; i < keys.size(); ++i)
                    if (keys[i].pressed && keys[i].keysym == keysym) return at = std::ptrdiff_t(i), true;
                return false;
            },
            30s);
        return at;
    };
    ASSERT_TRUE(e2e::seat_type(
        *r.session,
        "bash -c 'stty -echo -icanon; echo ready-$((6*7)); read -s -n 3 x; echo got-$x-$((6*7)); stty sane'"));
    ASSERT_TRUE(seat(r, "key-in focused Return"));
    ASSERT_TRUE(shows("\nready-42")) << listener->log_text();
    const std::size_t before = atspi::testing::heard_keys(*listener).size();
    ASSERT_TRUE(e2e::seat_type(*r.session, "sec"));
    ASSERT_TRUE(shows("\ngot-sec-42")) << "the program got the keys";
    // A key that types nothing is offered still: once it is heard, so would the letters be.
    ASSERT_TRUE(seat(r, "key-in focused BackSpace"));
    const std::ptrdiff_t flushed = heard_press(0xff08, before);
    ASSERT_GE(flushed, 0) << listener->log_text();
    const auto keys = atspi::testing::heard_keys(*listener);
    for (std::size_t i = before; i < std::size_t(flushed); ++i)
        EXPECT_TRUE(keys[i].keysym != 's' && keys[i].keysym != 'e' && keys[i].keysym != 'c')
            << "a key typed with echo off was offered: " << keys[i].text << "\n"
            << listener->log_text();

    ASSERT_TRUE(e2e::seat_type(*r.session,
                               "bash -c 'printf \"\\033[?1049h\"; stty -echo -icanon; echo "
                               "full-$((6*7)); dd bs=1 count=1 >/dev/null 2>&1; stty sane; printf "
                               "\"\\033[?1049l\"; echo back-$((6*7))'"));
    ASSERT_TRUE(seat(r, "key-in focused Return"));
    ASSERT_TRUE(shows("full-42"));
    const std::size_t full = atspi::testing::heard_keys(*listener).size();
    ASSERT_TRUE(e2e::seat_type(*r.session, "v"));
    EXPECT_GE(heard_press('v', full), 0) << "a full-screen program's key was kept from the listener\n"
                                         << listener->log_text();
    EXPECT_TRUE(shows("\nback-42"));

    // A shell's line editor reads keys one at a time with echo off too, and asks for bracketed
    // paste while it reads: at bash's prompt the keys are heard.
    ASSERT_TRUE(e2e::seat_type(*r.session, "PS1='bash-$((6*7))> ' bash --norc --noprofile -i"));
    ASSERT_TRUE(seat(r, "key-in focused Return"));
    ASSERT_TRUE(shows("bash-42>"));
    const std::size_t prompt = atspi::testing::heard_keys(*listener).size();
    ASSERT_TRUE(e2e::seat_type(*r.session, "w"));
    EXPECT_GE(heard_press('w', prompt), 0) << "a key typed at bash's prompt was kept from the listener\n"
                                           << listener->log_text();
    EXPECT_TRUE(shows("bash-42> w"));
}

// With a key of the pad focused, pressing another key of the pad is announced by the answer.
void calculator_live(const Program&, Running& r) {
    ASSERT_EQ(r.reader.ask("\"listen\", \"object:text-changed\", \"object:announcement\""), "true");
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return f.size() == 1 && f[0]->role == "button";
    });
    ASSERT_EQ(focused(all).size(), 1u) << listing(all);
    const Heard* seven = find(all, "button", "7");
    ASSERT_TRUE(seven) << listing(all);
    r.reader.heard();
    EXPECT_EQ(r.reader.on("act", *seven), "true");
    // Heard as a polite announcement of the answer, "7".
    std::string said;
    const auto announced = [&](std::string_view what) {
        const std::string line = std::format(" 1 {}\n", what);
        return testkit::wait_for(
            [&] {
                said += r.reader.heard();
                for (std::size_t at = said.find("object:announcement "); at != std::string::npos;
                     at = said.find("object:announcement ", at + 1))
                    if (std::size_t end = said.find('\n', at) + 1; end >= line.size() &&
                                                                   said.compare(end - line.size(), line.size(), line) == 0)
                        return true;
                return false;
            },
            30s);
    };
    EXPECT_TRUE(announced("7")) << said << listing(r.reader.tree());
    // An operator is heard as the sum it leaves, and = as the answer it settles.
    for (const char* key : {"Plus", "3", "Equals"}) {
        const Heard* k = find(all, "button", key);
        ASSERT_TRUE(k) << key << listing(all);
        EXPECT_EQ(r.reader.on("act", *k), "true");
        if (std::string_view(key) == "Plus") EXPECT_TRUE(announced("7+")) << said;
    }
    EXPECT_TRUE(announced("= 10")) << said << listing(r.reader.tree());

    // Convert chosen with the arrow keys in the Mode group: the focus stays in the group.
    all = r.reader.tree();
    const Heard* mode = find(all, "", "Mode");
    ASSERT_TRUE(mode) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *mode), "true");
    ASSERT_TRUE(seat(r, "key-in focused Right"));
    ASSERT_TRUE(seat(r, "key-in focused Right"));
    all = r.reader.tree_until([](const std::vector<Heard>& all) { return find(all, "", "Amount") != nullptr; });
    std::vector<const Heard*> f = focused(all);
    ASSERT_EQ(f.size(), 1u) << listing(all);
    EXPECT_EQ(f[0]->name, "Convert") << listing(all);
}

// The shell: the calendar opened and closed, then the launcher: one focus, one active frame.
void shell_focus(const Program&, Running& r) {
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) {
        for (const Heard& h : all)
            if (h.role == "toggle button" && h.name.find(':') != std::string::npos) return true;
        return false;
    });
    const Heard* clock = nullptr;
    for (const Heard& h : all)
        if (h.role == "toggle button" && h.name.find(':') != std::string::npos) clock = &h;
    ASSERT_TRUE(clock) << listing(all);
    EXPECT_EQ(r.reader.on("act", *clock), "true");
    // The calendar's days: a cell a day in a grouping of the month, each read alone (its weekday,
    // its date, whether it is today), which a reader can select, the clock's own day selected.
    auto count = [&](auto pred) { return std::ranges::count_if(all, pred); };
    auto cell = [](const Heard& h) { return h.role == "table cell"; };
    all = r.reader.tree_until([&](const std::vector<Heard>& now) { return std::ranges::count_if(now, cell) == 42; });
    EXPECT_EQ(count(cell), 42) << listing(all);
    EXPECT_EQ(count([](const Heard& h) { return h.role == "table" || h.role == "table row"; }), 0) << listing(all);
    EXPECT_EQ(count([](const Heard& h) { return h.role == "table cell" && h.has("selected"); }), 1) << listing(all);
    EXPECT_EQ(count([](const Heard& h) { return h.role == "table cell" && h.name.ends_with(", today"); }), 1)
        << listing(all);
    const auto grid = std::ranges::find_if(all, [&](const Heard& h) { return cell(h); });
    ASSERT_NE(grid, all.end());
    const Heard* month = nullptr;
    for (const Heard& h : all)
        if (h.path == grid->parent) month = &h;
    ASSERT_TRUE(month) << listing(all);
    EXPECT_EQ(month->role, "grouping");
    EXPECT_FALSE(month->name.empty()) << "the grouping says its month";
    // The days take the keys as it opens: one focused node, the clock's day, its grid the parent.
    all = r.reader.tree_until([](const std::vector<Heard>& now) {
        auto held = focused(now);
        return held.size() == 1 && held[0]->role == "table cell";
    });
    std::vector<const Heard*> held = focused(all);
    ASSERT_EQ(held.size(), 1u) << listing(all);
    EXPECT_EQ(held[0]->role, "table cell") << listing(all);
    EXPECT_TRUE(held[0]->has("selected")) << listing(all);
    EXPECT_TRUE(held[0]->name.ends_with(", today")) << listing(all);
    ASSERT_TRUE(seat(r, "key-in focused Escape"));
    ASSERT_TRUE(seat(r, "key-in focused Super_L"));
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        for (const Heard& h : all)
            if (h.role == "entry" && h.has("focused")) return true;
        return false;
    });
    std::vector<const Heard*> f = focused(all);
    EXPECT_EQ(f.size(), 1u) << listing(all);
    int active = 0;
    for (const Heard& h : all) active += h.role == "frame" && h.has("active");
    EXPECT_EQ(active, 1) << listing(all);
    expect_heard_well(r, all);  // the launcher's dialog and results too
}

// The lock screen waiting after wrong passwords: its line saying so holds the focus, and what
// is typed into it goes to no keystroke listener (a key that types nothing still does).
// The compositor's keyboard monitor as a reader watches it, under the reader's name: the
// keysyms it is told of pressed keys.
struct Key_Monitor {
    dbus::Connection_Ptr conn;
    std::vector<std::uint32_t> pressed;

    static void on_key(dbus::Connection&, const dbus::Message& m, void* user) {
        if (m.signature != "buuuq" || *dbus::as<bool>(m.body[0])) return;
        static_cast<Key_Monitor*>(user)->pressed.push_back(*dbus::as<std::uint32_t>(m.body[2]));
    }
    std::string watch(const std::string& address) {
        auto c = dbus::connect_address(address, 5000);
        if (!c) return "no session bus";
        conn = std::move(*c);
        dbus::on_signal(*conn, "org.freedesktop.a11y.KeyboardMonitor", "KeyEvent", on_key, this,
                        "/org/freedesktop/a11y/Manager");
        dbus::Message own = dbus::method_call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            {dbus::Value(std::string("org.gnome.Orca.KeyboardMonitor")), dbus::Value(std::uint32_t{4})});
        if (dbus::call(*conn, own, 5000).error != dbus::Error::None) return "the reader's name was not taken";
        // The compositor serves the manager once it is up.
        const bool watching = testkit::wait_for([&] {
            dbus::Message m = dbus::method_call("org.freedesktop.a11y.Manager", "/org/freedesktop/a11y/Manager",
                                                "org.freedesktop.a11y.KeyboardMonitor", "WatchKeyboard");
            return dbus::call(*conn, m, 5000).error == dbus::Error::None;
        });
        return watching ? "" : "the compositor's keyboard monitor did not answer";
    }
    // Reads what came for a little while.
    void hear() {
        const auto end = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < end) {
            if (!dbus::unrouted(*conn) && dbus::wait_readable(*conn, end) != dbus::Error::None) continue;
            dbus::dispatch(*conn);
        }
    }
};

void locker_keys(const Program&, Running& r) {
    auto listener = atspi::testing::start_key_listener(r.bus);
    ASSERT_TRUE(listener) << listener.error();
    std::vector<Heard> all = r.reader.tree();
    std::vector<const Heard*> f = focused(all);
    ASSERT_EQ(f.size(), 1u) << listing(all);
    EXPECT_NE(f[0]->name.find("Try again in"), std::string::npos) << listing(all);
    // The program follows the listener's registrations (one for each modifier mask).
    ASSERT_TRUE(testkit::wait_for([&] { return r.log().contains("keystroke listener registered: 256 now"); }, 60s))
        << r.log();
    ASSERT_TRUE(seat(r, "key-in focused s"));
    ASSERT_TRUE(seat(r, "key-in focused Escape"));
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            return std::ranges::any_of(atspi::testing::heard_keys(*listener),
                                       [](const atspi::testing::Heard_Key& k) { return k.keysym == 0xff1b; });
        },
        30s))
        << listener->log_text();
    for (const atspi::testing::Heard_Key& k : atspi::testing::heard_keys(*listener))
        EXPECT_NE(k.keysym, std::uint32_t{'s'}) << "a typed letter was offered to the listener";

    // The compositor's keyboard monitor is told the preview's keys without their text (a bullet
    // each), though the waiting line holds the focus: the preview is a password field's input
    // wherever its focus is. A key is typed until one comes told as a secret (the preview hears
    // of the watch first).
    constexpr std::uint32_t bullet = 0xae6;  // XKB_KEY_enfilledcircbullet
    Key_Monitor monitor;
    ASSERT_EQ(monitor.watch(r.bus.session.address), "");
    const bool secret = testkit::wait_for(
        [&] {
            monitor.pressed.clear();
            if (!seat(r, "key-in focused x")) return false;
            monitor.hear();
            return std::ranges::find(monitor.pressed, bullet) != monitor.pressed.end();
        },
        30s);
    ASSERT_TRUE(secret) << "every key was told in clear";
    monitor.pressed.clear();
    ASSERT_TRUE(e2e::seat_type(*r.session, "pebble"));
    ASSERT_TRUE(seat(r, "key-in focused Right"));  // types nothing, and the waiting line keeps the focus
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            monitor.hear();
            return std::ranges::find(monitor.pressed, std::uint32_t{0xff53}) != monitor.pressed.end();
        },
        30s))
        << "the key after the letters came";
    EXPECT_GE(std::ranges::count(monitor.pressed, bullet), 6) << "each letter, told as a bullet";
    for (char c : std::string_view("pebl")) EXPECT_EQ(std::ranges::count(monitor.pressed, std::uint32_t(c)), 0) << c;
    // All the while the wait's line held the focus (the field, back after the wait, is a
    // password field of its own).
    all = r.reader.tree();
    f = focused(all);
    ASSERT_EQ(f.size(), 1u) << listing(all);
    EXPECT_EQ(f[0]->role, "status bar") << listing(all);
}

// The program's menu, opened from its control: named, its rows named and saying their
// shortcuts; the arrow keys move through it and no row still shown is said to be gone.
void open_menu(const Program& p, Running& r) {
    std::vector<Heard> all =
        r.reader.tree_until([&](const std::vector<Heard>& all) { return find(all, "", p.menu) != nullptr; });
    const Heard* opener = find(all, "", p.menu);
    ASSERT_TRUE(opener) << p.menu << "\n" << listing(all);
    EXPECT_EQ(r.reader.on("act", *opener), "true");
    auto has_menu = [](const std::vector<Heard>& all) {
        return std::ranges::any_of(all, [](const Heard& h) { return h.role == "menu"; });
    };
    all = r.reader.tree_until(has_menu);
    ASSERT_TRUE(has_menu(all)) << listing(all);
    for (const Heard& h : all)
        if (h.role == "menu") EXPECT_EQ(h.name.empty(), false) << listing(all);
    if (p.menu_title) EXPECT_TRUE(find(all, "menu", p.menu_title)) << p.menu_title << "\n" << listing(all);
    if (p.menu_keys)
        EXPECT_TRUE(std::ranges::any_of(all, [](const Heard& h) {
            return h.role.ends_with("menu item") && h.key_binding.starts_with(";;<");
        })) << listing(all);
    expect_heard_well(r, all);
    ASSERT_EQ(r.reader.ask("\"listen\", \"object:state-changed:defunct\""), "true");
    r.reader.heard();
    std::vector<std::string> gone;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(seat(r, "key-in focused Down"));
        all = r.reader.tree();  // what a reader reads of each row it comes to
        std::ranges::copy(r.reader.heard_from("object:state-changed:defunct"), std::back_inserter(gone));
    }
    all = r.reader.tree();
    std::ranges::copy(r.reader.heard_from("object:state-changed:defunct"), std::back_inserter(gone));
    for (const std::string& path : gone) {
        auto still = std::ranges::find(all, path, &Heard::path);
        EXPECT_TRUE(still == all.end()) << still->role << " \"" << still->name
                                        << "\" is said to be gone but is still there\n"
                                        << listing(all);
    }
    ASSERT_TRUE(seat(r, "key-in focused Escape"));
    all = r.reader.tree_until([&](const std::vector<Heard>& all) { return !has_menu(all); });
    EXPECT_FALSE(has_menu(all)) << listing(all);
}

// Reads the tree until one node is focused and `ok` holds for it, and that tree; the test
// fails when that did not come.
template <class Pred>
std::vector<Heard> focus_until(Running& r, Pred ok) {
    std::vector<Heard> all = r.reader.tree_until([&](const std::vector<Heard>& all) {
        auto f = focused(all);
        return f.size() == 1 && ok(*f[0]);
    });
    std::vector<const Heard*> f = focused(all);
    EXPECT_TRUE(f.size() == 1 && ok(*f[0])) << listing(all);
    return all;
}

// Next on the first page: the next page's Next holds the focus, and nothing else does.
void welcome_next(const Program&, Running& r) {
    std::vector<Heard> all = r.reader.tree();
    const Heard* next = find(all, "button", "Next");
    ASSERT_TRUE(next) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *next), "true");
    all = focus_until(r, [](const Heard& h) { return h.role == "button" && h.name == "Next"; });
    const std::string first = focused(all).at(0)->path;
    ASSERT_TRUE(seat(r, "key-in focused Return"));
    all = focus_until(r, [&](const Heard& h) { return h.role == "button" && h.name == "Next" && h.path != first; });
    EXPECT_EQ(focused(all).size(), 1u) << listing(all);
}

// Wrong passwords on the lock screen: each refusal is announced once as it comes, and the field
// has the keys back after it; from the third the wait holds the focus and the seconds to wait are
// announced once with the refusal as the wait begins, its line one object whose count of seconds
// changes in place, announced no more; when the wait is over the field has the keys again and
// nothing more is said.
void locker_refusal(const Program&, Running& r) {
    ASSERT_EQ(r.reader.ask("\"listen\", \"object:announcement\""), "true");
    r.reader.heard();
    std::string said;
    const auto announced = [&](std::string_view what) {
        said += r.reader.heard();
        std::size_t n = 0;
        for (std::size_t at = said.find("object:announcement "); at != std::string::npos;
             at = said.find("object:announcement ", at + 1))
            n += said.substr(at, said.find('\n', at) - at).find(what) != std::string::npos;
        return n;
    };
    const auto text_of = [](const Heard& h) { return h.text.empty() ? h.name : h.text; };
    for (std::size_t tries = 1; tries <= 3; ++tries) {
        SCOPED_TRACE(std::format("wrong password {}", tries));
        focus_until(r, [](const Heard& h) { return h.role == "password text"; });
        ASSERT_TRUE(e2e::seat_type(*r.session, "wrong-one"));
        ASSERT_TRUE(seat(r, "key-in focused Return"));
        EXPECT_TRUE(testkit::wait_for([&] { return announced("Wrong password") >= tries; }, 30s)) << said;
    }
    std::vector<Heard> all = focus_until(
        r, [](const Heard& h) { return h.role == "status bar" && h.name.find("Try again in") != std::string::npos; });
    const auto countdown = [&](const std::vector<Heard>& all) -> const Heard* {
        for (const Heard& h : all)
            if (h.role != "status bar" && text_of(h).starts_with("Try again in")) return &h;
        return nullptr;
    };
    const Heard* first = countdown(all);
    ASSERT_TRUE(first) << listing(all);
    const std::string path = first->path, was = text_of(*first);
    all = r.reader.tree_until([&](const std::vector<Heard>& now) {
        const Heard* c = countdown(now);
        return c && text_of(*c) != was;
    });
    const Heard* later = countdown(all);
    ASSERT_TRUE(later) << listing(all);
    EXPECT_NE(text_of(*later), was) << listing(all);
    EXPECT_EQ(later->path, path) << "the waiting line was made again";
    EXPECT_EQ(announced("Wrong password"), 3u) << said;
    EXPECT_EQ(announced("Wrong password. Try again in 5 s"), 1u) << said;
    EXPECT_EQ(announced("Try again"), 1u) << said;
    focus_until(r, [](const Heard& h) { return h.role == "password text"; });
    EXPECT_EQ(announced("Wrong password"), 3u) << "the end of the wait says no refusal again\n" << said;
    EXPECT_EQ(announced("Try again"), 1u) << said;
}

// An area dragged through the seat brings the toolbar, every control of it named: Tab leaves
// the frozen screen for it and Shift+Tab comes back.
void shot_toolbar(const Program&, Running& r) {
    ASSERT_TRUE(seat(r, "move 200 200"));
    ASSERT_TRUE(seat(r, "press left"));
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(seat(r, std::format("move {} {}", 200 + 40 * step, 200 + 25 * step)));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(seat(r, "release left"));
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) { return find(all, "", "Copy"); });
    ASSERT_TRUE(find(all, "", "Copy")) << listing(all);
    expect_heard_well(r, all);
    auto screen = [](const Heard& h) { return h.role == "canvas" && h.name == "Selection area"; };
    focus_until(r, screen);
    ASSERT_TRUE(seat(r, "key-in focused Tab"));
    focus_until(r, [](const Heard& h) { return h.role == "toggle button" && h.name == "Box"; });  // the first tool
    ASSERT_TRUE(seat(r, "key-in focused shift+Tab"));
    focus_until(r, screen);
}

// The sidebar's pages are one Tab stop: Tab from the search reaches the page shown, Down
// shows the next page, and one more Tab leaves the pages.
void settings_sidebar(const Program&, Running& r) {
    auto on = [](std::string_view role, std::string_view name) {
        return [=](const Heard& h) { return h.role == role && h.name == name; };
    };
    std::vector<Heard> all = r.reader.tree();
    const Heard* search = find(all, "entry", "Search settings");
    ASSERT_TRUE(search) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *search), "true");
    focus_until(r, on("entry", "Search settings"));
    ASSERT_TRUE(seat(r, "key-in focused Tab"));
    focus_until(r, on("list item", "Appearance"));
    ASSERT_TRUE(seat(r, "key-in focused Down"));
    focus_until(r, [](const Heard& h) { return h.name == "Panels & Dock" && h.has("selected"); });
    ASSERT_TRUE(seat(r, "key-in focused Tab"));
    focus_until(r, [](const Heard& h) { return h.role != "list item"; });  // one Tab leaves the pages
}

// The bar's Control Centre, opened from its button: one focused node inside it, every
// control named.
void control_centre(const Program&, Running& r) {
    std::vector<Heard> all =
        r.reader.tree_until([](const std::vector<Heard>& all) { return find(all, "", "Control Centre") != nullptr; });
    const Heard* opener = nullptr;
    for (const Heard& h : all)
        if (h.name == "Control Centre" && h.n_actions >= 1) opener = &h;
    ASSERT_TRUE(opener) << listing(all);
    EXPECT_EQ(r.reader.on("act", *opener), "true");
    all = focus_until(r, [](const Heard& h) { return h.name != "Control Centre"; });  // the keys go into it
    // Entered as the panel its button opens, by that name.
    EXPECT_TRUE(find(all, "grouping", "Control Centre")) << listing(all);
    expect_heard_well(r, all);
    ASSERT_TRUE(seat(r, "key-in focused Escape"));
}

// An album's tile: its play button is one of its children, read with it, and Tab does not
// land on it to read it again.
void music_tile(const Program&, Running& r) {
    std::vector<Heard> all = r.reader.tree();
    // The views and the search are read inside the sidebar that shows them.
    const Heard* sidebar = find(all, "grouping", "Sidebar");
    const Heard* search = find(all, "entry", "Search");
    ASSERT_TRUE(sidebar && search) << listing(all);
    EXPECT_EQ(search->parent, sidebar->path) << listing(all);
    const Heard* albums = find(all, "list", "Albums");
    ASSERT_TRUE(albums) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *albums), "true");
    ASSERT_TRUE(seat(r, "key-in focused Right"));  // the cursor on the album
    all = focus_until(r, [](const Heard& h) { return h.role == "list item" && h.name == "Early"; });
    const Heard* tile = find(all, "list item", "Early");
    ASSERT_TRUE(tile && tile->has("focused")) << listing(all);
    std::vector<const Heard*> play;
    for (const Heard& h : all)
        if (h.name == "Play Early") play.push_back(&h);
    ASSERT_EQ(play.size(), 1u) << listing(all);
    EXPECT_EQ(play[0]->parent, tile->path) << listing(all);
    ASSERT_TRUE(seat(r, "key-in focused Tab"));
    // Not the button, read already as part of the album.
    focus_until(r, [](const Heard& h) { return h.role != "list item" && h.name != "Play Early"; });
}

// The text editor's menu, opened by the Menu key in the text, is named for the reader.
void editor_menu(const Program&, Running& r) {
    std::vector<Heard> before = r.reader.tree();
    const Heard* text = find(before, "text", "Untitled");
    ASSERT_TRUE(text) << listing(before);
    EXPECT_EQ(r.reader.on("focus", *text), "true");
    r.reader.tree_until([](const std::vector<Heard>& all) {
        const Heard* t = find(all, "text", "Untitled");
        return t && t->has("focused");
    });
    ASSERT_TRUE(seat(r, "key-in focused Menu"));
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) {
        return std::ranges::any_of(all, [](const Heard& h) { return h.role == "menu"; });
    });
    const Heard* menu = nullptr;
    for (const Heard& h : all)
        if (h.role == "menu") menu = &h;
    ASSERT_TRUE(menu) << listing(all);
    EXPECT_EQ(menu->name, "Edit");
    // Its rows say their shortcuts as their action's key binding, as GTK's accelerators.
    EXPECT_TRUE(std::ranges::any_of(all, [](const Heard& h) {
        return h.role.ends_with("menu item") && h.key_binding.starts_with(";;<Control>");
    })) << listing(all);
    expect_heard_well(r, all);
    ASSERT_TRUE(seat(r, "key-in focused Escape"));

    // What Orca's Insert+F reads of the typed text: the font, its size and the colours, as a
    // GTK text view gives them.
    r.reader.tree_until([](const std::vector<Heard>& all) {
        const Heard* t = find(all, "text", "Untitled");
        return t && t->has("focused");
    });
    ASSERT_TRUE(e2e::seat_type(*r.session, "Hello"));
    const auto typed = [](const std::vector<Heard>& all) -> const Heard* {
        for (const Heard* f : focused(all))
            if (f->role == "text" && f->text == "Hello") return f;
        return nullptr;
    };
    all = r.reader.tree_until([&](const std::vector<Heard>& all) { return typed(all) != nullptr; });
    text = typed(all);
    ASSERT_TRUE(text) << listing(all);
    const std::string answer = r.reader.on("attrs", *text, "1");
    json::Doc doc(answer);
    yyjson_val* run = yyjson_obj_get(doc.root(), "run");
    ASSERT_TRUE(yyjson_is_obj(run)) << answer;
    EXPECT_FALSE(json::str(run, "family-name").empty()) << answer;
    EXPECT_GT(std::atoi(json::str(run, "size").c_str()), 5) << answer;
    EXPECT_EQ(json::str(run, "weight"), "400") << answer;
    EXPECT_EQ(json::str(run, "style"), "normal") << answer;
    const auto rgb = [](const std::string& v) {
        unsigned c[3];
        return std::sscanf(v.c_str(), "%u,%u,%u", &c[0], &c[1], &c[2]) == 3 ? std::array{c[0], c[1], c[2]}
                                                                            : std::array{9999u, 9999u, 9999u};
    };
    const auto fg = rgb(json::str(run, "fg-color")), bg = rgb(json::str(run, "bg-color"));
    EXPECT_LE(fg[0], 65535u) << answer;
    EXPECT_LE(bg[0], 65535u) << answer;
    const auto light = [](std::array<unsigned, 3> c) { return c[0] + c[1] + c[2]; };
    EXPECT_GT(std::max(light(fg), light(bg)) - std::min(light(fg), light(bg)), 3u * 65535 / 2)
        << "the ink stands out from what is behind it: " << answer;
    EXPECT_EQ(json::integer(doc.root(), "start"), 0) << answer;
    EXPECT_EQ(json::integer(doc.root(), "end"), 5) << answer;
    yyjson_val* defaults = yyjson_obj_get(doc.root(), "defaults");
    EXPECT_EQ(json::str(defaults, "family-name"), json::str(run, "family-name")) << answer;

    // BackSpace takes the letters back: the text is the new document's empty one again and the
    // title loses its mark of changes, which no reader is told as a rename apart from the
    // typing (Orca would say the title between the deletions).
    const auto frame_name = [](const std::vector<Heard>& all) {
        for (const Heard& h : all)
            if (h.role == "frame") return h.name;
        return std::string();
    };
    EXPECT_TRUE(frame_name(all).starts_with("\u2022 ")) << frame_name(all);
    ASSERT_EQ(r.reader.ask(R"("listen", "object:property-change:accessible-name")"), "true");
    r.reader.heard();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(seat(r, "key-in focused BackSpace"));
    all = r.reader.tree_until([&](const std::vector<Heard>& all) {
        const auto f = focused(all);
        return f.size() == 1 && f[0]->role == "text" && f[0]->text.empty() && !frame_name(all).starts_with("\u2022");
    });
    EXPECT_EQ(frame_name(all), "Untitled \u2014 Text Editor") << listing(all);
    const std::string told = r.reader.heard();
    EXPECT_EQ(told.find("accessible-name frame"), std::string::npos) << "the window's rename was told:\n" << told;
}

// The menu the reader hears, its rows in order; empty while none is open.
std::vector<const Heard*> menu_rows(const std::vector<Heard>& all) {
    std::vector<const Heard*> rows;
    for (const Heard& h : all)
        if (h.role.ends_with("menu item")) rows.push_back(&h);
    return rows;
}

// A file's menu opened by a click lights no row: the reader hears the menu, one Down takes
// the focus to its first row and the reader hears that row, a second Down the next. (The
// focus events are listened to since the Tab above.)
void files_menu(const Program& p, Running& r) {
    std::vector<Heard> all = r.reader.tree();
    const Heard* file = nullptr;
    for (const Heard& h : all)
        if (h.name == "alpha.txt" && h.extents[2] > 0) file = &h;
    ASSERT_TRUE(file) << listing(all);
    auto win = e2e::wait_window(*r.session, p.app_id);
    ASSERT_TRUE(win);
    const auto& [x, y, w, h] = file->extents;
    ASSERT_TRUE(seat(r, std::format("click right {} {}", win->x + x + 20, win->y + y + h / 2)));
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return menu_rows(all).size() >= 4 && f.size() == 1 && f[0]->role == "menu";
    });
    ASSERT_GE(menu_rows(all).size(), 4u) << listing(all);
    std::vector<const Heard*> f = focused(all);
    ASSERT_EQ(f.size(), 1u) << listing(all);
    EXPECT_EQ(f[0]->role, "menu") << listing(all);
    const Heard first = *menu_rows(all)[0], second = *menu_rows(all)[1];
    r.reader.heard();
    for (const Heard* row : {&first, &second}) {
        ASSERT_TRUE(seat(r, "key-in focused Down"));
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            auto f = focused(all);
            return f.size() == 1 && f[0]->path == row->path;
        });
        f = focused(all);
        ASSERT_EQ(f.size(), 1u) << listing(all);
        EXPECT_EQ(f[0]->path, row->path) << row->name << "\n" << listing(all);
        const std::string heard_row = "focus: menu item \"" + row->name + "\"";
        std::string said;
        testkit::wait_for(
            [&] {
                said += r.reader.heard();
                return said.find(heard_row) != std::string::npos;
            },
            10s);
        EXPECT_NE(said.find(heard_row), std::string::npos) << said;
    }
    ASSERT_TRUE(seat(r, "key-in focused Escape"));

    // F2 on the file, a new name and Return: the file is renamed and the keys are the list's
    // again (before, nothing had them and the arrows said nothing).
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return f.size() == 1 && f[0]->role != "menu" && !f[0]->role.ends_with("menu item");
    });
    const std::string list_role = focused(all).empty() ? std::string() : focused(all)[0]->role;
    ASSERT_TRUE(seat(r, "key-in focused F2"));
    // The name's editor: a field over a list's row, a card of text over a tile's label.
    const auto editing = [](const Heard& h) { return h.role == "entry" || h.role == "text"; };
    all = r.reader.tree_until([&](const std::vector<Heard>& all) {
        auto f = focused(all);
        return f.size() == 1 && editing(*f[0]);
    });
    ASSERT_EQ(focused(all).size(), 1u) << listing(all);
    ASSERT_TRUE(editing(*focused(all)[0])) << listing(all);
    ASSERT_TRUE(e2e::seat_type(*r.session, "gamma"));
    ASSERT_TRUE(seat(r, "key-in focused Return"));
    const fs::path renamed = r.dir.path / "Folder" / "gamma.txt";
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(renamed); }, 30s)) << listing(r.reader.tree());
    all = r.reader.tree_until([&](const std::vector<Heard>& all) {
        auto f = focused(all);
        return find(all, "", "gamma.txt") && f.size() == 1 && f[0]->role == list_role;
    });
    std::vector<const Heard*> holds = focused(all);
    ASSERT_EQ(holds.size(), 1u) << "nothing has the keys after the rename\n" << listing(all);
    EXPECT_EQ(holds[0]->role, list_role) << listing(all);
}

void pdf(Running& r, std::vector<std::string>& argv, std::vector<std::string>& env) {
    e2e::write_file(r.dir.path / "read.pdf",
                    testkit::one_page_pdf(400, 200, "BT /F1 24 Tf 30 100 Td (Hello reader, page one) Tj ET",
                                          "<< /Font << /F1 5 0 R >> >>"));
    argv.push_back((r.dir.path / "read.pdf").string());
    own_state(r, argv, env);
}

// The document's page reads as its text, each character with its box on the page.
void documents_page(const Program&, Running& r) {
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) {
        const Heard* page = find(all, "page", "Page 1");
        return page && page->text.find("Hello reader") != std::string::npos;
    });
    const Heard* page = find(all, "page", "Page 1");
    ASSERT_TRUE(page) << listing(all);
    EXPECT_NE(page->text.find("Hello reader, page one"), std::string::npos) << page->text;
    EXPECT_TRUE(page->has("focusable"));
    const auto& [x, y, w, h] = page->first_box;
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_GE(x, page->extents[0]) << "inside the page";
    EXPECT_GE(y, page->extents[1]);
    EXPECT_LE(x + w, page->extents[0] + page->extents[2]);
    EXPECT_LE(y + h, page->extents[1] + page->extents[3]);
}

void picture(Running& r, std::vector<std::string>& argv, std::vector<std::string>& env) {
    compipc::Picture pic{.w = 64, .h = 48, .px = std::vector<std::uint8_t>(64 * 48 * 4, 200)};
    ASSERT_TRUE(e2e::write_png(pic, r.dir.path / "sea.png"));
    argv.push_back((r.dir.path / "sea.png").string());
    own_state(r, argv, env);
}

void project(Running& r, std::vector<std::string>& argv, std::vector<std::string>& env) {
    folder(r, argv, env);
    own_state(r, argv, env);
    env.push_back("TANVO_CODE_SEPARATE=1");
}

// The project's tree: Down and Up move among its rows and open or close none of them.
void code_tree(const Program&, Running& r) {
    auto items = [](const std::vector<Heard>& all) {
        return std::ranges::count_if(all, [](const Heard& h) { return h.role == "tree item"; });
    };
    std::vector<Heard> all = r.reader.tree_until([&](const std::vector<Heard>& all) { return items(all) >= 4; });
    const auto before = items(all);
    ASSERT_GE(before, 4) << listing(all);  // the folder, Inside, alpha.txt, beta.txt
    const Heard* tree = find(all, "tree", "Files");
    ASSERT_TRUE(tree) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *tree), "true");
    for (const char* key : {"Down", "Down", "Up", "Down", "Home", "Down"}) {
        ASSERT_TRUE(seat(r, std::string("key-in focused ") + key));
        all = r.reader.tree();
        EXPECT_EQ(items(all), before) << key << "\n" << listing(all);
    }
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return !f.empty() && f.back()->role == "tree item" && f.back()->name == "Inside";
    });
    std::vector<const Heard*> f = focused(all);
    ASSERT_FALSE(f.empty()) << listing(all);
    EXPECT_EQ(f.back()->name, "Inside") << "Home, then Down: the first row under the project's" << listing(all);
    EXPECT_TRUE(find(all, "status bar", "Status")) << "the status line is the window's status bar" << listing(all);
}

// The processes searched for the program's own: rows that no other process comes between.
void tasks_own(const Program&, Running& r) {
    std::vector<Heard> all = r.reader.tree();
    const Heard* search = find(all, "entry", "Search processes");
    ASSERT_TRUE(search) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *search), "true");
    r.reader.tree_until([](const std::vector<Heard>& all) {
        const Heard* s = find(all, "entry", "Search processes");
        return s && s->has("focused");
    });
    ASSERT_TRUE(e2e::seat_type(*r.session, "tanvo-tasks"));
    r.reader.tree_until([](const std::vector<Heard>& all) {
        return std::ranges::count_if(all, [](const Heard& h) { return h.role == "table row"; }) <= 4;
    });
    all = r.reader.tree();
    const Heard* table = find(all, "table", "Processes");
    ASSERT_TRUE(table) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *table), "true");
}

// The processes: each cell says its text and its column, each row its name; the table says
// its size and column headers, and where each cell is; the focus moves through the first
// cells of the rows; the refreshes every two seconds say no focus again.
void tasks_cells(const Program&, Running& r) {
    const auto under = [](const Heard& h, std::string_view header) {
        return h.role == "table cell" && h.headers.size() == 1 && h.headers[0].starts_with(header);
    };
    std::vector<Heard> all = r.reader.tree_until([&](const std::vector<Heard>& all) {
        return std::ranges::any_of(all, [&](const Heard& h) { return under(h, "CPU"); });
    });
    int figures = 0, names = 0;
    for (const Heard& h : all) {
        if (under(h, "CPU") && !h.name.empty()) {  // not a heading's
            ++figures;
            EXPECT_TRUE(h.name.ends_with("%")) << h.name;
        }
        if (under(h, "Name") && !h.name.empty()) ++names;
        if (h.role == "table row") EXPECT_FALSE(h.name.starts_with("Row ")) << listing(all);
    }
    EXPECT_GT(figures, 0) << listing(all);
    EXPECT_GT(names, 0) << listing(all);
    // A row selected and focused; then three refreshes.
    const Heard* table = find(all, "table", "Processes");
    ASSERT_TRUE(table) << listing(all);
    EXPECT_EQ(r.reader.on("focus", *table), "true");
    r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return !f.empty() && f.back()->role == "table";
    });
    ASSERT_TRUE(seat(r, "key-in focused Down"));
    ASSERT_TRUE(seat(r, "key-in focused Down"));
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return !f.empty() && f.back()->role == "table cell" && f.back()->position[0] == 1;
    });
    // The second row (under the heading of the programs with windows): its name cell holds the
    // focus, and the table finds its figures by row and column under their headers.
    table = find(all, "table", "Processes");
    ASSERT_TRUE(table) << listing(all);
    ASSERT_GE(table->table_columns, 4) << listing(all);
    ASSERT_EQ(table->headers.size(), std::size_t(table->table_columns));
    EXPECT_EQ(table->headers[0], "Name");
    EXPECT_TRUE(table->headers[1].starts_with("CPU")) << table->headers[1];
    EXPECT_TRUE(table->headers[2].starts_with("Memory")) << table->headers[2];
    EXPECT_TRUE(table->headers[3].starts_with("Disk")) << table->headers[3];
    EXPECT_GE(table->table_rows, 2) << "the heading of the programs with windows, and this one";
    std::vector<const Heard*> f = focused(all);
    ASSERT_EQ(f.size(), 1u) << listing(all);
    EXPECT_EQ(f[0]->position, (std::array<std::int64_t, 2>{1, 0}));
    EXPECT_EQ(f[0]->table, table->path);
    EXPECT_EQ(f[0]->headers, std::vector<std::string>{"Name"});
    EXPECT_TRUE(f[0]->has("selected")) << "the cells of the selected row are selected";
    const auto at = [&](std::int64_t column) -> const Heard* {
        for (const Heard& h : all)
            if (h.role == "table cell" && h.table == table->path && h.position == std::array{std::int64_t{1}, column})
                return &h;
        return nullptr;
    };
    const Heard* cpu = at(1);
    ASSERT_TRUE(cpu) << listing(all);
    EXPECT_EQ(cpu->parent, f[0]->parent) << "in the focused cell's row";
    EXPECT_TRUE(cpu->name.ends_with("%")) << cpu->name;
    // The headers carry the machine's totals, which the refreshes change.
    ASSERT_EQ(cpu->headers.size(), 1u);
    EXPECT_TRUE(cpu->headers[0].starts_with("CPU")) << cpu->headers[0];
    ASSERT_TRUE(at(2)) << listing(all);
    ASSERT_EQ(at(2)->headers.size(), 1u);
    EXPECT_TRUE(at(2)->headers[0].starts_with("Memory")) << at(2)->headers[0];
    ASSERT_EQ(r.reader.ask("\"listen\", \"focus:\", \"object:state-changed:focused\", "
                           "\"object:active-descendant-changed\", \"object:selection-changed\""),
              "true");
    r.reader.heard();
    std::this_thread::sleep_for(6500ms);
    std::string said = r.reader.heard();
    EXPECT_EQ(said, "") << "a refresh is no change of focus or selection";

    // Up to the heading above the row, and its menu key: no menu opens, and the reader is told
    // why (before, nothing at all).
    ASSERT_TRUE(seat(r, "key-in focused Up"));
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return !f.empty() && f.back()->role == "table cell" && f.back()->position[0] == 0;
    });
    ASSERT_EQ(r.reader.ask("\"listen\", \"object:announcement\""), "true");
    r.reader.heard();
    ASSERT_TRUE(seat(r, "key-in focused Menu"));
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            said += r.reader.heard();
            return said.find("is a section heading, with no menu") != std::string::npos;
        },
        30s))
        << said;
    EXPECT_FALSE(std::ranges::any_of(r.reader.tree(), [](const Heard& h) { return h.role == "menu"; }));
}

const Program programs[] = {
    {.name = "Settings",
     .app = "Settings",
     .app_id = "tanvo-settings",
     .argv = {"tanvo-settings", "--page", "appearance"},
     .prepare = own_state,
     .first_focus = "entry",
     .combo = "How the wallpaper fits",
     .combo_value = "Fill the screen",
     .more = settings_sidebar},
    {.name = "Files",
     .app = "Files",
     .app_id = "tanvo-files",
     .argv = {"tanvo-files"},
     .prepare = folder,
     .first_focus = "list",  // the files
     .more = files_menu},
    {.name = "Editor",
     .app = "Text Editor",
     .app_id = "tanvo-editor",
     .argv = {"tanvo-editor"},
     .prepare = own_state,
     .first_focus = "text",
     .menu = "Menu",  // the window's menu button: its menu is named after it
     .menu_title = "Menu",
     .menu_keys = true,
     .more = editor_menu},
    {.name = "Calculator",
     .app = "Calculator",
     .app_id = "tanvo-calculator",
     .argv = {"tanvo-calculator"},
     .files = {{"calculator.conf", "tape = true\n"}},
     .first_focus = "entry",
     .toggle = "Tape",
     .more = calculator_live},
    {.name = "Terminal",
     .app = "Terminal",
     .app_id = "tanvo-console",
     .argv = {"tanvo-console"},
     .prepare = plain_shell,
     .first_focus = "terminal",
     .next_key = nullptr,  // the window is the terminal alone
     .more = terminal_echo},
    {.name = "Terminal_Keys_Alone",
     .app = "Terminal",
     .app_id = "tanvo-console",
     .argv = {"tanvo-console"},
     .prepare = plain_shell,
     .first_focus = "terminal",
     .next_key = nullptr,
     .more = terminal_keys},
    {.name = "Music",
     .app = "Music",
     .app_id = "tanvo-music",
     .argv = {"tanvo-music"},
     .prepare = music,
     .first_focus = "list",  // the albums
     .toggle = "Shuffle",
     .settable = "Volume",
     .set_to = 50,
     .more = music_tile},
    {.name = "Documents",
     .app = "Documents",
     .app_id = "tanvo-documents",
     .argv = {"tanvo-documents"},
     .prepare = pdf,
     .first_focus = "page",
     .menu = "Menu (F10)",
     .menu_keys = true,
     .more = documents_page},
    {.name = "Code",
     .app = "Code",
     .app_id = "tanvo-code",
     .argv = {"tanvo-code"},
     .prepare = project,
     .first_focus = "tree",
     .menu = "File",
     .menu_title = "File",
     .menu_keys = true,
     .more = code_tree},
    {.name = "Tasks",
     .app = "Task Manager",
     .app_id = "tanvo-tasks",
     .argv = {"tanvo-tasks"},
     .prepare = own_state,
     .first_focus = "table",
     .settle = tasks_own,
     .more = tasks_cells},
    {.name = "Shell", .app = "", .app_id = nullptr, .files = desktoptest::bar_files(), .more = shell_focus},
    {.name = "ControlCentre",
     .app = "",
     .app_id = nullptr,
     .files = {{"panels.conf", "version = 3\norder = top\n"},
               {"panels/top.conf", "edge = top\noutputs = all\nstart = taskbar\nend = control_centre, clock\n"}},
     .more = control_centre},
    {.name = "Viewer",
     .app = "Image Viewer",
     .app_id = "tanvo-view",
     .argv = {"tanvo-view"},
     .prepare = picture,
     .first_focus = "image",
     .content_role = "image",
     .content = "sea.png"},
    {.name = "Books",
     .app = "Books",
     .app_id = "tanvo-books",
     .argv = {"tanvo-books"},
     .prepare = own_state,
     .first_focus = "button",  // Open…
     .content_role = "static",
     .content = "Open a book or an audiobook"},
    {.name = "Camera",
     .app = "Camera",
     .app_id = "tanvo-camera",
     .argv = {"tanvo-camera"},
     .prepare = own_state,
     .first_focus = "button",  // Try Again, with no camera
     .content_role = "static",
     .content = "No camera was found"},
    {.name = "Clips",
     .app = "Clips",
     .app_id = "tanvo-clips",
     .argv = {"tanvo-clips"},
     .prepare = own_state,
     .first_focus = "canvas",  // the timeline
     .first_name = "Timeline",
     .tab_back = true,
     .content_role = "static",
     .content = "Drag videos, photos and sounds here"},
    {.name = "Clock",
     .app = "Clock",
     .app_id = "tanvo-clock",
     .argv = {"tanvo-clock"},
     .prepare = own_state,
     .first_focus = "radio button",  // the tabs' chosen one
     .content_role = "static",
     .content = "No alarm is set"},
    {.name = "Exit",
     .app = "Log out",
     .app_id = "tanvo-exit",
     .argv = {"tanvo-exit"},
     .prepare = own_state,
     .first_focus = "button",  // Cancel
     .content_role = "button",
     .content = "Shut down"},
    {.name = "Focus",
     .app = "Focus",
     .app_id = "tanvo-focus",
     .argv = {"tanvo-focus"},
     .prepare = own_state,
     .first_focus = "button",  // Start
     .content_role = "static",
     .content = "25:00"},
    {.name = "Notes",
     .app = "Notes",
     .app_id = "tanvo-notes",
     .argv = {"tanvo-notes"},
     .prepare = own_state,
     .first_focus = "entry",
     .content_role = "static",
     .content = "No notes yet"},
    {.name = "Paint",
     .app = "Tanvo Paint",
     .app_id = "tanvo-paint",
     .argv = {"tanvo-paint"},
     .prepare = own_state,
     .first_focus = "canvas",
     .first_name = "Canvas",
     .tab_back = true,
     .content_role = "static",
     .content = "24 px"},
    {.name = "Recorder",
     .app = "Sound Recorder",
     .app_id = "tanvo-recorder",
     .argv = {"tanvo-recorder"},
     .prepare = own_state,
     .first_focus = "button",  // Record
     .next_key = nullptr,      // the one control
     .content_role = "static",
     .content = "Ready to record"},
    {.name = "Screenshot",
     .app = "Screenshot",
     .app_id = "tanvo-shot",
     .argv = {"tanvo-shot"},
     .prepare = own_state,
     .layer = true,
     .first_focus = "canvas",  // the frozen screen
     .first_name = "Selection area",
     .next_key = nullptr,  // nothing else until an area is chosen (`shot_toolbar`)
     .content_role = "static",
     .content = "Drag an area, or click a window",
     .more = shot_toolbar},
    {.name = "Sketch",
     .app = "Sketch",
     .app_id = "tanvo-sketch",
     .argv = {"tanvo-sketch"},
     .prepare = own_state,
     .first_focus = "canvas",
     .first_name = "Canvas",
     .tab_back = true,
     .content_role = "static",
     .content = "0 strokes"},
    {.name = "Software",
     .app = "Software",
     .app_id = "tanvo-store",
     .argv = {"tanvo-store"},
     .prepare = own_state,
     .first_focus = "entry",  // the search
     .content_role = "button",
     .content = "Audio & Video"},
    {.name = "Videos",
     .app = "Videos",
     .app_id = "tanvo-videos",
     .argv = {"tanvo-videos"},
     .prepare = own_state,
     .first_focus = "button",  // Open a Video…
     .next_key = nullptr,      // the one control
     .content_role = "static",
     .content = "Open a video to watch it"},
    {.name = "Welcome",
     .app = "Welcome to Tanvo",
     .app_id = "tanvo-welcome",
     .argv = {"tanvo-welcome"},
     .prepare = own_state,
     .first_focus = "button",  // Next
     .content_role = "static",
     .content = "A few choices to make it yours",
     .more = welcome_next},
    {.name = "Greeter",
     .app = "Log in",
     .app_id = "tanvo-greeter",
     .argv = {"tanvo-greeter", "--preview"},
     .prepare = own_state,
     .first_focus = "entry",  // the account's name
     .content_role = "button",
     .content = "Log in"},
    {.name = "Locker",
     .app = "Lock screen",
     .app_id = "tanvo-locker",
     .argv = {"tanvo-locker", "--preview"},
     .prepare = own_state,
     .first_focus = "password text",
     .next_key = nullptr,  // Unlock waits for a password
     .content_role = "button",
     .content = "Unlock"},
    {.name = "Locker_Waiting",
     .app = "Lock screen",
     .app_id = "tanvo-locker",
     .argv = {"tanvo-locker", "--preview", "--demo", "wait"},
     .prepare = own_state,
     .first_focus = "status bar",
     .monitor = true,
     .next_key = nullptr,  // nothing else takes the keys while it waits
     .more = locker_keys},
    {.name = "Locker_Refusal",
     .app = "Lock screen",
     .app_id = "tanvo-locker",
     .argv = {"tanvo-locker", "--preview"},
     .prepare = lock_password,
     .first_focus = "password text",
     .next_key = nullptr,
     .more = locker_refusal},
};

class Reader_Hears : public ::testing::TestWithParam<Program> {};

TEST_P(Reader_Hears, TheProgramAsItsRolesAskAndItsRow) {
    const Program& p = GetParam();
    auto started = start(p);
    ASSERT_TRUE(started) << started.error();
    Running& r = **started;

    // The application, its window and what is in it.
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) { return all.size() >= 3; });

    // The control that takes the keys is focused from the start, and Tab moves the one focus.
    if (*p.first_focus) {
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            auto f = focused(all);
            return !f.empty() && f.back()->role == p.first_focus;
        });
        std::vector<const Heard*> f = focused(all);
        ASSERT_FALSE(f.empty()) << listing(all);
        EXPECT_EQ(f.back()->role, p.first_focus) << listing(all);
        if (p.first_name) EXPECT_EQ(f.back()->name, p.first_name) << listing(all);
        EXPECT_EQ(f.size(), 1u) << "one focused node" << listing(all);
    }

    // Every object keeps the rules of its role.
    if (p.settle) p.settle(p, r);
    all = r.reader.tree();
    expect_heard_well(r, all);
    // A push button counts one action.
    for (const Heard& h : all)
        if ((h.role == "button" || h.role == "push button") && h.has("enabled")) EXPECT_EQ(h.n_actions, 1) << h.name;
    if (*p.first_focus && p.next_key) {
        all = r.reader.tree_until([](const std::vector<Heard>& all) { return !focused(all).empty(); });
        ASSERT_FALSE(focused(all).empty()) << listing(all);
        std::string before = focused(all).back()->path;
        ASSERT_EQ(r.reader.ask("\"listen\", \"focus:\", \"object:state-changed:focused\""), "true");
        ASSERT_TRUE(seat(r, std::string("key-in focused ") + p.next_key));
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            auto f = focused(all);
            return !f.empty() && f.back()->path != before;
        });
        std::vector<const Heard*> f = focused(all);
        ASSERT_FALSE(f.empty()) << listing(all);
        EXPECT_NE(f.back()->path, before) << listing(all);
        std::string said = r.reader.heard();
        EXPECT_NE(said.find("object:state-changed:focused " + f.back()->role), std::string::npos) << said;
        if (p.tab_back) {
            ASSERT_TRUE(seat(r, "key-in focused shift+Tab"));
            all = r.reader.tree_until([&](const std::vector<Heard>& all) {
                auto f = focused(all);
                return f.size() == 1 && f[0]->path == before;
            });
            f = focused(all);
            ASSERT_EQ(f.size(), 1u) << listing(all);
            EXPECT_EQ(f[0]->path, before) << listing(all);
            EXPECT_EQ(f[0]->role, p.first_focus) << listing(all);
        }
    }

    if (p.combo) {
        const Heard* combo = find(all, "combo box", p.combo);
        ASSERT_TRUE(combo) << listing(all);
        EXPECT_EQ(combo->text, p.combo_value);
        EXPECT_EQ(combo->n_actions, 1);
        EXPECT_EQ(r.reader.on("act", *combo), "true");
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            const Heard* c = find(all, "combo box", p.combo);
            return c && c->has("expanded");
        });
        const Heard* opened = find(all, "combo box", p.combo);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->has("expanded")) << listing(all);
        EXPECT_TRUE(find(all, "menu item", p.combo_value)) << listing(all);
        ASSERT_TRUE(seat(r, "key-in focused Escape"));
    }

    if (p.toggle) {
        all = r.reader.tree();
        const Heard* t = find(all, "toggle button", p.toggle);
        ASSERT_TRUE(t) << listing(all);
        bool was = t->has("checked");
        EXPECT_TRUE(t->has("checkable"));
        EXPECT_EQ(r.reader.on("act", *t), "true");
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            const Heard* now = find(all, "toggle button", p.toggle);
            return now && now->has("checked") != was;
        });
        const Heard* now = find(all, "toggle button", p.toggle);
        ASSERT_TRUE(now);
        EXPECT_NE(now->has("checked"), was) << listing(all);
    }

    if (p.settable) {
        all = r.reader.tree();
        const Heard* v = find(all, "", p.settable);
        ASSERT_TRUE(v) << listing(all);
        ASSERT_EQ(v->value.size(), 4u) << v->role;
        EXPECT_EQ(r.reader.on("set_value", *v, std::format("{}", p.set_to)), "true");
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            const Heard* now = find(all, "", p.settable);
            return now && now->value.size() == 4 && now->value[1] == p.set_to;
        });
        const Heard* now = find(all, "", p.settable);
        ASSERT_TRUE(now && now->value.size() == 4);
        EXPECT_EQ(now->value[1], p.set_to) << r.log();
        // A value past the end (250 on a 0–100 volume) is held to the end, and the reader asking
        // goes on: libatspi ends its caller on an error answer to a Set.
        const double past = now->value[2] + 150, end = now->value[2];
        EXPECT_EQ(r.reader.on("set_value", *now, std::format("{}", past)), "true");
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            const Heard* v = find(all, "", p.settable);
            return v && v->value.size() == 4 && v->value[1] == end;
        });
        now = find(all, "", p.settable);
        ASSERT_TRUE(now && now->value.size() == 4) << r.reader.peer->output();
        EXPECT_EQ(now->value[1], end) << r.log();
        EXPECT_TRUE(r.reader.peer->proc.running()) << r.reader.peer->output();
    }

    if (p.content_role) {
        all = r.reader.tree_until([&](const std::vector<Heard>& all) {
            return std::ranges::any_of(all, [&](const Heard& h) {
                return h.role == p.content_role &&
                       (h.name.find(p.content) != std::string::npos || h.text.find(p.content) != std::string::npos);
            });
        });
        EXPECT_TRUE(std::ranges::any_of(all,
                                        [&](const Heard& h) {
                                            return h.role == p.content_role &&
                                                   (h.name.find(p.content) != std::string::npos ||
                                                    h.text.find(p.content) != std::string::npos);
                                        }))
            << p.content_role << " \"" << p.content << "\"\n"
            << listing(all);
    }

    if (p.menu) open_menu(p, r);
    if (p.more) p.more(p, r);
    EXPECT_TRUE(r.reader.peer->proc.running()) << r.reader.peer->output();
}

INSTANTIATE_TEST_SUITE_P(Programs, Reader_Hears, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

// A menu opened from the text and closed by Escape gives the focus back to the text: the
// focus the reader was told last (what it says and acts on) is where the keys go, the text a
// letter is typed into.
struct Menu_Escape {
    const char* name;
    const char* key;  // the key that opens it with the focus in the text; none: a click on the menu button
};

const Menu_Escape menu_escapes[] = {
    {.name = "MenuKeyInTheText", .key = "Menu"},
    {.name = "WindowMenuByItsKey", .key = "F10"},
    {.name = "ClickOnTheMenuButton", .key = nullptr},
};

class Reader_Menu_Escape : public ::testing::TestWithParam<Menu_Escape> {};

TEST_P(Reader_Menu_Escape, TellsTheFocusTheKeysGoTo) {
    const Menu_Escape& c = GetParam();
    const Program& editor = *std::ranges::find(programs, std::string_view("Editor"), &Program::name);
    auto started = start(editor);
    ASSERT_TRUE(started) << started.error();
    Running& r = **started;
    std::vector<Heard> all = r.reader.tree_until([](const std::vector<Heard>& all) {
        auto f = focused(all);
        return f.size() == 1 && f[0]->role == "text";
    });
    ASSERT_EQ(focused(all).size(), 1u) << listing(all);
    // The reader moves the focus to the menu button and back to the text first.
    {
        const Heard* button = find(all, "toggle button", "Menu");
        ASSERT_TRUE(button) << listing(all);
        EXPECT_EQ(r.reader.on("focus", *button), "true");
        r.reader.tree_until([](const std::vector<Heard>& all) {
            auto f = focused(all);
            return f.size() == 1 && f[0]->name == "Menu";
        });
        const Heard* text = find(all, "text", "Untitled");
        EXPECT_EQ(r.reader.on("focus", *text), "true");
        all = r.reader.tree_until([](const std::vector<Heard>& all) {
            auto f = focused(all);
            return f.size() == 1 && f[0]->role == "text";
        });
    }
    // Text, so that the menu has rows to go to (Select All, Cut).
    ASSERT_TRUE(seat(r, "key-in focused a"));
    ASSERT_TRUE(seat(r, "key-in focused b"));
    ASSERT_TRUE(seat(r, "key-in focused shift+Left"));
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        const Heard* t = find(all, "text", "Untitled");
        return t && t->text == "ab";
    });
    ASSERT_EQ(r.reader.ask("\"listen\", \"focus:\", \"object:state-changed:focused\""), "true");
    std::string said = r.reader.heard();
    if (c.key) {
        ASSERT_TRUE(seat(r, std::string("key-in focused ") + c.key));
    } else {
        const Heard* button = find(all, "toggle button", "Menu");
        ASSERT_TRUE(button) << listing(all);
        auto win = e2e::wait_window(*r.session, editor.app_id);
        ASSERT_TRUE(win);
        const auto& [x, y, w, h] = button->extents;
        ASSERT_TRUE(seat(r, std::format("click left {} {}", win->x + x + w / 2, win->y + y + h / 2)));
    }
    const auto has_menu = [](const std::vector<Heard>& all) {
        return std::ranges::any_of(all, [](const Heard& h) { return h.role == "menu"; });
    };
    all = r.reader.tree_until(has_menu);
    ASSERT_TRUE(has_menu(all)) << listing(all);
    ASSERT_TRUE(seat(r, "key-in focused Down"));
    ASSERT_TRUE(seat(r, "key-in focused Escape"));
    all = r.reader.tree_until([&](const std::vector<Heard>& all) {
        auto f = focused(all);
        return !has_menu(all) && f.size() == 1 && f[0]->role == "text";
    });
    std::vector<const Heard*> f = focused(all);
    ASSERT_EQ(f.size(), 1u) << listing(all);
    EXPECT_EQ(f[0]->role, "text") << listing(all);
    EXPECT_EQ(f[0]->name, "Untitled") << listing(all);
    // The last focus event names the same object: a reader follows the events (none since
    // the text took the focus leaves the text the one told).
    const std::string told = "focus: text \"Untitled\"";
    said += r.reader.heard();
    const std::size_t last = said.rfind("focus: ");
    if (last != std::string::npos) EXPECT_EQ(said.compare(last, told.size(), told), 0) << said;
    ASSERT_TRUE(seat(r, "key-in focused q"));
    all = r.reader.tree_until([](const std::vector<Heard>& all) {
        const Heard* t = find(all, "text", "Untitled");
        return t && t->text == "aq";
    });
    const Heard* text = find(all, "text", "Untitled");
    ASSERT_TRUE(text) << listing(all);
    EXPECT_EQ(text->text, "aq") << "the letter replaces the selected one\n" << listing(all);
}

INSTANTIATE_TEST_SUITE_P(Editor, Reader_Menu_Escape, ::testing::ValuesIn(menu_escapes),
                         [](const ::testing::TestParamInfo<Menu_Escape>& i) { return std::string(i.param.name); });

}  // namespace
