// The Windows pane end to end: a tiled test window and tanvo-settings (floating, by a rule)
// in the software compositor; the pane captured with its gaps row, the gaps slider dragged
// through the seat, compositor.conf holding the new value after the pause, and the tiled
// window moved by the difference once the compositor has read it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "apps/conf/conf.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

// The pane area, and a column inside the rows' left padding (no text there).
constexpr int pane_x1 = 950, row_pad_x = 288;

}  // namespace

TEST(Windows_End_To_End, DraggingTheGapsSliderMovesATiledWindow) {
    std::string error;
    comptest::Comp_Options o;
    o.config_files = {{"compositor.conf", "default_layout = tiling\ngaps = 8\n"},
                      {"rules.conf", "tanvo-settings -> float\n"}};
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const std::string comp_conf = (s->comp->config / "tanvo" / "compositor.conf").string();

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto tiled = comptest::open_window(*client, "e2e-tiled");
    ASSERT_TRUE(tiled);
    auto tiled_at = [&](std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        client->dispatch_once(10);
        if (tiled->pending_serial) tiled->draw();  // keeps up with the compositor's sizes
        return wait_window(*s, "e2e-tiled", 1, deadline);
    };
    auto first = tiled_at(std::chrono::seconds(60));
    ASSERT_TRUE(first) << s->comp->log();

    ASSERT_TRUE(run_app(*s,
                        {(bin_dir() / "tanvo-settings").string(), "--page=wm", "--row=Space between windows"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-settings", 2);
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    // The tiled window keeps its place: the settings window floats over it.
    auto before = tiled_at();
    ASSERT_TRUE(before);

    // The gaps row is lit for a while: it gives the row's place.
    std::optional<Rgba> pane_bg;
    auto lit = [&](const Picture& p) {
        if (!pane_bg) pane_bg = p.at(pane_x1 + 20, p.h - 4);
        return lit_row(p, row_pad_x, 80, *pane_bg);
    };
    auto shown = capture_until(*s, win->id, [&](const Picture& p) { return lit(p).has_value(); });
    ASSERT_TRUE(shown);
    ASSERT_TRUE(write_png(*shown, artifact_dir() / "settings-windows.png"));
    std::printf("capture of the Windows pane: %s\n", (artifact_dir() / "settings-windows.png").c_str());
    auto row = lit(*shown);
    ASSERT_TRUE(row) << keep(*shown, "windows-failed.png");
    // Across the row: its fill, the title and help, then the slider, then the fill to the
    // row's end. The slider's track ends at the last ink before that.
    const Rgba fill = shown->at(row_pad_x, row->mid());
    const int track_end = ink_across(*shown, row->mid(), row_pad_x, pane_x1, fill).last_ink;
    ASSERT_GT(track_end, row_pad_x + 400) << keep(*shown, "windows-failed.png");
    EXPECT_GT(count_unlike(*shown, track_end - 220, row->y0, 220, row->y1 - row->y0, fill, 30), 100)
        << "the slider is drawn" << keep(*shown, "windows-failed.png");

    // The knob sits a fifth along the 220-pixel slider (8 of 0 … 40): taken there and
    // dragged past the end, to 40.
    auto ok = [](const auto& r) { return r.has_value(); };
    auto seat = [&](const std::string& what, int px, int py) {
        return compipc::command(s->ipc, what + " " + std::to_string(win->x + px) + " " + std::to_string(win->y + py));
    };
    const int grab_x = track_end - 220 + 44, y = row->mid(), drop_x = track_end + 40;
    ASSERT_TRUE(ok(seat("seat move", grab_x, y)));
    ASSERT_TRUE(ok(seat("seat press left", grab_x, y)));
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(ok(seat("seat move", grab_x + (drop_x - grab_x) * step / 10, y)));
        struct timespec ts{0, 30'000'000};
        nanosleep(&ts, nullptr);
    }
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat release left")));

    ASSERT_TRUE(testkit::wait_for([&] { return conf::get(comp_conf, "gaps") == "40"; }, std::chrono::seconds(30)))
        << "gaps = " << conf::get(comp_conf, "gaps").value_or("(none)") << "\n"
        << s->log();
    // The compositor reads it again: the tiled window moves by the difference.
    std::optional<Window> after;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            after = tiled_at(std::chrono::milliseconds(200));
            return after && after->x != before->x;
        },
        std::chrono::seconds(30)))
        << "the tiled window stayed at " << before->x << "," << before->y << "\n"
        << s->comp->log();
    EXPECT_EQ(after->x - before->x, 40 - 8);
    EXPECT_EQ(after->y - before->y, 40 - 8);

    auto closed = compipc::command(s->ipc, "close id:" + std::to_string(win->id));
    ASSERT_TRUE(closed) << closed.error();
    int status = wait_exit(*s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << s->log();
    EXPECT_EQ(s->log().find("Sanitizer"), std::string::npos) << s->log();
}
