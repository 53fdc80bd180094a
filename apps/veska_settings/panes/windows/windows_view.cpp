// The Windows pane's view: how windows open and move, games and the screen, the nine
// workspaces with their names and screens, the rules for particular apps, and the rule
// editor, the removal question and the application picker.
#include <algorithm>
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;
using Labels = std::span<const std::string_view>;

// Each label array is indexed by the number held in the pane's state, so the order is part of the
// meaning: layout 0 is floating and 1 is tiling. Moving an entry would relabel values already
// stored.
constexpr std::string_view LAYOUT_LABELS[] = {"Floating", "Tiling"};
// In the same order as MODIFIER_KEYS, since one index, `modifier`, picks both the key that is
// written and the label shown here.
constexpr std::string_view MODIFIER_LABELS[] = {"Super", "Alt", "Ctrl"};
constexpr std::string_view TILER_LABELS[] = {"Off", "At the top", "At the bottom"};
constexpr std::string_view TEARING_LABELS[] = {"Never", "Games only", "Any window"};
// Indexed by Rule::open, from 0 for nothing written to 3 for full screen.
constexpr std::string_view OPEN_LABELS[] = {"As it asks", "Floating", "Tiled", "Full screen"};

// One handler serves all the segmented controls of the pane: the tag says which field was touched
// and the event's value is the index of the choice.
Msg on_set(const veska::Ev<std::int64_t>& ev) {
    return Msg{Windows_Set{Windows_Field(ev.tag), int(ev.value)}};
}
Msg on_toggle(const veska::Ev<bool>& ev) {
    return Msg{Windows_Set{Windows_Field(ev.tag), ev.value ? 1 : 0}};
}
// The cast to int drops the fraction, so half is added first to round to the nearest whole number:
// 54.99 becomes 55, not 54. This holds because the sliders' ranges, 0 to 40 and 30 to 80, have no
// negative values.
Msg on_slide(const veska::Ev<float>& ev) {
    return Msg{Windows_Set{Windows_Field(ev.tag), int(ev.value + 0.5f)}};
}
// The value is the position in the list made by screen_choices: 0 is the entry for no particular
// screen, and k is screen k - 1.
Msg on_screen(const veska::Ev<std::int64_t>& ev) {
    return Msg{Windows_Screen{Windows_Field(ev.tag), int(ev.value)}};
}
// Only the workspace's index travels. The field edits its entry in `space_texts` in place, so the
// new text is already there when the message arrives.
Msg on_name(const veska::Ev<std::string_view>& ev) {
    return Msg{Workspace_Name{int(ev.tag)}};
}
// The two numbers count differently: the tag is the 0-based workspace, the value is 0 for any
// screen or a 1-based screen. Choosing the second screen for workspace 3 gives {2, 2}.
Msg on_home(const veska::Ev<std::int64_t>& ev) {
    return Msg{Workspace_Home{int(ev.tag), int(ev.value)}};
}
// The tag packs two numbers, the rule's index times 256 plus the field, as rule_editor builds it.
// For the place of rule 3 it is 3 * 256 + 2 = 770, and 770 / 256 gives 3 while 770 % 256 gives 2.
// Rule_Field is a single byte, so a field can't spill into the index.
Msg on_rule_set(const veska::Ev<std::int64_t>& ev) {
    return Msg{Rules_Set{int(ev.tag / 256), Rule_Field(ev.tag % 256), int(ev.value)}};
}
Msg on_rule_toggle(const veska::Ev<bool>& ev) {
    return Msg{Rules_Set{int(ev.tag / 256), Rule_Field(ev.tag % 256), ev.value ? 1 : 0}};
}

// The row already shows the title, so the label is passed but hidden.
void toggle(Ui& ui, bool on, std::string_view label, Windows_Field f) {
    veska::toggle(ui, on, label, veska::handler_fn(on_toggle), {.hide_label = true, .tag = std::uint64_t(f)});
}
void segmented(Ui& ui, int selected, Labels labels, std::string_view label, Windows_Field f) {
    veska::segmented(ui, selected, labels, veska::handler_fn(on_set), {.label = label, .tag = std::uint64_t(f)});
}
// The pane keeps whole numbers while the widget works in floats; on_slide rounds the result back.
void slider(Ui& ui, int value, float least, float most, float step, std::string_view label, Windows_Field f) {
    veska::slider(ui, float(value), least, most, veska::handler_fn(on_slide),
                  {.step = step, .width = 220, .label = label, .tag = std::uint64_t(f)});
}

// The chosen screen of a stored value: the last screen whose token or connector is it.
int chosen_screen(const Windows_Pane& w, std::string_view stored) {
    // 0 stands for the first entry of screen_choices, so a screen's index is always stored one
    // higher.
    int chosen = 0;
    // Nothing chosen must leave before the loop, or a screen with an empty name would count as a
    // match.
    if (stored.empty()) return 0;
    for (std::size_t i = 0; i < w.screens.size(); ++i)
        if (stored == w.screens[i].name || stored == screens::token(w.screens[i], w.screens)) chosen = int(i) + 1;
    // Still 0 when the stored screen isn't among the known ones. The list then shows its first
    // entry, while the stored value stays as it is, because the pane is only read here.
    return chosen;
}

// `first` takes place 0 and pushes each screen one place on. chosen_screen, on_screen and on_home
// all count on that shift.
std::vector<std::string_view> screen_choices(const Windows_Pane& w, std::string_view first) {
    std::vector<std::string_view> out{first};
    for (const screens::Output& o : w.screens) out.push_back(screens::label(o));
    return out;
}

// Gives the application's name for an id. Until the scan has delivered its list, and for an id the
// list doesn't know, the id itself is returned, so a rule always has something to show.
std::string app_name(const Rules& r, std::string_view app) {
    if (r.apps)
        if (auto i = appdb::app_for_id(*r.apps, app)) return r.apps->apps[std::size_t(*i)].name;
    return std::string(app);
}

// Trims white space and lowers the letters A to Z only: "  GIMP " becomes "gimp". Bytes of other
// letters pass through unchanged, which keeps UTF-8 text whole.
std::string lowered(std::string_view s) {
    std::string out(ostel::ucd::trim_white_space(s));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Each row is opened, given one control and closed by its own end; the two ends at the bottom
// close what section_open opened. A missing or extra end would shift the nesting of everything
// drawn after it. The state is only read: a change comes back as a Windows_Set message.
void windows_section(State& s, Ui& ui) {
    const Windows_Pane& w = s.windows;
    section_open(ui, "Windows", 1);
    row_open(s, ui, 501, "New windows",
             "Floating: windows open where they like, and you arrange them. Tiling: they share the screen "
             "automatically.");
    segmented(ui, w.layout, LAYOUT_LABELS, "New windows", Windows_Field::Layout);
    veska::end(ui);
    row_open(s, ui, 502, "Space between windows",
             std::format("{} px between tiled windows, and the same at the screen's edge.", w.gaps));
    slider(ui, w.gaps, 0, 40, 1, "Space between windows", Windows_Field::Gaps);
    veska::end(ui);
    row_open(s, ui, 503, "The main window's share",
             std::format("Tiling gives {}% of the screen to the window you're working in; the rest share what's "
                         "left.",
                         w.master));
    // From 30 in steps of 5, the slider stops at 30, 35 and so on up to 80; the default of 55 is
    // one of the stops.
    slider(ui, w.master, 30, 80, 5, "The main window's share", Windows_Field::Master);
    veska::end(ui);
    // The value is clamped because it indexes the array directly: a modifier of 7 would name Ctrl
    // instead of reading past the end.
    row_open(s, ui, 504, "The key for moving windows",
             std::format("Hold {} and drag anywhere in a window to move it, or drag with the right button to resize "
                         "it.",
                         MODIFIER_LABELS[std::size_t(std::clamp(w.modifier, 0, 2))]));
    segmented(ui, w.modifier, MODIFIER_LABELS, "The key for moving windows", Windows_Field::Modifier);
    veska::end(ui);
    row_open(s, ui, 505, "Tiling helper while you drag",
             "Dragging a window shows places to drop it. Off means dragging just moves the window.");
    segmented(ui, w.tiler, TILER_LABELS, "Tiling helper while you drag", Windows_Field::Tiler);
    veska::end(ui);
    row_open(s, ui, 506, "Focus follows the mouse",
             "A window takes the keyboard when the pointer is over it, without a click.");
    toggle(ui, w.ffm, "Focus follows the mouse", Windows_Field::Ffm);
    veska::end(ui);
    row_open(s, ui, 507, "Overview", "Every window at once, from the key, a swipe or the applet.");
    toggle(ui, w.overview, "Overview", Windows_Field::Overview);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void games_section(State& s, Ui& ui) {
    const Windows_Pane& w = s.windows;
    section_open(ui, "Games and video", 2);
    row_open(s, ui, 511, "Let the picture tear",
             "Tearing shows a frame the moment it's ready, which lowers the delay in fast games and can leave a "
             "visible seam.");
    segmented(ui, w.tearing, TEARING_LABELS, "Let the picture tear", Windows_Field::Tearing);
    veska::end(ui);
    row_open(s, ui, 512, "Match the screen's refresh to the game",
             "Variable refresh (FreeSync, G-Sync) on screens that have it. Some screens flicker with it on.");
    toggle(ui, w.vrr, "Match the screen's refresh to the game", Windows_Field::Vrr);
    veska::end(ui);
    row_open(s, ui, 513, "Tell apps when frames appear",
             "Games and video players use this to pace themselves. Leave it on unless something misbehaves.");
    toggle(ui, w.present, "Tell apps when frames appear", Windows_Field::Present);
    veska::end(ui);
    // Both selects below share this list, as they have the same screens and the same first entry.
    // Their tags tell on_screen which of the two was changed.
    std::vector<std::string_view> choices = screen_choices(w, "Wherever it asks");
    row_open(s, ui, 514, "Full-screen games open on", "Wherever they ask for, or always the screen you choose.");
    veska::select(ui, chosen_screen(w, w.game_out), choices, veska::handler_fn(on_screen),
                  {.width = 220, .label = "Full-screen games open on", .tag = std::uint64_t(Windows_Field::Game_Out)});
    veska::end(ui);
    row_open(s, ui, 515, "Older apps' main screen",
             "Apps that run through XWayland (Steam, some games) treat one screen as the main one.");
    veska::select(ui, chosen_screen(w, w.x_out), choices, veska::handler_fn(on_screen),
                  {.width = 220, .label = "Older apps' main screen", .tag = std::uint64_t(Windows_Field::X_Out)});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// The pane is taken as mutable here, unlike in the two sections above, because the name fields
// write straight into `space_texts`.
void workspaces_section(State& s, Ui& ui) {
    Windows_Pane& w = s.windows;
    section_open(ui, "Workspaces", 3);
    // This row only introduces the section, so it is closed without a control.
    row_open(s, ui, 521, "Your nine workspaces",
             "Name the ones you use, and give a workspace a screen of its own if you like. The rest stay numbered.");
    veska::end(ui);
    std::vector<std::string_view> choices = screen_choices(w, "Any screen");
    for (std::size_t i = 0; i < workspace_count; ++i) {
        // Keys 600 to 608, clear of the row numbers in the 500s.
        veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center}, 600 + i);
        veska::text(ui, std::to_string(i + 1), {.role = Text_Role::Label, .key = 1});
        std::string placeholder = std::format("Workspace {}", i + 1);
        std::string label = std::format("Workspace {}'s name", i + 1);
        // The field is handed a pointer to its text, so that text has to live in the pane's state
        // and not in this function. The tag brings the workspace's index back to on_name.
        veska::text_input(ui, {.value = &w.space_texts[i],
                               .placeholder = placeholder,
                               .on_change = veska::handler_fn(on_name),
                               .label = label,
                               .flex = 1,
                               .tag = i,
                               .key = 2});
        // A workspace's screen is matched by connector name alone, where chosen_screen also
        // accepts a token. An empty output, or a connector that isn't among the screens, leaves 0,
        // "Any screen".
        int home = 0;
        for (std::size_t k = 0; k < w.screens.size(); ++k)
            if (!w.spaces[i].output.empty() && w.screens[k].name == w.spaces[i].output) home = int(k) + 1;
        std::string screen_label = std::format("Workspace {}'s screen", i + 1);
        veska::select(ui, home, choices, veska::handler_fn(on_home),
                      {.width = 180, .label = screen_label, .tag = i, .key = 3});
        veska::end(ui);
        // Drawn after the row is closed, so the note is a sibling of the row and not a fourth item
        // in it. Its keys, 700 to 708, stay apart from those of the rows.
        if (w.space_refused[i])
            veska::text(ui, "A workspace's name can't hold “,” or “#”. The one before is kept.",
                        {.role = Text_Role::Caption, .muted = true, .key = 700 + i});
    }
    veska::end(ui);
    veska::end(ui);
}

void rules_section(State& s, Ui& ui) {
    const Rules& r = s.windows.rules;
    section_open(ui, "Window rules", 4);
    row_open(s, ui, 531, "Rules for particular apps",
             "An app can always open floating, tiled or full screen, go to a workspace of its own, or stay out of "
             "the taskbar.");
    // The message is fixed when the button is drawn, so it is boxed whole; no handler has to build
    // it from an event.
    veska::button(ui, "Add a rule…", boxed(Msg{Rules_Pick{true}}), {.variant = Button_Variant::Outline, .key = 3});
    veska::end(ui);
    if (r.refused)
        veska::text(ui, "That app's id can't be written as a rule.",
                    {.role = Text_Role::Caption, .muted = true, .key = 5});
    if (r.list.empty())
        veska::text(ui, "No rules yet. Most apps don't need one.",
                    {.role = Text_Role::Caption, .muted = true, .key = 6});
    // Rows are keyed past every workspace key (600 + 9) and the row numbers of the pane.
    for (std::size_t i = 0; i < r.list.size(); ++i) {
        // The buttons of a row carry the rule's position in the list, not its application id, so
        // their messages mean something only for the list as drawn.
        const Rule& rule = r.list[i];
        std::string name = app_name(r, rule.app);
        veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center}, 1000 + i);
        veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
        veska::text(ui, name, {.role = Text_Role::Label, .key = 1});
        // workspace_named gives an empty text for a workspace without a name, so the summary is
        // handed both the rule and whatever name there is.
        veska::text(ui, rule_summary(rule, workspace_named(s, rule.workspace)),
                    {.role = Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
        veska::button(ui, "Change", boxed(Msg{Rules_Open{int(i)}}),
                      {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 2});
        // Only the icon shows; the text with the app's name tells one row's button from the next
        // for whatever reads labels.
        veska::Node trash = veska::button(ui, "Remove the rule for " + name, boxed(Msg{Rules_Drop{int(i)}}),
                                          {.variant = Button_Variant::Ghost,
                                           .icon = veska::Icon::Trash,
                                           .icon_only = true,
                                           .size = veska::Button_Size::Small,
                                           .key = 3});
        veska::tooltip(ui, trash, "Remove this rule");
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// Draws the editor for the rule at `open`. The controls keep no copy of the rule: each change goes
// out as a Rules_Set message, and the next draw shows what the list then holds.
void rule_editor(State& s, Ui& ui) {
    const Rules& r = s.windows.rules;
    // -1 means closed, and an index past the end of the list counts as closed too, so the pointer
    // below is taken only for a rule that exists.
    bool open = r.open >= 0 && std::size_t(r.open) < r.list.size();
    const Rule* rule = open ? &r.list[std::size_t(r.open)] : nullptr;
    std::string title = rule ? "When " + app_name(r, rule->app) + " opens" : std::string();
    // The dialog is called whether open or not, with an empty title when closed. Everything after
    // it dereferences `rule`, so it depends on the early return when `open` is false. A click
    // outside doesn't dismiss this one.
    if (!veska::dialog(ui, open, boxed(Msg{Rules_Open{-1}}), title,
                       {.width = 520, .dismiss_outside = false, .key = 40}))
        return;
    // The upper part of every tag in the editor, undone by on_rule_set and on_rule_toggle. For
    // rule 2 it is 512, which makes its workspace tag 513. It must come after the return above,
    // since a closed editor's index can be -1.
    std::uint64_t base = std::uint64_t(r.open) * 256;
    // The key includes the rule's index, so the editors of two rules don't share one.
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 800 + std::uint64_t(r.open));
    // Draws the title and help of a setting and leaves the row open: its one end closes only the
    // inner column. The caller adds the control and then closes the row.
    auto line = [&](std::uint64_t key, std::string_view t, std::string_view help) {
        veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, key);
        veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
        veska::text(ui, t, {.role = Text_Role::Label, .key = 1});
        if (!help.empty()) veska::text(ui, help, {.role = Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
    };
    line(1, "How it opens", "Floating, tiled, or as big as the screen.");
    veska::segmented(ui, rule->open, OPEN_LABELS, veska::handler_fn(on_rule_set),
                     {.label = "How it opens", .tag = base + std::uint64_t(Rule_Field::Open)});
    veska::end(ui);
    // "Any workspace" fills place 0, so the index of each later entry equals its workspace number.
    std::vector<std::string> ws_text{"Any workspace"};
    for (std::size_t n = 1; n <= workspace_count; ++n) {
        const std::string& name = s.windows.spaces[n - 1].name;
        ws_text.push_back(name.empty() ? std::to_string(n) : std::format("{} · {}", n, name));
    }
    // These are views into `ws_text`, which therefore must not grow or go away before the select
    // has been drawn.
    std::vector<std::string_view> ws(ws_text.begin(), ws_text.end());
    // Only a single digit from 1 to 9 selects a workspace: "4" gives '4' - '0' = 4. An empty text
    // or something like "12" shows as "Any workspace", and the rule itself keeps its text.
    int ws_sel = rule->workspace.size() == 1 && rule->workspace[0] >= '1' && rule->workspace[0] <= '9'
                     ? rule->workspace[0] - '0'
                     : 0;
    line(2, "Workspace", "Send it to one of your nine, wherever you are.");
    veska::select(ui, ws_sel, ws, veska::handler_fn(on_rule_set),
                  {.width = 200, .label = "Workspace", .tag = base + std::uint64_t(Rule_Field::Workspace)});
    veska::end(ui);
    line(3, "Where it sits", "Only for a window that opens floating.");
    // PLACE_LABELS runs parallel to PLACE_KEYS, so the index chosen here is also the index of the
    // word for the file.
    veska::select(ui, rule->place, PLACE_LABELS, veska::handler_fn(on_rule_set),
                  {.width = 200, .label = "Where it sits", .tag = base + std::uint64_t(Rule_Field::Place)});
    veska::end(ui);
    struct Flag {
        std::uint64_t key;
        std::string_view title, help;
        bool on;
        Rule_Field field;
    };
    // The keys 10 to 13 sit between the rows 1 to 3 above and the button row at 20, as all of them
    // share one parent.
    const Flag flags[] = {
        {10, "Take me to it", "Switch to its workspace when it opens.", rule->follow, Rule_Field::Follow},
        {11, "Keep it out of the taskbar", "For little windows that aren't really apps.", rule->skip_taskbar,
         Rule_Field::Skip_Taskbar},
        {12, "No shadow", "", rule->no_shadow, Rule_Field::No_Shadow},
        {13, "Square corners", "", rule->no_round, Rule_Field::No_Round},
    };
    for (const Flag& f : flags) {
        line(f.key, f.title, f.help);
        veska::toggle(ui, f.on, f.title, veska::handler_fn(on_rule_toggle),
                      {.hide_label = true, .tag = base + std::uint64_t(f.field)});
        veska::end(ui);
    }
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 20);
    // This doesn't remove the rule at once; it marks it as the one to ask about, and
    // rule_drop_dialog puts the question.
    veska::button(ui, "Remove this rule", boxed(Msg{Rules_Drop{r.open}}), {.variant = Button_Variant::Ghost, .key = 1});
    veska::spacer(ui, 0, 2);
    veska::button(ui, "Done", boxed(Msg{Rules_Open{-1}}), {.variant = Button_Variant::Primary, .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// Asks before a rule is removed. As in the editor, an index outside the list counts as closed, and
// the lines after the dialog need `rule` to be set.
void rule_drop_dialog(State& s, Ui& ui) {
    const Rules& r = s.windows.rules;
    bool open = r.drop >= 0 && std::size_t(r.drop) < r.list.size();
    const Rule* rule = open ? &r.list[std::size_t(r.drop)] : nullptr;
    std::string name = rule ? app_name(r, rule->app) : std::string();
    if (!veska::dialog(ui, open, boxed(Msg{Rules_Drop{-1}}), "Remove the rule for " + name + "?",
                       {.width = 420, .key = 41}))
        return;
    veska::text(ui, rule_summary(*rule, workspace_named(s, rule->workspace)), {.role = Text_Role::Body, .key = 1});
    veska::text(ui, name + " will open however it asks to, like any other app.",
                {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 3);
    // The default button is the one that changes nothing, so accepting the default can't delete a
    // rule.
    veska::button(ui, "Keep it", boxed(Msg{Rules_Drop{-1}}),
                  {.variant = Button_Variant::Ghost, .is_default = true, .key = 1});
    // The message carries no index; the rule meant is the one `drop` points at while the question
    // is open.
    veska::button(ui, "Remove", boxed(Msg{Rules_Drop_Do{}}), {.variant = Button_Variant::Danger, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// Typing needs no change of state here: the field has already edited `pick_text`, and the picker
// filters by it afresh at each draw.
Msg on_pick_search(const veska::Ev<std::string_view>&) {
    return no_change;
}

// Lists apps to make a rule for: first those with a window open, then the scanned ones. The rules
// are taken as mutable because the search field edits `pick_text` and the focus request is cleared
// here.
void picker(State& s, Ui& ui) {
    Rules& r = s.windows.rules;
    if (!veska::dialog(ui, r.picking, boxed(Msg{Rules_Pick{false}}), "Which app?", {.width = 520, .key = 42})) return;
    veska::text_input(ui, {.value = &r.pick_text,
                           .placeholder = "Search your apps",
                           .on_change = veska::handler_fn(on_pick_search),
                           .label = "Which app?",
                           .on_cancel = boxed(Msg{Rules_Pick{false}}),
                           .focus = r.pick_focus,
                           .key = 1});
    // The request for focus is good for one draw. Left set, it would be made again at every draw.
    r.pick_focus = false;
    std::string query = lowered(veska::text_view(r.pick_text));
    veska::scroll(ui, {.align = Align::Stretch, .height = 320}, 2);
    // The ids offered so far. They keep an app from appearing twice, and their number also drives
    // the limit below.
    std::vector<std::string> listed;
    std::uint64_t key = 1;
    // Each button carries the id, not the label, as the id is what a rule is written with. The key
    // counts up only for buttons really drawn, so keys stay unique across both loops.
    auto add = [&](const std::string& id, const std::string& label, const std::string& detail) {
        veska::button(ui, label + " — " + detail, boxed(Msg{Rules_Add{carry_in_view(id)}}),
                      {.variant = Button_Variant::Ghost, .key = key++});
        listed.push_back(id);
    };
    for (const veska::Toplevel_Info& t : veska::known_toplevels()) {
        // A window without an id can't be matched by a rule, and several windows of one app should
        // give one entry.
        if (t.app_id.empty() || std::ranges::find(listed, t.app_id) != listed.end()) continue;
        std::string label = app_name(r, t.app_id);
        if (!query.empty() && lowered(label).find(query) == std::string::npos) continue;
        add(t.app_id, label, "open now");
    }
    if (r.apps)
        for (const appdb::App& a : r.apps->apps) {
            // The open windows count towards the 60 too: with 5 of them listed, at most 55 scanned
            // apps follow. Entries the search filters out don't count, so typing can bring up apps
            // further down the list.
            if (listed.size() >= 60) break;
            // The window class is preferred to the app's own id, which serves only when there is
            // no class. The next line compares the result with the ids of open windows, so an app
            // listed as "open now" isn't offered again under the same id.
            std::string id = a.wm_class.empty() ? a.id : a.wm_class;
            if (std::ranges::find(listed, id) != listed.end()) continue;
            if (!query.empty() && a.name_lower.find(query) == std::string::npos) continue;
            add(id, a.name, id);
        }
    // With no search typed, an empty list is taken to mean the scan is still under way; with one,
    // that nothing fits. Key 1 is free here because no button was drawn.
    if (listed.empty())
        veska::text(ui, query.empty() ? "Reading your apps…" : "Nothing matching.",
                    {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// The sections come in the order they appear on the page and the three dialogs last, outside any
// section. Each dialog function returns early while its dialog is closed, so all three are called
// at every draw.
void windows_view(State& s, veska::Ui& ui) {
    windows_section(s, ui);
    games_section(s, ui);
    workspaces_section(s, ui);
    rules_section(s, ui);
    rule_editor(s, ui);
    rule_drop_dialog(s, ui);
    picker(s, ui);
}

}  // namespace veska_settings
