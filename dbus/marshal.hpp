// The wire encoding of values (little-endian out, either byte order in) and its reverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/value.hpp"

namespace dbus {

// A growable buffer with a sticky error: once set, every encode call does nothing.
struct Encoder {
    Bytes buf;
    Error error = Error::None;
};

void put_pad(Encoder& e, std::size_t n);
void put_u8(Encoder& e, std::uint8_t v);
void put_u16(Encoder& e, std::uint16_t v);
void put_u32(Encoder& e, std::uint32_t v);
void put_u64(Encoder& e, std::uint64_t v);
void put_u32_at(Encoder& e, std::size_t pos, std::uint32_t v);
bool put_str(Encoder& e, std::string_view s);  // the caller pads to 4 first
bool string_ok(std::string_view s);            // text the wire carries: valid UTF-8 without a NUL
bool put_sig(Encoder& e, std::string_view s);
void encode_value(Encoder& e, const Value& v, int depth);
// The two halves of `encode_value`, for a writer that sizes its buffer once for several
// values: where the encoding of `v` started at `pos` ends, every check made (a failure
// goes to `err`, which must be None on entry, else nothing is done); and the writing of a
// value that passed them into bytes from `pos` that are still zero, giving where it ends.
std::size_t encoded_end(const Value& v, std::size_t pos, int depth, Error& err);
std::size_t encode_checked(std::span<std::uint8_t> out, std::size_t pos, const Value& v);

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    bool big_endian = false;
    std::uint32_t fd_count = 0;  // descriptors the message declares; bounds every Unix_Fd
    int depth = 0;
    // What the decoded values may still take: each value its record (and its slot in the
    // list that holds it), strings and byte arrays their bytes. Decoding fails past it.
    std::size_t budget = SIZE_MAX;
};

bool r_align(Reader& r, std::size_t n);
bool r_u8(Reader& r, std::uint8_t& out);
bool r_u16(Reader& r, std::uint16_t& out);
bool r_u32(Reader& r, std::uint32_t& out);
bool r_u64(Reader& r, std::uint64_t& out);
bool r_str(Reader& r, std::size_t n, std::string& out);
bool r_string(Reader& r, std::string& out);
bool r_signature(Reader& r, std::string& out);
std::optional<Value> decode_value(Reader& r, std::string_view sig);
std::optional<Value> decode_array(Reader& r, std::string_view element_sig);

}  // namespace dbus
