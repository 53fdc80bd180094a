// The desktop's programs as Orca itself says them. One session for every row: a private bus
// with the real accessibility bus launcher and registry, the headless compositor, a
// speech-dispatcher of its own on its dummy module (no synthesizer, no sound device), and Orca
// with a home of its own writing its debug log, whose "SPEECH OUTPUT" lines are what it said.
// Each program is started in turn while Orca listens and is driven by keys through the
// compositor's seat; the row asserts what was said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include <linux/input-event-codes.h>

#include "e2e/tests/atspi_reader.hpp"
#include "e2e/tests/desktop.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/pdf.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What Orca said, an utterance a line, from its debug log's lines
// "12:00:00.000000 - SPEECH OUTPUT: 'text'{voice}".
std::vector<std::string> utterances(const std::string& log) {
    std::vector<std::string> out;
    static constexpr std::string_view mark = " - SPEECH OUTPUT: '";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        std::size_t begin = at + mark.size();
        std::size_t end = log.find('\n', begin);
        std::string line = log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // The voice follows the closing quote; a quote inside the text is not escaped.
        if (std::size_t quote = line.rfind("'{"); quote != std::string::npos)
            line.resize(quote);
        else if (line.ends_with('\''))
            line.pop_back();
        out.push_back(std::move(line));
    }
    return out;
}

// Words as a reader's speech is compared: lower case, punctuation and spacing aside.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80) {
            word += char(std::tolower(c));
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// Whether `said` holds every phrase, each as whole words in a row, in any order.
bool says(const std::vector<std::string>& said, const std::vector<std::string_view>& phrases) {
    return std::ranges::all_of(phrases, [&](std::string_view phrase) {
        std::vector<std::string> want = words_of(phrase);
        return !want.empty() && !std::ranges::search(said, want).empty();
    });
}

// Where a figure ("0.4 %", "38.2 MB") in one of the units ends after `from`; npos for none.
std::size_t figure_after(std::string_view text, std::size_t from, std::initializer_list<std::string_view> units) {
    if (from == std::string_view::npos) return from;
    for (std::size_t at = text.find(' ', from); at != std::string_view::npos; at = text.find(' ', at + 1)) {
        if (at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) continue;
        for (std::string_view unit : units) {
            const std::size_t end = at + 1 + unit.size();
            if (text.substr(at + 1, unit.size()) == unit &&
                (end == text.size() || (!std::isalnum(static_cast<unsigned char>(text[end])) && text[end] != '/')))
                return end;
        }
    }
    return std::string_view::npos;
}

// How each key offered went, from a program's bridge trace ("veska/a11y: a key answered in 2.10
// ms, consumed", "… a key offered without waiting …"), a line a key, without the prefix.
std::vector<std::string> key_outcomes(std::string_view trace) {
    static constexpr std::string_view prefix = "veska/a11y: ";
    static constexpr std::string_view outcomes[] = {"a key answered in ", "the registry did not answer a key within ",
                                                    "a key not offered", "a key offered without waiting"};
    std::vector<std::string> out;
    for (std::size_t at = trace.find(prefix); at != std::string_view::npos; at = trace.find(prefix, at + 1)) {
        const std::size_t begin = at + prefix.size();
        const std::string_view line = trace.substr(begin, trace.find('\n', begin) - begin);
        if (std::ranges::any_of(outcomes, [&](std::string_view o) { return line.starts_with(o); }))
            out.emplace_back(line);
    }
    return out;
}

std::string joined(const std::vector<std::string>& said, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < said.size(); ++i) out += "  '" + said[i] + "'\n";
    return out;
}

struct Orca_Session {
    testkit::Temp_Dir dir{"orca"};  // first made, last gone
    atspi::testing::Accessibility_Bus bus;
    std::optional<e2e::Session> session;
    testkit::Process speechd, orca;
    std::vector<testkit::Process> programs;
    std::vector<std::string> app_ids;  // of `programs`, each its window's
    fs::path orca_log;
    std::size_t heard = 0;  // utterances already looked at

    Orca_Session() = default;
    Orca_Session(const Orca_Session&) = delete;
    Orca_Session& operator=(const Orca_Session&) = delete;
    // A failed test keeps Orca's debug log, which says why it spoke as it did, and the logs of
    // the programs it read.
    ~Orca_Session() {
        if (!::testing::Test::HasFailure() || orca_log.empty()) return;
        std::error_code ec;
        const fs::path kept = e2e::artifact_dir() / "orca-debug.log";
        fs::copy_file(orca_log, kept, fs::copy_options::overwrite_existing, ec);
        std::cerr << "Orca's debug log: " << kept.string() << "\n";
        for (const fs::directory_entry& f : fs::directory_iterator(dir.path, ec))
            if (f.path().extension() == ".log" && f.path() != orca_log)
                fs::copy_file(f.path(), e2e::artifact_dir() / ("orca-" + f.path().filename().string()),
                              fs::copy_options::overwrite_existing, ec);
    }

    std::vector<std::string> said() const { return utterances(e2e::file_text(orca_log)); }

    // Waits until what Orca has said since the last look holds every phrase (an utterance
    // split in two or two run together alike); the next look starts after it.
    // `exactly` are utterances said as they stand, punctuation and all ("= 10", not "10").
    bool hear(const std::vector<std::string_view>& phrases, std::chrono::milliseconds deadline = 60s,
              const std::vector<std::string_view>& exactly = {}) {
        return testkit::wait_for(
            [&] {
                std::vector<std::string> all = said();
                std::vector<std::string> words;
                for (std::size_t i = heard; i < all.size(); ++i)
                    std::ranges::copy(words_of(all[i]), std::back_inserter(words));
                if (!says(words, phrases)) return false;
                for (std::string_view u : exactly)
                    if (std::find(all.begin() + std::ptrdiff_t(heard), all.end(), u) == all.end()) return false;
                heard = all.size();
                return true;
            },
            deadline);
    }
    // What Orca said since the last look, for a failure's message.
    std::string news() const { return since(heard); }
    std::string since(std::size_t from) const { return joined(said(), from); }
    bool seat(const std::string& words) { return compipc::command(session->ipc, "seat " + words).has_value(); }
    bool key(const std::string& name) { return seat("key-in focused " + name); }

    // A key that moves the caret, and whether Orca then says every phrase. Orca hears the key
    // from the compositor on the session bus and the program's caret move on the accessibility
    // bus, and takes them in whichever order they come: a move taken before its key is said as
    // made by the key before it. A press whose move Orca took first is undone by `undo` (keys
    // that move the caret once each) and made again; only a press Orca took first is judged.
    bool caret_key(const std::string& what, const std::vector<std::string>& undo,
                   const std::vector<std::string_view>& phrases) {
        static constexpr std::string_view moved = "-PRIORITY OBJECT EVENT OBJECT:TEXT-CARET-MOVED (queue";
        const auto pressed = [](const std::string& k) {
            // Orca names a key by its keysym alone ("Right" of "shift+Right").
            return "vvvvv PROCESS ATSPI_KEY_PRESSED_EVENT:'" + k.substr(k.rfind('+') + 1) + "'";
        };
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::size_t from = e2e::file_text(orca_log).size();
            if (!key(what)) return false;
            std::size_t key_at = std::string::npos, moved_at = std::string::npos;
            const bool both = testkit::wait_for(
                [&] {
                    const std::string log = e2e::file_text(orca_log);
                    key_at = log.find(pressed(what), from);
                    moved_at = log.find(moved, from);
                    return key_at != std::string::npos && moved_at != std::string::npos;
                },
                60s);
            if (!both || key_at < moved_at) return hear(phrases);
            std::fprintf(stderr, "Orca took the caret's move before %s; it is undone and pressed again\n",
                         what.c_str());
            for (const std::string& k : undo)
                if (!key(k)) return false;
            // Settled once Orca has taken the undoing keys and a move for each.
            const bool settled = testkit::wait_for(
                [&] {
                    const std::string log = e2e::file_text(orca_log);
                    std::size_t moves = 0;
                    for (std::size_t at = log.find(moved, from); at != std::string::npos; at = log.find(moved, at + 1))
                        ++moves;
                    return moves >= 1 + undo.size() && (undo.empty() || log.find(pressed(undo.back()), from) !=
                                                                            std::string::npos);
                },
                60s);
            if (!settled) return false;
            std::this_thread::sleep_for(300ms);
            heard = said().size();
        }
        return false;
    }
};

// Orca in a session of the compositor whose settings hold the shell's bar, for when the shell
// runs in it; `programs` stand in for those the compositor starts.
std::expected<std::unique_ptr<Orca_Session>, std::string> start(
    const std::map<std::string, std::string>& programs = {}) {
    auto s = std::make_unique<Orca_Session>();
    auto bus = atspi::testing::start_accessibility_bus();
    if (!bus) return std::unexpected(bus.error());
    s->bus = std::move(*bus);
    std::string error;
    comptest::Comp_Options options;
    options.config_files = desktoptest::bar_files();
    options.programs = programs;
    // The compositor serves Orca's keyboard monitor on the session bus.
    options.env = {"DBUS_SESSION_BUS_ADDRESS=" + s->bus.session.address};
    s->session = e2e::start_session(error, options);
    if (!s->session) return std::unexpected(error);
    if (!compipc::command(s->session->ipc, "output HEADLESS-1 mode 1600x1000"))
        return std::unexpected("the output's mode was not set");

    const fs::path& d = s->dir.path;
    fs::create_directories(d / "speechd");
    e2e::write_file(
        d / "speechd" / "speechd.conf",
        "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\nAudioOutputMethod \"libao\"\nLogLevel 3\n");
    fs::create_directories(d / "speechd-log");
    const fs::path socket = d / "speechd.sock";
    auto speechd = testkit::spawn({"speech-dispatcher", "-s", "-t", "0", "-c", "unix_socket", "-S", socket.string(),
                                   "-C", (d / "speechd").string(), "-L", (d / "speechd-log").string()},
                                  {.log = d / "speechd.log"});
    if (!speechd) return std::unexpected(speechd.error());
    s->speechd = std::move(*speechd);
    if (!testkit::wait_for([&] { return fs::exists(socket); }, 30s))
        return std::unexpected(std::format("speech-dispatcher made no socket (running: {}): {}\n{}",
                                           s->speechd.running(), s->speechd.log_text(),
                                           e2e::file_text(d / "speechd-log" / "speech-dispatcher.log")));

    // Orca as a client of the compositor (its keymap and display), with a home and settings of
    // its own.
    const fs::path home = d / "home";
    fs::create_directories(home / ".config");
    s->orca_log = d / "orca-debug.log";
    auto orca = testkit::spawn(
        {"orca", "--debug-file", s->orca_log.string()},
        {.env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                 "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                 "XDG_RUNTIME_DIR=" + s->session->comp->runtime.string(),
                 "WAYLAND_DISPLAY=" + s->session->comp->display, "DISPLAY=", "XDG_SESSION_TYPE=wayland",
                 "GSETTINGS_BACKEND=memory", "DBUS_SESSION_BUS_ADDRESS=" + s->bus.session.address,
                 "SPEECHD_ADDRESS=unix_socket:" + socket.string()},
         .log = d / "orca.log"});
    if (!orca) return std::unexpected(orca.error());
    s->orca = std::move(*orca);
    if (!s->hear({"Screen reader on"}, 90s))
        return std::unexpected("Orca said nothing: " + s->orca.log_text() + "\n" + s->since(0));
    return s;
}

// Starts a program in the session and gives its window the focus.
bool open(Orca_Session& s, std::vector<std::string> argv, std::string_view app_id,
          const std::vector<std::string>& env = {}) {
    e2e::Session& e = *s.session;
    argv[0] = (e2e::bin_dir() / argv[0]).string();
    std::vector<std::string> all = {"WAYLAND_DISPLAY=" + e.comp->display,
                                    "XDG_RUNTIME_DIR=" + e.comp->runtime.string(),
                                    "DISPLAY=",
                                    "DBUS_SESSION_BUS_ADDRESS=" + s.bus.session.address,
                                    "TANVOSOCK=" + comptest::ipc_path(*e.comp).string(),
                                    "XDG_CONFIG_HOME=" + e.comp->config.string(),
                                    "XDG_STATE_HOME=" + (s.dir.path / "state").string(),
                                    "XDG_DATA_HOME=" + (s.dir.path / "data").string()};
    all.insert(all.end(), env.begin(), env.end());
    auto p = testkit::spawn(argv, {.env = all, .log = s.dir.path / (std::string(app_id) + ".log")});
    if (!p) return false;
    s.programs.push_back(std::move(*p));
    s.app_ids.emplace_back(app_id);
    auto win = e2e::wait_window(e, app_id);
    return win && compipc::command(e.ipc, "focus id:" + std::to_string(win->id)).has_value();
}

// Stops the row's program and waits until the compositor lists its window no more, so that
// the next one's window is the only one (the task manager counts the programs with windows).
void close_program(Orca_Session& s) {
    s.programs.back().stop();
    s.programs.pop_back();
    const std::string app_id = std::move(s.app_ids.back());
    s.app_ids.pop_back();
    EXPECT_TRUE(testkit::wait_for([&] { return !e2e::wait_window(*s.session, app_id, 1, 100ms); }, 20s))
        << app_id << "'s window stays";
}

void shell_calendar(Orca_Session& s);

// What the compositor shows by itself while no lock screen is up is said too: "The lock screen
// is starting…" at the lock key (the locker slow to come), "…starting again…" once it ended
// without locking, and "No screen locker is installed…" once there is none to start.
TEST(Orca_Says, TheLockedScreensWordsBeforeTheLockScreenComes) {
    testkit::Temp_Dir d;
    const std::string go = (d.path / "go").string();
    auto started = start({{"tanvo-locker", "while [ ! -e '" + go + "' ]; do sleep 0.1; done\nexit 4"}});
    ASSERT_TRUE(started) << started.error();
    Orca_Session& s = **started;
    ASSERT_TRUE(s.seat("key-in bindings super+l"));
    EXPECT_TRUE(s.hear({"The lock screen is"})) << s.news() << s.session->comp->log();
    // The locker is gone from the PATH, and the one started ends without locking.
    fs::remove(s.session->comp->bin / "tanvo-locker");
    std::ofstream(go) << "";
    EXPECT_TRUE(s.hear({"lock screen is starting"})) << s.news() << s.session->comp->log();
    EXPECT_TRUE(s.hear({"No screen locker is installed to unlock the session"})) << s.news();
}

TEST(Orca_Says, WhatTheProgramsShowAsTheKeysMoveThroughThem) {
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    Orca_Session& s = **started;

    // Settings: the window and the control its keys go to from the first frame, with its
    // role; Tab, the pages' list and the page shown.
    {
        SCOPED_TRACE("Settings");
        ASSERT_TRUE(open(s, {"tanvo-settings", "--page", "appearance"}, "tanvo-settings"));
        EXPECT_TRUE(s.hear({"Settings", "Search settings entry"})) << s.news();
        ASSERT_TRUE(s.key("Tab"));
        EXPECT_TRUE(s.hear({"Pages list with", "items", "Appearance"})) << s.news();
        close_program(s);
    }

    // Password fields: what is typed into one is said as bullets, never as itself; the lock
    // screen's, and the login screen's after "name, Tab, password" sent in one burst, before the
    // compositor knows that Tab went to a password field.
    {
        SCOPED_TRACE("Password fields");
        const auto bullets_and_no_letter = [&](std::size_t from, std::string_view secret) {
            std::string said;
            EXPECT_TRUE(testkit::wait_for(
                [&] {
                    said = s.since(from);
                    // Orca says the bullets the field shows, alone or with the field's name.
                    std::size_t bullets = 0;
                    for (std::size_t at = said.find("•"); at != std::string::npos; at = said.find("•", at + 1))
                        ++bullets;
                    for (const std::string& w : words_of(said)) bullets += w == "bullet" || w == "star";
                    return bullets >= secret.size();
                },
                60s))
                << "a bullet a key:\n"
                << said;
            const std::vector<std::string> all = s.said();
            for (std::size_t i = from; i < all.size(); ++i)
                for (char c : secret)
                    EXPECT_FALSE(words_of(all[i]) == std::vector<std::string>{std::string(1, c)})
                        << "a letter of the password was said:\n"
                        << s.since(from);
            s.heard = s.said().size();
        };
        ASSERT_TRUE(open(s, {"tanvo-locker", "--preview"}, "tanvo-locker"));
        EXPECT_TRUE(s.hear({"password text"})) << s.news();
        std::this_thread::sleep_for(300ms);
        std::size_t from = s.said().size();
        ASSERT_TRUE(e2e::seat_type(*s.session, "sec"));
        bullets_and_no_letter(from, "sec");
        close_program(s);

        ASSERT_TRUE(open(s, {"tanvo-greeter", "--preview"}, "tanvo-greeter"));
        EXPECT_TRUE(s.hear({"entry"})) << s.news();
        std::this_thread::sleep_for(300ms);
        from = s.said().size();
        ASSERT_TRUE(e2e::seat_type(*s.session, "ann\tsec"));
        bullets_and_no_letter(from, "sec");
        std::printf("Orca said of a burst of name, Tab and password:\n%s", s.since(from).c_str());
        // A click into the password field and a letter at once, ten times, each after a click
        // back into the name's field: the letter comes before the greeter told the compositor
        // that a password field has the keys, and Orca is told it as a bullet, never as itself
        // (its log names each key it takes: a bullet "enfilledcircbullet", any key "(obscured)"
        // while it knows a password field has the focus).
        {
            auto c = dbus::connect_address(s.bus.address, 5000);
            ASSERT_TRUE(c);
            std::optional<atspi::testing::Object> greeter = atspi::testing::wait_application(**c, 60s, "orca");
            ASSERT_TRUE(greeter);
            const std::vector<atspi::testing::Seen> all = atspi::testing::tree_of(**c, *greeter);
            const auto box_of = [&](std::string_view role) {
                for (const atspi::testing::Seen& o : all)
                    if (o.role == role) return atspi::testing::window_extents(**c, o.at);
                return std::optional<std::array<int, 4>>();
            };
            const std::optional<std::array<int, 4>> name_box = box_of("entry"), password_box = box_of("password text");
            ASSERT_TRUE(name_box && password_box) << atspi::testing::listing(all);
            std::optional<e2e::Window> win = e2e::wait_window(*s.session, "tanvo-greeter");
            ASSERT_TRUE(win);
            const std::size_t log_from = e2e::file_text(s.orca_log).size();
            for (int round = 0; round < 10; ++round) {
                ASSERT_TRUE(e2e::click_centre(*s.session, *win, *name_box));
                ASSERT_TRUE(e2e::seat_type(*s.session, "n"));
                ASSERT_TRUE(e2e::click_centre(*s.session, *win, *password_box));
                ASSERT_TRUE(e2e::seat_type(*s.session, "q"));
            }
            static constexpr std::string_view pressed = "vvvvv PROCESS ATSPI_KEY_PRESSED_EVENT";
            std::string log;
            EXPECT_TRUE(testkit::wait_for(
                [&] {
                    log = e2e::file_text(s.orca_log).substr(log_from);
                    std::size_t keys = 0;
                    for (std::size_t at = log.find(pressed); at != std::string::npos; at = log.find(pressed, at + 1))
                        ++keys;
                    return keys >= 20;
                },
                60s))
                << "Orca was not told every key";
            EXPECT_EQ(log.find("vvvvv PROCESS ATSPI_KEY_PRESSED_EVENT:'q'"), std::string::npos)
                << "a letter typed into the password field right after the click reached Orca as itself";
            s.heard = s.said().size();
        }
        close_program(s);
    }

    // The calculator: the sum as it is typed, and its answer once Return settles it (the
    // live region says the sum or its preview once the keys pause, the answer at once). The
    // last digit and Return come 30 ms apart, as a quick typist's: Orca drops an event of the
    // kind it has just had from the same program within a tenth of a second of taking it
    // in, late when it is busy, so an answer said right after a preview could go unheard;
    // here only the answer is said.
    {
        SCOPED_TRACE("Calculator");
        ASSERT_TRUE(open(s, {"tanvo-calculator"}, "tanvo-calculator"));
        EXPECT_TRUE(s.hear({"Calculator", "Sum entry"})) << s.news();
        const auto press = [&](std::string_view what, std::string_view heard) {
            ASSERT_TRUE(e2e::seat_type(*s.session, what));
            EXPECT_TRUE(s.hear({}, 60s, {heard})) << what << "\n" << s.news();
            std::this_thread::sleep_for(300ms);
        };
        press("7", "7");
        press("+", "7+");
        ASSERT_TRUE(e2e::seat_type(*s.session, "3"));
        std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(s.key("Return"));
        EXPECT_TRUE(s.hear({"3"}, 60s, {"= 10"})) << s.news();
        close_program(s);
    }

    // The keypad with Num Lock on, from a keyboard as a person types on it: the digits, the
    // decimal point and the operators reach the Editor and Calculator, and Enter settles the sum.
    // Orca hears each key with Num Lock's bit in its state and runs none of its keypad commands
    // (flat review; KP_Delete's Find window), as its debug log says: a command it took a key for
    // is logged "COMMAND: …" and run under "vvvvv HANDLE".
    {
        SCOPED_TRACE("Keypad with Num Lock on");
        auto cl = comptest::connect(*s.session->comp);
        ASSERT_TRUE(cl);
        auto kb = comptest::virtual_keyboard(*cl);
        auto c = dbus::connect_address(s.bus.address, 5000);
        ASSERT_TRUE(c);
        // The text of the program's first object of `role`, once it holds `want`.
        const auto holds = [&](std::string_view role, const std::string& want) {
            std::optional<atspi::testing::Object> app = atspi::testing::wait_application(**c, 60s, "orca");
            std::string text;
            const bool held = app && testkit::wait_for(
                                         [&] {
                                             for (const atspi::testing::Seen& o : atspi::testing::tree_of(**c, *app))
                                                 if (o.role == role) {
                                                     text = atspi::testing::string_of(atspi::testing::ask(
                                                         **c, o.at, "org.a11y.atspi.Text", "GetText",
                                                         {std::int32_t{0}, std::int32_t{-1}}));
                                                     break;
                                                 }
                                             return text == want;
                                         },
                                         30s);
            EXPECT_TRUE(held) << role << " holds '" << text << "', not '" << want << "'";
            return held;
        };
        // Types the keys with Num Lock on; what Orca's log says of them from the first key to its
        // taking of the last key's release.
        const auto type = [&](std::initializer_list<std::uint32_t> codes, std::string_view last) {
            const std::size_t from = e2e::file_text(s.orca_log).size();
            kb->mods(0, 0x10);
            for (std::uint32_t code : codes) {
                kb->key(code, true);
                kb->key(code, false);
            }
            const std::string released = "vvvvv PROCESS ATSPI_KEY_RELEASED_EVENT:'" + std::string(last) + "'";
            std::string log;
            EXPECT_TRUE(testkit::wait_for(
                [&] {
                    log = e2e::file_text(s.orca_log).substr(from);
                    return log.find(released) != std::string::npos;
                },
                60s))
                << "Orca did not take " << last;
            return log;
        };
        const auto ran_nothing = [](const std::string& log) {
            EXPECT_EQ(log.find("COMMAND:"), std::string::npos) << "Orca took a key for its command:\n" << log;
            EXPECT_EQ(log.find("vvvvv HANDLE"), std::string::npos) << "Orca ran a command:\n" << log;
            EXPECT_EQ(log.find("FLAT REVIEW"), std::string::npos) << log;
        };

        ASSERT_TRUE(open(s, {"tanvo-editor"}, "tanvo-editor"));
        EXPECT_TRUE(s.hear({"text"})) << s.news();
        ran_nothing(type({KEY_KP1, KEY_KPDOT, KEY_KP2, KEY_KP3, KEY_KPPLUS, KEY_KPMINUS, KEY_KPASTERISK, KEY_KPSLASH},
                         "KP_Divide"));
        holds("text", "1.23+-*/");
        close_program(s);

        ASSERT_TRUE(open(s, {"tanvo-calculator"}, "tanvo-calculator"));
        EXPECT_TRUE(s.hear({"Calculator", "Sum entry"})) << s.news();
        ran_nothing(type({KEY_KP1, KEY_KPDOT, KEY_KP5, KEY_KPPLUS, KEY_KP2}, "KP_2"));
        holds("entry", "1.5+2");
        ran_nothing(type({KEY_KPENTER}, "KP_Enter"));
        std::optional<atspi::testing::Object> calculator = atspi::testing::wait_application(**c, 60s, "orca");
        ASSERT_TRUE(calculator);
        std::vector<atspi::testing::Seen> shown;
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                shown = atspi::testing::tree_of(**c, *calculator);
                return std::ranges::any_of(shown, [](const atspi::testing::Seen& o) { return o.name == "= 3.5"; });
            },
            30s))
            << "KP_Enter gave no answer:\n"
            << atspi::testing::listing(shown);
        kb->mods(0, 0);
        close_program(s);
    }

    // The document viewer: the page that holds the keys is read as its text.
    {
        SCOPED_TRACE("Documents");
        e2e::write_file(s.dir.path / "read.pdf",
                        testkit::one_page_pdf(400, 200, "BT /F1 24 Tf 30 100 Td (Hello reader, page one) Tj ET",
                                              "<< /Font << /F1 5 0 R >> >>"));
        ASSERT_TRUE(open(s, {"tanvo-documents", (s.dir.path / "read.pdf").string()}, "tanvo-documents"));
        EXPECT_TRUE(s.hear({"read — Documents", "Page 1 page", "Hello reader, page one"})) << s.news();
        close_program(s);
    }

    // The caret on a PDF page: Down and Up say the line the caret goes to, Right the
    // character; with Shift the keys select, and Orca says what was selected.
    {
        SCOPED_TRACE("Documents caret");
        e2e::write_file(s.dir.path / "lines.pdf",
                        testkit::one_page_pdf(400, 200,
                                              "BT /F1 24 Tf 30 140 Td (First line here) Tj 0 -50 Td "
                                              "(Second line there) Tj ET",
                                              "<< /Font << /F1 5 0 R >> >>"));
        ASSERT_TRUE(open(s, {"tanvo-documents", (s.dir.path / "lines.pdf").string()}, "tanvo-documents"));
        EXPECT_TRUE(s.hear({"lines — Documents", "Page 1 page", "First line here"})) << s.news();
        std::this_thread::sleep_for(300ms);
        const auto press = [&](const std::string& key, const std::string& undo,
                               const std::vector<std::string_view>& heard) {
            EXPECT_TRUE(s.caret_key(key, {undo}, heard)) << key << "\n" << s.news();
            std::this_thread::sleep_for(300ms);
        };
        press("Down", "Up", {"Second line there"});
        press("Up", "Down", {"First line here"});
        press("Right", "Left", {"i"});
        press("shift+Right", "shift+Left", {"i", "selected"});
        press("shift+Down", "shift+Up", {"selected"});
        close_program(s);
    }

    // The task manager: the table holds the keys from the first frame; Down reads the group
    // of the programs with windows and then its first, the whole row: its name and its CPU,
    // memory and disk figures as the table shows them ("0.4 %", "38.2 MB", "0 B/s"); the
    // refreshes every two seconds read nothing again.
    {
        SCOPED_TRACE("Task Manager");
        // A program of a name of its own: the other tests running beside this one start
        // sleeps of their own, which the task manager groups with any named so.
        const fs::path herd = s.dir.path / "orcaherd";
        fs::copy_file("/bin/sleep", herd);
        auto sleep1 = testkit::spawn({herd.string(), "3600"});
        auto sleep2 = testkit::spawn({herd.string(), "3600"});
        ASSERT_TRUE(sleep1 && sleep2);
        ASSERT_TRUE(open(s, {"tanvo-tasks"}, "tanvo-tasks"));
        EXPECT_TRUE(s.hear({"Task Manager", "Processes"})) << s.news();
        ASSERT_TRUE(s.key("Down"));
        // The group of the programs with windows; how many depends on what else the session
        // shows at that moment (under load it has been two), so only the group is asked for.
        EXPECT_TRUE(s.hear({"Apps"})) << s.news();
        const std::size_t row_said = s.said().size();
        ASSERT_TRUE(s.key("Down"));
        std::string row;
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                row = s.since(row_said);
                const std::size_t name = row.find("tanvo-tasks");
                const std::size_t cpu = figure_after(row, name, {"%"});
                const std::size_t memory = figure_after(row, cpu, {"B", "KB", "MB", "GB"});
                return figure_after(row, memory, {"B/s", "KB/s", "MB/s", "GB/s"}) != std::string::npos;
            },
            20s))
            << row;
        std::printf("Orca said of the next process's row:\n%s", row.c_str());
        s.heard = s.said().size();
        const std::size_t before = s.said().size();
        testkit::wait_for([&] { return s.said().size() > before; }, 7s);
        EXPECT_EQ(s.news(), "") << "three refreshes said again";
        // Orca's table commands: the next cell on the right is the row's CPU figure, said
        // under its column's header.
        const std::size_t cell_said = s.said().size();
        ASSERT_TRUE(s.key("shift+alt+Right"));
        std::string cell;
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                cell = s.since(cell_said);
                return figure_after(cell, cell.find("CPU"), {"%"}) != std::string::npos &&
                       figure_after(cell, figure_after(cell, cell.find("CPU"), {"%"}), {"%"}) != std::string::npos;
            },
            20s))
            << cell;
        std::printf("Orca said of the cell on the right:\n%s", cell.c_str());
        // A program of several processes: its group row, found through the search, says its name
        // and count and that it is closed; a change of its count says nothing (the group's figures
        // refresh by themselves); Tab goes on past the row, its expander no Tab stop, and past the
        // table's column headers to the next control.
        ASSERT_TRUE(s.key("shift+Tab"));
        ASSERT_TRUE(s.key("shift+Tab"));
        EXPECT_TRUE(s.hear({"Search processes entry"})) << s.news();
        ASSERT_TRUE(e2e::seat_type(*s.session, "orcaherd"));
        EXPECT_TRUE(s.hear({"d"})) << s.news();
        ASSERT_TRUE(s.key("Tab"));
        ASSERT_TRUE(s.key("Tab"));
        EXPECT_TRUE(s.hear({"orcaherd (2) collapsed"})) << s.news();
        const std::size_t said_mark = s.said().size();
        auto sleep3 = testkit::spawn({herd.string(), "3600"});
        ASSERT_TRUE(sleep3) << sleep3.error();
        // The count changes under the reader (the tree says so); then Tab, which Orca says after
        // whatever the program told it before.
        auto c = dbus::connect_address(s.bus.address, 5000);
        ASSERT_TRUE(c);
        std::optional<atspi::testing::Object> tasks = atspi::testing::wait_application(**c, 60s, "orca");
        ASSERT_TRUE(tasks);
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                return atspi::testing::named(atspi::testing::tree_of(**c, *tasks), "table cell", "orcaherd (3)") !=
                       nullptr;
            },
            60s))
            << "the count never changed";
        s.heard = s.said().size();
        ASSERT_TRUE(s.key("Tab"));
        EXPECT_TRUE(s.hear({"Processes button"})) << s.news();
        const std::string after = s.since(said_mark);
        EXPECT_EQ(after.find("column header"), std::string::npos) << "a column header was a Tab stop:\n" << after;
        EXPECT_EQ(after.find("orcaherd"), std::string::npos) << "a refresh of the group's count was said:\n" << after;
        EXPECT_EQ(after.find("Open"), std::string::npos) << "the expander was a Tab stop:\n" << after;
        close_program(s);
    }

    // The Editor: Orca hears the keys. Each letter typed is echoed as its key; Left and Home
    // say the character the caret moved onto, Up the line. A key at a time, at a person's
    // pace, each heard before the next.
    {
        SCOPED_TRACE("Editor");
        // The bridge's trace says whether a key was offered to the registry.
        ASSERT_TRUE(open(s, {"tanvo-editor"}, "tanvo-editor", {"VESKA_A11Y_DEBUG=1"}));
        EXPECT_TRUE(s.hear({"text"})) << s.news();
        // Beside Orca, a reader of its own through libatspi hears every change of a name and of
        // the text that the Editor tells. It is the witness of the window's name: Orca says an
        // active window's new name when it holds none or one unlike it, and drops it when it
        // still holds one alike ("• Untitled — Text Editor" after "Untitled — Text Editor"),
        // so what Orca says hangs on the names it happens to hold; what the listener hears does
        // not, and a name not told no reader can say. No reader here needs to forget a name.
        std::optional<e2e::Reader> listener = e2e::start_reader(s.bus, s.dir.path / "listener.log", "Text Editor");
        ASSERT_TRUE(listener) << "the listener found no editor";
        ASSERT_EQ(listener->ask(R"("listen", "object:property-change:accessible-name", "object:text-changed:insert")"),
                  "true");
        const auto title = [&] {
            for (const e2e::Heard& h : listener->tree())
                if (h.role == "frame") return h.name;
            return std::string();
        };
        const std::string untouched = title();
        listener->heard();
        std::this_thread::sleep_for(300ms);
        const auto press = [&](std::string_view what, const std::vector<std::string_view>& heard) {
            const bool named = what.size() > 1;
            ASSERT_TRUE(named ? s.key(std::string(what)) : e2e::seat_type(*s.session, what));
            EXPECT_TRUE(s.hear(heard)) << what << "\n" << s.news();
            std::this_thread::sleep_for(300ms);
        };
        const std::size_t typing = s.said().size();
        press("H", {"H"});
        press("i", {"i"});
        press("Return", {"Return"});
        for (char c : std::string_view("world")) press(std::string_view(&c, 1), {std::string_view(&c, 1)});
        // The window's title shows the document edited from the first letter on; a reader
        // asking reads it so, but none is told of it while the letters are typed (the bridge
        // holds back a rename of the active window within a second of a change of its focused
        // text), and Orca says no title between the letters. The listener heard the letters
        // go in, so it would have heard a rename told.
        const std::string told = listener->heard();
        std::string renamed;
        for (std::size_t at = 0; at < told.size();) {
            const std::size_t end = std::min(told.find('\n', at), told.size());
            const std::string_view line = std::string_view(told).substr(at, end - at);
            if (line.starts_with("object:property-change:accessible-name frame ")) renamed += std::string(line) + "\n";
            at = end + 1;
        }
        EXPECT_NE(told.find("object:text-changed:insert text"), std::string::npos)
            << "the listener heard no letter go in:\n"
            << told;
        EXPECT_TRUE(renamed.empty()) << "the window's rename was told while its text was typed:\n" << renamed;
        const std::string edited = title();
        EXPECT_NE(edited, untouched) << "the title shows no edit";
        const std::string typed = s.since(typing);
        std::printf("Orca said of the letters typed into the editor (the title went from '%s' to '%s'):\n%s",
                    untouched.c_str(), edited.c_str(), typed.c_str());
        EXPECT_FALSE(says(words_of(typed), {"Text Editor"})) << "the window's title was said:\n" << typed;
        // The caret's keys, each undone and pressed again while Orca takes its move first.
        const auto move = [&](const std::string& key, const std::vector<std::string>& undo,
                              const std::vector<std::string_view>& heard) {
            EXPECT_TRUE(s.caret_key(key, undo, heard)) << key << "\n" << s.news();
            std::this_thread::sleep_for(300ms);
        };
        move("Left", {"Right"}, {"d"});
        move("Home", {"End", "Left"}, {"w"});
        move("Up", {"Down"}, {"Hi"});
        // Orca's commands are its own: the compositor's keyboard monitor takes Insert+T (the time),
        // Insert+F (the character's format) and KP_Enter (Where Am I) before the editor sees them,
        // and Orca says each; what is typed after them reaches the editor. Orca's Insert alone,
        // through the seat, is taken too.
        {
            ASSERT_TRUE(s.key("Insert"));
            auto cl = comptest::connect(*s.session->comp);
            ASSERT_TRUE(cl);
            auto kb = comptest::virtual_keyboard(*cl);
            const auto command = [&](bool orca_key, std::uint32_t code, std::string_view ran) {
                const std::size_t log_from = e2e::file_text(s.orca_log).size(), said_from = s.said().size();
                if (orca_key) kb->key(KEY_INSERT, true);
                kb->key(code, true);
                kb->key(code, false);
                if (orca_key) kb->key(KEY_INSERT, false);
                EXPECT_TRUE(testkit::wait_for(
                    [&] {
                        return e2e::file_text(s.orca_log).find(ran, log_from) != std::string::npos &&
                               s.said().size() > said_from;
                    },
                    60s))
                    << ran << " did not run or said nothing:\n"
                    << s.since(said_from);
                std::this_thread::sleep_for(500ms);
                s.heard = s.said().size();
                return s.since(said_from);
            };
            const std::string time = command(true, KEY_T, "SYSTEM INFORMATION PRESENTER: present_time.");
            EXPECT_TRUE(std::ranges::any_of(s.said(),
                                            [](const std::string& u) {
                                                return u.size() >= 7 &&
                                                       std::isdigit(static_cast<unsigned char>(u[0])) &&
                                                       u.find(':') != std::string::npos;
                                            }))
                << "no time was said:\n"
                << time;
            // The character's format from the text's attributes: its font, size and colours.
            const std::string format = command(true, KEY_F, "WHERE AM I PRESENTER: present_character_attributes.");
            EXPECT_EQ(format.find("Character format unknown"), std::string::npos) << format;
            EXPECT_NE(format.find("size"), std::string::npos) << "no size was said:\n" << format;
            std::printf("Orca said of the character's format:\n%s", format.c_str());
            command(false, KEY_KPENTER, "WHERE AM I PRESENTER: where_am_i_basic.");
            std::printf("Orca said of its time:\n%s", time.c_str());
            press("x", {"x"});
            auto c = dbus::connect_address(s.bus.address, 5000);
            ASSERT_TRUE(c);
            std::optional<atspi::testing::Object> editor = atspi::testing::wait_application(**c, 60s, "orca");
            ASSERT_TRUE(editor);
            std::string text;
            EXPECT_TRUE(testkit::wait_for(
                [&] {
                    for (const atspi::testing::Seen& o : atspi::testing::tree_of(**c, *editor))
                        if (o.role == "text")
                            text = atspi::testing::string_of(atspi::testing::ask(
                                **c, o.at, "org.a11y.atspi.Text", "GetText", {std::int32_t{0}, std::int32_t{-1}}));
                    return text == "xHi\nworld";
                },
                20s))
                << "Orca's commands reached the editor: " << text;
        }
        // Orca hears the keys through the compositor, so the toolkit offers none to the registry:
        // no key waits for an answer there.
        const std::vector<std::string> offered = key_outcomes(s.programs.back().log_text());
        EXPECT_TRUE(offered.empty()) << "a key was offered to the registry: " << offered.front();
        close_program(s);
    }

    // Files: Return on a folder opens it in the same window, whose title becomes the folder's,
    // and Orca says the new title, as of a window come up. The folder is the second file, so
    // the focus moves as the folder's files come in (the one it stood on is gone): a focus
    // taken before the window's new name would have Orca say the list and not the title. No
    // file is current in the new folder, so the focus goes to the list, said with the folder's
    // count: one told before its rows changed would be the folder left's.
    {
        SCOPED_TRACE("Files");
        fs::create_directories(s.dir.path / "Top" / "Alpha");
        fs::create_directories(s.dir.path / "Top" / "Inside");
        e2e::write_file(s.dir.path / "Top" / "Inside" / "deep.txt", "x");
        ASSERT_TRUE(open(s, {"tanvo-files", (s.dir.path / "Top").string()}, "tanvo-files"));
        EXPECT_TRUE(s.hear({"Top — Files"})) << s.news();
        auto c = dbus::connect_address(s.bus.address, 5000);
        ASSERT_TRUE(c);
        std::optional<atspi::testing::Object> files = atspi::testing::wait_application(**c, 60s, "orca");
        ASSERT_TRUE(files);
        ASSERT_TRUE(s.key("Down"));
        EXPECT_TRUE(s.hear({"Alpha"})) << s.news();
        ASSERT_TRUE(s.key("Right"));
        EXPECT_TRUE(s.hear({"Inside"})) << s.news();
        const std::size_t opened = s.said().size();
        ASSERT_TRUE(s.key("Return"));
        EXPECT_TRUE(s.hear({"List with 1 item"}, 60s, {"Inside — Files"})) << s.news();
        // Once the folder's files are in, nothing Orca said named the folder left.
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                return atspi::testing::named(atspi::testing::tree_of(**c, *files), "list item", "deep.txt") != nullptr;
            },
            60s));
        const std::string entered = s.since(opened);
        std::printf("Orca said of Return on a folder:\n%s", entered.c_str());
        EXPECT_EQ(entered.find("Top"), std::string::npos) << "the folder left was said:\n" << entered;
        EXPECT_EQ(entered.find("2 items"), std::string::npos) << "the folder left's count was said:\n" << entered;
        close_program(s);
    }

    // The terminal: while its program reads a line with echo off (a password asked, as sudo,
    // ssh and passwd ask), Orca hears no typed key, so it says none; Return it still says. With
    // echo on again it says what is typed.
    {
        SCOPED_TRACE("Terminal");
        ASSERT_TRUE(open(s, {"tanvo-console"}, "tanvo-console", {"SHELL=/bin/sh", "PS1=$ "}));
        EXPECT_TRUE(s.hear({"terminal"})) << s.news();
        const auto returned = [&](std::size_t from) {
            return testkit::wait_for(
                [&] {
                    const std::vector<std::string> all = s.said();
                    // Orca names the key as its own key names have it ("return").
                    return std::any_of(
                        all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end(),
                        [](const std::string& u) { return words_of(u) == std::vector<std::string>{"return"}; });
                },
                60s);
        };
        std::size_t from = s.said().size();
        ASSERT_TRUE(e2e::seat_type(*s.session, "stty -echo; read P"));
        ASSERT_TRUE(s.key("Return"));
        EXPECT_TRUE(returned(from)) << s.since(from);
        from = s.said().size();
        ASSERT_TRUE(e2e::seat_type(*s.session, "sec"));
        ASSERT_TRUE(s.key("Return"));
        EXPECT_TRUE(returned(from)) << s.since(from);
        const std::vector<std::string> typed_blind = s.said();
        for (std::size_t i = from; i < typed_blind.size(); ++i)
            EXPECT_TRUE(typed_blind[i] != "s" && typed_blind[i] != "e" && typed_blind[i] != "c")
                << "a key typed with echo off was said:\n"
                << s.since(from);
        from = s.said().size();
        ASSERT_TRUE(e2e::seat_type(*s.session, "stty echo"));
        ASSERT_TRUE(s.key("Return"));
        EXPECT_TRUE(returned(from)) << s.since(from);
        s.heard = s.said().size();
        ASSERT_TRUE(e2e::seat_type(*s.session, "x"));
        EXPECT_TRUE(s.hear({"x"})) << s.news();
        close_program(s);
    }

    {
        SCOPED_TRACE("Shell calendar");
        shell_calendar(s);
    }

    // Orca read every object without an error of its own.
    EXPECT_TRUE(s.orca.running()) << s.orca.log_text();
    EXPECT_EQ(s.orca.log_text().find("Traceback"), std::string::npos) << s.orca.log_text();
    EXPECT_EQ(e2e::file_text(s.orca_log).find("Traceback"), std::string::npos);
}

// The shell's calendar, opened from the bar's clock: the day the keys are on is read alone, with
// "today" on today's; a move by a day, within its week or into the next, says the new day and no
// other day of its week. (One Orca runs at a time: it ends at the start when another of this
// user's runs, so the calendar is read in the programs' session.)
void shell_calendar(Orca_Session& s) {
    testkit::Process shell;
    {
        e2e::Session& e = *s.session;
        auto p = testkit::spawn(
            {(e2e::bin_dir() / "tanvo-shell").string()},
            {.env = {"WAYLAND_DISPLAY=" + e.comp->display, "XDG_RUNTIME_DIR=" + e.comp->runtime.string(),
                     "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=" + s.bus.session.address,
                     "TANVOSOCK=" + comptest::ipc_path(*e.comp).string(), "XDG_CONFIG_HOME=" + e.comp->config.string(),
                     "XDG_STATE_HOME=" + (s.dir.path / "state").string(),
                     "XDG_DATA_HOME=" + (s.dir.path / "data").string()},
             .log = s.dir.path / "tanvo-shell.log"});
        ASSERT_TRUE(p) << p.error();
        shell = std::move(*p);
    }
    // The clock, as a reader finds it, is pressed through its action.
    auto c = dbus::connect_address(s.bus.address, 5000);
    ASSERT_TRUE(c);
    using atspi::testing::Seen;
    std::optional<atspi::testing::Object> app = atspi::testing::wait_application(**c, 60s, "orca");
    ASSERT_TRUE(app) << shell.log_text();
    std::vector<Seen> all;
    const Seen* clock = nullptr;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            all = atspi::testing::tree_of(**c, *app);
            clock = nullptr;
            for (const Seen& o : all)
                if (o.role == "toggle button" && o.name.find(':') != std::string::npos) clock = &o;
            return clock != nullptr;
        },
        60s))
        << atspi::testing::listing(all);
    s.heard = s.said().size();
    ASSERT_FALSE(atspi::testing::ask(**c, clock->at, "org.a11y.atspi.Action", "DoAction", {std::int32_t{0}}).empty());
    // The days, in their order, as the tree names them.
    std::vector<std::string> days;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            days.clear();
            for (const Seen& o : atspi::testing::tree_of(**c, *app))
                if (o.role == "table cell") days.push_back(o.name);
            return days.size() == 42;
        },
        60s))
        << days.size();
    const auto today = std::ranges::find_if(days, [](const std::string& d) { return d.ends_with(", today"); });
    ASSERT_NE(today, days.end()) << "no day says it is today";
    const std::size_t at = std::size_t(today - days.begin());
    const std::size_t opened = s.said().size();
    EXPECT_TRUE(s.hear({*today})) << s.news();
    std::printf("Orca said of the calendar opened:\n%s", s.since(opened).c_str());
    // Whether Orca said a day's whole name, as its words (today's without its mark).
    const auto named = [](const std::string& said, const std::string& day) {
        std::vector<std::string> want = words_of(day), got = words_of(said);
        if (want.size() > 1 && want.back() == "today") want.pop_back();
        return !std::ranges::search(got, want).empty();
    };
    // A day on and a week on from there (back, where today is late among the 42 days shown).
    const bool back = at + 8 >= days.size();
    std::size_t to = at;
    for (const auto& [key, step] :
         {std::pair<std::string, int>{back ? "Left" : "Right", back ? -1 : 1}, {back ? "Up" : "Down", back ? -7 : 7}}) {
        std::this_thread::sleep_for(300ms);
        const std::size_t from = s.said().size();
        to = std::size_t(std::int64_t(to) + step);
        ASSERT_TRUE(s.key(key));
        std::string said;
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                said = s.since(from);
                return named(said, days[to]);
            },
            60s))
            << key << "\n"
            << said;
        std::printf("Orca said of %s in the calendar:\n%s", key.c_str(), said.c_str());
        // No other day of the new day's week was said.
        const std::size_t week = to / 7 * 7;
        for (std::size_t d = week; d < week + 7; ++d) {
            if (d != to) EXPECT_FALSE(named(said, days[d])) << key << ": " << days[d] << " said too\n" << said;
        }
    }
    // The launcher, opened over the calendar: said once as it opens; the letters typed into
    // its search, as the results change under them, are said as letters and it is not read
    // again.
    ASSERT_TRUE(s.key("Escape"));
    s.heard = s.said().size();
    ASSERT_TRUE(s.key("Super_L"));
    EXPECT_TRUE(s.hear({"Launcher dialog", "Search entry"})) << s.news();
    const std::size_t launched = s.said().size();
    for (std::string_view letter : {"t", "e", "x", "q"}) {
        ASSERT_TRUE(e2e::seat_type(*s.session, letter));
        EXPECT_TRUE(s.hear({letter})) << letter << "\n" << s.news();
    }
    const std::string typed = s.since(launched);
    std::printf("Orca said of the letters typed into the launcher:\n%s", typed.c_str());
    EXPECT_FALSE(says(words_of(typed), {"Launcher"})) << "the launcher was read again:\n" << typed;
    shell.stop();
}

}  // namespace
