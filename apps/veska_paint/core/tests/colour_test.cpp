// The edited colour as the colour panel changes it: hex text taken or refused, the hex
// formatter's rounding and clamping, and hues picked on grey and black.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_paint/core/state.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace veska_paint;

namespace colour_test {
namespace {

std::string encoded_hex(const std::array<float, 4>& c) {
    return hex_of(veska::srgb_encode(c[0]), veska::srgb_encode(c[1]), veska::srgb_encode(c[2]));
}

}  // namespace

TEST(Paint_Colour, HexTextIsTakenOrRefusedAndTheFieldShowsTheColourAgain) {
    const struct {
        std::string_view typed;
        std::string_view shown;  // the field's text after
    } cases[] = {
        {"#abc", "AABBCC"},   {"  1e88e5 ", "1E88E5"}, {"#1E88E5", "1E88E5"}, {"12345", "102030"},
        {"1234567", "102030"}, {"#", "102030"},        {"", "102030"},        {"+abcde", "102030"},
        {"ab_cde", "102030"}, {"ggg", "102030"},      {"##abc", "102030"},
    };
    for (const auto& c : cases) {
        State s;
        set_editing(s, {veska::srgb_decode(0x10 / 255.0f), veska::srgb_decode(0x20 / 255.0f),
                        veska::srgb_decode(0x30 / 255.0f), 0.5f});
        s.hex_text = std::string(c.typed);  // what the user typed into the field
        update(s, msg::Hex_Set{std::string(c.typed)});
        EXPECT_EQ(s.hex_text, c.shown) << c.typed;
        EXPECT_EQ(encoded_hex(s.fg), c.shown) << c.typed;
        const bool taken = c.shown != "102030";
        EXPECT_FLOAT_EQ(s.fg[3], taken ? 1.0f : 0.5f) << "a typed colour is opaque: " << c.typed;
    }
}

TEST(Paint_Colour, HexOfRoundsAndClamps) {
    EXPECT_EQ(hex_of(1, 0.5f, 0), "FF8000");
    EXPECT_EQ(hex_of(-0.2f, 1.7f, 0.5f), "00FF80");
    EXPECT_EQ(hex_of(std::nanf(""), 0, 1), "0000FF");
}

TEST(Paint_Colour, TheEditedColourAndItsHue) {
    State s;
    // Editing the background: the hex text follows it; grey keeps the picker's hue.
    update(s, msg::Edit_Bg{true});
    EXPECT_EQ(s.hex_text, "FFFFFF");
    s.pick_hue = 200;
    set_editing(s, {veska::srgb_decode(0.5f), veska::srgb_decode(0.5f), veska::srgb_decode(0.5f), 1});
    EXPECT_EQ(s.hex_text, "808080");
    EXPECT_FLOAT_EQ(s.pick_hue, 200);
    EXPECT_EQ(encoded_hex(s.fg), "000000") << "the foreground is left alone";

    // A hue picked on black gives the pure hue at full saturation and value.
    State b;
    update(b, msg::Pick_Hue{120.0f / 359.9f * 100, 100});
    EXPECT_EQ(b.hex_text, "00FF00");
    EXPECT_NEAR(b.pick_hue, 120, 0.01);
    // The square then picks saturation and value at that hue; out of range points clamp.
    update(b, msg::Pick_SV{{50, 50}, {100, 100}});
    EXPECT_EQ(b.hex_text, "408040");
    update(b, msg::Pick_SV{{-40, 900}, {100, 100}});
    EXPECT_EQ(b.hex_text, "000000");
    update(b, msg::Pick_SV{{std::nanf(""), 0}, {100, 100}});
    EXPECT_EQ(b.hex_text, "000000") << "a point that is not a number changes nothing";
    // Setting a colour names its hue: pure blue is 240.
    update(b, msg::Set_Colour{{0, 0, 1, 1}});
    EXPECT_NEAR(b.pick_hue, 240, 0.01);
    EXPECT_EQ(b.hex_text, "0000FF");
}

}  // namespace colour_test
