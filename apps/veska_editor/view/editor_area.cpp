// The editing widget of one document, chosen by its mode, and what the view pass carries
// out on it afterwards: the read-only flag, a waiting caret position and the focus.
#include <algorithm>
#include <cctype>

#include "apps/veska_editor/view/view_parts.hpp"
#include "veska/tree/containers.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/widgets/code_editor.hpp"

namespace veska_editor {

namespace {

Msg edited_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Edited{std::int64_t(ev.tag), ev.value};
}

// Ctrl and the wheel over the text: the travel, larger text for a push away.
Msg wheel_msg(const veska::Ev<float>& ev) {
    return msg::Text_Wheel{ev.value};
}

}  // namespace

const veska::Language* code_language(std::string_view path) {
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == '/') break;
        if (path[i] == '.') {
            dot = i;
            break;
        }
    }
    std::string ext;
    if (dot != std::string_view::npos)
        for (char c : path.substr(dot)) ext.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    if (ext == ".c" || ext == ".h") return &veska::LANG_C;
    if (ext == ".sql") return &veska::LANG_SQL;
    if (ext == ".odin") return &veska::LANG_ODIN;
    if (ext == ".json" || ext == ".jsonc") return &veska::LANG_JSON;
    return &veska::LANG_PLAIN;
}

veska::Node editor(veska::Ui& ui, Doc& d, const Settings& look) {
    const veska::Theme& th = ui.tree.theme;
    const bool pellet = th.name.ends_with(" pellet");
    const std::uint64_t tag = std::uint64_t(d.id);
    veska::Node n{};
    if (d.mode == Mode::Code) {
        n = veska::code_editor(ui, &d.document, code_language(d.path),
                               {.on_change = veska::handler_fn(edited_msg),
                                .label = d.name,
                                .flex = 1,
                                .focus = d.view_request.focus,
                                .tag = tag,
                                .key = tag,
                                .size = look.size});
    } else {
        veska::container(ui,
                         {.padding = veska::Space_Token::md,
                          .align = veska::Align::Stretch,
                          .flex = 1,
                          .bg = pellet ? th.color.surface : veska::Color{}},
                         tag);
        veska::Area_Options o{.on_change = veska::handler_fn(edited_msg),
                              .label = d.name,
                              .flex = 1,
                              .tag = tag,
                              .key = 1,
                              .focus = d.view_request.focus,
                              .size = look.size,
                              .font = look.font,
                              .spacing = look.spacing};
        if (d.mode == Mode::Markdown)
            n = veska::markdown_editor(ui, &d.document, o, veska::Handler<std::string>{});
        else
            n = veska::text_area(ui, &d.document, o);
        veska::zoom_register(ui, n, veska::handler_fn(wheel_msg));
        veska::end(ui);
    }
    editor_follow(ui, n, d);
    return n;
}

bool font_missing(veska::Ui& ui, veska::Node n) {
    veska::Area_Ref a = veska::editor_area(ui.tree, n);
    if (!a.ok) return true;
    if (a.s->font.empty() || !ui.tree.text) return false;
    const auto& families = ui.tree.text->families;
    if (a.s->family == 0 || a.s->family > families.size()) return true;
    const veska::Font_Family& f = families[a.s->family - 1];
    return !f.ok && !f.pending;
}

void editor_follow(veska::Ui& ui, veska::Node n, Doc& d) {
    veska::Area_Ref a = veska::editor_area(ui.tree, n);
    if (!a.ok) return;
    a.s->readonly = d.readonly;
    View_Request& r = d.view_request;
    if (r.pending) {
        veska::Pos caret = veska::pos_clamp(d.document, r.caret), anchor = veska::pos_clamp(d.document, r.anchor);
        a.s->caret = caret;
        a.s->anchor = anchor;
        if (r.use_top)
            veska::editor_reveal(ui.tree, n, veska::pos_clamp(d.document, r.top), veska::Reveal_At::Top);
        else
            veska::editor_reveal(ui.tree, n, caret, r.at);
        veska::area_touch(ui.tree, a.n, *a.s);
    }
    r = View_Request{};
    d.sel_from = std::min(a.s->caret, a.s->anchor);
    d.sel_to = std::max(a.s->caret, a.s->anchor);
    // The first line in view, looked up again only when the view has moved.
    if (const veska::Scroll_State* sc = ui.tree.scrolls.find(a.n); sc && sc->offset.y != d.view_y) {
        d.view_y = sc->offset.y;
        std::span<const float> tops = veska::area_tops(ui.tree, *a.s);
        auto it = std::upper_bound(tops.begin(), tops.end(), sc->offset.y + 0.5f);
        d.view_top = veska::Pos{std::max<std::int64_t>(std::int64_t(it - tops.begin()) - 1, 0), 0};
    }
}

}  // namespace veska_editor
