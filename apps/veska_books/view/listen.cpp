// The listening page: the cover and titles with where the listener is, the transport, the
// speed, sleep and bookmark chips, and the list of chapters or of bookmarks.
#include <algorithm>
#include <array>
#include <format>

#include "apps/veska_books/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_books {

namespace {

// In the order the speed menu lists them. Neighbours are at least 0.05 apart, which the menu's
// comparison with the current speed relies on.
constexpr std::array<double, 13> speeds = {0.75, 0.9, 1.0, 1.1, 1.2, 1.25, 1.3, 1.4, 1.5, 1.75, 2.0, 2.5, 3.0};

// Sent as the slider's value changes, while sought is sent when the change is committed. Both
// carry seconds from the start of the book, because the slider runs from 0 to the book's total.
Msg scrubbed(const veska::Ev<float>& ev) {
    return Msg(msg::Scrub{ev.value});
}
Msg sought(const veska::Ev<float>& ev) {
    return Msg(msg::Seek{ev.value});
}
Msg tab_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Tab{ev.value});
}
std::string readout(float v) {
    return clock(v);
}

// Needs an open book, since it dereferences s.book unchecked; now_playing makes that check. It
// opens and closes its own column, so whatever the caller builds next becomes its sibling.
void left_column(State& s, veska::Ui& ui) {
    const Book& b = *s.book;
    const veska::Theme& th = ui.tree.theme;
    const std::int64_t ch = chapter_at(b, s.pos);
    // During a drag the slider, the clock and the time left follow s.scrub, while the chapter
    // title and its time left stay with s.pos.
    const double shown = s.scrubbing ? s.scrub : s.pos;
    veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .width = 360}, 1);
    cover(s, ui, b.cover, b.title, 280, 1);
    veska::spacer(ui, 4, 2);
    veska::text(ui, b.title,
                {.role = veska::Text_Role::Title, .ellipsis = veska::Ellipsis::End, .max_lines = 2,
                 .align = veska::Text_Align::Center, .key = 3});
    if (!b.author.empty())
        veska::text(ui, b.author,
                    {.muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End, .align = veska::Text_Align::Center,
                     .key = 4});
    // A book with a single chapter is treated as undivided. A negative ch has to be kept out too,
    // because the cast would turn it into a huge index.
    if (b.chapters.size() >= 2 && ch >= 0) {
        const Chapter& c = b.chapters[static_cast<std::size_t>(ch)];
        veska::text(ui, c.title,
                    {.color = th.color.primary, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                     .align = veska::Text_Align::Center, .weight = veska::Font_Weight::Medium, .key = 5});
        // The time left is listening time, so book seconds are divided by the speed. In a chapter
        // starting at 600 and 900 long, position 900 leaves 600 seconds, or 400 at speed 1.5.
        veska::text(ui,
                    std::format("Chapter {} of {} · {} left in it", ch + 1, b.chapters.size(),
                                span_words((c.start + c.dur - s.pos) / s.speed)),
                    {.role = veska::Text_Role::Caption, .muted = true, .align = veska::Text_Align::Center, .key = 6});
    }
    veska::spacer(ui, 4, 7);
    std::vector<float> marks;
    // The first chapter gets no mark, so the marks show only the boundaries between chapters.
    if (b.chapters.size() >= 2)
        for (std::size_t i = 1; i < b.chapters.size(); ++i) marks.push_back(static_cast<float>(b.chapters[i].start));
    // The upper bound is at least 1, so a book with a total of 0 still gives the slider a range
    // that isn't empty.
    const veska::Node slider = veska::slider_track(
        ui, static_cast<float>(shown), 0, static_cast<float>(std::max(b.total, 1.0)), veska::handler_fn(scrubbed),
        {.width = 360, .label = "Where you are in the book", .on_commit = veska::handler_fn(sought), .key = 8});
    veska::slider_options(ui, slider, marks, readout);
    veska::row(ui, {.align = veska::Align::Center, .width = 360}, 9);
    veska::text(ui, clock(shown), {.role = veska::Text_Role::Caption, .muted = true, .tabular = true, .key = 1});
    veska::spacer(ui, 0, 2);
    // Also listening time: 3600 seconds of book at speed 1.5 read as 2400 seconds left. The speed
    // is added when it isn't 1, to explain why the figure differs from the book's own length.
    std::string left = std::format("{} left", span_words((b.total - shown) / s.speed));
    if (s.speed != 1) left = std::format("{} at {}", left, speed_words(s.speed));
    veska::text(ui, left, {.role = veska::Text_Role::Caption, .muted = true, .key = 3});
    veska::end(ui);
    transport_row(s, ui, ch);
    chip_row(s, ui, ch);
    veska::end(ui);
}

}  // namespace

// Dereferences s.book without a check, so a book has to be open. `ch` is the current chapter
// counted from 0 and serves only to decide whether there is a next one.
void transport_row(State& s, veska::Ui& ui, std::int64_t ch) {
    const Book& b = *s.book;
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .justify = veska::Justify::Center},
               10);
    // Shared by the four buttons around the play button. The message is taken by value so that it
    // can be moved into its box, and the keys have to differ within the row.
    const auto ghost = [&](std::string_view label, veska::Icon icon, Msg m, std::uint64_t key, bool disabled = false) {
        veska::button(ui, label, veska::box_msg(std::move(m)),
                      {.variant = veska::Button_Variant::Ghost, .disabled = disabled, .icon = icon, .icon_only = true,
                       .key = key});
    };
    ghost("Previous chapter", veska::Icon::Skip_Back, Msg(msg::Chapter_Step{-1}), 1);
    ghost("Back 30 seconds", veska::Icon::Rotate_Ccw, Msg(msg::Skip{-30}), 2);
    const veska::Node play =
        veska::button(ui, s.paused ? "Play" : "Pause", veska::box_msg(Msg(msg::Play_Pause{})),
                      {.icon = s.paused ? veska::Icon::Play : veska::Icon::Pause, .icon_only = true, .key = 3});
    veska::button_options(ui, play, {.icon_size = 28.0f});
    ghost("Forward 30 seconds", veska::Icon::Rotate_Cw, Msg(msg::Skip{30}), 4);
    // Disabled in the last chapter: with 12 chapters ch is 11, and 12 >= 12 holds. With no
    // chapters the right side is 0, so a ch of -1 disables it as well.
    ghost("Next chapter", veska::Icon::Skip_Forward, Msg(msg::Chapter_Step{1}), 5,
          ch + 1 >= static_cast<std::int64_t>(b.chapters.size()));
    veska::end(ui);
}

// The chips come before the menus because each menu takes its chip's node as an anchor. Whether a
// menu is open lives in the state: a chip sends the opposite of the present flag, and the menu's
// own message sends false.
void chip_row(State& s, veska::Ui& ui, std::int64_t) {
    const Book& b = *s.book;
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::Center}, 11);
    const veska::Node speed_chip =
        veska::button(ui, speed_words(s.speed), veska::box_msg(Msg(msg::Speed_Menu{!s.speed_menu})),
                      {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Gauge, .key = 1});
    // A sleep of 0 is off and 2 waits for the end of the chapter; any other value counts down to
    // sleep_at, in milliseconds on the mono_ms clock. With sleep_at at 1,090,000 and the clock at
    // 1,000,000, the chip gets 90 seconds.
    const std::string sleep_text = s.sleep == 0   ? std::string("Sleep")
                                   : s.sleep == 2 ? std::string("End of chapter")
                                                  : clock(static_cast<double>(s.sleep_at - mono_ms()) / 1000);
    const veska::Node sleep_chip =
        veska::button(ui, sleep_text, veska::box_msg(Msg(msg::Sleep_Menu{!s.sleep_menu})),
                      {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Moon,
                       .pressed = s.sleep != 0, .key = 2});
    veska::button(ui, "Bookmark", veska::box_msg(Msg(msg::Mark_Add{})),
                  {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Bookmark, .key = 3});
    // The items and the matching end belong inside the branch: when menu returns false, nothing
    // has been opened that would need closing.
    if (veska::menu(ui, speed_chip, s.speed_menu, veska::box_msg(Msg(msg::Speed_Menu{false})),
                    {.min_width = 140, .key = 20, .button = true})) {
        // Speeds are compared within 0.001 rather than exactly, so a small rounding difference
        // still checks an entry, and no two entries can match at once. A speed that isn't in the
        // list checks none.
        for (std::size_t i = 0; i < speeds.size(); ++i)
            veska::menu_item(ui, speed_words(speeds[i]), veska::box_msg(Msg(msg::Set_Speed{speeds[i]})),
                             {.checked = std::abs(speeds[i] - s.speed) < 0.001, .radio = true, .key = 1 + i});
        veska::end(ui);
    }
    if (veska::menu(ui, sleep_chip, s.sleep_menu, veska::box_msg(Msg(msg::Sleep_Menu{false})),
                    {.min_width = 200, .key = 21, .button = true})) {
        // Offered for either kind of sleep, the countdown or the end of the chapter, since both
        // are nonzero.
        if (s.sleep != 0) {
            veska::menu_item(ui, "10 more minutes", veska::box_msg(Msg(msg::Sleep_More{})),
                             {.icon = veska::Icon::Plus, .key = 1});
            veska::separator(ui, 2);
        }
        // The keys come out as 25, 40, 55 and 70, clear of 1 and 2 above and of 80 to 82 below.
        for (std::int64_t m : {15, 30, 45, 60})
            veska::menu_item(ui, std::format("In {} minutes", m), veska::box_msg(Msg(msg::Sleep_Set{m})),
                             {.key = static_cast<std::uint64_t>(10 + m)});
        // Sleep_Set carries minutes when positive, -1 for the end of the chapter and 0 for off.
        // Under two chapters this entry is disabled, in line with the rest of the page, which
        // treats such a book as undivided.
        veska::menu_item(ui, "At the end of the chapter", veska::box_msg(Msg(msg::Sleep_Set{-1})),
                         {.disabled = b.chapters.size() < 2, .checked = s.sleep == 2, .radio = true, .key = 80});
        veska::separator(ui, 81);
        veska::menu_item(ui, "Off", veska::box_msg(Msg(msg::Sleep_Set{0})),
                         {.checked = s.sleep == 0, .radio = true, .key = 82});
        veska::end(ui);
    }
    veska::end(ui);
}

// Builds nothing without a book. This check is what lets left_column, and the transport and chip
// rows it calls, use s.book directly.
void now_playing(State& s, veska::Ui& ui) {
    if (!s.book) return;
    const Book& b = *s.book;
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui, {.gap = veska::Space_Token::xl, .padding = veska::Space_Token::lg, .align = veska::Align::Start,
                    .flex = 1},
               30);
    left_column(s, ui);
    veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch, .flex = 1}, 2);
    const std::array<std::string_view, 2> tabs = {"Chapters", "Bookmarks"};
    veska::segmented(ui, s.tab, tabs, veska::handler_fn(tab_chosen), {.label = "Show", .key = 1});
    veska::scroll(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
    // Taken from s.pos and not from the scrub position, so the highlighted chapter doesn't change
    // with the thumb during a drag.
    const std::int64_t current = chapter_at(b, s.pos);
    // Tab 1 is the bookmarks; any other value shows the chapters.
    if (s.tab == 1) {
        if (s.marks.empty())
            veska::text(ui,
                        "No bookmarks yet. Bookmark keeps the place you're at, and a note about it if you like "
                        "(Ctrl+B).",
                        {.muted = true, .key = 1});
        for (std::size_t i = 0; i < s.marks.size(); ++i) {
            const Mark& m = s.marks[i];
            const std::int64_t mc = chapter_at(b, m.at);
            std::string label = clock(m.at);
            // Made before the chapter title joins the label, so the row's action is named by the
            // time alone.
            const std::string go = std::format("Go to {}", label);
            // The chapter is looked up from the mark's own position, not the listener's. Without a
            // match, or in an undivided book, the label stays a bare time.
            if (b.chapters.size() >= 2 && mc >= 0)
                label = std::format("{} · {}", label, b.chapters[static_cast<std::size_t>(mc)].title);
            // Row keys start at 100, which keeps them apart from the key 1 of the empty-list note.
            // They follow the position in the list, not the bookmark itself.
            const veska::Node line = veska::row(
                ui, {.gap = veska::Space_Token::sm, .padding = 8.0f, .align = veska::Align::Center, .radius = th.radius.md},
                100 + i);
            veska::icon(ui, veska::Icon::Bookmark, {.color = th.color.primary, .key = 1});
            veska::column(ui, {.gap = 1.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
            veska::text(ui, label,
                        {.nowrap = true, .ellipsis = veska::Ellipsis::End, .weight = veska::Font_Weight::Medium, .key = 1});
            if (!m.note.empty())
                veska::text(ui, m.note, {.muted = true, .ellipsis = veska::Ellipsis::End, .max_lines = 2, .key = 2});
            veska::end(ui);
            // All three messages of a row name the bookmark by its index in s.marks, so they hold
            // only for the list as it stood when the row was built.
            const auto at = static_cast<std::int64_t>(i);
            veska::button(ui, "Write a note", veska::box_msg(Msg(msg::Note_Edit{at})),
                          {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Pencil, .icon_only = true,
                           .size = veska::Button_Size::Small, .key = 3});
            veska::button(ui, "Remove the bookmark", veska::box_msg(Msg(msg::Mark_Delete{at})),
                          {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Trash, .icon_only = true,
                           .size = veska::Button_Size::Small, .key = 4});
            veska::end(ui);
            // The whole row jumps to the bookmark, while the two buttons inside it carry messages
            // of their own.
            veska::clickable(ui, line, {.on_click = veska::box_msg(Msg(msg::Mark_Jump{at})), .label = go});
        }
    } else if (b.chapters.size() < 2) {
        veska::text(ui, "This book isn't divided into chapters.", {.muted = true, .key = 1});
    } else {
        for (std::size_t i = 0; i < b.chapters.size(); ++i) {
            const Chapter& c = b.chapters[i];
            // When chapter_at finds no chapter and gives a negative number, no row matches and
            // none is highlighted.
            const bool here = static_cast<std::int64_t>(i) == current;
            const veska::Node line = veska::row(ui,
                                                {.gap = veska::Space_Token::md,
                                                 .padding = 8.0f,
                                                 .align = veska::Align::Center,
                                                 .bg = here ? th.color.primary_container : veska::Color{},
                                                 .radius = th.radius.md},
                                                100 + i);
            // A fixed width for the number keeps the titles lined up between one-digit and
            // two-digit chapters.
            veska::container(ui, {.width = 26}, 1);
            veska::text(ui, std::format("{}", i + 1),
                        {.role = veska::Text_Role::Caption, .muted = !here, .tabular = true, .key = 1});
            veska::end(ui);
            veska::column(ui, {.gap = 1.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
            veska::text(ui, c.title,
                        {.nowrap = true, .ellipsis = veska::Ellipsis::End,
                         .weight = here ? veska::Font_Weight::Medium : veska::Font_Weight::Regular, .key = 1});
            // The divisor is at least 1, so a chapter of no length can't cause a division by zero,
            // and the clamp keeps the bar between empty and full. Position 825 in a chapter
            // starting at 600 and 900 long gives 0.25.
            if (here)
                veska::progress(ui,
                                static_cast<float>(std::clamp((s.pos - c.start) / std::max(c.dur, 1.0), 0.0, 1.0)),
                                "Through the chapter", 0, 0, false, 2);
            veska::end(ui);
            // The chapter's length in book time, not divided by the speed as the times left in the
            // left column are.
            veska::text(ui, span_words(c.dur), {.role = veska::Text_Role::Caption, .muted = true, .key = 3});
            veska::end(ui);
            veska::clickable(ui, line,
                             {.on_click = veska::box_msg(Msg(msg::Jump_Chapter{static_cast<std::int64_t>(i)})),
                              .label = c.title});
        }
    }
    // These close the scroll area, the right column and the page's row, in that order.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_books
