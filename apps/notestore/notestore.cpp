/*
 * Keeps notes as .md files in one folder, with their tint, place and window state in a meta.conf
 * beside them. A note's stem is both its file name and the prefix of its settings, as in
 * "Shopping.tint". list_notes finds the stems, load_body reads a text and apply_meta lays the
 * parsed settings over a Note; save_meta goes the other way, merging the notes into what the file
 * holds. New names go through clean_stem and a numbered series of candidates. Functions that
 * return a plain error string return it empty on success.
 */
#include "apps/notestore/notestore.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>

#include "apps/conf/conf.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace notestore {

namespace {

constexpr std::string_view header =
    "# Tanvo Notes \u2014 what is known about each note. Written by the app; safe to read.\n";
// The settings that meta_text drops from the old file and writes afresh from the Note. A name
// added here without a line written there would vanish at the next save.
constexpr std::array<std::string_view, 6> owned_names = {"tint", "stick", "at", "size", "output", "open"};

std::string join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    out += '/';
    out += name;
    return out;
}

std::string key(std::string_view stem, std::string_view name) {
    std::string k(stem);
    k += '.';
    k += name;
    return k;
}

const std::string* value_of(const Meta& meta, std::string_view stem, std::string_view name) {
    auto it = meta.find(key(stem, name));
    return it == meta.end() ? nullptr : &it->second;
}

// The whole text must be one number that fits 32 bits: "+12" gives 12, while "12px", "" and
// "3000000000" give nothing. The plus is removed by hand because from_chars does not accept one.
std::optional<std::int32_t> whole32(std::string_view t) {
    t = conf::trim(t);
    if (t.starts_with('+')) t.remove_prefix(1);
    std::int32_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc{} || ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// Cleans the folder path: no doubled or trailing slashes.
std::string clean_path(std::string_view p) {
    std::string out;
    for (char c : p) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string make_folder(std::string_view dir) {
    std::error_code ec;
    std::filesystem::create_directories(std::string(dir), ec);
    // An error counts only when no directory is there in the end.
    if (ec && !std::filesystem::is_directory(std::string(dir))) return "couldn't make " + std::string(dir);
    return {};
}

std::string_view trim_unicode(std::string_view s) {
    return ostel::ucd::trim_white_space(s);
}

}  // namespace

std::string notes_dir() {
    std::string data = xdg::data_home();
    // Without a data home the path is relative to the working directory.
    if (data.empty()) return "tanvo/notes";
    return clean_path(data + "/tanvo/notes");
}

std::string note_path(std::string_view dir, std::string_view stem) {
    std::string name(stem);
    name += ".md";
    return join(dir, name);
}

Meta parse_meta(std::string_view text, std::vector<std::string>* order) {
    Meta out;
    conf::each_setting(text, conf::Dialect{}, [&](std::string_view k, std::string_view v) {
        if (k.empty() || k.starts_with('#')) return;
        // A repeated key takes its last value but keeps its first place in `order`.
        auto [it, fresh] = out.insert_or_assign(std::string(k), std::string(v));
        if (fresh && order) order->push_back(it->first);
    });
    return out;
}

Meta read_meta(std::string_view dir) {
    bool ok = false;
    std::string text = files::read_small_file(join(dir, "meta.conf"), conf::settings_file_max, &ok);
    return ok ? parse_meta(text) : Meta{};
}

std::expected<std::array<std::int32_t, 2>, bool> parse_pair(std::string_view value) {
    // Splits at the first comma, so "12,-3" gives 12 and -3, while "1,2,3" fails because "2,3" is
    // not a whole number.
    std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) return std::unexpected(false);
    auto a = whole32(value.substr(0, comma)), b = whole32(value.substr(comma + 1));
    if (!a || !b) return std::unexpected(false);
    return std::array<std::int32_t, 2>{*a, *b};
}

std::string_view stick_word(Stick s) {
    switch (s) {
        case Stick::Desktop:
            return "desktop";
        case Stick::Float:
            return "float";
        case Stick::None:
            break;
    }
    return "";
}

// A setting that is missing leaves the note's field as it was, except for `open`.
void apply_meta(Note& n, const Meta& meta, bool with_open) {
    if (const std::string* v = value_of(meta, n.stem, "tint")) {
        // A word keeps the default; a number past either end is held to it.
        std::string_view t = conf::trim(*v);
        long long x = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
        // from_chars moves past all the digits even when the number overflows, so this test holds
        // for both branches: "9" gives 5, "-3" gives 0 and a number of thirty digits gives 5.
        if (!t.empty() && ptr == t.data() + t.size()) {
            if (ec == std::errc{})
                n.tint = int(std::clamp(x, 0LL, 5LL));
            else if (ec == std::errc::result_out_of_range)
                n.tint = t.starts_with('-') ? 0 : 5;
        }
    }
    if (with_open) {
        const std::string* v = value_of(meta, n.stem, "open");
        // A missing key means closed, since meta_text writes this one only for open notes.
        n.open = v && *v == "1";
    }
    if (const std::string* v = value_of(meta, n.stem, "stick"))
        n.stick = *v == "desktop" ? Stick::Desktop : *v == "float" ? Stick::Float : Stick::None;
    if (const std::string* v = value_of(meta, n.stem, "at"))
        if (auto p = parse_pair(*v)) n.at = *p;
    if (const std::string* v = value_of(meta, n.stem, "size"))
        if (auto p = parse_pair(*v))
            n.size = {std::max(min_width, float((*p)[0])), std::max(min_height, float((*p)[1]))};
    if (const std::string* v = value_of(meta, n.stem, "output")) n.output = *v;
}

std::string meta_text(const Meta& old, const std::vector<Note>& notes, std::string_view gone) {
    std::set<std::string, std::less<>> owned;
    for (const Note& n : notes)
        for (std::string_view name : owned_names) owned.insert(key(n.stem, name));
    // `gone` is a stem whose settings are to leave the file although no listed note has it, as
    // after a deletion or a rename.
    if (!gone.empty())
        for (std::string_view name : owned_names) owned.insert(key(gone, name));
    std::string out(header);
    // Everything else is carried over, including settings of notes that are not in the list and
    // names this code does not know.
    for (const auto& [k, v] : old)
        if (!owned.contains(k)) out += k + " = " + v + "\n";
    char buf[64];
    for (const Note& n : notes) {
        std::snprintf(buf, sizeof buf, "%d", n.tint);
        out += key(n.stem, "tint") + " = " + buf + "\n";
        if (n.open) out += key(n.stem, "open") + " = 1\n";
        // A note that is not stuck keeps only its tint and open state in the file; an earlier
        // place, size and output are dropped.
        if (n.stick == Stick::None) continue;
        out += key(n.stem, "stick") + " = " + std::string(stick_word(n.stick)) + "\n";
        std::snprintf(buf, sizeof buf, "%d,%d", int(n.at[0]), int(n.at[1]));
        out += key(n.stem, "at") + " = " + buf + "\n";
        // Adding a half before the cast rounds to the nearest: 219.6 becomes 220.1 and then 220.
        // The clamp is done in double, which holds both 32-bit limits exactly, so the cast stays
        // in range.
        auto round = [](float f) { return int(std::clamp(double(f) + 0.5, -2147483648.0, 2147483647.0)); };
        std::snprintf(buf, sizeof buf, "%d,%d", round(n.size[0]), round(n.size[1]));
        out += key(n.stem, "size") + " = " + buf + "\n";
        if (!n.output.empty()) out += key(n.stem, "output") + " = " + n.output + "\n";
    }
    return out;
}

std::string save_meta(std::string_view dir, const std::vector<Note>& notes, std::string_view gone) {
    // Reads the file again at each save, so that lines added to it since the last one are kept.
    return write_file(join(dir, "meta.conf"), meta_text(read_meta(dir), notes, gone));
}

std::string write_file(const std::string& path, std::string_view bytes) {
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        if (std::string e = make_folder(path.substr(0, slash)); !e.empty()) return e;
    auto r = files::write_atomic(path, bytes, {.mode = 0644});
    if (r) return {};
    if (r.error().step == files::Write_Step::Rename)
        return "couldn't put " + (slash == std::string::npos ? path : path.substr(slash + 1)) + " in place";
    return "couldn't write " + path;
}

void load_body(std::string_view dir, Note& n, std::size_t limit) {
    if (n.loaded) return;
    // Read up to the limit and one byte more, to tell a file over it.
    const std::uint64_t cap = limit ? std::uint64_t(limit) + 1 : std::uint64_t(1) << 40;
    auto bytes = files::read_file_bytes(note_path(dir, n.stem), cap);
    if (!bytes) {
        n.body.clear();
        // Too big for the limit leaves the note unloaded, so a later call with a larger limit
        // tries again. Any other failure, such as a missing file, counts as loaded with an empty
        // body.
        n.loaded = !(limit && bytes.error().code == EFBIG);
        return;
    }
    if (limit && bytes->size() > limit) {
        n.body.clear();
        return;
    }
    n.body.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    n.loaded = true;
}

std::expected<std::vector<Stamp>, int> list_notes(std::string_view dir) {
    const std::string path(dir);
    DIR* d = ::opendir(path.c_str());
    if (!d) return std::unexpected(errno);
    std::vector<Stamp> out;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // zeroed before the first call and again after the stat calls, which may set it.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() < 3 || !name.ends_with(".md")) continue;
        struct stat st{};
        // Follows a symlink first, so the time is that of the file it leads to. A dangling link is
        // listed with its own time, and an entry that cannot be examined at all gets time zero and
        // sorts last.
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
        } else if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            st = {};
        }
        out.push_back({std::string(name.substr(0, name.size() - 3)), st.st_mtim});
        errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err) return std::unexpected(err);
    // Newest first, down to the nanosecond; equal times keep the directory's order.
    std::stable_sort(out.begin(), out.end(), [](const Stamp& a, const Stamp& b) {
        if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
        return a.mtime.tv_nsec > b.mtime.tv_nsec;
    });
    return out;
}

// Makes a text fit for a file name: "../x" becomes "..-x" and then "x", so a name can neither
// leave the folder nor start with a dot. The result may be empty, which candidates replaces by
// "New note".
std::string clean_stem(std::string_view text) {
    std::string s;
    for (std::size_t i = 0; i < text.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        // Moves on by at least one byte, so the loop ends even if nothing was decoded.
        i += d.size ? d.size : 1;
        if (d.cp == '\t' || d.cp == '\n' || d.cp == '\r')
            s += ' ';
        else if (d.cp == 0 || d.cp == '/' || d.cp == '\\')
            s += '-';
        else
            ostel::ucd::append_utf8(s, d.cp);
    }
    std::string_view v = trim_unicode(s);
    while (!v.empty() && (v.front() == '-' || v.front() == '.')) v = trim_unicode(v.substr(1));
    while (!v.empty() && (v.back() == '-' || v.back() == '.')) v.remove_suffix(1);
    v = trim_unicode(v);
    // The limit is in bytes. If byte 120 lies inside a character, the cut steps back to its first
    // byte: one that fills bytes 119 to 121 is left out whole and 119 bytes remain.
    if (v.size() > 120) {
        std::size_t cut = 120;
        while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
        v = trim_unicode(v.substr(0, cut));
    }
    return std::string(v);
}

bool taken(std::string_view dir, const std::vector<Note>& notes, std::string_view stem) {
    for (const Note& n : notes)
        if (n.stem == stem) return true;
    struct stat st{};
    // lstat does not follow links, so a dangling symlink also takes the name.
    return ::lstat(note_path(dir, stem).c_str(), &st) == 0;
}

namespace {

// The candidates for a name: "NAME", then "NAME 2", "NAME 3", … ; fn returns true to stop.
template <class Fn>
void candidates(std::string_view wanted, Fn fn) {
    std::string base = clean_stem(wanted);
    if (base.empty()) base = "New note";
    if (fn(base)) return;
    for (int n = 2; n < 1000000; ++n)
        if (fn(base + " " + std::to_string(n))) return;
}

}  // namespace

// Only looks for a free name and reserves nothing; create_note is the one that claims it on disk.
// Empty when all the candidates are taken.
std::string unique_stem(std::string_view dir, const std::vector<Note>& notes, std::string_view wanted) {
    std::string out;
    candidates(wanted, [&](const std::string& c) {
        if (taken(dir, notes, c)) return false;
        out = c;
        return true;
    });
    return out;
}

std::expected<std::string, std::string> create_note(std::string_view dir, const std::vector<Note>& notes,
                                                    std::string_view wanted) {
    if (std::string e = make_folder(dir); !e.empty()) return std::unexpected(e);
    std::string made, failure;
    candidates(wanted, [&](const std::string& c) {
        for (const Note& n : notes)
            if (n.stem == c) return false;
        const std::string path = note_path(dir, c);
        // O_EXCL makes the check and the creation one step, so two programs cannot both get the
        // same name. A name already there leads to the next candidate, while any other error ends
        // the search.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) return false;
            failure = "couldn't write " + path;
            return true;
        }
        ::close(fd);
        made = c;
        return true;
    });
    if (made.empty()) return std::unexpected(failure.empty() ? "couldn't write " + std::string(dir) : failure);
    return made;
}

std::expected<void, int> rename_note(std::string_view dir, std::string_view from, std::string_view to) {
    const std::string a = note_path(dir, from), b = note_path(dir, to);
    // Fails with EEXIST instead of replacing a note that has the new name. Only the file moves:
    // its settings keep the old stem until save_meta is given the new list, with the old stem as
    // `gone`.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0) return std::unexpected(errno);
    return {};
}

std::vector<std::pair<std::string, Stick>> stuck_notes(std::string_view meta) {
    std::vector<std::string> order;
    Meta m = parse_meta(meta, &order);
    std::vector<std::pair<std::string, Stick>> out;
    // Goes by `order` so that the notes come in the file's order. Only the last ".stick" is cut
    // off, so "a.b.stick" belongs to the note "a.b".
    for (const std::string& k : order) {
        if (!k.ends_with(".stick")) continue;
        const std::string& v = m[k];
        if (v == "desktop" || v == "float")
            out.emplace_back(k.substr(0, k.size() - 6), v == "desktop" ? Stick::Desktop : Stick::Float);
    }
    return out;
}

}  // namespace notestore
