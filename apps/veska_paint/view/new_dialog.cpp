// The New picture dialog: a preset or a typed size, the colour depth and the background.
#include "apps/veska_paint/view/dialogs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// Wraps the dialog's own requests; Create goes without it, being a message of its own.
Msg_Box picture(msg::New_Msg nm) {
    return box_msg(Msg{msg::New_Picture{std::move(nm)}});
}
Msg width_typed(const Ev<float>& ev) {
    return msg::New_Picture{msg::New_W{ev.value}};
}
Msg height_typed(const Ev<float>& ev) {
    return msg::New_Picture{msg::New_H{ev.value}};
}
// Depth and background are sent as the position of the chosen segment, so the order of the labels
// below fixes what each number means.
Msg depth_set(const Ev<std::int64_t>& ev) {
    return msg::New_Picture{msg::New_Depth{ev.value}};
}
Msg bg_set(const Ev<std::int64_t>& ev) {
    return msg::New_Picture{msg::New_Bg{ev.value}};
}

}  // namespace

void new_dialog(State& s, Ui& ui) {
    // A closed dialog returns false with nothing begun, so there is nothing to end.
    if (!dialog(ui, s.new_open, picture(msg::New_Cancel{}), "New picture", {.width = 440, .key = 0x70a23})) return;
    column(ui, {.gap = 12.0f, .align = Align::Stretch});
    row(ui, {.gap = 8.0f});
    // A preset is sent by its index in NEW_PRESETS, not by its size, so the handler has to read
    // the same table.
    for (std::size_t i = 0; i < NEW_PRESETS.size(); ++i)
        button(ui, NEW_PRESETS[i].label, picture(msg::New_Preset{std::int64_t(i)}),
               {.variant = Button_Variant::Secondary, .size = Button_Size::Small, .key = 10 + i});
    end(ui);
    row(ui, {.gap = 12.0f, .align = Align::Center});
    // new_size holds the width first and the height second; both fields are given the range 1 to
    // size_most.
    number_input(ui, s.new_size[0], handler_fn(width_typed), 1, size_most, {.label = "Width", .width = 140, .key = 1});
    text(ui, "\u00d7", {});
    number_input(ui, s.new_size[1], handler_fn(height_typed), 1, size_most,
                 {.label = "Height", .width = 140, .key = 2});
    text(ui, "pixels", {.muted = true});
    end(ui);
    text(ui, "Colour depth", {.role = Text_Role::Label});
    static constexpr std::string_view depths[] = {"8-bit", "16-bit", "32-bit float"};
    segmented(ui, s.new_depth, depths, handler_fn(depth_set), {.label = "Colour depth", .key = 3});
    text(ui, "Background", {.role = Text_Role::Label});
    static constexpr std::string_view bgs[] = {"White", "Transparent", "Background colour"};
    segmented(ui, s.new_bg, bgs, handler_fn(bg_set), {.label = "Background", .key = 4});
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    button(ui, "Cancel", picture(msg::New_Cancel{}), {.variant = Button_Variant::Ghost});
    // Create carries no values: size, depth and background are already in the state, put there by
    // the earlier messages. A field whose change isn't stored would be left out of the new
    // picture.
    button(ui, "Create", box_msg(Msg{msg::New_Create{}}), {.is_default = true});
    // Ends the button row, then the column, then the dialog.
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace veska_paint
