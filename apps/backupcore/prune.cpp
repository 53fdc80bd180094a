// Forgetting backups and giving back the space only they used.
#include "apps/backupcore/internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <filesystem>

namespace backupcore {

namespace {

// Gives the write lock back on every way out of the scope. It is created after lock_writes
// succeeded, so a lock that wasn't obtained isn't released.
struct Unlock {
    Repo& r;
    ~Unlock() { unlock_writes(r); }
};

// A name that stays inside the folder it is looked up in.
bool plain_name(std::string_view n) {
    // A zero byte would end the path early in a system call, which would then act on another name.
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\0') == std::string_view::npos;
}

// The write lock has to be held: without it, one of these files could be a pack another run is
// still filling.
void remove_tmp_in(const std::string& folder) {
    for (auto& n : list_names(folder))
        if (is_tmp_name(n)) remove_file(join(folder, n));
}

// Marks everything the history uses, and notes the objects a repair found gone for good.
// A record that doesn't open stops the run: its data must not be taken for unused; a
// repair sets it aside.
Error mark_history(Repo& repo, Reader& reader, Id_Set& used, Id_Set* lost) {
    std::vector<std::string> unopened;
    auto history = snapshots(repo, unopened);
    if (!unopened.empty()) {
        set_why(repo, "a backup's record doesn't open: %s; nothing was tidied away until a repair sets it aside",
                unopened.back().c_str());
        return Error::Damaged;
    }
    // Collected from all records before any tree is walked, because a listing noted as lost in one
    // backup may be used by another.
    Id_Set gone;
    for (const Snapshot& s : history)
        for (auto& hex : s.lost_objects)
            if (auto id = parse_id(hex)) gone.insert(*id);
    for (const Snapshot& s : history) {
        for (const std::string* doc : {&s.manifest, &s.secrets, &s.networks})
            if (auto id = parse_id(*doc)) used.insert(*id);
        auto root = parse_id(s.root);
        if (!root) continue;
        if (mark(reader, *root, used, gone) != Error::None) {
            set_why(repo, "a backup couldn't be read all through; nothing was tidied away");
            return Error::Damaged;
        }
    }
    if (lost) lost->merge(gone);
    return Error::None;
}

// What one pack holds, in sealed bytes: those the history uses and those it doesn't. The used
// entries are kept for copying if the pack is rewritten.
struct Tally {
    std::int64_t live = 0;
    std::int64_t unused = 0;
    std::vector<Pack_Entry> used;
};

}  // namespace

Error mark(Reader& r, const Id& tree, Id_Set& used) {
    return mark(r, tree, used, Id_Set{});
}

// Walks the tree with a list of its own instead of recursion, so deep folders can't exhaust the
// stack. File chunks are noted without being read; just the listings are opened. After an error
// `used` is incomplete, and nothing may be deleted by it.
Error mark(Reader& r, const Id& tree, Id_Set& used, const Id_Set& lost) {
    std::vector<Id> todo{tree};
    while (!todo.empty()) {
        Id id = todo.back();
        todo.pop_back();
        // `used` also serves as the list of visited trees: a folder unchanged across many backups
        // is loaded once.
        if (!used.insert(id).second) continue;
        // The walk can take long, so the lock is kept fresh as it goes.
        refresh_lock(*r.repo);
        auto t = load_tree(r, id);
        // A listing a repair found gone holds nothing any more.
        if (!t && t.error() == Error::Not_Found && lost.contains(id) && !r.repo->index.contains(id)) continue;
        if (!t) return t.error();
        for (const Entry& e : t->entries) {
            if (e.kind == "f") {
                for (auto& c : e.chunks) {
                    auto cid = parse_id(c);
                    if (!cid) return Error::Damaged;
                    used.insert(*cid);
                }
            } else if (e.kind == "d") {
                auto sub = parse_id(e.tree);
                if (!sub) return Error::Damaged;
                todo.push_back(*sub);
            }
        }
    }
    return Error::None;
}

// Takes up packs that are on the drive but in no index, as a backup that was stopped leaves them.
// Their objects then needn't be stored again. The write lock must be held, since leftover
// temporary files are removed first.
void adopt_orphans(Repo& repo) {
    assert(!repo.lock_path.empty());
    std::string packs = join(repo.path, "packs");
    for (auto& sub : list_names(packs)) remove_tmp_in(join(packs, sub));
    remove_tmp_in(join(repo.path, "index"));
    std::vector<Id> adopted;
    std::vector<std::string> adopted_paths;
    std::vector<std::vector<Pack_Entry>> entries;
    for (const Id& pack : all_packs(repo)) {
        if (repo.pack_numbers.contains(pack)) continue;
        std::string path = pack_path(repo.path, pack);
        auto header = read_pack_header(repo, path);
        // The whole file is read just when the header opened, and its digest must match the name.
        auto digest = header ? file_digest(path) : std::nullopt;
        if (!header || !digest || *digest != pack) {
            std::string hex = hex_bytes(pack);
            set_why(repo, "a damaged pack was set aside: %s", hex.c_str());
            // Renamed and not deleted, so its contents stay at hand while its name no longer
            // counts as a pack.
            std::rename(path.c_str(), (path + ".damaged").c_str());
            continue;
        }
        std::uint32_t number = pack_number(repo, pack);
        // An object the index already places elsewhere keeps that place.
        for (auto& e : *header) repo.index.try_emplace(e.id, Loc{number, e.offset, e.length, e.raw_len, e.kind});
        adopted.push_back(pack);
        adopted_paths.push_back(path);
        entries.push_back(std::move(*header));
    }
    // A killed backup's packs may not be on the disk yet: they are before an index names them.
    if (!adopted.empty() && sync_files(adopted_paths)) write_index(repo, adopted, entries);
}

void forget_missing_packs(Repo& repo) {
    assert(!repo.lock_path.empty());
    struct stat st{};
    if (::stat(join(repo.path, "packs").c_str(), &st) != 0 || ::stat(join(repo.path, "config").c_str(), &st) != 0)
        return;  // the drive itself is gone: nothing is judged missing from it
    // Where the objects the index places in each pack end: a pack shorter than that and the
    // smallest header after it was cut short, and its objects can't all be read.
    std::vector<std::uint64_t> objects_end(repo.packs.size(), 0);
    // An object at offset 5000 with length 300 moves its pack's end to at least 5300, and a file
    // shorter than that plus the smallest header counts as cut short.
    for (const auto& [id, loc] : repo.index)
        if (loc.pack < objects_end.size())
            objects_end[loc.pack] = std::max(objects_end[loc.pack], std::uint64_t(loc.offset) + loc.length);
    std::vector<bool> missing(repo.packs.size(), false);
    bool any = false;
    for (std::uint32_t p = 0; p < repo.packs.size(); ++p) {
        const std::string path = pack_path(repo.path, repo.packs[p]);
        if (::stat(path.c_str(), &st) == 0) {
            // With no indexed object in it, a pack's length can't be judged, so it is left alone.
            if (objects_end[p] == 0 || std::uint64_t(st.st_size) >= objects_end[p] + pack_header_least) continue;
            std::string hex = hex_bytes(repo.packs[p]);
            set_why(repo, "a damaged pack was set aside: %s", hex.c_str());
            std::rename(path.c_str(), (path + ".damaged").c_str());
        } else if (errno != ENOENT) {
            // An error such as a refused access doesn't show that the pack is gone.
            continue;
        }
        missing[p] = any = true;
    }
    if (!any) return;
    // Without these entries has() no longer finds the lost objects, so a backup that meets the
    // same data stores it again.
    std::erase_if(repo.index,
                  [&](const auto& entry) { return entry.second.pack < missing.size() && missing[entry.second.pack]; });
    replace_index(repo, missing);  // when it can't be written, the backup still stores what was lost
}

// Writes the index in memory as one new file and then removes the old ones. `left_out` goes by
// pack number and may be shorter than the list of packs: packs added since it was made are kept.
// Packs without an object in the index aren't listed.
Error replace_index(Repo& repo, const std::vector<bool>& left_out) {
    std::vector<std::vector<Pack_Entry>> by_pack(repo.packs.size());
    for (auto& [id, loc] : repo.index)
        if (loc.pack < by_pack.size()) by_pack[loc.pack].push_back({loc.kind, id, loc.offset, loc.length, loc.raw_len});
    std::vector<Id> listed;
    std::vector<std::vector<Pack_Entry>> listed_entries;
    for (std::uint32_t p = 0; p < repo.packs.size(); ++p) {
        if ((p < left_out.size() && left_out[p]) || by_pack[p].empty()) continue;
        listed.push_back(repo.packs[p]);
        listed_entries.push_back(std::move(by_pack[p]));
    }
    // Copied before the new file is written, so that just the files it replaces are removed.
    std::vector<std::string> old_files = repo.index_files;
    // Checked right before writing, since the work leading here may have outlasted the lock.
    if (!lock_still_mine(repo)) {
        set_why(repo, "another computer took over the backup drive while it was being tidied");
        return Error::Locked;
    }
    auto written = write_index(repo, listed, listed_entries);
    if (!written) {
        set_why(repo, "couldn't write the index to the backup drive (full, unplugged or read-only?)");
        return Error::Write_Failed;
    }
    std::string index = join(repo.path, "index");
    // The old files go once the new one is written; a stop in between leaves extra index files,
    // not a missing one.
    for (auto& n : old_files)
        if (n != *written && plain_name(n)) remove_file(join(index, n));
    return Error::None;
}

// Removes the named records, marks what the others still use, and then frees packs. The order
// protects the data: used objects are copied to new packs, the new index is written, and the old
// packs are deleted last. After an error the records may be gone already, while no pack has been
// deleted.
Error forget_and_prune(Repo& repo, const std::vector<std::string>& names, bool repack, Prune_Result& result) {
    result = {};
    if (Error e = lock_writes(repo); e != Error::None) return e;
    Unlock unlock{repo};
    adopt_orphans(repo);
    std::string folder = join(repo.path, "snapshots");
    for (auto& n : names)
        if (plain_name(n) && unlink_file(join(folder, n))) ++result.forgotten;
    // A restore may still need objects of the backups just forgotten. The records are gone, but
    // freeing their space is left to a later run.
    if (someone_reading(repo)) {
        result.restore_reading = true;
        return Error::None;
    }
    Reader reader(repo);
    Id_Set used, lost;
    if (Error e = mark_history(repo, reader, used, &lost); e != Error::None) return e;

    // An index file read only in part leaves used objects unmapped: find them in the
    // packs' own headers, and keep any pack whose header can't say. What a repair found
    // gone for good is in no pack.
    std::vector<bool> keep(repo.packs.size(), false);
    bool missing = false, repaired = false;
    for (const Id& id : used)
        if (!repo.index.contains(id) && !lost.contains(id)) missing = true;
    // Reading all headers is slow, so it is done just when a used object has no place in the
    // index.
    if (missing) {
        for (std::uint32_t p = 0; p < repo.packs.size(); ++p) {
            auto header = read_pack_header(repo, pack_path(repo.path, repo.packs[p]));
            if (!header) {
                keep[p] = true;
                continue;
            }
            for (auto& e : *header)
                if (used.contains(e.id) &&
                    repo.index.try_emplace(e.id, Loc{p, e.offset, e.length, e.raw_len, e.kind}).second)
                    repaired = true;
        }
    }

    std::vector<Tally> tally(repo.packs.size());
    for (auto& [id, loc] : repo.index) {
        if (loc.pack >= tally.size()) continue;
        Tally& t = tally[loc.pack];
        if (used.contains(id)) {
            t.live += loc.length;
            t.used.push_back({loc.kind, id, loc.offset, loc.length, loc.raw_len});
        } else {
            t.unused += loc.length;
        }
    }

    Writer w = make_writer(repo);
    std::vector<bool> doomed(repo.packs.size(), false);
    std::size_t doomed_count = 0;
    for (std::uint32_t p = 0; p < tally.size(); ++p) {
        Tally& t = tally[p];
        // Also passes over packs with no object in the index, whose two sums are both 0.
        if (t.unused == 0 || keep[p]) continue;
        bool rewrite = t.live > 0;
        // A pack still partly in use is rewritten when at least a quarter of it is unused: 100
        // unused and 300 live give 400 >= 400 and qualify, 100 and 301 don't. A pack with nothing
        // live is dropped even without `repack`.
        if (rewrite && !(repack && 4 * t.unused >= t.live + t.unused)) continue;
        result.bytes_freed += t.unused;
        doomed[p] = true;
        ++doomed_count;
        if (!rewrite) continue;
        Fd fd(::open(pack_path(repo.path, repo.packs[p]).c_str(), O_RDONLY | O_CLOEXEC));
        for (const Pack_Entry& e : t.used) {
            refresh_lock(repo);
            auto it = repo.index.find(e.id);
            if (it == repo.index.end()) {
                set_why(repo, "an object isn't in the index: %s", hex_bytes(e.id).c_str());
                return Error::Not_Found;
            }
            // Read in full to prove it intact before its old pack may go; the unpacked data isn't
            // needed. What is copied below are the sealed bytes as they stand.
            if (auto obj = read_object_view(reader, e.id, any_kind); !obj) return obj.error();
            auto sealed = fd ? read_at(fd.fd, e.offset, e.length) : std::nullopt;
            if (!sealed) {
                set_why(repo, "can't read the pack %s", hex_bytes(repo.packs[p]).c_str());
                return Error::Read_Failed;
            }
            // Taken out before append_sealed, which may flush the pack and enter the new place at
            // once. Erasing afterwards would lose that place.
            repo.index.erase(it);
            if (!append_sealed(w, e.kind, e.id, e.raw_len, *sealed)) return Error::Write_Failed;  // `why` is set
        }
        ++result.packs_rewritten;
    }
    // Nothing was removed, freed or found again, so the index on the drive can stay as it is.
    if (doomed_count == 0 && result.forgotten == 0 && !repaired) {
        result = {};
        return Error::None;
    }
    // The copies must be in the index before it is written, and the last of them are still in the
    // writer's buffers.
    if (!flush(w)) return Error::Write_Failed;  // `why` is set

    if (Error e = replace_index(repo, doomed); e != Error::None) return e;
    // `doomed` covers the packs known before the rewrite, so the new ones aren't touched.
    for (std::uint32_t p = 0; p < doomed.size(); ++p)
        if (doomed[p] && unlink_file(pack_path(repo.path, repo.packs[p]))) ++result.packs_deleted;
    // The index in memory still names objects of the deleted packs; loading it again drops them.
    load_index(repo);
    return Error::None;
}

// Frees leftover temporary files and packs no index names, without rewriting the index. `freed`
// counts the bytes removed.
Error drop_unlisted(Repo& repo, std::int64_t& freed) {
    freed = 0;
    if (Error e = lock_writes(repo); e != Error::None) return e;
    Unlock unlock{repo};
    load_index(repo);
    std::string packs = join(repo.path, "packs");
    for (auto& sub : list_names(packs)) {
        std::string dir = join(packs, sub);
        for (auto& n : list_names(dir)) {
            if (!is_tmp_name(n)) continue;
            struct stat st{};
            std::string path = join(dir, n);
            if (::stat(path.c_str(), &st) == 0 && unlink_file(path)) freed += st.st_size;
        }
    }
    std::vector<Id> unlisted;
    for (const Id& p : all_packs(repo))
        if (!repo.pack_numbers.contains(p)) unlisted.push_back(p);
    if (unlisted.empty()) return Error::None;
    Reader reader(repo);
    Id_Set used, lost;
    // Without a full picture of the history no pack can be called unused. The temporary files are
    // freed all the same, so this isn't reported as an error.
    if (mark_history(repo, reader, used, &lost) != Error::None) return Error::None;
    for (const Id& p : unlisted) {
        std::string path = pack_path(repo.path, p);
        auto header = read_pack_header(repo, path);
        // What can't be listed can't be shown to be unused, so the pack stays.
        if (!header) continue;
        bool any = false;
        // One used object is enough to keep the whole pack; adopt_orphans can take it up later.
        for (auto& e : *header) any = any || used.contains(e.id);
        if (any) continue;
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 && unlink_file(path)) freed += st.st_size;
    }
    return Error::None;
}

// Moves the folder aside by a rename before deleting it, so a stop halfway doesn't leave a
// half-empty repository under its own name.
Error delete_all(Repo& repo) {
    if (Error e = lock_writes(repo); e != Error::None) return e;
    if (someone_reading(repo)) {
        unlock_writes(repo);
        set_why(repo, "a restore is reading from it");
        return Error::Locked;
    }
    // With the slash left on, "/mnt/b/" would give "/mnt/b/.deleting", a folder inside the one to
    // be moved.
    std::string folder = repo.path;
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    const std::string scratch = folder + ".deleting";
    std::error_code ec;
    // Clears what an earlier, interrupted deletion left; a rename onto a folder that isn't empty
    // would fail.
    std::filesystem::remove_all(scratch, ec);
    if (::rename(folder.c_str(), scratch.c_str()) != 0) {
        unlock_writes(repo);
        return Error::Write_Failed;
    }
    unlock_writes(repo);  // its file went with the folder
    std::filesystem::remove_all(scratch, ec);
    if (ec) return Error::Write_Failed;
    std::size_t slash = folder.rfind('/');
    // Syncs the parent folder, where the name was removed: "/mnt" for "/mnt/b", "/" for "/b" and
    // "." for a bare "b".
    sync_dir(slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash));
    return Error::None;
}

}  // namespace backupcore
