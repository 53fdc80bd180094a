// Colour profiles found in picture files: each container's walk, pieces, padding, and the
// places where a profile must not be looked for.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "apps/picdecode/picdecode.hpp"

using namespace picdecode;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Puts the most significant byte first, so be(b, 0x0102, 2) appends 01 02. PNG, JPEG and HEIF
// sizes use this order, WebP and the TIFF here the other one.
void be(Bytes* b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b->push_back(std::uint8_t(v >> (8 * i)));
}
void le(Bytes* b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(std::uint8_t(v >> (8 * i)));
}
void add(Bytes* b, const Bytes& more) { b->insert(b->end(), more.begin(), more.end()); }

// A profile-like run of bytes: 200 of them, each its index.
Bytes profile(std::size_t n = 200, std::uint8_t seed = 0) {
    Bytes p(n);
    // With 200 bytes and seed 0 no value repeats, so a piece put in the wrong place shows when the
    // profile is compared.
    for (std::size_t i = 0; i < n; ++i) p[i] = std::uint8_t(i + seed);
    return p;
}

void png_chunk(Bytes* b, std::string_view type, const Bytes& data) {
    // The length counts the data alone, without the type and CRC.
    be(b, data.size(), 4);
    add(b, text(type));
    add(b, data);
    be(b, 0, 4);  // the CRC is not looked at
}

Bytes png_with(bool iccp_after_idat) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_chunk(&b, "IHDR", Bytes(13, 0));
    // An iCCP chunk holds the profile's name, a zero that ends it, the compression method (0) and
    // then the zlib stream.
    Bytes iccp = text("P3");
    iccp.push_back(0), iccp.push_back(0);
    Bytes z(compressBound(200));
    // compressBound gives the largest size the stream could need; compress puts the real one in
    // zn, and the resize cuts the spare bytes off.
    uLongf zn = z.size();
    const Bytes p = profile();
    compress(z.data(), &zn, p.data(), p.size());
    z.resize(zn);
    add(&iccp, z);
    // PNG wants iCCP before the first IDAT, so an IDAT put here makes the profile one that must
    // not be found.
    if (iccp_after_idat) png_chunk(&b, "IDAT", Bytes(4, 0));
    png_chunk(&b, "iCCP", iccp);
    png_chunk(&b, "IDAT", Bytes(4, 0));
    png_chunk(&b, "IEND", {});
    return b;
}

// A JPEG whose profile comes in pieces (sequence number, count, bytes), in the order given.
Bytes jpeg_with(const std::vector<std::tuple<int, int, Bytes>>& pieces) {
    Bytes b{0xFF, 0xD8};
    for (const auto& [seq, n, data] : pieces) {
        b.push_back(0xFF), b.push_back(0xE2);
        // The segment length counts its own 2 bytes and 14 of header (12 of identifier, sequence
        // number, count): 86 for a piece of 70 bytes.
        be(&b, 2 + 14 + data.size(), 2);
        // The explicit 12 keeps the identifier's closing zero, which a view made from the bare
        // literal would drop.
        add(&b, text(std::string_view("ICC_PROFILE\0", 12)));
        b.push_back(std::uint8_t(seq)), b.push_back(std::uint8_t(n));
        add(&b, data);
    }
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    return b;
}

// The caller keeps from + n within the profile's 200 bytes.
Bytes part(std::size_t from, std::size_t n) {
    const Bytes p = profile();
    return Bytes(p.begin() + std::ptrdiff_t(from), p.begin() + std::ptrdiff_t(from + n));
}

Bytes webp_with_odd_chunk() {
    Bytes body = text("WEBP");
    // The chunk declares 3 bytes and a fourth, uncounted, pads it. A walk that steps by 3 would
    // take the pad for the start of "ICCP".
    add(&body, text("VP8X")), le(&body, 3, 4), add(&body, Bytes{1, 2, 3, 0});  // padded to even
    add(&body, text("ICCP")), le(&body, 200, 4), add(&body, profile());
    Bytes b = text("RIFF");
    le(&b, body.size(), 4);
    add(&b, body);
    return b;
}

// A little-endian TIFF: the profile in the first IFD, or only in a second one.
Bytes tiff_with(bool in_second) {
    Bytes b = text(std::string_view("II\x2A\0", 4));
    le(&b, 8, 4);
    // An IFD with one entry takes 2 + 12 + 4 = 18 bytes. The first starts at 8, so a second one
    // starts at 26, the offset passed as `next`.
    auto ifd = [&](bool with_profile, std::uint32_t next) {
        le(&b, 1, 2);
        le(&b, with_profile ? 34675 : 256, 2), le(&b, 7, 2), le(&b, with_profile ? 200 : 1, 4);
        le(&b, with_profile ? 100 : 0, 4);
        le(&b, next, 4);
    };
    ifd(!in_second, in_second ? 26 : 0);
    if (in_second) ifd(true, 0);
    // The zeros bring the file to 100 bytes, the offset the profile's entry gives.
    b.resize(100, 0);
    add(&b, profile());
    return b;
}

Bytes box(std::string_view type, const Bytes& payload, bool large = false, std::uint32_t high = 0) {
    Bytes b;
    // A 32-bit size of 1 says that a 64-bit size follows the type, which makes the header 16 bytes
    // instead of 8. `high` is that size's upper half, so 1 there claims more than 4 GiB.
    if (large) {
        be(&b, 1, 4), add(&b, text(type)), be(&b, high, 4), be(&b, 16 + payload.size(), 4);
    } else {
        be(&b, 8 + payload.size(), 4), add(&b, text(type));
    }
    add(&b, payload);
    return b;
}

Bytes heif_with(bool large_high) {
    Bytes colr = text("prof");
    add(&colr, profile());
    Bytes ipco = box("ipco", box("colr", colr));
    // meta starts with 4 bytes of version and flags before its child boxes.
    Bytes meta(4, 0);
    add(&meta, box("iprp", ipco));
    Bytes b = box("ftyp", text("heic"));
    add(&b, box("meta", meta, large_high, large_high ? 1 : 0));
    return b;
}

TEST(Icc_Profile, EachContainerAndItsTraps) {
    const Bytes whole = profile();
    struct Case {
        const char* what;
        Bytes file;
        bool found;
    };
    const Case cases[] = {
        {"PNG", png_with(false), true},
        {"PNG with iCCP after the image data", png_with(true), false},
        {"JPEG in three pieces out of order", jpeg_with({{2, 3, part(70, 70)}, {3, 3, part(140, 60)}, {1, 3, part(0, 70)}}),
         true},
        {"JPEG with piece 2 missing", jpeg_with({{1, 3, part(0, 70)}, {3, 3, part(140, 60)}}), false},
        {"JPEG with a piece of another count ignored",
         jpeg_with({{1, 2, part(0, 100)}, {2, 5, Bytes(9, 9)}, {2, 2, part(100, 100)}}), true},
        {"WebP with an odd chunk before", webp_with_odd_chunk(), true},
        {"TIFF", tiff_with(false), true},
        {"TIFF with the profile in a second IFD", tiff_with(true), false},
        {"HEIF", heif_with(false), true},
        {"HEIF with a 64-bit size over 4 GiB", heif_with(true), false},
        {"GIF", text("GIF89a and more bytes than that"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = icc_profile(c.file);
        EXPECT_EQ(p.has_value(), c.found);
        // The bytes are compared just when a profile is both there and expected; the line above
        // has already reported the other cases.
        if (p && c.found) EXPECT_EQ(*p, whole);
    }
}

TEST(Icc_Profile, TruncatedFilesNeverReadPastTheirEnd) {
    for (const Bytes& f : {png_with(false), jpeg_with({{1, 1, profile()}}), webp_with_odd_chunk(), tiff_with(false),
                           heif_with(false)}) {
        // Cuts each file at every length short of the whole. A cut behind the profile may still
        // give it, so what is checked is the size of the result, not its absence.
        for (std::size_t n = 0; n < f.size(); ++n) {
            const Bytes cut(f.begin(), f.begin() + std::ptrdiff_t(n));
            auto p = icc_profile(cut);
            if (p) EXPECT_LE(p->size(), 200u);
        }
    }
}

}  // namespace
