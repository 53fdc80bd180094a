// The terminal's window: its shortcuts, the tab strip, the terminal area of the current
// tab with its input wiring and focus reports, and the context menu.
#include <format>

#include "apps/veska_console/core/state.hpp"
#include "apps/veska_console/view/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/drag.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/terminal.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_console {

namespace {

using veska::Node;
using veska::Ui;

Msg key_msg(const veska::Ev<veska::Term_Key>& e) {
    return e.value;
}
// The event holds only a view of the text, so the message takes its own copy and can outlive the
// event.
Msg typed_msg(const veska::Ev<std::string_view>& e) {
    return msg::Typed{std::string(e.value)};
}
Msg size_msg(const veska::Ev<veska::Term_Size>& e) {
    return e.value;
}
// The samples are copied into the message for the same reason as typed text.
Msg samples_msg(const veska::Ev<veska::Pointer_Samples>& e) {
    return msg::Pointer_Samples{{e.value.samples.begin(), e.value.samples.end()}};
}
Msg scroll_msg(const veska::Ev<veska::Scroll>& e) {
    return e.value;
}
// Dropped files as shell words: their local paths, each quoted, with a blank after them.
Msg drop_msg(const veska::Ev<veska::Drop>& e) {
    return msg::Dropped{termcore::drop_text(e.value.files)};
}

// A plain function pointer lets the table stay constant while view() makes a fresh message for
// each build; the lambdas must therefore capture nothing.
struct Chord {
    std::string_view keys;
    Msg (*make)();
};
// The table cannot know a tab's id, so Tab_Close carries 0 here, where the tab strip passes a real
// id. Tab_Step and Zoom carry a direction, with Zoom{0} on Ctrl+0. Plus is listed with and without
// Shift because many keyboard layouts need Shift to type it.
const Chord chords[] = {
    {"Ctrl+Shift+C", [] { return Msg{msg::Copy{}}; }},        {"Ctrl+Shift+V", [] { return Msg{msg::Paste{}}; }},
    {"Shift+Insert", [] { return Msg{msg::Paste{}}; }},       {"Ctrl+Shift+A", [] { return Msg{msg::Select_All{}}; }},
    {"Ctrl+Shift+F", [] { return Msg{msg::Find_Open{}}; }},   {"Ctrl+Shift+N", [] { return Msg{msg::New_Window{}}; }},
    {"Ctrl+Shift+T", [] { return Msg{msg::Tab_New{}}; }},     {"Ctrl+Shift+W", [] { return Msg{msg::Tab_Close{0}}; }},
    {"Ctrl+Page_Down", [] { return Msg{msg::Tab_Step{1}}; }}, {"Ctrl+Page_Up", [] { return Msg{msg::Tab_Step{-1}}; }},
    {"Ctrl+Tab", [] { return Msg{msg::Tab_Step{1}}; }},       {"Ctrl+Shift+Tab", [] { return Msg{msg::Tab_Step{-1}}; }},
    {"Ctrl+Plus", [] { return Msg{msg::Zoom{1}}; }},          {"Ctrl+Shift+Plus", [] { return Msg{msg::Zoom{1}}; }},
    {"Ctrl+Minus", [] { return Msg{msg::Zoom{-1}}; }},        {"Ctrl+0", [] { return Msg{msg::Zoom{0}}; }},
    {"Shift+Page_Up", [] { return Msg{msg::Page{-1}}; }},     {"Shift+Page_Down", [] { return Msg{msg::Page{1}}; }},
    {"Shift+Home", [] { return Msg{msg::Edge{true}}; }},      {"Shift+End", [] { return Msg{msg::Edge{false}}; }},
};

// Builds one row holding a nested row for each tab, then the new-tab button. Every container
// opened here needs its own end(), one inside the loop and one after it, or later widgets would
// land in the wrong parent.
void tab_strip(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    Tab* cur = current_tab(s);
    // The strip takes the current screen's background, so it changes colour together with the
    // terminal below it.
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = veska::Space_Token::xs,
                      .padding = veska::Space_Token::xs,
                      .align = veska::Align::Center,
                      .bg = cur ? cur->screen.background : veska::Color{}},
                     20);
    for (std::size_t i = 0; i < s.tabs.size(); ++i) {
        Tab& t = *s.tabs[i];
        bool here = static_cast<int>(i) == s.current;
        // The key is the tab's id and not its position, so a tab keeps its widgets when an earlier
        // one closes and the positions shift.
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .gap = 0.0f,
                          .align = veska::Align::Center,
                          .bg = here ? th.color.fill : veska::Color{},
                          .radius = th.radius.md},
                         static_cast<std::uint64_t>(t.id));
        // Selecting sends the position while closing sends the id. Keys 1 and 2 repeat in each
        // tab, which works because each tab has its own container.
        Node title = veska::button(ui, t.label, box(msg::Tab_Select{static_cast<int>(i)}),
                                   {.variant = veska::Button_Variant::Ghost,
                                    .size = veska::Button_Size::Small,
                                    .pressed = here,
                                    .on_middle_click = box(msg::Tab_Close{t.id}),
                                    .key = 1});
        veska::button_options(ui, title, {.max_width = 220.0f});
        // The button shows only an icon, so the title in its label tells one tab's close button
        // from another's.
        std::string close = std::format("Close {}", t.label);
        veska::button(ui, close, box(msg::Tab_Close{t.id}),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = veska::Icon::X,
                       .icon_only = true,
                       .size = veska::Button_Size::Small,
                       .key = 2});
        veska::end(ui);
    }
    veska::button(ui, "New tab", box(msg::Tab_New{}),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = veska::Icon::Plus,
                   .icon_only = true,
                   .size = veska::Button_Size::Small});
    veska::end(ui);
}

// Nothing is built, and no end() is due, when context_menu() returns false. The key moves with
// menu_serial, so a new serial gives a new menu node instead of the previous one.
void menu(State& s, Ui& ui, Tab& t) {
    if (!veska::context_menu(ui, s.menu_open, box(msg::Menu_Close{}), 220, 0x7E00 + s.menu_serial)) return;
    // The shortcut text is written apart from the chords table, so a changed chord has to be
    // changed in both places.
    auto item = [&](std::string_view label, Msg m, std::string_view keys, veska::Icon icon, std::uint64_t key,
                    bool disabled = false) {
        veska::menu_item(ui, label, box(std::move(m)),
                         {.shortcut = keys, .disabled = disabled, .icon = icon, .key = key});
    };
    const Target& g = s.target;
    // Keys 1 to 3 are used only with a target. The entries below keep their fixed keys either way,
    // so they stay the same nodes whether or not these are present.
    if (g.kind != Target_Kind::None) {
        std::string open = g.kind == Target_Kind::Url                   ? std::string("Open link")
                           : g.kind == Target_Kind::Folder              ? std::string("Open folder")
                           : g.kind == Target_Kind::File && g.line > 0 ? std::format("Open at line {}", g.line)
                                                                        : std::string("Open file");
        veska::Icon icon = g.kind == Target_Kind::Url      ? veska::Icon::External_Link
                           : g.kind == Target_Kind::Folder ? veska::Icon::Folder_Open
                                                           : veska::Icon::File;
        item(open, msg::Open_Target{}, "", icon, 1);
        item(g.kind == Target_Kind::Url ? "Copy link" : "Copy path", msg::Copy_Target{}, "", veska::Icon::Link, 2);
        veska::separator(ui, 3);
    }
    item("Copy", msg::Copy{}, "Ctrl+Shift+C", veska::Icon::Copy, 4, !t.has_sel);
    item("Paste", msg::Paste{}, "Ctrl+Shift+V", veska::Icon::Clipboard, 5);
    item("Select all", msg::Select_All{}, "Ctrl+Shift+A", veska::Icon::None, 6);
    veska::separator(ui, 7);
    item("Find\u2026", msg::Find_Open{}, "Ctrl+Shift+F", veska::Icon::Search, 8);
    item("Clear scrollback", msg::Clear_Scrollback{}, "", veska::Icon::None, 9);
    veska::separator(ui, 10);
    item("New tab", msg::Tab_New{}, "Ctrl+Shift+T", veska::Icon::Plus, 11);
    item("New window", msg::New_Window{}, "Ctrl+Shift+N", veska::Icon::App_Window, 12);
    // The same limit of two tabs decides whether the strip is shown.
    if (s.tabs.size() >= 2) item("Close tab", msg::Tab_Close{0}, "Ctrl+Shift+W", veska::Icon::X, 13);
    item("Settings\u2026", msg::Settings_Open{}, "", veska::Icon::Settings, 14);
    veska::end(ui);
}

}  // namespace

// Rebuilds the whole window from the state: strip, find bar and terminal in a column, then the
// menu and dialogs. It also writes to the state, updating focused and clearing focus_term.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Themes are compared by name only, so the finishing is not repeated on every build. It works
    // on a copy, which leaves the state's theme as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    // Registered before the early return below, so the chords, Ctrl+Shift+T among them, are there
    // even without a tab.
    for (const Chord& c : chords) veska::shortcut(ui, c.keys, box(c.make()));
    veska::container(ui, {.axis = veska::Axis::Column, .align = veska::Align::Stretch, .flex = 1}, 1);
    if (s.tabs.size() >= 2) tab_strip(s, ui);
    if (s.find_open) find_bar(s, ui);
    Tab* cur = current_tab(s);
    // Everything further down needs a current tab; the column is already open and must be closed
    // before leaving.
    if (!cur) {
        veska::end(ui);
        return;
    }
    // The key comes from the tab's id, so each tab has its own terminal node. Adding 1000 keeps it
    // clear of the small fixed keys nearby, such as the strip's 20: tab 3 gets 1003. An empty font
    // name means JetBrains Mono, the family that mono_families leaves out.
    Node area = veska::terminal(ui, &cur->screen,
                                {.family = s.conf.font.empty() ? std::string_view("JetBrains Mono") : s.conf.font,
                                 .size = static_cast<float>(s.zoom),
                                 .padding = 6,
                                 .label = cur->label,
                                 .background = cur->screen.background,
                                 .on_key = veska::handler_fn(key_msg),
                                 .on_text = veska::handler_fn(typed_msg),
                                 .on_resize = veska::handler_fn(size_msg),
                                 .pty = cur->term ? cur->term->fd : -1,
                                 .key = static_cast<std::uint64_t>(cur->id) + 1000});
    bool has = ui.tree.keyboard_on;
    // Runs only when the window's keyboard focus changes. The current tab is told of focus gained,
    // and all others, or every tab on a loss, of focus lost. libvterm produces a report only if
    // the program asked for them, and the flush sends it on without waiting for other output.
    if (has != s.focused) {
        s.focused = has;
        for (auto& t : s.tabs) {
            if (t.get() == cur && has)
                vterm_state_focus_in(t->term->state);
            else
                vterm_state_focus_out(t->term->state);
            termcore::term_flush(*t->term);
        }
    }
    // A one-time request: left set, it would pull focus back to the terminal on each build, away
    // from the find bar for instance. It has to follow terminal(), which makes the node.
    if (s.focus_term) {
        veska::set_focus(ui, area, false);
        s.focus_term = false;
    }
    veska::pointer_area(ui, area,
                        {.on_scroll = veska::handler_fn(scroll_msg),
                         .cursor = cur->hover.kind != Target_Kind::None ? veska::Cursor::Pointer : veska::Cursor::Text});
    veska::pointer_samples(ui, area, veska::handler_fn(samples_msg), true);
    // While the program has mouse reporting on, an empty message takes the place of Menu_Open, so
    // the context menu does not get in its way.
    veska::context_area(ui, area, cur->term->mouse != 0 ? veska::Msg_Box{} : box(msg::Menu_Open{}));
    veska::drop_target(ui, area, veska::handler_fn(drop_msg), "files", veska::drop_bit(veska::Drop_Position::On), {},
                       0);
    if (s.menu_open) menu(s, ui, *cur);
    // Unlike the find bar and the menu, these are called on every build with no flag checked here.
    settings(s, ui);
    link_ask(s, ui);
    close_ask(s, ui);
    close_tab_ask(s, ui);
    veska::end(ui);
}

}  // namespace veska_console
