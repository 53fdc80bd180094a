// The markdown note editor end to end: a live-markdown note in the software compositor,
// its markup revealed where the caret goes, links followed by Ctrl and a press, and task
// boxes toggled, checked through captures and the virtual pointer and keyboard.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

const char* app_id = "org.tanvo.NotesSample";
constexpr int pad = 16;
constexpr std::uint32_t ctrl_mask = 4;

struct Band {
    int top = 0, bottom = 0;  // rows [top, bottom)
    int left = 0, right = 0;  // ink columns [left, right)
    int mid() const { return (top + bottom) / 2; }
};

// The editor's own background, away from its text.
Rgba paper(const Picture& p) {
    return p.at(p.w - pad - 12, p.h - pad - 12);
}

// The lines of ink inside the editor, from the top.
std::vector<Band> bands(const Picture& p) {
    const int x0 = pad + 6, x1 = p.w - pad - 6;
    const Rgba bg = paper(p);
    std::vector<Band> out;
    bool in = false;
    for (int y = pad + 6; y < p.h - pad - 6; ++y) {
        int first = -1, last = -1;
        for (int x = x0; x < x1; ++x)
            if (distance(p.at(x, y), bg) > 60) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) {
            in = false;
            continue;
        }
        if (!in) out.push_back({y, y + 1, first, last + 1});
        Band& b = out.back();
        b.bottom = y + 1;
        b.left = std::min(b.left, first);
        b.right = std::max(b.right, last + 1);
        in = true;
    }
    return out;
}

}  // namespace

TEST(Notes_End_To_End, MarkupShowsAtTheCaretLinksAreFollowedAndBoxesToggle) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "notes-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();

    auto shot = capture_until(*s, win->id, [](const Picture& p) { return bands(p).size() == 4; });
    ASSERT_TRUE(shot) << "no capture of the window";
    ASSERT_TRUE(settle(*s, win->id));
    shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    const Picture first = *shot;
    std::filesystem::path png = artifact_dir() / "notes.png";
    ASSERT_TRUE(write_png(first, png));
    std::printf("capture of the notes sample: %s\n", png.c_str());
    std::vector<Band> lines = bands(first);
    ASSERT_EQ(lines.size(), 4u) << "heading, two links and a task; the empty line shows nothing"
                                << keep(first, "notes-failed.png");
    EXPECT_GT(lines[0].bottom - lines[0].top, lines[1].bottom - lines[1].top) << "the heading is larger";

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);

    // A press in the heading shows its "# ": the line's ink reaches further right.
    const Band heading = lines[0];
    click(*pointer, win->x + heading.left + 6, win->y + heading.mid());
    auto raw = capture_until(*s, win->id, [&](const Picture& p) {
        std::vector<Band> b = bands(p);
        return !b.empty() && b[0].right > heading.right + 8;
    });
    ASSERT_TRUE(raw);
    EXPECT_GT(bands(*raw)[0].right, heading.right + 8) << "no markup at the caret" << keep(*raw, "notes-failed.png");

    // Ctrl and a press follow a web link, not a link to a local program.
    keyboard->mods(ctrl_mask);
    click(*pointer, win->x + lines[1].left + 6, win->y + lines[1].mid());
    EXPECT_TRUE(s->wait_log("notes: link https://example.org/notes")) << s->log();
    click(*pointer, win->x + lines[2].left + 6, win->y + lines[2].mid());
    keyboard->mods(0);

    // A press on the task's box checks it.
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    std::vector<Band> now = bands(*before);
    ASSERT_EQ(now.size(), 4u) << keep(*before, "notes-failed.png");
    // The box stands left of the item's text, in the first 20 pixels of the text column
    // where the heading begins.
    const Band task = now[3];
    const int box_x = heading.left;
    click(*pointer, win->x + box_x + 8, win->y + task.mid());
    EXPECT_TRUE(s->wait_log("notes: changed")) << s->log();
    auto checked = capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, *before, box_x, task.top, 20, task.bottom - task.top) > 40;
    });
    ASSERT_TRUE(checked);
    EXPECT_GT(count_changed(*checked, *before, box_x, task.top, 20, task.bottom - task.top), 40)
        << "the box did not fill" << keep(*checked, "notes-failed.png");
    EXPECT_FALSE(s->log_has("file:")) << s->log();
}
