// Fuzz driver of received D-Bus messages: framing, headers and bodies of either byte order.
#include <gtest/gtest.h>

#include "dbus/message.hpp"
#include "testkit/fuzz.hpp"

using namespace dbus;

namespace {

void message(std::span<const std::uint8_t> in) {
    static const int fds[] = {100, 101, 102};
    if (frame_length(in).status != Frame_Status::Complete) return;
    auto m = decode_message(in, fds);
    if (!m) return;
    // What decodes is a message the client could write again, once its serial is set.
    if (message_valid(*m)) (void)encode_message(*m);
}

constexpr std::string_view tokens[] = {"\x01\x01o\x00",
                                       "\x02\x01s\x00",
                                       "\x03\x01s\x00",
                                       "\x08\x01g\x00",
                                       "a{sv}",
                                       "(ii)",
                                       "av",
                                       "aai",
                                       "\x09\x01u\x00",
                                       "\xff\xff\xff\xff",
                                       "l",
                                       "B"};

}  // namespace

TEST(Fuzz, DbusMessage) {
    auto r = testkit::fuzz({.name = "message", .folder = "dbus/fuzz", .run = message, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
