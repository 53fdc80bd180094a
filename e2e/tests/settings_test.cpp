// The settings window end to end: tanvo-settings in the software compositor, drawn on
// lavapipe, captured through the compositor's IPC and driven through its seat word.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

const char* app_id = "tanvo-settings";

// The sidebar's column, clear of its edges, and the pane area's.
constexpr int side_x0 = 10, side_x1 = 236, pane_x0 = 262, pane_x1 = 950;

struct Band {
    int y0 = 0, y1 = 0;  // [y0, y1)
    int mid() const { return (y0 + y1) / 2; }
};

// Stretches of rows, from y0 down, where some pixel of [x0, x1) is unlike `bg` by more than
// a selection's fill is (text, icons); a gap of fewer than `bridge` clean rows joins two.
std::vector<Band> bands(const Picture& p, int x0, int x1, int y0, Rgba bg, int bridge = 3) {
    std::vector<Band> out;
    int clean = bridge;
    for (int y = y0; y < p.h; ++y) {
        bool ink = count_unlike(p, x0, y, x1 - x0, 1, bg, 60) > 0;
        if (ink) {
            if (clean >= bridge || out.empty())
                out.push_back({y, y + 1});
            else
                out.back().y1 = y + 1;
            clean = 0;
        } else {
            ++clean;
        }
    }
    std::erase_if(out, [](const Band& b) { return b.y1 - b.y0 < 5; });
    return out;
}

}  // namespace

TEST(Settings_End_To_End, SidebarSearchHighlightAndClose) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=sound"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string()}, error))
        << error;
    auto win = wait_window(*s, app_id, 2);
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    // 700 high as it asks, less what its title bar takes of the 720 px screen, from its first
    // frame on: the compositor's bounds are kept, so the window is not drawn again smaller.
    EXPECT_EQ(win->h, 720 - 30) << "the first frame's height";
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(settle(*s, win->id));
    auto first = capture_window(*s, win->id);
    ASSERT_TRUE(first);
    ASSERT_TRUE(write_png(*first, artifact_dir() / "settings.png"));
    std::printf("capture of the settings window: %s\n", (artifact_dir() / "settings.png").c_str());
    ASSERT_EQ(first->w, 980);
    // 700 high as it asks, less what its title bar takes of the 720 px screen.
    ASSERT_EQ(first->h, 720 - 30);

    // The sidebar below the search field: four captions and 21 rows, each inked, the
    // Sound row (the eleventh band) filled as selected.
    const Rgba side_bg = first->at(4, first->h - 4);
    auto items = bands(*first, side_x0, side_x1, 50, side_bg);
    auto listed = [](const std::vector<Band>& bs) {
        std::string t;
        for (const Band& b : bs) t += " " + std::to_string(b.y0) + "-" + std::to_string(b.y1);
        return t;
    };
    ASSERT_EQ(items.size(), 25u) << listed(items) << keep(*first, "settings-failed.png");
    for (const Band& b : items)
        EXPECT_GT(count_unlike(*first, side_x0, b.y0, side_x1 - side_x0, b.y1 - b.y0, side_bg, 60), 30)
            << "no ink in the band at " << b.y0 << keep(*first, "settings-failed.png");
    const Band sound = items[10];
    EXPECT_GT(distance(first->at(side_x1 - 2, sound.mid()), side_bg), 6) << "the Sound row isn't drawn selected";
    for (int other : {1, 5, 12})
        EXPECT_LE(distance(first->at(side_x1 - 2, items[std::size_t(other)].mid()), side_bg), 6) << other;

    // Search: a click on the field, "wifi" typed through the seat.
    auto ok = [](const auto& r) { return r.has_value(); };
    ASSERT_TRUE(seat_click(*s, win->x + 100, win->y + 25));
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of("wifi"))));
    auto found = capture_until(
        *s, win->id, [&](const Picture& p) { return bands(p, side_x0, side_x1, 50, side_bg).size() != items.size(); });
    ASSERT_TRUE(found);
    ASSERT_TRUE(settle(*s, win->id));
    found = capture_window(*s, win->id);
    ASSERT_TRUE(found);
    write_png(*found, artifact_dir() / "settings-search.png");
    auto results = bands(*found, side_x0, side_x1, 50, side_bg);
    ASSERT_GE(results.size(), 2u) << keep(*found, "settings-failed.png");

    // The first result opens Network with the Wi-Fi row (in its second card) lit.
    ASSERT_TRUE(seat_click(*s, win->x + 120, win->y + results[0].mid()));
    const Rgba pane_bg = first->at(pane_x1 + 20, first->h - 4);
    // Without the network service the pane has two cards; the lit row is the band in the
    // second whose colour is not the first card's.
    auto lit_band = [&](const Picture& p) -> std::optional<Row_Span> {
        std::optional<Rgba> card;
        int y = 80;
        for (const e2e::Run& r : runs_down(p, pane_x1 - 20, 80, p.h, 4)) {
            const int from = y;
            y += r.length;
            if (r.length < 20 || distance(r.color, pane_bg) <= 4) continue;
            if (!card) card = r.color;
            else if (distance(r.color, *card) > 4) return Row_Span{from, y};
        }
        return std::nullopt;
    };
    auto opened =
        capture_until(*s, win->id, [&](const Picture& p) { return lit_band(p).has_value(); }, std::chrono::seconds(20));
    ASSERT_TRUE(opened);
    auto lit = lit_band(*opened);
    ASSERT_TRUE(lit) << keep(*opened, "settings-failed.png");
    write_png(*opened, artifact_dir() / "settings-network.png");
    EXPECT_GT(count_changed(*opened, *first, pane_x0, 10, 300, 40), 100) << "the pane's title is another";
    // Above the lit row: one whole card (the connection's) and the top of the Wi-Fi card.
    auto runs = runs_down(*opened, pane_x1 - 20, 80, lit->y0, 4);
    int cards = 0;
    for (const e2e::Run& r : runs) cards += r.length >= 30 && distance(r.color, pane_bg) > 4;
    EXPECT_EQ(cards, 1) << keep(*opened, "settings-failed.png");

    // 2.2 s after the click the row's band is drawn like its card again.
    auto faded = capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, *opened, pane_x1 - 60, lit->y0 + 2, 40, lit->y1 - lit->y0 - 4, 4) > 100;
    });
    ASSERT_TRUE(faded);
    EXPECT_FALSE(lit_band(*faded)) << keep(*faded, "settings-failed.png");

    // Closed by the compositor as by its close button: every pane writes what waits, and
    // the program ends with 0.
    auto closed = compipc::command(s->ipc, "close " + id);
    ASSERT_TRUE(closed) << closed.error();
    int status = wait_exit(*s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << s->log();
    EXPECT_EQ(s->log().find("Sanitizer"), std::string::npos) << s->log();
}
