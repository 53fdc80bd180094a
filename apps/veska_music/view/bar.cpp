// The playing bar along the bottom of every page: what plays (a click opens Now Playing),
// the transport buttons, the position slider with its times, and the volume with its mute.
#include <format>

#include "apps/veska_music/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_music {

namespace {

// Lays out the bar in three parts, with what plays on the left, the controls above the position
// slider in the middle, and the volume on the right. playing_bar opens the row and calls
// now_playing, transport and position in turn, each closing what it opens. The wording, the icon
// choices and whether Next is available come from bar_labels, which reads State and changes
// nothing. Clicks and slider moves go out as messages, so the bar shows their effect only once
// State has changed and it is built again.
Msg scrubbed(const veska::Ev<float>& ev) {
    return Msg(msg::Scrub{ev.value});
}
// Wired to the slider's on_commit, while scrubbed handles its changes, so moving along the song
// and the actual seek arrive as separate messages.
Msg sought(const veska::Ev<float>& ev) {
    return Msg(msg::Seek{ev.value});
}
Msg volume_set(const veska::Ev<float>& ev) {
    return Msg(msg::Set_Volume{ev.value});
}
// A plain function taking a float, to be handed to slider_options; it gives slider values the same
// form as the times on either side.
std::string clock_of(float v) {
    return clock_text(v);
}

// Null when the library has no entry for the current path, so callers must check. The pointer
// leads into s.lib.tracks and is good only until that array changes.
const Track* current_track(const State& s) {
    const auto it = s.lib.by_path.find(s.order.current);
    return it == s.lib.by_path.end() ? nullptr : &s.lib.tracks[static_cast<std::size_t>(it->second)];
}

void now_playing(State& s, veska::Ui& ui) {
    // The node is kept so that the whole row can be made clickable once its contents are in place.
    const veska::Node area = veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .width = 280}, 1);
    const Track* t = current_track(s);
    // Without a library entry the cover gets an empty art and an empty name.
    cover(s, ui, t ? std::string_view(t->art) : std::string_view(), Cover_Size::Small,
          t ? std::string_view(t->album) : std::string_view(), 52, 3);
    veska::column(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
    if (s.loaded && !s.order.current.empty() && t) {
        veska::text(ui, t->title,
                    {.nowrap = true, .ellipsis = veska::Ellipsis::End, .weight = veska::Font_Weight::Medium, .key = 1});
        veska::text(ui, t->artist,
                    {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                     .key = 2});
    } else if (s.loaded && !s.order.current.empty()) {
        // Something is loaded that the library doesn't know, so there is no title or artist and
        // the file's name stands in.
        veska::text(ui, file_stem(s.order.current), {.nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
    } else {
        veska::text(ui, "Not playing", {.muted = true, .key = 1});
    }
    veska::end(ui);
    veska::end(ui);
    veska::clickable(ui, area,
                     {.on_click = veska::box_msg(Msg(msg::Show{Show::Playing})), .label = "Show what's playing"});
}

void transport(State& s, veska::Ui& ui) {
    const Bar_Labels l = bar_labels(s);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
    veska::button(ui, l.shuffle, veska::box_msg(Msg(msg::Toggle_Shuffle{})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Shuffle, .icon_only = true,
                   .pressed = s.order.shuffle, .key = 1});
    veska::button(ui, "Previous", veska::box_msg(Msg(msg::Previous{})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Skip_Back, .icon_only = true, .key = 2});
    // The icon follows the label's text, so rewording "Pause" in bar_labels without changing this
    // comparison would leave the Play icon showing during playback.
    const veska::Node play = veska::button(
        ui, l.play, veska::box_msg(Msg(msg::Play_Pause{})),
        {.icon = l.play == "Pause" ? veska::Icon::Pause : veska::Icon::Play, .icon_only = true, .key = 3});
    veska::button_options(ui, play, {.icon_size = 22.0f});
    veska::button(ui, "Next", veska::box_msg(Msg(msg::Next{})),
                  {.variant = veska::Button_Variant::Ghost, .disabled = !l.next, .icon = veska::Icon::Skip_Forward,
                   .icon_only = true, .key = 4});
    // Shown as pressed for both repeat modes; the icon and the label tell One from All.
    veska::button(ui, l.repeat, veska::box_msg(Msg(msg::Cycle_Repeat{})),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = s.order.repeat == Repeat::One ? veska::Icon::Repeat_1 : veska::Icon::Repeat,
                   .icon_only = true, .pressed = s.order.repeat != Repeat::Off, .key = 5});
    veska::end(ui);
}

void position(State& s, veska::Ui& ui) {
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .width = 560}, 2);
    // While the user drags, this shows the time under the slider rather than the playing position.
    veska::text(ui, clock_text(s.scrubbing ? s.scrub_at : s.position),
                {.role = veska::Text_Role::Caption, .muted = true, .tabular = true, .key = 1});
    // The upper end is at least 1, so a duration of 0 still gives the slider a range with some
    // length.
    const veska::Node slider =
        veska::slider_track(ui, static_cast<float>(s.position), 0, static_cast<float>(std::max(s.duration, 1.0)),
                            veska::handler_fn(scrubbed),
                            {.flex = 1, .label = "Where you are in the song", .disabled = !s.loaded,
                             .on_commit = veska::handler_fn(sought), .key = 2});
    veska::slider_options(ui, slider, {}, clock_of);
    veska::text(ui, clock_text(s.duration), {.role = veska::Text_Role::Caption, .muted = true, .tabular = true, .key = 3});
    veska::end(ui);
}

}  // namespace

// Works out in one place what the controls say, from State alone.
Bar_Labels bar_labels(const State& s) {
    Bar_Labels l;
    l.shuffle = s.loaded && !s.playing_name.empty() ? std::format("Shuffle {}", s.playing_name) : "Shuffle";
    // Reads "Play" when nothing is loaded, when paused, and when playback has ended, even if
    // `paused` is false by then.
    l.play = s.loaded && !s.paused && !s.ended ? "Pause" : "Play";
    // Only peeks, so asking whether a next song exists doesn't move the order.
    l.next = s.loaded && !order_peek(s.order).empty();
    l.repeat = s.order.repeat == Repeat::All   ? "Repeat: the list"
               : s.order.repeat == Repeat::One ? "Repeat: this song"
                                               : "Repeat";
    // Muting wins over the level: muted at 80 still shows Volume_X. Otherwise 49 shows Volume_1
    // and 50 shows Volume_2.
    l.volume = s.muted || s.volume <= 0 ? veska::Icon::Volume_X
               : s.volume < 50          ? veska::Icon::Volume_1
                                        : veska::Icon::Volume_2;
    return l;
}

void playing_bar(State& s, veska::Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui,
               {.gap = veska::Space_Token::lg,
                .padding = 12.0f,
                .align = veska::Align::Center,
                .height = playing_bar_height,
                .bg = th.color.surface},
               2);
    now_playing(s, ui);
    // The middle part takes the width left between the fixed 280 and 200 of its neighbours.
    veska::column(ui, {.gap = 4.0f, .align = veska::Align::Center, .flex = 1}, 2);
    transport(s, ui);
    position(s, ui);
    veska::end(ui);
    veska::row(ui, {.justify = veska::Justify::End, .width = 200}, 3);
    // The slider keeps showing s.volume while muted, so the level stays visible; the icon and its
    // pressed state show the mute.
    veska::slider(ui, static_cast<float>(s.volume), 0, 100, veska::handler_fn(volume_set),
                  {.width = 180, .size = veska::Slider_Size::Large, .icon = bar_labels(s).volume, .label = "Volume",
                   .on_icon = veska::box_msg(Msg(msg::Toggle_Mute{})), .icon_label = "Mute", .icon_pressed = s.muted,
                   .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_music
