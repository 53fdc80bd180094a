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

}  // namespace veska_paint
