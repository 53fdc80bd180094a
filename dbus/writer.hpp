// A message written straight from the caller's data: its header first, for a body signature
// given up front, then each value appended into the message's bytes as the caller makes it,
// checked against that signature on the way. No value tree is built, so a large body costs
// its bytes alone. The bytes are those `encode_message` writes for the same values.
//
//     Writer w = write_message(signal_message("/a", "org.example.B", "C"), "as");
//     open_array(w);
//     for (const std::string& name : names) add_string(w, name);
//     close_container(w);
//     auto bytes = finish_message(w);
//
// The first failure (a value the signature does not expect, refused text, a container left
// open) is kept in the writer; every later call does nothing and `finish_message` (or `send`)
// returns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "dbus/marshal.hpp"
#include "dbus/message.hpp"

namespace dbus {

struct Writer {
    Encoder out;  // the message's bytes so far, with the sticky error
    std::size_t body_start = 0;
    // The types still expected in the innermost container: bytes [at, end) of `out.buf`,
    // where the header's signature field or a variant's signature lies.
    std::size_t at = 0;
    std::size_t end = 0;
    struct Open {
        char code;                 // a, {, ( or v
        std::size_t length_at;     // an array's byte count, patched when it closes
        std::size_t start;         // an array's first element
        std::size_t element;       // where an array's element type starts
        std::size_t resume, stop;  // the outer container's `at` past this one, and its `end`
    };
    std::vector<Open> open;
    int depth = 0;         // of the value written next, as `encode_value` counts it
    std::vector<int> fds;  // the message's descriptors, for `send`
};

// `m` gives the header (its body left empty; `send` gives it the connection's next serial)
// and the descriptors its Unix_Fd values index; `body_signature` the types the body will
// hold, all of them.
Writer write_message(const Message& m, std::string_view body_signature);

void add_bool(Writer& w, bool v);
void add_u8(Writer& w, std::uint8_t v);
void add_i16(Writer& w, std::int16_t v);
void add_u16(Writer& w, std::uint16_t v);
void add_i32(Writer& w, std::int32_t v);
void add_u32(Writer& w, std::uint32_t v);
void add_i64(Writer& w, std::int64_t v);
void add_u64(Writer& w, std::uint64_t v);
void add_double(Writer& w, double v);
void add_string(Writer& w, std::string_view s);
void add_object_path(Writer& w, std::string_view path);
void add_signature(Writer& w, std::string_view sig);
void add_fd(Writer& w, Unix_Fd index);
void add_bytes(Writer& w, std::span<const std::uint8_t> bytes);  // a whole ay

// Containers: an array (its elements, or dict entries, follow), a dict entry, a struct, and a
// variant holding one value of `sig`. Each is ended by `close_container`.
void open_array(Writer& w);
void open_entry(Writer& w);
void open_struct(Writer& w);
void open_variant(Writer& w, std::string_view sig);
void close_container(Writer& w);

// The message's bytes, once every container is closed and the body holds all its types.
std::expected<Bytes, Error> finish_message(Writer& w);

// Finishes the message and sends it with the connection's next serial, as `send` of a
// Message does; the serial sent.
struct Connection;
std::expected<std::uint32_t, Error> send(Connection& c, Writer& w);

// A method return to `call`, its body written as above, and its sending: as `reply` of a
// body, one that could not be written is answered with an error reply in its place.
Writer write_reply(const Message& call, std::string_view body_signature);
Error reply(Connection& c, const Message& call, Writer& w);

}  // namespace dbus
