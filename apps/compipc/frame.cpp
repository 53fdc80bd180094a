/*
 * Writes and reads the frame header one byte at a time, so the result does not depend on the
 * machine's byte order.
 */
#include "apps/compipc/frame.hpp"

#include <cstring>

namespace compipc {

namespace {

// Lowest byte first: 300 is 0x12c and is stored as 2c 01 00 00.
void put_u32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const char* p) {
    std::uint32_t v = 0;
    // Where char is signed, a byte of 0x80 or more would otherwise be sign-extended and set all
    // the higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

}  // namespace

void encode_header(char out[header_size], std::uint32_t type, std::uint32_t length) {
    std::memcpy(out, magic, sizeof magic);
    put_u32(out + 6, length);
    put_u32(out + 10, type);
}

std::expected<Header, Header_Error> decode_header(const char in[header_size], std::uint32_t max_length) {
    if (std::memcmp(in, magic, sizeof magic) != 0) return std::unexpected(Header_Error::Bad_Magic);
    Header h{get_u32(in + 6), get_u32(in + 10)};
    if (h.length > max_length) return std::unexpected(Header_Error::Too_Large);
    return h;
}

std::string encode(std::uint32_t type, std::string_view payload) {
    std::string out(header_size, '\0');
    encode_header(out.data(), type, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

}  // namespace compipc
