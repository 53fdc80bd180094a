// Reading ZIP archives: archives made by zip(1) and hand-made ones with broken parts.
#include <gtest/gtest.h>

#include <fstream>
#include <zlib.h>

#include "apps/imagecore/files/files.hpp"
#include "testkit/testkit.hpp"

namespace zip_test {

using namespace imagecore;

namespace {

// Builds small ZIP archives byte by byte and checks how zip_entries, zip_find and zip_read take
// them. archive() turns a list of items into local entries, a central directory and an end record;
// an item can make the directory misstate its compressed size or checksum while the local header
// stays true. The tests start from a file made by the zip program and go on to broken entries,
// altered Zip_Entry values, cut or flipped bytes and wrong counts. A refusal is an empty result,
// and one bad entry must not spoil its neighbours.
struct Item {
    std::string name;
    Bytes data;
    std::uint16_t method = 8;
    std::int64_t packed_delta = 0;  // added to the declared compressed size
    std::uint32_t crc_xor = 0;
};

// Low byte first: 0x04034B50 in 4 bytes goes out as 50 4B 03 04. Bits above n bytes are dropped
// without notice.
void le(Bytes* b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(std::uint8_t(v >> (8 * i)));
}

std::uint32_t crc_of(const Bytes& d) { return std::uint32_t(crc32(0, d.data(), uInt(d.size()))); }

// A single-disk archive of the items, with `comment` bytes after the end record and
// `tail` bytes of padding after the comment.
Bytes archive(const std::vector<Item>& items, std::size_t comment = 0, std::size_t tail = 0) {
    Bytes out, dir;
    for (const Item& it : items) {
        // Negative window bits ask zlib for raw deflate without a zlib header, the form ZIP
        // entries hold. Other methods put the data in as it is, so an item of method 12 is
        // mislabelled, not compressed.
        Bytes packed = it.method == 8 ? *deflate_bits(it.data, -15) : it.data;
        // Taken before the local header goes out, because the directory points at the header, not
        // at the data.
        std::uint64_t offset = out.size();
        le(&out, 0x04034B50, 4);
        le(&out, 20, 2), le(&out, 0, 2), le(&out, it.method, 2), le(&out, 0, 4);
        le(&out, crc_of(it.data), 4), le(&out, packed.size(), 4), le(&out, it.data.size(), 4);
        le(&out, it.name.size(), 2), le(&out, 0, 2);
        out.insert(out.end(), it.name.begin(), it.name.end());
        out.insert(out.end(), packed.begin(), packed.end());
        le(&dir, 0x02014B50, 4);
        le(&dir, 20, 2), le(&dir, 20, 2), le(&dir, 0, 2), le(&dir, it.method, 2), le(&dir, 0, 4);
        le(&dir, crc_of(it.data) ^ it.crc_xor, 4);
        le(&dir, std::uint64_t(std::int64_t(packed.size()) + it.packed_delta), 4), le(&dir, it.data.size(), 4);
        le(&dir, it.name.size(), 2), le(&dir, 0, 2), le(&dir, 0, 2), le(&dir, 0, 2), le(&dir, 0, 2), le(&dir, 0, 4);
        le(&dir, offset, 4);
        dir.insert(dir.end(), it.name.begin(), it.name.end());
    }
    std::uint64_t dir_at = out.size();
    out.insert(out.end(), dir.begin(), dir.end());
    le(&out, 0x06054B50, 4);
    le(&out, 0, 2), le(&out, 0, 2), le(&out, items.size(), 2), le(&out, items.size(), 2);
    // The length field has two bytes, so it is capped at 65535; tail bytes are left out of it and
    // push the end record further from the end.
    le(&out, dir.size(), 4), le(&out, dir_at, 4), le(&out, comment <= 65535 ? comment : 65535, 2);
    out.insert(out.end(), comment + tail, 'c');
    return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Zip, ReadsWhatZipWrites) {
    testkit::Temp_Dir dir;
    Bytes big(300000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i % 17 * (i % 5));
    std::ofstream(dir.path / "mimetype", std::ios::binary) << "image/openraster";
    std::ofstream(dir.path / "big.bin", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), long(big.size()));
    std::ofstream(dir.path / "empty", std::ios::binary);
    // Two calls, because mimetype is to be stored and come first while the rest is deflated. The
    // streams above are temporaries, closed and flushed by the end of their statements.
    auto r = testkit::run({"sh", "-c",
                           "cd '" + dir.path.string() + "' && zip -q -X -0 doc.zip mimetype && zip -q -X -9 doc.zip big.bin empty"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir.path / "doc.zip", std::ios::binary);
    Bytes zip((std::istreambuf_iterator<char>(in)), {});

    auto entries = zip_entries(zip);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "mimetype");
    EXPECT_EQ((*entries)[0].method, 0);
    EXPECT_EQ((*entries)[1].method, 8);
    EXPECT_EQ(zip_read(zip, *zip_find(*entries, "mimetype"), 100), text("image/openraster"));
    EXPECT_EQ(zip_read(zip, *zip_find(*entries, "big.bin"), big.size()), big);
    // A limit of 0 admits an empty entry: the result is an engaged optional with no bytes, not a
    // refusal.
    EXPECT_EQ(zip_read(zip, *zip_find(*entries, "empty"), 0), Bytes{});
    EXPECT_FALSE(zip_find(*entries, "missing"));
}

TEST(Zip, FindsTheEndRecordBehindTheLongestComment) {
    std::vector<Item> items{{.name = "a", .data = text("alpha")}};
    auto longest = archive(items, 65535);
    auto entries = zip_entries(longest);
    ASSERT_TRUE(entries);
    EXPECT_EQ(zip_read(longest, (*entries)[0], 5), text("alpha"));
    // 22 + 65535 + 1 = 65558, one byte further back than a record with the longest comment can
    // start.
    EXPECT_FALSE(zip_entries(archive(items, 65535, 1))) << "end record 65,558 bytes before the end";
    // One byte less than the 22 of an end record.
    EXPECT_FALSE(zip_entries(Bytes(21, 0)));
    EXPECT_FALSE(zip_entries(Bytes(100000, 0)));
}

TEST(Zip, ABrokenEntryLeavesTheOthersReadable) {
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * i);
    // Each of the first four items has one fault: a deflate stream declared a byte short, a
    // directory checksum with one bit turned, or a method the reader does not take.
    auto zip = archive({
        {.name = "short", .data = data, .packed_delta = -1},
        {.name = "crc", .data = data, .crc_xor = 1},
        {.name = "bzip2", .data = data, .method = 12},
        {.name = "stored-crc", .data = data, .method = 0, .crc_xor = 0x100},
        {.name = "good", .data = data},
        {.name = "good", .data = text("second")},
        {.name = "stored", .data = data, .method = 0},
    });
    auto entries = zip_entries(zip);
    ASSERT_TRUE(entries);
    for (const char* bad : {"short", "crc", "bzip2", "stored-crc"})
        EXPECT_FALSE(zip_read(zip, *zip_find(*entries, bad), 1 << 20)) << bad;
    EXPECT_EQ(zip_read(zip, *zip_find(*entries, "good"), 1 << 20), data) << "the first of two names";
    EXPECT_EQ(zip_read(zip, *zip_find(*entries, "stored"), 1 << 20), data);
    EXPECT_FALSE(zip_find(*entries, "GOOD")) << "names are case-sensitive";
    EXPECT_FALSE(zip_read(zip, *zip_find(*entries, "good"), data.size() - 1)) << "one byte over the limit";
    EXPECT_TRUE(zip_read(zip, *zip_find(*entries, "good"), data.size()));
}

TEST(Zip, HostileFieldsAreRefusedWithoutReadingOutside) {
    auto zip = archive({{.name = "a", .data = text("alpha")}, {.name = "b", .data = text("beta")}});
    auto entries = *zip_entries(zip);

    Zip_Entry far = entries[0];
    // A local header has 30 fixed bytes, and only 10 are left here.
    far.offset = zip.size() - 10;
    EXPECT_FALSE(zip_read(zip, far, 100)) << "local header past the end";
    // 2^64 - 6 plus the 30 header bytes wraps to 24, so a bounds check that adds first would let
    // it through.
    far.offset = ~std::uint64_t{0} - 5;
    EXPECT_FALSE(zip_read(zip, far, 100));
    Zip_Entry huge = entries[0];
    huge.size = std::uint64_t{1} << 40;
    EXPECT_FALSE(zip_read(zip, huge, std::uint64_t{1} << 30)) << "refused before allocating";
    Zip_Entry long_data = entries[1];
    long_data.packed_size = 0xFFFFFFFF;
    EXPECT_FALSE(zip_read(zip, long_data, 100));

    // Every truncation and every single flipped byte: no read outside, no crash.
    for (std::size_t n = 0; n < zip.size(); ++n) {
        Bytes cut(zip.begin(), zip.begin() + long(n));
        if (auto e = zip_entries(cut))
            for (const auto& x : *e) (void)zip_read(cut, x, 1000);
    }
    for (std::size_t i = 0; i < zip.size(); ++i) {
        Bytes bent = zip;
        bent[i] ^= 0xFF;
        if (auto e = zip_entries(bent))
            for (const auto& x : *e) (void)zip_read(bent, x, 1000);
    }
}

TEST(Zip, ADirectoryOverlappingTheEndRecordOrShortOfItsCountIsRefused) {
    auto zip = archive({{.name = "a", .data = text("alpha")}});
    // The archive has no comment, so its end record is the last 22 bytes; within it the total
    // count is at 10 and the directory size at 12.
    const std::size_t end = zip.size() - 22;
    Bytes more = zip;
    more[end + 10] = 2;  // two entries claimed, one record
    EXPECT_FALSE(zip_entries(more));
    Bytes over = zip;
    // The directory is 46 + 1 bytes long and stops right where the end record starts; 48 makes
    // them overlap by one.
    over[end + 12] += 1;  // the directory runs into the end record
    EXPECT_FALSE(zip_entries(over));
    Bytes fewer = zip;
    fewer[end + 10] = 0;
    auto none = zip_entries(fewer);
    ASSERT_TRUE(none) << "exactly as many records as the end record counts";
    EXPECT_TRUE(none->empty());
}

TEST(U32le, InsideOrZero) {
    Bytes b{1, 2, 3, 4, 5};
    EXPECT_EQ(u32le(b, 0), 0x04030201u);
    EXPECT_EQ(u32le(b, 1), 0x05040302u);
    // Three bytes are left where four are needed.
    EXPECT_EQ(u32le(b, 2), 0u);
    // 2^64 - 1 plus 4 wraps to 3, which would look as if it were inside the 5 bytes.
    EXPECT_EQ(u32le(b, ~std::uint64_t{0}), 0u);
}

}  // namespace

}  // namespace zip_test
