// Bin records written and read back, and entries restored without replacing anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "apps/trash/trash.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

int rename_to(const fs::path& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

TEST(Trash, PutNumbersNamesAndMakesPrivateRecords) {
    testkit::Temp_Dir dir;
    const fs::path bin = dir.path / "Trash", pics = dir.path / "my pics";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        write(pics / "a#1.png", "x" + std::to_string(i));
        auto put = trash::put(bin, "a#1.png", (pics / "a#1.png").string(),
                              [&](const std::string& to) { return rename_to(pics / "a#1.png", to); });
        ASSERT_TRUE(put) << put.error();
        names.push_back(put->name);
        struct stat st{};
        ASSERT_EQ(::stat(put->record.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(trash::record_origin(put->record), (pics / "a#1.png").string());
        EXPECT_EQ(text_of(put->record).rfind("[Trash Info]\nPath=" + dir.path.string() + "/my%20pics/a%231.png\n"
                                             "DeletionDate=", 0),
                  0u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a#1.png", "a#1.png.2", "a#1.png.3"}));
    // A file already in the bin without its record is never replaced: the next name is taken.
    write(bin / "files" / "b.png", "old");
    write(pics / "b.png", "new");
    auto put = trash::put(bin, "b.png", (pics / "b.png").string(),
                          [&](const std::string& to) { return rename_to(pics / "b.png", to); });
    ASSERT_TRUE(put);
    EXPECT_EQ(put->name, "b.png.2");
    EXPECT_EQ(text_of(bin / "files" / "b.png"), "old");
    EXPECT_FALSE(fs::exists(bin / "info" / "b.png.trashinfo")) << "the record of the name not taken is gone";
    // A move that fails leaves no record.
    auto failed = trash::put(bin, "c.png", "/nowhere/c.png", [](const std::string&) { return EXDEV; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), EXDEV);
    EXPECT_FALSE(fs::exists(bin / "info" / "c.png.trashinfo"));
}

TEST(Trash, RecordsNameWhatTheySay) {
    testkit::Temp_Dir dir;
    const std::string uid = std::to_string(::getuid());
    const fs::path drive = dir.path / "drive";
    struct Case {
        fs::path record;
        std::string text, origin;
    };
    const Case cases[] = {
        {drive / (".Trash-" + uid) / "info/a.trashinfo", "[Trash Info]\nPath=a%20b.png\n", (drive / "a b.png").string()},
        {drive / ".Trash" / uid / "info/b.trashinfo", "[Trash Info]\r\nPath=sub/b.png\r\n", (drive / "sub/b.png").string()},
        {dir.path / "home/Trash/info/c.trashinfo", "Path=/p/%41%zz.png\nPath=/other.png\n", "/p/A%zz.png"},
        {dir.path / "home/Trash/info/d.trashinfo", "[Trash Info]\nPath=/p/../etc/passwd\n", ""},
        {dir.path / "home/Trash/info/e.trashinfo", "[Trash Info]\nPath=..\n", ""},
        {dir.path / "home/Trash/info/f.trashinfo", "[Trash Info]\npath=/p/x.png\nPath=\n", ""},
        {dir.path / "home/Trash/info/g.trashinfo", "[Trash Info]\nDeletionDate=2024\n", ""},
    };
    for (const Case& c : cases) {
        write(c.record, c.text);
        EXPECT_EQ(trash::record_origin(c.record), c.origin) << c.text;
    }
    EXPECT_EQ(trash::record_origin((dir.path / "missing.trashinfo").string()), "");
    // Three records of one path, one of another, and a name without the ending.
    const fs::path info = dir.path / "bin/info";
    for (const char* n : {"x.png.trashinfo", "x.png.2.trashinfo", "y.png.trashinfo", "x.png.3.trashinfo"})
        write(info / n, std::string("[Trash Info]\nPath=/p/") + (n[0] == 'x' ? "x" : "y") + ".png\n");
    write(info / "x.png.trashinf", "[Trash Info]\nPath=/p/x.png\n");
    auto found = trash::records_from("/p/x.png", {(dir.path / "none").string(), (dir.path / "bin").string()});
    std::ranges::sort(found);
    EXPECT_EQ(found, (std::vector<std::string>{(info / "x.png.2.trashinfo").string(), (info / "x.png.3.trashinfo").string(),
                                               (info / "x.png.trashinfo").string()}));
}

TEST(Trash, RestoreNeverReplaces) {
    testkit::Temp_Dir dir;
    const fs::path bin = dir.path / "Trash", pics = dir.path / "pics";
    auto bin_one = [&](const char* name) {
        write(pics / name, name);
        auto put = trash::put(bin, name, (pics / name).string(),
                              [&](const std::string& to) { return rename_to(pics / name, to); });
        EXPECT_TRUE(put);
        return put ? put->record : std::string();
    };
    // Back where it was, the folder made again when it went.
    const std::string a = bin_one("a.png");
    fs::remove_all(pics);
    EXPECT_EQ(trash::restore(a, (pics / "a.png").string()), trash::Restore_Error::None);
    EXPECT_EQ(text_of(pics / "a.png"), "a.png");
    EXPECT_FALSE(fs::exists(a)) << "the record goes with it";
    // Something else took the name: the bin keeps the entry and its record.
    const std::string b = bin_one("b.png");
    write(pics / "b.png", "another");
    EXPECT_EQ(trash::restore(b, (pics / "b.png").string()), trash::Restore_Error::Name_Taken);
    EXPECT_EQ(text_of(pics / "b.png"), "another");
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(bin / "files/b.png"));
    // A record naming another path, or a stored file that went.
    EXPECT_EQ(trash::restore(b, (pics / "c.png").string()), trash::Restore_Error::Gone);
    const std::string d = bin_one("d.png");
    fs::remove(bin / "files/d.png");
    EXPECT_EQ(trash::restore(d, (pics / "d.png").string()), trash::Restore_Error::Gone);
    EXPECT_EQ(trash::reason(trash::Restore_Error::Name_Taken), "something else has its name there now");
}

// A drive of its own (a tmpfs in a mount namespace of a child): its bins come first, and
// a record there with a relative path names the file on that drive.
TEST(Trash, ADrivesOwnBins) {
    testkit::Temp_Dir dir;
    const fs::path drive = dir.path / "drive";
    fs::create_directories(drive);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", drive.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        write(drive / "pics/a b.png", "x");
        const std::string uid = std::to_string(::getuid());
        const auto bins = trash::bins_for((drive / "pics/a b.png").string());
        if (bins.size() != 3 || bins[0] != (drive / (".Trash-" + uid)).string() ||
            bins[1] != (drive / ".Trash" / uid).string() || bins[2] != trash::home_bin())
            ::_exit(1);
        auto put = trash::put(bins[0], "a b.png", "pics/a b.png",
                              [&](const std::string& to) { return rename_to(drive / "pics/a b.png", to); });
        if (!put) ::_exit(2);
        if (trash::records_from((drive / "pics/a b.png").string(), bins) != std::vector<std::string>{put->record})
            ::_exit(3);
        if (trash::restore(put->record, (drive / "pics/a b.png").string()) != trash::Restore_Error::None) ::_exit(4);
        ::_exit(fs::exists(drive / "pics/a b.png") ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 bins, 2 put, 3 records, 4 restore, 5 the file";
}
