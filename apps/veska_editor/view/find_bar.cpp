// The find bar above the page: the search field, the count, stepping, the options and the
// replace row. It only sends messages.
#include <format>

#include "apps/veska_editor/view/view_parts.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/chips.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_editor {

namespace {

// Builds the find bar and turns what happens in it into messages. The search and replace fields
// are bound by pointer to s.find_query and s.replace_with, so the change and submit messages carry
// no text and a receiver has to read it from the state. find_bar lays out one row for searching
// and, when s.find_replace is set, a second for replacing. What it shows comes from the state at
// that pass, except for s.find_focus, which it also clears.
Msg find_changed(const veska::Ev<std::string_view>&) {
    return msg::Find_Changed{};
}
Msg find_submit(const veska::Ev<std::string_view>&) {
    return msg::Find_Step{false};
}
Msg find_key(const veska::Ev<veska::Key_Press>& ev) {
    return msg::Find_Key{ev.value.key, ev.value.mods};
}
Msg case_msg(const veska::Ev<bool>& ev) {
    return msg::Find_Case{ev.value};
}
Msg whole_msg(const veska::Ev<bool>& ev) {
    return msg::Find_Whole{ev.value};
}

// Returns a fresh set of options each time. find_bar assigns the result to the same variable
// before each button, so an icon or pressed mark set for one doesn't carry over to the next.
veska::Button_Options small(std::uint64_t key, bool disabled) {
    return {.variant = veska::Button_Variant::Ghost, .disabled = disabled, .size = veska::Button_Size::Small, .key = key};
}

}  // namespace

// The query is tested first, so an empty field gives an empty string instead of "No matches", and
// find_bar then leaves the count out. match_index counts from zero: index 0 of 7 matches reads "1
// of 7".
std::string find_count_text(const State& s) {
    if (veska::text_view(s.find_query).empty()) return {};
    if (s.matches.empty()) return "No matches";
    return std::format("{} of {}", s.match_index + 1, s.matches.size());
}

void find_bar(State& s, veska::Ui& ui, Doc& d) {
    using veska::Space_Token;
    const bool none = s.matches.empty();
    veska::container(ui, {.gap = Space_Token::xxs, .padding = Space_Token::xs, .align = veska::Align::Stretch}, 60);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = veska::Align::Center}, 61);
    veska::text_input(ui, {.value = &s.find_query,
                           .placeholder = "Find",
                           .on_change = veska::handler_fn(find_changed),
                           .on_submit = veska::handler_fn(find_submit),
                           .label = "Find",
                           .flex = 1,
                           .on_cancel = box(msg::Find_Close{}),
                           .on_key = veska::handler_fn(find_key),
                           .focus = s.find_focus,
                           .key = 1});
    // The request for focus lasts one pass. Left set, it would ask for the focus again on later
    // passes, even after the user had moved on to the replace field.
    s.find_focus = false;
    if (std::string count = find_count_text(s); !count.empty())
        veska::text(ui, count, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = 2});
    veska::Button_Options o = small(3, none);
    o.icon = veska::Icon::Chevron_Up;
    o.icon_only = true;
    veska::tooltip(ui, veska::button(ui, "Previous match", box(msg::Find_Step{true}), o), "Previous (Shift+Enter)");
    o = small(4, none);
    o.icon = veska::Icon::Chevron_Down;
    o.icon_only = true;
    veska::tooltip(ui, veska::button(ui, "Next match", box(msg::Find_Step{false}), o), "Next (Enter)");
    veska::chip(ui, "Match case", s.find_case, veska::handler_fn(case_msg), {.key = 5});
    veska::chip(ui, "Whole words", s.find_whole, veska::handler_fn(whole_msg), {.key = 6});
    // This button and the close button stay enabled without matches, unlike the two stepping
    // buttons.
    o = small(7, false);
    o.pressed = s.find_replace;
    // The message holds the wanted state, the opposite of the one drawn, so a second press asks
    // for the bar without its replace row.
    veska::tooltip(ui, veska::button(ui, "Replace", box(msg::Find_Open{!s.find_replace}), o), "Replace (Ctrl+H)");
    o = small(8, false);
    o.icon = veska::Icon::X;
    o.icon_only = true;
    veska::tooltip(ui, veska::button(ui, "Close find", box(msg::Find_Close{}), o), "Close (Escape)");
    veska::end(ui);
    if (s.find_replace) {
        veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = veska::Align::Center}, 62);
        // Keys 1 to 3 are used again here; they sit under container 62, apart from those in row
        // 61.
        veska::text_input(ui, {.value = &s.replace_with,
                               .placeholder = "Replace with",
                               .label = "Replace with",
                               .flex = 1,
                               .on_cancel = box(msg::Find_Close{}),
                               .key = 1});
        // Replacing needs a match and a document that can be written. A read-only document still
        // shows the row, with both buttons disabled.
        const bool off = none || d.readonly;
        veska::button(ui, "Replace", box(msg::Replace_One{}), small(2, off));
        veska::button(ui, "Replace all", box(msg::Replace_All{}), small(3, off));
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_editor
