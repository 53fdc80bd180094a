// The main window: a black stack holding the video area (the error, the video or the sound
// file's title, or the empty state), the full-screen title and the notice over it, then
// the toasts. The view changes nothing in the state but the pointer to the pass. Also the
// floating controls bar with its seek preview.
#include <algorithm>
#include <cmath>
#include <format>
#include <optional>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/picture.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_videos {

namespace {

using veska::Align;
using veska::Justify;
using veska::Space_Token;
using veska::Ui;

// The ground of the root and the ground its theme is derived from in view(). Both uses must name
// the same colour, or the text colours would be worked out for another ground.
constexpr veska::Color black{0, 0, 0, 1};
constexpr veska::Color ink{0.8879f, 0.8879f, 0.8879f, 1};
constexpr veska::Color big_icon{0.2542f, 0.2542f, 0.2542f, 1};
// Added to the id of a toast to make its key, so a toast keeps its identity from pass to pass
// while others come and go.
constexpr std::uint64_t toast_key_base = 0x71DE'0000'0000ull;

Msg pointer_moved(const veska::Ev<veska::Pointer_At>& e) {
    return msg::Pointer_Moved{{e.value.pos.x, e.value.pos.y}};
}

// Prefers the title the file gives, then the file name. The lone dot keeps the text from being
// empty when there is neither.
std::string shown_title(const State& s) {
    if (!s.media_title.empty()) return s.media_title;
    if (!s.path.empty()) return std::string(file_name(s.path));
    return ".";
}

// With no video shown, the keys go to the button that opens one.
void open_button(Ui& ui, std::string_view label, veska::Button_Variant look, std::uint64_t key) {
    veska::focus_when_none(ui, veska::button(ui, label, box(msg::Pick{}), {.variant = look, .key = key}));
}

Msg files_dropped(const veska::Ev<veska::Drop>& e) {
    return msg::Dropped{e.value.files};
}

// The branches run in order of priority: error, player, recent files, empty window. A player with
// no frame yet, or a file still loading, draws nothing here and leaves the black ground. The
// children have different keys in each branch, so one branch's nodes are not taken for another's.
void video_area(State& s, Ui& ui, float w, float h) {
    const veska::Node area = veska::column(
        ui, {.gap = Space_Token::md, .align = Align::Center, .justify = Justify::Center, .width = w, .height = h}, 1);
    // The drop target, the pointer area and the context menu are set on the area before a branch
    // is chosen, so they work in all of them, also under an error.
    veska::drop_target(ui, area, veska::handler_fn(files_dropped), "files", veska::drop_bit(veska::Drop_Position::On),
                       {}, 0);
    // An empty box means that a double click sends nothing, which holds until a file is loaded.
    // The choice is made while building, so a change of s.loaded takes effect with the next pass.
    // The cursor hides together with the controls.
    veska::pointer_area(ui, area,
                        {.on_double_click = s.loaded ? box(msg::Full_Toggle{}) : veska::Msg_Box{},
                         .cursor = controls_shown(s) ? veska::Cursor::Default : veska::Cursor::Hidden});
    veska::context_area(ui, area, box(msg::Menu_Open{Menu_Set::Context}));
    // Tested before the player, because s.player can still be set when an error is shown.
    if (!s.error.empty()) {
        veska::icon(ui, veska::Icon::Video, {.size = 40, .color = big_icon, .key = 1});
        veska::text(ui, s.error,
                    {.role = veska::Text_Role::Title, .align = veska::Text_Align::Center, .max_width = 520, .key = 2});
        if (!s.path.empty())
            veska::text(
                ui, file_name(s.path),
                {.muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::Middle, .max_width = 520, .key = 3});
        open_button(ui, "Open Another Video\u2026", veska::Button_Variant::Outline, 4);
    } else if (s.player) {
        // A canvas id of 0 means there is no canvas. The frame test keeps an empty canvas from
        // being shown before the first picture arrives.
        if (s.has_frame && s.frame_canvas != 0 && has_picture(s)) {
            veska::canvas(ui, s.gpu, s.frame_canvas,
                          {.width = w,
                           .height = h,
                           .label = s.media_title.empty() ? std::string_view("The video") : s.media_title,
                           .fit = veska::Image_Fit::Stretch,
                           .key = 5});
        } else if (s.loaded && !has_picture(s)) {
            // Reached only once the file is loaded, so the music icon does not flash up while a
            // video is still loading.
            veska::icon(ui, veska::Icon::Music, {.size = 48, .color = big_icon, .key = 6});
            veska::text(
                ui, shown_title(s),
                {.role = veska::Text_Role::Title, .align = veska::Text_Align::Center, .max_width = 560, .key = 7});
        }
    } else if (!s.recent.empty()) {
        recent_view(s, ui, w);
        open_button(ui, "Open a Video\u2026", veska::Button_Variant::Outline, 12);
    } else {
        veska::icon(ui, veska::Icon::Video, {.size = 48, .color = big_icon, .key = 8});
        veska::text(ui, "Videos", {.role = veska::Text_Role::Headline, .key = 9});
        veska::text(ui, "Open a video to watch it, or drop one here.", {.muted = true, .key = 10});
        open_button(ui, "Open a Video\u2026", veska::Button_Variant::Primary, 11);
    }
    veska::end(ui);
}

Msg bar_hovered(const veska::Ev<veska::Pointer_At>& e) {
    return msg::Bar_Hover{e.value.inside};
}
// Sends the width along with the x, so that preview_hover can work out the fraction without
// knowing the layout.
Msg seek_hovered(const veska::Ev<veska::Pointer_At>& e) {
    return msg::Seek_Hover{e.value.pos.x, e.value.size.x, e.value.inside};
}
Msg scrubbed(const veska::Ev<float>& e) {
    return msg::Scrub{e.value};
}
Msg scrub_ended(const veska::Ev<float>& e) {
    return msg::Scrub_End{e.value};
}
Msg volume_dragged(const veska::Ev<float>& e) {
    return msg::Volume_Set{e.value};
}

// While the user drags, the slider and both times follow the drag and not the player, whose
// position would otherwise pull the thumb back on each pass.
double shown_pos(const State& s) {
    return s.scrubbing ? s.scrub_at : s.pos;
}

// A ghost button showing only its icon (the label is its accessible name), with its tip.
veska::Node bar_button(Ui& ui, std::string_view label, veska::Icon icon, Msg m, std::string_view tip, std::uint64_t key,
                       bool disabled = false, std::optional<bool> pressed = {}) {
    // A click does not take the keyboard focus, so keys such as Space are not caught by the button
    // clicked last. An empty `pressed` makes a plain button, a value makes a toggle. The node is
    // returned so that a menu can be anchored to it.
    const veska::Node n = veska::button(ui, label, box(std::move(m)),
                                        {.variant = veska::Button_Variant::Ghost,
                                         .disabled = disabled,
                                         .icon = icon,
                                         .icon_only = true,
                                         .pressed = pressed,
                                         .focus_on_click = false,
                                         .key = key});
    veska::tooltip(ui, n, tip);
    return n;
}

void radio(Ui& ui, std::string_view label, Msg m, bool checked, std::string_view keys = {}) {
    veska::menu_item(ui, label, box(std::move(m)), {.shortcut = keys, .checked = checked, .radio = true});
}

void subs_items(const State& s, Ui& ui) {
    // Track id 0 stands for no subtitles, both in the message and in s.sid.
    radio(ui, "Off", msg::Sub_Set{0}, s.sid == 0, "C");
    // Counts the tracks offered, not those in the file, so a replaced track leaves no gap: ids 3,
    // 4 (replaced) and 5 are numbered 1 and 2.
    int number = 0;
    for (const Track& t : s.tracks)
        if (t.kind == Track_Kind::Sub && !s.replaced.contains(t.id))
            radio(ui, track_label(t, ++number), msg::Sub_Set{t.id}, t.id == s.sid);
    veska::separator(ui);
    veska::menu_item(ui, "Add Subtitle File\u2026", box(msg::Pick_Sub{}));
    veska::separator(ui);
    if (veska::submenu(ui, "Size")) {
        // The sizes are compared with a tolerance because they are doubles. A size between the
        // steps, such as 1.1, leaves all four unmarked.
        for (const auto& [label, size] : {std::pair{"Small", 0.8}, {"Normal", 1.0}, {"Large", 1.25}, {"Larger", 1.5}})
            radio(ui, label, msg::Sub_Size{size}, std::fabs(s.subtitle_size - size) <= 0.01);
        veska::end(ui);
    }
    if (veska::submenu(ui, "Style")) {
        radio(ui, "Outlined", msg::Sub_Box{false}, !s.subtitle_box);
        radio(ui, "On a Dark Box", msg::Sub_Box{true}, s.subtitle_box);
        veska::end(ui);
    }
    if (veska::submenu(ui, "Place")) {
        // The tolerance is wider here, in keeping with steps of 8: 92.3 still marks "Higher",
        // while 90 marks none.
        for (const auto& [label, place] : {std::pair{"At the Bottom", 100.0}, {"Higher", 92.0}, {"Higher Still", 84.0}})
            radio(ui, label, msg::Sub_Place{place}, std::fabs(s.subtitle_place - place) <= 0.5);
        veska::end(ui);
    }
    if (veska::submenu(ui, "Timing")) {
        // A disabled item with no message, used as a heading that shows the present delay.
        veska::menu_item(ui, sub_delay_name(s.subtitle_delay), {}, {.disabled = true, .checked = false});
        veska::separator(ui);
        veska::menu_item(ui, "Show Them Earlier", box(msg::Sub_Delay_By{-0.1}), {.shortcut = "G", .checked = false});
        veska::menu_item(ui, "Show Them Later", box(msg::Sub_Delay_By{0.1}), {.shortcut = "H", .checked = false});
        // Sends a change of 0, and is disabled when the delay is already 0.
        veska::menu_item(ui, "Back on Time", box(msg::Sub_Delay_By{0}),
                         {.disabled = s.subtitle_delay == 0, .checked = false});
        veska::end(ui);
    }
}

void audio_items(const State& s, Ui& ui) {
    // Numbers the sound tracks on their own, so the first is 1 even when video tracks come before
    // it.
    int number = 0;
    for (const Track& t : s.tracks)
        if (t.kind == Track_Kind::Audio) radio(ui, track_label(t, ++number), msg::Audio_Set{t.id}, t.id == s.aid);
}

void speed_items(const State& s, Ui& ui) {
    for (double v : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0})
        radio(ui, v == 1.0 ? std::string("Normal") : std::format("{}\u00d7", v), msg::Speed_Set{v},
              std::fabs(s.speed - v) <= 0.01);
}

void chapter_items(const State& s, Ui& ui) {
    for (std::size_t i = 0; i < s.chapters.size(); ++i) {
        const Chapter& c = s.chapters[i];
        // The index starts at 0 but the name at 1, so an untitled first chapter is "Chapter 1".
        const std::string title = c.title.empty() ? std::format("Chapter {}", i + 1) : c.title;
        // The index is made signed before the comparison, so a negative s.chapter marks no
        // chapter.
        radio(ui, std::format("{}  \u00b7  {}", title, clock(c.time)), msg::Chapter_Go{int(i)},
              std::int64_t(i) == s.chapter);
    }
}

// `items` is a plain function pointer, so it can capture nothing and gets what it needs from the
// state. Adding `which` to the key gives each bar menu its own identity.
void bar_menu(const State& s, Ui& ui, veska::Node anchor, Menu_Set which, float width,
              void (*items)(const State&, Ui&)) {
    // A false result means that nothing was opened, so end() must not be called on that path.
    if (!veska::menu(ui, anchor, s.menu == which, box(msg::Menu_Close{}),
                     {.placement = veska::Placement::Above, .min_width = width, .key = 0x71B0 + std::uint64_t(which)}))
        return;
    items(s, ui);
    veska::end(ui);
}

// The items the more menu and the context menu end with.
void history_items(const State& s, Ui& ui) {
    // The message carries the opposite of the present setting, as it was when the menu was built.
    veska::menu_item(ui, "Play Next Automatically", box(msg::Play_Next_Set{!s.play_next}), {.checked = s.play_next});
    veska::menu_item(ui, "Clear Watch History\u2026", box(msg::Clear_Ask{}));
}

// A submenu holding the items `items` builds.
void submenu_of(const State& s, Ui& ui, std::string_view label, void (*items)(const State&, Ui&)) {
    // As in bar_menu, end() belongs only to a submenu that was opened.
    if (!veska::submenu(ui, label)) return;
    items(s, ui);
    veska::end(ui);
}

// The speeds, and the chapters when there are at least two.
void speed_and_chapters(const State& s, Ui& ui) {
    submenu_of(s, ui, "Speed", speed_items);
    if (s.chapters.size() >= 2) submenu_of(s, ui, "Chapters", chapter_items);
}

void more_items(const State& s, Ui& ui) {
    speed_and_chapters(s, ui);
    if (veska::submenu(ui, "Sound Timing")) {
        veska::menu_item(ui, audio_delay_name(s.audio_delay), {}, {.disabled = true});
        veska::separator(ui);
        // The shortcut texts in these menus are for reading; the keys themselves are declared in
        // shortcuts(), under names such as "Ctrl+Minus". A change to one needs the same change to
        // the other.
        veska::menu_item(ui, "Sound Earlier", box(msg::Audio_Delay_By{-0.1}), {.shortcut = "Ctrl+\u2212"});
        veska::menu_item(ui, "Sound Later", box(msg::Audio_Delay_By{0.1}), {.shortcut = "Ctrl+="});
        veska::menu_item(ui, "Back on Time", box(msg::Audio_Delay_By{0}), {.disabled = s.audio_delay == 0});
        veska::end(ui);
    }
    veska::separator(ui);
    veska::menu_item(ui, "Full Screen", box(msg::Full_Toggle{}), {.shortcut = "F", .checked = s.full});
    veska::menu_item(ui, "Picture in Picture", box(msg::Pip_Set{true}), {.shortcut = "P", .disabled = !has_picture(s)});
    veska::separator(ui);
    // Without this test, a history holding just the open file would give an empty submenu. It also
    // has to come before submenu() in the condition, which would otherwise open one that is never
    // ended.
    const bool others = std::ranges::any_of(s.recent, [&](const Recent& r) { return r.path != s.path; });
    if (others && veska::submenu(ui, "Continue Watching")) {
        // The message carries the index in s.recent and not the row shown. With the open file at
        // index 0, the first row sends 1.
        for (std::size_t i = 0; i < s.recent.size(); ++i)
            if (s.recent[i].path != s.path)
                veska::menu_item(
                    ui,
                    std::format("{}  \u00b7  {}", s.recent[i].title, left_name(s.recent[i].at, s.recent[i].duration)),
                    box(msg::Recent_Open{int(i)}));
        veska::end(ui);
    }
    veska::menu_item(ui, "Open\u2026", box(msg::Pick{}), {.shortcut = "Ctrl+O"});
    veska::separator(ui);
    history_items(s, ui);
}

// The player's menu of a secondary click on the video.
void context_items(const State& s, Ui& ui) {
    // Before a file is loaded there is nothing to pause, seek or choose, so only opening and
    // history remain.
    if (s.loaded) {
        // A file that has ended counts as stopped, so the item offers "Play" even if s.paused is
        // false.
        veska::menu_item(ui, s.paused || s.ended ? "Play" : "Pause", box(msg::Toggle_Pause{}), {.shortcut = "Space"});
        veska::separator(ui);
        submenu_of(s, ui, "Subtitles", subs_items);
        if (std::ranges::count(s.tracks, Track_Kind::Audio, &Track::kind) >= 2) submenu_of(s, ui, "Sound", audio_items);
        speed_and_chapters(s, ui);
        veska::separator(ui);
        veska::menu_item(ui, "Full Screen", box(msg::Full_Toggle{}), {.shortcut = "F", .checked = s.full});
        veska::menu_item(ui, "Picture in Picture", box(msg::Pip_Set{true}),
                         {.shortcut = "P", .disabled = !has_picture(s)});
        if (!s.next_path.empty())
            veska::menu_item(ui, std::format("Next: {}", pretty_title("", s.next_path)), box(msg::Go_Next{}),
                             {.shortcut = "Shift+N"});
    }
    veska::menu_item(ui, "Open\u2026", box(msg::Pick{}), {.shortcut = "Ctrl+O"});
    veska::separator(ui);
    history_items(s, ui);
}

// The fixed width keeps the seek track between the two readouts from changing its length as the
// digits change. An empty text still holds its place.
void time_readout(Ui& ui, std::string_view text, bool muted, Justify justify, std::uint64_t key) {
    veska::row(ui, {.align = Align::Center, .justify = justify, .width = 64}, key);
    veska::text(ui, text, {.role = veska::Text_Role::Caption, .muted = muted, .nowrap = true, .key = 1});
    veska::end(ui);
}

// The picture of a cell, or the nearest one up to 6 cells away (before, then after).
veska::Image* preview_near(const State& s, int cell) {
    // The picture stays owned by s.previews, so the pointer is good only as long as that entry is.
    // For cell 120 the order is 120, 119, 121, 118, 122 and so on to 126, and null after that.
    if (auto it = s.previews.find(cell); it != s.previews.end()) return it->second.get();
    for (int d = 1; d <= 6; ++d)
        for (int c : {cell - d, cell + d})
            if (auto it = s.previews.find(c); it != s.previews.end()) return it->second.get();
    return nullptr;
}

// The time shown is that of the middle of the cell and not of the exact pointer position, so it
// belongs to the picture above it.
void seek_preview(const State& s, Ui& ui, float w, float h) {
    const int cell = preview_cell(s.seek_hover_at);
    const std::string at = clock(cell_time(cell, s.duration));
    const bool picture = has_picture(s);
    veska::Image* found = picture ? preview_near(s, cell) : nullptr;
    // A sound file gets a narrow panel with the time alone.
    const float pw = picture ? 192 : 72;
    // Keeps the shape of the picture found: 192 by 80 is drawn 80 high. With none found the
    // placeholder is 192 * 9 / 16 = 108 high, and the test of the width guards the division.
    const float ph = found && found->width > 0 ? pw * float(found->height) / float(found->width)
                     : picture                 ? pw * 9 / 16
                                               : 0;
    // Uses the pointer's place in the window, kept from Pointer_Moved, because the hover message
    // gives x within the seek row.
    const auto [x, y] = preview_place(w, h, s.pointer[0], pw, ph);
    veska::Line_Opts o = panel(ui, {x, y}, 0);
    o.gap = Space_Token::xs;
    o.padding = veska::Space{4.0f};
    veska::column(ui, o, 6);
    if (found)
        veska::image(ui, found,
                     {.width = pw, .height = ph, .radius = 6, .label = std::format("A picture of {}", at), .key = 1});
    else if (ph > 0)
        veska::box(ui, {.width = pw, .height = ph, .bg = {0.0052f, 0.0052f, 0.0052f, 1}, .radius = 6});
    veska::text(ui, at, {.role = veska::Text_Role::Caption, .nowrap = true, .key = 2});
    veska::end(ui);
}

}  // namespace

// A floating panel: the theme's popover glass, filled where the glass has no blur.
veska::Line_Opts panel(const veska::Ui& ui, veska::Vec2 at, float width) {
    // The theme's glass setting picks which of its materials is used, so the panels follow it
    // without a choice of their own.
    const veska::Theme& th = ui.tree.theme;
    const veska::Material& m = th.material[std::size_t(th.glass)].popover;
    // With blur the fill is left empty so that the glass shows; without it the solid surface
    // colour keeps the text readable over a picture. Callers change the returned options as they
    // need, as bar() does with the radius and the height.
    return {.padding = Space_Token::sm,
            .align = Align::Center,
            .justify = Justify::Center,
            .width = width,
            .bg = m.blur > 0 ? veska::Color{} : th.color.surface_high,
            .radius = 10,
            .material = m,
            .offset = at};
}

// Leaves 16 at each side and below, and stops growing at 820: a window 1000 wide gives a bar at x
// = 90. The 52 is the height that bar() sets and preview_place() counts on, so the three must
// change together. Under 560 the bar leaves out some controls.
Bar_Place bar_place(float w, float h) {
    const float width = std::min(w - 32, 820.0f);
    return {(w - width) / 2, h - 52 - 16, width, width < 560};
}

int preview_cell(double at) {
    // Written as a negation so that NaN gives cell 0 too and never reaches the cast.
    if (!(at > 0)) return 0;
    // The limit is applied before the cast, so the right end, 1.0, falls in the last cell and not
    // one past it.
    return static_cast<int>(std::min(at * preview_cells, double(preview_cells - 1)));
}

double cell_time(int cell, double duration) {
    // The half puts the time in the middle of the cell, so it is at most half a cell from the
    // place pointed at. With 240 cells and 7200 s, cell 0 gives 15 s.
    return (cell + 0.5) / preview_cells * duration;
}

std::array<float, 2> preview_place(float w, float h, float pointer_x, float pw, float ph) {
    // Centres the panel on the pointer; the 8 is the padding of 4 at both sides that seek_preview
    // sets. The outer limits keep it in the window. In one too narrow for the picture the right
    // limit would fall below 8, so it is raised to 8 and the left margin wins.
    const float x = std::min(std::max(w - pw - 16, 8.0f), std::max(pointer_x - (pw + 8) / 2, 8.0f));
    return {x, h - 52 - 16 - ph - 34};
}

// Keeps the hover place and sees to the picture for it. At most one cell is asked for here at a
// time: preview_asked holds it and is negative when there is none. A cell wanted meanwhile goes to
// preview_next, where a newer one replaces it, so a quick sweep along the bar does not pile up
// requests.
void preview_hover(State& s, const msg::Seek_Hover& ev) {
    if (!ev.inside) {
        s.seek_hover = false;
        return;
    }
    // A width of 0 would make the division below meaningless, so it counts as no hover.
    s.seek_hover = ev.width > 0;
    if (!s.seek_hover) return;
    s.seek_hover_at = std::clamp(double(ev.x) / ev.width, 0.0, 1.0);
    // The place is already stored by now, so the time can still be shown for a sound file, and a
    // duration that arrives later finds the hover ready.
    if (!(s.duration > 0) || !has_picture(s)) return;
    const int cell = preview_cell(s.seek_hover_at);
    // Nothing to do when the picture is there or is the one being fetched.
    if (s.previews.contains(cell) || cell == s.preview_asked) return;
    if (s.preview_asked < 0)
        preview_ask(s, cell);
    else
        s.preview_next = cell;
}

// Lays out the controls from left to right, each with a fixed key, so a button that appears or
// goes does not change the identity of the others. A menu is built right after its button because
// it is anchored to that button's node.
void bar(State& s, Ui& ui) {
    const float w = std::max(ui.tree.viewport.x, 1.0f);
    const float h = std::max(ui.tree.viewport.y, 1.0f);
    const Bar_Place place = bar_place(w, h);
    veska::Line_Opts o = panel(ui, {place.x, place.y}, place.width);
    o.gap = Space_Token::sm;
    o.justify = Justify::Start;
    o.height = 52;
    o.radius = 14;
    const veska::Node row = veska::row(ui, o, 5);
    veska::pointer_track(ui, row, veska::handler_fn(bar_hovered));
    // The first thing to go in a narrow bar; its shortcut is still declared.
    if (!s.prev_path.empty() && !place.narrow)
        bar_button(ui, "Previous Video", veska::Icon::Skip_Back, msg::Go_Prev{},
                   std::format("Previous: {}  (Shift+P)", pretty_title("", s.prev_path)), 1);
    // Both buttons send the same message and differ in name, icon and key. Play is also the one
    // shown before a file is loaded, but disabled.
    if (s.loaded && !s.paused && !s.ended)
        bar_button(ui, "Pause", veska::Icon::Pause, msg::Toggle_Pause{}, "Pause  (Space)", 2);
    else
        bar_button(ui, "Play", veska::Icon::Play, msg::Toggle_Pause{}, "Play  (Space)", 3, !s.loaded);
    if (!s.next_path.empty())
        bar_button(ui, "Next Video", veska::Icon::Skip_Forward, msg::Go_Next{},
                   std::format("Next: {}  (Shift+N)", pretty_title("", s.next_path)), 4);
    const double pos = shown_pos(s);
    time_readout(ui, clock(pos), false, Justify::End, 5);
    // The row around the slider is what is tracked, so x and width in the hover message refer to
    // the same box.
    const veska::Node seek_row = veska::row(ui, {.align = Align::Center, .flex = 1}, 6);
    veska::pointer_track(ui, seek_row, veska::handler_fn(seek_hovered));
    // The end of the range is at least 0.1, so an unknown duration does not give an empty range;
    // the slider is disabled then. The value is clamped because the position may run past the
    // duration: 130 of 120 is drawn at 120.
    veska::slider_track(ui, float(std::clamp(pos, 0.0, std::max(s.duration, 0.0))), 0, float(std::max(s.duration, 0.1)),
                        veska::handler_fn(scrubbed),
                        {.flex = 1,
                         .label = "Where in the video",
                         .disabled = !s.loaded || !(s.duration > 0),
                         .on_commit = veska::handler_fn(scrub_ended),
                         .focus_on_click = false,
                         .key = 1});
    veska::end(ui);
    // Without a duration the text is empty, but the readout stays so that the row keeps its shape.
    time_readout(ui, s.duration > 0 ? "-" + clock(s.duration - pos) : std::string(), true, Justify::Start, 7);
    if (!place.narrow) {
        // Being muted wins over the level, so the icon shows silence while the slider keeps the
        // volume to come back to.
        const veska::Icon level = s.muted || s.volume == 0 ? veska::Icon::Volume_X
                                  : s.volume < 50          ? veska::Icon::Volume_1
                                                           : veska::Icon::Volume_2;
        // The range goes past 100 up to 130.
        const veska::Node n = veska::slider(ui, float(s.volume), 0, 130, veska::handler_fn(volume_dragged),
                                            {.width = 120,
                                             .size = veska::Slider_Size::Large,
                                             .icon = level,
                                             .label = "Volume",
                                             .on_icon = box(msg::Mute_Toggle{}),
                                             .icon_label = "Sound off",
                                             .icon_pressed = s.muted,
                                             .key = 8});
        veska::tooltip(ui, n, "Volume  (\u2191 \u2193, M for sound off)");
    }
    const veska::Node subs = bar_button(ui, "Subtitles", s.sid != 0 ? veska::Icon::Captions : veska::Icon::Captions_Off,
                                        msg::Menu_Open{Menu_Set::Subs}, "Subtitles  (C)", 9, false, s.sid != 0);
    bar_menu(s, ui, subs, Menu_Set::Subs, 260, subs_items);
    // With fewer than two tracks the menu is not built either, even if s.menu still names it.
    if (std::ranges::count(s.tracks, Track_Kind::Audio, &Track::kind) >= 2) {
        const veska::Node sound =
            bar_button(ui, "Sound", veska::Icon::Headphones, msg::Menu_Open{Menu_Set::Audio}, "Sound  (A)", 10);
        bar_menu(s, ui, sound, Menu_Set::Audio, 240, audio_items);
    }
    const veska::Node more =
        bar_button(ui, "More", veska::Icon::Ellipsis, msg::Menu_Open{Menu_Set::More}, "Speed, chapters and more", 11);
    bar_menu(s, ui, more, Menu_Set::More, 240, more_items);
    if (!place.narrow && has_picture(s))
        bar_button(ui, "Picture in Picture", veska::Icon::Picture_In_Picture, msg::Pip_Set{true},
                   "Picture in picture  (P)", 14);
    // These send the state wanted and not a toggle, so a second click before the window has
    // changed asks for the same thing again.
    if (s.full)
        bar_button(ui, "Leave Full Screen", veska::Icon::Minimize, msg::Full_Screen{false}, "Leave full screen  (Esc)",
                   12);
    else
        bar_button(ui, "Full Screen", veska::Icon::Maximize, msg::Full_Screen{true}, "Full screen  (F)", 13);
    veska::end(ui);
    // Built after the bar has ended, so it is a sibling with its own place and not a control in
    // the row. It is hidden while scrubbing, when the readouts already show the time aimed at.
    if (s.loaded && !s.scrubbing && s.seek_hover && s.duration > 0) seek_preview(s, ui, w, h);
}

// Declared anew in each pass from the state, so a key whose condition fails is simply not there.
// The menus and tooltips repeat these keys as text and have to be kept in step by hand.
void shortcuts(const State& s, Ui& ui) {
    struct Key_Msg {
        std::string_view keys;
        Msg m;
    };
    if (s.loaded) {
        // The file has to be loaded for these, as they act on its playback, tracks, chapters or
        // picture.
        const Key_Msg loaded[] = {
            {"Space", msg::Toggle_Pause{}},
            {"K", msg::Toggle_Pause{}},
            {"Left", msg::Seek_By{-5.0}},
            {"Right", msg::Seek_By{5.0}},
            {"J", msg::Seek_By{-10.0}},
            {"L", msg::Seek_By{10.0}},
            {"Home", msg::Seek_To{0.0}},
            {"Comma", msg::Frame_Step{-1}},
            {"Period", msg::Frame_Step{1}},
            {"C", msg::Sub_Cycle{}},
            {"A", msg::Audio_Cycle{}},
            {"G", msg::Sub_Delay_By{-0.1}},
            {"H", msg::Sub_Delay_By{0.1}},
            {"Bracket_L", msg::Speed_Step{-1}},
            {"Bracket_R", msg::Speed_Step{1}},
            {"Backspace", msg::Speed_Set{1.0}},
            {"Page_Up", msg::Chapter_Step{-1}},
            {"Page_Down", msg::Chapter_Step{1}},
            {"F", msg::Full_Toggle{}},
            {"F11", msg::Full_Toggle{}},
            {"Ctrl+Minus", msg::Audio_Delay_By{-0.1}},
            {"Ctrl+Equal", msg::Audio_Delay_By{0.1}},
            {"P", msg::Pip_Set{true}},
        };
        for (const Key_Msg& k : loaded) veska::shortcut(ui, k.keys, box(k.m));
    }
    // Outside the loaded block, so one can move on from a file that is still loading or has
    // failed.
    if (!s.next_path.empty()) veska::shortcut(ui, "Shift+N", box(msg::Go_Next{}));
    if (!s.prev_path.empty()) veska::shortcut(ui, "Shift+P", box(msg::Go_Prev{}));
    // An open menu needs the arrows to move through its items.
    if (s.menu == Menu_Set::None) {
        veska::shortcut(ui, "Up", box(msg::Volume_By{5.0}));
        veska::shortcut(ui, "Down", box(msg::Volume_By{-5.0}));
    }
    veska::shortcut(ui, "M", box(msg::Mute_Toggle{}));
    // The wish counts as well as the fact, so Escape already works while the window is still
    // changing to full screen.
    if (s.full || s.full_wanted) veska::shortcut(ui, "Escape", box(msg::Leave{}));
    veska::shortcut(ui, "Ctrl+O", box(msg::Pick{}));
    veska::shortcut(ui, "Ctrl+W", box(msg::Close{}));
    veska::shortcut(ui, "Ctrl+Q", box(msg::Close{}));
}

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // The tree must forget these pictures before the list lets go of them, as it knows them by
    // address. Clearing first could leave it with pointers to freed pictures.
    for (const auto& img : s.leaving) veska::image_forget(ui.tree, img.get());
    s.leaving.clear();
    // Themes are compared by name, so a changed theme that keeps its name is not taken up. The
    // finishing is done on a copy, which leaves the state's own theme as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    // Tag 2 is the picture-in-picture surface. It returns before the shortcuts and the main tree,
    // so neither is declared there.
    if (ui.surface_tag == 2) {
        pip_view(s, ui);
        return;
    }
    // Asked for again in each pass while a picture plays; a pause, the end of the file or sound
    // alone leaves the request out.
    const bool playing = s.player && s.loaded && !s.paused && !s.ended;
    if (playing && has_picture(s)) veska::keep_awake(ui);
    shortcuts(s, ui);
    const float w = std::max(ui.tree.viewport.x, 1.0f);
    const float h = std::max(ui.tree.viewport.y, 1.0f);
    // In a stack later children lie over earlier ones, so the order of the calls below is the
    // order of the layers: video, bar, next-up card, title, notice.
    veska::Node root = veska::container(ui, {.axis = veska::Axis::Stack, .width = w, .height = h, .bg = black}, 1);
    // Gives everything inside the root colours that suit a black ground, whatever theme the rest
    // of the desktop uses. The menus and toasts built after the root has ended lie outside this
    // area.
    veska::theme_area(ui, root, veska::theme_on_ground(ui.tree.theme, black, ink, "Videos on black"));
    veska::pointer_track(ui, root, veska::handler_fn(pointer_moved));
    video_area(s, ui, w, h);
    // An error hides the bar even though the player may still be set.
    if (s.player && s.error.empty() && controls_shown(s)) bar(s, ui);
    up_next_card(s, ui, w, h, panel(ui, {}, 0));
    if (controls_shown(s) && s.full && s.loaded) {
        veska::row(ui, panel(ui, {16, 16}, 0), 3);
        veska::text(ui, shown_title(s), {.nowrap = true, .ellipsis = veska::Ellipsis::End, .max_width = 620, .key = 1});
        veska::end(ui);
    }
    if (!s.notice.empty()) {
        // Centred by hand, since the width is fixed: in a window 960 wide it starts at 330.
        veska::row(ui, panel(ui, {(w - 300) / 2, 24}, 300), 4);
        veska::text(ui, s.notice, {.nowrap = true, .key = 1});
        veska::end(ui);
    }
    veska::end(ui);
    // Built after the root has ended, so it is not a layer of the stack. Its end() is called only
    // when the menu was opened.
    if (veska::context_menu(ui, s.menu == Menu_Set::Context, box(msg::Menu_Close{}), 0, 0x71B9)) {
        context_items(s, ui);
        veska::end(ui);
    }
    clear_dialog(s, ui);
    for (const Toast& t : s.toasts) {
        veska::Toast_Options o{.duration_ms = 5000, .key = toast_key_base + std::uint64_t(t.id)};
        if (t.action) {
            o.action = "Start Over";
            o.on_action = box(msg::Start_Over{t.id});
        }
        // The view does not remove a toast itself; it sends the id back when the toast is done,
        // and the entry is shown again in each pass until the state drops it.
        veska::toast(ui, t.text, box(msg::Toast_Done{t.id}), o);
    }
}

}  // namespace veska_videos
