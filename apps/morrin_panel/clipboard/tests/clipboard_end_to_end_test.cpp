// The clipboard pop-up on the software compositor over a store folder of its own: the
// applet clicked through the seat opens the history (pinned first, a picture with its
// thumbnail), the private button pauses the store, and a row click copies that entry's
// bytes (through a wl-copy stand-in) and closes the card.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "apps/morrin_panel/testing/cards.hpp"
#include "e2e/tests/drive.hpp"

namespace clipboard_end_to_end_test {

using namespace e2e;
using compipc::Picture;

namespace {

constexpr int bar_h = 40;

TEST(Panel_End_To_End, TheClipboardPopUpCopiesAnEntryBack) {
    testkit::Temp_Dir data;
    const std::filesystem::path dir = data.path / "tanvo/clipboard";
    std::filesystem::create_directories(dir / "items");
    std::ofstream(dir / "items/t1") << "hello from the clipboard";
    std::ofstream(dir / "items/t2") << "a pinned line";
    Picture pic{.w = 40, .h = 40, .px = std::vector<std::uint8_t>(40 * 40 * 4, 0)};
    for (std::size_t i = 0; i < pic.px.size(); i += 4) pic.px[i] = pic.px[i + 3] = 255;  // red
    ASSERT_TRUE(write_png(pic, dir / "items/p1"));
    std::ofstream(dir / "index") << "t1\ttext\t24\nt2\ttext\t13\np1\timage\t"
                                 << std::filesystem::file_size(dir / "items/p1") << "\n";
    std::ofstream(dir / "pins") << "t2\n";
    const std::filesystem::path copied = data.path / "copied";

    std::string error;
    comptest::Comp_Options o;
    o.env = {"XDG_DATA_HOME=" + data.path.string()};
    o.programs["wl-copy"] = "cat > '" + copied.string() + ".tmp' && mv '" + copied.string() + ".tmp' '" +
                            copied.string() + "'";
    auto s = panel_testing::start_panels(error, o, panel_testing::bar_with("clipboard"));
    ASSERT_TRUE(s) << error;

    std::optional<Picture> shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
    ASSERT_TRUE(shot && shot->w > 0);
    const int w = shot->w, card_x = w - 8 - 460, card_top = bar_h + 4;
    Rgba desk = shot->at(w / 2, bar_h + 400);
    auto card_shows = [&](const Picture& p) { return count_unlike(p, card_x + 20, card_top + 60, 420, 100, desk) > 8000; };
    shot = panel_testing::click_and_wait(*s, "HEADLESS-1", w - 24, bar_h / 2, card_shows);
    ASSERT_TRUE(card_shows(*shot)) << keep(*shot, "panel-clipboard-failed.png") << s->comp->log();
    // The picture's thumbnail: a red square in the third row.
    EXPECT_TRUE(testkit::wait_for([&] {
        shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
        return count_like(*shot, card_x, card_top, 460, 300, {255, 0, 0, 255}, 60) > 800;
    })) << keep(*shot, "panel-clipboard-nopicture.png");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-clipboard.png"));

    // The footer's private button pauses the store: the marker file appears.
    ASSERT_TRUE(seat_click(*s, card_x + 12 + 20, card_top + 496));
    EXPECT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir / "PAUSED"); }));

    // Typed through the seat, the search keeps the one entry that holds it (any case): the
    // picture's row goes, and the first row is that entry.
    ASSERT_TRUE(seat_type(*s, "HELLO"));
    EXPECT_TRUE(testkit::wait_for([&] {
        shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
        return count_like(*shot, card_x, card_top, 460, 300, {255, 0, 0, 255}, 60) == 0;
    })) << keep(*shot, "panel-clipboard-search.png");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-clipboard-search.png"));
    // The first row: below the header (about 52) and its divider, 40 high.
    ASSERT_TRUE(seat_click(*s, card_x + 150, card_top + 52 + 1 + 8 + 20));
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(copied) == "hello from the clipboard"; }))
        << file_text(copied) << s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] {
        shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
        return !card_shows(*shot);
    })) << keep(*shot, "panel-clipboard-open.png");
    // Closed while paused, the applet's mark is in the danger colour (red over green).
    auto reddish = [&](const Picture& p) {
        int n = 0;
        for (int y = 4; y < bar_h - 4; ++y)
            for (int x = w - 40; x < w - 4; ++x) {
                auto c = p.at(x, y);
                n += c[0] > c[1] + 60 && c[0] > c[2] + 40;
            }
        return n;
    };
    EXPECT_TRUE(testkit::wait_for([&] {
        shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
        return reddish(*shot) >= 20;
    })) << keep(*shot, "panel-clipboard-paused.png");
}

}  // namespace

}  // namespace clipboard_end_to_end_test
