// A folder inside an archive listed like a folder: the archive's index (every item with
// its path, kind, size and time, and the folders it only implies), read with libarchive
// once and kept while the file stays the same.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cctype>
#include <cerrno>
#include <format>
#include <map>
#include <mutex>
#include <set>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

Utf8_Names::Utf8_Names() {
    locale_t dup = ::duplocale(::uselocale(locale_t(0)));
    if (!dup) return;
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", dup);
    if (!utf8) {
        ::freelocale(dup);
        return;
    }
    made = utf8;
    prev = ::uselocale(utf8);
}

Utf8_Names::~Utf8_Names() {
    if (!made) return;
    ::uselocale(static_cast<locale_t>(prev));
    ::freelocale(static_cast<locale_t>(made));
}

Clean_Name arc_clean_name(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) return {{}, Name_Verdict::Refuse};
    std::string out;
    bool any = false, first_macosx = false;
    for (std::string_view rest = raw; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") return {{}, Name_Verdict::Refuse};
        if (!any) first_macosx = part == "__MACOSX";
        if (any) out += '/';
        out += part;
        any = true;
    }
    if (!any || first_macosx) return {{}, Name_Verdict::Skip};
    return {std::move(out), Name_Verdict::Ok};
}

Name_Split arc_split_ext(std::string_view name) {
    const std::string low = lower_name(name);
    const std::size_t tar = low.rfind(".tar.");
    if (tar != std::string::npos && tar > 0 && low.find('.', tar + 5) == std::string::npos)
        return {std::string(name.substr(0, tar)), std::string(name.substr(tar))};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string arc_err(archive* a, std::string_view fallback) {
    const char* text = a ? archive_error_string(a) : nullptr;
    if (!text || !*text) return std::string(fallback);
    std::string out = text;
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out;
}

namespace {

struct Cached {
    std::int64_t mtime = 0, size = 0;
    Arc_Index index;
};
std::mutex g_arc_mu;
std::map<std::string, Cached> g_arc_cache;  // by archive path; under g_arc_mu
constexpr std::size_t cache_most = 8;

std::string clean_inner(std::string_view p) {
    while (p.starts_with("./")) p.remove_prefix(2);
    while (p.starts_with('/')) p.remove_prefix(1);
    while (p.ends_with('/')) p.remove_suffix(1);
    return std::string(p);
}

// An entry's path inside the archive as the index keeps it: its UTF-8 name cleaned; empty
// when the name is to be skipped or refused.
std::string entry_path_of(archive_entry* e) {
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    Clean_Name c = arc_clean_name(name ? name : "");
    return c.verdict == Name_Verdict::Ok ? std::move(c.name) : std::string();
}

// The member's extension for its scratch file, so its kind is seen by the name: letters and
// digits only, short, lower-cased; none otherwise.
std::string scratch_ext(std::string_view member) {
    const std::size_t slash = member.rfind('/');
    if (slash != std::string_view::npos) member.remove_prefix(slash + 1);
    const std::size_t dot = member.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = member.substr(dot + 1);
    if (ext.empty() || ext.size() > 8) return {};
    for (char c : ext)
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    return "." + lower_name(ext);
}

// The name of the one member of a single compressed file ("notes.txt.gz" holds
// "notes.txt"): the file's stem; "Archive" when that leaves nothing.
std::string single_member_name(std::string_view archive_path) {
    const std::string stem = arc_split_ext(archive_path.substr(archive_path.rfind('/') + 1)).stem;
    return stem.empty() ? "Archive" : stem;
}

// A header of the raw format: the file is one compressed stream, not an archive.
bool single_stream(archive* a) {
    return archive_format(a) == ARCHIVE_FORMAT_RAW;
}

Arc_Index read_index(const std::string& path) {
    Arc_Index out;
    const Utf8_Names utf8;
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    archive_read_support_format_raw(a);  // a single compressed file: one member
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        out.err = "It isn't an archive Files can open.";
        archive_read_free(a);
        return out;
    }
    // Every member once (the first of a name wins), each folder on the way to a member
    // before it, a folder first implied and met later given its own time.
    std::map<std::string, std::size_t, std::less<>> seen;
    auto add = [&](const std::string& p, bool dir, std::int64_t size, std::int64_t mtime) {
        for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
            if (seen.try_emplace(p.substr(0, slash), out.items.size()).second)
                out.items.push_back({.path = p.substr(0, slash), .is_dir = true});
        auto [it, fresh] = seen.try_emplace(p, out.items.size());
        if (fresh) out.items.push_back({.path = p, .is_dir = dir, .size = size, .mtime = mtime});
        else if (dir && out.items[it->second].is_dir) out.items[it->second].mtime = mtime;
    };
    archive_entry* e = nullptr;
    int r = ARCHIVE_OK;
    while ((r = archive_read_next_header(a, &e)) != ARCHIVE_EOF && r != ARCHIVE_FATAL) {
        if (r < ARCHIVE_WARN) continue;  // one unreadable header: that member is left out
        if (single_stream(a)) {
            // no compression either: a file that only has an archive's name
            if (archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE) out.err = "It isn't an archive Files can open.";
            else out.items.push_back({.path = single_member_name(path)});
            archive_read_free(a);
            return out;
        }
        const std::string p = entry_path_of(e);
        const auto type = archive_entry_filetype(e);
        if (p.empty() || (type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK)) continue;
        const bool dir = type == AE_IFDIR;
        add(p, dir, dir ? 0 : std::max<std::int64_t>(0, archive_entry_size(e)),
            std::int64_t(archive_entry_mtime(e)) * 1'000'000'000 + archive_entry_mtime_nsec(e));
    }
    // damaged further in: what was read before stays the index
    if (r == ARCHIVE_FATAL && out.items.empty()) out.err = arc_err(a, "The archive is damaged.");
    archive_read_free(a);
    return out;
}

}  // namespace

Arc_Held arc_index_lock(const std::string& archive) {
    Arc_Held h{std::unique_lock(g_arc_mu), nullptr};
    struct stat st{};
    if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        g_arc_cache.erase(archive);
        static const Arc_Index missing{.err = "The archive isn't there any more."};
        h.index = &missing;
        return h;
    }
    const std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    auto it = g_arc_cache.find(archive);
    if (it == g_arc_cache.end() || it->second.mtime != mtime || it->second.size != st.st_size) {
        if (it == g_arc_cache.end() && g_arc_cache.size() >= cache_most) g_arc_cache.erase(g_arc_cache.begin());
        it = g_arc_cache.insert_or_assign(archive, Cached{mtime, st.st_size, read_index(archive)}).first;
    }
    h.index = &it->second.index;
    return h;
}

bool arc_look_write(archive* a, const std::string& dest, std::int64_t limit, bool keep_head,
                    const std::function<bool()>* stopped) {
    const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    std::int64_t end = 0;  // the file's length so far
    const void* buf = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r = ARCHIVE_OK;
    while (ok && (r = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
        if (offset < 0) {
            ok = false;
            break;
        }
        std::size_t n = size;
        const bool over = offset + static_cast<std::int64_t>(size) > limit;
        if (over) {
            if (!keep_head) {
                ok = false;
                break;
            }
            n = offset >= limit ? 0 : static_cast<std::size_t>(limit - offset);
        }
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, offset + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(w);
        }
        end = std::max(end, offset + static_cast<std::int64_t>(n));
        if (over) break;  // the head is all that is wanted
        if (ok && stopped && *stopped && (*stopped)()) ok = false;
    }
    if (ok && r != ARCHIVE_OK && r != ARCHIVE_EOF) ok = false;  // a damaged or unreadable member
    if (ok && ::ftruncate(fd, end) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

namespace {

using Wanted = std::map<std::string, std::size_t, std::less<>>;  // inner path → its index

// One reading of the archive: `found` gets the reader on the data of the first entry of
// each wanted path, and the path's index; later entries of the same name are not read.
// Stops once every path was met or `stop` is set. False when the archive can't be opened
// or is no archive.
bool each_wanted(const std::string& archive_file, Wanted wanted, const std::atomic<bool>* stop,
                 const std::function<void(archive*, archive_entry*, std::size_t)>& found,
                 const Member_Hooks* hooks = nullptr) {
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    archive_read_support_format_raw(a);
    if (hooks && hooks->pass) archive_read_set_passphrase_callback(a, hooks->pass_data, hooks->pass);
    bool opened = archive_read_open_filename(a, archive_file.c_str(), 1 << 16) == ARCHIVE_OK;
    archive_entry* e = nullptr;
    while (opened && !wanted.empty()) {
        if (stop && stop->load()) break;
        const int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF || r == ARCHIVE_FATAL) break;
        if (r < ARCHIVE_WARN) continue;
        const bool single = single_stream(a);
        if (single && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE) {
            opened = false;  // not compressed either: no archive at all
            break;
        }
        auto it = wanted.find(single ? single_member_name(archive_file) : entry_path_of(e));
        if (it == wanted.end()) continue;
        const std::size_t index = it->second;
        wanted.erase(it);
        found(a, e, index);
    }
    archive_read_free(a);
    return opened;
}

}  // namespace

bool arc_members_out(const std::string& archive_file, const std::vector<std::string>& members, std::int64_t limit,
                     bool keep_head, const std::atomic<bool>* stop,
                     const std::function<void(std::size_t, const std::string&)>& use) {
    Wanted wanted;
    for (std::size_t i = 0; i < members.size(); ++i) wanted.emplace(clean_inner(members[i]), i);
    const std::string scratch = picdecode::work_dir();
    if (scratch.empty()) return false;
    const bool opened = each_wanted(archive_file, std::move(wanted), stop, [&](archive* a, archive_entry* e, std::size_t index) {
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_is_encrypted(e)) return;
        if (!keep_head && archive_entry_size_is_set(e) && archive_entry_size(e) > limit) return;
        // the name picks no part of where the copy goes: a number and a plain extension
        const std::string file = scratch + "/" + std::to_string(index) + scratch_ext(members[index]);
        if (arc_look_write(a, file, limit, keep_head)) use(index, file);
        ::unlink(file.c_str());
    });
    picdecode::work_done(scratch);
    return opened;
}

Take_Out arc_member_to(const std::string& archive_file, const std::string& member, const std::string& dest,
                       const Member_Hooks* hooks) {
    struct stat st{};
    if (::lstat(dest.c_str(), &st) == 0) return Take_Out::Not_Written;  // never over what is there
    Take_Out out = Take_Out::Missing;
    bool halted = false;
    const std::function<bool()> stopped = [&] { return halted = hooks && hooks->stopped && hooks->stopped(); };
    const bool opened = each_wanted(
        archive_file, Wanted{{clean_inner(member), 0}}, nullptr,
        [&](archive* a, archive_entry* e, std::size_t) {
            if (archive_entry_filetype(e) != AE_IFREG) out = Take_Out::Not_A_File;
            else if (archive_entry_is_encrypted(e) && !(hooks && hooks->pass)) out = Take_Out::Locked;
            else if (arc_look_write(a, dest, std::numeric_limits<std::int64_t>::max(), false, &stopped))
                out = Take_Out::Done;
            else out = halted ? Take_Out::Stopped : Take_Out::Not_Written;
        },
        hooks);
    if (!opened) return Take_Out::Unreadable;
    if (out == Take_Out::Not_Written || out == Take_Out::Stopped) ::unlink(dest.c_str());
    return out;
}

void archive_entries(const std::string& location, std::vector<File_Entry>& out, std::string& err) {
    out.clear();
    err.clear();
    auto split = arc_split(location);
    if (!split) {
        err = "That isn't a place inside an archive.";
        return;
    }
    Arc_Held held = arc_index_lock(split->archive);
    if (!held.index->err.empty()) {
        err = held.index->err;
        return;
    }
    const std::string& inner = split->inner;
    bool present = inner.empty();  // the shown folder is one of the archive's folders
    for (const Arc_Item& it : held.index->items) {
        if (it.path == inner && it.is_dir) present = true;
        std::string_view rel = it.path;
        if (!inner.empty()) {
            if (!rel.starts_with(inner) || rel.size() <= inner.size() + 1 || rel[inner.size()] != '/') continue;
            rel.remove_prefix(inner.size() + 1);
        }
        if (rel.find('/') != std::string_view::npos) continue;
        File_Entry e;
        e.name = std::string(rel);
        e.name_lower = lower_name(e.name);
        e.is_dir = it.is_dir;
        e.size = it.size;
        e.mtime = it.mtime;
        e.target = arc_place(split->archive, it.path);
        out.push_back(std::move(e));
    }
    if (!present) {
        out.clear();
        err = std::format("There's no folder “{}” in “{}”.", inner, base_name(split->archive));
    }
}

}  // namespace veska_files
