// The menu bar's rows (enabled states, labels from the history, the rate and the recent
// projects) against the key map, and the context menus of a clip, a linked sound, a title,
// a marker and a bin card with the messages they send.
#include <gtest/gtest.h>

#include <map>

#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/veska_clips/view/menus.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/env.hpp"

namespace veska_clips::menus_test {
namespace {

using testing::fresh;
using testing::send;
using videocore::Fixture;
using Kind = Menu_Row::Kind;

constexpr Time sec = 1'000'000;

// Every item of the bar, by label (the first of a label wins).
std::map<std::string, Menu_Row> items_of(const State& s) {
    std::map<std::string, Menu_Row> out;
    // A submenu isn't nested: its rows follow its opening row in the same list. So this reaches
    // the items inside submenus too, and leaves out the openings and the separators.
    for (const Menu_Title& t : menu_bar_rows(s))
        for (const Menu_Row& r : t.rows)
            if (r.kind == Kind::Item) out.emplace(r.label, r);
    return out;
}

// Turns rows into plain text, so that a whole menu can be compared in one check with its order and
// its separators. The row that ends a submenu comes out as an empty string.
std::vector<std::string> labels(const std::vector<Menu_Row>& rows) {
    std::vector<std::string> out;
    for (const Menu_Row& r : rows) out.push_back(r.kind == Kind::Separator ? "-" : r.label);
    return out;
}

// The first row with that label, or null. The result points into `rows`, so a list made on the
// spot is good only to the end of the same expression; keep the list in a variable to hold the
// pointer longer.
const Menu_Row* row_labelled(const std::vector<Menu_Row>& rows, std::string_view label) {
    for (const Menu_Row& r : rows)
        if (r.label == label) return &r;
    return nullptr;
}

// A title clip of `style` on the first video track.
std::uint32_t place_title(State& s, videocore::Title_Style style, Time at) {
    // Writes straight into the project, past the messages, so no step is added to the history.
    // Title and clip each take their own number from next_id, and the clip refers to the title by
    // that number. The clip lasts one second.
    videocore::Project& p = s.project;
    videocore::Title t = videocore::title_look(style);
    t.id = p.next_id++;
    p.titles.edit().push_back(t);
    videocore::Clip c;
    c.id = p.next_id++;
    c.track = (*p.tracks)[0].id;
    c.at = at;
    c.src_out = sec;
    c.title = t.id;
    p.clips.edit().push_back(c);
    return c.id;
}

TEST(Clips_Menus, EnabledStatesFollowTheSelection) {
    State s = fresh();
    Fixture f(s.project);
    // The clips lie at 0 to 2 s and 3 to 5 s, and the title at 6 to 7 s, so none overlap on the
    // track.
    const auto a = f.place_video(0, 2 * sec), b = f.place_video(0, 2 * sec, 3 * sec);
    const auto title = place_title(s, videocore::Title_Style::Plain, 6 * sec);
    // Enabled with nothing selected, one clip, two clips, a title; then one clip with a
    // copied look, something on the clipboard, a marker and a saved project.
    const struct {
        const char* label;
        bool on[5];
    } rows[] = {
        {"Cut", {false, true, true, true, true}},
        {"Copy", {false, true, true, true, true}},
        {"Duplicate", {false, true, true, true, true}},
        {"Copy Look", {false, true, true, true, true}},
        {"Paste Look", {false, false, false, false, true}},
        {"Play It Backwards Straight After", {false, true, true, true, true}},
        {"Freeze This Frame", {false, true, true, true, true}},
        {"Replay It in Slow Motion", {false, true, true, true, true}},
        {"Keyframe Here", {false, true, true, true, true}},
        {"Follow Something\u2026", {false, true, true, true, true}},
        {"Flip Upside Down", {false, true, true, true, true}},
        {"Delete", {false, true, true, true, true}},
        {"Delete and Close the Gap", {false, true, true, true, true}},
        {"Unlink Picture and Sound", {false, true, true, true, true}},
        {"Link", {false, false, true, false, false}},
        {"Paste", {false, false, false, false, true}},
        {"Paste and Push the Rest Along", {false, false, false, false, true}},
        {"Remove All Markers", {false, false, false, false, true}},
        {"Split at the Playhead", {true, true, true, true, true}},
        {"Trim the Start to the Playhead", {true, true, true, true, true}},
        {"Trim the End to the Playhead", {true, true, true, true, true}},
        {"Close the Gap at the Playhead", {true, true, true, true, true}},
        {"Select All", {true, true, true, true, true}},
        {"Export\u2026", {true, true, true, true, true}},
        {"Previous Versions\u2026", {false, false, false, false, true}},
        {"Undo", {false, false, false, false, false}},
    };
    // The last state selects the same single clip as the second. Where those two columns differ,
    // it is down to what is added for the last one.
    const std::vector<std::vector<std::uint32_t>> sels = {{}, {a}, {a, b}, {title}, {a}};
    for (std::size_t k = 0; k < sels.size(); ++k) {
        s.sel = sels[k];
        // These additions stay in `s` once made, so this state has to come last. Each one switches
        // on its own rows: the copied look Paste Look, the clipboard the two Paste rows, the
        // marker Remove All Markers, and the project's path Previous Versions. Undo stays off
        // throughout, as the clips were placed without making a step.
        if (k == 4) {
            s.look_copied = true;
            s.clipboard = videocore::copy_clips(s.project, std::vector{b});
            s.project.markers.edit().push_back({sec, ""});
            s.project_path = "/films/Trip.clips";
        }
        const auto items = items_of(s);
        for (const auto& r : rows) {
            // Checked before at(), which would throw on a label that isn't there and not say which
            // one.
            ASSERT_TRUE(items.contains(r.label)) << r.label;
            EXPECT_EQ(!items.at(r.label).disabled, r.on[k]) << r.label << " in state " << k;
        }
    }
}

TEST(Clips_Menus, ExportNeedsClips) {
    State s = fresh();
    // An empty project has no frame to save either, so both rows follow the same condition. One
    // clip is enough to switch them on, with nothing selected.
    EXPECT_TRUE(items_of(s).at("Export\u2026").disabled);
    EXPECT_TRUE(items_of(s).at("Save This Frame as a Picture").disabled);
    Fixture(s.project).place_video(0, sec);
    EXPECT_FALSE(items_of(s).at("Export\u2026").disabled);
    EXPECT_FALSE(items_of(s).at("Save This Frame as a Picture").disabled);
}

// The chord the key map binds for a shortcut's label.
std::string chord_of(std::string_view label) {
    static const std::map<std::string_view, std::string_view> signs = {
        {"+", "Plus"}, {"\u2212", "Minus"}, {"\u2190", "Left"}, {"\u2192", "Right"}, {"\u2191", "Up"}, {"\u2193", "Down"}};
    // Only a label that is a sign and nothing else is changed, such as ← to Left. The others are
    // returned as they stand.
    const auto it = signs.find(label);
    return std::string(it == signs.end() ? label : it->second);
}

// Holds each row that shows a shortcut against the key map. The messages are compared by their
// type only, not by what they carry. A shortcut that nothing binds ends this call, but the test
// that called it goes on with its next menu.
void expect_bound(const std::vector<Menu_Row>& rows, const std::vector<Binding>& map, std::string_view where) {
    for (const Menu_Row& r : rows) {
        if (r.kind != Kind::Item || r.shortcut.empty()) continue;
        const std::string chord = chord_of(r.shortcut);
        const Binding* b = nullptr;
        for (const Binding& k : map)
            if (k.keys == chord) b = &k;
        ASSERT_NE(b, nullptr) << where << ": " << r.label << " shows " << r.shortcut << ", which nothing binds";
        EXPECT_EQ(msg_tag(b->msg), msg_tag(r.msg)) << where << ": " << r.label << " (" << r.shortcut << ")";
    }
}

TEST(Clips_Menus, EveryShortcutShownIsTheKeyThatDoesIt) {
    State s = fresh();
    Fixture f(s.project);
    const auto v = f.place_video(0, 2 * sec);
    // The selection and the picked card are set before the key map is taken, so the map and the
    // menus are made from the same state.
    s.sel = {v};
    s.bin_pick = f.clip(v).media;
    const std::vector<Binding> map = key_map(s);
    std::size_t shown = 0;
    for (const Menu_Title& t : menu_bar_rows(s)) {
        expect_bound(t.rows, map, t.title);
        for (const Menu_Row& r : t.rows) shown += !r.shortcut.empty();
    }
    // Rows without a shortcut are skipped without a word, so the count shows that the comparison
    // had something to do.
    EXPECT_GT(shown, 40u) << "the shortcuts were seen";
    // The fields after the flag are the media, the clip and the marker the menu is for; the ones
    // that don't apply are 0.
    s.menu = {true, 0, v, 0};
    expect_bound(context_rows(s), map, "clip menu");
    s.menu = {true, s.bin_pick, 0, 0};
    expect_bound(context_rows(s), map, "bin menu");
}

TEST(Clips_Menus, UndoAndRedoNameTheirSteps) {
    State s = fresh();
    Fixture f(s.project);
    const auto v = f.place_video(0, 4 * sec);
    // With no steps in the history the row is there under its plain label. Once there is a step,
    // the label carries the step's name.
    EXPECT_EQ(items_of(s).count("Undo"), 1u);
    // The playhead has to lie inside the clip, here at 1 s of 4, for the split to make a step.
    s.playhead = sec;
    s.sel = {v};
    send(s, msg::Split_Here{});
    EXPECT_FALSE(items_of(s).at("Undo Split").disabled);
    send(s, msg::Delete_Sel{false});
    EXPECT_TRUE(items_of(s).contains("Undo Delete"));
    // Undoing the delete moves its name over to Redo and brings the split back as the next step to
    // undo.
    send(s, msg::Undo{});
    const auto items = items_of(s);
    EXPECT_TRUE(items.contains("Undo Split"));
    EXPECT_FALSE(items.at("Redo Delete").disabled);
}

TEST(Clips_Menus, TheRateSubmenuNamesAndMarksTheRate) {
    State s = fresh();
    // 28 isn't one of the rates on offer: the title still names it, but no row may be marked.
    const struct {
        double fps;
        const char* title;
        const char* marked;
    } rows[] = {{29.97, "Frame Rate: 29.97", "29.97"}, {28, "Frame Rate: 28", nullptr},
                {23.976, "Frame Rate: 23.976", "23.976"}, {60, "Frame Rate: 60", "60"}};
    for (const auto& r : rows) {
        s.project.fps = r.fps;
        // Menus are taken by their place in the bar: 0 holds the recent projects, 3 the rate, 4
        // the tracks and 5 the help. A menu put in between moves these numbers.
        const std::vector<Menu_Row> project = menu_bar_rows(s)[3].rows;
        ASSERT_NE(row_labelled(project, r.title), nullptr) << r.fps;
        EXPECT_EQ(row_labelled(project, r.title)->kind, Kind::Sub_Begin);
        // Counting the marks also catches a second rate marked beside the right one, as could
        // happen with two as close as 29.97 and 30.
        int marked = 0;
        for (const char* rate : {"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"}) {
            const Menu_Row* row = row_labelled(project, rate);
            // Each rate must be a radio row, and its mark is read through an optional on the next
            // line, so a missing row has to stop the test here.
            ASSERT_TRUE(row && row->radio) << rate;
            marked += *row->checked;
            if (r.marked && std::string_view(rate) == r.marked) {
                EXPECT_TRUE(*row->checked) << rate;
            }
        }
        EXPECT_EQ(marked, r.marked ? 1 : 0) << r.fps;
    }
    EXPECT_TRUE(*row_labelled(menu_bar_rows(s)[3].rows, "16:9  Wide, for YouTube")->checked);
}

TEST(Clips_Menus, RecentProjectsComeFromTheCheckedList) {
    // The home folder must match the first path below for its folder to be shown as ~/Videos.
    testkit::Env_Guard home("HOME", "/home/kim");
    State s = fresh();
    s.recent = {"/home/kim/Videos/Trip.clips", "/mnt/gone/Old.clips", "Loose.clips"};
    // recent_there holds the places in `recent` of the projects that were found. While it is empty
    // the whole submenu is left out, even though the list itself has three names.
    s.recent_there = {};
    auto file = menu_bar_rows(s)[0].rows;
    EXPECT_EQ(row_labelled(file, "Open Recent"), nullptr) << "none found on disk";
    s.recent_there = {0, 2, 7};  // 7 names nothing: ignored
    file = menu_bar_rows(s)[0].rows;
    const auto all = labels(file);
    const auto at = std::find(all.begin(), all.end(), "Open Recent");
    ASSERT_NE(at, all.end());
    // The five rows after the submenu's opening: two projects, a separator, the row that clears
    // the list, and the end of the submenu. The second path isn't among them because its place, 1,
    // isn't in recent_there. A bare file name gets a dot for its folder.
    const std::vector<std::string> sub(at + 1, at + 6);
    EXPECT_EQ(sub, (std::vector<std::string>{"Trip   ~/Videos", "Loose   .", "-", "Clear the List", ""}));
    const Menu_Row* loose = row_labelled(file, "Loose   .");
    ASSERT_TRUE(loose);
    ASSERT_TRUE(msg_if<msg::Open_Recent>(loose->msg));
    // The message carries the place in `recent`, not the place in the menu: Loose is the second
    // project shown but has index 2.
    EXPECT_EQ(msg_if<msg::Open_Recent>(loose->msg)->index, 2);
}

TEST(Clips_Menus, TracksAndHelp) {
    State s = fresh();
    // A copy, not a reference, because the track is removed below while its id and name are still
    // needed.
    const videocore::Track first = (*s.project.tracks)[0];
    const std::string remove = "Remove " + first.name;
    auto tracks = menu_bar_rows(s)[4].rows;
    EXPECT_FALSE(row_labelled(tracks, remove));
    // The row to remove a track needs to know which one, so it appears only once press_lane names
    // a track.
    s.press_lane = first.id;
    tracks = menu_bar_rows(s)[4].rows;
    ASSERT_TRUE(row_labelled(tracks, remove));
    EXPECT_EQ(msg_if<msg::Remove_Track>(row_labelled(tracks, remove)->msg)->track, first.id);
    send(s, msg::Remove_Track{first.id});
    EXPECT_FALSE(row_labelled(menu_bar_rows(s)[4].rows, remove)) << "the track is gone";
    s.voice_on = true;
    EXPECT_TRUE(row_labelled(menu_bar_rows(s)[4].rows, "Stop Recording"));

    s.help_last = 12;
    const auto help = menu_bar_rows(s)[5].rows;
    // The first row leads back to the last topic read and the second to the shortcuts page, which
    // goes by -2.
    EXPECT_EQ(msg_if<msg::Help_Open>(help[0].msg)->topic, 12);
    EXPECT_EQ(msg_if<msg::Help_Open>(help[1].msg)->topic, -2);
    std::vector<std::string> sections;
    std::int64_t topic = 0;
    for (const Menu_Row& r : help) {
        if (r.kind == Kind::Sub_Begin) sections.push_back(r.label);
        // The first row carries a topic too, the 12 set above, so it is left out by its address.
        // The rest must run through the topics from 0 in order, across all the sections. The
        // message is read without a check, so each item of this menu has to be a Help_Open.
        if (r.kind == Kind::Item && msg_if<msg::Help_Open>(r.msg)->topic >= 0 && &r != &help[0]) {
            EXPECT_EQ(msg_if<msg::Help_Open>(r.msg)->topic, topic) << r.label;
            ++topic;
        }
    }
    // Shows that the menu reaches every topic: 0 to 46, with none left out at the end.
    EXPECT_EQ(topic, 47);
    EXPECT_EQ(sections, (std::vector<std::string>{"Getting started", "Cutting", "Titles, stickers and moving things",
                                                  "The picture", "Sound", "Finishing"}));
}

TEST(Clips_Context_Menus, ClipLinkedSoundTitleMarkerAndCard) {
    State s = fresh();
    Fixture f(s.project);
    const auto v = f.place_video(0, 2 * sec);
    const auto& vc = f.clip(v);
    std::uint32_t sound = 0;
    // The sound that came with the video is a clip of its own, with another id but the same link.
    for (const auto& c : *s.project.clips)
        if (c.id != v && c.link == vc.link) sound = c.id;
    ASSERT_NE(sound, 0u);

    // The menus of clips share this beginning and the ending below; what differs by kind of clip
    // stands between the two.
    const std::vector<std::string> common_head = {"Go to Its Start", "Go to Its End", "-", "Split at the Playhead",
                                                  "Trim the Start to the Playhead", "Trim the End to the Playhead",
                                                  "Cut", "Copy", "Duplicate", "Play It Backwards Straight After",
                                                  "Freeze This Frame"};
    const std::vector<std::string> common_tail = {"Replay It Straight After", "Replay It Twice",
                                                  "Replay It in Slow Motion", "-", "Unlink Picture and Sound", "-",
                                                  "Delete", "Delete and Close the Gap"};
    // Builds the whole expected menu around the rows given, so that a row too many or out of order
    // fails as well as a missing one.
    auto menu = [&](std::vector<std::string> middle) {
        std::vector<std::string> out = common_head;
        out.insert(out.end(), middle.begin(), middle.end());
        out.insert(out.end(), common_tail.begin(), common_tail.end());
        return out;
    };
    send(s, msg::Clip_Menu{v});
    EXPECT_EQ(labels(context_rows(s)), menu({"Flip Left to Right", "Flip Upside Down", "Zoom In Here\u2026", "-",
                                             "Copy Look", "Paste Look"}));
    // The row is shown but disabled until a look has been copied, so the menu keeps its shape.
    EXPECT_TRUE(row_labelled(context_rows(s), "Paste Look")->disabled) << "nothing copied yet";
    s.look_copied = true;
    EXPECT_FALSE(row_labelled(context_rows(s), "Paste Look")->disabled);

    send(s, msg::Clip_Menu{sound});
    EXPECT_EQ(labels(context_rows(s)), menu({})) << "a sound flips nothing";
    EXPECT_EQ(s.sel, std::vector{sound}) << "the clicked clip is selected";

    // Titles can differ among themselves: a speech title can be flipped and an arrow can't.
    // Neither has the zoom or the look rows of a video.
    const auto speech = place_title(s, videocore::Title_Style::Speech, 5 * sec);
    const auto arrow = place_title(s, videocore::Title_Style::Arrow, 7 * sec);
    send(s, msg::Clip_Menu{speech});
    EXPECT_EQ(labels(context_rows(s)), menu({"Flip Left to Right", "Flip Upside Down"}));
    send(s, msg::Clip_Menu{arrow});
    EXPECT_EQ(labels(context_rows(s)), menu({}));

    // A video whose file is gone: Find the File… first.
    auto item = std::make_shared<Item>();
    // The test keeps its pointer to the item, and clears the flag through it further down.
    item->missing = true;
    s.items[vc.media] = item;
    send(s, msg::Clip_Menu{v});
    const auto rows = context_rows(s);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Find the File\u2026");
    // The message names the media and not the clip, as it is the file behind it that has to be
    // found.
    EXPECT_EQ(msg_if<msg::Find_File>(rows[0].msg)->media, vc.media);
    EXPECT_EQ(rows[1].kind, Kind::Separator);

    send(s, msg::Bin_Menu{vc.media});
    EXPECT_EQ(labels(context_rows(s)),
              (std::vector<std::string>{"Add at the Playhead", "-", "Find the File\u2026", "Remove from the Project"}));
    EXPECT_EQ(msg_if<msg::Bin_Add>(context_rows(s)[0].msg)->media, vc.media);
    EXPECT_EQ(msg_if<msg::Bin_Remove>(context_rows(s)[3].msg)->media, vc.media);
    // The menu isn't opened again: its rows are made from the state each time they are asked for,
    // so the offer to find the file goes as soon as the file is there.
    item->missing = false;
    EXPECT_EQ(labels(context_rows(s)), (std::vector<std::string>{"Add at the Playhead", "-", "Remove from the Project"}));

    s.project.markers.edit().push_back({sec, ""});
    s.project.markers.edit().push_back({3 * sec, "Boss fight"});
    const std::vector<std::string> marker_tail = {"Go to This Marker", "Remove This Marker", "-", "Remove All Markers"};
    // The menu counts markers from 1, as 0 means the menu isn't for a marker. The messages count
    // from 0, so menu marker 2 sends index 1, as checked below.
    s.menu = {true, 0, 0, 1};
    // Only the first row depends on the marker: one with an empty name is offered a name, and one
    // that has a name can be renamed.
    auto want = marker_tail;
    want.insert(want.begin(), "Name This Marker\u2026");
    EXPECT_EQ(labels(context_rows(s)), want);
    s.menu = {true, 0, 0, 2};
    want[0] = "Rename This Marker\u2026";
    EXPECT_EQ(labels(context_rows(s)), want);
    EXPECT_EQ(msg_if<msg::Marker_Remove>(context_rows(s)[2].msg)->index, 1);
    EXPECT_EQ(msg_if<msg::Marker_Name_Ask>(context_rows(s)[0].msg)->index, 1);
    send(s, msg::Menu_Close{});
    // A closed menu has no rows, whatever it was open for before.
    EXPECT_TRUE(context_rows(s).empty());
}

TEST(Clips_Context_Menus, DeleteFromTheMenuDeletesTheClickedClip) {
    State s = fresh();
    Fixture f(s.project);
    const auto a = f.place_video(0, 2 * sec, 0, false), b = f.place_video(0, 2 * sec, 3 * sec, false);
    // The other clip is selected first. Opening the menu on `b` has to move the selection there,
    // or Delete would take `a`.
    s.sel = {a};
    send(s, msg::Clip_Menu{b});
    testing::Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Delete and Close the Gap")) << "the menu is drawn";
    // Kept in a variable because `del` points into it until its message has been sent.
    const std::vector<Menu_Row> rows = context_rows(s);
    const Menu_Row* del = row_labelled(rows, "Delete");
    ASSERT_TRUE(del);
    send(s, Msg(del->msg));
    // Closing is a message of its own, sent after the row's; the test sends both by hand.
    send(s, msg::Menu_Close{});
    EXPECT_TRUE(videocore::find_clip(s.project, a));
    EXPECT_FALSE(videocore::find_clip(s.project, b));
    // Checked before the last step is read. It also shows that a delete from the menu can be
    // undone under that name.
    ASSERT_FALSE(s.history.undo.empty());
    EXPECT_EQ(s.history.undo.back().name, "Delete");
    EXPECT_FALSE(s.menu.open);
    EXPECT_TRUE(context_rows(s).empty()) << "the menu closed";
}

}  // namespace
}  // namespace veska_clips::menus_test
