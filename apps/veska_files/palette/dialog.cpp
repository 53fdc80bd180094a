// The palette's dialog: the query field over the ranked commands, grouped by section while
// nothing is typed.
#include <format>

#include "apps/veska_files/palette/palette.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

Msg changed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Palette_Changed{});
}
// Id 0 stands for the highlighted row in palette_run; palette_id never yields 0, so the two can't
// be confused.
Msg submitted(const veska::Ev<std::string_view>&) {
    return Msg(msg::Palette_Run{0});
}
Msg key(const veska::Ev<veska::Key_Press>& ev) {
    return Msg(msg::Palette_Key{ev.value.key});
}

// The click carries the command's id rather than its position, because palette_run builds and
// ranks the list anew and positions may have shifted by then.
void row(veska::Ui& ui, const Palette_Command& c, std::string_view text, bool picked) {
    const std::uint64_t id = palette_id(c);
    veska::Tree_Item_Opts o;
    o.on_click = veska::box_msg(Msg(msg::Palette_Run{std::int64_t(id)}));
    o.selected = picked;
    o.disabled = c.disabled;
    o.key = id;
    veska::tree_item(ui, text, o);
}

std::string row_text(const Palette_Command& c) {
    return c.keys.empty() ? c.title : std::format("{}   \u00b7   {}", c.title, c.keys);
}

}  // namespace

void palette_dialog(State& s, veska::Ui& ui, bool open) {
    if (!veska::dialog(ui, open, veska::box_msg(Msg(msg::Palette_Close{})), "Commands", {.width = 560, .key = 0xC0AA'0016}))
        return;
    Window& w = *s.win;
    veska::text_input(ui, {.value = &w.commands_text,
                           .placeholder = "Type a command",
                           .on_change = veska::handler_fn(changed),
                           .on_submit = veska::handler_fn(submitted),
                           .label = "Command",
                           .on_cancel = veska::box_msg(Msg(msg::Palette_Close{})),
                           .on_key = veska::handler_fn(key),
                           .focus = true,
                           .tag = 0xC0AA});
    // Both lists are built again at each drawing, so titles and disabled states follow the State.
    // `order` holds indices into `cmds`, and commands_pick is a position in `order`.
    const auto cmds = palette_commands(s);
    const auto order = palette_order(s, cmds);
    veska::scroll(ui, {.gap = veska::Space_Token::sm, .max_height = 380}, 0xC0AB);
    if (order.empty()) {
        veska::text(ui, "No command matches.", {.muted = true, .key = 1});
    } else if (!ostel::ucd::trim_white_space(veska::text_view(w.commands_text)).empty()) {
        veska::tree_view(ui, {.label = "Matching commands"}, 2);
        for (std::size_t r = 0; r < order.size(); ++r) {
            const Palette_Command& c = cmds[order[r]];
            // The section goes into the text here, as in "File › Rename", since ranked rows have
            // no headings.
            row(ui, c, std::format("{} \u203a {}", c.section, row_text(c)), std::int64_t(r) == w.commands_pick);
        }
        veska::end(ui);
    } else {
        // Keys 1 and 2 belong to the other two branches, so the section columns get 3, 4 and 5.
        std::uint64_t k = 3;
        // The sections come in the order in which palette_commands adds them; otherwise the arrow
        // keys, which follow `order`, would jump about on screen. A command of a section not named
        // here would get no row.
        for (std::string_view section : {"File", "View", "Go"}) {
            veska::column(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch}, k++);
            veska::text(ui, section, {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
            veska::tree_view(ui, {.label = section}, 2);
            // `r` counts through the whole order, not within the section, to be comparable with
            // commands_pick.
            for (std::size_t r = 0; r < order.size(); ++r)
                if (cmds[order[r]].section == section)
                    row(ui, cmds[order[r]], row_text(cmds[order[r]]), std::int64_t(r) == w.commands_pick);
            veska::end(ui);
            veska::end(ui);
        }
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
