// Track labels with language names, the user's languages for subtitles, and cycling the
// subtitle and sound tracks against a stand-in helper end.
#include <gtest/gtest.h>

#include "apps/veska_videos/testing/fixture.hpp"

namespace veska_videos::tracks_test {
namespace {

using testing::Rig;
using V = std::vector<std::string>;

// Sets the three fields the labels mostly depend on; the rest keep their defaults until a case
// changes them.
Track track(Track_Kind kind, std::string lang, std::string title) {
    Track t;
    t.kind = kind;
    t.lang = std::move(lang);
    t.title = std::move(title);
    return t;
}

// The number matters just when neither language nor title gives a name: "Track 3" comes from a
// blank title with number 3, while "Signs" with number 2 ignores it.
TEST(VideosTracks, LabelsNameTheLanguageTheTitleAndTheMarks) {
    struct Case {
        Track t;
        int number;
        std::string want;
    };
    // The title already says SDH, so the hearing-impaired flag must not add a second mark.
    Track sdh = track(Track_Kind::Sub, "eng", "English SDH");
    sdh.hearing_impaired = true;
    Track forced = track(Track_Kind::Sub, "en", "");
    forced.forced = true;
    Track both = forced;
    both.hearing_impaired = true;
    Track surround = track(Track_Kind::Audio, "en", "");
    surround.channels = 6;
    Track stereo = surround;
    stereo.channels = 2;
    Track four = surround;
    four.channels = 4;
    Track seven = surround;
    seven.channels = 8;
    // Without language or title, a subtitle from a separate file is named by that file, without
    // its folders.
    Track file = track(Track_Kind::Sub, "", "");
    file.external = true;
    file.external_filename = "/extras/3/The Film.en.srt";
    // Channel counts are for sound; on a subtitle they must leave no mark.
    Track sub_six = track(Track_Kind::Sub, "en", "");
    sub_six.channels = 6;
    const Case cases[] = {
        {track(Track_Kind::Sub, "en-US", "English"), 1, "English"},
        {track(Track_Kind::Audio, "en-US", "Commentary"), 1, "English \u2014 Commentary"},
        {track(Track_Kind::Sub, "fre", ""), 1, "French"},
        {track(Track_Kind::Sub, "nob", ""), 1, "Norwegian"},
        {track(Track_Kind::Sub, "pt-br", ""), 1, "Portuguese"},
        {track(Track_Kind::Sub, " DE ", ""), 1, "German"},
        {track(Track_Kind::Sub, "xyz", ""), 1, "XYZ"},
        {track(Track_Kind::Sub, "xyz", "XYZ"), 1, "XYZ"},
        {track(Track_Kind::Sub, "und", ""), 1, "Track 1"},
        {track(Track_Kind::Audio, "", "  "), 3, "Track 3"},
        {track(Track_Kind::Sub, "zxx", "Signs"), 2, "Signs"},
        {sdh, 1, "English \u2014 English SDH"},
        {forced, 1, "English (forced)"},
        {both, 1, "English (SDH, forced)"},
        {surround, 1, "English (5.1)"},
        {stereo, 1, "English"},
        {four, 1, "English (4 channels)"},
        {seven, 1, "English (7.1)"},
        {sub_six, 1, "English"},
        {file, 1, "The Film.en.srt"},
    };
    for (const Case& c : cases) EXPECT_EQ(track_label(c.t, c.number), c.want) << c.t.lang << " / " << c.t.title;
}

// "nb_NO" and "fil" give just themselves: the table holds no "nb", and "fil" stands in the column
// that this lookup leaves out. "en_GB" and "en_US.UTF-8" both reduce to "en", which is added once.
TEST(VideosTracks, UserLanguagesExpandLocaleEntries) {
    struct Case {
        std::vector<std::string_view> entries;
        V want;
    };
    const Case cases[] = {
        {{"C.UTF-8"}, {}},
        {{"POSIX"}, {}},
        {{""}, {}},
        {{"de_DE.UTF-8"}, {"de", "deu", "ger"}},
        {{"nb_NO"}, {"nb"}},
        {{"fil"}, {"fil"}},
        {{"sr@latin"}, {"sr", "srp"}},
        {{"en_GB", "en_US.UTF-8", "fra"}, {"en", "eng", "fr", "fra", "fre"}},
        {{"_x"}, {"_x"}},
    };
    for (const Case& c : cases) {
        V got;
        for (std::string_view e : c.entries) user_languages_add(got, e);
        EXPECT_EQ(got, c.want) << (c.entries.empty() ? "" : c.entries[0]);
    }
}

TEST(VideosTracks, CyclingSubtitlesGoesOffTrackOffAndSaysWhich) {
    Rig r;
    r.say({"prop", "track-list",
           R"([{"id":1,"type":"video"},{"id":1,"type":"audio","lang":"en","demux-channel-count":6},)"
           R"({"id":1,"type":"sub","lang":"fre","forced":true}])"});
    r.say({"prop", "sid", "no"});
    // sent() hands over what was sent since the last call and empties it, so this drops the output
    // of the set-up.
    r.sent();
    r.send(msg::Sub_Cycle{});
    EXPECT_EQ(r.sent(), V{"set sid 1"});
    EXPECT_EQ(r.s.notice, "Subtitles: French (forced)");
    EXPECT_TRUE(r.s.tracks_chosen);
    EXPECT_EQ(r.s.sid, 0) << "the current id follows the helper's report";
    // Plays the helper's answer. Without it the state would still say "off", and the next step
    // would choose track 1 again.
    r.say({"prop", "sid", "1"});
    r.send(msg::Sub_Cycle{});
    EXPECT_EQ(r.sent(), V{"set sid no"});
    EXPECT_EQ(r.s.notice, "Subtitles off");
    // The list has a single sound track, so there is nothing to change to and nothing is sent.
    r.send(msg::Audio_Cycle{});
    EXPECT_EQ(r.sent(), V{});
    EXPECT_EQ(r.s.notice, "No other sound");
}

// The default track is chosen when a track list arrives, and at most once. The selected sound
// track in the list must not be taken for a selected subtitle.
TEST(VideosTracks, TheFilesDefaultSubtitleShowsAtTheStart) {
    const std::string two_subs =
        R"([{"id":1,"type":"video"},{"id":1,"type":"audio","lang":"en","selected":true},)"
        R"({"id":1,"type":"sub","lang":"en"},{"id":2,"type":"sub","lang":"fr","default":true}])";
    Rig r;
    r.say({"prop", "track-list", two_subs});
    EXPECT_EQ(r.sent(), V{"set sid 2"}) << "not selected by the player: shown";
    // The same list again, still with no subtitle selected: a second "set sid 2" would undo a
    // user's choice to turn subtitles off.
    r.say({"prop", "track-list", two_subs});
    EXPECT_EQ(r.sent(), V{}) << "once a file: the user's C afterwards stands";
    // A subtitle the player chose, or the user's own choice for the file, is kept.
    Rig chosen_by_player;
    // Track 1 is selected and track 2 is the default; the player's selection wins.
    chosen_by_player.say(
        {"prop", "track-list", R"([{"id":1,"type":"sub","selected":true},{"id":2,"type":"sub","default":true}])"});
    EXPECT_EQ(chosen_by_player.sent(), V{});
    Rig chosen_by_user;
    chosen_by_user.s.tracks_chosen = true;
    chosen_by_user.say({"prop", "track-list", two_subs});
    EXPECT_EQ(chosen_by_user.sent(), V{});
    Rig no_default;
    no_default.say({"prop", "track-list", R"([{"id":1,"type":"sub","lang":"en"}])"});
    EXPECT_EQ(no_default.sent(), V{});
}

// The list also holds a bare string and an entry of an unknown type, neither of which may become a
// candidate.
TEST(VideosTracks, CyclingSkipsReplacedTracksAndStartsFromAnUnknownId) {
    Rig r;
    r.say({"prop", "track-list",
           R"([{"id":1,"type":"sub","lang":"en"},{"id":2,"type":"sub","lang":"de"},)"
           R"({"id":3,"type":"sub","lang":"de","title":"Clean"},"junk",{"type":"data"}])"});
    // Track 2 is replaced by track 3, so the candidates are off, 1 and 3.
    r.s.replaced[2] = 3;
    // An id that no track has, as if the list had changed since the helper's last report.
    r.s.sid = 7;
    r.sent();
    r.send(msg::Sub_Cycle{});
    EXPECT_EQ(r.sent(), V{"set sid 1"}) << "not among the candidates: the first track, not off";
    r.s.sid = 1;
    r.send(msg::Sub_Cycle{});
    EXPECT_EQ(r.sent(), V{"set sid 3"}) << "the replaced track 2 is passed over";
    EXPECT_EQ(r.s.notice, "Subtitles: German \u2014 Clean") << "the second shown subtitle";
    // No tracks at all: "off" is the sole candidate, so there is nothing to step to.
    Rig none;
    none.send(msg::Sub_Cycle{});
    EXPECT_EQ(none.sent(), V{});
    EXPECT_EQ(none.s.notice, "No subtitles");
}

}  // namespace
}  // namespace veska_videos
