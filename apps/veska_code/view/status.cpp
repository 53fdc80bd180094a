// The status bar below the editor: a note when the language server has stopped, and the
// active document's indentation and language, each a button that opens a menu of the choices.
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

veska::Button_Options small(std::uint64_t key) {
    return {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = key};
}

void indent_menu(veska::Ui& ui, Win& w, const Doc& d) {
    const std::string label =
        std::format("{}: {}", d.indent_spaces ? "Spaces" : "Tab Size", d.indent_width);
    veska::Node b = veska::button(ui, label, box(msg::Indent_Menu{w.id, !w.indent_menu}), small(3));
    if (!veska::popover(ui, b, w.indent_menu, box(msg::Indent_Menu{w.id, false}),
                        {.placement = veska::Placement::Above, .min_width = 180, .key = 4}))
        return;
    for (const bool spaces : {true, false}) {
        if (!spaces) veska::separator(ui, 10);
        std::uint64_t key = spaces ? 1 : 11;
        for (const std::int64_t width : {2, 4, 8}) {
            const std::string name = spaces ? std::format("Spaces: {}", width) : std::format("Tabs, {} wide", width);
            veska::menu_item(ui, name, box(msg::Indent_Set{d.id, spaces, width}),
                             {.checked = d.indent_spaces == spaces && d.indent_width == width, .radio = true,
                              .key = key++});
        }
    }
    veska::end(ui);
}

void lang_menu(veska::Ui& ui, Win& w, const Doc& d) {
    veska::Node b = veska::button(ui, LANG_NAMES[std::size_t(d.lang) % LANG_NAMES.size()],
                                  box(msg::Lang_Menu{w.id, !w.lang_menu}), small(5));
    if (!veska::popover(ui, b, w.lang_menu, box(msg::Lang_Menu{w.id, false}),
                        {.placement = veska::Placement::Above, .min_width = 180, .key = 6}))
        return;
    for (std::size_t i = 0; i < LANG_NAMES.size(); ++i)
        veska::menu_item(ui, LANG_NAMES[i], box(msg::Lang_Set{d.id, Lang(i)}),
                         {.checked = std::size_t(d.lang) == i, .radio = true, .key = i + 1});
    veska::end(ui);
}

}  // namespace

void status_bar(veska::Ui& ui, Win& w) {
    Doc* d = doc_active(w);
    if (!d || d->loading) return;
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = veska::Space_Token::sm,
                      .padding = veska::Space{4.0f},
                      .align = veska::Align::Center},
                     7501);
    veska::spacer(ui, 0, 1);
    if (d->lang == Lang::Odin && !w.ols.status.empty())
        veska::tooltip(ui,
                       veska::text(ui, "Odin help stopped",
                                   {.role = veska::Text_Role::Caption, .color = ui.tree.theme.color.warning, .key = 12}),
                       w.ols.status);
    indent_menu(ui, w, *d);
    lang_menu(ui, w, *d);
    veska::end(ui);
}

}  // namespace veska_code
