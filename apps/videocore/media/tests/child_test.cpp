// `follow` with scripted children and ffmpeg, and the sandbox with the real bubblewrap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/videocore/media/child.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

struct Seen {
    std::vector<int> percents;
};
// The callback gets its state through `user`, so that pointer must lead to a Seen that outlives
// the `follow` call.
void note(int percent, void* user) { static_cast<Seen*>(user)->percents.push_back(percent); }

// Gives each test a small media file inside a temporary folder, and jobs that name the file as
// readable and the folder as writable. Jobs hold paths into that folder, so the fixture has to
// outlive them.
struct Scripted {
    testkit::Temp_Dir dir;
    std::string media() const { return (dir.path / "media").string(); }
    Scripted() { std::ofstream(dir.path / "media") << "media bytes"; }
    Follow_Job job(const std::string& script) const {
        return Follow_Job{.argv = {"sh", "-c", script}, .readable = media(), .writable = dir.path.string()};
    }
};

TEST(VideoChildren, ProgressLinesTurnIntoPercentAndFrames) {
    Scripted s;
    Seen seen;
    int frames = -1;
    // Traced against 10 s: -5 is raised to 0, "N/A" and the blank frame are skipped, 2.5 s gives
    // 25, and both 99,999,999 and the full 10,000,000 are held at 99. So 100 is not reported even
    // at the end, and the frame count stays at the last number read, 12.
    Follow_Job job = s.job(
        "printf 'out_time_us=-5\\nout_time_us=N/A\\nframe=   \\nout_time_us=2500000\\nframe= 12\\n'; "
        "printf 'out_time_us=99999999\\nout_time_us=10000000\\nprogress=end\\n'");
    job.progress = note;
    job.user = &seen;
    job.duration = 10'000'000;
    job.frames = &frames;
    EXPECT_TRUE(follow(job));
    EXPECT_EQ(seen.percents, (std::vector<int>{0, 25, 99, 99}));
    EXPECT_EQ(frames, 12);

    // No progress mode without a duration.
    seen.percents.clear();
    job.duration = 0;
    EXPECT_TRUE(follow(job));
    EXPECT_TRUE(seen.percents.empty());
}

TEST(VideoChildren, FailuresAreFalse) {
    Scripted s;
    // A child that writes its output, closes it and fails.
    int frames = -1;
    // Closing standard output early ends the stream before the child exits, so the result has to
    // come from the exit status and not from the end of the output. The frame count read before
    // the failure is still delivered.
    Follow_Job fails = s.job("printf 'frame=3\\n'; exec >&-; exit 1");
    fails.frames = &frames;
    EXPECT_FALSE(follow(fails));
    EXPECT_EQ(frames, 3);
    // A child ended by a signal has no exit code of its own and must not pass for one that
    // returned 0.
    EXPECT_FALSE(follow(s.job("kill -9 $$")));
    EXPECT_FALSE(follow(Follow_Job{.argv = {"no-such-program-here"}, .readable = s.media(),
                                   .writable = s.dir.path.string()}));
}

TEST(VideoChildren, SilentChildIsKilledAtTheStallLimit) {
    Scripted s;
    // One line and then silence. The closing `exit 0` means that a child which was waited for
    // instead of killed would make `follow` return true.
    Follow_Job job = s.job("printf 'frame=1\\n'; sleep 30; exit 0");
    job.stall = std::chrono::milliseconds(600);
    const auto t0 = clock_type::now();
    EXPECT_FALSE(follow(job));
    const auto took = clock_type::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(600));
    // Wide enough for a slow machine, yet far below the 30 s sleep, so passing shows that the
    // child was killed and not waited for.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(VideoChildren, CancelKillsWithinOnePoll) {
    Scripted s;
    // Atomic because the canceller thread sets it while `follow` reads it on this one.
    std::atomic<bool> cancel{false};
    const fs::path started = s.dir.path / "started";
    // The script makes the file "started" itself, so the cancel below hits a child that is really
    // running and not one still being launched.
    Follow_Job job = s.job("printf 'frame=1\\n'; : > '" + started.string() + "'; sleep 30; exit 0");
    job.cancel = &cancel;
    // Written by the canceller thread without a lock; it may be read here only after the join.
    clock_type::time_point set_at;
    std::thread canceller([&] {
        // The wait is bounded, so a child that never starts can't hang the test; the check for the
        // file after the join then reports it.
        testkit::wait_for([&] { return fs::exists(started); }, std::chrono::seconds(20));
        set_at = clock_type::now();
        cancel = true;
    });
    EXPECT_FALSE(follow(job));
    // Taken before the join, so that the time spent on the thread isn't counted.
    const auto after = clock_type::now();
    canceller.join();
    ASSERT_TRUE(fs::exists(started));
    EXPECT_LT(after - set_at, std::chrono::milliseconds(2000));  // one 250 ms poll, and the reaping
}

TEST(VideoSandbox, MediaReadOnlyAndCacheFolderWritable) {
    // Without a working bubblewrap `sandbox` returns the command unwrapped, and the checks below
    // would have nothing to look at.
    if (!sandbox_works()) GTEST_SKIP() << "bubblewrap does not work here";
    Scripted s;
    const std::vector<std::string> argv{"ffmpeg", "-i", s.media()};
    const auto wrapped = sandbox(argv, {s.media()}, {s.dir.path.string()});
    // Must stop the test when it fails: the tail taken below steps back by the command's length
    // plus one and would otherwise leave the vector.
    ASSERT_GT(wrapped.size(), argv.size() + 1);
    EXPECT_TRUE(wrapped[0].ends_with("bwrap"));
    // Looks for an option followed by the same path twice, as source and target of a bind. Paths
    // are the same inside and outside the jail, so the child's arguments need no rewriting.
    auto has_triple = [&](const std::string& a, const std::string& b) {
        for (std::size_t i = 0; i + 2 < wrapped.size(); ++i)
            if (wrapped[i] == a && wrapped[i + 1] == b && wrapped[i + 2] == b) return true;
        return false;
    };
    EXPECT_TRUE(has_triple("--ro-bind", s.media()));
    EXPECT_TRUE(has_triple("--bind", s.dir.path.string()));
    EXPECT_FALSE(has_triple("--bind", s.media()));
    // In order: new namespaces, the network's among them; the child dies with its parent; it is
    // cut off from the controlling terminal; and it inherits no environment variables.
    for (const char* word : {"--unshare-all", "--die-with-parent", "--new-session", "--clearenv"})
        EXPECT_NE(std::find(wrapped.begin(), wrapped.end(), word), wrapped.end()) << word;
    const std::vector<std::string> tail(wrapped.end() - std::ptrdiff_t(argv.size()) - 1, wrapped.end());
    // The separator ends bubblewrap's own options, so that words such as "-i" go to the child's
    // command.
    EXPECT_EQ(tail.front(), "--");
    EXPECT_EQ(std::vector<std::string>(tail.begin() + 1, tail.end()), argv);

    // What the jail really allows: the media can't be written, the folder can, and the
    // test's own files elsewhere are out of sight.
    testkit::Temp_Dir elsewhere;
    std::ofstream(elsewhere.path / "secret") << "s";
    // Each exit code names the rule that broke: 3 for a media file that could be written, 4 for a
    // folder that could not, 5 for a file outside that could be seen. `follow` turns any of them
    // into false.
    const std::string probe = "echo x >> '" + s.media() + "' && exit 3; echo y > '" + (s.dir.path / "made").string() +
                              "' || exit 4; test -e '" + (elsewhere.path / "secret").string() + "' && exit 5; exit 0";
    EXPECT_TRUE(follow(s.job(probe)));
    // The folder is bound and not copied, so what the child writes there shows up outside the
    // jail.
    EXPECT_TRUE(fs::exists(s.dir.path / "made"));
    std::ifstream in(s.media());
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "media bytes");
}

// The command a child runs under, exactly: a stand-in bubblewrap that passes the probe
// records its arguments and runs the command after "--".
TEST(VideoSandbox, CommandOfTheJail) {
    Scripted s;
    const fs::path bin = s.dir.path / "bin", record = s.dir.path / "argv";
    fs::create_directory(bin);
    // The first test in the script picks out the last argument through eval; "true" there marks
    // the probe, which succeeds without recording. Otherwise all arguments are written one to a
    // line, those up to "--" are dropped, and exec makes the child's exit status the script's own.
    // The stream is a temporary, so the file is closed before anything runs it.
    std::ofstream(bin / "bwrap") << "#!/bin/sh\n"
                                    "[ \"$#\" -gt 0 ] && [ \"$(eval echo \\${$#})\" = true ] && exit 0\n"
                                    "printf '%s\\n' \"$0\" \"$@\" > '" << record.string() << "'\n"
                                    "while [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"\n";
    fs::permissions(bin / "bwrap", fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    // Copied, because the pointer from getenv may go stale once setenv replaces the variable.
    const std::string old_path = old ? old : "/usr/bin:/bin";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // Both results are kept and checked only after PATH is put back: a failing ASSERT returns from
    // the test at once and would leave the changed PATH to the tests that follow.
    const bool works = sandbox_works();
    const bool ran = follow(s.job("exit 0"));
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(works);
    EXPECT_TRUE(ran);
    std::vector<std::string> want{(bin / "bwrap").string(), "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib",
                                  "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/bin", "/bin", "--symlink",
                                  "usr/sbin", "/sbin"};
    // These depend on the machine. Bubblewrap fails on a bind whose source is missing, so only
    // paths that exist are expected.
    for (const char* p : {"/etc/ld.so.cache", "/etc/fonts", "/var/cache/fontconfig", "/etc/alternatives"})
        if (fs::exists(p)) want.insert(want.end(), {"--ro-bind", p, p});
    want.insert(want.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--ro-bind", s.media(), s.media(),
                             "--bind", s.dir.path.string(), s.dir.path.string(), "--unshare-all", "--die-with-parent",
                             "--new-session", "--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "HOME",
                             "/tmp", "--setenv", "LANG", "C.UTF-8", "--setenv", "GIO_USE_VFS", "local", "--", "sh",
                             "-c", "exit 0"});
    std::ifstream in(record);
    std::vector<std::string> got;
    // One line is one argument here, since none of the arguments contains a line break.
    for (std::string line; std::getline(in, line);) got.push_back(line);
    EXPECT_EQ(got, want);
}

// Where bubblewrap fails, children run unwrapped but still under a memory limit, and the
// user is told once.
TEST(VideoSandbox, FailingBubblewrapRunsChildrenLimitedAndSaysSo) {
    Scripted s;
    const fs::path bin = s.dir.path / "bin";
    fs::create_directory(bin);
    {
        std::ofstream(bin / "bwrap") << "#!/bin/sh\nexit 1\n";
    }
    fs::permissions(bin / "bwrap", fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    const std::string old_path = old ? old : "/usr/bin:/bin";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    EXPECT_FALSE(sandbox_works());
    const std::vector<std::string> argv{"ffmpeg", "-i", s.media()};
    // The fallback is the command itself, word for word, with no wrapper and no separator.
    EXPECT_EQ(sandbox(argv, {s.media()}, {s.dir.path.string()}), argv);
    const fs::path limit = s.dir.path / "limit";
    // The child reports the limit it actually runs under. The shell's `ulimit -v` counts in KiB,
    // hence the division by 1024 below.
    EXPECT_TRUE(follow(s.job("ulimit -v > '" + limit.string() + "'")));
    ::setenv("PATH", old_path.c_str(), 1);
    std::ifstream in(limit);
    std::string kib;
    in >> kib;
    EXPECT_EQ(kib, std::to_string(unsandboxed_memory / 1024));
    const auto notice = sandbox_notice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("without a sandbox"), std::string::npos);
    // The first call handed the notice out, so the second has nothing left to tell.
    EXPECT_FALSE(sandbox_notice());
}

TEST(VideoImport, SoundHookReportsChangesOnly) {
    Import im;
    int calls = 0;
    im.user = &calls;
    im.on_step = [](Import& i) { ++*static_cast<int*>(i.user); };
    // The hook gets the Import through its untyped `user` argument, stores step and percent in it
    // and calls `on_step` only when something changed: of the reports 0, 5 and 5 only the first 5
    // counts.
    sound_progress(0, &im);  // the percent it already has
    EXPECT_EQ(calls, 0);
    sound_progress(5, &im);
    sound_progress(5, &im);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(im.step, Import_Step::Sound);
    EXPECT_EQ(im.percent, 5);
}

TEST(VideoImport, ProbeReadsFfprobe) {
    testkit::Temp_Dir d;
    const fs::path clip = d.path / "rot.mp4";
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-f", "lavfi",
                                       "-i", "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "-shortest"},
                                      clip));
    const auto p = probe(clip.string());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->streams.size(), 2u);
    EXPECT_EQ(p->streams[0].codec_type, "video");
    EXPECT_EQ(p->streams[0].width, 64);
    EXPECT_EQ(p->streams[0].height, 48);
    // The rate stays a fraction in text form, as ffprobe writes it; `ratio` turns such text into a
    // number.
    EXPECT_EQ(p->streams[0].avg_frame_rate, "25/1");
    EXPECT_EQ(p->streams[1].codec_type, "audio");
    // Searched and not compared, because ffprobe names this container by a list of formats of
    // which "mp4" is only one.
    EXPECT_NE(p->format_name.find("mp4"), std::string::npos);
    EXPECT_FALSE(probe((d.path / "none.mp4").string()));
    // A name that reads as one of ffmpeg's protocols is still the file of that name.
    const fs::path odd = d.path / "concat:elsewhere.mp4";
    fs::copy_file(clip, odd);
    {
        // Only a relative name can begin with "concat:", so the test has to run from inside the
        // folder. The working directory belongs to the whole process and is put back before the
        // ASSERT can leave the test.
        const fs::path was = fs::current_path();
        fs::current_path(d.path);
        const auto o = probe("concat:elsewhere.mp4");
        fs::current_path(was);
        ASSERT_TRUE(o) << "read as the concat protocol of a file that is not there";
        EXPECT_EQ(o->streams.size(), 2u);
    }

    // A turned phone video says its rotation; a song says which picture is its cover.
    const fs::path turned = d.path / "turned.mp4";
    // The streams are copied, so the turn exists only as metadata and the stored pixels stay as
    // they were.
    ASSERT_TRUE(fixtures::ffmpeg_make({"-display_rotation", "90", "-i", clip.string(), "-c", "copy"}, turned));
    const auto t = probe(turned.string());
    ASSERT_TRUE(t);
    // The sign is left open; only the quarter turn is checked.
    EXPECT_EQ(std::abs(t->streams[0].rotation), 90);
    const fs::path cover = d.path / "cover.png", song = d.path / "song.mp3";
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=32x32", "-frames:v", "1"}, cover));
    // The cover is stored as a video stream, so `codec_type` alone would make a song look like a
    // video; the `attached_pic` mark tells them apart.
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "sine=duration=1", "-i", cover.string(), "-map", "0",
                                       "-map", "1", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v:0",
                                       "attached_pic", "-id3v2_version", "3"},
                                      song));
    const auto sp = probe(song.string());
    ASSERT_TRUE(sp);
    ASSERT_EQ(sp->streams.size(), 2u);
    EXPECT_FALSE(sp->streams[0].attached_pic);
    EXPECT_EQ(sp->streams[1].codec_type, "video");
    EXPECT_TRUE(sp->streams[1].attached_pic);
    EXPECT_FALSE(probe_parse("[1,2"));
    // Deeply nested, unfinished JSON has to end in nullopt like any other broken text.
    EXPECT_FALSE(probe_parse(std::string(100, '[')));
}

}  // namespace
