// The offer to install the smart tools' models, and the installation's progress.
#include <algorithm>
#include <cstdio>

#include "apps/veska_paint/view/dialogs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

using namespace veska;

void models_dialog(State& s, Ui& ui) {
    // Dismissing the dialog and pressing "Not now" send the same refusal.
    const Msg_Box no = box_msg(Msg{msg::Smart{msg::Smart_Get_No{}}});
    // When the dialog isn't open nothing was begun, so this return needs no end.
    if (!dialog(ui, s.smart_get_open, no, "Get Paint's smart tools?", {.width = 460, .key = 0x70a27})) return;
    column(ui, {.gap = Space_Token::sm, .align = Align::Stretch});
    text(ui,
         "Select Subject, Remove Background, Object Selection and Magic Erase run on picture models, which Tanvo "
         "doesn't install until they're wanted: a one-off download of about 470 MB. After that they work without "
         "the internet.",
         {});
    if (s.smart_getting) {
        // The bar wants a fraction: 45 becomes 0.45, and values outside 0 to 100 are held at the
        // ends. The caption below prints the number as it is.
        progress(ui, std::clamp(float(s.smart_get_pct) / 100, 0.0f, 1.0f), s.smart_get_what);
        char line[160];
        // Text beyond 159 characters is cut off, and a very long description would push the
        // percentage out.
        std::snprintf(line, sizeof line, "%s %d %%", s.smart_get_what.c_str(), s.smart_get_pct);
        text(ui, line, {.role = Text_Role::Caption, .muted = true});
    }
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    // Both buttons are locked during the installation, so a second download can't be started from
    // here.
    button(ui, "Not now", no, {.variant = Button_Variant::Ghost, .disabled = s.smart_getting});
    button(ui, s.smart_getting ? "Installing\u2026" : "Download", box_msg(Msg{msg::Smart{msg::Smart_Get_Go{}}}),
           {.disabled = s.smart_getting, .is_default = true});
    // Closes the row, the column and the dialog, innermost first.
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace veska_paint
