// The terminal end to end on the project's compositor: a command typed through the seat
// runs in the tab's shell and its output shows on the row below the prompt, the rows
// matching what tmux, running in the tab, holds as its text; Ctrl+Shift+T opens a second
// tab in the strip.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/spawn/spawn.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_console {
namespace {

// Bands of pixel rows holding ink (unlike the background) between x0 and x1.
struct Band {
    int y0 = 0, y1 = 0;  // [y0, y1)
};
std::vector<Band> ink_bands(const compipc::Picture& p, int x0, int x1, int y0, Rgba bg) {
    std::vector<Band> out;
    bool in = false;
    for (int y = y0; y < p.h; ++y) {
        bool ink = count_unlike(p, x0, y, x1 - x0, 1, bg, 60) > 0;
        if (ink && !in) out.push_back({y, y});
        if (!ink && in) out.back().y1 = y;
        in = ink;
    }
    if (in) out.back().y1 = p.h;
    return out;
}

std::string tmux(const std::string& sock, const std::string& words) {
    testkit::Run_Result r = testkit::run(spawn::sh_argv("tmux -S " + spawn::sh_quote(sock) + " " + words));
    return r.output;
}

// Whether a process of the name `comm` runs below `top` (its child, or one of theirs).
bool runs_below(pid_t top, std::string_view comm) {
    std::map<pid_t, std::pair<pid_t, std::string>> procs;  // pid: parent, name
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        std::getline(std::ifstream(e.path() / "stat"), stat);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent)
            procs[pid_t(std::stol(name))] = {parent, stat.substr(open + 1, close - open - 1)};
    }
    for (const auto& [pid, entry] : procs) {
        if (entry.second != comm) continue;
        for (pid_t up = entry.first; up > 1;) {
            if (up == top) return true;
            const auto it = procs.find(up);
            if (it == procs.end()) break;
            up = it->second.first;
        }
    }
    return false;
}

TEST(Console_End_To_End, TypedCommandShowsAndASecondTabOpens) {
    if (spawn::find_in_path("tmux").empty()) GTEST_SKIP() << "no tmux";
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    std::string sock = "/tmp/tanvo-console-" + std::to_string(getpid()) + ".tmux";
    fs::path conf = s->dir.path / "tmux.conf";
    write_file(conf, "set -g status off\n");
    ASSERT_TRUE(run_app(*s,
                        {(bin_dir() / "tanvo-console").string(), "-e", "tmux", "-u", "-S", sock, "-f", conf.string(),
                         "new-session", "env", "PS1=$ ", "sh"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "SHELL=/bin/sh"},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-console");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(
        testkit::wait_for([&] { return tmux(sock, "capture-pane -p").starts_with("$"); }, std::chrono::seconds(20)))
        << s->log();

    auto typed = [&](std::string_view text) { return seat_type(*s, text); };
    ASSERT_TRUE(typed("echo hello"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    ASSERT_TRUE(testkit::wait_for([&] { return tmux(sock, "capture-pane -p").starts_with("$ echo hello\nhello\n$"); },
                                  std::chrono::seconds(20)))
        << tmux(sock, "capture-pane -p");
    std::string size = tmux(sock, "display -p '#{pane_width} #{pane_height}'");
    int cols = 0, rows = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &cols, &rows), 2) << size;

    // Three rows of ink at the top: the prompt with the command, its output, the prompt.
    const Rgba bg = {0x1e, 0x21, 0x27, 255};  // the dark desktop set's background
    std::optional<compipc::Picture> shot;
    std::vector<Band> bands;
    capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            bands = ink_bands(p, 6, p.w - 6, 6, bg);
            if (bands.size() < 3) return false;
            shot = p;
            return true;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(shot) << "no three rows of text";
    const std::string kept = keep(*shot, "console-echo-hello.png");
    // The cell: the grid tmux was given fills the window less the padding of 6 pixels.
    int inner_w = shot->w - 12, inner_h = shot->h - 12;
    bool matched = false;
    int pitch = 0;
    for (int adv = inner_w / (cols + 1); adv <= inner_w / cols && !matched; ++adv) {
        for (int lh = inner_h / (rows + 1); lh <= inner_h / rows && !matched; ++lh) {
            if (adv <= 0 || lh <= 0) continue;
            // "hello" of the output row (row 1, columns 0 to 4) is drawn as "hello" of the
            // command row (row 0, columns 7 to 11), and the rest of row 1 is empty.
            int differ = 0;
            for (int y = 6; y < 6 + lh; ++y)
                for (int x = 6; x < 6 + 5 * adv; ++x)
                    differ += distance(shot->at(x + 7 * adv, y), shot->at(x, y + lh)) > 60;
            int ink = count_unlike(*shot, 6, 6 + lh, 5 * adv, lh, bg, 60);
            int after = count_unlike(*shot, 6 + 5 * adv, 6 + lh, shot->w - 12 - 5 * adv, lh, bg, 60);
            matched = differ == 0 && ink > 20 && after == 0;
            if (matched) pitch = lh;
        }
    }
    EXPECT_TRUE(matched) << "the output row is not the command's \"hello\": " << kept;
    // The prompt is on the row after the output.
    EXPECT_GT(count_unlike(*shot, 6, 6 + 2 * pitch, 3 * 20, pitch, bg, 60), 0) << kept;

    // A secondary click opens the context menu at the pointer; Escape closes it.
    ASSERT_TRUE(compipc::command(
                    s->ipc, "seat click right " + std::to_string(win->x + 300) + " " + std::to_string(win->y + 200))
                    .has_value());
    auto menu = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*shot, p, 300, 200, 220, 200, 30) > 2000; },
        std::chrono::seconds(15));
    ASSERT_TRUE(menu) << keep(*capture_window(*s, win->id), "console-menu.png");
    keep(*menu, "console-menu.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape").has_value());
    ASSERT_TRUE(capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*shot, p, 300, 200, 220, 200, 30) == 0; },
        std::chrono::seconds(15)))
        << keep(*capture_window(*s, win->id), "console-menu-closed.png");

    // Ctrl+Shift+T: a second tab, and the strip above the terminal.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+shift+t").has_value());
    auto strip = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            auto now = ink_bands(p, 6, p.w - 6, 0, bg);
            return !now.empty() && now[0].y0 < bands[0].y0 && count_unlike(p, 0, 0, p.w, 30, bg, 30) > 200;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(strip) << keep(*capture_window(*s, win->id), "console-two-tabs.png");
    keep(*strip, "console-two-tabs.png");

    // A program running in the new tab: closing the window asks first, and Enter (the
    // dialog's default, "Close") closes it.
    ASSERT_TRUE(typed("sleep 60"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    // The program has started in the tab, and the tab has drawn its line.
    ASSERT_TRUE(testkit::wait_for([&] { return runs_below(s->app.pid, "sleep"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)).has_value());
    // The dialog's panel is some 20 levels lighter than the terminal under it, which the
    // dialog darkens by about 12 all round: a tolerance between the two finds the panel.
    auto asked = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            return count_changed(*before, p, p.w / 2 - 150, p.h / 2 - 40, 300, 80, 16) > 3000;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(asked) << keep(*capture_window(*s, win->id), "console-close-asked.png");
    keep(*asked, "console-close-asked.png");
    EXPECT_EQ(wait_exit(*s, std::chrono::milliseconds(500)), -1) << "it waits for the answer";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    tmux(sock, "kill-server");
}

// Spans of pixel columns holding ink between rows y0 and y1.
std::vector<Band> ink_columns(const compipc::Picture& p, int y0, int y1, Rgba bg) {
    std::vector<Band> out;
    bool in = false;
    for (int x = 6; x < p.w - 6; ++x) {
        bool ink = count_unlike(p, x, y0, 1, y1 - y0, bg, 60) > 0;
        if (ink && !in) out.push_back({x, x});
        if (!ink && in) out.back().y1 = x;
        in = ink;
    }
    if (in) out.back().y1 = p.w - 6;
    return out;
}

// The words of the first row of text: the row's band and each word's span of columns
// (gaps wider than a few pixels part them), once `count` words show.
struct First_Row {
    Band row;
    std::vector<Band> words;
    std::optional<compipc::Picture> shot;
};
First_Row first_row_words(Session& s, std::uint32_t win, Rgba bg, std::size_t count) {
    First_Row out;
    out.shot = capture_until(
        s, win,
        [&](const compipc::Picture& p) {
            auto bands = ink_bands(p, 6, p.w - 6, 6, bg);
            if (bands.empty()) return false;
            out.row = bands[0];
            out.words.clear();
            for (const Band& c : ink_columns(p, out.row.y0, out.row.y1, bg)) {
                if (!out.words.empty() && c.y0 - out.words.back().y1 < 6)
                    out.words.back().y1 = c.y1;
                else
                    out.words.push_back(c);
            }
            return out.words.size() == count;
        },
        std::chrono::seconds(15));
    return out;
}

// Dragging across a word through the seat selects it, shows it in swapped colours and puts
// it on the primary selection, which wl-paste reads back through the compositor.
TEST(Console_End_To_End, DragAcrossAWordSelectsAndCopiesIt) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s,
                        {(bin_dir() / "tanvo-console").string(), "-e", "sh", "-c",
                         "stty -echo; printf 'alpha bravo charlie'; sleep 60"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "SHELL=/bin/sh"},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-console");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    const Rgba bg = {0x1e, 0x21, 0x27, 255};
    First_Row first = first_row_words(*s, win->id, bg, 3);
    const Band row = first.row;
    const std::vector<Band> words = first.words;
    auto& shot = first.shot;
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "console-select-before.png");
    keep(*shot, "console-select-before.png");
    const Band bravo = words[1];
    int y = win->y + (row.y0 + row.y1) / 2;
    ASSERT_TRUE(compipc::command(s->ipc, "seat drag " + std::to_string(win->x + bravo.y0 + 2) + " " +
                                             std::to_string(y) + " " + std::to_string(win->x + bravo.y1 - 2) + " " +
                                             std::to_string(y))
                    .has_value());
    // The selected cells are drawn in the foreground's colour.
    auto lit = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            int mid = (row.y0 + row.y1) / 2;
            return count_unlike(p, bravo.y0, mid, bravo.y1 - bravo.y0, 1, bg, 60) > (bravo.y1 - bravo.y0) * 2 / 3 &&
                   count_unlike(p, words[2].y0 - 2, row.y0, 1, row.y1 - row.y0, bg, 60) == 0;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(lit) << keep(*capture_window(*s, win->id), "console-selected.png");
    keep(*lit, "console-selected.png");
    std::string pasted;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            auto r = testkit::run({"wl-paste", "--primary", "--no-newline"},
                                  {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string()},
                                  std::chrono::seconds(5));
            pasted = r.output;
            return r.status == 0 && pasted == "bravo";
        },
        std::chrono::seconds(15)))
        << pasted;

    // Ctrl+Shift+F and a query: the find bar above the terminal, and the match selected.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+shift+f").has_value());
    ASSERT_TRUE(seat_type(*s, "CHARLIE"));
    auto found = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            // The terminal's rows moved down under the bar; the match is lit as a selection.
            int lit_rows = 0;
            for (int y = row.y1; y < p.h / 2; ++y)
                lit_rows += count_unlike(p, words[2].y0, y, words[2].y1 - words[2].y0, 1, bg, 60) >
                            (words[2].y1 - words[2].y0) * 2 / 3;
            return lit_rows > (row.y1 - row.y0) / 2;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(found) << keep(*capture_window(*s, win->id), "console-find.png");
    keep(*found, "console-find.png");
}

// A compiler's place printed in a tab: the context menu at it offers to open it at its
// line, and choosing that starts the editor there with the file's absolute path.
TEST(Console_End_To_End, APathOpensInTheEditorAtItsLine) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    fs::path work = s->dir.path / "work", bin = s->dir.path / "bin", said = s->dir.path / "said";
    fs::create_directories(work / "src");
    fs::create_directories(bin);
    write_file(work / "src/app.c", "int main;\n");
    e2e::write_script(bin / "tanvo-editor", "printf '%s\\n' \"$@\" > '" + said.string() + "'\n");
    ASSERT_TRUE(run_app(*s,
                        {(bin_dir() / "tanvo-console").string(), "-e", "sh", "-c",
                         "cd '" + work.string() + "'; stty -echo; printf 'see src/app.c(120:3)'; sleep 60"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "SHELL=/bin/sh",
                         "PATH=" + bin.string() + ":" + e2e::env("PATH")},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-console");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    const Rgba bg = {0x1e, 0x21, 0x27, 255};
    First_Row first = first_row_words(*s, win->id, bg, 2);
    const Band row = first.row;
    const std::vector<Band> words = first.words;
    auto& shot = first.shot;
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "console-path.png");
    keep(*shot, "console-path.png");
    int x = win->x + (words[1].y0 + words[1].y1) / 2, y = win->y + (row.y0 + row.y1) / 2;
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(x) + " " + std::to_string(y)).has_value());
    auto menu = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*shot, p, 0, row.y1, p.w, 200, 30) > 2000; },
        std::chrono::seconds(15));
    ASSERT_TRUE(menu) << keep(*capture_window(*s, win->id), "console-path-menu.png");
    keep(*menu, "console-path-menu.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Down").has_value());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    EXPECT_TRUE(testkit::wait_for([&] { return e2e::file_text(said) == "+120\n" + (work / "src/app.c").string() + "\n"; },
                                  std::chrono::seconds(15)))
        << e2e::file_text(said);
}

// The settings panel from the context menu's last item, and Escape closes it.
TEST(Console_End_To_End, SettingsPanelFromTheMenu) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-console").string(), "-e", "sh", "-c", "stty -echo; sleep 60"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "SHELL=/bin/sh"},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-console");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(win->x + 40) + " " +
                                             std::to_string(win->y + 40))
                    .has_value());
    ASSERT_TRUE(capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*before, p, 0, 0, p.w, p.h, 30) > 2000; },
        std::chrono::seconds(15)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Up").has_value());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    auto panel = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            return count_changed(*before, p, p.w / 2 - 150, p.h / 2 - 100, 300, 200, 30) > 2000;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(panel) << keep(*capture_window(*s, win->id), "console-settings.png");
    keep(*panel, "console-settings.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape").has_value());
    EXPECT_TRUE(capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            return count_changed(*before, p, p.w / 2 - 150, p.h / 2 - 100, 300, 200, 30) == 0;
        },
        std::chrono::seconds(15)))
        << keep(*capture_window(*s, win->id), "console-settings-closed.png");
}

}  // namespace
}  // namespace veska_console

namespace veska_console {
namespace {

long switches_of(pid_t pid) {
    long total = 0;
    for (auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream f(task.path() / "status");
        std::string line;
        while (std::getline(f, line))
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// How often an idle terminal with ten tabs wakes (a measurement, not run in CI:
// --gtest_also_run_disabled_tests).
TEST(Console_Bench, DISABLED_IdleWakeupsWithTenTabs) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-console").string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "SHELL=/bin/sh"},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-console");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+shift+t").has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long a = switches_of(s->app.pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    long b = switches_of(s->app.pid);
    std::printf("tanvo-console, 10 tabs idle: %.1f wake-ups a second (all threads)\n", (b - a) / 10.0);
}

}  // namespace
}  // namespace veska_console
