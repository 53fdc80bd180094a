// The editor's own help: its topics by section with their numbered steps and closing tip,
// the keyboard shortcuts it lists, and the help window built from them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

struct Help_Topic {
    std::string_view section, title;
    std::vector<std::string_view> steps;  // two to seven
    std::string_view tip;                 // may be empty
};
// 47 topics in the help's order.
extern const std::vector<Help_Topic> HELP_TOPICS;

struct Help_Shortcut {
    std::string_view keys;  // alternatives two spaces apart
    std::string_view what;
};
extern const std::vector<Help_Shortcut> HELP_SHORTCUTS;

// The topics whose title, steps and tip hold every word of the help's search, in order.
std::vector<std::int64_t> help_found(const State& s);

// One row of the topic list: lit when it is the open topic (−2: the shortcuts page).
void side_item(const State& s, veska::Ui& ui, std::string_view title, std::int64_t index);

}  // namespace veska_clips
