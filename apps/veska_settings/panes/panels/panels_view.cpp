// The Panels pane's view: the layouts with their cards and the earlier layouts, the
// question while a layout is on trial, the list of bars, the dialog that adds one, and the
// editor of the selected bar with its applet chooser and applet options.
#include <algorithm>
#include <cmath>
#include <format>
#include <optional>
#include <span>

#include "apps/conf/conf.hpp"
#include "apps/panelviews/panelviews.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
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

// Keys of the pane's parts beside the row numbers the search leads to.
constexpr std::uint64_t layout_section = 30, panels_section = 1, bars_list = 201, layouts_dialog = 40,
                        keep_dialog = 41, add_dialog = 42;
// The number row_open gets for "Try a layout". The pane's other rows give theirs inline, from 202
// to 218 with 314 and 414 for the later zones and 900 up for applet options, so a new row needs a
// number outside those.
constexpr int try_row = 217;

// For the kinds that need no stamp: `gen` and `snapshot` stay 0. Only Try gives an index, the
// preset's.
Msg layout_msg(Panel_Layout_Kind kind, int index = 0) {
    return Msg{Panel_Layout{.kind = kind, .index = index}};
}
// Restore and Forget name the earlier layout by its stamp.
Msg layout_named(Panel_Layout_Kind kind, const std::string& name) {
    return Msg{Panel_Layout{.kind = kind, .snapshot = carry_in_view(name)}};
}

// The style is tested before the edge, so a dock is "Dock" wherever it sits. The table follows the
// order of panelconf::Edge, the same as EDGES in where_section, and the remainder keeps the index
// inside it.
std::string bar_title(const panelconf::Bar& b) {
    if (b.style == panelconf::Style::Dock) return "Dock";
    static constexpr std::string_view by_edge[] = {"Top panel", "Bottom panel", "Left panel", "Right panel"};
    return std::string(by_edge[std::size_t(b.edge) % 4]);
}

// A bar's `outputs` is "all", "primary" or the name of one screen, and a name is shown as it is
// written.
std::string screens_phrase(const std::string& outputs) {
    if (outputs == "all") return "every screen";
    if (outputs == "primary") return "the main screen";
    return outputs;
}

// Changes only the ASCII capitals and leaves other bytes alone, so UTF-8 text stays whole but "É"
// keeps its case. The applet search puts both the query and the catalogue's words through it.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// `earlier` only chooses the help text: earlier layouts are mentioned when there is at least one
// to go back to.
void layout_section_view(State& s, Ui& ui, bool earlier) {
    const Panels_Pane& p = s.panels;
    section_open(ui, "Layout", layout_section);
    row_open(s, ui, try_row, "Try a layout",
             earlier ? "A whole arrangement of bars in one go, or one you had before. Yours are kept first."
                     : "A whole arrangement of bars in one go. Yours are kept first, and come back unless you keep "
                       "the new ones.");
    // Disabled while a layout is on trial, so a second one can't be started from here before the
    // first is kept or undone.
    veska::button(ui, "Choose a layout…", boxed(layout_msg(Panel_Layout_Kind::Open)),
                  {.variant = Button_Variant::Secondary, .disabled = !p.trial_snapshot.empty(), .key = 3});
    veska::end(ui);
    if (!p.layout_message.empty())
        veska::text(ui, p.layout_message,
                    {.role = Text_Role::Caption, .color = ui.tree.theme.color.danger, .key = 5});
    // section_open leaves two containers open and row_open one. The row was ended above, before
    // the message, so these two ends close the section; each section below ends the same way.
    veska::end(ui);
    veska::end(ui);
}

// Here `i` is both the panelconf::Preset and the row of preset_titles and preset_about, so those
// tables must keep the order of the enum. Card keys start at 1.
void preset_card(Ui& ui, std::size_t i) {
    const veska::Theme& th = ui.tree.theme;
    veska::Node card = veska::column(
        ui,
        {.gap = veska::Space(6.0f), .padding = veska::Space(10.0f), .width = 168, .height = 206, .bg = th.color.fill,
         .radius = 12},
        i + 1);
    panelviews::layout_diagram(ui, panelconf::Preset(i), 1);
    veska::text(ui, panelconf::preset_titles[i], {.role = Text_Role::Label, .key = 2});
    veska::text(ui, panelconf::preset_about[i], {.role = Text_Role::Caption, .muted = true, .key = 3});
    std::string label = std::format("Try the {} layout", panelconf::preset_titles[i]);
    // The whole card is the button, rather than a control inside it, and its label says what a
    // click does, as in "Try the … layout" with the preset's title.
    veska::clickable(ui, card, {.on_click = boxed(layout_msg(Panel_Layout_Kind::Try, int(i))), .label = label});
    veska::end(ui);
}

// One earlier layout: what it was taken before, when, and its buttons. `before` is empty when no
// change was recorded with it, and then the row says just "Your panels".
void earlier_row(State& s, Ui& ui, const panelconf::Snapshot& snap, std::size_t i, const std::string& now) {
    const Panels_Pane& p = s.panels;
    veska::row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center}, 100 + i);
    veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
    veska::text(ui, snap.before.empty() ? std::string("Your panels") : "Before " + snap.before,
                {.role = Text_Role::Label, .key = 1});
    veska::text(ui, panels_stamp_text(snap.name, now), {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    // Compared by stamp and not by position, so the question stays with its own layout when the
    // list gets longer or shorter. The other rows keep their Restore and Forget buttons meanwhile.
    if (p.forget_asked == snap.name) {
        // Forgetting is for good: the row asks first.
        veska::text(ui, "Forget it for good?", {.role = Text_Role::Caption, .key = 5});
        veska::button(ui, "Keep it", boxed(layout_msg(Panel_Layout_Kind::Forget_Cancel)),
                      {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 6});
        // This message carries no stamp, unlike Forget_Ask below: the layout meant is the one held
        // in forget_asked, and this button shows only in that layout's row.
        veska::button(ui, "Forget", boxed(layout_msg(Panel_Layout_Kind::Forget)),
                      {.variant = Button_Variant::Danger, .size = veska::Button_Size::Small, .key = 7});
    } else {
        veska::button(ui, "Restore", boxed(layout_named(Panel_Layout_Kind::Restore, snap.name)),
                      {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 3});
        veska::button(ui, "Forget", boxed(layout_named(Panel_Layout_Kind::Forget_Ask, snap.name)),
                      {.variant = Button_Variant::Ghost,
                       .icon = veska::Icon::Trash,
                       .icon_only = true,
                       .size = veska::Button_Size::Small,
                       .key = 4});
    }
    veska::end(ui);
}

// veska::dialog returns false while the dialog is closed, and then nothing was opened and nothing
// may be ended. Once it returns true, the last end of the function belongs to it. The other
// dialogs here follow the same pattern.
void layouts_dialog_view(State& s, Ui& ui, const std::vector<panelconf::Snapshot>& earlier) {
    const Panels_Pane& p = s.panels;
    if (!veska::dialog(ui, p.layouts_open, boxed(layout_msg(Panel_Layout_Kind::Shut)), "Choose a layout",
                       {.width = 572, .key = layouts_dialog}))
        return;
    // Only the cards and the earlier layouts scroll. The row with Close is outside this container,
    // so it stays in reach however long the list grows.
    veska::scroll(ui, {.gap = Space_Token::sm, .align = Align::Stretch, .max_height = 520}, 1);
    veska::text(ui, "Your panels are kept first, and come back unless you keep the new ones.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space(10.0f)}, 2);
    for (std::size_t i = 0; i < panelconf::preset_count; ++i) preset_card(ui, i);
    veska::end(ui);
    if (!earlier.empty()) {
        veska::text(ui, "Earlier layouts", {.role = Text_Role::Label, .key = 3});
        veska::text(ui, "Your panels as they were before each change here, the newest first.",
                    {.role = Text_Role::Caption, .muted = true, .key = 4});
        veska::column(ui, {.align = Align::Stretch}, 5);
        // Taken once for the whole list, so all the rows agree on which day is today even if
        // midnight passes while they are drawn.
        std::string now = panelconf::snapshot_stamp();
        for (std::size_t i = 0; i < earlier.size(); ++i) earlier_row(s, ui, earlier[i], i, now);
        veska::end(ui);
    }
    veska::end(ui);
    veska::row(ui, {.justify = veska::Justify::End}, 2);
    veska::button(ui, "Close", boxed(layout_msg(Panel_Layout_Kind::Shut)), {.variant = Button_Variant::Ghost, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

// Open for as long as trial_snapshot is set, with no flag of its own. Dismissing it sends Back,
// the same as "Go back", so the new layout is kept only by pressing the Keep button.
void keep_dialog_view(State& s, Ui& ui) {
    const Panels_Pane& p = s.panels;
    if (!veska::dialog(ui, !p.trial_snapshot.empty(), boxed(layout_msg(Panel_Layout_Kind::Back)), "Keep this layout?",
                       {.width = 420, .key = keep_dialog}))
        return;
    // The view only shows the number; the counting down is done through the Tick messages, which
    // carry the trial's `gen`.
    veska::text(ui, std::format("Going back to your panels as they were in {} s.", p.trial_seconds),
                {.role = Text_Role::Body, .key = 1});
    veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
    veska::button(ui, "Go back", boxed(layout_msg(Panel_Layout_Kind::Back)), {.variant = Button_Variant::Ghost, .key = 1});
    veska::button(ui, std::format("Keep {}", p.trial_title), boxed(layout_msg(Panel_Layout_Kind::Keep)),
                  {.variant = Button_Variant::Primary, .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

void bars_section(State& s, Ui& ui) {
    const Panels_Pane& p = s.panels;
    const veska::Theme& th = ui.tree.theme;
    section_open(ui, "Your panels", panels_section);
    // The list is the search's target: lit and brought into view while it is pointed at.
    bool lit = s.row == int(bars_list);
    // The list is no row_open row, so it does its own lighting, and its key doubles as the row
    // number that s.row is compared with.
    veska::Node list = veska::column(
        ui, {.align = Align::Stretch, .bg = lit ? th.color.primary_container : veska::Color{}, .radius = th.radius.md},
        bars_list);
    if (lit) keep_in_view(ui, list);
    for (std::size_t i = 0; i < p.bars.size(); ++i) {
        const panelconf::Bar& b = p.bars[i];
        bool dock = b.style == panelconf::Style::Dock;
        // For example "48 px · the main screen" for a bar of size 48 whose outputs is "primary".
        std::string detail = std::format("{} px · {}", b.size, screens_phrase(b.outputs));
        // Panel_Pick carries the position in p.bars, which is the order of panels.conf, while the
        // key is that position plus one.
        veska::list_row(ui, bar_title(b),
                        {.on_click = boxed(Msg{Panel_Pick{int(i)}}),
                         .icon = dock ? veska::Icon::Layout_Grid : veska::Icon::Panel_Left,
                         .detail = detail,
                         .selected = int(i) == p.bar_selected,
                         .key = i + 1});
    }
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center}, 2);
    veska::button(ui, "Add a panel…", boxed(Msg{Panel_Add_Open{true}}),
                  {.variant = Button_Variant::Ghost, .icon = veska::Icon::Plus, .key = 1});
    // With a single bar there is no Remove button, so the last one can't be removed from here. The
    // range test comes before the indexing because the selection can be outside an empty list. The
    // label reads, say, "Remove the bottom panel".
    if (p.bars.size() > 1 && p.bar_selected >= 0 && std::size_t(p.bar_selected) < p.bars.size())
        veska::button(ui, "Remove the " + lowered(bar_title(p.bars[std::size_t(p.bar_selected)])),
                      boxed(Msg{Panel_Remove{}}), {.variant = Button_Variant::Ghost, .icon = veska::Icon::Trash, .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// ---- the editor of the selected bar ----

using Labels = std::span<const std::string_view>;

// One handler for every control that picks from a list of labels: the tag says which Panel_Field,
// the value is the position of the label. Choosing "Left" for the edge arrives with tag 1 and
// value 2, and becomes Panel_Set{Edge, 2}.
Msg on_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Panel_Set{Panel_Field(ev.tag), int(ev.value)}};
}
// The same tag scheme for the switches, with on and off sent as 1 and 0 because Panel_Set holds an
// int.
Msg on_toggle(const veska::Ev<bool>& ev) {
    return Msg{Panel_Set{Panel_Field(ev.tag), ev.value ? 1 : 0}};
}
Msg on_size(const veska::Ev<float>& ev) {
    return Msg{Panel_Size{int(std::floor(ev.value + 0.5f))}};
}
// The value is a position in LAUNCHER_STYLES, which is also the meaning of launcher_style: 0 the
// search box, 1 the pinned apps.
Msg on_style(const veska::Ev<std::int64_t>& ev) {
    return Msg{Launcher_Style_Set{int(ev.value)}};
}
// Here the tag is a row of panelconf::applet_options(), not a Panel_Field, so these two handlers
// must not be mixed up with on_choice and on_toggle.
Msg on_option_toggle(const veska::Ev<bool>& ev) {
    return Msg{Panel_Option{int(ev.tag), ev.value ? 1 : 0}};
}
// The value is the position in the option's `labels`, which runs parallel to its `values`.
Msg on_option_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Panel_Option{int(ev.tag), int(ev.value)}};
}
// The typed text is not in the message: the field is bound to applet_search, and applet_chooser
// reads the query from there each time it is drawn.
Msg on_search(const veska::Ev<std::string_view>&) {
    return Msg{Panel_Applet{.kind = Panel_Applet_Kind::Search}};
}

constexpr float control_width = 230;

// `selected` is a position in `labels`. Most callers pass an enum cast to int, so their labels
// must stand in the order of that enum. The tag is what on_choice turns back into the field.
void segmented(Ui& ui, int selected, Labels labels, Panel_Field f, std::string_view label = {}) {
    veska::segmented(ui, selected, labels, veska::handler_fn(on_choice),
                     {.label = label, .width = control_width, .tag = std::uint64_t(f)});
}
// The label is hidden because the row around the switch already shows the same words as its title.
void toggle(Ui& ui, bool on, std::string_view label, Panel_Field f) {
    veska::toggle(ui, on, label, veska::handler_fn(on_toggle), {.hide_label = true, .tag = std::uint64_t(f)});
}

// The pair of the bar's options with exactly this key, trimmed; nullopt without one.
std::optional<std::string_view> pair_value(const panelconf::Bar& b, std::string_view key) {
    // The first pair wins when a key is there twice. A pair with an empty value gives an empty
    // view, which is not the same as nullopt for a key that is missing.
    for (const panelconf::Option& o : b.options)
        if (o.key == key) return ostel::ucd::trim_white_space(o.value);
    return std::nullopt;
}

// Goes by the edge alone, so a dock at the left or right counts too. It decides wording; which
// options and defaults a bar gets is asked of panelconf::side_bar instead.
bool on_side(const panelconf::Bar& b) {
    return b.edge == panelconf::Edge::Left || b.edge == panelconf::Edge::Right;
}

// Zones are numbered from the start of the bar to its end, so zone 0 is "Left" on a bar along the
// top and "Top" on one down the side. The tables have three entries and the index is not checked.
std::string_view zone_heading(const panelconf::Bar& b, panelconf::Zone z) {
    static constexpr std::string_view across[] = {"Left", "Centre", "Right"};
    static constexpr std::string_view down[] = {"Top", "Middle", "Bottom"};
    return (on_side(b) ? down : across)[std::size_t(z)];
}

// An id that isn't in the catalogue is shown as itself, so such an applet can still be seen, moved
// and removed. The result may then point into the id passed in, which has to outlive it.
std::string_view applet_title(std::string_view id) {
    const panelconf::Catalogue_Row* r = panelconf::catalogue_row(id);
    return r ? r->name : id;
}

// Whether an option row of the table applies to this bar.
bool applies(const panelconf::Applet_Option& o, const panelconf::Bar& b) {
    return !o.side_only || panelconf::side_bar(b);
}

// Must agree with what applet_options_dialog draws, or the settings button would open an empty
// dialog. The launcher is let through without a look at the table because its dialog has the "How
// it opens" row, which is not a table row.
bool has_settings(const panelconf::Bar& b, std::string_view id) {
    if (!panelconf::catalogue_row(id)) return false;
    if (id == "launcher") return true;
    return std::ranges::any_of(panelconf::applet_options(),
                               [&](const panelconf::Applet_Option& o) { return o.applet == id && applies(o, b); });
}

// The position in MAGNIFY: 0 off, 1 a little, 2 a lot. A missing `magnify` compares unequal to
// "true", so it counts as off.
int magnify_shown(const panelconf::Bar& b) {
    if (pair_value(b, "magnify") != "true") return 0;
    auto most = pair_value(b, "magnify_max");
    if (!most) return 1;
    // A test of the text, not of a number: "1.5" and "1.50" have a 5 in third place and give 1,
    // while "1.8" gives 2. The length is checked first so that the third character exists.
    return most->size() >= 3 && most->starts_with("1.") && (*most)[2] == '5' ? 1 : 2;
}

// The label tables for kind, edge, length and alignment are indexed by the bar's own enums, so
// their order is that of the enums and can't be changed for looks.
void where_section(State& s, Ui& ui, const panelconf::Bar& b) {
    static constexpr std::string_view KINDS[] = {"Bar", "Dock"};
    static constexpr std::string_view EDGES[] = {"Top", "Bottom", "Left", "Right"};
    static constexpr std::string_view LENGTHS[] = {"Fills the edge", "Fits its applets"};
    static constexpr std::string_view ALIGNS[] = {"Start", "Centre", "End"};
    static constexpr std::string_view CORNERS[] = {"Rounded", "Square"};
    static constexpr std::string_view BACKGROUNDS[] = {"The theme's", "Dark"};
    section_open(ui, "Where it is", 2);
    row_open(s, ui, 202, "Kind", "A dock floats and fits its applets; a bar fills its edge.");
    segmented(ui, int(b.style), KINDS, Panel_Field::Kind, "Kind");
    veska::end(ui);
    row_open(s, ui, 203, "Edge");
    segmented(ui, int(b.edge), EDGES, Panel_Field::Edge, "Edge");
    veska::end(ui);
    row_open(s, ui, 204, "Screens", "Which screens it appears on.");
    std::span<const veska::Screen> outs = veska::known_outputs();
    // The two fixed entries come first, so a known screen j stands at position j + 2: the second
    // screen is at 3. That position is what on_choice sends as the value of Screens, so whatever
    // reads it must count the same way.
    std::vector<std::string_view> screens = {"Every screen", "The main screen"};
    int chosen = b.outputs == "primary" ? 1 : 0;
    for (std::size_t j = 0; j < outs.size(); ++j) {
        // A screen is listed by its description, or by its name when it has none, but it is
        // matched by name below because the name is what `outputs` holds.
        screens.push_back(outs[j].description.empty() ? std::string_view(outs[j].name)
                                                      : std::string_view(outs[j].description));
        if (b.outputs == outs[j].name) chosen = int(j) + 2;
    }
    veska::select(ui, chosen, screens, veska::handler_fn(on_choice),
                  {.width = control_width, .label = "Screens", .tag = std::uint64_t(Panel_Field::Screens)});
    veska::end(ui);
    row_open(s, ui, 205, "Length");
    segmented(ui, int(b.length), LENGTHS, Panel_Field::Length, "Length");
    veska::end(ui);
    // A bar that fills its edge has no room to sit at the start, centre or end, so the row is
    // there only for one that fits its applets.
    if (b.length == panelconf::Length::Fit) {
        row_open(s, ui, 206, "Where along the edge");
        segmented(ui, int(b.align), ALIGNS, Panel_Field::Align, "Where along the edge");
        veska::end(ui);
    }
    row_open(s, ui, 207, "Floating", "A margin all round it, and a shadow.");
    toggle(ui, b.floating, "Floating", Panel_Field::Floating);
    veska::end(ui);
    row_open(s, ui, 208, "Corners");
    // Turned round from the flag: "Rounded" is the first label, so a rounded bar is position 0 and
    // a square one 1, and the value sent back has the same sense.
    segmented(ui, b.rounded ? 0 : 1, CORNERS, Panel_Field::Corners, "Corners");
    veska::end(ui);
    row_open(s, ui, 209, "Keep windows clear of it", "Off lets windows go under it.");
    toggle(ui, b.exclusive, "Keep windows clear of it", Panel_Field::Exclusive);
    veska::end(ui);
    if (b.style == panelconf::Style::Bar) {
        row_open(s, ui, 218, "Background",
                 "Dark: see-through and dark whatever the theme, the wallpaper showing through.");
        // Read from the bar's option pairs, not from a field of its own. A missing pair, or any
        // value but "dark", shows as the theme's.
        segmented(ui, pair_value(b, "background") == "dark" ? 1 : 0, BACKGROUNDS, Panel_Field::Background,
                  "Background");
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void size_section(State& s, Ui& ui, const panelconf::Bar& b) {
    static constexpr std::string_view ROWS[] = {"1", "2", "3"};
    static constexpr std::string_view MAGNIFY[] = {"Off", "A little", "A lot"};
    bool dock = b.style == panelconf::Style::Dock, side = on_side(b);
    section_open(ui, "Size", 3);
    row_open(s, ui, 210, dock ? "Icon size" : "Size", std::format("{} px", b.size));
    // The limits depend on the style: the table is indexed by panelconf::Style, so a dock and a
    // bar each have their own least and most.
    panelconf::Size_Range r = panelconf::size_range[std::size_t(b.style)];
    veska::slider(ui, float(b.size), float(r.least), float(r.most), veska::handler_fn(on_size),
                  {.step = 2, .width = control_width, .label = "Size"});
    veska::end(ui);
    row_open(s, ui, 211, side ? "Applets per row" : "Rows",
             side ? "How many applets sit beside each other." : "How many rows of applets it has.");
    // A `lanes` of 0 means not set, and stands for 2 on a side bar and 1 elsewhere. The clamp
    // keeps to the three labels and the 1 taken off makes a position: an unset side bar gives 2,
    // then position 1, the label "2"; a value of 5 gives 3, then position 2.
    int lanes = b.lanes != 0 ? b.lanes : panelconf::side_bar(b) ? 2 : 1;
    segmented(ui, std::clamp(lanes, 1, 3) - 1, ROWS, Panel_Field::Rows, "Rows");
    veska::end(ui);
    if (dock) {
        row_open(s, ui, 212, "Magnify", "Icons grow as the pointer passes over them.");
        segmented(ui, magnify_shown(b), MAGNIFY, Panel_Field::Magnify, "Magnify");
        veska::end(ui);
    }
    if (panelconf::side_bar(b)) {
        row_open(s, ui, 216, "Launcher and Control Centre as squares",
                 "At the two ends of the bar, framing it: the launcher first, the Control Centre last.");
        // On unless the pair says "plain": with no `ends` pair the nullopt compares unequal, so
        // the squares are the default.
        toggle(ui, pair_value(b, "ends") != "plain", "Launcher and Control Centre as squares", Panel_Field::Ends);
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void hiding_section(State& s, Ui& ui, const panelconf::Bar& b) {
    static constexpr std::string_view HIDE[] = {"Never", "When a window would cover it", "Always"};
    section_open(ui, "Hiding", 4);
    row_open(s, ui, 213, "Hide it at its edge", "It comes back when the pointer reaches the edge.");
    // The position is the bar's autohide value itself, so HIDE keeps the order of that enum. The
    // choice goes through on_choice with the Hide tag, like the segmented controls.
    veska::select(ui, int(b.autohide), HIDE, veska::handler_fn(on_choice),
                  {.width = control_width, .label = "Hide it at its edge", .tag = std::uint64_t(Panel_Field::Hide)});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// Returns the button's node so that the caller can hang a tooltip on it. The label is given even
// though only the icon is drawn.
veska::Node small_icon(Ui& ui, std::string_view label, veska::Icon icon, Msg m, bool disabled, std::uint64_t key) {
    return veska::button(ui, label, boxed(std::move(m)),
                         {.variant = Button_Variant::Ghost,
                          .disabled = disabled,
                          .icon = icon,
                          .icon_only = true,
                          .size = veska::Button_Size::Small,
                          .key = key});
}

// Up and Down treat the three zones as one run: an applet at the end of its zone goes on into the
// next one. Messages name an applet by zone and by its position within that zone.
void applets_section(State& s, Ui& ui, const panelconf::Bar& b) {
    using panelconf::Zone;
    section_open(ui, "What's on it", 5);
    for (std::size_t zi = 0; zi < 3; ++zi) {
        Zone z = Zone(zi);
        // Rows 214, 314 and 414. The row is only the zone's heading and is ended at once; the
        // applets follow it as rows of their own.
        row_open(s, ui, int(214 + 100 * zi), zone_heading(b, z));
        veska::end(ui);
        const std::vector<std::string>& ids = b.zone(z);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string& id = ids[i];
            std::string_view title = applet_title(id);
            int index = int(i);
            // Row keys are 5000 up, a hundred for each zone: the third applet of the middle zone
            // has 5102. They stay distinct while a zone has no more than 100 applets, and clear of
            // the 6000s and 7000s used below.
            veska::row(ui, {.gap = Space_Token::xs, .padding = Space_Token::sm, .align = Align::Center},
                       5000 + 100 * zi + i);
            veska::text(ui, title, {.role = Text_Role::Body, .flex = 1, .key = 1});
            // Only the very first applet of the first zone can't go up. The first of a later zone
            // can, and the tooltip below then names the zone it moves to.
            veska::Node up = small_icon(ui, std::format("Move {} up", title), veska::Icon::Arrow_Up,
                                        Msg{Panel_Applet{Panel_Applet_Kind::Up, z, index}}, zi == 0 && i == 0, 2);
            if (zi > 0 && i == 0)
                veska::tooltip(ui, up, std::format("Move to {}", lowered(std::string(zone_heading(b, Zone(zi - 1))))));
            bool last = i + 1 == ids.size();
            // The mirror of Up: only the last applet of the last zone can't go down. An applet
            // alone in the middle zone is both first and last, so it gets both tooltips.
            veska::Node down = small_icon(ui, std::format("Move {} down", title), veska::Icon::Arrow_Down,
                                          Msg{Panel_Applet{Panel_Applet_Kind::Down, z, index}}, zi == 2 && last, 3);
            if (zi < 2 && last)
                veska::tooltip(ui, down,
                               std::format("Move to {}", lowered(std::string(zone_heading(b, Zone(zi + 1))))));
            if (has_settings(b, id)) {
                // Options names the applet by id, not by place, because options_applet remembers
                // the id and the dialog goes on showing that applet after it has been moved.
                veska::Node opts = small_icon(
                    ui, std::format("{} settings", title), veska::Icon::Sliders_Horizontal,
                    Msg{Panel_Applet{.kind = Panel_Applet_Kind::Options, .id = carry_in_view(id)}}, false, 4);
                veska::tooltip(ui, opts, std::format("{} settings", title));
            }
            small_icon(ui, std::format("Remove {}", title), veska::Icon::X,
                       Msg{Panel_Applet{Panel_Applet_Kind::Remove, z, index}}, false, 5);
            veska::end(ui);
        }
        if (ids.empty())
            veska::text(ui, "Nothing yet.", {.role = Text_Role::Caption, .muted = true, .key = 6000 + zi});
        // The zone travels with Open, and the chooser reads it from applet_chooser_zone once it is
        // open. This button is drawn for an empty zone too.
        veska::button(ui, "Add an applet…", boxed(Msg{Panel_Applet{.kind = Panel_Applet_Kind::Open, .zone = z}}),
                      {.variant = Button_Variant::Ghost,
                       .icon = veska::Icon::Plus,
                       .size = veska::Button_Size::Small,
                       .key = 7000 + zi});
    }
    veska::end(ui);
    veska::end(ui);
}

constexpr std::string_view LAUNCHER_STYLES[] = {"Search box", "Pinned apps"};

// Drawn in the launcher's own section and again in the launcher applet's options, with the same
// row number and the same launcher_style, so both show one setting.
void launcher_row(State& s, Ui& ui, std::string_view help) {
    row_open(s, ui, 215, "How it opens", help);
    veska::select(ui, s.panels.launcher_style, LAUNCHER_STYLES, veska::handler_fn(on_style),
                  {.width = control_width, .label = "How the launcher opens"});
    veska::end(ui);
}

// Takes no bar, since the launcher's style is one for all the panels.
void launcher_section(State& s, Ui& ui) {
    section_open(ui, "The launcher", 6);
    launcher_row(s, ui,
                 "Search box: one in the middle of the screen. Pinned apps: a menu of your apps from the launcher "
                 "button.");
    veska::end(ui);
    veska::end(ui);
}

// Unlike the views that take the pane as const, this one needs it writable: the text field is
// handed a pointer to applet_search.
void applet_chooser(State& s, Ui& ui, const panelconf::Bar& b) {
    Panels_Pane& p = s.panels;
    std::string title =
        std::format("Add an applet to the {}", lowered(std::string(zone_heading(b, p.applet_chooser_zone))));
    if (!veska::dialog(ui, p.applet_chooser_open, boxed(Msg{Panel_Applet{.kind = Panel_Applet_Kind::Close}}), title,
                       {.width = 460, .key = 43}))
        return;
    veska::text_input(ui, {.value = &p.applet_search,
                           .placeholder = "Search applets",
                           .on_change = veska::handler_fn(on_search),
                           .label = "Search applets",
                           .key = 1});
    // Trimmed and lowered, so " Clock " looks for "clock", and a query of nothing but spaces is
    // empty and matches everything.
    std::string query = lowered(std::string(ostel::ucd::trim_white_space(veska::text_view(p.applet_search))));
    veska::scroll(ui, {.align = Align::Stretch, .height = 360}, 2);
    bool any = false;
    // Counts the rows shown across all groups. Headings have keys from 100 up, so the rows must
    // stay below that; 99 goes to the "no applets" line, drawn only when there are no rows.
    std::uint64_t key = 1;
    // Goes through the whole catalogue once for each group, so the rows come out grouped whatever
    // order the catalogue has. The heading is held back until the first match, so a group without
    // one leaves no empty heading.
    for (std::size_t g = 0; g < std::size(panelconf::applet_group_names); ++g) {
        bool heading = false;
        for (const panelconf::Catalogue_Row& r : panelconf::applet_catalogue) {
            if (std::size_t(r.group) != g) continue;
            bool match = query.empty() || lowered(std::string(r.name)).find(query) != std::string::npos ||
                         lowered(std::string(r.about)).find(query) != std::string::npos;
            if (!match) continue;
            if (!heading)
                veska::text(ui, panelconf::applet_group_names[g],
                            {.role = Text_Role::Caption, .muted = true, .key = 100 + g});
            heading = any = true;
            // Looks in all three zones, not just the one being added to. An applet already on the
            // bar stays in the list but can't be chosen, and its description gives way to "On this
            // panel".
            bool on_it = std::ranges::any_of(b.zones, [&](const auto& z) { return std::ranges::find(z, r.id) != z.end(); });
            // Add leaves the message's zone at its default, since the zone the chooser was opened
            // for is in applet_chooser_zone.
            veska::list_row(ui, r.name,
                            {.on_click = boxed(Msg{Panel_Applet{.kind = Panel_Applet_Kind::Add,
                                                                .id = carry_in_view(std::string(r.id))}}),
                             .detail = on_it ? std::string_view("On this panel") : r.about,
                             .disabled = on_it,
                             .key = key++});
        }
    }
    if (!any) veska::text(ui, "No applets match your search.", {.role = Text_Role::Caption, .muted = true, .key = 99});
    veska::end(ui);
    veska::end(ui);
}

// Open while options_applet holds an id, so Done and dismissing both send Options_Close to have it
// emptied.
void applet_options_dialog(State& s, Ui& ui, const panelconf::Bar& b) {
    const Panels_Pane& p = s.panels;
    std::string title = std::format("{} on this panel", applet_title(p.options_applet));
    if (!veska::dialog(ui, !p.options_applet.empty(), boxed(Msg{Panel_Applet{.kind = Panel_Applet_Kind::Options_Close}}),
                       title, {.width = 520, .key = 44}))
        return;
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch}, 1);
    if (p.options_applet == "launcher")
        launcher_row(s, ui,
                     "Search box: one in the middle of the screen. Pinned apps: a menu of your apps from this button. "
                     "The same for every panel.");
    const auto& table = panelconf::applet_options();
    // Here `i` counts the whole table, skipped rows included, because it goes out as the tag that
    // names the option. The table's fifth row has tag 4 and row number 904 whichever rows are
    // shown before it.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const panelconf::Applet_Option& o = table[i];
        if (o.applet != p.options_applet || !applies(o, b)) continue;
        row_open(s, ui, int(900 + i), o.title, o.help);
        std::string_view value = panelconf::option_value(b, o.key);
        if (o.kind == panelconf::Option_Kind::Toggle) {
            // A value that conf::boolean can't read shows as off.
            veska::toggle(ui, conf::boolean(value).value_or(false), o.title, veska::handler_fn(on_option_toggle),
                          {.hide_label = true, .tag = i});
        } else {
            auto at = std::ranges::find(o.values, value);
            // A value that is not among the option's `values` shows the first label, so the
            // position stays inside `labels`.
            veska::select(ui, at == o.values.end() ? 0 : at - o.values.begin(), o.labels,
                          veska::handler_fn(on_option_choice), {.width = 220, .label = o.title, .tag = i});
        }
        veska::end(ui);
    }
    veska::end(ui);
    veska::row(ui, {.justify = veska::Justify::End}, 2);
    veska::button(ui, "Done", boxed(Msg{Panel_Applet{.kind = Panel_Applet_Kind::Options_Close}}),
                  {.variant = Button_Variant::Primary, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// The parts are cut out by position: in "2026-03-07_09-05-00" the month is at 5, the day at 8, the
// hour at 11 and the minute at 14. The minute ends at the 16th character, so a name of 15 or fewer
// is returned whole before any cut is made.
std::string panels_stamp_text(std::string_view name, std::string_view now) {
    if (name.size() <= 15) return std::string(name);
    std::string time = std::format("{}:{}", name.substr(11, 2), name.substr(14, 2));
    // The first ten characters are the date. A `now` shorter than that matches no day, so the date
    // is then shown.
    if (now.size() >= 10 && name.substr(0, 10) == now.substr(0, 10)) return time;
    int month = 0;
    // Anything but a digit makes the month hugely negative, and a digit after it can't bring it
    // back: "x3" goes to -1000, then -9997. Both that and "13" fail the range test below, which
    // falls back to the date as written, as in "2026-13-07, 09:05".
    for (char c : name.substr(5, 2)) month = c >= '0' && c <= '9' ? month * 10 + (c - '0') : -1000;
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12) return std::format("{}, {}", name.substr(0, 10), time);
    // The leading zero is dropped, so the stamp above reads "Mar 7, 09:05". The year is not shown.
    std::string_view day = name.substr(8, 2);
    while (day.starts_with('0')) day.remove_prefix(1);
    return std::format("{} {}, {}", months[month - 1], day, time);
}

// Needs no bar, so panels_view can call it with an empty list as well.
void panels_add_chooser(State& s, veska::Ui& ui) {
    if (!veska::dialog(ui, s.panels.add_chooser_open, boxed(Msg{Panel_Add_Open{false}}), "Add a panel",
                       {.width = 460, .key = add_dialog}))
        return;
    veska::text(ui, "It goes on the screens the panel you were editing is on; you can move it after.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::column(ui, {.align = Align::Stretch}, 2);
    // The position is both the panelconf::Shape and the row of shape_names and shape_about, so the
    // three must stay in step.
    for (std::size_t i = 0; i < std::size(panelconf::shape_names); ++i) {
        auto shape = panelconf::Shape(i);
        veska::list_row(ui, panelconf::shape_names[i],
                        {.on_click = boxed(Msg{Panel_Add{shape}}),
                         .icon = shape == panelconf::Shape::Dock ? veska::Icon::Layout_Grid : veska::Icon::Panel_Left,
                         .detail = panelconf::shape_about[i],
                         .key = i + 1});
    }
    veska::end(ui);
    veska::end(ui);
}

void panels_view(State& s, veska::Ui& ui) {
    const Panels_Pane& p = s.panels;
    // Both tests are needed: a panels.conf that exists but lists no bars doesn't get this line.
    if (!p.bars_loaded && p.bars.empty())
        veska::text(ui, "No panels are set up on this machine yet. Adding one starts them off.",
                    {.role = Text_Role::Body, .muted = true, .key = 29});
    // Asked for at every view rather than kept in the pane, so the rows follow what is on disk.
    // The dialogs below are also called every time and decide for themselves whether they are
    // open.
    std::vector<panelconf::Snapshot> earlier = panelconf::snapshot_list(s.conf_dir);
    layout_section_view(s, ui, !earlier.empty());
    layouts_dialog_view(s, ui, earlier);
    keep_dialog_view(s, ui);
    bars_section(s, ui);
    // Without a valid selection there is no bar to edit, so the editor is left out. The add dialog
    // is still drawn, or "Add a panel…" would do nothing on a machine with no panels.
    if (p.bar_selected < 0 || std::size_t(p.bar_selected) >= p.bars.size()) {
        panels_add_chooser(s, ui);
        return;
    }
    // A reference into p.bars, held until the end of the view, so nothing called below may change
    // the list. The sections only box messages; the changes belong in panels_update.
    const panelconf::Bar& b = p.bars[std::size_t(p.bar_selected)];
    where_section(s, ui, b);
    size_section(s, ui, b);
    hiding_section(s, ui, b);
    applets_section(s, ui, b);
    launcher_section(s, ui);
    applet_chooser(s, ui, b);
    panels_add_chooser(s, ui);
    applet_options_dialog(s, ui, b);
}

}  // namespace veska_settings
