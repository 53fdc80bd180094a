/*
 * Swaps a leading `HOME` for `~`; when it is unset, empty or unmatched, the path stays whole.
 */
#include <cstdlib>

#include "apps/veska_clips/view/view.hpp"

namespace veska_clips {

std::string home_words(std::string_view path) {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !path.starts_with(home)) return std::string(path);
    return "~" + std::string(path.substr(std::string_view(home).size()));
}

}  // namespace veska_clips
