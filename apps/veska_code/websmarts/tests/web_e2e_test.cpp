// The web smarts end to end on the project's compositor: "<di" typed into a page opens the
// completion list with "div" first and Enter puts it in; a misspelt property in the page's
// style block gets its mark once the check has run; in a project, F12 on a class defined
// in two style sheets lists both places and Enter opens the first.
#include <gtest/gtest.h>

#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

struct Editor {
    std::optional<Session> s;
    fs::path proj;
    std::optional<Window> win;
};

// The compositor with the editor on `target` (a file or the project folder) in PROJECT.
void start_editor(Editor& e, const std::vector<std::pair<std::string, std::string>>& files, const std::string& target,
                  const std::string& title) {
    std::string error;
    e.s = start_session(error);
    ASSERT_TRUE(e.s) << error;
    Session& s = *e.s;
    ASSERT_TRUE(compipc::command(s.ipc, "output HEADLESS-1 mode 1600x1000"));
    e.proj = s.dir.path / "proj";
    for (const auto& [rel, text] : files) {
        fs::create_directories((e.proj / rel).parent_path());
        write_file(e.proj / rel, text);
    }
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                                          "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                          "XDG_STATE_HOME=" + (s.dir.path / "state").string(), "TANVO_CODE_FRESH=1"};
    ASSERT_TRUE(run_app(s, {(bin_dir() / "tanvo-code").string(), (e.proj / target).string()}, env, error)) << error;
    e.win = wait_window(s, "tanvo-code");
    ASSERT_TRUE(e.win) << s.log();
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(s) == title; })) << code_title(s);
    ASSERT_TRUE(compipc::command(s.ipc, "focus id:" + std::to_string(e.win->id)));
    ASSERT_TRUE(settle(s, e.win->id));
    e.win = wait_window(s, "tanvo-code");  // its place once the compositor has placed it
    ASSERT_TRUE(e.win);
}

TEST(Code_Editor_End_To_End, WebCompletionOfAnElementAndAStyleProblemMarked) {
    Editor e;
    const std::string page =
        "<!doctype html>\n<html>\n<head>\n<style>\n  p { colr: red; }\n</style>\n</head>\n<body>\n\n</body>\n</html>\n";
    ASSERT_NO_FATAL_FAILURE(start_editor(e, {{"index.html", page}}, "index.html", "index.html \u2014 Code"));
    Session& s = *e.s;
    // The check's mark under the fifth line's misspelt property, and on no other line.
    auto marked = capture_until(s, e.win->id, [&](const compipc::Picture& p) { return ambers(p, 0, 150, 600, 30) > 10; });
    ASSERT_TRUE(marked) << s.log();
    const std::string mark_shot = keep(*marked, "code-web-problem-mark.png");
    EXPECT_LT(ambers(*marked, 0, 84, 1200, 60) + ambers(*marked, 190, 190, 1000, 200), 10)
        << "no marks elsewhere " << mark_shot;

    // The caret onto the empty line in the body, then "<di": the list opens below it.
    ASSERT_TRUE(seat_key(s, "ctrl+Home"));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(seat_key(s, "Down"));
    ASSERT_TRUE(settle(s, e.win->id));
    auto plain = capture_window(s, e.win->id);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(seat_type(s, "<di"));
    auto popup = capture_until(s, e.win->id, [&](const compipc::Picture& p) {
        auto [t, b] = changed_rows(*plain, p, 40, 250, 500, 300);
        return t >= 0 && b - t > 100;
    });
    ASSERT_TRUE(popup) << s.log();
    ASSERT_TRUE(settle(s, e.win->id));
    popup = capture_window(s, e.win->id);
    ASSERT_TRUE(popup);
    const std::string popup_shot = keep(*popup, "code-web-completion.png");
    auto [top, bottom] = changed_rows(*plain, *popup, 40, 250, 500, 300);
    EXPECT_GT(bottom - top, 100) << "the list's rows " << popup_shot;
    // Enter takes the first row: "div".
    ASSERT_TRUE(seat_key(s, "Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(s) == "\u2022 index.html \u2014 Code"; })) << popup_shot;
    ASSERT_TRUE(seat_key(s, "ctrl+s"));
    std::string want = page;
    want.insert(want.find("\n\n</body>") + 1, "<div");
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(e.proj / "index.html") == want; }))
        << file_text(e.proj / "index.html") << popup_shot;
    // The mark is still there after the edit's own check.
    ASSERT_TRUE(settle(s, e.win->id));
    auto after = capture_window(s, e.win->id);
    ASSERT_TRUE(after);
    EXPECT_GT(ambers(*after, 0, 150, 600, 30), 10) << keep(*after, "code-web-after-completion.png");
}

TEST(Code_Editor_End_To_End, WebDefinitionPlacesListed) {
    Editor e;
    ASSERT_NO_FATAL_FAILURE(start_editor(e,
                                         {{"index.html", "<p class=\"twice\">two sheets</p>\n"},
                                          {"css/a.css", "p { margin: 0; }\n.twice { color: red; }\n"},
                                          {"css/b.css", ".twice { padding: 0; }\n"}},
                                         ".", "proj \u2014 Code"));
    Session& s = *e.s;
    // Go to File opens the page; the caret into the class value; F12 lists both sheets.
    ASSERT_TRUE(seat_key(s, "ctrl+p"));
    ASSERT_TRUE(seat_type(s, "index.html"));
    ASSERT_TRUE(settle(s, e.win->id));
    ASSERT_TRUE(seat_key(s, "Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(s) == "index.html \u2014 proj \u2014 Code"; })) << code_title(s);
    ASSERT_TRUE(settle(s, e.win->id));
    auto before = capture_window(s, e.win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(seat_key(s, "ctrl+Home"));
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(seat_key(s, "Right"));
    // The index is made on a job (F12 before it is done finds nothing): F12 until the list
    // shows its two rows in the middle of the window.
    auto rows = [&](const compipc::Picture& p) { return count_changed(*before, p, 400, 370, 400, 80, 40) > 300; };
    std::optional<compipc::Picture> listed;
    std::string passing;  // what a match that did not stay showed
    for (int tries = 0; tries < 20 && !(listed && rows(*listed)); ++tries) {
        ASSERT_TRUE(seat_key(s, "F12"));
        auto seen = capture_until(s, e.win->id, rows, std::chrono::milliseconds(2000));
        if (!seen || !rows(*seen)) continue;
        ASSERT_TRUE(settle(s, e.win->id));
        listed = capture_window(s, e.win->id);
        if (listed && !rows(*listed)) passing = keep(*seen, "code-web-definition-passing.png");
    }
    ASSERT_TRUE(listed && rows(*listed)) << s.log() << passing;
    const std::string shot = keep(*listed, "code-web-definition-places.png");
    // The dialog's rows; Enter takes its default, the first place (a.css, before b.css in walk order).
    auto [top, bottom] = changed_rows(*before, *listed, 400, 370, 400, 80);
    EXPECT_GT(bottom - top, 40) << "two rows " << shot;
    ASSERT_TRUE(seat_key(s, "Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(s) == "a.css \u2014 proj \u2014 Code"; }, std::chrono::seconds(20)))
        << code_title(s) << " " << shot;
    // Back to the page (the jump left a place to return to).
    ASSERT_TRUE(seat_key(s, "alt+Left"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(s) == "index.html \u2014 proj \u2014 Code"; })) << code_title(s);
}

}  // namespace
}  // namespace veska_code
