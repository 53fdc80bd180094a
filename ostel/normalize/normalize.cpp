/*
 * Converts UTF-8 text to canonical decomposed or composed form. Both paths run through nfd_runes,
 * which decodes, replaces each code point by its full mapping and sorts the combining marks; nfc
 * then makes one more pass that merges characters into the starter before them. They share one
 * read-only set of tables, parsed from the embedded Unicode data on first use. Hangul syllables
 * are computed in both directions and have no table entries.
 */
#include "ostel/normalize/normalize.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "ostel/ucd/ucd.hpp"

namespace ostel::normalize {

namespace {

const unsigned char exclusion_data_lines[] = {
#embed "/usr/share/unicode/DerivedNormalizationProps.txt"
};
const unsigned char unicode_data_lines[] = {
#embed "/usr/share/unicode/UnicodeData.txt"
};

// t_base lies one before the first trailing consonant, so a trailing index of 0 means that the
// syllable has none.
constexpr std::int32_t s_base = 0xAC00, l_base = 0x1100, v_base = 0x1161, t_base = 0x11A7;
// n_count is 588, the syllables sharing one leading consonant, and 19 times 588 gives the 11172 of
// s_count.
constexpr std::int32_t l_count = 19, v_count = 21, t_count = 28, n_count = v_count * t_count, s_count = 11172;

// The mapping of cp is the count runes of decomp_runes from start on. The table holds
// compatibility mappings as well, marked by compat, so that canonical callers can pass over them.
struct Decomp {
    std::int32_t cp = 0;
    std::uint32_t start = 0;
    std::uint8_t count = 0;
    bool compat = false;
};

struct Compose {
    std::int32_t first = 0, second = 0, composite = 0;
};

// Must stay a multiple of 64, as low_seconds keeps one bit per code point in 64-bit words.
constexpr std::int32_t low_seconds_end = 0x3000;

struct Tables {
    std::vector<std::int32_t> full_excl;
    std::vector<ucd::Range> ccc_ranges;
    std::vector<Decomp> decomp;
    std::vector<std::int32_t> decomp_runes;
    std::vector<Compose> compose;
    // Whether each code point below low_seconds_end is the second of a primary composite
    // (Hangul vowels and trailing consonants included): most marks are none, and need no search.
    std::array<std::uint64_t, low_seconds_end / 64> low_seconds{};
    std::vector<std::int32_t> high_seconds;  // the others, sorted
};

bool is_syllable(std::int32_t r) { return r >= s_base && r < s_base + s_count; }

// The whole field as a hexadecimal number.
bool read_hex(std::string_view f, std::int32_t& out) {
    // Eight digits at most keep v far from overflow before the range check below.
    if (f.empty() || f.size() > 8) return false;
    std::int64_t v = 0;
    for (char c : f) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + d;
    }
    if (v > 0x10FFFF) return false;
    out = std::int32_t(v);
    return true;
}

// The binary search needs the table in ascending order of cp. Nothing here sorts it: the order is
// that of the lines in UnicodeData.txt.
const Decomp* find_decomp(std::span<const Decomp> table, std::int32_t r) {
    auto it = std::lower_bound(table.begin(), table.end(), r, [](const Decomp& d, std::int32_t c) { return d.cp < c; });
    return it != table.end() && it->cp == r ? &*it : nullptr;
}

// Used while the tables are being built, and later for Hangul alone. U+AC01 has s = 1, which gives
// U+1100, U+1161 and, as 1 % 28 is not 0, U+11A8.
void expand_one(const Tables& t, std::int32_t r, std::vector<std::int32_t>& out, bool compat) {
    if (is_syllable(r)) {
        const std::int32_t s = r - s_base;
        out.push_back(l_base + s / n_count);
        out.push_back(v_base + s % n_count / t_count);
        if (s % t_count) out.push_back(t_base + s % t_count);
        return;
    }
    const Decomp* d = find_decomp(t.decomp, r);
    // A canonical expansion stops at a compatibility mapping and keeps the code point itself.
    if (!d || (d->compat && !compat)) {
        out.push_back(r);
        return;
    }
    // A mapping can lead to further mappings: U+1EA4 gives U+00C2 U+0301, and U+00C2 in turn
    // U+0041 U+0302.
    for (std::uint32_t i = 0; i < d->count; ++i) expand_one(t, t.decomp_runes[d->start + i], out, compat);
}

// The order of the steps matters. The exclusions come first because reading the mappings consults
// them, and the full expansion comes last because it needs every mapping in place.
Tables init_tables() {
    Tables t;
    // Full composition exclusions.
    t.full_excl.reserve(1024);
    std::string_view text = ucd::as_text(exclusion_data_lines), line, cps, value;
    while (ucd::next_line(text, line)) {
        if (!ucd::split_first(line, cps, value) || value != "Full_Composition_Exclusion") continue;
        auto [a, b] = ucd::parse_cp_range(cps);
        for (std::int32_t c = a; c <= b; ++c) t.full_excl.push_back(c);
    }
    // Sorted for the binary_search that decides below which pairs may compose.
    std::stable_sort(t.full_excl.begin(), t.full_excl.end());

    // Classes and mappings, line by line without trimming.
    struct Class_Entry {
        std::int32_t cp;
        std::uint8_t ccc;
    };
    std::vector<Class_Entry> classes;
    classes.reserve(1024);
    t.decomp.reserve(4096);
    t.decomp_runes.reserve(16384);
    t.compose.reserve(2048);
    std::string_view data = ucd::as_text(unicode_data_lines);
    while (!data.empty()) {
        const std::size_t nl = data.find('\n');
        std::string_view l = data.substr(0, nl);
        data = nl == std::string_view::npos ? std::string_view{} : data.substr(nl + 1);
        if (l.empty() || l[0] == '#') continue;
        // Only the first six fields are cut out: 0 is the code point, 3 the combining class and 5
        // the decomposition.
        std::array<std::string_view, 6> f;
        std::size_t n = 0;
        for (std::size_t pos = 0; n < f.size();) {
            const std::size_t semi = l.find(';', pos);
            f[n++] = l.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
            if (semi == std::string_view::npos) break;
            pos = semi + 1;
        }
        if (n < 6) continue;
        std::int32_t cp = 0;
        if (!read_hex(f[0], cp)) continue;
        int ccc = 0;
        for (char c : f[3]) {
            if (c < '0' || c > '9') break;
            ccc = ccc * 10 + (c - '0');
        }
        // Class 0 is not stored, since ccc falls back to 0 for code points outside the ranges.
        if (ccc != 0) classes.push_back({cp, std::uint8_t(ccc)});
        std::string_view m = f[5];
        if (m.empty()) continue;
        bool compat = false;
        // A tag in angle brackets, such as <compat>, marks a compatibility mapping; the code
        // points follow it.
        if (m[0] == '<') {
            const std::size_t gt = m.find('>');
            if (gt == std::string_view::npos) continue;
            m = ucd::trim(m.substr(gt + 1));
            compat = true;
        }
        const auto start = std::uint32_t(t.decomp_runes.size());
        while (!m.empty()) {
            const std::size_t sp = m.find(' ');
            const std::string_view piece = m.substr(0, sp);
            m = sp == std::string_view::npos ? std::string_view{} : m.substr(sp + 1);
            std::int32_t r = 0;
            if (!piece.empty() && read_hex(piece, r)) t.decomp_runes.push_back(r);
        }
        const auto count = std::uint32_t(t.decomp_runes.size()) - start;
        if (count == 0) continue;
        t.decomp.push_back({cp, start, std::uint8_t(count), compat});
        // Only canonical pairs outside the exclusions can be recomposed. A mapping to a single
        // code point is never undone by nfc.
        if (!compat && count == 2 && !std::binary_search(t.full_excl.begin(), t.full_excl.end(), cp))
            t.compose.push_back({t.decomp_runes[start], t.decomp_runes[start + 1], cp});
    }

    // Neighbours of equal class are joined into one range: U+0300 to U+0314 all have class 230.
    // This too relies on the file's ascending order.
    for (const Class_Entry& c : classes) {
        if (!t.ccc_ranges.empty() && t.ccc_ranges.back().last + 1 == c.cp && t.ccc_ranges.back().value == c.ccc)
            t.ccc_ranges.back().last = c.cp;
        else
            t.ccc_ranges.push_back({c.cp, c.cp, c.ccc});
    }
    // composite searches with this same ordering, first and then second, so the two comparisons
    // must change together.
    std::stable_sort(t.compose.begin(), t.compose.end(), [](const Compose& a, const Compose& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    const auto second = [&](std::int32_t cp) {
        // U+0301 is 769, so it sets bit 1 of word 12.
        if (cp >= 0 && cp < low_seconds_end)
            t.low_seconds[std::size_t(cp) / 64] |= std::uint64_t(1) << (cp % 64);
        else
            t.high_seconds.push_back(cp);
    };
    for (const Compose& c : t.compose) second(c.second);
    // Hangul pairs are not in compose, so their second halves are added by hand. t_base itself is
    // left out, as it stands for no trailing consonant.
    for (std::int32_t v = v_base; v < v_base + v_count; ++v) second(v);
    for (std::int32_t c = t_base + 1; c < t_base + t_count; ++c) second(c);
    std::sort(t.high_seconds.begin(), t.high_seconds.end());
    t.high_seconds.erase(std::unique(t.high_seconds.begin(), t.high_seconds.end()), t.high_seconds.end());

    // Full expansion, once: run time decomposition is one search and a copy.
    std::vector<std::int32_t> expanded, one;
    expanded.reserve(t.decomp_runes.size() * 2);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> places;
    places.reserve(t.decomp.size());
    // The results go to separate lists because expand_one still reads the unexpanded decomp and
    // decomp_runes for later entries. Start and count are replaced only after the loop.
    for (const Decomp& d : t.decomp) {
        one.clear();
        for (std::uint32_t i = 0; i < d.count; ++i) expand_one(t, t.decomp_runes[d.start + i], one, d.compat);
        // The count is kept in 8 bits, so one expansion must not exceed 255 code points.
        places.push_back({std::uint32_t(expanded.size()), std::uint8_t(one.size())});
        expanded.insert(expanded.end(), one.begin(), one.end());
    }
    for (std::size_t i = 0; i < t.decomp.size(); ++i) std::tie(t.decomp[i].start, t.decomp[i].count) = places[i];
    t.decomp_runes = std::move(expanded);
    return t;
}

const Tables& tables() {
    static const Tables t = init_tables();
    return t;
}

// No recursion is needed here, since the stored mappings are already fully expanded.
void decompose_recursive(const Tables& t, std::int32_t r, std::vector<std::int32_t>& out) {
    if (is_syllable(r)) return expand_one(t, r, out, false);
    const Decomp* d = find_decomp(t.decomp, r);
    if (!d || d->compat) {
        out.push_back(r);
        return;
    }
    out.insert(out.end(), t.decomp_runes.begin() + d->start, t.decomp_runes.begin() + d->start + d->count);
}

std::uint8_t ccc(const Tables& t, std::int32_t cp) { return std::uint8_t(ucd::lookup(t.ccc_ranges, cp, 0)); }

// Decomposed and canonically ordered runes.
std::vector<std::int32_t> nfd_runes(const Tables& t, std::string_view text) {
    std::vector<std::int32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = ucd::decode_strict(text, i);
        // Advances by at least one byte, so the loop ends on any input.
        i += std::max<std::size_t>(d.size, 1);
        decompose_recursive(t, d.cp, out);
    }
    // An insertion sort within each run of marks. A mark moves left only past strictly higher
    // classes, so equal classes keep their order and a starter, with class 0, is never crossed.
    // U+0301 (230) before U+0323 (220) changes places with it.
    for (std::size_t j = 1; j < out.size(); ++j) {
        const std::uint8_t k = ccc(t, out[j]);
        if (k == 0) continue;
        for (std::size_t i = j; i > 0 && ccc(t, out[i - 1]) > k; --i) std::swap(out[i - 1], out[i]);
    }
    return out;
}

std::int32_t composite(const Tables& t, std::int32_t s, std::int32_t x) {
    // Most characters end here on one bit test, without the search below.
    if (x >= 0 && x < low_seconds_end && !(t.low_seconds[std::size_t(x) / 64] >> (x % 64) & 1)) return -1;
    // Leading consonant and vowel: U+1100 with U+1161 gives U+AC00.
    if (s >= l_base && s < l_base + l_count && x >= v_base && x < v_base + v_count)
        return s_base + ((s - l_base) * v_count + (x - v_base)) * t_count;
    // A trailing consonant joins only a syllable that has none yet: U+AC00 with U+11A8 gives
    // U+AC01, which takes no other.
    if (x > t_base && x < t_base + t_count && is_syllable(s) && (s - s_base) % t_count == 0) return s + (x - t_base);
    auto it = std::lower_bound(t.compose.begin(), t.compose.end(), std::pair{s, x}, [](const Compose& c, auto key) {
        return c.first != key.first ? c.first < key.first : c.second < key.second;
    });
    return it != t.compose.end() && it->first == s && it->second == x ? it->composite : -1;
}

std::pmr::string write(std::span<const std::int32_t> runes, std::pmr::memory_resource* mem) {
    std::pmr::string out(mem);
    out.reserve(runes.size());
    for (std::int32_t r : runes) ucd::append_utf8(out, r);
    return out;
}

}  // namespace

std::int32_t compose_pair(std::int32_t starter, std::int32_t next) { return composite(tables(), starter, next); }

bool may_compose_second(std::int32_t cp) {
    const Tables& t = tables();
    if (cp < 0) return true;
    if (cp < low_seconds_end) return t.low_seconds[std::size_t(cp) / 64] >> (cp % 64) & 1;
    return std::binary_search(t.high_seconds.begin(), t.high_seconds.end(), cp);
}

// The classes of the first code points come from a table made once.
std::uint8_t ccc_of(std::int32_t cp) {
    // Filled through tables(), so the first call may also build the full tables; later calls for
    // low code points are a plain array read.
    static const std::array<std::uint8_t, 0x1000> first = [] {
        std::array<std::uint8_t, 0x1000> t{};
        for (std::int32_t c = 0; c < 0x1000; ++c) t[std::size_t(c)] = ccc(tables(), c);
        return t;
    }();
    return cp >= 0 && cp < 0x1000 ? first[std::size_t(cp)] : ccc(tables(), cp);
}

std::pmr::string nfd(std::string_view text, std::pmr::memory_resource* mem) {
    return write(nfd_runes(tables(), text), mem);
}

std::pmr::string nfc(std::string_view text, std::pmr::memory_resource* mem) {
    const Tables& t = tables();
    const std::vector<std::int32_t> d = nfd_runes(t, text);
    std::vector<std::int32_t> out;
    out.reserve(d.size());
    std::size_t starter = SIZE_MAX;
    int last_cc = -1;  // none
    for (std::int32_t x : d) {
        const std::uint8_t cc = ccc(t, x);
        // last_cc is the class of the last mark kept since the starter, or -1 when nothing stands
        // between. A kept mark of equal or higher class blocks x, and another starter can merge
        // only when directly adjacent.
        if (starter != SIZE_MAX && last_cc < int(cc)) {
            if (const std::int32_t c = composite(t, out[starter], x); c >= 0) {
                // The composite replaces the starter and can merge again, while last_cc stays as
                // it was. For a, U+0323, U+0302 the starter becomes U+1EA1 and then U+1EAD.
                out[starter] = c;
                continue;
            }
        }
        out.push_back(x);
        if (cc == 0) {
            starter = out.size() - 1;
            last_cc = -1;
        } else {
            last_cc = cc;
        }
    }
    return write(out, mem);
}

}  // namespace ostel::normalize
