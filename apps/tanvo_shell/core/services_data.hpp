// What the shell knows of the shell services daemon (tanvo-shelld) and what it asks of it:
// the snapshot of every module's state, one notification as the daemon holds it, and one
// request to the services thread. Records own their strings and lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/secret/secret.hpp"

namespace tanvo_shell {

struct Audio_Device {
    std::string name, description;
    friend bool operator==(const Audio_Device&, const Audio_Device&) = default;
};
struct Audio_Mode {
    std::string card, card_description, profile, description, monitor;
    bool active = false;
    friend bool operator==(const Audio_Mode&, const Audio_Mode&) = default;
};
struct Wifi_Network {
    std::string name;
    std::uint8_t strength = 0;  // 0 to 100
    std::string security;
    bool saved = false, connected = false;
    friend bool operator==(const Wifi_Network&, const Wifi_Network&) = default;
};
// On the wire `managed` comes before `problem`.
struct Net_Tunnel {
    std::string id, name, kind, state, problem;
    bool managed = false;
    friend bool operator==(const Net_Tunnel&, const Net_Tunnel&) = default;
};
struct Bt_Device {
    std::string address, name, kind;
    bool paired = false, connected = false;
    std::uint8_t battery = 0;
    friend bool operator==(const Bt_Device&, const Bt_Device&) = default;
};
struct App_Badge {
    std::string id;
    std::int64_t count = 0;
    bool count_shown = false;
    double progress = 0;
    bool progress_shown = false, urgent = false;
    friend bool operator==(const App_Badge&, const App_Badge&) = default;
};

// Everything the shell shows from the daemon. All false, 0 and empty (`shelld` false):
// the daemon is not there.
struct Services_Snapshot {
    bool shelld = false;
    // Audio
    bool audio = false;
    std::string output, output_description, output_port;
    double volume = 0;
    bool muted = false;
    std::vector<Audio_Device> outputs;
    std::vector<Audio_Mode> output_modes;
    bool input_ok = false;
    std::string input, input_description, input_port;
    double input_volume = 0;
    bool input_muted = false;
    std::vector<Audio_Device> inputs;
    std::vector<std::string> input_in_use_by;
    // Brightness
    bool brightness_ok = false;
    double brightness = 0;
    // Power
    bool battery = false, on_battery = false;
    double percentage = 0;
    std::int64_t time_to_empty = 0, time_to_full = 0;
    std::string profile;
    std::vector<std::string> profiles;
    bool can_suspend = false, can_reboot = false, can_power_off = false;
    // Media
    std::string player, player_name, status, title, artist;
    bool can_next = false, can_prev = false, can_play_pause = false;
    // Notifications
    bool dnd = false;
    // Network
    bool net = false;
    std::string net_state, net_primary;
    bool wired = false, wifi_present = false, wifi_enabled = false, wifi_blocked = false;
    std::string wifi_network;
    std::uint8_t wifi_strength = 0;
    std::string ip4_address, ip4_gateway, ip4_dns, ip4_interface;
    std::vector<Wifi_Network> networks;
    std::vector<Net_Tunnel> tunnels;
    // Bluetooth
    bool bt = false, bt_powered = false, bt_blocked = false, bt_discovering = false;
    std::vector<Bt_Device> bt_devices;
    // Radios
    bool radios = false, airplane = false, radios_blocked = false;
    // Badges
    std::vector<App_Badge> badges;

    friend bool operator==(const Services_Snapshot&, const Services_Snapshot&) = default;
};

// One notification as the daemon holds it.
struct Notification {
    std::uint32_t id = 0;  // never 0
    std::string app_name, desktop_entry, app_icon, image_path, summary, body;
    std::vector<std::string> actions;  // key and label alternating: always an even count
    std::uint8_t urgency = 0;          // 0 low, 1 normal, 2 critical
    std::string category;
    std::int64_t time_us = 0;  // when the daemon received it, wall clock
    bool transient = false, resident = false;
    friend bool operator==(const Notification&, const Notification&) = default;
};

struct Inhibitor {
    std::string who, why, what, mode;
    friend bool operator==(const Inhibitor&, const Inhibitor&) = default;
};

enum class Service_Request_Kind : std::uint8_t {
    Set_Volume,
    Set_Muted,
    Set_Output,
    Set_Brightness,
    Set_Profile,
    Set_Input_Volume,
    Set_Input_Muted,
    Set_Input,
    Set_Output_Mode,
    Play_Pause,
    Next,
    Previous,
    Set_Dnd,
    Lock,
    Suspend,
    Reboot,
    Power_Off,
    Read_Inhibitors,
    Watch_Secrets,
    Set_Wifi,
    Scan,
    Connect,
    Disconnect,
    Set_Tunnel,
    Provide_Secrets,
    Cancel_Secrets,
    Watch_Pairing,
    Set_Bluetooth,
    Bt_Discover,
    Bt_Connect,
    Bt_Disconnect,
    Bt_Pair,
    Answer_Pairing,
    Set_Airplane,
    Dismiss,
    Dismiss_All,
    Invoke_Action,
};

// One request to the services thread. `secret` carries Provide_Secrets' packed names and
// values and Answer_Pairing's typed PIN or passkey; nothing else holds a secret.
struct Service_Request {
    Service_Request_Kind kind{};
    double value = 0;
    bool on = false;
    std::uint32_t id = 0;
    std::string text, text2;
    secret::Buffer secret;
};

}  // namespace tanvo_shell
