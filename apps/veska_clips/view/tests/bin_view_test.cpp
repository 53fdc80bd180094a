// The media bin: the thumbnail a filmstrip gives a card, the filmstrip read from a cache
// folder into its atlas, the cards of videos, photos and sounds with their detail lines,
// progress and messages, the drags the cards offer, and the title style cards' previews.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/testkit.hpp"
#include "veska/input/drag.hpp"

namespace veska_clips::bin_view_test {
namespace {

using testing::fresh;
using testing::send;
using testing::Window;
using videocore::Fixture;
using videocore::Media_Kind;
using videocore::Title_Style;

// Checks the bin at two levels. Some tests call its helper functions directly with tables of
// inputs and worked results; the others put a State together, build it into a test Window and look
// at the texts, nodes, drag sources and click messages that come out. A change to State shows only
// after the next w.build(s), so each step changes, builds, then checks. Times are in microseconds,
// which makes this one second.
constexpr Time sec = 1'000'000;

// The index is a tenth of the count, rounded down, and the cell follows from 16 pictures to a row:
// 170 pictures give index 17, which is column 1 of row 1. Fewer than ten give picture 0.
TEST(Clips_Bin_View, TheThumbnailATenthOfTheWayIn) {
    const struct {
        int count, index, col, row;
    } rows[] = {{5, 0, 0, 0}, {30, 3, 3, 0}, {170, 17, 1, 1}, {1, 0, 0, 0}, {16, 1, 1, 0}, {400, 40, 8, 2}};
    for (const auto& r : rows) {
        const Thumb_Cell c = thumb_cell(r.count);
        EXPECT_EQ(c.index, r.index) << r.count;
        EXPECT_EQ(c.col, r.col) << r.count;
        EXPECT_EQ(c.row, r.row) << r.count;
    }
}

TEST(Clips_Bin_View, AFilmstripIsReadIntoItsAtlas) {
    testkit::Temp_Dir dir;
    videocore::Media m;
    m.kind = Media_Kind::Video;
    m.width = 1920;
    m.height = 1080;
    m.duration = 20 * sec;
    const int w = 160, h = 90, count = 20;
    {
        // The inner block closes the stream before strip_read opens the file, so all the bytes are
        // written out by then.
        std::ofstream out(dir.path / "thumbs.rgb", std::ios::binary);
        // Every picture is one flat colour made from its number, so a single pixel tells which
        // picture landed in a cell. Picture 19 is 19, 190, 236.
        for (int k = 0; k < count; ++k)
            for (int p = 0; p < w * h; ++p) out.put(char(k)).put(char(10 * k)).put(char(255 - k));
    }
    const Strip st = strip_read(dir.path.string(), m);
    ASSERT_EQ(st.thumbs.count, count);
    EXPECT_EQ(st.thumbs.w, w);
    EXPECT_EQ(st.atlas.width, 16 * w) << "16 pictures to a row";
    EXPECT_EQ(st.atlas.height, 2 * h);
    // The file has three bytes a pixel but the atlas four, the last being alpha, hence the factor
    // of 4 and the 255 expected in p[3].
    auto at = [&](int x, int y) { return &st.atlas.pixels[(std::size_t(y) * st.atlas.width + x) * 4]; };
    // Picture 19 is the fourth of the second row; its far corner, then picture 0's first pixel.
    const std::uint8_t* p = at(3 * w + w - 1, h + h - 1);
    EXPECT_EQ(p[0], 19);
    EXPECT_EQ(p[1], 190);
    EXPECT_EQ(p[2], 236);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(at(0, 0)[2], 255);
    // Column 4 of row 1 would hold picture 20, and the pictures end at 19.
    EXPECT_EQ(at(4 * w, h)[3], 0) << "the cells past the last picture are empty";

    // A file cut short is no filmstrip.
    std::filesystem::resize_file(dir.path / "thumbs.rgb", std::uintmax_t(w) * h * 3 * 5 + 7);
    // The file now has 5 × 43,200 + 7 = 216,007 bytes. The five whole pictures in it are not used:
    // the count is 0, not 5.
    EXPECT_EQ(strip_read(dir.path.string(), m).thumbs.count, 0);
    // A file that isn't there gives the same empty result as a short one.
    std::filesystem::remove(dir.path / "thumbs.rgb");
    EXPECT_EQ(strip_read(dir.path.string(), m).thumbs.count, 0);
}

// Dereferences the lookup without a check, so the id must be one the test has added to the
// project.
const videocore::Media& media_of(const State& s, std::uint32_t id) {
    return *videocore::find_media(s.project, id);
}

// A null item reads the same as a finished one, as the first two rows show. Lengths come out as
// minutes and two-digit seconds: 185 s is 3:05.
TEST(Clips_Bin_View, DetailLines) {
    State s = fresh();
    Fixture f(s.project);
    const auto video = f.media(Media_Kind::Video, 12 * sec, true);
    const auto photo = f.media(Media_Kind::Image, 0, false, 1920, 1080);
    const auto sound = f.media(Media_Kind::Audio, 185 * sec, true);
    Item importing;
    importing.step = videocore::Import_Step::Proxy;
    // The percentage doesn't appear in the detail line; only the word "Preparing" is put in front.
    importing.percent = 45;
    Item missing;
    // Done and missing are both set, to show that missing wins and replaces the whole line.
    missing.done = true;
    missing.missing = true;
    Item done;
    done.done = true;
    const struct {
        std::uint32_t media;
        const Item* item;
        const char* line;
    } rows[] = {
        {video, nullptr, "Video \u00b7 0:12"},
        {video, &done, "Video \u00b7 0:12"},
        {video, &importing, "Preparing \u00b7 Video \u00b7 0:12"},
        {video, &missing, "Couldn't be read"},
        {photo, nullptr, "Photo \u00b7 1920 \u00d7 1080"},
        {sound, nullptr, "Sound \u00b7 3:05"},
    };
    for (const auto& r : rows) EXPECT_EQ(card_detail(media_of(s, r.media), r.item), r.line);
    // These are the bare words. The placeholder card in the next test shows "Reading" with an
    // ellipsis after it.
    EXPECT_EQ(step_word(videocore::Import_Step::Thumbs), "Making its strip");
    EXPECT_EQ(step_word(videocore::Import_Step::Sound), "Reading its sound");
    EXPECT_EQ(step_word(videocore::Import_Step::Probe), "Reading");
}

// A strip of `count` 160 × 90 pictures for an item.
std::shared_ptr<Item> item_with_strip(int count) {
    auto item = std::make_shared<Item>();
    item->done = true;
    item->thumbs = {.w = 160, .h = 90, .every = sec, .count = count};
    // Rows are rounded up: 30 pictures make 16 columns and (30 + 15) / 16 = 2 rows. The count must
    // be at least 1, or this divides by zero.
    const int cols = std::min(count, 16), rows = (count + cols - 1) / cols;
    item->strip.width = cols * 160;
    item->strip.height = rows * 90;
    // The first factor is widened before multiplying, so the byte count is worked out in
    // std::size_t.
    item->strip.pixels.assign(std::size_t(item->strip.width) * item->strip.height * 4, 200);
    item->strip.version = 1;
    return item;
}

// Walks the bin through its states in one window: empty, one import without media yet, then three
// cards. The video has a finished strip, the photo is still being prepared and the sound has no
// item at all, which must not stop its card from showing.
TEST(Clips_Bin_View, CardsForVideosPhotosAndSounds) {
    State s = fresh();
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Drag videos, photos and music in from Files, or click Add."));

    // One import still probing: its placeholder, not the empty bin's words.
    s.imports.push_back(std::make_shared<Import_Job>());
    w.build(s);
    EXPECT_FALSE(w.shows("Drag videos, photos and music in from Files, or click Add."));
    EXPECT_TRUE(w.shows("Reading\u2026"));
    // Takes the placeholder away again before the real cards are added.
    s.imports.clear();

    Fixture f(s.project);
    const auto video = f.media(Media_Kind::Video, 30 * sec, true);
    const auto photo = f.media(Media_Kind::Image, 0, false, 800, 600);
    const auto sound = f.media(Media_Kind::Audio, 65 * sec, true);
    s.items[video] = item_with_strip(30);
    auto reading = std::make_shared<Item>();
    reading->step = videocore::Import_Step::Proxy;
    reading->percent = 45;
    s.items[photo] = reading;
    // Makes the video the picked card; the background check at the end of the loop relies on it.
    s.bin_pick = video;
    w.build(s);
    for (const char* line : {"Video \u00b7 0:30", "Preparing \u00b7 Photo \u00b7 800 \u00d7 600", "Sound \u00b7 1:05"})
        EXPECT_TRUE(w.shows(line)) << line;
    EXPECT_TRUE(w.named("Preparing")) << "the photo's progress";

    // The video's thumbnail is picture 3 of its strip's first row.
    const auto thumb = w.node_named("Its first pictures");
    ASSERT_TRUE(thumb);
    const veska::Picture* shown = w.ui.tree.picture_slots.find(*thumb);
    ASSERT_TRUE(shown);
    // 30 pictures give index 3, and 3 × 160 = 480 from the left.
    EXPECT_EQ(shown->source, (veska::Rect{480, 0, 160, 90}));
    EXPECT_EQ(veska::node_get(w.ui.tree, *thumb)->abs.w, 124);

    // Each card: a click picks it, a right-click opens its menu, a double click adds it, and
    // it drags as media with its id.
    const veska::Drag_Registry& drags = veska::input_of(w.ui).drag;
    for (std::uint32_t id : {video, photo, sound}) {
        const auto card = w.node_named(media_of(s, id).name);
        ASSERT_TRUE(card) << id;
        // All three handlers must be there before their messages are dereferenced below.
        ASSERT_TRUE(w.click(*card) && w.context(*card) && w.double_click(*card)) << id;
        EXPECT_EQ(msg_if<msg::Bin_Pick>(*w.click(*card))->media, id);
        EXPECT_EQ(msg_if<msg::Bin_Menu>(*w.context(*card))->media, id);
        EXPECT_EQ(msg_if<msg::Bin_Add>(*w.double_click(*card))->media, id);
        const veska::Drag_Source* src = drags.sources.find(*card);
        ASSERT_TRUE(src) << id;
        // Compared as text, since EXPECT_EQ on two character pointers would compare addresses.
        EXPECT_EQ(std::string_view(src->kind), "clips-media");
        EXPECT_EQ(src->tag, id);
        EXPECT_FLOAT_EQ(veska::node_get(w.ui.tree, *card)->abs.w, 132);
        EXPECT_EQ(veska::node_get(w.ui.tree, *card)->style.bg,
                  id == video ? w.ui.tree.theme.color.primary_container : w.ui.tree.theme.color.surface_high);
    }
}

// A card's drag tag and its click message must name the same thing: the style's enum value for a
// title, the index in the sticker list for a sticker. The table's tag is therefore checked against
// both.
TEST(Clips_Bin_View, TitleCardsAndStickersDragTheirKinds) {
    State s = fresh();
    send(s, msg::Bin_Tab_Pick{2});
    Window w({1360, 2400});
    w.build(s);
    EXPECT_TRUE(w.shows("Shapes"));
    const veska::Drag_Registry& drags = veska::input_of(w.ui).drag;
    const struct {
        const char* name;
        const char* kind;
        std::uint64_t tag;
    } rows[] = {{"Lower third", "clips-title", std::uint64_t(Title_Style::Lower_Third)},
                {"Timer", "clips-title", std::uint64_t(Title_Style::Timer)},
                {"Spotlight", "clips-title", std::uint64_t(Title_Style::Spotlight)},
                {"\u2B50", "clips-sticker", 37},
                {"\u2708\uFE0F", "clips-sticker", 79}};
    for (const auto& r : rows) {
        const auto n = w.node_named(r.name);
        ASSERT_TRUE(n) << r.name;
        const veska::Drag_Source* src = drags.sources.find(*n);
        ASSERT_TRUE(src) << r.name;
        EXPECT_EQ(std::string_view(src->kind), r.kind) << r.name;
        EXPECT_EQ(src->tag, r.tag) << r.name;
        ASSERT_TRUE(w.click(*n));
        // The kind decides which message to expect, as titles send Title_Pick and stickers
        // Sticker_Add.
        if (std::string_view(r.kind) == "clips-title")
            EXPECT_EQ(std::uint64_t(msg_if<msg::Title_Pick>(*w.click(*n))->style), r.tag);
        else
            EXPECT_EQ(std::uint64_t(msg_if<msg::Sticker_Add>(*w.click(*n))->index), r.tag);
    }
    EXPECT_FALSE(w.node_named("Sticker or emoji")) << "stickers have their own section";
    // The cards come in the order given: Big before Lower third.
    const auto big = w.named("Big"), lower = w.named("Lower third");
    ASSERT_TRUE(big && lower);
    // Folds the position into one number in reading order: y counts 10,000 times as much as x, so
    // x decides only between cards on the same line.
    EXPECT_LT(big->x + big->y * 10000, lower->x + lower->y * 10000);
}

// Fills the search results into State by hand, so no search has to run. The rows cover a free
// sound, one hidden by its licence, one being downloaded and one from the user's own folder.
TEST(Clips_Bin_View, SoundRowsByLicenceDownloadAndFolder) {
    State s = fresh();
    send(s, msg::Bin_Tab_Pick{1});
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Search for any sound: a door, rain, a crowd cheering, a whoosh. Click one to hear it; drag it "
                        "onto the timeline to use it."));
    EXPECT_TRUE(w.named("Search sound effects"));
    EXPECT_TRUE(w.button("Sounds found with Openverse"));

    using videocore::Licence;
    s.snd_last = "door";
    // This number comes back in the upper half of each row's drag tag.
    s.snd_gen = 3;
    s.snd_results = {{.id = "a", .title = "Door slam", .creator = "Kim", .licence = Licence::CC0, .length = 2 * sec},
                     {.id = "b", .title = "Door creak", .creator = "Ade", .licence = Licence::BY_NC, .length = 5 * sec},
                     {.id = "c", .title = "Door knock", .creator = "Lu", .licence = Licence::BY, .length = sec}};
    s.mine = {"/home/kim/Music/Sound Effects/door bell.wav"};
    // The entry's key alone marks the sound as being fetched; its value is null here.
    s.snd_getting.emplace("c", nullptr);  // on its way to the bin
    w.build(s);
    EXPECT_TRUE(w.node_named("Door slam"));
    EXPECT_FALSE(w.node_named("Door creak")) << "not for money-making videos: hidden unless every licence shows";
    EXPECT_TRUE(w.shows("0:02 \u00b7 Kim"));
    EXPECT_TRUE(w.shows("Free to use"));
    EXPECT_TRUE(w.named("Downloading")) << "the knock is on its way";
    int downloads = 0;
    // Counts by role and accessible name, adding 1 for each node that matches both.
    w.each([&](const veska::Node_Data& d) {
        downloads += d.access.role == veska::Role::Button && d.access.name == "Download and add to the project";
    });
    EXPECT_EQ(downloads, 1) << "the slam's; the knock downloads, my own sound has none";
    EXPECT_TRUE(w.shows("My sounds"));

    const veska::Drag_Registry& drags = veska::input_of(w.ui).drag;
    const struct {
        const char* name;
        const char* kind;
        std::int64_t row;
    } rows[] = {{"Door slam", "clips-sound", 0}, {"Door knock", "clips-sound", 2}, {"door bell.wav", "clips-file", 3}};
    // Row numbers run over the results and then the user's own files, hidden ones included: the
    // creak keeps row 1 though it isn't shown, so the knock is 2 and the first own file is 3.
    for (const auto& r : rows) {
        const auto n = w.node_named(r.name);
        ASSERT_TRUE(n) << r.name;
        const veska::Drag_Source* src = drags.sources.find(*n);
        ASSERT_TRUE(src) << r.name;
        EXPECT_EQ(std::string_view(src->kind), r.kind);
        // The tag packs the search number above the row: for the knock, 3 × 2^32 + 2 =
        // 12,884,901,890. The same row under another search number thus has a different tag.
        EXPECT_EQ(src->tag, (std::uint64_t{3} << 32) | std::uint64_t(r.row)) << r.name;
        EXPECT_EQ(msg_if<msg::Snd_Try>(*w.click(*n))->row, r.row);
        EXPECT_EQ(msg_if<msg::Snd_Place>(*w.double_click(*n))->row, r.row);
    }

    // With every licence allowed, the row that was hidden appears and the words explaining the
    // marks come with it.
    send(s, msg::Snd_Every{true});
    w.build(s);
    ASSERT_TRUE(w.node_named("Door creak"));
    EXPECT_TRUE(w.shows("NC: not on videos that make money \u00b7 SA: yours must share alike"));
    EXPECT_EQ(w.ink_of("Not for money-making videos"), (veska::Color{0.631f, 0.093f, 0.068f, 1}));
    EXPECT_EQ(licence_words(Licence::BY).words, "Free \u2014 credit the author");
    EXPECT_EQ(licence_words(Licence::BY_NC_ND).words, "Can't be changed");
    // A value outside the enum still gets words.
    EXPECT_EQ(licence_words(Licence(99)).words, "Licence unknown");

    // The earlier results are still in State, and the searching line shows all the same.
    s.snd_searching = true;
    w.build(s);
    EXPECT_TRUE(w.shows("Searching\u2026"));
}

// The places are worked out in a card area 124 wide and 69.75 high, which is 16:9. Plain is 0.66 ×
// 124 = 81.84 wide; its height keeps the text's shape, 81.84 × 100 / 640 = 12.7875, and half the
// space left over gives x = 21.08 and y = 28.48125.
TEST(Clips_Bin_View, WherePreviewsSitOnTheirCards) {
    const struct {
        Title_Style style;
        float w, h;
        veska::Rect place;
    } rows[] = {
        // Centred, limited by its width share: 0.66 × 124 wide.
        {Title_Style::Plain, 640, 100, {21.08f, 28.48125f, 81.84f, 12.7875f}},
        // The left edge 7 % in.
        {Title_Style::Lower_Third, 400, 100, {8.68f, 46.19f, 76.88f, 19.22f}},
        // A tall one: 0.8 of the area high.
        {Title_Style::Sticker, 100, 400, {55.025f, 6.975f, 13.95f, 55.8f}},
        {Title_Style::Timer, 300, 100, {80.6f, 4.96f, 37.2f, 12.4f}},
        // As wide as the area: 2 from the left, then 2 from the right, which wins.
        {Title_Style::Spotlight, 1000, 100, {-2, 28.675f, 124, 12.4f}},
    };
    for (const auto& r : rows) {
        const veska::Rect p = preview_place(r.style, r.w, r.h);
        EXPECT_NEAR(p.x, r.place.x, 1e-3) << int(r.style);
        EXPECT_NEAR(p.y, r.place.y, 1e-3) << int(r.style);
        EXPECT_NEAR(p.w, r.place.w, 1e-3) << int(r.style);
        EXPECT_NEAR(p.h, r.place.h, 1e-3) << int(r.style);
    }
    // Nothing to draw gives an empty rectangle, with no division by a zero size.
    EXPECT_EQ(preview_place(Title_Style::Plain, 0, 0), veska::Rect{});
    // Order counts here as well as content. Spotlight is left out though it has a place above, and
    // Sticker is in the list though the titles tab shows no card called "Sticker or emoji".
    const auto styles = word_styles();
    const std::vector<Title_Style> words(styles.begin(), styles.end());
    EXPECT_EQ(words, (std::vector<Title_Style>{Title_Style::Plain, Title_Style::Lower_Third, Title_Style::Big,
                                               Title_Style::Subtitle, Title_Style::Speech, Title_Style::Thought,
                                               Title_Style::Bang, Title_Style::Sticker, Title_Style::Timer}));
}

}  // namespace
}  // namespace veska_clips
