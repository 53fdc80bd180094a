// The find bar above the terminal area and the settings panel.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_console/core/state.hpp"
#include "apps/veska_console/view/view.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_console {

namespace {

// The new text is not passed on: the input is bound to s.find_text, and Find_Changed searches with
// what the state holds.
Msg find_changed(const veska::Ev<std::string_view>&) {
    return msg::Find_Changed{};
}
// Submitting steps the same way as the Up key, to the previous match.
Msg find_previous(const veska::Ev<std::string_view>&) {
    return msg::Find_Step{-1};
}
std::optional<Msg> find_key(const veska::Ev<veska::Key_Press>& e) {
    if (e.value.key == veska::Key::Up) return Msg{msg::Find_Step{-1}};
    if (e.value.key == veska::Key::Down) return Msg{msg::Find_Step{1}};
    // Other keys make no message.
    return std::nullopt;
}

Msg set_family(const veska::Ev<std::int64_t>& e) {
    return msg::Set_Family{static_cast<int>(e.value)};
}
Msg set_font(const veska::Ev<float>& e) {
    return msg::Set_Font{e.value};
}
Msg set_scheme(const veska::Ev<std::int64_t>& e) {
    return msg::Set_Scheme{static_cast<int>(e.value)};
}
Msg set_opacity(const veska::Ev<float>& e) {
    return msg::Set_Opacity{e.value};
}
Msg set_cursor(const veska::Ev<std::int64_t>& e) {
    return msg::Set_Cursor{static_cast<int>(e.value)};
}
Msg set_blink(const veska::Ev<bool>& e) {
    return msg::Set_Blink{e.value};
}
Msg set_bell(const veska::Ev<bool>& e) {
    return msg::Set_Bell{e.value};
}
Msg set_scrollback(const veska::Ev<std::int64_t>& e) {
    return msg::Set_Scrollback{static_cast<int>(e.value)};
}

constexpr std::string_view schemes[] = {"Follow the desktop", "Dracula", "Solarized", "Gruvbox"};
// An entry's position is the number cast to and from Cursor_Style, so the order must follow that
// type.
constexpr std::string_view cursors[] = {"As the program asks", "Block", "Underline", "Bar"};
// Labels for scrollback_lengths in update.cpp, entry by entry; the chosen position is what
// Set_Scrollback receives.
constexpr std::string_view scrollbacks[] = {"1,000 lines", "5,000 lines", "10,000 lines", "50,000 lines",
                                            "100,000 lines"};

// One row of the panel: its label, then the free width; the caller adds the control and
// ends the row.
void field(veska::Ui& ui, std::string_view label, std::uint64_t key) {
    // The key tells the rows of one panel apart, so each caller passes its own. Inside the row, 1
    // and 2 are taken by the label and the spacer.
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::md, .align = veska::Align::Center},
                     key);
    veska::text(ui, label, {.key = 1});
    veska::spacer(ui, 0, 2);
}

}  // namespace

std::string find_count_text(const State& s) {
    // With no query there is nothing to report, not even "No matches".
    if (veska::text_view(s.find_text).empty()) return {};
    const Tab* t = s.current >= 0 && s.current < static_cast<int>(s.tabs.size())
                       ? s.tabs[static_cast<std::size_t>(s.current)].get()
                       : nullptr;
    if (!t || t->matches.empty()) return "No matches";
    // match counts from 0, so match 2 among 7 reads "3 of 7".
    return std::format("{} of {}", t->match + 1, t->matches.size());
}

// Turns a line count into a position in scrollbacks, rounding down to the nearest choice: 20000
// fails the first two tests, passes 10000 at i = 2 and gives 4 - 2 = 2. Anything under 5000 gives
// 0.
int scrollback_choice(int lines) {
    static constexpr int at_least[] = {100000, 50000, 10000, 5000};
    for (int i = 0; i < 4; ++i)
        if (lines >= at_least[i]) return 4 - i;
    return 0;
}

std::vector<std::string> mono_families(const veska::Font_Index& index) {
    std::vector<std::string> names;
    // An index that is not built leaves only the default entry.
    if (index.built) {
        for (const auto& [key, faces] : index.families) {
            std::string_view name(key.data(), key.size());
            // The default font is left out because the empty entry stands for it. Families without
            // faces need their own test, since all_of is true for an empty range.
            if (faces.empty() || name == "JetBrains Mono") continue;
            // One face that is not fixed in width rules out the whole family.
            if (!std::all_of(faces.begin(), faces.end(), [](const veska::Font_Face_File& f) { return f.fixed; }))
                continue;
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    // Put in after sorting so that the default is at index 0, which Set_Family and family_choice
    // rely on.
    names.insert(names.begin(), std::string());
    return names;
}

int family_choice(const State& s) {
    auto it = std::find(s.families.begin(), s.families.end(), s.conf.font);
    // A configured font that is not in the list shows as the default entry; the setting itself is
    // left alone.
    return it == s.families.end() ? 0 : static_cast<int>(it - s.families.begin());
}

void find_bar(State& s, veska::Ui& ui) {
    const Tab* cur = current_tab(s);
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = veska::Space_Token::sm,
                      .padding = veska::Space_Token::sm,
                      .align = veska::Align::Center,
                      .bg = cur ? cur->screen.background : veska::Color{}},
                     10);
    // The input edits s.find_text in place, and s.find_focus asks for the keyboard until
    // Find_Changed clears it.
    veska::text_input(ui, {.value = &s.find_text,
                           .placeholder = "Find",
                           .on_change = veska::handler_fn(find_changed),
                           .on_submit = veska::handler_fn(find_previous),
                           .label = "Find in the terminal",
                           .flex = 1,
                           .compact = true,
                           .on_cancel = box(msg::Find_Close{}),
                           .on_key = veska::handler_fn(find_key),
                           .focus = s.find_focus,
                           .key = 1});
    veska::text(ui, find_count_text(s), {.role = veska::Text_Role::Caption, .key = 2});
    // The step buttons are disabled while there is no match to go to.
    bool none = !cur || cur->matches.empty();
    veska::button(ui, "Previous match", box(msg::Find_Step{-1}),
                  {.variant = veska::Button_Variant::Ghost,
                   .disabled = none,
                   .icon = veska::Icon::Chevron_Up,
                   .icon_only = true,
                   .key = 3});
    veska::button(ui, "Next match", box(msg::Find_Step{1}),
                  {.variant = veska::Button_Variant::Ghost,
                   .disabled = none,
                   .icon = veska::Icon::Chevron_Down,
                   .icon_only = true,
                   .key = 4});
    veska::button(ui, "Close", box(msg::Find_Close{}),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::X, .icon_only = true, .key = 5});
    veska::end(ui);
}

void settings(State& s, veska::Ui& ui) {
    // The list is built on the first opening and then kept. It lives in the state because
    // Set_Family looks the chosen index up in the same list. Without a text engine it holds just
    // the default entry, so it is never empty afterwards.
    if (s.settings_open && s.families.empty())
        s.families = ui.tree.text ? mono_families(veska::font_index(*ui.tree.text)) : std::vector<std::string>{""};
    if (!veska::dialog(ui, s.settings_open, box(msg::Settings_Close{}), "Terminal settings", {.width = 460, .key = 900}))
        return;
    const termcore::Conf& c = s.conf;
    // The views collected below point into this string and into s.families, so both must outlive
    // the select that reads them.
    std::string first = std::format("{} (default)", "JetBrains Mono");
    std::vector<std::string_view> families;
    for (const std::string& f : s.families) families.push_back(f.empty() ? std::string_view(first) : f);
    // Row keys need only differ from one another; they do not follow the order on screen.
    field(ui, "Font", 8);
    veska::select(ui, family_choice(s), families, veska::handler_fn(set_family), {.width = 240, .label = "Font"});
    veska::end(ui);
    field(ui, std::format("Text size: {}", c.font_size), 1);
    veska::slider(ui, static_cast<float>(c.font_size), 8, 40, veska::handler_fn(set_font),
                  {.step = 1, .label = "Text size"});
    veska::end(ui);
    field(ui, "Colours", 2);
    veska::select(ui, c.color_scheme, schemes, veska::handler_fn(set_scheme), {.width = 200, .label = "Colours"});
    veska::end(ui);
    // Rounded, not cut off, so an opacity of 0.849 reads 85%.
    field(ui, std::format("Background: {}%", static_cast<int>(std::lround(c.opacity * 100))), 3);
    veska::slider(ui, c.opacity, 0.5f, 1.0f, veska::handler_fn(set_opacity),
                  {.step = 0.05f, .label = "Background opacity"});
    veska::end(ui);
    field(ui, "Cursor", 4);
    veska::select(ui, static_cast<int>(c.cursor_style), cursors, veska::handler_fn(set_cursor),
                  {.width = 200, .label = "Cursor"});
    veska::end(ui);
    field(ui, "Blinking cursor", 5);
    veska::toggle(ui, c.cursor_blink, "Blinking cursor", veska::handler_fn(set_blink), {.hide_label = true});
    veska::end(ui);
    field(ui, "Flash on the bell", 6);
    veska::toggle(ui, c.bell, "Flash on the bell", veska::handler_fn(set_bell), {.hide_label = true});
    veska::end(ui);
    field(ui, "Scrollback", 7);
    // The configured count may lie between the choices; the nearest one below is shown, and the
    // setting changes only when the user picks an entry.
    veska::select(ui, scrollback_choice(c.scrollback), scrollbacks, veska::handler_fn(set_scrollback),
                  {.width = 200, .label = "Scrollback"});
    veska::end(ui);
    veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::End}, 20);
    veska::button(ui, "Done", box(msg::Settings_Close{}), {.is_default = true, .key = 1});
    // Ends the row of the Done button; the next call ends the dialog.
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_console
