// The compositor IPC frame, both directions: the six bytes "i3-ipc", the payload length
// and the message type as unsigned 32-bit little-endian, then the payload. A request is
// at most 1 MiB; a reply or an event at most 64 MiB (the window list of tens of thousands
// of windows); events carry the event bit in their type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace compipc {

inline constexpr std::size_t header_size = 14;
inline constexpr std::uint32_t max_request = 1u << 20;
inline constexpr std::uint32_t max_reply = 64u << 20;
inline constexpr std::uint32_t event_bit = 0x80000000u;
inline constexpr char magic[6] = {'i', '3', '-', 'i', 'p', 'c'};

struct Header {
    std::uint32_t length = 0, type = 0;
};
enum class Header_Error : std::uint8_t { Bad_Magic, Too_Large };

void encode_header(char out[header_size], std::uint32_t type, std::uint32_t length);
// Checks the magic and the size cap of the frame's direction (max_request for what the
// compositor reads, max_reply for what its clients read): nothing is allocated for a
// header that fails.
std::expected<Header, Header_Error> decode_header(const char in[header_size], std::uint32_t max_length);
// A whole frame.
std::string encode(std::uint32_t type, std::string_view payload);

}  // namespace compipc
