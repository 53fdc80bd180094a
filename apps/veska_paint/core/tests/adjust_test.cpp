// The adjustment layers' messages on the CPU host: a new layer with its starting settings
// as one step, the tag table, one step per drag and per switch, tints and maps from the
// colours, and what is ignored.
#include <gtest/gtest.h>

#include <cstring>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using imagecore::Adjust;
using imagecore::Adjust_Kind;

namespace adjust_test {
namespace {

// Packs a field number into bits 16 and up, a first index into bits 8 to 15 and a second into the
// low 8. tag(2, 3, 2) is 2 × 65536 + 3 × 256 + 2 = 131842. Neither index may pass 255, or it would
// spill into the part above.
constexpr std::uint32_t tag(std::uint32_t field, std::uint32_t i = 0, std::uint32_t j = 0) {
    return field << 16 | i << 8 | j;
}

void expect_near(const std::array<float, 3>& got, const std::array<float, 3>& want) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "channel " << i;
}

// Each test starts on the CPU host with a 16 × 8 picture open and drives the state through update,
// then reads the result from the document.
struct Adjust_Msgs : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        // A fatal failure here keeps the test body from running, and doc() relies on that, since
        // it dereferences s.doc without a check.
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 16, 8));
    }
    imagecore::Document& doc() { return *s.doc; }
    // Drops the command that update returns. Tests that need the command call update themselves.
    void send(msg::Adjust_Msg m) { update(s, msg::Adjust{std::move(m)}); }
    // Looked up afresh on each call, so after a message that adds or selects a layer it gives the
    // new active layer, not the earlier one.
    const imagecore::Layer* active() { return imagecore::layer(doc(), doc().active); }
    const Adjust& settings() { return active()->props.adjust; }
    // Copies the names into strings, so a list taken before a message can still be compared with
    // one taken after it.
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
};

TEST_F(Adjust_Msgs, ANewLayerStartsFromItsSettingsAndUndoesInOneStep) {
    const auto before = steps();
    const std::size_t layers = doc().stack.size();
    // Set beforehand so the check below shows that adding the layer turns mask editing off.
    s.on_mask = true;
    send(msg::Adjust_New{Adjust_Kind::Levels});
    ASSERT_EQ(doc().stack.size(), layers + 1);
    EXPECT_EQ(active()->kind, imagecore::Layer_Kind::Adjustment);
    EXPECT_EQ(active()->props.name, "Levels");
    EXPECT_EQ(settings(), imagecore::adjust_start(Adjust_Kind::Levels));
    EXPECT_FALSE(s.on_mask);
    ASSERT_EQ(steps().size(), before.size() + 1);
    EXPECT_EQ(steps().back(), "New Adjustment Layer");
    // A single undo must take the whole layer away, which shows that its name and starting
    // settings did not become steps of their own.
    imagecore::undo(doc());
    EXPECT_EQ(doc().stack.size(), layers);

    // The kind None makes no layer, so the stack stays at the count the undo left.
    send(msg::Adjust_New{Adjust_Kind::None});
    EXPECT_EQ(doc().stack.size(), layers);
}

TEST_F(Adjust_Msgs, EveryTagReachesItsNumberAndOthersAreIgnored) {
    struct Case {
        std::uint32_t tag;
        float value;
        float (*get)(const Adjust&);
        float want;
    };
    // In most rows the number is stored as sent. The exceptions are the white level, where 0.001
    // is lifted to 0.004 because it must stay 0.004 above a black of 0, and the last two rows,
    // where the step count is rounded: 4.5 gives 5 and 4.4 gives 4.
    const Case cases[] = {
        {tag(0), 40, [](const Adjust& a) { return a.brightness; }, 40},
        {tag(1), -20, [](const Adjust& a) { return a.contrast; }, -20},
        {tag(2, 3, 2), 1.5f, [](const Adjust& a) { return a.levels[3][2]; }, 1.5f},
        {tag(2, 0, 1), 0.001f, [](const Adjust& a) { return a.levels[0][1]; }, 0.004f},  // above black 0
        {tag(3), 2, [](const Adjust& a) { return a.exposure; }, 2},
        {tag(4), 0.2f, [](const Adjust& a) { return a.offset; }, 0.2f},
        {tag(5), 2.5f, [](const Adjust& a) { return a.gamma; }, 2.5f},
        {tag(6), -90, [](const Adjust& a) { return a.hue; }, -90},
        {tag(7), 30, [](const Adjust& a) { return a.saturation; }, 30},
        {tag(8), -10, [](const Adjust& a) { return a.lightness; }, -10},
        {tag(9), 55, [](const Adjust& a) { return a.vibrance; }, 55},
        {tag(10, 2, 1), -70, [](const Adjust& a) { return a.balance[2][1]; }, -70},
        {tag(11, 5), 150, [](const Adjust& a) { return a.bw[5]; }, 150},
        {tag(12), 80, [](const Adjust& a) { return a.density; }, 80},
        {tag(13, 2, 3), -5, [](const Adjust& a) { return a.mixer[2][3]; }, -5},
        {tag(14), 200, [](const Adjust& a) { return a.threshold; }, 200},
        {tag(15), 4.5f, [](const Adjust& a) { return a.steps; }, 5},
        {tag(15), 4.4f, [](const Adjust& a) { return a.steps; }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // A fresh start for each row, so no row sees another's value. The kind is Levels
        // throughout, so the tag alone decides which number is set, even one that belongs to
        // another kind.
        Adjust a = imagecore::adjust_start(Adjust_Kind::Levels);
        EXPECT_TRUE(adjust_num_set(a, c.tag, c.value));
        EXPECT_FLOAT_EQ(c.get(a), c.want);
    }
    Adjust a = imagecore::adjust_start(Adjust_Kind::Levels);
    // The two levels hold each other apart from both sides. With black at 0.2, a white of 0.1
    // becomes 0.2 + 0.004 = 0.204; then a black of 0.5 is cut to 0.204 − 0.004 = 0.2.
    a.levels[0][0] = 0.2f;
    adjust_num_set(a, tag(2, 0, 1), 0.1f);
    EXPECT_FLOAT_EQ(a.levels[0][1], 0.204f);
    adjust_num_set(a, tag(2, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(a.levels[0][0], 0.2f);  // held below white − 0.004
    // A refused tag must change nothing at all, so the whole struct is compared, not just the
    // number that was aimed at. The bad tags go out of range by the first index, by the second,
    // and by the field itself.
    const Adjust kept = a;
    for (std::uint32_t bad : {tag(2, 4, 0), tag(2, 0, 5), tag(10, 3, 0), tag(11, 6), tag(13, 0, 4), tag(16)})
        EXPECT_FALSE(adjust_num_set(a, bad, 9));
    EXPECT_EQ(a, kept);
}

TEST_F(Adjust_Msgs, ADragIsOneStepAndEachSwitchIsItsOwn) {
    send(msg::Adjust_New{Adjust_Kind::Brightness_Contrast});
    const std::size_t n = steps().size();
    // Ten values, 10 to 100, arrive for one tag. They share a step because no Adjust_Done comes
    // between them; the one after the loop closes it, and the next number then opens a new step.
    for (int v = 1; v <= 10; ++v) send(msg::Adjust_Num{float(v * 10), tag(0)});
    send(msg::Adjust_Done{});
    EXPECT_EQ(settings().brightness, 100);
    ASSERT_EQ(steps().size(), n + 1);
    EXPECT_EQ(steps().back(), "Brightness/Contrast");
    send(msg::Adjust_Num{5, tag(1)});
    send(msg::Adjust_Done{});
    EXPECT_EQ(steps().size(), n + 2);

    send(msg::Adjust_New{Adjust_Kind::Hue_Saturation});
    const std::size_t m = steps().size();
    // A switch needs no Adjust_Done. On and then off leaves the setting where it began, yet both
    // count, so the history grows by two.
    send(msg::Adjust_Flag{msg::Adjust_Switch::Colorize, true});
    send(msg::Adjust_Flag{msg::Adjust_Switch::Colorize, false});
    ASSERT_EQ(steps().size(), m + 2);
    EXPECT_EQ(steps().back(), "Hue/Saturation");
}

TEST_F(Adjust_Msgs, TintsAndMapsComeFromTheColours) {
    // Red and blue have no channel value in common except green, so taking the wrong one of the
    // two colours shows up in the checks.
    s.fg = {1, 0, 0, 1};
    s.bg = {0, 0, 1, 1};
    send(msg::Adjust_New{Adjust_Kind::Black_White});
    // On a Black & White layer the tint message also turns colorize on. On the Photo Filter below,
    // the same message sets the tint and leaves colorize off.
    send(msg::Adjust_Tint{});
    EXPECT_TRUE(settings().colorize);
    expect_near(settings().tint, {1, 0, 0});

    send(msg::Adjust_New{Adjust_Kind::Photo_Filter});
    send(msg::Adjust_Tint{});
    EXPECT_FALSE(settings().colorize);
    expect_near(settings().tint, {1, 0, 0});

    send(msg::Adjust_New{Adjust_Kind::Gradient_Map});
    // With true the map runs from the background to the foreground, so map_from is blue and map_to
    // is red.
    send(msg::Adjust_Map{true});
    expect_near(settings().map_from, {0, 0, 1});
    expect_near(settings().map_to, {1, 0, 0});
}

TEST_F(Adjust_Msgs, APixelLayerOrNoDocumentIgnoresTheEditsAndAnyMessageClosesTheMenu) {
    const auto before = steps();
    // No adjustment layer has been added, so the active layer is the picture's own. The menu
    // closes on the next message even though that message edits nothing here.
    send(msg::Adjust_Menu{true});
    EXPECT_TRUE(s.adjust_menu_open);
    send(msg::Adjust_Num{50, tag(0)});
    EXPECT_FALSE(s.adjust_menu_open);
    send(msg::Adjust_Flag{msg::Adjust_Switch::Monochrome, true});
    EXPECT_EQ(steps(), before);
    // Choosing a channel is view state, not an edit, so it works on a pixel layer too. The 7 is
    // out of range and is ignored rather than brought to the nearest channel.
    send(msg::Adj_Channel{2});
    EXPECT_EQ(s.adjust_channel, 2);
    send(msg::Adj_Channel{7});
    EXPECT_EQ(s.adjust_channel, 2);
}

// Pointer samples over a 200 × 200 Curves picture, at points given on the curve's own
// scale (x right, y up, 0..1); moves hold the left button.
struct Curve_Drag {
    std::vector<veska::Pointer_Sample> samples;
    // Turns the curve's upward y into the picture's downward y: (0.5, 0.3) becomes the position
    // (100, 140). Returns itself so that samples can be chained in order.
    Curve_Drag& at(veska::Sample_Kind kind, float x, float y) {
        veska::Pointer_Sample e{.kind = kind, .pos = {x * 200, (1 - y) * 200}};
        if (kind == veska::Sample_Kind::Move) e.buttons = veska::Buttons{veska::Mouse_Button::Left};
        samples.push_back(e);
        return *this;
    }
    Curve_Drag& press(float x, float y) { return at(veska::Sample_Kind::Press, x, y); }
    Curve_Drag& move(float x, float y) { return at(veska::Sample_Kind::Move, x, y); }
    Curve_Drag& release(float x, float y) { return at(veska::Sample_Kind::Release, x, y); }
    // Makes one batch, with the picture's size that the positions were scaled by. A drag may be
    // spread over several batches, because its state is kept in s.curve_drag.
    msg::Curve_Samples done() const { return {samples, {200, 200}}; }
};

// Starts every test with a new Curves layer active, whose curves have two points until one is
// added.
struct Curve_Edits : Adjust_Msgs {
    void SetUp() override {
        Adjust_Msgs::SetUp();
        send(msg::Adjust_New{Adjust_Kind::Curves});
    }
    // This is a reference into the document's own settings, so read it anew after each message
    // instead of holding on to it.
    const std::array<std::array<float, 2>, 16>& points(int ch = 0) { return settings().curve[std::size_t(ch)]; }
    int n(int ch = 0) { return settings().curve_n[std::size_t(ch)]; }
    // A curve of channel 0 with these points, set as a step of its own.
    void set_points(std::initializer_list<std::array<float, 2>> ps) {
        // Works on a copy and writes it back through layer_set, so the change lands in the
        // history. At most 16 points fit the array; entries past the new count keep their old
        // values.
        Adjust a = settings();
        a.curve_n[0] = std::uint8_t(ps.size());
        std::size_t i = 0;
        for (auto p : ps) a.curve[0][i++] = p;
        imagecore::Props p = active()->props;
        p.adjust = a;
        imagecore::layer_set(doc(), doc().active, p, "Curves", 0);
    }
};

TEST_F(Curve_Edits, APressBetweenTheEndsAddsAPointThatTheDragMovesAsOneStep) {
    const std::size_t before = steps().size();
    // The press adds a point at index 1, between the two ends. The batch stops without a release,
    // so the drag stays open and the next batch goes on moving the same point.
    send(Curve_Drag{}.press(0.5f, 0.3f).move(0.55f, 0.35f).done());
    send(Curve_Drag{}.move(0.6f, 0.7f).release(0.6f, 0.7f).done());
    ASSERT_EQ(n(), 3);
    EXPECT_NEAR(points()[1][0], 0.6f, 1e-5f);
    EXPECT_NEAR(points()[1][1], 0.7f, 1e-5f);
    EXPECT_EQ(points()[2], (std::array<float, 2>{1, 1}));
    // −1 means that no point is being dragged.
    EXPECT_EQ(s.curve_drag, -1);
    ASSERT_EQ(steps().size(), before + 1) << "the samples after the release's batch began stay in the drag's step";
    EXPECT_EQ(steps().back(), "Curves");

    // The next drag is a step of its own; a press within 0.05 of a point drags it.
    send(Curve_Drag{}.press(0.62f, 0.68f).move(0.4f, 0.5f).release(0.4f, 0.5f).done());
    // The press at (0.62, 0.68) is about 0.028 from the point at (0.6, 0.7), so it takes hold of
    // that point and the count stays at 3.
    EXPECT_EQ(n(), 3);
    EXPECT_NEAR(points()[1][0], 0.4f, 1e-5f);
    EXPECT_EQ(steps().size(), before + 2);
    imagecore::undo(doc());
    EXPECT_NEAR(points()[1][0], 0.6f, 1e-5f);
}

TEST_F(Curve_Edits, TheEndsStayTheEndsAndKeepTheirNeighboursApart) {
    set_points({{0.2f, 0.1f}, {0.5f, 0.5f}, {0.8f, 0.9f}});
    // Both presses are more than 0.05 from every point and outside the range 0.2 to 0.8, so they
    // neither grab nor add.
    send(Curve_Drag{}.press(0.1f, 0.6f).press(0.95f, 0.2f).done());
    EXPECT_EQ(n(), 3) << "a press left of the first point or right of the last adds nothing";
    EXPECT_EQ(s.curve_drag, -1);

    // The last point dragged far left stops 0.01 right of its neighbour; dragged out of
    // the square it stays.
    send(Curve_Drag{}.press(0.8f, 0.9f).move(0.1f, 0.95f).move(1.5f, 1.5f).release(1.5f, 1.5f).done());
    // The last sample, (1.5, 1.5), is far enough out to remove an inner point. An end is held at
    // (1, 1) instead, and the count stays at 3.
    ASSERT_EQ(n(), 3);
    EXPECT_NEAR(points()[2][0], 1.0f, 1e-5f);
    EXPECT_NEAR(points()[2][1], 1.0f, 1e-5f);
    // The same pull to the left, this time released there. The neighbour is at 0.5, so the end
    // stops at 0.5 + 0.01 = 0.51.
    send(Curve_Drag{}.press(1.0f, 1.0f).move(0.1f, 0.95f).release(0.1f, 0.95f).done());
    EXPECT_NEAR(points()[2][0], 0.51f, 1e-5f);
    // The first point cannot go below 0.
    send(Curve_Drag{}.press(0.2f, 0.1f).move(-0.05f, -0.05f).release(-0.05f, -0.05f).done());
    EXPECT_EQ(n(), 3);
    EXPECT_EQ(points()[0], (std::array<float, 2>{0, 0}));
}

TEST_F(Curve_Edits, AnInnerPointDraggedOutIsTakenAwayAndSixteenTakeNoMore) {
    set_points({{0, 0}, {0.3f, 0.3f}, {0.6f, 0.6f}, {1, 1}});
    // 1.05 is 0.05 above the square, which is still inside the margin. No release follows, so the
    // next batch continues this drag.
    send(Curve_Drag{}.press(0.3f, 0.3f).move(0.3f, 1.05f).done());
    EXPECT_EQ(n(), 4) << "within 0.1 of the square it is kept";
    // 1.2 is 0.2 above the square, so the point goes. If the drag lived on with index 1, the move
    // to 0.5 would pull along the point from 0.6 that has slid into that place.
    send(Curve_Drag{}.move(0.3f, 1.2f).move(0.5f, 0.5f).release(0.5f, 0.5f).done());
    ASSERT_EQ(n(), 3);
    EXPECT_NEAR(points()[1][0], 0.6f, 1e-5f) << "the later points move down, and the drag ends with the removal";
    EXPECT_EQ(points()[2], (std::array<float, 2>{1, 1}));

    std::initializer_list<std::array<float, 2>> sixteen = {{0, 0},        {0.06f, 0.1f}, {0.12f, 0.1f}, {0.18f, 0.1f},
                                                           {0.24f, 0.1f}, {0.3f, 0.1f},  {0.36f, 0.1f}, {0.42f, 0.1f},
                                                           {0.48f, 0.1f}, {0.54f, 0.1f}, {0.6f, 0.1f},  {0.66f, 0.1f},
                                                           {0.72f, 0.1f}, {0.78f, 0.1f}, {0.84f, 0.1f}, {1, 1}};
    set_points(sixteen);
    // x = 0.9 lies between the points at 0.84 and 1 and more than 0.05 from both, so this press
    // would add a point if the curve were not full.
    send(Curve_Drag{}.press(0.9f, 0.5f).move(0.9f, 0.6f).release(0.9f, 0.6f).done());
    EXPECT_EQ(n(), 16);
    EXPECT_NEAR(points()[15][0], 1.0f, 1e-6f);
}

TEST_F(Curve_Edits, TheChannelShownIsTheOneEditedAndAMoveWithoutTheButtonDragsNothing) {
    send(msg::Adj_Channel{2});
    send(Curve_Drag{}.press(0.5f, 0.8f).release(0.5f, 0.8f).done());
    EXPECT_EQ(n(2), 3);
    EXPECT_EQ(n(0), 2);
    EXPECT_NEAR(points(2)[1][1], 0.8f, 1e-5f);

    // Grabs the point added above and leaves the drag open. The hover that follows is at (0.5,
    // 0.1) with no button held, so the point would fall to 0.1 if it followed.
    send(Curve_Drag{}.press(0.5f, 0.8f).done());
    veska::Pointer_Sample hover{.kind = veska::Sample_Kind::Move, .pos = {100, 180}};
    send(msg::Curve_Samples{{hover}, {200, 200}});
    EXPECT_NEAR(points(2)[1][1], 0.8f, 1e-5f);

    // On a pixel layer the samples change nothing.
    send(Curve_Drag{}.release(0.5f, 0.8f).done());
    // The front of the stack is the picture's pixel layer. The history is noted after this
    // selection, so the comparison covers the samples alone.
    update(s, msg::Layer_Select{doc().stack.front().id});
    const auto before = steps();
    send(Curve_Drag{}.press(0.5f, 0.2f).release(0.5f, 0.2f).done());
    EXPECT_EQ(steps(), before);
}

}  // namespace

namespace {

// The counts are four runs of 256 bins: red, green, blue, then luminance. A pixel counts when its
// alpha is at least half, so of the three here 127 is left out and 128 is kept.
TEST(Histo_Count, BinsAlphaAndFormats) {
    const std::vector<std::uint8_t> red8{255, 0, 0, 255, 9, 9, 9, 127, 0, 0, 255, 128};
    auto h = histo_count(red8, gpu::Canvas_Format::RGBA8);
    ASSERT_EQ(h.size(), histo_bins);
    EXPECT_EQ(h[255], 1u);        // red
    EXPECT_EQ(h[0], 1u);          // the blue pixel's red; the one of alpha 127 is left out
    EXPECT_EQ(h[256 + 0], 2u);    // green
    EXPECT_EQ(h[512 + 255], 1u);  // blue
    EXPECT_EQ(h[768 + 76], 1u);   // the red pixel's luminance, 0.299 × 255
    EXPECT_EQ(h[768 + 29], 1u);   // the blue pixel's, 0.114 × 255
    // Two pixels count, once in each of the four runs, which makes 8.
    std::uint32_t total = 0;
    for (std::uint32_t c : h) total += c;
    EXPECT_EQ(total, 8u);

    auto f32 = [](std::array<float, 4> v) {
        std::vector<std::uint8_t> b(16);
        std::memcpy(b.data(), v.data(), 16);
        return b;
    };
    // A channel of 0.5 is 127.5 on the 255 scale and goes up into bin 128.
    EXPECT_EQ(histo_count(f32({0.5f, 0.5f, 0.5f, 0.5f}), gpu::Canvas_Format::RGBA32F)[128], 1u);  // exactly half counts
    EXPECT_EQ(histo_count(f32({0.5f, 0.5f, 0.5f, 0.4999f}), gpu::Canvas_Format::RGBA32F)[128], 0u);
    // A one-channel format has no alpha to leave a pixel out by; its byte 200 lands in luminance
    // bin 200.
    EXPECT_EQ(histo_count(std::vector<std::uint8_t>{200}, gpu::Canvas_Format::R8)[768 + 200], 1u);
}

struct Histo_Follow : Adjust_Msgs {
    // Answers the read in flight with the scratch canvas's pixels and counts them.
    void answer() {
        // A failed ASSERT returns from this helper but not from its caller, so the tests wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop there as well.
        ASSERT_TRUE(s.histo_pending);
        const veska::Canvas beneath = imagecore::scratch(doc(), 11, 0);
        const veska::Canvas_Entry* e = veska::canvas_entry(&host, beneath);
        ASSERT_TRUE(e);
        // The active layer's id fills the upper 32 bits and the history serial the lower part, so
        // selecting another layer or adding a step gives a new key.
        const std::uint64_t key = std::uint64_t(doc().active) << 32 | imagecore::current_serial(doc());
        veska::Canvas_Read r{.canvas = beneath, .w = e->size[0], .h = e->size[1], .format = std::uint8_t(e->format),
                             .pixels = e->pixels, .ok = true};
        // The read is answered with a job command. The test does not run that job; it counts the
        // pixels itself and sends the result under the same key.
        Cmd job = update(s, msg::Adjust{msg::Histo_Read{r, key}});
        EXPECT_EQ(job.core.kind, veska::Cmd_Kind::Job);
        update(s, msg::Adjust{msg::Histo_Made{histo_count(e->pixels, e->format), key}});
        EXPECT_FALSE(s.histo_pending);
        EXPECT_EQ(s.histo_key, key);
    }
    std::uint32_t green_0() { return s.histogram[256]; }  // the red pixels; the rest is white
};

TEST_F(Histo_Follow, CountsWhatLiesBeneathAndRecountsOnlyWhenTheKeyMoves) {
    // Paints 4 × 2 = 8 red pixels straight into the canvas, behind the document's back, so the
    // whole picture must be marked dirty for the change to be taken up.
    veska::canvas_fill(&host, imagecore::layer(doc(), doc().active)->canvas, 0, 0, 4, 2, {1, 0, 0, 1});
    doc().dirty = imagecore::doc_rect(doc());
    send(msg::Adjust_New{Adjust_Kind::Levels});
    ASSERT_NO_FATAL_FAILURE(answer());
    EXPECT_EQ(green_0(), 8u);
    // Red and white both have full red, so all 128 pixels fall in this bin.
    EXPECT_EQ(s.histogram[255], 16u * 8);
    EXPECT_EQ(s.histogram[768 + 76], 8u);
    EXPECT_EQ(s.histogram[768 + 255], 16u * 8 - 8);  // the white rest
    const std::uint32_t first = doc().active;

    send(msg::Adj_Channel{1});  // no step: nothing asked
    EXPECT_FALSE(s.histo_pending);
    send(msg::Adjust_Num{0.5f, tag(2, 0, 2)});  // a Levels change is a step
    ASSERT_NO_FATAL_FAILURE(answer());

    // This kind asks for no counts, neither when the layer is made nor when a number changes,
    // although both alter the key.
    send(msg::Adjust_New{Adjust_Kind::Brightness_Contrast});
    EXPECT_FALSE(s.histo_pending);
    send(msg::Adjust_Num{20, tag(0)});
    EXPECT_FALSE(s.histo_pending);

    send(msg::Adjust_New{Adjust_Kind::Curves});  // above the other two: both lie beneath
    ASSERT_NO_FATAL_FAILURE(answer());
    // Going back to the Levels layer changes the id in the key, so a new read is asked for. It
    // sees just the picture under that layer, hence 8 again.
    update(s, msg::Layer_Select{first});
    ASSERT_NO_FATAL_FAILURE(answer());
    EXPECT_EQ(green_0(), 8u);
}

TEST_F(Histo_Follow, AFailedReadOnlyClearsThePendingMarkAndTheNextMessageAsksAgain) {
    send(msg::Adjust_New{Adjust_Kind::Threshold});
    ASSERT_TRUE(s.histo_pending);
    const auto before = s.histogram;
    // An empty read stands for one that failed: the old counts stay, and the mark is cleared and
    // then set again within this one update.
    update(s, msg::Adjust{msg::Histo_Read{veska::Canvas_Read{}, 1}});
    EXPECT_EQ(s.histogram, before);
    EXPECT_TRUE(s.histo_pending) << "asked again at once by the same message's follow";
    update(s, msg::Adjust{msg::Histo_Made{{}, 5}});  // a count without memory keeps the old counts
    EXPECT_EQ(s.histogram, before);
    // Taking over the key 5 without its counts would make the old histogram pass for the one
    // belonging to that key.
    EXPECT_NE(s.histo_key, 5u);
}

}  // namespace

}  // namespace adjust_test
