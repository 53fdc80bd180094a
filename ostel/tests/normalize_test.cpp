// Canonical normalisation: the listed edge cases and the Unicode conformance file.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ostel/normalize/normalize.hpp"
#include "ostel/tests/ucd_testdata.hpp"

namespace nz = ostel::normalize;
using ostel_test::utf8;

namespace {

// Copies the result into an owned string, so it can be compared with other strings and fed back
// in.
std::string nfd(std::string_view s) { return std::string(nz::nfd(s)); }
std::string nfc(std::string_view s) { return std::string(nz::nfc(s)); }

// The file unpacked; empty when it cannot be read.
std::string read_bz2(const std::string& path) {
    const std::string packed = ostel_test::read_file(path);
    std::string out;
    if (packed.empty()) return out;
    // Zeroed members leave the allocator hooks null, which makes bzlib use malloc and free.
    bz_stream z{};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return out;
    z.next_in = const_cast<char*>(packed.data());
    z.avail_in = unsigned(packed.size());
    char buf[1 << 16];
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = BZ2_bzDecompress(&z);
        // avail_out is the space bzlib left unused, so the difference is what this pass produced;
        // the last pass usually fills just part of buf.
        out.append(buf, sizeof buf - z.avail_out);
    }
    BZ2_bzDecompressEnd(&z);
    // Partial output is dropped, so a damaged archive gives the same empty result as an absent
    // one.
    if (rc != BZ_STREAM_END) out.clear();
    return out;
}

// Turns hex code points separated by spaces into UTF-8: "0044 0307" becomes the bytes 44 CC 87.
std::string field_text(std::string_view field) {
    std::string s;
    while (!field.empty()) {
        const std::size_t sp = field.find(' ');
        const std::string cp(field.substr(0, sp));
        field = sp == std::string_view::npos ? std::string_view{} : field.substr(sp + 1);
        // A doubled or trailing space yields an empty piece, on which std::stoul would throw.
        if (!cp.empty()) ostel_test::append_utf8(s, std::uint32_t(std::stoul(cp, nullptr, 16)));
    }
    return s;
}

}  // namespace

TEST(Normalize, EdgeCases) {
    // in is the input, d its expected NFD and c its expected NFC.
    struct Case {
        std::string in, d, c;
    };
    // In the row with 0x316 and 0x301, the class 220 mark sorts before the class 230 one, yet 'a'
    // still composes with 0x301 across it. In the row with 0x316 between two jamo, the mark keeps
    // them apart and nothing composes.
    const Case cases[] = {
        {utf8({'e', 0x301}), utf8({'e', 0x301}), utf8({0xE9})},
        {utf8({0xE9}), utf8({'e', 0x301}), utf8({0xE9})},
        {utf8({0x212B}), utf8({'A', 0x30A}), utf8({0xC5})},         // a singleton is never a composite
        {utf8({0x344}), utf8({0x308, 0x301}), utf8({0x308, 0x301})},  // excluded from composition
        {utf8({'a', 0x301, 0x316}), utf8({'a', 0x316, 0x301}), utf8({0xE1, 0x316})},
        {utf8({0xAC01}), utf8({0x1100, 0x1161, 0x11A8}), utf8({0xAC01})},
        {utf8({0x1100, 0x1161}), utf8({0x1100, 0x1161}), utf8({0xAC00})},
        {utf8({0xFB01}), utf8({0xFB01}), utf8({0xFB01})},  // compatibility mappings are not applied
        {utf8({0x2460}), utf8({0x2460}), utf8({0x2460})},
        {utf8({0x1100, 0x316, 0x1161}), utf8({0x1100, 0x316, 0x1161}), utf8({0x1100, 0x316, 0x1161})},
        {utf8({0xB47, 0xB3E}), utf8({0xB47, 0xB3E}), utf8({0xB4B})},  // two starters compose
        {"", "", ""},
        {"a\xC3", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},  // a cut sequence reads as U+FFFD
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nfd(c.in), c.d) << c.in;
        EXPECT_EQ(nfc(c.in), c.c) << c.in;
    }
    EXPECT_EQ(nz::ccc_of(0x301), 230);
    EXPECT_EQ(nz::ccc_of(0x316), 220);
    EXPECT_EQ(nz::ccc_of('a'), 0);
}

// Every primary composite gives back its second code point (the last of its full
// decomposition) as one that may compose; marks and letters that are the second of none
// do not.
TEST(Normalize, SecondsOfCompositesMayCompose) {
    for (std::uint32_t cp = 0; cp < 0x20000; ++cp) {
        // Surrogates have no UTF-8 form.
        if (cp >= 0xD800 && cp < 0xE000) continue;
        const std::string one = utf8({cp}), d = nfd(one);
        // Skips what does not decompose, and what does not compose back: U+212B decomposes to A
        // and U+030A, which compose to U+00C5.
        if (d == one || nfc(d) != one) continue;
        // Steps back over continuation bytes to the lead byte of the last code point.
        std::size_t last = d.size() - 1;
        while (last > 0 && (std::uint8_t(d[last]) & 0xC0) == 0x80) --last;
        const std::size_t n = d.size() - last;  // the second's UTF-8 bytes
        // Decodes by hand: U+00E9 ends in CC 81, so n is 2, CC & 1F is 0C, and 0C << 6 | 01 gives
        // 0x301.
        std::uint32_t x = std::uint8_t(d[last]) & (n == 1 ? 0x7F : n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (std::size_t k = last + 1; k < d.size(); ++k) x = x << 6 | (std::uint8_t(d[k]) & 0x3F);
        EXPECT_TRUE(nz::may_compose_second(std::int32_t(x))) << std::hex << cp << " " << x;
    }
    for (const std::int32_t none : {std::int32_t('a'), std::int32_t('A'), 0x0E48, 0x0E38, 0x0650, 0x05B4, 0x094D})
        EXPECT_FALSE(nz::may_compose_second(none)) << std::hex << none;
}

// Every line of NormalizationTest.txt: c2 = NFC(c1..c3), c4 = NFC(c4, c5), c3 = NFD(c1..c3),
// c5 = NFD(c4, c5); and every code point its first part does not list is unchanged.
TEST(Normalize, ConformanceFile) {
    const std::string data = read_bz2("/usr/share/unicode/NormalizationTest.txt.bz2");
    if (data.empty()) GTEST_SKIP() << "no NormalizationTest.txt.bz2";
    std::set<std::uint32_t> part1;
    bool in_part1 = false;
    int lines = 0, failures = 0;
    std::string_view text = data;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            // Any other @ header ends part 1.
            in_part1 = line.starts_with("@Part1");
            continue;
        }
        std::string c[5];
        for (auto& f : c) {
            const std::size_t semi = line.find(';');
            const std::string_view field = line.substr(0, semi);
            // stoul stops at the first space, so this records the first code point of column one.
            if (in_part1 && &f == &c[0]) part1.insert(std::uint32_t(std::stoul(std::string(field), nullptr, 16)));
            f = field_text(field);
            line = line.substr(semi + 1);
        }
        ++lines;
        // c[0] to c[4] are columns c1 to c5.
        const bool ok = nfc(c[0]) == c[1] && nfc(c[1]) == c[1] && nfc(c[2]) == c[1] && nfc(c[3]) == c[3] &&
                        nfc(c[4]) == c[3] && nfd(c[0]) == c[2] && nfd(c[1]) == c[2] && nfd(c[2]) == c[2] &&
                        nfd(c[3]) == c[4] && nfd(c[4]) == c[4];
        // Failures past the tenth are counted but not printed; the number shown counts data lines,
        // not file lines.
        if (!ok && ++failures <= 10) ADD_FAILURE() << "line " << lines << ": " << c[0];
    }
    // Without a filled part 1 the sweep below would report listed characters as failures.
    ASSERT_GT(part1.size(), 1000u);
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || part1.contains(cp)) continue;
        const std::string x = utf8({cp});
        // Shares the counter, and so the ten-message cap, with the loop above.
        if ((nfd(x) != x || nfc(x) != x) && ++failures <= 10) ADD_FAILURE() << "U+" << std::hex << cp;
    }
    EXPECT_GT(lines, 10000);
    EXPECT_EQ(failures, 0);
}
