// The fills through the update step on the CPU host: the paint bucket and the magic wand
// from the click through the readback and the flood to the step, their refusals and the
// stale result; the gradient from the drag through its renderer to the laying, within the
// selection, and refused when its layer went away.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using imagecore::Rect;
using imagecore::Select_Op;
using veska::Mod;
using veska::Sample_Kind;

namespace fill_test {
namespace {

// The picture's size in texels. sample() centres on it and at() uses W as its row stride, so both
// hold just for canvases that are W wide.
constexpr std::int64_t W = 64, H = 36;

// Depth first, the command itself before its children, giving the first match or null. The pointer
// points into the tree passed in, so that command must outlive it; a temporary lasts to the end of
// the full expression, which is enough for a find() inside one EXPECT.
const veska::Cmd_Core* find(const veska::Cmd_Core& c, veska::Cmd_Kind kind) {
    if (c.kind == kind) return &c;
    for (const auto& sub : c.cmds)
        if (const auto* f = find(sub, kind)) return f;
    return nullptr;
}

// Plays the toolkit's part by hand: a test sends messages to update(), looks into the command that
// comes back, answers its readback from the CPU host, runs the worker's function on the spot and
// hands the result back. Nothing runs on another thread, so a test can put an edit between two
// stages at will.
struct Fills : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        // sample() takes 400, 300 as the middle of the view, half of this size, so the two must
        // change together.
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, W, H));
        update(s, msg::Zoom_Fit{});
        s.fg = {1, 0, 0, 1};
        // A black ring on the white layer: outside 10..29 × 6..25, inside 13..26 × 9..22.
        rect_on(10, 6, 20, 20, {0, 0, 0, 1});
        // The white square leaves a ring three texels thick: 10..12 and 27..29 across, 6..8 and
        // 23..25 down. Inside and outside are the same white, so nothing but the ring can stop a
        // flood.
        rect_on(13, 9, 14, 14, {1, 1, 1, 1});
    }
    imagecore::Document& doc() { return *s.doc; }
    // Looked up at each call, so it follows the active layer when a test adds, groups or selects
    // layers.
    veska::Canvas layer_canvas() { return imagecore::layer(doc(), doc().active)->canvas; }
    // Writes to the canvas through the host, beneath the document: no step is recorded, which is
    // why the history is still empty when a test begins. The document can't notice such a write,
    // so the whole picture is marked dirty by hand.
    void rect_on(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::array<float, 4> c) {
        veska::canvas_fill(&host, layer_canvas(), x, y, w, h, c);
        imagecore::doc_dirty(doc(), imagecore::doc_rect(doc()));
    }
    // The bytes of one texel, from the active layer when c is 0, or from another canvas such as
    // the selection, whose coverage the tests read in the first channel. Texel (20, 16) starts at
    // byte (16 * 64 + 20) * 4 = 4176.
    std::array<std::uint8_t, 4> at(std::int64_t x, std::int64_t y, veska::Canvas c = 0) {
        const auto& px = veska::canvas_entry(&host, c ? c : layer_canvas())->pixels;
        const auto i = std::size_t(y * W + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }
    // Takes p in picture texels and gives the view position the update step expects, undoing the
    // fitted view that SetUp asked for.
    veska::Pointer_Sample sample(Sample_Kind kind, std::array<float, 2> p, veska::Mods mods = {}) {
        // View units to one picture texel: the zoom is in device pixels, so the device scale is
        // divided out.
        const float per = effective_zoom(s) / device_scale(s);
        veska::Pointer_Sample e;
        e.kind = kind;
        // The picture's middle, (32, 18), lands on the view's middle. With per at 2, (20, 16)
        // becomes 400 + (20 - 32) * 2 = 376 across and 300 + (16 - 18) * 2 = 296 down.
        e.pos = {400 + (p[0] - float(W) / 2) * per, 300 + (p[1] - float(H) / 2) * per};
        e.button = veska::Mouse_Button::Left;
        // A release names the button that went up but holds none down, so buttons stays empty for
        // it.
        if (kind != Sample_Kind::Release) e.buttons = {veska::Mouse_Button::Left};
        e.mods = mods;
        return e;
    }
    // Press and release go in one batch, and the command returned is that batch's; the one from
    // picking the tool is dropped.
    Cmd click(Tool tool, std::array<float, 2> p, veska::Mods mods = {}) {
        update(s, msg::Pick_Tool{tool});
        return update(s, msg::Samples{{sample(Sample_Kind::Press, p, mods), sample(Sample_Kind::Release, p, mods)}});
    }
    // Answers a readback as the toolkit would, from the canvas it names.
    Cmd answer(const Cmd& asked) {
        const veska::Cmd_Core* r = find(asked.core, veska::Cmd_Kind::Canvas_Read);
        // EXPECT and a return by hand, since gtest's ASSERT macros can't be used in a function
        // that returns a value.
        EXPECT_TRUE(r);
        if (!r) return {};
        const veska::Canvas_Entry* e = veska::canvas_entry(&host, r->canvas);
        // The answer below is the canvas's whole pixel store from 0, 0, so it fits just a request
        // for full rows; read_of() further down cuts out a part instead.
        EXPECT_EQ(r->w, W);
        veska::Canvas_Read read{.canvas = r->canvas, .x = 0, .y = 0, .w = W, .h = H,
                                .format = std::uint8_t(e->format), .pixels = e->pixels, .ok = true};
        return update(s, msg::Fill{msg::Flood_Read{read, 0}});
    }
    // The worker's run, then its result handed back.
    void work_and_apply() {
        // A fatal failure leaves this function but not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(s.flood_job);
        // A second owner: the state lets go of its flood_job while it handles the result, and the
        // message still needs the job.
        auto job = s.flood_job;
        flood_work(*job);
        update(s, msg::Fill{msg::Flooded{job}});
    }
    // The whole path in one call: click, readback, answer, job, flood, result. It demands that a
    // readback and then a job are asked for, so it suits clicks that get as far as the worker,
    // even if the result is refused afterwards.
    void fill_at(Tool tool, std::array<float, 2> p, veska::Mods mods = {}) {
        Cmd c = click(tool, p, mods);
        Cmd j = answer(c);
        // The job in the command is looked for but not run from there; work_and_apply() calls the
        // same work on the state's job.
        ASSERT_TRUE(find(j.core, veska::Cmd_Kind::Job));
        work_and_apply();
    }
    // Copies the names into strings of their own, so a list taken before an edit can be compared
    // with one taken after it.
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
};

TEST_F(Fills, TheBucketFillsInsideTheRingAndLeavesTheRingAndOutside) {
    // (20, 16) is on the white inside. The flood must stop at the ring although the white beyond
    // it matches just as well.
    ASSERT_NO_FATAL_FAILURE(fill_at(Tool::Bucket, {20, 16}));
    EXPECT_FALSE(s.flood_job);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Paint Bucket"}));
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x) {
            const bool inside = x >= 13 && x <= 26 && y >= 9 && y <= 22;
            // Inside is taken out first, because the ring's outer bounds, 10..29 by 6..25, contain
            // it too.
            const bool ring = !inside && x >= 10 && x <= 29 && y >= 6 && y <= 25;
            const std::array<std::uint8_t, 4> want = inside ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                      : ring ? std::array<std::uint8_t, 4>{0, 0, 0, 255}
                                                             : std::array<std::uint8_t, 4>{255, 255, 255, 255};
            // Fatal, so a wrong fill reports its first bad texel and not up to 64 * 36 = 2304 of
            // them.
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    // Undone on the document itself, without a message: one undo must bring the white back, as the
    // bucket made one step.
    imagecore::undo(doc());
    EXPECT_EQ(at(20, 16), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(Fills, TheBucketPaintsOnlyInsideTheSelection) {
    update(s, msg::Pick_Tool{Tool::Marquee});
    // Selects columns 0..19 over the full height, which cuts through the ring's inside at 13..26.
    // Both texels checked below are therefore in the flood, but just the one at 15 is selected.
    update(s, msg::Samples{{sample(Sample_Kind::Press, {0, 0}), sample(Sample_Kind::Move, {20, 36}),
                            sample(Sample_Kind::Release, {20, 36})}});
    ASSERT_TRUE(doc().sel_on);
    ASSERT_NO_FATAL_FAILURE(fill_at(Tool::Bucket, {15, 15}));
    EXPECT_EQ(at(15, 15), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(25, 15), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "filled colour, not selected";
}

TEST_F(Fills, TheWandSelectsAndCombinesByItsModifiers) {
    ASSERT_NO_FATAL_FAILURE(fill_at(Tool::Wand, {20, 16}));
    ASSERT_TRUE(doc().sel_on);
    // One texel more on each side than the inside, 13..26 by 9..22: the corner moves to 12, 8 and
    // the side grows from 14 to 14 + 2 = 16.
    EXPECT_EQ(doc().sel_rect, (Rect{12, 8, 16, 16})) << "the inside grown by its soft edge";
    EXPECT_EQ(at(20, 16, doc().sel)[0], 255);
    EXPECT_EQ(at(5, 5, doc().sel)[0], 0);
    EXPECT_EQ(at(20, 16), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "the wand paints nothing";
    // (2, 2) is outside the ring, so this flood covers the outer white. Adding must keep the
    // inside from the first click, which is checked after it.
    ASSERT_NO_FATAL_FAILURE(fill_at(Tool::Wand, {2, 2}, veska::Mods{Mod::Shift}));
    EXPECT_EQ(at(5, 5, doc().sel)[0], 255) << "Shift adds the outside";
    EXPECT_EQ(at(20, 16, doc().sel)[0], 255);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Magic Wand", "Magic Wand"}));
    update(s, msg::Deselect{});
    // Counted after Deselect, so that whatever Deselect itself records isn't taken for a step of
    // the wand.
    const auto before = steps().size();
    ASSERT_NO_FATAL_FAILURE(fill_at(Tool::Wand, {2, 2}, veska::Mods{Mod::Alt}));
    EXPECT_FALSE(doc().sel_on) << "nothing to subtract from";
    EXPECT_EQ(steps().size(), before);
}

TEST_F(Fills, AnEditWhileTheFloodRunsRefusesTheResult) {
    // The click and the answered readback leave the flood in flight, with its pixels already taken
    // from the picture as it was.
    Cmd c = click(Tool::Bucket, {20, 16});
    answer(c);
    update(s, msg::Fill{msg::Contiguous_Set{false}});
    update(s, msg::Select_All{});  // a step meanwhile
    // Taken after the meanwhile edit, so the comparison below shows that the late result adds
    // nothing, with the edit's own step in both lists.
    const auto before = steps();
    ASSERT_NO_FATAL_FAILURE(work_and_apply());
    EXPECT_EQ(s.status, "The picture changed meanwhile: click again.");
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(at(20, 16), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_FALSE(s.flood_job) << "the next click starts again";
    EXPECT_TRUE(find(click(Tool::Bucket, {20, 16}).core, veska::Cmd_Kind::Canvas_Read));
}

TEST_F(Fills, ClicksThatStartNothing) {
    const std::size_t layers = doc().stack.size();
    // Off the picture (the last column and row are on it), and while a flood is in flight.
    EXPECT_FALSE(find(click(Tool::Wand, {float(W) + 0.2f, 3}).core, veska::Cmd_Kind::Canvas_Read));
    EXPECT_FALSE(s.flood_job);
    // (63.5, 35.5) is within the last texel, (63, 35). This readback is left unanswered on
    // purpose, which keeps the flood in flight for the next click.
    EXPECT_TRUE(find(click(Tool::Wand, {float(W) - 0.5f, float(H) - 0.5f}).core, veska::Cmd_Kind::Canvas_Read));
    EXPECT_FALSE(find(click(Tool::Wand, {3, 3}).core, veska::Cmd_Kind::Canvas_Read)) << "one flood at a time";
    update(s, msg::Fill{msg::Flood_Read{veska::Canvas_Read{}, 0}});  // a failed read
    EXPECT_FALSE(s.flood_job);
    EXPECT_EQ(s.status, "");

    update(s, msg::Layer_Lock{true});
    click(Tool::Bucket, {3, 3});
    EXPECT_EQ(s.status, "This layer is locked.");
    EXPECT_FALSE(s.flood_job);
    EXPECT_TRUE(find(click(Tool::Wand, {3, 3}).core, veska::Cmd_Kind::Canvas_Read)) << "the wand only reads";
    // Dropped by hand because the readback above is not answered; otherwise later clicks would be
    // turned away by the one-at-a-time rule and not for the reason under test.
    s.flood_job.reset();
    update(s, msg::Layer_Lock{false});

    update(s, msg::Layer_Group{});
    // The group adds one entry to the stack and is the active layer from here on, and it has no
    // pixels of its own to read.
    ASSERT_EQ(doc().stack.size(), layers + 1);
    click(Tool::Wand, {3, 3});
    EXPECT_EQ(s.status, "Choose a layer with pixels, or tick \u201cAll layers\u201d.");
    // With this on, the wand can work while a group is active, since it no longer depends on the
    // active layer's pixels. The bucket below is still refused: it has to paint on the active
    // layer whatever it reads.
    update(s, msg::Fill{msg::All_Layers_Set{true}});
    Cmd all = click(Tool::Wand, {3, 3});
    const auto* r = find(all.core, veska::Cmd_Kind::Canvas_Read);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->canvas, doc().composite) << "all layers: the composite";
    s.flood_job.reset();
    click(Tool::Bucket, {3, 3});
    EXPECT_EQ(s.status, "A group can't be painted on: choose one of its layers.");
}

TEST_F(Fills, TheBucketOnAMissingMaskExplainsAtApply) {
    // Set straight on the state, with no mask on the layer. The click, the readback and the flood
    // go through as usual, and the refusal comes when the result is laid.
    s.on_mask = true;
    ASSERT_NO_FATAL_FAILURE(fill_at(Tool::Bucket, {20, 16}));
    EXPECT_EQ(s.status, "This layer can't be painted on.");
    EXPECT_TRUE(steps().empty());
}

struct Gradients : Fills {
    // Drags in one batch and gives the job that the command carries, or null when the drag started
    // none. The caller then runs gradient_work() and sends the result, so it can change the
    // picture in between.
    std::shared_ptr<Gradient_Job> drag(std::array<float, 2> from, std::array<float, 2> to) {
        update(s, msg::Pick_Tool{Tool::Gradient});
        Cmd c = update(s, msg::Samples{{sample(Sample_Kind::Press, from), sample(Sample_Kind::Move, to),
                                        sample(Sample_Kind::Release, to)}});
        const veska::Cmd_Core* j = find(c.core, veska::Cmd_Kind::Job);
        if (!j) return nullptr;
        auto data = j->data;  // a copy, as a command copied
        // The peek gives a pointer into data, which dies with this function. Returning a copy of
        // the shared pointer keeps the job alive for the caller.
        auto* job = veska::job_peek<std::shared_ptr<Gradient_Job>>(data);
        return job ? *job : nullptr;
    }
};

TEST_F(Gradients, RenderedAndLaidWithinTheSelectionAsOneStep) {
    update(s, msg::Pick_Tool{Tool::Marquee});
    update(s, msg::Samples{{sample(Sample_Kind::Press, {0, 0}), sample(Sample_Kind::Move, {32, 36}),
                            sample(Sample_Kind::Release, {32, 36})}});
    update(s, msg::Fill{msg::Gradient_Set{imagecore::Gradient_Kind::Linear}});
    s.fg = {0, 0, 0, 1};
    s.bg = {1, 1, 1, 1};
    // The line runs across the whole picture while the selection covers its left half, so the ramp
    // is set by the drag and not squeezed into the selection.
    auto job = drag({0, 18}, {64, 18});
    ASSERT_TRUE(job);
    EXPECT_EQ(s.busy_text, "Working\u2026");
    EXPECT_FALSE(s.gradient_preview);
    // The job covers the selection's box alone, so its rows are 32 texels long and not W.
    EXPECT_EQ(job->r, (Rect{0, 0, 32, 36}));
    EXPECT_EQ(job->c0, (std::array<float, 4>{0, 0, 0, 1}));
    gradient_work(*job);
    update(s, msg::Fill{msg::Gradient_Made{job}});
    EXPECT_EQ(s.busy_text, "");
    EXPECT_EQ(steps().back(), "Gradient");
    // Rendered again from the job's own inputs. The comparison thus checks that the texels were
    // laid in the right place, not that the ramp itself is right. Rows are job->r.w wide: (20, 16)
    // starts at byte (16 * 32 + 20) * 4 = 2128.
    const auto want = imagecore::gradient_texels(job->kind, job->from, job->to, job->c0, job->c1, job->r, job->format);
    for (std::int64_t x = 0; x < 32; ++x) ASSERT_EQ(at(x, 3)[0], want[std::size_t(3 * 32 + x) * 4]) << x;
    EXPECT_EQ(at(40, 3), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "outside the selection";
    EXPECT_EQ(at(20, 16)[0], want[std::size_t(16 * 32 + 20) * 4]) << "over the ring too";
}

TEST_F(Gradients, ShortLinesLockedLayersAndAVanishedLayer) {
    // Half a texel each way is a line of about 0.71.
    EXPECT_FALSE(drag({5, 5}, {5.5f, 5.5f})) << "shorter than a pixel";
    update(s, msg::Layer_Lock{true});
    EXPECT_FALSE(drag({5, 5}, {30, 5}));
    EXPECT_EQ(s.status, "This layer is locked.");
    update(s, msg::Layer_Lock{false});
    const auto before = steps();
    auto job = drag({5, 5}, {30, 5});
    ASSERT_TRUE(job);
    // A second layer comes first, so the picture still has one when the gradient's own layer is
    // deleted. That layer is then selected by the id the job holds, because the delete message
    // names none.
    update(s, msg::Layer_New{});
    update(s, msg::Layer_Select{job->layer});
    update(s, msg::Layer_Delete{});
    gradient_work(*job);
    // After the layer edits, so their steps are in both lists and just a step by the gradient
    // would make them differ.
    const auto meanwhile = steps();
    update(s, msg::Fill{msg::Gradient_Made{job}});
    EXPECT_EQ(s.status, "Couldn't lay the gradient: the picture may have changed meanwhile.");
    EXPECT_EQ(steps(), meanwhile);
}

TEST_F(Gradients, OnAMaskTheColoursBecomeGreyAndToClearFillsEvenly) {
    update(s, msg::Mask_Add{});
    s.on_mask = true;
    s.fg = {1, 0, 0, 1};
    update(s, msg::Fill{msg::To_Clear_Set{true}});
    auto job = drag({0, 0}, {40, 0});
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->on_mask);
    // A mask holds one value, so the colour becomes its luminance: for pure red 1 * 0.2126, with
    // green and blue adding nothing.
    EXPECT_FLOAT_EQ(job->c0[0], 0.2126f);
    // Both ends have the same grey, so a mask gets an even fill where the same setting on a layer
    // would fade out.
    EXPECT_EQ(job->c0, job->c1);
}

}  // namespace

namespace {

// A readback answered from the CPU canvas it names, over its rectangle.
veska::Canvas_Read read_of(veska::Canvas_Host& host, const veska::Cmd_Core& c) {
    // Unlike Fills::answer(), this honours the rectangle asked for and packs its rows tightly,
    // without the rest of the canvas's row.
    const veska::Canvas_Entry* e = veska::canvas_entry(&host, c.canvas);
    veska::Canvas_Read r{.canvas = c.canvas, .x = c.x, .y = c.y, .w = c.w, .h = c.h,
                         .format = std::uint8_t(e->format), .pixels = {}, .ok = true};
    const auto bpp = std::size_t(imagecore::format_bytes(e->format));
    // The stride is the canvas's width, not c.w. For x 2, y 1, w 3 on a 64 wide canvas of 4 bytes
    // a texel, the row copied is bytes (64 + 2) * 4 = 264 up to (64 + 5) * 4 = 276.
    for (std::int64_t y = c.y; y < c.y + c.h; ++y)
        r.pixels.insert(r.pixels.end(), e->pixels.begin() + std::ptrdiff_t((y * e->size[0] + c.x) * std::int64_t(bpp)),
                        e->pixels.begin() + std::ptrdiff_t((y * e->size[0] + c.x + c.w) * std::int64_t(bpp)));
    return r;
}

// Gathers the readbacks in tree order. The pointers point into c, so the command must stay alive
// as long as they are used.
void reads_of(const veska::Cmd_Core& c, std::vector<const veska::Cmd_Core*>& out) {
    if (c.kind == veska::Cmd_Kind::Canvas_Read) out.push_back(&c);
    for (const auto& sub : c.cmds) reads_of(sub, out);
}

// The largest channel difference from pure red.
int far_from_red(std::array<std::uint8_t, 4> px) {
    // Pure red gives 0 and white max(0, 255, 255) = 255. Alpha is not looked at.
    return std::max({255 - int(px[0]), int(px[1]), int(px[2])});
}

// A repair takes two readbacks before its job starts, so this adds to Fills a way to answer them
// both and to run the repair's work in place of the worker.
struct Repairs : Fills {
    void SetUp() override {
        Fills::SetUp();
        // Stripes over the whole layer, and a red blot in the middle of the ring's inside.
        for (std::int64_t x = 0; x < W; x += 8) rect_on(x, 0, 4, H, {0.2f, 0.3f, 0.8f, 1});
        // The blot covers 18..21 by 14..17. It lies half on the stripe at 16..19 and half on the
        // gap after it, so there is a pattern to carry on through the hole.
        rect_on(18, 14, 4, 4, {1, 0, 0, 1});
    }
    // Answers every readback the command asks for; the last answer's command.
    Cmd answer_all(const Cmd& asked) {
        std::vector<const veska::Cmd_Core*> reads;
        reads_of(asked.core, reads);
        EXPECT_FALSE(reads.empty());
        Cmd last;
        // The tag goes back as it came, since it tells the update step which read is being
        // answered. Earlier commands are overwritten: the job is expected from the last answer.
        for (const auto* r : reads) last = update(s, msg::Fill{msg::Fix_Read{read_of(host, *r), r->tag}});
        return last;
    }
    // The repair job's work, then its result handed back.
    void repair() {
        ASSERT_TRUE(s.fix_job);
        auto job = s.fix_job;
        // A repair can fail for want of material, so the outcome travels in the job and the update
        // step decides what to say.
        job->ok = imagecore::fix_run(job->pixels, job->fix);
        update(s, msg::Fill{msg::Fixed{job}});
    }
    // Drags a marquee between two picture points. The far corner is exclusive: (18, 14) to (22,
    // 18) selects 4 by 4 texels.
    void select(std::array<float, 2> a, std::array<float, 2> b) {
        update(s, msg::Pick_Tool{Tool::Marquee});
        update(s, msg::Samples{{sample(Sample_Kind::Press, a), sample(Sample_Kind::Move, b), sample(Sample_Kind::Release, b)}});
    }
};

TEST_F(Repairs, ContentAwareFillReplacesTheSelectedBlotAsOneStep) {
    select({18, 14}, {22, 18});
    ASSERT_EQ(doc().sel_rect, (Rect{18, 14, 4, 4}));
    // A copy and not a reference, because the repair writes into these same pixels.
    const auto before = veska::canvas_entry(&host, layer_canvas())->pixels;
    const auto steps_before = steps();
    Cmd asked = update(s, msg::Fill{msg::Fill_Aware{}});
    EXPECT_EQ(s.busy_text, "Content-Aware Fill\u2026");
    ASSERT_TRUE(s.fix_job);
    // 18 - 48 and 14 - 48 fall below 0, while 22 + 48 = 70 and 18 + 48 = 66 pass 64 and 36, so the
    // picture's edges cut all four sides.
    EXPECT_EQ(s.fix_job->fix.r, (Rect{0, 0, W, H})) << "48 around, clipped to the picture";
    Cmd job = answer_all(asked);
    EXPECT_TRUE(find(job.core, veska::Cmd_Kind::Job)) << "started after both reads";
    ASSERT_NO_FATAL_FAILURE(repair());
    EXPECT_EQ(s.busy_text, "");
    EXPECT_EQ(steps().back(), "Content-Aware Fill");
    EXPECT_EQ(steps().size(), steps_before.size() + 1);
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x) {
            // The hole with two texels added round it: 18 - 2 = 16 to 21 + 2 = 23 across, 12 to 19
            // down. The repair may blend in that border, so its texels are checked by neither
            // branch below; beyond it nothing may change.
            const bool grown = x >= 16 && x <= 23 && y >= 12 && y <= 19 &&
                               std::max<std::int64_t>(16 - x, 0) + std::max<std::int64_t>(x - 23, 0) <= 2;
            const auto px = at(x, y);
            if (x >= 18 && x < 22 && y >= 14 && y < 18) {
                EXPECT_GT(far_from_red(px), 150) << "no red left at " << x << "," << y;
            } else if (!grown) {
                const std::size_t i = std::size_t(y * W + x) * 4;
                ASSERT_EQ(px, (std::array<std::uint8_t, 4>{before[i], before[i + 1], before[i + 2], before[i + 3]}))
                    << "outside the grown hole " << x << "," << y;
            }
        }
}

TEST_F(Repairs, AnUndoWhileTheRepairRunsLeavesNoStep) {
    select({18, 14}, {22, 18});
    answer_all(update(s, msg::Fill{msg::Fill_Aware{}}));
    // The blot and the stripes aren't in the history, so what there is to take back is the
    // selection the repair was started from.
    update(s, msg::Undo{});
    const auto meanwhile = steps();
    ASSERT_NO_FATAL_FAILURE(repair());
    EXPECT_EQ(s.status, "The picture changed meanwhile: try again.");
    EXPECT_EQ(steps(), meanwhile);
    EXPECT_FALSE(s.fix_job);
}

TEST_F(Repairs, RefusalsAndAFailedRead) {
    update(s, msg::Fill{msg::Fill_Aware{}});
    EXPECT_EQ(s.status, "Select what to fill first (the Lasso's good for it), then Content-Aware Fill.");
    select({18, 14}, {22, 18});
    Cmd asked = update(s, msg::Fill{msg::Fill_Aware{}});
    // These point into asked, which has to stay alive to the end: reads[1] is answered late, after
    // the next repair has begun.
    std::vector<const veska::Cmd_Core*> reads;
    reads_of(asked.core, reads);
    ASSERT_EQ(reads.size(), 2u);
    // One failed read gives up the whole repair, though the other is still unanswered.
    update(s, msg::Fill{msg::Fix_Read{veska::Canvas_Read{}, reads[0]->tag}});
    EXPECT_EQ(s.status, "Couldn't read the picture back from the graphics card.");
    EXPECT_FALSE(s.fix_job);
    EXPECT_EQ(s.busy_text, "");
    // The next repair is not fed the abandoned one's late answer.
    Cmd next = update(s, msg::Fill{msg::Fill_Aware{}});
    ASSERT_TRUE(s.fix_job);
    update(s, msg::Fill{msg::Fix_Read{read_of(host, *reads[1]), reads[1]->tag}});
    // The count of reads still awaited. It stays at 2 because the late answer carries the tag of
    // the repair that was given up.
    EXPECT_EQ(s.fix_job->reads, 2);
    s.fix_job.reset();

    update(s, msg::Layer_Group{});
    update(s, msg::Fill{msg::Fill_Aware{}});
    EXPECT_EQ(s.status, "A group can't be painted on: choose one of its layers.");
    EXPECT_FALSE(s.fix_job);
}

TEST_F(Repairs, TooLittleAroundTheHoleIsExplained) {
    // The hole is the whole picture, so no texel is left to copy from and the repair itself has to
    // fail.
    update(s, msg::Select_All{});
    answer_all(update(s, msg::Fill{msg::Fill_Aware{}}));
    const auto before = steps();
    ASSERT_NO_FATAL_FAILURE(repair());
    EXPECT_EQ(s.status, "There's too little round it to fill from. Try a smaller area, or the Clone Stamp.");
    EXPECT_EQ(steps(), before);
}

TEST_F(Repairs, TheMarginGrowsWithTheSelectionWithinItsBounds) {
    ASSERT_TRUE(new_document(s, 1200, 900, gpu::Canvas_Format::RGBA8, false));
    // The margin follows from the wanted boxes. Side 10: 500 - 48 = 452 and 10 + 2 * 48 = 106.
    // Side 300: 500 - 400 = 100 on the left, while the other sides end at the picture's edges.
    // Side 30 in the corner: a margin of 60, so 30 + 60 = 90, and what is cut off at 0 isn't added
    // on the far side.
    struct Case {
        Rect sel, want;
    } cases[] = {
        {{500, 400, 10, 10}, {452, 352, 106, 106}},     // 48 at least
        {{500, 400, 300, 100}, {100, 0, 1100, 900}},    // 400 at most, clipped
        {{0, 0, 30, 30}, {0, 0, 90, 90}},               // at the edge: not moved across
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> cover(std::size_t(c.sel.w * c.sel.h), 255);
        // Selected through the model and not by a drag, since sample() maps points for a W by H
        // picture and this one is 1200 by 900.
        imagecore::select_mask(doc(), {.origin = {int(c.sel.x), int(c.sel.y)}, .size = {int(c.sel.w), int(c.sel.h)}, .alpha = cover},
                               Select_Op::Replace, "Select");
        update(s, msg::Fill{msg::Fill_Aware{}});
        ASSERT_TRUE(s.fix_job);
        EXPECT_EQ(s.fix_job->fix.r, c.want);
        EXPECT_EQ(s.fix_job->fix.kind, imagecore::Fix_Kind::Fill);
        // The readbacks are left unanswered, as just the box matters here. Dropping the job makes
        // sure the next case is judged by its own.
        s.fix_job.reset();
    }
}

TEST_F(Repairs, TheHealingBrushRepairsAroundItsStrokeFromTheSource) {
    update(s, msg::Pick_Tool{Tool::Heal});
    s.brush_size = 6;
    // Alt and a click sets the source, so this batch is not a stroke.
    update(s, msg::Samples{{sample(Sample_Kind::Press, {40, 20}, veska::Mods{Mod::Alt}),
                            sample(Sample_Kind::Release, {40, 20}, veska::Mods{Mod::Alt})}});
    Cmd asked = update(s, msg::Samples{{sample(Sample_Kind::Press, {20, 16}), sample(Sample_Kind::Move, {21, 16}),
                                        sample(Sample_Kind::Release, {21, 16})}});
    ASSERT_TRUE(s.fix_job);
    EXPECT_FALSE(doc().stroke.active) << "the stroke's buffer is let go at once";
    const imagecore::Fix& fix = s.fix_job->fix;
    EXPECT_EQ(fix.kind, imagecore::Fix_Kind::Heal);
    // Where the stroke began less the source: 20 - 40 = -20 and 16 - 20 = -4.
    EXPECT_EQ(fix.from, (std::array<std::int64_t, 2>{-20, -4}));
    EXPECT_EQ(fix.radius, 8);
    EXPECT_FALSE(fix.dabs.empty());
    EXPECT_EQ(s.busy_text, "Healing Brush\u2026");
    // A second press while it runs starts nothing.
    update(s, msg::Samples{{sample(Sample_Kind::Press, {10, 10}), sample(Sample_Kind::Release, {10, 10})}});
    EXPECT_FALSE(doc().stroke.active);
    // The first stroke's reads, answered after the second press: that press must not have
    // disturbed the repair in flight.
    answer_all(asked);
    ASSERT_NO_FATAL_FAILURE(repair());
    EXPECT_EQ(steps().back(), "Healing Brush");
    const auto healed = at(20, 16);
    EXPECT_GT(far_from_red(healed), 60) << "the blot's red is healed away: " << int(healed[0]) << " " << int(healed[1])
                                        << " " << int(healed[2]);
}

}  // namespace

}  // namespace fill_test
