// The play order: the list being played, its shuffled permutation, the repeat mode, the
// up-next queue, the song now playing and a bounded history for stepping back. It only
// names paths; the transport hands them to the players.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veska_music {

enum class Repeat : std::uint8_t { Off, All, One };

inline constexpr std::size_t history_cap = 200;

struct Play_Order {
    std::vector<std::string> list;   // the list being played, in list order
    std::int64_t pos = 0;            // the list entry now playing (kept while up next plays)
    std::vector<std::int64_t> perm;  // shuffled 0 … len(list)-1; empty while unshuffled
    std::int64_t perm_pos = 0;
    bool shuffle = false;
    Repeat repeat = Repeat::Off;       // One is the player's loop-file; the order treats it as Off
    std::vector<std::string> up_next;  // entry 0 plays first
    std::string current;               // empty until something was started
    bool from_up_next = false;
    std::vector<std::string> history;  // played before current, oldest first
};

// Plays `paths` from `start` (clamped into the list); shuffled with that entry first when
// shuffle is on. An empty list keeps `current`. Up next is kept.
void order_play(Play_Order& o, std::span<const std::string> paths, std::int64_t start);
// The path order_next would move to; empty when there is none.
std::string order_peek(const Play_Order& o);
// Moves on and returns the new current path; empty (and nothing changed) at the end.
std::string order_next(Play_Order& o);
// Steps back to the last history entry and returns it; empty when the history is empty.
std::string order_back(Play_Order& o);
void order_add_next(Play_Order& o, std::span<const std::string> paths);
void order_add_last(Play_Order& o, std::span<const std::string> paths);
void order_up_next_remove(Play_Order& o, std::int64_t i);
void order_up_next_move(Play_Order& o, std::int64_t from, std::int64_t to);
void order_up_next_clear(Play_Order& o);
// A new permutation with the list entry `keep` first (when it is in the list).
void reshuffle(Play_Order& o, std::int64_t keep);
// What plays after the current song, at most `cap` paths: up next, then the rest of the
// list in play order (shuffled only while the permutation covers the list); never wraps.
std::vector<std::string> order_coming(const Play_Order& o, std::size_t cap);
// Makes `path` current; the old current goes to the history when `remember`.
void set_current(Play_Order& o, std::string path, bool remember);

}  // namespace veska_music
