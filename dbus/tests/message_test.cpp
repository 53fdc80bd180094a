/*
 * Checks D-Bus message framing by building messages and raw header bytes, passing them through the
 * encoder and decoder, and comparing fields, errors and sizes. Round trips go from a Message
 * through encode_message and back through decode_message, while raw_frame builds frames with
 * missing, duplicate or mistyped header fields for the decoder alone. Later tests bound the memory
 * and time spent on a hostile-shaped body and follow the blocks behind large buffers as they are
 * freed and reused. The tests share helpers but no state, and within the buffer test the order of
 * frees and encodes decides the result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "dbus/marshal.hpp"
#include "dbus/message.hpp"
#include "testkit/cost.hpp"

namespace {

using namespace dbus;

Message call_message() {
    Message m{.type = Message_Type::Method_Call,
              .serial = 7,
              .path = "/org/freedesktop/DBus",
              .interface = "org.freedesktop.DBus",
              .member = "Hello",
              .destination = "org.freedesktop.DBus"};
    return m;
}

// A frame with the given raw header fields, so that tests can write what the encoder refuses to.
struct Field {
    std::uint8_t code;
    Value value;
};
// Writes the fixed little-endian header, the field array and the body without checking that they
// agree. The body length comes from the body itself, but a signature or descriptor count appears
// only if the caller lists it. That gap is what lets the tests build contradictory frames.
Bytes raw_frame(Message_Type type, std::vector<Field> fields, const Bytes& body = {}, std::uint32_t serial = 1) {
    Encoder e;
    put_u8(e, 'l');
    put_u8(e, static_cast<std::uint8_t>(type));
    put_u8(e, 0);
    put_u8(e, 1);
    put_u32(e, static_cast<std::uint32_t>(body.size()));
    put_u32(e, serial);
    // The array holds structs of a code byte and a variant, so the type of each field's value
    // travels with it and a wrong type can be written as easily as the right one.
    Array a{.sig = "(yv)"};
    for (auto& f : fields) a.items.push_back(Value(Struct{{Value(f.code), variant(std::move(f.value))}}));
    encode_value(e, Value(std::move(a)), 0);
    // A non-fatal check is needed because the ASSERT macros return nothing and this function
    // returns a value.
    EXPECT_EQ(e.error, Error::None);
    // The body starts on an 8-byte boundary, and this padding is not counted in the field array's
    // length.
    put_pad(e, 8);
    // The body is copied as it stands, so callers must supply bytes that are already little-endian
    // and aligned.
    e.buf.insert(e.buf.end(), body.begin(), body.end());
    return e.buf;
}

// Field 1 with the object path type; str(1, ...) gives the same text the wrong type, which the
// decoder must refuse.
Field path(const char* p) {
    return {1, object_path(p)};
}
Field str(std::uint8_t code, const char* s) {
    return {code, Value(std::string(s))};
}
Field u32(std::uint8_t code, std::uint32_t v) {
    return {code, Value(v)};
}
Field sig(const char* s) {
    return {8, signature(s)};
}

TEST(Message, EncodesAndDecodes) {
    Message m = call_message();
    m.body = {
        Value(std::string("x")), Value(std::uint32_t{5}),
        Value(Dict{.key_sig = "s", .value_sig = "v", .entries = {{Value(std::string("k")), variant(Value(true))}}})};
    // Encoding also stores the signature it derives from the body in the message passed in, so m
    // needs to be modifiable and its signature can be checked afterwards.
    auto bytes = encode_message(m);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(m.signature, "sua{sv}");
    EXPECT_EQ((*bytes)[0], 'l');
    Frame f = frame_length(*bytes);
    EXPECT_EQ(f.status, Frame_Status::Complete);
    EXPECT_EQ(f.length, bytes->size());
    auto back = decode_message(*bytes, {});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->type, Message_Type::Method_Call);
    EXPECT_EQ(back->serial, 7u);
    EXPECT_EQ(back->path, m.path);
    EXPECT_EQ(back->interface, m.interface);
    EXPECT_EQ(back->member, m.member);
    EXPECT_EQ(back->destination, m.destination);
    EXPECT_EQ(back->signature, "sua{sv}");
    EXPECT_EQ(back->body, m.body);
}

TEST(Message, EmptyBodyHasNoSignatureField) {
    Message m = call_message();
    m.interface.clear();
    auto bytes = encode_message(m);
    ASSERT_TRUE(bytes.has_value());
    const Bytes& b = *bytes;
    // The OR of the four length bytes is zero only if each of them is zero.
    EXPECT_EQ(b[4] | b[5] | b[6] | b[7], 0);  // body length 0
    EXPECT_EQ(b.size() % 8, 0u);
    // Two bytes of the little-endian array length are enough for a header this small.
    std::uint32_t fields = b[12] | b[13] << 8;
    // The reader starts at offset 12, where the array's own length sits, after 4 single bytes and
    // two 32-bit numbers.
    Reader r{.bytes = b, .pos = 12};
    auto arr = decode_value(r, "a(yv)");
    ASSERT_TRUE(arr.has_value());
    for (const Value& f : std::get<Array>(*arr).items) {
        auto code = std::get<std::uint8_t>(std::get<Struct>(f).fields[0]);
        EXPECT_NE(code, 2) << "no interface field";
        EXPECT_NE(code, 8) << "no signature field";
    }
    // Fields begin at offset 16 and their length is rounded up to a multiple of 8, so a length of
    // 9 would count as 16. With no body, that is the whole frame.
    EXPECT_EQ(16 + (fields + 7) / 8 * 8, b.size());
}

TEST(Message, ChecksBeforeWriting) {
    struct Case {
        const char* what;
        Message m;
        Error error;
    };
    Message no_iface_signal{.type = Message_Type::Signal, .path = "/a", .member = "Changed"};
    Message ret0{.type = Message_Type::Method_Return};
    Message err_bad{.type = Message_Type::Error, .error_name = "NotDotted", .reply_serial = 3};
    Message bad_dest = call_message();
    bad_dest.destination = "no..name";
    Message bad_member = call_message();
    bad_member.member = "9lives";
    Message bad_path = call_message();
    bad_path.path = "relative";
    Message bad_body = call_message();
    bad_body.body = {object_path("/bad/")};
    Message long_sig = call_message();
    // One 'y' per byte value makes a signature of 256 characters, one more than the limit; the 255
    // values encoded at the end of the test sit exactly on it.
    long_sig.body.assign(256, Value(std::uint8_t{1}));
    Message invalid{};
    const Case cases[] = {
        {"signal without interface", no_iface_signal, Error::Invalid_Message},
        {"return without reply serial", ret0, Error::Invalid_Message},
        {"error name not dotted", err_bad, Error::Invalid_Message},
        {"bad destination", bad_dest, Error::Invalid_Message},
        {"member starting with a digit", bad_member, Error::Invalid_Message},
        {"relative path", bad_path, Error::Invalid_Message},
        {"invalid body value", bad_body, Error::Invalid_Message},
        {"body signature over 255", long_sig, Error::Invalid_Message},
        {"type Invalid", invalid, Error::Invalid_Message},
    };
    // Each case is copied because encoding writes the signature into its message, which the const
    // table would not allow.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        auto r = encode_message(c.m);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
    Message many = call_message();
    many.body.assign(255, Value(std::uint8_t{1}));
    EXPECT_TRUE(encode_message(many).has_value());
}

// Each row is one frame and the number of descriptors that arrived with it. The codes are 1 path,
// 2 interface, 3 member, 4 error name, 5 reply serial, 7 sender, 8 signature and 9 descriptor
// count. Rows often come in pairs that differ in one detail, so that a refusal can be traced to
// that detail.
TEST(Message, HeaderTable) {
    using T = Message_Type;
    // The number 5 as a little-endian u32. Under "uu" it is four bytes short, and under "y" it
    // leaves three bytes over; both must be refused.
    Bytes body_u32 = {5, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes frame;
        int fds_received;
        bool ok;
    };
    std::vector<Case> cases;
    cases.push_back({"call with path and member", raw_frame(T::Method_Call, {path("/a"), str(3, "M")}), 0, true});
    cases.push_back({"call without member", raw_frame(T::Method_Call, {path("/a")}), 0, false});
    cases.push_back({"call without path", raw_frame(T::Method_Call, {str(3, "M")}), 0, false});
    cases.push_back({"return without reply serial", raw_frame(T::Method_Return, {}), 0, false});
    cases.push_back({"return with reply serial", raw_frame(T::Method_Return, {u32(5, 9)}), 0, true});
    cases.push_back({"reply serial 0", raw_frame(T::Method_Return, {u32(5, 0)}), 0, false});
    cases.push_back({"error without name", raw_frame(T::Error, {u32(5, 9)}), 0, false});
    cases.push_back({"error complete", raw_frame(T::Error, {u32(5, 9), str(4, "a.b")}), 0, true});
    cases.push_back({"signal without interface", raw_frame(T::Signal, {path("/a"), str(3, "M")}), 0, false});
    cases.push_back({"signal complete", raw_frame(T::Signal, {path("/a"), str(2, "a.b"), str(3, "M")}), 0, true});
    cases.push_back({"member twice", raw_frame(T::Method_Call, {path("/a"), str(3, "M"), str(3, "N")}), 0, false});
    cases.push_back(
        {"unknown code 42 ignored", raw_frame(T::Method_Call, {path("/a"), str(3, "M"), {42, Value(1.5)}}), 0, true});
    cases.push_back({"path as a string", raw_frame(T::Method_Call, {str(1, "/a"), str(3, "M")}), 0, false});
    cases.push_back(
        {"bad interface name", raw_frame(T::Method_Call, {path("/a"), str(2, "nodots"), str(3, "M")}), 0, false});
    cases.push_back({"bad sender", raw_frame(T::Method_Call, {path("/a"), str(3, "M"), str(7, "x")}), 0, false});
    cases.push_back({"reply serial as i32", raw_frame(T::Method_Return, {{5, Value(std::int32_t{3})}}), 0, false});
    cases.push_back({"two fds declared, one received", raw_frame(T::Method_Return, {u32(5, 1), u32(9, 2)}), 1, false});
    cases.push_back({"two fds declared, two received", raw_frame(T::Method_Return, {u32(5, 1), u32(9, 2)}), 2, true});
    cases.push_back({"body without signature", raw_frame(T::Method_Return, {u32(5, 1)}, body_u32), 0, false});
    cases.push_back({"signature without body", raw_frame(T::Method_Return, {u32(5, 1), sig("u")}), 0, false});
    cases.push_back({"body and signature", raw_frame(T::Method_Return, {u32(5, 1), sig("u")}, body_u32), 0, true});
    cases.push_back(
        {"body shorter than signature", raw_frame(T::Method_Return, {u32(5, 1), sig("uu")}, body_u32), 0, false});
    cases.push_back(
        {"body longer than signature", raw_frame(T::Method_Return, {u32(5, 1), sig("y")}, body_u32), 0, false});
    // A descriptor in the body is an index into the received list, not a descriptor number. With
    // one declared, index 0 is valid and index 1 is already out of range.
    cases.push_back({"fd index past the declared count",
                     raw_frame(T::Method_Return, {u32(5, 1), sig("h"), u32(9, 1)}, Bytes{1, 0, 0, 0}), 1, false});
    cases.push_back({"fd index in range",
                     raw_frame(T::Method_Return, {u32(5, 1), sig("h"), u32(9, 1)}, Bytes{0, 0, 0, 0}), 1, true});
    cases.push_back({"serial 0", raw_frame(T::Method_Return, {u32(5, 1)}, {}, 0), 0, false});
    // A type outside the known ones has no required fields, so the frame decodes and its type is
    // reported as Invalid. The encoder refuses that type, so such a message cannot be sent on as
    // it is.
    cases.push_back({"type 7 needs nothing", raw_frame(static_cast<T>(7), {}), 0, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The value 100 is a placeholder number; only the length of the list differs between rows.
        std::vector<int> fds(static_cast<std::size_t>(c.fds_received), 100);
        auto m = decode_message(c.frame, fds);
        EXPECT_EQ(m.has_value(), c.ok);
        // Refusals while decoding are reported as Protocol, whereas the encoder reports
        // Invalid_Message.
        if (!m) {
            EXPECT_EQ(m.error(), Error::Protocol);
        }
    }
    auto typ7 = decode_message(raw_frame(static_cast<T>(7), {}), {});
    ASSERT_TRUE(typ7.has_value());
    EXPECT_EQ(typ7->type, Message_Type::Invalid);
    // Two descriptors arrive but the frame declares one, so the message takes the first and leaves
    // 41 out.
    std::vector<int> two = {40, 41};
    auto with_fds = decode_message(raw_frame(T::Method_Return, {u32(5, 1), u32(9, 1)}), two);
    ASSERT_TRUE(with_fds.has_value());
    EXPECT_EQ(with_fds->fds, std::vector<int>{40});
}

TEST(Message, FrameLength) {
    Bytes b = raw_frame(Message_Type::Method_Return, {u32(5, 1)});
    // The field array's length ends at byte 16, so 15 bytes cannot give the frame's size.
    EXPECT_EQ(frame_length(std::span(b).first(15)).status, Frame_Status::Need_More);
    // Complete here means that the length is known, not that the whole frame has arrived: 16 bytes
    // are enough to report the full 24. A caller must still compare the length with what it holds.
    Frame f = frame_length(std::span(b).first(16));
    EXPECT_EQ(f.status, Frame_Status::Complete);
    EXPECT_EQ(f.length, b.size());
    Bytes v2 = b;
    v2[3] = 2;
    EXPECT_EQ(frame_length(v2).status, Frame_Status::Invalid);
    Bytes mark = b;
    mark[0] = 'x';
    EXPECT_EQ(frame_length(mark).status, Frame_Status::Invalid);
    Bytes huge = b;
    huge[7] = 0x08;  // body length 0x08000000 plus the header passes the message limit
    EXPECT_EQ(frame_length(huge).status, Frame_Status::Invalid);
    Bytes fields = b;
    // Byte 15 is the top byte of the array length, so with byte 12 set to 1 it reads 0x04000001,
    // one byte over 64 MiB.
    fields[15] = 0x04;
    fields[12] = 1;  // field array over 64 MiB
    EXPECT_EQ(frame_length(fields).status, Frame_Status::Invalid);
    // A truncated frame is not decoded.
    EXPECT_FALSE(decode_message(std::span(b).first(b.size() - 1), {}).has_value());
}

// The field array is 0x38, or 56, bytes long and ends at offset 72, which is already a multiple of
// 8, so the 12-byte body follows at once and the frame is 84 bytes. The number 258 is used because
// its bytes, 1 and 2, differ and would show a wrong byte order.
TEST(Message, BigEndianFrame) {
    // A big-endian signal: path /a, interface a.b, member M, signature su, body ("hi", 258).
    Bytes be = {'B', 4, 0, 1,   0,   0, 0,   12,  0,   0, 0, 9, 0, 0,   0,   0x38, 1, 1, 'o', 0,   0,
                0,   0, 2, '/', 'a', 0, 0,   0,   0,   0, 0, 2, 1, 's', 0,   0,    0, 0, 3,   'a', '.',
                'b', 0, 0, 0,   0,   0, 3,   1,   's', 0, 0, 0, 0, 1,   'M', 0,    0, 0, 0,   0,   0,
                0,   8, 1, 'g', 0,   2, 's', 'u', 0,   0, 0, 0, 2, 'h', 'i', 0,    0, 0, 0,   1,   2};
    auto m = decode_message(be, {});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->type, Message_Type::Signal);
    EXPECT_EQ(m->serial, 9u);
    EXPECT_EQ(m->path, "/a");
    EXPECT_EQ(m->interface, "a.b");
    EXPECT_EQ(m->member, "M");
    ASSERT_EQ(m->body.size(), 2u);
    EXPECT_EQ(m->body[0], Value(std::string("hi")));
    EXPECT_EQ(m->body[1], Value(std::uint32_t{258}));
    // Its little-endian twin decodes to the same message.
    Message twin{
        .type = Message_Type::Signal, .serial = 9, .path = "/a", .interface = "a.b", .member = "M", .body = m->body};
    auto le = encode_message(twin);
    ASSERT_TRUE(le.has_value());
    auto back = decode_message(*le, {});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->body, m->body);
    EXPECT_EQ(le->size(), be.size());
}

// Damaged frames may decode or be refused; neither outcome is judged for a single frame. The test
// is that 30000 of them go through without a crash, which tells most under a memory checker.
TEST(Message, MutatedFramesFailCleanly) {
    Message m = call_message();
    m.body = {Value(std::string("text")),
              Value(Array{.sig = "(sv)", .items = {Value(Struct{{Value(std::string("a")), variant(Value(2.5))}})}}),
              Value(Bytes{1, 2, 3}), Value(Unix_Fd{0})};
    m.fds = {3};
    auto good = encode_message(m);
    ASSERT_TRUE(good.has_value());
    // The fixed seed gives the same sequence of damaged frames on each run, so a failure can be
    // repeated.
    std::mt19937 rng(99);
    int decoded = 0;
    std::vector<int> fds = {50};
    for (int iter = 0; iter < 30000; ++iter) {
        Bytes b = *good;
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            std::size_t at = rng() % b.size();
            // About one time in three the byte is replaced by a random one; otherwise a single bit
            // is flipped, which keeps the frame close to valid and reaches deeper into the
            // decoder.
            b[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : b[at] ^ (1u << (rng() % 8)));
        }
        // The remainder is below the current size, so this cuts at least one byte and may leave
        // nothing.
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        auto r = decode_message(b, fds);
        if (r) ++decoded;
    }
    // Some changes, such as a flipped bit inside the text, leave a valid frame. If none decoded,
    // the loop would only be exercising early refusals.
    EXPECT_GT(decoded, 0);
}

}  // namespace

// ---- bounded decoding ----

namespace {

// A signal whose body is one array of `n` empty int arrays: four bytes each on the wire, a
// whole value record each once decoded.
Bytes empty_arrays(std::uint32_t n) {
    Bytes body;
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) body.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    // The outer array's length counts bytes, not elements: four for each empty inner array, whose
    // only content is its own zero length. For n = 2 that is 8, followed by two zero words.
    u32(4 * n);
    for (std::uint32_t i = 0; i < n; ++i) u32(0);
    return raw_frame(Message_Type::Signal, {path("/a"), str(2, "a.b"), str(3, "M"), sig("aai")}, body);
}

}  // namespace

TEST(Message, DecodingStaysWithinAMultipleOfTheFrame) {
    const Bytes big = empty_arrays(2'000'000), small = empty_arrays(200'000);
    std::expected<Message, Error> m;
    // The 8 MB body is within the wire limits, so the refusal has to come from the budget on
    // decoded size, and it must come before memory grows far past that budget.
    auto cost = testkit::cost_of([&] { m = decode_message(big, {}); });
    EXPECT_FALSE(m.has_value());
    EXPECT_LT(cost.cpu, std::chrono::seconds(5));
    // The budget, and half again while the list of values moves to a larger block.
    EXPECT_LT(cost.peak_bytes, static_cast<std::int64_t>(decoded_budget(big.size()) * 3 / 2 + (16 << 20)));
    // The large frame is ten times the small one, so linear work gives a ratio near 10 and
    // quadratic work one near 100. The limit of 30 leaves room for noise yet still tells them
    // apart.
    EXPECT_LT(testkit::cpu_ratio([&] { (void)decode_message(small, {}); }, [&] { (void)decode_message(big, {}); }, 2),
              30);
    // Small messages decode whatever they hold, and large ones of large values too.
    auto few = decode_message(empty_arrays(20'000), {});
    ASSERT_TRUE(few.has_value());
    EXPECT_EQ(std::get<Array>(few->body[0]).items.size(), 20'000u);
    Message bytes{.type = Message_Type::Signal, .serial = 3, .path = "/a", .interface = "a.b", .member = "M"};
    // A byte array decodes to one Bytes value rather than a record per element, so 32 MiB of it
    // stays within the budget.
    bytes.body = {Value(Bytes(32 << 20, 7)), Value(std::string(1 << 20, 'x'))};
    auto frame = encode_message(bytes);
    ASSERT_TRUE(frame.has_value());
    auto back = decode_message(*frame, {});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::get<Bytes>(back->body[0]).size(), std::size_t{32} << 20);
}

// ---- large buffers ----

namespace {

// A signal of `n` strings, each naming its list and place, so that two lists never match.
Message strings_signal(char list, int n) {
    Array a{.sig = "s"};
    for (int i = 0; i < n; ++i) a.items.push_back(Value(std::string(1, list) + ".item." + std::to_string(i)));
    Message m{.type = Message_Type::Signal, .serial = 1, .path = "/a", .interface = "a.b", .member = "M"};
    m.body.push_back(Value(std::move(a)));
    return m;
}

}  // namespace

// A large message's buffer reuses the block of the last one let go of, and never a block
// still in use: each message, however they overlap in time, decodes to its own values.
TEST(Message, LargeBuffersAreReusedOnlyOnceLetGo) {
    // Each string takes 16 bytes on the wire with its length, terminator and padding, so 5000 of
    // them make about 80000 bytes, over the 64 KiB checked below. The three frames are equal in
    // size, so a freed block fits the next message.
    Message a = strings_signal('a', 5000), b = strings_signal('b', 5000), c = strings_signal('c', 5000);
    auto first = encode_message(a);
    auto second = encode_message(b);
    ASSERT_TRUE(first && second);
    ASSERT_GT(first->size(), std::size_t{64} << 10);
    EXPECT_NE(first->data(), second->data());
    const std::uint8_t* block = first->data();
    Bytes copy = *first;  // a copy of the buffer is a block of its own
    // Assigning an empty buffer releases the first block while the second and the copy are still
    // held, so the next encode has one block to take back.
    first = Bytes{};
    auto third = encode_message(c);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->data(), block) << "the block let go of is taken again";
    // The copy is released before the decoding below, which would show wrong strings if its block
    // were shared with a live buffer.
    copy = Bytes{};
    for (auto [m, bytes] : {std::pair{&b, &*second}, std::pair{&c, &*third}}) {
        auto back = decode_message(*bytes, {});
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->body, m->body);
    }
    // A buffer sent on its way (wiped and freed as a connection does) is taken again too.
    const std::uint8_t* sent = second->data();
    secret::wipe(*second);
    // This encode must directly follow the wipe, since another large buffer made in between could
    // take the block first.
    auto fourth = encode_message(a);
    ASSERT_TRUE(fourth.has_value());
    EXPECT_EQ(fourth->data(), sent);
    auto back = decode_message(*fourth, {});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->body, a.body);
}
