// The editor end to end on the project's compositor: the look bar's line spacing spreads
// the page's lines and is kept in editor.conf; a second start hands its file and line to
// the running editor and ends; with that editor stopped, a later start waits about three
// seconds and opens a window of its own; a start in the instant the window closes opens a
// window too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <format>

#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::bus_e2e_test {
namespace {

using atspi::testing::listing;
using Editor_End_To_End = testing::On_Compositor;

TEST_F(Editor_End_To_End, TheLookBarAndASecondStart) {
    std::string error;
    const fs::path a = s->dir.path / "a.md", b = s->dir.path / "b.txt", c_md = s->dir.path / "c.md";
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += std::format("Line {} of the first file\n", i);
    write_file(a, lines);
    std::string more;
    for (int i = 1; i <= 120; ++i) more += std::format("Line number {} of the second file\n", i);
    write_file(b, more);
    write_file(c_md, "third\n");
    const fs::path conf = s->comp->config / "tanvo/editor.conf";
    fs::create_directories(conf.parent_path());
    const std::vector<std::string> env = app_env();
    std::vector<std::string> later_env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "DISPLAY="};
    later_env.insert(later_env.end(), env.begin(), env.end());
    const std::string editor = (bin_dir() / "tanvo-editor").string();

    ASSERT_TRUE(run_app(*s, {editor, a.string()}, env, error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "a.md \u2014 Text Editor"), nullptr) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win.id)));

    // "Space between lines" → "Double": the page's lines move apart, and the file keeps it.
    const Seen* spacing = wait_named(c, heard->app, all, "", "Space between lines");
    ASSERT_NE(spacing, nullptr) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    auto normal = capture_window(*s, win.id);
    ASSERT_TRUE(normal);
    const std::string normal_png = keep(*normal, "editor-spacing-normal.png");
    const Seen spacing_select = *spacing;
    ASSERT_TRUE(click_seen(*s, win, c, spacing_select));
    const Seen* dbl = wait_named(c, heard->app, all, "", "Double");
    ASSERT_NE(dbl, nullptr) << listing(all);
    const Seen double_item = *dbl;
    ASSERT_TRUE(click_seen(*s, win, c, double_item));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("line_spacing = 2.00\n") != std::string::npos; }))
        << file_text(conf);
    const int page_x = 20, page_y = 160, page_w = 500, page_h = 400;
    auto spread = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_changed(*normal, p, page_x, page_y, page_w, page_h, 40) > 500;
    });
    ASSERT_TRUE(spread) << "the lines moved apart " << normal_png;
    keep(*spread, "editor-spacing-double.png");

    // The font picker: "mono" typed in its search lists the monospaced families; one
    // chosen closes the picker, names the font on the button and is kept in the file.
    const Seen* font_button = wait_named(c, heard->app, all, "", "Default font");
    ASSERT_NE(font_button, nullptr) << listing(all);
    const Seen font_seen = *font_button;
    ASSERT_TRUE(click_seen(*s, win, c, font_seen));
    ASSERT_NE(wait_named(c, heard->app, all, "", "The font documents are shown in"), nullptr) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in id:" + std::to_string(win.id) + " " + type_in_hex("mono")));
    const Seen* family = nullptr;
    ASSERT_TRUE(wait_tree(c, heard->app, all, [&](const std::vector<Seen>& now) {
        family = nullptr;
        for (const Seen& x : now)
            if (x.name == "DejaVu Sans Mono") family = &x;
        return family && !atspi::testing::named(now, "", "Noto Serif");
    })) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    if (auto p = capture_window(*s, win.id)) keep(*p, "editor-font-picker.png");
    const Seen family_seen = *family;
    ASSERT_TRUE(click_seen(*s, win, c, family_seen));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("font = DejaVu Sans Mono\n") != std::string::npos; }))
        << file_text(conf);
    ASSERT_TRUE(wait_tree(c, heard->app, all, [](const std::vector<Seen>& now) {
        return atspi::testing::named(now, "", "The font documents are shown in") == nullptr &&
               atspi::testing::named(now, "", "DejaVu Sans Mono") != nullptr;
    })) << "the picker closed, the button names the font " << listing(all);
    auto mono = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_changed(*spread, p, page_x, page_y, page_w, page_h, 40) > 500;
    });
    ASSERT_TRUE(mono) << "the page is drawn in the chosen font";
    keep(*mono, "editor-font-chosen.png");

    // A second start with "+40 b.txt": handed over, it ends at once with status 0, and the
    // running window shows b.txt with the caret on line 40.
    const auto r = testkit::run({editor, "+40", b.string()}, later_env, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "b.txt \u2014 Text Editor"), nullptr) << listing(all);
    ASSERT_NE(wait_named(c, heard->app, all, "", "Ln 40, Col 1"), nullptr) << listing(all);
    EXPECT_NE(atspi::testing::named(all, "", "Close a.md"), nullptr) << "in the same window " << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    if (auto p = capture_window(*s, win.id)) keep(*p, "editor-handed-over.png");

    // The running editor stopped: the later start waits for its answer, then runs alone.
    ASSERT_EQ(::kill(s->app.pid, SIGSTOP), 0);
    const auto t0 = std::chrono::steady_clock::now();
    auto third = testkit::spawn({editor, c_md.string()}, {.env = later_env, .log = s->dir.path / "third.log"});
    ASSERT_TRUE(third) << third.error();
    auto own = wait_window_titled(*s, "tanvo-editor", "c.md \u2014 Text Editor", 1, std::chrono::seconds(40));
    const auto waited = std::chrono::steady_clock::now() - t0;
    ::kill(s->app.pid, SIGCONT);
    ASSERT_TRUE(own) << third->log_text();
    EXPECT_NE(own->id, win.id);
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    if (settle(*s, own->id))
        if (auto p = capture_window(*s, own->id)) keep(*p, "editor-alone.png");
}

// Started again in the instant its window closes, over and over: each start opens its file
// in a window (the closing one kept for it, or one of its own), or ends with a sentence that
// says why and a status that isn't 0; never 0 with nothing open.
TEST_F(Editor_End_To_End, AStartAsTheWindowClosesOpensAWindowOrSaysWhy) {
    std::string error;
    const std::vector<std::string> env = app_env();
    std::vector<std::string> later_env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "DISPLAY="};
    later_env.insert(later_env.end(), env.begin(), env.end());
    const std::string editor = (bin_dir() / "tanvo-editor").string();
    write_file(s->dir.path / "f0.txt", "0\n");
    ASSERT_TRUE(run_app(*s, {editor, (s->dir.path / "f0.txt").string()}, env, error)) << error;
    auto win = wait_window_titled(*s, "tanvo-editor", "f0.txt \u2014 Text Editor");
    ASSERT_TRUE(win) << s->log();
    std::vector<testkit::Process> starts;  // the later starts, ended with the test
    int kept = 0, own = 0;
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(std::format("round {}", round));
        const std::string name = std::format("f{}.txt", round);
        write_file(s->dir.path / name, std::format("{}\n", round));
        const fs::path log = s->dir.path / std::format("start-{}.log", round);
        ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
        auto p = testkit::spawn({editor, (s->dir.path / name).string()}, {.env = later_env, .log = log});
        ASSERT_TRUE(p) << p.error();
        const std::string title = name + " \u2014 Text Editor";
        std::optional<Window> shown;
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                shown = wait_window_titled(*s, "tanvo-editor", title, 1, std::chrono::milliseconds(200));
                return shown || !p->running();
            },
            std::chrono::seconds(60)));
        if (!shown) {
            const int status = p->stop();
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0) {
                shown = wait_window_titled(*s, "tanvo-editor", title, 1, std::chrono::seconds(20));
                ASSERT_TRUE(shown) << "ended with 0 and opened nothing: " << p->log_text();
            } else {
                EXPECT_NE(p->log_text().find("tanvo-editor: "), std::string::npos) << p->log_text();
                break;
            }
        }
        (shown->id == win->id ? kept : own) += 1;
        win = shown;
        if (p->running()) starts.push_back(std::move(*p));
    }
    RecordProperty("kept", kept);
    RecordProperty("own", own);
}

// A font in editor.conf that isn't installed: the text shows in the default font, the
// button names the font and its tooltip says it is gone, and the file keeps the setting.
TEST_F(Editor_End_To_End, AFontThatIsNotInstalledIsNamedAndKept) {
    std::string error;
    const fs::path a = s->dir.path / "a.txt";
    write_file(a, "Some words to show\n");
    const fs::path conf = s->comp->config / "tanvo/editor.conf";
    fs::create_directories(conf.parent_path());
    write_file(conf, "font = No Such Family\n");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), a.string()}, app_env(),
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    const Seen* button = wait_named(c, heard->app, all, "", "No Such Family");
    ASSERT_NE(button, nullptr) << listing(all);
    auto box = atspi::testing::window_extents(c, button->at);
    ASSERT_TRUE(box);
    const int x = heard->win.x + (*box)[0] + (*box)[2] / 2, y = heard->win.y + (*box)[1] + (*box)[3] / 2;
    ASSERT_TRUE(compipc::command(s->ipc, std::format("seat move {} {}", x, y)));
    ASSERT_NE(wait_named(c, heard->app, all, "",
                         "\u201cNo Such Family\u201d isn't installed any more; showing the default instead"),
              nullptr)
        << listing(all);
    ASSERT_TRUE(settle(*s, heard->win.id));
    if (auto p = capture_window(*s, heard->win.id)) keep(*p, "editor-font-missing.png");
    EXPECT_EQ(file_text(conf), "font = No Such Family\n") << "nothing rewrote the setting";
}

}  // namespace
}  // namespace veska_editor::bus_e2e_test
