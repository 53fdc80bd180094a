// What each message does. Changes to alarms, timers, the timer sound, the stopwatch and
// the places are saved at once; the daemon rings from the file, never from this program.
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "apps/veska_clock/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/run/job.hpp"

namespace veska_clock {

namespace {

// Indices in messages come from rows drawn earlier, and a reload can have changed the list since,
// so the branches of update test them here before the cast to size_t. The size is cast to signed,
// so -1 fails plainly instead of turning into a huge unsigned number; an empty list refuses every
// index.
template <class List>
bool in_range(const List& list, std::int64_t i) {
    return i >= 0 && i < std::int64_t(list.size());
}

// Text made up of blanks comes back empty, which the view then shows as "Alarm" for an alarm or as
// the length for a timer. The loops shrink the view; the one copy is made at the end.
std::string trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n')) t.remove_suffix(1);
    return std::string(t);
}

// A plain function per target: the picked path comes back without saying which sound it was chosen
// for, so the message type has to tell.
Msg alarm_sound_picked(const veska::Ev<veska::Files>& ev) {
    return Msg{msg::Alarm_Sound_Picked{ev.value}};
}
Msg timer_sound_picked(const veska::Ev<veska::Files>& ev) {
    return Msg{msg::Timer_Sound_Picked{ev.value}};
}

// Nothing changes in the state here. The choice arrives later as Alarm_Sound_Picked or
// Timer_Sound_Picked, so a dismissed chooser leaves the old sound in place.
Cmd pick_sound(bool alarm) {
    std::vector<platform::File_Filter> filters = {
        {"Sounds", {"*.ogg", "*.oga", "*.opus", "*.mp3", "*.wav", "*.flac"}}};
    return veska::open_files<Msg>(veska::handler_fn(alarm ? alarm_sound_picked : timer_sound_picked),
                                  alarm ? "Choose the alarm's sound" : "Choose the timers' sound", false, false,
                                  std::move(filters));
}

// The sound value option `index` of the choice for `current` stands for; nothing for the
// last option, which opens the file chooser.
std::optional<std::string> sound_at(std::string_view current, std::int64_t index) {
    Sound_Options o = sound_options(current);
    // An index outside the options keeps the current sound. This test comes before the one for the
    // last option, so a stray index doesn't open the chooser.
    if (index < 0 || index >= std::int64_t(o.labels.size())) return std::string(current);
    if (index == std::int64_t(o.labels.size()) - 1) return std::nullopt;
    if (index == 0) return std::string();
    // Option 0 is the empty value and options from 1 follow the order of SOUNDS. An option past
    // that table but before the last one stands for the current value itself, such as a file
    // picked earlier.
    if (index < std::int64_t(std::size(clockfile::SOUNDS))) return std::string(clockfile::SOUNDS[index].key);
    return std::string(current);
}

// Runs as a job because waiting for the player blocks. The pid goes back in the message so that
// update can tell which player ended; without job data nothing is posted.
void preview_work(veska::Job& j) {
    std::unique_ptr<Preview> p = veska::job_take<Preview>(j);
    if (!p) return;
    pid_t pid = preview_wait(*p);
    veska::job_post(j, Msg{msg::Preview_Done{pid}});
}

// The same button starts and stops: asking for the sound that is playing ends it, another sound
// replaces it. The pid is tested too, because preview_sound keeps its old value after a preview
// has ended.
Cmd preview(State& s, const std::string& sound) {
    if (s.preview.pid != 0 && s.preview_sound == sound) {
        preview_end(s);
        return {};
    }
    std::string file = preview_file(sound);
    if (file == "none") {
        preview_end(s);
        return {};
    }
    // The old player has to be ended before s.preview is overwritten, or its pid and descriptor
    // would be lost and it could no longer be stopped.
    preview_end(s);
    Preview p = preview_start(file);
    // A failed start leaves s.preview empty, as preview_end has just reset it, so the view shows
    // the play icon again.
    if (p.pid <= 0) return {};
    s.preview = p;
    s.preview_sound = sound;
    // The job waits on a pidfd of its own; this state's stays open until the player's end
    // is heard, so a stop never reaches a process that took the player's id.
    Preview theirs{p.pid, p.pidfd >= 0 ? ::dup(p.pidfd) : -1};
    return veska::job<Msg>(preview_work, veska::job_data(theirs), {});
}

// Timer::value depends on the state: the end instant in Run, the time left in Pause, the full
// length in Reset. A timer paused with 40,000 ms left and resumed at 1,000,000 ends at 1,040,000;
// any other state starts from the full length, which is how a finished timer starts again. The
// state must be read before it becomes Run, and the caller has checked the index.
void timer_go(State& s, std::int64_t i) {
    Timer& t = s.timers[std::size_t(i)];
    t.value = s.now + (t.state == Timer_State::Pause ? t.value : t.length);
    t.state = Timer_State::Run;
}

}  // namespace

// Can be called with nothing playing, since pid 0 stands for no preview. The descriptor is closed
// after the stop, which is handed it in s.preview. Once the pid is cleared, a Preview_Done still
// on its way from this player no longer matches.
void preview_end(State& s) {
    if (s.preview.pid != 0) {
        preview_stop(s.preview);
        if (s.preview.pidfd >= 0) ::close(s.preview.pidfd);
    }
    s.preview = {};
}

void edit_open(State& s, std::string_view id) {
    // Besides showing the dialog, this flag holds back the reload on Conf_Changed, so the lists
    // don't change under the editor.
    s.editing = true;
    if (Alarm* a = alarm_find(s.alarms, id)) {
        s.edit_id = a->id;
        s.edit_time = {std::int8_t(a->hour), std::int8_t(a->minute), 0, 0};
        s.edit_days = a->days;
        veska::text_set(s.edit_name, a->name);
        s.edit_sound = a->sound;
        return;
    }
    // An empty edit_id marks a new alarm: edit_save makes an id for it and alarm_delete refuses
    // it.
    s.edit_id.clear();
    std::time_t t = std::time_t(s.now / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    // A new alarm is proposed one hour ahead at the same minute; the modulo takes 23:40 to 0:40.
    s.edit_time = {std::int8_t((local.tm_hour + 1) % 24), std::int8_t(local.tm_min), 0, 0};
    s.edit_days = 0;
    veska::text_set(s.edit_name, "");
    s.edit_sound.clear();
}

void edit_save(State& s) {
    reread(s);  // what was saved elsewhere while the editor was open
    Alarm a;
    // Starting from the stored alarm keeps the fields the editor doesn't set. If the alarm was
    // deleted elsewhere in the meantime, it is put back under its old id.
    if (Alarm* old = alarm_find(s.alarms, s.edit_id); old && !s.edit_id.empty())
        a = *old;
    else
        a.id = s.edit_id.empty() ? new_id("a", s.now) : s.edit_id;
    a.hour = std::clamp<int>(s.edit_time.hour, 0, 23);
    a.minute = std::clamp<int>(s.edit_time.minute, 0, 59);
    a.second = 0;
    // Seven weekday bits are kept; the eighth bit of the byte has no day.
    a.days = s.edit_days & 0x7F;
    a.on = true;
    // Saving also switches the alarm on, so armed takes this instant, just as it does when
    // Alarm_Toggle turns one on.
    a.armed = s.now;
    a.name = trimmed(veska::text_view(s.edit_name));
    a.sound = s.edit_sound;
    alarm_put(s.alarms, std::move(a));
    save(s);
}

// The file is written when an alarm was really removed; an empty or unknown id returns false and
// leaves it alone.
bool alarm_delete(State& s, std::string_view id) {
    if (id.empty() || !alarm_remove(s.alarms, id)) return false;
    save(s);
    return true;
}

// The timer runs from the start, so its value is an end instant: 90,000 ms added at 1,000,000 ends
// at 1,090,000. Callers check ms first.
void timer_add(State& s, std::int64_t ms, std::string_view name) {
    s.timers.push_back(Timer{new_id("t", s.now), ms, Timer_State::Run, s.now + ms, trimmed(name)});
    save(s);
}

Cmd update(State& s, Msg m) {
    // The clock is read once per message, so all instants set in one branch agree. It is also all
    // that Tick needs, which is why its branch is empty.
    s.now = wall_ms();
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Set_Tab>) {
                s.tab = v.tab;
            } else if constexpr (std::is_same_v<T, msg::Tick>) {
            } else if constexpr (std::is_same_v<T, msg::Rang_Changed>) {
                load_rang(s);
            } else if constexpr (std::is_same_v<T, msg::Conf_Changed>) {
                // A change skipped here while the editor is open isn't lost: saving, cancelling
                // and deleting each reread the file.
                if (!s.editing) load(s);
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                veska::Theme t = veskatheme::tanvo_theme();
                if (t.name != s.theme_key) {
                    s.theme_key = t.name;
                    s.theme = std::move(t);
                }
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Alarm_New>) {
                edit_open(s, {});
            } else if constexpr (std::is_same_v<T, msg::Alarm_Open>) {
                // An index out of range gives an empty id and so opens the editor for a new alarm.
                edit_open(s, in_range(s.alarms, v.index) ? s.alarms[std::size_t(v.index)].id : std::string());
            } else if constexpr (std::is_same_v<T, msg::Alarm_Toggle>) {
                if (!in_range(s.alarms, v.index)) return {};
                Alarm& a = s.alarms[std::size_t(v.index)];
                a.on = v.on;
                if (v.on) a.armed = s.now;
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Alarm_Context>) {
                s.ctx_open = true;
                // The id is kept rather than the index, because a reload while the menu is open
                // can move the alarm to another row.
                s.ctx_id = in_range(s.alarms, v.index) ? s.alarms[std::size_t(v.index)].id : std::string();
            } else if constexpr (std::is_same_v<T, msg::Ctx_Close>) {
                s.ctx_open = false;
            } else if constexpr (std::is_same_v<T, msg::Alarm_Delete>) {
                s.ctx_open = false;
                alarm_delete(s, s.ctx_id);
            } else if constexpr (std::is_same_v<T, msg::Edit_Time>) {
                s.edit_time = v.time;
            } else if constexpr (std::is_same_v<T, msg::Edit_Day>) {
                // The day is the number of a bit, 0 for Monday to 6 for Sunday, so the range has
                // to hold before the shift. Turning day 2 on in 0x01 gives 0x05.
                if (v.day < 0 || v.day > 6) return {};
                if (v.on)
                    s.edit_days = std::uint8_t(s.edit_days | (1u << v.day));
                else
                    s.edit_days = std::uint8_t(s.edit_days & ~(1u << v.day));
            } else if constexpr (std::is_same_v<T, msg::Edit_Save>) {
                preview_end(s);
                s.editing = false;
                edit_save(s);
            } else if constexpr (std::is_same_v<T, msg::Edit_Cancel>) {
                preview_end(s);
                s.editing = false;
                reread(s);
            } else if constexpr (std::is_same_v<T, msg::Edit_Delete>) {
                preview_end(s);
                s.editing = false;
                // Rereading first means the save inside alarm_delete writes what changed elsewhere
                // while the editor was open, not the older lists.
                reread(s);
                alarm_delete(s, s.edit_id);
            } else if constexpr (std::is_same_v<T, msg::Timer_Preset>) {
                if (v.ms < 1 || v.ms > max_length) return {};
                timer_add(s, v.ms, {});
            } else if constexpr (std::is_same_v<T, msg::Timer_Start_New>) {
                std::optional<std::int64_t> ms = parse_length(veska::text_view(s.timer_length));
                if (!ms) {
                    s.length_error = true;
                    return {};
                }
                timer_add(s, *ms, veska::text_view(s.timer_name));
                // The fields are emptied after timer_add, which reads the name through a view into
                // timer_name.
                veska::text_set(s.timer_length, "");
                veska::text_set(s.timer_name, "");
            } else if constexpr (std::is_same_v<T, msg::Timer_Typed>) {
                s.length_error = false;
            } else if constexpr (std::is_same_v<T, msg::Timer_Go>) {
                if (!in_range(s.timers, v.index)) return {};
                timer_go(s, v.index);
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Timer_Pause>) {
                if (!in_range(s.timers, v.index)) return {};
                Timer& t = s.timers[std::size_t(v.index)];
                // A paused timer would have the clock subtracted twice, and one whose end has
                // passed would be left with nothing to resume.
                if (t.state != Timer_State::Run || t.value <= s.now) return {};
                // Turns the end instant into time left: 1,040,000 at 1,000,000 becomes 40,000.
                // timer_go adds the clock back on resume.
                t.value -= s.now;
                t.state = Timer_State::Pause;
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Timer_Reset>) {
                if (!in_range(s.timers, v.index)) return {};
                Timer& t = s.timers[std::size_t(v.index)];
                t.state = Timer_State::Reset;
                t.value = t.length;
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Timer_Remove>) {
                if (!in_range(s.timers, v.index)) return {};
                s.timers.erase(s.timers.begin() + v.index);
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Watch_Start>) {
                // A second start would move started forward and drop the time run so far.
                if (s.watch.running) return {};
                s.watch.running = true;
                s.watch.started = s.now;
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Watch_Stop>) {
                if (!s.watch.running) return {};
                // elapsed sums the finished runs: 5,000 so far and a run from 100,000 to 103,000
                // make 8,000.
                s.watch.elapsed += s.now - s.watch.started;
                s.watch.running = false;
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Watch_Lap>) {
                if (!s.watch.running) return {};
                // A lap holds the total at that moment, not its own length; the view takes the
                // previous lap off.
                s.watch.laps.push_back(s.watch.elapsed + s.now - s.watch.started);
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Watch_Reset>) {
                if (s.watch.running) return {};
                s.watch.laps.clear();
                s.watch.started = 0;
                s.watch.elapsed = 0;
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Edit_Sound>) {
                std::optional<std::string> value = sound_at(s.edit_sound, v.index);
                if (!value) return pick_sound(true);
                s.edit_sound = std::move(*value);
            } else if constexpr (std::is_same_v<T, msg::Alarm_Sound_Picked>) {
                // The path stays in the editor until Edit_Save; a chooser that gave no file keeps
                // the sound as it was.
                if (v.f.ok && !v.f.paths.empty()) s.edit_sound = v.f.paths.front();
            } else if constexpr (std::is_same_v<T, msg::Timer_Sound>) {
                std::optional<std::string> value = sound_at(s.timer_sound, v.index);
                if (!value) return pick_sound(false);
                s.timer_sound = std::move(*value);
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Timer_Sound_Picked>) {
                if (!v.f.ok || v.f.paths.empty()) return {};
                s.timer_sound = v.f.paths.front();
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Preview>) {
                return preview(s, v.sound);
            } else if constexpr (std::is_same_v<T, msg::Preview_Done>) {
                // A player stopped earlier can report its end after the next one has started;
                // comparing pids keeps that message from clearing the new preview. This player has
                // ended by itself, so its descriptor is closed without a stop.
                if (s.preview.pid != 0 && v.pid == s.preview.pid) {
                    if (s.preview.pidfd >= 0) ::close(s.preview.pidfd);
                    s.preview = {};
                }
            } else if constexpr (std::is_same_v<T, msg::Place_Open>) {
                veska::text_set(s.place_query, "");
                s.place_open = true;
            } else if constexpr (std::is_same_v<T, msg::Place_Close>) {
                s.place_open = false;
            } else if constexpr (std::is_same_v<T, msg::Place_Typed>) {
            } else if constexpr (std::is_same_v<T, msg::Place_Add>) {
                s.place_open = false;
                // Zone and name together make a duplicate, so Asia/Kolkata can stand in the list
                // once as Mumbai and once under another city's name. The dialog is closed by now,
                // even if nothing gets added.
                if (std::ranges::any_of(s.places, [&](const worldclock::Zone& z) {
                        return z.zone == v.zone && z.name == v.name;
                    }))
                    return {};
                std::optional<worldclock::Zone> z = worldclock::zone_load(v.zone, v.name);
                if (!z) return {};
                s.places.push_back(std::move(*z));
                save(s);
            } else if constexpr (std::is_same_v<T, msg::Place_Remove>) {
                if (!in_range(s.places, v.index)) return {};
                s.places.erase(s.places.begin() + v.index);
                save(s);
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_clock
