// Repairing what a check found, so that the next check finds the repository sound: the
// index rebuilt from the packs' own headers, damaged objects taken out of it, records that
// don't open set aside, and what is gone for good noted in the records of the backups
// that lose it. The order is the one every tidy-up keeps: new packs, then the index that
// names them, then the old index files go; records change last.
#include "apps/backupcore/check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>

namespace backupcore {

namespace {

struct Unlock {
    Repo& r;
    ~Unlock() { unlock_writes(r); }
};

// Packs on the drive that no index lists, put into the index in memory from their own
// headers; `skip` holds those the check found damaged. False when one couldn't be read.
bool relist_unlisted(Repo& repo, const Id_Set& skip, Check_Report& report) {
    std::vector<std::pair<Id, std::vector<Pack_Entry>>> headers;
    bool readable = true;
    for (const Id& p : all_packs(repo)) {
        if (repo.pack_numbers.contains(p) || skip.contains(p)) continue;
        auto header = pack_header(repo, pack_path(repo.path, p));
        if (header)
            headers.emplace_back(p, std::move(*header));
        else if (header.error() == Error::Read_Failed)
            readable = false;
    }
    report.relisted_packs = std::int64_t(headers.size());
    report.relisted_objects = std::int64_t(relist_packs(repo, headers, nullptr));
    return readable;
}

// Moves the sound objects of damaged packs to new packs and takes the damaged objects out
// of the index in memory.
Error salvage(Repo& repo, const Id_Set& bad_packs, const Id_Set& damaged, Check_Report& report) {
    Listed moving;
    std::vector<Id> dropping;
    for (auto& [id, loc] : repo.index) {
        if (damaged.contains(id))
            dropping.push_back(id);
        else if (loc.pack < repo.packs.size() && bad_packs.contains(repo.packs[loc.pack]))
            moving.push_back({id, loc});
    }
    std::sort(moving.begin(), moving.end(), [](auto& a, auto& b) {
        return a.second.pack != b.second.pack ? a.second.pack < b.second.pack : a.second.offset < b.second.offset;
    });
    Writer w = make_writer(repo);
    Reader reader(repo);
    Fd pack;
    std::uint32_t open_pack = UINT32_MAX;
    for (auto& [id, loc] : moving) {
        refresh_lock(repo);
        if (open_pack != loc.pack) {
            pack = Fd(::open(pack_path(repo.path, repo.packs[loc.pack]).c_str(), O_RDONLY | O_CLOEXEC));
            open_pack = loc.pack;
        }
        auto sealed = pack ? read_at(pack.fd, loc.offset, loc.length) : std::nullopt;
        if (!sealed || !read_object_view(reader, id, loc.kind)) {
            dropping.push_back(id);
            continue;
        }
        if (!append_sealed(w, loc.kind, id, loc.raw_len, *sealed)) return Error::Write_Failed;
        ++report.salvaged;
    }
    if (!flush(w)) return Error::Write_Failed;
    for (const Id& id : dropping) report.dropped += std::int64_t(repo.index.erase(id));
    return Error::None;
}

// Writes one index of everything the index in memory holds but the damaged packs, then
// removes the index files it replaces, those that didn't open among them.
Error rewrite_index(Repo& repo, const Id_Set& bad_packs, Check_Report& report) {
    std::vector<bool> left_out(repo.packs.size(), false);
    for (std::uint32_t p = 0; p < repo.packs.size(); ++p) left_out[p] = bad_packs.contains(repo.packs[p]);
    const std::vector<Index_Fault> faults = repo.index_faults;
    const std::size_t before = repo.index_files.size();
    if (Error e = replace_index(repo, left_out); e != Error::None) return e;
    report.index_replaced = std::int64_t(before);
    for (const Index_Fault& f : faults) {
        if (f.kind != Index_Fault_Kind::Unopened) continue;  // one the drive couldn't read stays
        remove_file(join(join(repo.path, "index"), f.name));
        ++report.index_replaced;
    }
    return Error::None;
}

// Moves a record to the lost+found folder, under its own name when that is free; the path
// it got there ("lost+found/NAME"), or none.
std::optional<std::string> set_aside(Repo& repo, const std::string& name) {
    const std::string folder = join(repo.path, std::string(lost_found));
    if (!make_dirs(folder)) return std::nullopt;
    for (int i = 1; i <= 100; ++i) {
        std::string kept = i == 1 ? name : name + "." + std::to_string(i);
        struct stat st{};
        if (::lstat(join(folder, kept).c_str(), &st) == 0) continue;
        if (!fault_step() ||
            ::rename(join(join(repo.path, "snapshots"), name).c_str(), join(folder, kept).c_str()) != 0)
            return std::nullopt;
        sync_dir(folder);
        sync_dir(join(repo.path, "snapshots"));
        return std::string(lost_found) + "/" + kept;
    }
    return std::nullopt;
}

// What is gone for good below a folder: a file with a chunk the index doesn't list, a
// folder whose listing doesn't load (but for a read error, which proves nothing). Paths
// relative to the folder.
struct Loss {
    std::string path;
    std::vector<Id> objects;  // the objects that are gone
    bool folder = false;
};
using Losses = std::vector<Loss>;
using Loss_Cache = std::unordered_map<Id, Losses, Id_Hash>;

// The losses below a tree, walked once per listing for all backups; the tree itself when
// its listing is gone.
Losses losses_below(Reader& r, const Id& root, Loss_Cache& cache) {
    struct Frame {
        Id id;
        Tree tree;
        std::size_t next = 0;
        Losses found;
        std::string name;  // in its parent
    };
    const Repo& repo = *r.repo;
    if (auto c = cache.find(root); c != cache.end()) return c->second;
    auto top = load_tree(r, root);
    if (!top) {
        if (top.error() == Error::Read_Failed) return {};
        return cache[root] = {{"", {root}, true}};
    }
    auto add_below = [](Losses& to, const std::string& name, const Losses& below) {
        for (const Loss& l : below) to.push_back({l.path.empty() ? name : name + "/" + l.path, l.objects, l.folder});
    };
    std::vector<Frame> stack;
    stack.push_back({root, std::move(*top), 0, {}, {}});
    for (;;) {
        Frame& f = stack.back();
        if (f.next == f.tree.entries.size()) {
            Frame done = std::move(f);
            stack.pop_back();
            cache[done.id] = done.found;
            if (stack.empty()) return std::move(done.found);
            add_below(stack.back().found, done.name, done.found);
            continue;
        }
        const Entry& e = f.tree.entries[f.next++];
        std::string name = entry_key(e);
        if (e.kind == "d") {
            auto sub = parse_id(e.tree);
            if (!sub) continue;
            if (auto c = cache.find(*sub); c != cache.end()) {
                add_below(f.found, name, c->second);
                continue;
            }
            auto tree = load_tree(r, *sub);
            if (!tree) {
                if (tree.error() != Error::Read_Failed) f.found.push_back({std::move(name), {*sub}, true});
                continue;
            }
            stack.push_back({*sub, std::move(*tree), 0, {}, std::move(name)});  // `f` is not used after this
        } else if (e.kind == "f") {
            std::vector<Id> gone;
            for (auto& c : e.chunks)
                if (auto id = parse_id(c); id && !repo.index.contains(*id)) gone.push_back(*id);
            if (!gone.empty()) f.found.push_back({std::move(name), std::move(gone), false});
        }
    }
}

Error write_record(Repo& repo, const Snapshot& s) {
    if (!lock_still_mine(repo)) {
        set_why(repo, "another computer took over the backup drive while it was being repaired");
        return Error::Locked;
    }
    std::string json = snapshot_json(s);
    if (json.empty() || !write_atomic(join(join(repo.path, "snapshots"), s.name),
                                      seal_file(repo, "snapshot:" + s.name, as_bytes(json)))) {
        set_why(repo, "couldn't write the backup's record to the drive");
        return Error::Write_Failed;
    }
    return Error::None;
}

// Records that don't open go to lost+found; every backup that lost something for good
// gets it noted in its record (all of it, "/", when its top folder's listing is gone).
Error settle(Repo& repo, Check_Report& report) {
    std::vector<std::string> damaged, unreadable;
    auto history = snapshots(repo, damaged, unreadable);
    auto put_aside = [&](const std::string& name) {
        if (auto kept = set_aside(repo, name))
            report.set_aside.push_back(*kept);
        else
            report.unsettled = "the record " + name + " couldn't be moved to " + std::string(lost_found);
    };
    for (const std::string& name : damaged) put_aside(name);
    Reader reader(repo);
    Loss_Cache cache;
    const std::string now = rfc3339(now_ns() / 1000000000);
    for (Snapshot& s : history) {
        refresh_lock(repo);
        auto root = parse_id(s.root);
        if (!root) {  // a record that opens but names no listing: no backup of ours
            put_aside(s.name);
            continue;
        }
        const Losses losses = losses_below(reader, *root, cache);
        Id_Set known;
        for (auto& hex : s.lost_objects)
            if (auto id = parse_id(hex)) known.insert(*id);
        Marked_Backup marked{s.name, s.time, 0, {}};
        for (const Loss& l : losses) {
            bool new_loss = false;
            for (const Id& id : l.objects)
                if (known.insert(id).second) {
                    s.lost_objects.push_back(hex_bytes(id));
                    new_loss = true;
                }
            if (!new_loss) continue;
            std::string path = l.folder ? l.path + "/" : l.path;
            if (s.lost.size() < list_cap) s.lost.push_back(path);
            if (marked.paths.size() < list_cap) marked.paths.push_back(std::move(path));
            ++marked.lost;
            ++s.lost_count;
        }
        if (marked.lost == 0) continue;
        s.repaired = now;
        if (Error e = write_record(repo, s); e != Error::None) return e;
        report.marked.push_back(std::move(marked));
    }
    return Error::None;
}

}  // namespace

Error repair(Repo& repo, const Findings& found, const Id_Set& bad_packs, Check_Report& report) {
    if (Error e = lock_writes(repo); e != Error::None) {
        report.unmended = repo.why;
        return Error::None;
    }
    Unlock unlock{repo};
    load_index(repo);  // as it stands now that no one else writes
    const bool readable = relist_unlisted(repo, bad_packs, report) && report.unreadable.empty();
    const bool faults = std::any_of(repo.index_faults.begin(), repo.index_faults.end(),
                                    [](const Index_Fault& f) { return f.kind != Index_Fault_Kind::Unreadable; });
    // What a pack cut short still holds whole, where no index nor its own header says.
    report.recovered = recover_from_cut_packs(repo, bad_packs);
    if (Error e = salvage(repo, bad_packs, found.damaged, report); e != Error::None) return e;
    if (report.relisted_packs > 0 || report.dropped > 0 || report.salvaged > 0 || faults || !bad_packs.empty())
        if (Error e = rewrite_index(repo, bad_packs, report); e != Error::None) return e;
    // Set aside only while no restore reads them; the next writer does it otherwise.
    if (!someone_reading(repo)) {
        for (const Id& p : bad_packs) {
            std::string path = pack_path(repo.path, p);
            if (fault_step()) ::rename(path.c_str(), (path + ".damaged").c_str());
        }
    }
    load_index(repo);
    struct stat st{};
    if (!readable) {
        report.unsettled = "some packs couldn't be read, so nothing was marked lost; repair again once the drive reads";
        return Error::None;
    }
    if (::stat(join(repo.path, "packs").c_str(), &st) != 0 || ::stat(join(repo.path, "config").c_str(), &st) != 0) {
        report.unsettled = "the backup drive went away during the repair";
        return Error::None;
    }
    return settle(repo, report);
}

}  // namespace backupcore
