// The clock program's state, its messages and the procedures of its application record.
// Alarms, timers, the timer sound, the stopwatch and the places live in clock.conf: every
// change the user makes is saved at once, and the file's watch reads it back, so several
// clocks and the session services daemon (which rings them) share one list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/clockfile/clockfile.hpp"
#include "apps/veska_clock/core/alarms.hpp"
#include "apps/veska_clock/core/sounds.hpp"
#include "apps/veska_clock/core/timers.hpp"
#include "apps/worldclock/worldclock.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"
#include "veska/widgets/dates.hpp"

namespace veska_clock {

enum class Tab : std::uint8_t { Alarms, Timers, Stopwatch, World };
inline constexpr std::array<std::string_view, 4> TAB_NAMES = {"Alarms", "Timers", "Stopwatch", "World"};

namespace msg {
struct Set_Tab {
    Tab tab{};
};
struct Tick {};
struct Rang_Changed {};
struct Conf_Changed {};
struct Appearance_Changed {};
struct Close {};
struct Alarm_New {};
struct Alarm_Open {
    std::int64_t index = 0;
};
struct Alarm_Toggle {
    std::int64_t index = 0;
    bool on = false;
};
struct Alarm_Context {
    std::int64_t index = 0;
};
struct Ctx_Close {};
struct Alarm_Delete {};
struct Edit_Time {
    veska::Time time;
};
struct Edit_Day {
    std::int64_t day = 0;
    bool on = false;
};
struct Edit_Save {};
struct Edit_Cancel {};
struct Edit_Delete {};
struct Timer_Preset {
    std::int64_t ms = 0;
};
struct Timer_Start_New {};
struct Timer_Typed {};
struct Timer_Go {
    std::int64_t index = 0;
};
struct Timer_Pause {
    std::int64_t index = 0;
};
struct Timer_Reset {
    std::int64_t index = 0;
};
struct Timer_Remove {
    std::int64_t index = 0;
};
struct Watch_Start {};
struct Watch_Stop {};
struct Watch_Lap {};
struct Watch_Reset {};
struct Edit_Sound {
    std::int64_t index = 0;
};
struct Alarm_Sound_Picked {
    veska::Files f;
};
struct Timer_Sound {
    std::int64_t index = 0;
};
struct Timer_Sound_Picked {
    veska::Files f;
};
struct Preview {
    std::string sound;
};
struct Preview_Done {
    std::int64_t pid = 0;
};
struct Place_Open {};
struct Place_Close {};
struct Place_Typed {};
struct Place_Add {
    std::string zone, name;
};
struct Place_Remove {
    std::int64_t index = 0;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Set_Tab, msg::Tick, msg::Rang_Changed, msg::Conf_Changed, msg::Appearance_Changed, msg::Close,
                 msg::Alarm_New, msg::Alarm_Open, msg::Alarm_Toggle, msg::Alarm_Context, msg::Ctx_Close,
                 msg::Alarm_Delete, msg::Edit_Time, msg::Edit_Day, msg::Edit_Save, msg::Edit_Cancel, msg::Edit_Delete,
                 msg::Timer_Preset, msg::Timer_Start_New, msg::Timer_Typed, msg::Timer_Go, msg::Timer_Pause,
                 msg::Timer_Reset, msg::Timer_Remove, msg::Watch_Start, msg::Watch_Stop, msg::Watch_Lap,
                 msg::Watch_Reset, msg::Edit_Sound, msg::Alarm_Sound_Picked, msg::Timer_Sound,
                 msg::Timer_Sound_Picked, msg::Preview, msg::Preview_Done, msg::Place_Open, msg::Place_Close,
                 msg::Place_Typed, msg::Place_Add, msg::Place_Remove>;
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
    Tab tab = Tab::Alarms;
    // What clock.conf holds.
    std::vector<Alarm> alarms;  // in time-of-day order
    std::vector<Timer> timers;  // newest last
    clockfile::Stopwatch watch;
    std::string timer_sound;
    std::vector<worldclock::Zone> places;  // newest last
    bool place_open = false;
    veska::Text place_query;
    Rang_Map rang;                         // from clock-rang: id → the ring time last rung
    // The alarm editor works on the alarm of `edit_id` (empty: a new alarm), never on a
    // position, since the list can be read again from the file while it is open.
    bool editing = false;
    std::string edit_id;
    veska::Time edit_time;
    std::uint8_t edit_days = 0;
    veska::Text edit_name;
    std::string edit_sound;
    veska::Text timer_length, timer_name;
    bool length_error = false;
    // The context menu is for the alarm of this id.
    bool ctx_open = false;
    std::string ctx_id;
    Preview preview;  // pid 0: none; its pidfd is this state's own
    std::string preview_sound;
    std::int64_t now = 0;  // wall-clock ms, taken at the start of every update
    std::string conf_path, rang_path, appearance_path;
    veska::Theme theme;
    std::string theme_key;
};

// ---- start-up, the window and what the clock listens to (app.cpp) ----

State init();
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
// The period of the tick: 100 ms for a running stopwatch on show, 250 ms while a timer
// counts down, 1000 ms for texts that change by the second or minute, 0 for none.
std::int64_t tick_period(const State& s);
std::int64_t wall_ms();
int main();

// ---- clock.conf and clock-rang (store.cpp) ----

// The lists written to `conf_path`; a failure is one line on standard error.
void save(const State& s);
// The lists replaced by the file's (emptied when it can't be read); `found` says whether it could.
void load(State& s, bool* found = nullptr);
// The lists replaced by the file's only when it can be read: what closing the alarm editor
// does, so that a first start's default places, not yet written, are not lost.
bool reread(State& s);
void load_rang(State& s);
clockfile::Clock_File to_file(const State& s);

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);
// The editor opened on the alarm of this id, or on a new alarm an hour from now when the
// list has none of it.
void edit_open(State& s, std::string_view id);
// The editor's alarm put into the list, on and armed now, and saved; the file is read
// first, so a change another program saved while the editor was open is kept.
void edit_save(State& s);
// Removes the alarm of this id and saves; false when the list has none.
bool alarm_delete(State& s, std::string_view id);
// A new timer of `ms`, running from now, saved.
void timer_add(State& s, std::int64_t ms, std::string_view name);
void preview_end(State& s);

// ---- view (view.cpp) ----

void view(State& s, veska::Ui_Of<Msg> ui);
// "Next: Tomorrow at 07:00 — in 9 h 30 min", "No alarm is set".
std::string next_line(const State& s);
std::string wait_text(std::int64_t ms);
std::string day_word(std::int64_t ring, std::int64_t now);
// "Rings once.", "Rings on Mondays.", "Rings on weekdays.", "Rings on Mon, Wed, Fri.".
std::string repeat_sentence(std::uint8_t days);
// A place's time beside ours: "Today · Same time", "Tomorrow · 5 h 30 min ahead".
std::string difference_text(std::int64_t minutes);
// "UTC", "UTC+1", "UTC\u22123:30".
std::string offset_label(std::int64_t minutes);
// A place's local time and how it stands to ours at `now` (ms); nothing when either local
// time can't be had.
struct Place_Time {
    int hour = 0, minute = 0;
    std::string line;  // "Tomorrow · 5 h 30 min ahead"
};
std::optional<Place_Time> place_time(const worldclock::Zone& z, std::int64_t now);

}  // namespace veska_clock
