/*
 * Chooses what the floating bar offers and builds it from that choice. task_items reads the state
 * and returns a plain list, in which running work comes before a selection, a selection before the
 * Remove tool's hint, and that before the smart tools. task_bar turns the list into widgets in the
 * same order and adds the hide button; an empty list means no bar at all. The buttons only carry
 * messages, so neither function changes the state itself. Items keep fixed keys, different for
 * each item, whichever branch lists them.
 */
#include "apps/veska_paint/view/task_bar.hpp"

#include "apps/veska_paint/smart/smart_msg.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;
using Kind = Task_Item::Kind;

// Fills Task_Item by position, so the values must follow the order of its fields; a field added in
// the middle of the struct shifts them here, in text_item and in the spinner's entry.
Task_Item button_item(std::string label, Msg msg, Icon icon, std::uint64_t key, bool disabled = false,
                      std::string tip = {}) {
    return {Kind::Button, std::move(label), std::move(msg), icon, key, disabled, std::move(tip)};
}
Task_Item text_item(std::string label, std::uint64_t key) {
    return {Kind::Text, std::move(label), {}, Icon::None, key, false, {}};
}

}  // namespace

std::vector<Task_Item> task_items(const State& s) {
    std::vector<Task_Item> out;
    const Tool tool = tool_in_effect(s);
    // The document is tested here, before the reference to it is taken below.
    if (!s.task_bar || !s.doc || !s.gpu_ready || s.xf_active || crop_shown(s) || tool == Tool::Text) return out;
    const imagecore::Document& d = *s.doc;
    const imagecore::Layer* a = imagecore::layer(d, d.active);
    // Work in progress hides the selection's buttons even while something is selected, leaving
    // Stop as the only action in the list.
    if (s.asks_out > 0 || s.reading) {
        out.push_back({Kind::Spinner, "Loading", {}, Icon::None, 1, false, {}});
        out.push_back(text_item(s.busy_text.empty() ? "Working\u2026" : s.busy_text, 2));
        out.push_back(button_item("Stop", msg::Smart{msg::Subject_Stop{}}, Icon::X, 3));
    } else if (d.sel_on) {
        // Disabled without an active layer or when that layer already has a mask (a non-zero
        // mask). The null test comes first because the second one reads the layer.
        out.push_back(button_item("Remove the rest", msg::Mask_Add{}, Icon::Scissors, 11, !a || a->mask != 0,
                                  "Hide everything that isn't selected, with a layer mask: nothing's deleted "
                                  "(Layer \u203a Add Layer Mask)"));
        out.push_back(button_item("Select everything else", msg::Select_Inverse{}, Icon::Repeat, 10, false,
                                  "Swap what's selected for everything else (Select \u203a Inverse)"));
        out.push_back(button_item("Start again", msg::Deselect{}, Icon::X, 12, false,
                                  "Let go of the selection (Ctrl+D)"));
    } else if (tool == Tool::Remove) {
        out.push_back(text_item("Click what to erase, or draw round it", 24));
    } else {
        out.push_back(button_item("Select subject", msg::Smart{msg::Select_Subject{}}, Icon::User, 20));
        // Stricter than the mask button above: the active layer must also be a pixel layer, so an
        // adjustment layer leaves this disabled.
        out.push_back(button_item("Remove background", msg::Smart{msg::Remove_Background{}}, Icon::Scissors, 21,
                                  !a || a->kind != imagecore::Layer_Kind::Pixels || a->mask != 0));
        // With the Object tool already in effect, a button to pick it would do nothing new, so a
        // hint takes its place, under a key of its own.
        if (tool == Tool::Object)
            out.push_back(text_item("Point at something, and click it", 23));
        else
            out.push_back(button_item("Click to select", msg::Pick_Tool{Tool::Object}, Icon::Mouse, 22, false,
                                      "Object Selection (Shift+W): click on a thing to select it"));
        out.push_back(button_item("Magic erase", msg::Pick_Tool{Tool::Remove}, Icon::Zap, 25, false,
                                  "Magic Erase (J): click a thing, or draw round it, and it's gone"));
    }
    return out;
}

void task_bar(State& s, Ui& ui, std::array<float, 2> area) {
    const std::vector<Task_Item> items = task_items(s);
    if (items.empty()) return;
    const Theme& th = ui.tree.theme;
    // This row spans the area's width to centre the bar inside it, and starts 54 above the bottom
    // edge: in an area 600 high its top is at 546.
    const Node outer = row(ui, {.justify = Justify::Center, .width = area[0], .offset = {0, area[1] - 54}}, 0x7a01);
    if (Node_Data* d = node_get(ui.tree, outer)) d->set(Node_Flag::Hit_Children);
    row(ui, {.gap = 2.0f, .padding = 4.0f, .align = Align::Center, .bg = th.color.surface, .radius = th.radius.full},
        0x7a00);
    for (const Task_Item& it : items) {
        switch (it.kind) {
            case Kind::Spinner:
                spinner(ui, 16, "Loading", it.key);
                break;
            case Kind::Text:
                // Key 2 is the progress text, the one caption shown at full strength; the hints,
                // 23 and 24, are muted. Renumbering that item in task_items means changing this
                // test too.
                text(ui, it.label, {.role = Text_Role::Caption, .muted = it.key != 2, .nowrap = true, .key = it.key});
                break;
            case Kind::Button: {
                const Node b = button(ui, it.label, box_msg(it.msg),
                                      {.variant = Button_Variant::Ghost,
                                       .disabled = it.disabled,
                                       .icon = it.icon,
                                       .size = Button_Size::Small,
                                       .key = it.key});
                if (!it.tip.empty()) tooltip(ui, b, it.tip);
                break;
            }
        }
    }
    // Built outside the list, so that an empty list can still mean that there is no bar. Its key,
    // 30, stays clear of the items' keys, which end at 25.
    const Node hide = button(ui, "Hide this bar", box_msg(Msg{msg::Task_Bar_Toggle{}}),
                             {.variant = Button_Variant::Ghost,
                              .icon = Icon::Chevron_Down,
                              .icon_only = true,
                              .size = Button_Size::Small,
                              .key = 30});
    tooltip(ui, hide, "Hide this bar (View \u203a Task Bar brings it back)");
    end(ui);
    end(ui);
}

}  // namespace veska_paint
