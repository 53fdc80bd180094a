// backup by hand: the summary, the documents kept beside the files, the exclusions given,
// and the ways it fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "apps/backupcore/backupcore.hpp"
#include "apps/tanvo-backup/networks.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"
#include "testkit/env.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

// Backs up a small made-up home folder through the tool's command line, with the password on
// standard input, and then opens the repository directly to see what was stored. SetUp writes four
// files of 5, 4, 3 and 4 bytes, and the counts and sizes the tests expect rest on exactly these.
// The helpers open and close the repository on each call, so none of them keeps it open while the
// tool runs. Later tests build on several backups in a row, where the order of writing files,
// backing up and checking decides the outcome.
struct Backup_Cmd : ::testing::Test {
    Desk desk;
    std::string repo;
    void SetUp() override {
        repo = (desk.dir.path / "disk/Tanvo Backups").string();
        make_repo(repo);
        write_text(desk.home + "/Documents/a.txt", "alpha");
        write_text(desk.home + "/Videos/film.mp4", "film");
        write_text(desk.home + "/Music/disc.iso", "iso");
        write_text(desk.home + "/Music/song.ogg", "song");
    }
    Ran backup(std::vector<std::string> more = {}) {
        // The extra words go after the repository, so options may follow it on the command line.
        std::vector<std::string> args = {"--password-stdin", "backup", repo};
        args.insert(args.end(), more.begin(), more.end());
        return desk.tool(args, password + "\n");
    }
    backupcore::Snapshot newest() {
        auto r = open_repo(repo);
        auto list = backupcore::snapshots(*r);
        backupcore::repo_close(r);
        EXPECT_FALSE(list.empty());
        // The last snapshot in the list is taken as the newest. With none at all the test is
        // marked as failed, and a blank one is returned so that back() isn't called on an empty
        // list.
        return list.empty() ? backupcore::Snapshot{} : list.back();
    }
    // hex has to be a well-formed object id, because the parsed value is used unchecked. A failed
    // read gives an empty string, which then fails the caller's comparison.
    std::string object(const std::string& hex) {
        auto r = open_repo(repo);
        backupcore::Reader reader(*r);
        auto bytes = backupcore::read_object(reader, *backupcore::parse_id(hex));
        reader_destroy(reader);
        backupcore::repo_close(r);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
};

TEST_F(Backup_Cmd, KeepsTheManifestSecretsAndConnections) {
    desk.start_keyring();
    desk.start_nm(R"({"scene": "refusing"})");
    ASSERT_TRUE(desk.store_secret("pw", {"service", "mail"}, "Mail"));
    // An option the tool doesn't know doesn't stop the backup: it still ends with 0.
    Ran r = backup({"--mispelt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four files, 5 + 4 + 3 + 4 = 16 bytes. On a first backup all of them are new, which is what
    // the next check looks for.
    EXPECT_TRUE(r.out.starts_with("Backed up 4 files (16 B) in ")) << r.out;
    EXPECT_NE(r.out.find(": 4 new or changed (16 B read), "), std::string::npos) << r.out;
    // The refused password is told on standard error while the status stays 0: the backup itself
    // succeeded.
    EXPECT_EQ(r.err,
              "The passwords of Office Wi-Fi couldn't be read (NetworkManager gives them only to an administrator "
              "signed in at this computer): after a restore, they'll be asked for.\n");
    auto snap = newest();
    EXPECT_TRUE(object(snap.manifest).starts_with("{"));
    EXPECT_NE(object(snap.secrets).find("\"label\":\"Mail\""), std::string::npos);
    auto nets = net_parse(object(snap.networks));
    ASSERT_TRUE(nets);
    ASSERT_EQ(nets->size(), 1u);
    // The connection is kept although its secrets were refused, and missing names the setting to
    // ask for after a restore.
    EXPECT_EQ((*nets)[0].missing, std::vector<std::string>{"802-11-wireless-security"});
}

TEST_F(Backup_Cmd, ExclusionsGivenAndNetworksLeftOut) {
    desk.start_nm(R"({"scene": "export"})");
    // The last --exclude has nothing after it and adds nothing, which the exact count of
    // exclusions below confirms.
    Ran r = backup({"--exclude", "Videos", "--no-networks", "--exclude", "*.iso", "--exclude"});
    ASSERT_EQ(r.status, 0) << r.err;
    // film.mp4 and disc.iso are left out, so a.txt and song.ogg remain: 5 + 4 = 9 bytes.
    EXPECT_TRUE(r.out.starts_with("Backed up 2 files (9 B)")) << r.out;
    EXPECT_EQ(r.err, "");
    auto snap = newest();
    EXPECT_EQ(snap.networks, "");
    EXPECT_EQ(snap.secrets, "");  // no keyring here
    ASSERT_GE(snap.excludes.size(), 2u);
    // The patterns given follow the built-in ones in the order they were typed, so they are the
    // last two.
    EXPECT_EQ(snap.excludes[snap.excludes.size() - 2], "Videos");
    EXPECT_EQ(snap.excludes.back(), "*.iso");
    EXPECT_EQ(snap.excludes.size(), backupcore::builtin_excludes().size() + 2);

    // The setting leaves the networks out just as the option does. Emptying the settings
    // afterwards brings them back, which shows the setting was the cause.
    desk.settings("networks=false\n");
    ASSERT_EQ(backup({"--home", desk.home}).status, 0);
    EXPECT_EQ(newest().networks, "");
    desk.settings("");
    ASSERT_EQ(backup().status, 0);
    EXPECT_NE(newest().networks, "");
}

TEST_F(Backup_Cmd, UnreadableFilesAreListedAfterTheSummary) {
    // Root reads files whatever their permissions, so the unreadable file wouldn't be one. The
    // test runs itself again as an ordinary user and takes over that result.
    if (::geteuid() == 0) {
        auto run = rerun_unprivileged("Backup_Cmd.UnreadableFilesAreListedAfterTheSummary");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    write_text(desk.home + "/Documents/secret.txt", "hidden");
    fs::permissions(desk.home + "/Documents/secret.txt", fs::perms::none);
    Ran r = backup();
    // A file that can't be read is reported but doesn't make the backup fail.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nLeft out because they couldn't be read (1):\n  Documents/secret.txt — "), std::string::npos)
        << r.out;
}

TEST_F(Backup_Cmd, AnotherWriterStopsIt) {
    auto held = open_repo(repo);
    // The lock is held through a handle of the test's own, so the tool meets a repository that is
    // already being written to.
    ASSERT_EQ(backupcore::lock_writes(*held), backupcore::Error::None);
    Ran r = backup();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("The backup didn't finish: ")) << r.err;
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    EXPECT_EQ(r.out, "");
    backupcore::repo_close(held);
    auto r2 = open_repo(repo);
    // Being turned away must leave nothing behind: no snapshot was recorded.
    EXPECT_TRUE(backupcore::snapshots(*r2).empty());
    backupcore::repo_close(r2);
}

TEST_F(Backup_Cmd, ShowListsWhatWasKeptButNoSecret) {
    desk.start_keyring();
    desk.start_nm(R"({"scene": "export"})");
    ASSERT_TRUE(desk.store_secret("S3CR3T-VALUE", {"service", "mail", "account", "ann"}, "Mail"));
    // One backup serves all the views below, because show only reads it.
    ASSERT_EQ(backup().status, 0);
    auto show = [&](std::vector<std::string> words) {
        std::vector<std::string> args = {"--password-stdin", "show", repo};
        args.insert(args.end(), words.begin(), words.end());
        return desk.tool(args, password + "\n");
    };
    Ran nets = show({"latest", "networks"});
    ASSERT_EQ(nets.status, 0) << nets.err;
    // Each line gives the name, the kind and the settings whose secrets were kept. Cafe and Office
    // Wi-Fi both have none, but only Office Wi-Fi had some that were refused, and the line tells
    // the two apart.
    EXPECT_EQ(nets.out,
              "Home  (Wi-Fi, secrets kept: 802-11-wireless-security)\n"
              "Cafe  (Wi-Fi, no secrets of its own)\n"
              "Office Wi-Fi  (Wi-Fi, no secrets of its own; couldn't be read: 802-11-wireless-security)\n"
              "wg0  (WireGuard, secrets kept: wireguard)\n"
              "Office  (VPN, secrets kept: vpn)\n"
              "Wired 802.1X  (wired, secrets kept: 802-1x)\n");
    // Words are matched exactly, so "SECRETS" and, further down, "Apps" both end up at the
    // secrets.
    Ran secrets = show({"latest", "SECRETS"});
    ASSERT_EQ(secrets.status, 0) << secrets.err;
    EXPECT_NE(secrets.out.find("Mail  (map["), std::string::npos) << secrets.out;
    EXPECT_NE(secrets.out.find("account=ann"), std::string::npos) << secrets.out;
    EXPECT_EQ(show({"latest", "Apps"}).out, secrets.out);
    Ran apps = show({"latest", "apps"});
    EXPECT_EQ(apps.status, 0);
    EXPECT_TRUE(apps.out.starts_with("{\n\t\"v\": 1,")) << apps.out;
    // No byte of any secret, as text or as its base64.
    for (const Ran* r : {&nets, &secrets, &apps})
        for (const char* s : {"S3CR3T", "UzNDUjNU", "home-psk", "WG-PRIVATE", "PSK-A", "vpn-pass", "eap-pass"})
            EXPECT_EQ(r->out.find(s), std::string::npos) << s;

    Ran usage = show({"latest"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.err.starts_with("usage:"));
    // This newer backup becomes "latest" and has no networks document, so show has to say so and
    // not fall back on the older one.
    ASSERT_EQ(backup({"--no-networks"}).status, 0);
    Ran none = show({"latest", "networks"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "That backup didn't keep one.\n");
    // No backup answers to this date, so show stops at picking the snapshot.
    Ran nothing = show({"1999-01-01", "apps"});
    EXPECT_EQ(nothing.status, 1);
}

TEST_F(Backup_Cmd, AMissingHomeFolderIsNamed) {
    const std::string gone = desk.home + "/not-there";
    Ran r = backup({"--home", gone, "--no-networks"});
    // The folder is checked for early enough that no snapshot is recorded for it, as the empty
    // list below shows.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "There's no folder " + gone + " to back up.\n");
    auto opened = open_repo(repo);
    EXPECT_TRUE(backupcore::snapshots(*opened).empty());
    backupcore::repo_close(opened);
}

// The pack holding the data of `path` in the newest backup, as a path on the drive.
std::string pack_holding(const std::string& repo, const std::string& path) {
    auto opened = open_repo(repo);
    // The index has to be loaded first: the chunk is looked up in it further down to learn which
    // pack holds it.
    backupcore::load_index(*opened);
    auto list = backupcore::snapshots(*opened);
    std::string found;
    backupcore::Reader reader(*opened);
    // With no backup at all this is set to Not_Found without a lookup, so the steps after it need
    // only one test for failure.
    auto entry =
        list.empty() ? std::unexpected(backupcore::Error::Not_Found) : backupcore::lookup(reader, list.back(), path);
    // Only the first chunk is followed, which is enough for files of a few bytes. Any step that
    // fails leaves found empty, and the callers check for that.
    auto id = entry && !entry->chunks.empty() ? backupcore::parse_id(entry->chunks[0]) : std::nullopt;
    if (auto at = id ? opened->index.find(*id) : opened->index.end(); at != opened->index.end())
        found = backupcore::pack_path(repo, opened->packs[at->second.pack]);
    reader_destroy(reader);
    backupcore::repo_close(opened);
    return found;
}

// Three backups share their files' data; one pack of it goes. The next backup stores the
// data again, which makes all three whole. A flipped byte is only seen by a full check:
// its repair takes the damaged parts out and the backup after it stores them again.
TEST_F(Backup_Cmd, LostDataIsStoredAgainByTheNextBackupAndRepairTakesDamageOut) {
    auto check = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"--password-stdin", "check", repo};
        args.insert(args.end(), more.begin(), more.end());
        return desk.tool(args, password + "\n");
    };
    // Each file is written after the backup of its turn: b.txt first appears in the second backup,
    // c.txt in the third, and d.txt in none of the three.
    for (const char* extra : {"b.txt", "c.txt", "d.txt"}) {
        ASSERT_EQ(backup({"--no-networks"}).status, 0);
        write_text(desk.home + "/Documents/" + extra, extra);
    }
    const std::string pack = pack_holding(repo, "Documents/a.txt");
    ASSERT_FALSE(pack.empty());
    fs::remove(pack);

    // A quick check already notices a pack that is gone. It names the files hit and suggests
    // --repair, but the next backup mends this without it.
    Ran found = check({});
    EXPECT_EQ(found.status, 1);
    EXPECT_NE(found.out.find("  damaged: Documents/a.txt\n"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find(" --repair\n"), std::string::npos) << found.out;

    Ran again = backup({"--no-networks"});
    ASSERT_EQ(again.status, 0) << again.err;
    // c.txt and b.txt lie in packs of later backups and aren't lost, so the count is 4 + 1 = 5 and
    // not 7.
    EXPECT_EQ(newest().stats.new_files, 5) << again.out;  // the four lost and d.txt
    Ran whole = check({"--full"});
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_NE(whole.out.find("Everything checks out."), std::string::npos) << whole.out;

    // Looked up again because the data of a.txt was stored anew and the earlier path has been
    // removed.
    const std::string second = pack_holding(repo, "Documents/a.txt");
    ASSERT_FALSE(second.empty());
    // The file keeps its name and length and only its content changes, which is why the quick
    // check below still passes and points to --full.
    flip_byte(second, 100);
    Ran quick = check({});
    EXPECT_EQ(quick.status, 0) << "a quick check reads no data: " << quick.out;
    EXPECT_NE(quick.out.find("--full"), std::string::npos) << quick.out;
    // The repair says what it couldn't save: a.txt's data in the backups that held it.
    Ran repaired = check({"--full", "--repair"});
    // The status is 1 although the repair worked, because a file in the older backups is lost for
    // good.
    EXPECT_EQ(repaired.status, 1) << repaired.out;
    EXPECT_NE(repaired.out.find("can't be restored whole"), std::string::npos) << repaired.out;
    EXPECT_NE(repaired.out.find("Repaired:\n"), std::string::npos) << repaired.out;
    EXPECT_NE(repaired.out.find("  1 damaged part taken out of the index"), std::string::npos) << repaired.out;
    EXPECT_NE(repaired.out.find("lost 1 file for good; its record now says so:\n"), std::string::npos) << repaired.out;
    EXPECT_NE(repaired.out.find("Checked again: everything left checks out.\n"), std::string::npos) << repaired.out;
    // a.txt is still in the home folder, so this backup can store again the part that the repair
    // took out.
    ASSERT_EQ(backup({"--no-networks"}).status, 0);
    EXPECT_TRUE(fs::exists(second + ".damaged")) << "the damaged pack is set aside, not deleted";
    Ran clean = check({"--full"});
    // The full check passes again: what was lost is now written in the records, so it no longer
    // counts as damage.
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_NE(clean.out.find("Everything checks out."), std::string::npos) << clean.out;
}

}  // namespace
}  // namespace backuptool::test
