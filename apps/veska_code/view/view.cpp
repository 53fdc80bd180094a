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
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

using veska::Align;
using veska::Node;
using veska::Space_Token;
using veska::Ui;
using B = veska::Button_Variant;

// The tag is the window's id, put on the drop target by view().
Msg dropped_msg(const veska::Ev<veska::Drop>& ev) {
    return msg::Dropped{std::int64_t(ev.tag), ev.value.files};
}
// The tag is the document's id. The message says only which document was edited; the editor was
// given a pointer to the document's own text.
Msg edited_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Edited{std::int64_t(ev.tag)};
}
// Wired up only while the document has language help; editor_area passes an empty handler
// otherwise.
Msg word_click_msg(const veska::Ev<veska::Pos>& ev) {
    return msg::Word_Click{std::int64_t(ev.tag), ev.value};
}
Msg ctx_open_msg(const veska::Ev<veska::Editor_Context>& ev) {
    return msg::Ctx_Open{std::int64_t(ev.tag), ev.value};
}
// The ask's generation travels with the message, because editor_area hands the candidates back to
// the editor together with a generation.
Msg complete_msg(const veska::Ev<veska::Complete_Ask>& ev) {
    return msg::Complete_Asked{std::int64_t(ev.tag), ev.value.caret, ev.value.gen, ev.value.prefix};
}

// Anything that is neither an error nor a warning, such as a hint, is marked as Info.
veska::Mark_Kind mark_kind(codecore::Lsp_Severity sev) {
    switch (sev) {
        case codecore::Lsp_Severity::Error: return veska::Mark_Kind::Error;
        case codecore::Lsp_Severity::Warning: return veska::Mark_Kind::Warning;
        default: return veska::Mark_Kind::Info;
    }
}

veska::Button_Options ghost(std::uint64_t key, bool small = false) {
    return {.variant = B::Ghost, .size = small ? veska::Button_Size::Small : veska::Button_Size::Regular, .key = key};
}

// The tag is the window's id, set on the split in view().
Msg side_resize_msg(const veska::Ev<float>& ev) {
    return msg::Side_Resize{std::int64_t(ev.tag), ev.value};
}

// Runs on each pass and offers only what the window's state allows at that moment. The messages
// carry ids instead of pointers, so whatever handles them has to look the window or document up
// again.
void shortcuts(veska::Ui_Of<Msg> ui, Win& w) {
    const bool project = !w.folder.empty(), docs = !w.docs.empty();
    veska::shortcut(ui, "Ctrl+Shift+O", Msg{msg::Open_Folder_Ask{w.id}});
    veska::shortcut(ui, "Ctrl+O", Msg{msg::Open_File_Ask{w.id}});
    veska::shortcut(ui, "Ctrl+N", Msg{msg::New_File{w.id}});
    veska::shortcut(ui, "Ctrl+=", Msg{msg::Text_Zoom{1}});
    veska::shortcut(ui, "Ctrl+-", Msg{msg::Text_Zoom{-1}});
    veska::shortcut(ui, "Ctrl+0", Msg{msg::Text_Zoom{0}});
    // These need an open folder: the sidebar, searching and renaming across it, and opening one of
    // its files by name.
    if (project) {
        veska::shortcut(ui, "Ctrl+B", Msg{msg::Side_Toggle{w.id}});
        veska::shortcut(ui, "Ctrl+Shift+E", Msg{msg::Side_Set{w.id, Side::Files}});
        veska::shortcut(ui, "Ctrl+Shift+F", Msg{msg::Side_Set{w.id, Side::Search}});
        veska::shortcut(ui, "Ctrl+P", Msg{msg::Quick_Open{w.id}});
        veska::shortcut(ui, "Ctrl+Shift+H", Msg{msg::Replace_Toggle{w.id}});
        veska::shortcut(ui, "F2", Msg{msg::Rename_Ask{w.id}});
    }
    if (docs) {
        veska::shortcut(ui, "Ctrl+Page_Down", Msg{msg::Tab_Step{w.id, 1}});
        veska::shortcut(ui, "Ctrl+Page_Up", Msg{msg::Tab_Step{w.id, -1}});
        veska::shortcut(ui, "Ctrl+Alt+S", Msg{msg::Save_All{w.id}});
    }
    veska::shortcut(ui, "Ctrl+Shift+T", Msg{msg::Tab_Reopen{w.id}});
    veska::shortcut(ui, "Ctrl+Q", Msg{msg::Win_Close{w.id}});
    veska::shortcut(ui, "F1", Msg{msg::Help_Open{w.id}});
    veska::shortcut(ui, "Ctrl+K", Msg{msg::Palette_Open{w.id}});
    veska::shortcut(ui, "Ctrl+Shift+P", Msg{msg::Palette_Open{w.id}});
    // Having documents is not enough here: most of these messages carry the active document's id,
    // so there must be one.
    if (const Doc* d = doc_active(w)) {
        veska::shortcut(ui, "Ctrl+S", Msg{msg::Save{d->id}});
        veska::shortcut(ui, "Ctrl+Shift+S", Msg{msg::Save_As{d->id}});
        veska::shortcut(ui, "Ctrl+W", Msg{msg::Tab_Close{d->id}});
        veska::shortcut(ui, "Ctrl+F", Msg{msg::Find_Toggle{w.id}});
        veska::shortcut(ui, "F12", Msg{msg::Goto_Definition{d->id}});
        veska::shortcut(ui, "Shift+Alt+F", Msg{msg::Format_Doc{d->id}});
        veska::shortcut(ui, "F8", Msg{msg::Problem_Step{w.id, 1}});
        veska::shortcut(ui, "Shift+F8", Msg{msg::Problem_Step{w.id, -1}});
        // With no place to go back or forward to, the key isn't registered at all.
        if (nav_back_ok(w)) veska::shortcut(ui, "Alt+Left", Msg{msg::Nav_Step{w.id, -1}});
        if (nav_forward_ok(w)) veska::shortcut(ui, "Alt+Right", Msg{msg::Nav_Step{w.id, 1}});
    }
}

// The top bar: the file buttons, the sidebar button and the project's name, and Save.
void top_bar(Ui& ui, State& s, Win& w) {
    // The row stays open until the end() at the bottom of this function; everything in between,
    // the menus included, is laid out in it.
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .padding = Space_Token::xs, .align = Align::Center},
        7001);
    menus(s, w, ui);
    struct Button {
        std::string_view name, tip;
        veska::Icon icon;
        Msg msg;
        std::uint64_t key;
    };
    // Built anew on each pass because the messages hold this window's id. The last number is the
    // button's key within the row, apart from the 3, 4, 5 and 7 used below.
    const Button files[] = {
        {"Open Folder", "Open a folder (Ctrl+Shift+O)", veska::Icon::Folder_Open, msg::Open_Folder_Ask{w.id}, 11},
        {"Open File", "Open a file (Ctrl+O)", veska::Icon::File_Text, msg::Open_File_Ask{w.id}, 12},
        {"New File", "New file (Ctrl+N)", veska::Icon::File_Plus, msg::New_File{w.id}, 13}};
    for (const Button& b : files) {
        veska::Button_Options o = ghost(b.key);
        o.icon = b.icon;
        o.icon_only = true;
        veska::tooltip(ui, veska::button(ui, b.name, box(b.msg), o), b.tip);
    }
    if (!w.folder.empty()) {
        veska::Button_Options o = ghost(3);
        o.icon = veska::Icon::Columns_3;
        o.icon_only = true;
        veska::tooltip(ui, veska::button(ui, "Sidebar", box(msg::Side_Toggle{w.id}), o),
                       "Show or hide the sidebar (Ctrl+B)");
        veska::text(ui, w.folder_name, {.nowrap = true, .key = 4});
    }
    veska::spacer(ui, 0, 5);
    if (const Doc* d = doc_active(w)) {
        veska::Button_Options o = ghost(7);
        o.icon = veska::Icon::Save;
        o.icon_only = true;
        // Save works for a modified document, and for one without a path even when it is
        // unmodified, since it has no file yet. Ctrl+S is registered without these checks, so
        // msg::Save can also arrive for a document that is unmodified, loading or being saved.
        o.disabled = !(doc_modified(*d) || d->path.empty()) || d->loading || d->saving;
        veska::tooltip(ui, veska::button(ui, "Save", box(msg::Save{d->id}), o), "Save (Ctrl+S)");
    }
    veska::end(ui);
}

void tab_strip(Ui& ui, Win& w) {
    if (w.docs.empty()) return;
    const veska::Theme& th = ui.tree.theme;
    veska::container(
        ui, {.axis = veska::Axis::Row, .gap = veska::Space{2.0f}, .padding = Space_Token::xs, .align = Align::Center},
        7300);
    // Each tab is a small row keyed by its document's id, not by its place, so the key stays with
    // the document when tabs before it close.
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
        // Unsaved changes come first: a modified document whose file was deleted shows the dot and
        // not "(deleted)".
        const std::string title = doc_modified(d)    ? std::format("\u25cf {}", d.name)
                                  : d.missing_on_disk ? std::format("{} (deleted)", d.name)
                                                      : d.name;
        // Selecting goes by the tab's place in w.docs as of this pass, while closing goes by the
        // document's id.
        Node tab = veska::button(ui, title, box(msg::Tab_Select{w.id, std::int64_t(i)}), o);
        veska::button_options(ui, tab, {.max_width = 220.0f, .italic = d.preview});
        std::string tip = d.path.empty() ? std::string("Not saved yet") : short_path(d.path);
        if (d.preview)
            tip = std::format("{} \u00b7 preview: the next file you click takes its place (double-click to keep it)",
                              tip);
        veska::tooltip(ui, tab, tip);
        // Starting from fresh options drops the pressed state and the middle click that the title
        // button had.
        o = ghost(2, true);
        o.icon = veska::Icon::X;
        o.icon_only = true;
        // The file's name is part of the label so that a screen reader can tell one tab's close
        // button from the next.
        const std::string close = std::format("Close {}", d.name);
        o.access_name = close;
        veska::button(ui, close, box(msg::Tab_Close{d.id}), o);
        veska::end(ui);
    }
    veska::end(ui);
}

// One banner row: the icon and the text; the caller adds the buttons and closes it. An
// alert is announced to readers as it shows and whenever its text changes.
Node banner(Ui& ui, std::string_view text, std::uint64_t key, bool alert = false) {
    // This row is left open on return. The caller must call end() once after its buttons, even
    // when it adds none.
    Node row = veska::container(ui,
                                {.axis = veska::Axis::Row,
                                 .gap = Space_Token::sm,
                                 .padding = Space_Token::sm,
                                 .align = Align::Center,
                                 .bg = ui.tree.theme.color.surface},
                                key);
    // Both the alert and the plain values are written on each pass, so a row that was an alert
    // before doesn't keep announcing itself.
    if (veska::Node_Data* nd = veska::node_get(ui.tree, row)) {
        nd->access.role = alert ? veska::Role::Alert : veska::Role::None;
        nd->access.live = alert ? veska::Live::Assertive : veska::Live::Off;
    }
    veska::set_name(ui.tree, row, alert ? text : std::string_view());
    veska::icon(ui, veska::Icon::Info, {.key = 1});
    // The text takes up the width that is left, which pushes the caller's buttons to the row's
    // end.
    veska::container(ui, {.flex = 1}, 2);
    veska::text(ui, text, {.key = 1});
    veska::end(ui);
    return row;
}

// The document's banner, if one shows (its buttons come next after the text in the Tab order).
Node file_banners(Ui& ui, Doc& d) {
    // At most one banner shows, the first that applies: restored work, then a change on disk, then
    // a missing file, then a read-only one. The return value is the empty node when none does, and
    // editor_area then leaves the Tab order alone.
    auto small = [](B v, std::uint64_t key) {
        return veska::Button_Options{.variant = v, .size = veska::Button_Size::Small, .key = key};
    };
    Node row{};
    if (d.restored) {
        row = banner(ui, std::format("{} has work that wasn't saved when Code last closed.", d.name), 7404);
        veska::button(ui, "Keep", box(msg::Restored_Keep{d.id}), small(B::Outline, 13));
        veska::button(ui, "Undo", box(msg::Restored_Undo{d.id}), small(B::Ghost, 14));
    } else if (d.changed_on_disk) {
        std::string said = std::format("{} changed on disk, and you have changes here too.", d.name);
        // A refused save is told before a problem with the disk's version, as it answers what the
        // user just tried.
        if (d.save_refused)
            said = std::format("{} changed on disk, so it wasn't saved. Keep Mine saves yours over it.", d.name);
        else if (d.disk_problem != textfile::Problem::None)
            said =
                std::format("{} changed on disk and wasn't reloaded: {}", d.name, problem_words(d.disk_problem, "it"));
        // Of this function's banners only this one is an alert, announced at once: both the file
        // and the document have changed, and one side would be lost.
        row = banner(ui, said, 7400, true);
        // There is something to compare with only when the version on disk had no problem being
        // read.
        if (d.disk_problem == textfile::Problem::None)
            veska::button(ui, "Compare", box(msg::Compare_Open{d.id}), small(B::Ghost, 10));
        veska::button(ui, "Reload", box(msg::Reload{d.id}), small(B::Outline, 11));
        veska::button(ui, "Keep Mine", box(msg::Keep_Mine{d.id}), small(B::Ghost, 12));
    } else if (d.missing_on_disk && !d.path.empty()) {
        row = banner(ui, std::format("{} was deleted or moved. Saving puts it back.", d.name), 7401);
    } else if (d.read_only && !d.path.empty()) {
        row = banner(ui, "You can read this file but not save it here. Save As puts a copy somewhere else.", 7403);
        veska::button(ui, "Save As\u2026", box(msg::Save_As{d.id}), small(B::Ghost, 11));
    } else {
        // No row was opened on this path, so it must leave before the end() below, which would
        // close the caller's container instead.
        return row;
    }
    veska::end(ui);
    return row;
}

// Builds the banners and the editor, then carries out what the document has waiting (a caret to
// set, an action, a bar to open), and last copies the editor's caret, selection and possible
// actions back into the document. What is built later in the pass, such as the context menu, reads
// those copies.
void editor_area(Ui& ui, State& s, Doc& d) {
    const Node banner_row = file_banners(ui, d);
    if (Win* w = win_find(s, d.win); w && d.lang == Lang::Odin && !w->ols.missing_collection.empty()) {
        banner(ui,
               std::format("This project imports from the \u201c{}\u201d collection. Where is it? Odin help needs it to "
                           "know what's in it.",
                           w->ols.missing_collection),
               7404);
        veska::button(ui, "Choose Folder\u2026", box(msg::Collection_Ask{w->id}),
                      {.variant = B::Outline, .size = veska::Button_Size::Small, .key = 11});
        veska::button(ui, "Not Now", box(msg::Collection_Not_Now{w->id}),
                      {.variant = B::Ghost, .size = veska::Button_Size::Small, .key = 12});
        veska::end(ui);
    }
    // Returning here leaves view_request and the other waiting requests untouched, so a jump asked
    // for while the file loads is carried out once its text is there.
    if (d.loading) {
        veska::container(ui, {.align = Align::Center, .justify = veska::Justify::Center, .flex = 1}, 3);
        veska::spinner(ui, 24, std::format("Opening {}", d.name), 1);
        veska::end(ui);
        return;
    }
    const std::uint64_t tag = std::uint64_t(d.id);
    Win* win = win_find(s, d.win);
    const bool help = win && language_help(*win, &d);
    // The caret and anchor of the editor shown in the last pass, before this one's build
    // moves them (taking the keyboard puts the caret at the text's end).
    const veska::Area_Ref before = veska::editor_area(ui.tree, d.editor_node);
    const bool shown = before.ok;
    // sel_from and sel_to are kept in text order, so the anchor is whichever end the caret is not
    // at. With a selection from 2 to 7 and the caret at 2 the anchor is 7; with the caret at 7 it
    // is 2.
    const veska::Pos was_caret = shown ? before.s->caret : d.caret,
                     was_anchor = shown ? before.s->anchor : d.caret == d.sel_from ? d.sel_to : d.sel_from;
    // The document's id is both the key, which gives each document an editor node of its own, and
    // the tag by which the handlers above know it.
    Node n = veska::code_editor(ui, &d.text, lang_syntax(d.lang),
                                {.on_change = veska::handler_fn(edited_msg),
                                 .on_context = veska::handler_fn(ctx_open_msg),
                                 .on_word_click = help ? veska::handler_fn(word_click_msg) : veska::Handler<veska::Pos>{},
                                 .label = d.name,
                                 .flex = 1,
                                 .focus = d.view_request.focus,
                                 .tag = tag,
                                 .key = tag,
                                 .size = s.code_text_size});
    d.editor_node = n;
    veska::focus_when_none(ui, n);
    if (banner_row != Node{}) veska::tab_after(ui, banner_row, n);
    veska::Area_Ref a = veska::editor_area(ui.tree, n);
    // Without the editor's state nothing can be applied, so the requests stay in the document for
    // a later pass.
    if (!a.ok) return;
    a.s->readonly = d.read_only;
    if (d.lang == Lang::Odin || is_web(d.lang)) {
        // Candidates come from the language server, ranked, or from the web smarts, as
        // answers to the popup's asks; a web document's popup also opens on its own characters.
        const std::string_view open_on = d.lang == Lang::JS ? "." : d.lang == Lang::HTML ? "</.:@" : d.lang == Lang::CSS ? ":@" : "";
        veska::editor_complete(ui, n, nullptr, 0, veska::handler_fn(complete_msg), open_on);
        // The popup is built with the editor: one opened by this answer shows on the next pass.
        if (d.completions_gen > 0) veska::editor_completions(ui, n, d.completions, d.completions_gen);
    }
    // Compared first, because marking the layout dirty on each pass would have the text laid out
    // again without need. The tab size has to fit eight bits and is held to 1 to 16, so an indent
    // width of 0 gives 1.
    if (a.s->code.spaces != d.indent_spaces || a.s->code.tab_width != d.indent_width) {
        a.s->code.spaces = d.indent_spaces;
        a.s->code.tab_width = d.indent_width;
        a.s->tab = std::uint8_t(std::clamp<std::int64_t>(d.indent_width, 1, 16));
        veska::mark_layout_dirty(ui.tree, a.n);
    }
    if (Win* w = win_find(s, d.win)) {
        std::span<const codecore::Lsp_Diag> problems = doc_problems(*w, d);
        if (!problems.empty()) {
            // The lines' text is needed to turn the problems' ranges into positions in the
            // document, and is gathered only when there is a problem to mark.
            const std::vector<std::string_view> lines = doc_lines(d);
            for (const codecore::Lsp_Diag& p : problems) {
                auto [from, to] = codecore::lsp_mark_range(lines, p.range);
                a.s->marks.push_back(veska::Mark{{from.block, std::int64_t(from.off)}, {to.block, std::int64_t(to.off)},
                                                 mark_kind(p.severity), p.message, {}});
            }
            // The marks were changed from outside the editor, so their revision has to move along
            // with them.
            ++a.s->marks_rev;
        }
    }
    // A reference, not a copy: the reset further down clears the document's own request.
    View_Request& r = d.view_request;
    if (r.apply && r.utf16_columns) {
        // The server counts columns in UTF-16 units; the editor in bytes.
        for (veska::Pos* p : {&r.caret, &r.anchor}) {
            // The column must be read before the next statement overwrites the position with
            // offset 0. It is limited to what an int holds, as lsp_byte_of takes one.
            const int col = int(std::clamp<std::int64_t>(p->off, 0, INT32_MAX));
            *p = veska::pos_clamp(d.text, veska::Pos{p->block, 0});
            // The line was clamped just before, so a line past the text's end can't index outside
            // the blocks. In a line that starts with an e with an acute accent, column 1 becomes
            // byte 2, as that letter is one UTF-16 unit but two bytes in UTF-8.
            p->off = std::int64_t(codecore::lsp_byte_of(d.text.blocks[std::size_t(p->block)].text, col));
        }
    }
    if (r.focus && !r.apply) {
        // The editor puts its caret at the text's end when it takes the keyboard: the caret
        // stays where it was, or, in an editor made anew (a file just opened, a tab shown
        // again), where the document had it.
        a.s->caret = veska::pos_clamp(d.text, was_caret);
        // The anchor goes back as well, or a selection would be lost or stretched when the editor
        // takes the keyboard.
        a.s->anchor = veska::pos_clamp(d.text, was_anchor);
        veska::area_touch(ui.tree, a.n, *a.s);
    }
    if (r.apply) {
        // The text may have become shorter since the request was made, so each position is clamped
        // to what is there now. A request with a top line scrolls that line to the top; any other
        // brings the caret into view in the way r.at asks.
        a.s->caret = veska::pos_clamp(d.text, r.caret);
        a.s->anchor = veska::pos_clamp(d.text, r.anchor);
        if (r.top)
            veska::editor_reveal(ui.tree, n, veska::pos_clamp(d.text, *r.top), veska::Reveal_At::Top);
        else
            veska::editor_reveal(ui.tree, n, a.s->caret, r.at);
        veska::area_touch(ui.tree, a.n, *a.s);
    }
    // A request counts once. Left in place, it would pull the caret back on each pass while the
    // user types.
    r = View_Request{};
    // Comes after the view request, so the action works on the new caret and selection. The
    // exchange empties the document's field before the action runs, so it isn't repeated.
    if (d.pending_action) veska::editor_action(ui, n, *std::exchange(d.pending_action, std::nullopt));
    if (d.bar_request) {
        // None is a request too, to close the bar; an empty optional means that nothing was asked.
        const veska::Code_Bar bar = *std::exchange(d.bar_request, std::nullopt);
        if (bar == veska::Code_Bar::None)
            veska::code_bar_close(ui, a.n, *a.s);
        else
            veska::code_bar_open(ui, a.n, *a.s, bar);
        // The bar is built with the editor: the next pass builds it, after this one's frame.
        veska::mark_layout_dirty(ui.tree, a.n);
    }
    // From here on the editor's state is copied back to the document, after every request above
    // has had its effect.
    d.bar_shown = veska::editor_bar_shown(ui, n);
    d.actions = veska::editor_actions(ui, n);
    d.caret = a.s->caret;
    // The first line shown, kept in the project state with the caret.
    if (const veska::Scroll_State* sc = ui.tree.scrolls.find(a.n)) {
        // The offsets of the lines' tops, in rising order; with fewer than two there is no line to
        // find.
        const std::span<const float> tops = veska::area_tops(ui.tree, *a.s);
        if (tops.size() >= 2) {
            const auto it = std::upper_bound(tops.begin(), tops.end() - 1, sc->offset.y);
            d.top = veska::Pos{std::max<std::int64_t>(it - tops.begin() - 1, 0), 0};
        }
    }
    // Kept in text order whichever way the selection was made; together with d.caret this is
    // enough to find the anchor again.
    d.sel_from = std::min(a.s->caret, a.s->anchor);
    d.sel_to = std::max(a.s->caret, a.s->anchor);
}

void context_menu(Ui& ui, Win& w, const Doc& d) {
    // When the menu is closed nothing was opened, so there is no end() to call on this path.
    if (!veska::context_menu(ui, w.ctx_doc == d.id, box(msg::Ctx_Close{w.id}), 240, 9107)) return;
    auto pick = [&](Ctx_What what) { return box(msg::Ctx_Pick{d.id, what}); };
    // The language entries and their separator are there only with language help; the editing
    // entries below are there for any document.
    if (language_help(w, &d)) {
        veska::menu_item(ui, "Go to Definition", pick(Ctx_What::Goto), {.shortcut = "F12", .key = 1});
        if (!doc_problems(w, d).empty())
            veska::menu_item(ui, "Next Problem", pick(Ctx_What::Problem), {.shortcut = "F8", .key = 2});
        veska::menu_item(ui, "Format Document", pick(Ctx_What::Format), {.shortcut = "Shift+Alt+F", .key = 3});
        veska::separator(ui, 4);
    }
    // Reads the action bits that editor_area stored in the document, which is why view() builds
    // this menu after the editor.
    auto can = [&](veska::Editor_Action a) { return (d.actions & veska::action_bit(a)) != 0; };
    veska::menu_item(ui, "Cut", pick(Ctx_What::Cut),
                     {.shortcut = "Ctrl+X", .disabled = !can(veska::Editor_Action::Cut), .icon = veska::Icon::Scissors,
                      .key = 5});
    veska::menu_item(ui, "Copy", pick(Ctx_What::Copy),
                     {.shortcut = "Ctrl+C", .disabled = !can(veska::Editor_Action::Copy), .icon = veska::Icon::Copy,
                      .key = 6});
    veska::menu_item(ui, "Paste", pick(Ctx_What::Paste),
                     {.shortcut = "Ctrl+V", .disabled = !can(veska::Editor_Action::Paste), .key = 7});
    veska::separator(ui, 8);
    veska::menu_item(ui, "Select All", pick(Ctx_What::Select_All),
                     {.shortcut = "Ctrl+A", .disabled = !can(veska::Editor_Action::Select_All), .key = 9});
    veska::end(ui);
}

void close_question(Ui& ui, Win& w, const Doc& d) {
    // The caller has already checked that the question is being asked, hence the plain true.
    // Dismissing the dialog answers Cancel, the same as the button, and a click outside doesn't
    // dismiss it, so a stray click leaves the question standing.
    if (!veska::dialog(ui, true, box(msg::Close_Answer{w.id, Close_Kind::Cancel}),
                       std::format("Save the changes to \u201c{}\u201d?", d.name),
                       {.width = 440, .dismiss_outside = false, .key = 9101}))
        return;
    veska::text(ui, "If you don't, they're lost.", {.key = 1});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm}, 2);
    veska::button(ui, "Don't Save", box(msg::Close_Answer{w.id, Close_Kind::Discard}), {.variant = B::Ghost, .key = 1});
    veska::spacer(ui, 0, 2);
    veska::button(ui, "Cancel", box(msg::Close_Answer{w.id, Close_Kind::Cancel}), {.variant = B::Outline, .key = 3});
    // The default button is the one that keeps the user's work.
    veska::button(ui, "Save", box(msg::Close_Answer{w.id, Close_Kind::Save}),
                  {.variant = B::Primary, .is_default = true, .key = 4});
    // Two containers are open here: the row of buttons and then the dialog.
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Builds one window on each pass. The surface's tag is the window's id; when the state no longer
// has that window, nothing is built.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    Win* w = win_find(s, std::int64_t(ui.surface_tag));
    if (!w) return;
    // Themes are compared by name only, so a theme with new contents must also get a new name to
    // be taken up. The name is checked against the theme that was asked for, not the one the tree
    // ended up with.
    if (const veska::Theme& want = s.code_look_own ? s.code_look : s.theme; ui.tree.theme_asked.name != want.name) {
        // A copy is finished for this tree, so the one in the state stays as it was made for other
        // windows.
        veska::Theme t = want;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    shortcuts(typed, *w);
    // Taken after the theme may have been replaced above, so the colours below are those of this
    // pass.
    const veska::Theme& th = ui.tree.theme;
    Node root = veska::container(ui, {.align = Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    veska::drop_target(ui, root, veska::handler_fn(dropped_msg), "files", veska::drop_bit(veska::Drop_Position::On),
                       {}, std::uint64_t(w->id));
    // The welcome page needs both to be missing: a folder without documents still gets the bars,
    // and so does a lone file without a folder.
    if (w->folder.empty() && w->docs.empty()) {
        welcome(ui, s, *w);
    } else {
        top_bar(ui, s, *w);
        veska::separator(ui, 2);
        // The same column of tabs, editor and status bar is used with and without the sidebar, so
        // it is written once and called from both branches.
        auto area = [&] {
            tab_strip(ui, *w);
            if (Doc* d = doc_active(*w)) {
                editor_area(ui, s, *d);
            } else {
                // An open folder with no active document shows a large icon in the editor's place.
                veska::container(ui, {.align = Align::Center, .justify = veska::Justify::Center, .flex = 1}, 2);
                veska::icon(ui, veska::Icon::Code, {.size = 40, .color = th.color.outline, .key = 1});
                veska::end(ui);
            }
            // Built after the editor, which has just written its caret and selection back to the
            // document.
            status_bar(ui, *w);
        };
        if (w->folder.empty() || w->side_hidden) {
            area();
        } else {
            // The stored width is held to the same limits as the split's own, so a saved 900 opens
            // at 640 and a saved 50 at 160.
            veska::split(ui, {.size = std::clamp(w->side_width, 160.0f, 640.0f),
                              .on_change = veska::handler_fn(side_resize_msg),
                              .min = 160,
                              .max = 640,
                              .flex = 1,
                              .tag = std::uint64_t(w->id),
                              .key = 7100});
            veska::pane(ui);
            sidebar(ui, *w);
            veska::end(ui);
            veska::pane(ui, {.align = Align::Stretch, .bg = th.color.bg});
            area();
            veska::end(ui);
            // Closes the split; the end() before it closed its second pane.
            veska::end(ui);
        }
    }
    veska::end(ui);
    // The document is looked up by id on each pass, so one that has been closed or belongs to
    // another window simply gets no menu. The menu and the dialogs come after the root's end() and
    // so are not part of its layout.
    if (Doc* d = doc_find(s, w->ctx_doc); d && d->win == w->id) context_menu(ui, *w, *d);
    def_dialog(ui, *w);
    help_sheet(ui, *w);
    name_dialog(ui, *w);
    quick_dialog(ui, *w);
    replace_question(ui, *w);
    palette_dialog(ui, s, *w);
    compare_dialog(ui, s, *w);
    delete_question(ui, *w);
    // The same check as for the menu: the question is asked only in the window that holds the
    // document.
    if (Doc* d = doc_find(s, w->close_ask); d && d->win == w->id) close_question(ui, *w, *d);
    // The message names the toast by its id, so the right one is meant whatever the order. One is
    // added to the key so that a toast with id 0 doesn't get the key 0.
    for (const Toast& t : w->toasts)
        veska::toast(ui, t.text, box(msg::Toast_Done{w->id, t.id}),
                     {.duration_ms = 5000, .tone = t.tone, .key = std::uint64_t(t.id) + 1});
}

}  // namespace veska_code
