// A backup whose folder is moved or its drive unplugged before the writer lock is placed and
// after it, and a drive that is read-only or full: each told as what it is, by the backup made
// by hand and by the scheduled run (in the state file the settings show), with nothing left
// anywhere. The drive is a tmpfs of a child's own mount namespace; what happens to it happens
// while the manifest is gathered (a stand-in dpkg does it), which a hand-made backup does
// before its lock and the scheduled run after. And a second start while a backup runs: it
// changes nothing of the running one, which carries the state file as it was before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/backupcore/backupcore.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"
#include "sys/spawn/spawn.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

// What is in a folder, names sorted and joined by spaces; "(none)" when it isn't there.
std::string names_in(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return "(none)";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// Pack files under a repository's packs folder, the unfinished ones named apart.
std::string packs_in(const std::string& folder) {
    int done = 0, unfinished = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder + "/packs", ec))
        if (e.is_regular_file()) (e.path().extension() == ".tmp" ? unfinished : done) += 1;
    return std::to_string(done) + " packs, " + std::to_string(unfinished) + " unfinished";
}

enum class Happens : std::uint8_t { Moved, Unplugged, Read_Only, Full };

struct Backup_Run : ::testing::Test {
    Desk desk;
    std::string mnt, stubs;
    void SetUp() override {
        desk.start_keyring();
        mnt = (desk.dir.path / "drive").string();
        stubs = (desk.dir.path / "stubs").string();
        fs::create_directories(mnt);
        // The manifest asks dpkg once for the foreign architectures: then the drive's fate.
        write_text(stubs + "/dpkg",
                   "#!/bin/sh\n[ \"$1\" = --print-foreign-architectures ] && [ -n \"$WHILE_ASKED\" ] && sh -c "
                   "\"$WHILE_ASKED\"\nexit 0\n");
        fs::permissions(stubs + "/dpkg", fs::perms::owner_all);
        write_text(desk.home + "/Documents/letter.txt", "Dear Ann,\n");
        // A picture that doesn't compress: a full drive can't take it.
        std::string picture(1 << 20, '\0');
        std::uint32_t x = 2463534242;
        for (char& c : picture) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x & 0xff);
        }
        write_text(desk.home + "/Pictures/sea.raw", picture);
    }
    // Backups at `place` as remember leaves them for this computer: a repository with this
    // computer's key file, its key in the keyring, and the settings naming the folder.
    bool set_up(const std::string& place) const {
        const std::string folder = place + "/Tanvo Backups";
        make_repo(folder);
        auto repo = open_repo(folder);
        backupcore::Secret key(32, 9);
        const bool kept =
            backupcore::add_key_file(*repo, backupcore::Key_Kind::Machine, key) &&
            desk.store_secret(backupcore::hex_bytes(key),
                              {"service", "Tanvo Backups", "account", repo->config.id, "application", "veska"},
                              "Tanvo Backups");
        backupcore::repo_close(repo);
        desk.settings("enabled=true\npath=" + place + "\nname=" + fs::path(place).filename().string() + "\nevery=60\n");
        return kept;
    }
    std::vector<std::string> env(const std::string& while_asked) const {
        return {"PATH=" + stubs + ":" + std::getenv("PATH"), "WHILE_ASKED=" + while_asked};
    }
};

// One run on the drive in a child: its report, line by line, for the test to compare.
std::string run_on_drive(Backup_Run& g, Happens happens, bool scheduled) {
    const std::string report = (g.desk.dir.path / "report.txt").string();
    fs::remove(report);
    const int code = on_own_drive(g.mnt, "4m", [&] {
        const std::string place = g.mnt + "/backups", folder = place + "/Tanvo Backups";
        const std::string moved = g.mnt + "/elsewhere";
        if (!g.set_up(place)) return 2;
        std::string while_asked;
        if (happens == Happens::Moved) while_asked = "mv '" + place + "' '" + moved + "'";
        if (happens == Happens::Unplugged) while_asked = "umount -l '" + g.mnt + "'";
        if (happens == Happens::Read_Only && ::mount(nullptr, g.mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr))
            return 4;
        if (happens == Happens::Full) {
            // The drive filled but for a little: the lock fits, a pack doesn't.
            std::ofstream filler(g.mnt + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size()) && filler.flush()) {
            }
            filler.close();
            fs::resize_file(g.mnt + "/filler", fs::file_size(g.mnt + "/filler") - 65536);
        }
        // The drive as it is by the end, through a descriptor that outlives an unplugging.
        const int drive = ::open(g.mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::vector<std::string> env = g.env(while_asked);
        const Ran r = scheduled
                          ? g.desk.tool({"auto", "--now"}, "", env)
                          : g.desk.tool({"--password-stdin", "backup", place, "--no-networks"}, password + "\n", env);
        const std::string at = "/proc/self/fd/" + std::to_string(drive);
        const std::string now_at =
            happens == Happens::Moved ? at + "/elsewhere/Tanvo Backups" : at + "/backups/Tanvo Backups";
        std::ofstream out(report);
        out << "status " << r.status << "\n";
        if (scheduled)
            out << "state " << parse_state(g.desk.state_text()).last_error << "\n";
        else
            out << r.err;
        out << "at the old place: " << names_in(happens == Happens::Unplugged ? g.mnt : place) << "\n";
        out << "locks: " << names_in(now_at + "/locks") << "\n";
        out << "backups: " << names_in(now_at + "/snapshots") << "\n";
        out << packs_in(now_at) << "\n";
        out << "status file: " << (fs::exists(g.desk.status_file()) ? "left" : "gone") << "\n";
        return 0;
    });
    if (code != 0) return "the child ended with " + std::to_string(code);
    return read_text(report);
}

TEST_F(Backup_Run, EachFateOfTheDriveIsToldAsWhatItIs) {
    const std::string gone_by_hand =
        "The backup didn't finish: the backup folder went away (moved, renamed or unplugged).\n";
    const std::string gone_scheduled =
        "state The folder backups went away (moved, renamed or unplugged), so this backup wasn't made.\n";
    const std::string nothing_left = "locks: \nbackups: \n0 packs, 0 unfinished\nstatus file: gone\n";
    struct Case {
        const char* what;
        Happens happens;
        bool scheduled;
        std::string said, old_place, left;
    };
    const Case cases[] = {
        {"moved before the lock", Happens::Moved, false, gone_by_hand, "(none)", nothing_left},
        {"unplugged before the lock", Happens::Unplugged, false, gone_by_hand, "", nothing_left},
        {"moved after the lock", Happens::Moved, true, gone_scheduled, "(none)", nothing_left},
        {"unplugged after the lock", Happens::Unplugged, true, gone_scheduled, "", nothing_left},
        {"read-only", Happens::Read_Only, false,
         "The backup didn't finish: the disk is read-only (can't write the lock " + mnt +
             "/backups/Tanvo Backups/locks/writer.json (is the backup drive read-only?)).\n",
         "Tanvo Backups", nothing_left},
        {"read-only, scheduled", Happens::Read_Only, true, "state backups is read-only, so this backup wasn't made.\n",
         "Tanvo Backups", nothing_left},
        {"full", Happens::Full, false,
         "The backup didn't finish: the disk is full (couldn't write to the backup drive (full, unplugged or "
         "read-only?)).\n",
         "Tanvo Backups", nothing_left},
        {"full, scheduled", Happens::Full, true,
         "state backups is full, and removing its oldest backups didn't free enough. Make some space on it, or back "
         "up somewhere bigger in Settings › Backups.\n",
         "Tanvo Backups", nothing_left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = run_on_drive(*this, c.happens, c.scheduled);
        if (report == "the child ended with 77") GTEST_SKIP() << "no private mounts here";
        EXPECT_EQ(report, "status 1\n" + c.said + "at the old place: " + c.old_place + "\n" + c.left);
    }
}

// A backup started while another runs (by the timer, or Back up now pressed twice) changes
// nothing of the running one: not its status file, which the settings show, nor the state;
// the backup that runs carries the state file as it was before it began.
TEST_F(Backup_Run, ASecondStartWhileOneRunsChangesNothingOfIt) {
    const std::string place = (desk.dir.path / "shelf").string();
    ASSERT_TRUE(set_up(place));
    const std::string state_dir = desk.home + "/.local/state";
    const std::string state = state_dir + "/tanvo/backup.json";
    const std::string before = R"({"last_ok": 1700000000, "last_try": 1700000000, "last_files": 2, "last_bytes": 9})";
    write_text(state, before);
    const std::string go = (desk.dir.path / "go").string();
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    // The first waits while it gathers its documents, holding the lock, until it is let go.
    spawn::Options o;
    o.argv = {tool_path(), "auto", "--now"};
    std::vector<std::string> first_env = desk.env();
    for (const std::string& e : env("read _ < '" + go + "'")) first_env.push_back(e);
    first_env.push_back("XDG_STATE_HOME=" + state_dir);
    o.env = spawn::env_with(first_env);
    o.out = o.err = spawn::Output::Null;
    o.new_session = true;
    auto first = spawn::start(o);
    ASSERT_TRUE(first) << spawn::failure_text(first.error());
    const auto running = [&] {
        auto st = parse_status(read_text(desk.status_file()));
        return st && st->pid == first->pid;
    };
    ASSERT_TRUE(testkit::wait_for(running, std::chrono::seconds(60))) << read_text(desk.status_file());

    Ran second = desk.tool({"auto", "--now"}, "", {"XDG_STATE_HOME=" + state_dir});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Another backup to shelf is running.\n");
    EXPECT_TRUE(running()) << "the running one's status stays: " << read_text(desk.status_file());
    EXPECT_EQ(read_text(state), before) << "the state is the running one's to write";

    {
        const int fd = ::open(go.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(first->pid, &status, 0), first->pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << read_text(state);
    EXPECT_GT(parse_state(read_text(state)).last_ok, 1700000000) << read_text(state);
    // The state file in the backup it made is the one from before it ran.
    auto repo = open_repo(place + "/Tanvo Backups");
    auto list = backupcore::snapshots(*repo);
    ASSERT_EQ(list.size(), 1u);
    backupcore::Reader reader(*repo);
    auto kept = backupcore::lookup(reader, list[0], ".local/state/tanvo/backup.json");
    ASSERT_TRUE(kept);
    const std::string copy = (desk.dir.path / "kept.json").string();
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(backupcore::read_file_into(reader, *kept, fd, 1 << 20, false), backupcore::Error::None);
    ::close(fd);
    backupcore::reader_destroy(reader);
    backupcore::repo_close(repo);
    EXPECT_EQ(read_text(copy), before);
}

}  // namespace
}  // namespace backuptool::test
