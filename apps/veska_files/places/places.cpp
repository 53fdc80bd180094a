// What the core asks of the places (drives, shares, backups) as far as it needs it now:
// whether a folder lies on a network mount, and the mounted drives and shares the sidebar
// lists with their usage.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>

#include <fstream>
#include <iterator>
#include <set>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/ops/bk_commands.hpp"
#include "apps/veska_files/ops/versions.hpp"
#include "apps/veska_files/places/bk_probe.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "apps/veska_files/run/run.hpp"

namespace veska_files {

namespace {

// Matches the bare option and the form with a value, so "x-gvfs-show" and "x-gvfs-show=1" count
// but a longer word such as "x-gvfs-shown" doesn't.
bool has_option(const Fstab_Entry& e, std::string_view name) {
    for (const std::string& o : e.opts)
        if (o == name || (o.size() > name.size() && o.starts_with(name) && o[name.size()] == '=')) return true;
    return false;
}

// build_devices and build_network ask file systems and read folders, which can block, so both run
// here on a job thread and travel back in one message.
void devices_work(veska::Job& job) {
    msg::Devices_Loaded out;
    out.devices = build_devices();
    out.network = build_network();
    if (!job.stop) veska::job_post(job, Msg(std::move(out)));
}

}  // namespace

// An fstab that can't be opened gives an empty list, so callers then go by their other rules
// alone.
std::vector<Fstab_Entry> fstab_entries() {
    std::vector<Fstab_Entry> out;
    std::ifstream in(backupdest::system_root() + "/etc/fstab", std::ios::binary);
    if (!in) return out;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::string_view line : out_lines(text)) {
        if (line.front() == '#') continue;
        const std::vector<std::string_view> fields = backupdest::blank_fields(line);
        // The options are the fourth field; a line without them can't be used here.
        if (fields.size() < 4) continue;
        // The source stays as written, "UUID=…" or "LABEL=…" included, and drop_hidden_removables
        // compares it in that form. The mount point is unescaped so that it can be compared with
        // real paths.
        Fstab_Entry e{std::string(fields[0]), unescape_mount(fields[1]), {}};
        std::string_view opts = fields[3];
        // For "ro,x-gvfs-hide" the cuts fall at 2 and at 14, the length, and `start` becomes 15,
        // which ends the loop. Moving one past the end is what stops it.
        for (std::size_t start = 0; start <= opts.size();) {
            std::size_t comma = std::min(opts.find(',', start), opts.size());
            e.opts.emplace_back(opts.substr(start, comma - start));
            start = comma + 1;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Lists local mounts by where they are mounted, with fstab's x-gvfs options able to add, hide or
// rename them.
std::vector<Side_Entry> build_devices() {
    const std::vector<Fstab_Entry> fstab = fstab_entries();
    std::vector<Side_Entry> out;
    std::set<std::string> seen;
    for (const backupdest::Mount& m : backupdest::read_mounts()) {
        if (is_remote_fstype(m.fstype)) continue;  // the Network section's
        const std::string& point = m.point;
        const Fstab_Entry* entry = nullptr;
        // The first entry for a mount point wins.
        for (const Fstab_Entry& e : fstab)
            if (e.mount == point) {
                entry = &e;
                break;
            }
        const bool hidden = entry && has_option(*entry, "x-gvfs-hide");
        const bool shown = entry && has_option(*entry, "x-gvfs-show");
        const bool by_place = point == "/" || point.starts_with("/media/") || point.starts_with("/run/media/") ||
                              point.starts_with("/mnt/");
        // Hiding beats showing. The insert comes last, so a point enters `seen` only when it is
        // listed, and a second mount on the same point adds no second row.
        if (hidden || !(shown || by_place) || !seen.insert(point).second) continue;
        Side_Entry e = usage_of(point);
        e.label = point == "/" ? "Filesystem" : std::string(base_name(point));
        if (entry)
            for (const std::string& o : entry->opts)
                if (o.starts_with("x-gvfs-name")) {
                    // "x-gvfs-name" is 11 characters long, so the value starts at 12:
                    // "x-gvfs-name=My%20Disk" gives "My Disk". An empty value leaves the folder's
                    // name as the label.
                    if (o.size() > 12 && o[11] == '=') e.label = backupdest::percent_decode(o.substr(12));
                    // The first real x-gvfs-name ends the search; an option that merely begins
                    // with those letters is passed over.
                    if (o.size() == 11 || o[11] == '=') break;
                }
        out.push_back(std::move(e));
    }
    return out;
}

// Tries the user's own folder below /media and then below /run/media, and falls back to /media
// itself. Without a user name only the fallback is tried; "" means there is no such folder.
std::string media_dir_for(const char* user) {
    auto is_dir = [](const std::string& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (user && *user) {
        for (const char* base : {"/media/", "/run/media/"})
            if (std::string p = base + std::string(user); is_dir(p)) return p;
    }
    return is_dir("/media") ? std::string("/media") : std::string();
}

void media_dir_update(State& s) {
    std::string now = media_dir_for(std::getenv("USER"));
    if (now != s.media_dir) s.media_dir = std::move(now);
}

// Gives mounts of /dev devices apart from the file system that holds the home folder, told by its
// device number. If HOME is unset or can't be read, none is left out for that reason.
std::vector<std::string> local_mount_points() {
    struct stat home{};
    const char* h = std::getenv("HOME");
    const bool home_known = h && ::stat(h, &home) == 0;
    std::vector<std::string> out;
    for (const backupdest::Mount& m : backupdest::read_mounts()) {
        if (is_remote_fstype(m.fstype) || m.source.size() < 5 || !m.source.starts_with("/dev/")) continue;
        struct stat st{};
        if (::stat(m.point.c_str(), &st) != 0 || (home_known && st.st_dev == home.st_dev)) continue;
        out.push_back(m.point);
    }
    return out;
}

// The path is set in any case; the sizes count only when `has_usage` is true. A file system that
// reports no blocks, as virtual ones do, is treated like a failed call.
Side_Entry usage_of(const std::string& point) {
    Side_Entry e;
    e.path = point;
    struct statvfs v{};
    if (::statvfs(point.c_str(), &v) != 0 || v.f_blocks == 0) return e;
    // statvfs counts its blocks in units of f_frsize; f_bsize stands in when that is 0.
    const auto unit = std::int64_t(v.f_frsize ? v.f_frsize : v.f_bsize);
    e.total_bytes = std::int64_t(v.f_blocks) * unit;
    e.free_bytes = std::int64_t(v.f_bavail) * unit;
    // Blocks kept back for root are left out of the room. With 100 blocks, 20 free and 15 of them
    // available to users, 80 are used of 95, about 0.84, so a disk that is full for users shows as
    // full.
    const double used = double(v.f_blocks - v.f_bfree), room = used + double(v.f_bavail);
    e.used_frac = room > 0 ? float(used / room) : 0;
    e.has_usage = true;
    if (struct stat st{}; ::stat(point.c_str(), &st) == 0) e.dev = std::uint64_t(st.st_dev);
    return e;
}

// Reads the sizes again without a new scan. A `dev` of 0 means all the drives, any other value
// just those on that device. `dev_gen` moves only when a figure has changed.
void drives_usage_refresh(State& s, std::uint64_t dev) {
    bool changed = false;
    for (Side_Entry& d : s.devices) {
        if (!d.has_usage || (dev && d.dev != dev)) continue;
        Side_Entry now = usage_of(d.path);
        // A failed reading keeps the old figures instead of blanking the row.
        if (!now.has_usage || (now.free_bytes == d.free_bytes && now.total_bytes == d.total_bytes)) continue;
        d.used_frac = now.used_frac;
        d.free_bytes = now.free_bytes;
        d.total_bytes = now.total_bytes;
        changed = true;
    }
    if (changed) ++s.dev_gen;
}

Cmd devices_refresh(State& s) {
    // One scan of each kind at a time; asks made while one runs give one more pair after both.
    Cmd devices, drives;
    if (s.devices_busy) {
        s.devices_again = true;
    } else {
        // Set before the job starts, so a second request meanwhile is only noted in
        // `devices_again`. devices_loaded takes the flag down.
        s.devices_busy = true;
        devices = veska::job<Msg>(devices_work, veska::Job_Data{}, {}, 0xDE71CE5ull);
    }
    if (s.removables_busy) {
        s.devices_again = true;
    } else {
        s.removables_busy = true;
        drives = removables_start();
    }
    return veska::batch(std::move(devices), std::move(drives));
}

// The number raised here travels with the delayed message and lets devices_settled tell whether
// another change came after it.
Cmd devices_changed(State& s) {
    // A burst of device changes gives one scan, once they have settled.
    return veska::delay<Msg>(600, Msg(msg::Devices_Settled{++s.devices_change_gen}));
}

// With three changes in quick succession numbered 1, 2 and 3, the messages for 1 and 2 no longer
// match the counter and do nothing; the one for 3 starts the scan.
Cmd devices_settled(State& s, std::int64_t gen) {
    return gen == s.devices_change_gen ? devices_refresh(s) : Cmd{};
}

Cmd devices_loaded(State& s, msg::Devices_Loaded& d) {
    s.devices = std::move(d.devices);
    s.network_places = std::move(d.network);
    ++s.dev_gen;
    ++s.net_gen;
    // Must be cleared before the call to devices_refresh below, which would otherwise take the
    // scan as still running and only ask for another.
    s.devices_busy = false;
    media_dir_update(s);
    // While the key is held the shared repository is closed after three idle minutes.
    Cmd idle = s.bk_unlocked ? veska::job<Msg>(bk_idle_work, veska::Job_Data{}, {}) : Cmd{};
    // a drive plugged in or a share mounted: the backups there are looked for again
    Cmd probe = bk_probe_start();
    if (!s.devices_again || s.removables_busy) return veska::batch(std::move(idle), std::move(probe));
    s.devices_again = false;
    return veska::batch(std::move(idle), std::move(probe), devices_refresh(s));
}

std::string bk_away(const State& s) {
    switch (s.bk_kind) {
        case Bk_Kind::Share:
            return "Connect to " + s.bk_name;
        case Bk_Kind::Folder:
            return "Connect the disk " + s.bk_name + " is on";
        default:
            return "Plug in " + s.bk_name;
    }
}

namespace {

Msg key_answer(const veska::Ev<veska::Secret>& ev) {
    return msg::Bk_Key_Got{ev.value};
}

// The monotonic clock doesn't jump when the system time is set, so the age of an error message
// stays right.
std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// Asks the keyring once per repository at a time: `bk_key_asked` holds the identifier until
// bk_key_got takes it back.
Cmd bk_want_key(State& s) {
    if (s.bk_unlocked || s.bk_repo_id.empty() || s.bk_key_asked == s.bk_repo_id) return {};
    s.bk_key_asked = s.bk_repo_id;
    s.bk_key_err.clear();
    return veska::secret_get<Msg>("Tanvo Backups", s.bk_repo_id, veska::handler_fn(key_answer));
}

Cmd bk_key_got(State& s, msg::Bk_Key_Got& m) {
    const std::string asked = std::exchange(s.bk_key_asked, {});
    // The backup place changed while the keyring was being asked. The key belongs to the old
    // repository, so it is wiped and the new one's is asked for.
    if (asked != s.bk_repo_id) {
        veska::secret_scrub_value(m.secret);
        return bk_want_key(s);
    }
    Bk_Key_Answer a = bk_judge_key(m.secret);
    // Wiped as soon as it is judged, before the branches, so that neither outcome leaves the
    // secret in the message.
    veska::secret_scrub_value(m.secret);
    if (auto* key = std::get_if<backupcore::Key32>(&a)) {
        bk_key_hold(s.bk_root, *key);
        s.bk_unlocked = true;
    } else {
        s.bk_key_err = std::move(std::get<std::string>(a));
    }
    s.bk_key_err_at = monotonic_ns();
    Cmd again{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    // The calls below act on `s.win`, so each window is made current in turn and the real one put
    // back after the loop. This runs after a rejected key too, so that waiting windows go on.
    Window* const current = s.win;
    for (auto& w : s.windows) {
        s.win = w.get();
        if (w->ov.open && w->ov.waiting) again.core.cmds.push_back(std::move(ov_list(s).core));
        if (w->bk_browse_pending) again.core.cmds.push_back(std::move(bk_browse_go(s).core));
        if (w->path.starts_with("backup://")) again.core.cmds.push_back(std::move(load(s).core));
    }
    s.win = current;
    return again;
}

void bk_key_err_expire(State& s) {
    // The limit is five seconds in nanoseconds.
    if (!s.bk_key_err.empty() && monotonic_ns() - s.bk_key_err_at > 5'000'000'000) s.bk_key_err.clear();
}

void bk_forget_key(State& s) {
    bk_key_drop();
    s.bk_unlocked = false;
    s.bk_key_err.clear();
}

Cmd bk_probed(State& s, msg::Bk_Probed& m) {
    // Compared before the moves below overwrite the old values. A new name or kind alone doesn't
    // count as a change, so the key stays held.
    const bool changed =
        m.root != s.bk_root || m.repo_id != s.bk_repo_id || m.set_up != s.bk_set_up || m.mount != s.bk_mount;
    s.bk_set_up = m.set_up;
    s.bk_kind = m.kind;
    s.bk_name = std::move(m.name);
    s.bk_mount = std::move(m.mount);
    s.bk_root = std::move(m.root);
    s.bk_repo_id = std::move(m.repo_id);
    if (!changed) return {};
    bk_forget_key(s);
    // the old repository let go of, and what shows backups read again from the new one
    Cmd again = veska::job<Msg>(bk_let_go_work, veska::Job_Data{}, {});
    Window* const current = s.win;
    for (auto& w : s.windows) {
        s.win = w.get();
        if (w->path.starts_with("backup://")) again = veska::batch(std::move(again), load(s));
        if (w->ov.open && w->ov.waiting) again = veska::batch(std::move(again), ov_list(s));
    }
    s.win = current;
    return again;
}

std::optional<std::string> remote_address(std::string_view typed, bool bare) {
    const std::string_view t = ostel::ucd::trim_white_space(typed);
    if (t.find("://") != std::string_view::npos) return std::string(t);
    std::string_view rest;
    if (t.starts_with("//") || t.starts_with("\\\\"))
        rest = t.substr(2);
    else if (bare && !t.empty() && t.front() != '/' && t.front() != '~' && t.front() != '.')
        rest = t;  // "nas/Music": the connect dialog's bare server
    else
        return std::nullopt;
    std::string out = "smb://";
    bool first = true;
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of("/\\");
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) continue;
        if (!first) out += '/';
        out += uri::percent_encode(part);
        first = false;
    }
    if (first) return std::nullopt;  // no host
    return out;
}

}  // namespace veska_files
