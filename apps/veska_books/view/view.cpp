// The window: the shelf beside the page, which is the listening page while an audiobook is
// loaded, the reader's page, the library grid, or otherwise the open buttons; the bookmark
// note dialog, the reader's footnote and the toasts over it.
#include <array>
#include <cctype>
#include <format>

#include "apps/veska_books/view/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/picture.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_books {

namespace {

// Toast keys are this base plus the toast's id, which sets them far above the small keys (1, 40,
// 41) that the window's row and dialogs use.
constexpr std::uint64_t toast_key_base = 0xB00C'7000'0000'0000ull;

// The event's text is ignored: the input edits s.note_text through the pointer it is given in
// view, so the message needs no payload and Enter sends the same Note_Save as the Save button.
Msg note_submitted(const veska::Ev<std::string_view>&) {
    return Msg{msg::Note_Save{}};
}

// The value is the index of the chosen segment. It must agree with the order of the labels in view
// and with the index passed there as selected: 0 is Listen, 1 is Read.
Msg show_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg{msg::Show{ev.value == 1 ? Show::Read : Show::Listen}};
}

// Lays out a column of fixed width: a heading row, then the list of books. A row's messages carry
// its position in s.shelf, not the book itself, so they mean the right book only while the shelf
// keeps the order it was built in.
void shelf(State& s, veska::Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::column(ui, {.gap = 2.0f, .padding = veska::Space_Token::md, .align = veska::Align::Stretch, .width = 270,
                       .bg = th.color.surface},
                  1);
    veska::row(ui, {.align = veska::Align::Center}, 1);
    veska::text(ui, "Shelf", {.role = veska::Text_Role::Title, .flex = 1, .key = 1});
    // The message carries the state wanted, the opposite of the one this build shows, rather than
    // a bare request to toggle.
    veska::button(ui, "Library", veska::box_msg(Msg(msg::Library_Show{!s.library_shown})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Layout_Grid, .icon_only = true,
                   .size = veska::Button_Size::Small, .key = 2});
    veska::end(ui);
    // The scroll area takes the height left under the heading, so the heading stays put while the
    // books move.
    veska::scroll(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
    if (s.shelf.empty()) veska::text(ui, "Books you open show here.", {.muted = true, .key = 1});
    for (std::size_t i = 0; i < s.shelf.size(); ++i) {
        const Shelved& row = s.shelf[i];
        // Keys start at 100 to keep clear of the empty shelf's text at key 1. They follow the
        // position: the third book has key 102, and once a book above it is gone it has 101.
        const veska::Node line = veska::row(
            ui, {.gap = veska::Space_Token::sm, .padding = 6.0f, .align = veska::Align::Center, .radius = th.radius.md},
            100 + i);
        cover(s, ui, row.cover.empty() ? std::string_view() : std::string_view(row.cover), row.title, 44, 1);
        veska::column(ui, {.gap = 1.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
        veska::text(ui, row.title, {.nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
        if (!row.author.empty())
            veska::text(ui, row.author,
                        {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true,
                         .ellipsis = veska::Ellipsis::End, .key = 2});
        veska::end(ui);
        veska::button(ui, "Forget this book", veska::box_msg(Msg(msg::Forget_Ask{static_cast<std::int64_t>(i)})),
                      {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Trash, .icon_only = true,
                       .size = veska::Button_Size::Small, .key = 3});
        veska::end(ui);
        // Made clickable through the node kept from row(), after the row's contents are built and
        // closed.
        veska::clickable(ui, line,
                         {.on_click = veska::box_msg(Msg(msg::Shelf_Open{static_cast<std::int64_t>(i)})),
                          .label = row.title});
    }
    veska::end(ui);
    veska::end(ui);
}

// Shown when there is neither a library, a reader page nor an audiobook to show.
void open_page(State& s, veska::Ui& ui) {
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Center, .justify = veska::Justify::Center,
                       .flex = 1},
                  31);
    veska::text(ui, "Open a book or an audiobook", {.role = veska::Text_Role::Title, .key = 1});
    veska::focus_when_none(
        ui, veska::button(ui, "Open…", veska::box_msg(Msg(msg::Pick{})), {.icon = veska::Icon::Book_Open, .key = 2}));
    // An opening under way comes first, so an error left from an earlier try is not shown beside
    // the spinner.
    if (!s.opening.empty())
        veska::spinner(ui, 24, "Opening", 3);
    else if (!s.open_error.empty())
        // Wrapped: a refusal's reason comes last, and a line of its own would be cut at the edge.
        veska::text(ui, s.open_error, {.muted = true, .align = veska::Text_Align::Center, .max_width = 520, .key = 4});
    veska::end(ui);
}

}  // namespace

// Draws the picture if there is one, else a tile of the same size with the title's first letter,
// so the layout around it does not shift. Both paths leave no container open for the caller to
// end. The side picks the look: 44 gives the medium radius and the Shelf picture, 150 the large
// radius with the Shelf picture, 200 the large radius with the Big one.
void cover(State& s, veska::Ui& ui, std::string_view path, std::string_view title, float side, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    const float radius = side < 100 ? th.radius.md : th.radius.lg;
    const Cover_Kind kind = side >= 200 ? Cover_Kind::Big : Cover_Kind::Shelf;
    // An empty path skips the lookup, and a null picture falls through to the letter tile.
    if (veska::Image* img = path.empty() ? nullptr : picture(s, cover_key(path, kind))) {
        veska::image(ui, img, {.width = side, .height = side, .radius = radius, .label = title, .key = key});
        return;
    }
    veska::container(ui,
                     {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = side, .height = side,
                      .bg = th.color.primary_container, .radius = radius},
                     key);
    std::string initial = title.empty() ? std::string("?") : std::string(title.substr(0, 1));
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    if (initial.size() == 1) initial[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(initial[0])));
    // Only one byte of the title was taken. For "dune" that is "D", but for a title beginning with
    // "É" it is 0xC3, the first half of a UTF-8 pair and not text by itself, so a question mark
    // stands in.
    if (static_cast<unsigned char>(initial[0]) >= 0x80) initial = "?";
    veska::text(ui, initial,
                {.size = side * 0.36f, .color = th.color.on_primary_container, .weight = veska::Font_Weight::Semibold,
                 .key = 1});
    veska::end(ui);
}

// Builds the whole window from the state. Pictures and theme are settled first, then come the
// shortcuts, the shelf and page, and last the dialogs, footnote and toasts.
void view(State& s, veska::Ui_Of<Msg> typed) {
    veska::Ui& ui = *typed.core;
    // The tree must forget each leaving image before the list is cleared, since clearing gives up
    // the list's hold on the pointers passed here.
    for (const auto& img : s.pictures.leaving) veska::image_forget(ui.tree, img.get());
    s.pictures.leaving.clear();
    // Only names are compared, so a theme altered under the same name is not put in again. The
    // finishing is done on a copy, which leaves s.theme as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    if (reader_shown(s)) {
        // The reader's page keys, before Space plays and pauses the audiobook.
        for (const char* keys : {"Page_Down", "Right", "Down", "Space"})
            veska::shortcut(typed, keys, Msg{msg::Page_Turn{1}});
        for (const char* keys : {"Page_Up", "Left", "Up", "Shift+Space"})
            veska::shortcut(typed, keys, Msg{msg::Page_Turn{-1}});
        // Page_Edge carries false for the section's start and true for its end.
        veska::shortcut(typed, "Home", Msg{msg::Page_Edge{false}});
        veska::shortcut(typed, "End", Msg{msg::Page_Edge{true}});
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+O", Msg{msg::Pick{}});
    veska::shortcut(typed, "Space", Msg{msg::Play_Pause{}});
    veska::shortcut(typed, "Ctrl+B", Msg{msg::Mark_Add{}});
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui, {.align = veska::Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    shelf(s, ui);
    veska::column(ui, {.align = veska::Align::Stretch, .flex = 1}, 2);
    // The switch appears only with both an audiobook and a book to read loaded; with one of them
    // there is nothing to choose.
    if (s.book && s.reading) {
        const std::array<std::string_view, 2> shows = {"Listen", "Read"};
        veska::row(ui, {.padding = 8.0f, .justify = veska::Justify::Center}, 1);
        veska::segmented(ui, s.show == Show::Read ? 1 : 0, shows, veska::handler_fn(show_chosen),
                         {.label = "Show", .key = 1});
        veska::end(ui);
    }
    // The order decides: the library covers a loaded book, and the reader's page comes before the
    // audiobook's when both could show.
    if (s.library_shown)
        library_page(s, ui);
    else if (reader_shown(s))
        reader_page(s, ui);
    else if (s.book)
        now_playing(s, ui);
    else
        open_page(s, ui);
    veska::end(ui);
    veska::end(ui);
    // A negative note_edit means no note is being edited. Dismissing the dialog sends the same
    // Note_Cancel as its button, and the contents are built and ended only when dialog() returns
    // true.
    if (veska::dialog(ui, s.note_edit >= 0, veska::box_msg(Msg{msg::Note_Cancel{}}), "Bookmark note", {.key = 40})) {
        veska::text_input(ui, {.value = &s.note_text,
                               .placeholder = "A note for this bookmark",
                               .on_submit = veska::handler_fn(note_submitted),
                               .focus = true,
                               .key = 1});
        veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 2);
        veska::button(ui, "Cancel", veska::box_msg(Msg{msg::Note_Cancel{}}),
                      {.variant = veska::Button_Variant::Ghost, .key = 1});
        veska::button(ui, "Save", veska::box_msg(Msg{msg::Note_Save{}}), {.key = 2});
        veska::end(ui);
        // The end above closes the button row, this one the dialog.
        veska::end(ui);
    }
    // The dialog is open as long as forget_key is set. Its title and bookmark count come from
    // their own fields, so the wording does not depend on a shelf position.
    if (veska::dialog(ui, !s.forget_key.empty(), veska::box_msg(Msg{msg::Forget_Cancel{}}),
                      std::format("Forget “{}”?", s.forget_title), {.key = 41})) {
        veska::text(ui,
                    s.forget_marks > 0
                        ? std::format("Its place and its {} bookmarks go from the shelf. The book's files stay.",
                                      s.forget_marks)
                        : std::string("Its place goes from the shelf. The book's files stay."),
                    {.muted = true, .key = 1});
        veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 2);
        veska::button(ui, "Cancel", veska::box_msg(Msg{msg::Forget_Cancel{}}),
                      {.variant = veska::Button_Variant::Ghost, .key = 1});
        veska::button(ui, "Forget", veska::box_msg(Msg{msg::Forget_Do{}}),
                      {.variant = veska::Button_Variant::Danger, .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
    reader_note(s, ui);
    // Toast_Done names the toast by id, not by place in the list, so it still means the same toast
    // after others have gone.
    for (const Toast& t : s.toasts)
        veska::toast(ui, t.text, veska::box_msg(Msg(msg::Toast_Done{t.id})),
                     {.duration_ms = 3000, .key = toast_key_base + static_cast<std::uint64_t>(t.id)});
}

}  // namespace veska_books
