// The library: every book of the shelf as a cover tile, built only for the rows in view
// (whose covers the update step then asks for); a tile opens its book.
#include "apps/veska_books/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_books {

namespace {

// The value goes on unchanged: it is the item number library_page gave the tile, which is an index
// into s.shelf.
Msg tile_opened(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Shelf_Open{ev.value});
}

Msg tiles_shown(const veska::Ev<std::array<std::int64_t, 2>>& ev) {
    return Msg(msg::Library_Range{ev.value[0], ev.value[1]});
}

}  // namespace

// Every call that opens a container here needs its own end: the title row closes early, the icon
// view and the outer column at the bottom.
void library_page(State& s, veska::Ui& ui) {
    veska::column(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::lg, .align = veska::Align::Stretch,
                       .flex = 1},
                  33);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
    veska::text(ui, "Library", {.role = veska::Text_Role::Title, .flex = 1, .key = 1});
    veska::button(ui, "Close the library", veska::box_msg(Msg(msg::Library_Show{false})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::X, .icon_only = true, .key = 2});
    veska::end(ui);
    // The note has a key of its own, so the view below keeps key 3 whether the shelf is empty or
    // not. The view is built in both cases, with a count of 0 for an empty shelf.
    if (s.shelf.empty()) veska::text(ui, "Books you open show here.", {.muted = true, .key = 2});
    const veska::Icon_Range r = veska::icon_view(ui,
                                                 {.count = static_cast<std::int64_t>(s.shelf.size()),
                                                  .on_activate = veska::handler_fn(tile_opened),
                                                  .on_range = veska::handler_fn(tiles_shown),
                                                  .flex = 1,
                                                  .label = "Library",
                                                  .variant = veska::Icon_View_Variant::Pictures},
                                                 3);
    // The view is told the full count but hands back a half-open range: 20 to 40 builds tiles 20
    // through 39.
    for (std::int64_t i = r.first; i < r.last; ++i) {
        const Shelved& row = s.shelf[static_cast<std::size_t>(i)];
        // A book without a cover passes a null picture instead of a key made from an empty name,
        // which leaves the tile its book icon.
        veska::icon_item(ui, i,
                         {.which = veska::Icon::Book_Open,
                          .label = row.title,
                          .picture = row.cover.empty() ? nullptr : picture(s, cover_key(row.cover, Cover_Kind::Grid)),
                          .subtitle = row.author});
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_books
