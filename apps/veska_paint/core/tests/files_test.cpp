// Opening and saving on the CPU host: pictures through the sandboxed child and in process,
// saves gathered from the canvases and written safely, the question's Save, and answers
// that come back after the document changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_paint;
using imagecore::Bytes;
using imagecore::Open_Error;

namespace files_test {
namespace {

void save_file(const std::filesystem::path& p, std::span<const std::uint8_t> b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes red_green(std::int64_t w, std::int64_t h) {
    Bytes px(std::size_t(w * h) * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const bool left = (i / 4) % std::size_t(w) < std::size_t(w / 2);
        px[i] = left ? 255 : 0, px[i + 1] = left ? 0 : 255, px[i + 3] = 255;
    }
    return px;
}

struct Paint_Files : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    testkit::Temp_Dir dir;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 16, 8));
    }
    const Bytes& pixels(veska::Canvas c) { return veska::canvas_entry(&host, c)->pixels; }
    // Carries out a batch of canvas reads as the toolkit would; the command that followed.
    Cmd answer_reads(Cmd c) {
        std::vector<veska::Cmd_Core> cores;
        if (c.core.kind == veska::Cmd_Kind::Batch) cores = std::move(c.core.cmds);
        else cores.push_back(std::move(c.core));
        Cmd last;
        for (const veska::Cmd_Core& r : cores) {
            EXPECT_EQ(r.kind, veska::Cmd_Kind::Canvas_Read);
            const auto* e = veska::canvas_entry(&host, r.canvas);
            veska::Canvas_Read read{r.canvas, r.x, r.y, r.w, r.h, std::uint8_t(e->format), e->pixels, true};
            last = update(s, msg::Read_Done{read, r.tag});
        }
        return last;
    }
    // Runs a job command's work here, as its thread would; the message it posted.
    template <class J, class M>
    std::shared_ptr<J> run_job(Cmd c, void (*work)(J&)) {
        EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job);
        auto job = veska::job_take<std::shared_ptr<J>>(c.core.data);
        if (!job) return nullptr;
        work(**job);
        return *job;
    }
    std::shared_ptr<Write_Job> save_as(const std::string& path) {
        Cmd c = update(s, msg::Save_Chosen{path});
        return run_job<Write_Job, msg::Saved>(answer_reads(std::move(c)), write_work);
    }
    void open(const std::string& path) {
        Cmd c = update(s, msg::Open_Chosen{path});
        auto job = run_job<Open_Job, msg::Opened>(std::move(c), open_work);
        ASSERT_TRUE(job);
        update(s, msg::Opened{job});
    }
};

// With `sandbox` false the search path holds no bubblewrap, so opens run in this process.
struct Route {
    std::string old;
    testkit::Temp_Dir empty;
    explicit Route(bool sandbox) {
        old = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (!sandbox) setenv("PATH", empty.path.c_str(), 1);
        EXPECT_EQ(picdecode::sandbox_available(), sandbox);
    }
    ~Route() { setenv("PATH", old.c_str(), 1); }
};

// The document as a file would hold it: every layer's place, properties and pixels.
std::vector<std::string> summary(veska::Canvas_Host& host, const imagecore::Document& d) {
    std::vector<std::string> out;
    for (const auto& e : d.stack) {
        const imagecore::Layer* l = imagecore::layer(d, e.id);
        std::string line = l->props.name + " kind " + std::to_string(int(l->kind)) + " in " +
                           std::to_string(imagecore::stack_index(d, e.parent)) + " opacity " +
                           std::to_string(l->props.opacity) + (l->props.visible ? "" : " hidden") +
                           (l->mask ? " masked" : "") + (e.id == d.active ? " active" : "");
        auto hash = [&](veska::Canvas c) {
            const auto& px = veska::canvas_entry(&host, c)->pixels;
            return std::to_string(std::hash<std::string_view>{}(
                std::string_view(reinterpret_cast<const char*>(px.data()), px.size())));
        };
        if (l->canvas) line += " pixels " + hash(l->canvas);
        if (l->mask) line += " mask " + hash(l->mask);
        out.push_back(line);
    }
    return out;
}

TEST_F(Paint_Files, ASavedDocumentOpensAgainTheSameByBothRoutes) {
    // A red and green layer inside a group, masked on its right half, over the white background.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    imagecore::Document& d = *s.doc;
    const std::uint32_t top = d.active;
    veska::canvas_write(&host, imagecore::layer(d, top)->canvas, 0, 0, 16, 8, red_green(16, 8));
    update(s, msg::Mask_Add{});
    veska::canvas_fill(&host, imagecore::layer(d, top)->mask, 8, 0, 8, 8, {0, 0, 0, 1});
    update(s, msg::Layer_Opacity{0.5f});
    update(s, msg::Layer_Opacity_Done{0.5f});
    update(s, msg::Layer_Group{});
    ASSERT_FALSE(imagecore::is_clean(*s.doc));
    const auto want = summary(host, *s.doc);
    const std::string path = (dir.path / "it's a pic.ora").string();
    auto job = save_as((dir.path / "it's a pic").string());
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->ok) << job->error;
    EXPECT_EQ(job->path, path);
    EXPECT_EQ(s.busy_text, "Saving\u2026");
    update(s, msg::Saved{job});
    EXPECT_TRUE(imagecore::is_clean(*s.doc));
    EXPECT_EQ(s.doc_path, path);
    EXPECT_EQ(window_title(s), "it's a pic.ora \u2014 Tanvo Paint");
    EXPECT_EQ(s.status, "Saved");
    EXPECT_EQ(s.busy_text, "");
    auto check = testkit::run({"unzip", "-t", path});
    EXPECT_EQ(check.status, 0) << check.output;
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary stays behind";
    for (bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "sandboxed" : "in process");
        Route route(sandbox);
        ASSERT_TRUE(new_document(s, 4, 4, gpu::Canvas_Format::RGBA8, false));
        s.status.clear();
        open(path);
        ASSERT_TRUE(s.doc);
        EXPECT_EQ(s.status, "");
        EXPECT_EQ(s.doc_path, path) << "an OpenRaster file saves back to itself";
        EXPECT_EQ(s.opened_from, path);
        EXPECT_EQ(summary(host, *s.doc), want);
        EXPECT_TRUE(imagecore::is_clean(*s.doc));
        // The composite shows red through the mask, half strength over white, and white where it hides.
        imagecore::composite_update(*s.doc);
        const auto& px = pixels(s.doc->composite);
        EXPECT_EQ(px[0], 255);
        EXPECT_NEAR(px[1], 128, 1);
        EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 12 * 4, px.begin() + 12 * 4 + 4),
                  (std::vector<std::uint8_t>{255, 255, 255, 255}));
    }
}

// A valid black RGB PNG of width × height pixels: a few hundred kilobytes at 16,000 × 16,000.
void write_black_png(const std::filesystem::path& path, int width, int height) {
    const char* script = R"(
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
z = zlib.compressobj(9)
row = bytes(1 + 3 * w)
idat = b"".join(z.compress(row) for _ in range(h)) + z.flush()
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", idat) + chunk(b"IEND", b""))
)";
    const auto r =
        testkit::run({"python3", "-c", script, path.string(), std::to_string(width), std::to_string(height)});
    ASSERT_EQ(r.status, 0) << r.output;
}

TEST_F(Paint_Files, PicturesOpenAsOneLayerWithoutASavePath) {
    const auto png = dir.path / "photo.png";
    save_file(png, *imagecore::png_encode(6, 4, 4, 8, red_green(6, 4)));
    save_file(dir.path / "notes.txt", Bytes{'h', 'i', ' ', 't', 'h', 'e', 'r', 'e'});
    ASSERT_NO_FATAL_FAILURE(write_black_png(dir.path / "huge.png", 16000, 16000));
    for (bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "sandboxed" : "in process");
        Route route(sandbox);
        // A relative path names the same file in the child.
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        open("photo.png");
        std::filesystem::current_path(cwd);
        ASSERT_EQ(s.doc->size, (std::array<std::int64_t, 2>{6, 4}));
        EXPECT_EQ(s.doc_name, "photo.png");
        EXPECT_EQ(s.doc_path, "") << "a PNG is exported to, not saved";
        EXPECT_EQ(s.opened_from, "photo.png");
        EXPECT_EQ(pixels(imagecore::layer(*s.doc, s.doc->active)->canvas), red_green(6, 4));
        struct Refusal {
            std::string path, said;
        };
        for (const Refusal& r :
             {Refusal{(dir.path / "notes.txt").string(), "\u201cnotes.txt\u201d isn't a picture Paint can open."},
              Refusal{(dir.path / "gone.png").string(), "\u201cgone.png\u201d couldn't be read. It may be damaged."},
              Refusal{(dir.path / "huge.png").string(),
                      "\u201chuge.png\u201d is over Paint's size limit: it opens pictures of up to 134 "
                      "million pixels, 32,768 on a side, from files of up to 2 GiB."}}) {
            open(r.path);
            EXPECT_EQ(s.status, r.said);
            EXPECT_EQ(s.doc_name, "photo.png") << "the picture stays";
            EXPECT_EQ(s.busy_text, "");
        }
    }
}

// What the launcher and Open With hand over: the entry's Exec line with the file's URI, and
// the path itself, open the picture; an address of another kind is refused with the reason.
TEST_F(Paint_Files, OpensWhatItsEntryHandsOver) {
    const auto png = dir.path / (std::string(appdb_testing::awkward_name) + ".png");
    save_file(png, *imagecore::png_encode(6, 4, 4, 8, red_green(6, 4)));
    const auto by_entry =
        appdb_testing::entry_argv(appdb_testing::source_entry("veska_paint", "tanvo-paint"), png.string());
    ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-paint", uri::file_uri(png.string())}));
    for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-paint", png.string()}}) {
        SCOPED_TRACE(argv.back());
        ASSERT_TRUE(new_document(s, 4, 4, gpu::Canvas_Format::RGBA8, false));
        auto job = run_job<Open_Job, msg::Opened>(open_argument_file(s, open_argument(argv)), open_work);
        ASSERT_TRUE(job);
        update(s, msg::Opened{job});
        ASSERT_EQ(s.doc->size, (std::array<std::int64_t, 2>{6, 4}));
        EXPECT_EQ(s.doc_name, png.filename().string());
        EXPECT_EQ(s.opened_from, png.string());
        EXPECT_EQ(s.status, "");
    }
    const std::string web = "https://example.org/" + png.filename().string();
    EXPECT_NE(open_argument_file(s, web).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(
        s.status,
        "\u201c" + web + "\u201d can't be opened: only files on this computer can, not \u201chttps:\u201d addresses.");
    EXPECT_EQ(s.doc->size, (std::array<std::int64_t, 2>{6, 4})) << "the picture stays";

    // A FIFO under a picture's name (a tar archive may carry one) is refused at once: the
    // opening child would wait on it until its time ran out.
    const auto fifo = dir.path / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(open_argument_file(s, uri::file_uri(fifo.string())).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(s.status, "\u201cpipe.png\u201d is a named pipe, not a file.");
    EXPECT_EQ(s.busy_text, "");
    EXPECT_EQ(s.doc->size, (std::array<std::int64_t, 2>{6, 4})) << "the picture stays";
}

TEST_F(Paint_Files, OpeningAskedFirstOpensTheLastChosen) {
    save_file(dir.path / "a.png", *imagecore::png_encode(2, 2, 4, 8, red_green(2, 2)));
    save_file(dir.path / "b.png", *imagecore::png_encode(3, 3, 4, 8, red_green(3, 3)));
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    EXPECT_EQ(update(s, msg::Open_Chosen{(dir.path / "a.png").string()}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(s.ask_open);
    update(s, msg::Open_Chosen{(dir.path / "b.png").string()});
    Cmd c = update(s, msg::Answered{Answer::Discard});
    auto job = run_job<Open_Job, msg::Opened>(std::move(c), open_work);
    ASSERT_TRUE(job);
    update(s, msg::Opened{job});
    EXPECT_EQ(s.doc_name, "b.png");
}

TEST_F(Paint_Files, TwoOpensFinishingOutOfOrderKeepTheNewer) {
    save_file(dir.path / "a.png", *imagecore::png_encode(2, 2, 4, 8, red_green(2, 2)));
    save_file(dir.path / "b.png", *imagecore::png_encode(3, 3, 4, 8, red_green(3, 3)));
    auto first = run_job<Open_Job, msg::Opened>(update(s, msg::Open_Chosen{(dir.path / "a.png").string()}), open_work);
    auto second = run_job<Open_Job, msg::Opened>(update(s, msg::Open_Chosen{(dir.path / "b.png").string()}), open_work);
    ASSERT_TRUE(first && second);
    update(s, msg::Opened{second});
    EXPECT_EQ(s.doc_name, "b.png");
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    update(s, msg::Opened{first});
    EXPECT_EQ(s.doc_name, "b.png") << "the older open does not replace what the user works on";
    EXPECT_EQ(s.doc->stack.size(), 2u);
}

TEST_F(Paint_Files, SavedAfterAnotherOpenLeavesTheNewDocumentAlone) {
    save_file(dir.path / "b.png", *imagecore::png_encode(3, 3, 4, 8, red_green(3, 3)));
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    Cmd c = update(s, msg::Save_Chosen{(dir.path / "first.ora").string()});
    auto write = run_job<Write_Job, msg::Saved>(answer_reads(std::move(c)), write_work);
    ASSERT_TRUE(write);
    // Meanwhile the user let the changes go and opened another picture.
    imagecore::mark_saved(*s.doc, imagecore::current_serial(*s.doc));
    open((dir.path / "b.png").string());
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    update(s, msg::Saved{write});
    EXPECT_EQ(s.doc_name, "b.png");
    EXPECT_EQ(s.doc_path, "") << "its next Save does not overwrite the other file";
    EXPECT_FALSE(imagecore::is_clean(*s.doc));
}

TEST_F(Paint_Files, AnEditDuringTheSaveLeavesTheDocumentUnsaved) {
    Cmd c = update(s, msg::Save_Chosen{(dir.path / "x.png").string()});
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    auto write = run_job<Write_Job, msg::Saved>(answer_reads(std::move(c)), write_work);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->path, (dir.path / "x.png.ora").string());
    update(s, msg::Saved{write});
    EXPECT_EQ(s.status, "Saved");
    EXPECT_FALSE(imagecore::is_clean(*s.doc));
}

TEST_F(Paint_Files, AFolderThatCannotBeWrittenNamesTheFile) {
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    auto write = save_as((dir.path / "missing" / "cat.ora").string());
    ASSERT_TRUE(write);
    EXPECT_FALSE(write->ok);
    update(s, msg::Saved{write});
    EXPECT_EQ(s.status, "Couldn't save \u201ccat.ora\u201d. Is there room on the disk, and may Paint write there?");
    EXPECT_FALSE(imagecore::is_clean(*s.doc));
    EXPECT_EQ(s.doc_path, "");
}

TEST_F(Paint_Files, TheQuestionsSaveClosesOnceWritten) {
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    update(s, msg::Close_Ask{});
    Cmd dialog = update(s, msg::Answered{Answer::Save});
    ASSERT_EQ(dialog.core.kind, veska::Cmd_Kind::Save_File);
    EXPECT_EQ(dialog.core.dialog.name, "Untitled.ora");
    // Cancelling the dialog drops the close.
    update(s, msg::Save_Chosen{""});
    EXPECT_EQ(s.ask_then, Then::None);
    update(s, msg::Close_Ask{});
    update(s, msg::Answered{Answer::Save});
    auto write = save_as((dir.path / "keep.ora").string());
    ASSERT_TRUE(write && write->ok);
    Cmd after = update(s, msg::Saved{write});
    ASSERT_EQ(after.core.kind, veska::Cmd_Kind::Batch);
    EXPECT_EQ(after.core.cmds.back().kind, veska::Cmd_Kind::Quit);
}

// A picture whose name isn't UTF-8, which the file dialog can't propose: Save, and the
// question's Save, write an OpenRaster file of the picture's own name beside it, as the
// editors save under a file's own name; the dialog asks where such a file is there already.
// The dialogs start in the picture's own folder.
TEST_F(Paint_Files, APictureWhoseNameIsntUtf8SavesBesideItUnderItsOwnName) {
    const std::string bad = "bad-\xff", worse = "worse-\xfe";
    for (const std::string& stem : {bad, worse})
        save_file(dir.path / (stem + ".png"), *imagecore::png_encode(6, 4, 4, 8, red_green(6, 4)));
    save_file(dir.path / "plain.png", *imagecore::png_encode(6, 4, 4, 8, red_green(6, 4)));
    const auto written = [&](Cmd c) { return run_job<Write_Job, msg::Saved>(answer_reads(std::move(c)), write_work); };

    open((dir.path / (bad + ".png")).string());
    auto job = written(update(s, msg::Save{}));
    ASSERT_TRUE(job && job->ok) << (job ? job->error : "no save");
    EXPECT_EQ(job->path, (dir.path / (bad + ".ora")).string());
    update(s, msg::Saved{job});
    EXPECT_EQ(s.doc_path, job->path);
    EXPECT_EQ(window_title(s), "bad-\uFFFD.ora \u2014 Tanvo Paint");
    auto check = testkit::run({"unzip", "-t", job->path});
    EXPECT_EQ(check.status, 0) << check.output;

    // The question's Save, before the window closes.
    open((dir.path / (worse + ".png")).string());
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    update(s, msg::Close_Ask{});
    job = written(update(s, msg::Answered{Answer::Save}));
    ASSERT_TRUE(job && job->ok);
    EXPECT_EQ(job->path, (dir.path / (worse + ".ora")).string());
    Cmd after = update(s, msg::Saved{job});
    ASSERT_EQ(after.core.kind, veska::Cmd_Kind::Batch);
    EXPECT_EQ(after.core.cmds.back().kind, veska::Cmd_Kind::Quit);

    // Its OpenRaster file is there already: the dialog asks, in the picture's folder, with the
    // name as it can show it; so do Save As and Export.
    open((dir.path / (bad + ".png")).string());
    for (const Msg& m : {Msg{msg::Save{}}, Msg{msg::Save_As{}}}) {
        Cmd dialog = update(s, Msg(m));
        ASSERT_EQ(dialog.core.kind, veska::Cmd_Kind::Save_File);
        EXPECT_EQ(dialog.core.dialog.name, "bad-\uFFFD.ora");
        EXPECT_EQ(dialog.core.dialog.folder, dir.path.string());
    }
    export_ask(s, Export_Kind::Png);
    Cmd exported = update(s, msg::Export_Go{});
    ASSERT_EQ(exported.core.kind, veska::Cmd_Kind::Save_File);
    EXPECT_EQ(exported.core.dialog.name, "bad-\uFFFD.png");
    EXPECT_EQ(exported.core.dialog.folder, dir.path.string());

    // A plain name: the dialog, in the picture's folder, not the pictures folder.
    open((dir.path / "plain.png").string());
    Cmd dialog = update(s, msg::Save{});
    ASSERT_EQ(dialog.core.kind, veska::Cmd_Kind::Save_File);
    EXPECT_EQ(dialog.core.dialog.name, "plain.ora");
    EXPECT_EQ(dialog.core.dialog.folder, dir.path.string());
    EXPECT_FALSE(std::filesystem::exists(dir.path / "plain.ora"));
}

TEST_F(Paint_Files, AFloatPictureTooLargeForTheFileIsRefusedBeforeAnythingIsRead) {
    // The largest float picture: each layer's samples alone pass the ZIP's 4 GiB. Its
    // canvases stay small here, as nothing may be read back or written for it.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    s.doc->format = gpu::Canvas_Format::RGBA32F;
    s.doc->size = {16384, 16384};
    const std::string refused =
        "Couldn't save \u201cbig.ora\u201d: the picture is too large for an OpenRaster file. At 16 bits a channel "
        "(Image \u203a Mode) it can be saved.";
    for (const bool question : {false, true}) {
        SCOPED_TRACE(question);
        if (question) {
            update(s, msg::Close_Ask{});
            update(s, msg::Answered{Answer::Save});
        }
        update(s, msg::Save_Chosen{(dir.path / "big.ora").string()});
        EXPECT_FALSE(s.saving) << "nothing is read back";
        EXPECT_EQ(s.status, refused);
        EXPECT_EQ(s.ask_then, Then::None) << "the question's close does not go on";
    }
    // Ctrl+S of a document that has a path is refused the same way, before any dialog.
    s.doc_path = (dir.path / "big.ora").string();
    s.status.clear();
    EXPECT_EQ(update(s, msg::Save{}).core.kind, veska::Cmd_Kind::Delay) << "the note's clearing, no dialog";
    EXPECT_FALSE(s.saving);
    EXPECT_EQ(s.status, refused);
    // The safety copy is not tried at all.
    EXPECT_EQ(save_to(s, (dir.path / "copy.ora").string(), std::nullopt, true).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.saving);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "big.ora"));
}

TEST(Paint_Names, SavePathsAndProposedNames) {
    EXPECT_EQ(ora_path_for("/a/Picture.ORA"), "/a/Picture.ORA");
    EXPECT_EQ(ora_path_for("/a/notes.txt"), "/a/notes.txt.ora");
    EXPECT_EQ(ora_path_for("picture"), "picture.ora");
    EXPECT_EQ(proposed_name("Untitled"), "Untitled.ora");
    EXPECT_EQ(proposed_name("holiday.photo.png"), "holiday.photo.ora");
}

}  // namespace

}  // namespace files_test
