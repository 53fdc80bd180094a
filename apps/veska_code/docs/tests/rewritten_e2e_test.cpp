// A file rewritten in place by a shell under an edited document, end to end on the
// project's compositor: the changed-on-disk banner shows, Ctrl+S leaves the other program's
// version on disk and the banner says so, and Keep Mine then saves the work over it; a
// rewrite into bytes that aren't text keeps the document and says it wasn't reloaded; a touch
// leaves a file savable, and a refused save's banner is heard by a screen reader.
#include <gtest/gtest.h>

#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/atspi_reader.hpp"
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

// A `touch` and the same bytes written again leave the edited file savable: Ctrl+S writes it
// with no banner. Other bytes bring the banner, which a screen reader hears as it shows and
// again when Ctrl+S is refused, as an alert naming what happened; Ctrl+Tab from the code goes
// to its buttons, and Keep Mine or Reload pressed there gives the keys back to the code.
TEST(Code_Editor_End_To_End, ATouchStillSavesAndARefusedSaveIsHeard) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    const fs::path file = proj / "plan.txt";
    write_file(file, "the plan\n");
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_STATE_HOME=" + (s->dir.path / "state").string(), "TANVO_CODE_SEPARATE=1",
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string(), proj.string(), file.string()}, env, error)) << error;
    const std::string title = "plan.txt \u2014 proj \u2014 Code";
    auto win = wait_window_titled(*s, "tanvo-code", title);
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    std::optional<Reader> reader = start_reader(*bus, s->dir.path / "reader.log", "Code");
    ASSERT_TRUE(reader) << s->log();
    ASSERT_EQ(reader->ask("\"listen\", \"object:announcement\""), "true");
    const auto focused_is = [&](std::string_view name) {
        const auto holds = [&](const std::vector<Heard>& now) {
            return std::ranges::any_of(now, [&](const Heard& h) { return h.has("focused") && h.name == name; });
        };
        return holds(reader->tree_until(holds));
    };
    ASSERT_TRUE(focused_is("plan.txt")) << "the code holds the keys";

    const auto edit_and_save = [&](std::string_view typed, const std::vector<std::string>& other) {
        if (!seat_type(*s, typed)) return false;
        if (!testkit::wait_for([&] { return code_title(*s) == "\u2022 " + title; })) return false;
        if (testkit::run(other).status != 0) return false;
        return seat_key(*s, "ctrl+s");
    };
    ASSERT_TRUE(edit_and_save("one ", {"touch", file.string()}));
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(file) == "one the plan\n"; })) << file_text(file);
    EXPECT_TRUE(testkit::wait_for([&] { return code_title(*s) == title; })) << code_title(*s);
    ASSERT_TRUE(
        edit_and_save("two ", {"sh", "-c", "cat \"$0\" > \"$0.copy\" && cat \"$0.copy\" > \"$0\"", file.string()}));
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(file) == "one two the plan\n"; })) << file_text(file);
    EXPECT_TRUE(testkit::wait_for([&] { return code_title(*s) == title; })) << code_title(*s);

    // Another program's bytes: the banner, heard as it shows and again when Ctrl+S is refused.
    ASSERT_TRUE(seat_type(*s, "three "));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 " + title; }));
    auto r = testkit::run({"sh", "-c", "printf 'their plan\\n' > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string changed = "plan.txt changed on disk, and you have changes here too.";
    const std::string refused = "plan.txt changed on disk, so it wasn't saved. Keep Mine saves yours over it.";
    std::string said;
    EXPECT_TRUE(reader->announced("notification", changed, said)) << said;
    ASSERT_TRUE(seat_key(*s, "ctrl+s"));
    EXPECT_TRUE(reader->announced("notification", refused, said)) << said;
    EXPECT_EQ(file_text(file), "their plan\n");
    ASSERT_TRUE(settle(*s, win->id));
    if (auto p = capture_window(*s, win->id)) keep(*p, "code-refused-heard.png");

    // Ctrl+Tab from the code: the banner's buttons, in order.
    ASSERT_TRUE(seat_key(*s, "ctrl+Tab"));
    EXPECT_TRUE(focused_is("Compare"));
    ASSERT_TRUE(seat_key(*s, "Tab"));
    EXPECT_TRUE(focused_is("Reload"));
    ASSERT_TRUE(seat_key(*s, "Tab"));
    EXPECT_TRUE(focused_is("Keep Mine"));

    // Keep Mine pressed from the keys saves the work and gives the keys back to the code:
    // what is typed next goes into it.
    ASSERT_TRUE(seat_key(*s, "Return"));
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(file) == "one two three the plan\n"; })) << file_text(file);
    EXPECT_TRUE(focused_is("plan.txt")) << "the keys are back in the code";
    ASSERT_TRUE(seat_type(*s, "four "));
    EXPECT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 " + title; })) << "typed into the code";
    ASSERT_TRUE(seat_key(*s, "ctrl+s"));
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(file) == "one two three four the plan\n"; }))
        << file_text(file);

    // Reload pressed from the keys: the other program's version, and the keys in the code again.
    ASSERT_TRUE(seat_type(*s, "five "));
    ASSERT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 " + title; }));
    r = testkit::run({"sh", "-c", "printf 'their plan again\\n' > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string said_again;
    EXPECT_TRUE(reader->announced("notification", changed, said_again)) << said_again;
    ASSERT_TRUE(seat_key(*s, "ctrl+Tab"));
    ASSERT_TRUE(focused_is("Compare"));
    ASSERT_TRUE(seat_key(*s, "Tab"));
    ASSERT_TRUE(focused_is("Reload"));
    ASSERT_TRUE(seat_key(*s, "Return"));
    EXPECT_TRUE(testkit::wait_for([&] { return code_title(*s) == title; })) << "reloaded: " << code_title(*s);
    EXPECT_TRUE(focused_is("plan.txt")) << "the keys are back in the code";
    ASSERT_TRUE(seat_type(*s, "six "));
    EXPECT_TRUE(testkit::wait_for([&] { return code_title(*s) == "\u2022 " + title; })) << "typed into the code";
    ASSERT_TRUE(settle(*s, win->id));
    if (auto p = capture_window(*s, win->id)) keep(*p, "code-reloaded-from-the-keys.png");
}

}  // namespace
}  // namespace veska_code
