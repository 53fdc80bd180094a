// The editor end to end on the project's compositor: an unedited UTF-8 file that a shell
// rewrites in place as Western (Windows-1252) text keeps the window's text under the
// changed-on-disk bar, Ctrl+S leaves the other program's version on disk and says so,
// and "Reload as Western text" shows the new version; a touch leaves a file savable, and
// a refused save's bar is heard by a screen reader.
#include <gtest/gtest.h>

#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/atspi_reader.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::rewritten_e2e_test {
namespace {

using atspi::testing::listing;

using Editor_End_To_End = testing::On_Compositor;

TEST_F(Editor_End_To_End, AFileRewrittenInWesternTextIsNotSavedOverUnasked) {
    auto heard = open_heard("notes.txt", "The first version of the notes.\nA second line.\n");
    ASSERT_TRUE(heard) << heard.error();
    const fs::path file = s->dir.path / "docs/notes.txt";
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;

    // Rewritten in place by a shell, emptied first.
    const std::string theirs = "Caf\xE9 cr\xE8me\n";
    auto r = testkit::run({"sh", "-c", "printf 'Caf\\351 cr\\350me\\n' > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(file_text(file), theirs);
    const Seen* bar = wait_named(c, heard->app, all, "",
                                 "\u201cnotes.txt\u201d has been changed by another program and isn't UTF-8 text now. "
                                 "It may be Western European text (Windows-1252).");
    ASSERT_NE(bar, nullptr) << listing(all) << s->log();
    ASSERT_TRUE(settle(*s, win.id));
    if (auto p = capture_window(*s, win.id)) keep(*p, "editor-rewritten-western.png");

    // Ctrl+S writes nothing over it, and the bar says why.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    ASSERT_NE(wait_named(c, heard->app, all, "",
                         "\u201cnotes.txt\u201d has been changed by another program, so it wasn't saved. Keep mine "
                         "saves yours over it."),
              nullptr)
        << listing(all);
    EXPECT_EQ(file_text(file), theirs) << "the other program's version is kept";
    ASSERT_TRUE(settle(*s, win.id));
    if (auto p = capture_window(*s, win.id)) keep(*p, "editor-rewritten-save-refused.png");

    // Reload as Western text: the new version, and no bar.
    const Seen* reload = atspi::testing::named(all, "", "Reload as Western text");
    ASSERT_NE(reload, nullptr) << listing(all);
    const Seen button = *reload;
    ASSERT_TRUE(click_seen(*s, win, c, button));
    ASSERT_TRUE(wait_tree(c, heard->app, all, [](const std::vector<Seen>& now) {
        return atspi::testing::named(now, "", "Reload as Western text") == nullptr;
    })) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    if (auto p = capture_window(*s, win.id)) keep(*p, "editor-rewritten-reloaded.png");
    EXPECT_EQ(file_text(file), theirs);
}

// A `touch` and the same bytes written again in place leave the edited file savable: Ctrl+S
// writes it and no bar shows. Other bytes bring the bar, and the reader hears it as it shows
// and again when Ctrl+S is refused, as an alert naming what happened; Tab from the text goes
// to its buttons, and Keep mine or Reload pressed there gives the keys back to the text.
TEST_F(Editor_End_To_End, ATouchStillSavesAndARefusedSaveIsHeard) {
    // Saved by Ctrl+S alone: an autosave between a word and the other program's rewrite would
    // leave no edit for the bar to keep.
    write_file(s->comp->config / "tanvo/editor.conf", "autosave = off\n");
    auto heard = open_heard("plan.txt", "The plan.\n");
    ASSERT_TRUE(heard) << heard.error();
    const fs::path file = s->dir.path / "docs/plan.txt";
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    std::optional<Reader> reader = start_reader(*bus, s->dir.path / "reader.log", "Text Editor");
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->ask("\"listen\", \"object:announcement\""), "true");

    const auto saved_as = [&](const std::string& text) {
        return wait_named(c, heard->app, all, "frame", "plan.txt \u2014 Text Editor") != nullptr &&
               testkit::wait_for([&] { return file_text(file) == text; });
    };
    ASSERT_TRUE(seat_type(*s, "First "));
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "\u2022 plan.txt \u2014 Text Editor"), nullptr);
    auto r = testkit::run({"touch", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    EXPECT_TRUE(saved_as("First The plan.\n")) << file_text(file) << listing(all);
    ASSERT_TRUE(seat_type(*s, "second "));
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "\u2022 plan.txt \u2014 Text Editor"), nullptr);
    r = testkit::run({"sh", "-c", "cat \"$0\" > \"$0.copy\" && cat \"$0.copy\" > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    EXPECT_TRUE(saved_as("First second The plan.\n")) << file_text(file) << listing(all);
    EXPECT_EQ(named(tree_of(c, heard->app), "", "\u201cplan.txt\u201d has been changed by another program."),
              nullptr)
        << "no bar";

    // Another program's bytes: the bar, heard as it shows and again when Ctrl+S is refused.
    ASSERT_TRUE(seat_type(*s, "third "));
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "\u2022 plan.txt \u2014 Text Editor"), nullptr);
    r = testkit::run({"sh", "-c", "printf 'Their plan.\\n' > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string changed = "\u201cplan.txt\u201d has been changed by another program.";
    const std::string refused =
        "\u201cplan.txt\u201d has been changed by another program, so it wasn't saved. Keep mine saves yours over it.";
    std::string said;
    EXPECT_TRUE(reader->announced("notification", changed, said)) << said;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    EXPECT_TRUE(reader->announced("notification", refused, said)) << said;
    EXPECT_EQ(file_text(file), "Their plan.\n");
    std::vector<Heard> seen = reader->tree();
    const auto alert = std::ranges::find_if(seen, [&](const Heard& h) { return h.name == refused; });
    ASSERT_NE(alert, seen.end()) << said;
    EXPECT_EQ(alert->role, "notification");
    ASSERT_TRUE(settle(*s, win.id));
    if (auto p = capture_window(*s, win.id)) keep(*p, "editor-refused-heard.png");

    // Tab from the text: the bar's buttons, in order.
    const auto focused_is = [&](std::string_view name) {
        seen = reader->tree_until([&](const std::vector<Heard>& now) {
            return std::ranges::any_of(now, [&](const Heard& h) { return h.has("focused") && h.name == name; });
        });
        return std::ranges::any_of(seen, [&](const Heard& h) { return h.has("focused") && h.name == name; });
    };
    ASSERT_TRUE(focused_is("plan.txt")) << "the text holds the keys";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
    EXPECT_TRUE(focused_is("Keep mine"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
    EXPECT_TRUE(focused_is("Reload"));

    // Keep mine pressed from the keys saves the text, and gives the keys back to it: what is
    // typed next goes into the text.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused shift+Tab"));
    ASSERT_TRUE(focused_is("Keep mine"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(saved_as("First second third The plan.\n")) << file_text(file) << listing(all);
    EXPECT_TRUE(focused_is("plan.txt")) << "the keys are back in the text";
    ASSERT_TRUE(seat_type(*s, "fourth "));
    EXPECT_NE(wait_named(c, heard->app, all, "frame", "\u2022 plan.txt \u2014 Text Editor"), nullptr)
        << "typed into the text";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    EXPECT_TRUE(saved_as("First second third fourth The plan.\n")) << file_text(file) << listing(all);

    // Reload pressed from the keys, and its question answered with Return: the other
    // program's version, and the keys in the text again.
    ASSERT_TRUE(seat_type(*s, "fifth "));
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "\u2022 plan.txt \u2014 Text Editor"), nullptr);
    r = testkit::run({"sh", "-c", "printf 'Their plan again.\\n' > \"$0\"", file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string said_again;
    EXPECT_TRUE(reader->announced("notification", changed, said_again)) << said_again;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
    ASSERT_TRUE(focused_is("Keep mine"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
    ASSERT_TRUE(focused_is("Reload"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_NE(wait_named(c, heard->app, all, "", "Reload from disk?"), nullptr) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_NE(wait_named(c, heard->app, all, "frame", "plan.txt \u2014 Text Editor"), nullptr) << "reloaded";
    EXPECT_TRUE(focused_is("plan.txt")) << "the keys are back in the text";
    ASSERT_TRUE(seat_type(*s, "sixth "));
    EXPECT_NE(wait_named(c, heard->app, all, "frame", "\u2022 plan.txt \u2014 Text Editor"), nullptr)
        << "typed into the text";
    ASSERT_TRUE(settle(*s, win.id));
    if (auto p = capture_window(*s, win.id)) keep(*p, "editor-reloaded-from-the-keys.png");
}

}  // namespace
}  // namespace veska_editor::rewritten_e2e_test
