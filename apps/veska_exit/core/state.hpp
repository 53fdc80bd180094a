// The log-out dialog's state, its messages and the procedures of its application record,
// with the two jobs that ask the shell services daemon what the machine offers and carry
// out the choice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_exit {

enum class Choice : std::uint8_t { Cancel, Log_Out, Suspend, Restart, Shut_Down };
inline constexpr int choice_count = 5;

// A program holding sleep or shut-down back, as logind's inhibitor names it.
struct Working {
    std::string who, why;
    friend bool operator==(const Working&, const Working&) = default;
};

namespace msg {
struct Pick {
    Choice choice{};
};
struct Move {
    std::int64_t by = 0;
};
struct Focused {
    Choice choice{};
    bool has = false;
};
struct Power_Read {
    bool ok = false;
    bool can_suspend = false, can_reboot = false, can_power_off = false;
    std::vector<Working> working;
};
struct Done {
    Choice choice{};
    std::string why_not;  // empty: handed over
};
struct Appearance_Changed {};
struct Close {};
// The daemon has not answered in time: the dialog shows what it may offer without it.
struct Show_Anyway {};
}  // namespace msg

using Msg = std::variant<msg::Pick, msg::Move, msg::Focused, msg::Power_Read, msg::Done, msg::Appearance_Changed,
                         msg::Close, msg::Show_Anyway>;
using Cmd = veska::Cmd<Msg>;

struct State {
    std::string prompt;
    std::uint8_t allowed = 0x1f;  // bit n: Choice n is offered
    // The window waits for the daemon's answer (or its time) so that it opens at the size it
    // keeps, where the desktop centres it, instead of narrowing off the centre.
    bool shown = false;
    std::vector<Working> working;
    Choice doing = Choice::Cancel;  // Cancel: nothing under way
    std::string why_not;
    Choice focused = Choice::Cancel, focus_to = Choice::Cancel;
    bool focus_asked = true;
    std::string conf_path;
    veska::Theme theme;
    float text_scale = 1;
};

inline bool offered(const State& s, Choice c) {
    return (s.allowed >> int(c)) & 1;
}
// An action is under way or has been handed over.
inline bool busy(const State& s) {
    return s.doing != Choice::Cancel && s.why_not.empty();
}

// The tile a Move by `by` lands on: offered tiles only, no wrapping.
Choice move_target(std::uint8_t allowed, Choice from, std::int64_t by);
// The window, in logical pixels: (6(n−1) + 92n + 24)·s × 124·s for n offered choices.
platform::Vec2 window_size(std::uint8_t allowed, float text_scale);
// The title: "Log out NAME? Choose an option:", or without a name.
std::string prompt_for(const char* user);

State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
void view(State& s, veska::Ui_Of<Msg> ui);
int main();

}  // namespace veska_exit
