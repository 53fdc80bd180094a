// A file rewritten in place by a shell under an edited document, end to end on the
// project's compositor: the changed-on-disk banner shows, Ctrl+S leaves the other program's
// version on disk and the banner says so, and Keep Mine then saves the work over it; a
// rewrite into bytes that aren't text keeps the document and says it wasn't reloaded.
#include <gtest/gtest.h>

#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

TEST(Code_Editor_End_To_End, AFileRewrittenInPlaceIsNotSavedOverUnasked) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    const fs::path file = proj / "notes.txt";
    write_file(file, "first version\n");
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string(),
        "XDG_STATE_HOME=" + (s->dir.path / "state").string(), "TANVO_CODE_SEPARATE=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string(), proj.string(), file.string()}, env, error)) << error;
    const std::string title = "notes.txt \u2014 proj \u2014 Code";
    auto win = wait_window_titled(*s, "tanvo-code", title);
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window_titled(*s, "tanvo-code", title);  // placed by now
    ASSERT_TRUE(win);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(seat_type(*s, "MINE "));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 " + title; })) << code_title(*s);

    // Rewritten in place by a shell, emptied first: the banner.
    const std::string theirs = "written by the shell\n";
    auto r = testkit::run({"sh", "-c", "printf 'written by the shell\\n' > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    auto changed = capture_until(*s, win->id, [&](const compipc::Picture& p) { return banner_middle(p) >= 0; });
    ASSERT_TRUE(changed) << s->log();
    const std::string changed_page = keep(*changed, "code-rewritten-banner.png");

    // Ctrl+S writes nothing over it; the banner's words change to say why.
    const int y = banner_middle(*changed);
    ASSERT_TRUE(seat_key(*s, "ctrl+s"));
    auto refused = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return banner_middle(p) == y && changed_rows(*changed, p, 300, y - 8, 500, 16).first >= 0;
    });
    ASSERT_TRUE(refused) << changed_page;
    const std::string refused_page = keep(*refused, "code-rewritten-refused.png");
    EXPECT_EQ(file_text(file), theirs) << "the shell's version is kept " << refused_page;
    EXPECT_EQ(code_title(*s), "\u2022 " + title) << "the work still unsaved";

    // Keep Mine, the banner's last button: the work is saved over it.
    const auto groups = ink_groups(*refused, y, 800, refused->w - 4, refused->at(800, y));
    ASSERT_GE(groups.size(), 3u) << refused_page;
    const int keep_x = (groups.back().first + groups.back().second) / 2;
    ASSERT_TRUE(click_until(*s, win->x + keep_x, win->y + y, [&] { return code_title(*s) == title; }))
        << code_title(*s) << " " << refused_page;
    EXPECT_EQ(file_text(file), "MINE first version\n");
    auto saved = capture_until(*s, win->id, [&](const compipc::Picture& p) { return banner_middle(p) < 0; });
    ASSERT_TRUE(saved);
    ASSERT_TRUE(settle(*s, win->id));
    if (auto p = capture_window(*s, win->id)) keep(*p, "code-rewritten-kept.png");

    // Turned into bytes that aren't text under the clean document: it keeps its text, and
    // the banner says why the file wasn't reloaded; Ctrl+S still writes nothing over it.
    const std::string binary("bin\0ary\n", 8);
    r = testkit::run({"sh", "-c", "printf 'bin\\000ary\\n' > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(file_text(file), binary);
    auto unread = capture_until(*s, win->id, [&](const compipc::Picture& p) { return banner_middle(p) == y; });
    ASSERT_TRUE(unread) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    unread = capture_window(*s, win->id);
    ASSERT_TRUE(unread);
    const std::string unread_page = keep(*unread, "code-rewritten-binary.png");
    EXPECT_EQ(code_title(*s), title) << unread_page;
    ASSERT_TRUE(seat_key(*s, "ctrl+s"));
    auto held = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return banner_middle(p) == y && changed_rows(*unread, p, 300, y - 8, 500, 16).first >= 0;
    });
    ASSERT_TRUE(held) << unread_page;
    keep(*held, "code-rewritten-binary-refused.png");
    EXPECT_EQ(file_text(file), binary);
}

}  // namespace
}  // namespace veska_code
