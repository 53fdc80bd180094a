// The Devices pane. Mouse, touchpad, keyboard, drawing tablet and touch screen, Bluetooth
// devices and printers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/btipc/btipc.hpp"
#include "apps/printers/printers.hpp"
#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

// One plugged-in input device as the compositor lists it in tanvo-inputs.
struct Input_Dev {
    std::string kind;  // "keyboard", "mouse", "touchpad", "touchscreen", "tablet", "tablet-pad" or "switch"
    std::string name;
};
// One keyboard layout or variant of the machine's XKB list.
struct Kbd_Layout {
    std::string code, variant, label;
};
// The print queues, as `printers` reads them.
using printers::Printer;
using printers::printer_pretty;
using printers::printers_parse;

// The settings a control of the pane changes; its tag.
enum class Dev_Field : std::uint8_t {
    Speed,
    Nat,
    Left,
    Flat,
    Shake,
    Tap,
    Tp_Nat,
    Tp_Speed,
    Gestures,
    Rate,
    Delay,
    Tablet_Left,
    Tablet_Aspect,
    // Not sent by controls; what a change touched, for merging with an outside edit.
    Layout,
    Tablet_Output,
    Touch_Output,
};

// The settings of input.conf as the pane shows them.
struct Dev_Input {
    int speed = 0;  // -100..100: 100 × pointer_accel
    bool nat = false, left = false, flat = false, shake = false;
    bool tap = true, tp_nat = true;
    int tp_speed = 0;
    bool gestures = true;
    std::string layout, variant;  // empty: the machine's own
    int rate = 25, delay = 600;
    std::string tablet_output;
    bool tablet_left = false, tablet_aspect = false;
    std::string touch_output;
};

struct Devices_Pane {
    // input.conf
    bool loaded = false;
    Dev_Input in;
    int settle_gen = 0;           // of the pending slider save
    bool settle_pending = false;  // a speed waits for its pause to be written
    // An outside change of input.conf that came while the layout chooser was open: read
    // when it closes, with the pane's own changes since (bits of Dev_Field) kept over it.
    bool reload_deferred = false;
    std::uint32_t touched = 0;
    std::vector<Input_Dev> inputs;  // plugged in, as last read
    // keyboard layouts
    std::vector<Kbd_Layout> layouts;  // sorted by label
    std::string system_layout;        // the machine's X11 layout, codes joined by ","; may be empty
    bool choosing = false;            // the layout chooser is open
    veska::Text layout_search;
    // Bluetooth
    btipc::Bt bt;
    int bt_gen = 0;  // the read generation: raised on entering the pane
    bool bt_reading = false;  // a read job is out: no poll starts another
    bool bt_adding = false;   // the "Add a device" dialog is open: discovery is wanted
    std::string bt_busy;      // the address being connected or paired
    std::string bt_forget, bt_forget_name;  // the device whose forgetting is asked about
    // printers
    std::vector<Printer> printers;
    bool printers_loaded = false;
};

// A Bluetooth device's address as a message carries it, so a click acts on the device the
// row showed even when the list changed since.
struct Bt_Address {
    char text[24] = {};
};
Bt_Address bt_address(std::string_view address);
inline std::string_view bt_address_text(const Bt_Address& a) {
    return std::string_view(a.text);
}

struct Dev_Set {
    Dev_Field field = Dev_Field::Speed;
    int value = 0;
};
struct Dev_Settle {
    int gen = 0;
};
struct Dev_Screen {
    int index = 0;
    bool touch = false;
};
struct Dev_Choose {
    bool open = false, typing = false;
};
struct Dev_Layout {
    int index = 0;  // into dev_layouts_shown
};
struct Dev_Login {};
// Carried: Layouts_Read.
struct Layouts_Read {
    std::vector<Kbd_Layout> list;
    std::string system;
};
struct Dev_Layouts {
    Carried read = 0;
};
struct Dev_Inputs {
    Carried list = 0;  // std::vector<Input_Dev>
};
struct Dev_Inputs_Changed {};
struct Dev_Changed {};
struct Bt_Read {
    Carried snap = 0;  // btipc::Bt
    int gen = 0;
};
struct Bt_Poll {
    int gen = 0;
};
struct Bt_Power {
    bool on = false;
};
struct Bt_Add {
    bool open = false;
};
struct Bt_Device {
    Bt_Address address;
    bool on = false;  // connect; else disconnect
};
struct Bt_Pair {
    Bt_Address address;
};
struct Bt_Forget {
    Bt_Address address;  // empty: the question is closed
};
struct Bt_Forget_Do {};
struct Print_List {
    Carried list = 0;  // std::vector<Printer>
};
struct Print_Default {
    int index = 0;
};
struct Print_Test {
    int index = 0;
};
struct Print_Add {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_DEVICES_MSGS(X) \
    X(Dev_Set, devices_update) \
    X(Dev_Settle, devices_update) \
    X(Dev_Screen, devices_update) \
    X(Dev_Choose, devices_update) \
    X(Dev_Layout, devices_update) \
    X(Dev_Login, devices_update) \
    X(Dev_Layouts, devices_update) \
    X(Dev_Inputs, devices_update) \
    X(Dev_Inputs_Changed, devices_update) \
    X(Dev_Changed, devices_update) \
    X(Bt_Read, devices_update) \
    X(Bt_Poll, devices_update) \
    X(Bt_Power, devices_update) \
    X(Bt_Add, devices_update) \
    X(Bt_Device, devices_update) \
    X(Bt_Pair, devices_update) \
    X(Bt_Forget, devices_update) \
    X(Bt_Forget_Do, devices_update) \
    X(Print_List, printers_update) \
    X(Print_Default, printers_update) \
    X(Print_Test, printers_update) \
    X(Print_Add, printers_update)
// clang-format on

inline constexpr std::int64_t dev_settle_ms = 400;
inline constexpr std::int64_t bt_every_ms = 2000;

// ---- input devices ----

// Resets the input settings and reads input.conf as the compositor does.
void devices_load(State& s);
// Writes the 17 keys of input.conf in place of their old lines; the command asks the
// compositor to reread it.
Cmd devices_save(State& s);
// "%s/tanvo-inputs" in XDG_RUNTIME_DIR; empty without it.
std::string inputs_path();
// The device list's lines: kind, TAB, name.
std::vector<Input_Dev> inputs_parse(std::string_view text);
// The input devices of the compositor's list, in a job: posts `Dev_Inputs`.
void devices_inputs(veska::Job& job);
struct Dev_Screens {
    std::vector<std::string> labels;
    int chosen = 0;
};
// What a tablet (touch false) or a touch screen can be mapped to, and the current choice.
Dev_Screens dev_screen_choices(const State& s, bool touch);

// ---- keyboard layouts ----

// The layouts and variants of an evdev.lst text, sorted by label.
std::vector<Kbd_Layout> layouts_parse(std::string_view evdev_lst);
// The "X11 Layout:" of `localectl status`'s output; empty when unset.
std::string system_layout_of(std::string_view localectl_status);
// The keyboard layouts this machine knows and its own layout, in a job: posts `Dev_Layouts`.
void devices_layouts(veska::Job& job);
// The layouts the chooser lists for its search text.
std::vector<const Kbd_Layout*> dev_layouts_shown(const Devices_Pane& d);
// The label of a layout: the list's, else the code, or "code (variant)".
std::string dev_layout_named(const Devices_Pane& d, std::string_view code, std::string_view variant);
// Only ASCII letters, digits, ",", "-" and "_".
std::string dev_shell_safe(std::string_view text);

// ---- Bluetooth ----

// A new generation, a read job (unless one is still out) and the first `Bt_Poll` 2 s later.
Cmd bt_start(State& s);
void bt_read_job(veska::Job& job);
// The Bt_ messages.
Cmd bt_update(State& s, Msg& m);
// The paired devices, or the unpaired ones with a name: connected first, then by name.
std::vector<btipc::Device> bt_sorted(const Devices_Pane& d, bool paired);

// ---- printers ----

// The printers and their queues, in a job: posts `Print_List`.
void printers_list_job(veska::Job& job);
Cmd printers_list(State& s);
// A CUPS command line run to its end, in a job; nothing comes back.
void printers_ask(veska::Job& job);

Cmd devices_update(State& s, Msg& m);
Cmd printers_update(State& s, Msg& m);
void devices_view(State& s, veska::Ui& ui);
// What the window writes before it closes: a speed still settling.
void devices_flush(State& s);

// The speed word of -100..100: "Very slow" … "Very fast".
std::string_view dev_speed_word(int speed);
// The plugged-in devices of one kind: empty, the one's name, or "2 mice".
std::string dev_one_line(const Devices_Pane& d, std::string_view kind, std::string_view plural);

}  // namespace veska_settings
