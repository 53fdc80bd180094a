// PNG export on the CPU reference canvases: the picture's size from the selection or the
// strokes with their margin, the target's name, the pixels that reach the file (paper or
// transparent), refused sizes that leave no canvas, and failed writes that leave no
// ".part" and the old file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_sketch/core/state.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/job.hpp"

using namespace veska_sketch;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Drives update by hand, without an event loop, on a fresh state and folder for each test. The
// state keeps a pointer to host, which is declared first and so is destroyed after it.
struct Sketch_Export : testing::Test {
    veska::Canvas_Host host;
    State s;
    fs::path dir;
    void SetUp() override {
        // A value inherited from the shell would skip the dialog that some tests expect.
        unsetenv("TQ_SKETCH_EXPORT_TO");
        adopt(s, doc_new(), default_brush(), "");
        s.area = {400, 300};
        update(s, msg::Gpu_Ready{{&host}});
        // The process id keeps parallel runs apart, and remove_all clears what an earlier run with
        // the same id may have left.
        dir = fs::temp_directory_path() / ("sketch-export-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // One stroke of width 10 through (0, 0) … (100, 40).
    void stroke(int layer = 0) {
        s.doc.layers[std::size_t(layer)].strokes.push_back(
            {.color = default_brush().color,
             .width = 10,
             .kind = Brush_Kind::Pencil,
             .samples = {{{0, 0}, 1}, {{50, 20}, 1}, {{100, 40}, 1}}});
        // The stroke goes straight into the document, past update, so the flag is set by hand.
        s.stale = true;
    }
    // Compared before and after an export to show that both canvases were given back.
    int canvases_in_use() {
        int n = 0;
        for (const auto& e : host.entries) n += e.used;
        return n;
    }
    // Export_Chosen through the read-back and the writing job, as the loop would run them.
    std::optional<veska::Image> export_to(const fs::path& target) {
        Cmd read = update(s, msg::Export_Chosen{target.string()});
        const veska::Cmd_Core* c = &read.core;
        // update may bundle the read with other commands, so it is looked for inside a batch as
        // well.
        if (c->kind == veska::Cmd_Kind::Batch)
            for (const auto& sub : c->cmds)
                if (sub.kind == veska::Cmd_Kind::Canvas_Read) c = &sub;
        // No read command means the export was refused, and callers see that as an empty optional.
        if (c->kind != veska::Cmd_Kind::Canvas_Read) return std::nullopt;
        EXPECT_EQ(c->canvas, s.export_canvas);
        // Handles count from 1, so canvas 1 is entries[0]. The reference host's pixels stand in
        // for the read-back the loop would deliver.
        veska::Canvas_Read r{c->canvas, 0, 0, c->w, c->h, 0, host.entries.at(c->canvas - 1).pixels, true};
        Cmd job = update(s, msg::Export_Read{r});
        EXPECT_EQ(s.export_canvas, 0u);
        EXPECT_TRUE(s.export_path.empty());
        if (job.core.kind != veska::Cmd_Kind::Job) return std::nullopt;
        auto* ej = veska::job_peek<Export_Job>(job.core.data);
        if (!ej) return std::nullopt;
        // job_peek leaves the payload with the command, so the write works on a copy.
        Export_Job done = *ej;
        export_write(done);
        update(s, msg::Exported{std::make_shared<Export_Job>(done)});
        // Decoded from the file on disk, so the tests check what was really written and not the
        // pixels in memory.
        auto file = bytes_of(target);
        EXPECT_TRUE(veska::png_sound(file));
        return veska::image_load(file);
    }
};

}  // namespace

TEST_F(Sketch_Export, PictureSizesFromTheSelectionOrTheStrokes) {
    stroke();
    struct Case {
        bool selection;
        float zoom;
        int scale;
        std::array<int, 2> size;
    } cases[] = {
        {true, 1, 1, {200, 100}},  // a 100 × 50 selection at 2×, no margin
        {true, 2, 0, {200, 100}},  // the same at zoom 2, as shown
        {false, 1, 0, {142, 82}},  // 110 × 50 with the half width, and 16 pixels a side
        {false, 1, 1, {252, 132}},
    };
    for (const Case& c : cases) {
        s.has_selection = c.selection;
        // Start lies beyond end on both axes, so the corners must be sorted: (0, 30) to (100, 80)
        // is 100 × 50.
        s.sel_start = {100, 80};
        s.sel_end = {0, 30};
        s.doc.viewport_zoom = c.zoom;
        update(s, msg::Export_Scale{c.scale});
        EXPECT_EQ(export_size(s), c.size) << c.selection << " " << c.zoom;
        auto img = export_to(dir / "size.png");
        ASSERT_TRUE(img);
        EXPECT_EQ((std::array<int, 2>{img->width, img->height}), c.size);
    }
    // The last case, at 2×: (110 + 2 × 8) × 2 = 252 and (50 + 2 × 8) × 2 = 132, the margin still
    // 16 px a side.
    EXPECT_EQ(s.toasts.back().text, "Exported size.png (252 × 132 px).");
    EXPECT_FALSE(s.toasts.back().error);
    // An index past the end of the scale table is clamped to the last entry.
    update(s, msg::Export_Scale{7});
    EXPECT_EQ(s.export_scale, 2);
}

TEST_F(Sketch_Export, TargetNamesAndSuggestions) {
    const std::pair<const char*, const char*> targets[] = {
        {"Sketch.PNG", "Sketch.PNG"},          {"Sketch", "Sketch.png"}, {"Sketch.png.txt", "Sketch.png.txt.png"},
        {"/a/b.Png", "/a/b.Png"},              {".png", ".png"},         {"png", "png.png"},
    };
    // Only the last four characters count, in any case: "Sketch.png.txt" gets a second ending,
    // while "png" is too short to have one.
    for (auto [in, out] : targets) EXPECT_EQ(png_target(in), out) << in;
    const std::pair<const char*, const char*> suggestions[] = {
        {"/home/a/Notes.tsketch", "Notes.png"},
        {"/home/a/Notes.TSKETCH", "Notes.TSKETCH.png"},
        {"", "Drawing.png"},
    };
    for (auto [in, out] : suggestions) EXPECT_EQ(export_suggestion(in), out) << in;
}

TEST_F(Sketch_Export, GoAsksForAFileUnlessTheEnvironmentNamesOne) {
    stroke();
    update(s, msg::Export_Ask{});
    EXPECT_TRUE(s.export_open);
    Cmd asked = update(s, msg::Export_Go{});
    EXPECT_FALSE(s.export_open);
    ASSERT_EQ(asked.core.kind, veska::Cmd_Kind::Save_File);
    EXPECT_EQ(asked.core.dialog.name, "Drawing.png");
    EXPECT_EQ(asked.core.dialog.title, "Export a Picture");
    // Set but empty counts as not set, so the dialog still opens.
    setenv("TQ_SKETCH_EXPORT_TO", "", 1);
    EXPECT_EQ(update(s, msg::Export_Go{}).core.kind, veska::Cmd_Kind::Save_File);
    // Counted before the export begins, for the comparison at the end of the test.
    const int before = canvases_in_use();
    setenv("TQ_SKETCH_EXPORT_TO", (dir / "direct").c_str(), 1);
    Cmd direct = update(s, msg::Export_Go{});
    unsetenv("TQ_SKETCH_EXPORT_TO");
    EXPECT_EQ(direct.core.kind, veska::Cmd_Kind::Canvas_Read);
    // The path from the environment had no ending, so it went through png_target like one from the
    // dialog.
    EXPECT_EQ(s.export_path, (dir / "direct.png").string());
    // While one export renders, another does nothing.
    EXPECT_EQ(update(s, msg::Export_Chosen{(dir / "other.png").string()}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.export_path, (dir / "direct.png").string());
    // A cancelled dialog ends there.
    update(s, msg::Export_Read{{}});
    // A default read-back carries no picture. It is refused with a toast, yet it releases the
    // canvases and ends the export, which the count below confirms.
    EXPECT_EQ(s.toasts.back().text, "Couldn't make the picture for direct.png.");
    EXPECT_EQ(update(s, msg::Export_Chosen{""}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(canvases_in_use(), before);
}

TEST_F(Sketch_Export, PaperOrTransparentAndOnlyVisibleLayers) {
    stroke();
    update(s, msg::Layer_Add{});
    // A stroke this far out would widen the picture well past 142 px if its hidden layer were
    // counted.
    s.doc.layers[1].strokes.push_back({.color = {1, 0, 0, 1}, .width = 10, .samples = {{{300, 300}, 1}}});
    // The message flips visibility, so the newly added layer becomes hidden.
    update(s, msg::Layer_Visible{1});
    s.theme.color.bg = {0.5f, 0.5f, 0.5f, 1};
    auto paper = export_to(dir / "paper.png");
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->width, 142) << "the hidden layer's stroke does not widen the picture";
    auto px = [](const veska::Image& i, int x, int y) {
        const std::uint8_t* p = &i.pixels[(std::size_t(y) * std::size_t(i.width) + std::size_t(x)) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Pixel (1, 1) lies in the 16 px margin, where only paper shows. Linear 0.5 is about 0.735 in
    // sRGB, and 0.735 × 255 is about 188.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px(*paper, 1, 1)[std::size_t(c)], 188, 1) << "linear 0.5 as sRGB";
    EXPECT_EQ(px(*paper, 1, 1)[3], 255);
    // The margin of 16 and the half width of 5 put the document's origin at pixel (21, 21), so the
    // stroke's middle sample (50, 20) is at (71, 41).
    std::array<int, 4> mid = px(*paper, 16 + 5 + 50, 16 + 5 + 20);
    EXPECT_GT(mid[2], 200);
    EXPECT_LT(mid[0], 140);
    // Paper with a transparent theme background, and the transparent choice.
    s.theme.color.bg = {1, 1, 1, 0};
    auto clear = export_to(dir / "clear.png");
    ASSERT_TRUE(clear);
    // Paper is still switched on here; the theme's zero alpha alone makes the picture transparent.
    EXPECT_EQ(px(*clear, 1, 1)[3], 0);
    s.theme.color.bg = {1, 1, 1, 1};
    update(s, msg::Export_Paper{false});
    auto none = export_to(dir / "none.png");
    ASSERT_TRUE(none);
    EXPECT_EQ(px(*none, 1, 1)[3], 0);
    // The same spot on the stroke stays opaque, so only the paper is gone.
    EXPECT_EQ(px(*none, 16 + 5 + 50, 16 + 5 + 20)[3], 255);
    // Only hidden strokes: nothing to export, though the dialog opens.
    s.doc.layers[0].visible = false;
    update(s, msg::Export_Ask{});
    EXPECT_TRUE(s.export_open);
    // Asking looks for strokes on any layer, while the export measures visible ones, so the
    // refusal comes only at this step.
    EXPECT_EQ(update(s, msg::Export_Chosen{(dir / "x.png").string()}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.toasts.back().text, "There's nothing drawn to export yet.");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(Sketch_Export, NothingDrawnAndTooLargeLeaveNoCanvas) {
    update(s, msg::Export_Ask{});
    EXPECT_FALSE(s.export_open);
    EXPECT_EQ(s.toasts.back().text, "There's nothing drawn to export yet.");
    stroke();
    // Rendering once first puts any canvases the board needs for itself into the count.
    update(s, msg::Render_Tick{});
    int before = canvases_in_use();
    s.has_selection = true;
    s.sel_start = {0, 0};
    s.sel_end = {9000, 10};
    EXPECT_EQ(update(s, msg::Export_Chosen{(dir / "big.png").string()}).core.kind, veska::Cmd_Kind::None);
    // At factor 1 the selection's units are pixels, and the toast quotes the size from
    // export_size.
    EXPECT_EQ(s.toasts.back().text,
              "Couldn't make a picture 9000 × 10 px: try a smaller size, or select a part.");
    EXPECT_TRUE(s.toasts.back().error);
    EXPECT_EQ(s.export_canvas, 0u);
    EXPECT_EQ(canvases_in_use(), before);
    // The GPU not ready: nothing at all.
    State cold;
    adopt(cold, doc_new(), default_brush(), "");
    // With strokes present the export gets past the check for an empty drawing, so the GPU check
    // is what stops it, and that one shows no toast.
    cold.doc.layers[0].strokes = s.doc.layers[0].strokes;
    EXPECT_EQ(update(cold, msg::Export_Chosen{(dir / "cold.png").string()}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(cold.toasts.empty());
}

TEST_F(Sketch_Export, AFailedWriteLeavesNoPartAndTheOldFile) {
    const fs::path target = dir / "kept.png";
    {
        std::ofstream(target) << "old";
    }
    // The temporary name is taken by a folder: the write fails.
    fs::create_directory(dir / "kept.png.part");
    // std::remove can delete an empty folder; one with something inside stays, and keeps the name
    // taken throughout the write.
    fs::create_directory(dir / "kept.png.part" / "inside");
    // ok starts true to show that export_write resets it and doesn't rely on the caller.
    Export_Job job{.path = target.string(), .size = {2, 1}, .pixels = {255, 0, 0, 255, 0, 255, 0, 255}, .ok = true};
    export_write(job);
    EXPECT_FALSE(job.ok);
    EXPECT_EQ(bytes_of(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    exported(s, job);
    EXPECT_EQ(s.toasts.back().text, "Couldn't write kept.png: is its folder still there, with room?");
    EXPECT_TRUE(s.toasts.back().error);
    // A folder that is gone.
    Export_Job lost{.path = (dir / "gone" / "a.png").string(), .size = {1, 1}, .pixels = {1, 2, 3, 4}, .ok = false};
    export_write(lost);
    EXPECT_FALSE(lost.ok);
    // The write doesn't create missing folders.
    EXPECT_FALSE(fs::exists(dir / "gone"));
    // A good write replaces the old file and leaves no ".part".
    fs::remove_all(dir / "kept.png.part");
    // Filled again because exported emptied the job's path and pixels.
    job = {.path = target.string(), .size = {2, 1}, .pixels = {255, 0, 0, 255, 0, 255, 0, 255}, .ok = false};
    export_write(job);
    EXPECT_TRUE(job.ok);
    EXPECT_FALSE(fs::exists(dir / "kept.png.part"));
    auto img = veska::image_load(bytes_of(target));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 2);
    // The green byte of the second pixel: four bytes past the first pixel, plus one for red.
    EXPECT_EQ(img->pixels[4 + 1], 255);
}
