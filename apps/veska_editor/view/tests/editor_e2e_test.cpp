// The editor end to end on the project's compositor: a UTF-16 markdown file with CRLF
// endings opens from the command line and shows its heading, formatting bar and status
// bar; text typed through the seat and saved with Ctrl+S goes back in the file's own form;
// the context menu closes when another program's window is clicked.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <format>

#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::editor_e2e_test {
namespace {

using Editor_End_To_End = testing::On_Compositor;
using testing::title_of;

// UTF-8 text as UTF-16 LE with its mark, through iconv.
std::string utf16le(const fs::path& dir, std::string_view utf8) {
    write_file(dir / "in.txt", utf8);
    auto r = testkit::run({"sh", "-c", "printf '\\377\\376' > \"$1\"; iconv -f UTF-8 -t UTF-16LE \"$0\" >> \"$1\"",
                           (dir / "in.txt").string(), (dir / "out.bin").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    return file_text(dir / "out.bin");
}

std::string from_utf16(const fs::path& file) {
    auto r = testkit::run({"sh", "-c", "iconv -f UTF-16 -t UTF-8 \"$0\"", file.string()});
    return r.output;
}

// The rows holding ink (unlike the page at the text's right) in [y0, y1) of columns [x0, x1),
// as bands of consecutive rows.
struct Band {
    int y0 = 0, y1 = 0;
    int height() const { return y1 - y0; }
    int mid() const { return (y0 + y1) / 2; }
};
std::vector<Band> ink_bands(const compipc::Picture& p, int x0, int x1, int y0, int y1, Rgba page) {
    std::vector<Band> out;
    for (int y = y0; y < y1; ++y) {
        const bool ink = count_unlike(p, x0, y, x1 - x0, 1, page, 60) > 0;
        if (ink && (out.empty() || out.back().y1 != y))
            out.push_back({y, y + 1});
        else if (ink)
            out.back().y1 = y + 1;
    }
    return out;
}

Rgba pixel(const compipc::Picture& p, int x, int y) {
    return p.at(std::min(x, p.w - 1), std::min(y, p.h - 1));
}

TEST_F(Editor_End_To_End, AUtf16MarkdownFileTypedIntoSavedAndChangedOnDisk) {
    std::string error;
    const fs::path docs = s->dir.path / "docs";
    fs::create_directories(docs);
    const fs::path file = docs / "notes.md";
    write_file(file, utf16le(docs, "# A heading\r\n\r\nThe first paragraph.\r\n\r\nThe second paragraph ends"));
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), file.string()}, app_env(), error)) << error;
    auto win = wait_window(*s, "tanvo-editor");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    const int text_x0 = 20, text_x1 = 500;
    std::vector<Band> lines;
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        if (p.w != 980 || p.h != 720) return false;
        lines = ink_bands(p, text_x0, text_x1, 100, 400, pixel(p, 700, 300));
        return lines.size() == 3;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string opened = keep(*shown, "editor-opened.png");
    ASSERT_EQ(shown->w, 980) << opened;
    ASSERT_EQ(shown->h, 720) << opened;
    ASSERT_EQ(lines.size(), 3u) << opened << "\n" << s->log();
    EXPECT_GT(lines[0].height(), lines[1].height() + 3) << "the heading's ink is taller than a body line's " << opened;
    const Rgba chrome = pixel(*shown, 600, 20);
    // One document: the header, no tab strip; the formatting buttons over the page.
    EXPECT_GT(count_unlike(*shown, 10, 8, 140, 30, chrome, 50), 60) << "the header's buttons " << opened;
    EXPECT_GT(count_unlike(*shown, 130, 52, 330, 30, chrome, 50), 150) << "the formatting buttons " << opened;
    EXPECT_GT(count_unlike(*shown, 10, 660, 360, 25, chrome, 50), 150) << "the status bar " << opened;
    EXPECT_EQ(title_of(*s), "notes.md \u2014 Text Editor");

    // A click right of the last word puts the caret at its end; " hello" and Ctrl+S.
    const Band last = lines[2];
    ASSERT_TRUE(seat_click(*s, win->x + 700, win->y + last.mid()));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex(" hello")));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "\u2022 notes.md \u2014 Text Editor"; }))
        << title_of(*s);
    auto typed = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*shown, p, text_x0, last.y0, 400, last.height(), 40) > 40;
    });
    ASSERT_TRUE(typed);
    keep(*typed, "editor-typed.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "notes.md \u2014 Text Editor"; })) << title_of(*s);
    const std::string bytes = file_text(file);
    EXPECT_TRUE(bytes.starts_with("\xFF\xFE")) << "the mark stays";
    EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos) << "CRLF in UTF-16 LE";
    EXPECT_EQ(from_utf16(file), "# A heading\r\n\r\nThe first paragraph.\r\n\r\nThe second paragraph ends hello");

    // Another program puts a new version in its place: the unedited document follows it.
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    write_file(docs / "new.md", utf16le(docs, "# A heading\r\n\r\nChanged elsewhere, all of it."));
    fs::rename(docs / "new.md", file);
    auto followed = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return ink_bands(p, text_x0, text_x1, 100, 400, pixel(p, 700, 300)).size() == 2;
    });
    ASSERT_TRUE(followed);
    const std::string reloaded = keep(*followed, "editor-reloaded.png");
    EXPECT_EQ(ink_bands(*followed, text_x0, text_x1, 100, 400, pixel(*followed, 700, 300)).size(), 2u) << reloaded;
    EXPECT_EQ(title_of(*s), "notes.md \u2014 Text Editor");

    // With an edit of its own, a change on disk shows the bar over the page instead.
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex("!")));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "\u2022 notes.md \u2014 Text Editor"; }));
    auto edited = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*followed, p, text_x0, 100, 400, 100, 40) > 10;
    });
    ASSERT_TRUE(edited);
    write_file(file, utf16le(docs, "Rewritten in place"));
    auto bar = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*edited, p, 0, 90, 980, 40, 30) > 5000; });
    ASSERT_TRUE(bar);
    const std::string changed = keep(*bar, "editor-changed-on-disk.png");
    EXPECT_GT(count_changed(*edited, *bar, 0, 90, 980, 40, 30), 5000) << "the changed-on-disk bar " << changed;
    EXPECT_EQ(title_of(*s), "\u2022 notes.md \u2014 Text Editor") << "the edit is kept";

    // Reload asks first, the edit being unsaved; its default button reloads.
    ASSERT_TRUE(seat_click(*s, win->x + 940, win->y + 107));
    auto asked = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*bar, p, 270, 270, 440, 180, 10) > 10000; });
    ASSERT_TRUE(asked);
    const std::string question = keep(*asked, "editor-reload-asked.png");
    ASSERT_GT(count_changed(*bar, *asked, 270, 270, 440, 180, 10), 10000)
        << "the question over the window " << question;
    EXPECT_EQ(title_of(*s), "\u2022 notes.md \u2014 Text Editor") << "nothing reloaded yet";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "notes.md \u2014 Text Editor"; }))
        << title_of(*s) << " " << keep(*capture_window(*s, win->id), "editor-reload-answered.png");
    auto rewritten = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return ink_bands(p, text_x0, text_x1, 100, 400, pixel(p, 700, 300)).size() == 1 &&
               count_changed(*asked, p, 270, 270, 440, 180, 10) > 10000;
    });
    ASSERT_TRUE(rewritten);
    keep(*rewritten, "editor-reloaded-after-asking.png");
    EXPECT_EQ(ink_bands(*rewritten, text_x0, text_x1, 100, 400, pixel(*rewritten, 700, 300)).size(), 1u);

    // Deleted by another program: the deleted-or-moved bar.
    fs::remove(file);
    auto gone = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*rewritten, p, 0, 90, 980, 40, 30) > 5000;
    });
    ASSERT_TRUE(gone);
    const std::string deleted = keep(*gone, "editor-deleted.png");
    EXPECT_GT(count_changed(*rewritten, *gone, 0, 90, 980, 40, 30), 5000) << "the deleted-or-moved bar " << deleted;

    // A second document: the tab strip under the header, two tabs with ink.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+n"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "Untitled \u2014 Text Editor"; })) << title_of(*s);
    auto two = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*gone, p, 0, 46, 980, 60, 30) > 3000; });
    ASSERT_TRUE(two);
    const std::string tabs = keep(*two, "editor-two-tabs.png");
    ASSERT_GT(count_changed(*gone, *two, 0, 46, 980, 60, 30), 3000) << "the page moved down for the strip " << tabs;
    // The strip's row: the two titles with their close buttons, left to right.
    int inked = 0;
    for (const e2e::Run& r : runs_across(*two, 64, 0, 500, 30))
        if (distance(r.color, chrome) > 50) ++inked;
    EXPECT_GE(inked, 4) << "two tabs' titles and close buttons " << tabs;
}

// The text's context menu open, a click on another program's window: the menu closes, as a
// click anywhere outside it in the editor's own window would.
TEST_F(Editor_End_To_End, TheContextMenuClosesWhenAnotherProgramsWindowIsClicked) {
    std::string error;
    const fs::path file = s->dir.path / "menu.txt";
    write_file(file, "Some words to click on.\n");
    const std::vector<std::string> env = app_env();
    // Another program's window: a GTK 4 one.
    const std::vector<std::string> other_env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                                "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                                "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address,
                                                "GDK_BACKEND=wayland",
                                                "GSK_RENDERER=cairo",
                                                "DISPLAY="};
    const std::string other_id = "org.tanvo.test.Other";
    auto other =
        testkit::spawn({"python3", (testkit::source_dir() / "e2e/tests/gtk_window.py").string(), "4", other_id},
                       {.env = other_env, .log = s->dir.path / "other.log"});
    ASSERT_TRUE(other) << other.error();
    auto calc = wait_window(*s, other_id);
    ASSERT_TRUE(calc) << other->log_text();
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), file.string()}, env, error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_NE(wait_named(c, heard->app, all, "frame", "menu.txt \u2014 Text Editor"), nullptr) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win.id)));
    ASSERT_TRUE(settle(*s, win.id));
    // Where the other window shows beside the editor's.
    calc = wait_window(*s, other_id);
    ASSERT_TRUE(calc);
    int cx = -1, cy = -1;
    for (int y = calc->y + 10; y < calc->y + calc->h - 10 && cx < 0; y += 10)
        for (int x = calc->x + 10; x < calc->x + calc->w - 10 && cx < 0; x += 10)
            if (x < win.x || x >= win.x + win.w || y < win.y || y >= win.y + win.h) cx = x, cy = y;
    ASSERT_GE(cx, 0) << "the windows overlap wholly: " << calc->x << "," << calc->y << " " << win.x << "," << win.y;

    const std::string right = std::format("seat click right {} {}", win.x + 120, win.y + 160);
    ASSERT_TRUE(testkit::wait_for([&] {
        return compipc::command(s->ipc, right) &&
               wait_named(c, heard->app, all, "menu", "Edit", std::chrono::seconds(3));
    })) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    auto open = capture_window(*s, win.id);
    ASSERT_TRUE(open);
    const std::string open_png = keep(*open, "editor-context-menu-open.png");

    ASSERT_TRUE(seat_click(*s, cx, cy));
    EXPECT_TRUE(
        wait_tree(c, heard->app, all,
                  [](const std::vector<Seen>& now) { return atspi::testing::named(now, "menu", "Edit") == nullptr; }))
        << "the menu is still there " << listing(all);
    auto closed = capture_until(
        *s, win.id, [&](const compipc::Picture& p) { return count_changed(*open, p, 0, 0, p.w, p.h, 40) > 2000; });
    ASSERT_TRUE(closed) << open_png;
    keep(*closed, "editor-context-menu-closed.png");
}

}  // namespace
}  // namespace veska_editor
