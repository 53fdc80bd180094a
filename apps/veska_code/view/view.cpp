// A window: its top bar, the tab strip, the file banners over the code editor of the active
// document (or the welcome page of an empty window), the close question and the toasts;
// its keyboard shortcuts and file drops.
#include <algorithm>
#include <format>

#include "apps/veska_code/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/code_editor.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

using veska::Align;
using veska::Node;
using veska::Space_Token;
using veska::Ui;
using B = veska::Button_Variant;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

Msg dropped_msg(const veska::Ev<veska::Drop>& ev) {
    return msg::Dropped{std::int64_t(ev.tag), ev.value.files};
}
Msg edited_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Edited{std::int64_t(ev.tag)};
}

veska::Button_Options ghost(std::uint64_t key, bool small = false) {
    return {.variant = B::Ghost, .size = small ? veska::Button_Size::Small : veska::Button_Size::Regular, .key = key};
}

void shortcuts(veska::Ui_Of<Msg> ui, Win& w) {
    veska::shortcut(ui, "Ctrl+N", Msg{msg::New_File{w.id}});
    veska::shortcut(ui, "Ctrl+O", Msg{msg::Open_File_Ask{w.id}});
    veska::shortcut(ui, "Ctrl+Shift+O", Msg{msg::Open_Folder_Ask{w.id}});
    veska::shortcut(ui, "Ctrl+Alt+S", Msg{msg::Save_All{w.id}});
    veska::shortcut(ui, "Ctrl+Tab", Msg{msg::Tab_Step{w.id, 1}});
    veska::shortcut(ui, "Ctrl+Shift+Tab", Msg{msg::Tab_Step{w.id, -1}});
    veska::shortcut(ui, "Ctrl+Page_Down", Msg{msg::Tab_Step{w.id, 1}});
    veska::shortcut(ui, "Ctrl+Page_Up", Msg{msg::Tab_Step{w.id, -1}});
    veska::shortcut(ui, "Ctrl+Shift+T", Msg{msg::Tab_Reopen{w.id}});
    veska::shortcut(ui, "Ctrl+B", Msg{msg::Side_Toggle{w.id}});
    veska::shortcut(ui, "Ctrl+=", Msg{msg::Text_Zoom{1}});
    veska::shortcut(ui, "Ctrl+-", Msg{msg::Text_Zoom{-1}});
    veska::shortcut(ui, "Ctrl+0", Msg{msg::Text_Zoom{0}});
    if (const Doc* d = doc_active(w)) {
        veska::shortcut(ui, "Ctrl+S", Msg{msg::Save{d->id}});
        veska::shortcut(ui, "Ctrl+Shift+S", Msg{msg::Save_As{d->id}});
        veska::shortcut(ui, "Ctrl+W", Msg{msg::Tab_Close{d->id}});
    }
}

void top_bar(Ui& ui, Win& w) {
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .padding = Space_Token::sm, .align = Align::Center}, 10);
    struct Button {
        std::string_view name, tip;
        veska::Icon icon;
        Msg msg;
    };
    const Doc* d = doc_active(w);
    std::vector<Button> buttons = {
        {"Open Folder", "Open a folder (Ctrl+Shift+O)", veska::Icon::Folder_Open, msg::Open_Folder_Ask{w.id}},
        {"Open File", "Open a file (Ctrl+O)", veska::Icon::File, msg::Open_File_Ask{w.id}},
        {"New File", "New file (Ctrl+N)", veska::Icon::File_Plus, msg::New_File{w.id}}};
    if (d) buttons.push_back({"Save", "Save (Ctrl+S)", veska::Icon::Save, msg::Save{d->id}});
    std::uint64_t key = 11;
    for (Button& b : buttons) {
        veska::Button_Options o = ghost(key++);
        o.icon = b.icon;
        o.icon_only = true;
        veska::tooltip(ui, veska::button(ui, b.name, box(std::move(b.msg)), o), b.tip);
    }
    veska::spacer(ui, 0, 20);
    if (!w.folder.empty())
        veska::text(ui, w.folder_name, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = 21});
    veska::end(ui);
}

void tab_strip(Ui& ui, Win& w) {
    if (w.docs.empty()) return;
    const veska::Theme& th = ui.tree.theme;
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .padding = Space_Token::xs, .align = Align::Center}, 30);
    for (std::size_t i = 0; i < w.docs.size(); ++i) {
        const Doc& d = *w.docs[i];
        const bool on = std::int64_t(i) == w.active;
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .align = Align::Center,
                          .bg = on ? th.color.fill : veska::Color{},
                          .radius = th.radius.md},
                         std::uint64_t(d.id));
        veska::Button_Options o = ghost(1, true);
        o.pressed = on;
        o.on_middle_click = box(msg::Tab_Close{d.id});
        const std::string title = doc_modified(d) ? "\u2022 " + d.name : d.name;
        Node tab = veska::button(ui, title, box(msg::Tab_Select{w.id, std::int64_t(i)}), o);
        if (!d.path.empty()) veska::tooltip(ui, tab, short_path(d.path));
        o = ghost(2, true);
        o.icon = veska::Icon::X;
        o.icon_only = true;
        const std::string close = std::format("Close {}", d.name);
        o.access_name = close;
        veska::button(ui, close, box(msg::Tab_Close{d.id}), o);
        veska::end(ui);
    }
    veska::end(ui);
}

void banner(Ui& ui, std::string_view text) {
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = Space_Token::sm,
                      .padding = Space_Token::sm,
                      .align = Align::Center,
                      .bg = ui.tree.theme.color.primary_container},
                     40);
    veska::container(ui, {.flex = 1}, 41);
    veska::text(ui, text, {.key = 1});
    veska::end(ui);
}

void file_banners(Ui& ui, Doc& d) {
    auto small = [](B v, std::uint64_t key) {
        return veska::Button_Options{.variant = v, .size = veska::Button_Size::Small, .key = key};
    };
    if (d.changed_on_disk) {
        banner(ui, std::format("\u201c{}\u201d was changed by another program.", d.name));
        veska::button(ui, "Keep Mine", box(msg::Keep_Mine{d.id}), small(B::Ghost, 42));
        veska::button(ui, "Reload", box(msg::Reload{d.id}), small(B::Outline, 43));
    } else if (d.missing_on_disk) {
        banner(ui, std::format("\u201c{}\u201d was deleted or moved. Save to keep it.", d.name));
        veska::button(ui, "Save", box(msg::Save{d.id}), small(B::Outline, 44));
    } else if (d.read_only) {
        banner(ui, "You can read this file but not change it. Save As puts a copy somewhere else.");
        veska::button(ui, "Save As\u2026", box(msg::Save_As{d.id}), small(B::Ghost, 45));
    } else {
        return;
    }
    veska::end(ui);
}

void editor_area(Ui& ui, State& s, Doc& d) {
    file_banners(ui, d);
    if (d.loading) {
        veska::container(ui, {.padding = Space_Token::lg, .flex = 1}, 50);
        veska::text(ui, std::format("Opening {}\u2026", d.name), {.muted = true, .key = 1});
        veska::end(ui);
        return;
    }
    const std::uint64_t tag = std::uint64_t(d.id);
    Node n = veska::code_editor(ui, &d.text, lang_syntax(d.lang),
                                {.on_change = veska::handler_fn(edited_msg),
                                 .label = d.name,
                                 .flex = 1,
                                 .focus = d.view_request.focus,
                                 .tag = tag,
                                 .key = tag,
                                 .size = s.code_text_size});
    d.editor_node = n;
    veska::Area_Ref a = veska::editor_area(ui.tree, n);
    if (!a.ok) return;
    a.s->readonly = d.read_only;
    if (a.s->code.spaces != d.indent_spaces || a.s->code.tab_width != d.indent_width) {
        a.s->code.spaces = d.indent_spaces;
        a.s->code.tab_width = d.indent_width;
        a.s->tab = std::uint8_t(std::clamp<std::int64_t>(d.indent_width, 1, 16));
        veska::mark_layout_dirty(ui.tree, a.n);
    }
    View_Request& r = d.view_request;
    if (r.apply) {
        a.s->caret = veska::pos_clamp(d.text, r.caret);
        a.s->anchor = veska::pos_clamp(d.text, r.anchor);
        if (r.top)
            veska::editor_reveal(ui.tree, n, veska::pos_clamp(d.text, *r.top), veska::Reveal_At::Top);
        else
            veska::editor_reveal(ui.tree, n, a.s->caret, r.at);
        veska::area_touch(ui.tree, a.n, *a.s);
    }
    r = View_Request{};
    d.caret = a.s->caret;
    d.sel_from = std::min(a.s->caret, a.s->anchor);
    d.sel_to = std::max(a.s->caret, a.s->anchor);
}

void welcome(Ui& ui, State& s, Win& w) {
    veska::container(ui, {.gap = Space_Token::md, .padding = Space_Token::xl, .flex = 1}, 60);
    veska::text(ui, "Code", {.role = veska::Text_Role::Title, .key = 1});
    veska::text(ui, "Open a folder to work on a project, or a single file.", {.muted = true, .key = 2});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm}, 3);
    veska::button(ui, "Open Folder\u2026", box(msg::Open_Folder_Ask{w.id}), {.variant = B::Primary, .key = 1});
    veska::button(ui, "Open File\u2026", box(msg::Open_File_Ask{w.id}), {.variant = B::Outline, .key = 2});
    veska::end(ui);
    if (!s.recent.empty()) veska::text(ui, "Recent", {.role = veska::Text_Role::Caption, .muted = true, .key = 4});
    for (std::size_t i = 0; i < s.recent.size() && i < 10; ++i) {
        const Recent& r = s.recent[i];
        veska::Button_Options o = ghost(100 + i);
        o.disabled = !r.exists;
        veska::button(ui, short_path(r.path), box(msg::Recent_Open{w.id, std::int64_t(i)}), o);
    }
    veska::end(ui);
}

void close_question(Ui& ui, Win& w, const Doc& d) {
    if (!veska::dialog(ui, true, box(msg::Close_Answer{w.id, Close_Kind::Cancel}),
                       std::format("Save the changes to \u201c{}\u201d?", d.name),
                       {.width = 440, .dismiss_outside = false, .key = 903}))
        return;
    veska::text(ui, "If you don't, they're lost.", {.key = 1});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm}, 2);
    veska::button(ui, "Don't Save", box(msg::Close_Answer{w.id, Close_Kind::Discard}), {.variant = B::Outline, .key = 1});
    veska::spacer(ui, 0, 4);
    veska::button(ui, "Cancel", box(msg::Close_Answer{w.id, Close_Kind::Cancel}), {.variant = B::Outline, .key = 2});
    veska::button(ui, "Save", box(msg::Close_Answer{w.id, Close_Kind::Save}),
                  {.variant = B::Primary, .is_default = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    Win* w = win_find(s, std::int64_t(ui.surface_tag));
    if (!w) return;
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    shortcuts(typed, *w);
    const veska::Theme& th = ui.tree.theme;
    Node root = veska::container(ui, {.align = Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    veska::drop_target(ui, root, veska::handler_fn(dropped_msg), "files", veska::drop_bit(veska::Drop_Position::On),
                       {}, std::uint64_t(w->id));
    top_bar(ui, *w);
    tab_strip(ui, *w);
    veska::separator(ui, 2);
    if (Doc* d = doc_active(*w))
        editor_area(ui, s, *d);
    else
        welcome(ui, s, *w);
    veska::end(ui);
    if (Doc* d = doc_find(s, w->close_ask); d && d->win == w->id) close_question(ui, *w, *d);
    for (const Toast& t : w->toasts)
        veska::toast(ui, t.text, box(msg::Toast_Done{w->id, t.id}),
                     {.tone = t.tone, .key = 1000 + std::uint64_t(t.id)});
}

}  // namespace veska_code
