/*
 * Turns raw font bytes into big-endian integers and table views, and error codes into text. The
 * sized readers share one template that advances the caller's cursor, so consecutive calls walk
 * the fields in order.
 */
#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

std::string_view name(Error e) {
    switch (e) {
        case Error::None: return "None";
        case Error::Out_Of_Memory: return "Out_Of_Memory";
        case Error::Malformed: return "Malformed";
        case Error::Unsupported: return "Unsupported";
        case Error::Missing_Table: return "Missing_Table";
        case Error::Bad_Glyph: return "Bad_Glyph";
    }
    return "?";
}

namespace {
template <class T, int W>
std::expected<T, Error> read_be(Reader& r) {
    // A failed read leaves pos where it was.
    if (r.pos < 0 || !fits(r.data, u64(r.pos), W)) return std::unexpected(Error::Malformed);
    const u8* p = r.data.data() + r.pos;
    u32 v = 0;
    for (int i = 0; i < W; ++i) v = (v << 8) | p[i];
    r.pos += W;
    // The cast gives i16 its sign: bytes FF FE make v 0xFFFE, returned as -2.
    return T(v);
}
}  // namespace

std::expected<std::uint8_t, Error> read_u8(Reader& r) { return read_be<u8, 1>(r); }
std::expected<std::uint16_t, Error> read_u16(Reader& r) { return read_be<u16, 2>(r); }
std::expected<std::int16_t, Error> read_i16(Reader& r) { return read_be<i16, 2>(r); }
std::expected<std::uint32_t, Error> read_u32(Reader& r) { return read_be<u32, 4>(r); }

std::expected<Bytes, Error> find_table(const Table_Index& index, Bytes font, Tag tag) {
    for (const Table_Record& rec : index.records) {
        if (rec.tag != tag) continue;
        // The first record with the tag decides: if its range fails, a later duplicate is not
        // tried.
        if (!fits(font, rec.offset, rec.length)) return std::unexpected(Error::Malformed);
        return font.subspan(rec.offset, rec.length);
    }
    return std::unexpected(Error::Missing_Table);
}

}  // namespace ostel::parse
