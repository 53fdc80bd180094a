// What each message does. The phase is never stored: it is worked out from the run line
// and the clock (focuscore::where_at), here for Skip and Stop and in the view.
#include "apps/veska_focus/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_focus {

Cmd update(State& s, Msg m) {
    // Taken once, before the message is looked at, so a transition and the view drawn after it use
    // the same moment.
    s.now = wall_ms();
    // Branches that change the settings or the run by an action fall through to the save at the
    // end; those that return early leave focus.conf untouched.
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Tick>) {
                // A tick has done its work by renewing now, from which the view derives the phase
                // and the time left.
                return {};
            } else if constexpr (std::is_same_v<T, msg::Start>) {
                // The count belongs to the session stopped before, and a new one must not carry it
                // on.
                s.last_done = 0;
                s.run = focuscore::started_run(s.now);
            } else if constexpr (std::is_same_v<T, msg::Pause>) {
                s.run = focuscore::paused_run(s.run, s.now);
            } else if constexpr (std::is_same_v<T, msg::Resume>) {
                s.run = focuscore::resumed_run(s.run, s.now);
            } else if constexpr (std::is_same_v<T, msg::Skip>) {
                s.run = focuscore::skipped_run(s.settings, s.run, s.now);
            } else if constexpr (std::is_same_v<T, msg::Stop>) {
                // The finished phases are counted from the run as it was, so this comes before the
                // run is replaced. Stopping twice gives 0, as the second stop finds no session.
                focuscore::Stopped stopped = focuscore::stopped_run(s.settings, s.run, s.now);
                s.last_done = stopped.done;
                s.run = stopped.run;
            } else if constexpr (std::is_same_v<T, msg::Toggle_Settings>) {
                s.show_settings = !s.show_settings;
                return {};
            } else if constexpr (std::is_same_v<T, msg::Set_Length>) {
                // Limited before it is stored, so memory and file hold the same value: 0.4 becomes
                // 1, and infinity becomes 180.
                const double minutes = focuscore::length_minutes(v.minutes);
                switch (v.which) {
                    case focuscore::Phase::Focus:
                        s.settings.focus_min = minutes;
                        break;
                    case focuscore::Phase::Short_Break:
                        s.settings.short_min = minutes;
                        break;
                    case focuscore::Phase::Long_Break:
                        s.settings.long_min = minutes;
                        break;
                }
            } else if constexpr (std::is_same_v<T, msg::Set_Every>) {
                s.settings.every = focuscore::every_count(v.n);
            } else if constexpr (std::is_same_v<T, msg::Set_Dnd>) {
                s.settings.dnd = v.on;
            } else if constexpr (std::is_same_v<T, msg::Set_Sound>) {
                s.settings.sound = v.on;
            } else if constexpr (std::is_same_v<T, msg::Conf_Changed>) {
                // Replaces settings and run with what the file holds, whoever wrote it. It must
                // not save: the write would set off the watch again and the two would chase each
                // other.
                focuscore::Loaded f = focuscore::load(s.conf_path);
                s.settings = f.settings;
                s.run = f.run;
                return {};
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                s.reduce_motion = veskatheme::tanvo_a11y().reduce_motion;
                veska::Theme t = veskatheme::tanvo_theme();
                // reduce_motion is taken on every change, but the theme is replaced only when its
                // name differs. The name is copied before the move empties t.
                if (t.name != s.theme_key) {
                    s.theme_key = t.name;
                    s.theme = std::move(t);
                }
                return {};
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                // Needs no save, since each action has already written its own change.
                return veska::quit<Msg>();
            }
            // A failed write is only reported; the change stays in memory and the session goes on.
            save(s);
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_focus
