// The editing widget of one document, chosen by its mode, and what the view pass carries
// out on it afterwards: the read-only flag, a waiting caret position and the focus.
#include <algorithm>
#include <cctype>

#include "apps/veska_editor/view/view_parts.hpp"
#include "veska/tree/containers.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/widgets/code_editor.hpp"
#include "veska/widgets/editor_actions.hpp"

namespace veska_editor {

namespace {

Msg context_msg(const veska::Ev<veska::Editor_Context>& ev) {
    return msg::Ctx_Open{std::int64_t(ev.tag), ev.value.pos};
}

Msg link_msg(const veska::Ev<std::string>& ev) {
    return msg::Link_Open{std::int64_t(ev.tag), ev.value};
}

Msg edited_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Edited{std::int64_t(ev.tag), ev.value};
}

// Ctrl and the wheel over the text: the travel, larger text for a push away.
Msg wheel_msg(const veska::Ev<float>& ev) {
    return msg::Text_Wheel{ev.value};
}

// A formatting command on a live-markdown area, as one undo step.
void live_format(veska::Ui& ui, veska::Node n, veska::Text_Area_State& a, veska::Rich_Action action) {
    using A = veska::Rich_Action;
    using K = veska::Block_Kind;
    auto prefix = [&](K kind, std::uint8_t level, bool toggle) {
        veska::live_prefix_set(ui, n, a, veska::Block_Meta{.kind = kind, .level = level}, toggle);
    };
    // Text put after the line holding the selection's later end.
    auto after_selection = [&](std::string_view text) {
        const std::int64_t b = std::max(a.caret, a.anchor).block;
        const veska::Pos end{b, std::int64_t(a.doc->blocks[std::size_t(b)].text.size())};
        ++a.group;
        const veska::Pos after = veska::document_replace(a.doc, end, end, text, a.group);
        return std::pair{b, after};
    };
    switch (action) {
        case A::Bold: veska::live_wrap(ui, n, a, "**", "**"); break;
        case A::Italic: veska::live_wrap(ui, n, a, "*", "*"); break;
        case A::Underline: veska::live_wrap(ui, n, a, "<u>", "</u>"); break;
        case A::Strike: veska::live_wrap(ui, n, a, "~~", "~~"); break;
        case A::Code: veska::live_wrap(ui, n, a, "`", "`"); break;
        case A::Highlight: veska::live_wrap(ui, n, a, "==", "=="); break;
        case A::Link: veska::live_link(ui, n, a, false); break;
        case A::Image: veska::live_link(ui, n, a, true); break;
        case A::H1: prefix(K::Heading, 1, false); break;
        case A::H2: prefix(K::Heading, 2, false); break;
        case A::H3: prefix(K::Heading, 3, false); break;
        case A::Paragraph: prefix(K::Paragraph, 0, false); break;
        case A::Bullet: prefix(K::Bullet, 0, true); break;
        case A::Numbered: prefix(K::Numbered, 0, true); break;
        case A::Task: prefix(K::Task, 0, true); break;
        case A::Quote: prefix(K::Quote, 0, true); break;
        case A::Code_Block: veska::live_fence(ui, n, a); break;
        case A::Rule: {
            const veska::Pos after = after_selection("\n\n---\n").second;
            a.caret = a.anchor = after;
            veska::rich_changed(ui, n, a);
            break;
        }
        case A::Table: {
            const std::int64_t b = after_selection("\n\n| Column | Column |\n|---|---|\n|  |  |").first;
            a.anchor = {b + 2, 2};
            a.caret = {b + 2, 8};
            veska::rich_changed(ui, n, a);
            break;
        }
        case A::Undo:
        case A::Redo: {
            const veska::Undo_Result r =
                action == A::Undo ? veska::document_undo(a.doc) : veska::document_redo(a.doc);
            if (r.done) veska::area_after_history(ui, n, a, r.caret);
            break;
        }
        case A::None:
        case A::Link_Apply:
        case A::Link_Remove:
        case A::Link_Close:
        case A::Image_Apply: break;
    }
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

veska::Node editor(veska::Ui& ui, State& s, Doc& d) {
    const Settings& look = s.settings;
    // While the find bar is open the keyboard focus stays in its field.
    const bool focus = d.view_request.focus && !s.find_open;
    const veska::Theme& th = ui.tree.theme;
    const bool pellet = th.name.ends_with(" pellet");
    const std::uint64_t tag = std::uint64_t(d.id);
    // The caret and anchor of the area shown in the last pass, before this one's build
    // moves them (taking the keyboard puts the caret at the text's end).
    const veska::Area_Ref before = veska::editor_area(ui.tree, d.area);
    const Kept_Caret was = before.ok ? Kept_Caret{before.s->caret, before.s->anchor} : Kept_Caret{d.sel_to, d.sel_from};
    veska::Node n{};
    if (d.mode == Mode::Code) {
        n = veska::code_editor(ui, &d.document, code_language(d.path),
                               {.on_change = veska::handler_fn(edited_msg),
                                .label = d.name,
                                .flex = 1,
                                .focus = focus,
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
                              .on_context = veska::handler_fn(context_msg),
                              .label = d.name,
                              .flex = 1,
                              .tag = tag,
                              .key = 1,
                              .focus = focus,
                              .size = look.size,
                              .font = look.font,
                              .spacing = look.spacing};
        if (d.mode == Mode::Markdown)
            n = veska::markdown_editor(ui, &d.document, o, veska::handler_fn(link_msg));
        else
            n = veska::text_area(ui, &d.document, o);
        veska::zoom_register(ui, n, veska::handler_fn(wheel_msg));
        veska::end(ui);
    }
    editor_follow(ui, n, s, d, was);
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

void editor_follow(veska::Ui& ui, veska::Node n, State& s, Doc& d, const Kept_Caret& was) {
    veska::Area_Ref a = veska::editor_area(ui.tree, n);
    d.area = a.ok ? a.n : veska::Node{};
    if (!a.ok) {
        d.pending_format_set = d.pending_action_set = false;
        d.view_request = View_Request{};
        return;
    }
    a.s->readonly = d.readonly;
    if (d.pending_action_set) {
        d.pending_action_set = false;
        (void)veska::editor_action(ui, n, d.pending_action);
    }
    if (d.pending_format_set) {
        d.pending_format_set = false;
        if (a.s->live && a.s->doc) {
            if (!a.s->readonly) live_format(ui, a.n, *a.s, d.pending_format);
            veska::set_focus(ui, a.n, false);
        }
    }
    View_Request& r = d.view_request;
    if (r.focus && !r.pending) {
        // The area puts its caret at the text's end when it takes the keyboard: the caret
        // stays where it was, or, in an area made anew (a file just opened, a tab shown
        // again), where the document had it.
        a.s->caret = veska::pos_clamp(d.document, was.caret);
        a.s->anchor = veska::pos_clamp(d.document, was.anchor);
        veska::area_touch(ui.tree, a.n, *a.s);
    }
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
    // The marks (the area starts every build without any): spelling, style, find matches of this
    // document, then the focus fade.
    if (d.mode != Mode::Code) {
        std::vector<veska::Mark>& marks = a.s->marks;
        marks.insert(marks.end(), d.spell_marks.begin(), d.spell_marks.end());
        marks.insert(marks.end(), d.style_marks.begin(), d.style_marks.end());
        if (s.find_open && s.find_doc == d.id)
            for (const Find_Match& m : s.matches) marks.push_back({m.from, m.to, veska::Mark_Kind::Highlight, {}, {}});
        if (s.focus_on) focus_marks(d.document, a.s->caret, s.settings.focus_fade, marks);
        if (!marks.empty()) ++a.s->marks_rev;
    }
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
