// Archive members taken out to be opened: each into a new folder of its own under the
// cache, read-only, opened once its transfer is done; failures said in the transfer or a
// toast, and nothing written outside the folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <format>
#include <thread>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::take_out_test {
namespace {

namespace fs = std::filesystem;

// The tests here take members out of real archives in a temporary folder, and come at the code
// from two ends. Most go through a State: `Archive_Place` writes a zip, points `XDG_CACHE_HOME`
// into its own folder and leaves the window in the archive's docs folder, and `testing::settle`
// then reports what was opened and how many jobs ran. The password test skips the window and runs
// the transfer on a thread through `Take_Out_Job`, with the job table as the channel for questions
// and answers. The rest call the splitting, tidying and copying functions directly.
struct Archive_Place {
    testkit::Temp_Dir t{"files-take-out"};
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (t.path / "cache").string()};
    std::string zip = (t.path / "pack it.zip").string();
    std::string at = "archive:" + zip + "!";
    State s;
    Archive_Place() {
        // "docs/note.txt" is in the zip twice on purpose: the listing must show one row for it,
        // and opening it must give the first entry's bytes.
        EXPECT_TRUE(testing_fixtures::write_zip(zip, {{"docs/", ""},
                                                      {"docs/note.txt", "hello"},
                                                      {"docs/note.txt", "a second of the same name"},
                                                      {"top.txt", "top"}}));
        s = testing::state_for({t.path.string()});
        testing::settle(s, load(s));
        testing::settle(s, go_to(s, at + "/docs"));
    }
    // The expected folder is the process id and a number, such as "4321-1". Tests run in one
    // process share the id, so the number has to start at 1 again in each test's fresh cache.
    std::string folder(int n) const { return std::format("{}/cache/tanvo-files/opened-from-archives/{}-{}", t.path.string(), ::getpid(), n); }
};

TEST(Take_Out, AMemberOpensReadOnlyFromAFolderOfItsOwn) {
    Archive_Place p;
    // a double click on the member's row, as the user opens it
    ASSERT_EQ(testing::row_names(p.s), std::vector<std::string>{"note.txt"});
    testing::Ran r = testing::settle(p.s, update(p.s, Msg(msg::Activate_Row{0})));
    const std::string got = p.folder(1) + "/note.txt";
    EXPECT_EQ(r.opened, std::vector<std::string>{got});
    EXPECT_EQ(testing_fixtures::read_all(got), "hello") << "the first of the name";
    struct stat st{};
    ASSERT_EQ(::stat(got.c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others: a mode of 0444 leaves 0, while 0644
    // would leave 0200 and fail.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "opened read-only";
    EXPECT_TRUE(p.s.peek_open.empty());
    // The same member again: the next folder.
    r = testing::settle(p.s, open_path(p.s, p.at + "/docs/note.txt", false));
    EXPECT_EQ(r.opened, std::vector<std::string>{p.folder(2) + "/note.txt"});
    r = testing::settle(p.s, open_path(p.s, p.at + "/top.txt", false));
    EXPECT_EQ(r.opened, std::vector<std::string>{p.folder(3) + "/top.txt"});
    EXPECT_EQ(p.s.win->path, p.at + "/docs") << "the window stays where it is";
}

TEST(Take_Out, WhatCantBeTakenOutSaysWhyAndOpensNothing) {
    Archive_Place p;
    // A member gone from the archive since it was listed: the transfer says so.
    testing::Ran r = testing::settle(p.s, open_path(p.s, p.at + "/docs/gone.txt", false));
    EXPECT_TRUE(r.opened.empty());
    ASSERT_FALSE(p.s.job_views.empty());
    EXPECT_EQ(p.s.job_views.back().label, "Opening \u201cgone.txt\u201d");
    EXPECT_EQ(p.s.job_views.back().state, Job_State::Failed);
    EXPECT_EQ(p.s.job_views.back().message, "\u201cgone.txt\u201d isn't in the archive any more.");
    // A name with ".." parts finds no member and writes nothing outside the folder.
    r = testing::settle(p.s, open_path(p.s, p.at + "/docs/../../../top.txt", false));
    // The zip does hold a "top.txt" at its root, so a lookup that resolved the ".." parts could
    // find it and open it. The name has to be matched as it stands.
    EXPECT_TRUE(r.opened.empty());
    // This is where a plain join would land: from the take-out folder, "docs/.." comes back to it,
    // and the next two ".." climb past opened-from-archives into tanvo-files.
    EXPECT_FALSE(fs::exists(p.t.path / "cache/tanvo-files/top.txt"));
    EXPECT_FALSE(fs::exists(p.t.path / "top.txt"));
    // No member named: nothing happens.
    r = testing::settle(p.s, open_path(p.s, p.at, false));
    EXPECT_TRUE(r.opened.empty());
    EXPECT_EQ(r.jobs, 0);

    // The folder can't be made: a toast, no transfer.
    testing::put((p.t.path / "blocked").string(), "a file");
    // The cache home is now a regular file, so no folder can be created beneath it. This guard is
    // declared after `p` and so ends before the one inside it.
    testkit::Env_Guard cache("XDG_CACHE_HOME", (p.t.path / "blocked").string());
    // Counted beforehand, so the check below proves that this one attempt added exactly one toast.
    const std::size_t toasts = p.s.win->toasts.size();
    r = testing::settle(p.s, open_path(p.s, p.at + "/top.txt", false));
    EXPECT_EQ(r.jobs, 0);
    ASSERT_EQ(p.s.win->toasts.size(), toasts + 1);
    EXPECT_TRUE(p.s.win->toasts.back().text.starts_with("Can't take it out to open it: ")) << p.s.win->toasts.back().text;
    EXPECT_EQ(p.s.win->toasts.back().tone, veska::Tone::Warning);
}

TEST(Take_Out, LocationsSplitAtTheArchivesName) {
    struct Case {
        std::string location;
        bool ok;
        std::string archive, inner;
    };
    // The split falls at a "!" that follows an archive's name and is followed by "/" or the end.
    // So "x!y" is passed over because "x" is no archive, "/a.zip!x" is refused for what comes
    // after the "!", and "/plain!/x" for having no archive suffix. Slashes around the inner path
    // are dropped: "//docs//" gives "docs".
    const Case cases[] = {
        {"archive:/home/u/x!y/a.zip!/b", true, "/home/u/x!y/a.zip", "b"},  // a "!" in a folder's name
        {"archive:/a.zip!/dir/a!b.txt", true, "/a.zip", "dir/a!b.txt"},    // and in a member's
        {"archive:/a.zip!", true, "/a.zip", ""},
        {"archive:/a.ZIP!//docs//", true, "/a.ZIP", "docs"},
        {"archive:/n/notes.txt.gz!/notes.txt", true, "/n/notes.txt.gz", "notes.txt"},
        {"archive:/a.zip!x", false, "", ""},
        {"archive:/plain!/x", false, "", ""},
        {"archive:/", false, "", ""},
        {"/a.zip!/b", false, "", ""},
    };
    for (const Case& c : cases) {
        auto got = arc_split(c.location);
        ASSERT_EQ(got.has_value(), c.ok) << c.location;
        if (!got) continue;
        EXPECT_EQ(got->archive, c.archive) << c.location;
        EXPECT_EQ(got->inner, c.inner) << c.location;
    }
    // Only the end of the name counts, in either case, and its dot is required: ".zip" passes, but
    // "zip" and "a.zip.part" don't.
    for (std::string_view yes : {"x.tar.gz", "X.ZIP", ".zip", "disk.iso", "notes.txt.xz", "a.7z"})
        EXPECT_TRUE(is_archive(yes)) << yes;
    for (std::string_view no : {"photo.png", "a.zip.part", "zip", "dir.zip/file", ""}) EXPECT_FALSE(is_archive(no)) << no;
}

TEST(Take_Out, AMemberWhoseNameHoldsABang) {
    Archive_Place p;
    // This overwrites the fixture's zip at the same path, so the window, still in docs, has to be
    // loaded again before its rows show the new member.
    ASSERT_TRUE(testing_fixtures::write_zip(p.zip, {{"docs/", ""}, {"docs/wow!.txt", "bang"}}));
    testing::settle(p.s, load(p.s));
    ASSERT_EQ(testing::row_names(p.s), std::vector<std::string>{"wow!.txt"});
    testing::Ran r = testing::settle(p.s, update(p.s, Msg(msg::Activate_Row{0})));
    ASSERT_EQ(r.opened, std::vector<std::string>{p.folder(1) + "/wow!.txt"});
    EXPECT_EQ(testing_fixtures::read_all(r.opened[0]), "bang");
}

TEST(Take_Out, FoldersADayOldOrMoreAreTidiedAway) {
    Archive_Place p;
    const std::string root = peek_root();
    // A fixed time in nanoseconds, 1.9e18, which fits in 64 bits. With the real clock, the entry
    // exactly 24 hours old couldn't be tested to the nanosecond.
    const std::int64_t now = 1'900'000'000LL * 1'000'000'000;
    // Makes an entry under the root and dates it `hours` before `now`. The date is set last,
    // because putting a file into a folder renews the folder's own modification time.
    auto aged = [&](const std::string& name, std::int64_t hours, bool folder) {
        const std::string path = root + "/" + name;
        if (folder) testing::put(path + "/kept.txt", "x");
        else testing::put(path, "x");
        if (folder) ::chmod((path + "/kept.txt").c_str(), 0444);  // as opened members are
        const std::int64_t at = now - hours * 3'600'000'000'000;
        // Access time comes first, then modification time, each split into seconds and the
        // nanoseconds left over. For 25 hours that is 90,000 seconds before `now`.
        const timespec times[2] = {{at / 1'000'000'000, at % 1'000'000'000}, {at / 1'000'000'000, at % 1'000'000'000}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    aged("1-1", 25, true);
    aged("1-2", 23, true);
    aged("1-4", 24, true);  // exactly a day old goes too
    aged("a file", 48, false);
    peek_tidy(now);
    EXPECT_FALSE(fs::exists(root + "/1-1"));
    EXPECT_FALSE(fs::exists(root + "/1-4"));
    EXPECT_TRUE(fs::exists(root + "/1-2/kept.txt"));
    // At 48 hours it is the oldest entry, yet it stays: tidying removes aged folders, not plain
    // files lying beside them.
    EXPECT_TRUE(fs::exists(root + "/a file"));
    // a take-out tidies first
    const std::int64_t real_now = std::int64_t(std::time(nullptr)) * 1'000'000'000;
    // `open_path` is given no time, so this folder is aged against the real clock instead of the
    // fixed `now`: 30 hours, safely past the one-day limit.
    const timespec old_times[2] = {{real_now / 1'000'000'000 - 30 * 3600, 0}, {real_now / 1'000'000'000 - 30 * 3600, 0}};
    testing::put(root + "/1-3/gone.txt", "x");
    ::utimensat(AT_FDCWD, (root + "/1-3").c_str(), old_times, 0);
    testing::Ran r = testing::settle(p.s, open_path(p.s, p.at + "/top.txt", false));
    EXPECT_EQ(r.opened.size(), 1u);
    EXPECT_FALSE(fs::exists(root + "/1-3"));
    EXPECT_TRUE(fs::exists(root + "/1-2"));
    // without a cache folder set, the root is in ~/.cache
    ::unsetenv("XDG_CACHE_HOME");
    // This has to come last: from here the root lies in the real home, and another take-out would
    // write outside the temporary folder.
    EXPECT_EQ(peek_root(), std::string(std::getenv("HOME")) + "/.cache/tanvo-files/opened-from-archives");
}

// A take-out transfer on a thread of its own, as the window starts it, steered through the
// job table.
struct Take_Out_Job {
    // Shared with the Compress job in the password test, so no two jobs made here get the same id.
    // It is raised before use, making the first one 7001, and only the test's thread touches it.
    inline static std::int64_t next_id = 7000;
    std::int64_t id = ++next_id;
    std::thread worker;
    Take_Out_Job(const std::string& location, const std::string& folder) {
        // The row goes into the table before the thread starts, so the transfer and `asks` both
        // find it from the beginning.
        job_insert(id, FS_Op::Extract, "test");
        // The strings are copied because the caller's may be temporaries. `this` is held to read
        // `id`, so the object must outlive the thread, which the joins in `finish` and the
        // destructor ensure.
        worker = std::thread([this, location, folder] {
            Transfer_Args a{.id = id, .op = FS_Op::Extract, .srcs = {location}, .dst = folder};
            (void)run_transfer(a);
        });
    }
    // Waits until this job is asking for a password. `retry` tells the first question (false) from
    // the one after a wrong answer (true), so a first question still showing isn't taken for the
    // second.
    bool asks(bool retry) const {
        return testkit::wait_for([&] {
            for (const Job_View& v : jobs_snapshot())
                if (v.id == id && v.pass_asking && v.pass_retry == retry) return true;
            return false;
        });
    }
    // Joins first, so the view copied is the final one, and copies it before the row is removed.
    // Call it only once the question is answered or the job cancelled, or the join waits on a
    // worker that is itself waiting.
    Job_View finish() {
        worker.join();
        Job_View end;
        for (const Job_View& v : jobs_snapshot())
            if (v.id == id) end = v;
        job_remove(id);
        return end;
    }
    ~Take_Out_Job() {
        // After `finish` there is nothing left to join. A failed ASSERT leaves the test early with
        // the thread still running, and destroying a joinable `std::thread` would end the whole
        // program.
        if (!worker.joinable()) return;
        job_cancel(id);  // a failed check: the worker is let go of its question
        worker.join();
    }
};

TEST(Take_Out, ALockedMemberAsksForItsPasswordUntilItOpens) {
    testkit::Temp_Dir t("files-take-out-locked");
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (t.path / "cache").string()};
    testing::put((t.path / "plans.txt").string(), "the plans");
    const std::string zip = (t.path / "locked.zip").string();
    {
        Transfer_Extra extra{.format = Arc_Format::Zip_Locked};
        // The password is kept as bytes, not as a string, so it is added one character at a time.
        for (char c : std::string_view("hunter2")) extra.password.push_back(std::uint8_t(c));
        const std::int64_t id = ++Take_Out_Job::next_id;
        job_insert(id, FS_Op::Compress, "test");
        Transfer_Args a{.id = id, .op = FS_Op::Compress, .srcs = {(t.path / "plans.txt").string()}, .dst = zip,
                        .extra = std::move(extra)};
        (void)run_transfer(a);
        job_remove(id);
        ASSERT_TRUE(fs::exists(zip));
    }
    const std::string member = "archive:" + zip + "!/plans.txt";
    // These jobs don't go through `open_path`, so the test makes each destination folder itself.
    // That also lets the emptiness checks at the end look at folders that exist.
    const auto folder = [&](int n) {
        const std::string f = (t.path / ("out" + std::to_string(n))).string();
        fs::create_directories(f);
        return f;
    };
    {
        Take_Out_Job job(member, folder(1));
        ASSERT_TRUE(job.asks(false));
        job_answer_password(job.id, true, "nope");
        ASSERT_TRUE(job.asks(true)) << "a wrong password is asked for again";
        job_answer_password(job.id, true, "hunter2");
        const Job_View end = job.finish();
        EXPECT_EQ(end.state, Job_State::Done) << end.message;
        EXPECT_EQ(testing_fixtures::read_all(t.path / "out1/plans.txt"), "the plans");
    }
    {
        Take_Out_Job job(member, folder(2));
        ASSERT_TRUE(job.asks(false));
        job_answer_password(job.id, false, "");
        EXPECT_EQ(job.finish().state, Job_State::Stopped) << "declined: nothing to say";
    }
    {
        Take_Out_Job job(member, folder(3));
        ASSERT_TRUE(job.asks(false));
        job_cancel(job.id);
        const Job_View end = job.finish();
        EXPECT_EQ(end.state, Job_State::Stopped);
        EXPECT_FALSE(end.pass_asking) << "the question is withdrawn";
    }
    // Neither declining nor cancelling may leave anything in the destination, not even an empty or
    // partial plans.txt.
    EXPECT_TRUE(fs::is_empty(t.path / "out2"));
    EXPECT_TRUE(fs::is_empty(t.path / "out3"));
}

TEST(Take_Out, AStopPartWayLeavesNoHalfFile) {
    testkit::Temp_Dir t("files-take-out-stop");
    const std::string zip = (t.path / "big.zip").string();
    // 4 MiB, enough that the copy is still under way when the hook is asked a second time.
    ASSERT_TRUE(testing_fixtures::write_zip(zip, {{"big.bin", std::string(std::size_t(4) << 20, 'x')}}));
    int asked = 0;
    // Says stop on the second call only. A copy that ignored the answer would go on asking, and
    // the count below would pass 2.
    Member_Hooks hooks{.stopped = [&] { return ++asked == 2; }};
    const std::string dest = (t.path / "big.bin").string();
    EXPECT_EQ(arc_member_to(zip, "big.bin", dest, &hooks), Take_Out::Stopped);
    EXPECT_EQ(asked, 2) << "stopped after the second block, not at the end";
    EXPECT_FALSE(fs::exists(dest));
    // never stopped: the whole member
    hooks.stopped = [] { return false; };
    // The same destination is used again, which the removal after the stop has left free.
    EXPECT_EQ(arc_member_to(zip, "big.bin", dest, &hooks), Take_Out::Done);
    EXPECT_EQ(fs::file_size(dest), std::uintmax_t(4) << 20);
}

}  // namespace
}  // namespace veska_files::take_out_test
