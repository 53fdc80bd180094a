// Folder listings (trees) and snapshot records read back.
#include "apps/backupcore/internal.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace backupcore {

// Opens a repository's records and folder listings and finds backups and entries in them.
// snapshots() reads and sorts the records, pick_snapshot chooses one from the text a user gave,
// and lookup goes from a record's root listing down a path, loading one listing per level.
// Listings loaded here pass listing_of first, whose check of names and order the binary search in
// find_in depends on. Lists of records run oldest first, so searches for the newest start at the
// back. Failures come back as an Error, mostly with a sentence left by set_why.
static std::string decoded_or_text(const std::string& b64text, const std::string& plain) {
    if (b64text.empty()) return plain;
    auto bytes = unb64(b64text);
    // Text that doesn't decode is used as it stands, so the entry still has a name to be checked
    // and shown.
    return bytes ? std::string(as_text(*bytes)) : b64text;
}

std::string entry_key(const Entry& e) {
    return decoded_or_text(e.name64, e.name);
}
std::string entry_target(const Entry& e) {
    return decoded_or_text(e.target64, e.target);
}

// A listing whose names could leave their folder ("", ".", "..", a "/" or a NUL) or
// that isn't strictly sorted (duplicates included) is not a listing this engine wrote.
static bool names_sound(const Tree& t) {
    std::string prev;
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
        std::string key = entry_key(t.entries[i]);
        if (key.empty() || key == "." || key == ".." || key.find('/') != std::string::npos ||
            key.find('\0') != std::string::npos)
            return false;
        // Strict order by bytes: "a", "b" passes, while "b", "a" and "a", "a" fail. Duplicates
        // would make it unclear which entry a path means.
        if (i > 0 && !(prev < key)) return false;
        prev = std::move(key);
    }
    return true;
}

std::optional<Tree> listing_of(Byte_View raw) {
    auto tree = parse_tree(as_text(raw));
    if (!tree || !names_sound(*tree)) return std::nullopt;
    return tree;
}

std::expected<Tree, Error> load_tree(Reader& r, const Id& id) {
    // Kind 1 is a folder listing; file data, kind 0, is refused even if the id is right.
    auto raw = read_object(r, id, 1);
    if (!raw) return std::unexpected(raw.error());
    auto tree = listing_of(*raw);
    if (!tree) {
        set_why(*r.repo, "a folder listing can't be read: %s", hex_bytes(id).c_str());
        return std::unexpected(Error::Damaged);
    }
    return std::move(*tree);
}

std::expected<Tree, Error> load_tree_hex(Reader& r, std::string_view hex) {
    auto id = parse_id(hex);
    if (!id) {
        // The id comes from stored data and may be of any length, so the message shows at most 80
        // characters of it.
        set_why(*r.repo, "a folder listing's id is damaged: %.80s", std::string(hex).c_str());
        return std::unexpected(Error::Damaged);
    }
    return load_tree(r, *id);
}

// The result points into the tree and is valid only while that tree lives unchanged. Names are
// compared decoded, the same form names_sound checked the order in.
const Entry* find_in(const Tree& tree, std::string_view name) {
    auto it = std::partition_point(tree.entries.begin(), tree.entries.end(),
                                   [&](const Entry& e) { return std::string_view(entry_key(e)) < name; });
    if (it != tree.entries.end() && entry_key(*it) == name) return &*it;
    return nullptr;
}

std::expected<Entry, Error> lookup(Reader& r, const Snapshot& snap, std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // The loop below eats path from the front; the error message needs all of it.
    const std::string_view whole = path;
    if (path.empty() || path == ".") {
        // The top folder has no entry in any listing, so one is made up, with bits that let only
        // the owner in.
        Entry top;
        top.kind = "d";
        top.mode = 0700;
        top.tree = snap.root;
        return top;
    }
    auto tree = load_tree_hex(r, snap.root);
    if (!tree) return std::unexpected(tree.error());
    for (;;) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // An empty part, as in "a//b", is not found. For "a/b", "a" must be a folder; its listing
        // is loaded and "b" is returned from there.
        const Entry* e = part.empty() ? nullptr : find_in(*tree, part);
        if (!e || (slash != std::string_view::npos && e->kind != "d")) {
            set_why(*r.repo, "\u201c%.*s\u201d isn't in this backup", int(whole.size()), whole.data());
            return std::unexpected(Error::Not_Found);
        }
        if (slash == std::string_view::npos) return *e;
        path.remove_prefix(slash + 1);
        auto next = load_tree_hex(r, e->tree);
        if (!next) return std::unexpected(next.error());
        // Replacing the tree ends the life of what e points to, so e->tree had to be used before
        // this.
        tree = std::move(next);
    }
}

bool history_less(const Snapshot& a, const Snapshot& b) {
    if (a.unix_time != b.unix_time) return a.unix_time < b.unix_time;
    if (a.nanos != b.nanos) return a.nanos < b.nanos;
    // The name settles backups of the same instant, so the order is the same on every read.
    return a.name < b.name;
}

std::vector<Snapshot> snapshots(Repo& repo, std::vector<std::string>& damaged, std::vector<std::string>& unreadable) {
    std::vector<Snapshot> out;
    std::string folder = join(repo.path, "snapshots");
    for (auto& name : record_names(repo)) {
        std::optional<Snapshot> snap;
        auto file = read_file(join(folder, name), 1 << 26);
        if (file)
            if (auto plain = unseal_file(repo, "snapshot:" + name, *file)) snap = parse_snapshot(as_text(*plain));
        // The name inside must be that of the file, so a record under another's name isn't taken
        // for it. One bad record is noted and the rest are still read.
        if (!snap || snap->name != name) {
            set_why(repo, "a backup's record doesn't open: %s", name.c_str());
            (file ? damaged : unreadable).push_back(name);
            continue;
        }
        out.push_back(std::move(*snap));
    }
    std::sort(out.begin(), out.end(), history_less);
    return out;
}

std::vector<Snapshot> snapshots(Repo& repo, std::vector<std::string>& unopened) {
    std::vector<std::string> unreadable;
    auto out = snapshots(repo, unopened, unreadable);
    // Damaged and unreadable records are one list to callers that only ask whether something is
    // missing.
    unopened.insert(unopened.end(), unreadable.begin(), unreadable.end());
    return out;
}

std::vector<Snapshot> snapshots(Repo& repo) {
    std::vector<std::string> unopened;
    return snapshots(repo, unopened);
}

std::string when_text(std::int64_t unix_seconds) {
    // Cuts the seconds off: "2026-11-10 14:05:33" becomes "2026-11-10 14:05".
    return when_text_to_the_second(unix_seconds).substr(0, 16);
}

std::string when_text_to_the_second(std::int64_t unix_seconds) {
    time_t t = time_t(unix_seconds);
    tm g{};
    // gmtime_r gives UTC and fails on a year too large for its field; the start of the epoch
    // stands in then.
    if (!gmtime_r(&t, &g)) return "1970-01-01 00:00:00";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", g.tm_year + 1900, g.tm_mon + 1, g.tm_mday,
                  g.tm_hour, g.tm_min, g.tm_sec);
    return buf;
}

std::expected<Snapshot, Error> pick_snapshot(Repo& repo, std::string_view when) {
    std::vector<std::string> unopened;
    auto list = snapshots(repo, unopened);
    // A record that doesn't open could be the one asked for: the newest, one of that
    // date, or one whose name starts so. Answering with another backup would be wrong.
    auto damaged = [&](const std::string& name) {
        set_why(repo, "a backup's record doesn't open: %s, so “%.*s” can't be told", name.c_str(), int(when.size()),
                when.data());
        return std::unexpected(Error::Damaged);
    };
    const bool by_time = when == "latest" || (!when.empty() && std::isdigit(static_cast<unsigned char>(when[0])) &&
                                              when.find('-') != std::string_view::npos);
    // Comes before the look at the list: with nothing but records that don't open, "latest" must
    // answer that they are damaged, not that there are no backups.
    for (auto& name : unopened)
        if (by_time || name.starts_with(when)) return damaged(name);
    if (list.empty()) {
        set_why(repo, "there are no backups on it yet");
        return std::unexpected(Error::Not_Found);
    }
    if (when == "latest") return list.back();
    const std::vector<const Snapshot*> matched = when_matches(list, when);
    if (matched.empty()) {
        set_why(repo, "no backup matches “%.*s”", int(when.size()), when.data());
        return std::unexpected(Error::Not_Found);
    }
    if (matched.size() > 1 && when_names_one(when)) {
        set_why(repo, "%zu backups match “%.*s”", matched.size(), int(when.size()), when.data());
        return std::unexpected(Error::Ambiguous);
    }
    // when_matches puts the newest first, so "2026-11" gives the last backup of that month.
    return *matched.front();
}

std::vector<const Snapshot*> when_matches(const std::vector<Snapshot>& list, std::string_view when) {
    std::vector<const Snapshot*> out;
    // Every name starts with the empty text, so without this an empty request would match all
    // backups. The pointers returned are into list, which must outlive them.
    if (when.empty()) return out;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->name.starts_with(when) || when_text_to_the_second(it->unix_time).starts_with(when)) out.push_back(&*it);
    return out;
}

bool when_names_one(std::string_view when) {
    // "2026-11-10 14:05" and longer; a shorter date or time stands for the newest of them.
    const bool by_time =
        !when.empty() && std::isdigit(static_cast<unsigned char>(when[0])) && when.find('-') != std::string_view::npos;
    // The 16 characters reach to the minute. A text that isn't a date, such as the start of a
    // name, must fit one backup alone.
    return !by_time || when.size() >= 16;
}

// An empty host or home fits any. The pointer returned is into list.
const Snapshot* latest(const std::vector<Snapshot>& list, std::string_view host, std::string_view home) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((host.empty() || it->host == host) && (home.empty() || it->home == home)) return &*it;
    return nullptr;
}

// Stands for content alone: a change of mode or time gives the same key. An empty file has an
// empty key.
std::string content_key(const Entry& e) {
    std::string key;
    if (e.kind == "f") {
        for (std::size_t i = 0; i < e.chunks.size(); ++i) key += (i ? "," : "") + e.chunks[i];
    } else if (e.kind == "l") {
        key = entry_target(e);
    } else if (e.kind == "d") {
        key = e.tree;
    }
    return key;
}

Versions versions_of(Reader& r, const std::vector<Snapshot>& history, std::string_view path, std::string_view home) {
    Versions out;
    std::string last_key;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (!home.empty() && it->home != home) continue;
        auto entry = lookup(r, *it, path);
        // A backup without the path is passed over and last_key stays, so a file deleted and put
        // back unchanged doesn't count as a new version.
        if (!entry && entry.error() == Error::Not_Found) continue;
        if (!entry) {
            // Other errors end the walk; the versions found so far are still returned along with
            // the error.
            out.err = entry.error();
            break;
        }
        std::string key = content_key(*entry);
        // Contents A, A, B, A from newest to oldest give three versions, each run shown by its
        // newest backup. The empty() test is needed because an empty file's key equals the initial
        // last_key.
        if (!out.kept.empty() && key == last_key) continue;
        last_key = std::move(key);
        out.kept.push_back({it->name, it->unix_time, it->time, std::move(*entry)});
    }
    return out;
}

}  // namespace backupcore
