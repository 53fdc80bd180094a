// The editor end to end on the project's compositor: a word typed through the seat just
// after another program touches a large open file is kept, under the changed-on-disk bar
// when it came while the editor read the file again, and saved (by the autosave, or Ctrl+S).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::reload_e2e_test {
namespace {

using atspi::testing::listing;
using Editor_End_To_End = testing::On_Compositor;
using testing::title_of;

TEST_F(Editor_End_To_End, AWordTypedAsALargeFileIsTouchedIsKept) {
    std::string error;
    const fs::path file = s->dir.path / "big.log";
    std::string lines;
    for (int i = 0; lines.size() < (20u << 20); ++i)
        lines += std::format("{:8} a line of the log, as a program writes it\n", i);
    write_file(file, lines);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), file.string()}, app_env(), error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "big.log \u2014 Text Editor"), nullptr) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win.id)));
    ASSERT_TRUE(settle(*s, win.id));
    auto before = capture_window(*s, win.id);
    ASSERT_TRUE(before);
    keep(*before, "editor-big-opened.png");

    // Touched by another program, and a word typed 0.05 s later, while the file is read.
    auto r = testkit::run({"touch", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(seat_type(*s, "WORD "));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "\u2022 big.log \u2014 Text Editor"; })) << title_of(*s);
    auto kept = capture_at_rest(*s, win.id);
    ASSERT_TRUE(kept);
    const std::string page = keep(*kept, "editor-big-typed-while-read.png");
    // Kept: still unsaved, or saved already by the autosave (a touch leaves the bytes as the
    // window shows them, so the file is no other program's version).
    auto file_starts_with_word = [&] {
        std::ifstream in(file, std::ios::binary);
        char head[5] = {};
        in.read(head, 5);
        return std::string_view(head, 5) == "WORD ";
    };
    EXPECT_TRUE(title_of(*s) == "\u2022 big.log \u2014 Text Editor" || file_starts_with_word())
        << "the word kept " << title_of(*s) << " " << page;

    // The word came while the file was read: the bar shows once the reading is done, and
    // Keep mine keeps the document. (Keys that came once the new text was in are typed
    // into it, and no bar shows.)
    if (const Seen* keep_mine = wait_named(c, heard->app, all, "", "Keep mine", std::chrono::seconds(30))) {
        EXPECT_GT(count_changed(*before, *kept, 0, 50, 980, 34, 30), 5000) << "the changed-on-disk bar " << page;
        const Seen button = *keep_mine;
        ASSERT_TRUE(click_seen(*s, win, c, button));
        ASSERT_TRUE(wait_tree(c, heard->app, all, [](const std::vector<Seen>& now) {
            return atspi::testing::named(now, "", "Keep mine") == nullptr;
        })) << listing(all);
    }
    // Ctrl+S: the word goes into the file.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "big.log \u2014 Text Editor"; })) << title_of(*s);
    std::ifstream in(file, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(saved.size(), lines.size() + 5);
    EXPECT_TRUE(saved == "WORD " + lines) << saved.substr(0, 100);
}

}  // namespace
}  // namespace veska_editor::reload_e2e_test
