// Objects, packs and the index.
#include "apps/backupcore/tests/support.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

namespace {

// The codec byte of a stored object, read straight from its pack.
int codec_of(Repo& repo, const Id& id) {
    const Loc& loc = repo.index.at(id);
    auto file = read_file(pack_path(repo.path, repo.packs[loc.pack]));
    // The object's id is the associated data of its seal, so the bytes open only under the id they
    // were stored for.
    auto payload = unseal(repo.enc, id, Byte_View(*file).subspan(loc.offset, loc.length));
    // The first byte of the opened payload is the codec and the data follows. An object that
    // doesn't open gives -1, which no expected codec equals.
    return payload ? (*payload)[0] : -1;
}

// Builds a pack from its three parts: the objects, the sealed header, and four bytes holding the
// length of the sealed header. Nothing is checked here, so a test can seal a header that
// contradicts itself and still get past the decryption.
Bytes sealed_pack(Repo& repo, Byte_View objects, Byte_View header) {
    Bytes pack(objects.begin(), objects.end());
    std::size_t at = pack.size();
    // The room is made first because seal_into writes into the span it is given, which has to hold
    // the text plus seal_overhead exactly.
    pack.resize(at + header.size() + seal_overhead);
    seal_into(repo.enc, as_bytes("tanvo-backup pack-header"), header, std::span(pack).subspan(at));
    put_u32(pack, std::uint32_t(header.size() + seal_overhead));
    return pack;
}

}  // namespace

TEST(Pack, AddStoresOnceAndReadsBack) {
    std::string dir = fresh_dir("pack");
    auto repo = make_repo(dir);
    ASSERT_EQ(lock_writes(*repo), Error::None);
    Writer w = make_writer(*repo);
    auto a = add(w, 0, as_bytes("some file bytes"), true);
    // The same bytes give the same id, and the second call stores nothing: the open pack still has
    // one entry.
    auto b = add(w, 0, as_bytes("some file bytes"), true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(w.data.entries.size(), 1u);
    EXPECT_TRUE(has(w, *a));
    // Kind 1 goes into a pack of its own, apart from the data of kind 0, which is why the flush
    // below makes two packs.
    auto t = add(w, 1, as_bytes(R"({"v":1,"entries":[]})"), true);
    ASSERT_TRUE(flush(w));
    EXPECT_EQ(w.new_packs.size(), 2u);
    EXPECT_TRUE(flush(w));  // nothing left: nothing written
    EXPECT_EQ(w.new_packs.size(), 2u);
    ASSERT_TRUE(write_index(*repo, w.new_packs, w.new_entries));

    auto again = reopen(dir);
    Reader r(*again);
    EXPECT_EQ(as_text(*read_object(r, *a)), "some file bytes");
    EXPECT_EQ(as_text(*read_object(r, *t)), R"({"v":1,"entries":[]})");
    EXPECT_EQ(again->index.at(*t).kind, 1);
    Id nothing{};
    // An id the index doesn't hold is Not_Found. Damaged is for an object that is listed but can't
    // be had.
    EXPECT_EQ(read_object(r, nothing).error(), Error::Not_Found);
    // The pack file: its name is its own digest, its trailer the header length.
    for (auto& p : w.new_packs) {
        auto bytes = *read_file(pack_path(dir, p));
        EXPECT_EQ(pack_digest(bytes), p);
        std::uint32_t tail;
        // Copied with memcpy because the last four bytes of the file needn't be aligned for a
        // 32-bit read.
        std::memcpy(&tail, bytes.data() + bytes.size() - 4, 4);
        // The sealed header is 4 bytes of count and 40 of seal, which make 44, and 45 for its
        // single entry: 89 in all.
        EXPECT_EQ(tail, 44u + 45u);
        auto header = read_pack_header(*again, pack_path(dir, p));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->size(), 1u);
    }
}

TEST(Pack, CompressionPaysOrIsSkipped) {
    std::string dir = fresh_dir("codec");
    auto repo = make_repo(dir);
    Writer w = make_writer(*repo);
    struct Case { Bytes raw; bool compress; int codec; };
    // 127 equal bytes are below the size from which compression is tried, and 128 are just enough.
    // The 4096 random bytes are long enough but don't shrink, so they are stored as they are, like
    // the case with compression turned off.
    std::vector<Case> cases = {
        {Bytes(127, 0), true, 0},
        {Bytes(128, 0), true, 2},
        {Bytes(128, 1), false, 0},
        {pseudo_random(4096, 1), true, 0},
        {Bytes(1 << 20, 'a'), true, 2},
    };
    std::vector<Id> ids;
    for (auto& c : cases) ids.push_back(*add(w, 0, c.raw, c.compress));
    ASSERT_TRUE(flush(w));
    Reader r(*repo);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(codec_of(*repo, ids[i]), cases[i].codec) << i;
        EXPECT_EQ(*read_object(r, ids[i]), cases[i].raw) << i;
    }
    // The reader's buffers serve every object in turn, smaller ones after larger ones.
    for (std::size_t i = cases.size(); i-- > 0;) {
        // The view points into the reader's own buffers, so it is compared before the next read
        // overwrites them.
        auto view = read_object_view(r, ids[i], 0);
        ASSERT_TRUE(view) << i;
        EXPECT_TRUE(std::ranges::equal(*view, cases[i].raw)) << i;
    }
}

TEST(Pack, ObjectsReadAheadReadAsAnyOther) {
    std::string dir = fresh_dir("ahead");
    auto repo = make_repo(dir);
    Writer w = make_writer(*repo);
    const Bytes a_raw = pseudo_random(5000, 1), b_raw = pseudo_random(7000, 2);
    auto a = *add(w, 0, a_raw, false);
    // A flush after each object puts a and b into different packs, so that reading ahead has
    // another pack to open.
    ASSERT_TRUE(flush(w));
    auto b = *add(w, 0, b_raw, false);
    ASSERT_TRUE(flush(w));
    ASSERT_EQ(w.new_packs.size(), 2u);
    Reader r(*repo);
    read_ahead(r, b);     // its pack, opened ahead of the one read first
    read_ahead(r, Id{});  // not in the index: nothing
    EXPECT_EQ(*read_object(r, a), a_raw);
    read_ahead(r, a);  // the open pack
    EXPECT_EQ(*read_object(r, b), b_raw);
    // Ends on a, so that b's pack isn't the open one when its file is removed. A file that is
    // still open could be read on.
    EXPECT_EQ(*read_object(r, a), a_raw);
    // A pack gone is reported by the read, not by the read ahead.
    fs::remove(pack_path(dir, w.new_packs[1]));
    read_ahead(r, b);
    EXPECT_EQ(read_object(r, b).error(), Error::Damaged);
    EXPECT_EQ(repo->why, "a pack is missing from the drive: " + hex_bytes(w.new_packs[1]));
}

TEST(Pack, PacksAreWrittenWhenFull) {
    std::string dir = fresh_dir("full");
    auto repo = make_repo(dir);
    Writer w = make_writer(*repo);
    std::size_t objects = 0;
    // Nothing is flushed here: add itself has to write the pack once it is full.
    while (w.new_packs.empty()) {
        // The counter serves as the seed. Equal objects would be stored once, and the pack would
        // never fill.
        ASSERT_TRUE(add(w, 0, pseudo_random(1 << 20, objects), false));
        ++objects;
    }
    // 16 objects of 1 MiB and 41 bytes each: the sixteenth reaches 16 MiB.
    EXPECT_EQ(objects, 16u);
    EXPECT_TRUE(w.data.entries.empty());
    EXPECT_GE(w.stored, data_pack_limit);
    // Writing the pack moves its entries into the repository's index and empties the pending set,
    // so the objects can be found without a reload.
    EXPECT_EQ(repo->index.size(), 16u);
    EXPECT_TRUE(w.pending.empty());
}

TEST(Index, LoadingRulesAndDamage) {
    std::string dir = fresh_dir("index");
    auto repo = make_repo(dir);
    Writer w = make_writer(*repo);
    auto x = *add(w, 0, as_bytes("object x"), false);
    auto y = *add(w, 0, as_bytes("object y"), false);
    ASSERT_TRUE(flush(w));
    Id pack = w.new_packs[0];
    auto entries = w.new_entries[0];

    // The same object listed in two files: the name that sorts first wins.
    auto write_named = [&](const std::string& name, Byte_View plain) {
        write_atomic(dir + "/index/" + name, seal_file(*repo, "index:" + name, plain));
    };
    // The declared count is separate from the entries, so that a file can promise more than it
    // holds.
    auto index_bytes = [&](const Id& p, std::vector<Pack_Entry> es, std::uint32_t declared) {
        Bytes b{1};
        put_u32(b, 1);
        b.insert(b.end(), p.begin(), p.end());
        put_u32(b, declared);
        for (auto& e : es) put_entry(b, e);
        return b;
    };
    // No pack of this name exists. Together with the offsets moved by 1000 it shows which of the
    // two files an entry was taken from.
    Id fake_pack{};
    fake_pack[0] = 0xee;
    std::vector<Pack_Entry> moved = entries;
    for (auto& e : moved) e.offset += 1000;
    write_named("00000000000000000000000000000001", index_bytes(fake_pack, moved, 2));
    write_named("00000000000000000000000000000002", index_bytes(pack, entries, 2));
    // Declares three entries, holds two.
    write_named("00000000000000000000000000000003", index_bytes(pack, entries, 3));
    // Wrong magic, another key, a leftover.
    write_text(dir + "/index/00000000000000000000000000000004", "XXXX" + std::string(60, 'x'));
    {
        // Another repository has other keys, so the file is well formed but can't be opened here,
        // even though it is sealed under the right name.
        auto other = make_repo(fresh_dir("index-other"));
        write_atomic(dir + "/index/00000000000000000000000000000005",
                     seal_file(*other, "index:00000000000000000000000000000005", index_bytes(pack, entries, 2)));
    }
    write_text(dir + "/index/00000000000000000000000000000006.tmp", "partial");

    load_index(*repo);
    EXPECT_EQ(repo->packs[repo->index.at(x).pack], fake_pack);
    EXPECT_EQ(repo->index.at(y).offset, entries[1].offset + 1000);
    // The files that could be opened are listed, the one with missing entries among them. The one
    // with the wrong start, the foreign one and the temporary one are not.
    EXPECT_EQ(repo->index_files, (std::vector<std::string>{"00000000000000000000000000000001",
                                                           "00000000000000000000000000000002",
                                                           "00000000000000000000000000000003"}));
    EXPECT_EQ(repo->why, "an index file doesn't open: 00000000000000000000000000000005");

    // Leaves only the file with the wrong count, so that its own message and entries can be seen.
    fs::remove(dir + "/index/00000000000000000000000000000001");
    fs::remove(dir + "/index/00000000000000000000000000000002");
    fs::remove(dir + "/index/00000000000000000000000000000004");
    fs::remove(dir + "/index/00000000000000000000000000000005");
    load_index(*repo);
    EXPECT_EQ(repo->why, "an index file is damaged: 00000000000000000000000000000003");
    EXPECT_EQ(repo->index.size(), 2u);  // the entries before the fault stay
    Reader r(*repo);
    EXPECT_EQ(as_text(*read_object(r, x)), "object x");
}

TEST(Index, DamagedMissingAndShortPacks) {
    std::string dir = fresh_dir("damage");
    auto repo = make_repo(dir);
    Writer w = make_writer(*repo);
    auto a = *add(w, 0, pseudo_random(5000, 3), false);
    auto b = *add(w, 0, pseudo_random(5000, 4), false);
    ASSERT_TRUE(flush(w));
    ASSERT_TRUE(write_index(*repo, w.new_packs, w.new_entries));
    std::string path = pack_path(dir, w.new_packs[0]);
    {
        // Each block opens the repository afresh, so that no open file, buffer or message of the
        // block before has a part in the result.
        auto r2 = reopen(dir);
        Reader r(*r2);
        flip_byte(path, 100);
        EXPECT_EQ(read_object(r, a).error(), Error::Damaged);
        EXPECT_EQ(r2->why, "an object doesn't check out: " + hex_bytes(a));
        EXPECT_TRUE(read_object(r, b));
        // Flipping the same byte again restores the pack for the next block.
        flip_byte(path, 100);
    }
    {
        auto r2 = reopen(dir);
        Reader r(*r2);
        // Each object takes 5041 bytes, so a ends at 5041 and b would end at 10082. Cutting at
        // 6000 leaves a whole and b short, which is a failed read and not a failed check.
        ASSERT_EQ(truncate(path.c_str(), 6000), 0);
        EXPECT_TRUE(read_object(r, a));
        EXPECT_EQ(read_object(r, b).error(), Error::Read_Failed);
    }
    {
        auto r2 = reopen(dir);
        Reader r(*r2);
        fs::remove(path);
        EXPECT_EQ(read_object(r, a).error(), Error::Damaged);
        EXPECT_EQ(r2->why, "a pack is missing from the drive: " + hex_bytes(w.new_packs[0]));
    }
}

TEST(Index, PackHeaderChecks) {
    std::string dir = fresh_dir("header");
    auto repo = make_repo(dir);
    std::string path = dir + "/packs/aa/test";
    fs::create_directories(dir + "/packs/aa");
    // Kind 0, an all-zero id, offset 0, 50 stored bytes and 10 raw: it covers the 50 object bytes
    // exactly.
    Pack_Entry e{0, {}, 0, 50, 10};
    Bytes one;
    put_u32(one, 1);
    put_entry(one, e);
    Bytes objects(50, 9);
    Bytes good = sealed_pack(*repo, objects, one);
    Bytes bad_count;
    put_u32(bad_count, 2);
    put_entry(bad_count, e);
    Pack_Entry long_entry = e;
    long_entry.length = 51;  // reaches into the header
    Bytes into_header;
    put_u32(into_header, 1);
    put_entry(into_header, long_entry);
    Bytes small_trailer = good;
    // The trailer has its lowest byte first. A length of 39 is one less than the seal alone takes,
    // so there can be no header in it.
    small_trailer[small_trailer.size() - 4] = 39;
    small_trailer[small_trailer.size() - 3] = 0;
    Bytes big_trailer = good;
    // The highest byte turns the length into about 2 GiB, far more than the file holds. It has to
    // be refused before anything is read or reserved by it.
    big_trailer[big_trailer.size() - 1] = 0x7f;
    struct Case { Bytes file; bool ok; };
    std::vector<Case> cases = {
        {good, true},
        {Bytes{1, 2, 3}, false},
        {small_trailer, false},
        {big_trailer, false},
        {sealed_pack(*repo, objects, bad_count), false},
        {sealed_pack(*repo, objects, into_header), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        write_atomic(path, cases[i].file);
        EXPECT_EQ(read_pack_header(*repo, path).has_value(), cases[i].ok) << i;
    }
    write_text(dir + "/packs/aa/" + std::string(64, 'a') + ".tmp", "x");
    write_text(dir + "/packs/aa/" + std::string(64, 'b'), "x");
    write_text(dir + "/packs/abc/" + std::string(64, 'c'), "x");
    // Only names of 64 hex digits in two-character directories count, so "test", the temporary
    // file and the one in "abc" are passed over. The contents aren't looked at: the listed file
    // holds just "x".
    auto packs = all_packs(*repo);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(hex_bytes(packs[0]), std::string(64, 'b'));
}
