// The notes applet: the bar button that raises, hides or starts the notes program, and the
// pop-up that lists the notes of the notes folder (through the notes store) by their first
// line and opens one, starts a new one or removes one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_panel/core/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_panel {

struct Msg;

struct Note_Entry {
    std::string name, title;
};
// The title of a note's text: its first line trimmed, its leading "#" marks dropped; the
// name when that leaves nothing; 35 bytes or more cut to at most 34 and "…".
std::string note_title(std::string_view text, std::string_view name);
// The notes of `dir` with their titles; none without a folder.
std::vector<Note_Entry> list_note_entries(const std::string& dir);

struct Notes_Window {
    bool focused = false;
    std::int64_t id = -1;  // -1: the program has no window
};
Notes_Window notes_win(Panel& p);
// Writes the hand-over file ".goto" of the notes folder: a note's name, or "+new".
void notes_goto(const std::string& dir, std::string_view text);
void notes_open_note(Panel& p, std::string_view name, std::int64_t win);
void notes_new(Panel& p, std::int64_t win);
// Removes the note's file; a name that is no plain file name removes nothing.
void notes_delete(const std::string& dir, std::string_view name);

// Notes_*; false for other kinds.
bool notes_update(Panel& p, const Msg& m);

std::vector<morrin::View> applet_notes(morrin::Ctx& ctx, Panel& p);
morrin::View notes_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width);

}  // namespace morrin_panel
