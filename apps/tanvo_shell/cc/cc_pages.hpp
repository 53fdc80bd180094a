// The Control Centre's Wi-Fi, VPN, Bluetooth and Record pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/applets/record.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/paint/icon.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

void cc_network_page(State& s, veska::Ui& ui, std::uint64_t key);
void cc_vpn_page(State& s, veska::Ui& ui, std::uint64_t key);
void cc_bluetooth_page(State& s, veska::Ui& ui, std::uint64_t key);
void cc_record_page(State& s, veska::Ui& ui, std::uint64_t key);

// What the rows say: a network's security ("Open, encrypted"), a tunnel's state
// ("Couldn't connect: no reply from the server"), a Bluetooth device's icon and kind
// ("Headphones") and its detail ("Headphones · 80%").
std::string_view cc_security_text(std::string_view security);
std::string cc_tunnel_status(const Net_Tunnel& t);
struct Cc_Device_Kind {
    veska::Icon icon;
    std::string_view label;  // empty: a kind with no name
};
Cc_Device_Kind cc_device_kind(std::string_view kind);
std::string cc_device_detail(const Bt_Device& d);
// The recording settings in one line: "~/Videos · MP4 · 720p · 30 fps, on the processor".
std::string cc_record_settings_line(const Recorder_Conf& c, std::string_view home);

}  // namespace tanvo_shell
