// Start-up: calculator.conf read into the state, written back after each change of a saved
// setting; the window and the watch on the appearance settings.
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "veska/run/exit_status.hpp"
#include "apps/veska_calculator/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"

namespace veska_calculator {

namespace {

// Changes ASCII letters and leaves other bytes alone. It serves both to match a unit kind's name
// and to write it out.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// from_chars takes a "-" but no "+", so one leading plus is dropped first. The number must fill
// the whole text and fit 64 bits: "x", "" and " 7" all give nullopt.
std::optional<std::int64_t> whole(std::string_view t) {
    if (t.starts_with('+')) t.remove_prefix(1);
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc{} || ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// "length 7 3": the kind by name in any case, then the source and target unit indices.
void read_convert(State& s, std::string_view value) {
    // Splits at single spaces. A second space, as in "length  7 3", leaves the source index empty,
    // and the line is then refused below.
    std::size_t sp = value.find(' ');
    std::string_view name = value.substr(0, sp), rest = sp == std::string_view::npos ? "" : value.substr(sp + 1);
    sp = rest.find(' ');
    std::string_view from_text = rest.substr(0, sp), to_text = sp == std::string_view::npos ? "" : rest.substr(sp + 1);
    std::size_t kind = calccore::unit_kind_count;
    for (std::size_t k = 0; k < calccore::unit_kind_count; ++k)
        if (lower(calccore::UNIT_KIND_NAMES[k]) == lower(name)) kind = k;
    auto from = whole(from_text), to = whole(to_text);
    // Everything is checked before the first assignment, so a bad line leaves the earlier kind and
    // both units together. Indices from one kind could be out of range in another.
    if (kind == calccore::unit_kind_count || !from || !to) return;
    auto n = std::int64_t(calccore::units_of(calccore::Unit_Kind(kind)).size());
    if (*from < 0 || *from >= n || *to < 0 || *to >= n) return;
    s.conv_kind = calccore::Unit_Kind(kind);
    s.conv_from = *from;
    s.conv_to = *to;
}

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return Msg{msg::Appearance_Changed{}};
}

}  // namespace

void prefs_read(State& s, std::string_view text) {
    // Settings are applied in the order they are handed over, so a later line for the same key
    // wins.
    conf::each_setting(text, conf::settings_files, [&](std::string_view key, std::string_view value) {
        if (key == "mode") {
            for (std::size_t m = 0; m < MODE_KEYS.size(); ++m)
                if (value == MODE_KEYS[m]) s.mode = Mode(m);
        } else if (key == "angle") {
            // Anything but exactly "radians" means degrees, "Radians" included, whereas an unknown
            // mode leaves the mode as it was.
            s.angle = value == "radians" ? calccore::Angle::Radians : calccore::Angle::Degrees;
        } else if (key == "tape") {
            s.show_tape = value == "true";
        } else if (key == "convert") {
            read_convert(s, value);
        }
    });
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.conf_path = veskatheme::config_home() + "/tanvo/calculator.conf";
    // The text is applied when the read reports success; otherwise the defaults in State stand.
    bool ok = false;
    std::string text = files::read_small_file(s.conf_path, conf::settings_file_max, &ok);
    if (ok) prefs_read(s, text);
    return s;
}

void prefs_save(const State& s) {
    std::error_code ec;
    // The folder may not exist before the first save. With the error code passed in, a failure to
    // make it doesn't throw.
    std::filesystem::create_directories(veskatheme::config_home() + "/tanvo", ec);
    char block[160];
    // snprintf cuts the block off at 159 characters, so a further setting needs the size checked
    // again. The MODE_KEYS views are over string literals, which is why data() can go to %s.
    std::snprintf(block, sizeof block, "mode = %s\nangle = %s\ntape = %s\nconvert = %s %lld %lld\n",
                  MODE_KEYS[std::size_t(s.mode)].data(), s.angle == calccore::Angle::Radians ? "radians" : "degrees",
                  s.show_tape ? "true" : "false", lower(calccore::UNIT_KIND_NAMES[std::size_t(s.conv_kind)]).c_str(),
                  static_cast<long long>(s.conv_from), static_cast<long long>(s.conv_to));
    (void)conf::replace_keys(s.conf_path, {"mode", "angle", "tape", "convert"}, block);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    // The width follows the state: Scientific with the tape open gives 660 + 260 = 920.
    float width = MODE_W[std::size_t(s.mode)] + (s.show_tape ? tape_width : 0);
    veska::Surface_Desc d{.tag = 1, .title = "Calculator", .size = {width, window_height}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    // A change at this path comes back as Appearance_Changed, on which update() loads the theme
    // again.
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
}

int main() {
    // The record holds a pointer to this local, which must live until run() returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Calculator",
        .app_id = "tanvo-calculator",
        .init = init,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-calculator");
}

}  // namespace veska_calculator
