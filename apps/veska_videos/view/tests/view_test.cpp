// The main window built into a tree without a surface: the error, video, sound-only and
// empty states, the notice, the toasts and the keep-awake request.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_videos/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/input/keys.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

namespace veska_videos {
namespace {

// Each test builds the real view into one of these and then asks what it holds. A second build
// goes through the same Ui, so hover, input and closing menus carry over; tests that need a clean
// start make another Window_Tree.
struct Window_Tree {
    veska::Ui ui{std::pmr::get_default_resource()};
    std::vector<std::string> texts;
    // The viewport must be set before view() runs, because view() and bar() read their width and
    // height from it. The texts are collected after the layout and replace those of the last
    // build.
    void build(State& s, veska::Vec2 size = {960, 600}) {
        ui.tree.viewport = size;
        veska::build_begin(ui);
        veska::input_view_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, size);
        texts = veska_test::tree_texts(ui.tree, true);
    }
    // Compares whole texts, so "Play" is not found in "Play Next Automatically". That is what lets
    // a test expect a short label to be absent.
    bool shows(std::string_view what) const { return std::ranges::contains(texts, std::string(what)); }
    // The tooltip of the control named `name`; empty when there is no such control.
    std::string tip(std::string_view name) const {
        const veska::Node_Data* d = veska::node_get(ui.tree, veska_test::find_named(ui.tree, name));
        return d ? std::string(d->access.describe) : std::string();
    }
    // view() sets this flag but has no call that takes it back, so a test must build again after
    // changing the state before it reads it.
    bool awake() { return veska::input_of(ui).keep_awake; }
};

// A state whose helper runs (a record only: nothing is started) with a frame in a canvas.
struct Playing {
    // The order of the members matters: they are destroyed from last to first, so the host and the
    // player outlive the state that points at them. Since the state holds their addresses, a
    // Playing must not be copied or moved.
    veska::Canvas_Host host;
    Player player;
    State s;
    Playing() {
        s.gpu = veska::Gpu{&host};
        s.gpu_ok = true;
        s.player = &player;
        s.loaded = true;
        s.path = "/v/The.Long.Road.1999.1080p.mkv";
        // video_area draws the canvas only when its id is not 0, has_frame is set and the file has
        // a picture, so the fixture provides for all three.
        s.frame_canvas = veska::canvas_create(&host, 4, 2);
        s.has_frame = true;
        // One track of each kind, which gives a picture but too few sound tracks for the Sound
        // button, as that needs two.
        s.tracks = {{Track_Kind::Video, 1, "", "", true}, {Track_Kind::Audio, 1, "", "", true}};
    }
    // Runs before the members go, so the state is destroyed with no player set.
    ~Playing() { s.player = nullptr; }
};

TEST(VideosView, AVideoShowsItsCanvasAndKeepsTheScreenAwakeWhilePlaying) {
    Playing p;
    Window_Tree w;
    w.build(p.s);
    // The canvas label falls back to this text while media_title is empty.
    EXPECT_TRUE(w.shows("The video")) << "a video without a media title";
    EXPECT_TRUE(w.awake());
    p.s.media_title = "The Long Road";
    p.s.paused = true;
    w.build(p.s);
    EXPECT_TRUE(w.shows("The Long Road"));
    EXPECT_FALSE(w.awake()) << "paused";
    // Loaded and with a picture but no frame matches neither the canvas branch nor the music
    // branch, so the area stays empty.
    p.s.has_frame = false;
    p.s.paused = false;
    w.build(p.s);
    EXPECT_FALSE(w.shows("The Long Road")) << "no frame yet: the black ground";
}

TEST(VideosView, ASoundFileShowsTheMusicIconAndItsTitleAndNeverACanvas) {
    Playing p;
    // Leaving out the video track sends video_area to its music branch, although a canvas and a
    // frame are still there.
    p.s.tracks = {{Track_Kind::Audio, 1, "", "", true}};
    p.s.media_title = "Brook One";
    Window_Tree w;
    w.build(p.s);
    EXPECT_TRUE(w.shows("Brook One"));
    EXPECT_FALSE(w.shows("The video"));
    EXPECT_FALSE(w.awake()) << "sound alone does not hold the screen on";
}

TEST(VideosView, TheErrorWinsAndAnEmptyPathShowsNoName) {
    Playing p;
    // The player and the frame stay set, so this also checks that the error branch comes before
    // the player branch.
    set_err(p.s, "This video stopped the player. It may be damaged.");
    Window_Tree w;
    w.build(p.s);
    EXPECT_TRUE(w.shows("This video stopped the player. It may be damaged."));
    EXPECT_TRUE(w.shows("The.Long.Road.1999.1080p.mkv"));
    EXPECT_TRUE(w.shows("Open Another Video\u2026"));
    EXPECT_FALSE(w.shows("The video")) << "no canvas under an error";
    p.s.path.clear();
    w.build(p.s);
    EXPECT_FALSE(w.shows("The.Long.Road.1999.1080p.mkv"));
    EXPECT_TRUE(w.shows("Open Another Video\u2026"));
}

TEST(VideosView, TheEmptyWindowNoticesAndToasts) {
    // No player, no error and no recent files: the last branch of video_area.
    State s;
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Open a video to watch it, or drop one here."));
    EXPECT_TRUE(w.shows("Open a Video\u2026"));
    note(s, "Volume 40%");
    // The third argument asks for the action button, which view() labels "Start Over".
    toast(s, "Carrying on from 12:34", true);
    w.build(s);
    EXPECT_TRUE(w.shows("Volume 40%"));
    EXPECT_TRUE(w.shows("Carrying on from 12:34"));
    EXPECT_TRUE(w.shows("Start Over"));
}

TEST(VideosBar, PlaceAndWidthFollowTheWindow) {
    struct Case {
        float w, h;
        Bar_Place want;
    };
    // The width is the window less 32, at most 820, and the top is the height less 68. At 580 the
    // bar is 548 wide and so narrow; at 592 it is exactly 560, which is not.
    for (const Case& c : {Case{700, 500, {16, 432, 668, false}}, Case{1920, 1080, {550, 1012, 820, false}},
                          Case{580, 400, {16, 332, 548, true}}, Case{592, 400, {16, 332, 560, false}}}) {
        const Bar_Place got = bar_place(c.w, c.h);
        EXPECT_EQ(got.x, c.want.x) << c.w;
        EXPECT_EQ(got.y, c.want.y) << c.w;
        EXPECT_EQ(got.width, c.want.width) << c.w;
        EXPECT_EQ(got.narrow, c.want.narrow) << c.w;
    }
}

TEST(VideosBar, PreviewCellsTimesAndPanelPlace) {
    // There are 240 cells, so half way is 0.5 * 240 = 120. Its time is the middle of the cell:
    // 120.5 / 240 * 7200 = 3615 s, or 1:00:15.
    EXPECT_EQ(preview_cell(0.5), 120);
    EXPECT_EQ(clock(cell_time(120, 7200)), "1:00:15");
    // 1.0 * 240 would be 240, one past the end, so it is held at 239.
    EXPECT_EQ(preview_cell(1.0), 239) << "the right end is the last cell";
    EXPECT_EQ(preview_cell(-0.2), 0);
    EXPECT_DOUBLE_EQ(cell_time(0, 7200), 15.0);
    EXPECT_DOUBLE_EQ(cell_time(239, 7200), 7185.0);
    // The pointer less half the panel is 30 - 100 = -70, held at the left margin of 8. On the
    // right, 1270 - 100 = 1170 is held at 1280 - 192 - 16 = 1072.
    EXPECT_EQ(preview_place(1280, 720, 30, 192, 108)[0], 8);
    EXPECT_EQ(preview_place(1280, 720, 1270, 192, 108)[0], 1072);
    EXPECT_EQ(preview_place(1280, 720, 640, 192, 108)[0], 640 - 100);
    EXPECT_EQ(preview_place(1280, 720, 640, 192, 108)[1], 720 - 52 - 16 - 108 - 34);
}

TEST(VideosBar, ControlsFollowThePlaybackAndTheWidth) {
    Playing p;
    // 7200 - 65 = 7135 s are left, which reads -1:58:55.
    p.s.duration = 7200;
    p.s.pos = 65;
    p.s.paused = true;
    p.s.prev_path = "/v/Ep01.mkv";
    p.s.next_path = "/v/Ep03.mkv";
    Window_Tree w;
    w.build(p.s, {960, 600});
    for (const char* want : {"Previous Video", "Play", "Next Video", "1:05", "-1:58:55", "Where in the video", "Volume",
                             "Subtitles", "More", "Full Screen"})
        EXPECT_TRUE(w.shows(want)) << want;
    EXPECT_EQ(w.tip("Play"), "Play  (Space)");
    EXPECT_EQ(w.tip("Full Screen"), "Full screen  (F)");
    EXPECT_EQ(w.tip("Next Video"), "Next: Ep03  (Shift+N)");
    EXPECT_EQ(w.tip("Subtitles"), "Subtitles  (C)");
    EXPECT_FALSE(w.shows("Sound")) << "one sound track";
    EXPECT_FALSE(w.shows("Pause"));
    p.s.paused = false;
    p.s.full = true;
    p.s.tracks.push_back({Track_Kind::Audio, 2, "", "", false});
    // While scrubbing, both times come from scrub_at and not from pos: 3600 s gone and 3600 s
    // left.
    p.s.scrubbing = true;
    p.s.scrub_at = 3600;
    // 580 - 32 = 548 is under 560, so the bar drops the previous button and the volume but keeps
    // the next button.
    w.build(p.s, {580, 400});
    for (const char* want : {"Pause", "Next Video", "Sound", "Leave Full Screen", "1:00:00", "-1:00:00"})
        EXPECT_TRUE(w.shows(want)) << want;
    EXPECT_FALSE(w.shows("Previous Video")) << "narrow";
    EXPECT_FALSE(w.shows("Volume")) << "narrow";
    EXPECT_FALSE(w.shows("Play"));
}

TEST(VideosBar, AStreamWithoutDurationHasNoTimeLeftAndNoPreview) {
    Playing p;
    p.s.pos = 12;
    p.s.paused = true;
    State& s = p.s;
    // The message carries the pointer's x, the width of the seek row and whether the pointer is
    // inside: 100 / 400 = 0.25.
    update(s, msg::Seek_Hover{100, 400, true});
    EXPECT_TRUE(s.seek_hover);
    EXPECT_DOUBLE_EQ(s.seek_hover_at, 0.25);
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("0:12"));
    EXPECT_FALSE(w.shows("0:00")) << "no preview time without a duration";
    s.duration = 7200;
    w.build(s);
    // 0.25 * 240 is cell 60, and the hover from before the duration was known is enough to show
    // it.
    EXPECT_TRUE(w.shows(clock(cell_time(60, 7200)))) << "the preview of cell 60";
    // 500 / 400 = 1.25 lies past the right end and is held at 1.
    update(s, msg::Seek_Hover{500, 400, true});
    EXPECT_DOUBLE_EQ(s.seek_hover_at, 1.0) << "clamped";
    // Leaving clears the hover flag, which alone is enough to take the preview away.
    update(s, msg::Seek_Hover{100, 400, false});
    EXPECT_FALSE(s.seek_hover);
    w.build(s);
    EXPECT_FALSE(w.shows(clock(cell_time(60, 7200))));
}

TEST(VideosBar, ThePreviewShowsTheCellsPictureOrANeighboursUpToSixAway) {
    Playing p;
    State& s = p.s;
    s.duration = 7200;
    s.paused = true;
    update(s, msg::Seek_Hover{200, 400, true});  // cell 120, 1:00:15
    Window_Tree w;
    // Stores a picture 192 wide and 80 high, four bytes to a pixel. The preview is 192 wide as
    // well, so the height drawn equals the height of the picture.
    const auto picture_of = [&](int cell) {
        auto img = std::make_unique<veska::Image>();
        img->width = 192;
        img->height = 80;
        img->pixels.assign(192 * 80 * 4, 0x80);
        img->version = 1;
        s.previews[cell] = std::move(img);
    };
    // Finds the picture by its label, which names the time of the hovered cell even when a
    // neighbour's picture stands in. The placeholder has no such label, so it counts as 0.
    const auto shown = [&] {
        w.build(s);
        const veska::Node_Data* d =
            veska::node_get(w.ui.tree, veska_test::find_named(w.ui.tree, "A picture of 1:00:15"));
        return d ? d->rect.h : 0.0f;
    };
    EXPECT_EQ(shown(), 0) << "a placeholder while no picture is near";
    EXPECT_TRUE(w.shows("1:00:15"));
    picture_of(127);
    EXPECT_EQ(shown(), 0) << "7 cells away is too far";
    // The search tries 119, 121, 118, 122 and so on; 126 is the last cell it looks at.
    picture_of(126);
    EXPECT_FLOAT_EQ(shown(), 80) << "6 cells after stands in, at its own shape";
    picture_of(120);
    // The height and the bytes are changed together so that they still agree. Cell 126 keeps its
    // 80 high picture, so 108 proves that the exact cell is looked up first.
    s.previews[120]->height = 108;
    s.previews[120]->pixels.resize(192 * 108 * 4);
    EXPECT_FLOAT_EQ(shown(), 108) << "the cell's own picture";
}

// The keys the main window declares: the table's texts, parsed by the toolkit.
std::vector<std::string> declared_keys(const State& s) {
    // Calls shortcuts() alone, without view(), so the list holds just what that function declares,
    // in its order. Ctrl and Shift are the modifiers written back.
    veska::Ui ui{std::pmr::get_default_resource()};
    veska::build_begin(ui);
    veska::input_view_begin(ui);
    shortcuts(s, ui);
    std::vector<std::string> out;
    for (const veska::Shortcut& k : veska::input_of(ui).shortcuts)
        out.push_back(std::string(k.mods.has(veska::Mod::Ctrl) ? "Ctrl+" : "") +
                      (k.mods.has(veska::Mod::Shift) ? "Shift+" : "") + std::string(veska::key_name(k.key)));
    veska::build_finish(ui);
    return out;
}

TEST(VideosShortcuts, DeclaredByWhatThePlayerHas) {
    State s;
    // The whole list is compared, so the order of the calls in shortcuts() counts too.
    EXPECT_EQ(declared_keys(s), (std::vector<std::string>{"Up", "Down", "M", "Ctrl+O", "Ctrl+W", "Ctrl+Q"}))
        << "before a file loads Space does nothing; Escape outside full screen neither";
    s.loaded = true;
    s.next_path = "/v/b.mkv";
    s.menu = Menu_Set::Subs;
    // The wish for full screen is enough to declare Escape; s.full is still false here.
    s.full_wanted = true;
    const std::vector<std::string> keys = declared_keys(s);
    // 23 from the table for a loaded file, one for Shift+N, one for M, then Escape and the three
    // Ctrl keys. Up and Down are missing because a menu is open. A shortcut added to the table
    // changes this sum.
    EXPECT_EQ(keys.size(), 23u + 1 + 1 + 4) << "every key text parses";
    for (const char* k : {"Space", "Bracket_L", "Ctrl+Minus", "Ctrl+Equal", "Shift+N", "Escape", "F11", "Comma", "P"})
        EXPECT_TRUE(std::ranges::contains(keys, k)) << k;
    EXPECT_FALSE(std::ranges::contains(keys, "Up")) << "a menu is open: Up moves in the menu";
    EXPECT_FALSE(std::ranges::contains(keys, "Shift+P"));
}

TEST(VideosBar, MenusOfferTracksSpeedsAndChapters) {
    Playing p;
    Track fr{Track_Kind::Sub, 3, "", "fre", false};
    fr.forced = true;
    Track en{Track_Kind::Audio, 2, "Commentary", "en", false};
    Track replaced{Track_Kind::Sub, 4, "Hidden", "de", false};
    // The order matters further down: two pop_back calls take away the replaced track and the
    // second sound track.
    p.s.tracks.insert(p.s.tracks.end(), {fr, en, replaced});
    // The key is the id of the track that is hidden, here 4. subs_items leaves out a track whose
    // id is a key of this map.
    p.s.replaced[4] = 3;
    // Two chapters are the fewest for which the Chapters submenu is built.
    p.s.chapters = {{"", 0}, {"The Storm", 754}};
    p.s.paused = true;
    // A fresh tree for each state: a closed menu fades out over the next passes.
    Window_Tree w;
    p.s.menu = Menu_Set::Subs;
    w.build(p.s);
    for (const char* want : {"Off", "French (forced)", "Size", "Style", "Place", "Timing"})
        EXPECT_TRUE(w.shows(want)) << want;
    EXPECT_FALSE(w.shows("German \u2014 Hidden")) << "a replaced track is not offered";
    p.s.menu = Menu_Set::Audio;
    Window_Tree sound;
    sound.build(p.s);
    EXPECT_TRUE(sound.shows("English \u2014 Commentary"));
    EXPECT_TRUE(sound.shows("Track 1")) << "the first sound track has neither language nor title";
    // Leaves one sound track while s.menu still asks for the sound menu.
    p.s.tracks.pop_back();
    p.s.tracks.pop_back();
    Window_Tree one;
    one.build(p.s);
    EXPECT_FALSE(one.shows("Track 1")) << "with one sound track there is no Sound button and so no menu";
    p.s.menu = Menu_Set::More;
    Window_Tree more;
    more.build(p.s);
    EXPECT_TRUE(more.shows("Speed"));
    EXPECT_TRUE(more.shows("Chapters"));
    // "Off" belongs to the subtitle menu, so finding it here would mean the wrong items were
    // built.
    EXPECT_FALSE(more.shows("Off"));
}

// Each entry is 30 s into 120 s, so 90 s are left, which the card gives as "2 min left".
std::vector<Recent> entries(int n) {
    std::vector<Recent> out;
    for (int i = 0; i < n; ++i)
        out.push_back({.fp = std::to_string(i),
                       .path = "/v/film " + std::to_string(i) + ".mkv",
                       .title = "film " + std::to_string(i),
                       .at = 30,
                       .duration = 120});
    return out;
}

// Counts the cards by their accessible names, so an entry that got no card adds nothing.
int cards(const veska::Tree& t, int n) {
    int found = 0;
    for (int i = 0; i < n; ++i)
        found += veska_test::find_named(t, "Carry on watching film " + std::to_string(i)) != veska::Node{};
    return found;
}

TEST(VideosContinueWatching, ColumnsRowsAndTheHoveredCardsRemoveButton) {
    // Even a window 100 wide gets one column.
    for (const auto& [w, cols] : {std::pair{1280.0f, 4}, {800.0f, 3}, {600.0f, 2}, {400.0f, 1}, {100.0f, 1}})
        EXPECT_EQ(recent_columns(w), cols) << w;
    State s;
    s.recent = entries(14);
    Window_Tree w;
    w.build(s, {1280, 800});
    EXPECT_TRUE(w.shows("Continue Watching"));
    // Four columns in three rows hold 12 of the 14 entries; the other two get no card.
    EXPECT_EQ(cards(w.ui.tree, 14), 12) << "three rows of four";
    EXPECT_TRUE(w.shows("2 min left"));
    EXPECT_EQ(veska_test::find_named(w.ui.tree, "Remove film 3 from Continue Watching"), veska::Node{});
    // The hover is given by index in s.recent, so only card 3 gains the remove button.
    update(s, msg::Recent_Hover{3, true});
    w.build(s, {1280, 800});
    EXPECT_NE(veska_test::find_named(w.ui.tree, "Remove film 3 from Continue Watching"), veska::Node{});
    EXPECT_EQ(veska_test::find_named(w.ui.tree, "Remove film 2 from Continue Watching"), veska::Node{});
    s.recent = entries(5);
    Window_Tree five;
    five.build(s, {600, 800});
    EXPECT_EQ(cards(five.ui.tree, 5), 5) << "rows of two, two and one";
    s.recent.clear();
    Window_Tree none;
    none.build(s);
    EXPECT_TRUE(none.shows("Open a video to watch it, or drop one here."));
}

TEST(VideosContinueWatching, TheUpNextCardCountsDownOrOffersPlay) {
    // The top is 600 - 52 - 32 - 120 = 396 and the width 300 - 32 = 268. In a wide window the
    // width stops at 340.
    EXPECT_EQ(up_next_place(300, 600), (std::array<float, 3>{16, 600 - 52 - 32 - 120, 268}));
    EXPECT_EQ(up_next_place(1280, 720)[2], 340);
    Playing p;
    State& s = p.s;
    s.paused = true;
    s.next_path = "/v/Ep.02.Homecoming.mkv";
    Window_Tree w;
    w.build(s);
    EXPECT_FALSE(w.shows("Up Next"));
    s.up_next_held = true;
    w.build(s);
    EXPECT_TRUE(w.shows("Up Next"));
    EXPECT_TRUE(w.shows("Play") && w.shows("Close"));
    s.up_next_held = false;
    // Real time may move on between this line and the build, so the card has to count a part of a
    // second as a whole one to show 60.
    s.up_next_at = now_ms() + 60'000;
    Window_Tree counting;
    counting.build(s);
    EXPECT_TRUE(counting.shows("Play Now \u00b7 60"));
    EXPECT_TRUE(counting.shows("Cancel"));
}

TEST(VideosMenus, TheContextMenuOfALoadingFileAndTheMoreMenusHistory) {
    Playing p;
    State& s = p.s;
    // With loaded false, context_items skips the playback items and keeps opening and history.
    s.loaded = false;
    s.menu = Menu_Set::Context;
    Window_Tree w;
    w.build(s);
    for (const char* want : {"Open\u2026", "Play Next Automatically", "Clear Watch History\u2026"})
        EXPECT_TRUE(w.shows(want)) << want;
    for (const char* not_yet : {"Pause", "Speed", "Chapters"}) EXPECT_FALSE(w.shows(not_yet)) << not_yet;
    s.loaded = true;
    s.paused = true;
    s.next_path = "/v/The.Next.One.mkv";
    Window_Tree loaded;
    loaded.build(s);
    EXPECT_TRUE(loaded.shows("Speed"));
    EXPECT_TRUE(loaded.shows("Next: The Next One"));

    s.menu = Menu_Set::More;
    // The one entry has the path of the open file, so more_items finds no other file and leaves
    // the submenu out.
    s.recent = {{.fp = "1", .path = s.path, .title = "This one", .at = 5}};
    Window_Tree more;
    more.build(s);
    EXPECT_TRUE(more.shows("Sound Timing"));
    EXPECT_FALSE(more.shows("Continue Watching")) << "only the open file";
    s.recent.push_back({.fp = "2", .path = "/v/other.mkv", .title = "Other", .at = 5});
    Window_Tree two;
    two.build(s);
    EXPECT_TRUE(two.shows("Continue Watching"));
    s.menu = Menu_Set::Subs;
    Window_Tree subs;
    subs.build(s);
    EXPECT_TRUE(subs.shows("Add Subtitle File\u2026"));
}

// The messages the window's handlers queued, as variant indexes, emptying the queue.
std::vector<std::size_t> queued(veska::Ui& ui) {
    std::vector<std::size_t> out;
    for (veska::Msg_Box& b : ui.msgs)
        if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(m->index());
    ui.msgs.clear();
    return out;
}

TEST(VideosView, ARightClickAsksForTheMenuAndADoubleClickForFullScreenOnceLoaded) {
    Playing p;
    State& s = p.s;
    s.paused = true;
    s.loaded = false;
    Window_Tree w;
    w.build(s);
    // Two clicks 100 ms apart at one place in the upper half of the window, clear of the bar. The
    // clock first jumps by 1000 ms so that the first click does not pair with one from an earlier
    // call.
    const auto double_click = [&] {
        veska::Input_State& in = veska::input_of(w.ui);
        in.event_ms += 1000;
        veska::pointer_button(w.ui, veska::Mouse_Button::Left, true, {480, 150});
        veska::pointer_button(w.ui, veska::Mouse_Button::Left, false, {480, 150});
        w.build(s);
        in.event_ms += 100;
        veska::pointer_button(w.ui, veska::Mouse_Button::Left, true, {480, 150});
        veska::pointer_button(w.ui, veska::Mouse_Button::Left, false, {480, 150});
        return queued(w.ui);
    };
    const std::size_t full = Msg(msg::Full_Toggle{}).index();
    EXPECT_FALSE(std::ranges::contains(double_click(), full)) << "not loaded: nothing";
    s.loaded = true;
    // Needed because the double-click message is chosen while building; the old tree would still
    // have none.
    w.build(s);
    EXPECT_TRUE(std::ranges::contains(double_click(), full));
    veska::pointer_button(w.ui, veska::Mouse_Button::Right, true, {480, 150});
    veska::pointer_button(w.ui, veska::Mouse_Button::Right, false, {480, 150});
    std::vector<std::size_t> got = queued(w.ui);
    EXPECT_TRUE(std::ranges::contains(got, Msg(msg::Menu_Open{}).index()));
}

}  // namespace
}  // namespace veska_videos
