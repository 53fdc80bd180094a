// The Image Size / Canvas Size dialog: the new size, and how the picture fits it (where it
// goes on a new canvas, or how it is resampled); and the Feather dialog's radius.
#include <cstdio>
#include <string>

#include "apps/veska_paint/view/dialogs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// Boxes an Image message whose content is known while the dialog is built, as the buttons need it.
// The functions below serve the fields instead: they make their message later, from the value the
// event carries.
Msg_Box image(msg::Image_Msg im) {
    return box_msg(Msg{msg::Image{std::move(im)}});
}
Msg width_typed(const Ev<float>& ev) {
    return msg::Image{msg::Size_W{ev.value}};
}
Msg height_typed(const Ev<float>& ev) {
    return msg::Image{msg::Size_H{ev.value}};
}
Msg lock_set(const Ev<bool>& ev) {
    return msg::Image{msg::Size_Lock{ev.value}};
}
Msg fill_set(const Ev<bool>& ev) {
    return msg::Image{msg::Size_Fill{ev.value}};
}
// The segment's index is cast straight to Resample, so it is first held to 0..2, the three choices
// offered: 5 would become 2 and -1 would become 0, and no value outside those three gets into the
// message.
Msg how_set(const Ev<std::int64_t>& ev) {
    return msg::Image{msg::Size_How{imagecore::Resample(std::clamp<std::int64_t>(ev.value, 0, 2))}};
}

Msg feather_typed(const Ev<float>& ev) {
    return msg::Image{msg::Feather_Value{ev.value}};
}

}  // namespace

// Draws s.feather_radius and reports edits as messages; nothing is stored here. When dialog()
// returns false the function leaves at once, with no end() calls to make.
void feather_dialog(State& s, Ui& ui) {
    if (!dialog(ui, s.feather_open, image(msg::Feather_Cancel{}), "Feather the selection",
                {.width = 360, .key = 0x70a24}))
        return;
    column(ui, {.gap = 12.0f, .align = Align::Stretch});
    text(ui, "Softens the selection's edge, so what you do to it fades out rather than stopping at a line.",
         {.muted = true});
    row(ui, {.gap = 8.0f, .align = Align::Center});
    number_input(ui, s.feather_radius, handler_fn(feather_typed), 0.1f, 500,
                 {.step = 0.5f, .label = "Feather radius, pixels", .width = 150, .key = 1});
    text(ui, "pixels", {.muted = true});
    end(ui);
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    button(ui, "Cancel", image(msg::Feather_Cancel{}), {.variant = Button_Variant::Ghost});
    button(ui, "Feather", image(msg::Feather_Do{}), {.is_default = true});
    // Three containers are still open here and close from the inside out: the button row, the
    // column, the dialog.
    end(ui);
    end(ui);
    end(ui);
}

void size_dialog(State& s, Ui& ui) {
    const Size_Dialog& g = s.size_dialog;
    // The document is part of the open condition because the body reads s.doc->size: without a
    // document the dialog must count as closed, whatever g.open says.
    if (!dialog(ui, s.doc && g.open, image(msg::Size_Cancel{}), g.canvas ? "Canvas Size" : "Image Size",
                {.width = 440, .key = 0x70a21}))
        return;
    column(ui, {.gap = 12.0f, .align = Align::Stretch});
    // The longest text fits: two numbers of up to 20 characters, 16 bytes of words and signs (the
    // multiplication sign takes two in UTF-8) and the final zero make 57.
    char now[64];
    std::snprintf(now, sizeof now, "Now %lld \u00d7 %lld pixels.", static_cast<long long>(s.doc->size[0]),
                  static_cast<long long>(s.doc->size[1]));
    text(ui, now, {.muted = true});
    text(ui,
         g.canvas ? "Adds room round the picture, or cuts it down, without stretching it."
                  : "Stretches or shrinks the whole picture.",
         {.role = Text_Role::Caption, .muted = true});
    row(ui, {.gap = 8.0f, .align = Align::Center});
    // Each field sends only its own side. The proportions lock further down is likewise just a
    // flag sent on, so the other side follows only if the handling of these messages changes it.
    number_input(ui, g.w, handler_fn(width_typed), 1, size_most, {.label = "Width", .width = 150, .key = 1});
    text(ui, "\u00d7", {});
    number_input(ui, g.h, handler_fn(height_typed), 1, size_most, {.label = "Height", .width = 150, .key = 2});
    text(ui, "px", {.muted = true});
    end(ui);
    if (g.canvas) {
        text(ui, "Where the picture goes", {.role = Text_Role::Label});
        column(ui, {.gap = 4.0f});
        for (int r = 0; r < 3; ++r) {
            row(ui, {.gap = 4.0f}, std::uint64_t(10 + r));
            for (int c = 0; c < 3; ++c) {
                // Anchors count row by row from the top left: r = 1, c = 2 gives 5, the right end
                // of the middle row. The grid matches the picture's placement only while the enum
                // keeps that order.
                const auto a = imagecore::Anchor(3 * r + c);
                const bool here = a == g.anchor;
                button(ui, here ? "\u25cf" : "\u00b7", image(msg::Size_Anchor{a}),
                       {.variant = here ? Button_Variant::Primary : Button_Variant::Secondary,
                        .size = Button_Size::Small,
                        .key = std::uint64_t(20 + 3 * r + c)});
            }
            end(ui);
        }
        end(ui);
        checkbox(ui, g.fill, "Fill the new room at the bottom in the background colour", handler_fn(fill_set));
    } else {
        checkbox(ui, g.lock, "Keep the proportions", handler_fn(lock_set));
        text(ui, "Resampling", {.role = Text_Role::Label});
        // The position in this list is the Resample value, both for the segment shown as chosen
        // and for the one how_set sends back, so the names must stay in the enum's order.
        static constexpr std::string_view hows[] = {"Smooth", "Sharper", "Hard pixels"};
        segmented(ui, std::int64_t(g.how), hows, handler_fn(how_set), {.label = "Resampling"});
    }
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    button(ui, "Cancel", image(msg::Size_Cancel{}), {.variant = Button_Variant::Ghost});
    button(ui, "Change", image(msg::Size_Do{}), {.is_default = true});
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace veska_paint
