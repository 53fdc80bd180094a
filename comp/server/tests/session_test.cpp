#include "comp/server/config.hpp"
#include "comp/server/log.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

using namespace comp;

TEST(CompSession, LaunchLineQuotesSingleQuotes) {
    EXPECT_EQ(launch_line("foot"), "tanvo-launch 'foot'");
    EXPECT_EQ(launch_line("echo it's"), "tanvo-launch 'echo it'\\''s'");
    std::string huge(10000, 'x');
    EXPECT_LE(launch_line(huge).size(), 4095u);
    EXPECT_EQ(launch_line(huge).back(), '\'');
}

// Super+E and the other placeholders of the desktop's own programs start them through their
// entries, and another program only when the user's defaults name it.
TEST(CompSession, FilesAndEditorAreTheDesktopsOwnUnlessTheUserChoseOthers) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(config && *config);
    const std::string list = std::string(config) + "/mimeapps.list";
    std::remove(list.c_str());
    EXPECT_STREQ(zvo_spawn_command("$files"), "tanvo-launch 'tanvo-files.desktop'");
    EXPECT_STREQ(zvo_spawn_command("$editor"), "tanvo-launch 'tanvo-editor.desktop'");
    if (FILE* f = std::fopen(list.c_str(), "w")) {
        std::fputs("[Default Applications]\ninode/directory=thunar.desktop;tanvo-files.desktop\n"
                   "text/plain=tanvo-editor.desktop\n", f);
        std::fclose(f);
    }
    EXPECT_STREQ(zvo_spawn_command("$files"), "tanvo-launch 'thunar.desktop' || tanvo-launch 'tanvo-files.desktop'");
    EXPECT_STREQ(zvo_spawn_command("$editor"), "tanvo-launch 'tanvo-editor.desktop'");
    std::remove(list.c_str());
}

TEST(CompSession, FieldCodesAreRemoved) {
    EXPECT_EQ(strip_field_codes("app %U --flag"), "app  --flag");
    EXPECT_EQ(strip_field_codes("  printf 100%% %f "), "printf 100%");
    EXPECT_EQ(strip_field_codes("%F"), "");
    EXPECT_EQ(strip_field_codes("end%"), "end");
}

TEST(CompSession, AutostartLines) {
    struct Case {
        const char* line;
        bool shell, runs;
    } cases[] = {
        {"/usr/bin/nm-applet --indicator", true, false},
        {"/usr/bin/nm-applet --indicator", false, true},
        {"blueman-applet", true, false},
        {"tanvo-shelld --replace", false, false},
        {"/opt/x/tanvo-shelld", true, false},
        {"tanvo-idle", true, true},
    };
    for (const auto& k : cases) {
        const char* why = nullptr;
        EXPECT_EQ(autostart_line_allowed(k.line, k.shell, &why), k.runs) << k.line << " shell=" << k.shell;
        if (!k.runs) { EXPECT_TRUE(why && *why); }
    }
}

TEST(CompSession, AutostartEntries) {
    struct Case {
        const char* text;
        bool runs;
        const char* exec;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=app %U --x\n", true, "app  --x"},
        {"[Desktop Entry]\nType=Application\nExec=app\nOnlyShowIn=KDE;\n", false, ""},
        {"[Desktop Entry]\nType=Application\nExec=app\nOnlyShowIn=GNOME;Tanvo;\n", true, "app"},
        {"[Desktop Entry]\nType=Application\nExec=app\nNotShowIn=Tanvo;\n", false, ""},
        {"[Desktop Entry]\nType=Application\nExec=app\nHidden=true\n", false, ""},
        {"[Desktop Entry]\nType=Application\nExec=app\nX-GNOME-Autostart-enabled=false\n", false, ""},
        {"[Desktop Entry]\nType=Link\nExec=app\n", false, ""},
        {"[Desktop Entry]\nType=Application\nExec=app\nTryExec=/nonexistent/prog\n", false, ""},
        {"[Desktop Entry]\nType=Application\nExec=app\nTryExec=/bin/sh\n", true, "app"},
        {"[Other]\nExec=evil\n[Desktop Entry]\nType=Application\nExec=good\n", true, "good"},
        {"[Desktop Entry]\nType=Application\n", false, ""},
    };
    for (const auto& k : cases) {
        std::string exec;
        EXPECT_EQ(autostart_entry_runs(k.text, &exec), k.runs) << k.text;
        if (k.runs) { EXPECT_EQ(exec, k.exec); }
    }
}

TEST(CompSession, StatusCodes) {
    EXPECT_EQ(status_code(3 << 8), 3);
    EXPECT_EQ(status_code(9), 137);
    EXPECT_EQ(status_code(-1), 0);
}

namespace {

// Waits until the child has exited, leaving it for the supervisor to collect.
void wait_exit_unreaped(pid_t pid) {
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
}

}  // namespace

TEST(CompSession, ShellRestartsSixTimesThenBacksOffUntilTheNextWindow) {
    static tanvo_server server;
    std::memset(&server, 0, sizeof server);
    wl_list_init(&server.outputs);
    g_shell_single = true;
    g_session = Session_State{};
    std::snprintf(g_session.panel_cmd, sizeof g_session.panel_cmd, "%s", "exit 0");
    g_session.panel_ready = true;
    g_session.window_start = 0;

    log_init();
    testing::internal::CaptureStderr();
    int starts = 0;
    spawn_shell();
    ++starts;
    std::int64_t now = 100;
    for (int i = 0; i < 10 && g_session.shell_pid > 0; ++i) {
        wait_exit_unreaped(g_session.shell_pid);
        pid_t before = g_session.shell_pid;
        supervise_tick(&server, now += 1500);
        if (g_session.shell_pid > 0 && g_session.shell_pid != before) ++starts;
        if (now > 29000) break;
    }
    EXPECT_EQ(starts, 7) << "started once and restarted six times";
    EXPECT_EQ(g_session.shell_deaths, 7);
    EXPECT_EQ(g_session.shell_pid, -1);
    supervise_tick(&server, now + 100);
    EXPECT_EQ(g_session.shell_pid, -1) << "backed off for the rest of the window";
    supervise_tick(&server, 30500);
    EXPECT_GT(g_session.shell_pid, 0) << "started again when the next window began";
    EXPECT_EQ(g_session.shell_deaths, 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the shell keeps exiting"), std::string::npos) << log;
    EXPECT_NE(log.find("the shell exited"), std::string::npos) << log;

    wait_exit_unreaped(g_session.shell_pid);
    waitpid(g_session.shell_pid, nullptr, 0);
    g_shell_single = false;
    g_session = Session_State{};
}

TEST(CompLog, StampLevelAndFloodSuppression) {
    log_reset_floods();
    char* buf = nullptr;
    std::size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    auto line = [&](int level, std::int64_t now_ns, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        log_write(out, level, 2, now_ns, 0, fmt, ap);
        va_end(ap);
    };
    line(2, 3'723'004'000'000LL, "hello %d", 7);
    line(3, 0, "dropped debug");
    line(1, 0, "[x:1] Warning: Failed to use optimized blur %s", "now");
    for (int s = 1; s <= 120; ++s) line(1, s * 1'000'000'000LL, "[x:1] Warning: Failed to use optimized blur %s", "now");
    std::fflush(out);
    std::string text(buf, len);
    std::fclose(out);
    std::free(buf);
    EXPECT_NE(text.find("01:02:03.004 [INFO] hello 7\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("expected on this GPU; further occurrences are counted, not logged"), std::string::npos);
    std::size_t first = text.find("(suppressed ");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("(suppressed 61 more: Warning: Failed to use optimized blur)"), std::string::npos) << text;
    int reports = 0;
    for (std::size_t p = text.find("(suppressed "); p != std::string::npos; p = text.find("(suppressed ", p + 1))
        ++reports;
    EXPECT_EQ(reports, 1) << "one line a minute: the next falls after 121 s";
    log_reset_floods();
}
