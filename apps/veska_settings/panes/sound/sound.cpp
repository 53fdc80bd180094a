// The Sound pane: the daemon's audio state read while the pane is shown, volumes, mutes,
// default devices and card modes sent back to it, and the pane's rows.
#include <algorithm>
#include <cmath>
#include <format>
#include <utility>

#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace audioipc {

namespace {

// Turns a property holding a list of structs into `Device` entries, field 0 being the name the
// daemon is addressed by and field 1 the description people read. The 2 handed to `structs`
// matches the two fields indexed below, so the two have to change together.
std::vector<Device> devices(const dbus::Value* v) {
    std::vector<Device> out;
    for (const dbus::Struct* s : shellipc::structs(v, 2))
        out.push_back({shellipc::text(s->fields[0]), shellipc::text(s->fields[1])});
    return out;
}

}  // namespace

// Fetches the whole interface in one `get_all` and picks each field out of that one reply, rather
// than making a call per property. Without a reply, the default `Sound` goes back with `ok` false,
// and `sound_view` tells a silent daemon by that flag.
Sound read() {
    Sound snap;
    auto props = shellipc::get_all("org.tanvo.Shell1.Audio");
    if (!props) return snap;
    auto p = [&](std::string_view name) { return shellipc::property(*props, name); };
    snap.ok = true;
    snap.out_ok = shellipc::flag(p("OutputAvailable"));
    snap.in_ok = shellipc::flag(p("InputAvailable"));
    snap.outputs = devices(p("Outputs"));
    snap.inputs = devices(p("Inputs"));
    snap.output = shellipc::text(p("Output"));
    snap.input = shellipc::text(p("Input"));
    snap.output_label = shellipc::text(p("OutputDescription"));
    snap.input_label = shellipc::text(p("InputDescription"));
    snap.out_volume = shellipc::number(p("OutputVolume"));
    snap.in_volume = shellipc::number(p("InputVolume"));
    snap.out_muted = shellipc::flag(p("OutputMuted"));
    snap.in_muted = shellipc::flag(p("InputMuted"));
    snap.out_port = shellipc::text(p("OutputPort"));
    snap.in_port = shellipc::text(p("InputPort"));
    // Six fields are asked for because the last one read is `f[5]`, which says whether the mode is
    // the card's current one. `f[4]` is passed over. `flag` takes a pointer, as it does with the
    // property lookups above, hence the `&`.
    for (const dbus::Struct* s : shellipc::structs(p("OutputModes"), 6)) {
        const auto& f = s->fields;
        snap.modes.push_back({shellipc::text(f[0]), shellipc::text(f[1]), shellipc::text(f[2]), shellipc::text(f[3]),
                              shellipc::flag(&f[5])});
    }
    snap.in_use_by = shellipc::strings(p("InputInUseBy"));
    return snap;
}

}  // namespace audioipc

namespace veska_settings {

namespace {

constexpr std::string_view audio_iface = "org.tanvo.Shell1.Audio";

// Selects the daemon method in `sound_ask`. Volume has no kind here, since it goes through
// `Volume_Slots` and `sound_volume_job` instead.
enum class Sound_Request_Kind : std::uint8_t { Mute, Device, Mode };
// Which fields count depends on `kind`: Mute reads `input` and `on`, Device reads `input` and
// `name`, and Mode reads `name` as the card together with `profile`.
struct Sound_Request {
    Sound_Request_Kind kind{};
    bool input = false, on = false;
    std::string name, profile;
};

// Puts the request on a job, so the bus call doesn't hold up the update procedure. `sound_ask`
// posts nothing back; the outcome shows up in a later reading.
Cmd ask(Sound_Request r) {
    return veska::job<Msg>(sound_ask, std::move(r), {});
}

// Handed to `read_answered` and `read_poll` so that the read loop knows whether the pane is still
// the one on screen.
bool shown(const State& s) {
    return s.pane == Pane::Sound;
}

// The first mode that is not the card's current one and carries an input.
const audioipc::Mode* mic_mode(const audioipc::Sound& snap) {
    // A profile may name several parts, so "input:" is searched for anywhere in it:
    // "output:analog-stereo+input:analog-stereo" matches, "output:analog-stereo" doesn't. The
    // returned pointer leads into `snap.modes` and dies when a new reading replaces the snapshot.
    for (const audioipc::Mode& m : snap.modes)
        if (!m.current && m.profile.find("input:") != std::string::npos) return &m;
    return nullptr;
}

}  // namespace

Cmd sound_start(State& s) {
    return read_enter(s.sound.reads, sound_read_job);
}

void sound_read_job(veska::Job& job) {
    // The generation travels with the answer, which lets `sound_update` tell a reading of the
    // present loop from one begun before the pane was entered again.
    int gen = job_gen(job);
    veska::job_post(job, Msg{Sound_Read{carry(audioipc::read()), gen}});
}

void sound_volume_job(veska::Job& job) {
    auto slots = job_input<std::shared_ptr<Volume_Slots>>(job);
    if (!slots || !*slots) return;
    Volume_Slots& v = **slots;
    // Each pass sends the newest levels and then looks again, because a slider may have moved
    // during the calls. If 0.35 and then 0.40 arrive while 0.30 is being sent, the next pass finds
    // just 0.40.
    while (true) {
        std::optional<double> level[2];
        {
            std::lock_guard hold(v.lock);
            // Taking the value and emptying the slot happen under one lock, so a level stored
            // afterwards is seen as new on the next pass.
            level[0] = std::exchange(v.level[0], std::nullopt);
            level[1] = std::exchange(v.level[1], std::nullopt);
            // `draining` is cleared under the same lock that found both slots empty. Were the lock
            // released in between, `sound_update` could store a level, see `draining` still true
            // and start no worker, leaving that level unsent.
            if (!level[0] && !level[1]) {
                v.draining = false;
                return;
            }
        }
        // The calls are made after the lock is released; holding it here would make `sound_update`
        // wait on the daemon at every slider step.
        if (level[0]) shellipc::call(audio_iface, "SetOutputVolume", {dbus::Value(*level[0])});
        if (level[1]) shellipc::call(audio_iface, "SetInputVolume", {dbus::Value(*level[1])});
    }
}

void sound_ask(veska::Job& job) {
    auto r = job_input<Sound_Request>(job);
    if (!r) return;
    switch (r->kind) {
        case Sound_Request_Kind::Mute:
            shellipc::call(audio_iface, r->input ? "SetInputMuted" : "SetOutputMuted", {dbus::Value(r->on)});
            return;
        case Sound_Request_Kind::Device:
            shellipc::call(audio_iface, r->input ? "SetDefaultInput" : "SetDefaultOutput", {dbus::Value(r->name)});
            return;
        case Sound_Request_Kind::Mode:
            shellipc::call(audio_iface, "SetOutputMode", {dbus::Value(r->name), dbus::Value(r->profile)});
            return;
    }
}

Cmd sound_update(State& s, Msg& m) {
    Sound_Pane& p = s.sound;
    switch (m.kind()) {
        case Msg_Kind::Sound_Read: {
            auto& r = std::get<Sound_Read>(m);
            // The snapshot is taken out of its carrier before the generation is checked, so a
            // stale or dropped reading is claimed as well.
            auto snap = take_carried<audioipc::Sound>(r.snap);
            Cmd next;
            bool current = read_answered<Sound_Poll>(p.reads, r.gen, shown(s), sound_read_job, sound_every_ms, next);
            // A reading taken before the daemon applied the dragged volume would pull the
            // slider back under the pointer.
            if (current && !p.holding && snap) {
                // A reading with `ok` false is stored too and sets `loaded`; that pair is what
                // makes `sound_view` report the service as unavailable.
                p.snap = std::move(*snap);
                p.loaded = true;
            }
            // Returned even when the reading was dropped, so a drag doesn't lose the follow-up
            // that `read_answered` put in `next`.
            return next;
        }
        case Msg_Kind::Sound_Poll:
            return read_poll(p.reads, std::get<Sound_Poll>(m).gen, shown(s), sound_read_job);
        case Msg_Kind::Sound_Volume: {
            auto& v = std::get<Sound_Volume>(m);
            // Brings the level into 0 to 1. Written as `> 0`, the test also sends NaN to 0.0, and
            // 1.2 becomes 1.0.
            double level = v.value > 0 ? std::min(double(v.value), 1.0) : 0.0;
            (v.input ? p.snap.in_volume : p.snap.out_volume) = level;
            // One flag serves both sliders: a drag step sets it and the commit at release clears
            // it, after which readings are accepted again.
            p.holding = !v.done;
            Volume_Slots& slots = *p.volumes;
            std::lock_guard hold(slots.lock);
            slots.level[v.input ? 1 : 0] = level;
            // The running worker looks at the slots again before it stops, so it will find this
            // level. Starting a second worker could let an older call land after a newer one.
            if (slots.draining) return {};
            slots.draining = true;
            // The job shares ownership of the slots, which therefore live as long as the worker
            // needs them.
            return veska::job<Msg>(sound_volume_job, p.volumes, {});
        }
        case Msg_Kind::Sound_Muted: {
            auto& v = std::get<Sound_Muted>(m);
            (v.input ? p.snap.in_muted : p.snap.out_muted) = v.on;
            return ask({.kind = Sound_Request_Kind::Mute, .input = v.input, .on = v.on});
        }
        case Msg_Kind::Sound_Device: {
            auto& d = std::get<Sound_Device>(m);
            const auto& list = d.input ? p.snap.inputs : p.snap.outputs;
            // With outputs A, B replaced by B, C, a pick of position 1 meant B but would now
            // select C. The keys differ, so the pick is dropped.
            if (d.shown != sound_devices_key(p.snap, d.input)) return {};
            if (d.index < 0 || std::size_t(d.index) >= list.size()) return {};
            return ask({.kind = Sound_Request_Kind::Device, .input = d.input, .name = list[std::size_t(d.index)].name});
        }
        case Msg_Kind::Sound_Mode: {
            int i = std::get<Sound_Mode>(m).index;
            if (i < 0 || std::size_t(i) >= p.snap.modes.size()) return {};
            const audioipc::Mode& mode = p.snap.modes[std::size_t(i)];
            return ask({.kind = Sound_Request_Kind::Mode, .name = mode.card, .profile = mode.profile});
        }
        case Msg_Kind::Sound_Mic_Mode: {
            // The mode is looked up afresh instead of being carried by the button's message, so a
            // click does nothing if the latest reading no longer has such a mode.
            const audioipc::Mode* mode = mic_mode(p.snap);
            if (!mode) return {};
            return ask({.kind = Sound_Request_Kind::Mode, .name = mode->card, .profile = mode->profile});
        }
        default:
            return {};
    }
}

// Nothing is held back for a flush: `sound_update` starts sending each change when it is made.
void sound_flush(State&) {}

// Labels keep the order of the device list, so a select's position can index that list directly in
// `sound_update`. A device without a description is shown by its name.
int sound_device_at(const audioipc::Sound& snap, bool input, std::vector<std::string>& labels) {
    const auto& list = input ? snap.inputs : snap.outputs;
    const std::string& current = input ? snap.input : snap.output;
    labels.clear();
    int at = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        labels.push_back(list[i].description.empty() ? list[i].name : list[i].description);
        if (list[i].name == current) at = int(i);
    }
    return at;
}

std::uint64_t sound_devices_key(const audioipc::Sound& snap, bool input) {
    std::string names;
    for (const audioipc::Device& d : input ? snap.inputs : snap.outputs) {
        names += d.name;
        // The terminator keeps name boundaries in the key: without it "ab", "c" and "a", "bc"
        // would both read "abc". Descriptions are left out, so a relabelled device doesn't void a
        // pick.
        names.push_back('\0');
    }
    return text_key(names);
}

std::string sound_percent(double volume) {
    double v = volume * 100 + 0.5;
    // Converting NaN or a value outside the range of `int` is undefined, so such a volume is shown
    // as 0%. The negated test catches NaN, for which both comparisons are false.
    if (!(v > -2147483648.0 && v < 2147483647.0)) v = 0;
    return std::format("{}%", int(v));
}

// ---- the view ----

namespace {

using veska::Text_Role;
using veska::Ui;

constexpr std::string_view not_running = "The sound service isn't running, so there's nothing to show.";

Msg on_vol(const veska::Ev<float>& ev) {
    return Msg{Sound_Volume{.input = ev.tag != 0, .value = ev.value, .done = false}};
}
Msg on_vol_done(const veska::Ev<float>& ev) {
    return Msg{Sound_Volume{.input = ev.tag != 0, .value = ev.value, .done = true}};
}
// The toggle reads "on" when sound is heard, while the message carries the muted state, hence the
// inversion here and the `!muted` in `volume_controls`.
Msg on_mute(const veska::Ev<bool>& ev) {
    return Msg{Sound_Muted{.input = ev.tag != 0, .on = !ev.value}};
}
// The tag holds the key of the device list, leaving no room for the direction; that is why outputs
// and inputs have separate handlers while volume and mute share theirs.
Msg on_output(const veska::Ev<std::int64_t>& ev) {
    return Msg{Sound_Device{.input = false, .index = int(ev.value), .shown = ev.tag}};
}
Msg on_input(const veska::Ev<std::int64_t>& ev) {
    return Msg{Sound_Device{.input = true, .index = int(ev.value), .shown = ev.tag}};
}
Msg on_mode(const veska::Ev<std::int64_t>& ev) {
    return Msg{Sound_Mode{int(ev.value)}};
}

// Changes ASCII letters alone, so the bytes of other UTF-8 characters pass through intact.
// "Headphones" becomes "headphones" to fit mid-sentence.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The device control: "Nothing" (or "None") with no device, the one device's label, or a select.
void device_control(Ui& ui, const audioipc::Sound& snap, bool input, std::string_view title) {
    std::vector<std::string> labels;
    int at = sound_device_at(snap, input, labels);
    if (labels.empty()) {
        veska::text(ui, input ? "None" : "Nothing", {.role = Text_Role::Label, .muted = true});
    } else if (labels.size() == 1) {
        veska::text(ui, labels[0], {.role = Text_Role::Label});
    } else {
        auto options = string_views(labels);
        veska::select(ui, at, options, veska::handler_fn(input ? on_input : on_output),
                      {.label = title, .tag = sound_devices_key(snap, input)});
    }
}

void volume_controls(Ui& ui, double volume, bool muted, bool input, bool disabled) {
    std::uint64_t tag = input ? 1 : 0;
    std::string_view label = input ? "Microphone volume" : "Volume";
    // Steps report through `on_vol` and the release through `on_vol_done`. Without the commit
    // handler `holding` would stay set after a drag and readings would keep being dropped.
    veska::slider(ui, float(volume), 0, 1, veska::handler_fn(on_vol),
                  {.step = 0.01f,
                   .width = 220,
                   .label = label,
                   .disabled = disabled,
                   .on_commit = veska::handler_fn(on_vol_done),
                   .tag = tag});
    veska::toggle(ui, !muted, input ? "Microphone on" : "Sound on", veska::handler_fn(on_mute),
                  {.disabled = disabled, .hide_label = true, .tag = tag});
}

void playing(State& s, Ui& ui) {
    const audioipc::Sound& snap = s.sound.snap;
    section_open(ui, "Playing", 1);
    std::string desc;
    if (!snap.ok)
        desc = not_running;
    else if (snap.outputs.empty())
        desc = "No sound card was found.";
    else if (!snap.out_port.empty())
        desc = std::format("Playing through {}.", lower(snap.out_port));
    row_open(s, ui, 1401, "Sound comes out of", desc);
    device_control(ui, snap, false, "Sound comes out of");
    veska::end(ui);

    row_open(s, ui, 1402, "Volume", sound_percent(snap.out_volume));
    volume_controls(ui, snap.out_volume, snap.out_muted, false, false);
    veska::end(ui);

    if (snap.modes.size() >= 2) {
        // With a single card its name would repeat in every option, so it is left off. With
        // several, a card labelled "HDMI" and a mode "Stereo" give "HDMI — Stereo".
        bool one_card = std::ranges::all_of(snap.modes, [&](const auto& m) { return m.card == snap.modes[0].card; });
        std::vector<std::string> labels;
        int chosen = 0;
        for (std::size_t i = 0; i < snap.modes.size(); ++i) {
            const audioipc::Mode& m = snap.modes[i];
            labels.push_back(one_card ? m.label : std::format("{} — {}", m.card_label, m.label));
            if (m.current) chosen = int(i);
        }
        row_open(s, ui, 1403, "How the card is used",
                 "Stereo, surround, or a headset's microphone and earpiece together. Changing it takes a moment.");
        auto options = string_views(labels);
        veska::select(ui, chosen, options, veska::handler_fn(on_mode), {.label = "How the card is used"});
        veska::end(ui);
    }
    // A section takes two `end` calls and a row takes one; these two close the section.
    veska::end(ui);
    veska::end(ui);
}

void listening(State& s, Ui& ui) {
    const audioipc::Sound& snap = s.sound.snap;
    const audioipc::Mode* mic = mic_mode(snap);
    section_open(ui, "Listening", 2);
    std::string desc;
    if (!snap.ok)
        desc = not_running;
    else if (snap.in_ok) {
        // Apps using the microphone take precedence over the port name. With neither known, the
        // description stays empty.
        if (snap.in_use_by.size() >= 2)
            desc = std::format("{} apps are listening now.", snap.in_use_by.size());
        else if (snap.in_use_by.size() == 1)
            desc = std::format("{} is listening now.", snap.in_use_by[0]);
        else if (!snap.in_port.empty())
            desc = std::format("Listening through {}.", lower(snap.in_port));
    } else if (mic)
        desc =
            "This machine has no microphone at the moment: its sound card is set to play only. A mode with one is a "
            "click away.";
    else
        desc = "No microphone was found.";
    row_open(s, ui, 1404, "Sound goes into", desc);
    // The button replaces the device control when no input is available but another card mode
    // would bring one.
    if (!snap.in_ok && mic)
        veska::button(ui, std::format("Use {}", mic->label), veska::box_msg(Msg{Sound_Mic_Mode{}}),
                      {.variant = veska::Button_Variant::Secondary});
    else
        device_control(ui, snap, true, "Sound goes into");
    veska::end(ui);

    row_open(s, ui, 1405, "Microphone volume", snap.in_ok ? sound_percent(snap.in_volume) : std::string());
    volume_controls(ui, snap.in_volume, snap.in_muted, true, !snap.in_ok);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void sound_view(State& s, Ui& ui) {
    // `ok` is also false before the first reading, so `loaded` is needed to keep this notice from
    // showing while the answer is still awaited.
    if (!s.sound.snap.ok && s.sound.loaded) {
        section_open(ui, "Sound", 1);
        row_open(s, ui, 1406, "Sound isn't available",
                 "tanvo-shelld runs the desktop's sound, and it isn't answering. Everything else here keeps working.");
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
        return;
    }
    playing(s, ui);
    listening(s, ui);
}

}  // namespace veska_settings
