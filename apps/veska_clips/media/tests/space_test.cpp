// The media cache kept in check on real folders: the start-up tidy's choices, measuring and
// clearing around the folders the project needs, and "Freed" counting only what went.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "apps/veska_clips/core/state.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "testkit/testkit.hpp"
#include "apps/veska_clips/core/dispatch.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;

// Cache folders with chosen ages and recorded sources are made in a temporary directory, space_run
// is run on them at a fixed time, and the tests compare which folders survive with the byte totals
// reported. Expected totals come from measuring the folders beforehand, since a removed folder
// can't be measured afterwards. The later tests need no cache folders: they check which folders
// are asked to be kept, the wording of sizes, and the handlers' flags and notices.
constexpr std::int64_t NOW = 1'800'000'000, DAY = 86'400;

// Opening the stream truncates, so a second call on the same path replaces the file. The temporary
// stream closes at the end of the statement, so the full size is on disk before a later stat.
void put(const fs::path& p, std::size_t bytes) {
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// A cache folder named `name` (padded to 16 characters), last used `age` seconds before NOW,
// with a payload and the given "source" text (none when empty).
std::string entry(const fs::path& root, std::string name, std::int64_t age, const std::string& source,
                  std::size_t payload = 5000) {
    // Short names are padded and long ones cut, so names must differ within their first 16
    // characters: "oldproject" becomes "oldproject000000".
    name.resize(16, '0');
    const fs::path dir = root / name;
    fs::create_directories(dir);
    put(dir / "proxy.mp4", payload);
    // Minus binds tighter than <<, so the difference is written: an age of 40 days gives
    // 1796544000.
    std::ofstream(dir / "used") << NOW - age << "\n";
    // An empty text leaves the file out altogether, which is not the same case as an empty
    // "source" file.
    if (!source.empty()) std::ofstream(dir / "source") << source;
    return dir.string();
}

// Gives the three lines a source record holds: path, size and modification time in nanoseconds.
// The file must exist when this is called, because the numbers are those of that moment.
std::string source_of(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    // The cast comes before the multiplication so that it is done in 64 bits: 5 s and 20 ns make
    // 5000000020.
    const std::int64_t ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return file.string() + "\n" + std::to_string(st.st_size) + "\n" + std::to_string(ns) + "\n";
}

// Measures with the cache's own listing, so the expected figures also cover whatever it counts
// beside the payload. The keys are paths in the form entry returns.
std::map<std::string, std::int64_t> sizes(const std::string& root) {
    std::map<std::string, std::int64_t> out;
    for (const auto& e : videocore::cache_entries(root).entries) out[e.path] = e.size;
    return out;
}

// Tidy and Clear answer with different messages, and either is accepted here. The −1 for any other
// message can't be mistaken for a real byte count.
std::int64_t freed_of(const Msg& m) {
    if (auto* t = msg_if<msg::Space_Tidied>(m)) return t->freed;
    if (auto* c = msg_if<msg::Space_Cleared>(m)) return c->freed;
    ADD_FAILURE() << "not a freeing message";
    return -1;
}

// EXPECT is used because gtest's ASSERT macros only work in functions returning void. The fallback
// value avoids reading through a null pointer after the failure.
msg::Space_Sized sized_of(const Msg& m) {
    const auto* s = msg_if<msg::Space_Sized>(m);
    EXPECT_NE(s, nullptr) << "not a measure";
    return s ? *s : msg::Space_Sized{-1, -1};
}

TEST(Space, TidyKeepsWhatMayStillBeNeededAndRemovesTheRest) {
    testkit::Temp_Dir t("clips-space");
    const fs::path root = t.path / "cache", media = t.path / "media";
    fs::create_directories(media);
    put(media / "same.mp4", 100);
    put(media / "grown.mp4", 100);
    // Taken before the file is rewritten, so the record says 100 bytes while the file then has
    // 250.
    const std::string grown_was = source_of(media / "grown.mp4");
    put(media / "grown.mp4", 250);

    struct Case {
        const char* name;
        std::int64_t age;
        std::string source;
        bool in_keep, stays;
    };
    // Rows come in contrasts. The same 40-day-old folder stays when kept and goes when not. A
    // changed source condemns a folder at 2 days but not at 600 seconds, nor when it is kept. A
    // missing source file counts as gone only if the record reads properly: a size of "big" or a
    // missing third line spares the folder, while CRLF line ends are still understood. A source on
    // a drive that isn't there spares it too.
    const std::vector<Case> cases = {
        {"oldproject", 40 * DAY, source_of(media / "same.mp4"), true, true},
        {"oldunused", 40 * DAY, source_of(media / "same.mp4"), false, false},
        {"oldnosource", 31 * DAY, "", false, false},
        {"changed", 2 * DAY, grown_was, false, false},
        {"gone", 2 * DAY, (media / "deleted.mp4").string() + "\n100\n5\n", false, false},
        {"unmounted", 2 * DAY, "/media/no-such-drive-here/a.mp4\n100\n5\n", false, true},
        {"changednow", 600, grown_was, false, true},
        {"unchanged", 2 * DAY, source_of(media / "same.mp4"), false, true},
        {"malformed", 2 * DAY, (media / "deleted.mp4").string() + "\nbig\n5\n", false, true},
        {"twolines", 2 * DAY, (media / "deleted.mp4").string() + "\n100\n", false, true},
        {"crlf", 2 * DAY, (media / "deleted.mp4").string() + "\r\n100\r\n5\r\n", false, false},
        {"projectchanged", 2 * DAY, grown_was, true, true},
    };
    Space_Ask ask{.root = root.string(), .task = Space_Task::Tidy};
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        paths.push_back(entry(root, c.name, c.age, c.source));
        // The path goes into keep as entry returned it, with its padded name.
        if (c.in_keep) ask.keep.push_back(paths.back());
    }
    // Not a cache folder: a name of another length is never listed, so never touched.
    fs::create_directories(root / "openverse");
    const auto before = sizes(root.string());

    const std::int64_t freed = freed_of(space_run(ask, NOW));

    std::int64_t expect = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(fs::exists(paths[i]), cases[i].stays) << cases[i].name;
        // at() throws if the folder was missing from the first listing, so an unlisted folder
        // can't slip through as zero bytes.
        if (!cases[i].stays) expect += before.at(paths[i]);
    }
    EXPECT_EQ(freed, expect);
    EXPECT_TRUE(fs::exists(root / "openverse"));
}

TEST(Space, MeasureAndClearSpareTheKeptFolders) {
    testkit::Temp_Dir t("clips-space");
    const fs::path root = t.path / "cache";
    const std::string mine = entry(root, "mine", 0, "", 7000);
    const std::string other = entry(root, "other", 0, "", 3000);
    const std::string third = entry(root, "third", 50 * DAY, "", 1000);
    const auto size = sizes(root.string());
    Space_Ask ask{.root = root.string(), .keep = {mine}, .task = Space_Task::Measure};

    const Msg sized = space_run(ask, NOW);
    ASSERT_TRUE(msg_is<msg::Space_Sized>(sized));
    EXPECT_EQ(sized_of(sized).total, size.at(mine) + size.at(other) + size.at(third));
    // The kept folder counts in the total but not in what can be freed: by payload alone, 4000 of
    // 11000 bytes.
    EXPECT_EQ(sized_of(sized).freeable, size.at(other) + size.at(third));
    EXPECT_TRUE(fs::exists(other)) << "measuring removes nothing";

    ask.task = Space_Task::Clear;
    EXPECT_EQ(freed_of(space_run(ask, NOW)), size.at(other) + size.at(third)) << "recent use is no shield";
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(third));

    // Only the kept folder is left now, so nothing is freeable until keep is emptied below.
    ask.task = Space_Task::Measure;
    const auto again = sized_of(space_run(ask, NOW));
    EXPECT_EQ(again.freeable, 0);
    ask.keep.clear();
    EXPECT_EQ(sized_of(space_run(ask, NOW)).freeable, again.total) << "no keep: all of it";
}

TEST(Space, ARootThatCantBeListedFreesAndCountsNothing) {
    // Each task must still answer with its own kind of message when the root is missing, with
    // zeros in it.
    for (Space_Task task : {Space_Task::Tidy, Space_Task::Measure, Space_Task::Clear}) {
        const Msg m = space_run({.root = "/no/such/cache/root", .task = task}, NOW);
        if (task == Space_Task::Measure) {
            EXPECT_EQ(sized_of(m).total, 0);
            EXPECT_EQ(sized_of(m).freeable, 0);
        } else {
            EXPECT_EQ(freed_of(m), 0);
        }
    }
}

// A folder whose files can't be unlinked stays, and its bytes are not counted as freed.
TEST(Space, FreedCountsOnlyWhatWasReallyRemoved) {
    // Root ignores permission bits, so the test reruns itself by name as another user and takes
    // over that run's status. The name given here must match the test's own.
    if (::geteuid() == 0) {
        auto run = testkit::run_unprivileged("Space.FreedCountsOnlyWhatWasReallyRemoved");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    testkit::Temp_Dir t("clips-space");
    const fs::path root = t.path / "cache";
    const std::string stuck = entry(root, "stuck", 40 * DAY, "", 9000);
    const std::string loose = entry(root, "loose", 40 * DAY, "", 2000);
    const auto size = sizes(root.string());
    for (Space_Task task : {Space_Task::Tidy, Space_Task::Clear}) {
        // Without write permission on the folder its files can be listed and measured but not
        // unlinked.
        fs::permissions(stuck, fs::perms::owner_read | fs::perms::owner_exec);
        // The Tidy round removed this folder, so it is made again with the same name, age and
        // payload, and the size measured earlier still holds.
        if (!fs::exists(loose)) entry(root, "loose", 40 * DAY, "", 2000);
        EXPECT_EQ(freed_of(space_run({.root = root.string(), .task = task}, NOW)), size.at(loose));
        EXPECT_TRUE(fs::exists(stuck));
        EXPECT_FALSE(fs::exists(loose));
    }
    // Write permission is restored so that the files inside can be deleted after the test.
    fs::permissions(stuck, fs::perms::owner_all);
}

TEST(Space, TheProjectsAndTheItemsFoldersAreKeptOnce) {
    State s = testing::fresh();
    s.cache_root = "/cache";
    videocore::Media m;
    m.id = 7;
    m.path = "/v/a.mp4";
    s.project.media.edit().push_back(m);
    const std::string dir = videocore::cache_dir(s.cache_root, m);
    auto same = std::make_shared<Item>();
    same->dir = dir;
    auto other = std::make_shared<Item>();
    other->dir = "/cache/0123456789abcdef";
    auto unprobed = std::make_shared<Item>();
    // Item 7 repeats the project's own folder and item 9 has been given none, so two folders are
    // expected from three items.
    s.items = {{7, same}, {8, other}, {9, unprobed}};
    const Space_Ask a = space_ask(s, Space_Task::Clear);
    EXPECT_EQ(a.root, "/cache");
    EXPECT_EQ(a.keep, (std::vector<std::string>{dir, "/cache/0123456789abcdef"}));
}

TEST(Space, BytesInWords) {
    // The unit is picked from the raw bytes before rounding, so one byte short of 1 MB reads "1024
    // KB". Kilobytes round up (1025 gives 2), and gigabytes lose their decimal from 10 GB on.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-5, "0 KB"},
        {0, "0 KB"},
        {1, "1 KB"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {1'048'575, "1024 KB"},
        {1'048'576, "1 MB"},
        {1'572'864, "2 MB"},
        {1'073'741'823, "1024 MB"},
        {1'073'741'824, "1.0 GB"},
        {1'610'612'736, "1.5 GB"},
        {10'737'418'239, "10.0 GB"},
        {10'737'418'240, "10 GB"},
        {11'274'289'152, "11 GB"},
    };
    for (const auto& [n, words] : cases) EXPECT_EQ(bytes_words(n), words) << n;
}

TEST(Space, TheDialogsAccountOfTheCache) {
    const std::int64_t GB = 1'073'741'824;
    EXPECT_EQ(space_words(0, 0), "It isn't using any space at the moment.");
    EXPECT_EQ(space_words(3 * GB / 2, 0), "It's using 1.5 GB, all for this project, so there's nothing to clear.");
    // The kept part is the difference of the two arguments: 1.5 GB less 1 GB is 512 MB.
    EXPECT_EQ(space_words(3 * GB / 2, GB),
              "It's using 1.5 GB. Clearing frees 1.0 GB (512 MB this project uses is kept): if you open those "
              "videos again, their copies are made again.");
    EXPECT_EQ(space_words(GB, GB),
              "It's using 1.0 GB. Clearing frees 1.0 GB: if you open those videos again, their copies are made "
              "again.");
}

bool none(const Cmd& c) {
    return c.core.kind == veska::Cmd_Kind::None;
}

TEST(Space, OpeningMeasuresOnceAndClearingSaysWhatWasFreed) {
    State s = testing::fresh();
    s.cache_root = "/no/such/cache";
    msg::Space_Open open;
    msg::Space_Clear clear;
    EXPECT_FALSE(none(handle::on(s, open)));
    EXPECT_TRUE(s.space_measuring);
    EXPECT_TRUE(none(handle::on(s, open))) << "one measuring at a time";

    s.space_freeable = 0;
    EXPECT_TRUE(none(handle::on(s, clear))) << "nothing to clear";
    s.space_freeable = 10;
    EXPECT_FALSE(none(handle::on(s, clear)));
    EXPECT_TRUE(none(handle::on(s, clear))) << "one clearing at a time";

    msg::Space_Cleared done{1'610'612'736};
    (void)handle::on(s, done);
    EXPECT_EQ(s.notice, "Freed 1.5 GB.");
    EXPECT_FALSE(s.space_clearing);
    // This local hides the helper function none, which can't be called from here on.
    msg::Space_Cleared none{0};
    (void)handle::on(s, none);
    EXPECT_EQ(s.notice, "There was nothing to clear.");
}

}  // namespace
}  // namespace veska_clips
