// File watches on the kernel's inotify, drained as a backend's pump does.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory_resource>

#include "platform/inotify.hpp"
#include "testkit/testkit.hpp"

namespace {

using platform::Watch_Kind;

// An Ev_Watch with its name copied into a string, so results can be compared as whole lists and
// kept after the events are cleared.
struct Seen {
    std::uint64_t token;
    std::string name;
    Watch_Kind kind;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Gives each test an empty folder and its own inotify descriptor. The arena holds the event names
// until the test ends, while the event list starts afresh with each drain.
struct Watches : ::testing::Test {
    testkit::Temp_Dir dir;
    platform::Inotify in;
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::vector<platform::Event> events;
    void SetUp() override {
        // Must not block: the drain reads until read() returns nothing, and on a blocking
        // descriptor that last read would wait forever.
        in.fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(in.fd, 0);
    }
    // Closing the descriptor also drops whatever kernel watches a test left behind.
    void TearDown() override { close(in.fd); }
    std::string at(const char* name) const { return (dir.path / name).string(); }
    // Everything the kernel has queued, as one batch.
    std::vector<Seen> drain() {
        events.clear();
        platform::inotify_drain(in, events, &arena);
        std::vector<Seen> out;
        for (const auto& e : events) {
            // Throws on any other kind of event, which fails the test; the drain appends Ev_Watch
            // alone.
            const auto& w = std::get<platform::Ev_Watch>(e);
            out.push_back({w.token, std::string(w.name), w.kind});
        }
        return out;
    }
};

void write(const std::string& path, const char* text) {
    // The temporary stream is closed at the end of this statement, so the records of the write and
    // of the close are queued before the function returns.
    std::ofstream(path) << text;
}

TEST_F(Watches, AFileWatchedBeforeItExistsReportsItsCreation) {
    ASSERT_TRUE(platform::inotify_watch(in, at("later.conf"), 1));
    // Heard by the kernel watch, which is on the folder, but dropped because its name differs from
    // the watched one.
    write(at("other.conf"), "x");
    write(at("later.conf"), "a=1\n");
    EXPECT_EQ(drain(), (std::vector<Seen>{{1, "", Watch_Kind::Created}, {1, "", Watch_Kind::Modified}}))
        << "one Created and one Modified, with no name, and nothing for the other file";
}

TEST_F(Watches, AFolderMadeAfterItsWatchIsWatchedInsideAndAgainOnceRemadeOrMovedIn) {
    // A new home's Desktop: watched before it exists, then made, filled, removed and made again.
    namespace fs = std::filesystem;
    ASSERT_TRUE(platform::inotify_watch(in, at("Desktop"), 1));
    fs::create_directory(at("Desktop"));
    // This drain also moves the watch from the parent to the new folder, after reading the
    // records. A file made inside before it would go unreported.
    EXPECT_EQ(drain(), (std::vector<Seen>{{1, "", Watch_Kind::Created}}));
    write(at("Desktop/a.txt"), "x");
    EXPECT_EQ(drain(), (std::vector<Seen>{{1, "a.txt", Watch_Kind::Created}, {1, "a.txt", Watch_Kind::Modified}}))
        << "what is made inside the new folder is heard, by name";
    fs::remove_all(at("Desktop"));
    // Reads the folder's own removal, which puts the watch back on the parent; the reports
    // themselves are not checked here.
    drain();
    write(at("other.txt"), "x");
    EXPECT_EQ(drain(), std::vector<Seen>{}) << "the folder's parent is watched for its name alone";
    fs::create_directory(at("staged"));
    write(at("staged/b.txt"), "x");
    // A folder moved in counts as created and is watched inside from the next drain on; b.txt,
    // already in it, gets no report.
    fs::rename(at("staged"), at("Desktop"));
    EXPECT_EQ(drain(), (std::vector<Seen>{{1, "", Watch_Kind::Created}}));
    fs::remove(at("Desktop/b.txt"));
    EXPECT_EQ(drain(), (std::vector<Seen>{{1, "b.txt", Watch_Kind::Removed}}));
    platform::inotify_unwatch(in, 1);
    EXPECT_TRUE(in.watches.empty());
}

TEST_F(Watches, ASaveRenamedOverTheFileIsItsCreation) {
    write(at("settings.conf"), "a=1\n");
    ASSERT_TRUE(platform::inotify_watch(in, at("settings.conf"), 1));
    // Both tokens share one kernel watch, since the file is watched through this same folder.
    ASSERT_TRUE(platform::inotify_watch(in, dir.path.string(), 2));
    write(at(".settings.conf.tmp"), "a=2\n");
    std::filesystem::rename(at(".settings.conf.tmp"), at("settings.conf"));
    // The rename makes two records: the old name leaving, then the new name arriving. The second
    // reaches both watches in the order they were added, so token 1 comes before token 2.
    EXPECT_EQ(drain(), (std::vector<Seen>{{2, ".settings.conf.tmp", Watch_Kind::Created},
                                          {2, ".settings.conf.tmp", Watch_Kind::Modified},
                                          {2, ".settings.conf.tmp", Watch_Kind::Removed},
                                          {1, "", Watch_Kind::Created},
                                          {2, "settings.conf", Watch_Kind::Created}}));
}

TEST_F(Watches, ManyWritesInOneBatchAreOneChange) {
    ASSERT_TRUE(platform::inotify_watch(in, dir.path.string(), 2));
    write(at("a"), "");
    // Takes the file's creation out of the queue, so the next batch holds modifications alone.
    auto first = drain();
    // Each write leaves at least a modify and a close record of 32 bytes, name padding included:
    // 600 records make 19200 bytes, or five reads. Repeats are dropped across the whole batch, not
    // per read.
    for (int i = 0; i < 300; ++i) write(at("a"), "more");  // far more records than one 4096-byte read
    EXPECT_EQ(drain(), (std::vector<Seen>{{2, "a", Watch_Kind::Modified}}));
    EXPECT_EQ(drain(), std::vector<Seen>{}) << "the first drain read everything";
}

TEST_F(Watches, TheFolderGoingIsReportedToEveryWatchInIt) {
    std::filesystem::create_directory(dir.path / "sub");
    write(at("sub/a.conf"), "");
    ASSERT_TRUE(platform::inotify_watch(in, at("sub/a.conf"), 1));
    // This file never exists, yet its watch must still hear that the folder went.
    ASSERT_TRUE(platform::inotify_watch(in, at("sub/b.conf"), 2));
    ASSERT_TRUE(platform::inotify_watch(in, at("sub"), 3));
    std::filesystem::remove_all(dir.path / "sub");
    auto got = drain();
    // Looks for each report rather than comparing the whole list, because token 3 also hears
    // a.conf removed by name.
    for (std::uint64_t token : {1, 2, 3})
        EXPECT_NE(std::find(got.begin(), got.end(), Seen{token, "", Watch_Kind::Removed}), got.end()) << token;
    EXPECT_EQ(std::count(got.begin(), got.end(), Seen{2, "", Watch_Kind::Removed}), 1);
}

TEST_F(Watches, FileWatchesShareTheirFolder) {
    ASSERT_TRUE(platform::inotify_watch(in, at("a"), 1));
    ASSERT_TRUE(platform::inotify_watch(in, at("b"), 2));
    // The kernel returns the same descriptor when a folder already watched is added again, so the
    // folder's watch may go only with its last user.
    EXPECT_EQ(in.watches[0].wd, in.watches[1].wd);
    platform::inotify_unwatch(in, 1);
    write(at("b"), "x");
    // The kernel still reports this name for the sake of token 2, but no remaining watch matches
    // it.
    write(at("a"), "x");
    EXPECT_EQ(drain(), (std::vector<Seen>{{2, "", Watch_Kind::Created}, {2, "", Watch_Kind::Modified}}));
    // The last user leaves, so the kernel watch is removed as well. The record the kernel queues
    // for that matches no kind and is skipped.
    platform::inotify_unwatch(in, 2);
    EXPECT_TRUE(in.watches.empty());
    write(at("b"), "y");
    auto last = drain();
    EXPECT_TRUE(last.empty()) << "the kernel watch went with the last of them";
}

// Stands outside the fixture because that one opens a descriptor; here fd keeps its default of -1.
// The watch is refused before the path is looked at, and the drain returns before any read.
TEST(Watches_Off, WithoutADescriptorNothingIsWatched) {
    platform::Inotify in;
    std::pmr::vector<platform::Event> events;
    EXPECT_FALSE(platform::inotify_watch(in, "/tmp", 1));
    platform::inotify_drain(in, events, std::pmr::get_default_resource());
    EXPECT_TRUE(events.empty());
}

}  // namespace
