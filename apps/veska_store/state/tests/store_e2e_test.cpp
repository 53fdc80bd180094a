// The store end to end on the project's compositor: its window is listed as "Software" at
// 1180×780, its start-up jobs' lines reach the trace file, a later start is handed to it
// over the session bus, and closing the window through the compositor ends it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sstream>

#include "apps/veska_store/testing/env.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/services.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The lines of the trace file, once `last` is among them.
std::string trace_until(const fs::path& file, std::string_view last) {
    std::string text;
    testkit::wait_for([&] { return (text = file_text(file)).find(last) != std::string::npos; },
                      std::chrono::seconds(60));
    return text;
}

fs::path fixtures() { return testkit::source_dir() / "apps/veska_store/cli/tests/fixtures"; }

void write_tool(const fs::path& dir, const char* name, const std::string& body) {
    write_file(dir / "bin" / name, "#!/bin/sh\n" + body);
    fs::permissions(dir / "bin" / name, fs::perms::owner_all);
}

// The store's environment in the session's folder over the fixture catalogues and the
// Flathub folder given, on a computer with GIMP installed from Debian and nothing to
// upgrade; its own Flatpak installations and home.
std::vector<std::string> store_env(Session& s, const std::string& bus, const fs::path& flathub) {
    const fs::path dir = s.dir.path, src = fixtures();
    write_file(dir / "dpkg/status",
               "Package: gimp\nStatus: install ok installed\nPriority: optional\nVersion: 2.10\n"
               "Architecture: amd64\nMaintainer: m\nDescription: d\n\n");
    write_file(dir / "apt.conf", "");
    write_tool(dir, "apt", "exit 0\n");
    return {
        "TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
        "XDG_CONFIG_HOME=" + s.comp->config.string(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus,
        "TANVO_STORE_TRACE=" + (dir / "trace.log").string(),
        "TANVO_STORE_CATALOG=" + (src / "catalog.yml").string(),
        "TANVO_STORE_FLATHUB=" + flathub.string(),
        "TANVO_STORE_POPULARITY=" + (src / "popularity.tsv").string(),
        "DPKG_ADMINDIR=" + (dir / "dpkg").string(),
        "APT_CONFIG=" + (dir / "apt.conf").string(),
        "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
        "HOME=" + dir.string(),
        "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_CACHE_HOME=" + (dir / "cache").string(),
        "FLATPAK_USER_DIR=" + (dir / "fp-user").string(),
        "FLATPAK_SYSTEM_DIR=" + (dir / "fp-system").string(),
    };
}

}  // namespace

TEST(Store_End_To_End, TheWindowStartsUpAndEndsWhenClosed) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    // Room for the whole window.
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path src = fixtures(), dir = s->dir.path, trace = dir / "trace.log";
    // The package tools of the installed state, answering as on a computer with nothing more.
    write_tool(dir, "flatpak", "exit 0\n");
    const std::vector<std::string> env = store_env(*s, bus->address, src);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-store").string(), (dir / "missing.deb").string()}, env, error))
        << error;
    auto win = wait_window_titled(*s, "tanvo-store", "Software");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id)) << s->log();
    auto shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    keep(*shot, "store-started.png");
    EXPECT_EQ(shot->w, 1180);
    EXPECT_EQ(shot->h, 780);

    // The catalogue and the package file's reader both answered; the bus is the store's.
    std::string lines = trace_until(trace, "loaded ");
    lines = trace_until(trace, "deb  ");
    EXPECT_NE(lines.find("loaded "), std::string::npos) << lines;
    EXPECT_NE(lines.find(" installed\n"), std::string::npos) << lines;
    ASSERT_TRUE(testkit::wait_for([&] { return testkit::bus_name_owned(bus->address, "org.tanvo.Store"); }));

    // A later start hands "--updates" over and ends at once.
    std::vector<std::string> later_env = env;
    later_env.push_back("WAYLAND_DISPLAY=" + s->comp->display);
    auto later = testkit::spawn({(bin_dir() / "tanvo-store").string(), "--updates"},
                                {.env = later_env, .log = dir / "later.log"});
    ASSERT_TRUE(later) << later.error();
    int status = -1;
    ASSERT_TRUE(testkit::wait_for([&] { return ::waitpid(later->pid, &status, WNOHANG) == later->pid; },
                                  std::chrono::seconds(20)));
    later->pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file_text(dir / "later.log");
    lines = trace_until(trace, "another launch: \"--updates\"");
    EXPECT_NE(lines.find("another launch: \"--updates\""), std::string::npos) << lines;

    // The compositor's close, by its key chord through the seat: the store ends, 0.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+q"));
    const int end = wait_exit(*s);
    EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << s->log();
    lines = file_text(trace);
    EXPECT_NE(lines.find("window closed, 0 on the queue"), std::string::npos) << lines;
    // In the order they happened.
    EXPECT_LT(lines.find("loaded "), lines.find("another launch"));
    EXPECT_LT(lines.find("another launch"), lines.find("window closed"));
}

namespace {

using atspi::testing::Seen;

struct Ran {
    int status = -1;
    std::string out, err;
};
Ran run_with(const std::vector<std::string>& env, std::vector<std::string> argv) {
    spawn::Options o{.argv = std::move(argv), .env = spawn::env_with(env), .out = spawn::Output::Capture,
                     .err = spawn::Output::Capture};
    auto r = spawn::run(o, std::chrono::seconds(120));
    if (!r) return {};
    return {r->exit.exited ? r->exit.code : -1, r->out, r->err};
}

// The second column of each line of a command-line listing (the app's name), in order.
std::vector<std::string> names_listed(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos) names.push_back(line.substr(a + 1, b - a - 1));
    }
    return names;
}

// The first named object after the list called `list`: the first card of that grid.
std::string first_card(const std::vector<Seen>& all, std::string_view list) {
    bool in = false;
    for (const Seen& s : all) {
        if (s.role == "list" && s.name == list) in = true;
        else if (in && !s.name.empty()) return s.name;
    }
    return "";
}

}  // namespace

// The window on the fixtures with a local Flathub: Explore's cards in three columns, a search
// typed through the seat whose first card is the command line's first hit, an install from
// the app page listed by flatpak and on the Installed page, its permission switched and
// reset as flatpak keeps them, and an install that goes on
// while the window is closed, told by a notification.
TEST(Store_End_To_End, SearchInstallAndCloseWhileInstalling) {
    std::string error;
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    auto s = start_session(error, {.config_files = {{"appearance.conf", "theme = light\n"}}});
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path src = fixtures(), dir = s->dir.path, trace = dir / "trace.log";
    write_tool(dir, "notify-send", "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/../notified\"\n");
    std::vector<std::string> env =
        store_env(*s, a11y->session.address, dir / "fp-user/appstream/flathub/x86_64/active");
    env.push_back("VESKA_A11Y_DEBUG=1");
    // The local repository as the user's flathub, its AppStream data the store's Flathub catalogue.
    Ran made = run_with(env, {"sh", (src / "make_repo.sh").string(), (dir / "flat").string(), "1.0"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    ASSERT_EQ(run_with(env, {"flatpak", "--user", "remote-add", "--if-not-exists", "--no-gpg-verify", "flathub",
                             "file://" + (dir / "flat/repo").string()})
                  .status,
              0);
    ASSERT_EQ(run_with(env, {"flatpak", "--user", "update", "--appstream", "flathub"}).status, 0);
    auto listed = [&](const std::string& id) {
        return run_with(env, {"flatpak", "--user", "list", "--app", "--columns=application"}).out.find(id + "\n") !=
               std::string::npos;
    };
    ASSERT_FALSE(listed("org.test.Hello"));
    const std::vector<std::string> picks = names_listed(run_with(env, {store_test::store_program(), "--explore"}).out);
    const std::vector<std::string> hits =
        names_listed(run_with(env, {store_test::store_program(), "--search", "Test Hello"}).out);
    ASSERT_GE(picks.size(), 3u);
    ASSERT_FALSE(hits.empty());

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-store").string()}, env, error)) << error;
    auto heard = hear_settings(*s, a11y->address, "tanvo-store");
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& reader = *heard->reader;
    const Window win = heard->win;
    std::vector<Seen> all;

    // Explore: the first three picks side by side, the sidebar's rows drawn.
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(wait_named(reader, heard->app, all, "", picks[i])) << picks[i];
    std::array<std::array<int, 4>, 3> cards{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto box = atspi::testing::window_extents(reader, named(all, "", picks[i])->at);
        ASSERT_TRUE(box) << picks[i];
        cards[i] = *box;
    }
    EXPECT_EQ(cards[0][1], cards[1][1]);
    EXPECT_EQ(cards[1][1], cards[2][1]);
    EXPECT_LT(cards[0][0] + cards[0][2], cards[1][0]);
    EXPECT_LT(cards[1][0] + cards[1][2], cards[2][0]);
    ASSERT_TRUE(settle(*s, win.id)) << s->log();
    auto shot = capture_window(*s, win.id);
    ASSERT_TRUE(shot);
    keep(*shot, "store-explore.png");
    EXPECT_EQ(shot->w, 1180);
    EXPECT_EQ(shot->h, 780);
    const Rgba pane = shot->at(shot->w - 8, shot->h - 8);
    for (std::size_t i = 0; i < 3; ++i) {
        // A card's fill differs from the pane around it, and its name is inked.
        const auto& [x, y, w, h] = cards[i];
        EXPECT_GT(count_unlike(*shot, x, y, w, h, pane, 6), w * h / 20) << picks[i];
    }
    EXPECT_GT(count_unlike(*shot, 16, 120, 200, 400, shot->at(4, 300), 60), 500) << "the sidebar's rows";

    // The search, typed through the seat.
    const Seen* field = wait_named(reader, heard->app, all, "", "Search");
    ASSERT_TRUE(field);
    ASSERT_TRUE(click_seen(*s, win, reader, *field));
    ASSERT_TRUE(seat_type(*s, "Test Hello"));
    ASSERT_TRUE(wait_tree(reader, heard->app, all, [&](const auto& now) { return first_card(now, "Search results") == hits[0]; }))
        << first_card(all, "Search results");

    // Its page and the install.
    ASSERT_TRUE(click_seen(*s, win, reader, *named(all, "", hits[0])));
    const Seen* install = wait_named(reader, heard->app, all, "push button", "Install");
    ASSERT_TRUE(install);
    ASSERT_TRUE(settle(*s, win.id));
    if (auto page = capture_window(*s, win.id)) keep(*page, "store-app-page.png");
    ASSERT_TRUE(click_seen(*s, win, reader, *install));
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", hits[0] + " is installed")) << file_text(trace);
    EXPECT_TRUE(listed("org.test.Hello"));
    std::string lines = file_text(trace);
    EXPECT_NE(lines.find("start "), std::string::npos) << lines;
    EXPECT_NE(lines.find("done ok=true cancelled=false"), std::string::npos) << lines;
    const Seen* open = wait_named(reader, heard->app, all, "push button", "Open", std::chrono::seconds(20));
    const Seen* remove = named(all, "push button", "Remove");
    EXPECT_TRUE(open || remove) << "the page's buttons of an installed app";

    // Back, and the Installed page holds it.
    ASSERT_TRUE(click_seen(*s, win, reader, *wait_named(reader, heard->app, all, "push button", "Back")));
    const Seen* installed = wait_named(reader, heard->app, all, "", "Installed");
    ASSERT_TRUE(installed);
    ASSERT_TRUE(click_seen(*s, win, reader, *installed));
    ASSERT_TRUE(wait_tree(reader, heard->app, all, [&](const auto& now) {
        return named(now, "list", "Installed") && named(now, "", hits[0]);
    })) << first_card(all, "Installed");
    ASSERT_TRUE(settle(*s, win.id));
    if (auto page = capture_window(*s, win.id)) keep(*page, "store-installed.png");

    // Its page again: a permission switched off for the user, then all put back, as flatpak
    // keeps them.
    ASSERT_TRUE(click_seen(*s, win, reader, *named(all, "", hits[0])));
    const std::string x11 = "Other X11 windows, and what's typed into them";
    const Seen* x11_switch = nullptr;
    ASSERT_TRUE(wait_tree(reader, heard->app, all,
                          [&](const auto& now) { return (x11_switch = switch_named(now, x11)) != nullptr; }))
        << file_text(trace);
    ASSERT_TRUE(settle(*s, win.id));
    if (auto page = capture_window(*s, win.id)) keep(*page, "store-permissions.png");
    ASSERT_TRUE(click_seen(*s, win, reader, *x11_switch));
    auto overrides = [&] { return run_with(env, {"flatpak", "override", "--user", "--show", "org.test.Hello"}).out; };
    ASSERT_TRUE(testkit::wait_for([&] { return overrides().find("sockets=!x11;") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << overrides() << file_text(trace);
    const Seen* reset = wait_named(reader, heard->app, all, "push button", "Reset to the app's own");
    ASSERT_TRUE(reset);
    ASSERT_TRUE(click_seen(*s, win, reader, *reset));
    ASSERT_TRUE(testkit::wait_for([&] { return overrides().find("x11") == std::string::npos; },
                                  std::chrono::seconds(30)))
        << overrides();
    EXPECT_NE(file_text(trace).find("override --nosocket=x11"), std::string::npos) << file_text(trace);
    ASSERT_TRUE(click_seen(*s, win, reader, *wait_named(reader, heard->app, all, "push button", "Back")));
    ASSERT_TRUE(wait_named(reader, heard->app, all, "list", "Installed"));

    // Another install, and the window closed at once: the store ends once it is done.
    const Seen* search = named(all, "", "Search");
    ASSERT_TRUE(search && click_seen(*s, win, reader, *search));
    ASSERT_TRUE(seat_type(*s, "Test Other"));
    ASSERT_TRUE(wait_tree(reader, heard->app, all,
                          [&](const auto& now) { return first_card(now, "Search results") == "Test Other"; }))
        << first_card(all, "Search results");
    ASSERT_TRUE(click_seen(*s, win, reader, *named(all, "", "Test Other")));
    install = wait_named(reader, heard->app, all, "push button", "Install");
    ASSERT_TRUE(install);
    ASSERT_TRUE(click_seen(*s, win, reader, *install));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(trace).find("start ") != file_text(trace).rfind("start "); },
                                  std::chrono::seconds(30)))
        << file_text(trace);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win.id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+q"));
    const int end = wait_exit(*s, std::chrono::seconds(120));
    EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << s->log();
    lines = file_text(trace);
    EXPECT_TRUE(listed("org.test.Other")) << lines;
    EXPECT_NE(lines.find("window closed, 1 on the queue"), std::string::npos) << lines;
    EXPECT_NE(file_text(dir / "notified").find("-- Test Other is installed"), std::string::npos)
        << file_text(dir / "notified") << lines;
}
