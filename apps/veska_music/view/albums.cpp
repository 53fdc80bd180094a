// The pages that browse by album and by artist: the album grid, one album's facts and
// tracks, the table of artists, and one artist's facts and albums.
#include <array>
#include <format>

#include "apps/veska_music/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_music {

namespace {

// Builds four pages from State as nested nodes, where whatever a page opens it must close with
// veska::end in reverse order. The library holds albums, tracks and artists in arrays, and the
// pages reach them through lists of indices, so a row's position and its library index are
// different numbers. Tables and the tile view return the range of items to build, and the loops
// fill in just that range. Clicks leave as messages that carry either a position with the name of
// its list, or a library index.
constexpr std::array<veska::Column, 4> mixed_columns = {{
    {.title = "#", .width = 44, .numeric = true},
    {.title = "Title", .flex = 2, .min_width = 180},
    {.title = "Artist", .flex = 1, .min_width = 120},
    {.title = "Time", .width = 72, .numeric = true},
}};
// For albums where the artist would be the same on each row. The cells in album_page are written
// in column order, so a column added here or above needs its cell at the same place there.
constexpr std::array<veska::Column, 3> album_columns = {{
    {.title = "#", .width = 44, .numeric = true},
    {.title = "Title", .flex = 1, .min_width = 180},
    {.title = "Time", .width = 72, .numeric = true},
}};
constexpr std::array<veska::Column, 3> artist_columns = {{
    {.title = "Artist", .flex = 1, .min_width = 200},
    {.title = "Albums", .width = 90, .numeric = true},
    {.title = "Songs", .width = 90, .numeric = true},
}};

// The view knows its tiles only by position, so the message also names the list that the position
// counts in: the same number means another album on an artist's page.
Msg albums_tile(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Open_Tile{static_cast<std::uint8_t>(Tile_List::Albums), ev.value});
}
Msg artist_tile(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Open_Tile{static_cast<std::uint8_t>(Tile_List::Artist), ev.value});
}
// The value is the row in the open album's track list, not an index into the library's tracks.
Msg album_row_activated(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Play_Song{static_cast<std::uint8_t>(Song_List::Album), ev.value});
}
Msg album_row_context(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Album), ev.value});
}
Msg tiles_shown(const veska::Ev<std::array<std::int64_t, 2>>& ev) {
    return Msg(msg::Albums_Range{ev.value[0], ev.value[1]});
}
Msg artist_activated(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Artists_Activate{ev.value});
}

// Leaves the column open: the page that calls this has to call veska::end on each way out, early
// returns included. The pages pass different keys, 10 to 13.
void open_page(veska::Ui& ui, std::uint64_t key) {
    veska::column(ui,
                  {.gap = veska::Space_Token::md, .padding = veska::Space_Token::lg, .align = veska::Align::Stretch,
                   .flex = 1},
                  key);
}

// Takes key 1 in the page's column, so the pages that use it number their own parts from 2.
void back_button(veska::Ui& ui) {
    veska::button(ui, "Back", veska::box_msg(Msg(msg::Go_Back{})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Chevron_Left,
                   .size = veska::Button_Size::Small, .key = 1});
}

// The albums as picture tiles with a play button each; activating one opens it.
void album_grid(State& s, veska::Ui& ui, bool artist_page, const std::vector<std::int64_t>& albums,
                std::uint64_t key) {
    // Both pages that show this grid hand it the same selection, s.album_sel. What differs is the
    // activation handler, since positions count in a different list on each.
    const veska::Icon_Range r =
        veska::icon_view(ui,
                         {.count = static_cast<std::int64_t>(albums.size()),
                          .selection = &s.album_sel,
                          .on_activate = veska::handler_fn(artist_page ? artist_tile : albums_tile),
                          .on_range = veska::handler_fn(tiles_shown),
                          .flex = 1,
                          .label = "Albums",
                          .variant = veska::Icon_View_Variant::Pictures,
                          .start_focus = true},
                         key);
    // The range is half-open, and with no albums there is nothing to build.
    for (std::int64_t i = r.first; i < r.last; ++i) {
        // Two lookups: the tile's position gives a library index, and that gives the album.
        const std::int64_t a = albums[static_cast<std::size_t>(i)];
        const Album& al = s.lib.albums[static_cast<std::size_t>(a)];
        const std::string play = std::format("Play {}", al.title);
        // Play_Album carries the library index `a`, while activating the tile sends its position
        // `i`; the two must not be swapped. An album without art gets a null picture and no cover
        // lookup.
        veska::icon_item(ui, i,
                         {.which = veska::Icon::Disc_3,
                          .label = al.title,
                          .picture = al.art.empty() ? nullptr : cover_image(s, cover_key(Cover_Size::Tile, al.art)),
                          .subtitle = al.artist,
                          .action = veska::box_msg(Msg(msg::Play_Album{a})),
                          .action_label = play});
    }
    veska::end(ui);
}

// Decides whether the album's table needs an Artist column. One song whose artist differs from the
// album's is enough, so an album whose songs share a single artist still counts as mixed when that
// isn't the album's own. An album without songs isn't mixed.
bool mixed(const Library& lib, const Album& al) {
    for (std::int64_t t : al.tracks)
        if (lib.tracks[static_cast<std::size_t>(t)].artist != al.artist) return true;
    return false;
}

}  // namespace

// Joins the year, the number of songs and the length with dots. A year below 1 counts as unknown
// and is left out together with its dot.
std::string album_facts(const Album& al) {
    std::string out = al.year >= 1 ? std::format("{} · ", al.year) : std::string();
    out += count_text(std::ssize(al.tracks), "song");
    // Rounds to the nearest second after raising a negative length to 0, so 59.6 becomes 60 and
    // reads "1 min" rather than "60 s".
    const auto sec = static_cast<std::int64_t>(std::max(al.length, 0.0) + 0.5);
    // For 3725 seconds, h is 1 and m is 125 / 60 = 2, which reads "1 h 2 min". Leftover seconds
    // are dropped.
    const std::int64_t h = sec / 3600, m = sec % 3600 / 60;
    // Minutes follow the hours only when there is at least a whole one: 3630 seconds read "1 h",
    // not "1 h 0 min".
    if (sec >= 3600 && sec % 3600 >= 60)
        out += std::format(" · {} h {} min", h, m);
    else if (sec >= 3600)
        out += std::format(" · {} h", h);
    else if (sec < 60)
        out += std::format(" · {} s", sec);
    else
        out += std::format(" · {} min", m);
    return out;
}

std::string artist_facts(const Artist& a) {
    return count_text(std::ssize(a.albums), "album") + " · " + count_text(a.songs, "song");
}

void albums_page(State& s, veska::Ui& ui) {
    open_page(ui, 10);
    // When empty_library returns true, the heading and the grid are skipped; the column is closed
    // either way.
    if (!empty_library(s, ui)) {
        page_head(ui, "Albums", std::format("{}", s.rows.albums.size()));
        album_grid(s, ui, false, s.rows.albums, 2);
    }
    veska::end(ui);
}

void album_page(State& s, veska::Ui& ui) {
    open_page(ui, 11);
    back_button(ui);
    // The page remembers its album by key and looks the index up on each build, so it still finds
    // the album after a new scan has moved it. A negative index means the album is gone.
    const std::int64_t a = album_index(s.lib, s.album_key);
    if (a < 0) {
        veska::text(ui, "This album is no longer in your music.", {.muted = true, .key = 2});
        // Closes the page's column before leaving early, as the normal way out does at the end.
        veska::end(ui);
        return;
    }
    const Album& al = s.lib.albums[static_cast<std::size_t>(a)];
    veska::row(ui, {.gap = veska::Space_Token::lg, .align = veska::Align::End}, 3);
    cover(s, ui, al.art, Cover_Size::Big, al.title, 220, 1);
    veska::column(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch, .flex = 1}, 2);
    veska::text(ui, "Album", {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    veska::text(ui, al.title,
                {.role = veska::Text_Role::Headline, .ellipsis = veska::Ellipsis::End, .max_lines = 2, .key = 2});
    // The name becomes a button only when the library lists that artist, as Open_Artist needs its
    // index. Without it key 3 stays unused, and the parts below keep their own keys.
    if (const std::int64_t j = artist_index(s.lib, al.artist); j >= 0) {
        // In a row of its own, so the column does not stretch it and centre its name.
        veska::row(ui, {}, 3);
        veska::button(ui, al.artist, veska::box_msg(Msg(msg::Open_Artist{j})),
                      {.variant = veska::Button_Variant::Ghost, .key = 1});
        veska::end(ui);
    }
    veska::text(ui, album_facts(al), {.muted = true, .key = 4});
    veska::spacer(ui, 6, 5);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Start}, 6);
    veska::button(ui, "Play", veska::box_msg(Msg(msg::Play_Album{a})), {.icon = veska::Icon::Play, .key = 1});
    veska::button(ui, "Shuffle", veska::box_msg(Msg(msg::Shuffle_Album{a})),
                  {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Shuffle, .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    // Worked out once, because the choice of columns and the Artist cell in each row have to
    // agree.
    const bool guests = mixed(s.lib, al);
    const veska::List_Range r =
        veska::table(ui,
                     {.columns = guests ? std::span<const veska::Column>(mixed_columns)
                                        : std::span<const veska::Column>(album_columns),
                      .count = static_cast<std::int64_t>(al.tracks.size()),
                      .on_activate = veska::handler_fn(album_row_activated),
                      .on_context = veska::handler_fn(album_row_context),
                      .flex = 1,
                      .label = "Songs"},
                     4);
    for (std::int64_t i = r.first; i < r.last; ++i) {
        // al.tracks holds library indices in the album's order; the row number only picks one of
        // them.
        const Track& t = s.lib.tracks[static_cast<std::size_t>(al.tracks[static_cast<std::size_t>(i)])];
        veska::table_row(ui, i);
        // A song without a track number still gets an empty cell, or its title would move into the
        // number column.
        veska::cell_text(ui, t.track_no >= 1 ? std::format("{}", t.track_no) : std::string(), {.tabular = true});
        // Compared by path, and only while something is loaded, so a current path that is left
        // without a loaded song gets no mark.
        const bool playing = s.loaded && t.path == s.order.current;
        veska::cell_text(ui, t.title, {.icon = playing ? veska::Icon::Volume_2 : veska::Icon::None});
        // Written only when the table has the Artist column; otherwise the time would no longer be
        // the third cell.
        if (guests) veska::cell_text(ui, t.artist);
        veska::cell_text(ui, clock_text(t.duration), {.tabular = true});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void artists_page(State& s, veska::Ui& ui) {
    open_page(ui, 12);
    if (!empty_library(s, ui)) {
        page_head(ui, "Artists", std::format("{}", s.rows.artists.size()));
        const veska::List_Range r = veska::table(ui,
                                                 {.columns = artist_columns,
                                                  .count = static_cast<std::int64_t>(s.rows.artists.size()),
                                                  .on_activate = veska::handler_fn(artist_activated),
                                                  .flex = 1,
                                                  .label = "Artists",
                                                  .start_focus = true},
                                                 2);
        for (std::int64_t i = r.first; i < r.last; ++i) {
            // s.rows.artists gives the order on screen as library indices. Activating a row sends
            // the row number, so its receiver has to go through the same list.
            const Artist& a = s.lib.artists[static_cast<std::size_t>(s.rows.artists[static_cast<std::size_t>(i)])];
            veska::table_row(ui, i);
            veska::cell_text(ui, a.name);
            veska::cell_text(ui, std::format("{}", a.albums.size()), {.tabular = true});
            veska::cell_text(ui, std::format("{}", a.songs), {.tabular = true});
            veska::end(ui);
        }
        veska::end(ui);
    }
    veska::end(ui);
}

void artist_page(State& s, veska::Ui& ui) {
    open_page(ui, 13);
    back_button(ui);
    // Found again by name on each build, for the same reason as the album's key; a negative index
    // shows the note instead.
    const std::int64_t j = artist_index(s.lib, s.artist_name);
    if (j < 0) {
        veska::text(ui, "This artist is no longer in your music.", {.muted = true, .key = 2});
        veska::end(ui);
        return;
    }
    const Artist& a = s.lib.artists[static_cast<std::size_t>(j)];
    veska::text(ui, a.name, {.role = veska::Text_Role::Headline, .key = 3});
    veska::text(ui, artist_facts(a), {.muted = true, .key = 4});
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Start}, 5);
    // The flag in Play_Artist asks for shuffle: false here, true for the button below.
    veska::button(ui, "Play", veska::box_msg(Msg(msg::Play_Artist{j, false})), {.icon = veska::Icon::Play, .key = 1});
    veska::button(ui, "Shuffle", veska::box_msg(Msg(msg::Play_Artist{j, true})),
                  {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Shuffle, .key = 2});
    veska::end(ui);
    // Passes the artist's own list of albums, which is why `true` selects the handler that names
    // Tile_List::Artist.
    album_grid(s, ui, true, a.albums, 6);
    veska::end(ui);
}

}  // namespace veska_music
