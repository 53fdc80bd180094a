/*
 * Inserts soft hyphens into text by scoring the gaps between letters with patterns from a
 * dictionary file. hyphenator_for() turns a language tag into a cache key and, on a miss, has
 * hyphen_find() try candidate files through hyphen_load() and hyphen_parse(). hyphenate() then
 * cuts a text into runs of letters, and hyphen_word() gives each gap the highest level that a
 * matching pattern asks for; an odd level allows a break. The cache is the only shared state and
 * sits behind one mutex, while hyphenate() just reads the Hyphenator it is handed.
 */
#include "apps/bookcore/hyphen/hyphen.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "apps/bookcore/markup/markup.hpp"
#include "ostel/ucd/category.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

namespace bookcore {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads the leading digits and ignores what follows, so "2x" gives 2. Zero, one or no digits give
// 1, which keeps a hyphen from landing before a word's first letter.
int minimum(std::string_view value) {
    std::int64_t n = 0;
    for (char c : value) {
        // Stopping once n reaches 100001 caps the result at 1000009, so neither the cast to int
        // nor the later left_min + right_min can overflow.
        if (c < '0' || c > '9' || n >= 100001) break;
        n = n * 10 + (c - '0');
    }
    return n < 2 ? 1 : static_cast<int>(n);
}

// Splits a line into its characters and the digits between them: "hy3ph" becomes key "hyph" with
// levels {0, 0, 3, 0, 0}. levels[k] belongs to the gap before character k, and the last one to the
// gap after the final character. A repeated key replaces the earlier levels.
void add_pattern(Hyphenator* h, std::string_view line) {
    std::string key;
    std::vector<std::uint8_t> levels;
    std::uint8_t pending = 0;
    int letters = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto d = ostel::ucd::decode_strict(line, i);
        i += d.size;
        if (d.cp >= '0' && d.cp <= '9') {
            pending = static_cast<std::uint8_t>(d.cp - '0');
            continue;
        }
        levels.push_back(pending);
        pending = 0;
        ostel::ucd::append_utf8(key, ostel::ucd::simple_lower(d.cp));
        // Counts characters, not bytes, because hyphen_word() builds its keys one character at a
        // time.
        ++letters;
    }
    levels.push_back(pending);
    if (key.empty()) return;
    h->patterns.insert_or_assign(std::move(key), std::move(levels));
    h->longest = std::max(h->longest, letters);
}

// Guards g_hyphens. An empty optional records a language without a dictionary, so the folders are
// not searched again for it.
std::mutex g_hyphen_lock;
std::map<std::string, std::optional<Hyphenator>, std::less<>> g_hyphens;

// Expects the key made by hyphenator_for(): "de_at" gives base "de" and region "AT". With several
// parts the last one is the region.
std::optional<Hyphenator> hyphen_find(const std::string& language) {
    const std::size_t cut = language.find('_');
    const std::string base = language.substr(0, cut);
    std::string region;
    if (cut != std::string::npos) {
        region = language.substr(language.rfind('_') + 1);
        std::ranges::transform(region, region.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    }
    std::vector<std::string> names;
    if (!region.empty()) names.push_back("hyph_" + base + "_" + region + ".dic");
    if (base == "en") names.push_back("hyph_en_US.dic");
    names.push_back("hyph_" + base + ".dic");
    std::vector<std::string> folders;
    if (const char* dir = std::getenv("TANVO_HYPHEN_DIR"); dir && *dir) folders.emplace_back(dir);
    folders.emplace_back("/usr/share/hyphen");
    for (const std::string& folder : folders) {
        // Exact names go first, then any other region of the same base, and all of this in one
        // folder before the next. A loose match in the first folder therefore beats an exact one
        // in the second.
        for (const std::string& name : names)
            if (auto h = hyphen_load(folder + "/" + name)) return h;
        std::error_code ec;
        // With the error code, a folder that cannot be opened yields no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("hyph_" + base + "_") && name.ends_with(".dic"))
                if (auto h = hyphen_load(entry.path().string())) return h;
        }
    }
    return std::nullopt;
}

void hyphen_word(const Hyphenator& h, const std::vector<std::int32_t>& word, std::vector<std::uint8_t>* levels) {
    std::vector<std::string> w;  // "." + the word lower-cased + ".", one text per character
    w.reserve(word.size() + 2);
    w.emplace_back(".");
    for (std::int32_t cp : word) {
        std::string c;
        ostel::ucd::append_utf8(c, ostel::ucd::simple_lower(cp));
        w.push_back(std::move(c));
    }
    w.emplace_back(".");
    // One level for each gap around the characters of w, both ends included: w.size() + 1.
    // levels[j] is the gap before w[j], so the gap before letter b of the word is levels[b + 1].
    levels->assign(word.size() + 3, 0);
    std::string key;
    for (std::size_t i = 0; i < w.size(); ++i) {
        key.clear();
        // Grows the key from position i by one character a step, up to the longest pattern. In
        // "hyphenation" the pattern "1na" asks for a break before the first "n", but "he2n" raises
        // that gap to 2, which is even and forbids it.
        for (std::size_t l = 1; l <= std::min<std::size_t>(static_cast<std::size_t>(h.longest), w.size() - i); ++l) {
            key += w[i + l - 1];
            auto it = h.patterns.find(key);
            if (it == h.patterns.end()) continue;
            for (std::size_t k = 0; k < it->second.size() && i + k < levels->size(); ++k)
                (*levels)[i + k] = std::max((*levels)[i + k], it->second[k]);
        }
    }
}

}  // namespace

std::optional<Hyphenator> hyphen_parse(std::string_view text) {
    Hyphenator h;
    h.patterns.reserve(16384);
    bool utf8 = false, first = true;
    // `at` becomes end + 1 before any `continue`, so even a skipped last line ends the loop.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = trim(text.substr(at, end - at));
        at = end + 1;
        // The first line names the encoding and is never a pattern. Anything not starting with
        // "UTF-8", in any case, makes the patterns go through from_cp1252().
        if (first) {
            first = false;
            std::string upper(line.substr(0, 5));
            std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
            utf8 = upper == "UTF-8";
            continue;
        }
        if (line.empty() || line.front() == '%' || line.front() == '#') continue;
        if (line.starts_with("NEXTLEVEL")) break;
        if (line.starts_with("LEFTHYPHENMIN ")) {
            h.left_min = minimum(trim(line.substr(14)));
        } else if (line.starts_with("RIGHTHYPHENMIN ")) {
            // Other lines with a space or slash are skipped below, such as "COMPOUNDLEFTHYPHENMIN
            // 2" or "c1k/k=k,1,1".
            h.right_min = minimum(trim(line.substr(15)));
        } else if (line.find(' ') != std::string_view::npos || line.find('/') != std::string_view::npos) {
            continue;
        } else if (utf8) {
            add_pattern(&h, line);
        } else {
            add_pattern(&h, from_cp1252(line));
        }
        if (end >= text.size()) break;
    }
    if (h.patterns.empty()) return std::nullopt;
    return h;
}

// An unreadable file and one without patterns both give nullopt, so hyphen_find() simply goes on
// to its next candidate.
std::optional<Hyphenator> hyphen_load(const std::string& path) {
    bool ok = false;
    const std::string text = files::read_small_file(path, std::size_t{64} << 20, &ok);
    if (!ok) return std::nullopt;
    return hyphen_parse(text);
}

// " EN-gb " becomes "en_gb", so different spellings of a tag share one entry.
const Hyphenator* hyphenator_for(std::string_view language) {
    std::string lang(trim(language));
    for (char& c : lang) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '-') c = '_';
    }
    if (lang.empty()) lang = "en";
    // The language comes from the book and names files: nothing but [a-z0-9_].
    if (!std::ranges::all_of(lang, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }))
        return nullptr;
    // Held while the files are read, so a second thread waits rather than loading the same
    // language. The returned pointer stays good after unlocking, since std::map does not move its
    // elements and no entry is erased.
    std::lock_guard lock(g_hyphen_lock);
    auto it = g_hyphens.find(lang);
    if (it == g_hyphens.end()) it = g_hyphens.emplace(lang, hyphen_find(lang)).first;
    return it->second ? &*it->second : nullptr;
}

Hyphenated hyphenate(const Hyphenator& h, std::string_view text, std::span<const std::pair<int, int>> protect) {
    Hyphenated out;
    out.text.reserve(text.size() + text.size() / 8);
    std::vector<std::int32_t> word;
    std::vector<std::size_t> starts;  // byte offset of each letter
    std::vector<std::uint8_t> levels;
    for (std::size_t i = 0; i < text.size();) {
        auto d = ostel::ucd::decode_strict(text, i);
        if (!ostel::ucd::is_letter(d.cp)) {
            out.text.append(text.substr(i, d.size));
            i += d.size;
            continue;
        }
        const std::size_t from = i;
        word.clear(), starts.clear();
        bool capital = false;
        while (i < text.size()) {
            d = ostel::ucd::decode_strict(text, i);
            if (!ostel::ucd::is_letter(d.cp)) break;
            capital = capital || ostel::ucd::simple_lower(d.cp) != d.cp;
            word.push_back(d.cp), starts.push_back(i);
            i += d.size;
        }
        // Looks at the byte just after the word. Letters following a soft hyphen start a word of
        // their own.
        const bool before_digit_or_shy =
            i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text.substr(i).starts_with("\xC2\xAD"));
        const bool protected_word = std::ranges::any_of(protect, [&](const std::pair<int, int>& r) {
            return static_cast<std::int64_t>(from) >= r.first && static_cast<std::int64_t>(from) < r.second;
        });
        const auto n = static_cast<int>(word.size());
        if (capital || before_digit_or_shy || protected_word || n < h.left_min + h.right_min) {
            out.text.append(text.substr(from, i - from));
            continue;
        }
        hyphen_word(h, word, &levels);
        for (int b = 0; b < n; ++b) {
            // With minimums 2 and 3, "hyphenation" (n = 11) may break at b = 2 to 8. Its odd
            // levels there are at b = 2 and 6, giving "hy-phen-ation".
            if (b >= h.left_min && b <= n - h.right_min && levels[static_cast<std::size_t>(b) + 1] % 2 == 1) {
                out.text += "\xC2\xAD";
                // Offsets count bytes of the input, not of the growing output: for "a hyphenation"
                // they are 4 and 8.
                out.offsets.push_back(static_cast<std::int32_t>(starts[static_cast<std::size_t>(b)]));
            }
            const std::size_t end = b + 1 < n ? starts[static_cast<std::size_t>(b) + 1] : i;
            out.text.append(text.substr(starts[static_cast<std::size_t>(b)], end - starts[static_cast<std::size_t>(b)]));
        }
    }
    return out;
}

}  // namespace bookcore
