// No-replace renames, removal that stays on its file system, replacing through a part,
// free names, and the words of errors.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "apps/fsx/fsx.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using fsx::Fs_Error;
using fsx::Fs_Error_Kind;

namespace {

// A file that can't be opened yields no characters, so this returns "" instead of failing.
// Comparing with non-empty text therefore also proves the file is there.
std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Parent folders are made first, so a test can name a nested path directly. The stream is a
// temporary: it is flushed and closed at the end of the statement, so the text can be read back by
// the next call. An existing file is truncated.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(Fsx, ErrorWords) {
    struct Case {
        Fs_Error e;
        std::string_view words;
    };
    // The rows sit on the edges of the word tables: gaps in the errno numbers (41, 58), the last
    // number with words (133) and one beyond it (135), codes a family does not know, and a kind
    // outside the enum.
    const Case cases[] = {
        {fsx::exists_error, "File already exists"},
        {{Fs_Error_Kind::System, 17}, "File exists"},
        {{Fs_Error_Kind::System, 28}, "No space left on device"},
        {{Fs_Error_Kind::System, 18}, "Invalid cross-device link"},
        {{Fs_Error_Kind::System, 41}, "Unknown Error (41)"},
        {{Fs_Error_Kind::System, 58}, "Unknown Error (58)"},
        {{Fs_Error_Kind::System, 133}, "Memory page has hardware error"},
        {{Fs_Error_Kind::System, 135}, "Unknown Error"},
        {{Fs_Error_Kind::Stream, -1}, "Unsupported"},
        {{Fs_Error_Kind::Stream, 14}, "Unknown error"},
        {{Fs_Error_Kind::Stream, 16}, "Permission denied"},
        {{Fs_Error_Kind::Allocator, 0x301}, "Out of memory"},
        {{Fs_Error_Kind::General, 4}, "Broken pipe"},
        {{Fs_Error_Kind::General, 99}, "Unknown error"},
        {{Fs_Error_Kind(9), 1}, "Unknown error"},
    };
    // Several rows expect the same words, so the kind and code are printed to tell which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(fsx::err_text(c.e), c.words) << int(c.e.kind) << " " << c.e.code;
    // ENOENT moves to the General family here, while ENOSPC below has no counterpart there and
    // must keep its errno.
    EXPECT_EQ(fsx::file_error(ENOENT), (Fs_Error{Fs_Error_Kind::General, 2}));
    EXPECT_EQ(fsx::err_text(fsx::file_error(ENOENT)), "File does not exist");
    EXPECT_EQ(fsx::file_error(EACCES), fsx::file_error(EPERM));
    EXPECT_EQ(fsx::file_error(ENOSPC), (Fs_Error{Fs_Error_Kind::System, ENOSPC}));
    EXPECT_TRUE(fsx::is_exists(fsx::exists_error));
    EXPECT_TRUE(fsx::is_exists(fsx::sys_error(EEXIST)));
    EXPECT_FALSE(fsx::is_exists(fsx::sys_error(ENOENT)));
}

TEST(Fsx, RenameNeverReplaces) {
    testkit::Temp_Dir dir;
    write(dir.path / "a", "A");
    write(dir.path / "b", "B");
    // Both files are read again afterwards, since a refused rename must leave the source in place
    // as well as the target.
    EXPECT_EQ(fsx::rename_noreplace(dir.path / "a", dir.path / "b"), fsx::exists_error);
    EXPECT_EQ(text_of(dir.path / "a"), "A");
    EXPECT_EQ(text_of(dir.path / "b"), "B");
    // The link points to nothing, so a check that follows links would call the name free. It still
    // has to count as taken.
    fs::create_symlink("nowhere", dir.path / "dangling");
    EXPECT_EQ(fsx::rename_noreplace(dir.path / "a", dir.path / "dangling"), fsx::exists_error);
    // An Fs_Error converts to true when it holds an error, so EXPECT_FALSE on a call means it
    // succeeded.
    EXPECT_FALSE(fsx::rename_noreplace(dir.path / "a", dir.path / "c"));
    EXPECT_EQ(text_of(dir.path / "c"), "A");
    // A missing source comes back as the plain errno, not as the General code 2 that file_error
    // gives for ENOENT.
    EXPECT_EQ(fsx::rename_noreplace(dir.path / "gone", dir.path / "d"), fsx::sys_error(ENOENT));
    // A folder into itself is refused and stays where it is.
    fs::create_directories(dir.path / "p/q");
    EXPECT_TRUE(fsx::rename_noreplace(dir.path / "p", dir.path / "p/q/p"));
    EXPECT_TRUE(fs::is_directory(dir.path / "p/q"));
}

TEST(Fsx, RemoveTreeRemovesLinksNotWhatTheyName) {
    testkit::Temp_Dir dir;
    write(dir.path / "keep/precious.txt", "mine");
    write(dir.path / "tree/a/b/c.txt", "x");
    write(dir.path / "tree/d.txt", "y");
    // One link names a folder and the next a file, both outside the tree by absolute path. If the
    // removal followed either, precious.txt would be lost.
    fs::create_symlink(dir.path / "keep", dir.path / "tree/a/link");
    fs::create_symlink(dir.path / "keep/precious.txt", dir.path / "tree/file_link");
    EXPECT_FALSE(fsx::remove_tree(dir.path / "tree"));
    EXPECT_FALSE(fsx::lexists(dir.path / "tree"));
    EXPECT_EQ(text_of(dir.path / "keep/precious.txt"), "mine");
    // A link to a folder given itself goes as a link.
    fs::create_symlink(dir.path / "keep", dir.path / "top_link");
    EXPECT_FALSE(fsx::remove_tree(dir.path / "top_link"));
    EXPECT_TRUE(fs::exists(dir.path / "keep/precious.txt"));
    // Removing something that is not there is reported as an error, not taken as already done.
    EXPECT_EQ(fsx::remove_tree(dir.path / "missing"), fsx::sys_error(ENOENT));
    // A tree with many entries in one folder is emptied whole.
    for (int i = 0; i < 500; ++i) write(dir.path / "wide" / std::to_string(i), "");
    EXPECT_FALSE(fsx::remove_tree(dir.path / "wide"));
    EXPECT_FALSE(fsx::lexists(dir.path / "wide"));
}

// A tmpfs mounted inside the tree (in a mount namespace of a child): the removal stops
// with EXDEV and the mount and its files stay.
TEST(Fsx, RemoveTreeStopsAtAnotherFileSystem) {
    testkit::Temp_Dir dir;
    const fs::path tree = dir.path / "tree", mnt = tree / "sub/mnt";
    fs::create_directories(mnt);
    // The mount is made in a child because unshare changes the namespace of the calling process;
    // the test runner keeps its own view, and the mount goes away with the child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The private remount of "/" has to come before the tmpfs mount, or the new mount could
        // spread back to the parent's namespace. Any step refused, as without the needed
        // privileges, ends with 77, which the parent turns into a skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", mnt.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        write(mnt / "inner.txt", "on the other drive");
        // Failed expectations in the child would not reach the parent's test result, so each check
        // has its own exit code. _exit also skips destructors, so the child does not run the
        // clean-up of the parent's Temp_Dir.
        if (fsx::remove_tree(tree) != fsx::sys_error(EXDEV)) ::_exit(1);
        if (text_of(mnt / "inner.txt") != "on the other drive") ::_exit(2);
        ::_exit(fsx::lexists(mnt) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 the error, 2 the mount's file, 3 the mount point";
}

TEST(Fsx, KeepBothNames) {
    testkit::Temp_Dir dir;
    struct Case {
        std::string_view name, first, second;
    };
    // A leading dot starts no extension, so the suffix goes after ".bashrc". With two dots the
    // last one splits the name, which leaves ".tar" in the stem.
    const Case cases[] = {
        {"report.pdf", "report (copy).pdf", "report (copy 2).pdf"},
        {".bashrc", ".bashrc (copy)", ".bashrc (copy 2)"},
        {"archive.tar.gz", "archive.tar (copy).gz", "archive.tar (copy 2).gz"},
        {"Notes", "Notes (copy)", "Notes (copy 2)"},
    };
    for (const Case& c : cases) {
        // Each write takes the name just returned, so the next call has to move on: the plain
        // name, then (copy), then (copy 2).
        EXPECT_EQ(fsx::unique_dst(dir.path.string(), c.name), (dir.path / c.name).string());
        write(dir.path / c.name, "");
        EXPECT_EQ(fsx::unique_dst(dir.path.string(), c.name), (dir.path / c.first).string());
        write(dir.path / c.first, "");
        EXPECT_EQ(fsx::unique_dst(dir.path.string(), c.name), (dir.path / c.second).string());
    }
    // For process 4321 the expected part is "/data/.report.odt.tf-part-4321-12".
    EXPECT_EQ(fsx::swap_part("/data/report.odt", 12), "/data/.report.odt.tf-part-" + std::to_string(::getpid()) + "-12");
}

TEST(Fsx, FinishSwapReplacesInOneStep) {
    testkit::Temp_Dir dir;
    struct Case {
        bool part_dir, target_dir;
    };
    // A name near the limit gets a part that fits, its start shortened.
    for (const std::string& name : {std::string("target"), std::string(250, 't')}) {
        // All four pairings of file and folder run, because a plain rename can't put a file over a
        // folder or a folder over a file.
        for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
            const fs::path target = dir.path / name;
            const std::string part = fsx::swap_part(target, 3);
            EXPECT_LE(fs::path(part).filename().string().size(), std::size_t(NAME_MAX));
            if (c.target_dir) write(target / "old.txt", "old");
            else write(target, "old");
            if (c.part_dir) write(fs::path(part) / "new.txt", "new");
            else write(part, "new");
            ASSERT_FALSE(fsx::finish_swap(part, target)) << name.size() << c.part_dir << c.target_dir;
            EXPECT_FALSE(fsx::lexists(part));
            EXPECT_EQ(text_of(c.part_dir ? target / "new.txt" : target), "new");
            // When the new target is a file, this path runs through a non-folder; fs::exists
            // reports that as false, so the check holds in all four cases.
            EXPECT_FALSE(fs::exists(target / "old.txt"));
            // The target is cleared for the next pairing, which uses the same name: a folder left
            // here would stop write from creating a file.
            fsx::remove_tree(target);
        }
    }
}
