// The Panels pane's view: the layouts with their cards and the earlier layouts, the
// question while a layout is on trial, the list of bars, and the dialog that adds one.
#include <algorithm>
#include <format>

#include "apps/panelviews/panelviews.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/overlays.hpp"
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
constexpr int try_row = 217;

// Takes the message by value and moves it on, so callers can pass a temporary built in place.
veska::Msg_Box boxed(Msg m) {
    return veska::box_msg(std::move(m));
}

// Fills in only the kind and the index. The index matters for Try, where it is the preset's
// position; the other kinds sent through here leave it at 0, and the snapshot field stays at its
// default.
Msg layout_msg(Panel_Layout_Kind kind, int index = 0) {
    return Msg{Panel_Layout{.kind = kind, .index = index}};
}
// Restore and Forget name the earlier layout by its stamp.
Msg layout_named(Panel_Layout_Kind kind, const std::string& name) {
    // The stamp's text isn't put in the message directly: the snapshot field holds what
    // carry_in_view returns for it.
    return Msg{Panel_Layout{.kind = kind, .snapshot = carry_in_view(name)}};
}

// The style is looked at before the edge, so a dock is called "Dock" whichever edge it sits on.
// The result also names the bar on the remove button.
std::string bar_title(const panelconf::Bar& b) {
    if (b.style == panelconf::Style::Dock) return "Dock";
    // The order must follow the enumerators of the bar's edge, as the edge's number is the index.
    // The remainder keeps an edge value above 3 inside the table.
    static constexpr std::string_view by_edge[] = {"Top panel", "Bottom panel", "Left panel", "Right panel"};
    return std::string(by_edge[std::size_t(b.edge) % 4]);
}

// Only the two special words are put into plain language. Anything else is taken as the name of an
// output and shown as it stands.
std::string screens_phrase(const std::string& outputs) {
    if (outputs == "all") return "every screen";
    if (outputs == "primary") return "the main screen";
    return outputs;
}

// Changes the ASCII letters A to Z alone and leaves other bytes as they are, so UTF-8 text stays
// whole. "Top panel" becomes "top panel" for use in the middle of a sentence.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The flag only chooses the row's description: earlier layouts are mentioned when there are some
// to go back to. The layouts themselves are drawn by layouts_dialog_view.
void layout_section_view(State& s, Ui& ui, bool earlier) {
    const Panels_Pane& p = s.panels;
    section_open(ui, "Layout", layout_section);
    row_open(s, ui, try_row, "Try a layout",
             earlier ? "A whole arrangement of bars in one go, or one you had before. Yours are kept first."
                     : "A whole arrangement of bars in one go. Yours are kept first, and come back unless you keep "
                       "the new ones.");
    // A non-empty trial_snapshot means that a layout is on trial. The button is off for that time,
    // so a second trial can't be begun from here before the first is kept or undone.
    veska::button(ui, "Choose a layout…", boxed(layout_msg(Panel_Layout_Kind::Open)),
                  {.variant = Button_Variant::Secondary, .disabled = !p.trial_snapshot.empty(), .key = 3});
    // This end closes the row; the two after the message close what section_open opened. The
    // message therefore sits below the row but still inside the section.
    veska::end(ui);
    if (!p.layout_message.empty())
        veska::text(ui, p.layout_message,
                    {.role = Text_Role::Caption, .color = ui.tree.theme.color.danger, .key = 5});
    veska::end(ui);
    veska::end(ui);
}

// The index stands for the preset everywhere here: it is cast to Preset, it picks the title and
// the description, and it goes back in the Try message. The enumerators and both tables must keep
// the same order.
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
    // The whole card is the click target. Its label is a full sentence, such as "Try the … layout"
    // around the title, because the card has no button text of its own.
    veska::clickable(ui, card, {.on_click = boxed(layout_msg(Panel_Layout_Kind::Try, int(i))), .label = label});
    veska::end(ui);
}

// Draws one of two sets of buttons, depending on whether forget_asked holds this row's stamp. As
// it holds a single stamp, asking about another row puts the first one back to Restore and Forget,
// provided stamps are unique.
void earlier_row(State& s, Ui& ui, const panelconf::Snapshot& snap, std::size_t i, const std::string& now) {
    const Panels_Pane& p = s.panels;
    // The row's key comes from its position in the list, not from its stamp, so a row takes
    // another key when a newer layout comes in before it.
    veska::row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center}, 100 + i);
    veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
    veska::text(ui, snap.before.empty() ? std::string("Your panels") : "Before " + snap.before,
                {.role = Text_Role::Label, .key = 1});
    veska::text(ui, panels_stamp_text(snap.name, now), {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    if (p.forget_asked == snap.name) {
        // Forgetting is for good: the row asks first.
        veska::text(ui, "Forget it for good?", {.role = Text_Role::Caption, .key = 5});
        veska::button(ui, "Keep it", boxed(layout_msg(Panel_Layout_Kind::Forget_Cancel)),
                      {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 6});
        // This message carries no stamp, unlike Restore and Forget_Ask. Which layout is meant
        // rests on forget_asked, so that field has to stay set until the message is handled.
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

void layouts_dialog_view(State& s, Ui& ui, const std::vector<panelconf::Snapshot>& earlier) {
    const Panels_Pane& p = s.panels;
    // When the dialog isn't open, nothing has been opened in the tree, so the function returns
    // without a matching end. Dismissing the dialog sends the same Shut message as the Close
    // button.
    if (!veska::dialog(ui, p.layouts_open, boxed(layout_msg(Panel_Layout_Kind::Shut)), "Choose a layout",
                       {.width = 572, .key = layouts_dialog}))
        return;
    // Only the cards and the earlier layouts scroll. The row with Close comes after this
    // container's end, so it stays in view however long the list grows.
    veska::scroll(ui, {.gap = Space_Token::sm, .align = Align::Stretch, .max_height = 520}, 1);
    veska::text(ui, "Your panels are kept first, and come back unless you keep the new ones.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    // Three cards and two gaps take 3 × 168 + 2 × 10 = 524 of the dialog's width of 572. A wider
    // card or gap may drop the third card to the next line.
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space(10.0f)}, 2);
    for (std::size_t i = 0; i < panelconf::preset_count; ++i) preset_card(ui, i);
    veska::end(ui);
    if (!earlier.empty()) {
        veska::text(ui, "Earlier layouts", {.role = Text_Role::Label, .key = 3});
        veska::text(ui, "Your panels as they were before each change here, the newest first.",
                    {.role = Text_Role::Caption, .muted = true, .key = 4});
        veska::column(ui, {.align = Align::Stretch}, 5);
        // Taken once before the loop, so that each row is compared with the same moment, even if
        // midnight passes while the list is drawn.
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

void keep_dialog_view(State& s, Ui& ui) {
    const Panels_Pane& p = s.panels;
    // The dialog has no open flag of its own: it shows for as long as trial_snapshot is set.
    // Dismissing it counts as Back, so closing the question without an answer doesn't keep the new
    // layout.
    if (!veska::dialog(ui, !p.trial_snapshot.empty(), boxed(layout_msg(Panel_Layout_Kind::Back)), "Keep this layout?",
                       {.width = 420, .key = keep_dialog}))
        return;
    // The view prints the seconds left as the state has them; it doesn't count them down.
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
    // A default colour is used when the list isn't lit, and the key is the same in both cases, so
    // lighting it up doesn't change its identity.
    veska::Node list = veska::column(
        ui, {.align = Align::Stretch, .bg = lit ? th.color.primary_container : veska::Color{}, .radius = th.radius.md},
        bars_list);
    if (lit) keep_in_view(ui, list);
    for (std::size_t i = 0; i < p.bars.size(); ++i) {
        const panelconf::Bar& b = p.bars[i];
        bool dock = b.style == panelconf::Style::Dock;
        // A bar of size 36 on "all" outputs reads "36 px · every screen".
        std::string detail = std::format("{} px · {}", b.size, screens_phrase(b.outputs));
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
    // With a single bar left, the button isn't drawn, so the last one can't be removed from here.
    // The two range checks guard the index below, as the selection may be negative or past the end
    // of the list.
    if (p.bars.size() > 1 && p.bar_selected >= 0 && std::size_t(p.bar_selected) < p.bars.size())
        veska::button(ui, "Remove the " + lowered(bar_title(p.bars[std::size_t(p.bar_selected)])),
                      boxed(Msg{Panel_Remove{}}), {.variant = Button_Variant::Ghost, .icon = veska::Icon::Trash, .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Reads fixed positions: the date in the first ten characters, with the month at 5 and the day at
// 8, then the hour at 11 and the minute at 14. Month "03", day "07", hour "14" and minute "05"
// give "Mar 7, 14:05", or just "14:05" when the date is today's.
std::string panels_stamp_text(std::string_view name, std::string_view now) {
    // The minute ends at the sixteenth character. A shorter name can't be a whole stamp and is
    // shown unchanged, which also keeps the substr calls below within range.
    if (name.size() <= 15) return std::string(name);
    std::string time = std::format("{}:{}", name.substr(11, 2), name.substr(14, 2));
    // A current stamp shorter than a date, such as an empty one, doesn't count as the same day, so
    // the date is then shown.
    if (now.size() >= 10 && name.substr(0, 10) == now.substr(0, 10)) return time;
    int month = 0;
    // A character that isn't a digit drops the value so far below zero that a following digit
    // can't lift it back: "x3" ends at -9997. The range check below then falls back to the date as
    // written.
    for (char c : name.substr(5, 2)) month = c >= '0' && c <= '9' ? month * 10 + (c - '0') : -1000;
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12) return std::format("{}, {}", name.substr(0, 10), time);
    std::string_view day = name.substr(8, 2);
    while (day.starts_with('0')) day.remove_prefix(1);
    return std::format("{} {}, {}", months[month - 1], day, time);
}

void panels_add_chooser(State& s, veska::Ui& ui) {
    if (!veska::dialog(ui, s.panels.add_chooser_open, boxed(Msg{Panel_Add_Open{false}}), "Add a panel",
                       {.width = 460, .key = add_dialog}))
        return;
    veska::text(ui, "It goes on the screens the panel you were editing is on; you can move it after.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::column(ui, {.align = Align::Stretch}, 2);
    // Names, descriptions and the Shape enumerators are matched by index, so a new shape must take
    // the same place in all three.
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
    if (!p.bars_loaded && p.bars.empty())
        veska::text(ui, "No panels are set up on this machine yet. Adding one starts them off.",
                    {.role = Text_Role::Body, .muted = true, .key = 29});
    // Listed each time the view is built, even with the dialog shut, because the layout section's
    // description depends on whether there are any. The same list is then handed to the dialog.
    std::vector<panelconf::Snapshot> earlier = panelconf::snapshot_list(s.conf_dir);
    layout_section_view(s, ui, !earlier.empty());
    layouts_dialog_view(s, ui, earlier);
    keep_dialog_view(s, ui);
    bars_section(s, ui);
    panels_add_chooser(s, ui);
}

}  // namespace veska_settings
