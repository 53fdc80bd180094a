// Read-only text and code end to end: a markdown view and a code editor in the software
// compositor, checked through captures and driven by the virtual pointer.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <cstdio>
#include <cstdlib>

#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

const char* app_id = "org.tanvo.TextSample";

constexpr int pad = 16, view_w = 440, editor_y = 200, editor_h = 160;

Rgba background(const Picture& p) {
    return p.at(4, 4);
}

// Rows of the markdown view's left part that hold ink, as bands of consecutive rows.
struct Band {
    int top = 0, bottom = 0;
};
std::vector<Band> ink_bands(const Picture& p) {
    std::vector<Band> out;
    bool in = false;
    for (int y = pad; y < editor_y - 8; ++y) {
        bool ink = count_unlike(p, pad + 2, y, 160, 1, background(p), 60) > 0;
        if (ink && !in) out.push_back({y, y});
        if (ink) out.back().bottom = y;
        in = ink;
    }
    return out;
}

// A pixel whose channels differ: syntax colours, not grey text.
int coloured(const Picture& p, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            Rgba c = p.at(i, j);
            if (std::abs(c[0] - c[1]) + std::abs(c[1] - c[2]) + std::abs(c[0] - c[2]) > 90) ++n;
        }
    return n;
}

}  // namespace

TEST(Text_Views_End_To_End, AMarkdownViewFollowsItsLinkAndACodeEditorShowsColours) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "text-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    ASSERT_GE(win->w, pad + view_w);
    ASSERT_GE(win->h, editor_y + editor_h);
    auto shot = capture_until(*s, win->id, [](const Picture& p) { return ink_bands(p).size() >= 3; });
    ASSERT_TRUE(shot) << "no capture of the window";
    ASSERT_TRUE(settle(*s, win->id));
    shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    const Picture first = *shot;
    std::filesystem::path png = artifact_dir() / "text-views.png";
    ASSERT_TRUE(write_png(first, png));
    std::printf("capture of the text sample: %s\n", png.c_str());

    // The heading, the link, the code lines: at least three bands of ink, the code in a
    // band of its own colour behind it.
    std::vector<Band> bands = ink_bands(first);
    ASSERT_GE(bands.size(), 3u) << keep(first, "text-views-failed.png");
    int code_y = bands[2].top;
    EXPECT_NE(first.at(pad + view_w - 60, code_y + 2), background(first))
        << "no code band" << keep(first, "text-views-failed.png");
    // Syntax colours in the editor and numbers in its gutter.
    EXPECT_GT(coloured(first, pad + 60, editor_y, view_w - 80, editor_h - 20), 20)
        << "no syntax colours" << keep(first, "text-views-failed.png");
    EXPECT_GT(count_unlike(first, pad + 14, editor_y + 4, 26, 60, first.at(pad + 20, editor_y + editor_h - 10), 60), 10)
        << "no line numbers" << keep(first, "text-views-failed.png");

    // A click on the link sends its target.
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    int link_y = (bands[1].top + bands[1].bottom) / 2;
    click(*pointer, win->x + pad + 30, win->y + link_y);
    EXPECT_TRUE(s->wait_log("text: link https://example.org/x")) << s->log();
}
