// The selection of a list-like view: selected rows, the keyboard cursor and the range anchor.
// The application owns the record; views change it only through these operations.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace veska {

struct Selection {
    std::unordered_set<std::int64_t> rows;
    std::int64_t cursor = -1;  // -1: none
    std::int64_t anchor = -1;  // -1: none
    bool multi = false;
    std::uint64_t version = 0;
    bool _init = false;  // a value-initialised record is valid; the first change sets it up
};

// Plain click or cursor move: only `row` (none when negative), cursor and anchor on it.
void selection_set(Selection& sel, std::int64_t row);
// Ctrl+click and Space: flips `row`; with `multi` off, the same as selection_set.
void selection_toggle(Selection& sel, std::int64_t row);
// Shift+click and Shift moves: the span from the anchor to `row`, replacing the set.
void selection_range(Selection& sel, std::int64_t row);
// Ctrl+A: rows 0 … count-1; nothing at all when `multi` is off.
void selection_all(Selection& sel, std::int64_t count);
bool selection_contains(const Selection& sel, std::int64_t row);

}  // namespace veska
