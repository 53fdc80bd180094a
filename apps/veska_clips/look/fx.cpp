// The inspector's edits: one message carries every field's value; a slider's stream of
// values is one undo step, a switch or a choice one step a click. Also flips, the look put
// back as it came, and the loudness answer.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/videocore/edit/links.hpp"
#include "apps/videocore/edit/timing.hpp"
#include "apps/videocore/look/looks.hpp"

namespace veska_clips {

using F = Fx_Field;
using videocore::Clip;
using videocore::Look;
using videocore::Media_Kind;
using videocore::Rgba;
using videocore::Title;
using videocore::Title_Anim;
using videocore::Title_Style;
using videocore::Track_Kind;

// The names given to the edits, looked up by the number of the Fx_Field, so the order here must
// follow the enum exactly. Fields that belong to one control share a name, such as the two for
// Position. A missing entry still compiles: the rest shift up and the last name is left empty.
const std::array<std::string_view, 67> FX_NAMES{"Fit or Fill",
                                                "Position",
                                                "Position",
                                                "Size",
                                                "Turn",
                                                "Flip",
                                                "Flip",
                                                "Crop",
                                                "Crop",
                                                "Crop",
                                                "Crop",
                                                "Opacity",
                                                "Fade In",
                                                "Fade Out",
                                                "Zoom and Pan",
                                                "Zoom and Pan",
                                                "Brightness",
                                                "Contrast",
                                                "Saturation",
                                                "Warmth",
                                                "Black and White",
                                                "Blur",
                                                "Green Screen",
                                                "Green Screen",
                                                "Green Screen",
                                                "Green Screen",
                                                "Colour Look",
                                                "Fade",
                                                "Film Look",
                                                "Vignette",
                                                "Grain",
                                                "Quieter When People Talk",
                                                "Clean Up Hiss",
                                                "Volume",
                                                "Mute",
                                                "Speed",
                                                "Backwards",
                                                "Transition",
                                                "Transition",
                                                "Title Style",
                                                "Title Font",
                                                "Title Size",
                                                "Title Colour",
                                                "Title Outline",
                                                "Title Box",
                                                "Title Alignment",
                                                "Title Animation",
                                                "Title Position",
                                                "Title Position",
                                                "Bubble Colour",
                                                "Bubble Tail",
                                                "Title Tilt",
                                                "Title Shake",
                                                "Blur or Pixelate",
                                                "Size",
                                                "Size",
                                                "Strength",
                                                "Shape",
                                                "Thickness",
                                                "Outline Colour",
                                                "Shape Animation",
                                                "Spotlight Animation",
                                                "Card Colour",
                                                "Card Colour",
                                                "Card Blend",
                                                "Timer Counts",
                                                "Timer Tenths"};

namespace {

// The choices in the order the field numbers them: 0 is Draw and 3 is None. The order is this
// table's own, so the value can't be cast straight to Title_Anim as T_Anim does.
constexpr std::array<Title_Anim, 4> shape_anims{Title_Anim::Draw, Title_Anim::Fade, Title_Anim::Pop, Title_Anim::None};
// The part of the picture shown at the start and at the end of a slow move, each a position and a
// zoom.
struct Kb_Preset {
    videocore::Frame_Pos from, to;
};
// The first preset zooms in from the whole picture to 1.12 and the second is the same move
// backwards. The last two hold the zoom at 1.1 and slide from one side to the other, in opposite
// directions.
constexpr std::array<Kb_Preset, 4> kb_presets{{{{{0, 0}, 1}, {{0.015f, -0.01f}, 1.12f}},
                                               {{{0.015f, -0.01f}, 1.12f}, {{0, 0}, 1}},
                                               {{{0.04f, 0}, 1.1f}, {{-0.04f, 0}, 1.1f}},
                                               {{{-0.04f, 0}, 1.1f}, {{0.04f, 0}, 1.1f}}}};

// The value cut toward zero to a whole number, kept within 0 … k.
std::size_t pick(float v, std::size_t k) {
    // Makes a value from a message fit to index a table that has k + 1 entries. With k = 5, 2.9
    // gives 2 and 7 gives 5, while negative values, NaN and both infinities give 0.
    const double n = std::trunc(double(v));
    return n <= 0 || !std::isfinite(n) ? 0 : std::size_t(std::min(n, double(k)));
}
// Unlike pick, this keeps negative and too large numbers, so the caller can tell them from a real
// choice and ignore them. The clamp comes before the cast because a float too large for long has
// no defined result; NaN and the infinities give 0.
long whole(float v) {
    return std::isfinite(v) ? long(std::trunc(std::clamp(double(v), -1e9, 1e9))) : 0;
}

// Relies on the order of the enum: T_Style must stay the first title field, and whatever comes
// after it is taken for one too.
bool title_field(F f) {
    return f >= F::T_Style;
}
// The title fields whose change is the style's look new titles take.
bool style_look_field(F f) {
    // Position and tail are left out: changing them doesn't make this title the model for its
    // style.
    return title_field(f) && f != F::T_Pos_X && f != F::T_Pos_Y && f != F::T_Tail;
}

// The transitions of the selection, each clip with its partners once.
std::string transitions(State& s, std::size_t kind_index) {
    const auto kind =
        videocore::Transition_Kind(std::min<std::size_t>(kind_index, videocore::TRANSITION_NAMES.size() - 1));
    // Reads the front of the selection, so the selection must not be empty; fx_set makes sure of
    // that before it gets here.
    const Clip* first = videocore::find_clip(s.project, s.sel.front());
    // The length for clips that have no transition yet. If the first clip has one of 0.5 seconds,
    // the others without one get 0.5 seconds as well; if it has none, they get one second.
    const Time fallback = first && first->transition_len > 0 ? first->transition_len : 1'000'000;
    // Collects clips already dealt with through a partner. When a video and its linked sound are
    // both selected, the second is skipped, so they count as one in tried and in the notice.
    std::vector<std::uint32_t> reached;
    int tried = 0, done_count = 0;
    for (std::uint32_t id : s.sel) {
        const Clip* c = videocore::find_clip(s.project, id);
        if (!c || std::find(reached.begin(), reached.end(), id) != reached.end()) continue;
        const std::uint32_t one[] = {id};
        for (std::uint32_t g : videocore::with_links(s.project, one)) reached.push_back(g);
        ++tried;
        // A clip that already has a transition keeps its length when the kind changes.
        const Time len = c->transition_len > 0 ? c->transition_len : fallback;
        if (videocore::set_transition(s.project, id, kind, len) == videocore::Edit_Result::Done) ++done_count;
    }
    // Nothing could be set, so the notice gives the reason, worded for one clip or for several.
    if (done_count == 0)
        return tried > 1 ? "None of those has a clip just before it, ending where it starts."
                         : "A transition needs a clip just before this one, ending where it starts.";
    // A single clip or a removal that worked needs no words. For several the notice gives the
    // count: with 3 tried and 2 set it says "into 2 of them".
    if (tried > 1 && kind != videocore::Transition_Kind::None) {
        const std::string_view name = videocore::TRANSITION_NAMES[std::size_t(kind)];
        return done_count < tried
                   ? std::format("{} into {} of them (the ones with a clip just before).", name, done_count)
                   : std::format("{} into all {}.", name, done_count);
    }
    return {};
}

// One field applied to the first selected clip; the notice it brings, if any.
std::string apply(State& s, std::uint32_t id, F field, float v) {
    // The clip must exist, as fx_set has checked. Picture fields, speed, transitions and ducking
    // return from the first switch; title fields are dealt with next; what is left is written to
    // the clip or its look at the end.
    const Clip& c0 = *videocore::find_clip(s.project, id);
    const bool on = v != 0;
    // Changes one value of the picture as it is now: reads the whole key, lets the caller alter
    // one part and writes it all back, so the other parts keep their values. When picture_set
    // turns it down, the given text becomes the notice.
    auto place = [&](auto change, std::string_view refused) -> std::string {
        videocore::Key k = picture_now(s, c0);
        change(k);
        return picture_set(s, id, k) ? std::string() : std::string(refused);
    };
    constexpr std::string_view clip_keyed = "Put the playhead on the clip to change it there (it has keyframes).";
    constexpr std::string_view title_keyed = "Put the playhead on the title to change it there (it has keyframes).";
    switch (field) {
        case F::Pos_X:
            return place([&](videocore::Key& k) { k.pos[0] = v; }, clip_keyed);
        case F::Pos_Y:
            return place([&](videocore::Key& k) { k.pos[1] = v; }, clip_keyed);
        case F::Scale:
            return place([&](videocore::Key& k) { k.scale = v; }, clip_keyed);
        case F::Rotate:
            return place([&](videocore::Key& k) { k.rotate = v; }, clip_keyed);
        case F::Opacity:
            return place([&](videocore::Key& k) { k.opacity = v; }, clip_keyed);
        case F::T_Pos_X:
            // On a clip without a title this does nothing and brings no notice.
            return c0.title ? place([&](videocore::Key& k) { k.pos[0] = v; }, title_keyed) : std::string();
        case F::T_Pos_Y:
            return c0.title ? place([&](videocore::Key& k) { k.pos[1] = v; }, title_keyed) : std::string();
        case F::Speed: {
            const std::uint32_t one[] = {id};
            // The speed is set even if the clip then lacks room; the result says when it was
            // shortened, and that becomes the notice.
            const auto r = videocore::set_speed(s.project, one, v);
            return r.result == videocore::Edit_Result::Done && r.shortened
                       ? "At that speed it's longer than the room it has, so it ends where the next clip starts."
                       : "";
        }
        case F::Reverse: {
            const std::uint32_t one[] = {id};
            videocore::set_reverse(s.project, one, on);
            return {};
        }
        case F::Tr_Kind:
            return transitions(s, pick(v, videocore::TRANSITION_NAMES.size() - 1));
        case F::Tr_Len:
            // Goes over the whole selection, not just the first clip, and changes the length where
            // there is a transition already. The value is in seconds and times are in
            // microseconds, so 0.5 becomes 500,000.
            for (std::uint32_t sid : s.sel)
                if (const Clip* c = videocore::find_clip(s.project, sid);
                    c && c->transition != videocore::Transition_Kind::None)
                    videocore::set_transition(s.project, sid, c->transition, Time(double(v) * 1e6));
            return {};
        case F::Duck:
            // Ducking belongs to the track, so it changes for the other clips on that track as
            // well. On a track that isn't audio nothing happens.
            if (const videocore::Track* t = videocore::find_track(s.project, c0.track);
                t && t->kind == Track_Kind::Audio)
                for (videocore::Track& e : s.project.tracks.edit())
                    if (e.id == c0.track) e.duck = on;
            return {};
        default:
            break;
    }
    if (title_field(field)) {
        Title* t = title_edit(s, c0.title);
        // The clip has no title to edit, so a title field leaves it alone.
        if (!t) return {};
        switch (field) {
            case F::T_Style: {
                // The value is a place in word_styles(), not the number of a Title_Style.
                const auto styles = word_styles();
                const long n = whole(v);
                // A number outside the list leaves the title's look as it is, where pick would
                // have turned it into the nearest style.
                if (n < 0 || std::size_t(n) >= styles.size()) break;
                // The new style starts from its own standard look, so colours, size and the rest
                // are replaced. The id is carried over because the clip finds its title by it, and
                // the text and the chosen font stay too.
                Title fresh = videocore::title_look(styles[std::size_t(n)]);
                fresh.id = t->id;
                fresh.text = std::move(t->text);
                fresh.font = std::move(t->font);
                const Title_Style st = fresh.style;
                // The bubble styles get this font if the title had none chosen and the font is
                // there. A font picked earlier wins.
                if ((st == Title_Style::Speech || st == Title_Style::Thought || st == Title_Style::Bang) &&
                    fresh.font.empty() && has_font(s, "Comic Sans MS"))
                    fresh.font = "Comic Sans MS";
                *t = std::move(fresh);
                break;
            }
            case F::T_Font: {
                const long n = whole(v);
                // The choices count from 1, because 0 stands for no chosen font, stored as an
                // empty name. So 1 is s.fonts[0], and a number past the end of the list also gives
                // the empty name.
                t->font = n < 1 || std::size_t(n) > s.fonts.size() ? std::string() : s.fonts[std::size_t(n - 1)];
                break;
            }
            case F::T_Size:
                t->size = v;
                break;
            case F::T_Colour:
                // The limit is the last index, so TITLE_COLOURS must have at least six entries.
                t->color = TITLE_COLOURS[pick(v, 5)];
                break;
            case F::T_Outline:
                t->outline = v;
                break;
            case F::T_Box:
                t->box = on;
                break;
            case F::T_Align:
                t->align = videocore::Title_Align(pick(v, 2));
                break;
            case F::T_Anim:
                // Here the number is the Title_Anim itself, with Draw as the highest one accepted.
                t->anim = Title_Anim(pick(v, std::size_t(Title_Anim::Draw)));
                break;
            case F::T_Fill:
                t->box_color = TITLE_COLOURS[pick(v, 5)];
                break;
            case F::T_Tail:
                t->tail = BUBBLE_TAILS[pick(v, 3)];
                break;
            case F::T_Tilt:
                t->tilt = v;
                break;
            case F::T_Shake:
                t->shake = on;
                break;
            case F::T_Hide_Kind:
                // Switches between these two styles and leaves a title of another style alone, so
                // a stray message can't turn words into a blur.
                if (t->style == Title_Style::Blur || t->style == Title_Style::Pixelate)
                    t->style = on ? Title_Style::Pixelate : Title_Style::Blur;
                break;
            case F::T_Width:
                t->area[0] = v;
                break;
            case F::T_Height:
                t->area[1] = v;
                break;
            case F::T_Amount:
                t->amount = v;
                break;
            case F::T_Shape_Kind:
                // The number counts from Arrow: 0 is Arrow and 4 the fourth style after it. This
                // needs the shape styles to stay side by side in the enum. Titles that aren't
                // shapes are left alone.
                if (t->style >= Title_Style::Arrow && t->style <= Title_Style::Spotlight)
                    shape_kind(s, *t, Title_Style(std::size_t(Title_Style::Arrow) + pick(v, 4)));
                break;
            case F::T_Stroke:
                t->stroke = v;
                break;
            case F::T_Edge:
                t->outline_color = TITLE_COLOURS[pick(v, 5)];
                break;
            case F::T_Shape_Anim:
                t->anim = shape_anims[pick(v, 3)];
                break;
            case F::T_Spot_Anim:
                // The choice has two places: 1 is no animation, and another number gives the fade.
                t->anim = v == 1 ? Title_Anim::None : Title_Anim::Fade;
                break;
            case F::T_Card_Colour:
                // CARD_COLOURS is a longer table than the one for titles: the last index used is
                // 11, so it needs twelve entries.
                t->color = CARD_COLOURS[pick(v, 11)];
                break;
            case F::T_Card_To:
                t->box_color = CARD_COLOURS[pick(v, 11)];
                break;
            case F::T_Blend:
                t->blend = videocore::Blend(pick(v, 3));
                break;
            case F::T_Count:
                // 1 counts down and other values count up.
                t->count_down = v == 1;
                break;
            case F::T_Tenths:
                t->tenths = on;
                break;
            default:
                break;
        }
        // Remembers this title as the latest look of its style, by id. The style is read after the
        // switch, so a change of style is filed under the new one. Styles numbered 16 and up share
        // the last place.
        if (style_look_field(field)) s.style_last[std::min<std::size_t>(std::size_t(t->style), 16)] = t->id;
        return {};
    }
    // From here on the field belongs to the clip itself or to its look, and the edit goes through
    // the writable clip that clip_edit returns.
    Clip& c = clip_edit(s, id);
    Look& l = c.look;
    switch (field) {
        case F::Fit:
            // 0 is Fit and 1 or more is Fill, the same numbering that fx_toggle sends.
            l.fit = pick(v, 1) ? videocore::Fit_Mode::Fill : videocore::Fit_Mode::Fit;
            break;
        case F::Flip_X:
            l.flip_x = on;
            break;
        case F::Flip_Y:
            l.flip_y = on;
            break;
        case F::Crop_L:
            l.crop[0] = v;
            break;
        case F::Crop_T:
            l.crop[1] = v;
            break;
        case F::Crop_R:
            l.crop[2] = v;
            break;
        case F::Crop_B:
            l.crop[3] = v;
            break;
        case F::Fade_In:
            // Seconds from the slider become microseconds: 1.5 is stored as 1,500,000.
            c.fade_in = Time(double(v) * 1e6);
            break;
        case F::Fade_Out:
            c.fade_out = Time(double(v) * 1e6);
            break;
        case F::Kb:
            l.kb = on;
            break;
        case F::Kb_Kind: {
            // Choosing a move also turns it on. A number outside 0 to 3 still does that, but keeps
            // the start and end the clip had.
            l.kb = true;
            const long n = whole(v);
            if (n >= 0 && n < 4) {
                l.kb_from = kb_presets[std::size_t(n)].from;
                l.kb_to = kb_presets[std::size_t(n)].to;
            }
            break;
        }
        case F::Bright:
            l.bright = v;
            break;
        case F::Contrast:
            l.contrast = v;
            break;
        case F::Saturation:
            l.saturation = v;
            break;
        case F::Warmth:
            l.warmth = v;
            break;
        case F::Bw:
            l.bw = on;
            break;
        case F::Blur:
            l.blur = v;
            break;
        case F::Key:
            // The first time the key is turned on with both sliders at zero it gets starting
            // values. If either was set before, both stay as they are, so turning it off and on
            // again loses nothing.
            if (on && !l.key && l.key_tol == 0 && l.key_soft == 0) l.key_tol = 0.35f, l.key_soft = 0.3f;
            l.key = on;
            break;
        case F::Key_Blue:
            l.key_blue = on;
            break;
        case F::Key_Tol:
            l.key_tol = v;
            break;
        case F::Key_Soft:
            l.key_soft = v;
            break;
        case F::Colour_Look:
            // Hands over the whole look and not one value, since a colour look is applied by
            // videocore.
            videocore::colour_look(l, videocore::Colour_Look(pick(v, 8)));
            break;
        case F::Fade:
            l.fade = v;
            break;
        case F::Film:
            l.film = v;
            break;
        case F::Vignette:
            l.vignette = v;
            break;
        case F::Grain:
            l.grain = v;
            break;
        case F::Clean:
            c.clean = on;
            break;
        case F::Volume:
            c.volume_db = v;
            break;
        case F::Mute:
            c.muted = on;
            break;
        default:
            break;
    }
    return {};
}

}  // namespace

// The way in for the inspector's values and for fx_toggle. It turns down what can't be edited,
// opens the gesture, applies the value and, with commit, closes the gesture as one undo step. A
// slider sends its values without commit and ends with fx_commit.
Cmd fx_set(State& s, Fx_Field field, float value, bool commit) {
    // A drag that holds a snapshot of the project must finish first, because an edit in the middle
    // of it would mix with the drag's own step.
    if (s.sel.empty() || holds_snapshot(s.drag)) return {};
    const std::uint32_t id = s.sel.front();
    const Clip* c = videocore::find_clip(s.project, id);
    if (!c) return {};
    if (videocore::track_closed(s.project, c->track)) return say(s, "That track is locked.");
    // Has to come before apply, so that the gesture starts from the project as it was before the
    // value changed.
    gesture_begin(s, FX_NAMES[std::size_t(field)]);
    const std::string notice = apply(s, id, field, value);
    // Picture and sound are both marked for renewal whatever the field was, so a new field needs
    // no choice here.
    s.redraw = true;
    s.mix_dirty = true;
    if (commit) gesture_commit(s);
    return notice.empty() ? Cmd{} : say(s, notice);
}

// Ends a slider's stream: the values sent since the gesture began become one undo step.
void fx_commit(State& s) {
    gesture_commit(s);
}

// Puts back the look of the first selected clip. Volume, speed and fades are fields of the clip
// and not of the look, so they stay.
void fx_reset(State& s) {
    if (s.sel.empty()) return;
    const Clip* c = videocore::find_clip(s.project, s.sel.front());
    if (!c) return;
    // A clip without media, such as a title, has the id 0 and isn't looked up.
    const videocore::Media* m = c->media ? videocore::find_media(s.project, c->media) : nullptr;
    const bool photo = m && m->kind == Media_Kind::Image;
    // Taken before clip_edit, because this copy is what Undo goes back to.
    videocore::Project before = videocore::project_clone(s.project);
    Clip& e = clip_edit(s, c->id);
    const Look kept = e.look;
    e.look = Look{};
    // A photo keeps its slow move, both the switch and the two frames; for a video these are
    // cleared with the rest.
    if (photo) {
        e.look.kb = kept.kb;
        e.look.kb_from = kept.kb_from;
        e.look.kb_to = kept.kb_to;
    }
    // Opacity is a field of the clip, so the fresh look above doesn't reset it.
    e.opacity = 1;
    if (videocore::commit(s.history, std::move(before), s.project, "Reset the Look", false)) changed(s);
}

// Reads the present state from the first selected clip and sends the opposite through fx_set,
// already committed, so one press is one undo step and the checks for locked tracks and drags
// apply here too.
Cmd fx_toggle(State& s, Fx_Field field) {
    const Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c) return say(s, "Select a clip first.");
    bool now = false;
    switch (field) {
        case F::Fit:
            now = c->look.fit == videocore::Fit_Mode::Fill;
            break;
        case F::Kb:
            now = c->look.kb;
            break;
        case F::Bw:
            now = c->look.bw;
            break;
        case F::Key:
            now = c->look.key;
            break;
        case F::Clean:
            now = c->clean;
            break;
        case F::Mute:
            now = c->muted;
            break;
        case F::Reverse:
            now = c->reverse;
            break;
        case F::Duck: {
            const videocore::Track* t = videocore::find_track(s.project, c->track);
            // Said here because apply would leave a track that isn't audio alone without a word.
            if (!t || t->kind != Track_Kind::Audio) return say(s, "Select the music's clip first (on an audio track).");
            now = t->duck;
            break;
        }
        case F::T_Shake: {
            const Title* t = c->title ? videocore::find_title(s.project, c->title) : nullptr;
            if (!t) return say(s, "Select a title first.");
            now = t->shake;
            break;
        }
        // A field without a case counts as off, so it is set to 1 each time and doesn't switch
        // back.
        default:
            break;
    }
    return fx_set(s, field, now ? 0.f : 1.f, true);
}

// Flips the selected clips that have a picture, as one undo step. It first gathers the ids that
// fit and then edits, so the value is settled before the first clip changes.
Cmd flip_sel(State& s, bool upside_down) {
    if (holds_snapshot(s.drag)) return {};
    videocore::Project before = videocore::project_clone(s.project);
    std::vector<std::uint32_t> flips;
    for (std::uint32_t id : s.sel) {
        const Clip* c = videocore::find_clip(s.project, id);
        if (!c) continue;
        const videocore::Track* t = videocore::find_track(s.project, c->track);
        // Clips on locked tracks are passed over and the others are still flipped.
        if (!t || t->locked) continue;
        bool fits = false;
        if (c->title) {
            const Title* ti = videocore::find_title(s.project, c->title);
            // The title styles from Blur to Colour can't be flipped, and the range depends on
            // their order in the enum.
            fits = ti && !(ti->style >= Title_Style::Blur && ti->style <= Title_Style::Colour);
        } else {
            const videocore::Media* m = videocore::find_media(s.project, c->media);
            // Sound is left out both by the kind of media and by the kind of track, so a video
            // file used on an audio track isn't flipped.
            fits = m && m->kind != Media_Kind::Audio && t->kind == Track_Kind::Video;
        }
        if (fits) flips.push_back(id);
    }
    if (flips.empty()) {
        // The copy was made up front and no commit takes it over on this path, so it is given back
        // here.
        videocore::project_free(before);
        return say(s, "Select a video, a photo or a title to flip.");
    }
    const Clip& first = *videocore::find_clip(s.project, flips.front());
    // One value, the opposite of the first clip's, goes to the whole group. If the first is
    // unflipped and the second flipped, both end up flipped, and the next press turns both back.
    const bool value = !(upside_down ? first.look.flip_y : first.look.flip_x);
    for (std::uint32_t id : flips) (upside_down ? clip_edit(s, id).look.flip_y : clip_edit(s, id).look.flip_x) = value;
    if (videocore::commit(s.history, std::move(before), s.project, "Flip", false)) changed(s);
    return {};
}

// Takes the answer of a loudness measurement that was started earlier, so the clip may have
// changed or gone by now.
Cmd normalised(State& s, std::uint32_t clip, float gain, bool ok) {
    // Cleared before the checks, so a failed measurement also ends the wait.
    s.normalise_clip = 0;
    if (!ok) return say(s, "Its loudness couldn't be measured (is it silent?).");
    // The clip was removed while it was being measured: there is nothing to set and nothing to
    // say.
    if (!videocore::find_clip(s.project, clip)) return {};
    // Keeps the volume within -30 to 20 dB: a gain of 26 is stored as 20.
    const float db = std::clamp(gain, -30.f, 20.f);
    videocore::Project before = videocore::project_clone(s.project);
    clip_edit(s, clip).volume_db = db;
    if (videocore::commit(s.history, std::move(before), s.project, "Normalise", false)) changed(s);
    return say(s, std::format("Set to {:+.1f} dB, so it plays at \u221214 LUFS.", db));
}

namespace handle {

// The handlers unpack a message and pass it on; the checks are in the functions they call, so
// calling those directly is just as strict.
Cmd on(State& s, msg::Fx_Set& m) {
    return fx_set(s, m.field, m.value, m.commit);
}
Cmd on(State& s, msg::Fx_Commit&) {
    fx_commit(s);
    return {};
}
Cmd on(State& s, msg::Fx_Reset&) {
    fx_reset(s);
    return {};
}
Cmd on(State& s, msg::Fx_Toggle& m) {
    return fx_toggle(s, m.field);
}
Cmd on(State& s, msg::Flip_Sel& m) {
    return flip_sel(s, m.upside_down);
}

}  // namespace handle

}  // namespace veska_clips
