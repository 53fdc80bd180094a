// Drive actions: mounting, unmounting, ejecting (the rest of the disk cleared, the disk
// powered off) and unlocking encrypted drives with udisksctl on jobs; the unlock dialog,
// passphrases kept in the keyring and known drives unlocked by themselves; the command-line
// run that unlocks every saved drive.
#pragma once

#include <string>
#include <string_view>

#include "apps/veska_files/core/state.hpp"

namespace veska_files {

// The blocking work of one action. `failed` names the step that failed ("unmount", "lock",
// "power off", "mount"; empty when no named step failed); `path` is the mount point reached.
struct Drive_Result {
    std::string path, err;
    std::string_view failed;
};
// `secret` is the passphrase of an Unlock (wiped by the caller); a non-empty `remember`
// saves it under that UUID once the opened volume is mounted. Interactive calls may ask
// for authentication and wait 180 s; others never ask and wait 60 s.
Drive_Result drive_run(Drive_Op op, const std::string& dev, const std::string& disk, bool interactive,
                       const std::string& lock_dev, std::string_view secret, const std::string& remember);
// Mounts one block device: the mount point and an empty error, or "" and the reason.
struct Mounted {
    std::string path, err;
};
Mounted mount_block(const std::string& device, bool interactive);
// The opened device an unlock's output names ("Unlocked /dev/sdb1 as /dev/dm-0."), "".
std::string unlocked_as(std::string_view output);

Cmd drive_row(State& s, std::int64_t index, std::int64_t gen);
Cmd drive_act(State& s, Drive_Op op, std::int64_t index, std::int64_t gen);
// Starts the action on the drive at `index` of the list; the job takes `secret`.
Cmd drive_start(State& s, Drive_Op op, std::size_t index, secret::Bytes secret, std::string remember, bool automatic);
Cmd drive_finished(State& s, msg::Drive_Finished& m);

// The unlock dialog.
void unlock_start(State& s, std::size_t index);
void unlock_clear(Window& w);
Cmd unlock_confirm(State& s);
void unlock_cancel(State& s);

// Saved passphrases: keyring items of the service "tanvo-files-luks" by the container's
// UUID. Blocking, for job threads and the command-line run; empty when none or the keyring
// can't be reached.
secret::Bytes luks_lookup(const std::string& uuid);
void luks_store(const std::string& uuid, std::string_view passphrase);
// One lookup job for each locked container with a UUID that was not locked in `before`.
Cmd luks_lookups(const std::vector<Removable>& before, const std::vector<Removable>& now);
Cmd luks_found(State& s, msg::Luks_Found& m);

// tanvo-files --unlock-drives: every locked drive with a saved passphrase unlocked and
// mounted, one line each on standard error.
void unlock_drives();

}  // namespace veska_files
