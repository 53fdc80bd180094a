// The unlock dialog of an encrypted drive: its passphrase, typed as a secret text, and
// whether to remember it.
#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Draws the unlock dialog of the current window and turns its answers into messages. The field
// edits w.unlock_pass in place, so the typing and submit handlers carry no text; the tick for
// remembering travels inside its message. Submitting the field and pressing Unlock send the same
// message, as do closing the dialog, cancelling in the field and pressing Cancel.
Msg pass_typed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Compress_Typed{});  // nothing to do but draw the Unlock button again
}
Msg pass_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Unlock_Confirm{});
}
Msg remember_set(const veska::Ev<bool>& ev) {
    return Msg(msg::Unlock_Remember{ev.value});
}

}  // namespace

void unlock_dialog(State& s, veska::Ui& ui, bool open) {
    Window& w = *s.win;
    const veska::Msg_Box cancel = veska::box_msg(Msg(msg::Unlock_Cancel{}));
    // Nothing has been opened when the dialog is shut, so the early return needs no matching end.
    if (!veska::dialog(ui, open, cancel, "Unlock encrypted drive", {.width = 440, .key = 0xD1A1'0000'0018ull})) return;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::text(ui, w.unlock_title, {.key = 1});
    veska::text_input(ui, {.value = &w.unlock_pass,
                           .placeholder = "Passphrase",
                           .on_change = veska::handler_fn(pass_typed),
                           .on_submit = veska::handler_fn(pass_submit),
                           .password = true,
                           .on_cancel = cancel,
                           .focus = true,
                           .key = 2});
    veska::checkbox(ui, w.unlock_remember, "Remember the passphrase and unlock this drive automatically",
                    veska::handler_fn(remember_set), {.key = 3});
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", cancel, {.variant = veska::Button_Variant::Ghost, .key = 1});
    // The disabled state is read from the field's text at each drawing, which is why pass_typed
    // has to cause a new one after a keystroke: the first character enables the button and
    // clearing the field disables it again.
    veska::button(ui, "Unlock", veska::box_msg(Msg(msg::Unlock_Confirm{})),
                  {.variant = veska::Button_Variant::Primary,
                   .disabled = veska::text_view(w.unlock_pass).empty(),
                   .is_default = true,
                   .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
