// The questions (delete a layer, start new or keep the untitled drawing, export as PNG)
// as modal dialogs, and the toasts.
#include <format>

#include "apps/veska_sketch/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_sketch {

namespace {

using namespace veska;

// Each function here turns State into widgets and leaves State alone; an answer leaves as a boxed
// message on a button, or through a handler for the segmented choices. A dialog call that returns
// false means there's nothing to build, so the function returns at once. After a true return, the
// row, the column and the dialog each need their own end. Segmented choices travel as positions,
// so here 0 has to stay the first background label.
Msg paper_picked(const Ev<std::int64_t>& e) {
    return msg::Export_Paper{e.value == 0};
}
// The range 0 to 2 matches the three labels in scales.
Msg scale_picked(const Ev<std::int64_t>& e) {
    return msg::Export_Scale{int(std::clamp<std::int64_t>(e.value, 0, 2))};
}

void explain(Ui& ui, std::string_view s) {
    text(ui, s, {.muted = true});
}
// An empty box that takes the row's spare width, so whatever is added after it sits at the right.
void push_right(Ui& ui) {
    box(ui, {.flex = 1});
}
void ask_button(Ui& ui, std::string_view label, Msg m, Button_Variant v, bool is_default, bool disabled = false) {
    button(ui, label, boxed(std::move(m)), {.variant = v, .disabled = disabled, .is_default = is_default});
}

}  // namespace

void delete_dialog(State& s, Ui& ui) {
    // An index outside the layers counts as closed, so the dialog goes away if its layer does.
    const bool open = s.deleting >= 0 && s.deleting < int(s.doc.layers.size());
    const Layer* l = open ? &s.doc.layers[std::size_t(s.deleting)] : nullptr;
    std::string title = l ? std::format("Delete “{}”?", l->name) : std::string();
    // l is null while closed, so this return has to come before the layer's strokes are read.
    if (!dialog(ui, open, boxed(msg::Ask_Close{}), title, {.width = 400, .key = 28673})) return;
    column(ui, {.gap = 16.0f, .align = Align::Stretch});
    std::size_t n = l->strokes.size();
    explain(ui, std::format("Its {} stroke{} go with it, and Undo can't bring a layer back.", n, n == 1 ? "" : "s"));
    row(ui, {.gap = 8.0f});
    push_right(ui);
    // Cancel is the default button because the deletion can't be undone.
    ask_button(ui, "Cancel", msg::Ask_Close{}, Button_Variant::Secondary, true);
    ask_button(ui, "Delete", msg::Layer_Delete{}, Button_Variant::Danger, false);
    end(ui);
    end(ui);
    end(ui);
}

// One function for two questions: after decides whether it's open, and scratch_ask picks the
// title, text, buttons and key. The separate keys make them two distinct dialogs.
void keep_dialog(State& s, Ui& ui) {
    const bool open = s.after != After::None;
    const bool scratch = s.scratch_ask;
    if (!dialog(ui, open, boxed(msg::Ask_Close{}), scratch ? "Start a new drawing?" : "Keep this drawing?",
                {.width = 440, .key = scratch ? 28674u : 28675u}))
        return;
    column(ui, {.gap = 16.0f, .align = Align::Stretch});
    explain(ui, scratch ? "The untitled drawing from before was never saved to a file, and a new one takes its place."
                        : "It hasn't been saved to a file, so it'd be lost.");
    row(ui, {.gap = 8.0f});
    // Placed before push_right, so the choice that gives up a drawing stays at the left, away from
    // the other two.
    ask_button(ui, scratch ? "Start New" : "Don't Keep", msg::Keep_Drop{}, Button_Variant::Ghost, false);
    push_right(ui);
    ask_button(ui, "Cancel", msg::Ask_Close{}, Button_Variant::Secondary, false);
    if (scratch)
        ask_button(ui, "Open It", msg::Open_Scratch{}, Button_Variant::Primary, true);
    else
        ask_button(ui, "Save As…", msg::Keep_Save_As{}, Button_Variant::Primary, true);
    end(ui);
    end(ui);
    end(ui);
}

void export_dialog(State& s, Ui& ui) {
    if (!dialog(ui, s.export_open, boxed(msg::Export_Close{}), "Export as PNG", {.width = 400, .key = 28676})) return;
    std::array<int, 2> size = export_size(s);
    // Either side over the limit is enough. It shows the warning and also disables Export below.
    const bool too_large = size[0] > export_side_max || size[1] > export_side_max;
    column(ui, {.gap = 14.0f, .align = Align::Stretch});
    explain(ui, std::format("{}: {} × {} px", s.has_selection ? "The selection" : "The whole drawing", size[0], size[1]));
    if (too_large)
        text(ui,
             std::format("That's more than {} px a side: pick a smaller size, zoom out, or select a part.",
                         export_side_max),
             {.color = ui.tree.theme.color.danger});
    row(ui, {.gap = 12.0f, .align = Align::Center});
    text(ui, "Background", {.width = 90});
    static constexpr std::string_view backgrounds[] = {"Paper", "Transparent"};
    // Paper is position 0, the same mapping paper_picked reads back.
    segmented(ui, s.export_paper ? 0 : 1, backgrounds, handler_fn(paper_picked), {.label = "Background"});
    end(ui);
    row(ui, {.gap = 12.0f, .align = Align::Center});
    text(ui, "Size", {.width = 90});
    static constexpr std::string_view scales[] = {"As shown", "2×", "4×"};
    // Clamped so that the selected position is one of the three labels, whatever State holds.
    segmented(ui, std::clamp(s.export_scale, 0, 2), scales, handler_fn(scale_picked), {.label = "Size"});
    end(ui);
    row(ui, {.gap = 8.0f});
    push_right(ui);
    ask_button(ui, "Cancel", msg::Export_Close{}, Button_Variant::Secondary, false);
    // Also disabled when a side is under 1, since a size such as 0 × 50 has no pixels to write.
    ask_button(ui, "Export…", msg::Export_Go{}, Button_Variant::Primary, true,
               size[0] < 1 || size[1] < 1 || too_large);
    end(ui);
    end(ui);
    end(ui);
}

// The id serves as both key and message, so a toast keeps its identity when an earlier one leaves
// the list, and Toast_Done names exactly the one that ended.
void toasts_view(State& s, Ui& ui) {
    for (const Toast& t : s.toasts)
        toast(ui, t.text, boxed(msg::Toast_Done{t.id}),
              {.duration_ms = 5000, .tone = t.error ? Tone::Danger : Tone::Neutral, .key = std::uint64_t(t.id)});
}

}  // namespace veska_sketch
