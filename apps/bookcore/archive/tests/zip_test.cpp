// A book's ZIP archive: archives written by python3's zipfile, then altered field by field
// to show each fault the reader must refuse.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/bookcore/archive/zip.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

using namespace bookcore;

namespace {

// The archive python3's zipfile writes when `body` runs with `z` open for writing.
Bytes python_zip(const std::string& body) {
    testkit::Temp_Dir dir;
    const std::string file = (dir.path / "book.zip").string();
    // The path goes in as an argument, so it needs no quoting inside the script. `body` must start
    // at the left margin, as it is pasted in as top-level Python.
    auto r = testkit::run({"python3", "-c",
                           "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + body + "\nz.close()\n",
                           file});
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Four members, one of them a folder. The package is 9 + 5000 + 10 = 5019 bytes, the size checked
// below, so changing this text means changing that number.
constexpr const char* epub_like =
    "z.writestr('mimetype', 'application/epub+zip', zipfile.ZIP_STORED)\n"
    "z.writestr(zipfile.ZipInfo('OEBPS/'), '')\n"
    "z.writestr('OEBPS/Content.opf', '<package>' + 'x' * 5000 + '</package>', zipfile.ZIP_DEFLATED)\n"
    "z.writestr('OEBPS/empty.css', '', zipfile.ZIP_STORED)\n";

// The offset of the central-directory record of member `index`.
std::size_t record_at(const Bytes& zip, int index) {
    // Looks for the signature bytes 50 4B 01 02. `index--` comes last in the condition, so it
    // counts down only on a match. The scan knows nothing of the archive's structure, so member
    // data must not contain those four bytes.
    for (std::size_t at = 0; at + 4 <= zip.size(); ++at)
        if (zip[at] == 0x50 && zip[at + 1] == 0x4B && zip[at + 2] == 1 && zip[at + 3] == 2 && index-- == 0) return at;
    ADD_FAILURE() << "no record";
    return 0;
}

// ZIP stores numbers low byte first. The bytes are overwritten in place, so at + n must lie within
// the archive.
void put_le(Bytes* b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) (*b)[at + i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

TEST(BookZip, FindsMembersByExactAndFoldedNameAndReadsBothMethods) {
    const Bytes data = python_zip(epub_like);
    Zip zip;
    ASSERT_TRUE(zip_open(&zip, data));
    ASSERT_EQ(zip.entries.size(), 3u);  // the folder is not indexed
    EXPECT_EQ(zip_find(zip, "OEBPS/").second, false);

    auto [mime, ok] = zip_read_named(zip, "mimetype", container_limit);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text(mime), "application/epub+zip");
    for (std::string_view name : {"OEBPS/Content.opf", "oebps/content.OPF"}) {
        auto [opf, found] = zip_read_named(zip, name, package_limit);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(opf.size(), 5019u);
        // Method 8 is deflate, so this member goes through decompression, while "mimetype" is read
        // as stored.
        EXPECT_EQ(zip_find(zip, name).first.method, 8);
    }
    // An empty member is a success with no bytes; only the flag tells it from a missing one.
    auto [empty, read] = zip_read_named(zip, "OEBPS/empty.css", part_limit);
    EXPECT_TRUE(read);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(zip_read_named(zip, "OEBPS/missing.css", part_limit).second);
    EXPECT_EQ(zip_find(zip, "missing").first.name, "");
}

// An exact name wins over a folded one, even when the folded match comes earlier: "page.TXT" gives
// the third member. "PAGE.txt" has no exact match, so the first that folds alike is taken.
TEST(BookZip, TheFirstOfTwoLikeNamedMembersIsFound) {
    const Bytes data = python_zip(
        "import warnings\nwarnings.simplefilter('ignore')\n"
        "z.writestr('Page.txt', 'first')\nz.writestr('Page.txt', 'second')\nz.writestr('page.TXT', 'third')");
    Zip zip;
    ASSERT_TRUE(zip_open(&zip, data));
    EXPECT_EQ(zip.entries.size(), 3u);
    EXPECT_EQ(text(zip_read_named(zip, "Page.txt", 100).first), "first");
    EXPECT_EQ(text(zip_read_named(zip, "page.TXT", 100).first), "third");
    EXPECT_EQ(text(zip_read_named(zip, "PAGE.txt", 100).first), "first");
}

// A comment's length is a 16-bit field, so 65535 is the most it can claim, and the 22-byte end
// record then begins 65557 bytes before the end. One more byte puts it beyond that distance, and
// the archive must not open.
TEST(BookZip, EndRecordIsFoundBehindTheLongestComment) {
    for (auto [trailing, opens] : {std::pair{0, true}, {1, false}}) {
        Bytes data = python_zip("z.writestr('a', 'b')\nz.comment = b'c' * 65535");
        data.insert(data.end(), trailing, 'c');
        Zip zip;
        EXPECT_EQ(zip_open(&zip, data), opens) << trailing;
    }
}

TEST(BookZip, ArchivesOfOnlyFoldersOrNoEndRecordDoNotOpen) {
    Zip zip;
    EXPECT_FALSE(zip_open(&zip, python_zip("z.writestr(zipfile.ZipInfo('a/'), '')\nz.writestr(zipfile.ZipInfo('a/b/'), '')")));
    Bytes data = python_zip("z.writestr('a', 'b')");
    // One byte less leaves 21 of the end record's 22, and the zeros below are too short to hold
    // one at all.
    EXPECT_FALSE(zip_open(&zip, std::span(data).first(data.size() - 1)));
    EXPECT_FALSE(zip_open(&zip, Bytes(21, 0)));
}

TEST(BookZip, DirectoryClaimingMoreMembersKeepsThoseItHolds) {
    Bytes data = python_zip("z.writestr('one', '1')\nz.writestr('two', '2')");
    // This archive has no comment, so the end record is exactly its last 22 bytes.
    const std::size_t end = data.size() - 22;
    // Both member counts, the one for this disk at 8 and the total at 10, now claim 5 where the
    // directory holds 2.
    put_le(&data, end + 8, 5, 2), put_le(&data, end + 10, 5, 2);
    Zip zip;
    ASSERT_TRUE(zip_open(&zip, data));
    EXPECT_EQ(zip.entries.size(), 2u);
    EXPECT_EQ(text(zip_read_named(zip, "two", 10).first), "2");
}

// Each altered field of the second member's record; the first member still reads.
TEST(BookZip, FaultyMembersAreRefused) {
    struct Fault {
        const char* what;
        // Counted from the start of the member's central-directory record, not from its local
        // header.
        int offset, width;
        // Old value xor new value turns one into the other: the size is 2000, so 2000 ^ 1999
        // leaves 1999. A plain 1 flips the lowest bit, which in the flags marks a member as
        // encrypted.
        std::uint64_t value;  // xored into the field
    };
    const Fault faults[] = {
        {"crc mismatch", 16, 4, 1},
        {"encrypted", 8, 2, 1},
        {"unknown method (8 becomes 12)", 10, 2, 8 ^ 12},
        {"deflated size one short", 24, 4, 2000 ^ 1999},
        {"deflated size one over", 24, 4, 2000 ^ 2001},
        {"local header beyond the file", 42, 4, 0x40000000},
    };
    for (const Fault& f : faults) {
        // A fresh archive for each row, so the faults don't add up.
        Bytes data = python_zip("z.writestr('ok', 'fine')\nz.writestr('ch1.html', 'ab' * 1000, zipfile.ZIP_DEFLATED)");
        const std::size_t at = record_at(data, 1) + f.offset;
        std::uint64_t v = 0;
        for (int i = 0; i < f.width; ++i) v |= std::uint64_t(data[at + i]) << (8 * i);
        put_le(&data, at, v ^ f.value, f.width);
        Zip zip;
        // The archive must still open: a fault in one member shows when that member is read, and
        // the others stay readable.
        ASSERT_TRUE(zip_open(&zip, data)) << f.what;
        auto [bytes, ok] = zip_read_named(zip, "ch1.html", part_limit);
        EXPECT_FALSE(ok) << f.what;
        // A failed read gives no partial bytes, even when the fault, such as a wrong checksum, can
        // only be known after decompressing.
        EXPECT_TRUE(bytes.empty()) << f.what;
        EXPECT_TRUE(zip_read_named(zip, "ok", 10).second) << f.what;
    }

    Bytes stored = python_zip("z.writestr('s', 'stored bytes', zipfile.ZIP_STORED)");
    // Offset 24 is the uncompressed size. The data is 12 bytes and the compressed size still says
    // so, but a stored member must have both alike.
    put_le(&stored, record_at(stored, 0) + 24, 11, 4);  // sizes differ
    Zip zip;
    ASSERT_TRUE(zip_open(&zip, stored));
    EXPECT_FALSE(zip_read_named(zip, "s", 100).second);
}

TEST(BookZip, SizeOverTheLimitIsRefusedBeforeAllocating) {
    Bytes data = python_zip("z.writestr('big', b'\\0' * 200000, zipfile.ZIP_DEFLATED)");
    Zip zip;
    ASSERT_TRUE(zip_open(&zip, data));
    // The limit is inclusive: 200000 bytes are refused at 199999 and read at 200000.
    EXPECT_FALSE(zip_read_named(zip, "big", 199999).second);
    EXPECT_EQ(zip_read_named(zip, "big", 200000).first.size(), 200000u);

    put_le(&data, record_at(data, 0) + 24, 0xF0000000u, 4);  // claims 3.75 GiB
    // Opened again so that the index holds the altered size.
    ASSERT_TRUE(zip_open(&zip, data));
    testkit::heap_peak_reset();
    const std::int64_t before = testkit::heap_live();
    EXPECT_FALSE(zip_read_named(zip, "big", part_limit).second);
    // The peak is measured from the heap in use just before the read. Growth under 1 MiB shows
    // that the claimed size was refused before a buffer was made for it.
    EXPECT_LT(testkit::heap_peak() - before, 1 << 20);
}
