// Album covers: the decoded pictures the views ask for, kept by size and art path, with the
// least recently wanted let go beyond each size's bound; the tint of a big cover and the
// Now Playing background made from it; the online album search for albums without art.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/veska_music/core/state.hpp"
#include "veska/theme/theme.hpp"

namespace veska_music {

// The sizes covers are decoded to: tiles of the album grid, the big cover of the Album and
// Now Playing pages, the playing bar's small one.
enum class Cover_Size : std::uint8_t { Tile, Big, Small };
// How many pictures of each size are held at most.
inline constexpr std::size_t tiles_held = 360, big_held = 8, small_held = 32;

// Adds a command to `out`: none stays none, one stays itself, more make a batch.
void cmd_add(Cmd& out, Cmd c);
// "t:", "b:" or "s:" followed by the art path.
std::string cover_key(Cover_Size size, std::string_view art);
int cover_side(Cover_Size size);
// Renews the key's stamp; a decode job the first time the key is wanted, else nothing.
Cmd cover_wanted(State& s, std::string_view art, Cover_Size size);
// The covers of the page shown and of the playing bar.
Cmd covers_wanted(State& s);
// The tiles in view and a margin of a screenful (at least 12) on each side.
Cmd tiles_wanted(State& s);
// Takes a decoded picture; lets the oldest of its size go beyond the size's bound.
void cover_ready(State& s, msg::Cover_Ready& m);
// Lets the least recently wanted pictures of one size go until `held` remain.
void evict_covers(State& s, Cover_Size size, std::size_t held);
// The picture under a key; none when it is not decoded.
veska::Image* cover_image(const State& s, std::string_view key);
// The job's work: decodes, tints big covers, posts Cover_Ready (nothing on failure).
void cover_work(veska::Job& job);

// The dominant colourful hue of RGBA pixels; none when too little of it is colourful.
std::optional<Tint> cover_tint(std::span<const std::uint8_t> rgba, int width, int height);
// The Now Playing page's colour for a tint in a dark or a light theme.
veska::Color tint_background(Tint t, bool dark);
// The tint of the current track's cover while Now Playing shows; none otherwise.
std::optional<Tint> playing_tint(const State& s);

// The online album search, one album at a time.
Cmd covers_online_next(State& s);
void online_work(veska::Job& job);
Cmd cover_found(State& s, msg::Cover_Found& m);
// The album search service's search address.
inline constexpr std::string_view cover_search_url = "https://itunes.apple.com/search";
// Download bounds: the answer and the picture, in bytes.
inline constexpr std::int64_t search_bytes_max = 1 << 20, cover_bytes_max = 8 << 20;
// The search answer's artwork address rewritten to its 600 × 600 form; empty when the
// answer has none or it is not https.
std::string artwork_url(std::string_view json);
// "covers-missed": one album key a line, replaced whole; false when the old file stays.
bool missed_save(const State& s);
// The downloaded cover's path for an album key.
std::string online_path(std::string_view album_key);

}  // namespace veska_music
