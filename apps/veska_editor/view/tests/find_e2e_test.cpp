// The editor end to end on the project's compositor: Ctrl+F opens the find bar over the
// page and the query typed into it lights its matches; "Replace all" in the replace row
// changes every one, the Bold button wraps the word at the caret, and Ctrl+S writes both;
// Ctrl+Shift+C offers the document to other programs as HTML and as plain text.
#include <gtest/gtest.h>

#include "apps/veska_editor/core/state.hpp"
#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::find_e2e_test {
namespace {

using atspi::testing::listing;
using Editor_End_To_End = testing::On_Compositor;

TEST_F(Editor_End_To_End, FindReplaceAllAndBoldThroughTheSeat) {
    std::string error;
    const fs::path docs = s->dir.path / "docs";
    fs::create_directories(docs);
    const fs::path file = docs / "pets.md";
    write_file(file, "A cat and a dog.\n\nThe cat sleeps.\n");
    fs::create_directories(s->comp->config / "tanvo");
    write_file(s->comp->config / "tanvo/editor.conf", "autosave = off\n");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), file.string()}, app_env(), error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    const std::string id = "id:" + std::to_string(win.id);
    ASSERT_TRUE(compipc::command(s->ipc, "focus " + id));
    ASSERT_TRUE(settle(*s, win.id));
    auto before = capture_until(*s, win.id, [&](const compipc::Picture& p) { return p.w == 980 && p.h == 720; });
    ASSERT_TRUE(before);
    keep(*before, "editor-find-before.png");

    // Ctrl+F: the bar with its field focused; "cat" typed shows "1 of 2" and lights both.
    std::vector<Seen> all;
    ASSERT_TRUE(testkit::wait_for([&] {
        if (!compipc::command(s->ipc, "seat key-in " + id + " ctrl+f")) return false;
        return wait_named(c, heard->app, all, "", "Close find", std::chrono::seconds(3)) != nullptr;
    })) << listing(all);
    ASSERT_TRUE(seat_type(*s, "cat"));
    ASSERT_NE(wait_named(c, heard->app, all, "", "1 of 2", std::chrono::seconds(10)), nullptr) << listing(all);
    auto lit = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_changed(*before, p, 0, 90, 980, 400, 30) > 2000;
    });
    ASSERT_TRUE(lit);
    const std::string found = keep(*lit, "editor-find-lit.png");

    // Ctrl+H: the replace row; "dog" into its field and "Replace all".
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+h"));
    const Seen* with = wait_named(c, heard->app, all, "", "Replace with", std::chrono::seconds(10));
    ASSERT_NE(with, nullptr) << listing(all) << found;
    auto box = atspi::testing::window_extents(c, with->at);
    ASSERT_TRUE(box);
    ASSERT_TRUE(click_centre(*s, win, *box));
    ASSERT_TRUE(seat_type(*s, "dog"));
    const Seen* all_button = wait_named(c, heard->app, all, "", "Replace all", std::chrono::seconds(10));
    ASSERT_NE(all_button, nullptr) << listing(all);
    box = atspi::testing::window_extents(c, all_button->at);
    ASSERT_TRUE(box);
    // The field's text reaches the state with the next turn: clicked again while the
    // matches are still there.
    ASSERT_TRUE(testkit::wait_for([&] {
        if (!click_centre(*s, win, *box)) return false;
        return wait_named(c, heard->app, all, "", "No matches", std::chrono::seconds(2)) != nullptr;
    })) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(file) == "A dog and a dog.\n\nThe dog sleeps.\n"; }))
        << file_text(file);

    // Escape gives the page the focus back with the current match (the first line's)
    // selected; Home puts the caret at that line's start, in "A"; Bold wraps it.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Escape"));
    ASSERT_TRUE(testkit::wait_for([&] {
        return wait_named(c, heard->app, all, "", "Close find", std::chrono::milliseconds(200)) == nullptr;
    }));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Home"));
    auto plain = capture_window(*s, win.id);
    ASSERT_TRUE(plain);
    const Seen* bold = wait_named(c, heard->app, all, "", "Bold", std::chrono::seconds(10));
    ASSERT_NE(bold, nullptr) << listing(all);
    box = atspi::testing::window_extents(c, bold->at);
    ASSERT_TRUE(box);
    ASSERT_TRUE(click_centre(*s, win, *box));
    // The format is applied on the next drawing turn: saved once it shows (a Ctrl+S that
    // came in the same turn as the click saves the text before it), again until it is kept.
    std::optional<compipc::Picture> bolded;
    capture_until(*s, win.id, [&](const compipc::Picture& p) {
        if (count_changed(*plain, p, 20, 100, 200, 30, 40) <= 20) return false;
        bolded = p;
        return true;
    });
    ASSERT_TRUE(bolded) << "the first word is drawn bold";
    keep(*bolded, "editor-find-bold.png");
    ASSERT_TRUE(testkit::wait_for([&] {
        if (!compipc::command(s->ipc, "seat key-in " + id + " ctrl+s")) return false;
        return testkit::wait_for([&] { return file_text(file) == "**A** dog and a dog.\n\nThe dog sleeps.\n"; },
                                 std::chrono::seconds(3));
    }, std::chrono::seconds(20))) << file_text(file);

    // Ctrl+A and Ctrl+Shift+C: the whole document on the clipboard as HTML beside its plain text.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+a"));
    std::string want = "<meta charset=\"utf-8\">";
    html_body(want, file_text(file));
    const std::vector<std::string> paste_env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                                "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    std::string types, html;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            if (!compipc::command(s->ipc, "seat key-in " + id + " ctrl+shift+c")) return false;
            types = testkit::run({"wl-paste", "--list-types"}, paste_env, std::chrono::seconds(5)).output;
            html = testkit::run({"wl-paste", "--no-newline", "--type", "text/html"}, paste_env, std::chrono::seconds(5))
                       .output;
            return types.find("text/html") != std::string::npos && html == want;
        },
        std::chrono::seconds(20)))
        << types << "\n" << html;
    EXPECT_NE(types.find("text/plain"), std::string::npos) << types;
    EXPECT_NE(html.find("<strong>A</strong>"), std::string::npos) << html;
}

}  // namespace
}  // namespace veska_editor::find_e2e_test
