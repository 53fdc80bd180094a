// The inspector beside the viewer: the selected clip's picture, fades, colour and effects,
// sound, speed and keyframes. It only reads the state; every control sends a message.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/view/inspector_rows.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using F = Fx_Field;
using veska::Ui;
using videocore::Clip;

// The tag is the `Fx_Field` that `slider_row` put on the slider, so one handler serves all its
// rows. The false marks a change within a gesture that `commit_msg` will close; switches and
// choices send true because one click is the whole change.
Msg live_msg(const veska::Ev<float>& e) {
    return msg::Fx_Set{Fx_Field(e.tag), e.value, false};
}
Msg commit_msg(const veska::Ev<float>&) {
    return msg::Fx_Commit{};
}
// `Fx_Set` carries a float whatever the field, so on and off travel as 1 and 0.
Msg switch_msg(const veska::Ev<bool>& e) {
    return msg::Fx_Set{Fx_Field(e.tag), e.value ? 1.f : 0.f, true};
}
// Sends the index of the choice, not its words, so a list's order is part of its meaning to
// whoever handles the field.
Msg choice_msg(const veska::Ev<std::int64_t>& e) {
    return msg::Fx_Set{Fx_Field(e.tag), float(e.value), true};
}
// The colour looks: the tenth entry, "Your own", sends nothing new.
Msg colour_look_msg(const veska::Ev<std::int64_t>& e) {
    if (e.value < 0 || e.value > 8) return msg::Nothing{};
    return msg::Fx_Set{Fx_Field::Colour_Look, float(e.value), true};
}
Msg ease_msg(const veska::Ev<std::int64_t>& e) {
    return msg::Key_Ease_Pick{int(e.value)};
}

}  // namespace

namespace insp {

std::string round_pct(float v) {
    return std::format("{}%", int(100 * v + 0.5f));
}
// Drops the fraction instead of rounding: 0.256 gives "25%".
std::string cut_pct(float v) {
    return std::format("{}%", int(100 * v));
}
// Keeps the sign even for plus and cuts towards zero: 0.256 gives "+25", −0.256 gives "-25" and 0
// gives "+0".
std::string signed_pct(float v) {
    return std::format("{:+}", int(100 * v));
}
// Takes seconds, so callers divide the clip's microseconds by 1e6 first.
std::string seconds(double v) {
    return std::format("{:.1f} s", v);
}

void heading(Ui& ui, std::string_view text, std::uint64_t key) {
    veska::text(ui, text, {.weight = veska::Font_Weight::Semibold, .key = key});
}
void note(Ui& ui, std::string_view text, std::uint64_t key, float size) {
    veska::text(ui, text, {.size = size, .muted = true, .key = key});
}

// The field does two jobs: it makes the row's key and, as the slider's tag, tells `live_msg` what
// to set. `row_key` adds 256, which keeps these rows clear of the small keys given by hand to
// headings and buttons; the same field twice in one parent would clash.
void slider_row(Ui& ui, std::string_view label, F field, std::string_view value_text, float value, float min, float max,
                float step) {
    veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, row_key(field));
    veska::text(ui, label, {.size = 12, .nowrap = true, .width = 84, .key = 1});
    veska::slider(ui, value, min, max, veska::handler_fn<Msg>(live_msg),
                  {.step = step,
                   .flex = 1,
                   .label = label,
                   .on_commit = veska::handler_fn<Msg>(commit_msg),
                   .tag = std::uint64_t(field),
                   .key = 2});
    veska::text(ui, value_text, {.size = 11, .nowrap = true, .width = 44, .key = 3});
    veska::end(ui);
}

void switch_row(Ui& ui, std::string_view label, F field, bool on) {
    veska::row(ui, {.align = veska::Align::Center}, row_key(field));
    veska::toggle(ui, on, label, veska::handler_fn<Msg>(switch_msg), {.tag = std::uint64_t(field), .key = 1});
    veska::end(ui);
}

// With an empty label no text is drawn, and the control takes its name from `FX_NAMES` instead, so
// that table must be in the order of `Fx_Field`.
void choice_row(Ui& ui, std::string_view label, std::span<const std::string_view> choices, std::int64_t selected,
                F field) {
    veska::column(ui, {.gap = veska::Space{2}}, row_key(field));
    if (!label.empty()) veska::text(ui, label, {.size = 12, .key = 1});
    veska::segmented(
        ui, selected, choices, veska::handler_fn<Msg>(choice_msg),
        {.label = label.empty() ? FX_NAMES[std::size_t(field)] : label, .tag = std::uint64_t(field), .key = 2});
    veska::end(ui);
}

void button(Ui& ui, std::string_view label, Msg m, std::uint64_t key, std::string_view tip, bool disabled,
            veska::Icon icon) {
    const veska::Node b = veska::button(ui, label, veska::box_msg(std::move(m)),
                                        {.variant = veska::Button_Variant::Secondary,
                                         .disabled = disabled,
                                         .icon = icon,
                                         .size = veska::Button_Size::Small,
                                         .key = key});
    if (!tip.empty()) veska::tooltip(ui, b, tip);
}

static double timeline_seconds(const Clip& c) {
    return double(videocore::clip_length(c)) / 1e6;
}

// Another clip on the track ends within half a frame of this one's start.
static bool has_clip_before(const State& s, const Clip& c) {
    // Half a frame of slack on either side, so a small gap or overlap still counts as joined. With
    // a frame of 40000 µs, a clip that ends 15000 µs before this one's start counts and one that
    // ends 25000 µs before doesn't.
    const Time half = videocore::frame_length(s.project) / 2;
    return std::any_of(s.project.clips->begin(), s.project.clips->end(), [&](const Clip& o) {
        return o.id != c.id && o.track == c.track && std::llabs(videocore::clip_end(o) - c.at) <= half;
    });
}

// Works the choice back from the start and end pictures, as an index into the `kinds` list of
// `picture_section`. A shrinking scale is tested first: 1.2 to 1 gives 1, "Zoom out". At equal
// scales, a start at 0.1 and an end at −0.1 give 2, "Pan right", and the reverse gives 3. Sideways
// moves of 0.01 or less don't count, and what matches nothing is 0, "Zoom in".
static std::int64_t kb_choice(const videocore::Look& l) {
    const float fs = l.kb_from.scale, ts = l.kb_to.scale;
    if (fs > ts) return 1;
    if (l.kb_from.pos[0] - l.kb_to.pos[0] > 0.01f) return 2;
    if (fs == ts && l.kb_to.pos[0] - l.kb_from.pos[0] > 0.01f) return 3;
    return 0;
}

void keys_row(const State& s, Ui& ui, const Clip& c, std::uint64_t key) {
    veska::column(ui, {.gap = veska::Space{4}}, key);
    heading(ui, c.key_count > 0 ? std::format("Keyframes ({})", c.key_count) : std::string("Move it over time"), 1);
    // The index of the keyframe at the playhead, negative when there is none; the button's words,
    // Remove and the easing row all hang on it.
    const std::ptrdiff_t here = key_at_playhead(s, c);
    veska::row(ui, {.gap = veska::Space{4}}, 2);
    button(ui, here >= 0 ? "\u25c6 Here" : "\u25c6 Keyframe Here", msg::Key_Here{}, 1,
           "Keeps where it is and its size here. Move the playhead, change them, and it moves there smoothly "
           "(Shift+K)");
    if (c.key_count > 0) {
        button(ui, "\u25c0", msg::Key_Jump{-1}, 2, "The keyframe before");
        button(ui, "\u25b6", msg::Key_Jump{1}, 3, "The keyframe after");
        if (here >= 0) button(ui, "Remove", msg::Key_Remove{}, 4);
        button(ui, "Clear", msg::Keys_Clear{}, 5, "Takes all its keyframes away; it stays as it is at the playhead");
    }
    veska::end(ui);
    // Above 0, not from 0: the easing belongs to the way from the keyframe before, and the first
    // keyframe has none before it.
    if (here > 0) {
        static constexpr std::string_view eases[] = {"Smooth", "Steady", "Speeds up", "Slows down", "Jump"};
        veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, 3);
        veska::text(ui, "How it gets here", {.size = 12, .key = 1});
        // The stored ease is cast straight to an index, so `eases` must keep the order of the
        // enum; `ease_msg` sends the picked index back the same way.
        veska::select(ui, std::int64_t(c.keys[std::size_t(here)].ease), eases, veska::handler_fn<Msg>(ease_msg),
                      {.width = 150, .label = "How it gets here from the keyframe before", .key = 2});
        veska::end(ui);
    }
    if (c.key_count > 0) note(ui, "Changing it here sets the keyframe at the playhead.", 4);
    veska::end(ui);
}

// Shows one of four states, tested in this order: following now, waiting for a click in the
// picture, not following yet, and already followed. The running work comes first because it must
// offer Stop whether or not the clip has a follow from before.
void follow_row(const State& s, Ui& ui, const Clip& c, std::uint64_t key) {
    const bool following = s.follow_clip == std::int64_t(c.id);
    // With no follow, no work under way and no video under the clip at the playhead, there is
    // nothing it could follow, so the row is left out.
    if (!c.follow && !following && !video_under(s, c, s.playhead)) return;
    veska::column(ui, {.gap = veska::Space{4}}, key);
    heading(ui, "Follow something", 1);
    if (following) {
        veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, 2);
        veska::text(ui, std::format("Following\u2026 {}%", s.follow_pct), {.size = 12, .key = 1});
        button(ui, "Stop", msg::Track_Stop{}, 2);
        veska::end(ui);
    } else if (s.follow_pick == c.id) {
        veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, 3);
        veska::text(ui, "Click what it should follow, in the picture.", {.size = 12, .key = 1});
        button(ui, "Cancel", msg::Track_Stop{}, 2);
        veska::end(ui);
    } else if (!c.follow) {
        // This clip's own run was handled above, so a `follow_clip` other than 0 here means
        // another clip is being followed; the button waits for that to end.
        button(ui, "Follow Something\u2026", msg::Follow_Pick{}, 4,
               "Then click something in the picture (a person, a car): this follows it as it moves and as the camera "
               "does",
               s.follow_clip != 0);
    } else {
        note(
            ui,
            "It follows something in the video. Drag it to place it: it keeps following. Went wrong somewhere? Put the "
            "playhead there and Follow Again From Here.",
            5);
        veska::row(ui, {.gap = veska::Space{4}}, 6);
        button(ui, "Follow Again From Here\u2026", msg::Follow_Pick{}, 1,
               "Click the thing again: it's followed from the playhead on, and what's before is kept");
        button(ui, "Stop Following", msg::Follow_Stop{}, 2);
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace insp

namespace {

using namespace insp;

void picture_section(const State& s, Ui& ui, const Clip& c) {
    const videocore::Look& l = c.look;
    // Size, place, turn and opacity are shown from this `Key`, because keyframes can change them
    // over time. Fit, flips, crop and the zoom and pan settings are read from the clip's look
    // itself.
    const videocore::Key at = picture_now(s, c);
    heading(ui, "Picture", 10);
    static constexpr std::string_view fits[] = {"Fit", "Fill"};
    choice_row(ui, {}, fits, std::int64_t(l.fit), F::Fit);
    slider_row(ui, "Size", F::Scale, round_pct(at.scale), at.scale, 0.1f, 4);
    slider_row(ui, "Across", F::Pos_X, signed_pct(at.pos[0]), at.pos[0], -1, 1);
    slider_row(ui, "Up and down", F::Pos_Y, signed_pct(at.pos[1]), at.pos[1], -1, 1);
    // The angle is in degrees and moves by whole ones; the words cut any fraction off.
    slider_row(ui, "Turn", F::Rotate, std::format("{}\u00b0", int(at.rotate)), at.rotate, -180, 180, 1);
    switch_row(ui, "Flip left to right", F::Flip_X, l.flip_x);
    switch_row(ui, "Flip upside down", F::Flip_Y, l.flip_y);
    slider_row(ui, "Opacity", F::Opacity, round_pct(at.opacity), at.opacity, 0, 1);
    keys_row(s, ui, c, 6);
    follow_row(s, ui, c, 9);
    const veska::Node zoom = veska::button(ui, "Zoom In Here\u2026", veska::box_msg(Msg(msg::Zoom_Pick{})),
                                           {.variant = veska::Button_Variant::Secondary,
                                            .disabled = s.zoom_clip != 0,
                                            .icon = veska::Icon::Zoom_In,
                                            .size = veska::Button_Size::Small,
                                            .key = 14});
    veska::tooltip(
        ui, zoom,
        "Then drag a box round part of the picture: it zooms in on it and back out (the whole clip, with the "
        "playhead at its start)");
    heading(ui, "Crop", 11);
    // The crop is stored left, top, right, bottom, while the rows go left, right, top, bottom;
    // hence the indexes 0, 2, 1, 3. The limit of 0.45 a side leaves at least a tenth of the
    // picture between two opposite edges.
    slider_row(ui, "Left", F::Crop_L, cut_pct(l.crop[0]), l.crop[0], 0, 0.45f);
    slider_row(ui, "Right", F::Crop_R, cut_pct(l.crop[2]), l.crop[2], 0, 0.45f);
    slider_row(ui, "Top", F::Crop_T, cut_pct(l.crop[1]), l.crop[1], 0, 0.45f);
    slider_row(ui, "Bottom", F::Crop_B, cut_pct(l.crop[3]), l.crop[3], 0, 0.45f);
    heading(ui, "Zoom and pan", 12);
    switch_row(ui, "Moves across the clip", F::Kb, l.kb);
    if (l.kb) {
        static constexpr std::string_view kinds[] = {"Zoom in", "Zoom out", "Pan right", "Pan left"};
        choice_row(ui, {}, kinds, kb_choice(l), F::Kb_Kind);
    }
    // A transition needs a clip to come from, so the choice is offered just when one joins this
    // clip's start on the same track.
    if (has_clip_before(s, c)) {
        heading(ui, "Transition in", 13);
        // Uses the shared `choice_msg`, so the tag must name the field, and the index is the
        // `Transition_Kind` in the order of `TRANSITION_NAMES`.
        veska::select(
            ui, std::int64_t(c.transition), videocore::TRANSITION_NAMES, veska::handler_fn<Msg>(choice_msg),
            {.width = 306, .label = "Transition in", .tag = std::uint64_t(F::Tr_Kind), .key = row_key(F::Tr_Kind)});
        if (c.transition != videocore::Transition_Kind::None) {
            // Stored in microseconds, shown and sent in seconds: 500000 becomes 0.5.
            const float len = float(double(c.transition_len) / 1e6);
            slider_row(ui, "Length", F::Tr_Len, seconds(len), len, 0.2f, 3);
        }
    }
}

void timing_section(Ui& ui, const Clip& c) {
    heading(ui, "Fades", 20);
    // Each fade may take up to half the clip, so that the two can't overlap, and at most 5 s: a
    // clip of 6 s allows 3, one of 20 s allows 5.
    const float most = float(std::min(5.0, timeline_seconds(c) / 2));
    const float in = float(double(c.fade_in) / 1e6), out = float(double(c.fade_out) / 1e6);
    slider_row(ui, "Fade in", F::Fade_In, seconds(in), in, 0, most);
    slider_row(ui, "Fade out", F::Fade_Out, seconds(out), out, 0, most);
}

void colour_section(Ui& ui, const Clip& c) {
    const videocore::Look& l = c.look;
    heading(ui, "Colour", 30);
    static constexpr std::string_view looks[] = {
        "None", "Warm", "Cool", "Punchy", "Faded", "Vintage", "Film", "Black and white", "Old photo", "Your own"};
    const auto [named, matches] = videocore::colour_look_of(l);
    // When the settings match a named look, the list is cut to nine entries and "Your own" isn't
    // offered. Otherwise all ten are there with the last one, index 9, selected. The named look is
    // cast to an index, so `looks` must follow its enum.
    veska::select(ui, matches ? std::int64_t(named) : 9, std::span(looks, matches ? 9 : 10),
                  veska::handler_fn<Msg>(colour_look_msg),
                  {.width = 306, .label = "Look", .key = row_key(F::Colour_Look)});
    slider_row(ui, "Brightness", F::Bright, signed_pct(l.bright), l.bright, -1, 1);
    slider_row(ui, "Contrast", F::Contrast, signed_pct(l.contrast), l.contrast, -1, 1);
    slider_row(ui, "Saturation", F::Saturation, signed_pct(l.saturation), l.saturation, -1, 1);
    slider_row(ui, "Warmth", F::Warmth, signed_pct(l.warmth), l.warmth, -1, 1);
    switch_row(ui, "Black and white", F::Bw, l.bw);
    slider_row(ui, "Faded", F::Fade, round_pct(l.fade), l.fade, 0, 1);
    slider_row(ui, "Film", F::Film, round_pct(l.film), l.film, 0, 1);
    slider_row(ui, "Vignette", F::Vignette, round_pct(l.vignette), l.vignette, 0, 1);
    slider_row(ui, "Grain", F::Grain, round_pct(l.grain), l.grain, 0, 1);
    heading(ui, "Effects", 31);
    slider_row(ui, "Blur", F::Blur, cut_pct(l.blur), l.blur, 0, 1);
    switch_row(ui, "Green screen", F::Key, l.key);
    // The screen's colour and edges matter just while the green screen is on, so their rows come
    // and go with the switch.
    if (l.key) {
        static constexpr std::string_view screens[] = {"Green", "Blue"};
        choice_row(ui, {}, screens, l.key_blue ? 1 : 0, F::Key_Blue);
        slider_row(ui, "How much", F::Key_Tol, cut_pct(l.key_tol), l.key_tol, 0, 1);
        slider_row(ui, "Soft edge", F::Key_Soft, cut_pct(l.key_soft), l.key_soft, 0, 1);
    }
}

// `track` may be null, which `inspector_body` allows; the quieter switch is then left out. That
// switch shows the track's setting, not the clip's, which is why its words name the track.
void sound_section(const State& s, Ui& ui, const Clip& c, const videocore::Track* track) {
    heading(ui, "Sound", 40);
    slider_row(ui, "Volume", F::Volume, std::format("{:+.1f} dB", c.volume_db), c.volume_db, -30, 12, 0.5f);
    switch_row(ui, "Mute", F::Mute, c.muted);
    switch_row(ui, "Clean up hiss and hum", F::Clean, c.clean);
    veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, 41);
    // Disabled while any clip is being measured, since `normalise_clip` holds a single clip, with
    // 0 for none. The spinner shows just on the clip it names.
    button(ui, "Normalise", msg::Normalise{}, 1, "Set its volume so it plays at \u221214 LUFS, as YouTube does",
           s.normalise_clip != 0);
    if (s.normalise_clip == std::int64_t(c.id)) veska::spinner(ui, 14, "Measuring", 2);
    veska::end(ui);
    if (track && track->kind == videocore::Track_Kind::Audio) {
        switch_row(ui, std::format("Quieter when people talk (all of {})", track->name), F::Duck, track->duck);
        note(ui, "For music: it goes down while the other tracks have talking on them, and back up after.", 42);
    }
}

void speed_section(const State& s, Ui& ui, const Clip& c, const videocore::Track* track) {
    // A held frame has no speed or direction to change, so the section ends here with a note.
    if (c.hold) {
        heading(ui, "Still", 50);
        note(ui, "One frame of the video, held. Drag its end on the timeline to hold it longer.", 51, 12);
        return;
    }
    heading(ui, "Speed", 50);
    static constexpr std::string_view rates[] = {"\u00bc\u00d7",  "\u00bd\u00d7", "1\u00d7",
                                                 "1\u00bd\u00d7", "2\u00d7",      "4\u00d7"};
    static constexpr float values[] = {0.25f, 0.5f, 1, 1.5f, 2, 4};
    // Compared below with a tolerance of 0.01, so a factor that isn't exactly one of the listed
    // values still lights its button.
    const float speed = float(videocore::speed_factor(c));
    std::int64_t picked = 2;
    for (std::size_t i = 0; i < std::size(values); ++i)
        if (std::fabs(values[i] - speed) <= 0.01f) picked = std::int64_t(i);
    // Sends the speed itself instead of the index, so `choice_msg` won't do here and no tag is
    // needed. The table `v` must match `values` and `rates` entry for entry: index 1 sends 0.5.
    // The clamp keeps an odd index inside the table.
    veska::segmented(ui, picked, rates, veska::handler_fn<Msg>(+[](const veska::Ev<std::int64_t>& e) -> Msg {
                         static constexpr float v[] = {0.25f, 0.5f, 1, 1.5f, 2, 4};
                         return msg::Fx_Set{Fx_Field::Speed, v[std::clamp<std::int64_t>(e.value, 0, 5)], true};
                     }),
                     {.label = "Speed", .key = row_key(F::Speed)});
    if (speed != 1) note(ui, "The sound keeps its pitch.", 52);
    switch_row(ui, "Backwards", F::Reverse, c.reverse);
    button(ui, "Backwards copy after it", msg::Boomerang_Sel{}, 53,
           "Plays it, then plays it back to where it began, then carries on (Ctrl+Shift+D)");
    // Clips on sound tracks reach this section too, but have no frame to freeze or steady.
    if (track && track->kind == videocore::Track_Kind::Video) {
        heading(ui, "Freeze frame", 54);
        button(ui, "Freeze This Frame", msg::Freeze_Here{}, 55,
               "Holds the frame at the playhead for 2 seconds, then the video carries on (Shift+F)");
        heading(ui, "Shaky?", 56);
        // While this clip is being steadied, its progress and Stop take the button's place.
        // `steady_pct` runs to 100, the bar to 1. With another clip in work the button stays,
        // disabled.
        if (s.steady_clip == std::int64_t(c.id)) {
            veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, 57);
            veska::text(ui, std::format("Steadying\u2026 {}%", s.steady_pct), {.size = 12, .key = 1});
            veska::progress(ui, float(s.steady_pct) / 100, "Steadying", 0, 1, false, 2);
            button(ui, "Stop", msg::Steady_Stop{}, 3);
            veska::end(ui);
        } else {
            button(ui, "Steady It", msg::Steady_Start{}, 58,
                   "Takes the shake out of a handheld video: makes a steady copy of the part it uses",
                   s.steady_clip != 0);
        }
    }
}

std::string clip_name(const State& s, const Clip& c, const videocore::Media* m) {
    if (c.title) {
        const videocore::Title* t = videocore::find_title(s.project, c.title);
        // A range test on the enum: the styles from `Blur` to `Colour` must stay next to each
        // other for these clips to go by their style's name. Other titles, and a title that can't
        // be found, are called "Title".
        if (t && t->style >= videocore::Title_Style::Blur && t->style <= videocore::Title_Style::Colour)
            return std::string(videocore::TITLE_STYLE_NAMES[std::size_t(t->style)]);
        return "Title";
    }
    // `m` is null when the clip's media isn't found, and a name may be empty; both give "Clip".
    return m && !m->name.empty() ? m->name : "Clip";
}

}  // namespace

// Picks the sections by the kind of clip: titles first, then clips on a sound track or with no
// track found, then pictures and videos. The file warning comes before them all, so it shows for
// sound as well as video.
void inspector_body(State& s, Ui& ui, const Clip& c, const videocore::Media* m, const videocore::Track* track) {
    if (!c.title && m) {
        const auto it = s.items.find(m->id);
        // Media without an entry in `s.items` gives no warning. A missing file is tested first and
        // also decides the heading, so one that is both missing and too short is reported as
        // missing.
        if (it != s.items.end() && (it->second->missing || clip_lacks_footage(it->second.get(), c))) {
            heading(ui,
                    it->second->missing ? "Its file isn't where it was:" : "Its file is shorter than this clip:", 1);
            note(ui, home_words(m->path), 2, 12);
            button(ui, "Find the File\u2026", msg::Find_File{m->id}, 3, {}, false, veska::Icon::Search);
        }
    }
    if (c.title) {
        // If the title can't be found its sections are skipped, but the fades still show, as they
        // belong to the clip.
        if (const videocore::Title* t = videocore::find_title(s.project, c.title)) title_sections(s, ui, c, *t);
        timing_section(ui, c);
        return;
    }
    if (!track || track->kind == videocore::Track_Kind::Audio) {
        sound_section(s, ui, c, track);
        timing_section(ui, c);
        speed_section(s, ui, c, track);
        return;
    }
    picture_section(s, ui, c);
    timing_section(ui, c);
    colour_section(ui, c);
    // A still picture has no speed, so this is for video media alone.
    if (m && m->kind == videocore::Media_Kind::Video) speed_section(s, ui, c, track);
}

void inspector_view(State& s, Ui& ui, float width, float height) {
    // With several clips selected, the panel shows the first of them. Nothing selected, or an id
    // no longer in the project, draws nothing; the return comes before any container is opened, so
    // the opens and ends stay paired.
    const Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c) return;
    // A media id of 0 means the clip has none, so it isn't looked up.
    const videocore::Media* m = c->media ? videocore::find_media(s.project, c->media) : nullptr;
    const videocore::Track* track = videocore::find_track(s.project, c->track);
    const veska::Node panel = veska::container(
        ui, {.padding = veska::Space{8}, .width = width, .height = height, .bg = ui.tree.theme.color.surface}, 6);
    veska::set_name(ui.tree, panel, "Inspector");
    veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center, .height = 34}, 1);
    veska::text(ui, clip_name(s, *c, m),
                {.nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .weight = veska::Font_Weight::Semibold,
                 .flex = 1,
                 .key = 1});
    // Reset is about the look, so titles and clips on sound tracks don't get it.
    if (!c->title && track && track->kind == videocore::Track_Kind::Video)
        button(ui, "Reset", msg::Fx_Reset{}, 2, "Put its look back as it came");
    veska::end(ui);
    // The scroll starts below the name's row, which therefore stays in sight while the sections
    // move.
    veska::scroll(ui, {.gap = veska::Space{6}, .flex = 1, .gutter = true}, 2);
    inspector_body(s, ui, *c, m, track);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_clips
