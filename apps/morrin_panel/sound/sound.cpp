/*
 * Turns the text printed by wpctl and pactl into Sound_State, and turns changes into command lines
 * for the same tools. A reread goes from audio_capture, which waits for the tool, through a parser
 * that touches no state, into the fields. A change of volume, mute or default device writes the
 * expected value into the state and starts the tool without waiting, so the panel can show it at
 * once; a later reread replaces it with what the server reports. Levels are kept within 0..1 on
 * both paths.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "apps/morrin_panel/sound/sound.hpp"
#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/core/run.hpp"
#include "sys/spawn/spawn.hpp"

namespace morrin_panel {

namespace {

// Blank lines are passed on as empty views, but a final newline adds no extra line: "a\n\nb\n"
// gives "a", "" and "b". The views point into `text`, so a callback must copy what it keeps.
template <class Fn>
void each_trimmed_line(std::string_view text, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        fn(conf::trim(text.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// The trimmed text after `label` when the line begins with it.
std::optional<std::string_view> after(std::string_view line, std::string_view label) {
    // A label with nothing after it gives an empty view, not nullopt; parse_sinks needs the
    // difference to keep an output whose description is empty.
    if (!line.starts_with(label)) return std::nullopt;
    return conf::trim(line.substr(label.size()));
}

float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

std::string level_text(float level) {
    // Room enough because set_volume_argv clamps first: the longest text is "1.00".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", double(level));
    return buf;
}

const char* sink_target(bool source) {
    return source ? "@DEFAULT_AUDIO_SOURCE@" : "@DEFAULT_AUDIO_SINK@";
}

}  // namespace

std::string audio_capture(std::vector<std::string> argv, std::chrono::milliseconds deadline) {
    spawn::Options o;
    o.argv = std::move(argv);
    const std::string c_locale[] = {"LC_ALL=C"};
    o.env = spawn::env_with(c_locale);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, deadline);
    // Output gathered before a timeout is dropped, so a parser never takes a list cut short for a
    // whole one. The exit code is not looked at.
    if (!r || r->exit.timed_out) return {};
    return std::move(r->out);
}

Volume_Reading parse_volume(std::string_view out) {
    Volume_Reading r;
    r.muted = out.find("MUTED") != std::string_view::npos;
    std::size_t at = out.find("Volume:");
    if (at == std::string_view::npos) return r;
    // 7 is the length of "Volume:". From "Volume: 0.45 [MUTED]" the token is "0.45"; a reading of
    // 1.30 is clamped to 1. Without a number the level stays unset, which the callers take as
    // "keep the old one".
    std::string_view tok = conf::trim(out.substr(at + 7));
    tok = tok.substr(0, tok.find_first_of(" \t\r\n"));
    float v = 0;
    auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    if (ec == std::errc{} && end != tok.data()) r.level = clamp01(v);
    return r;
}

std::vector<Audio_Device> parse_sinks(std::string_view text) {
    std::vector<Audio_Device> out;
    std::string pending;
    each_trimmed_line(text, [&](std::string_view line) {
        if (auto name = after(line, "Name:")) {
            pending = *name;
        } else if (auto desc = after(line, "Description:")) {
            if (!pending.empty()) out.push_back({pending, std::string(*desc)});
            // Each name serves one description, so a further "Description:" line before the next
            // "Name:" adds nothing.
            pending.clear();
        }
    });
    return out;
}

std::vector<Audio_Device> parse_sources(std::string_view text) {
    std::vector<Audio_Device> out;
    std::string name, desc;
    bool monitor = false;
    // Whether a block is a monitor is known only after its name and description have been read, so
    // an entry is judged when the next "Source #" or the end of the text arrives. All three
    // variables are reset even when the entry is dropped, or they would leak into the next block.
    auto flush = [&] {
        if (!name.empty() && !desc.empty() && !monitor) out.push_back({name, desc});
        name.clear();
        desc.clear();
        monitor = false;
    };
    each_trimmed_line(text, [&](std::string_view line) {
        if (line.starts_with("Source #")) {
            flush();
        } else if (auto v = after(line, "Name:")) {
            name = *v;
        } else if (auto v = after(line, "Description:")) {
            desc = *v;
        } else if (line.starts_with("Monitor of Sink:")) {
            // "n/a" marks a real input; any other value names the output that this source listens
            // to.
            monitor = line.find("n/a") == std::string_view::npos;
        }
    });
    flush();
    return out;
}

std::vector<Audio_Card> parse_cards(std::string_view text) {
    std::vector<Audio_Card> cards;
    // At most one of the two is set: they tell which section of the current card the indented
    // lines belong to, since trimming has removed the indentation.
    bool in_profiles = false, in_ports = false;
    std::string product;
    each_trimmed_line(text, [&](std::string_view line) {
        if (line.starts_with("Card #")) {
            cards.emplace_back();
            in_profiles = in_ports = false;
            product.clear();
            return;
        }
        // Text before the first "Card #" has no card to go to, and back() on an empty vector is
        // undefined.
        if (cards.empty()) return;
        // Fetched anew for each line, because emplace_back may move the cards.
        Audio_Card& card = cards.back();
        if (auto v = after(line, "Name:")) {
            card.name = *v;
        } else if (line == "Ports:") {
            in_ports = true;
            in_profiles = false;
            product.clear();
        } else if (line == "Profiles:") {
            in_profiles = true;
            in_ports = false;
        } else if (auto v = after(line, "Active Profile:")) {
            card.active = *v;
            in_profiles = false;
        } else if (in_ports) {
            // A line with "(type: " starts a new port. The product is forgotten here, or a port
            // that names none would pass the previous port's product to its own profiles.
            if (line.find("(type: ") != std::string_view::npos) {
                product.clear();
            } else if (line.starts_with("device.product.name = ")) {
                // 22 is the length of "device.product.name = "; the quotes around the value are
                // stripped next.
                std::string_view v = line.substr(22);
                while (v.starts_with('"')) v.remove_prefix(1);
                while (v.ends_with('"')) v.remove_suffix(1);
                product = v;
            } else if (auto list = after(line, "Part of profile(s):"); list && !product.empty()) {
                // With product "Screen" and the list "output:a, output:b", both profiles get
                // "Screen" unless an earlier port has filled them. This looks only at profiles
                // already stored, so it relies on the profiles being listed before the ports.
                std::string_view rest = *list;
                while (true) {
                    std::size_t comma = rest.find(',');
                    std::string_view piece = conf::trim(rest.substr(0, comma));
                    for (Card_Profile& p : card.profiles)
                        if (p.name == piece && p.product.empty()) p.product = product;
                    if (comma == std::string_view::npos) break;
                    rest.remove_prefix(comma + 1);
                }
            }
        } else if (in_profiles) {
            // Splits at a colon followed by a space, because names hold colons themselves:
            // "output:hdmi-stereo: Digital Stereo" gives the name "output:hdmi-stereo".
            std::size_t colon = line.find(": ");
            if (colon == std::string_view::npos || colon == 0) return;
            // The description ends where the bracket of counts begins: the last " (", so a
            // description with brackets of its own ("Digital Stereo (HDMI) Output") stays whole.
            std::string_view rest = line.substr(colon + 2);
            card.profiles.push_back({.name = std::string(line.substr(0, colon)),
                                     .description = std::string(rest.substr(0, rest.rfind(" ("))),
                                     .available = line.find("available: yes") != std::string_view::npos});
        }
    });
    return cards;
}

void audio_refresh_basic(Sound_State& s) {
    Volume_Reading r = parse_volume(audio_capture({"wpctl", "get-volume", sink_target(false)}));
    s.muted = r.muted;
    // A failed read leaves the last known level in place, so the slider does not fall to 0.
    if (r.level) s.vol = *r.level;
}

void audio_refresh_source(Sound_State& s) {
    Volume_Reading r = parse_volume(audio_capture({"wpctl", "get-volume", sink_target(true)}));
    s.src_muted = r.muted;
    if (r.level) s.src_vol = *r.level;
}

void audio_refresh_sinks(Sound_State& s) {
    s.default_sink = conf::trim(audio_capture({"pactl", "get-default-sink"}));
    s.sinks = parse_sinks(audio_capture({"pactl", "list", "sinks"}));
}

void audio_refresh_sources(Sound_State& s) {
    s.default_source = conf::trim(audio_capture({"pactl", "get-default-source"}));
    s.sources = parse_sources(audio_capture({"pactl", "list", "sources"}));
}

void audio_refresh_cards(Sound_State& s) {
    s.cards = parse_cards(audio_capture({"pactl", "list", "cards"}));
}

void audio_refresh_all(Sound_State& s) {
    // These are seven tool runs one after another (1 + 2 + 1 + 1 + 2), each with the default
    // deadline of a second, so a hung server can hold the caller for about seven seconds.
    audio_refresh_basic(s);
    audio_refresh_sinks(s);
    audio_refresh_cards(s);
    audio_refresh_source(s);
    audio_refresh_sources(s);
}

std::vector<std::string> set_volume_argv(bool source, float level) {
    return {"wpctl", "set-volume", sink_target(source), level_text(clamp01(level))};
}
std::vector<std::string> toggle_mute_argv(bool source) {
    return {"wpctl", "set-mute", sink_target(source), "toggle"};
}
std::vector<std::string> nudge_argv(int direction) {
    return {"wpctl", "set-volume", "-l", "1.0", sink_target(false), direction > 0 ? "5%+" : "5%-"};
}
std::vector<std::string> set_default_argv(bool source, std::string_view name) {
    return {"pactl", source ? "set-default-source" : "set-default-sink", std::string(name)};
}
std::vector<std::string> set_profile_argv(std::string_view card, std::string_view profile) {
    return {"pactl", "set-card-profile", std::string(card), std::string(profile)};
}

void audio_set_volume(Sound_State& s, float level) {
    // Clamped before it is stored, so the state and the command agree: 1.3 becomes 1 here and
    // "1.00" in the command.
    s.vol = clamp01(level);
    run_detached(set_volume_argv(false, s.vol));
}
void audio_set_source_volume(Sound_State& s, float level) {
    s.src_vol = clamp01(level);
    run_detached(set_volume_argv(true, s.src_vol));
}
void audio_toggle_mute(Sound_State& s) {
    // The tool is told to toggle and not given a value, so this flip is an assumption until
    // audio_refresh_basic rereads the real state.
    s.muted = !s.muted;
    run_detached(toggle_mute_argv(false));
}
void audio_toggle_source_mute(Sound_State& s) {
    s.src_muted = !s.src_muted;
    run_detached(toggle_mute_argv(true));
}
void audio_nudge_volume(Sound_State& s, int direction) {
    // nudge_argv takes everything not above 0 as "down", so a zero must stop here or it would
    // lower the volume.
    if (direction == 0) return;
    run_detached(nudge_argv(direction));
    s.vol = clamp01(s.vol + float(direction) * 0.05f);
}
void audio_set_sink(Sound_State& s, std::string_view name) {
    run_detached(set_default_argv(false, name));
    s.default_sink = name;
}
void audio_set_source(Sound_State& s, std::string_view name) {
    run_detached(set_default_argv(true, name));
    s.default_source = name;
}
void audio_set_profile(Sound_State& s, std::string_view card, std::string_view profile) {
    run_detached(set_profile_argv(card, profile));
    audio_refresh_cards(s);
    audio_refresh_sinks(s);
    audio_refresh_basic(s);
}

}  // namespace morrin_panel
