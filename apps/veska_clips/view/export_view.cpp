// The export's dialog, its status strip with the recording's, and the failure report.
#include "apps/veska_clips/view/export_view.hpp"

#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Ui;
using Preset = videocore::Preset;

// The part after the last slash: "/videos/trip.mp4" gives "trip.mp4". A path without a slash comes
// back whole, and one ending in a slash gives an empty name.
std::string file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A floor of 1 for the rate handed to clock, so a project with a zero or negative rate still gives
// a usable figure.
double rate_of(const State& s) {
    return s.project.fps > 1 ? s.project.fps : 1;
}

// The value is the segment's index: 0 for the whole project, 1 for the selected part, in the order
// export_dialog lists its labels.
Msg part_msg(const veska::Ev<std::int64_t>& e) {
    return msg::Export_Part{int(e.value)};
}
Msg loud_msg(const veska::Ev<bool>& e) {
    return msg::Export_Loud{e.value};
}

// The key is the caller's to choose and mustn't clash with another child of the same parent.
void small(Ui& ui, std::string_view words, std::uint64_t key, bool muted = true) {
    veska::text(ui, words, {.size = 12, .muted = muted, .key = key});
}

void warn(Ui& ui, std::string_view words, std::uint64_t key) {
    veska::text(ui, words,
                {.size = 12, .color = ui.tree.theme.color.warning, .weight = veska::Font_Weight::Semibold, .key = key});
}

// The presets as a choice of one: one Tab stop at the picked card, which the dialog's first
// focus goes to; Up and Down pick the one before or after, and Return exports (through the
// default button).
void preset_cards(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::Node group = veska::container(ui, {.gap = veska::Space{6}, .align = veska::Align::Stretch}, 10);
    // The lookup can come back null, so the role and the arrow-key flag are set only on a node
    // that's there.
    if (veska::Node_Data* d = veska::node_get(ui.tree, group)) {
        d->access.role = veska::Role::Radio_Group;
        d->set(veska::Node_Flag::Arrow_Rows);
    }
    veska::set_name(ui.tree, group, "Export as");
    // The index serves as the Preset's value and as the place in both PRESET_NAMES and
    // PRESET_WORDS, so the enum and the two tables must stay in the same order. It also makes the
    // card's key, which therefore doesn't shift when a preset is skipped.
    for (std::size_t i = 0; i < videocore::PRESET_NAMES.size(); ++i) {
        const Preset p = Preset(i);
        // A still isn't offered as a card, though the functions below handle it as a value of
        // export_as.
        if (p == Preset::Still) continue;
        const bool picked = s.export_as == p;
        veska::Node card = veska::container(ui,
                                            {.gap = veska::Space{2},
                                             .padding = veska::Space{8},
                                             .bg = picked ? th.color.primary_container : th.color.surface_high,
                                             .radius = 8},
                                            100 + i);
        if (veska::Node_Data* d = veska::node_get(ui.tree, card)) d->access.role = veska::Role::Radio;
        // A click only sends the message. The card's colour and its Checked state follow
        // s.export_as the next time the dialog is built.
        veska::clickable(ui, card, {.on_click = box(msg::Export_Pick{p}), .label = videocore::PRESET_NAMES[i]});
        veska::set_state(ui.tree, card, veska::A11y_State::Checked, picked);
        veska::text(ui, videocore::PRESET_NAMES[i], {.weight = veska::Font_Weight::Semibold, .key = 1});
        small(ui, videocore::PRESET_WORDS[i], 2);
        // Sound alone has no picture size to show; for the others the size depends on the
        // project's shape as well as the preset.
        if (p != Preset::Sound_Only) {
            const videocore::Export_Size z = videocore::export_size(p, s.project.shape);
            small(ui, std::format("{} \u00d7 {}", z.w, z.h), 3);
        }
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// ---- figures ----

Span selection_span(const State& s) {
    // Covers from the earliest start to the latest end of the selected clips, gaps included: clips
    // at 2 to 5 s and 9 to 12 s give 2 to 12 s. Ids that no longer match a clip are skipped. If
    // none match, the default Span comes back, so callers test to > from before using it.
    Span out;
    bool any = false;
    for (std::uint32_t id : s.sel) {
        const videocore::Clip* c = videocore::find_clip(s.project, id);
        if (!c) continue;
        const Time e = videocore::clip_end(*c);
        // The first clip found sets both ends outright; otherwise the default start would be
        // compared in and could win over the real one.
        out.from = any ? std::min(out.from, c->at) : c->at;
        out.to = any ? std::max(out.to, e) : e;
        any = true;
    }
    return out;
}

// Falls back to the whole project when the part was chosen but nothing is selected now. That
// agrees with the dialog, which hides the choice in that case, so a leftover export_part does no
// more than wait for a new selection.
Time export_length(const State& s) {
    const Span sp = selection_span(s);
    if (s.export_part && sp.to > sp.from) return sp.to - sp.from;
    return project_length(s.project);
}

// A generous estimate in bytes, for the free-space warning rather than for showing an expected
// size. The video presets set a rate in megabits a second and go on to the sum at the end; the
// others return straight away.
std::int64_t export_need(Export_As pick, double seconds, double fps) {
    const double sec = std::max(seconds, 0.0);
    double mbit = 0;
    switch (pick) {
    case Preset::YouTube_1080:
    case Preset::Shorts:
        mbit = 12;
        break;
    case Preset::HD_720:
        mbit = 6;
        break;
    case Preset::YouTube_4K:
        mbit = 40;
        break;
    case Preset::Small:
        mbit = 2;
        break;
    case Preset::GIF:
        // Two million bytes a second, the same rate gif_line uses for its megabytes, so the two
        // figures in the dialog agree.
        return std::int64_t(sec * 2'000'000);
    case Preset::Sound_Only:
        // Comes to 384,000 bytes a second, so a minute needs 23,040,000.
        return std::int64_t(sec * 48'000 * 2 * 4);
    case Preset::Still:
        // One picture, so a flat allowance whatever the length.
        return 40'000'000;
    }
    // Faster projects get half as much again: 12 becomes 18 at 60 frames a second.
    if (fps > 40) mbit *= 1.5;
    // Adds a margin of half to the picture's rate, then 192,000 bits a second on top, and turns
    // bits into bytes. A minute of 1080p at 30 frames a second is 60 × (18,000,000 + 192,000) ÷ 8
    // = 136,440,000 bytes.
    return std::int64_t(sec * (mbit * 1.5 * 1'000'000 + 192'000) * 0.125);
}

// Asks for a tenth more than the estimate and 200 MB besides, so the disk isn't run down to
// nothing. A need of 1 GB counts as short below 1.3 GB free; exactly 1.3 GB is enough.
bool space_short(std::int64_t free, std::int64_t need) {
    return free < need + need / 10 + 200'000'000;
}

// Length is in microseconds. There are three answers: too long, which export_dialog uses to
// disable Export; long, which only warns; and a plain note.
Gif_Line gif_line(Time length) {
    const double sec = double(length) / 1'000'000;
    // Rounded to the nearest megabyte and never below 1: 7.3 s gives 15, and 0.1 s gives 1 rather
    // than 0.
    const std::int64_t mb = std::max<std::int64_t>(std::int64_t(2 * sec + 0.5), 1);
    // A GIF of exactly a minute is still allowed; one microsecond more is refused.
    if (length >= 60'000'001)
        return {std::format("{} seconds is too long for a GIF: it would be about {} MB, and a GIF can be a minute at "
                            "most. Select the moment you want on the timeline, then choose Only the part selected.",
                            std::int64_t(sec + 0.5), mb),
                true, true};
    // Exactly 10 seconds still gets the plain note.
    if (sec > 10)
        return {std::format("That's long for a GIF: up to about {} MB, and many chats only take files of 10 MB. A few "
                            "seconds is best: select just the moment, then choose Only the part selected.",
                            mb),
                false, true};
    return {std::format("Up to about {} MB (much less if not much moves). A GIF has no sound, and plays over and over.",
                        mb),
            false, false};
}

// An empty message means the export can start. Otherwise `broken` tells a file that can't be read,
// which blocks it, from a sound still being read, which only delays it.
Export_Wait export_wait(const State& s, bool needs_sound) {
    // Null both for an id without an entry and for an entry with an empty pointer, so callers have
    // one test to make.
    auto item_of = [&](std::uint32_t media) -> const Item* {
        const auto it = s.items.find(media);
        return it == s.items.end() ? nullptr : it->second.get();
    };
    auto name_of = [&](std::uint32_t media) {
        const videocore::Media* m = videocore::find_media(s.project, media);
        return m ? m->name : std::string();
    };
    // Missing files are looked for across the whole timeline before sounds are. In a single pass,
    // an early clip waiting for its sound would hide a later one that can't be read, and the
    // button would offer to wait for an export that can't work. Titles have no media and are
    // passed over.
    for (const videocore::Clip& c : *s.project.clips)
        if (const Item* it = c.title ? nullptr : item_of(c.media); it && it->missing)
            return {std::format("{} can't be read.", name_of(c.media)), true};
    // Without a need for sound, only missing files can hold the export up.
    if (!needs_sound) return {};
    for (const videocore::Clip& c : *s.project.clips) {
        const videocore::Media* m = c.title ? nullptr : videocore::find_media(s.project, c.media);
        // Pictures and silent videos have no sound to read, so waiting for one would never end.
        if (!m || m->kind == videocore::Media_Kind::Image || !m->has_audio) continue;
        const Item* it = item_of(c.media);
        if (it && !it->sound) return {std::format("Waiting for {}'s sound to be read\u2026", m->name), false};
    }
    return {};
}

// ---- the dialog ----

void export_dialog(State& s, Ui& ui) {
    // When the dialog isn't open nothing is built and end isn't called; past this point each
    // container opened needs its own end.
    if (!veska::dialog(ui, s.export_open, box(msg::Export_Close{}), "Export",
                       {.width = 520, .dismiss_outside = false, .key = 0x5200}))
        return;
    const Preset pick = s.export_as;
    preset_cards(s, ui);

    const Span sp = selection_span(s);
    const double fps = rate_of(s);
    // The choice between all and part appears only when the selection has some length. For a GIF,
    // the hint takes its place, since a short piece matters most there.
    if (sp.to > sp.from) {
        // Both strings are named locals because the labels below are views into them; temporaries
        // would be gone before segmented read them.
        const std::string all = std::format("All of it ({})", clock(project_length(s.project), false, fps));
        const std::string part = std::format("Only the part selected ({} to {})", clock(sp.from, false, fps),
                                             clock(sp.to, false, fps));
        const std::string_view labels[] = {all, part};
        veska::segmented(ui, s.export_part ? 1 : 0, labels, veska::handler_fn<Msg>(part_msg),
                         {.label = "What to export", .key = 20});
    } else if (pick == Preset::GIF) {
        small(ui, "To make a GIF of just one moment, select its clips on the timeline first.", 21);
    }

    // Loudness concerns sound, so the switch is left out for the two kinds that have none.
    if (pick != Preset::GIF && pick != Preset::Still) {
        veska::row(ui, {.gap = veska::Space{8}, .align = veska::Align::Center}, 30);
        veska::container(ui, {.gap = veska::Space{2}, .flex = 1}, 1);
        veska::text(ui, "Even out the loudness", {.key = 1});
        small(ui,
              "To \u221214 LUFS, as YouTube plays everything, so it's neither quieter nor turned down there. Either "
              "way, nothing clips.",
              2);
        veska::end(ui);
        veska::toggle(ui, s.export_loud, "Even out the loudness", veska::handler_fn<Msg>(loud_msg),
                      {.hide_label = true, .key = 2});
        veska::end(ui);
    }

    // Uses the selected part's length when that's what will be exported, so the GIF's size and the
    // disk estimate both follow the choice above.
    const Time length = export_length(s);
    // Worked out for each preset, but its words and its too_long count only when GIF is picked; a
    // ten-minute video isn't held to the GIF's limit.
    const Gif_Line gif = gif_line(length);
    if (pick == Preset::GIF) {
        if (gif.warn)
            warn(ui, gif.words, 40);
        else
            small(ui, gif.words, 40);
    }

    // A negative figure means there's no free space to compare with, so no warning is given.
    if (s.export_free >= 0) {
        const std::int64_t need = export_need(pick, double(length) / 1'000'000, s.project.fps);
        if (space_short(s.export_free, need))
            warn(ui,
                 std::format("There's only {:.1f} GB free where it saves, and this could need up to {:.1f} GB. Make "
                             "some room, or Change\u2026 where it goes.",
                             double(s.export_free) / 1e9, double(std::max<std::int64_t>(need, 0)) / 1e9),
                 50);
    }

    veska::row(ui, {.gap = veska::Space{8}, .align = veska::Align::Center}, 60);
    // Shortened in the middle so that the start of the path and the file's name both stay
    // readable.
    veska::text(ui, std::format("Saves to {}", tilde(export_target(s, pick))),
                {.size = 12, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::Middle, .flex = 1, .key = 1});
    veska::Node change = veska::button(ui, "Change\u2026", box(msg::Export_Choose{}),
                                       {.variant = veska::Button_Variant::Outline, .size = veska::Button_Size::Small,
                                        .key = 2});
    veska::tooltip(ui, change, "Choose the folder and the name it's saved as");
    veska::end(ui);

    // Passing false for a GIF or a still lets them start while sounds are still being read.
    const Export_Wait wait = export_wait(s, pick != Preset::GIF && pick != Preset::Still);
    if (!wait.message.empty()) small(ui, wait.message, 70, false);

    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space{8}, .justify = veska::Justify::End}, 80);
    veska::button(ui, "Cancel", box(msg::Export_Close{}), {.variant = veska::Button_Variant::Outline, .key = 1});
    // A wait that will end by itself keeps the button usable, with words that say the export comes
    // later. A broken file disables it instead.
    const bool ready_later = !wait.message.empty() && !wait.broken;
    veska::button(ui, ready_later ? "Export When Ready" : "Export", box(msg::Export_Start{}),
                  {.disabled = wait.broken || (pick == Preset::GIF && gif.too_long), .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// ---- the failure report ----

// In the order of Trouble, from Unknown on.
constexpr Trouble_Words TROUBLE_WORDS[] = {
    {"The encoder stopped.", "Export again. If it stops again, try 720p, and Details says what the encoder said."},
    {"The disk it was saving to is full.",
     "Free up some room (File \u203a Free Up Space\u2026 clears the copies Clips keeps of your videos), or export to "
     "another drive with Change\u2026 in Export."},
    {"Clips isn't allowed to save in that folder.", "Choose another folder with Change\u2026 in Export."},
    {"The folder it was saving to can't be reached any more: a drive unplugged, or a network folder gone?",
     "Plug the drive in again (or reconnect), or choose another folder with Change\u2026 in Export."},
    {"The graphics card's video encoder stopped.",
     "Export again: Clips makes it on the processor this time, which is slower but doesn't need the graphics card's "
     "encoder."},
    {"The sound couldn't be mixed.",
     "Check the sounds and videos are still where they were (a missing one shows red on the timeline), then export "
     "again."},
    {"The graphics card couldn't make a picture that size.", "Choose a smaller size in Export (1080p or 720p)."},
    {"A picture couldn't be got back from the graphics card.",
     "Export again. If it happens again, close games or other programs using the graphics card, or restart Clips."},
    {"The finished video couldn't be put in its place.",
     "Check the folder's still there and has room, then export again (or choose another folder with Change\u2026 in "
     "Export)."},
    {"Some of the footage couldn't be read, so the video wasn't kept.",
     "A file its clips use is shorter than they are, or gone. Find the right file (right-click the clip: Find the "
     "File\u2026), then export again."},
};

// The enum's value is the index, so a new Trouble needs its words at the same position in the
// table. A value past the end gets the first entry, the general "The encoder stopped."
Trouble_Words trouble_words(Trouble t) {
    const auto i = std::size_t(t);
    return TROUBLE_WORDS[i < std::size(TROUBLE_WORDS) ? i : 0];
}

void report_dialog(State& s, Ui& ui) {
    if (!veska::dialog(ui, s.report_open, box(msg::Report_Close{}), "The Export Didn't Finish",
                       {.width = 500, .key = 0x5201}))
        return;
    const Trouble_Words w = trouble_words(s.report_trouble);
    veska::text(ui, w.summary, {.weight = veska::Font_Weight::Semibold, .key = 1});
    veska::text(ui, w.advice, {.key = 2});
    // Without details from the encoder, both the Details button and Copy Details are left out.
    // With them, Copy Details is there even while the text is folded away.
    const bool detail = !s.report_detail.empty();
    if (detail) {
        // Sends the opposite of the present state, so one button both unfolds and folds.
        veska::button(ui, "Details", box(msg::Report_Details{!s.report_details}),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = s.report_details ? veska::Icon::Chevron_Down : veska::Icon::Chevron_Right,
                       .size = veska::Button_Size::Small,
                       .key = 3});
        if (s.report_details) veska::text(ui, s.report_detail, {.size = 11, .muted = true, .key = 4});
    }
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space{8}, .justify = veska::Justify::End}, 5);
    if (detail)
        veska::button(ui, "Copy Details", box(msg::Report_Copy{}), {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, "Close", box(msg::Report_Close{}), {.variant = veska::Button_Variant::Outline, .key = 2});
    veska::button(ui, "Export Again\u2026", box(msg::Report_Again{}), {.is_default = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

// ---- the strips ----

std::optional<Export_Shown> export_running(const State& s) {
    // Copies the job's state into a plain value, or gives nothing when no export runs. Reading
    // paused and hold once here means the strip's label and its Pause button can't disagree within
    // one build.
    const Export_Job* e = s.export_job.get();
    if (!e) return std::nullopt;
    return Export_Shown{.phase = e->phase,
                        .done = e->done,
                        .frames = e->frames,
                        .paused = e->paused.load(),
                        .hold = e->hold.load(),
                        .path = e->path};
}

// Works from the copied values alone, without State or Ui, and decides the label, the bar and
// which buttons apply for each phase.
Strip_Line strip_line(const Export_Shown& e) {
    Strip_Line out;
    // Only mixing and making frames can be paused; by the Finish phase the button is gone.
    out.pause_button = e.phase == Export_Phase::Sound || e.phase == Export_Phase::Frames;
    out.stop_disabled = e.phase == Export_Phase::Done;
    switch (e.phase) {
    // Progress keeps its default here, as there's no count of frames to measure by yet.
    case Export_Phase::Sound:
        out.label = "Mixing the sound\u2026";
        break;
    case Export_Phase::Frames: {
        // The divisor is at least 1, so a job whose frame count is still zero shows 0% instead of
        // dividing by zero.
        const double f = double(e.done) / double(std::max<std::int64_t>(e.frames, 1));
        // Cut down, not rounded, so 199 frames of 200 read 99% and 100% waits for the last one.
        const int p = int(f * 100);
        out.progress = float(std::clamp(f, 0.0, 1.0));
        // A pause the user asked for is named before the hold during playback, so with both set
        // the label matches the Carry On button.
        if (e.paused)
            out.label = std::format("Paused at {}%", p);
        else if (e.hold)
            out.label = std::format("Waiting while you play\u2026 {}%", p);
        else
            out.label = std::format("Exporting {}\u2026 {}%", file_name(e.path), p);
        break;
    }
    case Export_Phase::Finish:
        out.label = "Finishing\u2026";
        out.progress = 1;
        break;
    case Export_Phase::Done:
        out.label = "Stopping\u2026";
        out.progress = 1;
        break;
    }
    return out;
}

// The ending is matched exactly, in lower case. The flag returned with the words is what makes
// status_strips offer to open the picture.
std::pair<std::string, bool> exported_words(std::string_view path) {
    const bool png = path.ends_with(".png");
    return {std::format("{} {}", png ? "Saved" : "Exported", file_name(path)), png};
}

// Minutes aren't split into hours: 75 s reads 1:15 and 3,725 s reads 62:05. A negative time counts
// as 0:00.
std::string recording_words(std::int64_t elapsed_ns) {
    const std::int64_t sec = std::max<std::int64_t>(elapsed_ns, 0) / 1'000'000'000;
    return std::format("Recording {}:{:02}", sec / 60, sec % 60);
}

namespace {

// A floating strip `w` wide at `x`, 48 below the window's top, opened as the scope.
void strip_box(Ui& ui, float w, float x, std::uint64_t key) {
    veska::row(ui,
               {.gap = veska::Space{8},
                .padding = veska::Space{8},
                .align = veska::Align::Center,
                .width = w,
                .bg = ui.tree.theme.color.surface_high,
                .radius = 10,
                .offset = {x, 48}},
               key);
}

}  // namespace

// Two independent strips that can show together: the export's towards the right, the recording's
// in the middle. The export's stays after the job ends for as long as last_export holds a path.
void status_strips(State& s, Ui& ui, float width) {
    const std::optional<Export_Shown> running = export_running(s);
    if (running || !s.last_export.empty()) {
        // Looks at the first selected id only; if it still names a clip, 330 at the right is kept
        // clear.
        const bool inspector = !s.sel.empty() && videocore::find_clip(s.project, s.sel.front());
        const float a = inspector ? width - 330 : width;
        // Between 120 and 560 wide, ending 20 short of the free edge. A window of 1600 gives 560
        // at x 1020, or at x 690 with the right side kept clear; at 800 with it kept clear, 130 is
        // left. The floor keeps the width from going negative in a narrow window.
        const float w = std::max(std::min(a - 340, 560.f), 120.f);
        strip_box(ui, w, a - 20 - w, 0x5300);
        // A running export takes the strip over from the last finished one. Their children use
        // different keys, 1 to 3 here and 4 to 7 below, so one's button isn't taken for the
        // other's.
        if (running) {
            const Strip_Line l = strip_line(*running);
            veska::container(ui, {.gap = veska::Space{4}, .flex = 1}, 1);
            veska::text(ui, l.label, {.nowrap = true, .ellipsis = veska::Ellipsis::Middle, .key = 1});
            // A negative progress means the share isn't known. The bar gets 0 as its value then,
            // and the flag tells it so separately.
            veska::progress(ui, std::max(l.progress, 0.f), l.label, 0, 0, l.progress < 0, 2);
            veska::end(ui);
            if (l.pause_button) {
                // The word and the message come from the same copied value, so the button asks for
                // just what it says.
                veska::Node b = veska::button(ui, running->paused ? "Carry On" : "Pause",
                                              box(msg::Export_Pause{!running->paused}),
                                              {.variant = veska::Button_Variant::Outline, .key = 2});
                veska::tooltip(ui, b, running->paused ? "Carry on exporting"
                                                      : "Pause the export, to have the computer back for a while");
            }
            veska::button(ui, "Stop", box(msg::Export_Cancel{}),
                          {.variant = veska::Button_Variant::Outline, .disabled = l.stop_disabled, .key = 3});
        } else {
            const auto [words, picture] = exported_words(s.last_export);
            veska::text(ui, words, {.nowrap = true, .ellipsis = veska::Ellipsis::Middle, .flex = 1, .key = 4});
            if (picture) {
                veska::Node b = veska::button(ui, "Open in Paint", box(msg::Export_Paint{}),
                                              {.variant = veska::Button_Variant::Outline, .key = 5});
                veska::tooltip(ui, b, "Open the picture in Tanvo Paint, to finish it there (a thumbnail, say)");
            }
            veska::button(ui, "Show in Files", box(msg::Export_Reveal{}),
                          {.variant = veska::Button_Variant::Outline, .key = 6});
            veska::button(ui, "Close", box(msg::Export_Reveal_Done{}),
                          {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::X, .icon_only = true, .key = 7});
        }
        veska::end(ui);
    }
    if (s.voice_on) {
        // Same floor as the export's strip, and centred: a window 1000 wide gives 420 at x 290.
        const float w = std::max(std::min(width - 40, 420.f), 120.f);
        strip_box(ui, w, (width - w) / 2, 0x5301);
        // Counted from the start time on each build, so nothing has to keep a running total.
        veska::text(ui, recording_words(mono_ns() - s.voice_t0),
                    {.nowrap = true, .weight = veska::Font_Weight::Semibold, .key = 1});
        // The level is raised by half so ordinary speech moves the bar visibly: 0.4 shows as 0.6,
        // and from about 0.67 the bar is full.
        veska::progress(ui, std::clamp(s.voice_level * 1.5f, 0.f, 1.f), "How loud", 0, 1, false, 2);
        veska::button(ui, "Stop", box(msg::Voice_Toggle{}), {.variant = veska::Button_Variant::Outline, .key = 3});
        veska::end(ui);
    }
}

}  // namespace veska_clips
