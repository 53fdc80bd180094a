// The track, marker naming and previous versions dialogs on a laid-out window: what each
// shows for its state and what its controls send.
#include <gtest/gtest.h>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips::small_dialogs_test {
namespace {

using testing::fresh;
using testing::send;
using testing::Window;
using videocore::Track_Kind;

// Gives the ids of one kind's lanes in the project's track order. Ids stay usable after lanes are
// removed, where pointers or references into the track list might not.
std::vector<std::uint32_t> lanes_of(const State& s, Track_Kind kind) {
    std::vector<std::uint32_t> out;
    for (const videocore::Track& t : *s.project.tracks)
        if (t.kind == kind) out.push_back(t.id);
    return out;
}

TEST(Clips_Small_Dialogs, TheTrackDialogShowsTheMixOnlyForSoundAndKeepsTheLastLaneOfAKind) {
    State s = fresh();
    // Makes sure there are at least two sound lanes, so the first one's Remove can be tested both
    // enabled and disabled.
    send(s, msg::Add_Track{Track_Kind::Audio});
    const auto sound = lanes_of(s, Track_Kind::Audio), video = lanes_of(s, Track_Kind::Video);
    ASSERT_GE(sound.size(), 2u);
    ASSERT_FALSE(video.empty());
    Window w;

    send(s, msg::Track_Menu{video.front()});
    w.build(s);
    // A reference into the project's tracks, so it is used only before the edit of the track list
    // further down.
    const videocore::Track& v = *videocore::find_track(s.project, video.front());
    EXPECT_TRUE(w.shows("Track"));
    EXPECT_TRUE(w.shows("Name"));
    EXPECT_TRUE(w.node_named("The track's name"));
    EXPECT_FALSE(w.node_named("Volume")) << "a picture lane has no volume";
    EXPECT_FALSE(w.node_named("Quieter when people talk"));
    // An open dialog empties the key map, so typing a name can't trigger an editing shortcut.
    EXPECT_TRUE(key_map(s).empty()) << "no editing keys under the dialog";
    const auto done = w.button("Done");
    ASSERT_TRUE(done);
    // Checked before the next line dereferences the click's message, which would otherwise crash
    // the test instead of failing it.
    ASSERT_TRUE(w.click(*done));
    EXPECT_TRUE(msg_if<msg::Track_Close>(*w.click(*done)));
    const auto remove = w.button("Remove " + v.name);
    ASSERT_TRUE(remove);
    EXPECT_EQ(w.disabled(*remove), video.size() == 1) << "the only picture lane stays";

    // Sets the volume in the project directly, so the label is tested apart from the slider: −6
    // must read as -6.0 dB, with one decimal.
    for (videocore::Track& t : s.project.tracks.edit())
        if (t.id == sound.front()) t.volume_db = -6;
    // Sent while the picture lane's dialog is still open: the same dialog moves over to the sound
    // lane.
    send(s, msg::Track_Menu{sound.front()});
    w.build(s);
    EXPECT_TRUE(w.shows("Volume: -6.0 dB"));
    EXPECT_TRUE(w.node_named("Volume"));
    EXPECT_TRUE(w.node_named("Quieter when people talk"));
    EXPECT_TRUE(w.shows("For music: it goes down while the other tracks have talking on them, and back up after."));
    // Copied, not referenced, because it is used again after other lanes have been removed.
    const std::string name = videocore::find_track(s.project, sound.front())->name;
    auto rm = w.button("Remove " + name);
    ASSERT_TRUE(rm);
    EXPECT_FALSE(w.disabled(*rm));
    ASSERT_TRUE(w.click(*rm));
    // The click gives the message without sending it, so the lane is still there for the steps
    // below.
    const auto* asked = msg_if<msg::Remove_Track>(*w.click(*rm));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->track, sound.front());

    // Down to one sound lane: its Remove waits.
    for (std::size_t i = 1; i < sound.size(); ++i) send(s, msg::Remove_Track{sound[i]});
    ASSERT_EQ(lanes_of(s, Track_Kind::Audio).size(), 1u);
    send(s, msg::Track_Menu{sound.front()});
    w.build(s);
    // Looked up again because the window was rebuilt, and a node from the earlier build may no
    // longer be this button.
    rm = w.button("Remove " + name);
    ASSERT_TRUE(rm);
    EXPECT_TRUE(w.disabled(*rm));

    // A lane removed while its dialog was open: no dialog holds the keys.
    s.track_menu = 9999;
    EXPECT_FALSE(key_map(s).empty());
}

TEST(Clips_Small_Dialogs, TheMarkerDialogSavesOrCancels) {
    State s = fresh();
    send(s, msg::Marker_Here{});
    Window w;
    w.build(s);
    // Adding a marker doesn't ask for its name; the dialog opens only on Marker_Name_Ask.
    EXPECT_FALSE(w.shows("Name the Marker"));
    send(s, msg::Marker_Name_Ask{0});
    w.build(s);
    EXPECT_TRUE(w.shows("Name the Marker"));
    EXPECT_TRUE(w.node_named("The marker's name"));
    EXPECT_TRUE(key_map(s).empty());
    const struct {
        const char* button;
        bool ok;
    } cases[] = {{"Save", true}, {"Cancel", false}};
    // Neither message is sent, so one build serves both buttons and the dialog is still open for
    // the naming steps below.
    for (const auto& c : cases) {
        const auto b = w.button(c.button);
        ASSERT_TRUE(b) << c.button;
        ASSERT_TRUE(w.click(*b)) << c.button;
        const auto* m = msg_if<msg::Marker_Name_Done>(*w.click(*b));
        ASSERT_TRUE(m) << c.button;
        EXPECT_EQ(m->ok, c.ok) << c.button;
    }
    // A name of only spaces saves as a plain marker.
    veska::text_set(s.marker_text, "Intro");
    send(s, msg::Marker_Name_Done{true});
    ASSERT_EQ((*s.project.markers)[0].name, "Intro");
    send(s, msg::Marker_Name_Ask{0});
    EXPECT_EQ(veska::text_view(s.marker_text), "Intro") << "the box starts with the marker's name";
    // Spaces are trimmed on saving, so this replaces "Intro" with an empty name instead of keeping
    // the old one or storing blanks.
    veska::text_set(s.marker_text, "   ");
    send(s, msg::Marker_Name_Done{true});
    EXPECT_EQ((*s.project.markers)[0].name, "");
    EXPECT_EQ(s.marker_naming, 0);
}

TEST(Clips_Small_Dialogs, TheVersionsDialogListsRowsWithTheirOpenButtons) {
    State s = fresh();
    // Opened by setting the flag directly with no versions listed, which gives the explanatory
    // line and no Open button.
    s.versions_open = true;
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Previous Versions"));
    EXPECT_TRUE(w.shows("None yet. Each time you save, the version it replaces is kept here (the last 20)."));
    EXPECT_FALSE(w.button("Open"));
    ASSERT_TRUE(w.button("Close"));
    EXPECT_TRUE(msg_if<msg::Versions_Close>(*w.click(*w.button("Close"))));

    // Each row is a path, a time and a description. The second can't be read, yet it still gets
    // its own Open button.
    s.versions = {{"/v/2.clips", "Today at 10:04", "3 clips, 0:42 long"},
                  {"/v/1.clips", "Yesterday at 18:30", "It couldn't be read."}};
    w.build(s);
    EXPECT_FALSE(w.shows("None yet. Each time you save, the version it replaces is kept here (the last 20)."));
    for (const char* t : {"Today at 10:04", "3 clips, 0:42 long", "Yesterday at 18:30", "It couldn't be read."})
        EXPECT_TRUE(w.shows(t)) << t;
    std::vector<std::int64_t> picks;
    // Both buttons are named Open, so a lookup by name can't tell them apart; every node is walked
    // instead, and each click's message collected.
    w.each_node([&](veska::Node n, const veska::Node_Data& d) {
        if (d.access.role != veska::Role::Button || std::string_view(d.access.name) != "Open") return;
        if (const Msg* m = w.click(n))
            if (const auto* p = msg_if<msg::Version_Pick>(*m)) picks.push_back(p->index);
    });
    // Each button must carry its own row's index into s.versions, in the order shown; the same
    // index twice would open the wrong version.
    EXPECT_EQ(picks, (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(key_map(s).empty());
}

}  // namespace
}  // namespace veska_clips::small_dialogs_test
