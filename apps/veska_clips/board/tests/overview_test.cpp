// The overview strip's picture: each column the colour of the first visible video clip's
// thumbnail at its time, made again only when the project or its pictures change.
#include <gtest/gtest.h>

#include <array>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips::overview_test {
namespace {

using testing::fresh;
using testing::send;
using Rgb = std::array<std::uint8_t, 3>;

constexpr Time sec = 1'000'000;
constexpr Rgb red{200, 0, 0}, blue{0, 0, 200}, green{0, 180, 0}, none{24, 24, 28};

void paint(std::vector<std::uint8_t>& px, int stride, int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            auto* p = &px[std::size_t((j * stride + i) * 4)];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
}

// Ten thumbnails a second apart: red for the first five, blue after.
std::shared_ptr<Item> filmstrip_item() {
    auto item = std::make_shared<Item>();
    item->thumbs = {.w = 16, .h = 12, .every = sec, .count = 10};
    item->strip.width = 10 * 16;
    item->strip.height = 12;
    item->strip.pixels.assign(std::size_t(item->strip.width * item->strip.height * 4), 0);
    for (int i = 0; i < 10; ++i) paint(item->strip.pixels, item->strip.width, i * 16, 0, 16, 12, i < 5 ? red : blue);
    return item;
}

std::shared_ptr<Item> still_item(Rgb c) {
    auto item = std::make_shared<Item>();
    item->picture_w = 40, item->picture_h = 30;
    item->picture.assign(40 * 30 * 4, 0);
    paint(item->picture, 40, 0, 0, 40, 30, c);
    return item;
}

Rgb column(const State& s, int g) {
    const auto* p = &s.overview.pixels[std::size_t(g * 4)];
    EXPECT_EQ(p[3], 255);
    return {p[0], p[1], p[2]};
}

TEST(Clips_Overview, ColumnsShowTheFirstVisibleVideoAtTheirTime) {
    State s = fresh();
    videocore::Fixture f(s.project);
    // Two videos on the first two tracks of the list (the upper lanes): 0-10 s and 5-15 s.
    const auto& tracks = *s.project.tracks;
    ASSERT_EQ(tracks[1].kind, videocore::Track_Kind::Video);
    const auto a = videocore::place(s.project, f.media(videocore::Media_Kind::Video, 10 * sec), tracks[0].id, 0).ids[0];
    const auto b =
        videocore::place(s.project, f.media(videocore::Media_Kind::Video, 10 * sec), tracks[1].id, 5 * sec).ids[0];
    s.items[f.clip(a).media] = filmstrip_item();
    s.items[f.clip(b).media] = still_item(green);
    send(s, msg::Snap_Toggle{});
    ASSERT_EQ(s.overview.width, overview_w);
    ASSERT_EQ(s.overview.pixels.size(), std::size_t(overview_w * 4));
    const auto expect = [&](bool v1_shown) {
        for (int g = 0; g < overview_w; ++g) {
            const Time t = Time(15.0 * sec * (g + 0.5) / overview_w);
            const Rgb want = v1_shown && t < 10 * sec ? (t < 5 * sec ? red : blue) : t >= 5 * sec ? green : none;
            ASSERT_EQ(column(s, g), want) << "column " << g << (v1_shown ? "" : " with the upper lane hidden");
        }
    };
    expect(true);

    // Nothing changed: the picture is not made again.
    const auto version = s.overview.version;
    send(s, msg::Snap_Toggle{});
    EXPECT_EQ(s.overview.version, version);

    // The upper lane hidden: the one below shows through, and nothing before it.
    send(s, msg::Track_Hide{f.clip(a).track});
    ASSERT_TRUE(videocore::find_track(s.project, f.clip(a).track)->hidden);
    EXPECT_GT(s.overview.version, version);
    EXPECT_EQ(s.overview.dirty, (std::array<int, 4>{0, 0, overview_w, 1}));
    expect(false);
}

TEST(Clips_Overview, AReversedOrFastClipTakesTheThumbnailOfItsSourceTime) {
    State s = fresh();
    videocore::Fixture f(s.project);
    const auto a = f.place_video(0, 10 * sec, 0, false);
    s.items[f.clip(a).media] = filmstrip_item();
    f.edit_clip(a).reverse = true;
    send(s, msg::Snap_Toggle{});
    EXPECT_EQ(column(s, 0), blue) << "the start of a reversed clip shows its source's end";
    EXPECT_EQ(column(s, overview_w - 1), red);
}

TEST(Clips_Overview, APictureLoadedLaterMakesTheStripAgain) {
    State s = fresh();
    videocore::Fixture f(s.project);
    const auto a = f.place_video(0, 10 * sec, 0, false);
    s.items[f.clip(a).media] = std::make_shared<Item>();  // still importing
    send(s, msg::Snap_Toggle{});
    EXPECT_EQ(column(s, 100), none);
    s.items[f.clip(a).media] = filmstrip_item();
    send(s, msg::Snap_Toggle{});
    EXPECT_EQ(column(s, 100), red);
}

}  // namespace
}  // namespace veska_clips
