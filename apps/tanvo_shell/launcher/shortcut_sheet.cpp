/*
 * Turns the current key bindings into the text of the shortcut sheet and draws it. Four tables
 * pair a description with an action and its arguments, and sheet_chord looks these up in the
 * loaded bindings, so the sheet follows what is bound rather than a fixed list. Opening loads the
 * bindings into the shared State, shortcuts_view reads them from there, and closing empties them
 * again, by a second toggle or by the time limit in shortcuts_tick. The lookups take the bindings
 * as a parameter and leave State alone.
 */
#include "apps/tanvo_shell/launcher/shortcut_sheet.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>

#include "apps/conf/conf.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

namespace {

// Must stay above the tables: globals of one source file are initialised in order of definition,
// and the rows below copy these vectors.
const std::vector<std::string_view> directions = {"left", "up", "down", "right"}, sides = {"left", "right"},
                                    digits = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

}  // namespace

// A spawn argument is the exact command text looked up in the bindings. sheet_yours compares
// against it too, so changing one here also changes what appears under "Yours".
const std::array<Sheet_Row, 14> sheet_apps_rows = {{
    {"The menu", "menu", {}},
    {"Terminal", "spawn", {"$terminal"}},
    {"Web browser", "spawn", {"$browser"}},
    {"Files", "spawn", {"$files"}},
    {"Clipboard history", "clipboard", {}},
    {"Window overview", "overview", {}},
    {"Settings", "spawn", {"tanvo-settings"}},
    {"Task Manager", "spawn", {"tanvo-tasks"}},
    {"Screenshot", "spawn", {"tanvo-shot --overlay"}},
    {"Record the screen", "spawn", {"tanvo-shot --overlay --record"}},
    {"Copy an area of the screen", "spawn", {"tanvo-shot region --copy"}},
    {"Lock the screen", "spawn", {"loginctl lock-session"}},
    {"Reload settings", "reload", {}},
    {"Log out", "quit", {}},
}};
const std::array<Sheet_Row, 2> sheet_dictation_rows = {{
    {"Dictate (hold and talk)", "dictate-hold", {}},
    {"Dictate (start and stop)", "dictate-toggle", {}},
}};
// Rows with arguments show one chord per bound argument, merged into one text; rows with none show
// up to two alternative chords.
const std::array<Sheet_Row, 13> sheet_window_rows = {{
    {"Close the window", "close", {}},
    {"Switch windows", "cycle", {}},
    {"Float or tile the window", "toggle-float", {}},
    {"Fullscreen", "fullscreen", {}},
    {"Maximise", "maximize", {}},
    {"Focus another window", "focus", directions},
    {"Move the window", "move", directions},
    {"Resize the window", "resize", directions},
    {"Tile this workspace", "toggle-layout", {}},
    {"Next tiling layout", "cycle-tile-mode", {}},
    {"Group windows", "stack-group", {}},
    {"Ungroup the window", "stack-ungroup", {}},
    {"Next window in a group", "stack-cycle", {}},
}};
const std::array<Sheet_Row, 4> sheet_workspace_rows = {{
    {"Go to a workspace", "workspace", digits},
    {"Move the window to a workspace", "move-to-workspace", digits},
    {"Move the workspace to another screen", "move-workspace-output", sides},
    {"Move the window to another screen", "move-to-output", sides},
}};

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool arrow(std::string_view key) {
    std::string k = lower(key);
    return k == "left" || k == "right" || k == "up" || k == "down";
}

// Accepts a number only when it fills the whole text: "7" gives 7, while "F7", "7a", an empty text
// or an overflowing number give nothing.
std::optional<long> whole(std::string_view s) {
    long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
    return out;
}

constexpr std::string_view dot_sep = "  ·  ";

// Indexes the name table by the enum's value, so the two must keep the same order.
std::string_view mod_name(keybinds::Mod m) {
    return keybinds::MOD_NAMES[std::size_t(m)];
}

}  // namespace

// Takes one of three paths: a spawn row shows the first chord found for its command, a row with
// arguments merges one chord per argument, and a row without arguments lists alternatives.
std::string sheet_chord(const keybinds::Bindings& b, const Sheet_Row& row) {
    if (row.action == "spawn") {
        auto found = keybinds::find(b.binds, "spawn", row.args.empty() ? std::string_view{} : row.args[0]);
        return found.empty() ? std::string() : keybinds::chord_label(found.front());
    }
    if (!row.args.empty()) {
        std::vector<keybinds::Bind> reps;
        for (std::string_view arg : row.args) {
            auto found = keybinds::find(b.binds, row.action, arg);
            if (found.empty()) continue;
            // An argument may be bound to several keys. The last arrow key among them wins, so a
            // direction bound to both H and Left shows Left; with no arrow the first binding
            // stands.
            auto last_arrow = std::ranges::find_if(found.rbegin(), found.rend(),
                                                   [](const keybinds::Bind& x) { return arrow(x.key); });
            reps.push_back(last_arrow != found.rend() ? *last_arrow : found.front());
        }
        if (reps.empty()) return {};
        // A shared prefix is correct only if all the chords have equal modifiers; otherwise they
        // are written out in full.
        const bool same = std::ranges::all_of(reps, [&](const keybinds::Bind& x) { return x.mods == reps[0].mods; });
        if (!same) {
            std::vector<std::string> parts;
            for (const keybinds::Bind& x : reps) parts.push_back(keybinds::chord_label(x));
            return joined(parts, dot_sep);
        }
        const std::string prefix = keybinds::mods_label(reps[0].mods);
        std::vector<std::string> keys;
        for (const keybinds::Bind& x : reps) keys.push_back(keybinds::key_label(x.key));
        // Three or more consecutive numbers shrink to a range: 1 to 9 become "1…9". With 1, 2, 4
        // the check fails at 4, since 2 + 1 is 3, and the result is "1 / 2 / 4". Two keys are
        // written out.
        if (reps.size() >= 3) {
            bool run = true;
            std::optional<long> prev;
            for (const std::string& k : keys) {
                auto v = whole(k);
                if (!v || (prev && *v != *prev + 1)) {
                    run = false;
                    break;
                }
                prev = v;
            }
            if (run) return prefix + keys.front() + "…" + keys.back();
        }
        // The first key alone decides the separator: a space for arrows, a slash for the rest.
        return prefix + joined(keys, arrow(reps[0].key) ? " " : " / ");
    }
    auto found = keybinds::find(b.binds, row.action, {});
    std::vector<std::string> texts;
    for (const keybinds::Bind& x : found) {
        // Drops a Shift chord when the same key without Shift is bound to this action too: with
        // Alt+Tab and Alt+Shift+Tab, Alt+Tab alone is listed.
        const keybinds::Mods shift = keybinds::bit(keybinds::Mod::Shift);
        if (x.mods & shift) {
            const bool plain = std::ranges::any_of(found, [&](const keybinds::Bind& y) {
                return y.mods == (x.mods & ~shift) && lower(y.key) == lower(x.key);
            });
            if (plain) continue;
        }
        std::string t = keybinds::chord_label(x);
        // Compares the finished text, so bindings that read alike take one of the two places.
        if (std::ranges::find(texts, t) == texts.end()) texts.push_back(std::move(t));
        if (texts.size() == 2) break;
    }
    return joined(texts, dot_sep);
}

std::string deskinfo_chord(const keybinds::Bindings& b, const Sheet_Row& row) {
    auto found = keybinds::find(b.binds, row.action, row.args.empty() ? std::string_view{} : row.args[0]);
    if (found.empty()) return {};
    // On a tie the earliest binding wins, as min_element returns the first smallest.
    auto fewest = std::ranges::min_element(found, {}, [](const keybinds::Bind& x) { return std::popcount(x.mods); });
    std::string t = keybinds::chord_label(*fewest);
    std::string out;
    // Each pass advances by itself, three characters for a separator and one otherwise: "Super +
    // Enter" becomes "Super+Enter".
    for (std::size_t i = 0; i < t.size();) {
        if (t.compare(i, 3, " + ") == 0) {
            out += '+';
            i += 3;
        } else {
            out += t[i++];
        }
    }
    return out;
}

// The pointers lead into b.binds, so they hold only while that list is neither changed nor
// destroyed. The first six matches in binding order are kept.
std::vector<const keybinds::Bind*> sheet_yours(const keybinds::Bindings& b) {
    std::vector<const keybinds::Bind*> out;
    for (const keybinds::Bind& x : b.binds) {
        if (out.size() == 6) break;
        if (!x.custom || x.action != "spawn") continue;
        // Leaves out the XF86 keys, such as volume and media keys, in any letter case.
        if (lower(x.key).starts_with("xf86")) continue;
        bool listed = std::ranges::any_of(sheet_apps_rows, [&](const Sheet_Row& r) {
            return r.action == "spawn" && !r.args.empty() && r.args[0] == x.arg;
        });
        if (!listed) out.push_back(&x);
    }
    return out;
}

bool sheet_dictation(std::string_view value) {
    return conf::boolean(value).value_or(false);
}

// Opening moves the output name out of the event, so the caller can't read it afterwards. Bindings
// are read afresh at each opening. The time must come from the same clock as the one given to
// shortcuts_tick.
void shortcuts_toggle(State& s, Compositor_Event& e, std::int64_t now_raw_ns) {
    if (s.shortcuts_open) return shortcuts_close(s);
    s.shortcuts_output = std::move(e.output);
    s.sheet_binds = keybinds::load(s.conf_dir);
    s.shortcuts_open = true;
    ++s.sheet_gen;
    s.sheet_opened_at = now_raw_ns;
}

// Harmless when already closed. Clearing the bindings invalidates pointers obtained from
// sheet_yours.
void shortcuts_close(State& s) {
    if (!s.shortcuts_open) return;
    s.shortcuts_open = false;
    s.sheet_binds = {};
}

// At exactly 120 seconds the sheet still stands; it closes on the first tick after that.
void shortcuts_tick(State& s, std::int64_t now_raw_ns) {
    if (s.shortcuts_open && now_raw_ns - s.sheet_opened_at > sheet_max_ns) shortcuts_close(s);
}

namespace {

void heading(veska::Ui& ui, std::string_view text, bool first, std::uint64_t key) {
    if (!first) veska::spacer(ui, 10, key ^ 1);
    veska::text(ui, text,
                {.role = veska::Text_Role::Label, .muted = true, .weight = veska::Font_Weight::Semibold, .key = key});
}

// The flexible description takes the spare width and pushes the chord to the right edge. The two
// end calls close the chord's box, then the row.
void line(veska::Ui& ui, std::string_view chord, std::string_view description, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 10.0f, .align = veska::Align::Center}, key);
    veska::text(ui, description, {.max_lines = 2, .flex = 1, .key = key ^ 1});
    veska::container(ui, {.padding = 4.0f, .bg = th.color.fill, .radius = th.radius.sm}, key ^ 2);
    veska::text(ui, chord, {.role = veska::Text_Role::Label, .nowrap = true, .key = key ^ 3});
    veska::end(ui);
    veska::end(ui);
}

// Unbound rows are left out. Keys come from the label, not the position, so a row keeps its key
// when others come or go; labels within a table must therefore differ.
void rows(veska::Ui& ui, const keybinds::Bindings& b, std::span<const Sheet_Row> table, std::uint64_t key) {
    for (const Sheet_Row& r : table) {
        std::string chord = sheet_chord(b, r);
        if (!chord.empty()) line(ui, chord, r.label, key ^ fnv1a(r.label));
    }
}

}  // namespace

void shortcuts_view(State& s, veska::Ui& ui) {
    const keybinds::Bindings& b = s.sheet_binds;
    // The opening count fills the upper 32 bits, so a new opening gets new keys, and the small
    // numbers below vary the low bits.
    const std::uint64_t key = std::uint64_t(s.sheet_gen) << 32;
    const std::string_view mod = mod_name(b.mod);
    // The width is the sum of the contents: three columns of 340, two gaps of 32 and 24 of padding
    // on both sides make 1132. Change them together.
    if (!veska::dialog(ui, true, veska::box_msg(Msg{Tick{}}), "",
                       {.width = 1132, .dismiss_outside = false, .key = key ^ 1}))
        return;
    veska::container(ui, {.gap = 16.0f, .padding = 24.0f, .align = veska::Align::Stretch}, key ^ 2);
    veska::text(ui, "Keyboard shortcuts", {.role = veska::Text_Role::Title, .key = key ^ 3});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 32.0f, .align = veska::Align::Start}, key ^ 4);
    // Leaves its container open for the lines that follow; the caller must close it with
    // veska::end.
    auto column = [&](std::string_view title, std::uint64_t k) {
        veska::container(ui, {.gap = 4.0f, .align = veska::Align::Stretch, .width = 340}, k);
        heading(ui, title, true, k ^ 1);
    };

    column("Apps and the desktop", key ^ 5);
    // Indexed by super_tap, so the order must match that enum and a new value needs a text here.
    static constexpr std::string_view taps[] = {"Open the launcher (tap)", "Open the menu (tap)", "Overview (tap)"};
    line(ui, mod, taps[std::size_t(b.super_tap)], key ^ 6);
    rows(ui, b, sheet_apps_rows, key ^ 7);
    if (sheet_dictation(conf::get(s.compositor_conf, "dictation").value_or("")))
        rows(ui, b, sheet_dictation_rows, key ^ 8);
    veska::end(ui);

    column("Windows", key ^ 9);
    rows(ui, b, sheet_window_rows, key ^ 10);
    veska::end(ui);

    column("Workspaces and screens", key ^ 11);
    rows(ui, b, sheet_workspace_rows, key ^ 12);
    heading(ui, "With the mouse", false, key ^ 13);
    line(ui, std::string(mod) + " + drag", "Move a window", key ^ 14);
    line(ui, std::string(mod) + " + right-drag", "Resize a window", key ^ 15);
    auto yours = sheet_yours(b);
    if (!yours.empty()) {
        heading(ui, "Yours", false, key ^ 16);
        // Shifting the index by 8 bits keeps these keys apart from one another and from the low
        // bits line uses for its parts.
        for (std::size_t i = 0; i < yours.size(); ++i)
            line(ui, keybinds::chord_label(*yours[i]), yours[i]->arg, key ^ 17 ^ (std::uint64_t(i + 1) << 8));
    }
    veska::end(ui);

    veska::end(ui);
    veska::text(ui, "Release " + std::string(mod) + " to close. Change shortcuts in Settings › Keybindings.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 18});
    // Closes the padded container, then the dialog, which needs its own end once it has returned
    // true.
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
