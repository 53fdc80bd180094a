// The list row of settings-style and launcher-style lists, built in one call: a leading
// visual (an icon, theme icon, glyph or picture, bare or on a tile), a title, a detail
// line with a highlighted span, a trailing value, an unread badge, an end accessory
// (check mark or switch), the key hints of the selected row and its selection bar. The
// row is one interactive node: a click sends `on_click`, a context request
// `on_context`, and assistive technology sees one button, radio item or switch.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "veska/paint/icon.hpp"
#include "veska/run/msg.hpp"
#include "veska/theme/theme.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Ui;
struct Image;

enum class Row_End : std::uint8_t { None, Check, Switch };
// Plain: the leading visual bare; Tiled: on a rounded tile; Accent: on a tile in the accent colours.
enum class Row_Variant : std::uint8_t { Plain, Tiled, Accent };
enum class Row_Size : std::uint8_t { Normal, Large };

struct List_Row_Opts {
    Msg_Box on_click;
    Icon icon = Icon::None;
    std::string_view theme_icon;  // a desktop icon-theme name
    std::string_view glyph;       // a short text in place of an icon
    Image* image = nullptr;       // a picture in place of the icon
    bool image_round = false;
    std::string_view detail;
    std::array<std::int64_t, 2> detail_mark{};  // a byte range of `detail` to highlight
    std::int64_t unread = 0;                    // above 0: a count badge
    std::string_view value;
    Row_End end = Row_End::None;
    bool on = false;  // the end accessory's state
    bool selected = false;
    std::string_view hint;  // "Enter open": a keycap, then the rest (selected rows only)
    Row_Variant variant = Row_Variant::Plain;
    Row_Size size = Row_Size::Normal;
    bool disabled = false;
    Msg_Box on_context;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};

Node list_row(Ui& ui, std::string_view label, const List_Row_Opts& o = {},
              std::source_location loc = std::source_location::current());

// ---- the look ----

struct List_Row_Variant_Look {
    float gap = 0;
    std::array<float, 4> padding{};
    float radius = 0;
    Text_Look title, detail;
};
struct List_Row_Look {
    float min_height = 0;
    List_Row_Variant_Look plain, tiled;
    Text_Look title_large;
    float icon_size = 0, image_radius = 0;
    Color ink{}, detail_ink{}, selected_fill{}, indicator{};
    float indicator_width = 0, indicator_inset = 0;
    float tile_size = 0, tile_radius = 0, tile_icon_size = 0, tile_app_icon_size = 0, tile_glyph_size = 0;
    Color tile_fill{}, tile_ink{}, tile_border{}, tile_accent_fill{}, tile_accent_ink{};
    float badge_size = 0, badge_radius = 0, badge_padding_x = 0;
    Color badge_fill{}, badge_ink{};
    Text_Look badge_text;
    float hint_gap = 0, keycap_height = 0, keycap_radius = 0, keycap_padding_x = 0;
    Color keycap_fill{}, keycap_border{};
    Text_Look keycap_text, hint_text;
};
List_Row_Look list_row_look(const Theme& th);

// The non-empty parts (of the first 8) joined with ", ".
std::string join_parts(std::initializer_list<std::string_view> parts);

}  // namespace veska
