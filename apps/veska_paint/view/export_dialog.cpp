// The Export dialog: the format with what it is for, the size, and the settings the
// format takes (transparency, depth, lossless, the backdrop and the quality).
#include <cmath>
#include <format>

#include "apps/veska_paint/view/dialogs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// Indexed by the Export_Kind value, so the order must follow that enum; a new format needs its
// line here at the same place.
constexpr std::array<std::string_view, 5> EXPORT_ABOUT = {
    "Every pixel exactly, and transparency. The one to use when in doubt.",
    "Photos made small, a little less exact. No transparency.",
    "Smaller than PNG or JPEG for the web, with transparency; exact if lossless.",
    "The smallest for photos, with more colours than JPEG. Newer: not everything opens it.",
    "Exact, 16 bits a channel if the picture has them: for printing and other editors."};
constexpr std::array<float, 4> SCALE_PRESETS = {0.25f, 0.5f, 1, 2};

// Wraps a setting twice, in Export_Set and then in Msg, for buttons whose value is known when they
// are built. Controls whose value comes with the event use the handlers below instead.
Msg_Box setting(msg::Export_Msg em) {
    return box_msg(Msg{msg::Export_Set{std::move(em)}});
}
Msg kind_set(const Ev<std::int64_t>& ev) {
    return msg::Export_Set{msg::Export_Kind_Set{int(ev.value)}};
}
// The field works in per cent and the options in a factor: 150 typed is sent as 1.5. The dialog
// multiplies by 100 again to show it.
Msg percent_typed(const Ev<float>& ev) {
    return msg::Export_Set{msg::Export_Scale{ev.value / 100}};
}
Msg transparent_set(const Ev<bool>& ev) {
    return msg::Export_Set{msg::Export_Transparent{ev.value}};
}
Msg deep_set(const Ev<bool>& ev) {
    return msg::Export_Set{msg::Export_Deep{ev.value}};
}
Msg lossless_set(const Ev<bool>& ev) {
    return msg::Export_Set{msg::Export_Lossless{ev.value}};
}
Msg matte_set(const Ev<std::int64_t>& ev) {
    return msg::Export_Set{msg::Export_Matte{int(ev.value)}};
}
Msg quality_set(const Ev<float>& ev) {
    return msg::Export_Set{msg::Export_Quality{ev.value}};
}

// Rounds halves up, so 1001 at 0.5 gives 501. The floor of 1 keeps a thin picture from losing a
// side: 1 pixel at 0.25 would otherwise round to 0.
std::int64_t scaled(std::int64_t side, float scale) {
    return std::max<std::int64_t>(std::int64_t(std::floor(double(side) * scale + 0.5)), 1);
}

}  // namespace

void export_dialog(State& s, Ui& ui) {
    // The code below reads s.doc without testing it again, so it relies on this return when there
    // is no picture. Dismissing the dialog is given the same message as the Cancel button.
    if (!dialog(ui, s.doc && s.export_open, box_msg(Msg{msg::Export_Cancel{}}), "Export", {.width = 460, .key = 0x70a1e}))
        return;
    const Export_Options& o = s.export_options;
    const Export_Kind k = o.kind;
    column(ui, {.gap = 12.0f, .align = Align::Stretch});
    segmented(ui, std::int64_t(k), EXPORT_NAME, handler_fn(kind_set), {.label = "Format", .key = 1});
    text(ui, EXPORT_ABOUT[std::size_t(k)], {.muted = true});

    row(ui, {.gap = 8.0f, .align = Align::Center});
    text(ui, "Size", {.role = Text_Role::Label, .width = 90});
    for (std::size_t i = 0; i < SCALE_PRESETS.size(); ++i) {
        // A typed scale is a percentage divided by 100 and may miss the preset by a rounding
        // error, so the match allows a tenth of a per cent. A scale such as 0.3 highlights no
        // preset.
        const bool chosen = std::abs(o.scale - SCALE_PRESETS[i]) <= 0.001f;
        button(ui, std::format("{} %", int(SCALE_PRESETS[i] * 100)), setting(msg::Export_Scale{SCALE_PRESETS[i]}),
               {.variant = chosen ? Button_Variant::Secondary : Button_Variant::Ghost, .size = Button_Size::Small,
                .key = 10 + i});
    }
    end(ui);
    row(ui, {.gap = 8.0f, .align = Align::Center});
    // An empty box as wide as the "Size" label, so the number field lines up with the preset
    // buttons above.
    box(ui, {.width = 90});
    // The range is wider than the presets: 1 to 800 per cent, that is factors from 0.01 to 8.
    number_input(ui, o.scale * 100, handler_fn(percent_typed), 1, 800,
                 {.label = "Scale, per cent", .width = 150, .key = 2});
    text(ui, "%", {.muted = true});
    // The resulting size in pixels, each side rounded by itself: 4000 by 3000 at 25 % shows 1000 ×
    // 750.
    text(ui, std::format("\u2192  {} \u00d7 {} px", scaled(s.doc->size[0], o.scale), scaled(s.doc->size[1], o.scale)),
         {.muted = true, .nowrap = true});
    end(ui);

    // Decides two controls: the transparency box here, and below it the choice of backdrop. A
    // format added to Export_Kind counts as having no transparency until it is listed.
    const bool keeps_alpha = k == Export_Kind::Png || k == Export_Kind::Webp || k == Export_Kind::Tiff;
    if (keeps_alpha)
        checkbox(ui, o.transparent, "Keep the transparency", handler_fn(transparent_set), {.key = 3});
    // Offered when the format can store more than 8 bits and the picture holds more; an RGBA8
    // canvas has no further precision to keep.
    if ((k == Export_Kind::Png || k == Export_Kind::Avif || k == Export_Kind::Tiff) &&
        s.doc->format != gpu::Canvas_Format::RGBA8)
        checkbox(ui, o.deep, "More than 8 bits a channel (a bigger file; for more editing later)", handler_fn(deep_set),
                 {.key = 4});
    if (k == Export_Kind::Webp)
        checkbox(ui, o.lossless, "Lossless (every pixel exact)", handler_fn(lossless_set), {.key = 5});
    // A backdrop is needed whenever transparency will not be written. For JPEG and AVIF that is
    // always so, whatever o.transparent says; for the others it depends on the check box.
    if (!keeps_alpha || !o.transparent) {
        row(ui, {.gap = 8.0f, .align = Align::Center});
        text(ui, "Transparent parts become", {.role = Text_Role::Label});
        static constexpr std::string_view mattes[] = {"White", "Black", "Background colour"};
        segmented(ui, o.matte, mattes, handler_fn(matte_set), {.label = "Transparent parts become", .key = 6});
        end(ui);
    }
    // Quality matters only where the encoding loses detail, so PNG and TIFF have no slider, and
    // WebP has one only while lossless is off.
    if (k == Export_Kind::Jpeg || k == Export_Kind::Avif || (k == Export_Kind::Webp && !o.lossless)) {
        row(ui, {.gap = 8.0f, .align = Align::Center});
        text(ui, "Quality", {.role = Text_Role::Label, .width = 90});
        slider(ui, o.quality, 0.3f, 1, handler_fn(quality_set), {.flex = 1, .label = "Quality", .key = 7});
        // Rounded rather than cut, so 0.849 reads 85 and not 84. The slider's own range of 0.3 to
        // 1 reads as 30 to 100.
        text(ui, std::format("{}", int(std::floor(o.quality * 100 + 0.5f))), {.muted = true, .width = 32});
        end(ui);
        if (k == Export_Kind::Jpeg)
            text(ui, "90 is hard to tell from the original; 70 is half the size again.",
                 {.role = Text_Role::Caption, .muted = true});
    }
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    button(ui, "Cancel", box_msg(Msg{msg::Export_Cancel{}}), {.variant = Button_Variant::Ghost});
    button(ui, "Export\u2026", box_msg(Msg{msg::Export_Go{}}), {.is_default = true});
    // These close the button row, the column and the dialog. The early return at the top needs no
    // end, as nothing was opened there.
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace veska_paint
