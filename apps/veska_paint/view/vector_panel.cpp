/*
 * Builds the side panel's section for the active text or shape layer and turns what its controls
 * report into msg::Vector messages. vector_panel looks the layer up and hands it to text_panel or
 * shape_panel, which read size, style and colours from the layer on each pass, so a control shows
 * a new value once a message has changed the layer. The words are the exception: the text area
 * edits s.text_doc, which text_panel loads from the layer when the two have drifted apart. The
 * font list is gathered into the state once and filtered by font_rows while its popover is open.
 */
#include "apps/veska_paint/view/vector_panel.hpp"

#include <cmath>
#include <cstdio>

#include "ostel/ucd/ucd.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// For clicks, whose message is fixed when the widget is built; the handlers below serve controls
// that report a value.
Msg_Box vector_boxed(msg::Vector_Msg v) {
    return box_msg(Msg(msg::Vector{std::move(v)}));
}

// The event is ignored and the message carries no words, as the text area has already edited
// s.text_doc.
Msg words_changed(const Ev<std::int64_t>&) {
    return msg::Vector{msg::Text_Edit{}};
}
// The view in the event becomes a string the message owns, so the message can outlive the event.
Msg filter_typed(const Ev<std::string_view>& ev) {
    return msg::Vector{msg::Font_Filter{std::string(ev.value)}};
}
Msg size_typed(const Ev<float>& ev) {
    return msg::Vector{msg::Text_Size{ev.value}};
}
// Clamped before the cast, so that a 64-bit value can't wrap into a valid choice: 4294967296 would
// narrow to 0, but becomes 3. Both -1 and 3 lie just outside the three choices 0 to 2.
Msg align_chosen(const Ev<std::int64_t>& ev) {
    return msg::Vector{msg::Text_Align{int(std::clamp<std::int64_t>(ev.value, -1, 3))}};
}
Msg spacing_moved(const Ev<float>& ev) {
    return msg::Vector{msg::Text_Line{ev.value}};
}

float linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// A 24-point swatch of an sRGB-encoded colour, opaque; clear when `shown` is false.
void swatch(Ui& ui, const std::array<float, 4>& c, bool shown, std::uint64_t key) {
    const Color fill = shown ? Color{linear(c[0]), linear(c[1]), linear(c[2]), 1} : Color{};
    // Built even when clear, so that the button beside it keeps its place.
    box(ui, {.width = 24, .height = 24, .bg = fill, .radius = 4, .key = key});
}

void font_list(State& s, Ui& ui, Node anchor) {
    // Tried on each pass, with the popover open or not, until the index is built; the flag is set
    // after that, so an early pass without fonts doesn't leave the list empty for good.
    if (!s.font_families_built && ui.tree.text) {
        const Font_Index& index = font_index(*ui.tree.text);
        if (index.built) {
            s.font_families = font_choices(index);
            s.font_families_built = true;
        }
    }
    // Returns before the column is opened; the three end calls below close the scroll, the column
    // and the popover.
    if (!popover(ui, anchor, s.font_open, vector_boxed(msg::Font_Open{false}), {.min_width = 260})) return;
    column(ui, {.gap = 4.0f, .padding = 4.0f, .align = Align::Stretch, .width = 260}, 1);
    text_input(ui, {.placeholder = "Find a font",
                    .on_change = handler_fn(filter_typed),
                    .label = "Find a font",
                    .initial = s.font_filter,
                    .focus = true,
                    .key = 1});
    scroll(ui, {.align = Align::Stretch, .max_height = 280}, 2);
    // An empty name stands for the default typeface, as text_panel's button also reads it.
    list_row(ui, "The desktop's typeface", {.on_click = vector_boxed(msg::Font_Pick{""}), .key = 1});
    for (std::size_t i : font_rows(s.font_families, s.font_filter)) {
        const std::string& name = s.font_families[i].name;
        // Keyed by the family's index, not its place among the rows, so a row keeps its identity
        // as the filter changes; the + 2 stays clear of key 1 above.
        list_row(ui, name, {.on_click = vector_boxed(msg::Font_Pick{name}), .key = i + 2});
    }
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace

// Gives indexes into families, in their order: for "Serif", "Sans" and "Sans Mono" the filter
// "SANS" gives 1 and 2. An empty filter takes the first font_rows_max families without lowering
// their names.
std::vector<std::size_t> font_rows(const std::vector<Font_Choice>& families, std::string_view filter) {
    const std::string want = ostel::ucd::lower_case(filter);
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < families.size() && rows.size() < font_rows_max; ++i)
        if (want.empty() || ostel::ucd::lower_case(families[i].name).find(want) != std::string::npos) rows.push_back(i);
    return rows;
}

void text_panel(State& s, Ui& ui, const imagecore::Layer& layer) {
    const imagecore::Text_Props& t = layer.props.text;
    // Loaded again for another layer, and when the layer's words changed by other means
    // than the panel (an undo), so that typing goes on from the words the layer shows.
    if (s.text_loaded != layer.id || !s.text_doc || s.text_synced != imagecore::text_of(t)) text_load(s, layer);
    text(ui, "Text", {.role = Text_Role::Label, .weight = Font_Weight::Semibold, .key = 1});
    column(ui, {.gap = 8.0f, .align = Align::Stretch}, 2);
    text_area(ui, s.text_doc.get(),
              {.placeholder = "Type here",
               .on_change = handler_fn(words_changed),
               .label = "The words",
               .height = 90,
               .key = 1,
               .focus = s.text_focus});
    // The request holds for one pass; left set, it would pull the keyboard back on each one.
    // text_editor uses and clears the same flag, so whichever is built first in a pass gets it.
    s.text_focus = false;
    const std::string_view family = imagecore::family_of(t);
    const Node font = button(ui, family.empty() ? std::string_view("The desktop's typeface") : family,
                             vector_boxed(msg::Font_Open{!s.font_open}),
                             {.variant = Button_Variant::Secondary, .icon = Icon::Chevron_Down, .key = 2});
    font_list(s, ui, font);
    row(ui, {.gap = 8.0f, .align = Align::Center}, 3);
    number_input(ui, t.size, handler_fn(size_typed), 1, 4000, {.label = "Size, pixels", .width = 130, .key = 1});
    text(ui, "px", {.role = Text_Role::Caption, .muted = true, .key = 2});
    box(ui, {.flex = 1, .key = 3});
    // A weight of 600 or more counts as bold. The button sends the state wanted, not a toggle.
    const bool bold = t.weight >= 600;
    button(ui, "Bold", vector_boxed(msg::Text_Bold{!bold}),
           {.variant = bold ? Button_Variant::Secondary : Button_Variant::Ghost, .pressed = bold, .key = 4});
    button(ui, "Italic", vector_boxed(msg::Text_Italic{!t.italic}),
           {.variant = t.italic ? Button_Variant::Secondary : Button_Variant::Ghost, .pressed = t.italic, .key = 5});
    end(ui);
    constexpr std::string_view aligns[] = {"Left", "Centre", "Right"};
    // Held to 2, the last of the three names, so a larger stored value shows as Right.
    segmented(ui, std::min<std::int64_t>(t.align, 2), aligns, handler_fn(align_chosen), {.label = "Alignment", .key = 4});
    row(ui, {.gap = 8.0f, .align = Align::Center}, 5);
    swatch(ui, t.colour, true, 1);
    button(ui, "Use the foreground colour", vector_boxed(msg::Text_Colour{}),
           {.variant = Button_Variant::Secondary, .key = 2});
    end(ui);
    row(ui, {.gap = 6.0f, .align = Align::Center}, 6);
    // A stored spacing of 0 or less shows as 1.2, and the layer is left as it is until the slider
    // moves.
    const float spacing = t.line > 0 ? t.line : 1.2f;
    text(ui, "Line spacing", {.role = Text_Role::Caption, .width = 90, .key = 1});
    slider(ui, spacing, 0.8f, 3.0f, handler_fn(spacing_moved), {.flex = 1, .label = "Line spacing", .key = 2});
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.2f", double(spacing));
    text(ui, shown, {.role = Text_Role::Caption, .muted = true, .width = 36, .key = 3});
    end(ui);
    end(ui);
}

void shape_panel(State&, Ui& ui, const imagecore::Layer& layer) {
    const imagecore::Shape_Props& p = layer.props.shape;
    text(ui, "Shape", {.role = Text_Role::Label, .weight = Font_Weight::Semibold, .key = 1});
    column(ui, {.gap = 8.0f, .align = Align::Stretch}, 2);
    // Both buttons can share key 2, since each sits in its own row beside a swatch with key 1.
    const Button_Options small{.variant = Button_Variant::Secondary, .size = Button_Size::Small, .key = 2};
    // A line or an arrow has no inside to fill. The outline's row keeps key 2 either way.
    if (p.kind != imagecore::Shape_Kind::Line && p.kind != imagecore::Shape_Kind::Arrow) {
        row(ui, {.gap = 8.0f, .align = Align::Center}, 1);
        swatch(ui, p.fill, p.fill_on, 1);
        button(ui, "Fill with the foreground colour", vector_boxed(msg::Shape_Colours{true}), small);
        end(ui);
    }
    row(ui, {.gap = 8.0f, .align = Align::Center}, 2);
    swatch(ui, p.stroke, p.stroke_on, 1);
    button(ui, "Outline in the background colour", vector_boxed(msg::Shape_Colours{false}), small);
    end(ui);
    text(ui, "Its shape, fill, outline and width are in the Shape tool's bar (U).",
         {.role = Text_Role::Caption, .muted = true, .key = 3});
    end(ui);
}

void vector_panel(State& s, Ui& ui) {
    if (!s.doc) return;
    const imagecore::Layer* l = imagecore::layer(*s.doc, s.doc->active);
    if (!l) return;
    if (l->kind == imagecore::Layer_Kind::Text) {
        // The text and shape columns have different keys, so their widgets aren't taken for each
        // other when another kind of layer becomes active.
        column(ui, {.gap = 8.0f, .align = Align::Stretch}, 0x7e01);
        text_panel(s, ui, *l);
        end(ui);
    } else if (l->kind == imagecore::Layer_Kind::Shape) {
        column(ui, {.gap = 8.0f, .align = Align::Stretch}, 0x7e02);
        shape_panel(s, ui, *l);
        end(ui);
    }
}

}  // namespace veska_paint
