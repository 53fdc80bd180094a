// The command palette: the table of every command the editor offers by name, the matching
// of typed words against it, the highlight's keys and running an entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

struct Palette_Entry {
    std::string_view name;
    std::string_view keys;  // the key hint shown beside the name (the bindings are in the key map)
    Msg msg;
    std::string_view words;  // further search words, space-separated
};
// 125 entries in the palette's order.
extern const std::vector<Palette_Entry> PALETTE;

// The lower-cased words of a query, split at white space.
std::vector<std::string> query_words(std::string_view query);
// Whether every word occurs in `lowered` (an empty list matches everything).
bool has_all(std::string_view lowered, const std::vector<std::string>& words);

// The entries that match the palette's text, best first: those whose name holds every word in
// table order, then those whose name and words together hold them.
std::vector<std::int64_t> palette_matches(const State& s);
// Up and Down move the highlight within the matches.
void palette_key(State& s, const veska::Key_Press& k);
// Closes the palette and gives the message of `entry` (−1: the highlighted match); false when
// there is nothing to run.
bool palette_run(State& s, std::int64_t entry, Msg& out);

}  // namespace veska_clips
