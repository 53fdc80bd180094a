// The Apps pane's view: "Opens with" (a choice of application per kind of file, and the
// terminal), "When you log in" (the user's commands and the apps that start themselves),
// and the dialogs that add a command and confirm a removal.
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Size;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

constexpr std::string_view terminal_note = "What Super+Return opens, and what Files' \"Open in Terminal\" uses.";

// Both numbers are positions, not ids: the tag is the row's place in DEFAULT_KINDS and the value
// the option picked from its list. Picking the second picture viewer gives Apps_Open{4, 1}.
Msg on_open(const veska::Ev<std::int64_t>& ev) {
    return Msg{Apps_Open{int(ev.tag), int(ev.value)}};
}
Msg on_term(const veska::Ev<std::int64_t>& ev) {
    return Msg{Apps_Term{int(ev.value)}};
}
// The tag is the command's place in p.startup. on_their does the same for p.startup_theirs, so the
// two need separate messages although their fields match.
Msg on_startup(const veska::Ev<bool>& ev) {
    return Msg{Apps_Startup{int(ev.tag), ev.value}};
}
Msg on_their(const veska::Ev<bool>& ev) {
    return Msg{Apps_Their{int(ev.tag), ev.value}};
}
// The field works on startup_add through the pointer it is given, so a keystroke has nothing to
// pass on; the text is read when Apps_Added arrives.
Msg on_typed(const veska::Ev<std::string_view>&) {
    return no_change;
}
Msg on_submit(const veska::Ev<std::string_view>&) {
    return Msg{Apps_Added{}};
}

// Closes what section_open leaves open, which is two levels. A row_open leaves one, closed with a
// single veska::end, so mixing the two up unbalances the tree.
void end2(Ui& ui) {
    veska::end(ui);
    veska::end(ui);
}

void dash(Ui& ui) {
    veska::text(ui, "—", {.role = Text_Role::Body, .muted = true, .key = 1});
}

void opens_with(State& s, Ui& ui) {
    const Apps_Pane& p = s.apps;
    section_open(ui, "Opens with", 1);
    for (std::size_t k = 0; k < default_kind_count; ++k) {
        const Default_Kind& kind = DEFAULT_KINDS[k];
        // An lvalue for the other arm of the choice below: with a temporary there, ?: would copy
        // p.handlers[k] on every build. It is used until a listing fills handlers, or when the
        // listing has fewer lists than there are kinds.
        static const std::vector<Handler> none;
        const std::vector<Handler>& list = k < p.handlers.size() ? p.handlers[k] : none;
        // handlers_known is tested first, because an empty list before the first listing means
        // "not asked yet" and not "nothing installed".
        std::string note = !p.handlers_known ? std::string("Asking what this machine has…")
                           : !list.empty()   ? std::string(kind.description)
                                             : std::format("{} Nothing installed handles this yet.", kind.description);
        // The kinds take the numbers 1801 to 1807; the terminal's row follows at 1811 and the
        // login rows at 1821 and 1822.
        row_open(s, ui, 1801 + int(k), kind.title, note);
        if (list.empty()) {
            dash(ui);
        } else {
            std::vector<std::string_view> names;
            // When the chosen id isn't in the list, the first handler is shown, which is where
            // handlers_of_gio puts the default.
            std::int64_t chosen = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                names.push_back(list[i].name);
                if (k < p.chosen_ids.size() && list[i].id == p.chosen_ids[k]) chosen = std::int64_t(i);
            }
            // The choice comes back as an index, so two applications with the same name remain
            // distinct.
            veska::select(ui, chosen, names, veska::handler_fn(on_open), {.label = kind.title, .tag = k, .key = 1});
        }
        veska::end(ui);
    }
    row_open(s, ui, 1811, "Terminal", p.terminals.empty() ? "No terminal is installed." : terminal_note);
    if (p.terminals.empty()) {
        dash(ui);
    } else {
        // The names are what is shown, but the choice is looked up among the commands in
        // `terminals`. The two vectors must stay the same length and order, or the wrong terminal
        // is picked.
        std::vector<std::string_view> names(p.terminal_names.begin(), p.terminal_names.end());
        auto at = std::ranges::find(p.terminals, p.terminal);
        // A configured terminal that isn't installed shows the first one, without touching the
        // state: "kitty" against foot and xterm gives 0, and defaults.conf still says kitty until
        // a choice is made.
        std::int64_t chosen = at == p.terminals.end() ? 0 : at - p.terminals.begin();
        veska::select(ui, chosen, names, veska::handler_fn(on_term), {.label = "Terminal", .key = 1});
    }
    veska::end(ui);
    end2(ui);
}

// Counts both lists, and only what is switched on: one command off, one on and one desktop entry
// on give "2 things".
std::string starts_note(const Apps_Pane& p) {
    auto on = [](const Startup_Entry& e) { return e.on; };
    auto n = std::ranges::count_if(p.startup, on) + std::ranges::count_if(p.startup_theirs, on);
    if (n == 0) return "Nothing extra runs when you log in.";
    if (n == 1) return "One thing runs when you log in.";
    return std::format("{} things run when you log in.", n);
}

// Ends its column but leaves the row open, so that the caller can add its controls after the text.
// The caller must then call veska::end, and its controls start at key 3, as 1 and 2 are taken
// here.
void entry_line(Ui& ui, std::uint64_t key, veska::Icon icon, std::string_view title, std::string_view caption) {
    veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center}, key);
    veska::icon(ui, icon, {.key = 1});
    veska::column(ui, {.gap = 2.0f, .flex = 1}, 2);
    veska::text(ui, title, {.role = Text_Role::Label, .key = 1});
    veska::text(ui, caption, {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
}

void at_login(State& s, Ui& ui) {
    const Apps_Pane& p = s.apps;
    section_open(ui, "When you log in", 2);
    row_open(s, ui, 1821, "What starts", starts_note(p));
    veska::button(ui, "Add a command…", boxed(Msg{Apps_Add{true}}), {.variant = Button_Variant::Secondary, .key = 1});
    veska::end(ui);
    for (std::size_t i = 0; i < p.startup.size(); ++i) {
        const Startup_Entry& e = p.startup[i];
        // Commands are keyed from 400 and desktop entries from 500, by position, so a removal
        // shifts the keys of the lines after it.
        entry_line(ui, 400 + i, veska::Icon::Terminal, e.command, e.on ? "Runs at login" : "Switched off");
        veska::toggle(ui, e.on, std::format("Run {} at login", e.command), veska::handler_fn(on_startup),
                      {.hide_label = true, .tag = i, .key = 3});
        // The label isn't drawn, but it names the command and so tells one trash button from the
        // next. Pressing it only asks; the removal waits for Apps_Drop_Do.
        veska::Node trash = veska::button(ui, std::format("Remove {}", e.command), boxed(Msg{Apps_Drop{int(i)}}),
                                          {.variant = Button_Variant::Ghost,
                                           .icon = veska::Icon::Trash,
                                           .icon_only = true,
                                           .size = Button_Size::Small,
                                           .key = 4});
        veska::tooltip(ui, trash, "Remove this");
        veska::end(ui);
    }
    if (!p.startup_theirs.empty()) {
        // This row is only a heading: it is closed at once, and the entries follow it as lines of
        // their own.
        row_open(s, ui, 1822, "Apps that start themselves",
                 "Apps that asked to start with you. Switching one off leaves its own settings alone.");
        veska::end(ui);
        for (std::size_t j = 0; j < p.startup_theirs.size(); ++j) {
            const Startup_Entry& e = p.startup_theirs[j];
            entry_line(ui, 500 + j, veska::Icon::App_Window, e.name, short_path(e.path));
            veska::toggle(ui, e.on, std::format("Start {} at login", e.name), veska::handler_fn(on_their),
                          {.hide_label = true, .tag = j, .key = 3});
            veska::end(ui);
        }
    }
    end2(ui);
}

// The pane is taken non-const because the text field needs a pointer to startup_add. Dismissing
// the dialog and pressing Cancel send the same Apps_Add{false}, and Enter in the field does what
// "Add it" does.
void add_dialog(State& s, Ui& ui) {
    Apps_Pane& p = s.apps;
    // A closed dialog returns false and has opened nothing, so returning here needs no veska::end;
    // an open one is closed by the last end below.
    if (!veska::dialog(ui, p.startup_add_open, boxed(Msg{Apps_Add{false}}), "Run this when you log in",
                       {.width = 460, .key = 44}))
        return;
    veska::text(ui, "A command, as you'd type it in a terminal. It runs once, after the desktop is up.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::text_input(ui, {.value = &p.startup_add,
                           .placeholder = "nextcloud --background",
                           .on_change = veska::handler_fn(on_typed),
                           .on_submit = veska::handler_fn(on_submit),
                           .label = "Command",
                           .focus = true,
                           .key = 2});
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    veska::spacer(ui, 0, 1);
    veska::button(ui, "Cancel", boxed(Msg{Apps_Add{false}}), {.variant = Button_Variant::Ghost, .key = 2});
    veska::button(ui, "Add it", boxed(Msg{Apps_Added{}}), {.variant = Button_Variant::Primary, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

void drop_dialog(State& s, Ui& ui) {
    const Apps_Pane& p = s.apps;
    // The range check guards the indexing of p.startup in the sentence below; −1, meaning no
    // question, fails the first half.
    const bool open = p.startup_drop >= 0 && std::size_t(p.startup_drop) < p.startup.size();
    if (!veska::dialog(ui, open, boxed(Msg{Apps_Drop{-1}}), "Remove this?", {.width = 420, .key = 45})) return;
    veska::text(ui,
                std::format("{} will no longer run when you log in.", p.startup[std::size_t(p.startup_drop)].command),
                {.role = Text_Role::Body, .key = 1});
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 2);
    veska::spacer(ui, 0, 1);
    veska::button(ui, "Keep it", boxed(Msg{Apps_Drop{-1}}), {.variant = Button_Variant::Ghost, .key = 2});
    veska::button(ui, "Remove it", boxed(Msg{Apps_Drop_Do{}}), {.variant = Button_Variant::Danger, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// The first build loads the pane's files, so building the view can change the state; later builds
// skip that. The dialogs are called on every build, open or not, since each is told its open state
// by argument.
void apps_view(State& s, veska::Ui& ui) {
    if (!s.apps.apps_loaded) apps_load(s);
    opens_with(s, ui);
    at_login(s, ui);
    add_dialog(s, ui);
    drop_dialog(s, ui);
}

}  // namespace veska_settings
