// Objects a reader has had described: the last word on each, and the sweep that keeps
// readers' copies true (changed names, descriptions, states, values and children; objects
// gone declared defunct and forgotten).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "veska/a11y/objects.hpp"

namespace veska {

// Appends the ids of an object's children (the window's when `n` is none); nothing when
// the id names no window in the list.
void a11y_kid_ids(Ui& ui, Node n, std::uint64_t id, std::vector<std::uint64_t>& out);
// Keeps what was said of an object the first time it is described (its children are
// taken here); nothing during a sweep, for an object already kept, or past 4096 records.
void a11y_seen_record(std::uint64_t id, Ui& ui, Node n, const A11y_Seen& said);
// Compares up to 128 kept objects with the trees, round robin from turn to turn.
void a11y_sweep();
// Notes the parent an object told of (as the focus, an active item) or found gone has now;
// the last thousand or so are kept.
void a11y_told_parent(std::uint64_t id, std::uint64_t parent);
// The parent an object described or told of was last said to have, while it is kept or has
// lately gone; none for an object never described or told of, or long gone. A reader still holding
// an object that went (the row it was on, when a list is rebuilt) finds its way from it
// back to the living objects it stood among.
std::optional<std::uint64_t> a11y_gone_parent(std::uint64_t id);
// Compares one kept object now (nothing when none is kept under that id), so that what
// changed of it is told before what follows in this turn; a new name is kept untold when
// `name_untold`.
void a11y_seen_check(std::uint64_t id, bool name_untold = false);

}  // namespace veska
