// The Control Centre's part of the shell state, the display popover's, and the bar chips':
// plain records the update steps change and the views read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/tanvo_shell/cc/cc_msg.hpp"
#include "apps/tanvo_shell/core/services_data.hpp"
#include "veska/edit/text_edit.hpp"

namespace tanvo_shell {

enum class Cc_Page : std::uint8_t { Main, Power, Wifi, Vpn, Bluetooth, Record };

// The power page's pending focus requests: the question's Cancel button, and the rows
// that ask.
inline constexpr std::uint64_t cc_focus_cancel = 216, cc_focus_log_out = 204, cc_focus_restart = 205,
                               cc_focus_shut_down = 206;
inline constexpr int cc_secret_fields = 4;

// A pending network password prompt (id 0: none) and Bluetooth pairing request.
struct Cc_Prompt {
    std::uint32_t id = 0;
    std::string kind, name;
    std::vector<std::string> fields;
    bool retry = false;
};
struct Cc_Pairing {
    std::uint32_t id = 0;
    std::string address, name, kind;
    std::uint32_t passkey = 0;
};

// One record for the whole shell: the Control Centre is open on at most one bar surface.
struct Cc_State {
    std::uint64_t surface = 0;  // the bar surface it is open on; 0 closed
    std::uint64_t opened = 0;   // openings, mixed into the view's keys
    Cc_Page page = Cc_Page::Main;
    Power_Action asking = Power_Action::None;  // waiting for confirmation on the power page
    bool asked_alone = false;                  // the compositor asked it: cancelling closes it all
    std::uint64_t focus = 0;                   // a pending focus request (cc_focus_*), 0 none
    bool output_menu = false, input_menu = false;
    std::uint64_t menus_opened = 0;
    std::vector<Inhibitor> inhibitors;
    // Slider holds, by slot (0 volume, 1 brightness, 2 microphone volume): the value shown
    // while a drag settles, the changes counted and whether a Settle is on its way.
    std::array<float, 3> held{};
    std::array<bool, 3> holding{};
    std::array<std::uint64_t, 3> settle_gen{};
    std::array<bool, 3> settle_pending{};
    std::uint8_t night = 0;          // 0 off, 1 on, 2 automatic
    std::uint8_t night_on_mode = 1;  // what switching night light on uses
    std::uint8_t style = 1;          // 0 light, 1 dim, 2 dark, 3 high contrast
    Cc_Prompt prompt;
    std::array<veska::Text, cc_secret_fields> secret_fields = secret_texts();  // typed into the prompt
    std::uint64_t prompts_shown = 0;
    std::string joining;  // the Wi-Fi network being joined; empty: none
    std::uint64_t join_gen = 0;
    std::string net_error;  // the last network failure's sentence
    bool net_details = false;
    bool watching = false;  // prompt forwarding was asked for
    Cc_Pairing pairing;
    veska::Text pin = secret_text();
    std::uint64_t pairings_shown = 0, pairing_focused = 0;
    std::string bt_failed;
    std::uint64_t power_menu_surface = 0, power_menus_opened = 0;
    std::vector<Record_Win> record_windows;
    bool theme_dumped = false;  // the popover's theme was printed once (debug_theme)

    static veska::Text secret_text() {
        veska::Text t;
        t.secret = true;
        return t;
    }
    static std::array<veska::Text, cc_secret_fields> secret_texts() {
        return {secret_text(), secret_text(), secret_text(), secret_text()};
    }
};

inline constexpr int slot_volume = 0, slot_brightness = 1, slot_input_volume = 2;

// The display popover: the last accepted result of the display jobs, and the change on
// its way (busy_gen, 0 none) that keeps the change controls disabled.
struct Display_State {
    std::uint64_t display_surface = 0, display_opened = 0;
    Display_Loaded current;
    bool have_loaded = false;
    std::uint64_t load_gen = 0, busy_gen = 0;
    std::string picked;  // the screen a window is being chosen for
    std::uint64_t pick_gen = 0;
    std::array<std::uint64_t, 4> row_keys{};  // the screens on the popover's rows, written by the view
};

// The processor and memory samples every system monitor chip shows.
struct Sysmon {
    float cpu = 0;  // percent
    bool cpu_known = false;
    std::int64_t mem_used_kib = 0;
    std::uint64_t prev_total = 0, prev_idle = 0;
    std::int64_t last_sample = 0;  // CLOCK_MONOTONIC_RAW ns
};

// The bar chips: the system monitor, the running recording (from its pid file) and the
// remote session (from its session file).
struct Chips {
    Sysmon sysmon;
    int rec_pid = 0;  // the recorder while a recording runs
    std::string rec_file;
    std::int64_t rec_started = 0;  // ns since the epoch
    bool rec_stopping = false;
    int rec_recheck = 0;  // ticks left to read the pid file again
    bool remote_on = false;
    std::string remote_who;
    std::uint64_t remote_popover = 0, remote_popover_gen = 0;
};

}  // namespace tanvo_shell
