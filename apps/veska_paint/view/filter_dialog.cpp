// The filter dialog: a row per setting of the open filter (label, slider, value), shown
// on the picture as it changes, then OK or Cancel.
#include <cmath>
#include <cstdio>
#include <string>

#include "apps/veska_paint/view/dialogs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;
using imagecore::Filter_Effect;

Msg_Box filter(msg::Filter_Msg fm) {
    return box_msg(Msg{msg::Filter{std::move(fm)}});
}
// Sliders carry their tag; the handler reads it back from the event.
Msg filter_num_moved(const Ev<float>& ev) {
    return msg::Filter{msg::Filter_Num{ev.value, std::uint8_t(ev.tag)}};
}
// Flags have their own numbering, apart from that of the sliders: tag 0 here is the Gaussian
// choice and 1 the monochrome one, while slider tag 0 is the radius.
Msg filter_flag_set(const Ev<bool>& ev) {
    return msg::Filter{msg::Filter_Flag{ev.value, std::uint8_t(ev.tag)}};
}

// One settings row. The tag names the setting to change: 0 radius, 1 amount, 2 threshold, 3 angle,
// 4 distance, 5 cell size. The update step must read the same numbers. The value's text comes
// ready made, since unit and rounding differ by setting. `key` tells the rows apart, so the parts
// inside can use 1 to 3 in every row.
void num(Ui& ui, std::string_view label, std::uint8_t tag, const std::string& value_text, float value, float lo,
         float hi, std::uint64_t key) {
    row(ui, {.gap = 8.0f, .align = Align::Center}, key);
    text(ui, label, {.width = 90, .key = 1});
    slider(ui, value, lo, hi, handler_fn(filter_num_moved), {.flex = 1, .label = label, .tag = tag, .key = 2});
    text(ui, value_text, {.muted = true, .width = 64, .key = 3});
    end(ui);
}

// The format must take exactly one double: "%.1f px" turns 2.34 into "2.3 px". Text beyond 47
// characters is cut off.
std::string shown(const char* format, double v) {
    char t[48];
    std::snprintf(t, sizeof t, format, v);
    return t;
}
// The same for a format with one %d, which needs a real int, hence the cast. The fraction is
// dropped towards zero, so an angle of -12.7 shows as -12°. A doubled %% prints one per cent sign.
std::string whole(const char* format, float v) {
    char t[48];
    std::snprintf(t, sizeof t, format, static_cast<int>(std::trunc(v)));
    return t;
}

}  // namespace

void filter_dialog(State& s, Ui& ui) {
    const imagecore::Filter_Settings& f = s.filter;
    const auto k = std::size_t(f.kind);
    // The kind indexes the table of names for the title, so a value outside it must leave before
    // the lookup. Nothing has been opened yet, so no end is due.
    if (k >= imagecore::FILTER_NAMES.size()) return;
    // False while there is no picture or the dialog is closed. The s.doc->sel_on test further down
    // depends on this return.
    if (!dialog(ui, s.doc && s.filter_open, filter(msg::Filter_Cancel{}), imagecore::FILTER_NAMES[k],
                {.width = 420, .key = 0x70a22}))
        return;
    column(ui, {.gap = 10.0f, .align = Align::Stretch});
    // Several filters share one field but give it their own range: the radius goes from 0.2 to 100
    // for the Gaussian blur, to 50 for the unsharp mask, and from 1 to 100 for the box blur. Keys
    // start again at 1 in each case, as only one case is built at a time.
    switch (f.kind) {
        case Filter_Effect::Gaussian_Blur:
            num(ui, "Radius", 0, shown("%.1f px", f.radius), f.radius, 0.2f, 100, 1);
            break;
        case Filter_Effect::Motion_Blur:
            num(ui, "Angle", 3, whole("%d\u00b0", f.angle), f.angle, -90, 90, 1);
            num(ui, "Distance", 4, whole("%d px", f.distance), f.distance, 1, 200, 2);
            break;
        case Filter_Effect::Unsharp_Mask:
            num(ui, "Amount", 1, whole("%d %%", f.amount), f.amount, 1, 500, 1);
            num(ui, "Radius", 0, shown("%.1f px", f.radius), f.radius, 0.2f, 50, 2);
            num(ui, "Threshold", 2, whole("%d", f.threshold), f.threshold, 0, 255, 3);
            break;
        case Filter_Effect::High_Pass:
            num(ui, "Radius", 0, shown("%.1f px", f.radius), f.radius, 0.2f, 100, 1);
            text(ui, "Keeps only the fine detail: set this layer to Overlay or Soft Light to sharpen with it.",
                 {.role = Text_Role::Caption, .muted = true});
            break;
        case Filter_Effect::Add_Noise:
            num(ui, "Amount", 1, whole("%d %%", f.amount), f.amount, 0, 100, 1);
            // Both boxes share one handler and are told apart by tag alone, so swapping the tags
            // would swap the settings.
            checkbox(ui, f.gaussian, "Bell-shaped (Gaussian), not even", handler_fn(filter_flag_set),
                     {.tag = 0, .key = 2});
            checkbox(ui, f.mono, "Monochromatic", handler_fn(filter_flag_set), {.tag = 1, .key = 3});
            break;
        case Filter_Effect::Box_Blur:
            // Rounded first because whole() drops the fraction: 2.6 shows as 3 px, not 2. The
            // slider still gets the unrounded radius.
            num(ui, "Radius", 0, whole("%d px", std::round(f.radius)), f.radius, 1, 100, 1);
            break;
        case Filter_Effect::Pixelate:
            num(ui, "Cell size", 5, whole("%d px", f.cell), f.cell, 2, 200, 1);
            text(ui, "Each square becomes the average of its colours.", {.role = Text_Role::Caption, .muted = true});
            break;
    }
    text(ui,
         s.doc->sel_on ? "Shown on the picture as you change it; inside the selection."
                       : "Shown on the picture as you change it.",
         {.role = Text_Role::Caption, .muted = true});
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    // Both buttons only send a message; the settings were already sent one by one as the controls
    // moved, so OK carries no values.
    button(ui, "Cancel", filter(msg::Filter_Cancel{}), {.variant = Button_Variant::Ghost});
    button(ui, "OK", filter(msg::Filter_Ok{}), {.is_default = true});
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace veska_paint
