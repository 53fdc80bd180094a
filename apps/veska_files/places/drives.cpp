// The removable and encrypted drives: lsblk's block devices, less the running system's
// disks and what udev or fstab hide, each encrypted container paired with its opened volume.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/places/drive_ops.hpp"
#include "apps/veska_files/run/run.hpp"

namespace veska_files {

namespace {

// `ok` tells an unreadable file from an empty one: both give "", but an empty file that opened
// leaves it true.
std::string read_text(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    return ok ? std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) : std::string();
}

bool hides(const Fstab_Entry& e) {
    for (const std::string& o : e.opts)
        if (o == "x-gvfs-hide" || o.starts_with("x-gvfs-hide=")) return true;
    return false;
}

// Runs on a job thread because lsblk and the reads of udev's and fstab's files block. `stop` is
// looked at once, after the scan, so a stopped job posts no list.
void removables_work(veska::Job& job) {
    msg::Removables_Loaded out;
    out.items = removables_scan();
    if (!job.stop) veska::job_post(job, Msg(std::move(out)));
}

}  // namespace

// Undoes the "\x20" form in which lsblk's raw output writes blanks and other special bytes:
// "My\x20Disk" becomes "My Disk". Each escape stands for one byte, so a UTF-8 letter written as
// several escapes comes together again. A backslash without an x and two hex digits after it is
// copied as it is.
std::string lsblk_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            // For "\x20" this is 2 * 16 + 0 = 32, a space. The skip of 3 and the loop's own step
            // pass all four characters.
            out.push_back(char(hex(text[i + 2]) * 16 + hex(text[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Either sign is enough: the /run/live folder or "boot=live" on the kernel command line. An
// unreadable command line counts as not live.
bool is_live_session() {
    struct stat st{};
    if (::stat((backupdest::system_root() + "/run/live").c_str(), &st) == 0) return true;
    bool ok = false;
    const std::string cmdline = read_text(backupdest::system_root() + "/proc/cmdline", ok);
    return ok && cmdline.find("boot=live") != std::string::npos;
}

// Works in passes over the same rows: first the relations between devices, then the system's
// disks, and last the choice of rows. The views in `rows` and the maps point into `lines`; what
// goes into the result is copied to strings.
std::vector<Removable> parse_removables(const std::vector<std::string>& lines, bool live) {
    // NAME TYPE SIZE RM FSTYPE LABEL MOUNTPOINT PKNAME TRAN UUID, at single spaces.
    std::vector<std::vector<std::string_view>> rows;
    for (const std::string& line : lines) {
        std::vector<std::string_view> f;
        std::string_view rest = line;
        // Each single space ends a field, so two in a row leave an empty one between them and the
        // later columns keep their places. Blanks inside a value can't split it, as lsblk has them
        // escaped.
        for (;;) {
            const std::size_t sp = rest.find(' ');
            f.push_back(rest.substr(0, sp));
            if (sp == std::string_view::npos) break;
            rest.remove_prefix(sp + 1);
        }
        // The first five fields are read by index below, so shorter rows must go here; the later
        // columns go through `field`, which counts from 1 and gives "" for one that isn't there.
        if (f.size() >= 5) rows.push_back(std::move(f));
    }
    auto field = [](const std::vector<std::string_view>& f, std::size_t n) {
        return f.size() >= n ? f[n - 1] : std::string_view();
    };
    std::map<std::string_view, std::string_view> parent, transport;
    std::set<std::string_view> media, opened, system;
    for (const auto& f : rows) {
        parent[f[0]] = field(f, 8);
        if (f[3] == "1") media.insert(f[0]);
        transport[f[0]] = field(f, 9);
        // The parent of a "crypt" row is the container it was opened from. Noted here, the
        // container's own row is left out later and the opened volume stands for both.
        if (f[1] == "crypt" && !field(f, 8).empty()) opened.insert(field(f, 8));
    }
    // Follows the parents up to the whole disk, for example from an opened volume to sdb1 to sdb.
    // The limit of 16 steps ends the walk even if the parent names form a circle.
    auto top_of = [&](std::string_view name) {
        for (int step = 0; step < 16; ++step) {
            auto it = parent.find(name);
            if (it == parent.end() || it->second.empty()) break;
            name = it->second;
        }
        return name;
    };
    // Needs its own pass before the choice: with the root on sda2, sda1 must be left out too,
    // though its row comes first.
    for (const auto& f : rows)
        if (std::string_view mp = field(f, 7); mp == "/" || mp.starts_with("/run/live")) system.insert(top_of(f[0]));
    std::vector<Removable> out;
    for (const auto& f : rows) {
        const std::string_view name = f[0], type = f[1], fstype = f[4];
        if (type != "part" && type != "disk" && type != "crypt" && type != "lvm") continue;
        const std::string_view top = top_of(name);
        if (system.contains(top)) continue;
        Removable r;
        r.label = lsblk_unescape(field(f, 6));
        r.mountpoint = lsblk_unescape(field(f, 7));
        if (r.mountpoint == "/" || r.mountpoint.starts_with("/boot")) continue;
        // Judged on the top disk, not on the partition. The USB test is there because many USB
        // hard disks report themselves as not removable.
        r.removable = media.contains(top) || transport[top] == "usb";
        const bool shown = r.removable || live;
        if (fstype.empty() || fstype == "swap" || fstype == "iso9660" || fstype == "squashfs") continue;
        if (fstype == "crypto_LUKS") {
            if (!shown || opened.contains(name)) continue;
            r.dev = "/dev/" + std::string(name);
            r.uuid = std::string(field(f, 10));
            if (r.label.empty()) r.label = "Encrypted drive";
            r.locked = true;
        } else if (type == "crypt" || type == "lvm") {
            if (!shown) continue;
            r.dev = "/dev/mapper/" + std::string(name);
            if (const std::string_view p = parent[name]; type == "crypt" && !p.empty()) r.lock_dev = "/dev/" + std::string(p);
        } else {
            // An internal, unmounted FAT partition shown only for a live system is its EFI one.
            if (!shown || (!r.removable && fstype == "vfat" && r.mountpoint.empty())) continue;
            r.dev = "/dev/" + std::string(name);
        }
        r.disk = "/dev/" + std::string(top);
        if (r.label.empty()) r.label = std::string(name);
        r.size = std::string(f[2]);
        r.fstype = std::string(fstype);
        out.push_back(std::move(r));
    }
    return out;
}

// Looks the device up in udev's database by its numbers: a block device with major 8 and minor 17
// has the file "b8:17". A missing node or database file counts as not ignored.
bool udev_ignored(const std::string& device) {
    struct stat st{};
    if (device.empty() || ::stat(device.c_str(), &st) != 0) return false;
    if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode)) return false;
    const std::string path = backupdest::system_root() + "/run/udev/data/" + (S_ISBLK(st.st_mode) ? "b" : "c") +
                             std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    bool ok = false;
    const std::string text = read_text(path, ok);
    for (std::string_view line : out_lines(text))
        if (line == "E:UDISKS_IGNORE=1" || line == "E:UDISKS_PRESENTATION_HIDE=1") return true;
    return false;
}

std::vector<Removable> drop_hidden_removables(std::vector<Removable> list) {
    const std::vector<Fstab_Entry> fstab = fstab_entries();
    // An opened volume goes as well when udev hides its container, since the mark may stand on the
    // container alone.
    std::erase_if(list, [&](const Removable& r) {
        if (udev_ignored(r.dev) || (!r.lock_dev.empty() && udev_ignored(r.lock_dev))) return true;
        for (const Fstab_Entry& e : fstab) {
            if (!hides(e)) continue;
            if (e.source == r.dev || (!r.label.empty() && e.source == "LABEL=" + r.label) ||
                (!r.uuid.empty() && e.source == "UUID=" + r.uuid) || (!r.mountpoint.empty() && e.mount == r.mountpoint))
                return true;
        }
        return false;
    });
    return list;
}

// Blocks on lsblk, so it belongs on a job thread or in the command-line run. The order of the
// columns asked for must match the field numbers in parse_removables.
std::vector<Removable> removables_scan() {
    return drop_hidden_removables(parse_removables(
        capture_argv({"lsblk", "-rno", "NAME,TYPE,SIZE,RM,FSTYPE,LABEL,MOUNTPOINT,PKNAME,TRAN,UUID"}, 5),
        is_live_session()));
}

// Doesn't look at or set `removables_busy`; devices_refresh does both before calling this.
Cmd removables_start() {
    return veska::job<Msg>(removables_work, veska::Job_Data{}, {}, 0xD21DE5ull);
}

Cmd removables_loaded(State& s, msg::Removables_Loaded& m) {
    s.removables_busy = false;
    // Must come before the move below: it compares the old list with the new one to find the
    // containers that have just turned up locked.
    Cmd lookups = luks_lookups(s.removables, m.items);
    s.removables = std::move(m.items);
    ++s.removables_gen;
    // The repeat waits for both scans. Whichever of this and devices_loaded runs last finds the
    // other's flag down and starts the new pair.
    if (!s.devices_again || s.devices_busy) return lookups;
    s.devices_again = false;
    return veska::batch(std::move(lookups), devices_refresh(s));
}

}  // namespace veska_files
