// The Songs page: its header with Play and Shuffle and the sortable, multi-selectable table
// of the songs the search lets through; the song menu of a song row.
#include <array>
#include <format>

#include "apps/veska_music/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_music {

namespace {

// Draws the song table from s.rows.songs, a list of track indexes in display order, so that a row
// number leads to a track in two steps. The small handlers turn the table's events into messages
// and change no state. songs_page builds only the rows in the range the table returns, while
// song_menu is drawn by a separate call and depends on s.menu_open and s.menu_rows. The order of
// these columns must match the order of the cells written for each row.
constexpr std::array<veska::Column, 4> song_columns = {{
    {.title = "Title", .flex = 2, .min_width = 180, .sortable = true},
    {.title = "Artist", .flex = 1, .min_width = 120, .sortable = true},
    {.title = "Album", .flex = 1, .min_width = 120, .sortable = true},
    {.title = "Time", .width = 72, .numeric = true, .sortable = true},
}};
constexpr std::uint64_t song_menu_key = 0x5049'4E47'4D45'4E55ull;

// The value is passed on as the table gives it, a row and not a track index, so the receiver has
// to look it up in the same row list. If that list holds 7, 2, 5, row 1 means track 2.
Msg row_selected(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Songs_Select{ev.value});
}
// A row number means nothing without its list, so the message also says that it belongs to the
// Songs list.
Msg row_activated(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Play_Song{static_cast<std::uint8_t>(Song_List::Songs), ev.value});
}
Msg row_context(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), ev.value});
}
// Only the clicked column is sent; whether the order flips is not decided here.
Msg header_clicked(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Sort_Songs{ev.value});
}

}  // namespace

void songs_page(State& s, veska::Ui& ui) {
    veska::column(ui,
                  {.gap = veska::Space_Token::md, .padding = veska::Space_Token::lg, .align = veska::Align::Stretch,
                   .flex = 1},
                  14);
    // The page's column is already open at this point, so leaving early has to close it too.
    if (empty_library(s, ui)) {
        veska::end(ui);
        return;
    }
    const std::vector<std::int64_t>& rows = s.rows.songs;
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
    veska::text(ui, "Songs", {.role = veska::Text_Role::Headline, .key = 1});
    // Counts the rows shown and not the whole library: a search that leaves 12 of 500 songs shows
    // 12.
    veska::text(ui, std::format("{}", rows.size()), {.muted = true, .key = 2});
    veska::spacer(ui, 0, 3);
    // With no rows there is nothing to start, so both buttons are left out, though the table below
    // is still built with a count of 0.
    if (!rows.empty()) {
        veska::button(ui, "Play", veska::box_msg(Msg(msg::Play_Songs{false})),
                      {.variant = veska::Button_Variant::Primary, .icon = veska::Icon::Play, .key = 4});
        veska::button(ui, "Shuffle", veska::box_msg(Msg(msg::Play_Songs{true})),
                      {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Shuffle, .key = 5});
    }
    veska::end(ui);
    // The sort given here only tells the table what to show in its header; the rows are drawn in
    // the order s.rows.songs already has. State keeps the direction as ascending, hence the
    // negation.
    const veska::List_Range r = veska::table(ui,
                                             {.columns = song_columns,
                                              .count = static_cast<std::int64_t>(rows.size()),
                                              .selection = &s.song_sel,
                                              .on_select = veska::handler_fn(row_selected),
                                              .on_activate = veska::handler_fn(row_activated),
                                              .on_context = veska::handler_fn(row_context),
                                              .sort = {.col = s.sort_col, .descending = !s.sort_up},
                                              .on_sort = veska::handler_fn(header_clicked),
                                              .flex = 1,
                                              .label = "Songs",
                                              .start_focus = true},
                                             2);
    // The range is half-open and counts rows, so i indexes rows first and the result indexes
    // tracks. The table stays open until the first end after the loop.
    for (std::int64_t i = r.first; i < r.last; ++i) {
        const Track& t = s.lib.tracks[static_cast<std::size_t>(rows[static_cast<std::size_t>(i)])];
        veska::table_row(ui, i);
        // Matched by path, as the play order holds paths; s.loaded keeps a remembered path from
        // being marked while nothing is loaded.
        const bool playing = s.loaded && t.path == s.order.current;
        veska::cell_text(ui, t.title, {.icon = playing ? veska::Icon::Volume_2 : veska::Icon::None});
        veska::cell_text(ui, t.artist);
        veska::cell_text(ui, t.album);
        veska::cell_text(ui, clock_text(t.duration), {.tabular = true});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void song_menu(State& s, veska::Ui& ui) {
    // When this returns false no menu was opened, so there is nothing to close and end must not be
    // reached.
    if (!veska::context_menu(ui, s.menu_open, veska::box_msg(Msg(msg::Menu_Close{})), 220, song_menu_key)) return;
    // The items carry no rows in their messages. The last three make sense for a single song only,
    // so they are disabled unless exactly one row is held; the two queueing items stay enabled for
    // several.
    const bool one = s.menu_rows.size() == 1;
    veska::menu_item(ui, "Play next", veska::box_msg(Msg(msg::Play_Next{})),
                     {.icon = veska::Icon::List_Ordered, .key = 1});
    veska::menu_item(ui, "Add to Up Next", veska::box_msg(Msg(msg::Add_To_Up_Next{})),
                     {.icon = veska::Icon::Plus, .key = 2});
    veska::separator(ui, 3);
    veska::menu_item(ui, "Go to the album", veska::box_msg(Msg(msg::Go_To_Album{})),
                     {.disabled = !one, .icon = veska::Icon::Disc_3, .key = 4});
    veska::menu_item(ui, "Go to the artist", veska::box_msg(Msg(msg::Go_To_Artist{})),
                     {.disabled = !one, .icon = veska::Icon::User, .key = 5});
    veska::menu_item(ui, "Show in Files", veska::box_msg(Msg(msg::Show_In_Files{})),
                     {.disabled = !one, .icon = veska::Icon::Folder_Open, .key = 6});
    veska::end(ui);
}

}  // namespace veska_music
