// The Devices pane. Mouse, touchpad, keyboard, drawing tablet and touch screen, Bluetooth
// devices and printers.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Devices_Pane {
    int bt_gen = 0;  // the read generation: raised on entering the pane
};

struct Dev_Set {};
struct Dev_Settle {};
struct Dev_Screen {};
struct Dev_Choose {};
struct Dev_Layout {};
struct Dev_Login {};
struct Dev_Layouts {};
struct Dev_Inputs {};
struct Dev_Inputs_Changed {};
struct Dev_Changed {};
struct Bt_Read {};
struct Bt_Poll {
    int gen = 0;
};
struct Bt_Power {};
struct Bt_Add {};
struct Bt_Device {};
struct Bt_Pair {};
struct Bt_Forget {};
struct Bt_Forget_Do {};
struct Print_List {};
struct Print_Default {};
struct Print_Test {};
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

// A new generation, a read job and the first `Bt_Poll` 2000 ms later.
Cmd bt_start(State& s);
void bt_read_job(veska::Job& job);
void devices_load(State& s);
// The input devices of the compositor's list, in a job.
void devices_inputs(veska::Job& job);
// The keyboard layouts this machine knows, in a job.
void devices_layouts(veska::Job& job);
// The printers and their queues, in a job.
Cmd printers_list(State& s);
Cmd devices_update(State& s, Msg& m);
Cmd printers_update(State& s, Msg& m);
void devices_view(State& s, veska::Ui& ui);
void devices_flush(State& s);

}  // namespace veska_settings
