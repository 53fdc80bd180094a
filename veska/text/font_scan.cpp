// Font discovery: the directory walk and the header reads that describe each face.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ostel/remake.hpp"
#include "veska/text/font_index.hpp"

namespace veska {

namespace {

// A longer name, OS/2 or fvar table is treated as absent, so a damaged length field cannot demand
// a huge buffer.
constexpr std::uint32_t max_header_table = 1u << 20;
// Caps the face count that a collection's header claims; faces past the first 64 are not looked
// at.
constexpr std::uint32_t max_faces = 64;

// A field that reaches past the end reads as 0, so callers see a cut-off table as one holding
// zeros.
std::uint16_t be16(std::span<const std::uint8_t> b, std::int64_t at) {
    if (at < 0 || at + 2 > static_cast<std::int64_t>(b.size())) return 0;
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Reads exactly len bytes or fails. On failure out still has the full length with whatever arrived
// before, so a caller that keeps the buffer must clear it or remember the result.
bool read_at(int fd, std::uint64_t off, std::size_t len, std::vector<std::uint8_t>& out) {
    out.resize(len);
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = ::pread(fd, out.data() + got, len - got, static_cast<off_t>(off + got));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before len bytes came, which counts as a failure just as an
        // error does.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool is_font_name(std::string_view n) {
    // Only all-lower and all-upper endings match; a name ending in ".Ttf" is passed over.
    for (std::string_view ext : {".ttf", ".otf", ".ttc", ".TTF", ".OTF", ".TTC"})
        if (n.ends_with(ext)) return true;
    return false;
}

// Writes one code point in one to four bytes, high bits first. For example 0x20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::pmr::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Describes one face from its header tables; false when it has no usable family name.
bool describe_face(Font_Face_File& f, std::pmr::string& family, std::span<const std::uint8_t> name,
                   std::span<const std::uint8_t> os2, std::span<const std::uint8_t> post,
                   std::span<const std::uint8_t> fvar, std::span<const std::uint8_t> maxp, bool have_maxp,
                   std::pmr::memory_resource* mem) {
    if (name.empty()) return false;
    // Name 16 is the typographic family, which gathers all styles under one name. Many fonts lack
    // it, and then the older name 1 serves. Names 17 and 2 pair up the same way for the style.
    family = sfnt_name(name, 16, mem);
    if (family.empty()) family = sfnt_name(name, 1, mem);
    if (family.empty()) return false;
    std::pmr::string style = sfnt_name(name, 17, mem);
    if (style.empty()) style = sfnt_name(name, 2, mem);

    std::int64_t weight = 0;
    bool italic_bit = false;
    std::size_t n = os2.size();
    // OS/2 has grown over its versions, so each field is read only when the table reaches its end;
    // otherwise the face keeps the value it was made with.
    if (n >= 6) weight = be16(os2, 4);
    if (n >= 8) f.width = be16(os2, 6);
    // Byte 35 is the proportion digit of the PANOSE block, where 9 means monospaced.
    if (n >= 42) f.fixed = os2[35] == 9;
    if (n >= 58)
        for (int i = 0; i < 4; ++i) f.ranges[i] = be32(os2, 42 + 4 * i);
    if (n >= 64) italic_bit = os2[63] & 1;
    // The post table's fixed-pitch field can only add to the PANOSE answer: a zero here leaves
    // f.fixed as it was.
    if (post.size() >= 16 && be32(post, 12) != 0) f.fixed = true;

    // The style name backs up the OS/2 fields, and lowering it lets one search match "Italic" and
    // "ITALIC" alike.
    std::string st = ascii_lower(style);
    if (weight != 0 && italic_bit) {
        f.italic = true;
    } else {
        f.italic = italic_bit || st.find("italic") != std::string::npos || st.find("oblique") != std::string::npos;
    }
    if (weight == 0) {
        // Reached only when OS/2 gave no weight. The first match wins and the words are matched
        // anywhere, so "SemiBold" gives 700, "ExtraLight" gives 300 and "Regular" falls through to
        // 400.
        weight = st.find("medium") != std::string::npos  ? 500
                 : st.find("light") != std::string::npos ? 300
                 : st.find("bold") != std::string::npos  ? 700
                                                          : 400;
    }
    f.weight = weight;

    std::int64_t lo = 0, hi = 0;
    if (fvar.size() >= 10) {
        std::int64_t count = be16(fvar, 8);
        std::int64_t rec = fvar.size() >= 12 ? be16(fvar, 10) : 0;
        // Offset 4 holds where the axis records start, 8 their count and 10 the size of one.
        // Stepping by the stated size rather than a fixed 16 keeps the walk aligned if records are
        // longer.
        std::int64_t at = be16(fvar, 4);
        for (std::int64_t i = 0; i < count && at + 4 <= static_cast<std::int64_t>(fvar.size()); ++i, at += rec) {
            if (std::memcmp(fvar.data() + at, "wght", 4) == 0) {
                f.variable = true;
                if (at + 16 <= static_cast<std::int64_t>(fvar.size())) {
                    // Axis limits are signed 16.16 fixed-point numbers, and the shift keeps the
                    // whole part: 0x00640000 becomes 100 and 0x03840000 becomes 900. The default
                    // value between them, at + 8, is not needed.
                    lo = static_cast<std::int32_t>(be32(fvar, at + 4)) >> 16;
                    hi = static_cast<std::int32_t>(be32(fvar, at + 12)) >> 16;
                }
            }
            if (rec == 0) break;  // every later record would be this one again
        }
    }
    // Without a weight axis, or with its record cut short, both limits are still 0 and the range
    // shrinks to the face's single weight, such as {400, 400}.
    f.weights = lo != 0 || hi != 0 ? std::array<std::int64_t, 2>{lo, hi} : std::array<std::int64_t, 2>{weight, weight};
    // The flag is needed because a failed read leaves maxp at its full size with unfinished
    // contents.
    f.glyphs = have_maxp ? be16(maxp, 4) : 0;
    return true;
}

}  // namespace

// Touches only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}


// Gives the time in nanoseconds, following symbolic links. The -1 for a path that cannot be
// examined is stored like a real time, so a directory that turns up later differs from its record.
std::int64_t mtime_of(const char* path) {
    struct stat st{};
    if (::stat(path, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Goes through the records once to find the best one for name_id, then decodes its string to UTF-8
// and trims it. A missing, empty or out-of-range string gives an empty result, which describe_face
// takes as a cue to try the next id.
std::pmr::string sfnt_name(std::span<const std::uint8_t> t, std::uint16_t name_id, std::pmr::memory_resource* mem) {
    std::pmr::string out(mem);
    if (t.size() < 6 || be16(t, 2) == 0) return out;
    std::int64_t count = be16(t, 2), storage = be16(t, 4);
    int best = -1;
    std::int64_t best_at = -1;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t r = 6 + 12 * i;
        // The count comes from the file, so the walk ends at the last record that lies wholly
        // inside the table.
        if (r + 12 > static_cast<std::int64_t>(t.size())) break;
        if (be16(t, r + 6) != name_id) continue;
        std::uint16_t platform = be16(t, r), encoding = be16(t, r + 2), language = be16(t, r + 4);
        // Ranks Windows Unicode in US English first, then Windows Unicode in another language, the
        // Unicode platform and Mac Roman. Anything else scores 0, which still beats the starting
        // -1 and so is used when nothing better exists.
        int score = platform == 3 && encoding == 1 ? (language == 0x0409 ? 4 : 3)
                    : platform == 0                 ? 2
                    : platform == 1 && encoding == 0 ? 1
                                                     : 0;
        // The strict comparison keeps the earliest of equally ranked records.
        if (score > best) {
            best = score;
            best_at = r;
        }
    }
    if (best_at < 0) return out;
    std::int64_t len = be16(t, best_at + 8), at = storage + be16(t, best_at + 10);
    if (len == 0 || at + len > static_cast<std::int64_t>(t.size())) return out;
    auto s = t.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
    // Score 1 is the one single-byte encoding. Only its printable ASCII is kept, since the codes
    // above 126 do not match Unicode and are dropped rather than converted.
    if (best == 1) {
        for (std::uint8_t c : s)
            if (c >= 32 && c <= 126) out += static_cast<char>(c);
    } else {
        // The other strings are big-endian UTF-16; an odd last byte is ignored.
        for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
            std::uint32_t u = std::uint32_t{s[i]} << 8 | s[i + 1];
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
                std::uint32_t lo = std::uint32_t{s[i + 2]} << 8 | s[i + 3];
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200,
                    // which is 0x1F600. The extra step of 2 below then skips the low half.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                } else {
                    // Only the unpaired high half is replaced; the unit after it is read on its
                    // own in the next round.
                    u = 0xFFFD;
                }
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                u = 0xFFFD;
            }
            // Control characters, tabs and newlines among them, are left out of the name.
            if (u >= 32) append_utf8(out, u);
        }
    }
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t a = 0, b = out.size();
    while (a < b && space(out[a])) ++a;
    while (b > a && space(out[b - 1])) --b;
    // substr on a pmr string returns a copy in the default resource, so the result is built again
    // in mem.
    return std::pmr::string(out.substr(a, b - a), mem);
}

// Lists the user's directories first and the system's after them. The paths are not checked for
// existence, and duplicates are kept.
std::pmr::vector<std::pmr::string> font_dirs(std::pmr::memory_resource* mem) {
    std::pmr::vector<std::pmr::string> out(mem);
    // An unset variable and an empty one come out the same, so both lead to the fallbacks below.
    auto env = [](const char* k) -> std::string_view {
        const char* v = std::getenv(k);
        return v ? v : "";
    };
    std::string_view home = env("HOME"), data_home = env("XDG_DATA_HOME"), data_dirs = env("XDG_DATA_DIRS");
    auto add = [&](std::string_view a, std::string_view b) {
        std::pmr::string s(a, mem);
        s += b;
        out.push_back(std::move(s));
    };
    if (!data_home.empty())
        add(data_home, "/fonts");
    else if (!home.empty())
        add(home, "/.local/share/fonts");
    if (!home.empty()) add(home, "/.fonts");
    if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
    // Splits at colons and skips empty parts: "/a::/b" adds "/a/fonts" and "/b/fonts". After the
    // last colon find returns npos, and substr then takes the whole rest.
    while (!data_dirs.empty()) {
        std::size_t c = data_dirs.find(':');
        std::string_view part = data_dirs.substr(0, c);
        if (!part.empty()) add(part, "/fonts");
        if (c == std::string_view::npos) break;
        data_dirs.remove_prefix(c + 1);
    }
    return out;
}

// Adds each describable face of one file to its family. A file that cannot be opened or is too
// short is dropped silently, and a bad face in a collection is skipped without losing the others.
void font_scan_file(Font_Index& index, const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::uint8_t> head, buf, name, os2, post, fvar, maxp;
    // Twelve bytes cover both cases: the fixed part of a collection's header up to its face count,
    // or the header before a single font's table records.
    if (!read_at(fd, 0, 12, head)) {
        ::close(fd);
        return;
    }
    bool collection = std::memcmp(head.data(), "ttcf", 4) == 0;
    std::uint32_t faces = collection ? std::min(be32(head, 8), max_faces) : 1;
    for (std::uint32_t i = 0; i < faces; ++i) {
        std::uint64_t records = 12;
        std::vector<std::uint8_t> table_head = head;
        if (collection) {
            // A collection lists one 4-byte offset per face from byte 12, so face 2 is found at
            // byte 20.
            if (!read_at(fd, 12 + 4 * std::uint64_t{i}, 4, buf)) continue;
            std::uint64_t o = be32(buf, 0);
            if (!read_at(fd, o, 12, table_head)) continue;
            records = o + 12;
        }
        std::uint32_t version = be32(table_head, 0);
        if (version != 0x00010000 && std::memcmp(table_head.data(), "OTTO", 4) != 0 &&
            std::memcmp(table_head.data(), "true", 4) != 0 && std::memcmp(table_head.data(), "typ1", 4) != 0)
            continue;
        std::uint32_t n = be16(table_head, 4);
        // With at most 512 records of 16 bytes, the directory read below stays within 8 KiB.
        if (n < 1 || n > sfnt_max_tables) continue;
        if (!read_at(fd, records, 16 * std::size_t{n}, buf)) continue;
        // The buffers are shared by all faces of the file; without this a face lacking a table
        // would be described with the previous face's.
        name.clear(), os2.clear(), post.clear(), fvar.clear(), maxp.clear();
        bool have_maxp = false;
        for (std::uint32_t t = 0; t < n; ++t) {
            const std::uint8_t* rec = buf.data() + 16 * t;
            std::uint32_t off = be32(buf, 16 * t + 8), len = be32(buf, 16 * t + 12);
            auto whole = [&](std::vector<std::uint8_t>& into) {
                // Clearing after a failed read drops the partial bytes, and describe_face takes an
                // empty table as absent.
                if (len < 1 || len > max_header_table || !read_at(fd, off, len, into)) into.clear();
            };
            if (std::memcmp(rec, "name", 4) == 0) {
                whole(name);
            } else if (std::memcmp(rec, "OS/2", 4) == 0) {
                whole(os2);
            } else if (std::memcmp(rec, "fvar", 4) == 0) {
                whole(fvar);
            } else if (std::memcmp(rec, "post", 4) == 0) {
                // Only the start of post is fetched, as the fixed-pitch field ends at byte 16 and
                // the glyph names behind it can be long.
                if (len == 0 || !read_at(fd, off, std::min<std::uint32_t>(len, 32), post)) post.clear();
            } else if (std::memcmp(rec, "maxp", 4) == 0) {
                // Six bytes are just enough to reach the glyph count at offset 4.
                have_maxp = read_at(fd, off, 6, maxp);
            }
        }
        Font_Face_File f{std::pmr::string(path, index.allocator)};
        // The index stays the face's place in the collection even when earlier faces were skipped,
        // which is the number sfnt_face_extract expects.
        f.face = static_cast<int>(i);
        std::pmr::string family(index.allocator);
        if (!describe_face(f, family, name, os2, post, fvar, maxp, have_maxp, index.allocator)) continue;
        auto it = index.families.find(std::string_view(family));
        if (it == index.families.end())
            it = index.families.emplace(std::move(family), std::pmr::vector<Font_Face_File>(index.allocator)).first;
        it->second.push_back(std::move(f));
    }
    ::close(fd);
}

// Records the directory, reads its fonts, then descends. The visit count is shared by the whole
// walk and also rises for directories that fail to open. A null quit means the walk cannot be
// interrupted.
void font_scan_dir(Font_Index& index, std::string_view dir, int* visits, const std::atomic<bool>* quit) {
    if (*visits >= font_dir_visit_limit || (quit && quit->load())) return;
    ++*visits;
    std::string path(dir);
    DIR* d = ::opendir(path.c_str());
    if (!d) return;
    // The time is taken before the entries are read, so a font added during the walk leaves a
    // newer time on the directory than the one recorded.
    index.dirs.push_back({std::pmr::string(path, index.allocator), mtime_of(path.c_str())});
    std::vector<std::string> subdirs;
    bool stopped = false;
    while (dirent* ent = ::readdir(d)) {
        std::string_view name = ent->d_name;
        if (name == "." || name == "..") continue;
        std::string full = path + "/" + std::string(name);
        unsigned char type = ent->d_type;
        // Some file systems do not report entry types. lstat describes a link itself, so it is
        // handled here just as where the type is given.
        if (type == DT_UNKNOWN) {
            struct stat st{};
            if (::lstat(full.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        // Links to directories are DT_LNK and are not entered, which rules out endless loops. A
        // link with a font name goes on to be opened like a file.
        if (type == DT_DIR) {
            subdirs.push_back(std::move(full));
            continue;
        }
        if (!is_font_name(name)) continue;
        if (quit && quit->load()) {
            stopped = true;
            break;
        }
        font_scan_file(index, full);
    }
    ::closedir(d);
    if (stopped) return;
    // Descending only after closedir keeps one directory stream open at a time, however deep the
    // tree goes.
    for (const std::string& s : subdirs) font_scan_dir(index, s, visits, quit);
}

// Must run again whenever families gains or loses a key; clearing first lets it be repeated
// without doubling names.
void font_index_names(Font_Index& index) {
    index.names.clear();
    for (const auto& [k, v] : index.families) index.names.push_back(k);  // the map keeps them sorted
}

void font_index_build(Font_Index& index, std::pmr::memory_resource* mem, const std::atomic<bool>* quit) {
    font_index_reset(index, mem);
    // One budget covers all roots, so a huge first tree can use up the visits of later ones.
    int visits = 0;
    for (const std::pmr::string& root : font_dirs(mem)) {
        // Roots that do not exist are recorded too, with time -1, although font_scan_dir adds no
        // entry for them.
        index.roots.push_back({std::pmr::string(root, mem), mtime_of(root.c_str())});
        font_scan_dir(index, root, &visits, quit);
    }
    // An interrupted walk returns before built is set, so its partial families are not marked as a
    // complete index.
    if (quit && quit->load()) return;
    font_index_names(index);
    index.built = true;
}

void font_index_reset(Font_Index& index, std::pmr::memory_resource* mem) {
    font_index_destroy(index);
    index.allocator = mem;
    // Made with the allocator: assignment would keep the default one.
    ostel::remake(index.families, mem);
    ostel::remake(index.names, mem);
    ostel::remake(index.roots, mem);
    ostel::remake(index.dirs, mem);
}

// A null allocator marks an index that was never set up, and nothing is done. Otherwise a new
// Font_Index is made in the same storage, so the object may be filled again.
void font_index_destroy(Font_Index& index) {
    if (!index.allocator) return;
    index.~Font_Index();
    new (&index) Font_Index{};
}

}  // namespace veska
