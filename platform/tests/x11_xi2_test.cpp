// Smooth scrolling through XInput2: the scroll classes of a device query, valuator steps
// turned into deltas, and the core wheel presses the server emulates beside them.
#include <xcb/xinput.h>
#include <cmath>
#include <cstring>

#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;

// A XIQueryDevice reply built by hand.
struct Reply {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(32);
    std::uint16_t devices = 0;
    template <class T>
    void put(T v) {
        auto at = bytes.size();
        bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    void device(std::uint16_t id, std::string_view name, std::uint16_t classes) {
        ++devices;
        std::memcpy(bytes.data() + 8, &devices, 2);
        put(id);
        put(std::uint16_t{1});  // master pointer
        put(std::uint16_t{0});
        put(classes);
        put(static_cast<std::uint16_t>(name.size()));
        put(std::uint16_t{1});
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.resize((bytes.size() + 3) / 4 * 4);
    }
    void scroll(std::uint16_t source, std::uint16_t number, bool horizontal, std::int32_t whole, std::uint32_t frac) {
        put(std::uint16_t{3});
        put(std::uint16_t{6});
        put(source);
        put(number);
        put(static_cast<std::uint16_t>(horizontal ? 2 : 1));
        put(std::uint16_t{0});
        put(std::uint32_t{0});
        put(whole);
        put(frac);
    }
    // A class of another type and `words` 4-byte units.
    void other(std::uint16_t type, std::uint16_t words) {
        put(type);
        put(words);
        bytes.resize(bytes.size() + std::size_t{words} * 4 - 4);
    }
};

std::vector<x11::Scroll_Axis> parse(std::span<const std::uint8_t> bytes) {
    std::pmr::vector<x11::Scroll_Axis> out;
    x11::xi2_parse_axes(bytes, out);
    return {out.begin(), out.end()};
}

TEST(X11Xi2, ScrollClassesOfTheDevices) {
    Reply r;
    r.device(2, "Virtual core pointer", 4);
    r.other(1, 3);                          // buttons
    r.scroll(10, 2, true, 120, 0);          // horizontal, 120
    r.scroll(10, 3, false, 0, 0x80000000);  // vertical, one half
    r.scroll(10, 4, false, 0, 0);           // increment 0: skipped
    r.device(3, "pen", 1);
    r.scroll(11, 2, false, 15, 0);
    auto axes = parse(r.bytes);
    ASSERT_EQ(axes.size(), 3u);
    EXPECT_EQ(axes[0].sourceid, 10);
    EXPECT_EQ(axes[0].number, 2);
    EXPECT_TRUE(axes[0].horizontal);
    EXPECT_EQ(axes[0].increment, 120.0);
    EXPECT_FALSE(axes[1].horizontal);
    EXPECT_EQ(axes[1].increment, 0.5);
    EXPECT_EQ(axes[2].sourceid, 11);
    EXPECT_FALSE(axes[0].has_last);

    // Every shorter reply gives a prefix of the axes and reads nothing beyond its end.
    for (std::size_t n = 0; n < r.bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_LE(parse(cut).size(), 3u) << n;
    }
}

TEST(X11Xi2, AClassOfLengthZeroEndsTheWalk) {
    Reply r;
    r.device(2, "core", 3);
    r.scroll(10, 2, false, 1, 0);
    r.put(std::uint16_t{1});
    r.put(std::uint16_t{0});  // length 0
    r.put(std::uint16_t{10});
    r.put(std::uint16_t{0});
    r.scroll(10, 3, false, 1, 0);
    EXPECT_EQ(parse(r.bytes).size(), 1u);
}

// Valuator values as FP3232 words.
std::vector<std::uint8_t> values(std::initializer_list<double> vs) {
    std::vector<std::uint8_t> out;
    for (double v : vs) {
        auto whole = static_cast<std::int32_t>(std::floor(v));
        auto frac = static_cast<std::uint32_t>((v - whole) * 4294967296.0);
        auto at = out.size();
        out.resize(at + 8);
        std::memcpy(out.data() + at, &whole, 4);
        std::memcpy(out.data() + at + 4, &frac, 4);
    }
    return out;
}

TEST(X11Xi2, ValuatorStepsBecomeDeltas) {
    std::vector<x11::Scroll_Axis> axes = {{.sourceid = 10, .number = 2, .horizontal = true, .increment = 120},
                                          {.sourceid = 10, .number = 3, .horizontal = false, .increment = 120}};
    std::uint32_t both[] = {0b1100}, vertical[] = {0b1000}, with_xy[] = {0b1111};
    // The first motion only records where the axes stand.
    EXPECT_FALSE(x11::xi2_scroll(axes, 10, both, values({1000, 2000})));
    EXPECT_TRUE(axes[0].has_last && axes[1].has_last);
    struct Case {
        std::span<const std::uint32_t> mask;
        std::vector<std::uint8_t> v;
        std::optional<Vec2> delta;
    };
    Case cases[] = {
        {vertical, values({2120}), Vec2{0, 48}},             // one increment: one notch
        {vertical, values({2180}), Vec2{0, 24}},             // half of one
        {both, values({940, 2180}), Vec2{-24, 0}},           // x back by half, y unchanged
        {with_xy, values({5, 6, 940, 2120}), Vec2{0, -24}},  // pointer axes 0 and 1 are read past
        {vertical, values({2120}), std::nullopt},            // no change
        {vertical, {}, std::nullopt},                        // the event ends before its values
    };
    for (auto& c : cases) {
        auto got = x11::xi2_scroll(axes, 10, c.mask, c.v);
        EXPECT_EQ(got.has_value(), c.delta.has_value());
        if (got && c.delta) {
            EXPECT_EQ(*got, *c.delta);
        }
    }
    // Another source device's valuators move nothing.
    EXPECT_FALSE(x11::xi2_scroll(axes, 11, vertical, values({9999})));
}

TEST(X11Xi2, WheelPressesEmulatedBesideXi2AreDropped) {
    struct Case {
        x11::Xi_Scroll last;
        std::uint8_t button;
        std::uint32_t time;
        bool dropped;
    };
    Case cases[] = {
        {{1000, 0, 48}, 5, 1000, true},      {{1000, 0, 48}, 5, 1030, true},
        {{1000, 0, 48}, 5, 1031, false},  // too late
        {{1000, 0, 48}, 4, 1010, false},  // the other way
        {{1000, 0, -48}, 4, 1010, true},     {{1000, -24, 0}, 6, 1010, true},
        {{1000, 24, 0}, 7, 1000, true},      {{1000, 24, 0}, 6, 1000, false},
        {{0xfffffff0u, 0, 48}, 5, 10, true},  // the server clock wraps
        {{1000, 0, 48}, 5, 990, false},       // a press from before the scroll
    };
    for (auto& c : cases)
        EXPECT_EQ(x11::wheel_press_repeats_xi2(c.last, c.button, c.time), c.dropped)
            << int(c.button) << " at " << c.time;
}

}  // namespace

namespace {

using namespace x11test;
using X11Xi2Events = Display;

// An XI2 Motion event as xcb hands it over: the fixed part, the masks, then the values.
std::vector<std::uint8_t> motion_event(std::uint32_t window, std::uint16_t source, std::int32_t x, std::int32_t y,
                                       std::uint32_t time, std::uint32_t mask, std::initializer_list<double> vals) {
    xcb_input_motion_event_t e{};
    e.response_type = XCB_GE_GENERIC;
    e.event_type = XCB_INPUT_MOTION;
    e.event = window;
    e.time = time;
    e.event_x = x << 16;
    e.event_y = y << 16;
    e.buttons_len = 1;
    e.valuators_len = 1;
    e.sourceid = source;
    e.mods.effective = 4;  // Control
    std::vector<std::uint8_t> out(sizeof e);
    std::memcpy(out.data(), &e, sizeof e);
    out.resize(out.size() + 4);  // no buttons down
    auto at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &mask, 4);
    auto v = values(vals);
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

TEST_F(X11Xi2Events, MotionWithValuatorsScrollsPrecisely) {
    connect();
    Surface w = b->surface_create(*b, {.title = "xi2", .size = {300, 200}});
    auto& s = state();
    s.xi_opcode = 131;
    s.scroll_axes.assign({{.sourceid = 10, .number = 3, .horizontal = false, .increment = 120}});
    auto send = [&](const std::vector<std::uint8_t>& ev) {
        x11::xi2_event(s, reinterpret_cast<const xcb_generic_event_t*>(ev.data()), ev.size());
    };
    send(motion_event(xid(w), 10, 20, 30, 5000, 0b1000, {600}));  // records where the axis stands
    send(motion_event(xid(w), 10, 20, 30, 5016, 0b1000, {720}));
    auto batch = pump(0);
    std::vector<Ev_Scroll> scrolls;
    for (auto& e : batch)
        if (auto* sc = std::get_if<Ev_Scroll>(&e)) scrolls.push_back(*sc);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].surface, w);
    EXPECT_EQ(scrolls[0].delta, (Vec2{0, 48}));
    EXPECT_EQ(scrolls[0].pos, (Vec2{20, 30}));
    EXPECT_TRUE(scrolls[0].precise);
    EXPECT_TRUE(scrolls[0].mods.has(Mod::Ctrl));
    EXPECT_EQ(log.count<Ev_Pointer_Motion>(), 1u);  // the same spot twice moves once
    EXPECT_EQ(s.last_xi_scroll.time, 5016u);
    EXPECT_TRUE(x11::wheel_press_repeats_xi2(s.last_xi_scroll, 5, 5020));

    // A truncated event reads nothing past its end.
    auto cut = motion_event(xid(w), 10, 21, 30, 5032, 0b1000, {840});
    cut.resize(cut.size() - 4);
    send(cut);
    pump(0);
    EXPECT_EQ(log.count<Ev_Scroll>(), 1u);
}

}  // namespace
