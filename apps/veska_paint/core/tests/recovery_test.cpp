// Safety copies on the CPU host: written a minute after the newest change through the save
// job, private to the user, removed at the saved state; offered after a crash, taken over
// when picked, thrown away when asked, and a leftover with this process's id kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "apps/veska_paint/core/state.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_paint;

namespace recovery_test {
namespace {

namespace fs = std::filesystem;

// Plays the parts around update that a running program would supply: the timer, the canvas
// readback and the worker that writes files. A change returns a command holding an Autosave_Tick;
// sending that tick back returns canvas reads; answering those returns a write job; and Saved,
// sent with the finished job, closes the round. The tests hold each command in hand, so they can
// stop between two steps, let one fail or send a tick late. The picture, its canvases and the
// saving state live in s and host, shared by the helpers.
struct Paint_Recovery : ::testing::Test {
    testkit::Temp_Dir state_home;
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        // Must be set before start, so that safety copies are looked for and written in the
        // temporary directory and the user's own are left alone.
        setenv("XDG_STATE_HOME", state_home.path.c_str(), 1);
        s.view_size = {800, 600};
    }
    void start() {
        // Leftover copies are looked for during start, so a test that needs some puts them on disk
        // first.
        update(s, msg::Gpu_Ready{{&host}});
        ASSERT_TRUE(new_document(s, 8, 4, gpu::Canvas_Format::RGBA8, false));
    }
    // The Autosave_Tick a command schedules, if any.
    static std::optional<std::int64_t> tick_in(const veska::Cmd_Core& c) {
        // Only the one-minute delay counts here; the short 50 ms wait used while another copy is
        // under way is not matched.
        if (c.kind == veska::Cmd_Kind::Delay && c.delay_ms == 60000) {
            if (const Msg* m = veska::msg_get<Msg>(c.msg))
                if (auto* t = std::get_if<msg::Autosave_Tick>(&static_cast<const Msg_Variant&>(*m))) return t->n;
        }
        // The tick may sit beside other commands in a batch, so the search goes down into them and
        // takes the first it meets.
        for (const auto& sub : c.cmds)
            if (auto t = tick_in(sub)) return t;
        return std::nullopt;
    }
    // Answers the gathering's reads and runs the write job here; the Saved message's job.
    std::shared_ptr<Write_Job> run_save(Cmd c) {
        // One read comes back as a plain command and several as a batch; both become one list
        // here. The job is run but Saved is not sent, which leaves the caller free to change the
        // picture or look at the disk in between.
        std::vector<veska::Cmd_Core> reads;
        if (c.core.kind == veska::Cmd_Kind::Batch) reads = std::move(c.core.cmds);
        else reads.push_back(std::move(c.core));
        Cmd last;
        for (const veska::Cmd_Core& r : reads) {
            if (r.kind != veska::Cmd_Kind::Canvas_Read) continue;
            const auto* e = veska::canvas_entry(&host, r.canvas);
            // The answer carries the canvas's whole pixel store whatever rectangle was asked for,
            // so this suits reads that cover a whole canvas. Passing the tag back ties the answer
            // to its request.
            last = update(s, msg::Read_Done{{r.canvas, r.x, r.y, r.w, r.h, std::uint8_t(e->format), e->pixels, true}, r.tag});
        }
        // The job comes with the answer to the last read, once the gathering is complete. Anything
        // else there gives null, which callers assert on.
        if (last.core.kind != veska::Cmd_Kind::Job) return nullptr;
        auto job = veska::job_take<std::shared_ptr<Write_Job>>(last.core.data);
        if (!job) return nullptr;
        write_work(**job);
        return *job;
    }
};

TEST_F(Paint_Recovery, ACopyAMinuteAfterTheLastChangeGoneAtTheSavedState) {
    start();
    std::vector<std::int64_t> ticks;
    // Three changes schedule three ticks with their own numbers. A later change doesn't call back
    // an earlier timer; the number lets update ignore the stale one when it fires.
    for (int i = 0; i < 3; ++i)
        if (auto t = tick_in(update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels}).core)) ticks.push_back(*t);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(update(s, msg::Autosave_Tick{ticks[0]}).core.kind, veska::Cmd_Kind::None) << "only the newest acts";
    auto job = run_save(update(s, msg::Autosave_Tick{ticks[2]}));
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->ok) << job->error;
    EXPECT_EQ(s.busy_text, "") << "a safety copy is quiet";
    update(s, msg::Saved{job});
    EXPECT_EQ(s.status, "");
    // A safety copy is not a save: the picture still counts as changed, and quitting must still
    // ask.
    EXPECT_FALSE(imagecore::is_clean(*s.doc));
    const std::string copy = recovery_path();
    EXPECT_TRUE(copy.starts_with((state_home.path / "tanvo/paint/recovery-").string())) << copy;
    struct stat st{};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((copy + ".json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    imagecore::File_Doc back;
    ASSERT_EQ(imagecore::open_here(copy, &back), imagecore::Open_Error::None);
    // The new document's single layer and the three added make four.
    EXPECT_EQ(back.layers.size(), 4u);
    EXPECT_EQ(update(s, msg::Autosave_Tick{ticks[2]}).core.kind, veska::Cmd_Kind::None) << "the copy holds it already";
    // Three undos lead back to the state the document began in, which counts as saved, so the copy
    // and its description both go.
    for (int i = 0; i < 3; ++i) update(s, msg::Undo{});
    EXPECT_TRUE(imagecore::is_clean(*s.doc));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy + ".json"));
}

// An edit made while the copy before it is still read back from the graphics card, a copy
// whose reads fail, and a copy written after a later change: each time the picture's
// newest state still reaches the disk, without a further edit.
TEST_F(Paint_Recovery, TheNewestChangeGetsItsCopyWhenACopyIsUnderWayOrFails) {
    // The tick a command posts again after `ms`, if any.
    auto tick_after = [](const veska::Cmd_Core& c, std::int64_t ms) -> std::optional<std::int64_t> {
        // Unlike tick_in, this looks at the command itself and not inside a batch, and the delay
        // has to match exactly.
        if (c.kind != veska::Cmd_Kind::Delay || c.delay_ms != ms) return std::nullopt;
        const Msg* m = veska::msg_get<Msg>(c.msg);
        auto* t = m ? std::get_if<msg::Autosave_Tick>(&static_cast<const Msg_Variant&>(*m)) : nullptr;
        return t ? std::optional<std::int64_t>(t->n) : std::nullopt;
    };
    auto layers_in_copy = [] {
        imagecore::File_Doc back;
        // An unreadable or absent copy counts as 0 layers, which no expectation below accepts.
        if (imagecore::open_here(recovery_path(), &back) != imagecore::Open_Error::None) return std::size_t(0);
        return back.layers.size();
    };
    start();
    auto first = tick_in(update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels}).core);
    ASSERT_TRUE(first);
    // The command is kept unanswered, which holds the first copy half way while the next change is
    // made.
    Cmd reading = update(s, msg::Autosave_Tick{*first});
    ASSERT_TRUE(s.saving) << "the first copy is being read back";

    // The second change's tick comes while the first copy is gathered: it waits for it.
    auto second = tick_in(update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels}).core);
    ASSERT_TRUE(second);
    Cmd waited = update(s, msg::Autosave_Tick{*second});
    // The tick comes back with the same number after 50 ms, so the second change keeps its turn
    // without another edit.
    ASSERT_EQ(tick_after(waited.core, 50), *second);
    auto job = run_save(std::move(reading));
    ASSERT_TRUE(job);
    EXPECT_EQ(tick_after(update(s, msg::Saved{job}).core, 60000), *second)
        << "a copy older than the picture asks for the newest once more";
    // The file has the picture as it was when the reads were asked for: the first layer and one
    // added, without the second change.
    EXPECT_EQ(layers_in_copy(), 2u);
    job = run_save(update(s, msg::Autosave_Tick{*second}));
    ASSERT_TRUE(job);
    EXPECT_EQ(update(s, msg::Saved{job}).core.kind, veska::Cmd_Kind::None) << "up to date";
    EXPECT_EQ(layers_in_copy(), 3u);

    // A copy whose reads fail is tried again, quietly, and then written.
    auto third = tick_in(update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels}).core);
    ASSERT_TRUE(third);
    Cmd failing = update(s, msg::Autosave_Tick{*third});
    // This refers into failing, which must stay alive while read is used.
    const veska::Cmd_Core& read = failing.core.kind == veska::Cmd_Kind::Batch ? failing.core.cmds[0] : failing.core;
    ASSERT_EQ(read.kind, veska::Cmd_Kind::Canvas_Read);
    // The last false marks the read as failed. One failed answer is enough to drop the whole copy,
    // as s.saving shows below.
    Cmd after = update(s, msg::Read_Done{{read.canvas, read.x, read.y, read.w, read.h, 0, {}, false}, read.tag});
    EXPECT_EQ(tick_after(after.core, 60000), *third);
    EXPECT_EQ(s.status, "");
    EXPECT_FALSE(s.saving);
    // The number that failed is still the newest, so the retry is accepted and writes all four
    // layers.
    job = run_save(update(s, msg::Autosave_Tick{*third}));
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->ok) << job->error;
    update(s, msg::Saved{job});
    EXPECT_EQ(layers_in_copy(), 4u);
}

TEST_F(Paint_Recovery, CopiesLeftByACrashAreOfferedTakenOverOrThrownAway) {
    const fs::path dir = state_home.path / "tanvo/paint";
    fs::create_directories(dir);
    // Two copies of ended processes, one of them carrying this process's own id, and one
    // without a description. Process ids above the kernel's limit name no process.
    imagecore::File_Doc d;
    d.size = {3, 2};
    // 3 × 2 pixels of four bytes make the 24 bytes.
    d.layers.push_back({.props = {.name = "Background"}, .pixels = imagecore::Bytes(24, 200)});
    d.composite = imagecore::Bytes(24, 200);
    const auto bytes = *imagecore::ora_write(d);
    auto put = [&](const std::string& name, std::string_view note) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before anything looks for it.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!note.empty()) std::ofstream(dir / (name + ".json")) << note;
    };
    // This is the very name the running process uses for its own copy. A clean new document
    // removes that file, so the leftover has to be renamed before start makes one.
    const std::string own = "recovery-" + std::to_string(::getpid()) + ".ora";
    put(own, R"({"name":"cat.ora","path":"/home/a/cat.ora","when_":1772528700})");
    put("recovery-99999999.ora", "");
    put("unrelated.ora", "");
    start();
    // The third file doesn't carry the recovery name and isn't offered.
    ASSERT_EQ(s.recovery.size(), 2u);
    // Capitals sort before small letters, so "Untitled" comes first and "cat.ora" is entry 1.
    // Sorting s.recovery itself matters, because Recover_Pick counts in that list.
    std::sort(s.recovery.begin(), s.recovery.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(s.recovery[0].name, "Untitled");
    EXPECT_EQ(s.recovery[0].when, "");
    // Copied, since picking empties the list and the file's old path is still needed afterwards.
    const Recovery_Entry cat = s.recovery[1];
    EXPECT_EQ(cat.name, "cat.ora");
    EXPECT_EQ(cat.path, "/home/a/cat.ora");
    EXPECT_FALSE(cat.when.empty());
    EXPECT_NE(cat.file, (dir / own).string()) << "set aside under a name of its own";
    EXPECT_TRUE(fs::exists(cat.file)) << "the first document did not delete it";
    Cmd open = update(s, msg::Recover_Pick{1});
    ASSERT_EQ(open.core.kind, veska::Cmd_Kind::Job);
    auto job = veska::job_take<std::shared_ptr<Open_Job>>(open.core.data);
    ASSERT_TRUE(job);
    open_work(**job);
    update(s, msg::Opened{*job});
    EXPECT_EQ(s.status, "Recovered. Save it to keep it.");
    EXPECT_EQ(s.doc_name, "cat.ora");
    EXPECT_EQ(s.doc_path, "/home/a/cat.ora");
    EXPECT_EQ(s.doc->size, (std::array<std::int64_t, 2>{3, 2}));
    EXPECT_FALSE(imagecore::is_clean(*s.doc)) << "unsaved until saved";
    EXPECT_TRUE(fs::exists(recovery_path())) << "now this instance's copy";
    EXPECT_TRUE(fs::exists(recovery_path() + ".json"));
    EXPECT_FALSE(fs::exists(cat.file));
    EXPECT_TRUE(s.recovery.empty());
    // Quitting with the recovered picture asks first.
    update(s, msg::Close_Ask{});
    EXPECT_TRUE(s.ask_open);
}

TEST_F(Paint_Recovery, ThrowThemAwayDeletesAndLaterKeeps) {
    const fs::path dir = state_home.path / "tanvo/paint";
    fs::create_directories(dir);
    // Its content is no readable picture, yet it is offered: listing leftovers doesn't depend on
    // opening them.
    std::ofstream(dir / "recovery-99999998.ora") << "x";
    std::ofstream(dir / "recovery-99999998.ora.json") << "{}";
    start();
    ASSERT_EQ(s.recovery.size(), 1u);
    // -2 puts the question off: the list is emptied and the files stay, so recovery_find meets
    // them again. -1 below deletes the copy with its description.
    update(s, msg::Recover_Pick{-2});
    EXPECT_TRUE(s.recovery.empty());
    EXPECT_TRUE(fs::exists(dir / "recovery-99999998.ora"));
    s.recovery = recovery_find();
    ASSERT_EQ(s.recovery.size(), 1u);
    update(s, msg::Recover_Pick{-1});
    EXPECT_FALSE(fs::exists(dir / "recovery-99999998.ora"));
    EXPECT_FALSE(fs::exists(dir / "recovery-99999998.ora.json"));
}

TEST(Paint_Local_Time, HoursMinutesDayMonthYear) {
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again, so the expected text doesn't depend on where the test
    // runs.
    tzset();
    // 1772528700 is 20515 whole days after 1 January 1970, which is 3 March 2026, and 32700
    // seconds more, which is 09:05.
    EXPECT_EQ(local_time(1772528700), "09:05, 3 March 2026");
    // Zero stands for no known time and gives no text.
    EXPECT_EQ(local_time(0), "");
}

// The device lost: every canvas with it; the picture comes back from the best copy on disk.
struct Paint_Gpu_Reset : Paint_Recovery {
    // The user's own files go here, apart from the safety copies in state_home.
    testkit::Temp_Dir dir;
    void open_file(const std::string& path) {
        Cmd c = update(s, msg::Open_Chosen{path});
        finish_open(std::move(c));
    }
    void finish_open(Cmd c) {
        // A failed assertion leaves only this helper, so the tests check s.doc again before they
        // use it.
        ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
        auto job = veska::job_take<std::shared_ptr<Open_Job>>(c.core.data);
        ASSERT_TRUE(job);
        open_work(**job);
        update(s, msg::Opened{*job});
    }
    Cmd reset() {
        // The canvases go before the message arrives, so update can't fetch anything from them and
        // has to turn to the disk.
        veska::canvas_host_gpu_lost(&host);
        return update(s, msg::Gpu_Reset{});
    }
};

TEST_F(Paint_Gpu_Reset, AnUnchangedPictureComesBackFromItsFile) {
    start();
    imagecore::Bytes px(6 * 4 * 4, 90);
    const auto png = dir.path / "photo.png";
    {
        auto bytes = *imagecore::png_encode(6, 4, 4, 8, px);
        std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    open_file(png.string());
    ASSERT_EQ(s.doc_name, "photo.png");
    finish_open(reset());
    EXPECT_EQ(s.reset_note, "Paint opened your picture again. Nothing was lost, but Undo starts afresh.");
    ASSERT_TRUE(s.doc);
    // Colour and alpha are all 90. Had colour been multiplied by alpha on the way it would be 32,
    // so equal bytes show the file's values came back untouched.
    EXPECT_EQ(veska::canvas_entry(&host, imagecore::layer(*s.doc, s.doc->active)->canvas)->pixels, px);
    update(s, msg::Reset_Ok{});
    EXPECT_EQ(s.reset_note, "");
}

TEST_F(Paint_Gpu_Reset, AChangedPictureComesBackFromAnUpToDateSafetyCopyUnsaved) {
    start();
    Cmd tick = update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    auto n = tick_in(tick.core);
    ASSERT_TRUE(n);
    auto job = run_save(update(s, msg::Autosave_Tick{*n}));
    ASSERT_TRUE(job && job->ok);
    // Saved has to be handled before the reset, as it tells the program that the copy on disk is
    // up to date.
    update(s, msg::Saved{job});
    finish_open(reset());
    EXPECT_EQ(s.reset_note,
              "Paint opened your picture again from its safety copy, as it was. Nothing was lost, but Undo starts afresh.");
    ASSERT_TRUE(s.doc);
    // The new document's layer and the one added, both from the copy.
    EXPECT_EQ(s.doc->stack.size(), 2u);
    EXPECT_EQ(s.doc_name, "Untitled");
    EXPECT_FALSE(imagecore::is_clean(*s.doc));
    EXPECT_EQ(s.status, "") << "the note says it";
    EXPECT_TRUE(fs::exists(recovery_path())) << "the copy is back under its own name";
    // No copy may be left behind under the set-aside name once the picture is back.
    EXPECT_FALSE(fs::exists(recovery_path() + ".reset"));
}

TEST_F(Paint_Gpu_Reset, ASavedPictureChangedSinceGoesBackToTheFileAndANewOneIsWhite) {
    start();
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    Cmd c = update(s, msg::Save_Chosen{(dir.path / "kept.ora").string()});
    auto job = run_save(std::move(c));
    ASSERT_TRUE(job && job->ok);
    update(s, msg::Saved{job});
    // The tick this schedules is never sent, so the saved file is the newest thing on disk and
    // this layer is lost.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    finish_open(reset());
    EXPECT_EQ(s.reset_note, "Paint went back to your picture as it was last saved. What you did since was lost.");
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->stack.size(), 2u);
    EXPECT_TRUE(imagecore::is_clean(*s.doc));
    // A new picture drawn on and never kept: a white one of its size and depth.
    ASSERT_TRUE(new_document(s, 5, 3, gpu::Canvas_Format::RGBA16, false));
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    // With no file and no copy there is nothing to open: the blank picture is made within update,
    // without a job.
    EXPECT_EQ(reset().core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.reset_note,
              "Your picture couldn't be kept: it hadn't been saved, or copied for safety, yet. This is a new one its size.");
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.doc->size, (std::array<std::int64_t, 2>{5, 3}));
    EXPECT_EQ(s.doc->format, gpu::Canvas_Format::RGBA16);
}

}  // namespace

}  // namespace recovery_test
