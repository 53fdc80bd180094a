// The windows as the core declares them, and a plain stand-in for the listing views: the
// title, then one row per visible entry (a click selects it, a double click opens it),
// and the keys of navigation: Alt+Left, Alt+Right and Alt+Up, F5, Ctrl+H, Ctrl+A.
#include "apps/veska_files/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.shown) return;
    for (const auto& w : s.windows) {
        veska::Surface_Desc d;
        d.tag = std::uint64_t(w->id);
        d.title = w->title;
        d.size = {640, 480};
        veska::set_on_close(d, Msg(msg::Close_Requested{}));
        out.push_back(std::move(d));
    }
}

void view(State& s, veska::Ui_Of<Msg> typed) {
    veska::Ui& ui = *typed.core;
    const Window* w = find_window(s, std::int64_t(ui.surface_tag));
    if (!w) return;
    // The keys of the file manager's windows that the core handles.
    veska::shortcut(typed, "Alt+Left", Msg(msg::Go_Back{}));
    veska::shortcut(typed, "Alt+Right", Msg(msg::Go_Fwd{}));
    veska::shortcut(typed, "Alt+Up", Msg(msg::Go_Up{}));
    veska::shortcut(typed, "F5", Msg(msg::Reload{}));
    veska::shortcut(typed, "Ctrl+H", Msg(msg::Toggle_Hidden{}));
    veska::shortcut(typed, "Ctrl+A", Msg(msg::Select_All{}));
    veska::column(ui, {.gap = veska::Space_Token::xs, .padding = veska::Space_Token::md, .flex = 1});
    veska::text(ui, w->title, {.role = veska::Text_Role::Title});
    if (!w->err.empty()) veska::text(ui, w->err, {.muted = true});
    veska::scroll(ui, {.gap = 2.0f, .flex = 1});
    for (std::size_t r = 0; r < w->rows.size(); ++r) {
        const File_Entry& e = w->entries[std::size_t(w->rows[r])];
        const bool on = w->selection.rows.contains(std::int64_t(r));
        veska::Node row = veska::row(
            ui, {.padding = veska::Space(6.0f), .bg = on ? s.theme.color.selection : veska::Color{}, .radius = 4},
            std::uint64_t(r) + 1);
        veska::Clickable_Options o;
        o.on_click = veska::box_msg(Msg(msg::Select_Row{std::int64_t(r)}));
        o.on_double_click = veska::box_msg(Msg(msg::Activate_Row{std::int64_t(r)}));
        o.label = e.name;
        veska::clickable(ui, row, o);
        veska::text(ui, e.is_dir || e.link_dir ? e.name + "/" : e.name, {.nowrap = true});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
