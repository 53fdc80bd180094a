// Every list of apps the store shows: search results, the Explore page's popular apps, and
// the Installed, Updates and category lists, as indexes into the catalogue's apps.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "apps/veska_store/catalog/catalog.hpp"
#include "veska/paint/icon.hpp"

namespace veska_store {

// How well a word occurs in a text, rising.
enum class Match : std::uint8_t { None, Inside, Start, Word };

// `text` and `word` lower-cased; `written` the text before lower-casing (empty: no case humps).
Match word_match(std::string_view text, std::string_view word, std::string_view written = {});

// Indexes of the apps matching every word of the query, best first; every app for an empty query.
std::vector<std::int64_t> search(std::span<const App> apps, std::string_view query);
// The same over a catalogue, through its search text where it has one: apps in which a word
// of the query is nowhere are passed over without reading them.
std::vector<std::int64_t> search(const Catalog& cat, std::string_view query);
// Fills the catalogue's letter index from its apps' texts and search text (none without one).
void index_letters(Catalog& cat);
// Search score of one app for lower-cased query words; none when a word finds nothing.
std::int64_t app_score(const App& a, std::span<const std::string> words);
// What an app's installation, popularity and translations add to its score.
std::int64_t app_bonus(const App& a);
// Fills the catalogue's `search_bonus` from its apps (none where a figure is out of range).
void index_bonus(Catalog& cat);

std::int64_t popularity_score(const App& a);
// At most `n` apps with an icon and a summary, most popular first.
std::vector<std::int64_t> explore_picks(std::span<const App> apps, std::size_t n);

// The page shown.
enum class Show : std::uint8_t { Explore, Installed, Updates, Category, App, Deb };

struct Category {
    std::string_view label;
    std::array<std::string_view, 3> names;  // desktop-entry categories; empty ones unused
};
extern const std::array<Category, 10> CATEGORIES;
// The built-in icon of each category, in the same order.
extern const std::array<veska::Icon, 10> CATEGORY_ICONS;

// Rebuilds `list` for a page (and category position) or, with a query, its search results.
void relist(const Catalog* cat, Show page, int category, std::string_view query, std::vector<std::int64_t>& list);
bool by_popular(const App& a, const App& b);

}  // namespace veska_store
