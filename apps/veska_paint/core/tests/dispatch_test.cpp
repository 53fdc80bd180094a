// The update step on the CPU host: start, close and the question, the status line, the
// preferences file, and the table of messages to history steps.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_paint/core/state.hpp"
#include "testkit/testkit.hpp"

using namespace veska_paint;
using imagecore::Layer_Kind;

namespace dispatch_test {
namespace {

// Sends messages to update() on a real State and checks what comes back: the command for the
// toolkit, the status line, the document and the names in its history. The fixture starts with
// Gpu_Ready, which makes the first picture, then replaces that with a 64 × 36 one, so its tests
// begin with a clean document and an empty history. Tests outside the fixture cover a State with
// no document, the preferences file and the command line. Many checks build on the messages before
// them, so the order within a test matters.
struct Dispatch : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        update(s, msg::Gpu_Ready{{&host}});
        ASSERT_TRUE(s.doc);
        // Taken now because the next step replaces the document it belongs to.
        first_size = s.doc->size;
        // A small picture keeps every message's compositing quick on the CPU.
        ASSERT_TRUE(new_document(s, 64, 36, gpu::Canvas_Format::RGBA8, false));
        update(s, msg::Zoom_Fit{});
    }
    std::array<std::int64_t, 2> first_size{};
    imagecore::Document& doc() { return *s.doc; }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
    // Looks the layer up at each call, so it follows the active layer from one message to the
    // next. Don't hold the reference across a message that may change the layers.
    const imagecore::Layer& active() { return *imagecore::layer(doc(), doc().active); }
};

TEST_F(Dispatch, TheFirstPictureIsAWhiteFullHdBackground) {
    EXPECT_EQ(first_size, (std::array<std::int64_t, 2>{1920, 1080}));
    ASSERT_EQ(doc().stack.size(), 1u);
    EXPECT_EQ(active().props.name, "Background");
    EXPECT_TRUE(imagecore::rect_empty(doc().dirty)) << "the frame composited it";
    const auto& px = veska::canvas_entry(&host, doc().composite)->pixels;
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    // Still set by the Zoom_Fit that ends SetUp.
    EXPECT_TRUE(s.fit_pending);
    EXPECT_EQ(window_title(s), "Untitled \u2014 Tanvo Paint");
    EXPECT_TRUE(imagecore::is_clean(doc()));
}

TEST_F(Dispatch, CloseQuitsWhenCleanAndAsksWhenChanged) {
    Cmd c = update(s, msg::Close_Ask{});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Quit);
    update(s, msg::Layer_New{Layer_Kind::Pixels});
    EXPECT_EQ(window_title(s), "Untitled \u2022 \u2014 Tanvo Paint");
    c = update(s, msg::Close_Ask{});
    EXPECT_NE(c.core.kind, veska::Cmd_Kind::Quit);
    EXPECT_TRUE(s.ask_open);
    update(s, msg::Answered{Answer::Cancel});
    EXPECT_FALSE(s.ask_open);
    update(s, msg::Close_Ask{});
    // The question had to be asked again because Cancel closed it. Save can't quit yet: the
    // picture is untitled, so a file has to be chosen first.
    c = update(s, msg::Answered{Answer::Save});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Save_File) << "the picture is saved before anything closes";
    update(s, msg::Save_Chosen{""});
    EXPECT_EQ(s.ask_then, Then::None) << "a cancelled save drops the close";
    update(s, msg::Close_Ask{});
    c = update(s, msg::Answered{Answer::Discard});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Quit);
    // Quit was only returned as a command and nothing here carries it out, so the State can still
    // be used. Undoing the one change takes the bullet out of the title.
    update(s, msg::Undo{});
    EXPECT_EQ(window_title(s), "Untitled \u2014 Tanvo Paint") << "undone back to the saved state";
}

TEST_F(Dispatch, AStaleNoteClearLeavesTheNewerText) {
    Cmd first = say(s, "One");
    Cmd second = say(s, "Two");
    EXPECT_EQ(second.core.kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(second.core.delay_ms, 5000);
    // The serial rises by one with each say(), so one less than the current value stands for the
    // first note's timer, which must not wipe the second note before its own 5000 ms are up.
    update(s, msg::Note_Clear{s.status_serial - 1});
    EXPECT_EQ(s.status, "Two");
    update(s, msg::Note_Clear{s.status_serial});
    EXPECT_EQ(s.status, "");
}

TEST_F(Dispatch, ZoomStepsAndFitGoThroughTheView) {
    const float fitted = effective_zoom(s);
    update(s, msg::Zoom_Step{2});
    EXPECT_FALSE(s.fit_pending);
    EXPECT_GT(s.zoom, fitted);
    // The exact float comparison relies on a step taking its zoom from the table itself.
    EXPECT_NE(std::ranges::find(zoom_steps, s.zoom), zoom_steps.end());
    update(s, msg::Zoom_Actual{});
    EXPECT_EQ(s.zoom, 1);
    update(s, msg::Zoom_Fit{});
    EXPECT_FLOAT_EQ(effective_zoom(s), fitted);
}

TEST_F(Dispatch, OpacityDragsAreOneStepEach) {
    // Nine messages, from 1.0 down to 0.2, belong to one drag. Layer_Opacity_Done ends it, and the
    // next Layer_Opacity starts a new step.
    for (int v = 100; v >= 20; v -= 10) update(s, msg::Layer_Opacity{float(v) / 100});
    update(s, msg::Layer_Opacity_Done{0.2f});
    EXPECT_EQ(steps(), (std::vector<std::string>{"Opacity"}));
    EXPECT_NEAR(active().props.opacity, 0.2f, 1e-5);
    update(s, msg::Layer_Opacity{0.5f});
    update(s, msg::Layer_Opacity{0.6f});
    update(s, msg::Layer_Opacity_Done{0.6f});
    EXPECT_EQ(steps(), (std::vector<std::string>{"Opacity", "Opacity"}));
    update(s, msg::Layer_Opacity{7.0f});
    EXPECT_EQ(active().props.opacity, 1.0f) << "kept within 0..1";
    // The 7.0 drag was never ended, yet it undoes on its own: the first undo goes back to 0.6, the
    // second to 0.2.
    update(s, msg::Undo{});
    update(s, msg::Undo{});
    EXPECT_NEAR(active().props.opacity, 0.2f, 1e-5);
}

TEST_F(Dispatch, BlendModeMessagesOnGroupsAndLayers) {
    update(s, msg::Layer_Mode{40});
    EXPECT_EQ(active().props.mode, gpu::Blend_Mode::Luminosity) << "the last mode";
    update(s, msg::Layer_New{Layer_Kind::Group});
    ASSERT_EQ(active().kind, Layer_Kind::Group);
    // A group's choices begin with pass-through at 0, then have Normal at 1 and Multiply at 4.
    update(s, msg::Layer_Mode{1});
    EXPECT_FALSE(active().props.pass_through);
    EXPECT_EQ(active().props.mode, gpu::Blend_Mode::Normal);
    update(s, msg::Layer_Mode{4});
    update(s, msg::Layer_Mode{0});
    EXPECT_TRUE(active().props.pass_through);
    EXPECT_EQ(active().props.mode, gpu::Blend_Mode::Multiply) << "pass-through keeps the mode";
    EXPECT_EQ(steps().back(), "Blend Mode");
}

TEST_F(Dispatch, LayerUpAndDownKeepToTheirGroup) {
    const std::uint32_t base = doc().active;
    update(s, msg::Layer_New{Layer_Kind::Pixels});
    const std::uint32_t inner = doc().active;
    update(s, msg::Layer_Group{});
    const std::uint32_t group = doc().active;
    update(s, msg::Layer_Select{inner});
    const auto before = doc().stack;
    update(s, msg::Layer_Up{});
    EXPECT_EQ(doc().stack, before) << "the top of its group";
    update(s, msg::Layer_Down{});
    EXPECT_EQ(doc().stack, before) << "the lowest of its group";
    update(s, msg::Layer_Select{base});
    update(s, msg::Layer_Up{});
    // The stack runs from the bottom up, with a group's entry above its members. The order base,
    // inner, group becomes inner, group, base, so one move takes base from 0 to 2.
    EXPECT_EQ(imagecore::stack_index(doc(), base), 2) << "above the whole group";
    EXPECT_EQ(imagecore::stack_index(doc(), group), 1);
    update(s, msg::Layer_Down{});
    EXPECT_EQ(imagecore::stack_index(doc(), base), 0);
    update(s, msg::Layer_Down{});
    EXPECT_EQ(imagecore::stack_index(doc(), base), 0) << "the bottom of the picture";
}

TEST_F(Dispatch, HistoryJumpsAndMaskTargets) {
    update(s, msg::Layer_New{Layer_Kind::Pixels});
    update(s, msg::Mask_Add{});
    EXPECT_TRUE(s.on_mask);
    update(s, msg::Layer_Visible{doc().active, false});
    EXPECT_EQ(steps(), (std::vector<std::string>{"New Layer", "Add Layer Mask", "Hide Layer"}));
    // The number is how many steps stay applied: at 1 only New Layer is left. Numbers below 0 are
    // held to 0.
    update(s, msg::History_Go{1});
    EXPECT_EQ(imagecore::history_names(doc()).cursor, 1);
    EXPECT_FALSE(s.on_mask) << "the mask is gone with its step";
    update(s, msg::History_Go{3});
    EXPECT_EQ(imagecore::history_names(doc()).cursor, 3);
    update(s, msg::History_Go{-5});
    EXPECT_EQ(imagecore::history_names(doc()).cursor, 0);
    update(s, msg::Mask_Paint{true});
    EXPECT_FALSE(s.on_mask) << "no mask to paint on";
}

TEST_F(Dispatch, RenamesAreTrimmedAndFinishedWhenAnotherLayerIsChosen) {
    const std::uint32_t base = doc().active;
    update(s, msg::Rename_Start{base});
    EXPECT_EQ(s.rename_text, "Background");
    update(s, msg::Rename_Done{"  Sky  "});
    EXPECT_EQ(active().props.name, "Sky");
    EXPECT_EQ(s.rename_id, 0u);
    update(s, msg::Rename_Start{base});
    update(s, msg::Rename_Done{"   "});
    update(s, msg::Rename_Start{base});
    update(s, msg::Rename_Done{"Sky"});
    EXPECT_EQ(steps(), (std::vector<std::string>{"Rename Layer"})) << "blank and unchanged names record nothing";
    update(s, msg::Layer_New{Layer_Kind::Pixels});
    const std::uint32_t other = doc().active;
    update(s, msg::Rename_Start{base});
    // Text typed but not confirmed waits in the State; choosing another layer commits it as well
    // as moving the selection.
    update(s, msg::Rename_Text{"Ground"});
    update(s, msg::Layer_Select{other});
    EXPECT_EQ(imagecore::layer(doc(), base)->props.name, "Ground") << "the typed name is kept";
    EXPECT_EQ(doc().active, other);
    update(s, msg::Rename_Start{other});
    update(s, msg::Rename_Cancel{});
    update(s, msg::Layer_Select{base});
    EXPECT_EQ(imagecore::layer(doc(), other)->props.name, "Layer 1");
}

TEST(Dispatch_Without_Document, LayerAndHistoryMessagesDoNothing) {
    State s;
    // No Gpu_Ready has been sent, so the State has no document, and these messages must return
    // without reaching for one.
    for (Msg m : {Msg{msg::Layer_New{}}, Msg{msg::Undo{}}, Msg{msg::Redo{}}, Msg{msg::Layer_Up{}}, Msg{msg::Flatten{}},
                  Msg{msg::Zoom_Step{2}}, Msg{msg::History_Go{3}}})
        update(s, m);
    EXPECT_FALSE(s.doc);
    EXPECT_EQ(update(s, msg::Close_Ask{}).core.kind, veska::Cmd_Kind::Quit);
    EXPECT_EQ(window_title(s), "Untitled \u2014 Tanvo Paint");
}

TEST(Prefs, OnlyTrueCountsAndTheFileIsWrittenWhole) {
    // The wanted values stand in the order rulers, pixel grid, task bar. A key left out keeps its
    // default (off, on, on) and the last of repeated keys wins. In these cases only the exact
    // lower-case word turns a setting on, so task_bar with no value turns the bar off.
    struct Case {
        const char* text;
        Prefs want;
    } cases[] = {
        {"pixel_grid = false\n", {false, false, true}},
        {"rulers = yes\n", {false, true, true}},
        {"rulers = TRUE\n", {false, true, true}},
        {"rulers=true\n", {true, true, true}},
        {"rulers = true\nrulers = false\n", {false, true, true}},
        {"task_bar\n", {false, true, false}},
        {"# comment\nother = true\n", {false, true, true}},
    };
    for (const Case& c : cases) {
        Prefs p = prefs_parse(c.text);
        EXPECT_EQ(p.rulers, c.want.rulers) << c.text;
        EXPECT_EQ(p.pixel_grid, c.want.pixel_grid) << c.text;
        EXPECT_EQ(p.task_bar, c.want.task_bar) << c.text;
    }
    testkit::Temp_Dir dir;
    // Must come before prefs_save and prefs_path, which work out the folder from this variable;
    // otherwise the test would write to the user's own settings.
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    State s;
    s.rulers = s.pixel_grid = s.task_bar = true;
    ASSERT_TRUE(prefs_save(s));
    // The test doesn't make the inner folder itself, so saving has to create it.
    std::ifstream in(dir.path / "tanvo" / "paint.conf");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "# Tanvo Paint\nrulers = true\npixel_grid = true\ntask_bar = true\n");
    EXPECT_EQ(prefs_path(), (dir.path / "tanvo" / "paint.conf").string());
}

TEST(Arguments, TheFirstThatIsNotAnOptionIsThePicture) {
    // The program's own name at the front is passed over, as are words that start with a dash; of
    // the pictures named, the first wins.
    EXPECT_EQ(open_argument(std::vector<std::string>{"tanvo-paint", "-x", "a.png", "b.png"}), "a.png");
    EXPECT_EQ(open_argument(std::vector<std::string>{"tanvo-paint", "--paint-open", "a.png"}), "a.png");
    EXPECT_EQ(open_argument(std::vector<std::string>{"tanvo-paint", "", "a.png"}), "");
    EXPECT_EQ(open_argument(std::vector<std::string>{"tanvo-paint"}), "");
}

}  // namespace

// Edit › Fill and Clear: within the selection on the active layer, each one named step; a
// layer that cannot take paint is refused with the reason, and Clear needs a selection.
TEST_F(Dispatch, FillAndClearActWithinTheSelectionOrSayWhyNot) {
    // Finds a pixel by its byte offset, four bytes each: (5, 5) in a picture 64 wide is at (5 × 64
    // + 5) × 4 = 1300. The canvas is looked up at each call, so the result is current after a
    // message.
    auto pixel = [&](int x, int y) {
        const auto& px = veska::canvas_entry(&host, active().canvas)->pixels;
        const std::size_t at = (std::size_t(y) * std::size_t(doc().size[0]) + std::size_t(x)) * 4;
        return std::array<int, 4>{px[at], px[at + 1], px[at + 2], px[at + 3]};
    };
    update(s, msg::Clear_Sel{});
    EXPECT_TRUE(steps().empty()) << "nothing to clear without a selection";
    s.fg = {1, 0, 0, 1};
    s.bg = {0, 0, 1, 1};
    // False fills with the foreground colour, true with the background.
    update(s, msg::Fill_With{false});
    EXPECT_EQ(pixel(40, 20), (std::array<int, 4>{255, 0, 0, 255})) << "no selection: the whole layer";
    veska::Path square;
    veska::path_rect(&square, {0, 0}, {10, 10});
    // Selecting is a history step too, which is why the list below has four names; the Clear
    // refused at the start left none.
    ASSERT_TRUE(imagecore::select_path(doc(), square, {0, 0, 10, 10}, imagecore::Select_Op::Replace, "Square"));
    update(s, msg::Fill_With{true});
    EXPECT_EQ(pixel(5, 5), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(20, 5), (std::array<int, 4>{255, 0, 0, 255})) << "outside the selection";
    update(s, msg::Clear_Sel{});
    EXPECT_EQ(pixel(5, 5)[3], 0);
    EXPECT_EQ(pixel(20, 5), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(steps(), (std::vector<std::string>{"Fill", "Square", "Fill", "Clear"}));
    update(s, msg::Undo{});
    EXPECT_EQ(pixel(5, 5), (std::array<int, 4>{0, 0, 255, 255})) << "Clear undoes in one step";

    update(s, msg::Layer_Lock{true});
    // Counted after the lock, so that whatever locking records isn't mistaken for a fill.
    const std::size_t before = steps().size();
    update(s, msg::Fill_With{false});
    update(s, msg::Clear_Sel{});
    EXPECT_EQ(s.status, "This layer is locked.");
    EXPECT_EQ(pixel(5, 5), (std::array<int, 4>{0, 0, 255, 255}));
    update(s, msg::Layer_New{Layer_Kind::Group});
    update(s, msg::Fill_With{true});
    EXPECT_EQ(s.status, "A group can't be painted on: choose one of its layers.");
    // The one added step is the new group.
    EXPECT_EQ(steps().size(), before + 1) << "the refusals record nothing";
}

}  // namespace dispatch_test
