/*
 * Checks the CFF and CFF2 table readers and the charstring interpreter against fonts and programs
 * built in memory. The helpers stack up: index_bytes encodes an INDEX, cff_table lays out a whole
 * table from several of them, and run executes a bare charstring with no table around it. The
 * ParseCff cases mostly parse such bytes and look at the parsed fields or the error; the
 * ParseCharstring cases go through run and look at the outline and state it hands back.
 * Charstrings are spelled as byte lists, with num encoding operands and short literal lists
 * holding operators.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>

#include "ostel/parse/parse.hpp"
#include "ostel/tests/parse_support.hpp"

using namespace ostel::parse;
using namespace parse_test;

namespace {

using Blob = std::vector<std::uint8_t>;

// Writes the count, the offset size, one more offset than there are objects, then the data. {{1,
// 2}, {}} gives count 2, size 4, offsets 1, 3, 3 and the bytes 1, 2. The count takes four bytes in
// CFF2 and two in CFF.
Blob index_bytes(const std::vector<Blob>& objects, bool cff2 = false, unsigned off_size = 4) {
    Buf b;
    cff2 ? b.u32(std::uint32_t(objects.size())) : b.u16(unsigned(objects.size()));
    // An empty INDEX is its count alone, with no offset size or offsets after it.
    if (objects.empty()) return b.b;
    b.u8(off_size);
    // INDEX offsets count from the byte before the data, so the first is 1.
    std::uint32_t off = 1;
    // Big-endian, in off_size bytes.
    auto put = [&](std::uint32_t v) {
        for (int k = int(off_size) - 1; k >= 0; --k) b.u8((v >> (8 * k)) & 0xFF);
    };
    put(off);
    // Each offset written here is the end of one object and the start of the next.
    for (const Blob& o : objects) put(off += std::uint32_t(o.size()));
    for (const Blob& o : objects) b.append(o);
    return b.b;
}

// Builds the parsed form directly, without the table reader. The index's data is a view into
// storage, so storage must outlive the index and stay unchanged.
Cff_Index make_index(const std::vector<Blob>& objects, Blob& storage) {
    storage = index_bytes(objects);
    Cff_Index idx{std::int64_t(objects.size()), {}, {}};
    std::uint32_t off = 1;
    idx.offsets.push_back(off);
    for (const Blob& o : objects) idx.offsets.push_back(off += std::uint32_t(o.size()));
    // off - 1 is the total size of the objects, which are the tail of the encoded bytes. With no
    // objects the view is empty.
    idx.data = Bytes(storage).subspan(storage.size() - (off - 1));
    return idx;
}

// DICT operand as a 5-byte integer, so sizes are known before offsets are.
void op_int(Buf& b, std::int32_t v) { b.u8(29).u32(std::uint32_t(v)); }

// A CFF table: header, Name, Top DICT, String and Global Subr INDEXes, CharStrings, Private
// DICT and local Subrs.
Blob cff_table(const std::vector<Blob>& charstrings, const std::vector<Blob>& gsubrs = {},
               const std::vector<Blob>& lsubrs = {}, const Blob& extra_top = {}) {
    const Blob name = index_bytes({{'T'}}), strings = index_bytes({}), globals = index_bytes(gsubrs);
    // Top DICT: CharStrings (6 bytes), Private (11 bytes), extra.
    const std::size_t top_len = 6 + 11 + extra_top.size();
    // Count, offset size, two 4-byte offsets, then the DICT itself.
    const std::size_t top_index = 2 + 1 + 8 + top_len;
    // The offset is needed before the DICT is encoded, which works because op_int has a fixed
    // size. With no extra entries or global subroutines it is 4 + 12 + 28 + 2 + 2 = 48.
    const std::size_t cs_off = 4 + name.size() + top_index + strings.size() + globals.size();
    const Blob cs = index_bytes(charstrings);
    const std::size_t priv_off = cs_off + cs.size();
    Buf priv;
    if (!lsubrs.empty()) {
        // The Subrs offset counts from the start of the Private DICT. This DICT is 5 + 1 = 6 bytes
        // long, so 6 points just past it, where the local INDEX is written.
        op_int(priv, 6);
        priv.u8(19);
    }
    Buf top;
    op_int(top, std::int32_t(cs_off));
    top.u8(17);
    // Private takes its size first and its offset second.
    op_int(top, std::int32_t(priv.size()));
    op_int(top, std::int32_t(priv_off));
    top.u8(18);
    // Extra entries come after the valid ones, so a test can repeat an operator already given.
    top.append(extra_top);
    Buf t;
    t.u8(1).u8(0).u8(4).u8(4).append(name).append(index_bytes({top.b})).append(strings).append(globals);
    // With no local subroutines the table still ends in a 2-byte empty INDEX, which no DICT entry
    // refers to.
    t.append(cs).append(priv.b).append(index_bytes(lsubrs));
    return t.b;
}

// state.outline points at the outline in the same object, so a Run must not be moved or copied;
// run therefore returns it on the heap.
struct Run {
    Outline outline;
    Cs_State state;
    bool ok = false;
};
// Replaces the subroutine fields of ctx with INDEXes that live just for this call. ctx is a copy,
// so the caller's own context never holds pointers to them.
std::unique_ptr<Run> run(const Blob& cs, const std::vector<Blob>& lsubrs = {}, const std::vector<Blob>& gsubrs = {},
                         Cs_Context ctx = {}) {
    auto r = std::make_unique<Run>();
    Blob ls, gs;
    Cff_Index li = make_index(lsubrs, ls), gi = make_index(gsubrs, gs);
    ctx.local_subrs = &li, ctx.global_subrs = &gi;
    ctx.local_subr_bias = subr_bias(li.count), ctx.global_subr_bias = subr_bias(gi.count);
    r->state.outline = &r->outline;
    r->ok = run_cs(ctx, r->state, Bytes(cs), 0);
    return r;
}

// One byte for -107 to 107, so 0 is 139, the byte the tests repeat to push zeros. Otherwise 28 and
// a big-endian 16-bit value: 333 is 28, 0x01, 0x4D. v must fit in 16 signed bits.
Blob num(int v) {
    if (v >= -107 && v <= 107) return {std::uint8_t(v + 139)};
    return {28, std::uint8_t((v >> 8) & 0xFF), std::uint8_t(v & 0xFF)};
}
Blob cat(std::initializer_list<Blob> parts) {
    Blob out;
    for (const Blob& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(ParseCff, IndexForms) {
    // The bias steps up at 1240 and 33900 subroutines; both sides of each step are checked.
    EXPECT_EQ(subr_bias(1239), 107);
    EXPECT_EQ(subr_bias(1240), 1131);
    EXPECT_EQ(subr_bias(33899), 1131);
    EXPECT_EQ(subr_bias(33900), 32768);
    Blob storage;
    Cff_Index empty = make_index({}, storage);
    EXPECT_EQ(cff_index_get(empty, 0).error(), Error::Malformed);
    // The second object is empty, which must read as a valid zero-length entry and differ from the
    // missing index 2.
    Cff_Index two = make_index({{1, 2}, {}}, storage);
    EXPECT_EQ(cff_index_get(two, 0)->size(), 2u);
    EXPECT_TRUE(cff_index_get(two, 1)->empty());
    EXPECT_EQ(cff_index_get(two, 2).error(), Error::Malformed);
    // Through a whole table: offset size 0 and 5, a last offset past the table.
    const Blob good = cff_table({{14}});
    ASSERT_TRUE(new_cff(Bytes(good), std::pmr::get_default_resource()));
    for (std::uint8_t bad_size : {0, 5}) {
        Blob bad = good;
        bad[4 + 2] = bad_size;  // the Name INDEX's offset size
        EXPECT_EQ(new_cff(Bytes(bad), std::pmr::get_default_resource()).error(), Error::Malformed);
    }
    Blob cut = good;
    // The table ends in the one-byte charstring and the 2-byte empty INDEX, so three bytes is the
    // smallest cut that reaches the charstring.
    cut.resize(cut.size() - 3);  // into the CharStrings data
    EXPECT_EQ(new_cff(Bytes(cut), std::pmr::get_default_resource()).error(), Error::Malformed);
}

TEST(ParseCff, TableHeaderAndTopDict) {
    auto err = [](const Blob& t) { return new_cff(Bytes(t), std::pmr::get_default_resource()).error(); };
    Blob v2 = cff_table({{14}});
    // Byte 0 is the major version.
    v2[0] = 2;
    EXPECT_EQ(err(v2), Error::Unsupported);
    Buf type1;
    op_int(type1, 1);
    type1.u8(12).u8(6);
    EXPECT_EQ(err(cff_table({{14}}, {}, {}, type1.b)), Error::Unsupported);
    // 50 operands before CharstringType: the 48th (value 2) is the one it sees.
    Buf many;
    for (int i = 0; i < 47; ++i) many.u8(139);
    // 139 encodes 0 and 141 encodes 2. If the operands after this one counted, the operator would
    // see 0.
    many.u8(141);
    many.u8(139).u8(139).u8(12).u8(6);
    EXPECT_TRUE(new_cff(Bytes(cff_table({{14}}, {}, {}, many.b)), std::pmr::get_default_resource()));
    // A real number before CharStrings makes its offset 0.
    Blob t = cff_table({{14}});
    auto c = new_cff(Bytes(t), std::pmr::get_default_resource());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->num_glyphs, 1);
    EXPECT_FALSE(c->is_cid);
    Buf real;
    // 30 starts a real number, the nibbles 1 and F are its digit and end mark, and 17 is a second
    // CharStrings operator, placed after the valid one.
    real.u8(30).u8(0x1F).u8(17);
    EXPECT_EQ(err(cff_table({{14}}, {}, {}, real.b)), Error::Malformed);
}

TEST(ParseCff, LocalSubroutinesThroughPrivateDict) {
    // With one subroutine the bias is 107, so operand -107 calls number 0. That moves to (0, 0),
    // draws a line to (10, 0) and returns.
    const Blob t = cff_table({cat({num(-107), {10}, {14}})}, {}, {cat({num(0), num(0), {21}, num(10), num(0), {5}, {11}})});
    auto c = new_cff(Bytes(t), std::pmr::get_default_resource());
    ASSERT_TRUE(c);
    ASSERT_EQ(c->local_subrs.count, 1);
    EXPECT_EQ(c->local_subr_bias, 107);
    // Takes the INDEXes and biases from the parsed font, so the run fails if the Private DICT was
    // not followed to its Subrs.
    Cs_Context ctx{.global_subrs = &c->global_subrs, .global_subr_bias = c->global_subr_bias,
                   .local_subrs = &c->local_subrs, .local_subr_bias = c->local_subr_bias};
    Outline o;
    Cs_State st;
    st.outline = &o;
    ASSERT_TRUE(run_cs(ctx, st, *cff_index_get(c->charstrings_index, 0), 0));
    ASSERT_EQ(o.points.size(), 2u);
    EXPECT_EQ(o.points[1].x, 10);
}

TEST(ParseCff, FdSelectFormats) {
    Buf f3;
    // Format 3 with two ranges: glyphs 0 to 9 use font DICT 2, glyphs 10 to 19 use 1, and 20 is
    // the closing sentinel. Glyphs from 20 on get 0.
    f3.u8(3).u16(2).u16(0).u8(2).u16(10).u8(1).u16(20);
    const std::pair<unsigned, unsigned> cases[] = {{9, 2}, {10, 1}, {19, 1}, {20, 0}, {65535, 0}, {0, 2}};
    for (auto [g, fd] : cases) EXPECT_EQ(fdselect_lookup(f3.view(), 0, std::uint16_t(g)), fd) << g;
    Buf f0;
    // Format 0 has one byte per glyph, so glyph 2 lies past the data and reads as 0.
    f0.u8(0).u8(3).u8(1);
    EXPECT_EQ(fdselect_lookup(f0.view(), 0, 0), 3);
    EXPECT_EQ(fdselect_lookup(f0.view(), 0, 1), 1);
    EXPECT_EQ(fdselect_lookup(f0.view(), 0, 2), 0);
    Buf f4;
    // Format 4 has the layout of format 3 with wider fields: one range from glyph 0 to 4 with font
    // DICT 7.
    f4.u8(4).u32(1).u32(0).u16(7).u32(5);
    EXPECT_EQ(fdselect_lookup(f4.view(), 0, 4), 7);
    EXPECT_EQ(fdselect_lookup(f4.view(), 0, 5), 0);
    // A start offset beyond the 15 bytes also gives 0.
    EXPECT_EQ(fdselect_lookup(f4.view(), 50, 5), 0);
}

TEST(ParseCff, Cff2TablesAndScalars) {
    // Header (5 bytes), top DICT, Global Subr INDEX, CharStrings, FDArray, one empty font DICT, vstore.
    auto build = [](bool with_fdarray, bool with_vstore) {
        Buf top;
        // Each operand is 5 bytes; the FDArray operator takes two bytes and the other two take
        // one.
        const std::size_t top_len = 6 + (with_fdarray ? 7 : 0) + (with_vstore ? 6 : 0);
        // The empty Global Subr INDEX is a 4-byte zero count in CFF2.
        const std::size_t gsubr = 5 + top_len, cs = gsubr + 4;
        const Blob charstrings = index_bytes({{}}, true);
        const std::size_t fda = cs + charstrings.size();
        const Blob fdarray = index_bytes({{}}, true);
        const std::size_t vstore = fda + fdarray.size();
        op_int(top, std::int32_t(cs));
        top.u8(17);
        if (with_fdarray) {
            op_int(top, std::int32_t(fda));
            top.u8(12).u8(36);
        }
        if (with_vstore) {
            op_int(top, std::int32_t(vstore));
            top.u8(24);
        }
        Buf t;
        // The FDArray and store bytes are written whatever the flags say; a flag removes just the
        // DICT entry that points at them.
        t.u8(2).u8(0).u8(5).u16(unsigned(top.size())).append(top.b).u32(0).append(charstrings).append(fdarray);
        // Store: length, format 1, region list offset, one data set (3 regions).
        Buf s;
        // The store header is 12 bytes, so the region list starts at 12; that list is 4 + 2 * 6 =
        // 16 bytes, so the data set starts at 28.
        s.u16(1).u32(12).u16(1).u32(28);
        // One axis, two regions: the first rises from 0 to a peak at 1, the second peaks at -1 and
        // ends at 0.
        s.u16(1).u16(2).u16(0).u16(0x4000).u16(0x4000).u16(0xC000).u16(0xC000).u16(0);
        // A data set with no items that names regions 0, 1 and 5.
        s.u16(0).u16(0).u16(3).u16(0).u16(1).u16(5);
        t.u16(unsigned(s.size())).append(s.b);
        return t.b;
    };
    const Blob full = build(true, true);
    auto c = new_cff2(Bytes(full), std::pmr::get_default_resource());
    ASSERT_TRUE(c) << name(c.error());
    EXPECT_EQ(c->num_glyphs, 1);
    EXPECT_EQ(c->fdarray.size(), 1u);
    EXPECT_EQ(c->default_num_regions, 3);
    std::pmr::vector<float> scalars;
    const float half[] = {0.5f};
    // At 0.5 the first region is halfway up its slope, and the second covers negative coordinates,
    // so it gives 0.
    cff2_compute_scalars(*c, 0, half, scalars);
    ASSERT_EQ(scalars.size(), 3u);
    EXPECT_EQ(scalars[0], 0.5f);
    EXPECT_EQ(scalars[1], 0.0f);
    EXPECT_EQ(scalars[2], 0.0f);  // region 5 does not exist
    const float one[] = {1.0f}, two[] = {0.5f, 0.5f};
    cff2_compute_scalars(*c, 0, one, scalars);
    EXPECT_EQ(scalars[0], 1.0f);
    // Two coordinates do not match the store's single axis, so even the region that gave 0.5 above
    // gives 0.
    cff2_compute_scalars(*c, 0, two, scalars);
    EXPECT_EQ(scalars[0], 0.0f);
    auto no_store = new_cff2(Bytes(build(true, false)), std::pmr::get_default_resource());
    ASSERT_TRUE(no_store);
    EXPECT_EQ(no_store->default_num_regions, 1);
    EXPECT_TRUE(no_store->region_counts.empty());
    EXPECT_EQ(new_cff2(Bytes(build(false, true)), std::pmr::get_default_resource()).error(), Error::Malformed);
    Blob v1 = full;
    v1[0] = 1;
    EXPECT_EQ(new_cff2(Bytes(v1), std::pmr::get_default_resource()).error(), Error::Unsupported);
    // A CFF2 INDEX count far beyond the bytes fails before its offsets are made.
    Blob huge = full;
    // The index is the header plus the top DICT, which is the high byte of the Global Subr count;
    // the count becomes 0x7F000000.
    huge[5 + 6 + 7 + 6] = 0x7F;
    EXPECT_EQ(new_cff2(Bytes(huge), std::pmr::get_default_resource()).error(), Error::Malformed);
    cff2_destroy(*c);
    EXPECT_EQ(c->num_glyphs, 0);
}

TEST(ParseCharstring, DrawsLinesAndHandlesWidth) {
    auto r = run({});
    EXPECT_TRUE(r->ok);
    EXPECT_TRUE(r->outline.points.empty());
    r = run(cat({num(0), num(0), {21}, num(100), num(0), {5}, num(0), num(100), {5}, {14}}));
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->outline.points.size(), 3u);
    EXPECT_EQ(r->outline.points[2].x, 100);
    EXPECT_EQ(r->outline.points[2].y, 100);
    // A contour end is the index of the contour's last point.
    EXPECT_EQ(r->outline.contour_ends, (std::pmr::vector<std::uint16_t>{2}));
    // Width first: 3 operands on the first rmoveto; a later one with 3 uses its last two.
    r = run(cat({num(50), num(10), num(20), {21}, num(1), num(5), num(6), {21}, {14}}));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->outline.points[0].x, 10);
    // Moves are relative, so the second point is (10 + 5, 20 + 6); its leading 1 is ignored.
    EXPECT_EQ(r->outline.points[1].x, 15);
    EXPECT_EQ(r->outline.points[1].y, 26);
}

TEST(ParseCharstring, CubicsBecomeQuadratics) {
    // A straight cubic 1000 units long with control points at its thirds: one quadratic.
    auto r = run(cat({num(0), num(0), {21}, num(333), num(0), num(334), num(0), num(333), num(0), {8}, {14}}));
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->outline.points.size(), 3u);
    EXPECT_FALSE(r->outline.points[1].on_curve);
    EXPECT_EQ(r->outline.points[1].y, 0);
    EXPECT_TRUE(r->outline.points[2].on_curve);
    EXPECT_EQ(r->outline.points[2].x, 1000);
    // A quarter circle of radius 1000 from (1000, 0) to (0, 1000): a few quadratics, every
    // point of the cubic within a unit and a half of them (half a unit, plus whole units).
    r = run(cat({num(1000), num(0), {21}, num(0), num(552), num(-448), num(448), num(-552), num(0), {8}, {14}}));
    ASSERT_TRUE(r->ok);
    const auto& pts = r->outline.points;
    ASSERT_GE(pts.size(), 5u);
    // One start point plus a control and an end point for each of at most eight quadratics; the
    // count is therefore odd.
    ASSERT_LE(pts.size(), 1u + 2u * 8u);
    ASSERT_EQ(pts.size() % 2, 1u);
    std::vector<std::array<double, 2>> curve;  // the quadratics, finely sampled
    for (std::size_t i = 0; i + 2 < pts.size(); i += 2) {
        ASSERT_TRUE(pts[i].on_curve && !pts[i + 1].on_curve && pts[i + 2].on_curve) << i;
        for (int k = 0; k <= 200; ++k) {
            const double t = k / 200.0, u = 1 - t;
            curve.push_back({u * u * pts[i].x + 2 * u * t * pts[i + 1].x + t * t * pts[i + 2].x,
                             u * u * pts[i].y + 2 * u * t * pts[i + 1].y + t * t * pts[i + 2].y});
        }
    }
    double worst = 0;
    for (int k = 0; k <= 400; ++k) {
        const double t = k / 400.0, u = 1 - t;
        // The same cubic in Bernstein form; the term for x at the end point is left out because
        // that x is 0.
        const double x = u * u * u * 1000 + 3 * u * u * t * 1000 + 3 * u * t * t * 552;
        const double y = 3 * u * u * t * 552 + 3 * u * t * t * 1000 + t * t * t * 1000;
        double nearest = 1e9;
        // Takes the distance to the nearest sample, not at equal t, because the pieces need not
        // run at the cubic's speed.
        for (const auto& q : curve) nearest = std::min(nearest, std::hypot(q[0] - x, q[1] - y));
        worst = std::max(worst, nearest);
    }
    EXPECT_LE(worst, 1.5);
    // A point far outside the 16-bit box range: stored whole, box clamped.
    const Blob big = {255, 0x27, 0x10, 0xB3, 0x33};  // 10000.7
    r = run(cat({num(30000), num(0), {21}, big, num(0), {5}, {14}}));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->outline.points[1].x, 40000);
    EXPECT_EQ(r->state.x_max, 32767);
}

TEST(ParseCharstring, StackAndSubroutineLimits) {
    Blob ops513, ops514;
    for (int i = 0; i < 513; ++i) ops513.push_back(139);
    ops514 = ops513;
    ops514.push_back(139);
    // The stack takes 513 operands and a 514th fails the run. The odd operand left over after the
    // line pairs is no error.
    EXPECT_TRUE(run(cat({ops513, {5}}))->ok);
    EXPECT_FALSE(run(cat({ops514, {5}}))->ok);
    // Subroutine i calls i + 1; the last returns.
    auto chain = [](int levels) {
        std::vector<Blob> subrs;
        // Subtracting 107 undoes the bias for these short lists.
        for (int i = 0; i < levels; ++i) subrs.push_back(i + 1 < levels ? cat({num(i + 1 - 107), {10}, {11}}) : Blob{11});
        return subrs;
    };
    // Ten nested calls are allowed and the eleventh fails.
    EXPECT_TRUE(run(cat({num(-107), {10}}), chain(10))->ok);
    EXPECT_FALSE(run(cat({num(-107), {10}}), chain(11))->ok);
    EXPECT_FALSE(run({10})->ok);                 // empty stack
    EXPECT_FALSE(run(cat({num(5), {10}}))->ok);  // no such subroutine
    // Global subroutines through their own bias.
    EXPECT_TRUE(run(cat({num(-107), {29}}), {}, {{11}})->ok);
}

TEST(ParseCharstring, HintMasksBlendAndVsindex) {
    Blob stems;
    for (int i = 0; i < 18; ++i) stems.push_back(139);
    // hstem with 9 pairs, then a 2-byte hint mask, then a move.
    auto r = run(cat({stems, {1}, {19, 0xFF, 0xFF}, num(7), num(0), {21}}));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->outline.points[0].x, 7);
    EXPECT_FALSE(run(cat({stems, {1}, {19, 0xFF}}))->ok);  // mask cut off
    // blend: value 10 with deltas 4 and 6 over two regions, count 1.
    std::pmr::vector<float> scalars = {0.5f, 1.0f};
    Cs_Context ctx{.is_cff2 = true, .num_regions = 2, .blend_active = true, .scalars = &scalars};
    // 10 + 4 * 0.5 + 6 * 1 = 18; blend leaves that one value as the x of the move.
    r = run(cat({num(10), num(4), num(6), num(1), {16}, num(0), {21}}), {}, {}, ctx);
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->outline.points[0].x, 18);
    // With blending off the deltas are still popped, and the default value 10 remains.
    ctx.blend_active = false;
    r = run(cat({num(10), num(4), num(6), num(1), {16}, num(0), {21}}), {}, {}, ctx);
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->outline.points[0].x, 10);
    // One value over two regions needs three operands below the count, and there are two.
    EXPECT_FALSE(run(cat({num(4), num(6), num(1), {16}}), {}, {}, ctx)->ok);  // too few operands
    EXPECT_FALSE(run(cat({num(0), {15}}))->ok);                               // vsindex in CFF
    EXPECT_FALSE(run(cat({num(1), {16}}))->ok);                               // blend in CFF
}

TEST(ParseCharstring, WorkIsBounded) {
    // Each subroutine level calls the next 200 times: 200^10 calls without a limit.
    std::vector<Blob> subrs;
    for (int i = 0; i < 10; ++i) {
        Blob body;
        for (int k = 0; k < 200; ++k) {
            // The first nine levels call the next one; the tenth draws 200 short lines.
            const Blob call = i + 1 < 10 ? cat({num(i + 1 - 107), {10}}) : cat({num(1), num(0), {5}});
            body.insert(body.end(), call.begin(), call.end());
        }
        body.push_back(11);
        subrs.push_back(body);
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Ten levels are within the nesting limit tested above, so the failure has to come from the
    // amount of work.
    auto r = run(cat({num(0), num(0), {21}, num(-107), {10}}), subrs);
    EXPECT_FALSE(r->ok);
    EXPECT_LE(r->outline.points.size(), 65535u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << "the work budget must end it";
}
