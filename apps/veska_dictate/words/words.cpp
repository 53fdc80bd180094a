/*
 * Makes one text of the helper's output lines and applies a word list to it. words_of keeps the
 * cleaned text of the segment lines; words_fixed splits a text into tokens and replaces runs whose
 * joined keys equal an entry's key. Both sides of that comparison go through key_of, which is why
 * case and punctuation in an entry don't matter. The character loops read through next_char, so a
 * bad byte counts as no letter and moves them on by one.
 */
#include "apps/veska_dictate/words/words.hpp"

#include "ostel/ucd/category.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_dictate {

namespace {

// Reads one code point: its value, or -1 for a byte that is not valid UTF-8 (one byte).
ostel::ucd::Decoded next_char(std::string_view s, std::size_t pos) {
    ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, pos);
    // decode_strict reads a bad byte as U+FFFD taking one byte; a real U+FFFD takes three.
    if (d.cp == 0xFFFD && d.size == 1) d.cp = -1;
    return d;
}

// The test for a negative value keeps the -1 of a bad byte away from the category lookups.
bool word_char(std::int32_t cp) {
    return cp >= 0 && (ostel::ucd::is_letter(cp) || ostel::ucd::is_digit(cp));
}

struct Token {
    std::string_view text;
    bool word = false;
};

// Splits the text into alternating runs of word and other characters; joined again they give the
// text exactly. "full-stop " becomes "full", "-", "stop", " ". The tokens are views, so the text
// must outlive them.
std::vector<Token> tokens_of(std::string_view text) {
    std::vector<Token> out;
    std::size_t start = 0, pos = 0;
    bool kind = false;
    while (pos < text.size()) {
        const auto d = next_char(text, pos);
        const bool w = word_char(d.cp);
        // At the very start there is no run to close yet, so the first character only sets the
        // kind.
        if (pos > start && w != kind) {
            out.push_back({text.substr(start, pos - start), kind});
            start = pos;
        }
        kind = w;
        pos += d.size;
    }
    if (pos > start) out.push_back({text.substr(start, pos - start), kind});
    return out;
}

std::string valid_utf8(std::string_view s) {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto d = next_char(s, pos);
        if (d.cp >= 0) out.append(s.substr(pos, d.size));
        pos += d.size;
    }
    return out;
}

}  // namespace

std::string hint_of(const std::vector<speechcore::Dictation_Word>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!w.say.empty()) continue;
        if (!out.empty()) out += ", ";
        out += w.write;
    }
    if (!out.empty()) out += '.';
    return out;
}

std::string words_of(std::string_view output) {
    std::string out;
    while (!output.empty()) {
        const std::size_t nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        const std::optional<speechcore::Segment_Line> seg = speechcore::segment_line(line);
        if (!seg) continue;
        // text below is a view into clean, so clean must live until the append. Bad bytes go
        // first, so that trimming also reaches white space that stood behind them.
        const std::string clean = valid_utf8(seg->text);
        const std::string_view text = ostel::ucd::trim_white_space(clean);
        if (text.empty() || speechcore::is_note(text)) continue;
        if (!out.empty()) out += ' ';
        out += text;
    }
    if (!out.empty()) out += ' ';
    return out;
}

std::string key_of(std::string_view phrase) {
    std::string out;
    for (std::size_t pos = 0; pos < phrase.size();) {
        const auto d = next_char(phrase, pos);
        if (word_char(d.cp)) ostel::ucd::append_utf8(out, ostel::ucd::simple_lower(d.cp));
        pos += d.size;
    }
    return out;
}

// Goes from left to right and takes the longest match at each word; replaced text isn't looked at
// again. keys runs parallel to words, so an index found in one serves for the other.
std::string words_fixed(std::string_view text, const std::vector<speechcore::Dictation_Word>& words) {
    if (words.empty()) return std::string(text);
    const std::vector<Token> tokens = tokens_of(text);
    std::vector<std::string> keys;
    keys.reserve(words.size());
    for (const auto& w : words) keys.push_back(key_of(speechcore::word_key(w)));
    std::string out;
    for (std::size_t j = 0; j < tokens.size();) {
        if (!tokens[j].word) {
            out += tokens[j++].text;
            continue;
        }
        int best = -1;
        std::size_t best_end = 0;
        for (std::size_t e = 0; e < words.size(); ++e) {
            const std::string& key = keys[e];
            // An empty key can't stand for any word, as with an entry of punctuation only.
            if (key.empty()) continue;
            std::string buf;
            for (std::size_t k = j; k < tokens.size(); ++k) {
                if (!tokens[k].word) {
                    // Only a single space or hyphen may join the words of a phrase. A run such as
                    // ", " or two spaces is one token and ends the attempt.
                    if (tokens[k].text != " " && tokens[k].text != "-") break;
                    continue;
                }
                buf += key_of(tokens[k].text);
                // The comparison is strict, so of two entries ending at the same token the earlier
                // one stays.
                if (buf == key && (best < 0 || k > best_end)) {
                    best = int(e);
                    best_end = k;
                }
                // buf only grows, so it is given up once it is as long as the key or no longer a
                // beginning of it. For "fullstop", "full" goes on and "fuller" stops.
                if (buf.size() >= key.size() || !key.starts_with(buf)) break;
            }
        }
        if (best >= 0) {
            out += words[std::size_t(best)].write;
            // Continues right after the last matched word, so the spacing or punctuation behind it
            // is copied unchanged.
            j = best_end + 1;
        } else {
            out += tokens[j++].text;
        }
    }
    return out;
}

}  // namespace veska_dictate
