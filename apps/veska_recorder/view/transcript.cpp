// A transcript window: the recording's name and time over its words, read-only, with Copy
// All, Save as Text…, a context menu and a note that says what was done.
#include <format>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/view/parts.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_recorder {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Ui;
using BV = veska::Button_Variant;
using view_parts::box;

// The event carries no window, just the tag given to the text area, which tx_window_view sets to
// the window's id. It's turned back into that id here, so the menu opens in the right window.
Msg context_asked(const veska::Ev<veska::Editor_Context>& e) {
    return msg::Tx_Win_Ctx{int(e.tag)};
}

// Has to come after the text area in the pass, since it asks that node which actions it allows
// now. When the menu is closed nothing has been started, so the early return needs no end.
void window_menu(Ui& ui, const Tx_Window& w, veska::Node area) {
    const int id = w.id;
    if (!veska::context_menu(ui, w.menu_open, box(msg::Tx_Win_Ctx_Close{id}), 0, 3)) return;
    const veska::Editor_Actions can = veska::editor_actions(ui, area);
    // The allowed actions come as one bit each; an action is offered when its bit is set.
    const auto allowed = [&](veska::Editor_Action a) { return (can & veska::action_bit(a)) != 0; };
    veska::menu_item(
        ui, "Copy", box(msg::Tx_Win_Action{id, veska::Editor_Action::Copy}),
        {.shortcut = "Ctrl+C", .disabled = !allowed(veska::Editor_Action::Copy), .icon = veska::Icon::Copy, .key = 1});
    veska::menu_item(ui, "Select All", box(msg::Tx_Win_Action{id, veska::Editor_Action::Select_All}),
                     {.shortcut = "Ctrl+A", .disabled = !allowed(veska::Editor_Action::Select_All), .key = 2});
    veska::separator(ui, 3);
    // Unlike Copy above, this doesn't depend on what the text area allows, so it's there with
    // nothing selected.
    veska::menu_item(ui, "Copy All", box(msg::Tx_Win_Copy{id}), {.key = 4});
    veska::menu_item(ui, "Save as Text\u2026", box(msg::Tx_Win_Save{id}),
                     {.shortcut = "Ctrl+S", .icon = veska::Icon::File_Text, .key = 5});
    veska::end(ui);
}

}  // namespace

// Finds the window by its surface tag, declares its keys, and builds header, words, menu and note
// in that order. Messages carry the window's id because several windows share one state.
void tx_window_view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    view_parts::follow_theme(s, ui);
    // The window may have been closed earlier in the same turn while its surface still gets a
    // pass. Then there's no entry, and the return must come before anything is built.
    Tx_Window* w = tx_window(s, int(ui.surface_tag - tx_window_tag_base));
    if (!w) return;
    const int id = w->id;
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Tx_Win_Close{id}});
    // Sends the same message as in the main window, whereas Ctrl+W above closes just this
    // transcript.
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+S", Msg{msg::Tx_Win_Save{id}});
    const veska::Theme& th = ui.tree.theme;
    veska::column(
        ui, {.gap = Space_Token::sm, .padding = Space_Token::md, .align = Align::Stretch, .flex = 1, .bg = th.color.bg},
        1);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 1);
    veska::icon(ui, veska::Icon::Mic, {.color = th.color.primary, .key = 1});
    // Takes the width the icon and buttons leave over, and a long name is cut with dots there.
    veska::column(ui, {.align = Align::Stretch, .flex = 1}, 2);
    veska::text(ui, w->name,
                {.role = veska::Text_Role::Title, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
    veska::text(ui, std::format("{} \u00b7 {}", when_text(w->date, s.now), length_text(w->frames)),
                {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    veska::Node copy = veska::button(
        ui, "Copy All", box(msg::Tx_Win_Copy{id}),
        {.variant = BV::Secondary, .icon = veska::Icon::Copy, .size = veska::Button_Size::Small, .key = 3});
    veska::tooltip(ui, copy, "Copy all of it, to paste somewhere else");
    veska::Node save = veska::button(
        ui, "Save as Text\u2026", box(msg::Tx_Win_Save{id}),
        {.variant = BV::Ghost, .icon = veska::Icon::File_Text, .size = veska::Button_Size::Small, .key = 4});
    veska::tooltip(ui, save, "Save it as a text file (Ctrl+S)");
    veska::end(ui);
    veska::Node area = veska::text_area(ui, &w->doc,
                                        {.on_context = veska::handler_fn(context_asked),
                                         .label = "Transcription",
                                         .flex = 1,
                                         .tag = std::uint64_t(id),
                                         .key = 2});
    // Set again in each pass, once the area exists. Without readonly the words could be typed
    // over.
    if (veska::Text_Area_State* st = veska::area_state(ui.tree, area)) {
        st->readonly = true;
        st->wrap = true;
    }
    // An action needs the text area's node, which is only at hand during a pass, so it waits in
    // the window until here. It's taken out before it runs, so the next pass doesn't repeat it.
    if (w->pending_action) {
        const veska::Editor_Action a = *w->pending_action;
        w->pending_action.reset();
        (void)veska::editor_action(ui, area, a);
    }
    // Built after the waiting action has run, so the items are enabled by what the text area
    // allows now.
    window_menu(ui, *w, area);
    if (!w->note.empty())
        veska::toast(ui, w->note, box(msg::Tx_Win_Note_Done{id}),
                     {.duration_ms = 5000, .tone = veska::Tone::Neutral, .key = 4});
    veska::end(ui);
}

}  // namespace veska_recorder
