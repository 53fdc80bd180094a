// The store's window: the sidebar, the pages, the app cards and grids, the app page and the
// package file page. The view reads the state and never changes it: every control sends one
// `Msg`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/veska_store/state/state.hpp"
#include "veska/tree/tree.hpp"

namespace veska_store {

using veska::Ui;

// Card columns for a window W wide with a sidebar S wide: ⌊(W − S − 48) / 292⌋, at least 1.
int card_columns(float window, float sidebar);
// "1 app", "0 apps", "2 apps".
std::string count_words(std::int64_t n, std::string_view one, std::string_view many);
// The page's title, and its subtitle when there is one.
void page_head(Ui& ui, std::string_view title, std::string_view subtitle);
// The apps of `list` in virtualised rows of cards, as a list named `name`.
void grid(const State& s, Ui& ui, std::span<const std::int64_t> list, std::string_view name);
// Row `r` of a grid of `columns` cards over `list`.
void card_row(const State& s, Ui& ui, std::span<const std::int64_t> list, std::int64_t r, int columns);
// The message that starts an operation of `kind` on app `index` from `source`.
Msg act(std::int64_t index, Op_Kind kind, Source source);
// The first operation whose key is `app`; null when none (an empty key has none).
const Op* op_for(const State& s, std::string_view app);
// One label/value row of a page's Details; nothing for an empty value. `count` numbers them.
void fact(Ui& ui, int& count, std::string_view label, std::string_view value);
// An app's icon from the desktop's icon theme, the built-in App_Window when it has none.
void app_icon(Ui& ui, std::string_view name, float size, std::uint64_t key);
// The pieces of a description between blank lines, one text each.
void paragraphs(Ui& ui, std::string_view text);

void app_page(const State& s, Ui& ui);
void deb_page(const State& s, Ui& ui);

}  // namespace veska_store
