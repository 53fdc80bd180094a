// Checking a repository: every pack against its name, its header and the index, every
// object when asked, and every backup's folder listings. The repair (repair.cpp) then
// mends what was found.
#include "apps/backupcore/check.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <mutex>

namespace backupcore {

std::vector<Listed> index_by_pack(const Repo& repo) {
    std::vector<Listed> out(repo.packs.size());
    for (auto& [id, loc] : repo.index)
        if (loc.pack < out.size()) out[loc.pack].push_back({id, loc});
    for (auto& l : out)
        std::sort(l.begin(), l.end(), [](auto& a, auto& b) { return a.second.offset < b.second.offset; });
    return out;
}

std::size_t relist_packs(Repo& repo, const std::vector<std::pair<Id, std::vector<Pack_Entry>>>& headers,
                         Id_Set* added) {
    std::size_t objects = 0;
    for (auto& [pack, entries] : headers) {
        const std::uint32_t number = pack_number(repo, pack);
        for (auto& e : entries) {
            if (!repo.index.try_emplace(e.id, Loc{number, e.offset, e.length, e.raw_len, e.kind}).second) continue;
            ++objects;
            if (added) added->insert(e.id);
        }
    }
    return objects;
}

namespace {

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

// What a walk found below a folder, kept for every listing walked so that one shared
// by several backups is walked once.
struct Below {
    std::int64_t damaged = 0, lost = 0;
};

// The walk of the backups' folder listings, shared by all backups of one check.
struct Walk {
    Reader& reader;
    const Id_Set& damaged;     // objects that don't check out
    const Id_Set& known_lost;  // objects a repair found gone for good
    const Id_Set& relisted;    // objects only packs no index lists hold
    Check_Report& report;
    Id_Set* bad_trees = nullptr;           // listings that load but don't check out
    std::set<std::uint32_t> needed_packs;  // packs of `relisted` objects the backups use
    std::unordered_map<Id, Below, Id_Hash> walked;
};

void note_relisted(Walk& w, const Id& id) {
    if (!w.relisted.contains(id)) return;
    auto it = w.reader.repo->index.find(id);
    if (it != w.reader.repo->index.end()) w.needed_packs.insert(it->second.pack);
}

// Adds what the tree holds that can't be restored whole to `found`, listing it.
void walk_into(Walk& w, const Id& tree, const std::string& prefix, Below& found) {
    struct Frame {
        Id id;
        Tree tree;
        std::size_t next = 0;
        Below start;               // counts when the folder was entered
        std::size_t path_len = 0;  // the folder's own path in `path`
    };
    Repo& repo = *w.reader.repo;
    Check_Report& report = w.report;
    // One path buffer for the whole walk, so memory follows the depth, not its square.
    std::string path = prefix;
    std::vector<Frame> stack;
    auto list = [](std::vector<std::string>& to, const std::string& what) {
        if (to.size() < list_cap) to.push_back(what);
    };
    auto enter = [&](const Id& id) {
        if (auto it = w.walked.find(id); it != w.walked.end()) {
            found.damaged += it->second.damaged;
            found.lost += it->second.lost;
            return;
        }
        note_relisted(w, id);
        auto t = load_tree(w.reader, id);
        if (!t) {
            const bool lost = !repo.index.contains(id) && w.known_lost.contains(id);
            (lost ? found.lost : found.damaged) += 1;
            w.walked[id] = lost ? Below{0, 1} : Below{1, 0};
            if (w.bad_trees && t.error() == Error::Damaged && repo.index.contains(id)) w.bad_trees->insert(id);
            list(lost ? report.lost_paths : report.damaged, path + "/ (the whole folder)");
            return;
        }
        stack.push_back({id, std::move(*t), 0, found, path.size()});
    };
    enter(tree);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.tree.entries.size()) {
            w.walked[f.id] = {found.damaged - f.start.damaged, found.lost - f.start.lost};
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
            bool whole = true, lost = false;
            for (auto& c : e.chunks) {
                auto id = parse_id(c);
                if (id) note_relisted(w, *id);
                if (id && repo.index.contains(*id) && !w.damaged.contains(*id)) continue;
                whole = false;
                lost = id && !repo.index.contains(*id) && w.known_lost.contains(*id);
                if (!lost) break;  // a chunk not settled: the file is damaged
            }
            if (whole) continue;
            (lost ? found.lost : found.damaged) += 1;
            list(lost ? report.lost_paths : report.damaged, path);
        }
    }
}

// The index files that don't open whole, as the report says them.
void note_index_faults(const Repo& repo, Check_Report& report) {
    for (const Index_Fault& f : repo.index_faults) {
        const char* what = f.kind == Index_Fault_Kind::Unopened  ? "an index file doesn't open: "
                           : f.kind == Index_Fault_Kind::Partial ? "an index file ends before what it lists: "
                                                                 : "an index file can't be read: ";
        report.index_problems.push_back(what + f.name);
    }
}

}  // namespace

void walk_check(Reader& r, const Id& tree, const std::string& prefix, const Id_Set& damaged, Walked_Trees& walked,
                std::int64_t& count, Check_Report& report) {
    const Id_Set none;
    Walk w{r, damaged, none, none, report, nullptr, {}, {}};
    for (auto& [id, n] : walked) w.walked[id] = {n, 0};
    Below found;
    walk_into(w, tree, prefix, found);
    count += found.damaged;
    for (auto& [id, b] : w.walked) walked[id] = b.damaged;
}

bool checks_out(const Check_Report& r) {
    return r.bad_packs.empty() && r.unreadable.empty() && r.index_problems.empty() && r.problems.empty() &&
           r.bad_objects == 0;
}

bool repair_lost_something(const Check_Report& r) {
    return !r.set_aside.empty() || !r.marked.empty() || !r.unsettled.empty() || !r.unmended.empty();
}

std::optional<std::string> index_gap(Repo& repo) {
    for (const Index_Fault& f : repo.index_faults)
        return (f.kind == Index_Fault_Kind::Unreadable ? "an index file can't be read: "
                                                       : "an index file is damaged: ") +
               f.name;
    std::size_t unlisted = 0;
    for (const Id& p : all_packs(repo)) unlisted += !repo.pack_numbers.contains(p);
    if (unlisted == 0) return std::nullopt;
    return std::to_string(unlisted) + (unlisted == 1 ? " pack on the drive isn't" : " packs on the drive aren't") +
           " in the index";
}

Error check(Repo& repo, const Check_Options& options, Check_Report& report) {
    report = {};
    Progress* progress = options.progress;
    // No tidy-up deletes packs while they are looked at.
    struct Reading {
        Repo& repo;
        std::string name;
        ~Reading() { let_go_reading(repo, name); }
    } reading{repo, take_reading(repo)};
    std::vector<Id> on_disk = all_packs(repo);
    std::sort(on_disk.begin(), on_disk.end());
    std::vector<Listed> listed = index_by_pack(repo);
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
    // The headers of packs no index lists are kept, to list them.
    std::vector<Pack_State> state(on_disk.size(), Pack_State::Sound);
    std::vector<std::vector<Pack_Entry>> unlisted_header(on_disk.size());
    parallel_for(on_disk.size(), options.threads, [&](std::size_t i, unsigned) {
        if (stop_asked(options)) return;
        const Id& id = on_disk[i];
        std::string path = pack_path(repo.path, id);
        add_progress(progress, 1, 0);
        if (options.full) {
            struct stat st{};
            int error = 0;
            auto digest = file_digest(path, &error);
            if (::stat(path.c_str(), &st) == 0) add_progress(progress, 0, st.st_size);
            if (!digest || *digest != id) {
                state[i] = digest || error == 0 ? Pack_State::Bad : Pack_State::Unreadable;
                return;
            }
        }
        auto header = pack_header(repo, path);
        if (!header) {
            state[i] = header.error() == Error::Damaged ? Pack_State::Bad : Pack_State::Unreadable;
            return;
        }
        auto number = repo.pack_numbers.find(id);
        if (number == repo.pack_numbers.end())
            unlisted_header[i] = std::move(*header);
        else if (!header_matches(*header, listed[number->second]))
            state[i] = Pack_State::Bad;
    });
    if (stop_asked(options)) return Error::Cancelled;
    Id_Set bad_packs, present(on_disk.begin(), on_disk.end());
    std::vector<std::pair<Id, std::vector<Pack_Entry>>> relisting;
    for (std::size_t i = 0; i < on_disk.size(); ++i) {
        if (state[i] == Pack_State::Bad) {
            bad_packs.insert(on_disk[i]);
            report.bad_packs.push_back(hex_bytes(on_disk[i]));
        } else if (state[i] == Pack_State::Unreadable) {
            report.unreadable.push_back(hex_bytes(on_disk[i]));
        }
        if (!repo.pack_numbers.contains(on_disk[i])) {
            report.unlisted.push_back(hex_bytes(on_disk[i]));
            set_why(repo, "a pack isn't in the index (the next backup adopts it): %s", report.unlisted.back().c_str());
            if (state[i] == Pack_State::Sound) relisting.emplace_back(on_disk[i], std::move(unlisted_header[i]));
        }
    }
    // What no index lists is found in the packs' own headers, as the next backup would.
    Id_Set relisted;
    relist_packs(repo, relisting, &relisted);
    note_index_faults(repo, report);
    listed = index_by_pack(repo);

    // Objects, listings too: of every pack when every byte is read, else of the damaged
    // packs only, so that their sound objects are told from the lost ones. A pack the index
    // lists that is gone loses all of its objects.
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
            auto obj = read_object_view(reader, id, loc.kind);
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
    std::vector<std::string> damaged_records, unreadable_records;
    auto history = snapshots(repo, damaged_records, unreadable_records);
    for (auto& name : damaged_records) report.problems.push_back("a backup's record doesn't open: " + name);
    for (auto& name : unreadable_records) report.problems.push_back("a backup's record can't be read: " + name);
    Id_Set bad_objects = found.damaged;
    bad_objects.insert(found.unreadable.begin(), found.unreadable.end());
    Id_Set known_lost;
    for (const Snapshot& s : history)
        for (auto& hex : s.lost_objects)
            if (auto id = parse_id(hex)) known_lost.insert(*id);
    Id_Set bad_trees;
    Reader reader(repo);
    Walk walk{reader, bad_objects, known_lost, relisted, report, &bad_trees, {}, {}};
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (stop_asked(options)) return Error::Cancelled;
        ++report.backups;
        auto root = parse_id(it->root);
        if (!root) {
            report.problems.push_back(it->time + ": its record is damaged");
            continue;
        }
        Below below;
        walk_into(walk, *root, "", below);
        report.lost += below.lost;
        if (below.damaged > 0)
            report.problems.push_back(it->time + ": " + std::to_string(below.damaged) +
                                      " files can't be restored whole");
    }
    if (!walk.needed_packs.empty()) {
        const std::size_t n = walk.needed_packs.size();
        report.index_problems.push_back("the index doesn't list " + std::to_string(n) + (n == 1 ? " pack" : " packs") +
                                        " that these backups need: their files can't be restored until it is rebuilt");
    }

    found.damaged.merge(bad_trees);
    reader_destroy(reader);
    if (!options.mend) return Error::None;
    let_go_reading(repo, reading.name);  // the repair holds the writer lock instead
    reading.name.clear();
    return repair(repo, found, bad_packs, report);
}

}  // namespace backupcore
