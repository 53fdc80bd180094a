// The offer to install the smart tools' models, and the installation's progress.
#include "apps/veska_paint/view/dialogs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

using namespace veska;

void models_dialog(State& s, Ui& ui) {
    const Msg_Box no = box_msg(Msg{msg::Smart{msg::Smart_Get_No{}}});
    if (!dialog(ui, s.smart_get_open, no, "Smart selections", {.width = 440, .key = 0x70a27})) return;
    column(ui, {.gap = 12.0f, .align = Align::Stretch});
    text(ui,
         "Select Subject, Object Selection and Magic Erase work with picture models that aren't installed yet. "
         "Download and install them now?",
         {});
    if (s.smart_getting) {
        progress(ui, float(s.smart_get_pct) / 100, s.smart_get_what);
        text(ui, s.smart_get_what, {.muted = true});
    }
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    button(ui, "Not now", no, {.variant = Button_Variant::Ghost, .disabled = s.smart_getting});
    button(ui, "Download", box_msg(Msg{msg::Smart{msg::Smart_Get_Go{}}}),
           {.disabled = s.smart_getting, .is_default = true});
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace veska_paint
