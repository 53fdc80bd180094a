/*
 * Checks the sounds library against real files in temporary folders and against fixed JSON texts.
 * Folder searches and drops are run on small trees whose names, depths and links each stand for
 * one rule, and the expected lists fix the order as well as the content. The credit test walks one
 * sound through its whole life: a name is chosen, the sound file is made, the credit is written
 * beside it, and the next choice of name reads that credit back. That order matters, because a
 * name counts as taken only once its file exists.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/videocore/sounds/library.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;

// Makes the missing parent folders first, since opening a stream does not create them. The one
// byte written is not real media, so the tests that use it rest on names alone.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}


TEST(VideoSounds, MySoundsMatchesEveryWordOfSoundFiles) {
    testkit::Temp_Dir d;
    const fs::path f = d.path;
    touch(f / "Heavy-Rain.WAV");
    touch(f / "rain.txt");
    touch(f / "rain.mp4");
    touch(f / "rain" / "drops.mp3");           // the folder's name does not count
    touch(f / "a" / "b" / "c" / "heavy rain 3.ogg");   // third level below: found
    touch(f / "a" / "b" / "c" / "d" / "heavy rain 4.ogg");  // fourth: not
    touch(f / ".hidden" / "heavy rain.mp3");
    touch(f / ".heavy rain.mp3");
    touch(f / "HEAVY old rain.flac");
    // The words match in any order, in any case and with stray spaces between them. Lowered paths
    // give the order: "a/…" comes first, then "heavy old…" before "heavy-rain…", because a space
    // sorts before a dash.
    const auto found = my_sounds(f.string(), "  Rain  heavy ");
    EXPECT_EQ(found, (std::vector<std::string>{(f / "a/b/c/heavy rain 3.ogg").string(),
                                               (f / "HEAVY old rain.flac").string(),
                                               (f / "Heavy-Rain.WAV").string()}));
    // An empty query asks for no word, so the count shows the other rules alone: the two names at
    // the top, "drops.mp3" and the file three levels down remain, while dot names, other
    // extensions and the fourth level drop out.
    EXPECT_EQ(my_sounds(f.string(), "").size(), 4u);  // every sound file within reach
    EXPECT_TRUE(my_sounds((f / "missing").string(), "").empty());
    // A link to a folder is not followed.
    fs::create_directory_symlink(f / "rain", f / "link");
    // Following the link would find "drops.mp3" a second time, under "link/".
    EXPECT_EQ(my_sounds(f.string(), "drops").size(), 1u);
}

TEST(VideoSounds, SearchCacheIsPerQueryOptionAndDay) {
    const std::time_t day = 1'767'225'600;  // 2026-01-01 00:00 UTC
    const std::string a = search_cache_path("/c", "rain", false, day);
    EXPECT_TRUE(a.starts_with("/c/openverse/20260101-")) << a;
    EXPECT_TRUE(a.ends_with(".json"));
    // The name ends in 16 characters of hash and the 5 of ".json".
    EXPECT_EQ(a.size(), std::string("/c/openverse/20260101-").size() + 16 + 5);
    // Trimming and lowering come before the hash, and an hour past midnight is still the same UTC
    // day.
    EXPECT_EQ(search_cache_path("/c", "  RAIN ", false, day + 3600), a);
    // Lowering has to reach beyond ASCII, or these two spellings would get separate cache files.
    EXPECT_EQ(search_cache_path("/c", "ÉTÉ", false, day), search_cache_path("/c", "été", false, day));
    EXPECT_NE(search_cache_path("/c", "rain", true, day), a);
    EXPECT_NE(search_cache_path("/c", "rain", false, day + 86400), a);
    EXPECT_NE(search_cache_path("/c", "rains", false, day), a);
}

TEST(VideoSounds, CleanMakesFileNamesAndCutsAtCharacters) {
    // Each forbidden character turns into one space and runs are not merged, so ": " becomes two
    // spaces. The "?" at the end becomes a space too, which the trimming removes.
    EXPECT_EQ(clean("AC/DC: Live?"), "AC DC  Live");
    EXPECT_EQ(clean("   "), "Sound");
    EXPECT_EQ(clean(""), "Sound");
    EXPECT_EQ(clean(std::string(100, 'a')), std::string(80, 'a'));
    // The literal is split after \x01 because a hex escape would otherwise take the "c" as another
    // digit.
    EXPECT_EQ(clean("a\tb\x01" "c\"d*e<f>g\\h|i"), "a b c d e f g h i");
    EXPECT_EQ(clean("caf\xC3"), "caf\xEF\xBF\xBD");  // a cut sequence
    // A four-byte character across the 80-byte cut is left out whole.
    const std::string emoji = "\xF0\x9F\x8E\xB5";
    // 78 letters and 4 bytes make 82, so the cut falls inside the character and moves back to 78.
    const std::string name = std::string(78, 'x') + emoji + "tail";
    const std::string c = clean(name);
    EXPECT_EQ(c, std::string(78, 'x'));
    EXPECT_TRUE(fixtures::valid_utf8(c));
    // Shifts the four-byte characters through every position relative to the cut: with 72 letters
    // two of them fit exactly (80 bytes), with 77 none does (81).
    for (int lead = 70; lead <= 80; ++lead) {
        const std::string t = clean(std::string(lead, 'y') + emoji + emoji + emoji);
        EXPECT_LE(t.size(), 80u);
        EXPECT_TRUE(fixtures::valid_utf8(t)) << lead;
    }
}

TEST(VideoSounds, CreditFilesRoundTripAndNameDownloads) {
    testkit::Temp_Dir d;
    const std::string folder = d.path.string();
    Sound_Result r{.id = "abc-1",
                   .title = "Rain on \"the\" roof",
                   .creator = "Ana Ruiz",
                   .url = "https://x/y.mp3",
                   .landing = "https://x/page",
                   .licence = Licence::BY_SA,
                   .licence_url = "https://creativecommons.org/licenses/by-sa/4.0/",
                   .credit = "“Rain” by Ana Ruiz, CC BY-SA 4.0"};
    const std::string path = download_name(folder, r);
    // The quotes around "the" become spaces in the file name, while the credit read back below
    // still has the title as it was.
    EXPECT_EQ(path, folder + "/Rain on  the  roof \u2014 Ana Ruiz.mp3");
    touch(path);
    ASSERT_TRUE(credit_write(path, r));
    const auto back = credit_read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, r.id);
    EXPECT_EQ(back->title, r.title);
    EXPECT_EQ(back->creator, r.creator);
    EXPECT_EQ(back->licence, Licence::BY_SA);
    EXPECT_EQ(back->licence_url, r.licence_url);
    // Two fields change their names on the way: the result's landing page is kept as the source,
    // and its credit line as the attribution.
    EXPECT_EQ(back->source, r.landing);
    EXPECT_EQ(back->attribution, r.credit);
    // The same sound again: its own path.
    EXPECT_EQ(download_name(folder, r), path);
    // Another sound of the same name: the next free number.
    Sound_Result other = r;
    other.id = "zzz";
    // The first file's credit holds the id "abc-1", which differs from "zzz", so the name counts
    // as taken.
    EXPECT_EQ(download_name(folder, other), folder + "/Rain on  the  roof \u2014 Ana Ruiz (2).mp3");
    touch(folder + "/Rain on  the  roof \u2014 Ana Ruiz (2).mp3");  // taken, with no credit
    EXPECT_EQ(download_name(folder, other), folder + "/Rain on  the  roof \u2014 Ana Ruiz (3).mp3");
    // Without a creator the dash goes as well, which gives a name nobody has taken yet.
    other.creator.clear();
    EXPECT_EQ(download_name(folder, other), folder + "/Rain on  the  roof.mp3");

    // Broken and missing credits.
    EXPECT_FALSE(credit_read(folder + "/none.mp3"));
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // credit_read opens the file.
    std::ofstream(folder + "/bad.mp3.credit") << "{\"title\": ";
    EXPECT_FALSE(credit_read(folder + "/bad.mp3"));
    // Well-formed JSON with odd values is still a credit: an unknown licence code and a title of
    // the wrong type leave those fields at their defaults.
    std::ofstream(folder + "/odd.mp3.credit") << R"({"license": "WTFPL", "title": 5})";
    const auto odd = credit_read(folder + "/odd.mp3");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->licence, Licence::Unknown);
    EXPECT_TRUE(odd->title.empty());
    std::ofstream(folder + "/big.mp3.credit") << "{\"title\": \"" << std::string(100'000, 'a') << "\"}";
    EXPECT_FALSE(credit_read(folder + "/big.mp3"));  // past the cap
}

TEST(VideoSounds, SearchAnswerIsRead) {
    // The bare 7 among the results is passed over without spoiling its neighbours, so two results
    // come back. The second one lacks most fields and is kept all the same.
    const auto r = reply_parse(R"({"result_count": 2, "results": [
        {"id": "a1", "title": "Rain", "creator": "Bo", "url": "https://u", "foreign_landing_url": "https://l",
         "license": "cc0", "license_url": "https://lu", "attribution": "Rain by Bo", "filetype": "mp3",
         "duration": 12345, "extra": [1, 2]},
        7,
        {"id": "a2", "license": "by-nc", "duration": -5}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result_count, 2);
    ASSERT_EQ(r->results.size(), 2u);
    EXPECT_EQ(r->results[0].landing, "https://l");
    EXPECT_EQ(r->results[0].licence, Licence::CC0);
    EXPECT_EQ(r->results[0].credit, "Rain by Bo");
    // The service gives milliseconds and Time counts microseconds: 12345 becomes 12,345,000. The
    // negative duration below is read as 0.
    EXPECT_EQ(r->results[0].length, 12'345'000);
    EXPECT_EQ(r->results[1].licence, Licence::BY_NC);
    EXPECT_EQ(r->results[1].length, 0);
    EXPECT_FALSE(reply_parse("[]"));
    EXPECT_FALSE(reply_parse("{\"results\": "));
    // Deep nesting must end in a plain refusal, not in a stack overflow.
    EXPECT_FALSE(reply_parse(std::string(5000, '[')));
}

TEST(VideoSounds, DroppedFoldersYieldTheirMediaFiles) {
    testkit::Temp_Dir d;
    const fs::path f = d.path / "drop";
    // The padded numbers make name order equal to number order, so the 300 files kept are exactly
    // clip000 to clip299.
    for (int i = 0; i < 350; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%03d.MP4", i);
        touch(f / name);
    }
    // "a notes.txt" and "a trip.clips" sort before "clip000" and are met before the cut; "zz…"
    // sorts after it and is never counted.
    touch(f / "a notes.txt");
    touch(f / "a trip.clips");
    touch(f / "zz after the cut.txt");
    touch(f / ".hidden.mp4");
    // The slash at the end must not show up doubled in the paths returned.
    const Dropped full = media_in_folders({f.string() + "/"});
    EXPECT_TRUE(full.cut);
    ASSERT_EQ(full.files.size(), 300u);
    EXPECT_EQ(full.files.front(), (f / "clip000.MP4").string());
    EXPECT_EQ(full.files.back(), (f / "clip299.MP4").string());
    EXPECT_EQ(full.skipped, 2);  // the notes and the project file; the walk stops at the cut

    const fs::path g = d.path / "small";
    touch(g / "b.png");
    touch(g / "a" / "x.wav");
    touch(g / "a" / "b" / "deep.mov");          // two levels below: read
    touch(g / "a" / "b" / "c" / "deeper.mov");  // three: passed over
    touch(g / "README");
    // The link stands outside the "small" folder and is dropped by itself. A dropped link to a
    // folder is read, with its levels counted from the link, so "deeper.mov" is now within reach.
    fs::create_directory_symlink(g / "a", d.path / "link");
    // "loose.txt" was never created, yet it is listed and not counted as skipped: the test for
    // media applies to what is found inside folders. The one skipped file is README.
    const Dropped some = media_in_folders({g.string(), (d.path / "loose.txt").string(), (d.path / "link").string()});
    EXPECT_FALSE(some.cut);
    EXPECT_EQ(some.skipped, 1);
    EXPECT_EQ(some.files, (std::vector<std::string>{(g / "a/b/deep.mov").string(), (g / "a/x.wav").string(),
                                                    (g / "b.png").string(), (d.path / "loose.txt").string(),
                                                    (d.path / "link/b/c/deeper.mov").string(),
                                                    (d.path / "link/b/deep.mov").string(),
                                                    (d.path / "link/x.wav").string()}));
}

}  // namespace
