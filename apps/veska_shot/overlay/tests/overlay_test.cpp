// The overlay's state through its messages: the surfaces the frozen screens get, what is
// preselected, the choices kept in range, and copy, colour and record handing their work to
// jobs after the surfaces closed and the lock was let go.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_shot/overlay/overlay.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace overlay_test {

namespace {

using namespace veska_shot;
namespace fs = std::filesystem;

// Four bytes to a pixel in the order red, green, blue, alpha, row after row with no padding: 100
// by 50 makes 20000 bytes.
compipc::Picture solid(int w, int h, std::array<std::uint8_t, 4> c) {
    compipc::Picture p{w, h, {}};
    for (int i = 0; i < w * h; ++i) p.px.insert(p.px.end(), c.begin(), c.end());
    return p;
}

// Two screens side by side. The second covers only 50 by 25 of the desktop, from x 100 to 150, but
// at scale 2 its picture is 100 by 50 pixels. Each has one window, in desktop coordinates.
// focused_win is a window's id while focused_screen is an index, so both point at the second
// screen.
veska_shot::Frozen desk() {
    veska_shot::Frozen f;
    f.screens.push_back({"HEADLESS-1", {0, 0, 100, 50}, 1, solid(100, 50, {0x12, 0x34, 0x56, 255}), 0});
    f.screens.push_back({"HEADLESS-2", {100, 0, 50, 25}, 2, solid(100, 50, {0xAB, 0xCD, 0xEF, 255}), 0});
    f.wins = {{7, {10, 10, 30, 20}}, {9, {110, 5, 20, 10}}};
    f.focused_win = 9;
    f.focused_screen = 1;
    return f;
}

// Hands the captured screens over as a message, so no compositor is needed. The command that
// update returns is dropped here; tests that look at it send the message themselves.
State frozen(Launch launch = {}) {
    State s = init();
    s.launch = launch;
    update(s, Msg{msg::Frozen{desk()}});
    EXPECT_TRUE(s.frozen);
    return s;
}

// What the state asks to have on screen at this moment; surfaces() only describes them, so nothing
// is opened.
std::vector<veska::Surface_Desc> declared(State& s) {
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    return out;
}

TEST(Shot_Overlay, FrozenScreensEachGetALayerSurfaceWithTheKeyboardOnOne) {
    State s = init();
    EXPECT_TRUE(declared(s).empty()) << "nothing before the screens come";
    // The job is looked at but not run: the message it would lead to is sent by hand on the next
    // line.
    EXPECT_EQ(start(s).core.kind, veska::Cmd_Kind::Job);
    Cmd c = update(s, Msg{msg::Frozen{desk()}});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.has_sel) << "region mode preselects nothing";
    auto d = declared(s);
    ASSERT_EQ(d.size(), 2u);
    for (std::size_t i = 0; i < d.size(); ++i) {
        // Tags count from 1, while the screens are indexed from 0.
        EXPECT_EQ(d[i].tag, i + 1);
        EXPECT_EQ(d[i].kind, platform::Surface_Kind::Layer);
        EXPECT_EQ(d[i].layer.layer, 3u);
        EXPECT_EQ(d[i].layer.exclusive_zone, -1);
        EXPECT_FALSE(d[i].on_close.empty());
    }
    EXPECT_EQ(d[0].layer_output, "HEADLESS-1");
    EXPECT_EQ(d[1].layer_output, "HEADLESS-2");
    // desk() names the second screen as focused, yet the keyboard starts on the first surface: the
    // focus decides what is preselected, not who gets the keys.
    EXPECT_EQ(d[0].layer.keyboard, 1u);
    EXPECT_EQ(d[1].layer.keyboard, 0u);
    // The keyboard follows the pointer to the other screen.
    update(s, Msg{msg::Pointer_Samples{{veska::Pointer_Sample{.pos = {20, 10}}}, 1}});
    d = declared(s);
    EXPECT_EQ(d[0].layer.keyboard, 0u);
    EXPECT_EQ(d[1].layer.keyboard, 1u);

    State none = init();
    // With no screens there is nothing to show or select, so the program ends instead of waiting
    // without a surface.
    EXPECT_EQ(update(none, Msg{msg::Frozen{}}).core.kind, veska::Cmd_Kind::Quit) << "no screen captured";
    EXPECT_TRUE(declared(none).empty());
}

TEST(Shot_Overlay, TheTargetWordPreselectsTheFocusedScreenOrWindow) {
    State display = frozen({Mode::Display, Action::None});
    EXPECT_TRUE(display.has_sel);
    // The selection is in desktop units: 50 by 25, not the 100 by 50 pixels of that screen's
    // picture.
    EXPECT_EQ(display.sel, (Rect{100, 0, 50, 25}));

    State window = init();
    window.launch = {Mode::Window, Action::None};
    // Sent without the frozen() helper because the returned command is checked below.
    Cmd c = update(window, Msg{msg::Frozen{desk()}});
    EXPECT_EQ(window.sel, (Rect{110, 5, 20, 10}));
    EXPECT_EQ(window.win_id, 9u);
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job) << "the window's own picture is fetched";
    // A late picture of another window is dropped; the picked one's is kept.
    update(window, Msg{msg::Win_Captured{7, solid(3, 3, {1, 1, 1, 255})}});
    EXPECT_EQ(window.win_pic.w, 0);
    update(window, Msg{msg::Win_Captured{9, solid(20, 10, {9, 9, 9, 255})}});
    EXPECT_EQ(window.win_pic.w, 20);
    // The window's own picture wins over the frozen screen, which is 0xAB, 0xCD, 0xEF at that
    // place.
    EXPECT_EQ(picture(window).at(0, 0), (std::array<int, 4>{9, 9, 9, 255}));

    State gone = init();
    gone.launch = {Mode::Window, Action::None};
    veska_shot::Frozen f = desk();
    f.focused_win = 42;  // not among the pickable windows
    // A focused id that matches no window leaves the overlay as in region mode: no selection and
    // no job to fetch a picture.
    EXPECT_EQ(update(gone, Msg{msg::Frozen{std::move(f)}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(gone.has_sel);
}

TEST(Shot_Overlay, ChoicesStayInRange) {
    State s = frozen();
    // One step is worth 2, so three steps from 158 would give 164 and are held at 160. Below, two
    // steps down from 12 would give 8 and are held at 10.
    s.text_size = 158;
    update(s, Msg{msg::Size_Step{3}});
    EXPECT_EQ(s.text_size, 160);
    s.text_size = 12;
    update(s, Msg{msg::Size_Step{-2}});
    EXPECT_EQ(s.text_size, 10);
    update(s, Msg{msg::Scroll{{0, -1}}});
    EXPECT_EQ(s.text_size, 12) << "scrolling up makes it larger";
    // Colours run from 0 to 7 and widths end at 2; an index outside is moved to the nearest end,
    // not ignored and not wrapped round.
    update(s, Msg{msg::Set_Color{9}});
    EXPECT_EQ(s.colour, 7);
    update(s, Msg{msg::Set_Color{-1}});
    EXPECT_EQ(s.colour, 0);
    update(s, Msg{msg::Set_Width{5}});
    EXPECT_EQ(s.width, 2);
    update(s, Msg{msg::Set_Tool{Tool::Arrow}});
    EXPECT_EQ(s.tool, Tool::Arrow);
    update(s, Msg{msg::Set_Tool{Tool::Arrow}});
    EXPECT_EQ(s.tool, Tool::None) << "the current tool again puts it down";
    // Nothing has been drawn here, so the serial goes up even for an Undo that has nothing to take
    // away.
    const int serial = s.serial;
    update(s, Msg{msg::Undo{}});
    EXPECT_EQ(s.serial, serial + 1);
}

// wl-copy and notify-send in PATH write what they were given to files.
struct Shims {
    // Members are destroyed in reverse order, so the environment guard goes before the directory
    // that its PATH points to.
    testkit::Temp_Dir dir{"shot-shims"};
    testkit::Env_Guard env;
    Shims() {
        auto put = [&](const char* name, const std::string& body) {
            std::ofstream(dir.path / name) << "#!/bin/sh\n" << body;
            fs::permissions(dir.path / name, fs::perms::owner_all);
        };
        // The arguments and the input go to separate files, so the type flag and the PNG can be
        // checked apart. Each run overwrites them, while notify-send below appends and so keeps
        // every notice.
        put("wl-copy", "echo \"$@\" > '" + (dir.path / "wl-copy.args").string() + "'\ncat > '" +
                           (dir.path / "clip").string() + "'\n");
        put("notify-send", "echo \"$@\" >> '" + (dir.path / "notes").string() + "'\n");
        // The system directories stay in PATH because the wl-copy script itself needs cat.
        env.set("PATH", dir.path.string() + ":/usr/bin:/bin");
    }
    std::string file(const char* name) const { return files::read_small_file((dir.path / name).string(), 1 << 20); }
};

// Does by hand, and on the test's own thread, what the runtime does with a job command. The data
// is moved out of the command, so a command can be run only once.
void run_job(Cmd& c) {
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    veska::Job j;
    j.data = std::move(c.core.data);
    c.core.work(j);
}

TEST(Shot_Overlay, CopyClosesTheSurfacesLetsTheLockGoAndHandsThePngToWlCopy) {
    Shims shims;
    testkit::Temp_Dir run;
    State s = frozen();
    // A missing lock becomes -1, the same value that copying leaves in lock_fd, so the check that
    // follows proves that there is a lock to let go.
    s.lock_fd = take_lock(run.path.string()).value_or(-1);
    ASSERT_GE(s.lock_fd, 0);
    EXPECT_EQ(update(s, Msg{msg::Copy{}}).core.kind, veska::Cmd_Kind::None) << "nothing selected yet";
    // Four units wide across the border at x 100: two on the first screen, two on the second. At
    // scale 2 the copy is 8 by 4 pixels, the first screen's half enlarged to match.
    s.sel = {98, 4, 4, 2};
    s.has_sel = true;
    Cmd c = update(s, Msg{msg::Copy{}});
    EXPECT_TRUE(s.leaving);
    EXPECT_TRUE(declared(s).empty()) << "the surfaces close";
    EXPECT_EQ(s.lock_fd, -1);
    // Taken before the job is run, which shows that update() itself lets the lock go and a new
    // start need not wait for the copy to finish.
    auto second = take_lock(run.path.string());
    ASSERT_TRUE(second && *second >= 0) << "a second overlay may start now";
    release_lock(*second);
    ASSERT_NO_FATAL_FAILURE(run_job(c));
    EXPECT_EQ(shims.file("wl-copy.args"), "--type image/png\n");
    const std::string png = shims.file("clip");
    auto img = veska::image_load({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(img) << "a PNG on wl-copy's input";
    EXPECT_EQ(img->width, 8) << "at the larger scale of the two screens touched";
    EXPECT_EQ(img->height, 4);
    EXPECT_EQ(img->pixels[0], 0x12);
    // Byte 28 is the red of the eighth pixel, the last in the top row, and so comes from the
    // second screen.
    EXPECT_EQ(img->pixels[4 * 7], 0xAB);
    EXPECT_EQ(shims.file("notes"), "");
    // The job's end quits the program.
    EXPECT_EQ(update(s, Msg{msg::Done{}}).core.kind, veska::Cmd_Kind::Quit);
}

TEST(Shot_Overlay, AColourPickIsCopiedAndNotedAndTheOverlayStays) {
    Shims shims;
    State s = frozen();
    // A desktop point 20 units into the second screen, whose fill is the colour in the note.
    s.pointer = {120, 10};
    Cmd c = update(s, Msg{msg::Pick_Colour{}});
    EXPECT_EQ(s.note, "Copied #ABCDEF");
    EXPECT_FALSE(s.leaving);
    // The batch is not run here. The message that clears the note is sent by hand below.
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    update(s, Msg{msg::Note_Off{}});
    EXPECT_EQ(s.note, "");
    // Beyond both screens, which together reach only to x 150, so there is no pixel to read.
    s.pointer = {500, 500};
    EXPECT_EQ(update(s, Msg{msg::Pick_Colour{}}).core.kind, veska::Cmd_Kind::None) << "on no screen";
}

TEST(Shot_Overlay, RecordingModeTurnsCopyIntoRecordingTheEvenArea) {
    State s = frozen({Mode::Region, Action::Record});
    s.sel = {10.5f, 3, 3.4f, 7.6f};
    s.has_sel = true;
    Cmd c = update(s, Msg{msg::Copy{}});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    // The work function is compared, not called, so no recorder starts; job_peek likewise reads
    // the request without taking it out of the command.
    EXPECT_EQ(c.core.work, &record_work);
    EXPECT_TRUE(s.leaving);
    const Record_Request* r = veska::job_peek<Record_Request>(c.core.data);
    ASSERT_TRUE(r);
    // The left edge 10.5 rounds to 11. In whole units the area is 3 wide and 8 high; the odd width
    // loses one to become 2, and 8 is even already.
    EXPECT_EQ(r->area, (Area{11, 3, 2, 8}));
    EXPECT_EQ(r->win_id, 0u);
    // A cancelled save dialog ends the overlay.
    EXPECT_EQ(update(s, Msg{msg::Save_To{}}).core.kind, veska::Cmd_Kind::Quit);
}

}  // namespace

// A Text that cannot be typeset is left out of the copy at once with a notice; an
// annotation the view never bakes holds the copy back for a bounded number of turns.
TEST(Shot_Overlay, CopyWaitsForBakingBoundedAndLeavesOutWhatCannotBeDrawn) {
    {
        Shims shims;
        State s = frozen();
        s.sel = {10, 10, 40, 20};
        s.has_sel = true;
        s.typing = true;
        s.text_at = {20, 20};
        veska::text_set(s.text, "hello");
        // Turns the open entry into an annotation, which is why typing, the position and the text
        // are set first.
        text_commit(s);
        ASSERT_EQ(s.annots.size(), 1u);
        annot_bake(s.annots[0], 1, nullptr);  // no fonts: the typeset fails
        EXPECT_TRUE(s.annots[0].failed);
        Cmd c = update(s, Msg{msg::Copy{}});
        EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job) << "no waiting for what cannot be drawn";
        EXPECT_TRUE(s.leaving);
        // The copy job has not been run at this point, so the notice comes from update() itself.
        EXPECT_NE(shims.file("notes").find("left out"), std::string::npos) << shims.file("notes");
    }
    {
        Shims shims;
        State s = frozen();
        s.sel = {10, 10, 40, 20};
        s.has_sel = true;
        step_add(s, {20, 20});
        // No view runs in this test, so the Step is never baked. Each Copy gives a Delay 30 times
        // and the 31st gives the Job; the limit of 1000 keeps the test from hanging if the bound
        // were lost.
        int waits = 0;
        Cmd c;
        while ((c = update(s, Msg{msg::Copy{}})).core.kind == veska::Cmd_Kind::Delay && waits < 1000) ++waits;
        EXPECT_EQ(waits, 30) << "about half a second of frames";
        EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job);
        EXPECT_NE(shims.file("notes").find("left out"), std::string::npos);
    }
    {
        State s = frozen();
        s.sel = {10, 10, 40, 20};
        s.has_sel = true;
        step_add(s, {20, 20});
        // The same state is asked twice: the first Copy waits and changes nothing that would stop
        // the second, which goes through because the bake happened in between.
        EXPECT_EQ(update(s, Msg{msg::Copy{}}).core.kind, veska::Cmd_Kind::Delay);
        annot_bake(s.annots[0], 1, nullptr);
        EXPECT_EQ(update(s, Msg{msg::Copy{}}).core.kind, veska::Cmd_Kind::Job) << "once baked it goes";
    }
}

TEST(Shot_Overlay, UndoDropsTheLastAnnotationAndTheWheelSizesTheTextUnderThePointer) {
    State s = frozen();
    s.sel = {10, 10, 80, 30};
    s.has_sel = true;
    step_add(s, {20, 20});
    step_add(s, {60, 20});
    // Baked first, so that the stale mark checked below can be put down to the change of size.
    for (Annot& a : s.annots) annot_bake(a, 1, nullptr);
    s.pointer = {60, 20};
    // The pointer is on the second Step, so its size goes from 22 to 26, two steps of 2, and the
    // size for new text stays at 22.
    update(s, Msg{msg::Size_Step{2}});
    EXPECT_EQ(s.annots[1].size, 26);
    EXPECT_TRUE(s.annots[1].stale);
    EXPECT_EQ(s.text_size, 22) << "the Step under the pointer took it";
    // Over neither Step, so the same message now changes the size for new text instead.
    s.pointer = {80, 35};
    update(s, Msg{msg::Size_Step{2}});
    EXPECT_EQ(s.text_size, 26);
    // While an entry is open, Undo must not take away an annotation that is already placed.
    s.typing = true;
    update(s, Msg{msg::Undo{}});
    EXPECT_EQ(s.annots.size(), 2u) << "not while typing";
    s.typing = false;
    update(s, Msg{msg::Undo{}});
    ASSERT_EQ(s.annots.size(), 1u);
    // The Step left is number 1, so it was the later one that went.
    EXPECT_EQ(s.annots[0].step, 1);
}

}  // namespace overlay_test
