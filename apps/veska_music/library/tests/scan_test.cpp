// The walk of the music folders over real files made by ffmpeg: which files count as
// songs, what a rescan reads again (counted through the probe), folder covers and album
// art files, folders that can't be read, and folders listed inside others.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "apps/avprobe/avprobe.hpp"
#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_music/library/scan.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using avprobe::testing::make_song;

namespace veska_music {
namespace {

struct Scan_Run {
    std::vector<Track> tracks;
    std::vector<std::string> unreachable;
    std::vector<Unplayable> bad;
    std::int64_t probes = 0;
};

Scan_Run run_scan(const std::vector<std::string>& folders, const std::string& art, const std::vector<Track>& known = {},
                  const std::vector<Unplayable>& old_bad = {}) {
    Scan_Context ctx;
    ctx.folders = folders;
    ctx.art_dir = art;
    for (const Track& t : known) ctx.known.insert_or_assign(t.path, t);
    ctx.old_unplayable = old_bad;
    const std::int64_t before = avprobe::probes_made();
    scan_folders(ctx, {});
    return {std::move(ctx.tracks), std::move(ctx.unreachable), std::move(ctx.bad), avprobe::probes_made() - before};
}

std::vector<std::string> paths_of(const std::vector<Track>& tracks) {
    std::vector<std::string> out;
    for (const Track& t : tracks) out.push_back(t.path);
    std::sort(out.begin(), out.end());
    return out;
}

void set_mtime(const fs::path& p, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

struct Music_Folder : ::testing::Test {
    testkit::Temp_Dir dir{"music-scan"};
    fs::path music = dir.path / "Music";
    std::string art = (dir.path / "art").string();

    void song(const fs::path& rel, const avprobe::testing::Tags& tags, const std::vector<std::string>& inputs = {},
              const std::vector<std::string>& extra = {}) {
        fs::create_directories((music / rel).parent_path());
        ASSERT_EQ(make_song((music / rel).string(), tags, 1.0, inputs, extra), "") << rel;
    }
    void text(const fs::path& rel, std::string_view body = "words\n") {
        fs::create_directories((music / rel).parent_path());
        std::ofstream(music / rel) << body;
    }
};

TEST_F(Music_Folder, WhatCountsAsASong) {
    song("a/Song.FLAC", {{"title", "Upper"}});
    song("a/untagged.flac", {});
    song("a/.hidden.flac", {});
    song(".cache/inside.flac", {});
    song("a/song.flac.part", {}, {}, {"-f", "flac"});
    text("a/README");
    text("a/fake.mp3");
    fs::create_directories(dir.path / "elsewhere");
    ASSERT_EQ(make_song((dir.path / "elsewhere" / "linked.flac").string(), {{"title", "Linked"}}), "");
    fs::create_directory_symlink(dir.path / "elsewhere", music / "a" / "folder-link");
    fs::create_symlink(dir.path / "elsewhere" / "linked.flac", music / "a" / "x.flac");
    fs::path deep = music;
    for (int i = 0; i < 25; ++i) deep /= "d";
    song(fs::relative(deep / "deep.flac", music), {});
    song(fs::relative(deep.parent_path() / "shallow.flac", music), {});

    Scan_Run r = run_scan({music.string()}, art);
    const std::string m = music.string();
    std::vector<std::string> want = {m + "/a/Song.FLAC", m + "/a/untagged.flac", m + "/a/x.flac",
                                     (deep.parent_path() / "shallow.flac").string()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(paths_of(r.tracks), want) << "hidden names, other extensions, folder links and depth 25 are left out";
    ASSERT_EQ(r.bad.size(), 1u);
    EXPECT_EQ(r.bad[0].path, m + "/a/fake.mp3");
    for (const Track& t : r.tracks) {
        if (t.path.ends_with("untagged.flac")) {
            EXPECT_EQ(t.title, "untagged");
            EXPECT_EQ(t.artist, "Unknown Artist");
            EXPECT_EQ(t.album, "Unknown Album");
            EXPECT_EQ(t.album_artist, "Unknown Artist");
        }
        if (t.path.ends_with("x.flac")) {
            EXPECT_EQ(t.title, "Linked") << "a link named as a song is read through";
            struct stat st{};
            ASSERT_EQ(lstat(t.path.c_str(), &st), 0);
            EXPECT_EQ(t.size, st.st_size) << "with the link's own size";
        }
    }
}

TEST_F(Music_Folder, RescansReadOnlyWhatChanged) {
    song("a/1.flac", {{"title", "One"}, {"album", "Gold"}, {"artist", "Norda"}});
    song("a/2.flac", {{"title", "Two"}, {"album", "Gold"}, {"artist", "Norda"}});
    song("b/3.flac", {{"title", "Three"}});
    text("a/cover.jpg", "not really a picture");
    const std::vector<std::string> folders{music.string()};

    Scan_Run first = run_scan(folders, art);
    ASSERT_EQ(first.tracks.size(), 3u);
    EXPECT_EQ(first.probes, 4) << "three songs, and the one without a folder cover looked at for an embedded picture";
    for (const Track& t : first.tracks)
        if (t.album == "Gold") EXPECT_EQ(t.art, (music / "a" / "cover.jpg").string());

    Scan_Run again = run_scan(folders, art, first.tracks);
    EXPECT_EQ(again.probes, 0) << "an unchanged rescan reads nothing";
    EXPECT_EQ(paths_of(again.tracks), paths_of(first.tracks));

    // Touched (same size, new time), and a time of 0: both read again, at every scan.
    set_mtime(music / "a" / "1.flac", 2000000000);
    set_mtime(music / "a" / "2.flac", 0);
    Scan_Run touched = run_scan(folders, art, again.tracks);
    EXPECT_EQ(touched.probes, 2);
    Scan_Run still = run_scan(folders, art, touched.tracks);
    EXPECT_EQ(still.probes, 1) << "the file dated at the epoch is never taken as unchanged";

    // A reused song takes its folder's cover even when its stored art was another.
    std::vector<Track> known = still.tracks;
    for (Track& t : known) t.art = "/old/art.img";
    Scan_Run covered = run_scan(folders, art, known);
    for (const Track& t : covered.tracks)
        if (t.album == "Gold") EXPECT_EQ(t.art, (music / "a" / "cover.jpg").string()) << t.path;
}

TEST_F(Music_Folder, EmbeddedPicturesMakeOneArtFilePerAlbum) {
    const fs::path png = dir.path / "c.png";
    ASSERT_EQ(avprobe::testing::make_picture(png.string()), "");
    const std::vector<std::string> pic = {"-map", "0:a",  "-map",           "1:v",
                                          "-c:v", "copy", "-disposition:v", "attached_pic"};
    song("a/1.flac", {{"album", "Pics"}, {"artist", "P"}, {"track", "1"}}, {"-i", png.string()}, pic);
    song("a/2.flac", {{"album", "Pics"}, {"artist", "P"}, {"track", "2"}}, {"-i", png.string()}, pic);
    Scan_Run r = run_scan({music.string()}, art);
    ASSERT_EQ(r.tracks.size(), 2u);
    const std::string want = art_path(art, album_key("P", "Pics"));
    EXPECT_TRUE(fs::exists(want));
    EXPECT_EQ(r.tracks[0].art, want);
    EXPECT_EQ(r.tracks[1].art, want);
    EXPECT_EQ(r.probes, 3) << "the second song reuses the album's art file";
}

TEST_F(Music_Folder, UnreachableFoldersKeepTheirSongs) {
    song("1.flac", {{"title", "Kept"}});
    text("bad.mp3");
    const std::vector<std::string> folders{music.string() + "/"};
    Scan_Run first = run_scan(folders, art);
    ASSERT_EQ(first.tracks.size(), 1u);
    ASSERT_EQ(first.bad.size(), 1u);
    // The drive goes away: the folder can't be opened.
    fs::rename(music, dir.path / "unplugged");
    Scan_Run gone = run_scan(folders, art, first.tracks, first.bad);
    EXPECT_EQ(gone.unreachable, folders);
    EXPECT_EQ(paths_of(gone.tracks), paths_of(first.tracks));
    EXPECT_EQ(gone.bad, first.bad);
    EXPECT_EQ(gone.probes, 0);
    // A folder that merely begins the same way keeps nothing of it.
    Scan_Run other = run_scan({music.string() + "-other"}, art, first.tracks, first.bad);
    EXPECT_TRUE(other.tracks.empty());
    EXPECT_TRUE(other.bad.empty());
}

// A music folder on a drive (a tmpfs, in a mount namespace of a child) taken away as a
// desktop takes a drive away: unmounted and its mount point removed. Its songs stay.
TEST_F(Music_Folder, SongsOfAnUnmountedDriveStay) {
    song("home.flac", {{"title", "Home"}});
    const fs::path drive = dir.path / "drive";
    fs::create_directories(drive);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", drive.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        if (!make_song((drive / "away.flac").string(), {{"title", "Away"}}).empty()) ::_exit(1);
        const std::vector<std::string> folders{music.string(), drive.string()};
        Scan_Run first = run_scan(folders, art);
        if (first.tracks.size() != 2 || !first.unreachable.empty()) ::_exit(2);
        if (::umount(drive.c_str()) != 0 || ::rmdir(drive.c_str()) != 0) ::_exit(3);
        Scan_Run later = run_scan(folders, art, first.tracks);
        if (later.unreachable != std::vector<std::string>{drive.string()}) ::_exit(4);
        if (paths_of(later.tracks) != paths_of(first.tracks)) ::_exit(5);
        ::_exit(later.probes == 0 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1 the song, 2 the first scan, 3 the unmount, 4 the unreachable folder, 5 the songs kept, 6 nothing read";
}

TEST_F(Music_Folder, AFolderInsideAnotherIsListedOnce) {
    song("inner/1.flac", {{"title", "One"}});
    song("2.flac", {{"title", "Two"}});
    text("inner/bad.mp3");
    for (const std::vector<std::string>& folders :
         {std::vector<std::string>{music.string(), (music / "inner").string()},
          std::vector<std::string>{(music / "inner").string() + "/", music.string()},
          std::vector<std::string>{music.string(), music.string()}}) {
        Scan_Run r = run_scan(folders, art);
        EXPECT_EQ(r.tracks.size(), 2u) << folders[0] << " " << folders[1];
        EXPECT_EQ(r.bad.size(), 1u);
        EXPECT_EQ(paths_of(r.tracks),
                  (std::vector<std::string>{(music / "2.flac").string(), (music / "inner" / "1.flac").string()}));
    }
}

TEST_F(Music_Folder, ProgressEvery250Songs) {
    for (int i = 0; i < 520; ++i) text("many/" + std::to_string(i) + ".mp3");
    Scan_Context ctx;
    ctx.folders = {music.string()};
    ctx.art_dir = art;
    std::vector<std::int64_t> told;
    scan_folders(ctx, [&](std::int64_t seen) { told.push_back(seen); });
    EXPECT_EQ(told, (std::vector<std::int64_t>{250, 500}));
    EXPECT_EQ(ctx.bad.size(), 520u);
    EXPECT_TRUE(std::is_sorted(ctx.bad.begin(), ctx.bad.end(),
                               [](const Unplayable& a, const Unplayable& b) { return a.path < b.path; }));
}

// One song whose ID3 tag holds 100,000 frames among 30 others: the scan reads them all in
// seconds (it took minutes), and the big one is listed with its title.
TEST_F(Music_Folder, ASongOfHundredThousandTagFramesDoesNotHoldTheScan) {
    song("Album/01 first.mp3", {{"artist", "Someone"}, {"album", "Album"}});
    for (int i = 2; i <= 30; ++i)
        fs::copy_file(music / "Album/01 first.mp3", music / ("Album/" + std::to_string(i) + " more.mp3"));
    ASSERT_EQ(avprobe::testing::make_song_with_entries((music / "Album/big.mp3").string(), 100'000), "");
    // A FIFO named like a song is no song, and holds nothing up.
    ASSERT_EQ(::mkfifo((music / "Album/pipe.mp3").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    Scan_Run r = run_scan({music.string()}, art);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 15.0);
    ASSERT_EQ(r.tracks.size(), 31u);
    ASSERT_EQ(r.bad.size(), 1u);
    EXPECT_EQ(r.bad[0].path, (music / "Album/pipe.mp3").string());
    EXPECT_EQ(std::ranges::count_if(r.tracks, [](const Track& t) { return t.title == "Big Song"; }), 1);
}

// A first reading shows the songs read so far whenever a file's tags are slow to come
// (here any file is slow): each showing a library in order, growing, and ending where the
// reading ends.
TEST_F(Music_Folder, AFirstReadingShowsItsSongsAsTheyCome) {
    song("Album/01 first.mp3", {{"artist", "Someone"}, {"album", "Album"}});
    for (int i = 2; i <= 30; ++i)
        fs::copy_file(music / "Album/01 first.mp3", music / ("Album/" + std::to_string(i) + " more.mp3"));
    Scan_Context ctx;
    ctx.folders = {music.string()};
    ctx.art_dir = art;
    ctx.show_after = std::chrono::milliseconds(0);
    std::vector<std::vector<std::string>> shown;
    ctx.show = [&](const std::vector<Track>& tracks) {
        std::vector<Track> in_order = tracks;
        in_scan_order(in_order);
        shown.push_back(paths_of(in_order));
    };
    scan_folders(ctx, {});
    ASSERT_EQ(ctx.tracks.size(), 30u);
    ASSERT_FALSE(shown.empty());
    const std::vector<std::string> all = paths_of(ctx.tracks);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_FALSE(shown[i].empty());
        EXPECT_TRUE(std::ranges::includes(all, shown[i])) << "only songs that are read";
        if (i > 0) EXPECT_GT(shown[i].size(), shown[i - 1].size()) << "each showing has more";
    }
    EXPECT_LT(shown.back().size(), 30u) << "the last song is shown by the reading's end";
}

// A file libavformat parses for a minute without stopping (300,000 chapters, taken in
// memory, where no cut reaches): its reading is ended at its bound, nothing of it working on
// (it was left to a thread that went on for a minute), and the scan lists it by its name and
// reads the rest; a later scan lists a new song without waiting for it.
TEST_F(Music_Folder, ASongLibavformatHoldsIsListedByNameAndTheRestRead) {
    song("Album/01 first.mp3", {{"title", "First"}, {"artist", "Someone"}, {"album", "Album"}});
    for (int i = 2; i <= 10; ++i)
        fs::copy_file(music / "Album/01 first.mp3", music / ("Album/" + std::to_string(i) + " more.mp3"));
    ASSERT_EQ(avprobe::testing::make_song_with_chapters((music / "Album/slow.mka").string(), 300'000), "");
    const auto scan = [&](const std::vector<Track>& known) {
        Scan_Context ctx;
        ctx.folders = {music.string()};
        ctx.art_dir = art;
        for (const Track& t : known) ctx.known.insert_or_assign(t.path, t);
        const auto start = std::chrono::steady_clock::now();
        scan_folders(ctx, {});
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, 30.0) << "the scan is not held by the slow file";
        EXPECT_EQ(testkit::busy_threads(std::chrono::seconds(2)), std::vector<int>{}) << "nothing of it works on";
        return std::move(ctx.tracks);
    };
    const auto slow = [&](const std::vector<Track>& tracks) {
        return std::ranges::find(tracks, (music / "Album/slow.mka").string(), &Track::path);
    };
    const std::vector<Track> first = scan({});
    ASSERT_EQ(first.size(), 11u);
    EXPECT_EQ(std::ranges::count(first, std::string("First"), &Track::title), 10);
    ASSERT_NE(slow(first), first.end());
    EXPECT_EQ(slow(first)->title, "slow") << "known by its name";
    EXPECT_EQ(slow(first)->mtime, 0) << "stored so as to be read again";

    song("Album/11 new.mp3", {{"title", "New"}, {"artist", "Someone"}, {"album", "Album"}});
    const std::int64_t before = avprobe::probes_made();
    const std::vector<Track> again = scan(first);
    ASSERT_EQ(again.size(), 12u);
    EXPECT_EQ(std::ranges::count(again, std::string("New"), &Track::title), 1);
    EXPECT_EQ(slow(again)->title, "slow");
    // The new song (with its cover read) and the slow one, read again.
    EXPECT_EQ(avprobe::probes_made() - before, 3);
}

// A Matroska song whose Tags element is over 64 MiB (220,000 entries): libavformat's parse of
// it went on computing after the scan had listed the song by its name, a core busy and some
// 400 MB held for as long as the program ran. It is listed with its tags, and once the scan is
// done no thread of the program works on and the memory is back.
TEST_F(Music_Folder, ASongOfAHugeTagsElementIsListedAndNothingOfItsReadingRunsOn) {
    song("Album/01 first.flac", {{"title", "First"}, {"artist", "Someone"}, {"album", "Album"}});
    fs::create_directories(music / "Album");
    ASSERT_EQ(avprobe::testing::make_song_with_entries((music / "Album/huge.mka").string(), 220'000, 300), "");
    ASSERT_GT(fs::file_size(music / "Album/huge.mka"), 64u << 20);
    const int threads = testkit::thread_count();
    const std::int64_t heap = testkit::heap_live();
    Scan_Run r = run_scan({music.string()}, art);
    ASSERT_EQ(r.tracks.size(), 2u);
    const auto huge = std::ranges::find(r.tracks, (music / "Album/huge.mka").string(), &Track::path);
    ASSERT_NE(huge, r.tracks.end());
    EXPECT_EQ(huge->title, "Big Song");
    EXPECT_EQ(huge->artist, "Tagger");
    EXPECT_NE(huge->mtime, 0) << "read whole, not to be read again";
    EXPECT_LE(testkit::thread_count(), threads) << "no reader left behind";
    EXPECT_EQ(testkit::busy_threads(std::chrono::seconds(2)), std::vector<int>{});
    EXPECT_LT(testkit::heap_live() - heap, std::int64_t{16} << 20) << "the reading's memory is given back";
}

// A song stored from a reading that was stopped (no tags, no file time) is read again.
TEST_F(Music_Folder, ASongWhoseReadingWasStoppedIsReadAgain) {
    song("Album/a.flac", {{"title", "Real Title"}, {"artist", "Someone"}, {"album", "Album"}});
    Scan_Run r = run_scan({music.string()}, art);
    ASSERT_EQ(r.tracks.size(), 1u);
    Track stopped{.path = r.tracks[0].path,
                  .title = "a",
                  .artist = "Unknown Artist",
                  .album = "Unknown Album",
                  .album_artist = "Unknown Artist",
                  .mtime = 0,
                  .size = r.tracks[0].size};
    Scan_Run again = run_scan({music.string()}, art, {stopped});
    EXPECT_EQ(again.probes, 2) << "its tags, then its cover";
    ASSERT_EQ(again.tracks.size(), 1u);
    EXPECT_EQ(again.tracks[0].title, "Real Title");
    EXPECT_EQ(again.tracks[0].mtime, r.tracks[0].mtime);
}

TEST(MusicScan, NamesOfSongsAndCovers) {
    for (std::string_view n : {"a.mp3", "A.FLAC", "x.ogg", "x.oga", "x.opus", "x.m4a", "x.aac", "x.wav", "x.wma",
                               "x.aiff", "x.aif", "x.ape", "x.mka", "x.wv", "x.alac"})
        EXPECT_TRUE(is_audio_name(n)) << n;
    for (std::string_view n : {"song.mp3.part", "README", "mp3", "x.mp4", "x."}) EXPECT_FALSE(is_audio_name(n)) << n;
    for (std::string_view n : {"Cover.jpg", "folder.png", "AlbumArt.jpg", "front-large.jpeg"})
        EXPECT_TRUE(is_cover_name(n)) << n;
    for (std::string_view n : {"back.jpg", "cover.gif", "my-cover.png"}) EXPECT_FALSE(is_cover_name(n)) << n;
    // FNV-1a of the empty key is the offset basis itself.
    EXPECT_EQ(art_path("/art", ""), "/art/cbf29ce484222325.img");
    EXPECT_EQ(art_path("/art", "a"), "/art/af63dc4c8601ec8c.img");
}

}  // namespace
}  // namespace veska_music
