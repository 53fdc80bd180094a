// The time picker through the run loop: steps that keep the half of the day, typed
// digits, clicks and scrubbing on segments, and the time field's Enter.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/dates.hpp"

using namespace it;
namespace pf = platform;

namespace {

// Times are sent as hour·10000 + minute·100 + second.
Msg sent(const Ev<Time>& e) {
    // Leading zeros vanish in the number: 23:58:00 gives 235800, but 0:58:00 gives 5800.
    return Msg{e.value.hour * 10000 + e.value.minute * 100 + e.value.second};
}

// One focused picker with a small application around it. The view lambda captures this, so a scene
// must stay where it was constructed and not be copied or moved.
struct Time_Scene {
    vr::Event_Rig r;
    Time value{};
    Node picker{};
    explicit Time_Scene(bool twelve, Time v = {}) : value(v) {
        r.rt.locale.time_24h = !twelve;
        // The application's update runs before each view: it keeps what it was sent.
        r.view = [this](Ui& ui) {
            // The it:: is needed: inside the struct a bare take would find the member function
            // below.
            for (int v : it::take(ui)) {
                got.push_back(v);
                // Undoes the packing in sent: 211300 gives hour 21, then 2113 % 100 = 13 minutes,
                // then 0 seconds.
                value = {std::int8_t(v / 10000), std::int8_t(v / 100 % 100), std::int8_t(v % 100)};
            }
            picker = time_picker(ui, value, handler_fn(sent));
        };
        r.build();
        set_focus(r.ui(), picker, true);
        r.turn();
    }
    Time_State& st() { return *time_state(r.t(), picker); }
    std::vector<int> got;
    // What the application was sent since the last call.
    std::vector<int> take() {
        // The build runs the view, which moves waiting messages into got. Without it the last
        // event's time would still be queued and missing from the result.
        r.build();
        return std::exchange(got, {});
    }
    Node seg(Time_Seg s) { return st().segs[std::size_t(s)]; }
};

}  // namespace

TEST(Time_Picker, UpAndDownKeepTheHalfOfTheDayInTwelveHourForm) {
    // 23:00 is 11 PM. Up goes to 12 PM, which is noon, rather than on to midnight, and Down wraps
    // back from 12 to 11 PM.
    Time_Scene s(true, {23, 0, 0});
    s.r.key(pf::Key::Up);
    EXPECT_EQ(s.take(), std::vector<int>{120000});
    s.r.key(pf::Key::Down);
    EXPECT_EQ(s.take(), std::vector<int>{230000});
    ASSERT_NE(s.seg(Time_Seg::Period), no_node);

    Time_Scene h(false, {23, 58, 0});
    h.r.key(pf::Key::Up);
    EXPECT_EQ(h.take(), std::vector<int>{5800}) << "23 wraps to 0 in 24-hour form";
    h.r.key(pf::Key::Right);
    pf::Mods shift;
    shift.set(pf::Mod::Shift, true);
    // 58 + 10 wraps to 8 and the hour stays 0, so 800 is sent. No carry goes into the hour.
    h.r.key(pf::Key::Up, shift);
    EXPECT_EQ(h.take(), std::vector<int>{800}) << "Shift steps minutes by ten, wrapping";
    h.r.key(pf::Key::End);
    EXPECT_EQ(h.take(), std::vector<int>{5900});
}

TEST(Time_Picker, TypedDigits) {
    struct Case {
        bool twelve;
        Time start;
        Time_Seg seg;
        const char* typed;
        int want;  // the last time sent
        Time_Seg cursor;
    };
    const Case cases[] = {
        {false, {8, 30, 0}, Time_Seg::Hour, "12", 123000, Time_Seg::Minute},
        {false, {8, 30, 0}, Time_Seg::Hour, "3", 33000, Time_Seg::Minute},
        {false, {8, 30, 0}, Time_Seg::Minute, "7", 80700, Time_Seg::Minute},   // the last segment: it stays
        {false, {8, 30, 0}, Time_Seg::Minute, "75", 80500, Time_Seg::Minute},  // 5 waits for a second digit
        {true, {14, 0, 0}, Time_Seg::Hour, "13", 150000, Time_Seg::Minute},    // 13 > 12: 3 in the afternoon
        {true, {14, 0, 0}, Time_Seg::Minute, "a", 20000, Time_Seg::Minute},
        {true, {2, 0, 0}, Time_Seg::Period, "p", 140000, Time_Seg::Period},
    };
    for (const Case& c : cases) {
        Time_Scene s(c.twelve, c.start);
        time_pick_seg(s.r.ui(), s.picker, c.seg, true);
        std::vector<int> got;
        for (const char* p = c.typed; *p; ++p) {
            s.r.text(std::string_view(p, 1));
            // Taking after each character feeds the new time back into the view before the next
            // one is typed, as in a running application. The last time sent is the one compared.
            for (int v : s.take()) got.push_back(v);
        }
        ASSERT_FALSE(got.empty()) << c.typed;
        EXPECT_EQ(got.back(), c.want) << c.typed;
        EXPECT_EQ(s.st().cursor, c.cursor) << c.typed;
    }
}

TEST(Time_Picker, ClicksAndScrubbing) {
    Time_Scene s(true, {9, 10, 0});
    s.r.click(s.r.centre(s.seg(Time_Seg::Period)));
    EXPECT_EQ(s.take(), std::vector<int>{211000}) << "a click toggles the period";

    Vec2 at = s.r.centre(s.seg(Time_Seg::Minute));
    s.r.press(at, true);
    // y grows downwards, so y - 35 is a drag upwards and raises the minute from 10 to 13.
    s.r.move({at.x, at.y - 35});
    s.r.press({at.x, at.y - 35}, false);
    EXPECT_EQ(s.take(), std::vector<int>{211300}) << "35 pixels up: three minutes";
    EXPECT_EQ(s.st().cursor, Time_Seg::Minute);

    Vec2 p = s.r.centre(s.seg(Time_Seg::Period));
    s.r.press(p, true);
    // Dragging down turns 21:13 into 9:13. If the release also counted as a click, a second
    // message of 211300 would follow and the comparison would fail.
    s.r.move({p.x, p.y + 12});
    s.r.press({p.x, p.y + 12}, false);
    EXPECT_EQ(s.take(), std::vector<int>{91300}) << "dragged down: AM, and no click after it";

    s.r.key(pf::Key::Left);
    EXPECT_EQ(s.st().cursor, Time_Seg::Minute);
    // The 24-hour form here has no period segment, so Left from the hour wraps round to the
    // minute.
    Time_Scene h(false);
    h.r.key(pf::Key::Left);
    EXPECT_EQ(h.st().cursor, Time_Seg::Minute) << "cyclic";
}

TEST(Time_Field, EnterClosesThePickerAndFocusesTheField) {
    vr::Event_Rig r;
    Time value{10, 0, 0};
    Node field{};
    // Nothing writes value back here: the application's time stays 10:00, and the test looks at
    // the message alone.
    r.view = [&](Ui& ui) { field = time_field(ui, value, handler_fn(sent), {.label = "Start"}); };
    r.build();
    r.click(r.centre(field));
    ASSERT_EQ(r.overlays().size(), 1u);
    // The focused node has a picker state, so opening the overlay moved the focus from the field
    // into the picker.
    ASSERT_NE(time_state(r.t(), r.t().focus), nullptr);
    r.key(pf::Key::Up);
    EXPECT_EQ(r.msgs(), std::vector<int>{110000});
    r.key(pf::Key::Enter);
    r.turn();
    EXPECT_TRUE(r.overlays().empty());
    EXPECT_EQ(r.t().focus, field);
}
