// The editor's own small messages: the status bar's indentation and language menus, going
// to a place, the editor's context menu, the shortcut sheet, the code bars and rename. Each finds
// its window or document by id and does nothing when there is none.
#include "apps/veska_code/state.hpp"

namespace veska_code {

namespace {

// Sorts one message by its type and either sets a field on the window or document it names, or
// hands the work on as a new message. The context menu lives in the window between messages:
// Ctx_Open stores the document id and position, and Ctx_Close or a pick sets the id back to 0.
// Edits and code bars aren't carried out here but left as requests on the document. Definition,
// problem and format picks go to ols_update, renames to tree_update and places to open_at, whose
// command is returned.
std::optional<veska::Editor_Action> action_of(Ctx_What what) {
    switch (what) {
        case Ctx_What::Cut: return veska::Editor_Action::Cut;
        case Ctx_What::Copy: return veska::Editor_Action::Copy;
        case Ctx_What::Paste: return veska::Editor_Action::Paste;
        case Ctx_What::Select_All: return veska::Editor_Action::Select_All;
        case Ctx_What::Undo: return veska::Editor_Action::Undo;
        case Ctx_What::Redo: return veska::Editor_Action::Redo;
        default: return std::nullopt;
    }
}

// The document comes from the message and the window from the document, so a pick whose document
// or window is gone does nothing. The menu is marked closed before the pick is acted on, whichever
// it is.
Cmd ctx_pick(State& s, const msg::Ctx_Pick& p) {
    Doc* d = doc_find(s, p.id);
    Win* w = d ? win_find(s, d->win) : nullptr;
    if (!w) return {};
    w->ctx_doc = 0;
    Msg next;
    switch (p.what) {
        // Where the menu was opened, not where the caret is now.
        case Ctx_What::Goto: next = msg::Word_Click{d->id, w->ctx_pos}; break;
        case Ctx_What::Problem: next = msg::Problem_Step{w->id, 1}; break;
        case Ctx_What::Format: next = msg::Format_Doc{d->id}; break;
        // The edits have no message of their own: the action waits in the document. A pick that
        // action_of doesn't know stores nullopt, which replaces an action still waiting there.
        default: d->pending_action = action_of(p.what); return {};
    }
    // Reached only by the three cases that filled next; the default case has already returned.
    return ols_update(s, next);
}

// A document still loading takes no request, so a bar asked for during the load is dropped, not
// kept for later.
void bar_ask(Doc& d, veska::Code_Bar bar) {
    if (d.loading) return;
    d.bar_request = bar;
}

}  // namespace

Cmd editor_update(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Indent_Menu>) {
                if (Win* w = win_find(s, v.w)) w->indent_menu = v.open;
            } else if constexpr (std::is_same_v<T, msg::Indent_Set>) {
                // The setting belongs to the document, but the menu to the window that holds it,
                // so the window is looked up from the document to close it.
                if (Doc* d = doc_find(s, v.id)) {
                    d->indent_spaces = v.spaces;
                    d->indent_width = v.width;
                    if (Win* w = win_find(s, d->win)) w->indent_menu = false;
                }
            } else if constexpr (std::is_same_v<T, msg::Lang_Menu>) {
                if (Win* w = win_find(s, v.w)) w->lang_menu = v.open;
            } else if constexpr (std::is_same_v<T, msg::Lang_Set>) {
                // The language server hears of it from the upkeep after this message.
                if (Doc* d = doc_find(s, v.id)) {
                    d->lang = v.lang;
                    if (Win* w = win_find(s, d->win)) w->lang_menu = false;
                }
            } else if constexpr (std::is_same_v<T, msg::Goto_Pos>) {
                // A path starting with a slash is opened as it is; open_at joins others to the
                // window's folder.
                if (Win* w = win_find(s, v.w)) return open_at(s, *w, v.rel, v.pos, v.end);
            } else if constexpr (std::is_same_v<T, msg::Ctx_Open>) {
                Doc* d = doc_find(s, v.id);
                if (Win* w = d ? win_find(s, d->win) : nullptr) {
                    w->ctx_doc = d->id;
                    w->ctx_pos = v.ctx.pos;
                }
            } else if constexpr (std::is_same_v<T, msg::Ctx_Close>) {
                if (Win* w = win_find(s, v.w)) w->ctx_doc = 0;
            } else if constexpr (std::is_same_v<T, msg::Ctx_Pick>) {
                return ctx_pick(s, v);
            } else if constexpr (std::is_same_v<T, msg::Help_Open> || std::is_same_v<T, msg::Help_Close>) {
                if (Win* w = win_find(s, v.w)) w->help_open = std::is_same_v<T, msg::Help_Open>;
            } else if constexpr (std::is_same_v<T, msg::Find_Toggle>) {
                Win* w = win_find(s, v.w);
                if (Doc* d = w ? doc_active(*w) : nullptr) {
                    // Replace counts as finding too, so the toggle closes either bar. With the
                    // Goto bar shown, it asks for Find instead.
                    const bool finding = d->bar_shown == veska::Code_Bar::Find || d->bar_shown == veska::Code_Bar::Replace;
                    bar_ask(*d, finding ? veska::Code_Bar::None : veska::Code_Bar::Find);
                }
            } else if constexpr (std::is_same_v<T, msg::Bar_Ask>) {
                if (Doc* d = doc_find(s, v.id)) bar_ask(*d, v.bar);
            } else if constexpr (std::is_same_v<T, msg::Rename_Ask>) {
                Win* w = win_find(s, v.w);
                if (!w || w->folder.empty()) return {};
                // Never the project folder itself.
                if (const std::int64_t node = rename_target(*w); node >= 1) {
                    // The message needs a name because tree_update takes it by reference.
                    Msg next = msg::Name_Ask{w->id, Name_Kind::Rename, node};
                    return tree_update(s, next);
                }
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_code
