#include <gtest/gtest.h>

#include "apps/tanvo-remote/clip/text.hpp"

namespace {

TEST(RemoteClip, LineEndsBothWays) {
    struct Case {
        std::string client, desktop;
    } to_desktop[] = {{"a\r\nb", "a\nb"}, {"a\rb", "a\rb"}, {"\r\r\n", "\r\n"}, {"", ""}};
    for (const Case& c : to_desktop) EXPECT_EQ(remote::crlf_to_lf(c.client), c.desktop);
    EXPECT_EQ(remote::lf_to_crlf("a\nb"), "a\r\nb");
    EXPECT_EQ(remote::lf_to_crlf("a\r\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(remote::lf_to_crlf("a\rb"), "a\rb");
}

TEST(RemoteClip, Utf16BothWays) {
    auto wide = remote::utf8_to_utf16le_z(remote::lf_to_crlf("a\nb"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 10u);
    EXPECT_EQ(*wide, (std::vector<std::uint8_t>{'a', 0, '\r', 0, '\n', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(remote::utf16le_to_utf8(*wide), "a\r\nb");
    std::vector<std::uint8_t> euro{0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};  // € and 😀
    EXPECT_EQ(remote::utf16le_to_utf8(euro), "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
