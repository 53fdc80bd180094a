// Copy-on-write optimise: the rebuild's script run for real by bash over a temporary folder,
// with a chattr stand-in on PATH (the attribute needs btrfs): every byte kept, the old tree
// in the rubbish bin, nothing left beside; a failing copy whose message quotes the marker,
// a write the copy's own check misses, and too little space all leave the folder as it was;
// and once on a real btrfs loop image with the real chattr, where mounting one is allowed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/props/props.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::optimise_test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view changed_words =
    "Something wrote to the folder while it was being copied, so it was left as it was. Close the apps using it and "
    "try again.";

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Rig {
    testkit::Temp_Dir dir{"files-opt"};
    fs::path bin = dir.path / "bin", folder = dir.path / "Games", copy = dir.path / "copy", data = dir.path / "data";
    testkit::Env_Guard env;
    Rig() {
        fs::create_directories(bin);
        fs::create_directories(folder / "sub");
        testing::put((folder / "a.bin").string(), std::string(100000, 'a'));
        testing::put((folder / "sub/b.txt").string(), "bee\n");
        fs::create_symlink("a.bin", folder / "link");
        fs::copy(folder, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const char* path = std::getenv("PATH");
        env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
        env.set("XDG_DATA_HOME", data.string());
        e2e::write_script(bin / "chattr", "echo \"$@\" >> '" + (dir.path / "chattr.ran").string() + "'\n");
    }
    bool same() const {
        return testkit::run({"diff", "-r", "--no-dereference", folder.string(), copy.string()}).status == 0;
    }
    bool nothing_beside() const {
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path().filename().string().find(".zvo-opt") != std::string::npos) return false;
        return true;
    }
};

TEST(Optimise, MarkersCountOnlyAsWholeLines) {
    const struct {
        std::string_view text;
        bool copied, space, changed;
        int status;
    } cases[] = {
        {"ZVO_COPIED\nZVO_STATUS=0\n", true, false, false, 0},
        {"cp: cannot open 'x/ZVO_COPIED' for reading: Permission denied\nZVO_STATUS=1\n", false, false, false, 1},
        {"ZVO_SPACE\r\nZVO_STATUS=3\n", false, true, false, 3},
        {"ZVO_CHANGED\nZVO_STATUS=4", false, false, true, 4},
        {" ZVO_COPIED\n", false, false, false, -1},
        {"", false, false, false, -1},
    };
    for (const auto& c : cases) {
        const Done_Words d = read_done(c.text);
        EXPECT_EQ(d.copied, c.copied) << c.text;
        EXPECT_EQ(d.space, c.space) << c.text;
        EXPECT_EQ(d.changed, c.changed) << c.text;
        EXPECT_EQ(d.status, c.status) << c.text;
    }
}

TEST(Optimise, AnEmptyFolderOrSwitchingOffOnlyChangesTheAttribute) {
    Rig r;
    const fs::path empty = r.dir.path / "it's empty";
    fs::create_directories(empty);
    EXPECT_TRUE(optimise_folder(empty.string(), true, true).ok);
    EXPECT_TRUE(optimise_folder(r.folder.string(), false, false).ok);
    EXPECT_EQ(slurp(r.dir.path / "chattr.ran"), "+C -- " + empty.string() + "\n-C -- " + r.folder.string() + "\n");
    EXPECT_TRUE(r.same()) << "switching off never copies";
    e2e::write_script(r.bin / "chattr", "exit 1\n");
    const Optimise_Result no = optimise_folder(empty.string(), true, true);
    EXPECT_FALSE(no.ok);
    EXPECT_EQ(no.err, "Couldn't optimise this folder (do you own it?).");
}

TEST(Optimise, ARebuildKeepsEveryByteAndBinsTheOldTree) {
    Rig r;
    struct stat old_st{};
    ::stat(r.folder.c_str(), &old_st);
    const Optimise_Result res = optimise_folder(r.folder.string(), true, false);
    ASSERT_TRUE(res.ok) << res.err;
    EXPECT_TRUE(res.err.empty()) << res.err;
    EXPECT_TRUE(r.same());
    struct stat new_st{};
    ::stat(r.folder.c_str(), &new_st);
    EXPECT_NE(old_st.st_ino, new_st.st_ino) << "a fresh folder in its place";
    EXPECT_TRUE(r.nothing_beside());
    // the fresh folder got the attribute before the copy went in
    EXPECT_NE(slurp(r.dir.path / "chattr.ran").find("+C "), std::string::npos);
    // the old contents are in a bin of the folder's drive, under the folder's name
    bool binned = false;
    for (const std::string& bin : trash::bins_for(r.folder.string()))
        binned |= slurp(fs::path(bin) / "files/Games/sub/b.txt") == "bee\n";
    EXPECT_TRUE(binned);
}

TEST(Optimise, ACopyThatFailsQuotingTheMarkerLeavesTheFolder) {
    Rig r;
    // cp fails with a message naming a file called ZVO_COPIED, on a line of its own
    e2e::write_script(r.bin / "cp", "echo 'cp: cannot open'; echo ZVO_COPIED; exit 1\n");
    const Optimise_Result res = optimise_folder(r.folder.string(), true, false);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.err, "Couldn't optimise this folder (do you own it?).");
    EXPECT_TRUE(r.same());
    EXPECT_TRUE(r.nothing_beside());
}

TEST(Optimise, AWriteDuringTheCopyLeavesTheFolderAsItWas) {
    Rig r;
    // written while cp runs: the script's own check sees it
    e2e::write_script(r.bin / "cp", "/bin/cp \"$@\" && echo more >> '" + (r.folder / "sub/b.txt").string() + "'\n");
    Optimise_Result res = optimise_folder(r.folder.string(), true, false);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.err, changed_words);
    EXPECT_EQ(slurp(r.folder / "sub/b.txt"), "bee\nmore\n");
    EXPECT_TRUE(r.nothing_beside());

    // a write the script's check misses (it landed after it, or through a file held open):
    // caught after the exchange, which is undone
    fs::remove(r.bin / "cp");
    e2e::write_script(r.bin / "find",
                      "if [ \"$1\" = '" + r.folder.string() + "' ]; then echo x >> '" +
                          (r.folder / "a.bin").string() + "'; exit 0; fi\nexec /usr/bin/find \"$@\"\n");
    testing::put((r.folder / "sub/b.txt").string(), "bee\n");
    res = optimise_folder(r.folder.string(), true, false);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.err, changed_words);
    EXPECT_EQ(slurp(r.folder / "a.bin"), std::string(100000, 'a') + "x\n") << "the write kept";
    EXPECT_TRUE(r.nothing_beside());
}

TEST(Optimise, TooLittleSpaceIsRefusedAndTheFolderUntouched) {
    Rig r;
    const fs::path small = r.dir.path / "small";
    fs::create_directories(small);
    // 4 MiB in a 16 MiB file system: the copy needs 4 MiB + 5 % + 10 MiB
    const int code = testing::in_mount_child(small, "size=16m", [&] {
        const fs::path f = small / "Game";
        fs::create_directories(f);
        testing::put((f / "big.pak").string(), std::string(4 << 20, 'g'));
        const Optimise_Result res = optimise_folder(f.string(), true, false);
        if (res.ok) return 1;
        if (res.err != "Not enough free space to optimise this folder.") return 2;
        if (fs::file_size(f / "big.pak") != std::uintmax_t(4 << 20)) return 3;
        for (const auto& e : fs::directory_iterator(small))
            if (e.path().filename().string().find(".zvo-opt") != std::string::npos) return 4;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no mounting here";
    EXPECT_EQ(code, 0);
}

// On a real btrfs image, looped in a mount namespace of its own, with the real chattr.
TEST(Optimise, OnBtrfsTheAttributeReachesEveryFileAndNoByteIsLost) {
    testkit::Temp_Dir dir("files-opt-btrfs");
    const fs::path at = dir.path / "at";
    fs::create_directories(at);
    testkit::Env_Guard env;
    env.set("XDG_DATA_HOME", (dir.path / "data").string());
    const auto sh = [](const std::string& line) { return testkit::run({"sh", "-c", line}).status; };
    const int code = testing::in_mount_child(at, "size=400m", [&] {
        const fs::path img = at / "btrfs.img", mnt = at / "mnt", copy = at / "copy";
        if (sh("truncate -s 256M '" + img.string() + "' && mkfs.btrfs -q '" + img.string() + "' >/dev/null 2>&1") != 0)
            return 78;
        fs::create_directories(mnt);
        if (sh("mount -o loop '" + img.string() + "' '" + mnt.string() + "' 2>/dev/null") != 0) return 79;
        const auto has_c = [&](const fs::path& p, const char* flag) {
            return sh("lsattr " + std::string(flag) + " '" + p.string() + "' | cut -d' ' -f1 | grep -q C") == 0;
        };
        const fs::path empty = mnt / "Empty", games = mnt / "Games";
        fs::create_directories(empty);
        if (!optimise_folder(empty.string(), true, true).ok || !has_c(empty, "-d")) return 1;
        fs::create_directories(games / "sub");
        testing::put((games / "a.bin").string(), std::string(300000, 'a'));
        testing::put((games / "sub/b.txt").string(), "bee\n");
        fs::create_symlink("a.bin", games / "link");
        fs::copy(games, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (has_c(games / "a.bin", "")) return 2;  // not there before
        const Optimise_Result res = optimise_folder(games.string(), true, false);
        if (!res.ok) {
            std::fprintf(stderr, "the optimise: %s\n", res.err.c_str());
            return 3;
        }
        if (sh("diff -r --no-dereference '" + copy.string() + "' '" + games.string() + "'") != 0) return 4;
        if (!has_c(games, "-d")) return 5;
        if (sh("find '" + games.string() + "' -type f -exec lsattr {} + | awk '$1 !~ /C/ {bad = 1} END {exit bad}'") != 0)
            return 6;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace here";
    if (code == 78) GTEST_SKIP() << "mkfs.btrfs couldn't make the image";
    if (code == 79) GTEST_SKIP() << "mounting a btrfs loop image is refused here";
    EXPECT_EQ(code, 0) << "1 the empty folder, 2 the attribute early, 3 the rebuild, 4 a byte lost, "
                          "5 the folder's attribute, 6 a file's attribute";
}

}  // namespace
}  // namespace veska_files::optimise_test
