// The editor's settings in editor.conf: read once at start, rewritten whole after every
// change, other programs' lines and comments kept above the editor's nine keys.
#include <charconv>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_editor/core/state.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_editor {

namespace {

// Maps Settings to the lines of editor.conf and back, and changes them for the look controls.
// look_load starts from the defaults and passes each key it finds to look_apply, which reads back
// what look_block writes. Procedures that change a setting alter the state first and then call
// look_save, which writes from that state. The array below is indexed by Focus_Width in both
// directions, so its order must match the enum's values.
constexpr std::array<std::string_view, 4> WIDTH_KEYS = {"narrow", "medium", "wide", "full"};

std::optional<double> number(std::string_view v) {
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return d;
}

}  // namespace

std::string look_path() {
    return xdg::config_home() + "/tanvo/editor.conf";
}

void look_apply(Settings& out, std::string_view key, std::string_view raw) {
    const std::string_view v = conf::trim(raw);
    if (key == "font") {
        out.font = v;
    } else if (key == "size") {
        const auto n = number(v);
        // A word such as "default" is no number and gives 0, as do 0 and negatives; 4 becomes 8
        // and 100 becomes 48.
        out.size = n && *n > 0 ? std::clamp(float(*n), 8.0f, 48.0f) : 0;
    } else if (key == "line_spacing") {
        const auto n = number(v);
        out.spacing = n && *n > 0 ? std::clamp(float(*n), 1.0f, 2.5f) : 0;
    } else if (key == "smart_typing") {
        // An unknown word leaves each of the three switches at its default: smart typing on, style
        // check off, autosave on.
        out.smart_off = v == "off";
    } else if (key == "style_check") {
        out.style_check = v == "on";
    } else if (key == "autosave") {
        out.autosave = v != "off";
    } else if (key == "focus_width") {
        // Set first, so that a word not in the list means medium and not whatever was there
        // before.
        out.focus_width = Focus_Width::Medium;
        for (std::size_t i = 0; i < WIDTH_KEYS.size(); ++i)
            if (v == WIDTH_KEYS[i]) out.focus_width = Focus_Width(i);
    } else if (key == "focus_fade") {
        out.focus_fade = v == "off" ? Focus_Fade::Off : v == "paragraph" ? Focus_Fade::Paragraph : Focus_Fade::Sentence;
    } else if (key == "session_target") {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // Unlike the size, a bad value such as "none" leaves the target as it was, which is 0 when
        // look_load calls.
        if (ec == std::errc() && end == v.data() + v.size() && n >= 1) out.session_target = std::min<std::int64_t>(n, 1000000);
    }
}

Settings look_load() {
    Settings out;
    const conf::Settings all = conf::read_all(look_path());
    for (std::string_view key : {"font", "size", "line_spacing", "smart_typing", "style_check", "autosave",
                                 "focus_width", "focus_fade", "session_target"})
        if (auto it = all.find(std::string(key)); it != all.end()) look_apply(out, key, it->second);
    return out;
}

std::string look_block(const Settings& st) {
    const std::string_view fade = st.focus_fade == Focus_Fade::Off         ? "off"
                                  : st.focus_fade == Focus_Fade::Paragraph ? "paragraph"
                                                                           : "sentence";
    // A 0 is written as a word that look_apply does not take for a number, so it loads as 0 again;
    // a size goes out rounded to a whole number.
    return std::format(
        "font = {}\nsize = {}\nline_spacing = {}\nsession_target = {}\nsmart_typing = {}\nstyle_check = {}\n"
        "focus_fade = {}\nfocus_width = {}\nautosave = {}\n",
        st.font, st.size > 0 ? std::format("{:.0f}", st.size) : std::string("default"),
        st.spacing > 0 ? std::format("{:.2f}", st.spacing) : std::string("normal"),
        st.session_target >= 1 ? std::to_string(st.session_target) : std::string("none"), st.smart_off ? "off" : "on",
        st.style_check ? "on" : "off", fade, WIDTH_KEYS[std::size_t(st.focus_width)], st.autosave ? "on" : "off");
}

void look_save(const State& s) {
    Settings st = s.settings;
    // autosave_toggle changes s.autosave and not the copy in s.settings, so without this line an
    // old value could be written.
    st.autosave = s.autosave;
    // The file folder is the desktop's; the editor does not make it.
    (void)conf::replace_keys(look_path(),
                             {"font", "size", "line_spacing", "session_target", "smart_typing", "style_check",
                              "focus_fade", "focus_width", "autosave"},
                             look_block(st));
}

float zoom_size(int step, float current) {
    static constexpr std::array<float, 16> LADDER = {10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 28, 32, 36, 42, 48};
    if (step == 0) return 0;
    // The default size counts as 15 here, so one step up from it gives 16 and one down gives 14.
    const float x = current > 0 ? current : 15;
    if (step > 0) {
        // The first rung more than half a unit above x wins, so the ladder must stay ascending:
        // from 13.6, 14 is passed over and 15 taken.
        for (float r : LADDER)
            if (r > x + 0.5f) return r;
        return 48;
    }
    for (auto it = LADDER.rbegin(); it != LADDER.rend(); ++it)
        if (*it < x - 0.5f) return *it;
    return 10;
}

void text_zoom(State& s, int step) {
    s.settings.size = zoom_size(step, s.settings.size);
    // Travel left over from the wheel would otherwise count towards the first wheel step after
    // this zoom.
    s.wheel_travel = 0;
    look_save(s);
}

void text_wheel(State& s, float travel) {
    s.wheel_travel += travel;
    int steps = 0;
    // With 30 kept from before and 70 more, the 100 gives two steps and keeps 4.
    while (s.wheel_travel >= 48) {
        s.wheel_travel -= 48;
        ++steps;
    }
    while (s.wheel_travel <= -48) {
        s.wheel_travel += 48;
        --steps;
    }
    if (steps == 0) return;
    // zoom_size looks only at the sign of its step, so each turn moves one rung: two steps up from
    // 15 give 16, then 18. The file is written once, after the last.
    for (int i = 0; i < std::abs(steps); ++i) s.settings.size = zoom_size(steps, s.settings.size);
    look_save(s);
}

void look_size_pick(State& s, std::int64_t index) {
    if (index < 0 || index >= std::int64_t(look_sizes.size())) return;
    s.settings.size = look_sizes[std::size_t(index)];
    look_save(s);
}

void look_set(State& s, msg::Look_Set& m) {
    switch (m.which) {
        case msg::Look_Field::Font:
            s.settings.font = std::move(m.font);
            s.look_open = false;
            break;
        case msg::Look_Field::Size:
            s.settings.size = m.size;
            break;
        case msg::Look_Field::Spacing:
            s.settings.spacing = m.spacing;
            break;
    }
    look_save(s);
}

Cmd autosave_toggle(State& s) {
    s.autosave = !s.autosave;
    look_save(s);
    // Turning autosave off ends here with the setting saved and no command made.
    if (!s.autosave) return {};
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (auto& d : s.docs)
        if (autosave_ok(s, *d)) out.core.cmds.push_back(save_job(*d, d->path, true).core);
    return out;
}

}  // namespace veska_editor
