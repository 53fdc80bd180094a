// The list of places a name is defined in, when go to declaration found it in several:
// one button per place, the first the default, and Cancel.
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

void def_dialog(veska::Ui& ui, Win& w) {
    if (w.def_places.empty()) return;
    const veska::Msg_Box close = veska::box_msg(Msg{msg::Def_Close{w.id}});
    if (!veska::dialog(ui, true, close, std::format("Where is \u201c{}\u201d?", w.def_word),
                       {.width = 460, .dismiss_outside = false, .key = 9108}))
        return;
    veska::text(ui, std::format("It's in {} places.", w.def_places.size()), {.muted = true, .key = 1});
    veska::container(ui, {.gap = veska::Space{2.0f}}, 2);
    for (std::size_t i = 0; i < w.def_places.size(); ++i)
        veska::button(ui, w.def_places[i].label, veska::box_msg(Msg{msg::Def_Pick{w.id, std::int64_t(i)}}),
                      {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::File, .is_default = i == 0,
                       .key = 10 + i});
    veska::end(ui);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", close, {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
