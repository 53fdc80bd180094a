// The Now Playing page: what plays beside the Up Next list (reordered by dragging, moved
// to the front or taken off) and the songs the play order reaches after it.
#include <format>

#include "apps/veska_music/view/view.hpp"
#include "veska/input/drag.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_music {

namespace {

// Builds the page from the shared state on each call and changes nothing itself: buttons and drops
// only send messages carrying list positions. playing_page lays out two columns, with now filling
// the left one from s.order.current and the right one holding the queue followed by what
// order_coming returns past it. Queue entries and upcoming songs are both drawn by song_line,
// which looks a path up in the library and falls back to its file name. Every container opened
// here has to be closed by its own veska::end, in nesting order.
constexpr std::string_view up_next_kind = "tanvo-music/up-next";
// How many songs are listed beyond the queue, however long the queue is.
constexpr std::size_t coming_cap = 40;

// Both tags are a row's position plus one, as set in playing_page, so one is taken off each here.
// Dropping the first row below the third arrives as tags 1 and 3 and is sent as 0, 2, true. The
// rows accept only Before and After, so false means Before.
Msg up_next_dropped(const veska::Ev<veska::Drop>& ev) {
    return Msg(msg::Up_Next_Drop{static_cast<std::int64_t>(ev.value.tag) - 1, static_cast<std::int64_t>(ev.tag) - 1,
                                 ev.value.position == veska::Drop_Position::After});
}

void now(State& s, veska::Ui& ui) {
    veska::column(ui,
                  {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .justify = veska::Justify::Center,
                   .width = 360},
                  1);
    const auto it = s.lib.by_path.find(s.order.current);
    // The iterator is read only once this test has ruled out end(). A path without s.loaded counts
    // as nothing playing.
    if (s.loaded && !s.order.current.empty() && it != s.lib.by_path.end()) {
        const auto t = static_cast<std::size_t>(it->second);
        const Track& tr = s.lib.tracks[t];
        cover(s, ui, tr.art, Cover_Size::Big, tr.album, 320, 1);
        veska::spacer(ui, 8, 2);
        veska::text(ui, tr.title,
                    {.role = veska::Text_Role::Headline, .ellipsis = veska::Ellipsis::End, .max_lines = 2,
                     .align = veska::Text_Align::Center, .key = 3});
        veska::text(ui, tr.artist,
                    {.muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End, .align = veska::Text_Align::Center,
                     .key = 4});
        // album_of is indexed by track, in step with tracks, so the same t serves both; the
        // message carries the album's entry from there and not the track's.
        veska::button(ui, tr.album, veska::box_msg(Msg(msg::Open_Album{s.lib.album_of[t]})),
                      {.variant = veska::Button_Variant::Ghost, .key = 5});
    } else if (s.loaded && !s.order.current.empty()) {
        cover(s, ui, {}, Cover_Size::Big, {}, 320, 1);
        veska::text(ui, file_stem(s.order.current),
                    {.role = veska::Text_Role::Headline, .align = veska::Text_Align::Center, .key = 3});
    } else {
        cover(s, ui, {}, Cover_Size::Big, {}, 320, 1);
        veska::text(ui, "Nothing is playing", {.role = veska::Text_Role::Title, .key = 2});
        veska::text(ui, "Play an album, an artist or a song.", {.muted = true, .key = 3});
    }
    veska::end(ui);
}

}  // namespace

// Leaves one column with the fixed key 1 in the caller's open row, so the row's other children
// need other keys. Its flex takes the width left over, which pushes any buttons after it to the
// right edge.
void song_line(State& s, veska::Ui& ui, std::string_view path) {
    veska::column(ui, {.gap = 1.0f, .align = veska::Align::Stretch, .flex = 1}, 1);
    const auto it = s.lib.by_path.find(std::string(path));
    if (it != s.lib.by_path.end()) {
        const Track& t = s.lib.tracks[static_cast<std::size_t>(it->second)];
        veska::text(ui, t.title, {.nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
        veska::text(ui, std::format("{} · {}", t.artist, t.album),
                    {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                     .key = 2});
    } else {
        veska::text(ui, path_name(path), {.nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
    }
    veska::end(ui);
}

void playing_page(State& s, veska::Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui, {.gap = veska::Space_Token::xl, .padding = veska::Space_Token::lg, .align = veska::Align::Start, .flex = 1},
               15);
    now(s, ui);
    veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch, .flex = 1}, 2);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
    veska::text(ui, "Up Next", {.role = veska::Text_Role::Title, .key = 1});
    veska::spacer(ui, 0, 2);
    if (!s.order.up_next.empty())
        veska::button(ui, "Clear", veska::box_msg(Msg(msg::Up_Next_Clear{})),
                      {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 3});
    veska::end(ui);
    // The title and Clear stay outside this scroll area, while the queue and the songs after it
    // share it and scroll together.
    veska::scroll(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
    if (s.order.up_next.empty())
        veska::text(ui, "Songs you add with Play Next or Add to Up Next play here first.", {.muted = true, .key = 1});
    for (std::size_t i = 0; i < s.order.up_next.size(); ++i) {
        // The messages name the entry by position and not by path, so a song queued twice can
        // still be moved or removed one copy at a time.
        const auto at = static_cast<std::int64_t>(i);
        const veska::Node line = veska::row(
            ui, {.gap = veska::Space_Token::sm, .padding = 6.0f, .align = veska::Align::Center, .radius = th.radius.md},
            100 + i);
        veska::icon(ui, veska::Icon::Grip_Vertical, {.color = th.color.on_surface_muted, .key = 4});
        song_line(s, ui, s.order.up_next[i]);
        // The first entry is already next, so its button is disabled.
        veska::button(ui, "Play it next", veska::box_msg(Msg(msg::Up_Next_Top{at})),
                      {.variant = veska::Button_Variant::Ghost, .disabled = i == 0, .icon = veska::Icon::Arrow_Up,
                       .icon_only = true, .size = veska::Button_Size::Small, .key = 2});
        veska::button(ui, "Take it off Up Next", veska::box_msg(Msg(msg::Up_Next_Remove{at})),
                      {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::X, .icon_only = true,
                       .size = veska::Button_Size::Small, .key = 3});
        veska::end(ui);
        // The row is made draggable and a drop target through its node, kept from when it was
        // opened. Both calls use the same kind and the same tag, i + 1, which up_next_dropped
        // turns back into a position.
        veska::draggable(ui, line, up_next_kind, i + 1, 1, nullptr, nullptr, {}, nullptr);
        veska::drop_target(ui, line, veska::handler_fn(up_next_dropped), up_next_kind,
                           veska::drop_bit(veska::Drop_Position::Before) | veska::drop_bit(veska::Drop_Position::After),
                           {}, i + 1);
    }
    // The queue's own entries come first in this list, so its length is added to the cap and
    // skipped below. With 3 queued songs, 43 are asked for and indexes 3 to 42 are drawn, under
    // keys 1000 to 1039.
    const std::vector<std::string> coming = order_coming(s.order, s.order.up_next.size() + coming_cap);
    if (coming.size() > s.order.up_next.size()) {
        veska::spacer(ui, 10, 3);
        veska::text(ui, s.playing_name.empty() ? std::string("Then") : std::format("Then, from {}", s.playing_name),
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 4});
        for (std::size_t k = s.order.up_next.size(); k < coming.size(); ++k) {
            veska::row(ui, {.gap = veska::Space_Token::sm, .padding = 6.0f, .align = veska::Align::Center},
                       1000 + (k - s.order.up_next.size()));
            song_line(s, ui, coming[k]);
            veska::end(ui);
        }
    }
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_music
