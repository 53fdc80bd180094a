// Helpers of the font-file tests: big-endian byte builders and font files from the build root.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "ostel/parse/parse.hpp"

namespace parse_test {

// Builds font files in memory, from single bytes up to whole files, and reads installed fonts from
// disk. Buf appends big-endian values and underlies the builders. cmap4 and cmap12 make subtables
// that cmap_table joins, and simple_glyph makes outlines; both kinds of bytes go into Font_Parts,
// from which font_tables derives tables with matching counts and offsets. sfnt then puts the
// directory in front. Capped_Resource stands apart and makes allocation failure repeatable.
struct Buf {
    std::vector<std::uint8_t> b;
    Buf& u8(unsigned v) {
        b.push_back(std::uint8_t(v));
        return *this;
    }
    // The cast in u8 drops the higher bits, so 0x1234 gives 12 34, and i16(-0x40) gives FF C0.
    Buf& u16(unsigned v) { return u8(v >> 8).u8(v); }
    Buf& i16(int v) { return u16(unsigned(std::uint16_t(v))); }
    Buf& u24(unsigned v) { return u8(v >> 16).u16(v); }
    Buf& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
    // Reads four characters whatever the length, so shorter tags need trailing spaces, as in "cvt
    // ".
    Buf& tag(const char* t) { return u8(t[0]).u8(t[1]).u8(t[2]).u8(t[3]); }
    Buf& bytes(std::initializer_list<unsigned> v) {
        for (unsigned x : v) u8(x);
        return *this;
    }
    Buf& append(const std::vector<std::uint8_t>& v) {
        // v must not be this buffer's own b, since a vector cannot insert a range of itself.
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // n is the total size to reach, not a count to add; a buffer already that long stays as it is.
    Buf& pad_to(std::size_t n) {
        while (b.size() < n) b.push_back(0);
        return *this;
    }
    std::size_t size() const { return b.size(); }
    // Overwrites two bytes that must already exist; it does not grow the buffer.
    void put16(std::size_t at, unsigned v) {
        b[at] = std::uint8_t(v >> 8);
        b[at + 1] = std::uint8_t(v);
    }
    ostel::parse::Bytes view() const { return {b.data(), b.size()}; }
};

// Refuses allocations once more than `limit` bytes are outstanding.
struct Capped_Resource : std::pmr::memory_resource {
    std::size_t limit, used = 0, refused = 0;
    explicit Capped_Resource(std::size_t l) : limit(l) {}
    void* do_allocate(std::size_t n, std::size_t align) override {
        // Subtracting keeps a huge n from overflowing a sum. With limit 100 and used 60, 40 bytes
        // pass and 41 are refused.
        if (n > limit - used) {
            ++refused;
            throw std::bad_alloc();
        }
        used += n;
        return std::pmr::new_delete_resource()->allocate(n, align);
    }
    void do_deallocate(void* p, std::size_t n, std::size_t align) override {
        // Freed bytes count as available again, so the limit is on what is held at once, not on
        // the total.
        used -= n;
        std::pmr::new_delete_resource()->deallocate(p, n, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so the failure shows only where the
    // bytes are used.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Table {
    std::string tag;
    std::vector<std::uint8_t> data;
};
// An sfnt file of the given tables in order, each 4-byte aligned.
inline std::vector<std::uint8_t> sfnt(std::uint32_t version, const std::vector<Table>& tables) {
    Buf f;
    f.u32(version).u16(unsigned(tables.size())).u16(0).u16(0).u16(0);
    // Table data starts after the 12-byte header and one 16-byte record per table; with two tables
    // of 5 and 8 bytes the offsets are 44 and 52.
    std::size_t off = 12 + 16 * tables.size();
    std::vector<std::size_t> offs;
    for (const Table& t : tables) {
        offs.push_back(off);
        off += (t.data.size() + 3) & ~std::size_t(3);
    }
    for (std::size_t i = 0; i < tables.size(); ++i)
        f.tag(tables[i].tag.c_str()).u32(0).u32(std::uint32_t(offs[i])).u32(std::uint32_t(tables[i].data.size()));
    // append runs before the argument of pad_to is evaluated, so f.size() includes the new data.
    // The padding must round as the offsets above did.
    for (const Table& t : tables) f.append(t.data).pad_to((f.size() + 3) & ~std::size_t(3));
    return f.b;
}

inline const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* dejavu_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const char* inter = "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf";
inline const char* urw_cff = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
inline const char* jetbrains = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";

}  // namespace parse_test

namespace parse_test {

// With range_offset 0 a character maps to itself plus delta, modulo 65536. Otherwise it is the
// byte distance from its own slot to a glyph id: the first of two segments reaches glyphs[0] with
// 4.
struct Seg {
    unsigned start, end;
    int delta;
    unsigned range_offset;
};
// A format 4 subtable; glyphs is the glyph id array.
inline std::vector<std::uint8_t> cmap4(const std::vector<Seg>& segs, const std::vector<unsigned>& glyphs = {}) {
    Buf b;
    const unsigned n = unsigned(segs.size());
    // The 16 is seven header fields plus the pad word after the end codes; two segments without
    // glyphs make 32 bytes.
    b.u16(4).u16(16 + 8 * n + 2 * unsigned(glyphs.size())).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
    // Written as given: the caller sorts the segments and supplies the closing 0xFFFF one.
    for (const Seg& s : segs) b.u16(s.end);
    b.u16(0);
    for (const Seg& s : segs) b.u16(s.start);
    for (const Seg& s : segs) b.i16(s.delta);
    for (const Seg& s : segs) b.u16(s.range_offset);
    for (unsigned g : glyphs) b.u16(g);
    return b.b;
}
// glyph belongs to start; the following characters take the following ids.
struct Group {
    std::uint32_t start, end, glyph;
};
inline std::vector<std::uint8_t> cmap12(const std::vector<Group>& groups) {
    Buf b;
    b.u16(12).u16(0).u32(std::uint32_t(16 + 12 * groups.size())).u32(0).u32(std::uint32_t(groups.size()));
    for (const Group& g : groups) b.u32(g.start).u32(g.end).u32(g.glyph);
    return b.b;
}
struct Encoding {
    unsigned platform, encoding;
    std::vector<std::uint8_t> subtable;
};
// A cmap table; records pointing at the same bytes share one subtable copy.
inline std::vector<std::uint8_t> cmap_table(const std::vector<Encoding>& encs) {
    Buf b;
    b.u16(0).u16(unsigned(encs.size()));
    // Offsets advance in the order the subtables are appended below: two of 32 bytes sit at 20 and
    // 52.
    std::size_t off = 4 + 8 * encs.size();
    for (const Encoding& e : encs) {
        b.u16(e.platform).u16(e.encoding).u32(std::uint32_t(off));
        off += e.subtable.size();
    }
    for (const Encoding& e : encs) b.append(e.subtable);
    return b.b;
}

struct Font_Parts {
    unsigned units_per_em = 1000;
    int loc_format = 0;
    unsigned num_glyphs = 3;
    unsigned n_metrics = 3;
    // Maps 0x41 to glyph 1 and 0x42 to glyph 2; the last segment wraps 0xFFFF + 1 to glyph 0.
    std::vector<std::uint8_t> cmap = cmap_table({{3, 1, cmap4({{0x41, 0x42, -0x40, 0}, {0xFFFF, 0xFFFF, 1, 0}})}});
    std::vector<std::vector<std::uint8_t>> glyphs;  // glyf data per glyph (empty: no outline)
    std::vector<Table> extra;                       // further tables, appended
};
inline std::vector<Table> font_tables(const Font_Parts& p) {
    Buf head;
    // The padding covers the two 8-byte dates, so that the bounding box starts at byte 36.
    head.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(p.units_per_em).pad_to(36);
    head.i16(-10).i16(-200).i16(900).i16(800).u16(0).u16(8).i16(2).i16(p.loc_format).i16(0);
    Buf maxp;
    maxp.u32(0x00005000).u16(p.num_glyphs);
    Buf hhea;
    hhea.u32(0x00010000).i16(800).i16(-200).i16(90).pad_to(32).u16(0).u16(p.n_metrics);
    Buf hmtx;
    for (unsigned i = 0; i < p.n_metrics; ++i) hmtx.u16(500 + 10 * i).i16(int(i));
    // Glyphs past n_metrics store only a side bearing and share the last advance, so n_metrics
    // must not exceed num_glyphs.
    for (unsigned i = p.n_metrics; i < p.num_glyphs; ++i) hmtx.i16(-int(i));
    Buf glyf, loca;
    // Each offset is noted before its glyph is appended, so a glyph without data has the same
    // offset as the next one, which marks it empty.
    for (unsigned i = 0; i < p.num_glyphs; ++i) {
        if (p.loc_format == 0)
            loca.u16(unsigned(glyf.size() / 2));
        else
            loca.u32(std::uint32_t(glyf.size()));
        // Padding also keeps the halved short offsets exact: a 10-byte glyph takes 12, and the
        // next entry is 6.
        if (i < p.glyphs.size()) glyf.append(p.glyphs[i]).pad_to((glyf.size() + 3) & ~std::size_t(3));
    }
    // One entry more than there are glyphs, giving the last glyph its end.
    if (p.loc_format == 0)
        loca.u16(unsigned(glyf.size() / 2));
    else
        loca.u32(std::uint32_t(glyf.size()));
    std::vector<Table> t = {{"cmap", p.cmap}, {"glyf", glyf.b}, {"head", head.b}, {"hhea", hhea.b},
                            {"hmtx", hmtx.b}, {"loca", loca.b}, {"maxp", maxp.b}};
    for (const Table& e : p.extra) t.push_back(e);
    return t;
}
inline std::vector<std::uint8_t> font_file(const Font_Parts& p) { return sfnt(0x00010000, font_tables(p)); }

// A simple glyf glyph of on-curve points, one contour per list, with long coordinates.
inline std::vector<std::uint8_t> simple_glyph(const std::vector<std::vector<std::pair<int, int>>>& contours) {
    Buf b;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    unsigned count = 0;
    for (auto& c : contours)
        for (auto [x, y] : c) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y), ++count;
    // Without points the starting bounds would remain, and they do not fit 16 bits.
    if (count == 0) x0 = y0 = x1 = y1 = 0;
    b.i16(int(contours.size())).i16(x0).i16(y0).i16(x1).i16(y1);
    unsigned end = 0;
    // Stores the index of each contour's last point, counted over all contours: 3 and 4 points
    // give 2 and 6.
    for (auto& c : contours) b.u16((end += unsigned(c.size())) - 1);
    b.u16(0);
    // Only the on-curve bit is set, so every coordinate is a full 16-bit delta.
    for (unsigned i = 0; i < count; ++i) b.u8(1);
    // Not reset between contours, because a contour's first point is relative to the last point of
    // the one before.
    int px = 0, py = 0;
    for (auto& c : contours)
        for (auto [x, y] : c) b.i16(x - px), px = x;
    for (auto& c : contours)
        for (auto [x, y] : c) b.i16(y - py), py = y;
    return b.b;
}

}  // namespace parse_test
