// Messages written value by value from the caller's data.
#include "dbus/writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dbus {

namespace {

void fail(Writer& w, Error e) {
    if (w.out.error == Error::None) w.out.error = e;
}

// Room for `n` more bytes. The buffer doubles from a power of two, so that a large message's
// block is one the message buffers keep for the next (see `message_blocks`).
void room(Writer& w, std::size_t n) {
    Bytes& b = w.out.buf;
    if (b.capacity() - b.size() >= n) return;
    // With 100 bytes used of 128, asking for 40 gives 256, and asking for 1000 gives 2048. Growing
    // moves the block, which is why the writer remembers offsets and never pointers into it.
    b.reserve(std::bit_ceil(std::max(b.size() + n, 2 * b.capacity())));
}

// The view points into the message buffer, so it must be used before the next call to room or any
// append.
std::string_view expected_types(const Writer& w) {
    return {reinterpret_cast<const char*>(w.out.buf.data()) + w.at, w.end - w.at};
}

// The next type expected is `code`: taken, when the writer holds no error. An array whose
// element is complete starts its next element.
bool expect(Writer& w, char code) {
    if (w.out.error != Error::None) return false;
    // In "as", the first string moves `at` to the end; the next one finds an array innermost and
    // goes back to the 's'. A struct or variant at its end is not rewound, so one value too many
    // fails below.
    if (w.at == w.end && !w.open.empty() && w.open.back().code == 'a') w.at = w.open.back().element;
    if (w.at == w.end || w.out.buf[w.at] != static_cast<std::uint8_t>(code) || w.depth > max_depth) {
        fail(w, Error::Invalid_Message);
        return false;
    }
    ++w.at;
    return true;
}

template <class T>
void add_le(Writer& w, char code, T v) {
    if (!expect(w, code)) return;
    // Enough for the worst padding, one byte less than the type's size, plus the value.
    room(w, 2 * sizeof(T));
    put_pad(w.out, sizeof(T));
    // Lowest byte first: 0x01020304 is written as 04 03 02 01. Callers cast signed values to
    // unsigned of the same width.
    for (std::size_t i = 0; i < sizeof(T); ++i) w.out.buf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void add_text(Writer& w, char code, std::string_view s) {
    if (!expect(w, code)) return;
    if ((code == 'o' && !object_path_valid(s)) || !string_ok(s)) return fail(w, Error::Invalid_Message);
    room(w, 3 + 4 + s.size() + 1);
    Bytes& b = w.out.buf;
    // Rounds up to a multiple of four for the length. With 13 bytes used, "abc" has its length at
    // 16, its text at 20 and its NUL at 23. Nothing below writes the padding or the NUL, so both
    // rely on resize adding zeros.
    std::size_t at = (b.size() + 3) / 4 * 4;
    b.resize(at + 4 + s.size() + 1);
    put_u32_at(w.out, at, static_cast<std::uint32_t>(s.size()));
    // An empty view may have a null pointer, which memcpy must not be given.
    if (!s.empty()) std::memcpy(b.data() + at + 4, s.data(), s.size());
}

// Enters a container of the expected types from `at` (its code already taken) to `stop`.
void enter(Writer& w, Writer::Open o, std::size_t at, std::size_t end) {
    // Saves where the outer container goes on, so `w.at` must already stand past the whole type of
    // the one being entered.
    o.resume = w.at;
    o.stop = w.end;
    if (o.code != '{') ++w.depth;  // an entry's key and value lie as deep as its dict's
    w.open.push_back(o);
    w.at = at;
    w.end = end;
}

}  // namespace

Writer write_message(const Message& m, std::string_view body_signature) {
    Writer w;
    w.out.buf = Bytes(secret::Allocator<std::uint8_t>(message_blocks()));
    w.out.buf.reserve(std::bit_ceil(header_room(m, body_signature.size()) + 64));
    if (!m.body.empty() || !signature_valid(body_signature)) {
        w.out.error = Error::Invalid_Message;
        return w;
    }
    std::size_t sig_at = 0;
    // The body length is written as 0 for now, and finish_message patches it. `sig_at` receives
    // the place of the signature's text in the buffer.
    if (Error e = put_header(w.out, m, body_signature, 0, &sig_at); e != Error::None) {
        fail(w, e);
        return w;
    }
    w.body_start = w.out.buf.size();
    w.fds = m.fds;
    // From here the writer reads its expected types out of the header's own signature field. An
    // empty signature leaves `at` equal to `end`, so any value is refused.
    w.at = sig_at;
    w.end = sig_at + body_signature.size();
    return w;
}

void add_bool(Writer& w, bool v) {
    // A D-Bus boolean takes four bytes on the wire, hence the 32-bit 0 or 1.
    add_le(w, 'b', std::uint32_t{v ? 1u : 0u});
}
void add_u8(Writer& w, std::uint8_t v) {
    if (!expect(w, 'y')) return;
    room(w, 1);
    put_u8(w.out, v);
}
void add_i16(Writer& w, std::int16_t v) {
    add_le(w, 'n', static_cast<std::uint16_t>(v));
}
void add_u16(Writer& w, std::uint16_t v) {
    add_le(w, 'q', v);
}
void add_i32(Writer& w, std::int32_t v) {
    add_le(w, 'i', static_cast<std::uint32_t>(v));
}
void add_u32(Writer& w, std::uint32_t v) {
    add_le(w, 'u', v);
}
void add_i64(Writer& w, std::int64_t v) {
    add_le(w, 'x', static_cast<std::uint64_t>(v));
}
void add_u64(Writer& w, std::uint64_t v) {
    add_le(w, 't', v);
}
void add_double(Writer& w, double v) {
    add_le(w, 'd', std::bit_cast<std::uint64_t>(v));
}
void add_fd(Writer& w, Unix_Fd index) {
    add_le(w, 'h', static_cast<std::uint32_t>(index));
}
void add_string(Writer& w, std::string_view s) {
    add_text(w, 's', s);
}
void add_object_path(Writer& w, std::string_view path) {
    add_text(w, 'o', path);
}

void add_signature(Writer& w, std::string_view sig) {
    if (!expect(w, 'g')) return;
    room(w, 2 + sig.size());
    if (sig.size() > max_signature || !put_sig(w.out, sig)) fail(w, Error::Invalid_Message);
}

void add_bytes(Writer& w, std::span<const std::uint8_t> bytes) {
    if (!expect(w, 'a')) return;
    if (w.at == w.end || w.out.buf[w.at] != 'y') return fail(w, Error::Invalid_Message);
    // The element type is taken here too, because the whole array is written at once and no
    // container is opened.
    ++w.at;
    if (bytes.size() > max_array_bytes) return fail(w, Error::Too_Large);
    room(w, 3 + 4 + bytes.size());
    put_pad(w.out, 4);
    put_u32(w.out, static_cast<std::uint32_t>(bytes.size()));
    w.out.buf.insert(w.out.buf.end(), bytes.begin(), bytes.end());
}

void open_array(Writer& w) {
    if (!expect(w, 'a')) return;
    std::size_t element = w.at;
    // Measured before room can move the buffer that the view points into.
    std::size_t n = signature_first(expected_types(w), 0, true);
    room(w, 3 + 4 + 7);
    put_pad(w.out, 4);
    std::size_t length_at = w.out.buf.size();
    put_u32(w.out, 0);
    // This padding precedes `start` because D-Bus leaves it out of the array's byte count. It is
    // written even when no element follows.
    put_pad(w.out, static_cast<std::size_t>(alignment_of(static_cast<char>(w.out.buf[element]))));
    Writer::Open o{.code = 'a', .length_at = length_at, .start = w.out.buf.size(), .element = element};
    w.at = element + n;  // the outer types resume past the element type
    enter(w, o, element, element + n);
}

void open_entry(Writer& w) {
    if (!expect(w, '{')) return;
    // The view steps back one byte, as expect has already taken the '{' that signature_first must
    // see. For "{sv}" with its brace at 10, n is 4: the outer types resume at 14 and the entry's
    // own are bytes 11 and 12.
    std::size_t n = signature_first(std::string_view(expected_types(w).data() - 1, w.end - w.at + 1), 0, true);
    room(w, 7);
    put_pad(w.out, 8);
    std::size_t inner = w.at;
    w.at = inner - 1 + n;
    enter(w, Writer::Open{.code = '{'}, inner, inner - 1 + n - 1);
}

void open_struct(Writer& w) {
    if (!expect(w, '(')) return;
    // Starts at the '(' again, as open_entry does with its brace, so that n covers both
    // parentheses.
    std::size_t n = signature_first(std::string_view(expected_types(w).data() - 1, w.end - w.at + 1), 0, false);
    room(w, 7);
    put_pad(w.out, 8);
    std::size_t inner = w.at;
    w.at = inner - 1 + n;
    enter(w, Writer::Open{.code = '('}, inner, inner - 1 + n - 1);
}

void open_variant(Writer& w, std::string_view sig) {
    if (!expect(w, 'v')) return;
    if (sig.size() > max_signature || !single_complete_type(sig)) return fail(w, Error::Invalid_Message);
    room(w, 2 + sig.size());
    put_sig(w.out, sig);
    // The signature was just appended with a closing NUL, so its text starts that far back from
    // the end. The expected types are then read from the message, not from the caller's `sig`.
    std::size_t text = w.out.buf.size() - 1 - sig.size();
    enter(w, Writer::Open{.code = 'v'}, text, text + sig.size());
}

void close_container(Writer& w) {
    if (w.out.error != Error::None) return;
    if (w.open.empty()) return fail(w, Error::Invalid_Message);
    // A copy, because the entry is popped before its last fields are read.
    const Writer::Open o = w.open.back();
    // An array holds whole elements (or none); every other container all its types.
    if (w.at != w.end && !(o.code == 'a' && w.at == o.element)) return fail(w, Error::Invalid_Message);
    if (o.code == 'a') {
        // Counts from the first element: an "as" holding only "a" gives 4 + 1 + 1 = 6, and an
        // empty array 0.
        std::size_t bytes = w.out.buf.size() - o.start;
        if (bytes > max_array_bytes) return fail(w, Error::Too_Large);
        put_u32_at(w.out, o.length_at, static_cast<std::uint32_t>(bytes));
    }
    w.open.pop_back();
    if (o.code != '{') --w.depth;
    // The outer container goes on after this one's type; if it is an array now at its end, the
    // next value rewinds it.
    w.at = o.resume;
    w.end = o.stop;
}

std::expected<Bytes, Error> finish_message(Writer& w) {
    // Catches what no single call can see: a container still open, or types left over, as when
    // "su" got only its string.
    if (w.out.error == Error::None && (!w.open.empty() || w.at != w.end)) fail(w, Error::Invalid_Message);
    std::size_t body_len = w.out.buf.size() - w.body_start;
    if (w.out.error == Error::None && (body_len > max_message || w.out.buf.size() > max_message))
        fail(w, Error::Too_Large);
    if (w.out.error != Error::None) {
        // A message that failed may already hold the caller's data, so its bytes are zeroed before
        // the error is returned.
        secret::wipe(w.out.buf);
        return std::unexpected(w.out.error);
    }
    // Bytes 4 to 7 of a D-Bus header hold the body's length, known only now.
    put_u32_at(w.out, 4, static_cast<std::uint32_t>(body_len));
    // The buffer is moved out, so a writer can be finished only once.
    return std::move(w.out.buf);
}

}  // namespace dbus
