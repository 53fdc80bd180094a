// The Sound pane. What plays, what listens and how loud, read from the shell services
// daemon while the pane is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/veska_settings/base.hpp"

namespace audioipc {

struct Device {
    std::string name, description;
};
struct Mode {
    std::string card, card_label, profile, label;
    bool current = false;
};
// One reading of the daemon's audio state; all empty with `ok` false when it didn't answer.
struct Sound {
    bool ok = false, out_ok = false, in_ok = false;
    std::vector<Device> outputs, inputs;
    std::string output, input, output_label, input_label;
    double out_volume = 0, in_volume = 0;
    bool out_muted = false, in_muted = false;
    std::string out_port, in_port;
    std::vector<Mode> modes;
    std::vector<std::string> in_use_by;
};

// Reads org.tanvo.Shell1.Audio; blocks up to the client's 5 s.
Sound read();

}  // namespace audioipc

namespace veska_settings {

// The newest volume of each slider not yet sent (0 output, 1 input), and whether a worker
// is sending them. Every slider step only replaces its slot, so the worker's last call
// carries the value the slider was left at, however the calls are timed.
struct Volume_Slots {
    std::mutex lock;
    std::optional<double> level[2];
    bool draining = false;
};

struct Sound_Pane {
    audioipc::Sound snap;  // the last reading, changed at once by volume and mute
    bool loaded = false;   // a reading has been taken
    bool holding = false;  // a slider is dragged: readings are dropped
    Read_Loop reads;
    std::shared_ptr<Volume_Slots> volumes = std::make_shared<Volume_Slots>();
};

struct Sound_Read {
    Carried snap = 0;  // an audioipc::Sound
    int gen = 0;
};
struct Sound_Poll {
    int gen = 0;
};
struct Sound_Volume {
    bool input = false;
    float value = 0;
    bool done = false;
};
struct Sound_Muted {
    bool input = false;
    bool on = false;  // muted
};
// A device picked from a select: its position in the list shown, and the key of that
// list's names, so a pick made over a list that has changed since acts on nothing.
struct Sound_Device {
    bool input = false;
    int index = 0;
    std::uint64_t shown = 0;
};
struct Sound_Mode {
    int index = 0;
};
struct Sound_Mic_Mode {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_SOUND_MSGS(X) \
    X(Sound_Read, sound_update) \
    X(Sound_Poll, sound_update) \
    X(Sound_Volume, sound_update) \
    X(Sound_Muted, sound_update) \
    X(Sound_Device, sound_update) \
    X(Sound_Mode, sound_update) \
    X(Sound_Mic_Mode, sound_update)
// clang-format on

inline constexpr std::int64_t sound_every_ms = 1200;

// A new generation and its first read.
Cmd sound_start(State& s);
void sound_read_job(veska::Job& job);
// Sends the newest volume of each slot until both are empty.
void sound_volume_job(veska::Job& job);
// One mute, default-device or card-mode call; its input is a carried request.
void sound_ask(veska::Job& job);
Cmd sound_update(State& s, Msg& m);
void sound_view(State& s, veska::Ui& ui);
void sound_flush(State& s);

// The labels of the outputs (or inputs) and the position of the default one (0 when none).
int sound_device_at(const audioipc::Sound& snap, bool input, std::vector<std::string>& labels);
// The key of the names of the outputs (or inputs), as a device select carries it.
std::uint64_t sound_devices_key(const audioipc::Sound& snap, bool input);
// "46%" for 0.455.
std::string sound_percent(double volume);

}  // namespace veska_settings
