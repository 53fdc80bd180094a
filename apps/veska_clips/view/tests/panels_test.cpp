// The recovery offer and the save dialog's folder buttons, the floating notice, and the
// full-screen viewer with its self-hiding controls.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips::panels_test {
namespace {

using testing::fresh;
using testing::send;
using testing::Window;

constexpr Time sec = 1'000'000;

// Covers copy_time's text for the safety copy's time and then the recovery offer's wording. The
// number is seconds since 1970: 1'772'546'700 is 20,515 whole days plus 50,700 s, which is 14:05
// UTC on 3 March 2026.
TEST(Clips_Panels, TheSafetyCopyNamesItsProjectAndItsTime) {
    {
        testkit::Env_Guard tz("TZ", "UTC");
        // The C library keeps its own reading of TZ, so the variable alone isn't enough: without
        // this call the expected hours would depend on the machine's zone.
        tzset();
        EXPECT_EQ(copy_time(1'772'546'700), "14:05, 3 March 2026");
        EXPECT_EQ(copy_time(0), "00:00, 1 January 1970");
        // This many seconds is some 292 billion years, more than an int year can hold, so the
        // answer is empty text instead of a wrong date.
        EXPECT_EQ(copy_time(std::numeric_limits<std::int64_t>::max()), "") << "no date that far";
    }
    // The guard's scope has ended, so the zone is read again; otherwise later local times in this
    // process would stay in UTC.
    tzset();
    State s = fresh();
    // The empty second field is what makes this an untitled project, and so picks the wording
    // looked for below.
    s.recovery.push_back({"/d/1-1.clips", "", 1'772'546'700});
    Window w;
    w.build(s);
    bool untitled = false;
    // Only the start of the sentence is compared, and one matching text node anywhere in the
    // window is enough.
    w.each([&](const veska::Node_Data& d) {
        if (const auto* k = std::get_if<veska::Text_Kind>(&d.kind))
            untitled |= std::string_view(k->str).starts_with("Clips closed before an untitled project was saved.");
    });
    EXPECT_TRUE(untitled);
}

TEST(Clips_Panels, OneFolderButtonPerFolderThere) {
    testkit::Temp_Dir home;
    std::filesystem::create_directory(home.path / "Documents");
    // The answer holds indexes into the list of places, in ascending order: 1 is Documents and 3
    // is Home, while 0 and 2 appear once Desktop and Videos exist.
    EXPECT_EQ(places_shown(home.path.string()), (std::vector<std::size_t>{1, 3}));
    std::filesystem::create_directory(home.path / "Videos");
    std::filesystem::create_directory(home.path / "Desktop");
    EXPECT_EQ(places_shown(home.path.string()), (std::vector<std::size_t>{0, 1, 2, 3}));
    // Leaves Documents as the only subfolder, which the dialog's buttons below depend on.
    std::filesystem::remove(home.path / "Desktop");
    std::filesystem::remove(home.path / "Videos");
    EXPECT_EQ(places_shown((home.path / "gone").string()), (std::vector<std::size_t>{3})) << "Home always";

    // Points the dialog at the temporary home. Declared after `home`, the guard is destroyed
    // first, so HOME stops naming the directory before that directory goes.
    testkit::Env_Guard h("HOME", home.path.string());
    State s = fresh();
    save_here_open(s, Save_For::Project, "Where should it go?", "Trip");
    // This folder is never created, so confirming must leave the dialog open with its problem line
    // instead of saving.
    veska::text_set(s.save_here_folder, (home.path / "nowhere").string());
    send(s, msg::Save_Here_Done{true});
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Where should it go?"));
    EXPECT_TRUE(w.button("Documents"));
    EXPECT_TRUE(w.button("Home"));
    EXPECT_FALSE(w.button("Desktop"));
    EXPECT_FALSE(w.button("Videos"));
    ASSERT_TRUE(w.shows("There's no folder called that.")) << "the problem line for a missing folder";
    EXPECT_EQ(w.ink_of("There's no folder called that."), w.ui.tree.theme.color.danger);
    // A click only hands back the button's message; sending it is what changes the state. Choosing
    // a folder rewrites the path with ~ for the home and also clears the old problem.
    send(s, *w.click(*w.button("Documents")));
    EXPECT_EQ(veska::text_view(s.save_here_folder), "~/Documents");
    EXPECT_TRUE(s.save_here_problem.empty());
}

TEST(Clips_Panels, TheNoticeFloatsAboveTheFoot) {
    State s = fresh();
    s.notice = "Set to +2.0 dB, so it plays at \u221214 LUFS.";
    // The notice keeps 20 px from each side until it reaches 720 px, then is centred: 600 − 40 =
    // 560 at x 20, but in 2000 it is 720 at (2000 − 720) / 2 = 640. Its top is 72 px above the
    // window's foot in both. The height isn't compared, so its 0 is only a filler.
    const struct {
        float w, h;
        veska::Rect box;
    } rows[] = {{600, 400, {20, 328, 560, 0}}, {2000, 900, {640, 828, 720, 0}}};
    for (const auto& r : rows) {
        Window win({r.w, r.h});
        win.build(s);
        const auto b = win.box_of_text(s.notice);
        ASSERT_TRUE(b) << r.w;
        EXPECT_FLOAT_EQ(b->x, r.box.x) << r.w;
        EXPECT_FLOAT_EQ(b->y, r.box.y) << r.w;
        EXPECT_FLOAT_EQ(b->w, r.box.w) << r.w;
    }
    s.notice.clear();
    Window win;
    win.build(s);
    EXPECT_FALSE(win.box_of_text("Set to +2.0 dB, so it plays at \u221214 LUFS."));
}

TEST(Clips_Panels, MissingOnlyWithAnItemThatSaysSo) {
    State s = fresh();
    EXPECT_FALSE(missing(s, 7)) << "no item yet";
    auto item = std::make_shared<Item>();
    s.items[7] = item;
    EXPECT_FALSE(missing(s, 7));
    // The state holds the same Item through the shared pointer, so the flag set here is seen by
    // missing().
    item->missing = true;
    EXPECT_TRUE(missing(s, 7));
}

TEST(Clips_Full_Screen, ControlsHideWhilePlayingAndComeBackOnMotion) {
    State s = fresh();
    // Paused, the controls stay however long the pointer rests. Playing, the limit itself already
    // counts as hidden: one nanosecond under full_controls_ns shows them, exactly full_controls_ns
    // doesn't.
    const struct {
        bool playing;
        std::int64_t since_ns;
        bool shown;
    } rows[] = {{false, 10'000'000'000, true},
                {true, 0, true},
                {true, full_controls_ns - 1, true},
                {true, full_controls_ns, false},
                {true, 60'000'000'000, false}};
    for (const auto& r : rows) {
        s.playing = r.playing;
        // An arbitrary start; only the distance from it to the time passed in matters.
        s.full_moved = 100'000'000'000;
        EXPECT_EQ(full_controls_shown(s, s.full_moved + r.since_ns), r.shown) << r.playing << " " << r.since_ns;
    }

    s.playing = false;
    send(s, msg::Full_Toggle{});
    ASSERT_TRUE(s.full);
    Window w;
    w.build(s);
    EXPECT_TRUE(w.named("Full-screen controls"));
    EXPECT_FALSE(w.named("Timeline")) << "only the picture";
    EXPECT_TRUE(w.button("Play"));
    EXPECT_TRUE(w.named("Where it's got to"));
    int clocks = 0;
    w.each([&](const veska::Node_Data& d) {
        // Counts texts that are exactly 0:00, so the position and the length must be two separate
        // nodes.
        if (const auto* k = std::get_if<veska::Text_Kind>(&d.kind)) clocks += k->str == "0:00";
    });
    EXPECT_EQ(clocks, 2) << "an empty project: 0:00 of 0:00";
    const auto bar = w.named("Full-screen controls");
    // The bar is centred in the 1360 × 860 window: x is 270, and y is 784, its top 76 px above the
    // foot.
    EXPECT_FLOAT_EQ(bar->w, 820);
    EXPECT_FLOAT_EQ(bar->x, (1360 - 820) / 2.f);
    EXPECT_FLOAT_EQ(bar->y, 860 - 52 - 24);

    // Playing at normal speed, the pointer long at rest: the bar goes; a motion brings it.
    s.playing = true;
    s.rate = 1;
    // The view reads the real clock when it builds, so this has to be relative to mono_ns(),
    // unlike the made-up times in the table. Three seconds at rest must be past full_controls_ns.
    s.full_moved = mono_ns() - 3'000'000'000;
    w.build(s);
    EXPECT_FALSE(w.named("Full-screen controls"));
    send(s, msg::Full_Moved{});
    w.build(s);
    EXPECT_TRUE(w.button("Pause"));
    // The state is still playing, only backwards. The bar is still up because the motion sent
    // above was a moment ago.
    s.rate = -1;
    w.build(s);
    EXPECT_TRUE(w.button("Play")) << "only normal speed shows the pause";

    // Escape leaves full screen.
    bool escape = false;
    for (const Binding& b : key_map(s))
        if (b.keys == "Escape") {
            escape = true;
            // Sends the bound message as the key press would, so the test covers what Escape does
            // and not only that it is bound.
            send(s, Msg(b.msg));
        }
    EXPECT_TRUE(escape);
    EXPECT_FALSE(s.full);
    w.build(s);
    EXPECT_TRUE(w.named("Timeline"));
}

// Full screen asked, then granted, then left by the compositor: the editor comes back;
// a compositor that never grants it keeps the full-screen viewer in the window.
TEST(Clips_Panels, FullScreenLeftFromOutsideReturnsToTheEditor) {
    State s = fresh();
    Window w;
    send(s, msg::Full_Toggle{});
    w.build(s);
    EXPECT_TRUE(w.named("Full-screen controls")) << "waiting for the compositor";
    // `full` means asked for, `full_entered` means the window state has confirmed it. Keeping them
    // apart lets the viewer stay up while no confirmation has come.
    EXPECT_FALSE(s.full_entered);
    w.build(s);
    EXPECT_TRUE(w.named("Full-screen controls")) << "never granted: still the full-screen viewer";
    veska::Window_State st;
    st.fullscreen = true;
    send(s, msg::Win_State{st});
    w.build(s);
    EXPECT_TRUE(s.full_entered);
    EXPECT_TRUE(w.named("Full-screen controls"));
    st.fullscreen = false;
    // A windowed state after a confirmed full-screen one means it was left from outside, so both
    // flags must drop.
    send(s, msg::Win_State{st});
    w.build(s);
    EXPECT_FALSE(s.full);
    EXPECT_FALSE(s.full_entered);
    EXPECT_TRUE(w.named("Timeline")) << "left from outside: the editor";
    // Asked again and turned off by the editor itself: the flag goes with it.
    send(s, msg::Full_Toggle{});
    send(s, msg::Win_State{veska::Window_State{.fullscreen = true}});
    w.build(s);
    ASSERT_TRUE(s.full_entered);
    // No windowed state follows here, so the toggle must clear full_entered itself; left set, it
    // would make the next request look granted already.
    send(s, msg::Full_Toggle{});
    EXPECT_FALSE(s.full_entered);
}

}  // namespace
}  // namespace veska_clips
