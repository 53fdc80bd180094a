// The toasts over the main window and the header's problem line.
#include <algorithm>

#include "apps/veska_recorder/core/state.hpp"

namespace veska_recorder {

Toast* toast_add(State& s, std::string_view text, veska::Tone tone) {
    s.toasts.push_back(Toast{.id = ++s.toast_serial, .text = std::string(text), .tone = tone});
    return &s.toasts.back();
}

void toast_remove(State& s, std::int64_t id) {
    auto it = std::ranges::find(s.toasts, id, &Toast::id);
    if (it != s.toasts.end()) s.toasts.erase(it);
}

void set_problem(State& s, std::string_view text) {
    s.problem = text;
}

}  // namespace veska_recorder
