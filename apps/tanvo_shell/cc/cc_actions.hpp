// The Control Centre's actions: what each control changes in the shell state, which request
// it hands to the services thread (and so to tanvo-shelld), and which command it returns;
// the night-light and style settings its tiles show; the power question the compositor
// can raise. The drawing is the Control Centre's view; this is its update step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/paint/icon.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/handler.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

// What an action needs besides the state: the surface its message came from and the
// screens the toolkit knows.
struct Cc_World {
    std::uint64_t from = 0;
    std::span<const veska::Screen> screens;
};

inline constexpr std::int64_t cc_settle_ms = 700, cc_join_timeout_ms = 30000;

veska::Cmd<Msg> cc_update(State& s, const Cc& m, const Cc_World& w);
veska::Cmd<Msg> cc_update(State& s, Inhibitors_Read m);
veska::Cmd<Msg> cc_update(State& s, Secrets_Requested m);
veska::Cmd<Msg> cc_update(State& s, const Secrets_Cancelled& m);
veska::Cmd<Msg> cc_update(State& s, const Network_Failed& m);
veska::Cmd<Msg> cc_update(State& s, Pairing_Requested m);
veska::Cmd<Msg> cc_update(State& s, const Pairing_Cancelled& m);
veska::Cmd<Msg> cc_update(State& s, const Pairing_Failed& m);
// The Wi-Fi, VPN and Bluetooth kinds of Cc.
veska::Cmd<Msg> cc_network_action(State& s, const Cc& m);
// The windows for the Record page: kept while the Control Centre shows that page.
void cc_take_record_windows(State& s, Record_Windows& m);

// Night light from power.conf and the style from appearance.conf.
void cc_read_confs(State& s);
// The compositor asks the power question on `screen`: the Control Centre opens its power
// page on a bar that holds it, or the same question again withdraws it.
veska::Cmd<Msg> cc_ask_power(State& s, std::string_view screen, Power_Action action,
                             std::span<const veska::Screen> screens);
void cc_close(Cc_State& cc);
// Prompt forwarding from the daemon, asked for once a bar holds the Control Centre.
void cc_watch_secrets(State& s);

// Writing the night light mode (0 off, 1 on, 2 auto) and the style (0 light, 1 dim,
// 2 dark, 3 high contrast); the follow-up command, none when the write failed.
veska::Cmd<Msg> cc_set_night(State& s, int mode);
veska::Cmd<Msg> cc_set_style(State& s, int style);
// Counts a change of the slider slot and arms its Settle unless one is on its way.
veska::Cmd<Msg> cc_settle_later(Cc_State& cc, int slot);
Cc_Page cc_prompt_page(const Cc_State& cc);

struct Cc_Row {
    std::string_view name, label;
    veska::Icon icon;
};
// The styles a tile offers (Light, Dim, Dark, by code 0 to 2) and the power modes.
inline constexpr Cc_Row cc_styles[] = {
    {"light", "Light", veska::Icon::Sun}, {"dim", "Dim", veska::Icon::Sun_Dim}, {"dark", "Dark", veska::Icon::Moon}};
inline constexpr Cc_Row cc_power_mode_rows[] = {{"power-saver", "Saver", veska::Icon::Leaf},
                                                {"balanced", "Balanced", veska::Icon::Gauge},
                                                {"performance", "Performance", veska::Icon::Zap}};
// The power modes the daemon offers, in the table's order.
std::vector<Cc_Row> cc_power_modes(const Services_Snapshot* snap);

// Rows of the networks, tunnels and devices lists by their item key (FNV-1a 64 of the
// network's name, the tunnel's id, the device's address); null when none matches.
const Wifi_Network* cc_network(const Services_Snapshot* snap, std::uint64_t key);
const Net_Tunnel* cc_tunnel(const Services_Snapshot* snap, std::uint64_t key);
const Bt_Device* cc_bt_device(const Services_Snapshot* snap, std::uint64_t key);
// The sentence a failed network or Bluetooth request shows; `bluetooth` when the target is
// a device address (exactly five colons).
std::string_view network_failed_text(std::string_view target, std::string_view error, bool* bluetooth = nullptr);
std::string pairing_failed_text(const Services_Snapshot* snap, std::string_view address, std::string_view problem);

// Ending a prompt wipes what was typed into it.
void cc_prompt_end(Cc_State& cc);
void cc_pairing_end(Cc_State& cc);
void cc_join_end(Cc_State& cc);

// The controls' handlers: each puts its event's value into a fresh message.
Msg cc_volume(const veska::Ev<float>& ev);
Msg cc_brightness(const veska::Ev<float>& ev);
Msg cc_input_volume(const veska::Ev<float>& ev);
Msg cc_dnd(const veska::Ev<bool>& ev);
Msg cc_night(const veska::Ev<bool>& ev);
Msg cc_style(const veska::Ev<std::int64_t>& ev);
Msg cc_power_mode(const veska::Ev<std::int64_t>& ev);
Msg cc_wifi(const veska::Ev<bool>& ev);
Msg cc_vpn(const veska::Ev<bool>& ev);
Msg cc_bt(const veska::Ev<bool>& ev);
Msg cc_airplane(const veska::Ev<bool>& ev);
// Enter in a prompt field: the typed text stays in its field, never in the message.
Msg cc_submit(const veska::Ev<std::string_view>& ev);
Msg cc_pair_submit(const veska::Ev<std::string_view>& ev);

}  // namespace tanvo_shell
