/*
 * Applies clicks and cursor moves to a selection record owned by the caller. Changes first run a
 * one-time set-up, since a zeroed record would otherwise have its cursor and anchor on row 0. Each
 * applied change raises `version`, even if the rows end up the same.
 */
#include "veska/views/selection.hpp"

#include <algorithm>

namespace veska {

namespace {

void set_up(Selection& sel) {
    if (sel._init) return;
    sel.cursor = -1;
    sel.anchor = -1;
    sel._init = true;
}

}  // namespace

void selection_set(Selection& sel, std::int64_t row) {
    set_up(sel);
    sel.rows.clear();
    if (row >= 0) sel.rows.insert(row);
    sel.cursor = sel.anchor = row;
    sel.version += 1;
}

void selection_toggle(Selection& sel, std::int64_t row) {
    set_up(sel);
    if (!sel.multi) return selection_set(sel, row);
    if (!sel.rows.erase(row)) sel.rows.insert(row);
    sel.cursor = sel.anchor = row;
    sel.version += 1;
}

void selection_range(Selection& sel, std::int64_t row) {
    set_up(sel);
    if (!sel.multi || sel.anchor < 0) return selection_set(sel, row);
    const std::int64_t lo = std::min(sel.anchor, row), hi = std::max(sel.anchor, row);
    sel.rows.clear();
    sel.rows.reserve(static_cast<std::size_t>(hi - lo + 1));
    // With the anchor at 5, row 2 selects 2 to 5. The anchor stays put, so a following range to 7
    // selects 5 to 7.
    for (std::int64_t r = lo; r <= hi; ++r) sel.rows.insert(r);
    sel.cursor = row;
    sel.version += 1;
}

void selection_all(Selection& sel, std::int64_t count) {
    set_up(sel);
    if (!sel.multi) return;
    sel.rows.clear();
    if (count > 0) sel.rows.reserve(static_cast<std::size_t>(count));
    for (std::int64_t r = 0; r < count; ++r) sel.rows.insert(r);
    if (count > 0 && sel.cursor < 0) sel.cursor = 0;
    sel.version += 1;
}

bool selection_contains(const Selection& sel, std::int64_t row) {
    return sel.rows.contains(row);
}

}  // namespace veska
