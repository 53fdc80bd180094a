// A word typed through the seat just after another program touches a large open file, end
// to end on the project's compositor: it is kept, under the changed-on-disk banner when it
// came while Code read the file again, and saved.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

TEST(Code_Editor_End_To_End, AWordTypedAsALargeFileIsTouchedIsKept) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    const fs::path file = proj / "big.log";
    std::string lines;
    for (int i = 0; lines.size() < (20u << 20); ++i)
        lines += std::format("{:8} a line of the log, as a program writes it\n", i);
    write_file(file, lines);
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string(),
        "XDG_STATE_HOME=" + (s->dir.path / "state").string(), "TANVO_CODE_SEPARATE=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string(), proj.string(), file.string()}, env, error)) << error;
    const std::string title = "big.log \u2014 proj \u2014 Code";
    auto win = wait_window_titled(*s, "tanvo-code", title);
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window_titled(*s, "tanvo-code", title);  // placed by now
    ASSERT_TRUE(win);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    auto before = capture_at_rest(*s, win->id);
    ASSERT_TRUE(before);
    const std::string opened = keep(*before, "code-big-opened.png");
    ASSERT_LT(banner_middle(*before), 0) << opened;

    // Touched by another program, and a word typed 0.05 s later, while the file is read.
    auto r = testkit::run({"touch", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(seat_type(*s, "WORD "));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 " + title; })) << code_title(*s);
    auto kept = capture_at_rest(*s, win->id);
    ASSERT_TRUE(kept);
    const std::string page = keep(*kept, "code-big-typed-while-read.png");
    EXPECT_EQ(code_title(*s), "\u2022 " + title) << "the word is still unsaved " << page;

    // The word came while the file was read: the banner shows once the reading is done,
    // and Keep Mine, its last button, keeps the document. (Keys that came once the new text
    // was in are typed into it, and no banner shows.)
    auto banner = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return banner_middle(p) >= 0; }, std::chrono::seconds(30));
    if (banner) kept = capture_at_rest(*s, win->id);
    if (const int y = kept ? banner_middle(*kept) : -1; y >= 0) {
        keep(*kept, "code-big-banner.png");
        const auto groups = ink_groups(*kept, y, 800, kept->w - 4, kept->at(800, y));
        ASSERT_GE(groups.size(), 3u) << page;
        const int keep_x = (groups.back().first + groups.back().second) / 2;
        ASSERT_TRUE(click_until(*s, win->x + keep_x, win->y + y, [&] {
            auto p = capture_window(*s, win->id);
            return p && banner_middle(*p) < 0;
        })) << page;
    }
    // Ctrl+S: the word goes into the file.
    ASSERT_TRUE(seat_key(*s, "ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == title; })) << code_title(*s);
    std::ifstream in(file, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(saved.size(), lines.size() + 5);
    EXPECT_TRUE(saved == "WORD " + lines) << saved.substr(0, 100);
}

}  // namespace
}  // namespace veska_code
