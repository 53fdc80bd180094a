// The editor's view procedure and the tags of its windows.
#pragma once

#include <string_view>
#include <vector>

#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

inline constexpr std::uint64_t main_tag = 1, help_tag = 2;

void view(State& s, veska::Ui_Of<Msg> typed);

// The editor's regions for a window of w × h logical pixels.
struct Regions {
    float timeline = 0, menu_bar = 36, top_row = 0;
    float bin = 300, inspector = 0, viewer = 0;
    float toolbar = 40, body = 0, heads = 150;
    float board_w = 0, board_h = 0;
};
Regions regions(const State& s, float w, float h);

// One key binding of the editor: the chord as the toolkit's shortcut text and its message.
struct Binding {
    std::string_view keys;
    Msg msg;
};
// The bindings this frame registers: none while a dialog asks for an answer.
std::vector<Binding> key_map(const State& s);
// Whether a modal state is up (no binding then).
bool modal_up(const State& s);

// The parts of the main window, each inside the region the main view gives it.
// The pointer's shape over the board: the drag under way, then what is hovered, then the tool.
veska::Cursor board_cursor(const State& s);
void board_view(State& s, veska::Ui& ui, veska::Vec2 size);
void toolbar_view(State& s, veska::Ui& ui);
void heads_view(State& s, veska::Ui& ui, float height);
void viewer_view(State& s, veska::Ui& ui, float width, float height);
// The unsaved-changes question, while an action waits for it; nothing otherwise.
void unsaved_dialog(State& s, veska::Ui& ui);
// Every dialog over the main window (the question, recovery, the in-app save dialog).
void dialogs_view(State& s, veska::Ui& ui);

}  // namespace veska_clips
