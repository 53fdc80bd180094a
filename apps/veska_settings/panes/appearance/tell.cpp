// Telling running programs of a new look: the compositor rereads its configuration, GTK
// programs get their settings files and the desktop-interface keys (one export at a time,
// under a lock), and the effects demo plays the chosen animations on a window of its own.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/looktell/looktell.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

Cmd toplevel(std::uint64_t id, platform::Toplevel_Action a) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Toplevel)};
    c.core.id = id;
    c.core.toplevel_action = a;
    return c;
}

// readlink doesn't end the string with a zero, so the length it returns sets the size of the
// result. On failure or an empty link the bare name is used, to be found on PATH.
std::string own_program() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string("tanvo-settings");
}

}  // namespace

// Hands out the title bar commands once: taking them clears wm_pending, so a second call gives an
// empty string. The text ends in "; " so that fonts_take_untold's commands can follow it directly.
std::string wm_untold(State& s) {
    Look& l = s.appearance.look;
    if (!l.wm_pending) return {};
    l.wm_pending = false;
    return "gsettings set org.gnome.desktop.wm.preferences button-layout " + sh_quote(button_layout(l)) +
           "; gsettings set org.gnome.desktop.wm.preferences action-double-click-titlebar " +
           std::string(DOUBLE_CLICK_ACTIONS[std::clamp(l.double_click, 0, 3)]) + "; ";
}

// Same take-once rule as wm_untold. The names are quoted because a family may hold an apostrophe
// or spaces.
std::string fonts_take_untold(State& s) {
    Fonts& f = s.appearance.fonts;
    std::string out;
    if (!f.mono_untold.empty())
        out += "gsettings set org.gnome.desktop.interface monospace-font-name " + sh_quote(f.mono_untold) + "; ";
    if (!f.doc_untold.empty())
        out += "gsettings set org.gnome.desktop.interface document-font-name " + sh_quote(f.doc_untold) + "; ";
    f.mono_untold.clear();
    f.doc_untold.clear();
    return out;
}

// Shared by the job and the flush. A change that didn't restyle passes gtk as false and brings
// only its commands.
void look_tell_work(bool restyled, const std::string& cmds) {
    looktell::tell("tanvo-settings", {.gtk = restyled, .shell = cmds});
}

void look_tell_job(veska::Job& job) {
    if (auto tell = job_input<Tell>(job)) look_tell_work(tell->restyled, tell->cmds);
}

// The flush path, run on the caller's thread. With untold unset nothing is taken, so pending fonts
// stay pending; restyled is copied before both flags are cleared.
void look_tell_now(State& s) {
    Look& l = s.appearance.look;
    if (!l.untold) return;
    bool restyled = l.restyled;
    l.untold = l.restyled = false;
    std::string cmds = wm_untold(s);
    cmds += fonts_take_untold(s);
    look_tell_work(restyled, cmds);
}

void appearance_flush(State& s) {
    look_tell_now(s);
}

// Only the animation's time is scaled, not the 300 ms rest. At a speed of 1 a step lasts 1100 +
// 300 = 1400 ms, or 1320 + 300 = 1620 ms when bouncy.
std::int64_t demo_step_ms(const Look& l) {
    double t = 1100.0 / ANIM_SPEEDS[std::clamp(l.anim_speed, 0, 4)];
    if (ANIM_FEEL_KEYS[std::clamp(l.anim_feel, 0, 2)] == "bouncy") t *= 1.2;
    return std::int64_t(std::trunc(t)) + 300;
}

// A state machine on demo_phase: 0 is idle, 1 waits for the demo's window, 2 to 5 play the steps
// and 6 closes the window.
Cmd look_try(State& s, const Look_Try& m, std::span<const veska::Toplevel_Info> toplevels) {
    Look& l = s.appearance.look;
    switch (m.kind) {
        case Look_Try_Kind::Start:
            if (l.demo_phase != 0) return {};
            // A new generation makes timers left from an earlier run stale.
            ++l.demo_gen;
            l.demo_phase = 1;
            l.demo_window = 0;
            // The timeout carries the negated generation, so it can only end a demo still waiting
            // for its window; from phase 2 on it matches neither test in Step.
            return veska::batch(run(sh_quote(own_program()) + " --effects-demo"),
                                veska::delay<Msg>(demo_wait_ms, Msg{Look_Try{Look_Try_Kind::Step, -l.demo_gen}}));
        case Look_Try_Kind::Windows:
            if (l.demo_phase != 1) return {};
            for (const veska::Toplevel_Info& t : toplevels)
                if (t.app_id == "tanvo-effects-demo") l.demo_window = t.id;
            // The window isn't up yet: stay in phase 1 for the next list, or until the timeout.
            if (l.demo_window == 0) return {};
            l.demo_phase = 2;
            return veska::delay<Msg>(demo_step_ms(l), Msg{Look_Try{Look_Try_Kind::Step, l.demo_gen}});
        case Look_Try_Kind::Step: {
            if (m.gen == -l.demo_gen && l.demo_phase == 1) {
                l.demo_phase = 0;
                return {};
            }
            if (m.gen != l.demo_gen || l.demo_phase < 2) return {};
            // The old value picks the action: phase 2 is steps[0], Maximize, and phase 5 is
            // steps[3], Activate.
            int phase = l.demo_phase++;
            using A = platform::Toplevel_Action;
            static constexpr A steps[] = {A::Maximize, A::Unmaximize, A::Minimize, A::Activate};
            // Back to 0 and no further timer, so Start works again.
            if (phase >= 6) {
                l.demo_phase = 0;
                return toplevel(l.demo_window, A::Close);
            }
            return veska::batch(toplevel(l.demo_window, steps[phase - 2]),
                                veska::delay<Msg>(demo_step_ms(l), Msg{Look_Try{Look_Try_Kind::Step, m.gen}}));
        }
    }
    return {};
}

}  // namespace veska_settings
