// Randomised round trips: random types and values are encoded and read back, also as whole messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dbus/marshal.hpp"
#include "dbus/message.hpp"
#include "dbus/writer.hpp"

namespace {

using namespace dbus;

// Builds D-Bus type strings and matching values from a seeded generator and sends them through
// three paths: the value encoder and decoder, the whole-message encoder and decoder, and the
// streaming writer. Gen::type makes a signature and Gen::value walks that same signature, so the
// expected type is known before anything is encoded. Draws come from one engine in sequence, so
// adding or removing a draw changes the cases that follow it. write_value turns a built value into
// writer calls, whose bytes are then compared with those of encode_message.
struct Gen {
    std::mt19937 rng;
    explicit Gen(unsigned seed) : rng(seed) {}
    // Gives 0 to n - 1; n must be above zero, since it is the divisor.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    // Draws one of the thirteen single-letter types that can also be a dict key, so v is left out
    // and type() adds it.
    std::string basic() { return std::string(1, "bdghinoqstuxy"[pick(13)]); }

    // Half of the draws end in a basic type, and from depth 5 on a basic type is forced, which
    // bounds the recursion. Drawing 7, then the key s, then 5 one level down gives "a{sv}".
    std::string type(int depth) {
        int k = depth >= 5 ? 0 : pick(10);
        if (k < 5) return basic();
        if (k == 5) return "v";
        if (k == 6) return "a" + type(depth + 1);
        if (k == 7) return "a{" + basic() + type(depth + 1) + "}";
        std::string s = "(";
        // One to three fields: a struct without fields is not a valid D-Bus type.
        for (int i = 0, n = 1 + pick(3); i < n; ++i) s += type(depth + 1);
        return s + ")";
    }

    // Joins none to seven pieces of one to four UTF-8 bytes each, so byte length and character
    // count differ and the empty string turns up too.
    std::string text() {
        static const char* pieces[] = {"a", "Z", "0", " ", "é", "✓", "𝄞", "_", "/", "."};
        std::string s;
        for (int i = 0, n = pick(8); i < n; ++i) s += pieces[pick(10)];
        return s;
    }

    // One path in four is the root. The others have one to three elements, each a single character
    // repeated, such as "/aaa/9", so no element is empty and no slash trails.
    std::string path() {
        if (pick(4) == 0) return "/";
        std::string p;
        for (int i = 0, n = 1 + pick(3); i < n; ++i) p += "/" + std::string(1 + pick(3), "abc_9"[pick(5)]);
        return p;
    }

    // Expects exactly one complete type in sig, because the first letter alone selects the case.
    // The depth is passed on so that types drawn inside variants count towards the limit in
    // type().
    Value value(std::string_view sig, int depth) {
        switch (sig[0]) {
            case 'b':
                return Value(pick(2) == 1);
            case 'y':
                return Value(static_cast<std::uint8_t>(rng()));
            case 'n':
                return Value(static_cast<std::int16_t>(rng()));
            case 'q':
                return Value(static_cast<std::uint16_t>(rng()));
            case 'i':
                return Value(static_cast<std::int32_t>(rng()));
            case 'u':
                return Value(static_cast<std::uint32_t>(rng()));
            case 'x':
                // Two 32-bit draws fill the upper and lower halves, so the whole 64-bit range is
                // covered.
                return Value(static_cast<std::int64_t>((std::uint64_t(rng()) << 32) | rng()));
            case 't':
                return Value((std::uint64_t(rng()) << 32) | rng());
            case 'd':
                // Dividing an integer by 7 gives fractions but never a NaN, which would not
                // compare equal to itself after the round trip.
                return Value(static_cast<double>(static_cast<std::int32_t>(rng())) / 7.0);
            case 's':
                return Value(text());
            case 'o':
                return object_path(path());
            case 'g':
                // Starting at depth 3 leaves two levels of nesting, so the text is at most 17
                // characters, for a struct of three structs of three letters.
                return signature(type(3));
            case 'h':
                // Indexes run from 0 to 3, which fits the fd_count of 4 and the four descriptors
                // the message tests attach.
                return Value(static_cast<Unix_Fd>(pick(4)));
            case 'v':
                // A variant's signature does not show its content type, so one is drawn here. The
                // temporary string lives until the call returns, which keeps the view taken of it
                // valid.
                return variant(value(type(depth + 1), depth + 1));
            case '(': {
                Struct s;
                // Drops the parentheses and cuts off one complete type at a time: "(ia{sv}u)"
                // leaves "ia{sv}u", which is split into lengths 1, 5 and 1.
                std::string_view inner = sig.substr(1, sig.size() - 2);
                for (std::size_t pos = 0; pos < inner.size();) {
                    std::size_t n = signature_first(inner.substr(pos), 0, false);
                    s.fields.push_back(value(inner.substr(pos, n), depth + 1));
                    pos += n;
                }
                return Value(std::move(s));
            }
            case 'a': {
                std::string_view elem = sig.substr(1);
                int n = pick(4);
                // Byte arrays are held as Bytes, not as an Array of single values, and get 0, 3, 6
                // or 9 bytes.
                if (elem == "y") {
                    Bytes b(static_cast<std::size_t>(n * 3));
                    for (auto& c : b) c = static_cast<std::uint8_t>(rng());
                    return Value(std::move(b));
                }
                // The key is one letter, so the value type starts at index 2 and ends before the
                // brace. For "{ya(ii)}", 8 characters long, the key is "y" and the value is the 5
                // characters "a(ii)".
                if (elem[0] == '{') {
                    Dict d{.key_sig = std::string(elem.substr(1, 1)),
                           .value_sig = std::string(elem.substr(2, elem.size() - 3))};
                    // Keys are drawn independently, so the same key may occur twice.
                    for (int i = 0; i < n; ++i)
                        d.entries.push_back({value(d.key_sig, depth + 1), value(d.value_sig, depth + 1)});
                    return Value(std::move(d));
                }
                // The element type is stored with the array, since n may be 0 and no item would
                // then show it.
                Array a{.sig = std::string(elem)};
                for (int i = 0; i < n; ++i) a.items.push_back(value(elem, depth + 1));
                return Value(std::move(a));
            }
        }
        return Value();
    }
};

// Checks the signature in both directions before encoding, so a faulty type is reported as such
// and not as a decoding failure.
TEST(Random, ValuesRoundTrip) {
    Gen g(2024);
    for (int iter = 0; iter < 3000; ++iter) {
        std::string sig = g.type(0);
        ASSERT_TRUE(single_complete_type(sig)) << sig;
        Value v = g.value(sig, 0);
        ASSERT_TRUE(value_matches_sig(v, sig, 0)) << sig;
        std::string written;
        ASSERT_TRUE(value_signature(written, v, 0));
        ASSERT_EQ(written, sig);
        Encoder e;
        // Starts the value 0 to 7 bytes into the buffer, so that padding depends on the position:
        // after 3 bytes, a four-byte integer needs one byte of padding.
        std::size_t offset = static_cast<std::size_t>(g.pick(8));
        e.buf.assign(offset, 0);
        encode_value(e, v, 0);
        if (e.error != Error::None) {
            // Only a variant's content signature over 255 bytes may be refused.
            EXPECT_EQ(e.error, Error::Invalid_Message) << sig;
            continue;
        }
        // Reads the same buffer from the same offset, because alignment is counted from the start
        // of the buffer and not from the value.
        Reader r{.bytes = e.buf, .pos = offset, .fd_count = 4};
        auto back = decode_value(r, sig);
        ASSERT_TRUE(back.has_value()) << sig;
        // Equal values are not enough: the decoder must also have consumed each byte the encoder
        // wrote.
        EXPECT_EQ(r.pos, e.buf.size()) << sig;
        EXPECT_EQ(*back, v) << sig;
    }
}

// Looks for an actual index, not for the type: an empty array of h holds none and gives false.
// Dict keys are searched too, as basic() can draw h for them.
bool contains_fd(const Value& v) {
    if (std::holds_alternative<Unix_Fd>(v)) return true;
    if (auto* b = std::get_if<Variant>(&v)) return contains_fd(*b->value);
    if (auto* s = std::get_if<Struct>(&v)) return std::any_of(s->fields.begin(), s->fields.end(), contains_fd);
    if (auto* a = std::get_if<Array>(&v)) return std::any_of(a->items.begin(), a->items.end(), contains_fd);
    if (auto* d = std::get_if<Dict>(&v))
        return std::any_of(d->entries.begin(), d->entries.end(),
                           [](const Dict_Entry& e) { return contains_fd(e.key) || contains_fd(e.value); });
    return false;
}

TEST(Random, MessagesRoundTripAndSurviveTruncation) {
    Gen g(77);
    for (int iter = 0; iter < 1000; ++iter) {
        Message m{.type = Message_Type::Signal,
                  .serial = 1 + static_cast<std::uint32_t>(iter),
                  .path = g.path(),
                  .interface = "org.example.Random",
                  .member = "M" + std::to_string(iter)};
        for (int i = 0, n = g.pick(4); i < n; ++i) m.body.push_back(g.value(g.type(0), 0));
        // A body may hold descriptor indexes while has_fd is false; that mix is wanted and is
        // checked after decoding.
        bool has_fd = m.body.size() > 0 && g.pick(2);
        if (has_fd) m.fds = {10, 11, 12, 13};
        auto bytes = encode_message(m);
        if (!bytes) continue;
        std::vector<int> fds = {10, 11, 12, 13};
        auto back = decode_message(*bytes, fds);
        std::string sig;
        for (const Value& v : m.body) value_signature(sig, v, 0);
        bool uses_fd = std::any_of(m.body.begin(), m.body.end(), contains_fd);
        if (uses_fd && !has_fd) {
            EXPECT_FALSE(back.has_value());  // an fd index without declared descriptors
            continue;
        }
        ASSERT_TRUE(back.has_value()) << sig;
        EXPECT_EQ(back->body, m.body);
        EXPECT_EQ(back->signature, m.signature);
        // Every proper prefix fails to decode, and framing says so.
        std::size_t cut = static_cast<std::size_t>(g.pick(static_cast<int>(bytes->size())));
        std::span<const std::uint8_t> prefix(bytes->data(), cut);
        EXPECT_FALSE(decode_message(prefix, fds).has_value());
        Frame f = frame_length(prefix);
        // Once enough of the header is there, the full length can be known; it must then be
        // greater than what has arrived.
        EXPECT_TRUE(f.status == Frame_Status::Need_More || f.length > cut);
    }
}

// A value appended through the message writer, as a caller that holds it would.
void write_value(Writer& w, const Value& v) {
    // The case numbers are the positions of the alternatives in Value, so they must change with
    // its order; std::get throws if the two disagree. Index 0 has no case and writes nothing.
    switch (v.index()) {
        case 1:
            return add_bool(w, std::get<bool>(v));
        case 2:
            return add_u8(w, std::get<std::uint8_t>(v));
        case 3:
            return add_i16(w, std::get<std::int16_t>(v));
        case 4:
            return add_u16(w, std::get<std::uint16_t>(v));
        case 5:
            return add_i32(w, std::get<std::int32_t>(v));
        case 6:
            return add_u32(w, std::get<std::uint32_t>(v));
        case 7:
            return add_i64(w, std::get<std::int64_t>(v));
        case 8:
            return add_u64(w, std::get<std::uint64_t>(v));
        case 9:
            return add_double(w, std::get<double>(v));
        case 10:
            return add_string(w, std::get<std::string>(v));
        case 11:
            return add_object_path(w, std::get<Object_Path>(v).path);
        case 12:
            return add_signature(w, std::get<Signature>(v).sig);
        case 13:
            return add_fd(w, std::get<Unix_Fd>(v));
        case 14:
            return add_bytes(w, std::get<Bytes>(v));
        case 15:
            // No element type is passed: the signature given to write_message or open_variant
            // already holds it, so an empty array is just an open and a close.
            open_array(w);
            for (const Value& item : std::get<Array>(v).items) write_value(w, item);
            return close_container(w);
        case 16:
            open_array(w);
            for (const Dict_Entry& e : std::get<Dict>(v).entries) {
                open_entry(w);
                write_value(w, e.key);
                write_value(w, e.value);
                close_container(w);
            }
            return close_container(w);
        case 17:
            open_struct(w);
            for (const Value& f : std::get<Struct>(v).fields) write_value(w, f);
            return close_container(w);
        // The content's signature has to go out before the content, so it is worked out first.
        // Errors are not looked at here; the test sees them from finish_message.
        case 18: {
            const Value& inner = *std::get<Variant>(v).value;
            char sig[256];
            std::size_t n = write_signature(sig, inner, 0);  // 0: too long, refused below
            open_variant(w, std::string_view(sig, n));
            write_value(w, inner);
            return close_container(w);
        }
    }
}

// The writer gives the bytes encode_message gives for the same values, and refuses what it
// refuses with the same error.
TEST(Random, WrittenMessagesMatchEncodedOnes) {
    Gen g(4242);
    int written = 0;
    for (int iter = 0; iter < 1500; ++iter) {
        // The remainders by 3 and by 2 combine, so calls and signals each occur with and without a
        // destination.
        Message m{.type = iter % 3 ? Message_Type::Signal : Message_Type::Method_Call,
                  .serial = 1 + static_cast<std::uint32_t>(iter),
                  .path = g.path(),
                  .interface = "org.example.Random",
                  .member = "M" + std::to_string(iter),
                  .destination = iter % 2 ? "org.example.Peer" : ""};
        for (int i = 0, n = g.pick(4); i < n; ++i) m.body.push_back(g.value(g.type(0), 0));
        if (!m.body.empty() && g.pick(2)) m.fds = {10, 11, 12, 13};
        std::string sig;
        // The writer wants the signature of the whole body before the first value, so the values
        // are walked once for it and again to write them.
        for (const Value& v : m.body) ASSERT_TRUE(value_signature(sig, v, 0));
        Message header = m;
        header.body.clear();
        Writer w = write_message(header, sig);
        for (const Value& v : m.body) write_value(w, v);
        auto bytes = finish_message(w);
        auto encoded = encode_message(m);
        ASSERT_EQ(bytes.has_value(), encoded.has_value()) << sig;
        if (!encoded) {
            EXPECT_EQ(bytes.error(), encoded.error()) << sig;
            continue;
        }
        ++written;
        EXPECT_TRUE(std::ranges::equal(*bytes, *encoded)) << sig;
    }
    // If both sides refused nearly everything they would still agree, so more than 1000 of the
    // 1500 messages must really have been compared.
    EXPECT_GT(written, 1000);
}

}  // namespace
