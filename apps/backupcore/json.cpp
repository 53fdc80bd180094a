// The repository's JSON records: config, key files, locks, trees and snapshots.
#include "apps/backupcore/internal.hpp"

#include <yyjson.h>
#include <algorithm>
#include <cstdlib>

#include "apps/json/write.hpp"

namespace backupcore {

namespace {

// Names and paths are bytes; a path that isn't UTF-8 passes through unchanged.
constexpr yyjson_read_flag read_flags = YYJSON_READ_ALLOW_INVALID_UNICODE;

// Records keep names and paths as the bytes they are (read_flags takes them back); the
// files people may open (config, key files) are tab-indented and end with a line break.
std::string record_text(const json::Writer& w, yyjson_mut_val* root, bool pretty) {
    return pretty ? w.text(root, json::Layout::Tabs) + "\n" : w.text(root);
}

// Holds one parsed document for the length of a parser. A text that doesn't parse leaves `doc`
// null, and root() then gives null just as for a root that isn't an object, so parsers have one
// case to test. Strings from yyjson point into the document, so they are copied out before this
// goes.
struct In {
    yyjson_doc* doc = nullptr;
    explicit In(std::string_view text) {
        // The const_cast is sound because yyjson writes to its input only with the in-situ flag,
        // which read_flags doesn't have.
        doc = yyjson_read_opts(const_cast<char*>(text.data()), text.size(), read_flags, nullptr, nullptr);
    }
    ~In() { yyjson_doc_free(doc); }
    yyjson_val* root() const {
        yyjson_val* r = doc ? yyjson_doc_get_root(doc) : nullptr;
        return yyjson_is_obj(r) ? r : nullptr;
    }
};

// Readers take what's there: a missing member reads as 0 or "", a wrong type fails.
bool get_str(yyjson_val* o, const char* k, std::string& out) {
    // A missing member leaves `out` untouched, so what the caller's record started with stays. A
    // JSON null is a value that is there, and fails as a wrong type.
    yyjson_val* v = yyjson_obj_get(o, k);
    if (!v) return true;
    if (!yyjson_is_str(v)) return false;
    // The length comes from yyjson, not from a terminator, so a string with a NUL byte inside is
    // kept whole.
    out.assign(yyjson_get_str(v), yyjson_get_len(v));
    return true;
}
// yyjson keeps negative integers as signed and the others as unsigned, so both kinds need a
// branch. A real such as 1.0 fails.
bool get_int(yyjson_val* o, const char* k, std::int64_t& out) {
    yyjson_val* v = yyjson_obj_get(o, k);
    if (!v) return true;
    if (yyjson_is_sint(v)) {
        out = yyjson_get_sint(v);
        return true;
    }
    if (yyjson_is_uint(v)) {
        std::uint64_t u = yyjson_get_uint(v);
        // Clamped rather than wrapped to a negative: 18446744073709551615 reads as
        // 9223372036854775807.
        out = u > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(u);
        return true;
    }
    return false;
}
// The counterpart of get_int for members that use the whole unsigned range. A negative number
// fails instead of turning into a huge one.
bool get_uint(yyjson_val* o, const char* k, std::uint64_t& out) {
    yyjson_val* v = yyjson_obj_get(o, k);
    if (!v) return true;
    if (yyjson_is_uint(v)) {
        out = yyjson_get_uint(v);
        return true;
    }
    if (yyjson_is_sint(v) && yyjson_get_sint(v) >= 0) {
        out = std::uint64_t(yyjson_get_sint(v));
        return true;
    }
    return false;
}
// Goes through a 64-bit value so that 4294967296 is refused instead of being cut to 0. Unlike the
// other getters it sets `out` to 0 when the member is missing, because the local starts at 0.
bool get_u32_member(yyjson_val* o, const char* k, std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!get_uint(o, k, v) || v > UINT32_MAX) return false;
    out = std::uint32_t(v);
    return true;
}
bool get_real(yyjson_val* o, const char* k, double& out) {
    yyjson_val* v = yyjson_obj_get(o, k);
    if (!v) return true;
    // Integers pass too, so a whole number of seconds written as 3 reads as 3.0.
    if (!yyjson_is_num(v)) return false;
    out = yyjson_get_num(v);
    return true;
}
// Appends to `out`, which callers pass in empty. One element that isn't a string fails the list,
// with the elements before it already in `out`; the parsers drop the whole record then.
bool get_strs(yyjson_val* o, const char* k, std::vector<std::string>& out) {
    yyjson_val* a = yyjson_obj_get(o, k);
    if (!a) return true;
    if (!yyjson_is_arr(a)) return false;
    std::size_t i, n;
    yyjson_val* v;
    out.reserve(yyjson_arr_size(a));
    yyjson_arr_foreach(a, i, n, v) {
        if (!yyjson_is_str(v)) return false;
        out.emplace_back(yyjson_get_str(v), yyjson_get_len(v));
    }
    return true;
}

bool get_ints(yyjson_val* o, const char* k, std::vector<std::int64_t>& out) {
    yyjson_val* a = yyjson_obj_get(o, k);
    if (!a) return true;
    if (!yyjson_is_arr(a)) return false;
    std::size_t i, n;
    yyjson_val* v;
    yyjson_arr_foreach(a, i, n, v) {
        if (!yyjson_is_int(v)) return false;
        // The same clamp as in get_int, for each element.
        out.push_back(yyjson_is_sint(v) ? yyjson_get_sint(v)
                                        : std::int64_t(std::min<std::uint64_t>(yyjson_get_uint(v), INT64_MAX)));
    }
    return true;
}

}  // namespace

// Writes each member even when it is 0 or empty, unlike the records below that leave such members
// out. A member added here needs its getter in parse_config under the same name.
std::string config_json(const Config& c) {
    json::Writer w(json::Bad_Text::Keep);
    auto* o = w.object();
    w.str(o, "format", c.format);
    w.num(o, "version", c.version);
    w.str(o, "id", c.id);
    w.str(o, "created", c.created);
    w.num(o, "chunk_min", c.chunk_min);
    w.num(o, "chunk_avg", c.chunk_avg);
    w.num(o, "chunk_max", c.chunk_max);
    return record_text(w, o, true);
}

// Parses the text twice: first on its own, since only that call yields the byte where the JSON
// breaks, then through parse_config for the kinds of the members. Of the values, just the format
// is compared.
std::string config_problem(std::string_view json) {
    yyjson_read_err err{};
    yyjson_doc* doc = yyjson_read_opts(const_cast<char*>(json.data()), json.size(), read_flags, nullptr, &err);
    if (!doc) return "it isn't JSON from byte " + std::to_string(err.pos) + " on";
    yyjson_doc_free(doc);
    auto c = parse_config(json);
    if (!c) return "a member of it isn't of the kind it should be";
    if (c->format != "tanvo-backup") return "its \"format\" doesn't say \"tanvo-backup\"";
    return {};
}

// Checks the kinds of the members, not their values: a config with another format or a version
// unknown to the caller still comes back. config_problem is what looks at the format.
std::optional<Config> parse_config(std::string_view json) {
    In in(json);
    auto* o = in.root();
    Config c;
    if (!o || !get_str(o, "format", c.format) || !get_int(o, "version", c.version) || !get_str(o, "id", c.id) ||
        !get_str(o, "created", c.created) || !get_int(o, "chunk_min", c.chunk_min) ||
        !get_int(o, "chunk_avg", c.chunk_avg) || !get_int(o, "chunk_max", c.chunk_max))
        return std::nullopt;
    return c;
}

// The three cost numbers go out unsigned and come back through get_u32_member, which refuses what
// doesn't fit 32 bits.
std::string key_file_json(const Key_File& k) {
    json::Writer w(json::Bad_Text::Keep);
    auto* o = w.object();
    w.str(o, "kind", k.kind);
    w.str(o, "created", k.created);
    w.str(o, "host", k.host);
    w.str(o, "kdf", k.kdf);
    w.unum(o, "memory_kib", k.memory_kib);
    w.unum(o, "passes", k.passes);
    w.unum(o, "lanes", k.lanes);
    w.str(o, "salt", k.salt);
    w.str(o, "wrapped", k.wrapped);
    // Left out when there is none, which parse_key_file accepts, as it does any missing member.
    if (!k.check.empty()) w.str(o, "check", k.check);
    return record_text(w, o, true);
}

std::optional<Key_File> parse_key_file(std::string_view json) {
    In in(json);
    auto* o = in.root();
    Key_File k;
    if (!o || !get_str(o, "kind", k.kind) || !get_str(o, "created", k.created) || !get_str(o, "host", k.host) ||
        !get_str(o, "kdf", k.kdf) || !get_u32_member(o, "memory_kib", k.memory_kib) ||
        !get_u32_member(o, "passes", k.passes) || !get_u32_member(o, "lanes", k.lanes) || !get_str(o, "salt", k.salt) ||
        !get_str(o, "wrapped", k.wrapped) || !get_str(o, "check", k.check))
        return std::nullopt;
    return k;
}

// The members from "boot" on are written only when set. A reader can't tell a 0 from a member that
// was left out, so 0 has to go on meaning "not known" for them.
std::string lock_json(const Lock_Info& l) {
    json::Writer w(json::Bad_Text::Keep);
    auto* o = w.object();
    w.str(o, "host", l.host);
    w.num(o, "pid", l.pid);
    w.str(o, "started", l.started);
    w.num(o, "unix", l.unix_time);
    if (!l.boot.empty()) w.str(o, "boot", l.boot);
    if (l.start) w.num(o, "start", l.start);
    if (l.pidns) w.unum(o, "pidns", l.pidns);
    if (l.held) w.boolean(o, "held", true);
    return record_text(w, o, false);
}

std::optional<Lock_Info> parse_lock(std::string_view json) {
    In in(json);
    auto* o = in.root();
    Lock_Info l;
    if (!o || !get_str(o, "host", l.host) || !get_int(o, "pid", l.pid) || !get_str(o, "started", l.started) ||
        !get_int(o, "unix", l.unix_time) || !get_str(o, "boot", l.boot) || !get_int(o, "start", l.start) ||
        !get_uint(o, "pidns", l.pidns))
        return std::nullopt;
    // Read by hand, as there is no getter for booleans. It follows the same rule: missing leaves
    // the field as it was, another kind fails the record.
    if (yyjson_val* held = yyjson_obj_get(o, "held")) {
        if (!yyjson_is_bool(held)) return std::nullopt;
        l.held = yyjson_get_bool(held);
    }
    return l;
}

// Writes one folder's entries in the order they stand in `t`. Mode and mtime are written even when
// 0, while most other members are left out at 0 or empty, which keeps listings of many files
// short.
std::string tree_json(const Tree& t) {
    json::Writer w(json::Bad_Text::Keep);
    auto* o = w.object();
    w.num(o, "v", t.v);
    auto* arr = w.add_array(o, "entries");
    for (const Entry& e : t.entries) {
        auto* x = w.push_object(arr);
        if (!e.name.empty()) w.str(x, "name", e.name);
        if (!e.name64.empty()) w.str(x, "name64", e.name64);
        w.str(x, "type", e.kind);
        w.num(x, "mode", e.mode);
        w.num(x, "mtime", e.mtime);
        if (e.ctime) w.num(x, "ctime", e.ctime);
        // Unsigned here and get_uint on reading, so an inode number above INT64_MAX survives the
        // round trip.
        if (e.ino) w.unum(x, "ino", e.ino);
        if (e.size) w.num(x, "size", e.size);
        if (!e.chunks.empty()) w.strs(x, "chunks", e.chunks);
        if (!e.tree.empty()) w.str(x, "tree", e.tree);
        if (!e.target.empty()) w.str(x, "target", e.target);
        if (!e.target64.empty()) w.str(x, "target64", e.target64);
        if (e.uid) w.unum(x, "uid", e.uid);
        if (e.gid) w.unum(x, "gid", e.gid);
        // A count of 1 is left out like 0, so code that reads a listing must treat the two alike.
        if (e.nlink > 1) w.unum(x, "nlink", e.nlink);
        if (!e.holes.empty()) w.nums(x, "holes", e.holes);
    }
    return record_text(w, o, false);
}

// One bad entry fails the whole listing, so a caller never gets a folder that silently lacks some
// of its files.
std::optional<Tree> parse_tree(std::string_view json) {
    In in(json);
    auto* o = in.root();
    if (!o) return std::nullopt;
    Tree t;
    if (!get_int(o, "v", t.v)) return std::nullopt;
    // Without "entries" the array is null, which yyjson counts as 0 elements, so the listing comes
    // back empty rather than failing.
    yyjson_val* arr = yyjson_obj_get(o, "entries");
    if (arr && !yyjson_is_arr(arr)) return std::nullopt;
    std::size_t i, n;
    yyjson_val* x;
    t.entries.reserve(yyjson_arr_size(arr));
    yyjson_arr_foreach(arr, i, n, x) {
        if (!yyjson_is_obj(x)) return std::nullopt;
        Entry e;
        if (!get_str(x, "name", e.name) || !get_str(x, "name64", e.name64) || !get_str(x, "type", e.kind) ||
            !get_int(x, "mode", e.mode) || !get_int(x, "mtime", e.mtime) || !get_int(x, "ctime", e.ctime) ||
            !get_uint(x, "ino", e.ino) || !get_int(x, "size", e.size) || !get_strs(x, "chunks", e.chunks) ||
            !get_str(x, "tree", e.tree) || !get_str(x, "target", e.target) || !get_str(x, "target64", e.target64) ||
            !get_uint(x, "uid", e.uid) || !get_uint(x, "gid", e.gid) || !get_uint(x, "nlink", e.nlink) ||
            !get_ints(x, "holes", e.holes))
            return std::nullopt;
        t.entries.push_back(std::move(e));
    }
    return t;
}

// The members from "name" to "parent", the stats and "tool" are written even when empty; the lists
// and the optional strings only when they hold something. parse_snapshot has to accept each of
// them as missing.
std::string snapshot_json(const Snapshot& s) {
    json::Writer w(json::Bad_Text::Keep);
    auto* o = w.object();
    w.num(o, "v", s.v);
    w.str(o, "name", s.name);
    w.str(o, "time", s.time);
    w.num(o, "unix", s.unix_time);
    w.num(o, "nanos", s.nanos);
    w.str(o, "host", s.host);
    w.str(o, "user", s.user);
    w.str(o, "home", s.home);
    w.str(o, "root", s.root);
    w.str(o, "parent", s.parent);
    if (!s.manifest.empty()) w.str(o, "manifest", s.manifest);
    if (!s.secrets.empty()) w.str(o, "secrets", s.secrets);
    if (!s.networks.empty()) w.str(o, "networks", s.networks);
    // The numbers sit in an object of their own, so their names, such as "files", can't clash with
    // members of the record itself.
    auto* st = w.add_object(o, "stats");
    w.num(st, "files", s.stats.files);
    w.num(st, "dirs", s.stats.dirs);
    w.num(st, "bytes", s.stats.bytes);
    w.num(st, "new_files", s.stats.new_files);
    w.num(st, "new_bytes", s.stats.new_bytes);
    w.num(st, "stored", s.stats.stored);
    w.real(st, "seconds", s.stats.seconds);
    if (!s.open.empty()) w.strs(o, "open", s.open);
    if (!s.skipped.empty()) {
        auto* a = w.add_array(o, "skipped");
        for (auto& k : s.skipped) {
            auto* x = w.push_object(a);
            w.str(x, "path", k.path);
            w.str(x, "why", k.why);
        }
    }
    if (!s.changed.empty()) w.strs(o, "changed", s.changed);
    if (!s.excludes.empty()) w.strs(o, "excludes", s.excludes);
    if (!s.repaired.empty()) w.str(o, "repaired", s.repaired);
    if (!s.lost.empty()) w.strs(o, "lost", s.lost);
    // Kept apart from the "lost" list and written on its own condition, so the count can be there
    // without the list.
    if (s.lost_count) w.num(o, "lost_count", s.lost_count);
    if (!s.lost_objects.empty()) w.strs(o, "lost_objects", s.lost_objects);
    w.str(o, "tool", s.tool);
    return record_text(w, o, false);
}

// Fills the plain members first, then the two nested ones, "stats" and "skipped", which the
// getters can't read. Any member of the wrong kind drops the whole record.
std::optional<Snapshot> parse_snapshot(std::string_view json) {
    In in(json);
    auto* o = in.root();
    if (!o) return std::nullopt;
    Snapshot s;
    // get_str leaves its target alone when the member is missing, so without this a record that
    // names no tool would show whatever a new Snapshot starts with.
    s.tool.clear();
    if (!get_int(o, "v", s.v) || !get_str(o, "name", s.name) || !get_str(o, "time", s.time) ||
        !get_int(o, "unix", s.unix_time) || !get_int(o, "nanos", s.nanos) || !get_str(o, "host", s.host) ||
        !get_str(o, "user", s.user) || !get_str(o, "home", s.home) || !get_str(o, "root", s.root) ||
        !get_str(o, "parent", s.parent) || !get_str(o, "manifest", s.manifest) || !get_str(o, "secrets", s.secrets) ||
        !get_str(o, "networks", s.networks) || !get_strs(o, "open", s.open) || !get_strs(o, "changed", s.changed) ||
        !get_strs(o, "excludes", s.excludes) || !get_str(o, "repaired", s.repaired) || !get_strs(o, "lost", s.lost) ||
        !get_int(o, "lost_count", s.lost_count) || !get_strs(o, "lost_objects", s.lost_objects) ||
        !get_str(o, "tool", s.tool))
        return std::nullopt;
    // A record without "stats" is accepted and keeps the numbers a new Snapshot starts with; one
    // where it isn't an object fails.
    if (yyjson_val* st = yyjson_obj_get(o, "stats")) {
        if (!yyjson_is_obj(st) || !get_int(st, "files", s.stats.files) || !get_int(st, "dirs", s.stats.dirs) ||
            !get_int(st, "bytes", s.stats.bytes) || !get_int(st, "new_files", s.stats.new_files) ||
            !get_int(st, "new_bytes", s.stats.new_bytes) || !get_int(st, "stored", s.stats.stored) ||
            !get_real(st, "seconds", s.stats.seconds))
            return std::nullopt;
    }
    if (yyjson_val* a = yyjson_obj_get(o, "skipped")) {
        if (!yyjson_is_arr(a)) return std::nullopt;
        std::size_t i, n;
        yyjson_val* x;
        yyjson_arr_foreach(a, i, n, x) {
            Skip k;
            // Path and reason may each be missing and then stay as a new Skip has them, but an
            // element that isn't an object fails the record.
            if (!yyjson_is_obj(x) || !get_str(x, "path", k.path) || !get_str(x, "why", k.why)) return std::nullopt;
            s.skipped.push_back(std::move(k));
        }
    }
    return s;
}

}  // namespace backupcore
