// Marshalling of values to and from the wire format.
#include "dbus/marshal.hpp"

#include <strings.h>
#include <algorithm>
#include <bit>
#include <cstring>

namespace dbus {

// Turns values into wire bytes and back. Encoding takes two passes: `measure` walks a value, makes
// the checks and works out where its encoding ends, then `Writer` fills a zeroed buffer of that
// size without checking again, so the two must agree on each position. Decoding goes through a
// `Reader` that carries position, depth and budget, with `decode_value` and `decode_array` calling
// each other down the signature. Padding is counted from the start of the buffer or of the
// reader's bytes, not from the value at hand. A failed read ends decoding and may leave the reader
// part of the way through.
void put_pad(Encoder& e, std::size_t n) {
    e.buf.resize((e.buf.size() + n - 1) / n * n, 0);
}

void put_u8(Encoder& e, std::uint8_t v) {
    e.buf.push_back(v);
}

namespace {

// Little-endian bytes of an integer, appended.
template <class T>
void put_le(Encoder& e, T v) {
    std::uint8_t b[sizeof(T)];
    // Shifting gives the same bytes on a host of either byte order: 0x0102 goes out as 02 01. No
    // padding is added, so callers align first.
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    e.buf.insert(e.buf.end(), b, b + sizeof(T));
}

}  // namespace

void put_u16(Encoder& e, std::uint16_t v) {
    put_le(e, v);
}

void put_u32(Encoder& e, std::uint32_t v) {
    put_le(e, v);
}

void put_u64(Encoder& e, std::uint64_t v) {
    put_le(e, v);
}

// Overwrites four bytes already in the buffer, for a length known only after what follows it is
// written. `pos + 4` must not pass the end, as nothing is resized or checked here.
void put_u32_at(Encoder& e, std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) e.buf[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ASCII without a NUL is looked at eight bytes at a time, the last eight as the word that
// ends the string.
bool string_ok(std::string_view s) {
    if (s.size() > max_string) return false;
    const char* p = s.data();
    std::size_t n = s.size(), i = 0;
    // Eight bytes from `at`, none past ASCII and none zero.
    auto plain = [p](std::size_t at) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        // A zero byte borrows in the subtraction and gets its top bit set, `& ~w` drops bytes
        // whose top bit was set anyway, and or-ing in `w` catches those past ASCII. Alone, 0x00
        // gives 0xff & 0xff, top bit set, and 0x41 gives 0x40 & 0xbe, which is 0. A borrow can
        // also flag the byte above a zero one, which doesn't matter for a yes or no answer.
        return ((w | ((w - ones) & ~w)) & highs) == 0;
    };
    if (n >= 8) {
        while (n - i >= 8 && plain(i)) i += 8;
        // Fewer than eight bytes left means each full word passed, so one overlapping word settles
        // the tail: with 13 bytes the loop covers 0 to 7 and this reads 5 to 12. If the loop
        // stopped early, at least eight are left and the byte loop below goes on from `i`.
        if (n - i < 8 && plain(n - 8)) return true;
    }
    for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == 0) return false;
        // What came before `i` is ASCII, so `i` is a character boundary and the rest can be
        // validated on its own. NUL is itself valid UTF-8, so it is searched for separately.
        if (c >= 0x80) return std::memchr(p + i, 0, n - i) == nullptr && utf8_valid(s.substr(i));
    }
    return true;
}

// A refused string leaves the buffer untouched and doesn't set `e.error`, so the caller has to act
// on the result. The length leaves out the closing NUL: "abc" becomes 3, its three bytes and a 0,
// eight bytes in all.
bool put_str(Encoder& e, std::string_view s) {
    if (!string_ok(s)) return false;
    put_u32(e, static_cast<std::uint32_t>(s.size()));
    e.buf.insert(e.buf.end(), s.begin(), s.end());
    e.buf.push_back(0);
    return true;
}

// The size is checked before it is narrowed to the single length byte. A one-byte length needs no
// padding before it, unlike that of a string.
bool put_sig(Encoder& e, std::string_view s) {
    if (s.size() > max_signature || !signature_valid(s)) return false;
    e.buf.push_back(static_cast<std::uint8_t>(s.size()));
    e.buf.insert(e.buf.end(), s.begin(), s.end());
    e.buf.push_back(0);
    return true;
}

namespace {

bool key_code(std::string_view s) {
    // `strchr` also finds the terminator of its list, so a NUL character would pass without the
    // last test.
    return s.size() == 1 && std::strchr("bdghinoqstuxy", s[0]) && s[0] != 0;
}

// The first multiple of `n` at or after `pos`: with 4, 5 gives 8 and 8 stays 8. `n` must not be
// zero.
std::size_t align_up(std::size_t pos, std::size_t n) {
    return (pos + n - 1) / n * n;
}

// Where the encoding of `v`, started at `pos`, ends, with every check the wire asks for
// made on the way (types against signatures, strings, paths, sizes, depth); the first
// failure goes to `err` and ends the walk.
std::size_t measure(const Value& v, std::size_t pos, int depth, Error& err) {
    // The position returned with a failure means nothing; callers test `err` after each nested
    // call.
    auto fail = [&](Error e) {
        err = e;
        return pos;
    };
    if (depth > max_depth) return fail(Error::Invalid_Message);
    // The numbers are the positions of the alternatives in `Value`, and `Writer::value` switches
    // on the same ones, so reordering the alternatives means changing both.
    switch (v.index()) {
        case 0:
            return fail(Error::Invalid_Message);
        case 2:
            return pos + 1;
        case 3:
        case 4:
            return align_up(pos, 2) + 2;
        // A bool takes four bytes on the wire, which is why it stands with the 32-bit integers.
        case 1:
        case 5:
        case 6:
        case 13:
            return align_up(pos, 4) + 4;
        case 7:
        case 8:
        case 9:
            return align_up(pos, 8) + 8;
        case 10: {
            const std::string& s = std::get<std::string>(v);
            if (!string_ok(s)) return fail(Error::Invalid_Message);
            // Padding to 4, the length, the text and its NUL: "abc" from 5 aligns to 8, the text
            // starts at 12 and the encoding ends at 16.
            return align_up(pos, 4) + 4 + s.size() + 1;
        }
        case 11: {
            const std::string& p = std::get<Object_Path>(v).path;
            if (!object_path_valid(p) || !string_ok(p)) return fail(Error::Invalid_Message);
            return align_up(pos, 4) + 4 + p.size() + 1;
        }
        case 12: {
            const std::string& g = std::get<Signature>(v).sig;
            if (g.size() > max_signature || !signature_valid(g)) return fail(Error::Invalid_Message);
            return pos + 1 + g.size() + 1;
        }
        case 14: {
            const Bytes& b = std::get<Bytes>(v);
            if (b.size() > max_array_bytes) return fail(Error::Too_Large);
            return align_up(pos, 4) + 4 + b.size();
        }
        case 15: {
            const Array& a = std::get<Array>(v);
            if (!single_complete_type(a.sig)) return fail(Error::Invalid_Message);
            // Elements start after the length and their own padding, which is there even for an
            // empty array and isn't part of its byte count. With 8-byte elements from 0, the
            // length takes 0 to 3 and the elements start at 8.
            std::size_t start = align_up(align_up(pos, 4) + 4, static_cast<std::size_t>(alignment_of(a.sig[0])));
            std::size_t at = start;
            // A list of strings, the commonest long one, checked without a walk per item.
            if (a.sig == "s" && depth < max_depth) {
                for (const Value& item : a.items) {
                    const std::string* s = std::get_if<std::string>(&item);
                    if (!s || !string_ok(*s)) return fail(Error::Invalid_Message);
                    at = align_up(at, 4) + 4 + s->size() + 1;
                    if (at - start > max_array_bytes) return fail(Error::Too_Large);
                }
                return at;
            }
            for (const Value& item : a.items) {
                // The wire carries the element signature once for the whole array and a reader
                // decodes each item by it, so an item of another type would be misread.
                if (!value_matches_sig(item, a.sig, depth + 1)) return fail(Error::Invalid_Message);
                at = measure(item, at, depth + 1, err);
                if (err != Error::None) return at;
                if (at - start > max_array_bytes) return fail(Error::Too_Large);
            }
            return at;
        }
        case 16: {
            const Dict& d = std::get<Dict>(v);
            if (!key_code(d.key_sig) || !single_complete_type(d.value_sig)) return fail(Error::Invalid_Message);
            // Entries align to 8 whatever their key, and the gaps between them count towards the
            // array's size. An entry of the string "a" and one byte, started at 8, ends at 15, and
            // the next starts at 16.
            std::size_t start = align_up(align_up(pos, 4) + 4, 8);
            std::size_t at = start;
            for (const Dict_Entry& entry : d.entries) {
                if (!value_matches_sig(entry.key, d.key_sig, depth + 1) ||
                    !value_matches_sig(entry.value, d.value_sig, depth + 1))
                    return fail(Error::Invalid_Message);
                at = measure(entry.key, align_up(at, 8), depth + 1, err);
                if (err == Error::None) at = measure(entry.value, at, depth + 1, err);
                if (err != Error::None) return at;
                if (at - start > max_array_bytes) return fail(Error::Too_Large);
            }
            return at;
        }
        case 17: {
            const Struct& s = std::get<Struct>(v);
            // The wire has no empty struct; `decode_value` refuses "()" as well.
            if (s.fields.empty()) return fail(Error::Invalid_Message);
            std::size_t at = align_up(pos, 8);
            for (const Value& f : s.fields) {
                at = measure(f, at, depth + 1, err);
                if (err != Error::None) return at;
            }
            return at;
        }
        case 18: {
            const Variant& box = std::get<Variant>(v);
            if (!box.value) return fail(Error::Invalid_Message);
            char sig[256];
            // A variant carries its content's signature in front. A 32-bit integer boxed at 0 puts
            // 1, 'u' and 0 in bytes 0 to 2, then the content aligns to 4 and ends at 8.
            std::size_t n = write_signature(sig, *box.value, 0);
            if (n == 0 || n > max_signature || !signature_valid(std::string_view(sig, n)))
                return fail(Error::Invalid_Message);
            return measure(*box.value, pos + 1 + n + 1, depth + 1, err);
        }
    }
    return fail(Error::Invalid_Message);
}

// Writes a value `measure` passed into `out` from `pos`, where the bytes are zero (the
// padding is left as it is); where it ends.
struct Writer {
    std::uint8_t* out;

    // Fixed-size numbers align to their own size, the rule `measure` spells out with literal
    // sizes. Skipped bytes aren't written, so they must be zero beforehand.
    template <class T>
    std::size_t le(std::size_t pos, T v) {
        pos = align_up(pos, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) out[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return pos + sizeof(T);
    }
    std::size_t str(std::size_t pos, std::string_view s) {
        pos = le(pos, static_cast<std::uint32_t>(s.size()));
        // The copy is skipped for empty text, whose data pointer may be null. The NUL isn't
        // written either: the zeroed buffer already holds it and the returned position steps over
        // it.
        if (!s.empty()) std::memcpy(out + pos, s.data(), s.size());
        return pos + s.size() + 1;
    }
    std::size_t sig(std::size_t pos, std::string_view s) {
        out[pos] = static_cast<std::uint8_t>(s.size());
        if (!s.empty()) std::memcpy(out + pos + 1, s.data(), s.size());
        return pos + 1 + s.size() + 1;
    }
    // An array's byte count, patched once its elements are written.
    std::size_t array(std::size_t pos, std::size_t align, auto&& elements) {
        std::size_t len_pos = align_up(pos, 4);
        std::size_t start = align_up(len_pos + 4, align);
        std::size_t end = elements(start);
        // Counted from `start`, so the padding after the length stays out, as in `measure`.
        // `len_pos` is already aligned, so `le` writes exactly there.
        le(len_pos, static_cast<std::uint32_t>(end - start));
        return end;
    }

    // Takes the same steps as `measure` without its checks, so the value must not change between
    // the passes and `out` must reach the measured end. A step that differed would shift what
    // follows or write past the buffer.
    std::size_t value(std::size_t pos, const Value& v) {
        switch (v.index()) {
            case 1:
                return le(pos, std::uint32_t{std::get<bool>(v) ? 1u : 0u});
            case 2:
                out[pos] = std::get<std::uint8_t>(v);
                return pos + 1;
            case 3:
                return le(pos, static_cast<std::uint16_t>(std::get<std::int16_t>(v)));
            case 4:
                return le(pos, std::get<std::uint16_t>(v));
            case 5:
                return le(pos, static_cast<std::uint32_t>(std::get<std::int32_t>(v)));
            case 6:
                return le(pos, std::get<std::uint32_t>(v));
            case 7:
                return le(pos, static_cast<std::uint64_t>(std::get<std::int64_t>(v)));
            case 8:
                return le(pos, std::get<std::uint64_t>(v));
            case 9:
                return le(pos, std::bit_cast<std::uint64_t>(std::get<double>(v)));
            case 10:
                return str(pos, std::get<std::string>(v));
            case 11:
                return str(pos, std::get<Object_Path>(v).path);
            case 12:
                return sig(pos, std::get<Signature>(v).sig);
            case 13:
                return le(pos, static_cast<std::uint32_t>(std::get<Unix_Fd>(v)));
            case 14: {
                const Bytes& b = std::get<Bytes>(v);
                pos = le(pos, static_cast<std::uint32_t>(b.size()));
                if (!b.empty()) std::memcpy(out + pos, b.data(), b.size());
                return pos + b.size();
            }
            case 15: {
                const Array& a = std::get<Array>(v);
                if (a.sig == "s")  // every item a string, as `measure` found
                    return array(pos, 4, [&](std::size_t at) {
                        for (const Value& item : a.items) at = str(at, *std::get_if<std::string>(&item));
                        return at;
                    });
                return array(pos, static_cast<std::size_t>(alignment_of(a.sig[0])), [&](std::size_t at) {
                    for (const Value& item : a.items) at = value(at, item);
                    return at;
                });
            }
            case 16: {
                const Dict& d = std::get<Dict>(v);
                return array(pos, 8, [&](std::size_t at) {
                    // The inner call writes the key and returns where it ends, which is where the
                    // value goes on from.
                    for (const Dict_Entry& entry : d.entries)
                        at = value(value(align_up(at, 8), entry.key), entry.value);
                    return at;
                });
            }
            case 17: {
                std::size_t at = align_up(pos, 8);
                for (const Value& f : std::get<Struct>(v).fields) at = value(at, f);
                return at;
            }
            case 18: {
                // The signature is built again, as `measure` hands on nothing but the end
                // position. It has already found the pointer non-null and the signature short
                // enough for `s`.
                const Value& inner = *std::get<Variant>(v).value;
                char s[256];
                std::size_t n = write_signature(s, inner, 0);
                return value(sig(pos, std::string_view(s, n)), inner);
            }
        }
        return pos;
    }
};

}  // namespace

std::size_t encoded_end(const Value& v, std::size_t pos, int depth, Error& err) {
    // An error already set passes through, so a caller can measure several values in a row and
    // test `err` once.
    if (err != Error::None) return pos;
    return measure(v, pos, depth, err);
}

std::size_t encode_checked(std::span<std::uint8_t> out, std::size_t pos, const Value& v) {
    return Writer{out.data()}.value(pos, v);
}

void encode_value(Encoder& e, const Value& v, int depth) {
    if (e.error != Error::None) return;
    // Padding counts from the start of `e.buf`, so measuring begins at its present size. Nothing
    // is added until the checks pass, and a failure leaves the buffer as it was.
    std::size_t start = e.buf.size();
    std::size_t end = encoded_end(v, start, depth, e.error);
    if (e.error != Error::None) return;
    e.buf.resize(end, 0);
    encode_checked(e.buf, start, v);
}

// Padding must lie inside the data and be zero. From 5 with `n` 8 it skips bytes 5 to 7; a nonzero
// byte among them fails the read.
bool r_align(Reader& r, std::size_t n) {
    std::size_t target = (r.pos + n - 1) / n * n;
    if (target > r.bytes.size()) return false;
    for (; r.pos < target; ++r.pos)
        if (r.bytes[r.pos] != 0) return false;
    return true;
}

namespace {

// Overloaded by record type, so that `append_wiped` serves both item lists and dict entries.
void wipe_moved(Value& v) {
    wipe_value(v);
}
void wipe_moved(Dict_Entry& e) {
    wipe_value(e.key);
    wipe_value(e.value);
}

// Appends a decoded value. When the list grows, the records it moved out of (a short string
// lives inside its record) are wiped before their block goes back.
template <class T>
void append_wiped(std::vector<T>& list, T&& item) {
    if (list.size() == list.capacity()) {
        std::vector<T> bigger;
        bigger.reserve(std::max<std::size_t>(4, list.capacity() * 2));
        // Both blocks have to exist at once: the records move over, the old ones are wiped, and
        // after the swap the old block is freed at the end of this scope. Left to `push_back`,
        // growth would free it without the wipe.
        for (T& x : list) bigger.push_back(std::move(x));
        for (T& x : list) wipe_moved(x);
        list.swap(bigger);
    }
    list.push_back(std::move(item));
}

template <class T>
bool r_int(Reader& r, T& out) {
    // A successful `r_align` leaves `pos` within the data, so the subtraction can't wrap.
    if (!r_align(r, sizeof(T)) || r.bytes.size() - r.pos < sizeof(T)) return false;
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // For a 16-bit value in bytes 01 02, little-endian shifts the second byte by 8 and gives
        // 0x0201, big-endian shifts the first and gives 0x0102.
        std::size_t k = r.big_endian ? sizeof(T) - 1 - i : i;
        v |= static_cast<T>(static_cast<T>(r.bytes[r.pos + i]) << (8 * k));
    }
    r.pos += sizeof(T);
    out = v;
    return true;
}

}  // namespace

bool r_u8(Reader& r, std::uint8_t& out) {
    if (r.pos >= r.bytes.size()) return false;
    out = r.bytes[r.pos++];
    return true;
}
bool r_u16(Reader& r, std::uint16_t& out) {
    return r_int(r, out);
}
bool r_u32(Reader& r, std::uint32_t& out) {
    return r_int(r, out);
}
bool r_u64(Reader& r, std::uint64_t& out) {
    return r_int(r, out);
}

bool r_str(Reader& r, std::size_t n, std::string& out) {
    // `n` leaves out the closing NUL, which has to be there too, hence `n + 1`. On any failure
    // here `out` and the position stay as they were.
    if (n > max_string || r.bytes.size() - r.pos < n + 1) return false;
    const char* p = reinterpret_cast<const char*>(r.bytes.data() + r.pos);
    std::string_view text(p, n);
    if (p[n] != '\0' || text.find('\0') != std::string_view::npos || !utf8_valid(text)) return false;
    out.assign(text);
    r.pos += n + 1;
    return true;
}

bool r_string(Reader& r, std::string& out) {
    std::uint32_t n;
    return r_u32(r, n) && r_str(r, n, out);
}

// `out` may already hold the text when the last check fails, so it counts only when the result is
// true.
bool r_signature(Reader& r, std::string& out) {
    std::uint8_t n;
    return r_u8(r, n) && r_str(r, n, out) && signature_valid(out);
}

namespace {

bool spend(Reader& r, std::size_t bytes) {
    // Compared before subtracting, so the budget can't wrap round to a huge one.
    if (bytes > r.budget) return false;
    r.budget -= bytes;
    return true;
}

// The string's bytes when they do not fit in the record itself (15 bytes do).
std::size_t heap_bytes(const std::string& s) {
    return s.size() < 16 ? 0 : s.size() + 1;
}

}  // namespace

std::optional<Value> decode_value(Reader& r, std::string_view sig) {
    // The record is charged before anything is decoded into it, so nesting can't outrun the
    // budget. `sig` should be one complete type, since for the simple ones just the first
    // character is looked at.
    if (r.depth > max_depth || sig.empty() || !spend(r, sizeof(Value))) return std::nullopt;
    switch (sig[0]) {
        case 'b': {
            std::uint32_t v;
            if (!r_u32(r, v) || v > 1) return std::nullopt;
            return Value(v == 1);
        }
        case 'y': {
            std::uint8_t v;
            if (!r_u8(r, v)) return std::nullopt;
            return Value(v);
        }
        case 'n':
        case 'q': {
            std::uint16_t v;
            if (!r_u16(r, v)) return std::nullopt;
            return sig[0] == 'n' ? Value(static_cast<std::int16_t>(v)) : Value(v);
        }
        case 'i':
        case 'u': {
            std::uint32_t v;
            if (!r_u32(r, v)) return std::nullopt;
            return sig[0] == 'i' ? Value(static_cast<std::int32_t>(v)) : Value(v);
        }
        case 'x':
        case 't':
        case 'd': {
            std::uint64_t v;
            if (!r_u64(r, v)) return std::nullopt;
            if (sig[0] == 'x') return Value(static_cast<std::int64_t>(v));
            if (sig[0] == 't') return Value(v);
            return Value(std::bit_cast<double>(v));
        }
        case 's': {
            std::string s;
            if (!r_string(r, s) || !spend(r, heap_bytes(s))) return std::nullopt;
            return Value(std::move(s));
        }
        case 'o': {
            std::string s;
            if (!r_string(r, s) || !object_path_valid(s) || !spend(r, heap_bytes(s))) return std::nullopt;
            return Value(Object_Path{std::move(s)});
        }
        case 'g': {
            std::string s;
            if (!r_signature(r, s) || !spend(r, heap_bytes(s))) return std::nullopt;
            return Value(Signature{std::move(s)});
        }
        case 'h': {
            std::uint32_t v;
            if (!r_u32(r, v) || v >= r.fd_count) return std::nullopt;
            return Value(static_cast<Unix_Fd>(v));
        }
        case 'v': {
            std::string inner_sig;
            if (!r_signature(r, inner_sig) || !single_complete_type(inner_sig)) return std::nullopt;
            ++r.depth;
            auto inner = decode_value(r, inner_sig);
            // Lowered before the result is tested, so that the depth is balanced on failure too.
            --r.depth;
            if (!inner) return std::nullopt;
            return Value(Variant(std::move(*inner)));
        }
        case '(': {
            if (sig.size() <= 2 || sig.back() != ')') return std::nullopt;
            if (!r_align(r, 8)) return std::nullopt;
            std::string_view inner = sig.substr(1, sig.size() - 2);
            Struct s;
            ++r.depth;
            std::size_t pos = 0;
            while (pos < inner.size()) {
                // Splits off one complete type at a time: inside "(a{sv}u)" the first call gives 5
                // for "a{sv}" and the second 1 for "u". A result of 0 leaves `field` empty and
                // fails the struct.
                std::size_t n = signature_first(inner.substr(pos), 0, false);
                std::optional<Value> field;
                if (n != 0) field = decode_value(r, inner.substr(pos, n));
                if (!field) {
                    --r.depth;
                    return std::nullopt;
                }
                append_wiped(s.fields, std::move(*field));
                pos += n;
            }
            --r.depth;
            return Value(std::move(s));
        }
        case 'a':
            return decode_array(r, sig.substr(1));
        default:
            return std::nullopt;
    }
}

std::optional<Value> decode_array(Reader& r, std::string_view element_sig) {
    // The element must be one type with nothing after it. A dict entry may stand only directly
    // inside an array, so `true` is passed here and false for struct fields.
    if (element_sig.empty() || signature_first(element_sig, 0, true) != element_sig.size()) return std::nullopt;
    std::uint32_t count;
    // `count` is in bytes, not elements, and leaves out the padding that follows it. That padding
    // is read even when `count` is 0.
    if (!r_u32(r, count) || count > max_array_bytes) return std::nullopt;
    if (!r_align(r, static_cast<std::size_t>(alignment_of(element_sig[0])))) return std::nullopt;
    if (r.bytes.size() - r.pos < count) return std::nullopt;
    std::size_t end = r.pos + count;
    // Byte arrays become `Bytes` in one copy, at one byte of budget each, where an `Array` would
    // pay for a whole record per byte.
    if (element_sig == "y") {
        if (!spend(r, count)) return std::nullopt;
        Bytes b(r.bytes.begin() + static_cast<std::ptrdiff_t>(r.pos),
                r.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        r.pos = end;
        return Value(std::move(b));
    }
    // Elements are read from a reader that ends at the array's end, so none can overrun it.
    Reader sub = r;
    // Cut at the end only, so positions, and with them alignment, still count from the start of
    // the original bytes.
    sub.bytes = r.bytes.first(end);
    ++sub.depth;
    // The element list grows by doubling: count what it may hold beside its elements.
    const std::size_t slot = element_sig[0] == '{' ? sizeof(Dict_Entry) : sizeof(Value);
    if (element_sig[0] == '{') {
        std::string_view key_sig = element_sig.substr(1, 1);
        // What lies between the one-letter key and the closing brace: "{sa{sv}}" has 8 characters,
        // so the key is "s" and the value the 8 - 3 = 5 characters "a{sv}".
        std::string_view value_sig = element_sig.substr(2, element_sig.size() - 3);
        Dict d{.key_sig = key_sig, .value_sig = value_sig};
        // Entries stay in wire order, and a repeated key gives a second entry, not an error.
        while (sub.pos < end) {
            if (d.entries.size() >= max_array_items || !r_align(sub, 8) || !spend(sub, slot)) return std::nullopt;
            auto key = decode_value(sub, key_sig);
            if (!key) return std::nullopt;
            auto value = decode_value(sub, value_sig);
            if (!value) return std::nullopt;
            append_wiped(d.entries, Dict_Entry{std::move(*key), std::move(*value)});
        }
        r.pos = end;
        // `sub` is a copy, so what it spent has to be carried back, or each array would start
        // again with the same budget. The depth was raised in the copy alone and needs no undoing.
        r.budget = sub.budget;
        return Value(std::move(d));
    }
    Array a{.sig = element_sig};
    // An item takes at least one byte and can't read past `end`, so the loop finishes exactly
    // there.
    while (sub.pos < end) {
        if (a.items.size() >= max_array_items || !spend(sub, slot)) return std::nullopt;
        auto item = decode_value(sub, element_sig);
        if (!item) return std::nullopt;
        append_wiped(a.items, std::move(*item));
    }
    r.pos = end;
    r.budget = sub.budget;
    return Value(std::move(a));
}

}  // namespace dbus
