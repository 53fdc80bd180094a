// The focus timer's state, its messages and the procedures of its application record. The
// settings and the session live in focus.conf: every action is saved at once and the
// file's watch reads it back, so other copies, the shell's chip and the session services
// daemon (which rings the chimes) follow the same session.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/focuscore/focuscore.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_focus {

enum class Pose : std::uint8_t { Working, Working_Blink, Stretch, Doze, Done };
inline constexpr std::array<std::string_view, 5> POSE_FILES = {"focus-working.png", "focus-working-blink.png",
                                                               "focus-stretch.png", "focus-doze.png", "focus-done.png"};

namespace msg {
struct Tick {};
struct Start {};
struct Pause {};
struct Resume {};
struct Skip {};
struct Stop {};
struct Toggle_Settings {};
struct Set_Length {
    focuscore::Phase which{};
    float minutes = 0;
};
struct Set_Every {
    float n = 0;
};
struct Set_Dnd {
    bool on = false;
};
struct Set_Sound {
    bool on = false;
};
struct Conf_Changed {};
struct Appearance_Changed {};
struct Close {};
}  // namespace msg

using Msg_Variant = std::variant<msg::Tick, msg::Start, msg::Pause, msg::Resume, msg::Skip, msg::Stop,
                                 msg::Toggle_Settings, msg::Set_Length, msg::Set_Every, msg::Set_Dnd, msg::Set_Sound,
                                 msg::Conf_Changed, msg::Appearance_Changed, msg::Close>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

struct State {
    focuscore::Settings settings;
    focuscore::Run run;
    std::int64_t now = 0;  // wall-clock ms, taken at the start of every update
    std::string conf_path;
    bool show_settings = false;
    std::int64_t last_done = 0;  // focus phases finished in the session last stopped
    std::array<std::shared_ptr<veska::Image>, 5> poses;  // by Pose; null where missing
    bool reduce_motion = false;
    std::string appearance_path;
    veska::Theme theme;
    std::string theme_key;
};

// ---- start-up, the window and what it listens to (app.cpp) ----

State init();
// XDG_CONFIG_HOME when it is an absolute path, else HOME/.config; then /tanvo/focus.conf.
std::string conf_path();
// The pictures of the figure from TANVO_FOCUS_ART (or the installed folder).
void load_poses(State& s);
// focus.conf written from the state; a failure is one line on standard error.
void save(const State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
// 80 ms while the figure moves, 250 ms otherwise, 0 (no tick) unless a session runs.
std::int64_t tick_period(const State& s);
std::int64_t wall_ms();
int main();

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);

// ---- view (view.cpp) ----

void view(State& s, veska::Ui_Of<Msg> ui);
// What the window shows, worked out from the state.
struct Face {
    std::string title, time;
    std::int64_t dots = 1, filled = 0, done = 0;
    float progress = 0;
    Pose pose = Pose::Working;
    float side = 240;  // the figure's side in px
};
Face face(const State& s);
// "25:00", "0:07", "1:30:00": the ms left rounded up to whole seconds.
std::string time_text(std::int64_t left);

}  // namespace veska_focus
