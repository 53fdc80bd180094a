// MOBI text: PalmDOC records from a test-side compressor and by hand, and HUFF/CDIC
// dictionaries built here (eight-bit codes: the byte c names phrase 255 − c).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "apps/bookcore/mobi/mobi.hpp"
#include "testkit/testkit.hpp"

using namespace bookcore;

namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

void put32(Bytes* b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b->push_back(std::uint8_t(v >> s));
}
void put16(Bytes* b, std::uint32_t v) {
    b->push_back(std::uint8_t(v >> 8));
    b->push_back(std::uint8_t(v));
}

// With `expanded` false the bytes are themselves codes that name other phrases.
struct Phrase {
    Bytes bytes;
    bool expanded = true;
};

// A file of records: HUFF, then CDIC records of at most 2^bits phrases each, announcing `total`.
struct Huff_Book {
    Bytes file;
    Record_Table table;
};
// Builds record 0 as HUFF and the CDIC records after it, so huff_init takes number 0 and a count
// of one more than the CDIC records. A negative `total` announces the true number of phrases;
// another value lets a test announce fewer than are present.
Huff_Book huff_book(const std::vector<Phrase>& phrases, std::uint32_t bits = 8, std::int64_t total = -1) {
    std::vector<Bytes> records;
    Bytes huff = bytes("HUFF");
    // The header is 24 bytes, so the 256 codes start at 24 and the length pairs at 24 + 1024.
    put32(&huff, 24), put32(&huff, 24), put32(&huff, 24 + 1024), put32(&huff, 0), put32(&huff, 0);
    // Each entry is 0xFF88: length 8, terminal, largest code 255. The length pairs can stay zero
    // because terminal codes do not consult them.
    for (int c = 0; c < 256; ++c) put32(&huff, std::uint32_t(255) << 8 | 0x80 | 8);
    for (int l = 1; l <= 32; ++l) put32(&huff, 0), put32(&huff, 0);
    records.push_back(huff);
    const std::size_t per = std::size_t{1} << bits;
    for (std::size_t from = 0; from < phrases.size(); from += per) {
        Bytes cdic = bytes("CDIC");
        put32(&cdic, 16), put32(&cdic, std::uint32_t(total < 0 ? phrases.size() : std::size_t(total))), put32(&cdic, bits);
        const std::size_t n = std::min(per, phrases.size() - from);
        Bytes area, body;
        for (std::size_t i = 0; i < n; ++i) {
            // Offsets count from the start of the offset table, which takes 2 bytes a phrase. With
            // two phrases, the first of 5 bytes, they are 4 and 4 + 2 + 5 = 11.
            put16(&area, std::uint32_t(2 * n + body.size()));
            // The top bit says the phrase is plain text, which leaves 15 bits for the length.
            put16(&body, std::uint32_t(phrases[from + i].bytes.size()) | (phrases[from + i].expanded ? 0x8000 : 0));
            body.insert(body.end(), phrases[from + i].bytes.begin(), phrases[from + i].bytes.end());
        }
        cdic.insert(cdic.end(), area.begin(), area.end());
        cdic.insert(cdic.end(), body.begin(), body.end());
        records.push_back(cdic);
    }
    Huff_Book book;
    for (const Bytes& r : records) {
        // The records lie back to back; each range is taken before its bytes are appended.
        book.table.entries.emplace_back(book.file.size(), book.file.size() + r.size());
        book.file.insert(book.file.end(), r.begin(), r.end());
    }
    return book;
}

// The inverse of the decoder's 255 − code, so code(2) is 0xFD.
std::uint8_t code(int phrase) { return std::uint8_t(255 - phrase); }

}  // namespace

TEST(Palmdoc, RecordsByHand) {
    struct Case {
        Bytes record, text;
    };
    const Case cases[] = {
        {{'a', 'b', 0x80, 0x0F}, bytes("abbbbbbbbbbb")},           // distance 1, length 10
        {{'a', 'b', 'c', 0x80, 0x18}, bytes("abcabc")},             // distance 3, length 3
        {{0x80, 0x0F, 'x'}, bytes("x")},                            // nothing to copy yet
        {{'a', 0x80}, bytes("a")},                                  // a pair cut short
        {{0x03, 0xFF, 0x01, 'z', 0x05, 'q'}, {0xFF, 0x01, 'z', 'q'}},  // a literal run past the end
        {{0xE8, 0x00, 'a', 0x09}, {' ', 'h', 0x00, 'a', 0x09}},
    };
    for (const Case& c : cases) {
        // Text from before the record makes the copy limit visible: in the case that opens with a
        // copy, distance 1 would otherwise repeat the trailing space of this prefix.
        Bytes out = bytes("earlier record ");
        palmdoc_unpack(c.record, &out);
        EXPECT_EQ(text(out), "earlier record " + text(c.text)) << testing::PrintToString(c.record);
    }
}

// A PalmDOC compressor on the test's side, as the format's writers do it.
TEST(Palmdoc, RoundTripsWhatACompressorWrites) {
    std::string source;
    // Mixes repeats for the copies, spaces before letters for the one-byte pairs, and UTF-8 and
    // control bytes for the literal runs, so the kinds of code the decoder knows have something to
    // act on.
    for (int i = 0; i < 600; ++i) source += "The sea, the sea " + std::to_string(i * 7) + " \xC3\xA9t\xC3\xA9\x01\x02 ";
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "text", std::ios::binary) << source;
    // Each 4,096 bytes become one record, compressed with copies of 3 to 10 bytes from at most
    // 2,047 back, which are the ranges the two-byte form can hold. A record is written behind its
    // length in four big-endian bytes, since the compressed sizes vary.
    auto r = testkit::run({"python3", "-c", R"(
import sys
data = open(sys.argv[1], 'rb').read()
out = open(sys.argv[1] + '.records', 'wb')
for start in range(0, len(data), 4096):
    rec = data[start:start + 4096]
    res = bytearray()
    i = 0
    while i < len(rec):
        best = (0, 0)
        for d in range(1, min(i, 2047) + 1):
            n = 0
            while n < 10 and i + n < len(rec) and rec[i + n - d] == rec[i + n]:
                n += 1
            if n > best[1]:
                best = (d, n)
        if best[1] >= 3:
            v = 0x8000 | best[0] << 3 | (best[1] - 3)
            res += bytes([v >> 8, v & 0xFF])
            i += best[1]
        elif rec[i] == 0x20 and i + 1 < len(rec) and 0x40 <= rec[i + 1] < 0x80:
            res.append(rec[i + 1] | 0x80)
            i += 2
        elif rec[i] == 0 or 0x09 <= rec[i] < 0x80:
            res.append(rec[i])
            i += 1
        else:
            n = 1
            while n < 8 and i + n < len(rec) and not (rec[i + n] == 0 or 0x09 <= rec[i + n] < 0x80):
                n += 1
            res.append(n)
            res += rec[i:i + n]
            i += n
    out.write(len(res).to_bytes(4, 'big') + res)
)",
                           (dir.path / "text").string()});
    // Stops here when the script did not run, since the records read below would be absent.
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir.path / "text.records", std::ios::binary);
    const Bytes records((std::istreambuf_iterator<char>(in)), {});
    Bytes out;
    int count = 0;
    for (std::size_t at = 0; at + 4 <= records.size(); ++count) {
        const std::size_t n = be32(records, std::int64_t(at));
        // The records are appended to one buffer, yet each is decoded with copies that reach no
        // further back than its own start, just as the compressor searched only within `rec`.
        palmdoc_unpack(std::span(records).subspan(at + 4, n), &out);
        at += 4 + n;
    }
    // The source is 17,840 bytes, which makes five records, so record boundaries are covered too.
    EXPECT_GT(count, 3);
    // Shows that the compressor really used copies and pairs; literal runs alone would make the
    // data larger than the source.
    EXPECT_LT(records.size(), source.size() / 2);
    // Compared as a truth value so that a failure does not print both long texts.
    EXPECT_TRUE(text(out) == source);
}

TEST(Huff, PhrasesExpandOnceAndInOrder) {
    // Phrase 2 is itself coded: phrases 0 and 1.
    Huff_Book book = huff_book({{bytes("Hello")}, {bytes(", ")}, {{code(0), code(1)}, false}, {bytes("world")}});
    Huff_State state;
    // The count includes the HUFF record, so 2 means one CDIC record.
    ASSERT_TRUE(huff_init(&state, book.table, book.file, 0, 2));
    ASSERT_EQ(state.phrases.size(), 4u);
    Bytes out;
    // Phrase 2 is met twice: the first time it is decoded into "Hello, ", the second time its
    // stored text is copied.
    ASSERT_TRUE(huff_unpack(&state, Bytes{code(2), code(3), code(1), code(2)}, &out));
    EXPECT_EQ(text(out), "Hello, world, Hello, ");
    EXPECT_TRUE(state.phrases[2].expanded);
    // One stored expansion for two uses. The phrases that were plain from the start are read from
    // the file and take no place here.
    EXPECT_EQ(state.store.size(), 1u);

    Bytes none;
    EXPECT_TRUE(huff_unpack(&state, {}, &none));
    EXPECT_TRUE(none.empty());
    // The dictionary has four phrases, so index 9 is refused.
    EXPECT_FALSE(huff_unpack(&state, Bytes{code(9)}, &none));  // no phrase 9
}

TEST(Huff, CdicRecordsContributeOnlyTheMissingPhrases) {
    // Two phrases a record, five announced: the third record offers two but adds one.
    std::vector<Phrase> phrases;
    for (char c : std::string("abcdef")) phrases.push_back({Bytes{std::uint8_t(c)}});
    // One bit means two phrases a record, so six phrases need three CDIC records, and with the
    // HUFF record the count is 4.
    Huff_Book book = huff_book(phrases, 1, 5);
    Huff_State state;
    ASSERT_TRUE(huff_init(&state, book.table, book.file, 0, 4));
    EXPECT_EQ(state.phrases.size(), 5u);

    Huff_Book single = huff_book({{bytes("x")}});
    EXPECT_FALSE(huff_init(&state, single.table, single.file, 0, 1));  // no CDIC record
    // Record numbers are relative to `first`, so number 0 now lands on the CDIC record and the
    // "HUFF" mark is not found.
    single.table.first = 1;
    EXPECT_FALSE(huff_init(&state, single.table, single.file, 0, 2));  // record 1 is no HUFF
}

// Damaged dictionaries fail in bounded time: a phrase naming itself, one naming itself
// through another, and phrases that double at each level (2^30 bytes if expanded).
TEST(Huff, LoopsAndExpansionBombsAreDamaged) {
    // Phrase k is phrase k − 1 twice, 2^(k+1) bytes in full. Phrase 15 has exactly 65,536 bytes
    // and still fits the phrase limit; phrase 16 does not. Thirty levels stay within the permitted
    // nesting, so it is the size limit that ends this case.
    std::vector<Phrase> bomb = {{bytes("ab")}};
    for (int k = 1; k <= 30; ++k) bomb.push_back({{code(k - 1), code(k - 1)}, false});
    struct Case {
        const char* what;
        std::vector<Phrase> phrases;
        std::uint8_t start;
    };
    // The first two cases are cycles and end at the nesting limit, since a phrase in the middle of
    // its expansion does not count as expanded.
    const Case cases[] = {
        {"itself", {{{code(0)}, false}}, code(0)},
        {"through another", {{{code(1)}, false}, {{code(0), code(0)}, false}}, code(0)},
        {"doubling", bomb, code(30)},
    };
    for (const Case& c : cases) {
        Huff_Book book = huff_book(c.phrases);
        Huff_State state;
        // Loading succeeds even for these dictionaries, because huff_init does not look at what
        // the phrases name; the damage shows when they are expanded.
        ASSERT_TRUE(huff_init(&state, book.table, book.file, 0, 2)) << c.what;
        Bytes out;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(huff_unpack(&state, Bytes{c.start}, &out)) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        // Even a failed call may have appended text, but no more than the record limit.
        EXPECT_LE(out.size(), huff_record_limit) << c.what;
    }
    // A record of many phrases within the phrase limit still stops at the record limit.
    Huff_Book book = huff_book({{Bytes(30000, 'x')}});
    Huff_State state;
    ASSERT_TRUE(huff_init(&state, book.table, book.file, 0, 2));
    Bytes out;
    // 34 phrases are 1,020,000 bytes, under the limit of 1,048,576, and 35 would be 1,050,000. The
    // second call appends to the same buffer and still counts from zero, so it fails by its own
    // length and not by what the first call left.
    EXPECT_TRUE(huff_unpack(&state, Bytes(34, code(0)), &out));
    EXPECT_FALSE(huff_unpack(&state, Bytes(35, code(0)), &out));
}

TEST(Palm, ReadsStayInsideTheFile) {
    const Bytes file = {1, 2, 3, 4, 5};
    EXPECT_EQ(be32(file, 1), 0x02030405u);
    // Three bytes remain at offset 2, and a number that is not wholly inside the data reads as 0,
    // not as its partial value.
    EXPECT_EQ(be32(file, 2), 0u);
    EXPECT_EQ(be16(file, -1), 0u);
    EXPECT_EQ(be16(file, 3), 0x0405u);
    // The third entry ends at 9 in a file of 5 bytes, so it counts as no record instead of being
    // cut to what is there.
    Record_Table table{.entries = {{0, 2}, {2, 5}, {4, 9}}};
    EXPECT_EQ(record(table, file, 1).size(), 3u);
    EXPECT_TRUE(record(table, file, 2).empty());
    EXPECT_TRUE(record(table, file, 3).empty());
    EXPECT_TRUE(record(table, file, -1).empty());
}
