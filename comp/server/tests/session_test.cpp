#include "comp/server/config.hpp"
#include "comp/server/log.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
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

namespace {

// The log's text for `lines`, each a format and its one number at a time in seconds.
struct Log_Line {
    const char* fmt;
    unsigned number;
    double at_s;
};
std::string log_of(const std::vector<Log_Line>& lines) {
    log_reset_floods();
    char* buf = nullptr;
    std::size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    auto write = [&](std::int64_t now, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        log_write(out, 2, 2, now, 0, fmt, ap);
        va_end(ap);
    };
    for (const Log_Line& l : lines) write(static_cast<std::int64_t>(l.at_s * 1e9), l.fmt, l.number);
    std::fclose(out);
    std::string text(buf, len);
    std::free(buf);
    log_reset_floods();
    return text;
}
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
// The lines of a format written, and the repeats the log said it held back.
std::pair<int, unsigned long> said_of(const std::string& text, const std::string& what) {
    int written = 0;
    unsigned long held = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(what) == std::string::npos) continue;
        const std::size_t at = line.find("(suppressed ");
        if (at == std::string::npos)
            ++written;
        else
            held += std::stoul(line.substr(at + 12));
    }
    return {written, held};
}

}  // namespace

// A client repeating one message, its figures changing, writes 32 lines of it a minute and one
// line with the count of the rest; every repeat is accounted for; other messages are written
// as ever; many messages of as many formats share one bound past the formats followed.
TEST(CompLog, EveryFormatIsBoundedAndItsRepeatsAreCounted) {
    const char* flood = "[xwayland/xwm.c:1234] Failed to get window property %u";
    std::vector<Log_Line> lines;
    for (unsigned i = 0; i < 100'000; ++i) lines.push_back({flood, i, i * 0.0009});  // 90 s
    for (unsigned i = 0; i < 5; ++i) lines.push_back({"[output.cpp:226] tanvo-comp: output %u online", i, 90 + i});
    lines.push_back({"[server.cpp:1] tanvo-comp: later %u", 0, 152});
    std::string text = log_of(lines);
    auto [written, held] = said_of(text, "Failed to get window property");
    EXPECT_EQ(written, 64) << "32 in each of two minutes";
    EXPECT_EQ(written + held, 100'000u);
    EXPECT_EQ(count_of(text, "(suppressed "), 2) << text.substr(0, 4000);
    EXPECT_NE(text.find("(suppressed 66635 more: [xwayland/xwm.c:1234] Failed to get window property 32)"),
              std::string::npos)
        << "the first held back, at the end of the first minute";
    EXPECT_EQ(count_of(text, "tanvo-comp: output "), 5);
    EXPECT_LT(text.size(), 16u * 1024);

    // Formats past the 1,024 followed share one bound.
    std::vector<std::string> formats;
    for (int i = 0; i < 3000; ++i) formats.push_back("[x.c:" + std::to_string(i) + "] message %u");
    lines.clear();
    for (int i = 0; i < 3000; ++i) lines.push_back({formats[i].c_str(), 1, 1 + i * 0.001});
    lines.push_back({"[x.c:9999] end %u", 0, 70});  // after the shared minute
    text = log_of(lines);
    EXPECT_EQ(count_of(text, "] message 1\n"), 1024 + 32);
    EXPECT_NE(text.find("(suppressed 1944 more: [x.c:1056] message 1)"), std::string::npos) << text.size();
}
