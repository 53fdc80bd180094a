/*
 * Turns the library's records into tab-separated lines and back, and moves such texts to and from
 * the data folder. Saving builds the whole text first and hands it to write_whole; loading goes
 * through read_whole, each_line and, for records, fields_of. Fields are known by position alone,
 * so writer and parser have to agree on their order. Paths are escaped so that they come back
 * exactly, while tags lose their tabs and line feeds for good. The loaders differ in how they
 * treat the list they get: folders_load empties it first, the others add to it.
 */
#include "apps/veska_music/library/files.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/avprobe/avprobe.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_music {

namespace {

// 256 MiB, the limit given to each whole-file read here.
constexpr std::uint64_t read_cap = std::uint64_t{256} << 20;

std::string path_in(const std::string& dir, std::string_view name) {
    return dir + "/" + std::string(name);
}

// The folder's error code is not looked at: the result rests on the write alone, and passing the
// code keeps a failed creation from throwing a filesystem error.
bool write_whole(const std::string& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return files::write_atomic(path, text).has_value();
}

std::optional<std::string> read_whole(const std::string& path) {
    auto bytes = files::read_file_bytes(path, read_cap);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Calls `line` for each line of the text, one carriage return at its end dropped.
template <class F>
void each_line(std::string_view text, F&& line) {
    // A line feed at the very end adds no empty last line, but empty lines in between are passed
    // on: "a\n\nb\n" gives "a", "" and "b".
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        if (l.ends_with('\r')) l.remove_suffix(1);
        line(l);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// Empty fields are kept, so "a\t\tb" gives three fields and later positions do not shift. An empty
// line still gives one empty field. The views point into the caller's text and must not outlive
// it.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

// One way only: a tab left in a title would shift the fields after it, and a line feed would cut
// the record in two.
void put_text(std::string& out, std::string_view s) {
    for (char c : s) out.push_back(c == '\t' || c == '\n' ? ' ' : c);
}

// The backslash itself must be doubled, or a name holding a real backslash followed by "t" would
// read back with a tab. The carriage return is escaped because each_line drops one at a line's
// end.
void put_path(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
}

// The reverse of put_path; a backslash before anything else stays as it is, so paths
// written by older versions without escapes read back unchanged.
std::string path_of(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[i + 1];
            // Zero marks a pair that is no escape; the backslash is then copied alone and the next
            // character gets its own turn.
            const char plain = n == '\\' ? '\\' : n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : 0;
            if (plain) {
                out.push_back(plain);
                ++i;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Text that is no number, or is out of range, leaves the 0 in place; digits before other
// characters still count, so "12x" gives 12.
std::int64_t integer(std::string_view s) {
    std::int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

double real(std::string_view s) {
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

void put_int(std::string& out, std::int64_t v) {
    // The longest 64-bit value, the lowest negative one, takes 20 characters, so the conversion
    // cannot run out of room. No NUL is written; r.ptr marks the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

std::string data_dir() {
    return xdg::data_home() + "/tanvo/music";
}

std::string missed_path() {
    return path_in(data_dir(), "covers-missed");
}

// Adds to the set without clearing it; a file that cannot be read leaves it as it was.
void missed_load(std::unordered_set<std::string>& missed) {
    if (auto text = read_whole(missed_path()))
        each_line(*text, [&](std::string_view line) {
            if (!line.empty()) missed.emplace(line);
        });
}

std::string art_dir() {
    return xdg::cache_home() + "/tanvo-music/art";
}

// The order of the fields is the file format: library_parse picks them by number. A new field
// belongs after the size, or the files already written would be read wrongly.
std::string library_text(const std::vector<Track>& tracks) {
    std::string out;
    out.reserve(tracks.size() * 160);
    for (const Track& t : tracks) {
        put_path(out, t.path);
        for (const std::string* s : {&t.title, &t.artist, &t.album, &t.album_artist}) {
            out.push_back('\t');
            put_text(out, *s);
        }
        out.push_back('\t');
        put_int(out, t.track_no);
        out.push_back('\t');
        put_int(out, t.year);
        out.push_back('\t');
        put_path(out, t.art);
        out.push_back('\t');
        put_int(out, t.disc);
        out.push_back('\t');
        put_text(out, t.genre);
        char d[64];
        // Lengths are kept to hundredths of a second, so 215.4567 comes back as 215.46.
        std::snprintf(d, sizeof d, "\t%.2f\t", t.duration);
        out += d;
        put_int(out, t.mtime);
        out.push_back('\t');
        put_int(out, t.size);
        out.push_back('\n');
    }
    return out;
}

// Takes shorter lines too: the first seven fields are required, and those after them are read only
// when present, leaving the defaults of Track otherwise. A line with too few fields or no path is
// dropped without stopping the rest.
std::vector<Track> library_parse(std::string_view text) {
    std::vector<Track> out;
    each_line(text, [&](std::string_view line) {
        const std::vector<std::string_view> f = fields_of(line);
        if (f.size() < 7 || f[0].empty()) return;
        Track t;
        t.path = path_of(f[0]);
        t.title = f[1];
        t.artist = f[2];
        t.album = f[3];
        t.album_artist = f[4];
        t.track_no = avprobe::leading_int(f[5]);
        t.year = avprobe::leading_int(f[6]);
        if (f.size() > 7) t.art = path_of(f[7]);
        if (f.size() > 8) t.disc = avprobe::leading_int(f[8]);
        if (f.size() > 9) t.genre = f[9];
        if (f.size() > 10) t.duration = real(f[10]);
        if (f.size() > 11) t.mtime = integer(f[11]);
        if (f.size() > 12) t.size = integer(f[12]);
        out.push_back(std::move(t));
    });
    return out;
}

std::string unplayable_text(const std::vector<Unplayable>& list) {
    std::string out;
    for (const Unplayable& u : list) {
        put_path(out, u.path);
        out.push_back('\t');
        put_int(out, u.mtime);
        out.push_back('\t');
        put_int(out, u.size);
        out.push_back('\n');
    }
    return out;
}

std::vector<Unplayable> unplayable_parse(std::string_view text) {
    std::vector<Unplayable> out;
    each_line(text, [&](std::string_view line) {
        const std::vector<std::string_view> f = fields_of(line);
        // All three fields are needed here, since the time and size are what tell one state of the
        // file from another.
        if (f.size() < 3 || f[0].empty()) return;
        out.push_back({path_of(f[0]), integer(f[1]), integer(f[2])});
    });
    return out;
}

std::string path_escaped(std::string_view path) {
    std::string out;
    put_path(out, path);
    return out;
}

std::string path_unescaped(std::string_view text) {
    return path_of(text);
}

bool data_file_save(std::string_view name, std::string_view text) {
    return write_whole(path_in(data_dir(), name), text);
}

std::optional<std::string> data_file_read(std::string_view name) {
    return read_whole(path_in(data_dir(), name));
}

bool library_save(const std::vector<Track>& tracks) {
    return write_whole(path_in(data_dir(), "library.tsv"), library_text(tracks));
}

bool library_load(std::vector<Track>& tracks) {
    auto text = read_whole(path_in(data_dir(), "library.tsv"));
    if (!text) return false;
    // Appends after whatever the caller already holds, so loading twice would double the tracks.
    for (Track& t : library_parse(*text)) tracks.push_back(std::move(t));
    return true;
}

bool unplayable_save(const std::vector<Unplayable>& list) {
    return write_whole(path_in(data_dir(), "unplayable.tsv"), unplayable_text(list));
}

void unplayable_load(std::vector<Unplayable>& list) {
    if (auto text = read_whole(path_in(data_dir(), "unplayable.tsv")))
        for (Unplayable& u : unplayable_parse(*text)) list.push_back(std::move(u));
}

void folders_load(std::vector<std::string>& folders) {
    folders.clear();
    // A variable that is set but empty counts as unset. When it applies, folders.conf is not read
    // at all.
    if (const char* env = std::getenv("TANVO_MUSIC_DIR"); env && *env) {
        folders.emplace_back(env);
        return;
    }
    if (auto text = read_whole(path_in(data_dir(), "folders.conf"))) {
        each_line(*text, [&](std::string_view line) {
            const std::string_view f = files::trim_ascii(line);
            if (!f.empty()) folders.emplace_back(f);
        });
    }
    // The list is therefore never empty after loading: saving an empty list brings back the
    // default folder at the next load.
    if (folders.empty()) folders.push_back(xdg::env("HOME") + "/Music");
}

bool folders_save(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& f : folders) text += f + "\n";
    return write_whole(path_in(data_dir(), "folders.conf"), text);
}

// Slashes are kept as they are, so the path's structure stays readable in the URI.
std::string file_uri(std::string_view path) {
    return "file://" + uri::percent_encode(path, {.keep = "/"});
}

std::string uri_path(std::string_view text) {
    return uri::argument_path(text).value_or("");
}

}  // namespace veska_music
