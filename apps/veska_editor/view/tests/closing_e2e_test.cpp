// The editor end to end on the project's compositor: a start without files reopens the last
// session with the second file active at its remembered line, and Ctrl+W on an edited tab
// asks first; "Don't Save" closes it and the file stays as it was. An editor killed with
// unsaved work offers it back at the next start.
#include <gtest/gtest.h>

#include <signal.h>

#include <format>

#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::closing_e2e_test {
namespace {

using atspi::testing::listing;
using Editor_End_To_End = testing::On_Compositor;

// The earlier session is made up from files written before the start, so the editor is run without
// arguments and whatever it opens comes from them.
TEST_F(Editor_End_To_End, TheLastSessionComesBackAndClosingAnEditedTabAsks) {
    std::string error;
    const fs::path docs = s->dir.path / "docs";
    fs::create_directories(docs);
    const fs::path a = docs / "a.md", b = docs / "b.txt";
    write_file(a, "# First\n\nA short one.\n");
    std::string lines;
    for (int i = 1; i <= 120; ++i) lines += std::format("Line number {} of the second file\n", i);
    write_file(b, lines);
    const fs::path state = s->dir.path / "state", folder = state / "tanvo/editor";
    fs::create_directories(folder);
    write_file(folder / "session", "> " + a.string() + "\n" + b.string() + "\n");
    // Lines and columns count from zero here: 39:0 is what the editor shows as "Ln 40, Col 1".
    write_file(folder / "positions", b.string() + "\t39:0\t30:0\n");
    // Autosave off: closing an edited tab asks instead of saving it.
    fs::create_directories(s->comp->config / "tanvo");
    write_file(s->comp->config / "tanvo/editor.conf", "autosave = off\n");

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string()}, app_env(), error))
        << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    const std::string id = "id:" + std::to_string(win.id);
    std::vector<Seen> all;
    ASSERT_NE(wait_named(c, heard->app, all, "", "Ln 40, Col 1"), nullptr) << listing(all) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus " + id));

    // Two tabs, the second drawn selected; the page scrolled down to the remembered place.
    const int page_x = 20, page_y = 130, page_w = 500, page_h = 400;
    // The fixed points and rectangles below, such as (600, 20) and the dialog's area, only fit a
    // window of 980 by 720, so the test waits for that size, lets the window settle and then takes
    // the picture it compares with.
    auto shown = capture_until(*s, win.id, [&](const compipc::Picture& p) { return p.w == 980 && p.h == 720; });
    ASSERT_TRUE(shown);
    ASSERT_TRUE(settle(*s, win.id));
    shown = capture_window(*s, win.id);
    ASSERT_TRUE(shown);
    const std::string at_40 = keep(*shown, "editor-session.png");
    const Seen* tab_a = wait_named(c, heard->app, all, "", "a.md", std::chrono::seconds(5));
    // Looked up in the list the wait for a.md has just filled, so both tabs come from the same
    // reading of the tree.
    const Seen* tab_b = atspi::testing::named(all, "", "b.txt");
    ASSERT_TRUE(tab_a && tab_b) << listing(all) << at_40;
    const auto box_a = atspi::testing::window_extents(c, tab_a->at), box_b = atspi::testing::window_extents(c, tab_b->at);
    ASSERT_TRUE(box_a && box_b);
    // A point in the top strip gives the background colour. Both tabs have text that differs from
    // it, so ink alone proves nothing; the selected one must be ahead by more than 200 pixels,
    // which its fill provides.
    const Rgba chrome = shown->at(600, 20);
    const int ink_a = count_unlike(*shown, (*box_a)[0], (*box_a)[1], (*box_a)[2], (*box_a)[3], chrome, 12);
    const int ink_b = count_unlike(*shown, (*box_b)[0], (*box_b)[1], (*box_b)[2], (*box_b)[3], chrome, 12);
    EXPECT_GT(ink_b, ink_a + 200) << "the selected tab has its own fill " << at_40;

    // Into the page (the caret goes where the click is), then to the start.
    ASSERT_TRUE(seat_click(*s, win.x + 700, win.y + 300));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+Home"));
    auto top = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_changed(*shown, p, page_x, page_y, page_w, page_h, 40) > 500;
    });
    ASSERT_TRUE(top) << "at line 40 the page was scrolled, at line 1 it shows another part " << at_40;
    keep(*top, "editor-session-line-1.png");

    // A word typed, then Ctrl+W: the question, over the page.
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + type_in_hex("Edited ")));
    // The bullet in the title shows that the typed word has arrived and the document counts as
    // changed. Ctrl+W sent before that could close the tab without a question.
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "\u2022 b.txt \u2014 Text Editor"), nullptr) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+w"));
    const Seen* dont = wait_named(c, heard->app, all, "", "Don't Save");
    ASSERT_NE(dont, nullptr) << listing(all) << s->log();
    EXPECT_TRUE(std::ranges::any_of(all, [](const Seen& x) { return x.role == "dialog"; })) << listing(all);
    EXPECT_NE(atspi::testing::named(all, "", "Save the changes to \u201cb.txt\u201d?"), nullptr) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    auto asked = capture_window(*s, win.id);
    ASSERT_TRUE(asked);
    const std::string asked_png = keep(*asked, "editor-close-asked.png");
    // The rectangle lies around the middle of the window: 270 + 440 / 2 = 490, half of the width
    // of 980.
    EXPECT_GT(count_changed(*top, *asked, 270, 250, 440, 200, 40), 2000) << "the dialog " << asked_png;

    const Seen dont_save = *dont;
    ASSERT_TRUE(click_seen(*s, win, c, dont_save));
    // Both must be gone in one reading: the question closing while the tab stays would mean the
    // close was called off.
    ASSERT_TRUE(wait_tree(c, heard->app, all, [](const std::vector<Seen>& now) {
        return atspi::testing::named(now, "", "b.txt") == nullptr && atspi::testing::named(now, "", "Don't Save") == nullptr;
    })) << listing(all);
    EXPECT_EQ(file_text(b), lines) << "the file on disk is unchanged";
    ASSERT_TRUE(settle(*s, win.id));
    if (auto after = capture_window(*s, win.id)) keep(*after, "editor-closed.png");
}

// Two edited documents, one untitled, and kill -9: the next start lists both, oldest first,
// and Restore opens both as changed.
TEST_F(Editor_End_To_End, WorkOfAKilledEditorIsOfferedBack) {
    std::string error;
    const fs::path a = s->dir.path / "a.txt", state = s->dir.path / "state";
    write_file(a, "saved text\n");
    fs::create_directories(s->comp->config / "tanvo");
    // With autosave off the typed words stay out of a.txt, so after the kill they can only come
    // back from the recovery folder.
    write_file(s->comp->config / "tanvo/editor.conf", "autosave = off\n");
    const std::vector<std::string> env = app_env();
    const fs::path recovery = state / "tanvo/editor/recovery";
    // The test doesn't create this folder. While it is missing, the iterator reports through ec
    // and the count is 0, so the waits below keep polling instead of failing on an exception.
    auto recovery_files = [&] {
        std::error_code ec;
        int n = 0;
        // Written ones: a name is taken (an empty file) before its text is written.
        for (auto it = fs::directory_iterator(recovery, ec); !ec && it != fs::directory_iterator(); ++it)
            if (fs::file_size(it->path(), ec) > 0) ++n;
        return n;
    };

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), a.string()}, env, error)) << error;
    {
        // Kept to this block, so the connection to the first editor is dropped before the kill;
        // the second start is another process with another window and gets its own.
        auto heard = hear_settings(*s, bus->address, "tanvo-editor");
        ASSERT_TRUE(heard) << heard.error();
        const std::string id = "id:" + std::to_string(heard->win.id);
        std::vector<Seen> all;
        ASSERT_NE(wait_named(heard->reader.operator*(), heard->app, all, "frame", "a.txt \u2014 Text Editor"), nullptr)
            << listing(all);
        ASSERT_TRUE(compipc::command(s->ipc, "focus " + id));
        ASSERT_TRUE(seat_click(*s, heard->win.x + 700, heard->win.y + 130));
        ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + type_in_hex(" and more")));
        // Waiting here also fixes the order: a.txt has its recovery file before the untitled
        // document exists, and the "oldest first" check further down relies on that.
        ASSERT_TRUE(testkit::wait_for([&] { return recovery_files() == 1; }, std::chrono::seconds(30)));
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+n"));
        // The new tab must be in front before typing, or the words would go into a.txt and no
        // second recovery file would appear.
        ASSERT_NE(wait_named(*heard->reader, heard->app, all, "frame", "Untitled \u2014 Text Editor"), nullptr)
            << listing(all);
        ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + type_in_hex("never saved work")));
        ASSERT_TRUE(testkit::wait_for([&] { return recovery_files() == 2; }, std::chrono::seconds(30)));
    }
    // SIGKILL can't be caught, so the editor gets no chance to save, ask or tidy up.
    ASSERT_EQ(::kill(s->app.pid, SIGKILL), 0);
    // Only once the process is gone are the file checks final and the next start the only editor
    // running.
    wait_exit(*s);
    EXPECT_EQ(file_text(a), "saved text\n");
    ASSERT_EQ(recovery_files(), 2) << "a killed editor leaves its recovery files";

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string()}, env, error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_NE(wait_named(c, heard->app, all, "", "Restore unsaved work?"), nullptr) << listing(all);
    const std::string first = "a.txt \u2014 " + a.string(), second = "Untitled \u2014 never saved";
    auto at = [&](const std::string& name) {
        // The place in the list, or the list's size if the name is missing. So the two checks
        // below also prove both entries exist: a missing first entry would get the size, which is
        // never below the second's place.
        return std::ranges::find_if(all, [&](const Seen& x) { return x.name == name; }) - all.begin();
    };
    ASSERT_LT(at(second), std::ptrdiff_t(all.size())) << listing(all);
    EXPECT_LT(at(first), at(second)) << "oldest first " << listing(all);
    ASSERT_TRUE(settle(*s, heard->win.id));
    if (auto p = capture_window(*s, heard->win.id)) keep(*p, "editor-restore-asked.png");
    const Seen* yes = atspi::testing::named(all, "", "Restore");
    ASSERT_NE(yes, nullptr) << listing(all);
    const Seen restore_button = *yes;
    ASSERT_TRUE(click_seen(*s, heard->win, c, restore_button));
    ASSERT_TRUE(wait_tree(c, heard->app, all, [](const std::vector<Seen>& now) {
        return atspi::testing::named(now, "", "Close a.txt") && atspi::testing::named(now, "", "Close Untitled") &&
               !atspi::testing::named(now, "", "Restore unsaved work?");
    })) << listing(all);
    // The title speaks for the active document only, so this checks the mark on Untitled, not on
    // a.txt.
    EXPECT_NE(atspi::testing::named(all, "frame", "\u2022 Untitled \u2014 Text Editor"), nullptr)
        << "restored work counts as changed " << listing(all);
    ASSERT_TRUE(settle(*s, heard->win.id));
    if (auto p = capture_window(*s, heard->win.id)) keep(*p, "editor-restored.png");
}

}  // namespace
}  // namespace veska_editor
