/*
 * Turns the control centre's input into changes of its state, requests to the services channel and
 * commands for the caller to run. The small functions at the end wrap a widget's value in a Cc
 * message; cc_update handles it against the latest services snapshot, which may be null, and
 * passes the kinds it has no case for to cc_network_action. Requests do not alter the snapshot
 * here; only the sliders keep the user's value for a while, until a delayed Settle message
 * releases it. Where stop_scan and cc_close are both called, stop_scan has to come first, because
 * it looks at the page that cc_close resets.
 */
#include "apps/tanvo_shell/cc/cc_actions.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "apps/conf/conf.hpp"
#include "apps/tanvo_shell/applets/record.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/comp_jobs.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/core/services.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;
using K = Service_Request_Kind;

namespace {

// Each kind uses only some of the fields, and the rest keep their defaults: Set_Output puts a name
// in text, while Set_Output_Mode puts the card in text and the profile in text2.
void send(State& s, K kind, bool on = false, double value = 0, std::string_view text = {}, std::uint32_t id = 0,
          std::string_view text2 = {}) {
    services_send(s.services_chan.get(), kind, on, value, text, id, text2);
}

// Leaving the Bluetooth page stops the scan it started.
void stop_scan(State& s) {
    if (s.cc.page == Cc_Page::Bluetooth) send(s, K::Bt_Discover, false);
}

// Puts the question up with the focus on Cancel, so that activating the focused button straight
// away withdraws it. The old inhibitors are cleared at once, and the new list arrives later as an
// Inhibitors_Read message.
void ask(State& s, Power_Action action) {
    s.cc.asking = action;
    s.cc.asked_alone = false;
    s.cc.focus = cc_focus_cancel;
    s.cc.inhibitors.clear();
    send(s, K::Read_Inhibitors);
}

// Sends the new value and holds it in the slot until the slider has rested. The slot numbers index
// held, holding and kinds alike, so the order of kinds has to match the slot constants.
Cmd slider(State& s, const Cc& m, int slot) {
    Cc_State& cc = s.cc;
    const Services_Snapshot* snap = s.services.get();
    cc.held[slot] = m.value;
    cc.holding[slot] = true;
    static constexpr K kinds[] = {K::Set_Volume, K::Set_Brightness, K::Set_Input_Volume};
    send(s, kinds[slot], false, double(m.value));
    // Raising a muted level unmutes it; brightness has no mute.
    if (slot == slot_volume && snap && snap->muted && m.value > 0) send(s, K::Set_Muted, false);
    if (slot == slot_input_volume && snap && snap->input_muted && m.value > 0) send(s, K::Set_Input_Muted, false);
    return cc_settle_later(cc, slot);
}

// Ends the hold if the slider has not moved since the timer started. Say three quick moves raise
// the generation to 3 while the timer carries 1: the first Settle does not match and starts a
// timer with 4, and the next one matches and releases the slot. The hold thus lasts between one
// and two delays after the last move.
Cmd settle(Cc_State& cc, const Cc& m) {
    int slot = int(std::clamp<std::int64_t>(m.index, 0, 2));
    // Cleared before the generation is compared; otherwise cc_settle_later would believe a timer
    // is still running, start none, and the hold would not end.
    cc.settle_pending[slot] = false;
    if (m.gen != cc.settle_gen[slot]) return cc_settle_later(cc, slot);  // moved since: wait again
    cc.held[slot] = 0;
    cc.holding[slot] = false;
    return {};
}

template <class List>
bool in_range(const List& l, std::int64_t i) {
    // Indexes come with messages, and the list may have shrunk since. The sign is tested first,
    // because a negative number would turn into a huge one in the cast.
    return i >= 0 && std::uint64_t(i) < l.size();
}

// The Copy_Address text: an address without its prefix length.
std::string address_only(std::string_view a) {
    // The search starts at the second character, so a leading slash is not taken for a prefix
    // length: a.b.c.d/24 gives a.b.c.d, and text without a slash is returned whole.
    std::size_t slash = a.size() > 1 ? a.find('/', 1) : std::string_view::npos;
    return std::string(slash == std::string_view::npos ? a : a.substr(0, slash));
}

}  // namespace

// Closes the control centre and the power menu together. A waiting prompt or pairing, the held
// sliders and the opening counters are left alone, so Toggle can still open the page for a prompt.
void cc_close(Cc_State& cc) {
    cc.surface = 0;
    cc.page = Cc_Page::Main;
    cc.asking = Power_Action::None;
    cc.focus = 0;
    cc.output_menu = cc.input_menu = false;
    cc.power_menu_surface = 0;
    cc.net_error.clear();
    cc.net_details = false;
    cc.bt_failed.clear();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<Record_Win>().swap(cc.record_windows);
}

// Keeps at most one timer per slot. Each call raises the generation, but while a timer is pending
// no second one starts, so a long drag does not queue a delay for each move.
Cmd cc_settle_later(Cc_State& cc, int slot) {
    ++cc.settle_gen[slot];
    if (cc.settle_pending[slot]) return {};
    cc.settle_pending[slot] = true;
    return veska::delay(cc_settle_ms, Msg{Cc{.kind = Cc_Kind::Settle, .index = slot, .gen = cc.settle_gen[slot]}});
}

// Every kind other than the two VPN ones, an empty one included, belongs to the Wifi page.
Cc_Page cc_prompt_page(const Cc_State& cc) {
    return cc.prompt.kind == "vpn" || cc.prompt.kind == "wireguard" ? Cc_Page::Vpn : Cc_Page::Wifi;
}

// The modes the services report, in the order of cc_power_mode_rows. A Power_Mode index counts in
// this filtered list: if the first row is not offered, index 0 means the second. Empty without a
// snapshot or without the daemon.
std::vector<Cc_Row> cc_power_modes(const Services_Snapshot* snap) {
    std::vector<Cc_Row> out;
    if (!snap || !snap->shelld) return out;
    for (const Cc_Row& r : cc_power_mode_rows)
        if (std::ranges::find(snap->profiles, r.name) != snap->profiles.end()) out.push_back(r);
    return out;
}

Cmd cc_update(State& s, const Cc& m, const Cc_World& w) {
    Cc_State& cc = s.cc;
    const Services_Snapshot* snap = s.services.get();
    switch (m.kind) {
        case Cc_Kind::Toggle: {
            stop_scan(s);
            // Saved before cc_close sets it to 0. A toggle from another surface moves the control
            // centre there instead of closing it.
            std::uint64_t was = cc.surface;
            cc_close(cc);
            if (was == w.from) return {};  // the second click closes
            cc.surface = w.from;
            ++cc.opened;
            // Something waiting for an answer decides the first page, and a secrets prompt goes
            // before a pairing.
            if (cc.prompt.id)
                cc.page = cc_prompt_page(cc);
            else if (cc.pairing.id)
                cc.page = Cc_Page::Bluetooth;
            return {};
        }
        case Cc_Kind::Close:
            stop_scan(s);
            cc_close(cc);
            return {};
        // Returns to the main page and drops an open question and old errors, but keeps the
        // surface open.
        case Cc_Kind::Back:
            stop_scan(s);
            cc.bt_failed.clear();
            cc.page = Cc_Page::Main;
            cc.asking = Power_Action::None;
            cc.net_error.clear();
            cc.net_details = false;
            return {};
        case Cc_Kind::Open_Power:
            cc.page = Cc_Page::Power;
            cc.asking = Power_Action::None;
            return {};
        case Cc_Kind::Output_Menu:
            cc.output_menu = !cc.output_menu;
            // Only openings are counted, not closings.
            if (cc.output_menu) ++cc.menus_opened;
            return {};
        case Cc_Kind::Input_Menu:
            cc.input_menu = !cc.input_menu;
            if (cc.input_menu) ++cc.menus_opened;
            return {};
        case Cc_Kind::Close_Output_Menu:
            cc.output_menu = false;
            return {};
        case Cc_Kind::Close_Input_Menu:
            cc.input_menu = false;
            return {};
        case Cc_Kind::Output:
            // An index that no longer fits sends nothing, but the menu closes all the same.
            if (snap && in_range(snap->outputs, m.index)) send(s, K::Set_Output, false, 0, snap->outputs[m.index].name);
            cc.output_menu = false;
            return {};
        case Cc_Kind::Input:
            if (snap && in_range(snap->inputs, m.index)) send(s, K::Set_Input, false, 0, snap->inputs[m.index].name);
            cc.input_menu = false;
            return {};
        case Cc_Kind::Output_Mode:
            if (snap && in_range(snap->output_modes, m.index)) {
                const Audio_Mode& mode = snap->output_modes[m.index];
                send(s, K::Set_Output_Mode, false, 0, mode.card, 0, mode.profile);
            }
            cc.output_menu = false;
            return {};
        case Cc_Kind::Mute:
            // The new state is the opposite of the one last reported, so without a snapshot there
            // is nothing to invert.
            if (snap) send(s, K::Set_Muted, !snap->muted);
            return {};
        case Cc_Kind::Input_Mute:
            if (snap) send(s, K::Set_Input_Muted, !snap->input_muted);
            return {};
        case Cc_Kind::Volume:
            return slider(s, m, slot_volume);
        case Cc_Kind::Brightness:
            return slider(s, m, slot_brightness);
        case Cc_Kind::Input_Volume:
            return slider(s, m, slot_input_volume);
        case Cc_Kind::Settle:
            return settle(cc, m);
        case Cc_Kind::Dnd:
            send(s, K::Set_Dnd, m.on);
            return {};
        case Cc_Kind::Night_Light:
            // Switching on goes back to the last mode that was not off: with night_on_mode at 2,
            // off and on again gives "auto" and not plain "on".
            return cc_set_night(s, m.on ? cc.night_on_mode : 0);
        case Cc_Kind::Style:
            // Only light, dim and dark can be chosen by this message; high contrast, number 3, is
            // ignored here though cc_set_style accepts it.
            if (m.index >= 0 && m.index <= 2) return cc_set_style(s, int(m.index));
            return {};
        case Cc_Kind::Power_Mode: {
            auto modes = cc_power_modes(snap);
            if (in_range(modes, m.index)) send(s, K::Set_Profile, false, 0, modes[m.index].name);
            return {};
        }
        case Cc_Kind::Previous:
        case Cc_Kind::Play_Pause:
        case Cc_Kind::Next: {
            // Media keys go to the player the snapshot names; without one they do nothing.
            if (!snap || snap->player.empty()) return {};
            K k = m.kind == Cc_Kind::Previous ? K::Previous : m.kind == Cc_Kind::Next ? K::Next : K::Play_Pause;
            send(s, k, false, 0, snap->player);
            return {};
        }
        // Logging out, restarting and shutting down ask first and act in Confirm; suspending and
        // locking close everything and act at once.
        case Cc_Kind::Power:
            switch (m.action) {
                case Power_Action::Log_Out:
                case Power_Action::Restart:
                case Power_Action::Shut_Down:
                    ask(s, m.action);
                    return {};
                case Power_Action::Suspend:
                    cc_close(cc);
                    send(s, K::Suspend);
                    return {};
                case Power_Action::Lock:
                    cc_close(cc);
                    send(s, K::Lock);
                    return {};
                case Power_Action::None:
                    return {};
            }
            return {};
        case Cc_Kind::Confirm: {
            // Copied first, because cc_close resets it to None and nothing would be carried out. A
            // Confirm without an open question only closes.
            Power_Action a = cc.asking;
            cc_close(cc);
            if (a == Power_Action::Shut_Down) send(s, K::Power_Off);
            if (a == Power_Action::Restart) send(s, K::Reboot);
            if (a == Power_Action::Log_Out) return veska::job<Msg>(log_out_work, nullptr, {});
            return {};
        }
        case Cc_Kind::Cancel:
            // A question the compositor asked (the quit key) goes with everything it opened,
            // so that the keyboard goes back to the window it came from.
            if (cc.asked_alone) {
                cc_close(cc);
                return {};
            }
            // The focus returns to the button that raised the question; asking has to be read
            // before it is cleared below.
            if (cc.asking == Power_Action::Log_Out) cc.focus = cc_focus_log_out;
            if (cc.asking == Power_Action::Restart) cc.focus = cc_focus_restart;
            if (cc.asking == Power_Action::Shut_Down) cc.focus = cc_focus_shut_down;
            cc.asking = Power_Action::None;
            return {};
        case Cc_Kind::Power_Toggle: {
            // cc_close clears this surface too, so the old value is kept to tell a second click,
            // which leaves the menu closed, from a click on another bar.
            std::uint64_t was = cc.power_menu_surface;
            cc_close(cc);
            if (was != w.from) {
                cc.power_menu_surface = w.from;
                ++cc.power_menus_opened;
            }
            return {};
        }
        case Cc_Kind::Power_Close:
            cc.power_menu_surface = 0;
            cc.asking = Power_Action::None;
            cc.focus = 0;
            return {};
        case Cc_Kind::Settings:
            cc_close(cc);
            return launch("tanvo-settings");
        case Cc_Kind::Copy_Address:
            if (!snap || snap->ip4_address.empty()) return {};
            return veska::copy_text<Msg>(address_only(snap->ip4_address));
        case Cc_Kind::Airplane:
            send(s, K::Set_Airplane, m.on);
            return {};
        case Cc_Kind::Open_Record:
            // The page is set before the job runs, because cc_take_record_windows keeps the list
            // only while this page is open.
            cc.page = Cc_Page::Record;
            return veska::job<Msg>(record_windows_work, nullptr, {});
        case Cc_Kind::Record_Screen:
            cc_close(cc);
            if (in_range(w.screens, m.index)) return record_screen(s, w.screens[m.index].name);
            return {};
        case Cc_Kind::Record_Window:
            cc_close(cc);
            // For this kind gen carries the window to record, not a settle generation.
            return record_window(m.gen);
        case Cc_Kind::Record_Area:
            cc_close(cc);
            return run_helper("tanvo-shot overlay --record");
        // Wifi, VPN, Bluetooth and secrets messages end up here. A new kind without a case of its
        // own does too, without a compiler warning.
        default:
            return cc_network_action(s, m);
    }
}

Cmd cc_update(State& s, Inhibitors_Read m) {
    s.cc.inhibitors = std::move(m.list);
    return {};
}

// The old list is freed in either case. The new one is kept only if the Record page is still open,
// so a late result does not hold memory after the user has left.
void cc_take_record_windows(State& s, Record_Windows& m) {
    std::vector<Record_Win>().swap(s.cc.record_windows);
    if (s.cc.surface && s.cc.page == Cc_Page::Record) s.cc.record_windows = std::move(m.list);
}

// Sets the night light and style shown from the two files' contents. An "off" or missing
// nightlight leaves night_on_mode as it was, so the earlier choice between "on" and "auto"
// survives.
void cc_read_confs(State& s) {
    Cc_State& cc = s.cc;
    // 0 means not set yet; without this, switching the night light on would ask for mode 0, which
    // is off.
    if (cc.night_on_mode == 0) cc.night_on_mode = 1;
    auto night = conf::get(s.power_conf, "nightlight");
    if (night && *night == "auto")
        cc.night = cc.night_on_mode = 2;
    else if (night && *night == "on")
        cc.night = cc.night_on_mode = 1;
    else
        cc.night = 0;
    // A theme key wins over the older-style dark key, and a word that is not listed counts as dim,
    // number 1.
    if (auto theme = conf::get(s.appearance_conf, "theme")) {
        const std::string& t = *theme;
        cc.style = t == "light"                                                  ? 0
                   : t == "dark"                                                 ? 2
                   : (t == "hc" || t == "high_contrast" || t == "high-contrast") ? 3
                                                                                 : 1;
    } else {
        // Without a theme, a missing dark key means dim, as does a true one; false or unreadable
        // text means light.
        auto dark = conf::get(s.appearance_conf, "dark");
        cc.style = !dark || conf::boolean(*dark).value_or(false) ? 1 : 0;
    }
}

Cmd cc_set_night(State& s, int mode) {
    static constexpr const char* words[] = {"off", "on", "auto"};
    // The clamp keeps the index inside words.
    mode = std::clamp(mode, 0, 2);
    std::string block = std::string("nightlight = ") + words[mode] + "\n";
    // The file is written first; if that fails, the state stays as it was and the helper is not
    // run.
    if (!conf::replace_keys(s.power_conf, {"nightlight"}, block)) {
        std::fputs("tanvo-shell: couldn't write power.conf\n", stderr);
        return {};
    }
    s.cc.night = std::uint8_t(mode);
    if (mode != 0) s.cc.night_on_mode = std::uint8_t(mode);
    return run_helper("tanvo-nightlight");
}

// Writes both keys so that they agree: style 2 gives "theme = dark" with "dark = true", and only
// style 0 writes false. On a failed write neither the state nor the running programs are touched.
Cmd cc_set_style(State& s, int style) {
    static constexpr const char* words[] = {"light", "dim", "dark", "high_contrast"};
    style = std::clamp(style, 0, 3);
    std::string block = std::string("theme = ") + words[style] + "\ndark = " + (style == 0 ? "false" : "true") + "\n";
    if (!conf::replace_keys(s.appearance_conf, {"theme", "dark"}, block)) {
        std::fputs("tanvo-shell: couldn't write appearance.conf\n", stderr);
        return {};
    }
    s.cc.style = std::uint8_t(style);
    return veska::batch(run_helper("tanvo-settings --apply-gtk"), veska::job<Msg>(reload_work, nullptr, {}));
}

// Opens the power page with a question on the bar best suited to the screen that was asked for,
// and marks it as asked alone so that Cancel closes everything.
Cmd cc_ask_power(State& s, std::string_view screen, Power_Action action, std::span<const veska::Screen> screens) {
    Cc_State& cc = s.cc;
    if (cc.surface && cc.asking == action) {  // the same question again withdraws it
        cc_close(cc);
        return {};
    }
    // The configured primary screen, otherwise the first one listed, otherwise an empty name.
    std::string_view primary = !s.primary.empty() ? std::string_view(s.primary)
                               : !screens.empty() ? std::string_view(screens[0].name)
                                                  : "";
    auto holds = [](const panelconf::Bar& b) {
        return std::ranges::any_of(b.zones,
                                   [](const auto& z) { return std::ranges::find(z, "control_centre") != z.end(); });
    };
    // Without a list of screens every name is accepted, since there is nothing to check it
    // against.
    auto known = [&](std::string_view name) {
        return screens.empty() || std::ranges::any_of(screens, [&](const veska::Screen& k) { return k.name == name; });
    };
    std::optional<std::uint64_t> target;
    // Takes the first bar that has a control centre and covers the screen. Once a target is found,
    // later calls return at once, so the order of the calls below is the order of preference: the
    // asked screen, the primary one, then the rest.
    auto search = [&](std::string_view on) {
        if (target || !known(on)) return;
        for (const panelconf::Bar& b : s.bars)
            if (holds(b) && (screens.empty() || screens_take_in(b.outputs, on, primary))) {
                target = bar_surface_key(b.name, screens.empty() ? std::string_view() : on);
                return;
            }
    };
    search(screen);
    search(primary);
    for (const veska::Screen& k : screens) search(k.name);
    // No bar holds a control centre, so the question has nowhere to appear and what is open stays
    // as it is.
    if (!target) return {};
    stop_scan(s);
    cc_close(cc);
    cc.surface = *target;
    ++cc.opened;
    cc.page = Cc_Page::Power;
    ask(s, action);
    // Set after ask(), which resets it to false.
    cc.asked_alone = true;
    return {};
}

// Sends the two watch requests once, as soon as some bar has a control centre. Until then it
// leaves no mark, so it can be called again after the bars have changed.
void cc_watch_secrets(State& s) {
    if (s.cc.watching) return;
    for (const panelconf::Bar& b : s.bars)
        for (const auto& z : b.zones)
            if (std::ranges::find(z, "control_centre") != z.end()) s.cc.watching = true;
    if (!s.cc.watching) return;
    send(s, K::Watch_Secrets);
    send(s, K::Watch_Pairing);
}

// This and the functions below only repack an event's value; limits and missing services are dealt
// with in cc_update.
Msg cc_volume(const veska::Ev<float>& ev) {
    return Cc{.kind = Cc_Kind::Volume, .value = ev.value};
}
Msg cc_brightness(const veska::Ev<float>& ev) {
    return Cc{.kind = Cc_Kind::Brightness, .value = ev.value};
}
Msg cc_input_volume(const veska::Ev<float>& ev) {
    return Cc{.kind = Cc_Kind::Input_Volume, .value = ev.value};
}
Msg cc_dnd(const veska::Ev<bool>& ev) {
    return Cc{.kind = Cc_Kind::Dnd, .on = ev.value};
}
Msg cc_night(const veska::Ev<bool>& ev) {
    return Cc{.kind = Cc_Kind::Night_Light, .on = ev.value};
}
Msg cc_style(const veska::Ev<std::int64_t>& ev) {
    return Cc{.kind = Cc_Kind::Style, .index = ev.value};
}
// The index counts in the list cc_power_modes returns, not in the full table of rows.
Msg cc_power_mode(const veska::Ev<std::int64_t>& ev) {
    return Cc{.kind = Cc_Kind::Power_Mode, .index = ev.value};
}
Msg cc_wifi(const veska::Ev<bool>& ev) {
    return Cc{.kind = Cc_Kind::Wifi, .on = ev.value};
}
Msg cc_vpn(const veska::Ev<bool>& ev) {
    return Cc{.kind = Cc_Kind::Vpn, .on = ev.value};
}
Msg cc_bt(const veska::Ev<bool>& ev) {
    return Cc{.kind = Cc_Kind::Bluetooth, .on = ev.value};
}
Msg cc_airplane(const veska::Ev<bool>& ev) {
    return Cc{.kind = Cc_Kind::Airplane, .on = ev.value};
}
// The entry's text is not passed on; the message only says that it was submitted.
Msg cc_submit(const veska::Ev<std::string_view>&) {
    return Cc{.kind = Cc_Kind::Submit_Secrets};
}
// Submitting the pairing entry sends the same kind of message as accepting the pairing.
Msg cc_pair_submit(const veska::Ev<std::string_view>&) {
    return Cc{.kind = Cc_Kind::Pair_Accept};
}

}  // namespace tanvo_shell
