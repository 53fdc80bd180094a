// The whole picture's messages on the CPU host: turns from the menu's messages, the crop to
// the selection, depth changes, and the Image Size / Canvas Size dialog's fields and change.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using imagecore::Anchor;
using imagecore::Resample;
using imagecore::Turn;

namespace image_test {
namespace {

// One red texel in the top-left corner marks which way the picture lies, and sides of 300 and 200
// make a quarter turn visible in the size as well.
struct Image_Msgs : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 300, 200));
        // The top-left texel red, to follow it round.
        veska::canvas_fill(&host, layer().canvas, 0, 0, 1, 1, {1, 0, 0, 1});
        update(s, msg::Zoom_Fit{});
        // Cleared so that a test finding it true knows its own message asked for the new fit.
        s.fit_pending = false;
    }
    imagecore::Document& doc() { return *s.doc; }
    imagecore::Layer& layer() { return *imagecore::layer(doc(), doc().active); }
    Cmd send(msg::Image_Msg m) { return update(s, msg::Image{std::move(m)}); }
    // Takes the row length from the canvas, because these tests change the picture's width. It
    // reads four bytes at four bytes a texel, which is a whole texel in 8 bit pictures only.
    std::array<std::uint8_t, 4> texel(std::int64_t x, std::int64_t y) {
        const veska::Canvas_Entry* e = veska::canvas_entry(&host, layer().canvas);
        const std::size_t at = std::size_t(y * e->size[0] + x) * 4;
        return {e->pixels[at], e->pixels[at + 1], e->pixels[at + 2], e->pixels[at + 3]};
    }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
};

constexpr std::array<std::uint8_t, 4> red{255, 0, 0, 255};

TEST_F(Image_Msgs, TurningRightPutsTheTopLeftAtTheTopRightAndUndoTurnsBack) {
    send(msg::Turn_Image{Turn::Right});
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{200, 300}));
    // The picture is now 200 wide, so the old top-left corner is the last texel of the first row.
    EXPECT_EQ(texel(199, 0), red);
    EXPECT_TRUE(s.fit_pending);
    EXPECT_EQ(steps(), std::vector<std::string>{"Rotate 90\u00b0 Clockwise"});
    update(s, msg::Undo{});
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{300, 200}));
    EXPECT_EQ(texel(0, 0), red);
}

TEST_F(Image_Msgs, TwoRightTurnsEqualAHalfTurnAndTwoFlipsGiveBackThePicture) {
    send(msg::Turn_Image{Turn::Right});
    send(msg::Turn_Image{Turn::Right});
    EXPECT_EQ(texel(299, 199), red);
    // The red texel goes from (299, 199) to (0, 0) with the half turn, to (299, 0) with the first
    // flip and back to (0, 0) with the second.
    send(msg::Turn_Image{Turn::Half});
    send(msg::Turn_Image{Turn::Flip_Across});
    EXPECT_EQ(texel(299, 0), red);
    send(msg::Turn_Image{Turn::Flip_Across});
    EXPECT_EQ(texel(0, 0), red);
}

TEST_F(Image_Msgs, CropToTheSelectionNeedsOne) {
    send(msg::Crop_To_Sel{});
    EXPECT_TRUE(steps().empty());
    update(s, msg::Select_All{});
    imagecore::Document& d = doc();
    // Just the box is changed; the selection's canvas still covers the whole picture. The crop
    // goes by the box.
    d.sel_rect = {10, 20, 30, 40};  // the box of a smaller selection
    send(msg::Crop_To_Sel{});
    EXPECT_EQ(d.size, (std::array<std::int64_t, 2>{30, 40}));
    EXPECT_FALSE(d.sel_on);
    EXPECT_TRUE(s.fit_pending);
}

TEST_F(Image_Msgs, ModeChangesTheDepthAsOneStep) {
    send(msg::Image_Mode{gpu::Canvas_Format::RGBA16});
    EXPECT_EQ(doc().format, gpu::Canvas_Format::RGBA16);
    // The depth it already has: this must add no second step and raise no message.
    send(msg::Image_Mode{gpu::Canvas_Format::RGBA16});
    EXPECT_EQ(steps(), std::vector<std::string>{"16 Bits a Channel"});
    EXPECT_TRUE(s.status.empty());
}

TEST_F(Image_Msgs, ImageSizeKeepsTheProportionsFromThePicture) {
    ASSERT_TRUE(new_document(s, 1000, 500, gpu::Canvas_Format::RGBA8, false));
    send(msg::Size_Ask{false});
    EXPECT_TRUE(s.size_dialog.open);
    EXPECT_EQ(s.size_dialog.w, 1000);
    EXPECT_EQ(s.size_dialog.anchor, Anchor::Centre);
    // 333 * 500 / 1000 = 166.5, and the field holds whole texels.
    send(msg::Size_W{333});
    EXPECT_EQ(s.size_dialog.h, 167) << "166.5 rounds away from zero";
    // The height is clamped first and the width follows from the clamped value: 16384 * 2 = 32768,
    // which is then clamped itself.
    send(msg::Size_H{100000});
    EXPECT_EQ(s.size_dialog.h, 16384);
    EXPECT_EQ(s.size_dialog.w, 16384) << "32768 clamped";
    send(msg::Size_W{-5});
    EXPECT_EQ(s.size_dialog.w, 1);
    send(msg::Size_Lock{false});
    // With the lock off the height keeps the 1 it had; with it on, 12 would have made it 6.
    send(msg::Size_W{12.4f});
    EXPECT_EQ(s.size_dialog.w, 12);
    EXPECT_EQ(s.size_dialog.h, 1);
}

TEST_F(Image_Msgs, CanvasSizeNeverCouplesTheSides) {
    send(msg::Size_Ask{true});
    send(msg::Size_W{400});
    // The height stays at the picture's 200; coupled to the width it would have become 267.
    EXPECT_EQ(s.size_dialog.h, 200);
    send(msg::Size_Anchor{Anchor::Top_Left});
    send(msg::Size_Fill{true});
    send(msg::Size_Do{});
    EXPECT_FALSE(s.size_dialog.open);
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{400, 200}));
    // Anchored top left, the old picture stays at 0, 0 and the new columns are 300..399, so the
    // texel read at 350 lies in the added part.
    EXPECT_EQ(texel(0, 0), red);
    EXPECT_EQ(texel(350, 100), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "the background colour";
    EXPECT_EQ(steps(), std::vector<std::string>{"Canvas Size"});
    EXPECT_TRUE(s.fit_pending);
}

TEST_F(Image_Msgs, ChangeAtTheSameSizeRecordsNothingAndKeepsTheZoom) {
    // Both dialogs open with the picture's present size, so confirming at once asks for no change.
    for (bool canvas : {false, true}) {
        send(msg::Size_Ask{canvas});
        send(msg::Size_Do{});
        EXPECT_FALSE(s.size_dialog.open);
    }
    EXPECT_TRUE(steps().empty());
    EXPECT_FALSE(s.fit_pending);
    send(msg::Size_Ask{false});
    send(msg::Size_Cancel{});
    EXPECT_FALSE(s.size_dialog.open);
}

TEST_F(Image_Msgs, ImageSizeResamplesAndARefusalIsSaid) {
    send(msg::Size_Ask{false});
    send(msg::Size_How{Resample::Pixel_Art});
    send(msg::Size_W{600});
    send(msg::Size_Do{});
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{600, 400}));
    // Doubling makes the red texel a block of 2 by 2, and Pixel Art leaves it pure red, where a
    // smoothing method would mix in the white beside it.
    EXPECT_EQ(texel(1, 1), red);
    EXPECT_EQ(steps(), std::vector<std::string>{"Image Size"});
    // A side the host cannot make: the model refuses and the picture stays.
    s.size_dialog = {.open = true, .canvas = true, .w = 40000, .h = 10};
    // The dialog's state was written by hand because its fields clamp at 16384 and couldn't hold
    // 40000. This reaches the model's own refusal.
    send(msg::Size_Do{});
    EXPECT_EQ(s.status, "The picture can't be that size.");
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{600, 400}));
}

}  // namespace

namespace {

TEST_F(Image_Msgs, NewPictureFieldsClampAndCreateMakesWhatTheyDescribe) {
    auto send_new = [&](msg::New_Msg m) { update(s, msg::New_Picture{std::move(m)}); };
    send_new(msg::New_Ask{});
    EXPECT_TRUE(s.new_open);
    send_new(msg::New_W{0});
    send_new(msg::New_H{20000});
    EXPECT_EQ(s.new_size, (std::array<float, 2>{1, 16384}));
    // A number beyond the presets leaves the fields as they were.
    send_new(msg::New_Preset{7});
    EXPECT_EQ(s.new_size, (std::array<float, 2>{1, 16384})) << "no such preset";
    send_new(msg::New_Preset{3});
    EXPECT_EQ(s.new_size, (std::array<float, 2>{1080, 1920}));
    // Create cuts the fraction off, so 64.9 gives 64, where Image Size rounds.
    send_new(msg::New_W{64.9f});
    send_new(msg::New_H{48});
    send_new(msg::New_Depth{1});
    send_new(msg::New_Bg{1});
    // Over a changed picture Create asks first and makes nothing yet.
    send(msg::Turn_Image{Turn::Right});
    update(s, msg::New_Create{});
    EXPECT_FALSE(s.new_open);
    EXPECT_TRUE(s.ask_open);
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{200, 300}));
    // The answer carries on with the Create that was held back, using the fields as they were set
    // before the question.
    update(s, msg::Answered{Answer::Discard});
    EXPECT_EQ(doc().size, (std::array<std::int64_t, 2>{64, 48}));
    EXPECT_EQ(doc().format, gpu::Canvas_Format::RGBA16);
    EXPECT_EQ(layer().props.name, "Layer 1");
    // In a 16 bit picture these four bytes are the first two channels of the texel, not the whole
    // of it.
    EXPECT_EQ(texel(0, 0), (std::array<std::uint8_t, 4>{})) << "transparent: its first bytes all zero";
    send_new(msg::New_Ask{});
    send_new(msg::New_Cancel{});
    EXPECT_FALSE(s.new_open);
}

}  // namespace

namespace {

TEST_F(Image_Msgs, FeatherOpensOverASelectionAndSoftensIt) {
    send(msg::Feather_Ask{});
    EXPECT_FALSE(s.feather_open) << "nothing to feather";
    update(s, msg::Select_All{});
    doc().sel_rect = {0, 0, 300, 200};
    send(msg::Feather_Ask{});
    EXPECT_TRUE(s.feather_open);
    EXPECT_EQ(s.feather_radius, 10);
    // The radius is held between 0.1 and 500, so 0 becomes 0.1 and 900 below becomes 500.
    send(msg::Feather_Value{0});
    EXPECT_EQ(s.feather_radius, 0.1f);
    send(msg::Feather_Value{900});
    EXPECT_EQ(s.feather_radius, 500);
    send(msg::Feather_Cancel{});
    EXPECT_FALSE(s.feather_open);
    // Cancel closed the dialog but doesn't bring the old radius back.
    send(msg::Feather_Ask{});
    EXPECT_EQ(s.feather_radius, 500) << "kept between openings";
    send(msg::Feather_Value{4});
    // Counted here because selecting everything may have left a step of its own; the feather must
    // add exactly one.
    const auto before = imagecore::history_names(doc()).names.size();
    send(msg::Feather_Do{});
    EXPECT_FALSE(s.feather_open);
    EXPECT_EQ(imagecore::history_names(doc()).names.size(), before + 1) << "one step";
}

}  // namespace

}  // namespace image_test
