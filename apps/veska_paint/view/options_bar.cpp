// The options bar under the menu bar: the tool in effect's title and its settings, each
// control sending one message whose handler keeps the value within its range.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "apps/veska_paint/view/options_bar.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// The natural logarithm of the largest brush size, about 6.908. size_moved and size_slider both
// use it, each the inverse of the other, so another top size means changing this and the clamp in
// size_moved together.
const float log_1000 = std::log(1000.0f);

// What each control sends, told apart by its tag.
enum class Slider_Tag : std::uint64_t { Hardness, Opacity, Flow };
// Each of these enums counts from 0 by itself, so a tag has a meaning only together with the
// handler it goes to: 0 is Size_Pen to checked but Shape to chosen. Each handler leaves one tag to
// its default branch, here To_Clear; a new tag without a case of its own would be taken for that
// one.
enum class Check_Tag : std::uint64_t { Size_Pen, Flow_Pen, Joined, All_Layers, To_Clear, Shape_Fill, Shape_Stroke };
enum class Choice_Tag : std::uint64_t { Shape, Lasso, Sel_Op, Click, Reach, Kind, Shape_Kind, Crop_Ratio };
enum class Number_Tag : std::uint64_t { Tolerance, Feather, Shape_Width, Shape_Radius };

// Turns the slider's position into a size: 0 gives 1 px, 0.5 about 31.6 px and 1 gives 1000 px, so
// equal moves multiply the size by equal amounts. The clamp takes off what rounding in exp may add
// past the ends.
Msg size_moved(const Ev<float>& ev) {
    return msg::Brush_Size{std::clamp(std::exp(ev.value * log_1000), 1.0f, 1000.0f)};
}
// These sliders run over 0 … 1 and the value is sent as a share, not as a percentage; only the
// words beside the slider are in per cent.
Msg share_moved(const Ev<float>& ev) {
    switch (Slider_Tag(ev.tag)) {
        case Slider_Tag::Hardness:
            return msg::Brush_Hardness{ev.value};
        case Slider_Tag::Flow:
            return msg::Brush_Flow{ev.value};
        default:
            return msg::Brush_Opacity{ev.value};
    }
}
// Serves every checkbox on the bar. The fill and shape settings travel inside the Fill and Vector
// messages, while the two pen settings are messages of their own.
Msg checked(const Ev<bool>& ev) {
    switch (Check_Tag(ev.tag)) {
        case Check_Tag::Size_Pen:
            return msg::Size_Pressure{ev.value};
        case Check_Tag::Flow_Pen:
            return msg::Flow_Pressure{ev.value};
        case Check_Tag::Joined:
            return msg::Fill{msg::Contiguous_Set{ev.value}};
        case Check_Tag::All_Layers:
            return msg::Fill{msg::All_Layers_Set{ev.value}};
        case Check_Tag::Shape_Fill:
            return msg::Vector{msg::Shape_Fill_Set{ev.value}};
        case Check_Tag::Shape_Stroke:
            return msg::Vector{msg::Shape_Stroke_Set{ev.value}};
        default:
            return msg::Fill{msg::To_Clear_Set{ev.value}};
    }
}
// The value is the position of the segment picked. Two-way choices become a bool, true for the
// second segment; the longer ones are clamped to their number of options, except the crop ratio,
// whose position goes out as it is. Where the position is cast to an enum it is taken as the
// enum's value, so the labels of that choice must stay in the enumerators' order.
Msg chosen(const Ev<std::int64_t>& ev) {
    const std::int64_t i = ev.value;
    switch (Choice_Tag(ev.tag)) {
        case Choice_Tag::Shape:
            return msg::Sel_Shape_Set{i == 1};
        case Choice_Tag::Lasso:
            return msg::Lasso_Poly_Set{i == 1};
        case Choice_Tag::Sel_Op:
            return msg::Sel_Op_Set{imagecore::Select_Op(std::clamp<std::int64_t>(i, 0, 3))};
        case Choice_Tag::Click:
            return msg::Smart{msg::Object_Take{i == 1}};
        case Choice_Tag::Reach:
            return msg::Smart{msg::Erase_Reach_Set{int(std::clamp<std::int64_t>(i, 0, 2))}};
        case Choice_Tag::Shape_Kind:
            return msg::Vector{msg::Shape_Kind_Set{imagecore::Shape_Kind(std::clamp<std::int64_t>(i, 0, 4))}};
        case Choice_Tag::Crop_Ratio:
            return msg::Crop{msg::Crop_Ratio{i}};
        default:
            return msg::Fill{msg::Gradient_Set{imagecore::Gradient_Kind(std::clamp<std::int64_t>(i, 0, 2))}};
    }
}
// The transform's fields: width, height (per cent) and angle (degrees), by tag.
Msg xf_typed(const Ev<float>& ev) {
    // The tags are the bare 0, 1 and 2 that xf_options gives its fields, and anything but 0 or 1
    // is taken as the angle. Values go out in the field's own units: 150 for 150 %, not 1.5.
    if (ev.tag == 0) return msg::Xform_W{ev.value};
    if (ev.tag == 1) return msg::Xform_H{ev.value};
    return msg::Xform_Angle{ev.value};
}
// Sends the position in the list of filter names in xf_options, so reordering those names changes
// what each one selects.
Msg xf_filter_chosen(const Ev<std::int64_t>& ev) {
    return msg::Xform_Filter{ev.value};
}

// The limits aren't applied here but given where each field is made: 0 … 255 for the tolerance, 0
// … 250 for the feather.
Msg typed(const Ev<float>& ev) {
    switch (Number_Tag(ev.tag)) {
        case Number_Tag::Feather:
            return msg::Sel_Feather_Set{ev.value};
        case Number_Tag::Shape_Width:
            return msg::Vector{msg::Shape_Width_Set{ev.value}};
        case Number_Tag::Shape_Radius:
            return msg::Vector{msg::Shape_Radius_Set{ev.value}};
        default:
            return msg::Tolerance_Set{ev.value};
    }
}

// The caller chooses the key, which has to differ from those of the other children of the same
// row. A width is worth giving where the words change while a control is in use, as option_slider
// does for its value.
void caption(Ui& ui, std::string_view words, std::uint64_t key, bool muted = false, float width = 0) {
    text(ui, words, {.role = Text_Role::Caption, .muted = muted, .nowrap = true, .width = width, .key = key});
}

void hint(Ui& ui, std::string_view words, std::uint64_t key) {
    caption(ui, words, key, true);
}

// A label, a slider over 0 … 1 and the value's words.
void option_slider(Ui& ui, std::string_view label, std::string_view value_text, const Handler<float>& on_change,
                   float position, std::uint64_t tag, std::uint64_t key) {
    // Keys 1 to 3 below belong to this row, so every slider can use the same ones; only the row's
    // own key has to differ from its neighbours on the bar.
    row(ui, {.gap = 6.0f, .align = Align::Center}, key);
    caption(ui, label, 1);
    // A value beyond the track is drawn at its end: a brush size of 2000 would lie at about 1.1
    // and is held at 1.
    slider(ui, std::clamp(position, 0.0f, 1.0f), 0, 1, on_change, {.width = 110, .label = label, .tag = tag, .key = 2});
    // The fixed width keeps the controls after it from shifting as "9 %" grows to "100 %".
    caption(ui, value_text, 3, true, 46);
    end(ui);
}

// A percentage: "%d %" of the value, the slider at the value itself.
void share_slider(Ui& ui, std::string_view label, float value, Slider_Tag tag, std::uint64_t key) {
    char t[16];
    // Adding a half before the floor rounds to the nearest whole number: 0.376 gives 38.1 and so
    // "38 %".
    std::snprintf(t, sizeof t, "%d %%", int(std::floor(value * 100 + 0.5f)));
    option_slider(ui, label, t, handler_fn(share_moved), value, std::uint64_t(tag), key);
}

// The brush size on a logarithmic slider: 1 px at the left end, 1000 px at the right.
void size_slider(State& s, Ui& ui, std::uint64_t key) {
    char t[16];
    std::snprintf(t, sizeof t, "%d px", int(std::floor(s.brush_size + 0.5f)));
    // The inverse of size_moved: 100 px is 4.605 / 6.908, two thirds of the way along. The size is
    // raised to at least 1 first, because the logarithm of 0 is minus infinity. The tag of 0 is a
    // filler, as size_moved doesn't read it.
    option_slider(ui, "Size", t, handler_fn(size_moved), std::log(std::max(s.brush_size, 1.0f)) / log_1000, 0, key);
}

// The selected position and the one chosen gets back are counted alike, from 0 in the order of the
// labels.
void choice(Ui& ui, std::string_view label, std::span<const std::string_view> labels, std::int64_t selected,
            Choice_Tag tag, std::uint64_t key) {
    segmented(ui, selected, labels, handler_fn(chosen), {.label = label, .tag = std::uint64_t(tag), .key = key});
}

// Disabled while s.asks_out is above 0 or s.reading is set, so the button can't send a second
// request on top of one still under way, and also when there is no picture. The words change but
// the key doesn't, so it stays the same button throughout. The key comes from the caller because
// each tool has a different one free.
void subject_button(State& s, Ui& ui, std::uint64_t key) {
    const bool working = s.asks_out > 0 || s.reading;
    button(ui, working ? "Finding the subject\u2026" : "Select Subject", boxed(msg::Smart{msg::Select_Subject{}}),
           {.variant = Button_Variant::Secondary,
            .disabled = working || !s.doc,
            .icon = Icon::User,
            .size = Button_Size::Small,
            .key = key});
}

// Used for the Marquee, the Lasso and the Magic Wand. chosen clamps the position to 0 … 3 and
// casts it to Select_Op, so the number of labels and their order both matter.
constexpr std::string_view sel_ops[] = {"New", "Add", "Subtract", "Intersect"};

// Takes the bar's keys 3, 4 and 6; the Marquee and the Lasso put their own choice at 2 and their
// hint at 5. Anything added here needs a key that neither of them uses.
void selection_pieces(State& s, Ui& ui) {
    choice(ui, "Selection", sel_ops, std::int64_t(s.sel_op), Choice_Tag::Sel_Op, 3);
    row(ui, {.gap = 6.0f, .align = Align::Center}, 4);
    caption(ui, "Feather", 1);
    number_input(ui, s.sel_feather, handler_fn(typed), 0, 250,
                 {.label = "Feather, pixels", .width = 150, .tag = std::uint64_t(Number_Tag::Feather), .key = 2});
    caption(ui, "px", 3, true);
    end(ui);
    subject_button(s, ui, 6);
}

// Takes the bar's keys 2 to 4. The Magic Wand adds its own pieces at 5 and 7, and the Paint Bucket
// its opacity at 6.
void fill_pieces(State& s, Ui& ui) {
    row(ui, {.gap = 6.0f, .align = Align::Center}, 2);
    caption(ui, "Tolerance", 1);
    number_input(ui, s.tolerance, handler_fn(typed), 0, 255,
                 {.label = "Tolerance", .width = 130, .tag = std::uint64_t(Number_Tag::Tolerance), .key = 2});
    end(ui);
    checkbox(ui, s.contiguous, "Joined only", handler_fn(checked), {.tag = std::uint64_t(Check_Tag::Joined), .key = 3});
    checkbox(ui, s.all_layers, "All layers", handler_fn(checked), {.tag = std::uint64_t(Check_Tag::All_Layers), .key = 4});
}

// Takes keys 2 to 8, which is why the hint for cloning and healing has 9. The settings are held
// once in the state, not per tool, so a hardness set with the Brush holds for the Eraser as well.
void brush_pieces(State& s, Ui& ui) {
    size_slider(s, ui, 2);
    share_slider(ui, "Hardness", s.brush_hardness, Slider_Tag::Hardness, 3);
    share_slider(ui, "Opacity", s.brush_opacity, Slider_Tag::Opacity, 4);
    share_slider(ui, "Flow", s.brush_flow, Slider_Tag::Flow, 5);
    caption(ui, "Pen:", 6, true);
    checkbox(ui, s.size_pressure, "Size", handler_fn(checked), {.tag = std::uint64_t(Check_Tag::Size_Pen), .key = 7});
    checkbox(ui, s.flow_pressure, "Flow", handler_fn(checked), {.tag = std::uint64_t(Check_Tag::Flow_Pen), .key = 8});
}

// The options for new shapes: the kind, fill and outline (not for lines), the outline's
// width and, for a rounded rectangle, the corners' radius.
void shape_pieces(State& s, Ui& ui) {
    constexpr std::string_view kinds[] = {"Rectangle", "Rounded", "Ellipse", "Line", "Arrow"};
    choice(ui, "Shape", kinds, std::int64_t(s.shape.kind), Choice_Tag::Shape_Kind, 2);
    const auto k = s.shape.kind;
    // For a line or an arrow, keys 3 and 4 are left unused and the later pieces aren't renumbered,
    // so the width field keeps key 5 whichever kind is picked.
    if (k != imagecore::Shape_Kind::Line && k != imagecore::Shape_Kind::Arrow) {
        checkbox(ui, s.shape.fill_on, "Fill", handler_fn(checked), {.tag = std::uint64_t(Check_Tag::Shape_Fill), .key = 3});
        checkbox(ui, s.shape.stroke_on, "Outline", handler_fn(checked),
                 {.tag = std::uint64_t(Check_Tag::Shape_Stroke), .key = 4});
    }
    row(ui, {.gap = 6.0f, .align = Align::Center}, 5);
    caption(ui, "Width", 1);
    number_input(ui, s.shape.stroke_w, handler_fn(typed), 0, 500,
                 {.label = "Outline width", .width = 120, .tag = std::uint64_t(Number_Tag::Shape_Width), .key = 2});
    end(ui);
    if (k == imagecore::Shape_Kind::Rounded) {
        row(ui, {.gap = 6.0f, .align = Align::Center}, 6);
        caption(ui, "Radius", 1);
        number_input(ui, s.shape.radius, handler_fn(typed), 0, 1000,
                     {.label = "Corner radius", .width = 120, .tag = std::uint64_t(Number_Tag::Shape_Radius), .key = 2});
        end(ui);
    }
}

// A label, a number field and its unit.
void field(Ui& ui, std::string_view label, std::string_view unit, float value, float lo, float hi, std::uint64_t tag,
           std::uint64_t key) {
    // The tag tells xf_typed which value was typed, while the key is the field's identity on the
    // bar. They're numbered separately: the height has tag 1 but key 3.
    row(ui, {.gap = 6.0f, .align = Align::Center}, key);
    caption(ui, label, 1);
    number_input(ui, value, handler_fn(xf_typed), lo, hi, {.label = label, .width = 150, .tag = tag, .key = 2});
    caption(ui, unit, 3, true);
    end(ui);
}

void xf_options(State& s, Ui& ui) {
    text(ui, "Transform", {.role = Text_Role::Label, .nowrap = true, .weight = Font_Weight::Semibold, .width = 80, .key = 1});
    // The percentage carries no sign, so a scale of -0.5 shows as 50, just as 0.5 does.
    field(ui, "W", "%", xf_percent(s.xf_scale[0]), 0.1f, 10000, 0, 2);
    // Sends the opposite of the present state, and looks pressed while proportions are kept, that
    // is, while s.xf_free is false.
    Node link = button(ui, "Keep proportions", boxed(msg::Xform_Free{!s.xf_free}),
                       {.variant = Button_Variant::Ghost,
                        .icon = Icon::Link,
                        .icon_only = true,
                        .size = Button_Size::Small,
                        .pressed = !s.xf_free,
                        .key = 4});
    tooltip(ui, link, "Keep proportions (Shift on a corner does the other)");
    field(ui, "H", "%", xf_percent(s.xf_scale[1]), 0.1f, 10000, 1, 3);
    // The field takes up to a full turn either way, though the value shown is brought back to half
    // turns: an angle of 270 degrees shows as -90.
    field(ui, "Angle", "\u00b0", xf_degrees(s.xf_angle), -360, 360, 2, 5);
    constexpr std::string_view filters[] = {"Nearest", "Bilinear", "Bicubic", "Lanczos"};
    select(ui, s.xf_filter, filters, handler_fn(xf_filter_chosen), {.width = 120, .label = "Resample", .key = 6});
    // The shared look is set once and copied; only the key changes from button to button, and it
    // has to be set before each call.
    const Button_Options ghost{.variant = Button_Variant::Ghost, .size = Button_Size::Small};
    Button_Options o = ghost;
    o.key = 7;
    button(ui, "Flip \u2194", boxed(msg::Xform_Flip{true}), o);
    o.key = 8;
    button(ui, "Flip \u2195", boxed(msg::Xform_Flip{false}), o);
    // The empty box takes up the spare width, which pushes Cancel and Apply to the far end of the
    // bar.
    box(ui, {.flex = 1, .key = 9});
    o.key = 10;
    button(ui, "Cancel", boxed(msg::Xform_Cancel{}), o);
    button(ui, "Apply", boxed(msg::Xform_Apply{}), {.size = Button_Size::Small, .key = 11});
}

}  // namespace

float xf_percent(float scale) {
    return std::round(std::abs(scale) * 1000) / 10;
}

// The 540 is half a turn, taken off again at the end, plus one whole turn. For 90 degrees, d is
// 630; less the nearest whole turns, 720, it's -90, which is lifted to 270, and taking off 180
// gives 90. For 180 degrees, d is 720 and the remainder 0, hence -180.
float xf_degrees(float radians) {
    const float d = radians * 180 / std::numbers::pi_v<float> + 540;
    // std::round takes the nearest whole turn, not the one below, so the remainder can be negative
    // until the next line adds a turn.
    float r = std::abs(d) - 360 * std::round(std::abs(d) / 360);
    if (r < 0) r += 360;
    return std::round(std::copysign(r, d) - 180);
}

// Builds the bar from the state and changes nothing itself; what the user does comes back as
// messages. A transform under way takes the whole bar, so the tool's pieces are skipped. Otherwise
// the title has key 1 and each case numbers its pieces from 2, and within one case no key may be
// used twice, counting those taken by the helpers it calls.
void options_bar(State& s, Ui& ui) {
    if (s.xf_active) {
        xf_options(s, ui);
        return;
    }
    const Tool tool = tool_in_effect(s);
    text(ui, TOOL_NAMES[std::size_t(tool)],
         {.role = Text_Role::Label, .nowrap = true, .weight = Font_Weight::Semibold, .width = 112, .key = 1});
    // s.doc is tested first, because with no picture open there is nothing to read sel_on from.
    const bool selected = s.doc && s.doc->sel_on;
    switch (tool) {
        case Tool::Move:
            // The button has key 3 though it comes before the hint with key 2: the order on the
            // bar is the order of the calls. The hint keeps key 2 in both branches.
            if (selected) {
                button(ui, "Put down", boxed(msg::Deselect{}),
                       {.variant = Button_Variant::Secondary, .size = Button_Size::Small, .key = 3});
                hint(ui, "Drag what's selected. When it's where you want it, put it down: Enter, or a click outside it.",
                     2);
            } else {
                hint(ui, "Drag the layer, or what's selected on it. The arrow keys nudge it a pixel; with Shift, ten.", 2);
            }
            break;
        case Tool::Marquee: {
            constexpr std::string_view shapes[] = {"Rectangle", "Ellipse"};
            // The ellipse is position 1, which is what chosen compares with, so the two labels
            // can't be swapped on their own.
            choice(ui, "Shape", shapes, s.sel_ellipse ? 1 : 0, Choice_Tag::Shape, 2);
            selection_pieces(s, ui);
            hint(ui, "Shift adds, Alt takes away. A click lets go.", 5);
            break;
        }
        case Tool::Lasso: {
            constexpr std::string_view kinds[] = {"Freehand", "Point to point"};
            choice(ui, "Lasso", kinds, s.lasso_poly ? 1 : 0, Choice_Tag::Lasso, 2);
            selection_pieces(s, ui);
            hint(ui, s.lasso_poly ? "Click corners; double-click or Enter to close."
                                  : "Drag round what you want. Shift adds, Alt takes away.",
                 5);
            break;
        }
        case Tool::Object: {
            constexpr std::string_view clicks[] = {"Add", "Take away"};
            choice(ui, "A click", clicks, s.take_away ? 1 : 0, Choice_Tag::Click, 2);
            subject_button(s, ui, 3);
            // The hint follows the state: first how to start, then what the held key does, which
            // depends on s.take_away because that setting changes what a plain click means.
            hint(ui,
                 !selected      ? "Point at something: what lights up is what a click selects."
                 : s.take_away ? "Click what to take away. Shift+click adds instead."
                               : "Click more to add them. Alt+click takes one away.",
                 4);
            break;
        }
        case Tool::Wand:
            fill_pieces(s, ui);
            // This is the same s.sel_op that the Marquee and the Lasso show, so Subtract picked
            // there is still set here.
            choice(ui, "Selection", sel_ops, std::int64_t(s.sel_op), Choice_Tag::Sel_Op, 5);
            subject_button(s, ui, 7);
            break;
        case Tool::Eyedropper:
            hint(ui, "Click the picture to take its colour. Alt held picks with any brush.", 2);
            break;
        case Tool::Brush:
        case Tool::Eraser:
        case Tool::Clone:
        case Tool::Heal:
            brush_pieces(s, ui);
            if (tool == Tool::Clone) hint(ui, "Alt + click where to copy from.", 9);
            if (tool == Tool::Heal) hint(ui, "Alt + click where to copy from; its light is matched when you let go.", 9);
            break;
        case Tool::Remove: {
            size_slider(s, ui, 2);
            caption(ui, "Around it", 4);
            constexpr std::string_view reaches[] = {"Close", "Normal", "Wide"};
            // Turns the reach into a segment's position, 0 … 2, the range chosen clamps to on the
            // way back. A reach that is neither Close nor Wide shows as Normal.
            const std::int64_t at = s.erase_reach == imagecore::Erase_Reach::Close  ? 0
                                    : s.erase_reach == imagecore::Erase_Reach::Wide ? 2
                                                                                    : 1;
            choice(ui, "Around it", reaches, at, Choice_Tag::Reach, 3);
            hint(ui, "Click a thing to erase it, or draw round it. Bits left? Wide takes more round it.", 9);
            break;
        }
        case Tool::Gradient: {
            constexpr std::string_view kinds[] = {"Linear", "Radial", "Reflected"};
            choice(ui, "Kind", kinds, std::int64_t(s.gradient_kind), Choice_Tag::Kind, 2);
            checkbox(ui, s.gradient_to_clear, "Fade to transparent", handler_fn(checked), {.tag = std::uint64_t(Check_Tag::To_Clear), .key = 3});
            // This is the brush's own opacity, so moving it here moves it for the brushes and the
            // Paint Bucket too.
            share_slider(ui, "Opacity", s.brush_opacity, Slider_Tag::Opacity, 4);
            hint(ui, "Drag where it goes; Shift keeps it straight.", 5);
            break;
        }
        case Tool::Bucket:
            fill_pieces(s, ui);
            share_slider(ui, "Opacity", s.brush_opacity, Slider_Tag::Opacity, 6);
            break;
        case Tool::Hand:
            hint(ui, "Drag to move about. Space held does the same with any tool.", 2);
            break;
        case Tool::Zoom:
            hint(ui, "Click to zoom in; Alt + click zooms out. Ctrl + wheel zooms anywhere.", 2);
            break;
        case Tool::Text:
            hint(ui, "Click to start a text layer, or on some words to change them; type in Properties.", 2);
            break;
        case Tool::Shape:
            shape_pieces(s, ui);
            break;
        case Tool::Crop: {
            // The array takes its size from CROP_RATIOS, so a ratio added to that table gets its
            // segment without a change here. s.crop_ratio is used as a position in the same order.
            std::array<std::string_view, CROP_RATIOS.size()> ratios;
            for (std::size_t i = 0; i < ratios.size(); ++i) ratios[i] = CROP_RATIOS[i].name;
            choice(ui, "Ratio", ratios, s.crop_ratio, Choice_Tag::Crop_Ratio, 2);
            if (s.crop.active) {
                button(ui, "Crop", boxed(msg::Crop{msg::Crop_Commit{}}), {.key = 3});
                button(ui, "Cancel", boxed(msg::Crop{msg::Crop_Cancel{}}),
                       {.variant = Button_Variant::Ghost, .key = 4});
                // Empty words under the same key, so the bar has a child 5 whether or not a crop
                // frame is up.
                hint(ui, "", 5);
            } else {
                hint(ui, "Drag the part to keep; drag inside it to move it; Enter crops.", 5);
            }
            break;
        }
    }
}

}  // namespace veska_paint
