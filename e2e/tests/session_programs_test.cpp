// The programs the desktop starts by name, end to end on the compositor: the compositor's
// keys through the seat (Super+Enter opens the terminal, alone, Super+, Settings, both
// through tanvo-launch), the clipboard history's recorder feeding the shell's popover, the
// night light in the output's capture, the idle watcher switching the outputs off and on,
// and two sessions' desktop icons, of which a style change restarts only its own session's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <fstream>

#include "apps/json/json.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The session's own programs on the compositor's PATH, and the system's.
std::string session_path() {
    return "PATH=" + bin_dir().string() + ":/usr/bin:/bin";
}

// power.conf as its writers write it: whole, renamed over the old one.
void write_power(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(files::write_atomic(path.string(), text));
}

bool has_window(Session& s, std::string_view app_id) {
    auto list = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS);
    return list && list->find("\"app_id\":\"" + std::string(app_id) + "\"") != std::string::npos;
}

// Every output's "active" from the outputs reply.
std::vector<bool> outputs_active(Session& s) {
    std::vector<bool> out;
    auto reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS);
    if (!reply) return out;
    json::Doc doc(*reply);
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(doc.root(), i, n, o) out.push_back(json::boolean(o, "active"));
    return out;
}

}  // namespace

TEST(SessionPrograms, TheKeysOpenTheTerminalAndSettings) {
    comptest::Comp_Options o;
    // The terminal of defaults.conf is a toolkit window, so its opening is seen in the list;
    // it ends with an error when its window closes.
    testkit::Temp_Dir scripts{"terminal"};
    const fs::path terminal = scripts.path / "sample-terminal";
    std::ofstream(terminal) << "#!/bin/sh\n'" << (bin_dir() / "toolkit-sample").string() << "' \"$@\"\nexit 1\n";
    fs::permissions(terminal, fs::perms::owner_all);
    o.config_files = {{"defaults.conf", "terminal = " + terminal.string() + "\n"}};
    o.env = {session_path()};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;

    auto enter = compipc::command(s->ipc, "seat key-in bindings super+Return");
    ASSERT_TRUE(enter) << enter.error();
    auto term = wait_window(*s, "org.tanvo.ToolkitSample");
    ASSERT_TRUE(term) << "Super+Enter opened no terminal\n" << s->comp->log();

    auto comma = compipc::command(s->ipc, "seat key-in bindings super+comma");
    ASSERT_TRUE(comma) << comma.error();
    auto settings = wait_window(*s, "tanvo-settings");
    ASSERT_TRUE(settings) << "Super+, opened no Settings\n" << s->comp->log();
    EXPECT_TRUE(has_window(*s, "org.tanvo.ToolkitSample")) << "both are in the window list";

    // A chord no binding takes goes to the window with the keyboard; a word that is no key fails.
    EXPECT_TRUE(compipc::command(s->ipc, "seat key-in bindings ctrl+a"));
    auto wrong = compipc::command(s->ipc, "seat key-in bindings super+nosuchkey");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "no key called nosuchkey");

    // The terminal ends with an error, and no other terminal starts after it: once nothing of
    // its start runs any more (all of it is this test's), no other program came of it.
    ASSERT_TRUE(compipc::command(s->ipc, "close app:org.tanvo.ToolkitSample"));
    auto of_the_terminal = [] {
        std::string found;
        for (const testkit::Own_Process& p : testkit::own_processes())
            if (p.command.find("sample-terminal") != std::string::npos ||
                p.command.find("toolkit-sample") != std::string::npos)
                found += p.command + "\n";
        return found;
    };
    ASSERT_TRUE(testkit::wait_for([&] { return of_the_terminal().empty(); }, 30s)) << of_the_terminal();
    for (const testkit::Own_Process& p : testkit::own_processes()) {
        const std::string program = fs::path(p.command.substr(0, p.command.find(' '))).filename();
        for (const char* other : {"tanvo-console", "kitty", "foot", "x-terminal-emulator", "xterm", "uxterm", "lxterm"})
            EXPECT_NE(program, other) << p.command;
    }
    EXPECT_FALSE(has_window(*s, "org.tanvo.ToolkitSample"));
}

TEST(SessionPrograms, TwoCopiesAppearInTheClipboardHistory) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data && *data);
    const fs::path index = fs::path(data) / "tanvo/clipboard/index";
    auto s = shelltest::start(1, {{"panels.conf", "version = 3\norder = top\n"},
                                  {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = clipboard\n"}});
    ASSERT_TRUE(s);
    const std::vector<std::string> env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string()};
    testkit::Temp_Dir dir{"clipd"};
    auto clipd = testkit::spawn({(bin_dir() / "tanvo-clipd").string()}, {.env = env, .log = dir.path / "clipd.log"});
    ASSERT_TRUE(clipd) << clipd.error();
    auto lines = [&] {
        std::string text = files::read_small_file(index, 1 << 20);
        return std::count(text.begin(), text.end(), '\n');
    };
    // Copied again until the recorder, which may still be connecting, has it.
    for (auto [colour, count] : {std::pair{"#ff0000", 1}, std::pair{"#0000ff", 2}})
        ASSERT_TRUE(shelltest::eventually(
            [&] {
                testkit::run({"wl-copy", colour}, env);
                return shelltest::eventually([&] { return lines() >= count; }, 2s);
            },
            30s))
            << colour << "\n" << clipd->log_text();
    EXPECT_EQ(lines(), 2) << files::read_small_file(index, 1 << 20);

    ASSERT_TRUE(shelltest::run_shell(*s));
    const shelltest::Screen_Seen sc = s->screens().at(0);
    auto swatches = [](const compipc::Picture& p, Rgba c) { return count_like(p, 0, 0, p.w, p.h, c, 24); };
    std::optional<compipc::Picture> shot;
    const auto shown = [&] {
        shot = s->capture(sc.name);
        return shot && swatches(*shot, {255, 0, 0, 255}) > 100 && swatches(*shot, {0, 0, 255, 255}) > 100;
    };
    // The button is clicked again only when the popup has not come in 5 s: a click while it
    // opens closes it, and one each capture caught it fading in or out every time.
    bool both = shelltest::eventually(
        [&] {
            if (shown()) return true;
            (void)s->command("seat click " + std::to_string(sc.rect.x + 24) + " " + std::to_string(sc.rect.y + 24));
            return shelltest::eventually(shown, 5s);
        },
        90s);
    ASSERT_TRUE(both) << (shot ? keep(*shot, "clipboard-history.png") : "") << s->shell_log() << clipd->log_text();
    write_png(*shot, artifact_dir() / "clipboard-history.png");
}

TEST(SessionPrograms, NightLightWarmsTheScreenAndOffRestoresIt) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    // Drawn once at the size it opens with, so the compositor places it for that size.
    auto win = comptest::open_window(*client, "night", 400, 300);
    ASSERT_TRUE(win);
    std::optional<Window> seen;
    std::optional<compipc::Picture> shot;
    int cx = 0, cy = 0;
    auto at_centre = [&] {
        auto p = compipc::capture(s->ipc, "out HEADLESS-1");
        if (!p || cx >= p->w || cy >= p->h) return Rgba{-1, -1, -1, -1};
        shot = std::move(*p);
        return shot->at(cx, cy);
    };
    auto kept = [&](const char* name) { return shot ? keep(*shot, name) : std::string(" (no capture)"); };
    // The reading starts once the window's own colour shows at the centre of where the list
    // says it is: placed, and its opening fade over.
    const Rgba own{0x33, 0x66, 0x99, 255};
    Rgba before{};
    ASSERT_TRUE(testkit::wait_for([&] {
        seen = wait_window(*s, "night");
        if (!seen) return false;
        cx = seen->x + seen->w / 2, cy = seen->y + seen->h / 2;
        return (before = at_centre()) == own;
    })) << before[0]
        << " " << before[1] << " " << before[2] << kept("night-before.png") << "\n"
        << s->comp->log();
    ASSERT_GT(before[2], before[0] + 60) << "the window is blue over red";

    const fs::path power = s->comp->config / "tanvo/power.conf";
    write_power(power, "nightlight = on\nnightlight_temp = 3000\n");
    const std::vector<std::string> env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string()};
    auto night = testkit::spawn({(bin_dir() / "tanvo-nightlight").string()}, {.env = env, .log = s->dir.path / "night.log"});
    ASSERT_TRUE(night) << night.error();
    Rgba warm{};
    ASSERT_TRUE(testkit::wait_for([&] {
        warm = at_centre();
        return warm[0] == before[0] && warm[2] < before[2] * 6 / 10;
    })) << "red stays, blue falls: "
        << warm[0] << " " << warm[1] << " " << warm[2] << kept("night-warm.png") << "\n"
        << night->log_text() << s->comp->log();
    EXPECT_LT(warm[1], before[1]);

    // Warmer still, live from the file.
    write_power(power, "nightlight = on\nnightlight_temp = 2500\n");
    Rgba warmer{};
    EXPECT_TRUE(testkit::wait_for([&] { return (warmer = at_centre())[2] < warm[2]; })) << night->log_text();

    write_power(power, "nightlight = off\nnightlight_temp = 2500\n");
    Rgba after{};
    EXPECT_TRUE(testkit::wait_for([&] { return (after = at_centre()) == before; }))
        << after[0] << " " << after[1] << " " << after[2] << " at " << cx << "," << cy << kept("night-off.png") << "\n"
        << night->log_text() << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("") << "\n"
        << s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] { return !night->running(); })) << "off ends it";
}

TEST(SessionPrograms, IdleTurnsTheOutputsOffAndInputOn) {
    comptest::Comp_Options o;
    o.config_files = {{"power.conf", "dpms_timeout = 2\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(outputs_active(*s), std::vector<bool>{true});
    const std::vector<std::string> env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "TANVOSOCK=" + comptest::ipc_path(*s->comp).string()};
    auto idle = testkit::spawn({(bin_dir() / "tanvo-idle").string()}, {.env = env, .log = s->dir.path / "idle.log"});
    ASSERT_TRUE(idle) << idle.error();
    ASSERT_TRUE(testkit::wait_for([&] { return outputs_active(*s) == std::vector<bool>{false}; }, 20s))
        << idle->log_text() << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat move 40 40"));
    EXPECT_TRUE(testkit::wait_for([&] { return outputs_active(*s) == std::vector<bool>{true}; }, 10s))
        << idle->log_text();

    // A second start leaves the running one on; a longer timeout read live holds the screens.
    auto again = testkit::run({(bin_dir() / "tanvo-idle").string()}, env);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(idle->running());
    write_power(s->comp->config / "tanvo/power.conf", "dpms_timeout = 600\n");
    ::usleep(3500 * 1000);
    EXPECT_EQ(outputs_active(*s), std::vector<bool>{true}) << "the new timeout holds";
}

namespace {

// The desktop icons the compositor of `s` started (its child, the file manager's desktop
// mode); 0 while none runs.
pid_t desktop_icons_of(const Session& s) {
    for (int pid : procfs::list_pids()) {
        auto st = procfs::read_process_stat(procfs::pid_entry(pid));
        if (st && st->ppid == s.comp->proc.pid && st->comm == "tanvo-files" && procfs::process_running(*st)) return pid;
    }
    return 0;
}

// Rows of the screen's first column of tiles that differ from the bare screen.
int icon_rows(Session& s, const compipc::Picture& bare) {
    auto now = compipc::capture(s.ipc, "out HEADLESS-1");
    if (!now || now->w != bare.w || now->h != bare.h) return 0;
    int rows = 0;
    for (int y = 0; y < now->h; ++y) rows += count_changed(*now, bare, 16, y, 104, 1, 30) > 0;
    return rows;
}

}  // namespace

// Two sessions of one user, each with the desktop icons its compositor started: a style
// change in one (its GTK export) starts that session's icons again with the new look, and
// the other session's stay as they are, the same program still showing them.
TEST(SessionPrograms, AStyleChangeRestartsOnlyItsOwnSessionsDesktopIcons) {
    fs::create_directories(fs::path(std::getenv("HOME")) / "Desktop");
    std::ofstream(fs::path(std::getenv("HOME")) / "Desktop/notes.txt") << "notes";
    struct One {
        std::optional<Session> s;
        compipc::Picture bare;
        pid_t icons = 0;
    } a, b;
    for (One* one : {&a, &b}) {
        comptest::Comp_Options o;
        o.env = {session_path(), "TANVO_STARTUP=true"};
        o.config_files = {{"compositor.conf", "desktop_icons = false\n"}, {"dock.conf", "enabled = false\n"}};
        std::string error;
        one->s = start_session(error, o);
        ASSERT_TRUE(one->s) << error;
        auto bare = compipc::capture(one->s->ipc, "out HEADLESS-1");
        ASSERT_TRUE(bare);
        one->bare = std::move(*bare);
        // Icons on: the compositor starts them as it reads its settings again.
        ASSERT_TRUE(
            files::write_atomic((one->s->comp->config / "tanvo/compositor.conf").string(), "desktop_icons = true\n"));
        ::kill(one->s->comp->proc.pid, SIGHUP);
    }
    for (One* one : {&a, &b}) {
        ASSERT_TRUE(testkit::wait_for([&] { return (one->icons = desktop_icons_of(*one->s)) > 0; }, 60s))
            << one->s->comp->log();
        ASSERT_TRUE(testkit::wait_for([&] { return icon_rows(*one->s, one->bare) > 20; }, 60s)) << one->s->comp->log();
    }

    // The export as Settings starts it after a style change, in the first session.
    write_file(a.s->comp->config / "tanvo/appearance.conf", "theme = dark\naccent = 3399ff\n");
    const Session& sa = *a.s;
    auto r = testkit::run(
        {(bin_dir() / "tanvo-settings").string(), "--apply-gtk"},
        {session_path(), "TANVOSOCK=" + comptest::ipc_path(*sa.comp).string(), "WAYLAND_DISPLAY=" + sa.comp->display,
         "XDG_RUNTIME_DIR=" + sa.comp->runtime.string(), "XDG_CONFIG_HOME=" + sa.comp->config.string()},
        120s);
    ASSERT_EQ(r.status, 0) << r.output;
    pid_t again = 0;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            again = desktop_icons_of(*a.s);
            return again > 0 && again != a.icons;
        },
        60s))
        << "the first session's icons were not started again\n"
        << a.s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] { return icon_rows(*a.s, a.bare) > 20; }, 60s)) << a.s->comp->log();
    // The second session's program never ended: the same process shows its icons.
    EXPECT_EQ(desktop_icons_of(*b.s), b.icons) << b.s->comp->log();
    auto shot = compipc::capture(b.s->ipc, "out HEADLESS-1");
    ASSERT_TRUE(shot);
    EXPECT_GT(icon_rows(*b.s, b.bare), 20) << keep(*shot, "other-session-desktop.png");
    write_png(*shot, artifact_dir() / "other-session-desktop.png");
}
