// The dispatcher: every message of the editor reaches `update`, which applies it to the
// windows, folders, files and documents it names by id. Here too: toasts, the code text
// size, the project state saved shortly after a change, and closing a window.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_code/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_code {

namespace {

// The dialog carries the window id in its tag, put there when `Open_Folder_Ask` opened it, so the
// answer finds its window again. A cancelled dialog or an empty choice becomes an empty path,
// which the `Open_Folder_Chosen` branch ignores.
Msg folder_chosen_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Open_Folder_Chosen{std::int64_t(ev.tag),
                                   ev.value.ok && !ev.value.paths.empty() ? ev.value.paths[0] : std::string()};
}
// Keeps every chosen path, since this dialog allows several. A failed or cancelled one gives an
// empty list, which `dispatch` drops.
Msg files_chosen_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Open_File_Chosen{std::int64_t(ev.tag), ev.value.ok ? ev.value.paths : std::vector<std::string>{}};
}

// Applies the answer to the question `close_next` raised about one document. The window may be
// gone by the time this returns, because the last answer of a window close goes on to
// `close_next`, which erases it.
Cmd close_answer(State& s, const msg::Close_Answer& a) {
    Win* w = win_find(s, a.w);
    if (!w) return {};
    Doc* d = doc_find(s, w->close_ask);
    // Cleared before the answer is applied: `close_next` may set it again for the next modified
    // document, and clearing it afterwards would lose that question.
    w->close_ask = 0;
    // The document may have been closed while the question was up, and an answer counts only for
    // one that still belongs to this window.
    if (!d || d->win != w->id) return {};
    switch (a.kind) {
        // Ends the closing of the whole window, not only of this tab. Documents discarded by
        // earlier answers stay removed.
        case Close_Kind::Cancel: w->closing = false; return {};
        case Close_Kind::Discard:
            // Removed before `close_next` scans the window, or the scan would find the same
            // modified document and ask about it again.
            doc_remove(*w, *d);
            // While the window is closing, go on to the next modified document. Otherwise only one
            // tab was closed, and the project state needs saving.
            return w->closing ? close_next(s, *w) : save_later(*w);
        case Close_Kind::Save: {
            // The save ends later, in a `Saved` message. The handler in disk.cpp sees this flag,
            // removes the document and carries on closing the window if that was under way.
            d->close_after_save = true;
            Cmd c = update(s, msg::Save{d->id});
            // No command and no save under way means no `Saved` will come for this answer. A flag
            // left set would make a later, ordinary save close the document.
            if (c.core.kind == veska::Cmd_Kind::None && !d->saving) d->close_after_save = false;
            return c;
        }
    }
    return {};
}

}  // namespace

// Joins two commands and leaves out empty ones, so a chain of calls that had nothing to do still
// gives `None`. When `a` is already a batch, `b` is added to its end: `then(then(x, y), z)` is one
// batch of x, y and z. A `b` that is itself a batch goes in there as a single nested entry.
Cmd then(Cmd a, Cmd b) {
    if (b.core.kind == veska::Cmd_Kind::None) return a;
    if (a.core.kind == veska::Cmd_Kind::None) return b;
    if (a.core.kind == veska::Cmd_Kind::Batch) {
        a.core.cmds.push_back(std::move(b.core));
        return a;
    }
    return veska::batch(std::move(a), std::move(b));
}

// Puts off writing the project state until changes settle. Each call raises `state_gen` and sends
// the new number with the delayed message, and `State_Save` writes only when the two still match:
// after calls numbered 5, 6 and 7, only the message with 7 saves. A window without a folder has no
// project state to save.
Cmd save_later(Win& w) {
    if (w.folder.empty()) return {};
    ++w.state_gen;
    return veska::delay<Msg>(state_save_delay_ms, msg::State_Save{w.id, w.state_gen});
}

// Adds a toast under an id of its own, by which `Toast_Done` later removes it. Beyond `toasts_max`
// the oldest go first, from the front of the list.
void toast_add(Win& w, std::string_view text, veska::Tone tone) {
    w.toasts.push_back(Toast{w.next_toast++, std::string(text), tone});
    while (w.toasts.size() > toasts_max) w.toasts.erase(w.toasts.begin());
}

// Only the sign of `by` counts: 5 steps up by one point, as 1 does, and 0 goes back to the default
// size. The result of a step stops at 32 upwards and at 9 downwards, so 31.5 becomes 32.
float zoom_step(float size, std::int64_t by) {
    if (by > 0) return std::min(size + 1, 32.0f);
    if (by < 0) return std::max(size - 1, 9.0f);
    return text_size_default;
}

// Starts closing the window. `closing` tells `close_answer` and the `Saved` handler to continue
// with the next document after each answer. With nothing modified the window is erased before this
// returns, so callers must not use `w` afterwards.
Cmd win_closing(State& s, Win& w) {
    w.closing = true;
    state_save_now(s, w);
    return close_next(s, w);
}

// One step of closing a window. It stops at the first modified document and asks about it; once
// the answer has removed that document, the step is run again from the start. With two modified
// documents it therefore runs three times, and the third closes the window. Both outcomes return
// an empty command, so a caller can't tell them apart and must treat `w` as gone.
Cmd close_next(State& s, Win& w) {
    for (std::size_t i = 0; i < w.docs.size(); ++i)
        if (doc_modified(*w.docs[i])) {
            // Bring the document to the front, so that the question is about the text on show.
            w.active = std::int64_t(i);
            w.close_ask = w.docs[i]->id;
            return {};
        }
    // The state is written and the language server stopped while the window still exists.
    state_save_now(s, w);
    ols_stop(w);
    // Reached only when no document is modified, so there is no work left to recover. A close that
    // stops at a question leaves the recovery data alone.
    for (auto& d : w.docs) recovery_delete(*d);
    // Matched by address, as `w` refers to the window held in this list. Neither `w` nor its
    // documents may be touched below.
    std::erase_if(s.windows, [&](const auto& p) { return p.get() == &w; });
    // When the last window goes the session is not written, so an empty list doesn't replace the
    // one saved before.
    if (!s.windows.empty()) session_save(s);
    return {};
}

namespace {

// Picks the branch for the message's type at compile time. Small messages are handled here, and
// the others go whole to the function of their area, which looks at the type again. Window ids are
// looked up for each message, because a window can close while a dialog, delay or job is still
// out.
Cmd dispatch(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Win_Close>) {
                Win* w = win_find(s, v.w);
                return w ? win_closing(s, *w) : Cmd{};
            } else if constexpr (std::is_same_v<T, msg::Win_State>) {
                // Only gaining the keyboard is noted. Losing it changes nothing, so `focused`
                // keeps naming the last window that had it.
                if (win_find(s, v.w) && v.state.keyboard) s.focused = v.w;
                return {};
            } else if constexpr (std::is_same_v<T, msg::Open_Folder_Ask>) {
                Win* w = win_find(s, v.w);
                std::string start = w && !w->folder.empty() ? w->folder : home_dir();
                // Works without a window too: the dialog then starts in the home folder.
                return veska::open_files<Msg>(veska::handler_fn(folder_chosen_msg), "Open Folder", false, true, {},
                                              start, {}, std::uint64_t(v.w));
            } else if constexpr (std::is_same_v<T, msg::Open_Folder_Chosen>) {
                if (v.path.empty()) return {};
                return project_open(s, v.path, win_find(s, v.w));
            } else if constexpr (std::is_same_v<T, msg::Open_File_Ask>) {
                Win* w = win_find(s, v.w);
                std::string start;
                // The dialog starts in the active document's folder, else the project's, else
                // home. With /p/src/a.c active it opens at /p/src; a new document has no path and
                // falls back to the project folder.
                if (Doc* d = w ? doc_active(*w) : nullptr; d && !d->path.empty()) start = folder_of(d->path);
                if (start.empty() && w) start = w->folder;
                if (start.empty()) start = home_dir();
                return veska::open_files<Msg>(veska::handler_fn(files_chosen_msg), "Open File", true, false, {}, start,
                                              {}, std::uint64_t(v.w));
            } else if constexpr (std::is_same_v<T, msg::Open_File_Chosen> || std::is_same_v<T, msg::Dropped>) {
                if (v.paths.empty()) return {};
                return open_paths(s, win_find(s, v.w), v.paths);
            } else if constexpr (std::is_same_v<T, msg::New_File>) {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                Doc& d = doc_add(s, *w, "", false);
                // Nothing is read for a new document, so no `Doc_Loaded` will clear this flag, and
                // disk.cpp ignores `Save` while it is set.
                d.loading = false;
                d.view_request.focus = true;
                return save_later(*w);
            } else if constexpr (std::is_same_v<T, msg::Recent_Open>) {
                if (v.index < 0 || v.index >= std::int64_t(s.recent.size())) return {};
                Recent& r = s.recent[std::size_t(v.index)];
                if (is_dir(r.path)) {
                    // `r` refers into `s.recent`. The copy keeps the path valid whatever opening
                    // the project does to that list.
                    const std::string copy = r.path;
                    return project_open(s, copy, win_find(s, v.w));
                }
                // The entry stays in the list, marked as missing, since its drive may come back.
                r.exists = false;
                if (Win* w = win_find(s, v.w))
                    toast_add(*w,
                              std::format("{} isn't there. If it's on a drive, plug it in and try again.",
                                          short_path(r.path)),
                              veska::Tone::Neutral);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Recent_Remove>) {
                recent_remove(s, v.index);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Close_Project>) {
                if (!win_find(s, v.w)) return {};
                // The new window comes first, so the list is not empty when the old one goes and
                // `close_next` still saves the session. The old window is then looked up again by
                // id.
                win_new(s);
                return win_closing(s, *win_find(s, v.w));
            } else if constexpr (std::is_same_v<T, msg::Side_Set>) {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                w->side = v.side;
                // Choosing a side also shows a hidden sidebar; the focus request would otherwise
                // go to something not on show.
                w->side_hidden = false;
                (v.side == Side::Files ? w->tree_focus : w->search_focus) = true;
                return save_later(*w);
            } else if constexpr (std::is_same_v<T, msg::Side_Toggle>) {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                w->side_hidden = !w->side_hidden;
                if (Doc* d = doc_active(*w)) d->view_request.focus = true;
                return save_later(*w);
            } else if constexpr (std::is_same_v<T, msg::Side_Resize>) {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                // NaN is tested first because `std::clamp` would let it through. Other widths are
                // held to the range: 90 becomes 140 and 1000 becomes 800.
                w->side_width = std::isnan(v.size) ? 140.0f : std::clamp(v.size, 140.0f, 800.0f);
                return save_later(*w);
            } else if constexpr (std::is_same_v<T, msg::Relaunched>) {
                return relaunched(s, v.args);
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                appearance_apply(s, veskatheme::tanvo_theme());
                return {};
            } else if constexpr (std::is_same_v<T, msg::Code_Theme_Set>) {
                s.code_theme = v.theme;
                s.code_look_own = code_theme_make(s.theme, s.code_theme, s.code_look);
                settings_save(s);
                return {};
            } else if constexpr (std::is_same_v<T, msg::State_Save>) {
                // An older number means another change came after this delay began, and that
                // change has a delay of its own.
                if (Win* w = win_find(s, v.w); w && v.gen == w->state_gen) state_save_now(s, *w);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Toast_Done>) {
                // The toast may already have been pushed out by newer ones; then nothing matches
                // and nothing is erased.
                if (Win* w = win_find(s, v.w)) std::erase_if(w->toasts, [&](const Toast& t) { return t.id == v.id; });
                return {};
            } else if constexpr (std::is_same_v<T, msg::Text_Zoom>) {
                s.code_text_size = zoom_step(s.code_text_size, v.by);
                settings_save(s);
                return {};
            } else if constexpr (std::is_same_v<T, msg::Close_Answer>) {
                return close_answer(s, v);
            } else if constexpr (std::is_same_v<T, msg::Tab_Select> || std::is_same_v<T, msg::Tab_Step> ||
                                 std::is_same_v<T, msg::Tab_Close> || std::is_same_v<T, msg::Tab_Keep> ||
                                 std::is_same_v<T, msg::Tab_Reopen>) {
                return tab_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Tree_Click> || std::is_same_v<T, msg::Tree_Select> ||
                                 std::is_same_v<T, msg::Tree_Expand> ||
                                 std::is_same_v<T, msg::Tree_Activate> || std::is_same_v<T, msg::Tree_Listed> ||
                                 std::is_same_v<T, msg::Dir_Changed> || std::is_same_v<T, msg::Dir_Relist> ||
                                 std::is_same_v<T, msg::Tree_Menu> || std::is_same_v<T, msg::Tree_Menu_Close> ||
                                 std::is_same_v<T, msg::Copy_Path> || std::is_same_v<T, msg::Reveal> ||
                                 std::is_same_v<T, msg::Name_Ask> || std::is_same_v<T, msg::Name_Submit> ||
                                 std::is_same_v<T, msg::Name_Cancel> || std::is_same_v<T, msg::Delete_Ask> ||
                                 std::is_same_v<T, msg::Delete_Do> || std::is_same_v<T, msg::Delete_Cancel> ||
                                 std::is_same_v<T, msg::File_Op_Done>) {
                return tree_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Ols_Ready> || std::is_same_v<T, msg::Ols_Diags> ||
                                 std::is_same_v<T, msg::Ols_Definition> || std::is_same_v<T, msg::Ols_Formatted> ||
                                 std::is_same_v<T, msg::Ols_Completion> || std::is_same_v<T, msg::Ols_Exited> ||
                                 std::is_same_v<T, msg::Ols_Flush> || std::is_same_v<T, msg::Ols_Linger> ||
                                 std::is_same_v<T, msg::Goto_Definition> || std::is_same_v<T, msg::Word_Click> ||
                                 std::is_same_v<T, msg::Nav_Step> || std::is_same_v<T, msg::Problem_Step> ||
                                 std::is_same_v<T, msg::Format_Doc> || std::is_same_v<T, msg::Format_Timeout> ||
                                 std::is_same_v<T, msg::Format_On_Save> || std::is_same_v<T, msg::Complete_Asked> ||
                                 std::is_same_v<T, msg::Collection_Ask> || std::is_same_v<T, msg::Collection_Chosen> ||
                                 std::is_same_v<T, msg::Collection_Not_Now>) {
                return ols_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Indent_Menu> || std::is_same_v<T, msg::Indent_Set> ||
                                 std::is_same_v<T, msg::Lang_Menu> || std::is_same_v<T, msg::Lang_Set> ||
                                 std::is_same_v<T, msg::Goto_Pos> || std::is_same_v<T, msg::Ctx_Open> ||
                                 std::is_same_v<T, msg::Ctx_Close> || std::is_same_v<T, msg::Ctx_Pick> ||
                                 std::is_same_v<T, msg::Help_Open> || std::is_same_v<T, msg::Help_Close> ||
                                 std::is_same_v<T, msg::Find_Toggle> || std::is_same_v<T, msg::Bar_Ask> ||
                                 std::is_same_v<T, msg::Rename_Ask>) {
                return editor_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Search_Changed> || std::is_same_v<T, msg::Search_Run> ||
                                 std::is_same_v<T, msg::Search_Toggle> || std::is_same_v<T, msg::Search_Found> ||
                                 std::is_same_v<T, msg::Search_Done> || std::is_same_v<T, msg::Search_Pick> ||
                                 std::is_same_v<T, msg::Search_Fold>) {
                return search_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Quick_Open> || std::is_same_v<T, msg::Quick_Close> ||
                                 std::is_same_v<T, msg::Quick_Changed> || std::is_same_v<T, msg::Quick_Key> ||
                                 std::is_same_v<T, msg::Quick_Submit> || std::is_same_v<T, msg::Quick_Pick> ||
                                 std::is_same_v<T, msg::Index_Built>) {
                return quick_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Palette_Open> || std::is_same_v<T, msg::Palette_Close> ||
                                 std::is_same_v<T, msg::Palette_Changed> || std::is_same_v<T, msg::Palette_Key> ||
                                 std::is_same_v<T, msg::Palette_Submit> || std::is_same_v<T, msg::Palette_Pick>) {
                return palette_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Replace_Toggle> || std::is_same_v<T, msg::Replace_Ask> ||
                                 std::is_same_v<T, msg::Replace_Do> || std::is_same_v<T, msg::Replace_Cancel> ||
                                 std::is_same_v<T, msg::Replace_Done> || std::is_same_v<T, msg::Replace_Undo> ||
                                 std::is_same_v<T, msg::Replace_Undone>) {
                return replace_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Compare_Open> || std::is_same_v<T, msg::Compare_Close>) {
                return compare_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Web_Indexed> || std::is_same_v<T, msg::Web_Reindex> ||
                                 std::is_same_v<T, msg::Def_Pick> || std::is_same_v<T, msg::Def_Close> ||
                                 std::is_same_v<T, msg::Web_Check>) {
                return web_update(s, m);
            } else if constexpr (std::is_same_v<T, msg::Recovery_Tick> || std::is_same_v<T, msg::Restored_Keep> ||
                                 std::is_same_v<T, msg::Restored_Undo>) {
                return recovery_update(s, m);
            } else if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else {
                // Loading, saving and disk messages end up here, as does any type not named above.
                // `disk_update` returns an empty command for a type it doesn't know, so a new
                // message without a branch here compiles and does nothing.
                return disk_update(s, m);
            }
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace

// Every message, then the upkeep of each window's language server, the web checks due
// and the web indexes wanted.
Cmd update(State& s, Msg m) {
    // The message is applied first, so that the upkeep sees the windows and documents as it left
    // them. The upkeep runs even when the message was ignored, and also for the nested `Save` that
    // `close_answer` sends through here.
    Cmd c = dispatch(s, m);
    c = then(std::move(c), ols_reconcile(s));
    return then(std::move(c), web_upkeep(s));
}

}  // namespace veska_code
