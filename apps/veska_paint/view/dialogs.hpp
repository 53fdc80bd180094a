// The whole picture's dialogs, built after the window's tree from the state's fields.
#pragma once

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

// New picture: the presets, the size, the depth and the background.
void new_dialog(State& s, veska::Ui& ui);
void export_dialog(State& s, veska::Ui& ui);
// Feather the selection: its radius.
void feather_dialog(State& s, veska::Ui& ui);
// Image Size or Canvas Size, while there is a picture and the dialog is open.
void size_dialog(State& s, veska::Ui& ui);
// The open filter's settings, each control sending its tag.
void filter_dialog(State& s, veska::Ui& ui);
// The offer to install the smart tools' models, with the installation's progress.
void models_dialog(State& s, veska::Ui& ui);
// The safety copies found at start, each to reopen as an unsaved picture.
void recovery_dialog(State& s, veska::Ui& ui);
// The help page `help_topic`: a guide, or the keyboard-shortcut sheet.
void help_dialog(State& s, veska::Ui& ui);
// What a reset of the graphics card kept and lost.
void reset_dialog(State& s, veska::Ui& ui);

// A guide: its title, its numbered steps and a tip (empty for none).
struct Help_Page {
    std::string_view title;
    std::array<std::string_view, 5> steps;
    std::string_view tip;
};
extern const std::array<Help_Page, 11> HELP_PAGES;
// The keyboard-shortcut sheet: a chord and what it does.
extern const std::array<std::array<std::string_view, 2>, 37> SHORTCUT_SHEET;
// The detail line of a safety copy's row: the folder it was saved in and its time, or the
// time alone for a picture never saved.
std::string recovery_detail(const Recovery_Entry& e);

}  // namespace veska_paint
