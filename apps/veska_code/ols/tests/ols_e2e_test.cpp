// The language server end to end on the project's compositor, with the scripted stand-in:
// its diagnostic is marked in the text, F12 on a call (or Go to Definition from the
// editor's context menu) opens the definition's file with the caret on its place, Alt+Left
// comes back, and Ctrl+Space offers the server's ranked completions.
#include <gtest/gtest.h>

#include <array>

#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

// Pixels of the rectangle that are plainly red: the colour of an error mark.
int reds(const compipc::Picture& p, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h && y < p.h; ++y)
        for (int x = x0; x < x0 + w && x < p.w; ++x) {
            Rgba c = p.at(x, y);
            n += c[0] > 150 && c[0] > c[1] + 70 && c[0] > c[2] + 70;
        }
    return n;
}

bool key(Session& s, const std::string& k) { return compipc::command(s.ipc, "seat key-in focused " + k).has_value(); }

// The compositor with the editor on PROJECT/main.odin (holding `main_text`) beside
// lib.odin, the scripted server logging to `log`, its window focused.
struct Editor {
    std::optional<Session> s;
    fs::path proj, log;
    std::optional<Window> win;
};
void start_editor(Editor& e, std::string_view main_text, const std::vector<std::string>& more_env = {}) {
    std::string error;
    e.s = start_session(error);
    ASSERT_TRUE(e.s) << error;
    Session& s = *e.s;
    ASSERT_TRUE(compipc::command(s.ipc, "output HEADLESS-1 mode 1600x1000"));
    e.proj = s.dir.path / "proj";
    fs::create_directories(e.proj);
    write_file(e.proj / "main.odin", main_text);
    write_file(e.proj / "lib.odin", "package main\nlib_call :: proc() {}\n");
    const fs::path server = s.dir.path / "ols";
    fs::copy_file(testkit::source_dir() / "apps/veska_code/ols/tests/scripted_ols.py", server);
    fs::permissions(server, fs::perms::owner_all);
    e.log = s.dir.path / "server.log";
    std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                                          "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                          "XDG_STATE_HOME=" + (s.dir.path / "state").string(),
                                          "TANVO_CODE_OLS=" + server.string(), "SCRIPTED_OLS_LOG=" + e.log.string()};
    env.insert(env.end(), more_env.begin(), more_env.end());
    ASSERT_TRUE(run_app(s, {(bin_dir() / "tanvo-code").string(), (e.proj / "main.odin").string()}, env, error))
        << error;
    e.win = wait_window(s, "tanvo-code");
    ASSERT_TRUE(e.win) << s.log();
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(s) == "main.odin \u2014 Code"; })) << code_title(s);
    ASSERT_TRUE(compipc::command(s.ipc, "focus id:" + std::to_string(e.win->id)));
}

// Waits until the server's error on "pack" of the first line is drawn in red under it.
std::optional<compipc::Picture> marked(Editor& e) {
    auto p = capture_until(*e.s, e.win->id, [&](const compipc::Picture& p) { return reds(p, 0, 84, 400, 40) > 10; });
    EXPECT_TRUE(p && reds(*p, 0, 84, 400, 40) > 10) << e.s->log() << file_text(e.log);
    return p;
}

TEST(Code_Editor_End_To_End, ServerDiagnosticsAndGoToDefinitionWithBack) {
    Editor e;
    ASSERT_NO_FATAL_FAILURE(start_editor(e, "package main\n\nmain :: proc() {\n\tlib_call()\n}\n"));
    auto& s = e.s;
    const fs::path &proj = e.proj, &log = e.log;
    auto& win = e.win;

    // The server's error, and only that, is marked in the text.
    auto shown = marked(e);
    ASSERT_TRUE(shown);
    const std::string shot = keep(*shown, "code-ols-diagnostic.png");
    EXPECT_LT(reds(*shown, 0, 130, 1200, 300), 10) << "no marks on the other lines " << shot;

    // The caret onto the call, F12: lib.odin opens with the caret at the definition.
    ASSERT_TRUE(key(*s, "ctrl+Home"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(key(*s, "Down"));
    ASSERT_TRUE(key(*s, "Right"));
    // The caret's line is drawn lighter: wait until the fourth is, so that the view has seen the caret.
    auto on_call = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return distance(p.at(600, 146), p.at(600, 400)) > 4 && distance(p.at(600, 183), p.at(600, 400)) <= 4;
    });
    ASSERT_TRUE(on_call) << s->log();
    ASSERT_TRUE(key(*s, "F12"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "lib.odin \u2014 Code"; }, std::chrono::seconds(30)))
        << code_title(*s) << file_text(log);
    EXPECT_NE(file_text(log).find("definition file://" + proj.string() + "/main.odin 3 1"), std::string::npos)
        << file_text(log);
    // Its text shown: ink on its second line, none on a fourth.
    auto lib = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        const Rgba page = p.at(600, 400);
        return count_unlike(p, 48, 100, 300, 18, page, 50) > 20 && count_unlike(p, 48, 137, 300, 18, page, 50) == 0;
    });
    ASSERT_TRUE(lib) << s->log();
    keep(*lib, "code-ols-definition.png");
    ASSERT_TRUE(seat_type(*s, "Z"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 lib.odin \u2014 Code"; })) << code_title(*s);
    ASSERT_TRUE(key(*s, "ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(proj / "lib.odin") == "package main\nlib_cZall :: proc() {}\n"; }))
        << file_text(proj / "lib.odin");

    // Alt+Left: back in main.odin where the caret was.
    ASSERT_TRUE(key(*s, "alt+Left"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "main.odin \u2014 Code"; })) << code_title(*s);
    ASSERT_TRUE(seat_type(*s, "Q"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 main.odin \u2014 Code"; })) << code_title(*s);
    ASSERT_TRUE(key(*s, "ctrl+s"));
    ASSERT_TRUE(testkit::wait_for(
        [&] { return file_text(proj / "main.odin") == "package main\n\nmain :: proc() {\n\tQlib_call()\n}\n"; }))
        << file_text(proj / "main.odin");
}

TEST(Code_Editor_End_To_End, ContextMenuDefinitionAndRankedCompletion) {
    Editor e;
    ASSERT_NO_FATAL_FAILURE(start_editor(e, "package main\n\nmain :: proc() {\n\tlib_call()\n\tStr\n}\n"));
    ASSERT_TRUE(marked(e));
    auto& s = e.s;
    const fs::path &proj = e.proj, &log = e.log;
    auto& win = e.win;
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);

    // A right click on the call, the caret left on the first line (where the server knows
    // nothing): the menu's Go to Definition asks about the place clicked.
    const int cx = 110, cy = 146;
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(win->x + cx) + " " +
                                             std::to_string(win->y + cy)));
    auto menu = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*before, p, cx, cy, 240, 220, 40) > 800;
    });
    ASSERT_TRUE(menu) << s->log();
    const std::string menu_shot = keep(*menu, "code-ols-context-menu.png");
    auto [top, bottom] = changed_rows(*before, *menu, cx, cy - 10, 260, 300);
    ASSERT_GE(top, 0) << menu_shot;
    EXPECT_GT(bottom - top, 120) << "the menu's rows " << menu_shot;
    ASSERT_TRUE(seat_click(*s, win->x + cx + 60, win->y + top + 20));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "lib.odin \u2014 Code"; }, std::chrono::seconds(30)))
        << code_title(*s) << file_text(log) << menu_shot;
    const std::string heard = file_text(log);
    const std::string asked = "definition file://" + proj.string() + "/main.odin 3 ";
    ASSERT_NE(heard.find(asked), std::string::npos) << heard;
    EXPECT_NE(heard[heard.find(asked) + asked.size()], '0') << "inside the name, not before it: " << heard;

    // Back, then Ctrl+Space after "Str": the best-ranked candidate, "String", goes in.
    ASSERT_TRUE(key(*s, "alt+Left"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "main.odin \u2014 Code"; })) << code_title(*s);
    ASSERT_TRUE(key(*s, "ctrl+Home"));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(key(*s, "Down"));
    ASSERT_TRUE(key(*s, "End"));
    ASSERT_TRUE(settle(*s, win->id));
    auto plain = capture_window(*s, win->id);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(key(*s, "ctrl+space"));
    // The popup below the fifth line, with one row for each of the five candidates.
    auto popup = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        auto [t, b] = changed_rows(*plain, p, 40, 175, 400, 300);
        return t >= 0 && b - t > 100;
    });
    ASSERT_TRUE(popup) << s->log() << file_text(log);
    const std::string popup_shot = keep(*popup, "code-ols-completion.png");
    EXPECT_NE(file_text(log).find("textDocument/completion"), std::string::npos) << file_text(log);
    ASSERT_TRUE(key(*s, "Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 main.odin \u2014 Code"; })) << popup_shot;
    ASSERT_TRUE(key(*s, "ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] {
        return file_text(proj / "main.odin") == "package main\n\nmain :: proc() {\n\tlib_call()\n\tString\n}\n";
    })) << file_text(proj / "main.odin") << popup_shot;
}

TEST(Code_Editor_End_To_End, AServerThatKeepsCrashingIsNotedInTheStatusBar) {
    Editor e;
    // Each start crashes on the document: restarted once, then left stopped.
    ASSERT_NO_FATAL_FAILURE(start_editor(e, "package main\n", {"SCRIPTED_OLS_CRASH_AFTER=3"}));
    auto noted = capture_until(*e.s, e.win->id, [&](const compipc::Picture& p) {
        return ambers(p, 0, p.h - 40, p.w - 200, 40) > 20;
    });
    ASSERT_TRUE(noted) << e.s->log() << file_text(e.log);
    const std::string shot = keep(*noted, "code-ols-stopped.png");
    EXPECT_GT(ambers(*noted, 0, noted->h - 40, noted->w - 200, 40), 20) << "the note " << shot;
    std::size_t starts = 0;
    for (std::size_t at = 0; (at = file_text(e.log).find("start ", at)) != std::string::npos; ++at) ++starts;
    EXPECT_EQ(starts, 2u) << file_text(e.log);
}

// Clicks the first row of the menu that opened in the rectangle since `before`.
void click_first_row(Editor& e, const compipc::Picture& before, int x0, int y0, int w, int h, const char* shot) {
    auto menu = capture_until(*e.s, e.win->id, [&](const compipc::Picture& p) {
        auto [t, b] = changed_rows(before, p, x0, y0, w, h);
        return t >= 0 && b - t > 80;
    });
    ASSERT_TRUE(menu) << e.s->log();
    const std::string kept = keep(*menu, shot);
    auto [top, bottom] = changed_rows(before, *menu, x0, y0, w, h);
    ASSERT_GT(bottom - top, 80) << kept;
    ASSERT_TRUE(seat_click(*e.s, e.win->x + x0 + w / 2, e.win->y + top + 20)) << kept;
}

// The window once it has settled.
compipc::Picture settled(Editor& e) {
    EXPECT_TRUE(settle(*e.s, e.win->id));
    auto p = capture_window(*e.s, e.win->id);
    EXPECT_TRUE(p);
    return p ? *p : compipc::Picture{};
}

// Presses `k`, then waits until more than `least` pixels of the rectangle differ from
// `from`; the capture is kept as `name`.
void shows_after_key(Editor& e, const std::string& k, const compipc::Picture& from, std::array<int, 4> r, int least,
                     const char* name) {
    ASSERT_TRUE(key(*e.s, k));
    auto shown = capture_until(*e.s, e.win->id, [&](const compipc::Picture& p) {
        return count_changed(from, p, r[0], r[1], r[2], r[3], 40) > least;
    });
    ASSERT_TRUE(shown);
    const std::string kept = keep(*shown, name);
    EXPECT_GT(count_changed(from, *shown, r[0], r[1], r[2], r[3], 40), least) << kept;
}

TEST(Code_Editor_End_To_End, ShortcutSheetStatusBarMenusAndTheFindBar) {
    Editor e;
    ASSERT_NO_FATAL_FAILURE(start_editor(e, "package main\n"));
    Session& s = *e.s;
    const std::uint32_t id = e.win->id;
    ASSERT_TRUE(marked(e));
    const compipc::Picture plain = settled(e);

    // F1: the sheet over the window; Escape takes it away.
    ASSERT_NO_FATAL_FAILURE(shows_after_key(e, "F1", plain, {340, 150, 520, 500}, 12000, "code-shortcut-sheet.png"));
    ASSERT_TRUE(key(s, "Escape"));
    ASSERT_TRUE(capture_until(s, id, [&](const compipc::Picture& p) {
        return count_changed(plain, p, 340, 150, 520, 500, 40) < 50;
    }));
    const compipc::Picture closed = settled(e);
    EXPECT_LT(count_changed(plain, closed, 340, 150, 520, 500, 40), 50) << "the sheet is gone";

    // The indentation button, then "Spaces: 2": Tab on a new line puts in two spaces.
    ASSERT_TRUE(seat_click(s, e.win->x + 1032, e.win->y + 783));
    ASSERT_NO_FATAL_FAILURE(click_first_row(e, closed, 960, 420, 240, 355, "code-indent-menu.png"));
    const compipc::Picture indented = settled(e);
    ASSERT_TRUE(seat_click(s, e.win->x + 600, e.win->y + 300));  // the editor again, the caret on the last line
    ASSERT_TRUE(key(s, "Tab"));
    ASSERT_TRUE(seat_type(s, "x"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(s) == "\u2022 main.odin \u2014 Code"; })) << code_title(s);
    ASSERT_TRUE(key(s, "ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(e.proj / "main.odin") == "package main\n  x"; }))
        << file_text(e.proj / "main.odin");

    // The language button, then "Plain Text": the server is told the document is closed.
    ASSERT_TRUE(seat_click(s, e.win->x + 1103, e.win->y + 783));
    ASSERT_NO_FATAL_FAILURE(click_first_row(e, indented, 960, 300, 240, 475, "code-language-menu.png"));
    ASSERT_TRUE(testkit::wait_for([&] {
        return file_text(e.log).find("didClose file://" + e.proj.string() + "/main.odin") != std::string::npos;
    })) << file_text(e.log);

    // Ctrl+F in the editor (the menu gave the focus back to it): the find bar shows above
    // the text at once, though no message comes with the key.
    const compipc::Picture unfound = settled(e);
    ASSERT_NO_FATAL_FAILURE(shows_after_key(e, "ctrl+f", unfound, {0, 74, 1200, 60}, 1500, "code-find-bar.png"));
}

}  // namespace
}  // namespace veska_code
