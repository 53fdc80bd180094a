// A fuzz driver of the helper's output as dictation reads it: the text, the error line and
// the replacements of a words file that follows a \x01 byte.
#include <gtest/gtest.h>

#include "apps/veska_dictate/words/words.hpp"
#include "ostel/ucd/ucd.hpp"
#include "testkit/fuzz.hpp"

using namespace veska_dictate;

namespace {

// The decoder reports a bad byte as U+FFFD with size 1. A real U+FFFD takes three bytes, so the
// size tells the two apart.
bool valid_utf8(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const auto d = ostel::ucd::decode_strict(s, pos);
        if (d.cp == 0xFFFD && d.size == 1) return false;
        pos += d.size;
    }
    return true;
}

// Bytes before the first 0x01 serve as the helper's output, those after it as the words file;
// without that byte the word list is empty. A broken rule ends in abort.
void output(std::span<const std::uint8_t> in) {
    std::string_view all(reinterpret_cast<const char*>(in.data()), in.size());
    const std::size_t split = all.find('\x01');
    const std::string_view out = all.substr(0, split);
    const auto words =
        speechcore::parse_words(split == std::string_view::npos ? std::string_view{} : all.substr(split + 1));
    const std::string text = words_of(out);
    if (!valid_utf8(text) || text.find('\n') != std::string::npos) std::abort();
    // A text that isn't empty ends with a space and doesn't start with one.
    if (!text.empty() && (text.back() != ' ' || text.front() == ' ')) std::abort();
    const std::string fixed = words_fixed(text, words);
    // With no entries the text must come back byte for byte.
    if (words.empty() && fixed != text) std::abort();
    (void)key_of(out);
    (void)hint_of(words);
    // The code is a single digit.
    const Helper_Error e = error_of(out);
    if (e.code < 0 || e.code > 9) std::abort();
}

// Pieces of the formats read here, among them the line starts, the splitting byte 0x01 and a
// two-byte character.
constexpr std::string_view tokens[] = {"SEG ", "ERR ", " = ", "\n",   " ",        "-", "(",
                                       ")",    "[",    "]",   "\x01", "\xc3\xa9", "0 "};

TEST(Fuzz, DictateOutput) {
    auto r = testkit::fuzz({.name = "output", .folder = "apps/veska_dictate/fuzz", .run = output, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

}  // namespace
