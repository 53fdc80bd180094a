// The Continue Watching grid of the empty window with its card menu, the Up Next card over
// the controls bar, and the "Clear Watch History?" dialog.
#include <algorithm>
#include <format>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_videos {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Ui;

// Builds the parts of the player about what to watch next and what was watched. recent_view lays
// out cards by their index in s.recent, and hover, open, remove and menu messages carry that index
// back, so it must still fit the list when they are handled. The small functions for columns,
// fill, place and label work out numbers and text apart from the drawing. Nothing here changes the
// State: the views read it and attach messages to their controls.
constexpr float card_picture_w = 220, card_picture_h = 123.75f;

// A plain function that can't hold the card's index, so it takes it from the tag that card puts on
// its column.
Msg card_hovered(const veska::Ev<veska::Pointer_At>& e) {
    return msg::Recent_Hover{int(e.tag), e.value.inside};
}

void card(const State& s, Ui& ui, int i) {
    const Recent& r = s.recent[std::size_t(i)];
    const veska::Theme& th = ui.tree.theme;
    const bool hovered = s.recent_hover == i;
    // The width of 232 is the picture's 220 and 6 of padding on both sides. The key comes from the
    // index, which sets each card apart from its siblings.
    const veska::Node c = veska::column(ui,
                                        {.gap = Space_Token::xs,
                                         .padding = veska::Space{6.0f},
                                         .align = Align::Stretch,
                                         .width = 232,
                                         .bg = hovered ? th.color.surface_variant : veska::Color{},
                                         .radius = th.radius.md,
                                         .tag = std::uint64_t(i)},
                                        0x71C0'0000ull + std::uint64_t(i));
    veska::container(ui,
                     {.axis = veska::Axis::Stack,
                      .align = Align::Center,
                      .justify = veska::Justify::Center,
                      .width = card_picture_w,
                      .height = card_picture_h,
                      .bg = {0.0091f, 0.0091f, 0.0091f, 1},
                      .radius = 8},
                     1);
    // The height is fixed and the width follows the picture's shape: 4:3 gives 165 of the 220,
    // with the dark ground at the sides. Wider pictures than 16:9 stop at 220. The checks keep a
    // picture without size from dividing by zero.
    if (r.img && r.img->width > 0 && r.img->height > 0)
        veska::image(ui, r.img.get(),
                     {.width = std::min(card_picture_w, card_picture_h * float(r.img->width) / float(r.img->height)),
                      .height = card_picture_h,
                      .radius = 8,
                      .key = 1});
    // The remove button is built only for the card under the pointer. Its row has the picture's
    // full size, which puts the button in the top right corner of the stack.
    if (hovered) {
        veska::row(ui,
                   {.padding = veska::Space{6.0f},
                    .align = Align::Start,
                    .justify = veska::Justify::End,
                    .width = card_picture_w,
                    .height = card_picture_h},
                   2);
        const veska::Node x =
            veska::button(ui, std::format("Remove {} from Continue Watching", r.title), box(msg::Recent_Remove{i}),
                          {.variant = veska::Button_Variant::Secondary,
                           .icon = veska::Icon::X,
                           .icon_only = true,
                           .size = veska::Button_Size::Small,
                           .focus_on_click = false,
                           .key = 1});
        veska::tooltip(ui, x, "Remove from Continue Watching");
        veska::end(ui);
    }
    veska::end(ui);
    veska::container(ui,
                     {.axis = veska::Axis::Stack,
                      .width = card_picture_w,
                      .height = 4,
                      .bg = {0.0578f, 0.0578f, 0.0578f, 1},
                      .radius = 2},
                     2);
    // The filled part lies in a track of the same height, so the rest of the track shows what is
    // left to watch.
    veska::box(ui, {.width = recent_fill(r.at, r.duration), .height = 4, .bg = th.color.primary, .radius = 2});
    veska::end(ui);
    veska::text(ui, r.title,
                {.nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .weight = veska::Font_Weight::Medium,
                 .max_width = card_picture_w,
                 .key = 3});
    veska::text(ui, left_name(r.at, r.duration), {.role = veska::Text_Role::Caption, .muted = true, .key = 4});
    veska::end(ui);
    // The whole card is the click target and goes by its node, which is still valid after end has
    // closed the column. A context click only asks for the menu, which recent_view builds.
    veska::clickable(ui, c,
                     {.on_click = box(msg::Recent_Open{i}),
                      .label = std::format("Carry on watching {}", r.title),
                      .on_context = box(msg::Recent_Menu{i}),
                      .focus_on_click = false});
    veska::pointer_track(ui, c, veska::handler_fn(card_hovered));
}

}  // namespace

// Takes 48 off the width and counts 248 for each column, a card's 232 and 16 more. A width of 800
// gives 3, and 2,000 would give 7 but stops at 4. The least is 1 even in a narrow window, as
// recent_view divides by the result.
int recent_columns(float w) {
    return std::clamp(int((w - 48) / 248), 1, 4);
}

// Halfway through gives 110 of 220. The fill is at least 4, as wide as the bar is high, so a place
// near the start or of unknown duration still shows a dot. The clamp keeps a position past the end
// inside the track.
float recent_fill(double at, double duration) {
    if (!(duration > 0)) return 4;
    return std::max(float(card_picture_w * std::clamp(at / duration, 0.0, 1.0)), 4.0f);
}

// Returns x, y and width, with 16 free at each side. A 960x600 window gives 604, 396 and 340; one
// 300 wide gives x = 16 and a width of 268.
std::array<float, 3> up_next_place(float w, float h) {
    const float u = std::min(w - 32, 340.0f);
    return {w - u - 16, h - 52 - 32 - 120, u};
}

void recent_view(State& s, Ui& ui, float w) {
    veska::text(ui, "Continue Watching", {.role = veska::Text_Role::Title, .key = 20});
    const int cols = recent_columns(w);
    const int n = int(s.recent.size());
    // Rounds up, so 7 videos in 3 columns take 3 rows. More than 3 rows are cut off, and the
    // videos beyond them aren't shown.
    const int rows = std::min((n + cols - 1) / cols, 3);
    veska::column(ui, {.gap = Space_Token::md, .align = Align::Start}, 21);
    for (int row = 0; row < rows; ++row) {
        veska::row(ui, {.gap = Space_Token::md}, std::uint64_t(row + 1));
        // The last row may be short: min stops it at the end of the list.
        for (int i = row * cols; i < std::min((row + 1) * cols, n); ++i) card(s, ui, i);
        veska::end(ui);
    }
    veska::end(ui);
    // One menu serves all the cards: recent_menu holds the index of the card it is for, and -1
    // means closed. The end call stays inside the branch because there is nothing to close when
    // the menu isn't open.
    if (veska::context_menu(ui, s.recent_menu >= 0, box(msg::Recent_Menu{-1}), 0, 0x71C1)) {
        veska::menu_item(ui, "Carry On Watching", box(msg::Recent_Open{s.recent_menu}));
        veska::menu_item(ui, "Remove from Continue Watching", box(msg::Recent_Remove{s.recent_menu}));
        veska::separator(ui);
        veska::menu_item(ui, "Clear Watch History\u2026", box(msg::Clear_Ask{}));
        veska::end(ui);
    }
}

// A held card doesn't count down, so its button just says "Play". In the last moment, when fewer
// than 1 second is left, the number is dropped rather than shown as 0.
std::string up_next_label(const State& s, std::int64_t now) {
    if (s.up_next_held) return "Play";
    const std::int64_t n = up_next_seconds(s, now);
    return n >= 1 ? std::format("Play Now \u00b7 {}", n) : std::string("Play Now");
}

// Shown while a countdown is set or held, and only with a next video. The options come by value:
// what the caller chose, such as a background, is kept, while place, width and spacing are
// overwritten on this copy.
void up_next_card(const State& s, Ui& ui, float w, float h, veska::Line_Opts o) {
    if ((s.up_next_at == 0 && !s.up_next_held) || s.next_path.empty()) return;
    const auto [x, y, u] = up_next_place(w, h);
    o.offset = {x, y};
    o.width = u;
    o.gap = Space_Token::sm;
    o.padding = Space_Token::md;
    o.align = Align::Stretch;
    o.radius = 14;
    veska::column(ui, o, 0x71C2);
    veska::text(ui, "Up Next", {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    // No media title is known for a file that isn't open yet, so the title is made from its name
    // alone.
    veska::text(ui, pretty_title("", s.next_path),
                {.nowrap = true, .ellipsis = veska::Ellipsis::Middle, .weight = veska::Font_Weight::Medium, .key = 2});
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    const std::string label = up_next_label(s, now_ms());
    veska::button(ui, label, box(msg::Up_Next_Now{}),
                  {.variant = veska::Button_Variant::Primary,
                   .icon = s.up_next_held ? veska::Icon::Play : veska::Icon::None,
                   .focus_on_click = false,
                   .key = 1});
    // Both labels send the same message; the word only follows whether a countdown is running.
    veska::button(ui, s.up_next_held ? "Close" : "Cancel", box(msg::Up_Next_Stop{}),
                  {.variant = veska::Button_Variant::Ghost, .focus_on_click = false, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// dialog returns false while clear_asking is off, and then there is nothing to fill or close.
// Otherwise the last end call closes the dialog, after the one for its row of buttons.
void clear_dialog(const State& s, Ui& ui) {
    if (!veska::dialog(ui, s.clear_asking, box(msg::Clear_Close{}), "Clear Watch History?",
                       {.width = 440, .key = 0x71C3}))
        return;
    veska::text(ui,
                "Continue Watching is emptied, and every video starts from the beginning next time. The subtitle "
                "and sound timing and the tracks you chose for each video are forgotten too.",
                {.key = 1});
    veska::row(ui, {.gap = veska::Space{8.0f}, .justify = veska::Justify::End}, 2);
    // Sends the same message as closing the dialog itself, so both ways out leave the history
    // alone.
    veska::button(ui, "Cancel", box(msg::Clear_Close{}),
                  {.variant = veska::Button_Variant::Ghost, .focus_on_click = true, .key = 1});
    veska::button(ui, "Clear History", box(msg::Clear_History{}),
                  {.variant = veska::Button_Variant::Danger, .focus_on_click = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_videos
