// The welcome window: the theme, the page area, the footer with its buttons, step marks
// and Return shortcut, and the first-run pages (the Look page is look_page.cpp, the
// restore pages restore_pages.cpp).
#include <chrono>
#include <format>

#include "apps/panelconf/panelconf.hpp"
#include "apps/panelviews/panelviews.hpp"
#include "apps/veska_welcome/view/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_welcome {

namespace {

using veska::Align;
using veska::Axis;
using veska::Node;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// Defaults describe an ordinary middle page: an enabled Next that moves one page on. footer_plan
// changes just what a page needs, and an empty label means there is no primary button at all.
struct Footer {
    std::string_view label = "Next";
    Msg message = Msg{msg::Go{1}};
    veska::Icon icon = veska::Icon::None;
    bool enabled = true, skip = false, later = false, back = false, try_again = false;
};

// Decides the whole button row from the state, without drawing. view calls it once and hands the
// result both to the Return shortcut and to footer, so key and button carry the same message under
// the same condition.
Footer footer_plan(const State& s) {
    Footer f;
    // The size becomes an int before the subtraction, so an empty list gives -1 instead of
    // wrapping round. With 6 pages last is 5: page 5 loses Skip, page 0 has no Back, and pages 1
    // to 4 have both.
    const int last = int(s.pages.size()) - 1;
    f.skip = s.page_at != last;
    f.back = s.page_at > 0;
    switch (page(s)) {
        case Page::Ready:
            f.label = "Start using Tanvo";
            f.message = Msg{msg::Finish{}};
            break;
        case Page::Restore_Drive:
            // A negative drive counts as no choice yet, which keeps Next disabled; index 0 is a
            // valid drive.
            f.enabled = s.drive >= 0;
            break;
        case Page::Restore_Unlock:
            f.label = "Unlock";
            f.message = Msg{msg::Unlock{}};
            // While unlocking or counting is set, the button is disabled and view registers no
            // Return shortcut, so neither can send a second Unlock. An empty password blocks both
            // as well.
            f.enabled = !s.unlocking && !s.counting && s.password.len > 0;
            break;
        case Page::Restore_Pick:
            f.enabled = !s.snaps.empty();
            break;
        case Page::Restore_Summary:
            f.label = "Restore";
            f.message = Msg{msg::Start_Restore{}};
            f.icon = veska::Icon::Rotate_Ccw;
            break;
        case Page::Restoring:
            // The empty label removes the primary button and, through the check in view, the
            // Return shortcut. With Skip and Back off too, the row shows just the step marks while
            // the restore runs.
            f.label = {};
            f.enabled = f.skip = f.back = false;
            break;
        case Page::Restored:
            f.label = "Log Out Now";
            f.message = Msg{msg::Log_Out{}};
            f.icon = veska::Icon::Log_Out;
            // There is no going back once the restore has ended. Later takes the place of Skip and
            // sends the same Finish message.
            f.skip = f.back = false;
            f.later = true;
            // A retry needs both something to run again and the secret kept from the first
            // attempt; if either is empty the button is left out.
            f.try_again = !retry_args(s).empty() && !s.kept_secret.empty();
            break;
        default:
            break;
    }
    return f;
}

// A plain function, so that handler_fn can take it: the toggle on the layout page reports a bool,
// and this wraps it in the message the window handles.
Msg desk_icons_msg(const veska::Ev<bool>& ev) {
    return Msg{msg::Set_Desk_Icons{ev.value}};
}

// Boxes the message for the toolkit's own clickable. The cards here call it with the Node they
// kept, after closing that node's container, and it makes the whole card one target under a single
// label.
void clickable(Ui& ui, Node n, Msg m, std::string_view label) {
    veska::clickable(ui, n, {.on_click = veska::box_msg(std::move(m)), .label = label});
}

// Draws one of the two large choices on the hello page: a row with an icon, then a column of two
// texts. The choice shows both in the background colour and in the description set at the end, so
// it is not carried by colour alone.
void start_card(Ui& ui, std::string_view title, std::string_view about, veska::Icon icon, bool selected, Msg m,
                std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    Node card = veska::container(ui,
                                 {.axis = Axis::Row,
                                  .gap = 14,
                                  .padding = 16,
                                  .flex = 1,
                                  .bg = selected ? th.color.primary_container : th.color.fill,
                                  .radius = 14},
                                 key);
    veska::icon(ui, icon, {.size = 26, .color = th.color.primary, .key = 1});
    // This column takes the width the icon leaves. Its texts start again at key 1 because they are
    // its children, while the icon and the column are 1 and 2 in the row.
    veska::container(ui, {.gap = Space_Token::xxs, .align = Align::Stretch, .flex = 1}, 2);
    veska::text(ui, title, {.role = Text_Role::Title, .key = 1});
    veska::text(ui, about, {.role = Text_Role::Body, .muted = true, .max_lines = 4, .key = 2});
    // Two ends, for the column and then the card. Each container opened needs its own end, or
    // whatever is drawn next lands inside the card.
    veska::end(ui);
    veska::end(ui);
    clickable(ui, card, std::move(m), title);
    veska::set_describe(ui.tree, card, selected ? "selected" : "");
}

// One miniature window, placed by its offset from the corner of the picture that holds it. The
// sizes are fixed numbers, so they must fit the 260 by 150 area in windows_picture.
void win(Ui& ui, std::uint64_t key, float x, float y, float w, float h) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.align = Align::Stretch,
                      .width = w,
                      .height = h,
                      .bg = th.color.surface_high,
                      .radius = 6,
                      .offset = {x, y}},
                     key);
    veska::Color bar = th.color.primary;
    // bar is a copy, so fading it leaves the theme's primary colour as it was. Element 3 is the
    // alpha, the same one hex scales.
    bar[3] *= 0.85f;
    veska::container(ui, {.axis = Axis::Row, .height = 12, .bg = bar}, 1);
    veska::end(ui);
    veska::end(ui);
}

// Draws the sample desktop for a choice card. The axis is Stack because the windows are placed by
// offset and, in the floating picture, have to overlap.
void windows_picture(Ui& ui, std::uint64_t key, bool tiling) {
    veska::container(ui,
                     {.axis = Axis::Stack, .width = 260, .height = 150, .bg = ui.tree.theme.color.surface_variant,
                      .radius = 8},
                     key);
    if (tiling) {
        // Margins are 8 and gaps 6. Across: 8 + 146 = 154, the right column starts at 160 and ends
        // at 252, leaving 8 of 260. Down: 8 + 64 = 72, the lower window starts at 78 and ends at
        // 142, level with the tall one at 8 + 134.
        win(ui, key + 1, 8, 8, 146, 134);
        win(ui, key + 2, 160, 8, 92, 64);
        win(ui, key + 3, 160, 78, 92, 64);
    } else {
        // The first window spans 30 to 160 across and 24 to 104 down, the second 100 to 230 and 54
        // to 134, so they share an area of 60 by 50.
        win(ui, key + 1, 30, 24, 130, 80);
        win(ui, key + 2, 100, 54, 130, 80);
    }
    veska::end(ui);
}

// selected colours the card and tiling picks its picture. They are separate because each card
// keeps its own picture whichever one is chosen.
void choice_card(Ui& ui, std::string_view title, std::string_view about, bool selected, Msg m, std::uint64_t key,
                 bool tiling) {
    const veska::Theme& th = ui.tree.theme;
    Node card = veska::container(ui,
                                 {.gap = 8,
                                  .padding = 14,
                                  .align = Align::Stretch,
                                  .flex = 1,
                                  .bg = selected ? th.color.primary_container : th.color.fill,
                                  .radius = 14},
                                 key);
    windows_picture(ui, 1, tiling);
    veska::text(ui, title, {.role = Text_Role::Title, .key = 2});
    veska::text(ui, about, {.role = Text_Role::Body, .muted = true, .key = 3});
    veska::end(ui);
    clickable(ui, card, std::move(m), title);
}

void page_hello(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::spacer(ui, 40, 10);
    veska::container(ui, {.axis = Axis::Row, .gap = 10, .align = Align::End, .justify = veska::Justify::Center}, 11);
    veska::text(ui, "Tanvo", {.size = 64, .weight = veska::Font_Weight::Semibold, .key = 1});
    veska::text(ui, "OS", {.size = 64, .color = th.color.primary, .weight = veska::Font_Weight::Semibold, .key = 2});
    veska::end(ui);
    veska::text(ui, "Welcome. A few choices to make it yours — each one shows on your desktop as you make it,",
                {.muted = true, .align = veska::Text_Align::Center, .key = 12});
    veska::text(ui, "and every one of them is in Settings whenever you want to change it.",
                {.muted = true, .align = veska::Text_Align::Center, .key = 13});
    // A live session gets the title and the greeting and nothing below them: neither the note
    // about an unfinished restore nor the choice between starting fresh and restoring.
    if (live_session()) return;
    // unfinished is dereferenced just inside this check. The current time goes along as whole
    // seconds since the Unix epoch, so the wording can depend on it.
    if (s.unfinished) {
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const Unfinished_Words said = unfinished_words(*s.unfinished, now);
        veska::spacer(ui, 20, 16);
        veska::container(ui, {.gap = 4, .padding = 12, .align = Align::Stretch, .bg = th.color.fill, .radius = 12},
                         17);
        veska::text(ui, said.title, {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 1});
        veska::text(ui, said.text, {.key = 2});
        veska::end(ui);
    }
    veska::spacer(ui, 28, 14);
    veska::container(ui, {.axis = Axis::Row, .gap = 12, .align = Align::Stretch}, 15);
    // Both cards read s.restore, in opposite senses, so exactly one is marked at any time. A click
    // sends the new value; the mark moves when the page is drawn again from the changed state.
    start_card(ui, "Start fresh", "Set Tanvo up your way, a few choices at a time.", veska::Icon::Sparkles, !s.restore,
               Msg{msg::Set_Restore{false}}, 1);
    start_card(ui, "Restore from a backup",
               "Installed Tanvo again? Plug in your backup drive and get your files, settings, saved passwords and "
               "apps back as they were.",
               veska::Icon::Rotate_Ccw, s.restore, Msg{msg::Set_Restore{true}}, 2);
    veska::end(ui);
}

void page_layout(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    // Keeps the index at 0 or 1 whatever desk_style holds (2 gives 0, 3 gives 1). put_back and
    // layout_chosen are both read with it, so each desktop style has its own chosen layout and its
    // own way back.
    const std::size_t d = s.desk_style & 1;
    veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::md, .align = Align::Center}, 9);
    veska::container(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .flex = 1}, 1);
    heading(ui, "Your desktop",
            "Where your bars and dock go. Click one and your desktop changes to it — try as many as you like.");
    veska::end(ui);
    // Offered once there is something saved for this desktop style; until then the heading has the
    // row to itself.
    if (!s.put_back[d].empty())
        veska::button(ui, "Put back what I had", veska::box_msg(Msg{msg::Put_Back{}}),
                      {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Undo_2, .key = 2});
    veska::end(ui);
    // Cards as tall as their texts, alike along a line, four to a line at the window's own
    // size beside the page's scrollbar room, so the page fits without scrolling.
    veska::container(ui, {.axis = Axis::Wrap, .gap = 12, .align = Align::Stretch}, 10);
    // Four cards of 196 and three gaps of 12 take 4 × 196 + 3 × 12 = 820. A wider card or gap can
    // push the fourth one onto the next line and make the page taller.
    for (std::size_t p = 0; p < panelconf::preset_count; ++p) {
        // The chosen layout is compared as an int, so a value that matches no preset, such as a
        // negative one, leaves every card unmarked.
        Node card = veska::container(ui,
                                     {.gap = 6,
                                      .padding = 10,
                                      .align = Align::Stretch,
                                      .width = 196,
                                      .bg = s.layout_chosen[d] == int(p) ? th.color.primary_container : th.color.fill,
                                      .radius = 14},
                                     p);
        panelviews::layout_diagram(ui, panelconf::Preset(p), 1, 23.0f / 37.0f);
        veska::text(ui, panelconf::preset_titles[p],
                    {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 2});
        veska::text(ui, panelconf::preset_about[p],
                    {.role = Text_Role::Caption, .muted = true, .max_lines = 4, .key = 3});
        veska::end(ui);
        const std::string label = std::format("Use the {} layout", panelconf::preset_titles[p]);
        // The preset travels as a std::uint8_t, so its number has to stay below 256 to arrive
        // unchanged.
        clickable(ui, card, Msg{msg::Choose_Layout{std::uint8_t(p)}}, label);
    }
    veska::end(ui);
    veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::md, .align = Align::Center}, 12);
    veska::container(ui, {.align = Align::Stretch, .flex = 1}, 1);
    veska::text(ui, "Files on the desktop", {.key = 1});
    veska::text(ui, "What's in your Desktop folder, as icons on the wallpaper.",
                {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    // The label is hidden because the text on the left already shows the same words; the toggle
    // still carries it as its name.
    veska::toggle(ui, s.desk_icons, "Files on the desktop", veska::handler_fn(desk_icons_msg),
                  {.hide_label = true, .key = 2});
    veska::end(ui);
}

void page_windows(const State& s, Ui& ui) {
    heading(ui, "How do you like your windows?", "You can switch any workspace between the two with Super + T.");
    veska::container(ui, {.axis = Axis::Row, .gap = 12}, 10);
    choice_card(ui, "Floating", "Windows overlap, and go where you drag them — the classic desktop.", !s.tiling,
                Msg{msg::Set_Tiling{false}}, 1, false);
    choice_card(ui, "Tiling", "Windows share the screen side by side, arranged for you — quick from the keyboard.",
                s.tiling, Msg{msg::Set_Tiling{true}}, 2, true);
    veska::end(ui);
}

// Gives the file name without folder or last extension: "walls/blue.lake.jpg" becomes "blue.lake".
// The result is a view into path, so it must not outlive the string behind it.
std::string_view stem(std::string_view path) {
    // The folder is cut off first, so a dot in a folder name is not taken for an extension:
    // "a.b/lake" gives "lake".
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A leading dot is part of the name, so ".lake" stays whole instead of becoming empty.
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

void page_wallpaper(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    heading(ui, "A wallpaper", "One of Tanvo's, or a picture of your own.");
    if (!s.notice.empty()) veska::text(ui, s.notice, {.role = Text_Role::Caption, .color = th.color.danger, .key = 9});
    veska::container(ui, {.axis = Axis::Wrap, .gap = 12}, 10);
    for (std::size_t i = 0; i < s.walls.size(); ++i) {
        const Wall& w = s.walls[i];
        // The 4 of padding lets the tile's background show as a frame round the picture, which is
        // how the current wallpaper is marked. The match is by path, so a wallpaper that is not in
        // the list marks no tile.
        Node tile = veska::container(
            ui, {.padding = 4, .align = Align::Stretch, .bg = w.path == s.wallpaper ? th.color.primary : veska::Color{},
                 .radius = 12},
            i);
        // A missing or zero-width image gets a plain box of the same 240 by 135, so the tiles keep
        // their places when the picture turns up. The image call takes a bare pointer; the Wall
        // still owns the image.
        if (w.img && w.img->width > 0)
            veska::image(ui, w.img.get(), {.width = 240, .height = 135, .radius = 9, .key = 1});
        else
            veska::box(ui, {.width = 240, .height = 135, .bg = th.color.surface_variant, .radius = 9, .key = 2});
        veska::end(ui);
        const std::string label = std::format("Wallpaper {}", stem(w.path));
        // The message carries a position in s.walls, not a path, so it names the right picture
        // just as long as the list keeps its order until the click is handled.
        clickable(ui, tile, Msg{msg::Set_Wallpaper{int(i)}}, label);
    }
    veska::end(ui);
    veska::container(ui, {.axis = Axis::Row}, 11);
    veska::button(ui, "Choose a picture of your own…", veska::box_msg(Msg{msg::Pick_Wallpaper{}}),
                  {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Image, .key = 1});
    veska::end(ui);
}

void page_screens(const State& s, Ui& ui) {
    const std::string title = std::format("{} screens", s.screens);
    heading(ui, title, "Arrange them as they sit on your desk, and choose each one's size, in Settings.");
    veska::button(ui, "Open the screen settings", veska::box_msg(Msg{msg::Open_Displays{}}),
                  {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Monitor, .key = 10});
    veska::text(ui, "A workspace moves to the next screen with Super + Shift + , and Super + Shift + .",
                {.role = Text_Role::Caption, .muted = true, .key = 11});
}

// An empty action marks the row for Super itself: arg is then the key text to show, and the label
// comes from super_tap_what. In other rows action and arg together are what is looked up among the
// bindings.
struct Key_Row {
    std::string_view action, arg, label;
};
constexpr Key_Row key_rows[] = {
    {"", "Super", ""},
    {"spawn", "$terminal", "Open a terminal"},
    {"spawn", "$files", "Open Files"},
    {"overview", "", "See every window"},
    {"clipboard", "", "What you've copied lately"},
    {"spawn", "tanvo-shot --overlay", "Take a screenshot"},
    {"toggle-layout", "", "Tiling on or off, on this workspace"},
    {"spawn", "loginctl lock-session", "Lock the screen"},
};
// Indexed by s.super_tap. page_ready limits that index to 2, so a fourth text would also need the
// limit there raised.
constexpr std::string_view super_tap_what[] = {"Find apps and files, do sums — just start typing",
                                               "The menu: your apps, places and files — type to search it",
                                               "See every window"};

void page_ready(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    heading(ui, "You're all set", "A few keys worth knowing. Hold Super for a while to see them all, any time.");
    veska::container(ui, {.gap = 2, .padding = 8, .align = Align::Stretch, .bg = th.color.fill, .radius = 12}, 10);
    // The keys shown come from the current bindings, not from this table, so a changed shortcut
    // appears as it is now set.
    for (std::size_t i = 0; i < std::size(key_rows); ++i) {
        const Key_Row& r = key_rows[i];
        std::string chord, label(r.label);
        if (r.action.empty()) {
            chord = r.arg;
            // A value past the end falls back on the last text: 0 and 1 pick their own, 2 and
            // anything larger pick "See every window".
            label = super_tap_what[std::min<std::size_t>(s.super_tap, 2)];
        } else {
            auto found = keybinds::find(s.keys.binds, r.action, r.arg);
            // An action with no binding has no key to teach, so its row is left out. This check
            // also has to come before front(), which needs a list with something in it. With
            // several bindings the first is shown.
            if (found.empty()) continue;
            chord = keybinds::chord_label(found.front());
        }
        // The key is the position in the table, so a row keeps its key even when an earlier one is
        // left out.
        veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::md, .padding = 6, .align = Align::Center}, i);
        veska::text(ui, label, {.flex = 1, .key = 1});
        veska::container(ui, {.axis = Axis::Row, .padding = 5, .bg = th.color.surface_variant, .radius = 6}, 2);
        veska::text(ui, chord, {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 1});
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
}

// Draws what footer_plan decided: the ways out on the left, the step marks between two flexible
// boxes, the ways on at the right. Each button has a fixed key, so one coming or going does not
// change the keys of the others.
void footer(const State& s, Ui& ui, const Footer& f) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 2);
    // Skip sends Finish, not Go{1}: it leaves the whole welcome, not just the current page.
    if (f.skip)
        veska::button(ui, "Skip", veska::box_msg(Msg{msg::Finish{}}),
                      {.variant = veska::Button_Variant::Ghost, .key = 1});
    if (f.later)
        veska::button(ui, "Later", veska::box_msg(Msg{msg::Finish{}}),
                      {.variant = veska::Button_Variant::Ghost, .key = 8});
    veska::box(ui, {.flex = 1, .key = 2});
    veska::container(ui, {.axis = Axis::Row, .gap = 6, .align = Align::Center}, 3);
    // One mark for each page, the current one wider. With 5 pages the marks take 18 + 4 × 7 + 4 ×
    // 6 = 70, the same on whichever page, so the group keeps its width as the user moves along.
    for (std::size_t i = 0; i < s.pages.size(); ++i) {
        const bool here = int(i) == s.page_at;
        veska::box(ui, {.width = here ? 18.0f : 7.0f,
                        .height = 7,
                        .bg = here ? th.color.primary : th.color.outline_variant,
                        .radius = 3.5f,
                        .key = i});
    }
    veska::end(ui);
    veska::box(ui, {.flex = 1, .key = 4});
    if (f.back)
        veska::button(ui, "Back", veska::box_msg(Msg{msg::Go{-1}}),
                      {.variant = veska::Button_Variant::Ghost, .key = 5});
    // Sends the same Start_Restore as the button on the summary page, so a retry takes the same
    // path as the first run.
    if (f.try_again)
        veska::button(ui, "Try Again", veska::box_msg(Msg{msg::Start_Restore{}}),
                      {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Rotate_Ccw, .key = 9});
    // The key depends on the page, so the primary button is a new node on each page and not the
    // one just pressed. Adding 10 keeps it clear of the fixed keys 1 to 9 used in this row.
    if (!f.label.empty())
        veska::focus_when_none(ui, veska::button(ui, f.label, veska::box_msg(f.message),
                                                 {.variant = veska::Button_Variant::Primary,
                                                  .disabled = !f.enabled,
                                                  .icon = f.icon,
                                                  .is_default = true,
                                                  .key = std::uint64_t(page(s)) + 10}));
    veska::end(ui);
}

}  // namespace

// alpha scales the parsed alpha and does not replace it: 0.5 in the text with 0.5 here gives 0.25.
// Text that does not parse yields a default Color instead of an error.
veska::Color hex(std::string_view text, float alpha) {
    veska::Color c = veska::color_parse_hex(text).value_or(veska::Color{});
    c[3] *= alpha;
    return c;
}

// Takes keys 1 and 2 in whatever container is open, so anything a page draws beside it needs other
// keys; the pages here start at 9. An empty subtitle draws no second line.
void heading(Ui& ui, std::string_view title, std::string_view subtitle) {
    veska::text(ui, title, {.role = Text_Role::Headline, .key = 1});
    if (!subtitle.empty()) veska::text(ui, subtitle, {.muted = true, .key = 2});
}

// The answer is worked out on the first call and kept for the life of the process. Later calls
// ignore cmdline, so a different path then still gets the first answer.
bool live_session(const char* cmdline) {
    static bool known = false, live = false;
    if (!known) {
        bool ok = false;
        std::string text = files::read_small_file(cmdline, 1 << 16, &ok);
        // A file that could not be read counts as not live, and that answer is kept too; there is
        // no second attempt.
        live = ok && text.find("boot=live") != std::string::npos;
        known = true;
    }
    return live;
}

// Builds the window from the state in a fixed order: theme, footer plan and shortcut, page,
// footer. Everything after the theme step reads its colours from the tree, so that step has to
// stay first.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // The theme is set again just when its name differs from the one last asked for, so new
    // colours under an unchanged name are not picked up here. theme_finish works on a copy, which
    // leaves s.theme as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    const Footer f = footer_plan(s);
    // A disabled or absent primary button gets no shortcut, so Return cannot do what the button
    // would refuse.
    if (f.enabled && !f.label.empty()) veska::shortcut(typed, "Return", f.message);
    const veska::Theme& th = ui.tree.theme;
    // Picked by the theme's own glass setting, so it has to be read after a theme change above.
    // When this material blurs, the container below gets an empty background colour in place of
    // the solid surface.
    const veska::Material& glass = th.material[std::size_t(th.glass)].window;
    veska::container(ui,
                     {.gap = Space_Token::lg,
                      .padding = Space_Token::xl,
                      .align = Align::Stretch,
                      .flex = 1,
                      .bg = glass.blur > 0 ? veska::Color{} : th.color.surface,
                      .material = glass},
                     1);
    // The scrollbar has room of its own beside the page: it never covers what is on it.
    veska::scroll(ui, {.gap = Space_Token::md, .align = Align::Stretch, .flex = 1, .gutter = true},
                  std::uint64_t(page(s)) + 100);
    // The scroll area just opened is keyed by page, so each page has its own. Pages without a case
    // here go to page_restore, so a new page that is not a restore page needs a case of its own.
    switch (page(s)) {
        case Page::Hello: page_hello(s, ui); break;
        case Page::Layout: page_layout(s, ui); break;
        case Page::Windows: page_windows(s, ui); break;
        case Page::Look: page_look(s, ui); break;
        case Page::Wallpaper: page_wallpaper(s, ui); break;
        case Page::Screens: page_screens(s, ui); break;
        case Page::Ready: page_ready(s, ui); break;
        default: page_restore(s, ui); break;
    }
    // Closes the scroll area before the footer is drawn, which keeps the buttons in place while a
    // long page scrolls. The last end closes the window's container.
    veska::end(ui);
    footer(s, ui, f);
    veska::end(ui);
}

}  // namespace veska_welcome
