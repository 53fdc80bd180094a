/*
 * Turns backup locations into listings and copies single files out of them. A location is split
 * into a backup's name and an inner path; backup_entries then lists either the backups or one
 * folder, finds neighbouring backups holding the same folder, and compares items with the live
 * home folder. bk_take_out picks a scratch path for bk_write_to, which takes the shared repository
 * lease and lets bk_look_write copy. backup_entries and bk_look_write use a repository handed to
 * them, while the other two lock it themselves, so their caller must not already hold a lease.
 */
#include "apps/veska_files/listing/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <format>
#include <map>

#include "apps/backupwords/backupwords.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/look/look.hpp"

namespace veska_files {

namespace bc = backupcore;

bool bk_ours(const bc::Snapshot& s, std::string_view home, std::string_view host) {
    if (home.empty()) return false;
    if (!s.home.empty() && s.home != home) return false;
    // An unknown computer name on either side can't rule the backup out; only two known and
    // different names do.
    return host.empty() || s.host.empty() || s.host == host;
}

bool bk_lines_up(const bc::Snapshot& s, const std::vector<bc::Snapshot>& snaps, std::string_view home,
                 std::string_view host) {
    if (bk_ours(s, home, host)) return true;
    // Past this check the home folders don't conflict, so what made bk_ours refuse is the computer
    // name. Example: after a move from `old` to `new`, a backup by `old` of the same home lines up
    // until the first backup by `new` exists; the loop below then finds that one and turns `old`
    // down.
    if (home.empty() || (!s.home.empty() && s.home != home)) return false;
    for (const bc::Snapshot& other : snaps)
        if (bk_ours(other, home, host)) return false;
    return true;
}

bool bk_gone_at(const std::string& path) {
    struct stat st{};
    // lstat looks at a link itself, so a dangling link still counts as present. ENOTDIR means a
    // parent folder has since become a file.
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string bk_error_words(bc::Error e, std::string_view why) {
    // Just the damaged and write-failed sentences carry this detail; an empty `why` leaves out the
    // brackets too.
    const std::string detail = why.empty() ? std::string() : std::format(" ({})", why);
    switch (e) {
        case bc::Error::Not_A_Backup:
            return "The backups aren't on the drive any more.";
        case bc::Error::Newer_Format:
            return "These backups were made by a newer Tanvo. Update this computer to read them.";
        case bc::Error::Wrong_Secret:
            return "This computer's key doesn't open these backups. Set the drive up again in Settings \u203a Backups.";
        case bc::Error::Locked:
            return "A backup is being written to the drive right now. Try again when it's finished.";
        case bc::Error::Damaged:
            return std::format("Part of the backup doesn't read back as it was written{}.", detail);
        case bc::Error::Write_Failed:
            return std::format("It couldn't be written{}. Is the disk full?", detail);
        case bc::Error::Read_Failed:
            return "The backup drive didn't answer. Is it still plugged in?";
        case bc::Error::Cancelled:
            return "Stopped.";
        case bc::Error::Not_Found:
            return "That isn't in the backup.";
        default:
            return "Your backups can't be read.";
    }
}

std::vector<Bk_Label> bk_snap_labels(const std::vector<bc::Snapshot>& snaps, std::string_view host, std::int64_t now) {
    std::vector<backupwords::Labelled> times;
    times.reserve(snaps.size());
    for (const bc::Snapshot& s : snaps)
        times.push_back(
            {s.unix_time, !s.host.empty() && s.host != host ? std::format(" ({})", s.host) : std::string()});
    // Labels are matched to backups by position, so `times`, `labels` and `out` must all keep the
    // order of `snaps`.
    std::vector<std::string> labels = backupwords::when_labels(times, now, backupwords::Older::Date);
    std::vector<Bk_Label> out(snaps.size());
    for (std::size_t k = 0; k < snaps.size(); ++k)
        out[k] = {
            .name = snaps[k].name, .label = std::move(labels[k]), .host = snaps[k].host, .unix = snaps[k].unix_time};
    return out;
}

namespace {

// Without slashes at its ends, an inner path can be joined with "/" and an empty one means the
// backup's top. Example: "/Docs/a/" becomes "Docs/a".
std::string_view trim_slashes(std::string_view p) {
    while (p.starts_with('/')) p.remove_prefix(1);
    while (p.ends_with('/')) p.remove_suffix(1);
    return p;
}

// A tree entry's name: its base64 form decoded when it has one (the form itself when that
// fails to decode).
std::string entry_name(const bc::Entry& e) {
    if (e.name64.empty()) return e.name;
    auto raw = bc::unb64(e.name64);
    return raw ? std::string(bc::as_text(*raw)) : e.name64;
}

}  // namespace

Backup_Listing backup_entries(bc::Repo& repo, const std::vector<bc::Snapshot>& snaps, std::string_view location,
                              const std::string& home, std::string_view host, std::int64_t now) {
    Backup_Listing out;
    auto split = bk_split(location);
    if (!split) {
        out.err = "That isn't a place in your backups.";
        return out;
    }
    // Built before the named backup is looked up, so the labels are returned even when that backup
    // or its folder can't be found.
    out.labels = bk_snap_labels(snaps, host, now);
    if (split->name.empty()) {
        for (std::size_t k = 0; k < snaps.size(); ++k) {
            const bc::Snapshot& s = snaps[k];
            // A negative recorded size shows as 0, and the time goes from seconds to the
            // nanoseconds File_Entry holds: 2 s becomes 2,000,000,000.
            out.entries.push_back({.name = out.labels[k].label,
                                   .name_lower = lower_name(out.labels[k].label),
                                   .is_dir = true,
                                   .size = std::max<std::int64_t>(0, s.stats.bytes),
                                   .mtime = s.unix_time * 1'000'000'000,
                                   .target = bk_place(s.name, "")});
        }
        return out;
    }
    const bc::Snapshot* snap = nullptr;
    for (const bc::Snapshot& s : snaps)
        if (s.name == split->name) {
            snap = &s;
            break;
        }
    if (!snap) {
        out.err = "That backup isn't on the drive any more. It may have been tidied away to make room.";
        return out;
    }
    const std::string inner(trim_slashes(split->rest));
    bc::Reader reader(repo);
    auto folder = bc::lookup(reader, *snap, inner);
    // A path leading to something other than a folder gets the same sentence as a missing one;
    // other lookup errors are worded below.
    if ((!folder && folder.error() == bc::Error::Not_Found) || (folder && folder->kind != "d")) {
        out.err = std::format("There's no folder \u201c{}\u201d in this backup.", inner);
        return out;
    }
    if (!folder) {
        out.err = bk_error_words(folder.error(), repo.why);
        return out;
    }
    auto tree = bc::load_tree_hex(reader, folder->tree);
    if (!tree) {
        out.err = bk_error_words(tree.error(), repo.why);
        return out;
    }
    const bool ours = bk_lines_up(*snap, snaps, home, host);
    {
        // With `ref` set, bk_holds_dir compares against this backup's own computer and home
        // folder, so the query's `home` and `host` can stay empty and the neighbours belong to the
        // same series even when the backup isn't ours.
        const Bk_Dir_Query q{.reader = &reader, .snaps = &snaps, .rel = inner, .ref = snap};
        const Bk_Neighbours n = bk_neighbours(bk_snap_index(snaps, snap->name), q);
        struct stat st{};
        const std::string live = inner.empty() ? home : home + "/" + inner;
        out.here = {.place = std::string(location),
                    .older = n.older >= 0 ? snaps[std::size_t(n.older)].name : std::string(),
                    .newer = n.newer >= 0 ? snaps[std::size_t(n.newer)].name : std::string(),
                    .ours = ours,
                    .real = ours && !home.empty() && ::stat(live.c_str(), &st) == 0 && S_ISDIR(st.st_mode)};
    }
    for (const bc::Entry& e : tree->entries) {
        std::string name = entry_name(e);
        // The name is joined into paths below, inside the backup and under the live home. One with
        // a slash, or "..", would lead somewhere other than a direct child of this folder, so the
        // entry is left out.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        const std::string rel = inner.empty() ? name : inner + "/" + name;
        // The live folder is asked, with one lstat per entry, only when the backup lines up;
        // otherwise nothing is marked gone.
        File_Entry f{.name_lower = lower_name(name),
                     .is_dir = e.kind == "d",
                     .size = std::max<std::int64_t>(0, e.size),
                     .mtime = e.mtime,
                     .target = bk_place(snap->name, rel),
                     .gone = ours && bk_gone_at(home + "/" + rel)};
        // Moved last, because the lower-cased form and `rel` above are made from `name`.
        f.name = std::move(name);
        out.entries.push_back(std::move(f));
    }
    return out;
}

std::int64_t bk_snap_index(const std::vector<bc::Snapshot>& snaps, std::string_view name) {
    for (std::size_t k = 0; k < snaps.size(); ++k)
        if (snaps[k].name == name) return std::int64_t(k);
    return -1;
}

bool bk_holds_dir(std::size_t i, const Bk_Dir_Query& q) {
    const bc::Snapshot& s = (*q.snaps)[i];
    // With `ref` the match is exact: an empty recorded name or home equals only another empty one,
    // unlike in bk_ours. `i` must be a valid index, as it isn't checked here.
    if (q.ref ? (s.host != q.ref->host || s.home != q.ref->home) : !bk_ours(s, q.home, q.host)) return false;
    if (q.rel.empty()) return true;
    auto e = bc::lookup(*q.reader, s, q.rel);
    // A lookup that fails for whatever reason counts as not holding the folder.
    return e && e->kind == "d";
}

// Searches outwards from `i` and stops at the first hit on each side, since a probe may have to
// read from the backup. Example: with five backups, `i` = 2 and the folder in 0, 3 and 4, the
// answer is older 0, newer 3.
Bk_Neighbours bk_neighbours(std::int64_t i, const Bk_Dir_Query& q) {
    Bk_Neighbours n;
    const auto count = std::int64_t(q.snaps->size());
    if (i < 0 || i >= count) return n;
    for (std::int64_t j = i - 1; j >= 0 && n.older < 0; --j)
        if (bk_holds_dir(std::size_t(j), q)) n.older = j;
    for (std::int64_t j = i + 1; j < count && n.newer < 0; ++j)
        if (bk_holds_dir(std::size_t(j), q)) n.newer = j;
    return n;
}

bool bk_look_write(bc::Repo& repo, const bc::Snapshot& snap, std::string_view path, const std::string& dest,
                   std::int64_t limit, bool keep_head, const std::function<bool()>& stopped) {
    bc::Reader reader(repo);
    auto e = bc::lookup(reader, snap, trim_slashes(path));
    if (!e || e->kind != "f" || (e->size > limit && !keep_head)) return false;
    // O_EXCL makes the open fail if anything already has that name, so the unlink below can only
    // remove a file created here.
    const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = bc::read_file_into(reader, *e, fd, limit, keep_head, stopped) == bc::Error::None;
    // A failed close can be the first sign of a failed write, so it also discards the copy.
    if (::close(fd) != 0 || !ok) {
        ::unlink(dest.c_str());
        return false;
    }
    return true;
}

std::string bk_scratch_dir() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') return run;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string dir =
        (cache && cache[0] == '/' ? std::string(cache) : std::string(home ? home : "") + "/.cache") +
        "/tanvo-files/tmp";
    std::error_code ec;
    // Errors aren't reported from here; if the folder can't be made, opening the copy inside it
    // fails later. The chmod also tightens a folder that already existed with wider rights.
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

std::string bk_take_out(std::string_view location, std::int64_t limit, bool head) {
    // Shared by all threads, it gives each copy of this process its own name; the process id in
    // the name keeps running processes apart.
    static std::atomic<std::int64_t> seq = 0;
    auto split = bk_split(location);
    if (!split || split->name.empty() || trim_slashes(split->rest).empty()) return {};
    const std::string inner(trim_slashes(split->rest));
    const std::size_t slash = inner.rfind('/'), dot = inner.rfind('.');
    // The extension is kept on the scratch name, and a dot in a parent folder doesn't count:
    // "pics/cat.jpg" gives ".jpg", "v1.2/notes" gives nothing.
    const std::string ext =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? inner.substr(dot) : std::string();
    const std::string dest = std::format("{}/tf-bk-{}-{}{}", bk_scratch_dir(), ::getpid(), seq++, ext);
    return bk_write_to(location, dest, limit, head) ? dest : std::string();
}

bool bk_write_to(std::string_view location, const std::string& dest, std::int64_t limit, bool head,
                 const std::function<bool()>& stopped) {
    auto split = bk_split(location);
    if (!split || split->name.empty() || trim_slashes(split->rest).empty()) return false;
    // Taken after the location is checked, so a bad one doesn't wait for the lock. It is held
    // through the whole copy, which means `stopped` must not acquire the repository itself.
    Bk_Lease lease;
    if (!lease.got.repo) return false;
    for (const bc::Snapshot& snap : *lease.got.snaps)
        if (snap.name == split->name)
            return bk_look_write(*lease.got.repo, snap, trim_slashes(split->rest), dest, limit, head, stopped);
    return false;
}

}  // namespace veska_files
