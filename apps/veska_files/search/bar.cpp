// The search bar of the Search place: the text, names or contents, and the kind, age and
// size filters. Typing searches 200 ms after the last key; Enter searches at once.
#include <array>
#include <string_view>

#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// The position is the value: search_bar passes 1 for contents, and mode_chosen compares with 1.
// Reordering the labels means changing both.
constexpr std::array<std::string_view, 2> modes = {"Names", "Contents"};
// Positions are sent as they are and become the filter's kind, so "Audio" at 4 must match case 4
// in search_passes. A new label also needs the upper bound of 7 in search_set raised.
constexpr std::array<std::string_view, 8> kinds = {"Any type", "Folders", "Images", "Documents",
                                                   "Audio",    "Video",   "Archives", "Code"};
// The position picks the entry of the same index in search_filter's table of ages.
constexpr std::array<std::string_view, 5> ages = {"Any time", "Today", "Past week", "Past month", "Past year"};
// The positions are the cases of search_filter's switch, where a KB is 1,024 bytes: "Under 100 KB"
// becomes 102,400.
constexpr std::array<std::string_view, 5> sizes = {"Any size", "Under 100 KB", "Under 1 MB", "Under 100 MB",
                                                   "Over 100 MB"};

// The event's text isn't forwarded; search_changed reads it from the window's own buffer, which
// the field is bound to.
Msg changed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Search_Changed{});
}
// Generation -1 passes search_go's check whatever the current number is, so Enter need not know
// it. The tag brings back the window id that search_bar gave the field.
Msg submitted(const veska::Ev<std::string_view>& ev) {
    return Msg(msg::Search_Go{-1, std::int64_t(ev.tag)});
}
Msg mode_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Search_Mode{ev.value == 1});
}
Msg kind_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Search_Set_Kind{ev.value});
}
Msg age_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Search_Set_Age{ev.value});
}
Msg size_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Search_Set_Size{ev.value});
}

}  // namespace

// Widgets added between the row and `end` belong to the bar, so an early return in between would
// leave the row open. The text field takes the width left over by the three fixed-width lists.
void search_bar(State& s, veska::Ui& ui) {
    Window& w = *s.win;
    // Inside an archive only names are searched.
    const bool modes_shown = !w.search_root.starts_with("archive:/");
    veska::row(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::sm, .align = veska::Align::Center},
               0x5EA0);
    if (modes_shown) {
        veska::Node seg = veska::segmented(ui, w.search_content ? 1 : 0, modes, veska::handler_fn(mode_chosen),
                                           {.label = "Search in", .key = 0x5EA2});
        veska::tooltip(ui, seg, "Match names, or search the text inside files");
    }
    veska::text_input(ui, {.value = &w.search_text,
                           .placeholder = w.search_content && modes_shown ? "Search inside files" : "Search names",
                           .on_change = veska::handler_fn(changed),
                           .on_submit = veska::handler_fn(submitted),
                           .label = "Search",
                           .flex = 1,
                           .on_cancel = veska::box_msg(Msg(msg::Search_Leave{})),
                           .focus = true,
                           .tag = std::uint64_t(w.id),
                           .key = 0x5EA1});
    // The selected positions of this list and the two after it come from window fields that
    // search_set clamps to the length of each label list.
    veska::select(ui, w.search_kind, kinds, veska::handler_fn(kind_chosen),
                  {.placeholder = "", .width = 128, .label = "Type", .key = 0x5EA3});
    veska::select(ui, w.search_age, ages, veska::handler_fn(age_chosen),
                  {.placeholder = "", .width = 124, .label = "Modified", .key = 0x5EA4});
    veska::select(ui, w.search_size, sizes, veska::handler_fn(size_chosen),
                  {.placeholder = "", .width = 132, .label = "Size", .key = 0x5EA5});
    veska::end(ui);
}

}  // namespace veska_files
