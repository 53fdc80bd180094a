// The window's parts: the frame (view.cpp) with the shelf and the open buttons, and the
// listening page (listen.cpp), the reader's page (read.cpp) and the library grid (library.cpp).
#pragma once

#include <string_view>

#include "apps/veska_books/core/state.hpp"

namespace veska_books {

// A square cover of `side` pixels: the decoded picture of `path` when there is one, else a
// box with the title's first letter.
void cover(State& s, veska::Ui& ui, std::string_view path, std::string_view title, float side, std::uint64_t key);
void transport_row(State& s, veska::Ui& ui, std::int64_t chapter);
void chip_row(State& s, veska::Ui& ui, std::int64_t chapter);
// The reader's footnote pop-up, over the window.
void reader_note(State& s, veska::Ui& ui);
// The library: the shelf's books as a grid of covers.
void library_page(State& s, veska::Ui& ui);

}  // namespace veska_books
