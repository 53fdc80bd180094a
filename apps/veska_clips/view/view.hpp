// The editor's view procedure and the tags of its windows.
#pragma once

#include <string>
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
// The nudge keys move the selected picture in the viewer; they bind only while the viewer
// shows a frame with a layer of the first selected clip in it.
bool nudging(const State& s);

// The parts of the main window, each inside the region the main view gives it.
// The pointer's shape over the board: the drag under way, then what is hovered, then the tool.
veska::Cursor board_cursor(const State& s);
void board_view(State& s, veska::Ui& ui, veska::Vec2 size);
void toolbar_view(State& s, veska::Ui& ui);
void heads_view(State& s, veska::Ui& ui, float height);
void viewer_view(State& s, veska::Ui& ui, float width, float height);
// The inspector of the first selected clip (nothing when there is none), and its body.
void inspector_view(State& s, veska::Ui& ui, float width, float height);
void inspector_body(State& s, veska::Ui& ui, const videocore::Clip& c, const videocore::Media* m,
                    const videocore::Track* track);
// A path as it is shown: the home folder written "~".
std::string home_words(std::string_view path);
// The unsaved-changes question, while an action waits for it; nothing otherwise.
void unsaved_dialog(State& s, veska::Ui& ui);
// The free-space dialog's account of the media cache, and the dialog.
std::string space_words(std::int64_t total, std::int64_t freeable);
void space_dialog(State& s, veska::Ui& ui);
// Every dialog over the main window (the question, recovery, the in-app save dialog).
void dialogs_view(State& s, veska::Ui& ui);
// The buttons along a dialog panel's foot, to its end (closed with veska::end).
void buttons_row(veska::Ui& ui, std::uint64_t key);
// The track, marker naming and previous versions dialogs.
void small_dialogs_view(State& s, veska::Ui& ui);
// The command palette's dialog while it is open.
void palette_view(State& s, veska::Ui& ui);
// The help window: its topics found by words, the open topic or the keyboard shortcuts.
void help_view(State& s, veska::Ui& ui);
// A safety copy's time in the local zone: "14:05, 3 March 2026"; empty when it has no date.
std::string copy_time(std::int64_t seconds);
// The save dialog's folder buttons: the indexes of `PLACES` whose folder under `home` is
// there, the home folder itself always.
std::vector<std::size_t> places_shown(std::string_view home);
// The short notice floating above the window's foot, in a window of `size`.
void notice_view(State& s, veska::Ui& ui, veska::Vec2 size);
// Whether the media's file can't be read (false while it has no bin item).
bool missing(const State& s, std::uint32_t media);

// The full-screen viewer; its controls show while nothing plays and for a while after the
// pointer moved.
inline constexpr std::int64_t full_controls_ns = 2'500'000'000;
bool full_controls_shown(const State& s, std::int64_t now_ns);
void full_view(State& s, veska::Ui& ui);

}  // namespace veska_clips
