// The scanner against `du -sx -B1` on real trees (hard links, sparse files, links, a file
// system mounted below), the smaller-files folding, the same tree from 2 to 12 workers,
// and moving around in a finished tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/duscan/duscan.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// The bytes are really written, not just a length set, so the file takes blocks on disk. The
// temporary stream closes at the end of its statement, before a caller measures anything.
void put(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Allocated bytes, not the length: st_blocks counts units of 512 bytes whatever the block size of
// the file system, so 8 of them are 4096 bytes. lstat measures a link itself, not what it leads
// to.
std::int64_t on_disk(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return std::int64_t(st.st_blocks) * 512;
}

// The output is a number, a tab and the path; stoll reads the digits and stops at the tab. A
// command that could not be run gives -1, which no measured size equals.
std::int64_t du(const fs::path& p) {
    auto r = spawn::run({.argv = {"du", "-sx", "-B1", p.string()}, .out = spawn::Output::Capture});
    EXPECT_TRUE(r && r->exit.exited && r->exit.code == 0);
    return r ? std::stoll(r->out) : -1;
}

bool quiet(std::vector<std::string> argv) {
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Null, .err = spawn::Output::Null});
    return r && r->exit.exited && r->exit.code == 0;
}

// A tree of folders, small and large files, two hard links to one large file, a sparse
// file, and links to a large file and to a folder.
void fill(const fs::path& r) {
    for (int i = 0; i < 20; ++i) put(r / "docs" / std::format("note{}.txt", i), 100 + std::size_t(i) * 700);
    put(r / "media/big.bin", 3 << 20);
    put(r / "media/deep/er/bigger.bin", 5 << 20);
    put(r / "media/deep/small", 10);
    // Whichever worker meets the file first counts it, so its 3 MiB may land in media or in docs.
    fs::create_hard_link(r / "media/big.bin", r / "docs/big-again.bin");
    const int fd = ::open((r / "sparse.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // A failed ASSERT leaves only this function; the calling test goes on with an unfinished tree.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    // Four bytes in the middle of a 64 MiB hole: the length says 64 MiB while only the block
    // around them is allocated, which tells sizes by blocks from sizes by length.
    ASSERT_EQ(::pwrite(fd, "data", 4, 32 << 20), 4);
    ::close(fd);
    fs::create_symlink(r / "media/big.bin", r / "to-big");
    fs::create_directory_symlink(r / "media", r / "to-media");
    fs::create_directories(r / "empty");
}

// Every node as one line, children in order, for comparing trees.
std::string dump(const duscan::Scan& s, std::int32_t n = 0, int depth = 0) {
    const duscan::Node& node = s.nodes[std::size_t(n)];
    std::string out = std::format("{}{} {} {} {}\n", std::string(std::size_t(depth), ' '), node.name, int(node.kind),
                                  node.size, node.files);
    // A copy, because the span points at the scan's own child list and sorting through it would
    // reorder the tree under test.
    std::vector<std::int32_t> kids(node.kids.begin(), node.kids.end());
    // Equal sizes come in any order: by name among them.
    std::ranges::stable_sort(kids, [&](auto a, auto b) {
        const auto &x = s.nodes[std::size_t(a)], &y = s.nodes[std::size_t(b)];
        return x.size != y.size ? x.size > y.size : x.name < y.name;
    });
    for (std::int32_t k : kids) out += dump(s, k, depth + 1);
    return out;
}

TEST(Duscan, TotalsEqualDuOverLinksAndSparseFiles) {
    testkit::Temp_Dir t("duscan");
    fill(t.path);
    auto s = duscan::measure(t.path.string());
    ASSERT_TRUE(s->done.load());
    EXPECT_EQ(s->nodes[0].size, du(t.path));
    // Each du run starts afresh and counts the shared file in its own folder, so the two runs hold
    // it twice and one copy is taken off. The sum is compared because either folder may have got
    // it.
    EXPECT_EQ(s->nodes[std::size_t(duscan::find(*s, (t.path / "media").string()))].size +
                  s->nodes[std::size_t(duscan::find(*s, (t.path / "docs").string()))].size,
              du(t.path / "media") + du(t.path / "docs") - on_disk(t.path / "media/big.bin"))
        << "the two links to one file count once, in one of the folders";
    EXPECT_EQ(s->seen_files.load(), 20 + 3 + 1 + 2) << "one of the hard links, the sparse file and two links";
    std::int64_t in_files = 0;
    for (const duscan::Node& n : s->nodes)
        if (n.kind != duscan::Kind::Folder) in_files += n.size;
    // seen_bytes leaves out the blocks of the folders themselves, so it is matched against File
    // and Small nodes only.
    EXPECT_EQ(s->seen_bytes.load(), in_files);
    EXPECT_EQ(s->nodes[0].files, 26);
    EXPECT_EQ(s->seen_dirs.load(), 6) << "root, docs, media, deep, er, empty: the folder link is not followed";
    EXPECT_EQ(duscan::find(*s, (t.path / "to-media").string()), -1);
}

TEST(Duscan, SmallFilesFoldIntoOneNodePerFolder) {
    testkit::Temp_Dir t("duscan");
    fill(t.path);
    put(t.path / "edge/exactly", 1 << 20);
    put(t.path / "edge/under", (1 << 20) - 4096);
    auto s = duscan::measure(t.path.string());
    const duscan::Node& docs = s->nodes[std::size_t(duscan::find(*s, (t.path / "docs").string()))];
    std::vector<duscan::Kind> kinds;
    for (auto k : docs.kids) kinds.push_back(s->nodes[std::size_t(k)].kind);
    // docs holds 20 small notes and, maybe, the hard link the other worker did not count.
    ASSERT_GE(kinds.size(), 1u);
    // Children are largest first, and the notes hold 135,000 bytes together against the 3 MiB of
    // the hard link, so the Small node is last whether or not the link was counted here.
    const duscan::Node& small = s->nodes[std::size_t(docs.kids.back())];
    EXPECT_EQ(small.kind, duscan::Kind::Small);
    EXPECT_EQ(small.files, 20);
    EXPECT_EQ(duscan::path(*s, docs.kids.back()), (t.path / "docs").string() + "/");
    const duscan::Node& edge = s->nodes[std::size_t(duscan::find(*s, (t.path / "edge").string()))];
    // A file system that compresses may give a run of equal bytes less than 1 MiB; then the file
    // folds too and the names below do not apply.
    const bool whole = on_disk(t.path / "edge/exactly") >= duscan::small_below;
    std::vector<std::string> names;
    for (auto k : edge.kids) names.push_back(std::format("{}:{}", s->nodes[std::size_t(k)].name, int(s->nodes[std::size_t(k)].kind)));
    if (whole) {
        EXPECT_EQ(names, (std::vector<std::string>{"exactly:1", ":2"})) << "1 MiB on disk gets a node of its own";
    }
    const duscan::Node& empty = s->nodes[std::size_t(duscan::find(*s, (t.path / "empty").string()))];
    EXPECT_TRUE(empty.kids.empty());
    EXPECT_EQ(empty.size, on_disk(t.path / "empty"));
}

TEST(Duscan, TwoToTwelveWorkersGiveTheSameTree) {
    testkit::Temp_Dir t("duscan");
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
            // Sizes go from 256 KiB to 9 MiB in steps of 256 KiB. The first three, in a0/b0 to
            // a0/b2, fold into Small nodes and the rest get nodes of their own, so both kinds are
            // compared.
            put(t.path / std::format("a{}/b{}/f", a, b), std::size_t(a * 6 + b + 1) << 18);
            put(t.path / std::format("a{}/b{}/s", a, b), 100);
        }
    const std::string want = dump(*duscan::measure(t.path.string(), 2));
    // dump leaves out node indexes, so the order in which the workers added nodes does not matter.
    for (int n : {3, 7, 12}) EXPECT_EQ(dump(*duscan::measure(t.path.string(), n)), want) << n << " workers";
    EXPECT_EQ(duscan::measure(t.path.string())->nodes[0].size, du(t.path));
}

TEST(Duscan, AFileSystemMountedBelowTheRootCountsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    testkit::Temp_Dir t("duscan");
    fill(t.path);
    const fs::path mnt = t.path / "media/mnt";
    fs::create_directories(mnt);
    if (!quiet({"mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", mnt.string()})) GTEST_SKIP() << "mounts refused here";
    put(mnt / "inside.bin", 4 << 20);
    auto s = duscan::measure(t.path.string());
    // Taken while the mount is still there: once it is gone, du would count the folder under it as
    // part of this file system.
    const std::int64_t want = du(t.path);
    quiet({"umount", mnt.string()});
    EXPECT_EQ(s->nodes[0].size, want);
    EXPECT_EQ(duscan::find(*s, mnt.string()), -1) << "not even a node for the mount point";
    EXPECT_EQ(s->nodes[0].files, 26);
}

TEST(Duscan, TotalsEqualDuOnExt4) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    testkit::Temp_Dir t("duscan");
    const fs::path image = t.path / "fs.img", root = t.path / "ext4";
    fs::create_directories(root);
    ASSERT_TRUE(quiet({"mkfs.ext4", "-q", "-F", image.string(), "64M"}));
    if (!quiet({"mount", "-o", "loop", image.string(), root.string()})) GTEST_SKIP() << "loop mounts refused here";
    // A folder of its own keeps the lost+found that mkfs makes at the top out of the count. The 64
    // MiB sparse file fits the image since its hole takes no blocks.
    fill(root / "tree");
    auto s = duscan::measure((root / "tree").string());
    const std::int64_t want = du(root / "tree");
    quiet({"umount", root.string()});
    EXPECT_EQ(s->nodes[0].size, want);
}

TEST(Duscan, ARootThatIsNoFolderIsOneDeniedNode) {
    testkit::Temp_Dir t("duscan");
    put(t.path / "file", 10);
    fs::create_directories(t.path / "real/sub");
    put(t.path / "real/sub/big", 2 << 20);
    fs::create_directory_symlink(t.path / "real", t.path / "link");
    for (const fs::path& p : {t.path / "file", t.path / "missing"}) {
        auto s = duscan::start(p.string());
        EXPECT_TRUE(s->done.load());
        EXPECT_TRUE(s->threads.empty());
        ASSERT_EQ(s->nodes.size(), 1u);
        EXPECT_TRUE(s->nodes[0].denied);
        EXPECT_EQ(s->nodes[0].size, 0);
    }
    auto linked = duscan::measure((t.path / "link").string());
    ASSERT_EQ(linked->nodes.size(), 1u);
    EXPECT_TRUE(linked->nodes[0].denied) << "folders are opened without following a final link";
    // on_disk gives the blocks of the folder itself; the 2 MiB file below it is not part of the
    // expected size.
    EXPECT_EQ(linked->nodes[0].size, on_disk(t.path / "real"));
}

TEST(Duscan, UnreadableFoldersAreMarkedDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    testkit::Temp_Dir t("duscan");
    put(t.path / "locked/secret", 2 << 20);
    fs::permissions(t.path / "locked", fs::perms::none);
    auto s = duscan::measure(t.path.string());
    // Given back before the checks, since a failed ASSERT returns at once and the cleanup needs to
    // enter the folder.
    fs::permissions(t.path / "locked", fs::perms::owner_all);
    const auto n = duscan::find(*s, (t.path / "locked").string());
    ASSERT_GE(n, 0);
    EXPECT_TRUE(s->nodes[std::size_t(n)].denied);
    EXPECT_TRUE(s->nodes[std::size_t(n)].kids.empty());
}

TEST(Duscan, FindPathAndRemove) {
    testkit::Temp_Dir t("duscan");
    put(t.path / "a/x/big", 2 << 20);
    put(t.path / "a/y/small", 10);
    put(t.path / "ab/other", 10);
    auto s = duscan::measure((t.path / "a").string());
    const std::string a = (t.path / "a").string();
    EXPECT_EQ(duscan::find(*s, a), 0);
    EXPECT_EQ(duscan::find(*s, a + "/"), 0);
    EXPECT_EQ(duscan::find(*s, (t.path / "ab").string()), -1) << "a sibling that starts alike";
    EXPECT_EQ(duscan::find(*s, a + "/x/big"), -1) << "files are never found";
    EXPECT_EQ(duscan::find(*s, a + "/x/big/deeper"), -1);
    const std::int32_t x = duscan::find(*s, a + "/x");
    ASSERT_GT(x, 0);
    EXPECT_EQ(duscan::path(*s, x), a + "/x");
    EXPECT_EQ(duscan::find(*s, a + "//x/"), x);

    // A copy, since remove changes the root in place; the span's length is copied with it, so the
    // old count of children stays readable.
    const duscan::Node before = s->nodes[0];
    const std::int64_t xs = s->nodes[std::size_t(x)].size, xf = s->nodes[std::size_t(x)].files;
    duscan::remove(*s, x);
    EXPECT_EQ(s->nodes[0].size, before.size - xs);
    EXPECT_EQ(s->nodes[0].files, before.files - xf);
    EXPECT_EQ(s->nodes[0].kids.size(), before.kids.size() - 1);
    EXPECT_EQ(duscan::find(*s, a + "/x"), -1);
    duscan::remove(*s, x);
    duscan::remove(*s, 0);
    duscan::remove(*s, std::int32_t(s->nodes.size()));
    EXPECT_EQ(s->nodes[0].size, before.size - xs) << "removing again, the root or nothing changes nothing";

    // Paths below the root "/" have no doubled "/".
    duscan::Scan slash;
    slash.root = "/";
    // A tree made by hand, with no threads. The root's name views slash.root, so that string is
    // set first and must not change afterwards.
    slash.nodes = {{slash.root, -1}, {"usr", 0}, {"lib", 1}};
    EXPECT_EQ(duscan::path(slash, 2), "/usr/lib");
    EXPECT_EQ(duscan::path(slash, 0), "/");
}

TEST(Duscan, WorkersForTheProcessors) {
    // 0 stands for an unknown count and still gets the minimum of 2; 32 is held to 12.
    for (auto [cpus, want] : {std::pair{0, 2}, {1, 2}, {2, 2}, {3, 3}, {12, 12}, {32, 12}})
        EXPECT_EQ(duscan::workers_for(cpus), want) << cpus;
    EXPECT_GE(duscan::cpus_allowed(), 1);
}

}  // namespace
