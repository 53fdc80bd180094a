/*
 * Holds the groundwork for catalogue records: lower-cased search texts, file reading with gzip,
 * and checks on names. index_text() prepares one app, and index_search_text() later joins the
 * prepared texts of the whole catalogue into one block with parallel arrays. read_maybe_gz() reads
 * a file and hands ".gz" ones to gunzip(), both within size limits. The remaining functions take
 * apart or test Flatpak refs and file names without changing anything.
 */
#include <zlib.h>

#include <climits>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/catalog/catalog.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

namespace veska_store {

namespace {

bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// A compressed catalogue of the Debian archive is some tens of MiB; these bound a damaged
// or hostile file.
constexpr std::size_t READ_CAP = std::size_t{256} << 20;
// Unpacked size needs its own limit, since a small gzip file can expand to many times its length.
constexpr std::size_t GUNZIP_CAP = std::size_t{1} << 30;

}  // namespace

// Must run again after a change to the fields it reads, and before index_search_text(), which
// copies its results.
void index_text(App& app) {
    using ostel::ucd::lower_case;
    app.name_lc = lower_case(app.name);
    app.id_lc = lower_case(app.id);
    app.summary_lc = lower_case(app.summary);
    std::string kw;
    for (const auto& k : app.keywords) kw.append(k).push_back(' ');
    for (const auto& a : app.also) kw.append(a).push_back(' ');
    app.kw_lc = lower_case(kw);
    std::string cat;
    for (const auto& c : app.categories) {
        // Kept as one word; the splitting below would make it "audio video".
        if (c == "AudioVideo") {
            cat += "audiovideo ";
            continue;
        }
        for (std::size_t i = 0; i < c.size(); ++i) {
            // A capital after a small letter starts a new word, so "TextEditor" becomes "text
            // editor" while a run of capitals such as "IDE" stays whole.
            if (i > 0 && ascii_upper(c[i]) && ascii_lower(c[i - 1])) cat.push_back(' ');
            cat.push_back(c[i]);
        }
        cat.push_back(' ');
    }
    app.cat_lc = lower_case(cat);
    app.all_lc.clear();
    // Five pieces, each closed by a newline, so a match can't run from one field into the next.
    // index_search_text() relies on this order and on the five newlines.
    for (const std::string* part : {&app.name_lc, &app.summary_lc, &app.kw_lc, &app.cat_lc, &app.id_lc})
        app.all_lc.append(*part).push_back('\n');
}

// Either fills the block and its arrays for every app or leaves them all empty: the checks come
// before the first append, so an early return can't leave half an index.
void index_search_text(Catalog& cat) {
    cat.search_text.clear();
    cat.search_ends.clear();
    cat.search_lengths.clear();
    cat.search_humps.clear();
    std::size_t size = 0;
    for (const App& a : cat.apps) {
        // Texts that are not the pieces all_lc joins were changed after `index_text`.
        const std::size_t pieces =
            a.name_lc.size() + a.summary_lc.size() + a.kw_lc.size() + a.cat_lc.size() + a.id_lc.size() + 5;
        if (a.all_lc.empty() || a.all_lc.size() != pieces) return;
        size += a.all_lc.size() + a.pkg.size() + 2;
    }
    // The ends are stored in 32 bits, so a larger block could not be addressed.
    if (size > UINT32_MAX) return;
    cat.search_text.reserve(size);
    cat.search_ends.reserve(cat.apps.size());
    cat.search_lengths.reserve(cat.apps.size());
    cat.search_humps.reserve(cat.apps.size());
    for (const App& a : cat.apps) {
        // all_lc already ends in a newline, so the package name follows a blank line. The stored
        // end lies just after the package name, and the next app starts one past it. The two
        // newlines added here are the 2 in the size above.
        cat.search_text.append(a.all_lc).append(1, '\n').append(a.pkg);
        cat.search_ends.push_back(static_cast<std::uint32_t>(cat.search_text.size()));
        cat.search_text.push_back('\n');
        auto n = [](const std::string& t) { return static_cast<std::uint32_t>(t.size()); };
        cat.search_lengths.push_back({n(a.name_lc), n(a.summary_lc), n(a.kw_lc), n(a.cat_lc), n(a.id_lc)});
        bool humps = false;
        // Reads the original name, as name_lc has lost its capitals: "LibreOffice" has a hump,
        // "GIMP" has none.
        for (std::size_t k = 1; k < a.name.size() && !humps; ++k)
            humps = ascii_lower(a.name[k - 1]) && ascii_upper(a.name[k]);
        cat.search_humps.push_back(humps);
    }
}

// Unpacks one or more gzip members in a row. Damaged, cut short, empty or oversized input fails
// with Not_Gzip, and the part unpacked so far is dropped.
std::expected<std::string, Read_Fail> gunzip(std::string_view gz, std::size_t cap) {
    std::string out;
    z_stream z{};
    // 16 + MAX_WBITS: a gzip wrapper, whose CRC-32 and length zlib checks at the member's end.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(Read_Fail::Not_Gzip);
    std::size_t at = 0;
    bool ok = false;
    char buf[1 << 16];
    while (true) {
        if (z.avail_in == 0 && at < gz.size()) {
            // zlib counts its input in an unsigned int, so longer input is handed over in pieces.
            std::size_t n = std::min<std::size_t>(gz.size() - at, UINT_MAX / 2);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + at));
            z.avail_in = static_cast<uInt>(n);
            at += n;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        int r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        // Tested after the append, so memory can pass the cap by at most one 64 KiB buffer.
        if (out.size() > cap) break;
        if (r == Z_STREAM_END) {
            // Another member may follow; anything else after the last one is damage.
            if (z.avail_in == 0 && at == gz.size()) {
                ok = true;
                break;
            }
            // The reset keeps the unread input, so the next member starts right where the last one
            // ended; bytes that are not a gzip header fail at the next inflate.
            if (inflateReset(&z) != Z_OK) break;
            continue;
        }
        if (r == Z_BUF_ERROR && z.avail_in == 0 && at == gz.size()) break;  // cut short
        // Z_BUF_ERROR says that no progress was possible this time; with input left to feed, the
        // loop goes on.
        if (r != Z_OK && r != Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    if (!ok) return std::unexpected(Read_Fail::Not_Gzip);
    return out;
}

// The file's name, not its content, decides whether it is unpacked.
std::expected<std::string, Read_Fail> read_maybe_gz(const std::string& path) {
    bool ok = false;
    std::string bytes = files::read_small_file(path, READ_CAP, &ok);
    if (!ok) return std::unexpected(Read_Fail::Unreadable);
    if (!path.ends_with(".gz")) return bytes;
    return gunzip(bytes, GUNZIP_CAP);
}

// "app/org.example.Paint/x86_64/stable" gives "org.example.Paint"; a string without a slash is
// returned whole.
std::string_view flatpak_id(std::string_view ref) {
    std::size_t a = ref.find('/');
    if (a == std::string_view::npos) return ref;
    std::size_t b = ref.find('/', a + 1);
    return ref.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
}

bool flatpak_ref_word(std::string_view ref) {
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        std::size_t slash = ref.find('/');
        // The first three parts must be followed by a slash and the fourth must not, so exactly
        // four parts pass: "app/a/b" and "app/a/b/c/d" both fail.
        if ((slash == std::string_view::npos) != (i == 3)) return false;
        parts[i] = ref.substr(0, slash);
        ref = slash == std::string_view::npos ? std::string_view{} : ref.substr(slash + 1);
    }
    return (parts[0] == "app" || parts[0] == "runtime") && pkgnames::flatpak_word(parts[1]) &&
           pkgnames::flatpak_word(parts[2]) && pkgnames::flatpak_word(parts[3]);
}

// Accepts one name inside a directory: no separator or parent step that would lead elsewhere, and
// no leading '-' that a command could take for an option.
bool plain_file_name(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s[0] != '-' && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

}  // namespace veska_store
