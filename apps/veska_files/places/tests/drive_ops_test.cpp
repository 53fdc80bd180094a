// Drive actions on a udisksctl stand-in that logs its argv and standard input: an eject
// that clears the rest of the disk, unmount failures and "not mounted", the unlock dialog,
// passphrases kept in a real keyring and the drives that unlock by themselves, and the
// command-line unlock run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/places/drive_ops.hpp"
#include "apps/veska_files/places/tests/keyring_rig.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::drive_ops_test {
namespace {

namespace fs = std::filesystem;

// udisksctl VERB -b DEV [...]: each call's argv goes on a line of "calls", its standard
// input into "stdin.N"; "fail-VERB-NAME" makes it print that text on standard error and
// fail; an unlock opens with the passphrase in "pass" and names /dev/dm-0.
constexpr const char* udisksctl_script = R"SH(#!/bin/sh
d="$UD_DIR"
n=0; [ -f "$d/calls" ] && n=$(wc -l < "$d/calls")
echo "$*" >> "$d/calls"
cat > "$d/stdin.$n"
verb=$1; dev=$3; name=$(basename "$dev")
if [ -f "$d/fail-$verb-$name" ]; then cat "$d/fail-$verb-$name" >&2; exit 1; fi
case $verb in
  mount) echo "Mounted $dev at /media/me/$name." ;;
  unlock)
    if [ "$(cat "$d/stdin.$n")" = "$(cat "$d/pass")" ]; then echo "Unlocked $dev as /dev/dm-0."
    else echo "Error unlocking $dev: GDBus.Error:org.freedesktop.UDisks2.Error.Failed: Error unlocking $dev: Failed to activate device: Incorrect passphrase" >&2; exit 1; fi ;;
esac
exit 0
)SH";

// lsblk: the eject's listing of /dev/sdb, and the drive scan's listing from "scan".
constexpr const char* lsblk_script = R"SH(#!/bin/sh
if [ "$1" = -rnpo ]; then
  [ "$2" = NAME,TYPE,PKNAME,MOUNTPOINT ] && [ "$3" = /dev/sdb ] || exit 2
  printf '%s\n' '/dev/sdb disk  ' '/dev/sdb1 part /dev/sdb /media/me/ONE' \
    '/dev/sdb2 part /dev/sdb /media/me/My\x20Two' '/dev/sdb3 part /dev/sdb ' \
    '/dev/mapper/luks-3 crypt /dev/sdb3 /media/me/secret' '/dev/sdb4 part /dev/sdb [SWAP]'
  exit 0
fi
cat "$UD_DIR/scan" 2>/dev/null
)SH";

// Both folder paths are built from t, so t has to be declared before them. env is declared last
// and so is destroyed first, while the folders that PATH and UD_DIR point into still exist.
struct Stand_In {
    testkit::Temp_Dir t{"files-drives"};
    fs::path bin = t.path / "bin", log = t.path / "log";
    testkit::Env_Guard env;
    Stand_In() {
        fs::create_directories(bin);
        fs::create_directories(log);
        write(bin / "udisksctl", udisksctl_script);
        write(bin / "lsblk", lsblk_script);
        fs::permissions(bin / "udisksctl", fs::perms::owner_all);
        fs::permissions(bin / "lsblk", fs::perms::owner_all);
        write(log / "pass", "open sesame");
        // bin stands first so that the scripts shadow an installed udisksctl and lsblk; /usr/bin
        // and /bin stay because the scripts themselves run cat, wc and basename.
        env.set("PATH", bin.string() + ":/usr/bin:/bin");
        env.set("UD_DIR", log.string());
    }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // The lines come back in the order the calls were made, and a log that was never written gives
    // an empty list, which is how a test shows that nothing ran. The script counts the lines
    // before it adds its own, so entry N here belongs to "stdin.N": the first call finds 0 lines
    // and writes stdin.0.
    std::vector<std::string> calls() const {
        std::ifstream in(log / "calls");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Takes the same zero-based number as an index into calls(). The bytes are read unchanged, so
    // a stray newline after a passphrase would show up in a comparison; a call that was not made
    // gives an empty string.
    std::string input(int n) const {
        std::ifstream in(log / ("stdin." + std::to_string(n)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Looks at the newest toast only. An expected empty string therefore stands for "no toast was
// shown".
std::string toast_of(const State& s) {
    return s.win->toasts.empty() ? std::string() : s.win->toasts.back().text;
}

State state_at(const Stand_In& st, std::vector<Removable> drives) {
    fs::create_directories(st.t.path / "home");
    State s = testing::state_for({(st.t.path / "home").string()});
    s.home = (st.t.path / "home").string();
    s.removables = std::move(drives);
    s.removables_gen = 7;
    return s;
}

Removable stick(std::string dev, std::string mount) {
    return {.dev = std::move(dev), .disk = "/dev/sdb", .label = "STICK", .size = "8G", .fstype = "vfat",
            .mountpoint = std::move(mount), .removable = true};
}

// The order of the calls is the point here. The listing has luks-3 opened inside sdb3, so luks-3
// is unmounted before sdb3 can be locked; sdb3 has no mount point of its own and gets no unmount.
// The drive that was clicked, sdb1, comes after the other partitions, and the power-off names the
// whole disk, not a partition.
TEST(Drive_Actions, EjectClearsTheRestOfTheDiskAndPowersItOff) {
    Stand_In st;
    State s = state_at(st, {stick("/dev/sdb1", "/media/me/ONE")});
    s.win->path = "/media/me/ONE/photos";
    // Drive_Act carries the operation, the row's index in removables and the generation of the
    // list that the index refers to.
    testing::settle(s, update(s, Msg(msg::Drive_Act{Drive_Op::Eject, 0, 7})));
    EXPECT_EQ(st.calls(), (std::vector<std::string>{
                              "unmount -b /dev/mapper/luks-3", "unmount -b /dev/sdb2", "lock -b /dev/sdb3",
                              "unmount -b /dev/sdb1", "power-off -b /dev/sdb"}))
        << "the other partitions, the opened volume's container, the drive, then the disk; no swap";
    EXPECT_EQ(toast_of(s), "The drive can be unplugged now.");
    EXPECT_EQ(s.win->toasts.back().tone, veska::Tone::Success);
    EXPECT_EQ(s.win->path, s.home) << "the window showed a folder on the drive";
    // Each job that was started must also be counted down again, or the state would go on looking
    // busy after the eject.
    EXPECT_EQ(s.drive_jobs, 0);
}

TEST(Drive_Actions, UnmountOutcomes) {
    // One failing step for each case. stays tells whether the window is still at the mount point
    // afterwards, which is right only while the drive is still mounted.
    struct Case {
        const char* what;
        Drive_Op op;
        std::vector<std::pair<std::string, std::string>> fail;  // file, text
        std::vector<std::string> calls;
        std::string toast;
        bool stays;
    };
    // The expected toasts also show how udisksctl's text is cut to its reason: "Error unmounting
    // /dev/sdb2: GDBus.Error:…DeviceBusy: Error unmounting /dev/sdb2: target is busy" becomes
    // "target is busy". When the busy partition is sdb2, the run ends there, so sdb3 isn't locked
    // and sdb1 stays mounted. When the power-off fails, sdb1 is already unmounted, so the window
    // leaves it although a toast reports the failure.
    const std::vector<Case> cases = {
        {"already unmounted elsewhere counts as done",
         Drive_Op::Unmount,
         {{"fail-unmount-sdb1", "Error unmounting /dev/sdb1: GDBus.Error:org.freedesktop.UDisks2.Error.NotMounted: "
                                "Device `/dev/sdb1' is not mounted\n"}},
         {"unmount -b /dev/sdb1"},
         "",
         false},
        {"another partition that can't be unmounted stops the eject",
         Drive_Op::Eject,
         {{"fail-unmount-sdb2", "Error unmounting /dev/sdb2: GDBus.Error:org.freedesktop.UDisks2.Error.DeviceBusy: "
                                "Error unmounting /dev/sdb2: target is busy\n"}},
         {"unmount -b /dev/mapper/luks-3", "unmount -b /dev/sdb2"},
         "Couldn't unmount the drive: target is busy",
         true},
        {"a power-off that fails after the unmounts",
         Drive_Op::Eject,
         {{"fail-power-off-sdb", "Error powering off drive: no permission\n"}},
         {"unmount -b /dev/mapper/luks-3", "unmount -b /dev/sdb2", "lock -b /dev/sdb3", "unmount -b /dev/sdb1",
          "power-off -b /dev/sdb"},
         "The drive is unmounted, but couldn't power it off: no permission",
         false},
        {"a failure that says nothing",
         Drive_Op::Unmount,
         {{"fail-unmount-sdb1", ""}},
         {"unmount -b /dev/sdb1"},
         "Couldn't unmount the drive: no reason given",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stand_In st;
        // These files must be there before the update, because the script looks for them at the
        // moment it is called. An empty one still makes the step fail: the script tests that the
        // file exists, not what it holds.
        for (const auto& [file, text] : c.fail) Stand_In::write(st.log / file, text);
        // A status line quoting a name with the old success marker in it is still a failure.
        State s = state_at(st, {stick("/dev/sdb1", "/media/me/ONE")});
        s.win->path = "/media/me/ONE";
        testing::settle(s, update(s, Msg(msg::Drive_Act{c.op, 0, 7})));
        EXPECT_EQ(st.calls(), c.calls);
        EXPECT_EQ(toast_of(s), c.toast);
        EXPECT_EQ(s.win->path == "/media/me/ONE", c.stays);
    }
}

// The error text holds "RC=0" while the script exits with 1. The step must count as failed by its
// exit status, and the words must reach err as they are, less the "Error unmounting /dev/sdb1: "
// in front.
TEST(Drive_Actions, ExitStatusJudgesAStepNotItsWords) {
    Stand_In st;
    Stand_In::write(st.log / "fail-unmount-sdb1", "Error unmounting /dev/sdb1: ZVO_RC=0 busy\n");
    const Drive_Result r = drive_run(Drive_Op::Unmount, "/dev/sdb1", "", true, "", {}, {});
    EXPECT_EQ(r.failed, "unmount");
    EXPECT_EQ(r.err, "ZVO_RC=0 busy");
}

// Two ways for a click to miss: generation 6 against a list of generation 7, which is answered
// with a toast, and row 3 of a one-row list with the right generation. Neither may reach
// udisksctl, so the log is still empty when the valid click on row 0 mounts the drive.
TEST(Drive_Actions, StaleRowsAndMounting) {
    Stand_In st;
    State s = state_at(st, {stick("/dev/sdb1", "")});
    testing::settle(s, update(s, Msg(msg::Drive_Act{Drive_Op::Mount, 0, 6})));
    EXPECT_EQ(toast_of(s), "The drives changed just then. Try again.");
    testing::settle(s, update(s, Msg(msg::Drive_Row{3, 7})));
    EXPECT_TRUE(st.calls().empty()) << "a stale row does nothing";
    testing::settle(s, update(s, Msg(msg::Drive_Row{0, 7})));
    EXPECT_EQ(st.calls(), (std::vector<std::string>{"mount -b /dev/sdb1"}));
    EXPECT_EQ(s.win->path, "/media/me/sdb1") << "the mount point without its full stop";
    // Written after the first mount has succeeded, so that the same device fails on its second
    // try.
    Stand_In::write(st.log / "fail-mount-sdb1", "Error mounting /dev/sdb1: GDBus.Error:x.Failed: wrong fs type\n");
    s.removables = {stick("/dev/sdb1", "")};  // the scan after the mount found no drives
    // The rescan after the mount may have moved the generation on, so the current one is sent
    // instead of 7.
    testing::settle(s, update(s, Msg(msg::Drive_Row{0, s.removables_gen})));
    EXPECT_EQ(toast_of(s), "Couldn't mount the drive: wrong fs type");
}

// The uuid is the key under which the keyring holds the passphrase. There is no mount point, as a
// locked container has none until it is opened.
Removable locked_drive() {
    return {.dev = "/dev/sdc1", .disk = "/dev/sdc", .label = "Encrypted drive", .size = "32G", .fstype = "crypto_LUKS",
            .removable = true, .locked = true, .uuid = "c0ffee-1"};
}

struct Keyring {
    testing::Keyring_Rig rig;
    Stand_In st;
    std::optional<testkit::Process>& keyring = rig.keyring;
    const std::expected<testkit::Dbus_Session, std::string>& bus = rig.bus;
};

TEST(Drive_Unlock, TypedPassphraseGoesOnStdinAndIsRememberedOnlyWhenAsked) {
    Keyring k;
    ASSERT_TRUE(k.bus && k.keyring);
    Stand_In& st = k.st;
    // Fields are split by single spaces, so an empty column shows as a doubled space. The three
    // spaces after crypto_LUKS are an empty label and an empty mount point before the parent sdc.
    // Each rescan in this test reads this listing and finds the drive again.
    Stand_In::write(st.log / "scan", "sdc disk 64G 1     usb\nsdc1 part 32G 1 crypto_LUKS   sdc  c0ffee-1\n");
    State s = state_at(st, {locked_drive()});
    testing::settle(s, update(s, Msg(msg::Drive_Row{0, 7})));
    ASSERT_TRUE(s.win->unlock_open) << "a locked drive asks for its passphrase";
    EXPECT_EQ(s.win->unlock_title, "Encrypted drive · 32G");
    testing::settle(s, update(s, Msg(msg::Unlock_Confirm{})));
    EXPECT_TRUE(s.win->unlock_open) << "an empty passphrase does nothing";

    // Cancelling wipes what was typed.
    veska::text_set(s.win->unlock_pass, "half typed");
    // Pointer and length are taken before the cancel, because afterwards len is 0 and could not
    // say how many bytes to look at.
    const char* held = s.win->unlock_pass.data;
    const std::int64_t len = s.win->unlock_pass.len;
    testing::settle(s, update(s, Msg(msg::Unlock_Cancel{})));
    EXPECT_FALSE(s.win->unlock_open);
    EXPECT_EQ(s.win->unlock_pass.len, 0);
    // The old bytes may be read only if the field still holds the same buffer; otherwise the
    // memory might have been freed.
    if (held && s.win->unlock_pass.data == held)
        EXPECT_EQ(std::string(held, std::size_t(len)), std::string(std::size_t(len), '\0'));

    // A wrong passphrase: the reason udisksctl gives, nothing saved.
    testing::settle(s, update(s, Msg(msg::Drive_Row{0, 7})));
    ASSERT_TRUE(s.win->unlock_open);
    veska::text_set(s.win->unlock_pass, "wrong one");
    testing::settle(s, update(s, Msg(msg::Unlock_Remember{true})));
    testing::settle(s, update(s, Msg(msg::Unlock_Confirm{})));
    EXPECT_FALSE(s.win->unlock_open);
    EXPECT_EQ(toast_of(s), "Couldn't unlock the drive: Failed to activate device: Incorrect passphrase");
    // Remember was ticked for this try too, so a passphrase must be saved after a successful
    // unlock and not before.
    EXPECT_TRUE(luks_lookup("c0ffee-1").empty());

    // The right one with Remember: unlocked, mounted, opened, saved. The dialog follows the
    // device, whatever the rescan after the failure did to the list.
    ASSERT_FALSE(s.removables.empty());
    testing::settle(s, update(s, Msg(msg::Drive_Row{0, s.removables_gen})));
    ASSERT_TRUE(s.win->unlock_open);
    veska::text_set(s.win->unlock_pass, "open sesame");
    testing::settle(s, update(s, Msg(msg::Unlock_Remember{true})));
    testing::settle(s, update(s, Msg(msg::Unlock_Confirm{})));
    const auto calls = st.calls();
    // Three calls in the whole test: the wrong try, the right one and its mount. The empty confirm
    // and the cancel ran nothing.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "unlock -b /dev/sdc1 --key-file /dev/stdin");
    // The script compares through $(cat …), which drops trailing newlines, so it would accept
    // "open sesame" with a newline after it. This exact comparison would not.
    EXPECT_EQ(st.input(1), "open sesame") << "the passphrase on standard input only";
    // The mount goes to the device that the unlock's output named, without its full stop, and not
    // to the container sdc1.
    EXPECT_EQ(calls[2], "mount -b /dev/dm-0");
    for (const std::string& c : calls) EXPECT_EQ(c.find("sesame"), std::string::npos) << c;
    EXPECT_EQ(s.win->path, "/media/me/dm-0");
    const secret::Bytes saved = luks_lookup("c0ffee-1");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "open sesame");
    EXPECT_TRUE(luks_lookup("c0ffee-2").empty());
}

// A fresh list of drives is enough to start the unlocks; no row is clicked. sdc1 has the right
// passphrase saved, sdc2 an outdated one and sdc3 none, so sdc3 must not appear among the calls.
TEST(Drive_Unlock, KnownDrivesUnlockByThemselves) {
    Keyring k;
    ASSERT_TRUE(k.bus && k.keyring);
    Stand_In& st = k.st;
    luks_store("c0ffee-1", "open sesame");
    luks_store("c0ffee-9", "stale");  // no longer opens its drive
    Removable other = locked_drive();
    other.dev = "/dev/sdc2";
    other.uuid = "c0ffee-9";
    Removable plain = locked_drive();
    plain.dev = "/dev/sdc3";
    plain.uuid = "c0ffee-5";  // nothing saved
    State s = state_at(st, {});
    const std::string start = s.win->path;
    msg::Removables_Loaded list;
    list.items = {locked_drive(), other, plain};
    testing::settle(s, update(s, Msg(std::move(list))));
    std::vector<std::string> unlocks;
    for (const std::string& c : st.calls())
        if (c.starts_with("unlock")) unlocks.push_back(c);
    // Sorted so that the test doesn't depend on which of the two drives is tried first.
    std::ranges::sort(unlocks);
    EXPECT_EQ(unlocks, (std::vector<std::string>{
                           "unlock -b /dev/sdc1 --key-file /dev/stdin --no-user-interaction",
                           "unlock -b /dev/sdc2 --key-file /dev/stdin --no-user-interaction"}));
    std::vector<std::string> said;
    for (const Toast_Item& t : s.win->toasts) said.push_back(t.text);
    EXPECT_EQ(said, (std::vector<std::string>{"An encrypted drive was unlocked with its saved passphrase."}))
        << "the stale passphrase fails quietly";
    EXPECT_EQ(s.win->path, start) << "an automatic unlock opens nothing";
    EXPECT_EQ(s.drive_jobs, 0);
    EXPECT_FALSE(luks_lookup("c0ffee-9").empty()) << "the stale item is left alone";
}

// The real program runs as a child process and finds the scripts and the keyring through the
// environment set here. sdc3 has no saved passphrase and is passed over without a line of output,
// and the failure on sdc2 still leaves the exit status at 0.
TEST(Drive_Unlock, CommandLineRunUnlocksEachSavedDrive) {
    Keyring k;
    ASSERT_TRUE(k.bus && k.keyring);
    Stand_In& st = k.st;
    luks_store("c0ffee-1", "open sesame");
    luks_store("c0ffee-9", "stale");
    // lsblk -rno NAME,TYPE,SIZE,RM,FSTYPE,LABEL,MOUNTPOINT,PKNAME,TRAN,UUID
    Stand_In::write(st.log / "scan",
                    "sdc disk 64G 1     usb\n"
                    "sdc1 part 32G 1 crypto_LUKS Vault  sdc  c0ffee-1\n"
                    "sdc2 part 16G 1 crypto_LUKS   sdc  c0ffee-9\n"
                    "sdc3 part 16G 1 crypto_LUKS Other  sdc  c0ffee-5\n");
    const auto r = testkit::run({(e2e::bin_dir() / "tanvo-files").string(), "--unlock-drives", "--desktop"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "tanvo-files: unlocked Vault at /media/me/dm-0\n"
                     "tanvo-files: couldn't unlock Encrypted drive: Failed to activate device: Incorrect passphrase\n");
    const auto calls = st.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Call 0 unlocks sdc1, call 1 mounts /dev/dm-0 and call 2 tries sdc2, so the passphrases are
    // in inputs 0 and 2.
    EXPECT_EQ(st.input(0), "open sesame");
    EXPECT_EQ(st.input(2), "stale");
}

}  // namespace
}  // namespace veska_files
