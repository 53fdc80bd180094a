// The Devices pane's input settings and keyboard layouts: input.conf read through the
// compositor's own reader and written back key by key, the sliders saved after a pause,
// the compositor's device list, the XKB layout list and the machine's own layout.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <format>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/inputconf/inputconf.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

// Keeps the pane's input settings in step with input.conf. Loading fills `Devices_Pane::in` from
// the file, a control's message changes one field there and marks its bit in `touched`, and a save
// writes the whole block of keys back and asks the compositor to reread it. When the file changes
// underneath, the touched fields are laid over the fresh contents, so marking must come before
// saving. The device and layout lists are read in jobs that post their results back, and
// `devices_update` alone stores them in the pane.
constexpr int rate_presets[4] = {15, 25, 40, 60};
constexpr int delay_presets[4] = {250, 400, 600, 900};
constexpr std::string_view evdev_lst = "/usr/share/X11/xkb/rules/evdev.lst";

// The keys the pane writes, in their order in the file.
const std::vector<std::string_view> input_keys = {
    "pointer_accel",       "natural_scroll",        "left_handed",     "accel_profile",      "cursor_shake_magnify",
    "tap_to_click",        "touchpad_natural_scroll", "touchpad_accel", "gestures",           "keyboard_layout",
    "keyboard_variant",    "keyboard_repeat_rate",  "keyboard_repeat_delay", "tablet_output", "tablet_left_handed",
    "tablet_keep_aspect",  "touch_output",
};

std::string input_conf(const State& s) {
    return s.conf_dir + "/input.conf";
}

// The enumerator's value is the bit's position, so `Speed` is 1 and `Touch_Output` is 1 << 15. A
// 32-bit mask holds them as long as the enum stays at or below 32 entries.
std::uint32_t bit(Dev_Field f) {
    return 1u << unsigned(f);
}

// 100 × the accel, toward zero; a value written as two decimals reads back as itself.
int speed_of(double accel) {
    // 0.29 * 100 comes out just under 29 in a double and would truncate to 28; the nudge of 1e-6
    // away from zero makes it 29. Without it a slider could drop by one on each save and reload.
    double x = accel * 100;
    return std::clamp(int(std::trunc(x + (x < 0 ? -1e-6 : 1e-6))), -100, 100);
}

const char* yes(bool b) {
    return b ? "true" : "false";
}

// Puts the field of `mine` over the record's.
void keep_field(Dev_Input& in, const Dev_Input& mine, Dev_Field f) {
    // There is no default, so a new `Dev_Field` needs a case here, or its unsaved change is lost
    // when the file is merged.
    switch (f) {
        case Dev_Field::Speed: in.speed = mine.speed; break;
        case Dev_Field::Nat: in.nat = mine.nat; break;
        case Dev_Field::Left: in.left = mine.left; break;
        case Dev_Field::Flat: in.flat = mine.flat; break;
        case Dev_Field::Shake: in.shake = mine.shake; break;
        case Dev_Field::Tap: in.tap = mine.tap; break;
        case Dev_Field::Tp_Nat: in.tp_nat = mine.tp_nat; break;
        case Dev_Field::Tp_Speed: in.tp_speed = mine.tp_speed; break;
        case Dev_Field::Gestures: in.gestures = mine.gestures; break;
        case Dev_Field::Rate: in.rate = mine.rate; break;
        case Dev_Field::Delay: in.delay = mine.delay; break;
        case Dev_Field::Tablet_Left: in.tablet_left = mine.tablet_left; break;
        case Dev_Field::Tablet_Aspect: in.tablet_aspect = mine.tablet_aspect; break;
        // Layout and variant are one choice under one bit: a variant kept without its layout would
        // be paired with whatever code the file holds.
        case Dev_Field::Layout:
            in.layout = mine.layout;
            in.variant = mine.variant;
            break;
        case Dev_Field::Tablet_Output: in.tablet_output = mine.tablet_output; break;
        case Dev_Field::Touch_Output: in.touch_output = mine.touch_output; break;
    }
}

// The file as it is now, with the changes this pane has not written yet kept over it.
void merge_file(State& s) {
    Devices_Pane& d = s.devices;
    // Both copies have to be taken before `devices_load`, which replaces `d.in` and zeroes
    // `touched`. With a speed of 30 still settling and an outside edit of natural_scroll, the
    // result has the 30 and the new natural_scroll.
    Dev_Input mine = d.in;
    std::uint32_t touched = d.touched;
    devices_load(s);
    // The loop ends at `Touch_Output` because it is the last enumerator; one added after it would
    // not be carried over.
    for (unsigned f = 0; f <= unsigned(Dev_Field::Touch_Output); ++f)
        if (touched & (1u << f)) keep_field(d.in, mine, Dev_Field(f));
    // The kept fields are still not in the file, so their bits are put back for a further merge
    // before the save. `settle_pending` is left alone by the load, so a waiting slider save still
    // happens.
    d.touched = touched;
}

// Gives null for a field that is not a plain on/off value. `Flat` is among these although it is a
// bool, because `dev_set` handles it as a choice between two profiles.
bool* flag_of(Dev_Input& in, Dev_Field f) {
    switch (f) {
        case Dev_Field::Nat: return &in.nat;
        case Dev_Field::Left: return &in.left;
        case Dev_Field::Shake: return &in.shake;
        case Dev_Field::Tap: return &in.tap;
        case Dev_Field::Tp_Nat: return &in.tp_nat;
        case Dev_Field::Gestures: return &in.gestures;
        case Dev_Field::Tablet_Left: return &in.tablet_left;
        case Dev_Field::Tablet_Aspect: return &in.tablet_aspect;
        default: return nullptr;
    }
}

// Speeds are only noted and written after a pause of `dev_settle_ms`; the other fields are saved
// at once. Such a save writes the whole block, so it also takes along a speed still waiting and
// cancels its wait.
Cmd dev_set(State& s, Dev_Set m) {
    Devices_Pane& d = s.devices;
    // Marked before anything is saved, since `devices_save` may first merge an outside edit and
    // keeps just the marked fields. The range check guards the shift in `bit`.
    d.touched |= m.field <= Dev_Field::Touch_Output ? bit(m.field) : 0;
    switch (m.field) {
        case Dev_Field::Speed:
        case Dev_Field::Tp_Speed:
            (m.field == Dev_Field::Speed ? d.in.speed : d.in.tp_speed) = std::clamp(m.value, -100, 100);
            d.settle_pending = true;
            // Each slider step raises the generation, so of several delays under way only the last
            // one matches when it fires. Three steps from generation 4 start delays 5, 6 and 7,
            // and only 7 writes.
            return veska::delay<Msg>(dev_settle_ms, Msg{Dev_Settle{++d.settle_gen}});
        case Dev_Field::Flat:
            // The value is the index of the profile: 1 is flat, anything else adaptive.
            d.in.flat = m.value == 1;
            break;
        case Dev_Field::Rate:
            // The message carries a preset's index, not a rate: 2 gives 40, and an index out of
            // range takes the nearest end.
            d.in.rate = rate_presets[std::clamp(m.value, 0, 3)];
            break;
        case Dev_Field::Delay:
            d.in.delay = delay_presets[std::clamp(m.value, 0, 3)];
            break;
        default:
            if (bool* b = flag_of(d.in, m.field)) *b = m.value != 0;
            break;
    }
    return devices_save(s);
}

Cmd dev_screen(State& s, Dev_Screen m) {
    Devices_Pane& d = s.devices;
    const std::vector<screens::Output>& outs = s.windows.screens;
    // This list must have the same order as the labels of `dev_screen_choices`, as the index comes
    // from there. For a tablet 0 is the main screen, 1 the whole desktop and 2 the first output; a
    // touch screen has no desktop entry, so its first output is 1.
    std::vector<std::string> values{""};
    if (!m.touch) values.push_back("desktop");
    for (const screens::Output& o : outs) values.push_back(screens::token(o, outs));
    // The outputs may have changed since the choices were drawn, so an index past the end is
    // dropped without a save.
    if (m.index < 0 || std::size_t(m.index) >= values.size()) return {};
    (m.touch ? d.in.touch_output : d.in.tablet_output) = values[std::size_t(m.index)];
    d.touched |= bit(m.touch ? Dev_Field::Touch_Output : Dev_Field::Tablet_Output);
    return devices_save(s);
}

// Folds ASCII only; the bytes of other UTF-8 characters pass through unchanged.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The first space or TAB, when it is not the first byte.
std::size_t word_end(std::string_view line) {
    std::size_t at = line.find_first_of(" \t");
    // A separator at 0 would mean an empty word, so it is reported like a line with no separator.
    return at == 0 ? std::string_view::npos : at;
}

}  // namespace

// ---- input.conf ----

void devices_load(State& s) {
    Devices_Pane& d = s.devices;
    inputconf::Input f;
    (void)inputconf::read(files::read_small_file(input_conf(s), conf::settings_file_max), f);
    // Every field is replaced, unsaved ones included. Code that has changes to keep goes through
    // `merge_file` instead.
    d.in = Dev_Input{.speed = speed_of(f.pointer_accel),
                     .nat = f.natural_scroll,
                     .left = f.left_handed,
                     .flat = f.accel_flat,
                     .shake = f.cursor_shake_magnify,
                     .tap = f.tap_to_click,
                     .tp_nat = f.touchpad_natural_scroll,
                     .tp_speed = speed_of(f.touchpad_accel),
                     .gestures = f.gestures,
                     .layout = f.keyboard_layout,
                     .variant = f.keyboard_variant,
                     .rate = f.keyboard_repeat_rate,
                     .delay = f.keyboard_repeat_delay,
                     .tablet_output = f.tablet_output,
                     .tablet_left = f.tablet_left_handed,
                     .tablet_aspect = f.tablet_keep_aspect,
                     .touch_output = f.touch_output};
    d.loaded = true;
    // From here the pane and the file count as equal: nothing is touched, and an edit that was put
    // off has now been read.
    d.touched = 0;
    d.reload_deferred = false;
}

Cmd devices_save(State& s) {
    Devices_Pane& d = s.devices;
    // An outside edit that waited for the chooser is read first, so it is not overwritten.
    if (d.reload_deferred) merge_file(s);
    const Dev_Input& in = d.in;
    // One line for each key in `input_keys`. A key added to one must be added to the other, since
    // the list names the lines to replace and this text is what takes their place.
    std::string block;
    // Two decimals carry a whole speed exactly: -35 is written as -0.35, and `speed_of` turns that
    // back into -35.
    block += std::format("pointer_accel = {:.2f}\n", in.speed / 100.0);
    block += std::format("natural_scroll = {}\n", yes(in.nat));
    block += std::format("left_handed = {}\n", yes(in.left));
    block += std::format("accel_profile = {}\n", in.flat ? "flat" : "adaptive");
    block += std::format("cursor_shake_magnify = {}\n", yes(in.shake));
    block += std::format("tap_to_click = {}\n", yes(in.tap));
    block += std::format("touchpad_natural_scroll = {}\n", yes(in.tp_nat));
    block += std::format("touchpad_accel = {:.2f}\n", in.tp_speed / 100.0);
    block += std::format("gestures = {}\n", yes(in.gestures));
    // An empty layout or variant is still written, as a key with nothing after the equals sign,
    // which stands for the machine's own.
    block += std::format("keyboard_layout = {}\n", in.layout);
    block += std::format("keyboard_variant = {}\n", in.variant);
    block += std::format("keyboard_repeat_rate = {}\n", in.rate);
    block += std::format("keyboard_repeat_delay = {}\n", in.delay);
    block += std::format("tablet_output = {}\n", in.tablet_output);
    block += std::format("tablet_left_handed = {}\n", yes(in.tablet_left));
    block += std::format("tablet_keep_aspect = {}\n", yes(in.tablet_aspect));
    block += std::format("touch_output = {}\n", in.touch_output);
    (void)conf::replace_keys(input_conf(s), input_keys, block);
    d.touched = 0;
    // The block held the speeds as well, so a `Dev_Settle` that arrives later finds nothing
    // pending and does not write again.
    d.settle_pending = false;
    // Signalling the compositor waits for its socket: off the loop thread.
    return compositor_reload();
}

// Runs as the window closes, when a returned command could no longer be counted on to run. The
// save's command is therefore dropped and the compositor is signalled directly, at the price of
// waiting for it here. With no speed pending nothing is written.
void devices_flush(State& s) {
    if (s.devices.settle_pending) {
        (void)devices_save(s);
        (void)compipc::reload();
    }
}

std::string inputs_path() {
    std::string run = xdg::runtime_dir();
    return run.empty() ? std::string() : run + "/tanvo-inputs";
}

std::vector<Input_Dev> inputs_parse(std::string_view text) {
    std::vector<Input_Dev> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // `npos + 1` wraps to 0, so without this test a last line with no newline would be read
        // again and again.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::size_t tab = line.find('\t');
        // A line needs a kind before the TAB. "mouse", TAB, "USB Mouse" is kept; a line with no
        // TAB, or one starting with it, is skipped, as is a blank name.
        if (tab == std::string_view::npos || tab == 0) continue;
        std::string_view name = ostel::ucd::trim_white_space(line.substr(tab + 1));
        if (name.empty()) continue;
        out.push_back({std::string(line.substr(0, tab)), std::string(name)});
    }
    return out;
}

void devices_inputs(veska::Job& job) {
    // Posted even when there is no runtime directory, so the pane ends up with an empty list
    // rather than an old one.
    std::vector<Input_Dev> list;
    if (std::string path = inputs_path(); !path.empty())
        list = inputs_parse(files::read_small_file(path, conf::settings_file_max));
    veska::job_post(job, Msg{Dev_Inputs{carry(std::move(list))}});
}

// `chosen` stays 0, the main screen, when the saved value matches no output of the present list,
// for instance after a screen was unplugged. The saved value itself is not changed by that.
Dev_Screens dev_screen_choices(const State& s, bool touch) {
    const std::vector<screens::Output>& outs = s.windows.screens;
    const std::string& value = touch ? s.devices.in.touch_output : s.devices.in.tablet_output;
    Dev_Screens c;
    c.labels.push_back("The main screen");
    if (!touch) c.labels.push_back("All of them, as one");
    for (const screens::Output& o : outs) {
        // The label is added just after this, so the count so far is its index. A plain output
        // name is accepted beside the token, so a value written either way is found.
        if (!value.empty() && (value == screens::token(o, outs) || value == o.name)) c.chosen = int(c.labels.size());
        c.labels.emplace_back(screens::label(o));
    }
    // Entry 1 is the whole desktop for tablets only; for a touch screen it is the first output,
    // hence the test.
    if (!touch && value == "desktop") c.chosen = 1;
    return c;
}

// ---- keyboard layouts ----

std::vector<Kbd_Layout> layouts_parse(std::string_view text) {
    std::vector<Kbd_Layout> out;
    std::string_view section;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = ostel::ucd::trim_white_space(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty()) continue;
        if (line[0] == '!') {
            // "! layout" opens the section "layout". Its heading holds until the next line that
            // begins with "!", and entries outside the two wanted sections are passed over.
            section = ostel::ucd::trim_white_space(line.substr(1));
            continue;
        }
        if (section != "layout" && section != "variant") continue;
        std::size_t at = word_end(line);
        if (at == std::string_view::npos) continue;
        std::string_view word = line.substr(0, at);
        std::string_view rest = ostel::ucd::trim_white_space(line.substr(at));
        if (section == "layout") {
            // In "us  English (US)" the first word is the code and the rest the label; the variant
            // stays empty, which marks the plain layout.
            out.push_back({std::string(word), {}, std::string(rest)});
            continue;
        }
        // A variant line names its layout before the colon: "dvorak  us: English (Dvorak)" gives
        // code "us", variant "dvorak" and label "English (Dvorak)". Without a code or a label the
        // line is dropped.
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view code = ostel::ucd::trim_white_space(rest.substr(0, colon));
        std::string_view label = ostel::ucd::trim_white_space(rest.substr(colon + 1));
        if (code.empty() || label.empty()) continue;
        out.push_back({std::string(code), std::string(word), std::string(label)});
    }
    // Sorted by bytes, so capitals come before small letters; equal labels keep the order of the
    // file.
    std::ranges::stable_sort(out, {}, &Kbd_Layout::label);
    return out;
}

std::string system_layout_of(std::string_view status) {
    constexpr std::string_view head = "X11 Layout:";
    while (!status.empty()) {
        std::size_t nl = status.find('\n');
        std::string_view line = ostel::ucd::trim_white_space(status.substr(0, nl));
        status = nl == std::string_view::npos ? std::string_view{} : status.substr(nl + 1);
        if (!line.starts_with(head)) continue;
        std::string_view v = ostel::ucd::trim_white_space(line.substr(head.size()));
        // The first matching line decides: "X11 Layout: us,de" gives "us,de". The two placeholder
        // words mean no layout is set and become empty.
        return v == "(unset)" || v == "n/a" ? std::string() : std::string(v);
    }
    return {};
}

void devices_layouts(veska::Job& job) {
    Layouts_Read r;
    r.list = layouts_parse(files::read_small_file(std::string(evdev_lst), conf::settings_file_max));
    r.system = system_layout_of(capture("localectl status"));
    veska::job_post(job, Msg{Dev_Layouts{carry(std::move(r))}});
}

// The pointers lead into `d.layouts` and hold only until that list is replaced. The label may
// contain the search text anywhere, but the code must begin with it: "de" finds the code "de"
// although "German" does not contain it.
std::vector<const Kbd_Layout*> dev_layouts_shown(const Devices_Pane& d) {
    std::string q = lowered(ostel::ucd::trim_white_space(veska::text_view(d.layout_search)));
    std::vector<const Kbd_Layout*> out;
    out.reserve(q.empty() ? d.layouts.size() : 0);
    for (const Kbd_Layout& l : d.layouts)
        if (q.empty() || lowered(l.label).find(q) != std::string::npos || l.code.starts_with(q)) out.push_back(&l);
    return out;
}

std::string dev_layout_named(const Devices_Pane& d, std::string_view code, std::string_view variant) {
    for (const Kbd_Layout& l : d.layouts)
        if (l.code == code && l.variant == variant) return l.label;
    // Reached while the list is not read yet, or for a layout it lacks: "us" with "abc" reads "us
    // (abc)".
    if (variant.empty()) return std::string(code);
    return std::format("{} ({})", code, variant);
}

std::string dev_shell_safe(std::string_view text) {
    std::string out;
    // Other characters are dropped, not escaped, so the result fits between the single quotes of
    // the command in `Dev_Login`: "us,de" is unchanged and "a'b c" becomes "abc".
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' || c == '-' ||
            c == '_')
            out += c;
    return out;
}

// ---- the messages ----

Cmd devices_update(State& s, Msg& m) {
    Devices_Pane& d = s.devices;
    switch (m.kind()) {
        case Msg_Kind::Dev_Set:
            return dev_set(s, std::get<Dev_Set>(m));
        case Msg_Kind::Dev_Settle:
            // An older generation means the slider moved again; nothing pending means another save
            // already wrote the speed.
            if (std::get<Dev_Settle>(m).gen != d.settle_gen || !d.settle_pending) return {};
            return devices_save(s);
        case Msg_Kind::Dev_Screen:
            return dev_screen(s, std::get<Dev_Screen>(m));
        case Msg_Kind::Dev_Choose: {
            auto c = std::get<Dev_Choose>(m);
            d.choosing = c.open;
            // The search is emptied when the chooser opens, but not when the message comes from
            // typing in it.
            if (c.open && !c.typing) veska::text_set(d.layout_search, "");
            if (!c.open && d.reload_deferred) merge_file(s);
            return {};
        }
        case Msg_Kind::Dev_Layout: {
            // The index counts in the filtered list, so the same filter is applied again here,
            // before anything changes the search or the layouts.
            std::vector<const Kbd_Layout*> shown = dev_layouts_shown(d);
            int i = std::get<Dev_Layout>(m).index;
            if (i < 0 || std::size_t(i) >= shown.size()) return {};
            d.in.layout = shown[std::size_t(i)]->code;
            d.in.variant = shown[std::size_t(i)]->variant;
            d.touched |= bit(Dev_Field::Layout);
            // The chooser closes here without a `Dev_Choose`, so an outside edit that waited for
            // it is merged by `devices_save`; the bit set above keeps the new layout over it.
            d.choosing = false;
            return devices_save(s);
        }
        case Msg_Kind::Dev_Login:
            // The empty argument between the two is the keyboard model, which localectl expects
            // between layout and variant.
            return run(std::format("pkexec localectl set-x11-keymap '{}' '' '{}'", dev_shell_safe(d.in.layout),
                                   dev_shell_safe(d.in.variant)));
        case Msg_Kind::Dev_Layouts:
            if (auto r = take_carried<Layouts_Read>(std::get<Dev_Layouts>(m).read)) {
                d.layouts = std::move(r->list);
                d.system_layout = std::move(r->system);
            }
            return {};
        case Msg_Kind::Dev_Inputs:
            if (auto list = take_carried<std::vector<Input_Dev>>(std::get<Dev_Inputs>(m).list))
                d.inputs = std::move(*list);
            return {};
        case Msg_Kind::Dev_Inputs_Changed:
            return veska::job<Msg>(devices_inputs, nullptr, {});
        case Msg_Kind::Dev_Changed:
            // Under the open chooser the file waits; otherwise it is read at once, with a
            // speed still settling kept over it.
            if (d.choosing)
                d.reload_deferred = true;
            else
                merge_file(s);
            return {};
        default:
            // The remaining kinds routed here are the Bluetooth ones; the printer messages go to
            // `printers_update` by the table in the header.
            return bt_update(s, m);
    }
}

}  // namespace veska_settings
