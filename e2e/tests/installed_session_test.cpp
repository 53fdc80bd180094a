// The desktop's sessions as a login screen starts them: the installed session starter
// (bin/tanvo-session of the test tree's install) run the way its session entry says, on a
// headless compositor with two screens. Classic mode shows the classic panel and the classic
// dock on each screen, and the panel, with the environment the starter gave it, lists the
// installed programs; its start menu opened through the seat shows them. The login screen
// that greetd's installed configuration runs lists the installed sessions and starts the
// chosen one's command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "apps/appdb/exec.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "apps/veska_greeter/testing/greetd_peer.hpp"
#include "e2e/tests/desktop.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/procfs/procfs.hpp"
#include "testkit/testkit.hpp"
#include "tools/install_check/check.hpp"

namespace installed_session_test {

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The Exec of one of the install's session entries, split at spaces (they hold no quotes).
std::vector<std::string> session_command(const fs::path& root, std::string_view id) {
    const fs::path entry = root / prefix::share_folder() / prefix::sessions_folder / (std::string(id) + ".desktop");
    std::vector<std::string> words;
    for (const files::Ini_Line& l : files::ini_parse(files::read_small_file(entry.string(), 1 << 16)))
        if (l.section == "Desktop Entry" && l.key == "Exec") {
            std::string_view v = l.value;
            while (!v.empty()) {
                const std::size_t sp = std::min(v.find(' '), v.size());
                if (sp > 0) words.emplace_back(v.substr(0, sp));
                v.remove_prefix(std::min(sp + 1, v.size()));
            }
        }
    return words;
}

// The names of the install's entries that a launcher shows (no NoDisplay).
std::set<std::string> shown_names(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(root / prefix::share_folder() / "applications")) {
        if (e.path().extension() != ".desktop") continue;
        std::string name;
        bool hidden = false;
        for (const files::Ini_Line& l : files::ini_parse(files::read_small_file(e.path().string(), 1 << 20))) {
            if (l.section != "Desktop Entry") continue;
            if (l.key == "Name") name = l.value;
            if (l.key == "NoDisplay" && l.value == "true") hidden = true;
        }
        if (!hidden && !name.empty()) out.insert(name);
    }
    return out;
}

// The children of the session's compositor running the install's `program`.
std::vector<pid_t> children_running(const Session& s, const fs::path& program) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (int pid : procfs::list_pids()) {
        auto st = procfs::read_process_stat(procfs::pid_entry(pid));
        if (!st || st->ppid != s.comp->proc.pid || !procfs::process_running(*st)) continue;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program) out.push_back(pid_t(pid));
    }
    return out;
}

// A process's environment, NAME=value each.
std::vector<std::string> environment_of(pid_t pid) {
    const std::string raw = files::read_small_file("/proc/" + std::to_string(pid) + "/environ", 1 << 20);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t end = std::min(raw.find('\0', at), raw.size());
        if (end > at) out.emplace_back(raw.substr(at, end - at));
        at = end + 1;
    }
    return out;
}
std::string value_in(const std::vector<std::string>& env, std::string_view name) {
    for (const std::string& e : env)
        if (e.starts_with(std::string(name) + "=")) return e.substr(name.size() + 1);
    return "";
}

// Layers of a namespace mapped on each of the screens.
bool on_every_screen(const std::vector<Layer_Seen>& layers, const std::vector<Screen_Seen>& screens,
                     std::string_view ns) {
    for (const Screen_Seen& sc : screens) {
        bool found = false;
        for (const Layer_Seen& l : layers)
            found = found || (l.ns == ns && l.output == sc.name && l.mapped && l.commits > 0);
        if (!found) return false;
    }
    return !screens.empty();
}

TEST(Installed_Session, TheClassicSessionShowsAPanelAndADockOnEachScreenAndThePanelListsTheInstalledPrograms) {
    auto installed = installcheck::shared_install(TANVO_BUILD_DIR);
    ASSERT_TRUE(installed) << installed.error();
    const fs::path root = *installed, bin = root / prefix::bin_folder();
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();

    // The classic session's entry runs the starter in classic mode.
    const std::vector<std::string> cmd = session_command(root, "tanvo-classic");
    ASSERT_EQ(cmd, (std::vector<std::string>{"tanvo-session", "--classic"}));
    comptest::Comp_Options o{.outputs = 2, .binary = bin / cmd[0]};
    o.args.assign(cmd.begin() + 1, cmd.end());
    // What a login leaves the session: the system's PATH and data folders; the starter puts
    // its install first.
    o.env = {"PATH=/usr/bin:/bin",
             "XDG_DATA_DIRS=/usr/share",
             "DBUS_SESSION_BUS_ADDRESS=" + bus->address,
             "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket",
             "XDG_SESSION_ID=",
             "XDG_CURRENT_DESKTOP=",
             "TANVO_SHELL="};
    // The start menu is what the panel's launcher button opens; the dock has no settings
    // yet, as in a fresh home; the welcome program, which would cover the dock, has been seen.
    o.config_files = {{"launcher.conf", "launcher_mode = startmenu\n"}, {"welcomed", ""}};
    const std::vector<compipc::Picture> walls = desktoptest::wallpapers(2);
    ASSERT_EQ(walls.size(), 2u);
    Session s;
    s.comp = comptest::start_comp(o);
    ASSERT_TRUE(s.comp) << "the installed session did not start";
    s.log = s.comp->dir.path / "comp.log";
    EXPECT_FALSE(s.comp->log_has("one shell for every screen")) << "classic mode, not shell mode";

    std::vector<Screen_Seen> screens;
    std::vector<Layer_Seen> layers;
    const bool shown = eventually(
        [&] {
            screens = s.screens();
            layers = s.layers();
            // The screens are read again until the panels' strips are taken from them: on a
            // loaded machine a panel is mapped a little before its strip is reserved.
            return screens.size() == 2 && on_every_screen(layers, screens, "tanvo-panel") &&
                   on_every_screen(layers, screens, "tanvo-dock") &&
                   std::ranges::all_of(screens, [](const Screen_Seen& sc) { return sc.usable != sc.rect; });
        },
        120s);
    std::string seen;
    for (const Layer_Seen& l : layers) seen += l.ns + " on " + l.output + (l.mapped ? " (mapped)\n" : "\n");
    ASSERT_TRUE(shown) << "a panel and a dock on each screen; the layers:\n" << seen << s.comp->log();
    // Once they have drawn: each screen's picture, looked at.
    for (const Screen_Seen& sc : screens) {
        // Settled: two captures in a row alike (but for a clock's few pixels).
        std::optional<compipc::Picture> pic, last;
        ASSERT_TRUE(eventually(
            [&] {
                pic = s.capture(sc.name);
                const bool same = pic && last && e2e::count_changed(*last, *pic, 0, 0, pic->w, pic->h, 4) < 200;
                last = pic;
                if (!same) std::this_thread::sleep_for(500ms);
                return same;
            },
            60s));
        e2e::write_png(*pic, e2e::artifact_dir() / ("installed-classic-" + sc.name + ".png"));
        std::printf("the classic session on %s: %s\n", sc.name.c_str(),
                    (e2e::artifact_dir() / ("installed-classic-" + sc.name + ".png")).c_str());
        // The panel holds its strip of the screen along the top, and the dock's shelf is drawn
        // over the wallpaper at the bottom, in the middle.
        EXPECT_NE(sc.usable, sc.rect) << sc.name;
        const compipc::Picture& wall = walls[&sc - screens.data()];
        const int w = pic->w, h = pic->h;
        EXPECT_GT(e2e::count_changed(wall, *pic, 0, 0, w, 40, 12), w * 40 * 8 / 10)
            << sc.name << ": the panel" << e2e::keep(*pic, "installed-classic-failed.png");
        EXPECT_GT(e2e::count_changed(wall, *pic, w / 2 - 150, h - 90, 300, 90, 12), 3 * 32 * 32)
            << sc.name << ": the dock's three pins" << e2e::keep(*pic, "installed-classic-failed.png");
    }

    // The dock pinned the desktop's own programs that are installed, in the desktop's order
    // (no web browser, mail or game in the test tree).
    EXPECT_EQ(
        files::read_small_file((s.comp->config / "tanvo/dock.conf").string(), 1 << 16),
        "# Tanvo dock (pins managed by the dock; the rest by Tanvo Settings)\n"
        "pins = tanvo-files, tanvo-console, tanvo-settings, tanvo-editor, tanvo-notes, tanvo-music, tanvo-store\n");

    // The panel of the first screen lists the install's programs, read with the environment
    // the session gave it: every entry the launcher shows, each with its own icon.
    const std::vector<pid_t> panels = children_running(s, bin / "tanvo-panel");
    ASSERT_EQ(panels.size(), 2u) << s.comp->log();
    // The session's programs run in the home folder, not in the folder the test started it from.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(panels[0]) + "/cwd", ec),
              fs::canonical(std::getenv("HOME"), ec))
        << fs::current_path();
    std::vector<std::string> env = environment_of(panels[0]);
    EXPECT_TRUE(value_in(env, "PATH").starts_with(bin.string() + ":")) << value_in(env, "PATH");
    EXPECT_TRUE(value_in(env, "XDG_DATA_DIRS").starts_with((root / prefix::share_folder()).string() + ":"))
        << value_in(env, "XDG_DATA_DIRS");
    EXPECT_EQ(value_in(env, "XDG_SESSION_TYPE"), "wayland");
    EXPECT_EQ(value_in(env, "XDG_SESSION_DESKTOP"), "tanvo-classic");
    EXPECT_EQ(value_in(env, "XDG_CURRENT_DESKTOP"), "Tanvo:GNOME");
    std::vector<std::string> list_env;
    for (const std::string& e : env)
        if (!e.starts_with("WAYLAND_DISPLAY=") && !e.starts_with("TANVOSOCK=")) list_env.push_back(e);
    testkit::Run_Result listed = testkit::run({(bin / "tanvo-panel").string(), "apps"}, list_env);
    ASSERT_EQ(listed.status, 0) << listed.output;
    const std::set<std::string> ours = shown_names(root);
    ASSERT_GE(ours.size(), 24u);
    for (const std::string& name : ours) {
        const std::size_t at = listed.output.find("\n  " + name + " ");
        EXPECT_NE(at, std::string::npos) << name << " is not listed:\n" << listed.output;
        if (at == std::string::npos) continue;
        const std::string line = listed.output.substr(at + 1, listed.output.find('\n', at + 1) - at - 1);
        EXPECT_EQ(line.find("(monogram)"), std::string::npos) << name << " has no icon: " << line;
    }

    // The launcher button at the bar's left end opens the start menu over the first screen.
    const Screen_Seen& first = screens[0];
    std::optional<compipc::Picture> before = s.capture(first.name), menu;
    ASSERT_TRUE(before);
    ASSERT_TRUE(eventually(
        [&] {
            EXPECT_TRUE(s.command(
                "seat click " + std::to_string(first.rect.x + 30) + " " +
                std::to_string(first.usable.y > first.rect.y ? first.rect.y + 20 : first.rect.y + first.rect.h - 20)));
            return eventually(
                [&] {
                    menu = s.capture(first.name);
                    return menu && e2e::count_changed(*before, *menu, 0, 0, 480, 480, 30) > 480 * 480 / 4;
                },
                3s);
        },
        60s))
        << s.comp->log();
    e2e::write_png(*menu, e2e::artifact_dir() / "installed-classic-start-menu.png");
    std::printf("the classic start menu: %s\n", (e2e::artifact_dir() / "installed-classic-start-menu.png").c_str());
}

// greetd's installed configuration for the login screen, run as greetd runs it (the
// compositor's login mode with the greeter of its command) against the greetd stand-in, on a
// machine whose session folder is the install's share/wayland-sessions (bound over
// /usr/share/wayland-sessions in a mount namespace of the greeter's own, with the fixture's
// password file over /etc/passwd). With no login remembered the first session, "Tanvo", is
// chosen; with "Tanvo Classic" remembered, that one: each starts its entry's command.
TEST(Installed_Session, TheLoginScreenStartsTheChosenInstalledSessionsCommand) {
    auto installed = installcheck::shared_install(TANVO_BUILD_DIR);
    ASSERT_TRUE(installed) << installed.error();
    const fs::path root = *installed, bin = root / prefix::bin_folder();
    const fs::path config = root / prefix::data_folder() / prefix::greetd_folder / "tanvo-greeter.toml";
    std::string command;
    for (const files::Ini_Line& l : files::ini_parse(files::read_small_file(config.string(), 1 << 16)))
        if (l.section == "default_session" && l.key == "command") command = l.value;
    ASSERT_TRUE(command.size() > 2 && command.front() == '"' && command.back() == '"') << command;
    auto words = appdb::exec_words(command.substr(1, command.size() - 2));
    ASSERT_TRUE(words && words->size() == 4) << command;
    EXPECT_EQ(fs::path((*words)[0].text).filename(), "tanvo-comp");
    EXPECT_EQ((*words)[1].text, "--login");
    EXPECT_EQ((*words)[2].text, "--");
    // The headless test machine runs the software flavour of the compositor.
    const fs::path greeter = bin / fs::path((*words)[3].text).filename();
    ASSERT_TRUE(fs::is_regular_file(greeter)) << greeter;

    struct Case {
        const char* remembered;  // the last login's session, or none
        const char* start;       // greetd's start_session, as the greeter sends it
    };
    const Case cases[] = {
        {nullptr,
         R"({"type":"start_session","cmd":["tanvo-session"],"env":["XDG_SESSION_TYPE=wayland","XDG_SESSION_DESKTOP=tanvo","XDG_CURRENT_DESKTOP=Tanvo:GNOME"]})"},
        {"tanvo-classic",
         R"({"type":"start_session","cmd":["tanvo-session","--classic"],"env":["XDG_SESSION_TYPE=wayland","XDG_SESSION_DESKTOP=tanvo-classic","XDG_CURRENT_DESKTOP=Tanvo:GNOME"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered ? c.remembered : "nothing remembered");
        testkit::Temp_Dir fix{"login-screen"};
        const fs::path state = fix.path / "state";
        fs::create_directories(state / "tanvo-greeter");
        if (c.remembered)
            std::ofstream(state / "tanvo-greeter/last") << "user = ada\nsession = " << c.remembered << "\n";
        std::ofstream(fix.path / "passwd")
            << "root:x:0:0:root:/root:/bin/bash\nada:x:1000:1000:Ada Lovelace:/home/ada:/bin/bash\n";
        auto greetd = veska_greeter::testing::start_greetd(
            {"recv", R"(send {"type":"auth_message","auth_message_type":"secret","auth_message":"Password:"})", "recv",
             R"(send {"type":"success"})", "recv", R"(send {"type":"success"})"});
        ASSERT_TRUE(greetd);
        const std::string t = fix.path.string();
        const std::string script =
            "set -e; cp -a /etc '" + t + "/etc'; cp '" + t + "/passwd' '" + t + "/etc/passwd'; mount --bind '" + t +
            "/etc' /etc; mount --bind '" + (root / prefix::share_folder() / prefix::sessions_folder).string() +
            "' /usr/share/wayland-sessions; PATH='" + bin.string() + "':$PATH; exec '" + greeter.string() + "'";
        Session s;
        s.comp =
            comptest::start_comp({.outputs = 1,
                                  .args = {"--login", "--", "unshare", "-m", "sh", "-c", script},
                                  .env = {"GREETD_SOCK=" + greetd->socket.string(), "XDG_STATE_HOME=" + state.string(),
                                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + t + "/no-bus"},
                                  .binary = bin / "tanvo-comp-pixman"});
        ASSERT_TRUE(s.comp) << "the login screen did not start";
        // The password typed and Enter log in; keys typed before the greeter's password row has
        // the focus go nowhere, so they are typed again until greetd is asked.
        ASSERT_TRUE(eventually([&] {
            if (!s.command("seat type-in focused " + comptest::hex_of("pw")) ||
                !s.command("seat key-in focused Return"))
                return false;
            return testkit::wait_for([&] { return !greetd->texts().empty(); }, 3s);
        })) << s.comp->log();
        const int status = s.comp->wait_exit(30000);
        EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s.comp->log();
        const std::vector<std::string> texts = greetd->texts();
        ASSERT_EQ(texts.size(), 3u) << s.comp->log();
        EXPECT_EQ(texts[0], R"({"type":"create_session","username":"ada"})");
        EXPECT_EQ(texts[2], c.start);
    }
}

}  // namespace

}  // namespace installed_session_test
