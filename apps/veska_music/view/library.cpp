// The Library page: the summary, the music folders with the files that couldn't be played,
// the online covers switch, loudness levelling and the crossfade length.
#include <array>
#include <format>

#include "apps/veska_music/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_music {

namespace {

// Builds the page as a scrolling column of cards, reading State without changing it; each button,
// switch and row sends a message instead. Folders and unplayable files are named in those messages
// by their position in State's lists, so a message fits only the list it was built from. The
// unplayable files sit inside the folders card, grouped under headings that unplayable_header
// shortens relative to the music folders.
constexpr std::size_t unplayable_listed = 200;
// Pairs with crossfade_labels by position, so both need the same length and order; 0 is the "Off"
// entry.
constexpr std::array<std::int64_t, 4> crossfade_seconds = {0, 3, 6, 10};
constexpr std::array<std::string_view, 4> crossfade_labels = {"Off", "3 s", "6 s", "10 s"};

// Turns the chosen segment into seconds: segment 2 gives 6. The clamp keeps the index inside the
// array, and its upper bound 3 has to follow if a length is added.
Msg crossfade_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Set_Crossfade{crossfade_seconds[static_cast<std::size_t>(std::clamp<std::int64_t>(ev.value, 0, 3))]});
}

// Everything before the last slash: "rock/a.ogg" gives "rock", a bare "a.ogg" gives ".", and
// "/a.ogg" gives an empty view. The result points into `path` and must not outlive it.
std::string_view folder_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
}

void unplayable_rows(State& s, veska::Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    // Keys 90 and 91 stay clear of the card's other parts, which use 1 to 3 and, for the folders,
    // 100 upwards.
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 90);
    veska::icon(ui, veska::Icon::Circle_Alert, {.color = th.color.warning, .key = 1});
    veska::column(ui, {.gap = 1.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
    veska::text(ui,
                s.unplayable.size() == 1 ? std::string("1 file couldn't be played")
                                         : std::format("{} files couldn't be played", s.unplayable.size()),
                {.key = 1});
    veska::text(ui, "They have a music file's name but no sound in them — often a download that didn't finish.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    veska::button(ui, s.unplayable_open ? "Hide" : "Show", veska::box_msg(Msg(msg::Unplayable_Toggle{})),
                  {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 3});
    veska::end(ui);
    // The count and the button above are built even when the list is closed, as the button is what
    // opens it.
    if (!s.unplayable_open) return;
    veska::column(ui, {.gap = 2.0f, .align = veska::Align::Stretch}, 91);
    std::string_view last;
    for (std::size_t i = 0; i < s.unplayable.size(); ++i) {
        // Reached only when there are more files than the limit: 250 files list 200 and then "…and
        // 50 more", while exactly 200 end the loop without this line.
        if (i == unplayable_listed) {
            veska::text(ui, std::format("…and {} more", s.unplayable.size() - unplayable_listed),
                        {.role = veska::Text_Role::Caption, .muted = true, .key = 32767});
            break;
        }
        const std::string& path = s.unplayable[i].path;
        const std::string_view dir = folder_part(path);
        // A heading appears where the folder differs from the previous file's, so files of one
        // folder share a heading only if they stand next to each other. The test for the first
        // file is needed because its folder may be empty, which equals the initial `last`.
        if (i == 0 || dir != last)
            veska::text(ui, unplayable_header(s.folders, dir),
                        {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true,
                         .ellipsis = veska::Ellipsis::Middle, .key = 65536 + i});
        last = dir;
        // The message carries the position in s.unplayable. Headings count their keys from 65536
        // and rows from 131072, so with at most 200 of each they can't collide.
        veska::list_row(ui, path_name(path),
                        {.on_click = veska::box_msg(Msg(msg::Unplayable_Show{static_cast<std::int64_t>(i)})),
                         .icon = veska::Icon::File_Music,
                         .hint = "Show in Files",
                         .key = 131072 + i});
    }
    veska::end(ui);
}

}  // namespace

// Names a folder relative to the first music folder that contains it: with "/srv/music/" in the
// list, "/srv/music/rock/live" becomes "rock/live". The music folder itself, or a folder outside
// them all, goes by folder_name.
std::string unplayable_header(const std::vector<std::string>& folders, std::string_view dir) {
    // `f` is a view, so trimming its trailing slashes leaves the stored folder as it is.
    for (std::string_view f : folders) {
        while (f.size() > 1 && f.ends_with('/')) f.remove_suffix(1);
        if (dir == f) return folder_name(f);
        // The slash check keeps "/srv/music2" from counting as inside "/srv/music". The length is
        // compared first, so that index is within `dir`.
        if (dir.size() > f.size() && dir.starts_with(f) && dir[f.size()] == '/') return std::string(dir.substr(f.size() + 1));
    }
    return folder_name(dir);
}

void library_page(State& s, veska::Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::scroll(ui, {.gap = veska::Space_Token::md, .padding = veska::Space_Token::lg, .align = veska::Align::Stretch,
                       .flex = 1},
                  16);
    page_head(ui, "Library", {});
    // During a scan this shows the running count, as the totals in s.lib are not what is being
    // counted then.
    veska::text(ui,
                s.scanning ? std::format("Reading your music… {} so far.", count_text(s.scan_count, "song"))
                           : std::format("{} in {}, by {}.", count_text(std::ssize(s.lib.tracks), "song"),
                                         count_text(std::ssize(s.lib.albums), "album"),
                                         count_text(std::ssize(s.lib.artists), "artist")),
                {.muted = true, .key = 2});

    veska::card(ui, {}, 3);
    veska::text(ui, "Music folders", {.role = veska::Text_Role::Title, .key = 1});
    veska::text(ui, "Music finds songs in these folders, and the folders inside them.", {.muted = true, .key = 2});
    for (std::size_t i = 0; i < s.folders.size(); ++i) {
        const std::string& f = s.folders[i];
        // Keys start at 100 so that they stay apart from the card's fixed ones, however the
        // folders change.
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 100 + i);
        veska::icon(ui, veska::Icon::Folder, {.key = 1});
        veska::column(ui, {.gap = 1.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
        veska::text(ui, folder_name(f), {.nowrap = true, .ellipsis = veska::Ellipsis::Middle, .key = 1});
        // Matched as whole strings, so the warning shows only if s.unreachable spells the folder
        // exactly as s.folders does.
        if (std::ranges::find(s.unreachable, f) != s.unreachable.end())
            veska::text(ui,
                        "Can't be reached right now (a network folder not connected?). Its songs are kept as they were.",
                        {.role = veska::Text_Role::Caption, .color = th.color.warning, .key = 2});
        veska::end(ui);
        veska::spacer(ui, 1, 3);
        // Disabled while a single folder is left, so this button can't empty the list.
        veska::button(ui, "Take this folder out",
                      veska::box_msg(Msg(msg::Folder_Remove{static_cast<std::int64_t>(i)})),
                      {.variant = veska::Button_Variant::Ghost, .disabled = s.folders.size() < 2,
                       .icon = veska::Icon::Trash, .icon_only = true, .size = veska::Button_Size::Small, .key = 4});
        veska::end(ui);
    }
    if (!s.unplayable.empty()) unplayable_rows(s, ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Start}, 3);
    veska::button(ui, "Add a folder…", veska::box_msg(Msg(msg::Folder_Add{})),
                  {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Folder_Plus, .key = 1});
    // Disabled during a scan, so a second one can't be asked for here until the first is done.
    veska::button(ui, "Read them again", veska::box_msg(Msg(msg::Rescan{})),
                  {.variant = veska::Button_Variant::Ghost, .disabled = s.scanning, .icon = veska::Icon::Refresh_Cw,
                   .key = 2});
    veska::end(ui);
    veska::end(ui);

    veska::card(ui, {}, 5);
    veska::text(ui, "Covers", {.role = veska::Text_Role::Title, .key = 1});
    veska::list_row(ui, "Find missing covers online",
                    {.on_click = veska::box_msg(Msg(msg::Toggle_Online_Covers{})),
                     .detail = "For albums with no cover, asks Apple's iTunes search, sending the album's name and artist",
                     .end = veska::Row_End::Switch,
                     .on = s.online_covers,
                     .key = 2});
    veska::end(ui);

    // Key 4 after key 5: keys tell the cards apart, while the order of the calls places them on
    // the page.
    veska::card(ui, {}, 4);
    veska::text(ui, "Sound", {.role = veska::Text_Role::Title, .key = 1});
    veska::list_row(ui, "Even out loudness",
                    {.on_click = veska::box_msg(Msg(msg::Toggle_Levelling{})),
                     .detail = "From the songs' ReplayGain tags, where they have them",
                     .end = veska::Row_End::Switch,
                     .on = s.levelling,
                     .key = 2});
    veska::row(ui, {.gap = veska::Space_Token::md, .padding = 8.0f, .align = veska::Align::Center}, 3);
    veska::column(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1}, 1);
    veska::text(ui, "Crossfade", {.key = 1});
    veska::text(ui, "One song fades into the next. The songs of an album played in order still run on without a gap.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    // Finds the segment for the stored length: 6 selects the third. A length that isn't among the
    // four selects the first.
    const auto chosen = std::ranges::find(crossfade_seconds, s.crossfade);
    veska::segmented(ui, chosen == crossfade_seconds.end() ? 0 : chosen - crossfade_seconds.begin(), crossfade_labels,
                     veska::handler_fn(crossfade_chosen), {.label = "Crossfade", .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_music
