// Fuzz drivers of the library files' readers: what is read is written again and reads
// back the same.
#include <gtest/gtest.h>

#include "apps/veska_music/library/files.hpp"
#include "testkit/fuzz.hpp"

namespace veska_music {
namespace {

// The view shares the input's bytes without a copy, so it must not outlive them.
std::string_view text_of(std::span<const std::uint8_t> in) {
    return {reinterpret_cast<const char*>(in.data()), in.size()};
}

// Arbitrary bytes need not survive the first parse, so the comparison is between that parse's
// tracks and those read back after writing them. Only path and art must match exactly: a tab in a
// title, for one, comes back as a blank.
void library_bytes(std::span<const std::uint8_t> in) {
    const std::vector<Track> once = library_parse(text_of(in));
    const std::vector<Track> twice = library_parse(library_text(once));
    // A lost or added track traps here, which also keeps the index into `twice` in range below.
    if (twice.size() != once.size()) __builtin_trap();
    for (std::size_t i = 0; i < once.size(); ++i)
        if (twice[i].path != once[i].path || twice[i].art != once[i].art) __builtin_trap();
}

void unplayable_bytes(std::span<const std::uint8_t> in) {
    const std::vector<Unplayable> once = unplayable_parse(text_of(in));
    if (unplayable_parse(unplayable_text(once)) != once) __builtin_trap();
}

// Separators, escapes, and numbers too large, negative or not finite, which random bytes would
// seldom form.
constexpr std::string_view tokens[] = {"\t", "\n",    "\r\n", "\\", "\\t", "\\n", "\\\\", "99999999999999999999",
                                       "-1", "1e308", "nan",  "/"};

}  // namespace

TEST(Fuzz, MusicLibraryFile) {
    auto r =
        testkit::fuzz({.name = "library", .folder = "apps/veska_music/fuzz", .run = library_bytes, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, MusicUnplayableFile) {
    auto r = testkit::fuzz(
        {.name = "unplayable", .folder = "apps/veska_music/fuzz", .run = unplayable_bytes, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

}  // namespace veska_music
