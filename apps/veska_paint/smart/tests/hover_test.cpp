// The smart tools' hover preview through the update step (asked from the pointer's moves
// once the finder has looked at the picture, one at a time, again only after a move of
// 3 points, paused while other requests are out, dropped with the tool or the eraser's
// reach), an object taken away from the selection by its own shape, the offer made for
// the eraser's models, and Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "testkit/testkit.hpp"

using namespace veska_paint;
namespace fs = std::filesystem;

namespace hover_test {
namespace {

// Fixture with no worker thread: requests that `update` queues stay queued, and the tests play the
// finder's part by posting its answers themselves. Only `look` runs the scripted finder, and it
// does so on the test's own thread, so every step happens in the order written.
struct Hovers : ::testing::Test {
    testkit::Temp_Dir dir;
    fs::path script = dir.path / "finder.py";
    veska::Canvas_Host host;
    State s;
    std::atomic<bool> stop{false};
    Worker_State w;
    void SetUp() override {
        fs::copy_file(testkit::source_dir() / "apps/veska_paint/smart/tests/scripted_finder.py", script);
        fs::permissions(script, fs::perms::owner_all);
        // The mode file sits beside the copied script in the temporary folder, so each test has
        // its own script and mode.
        std::ofstream(script.string() + ".mode") << "good";
        ::setenv("TQ_SUBJECT_BIN", script.c_str(), 1);
        // `sample` relies on this size: its 400 and 300 are the middle of the view, as its 32 and
        // 24 are the middle of the 64 × 48 picture. Change them together.
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 64, 48));
        update(s, msg::Zoom_Fit{});
    }
    void TearDown() override {
        finder_stop();  // no worker runs here: what was queued is dropped
        helper_end(w.finder);
        ::unsetenv("TQ_SUBJECT_BIN");
    }
    // The scripted finder looks at the current picture, as the worker would.
    void look() {
        // The request carries the document's current serial, which ties the look to this state of
        // the picture. An edit made afterwards makes the look out of date.
        Find_Req req{.kind = Find_Kind::Look,
                     .pixels = std::vector<std::uint8_t>(64 * 48 * 4, 255),
                     .w = 64,
                     .h = 48,
                     .state = imagecore::current_serial(*s.doc)};
        ASSERT_EQ(finder_serve(w, req, stop).why, "");
        // The finder reports the serial it looked at plus one, so a look at serial 5 reads as 6.
        ASSERT_EQ(finder_looked(), imagecore::current_serial(*s.doc) + 1);
    }
    // Turns a picture position into a view position, which holds only while the picture is
    // centred, as `Zoom_Fit` leaves it. At 12 points a pixel, {16, 24} becomes 400 - 16 * 12 = 208
    // across and 300 down.
    veska::Pointer_Sample sample(veska::Sample_Kind kind, std::array<float, 2> p) {
        const float per = effective_zoom(s) / device_scale(s);
        veska::Pointer_Sample e;
        e.kind = kind;
        e.pos = {400 + (p[0] - 32) * per, 300 + (p[1] - 24) * per};
        return e;
    }
    Cmd move(std::array<float, 2> p) { return update(s, msg::Samples{{sample(veska::Sample_Kind::Move, p)}}); }
    // Posts a hover answer as if the finder had sent it: a half-size mask with one value
    // throughout, or a failure when `why` is given. The serial is read at the time of the call, so
    // the answer always counts as current; a test of a late answer has to build its own.
    void answer(std::uint8_t value, std::string why = "") {
        auto f = std::make_shared<Found>();
        f->kind = Find_Kind::Hover;
        f->ok = why.empty();
        f->why = std::move(why);
        f->w = 32, f->h = 24;
        f->mask.assign(32 * 24, value);
        f->state = imagecore::current_serial(*s.doc);
        update(s, msg::Smart{msg::Finder_Done{f}});
    }
};

TEST_F(Hovers, AskedOnceTheFinderHasLookedThenOnlyAfterAMoveOfThreePoints) {
    update(s, msg::Pick_Tool{Tool::Object});
    ASSERT_TRUE(s.reading) << "the tool looks at the picture first";
    move({16, 24});
    EXPECT_FALSE(s.hover_asking) << "no hover while the picture is read back";
    // Ends the readback by hand, since nothing here delivers its result. While these stay set, the
    // next move would still ask for no hover.
    s.reading = s.looking = false;
    s.pending_ask.reset();
    look();

    move({16, 24});
    EXPECT_TRUE(s.hover_valid);
    ASSERT_TRUE(s.hover_asking);
    EXPECT_EQ(s.hover_asked_at, (std::array<float, 2>{16, 24}));
    EXPECT_EQ(s.asks_out, 0) << "hovers are not counted";
    // This move asks nothing, but its position is remembered and used as soon as the first answer
    // arrives.
    move({30, 30});
    EXPECT_EQ(s.hover_asked_at, (std::array<float, 2>{16, 24})) << "one at a time";

    answer(200);
    EXPECT_EQ(s.hover_size, (std::array<std::int64_t, 2>{32, 24}));
    EXPECT_EQ(s.hover_shown, 0u) << "the view draws it again";
    EXPECT_TRUE(s.hover_asking) << "the pointer had moved meanwhile: asked again at once";
    EXPECT_EQ(s.hover_asked_at, (std::array<float, 2>{30, 30}));
    // The pointer has not moved since {30, 30} was asked, so this answer leads to no third
    // request.
    answer(200);
    EXPECT_FALSE(s.hover_asking);

    // 12 points a picture pixel here: 0.2 pixels is under 3 points, 0.3 more is over.
    ASSERT_NEAR(effective_zoom(s) / device_scale(s), 12, 0.01);
    // 0.2 pixels is 2.4 points from the place last asked, {30, 30}. The next move is 6 points from
    // there and 3.6 from this one, so it is over the limit either way.
    move({30.2f, 30});
    EXPECT_FALSE(s.hover_asking);
    move({30.5f, 30});
    EXPECT_TRUE(s.hover_asking);
    answer(0, "The subject finder couldn't do it: x.");
    EXPECT_FALSE(s.hover_valid) << "a failed hover waits for the pointer to move";
    EXPECT_EQ(s.status, "") << "and says nothing";
    // {20, 20} is over 100 points from the last place asked, so distance isn't what holds the
    // request back: entering the canvas doesn't ask again after a failure, a move does.
    update(s, msg::Samples{{sample(veska::Sample_Kind::Enter, {20, 20})}});
    EXPECT_FALSE(s.hover_asking);
    move({10, 10});
    EXPECT_TRUE(s.hover_asking);
    answer(10);

    // Off the picture, out of the canvas, while another request is out, and after a press.
    move({70, 10});
    EXPECT_FALSE(s.hover_valid);
    EXPECT_FALSE(s.hover_asking);
    // Asks and answers once more, so that the preview is valid again and the Leave below has
    // something to end.
    move({5, 5});
    answer(10);
    update(s, msg::Samples{{sample(veska::Sample_Kind::Leave, {5, 5})}});
    EXPECT_FALSE(s.hover_valid);
    // Stands in for another request being out. {40, 40} is on the picture and far from the last
    // place asked, so only this count can hold the hover back.
    s.asks_out = 1;
    move({40, 40});
    EXPECT_FALSE(s.hover_asking);
    // Put back to 0 so that the brush check below depends on the tool alone and not on the count.
    s.asks_out = 0;

    update(s, msg::Pick_Tool{Tool::Brush});
    EXPECT_TRUE(s.hover_mask.empty()) << "a new tool drops the preview";
    move({20, 20});
    EXPECT_FALSE(s.hover_asking) << "the brush has no preview";
}

TEST_F(Hovers, AnAnswerForAnEarlierPictureIsNotKept) {
    look();
    update(s, msg::Pick_Tool{Tool::Object});
    move({16, 24});
    ASSERT_TRUE(s.hover_asking);
    auto f = std::make_shared<Found>();
    f->kind = Find_Kind::Hover;
    f->ok = true;
    f->w = 32, f->h = 24;
    f->mask.assign(32 * 24, 255);
    // The serial is taken before the new layer is added, so the answer is one edit behind when it
    // arrives. The request still ends, but its mask is refused.
    f->state = imagecore::current_serial(*s.doc);
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    update(s, msg::Smart{msg::Finder_Done{f}});
    EXPECT_FALSE(s.hover_asking);
    EXPECT_TRUE(s.hover_mask.empty());
    EXPECT_TRUE(s.reading) << "the changed picture is looked at again, quietly";
    EXPECT_EQ(s.pending_ask->kind, Find_Kind::Look);
}

TEST_F(Hovers, TheErasersReachDropsThePreviewAndAsksAgain) {
    // Looking before the tool is picked means no readback starts, and the first move can ask for a
    // hover straight away.
    look();
    update(s, msg::Pick_Tool{Tool::Remove});
    EXPECT_FALSE(s.reading) << "looked already";
    move({16, 24});
    ASSERT_TRUE(s.hover_asking);
    answer(255);
    ASSERT_FALSE(s.hover_mask.empty());
    // The pointer stays where it was, so the new request comes from the change of reach and not
    // from the 3 point rule.
    update(s, msg::Smart{msg::Erase_Reach_Set{2}});
    EXPECT_EQ(s.erase_reach, imagecore::Erase_Reach::Wide);
    EXPECT_TRUE(s.hover_mask.empty());
    EXPECT_EQ(s.hover_shown, 0u);
    EXPECT_TRUE(s.hover_asking) << "asked again for the new reach";
}

// Stop drops what is queued, counting only requests other than hovers, and with nothing
// left the eraser's waiting work.
TEST_F(Hovers, StopCountsNoHoversAndDropsTheErasersWaitingWork) {
    look();
    update(s, msg::Pick_Tool{Tool::Remove});
    move({16, 24});
    ASSERT_TRUE(s.hover_asking);
    // Sets up one counted request running, with the eraser's next step waiting on it, beside the
    // queued hover. If Stop took the hover off this count, it would reach 0 and the eraser's work
    // would be dropped before the running request had answered.
    s.asks_out = 1;
    s.erasing = true;
    s.erase_wait = std::make_unique<Find_Req>();
    s.erase_region = Erase_Region{};
    update(s, msg::Smart{msg::Subject_Stop{}});
    EXPECT_EQ(s.asks_out, 1) << "the queued hover was not one of the counted";
    EXPECT_EQ(s.busy_text, "Stopping\u2026");
    EXPECT_FALSE(s.hover_asking);
    EXPECT_TRUE(s.erasing) << "the running request answers first";
    EXPECT_TRUE(finder_stopping());
    auto stopped = std::make_shared<Found>();
    stopped->kind = Find_Kind::Click;
    // The running request's answer, marked as stopped. It was the last one counted, so the
    // eraser's work and the busy text go with it.
    stopped->erase = true;
    stopped->stopped = true;
    update(s, msg::Smart{msg::Finder_Done{stopped}});
    EXPECT_FALSE(s.erasing);
    EXPECT_FALSE(s.erase_wait);
    EXPECT_FALSE(s.erase_region);
    EXPECT_EQ(s.busy_text, "");

    // Only a readback out: nothing is left to answer.
    s.erasing = true;
    s.erase_wait = std::make_unique<Find_Req>();
    // A readback isn't part of `asks_out`, so Stop has no answer to wait for.
    s.reading = true;
    update(s, msg::Smart{msg::Subject_Stop{}});
    EXPECT_FALSE(s.erasing) << "nothing left out: the eraser's work is dropped at once";
    EXPECT_FALSE(s.erase_wait);
}

// The offer after the finder's models were found missing names what the user was doing:
// for the eraser's click or its look, the eraser.
TEST_F(Hovers, MissingModelsOfferWhatTheUserWasDoing) {
    // In the second row the answer itself isn't marked as the eraser's, so it is the tool that
    // turns a look into an offer for the eraser. The same look with the object tool stays a look.
    const struct {
        Find_Kind kind;
        bool erase;
        Tool tool;
        Find_Kind offered;
    } table[] = {
        {Find_Kind::Click, true, Tool::Remove, Find_Kind::Erase},
        {Find_Kind::Look, false, Tool::Remove, Find_Kind::Erase},
        {Find_Kind::Look, false, Tool::Object, Find_Kind::Look},
        {Find_Kind::Click, false, Tool::Object, Find_Kind::Click},
        {Find_Kind::Subject, false, Tool::Brush, Find_Kind::Subject},
    };
    for (const auto& row : table) {
        // The tool is set directly because picking it through `update` could start a readback of
        // its own.
        s.tool = row.tool;
        // Closed again for each row, so an offer opened by the row before can't satisfy the check.
        s.smart_get_open = false;
        s.erasing = row.erase;
        s.asks_out = 1;
        auto f = std::make_shared<Found>();
        f->kind = row.kind;
        f->erase = row.erase;
        f->missing = true;
        update(s, msg::Smart{msg::Finder_Done{f}});
        EXPECT_TRUE(s.smart_get_open) << int(row.kind);
        EXPECT_EQ(s.smart_get_ask.kind, row.offered) << int(row.kind) << " with " << int(row.tool);
        EXPECT_FALSE(s.erasing);
    }
}

// Searches a command and the commands nested in it for a read of the entire canvas; a read of a
// smaller rectangle doesn't count. The 200 and 150 repeat the size in `Take_Away` and must change
// with it.
bool whole_read(const veska::Cmd_Core& c, veska::Canvas canvas) {
    if (c.kind == veska::Cmd_Kind::Canvas_Read && c.canvas == canvas && c.x == 0 && c.y == 0 && c.w == 200 &&
        c.h == 150)
        return true;
    return std::ranges::any_of(c.cmds, [&](const veska::Cmd_Core& sub) { return whole_read(sub, canvas); });
}

// Taking an object away by its own shape, on a 200 × 150 picture (m = 8 pixels).
struct Take_Away : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    static constexpr std::int64_t w = 200, h = 150;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, w, h));
    }
    // Fills rows `y0` to `y0 + side - 1`, and columns likewise, without checking bounds. The
    // square must fit the picture: one too wide would run on into the next row.
    static void square(std::vector<std::uint8_t>& m, std::int64_t x0, std::int64_t y0, std::int64_t side,
                       std::uint8_t v = 255) {
        for (std::int64_t y = y0; y < y0 + side; ++y)
            for (std::int64_t x = x0; x < x0 + side; ++x) m[std::size_t(y * w + x)] = v;
    }
    void select(std::vector<std::uint8_t> m) {
        ASSERT_TRUE(imagecore::select_mask(*s.doc, {{0, 0}, {int(w), int(h)}, m}, imagecore::Select_Op::Replace,
                                           "Marquee"));
    }
    // Gives all zeros when there is no selection, so a test that must tell that from an empty mask
    // checks `sel_on` as well. The canvas holds four values a pixel, and the first is the one
    // read.
    std::vector<std::uint8_t> selection() {
        std::vector<std::uint8_t> out(std::size_t(w * h), 0);
        if (!s.doc->sel_on) return out;
        const veska::Canvas_Entry* e = veska::canvas_entry(&host, s.doc->sel);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = e->pixels[i * 4];
        return out;
    }
    // The object answered for an Alt click, then the selection read back.
    Cmd take(const std::vector<std::uint8_t>& object) {
        auto f = std::make_shared<Found>();
        f->kind = Find_Kind::Click;
        f->op = imagecore::Select_Op::Subtract;
        f->ok = true;
        f->w = w, f->h = h;
        f->mask = object;
        f->state = imagecore::current_serial(*s.doc);
        // The answer belongs to a counted request, so one has to be out when it arrives.
        s.asks_out = 1;
        return update(s, msg::Smart{msg::Finder_Done{f}});
    }
    // Plays the host's part after `take`, handing back the selection's pixels as they are at this
    // moment. The subtraction happens only when this arrives, so an edit between the two calls
    // falls in the gap.
    void taken() {
        const veska::Canvas_Entry* e = veska::canvas_entry(&host, s.doc->sel);
        veska::Canvas_Read r{.canvas = s.doc->sel, .w = w, .h = h, .format = std::uint8_t(e->format),
                             .pixels = e->pixels, .ok = true};
        update(s, msg::Smart{msg::Sel_Taken{r}});
    }
};

TEST_F(Take_Away, TheObjectGoesWithItsFringeCrumbsAndAFarRegionStays) {
    std::vector<std::uint8_t> object(std::size_t(w * h), 0), sel(std::size_t(w * h), 0);
    square(object, 20, 20, 40);
    // The object covers 20 to 59 each way and this square 18 to 61. The crumbs start at 63 and 64,
    // outside both, so subtracting the object's mask alone would leave fringe and crumbs behind.
    square(sel, 18, 18, 44);  // the object and a fringe of 2 pixels round it
    square(sel, 63, 30, 2);   // crumbs a few pixels out
    square(sel, 30, 64, 2);
    square(sel, 120, 60, 60);  // a region far away
    select(sel);
    const Cmd read = take(object);
    ASSERT_TRUE(whole_read(read.core, s.doc->sel)) << "the whole selection is read back";
    ASSERT_TRUE(s.take_found);
    taken();
    EXPECT_FALSE(s.take_found);
    const std::vector<std::uint8_t> now = selection();
    ASSERT_TRUE(s.doc->sel_on);
    // `select` recorded its step as "Marquee", so this name shows that the taking away made a
    // history step of its own.
    EXPECT_EQ(imagecore::history_names(*s.doc).names.back(), "Object Selection");
    std::int64_t near = 0, far = 0;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            // 24 is 3 m with m = 8, which makes the window -4 to 83 each way. The far region
            // starts at 120 across, so all its 3600 pixels fall outside.
            const bool by_object = x >= 20 - 24 && x < 60 + 24 && y >= 20 - 24 && y < 60 + 24;
            if (now[std::size_t(y * w + x)] >= 128) (by_object ? near : far) += 1;
        }
    EXPECT_EQ(near, 0) << "no crumbs within 3 m of the object";
    EXPECT_EQ(far, 60 * 60) << "the far region whole";
}

TEST_F(Take_Away, TheOnlyObjectTakenAwayLeavesNoSelection) {
    std::vector<std::uint8_t> object(std::size_t(w * h), 0);
    square(object, 20, 20, 40);
    select(object);
    take(object);
    taken();
    // With nothing left over, the selection is switched off instead of staying on with an empty
    // mask.
    EXPECT_FALSE(s.doc->sel_on);
}

TEST_F(Take_Away, WithoutASelectionOrAfterAnEditNothingIsTaken) {
    std::vector<std::uint8_t> object(std::size_t(w * h), 0);
    square(object, 20, 20, 40);
    EXPECT_EQ(take(object).core.kind, veska::Cmd_Kind::Delay) << "only the note's clearing";
    EXPECT_EQ(s.status, "Nothing's selected yet to take that from: choose Add, and click what you want.");
    EXPECT_FALSE(s.take_found);

    std::vector<std::uint8_t> sel(std::size_t(w * h), 0);
    square(sel, 10, 10, 80);
    select(sel);
    take(object);
    // The new layer changes the picture after the object was found and before the selection comes
    // back, so the two no longer belong to the same state.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    taken();
    EXPECT_EQ(s.status, "The picture changed meanwhile: try again.");
    // {40, 40} lies in both the object and the selection, so it would read 0 had the object been
    // taken away.
    EXPECT_EQ(selection()[std::size_t(40 * w + 40)], 255) << "the selection as it was";
}

TEST_F(Take_Away, TakeAwayChosenInTheOptionsMakesAPlainClickSubtract) {
    update(s, msg::Smart{msg::Object_Take{true}});
    EXPECT_TRUE(s.take_away);
    object_click(s, {10, 10}, {});
    EXPECT_EQ(s.click_op, imagecore::Select_Op::Subtract);
    // A modifier held during the click wins over the option, which is still set here.
    object_click(s, {10, 10}, veska::Mods{veska::Mod::Shift});
    EXPECT_EQ(s.click_op, imagecore::Select_Op::Replace) << "Shift adds: without a selection, a new one";
    update(s, msg::Smart{msg::Object_Take{false}});
    object_click(s, {10, 10}, {});
    EXPECT_EQ(s.click_op, imagecore::Select_Op::Replace);
}

}  // namespace

}  // namespace hover_test
