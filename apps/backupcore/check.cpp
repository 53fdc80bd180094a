// Checking a repository: every pack against its name, its header and the index, every
// object when asked, and every backup's folder listings; then mending what was found
// bad, so that the next backup stores it again.
#include "apps/backupcore/internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <mutex>

namespace backupcore {

namespace {

using Listed = std::vector<std::pair<Id, Loc>>;

// Every object the index places in each pack, by pack number.
std::vector<Listed> index_by_pack(const Repo& repo) {
    std::vector<Listed> out(repo.packs.size());
    for (auto& [id, loc] : repo.index)
        if (loc.pack < out.size()) out[loc.pack].push_back({id, loc});
    for (auto& l : out)
        std::sort(l.begin(), l.end(), [](auto& a, auto& b) { return a.second.offset < b.second.offset; });
    return out;
}

// The pack's own header must say what the index says of each object in it.
bool header_matches(const std::vector<Pack_Entry>& header, const Listed& listed) {
    std::unordered_map<Id, const Pack_Entry*, Id_Hash> by_id;
    for (auto& e : header) by_id.emplace(e.id, &e);
    for (auto& [id, loc] : listed) {
        auto it = by_id.find(id);
        if (it == by_id.end()) return false;
        const Pack_Entry& e = *it->second;
        if (e.offset != loc.offset || e.length != loc.length || e.raw_len != loc.raw_len || e.kind != loc.kind)
            return false;
    }
    return true;
}

void add_progress(Progress* p, std::int64_t files, std::int64_t bytes) {
    if (!p) return;
    if (files) p->files.fetch_add(files, std::memory_order_relaxed);
    if (bytes) p->bytes.fetch_add(bytes, std::memory_order_relaxed);
}

bool stop_asked(const Check_Options& o) {
    return o.progress && o.progress->stop.load(std::memory_order_relaxed);
}

// What the passes found, shared by their threads.
struct Findings {
    std::mutex guard;
    Id_Set damaged;     // objects that don't check out or whose pack is gone: they leave the index
    Id_Set unreadable;  // objects a read error kept from being checked: they stay
};

void walk_check_into(Reader& r, const Id& tree, const std::string& prefix, const Id_Set& damaged, Walked_Trees& walked,
                     std::int64_t& count, Check_Report& report, Id_Set* bad_trees) {
    struct Frame {
        Id id;
        Tree tree;
        std::size_t next = 0;
        std::int64_t start = 0;    // count when the folder was entered
        std::size_t path_len = 0;  // the folder's own path in `path`
    };
    // One path buffer for the whole walk, so memory follows the depth, not its square.
    std::string path = prefix;
    std::vector<Frame> stack;
    auto enter = [&](const Id& id) {
        if (auto it = walked.find(id); it != walked.end()) {
            count += it->second;
            return;
        }
        auto t = load_tree(r, id);
        if (!t) {
            count += 1;
            walked[id] = 1;
            if (bad_trees && t.error() == Error::Damaged && r.repo->index.contains(id)) bad_trees->insert(id);
            if (report.damaged.size() < list_cap) report.damaged.push_back(path + "/ (the whole folder)");
            return;
        }
        stack.push_back({id, std::move(*t), 0, count, path.size()});
    };
    enter(tree);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.tree.entries.size()) {
            walked[f.id] = count - f.start;
            stack.pop_back();
            continue;
        }
        const Entry& e = f.tree.entries[f.next++];
        path.resize(f.path_len);
        if (!path.empty()) path += '/';
        path += entry_key(e);
        if (e.kind == "d") {
            if (auto sub = parse_id(e.tree)) enter(*sub);
        } else if (e.kind == "f") {
            for (auto& c : e.chunks) {
                auto id = parse_id(c);
                if (!id || !r.repo->index.contains(*id) || damaged.contains(*id)) {
                    count += 1;
                    if (report.damaged.size() < list_cap) report.damaged.push_back(path);
                    break;
                }
            }
        }
    }
}

// Takes what was found bad out of the index, moving the sound objects of damaged packs
// into new packs first and setting the damaged packs aside, so that nothing reads them
// again and the next backup stores what they lost.
Error mend(Repo& repo, const Id_Set& bad_packs, const Id_Set& damaged, Check_Report& report) {
    if (Error e = lock_writes(repo); e != Error::None) {
        report.unmended = repo.why;
        return Error::None;
    }
    struct Unlock {
        Repo& r;
        ~Unlock() { unlock_writes(r); }
    } unlock{repo};
    load_index(repo);  // as it stands now that no one else writes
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
        if (!sealed || !read_object(reader, id, loc.kind)) {
            dropping.push_back(id);
            continue;
        }
        if (!append_sealed(w, loc.kind, id, loc.raw_len, *sealed)) return Error::Write_Failed;
        ++report.salvaged;
    }
    if (!flush(w)) return Error::Write_Failed;
    for (const Id& id : dropping) report.dropped += std::int64_t(repo.index.erase(id));
    std::vector<bool> left_out(repo.packs.size(), false);
    for (std::uint32_t p = 0; p < repo.packs.size(); ++p) left_out[p] = bad_packs.contains(repo.packs[p]);
    if (Error e = replace_index(repo, left_out); e != Error::None) return e;
    // Set aside only while no restore reads them; the next writer does it otherwise.
    if (!someone_reading(repo)) {
        for (const Id& p : bad_packs) {
            std::string path = pack_path(repo.path, p);
            if (fault_step()) ::rename(path.c_str(), (path + ".damaged").c_str());
        }
    }
    load_index(repo);
    return Error::None;
}

}  // namespace

void walk_check(Reader& r, const Id& tree, const std::string& prefix, const Id_Set& damaged, Walked_Trees& walked,
                std::int64_t& count, Check_Report& report) {
    walk_check_into(r, tree, prefix, damaged, walked, count, report, nullptr);
}

bool checks_out(const Check_Report& r) {
    return r.bad_packs.empty() && r.problems.empty() && r.bad_objects == 0;
}

Error check(Repo& repo, const Check_Options& options, Check_Report& report) {
    report = {};
    Progress* progress = options.progress;
    std::vector<Id> on_disk = all_packs(repo);
    std::sort(on_disk.begin(), on_disk.end());
    const std::vector<Listed> listed = index_by_pack(repo);
    report.packs = std::int64_t(on_disk.size());
    if (options.full && progress) {
        std::int64_t total = 0;
        for (const Id& p : on_disk) {
            struct stat st{};
            if (::stat(pack_path(repo.path, p).c_str(), &st) == 0) total += st.st_size;
        }
        for (auto& [id, loc] : repo.index)
            if (loc.kind == 0) total += loc.length;
        progress->total.store(total);
    }

    // Packs: each against its name (when every byte is read), its own header and the index.
    std::vector<char> bad(on_disk.size(), 0);
    parallel_for(on_disk.size(), options.threads, [&](std::size_t i, unsigned) {
        if (stop_asked(options)) return;
        const Id& id = on_disk[i];
        std::string path = pack_path(repo.path, id);
        add_progress(progress, 1, 0);
        if (options.full) {
            struct stat st{};
            auto digest = file_digest(path);
            if (::stat(path.c_str(), &st) == 0) add_progress(progress, 0, st.st_size);
            if (!digest || *digest != id) {
                bad[i] = 1;
                return;
            }
        }
        auto header = read_pack_header(repo, path);
        auto number = repo.pack_numbers.find(id);
        if (!header || (number != repo.pack_numbers.end() && !header_matches(*header, listed[number->second])))
            bad[i] = 1;
    });
    if (stop_asked(options)) return Error::Cancelled;
    Id_Set bad_packs, present(on_disk.begin(), on_disk.end());
    for (std::size_t i = 0; i < on_disk.size(); ++i) {
        if (bad[i]) {
            bad_packs.insert(on_disk[i]);
            report.bad_packs.push_back(hex_bytes(on_disk[i]));
        }
        if (!repo.pack_numbers.contains(on_disk[i])) {
            report.unlisted.push_back(hex_bytes(on_disk[i]));
            set_why(repo, "a pack isn't in the index (the next backup adopts it): %s", report.unlisted.back().c_str());
        }
    }

    // Objects, listings too: of every pack when every byte is read, else of the damaged
    // packs only, so that their sound objects are told from the lost ones. A pack the index lists that
    // is gone loses all of its objects.
    Findings found;
    std::vector<std::uint32_t> to_read;
    for (std::uint32_t p = 0; p < repo.packs.size(); ++p) {
        if (listed[p].empty()) continue;
        const Id& id = repo.packs[p];
        if (!present.contains(id)) {
            report.bad_packs.push_back(hex_bytes(id));
            for (auto& [obj, loc] : listed[p]) found.damaged.insert(obj);
        } else if (options.full || bad_packs.contains(id)) {
            to_read.push_back(p);
        }
    }
    parallel_for(to_read.size(), options.threads, [&](std::size_t i, unsigned) {
        const std::uint32_t p = to_read[i];
        Reader reader(repo);
        Id_Set damaged, unreadable;
        for (auto& [id, loc] : listed[p]) {
            if (stop_asked(options)) return;
            auto obj = read_object(reader, id, loc.kind);
            add_progress(progress, 0, loc.length);
            if (obj) continue;
            bool lost = obj.error() == Error::Damaged || obj.error() == Error::Not_Found || reader.read_errno == 0;
            (lost ? damaged : unreadable).insert(id);
        }
        std::lock_guard hold(found.guard);
        found.damaged.merge(damaged);
        found.unreadable.merge(unreadable);
    });
    if (stop_asked(options)) return Error::Cancelled;
    report.bad_objects = std::int64_t(found.damaged.size() + found.unreadable.size());

    // Backups, newest first; listings shared between them are walked once.
    std::vector<std::string> unopened;
    auto history = snapshots(repo, unopened);
    for (auto& name : unopened) report.problems.push_back("a backup's record doesn't open: " + name);
    Id_Set bad_objects = found.damaged;
    bad_objects.insert(found.unreadable.begin(), found.unreadable.end());
    Id_Set bad_trees;
    Walked_Trees walked;
    Reader reader(repo);
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (stop_asked(options)) return Error::Cancelled;
        ++report.backups;
        auto root = parse_id(it->root);
        if (!root) {
            report.problems.push_back(it->time + ": its record is damaged");
            continue;
        }
        std::int64_t count = 0;
        walk_check_into(reader, *root, "", bad_objects, walked, count, report, &bad_trees);
        if (count > 0)
            report.problems.push_back(it->time + ": " + std::to_string(count) + " files can't be restored whole");
    }

    found.damaged.merge(bad_trees);
    if (!options.mend || (found.damaged.empty() && bad_packs.empty())) return Error::None;
    return mend(repo, bad_packs, found.damaged, report);
}

}  // namespace backupcore
