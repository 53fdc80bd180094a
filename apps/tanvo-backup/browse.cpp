// Looking into a repository and taking files back out: snapshots, ls, versions, restore.
#include "apps/tanvo-backup/tool.hpp"

#include <algorithm>
#include <climits>
#include <set>

namespace backuptool {

namespace {

// A name shorter than eight characters comes back whole, since substr stops at the end.
std::string short_name(const std::string& name) {
    return name.substr(0, 8);
}

// Only the ends are trimmed: "/Documents/a/" becomes "Documents/a", inner slashes stay, and "/"
// alone becomes an empty path.
std::string trim_slashes(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

// Entries hold nanoseconds. The division drops the fraction towards zero: 1500000000900000000
// gives 1500000000.
std::int64_t mtime_seconds(const backupcore::Entry& e) {
    return e.mtime / 1000000000;
}

// After something of a backup couldn't be found: when the index on the drive doesn't list
// everything there, that is why, and a repair mends it.
void say_index_gap(Repo& repo) {
    if (auto gap = backupcore::index_gap(repo))
        say_err("The backup's index doesn't list everything on the drive (" + *gap +
                "), so what it leaves out couldn't be found. Rebuild it from the packs, then try again: "
                "tanvo-backup check " +
                quoted(repo.path) + " --repair");  // quoted: no control character goes out as it is
}

}  // namespace

// Adds up the files under the given paths, in bytes and in the room they take on a disk with
// blocks of this size. A path the backup doesn't have, or a folder listing that can't be loaded,
// adds nothing, so the result can be lower than the truth. A path named twice is counted twice.
Held held_below(Repo& repo, const backupcore::Snapshot& snap, const std::vector<std::string>& paths,
                std::int64_t block) {
    backupcore::Reader reader(repo);
    Held held;
    std::vector<std::string> folders;
    // Serves the named paths and everything found below them alike. Files are added to the sums,
    // folders are only queued by the hash of their listing, and links count for nothing.
    auto count = [&](const backupcore::Entry& e) {
        if (e.kind == "f") {
            ++held.files;
            // A sum that would overflow is pinned to INT64_MAX rather than left wrapped to a
            // negative number, which would read as needing no room. A negative recorded size
            // counts as 0 bytes.
            if (__builtin_add_overflow(held.bytes, std::max<std::int64_t>(e.size, 0), &held.bytes))
                held.bytes = INT64_MAX;
            if (__builtin_add_overflow(held.room, backupcore::room_for(e.size, block), &held.room))
                held.room = INT64_MAX;
        }
        if (e.kind == "d") folders.push_back(e.tree);
    };
    for (const std::string& path : paths)
        if (auto top = backupcore::lookup(reader, snap, trim_slashes(path))) count(*top);
    // A list of open folders takes the place of recursion, so deep nesting can't exhaust the call
    // stack. The order of the walk doesn't matter to the sums.
    while (!folders.empty()) {
        auto tree = backupcore::load_tree_hex(reader, folders.back());
        folders.pop_back();
        if (tree)
            for (const backupcore::Entry& e : tree->entries) count(e);
    }
    return held;
}

// How much of the room still needed isn't free: 6 GB left to write with 5 GB free gives 1 GB.
// Enough room gives 0, and so does a disk whose free room can't be told, so the caller then names
// no figure.
std::int64_t room_missing(const std::string& target, std::int64_t left) {
    const auto free = backupcore::room_free(target);
    return free ? std::max<std::int64_t>(left - *free, 0) : 0;
}

// Folders and links get an empty size column, which keeps dates and names aligned. Whatever is
// neither is shown as a file with its size.
std::string entry_line(const backupcore::Entry& e) {
    const char* kind = e.kind == "d" ? "folder" : e.kind == "l" ? "link" : "file";
    std::string length = e.kind != "d" && e.kind != "l" ? size(e.size) : "";
    std::string name = shown(backupcore::entry_key(e));
    if (e.kind == "l") name = format("%s -> %s", name.c_str(), shown(backupcore::entry_target(e)).c_str());
    return format("%-6s %10s  %s  %s", kind, length.c_str(), when_text(mtime_seconds(e)).c_str(), name.c_str());
}

int cmd_snapshots(Repo& repo, Args) {
    const std::vector<backupcore::Snapshot> list = backupcore::snapshots(repo);
    // Two backups of one minute would look alike: then every time is told to the second.
    std::set<std::string> minutes;
    bool seconds = false;
    // All times are gone through before the first line is printed, because one clash changes the
    // format of the whole list. insert() reports false for a minute already seen; after that the
    // || stops inserting, as the answer is settled.
    for (const auto& s : list) seconds = seconds || !minutes.insert(when_text(s.unix_time)).second;
    for (const auto& s : list) say_out(snapshot_line(s, seconds));
    return 0;
}

int cmd_ls(Repo& repo, Args args) {
    // Status 2 stands for a wrongly given command and 1 for one that failed, here as in the other
    // commands.
    if (args.empty()) {
        usage();
        return 2;
    }
    Reading reading(repo);
    auto snap = pick(repo, args[0]);
    if (!snap) return 1;
    const std::string path = args.size() > 1 ? args[1] : "";
    backupcore::Reader reader(repo);
    auto entry = backupcore::lookup(reader, *snap, path);
    if (!entry) {
        say_err(format("%s isn't in that backup.", shown(path).c_str()));
        say_index_gap(repo);
        return 1;
    }
    // Anything but a folder has no listing to load, so it is shown as the one line it would have
    // in its parent's.
    if (entry->kind != "d") {
        say_out(entry_line(*entry));
        return 0;
    }
    auto tree = backupcore::load_tree_hex(reader, entry->tree);
    if (!tree) {
        say_err("Couldn't read that folder: " + std::string(error_value(tree.error())));
        say_index_gap(repo);
        return 1;
    }
    for (const auto& e : tree->entries) say_out(entry_line(e));
    return 0;
}

int cmd_versions(Repo& repo, Args args) {
    if (args.empty()) {
        usage();
        return 2;
    }
    Reading reading(repo);
    const std::string path = trim_slashes(args[0]);
    auto history = backupcore::snapshots(repo);
    backupcore::Reader reader(repo);
    backupcore::Versions found = backupcore::versions_of(reader, history, path, "");
    // A failed search is kept apart from an empty one: after an error, "isn't in any backup" could
    // be untrue, so that sentence is left to a search that ran through.
    if (found.err != Error::None) {
        say_err("Couldn't read the backups: " + std::string(error_value(found.err)));
        say_index_gap(repo);
        return 1;
    }
    const std::vector<backupcore::Version>& kept = found.kept;
    repo.why.clear();
    if (kept.empty()) {
        say_err(format("%s isn't in any backup.", shown(args[0]).c_str()));
        return 1;
    }
    for (const auto& v : kept)
        say_out(format("%s  backed up %s  changed %s  %s", short_name(v.snapshot).c_str(),
                       when_text(v.unix_time).c_str(), when_text(mtime_seconds(v.entry)).c_str(),
                       size(v.entry.size).c_str()));
    return 0;
}

int cmd_restore(Repo& repo, Args args) {
    std::string to, when;
    std::vector<std::string> paths;
    bool have_when = false, same_owners = false;
    // The first word that isn't an option is the time, and later ones are paths, wherever the
    // options stand: "latest Documents --to /tmp/out Pictures" restores Documents and Pictures. If
    // --to comes twice, the last one counts.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--to" && i + 1 < args.size()) {
            to = args[++i];
        } else if (args[i] == "--same-owners") {
            same_owners = true;
        } else if (!have_when) {
            // A flag records that a time was given, as an empty word would otherwise leave its
            // place open and the first path would be taken for the time.
            when = args[i];
            have_when = true;
        } else {
            paths.push_back(args[i]);
        }
    }
    if (to.empty() || !have_when || paths.empty()) {
        usage();
        return 2;
    }
    auto snap = pick(repo, when);
    if (!snap) return 1;
    backupcore::Progress progress;
    Progress_Display* display = show_progress(progress, "Restoring");
    backupcore::Restore_Options options;
    options.progress = &progress;
    options.same_owners = same_owners;
    backupcore::Restore_Result result;
    // An error here doesn't end the command at once: result still tells what was done up to then,
    // and all of it is reported before the error is.
    Error e = backupcore::restore_paths(repo, *snap, paths, to, options, result);
    // No return lies between starting and stopping the display, so it is ended on success and
    // failure alike, before the summary is printed.
    stop_progress(display);
    say_out(format("Restored %s (%s); %s already there as %s; %s.", counted(result.files, "file", "files").c_str(),
                   size(result.bytes).c_str(), counted(result.unchanged, "was", "were").c_str(),
                   result.unchanged == 1 ? "it was" : "they were", moved_words(result).c_str()));
    if (const std::string owner = owner_words(result); !owner.empty()) say_out(owner);
    for (const auto& f : result.failed)
        say_out(format("  not restored: %s — %s", shown(f.path).c_str(), shown(f.why).c_str()));
    if (const std::string full = no_room_words(result, to); !full.empty()) say_out("  " + full);
    if (e != Error::None) say_err("The restore stopped: " + error_words(e, &repo));
    // Only a full disk gets a figure; other write failures wouldn't be helped by more room. What
    // the paths need in all, less what this restore has already taken, is what is left: 10 GB in
    // all with 4 GB taken leaves 6 GB, which room_missing sets against the free room.
    if (e == Error::Write_Failed && repo.write_fault == backupcore::Write_Fault::Full) {
        const Held held = held_below(repo, *snap, paths, backupcore::room_block(to));
        if (const std::int64_t missing = room_missing(to, held.room - result.room); missing > 0)
            say_err(format("About %s more room is needed on the disk for the rest.", room_size(missing).c_str()));
    }
    // A restore that ran to its end still fails as a whole if even one file couldn't be restored,
    // so a script can rely on 0 meaning that none was given up.
    if (e == Error::None && result.failed.empty()) return 0;
    say_index_gap(repo);  // parts the index doesn't list can't be found, though the packs may hold them
    return 1;
}

}  // namespace backuptool
