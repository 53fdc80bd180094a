// The Shortcuts pane's view: what tapping the window key opens, every built-in shortcut by
// group with its chord, the user's own shortcuts and their editor, the keys that move with
// the window key, and the question when a chord pressed is taken already.
#include <algorithm>
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Node;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// One line of the list of bindings that this pane shows but does not change. Both texts are
// printed as they stand in the table and are never parsed as chords.
struct Moving {
    std::string_view keys, what;
};
constexpr Moving MOVING_AROUND[] = {
    {"$mod+1 … $mod+9", "Go to workspace 1–9"},
    {"$mod+Shift+1 … 9", "Send this window to workspace 1–9"},
    {"$mod+← ↓ ↑ →", "Focus the window that way (also H J K; L locks the screen)"},
    {"$mod+Shift+← ↓ ↑ →", "Move this window that way"},
    {"$mod+Ctrl+← ↓ ↑ →", "Make this window bigger or smaller that way"},
    {"$mod+F7 … $mod+F12", "The old Replay: record, status, screenshot, save, mark (clips are made in Clips now)"},
};

// Keys of the pane's parts, apart from the row numbers the search leads to.
constexpr std::uint64_t super_key = 1, own_key = 80, also_key = 90, clash_key = 95;
// Each base leaves room for an index to be added: the six moving rows take 3000 to 3005, well
// below reset_all_key at 3100, and the built-in rows end at 1200 + 38 = 1238, below the own rows
// at 2000.
constexpr std::uint64_t own_row_base = 2000, moving_base = 3000, reset_all_key = 3100, none_yet_key = 3101;
// A built-in row's number is shortcut_row_base plus its index in SHORTCUTS, so index 0 is 1200.
// Reordering the table therefore renumbers the rows.
constexpr int super_row = 1187, editor_row = 1188, own_row = 1189, moving_row = 1190, shortcut_row_base = 1200;

// The stored and the shown form of the chord travel as one carried value, because Sc_Chord has a
// Carried where the strings would be. While only modifiers are down, the stored form in it is
// empty.
Msg on_chord(const veska::Ev<veska::Chord>& ev) {
    return Msg{Sc_Chord{carry(sc_chord_text(ev.value)), ev.value.held}};
}
// The value chosen is an index into SUPER_TAP_NAMES and uses the same numbering as super_tap, so
// the order of those names must match the meanings of 0 to 3.
Msg on_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Sc_Super{int(ev.value)}};
}
Msg on_command(const veska::Ev<std::string_view>&) {
    return no_change;  // the field holds the text; the view looks again
}

// Both kinds of waiting count: a row index from 0 up, and sc_own_listens (-2) for the editor. Only
// -1 means that nobody waits, so a plain test for >= 0 would miss the editor.
bool listening(const Shortcuts_Pane& p) {
    return p.listen >= 0 || p.listen == sc_own_listens;
}

// Compares key combinations and not spellings. Since sc_same is never true for an empty chord, a
// row that has lost its chord counts as changed and gets its undo button.
bool differs(const Shortcuts_Pane& p, std::size_t i) {
    return !sc_same(p.keys[i], SHORTCUTS[i].chord);
}

// Gives an empty title for anything outside the table, including -1 and sc_own_listens, so callers
// can pass p.listen or p.clash without checking them first.
std::string_view title_of(int row) {
    return row >= 0 && row < int(shortcut_count) ? SHORTCUTS[std::size_t(row)].title : std::string_view();
}

void super_section(State& s, Ui& ui) {
    const Shortcuts_Pane& p = s.shortcuts;
    section_open(ui, std::format("The {} key", p.mod_name), super_key);
    // Pinned apps needs a launcher on some panel. When that choice is set and no launcher exists,
    // the help explains why the search box opens instead; every other case gets the general text.
    std::string help =
        p.super_tap == 1 && !p.has_launcher
            ? std::string("Pinned apps opens from the launcher button, and none of your panels has one — so this "
                          "opens the search box. Add the launcher to a panel in Panels & Dock.")
            : std::format("Search box and Pinned apps are the launcher (its panel button follows); the menu is the "
                          "desktop's right-click menu. Hold {} to see the shortcuts instead.",
                          p.mod_name);
    row_open(s, ui, super_row, std::format("Tapping {} opens", p.mod_name), help);
    std::string label = std::format("What tapping {} opens", p.mod_name);
    veska::select(ui, p.super_tap, SUPER_TAP_NAMES, veska::handler_fn(on_choice),
                  {.width = 230, .label = label, .key = 3});
    // The first end closes the row, the other two close what section_open opened. Each section in
    // this pane needs that pair of ends after its last row.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// What a Change button tells a reader beside its name: the shortcut it changes and its keys.
std::string change_said(std::string_view what, const std::string& keys) {
    return std::format("The keys for {}: {}", what, sc_shown(keys));
}

// Draws the row in one of two states: waiting for keys, with a prompt and Cancel, or at rest, with
// the chord, Change and perhaps an undo button. The chord text and the main button have keys 3 and
// 4 in both states.
void shortcut_row(State& s, Ui& ui, std::size_t i) {
    const Shortcuts_Pane& p = s.shortcuts;
    const Shortcut& sc = SHORTCUTS[i];
    const veska::Theme& th = ui.tree.theme;
    row_open(s, ui, shortcut_row_base + int(i), sc.title, sc.help);
    if (p.listen == int(i)) {
        // The prompt gives way to the modifiers as soon as some are held, for example
        // "Ctrl+Shift+", so the user sees the chord build up.
        veska::text(ui, p.held.empty() ? std::string_view("Press the keys you want") : std::string_view(p.held),
                    {.role = Text_Role::Label, .color = th.color.primary, .key = 3});
        veska::button(ui, "Cancel", boxed(Msg{Sc_Listen{-1}}), {.variant = Button_Variant::Outline, .key = 4});
    } else {
        veska::text(ui, sc_shown(p.keys[i]), {.role = Text_Role::Label, .muted = p.keys[i].empty(), .key = 3});
        const Node change =
            veska::button(ui, "Change", boxed(Msg{Sc_Listen{int(i)}}), {.variant = Button_Variant::Outline, .key = 4});
        veska::set_describe(ui.tree, change, change_said(sc.title, p.keys[i]));
        // The undo button exists only while the chord differs from the built-in one. Its tooltip
        // names the chord that would come back, which is the table's and not the one in p.keys.
        if (differs(p, i)) {
            veska::Node undo = veska::button(ui, std::format("Put {} back", sc.title), boxed(Msg{Sc_Reset{int(i)}}),
                                             {.variant = Button_Variant::Ghost,
                                              .icon = veska::Icon::Undo_2,
                                              .icon_only = true,
                                              .key = 5});
            veska::tooltip(ui, undo, std::format("Put it back to {}", sc_shown(sc.chord)));
        }
    }
    veska::end(ui);
}

// Starts a new section wherever the group name changes, so the rows of one group must stand next
// to each other in SHORTCUTS; a group split in two would get two sections with the same title.
// Section keys count up from super_key, the first group getting 2, and must stay below own_key
// (80).
void builtin_sections(State& s, Ui& ui) {
    std::uint64_t key = super_key;
    for (std::size_t i = 0; i < shortcut_count;) {
        std::string_view group = SHORTCUTS[i].group;
        section_open(ui, group, ++key);
        // This loop moves the outer loop's index on. Its first test always holds, because group
        // was read from the same row, so each section has at least one row and the outer loop
        // ends.
        for (; i < shortcut_count && SHORTCUTS[i].group == group; ++i) shortcut_row(s, ui, i);
        veska::end(ui);
        veska::end(ui);
    }
}

// What another shortcut with the editor's chord is called: the first built-in row, else the
// command of the first other own shortcut; empty when none.
std::string own_clash(const Shortcuts_Pane& p) {
    for (std::size_t i = 0; i < shortcut_count; ++i)
        if (sc_same(p.keys[i], p.own_keys)) return std::string(SHORTCUTS[i].title);
    // The shortcut being edited is passed over, or it would clash with its own unchanged chord.
    // For a new one own_edit equals own.size(), so no entry is skipped.
    for (std::size_t i = 0; i < p.own.size(); ++i)
        if (int(i) != p.own_edit && sc_same(p.own[i].keys, p.own_keys)) return p.own[i].command;
    return {};
}

// Works on own_text and own_keys, the editor's own copies, and not on the entry in p.own. The
// chord is captured through the same listen and held fields as a built-in row, with sc_own_listens
// in place of a row index.
void own_editor(State& s, Ui& ui) {
    Shortcuts_Pane& p = s.shortcuts;
    const veska::Theme& th = ui.tree.theme;
    // With three own shortcuts, own_edit 0 to 2 edits one of them and 3 is a new one. Only an
    // existing one gets the Remove button, since a new one has no entry to drop.
    bool existing = p.own_edit >= 0 && std::size_t(p.own_edit) < p.own.size();
    veska::Node card = veska::column(ui,
                                     {.gap = Space_Token::xs,
                                      .padding = Space_Token::md,
                                      .align = Align::Stretch,
                                      .bg = th.color.surface_variant,
                                      .radius = th.radius.md},
                                     std::uint64_t(editor_row));
    // The card is a plain column and not opened with row_open, so it compares s.row with its own
    // number here.
    if (s.row == editor_row) keep_in_view(ui, card);
    veska::text(ui, "What it runs", {.role = Text_Role::Label, .key = 1});
    // The field edits p.own_text in place through the pointer, which is why on_command has nothing
    // to store. Only a new shortcut asks for the focus.
    veska::text_input(ui, {.value = &p.own_text,
                           .placeholder = "notify-send hello \"and hello again\"",
                           .on_change = veska::handler_fn(on_command),
                           .label = "What it runs",
                           .on_cancel = boxed(Msg{Sc_Own_Edit{-1}}),
                           .focus = !existing && p.own_focus,
                           .key = 2});
    // Cleared once the field has been given the flag, so the focus is asked for in one view only.
    // Left set, it would be asked for again each time a new shortcut's editor is drawn.
    p.own_focus = false;
    veska::text(ui, "Run as a shell would run it, so a pipeline or an argument with spaces is fine.",
                {.role = Text_Role::Caption, .muted = true, .key = 3});

    veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 4);
    veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
    veska::text(ui, "The keys", {.role = Text_Role::Label, .key = 1});
    // A clash is only a warning here: the Keep it button stays enabled, unlike the built-in rows,
    // where a dialog asks first. While the editor listens, the listening hint takes precedence
    // over the warning.
    std::string clash = p.own_keys.empty() ? std::string() : own_clash(p);
    if (p.listen == sc_own_listens)
        veska::text(ui, "Press the keys you want — Esc to leave them alone.",
                    {.role = Text_Role::Caption, .muted = true, .key = 2});
    else if (p.own_keys.empty())
        veska::text(ui, "Press Change, then the keys you want.", {.role = Text_Role::Caption, .muted = true, .key = 2});
    else if (!clash.empty())
        veska::text(ui, std::format("“{}” does this now — it will lose it.", clash),
                    {.role = Text_Role::Caption, .color = th.color.danger, .key = 2});
    veska::end(ui);
    if (p.listen == sc_own_listens) {
        veska::text(ui, p.held.empty() ? std::string_view("Listening…") : std::string_view(p.held),
                    {.role = Text_Role::Label, .color = th.color.primary, .key = 3});
        veska::button(ui, "Cancel", boxed(Msg{Sc_Listen{-1}}), {.variant = Button_Variant::Outline, .key = 4});
    } else {
        veska::text(ui, sc_shown(p.own_keys),
                    {.role = Text_Role::Label, .muted = p.own_keys.empty(), .key = 3});
        const Node change = veska::button(ui, "Change", boxed(Msg{Sc_Listen{sc_own_listens}}),
                                          {.variant = Button_Variant::Outline, .key = 4});
        veska::set_describe(ui.tree, change, change_said("this shortcut", p.own_keys));
    }
    veska::end(ui);

    // A command of nothing but white space counts as missing, so "   " keeps the Keep it button
    // disabled just as an empty field does.
    bool blank = ostel::ucd::trim_white_space(veska::text_view(p.own_text)).empty();
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 5);
    if (existing)
        veska::button(ui, "Remove it", boxed(Msg{Sc_Own_Drop{p.own_edit}}), {.variant = Button_Variant::Ghost, .key = 1});
    veska::spacer(ui, 0, 2);
    veska::button(ui, "Cancel", boxed(Msg{Sc_Own_Edit{-1}}), {.variant = Button_Variant::Ghost, .key = 3});
    veska::button(ui, "Keep it", boxed(Msg{Sc_Own_Save{}}),
                  {.variant = Button_Variant::Primary, .disabled = p.own_keys.empty() || blank, .key = 4});
    veska::end(ui);
    veska::end(ui);
}

void own_section(State& s, Ui& ui) {
    const Shortcuts_Pane& p = s.shortcuts;
    section_open(ui, "Your own", own_key);
    row_open(s, ui, own_row, "Your own shortcuts",
             "A key that runs anything: an app, a script, a command you'd type in a terminal.");
    veska::button(ui, "Add a shortcut…", boxed(Msg{Sc_Own_New{}}), {.variant = Button_Variant::Outline, .key = 3});
    veska::end(ui);
    // The editor stands above the list, whether it edits an old shortcut or a new one, and the
    // loop below leaves out the entry it stands for.
    if (p.own_edit >= 0) own_editor(s, ui);
    for (std::size_t i = 0; i < p.own.size(); ++i) {
        if (int(i) == p.own_edit) continue;
        const Sc_Own& o = p.own[i];
        // The key and the messages of this row use its position in p.own, so removing an entry
        // moves the later ones to new keys and indexes.
        veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center},
                   own_row_base + i);
        veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
        veska::text(ui, o.command, {.role = Text_Role::Label, .key = 1});
        veska::text(ui, sc_shown(o.keys), {.role = Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
        const Node change = veska::button(ui, "Change", boxed(Msg{Sc_Own_Edit{int(i)}}),
                                          {.variant = Button_Variant::Outline, .key = 2});
        veska::set_describe(ui.tree, change, change_said(o.command, o.keys));
        veska::Node trash = veska::button(ui, std::format("Remove the shortcut for {}", o.command),
                                          boxed(Msg{Sc_Own_Drop{int(i)}}),
                                          {.variant = Button_Variant::Ghost,
                                           .icon = veska::Icon::Trash,
                                           .icon_only = true,
                                           .key = 3});
        veska::tooltip(ui, trash, "Remove this shortcut");
        veska::end(ui);
    }
    // With the editor open for a first shortcut the list is still empty, but the note would be out
    // of place beside it.
    if (p.own.empty() && p.own_edit < 0)
        veska::text(ui, "None yet.", {.role = Text_Role::Caption, .muted = true, .key = none_yet_key});
    veska::end(ui);
    veska::end(ui);
}

void also_section(State& s, Ui& ui) {
    const Shortcuts_Pane& p = s.shortcuts;
    section_open(ui, "Also bound", also_key);
    row_open(s, ui, moving_row, "Moving around",
             "These move together with the key for moving windows, so they aren't changed one at a time here. "
             "keybinds.conf can still say anything.");
    veska::end(ui);
    for (std::size_t i = 0; i < std::size(MOVING_AROUND); ++i) {
        veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center}, moving_base + i);
        veska::column(ui, {.width = 200}, 1);
        veska::text(ui, MOVING_AROUND[i].keys, {.role = Text_Role::Label, .key = 1});
        veska::end(ui);
        veska::text(ui, MOVING_AROUND[i].what, {.role = Text_Role::Caption, .muted = true, .flex = 1, .key = 2});
        veska::end(ui);
    }
    // Only the built-in rows decide whether the restore row appears; own shortcuts alone do not
    // bring it up.
    bool any = false;
    for (std::size_t i = 0; i < shortcut_count; ++i) any = any || differs(p, i);
    if (any) {
        veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center}, reset_all_key);
        veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
        veska::text(ui, "Put every shortcut back", {.role = Text_Role::Label, .key = 1});
        veska::text(ui, "Every one of them as the desktop ships it. What you've changed is lost.",
                    {.role = Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
        veska::button(ui, "Restore them all", boxed(Msg{Sc_Reset_All{}}),
                      {.variant = Button_Variant::Outline, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// Called in every view with the open flag. The contents and their two ends, for the button row and
// the dialog, belong only to a call that returned true. Dismissing the dialog sends the same
// message as Leave it alone.
void clash_dialog(State& s, Ui& ui) {
    const Shortcuts_Pane& p = s.shortcuts;
    bool open = p.clash >= 0 && p.clash < int(shortcut_count);
    if (!veska::dialog(ui, open, boxed(Msg{Sc_Listen{-1}}), std::format("{} is already taken", sc_shown(p.clash_spec)),
                       {.width = 440, .key = clash_key}))
        return;
    veska::text(ui, std::format("It does “{}” now.", title_of(p.clash)), {.role = Text_Role::Body, .key = 1});
    // The text needs both sides of the clash: p.listen must still name the row that wanted the
    // chord while p.clash names the one holding it.
    veska::text(ui,
                std::format("Give it to “{}” instead and “{}” will have no shortcut until you give it one.",
                            title_of(p.listen), title_of(p.clash)),
                {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 3);
    // The choice that changes nothing is the default button, so taking a chord from another
    // shortcut needs a deliberate press.
    veska::button(ui, "Leave it alone", boxed(Msg{Sc_Listen{-1}}),
                  {.variant = Button_Variant::Ghost, .is_default = true, .key = 1});
    veska::button(ui, "Take it", boxed(Msg{Sc_Take{}}), {.variant = Button_Variant::Primary, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// The display names of the keys the table and the chord capture use.
struct Key_Name {
    // The key must be in lower case, because sc_shown lower-cases the name before comparing; an
    // entry with a capital would never match.
    std::string_view key, shown;
};
constexpr Key_Name KEY_NAMES[] = {
    {"return", "Enter"},
    {"enter", "Enter"},
    {"escape", "Esc"},
    {"space", "Space"},
    {"grave", "`"},
    {"comma", ","},
    {"period", "."},
    {"print", "Print Screen"},
    {"tab", "Tab"},
    {"left", "←"},
    {"right", "→"},
    {"up", "↑"},
    {"down", "↓"},
    {"xf86audioraisevolume", "Volume up"},
    {"xf86audiolowervolume", "Volume down"},
    {"xf86audiomute", "Mute"},
    {"xf86audiomicmute", "Mute the microphone"},
    {"xf86monbrightnessup", "Brightness up"},
    {"xf86monbrightnessdown", "Brightness down"},
    {"xf86audioplay", "Play/Pause"},
    {"xf86audionext", "Next track"},
    {"xf86audioprev", "Previous track"},
    {"xf86audiostop", "Stop"},
};

// Changes ASCII letters only and leaves digits, signs and other bytes alone, whatever the locale.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

}  // namespace

// Turns the canonical order into the display order: "ctrl+shift+super+return" sets the flags for
// Super, Ctrl and Shift, leaves "return", and comes out as "Super+Ctrl+Shift+Enter".
std::string sc_shown(std::string_view chord) {
    std::string canon = sc_canon(chord);
    if (canon.empty()) return "Not set";
    // The canonical form: the modifiers' words, each with its "+", then the key.
    std::string_view rest = canon;
    bool mods[5] = {};  // Super, Ctrl, Right Alt, Alt, Shift: the order they are shown in
    static constexpr std::string_view words[] = {"super+", "ctrl+", "ralt+", "alt+", "shift+"};
    // Strips modifier words in whatever order they come, until a whole pass finds none. For
    // "ctrl+shift+super+return" the first pass takes ctrl and shift, the second takes super, and
    // the third finds nothing and ends the loop.
    for (bool more = true; more;) {
        more = false;
        for (std::size_t m = 0; m < std::size(words); ++m)
            if (rest.starts_with(words[m])) mods[m] = more = true, rest.remove_prefix(words[m].size());
    }
    // Must keep the order of words above, since both arrays and mods share one index.
    static constexpr std::string_view shown[] = {"Super+", "Ctrl+", "Right Alt+", "Alt+", "Shift+"};
    std::string out;
    for (std::size_t m = 0; m < std::size(shown); ++m)
        if (mods[m]) out += shown[m];
    // The lower-cased copy serves the lookup only. "XF86AudioMute" is found as "Mute", while a
    // name outside the table, such as "F12", is shown from rest with its case kept.
    std::string lower(rest);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const Key_Name& k : KEY_NAMES)
        if (lower == k.key) return out + std::string(k.shown);
    // Counts bytes, so a single character that takes several bytes in UTF-8 falls through to the
    // last line and is shown as written.
    if (rest.size() == 1) return out + upper(rest[0]);
    return out + std::string(rest);
}

Sc_Chord_Text sc_chord_text(const veska::Chord& c) {
    using veska::Mod;
    struct Part {
        Mod mod;
        std::string_view spec, shown;
    };
    // This order is the one sc_canon uses for these four, so the stored chord begins in canonical
    // order. The text shown meanwhile follows it too and so puts Super last, where sc_shown puts
    // it first.
    static constexpr Part parts[] = {
        {Mod::Ctrl, "ctrl+", "Ctrl+"}, {Mod::Alt, "alt+", "Alt+"}, {Mod::Shift, "shift+", "Shift+"},
        {Mod::Super, "super+", "Super+"}};
    Sc_Chord_Text t;
    for (const Part& p : parts)
        if (c.mods.has(p.mod)) t.spec += p.spec, t.shown += p.shown;
    // An empty spec is the sign that there is nothing to store yet. The modifiers gathered above
    // are thrown away from it but stay in shown, so the row can still display them.
    if (c.held || c.keysym.empty())
        t.spec.clear();
    else
        t.spec += c.keysym;
    // A key without a name of its own is shown by its keysym, with underscores turned into spaces.
    // While only modifiers are down no key name is added, and shown ends in "+".
    if (!c.held) {
        std::string name = c.key == veska::Key::Unknown ? c.keysym : std::string(veska::key_name(c.key));
        std::ranges::replace(name, '_', ' ');
        t.shown += name;
    }
    return t;
}

void shortcuts_view(State& s, veska::Ui& ui) {
    Shortcuts_Pane& p = s.shortcuts;
    // Must come before the sections are drawn, because they read the chords that the load fills
    // in. The flag is never cleared, so later views use the state in memory.
    if (!p.loaded) shortcuts_load(s);
    // Chords are captured only while a row or the editor waits for one; at other times the keys
    // keep their usual effect in the window.
    if (listening(p)) veska::capture_chords(ui, veska::handler_fn(on_chord));
    super_section(s, ui);
    builtin_sections(s, ui);
    own_section(s, ui);
    also_section(s, ui);
    clash_dialog(s, ui);
}

}  // namespace veska_settings
