// The message writer: what it refuses, how deep it goes, and its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dbus/writer.hpp"

namespace {

using namespace dbus;

// The body stays empty because write_message refuses a message that already has one. The body's
// types are handed to write_message separately.
Message signal_header() {
    return Message{
        .type = Message_Type::Signal, .serial = 1, .path = "/a", .interface = "org.example.B", .member = "C"};
}

// The add and open calls return nothing, so a case can only be judged at the end: `steps` run on a
// writer opened for `sig`, and `error` is what finish_message must then return.
struct Refusal {
    const char* what;
    const char* sig;
    std::function<void(Writer&)> steps;
    Error error;
};

TEST(Writer, RefusesWhatTheSignatureDoesNotHold) {
    // Most cases fail at the offending call. A type never written and an array left open show only
    // in finish_message, which finds types or containers remaining. The bad body signature needs
    // no steps, since write_message has already stored the error.
    const Refusal cases[] = {
        {"a number where strings go", "as", [](Writer& w) { open_array(w), add_u32(w, 1); }, Error::Invalid_Message},
        {"a value past the signature", "s", [](Writer& w) { add_string(w, "a"), add_string(w, "b"); },
         Error::Invalid_Message},
        {"a type of the signature never written", "su", [](Writer& w) { add_string(w, "a"); }, Error::Invalid_Message},
        {"an array left open", "as", [](Writer& w) { open_array(w), add_string(w, "a"); }, Error::Invalid_Message},
        {"an entry without its value", "a{sv}",
         [](Writer& w) { open_array(w), open_entry(w), add_string(w, "k"), close_container(w); },
         Error::Invalid_Message},
        {"an element cut short", "a(su)",
         [](Writer& w) { open_array(w), open_struct(w), add_string(w, "k"), close_container(w); },
         Error::Invalid_Message},
        {"a dict's string without its entry", "a{sv}", [](Writer& w) { open_array(w), add_string(w, "k"); },
         Error::Invalid_Message},
        {"a close with nothing open", "", [](Writer& w) { close_container(w); }, Error::Invalid_Message},
        {"a NUL in a string", "s", [](Writer& w) { add_string(w, std::string_view("a\0b", 3)); },
         Error::Invalid_Message},
        {"a string that is not UTF-8", "s", [](Writer& w) { add_string(w, "\xff"); }, Error::Invalid_Message},
        {"a bad object path", "o", [](Writer& w) { add_object_path(w, "/bad/"); }, Error::Invalid_Message},
        {"a bad signature value", "g", [](Writer& w) { add_signature(w, "a"); }, Error::Invalid_Message},
        {"a variant of two types", "v", [](Writer& w) { open_variant(w, "ss"); }, Error::Invalid_Message},
        {"a variant of no type", "v", [](Writer& w) { open_variant(w, ""); }, Error::Invalid_Message},
        {"a variant's value of another type", "v",
         [](Writer& w) { open_variant(w, "u"), add_string(w, "a"), close_container(w); }, Error::Invalid_Message},
        {"a bad body signature", "a{vs}", [](Writer&) {}, Error::Invalid_Message},
        {"bytes where strings go", "as", [](Writer& w) { add_bytes(w, {}); }, Error::Invalid_Message},
        {"a byte array over the limit", "ay", [](Writer& w) { add_bytes(w, Bytes(max_array_bytes + 1)); },
         Error::Too_Large},
        // The first failure is kept; what follows changes nothing.
        {"later calls after a failure", "ays",
         [](Writer& w) { add_bytes(w, Bytes(max_array_bytes + 1)), add_u32(w, 1), add_string(w, "a"); },
         Error::Too_Large},
    };
    for (const Refusal& c : cases) {
        Writer w = write_message(signal_header(), c.sig);
        c.steps(w);
        auto bytes = finish_message(w);
        // This must be an ASSERT: the next line reads error(), which an expected holding a value
        // does not have.
        ASSERT_FALSE(bytes.has_value()) << c.what;
        EXPECT_EQ(bytes.error(), c.error) << c.what;
    }
}

TEST(Writer, RefusesAHeaderEncodeMessageRefuses) {
    Message no_interface = signal_header();
    // A signal must name its interface, so put_header fails inside write_message and the writer
    // carries that error to the end.
    no_interface.interface.clear();
    Writer w = write_message(no_interface, "");
    EXPECT_EQ(finish_message(w).error(), Error::Invalid_Message);
    Message with_body = signal_header();
    with_body.body.push_back(Value(std::uint32_t{1}));
    Writer v = write_message(with_body, "u");
    // Does nothing, as the writer has held an error since write_message saw the filled body.
    add_u32(v, 1);
    EXPECT_EQ(finish_message(v).error(), Error::Invalid_Message) << "the body goes through the writer alone";
}

// Variants nest as deep as encode_message lets them: a u32 inside 64 of them is written as it
// encodes, inside 65 it is refused.
TEST(Writer, VariantsNestToTheDepthLimit) {
    // Runs with 64 levels, which must pass, and 65, which must not.
    for (int levels : {max_depth, max_depth + 1}) {
        Value v(std::uint32_t{7});
        // Each turn boxes the previous value once more, so the u32 ends up inside exactly `levels`
        // variants.
        for (int i = 0; i < levels; ++i) v = variant(std::move(v));
        Message m = signal_header();
        m.body.push_back(v);
        auto encoded = encode_message(m);

        Writer w = write_message(signal_header(), "v");
        // Each variant announces what it holds: another variant, or the number in the innermost
        // one. With 64 levels that is 63 times "v", then "u".
        for (int i = 0; i < levels; ++i) open_variant(w, i + 1 < levels ? "v" : "u");
        // With 65 levels the refusal comes here: the last variant is still opened at depth 64, but
        // the number would lie at depth 65.
        add_u32(w, 7);
        for (int i = 0; i < levels; ++i) close_container(w);
        auto bytes = finish_message(w);
        if (levels == max_depth) {
            ASSERT_TRUE(encoded && bytes) << levels;
            EXPECT_TRUE(std::ranges::equal(*bytes, *encoded));
        } else {
            EXPECT_FALSE(encoded.has_value());
            ASSERT_FALSE(bytes.has_value());
            EXPECT_EQ(bytes.error(), Error::Invalid_Message);
        }
    }
}

// A large message written after another takes the block the last one let go of, as encoded
// ones do, and says what it was given.
TEST(Writer, LargeMessagesTakeTheBlockLetGo) {
    auto write = [](char list) {
        Writer w = write_message(signal_header(), "as");
        open_array(w);
        // Every item takes 16 bytes: four of length, 8 to 11 of text, a NUL and padding to the
        // next multiple of four. The array is thus 80,000 bytes, whichever letter is passed.
        for (int i = 0; i < 5000; ++i) add_string(w, std::string(1, list) + ".item." + std::to_string(i));
        close_container(w);
        return finish_message(w);
    };
    auto first = write('a');
    ASSERT_TRUE(first.has_value());
    ASSERT_GT(first->size(), std::size_t{64} << 10);
    const std::uint8_t* block = first->data();
    // The first buffer has to go before the second message is written, since a block still held
    // cannot be handed out again. `block` is kept only to compare addresses.
    first = Bytes{};
    auto second = write('b');
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->data(), block);
    // The two messages differ in their first letter, so bytes left over from the first would show
    // up here.
    auto back = decode_message(*second, {});
    ASSERT_TRUE(back.has_value());
    // The names are views into `back`, which must outlive them.
    auto names = as_strings(back->body.at(0));
    ASSERT_TRUE(names && names->size() == 5000);
    EXPECT_EQ(names->front(), "b.item.0");
    EXPECT_EQ(names->back(), "b.item.4999");
}

}  // namespace
