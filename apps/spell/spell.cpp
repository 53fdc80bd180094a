/*
 * Finds the words of a text that a word list and the user's own list don't hold, and proposes
 * corrections from the word list. `load` fills a Dict in a fixed order: the user's words, the
 * bytes of the first readable list, then the set of views that `load_words` builds over those
 * bytes. For checking, a text can go through `markdown_mask` first; `scan` cuts it into words,
 * `check` trims and filters each one, and `known` looks it up. Corrections come from generating
 * every edit of a word and keeping those in the set. Once the views exist, `data` and `cloned`
 * must not be altered.
 */
#include "apps/spell/spell.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "ostel/ucd/category.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace spell {

namespace {

constexpr std::array<std::string_view, 13> codes = {"off", "en-GB", "en-US", "fr", "de", "es", "it",
                                                    "nl",  "pl",    "pt",    "sv", "da", "no"};
constexpr std::size_t word_list_max = 64u << 20;

bool file_exists(std::string_view path) {
    struct stat st{};
    return ::stat(std::string(path).c_str(), &st) == 0;
}

bool is_apostrophe(std::int32_t cp) {
    return cp == 0x27 || cp == 0x2019;
}

// A code point is a capital when lower-casing changes it, so digits, apostrophes and letters
// without case are not capitals.
bool is_upper(std::int32_t cp) {
    return ostel::ucd::simple_lower(cp) != cp;
}

std::vector<std::int32_t> code_points(std::string_view s) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto d = ostel::ucd::decode_strict(s, i);
        out.push_back(d.cp);
        // Stepping at least one byte keeps the loop moving even when the decoder reports a size of
        // zero.
        i += d.size ? d.size : 1;
    }
    return out;
}

std::string utf8(const std::vector<std::int32_t>& cps) {
    std::string out;
    for (std::int32_t c : cps) ostel::ucd::append_utf8(out, c);
    return out;
}

// `words` holds views and is searched without a copy; `user` holds strings, so its lookup needs a
// temporary one.
bool holds(const Dict& d, std::string_view w) {
    return d.words.contains(w) || d.user.contains(std::string(w));
}

}  // namespace

// The comparison is exact, case included. The result points into the static table, so it stays
// valid after `code` is gone. "off" is a known code too, and only an unknown one gives an empty
// view.
std::string_view canonical(std::string_view code) {
    for (std::string_view c : codes)
        if (c == code) return c;
    return {};
}

std::vector<std::string> lists(std::string_view code) {
    if (code == "en-GB") return {prefix::data("words-en-GB.txt"), "/usr/share/dict/british-english"};
    if (code == "en-US")
        return {prefix::data("words-en-US.txt"), "/usr/share/dict/american-english", "/usr/share/dict/words"};
    if (code == "fr") return {"/usr/share/dict/french"};
    if (code == "de") return {"/usr/share/dict/ngerman"};
    if (code == "es") return {"/usr/share/dict/spanish"};
    if (code == "it") return {"/usr/share/dict/italian"};
    if (code == "nl") return {"/usr/share/dict/dutch"};
    if (code == "pl") return {"/usr/share/dict/polish"};
    if (code == "pt") return {"/usr/share/dict/portuguese"};
    if (code == "sv") return {"/usr/share/dict/swedish"};
    if (code == "da") return {"/usr/share/dict/danish"};
    if (code == "no") return {"/usr/share/dict/bokmaal", "/usr/share/dict/nynorsk"};
    return {};
}

// English is settled without asking whether a list exists; other languages need one. "nb_NO.UTF-8"
// is cut to "nb", becomes "no", and stays "no" if either the bokmaal or the nynorsk file is there.
std::string language_of_locale(std::string_view v, bool (*exists)(std::string_view path)) {
    if (v.empty() || v.starts_with("C") || v.starts_with("POSIX")) return "en-GB";
    // This must come before the plain "en" test, which would also match en_US.
    if (v.starts_with("en_US")) return "en-US";
    if (v.starts_with("en")) return "en-GB";
    std::string two(v.substr(0, 2));
    if (two == "nb" || two == "nn") two = "no";
    if (canonical(two).empty()) return "off";
    for (const std::string& p : lists(two))
        if (exists(p)) return two;
    return "off";
}

std::string language() {
    if (std::string home = xdg::home(); !home.empty()) {
        bool ok = false;
        std::string text = files::read_small_file(home + "/.config/tanvo/region.conf", conf::settings_file_max, &ok);
        // "off" counts as a known code, so a user's choice of it wins over the locale. An unknown
        // value falls through to the locale.
        if (ok)
            if (auto v = conf::find(text, "spelling"); v && !canonical(*v).empty()) return std::string(canonical(*v));
    }
    std::string locale;
    // A variable that is set but empty is passed over. If all three are empty, `locale` ends up
    // empty and the result is en-GB.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (locale = xdg::env(name); !locale.empty()) break;
    return language_of_locale(locale, file_exists);
}

// Adds to the words already in `d.user` without clearing them. Blank lines are skipped and the
// rest is lower-cased, as `known` expects.
void load_user(Dict& d) {
    if (d.user_at.empty()) return;
    bool ok = false;
    std::string text = files::read_small_file(d.user_at, word_list_max, &ok);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = ostel::ucd::trim_white_space(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty()) d.user.insert(ostel::ucd::lower_case(line));
    }
}

// Most entries are stored as views straight into `d.data`, so the bytes must be in place, with
// ASCII capitals lowered, before this runs, and must not change afterwards.
void load_words(Dict& d) {
    d.words.reserve(131072);
    std::string_view rest(d.data.data(), d.data.size());
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view w = ostel::ucd::trim_white_space(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (w.empty()) continue;
        // Only capitals outside ASCII can still be left here: "École" needs a lower-cased copy,
        // "cat" does not.
        bool upper = false;
        for (std::size_t i = 0; i < w.size();) {
            auto c = ostel::ucd::decode_strict(w, i);
            i += c.size ? c.size : 1;
            if (c.cp < 0x80) continue;
            upper |= is_upper(c.cp);
            std::int32_t low = ostel::ucd::simple_lower(c.cp);
            // `edits1` tries each of these letters at every position, so the limit of 48 bounds
            // the cost of suggestions.
            if (ostel::ucd::is_letter(low) && d.alpha.size() < 48 &&
                std::find(d.alpha.begin(), d.alpha.end(), low) == d.alpha.end())
                d.alpha.push_back(low);
        }
        // Appending to a deque leaves its existing strings where they are, so views of earlier
        // copies stay valid. A vector could move them when it grows.
        if (upper) w = d.cloned.emplace_back(ostel::ucd::lower_case(w));
        d.words.insert(w);
    }
}

Dict load(std::string_view code) {
    Dict d;
    d.lang = canonical(code).empty() ? std::string("off") : std::string(canonical(code));
    if (code.empty()) d.lang = "off";
    if (std::string home = xdg::home(); !home.empty()) d.user_at = home + "/.config/tanvo/editor/user_dict.txt";
    load_user(d);
    // The user's words are loaded even for "off", so `known` still finds them, while the empty
    // `words` set means no suggestions.
    if (d.lang == "off") return d;
    std::vector<std::string> tries;
    if (std::string fixture = xdg::env("TANVO_SPELL_DICT"); !fixture.empty()) tries.push_back(fixture);
    for (std::string& p : lists(d.lang)) tries.push_back(std::move(p));
    for (const std::string& p : tries) {
        bool ok = false;
        std::string bytes = files::read_small_file(p, word_list_max, &ok);
        // An unreadable file passes the turn to the next path. If none can be read, `data` stays
        // empty and `load_words` adds nothing.
        if (!ok) continue;
        // Lowering in place keeps the length of the list and lets `load_words` use views instead
        // of copies.
        for (char& c : bytes)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        d.data.assign(bytes.begin(), bytes.end());
        break;
    }
    load_words(d);
    return d;
}

// The result has the same length as the input, so byte ranges found in the mask also fit the
// original text. A backtick or link target that is never closed blanks everything to the end.
std::string markdown_mask(std::string_view t) {
    std::string out(t);
    auto blank = [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b && i < out.size(); ++i) out[i] = ' ';
    };
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] == '`') {
            std::size_t e = t.find('`', i + 1);
            std::size_t end = e == std::string_view::npos ? t.size() : e + 1;
            blank(i, end);
            i = end;
        } else if (t[i] == ']' && i + 1 < t.size() && t[i + 1] == '(') {
            std::size_t e = t.find(')', i + 1);
            std::size_t end = e == std::string_view::npos ? t.size() : e + 1;
            // Starts at the parenthesis, so the link's label stays and is checked as prose.
            blank(i + 1, end);
            i = end;
        } else if (t[i] == '<') {
            std::size_t e = t.find('>', i + 1);
            std::size_t sp = t.find(' ', i + 1);
            // The closing bracket must come before any space: "<cta>" is blanked, while in "a < b"
            // the text stays.
            if (e != std::string_view::npos && (sp == std::string_view::npos || sp > e)) {
                blank(i, e + 1);
                i = e + 1;
            } else {
                ++i;
            }
        } else if (t.substr(i).starts_with("http://") || t.substr(i).starts_with("https://") ||
                   t.substr(i).starts_with("www.")) {
            // Stopping at ")" leaves the closing parenthesis around an address in place.
            std::size_t end = i;
            while (end < t.size() && t[end] != ' ' && t[end] != ')') ++end;
            blank(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

void scan(const Dict& d, std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& out) {
    std::size_t start = std::string_view::npos;
    // Runs one step past the last byte; that step counts as outside a word and so closes a word
    // that ends the text. Digits also end words: "cat9sta" is checked as bytes 0 to 3 and 4 to 7.
    for (std::size_t i = 0; i <= text.size();) {
        bool in_word = false;
        std::size_t step = 1;
        if (i < text.size()) {
            auto c = ostel::ucd::decode_strict(text, i);
            step = c.size ? c.size : 1;
            in_word = ostel::ucd::is_letter(c.cp) || is_apostrophe(c.cp);
        }
        if (in_word && start == std::string_view::npos) start = i;
        if (!in_word && start != std::string_view::npos) {
            check(d, text, start, i, out);
            start = std::string_view::npos;
        }
        i += step;
    }
}

bool known(const Dict& d, std::string_view word) {
    std::string w = ostel::ucd::lower_case(word);
    // U+2019 takes three bytes in UTF-8, hence the 3. Word lists are searched with the plain
    // apostrophe only.
    for (std::size_t p; (p = w.find("\u2019")) != std::string::npos;) w.replace(p, 3, "'");
    if (holds(d, w)) return true;
    // A possessive passes when its base is held: "john's" is looked up as "john".
    if (w.size() > 2 && w.ends_with("'s") && holds(d, std::string_view(w).substr(0, w.size() - 2))) return true;
    // For elisions, the part after the last apostrophe may stand alone: "l'homme" passes through
    // "homme". It must have at least two bytes, so the "t" of "don't" is never tried.
    if (std::size_t a = w.rfind('\'');
        a != std::string::npos && w.size() - a - 1 >= 2 && holds(d, std::string_view(w).substr(a + 1)))
        return true;
    return false;
}

// Trims apostrophes of both kinds from the ends, since `scan` takes quotation marks as part of a
// word: 'cta' in quotes is reported as cta alone. Inner ones stay. A run of nothing but
// apostrophes shrinks to nothing and is dropped by the length test.
void check(const Dict& d, std::string_view text, std::size_t from, std::size_t to,
           std::vector<std::pair<std::size_t, std::size_t>>& out) {
    auto apostrophe_at = [&](std::size_t i) -> std::size_t {
        if (i < to && text[i] == '\'') return 1;
        if (i + 3 <= to && text.substr(i, 3) == "\u2019") return 3;
        return 0;
    };
    while (from < to)
        if (std::size_t n = apostrophe_at(from))
            from += n;
        else
            break;
    while (to > from) {
        if (text[to - 1] == '\'')
            --to;
        else if (to - from >= 3 && text.substr(to - 3, 3) == "\u2019")
            to -= 3;
        else
            break;
    }
    std::string_view w = text.substr(from, to - from);
    std::vector<std::int32_t> cps = code_points(w);
    if (cps.size() < 2) return;
    bool all_caps = true;
    // Apostrophes are no letters and don't count here. A letter without case is not a capital, so
    // such a word is still looked up.
    for (std::int32_t c : cps)
        if (ostel::ucd::is_letter(c) && !is_upper(c)) all_caps = false;
    if (all_caps) return;
    if (!known(d, w)) out.emplace_back(from, to);
}

// Works on code points, so "é" is edited as one letter. The order of the four groups is the order
// in which `suggest` offers words. The result can hold duplicates and the word itself, when a
// letter is replaced by the same one.
std::vector<std::string> edits1(const Dict& d, std::string_view word) {
    const std::vector<std::int32_t> w = code_points(word);
    std::vector<std::int32_t> abc;
    for (char c = 'a'; c <= 'z'; ++c) abc.push_back(c);
    abc.insert(abc.end(), d.alpha.begin(), d.alpha.end());
    std::vector<std::string> out;
    // For n letters and an alphabet of A there are n deletions, n-1 swaps, nA replacements and
    // (n+1)A insertions. "cta" with a–z gives 3 + 2 + 78 + 104 = 187, one less than is reserved.
    out.reserve(w.size() * (abc.size() * 2 + 2) + abc.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        auto v = w;
        v.erase(v.begin() + std::ptrdiff_t(i));
        out.push_back(utf8(v));
    }
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        auto v = w;
        std::swap(v[i], v[i + 1]);
        out.push_back(utf8(v));
    }
    for (std::size_t i = 0; i < w.size(); ++i)
        for (std::int32_t c : abc) {
            auto v = w;
            v[i] = c;
            out.push_back(utf8(v));
        }
    for (std::size_t i = 0; i <= w.size(); ++i)
        for (std::int32_t c : abc) {
            auto v = w;
            v.insert(v.begin() + std::ptrdiff_t(i), c);
            out.push_back(utf8(v));
        }
    return out;
}

// Expects a lower-cased word, as the list is. Words already in `out` count toward the six, and the
// user's own words are not offered.
void suggest(const Dict& d, std::string_view word, std::vector<std::string>& out) {
    auto take = [&](const std::string& c) {
        if (out.size() < 6 && d.words.contains(c) && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
        return out.size() >= 6;
    };
    const std::vector<std::string> first = edits1(d, word);
    for (const std::string& c : first)
        if (take(c)) return;
    // The second round multiplies the work: 14 letters over a–z give 781 first edits, each with
    // hundreds of its own, so around 600,000 lookups.
    if (code_points(word).size() > 14) return;
    for (const std::string& e : first)
        for (const std::string& c : edits1(d, e))
            if (take(c)) return;
}

std::vector<std::string> suggestions(const Dict& d, std::string_view word) {
    std::vector<std::string> out;
    if (d.words.empty()) return out;
    // The capital is taken off for the search and put back below on the first letter only.
    suggest(d, ostel::ucd::lower_case(word), out);
    if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z')
        for (std::string& w : out)
            if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = char(w[0] - 'a' + 'A');
    return out;
}

// The word is added to memory before anything is written, so it is known even when this returns
// false. The file is rebuilt from `d.user` alone: call `load_user` first, or words already in the
// file are lost.
bool keep_user_word(Dict& d, std::string_view word) {
    d.user.insert(ostel::ucd::lower_case(word));
    if (d.user_at.empty()) return false;
    std::string all;
    for (const std::string& w : d.user) all += w + "\n";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(d.user_at).parent_path(), ec);
    return files::write_atomic(d.user_at, all).has_value();
}

}  // namespace spell
