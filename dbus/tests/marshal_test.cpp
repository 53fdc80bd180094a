/*
 * Encodes D-Bus values to wire bytes and decodes them again, and checks the rules for signatures,
 * names and typed access that go with this. Valid values go through encode, value_signature and
 * decode and must come back equal; a table of hex strings pins the exact bytes, so that an encoder
 * and decoder wrong in the same way do not pass. Malformed values and malformed bytes must be
 * refused, at the exact limits of size, count and depth where there is one. The tests share no
 * state and need no running bus. The last one feeds pseudo-random bytes to the decoder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dbus/marshal.hpp"

namespace {

using namespace dbus;

// Two lower-case digits a byte without separators, high half first: 0xab gives "ab". The wire
// table compares text, so its strings must be written the same way.
std::string hex(std::span<const std::uint8_t> b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Spaces are dropped before the digits are paired, so the literals below may be grouped by field.
// A single digit left over at the end is ignored.
Bytes unhex(std::string_view s) {
    Bytes out;
    std::string clean;
    for (char c : s)
        if (c != ' ') clean += c;
    for (std::size_t i = 0; i + 1 < clean.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(clean.substr(i, 2), nullptr, 16)));
    return out;
}

// The offset puts zero bytes before the value, since padding is counted from the start of the
// buffer: the same value can encode to different bytes at offset 0 and 1. A refusal shows in the
// returned encoder's error, which the caller has to check.
Encoder encode(const Value& v, std::size_t offset = 0) {
    Encoder e;
    e.buf.assign(offset, 0);
    encode_value(e, v, 0);
    return e;
}

// Reading starts at the offset inside the whole buffer, so that padding falls where the encoder
// put it. Bytes left over after the value count as failure too, so a result means the input was
// used up exactly.
std::optional<Value> decode(std::span<const std::uint8_t> bytes, std::string_view sig, std::size_t offset = 0,
                            bool big = false, std::uint32_t fds = 0) {
    Reader r{.bytes = bytes, .pos = offset, .big_endian = big, .fd_count = fds};
    auto v = decode_value(r, sig);
    if (v && r.pos != bytes.size()) return std::nullopt;
    return v;
}

// `depth` arrays, one in another, the innermost holding `v` of signature `sig`.
Value nested_arrays(int depth, Value v = std::int32_t{7}, std::string sig = "i") {
    // The array takes the signature before the letter is put in front, so it names its items and
    // not itself. From "i" with depth 2, the inner array has "i", the outer "ai", and the whole
    // value has the signature "aai".
    for (int i = 0; i < depth; ++i) {
        Array a{.sig = sig};
        a.items.push_back(std::move(v));
        v = Value(std::move(a));
        sig = "a" + sig;
    }
    return v;
}

// Each value is wrapped in a variant here, so callers pass it plain; one that is a variant already
// would end up wrapped twice.
Value sv_dict(std::initializer_list<std::pair<std::string, Value>> entries) {
    Dict d{.key_sig = "s", .value_sig = "v"};
    for (auto& [k, v] : entries) d.entries.push_back({Value(k), variant(v)});
    return Value(std::move(d));
}

// The expected bytes start right after the offset, so padding the value itself causes is part of
// them.
struct Wire_Case {
    const char* what;
    Value value;
    std::size_t offset;  // bytes already in the buffer
    const char* bytes;   // the encoded bytes after the offset, hex
};

// Checks every case in both directions: the encoder must write exactly these bytes, and decoding
// them with the signature derived from the value must give an equal value.
TEST(Marshal, WireFormTable) {
    std::vector<Wire_Case> cases;
    cases.push_back({"bool", Value(true), 0, "01000000"});
    // A byte needs no alignment, so nothing is written between position 1 and the value.
    cases.push_back({"byte after a byte", Value(std::uint8_t{0xab}), 1, "ab"});
    // One zero byte moves position 1 to 2; -2 is 0xfffe, written low byte first as fe ff.
    cases.push_back({"i16 pads to 2", Value(std::int16_t{-2}), 1, "00feff"});
    cases.push_back({"u32 pads to 4", Value(std::uint32_t{0x01020304}), 1, "00000004030201"});
    // Five zero bytes bring position 3 to 8, then the eight bytes of -1 follow.
    cases.push_back({"i64 pads to 8", Value(std::int64_t{-1}), 3, "0000000000ffffffffffffffff"});
    cases.push_back({"f64 bits", Value(1.0), 0, "000000000000f03f"});
    // The length 2 does not count the closing NUL, which is written all the same.
    cases.push_back({"string", Value(std::string("ab")), 0,
                     "020000006162"
                     "00"});
    // A path is laid out as a string: two bytes of padding from 2 to 4, the length 2, "/a" and a
    // NUL.
    cases.push_back({"object path", object_path("/a"), 2, "0000020000002f6100"});
    // A signature's length is a single byte, so unlike a string it needs no padding even at
    // position 3.
    cases.push_back({"signature", signature("a{sv}"), 3, "05617b73767d00"});
    // The value on the wire is an index, not a descriptor. Decoding below declares three
    // descriptors, so 2 is the last index accepted.
    cases.push_back({"fd index", Value(Unix_Fd{2}), 0, "02000000"});
    cases.push_back({"bytes", Value(Bytes{1, 2, 3}), 0, "03000000010203"});
    // The padding to the first item is written even when there is none: four bytes of count, then
    // four zeros up to position 8, which the count of 0 leaves out.
    cases.push_back({"empty array of int64 pads to 8", Value(Array{.sig = "x"}), 0, "0000000000000000"});
    // Strings align to 4, and the position after the count is 4 already.
    cases.push_back({"empty array of strings adds no padding", Value(Array{.sig = "s"}), 0, "00000000"});
    // The count is in bytes, not items: two items of two bytes give 4.
    cases.push_back({"array of u16",
                     Value(Array{.sig = "q", .items = {Value(std::uint16_t{1}), Value(std::uint16_t{2})}}), 0,
                     "0400000001000200"});
    // Four bytes of padding bring the struct from 4 to 8. Its byte is followed by three more,
    // because the u32 aligns to 4 within the struct.
    cases.push_back({"struct pads to 8", Value(Struct{{Value(std::uint8_t{1}), Value(std::uint32_t{2})}}), 4,
                     "00000000"
                     "01000000"
                     "02000000"});
    // The content's signature comes first as 01 73 00. That ends at position 3, so one zero byte
    // follows before the string's length at 4.
    cases.push_back({"variant of string", variant(Value(std::string("ab"))), 0,
                     "017300"
                     "00"
                     "020000006162"
                     "00"});
    // The count 0x0a covers the entry only, not the four bytes of padding before it: 6 for the key
    // (length, "k", NUL), 3 for the variant's signature "y" and 1 for the byte, 10 in all.
    cases.push_back({"dict entries align to 8", sv_dict({{"k", Value(std::uint8_t{5})}}), 0,
                     "0a000000"
                     "00000000"
                     "010000006b00"
                     "017900"
                     "05"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder e = encode(c.value, c.offset);
        ASSERT_EQ(e.error, Error::None);
        EXPECT_EQ(hex(std::span(e.buf).subspan(c.offset)), std::string(c.bytes));
        std::string sig;
        ASSERT_TRUE(value_signature(sig, c.value, 0));
        // The whole buffer goes in together with the offset; cutting the first bytes off would
        // shift the alignment.
        auto back = decode(e.buf, sig, c.offset, false, 3);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.value);
    }
}

// Values at the ends of their ranges, empty ones and nested ones must come back equal. A variant
// inside a variant has to keep both layers, and 64 arrays in one another is the deepest nesting
// accepted.
TEST(Marshal, RoundTripsEveryMember) {
    Dict nested{.key_sig = "s", .value_sig = "a{sv}"};
    nested.entries.push_back({Value(std::string("org.freedesktop.appearance")),
                              sv_dict({{"color-scheme", Value(std::uint32_t{1})},
                                       {"accent-color", Value(Struct{{Value(0.1), Value(0.2), Value(0.3)}})}})});
    std::vector<Value> values = {
        Value(false),
        Value(std::uint8_t{255}),
        Value(std::int16_t{-32768}),
        Value(std::uint16_t{65535}),
        Value(std::int32_t{-5}),
        Value(std::uint32_t{4000000000u}),
        Value(std::int64_t{INT64_MIN}),
        Value(std::uint64_t{UINT64_MAX}),
        Value(-0.25),
        Value(std::string("héllo ✓")),
        Value(std::string("org.example.Item/héllo ✓ and then sixteen ASCII bytes")),
        Value(std::string()),
        object_path("/org/a_b/c9"),
        signature("a(sa{sv})"),
        Value(Unix_Fd{0}),
        Value(Bytes{}),
        Value(std::move(nested)),
        Value(Struct{{Value(std::string("x")), variant(variant(Value(std::int16_t{3})))}}),
        Value(Array{.sig = "(si)", .items = {Value(Struct{{Value(std::string("a")), Value(std::int32_t{1})}})}}),
        nested_arrays(64),
        nested_arrays(64, Value(std::string("deepest")), "s"),
        // Lists of strings of every length about a word's, ending in ASCII or not.
        Value(Array{.sig = "s",
                    .items = {Value(std::string()), Value(std::string("a")), Value(std::string("seven b")),
                              Value(std::string("eight by")), Value(std::string("ten bytes\xc3\xa9")),
                              Value(std::string("sixteen bytes ab")), Value(std::string("\xe2\x9c\x93 nine by")),
                              Value(std::string("org.example.Item4095"))}}),
        Value(Array{.sig = "s"}),
    };
    // Different starting positions change how much padding comes before the values, so a decoder
    // that counts from the value instead of the buffer fails at 1 or 3.
    for (std::size_t offset : {0u, 1u, 3u}) {
        for (const Value& v : values) {
            Encoder e = encode(v, offset);
            ASSERT_EQ(e.error, Error::None) << v.index();
            std::string sig;
            ASSERT_TRUE(value_signature(sig, v, 0));
            // One descriptor is declared, just enough for the index 0 in the list.
            auto back = decode(e.buf, sig, offset, false, 1);
            ASSERT_TRUE(back.has_value()) << sig;
            EXPECT_EQ(*back, v) << sig;
        }
    }
}

// Element signatures up to seven bytes live in the value's record, longer ones on the heap:
// arrays of each, copied, moved and assigned over one another, keep their signature and
// encode to the same bytes.
TEST(Marshal, ElementSignaturesOfEveryLengthSurviveCopiesAndMoves) {
    const std::string long_struct = "(" + std::string(200, 'y') + ")";
    std::vector<Value> arrays;
    // Lengths 1, 7, 8, 9 and 202: both sides of the seven-byte border and one far beyond it.
    for (std::string sig : {"y", "(yyyyy)", "(yyyyyy)", "(yyyyyyy)", long_struct.c_str()}) {
        Struct item;
        // One field for each letter between the parentheses: "(yyyyy)" has 7 characters and gets 5
        // fields. For "y" the struct is not used.
        item.fields.assign(sig.size() - (sig.size() > 1 ? 2 : 0), Value(std::uint8_t{7}));
        Array a{.sig = sig};
        a.items.push_back(sig == "y" ? Value(std::uint8_t{7}) : Value(std::move(item)));
        arrays.push_back(Value(std::move(a)));
    }
    for (const Value& from : arrays) {
        // Encoded before any copy is made, so that a copy spoiling its source shows as a
        // difference.
        const Bytes want = encode(from).buf;
        // Every array is put over every other, itself included, so a short signature replaces a
        // long one and the other way round.
        for (const Value& over : arrays) {
            Value copy = over;
            // The three ways a value can take over a signature: copy assignment here, move
            // assignment from a temporary, then move construction. The last one empties `copy`, so
            // only `moved` and `built` are compared.
            copy = from;
            Value moved = over;
            moved = Value(from);
            Value built(std::move(copy));
            for (const Value* v : {&moved, &built}) {
                EXPECT_EQ(*v, from);
                EXPECT_EQ(std::get<Array>(*v).sig, std::get<Array>(from).sig);
                EXPECT_EQ(hex(encode(*v).buf), hex(want));
            }
        }
    }
    // The dict's value signature goes through the same: swapping a 202-byte signature with the
    // one-byte "v" moves each into a record that held the other kind.
    Dict d{.key_sig = "s", .value_sig = long_struct};
    Dict other = d;
    other.value_sig = "v";
    std::swap(d, other);
    EXPECT_EQ(d.value_sig, "v");
    EXPECT_EQ(other.value_sig, long_struct);
}

TEST(Marshal, BigEndianDecodesLikeLittleEndian) {
    // (nuxa{sq}) written by a big-endian peer.
    Bytes be = unhex("fffe 0000 00000007 0000000000000009 00000008 00000000 00000001 6b00 0003");
    // The bytes are -2, two of padding, 7, then 9 at position 8. The dict's count 8 stands at 16,
    // four bytes of padding lead to its entry at 24, and the entry is the key "k" in 6 bytes and
    // the value 3 in 2.
    auto v = decode(be, "(nuxa{sq})", 0, true);
    ASSERT_TRUE(v.has_value());
    Dict d{.key_sig = "s", .value_sig = "q"};
    d.entries.push_back({Value(std::string("k")), Value(std::uint16_t{3})});
    Value want(Struct{{Value(std::int16_t{-2}), Value(std::uint32_t{7}), Value(std::int64_t{9}), Value(std::move(d))}});
    EXPECT_EQ(*v, want);
    // The encoder writes little-endian, so the two byte orders meet only in the decoded values,
    // not in their bytes.
    Encoder le = encode(want);
    auto v2 = decode(le.buf, "(nuxa{sq})");
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(*v2, *v);
}

// Each value can be built in memory but has no valid wire form, so the encoder itself has to
// refuse it.
TEST(Marshal, EncoderRefusals) {
    struct Case {
        const char* what;
        Value value;
        Error error;
    };
    std::vector<Case> cases;
    cases.push_back({"nil", Value(), Error::Invalid_Message});
    // The length is given because a string built from the bare literal would end at the NUL and be
    // valid.
    cases.push_back({"NUL in string", Value(std::string("a\0b", 3)), Error::Invalid_Message});
    // c3 opens a two-byte letter, and 28 cannot continue it.
    cases.push_back({"invalid UTF-8", Value(std::string("\xc3\x28")), Error::Invalid_Message});
    // c0 af would be "/" spelled in two bytes; UTF-8 allows only the shortest form.
    cases.push_back({"overlong UTF-8", Value(std::string("\xc0\xaf")), Error::Invalid_Message});
    // These three bytes spell U+D800, a surrogate, which UTF-8 does not allow.
    cases.push_back({"surrogate", Value(std::string("\xed\xa0\x80")), Error::Invalid_Message});
    // Past the first words of ASCII, which are looked at eight bytes at a time.
    cases.push_back({"NUL after ASCII", Value(std::string("abcdefghijklmnop\0q", 18)), Error::Invalid_Message});
    // The NUL is the eighth byte, the last one of the first eight looked at together.
    cases.push_back({"NUL ending a word", Value(std::string("abcdefg\0", 8)), Error::Invalid_Message});
    cases.push_back(
        {"NUL after a two-byte letter", Value(std::string("abcdefgh\xc3\xa9\0", 11)), Error::Invalid_Message});
    cases.push_back(
        {"invalid UTF-8 after ASCII", Value(std::string("abcdefghijklmnop\xc3\x28")), Error::Invalid_Message});
    cases.push_back(
        {"a lone continuation byte after ASCII", Value(std::string("abcdefgh\x80xyzxyzxy")), Error::Invalid_Message});
    cases.push_back(
        {"NUL in a string inside a variant inside a dict",
         Value(Dict{.key_sig = "s",
                    .value_sig = "v",
                    .entries = {{Value(std::string("k")), variant(Value(std::string("abcdefghij\0", 11)))}}}),
         Error::Invalid_Message});
    cases.push_back({"bad path", object_path("/a//b"), Error::Invalid_Message});
    cases.push_back({"trailing slash", object_path("/a/"), Error::Invalid_Message});
    // A dict's key must be a basic type, and a variant is not one.
    cases.push_back({"bad signature", signature("a{vs}"), Error::Invalid_Message});
    cases.push_back({"item of the wrong type",
                     Value(Array{.sig = "s", .items = {Value(std::string("a")), Value(std::uint32_t{1})}}),
                     Error::Invalid_Message});
    // An array has exactly one item type. With no items to disagree with it, only the check of the
    // signature itself can refuse this.
    cases.push_back({"array of two types", Value(Array{.sig = "si"}), Error::Invalid_Message});
    cases.push_back({"dict with variant key", Value(Dict{.key_sig = "v", .value_sig = "s"}), Error::Invalid_Message});
    cases.push_back({"empty struct", Value(Struct{}), Error::Invalid_Message});
    cases.push_back({"empty variant", Value(Variant{}), Error::Invalid_Message});
    // One more than the 64 levels that round-trip above.
    cases.push_back({"arrays 65 deep", nested_arrays(65), Error::Invalid_Message});
    cases.push_back(
        {"arrays of strings 65 deep", nested_arrays(65, Value(std::string("x")), "s"), Error::Invalid_Message});
    // Twelve bytes leave four after the first eight, and the NUL is among them, so a check of full
    // words alone would miss it.
    cases.push_back({"NUL in the last word", Value(std::string("abcdefghij\0k", 12)), Error::Invalid_Message});
    cases.push_back(
        {"a lone continuation byte in the last word", Value(std::string("abcdefghijk\x80")), Error::Invalid_Message});
    // Lists of strings are checked item by item as every other value is.
    for (std::string bad : {std::string("abcdefghij\0k", 12), std::string("abcdefghijk\x80"), std::string("\xc3\x28")})
        cases.push_back({"a bad string in a list",
                         Value(Array{.sig = "s", .items = {Value(std::string("fine")), Value(std::move(bad))}}),
                         Error::Invalid_Message});
    // Both items hold the same text; only the type differs, and the array's signature decides.
    cases.push_back({"an object path in a list of strings",
                     Value(Array{.sig = "s", .items = {Value(std::string("/a")), object_path("/a")}}),
                     Error::Invalid_Message});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode(c.value).error, c.error);
    }
    // The error is sticky: later values write nothing.
    Encoder e;
    // Without the sticky error the valid number after the nil would write four bytes, and the
    // buffer would look like a good message.
    encode_value(e, Value(), 0);
    encode_value(e, Value(std::uint32_t{1}), 0);
    EXPECT_TRUE(e.buf.empty());
}

// The largest byte array passes and one byte more is refused. The limit covers the content only,
// so the buffer is larger by the four bytes of the count.
TEST(Marshal, ByteArrayLimit) {
    Bytes big(max_array_bytes, 0x5a);
    Encoder e = encode(Value(std::move(big)));
    EXPECT_EQ(e.error, Error::None);
    EXPECT_EQ(e.buf.size(), max_array_bytes + 4);
    auto back = decode(e.buf, "ay");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::get<Bytes>(*back).size(), max_array_bytes);
    e = Encoder{};
    Bytes over(max_array_bytes + 1, 0);
    EXPECT_EQ(encode(Value(std::move(over))).error, Error::Too_Large);
    // An array of byte arrays whose encoding passes the byte limit.
    Array a{.sig = "ay"};
    // Each half is well under the limit, but each also brings its own four-byte count, and the sum
    // of both goes past it.
    a.items.assign(2, Value(Bytes(max_array_bytes / 2, 1)));
    EXPECT_EQ(encode(Value(std::move(a))).error, Error::Too_Large);
}

TEST(Marshal, SignatureLimits) {
    // A signature's length is held in one byte, so 255 is the most it can state.
    std::string s255(255, 'y'), s256(256, 'y');
    EXPECT_EQ(encode(signature(s255)).error, Error::None);
    EXPECT_EQ(encode(signature(s256)).error, Error::Invalid_Message);
    // A variant whose content's signature is 255 bytes encodes; 256 bytes cannot.
    Struct wide;
    // 253 fields and two parentheses make a signature of 255 bytes; the field added next makes it
    // 256.
    wide.fields.assign(253, Value(std::uint8_t{0}));
    EXPECT_EQ(encode(variant(Value(wide))).error, Error::None);
    wide.fields.push_back(Value(std::uint8_t{0}));
    std::string sig;
    // The signature can still be worked out as text at this length; writing it in front of a
    // variant's content is what fails.
    ASSERT_TRUE(value_signature(sig, Value(wide), 0));
    EXPECT_EQ(sig.size(), 256u);
    EXPECT_EQ(encode(variant(Value(wide))).error, Error::Invalid_Message);
}

TEST(Marshal, DepthLimitOnDecode) {
    Encoder e = encode(nested_arrays(64));
    ASSERT_EQ(e.error, Error::None);
    EXPECT_TRUE(decode(e.buf, std::string(64, 'a') + "i").has_value());
    EXPECT_FALSE(signature_valid(std::string(65, 'a') + "i"));
    // The same bytes wrapped in one more array are 65 deep.
    Encoder wrapped = encode(nested_arrays(64), 4);
    // The four zero bytes in front are room for the count of an outer array, which is all the
    // bytes after them.
    std::uint32_t n = static_cast<std::uint32_t>(wrapped.buf.size() - 4);
    // With the count in place the whole buffer is laid out correctly as 65 arrays, so only the
    // depth is left to refuse.
    put_u32_at(wrapped, 0, n);
    // Without the outer count the same bytes decode. Arrays align to 4, so moving them by four
    // bytes did not change their padding.
    EXPECT_TRUE(decode(std::span(wrapped.buf).subspan(4), std::string(64, 'a') + "i").has_value());
    EXPECT_FALSE(decode(wrapped.buf, std::string(65, 'a') + "i").has_value());
    // Variants nested past the limit fail too.
    Value v = Value(std::uint8_t{1});
    // Each variant's signature is just "v" however deep it goes, so no signature gets too long
    // here and the nesting itself must be counted.
    for (int i = 0; i < 70; ++i) v = variant(std::move(v));
    Encoder deep = encode(v);
    EXPECT_EQ(deep.error, Error::Invalid_Message);
}

// Most cases break one rule in otherwise plausible bytes. A descriptor index must be below the
// declared count, so index 1 with one descriptor fails. In "array element overruns" the count 6
// holds one u32 and only half of the next. The dict with a variant key is empty and correctly
// padded, so its signature is what is wrong.
TEST(Marshal, ReaderRefusals) {
    struct Case {
        const char* what;
        const char* bytes;
        const char* sig;
        std::uint32_t fds;
    };
    const Case cases[] = {
        {"bool 2", "02000000", "b", 0},
        {"non-zero padding", "01 01 0000 05000000", "(yu)", 0},
        {"truncated u32", "010000", "u", 0},
        {"string without NUL", "01000000 61 62", "s", 0},
        {"NUL inside string", "02000000 6100 00", "s", 0},
        {"invalid UTF-8", "01000000 ff 00", "s", 0},
        {"string longer than the limit", "01000008 61 00", "s", 0},
        {"string longer than the data", "05000000 61 00", "s", 0},
        {"bad object path", "02000000 2f2f 00", "o", 0},
        {"bad signature", "02 7b73 00", "g", 0},
        {"fd index not declared", "00000000", "h", 0},
        {"fd index past the count", "01000000", "h", 1},
        {"variant of two types", "02 7373 00", "v", 0},
        {"array count over the limit", "01000004", "ay", 0},
        {"array count past the data", "08000000 01000000", "au", 0},
        {"array element overruns", "06000000 01000000 0200", "au", 0},
        {"dict with variant key", "00000000 00000000", "a{vs}", 0},
        {"empty struct", "", "()", 0},
        {"unknown code", "00", "z", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = unhex(c.bytes);
        EXPECT_FALSE(decode(b, c.sig, 0, false, c.fds).has_value());
    }
}

TEST(Marshal, ElementCountLimit) {
    auto bools = [](std::size_t n) {
        Bytes b;
        // The wire count is in bytes and a bool takes four: n = 2 gives 08 00 00 00 and eight zero
        // bytes, which are two times false.
        std::uint32_t count = static_cast<std::uint32_t>(n * 4);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(count >> (8 * k)));
        b.resize(4 + n * 4, 0);
        return b;
    };
    Bytes ok = bools(max_array_items);
    auto v = decode(ok, "ab");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(std::get<Array>(*v).items.size(), max_array_items);
    // One item more, with count and data still in agreement, so the refusal comes from the limit
    // on items.
    Bytes over = bools(max_array_items + 1);
    EXPECT_FALSE(decode(over, "ab").has_value());
}

// An empty signature is valid and so are several types in a row. A dict entry may stand only
// directly inside an array, with exactly one basic key and one value.
TEST(Signature, CompleteTypes) {
    const std::pair<const char*, bool> cases[] = {
        {"a{sv}", true}, {"a(sa{sv})", true}, {"", true},    {"sia{ss}v", true}, {"a{vs}", false},
        {"{sv}", false}, {"a{s}", false},     {"()", false}, {"a", false},       {"(s", false},
        {"a{sv", false}, {"a{(s)v}", false},  {"z", false},  {"a{ss}}", false},
    };
    for (auto [sig, valid] : cases) EXPECT_EQ(signature_valid(sig), valid) << sig;
    // The result is where the first complete type ends: 5 for "a{sv}" with the "i" left over, and
    // 7 for "(ia(s))", whose inner parenthesis must not end it.
    EXPECT_EQ(signature_first("a{sv}i", 0, false), 5u);
    EXPECT_EQ(signature_first("(ia(s))x", 0, false), 7u);
    EXPECT_TRUE(signature_valid(std::string(64, 'a') + "y"));
    EXPECT_FALSE(signature_valid(std::string(256, 'y')));
}

// A struct matches only with the same number of fields, so a signature with one too many or one
// too few fails. Bytes have their own type but count as "ay".
TEST(Signature, MatchingAndWriting) {
    Value s(Struct{{Value(std::string("a")), Value(Dict{.key_sig = "s", .value_sig = "v"})}});
    EXPECT_TRUE(value_matches_sig(s, "(sa{sv})", 0));
    EXPECT_FALSE(value_matches_sig(s, "(sa{sv}i)", 0));
    EXPECT_FALSE(value_matches_sig(s, "(s)", 0));
    EXPECT_TRUE(value_matches_sig(Value(Bytes{}), "ay", 0));
    EXPECT_FALSE(value_matches_sig(Value(Array{.sig = "y"}), "ay", 1000));
    char buf[4];
    // The signature "(sa{sv})" has eight characters and the buffer four. The result 0 stands for
    // failure, as it does for the nil value below.
    EXPECT_EQ(write_signature(buf, s, 0), 0u);  // does not fit
    char big[256];
    std::size_t n = write_signature(big, s, 0);
    EXPECT_EQ(std::string_view(big, n), "(sa{sv})");
    EXPECT_EQ(write_signature(big, Value(), 0), 0u);
}

TEST(Names, Validation) {
    for (auto p : {"/", "/a", "/a/b_c/D9"}) EXPECT_TRUE(object_path_valid(p)) << p;
    for (auto p : {"", "a", "/a/", "//", "/a//b", "/a-b", "/é"}) EXPECT_FALSE(object_path_valid(p)) << p;
    // After a leading colon an element may begin with a digit, as in ":1.42"; in other names it
    // may not, so "org.9x" is refused below.
    for (auto n : {":1.42", "org.freedesktop.DBus", "a-b.c_d", ":1.2-3"}) EXPECT_TRUE(bus_name_valid(n)) << n;
    for (auto n : {"", "org", "org..x", ".org.x", "org.9x", "org.x.", "or g.x"}) EXPECT_FALSE(bus_name_valid(n)) << n;
    // With the two characters in front this is 256 long, one over the limit; the next one is 255.
    EXPECT_FALSE(bus_name_valid("a." + std::string(254, 'b')));
    EXPECT_TRUE(bus_name_valid("a." + std::string(253, 'b')));
    EXPECT_TRUE(interface_name_valid("org.freedesktop.portal.Settings"));
    // A hyphen is allowed in a bus name but not in an interface name, which also needs at least
    // one dot.
    EXPECT_FALSE(interface_name_valid("org.free-desktop"));
    EXPECT_FALSE(interface_name_valid("Settings"));
    EXPECT_TRUE(member_name_valid("ReadAll_2"));
    EXPECT_FALSE(member_name_valid("2x"));
    EXPECT_FALSE(member_name_valid("Read.All"));
}

// The accessors unwrap any variants first and then ask for the exact type: a string is not taken
// for an object path, even though both hold text.
TEST(Accessors, LookThroughVariants) {
    Value v = variant(variant(Value(std::string("deep"))));
    EXPECT_EQ(as_string(v), "deep");
    EXPECT_FALSE(as_object_path(v).has_value());
    EXPECT_EQ(as_object_path(variant(object_path("/x"))), "/x");
    EXPECT_NE(as_struct(variant(Value(Struct{{Value(true)}}))), nullptr);
    EXPECT_EQ(as_bytes(Value(Bytes{1, 2}))->size(), 2u);
    std::string_view items[] = {"a", "b"};
    Value list = variant(string_array(items));
    auto strings = as_strings(list);
    ASSERT_TRUE(strings.has_value());
    EXPECT_EQ(strings->at(1), "b");
    Value mixed(Array{.sig = "s", .items = {Value(std::string("a")), Value(std::uint32_t{2})}});
    // One item of another type voids the whole list rather than being skipped.
    EXPECT_FALSE(as_strings(mixed).has_value());
    // The list is empty, so the signature alone decides that it does not hold strings.
    EXPECT_FALSE(as_strings(Value(Array{.sig = "u"})).has_value());
    EXPECT_EQ(as<std::uint32_t>(variant(Value(std::uint32_t{3}))) ? 3u : 0u, 3u);
}

TEST(Marshal, RandomInputNeverOverruns) {
    // Bounded random bytes against signatures of every shape; the reader must fail cleanly.
    std::mt19937 rng(12345);
    const char* sigs[] = {"a{sv}", "a(sa{sv})", "v", "(yuas)", "aay", "a{oa{sa{sv}}}", "(dgh)", "av"};
    // The seed is fixed, so every run sees the same 20000 inputs and a failure can be repeated.
    for (int iter = 0; iter < 20000; ++iter) {
        Bytes b(rng() % 64);
        // About three bytes in four are from 0 to 7. Lengths and counts are then often small
        // enough to fit into at most 63 bytes, so decoding gets further than the first check.
        for (auto& c : b) c = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 8);
        const char* sig = sigs[iter % std::size(sigs)];
        Reader r{.bytes = b, .big_endian = (iter & 1) != 0, .fd_count = 2};
        // Called directly and not through decode, which would turn a value followed by leftover
        // bytes into a failure and hide it from the checks below.
        auto v = decode_value(r, sig);
        if (v) {
            EXPECT_LE(r.pos, b.size());
            // Whatever decodes must have the type that was asked for, however odd its content.
            EXPECT_TRUE(value_matches_sig(*v, sig, 0)) << sig;
        }
    }
}

}  // namespace
