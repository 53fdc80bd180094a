// Drive actions through udisksctl, each judged by its exit status, the unlock dialog and
// the passphrases kept in the keyring.
#include "apps/veska_files/places/drive_ops.hpp"

#include <cstdio>
#include <format>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/run/run.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"
#include "veska/run/secret.hpp"

namespace veska_files {

namespace {

// Part of the key under which passphrases are stored and looked up, so changing it would leave the
// saved ones unfound.
constexpr std::string_view luks_service = "tanvo-files-luks";

std::string_view trim(std::string_view s) {
    constexpr std::string_view blank = " \t\r\n";
    const std::size_t a = s.find_first_not_of(blank);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(blank) - a + 1);
}

// The text after the first `sep` of a line, trimmed, one trailing "." taken off.
std::string after(std::string_view line, std::string_view sep) {
    // The line must contain sep, which callers check first, as a failed find would give a
    // meaningless offset. "Mounted /dev/sdb1 at /media/stick." with " at " gives "/media/stick".
    std::string_view rest = trim(line.substr(line.find(sep) + sep.size()));
    if (rest.ends_with('.')) rest.remove_suffix(1);
    return std::string(trim(rest));
}

// An interactive run may have to wait for someone to answer an authorization prompt, so it gets
// three minutes instead of one.
std::chrono::seconds limit_of(bool interactive) {
    return std::chrono::seconds(interactive ? 180 : 60);
}

// "udisksctl VERB -b DEVICE [--no-user-interaction]", every word quoted once.
std::string udisks_line(std::string_view verb, const std::string& device, bool interactive, std::string_view extra = {}) {
    // exec makes udisksctl take the shell's place, so the exit status is its own.
    std::string line = "exec udisksctl ";
    line += verb;
    line += " -b ";
    line += spawn::sh_quote(device);
    // Appended unquoted, so it has to be shell-ready text that begins with a space.
    line += extra;
    if (!interactive) line += " --no-user-interaction";
    return line;
}

// name is a view and outlives the call that made it, so it must point at a string literal. It ends
// up in Drive_Result::failed, which drive_finished compares with "unmount" and "lock".
struct Step_Failure {
    std::string_view name;
    std::string reason;
};

// One step of an unmount, lock or power-off: done when udisksctl exits with 0 (or, for an
// unmount, says the device is not mounted).
std::optional<Step_Failure> step(std::string_view verb, const std::string& device, bool interactive,
                                 std::string_view name) {
    Sh_Output out = run_sh_secret(udisks_line(verb, device, interactive), {}, limit_of(interactive));
    if (out.ok()) return std::nullopt;
    // A device that is already unmounted is in the state the caller wants, so the steps after it
    // can go on.
    if (verb == "unmount" && out.text.find("not mounted") != std::string::npos) return std::nullopt;
    return Step_Failure{name, udisks_error(out_lines(out.text))};
}

// Before an eject: every other mounted partition of the disk unmounted, then every other
// opened encrypted volume on it locked, each from the last line of lsblk's listing up.
std::optional<Step_Failure> unmount_rest_of_disk(const std::string& dev, const std::string& disk,
                                                 const std::string& lock_dev, bool interactive) {
    // The options ask for raw output without a heading and with full device paths, which is the
    // form the split below relies on.
    const std::vector<std::string> lines =
        capture_argv({"lsblk", "-rnpo", "NAME,TYPE,PKNAME,MOUNTPOINT", disk}, 10);
    struct Row {
        std::string name, type, parent, mount;
    };
    std::vector<Row> rows;
    for (const std::string& line : lines) {
        // NAME TYPE PKNAME MOUNTPOINT, split at single spaces; the mount point is the rest
        std::vector<std::string_view> f;
        std::string_view rest = line;
        // Consecutive spaces have to count as an empty field. "/dev/sdb disk  " has no parent and
        // no mount point, and skipping blanks would shift the columns. The loop always yields
        // three fields, with empty ones for a short line.
        while (f.size() < 3) {
            const std::size_t sp = rest.find(' ');
            f.push_back(rest.substr(0, sp));
            rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
        }
        rows.push_back({lsblk_unescape(f[0]), std::string(f[1]), lsblk_unescape(f[2]), lsblk_unescape(rest)});
    }
    // lsblk lists a device before what lies on it, so going backwards reaches the inner ones
    // first. dev is left to the caller, and "[SWAP]" is a marker, not a mount point.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (r->name != dev && !r->mount.empty() && r->mount != "[SWAP]")
            if (auto f = step("unmount", r->name, interactive, "unmount")) return f;
    // Runs after all the unmounts, since a volume in use can't be locked. The lock goes to the
    // parent, the encrypted partition, and not to the opened device in the row. lock_dev is left
    // to the caller.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (r->type == "crypt" && !r->parent.empty() && r->parent != lock_dev)
            if (auto f = step("lock", r->parent, interactive, "lock")) return f;
    return std::nullopt;
}

// The job's own copies of the row's fields, so a new scan of the drives can't change them while it
// runs. automatic, leave and win are passed on to drive_finished.
struct Drive_Job {
    Drive_Op op = Drive_Op::Mount;
    std::string dev, disk, lock_dev, remember;
    secret::Bytes secret;
    bool automatic = false, leave = false;
    std::int64_t win = 0;
};

void drive_work(veska::Job& job) {
    Drive_Job* d = veska::job_peek<Drive_Job>(job.data);
    if (!d) return;
    // A view of the job's own secret, so the wipe has to wait until drive_run has returned.
    const std::string_view pass(reinterpret_cast<const char*>(d->secret.data()), d->secret.size());
    Drive_Result r = drive_run(d->op, d->dev, d->disk, !d->automatic, d->lock_dev, pass, d->remember);
    secret::wipe(d->secret);
    msg::Drive_Finished out;
    out.op = d->op;
    out.path = std::move(r.path);
    out.err = std::move(r.err);
    out.failed = std::string(r.failed);
    out.automatic = d->automatic;
    out.leave = d->leave;
    out.win = d->win;
    veska::job_post(job, Msg(std::move(out)));
}

void luks_lookup_work(veska::Job& job) {
    const std::string* uuid = veska::job_peek<std::string>(job.data);
    if (!uuid) return;
    msg::Luks_Found out;
    // The uuid goes back with the passphrase because luks_found has to find the drive again by it.
    out.uuid = *uuid;
    out.pass = luks_lookup(*uuid);
    veska::job_post(job, Msg(std::move(out)));
}

std::string or_none(const std::string& err) {
    return err.empty() ? std::string("no reason given") : err;
}

// Storing and looking up both fill the operation here, which keeps service, account and attributes
// the same for both. If they differed, a stored passphrase wouldn't be found again.
void luks_op(veska::Secret_Op& op, veska::Cmd_Kind kind, const std::string& uuid) {
    op.kind = kind;
    op.service = std::string(luks_service);
    op.account = uuid;
    op.attrs = {{"service", std::string(luks_service)}, {"uuid", uuid}};
    op.label = "Tanvo Files (encrypted drive)";
    op.prompt_limit_ms = 5000;
}

}  // namespace

// The last line with " as " wins. "Unlocked /dev/sdb1 as /dev/dm-0." gives "/dev/dm-0", and an
// empty result is what drive_run takes for a failed unlock.
std::string unlocked_as(std::string_view output) {
    std::string found;
    for (std::string_view line : out_lines(output))
        if (line.find(" as ") != std::string_view::npos) found = after(line, " as ");
    return found;
}

// Success is read from the output, as the mount point is needed anyway: the line that starts with
// "Mounted" and has " at " in it. Either path or err is filled in, and a missing path means
// failure.
Mounted mount_block(const std::string& device, bool interactive) {
    Sh_Output out = run_sh_secret(udisks_line("mount", device, interactive), {}, limit_of(interactive));
    const auto lines = out_lines(out.text);
    for (std::string_view line : lines)
        if (line.size() >= 7 && line.starts_with("Mounted") && line.find(" at ") != std::string_view::npos)
            return {after(line, " at "), {}};
    return {{}, udisks_error(lines)};
}

// Does the whole action and blocks until it is over, so it is called from a job or from
// unlock_drives. In the result, failed names the step that went wrong where the caller has to tell
// steps apart.
Drive_Result drive_run(Drive_Op op, const std::string& dev, const std::string& disk, bool interactive,
                       const std::string& lock_dev, std::string_view secret, const std::string& remember) {
    Drive_Result r;
    switch (op) {
        case Drive_Op::Mount: {
            Mounted m = mount_block(dev, interactive);
            r.path = std::move(m.path);
            r.err = std::move(m.err);
            return r;
        }
        case Drive_Op::Unmount:
        case Drive_Op::Eject: {
            std::optional<Step_Failure> f;
            // The rest of the disk goes first, so if another partition is busy, the eject stops
            // with dev still mounted. From here on each step runs only if none has failed:
            // unmount, lock, power off.
            if (op == Drive_Op::Eject && !disk.empty()) f = unmount_rest_of_disk(dev, disk, lock_dev, interactive);
            if (!f) f = step("unmount", dev, interactive, "unmount");
            if (!f && !lock_dev.empty()) f = step("lock", lock_dev, interactive, "lock");
            if (!f && op == Drive_Op::Eject && !disk.empty()) f = step("power-off", disk, interactive, "power off");
            if (f) {
                r.failed = f->name;
                r.err = std::move(f->reason);
            }
            return r;
        }
        case Drive_Op::Unlock: {
            // The passphrase goes in through standard input, which keeps it off the command line,
            // where other processes could read it.
            Sh_Output out =
                run_sh_secret(udisks_line("unlock", dev, interactive, " --key-file /dev/stdin"), secret, limit_of(interactive));
            const std::string opened = unlocked_as(out.text);
            if (opened.empty()) {
                r.err = udisks_error(out_lines(out.text));
                // The output may hold traces of the secret, so it is scrubbed on both ways out,
                // but only after the device name or the error has been copied from it.
                scrub_bytes(out.text);
                return r;
            }
            scrub_bytes(out.text);
            Mounted m = mount_block(opened, interactive);
            if (m.path.empty()) {
                // Tells drive_finished that the unlocking itself worked. After a failed unlock,
                // failed stays empty.
                r.failed = "mount";
                r.err = std::move(m.err);
                return r;
            }
            // Reached after both the unlock and the mount have worked, so a wrong passphrase isn't
            // saved. An empty remember means that the user didn't ask for it.
            if (!remember.empty()) luks_store(remember, secret);
            r.path = std::move(m.path);
            return r;
        }
    }
    return r;
}

Cmd drive_start(State& s, Drive_Op op, std::size_t index, secret::Bytes secret, std::string remember, bool automatic) {
    if (index >= s.removables.size()) return {};
    const Removable& r = s.removables[index];
    Drive_Job d;
    d.op = op;
    d.dev = r.dev;
    d.disk = r.disk;
    d.lock_dev = r.lock_dev;
    d.remember = std::move(remember);
    d.secret = std::move(secret);
    d.automatic = automatic;
    // Notes now whether the window is showing this drive, because after the unmount the row may no
    // longer tell.
    d.leave = (op == Drive_Op::Unmount || op == Drive_Op::Eject) && removable_at(s, s.win->path) == std::int64_t(index);
    d.win = s.win->id;
    // Automatic jobs aren't counted, and drive_finished skips them in the same way. The two
    // conditions must match or the count drifts.
    if (!automatic) ++s.drive_jobs;
    return veska::job<Msg>(drive_work, veska::job_data(std::move(d)), {});
}

Cmd drive_row(State& s, std::int64_t index, std::int64_t gen) {
    // A position is valid only for the list it was drawn from. A matching generation shows that
    // the list hasn't been replaced since.
    if (gen != s.removables_gen || index < 0 || std::size_t(index) >= s.removables.size()) return {};
    const Removable& r = s.removables[std::size_t(index)];
    if (r.locked) {
        unlock_start(s, std::size_t(index));
        return {};
    }
    if (!r.mountpoint.empty()) return go_to(s, r.mountpoint);
    return drive_start(s, Drive_Op::Mount, std::size_t(index), {}, {}, false);
}

Cmd drive_act(State& s, Drive_Op op, std::int64_t index, std::int64_t gen) {
    s.win->side_ctx = false;
    if (gen != s.removables_gen || index < 0 || std::size_t(index) >= s.removables.size()) {
        push_toast(s, "The drives changed just then. Try again.", veska::Tone::Neutral);
        return {};
    }
    if (op == Drive_Op::Unlock) {
        unlock_start(s, std::size_t(index));
        return {};
    }
    return drive_start(s, op, std::size_t(index), {}, {}, false);
}

// Each outcome refreshes the devices, since even a failed action may have changed something, such
// as a drive unlocked but not mounted.
Cmd drive_finished(State& s, msg::Drive_Finished& m) {
    if (!m.automatic && s.drive_jobs > 0) --s.drive_jobs;
    Cmd refresh = devices_refresh(s);
    Cmd next;
    if (m.op == Drive_Op::Mount || m.op == Drive_Op::Unlock) {
        if (!m.path.empty()) {
            // An automatic unlock leaves the window where it is and just says so. If it fails,
            // nothing is shown, as the user didn't ask for it.
            if (m.automatic)
                push_toast(s, "An encrypted drive was unlocked with its saved passphrase.", veska::Tone::Neutral);
            else
                next = go_to(s, m.path);
        } else if (!m.automatic) {
            if (m.failed == "mount")
                push_toast(s, std::format("The drive unlocked, but couldn't be mounted: {}", or_none(m.err)),
                           veska::Tone::Warning);
            else
                push_toast(s,
                           std::format("Couldn't {}: {}", m.op == Drive_Op::Unlock ? "unlock the drive" : "mount the drive",
                                       or_none(m.err)),
                           veska::Tone::Warning);
        }
        return veska::batch(std::move(refresh), std::move(next));
    }
    // The drive is still mounted here, so the window stays even if leave is set. After a failed
    // lock or power-off the folder is already gone, and the window does go home.
    if (m.failed == "unmount") {
        push_toast(s, std::format("Couldn't unmount the drive: {}", or_none(m.err)), veska::Tone::Warning);
        return refresh;
    }
    if (!m.failed.empty())
        push_toast(s,
                   std::format("The drive is unmounted, but couldn't {}: {}", m.failed == "lock" ? "lock it" : "power it off",
                               or_none(m.err)),
                   veska::Tone::Warning);
    else if (m.op == Drive_Op::Eject)
        push_toast(s, "The drive can be unplugged now.", veska::Tone::Success);
    if (m.leave) next = go_to(s, s.home);
    return veska::batch(std::move(refresh), std::move(next));
}

void unlock_clear(Window& w) {
    w.unlock_dev.clear();
    w.unlock_uuid.clear();
    w.unlock_title.clear();
    veska::text_wipe(w.unlock_pass);
}

void unlock_start(State& s, std::size_t index) {
    Window& w = *s.win;
    // Cleared first, so a passphrase typed for another drive can't carry over. index isn't checked
    // here; drive_row and drive_act do that before calling.
    unlock_clear(w);
    const Removable& r = s.removables[index];
    w.unlock_dev = r.dev;
    w.unlock_uuid = r.uuid;
    w.unlock_title = std::format("{} · {}", r.label, r.size);
    w.unlock_remember = false;
    w.unlock_open = true;
    w.side_ctx = false;
}

void unlock_cancel(State& s) {
    s.win->unlock_open = false;
    unlock_clear(*s.win);
}

Cmd unlock_confirm(State& s) {
    Window& w = *s.win;
    const std::string_view typed = veska::text_view(w.unlock_pass);
    if (!w.unlock_open || typed.empty()) return {};
    // The drives may have been listed anew while the dialog was open, so the row is searched by
    // device instead of by a remembered index. at keeps the list's size if no locked drive
    // matches.
    std::size_t at = s.removables.size();
    for (std::size_t i = 0; i < s.removables.size(); ++i)
        if (s.removables[i].locked && s.removables[i].dev == w.unlock_dev) {
            at = i;
            break;
        }
    Cmd c;
    if (at < s.removables.size()) {
        // Copied out because typed is a view of the field that unlock_clear wipes below.
        secret::Bytes pass(typed.begin(), typed.end());
        c = drive_start(s, Drive_Op::Unlock, at, std::move(pass), w.unlock_remember ? w.unlock_uuid : std::string(),
                        false);
    } else {
        push_toast(s, "That drive isn't there any more.", veska::Tone::Neutral);
    }
    w.unlock_open = false;
    unlock_clear(w);
    return c;
}

// Empty bytes stand for no usable passphrase, whatever the reason. The call waits for the keyring,
// which is why the app's own lookups run in luks_lookup_work.
secret::Bytes luks_lookup(const std::string& uuid) {
    veska::Secret_Op op;
    luks_op(op, veska::Cmd_Kind::Secret_Get, uuid);
    veska::secret_run(op);
    if (op.status != veska::Secret_Status::Ok) return {};
    return secret::Bytes(op.value.begin(), op.value.end());  // op wipes its own bytes
}

void luks_store(const std::string& uuid, std::string_view passphrase) {
    veska::Secret_Op op;
    luks_op(op, veska::Cmd_Kind::Secret_Set, uuid);
    op.value.assign(passphrase.begin(), passphrase.end());
    veska::secret_run(op);
}

Cmd luks_lookups(const std::vector<Removable>& before, const std::vector<Removable>& now) {
    std::vector<Cmd> jobs;
    for (const Removable& r : now) {
        if (!r.locked || r.uuid.empty()) continue;
        bool was = false;
        // A drive counts as new unless the previous list already had it locked. With A locked
        // before, and A and B locked now, only B is looked up, so a refresh doesn't repeat
        // lookups.
        for (const Removable& b : before) was = was || (b.locked && b.uuid == r.uuid);
        if (!was) jobs.push_back(veska::job<Msg>(luks_lookup_work, veska::job_data(r.uuid), {}));
    }
    Cmd all;
    for (Cmd& j : jobs) all = veska::batch(std::move(all), std::move(j));
    return all;
}

Cmd luks_found(State& s, msg::Luks_Found& m) {
    if (m.pass.empty()) return {};
    // The lookup took time, so the drive is found again by uuid and must still be locked. remember
    // is passed empty because the passphrase came from the keyring already.
    for (std::size_t i = 0; i < s.removables.size(); ++i)
        if (s.removables[i].locked && s.removables[i].uuid == m.uuid)
            return drive_start(s, Drive_Op::Unlock, i, std::move(m.pass), {}, true);
    secret::wipe(m.pass);
    return {};
}

// Works without State, windows or jobs: it scans, looks up and unlocks one drive after another,
// and reports on stderr. Prompts are turned off, and drives without a saved passphrase are passed
// over silently.
void unlock_drives() {
    for (const Removable& r : removables_scan()) {
        if (!r.locked || r.uuid.empty()) continue;
        secret::Bytes pass = luks_lookup(r.uuid);
        if (pass.empty()) continue;
        const std::string_view p(reinterpret_cast<const char*>(pass.data()), pass.size());
        Drive_Result got = drive_run(Drive_Op::Unlock, r.dev, r.disk, false, r.lock_dev, p, {});
        secret::wipe(pass);
        const std::string& name = r.label.empty() ? r.dev : r.label;
        if (!got.path.empty())
            std::fprintf(stderr, "tanvo-files: unlocked %s at %s\n", name.c_str(), got.path.c_str());
        else
            std::fprintf(stderr, "tanvo-files: couldn't unlock %s: %s\n", name.c_str(), got.err.c_str());
    }
}

}  // namespace veska_files
