// The dialog's start, its window and the update step with its choice states: idle,
// running (an action under way or handed over) and failed (the reason shown).
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "apps/veska_exit/core/power.hpp"
#include "veska/run/exit_status.hpp"
#include "apps/veska_exit/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_exit {

namespace {

// The event's content is not needed, since the update step reads the theme and the text scale
// afresh.
Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}

// Gives each choice a tag of its own, from 258 for Log_Out to 1026 for Shut_Down, none of them
// equal to the 1 that start gives read_work.
std::uint64_t do_tag(Choice c) {
    return std::uint64_t(c) * 256 + 2;
}

}  // namespace

// Walks one offered tile at a time. With Cancel, Log_Out and Shut_Down offered, -2 from Shut_Down
// passes over 3 and 2 to reach 1, then goes on to 0, which is Cancel.
Choice move_target(std::uint8_t allowed, Choice from, std::int64_t by) {
    int at = int(from);
    const int step = by < 0 ? -1 : 1;
    for (std::int64_t n = by < 0 ? -by : by; n > 0; --n) {
        // at moves only once an offered tile is found, so the result is either such a tile or the
        // one the walk began on.
        int next = at + step;
        while (next >= 0 && next < choice_count && !((allowed >> next) & 1)) next += step;
        if (next < 0 || next >= choice_count) break;  // no wrapping: the last tile reached stays
        at = next;
    }
    return Choice(at);
}

platform::Vec2 window_size(std::uint8_t allowed, float text_scale) {
    // The mask keeps bits beyond the five choices from being counted as tiles.
    const int n = std::popcount(unsigned(allowed & 0x1f));
    const float s = std::max(text_scale, 0.7f);
    // The tiles side by side, but wide enough for the longest line under them ("Close
    // everything and go back to the login screen") when few are offered.
    const float tiles = 6.f * float(std::max(n - 1, 0)) + 92.f * float(n) + 24.f;
    // The least width is scaled too: three tiles at 1.5 need 312, are raised to 360 and come out
    // 540 wide and 186 high.
    return {std::max(tiles, 360.f) * s, 124.f * s};
}

std::string prompt_for(const char* user) {
    if (!user || !*user) return "Log out? Choose an option:";
    return "Log out " + std::string(user) + "? Choose an option:";
}

// shown stays false here, so the dialog starts without a window.
State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.conf_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.text_scale = veskatheme::tanvo_a11y().text_scale;
    s.prompt = prompt_for(std::getenv("USER"));
    return s;
}

// How long the window waits for the daemon's answer before it shows.
constexpr std::int64_t answer_wait_ms = 400;

// The answer and the delay run side by side, and whichever comes first shows the window. The later
// one does no harm: the delay only sets shown again, and a late answer still corrects the tiles.
Cmd start(State&) {
    return veska::batch(veska::job<Msg>(read_work, nullptr, {}, 1),
                        veska::delay<Msg>(answer_wait_ms, Msg{msg::Show_Anyway{}}));
}

Cmd update(State& s, Msg m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Pick>) {
                // This comes before the test for Cancel, so even that tile does nothing while an
                // action is under way; Close is the way out then.
                if (busy(s)) return {};
                if (v.choice == Choice::Cancel) return veska::quit<Msg>();
                if (!offered(s, v.choice)) return {};
                // busy() needs an empty reason. If an old one stayed, the new action would not
                // count as under way and a second pick could start another job.
                s.why_not.clear();
                s.doing = v.choice;
                return veska::job<Msg>(do_work, v.choice, {}, do_tag(v.choice));
            } else if constexpr (std::is_same_v<T, msg::Move>) {
                if (busy(s)) return {};
                s.focus_to = move_target(s.allowed, s.focused, v.by);
                s.focus_asked = true;
            } else if constexpr (std::is_same_v<T, msg::Focused>) {
                // When a tile merely loses focus, the last one is kept, so the next Move has a
                // place to start from.
                if (v.has) s.focused = v.choice;
            } else if constexpr (std::is_same_v<T, msg::Show_Anyway>) {
                s.shown = true;
            } else if constexpr (std::is_same_v<T, msg::Power_Read>) {
                s.shown = true;
                // Starts from all five, so a failed answer also undoes an earlier, narrower one.
                s.allowed = 0x1f;
                // Cancel and Log_Out need nothing from the daemon and stay in. With suspend and
                // restart possible the sum is 1 + 2 + 4 + 8 = 0x0f.
                if (v.ok)
                    s.allowed = std::uint8_t(1 << int(Choice::Cancel) | 1 << int(Choice::Log_Out) |
                                             (v.can_suspend ? 1 << int(Choice::Suspend) : 0) |
                                             (v.can_reboot ? 1 << int(Choice::Restart) : 0) |
                                             (v.can_power_off ? 1 << int(Choice::Shut_Down) : 0));
                s.working = std::move(v.working);
                if (!offered(s, s.focused)) {
                    s.focus_to = Choice::Cancel;
                    s.focus_asked = true;
                }
            } else if constexpr (std::is_same_v<T, msg::Done>) {
                if (!v.why_not.empty()) {
                    // A reason ends the busy state while doing keeps the choice that failed.
                    s.why_not = std::move(v.why_not);
                    s.focus_to = Choice::Cancel;
                    s.focus_asked = true;
                } else if (v.choice == Choice::Suspend) {
                    // After a suspend the user comes back to this same session, so the dialog has
                    // to go. After the other actions it stays open, still busy, and takes no
                    // further pick.
                    return veska::quit<Msg>();
                }
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                // The window follows by itself, since surfaces works out its size from text_scale.
                s.theme = veskatheme::tanvo_theme();
                s.text_scale = veskatheme::tanvo_a11y().text_scale;
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                return veska::quit<Msg>();
            }
            return {};
        },
        m);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.shown) return;
    const platform::Vec2 size = window_size(s.allowed, s.text_scale);
    // Least, greatest and current size are the same, so the window changes only when the tiles or
    // the text scale do.
    veska::Surface_Desc d{
        .tag = 1, .title = s.prompt, .size = size, .min_size = size, .max_size = size, .fixed_size = true};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(appearance_changed), 1));
}

int main() {
    // The application record holds a pointer to this, so it has to live until run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    // Until shown is set, surfaces lists no window; keep_running holds the program open for that
    // time.
    veska::App<State, Msg> app{
        .title = "Log out",
        .app_id = "tanvo-exit",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .keep_running = [](State& s) { return !s.shown; },
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-exit");
}

}  // namespace veska_exit
