// The window: the theme kept in step, the shortcuts, the sidebar with the search field and
// the page list, the page that `show` names, the playing bar, the song menu and the toasts.
#include "apps/veska_music/view/view.hpp"

#include <format>

#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/picture.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_music {

namespace {

// Builds the window anew from the state on each call of view. Containers, splits and panes are
// opened and closed with veska::end, so the order of the calls is the layout: an outer container
// holds the split with the sidebar and the page, then the playing bar, while the song menu and the
// toasts come after it. Widgets do not act on the library or the player; they carry messages that
// update handles before a later build shows the result. The helpers outside the unnamed namespace
// are shared with the page procedures.
constexpr std::uint64_t toast_key_base = 0x70A5'7000'0000'0000ull;

// Passes on the dragged width as it is; update brings it within the bounds before storing it.
Msg sidebar_dragged(const veska::Ev<float>& ev) {
    return Msg(msg::Sidebar_Width{ev.value});
}
// The new text is not copied into the message, because the field edits s.search in place and
// update reads it there.
Msg query_edited(const veska::Ev<std::string_view>&) {
    return Msg(msg::Query_Changed{});
}

void page_entry(veska::Ui& ui, std::string_view label, veska::Icon icon, Show page, bool selected,
                std::string_view detail, std::uint64_t key) {
    veska::list_row(ui, label,
                    {.on_click = veska::box_msg(Msg(msg::Show{page})),
                     .icon = icon,
                     .detail = detail,
                     .selected = selected,
                     .key = key});
}

void sidebar(State& s, veska::Ui& ui) {
    veska::column(ui, {.gap = 2.0f, .padding = veska::Space_Token::md, .align = veska::Align::Stretch, .flex = 1}, 1);
    veska::text_input(ui, {.value = &s.search,
                           .placeholder = "Search your music",
                           .on_change = veska::handler_fn(query_edited),
                           .label = "Search",
                           .key = 1});
    veska::spacer(ui, 8, 2);
    // An open album has no entry of its own, so it keeps Albums marked; Artists does the same for
    // an open artist.
    page_entry(ui, "Albums", veska::Icon::Disc_3, Show::Albums, s.show == Show::Albums || s.show == Show::Album, {},
               3);
    page_entry(ui, "Artists", veska::Icon::Users, Show::Artists, s.show == Show::Artists || s.show == Show::Artist,
               {}, 4);
    page_entry(ui, "Songs", veska::Icon::List_Music, Show::Songs, s.show == Show::Songs, {}, 5);
    // Held in a local because page_entry takes a view of the text. An empty string means that no
    // detail is shown, rather than "0 on Up Next".
    const std::string up_next =
        s.order.up_next.empty() ? std::string() : std::format("{} on Up Next", s.order.up_next.size());
    page_entry(ui, "Playing", veska::Icon::Music, Show::Playing, s.show == Show::Playing, up_next, 6);
    veska::spacer(ui, 0, 7);
    page_entry(ui, "Library", veska::Icon::Folder, Show::Library, s.show == Show::Library, library_detail(s), 8);
    veska::end(ui);
}

void page(State& s, veska::Ui& ui) {
    // There is no default case, so compilers that check enum switches can point out a new page
    // left out here; such a page would leave the pane empty.
    switch (s.show) {
        case Show::Albums: albums_page(s, ui); break;
        case Show::Album: album_page(s, ui); break;
        case Show::Artists: artists_page(s, ui); break;
        case Show::Artist: artist_page(s, ui); break;
        case Show::Songs: songs_page(s, ui); break;
        case Show::Playing: playing_page(s, ui); break;
        case Show::Library: library_page(s, ui); break;
    }
}

}  // namespace

std::string library_detail(const State& s) {
    // A running scan takes precedence over the tracks already in the library. Until the first song
    // is counted there is no number: 0 gives "Reading your music…", 1 gives "Reading… 1 song".
    if (s.scanning)
        return s.scan_count < 1 ? std::string("Reading your music…") : "Reading… " + count_text(s.scan_count, "song");
    return count_text(std::ssize(s.lib.tracks), "song");
}

void cover(State& s, veska::Ui& ui, std::string_view art, Cover_Size size, std::string_view label, float px,
           std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    const float radius = px < 80 ? th.radius.sm : th.radius.lg;
    // Empty art skips the lookup, and a lookup without a picture gives null; both end at the
    // placeholder. The picture and the placeholder take the same key, label and size, so callers
    // need not know which was drawn.
    if (veska::Image* img = art.empty() ? nullptr : cover_image(s, cover_key(size, art))) {
        veska::image(ui, img, {.width = px, .height = px, .radius = radius, .label = label, .key = key});
        return;
    }
    veska::container(ui,
                     {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = px, .height = px,
                      .bg = th.color.surface_high, .radius = radius},
                     key);
    // The disc is two fifths of the cover's side, 40 for a cover of 100. The label sits on the
    // icon, so the cover keeps its accessible name without a picture.
    veska::icon(ui, veska::Icon::Disc_3, {.size = px * 0.4f, .color = th.color.on_surface_muted, .label = label});
    veska::end(ui);
}

// "/m/a.flac" gives "a.flac"; "/m/" and the empty path give ".". Otherwise the result points into
// the caller's string and must not outlive it.
std::string_view path_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string_view(".") : name;
}

void page_head(veska::Ui& ui, std::string_view title, std::string_view subtitle) {
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::End}, 1);
    veska::text(ui, title, {.role = veska::Text_Role::Headline, .key = 1});
    if (!subtitle.empty()) veska::text(ui, subtitle, {.muted = true, .key = 2});
    veska::end(ui);
}

// A page calls this before drawing its own content and stops when it returns true, so that nothing
// appears beneath the notice.
bool empty_library(State& s, veska::Ui& ui) {
    if (!s.lib.tracks.empty()) return false;
    const veska::Theme& th = ui.tree.theme;
    veska::column(ui,
                  {.gap = veska::Space_Token::md, .align = veska::Align::Center, .justify = veska::Justify::Center,
                   .flex = 1},
                  50);
    veska::icon(ui, veska::Icon::Music, {.size = 48, .color = th.color.primary, .key = 1});
    if (s.scanning) {
        veska::text(ui, "Reading your music…", {.role = veska::Text_Role::Title, .key = 2});
        // Before the first song is counted the line is left out, so "0 songs so far" never shows.
        if (s.scan_count > 0) veska::text(ui, count_text(s.scan_count, "song") + " so far", {.muted = true, .key = 3});
    } else {
        veska::text(ui, "Your music goes here", {.role = veska::Text_Role::Title, .key = 2});
        std::string folders;
        // The separator goes before each folder but the first: "/a" and "/b" become "/a, /b".
        for (const std::string& f : s.folders) folders += (folders.empty() ? "" : ", ") + f;
        veska::text(ui, std::format("Music looks in {}. Add the folders your music is in.", folders),
                    {.muted = true, .align = veska::Text_Align::Center, .key = 3});
    }
    veska::end(ui);
    return true;
}

void view(State& s, veska::Ui_Of<Msg> typed) {
    veska::Ui& ui = *typed.core;
    // The tree has to forget these images while they still exist. Clearing the list first could
    // free them and leave the tree with dangling pointers.
    for (const auto& img : s.leaving) veska::image_forget(ui.tree, img.get());
    s.leaving.clear();
    // Only the names are compared, so a changed theme needs a different name to be taken up. The
    // finishing works on a copy and leaves s.theme as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Right", Msg{msg::Next{}});
    veska::shortcut(typed, "Ctrl+Left", Msg{msg::Previous{}});
    veska::shortcut(typed, "Ctrl+P", Msg{msg::Play_Pause{}});
    veska::shortcut(typed, "Space", Msg{msg::Play_Pause{}});
    veska::shortcut(typed, "F5", Msg{msg::Rescan{}});
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.align = veska::Align::Stretch, .flex = 1}, 1);
    // Clamped here as well as in update, so a width that reached the state some other way still
    // fits the split's bounds.
    veska::split(ui, {.size = std::clamp(s.sidebar_width, sidebar_min, sidebar_max),
                      .on_change = veska::handler_fn(sidebar_dragged),
                      .min = sidebar_min,
                      .max = sidebar_max,
                      .back_label = "Back",
                      .flex = 1});
    veska::pane(ui, {.align = veska::Align::Stretch, .glass = true, .key = 1, .label = "Sidebar"});
    sidebar(s, ui);
    veska::end(ui);
    // The page's background follows the playing song's tint, in a variant for dark or light
    // themes; without a tint it is the theme's own.
    const std::optional<Tint> tint = playing_tint(s);
    veska::pane(ui,
                {.align = veska::Align::Stretch, .bg = tint ? tint_background(*tint, th.dark) : th.color.bg, .key = 2});
    page(s, ui);
    veska::end(ui);
    veska::end(ui);
    // Comes after the split is closed but inside the outer container, so the bar runs beneath both
    // panes.
    playing_bar(s, ui);
    veska::end(ui);
    if (s.menu_open) song_menu(s, ui);
    // The key comes from the toast's id, not its place in the list, so the remaining toasts keep
    // their keys when an earlier one goes. A toast leaves the state through its Toast_Done
    // message, not here.
    for (const Toast& t : s.toasts)
        veska::toast(ui, t.text, veska::box_msg(Msg(msg::Toast_Done{t.id})),
                     {.duration_ms = 3000,
                      .key = toast_key_base + static_cast<std::uint64_t>(t.id),
                      .bottom_room = playing_bar_height});
}

}  // namespace veska_music
