// The command palette's dialog (Ctrl+K): the query field over the matching commands, each
// with its shortcut, the highlighted one run by Enter or a click.
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

// Shows a query field over the commands that match it, with the open flag, the text and the
// highlighted row all kept in w.palette. The three handlers turn the field's events into messages
// and take the window's id from the tag set on the field. The list is worked out afresh on every
// pass while the dialog is open, so it follows the text with no cached copy to refresh.
Msg changed(const veska::Ev<std::string_view>& ev) {
    return msg::Palette_Changed{std::int64_t(ev.tag)};
}
Msg palette_submitted(const veska::Ev<std::string_view>& ev) {
    return msg::Palette_Submit{std::int64_t(ev.tag)};
}
// Passes on the key code along with the window's id. Which keys matter is left to whoever handles
// Palette_Key.
Msg key(const veska::Ev<veska::Key_Press>& ev) {
    return msg::Palette_Key{std::int64_t(ev.tag), ev.value.key};
}

}  // namespace

void palette_dialog(veska::Ui& ui, State& s, Win& w) {
    Palette_State& p = w.palette;
    const veska::Msg_Box close = veska::box_msg(Msg{msg::Palette_Close{w.id}});
    if (!veska::dialog(ui, p.open, close, "Commands", {.width = 560, .key = 9112})) return;
    veska::text_input(ui, {.value = &p.text,
                           .placeholder = "Type a command",
                           .on_change = veska::handler_fn(changed),
                           .on_submit = veska::handler_fn(palette_submitted),
                           .label = "Command",
                           .on_cancel = close,
                           .on_key = veska::handler_fn(key),
                           .focus = true,
                           .tag = std::uint64_t(w.id),
                           .key = 1});
    veska::scroll(ui, {.gap = veska::Space_Token::sm, .max_height = 380}, 2);
    // Palette_Pick and p.sel refer to positions in this list, not to commands, so code that
    // handles them must work from the same matches in the same order.
    const std::vector<Palette_Row> rows = palette_matches(s, w);
    if (rows.empty()) {
        veska::text(ui, "No command matches.", {.muted = true, .key = 1});
    } else {
        veska::tree_view(ui, {.label = "Commands"}, 2);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A command without keys shows its title alone. Otherwise three spaces part the two,
            // as in "Save   Ctrl+S".
            const std::string label =
                rows[r].keys.empty() ? rows[r].title : std::format("{}   {}", rows[r].title, rows[r].keys);
            veska::Tree_Item_Opts o;
            o.on_click = veska::box_msg(Msg{msg::Palette_Pick{w.id, std::int64_t(r)}});
            o.selected = std::int64_t(r) == p.sel;
            o.key = r + 1;
            // True means the item opened a scope for children. There are none, so it is closed at
            // once to keep the end() calls balanced.
            if (veska::tree_item(ui, label, o)) veska::end(ui);
        }
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
