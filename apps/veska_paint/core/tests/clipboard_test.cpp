// Copy, Cut, Copy Merged and Paste on the CPU host: the picture the clipboard gets (its
// PNG decoded back), what a cut clears, and where a paste lands.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "veska/clip/clip_later.hpp"

using namespace veska_paint;
using imagecore::Bytes;

namespace clipboard_test {
namespace {

// Plays the toolkit's part around the update step: a Copy message comes back as canvas reads, the
// fixture fills them from the CPU host's pixels and sends them in as Copy_Read, and the last
// answer carries the command with the PNG to decode. A paste goes the other way, as a Pasted
// message holding a ready image. Tests on the fixture start from a 20 × 10 picture with one new
// layer, so history already holds one step.
struct Clipboard : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    std::uint32_t top = 0;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 20, 10));
        // A layer half red (left), half clear, over the white background.
        update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
        top = s.doc->active;
        veska::canvas_fill(&host, imagecore::layer(*s.doc, top)->canvas, 0, 0, 10, 10, {1, 0, 0, 1});
    }
    const Bytes& pixels(veska::Canvas c) { return veska::canvas_entry(&host, c)->pixels; }
    // Answers a copy's reads as the toolkit would; the clipboard's picture, decoded.
    std::optional<imagecore::Decoded> copy(bool cut, bool merged) {
        const bool selection = s.doc->sel_on;
        Cmd c = update(s, msg::Copy{cut, merged});
        // The copy's reads come first; the marching ants may ask for one of their own after them.
        std::vector<veska::Cmd_Core> reads;
        std::vector<veska::Cmd_Core> todo;
        todo.push_back(std::move(c.core));
        // Unpacks nested batches from the front so that commands keep their order: A followed by a
        // batch of B and C comes out as A, B, C.
        while (!todo.empty()) {
            veska::Cmd_Core one = std::move(todo.front());
            todo.erase(todo.begin());
            if (one.kind == veska::Cmd_Kind::Batch)
                todo.insert(todo.begin(), std::make_move_iterator(one.cmds.begin()), std::make_move_iterator(one.cmds.end()));
            else
                reads.push_back(std::move(one));
        }
        // One read is answered without a selection, two with one. Taking the smaller number
        // matters because resize would otherwise pad a short list with empty commands.
        reads.resize(std::min<std::size_t>(reads.size(), selection ? 2 : 1));
        Cmd last;
        for (const veska::Cmd_Core& r : reads) {
            if (r.kind != veska::Cmd_Kind::Canvas_Read) return std::nullopt;
            const auto* e = veska::canvas_entry(&host, r.canvas);
            const std::size_t bpp = imagecore::pixel_bytes(e->format);
            Bytes px;
            // Cuts the rows out of the canvas and packs them without gaps. On a canvas 20 wide
            // with 4 bytes a pixel, a read at (0, 5) that is 10 wide takes bytes 400 to 439 as its
            // first row.
            for (std::int64_t y = r.y; y < r.y + r.h; ++y)
                px.insert(px.end(), e->pixels.begin() + std::ptrdiff_t((y * e->size[0] + r.x) * std::int64_t(bpp)),
                          e->pixels.begin() + std::ptrdiff_t((y * e->size[0] + r.x + r.w) * std::int64_t(bpp)));
            // Only the answer to the final read is kept, as the picture's command is looked for
            // there. The read's own tag goes back with the pixels.
            last = update(s, msg::Copy_Read{{r.canvas, r.x, r.y, r.w, r.h, std::uint8_t(e->format), px, true},
                                            std::int64_t(r.tag)});
        }
        // A cut also schedules its safety copy beside the clipboard's picture.
        veska::Cmd_Core* image = &last.core;
        if (image->kind == veska::Cmd_Kind::Batch)
            for (veska::Cmd_Core& one : last.core.cmds)
                if (one.kind == veska::Cmd_Kind::Copy_Image) image = &one;
        if (image->kind != veska::Cmd_Kind::Copy_Image || !image->later) return std::nullopt;
        platform::Clip_Later* later = image->later;
        // Waits for the PNG bytes, which the command promises rather than holds, so they must be
        // taken before the drop below.
        const auto png = later->wait(*later);
        auto d = imagecore::picture_decode(png, 8, 4096, 4096);
        // The exchange leaves null in the command, so the dropped object can't be reached through
        // it again.
        platform::clip_later_drop(std::exchange(image->later, nullptr));
        return d;
    }
    // The four channel bytes of one pixel. The picture must be decoded to 8 bits a channel and the
    // point must lie inside it, as nothing here checks either.
    std::array<int, 4> at(const imagecore::Decoded& d, std::int64_t x, std::int64_t y) {
        const std::uint8_t* p = d.pixels.data() + std::size_t(y * d.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(Clipboard, CopyTakesTheWholeLayerAndCopyMergedWhatIsSeen) {
    auto layer = copy(false, false);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->width, 20);
    EXPECT_EQ(at(*layer, 2, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(*layer, 15, 2)[3], 0) << "transparent parts included";
    auto merged = copy(false, true);
    ASSERT_TRUE(merged);
    EXPECT_EQ(at(*merged, 15, 2), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(imagecore::history_names(*s.doc).names.size(), 1u) << "copying changes nothing";
}

TEST_F(Clipboard, ASelectionCutsThePictureToItsShape) {
    // An elliptical selection over the left half.
    veska::Path ellipse;
    // A circle of radius 5 about (5, 5). The middle of pixel (0, 0) is about 6.4 from the centre,
    // so it falls outside although it is within the 10 × 10 bounds.
    veska::path_ellipse(&ellipse, {5, 5}, {5, 5});
    ASSERT_TRUE(imagecore::select_path(*s.doc, ellipse, {0, 0, 10, 10}, imagecore::Select_Op::Replace, "Ellipse"));
    auto cut = copy(true, false);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 10);
    EXPECT_EQ(cut->height, 10);
    EXPECT_EQ(at(*cut, 0, 0)[3], 0) << "a corner outside the ellipse";
    EXPECT_EQ(at(*cut, 5, 5), (std::array<int, 4>{255, 0, 0, 255}));
    const Bytes& px = pixels(imagecore::layer(*s.doc, top)->canvas);
    EXPECT_EQ(px[(5 * 20 + 5) * 4 + 3], 0) << "the selected middle is cleared";
    EXPECT_EQ(px[(0 * 20 + 0) * 4 + 3], 255) << "the corner outside stays";
}

TEST_F(Clipboard, CutWithoutASelectionClearsTheWholeLayer) {
    auto cut = copy(true, false);
    ASSERT_TRUE(cut);
    EXPECT_EQ(at(*cut, 2, 2), (std::array<int, 4>{255, 0, 0, 255}));
    const Bytes& px = pixels(imagecore::layer(*s.doc, top)->canvas);
    EXPECT_EQ(px[(2 * 20 + 2) * 4 + 3], 0);
    update(s, msg::Undo{});
    EXPECT_EQ(pixels(imagecore::layer(*s.doc, top)->canvas)[(2 * 20 + 2) * 4 + 3], 255);
    update(s, msg::Layer_Lock{true});
    update(s, msg::Copy{true, false});
    EXPECT_EQ(s.status, "This layer is locked.");
}

TEST_F(Clipboard, PasteMakesOneLayerCentredAndClipped) {
    veska::Pasted_Image p;
    p.ok = true;
    // Wider but shorter than the picture: the left edge falls at (20 - 30) / 2 = -5, so five
    // columns are lost on each side, and the top at (10 - 4) / 2 = 3.
    auto img = veska::image_from_rgba(30, 4, Bytes(30 * 4 * 4, 128));
    ASSERT_TRUE(img);
    p.image = std::make_shared<veska::Image>(std::move(*img));
    const auto steps = imagecore::history_names(*s.doc).names.size();
    update(s, msg::Pasted{p});
    const imagecore::Layer* l = imagecore::layer(*s.doc, s.doc->active);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->props.name, "Pasted");
    EXPECT_EQ(imagecore::history_names(*s.doc).names.size(), steps + 1);
    EXPECT_EQ(imagecore::history_names(*s.doc).names.back(), "Paste");
    // Centred on a 20 × 10 picture: rows 3 to 6 filled across the whole width.
    const Bytes& px = pixels(l->canvas);
    EXPECT_EQ(px[(3 * 20 + 0) * 4 + 3], 128);
    EXPECT_EQ(px[(6 * 20 + 19) * 4 + 3], 128);
    EXPECT_EQ(px[(2 * 20 + 5) * 4 + 3], 0);
    update(s, msg::Undo{});
    EXPECT_EQ(s.doc->active, top);
    update(s, msg::Pasted{veska::Pasted_Image{}});
    EXPECT_EQ(s.status, "There's no picture on the clipboard to paste.");
}

// Paste and picture are both 2 × 2, so the centred paste starts at the first pixel, and the
// canvas's first two bytes are that pixel's first channel.
TEST(Clipboard_Depth, PastingIntoASixteenBitPictureWidensEachByte) {
    veska::Canvas_Host host;
    State s;
    s.view_size = {800, 600};
    ASSERT_TRUE(gpu_ready_with_picture(s, host, 2, 2, gpu::Canvas_Format::RGBA16));
    veska::Pasted_Image p;
    p.ok = true;
    p.image = std::make_shared<veska::Image>(std::move(*veska::image_from_rgba(2, 2, Bytes(16, 128))));
    update(s, msg::Pasted{p});
    const auto& px = veska::canvas_entry(&host, imagecore::layer(*s.doc, s.doc->active)->canvas)->pixels;
    std::uint16_t v;
    std::memcpy(&v, px.data(), 2);
    // 128 × 257 = 32896, or 0x8080: the byte is repeated in both halves, which also takes 255 to
    // the full 65535.
    EXPECT_EQ(v, 32896);
}

}  // namespace

}  // namespace clipboard_test
