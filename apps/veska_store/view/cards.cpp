// The pieces the pages share: app cards in rows, the virtualised grid of them, page
// headings, counts in words and the Details rows.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_store/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list.hpp"
#include "veska/views/window_width.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_store {

// index is the app's position in catalog->apps, as app_card uses it, not its place in a filtered
// list.
Msg act(std::int64_t index, Op_Kind kind, Source source) {
    return Msg{msg::Act{.app = index, .kind = kind, .source = source}};
}

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;

// A grid row is one card plus one gap, 96 + 12 = 108; card_row fills only 96 of it, and the rest
// is the space between rows. Change the three together.
constexpr float card_height = 96, card_gap = 12, grid_row_height = 108;

// The one action a card offers: the app's operation, an update, opening it, or installing it.
void card_button(const State& s, Ui& ui, const App& a, std::int64_t index) {
    // Exactly one button at most is built per card, so every branch can use key 3, next to the
    // icon's 1 and the text column's 2.
    const veska::Button_Options small{.variant = Button_Variant::Secondary, .size = veska::Button_Size::Small,
                                      .key = 3};
    if (const Op* op = op_for(s, a.id)) {
        const std::string label = op->running ? std::format("{}%", op->percent) : std::string("Waiting");
        // While an operation exists the button opens the app's page, so a click here can't ask for
        // a second operation on the same app.
        veska::Node b = veska::button(ui, label, veska::box_msg(Msg{msg::Open_App{.index = index}}), small);
        // A waiting operation or a negative percent passes -1 instead of a fraction; 40 passes
        // 0.4, and anything over 100 is held at 1.
        const bool bar = op->running && op->percent >= 0;
        veska::button_options(
            ui, b, {.progress = bar ? std::clamp(float(op->percent) / 100.0f, 0.0f, 1.0f) : -1.0f});
        return;
    }
    // Upgradable is tested before installed, because an app with an update is normally installed
    // too and would otherwise offer Open. Debian wins when both sources have an update.
    if (a.deb_upgradable || a.flat_upgradable) {
        veska::Button_Options o = small;
        o.variant = Button_Variant::Primary;
        veska::button(ui, "Update",
                      veska::box_msg(act(index, Op_Kind::Update, a.deb_upgradable ? Source::Debian : Source::Flathub)),
                      o);
    } else if (a.deb_installed || a.flat_installed) {
        // Without a desktop_id there is nothing to launch, so the card stays without a button.
        if (!a.desktop_id.empty())
            veska::button(ui, "Open", veska::box_msg(Msg{msg::Launch{.app = index}}), small);
    } else {
        veska::button(
            ui, "Install",
            veska::box_msg(act(index, Op_Kind::Install,
                               a.has_source(Source::Debian) ? Source::Debian : Source::Flathub)),
            small);
    }
}

std::string_view badge(const App& a) {
    const bool deb = a.has_source(Source::Debian), flat = a.has_source(Source::Flathub);
    // Debian is the fallback: an app with neither source bit gets that word too.
    return deb && flat ? "Debian \u00b7 Flathub" : flat ? "Flathub" : "Debian";
}

// index must be a valid position in catalog->apps. key tells the card from its neighbours in the
// row.
void app_card(const State& s, Ui& ui, std::int64_t index, std::uint64_t key) {
    const App& a = s.catalog->apps[std::size_t(index)];
    veska::Node card = veska::card(ui, {.height = card_height, .flex = 1}, key);
    veska::clickable(ui, card, {.on_click = veska::box_msg(Msg{msg::Open_App{.index = index}}), .label = a.name});
    veska::set_name(ui.tree, card, a.name);
    veska::row(ui, {.gap = Space_Token::md, .align = Align::Center, .flex = 1}, 1);
    app_icon(ui, a.icon, 48, 1);
    veska::column(ui, {.gap = 2.0f, .align = Align::Stretch, .flex = 1}, 2);
    veska::text(ui, a.name,
                {.nowrap = true, .ellipsis = veska::Ellipsis::End, .weight = veska::Font_Weight::Medium, .key = 1});
    veska::text(ui, a.summary,
                {.role = Text_Role::Caption, .muted = true, .ellipsis = veska::Ellipsis::End, .max_lines = 2,
                 .key = 2});
    veska::text(ui, badge(a),
                {.role = Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                 .key = 3});
    // Closes the text column first, so that the button lands beside it in the row and not under
    // the text.
    veska::end(ui);
    card_button(s, ui, a, index);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// The closing + 12 adds one gap, since n cards have only n - 1 gaps between them. For a 1180
// window and a 240 sidebar that is 892 / 292 = 3.05, so 3 columns; at 1000 it is 712 / 292 = 2.4,
// so 2.
int card_columns(float window, float sidebar) {
    const float c = std::trunc((window - sidebar - 48.0f - 12.0f + 12.0f) / 292.0f);
    // Also catches zero and negative widths. The result is at least 1, which grid needs because it
    // divides by it.
    return c < 2 ? 1 : int(c);
}

std::string count_words(std::int64_t n, std::string_view one, std::string_view many) {
    return n == 1 ? std::format("1 {}", one) : std::format("{} {}", n, many);
}

void page_head(Ui& ui, std::string_view title, std::string_view subtitle) {
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::End}, 1);
    veska::text(ui, title, {.role = Text_Role::Headline, .key = 1});
    if (!subtitle.empty()) veska::text(ui, subtitle, {.muted = true, .key = 2});
    veska::end(ui);
}

// Returns the first operation whose app matches, or null. An empty id matches nothing. The pointer
// goes into s.ops, so it must not be kept across a change to that list.
const Op* op_for(const State& s, std::string_view app) {
    if (app.empty()) return nullptr;
    for (const Op& op : s.ops)
        if (op.app == app) return &op;
    return nullptr;
}

void card_row(const State& s, Ui& ui, std::span<const std::int64_t> list, std::int64_t r, int columns) {
    // The key comes from the row's number in the whole list, so a row keeps its key while
    // scrolling changes which rows are built.
    veska::container(ui, {.axis = veska::Axis::Row, .gap = card_gap, .padding = 0.0f, .height = card_height},
                     std::uint64_t(r + 1));
    for (int i = 0; i < columns; ++i) {
        const std::size_t k = std::size_t(r * columns + i);
        // Slots past the end get a spacer, so the last row's cards stay as wide as the others.
        // With 5 apps in 3 columns, row 1 covers k = 3, 4 and 5, and 5 is a spacer.
        if (k >= list.size())
            veska::spacer(ui, 0, std::uint64_t(i) + 1);
        else
            app_card(s, ui, list[k], std::uint64_t(i) + 1);
    }
    veska::end(ui);
}

void grid(const State& s, Ui& ui, std::span<const std::int64_t> list, std::string_view name) {
    const int c = card_columns(veska::window_width(ui), s.sidebar_width);
    // Rounds up, so a part-filled row counts: 5 apps in 3 columns give (5 + 2) / 3 = 2 rows, and
    // an empty list gives 0.
    const std::int64_t rows = (std::int64_t(list.size()) + c - 1) / c;
    const veska::List_Range range =
        veska::list(ui, {.count = rows, .row_height = grid_row_height, .flex = 1, .label = name}, 1);
    // Only the rows in the range that list returns are built; range.last is exclusive.
    for (std::int64_t r = range.first; r < range.last; ++r) card_row(s, ui, list, r, c);
    veska::end(ui);
}

void app_icon(Ui& ui, std::string_view name, float size, std::uint64_t key) {
    if (name.empty())
        veska::icon(ui, veska::Icon::App_Window, {.size = size, .key = key});
    else
        veska::theme_icon(ui, name, size, {}, veska::Icon::App_Window, key);
}

// An empty value adds no row and leaves count alone. The caller starts count at 0 and passes the
// same variable to each call, which gives every row its own key.
void fact(Ui& ui, int& count, std::string_view label, std::string_view value) {
    if (value.empty()) return;
    veska::row(ui, {.gap = Space_Token::md}, std::uint64_t(++count));
    veska::text(ui, label, {.muted = true, .width = 170, .key = 1});
    veska::text(ui, value, {.flex = 1, .key = 2});
    veska::end(ui);
}

// Splits at blank lines and keeps single line breaks: "One.\n\nTwo\nstill two." becomes two texts.
// An empty string still makes one empty text.
void paragraphs(Ui& ui, std::string_view text) {
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 0x9A4A);
    std::uint64_t key = 0;
    while (true) {
        const std::size_t cut = text.find("\n\n");
        veska::text(ui, text.substr(0, cut), {.key = ++key});
        // Must come before remove_prefix: npos + 2 wraps round to 1, which would cut one character
        // off and go on looping.
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 2);
    }
    veska::end(ui);
}

}  // namespace veska_store
