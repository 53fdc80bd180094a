// Saving text files: every encoding and ending back byte for byte (iconv makes the expected
// files), what is kept of the file saved over, and the failures that leave it whole.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <format>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/textfile/testing/rewrites.hpp"
#include "apps/textfile/testing/test_fs.hpp"
#include "apps/textfile/textfile.hpp"
#include "testkit/testkit.hpp"

namespace save_test {

namespace fs = std::filesystem;
using textfile::Encoding;
using textfile::Line_Ending;
using textfile::Save_Problem;

namespace {

void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

// UTF-8 text turned into `charset` by iconv, with the mark put in front as the file has it.
std::string iconv_to(const fs::path& dir, std::string_view utf8, const char* charset, std::string_view mark) {
    write(dir / "in.utf8", utf8);
    auto r = testkit::run({"sh", "-c", std::string("iconv -f UTF-8 -t ") + charset + " \"$0\" > \"$1\"",
                           (dir / "in.utf8").string(), (dir / "out.bin").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    return std::string(mark) + read(dir / "out.bin");
}

std::string with_endings(std::string_view lf_text, std::string_view ending) {
    std::string out;
    for (char c : lf_text)
        if (c == '\n')
            out += ending;
        else
            out.push_back(c);
    return out;
}

bool cmp(const fs::path& a, const fs::path& b) {
    return testkit::run({"cmp", a.string(), b.string()}).status == 0;
}

std::vector<fs::path> leftovers(const fs::path& dir, const std::string& keep) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != keep) out.push_back(e.path());
    return out;
}

}  // namespace

TEST(Textfile_Save, EveryEncodingAndEndingRoundTrips) {
    testkit::Temp_Dir dir;
    // Western text that every encoding holds: accents, the euro sign, curly quotes.
    const std::string text = "Caf\u00E9 \u20AC5\n\u201Cquoted\u201D line\n\nlast";
    struct Enc {
        const char* name;
        const char* charset;
        std::string_view mark;
        textfile::Format format;
    } encs[] = {
        {"UTF-8", "UTF-8", "", {Encoding::UTF8, false, Line_Ending::LF}},
        {"UTF-8 with BOM", "UTF-8", "\xEF\xBB\xBF", {Encoding::UTF8, true, Line_Ending::LF}},
        {"UTF-16 LE", "UTF-16LE", "\xFF\xFE", {Encoding::UTF16LE, true, Line_Ending::LF}},
        {"UTF-16 BE", "UTF-16BE", "\xFE\xFF", {Encoding::UTF16BE, true, Line_Ending::LF}},
        {"Windows-1252", "CP1252", "", {Encoding::Windows1252, false, Line_Ending::LF}},
    };
    struct End {
        const char* name;
        Line_Ending ending;
        std::string_view bytes;
    } ends[] = {{"LF", Line_Ending::LF, "\n"}, {"CRLF", Line_Ending::CRLF, "\r\n"}, {"CR", Line_Ending::CR, "\r"}};
    for (const Enc& enc : encs) {
        for (const End& end : ends) {
            SCOPED_TRACE(std::string(enc.name) + " " + end.name);
            const fs::path file = dir.path / "doc.txt", want = dir.path / "want.bin";
            write(file, iconv_to(dir.path, with_endings(text, end.bytes), enc.charset, enc.mark));
            textfile::Loaded l = textfile::load(file.string(), true);
            ASSERT_EQ(l.problem, textfile::Problem::None);
            textfile::Format f = enc.format;
            f.ending = end.ending;
            EXPECT_EQ(l.format, f);
            EXPECT_EQ(l.text, text);
            // Unchanged: byte for byte the same file.
            fs::copy_file(file, want, fs::copy_options::overwrite_existing);
            textfile::Saved s = textfile::save(file.string(), l.text, l.format);
            ASSERT_EQ(s.problem, Save_Problem::None);
            EXPECT_TRUE(cmp(file, want));
            textfile::Stamp now;
            ASSERT_TRUE(textfile::stamp(file.string(), now));
            EXPECT_EQ(s.stamp, now);
            // One edit: only its own bytes change.
            const std::string edited = "Caf\u00E9 \u20AC5\n\u201Cquoted\u201D line, longer\n\nlast";
            write(want, iconv_to(dir.path, with_endings(edited, end.bytes), enc.charset, enc.mark));
            ASSERT_EQ(textfile::save(file.string(), edited, l.format).problem, Save_Problem::None);
            EXPECT_TRUE(cmp(file, want));
        }
    }
    // Mixed endings come back ended the way most lines ended.
    write(dir.path / "mixed.txt", "a\r\nb\nc\r\n");
    textfile::Loaded l = textfile::load((dir.path / "mixed.txt").string(), false);
    EXPECT_TRUE(l.mixed);
    ASSERT_EQ(textfile::save((dir.path / "mixed.txt").string(), l.text, l.format).problem, Save_Problem::None);
    EXPECT_EQ(read(dir.path / "mixed.txt"), "a\r\nb\r\nc\r\n");
}

TEST(Textfile_Save, EncodingEdges) {
    using namespace std::string_view_literals;
    struct Case {
        const char* what;
        std::string_view text;
        textfile::Format format;
        bool ok;
        std::string_view bytes;
    } cases[] = {
        {"empty UTF-8", "", {}, true, ""},
        {"empty UTF-16 LE", "", {Encoding::UTF16LE, true, Line_Ending::LF}, true, "\xFF\xFE"},
        {"empty UTF-16 BE", "", {Encoding::UTF16BE, true, Line_Ending::LF}, true, "\xFE\xFF"},
        {"CRLF", "x\ny", {Encoding::UTF8, false, Line_Ending::CRLF}, true, "x\r\ny"},
        {"CR", "x\ny", {Encoding::UTF8, false, Line_Ending::CR}, true, "x\ry"},
        {"CR already there stays", "x\ry\n", {Encoding::UTF8, false, Line_Ending::CRLF}, true, "x\ry\r\n"},
        {"euro and U+0081", "\u20AC\u0081", {Encoding::Windows1252, false, Line_Ending::LF}, true, "\x80\x81"},
        {"Western text keeps the UTF-8 mark it was read with",
         "\u00FF\u00FE",
         {Encoding::Windows1252, true, Line_Ending::LF},
         true,
         "\xEF\xBB\xBF\xFF\xFE"},
        {"U+0080 has no byte", "\u0080", {Encoding::Windows1252, false, Line_Ending::LF}, false, ""},
        {"arrow has no byte", "a\u2192", {Encoding::Windows1252, false, Line_Ending::LF}, false, ""},
        {"astral in UTF-16 BE",
         "\U0001F600",
         {Encoding::UTF16BE, true, Line_Ending::LF},
         true,
         "\xFE\xFF\xD8\x3D\xDE\x00"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(textfile::encode(c.text, c.format, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, std::string(c.bytes));
        }
    }
}

TEST(Textfile_Save, KeepsModeOwnerLinksAndTheOtherName) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "notes.md";
    write(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_EQ(textfile::save(file.string(), "new", {}).problem, Save_Problem::None);
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took its place
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(leftovers(dir.path, "notes.md").size(), 0u);

    // Through a link: the link stays, the file it names is replaced.
    fs::create_symlink("notes.md", dir.path / "link.md");
    textfile::Saved s = textfile::save((dir.path / "link.md").string(), "through", {});
    ASSERT_EQ(s.problem, Save_Problem::None);
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.md"));
    EXPECT_EQ(read(file), "through");
    textfile::Stamp target;
    ASSERT_TRUE(textfile::stamp(file.string(), target));
    EXPECT_EQ(s.stamp, target);

    // A hard link: written in place, the other name sees the new text.
    fs::create_directories(dir.path / "h");
    write(dir.path / "h/a.txt", "first version, long");
    fs::create_hard_link(dir.path / "h/a.txt", dir.path / "h/b.txt");
    ASSERT_EQ(::stat((dir.path / "h/a.txt").c_str(), &before), 0);
    ASSERT_EQ(textfile::save((dir.path / "h/a.txt").string(), "second", {}).problem, Save_Problem::None);
    ASSERT_EQ(::stat((dir.path / "h/a.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read(dir.path / "h/b.txt"), "second");

    // A folder is not saved over.
    EXPECT_EQ(textfile::save(dir.path.string(), "x", {}).problem, Save_Problem::Failed);
}

// Root editing a user's file, and a user saving a file of a group they are not in: the file
// keeps its owner and group. Where the new file can't be given them it is rewritten in place.
// Each saver is a child of its own: root as it is, root without the right to give files away,
// and an ordinary user.
TEST(Textfile_Save, AnotherUsersFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "makes files of other users";
    enum class Saver { Root, Root_Without_Chown, Owner };
    struct Case {
        const char* what;
        Saver saver;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool renamed;  // a new file took its place
    } cases[] = {
        {"root, a 0666 file of a user", Saver::Root, 65534, 65534, 0666, true},
        {"root, a set-user-id file of a user", Saver::Root, 65534, 65534, 04755, true},
        {"root that may not give files away", Saver::Root_Without_Chown, 65534, 65534, 0666, false},
        {"the owner, not in the file's group", Saver::Owner, 65534, 0, 0664, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::Temp_Dir dir;
        const fs::path folder = dir.path / "shared", file = folder / "notes.txt";
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(dir.path.c_str(), 0711), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        write(file, "the user's text");
        ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        struct stat before{};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.saver == Saver::Root_Without_Chown) {
                __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
                __user_cap_data_struct caps[2]{};
                if (::syscall(SYS_capget, &head, caps) != 0) ::_exit(10);
                caps[0].effective &= ~(1u << CAP_CHOWN);
                if (::syscall(SYS_capset, &head, caps) != 0) ::_exit(11);
            } else if (c.saver == Saver::Owner) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(c.uid) != 0 || ::setuid(c.uid) != 0) ::_exit(12);
            }
            ::_exit(int(textfile::save(file.string(), "saved", {}).problem));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), int(Save_Problem::None)) << "10-12: the saver could not be made";
        struct stat after{};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(read(file), "saved");
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_ino != before.st_ino, c.renamed);
        EXPECT_EQ(leftovers(folder, "notes.txt").size(), 0u);
    }
}

TEST(Textfile_Save, UnencodableLeavesTheFileAsItWas) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "old.txt";
    write(file, "caf\xE9");
    textfile::Loaded l = textfile::load(file.string(), true);
    ASSERT_EQ(l.format.encoding, Encoding::Windows1252);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    textfile::Saved s = textfile::save(file.string(), l.text + " \u2192", l.format);
    EXPECT_EQ(s.problem, Save_Problem::Unencodable);
    EXPECT_EQ(s.stamp, textfile::Stamp{});
    EXPECT_EQ(read(file), "caf\xE9");
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(leftovers(dir.path, "old.txt").size(), 0u);
}

TEST(Textfile_Save, TwoSavesAtOnceLeaveOneWholeVersion) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "both.txt";
    write(file, "start");
    const std::string a(300000, 'a'), b(200000, 'b');
    for (int round = 0; round < 20; ++round) {
        Save_Problem pa{}, pb{};
        std::thread ta([&] { pa = textfile::save(file.string(), a, {}).problem; });
        std::thread tb([&] { pb = textfile::save(file.string(), b, {}).problem; });
        ta.join();
        tb.join();
        EXPECT_EQ(pa, Save_Problem::None);
        EXPECT_EQ(pb, Save_Problem::None);
        std::string now = read(file);
        EXPECT_TRUE(now == a || now == b) << now.size();
    }
    EXPECT_EQ(leftovers(dir.path, "both.txt").size(), 0u);
}

// A drive of its own in a child's mount namespace: a full tmpfs and a read-only mount.
TEST(Textfile_Save, FullAndReadOnlyDisksKeepTheOldFile) {
    testkit::Temp_Dir dir;
    const fs::path disk = dir.path / "disk", ro = dir.path / "ro";
    fs::create_directories(disk);
    fs::create_directories(ro);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", disk.c_str(), "tmpfs", 0, "size=16m") != 0)
            ::_exit(77);
        const std::string old(4 << 20, 'o');
        write(disk / "a.txt", old);
        // Fill what is left.
        write(disk / "filler", std::string(15 << 20, 'f'));
        const std::string big(8 << 20, 'n');
        if (textfile::save((disk / "a.txt").string(), big, {}).problem != Save_Problem::No_Space) ::_exit(1);
        if (read(disk / "a.txt") != old) ::_exit(2);
        if (leftovers(disk, "a.txt").size() != 1) ::_exit(3);  // the filler alone
        // In place (a hard link) the room is taken first, so the old text stays whole too.
        fs::create_hard_link(disk / "a.txt", disk / "b.txt");
        if (textfile::save((disk / "a.txt").string(), big, {}).problem != Save_Problem::No_Space) ::_exit(4);
        if (read(disk / "a.txt") != old) ::_exit(5);
        // Read-only: nothing is touched.
        write(ro / "r.txt", "kept");
        if (::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            ::_exit(78);
        if (textfile::save((ro / "r.txt").string(), "new", {}).problem != Save_Problem::Read_Only) ::_exit(6);
        if (read(ro / "r.txt") != "kept") ::_exit(7);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1-3 full disk, 4-5 full disk in place, 6-7 read-only, 78 no bind mount";
}

// Saves that rewrite the file in place, on a file system without fallocate (as bindfs, sshfs
// and many FUSE ones are) too full for the new text: refused, with the file and its other
// name byte for byte as they were, and saved once there is room. Each saver is a child of its
// own, root as it is or root without the right to give files away.
TEST(Textfile_Save, InPlaceWithoutFallocateOnAFullDiskLeavesTheFileAsItWas) {
    auto disk = textfile::testing::start_test_fs(4 << 20);
    if (!disk) GTEST_SKIP() << disk.error();
    const fs::path root = (*disk)->root;
    struct Case {
        const char* what;
        bool linked;  // else another user's file, saved by root that may not give it back
    } cases[] = {{"a file with a second name", true}, {"another user's file, root without CAP_CHOWN", false}};
    // Lines of their own number, so that a piece of one text in the other shows.
    auto numbered = [](char mark, std::size_t size) {
        std::string out;
        for (int i = 0; out.size() < size; ++i) out += std::format("{} {:07}\n", mark, i);
        out.resize(size);
        return out;
    };
    const std::string old = numbered('o', 1 << 20), text = numbered('n', 2 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = root / (c.linked ? "linked" : "shared"), file = folder / "a.txt",
                       other = folder / "b.txt";
        fs::create_directories(folder);
        write(file, old);
        if (c.linked) {
            fs::create_hard_link(file, other);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        }
        // Less room left than the new text needs beyond the old one.
        write(root / "filler", std::string((4 << 20) - (1 << 20) - (512 << 10), 'f'));
        const auto save_as_child = [&] {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (!c.linked) {
                    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
                    __user_cap_data_struct caps[2]{};
                    if (::syscall(SYS_capget, &head, caps) != 0) ::_exit(10);
                    caps[0].effective &= ~(1u << CAP_CHOWN);
                    if (::syscall(SYS_capset, &head, caps) != 0) ::_exit(11);
                }
                ::_exit(int(textfile::save(file.string(), text, {}).problem));
            }
            int status = 0;
            if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
            return WEXITSTATUS(status);
        };
        EXPECT_EQ(save_as_child(), int(Save_Problem::No_Space));
        EXPECT_TRUE(read(file) == old) << "the file is " << read(file).size() << " bytes";
        if (c.linked) {
            EXPECT_TRUE(read(other) == old) << "the other name too";
        }
        EXPECT_EQ(leftovers(folder, "a.txt").size(), c.linked ? 1u : 0u) << "no temporary is left";
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        if (!c.linked) {
            EXPECT_EQ(st.st_uid, 65534u);
        }

        // With room made, the same save goes through, in place.
        fs::remove(root / "filler");
        EXPECT_EQ(save_as_child(), int(Save_Problem::None));
        EXPECT_TRUE(read(file) == text) << "the file is " << read(file).size() << " bytes";
        if (c.linked) {
            EXPECT_TRUE(read(other) == text);
        }
        struct stat after{};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, st.st_ino);
        EXPECT_EQ(after.st_uid, st.st_uid);
    }
}

// A program that rewrites the file in place with other bytes of the same size and puts the
// old time back, on this disk and on a file system of two-second times: seen by the bytes,
// whatever the stamp says. A touch, or the same bytes again, is no change.
TEST(Textfile_Save, ARewriteOfTheSameSizeAndTimeIsSeen) {
    using textfile::testing::Way;
    auto fat = textfile::testing::start_test_fs(1 << 20, 2);
    testkit::Temp_Dir here;
    struct Place {
        const char* what;
        fs::path folder;
    };
    std::vector<Place> places{{"this disk", here.path}};
    if (fat) places.push_back({"two-second times", (*fat)->root});
    for (const Place& p : places) {
        for (Way way : {Way::Touch, Way::Same_In_Place, Way::Other_In_Place}) {
            SCOPED_TRACE(std::format("{}, way {}", p.what, int(way)));
            const fs::path file = p.folder / "t.txt";
            write(file, "First version\n");
            ASSERT_TRUE(textfile::testing::set_time(file, 1'000'000'000));
            const textfile::Loaded l = textfile::load(file.string(), false);
            textfile::testing::rewrite(file, "First version\n", way, 1'000'000'000, 1'000'000'000);
            const bool same = way != Way::Other_In_Place;
            textfile::Stamp now;
            EXPECT_EQ(textfile::still_shown(file.string(), l.stamp, l.print, now), same);
            EXPECT_EQ(textfile::changed_since(file.string(), l.stamp, l.print), !same);
            // Without the bytes, the change time tells, where the clock is finer than the rewrite.
            if (p.folder == here.path && way == Way::Other_In_Place) {
                EXPECT_TRUE(textfile::changed_since(file.string(), l.stamp, {}));
            }
        }
    }
    if (!fat) GTEST_SKIP() << "seen on this disk; not tried on two-second times: " << fat.error();
}

TEST(Textfile_Save, PermissionCases) {
    if (::geteuid() == 0) {
        auto run = testkit::run_unprivileged("Textfile_Save.PermissionCases");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    testkit::Temp_Dir dir;
    // Not writable: refused, untouched.
    write(dir.path / "locked.txt", "kept");
    fs::permissions(dir.path / "locked.txt", fs::perms::owner_read);
    EXPECT_EQ(textfile::save((dir.path / "locked.txt").string(), "x", {}).problem, Save_Problem::Denied);
    EXPECT_EQ(read(dir.path / "locked.txt"), "kept");
    // A writable file in a folder where nothing may be made is written in place.
    fs::create_directories(dir.path / "shut");
    write(dir.path / "shut/open.txt", "old text");
    fs::permissions(dir.path / "shut", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(textfile::save((dir.path / "shut/open.txt").string(), "new", {}).problem, Save_Problem::None);
    EXPECT_EQ(read(dir.path / "shut/open.txt"), "new");
    // A new file there cannot be made.
    EXPECT_EQ(textfile::save((dir.path / "shut/new.txt").string(), "x", {}).problem, Save_Problem::Denied);
    fs::permissions(dir.path / "shut", fs::perms::owner_all);
}

}  // namespace save_test
