// The window's parts: the frame (view.cpp) calls the page procedures and the playing bar.
#pragma once

#include <string>
#include <string_view>

#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/covers/covers.hpp"
#include "veska/paint/icon.hpp"

namespace veska_music {

// The header row of a page: the title and, when not empty, a muted subtitle.
void page_head(veska::Ui& ui, std::string_view title, std::string_view subtitle);
// Draws the notice of a library without tracks and returns true; false and nothing when
// there is at least one track.
bool empty_library(State& s, veska::Ui& ui);

void songs_page(State& s, veska::Ui& ui);
void song_menu(State& s, veska::Ui& ui);
// The playing bar along the window's foot, and its height (toasts stay above it).
inline constexpr float playing_bar_height = 84;
void playing_bar(State& s, veska::Ui& ui);
void playing_page(State& s, veska::Ui& ui);
void library_page(State& s, veska::Ui& ui);
// The header over unplayable files in folder `dir`: relative to the music folder holding it.
std::string unplayable_header(const std::vector<std::string>& folders, std::string_view dir);
// A song's title over its artist and album, or its file name when it is not in the library.
void song_line(State& s, veska::Ui& ui, std::string_view path);
void albums_page(State& s, veska::Ui& ui);
void album_page(State& s, veska::Ui& ui);
void artists_page(State& s, veska::Ui& ui);
void artist_page(State& s, veska::Ui& ui);
// The Album page's facts line: "2003 · 12 songs · 45 min"; the Artist page's: "1 album · 9 songs".
std::string album_facts(const Album& al);
std::string artist_facts(const Artist& a);

// What the playing bar's buttons say: the shuffle, play and repeat labels, whether Next
// can be pressed, and the volume's icon.
struct Bar_Labels {
    std::string shuffle, play, repeat;
    bool next = false;
    veska::Icon volume = veska::Icon::Volume_2;
};
Bar_Labels bar_labels(const State& s);

// A square cover of `px` pixels: the decoded picture of `art` at `size` when there is one,
// else the placeholder disc.
void cover(State& s, veska::Ui& ui, std::string_view art, Cover_Size size, std::string_view label, float px,
           std::uint64_t key);
// The last element of a path, "." for none.
std::string_view path_name(std::string_view path);

// The sidebar's Library detail: the scan's progress, or the number of songs.
std::string library_detail(const State& s);

}  // namespace veska_music
