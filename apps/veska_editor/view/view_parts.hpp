// The pieces of the window that its files share.
#pragma once

#include "apps/veska_editor/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace veska_editor {

// The editing widget of a document for its mode, in the chosen text size; the node the
// editor operations take.
veska::Node editor(veska::Ui& ui, State& s, Doc& d);
// Where the caret and the anchor stood before a pass built the area.
struct Kept_Caret {
    veska::Pos caret, anchor;
};
// Carries out on the built area what the state left for this pass: the read-only flag, a
// waiting selection with its reveal, the focus (with the caret kept at `was`).
// The formatting command, the marks (find matches, the focus fade) and the selection recorded back.
void editor_follow(veska::Ui& ui, veska::Node n, State& s, Doc& d, const Kept_Caret& was);
// The editor area's context menu while it is open for this document.
void editor_menu(State& s, veska::Ui& ui, Doc& d, veska::Node area);
// The find bar over the page.
void find_bar(State& s, veska::Ui& ui, Doc& d);
// The area was given a font name that no installed family answers (or its state is gone);
// false while that family is still being loaded.
bool font_missing(veska::Ui& ui, veska::Node n);
const veska::Language* code_language(std::string_view path);
// The main menu under the "Menu" button while it is open.
void main_menu(State& s, veska::Ui& ui, veska::Node anchor);
// The keyboard shortcuts of this pass.
void shortcuts(State& s, veska::Ui_Of<Msg> ui);
// The side panel: shown while a project is open or the outline of a markdown document is.
bool side_panel_shown(const State& s);
void side_panel(State& s, veska::Ui& ui);
// The rename, Bin, card and link questions.
void project_dialogs(State& s, veska::Ui& ui);
// The question dialogs, the font picker and the toasts, over the content.
void overlays(State& s, veska::Ui& ui);

}  // namespace veska_editor
