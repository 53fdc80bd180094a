/*
 * Turns chord and action text into a list of Bind values and answers questions about that list.
 * Built-in rows and file lines go through the same parse_line, so both end up with a canonical
 * action word and a normalised argument. load settles the main modifier first, because "$mod" in
 * either source depends on it, and then table adds the built-ins and applies the file's lines in
 * order, a later line displacing what held its chord. The action of a Bind is a view of constant
 * text in this file while its key and argument are copies, so a Bind outlives the text it was read
 * from. find and the label functions work on the finished list.
 */
#include "apps/keybinds/keybinds.hpp"

#include <algorithm>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

namespace keybinds {

// Rows are parsed in this order and kept without a check for duplicates. With Alt as the main
// modifier "$mod+tab" and "alt+tab" become one chord and both rows stay in the list. A row whose
// action word is not known to canonical_word would be dropped without a message, so a new action
// must be added there too. The length is also written in the header and has to change with the
// rows.
const std::array<Default, 90> DEFAULTS = {{
    {"$mod+1", "workspace 1"},
    {"$mod+2", "workspace 2"},
    {"$mod+3", "workspace 3"},
    {"$mod+4", "workspace 4"},
    {"$mod+5", "workspace 5"},
    {"$mod+6", "workspace 6"},
    {"$mod+7", "workspace 7"},
    {"$mod+8", "workspace 8"},
    {"$mod+9", "workspace 9"},
    {"$mod+shift+1", "move-to-workspace 1"},
    {"$mod+shift+2", "move-to-workspace 2"},
    {"$mod+shift+3", "move-to-workspace 3"},
    {"$mod+shift+4", "move-to-workspace 4"},
    {"$mod+shift+5", "move-to-workspace 5"},
    {"$mod+shift+6", "move-to-workspace 6"},
    {"$mod+shift+7", "move-to-workspace 7"},
    {"$mod+shift+8", "move-to-workspace 8"},
    {"$mod+shift+9", "move-to-workspace 9"},
    {"$mod+left", "focus left"},
    {"$mod+h", "focus left"},
    {"$mod+right", "focus right"},
    {"$mod+up", "focus up"},
    {"$mod+k", "focus up"},
    {"$mod+down", "focus down"},
    {"$mod+j", "focus down"},
    {"$mod+shift+left", "move left"},
    {"$mod+shift+h", "move left"},
    {"$mod+shift+right", "move right"},
    {"$mod+shift+l", "move right"},
    {"$mod+shift+up", "move up"},
    {"$mod+shift+k", "move up"},
    {"$mod+shift+down", "move down"},
    {"$mod+shift+j", "move down"},
    {"$mod+ctrl+left", "resize left"},
    {"$mod+ctrl+h", "resize left"},
    {"$mod+ctrl+right", "resize right"},
    {"$mod+ctrl+l", "resize right"},
    {"$mod+ctrl+up", "resize up"},
    {"$mod+ctrl+k", "resize up"},
    {"$mod+ctrl+down", "resize down"},
    {"$mod+ctrl+j", "resize down"},
    {"$mod+return", "spawn $terminal"},
    {"$mod+b", "spawn $browser"},
    {"$mod+e", "spawn $files"},
    {"$mod+q", "close"},
    {"$mod+space", "toggle-float"},
    {"$mod+shift+space", "menu"},
    {"$mod+t", "toggle-layout"},
    {"$mod+shift+t", "cycle-tile-mode"},
    {"$mod+f", "fullscreen"},
    {"$mod+m", "maximize"},
    {"$mod+tab", "cycle"},
    {"$mod+shift+tab", "cycle"},
    {"alt+tab", "cycle"},
    {"alt+shift+tab", "cycle"},
    {"$mod+g", "stack-group"},
    {"$mod+shift+g", "stack-ungroup"},
    {"$mod+grave", "stack-cycle"},
    {"$mod+shift+r", "reload"},
    {"$mod+shift+escape", "quit"},
    {"$mod+l", "spawn loginctl lock-session"},
    {"$mod+escape", "spawn loginctl lock-session"},
    {"ctrl+shift+escape", "spawn tanvo-tasks"},
    {"print", "spawn tanvo-shot --overlay"},
    {"$mod+print", "spawn tanvo-shot --overlay --record"},
    {"shift+print", "spawn tanvo-shot region --copy"},
    {"$mod+f7", "spawn tanvo-replay toggle"},
    {"$mod+f8", "spawn tanvo-replay osd-status"},
    {"$mod+f9", "spawn tanvo-replay screenshot"},
    {"$mod+f11", "spawn tanvo-replay save"},
    {"$mod+f12", "spawn tanvo-replay mark"},
    {"ralt+F9", "dictate-hold"},
    {"shift+ralt+F9", "dictate-toggle"},
    {"$mod+a", "overview"},
    {"$mod+v", "clipboard"},
    {"$mod+f10", "clipboard"},  // the clipboard overlay, beside the recorder's keys
    {"$mod+comma", "spawn tanvo-settings"},
    {"$mod+shift+comma", "move-workspace-output left"},
    {"$mod+shift+period", "move-workspace-output right"},
    {"$mod+ctrl+comma", "move-to-output left"},
    {"$mod+ctrl+period", "move-to-output right"},
    {"xf86monbrightnessup", "spawn brightnessctl set +10%"},
    {"xf86monbrightnessdown", "spawn brightnessctl set 10%-"},
    {"xf86audioraisevolume", "spawn wpctl set-volume -l 1.0 @DEFAULT_AUDIO_SINK@ 5%+"},
    {"xf86audiolowervolume", "spawn wpctl set-volume @DEFAULT_AUDIO_SINK@ 5%-"},
    {"xf86audiomute", "spawn wpctl set-mute @DEFAULT_AUDIO_SINK@ toggle"},
    {"xf86audiomicmute", "spawn wpctl set-mute @DEFAULT_AUDIO_SOURCE@ toggle"},
    {"xf86audioplay", "spawn playerctl play-pause"},
    {"xf86audionext", "spawn playerctl next"},
    {"xf86audioprev", "spawn playerctl previous"},
}};

namespace {

// keybinds.conf is read the way the compositor reads every settings file of its own, but a
// comment is a line that begins with "#": a "#" further on belongs to the line, so that a
// command line holding one is run whole.
constexpr conf::Dialect dialect = {.max_line = conf::compositor_files.max_line};

// The words that Bind::action can hold, compared by exact case. Binds keep views of these
// literals. An action missing here and from the synonyms makes its file line count as skipped.
constexpr std::array<std::string_view, 25> canonical = {"focus",
                                                        "move",
                                                        "resize",
                                                        "close",
                                                        "cycle",
                                                        "maximize",
                                                        "fullscreen",
                                                        "workspace",
                                                        "move-to-workspace",
                                                        "move-workspace-output",
                                                        "reload",
                                                        "overview",
                                                        "clipboard",
                                                        "menu",
                                                        "dictate-hold",
                                                        "dictate-toggle",
                                                        "move-to-output",
                                                        "spawn",
                                                        "toggle-float",
                                                        "toggle-layout",
                                                        "cycle-tile-mode",
                                                        "quit",
                                                        "stack-group",
                                                        "stack-ungroup",
                                                        "stack-cycle"};

// Other spellings on the left, the canonical word on the right. The right side is returned without
// being looked up again, so it must be spelled exactly as in the table above, or find and
// normalised_arg would not recognise the action.
constexpr std::pair<std::string_view, std::string_view> synonyms[] = {{"move-window-output", "move-to-output"},
                                                                      {"exec", "spawn"},
                                                                      {"float", "toggle-float"},
                                                                      {"layout", "toggle-layout"},
                                                                      {"tile-mode", "cycle-tile-mode"},
                                                                      {"exit", "quit"},
                                                                      {"group", "stack-group"},
                                                                      {"ungroup", "stack-ungroup"},
                                                                      {"unstack", "stack-ungroup"},
                                                                      {"stack-next", "stack-cycle"}};

// Folds ASCII letters only, whatever the locale; the bytes of a UTF-8 sequence pass through
// unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
std::string lowered(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}
// The sizes are compared first, so a prefix never counts as equal: "mod" does not match "mod4".
bool ieq(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// Returns a view of constant text, never of `w`, which is what lets a Bind keep it after the file
// text is gone. An empty result means the word is unknown; "Close" is unknown too, since case
// counts here.
std::string_view canonical_word(std::string_view w) {
    for (std::string_view c : canonical)
        if (c == w) return c;
    for (auto [from, to] : synonyms)
        if (from == w) return to;
    return {};
}

// Expects a canonical action word, so synonyms must be resolved before the call.
std::string normalised_arg(std::string_view action, std::string_view arg) {
    if (action == "focus" || action == "move" || action == "resize") {
        // The result is one of four words whatever was written: "UP" gives "up", while "sideways"
        // or an empty argument gives "left".
        for (std::string_view d : {"right", "up", "down"})
            if (ieq(arg, d)) return std::string(d);
        return "left";
    }
    // Two results only: "left" and "prev" give "left", and anything else, an empty argument
    // included, gives "right".
    if (action == "move-workspace-output" || action == "move-to-output")
        return arg == "left" || arg == "prev" ? "left" : "right";
    // Kept as written. A workspace number is not checked here; find compares it as a number later.
    if (action == "workspace" || action == "move-to-workspace" || action == "spawn") return std::string(arg);
    // The remaining actions take no argument, so words after them are dropped: "close with extra
    // words" is plain "close".
    return {};
}

// Modifiers are a bit set, so the order they were written in does not matter. Keys are stored as
// written, so case has to be ignored here for "$mod+Return" to replace the built-in "$mod+return".
bool same_chord(const Bind& b, const Chord& c) {
    return b.mods == c.mods && ieq(b.key, c.key);
}

}  // namespace

// An empty value, as from a missing setting, also ends at Super.
Mod main_mod(std::string_view v) {
    if (ieq(v, "alt")) return Mod::Alt;
    if (ieq(v, "ctrl") || ieq(v, "control")) return Mod::Ctrl;
    return Mod::Super;
}

std::string_view conf_value(std::string_view text, std::string_view key) {
    return conf::find(text, key, {.comments = true}).value_or(std::string_view());
}

// Only "$mod" and "mod" follow `main`. The other names are fixed, so "super" stays Super even when
// the main modifier is Alt.
std::optional<Mod> modifier_named(std::string_view part, Mod main) {
    if (ieq(part, "super") || ieq(part, "logo") || ieq(part, "mod4")) return Mod::Super;
    if (ieq(part, "shift")) return Mod::Shift;
    if (ieq(part, "ctrl") || ieq(part, "control")) return Mod::Ctrl;
    if (ieq(part, "alt") || ieq(part, "mod1")) return Mod::Alt;
    if (ieq(part, "ralt") || ieq(part, "rightalt") || ieq(part, "altgr")) return Mod::Right_Alt;
    if (part == "$mod" || ieq(part, "mod")) return main;
    return std::nullopt;
}

// Walks the parts between "+" signs, collecting modifiers as bits and the remaining part as the
// key. "$mod+Shift+x" with Super as main sets bit 0 and bit 4, so mods is 17 and the key is "x".
std::optional<Chord> parse_chord(std::string_view chord, Mod main) {
    Chord c;
    while (true) {
        std::size_t plus = chord.find('+');
        // For the last part `plus` is npos, and substr then takes all that is left.
        std::string_view part = conf::trim(chord.substr(0, plus));
        // Empty parts are passed over, so a doubled or trailing "+" adds nothing.
        if (!part.empty()) {
            // A part that names no modifier becomes the key, and a later one overwrites it: "a+b"
            // has the key "b".
            if (const std::optional<Mod> m = modifier_named(part, main))
                c.mods |= bit(*m);
            else
                c.key = part;
        }
        // Must come before the removal below: npos + 1 wraps to 0, nothing would be removed, and
        // the loop would never end.
        if (plus == std::string_view::npos) break;
        chord.remove_prefix(plus + 1);
    }
    // Modifiers alone, such as "ctrl+alt", make no chord.
    if (c.key.empty()) return std::nullopt;
    // One spelling is stored for each of these keys, so that "mod+esc" in the file meets the
    // built-in "$mod+escape" in same_chord. Other keys keep their case.
    if (ieq(c.key, "enter"))
        c.key = "return";
    else if (ieq(c.key, "esc"))
        c.key = "escape";
    return c;
}

// Both results are views of `action`. Only a space ends the word, and a leading space would give
// an empty word, which is why parse_line trims first.
std::pair<std::string_view, std::string_view> split_action(std::string_view action) {
    std::size_t sp = action.find(' ');
    if (sp == std::string_view::npos) return {action, {}};
    return {action.substr(0, sp), conf::trim(action.substr(sp + 1))};
}

// "$mod+y" with "exec foot" gives the key "y", the action "spawn" and the argument "foot". The
// synonym is resolved before the argument is normalised, so "move-window-output prev" is treated
// as "move-to-output" and gets "left".
std::optional<Bind> parse_line(std::string_view chord, std::string_view action, Mod main) {
    auto c = parse_chord(chord, main);
    if (!c) return std::nullopt;
    auto [word, rest] = split_action(conf::trim(action));
    std::string_view act = canonical_word(word);
    if (act.empty()) return std::nullopt;
    return Bind{c->mods, std::move(c->key), act, normalised_arg(act, rest), false};
}

Table table(std::string_view text, Mod main) {
    Table t;
    // Room for the built-ins and some lines of the file; more lines only cost a reallocation.
    t.binds.reserve(DEFAULTS.size() + 16);
    for (const Default& d : DEFAULTS)
        if (auto b = parse_line(d.chord, d.action, main)) t.binds.push_back(std::move(*b));
    conf::each_setting(text, dialect, [&](std::string_view chord, std::string_view action) {
        // The dialect leaves comment lines in, so they arrive here as settings. Without this
        // return "# $mod+c = close" would bind plain "c": "# $mod" is no modifier, and "c" then
        // replaces it as the key.
        if (chord.starts_with('#')) return;
        auto c = parse_chord(chord, main);
        // "none" and "unbind" are not action words, so parse_line yields nothing for them and they
        // have to be recognised separately.
        auto word = split_action(action).first;
        bool unbind = word == "none" || word == "unbind";
        auto b = parse_line(chord, action, main);
        // A line that fails here changes nothing: a binding the chord already had stays. Past this
        // point `b` holds a value unless the line unbinds.
        if (!c || (!unbind && !b)) {
            ++t.skipped;
            return;
        }
        // Removing comes before adding, so the last line for a chord wins and its binding moves to
        // the end of the list. All binds of the chord go, including two built-ins that fell
        // together.
        std::erase_if(t.binds, [&](const Bind& x) { return same_chord(x, *c); });
        if (unbind) return;
        b->custom = true;
        t.binds.push_back(std::move(*b));
    });
    return t;
}

// The result keeps no view of the two file texts, which are local: the settings become enum values
// and the binds own their strings.
Bindings load(const std::string& folder) {
    std::string comp = files::read_small_file(folder + "/compositor.conf", conf::settings_file_max);
    std::string keys = files::read_small_file(folder + "/keybinds.conf", conf::settings_file_max);
    Bindings out;
    const char* env = std::getenv("TANVO_MOD");
    // An empty TANVO_MOD counts as unset. A non-empty one is used even when it names no modifier,
    // and main_mod then gives Super without a look at the file.
    out.mod = main_mod(env && *env ? std::string_view(env) : conf_value(comp, "modifier"));
    std::string_view tap = conf_value(comp, "super_tap");
    // Case counts here, unlike for the modifier: "Menu" gives Launcher.
    out.super_tap = tap == "menu" ? Super_Tap::Menu : tap == "overview" ? Super_Tap::Overview : Super_Tap::Launcher;
    // The modifier has to be settled before this call; the count of skipped lines is not passed
    // on.
    out.binds = table(keys, out.mod).binds;
    return out;
}

// Returns copies in list order. The action must be a canonical word in exact case: "exec" and
// "Cycle" find nothing.
std::vector<Bind> find(const std::vector<Bind>& binds, std::string_view action, std::string_view arg) {
    std::vector<Bind> out;
    bool numbered = action == "workspace" || action == "move-to-workspace";
    // Parsed once for the whole loop. The test of `want` below matters for an argument such as
    // "three": without it two empty optionals would compare equal and match a bind whose argument
    // is no number either.
    auto want = numbered ? conf::whole_number(arg) : std::nullopt;
    for (const Bind& b : binds) {
        if (b.action != action) continue;
        bool match = arg.empty()         ? true
                     : action == "spawn" ? b.arg == arg
                     : numbered          ? want && conf::whole_number(b.arg) == want
                                         : ieq(b.arg, arg);
        if (match) out.push_back(b);
    }
    return out;
}

// The list fixes the order of the label. Each name is followed by " + ", the last one too, so a
// key label can be appended directly. MOD_NAMES is indexed by the value of Mod and must keep that
// order.
std::string mods_label(Mods mods) {
    std::string out;
    for (Mod m : {Mod::Super, Mod::Ctrl, Mod::Right_Alt, Mod::Alt, Mod::Shift})
        if (mods & bit(m)) (out += MOD_NAMES[std::size_t(m)]) += " + ";
    return out;
}

std::string key_label(std::string_view key) {
    // Names are in lower case because the key is lowered before the search; an upper-case entry
    // would never match.
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"left", "←"},         {"up", "↑"},
        {"right", "→"},        {"down", "↓"},
        {"return", "Enter"},   {"escape", "Esc"},
        {"space", "Space"},    {"tab", "Tab"},
        {"comma", ","},        {"period", "."},
        {"grave", "`"},        {"minus", "-"},
        {"equal", "="},        {"slash", "/"},
        {"backslash", "\\"},   {"semicolon", ";"},
        {"apostrophe", "'"},   {"bracketleft", "["},
        {"bracketright", "]"}, {"print", "Print Screen"},
        {"delete", "Delete"},  {"backspace", "Backspace"},
        {"insert", "Insert"},  {"home", "Home"},
        {"end", "End"},        {"prior", "Page Up"},
        {"next", "Page Down"}};
    if (key.empty()) return {};
    std::string k = lowered(key);
    for (auto [name, label] : named)
        if (k == name) return std::string(label);
    // "f" followed only by digits, so "f12" becomes "F12" while "fx" falls through and becomes
    // "Fx".
    bool f_key =
        k.size() > 1 && k[0] == 'f' && std::ranges::all_of(k.substr(1), [](char c) { return c >= '0' && c <= '9'; });
    if (k.size() == 1 || f_key) {
        std::ranges::transform(k, k.begin(), upper);
        return k;
    }
    // Other names get only their first letter raised.
    k[0] = upper(k[0]);
    return k;
}

std::string chord_label(const Bind& b) {
    return mods_label(b.mods) + key_label(b.key);
}

}  // namespace keybinds
