// Spelling in open notes: the word list loaded once in a job, the marks of a note, and
// corrections for the word under the context menu, worked out in a job when it opens.
#pragma once

#include <optional>

#include "apps/spell/spell.hpp"
#include "apps/veska_notes/core/state.hpp"
#include "veska/run/job.hpp"

namespace veska_notes {

// Loads the dictionary of spell::language() and posts Spell_Loaded.
void spell_load_work(veska::Job& job);
// The corrections of a misspelt word (at most six), capitalised as the word is.
std::vector<std::string> suggestions(const spell::Dict* d, std::string_view word);
// The first mark of the note that holds `pos`, when it still fits the document.
std::optional<veska::Mark> mark_at(const Note_Doc& d, veska::Pos pos);
// The command that works out the corrections of the word at the context menu's place.
Cmd suggest_cmd(const State& s);
// A word added to the user's words, kept in their file; false when it could not be written.
bool keep_user_word(spell::Dict& d, const std::string& word);

}  // namespace veska_notes
