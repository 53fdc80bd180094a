// Unlocking backups made by the backup engine with what a person types, the list of
// backups newest first, the one offered first, and the counts of a backup's apps and
// network connections; the update step's handling of the results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_welcome {
namespace {

// The full sentence is compared, not just "some error", so a case expected to fail can't pass
// because the drive was empty or unreadable instead.
const std::string wrong = "That isn't the password or the recovery key for these backups.";

// Reads in binary so the bytes come back unchanged. A file that can't be opened gives an empty
// string, which the config test catches because it then finds no version in it.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Passes the typed text on as bytes, with no trimming or change of case, so any leniency the cases
// show comes from unlock_backups itself.
msg::Unlocked try_unlock(const std::string& root, std::string_view typed) {
    return unlock_backups(root, backupcore::as_bytes(typed));
}

// A backup with an app list and a networks object, stamped at `unix_seconds`.
backupcore::Snapshot backup_with(const std::string& root, const fs::path& home, std::int64_t unix_seconds,
                                 const std::string& host, std::optional<std::string> manifest,
                                 std::optional<std::string> networks) {
    // The handle lives just for this call: it is opened here and closed before the return, so the
    // tests unlock the folder with a handle of their own.
    auto repo = backuptool::test::open_repo(root);
    backupcore::Backup_Options o;
    o.home = home.string();
    o.excludes = std::vector<std::string>{};
    o.host = host;
    // Seconds become nanoseconds in 64 bits: 1767000000 gives about 1.77e18, well under the limit
    // of about 9.22e18.
    o.time = unix_seconds * 1000000000;
    o.manifest = std::move(manifest);
    o.networks = std::move(networks);
    auto snap = backupcore::backup(*repo, o);
    // EXPECT and not ASSERT: an ASSERT returns without a value, which this function can't do, and
    // it would skip closing the repository. A failed backup is reported here and comes back as an
    // empty Snapshot.
    EXPECT_TRUE(snap.has_value()) << repo->why;
    backupcore::repo_close(repo);
    return snap ? *snap : backupcore::Snapshot{};
}

// Member order matters: root and home are built from dir, so dir has to be declared first. The
// repository starts without any backup, and the home holds one file of five bytes, which is where
// the counts of 1 file and 5 bytes in the listing test come from.
struct Backups {
    testkit::Temp_Dir dir{"backups"};
    std::string root = (dir.path / "Tanvo Backups").string();
    fs::path home = dir.path / "home";
    backuptool::test::Made made;
    Backups() {
        fs::create_directories(home);
        // The unnamed stream closes at the end of the statement, so the five bytes are on disk
        // before a backup reads the folder.
        std::ofstream(home / "note.txt") << "hello";
        made = backuptool::test::make_repo(root);
    }
};

// Each text is tried on the same repository, which by then has two more passwords. The outcome is
// checked from both sides, an empty reason and an open repository, so a result can't claim success
// without a handle or give a reason along with one.
TEST(Welcome_Unlock, TheTypedTextOpensAsRecoveryKeyOrPasswordAndNothingElse) {
    Backups b;
    backuptool::test::add_backup(b.root, b.home.string(), 1767000000);
    // A second password that reads as 24 recovery symbols, and one with a trailing blank.
    {
        auto repo = backuptool::test::open_repo(b.root);
        const backupcore::Kdf_Params cheap{64, 1, 4};
        ASSERT_TRUE(backupcore::add_key_file(*repo, backupcore::Key_Kind::Password,
                                             backupcore::as_bytes("ZYXWVUTSRQPNMLKJHGFEDCBA"), cheap));
        // Paired with the cases "blank " and "blank" below: one opens and the other doesn't, which
        // shows that the blank counts as part of the password.
        ASSERT_TRUE(
            backupcore::add_key_file(*repo, backupcore::Key_Kind::Password, backupcore::as_bytes("blank "), cheap));
        backupcore::repo_close(repo);
    }
    // The second and third cases are the same 24 symbols. Taking the dashes, blank and line breaks
    // out of "abcd-efgh jklm..." and raising its case gives the text above it. That leniency
    // belongs to the recovery key alone, as a password with a blank added is refused.
    struct Case {
        std::string typed;
        bool opens;
    } cases[] = {
        {backuptool::test::password, true},
        {"ABCDEFGHJKLMNPQRSTUVWXYZ", true},
        {"abcd-efgh jklm\nnpqr-stuv\r\nwxyz", true},  // lower case, blanks, dashes, line breaks
        {"ZYXWVUTSRQPNMLKJHGFEDCBA", true},           // no recovery key: then the password
        {"blank ", true},
        {"blank", false},  // no trimming
        {backuptool::test::password + " ", false},
        {"ABCDEFGHJKLMNPQRSTUVWXY", false},  // 23 symbols: a wrong password
        {"nothing like it", false},
    };
    // The checks are EXPECTs, so one failing text doesn't hide the results of those after it; the
    // typed text is printed to tell them apart.
    for (const auto& c : cases) {
        auto got = try_unlock(b.root, c.typed);
        EXPECT_EQ(got.why.empty(), c.opens) << c.typed << ": " << got.why;
        EXPECT_EQ(bool(got.repo), c.opens) << c.typed;
        if (!c.opens) {
            EXPECT_EQ(got.why, wrong) << c.typed;
        }
        // The root comes back on failure as well as success, so a result can be matched to the
        // place it was asked about.
        EXPECT_EQ(got.root, b.root);
    }
}

// The steps build on each other: the repository is asked while still empty, then given a backup,
// and its config is altered last because nothing can open it after that.
TEST(Welcome_Unlock, PlacesThatDontOpenSaySo) {
    Backups b;
    // The right password is used, so this answer can't be mistaken for a refused one: the key
    // fits, and there is still nothing to list.
    EXPECT_EQ(try_unlock(b.root, backuptool::test::password).why, "There are no backups on this drive yet.");
    backuptool::test::add_backup(b.root, b.home.string(), 1767000000);
    // A record left over from a backup that didn't finish, and one under another name.
    const fs::path snaps = fs::path(b.root) / "snapshots";
    // Directory order is unspecified, but one backup has been made so far, so the first entry is
    // its record.
    const fs::path record = *fs::directory_iterator(snaps);
    // Both copies have the bytes of a good record. Their content gives no reason to refuse them,
    // so leaving them out has to rest on their names.
    fs::copy_file(record, snaps / "leftover.tmp");
    fs::copy_file(record, snaps / "another-name");
    auto got = try_unlock(b.root, backuptool::test::password);
    EXPECT_EQ(got.snaps.size(), 1u) << "the .tmp record and the misnamed copy are left out";
    // The text typed is wrong as well, yet the answer is about the drive: a place that can't be
    // read is reported before the password is judged.
    EXPECT_EQ(try_unlock((b.dir.path / "nowhere").string(), "x").why,
              "The backups on this drive can't be read. Is it still plugged in?");
    std::string config = slurp(fs::path(b.root) / "config");
    // Finds the key first and then the first '1' behind it, so a '1' elsewhere in the config isn't
    // touched. The digit is swapped in place, which keeps the length and the rest of the text as
    // they were.
    std::size_t v = config.find("\"version\"");
    ASSERT_NE(v, std::string::npos);
    std::size_t digit = config.find('1', v);
    config[digit] = '2';
    // Written through an unnamed stream that closes with the statement; the next unlock therefore
    // reads the whole changed config.
    std::ofstream(fs::path(b.root) / "config", std::ios::trunc) << config;
    got = try_unlock(b.root, backuptool::test::password);
    // The password is still the right one, so the refusal comes from the version alone, and no
    // repository is handed out with it.
    EXPECT_EQ(got.why, "These backups were made by a newer Tanvo. Update this computer first, then try again.");
    EXPECT_FALSE(got.repo);
}

// The three backups are an hour apart and made oldest first. Newest first they become index 0
// desk, 1 laptop, 2 desk, so the order can't be right merely by keeping the order they were made
// in.
TEST(Welcome_Unlock, BackupsAreListedNewestFirstAndThisComputersNewestOffered) {
    Backups b;
    backuptool::test::add_backup(b.root, b.home.string(), 1767000000, "desk");
    backuptool::test::add_backup(b.root, b.home.string(), 1767003600, "laptop");
    backuptool::test::add_backup(b.root, b.home.string(), 1767007200, "desk");
    auto got = try_unlock(b.root, backuptool::test::password);
    ASSERT_EQ(got.snaps.size(), 3u);
    EXPECT_EQ(got.snaps[0].unix_time, 1767007200);
    EXPECT_EQ(got.snaps[2].unix_time, 1767000000);
    EXPECT_EQ(got.snaps[1].host, "laptop");
    EXPECT_EQ(got.snaps[0].files, 1);
    EXPECT_EQ(got.snaps[0].bytes, 5);
    EXPECT_FALSE(got.snaps[0].secrets);
    // The result is an index into the list. As the list runs newest first, the first entry with
    // this host is its newest: desk gives 0, not 2. An unknown host falls back to 0, the newest of
    // all. An empty list gives 0 too, so a caller must check for emptiness before using it as an
    // index.
    EXPECT_EQ(default_backup(got.snaps, "laptop"), 1);
    EXPECT_EQ(default_backup(got.snaps, "desk"), 0);
    EXPECT_EQ(default_backup(got.snaps, "tower"), 0);
    EXPECT_EQ(default_backup({}, "desk"), 0);
}

TEST(Welcome_Count, AppsAndConnectionsOfTheTwoObjects) {
    // Fields not named in `want` keep their defaults. In the first case wireguard and vpn make 2
    // VPNs, ethernet and bridge make 2 wired, and just one connection counts as missing something:
    // an empty "missing" list, or none at all, doesn't count. An empty list of connections is
    // `none`, while an absent one or text that isn't JSON is `broken`.
    struct Case {
        std::string json;
        Nets want;
    } nets[] = {
        {R"({"v":1,"connections":[{"type":"802-11-wireless","missing":["802-11-wireless-security"]},
            {"type":"wireguard","missing":[]},{"type":"vpn"},{"type":"802-3-ethernet"},{"type":"bridge"}]})",
         {.read = true, .wifi = 1, .vpn = 2, .wired = 2, .missing = 1}},
        {R"({"v":1,"connections":[]})", {.read = true, .none = true}},
        {R"({"v":1})", {.read = true, .broken = true}},
        {"not json", {.read = true, .broken = true}},
    };
    for (const auto& c : nets) {
        // nets_of wipes the buffer it is given, so each case gets its own copy and c.json stays
        // readable for the failure message.
        backupcore::Secret text(c.json.begin(), c.json.end());
        Nets n = nets_of(text);
        EXPECT_EQ(
            std::tie(n.read, n.none, n.broken, n.wifi, n.vpn, n.wired, n.missing),
            std::tie(c.want.read, c.want.none, c.want.broken, c.want.wifi, c.want.vpn, c.want.wired, c.want.missing))
            << c.json;
        // Runs for the broken texts too: the bytes have to go whether or not they could be parsed.
        // A buffer that was emptied passes as well as one filled with zeros.
        EXPECT_TRUE(std::ranges::all_of(text, [](std::uint8_t b) { return b == 0; }) || text.empty())
            << "the connections' bytes are wiped once counted";
    }
    Apps a = apps_of(R"({"apt":[{"name":"gimp"},{"name":"vlc"}],"sources":[{"file":"x.list"}],
        "flatpaks":[{"id":"org.a","installation":"system"},{"id":"org.b","installation":"user"}]})");
    // In order: read, not broken, 2 apt packages, 1 source, 2 Flatpaks, of which 1 is installed
    // for the system.
    EXPECT_EQ(std::tie(a.read, a.broken, a.apt, a.sources, a.flatpaks, a.system),
              std::make_tuple(true, false, 2, 1, 2, 1));
    EXPECT_TRUE(a.keyed_sources.empty());
    // Sources that bring their own signing key: a key file, or a key block in the text.
    Apps keyed = apps_of(R"({"apt":[{"name":"gimp"}],"sources":[
        {"file":"/etc/apt/sources.list.d/plain.list","text":"deb https://plain.example/ stable main\n"},
        {"file":"/etc/apt/sources.list.d/vendor.list","text":"deb https://vendor.example/ stable main\n",
         "keys":[{"path":"/etc/apt/keyrings/vendor.gpg","data":"AAAA"}]},
        {"file":"/etc/apt/sources.list.d/inline.sources","text":"Types: deb\nURIs: https://i.example/\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBF\n"}]})");
    // The names come without their folder and in the order of the list. plain.list has no key and
    // is left out; inline.sources has no "keys" entry and is found by the key block in its text.
    EXPECT_EQ(keyed.keyed_sources, (std::vector<std::string>{"vendor.list", "inline.sources"}));
    EXPECT_TRUE(apps_of("[").broken);
}

// An update step that changes nothing: the messages just collect in `delivered`, and the state
// stays as the test left it.
Cmd keep(State&, Msg) {
    return {};
}

// The order is the point: the count is started, then each handle the test holds is dropped, and
// then the job is left to finish. Without a hold of its own, the job would read from a closed
// repository.
TEST(Welcome_Count, TheJobReadsTheBackupsObjectsAndHoldsTheRepositoryOpenUntilItEnds) {
    Backups b;
    backup_with(b.root, b.home, 1767000000, "desk", std::nullopt, std::nullopt);
    auto full = backup_with(b.root, b.home, 1767003600, "desk", R"({"apt":[{"name":"gimp"}],"flatpaks":[]})",
                            R"({"v":1,"connections":[{"type":"vpn","missing":["vpn"]}]})");
    State s;
    auto got = try_unlock(b.root, backuptool::test::password);
    ASSERT_TRUE(got.why.empty()) << got.why;
    s.repo = got.repo;
    s.snaps = got.snaps;
    // Index 0 is the newer backup, the one with both lists.
    s.snap = 0;
    veska_test::Cmd_Runtime<State, Msg> rt(s, keep);
    // `counting` is set while the command is made, not when its job answers, which is why the
    // second call can already return an empty command.
    rt.run(count_apps(s));
    EXPECT_TRUE(s.counting);
    EXPECT_TRUE(count_apps(s).core.kind == veska::Cmd_Kind::None) << "one count at a time";
    // A weak pointer watches the repository without keeping it open. Once `got` and the state have
    // let go, just the job can still own it, so expiry after settling shows that the job released
    // it.
    std::weak_ptr<backupcore::Repo> held = s.repo;
    got.repo.reset();
    forget_backup(s);  // dropped while the count runs: the job keeps it open
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(held.expired()) << "closed once the count let go of it";
    ASSERT_EQ(rt.delivered.size(), 1u);
    auto* counted = std::get_if<msg::Apps_Counted>(static_cast<Msg_Variant*>(&rt.delivered[0]));
    ASSERT_TRUE(counted);
    // The answer carries the backup's name, so it can be matched to the backup it was counted for
    // even if the pick has changed since.
    EXPECT_EQ(counted->name, full.name);
    EXPECT_EQ(std::tie(counted->apps.read, counted->apps.apt, counted->apps.none), std::make_tuple(true, 1, false));
    EXPECT_EQ(std::tie(counted->nets.vpn, counted->nets.missing), std::make_tuple(1, 1));
    // The room its files take on the home's disk: whole blocks of it, at least their bytes.
    const std::int64_t block = backupcore::room_block(xdg::home());
    // Bounds and not one figure, because the block size depends on the disk. With blocks of 4096
    // bytes, for instance, the 5-byte file takes at least 4096.
    EXPECT_GE(counted->room_taken, full.stats.bytes);
    EXPECT_GE(counted->room_taken, full.stats.files * block);
    EXPECT_EQ(counted->room_taken % block, 0);

    // The older backup keeps neither list.
    auto again = try_unlock(b.root, backuptool::test::password);
    auto c = count_backup(*again.repo, again.snaps[1].name, again.snaps[1].manifest, again.snaps[1].networks);
    // A list that was not kept counts as read and `none`, apart from one that is named but can't
    // be loaded, which is `broken` below.
    EXPECT_TRUE(c.apps.read && c.apps.none && !c.apps.broken);
    EXPECT_TRUE(c.nets.read && c.nets.none && !c.nets.broken);
    // -1 keeps "not known" distinct from a measured size of 0.
    EXPECT_EQ(c.room_taken, -1) << "no listing named";
    // An id that names no object in the backups: the list can't be read.
    auto broken = count_backup(*again.repo, "x", std::string(64, 'a'), std::string(64, 'b'));
    EXPECT_TRUE(broken.apps.broken);
    EXPECT_TRUE(broken.nets.broken);
}

// Drives the real update step from the first page to the summary. What a message sets at once is
// checked straight after the send; what a job finds is checked after settle().
TEST(Welcome_Unlock, TheUpdateStepUnlocksThePickedDriveAndMovesOnToTheBackups) {
    Backups b;
    backuptool::test::add_backup(b.root, b.home.string(), 1767000000, "tower");
    backuptool::test::add_backup(b.root, b.home.string(), 1767003600, "desk");
    State s = init();
    // tower made the older of the two backups, so the one offered has to be index 1. With desk as
    // the host, falling back to the newest would look the same as a match.
    s.host = "tower";
    // Has to be set before the drives page is reached, because arriving there starts the search.
    testkit::Env_Guard named{"TANVO_WELCOME_DRIVES", b.dir.path.string()};
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Set_Restore{true});
    rt.send(msg::Go{1});
    EXPECT_EQ(page(s), Page::Restore_Drive);
    EXPECT_TRUE(s.looking) << "arriving at the drives page searches";
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(s, subs);
    EXPECT_TRUE(std::ranges::any_of(subs, [](const auto& sub) { return sub.core.tag == 2; }))
        << "and searches again every two seconds while it shows";
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(s.drives.size(), 1u);
    EXPECT_EQ(s.drive, 0) << "the only place found is picked";
    // Kept so that the same search result can be played back at the end.
    std::vector<Drive> found = s.drives;
    rt.send(msg::Go{1});
    EXPECT_EQ(page(s), Page::Restore_Unlock);
    // Set in the field directly, with no Edited message; that one is sent on its own below to show
    // that it clears the reason.
    veska::text_set(s.password, "not it");
    rt.send(msg::Unlock{});
    EXPECT_TRUE(s.unlocking);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.unlock_why, wrong);
    EXPECT_EQ(page(s), Page::Restore_Unlock);
    rt.send(msg::Edited{});
    EXPECT_EQ(s.unlock_why, "");
    veska::text_set(s.password, backuptool::test::password);
    // The page doesn't turn on this message itself: it turns when the unlock job answers, hence
    // the settle before the check.
    rt.send(msg::Go{1});  // Next on the unlock page unlocks
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(page(s), Page::Restore_Pick);
    ASSERT_EQ(s.snaps.size(), 2u);
    EXPECT_EQ(s.snap, 1) << "this computer's newest";
    // No message asked for this count: the unlock's result started it for the offered backup.
    // Picking index 0 below has to start another, or the summary would show the counts of the
    // wrong backup.
    EXPECT_EQ(s.counted_for, s.snaps[1].name) << "the offered backup is counted";
    EXPECT_TRUE(s.apps.read && s.apps.none);
    rt.send(msg::Pick_Backup{0});
    rt.send(msg::Go{1});
    EXPECT_EQ(page(s), Page::Restore_Summary);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.counted_for, s.snaps[0].name);
    // A folder chosen to look in: one without backups says so, and the chooser is asked for
    // one folder.
    s.folder_note = "old";
    // update is called directly, not through the runtime, so the command can be looked at without
    // a dialog being opened.
    Cmd chooser = update(s, msg::Look_Folder{});
    EXPECT_EQ(s.folder_note, "");
    EXPECT_EQ(chooser.core.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_EQ(chooser.core.dialog.title, "Where are your backups?");
    EXPECT_EQ(chooser.core.dialog.accept_label, "Look here");
    EXPECT_TRUE(chooser.core.dialog.directory);
    rt.send(msg::Look_In{(b.dir.path / "home").string()});
    ASSERT_TRUE(rt.settle());
    // The message names the last part of the path. A folder without backups isn't remembered
    // either, so later searches don't look there.
    EXPECT_EQ(s.folder_note, "There are no Tanvo backups in home.");
    EXPECT_TRUE(s.folders.empty());
    rt.send(msg::Look_In{b.dir.path.string()});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.folders, (std::vector<std::string>{b.dir.path.string()})) << "remembered for every later search";
    EXPECT_EQ(s.drives.size(), 1u) << "the place was listed already";
    EXPECT_TRUE(s.repo) << "and it is the one picked: the backups stay open";
    // The same place found again keeps the pick; a list without it drops the backups.
    rt.send(msg::Drives_Found{found});
    EXPECT_TRUE(s.repo);
    rt.send(msg::Drives_Found{});
    EXPECT_EQ(s.drive, -1);
    EXPECT_FALSE(s.repo);
    EXPECT_EQ(s.password.len, 0);
}

}  // namespace
}  // namespace veska_welcome
