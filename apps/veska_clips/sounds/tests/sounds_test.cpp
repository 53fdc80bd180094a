// The sounds tab against a stand-in search service on 127.0.0.1 and real curl and ffmpeg:
// the sounds folder's matches, the day's answer cache, the results kept and their titles,
// failures said, previews of two ids apart, downloads with their credit files, redirects
// that are not followed, and a sound placed on a free sound track.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/sounds/sounds.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes. A missing file gives an empty string, so requests() counts 0 before
// the server has logged anything.
std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// One test's world: a temporary folder, an optional local server, and a fresh state driven through
// the real update function. The state is declared before the runtime because the runtime is built
// from it.
struct Tab {
    testkit::Temp_Dir d;
    fs::path served = d.path / "served", folder = d.path / "sounds";
    testkit::Env_Guard env;
    testkit::Process server;
    std::string base;  // http://127.0.0.1:PORT
    State s = testing::fresh();
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    Tab() {
        s.cache_root = (d.path / "cache").string();
        s.sounds_folder = folder.string();
        // Puts import_work on the runtime's hold list. The tests look at what import_paths put in
        // s.imports, not at finished imports.
        rt.hold = {import_work};
        fs::create_directories(served);
    }
    // Starts the local server and points the search at it. Call it before building results from
    // `base`, which is empty until then. Tests that only use the folder's files can do without it.
    bool serve() {
        auto p = testkit::spawn(
            {"python3", (testkit::source_dir() / "apps/veska_clips/sounds/tests/sound_server.py").string(),
             (d.path / "port").string(), served.string()},
            {.log = d.path / "server.log"});
        if (!p) return false;
        server = std::move(*p);
        // The server picks the port and reports it through this file, so its appearance means the
        // address can be read.
        if (!testkit::wait_for([&] { return fs::exists(d.path / "port"); })) return false;
        base = "http://127.0.0.1:" + text_of(d.path / "port");
        env.set("TQ_CLIPS_OPENVERSE", base + "/v1/audio/");
        return true;
    }
    // Counts the logged requests whose line starts with `prefix`. This is how the tests tell an
    // answer from the cache from one that was fetched.
    int requests(std::string_view prefix) const {
        std::istringstream in(text_of(served / "requests.log"));
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.starts_with(prefix);
        return n;
    }
    // Types the words and waits until the jobs are done. A failed ASSERT here leaves only this
    // helper, and the calling test goes on.
    void search(std::string_view q) {
        veska::text_set(s.snd_query, q);
        rt.send(msg::Snd_Search{});
        ASSERT_TRUE(rt.settle(std::chrono::seconds(30)));
    }
    // One result of the service's answer.
    static std::string result(std::string_view id, std::string_view title, std::string_view url, int ms = 2500,
                              std::string_view creator = "Ann") {
        // The duration is in milliseconds, while the state keeps microseconds: the default 2500 is
        // read back as 2'500'000.
        return std::format(
            R"({{"id":"{}","title":"{}","creator":"{}","url":"{}","foreign_landing_url":"https://freesound.org/s/1",)"
            R"("license":"by","license_url":"https://creativecommons.org/licenses/by/4.0/","attribution":"{} by {}","duration":{}}})",
            id, title, creator, url, title, creator, ms);
    }
    // Replaces the answer the server gives from now on, whatever the query. Searches already
    // cached don't see the change.
    void answer(const std::vector<std::string>& results) {
        std::string list;
        for (const auto& r : results) list += (list.empty() ? "" : ",") + r;
        write(served / "answer.json", std::format(R"({{"result_count":{},"results":[{}]}})", results.size(), list));
    }
    // Makes a half-second tone. Different frequencies give files with different bytes, so a test
    // can tell which sound was saved.
    bool sound_file(const std::string& name, int hz) {
        return videocore::fixtures::ffmpeg_make(
            {"-f", "lavfi", "-i", std::format("sine=frequency={}:duration=0.5", hz)}, served / name);
    }
};

// The words must both be in the file's own name, in either case and any order. "dog/bark.wav" is
// left out because "dog" is only in its folder's name, and "dog.txt" because it is no sound file.
TEST(Clips_Sounds, TheFolderListsTheFilesWhoseNamesHoldEveryWord) {
    Tab t;
    for (const char* f : {"Barking dog.wav", "sub/bark-dog-2.OGG", "dog.txt", "dog/bark.wav", ".hidden/bark dog.wav",
                          "a/b/c/bark dog three.mp3", "a/b/c/d/bark dog four.mp3", "cat.wav"})
        write(t.folder / f, "x");
    veska::text_set(t.s.snd_query, "Dog  BARK");
    t.rt.send(msg::Snd_Search{});  // no service asked: the folder walk alone
    ASSERT_TRUE(t.rt.settle());
    // The order ignores case: "a/b/c" comes before "Barking", although a capital B sorts before a
    // small a by byte value.
    const std::vector<std::string> want = {(t.folder / "a/b/c/bark dog three.mp3").string(),
                                           (t.folder / "Barking dog.wav").string(),
                                           (t.folder / "sub/bark-dog-2.OGG").string()};
    EXPECT_EQ(t.s.mine, want);
    EXPECT_FALSE(t.s.snd_searching);
    t.search("");
    // The five are the three matches above plus "dog/bark.wav" and "cat.wav". The file under
    // a/b/c/d is one level too deep.
    EXPECT_EQ(t.s.mine.size(), 5u) << "every sound file three levels down, none hidden";

    testkit::Env_Guard home("HOME", "/home/user");
    // With no folder chosen, sounds_folder falls back to the one under HOME.
    t.s.sounds_folder.clear();
    EXPECT_EQ(sounds_folder(t.s), "/home/user/Music/Sound Effects");
}

TEST(Clips_Sounds, ARepeatedQueryIsReadFromTheDaysCacheFile) {
    Tab t;
    ASSERT_TRUE(t.serve()) << t.server.log_text();
    // Of these five, r1 passes as a loopback address and r2 and r5 as https. r3 is plain http on
    // another host and the fourth has no id, so three are kept.
    t.answer({Tab::result("r1", "Rain.wav.mp3", t.base + "/files/rain.mp3"),
              Tab::result("r2", " Rain.mp3.wav ", "https://cdn.example/rain2.mp3"),
              Tab::result("r3", ".wav", "http://example.com/rain3.mp3"),
              Tab::result("", "No id", "https://cdn.example/x.mp3"),
              Tab::result("r5", ".WAV", "https://cdn.example/5.mp3")});
    t.search(" Dog ");
    ASSERT_EQ(t.s.snd_results.size(), 3u) << "no plain http elsewhere, no result without an id";
    // The titles show the single pass in list order: .wav is tried before .mp3, so only the outer
    // extension of "Rain.wav.mp3" goes, while both go from "Rain.mp3.wav". A bare ".WAV" leaves
    // nothing and becomes "Sound".
    EXPECT_EQ(t.s.snd_results[0].title, "Rain.wav");
    EXPECT_EQ(t.s.snd_results[1].title, "Rain");
    EXPECT_EQ(t.s.snd_results[2].title, "Sound");
    EXPECT_EQ(t.s.snd_results[0].length, 2'500'000);
    EXPECT_EQ(t.s.snd_status, "");
    EXPECT_EQ(t.s.snd_gen, 1u);
    // " Dog " and "dog" share one cache file: the spaces are trimmed from the query and the case
    // makes no difference to the cache path.
    t.search("dog");
    EXPECT_EQ(t.requests("/v1/audio/"), 1) << "the second answer came from the cache";
    // An answer from the cache replaces the list as well, so the generation still rises.
    EXPECT_EQ(t.s.snd_gen, 2u);
    EXPECT_EQ(t.s.snd_results.size(), 3u);
    // Changing the licence choice searches again by itself, with the words still in the box.
    t.rt.send(msg::Snd_Every{true});
    ASSERT_TRUE(t.rt.settle());
    EXPECT_EQ(t.requests("/v1/audio/"), 2) << "every licence: another answer";
    // This licence is only in the longer list, so finding it in the log proves that the choice
    // reached the request.
    EXPECT_NE(text_of(t.served / "requests.log").find("by-nc-nd"), std::string::npos);

    // No results, then a failing service: each says so.
    t.answer({});
    t.search("nothing here");
    EXPECT_EQ(t.s.snd_status, "No sounds found for \u201cnothing here\u201d.");
    // Without its answer file the server can't give a result list, and the search has to report a
    // failure rather than "No sounds found".
    fs::remove(t.served / "answer.json");
    t.search("gone");
    EXPECT_TRUE(t.s.snd_results.empty());
    EXPECT_EQ(t.s.snd_status,
              "Openverse couldn't be reached, or has had too many searches from here for now (20 a "
              "minute, 200 a day). Try again in a minute.");
    // Here curl succeeds and it is reply_parse that refuses the text. The user sees the same
    // message as for a failed request.
    write(t.served / "answer.json", "{not json");
    t.search("broken");
    EXPECT_EQ(t.s.snd_status.substr(0, 26), "Openverse couldn't be reac");
}

// Checks the command line without running it. The address used starts with "-K", which curl would
// read as an option if it stood before the "--".
TEST(Clips_Sounds, TheCurlArgumentsHoldTheAddressAfterTheirEnd) {
    // A null value unsets the variable, so the test doesn't depend on the environment it is run
    // in.
    testkit::Env_Guard env("TQ_CLIPS_OPENVERSE", nullptr);
    auto argv = curl_argv("-K/etc/passwd", 15, 100, {"-L"});
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv[argv.size() - 2], "--");
    EXPECT_EQ(argv.back(), "-K/etc/passwd");
    // Looks for an option directly followed by its value. Checking that both are somewhere in the
    // list would also pass with the value behind another option.
    auto has = [&](std::string_view a, std::string_view b) {
        for (std::size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == a && argv[i + 1] == b) return true;
        return false;
    };
    EXPECT_TRUE(has("--proto", "=https"));
    EXPECT_TRUE(has("--proto-redir", "=https"));
    EXPECT_TRUE(has("--max-filesize", "100"));
    videocore::Sound_Result r{.id = "1", .url = "http://127.0.0.1:8000/a.mp3"};
    EXPECT_FALSE(result_usable(r)) << "the loopback server only while one is named";
    env.set("TQ_CLIPS_OPENVERSE", "http://127.0.0.1:8000/v1/audio/");
    EXPECT_TRUE(result_usable(r));
    EXPECT_EQ(search_base(), "http://127.0.0.1:8000/v1/audio/");
    // An empty value must behave like an unset one and give the public address.
    env.set("TQ_CLIPS_OPENVERSE", "");
    EXPECT_EQ(search_base(), "https://api.openverse.org/v1/audio/");
}

// The ids "a/b" and "a:b" both hold a character that is awkward in a file name. If both were
// replaced by the same one, the two sounds would share a preview file and the second row would
// play the first one's sound.
TEST(Clips_Sounds, TwoIdsOfOneSafeNameGetTwoPreviewsAndTheRightSoundIsSaved) {
    Tab t;
    ASSERT_TRUE(t.serve()) << t.server.log_text();
    ASSERT_TRUE(t.sound_file("low.mp3", 220) && t.sound_file("high.mp3", 1760));
    t.answer(
        {Tab::result("a/b", "Low", t.base + "/files/low.mp3"), Tab::result("a:b", "High", t.base + "/files/high.mp3")});
    t.search("tone");
    ASSERT_EQ(t.s.snd_results.size(), 2u);
    for (std::int64_t row : {0, 1}) {
        t.rt.send(msg::Snd_Try{row});
        ASSERT_TRUE(t.rt.settle());
        // -1 means that the answer was accepted for the row asked for. An empty notice means that
        // it was not a failure.
        EXPECT_EQ(t.s.snd_pending, -1);
        EXPECT_EQ(t.s.notice, "") << row;
    }
    const std::string low = videocore::preview_path(t.s.cache_root, "a/b"),
                      high = videocore::preview_path(t.s.cache_root, "a:b");
    EXPECT_NE(low, high);
    // Comparing the bytes with the served files shows that each id got its own sound, not just a
    // path of its own.
    EXPECT_EQ(text_of(low), text_of(t.served / "low.mp3"));
    EXPECT_EQ(text_of(high), text_of(t.served / "high.mp3"));
    // Downloads take each one's own preview: the sound saved is the one its credit names.
    t.rt.send(msg::Snd_Get{1});
    ASSERT_TRUE(t.rt.settle());
    const fs::path saved = t.folder / "High \u2014 Ann.mp3";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(text_of(saved), text_of(t.served / "high.mp3"));
    EXPECT_EQ(videocore::credit_read(saved.string())->id, "a:b");
    // One request for both the preview and the download: get_work copied the cached preview
    // instead of fetching it again.
    EXPECT_EQ(t.requests("/files/high.mp3"), 1) << "the preview served the download";
}

TEST(Clips_Sounds, DownloadsKeepOneFileASoundAndNumberNameClashes) {
    Tab t;
    ASSERT_TRUE(t.serve()) << t.server.log_text();
    ASSERT_TRUE(t.sound_file("rain.mp3", 440) && t.sound_file("other.mp3", 880));
    t.answer({Tab::result("one", "Rain", t.base + "/files/rain.mp3"),
              Tab::result("two", "Rain", t.base + "/files/other.mp3"),
              Tab::result("three", "Rain", t.base + "/files/missing.mp3", 2500, "Bo")});
    t.search("rain");
    // The second round finds the file already there. It must add neither a numbered copy nor
    // another request for the same sound.
    for (int i = 0; i < 2; ++i) {
        t.rt.send(msg::Snd_Get{0});
        ASSERT_TRUE(t.rt.settle());
    }
    // Same title and creator as the first but another id, so it is a different sound and gets
    // "(2)" in its name.
    t.rt.send(msg::Snd_Get{1});
    ASSERT_TRUE(t.rt.settle());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.folder)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Rain \u2014 Ann (2).mp3", "Rain \u2014 Ann (2).mp3.credit",
                                               "Rain \u2014 Ann.mp3", "Rain \u2014 Ann.mp3.credit"}));
    EXPECT_EQ(videocore::credit_read((t.folder / "Rain \u2014 Ann (2).mp3").string())->id, "two");
    // Three downloads succeeded but there are two imports: the path that came back twice is listed
    // once.
    EXPECT_EQ(t.s.imports.size(), 2u) << "each new sound goes to the bin";
    EXPECT_TRUE(t.s.snd_getting.empty());
    // The server has no such file, so curl's -f makes the fetch fail and get_work posts an empty
    // path.
    t.rt.send(msg::Snd_Get{2});
    ASSERT_TRUE(t.rt.settle());
    EXPECT_EQ(t.s.notice, "That sound couldn't be downloaded.");
    EXPECT_FALSE(fs::exists(t.folder / "Rain \u2014 Bo.mp3"));
    EXPECT_FALSE(fs::exists(t.folder / "Rain \u2014 Bo.mp3.part")) << "nothing half made left";
}

TEST(Clips_Sounds, ARedirectAwayFromHttpsIsNotFollowed) {
    Tab t;
    ASSERT_TRUE(t.serve()) << t.server.log_text();
    ASSERT_TRUE(t.sound_file("rain.mp3", 440));
    // Both lead to the same server over plain http: one by its own name, one by another.
    t.answer({Tab::result("r1", "Rain", t.base + "/go/" + t.base + "/files/rain.mp3"),
              Tab::result("r2", "Other", t.base + "/go/http://localhost:" + t.base.substr(17) + "/files/rain.mp3")});
    t.search("rain");
    ASSERT_EQ(t.s.snd_results.size(), 2u);
    for (std::int64_t row : {0, 1}) {
        // Cleared each time, so that the notice found below belongs to this row and not to the one
        // before.
        t.s.notice.clear();
        t.rt.send(msg::Snd_Try{row});
        ASSERT_TRUE(t.rt.settle());
        EXPECT_EQ(t.s.notice, "That sound couldn't be fetched or played.") << row;
    }
    t.rt.send(msg::Snd_Get{0});
    ASSERT_TRUE(t.rt.settle());
    EXPECT_EQ(t.s.notice, "That sound couldn't be downloaded.");
    // The requests for the redirects are logged under "/go/". A line starting with "/files/" would
    // mean that curl had gone on to the target.
    EXPECT_EQ(t.requests("/files/"), 0) << "the redirects were not followed";
}

TEST(Clips_Sounds, APlacedSoundGoesOnAFreeSoundTrackAtThePlayhead) {
    Tab t;
    ASSERT_TRUE(t.serve()) << t.server.log_text();
    ASSERT_TRUE(t.sound_file("pop.mp3", 440));
    videocore::Fixture f(t.s.project);
    f.place_sound(0, 4'000'000, 0);
    // 50 ms is below snd_place's floor, so a gap of 100,000 is looked for, from 3,500,000 to
    // 3,600,000. The first sound lane is still busy there.
    t.answer({Tab::result("p1", "Pop", t.base + "/files/pop.mp3", 50)});
    t.search("pop");
    t.s.playhead = 3'500'000;
    t.rt.send(msg::Snd_Place{0});
    ASSERT_TRUE(t.rt.settle());
    ASSERT_EQ(t.s.imports.size(), 1u);
    // The group was made before the download and has to come through it with its track and time,
    // or the sound would be imported without a place.
    ASSERT_TRUE(t.s.imports[0]->group);
    EXPECT_EQ(t.s.imports[0]->group->track, videocore::at_lane(t.s.project, videocore::Track_Kind::Audio, 1, false))
        << "A1 is busy within the second from the playhead";
    EXPECT_EQ(t.s.imports[0]->group->at, 3'500'000);
}

TEST(Clips_Sounds, FileRowsPlayStopAndFollowTheArrowKeys) {
    Tab t;
    namespace fx = videocore::fixtures;
    fs::create_directories(t.folder);
    ASSERT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", "sine=duration=0.3"}, t.folder / "a.wav"));
    ASSERT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", "sine=duration=0.3"}, t.folder / "b.wav"));
    // The name ends in .wav, so the folder walk lists it, but ffmpeg can't decode it. It stands
    // for a row that fails.
    write(t.folder / "c.wav", "not a sound");
    // The empty query lists all three files and asks no service. There are no online results, so
    // the row numbers are the indexes in `mine`.
    t.search("");
    ASSERT_EQ(t.s.mine.size(), 3u);
    // Sends a message, waits for its jobs and returns the row now playing, or -1 for none.
    auto tried = [&](Msg m) {
        t.rt.send(std::move(m));
        EXPECT_TRUE(t.rt.settle());
        return t.s.snd_trying;
    };
    EXPECT_EQ(tried(msg::Snd_Try{0}), 0);
    EXPECT_EQ(tried(msg::Snd_Try{0}), -1) << "the playing row clicked again stops";
    // After the stop, a third click plays the row again, so the toggle leaves nothing behind that
    // would block it.
    EXPECT_EQ(tried(msg::Snd_Try{0}), 0);
    veska::Key_Press down{.key = veska::Key::Down};
    EXPECT_EQ(tried(msg::Snd_Key{down}), 1);
    EXPECT_EQ(t.s.snd_row, 1);
    t.s.notice.clear();
    // Row 1 is stopped before row 2 is tried, so nothing plays after the failure. The selection
    // still moves to row 2.
    EXPECT_EQ(tried(msg::Snd_Key{down}), -1) << "the last row is no sound";
    EXPECT_EQ(t.s.notice, "That sound couldn't be fetched or played.");
    EXPECT_EQ(t.s.snd_row, 2);
    // The row is held at n - 1, which is 2 here, and the forced try goes through the whole job
    // again.
    EXPECT_EQ(tried(msg::Snd_Key{down}), -1) << "Down on the last row tries it again";
    EXPECT_EQ(t.s.snd_row, 2);
    veska::Key_Press up{.key = veska::Key::Up};
    EXPECT_EQ(tried(msg::Snd_Key{up}), 1);
    // snd_tick finds no preview loaded, or one already at its end, and clears the row.
    t.rt.send(msg::Snd_Tick{});
    EXPECT_EQ(t.s.snd_trying, -1) << "with no sound output it ends at the next tick";
    // Only rows 0 to 2 exist, so snd_try returns before it changes the selection or starts a job.
    EXPECT_EQ(tried(msg::Snd_Try{7}), -1) << "no such row";

    // A file row dragged to the board: a stale list's drag is dropped, a current one placed.
    veska::Drop d;
    d.kind = "clips-file";
    d.at = {200, 170};  // 5 s over the first sound lane
    // A drag's tag holds the list's generation in the high 32 bits and the row in the low ones. No
    // online answer has arrived in this test, so the generation is 0: the stale tag is
    // 4,294,967,297 and the current one below is 1, which is row 1, b.wav.
    d.tag = (std::uint64_t(t.s.snd_gen + 1) << 32) | 1;
    t.rt.send(msg::Dropped{d, true});
    EXPECT_TRUE(t.s.imports.empty()) << "a row of another list";
    d.tag = (std::uint64_t(t.s.snd_gen) << 32) | 1;
    t.rt.send(msg::Dropped{d, true});
    ASSERT_EQ(t.s.imports.size(), 1u);
    EXPECT_EQ(t.s.imports[0]->path, (t.folder / "b.wav").string());
    // A dropped file is placed as well as imported, so it carries a group with the time under the
    // pointer.
    ASSERT_TRUE(t.s.imports[0]->group);
    EXPECT_EQ(t.s.imports[0]->group->at, 5'000'000);
}

}  // namespace
}  // namespace veska_clips
