// The undo history: every change is committed with the project as it was before, which
// becomes an undo step unless nothing changed; versions name project states and never repeat.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

inline constexpr std::size_t MAX_UNDO = 2000;

struct Step {
    Project project;
    std::string_view name;  // a label that lives as long as the program, such as "Add Media"
    std::int64_t version = 0;
};

struct History {
    std::vector<Step> undo;  // oldest first
    std::vector<Step> redo;  // the next one last
    std::int64_t version = 0;
    std::int64_t last_version = 0;  // the highest handed out
};

// Keeps `before` as an undo step for the change to `after`; false when nothing changed.
// With `fold`, a change with the label of the last step joins that step.
bool commit(History& h, Project before, const Project& after, std::string_view label, bool fold);
// Equal in every field and in the same order; a NaN equals nothing.
bool same(const Project& a, const Project& b);
// Swap the open project with the last undo (redo) step; false when there is none.
bool undo(History& h, Project& open);
bool redo(History& h, Project& open);
void history_clear(History& h);

}  // namespace videocore
