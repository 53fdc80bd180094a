/*
 * Turns an audio file or a folder of them into one book with a single timeline in seconds, and
 * keeps what is remembered about books as small text files. book_read probes the files in order
 * and lays each part after the one before; chapter_at and part_at then turn a book time into a
 * chapter or into a part and an offset. Everything kept goes through book_file, which joins the
 * state folder, a key hashed from the book's path and an extension. write_whole replaces such a
 * file in one step, and key_values reads the KEY=VALUE ones back. shelf_read starts from the .conf
 * files, so a book without one is not listed.
 */
#include "apps/veska_books/book/book.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/avprobe/avprobe.hpp"
#include "sys/files/natural.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace veska_books {

namespace fs = std::filesystem;

namespace {

// Entries need their dot and lower case, since is_audio compares them with what extension returns.
constexpr std::string_view audio_exts[] = {".mp3", ".m4a", ".m4b", ".aac", ".ogg", ".oga", ".opus",
                                           ".flac", ".wav", ".wma", ".mka", ".aiff"};

// Changes ASCII letters only, so the bytes of UTF-8 names pass through untouched whatever the
// locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The last path component is cut out first, so a dot in a folder's name is not taken for an
// extension: "a.b/c" gives an empty string, "x/Song.MP3" gives ".mp3".
std::string extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lower(name.substr(dot));
}

bool is_audio(std::string_view path) {
    const std::string ext = extension(path);
    return std::ranges::find(audio_exts, ext) != std::end(audio_exts);
}

std::string base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string(".") : std::string(name);
}

// A dot in first place is part of the name, not the start of an extension: ".mp3" stays whole,
// while "a.b.mp3" becomes "a.b".
std::string stem(std::string_view path) {
    std::string name = base_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The state files hold one record per line, so a newline inside a title or note would otherwise
// begin a new record.
std::string one_line(std::string_view s) {
    std::string out(s);
    std::ranges::replace(out, '\n', ' ');
    return out;
}

// Accepts a number only when it fills the whole text: " 12.5 " gives 12.5, "12x" gives nothing.
// from_chars skips no blanks itself, hence the trimming, and it does accept "inf" and "nan", hence
// the finite check.
std::optional<double> number(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// An integer with an optional base prefix ("0x1f", "017", "12").
std::optional<std::int64_t> integer(std::string_view t) {
    // strtoll needs a terminated string, which a view does not promise. Unlike number, this
    // refuses trailing blanks; text out of range is refused through errno, which has to be cleared
    // first.
    const std::string s(t);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// In order of preference: book_read takes the first of these that exists in the book's folder.
const char* folder_covers[] = {"cover.jpg", "cover.jpeg", "cover.png", "folder.jpg", "folder.png", "front.jpg"};

}  // namespace

// 64-bit FNV-1a over the bytes of the path, as 16 hex digits. The key names the book's files on
// disk, so a change to the hash would cut every book off from its saved place and marks. The same
// book reached by another spelling of its path gets another key.
std::string book_key(std::string_view path) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return std::format("{:016x}", h);
}

// Lists the folder itself, not its subfolders. A position in this list is what place_save writes
// as "part" and old_place looks up again, so a different order or filter here would move places
// already saved. A folder that cannot be opened gives an empty list.
std::vector<std::string> list_audio(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        const std::string name = it->path().filename().string();
        if (is_audio(name)) names.push_back(name);
    }
    std::ranges::sort(names, [](const std::string& a, const std::string& b) { return files::natural_less(a, b); });
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& n : names) out.push_back((fs::path(folder) / n).string());
    return out;
}

namespace {

// Each chapter lasts until the next one starts, the last until the book's end: starts 0 and 60
// with a total of 100 give 60 and 40. Run it again after any change to the starts or the total; it
// relies on chapters being in order of start.
void chapter_lengths(Book& b) {
    for (std::size_t i = 0; i < b.chapters.size(); ++i) {
        const double end = i + 1 < b.chapters.size() ? b.chapters[i + 1].start : b.total;
        b.chapters[i].dur = std::max(end - b.chapters[i].start, 0.0);
    }
}

}  // namespace

// The tolerance is 2 seconds or 2 percent of the claimed length, whichever is more: a claim of 50
// is cut short below 48, a claim of 1000 below 980. A negative real length answers false.
bool cut_short(double real, double claimed) {
    return real >= 0 && real < claimed - std::max(2.0, claimed * 0.02);
}

// Takes the missing sound out of the timeline and closes the gap. With two parts of 100 seconds
// and the first really holding 60, the cut is 40: the second part now starts at 60 and the total
// is 160. The part's claimed length is left as it was.
void part_shorten(Book& b, std::int64_t part, double real) {
    if (part < 0 || part >= std::ssize(b.parts)) return;
    Part& p = b.parts[static_cast<std::size_t>(part)];
    // The clamp means a part can shrink but not grow.
    const double cut = p.dur - std::clamp(real, 0.0, p.dur);
    // Written as a negation so that a NaN length also ends here instead of spreading through every
    // later start.
    if (!(cut > 0)) return;
    p.dur -= cut;
    for (std::size_t i = static_cast<std::size_t>(part) + 1; i < b.parts.size(); ++i) b.parts[i].start -= cut;
    b.total -= cut;
    const double end = p.start + p.dur;
    // Chapters starting in the lost tail go. One that starts with the part itself stays even when
    // nothing of the part is left.
    std::erase_if(b.chapters, [&](const Chapter& c) { return c.part == part && c.start >= end && c.start > p.start; });
    for (Chapter& c : b.chapters)
        if (c.part > part) c.start -= cut;
    chapter_lengths(b);
}

// Gives either a book or an error text. A file that cannot be probed fails a single-file book but
// is only passed over in a folder, which fails when no part is left.
Book_Read book_read(const std::string& path) {
    Book_Read r;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
        r.err = not_found_text;
        return r;
    }
    Book b;
    b.path = path;
    b.is_folder = fs::is_directory(st);
    b.fp = book_key(path);
    std::vector<std::string> files;
    if (b.is_folder) {
        files = list_audio(path);
        if (files.empty()) {
            r.err = no_audio_text;
            return r;
        }
    } else {
        files.push_back(path);
    }
    const std::string cover_file = book_file(b.fp, "cover");
    // The state folder has to exist before the probe is handed a cover path inside it. Failure is
    // ignored here, as a book can do without a cover.
    if (!cover_file.empty()) fs::create_directories(fs::path(cover_file).parent_path(), ec);
    bool embedded = false;
    double at = 0;
    std::vector<double> helds;  // each part's sound as the probe finds it
    avprobe::Reader reader;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The first part's embedded picture is the book's cover unless a folder has one.
        const std::optional<avprobe::Probe_Info> info =
            avprobe::read(reader, files[i], i == 0 ? cover_file : std::string());
        if (!info) {
            if (!b.is_folder) {
                r.err = unplayable_text;
                return r;
            }
            // The skipped file takes no time and no part number, so from here on a part's index
            // can be lower than its file's index in the listing.
            continue;
        }
        if (i == 0) embedded = info->picture;
        // In a folder the album names the book, since a file's own title may be just one track.
        // The first file that supplies a title settles it.
        if (b.title.empty()) b.title = !info->album.empty() && b.is_folder ? info->album : info->title;
        if (b.author.empty())
            b.author = !info->author.empty()         ? info->author
                       : !info->album_artist.empty() ? info->album_artist
                                                     : info->artist;
        // Taken before the push, so it is the index of the part about to be added. helds grows in
        // the same step, which keeps helds[i] paired with parts[i].
        const auto part = static_cast<std::int64_t>(b.parts.size());
        const double claimed = std::max(info->duration, 0.0);
        b.parts.push_back({files[i], at, claimed, claimed});
        helds.push_back(info->held);
        // Chapter starts are given within their file, so adding the part's start makes them book
        // times. The length of 0 is filled in by chapter_lengths. A single file without chapters
        // leaves the list empty.
        if (!info->chapters.empty()) {
            for (const avprobe::Probe_Chapter& c : info->chapters)
                b.chapters.push_back({c.title.empty() ? std::format("Chapter {}", b.chapters.size() + 1) : c.title,
                                      at + c.start, 0, part});
        } else if (b.is_folder) {
            b.chapters.push_back({info->title.empty() ? stem(files[i]) : info->title, at, 0, part});
        }
        at += std::max(info->duration, 0.0);
    }
    if (b.parts.empty()) {
        r.err = b.is_folder ? no_audio_text : unplayable_text;
        return r;
    }
    // The book is first laid out at its claimed lengths, because part_shorten works by subtracting
    // from a finished timeline.
    b.total = at;
    chapter_lengths(b);
    // A part the probe finds cut short is read at the length it holds.
    for (std::size_t i = 0; i < b.parts.size(); ++i)
        if (const double held = std::clamp(helds[i], 0.0, b.parts[i].claimed); cut_short(held, b.parts[i].claimed))
            part_shorten(b, static_cast<std::int64_t>(i), held);
    if (b.title.empty()) b.title = stem(path);
    if (b.is_folder)
        for (const char* name : folder_covers) {
            const fs::path p = fs::path(path) / name;
            if (fs::is_regular_file(p, ec)) {
                b.cover = p.string();
                break;
            }
        }
    if (b.cover.empty() && embedded) b.cover = cover_file;
    r.book = std::move(b);
    return r;
}

// The last chapter that has started by t, or -1 before the first one and in a book without
// chapters. The 0.05 makes up for times saved with one decimal: a chapter starting at 61.04 is
// saved as 61.0 and must still be found there. Stopping at the first later start needs the
// chapters in order.
std::int64_t chapter_at(const Book& b, double t) {
    std::int64_t at = -1;
    for (std::size_t i = 0; i < b.chapters.size(); ++i) {
        if (b.chapters[i].start > t + 0.05) break;
        at = static_cast<std::int64_t>(i);
    }
    return at;
}

// A time on a border belongs to the later part: with two parts of 100 seconds, 100 gives part 1 at
// offset 0. The last part also takes the very end, so 200 gives part 1 at offset 100. Times
// outside the book are clamped into it, but with no parts t comes back unchanged.
Part_At part_at(const Book& b, double t) {
    if (b.parts.empty()) return {0, t};
    t = std::clamp(t, 0.0, std::max(b.total, 0.0));
    std::size_t i = 0;
    while (i + 1 < b.parts.size() && !(b.parts[i].start + b.parts[i].dur > t)) ++i;
    return {static_cast<std::int64_t>(i), t - b.parts[i].start};
}

// Empty when neither variable is set. book_file passes that on as an empty path, which write_whole
// refuses, so nothing is then saved.
std::string state_dir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) return std::string(state) + "/tanvo/audiobooks";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/tanvo/audiobooks";
    return {};
}

std::string book_file(std::string_view key, std::string_view ext) {
    const std::string dir = state_dir();
    if (dir.empty()) return {};
    return std::format("{}/{}.{}", dir, key, ext);
}

// Writes a temporary file beside the target and renames it over, so a reader finds the old
// contents or the new, not a half-written file. It must stay in the same folder because rename
// does not work across file systems.
bool write_whole(const std::string& path, std::string_view bytes) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string tmp = path + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close comes first in the condition so that the descriptor is released even after a short
    // write; its own failure counts as a failed write too.
    const bool ok = close(fd) == 0 && done == bytes.size();
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Splits at the first "=", so a value may contain more of them: "path=/a=b" gives "/a=b". Lines
// without one are skipped, a repeated key keeps its last value, and nothing is trimmed but a
// closing carriage return. An unreadable file looks the same as an empty one.
std::map<std::string, std::string> key_values(const std::string& path) {
    std::map<std::string, std::string> out;
    bool ok = false;
    const std::string text = files::read_small_file(path, 1 << 20, &ok);
    if (!ok) return out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + at, nl - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t eq = line.find('='); eq != std::string_view::npos)
            out.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        at = nl + 1;
    }
    return out;
}

// Saves the place twice: "at" as a book time, and "part" with "pos" as a file and a time within
// it. The part is written as its position in list_audio, not in b.parts: if the first of three
// files could not be probed, parts[0] is saved as part 1.
void place_save(const Book& b, double at, double speed, std::int64_t now_s) {
    if (b.fp.empty()) return;
    const Part_At p = part_at(b, at);
    std::int64_t index = p.part;
    if (b.is_folder && p.part < static_cast<std::int64_t>(b.parts.size())) {
        const std::vector<std::string> listing = list_audio(b.path);
        const auto it = std::ranges::find(listing, b.parts[static_cast<std::size_t>(p.part)].path);
        if (it != listing.end()) index = it - listing.begin();
    }
    write_whole(book_file(b.fp, "conf"), std::format("path={}\npart={}\npos={}\nspeed={}\nupdated={}\nat={}\n", b.path,
                                                     index, fixed(p.offset, 1), fixed(speed, 3), now_s, fixed(at, 1)));
}

// Turns a listing position and a time in that file into a book time: file 1 at 30 seconds, where
// its part starts at 100, gives 130. Matching goes by path because b.parts may lack some listed
// files. When no part matches, the file time is returned as it is.
double old_place(const Book& b, std::int64_t part, double file_time) {
    if (!b.is_folder || part < 0) return file_time;
    const std::vector<std::string> listing = list_audio(b.path);
    if (part >= static_cast<std::int64_t>(listing.size())) return file_time;
    for (const Part& p : b.parts)
        if (p.path == listing[static_cast<std::size_t>(part)]) return p.start + file_time;
    return file_time;
}

// Fields that are missing or unreadable leave the defaults of Place standing, as does a speed
// outside 0.5 to 3.0.
Place place_read(const Book& b) {
    Place p;
    const auto kv = key_values(book_file(b.fp, "conf"));
    if (kv.empty()) return p;
    const auto get = [&](const char* k) -> const std::string* {
        const auto it = kv.find(k);
        return it == kv.end() ? nullptr : &it->second;
    };
    if (const std::string* v = get("speed"))
        if (const auto n = number(*v); n && *n >= 0.5 && *n <= 3.0) p.speed = *n;
    if (const std::string* v = get("updated"))
        if (const auto n = integer(*v)) p.paused_at = *n;
    // The book time wins when it is there and readable; "part" and "pos" are the fallback.
    if (const std::string* v = get("at"); v && number(*v)) {
        p.at = *number(*v);
    } else {
        const std::string* part = get("part");
        const std::string* pos = get("pos");
        const std::int64_t pi = part ? integer(*part).value_or(0) : 0;
        const double pt = pos ? number(*pos).value_or(0) : 0;
        p.at = old_place(b, pi, pt);
    }
    return p;
}

// Understands two kinds of line: "@12.5|note" holds a book time, "3|40.0" a listing position and a
// time in that file, without a note. Lines that fit neither are dropped. Marks at the same time
// keep their order in the file.
std::vector<Mark> marks_read(const Book& b) {
    std::vector<Mark> out;
    bool ok = false;
    const std::string text = files::read_small_file(book_file(b.fp, "marks"), 4 << 20, &ok);
    if (!ok) return out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + at, nl - at);
        at = nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t bar = line.find('|');
        if (line.starts_with('@')) {
            // The length is bar - 1 because the "@" is left out: in "@12.5|note" the bar is at 5
            // and four characters are taken.
            const std::string_view num = line.substr(1, bar == std::string_view::npos ? std::string_view::npos : bar - 1);
            if (const auto t = number(num))
                out.push_back({*t, bar == std::string_view::npos ? std::string() : std::string(line.substr(bar + 1))});
        } else if (bar != std::string_view::npos) {
            const auto part = integer(line.substr(0, bar));
            const auto pos = number(line.substr(bar + 1));
            if (part && pos) out.push_back({old_place(b, *part, *pos), {}});
        }
    }
    std::ranges::stable_sort(out, {}, &Mark::at);
    return out;
}

// Replaces the whole file with the list given, so marks missing from it are gone. Only the "@"
// form is written, which turns lines of the other form into book times at the first save.
void marks_save(const Book& b, const std::vector<Mark>& marks) {
    if (b.fp.empty()) return;
    std::string text;
    for (const Mark& m : marks) text += std::format("@{}|{}\n", fixed(m.at, 1), one_line(m.note));
    write_whole(book_file(b.fp, "marks"), text);
}

std::string info_text(const Book& b) {
    return std::format("title={}\nauthor={}\ntotal={}\ncover={}\n", one_line(b.title), one_line(b.author),
                       fixed(b.total, 1), b.cover);
}

// Uses the same two files as an audiobook, so shelf_read lists both kinds. The info goes first
// because a row appears once its .conf exists.
void ebook_shelve(std::string_view path, std::string_view title, std::string_view author, std::string_view cover,
                  std::int64_t section, std::int64_t now_s) {
    const std::string key = book_key(path);
    write_whole(book_file(key, "info"),
                std::format("title={}\nauthor={}\ncover={}\n", one_line(title), one_line(author), one_line(cover)));
    write_whole(book_file(key, "conf"),
                std::format("kind=read\npath={}\nsection={}\nupdated={}\n", one_line(path), section, now_s));
}

// A key with a slash or a dot is refused, so the paths built from it stay directly in the state
// folder; the hex keys of book_key contain neither. Files that do not exist are passed over.
void forget(std::string_view key) {
    if (key.empty() || key.find_first_of("/.") != std::string_view::npos) return;
    for (const char* ext : {"conf", "marks", "notebook", "info", "cover", "jpg", "durs"}) {
        const std::string p = book_file(key, ext);
        if (!p.empty()) unlink(p.c_str());
    }
}

std::int64_t marks_count(std::string_view key) {
    bool ok = false;
    const std::string text = files::read_small_file(book_file(key, "marks"), 4 << 20, &ok);
    std::int64_t n = 0;
    std::size_t at = 0;
    while (ok && at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        // The search stops at the newline at the latest, as that is not among the skipped
        // characters, so a result before nl means the line is not blank.
        if (text.find_first_not_of(" \t\r", at) < nl) ++n;
        at = nl + 1;
    }
    return n;
}

std::string last_load() {
    const std::string dir = state_dir();
    if (dir.empty()) return {};
    std::string t = files::read_small_file(dir + "/last", 1 << 16);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    std::size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    return t.substr(i);
}

void last_save(std::string_view path) {
    const std::string dir = state_dir();
    if (!dir.empty()) write_whole(dir + "/last", path);
}

// Newest first. A record whose book no longer exists at its path is left out of the list but stays
// on disk. One without a readable "updated" counts as 0.
std::vector<Shelved> shelf_read() {
    std::vector<Shelved> out;
    const std::string dir = state_dir();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        // These two names share the folder and the ending but are not treated as books.
        if (p.extension() != ".conf" || p.filename() == "reading.conf" || p.filename() == "comics.conf") continue;
        const std::string key = p.stem().string();
        const auto conf = key_values(p.string());
        const auto path = conf.find("path");
        std::error_code e;
        if (path == conf.end() || path->second.empty() || !fs::exists(path->second, e)) continue;
        Shelved row{.key = key, .path = path->second};
        if (const auto u = conf.find("updated"); u != conf.end()) row.updated = integer(u->second).value_or(0);
        const auto info = key_values(book_file(key, "info"));
        const auto get = [&](const char* k) {
            const auto f = info.find(k);
            return f == info.end() ? std::string() : f->second;
        };
        row.title = get("title");
        row.author = get("author");
        row.cover = get("cover");
        if (row.title.empty()) row.title = stem(row.path);
        out.push_back(std::move(row));
    }
    std::ranges::stable_sort(out, std::greater<>{}, &Shelved::updated);
    return out;
}

// Fractions are dropped, not rounded: 3599.9 gives "59:59" and 3661 gives "1:01:01". Negative and
// non-finite times show as "0:00".
std::string clock(double seconds) {
    const auto s = static_cast<std::int64_t>(std::isfinite(seconds) && seconds > 0 ? seconds : 0);
    if (s < 3600) return std::format("{}:{:02}", s / 60, s % 60);
    return std::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// Rounds to whole seconds before choosing the unit, so 59.6 gives "1 min" and not "60 s". Leftover
// seconds are then dropped: 5400 gives "1 h 30 min", 3605 just "1 h".
std::string span_words(double seconds) {
    const auto s = static_cast<std::int64_t>(std::llround(std::isfinite(seconds) && seconds > 0 ? seconds : 0));
    if (s < 60) return std::format("{} s", s);
    if (s < 3600) return std::format("{} min", s / 60);
    if (s % 3600 / 60 == 0) return std::format("{} h", s / 3600);
    return std::format("{} h {} min", s / 3600, s % 3600 / 60);
}

// The two decimals put a point in the text, which keeps the stripping away from whole digits:
// "1.50" becomes "1.5", and "10.00" becomes "10." and then "10".
std::string speed_words(double speed) {
    std::string n = fixed(speed, 2);
    while (n.ends_with('0')) n.pop_back();
    if (n.ends_with('.')) n.pop_back();
    return n + "×";
}

// to_chars writes a point whatever the locale, which number needs to read saved values back.
// Non-finite values, and ones too long for the buffer, come out as zero.
std::string fixed(double v, int digits) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string("0");
}

std::string file_uri(std::string_view path) {
    return "file://" + uri::percent_encode(path, {.keep = "/"});
}

std::string uri_path(std::string_view text) {
    return uri::argument_path(text).value_or(std::string());
}

// Judged by the extension alone, without opening the file. An empty answer means no ebook, which
// is_ebook relies on.
std::string_view ebook_kind(std::string_view path) {
    const std::string ext = extension(path);
    if (ext == ".epub" || ext == ".kepub") return "EPUB";
    if (ext == ".mobi" || ext == ".azw" || ext == ".azw3" || ext == ".prc") return "MOBI";
    if (ext == ".cbz") return "CBZ";
    return {};
}

bool is_ebook(std::string_view path) {
    return !ebook_kind(path).empty();
}

// One record per line with tabs between the fields. A chapter's third number is the index, from 0,
// of its part in the lines above.
std::string probe_text(const Book& b) {
    std::string out = std::format("title\t{}\nauthor\t{}\ntotal\t{}\ncover\t{}\n", b.title, b.author, fixed(b.total, 1),
                                  b.cover.empty() ? "no" : "yes");
    for (const Part& p : b.parts)
        out += std::format("part\t{}\t{}\t{}\n", fixed(p.start, 1), fixed(p.dur, 1), base_name(p.path));
    for (const Chapter& c : b.chapters)
        out += std::format("chapter\t{}\t{}\t{}\t{}\n", fixed(c.start, 1), fixed(c.dur, 1), c.part, c.title);
    return out;
}

}  // namespace veska_books
