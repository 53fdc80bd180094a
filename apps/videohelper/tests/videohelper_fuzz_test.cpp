// Fuzz drivers of what a confused player or a hostile file hands the helper: the request
// datagram reader and the subtitle cleaner.
#include <gtest/gtest.h>

#include "apps/videohelper/clean.hpp"
#include "apps/videohelper/videohelper.hpp"
#include "testkit/fuzz.hpp"

namespace videohelper {
namespace {

// Any bytes at all must give between 1 and max_fields fields; even an empty datagram gives one. A
// broken rule ends in a trap, which stops the run at the offending input.
void read_request(std::span<const std::uint8_t> in) {
    std::string_view d(reinterpret_cast<const char*>(in.data()), in.size());
    auto f = words(d);
    if (f.empty() || f.size() > max_fields) __builtin_trap();
    // The views point into the strings of `f`, which has to stay alive and unchanged until the
    // comparison.
    std::vector<std::string_view> views(f.begin(), f.end());
    // What the helper writes reads back as the same fields.
    if (words(join_fields(views)) != f) __builtin_trap();
}

// Takes a cue along the path of a subtitle line: the dialogue text is cut out first, then cleaned.
// Whatever the input, the result has to stay below clean_capacity; the second call tries a small
// limit of 32.
void clean_cue(std::span<const std::uint8_t> in) {
    std::string_view s(reinterpret_cast<const char*>(in.data()), in.size());
    (void)has_markup(s);
    std::string out = clean_text(dialogue_text(s));
    if (out.size() >= clean_capacity) __builtin_trap();
    (void)clean_text(s, 32);
}

// Separators, escapes and real verbs, so that mutated input gets past plain noise.
constexpr std::string_view request_tokens[] = {"\t", "\\", "\\t", "\\n", "load", "frames", "gpu", "preview"};
// Pieces of ASS, WebVTT and SubRip markup, with lone braces for tags that are never closed.
constexpr std::string_view cue_tokens[] = {"{\\i1}",     "{\\b0}",    "{\\an8}", "\\N",         "\\h",
                                           "<c.yellow>", "</c>",      "<v Bob>", "<00:01.000>", "<i>",
                                           "</b>",       "Dialogue:", ",",       "{",           "}"};

TEST(Fuzz, VideoRequestWords) {
    auto r = testkit::fuzz({.name = "words",
                            .folder = "apps/videohelper/fuzz",
                            .run = read_request,
                            .tokens = request_tokens,
                            .max_len = 70000});
    EXPECT_TRUE(r.ok) << r.failure;
}

// Inputs go up to 32,768 bytes.
TEST(Fuzz, SubtitleCleaner) {
    auto r = testkit::fuzz({.name = "clean",
                            .folder = "apps/videohelper/fuzz",
                            .run = clean_cue,
                            .tokens = cue_tokens,
                            .max_len = 32 << 10});
    EXPECT_TRUE(r.ok) << r.failure;
}

}  // namespace
}  // namespace videohelper
