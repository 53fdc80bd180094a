// The window's parts: the frame (view.cpp) with the shelf and the open buttons, and the
// listening page (listen.cpp).
#pragma once

#include <string_view>

#include "apps/veska_books/core/state.hpp"

namespace veska_books {

// A square cover of `side` pixels: the decoded picture of `path` when there is one, else a
// box with the title's first letter.
void cover(State& s, veska::Ui& ui, std::string_view path, std::string_view title, float side, std::uint64_t key);
void transport_row(State& s, veska::Ui& ui, std::int64_t chapter);
void chip_row(State& s, veska::Ui& ui, std::int64_t chapter);

}  // namespace veska_books
