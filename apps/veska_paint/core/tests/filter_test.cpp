// The filter dialog's messages on the CPU host: where each kind starts, each control's tag
// reaching its setting, the live preview while the dialog is open, OK as one step, Cancel
// leaving the layer, Again with a fresh seed, and the refusals.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using imagecore::Filter_Effect;
using imagecore::Filter_Settings;

namespace filter_test {
namespace {

// Drives the dialog by messages and compares hashes of two canvases: the layer's, which is what is
// stored, and the composite, which is what is shown. A preview may change the second and must
// leave the first alone.
struct Filter_Msgs : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 48, 32));
        // Gives the filters an edge to work on, as a blur of an even layer would change nothing.
        // It's written through the host, so the history stays empty and the document has to be
        // told it is dirty.
        veska::canvas_fill(&host, canvas(), 10, 10, 8, 8, {1, 0, 0, 1});
        s.doc->dirty = imagecore::doc_rect(*s.doc);
        update(s, msg::Zoom_Fit{});
    }
    imagecore::Document& doc() { return *s.doc; }
    veska::Canvas canvas() { return imagecore::layer(doc(), doc().active)->canvas; }
    Cmd send(msg::Filter_Msg m) { return update(s, msg::Filter{std::move(m)}); }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
    // Folds in the bytes one by one, xor and then multiply, wrapping as unsigned arithmetic does,
    // so the order of the bytes counts too. It serves just to compare states within a test.
    std::uint64_t hash(veska::Canvas c) {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint8_t b : veska::canvas_entry(&host, c)->pixels) h = (h ^ b) * 1099511628211ull;
        return h;
    }
    std::uint64_t layer_hash() { return hash(canvas()); }
    std::uint64_t shown_hash() { return hash(doc().composite); }
};

TEST(Filter_Settings_Table, EveryTagReachesItsField) {
    struct Case {
        std::uint8_t tag;
        float value;
        // A pointer to member, so one loop can check a different field for each tag.
        float Filter_Settings::* field;
        float want;
    };
    // Distance and cell are whole numbers and halves go up: 12.5 becomes 13 and 7.5 becomes 8. The
    // other four keep their fractions.
    const Case nums[] = {{0, 7.5f, &Filter_Settings::radius, 7.5f},   {1, 250, &Filter_Settings::amount, 250},
                         {2, 12, &Filter_Settings::threshold, 12},     {3, -45.5f, &Filter_Settings::angle, -45.5f},
                         {4, 12.5f, &Filter_Settings::distance, 13},   {5, 7.5f, &Filter_Settings::cell, 8}};
    for (const Case& c : nums) {
        SCOPED_TRACE(int(c.tag));
        Filter_Settings f{};
        filter_num_set(f, c.tag, c.value);
        EXPECT_EQ(f.*c.field, c.want);
        // With the field under test put back to 0 the settings must equal fresh ones, which also
        // relies on these fields being 0 by default.
        Filter_Settings only = f;
        only.*c.field = 0;
        EXPECT_EQ(only, Filter_Settings{}) << "no other field moved";
    }
    Filter_Settings f{};
    // No control has tag 9: an unknown tag must change nothing.
    filter_num_set(f, 9, 3);
    EXPECT_EQ(f, Filter_Settings{});
    filter_flag_set(f, 0, true);
    EXPECT_TRUE(f.gaussian);
    EXPECT_FALSE(f.mono);
    filter_flag_set(f, 1, true);
    EXPECT_TRUE(f.mono);
}

TEST_F(Filter_Msgs, EachKindStartsFromItsSettingsOrTheLastApplied) {
    send(msg::Filter_Ask{Filter_Effect::High_Pass});
    EXPECT_EQ(s.filter.radius, 10);
    send(msg::Filter_Cancel{});
    send(msg::Filter_Ask{Filter_Effect::Add_Noise});
    EXPECT_EQ(s.filter.amount, 10);
    EXPECT_TRUE(s.filter.gaussian && s.filter.mono);
    send(msg::Filter_Cancel{});
    send(msg::Filter_Ask{Filter_Effect::Gaussian_Blur});
    // The message takes the value first and then the tag, the other way round from
    // filter_num_set(): this is radius 7.
    send(msg::Filter_Num{7, 0});
    send(msg::Filter_Ok{});
    // The same kind again opens with what OK last applied. High Pass below still opens at its own
    // 10, so the last settings serve just the kind they came from.
    send(msg::Filter_Ask{Filter_Effect::Gaussian_Blur});
    EXPECT_EQ(s.filter.radius, 7);
    send(msg::Filter_Cancel{});
    send(msg::Filter_Ask{Filter_Effect::High_Pass});
    EXPECT_EQ(s.filter.radius, 10);
}

TEST_F(Filter_Msgs, ThePreviewFollowsTheControlsAndOkWritesItAsOneStep) {
    const std::uint64_t plain = shown_hash(), stored = layer_hash();
    send(msg::Filter_Ask{Filter_Effect::Box_Blur});
    EXPECT_TRUE(s.filter_open);
    EXPECT_EQ(doc().preview.layer, doc().active);
    const std::uint64_t first = shown_hash();
    EXPECT_NE(first, plain);
    send(msg::Filter_Num{2, 0});
    const std::uint64_t second = shown_hash();
    EXPECT_NE(second, first) << "the preview follows the slider";
    // The preview shows in the composite alone; the layer's own pixels wait for OK.
    EXPECT_EQ(layer_hash(), stored);
    EXPECT_TRUE(steps().empty()) << "moving a control records nothing";
    send(msg::Filter_Ok{});
    EXPECT_FALSE(s.filter_open);
    EXPECT_EQ(doc().preview.layer, 0u);
    // With the preview gone, the composite is made from the written layer, so equal hashes mean
    // that OK ran the same settings as the preview.
    EXPECT_EQ(shown_hash(), second) << "what was shown is what was written";
    EXPECT_EQ(steps(), std::vector<std::string>{"Box Blur"});
    EXPECT_EQ(s.last_filter.radius, 2);
}

TEST_F(Filter_Msgs, CancelLeavesTheLayerAndEndsThePreview) {
    const std::uint64_t plain = shown_hash(), stored = layer_hash();
    send(msg::Filter_Ask{Filter_Effect::Pixelate});
    send(msg::Filter_Num{6, 5});
    send(msg::Filter_Cancel{});
    EXPECT_FALSE(s.filter_open);
    EXPECT_EQ(doc().preview.layer, 0u);
    EXPECT_EQ(layer_hash(), stored);
    EXPECT_EQ(shown_hash(), plain);
    EXPECT_TRUE(steps().empty());
}

TEST_F(Filter_Msgs, AgainRepeatsTheLastWithAFreshSeed) {
    // Nothing has been applied yet, so there is nothing to repeat.
    send(msg::Filter_Again{});
    EXPECT_TRUE(steps().empty());
    send(msg::Filter_Ask{Filter_Effect::Add_Noise});
    send(msg::Filter_Num{60, 1});
    send(msg::Filter_Ok{});
    const std::uint64_t once = layer_hash();
    send(msg::Filter_Again{});
    // The seed goes up by one at each repeat. It is checked by itself because the noise goes on
    // top of noise, so a different hash alone wouldn't prove a fresh seed.
    EXPECT_EQ(s.last_filter.seed, 2u);
    const std::uint64_t twice = layer_hash();
    send(msg::Filter_Again{});
    EXPECT_EQ(s.last_filter.seed, 3u);
    EXPECT_NE(layer_hash(), twice);
    EXPECT_NE(twice, once);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Add Noise", "Add Noise", "Add Noise"}));
}

TEST_F(Filter_Msgs, OnlyAnUnlockedPixelLayerIsFiltered) {
    update(s, msg::Layer_New{imagecore::Layer_Kind::Group});
    send(msg::Filter_Ask{Filter_Effect::Gaussian_Blur});
    EXPECT_FALSE(s.filter_open);
    EXPECT_EQ(s.status, "Choose a layer with pixels to run a filter on.");
    // Takes the group away again, which leaves the pixel layer active for the second half.
    update(s, msg::Undo{});
    send(msg::Filter_Ask{Filter_Effect::Gaussian_Blur});
    ASSERT_TRUE(s.filter_open);
    imagecore::Props p = imagecore::layer(doc(), doc().active)->props;
    p.locked = true;
    // Locked through the model while the dialog is open, to show that OK checks the layer again
    // and doesn't rely on the check made at opening. The lock is a step of its own, so the list is
    // taken after it.
    imagecore::layer_set(doc(), doc().active, p, "Lock", 0);
    const auto before = steps();
    send(msg::Filter_Ok{});
    EXPECT_EQ(s.status, "This layer is locked.");
    EXPECT_EQ(steps(), before);
    // A refused OK must end the preview too, or the picture would go on showing a filter that was
    // not applied.
    EXPECT_EQ(doc().preview.layer, 0u);
}

}  // namespace

}  // namespace filter_test
