#include <gtest/gtest.h>

#include "apps/tanvo-remote/input/input.hpp"

namespace {

using namespace remote;

TEST(RemoteInput, ClickAtTheRightEdgeOfTheSecondOutput) {
    // 1920 × 1080 at 0,0 and 2560 × 1440 at 1920,0; the second captured and encoded at 1280 × 720.
    Pointer_Geometry g{.offset_x = 1920, .offset_y = 0, .logical_w = 2560, .logical_h = 1440, .encoded_w = 1280,
                       .encoded_h = 720, .screen_w = 2560, .screen_h = 1440, .layout_w = 4480, .layout_h = 1440};
    Input_State s;
    auto ev = pointer_input(s, g, 0x0800, 1279, 719);
    ASSERT_EQ(ev.size(), 2u);
    auto m = std::get<Motion_Event>(ev[0]);
    EXPECT_EQ(m.x, 1920u + 1279u * 2);
    EXPECT_EQ(m.extent_w, 4480u);
    ev = pointer_input(s, g, 0x0800, 65535, 0);  // beyond the picture: held to the output's edge
    EXPECT_EQ(std::get<Motion_Event>(ev[0]).x, 4479u);
    ev = pointer_input(s, g, 0x1000 | 0x8000, 0, 0);
    EXPECT_EQ(std::get<Button_Event>(ev[0]).code, 272u);
    EXPECT_TRUE(std::get<Button_Event>(ev[0]).pressed);
    EXPECT_TRUE(std::holds_alternative<Frame_Event>(ev.back()));
}

TEST(RemoteInput, WheelNotches) {
    Input_State s;
    Pointer_Geometry g{.screen_w = 100, .screen_h = 100};
    EXPECT_EQ(std::get<Axis_Event>(pointer_input(s, g, 0x0200 | 0x78, 0, 0)[0]).value, -15.0);
    EXPECT_EQ(std::get<Axis_Event>(pointer_input(s, g, 0x0200 | 0x0100 | 0x88, 0, 0)[0]).value, 15.0);
    EXPECT_TRUE(pointer_input(s, g, 0x0400, 0, 0).empty());  // horizontal wheel ignored
}

TEST(RemoteInput, KeysAndTheirCodes) {
    struct Case {
        std::uint16_t flags;
        std::uint8_t scancode;
        std::uint32_t code;  // 0: dropped
    } cases[] = {
        {0x0100, 0x1D, 97},  // right Control
        {0x0100, 0x37, 0},   // Print Screen
        {0, 0x3A, 58},       // Caps Lock
        {0, 0x1E, 30},       // a
        {0x0100, 0x53, 111}, // Delete
        {0x0100, 0x1C, 96},  // keypad Enter
    };
    for (const Case& c : cases) {
        Input_State s;
        auto ev = key_input(s, c.flags, c.scancode, true);
        // The key as read comes first, dropped ones too (the key log shows them with code 0).
        ASSERT_FALSE(ev.empty());
        const Key_Read& read = std::get<Key_Read>(ev[0]);
        EXPECT_EQ(read.scancode, c.scancode);
        EXPECT_EQ(read.extended, c.flags == 0x0100);
        EXPECT_EQ(read.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(ev.size(), 1u) << int(c.scancode);
            continue;
        }
        ASSERT_EQ(ev.size(), 3u);
        EXPECT_EQ(std::get<Key_Event>(ev[2]).code, c.code);
        EXPECT_TRUE(std::get<Key_Event>(ev[2]).pressed);
    }
}

TEST(RemoteInput, MonitorSwitchIsNotPassedOn) {
    Input_State s;
    key_input(s, 0, 0x1D, true);
    key_input(s, 0, 0x38, true);
    auto shift = key_input(s, 0, 0x2A, true);
    EXPECT_EQ(std::get<Modifiers_Event>(shift[1]).depressed, 1u | 4u | 8u);
    auto ev = key_input(s, 0x0100, 0x4D, true);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(std::get<Switch_Output>(ev[0]).direction, 1);
    EXPECT_EQ(std::get<Switch_Output>(key_input(s, 0x0100, 0x4B, false)[0]).direction, -1);
    // Without the keyboard nothing else goes out.
    EXPECT_TRUE(key_input(s, 0, 0x1E, false).empty());
}

TEST(RemoteInput, HeldKeysAndButtonsAreLetGo) {
    Input_State s;
    Pointer_Geometry g{.screen_w = 100, .screen_h = 100};
    key_input(s, 0, 0x2A, true);
    pointer_input(s, g, 0x1000 | 0x8000, 1, 1);
    auto ev = release_held(s);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(std::get<Key_Event>(ev[0]).code, 42u);
    EXPECT_FALSE(std::get<Key_Event>(ev[0]).pressed);
    EXPECT_EQ(std::get<Modifiers_Event>(ev[1]).depressed, 0u);
    EXPECT_EQ(std::get<Button_Event>(ev[2]).code, 272u);
    EXPECT_FALSE(std::get<Button_Event>(ev[2]).pressed);
    EXPECT_TRUE(release_held(s).empty());
}

}  // namespace
