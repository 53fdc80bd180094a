// The Shortcuts pane: the table of built-in shortcuts, keybinds.conf read and written
// against it, and the messages that change, take over, reset and add shortcuts.
#include <algorithm>
#include <cstdio>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

// Each row is group, title, hint, action and default chord. The action text is the key that ties a
// line of keybinds.conf to its row, compared exactly, so rewording one here cuts existing lines
// off from the row: a reworded spawn action would then be read back as one of the user's own
// shortcuts.
const std::array<Shortcut, shortcut_count> SHORTCUTS = {{
    {"Windows", "Close the window", "", "close", "$mod+q"},
    {"Windows", "Floating or tiled", "Let this window sit where it likes, or put it back in the tiling.",
     "toggle-float", "$mod+space"},
    {"Windows", "Full screen", "", "fullscreen", "$mod+f"},
    {"Windows", "Maximise", "", "maximize", "$mod+m"},
    {"Windows", "Switch windows", "Also Alt+Tab.", "cycle", "$mod+tab"},
    {"Windows", "Overview", "Every window at once.", "overview", "$mod+a"},
    {"Windows", "Group windows together", "Stack them in one place, like tabs.", "group", "$mod+g"},
    {"Windows", "Ungroup them", "", "unstack", "$mod+shift+g"},
    {"Windows", "Next one in the group", "", "stack-cycle", "$mod+grave"},
    {"Windows", "Tiling on or off", "For this workspace.", "toggle-layout", "$mod+t"},
    {"Windows", "The next tiling layout", "Main and stack, grid, columns, one at a time.", "cycle-tile-mode",
     "$mod+shift+t"},
    {"Screens", "This workspace to the screen on the left", "", "move-workspace-output left", "$mod+shift+comma"},
    {"Screens", "This workspace to the screen on the right", "", "move-workspace-output right", "$mod+shift+period"},
    {"Screens", "This window to the screen on the left", "", "move-to-output left", "$mod+ctrl+comma"},
    {"Screens", "This window to the screen on the right", "", "move-to-output right", "$mod+ctrl+period"},
    {"Apps", "The menu", "Apps, places and files opened lately, where the pointer is.", "menu", "$mod+shift+space"},
    {"Apps", "Terminal", "Whichever terminal is your default.", "spawn $terminal", "$mod+return"},
    {"Apps", "Web browser", "", "spawn $browser", "$mod+b"},
    {"Apps", "Files", "", "spawn $files", "$mod+e"},
    {"Apps", "Settings", "", "spawn tanvo-settings", "$mod+comma"},
    {"Apps", "Task manager", "The chord Windows uses.", "spawn tanvo-tasks", "ctrl+shift+escape"},
    {"Apps", "Clipboard history", "What you've copied lately.", "clipboard", "$mod+v"},
    {"Screen and sound", "Screenshot", "Freezes the screen and lets you choose a part of it.",
     "spawn tanvo-shot --overlay", "print"},
    {"Screen and sound", "Screenshot to the clipboard", "A region, straight to the clipboard.",
     "spawn tanvo-shot region --copy", "shift+print"},
    {"Screen and sound", "Record a region or a window", "", "spawn tanvo-shot --overlay --record", "$mod+print"},
    {"Screen and sound", "Dictate: talk while held",
     "What you say is typed where you're typing (Settings › Dictation).", "dictate-hold", "ralt+F9"},
    {"Screen and sound", "Dictate: start and stop", "", "dictate-toggle", "shift+ralt+F9"},
    {"Screen and sound", "Volume up", "", "spawn wpctl set-volume -l 1.0 @DEFAULT_AUDIO_SINK@ 5%+",
     "XF86AudioRaiseVolume"},
    {"Screen and sound", "Volume down", "", "spawn wpctl set-volume @DEFAULT_AUDIO_SINK@ 5%-", "XF86AudioLowerVolume"},
    {"Screen and sound", "Mute", "", "spawn wpctl set-mute @DEFAULT_AUDIO_SINK@ toggle", "XF86AudioMute"},
    {"Screen and sound", "Mute the microphone", "", "spawn wpctl set-mute @DEFAULT_AUDIO_SOURCE@ toggle",
     "XF86AudioMicMute"},
    {"Screen and sound", "Brighter", "", "spawn brightnessctl set +10%", "XF86MonBrightnessUp"},
    {"Screen and sound", "Dimmer", "", "spawn brightnessctl set 10%-", "XF86MonBrightnessDown"},
    {"Screen and sound", "Play or pause", "", "spawn playerctl play-pause", "XF86AudioPlay"},
    {"Screen and sound", "Next track", "", "spawn playerctl next", "XF86AudioNext"},
    {"Screen and sound", "Previous track", "", "spawn playerctl previous", "XF86AudioPrev"},
    {"System", "Lock the screen", "Also with Esc in place of L.", "spawn loginctl lock-session", "$mod+l"},
    {"System", "Read the settings again", "For a file you changed by hand.", "reload", "$mod+shift+r"},
    {"System", "Leave the desktop", "Asks first, then ends the session — everything closes.", "quit",
     "$mod+shift+escape"},
}};

namespace {

// The size limit, 1,048,576 bytes, handed to both reads of keybinds.conf, the one on loading and
// the one just before saving.
constexpr std::size_t keybinds_max = 1 << 20;

std::string_view trim(std::string_view s) {
    return conf::trim(s);
}

// Changes ASCII letters only, whatever the locale; the bytes of a UTF-8 character pass through
// untouched.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

// Both views point into the line that was parsed, so a caller that keeps them past the text's
// lifetime must copy them.
struct Binding {
    std::string_view chord, action;  // trimmed
};
// A binding line: not a comment, with a chord before its first "=".
std::optional<Binding> binding(std::string_view line) {
    std::string_view t = trim(line);
    if (t.starts_with('#')) return std::nullopt;
    // Splitting at the first "=" leaves later ones in the action: "$mod+x = spawn foo --a=1" gives
    // the action "spawn foo --a=1". An empty action is still accepted; only an empty chord is
    // refused.
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    Binding b{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
    if (b.chord.empty()) return std::nullopt;
    return b;
}

bool unbinds(std::string_view action) {
    return action == "none" || action == "unbind";
}

constexpr std::string_view spawn_prefix = "spawn ";

std::string keybinds_path(const State& s) {
    return s.conf_dir + "/keybinds.conf";
}

// Fills the parts of the pane that come from other configuration: what a tap of the modifier
// opens, that modifier's display name, and whether a launcher is present on a bar.
void super_tap_load(State& s) {
    Shortcuts_Pane& p = s.shortcuts;
    std::string tap(trim(conf::get(s.compositor_conf, "super_tap").value_or("")));
    // 3 is the overview and 2 the menu; anything else, a missing key included, takes its value
    // from the launcher's own style, because the compositor's file says just "launcher" for both
    // styles.
    p.super_tap = tap == "overview" ? 3 : tap == "menu" ? 2 : launcher_style_read(s.conf_dir);
    std::string mod = lowered(trim(conf::get(s.compositor_conf, "modifier").value_or("")));
    p.mod_name = mod == "ctrl" || mod == "control" ? "Ctrl" : mod == "alt" ? "Alt" : "Super";
    panelconf::Layout layout = panelconf::load(s.conf_dir);
    // With no layout found the launcher counts as present; otherwise some zone of some bar has to
    // list "launcher".
    p.has_launcher = !layout.found || std::ranges::any_of(layout.bars, [](const panelconf::Bar& b) {
        return std::ranges::any_of(b.zones, [](const auto& z) { return std::ranges::find(z, "launcher") != z.end(); });
    });
}

// Another row than `row` whose chord is this one; -1 none.
int holder(const Shortcuts_Pane& p, std::string_view chord, int row) {
    // Rows without a chord can't be reported, since sc_same is false for an empty one. The user's
    // own shortcuts are not searched.
    for (std::size_t i = 0; i < shortcut_count; ++i)
        if (int(i) != row && sc_same(p.keys[i], chord)) return int(i);
    return -1;
}

// Whether anything changed.
bool set_super_tap(State& s, int value) {
    Shortcuts_Pane& p = s.shortcuts;
    // An unchanged value returns before either file is touched, and the false result lets the
    // caller skip the reload.
    if (value == p.super_tap) return false;
    p.super_tap = std::clamp(value, 0, 3);
    std::string_view word = p.super_tap == 2 ? "menu" : p.super_tap >= 3 ? "overview" : "launcher";
    (void)conf::replace_keys(s.compositor_conf, {"super_tap"}, "super_tap = " + std::string(word) + "\n");
    // 0 and 1 both go into the compositor's file as "launcher"; what tells them apart is
    // launcher_mode in launcher.conf, spotlight for 0 and startmenu for 1. That file is rewritten
    // only when its style differs.
    if (p.super_tap <= 1 && p.super_tap != launcher_style_read(s.conf_dir)) {
        s.panels.launcher_style = p.super_tap;
        (void)conf::replace_keys(s.conf_dir + "/launcher.conf", {"launcher_mode"},
                                 p.super_tap == 1 ? "launcher_mode = startmenu\n" : "launcher_mode = spotlight\n");
    }
    return true;
}

// The editor card is scrolled to and highlighted: at once, again 80 ms later, for 2.2 s.
Cmd highlight_editor(State& s) {
    s.row = 1188;
    // Each Fade carries the generation current when it was scheduled. From 4, this call sends Fade
    // 5, and the Sc_Own_Show that follows 80 ms later raises the count to 6 and schedules a Fade
    // of its own.
    ++s.fade_gen;
    return veska::batch(veska::delay(2200, Msg{Fade{s.fade_gen}}), veska::delay(80, Msg{Sc_Own_Show{}}));
}

void listen(Shortcuts_Pane& p, int row) {
    // Accepts a row of the table or sc_own_listens, the mark for the own-shortcut editor. Other
    // values become -1, so listen(p, -1) is also how listening is cancelled. The half-pressed keys
    // and a pending clash belong to the previous attempt and go with it.
    p.listen = (row >= 0 && row < int(shortcut_count)) || row == sc_own_listens ? row : -1;
    p.held.clear();
    p.clash_spec.clear();
    p.clash = -1;
}

bool own_index(const Shortcuts_Pane& p, int i) {
    // False for an index equal to the list's size, which is the value own_edit takes while a new
    // shortcut is being written.
    return i >= 0 && std::size_t(i) < p.own.size();
}

}  // namespace

// Brings a chord to one spelling so that two can be compared as text: modifiers are collected as
// flags and written back in a fixed order, followed by the key. "Shift+$mod+Q" and "super+shift+q"
// both become "shift+super+q".
std::string sc_canon(std::string_view chord) {
    bool ctrl = false, alt = false, shift = false, super = false, ralt = false;
    std::string_view key;
    bool any = false;
    while (true) {
        std::size_t plus = chord.find('+');
        std::string_view part = trim(chord.substr(0, plus));
        // Empty parts, as in "ctrl++q", are skipped. A part that is no known modifier is taken as
        // the key, and if there are several the last one stands.
        if (!part.empty()) {
            any = true;
            std::string w = lowered(part);
            if (w == "ctrl" || w == "control")
                ctrl = true;
            else if (w == "alt" || w == "mod1")
                alt = true;
            else if (w == "shift")
                shift = true;
            else if (w == "super" || w == "logo" || w == "mod4" || w == "$mod" || w == "mod")
                super = true;
            else if (w == "ralt" || w == "rightalt" || w == "altgr")
                ralt = true;
            else
                key = part;
        }
        // On the last part plus is npos: substr has already taken the whole remainder, and the
        // loop must end before remove_prefix would add 1 to npos.
        if (plus == std::string_view::npos) break;
        chord.remove_prefix(plus + 1);
    }
    if (!any) return {};
    std::string out;
    if (ctrl) out += "ctrl+";
    if (alt) out += "alt+";
    if (shift) out += "shift+";
    if (super) out += "super+";
    if (ralt) out += "ralt+";
    std::string k = lowered(key);
    // Single characters and these common names are lowercased, and "enter" and "esc" get one
    // spelling each. Other names, such as XF86AudioPlay or F9, keep the case they were written in.
    if (key.size() == 1 || k == "up" || k == "tab" || k == "left" || k == "down" || k == "right" || k == "space" ||
        k == "return")
        out += k;
    else if (k == "enter")
        out += "return";
    else if (k == "escape" || k == "esc")
        out += "escape";
    else
        out += key;
    return out;
}

bool sc_same(std::string_view a, std::string_view b) {
    // Two empty chords are not the same chord. Without this, rows that have no shortcut would
    // clash with one another and clear one another.
    if (trim(a).empty() || trim(b).empty()) return false;
    return sc_canon(a) == sc_canon(b);
}

// Starts from the built-in chords and applies the file's lines in order, so a later line overrides
// an earlier one. The strings are copied out of text, which need not outlive the call.
void shortcuts_read(Shortcuts_Pane& p, std::string_view text) {
    for (std::size_t i = 0; i < shortcut_count; ++i) p.keys[i] = std::string(SHORTCUTS[i].chord);
    p.own.clear();
    each_line(text, Line_Cr::Drop, [&](std::string_view line) {
        auto b = binding(line);
        if (!b) return;
        // An unbinding takes the chord from whichever rows hold it at this point in the file; a
        // later line may give it out again. Own shortcuts already read are left as they are.
        if (unbinds(b->action)) {
            for (std::string& k : p.keys)
                if (sc_same(k, b->chord)) k.clear();
            return;
        }
        bool matched = false;
        for (std::size_t i = 0; i < shortcut_count; ++i)
            if (SHORTCUTS[i].action == b->action) p.keys[i] = std::string(b->chord), matched = true;
        // A spawn line whose action belongs to no row becomes an own shortcut, stored without the
        // "spawn " prefix that shortcuts_text puts back.
        if (!matched && b->action.starts_with(spawn_prefix))
            p.own.push_back({std::string(b->chord), std::string(trim(b->action.substr(spawn_prefix.size())))});
        // The chord now belongs to this line, so rows with a different action lose it. "$mod+b =
        // spawn foo" adds an own shortcut and leaves the Web browser row empty. This applies to
        // lines the pane doesn't show as well.
        for (std::size_t i = 0; i < shortcut_count; ++i)
            if (SHORTCUTS[i].action != b->action && sc_same(p.keys[i], b->chord)) p.keys[i].clear();
    });
}

// Builds the new file from the old one: the user's lines first, then the marker and the block
// generated from the pane. Lines the pane owns are dropped from the old text and written afresh,
// so a shortcut removed in the pane disappears from the file.
std::string shortcuts_text(const Shortcuts_Pane& p, std::string_view old_text) {
    // The user's part: every line the pane does not own.
    std::vector<std::string_view> kept;
    std::vector<std::string_view> kept_chords;  // the chords the user's lines bind
    each_line(old_text, Line_Cr::Drop, [&](std::string_view line) {
        std::string_view t = trim(line);
        if (t == keybinds_marker) return;
        if (auto b = binding(line)) {
            // Owned are lines with a row's action, spawn lines, and unbindings of a default chord.
            // An unbinding of some other chord is the user's and stays, but is kept out of
            // kept_chords because it binds nothing.
            bool owned = std::ranges::any_of(SHORTCUTS, [&](const Shortcut& s) { return s.action == b->action; }) ||
                         b->action.starts_with(spawn_prefix) ||
                         (unbinds(b->action) && std::ranges::any_of(SHORTCUTS, [&](const Shortcut& s) {
                              return sc_same(s.chord, b->chord);
                          }));
            if (owned) return;
            if (!unbinds(b->action)) kept_chords.push_back(b->chord);
        }
        kept.push_back(line);
    });
    while (!kept.empty() && trim(kept.back()).empty()) kept.pop_back();

    // Own shortcuts lacking keys or a command are left out here, so they neither reach the file
    // nor count as holding a chord. The pointers stay valid because p is not changed during the
    // call.
    std::vector<const Sc_Own*> own;
    for (const Sc_Own& o : p.own)
        if (!trim(o.keys).empty() && !trim(o.command).empty()) own.push_back(&o);

    // A default chord given up is unbound, unless a row, an own shortcut or a line of the
    // user's binds it now; the unbinding comes first so it ends only the built-in binding.
    auto held_elsewhere = [&](std::string_view chord, std::size_t row) {
        return holder(p, chord, int(row)) >= 0 ||
               std::ranges::any_of(own, [&](const Sc_Own* o) { return sc_same(o->keys, chord); }) ||
               std::ranges::any_of(kept_chords, [&](std::string_view k) { return sc_same(k, chord); });
    };
    std::vector<std::string> block;
    for (std::size_t i = 0; i < shortcut_count; ++i) {
        const Shortcut& row = SHORTCUTS[i];
        // With Close moved to $mod+w this writes "$mod+q = none". If Files has taken $mod+q
        // instead, Close needs no such line, as the Files binding already replaces it, but "$mod+e
        // = none" is written for the chord Files gave up.
        if (sc_same(p.keys[i], row.chord) || held_elsewhere(row.chord, i)) continue;
        // Two rows sharing a default chord unbind it once.
        std::string line = std::string(row.chord) + " = none";
        if (std::ranges::find(block, line) == block.end()) block.push_back(std::move(line));
    }
    for (const Sc_Own* o : own) block.push_back(o->keys + " = spawn " + std::string(trim(o->command)));
    // Rows still on their default are not written, and cleared rows have no binding to write.
    for (std::size_t i = 0; i < shortcut_count; ++i)
        if (!p.keys[i].empty() && !sc_same(p.keys[i], SHORTCUTS[i].chord))
            block.push_back(p.keys[i] + " = " + std::string(SHORTCUTS[i].action));

    std::string out;
    for (std::string_view line : kept) (out += line) += '\n';
    if (!block.empty()) {
        // The blank line is a separator. Trailing blanks were stripped from the kept lines above,
        // so repeated saves don't pile them up.
        if (!kept.empty()) out += '\n';
        (out += keybinds_marker) += '\n';
        for (const std::string& line : block) (out += line) += '\n';
    }
    return out;
}

void shortcuts_load(State& s) {
    Shortcuts_Pane& p = s.shortcuts;
    // Only the first load resets these; later loads leave a running capture or clash alone.
    if (!p.loaded) p.listen = -1, p.clash = -1;
    shortcuts_read(p, files::read_small_file(keybinds_path(s), keybinds_max));
    super_tap_load(s);
    p.loaded = true;
}

Cmd shortcuts_save(State& s) {
    std::string path = keybinds_path(s);
    // The file is read again right before writing, so comments and other lines of the user's added
    // since the last load survive. Lines the pane owns still follow the pane's state.
    std::string text = shortcuts_text(s.shortcuts, files::read_small_file(path, keybinds_max));
    if (auto w = files::write_atomic(path, text); !w)
        std::fprintf(stderr, "tanvo-settings: %s couldn't be written: %s\n", path.c_str(),
                     files::error_text(w.error()).c_str());
    // Runs after a failed write too: the failure goes to stderr only, and the change stays in the
    // pane's memory.
    return compositor_reload();
}

// Can be called before the pane has been opened, as it loads on first use. The result is a view
// into the pane's stored chord, to be used before that chord changes; it is empty for a cleared
// row or an unknown action.
std::string_view shortcut_chord(State& s, std::string_view action) {
    if (!s.shortcuts.loaded) shortcuts_load(s);
    for (std::size_t i = 0; i < shortcut_count; ++i)
        if (SHORTCUTS[i].action == action) return s.shortcuts.keys[i];
    return {};
}

void compositor_reload_job(veska::Job&) {
    (void)compipc::reload();
}

Cmd compositor_reload() {
    return veska::job<Msg>(compositor_reload_job, nullptr, {});
}

// Handlers change the pane's memory first and then save from it, which rewrites keybinds.conf and
// asks the compositor to reload. Sc_Super goes to other files and reloads only on a change.
Cmd shortcuts_update(State& s, Msg& m) {
    Shortcuts_Pane& p = s.shortcuts;
    if (!p.loaded) shortcuts_load(s);
    switch (m.kind()) {
        case Msg_Kind::Sc_Listen:
            listen(p, std::get<Sc_Listen>(m).row);
            return {};
        case Msg_Kind::Sc_Chord: {
            const Sc_Chord& c = std::get<Sc_Chord>(m);
            Sc_Chord_Text t = take_carried<Sc_Chord_Text>(c.text).value_or(Sc_Chord_Text{});
            if (p.listen < 0 && p.listen != sc_own_listens) return {};
            // While keys are still down the text is just for display; the chord is decided by a
            // later message with held unset.
            if (c.held) {
                p.held = t.shown;
                return {};
            }
            if (t.spec.empty()) return {};
            // Escape alone cancels. With modifiers it is an ordinary chord: "ctrl+shift+escape"
            // differs from "escape" and can be assigned.
            if (sc_canon(t.spec) == "escape") {
                listen(p, -1);
                return {};
            }
            // The editor only remembers the chord; it is stored in the list on Sc_Own_Save. No
            // check against the table's rows is made here.
            if (p.listen == sc_own_listens) {
                p.own_keys = t.spec;
                p.listen = -1;
                p.held.clear();
                return {};
            }
            // Nothing is assigned yet. Listening stays on, so the user can either confirm with
            // Sc_Take or press a different chord.
            if (int other = holder(p, t.spec, p.listen); other >= 0) {
                p.clash = other;
                p.clash_spec = t.spec;
                p.held.clear();
                return {};
            }
            p.keys[std::size_t(p.listen)] = t.spec;
            p.listen = -1;
            p.held.clear();
            return shortcuts_save(s);
        }
        case Msg_Kind::Sc_Take:
            // Needs both a pending clash and a row still listening, since both are used as indices
            // below. The two differ because holder skips the listening row.
            if (p.clash < 0 || p.listen < 0) return {};
            p.keys[std::size_t(p.clash)].clear();
            p.keys[std::size_t(p.listen)] = p.clash_spec;
            p.clash = p.listen = -1;
            p.clash_spec.clear();
            return shortcuts_save(s);
        case Msg_Kind::Sc_Reset: {
            int r = std::get<Sc_Reset>(m).row;
            if (r < 0 || r >= int(shortcut_count)) return {};
            p.keys[std::size_t(r)] = std::string(SHORTCUTS[std::size_t(r)].chord);
            // Another row may have taken this default in the meantime. It is left without a chord
            // rather than sharing one: resetting Close while Files holds $mod+q empties Files.
            for (std::size_t i = 0; i < shortcut_count; ++i)
                if (int(i) != r && sc_same(p.keys[i], SHORTCUTS[std::size_t(r)].chord)) p.keys[i].clear();
            return shortcuts_save(s);
        }
        case Msg_Kind::Sc_Reset_All:
            // Own shortcuts are not touched; only the table's rows go back.
            for (std::size_t i = 0; i < shortcut_count; ++i) p.keys[i] = std::string(SHORTCUTS[i].chord);
            return shortcuts_save(s);
        case Msg_Kind::Sc_Changed:
            // Reloading replaces the rows and the own list, so it is skipped during a capture or
            // while the editor is open, when own_edit could come to point at a different entry.
            if (p.listen == -1 && p.own_edit < 0) shortcuts_load(s);
            return {};
        case Msg_Kind::Sc_Own_New:
            // One past the last entry stands for a new shortcut: with three stored, own_edit is 3,
            // own_index refuses it, and Sc_Own_Save appends.
            p.own_edit = int(p.own.size());
            veska::text_set(p.own_text, "");
            p.own_keys.clear();
            p.own_focus = true;
            p.listen = -1;
            return highlight_editor(s);
        case Msg_Kind::Sc_Own_Edit: {
            int i = std::get<Sc_Own_Edit>(m).index;
            p.listen = -1;
            // An index outside the list closes the editor instead of opening it.
            if (!own_index(p, i)) {
                p.own_edit = -1;
                return {};
            }
            p.own_edit = i;
            veska::text_set(p.own_text, p.own[std::size_t(i)].command);
            p.own_keys = p.own[std::size_t(i)].keys;
            return highlight_editor(s);
        }
        case Msg_Kind::Sc_Own_Save: {
            std::string command(trim(veska::text_view(p.own_text)));
            // Without a command or a chord nothing is saved and the editor stays open.
            if (p.own_edit < 0 || command.empty() || p.own_keys.empty()) return {};
            if (own_index(p, p.own_edit))
                p.own[std::size_t(p.own_edit)] = {p.own_keys, command};
            else
                p.own.push_back({p.own_keys, command});
            p.own_edit = -1;
            if (p.listen == sc_own_listens) p.listen = -1;
            return shortcuts_save(s);
        }
        case Msg_Kind::Sc_Own_Drop: {
            int i = std::get<Sc_Own_Drop>(m).index;
            if (!own_index(p, i)) return {};
            p.own.erase(p.own.begin() + i);
            // Erasing moves later entries down by one, so an open editor's index could name the
            // wrong shortcut; the editor is closed.
            p.own_edit = -1;
            if (p.listen == sc_own_listens) p.listen = -1;
            return shortcuts_save(s);
        }
        case Msg_Kind::Sc_Own_Show:
            // The editor may have been closed during the 80 ms delay, and then there is nothing to
            // highlight.
            if (p.own_edit < 0) return {};
            s.row = 1188;
            ++s.fade_gen;
            return veska::delay(2200, Msg{Fade{s.fade_gen}});
        case Msg_Kind::Sc_Super:
            return set_super_tap(s, std::get<Sc_Super>(m).value) ? compositor_reload() : Cmd{};
        default:
            return {};
    }
}

// No table change waits for this call, because the handlers above save as they go. Text in an
// editor not yet saved is not written.
void shortcuts_flush(State&) {}

}  // namespace veska_settings
