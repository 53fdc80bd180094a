// The main window: the shortcuts, the recording header (state line, clock, level meter,
// buttons, hint or problem line), the list (list.cpp), the rename and trim dialogs, a
// row's menu and the toasts.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/view/parts.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_recorder {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Ui;
using BV = veska::Button_Variant;

// Both the number of slots meter_slots returns and the number the header draws, so the two can't
// drift apart.
constexpr int meter_bars = 64;
// The size of what shape_columns returns and the limit of the loop that reads it.
constexpr int wave_bars = 72;
constexpr float meter_height = 56;
constexpr float wave_height = 40;

using view_parts::box;

// Slider changes arrive as plain seconds. The functions here turn a widget's event into the
// message for update, and none of them touches the state.
Msg trim_from(const veska::Ev<float>& e) {
    return msg::Trim_From{e.value};
}
Msg trim_to(const veska::Ev<float>& e) {
    return msg::Trim_To{e.value};
}
// The value is the row in the radio list, where 0 is Off, so model n of the table is row n + 1.
Msg speech_pick(const veska::Ev<std::int64_t>& e) {
    return msg::Speech_Pick{int(e.value)};
}
Msg speech_auto(const veska::Ev<bool>& e) {
    return msg::Speech_Auto{e.value};
}
// The event's text is left unread, because the field writes straight into s.rename_text.
Msg rename_submit(const veska::Ev<std::string_view>&) {
    return msg::Rename_Save{};
}

// The cell exists only while there's a recording, so it has to be tested before it's read. False
// means either running or idle; callers that must tell those apart look at rec_pause as well.
bool paused(const State& s) {
    return s.rec_pause && s.rec_pause->load() != 0;
}

// Declares the keys afresh in each pass from the state, so a key that doesn't apply is left out
// instead of being ignored later.
void shortcuts(const State& s, veska::Ui_Of<Msg> typed) {
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    // Sent in each state, and the Stop button's tooltip names the same key, so what it does during
    // a recording is decided where the message is handled.
    veska::shortcut(typed, "Ctrl+R", Msg{msg::Record{}});
    // One key with three meanings: play or pause the selected recording when idle, otherwise pause
    // or resume the one being made. The missing cell has to be checked first, because paused is
    // false when idle too.
    veska::shortcut(typed, "Space",
                    !s.rec_pause ? Msg{msg::Play_Toggle{}}
                    : paused(s)  ? Msg{msg::Resume_Rec{}}
                                 : Msg{msg::Pause_Rec{}});
    // Renaming, deleting and transcribing need a selected recording and stay off while one is
    // being made.
    if (!s.selected.empty() && !s.rec_pause) {
        veska::shortcut(typed, "F2", Msg{msg::Rename_Open{}});
        veska::shortcut(typed, "Delete", Msg{msg::Bin_Item{}});
        // A path can be selected with no item behind it, so the pointer is checked. Words already
        // there make Ctrl+T open them; otherwise it asks for them.
        const Item* it = selected_item(s);
        veska::shortcut(typed, "Ctrl+T", it && !it->text.empty() ? Msg{msg::Tx_Open{}} : Msg{msg::Transcribe{}});
    }
    if (!s.items.empty()) veska::shortcut(typed, "Ctrl+F", Msg{msg::Search_Open{}});
}

// Builds the header from top to bottom: state, clock, meter, buttons and at most one line below.
// It only reads the state, and the buttons send messages.
void recorder(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::column(ui, {.gap = Space_Token::sm, .padding = Space_Token::lg, .align = Align::Center}, 1);
    veska::text(ui, state_line(s), {.role = veska::Text_Role::Label, .muted = !s.rec_pause, .key = 1});
    veska::text(ui, clock_text(s.rec_frames),
                {.role = veska::Text_Role::Display, .size = 52, .tabular = true, .key = 2});

    veska::row(ui, {.align = Align::Center, .justify = veska::Justify::Center, .height = meter_height}, 3);
    // The bars are in the danger colour only while sound is really being taken in, and grey both
    // when paused and when idle.
    const veska::Color live = s.rec_pause && !paused(s) ? th.color.danger : th.color.fill_strong;
    const std::vector<std::optional<float>> slots = meter_slots(s.rec_levels);
    for (int i = 0; i < meter_bars; ++i) {
        const std::optional<float>& v = slots[std::size_t(i)];
        // An empty slot is as high as the quietest bar, 0.04 * 56 = 2.24, so the meter keeps its
        // full width before any sound. A peak of 0.1 gives 0.6 * 56 = 33.6.
        view_parts::bar(ui, std::uint64_t(i + 1), v ? bar_height(*v) * meter_height : 0.04f * meter_height, live);
    }
    veska::end(ui);

    veska::row(ui, {.gap = Space_Token::sm}, 4);
    if (!s.rec_pause) {
        veska::Node b = veska::button(ui, "Record", box(msg::Record{}),
                                      {.variant = BV::Danger, .icon = veska::Icon::Mic, .key = 1});
        veska::tooltip(ui, b, "Start recording (Ctrl+R)");
        veska::focus_when_none(ui, b);
    } else {
        // Resume and Pause have keys of their own, 2 and 3, though they share a place. Both are
        // disabled once stopping has begun, as is Stop, so a recording being kept can't be paused
        // or stopped a second time.
        veska::Node p =
            paused(s)
                ? veska::button(
                      ui, "Resume", box(msg::Resume_Rec{}),
                      {.variant = BV::Secondary, .disabled = s.rec_stopping, .icon = veska::Icon::Play, .key = 2})
                : veska::button(
                      ui, "Pause", box(msg::Pause_Rec{}),
                      {.variant = BV::Secondary, .disabled = s.rec_stopping, .icon = veska::Icon::Pause, .key = 3});
        veska::tooltip(ui, p,
                       paused(s) ? "Carry on recording, into the same recording (Space)"
                                 : "Pause: the microphone is off until you carry on (Space)");
        veska::Node stop =
            veska::button(ui, "Stop", box(msg::Stop_Rec{}),
                          {.variant = BV::Danger, .disabled = s.rec_stopping, .icon = veska::Icon::Square, .key = 4});
        veska::tooltip(ui, stop, "Finish, and keep it (Ctrl+R)");
    }
    veska::end(ui);

    // The two lines can't both apply: the hint needs a running recording, the problem line needs
    // none. A problem's text stays in the state meanwhile and shows again afterwards.
    if (silence_hint(s))
        veska::text(ui, "Nothing's coming in \u2014 is the microphone muted, or another one chosen in Sound?",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 5});
    else if (!s.rec_pause && !s.problem.empty())
        veska::text(ui, s.problem, {.role = veska::Text_Role::Caption, .color = th.color.danger, .key = 6});
    veska::end(ui);
}

// When dialog returns false nothing was started, so there's nothing to end. Once open, the three
// ends at the bottom close the button row, the column and the dialog, in that order.
void rename_dialog(State& s, Ui& ui) {
    if (!veska::dialog(ui, s.rename_open, box(msg::Rename_Cancel{}), "Rename", {.width = 420, .key = 0x7E4A'0001}))
        return;
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 1);
    veska::text_input(ui, {.value = &s.rename_text,
                           .on_submit = veska::handler_fn(rename_submit),
                           .label = "Name",
                           .focus = true,
                           .key = 1});
    if (!s.rename_error.empty())
        veska::text(ui, s.rename_error,
                    {.role = veska::Text_Role::Caption, .color = ui.tree.theme.color.danger, .key = 2});
    veska::row(ui, {.gap = Space_Token::sm}, 3);
    // Takes up the free width, which pushes the buttons to the right.
    veska::spacer(ui, 0, 1);
    veska::button(ui, "Cancel", box(msg::Rename_Cancel{}), {.variant = BV::Ghost, .key = 2});
    veska::button(ui, "Rename", box(msg::Rename_Save{}), {.variant = BV::Primary, .is_default = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void trim_dialog(State& s, Ui& ui) {
    if (!veska::dialog(ui, s.trim_open, box(msg::Trim_Cancel{}), "Trim", {.width = 460, .key = 0x7E4A'0002})) return;
    // The selected recording can be gone while the dialog is open. The contents are then left out,
    // but the dialog still has to be ended.
    const Item* it = selected_item(s);
    if (it) {
        // The length in seconds, at least 0.1. A recording with no frames would otherwise give the
        // sliders an empty range and make the fractions below divide by zero.
        const float total = std::max(float(double(it->frames) / double(rate)), 0.1f);
        // Back from seconds to frames, because length_text counts in frames. From 2 to 62.5
        // seconds is 60.5 * 48'000 = 2'904'000 frames, shown as 1:00.
        auto frames = [](float seconds) { return std::int64_t(seconds * float(rate)); };
        veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 1);
        veska::text(ui,
                    std::format("Keep {} to {} \u2014 {}", length_text(frames(s.trim_from)),
                                length_text(frames(s.trim_to)), length_text(frames(s.trim_to - s.trim_from))),
                    {.role = veska::Text_Role::Label, .tabular = true, .key = 1});
        // The shape takes fractions of the length. A start of 2 in 62.5 seconds is 0.032, which
        // greys the first two columns, whose middles are at 0.007 and 0.021; the third, at 0.035,
        // is kept. Played is 0, so no column is drawn as played.
        view_parts::shape(s, ui, 2, 0, s.trim_from / total, s.trim_to / total);
        struct End {
            const char* label;
            float value;
            Msg (*change)(const veska::Ev<float>&);
        } ends[] = {{"Start", s.trim_from, trim_from}, {"End", s.trim_to, trim_to}};
        // The two slider rows take keys 3 and 4, and the text after them has 5, so a third row
        // here would clash with it.
        std::uint64_t k = 3;
        for (const End& e : ends) {
            veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, k++);
            veska::text(ui, e.label, {.role = veska::Text_Role::Label, .width = 44, .key = 1});
            veska::slider(ui, e.value, 0, total, veska::handler_fn(e.change), {.flex = 1, .label = e.label, .key = 2});
            veska::end(ui);
        }
        veska::text(ui,
                    "Trim puts the whole recording in the Rubbish Bin, so it can come back; Save as a copy keeps it "
                    "as it is.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 5});
        veska::row(ui, {.gap = Space_Token::sm}, 6);
        veska::spacer(ui, 0, 1);
        veska::button(ui, "Cancel", box(msg::Trim_Cancel{}), {.variant = BV::Ghost, .key = 2});
        // The flag tells the two ways of saving apart: true for the copy, false for the trim,
        // which is also the default button.
        veska::button(ui, "Save as a copy", box(msg::Trim_Save{true}), {.variant = BV::Secondary, .key = 3});
        veska::button(ui, "Trim", box(msg::Trim_Save{false}), {.variant = BV::Primary, .is_default = true, .key = 4});
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
}

// Works on a pending choice, speech_pick and speech_pick_auto, while speech_model holds the one in
// use. The button at the bottom sends Speech_Apply to put the choice into effect.
void speech_dialog(const State& s, Ui& ui) {
    if (!veska::dialog(ui, s.speech_dialog_open, box(msg::Speech_Cancel{}), "Speech to text",
                       {.width = 480, .key = 0x7E4A'0004}))
        return;
    const veska::Theme& th = ui.tree.theme;
    // Row 0 is Off and has no model, so it's ruled out before 1 is taken away; otherwise the
    // lookup would ask for model -1.
    const bool needs_download = s.speech_pick >= 1 && !speechcore::speech_ready(s.speech_pick - 1);
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 1);
    veska::text(ui,
                "Sound Recorder can write out what's said in a recording. It's done here, on this computer: nothing "
                "is sent anywhere. It needs a speech model, downloaded once.",
                {.role = veska::Text_Role::Body, .key = 1});
    const auto table = speechcore::models();
    std::vector<std::string> labels{"Off"};
    for (const speechcore::Speech_Model& m : table->models)
        labels.push_back(std::format("{} \u2014 {}", m.label, m.about));
    // These only point into labels, so they're made after the last label was added. Adding one
    // later could move the strings and leave the views pointing at freed memory.
    const std::vector<std::string_view> views(labels.begin(), labels.end());
    // Locked during a download, so the choice can't change under the model being fetched.
    veska::radio_list(ui, s.speech_pick, views, veska::handler_fn(speech_pick), "Speech model",
                      {.disabled = s.fetching, .key = 2});
    veska::checkbox(ui, s.speech_pick_auto, "Write out each new recording when it's finished",
                    veska::handler_fn(speech_auto), {.disabled = s.speech_pick == 0, .key = 3});
    // At most one of these shows, and the order is the priority: a running download, then its
    // error, then the warning about turning it off, then the note about downloading.
    if (s.fetching) {
        veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 4);
        // The total may still be 0 before the size is known; dividing by 1 then avoids a division
        // by zero.
        const double d = s.fetch_total >= 2 ? double(s.fetch_total) : 1.0;
        veska::progress(ui, float(double(s.fetch_got) / d), "Downloading", 0, 1);
        veska::text(ui,
                    std::format("Downloading\u2026 {} of {} MB", s.fetch_got / 1'000'000, s.fetch_total / 1'000'000),
                    {.role = veska::Text_Role::Caption, .muted = true, .tabular = true, .key = 2});
        veska::button(ui, "Stop", box(msg::Fetch_Stop{}),
                      {.variant = BV::Ghost, .size = veska::Button_Size::Small, .key = 3});
        veska::end(ui);
    } else if (!s.fetch_error.empty()) {
        veska::text(ui, s.fetch_error, {.role = veska::Text_Role::Caption, .color = th.color.danger, .key = 5});
    } else if (s.speech_pick == 0 && s.speech_model >= 0) {
        veska::text(ui, "Turning it off removes its model. Recordings written out already keep their words.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 6});
    } else if (needs_download) {
        veska::text(ui,
                    "It's downloaded from Hugging Face, where the Whisper models are published, and checked before "
                    "it's used.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 7});
    }
    veska::row(ui, {.gap = Space_Token::sm}, 8);
    veska::spacer(ui, 0, 1);
    veska::button(ui, s.fetching ? "Close" : "Cancel", box(msg::Speech_Cancel{}), {.variant = BV::Ghost, .key = 2});
    // The label follows the picked row: a model that isn't ready reads Download, while Off or a
    // ready model reads Done.
    veska::button(ui, needs_download ? "Download" : "Done", box(msg::Speech_Apply{}),
                  {.variant = BV::Primary, .disabled = s.fetching, .is_default = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// Acts on the selected recording. The empty selection is ruled out in the comparison with tx_path,
// because two empty paths would be equal and make an idle menu look busy.
void item_menu(const State& s, Ui& ui) {
    if (!veska::context_menu(ui, s.menu_open, box(msg::Ctx_Close{}), 0, 0x7E4A'0003)) return;
    // Busy: a recording runs, or this one is being written out.
    const bool transcribing = !s.selected.empty() && s.selected == s.tx_path;
    const bool busy = s.rec_pause != nullptr || transcribing;
    // Disabled by a running recording alone: unlike renaming or trimming, playing is still allowed
    // while this one is being written out.
    veska::menu_item(ui, s.playing ? "Pause" : "Play", box(msg::Play_Toggle{}),
                     {.shortcut = "Space", .disabled = s.rec_pause != nullptr, .key = 1});
    veska::menu_item(ui, "Rename\u2026", box(msg::Rename_Open{}), {.shortcut = "F2", .disabled = busy, .key = 2});
    veska::menu_item(ui, "Trim\u2026", box(msg::Trim_Open{}),
                     {.disabled = busy || s.trimming, .icon = veska::Icon::Scissors, .key = 3});
    const Item* it = selected_item(s);
    // Words decide three things: whether Open Transcription is there, whether the other item says
    // Again, and which of the two shows Ctrl+T, to agree with what the shortcut does.
    const bool has_words = it && !it->text.empty();
    if (has_words)
        veska::menu_item(ui, "Open Transcription", box(msg::Tx_Open{}),
                         {.shortcut = "Ctrl+T", .icon = veska::Icon::File_Text, .key = 4});
    // A recording already in the queue can't be added a second time from here.
    const bool waiting = std::ranges::find(s.tx_queue, s.selected) != s.tx_queue.end();
    veska::menu_item(ui, has_words ? "Transcribe Again" : "Transcribe", box(msg::Transcribe{}),
                     {.shortcut = has_words ? "" : "Ctrl+T",
                      .disabled = busy || waiting || s.selected.empty(),
                      .icon = veska::Icon::Captions,
                      .key = 5});
    veska::menu_item(ui, "Show in Files", box(msg::Reveal{}), {.icon = veska::Icon::Folder_Open, .key = 6});
    veska::separator(ui, 7);
    // Also off while a move to the bin is under way, on top of the busy cases.
    veska::menu_item(ui, "Move to the Rubbish Bin", box(msg::Bin_Item{}),
                     {.shortcut = "Delete", .disabled = busy || s.binning, .icon = veska::Icon::Trash, .key = 8});
    veska::end(ui);
}

}  // namespace

// Called at the start of each pass by both kinds of window, before they read any colour. The names
// are compared first, so the work below is done only after a change of theme.
void view_parts::follow_theme(const State& s, Ui& ui) {
    if (ui.tree.theme_asked.name == s.theme.name) return;
    // A copy, because theme_finish changes the theme and the state is const here.
    veska::Theme t = s.theme;
    veska::theme_finish(t, nullptr);
    veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
}

// A strip 3 wide in the middle of a slot 5 wide leaves a gap of 2 between neighbours, so 64 bars
// take 320 and 72 take 360. The height is kept at 2 or more: the quietest wave bar would be 0.04 *
// 40 = 1.6.
void view_parts::bar(Ui& ui, std::uint64_t key, float height, veska::Color colour) {
    veska::column(ui, {.align = Align::Center, .width = 5, .height = std::max(height, 2.0f)}, key);
    veska::box(ui, {.width = 3, .flex = 1, .bg = colour, .radius = 1.5f, .key = 1});
    veska::end(ui);
}

// Shared by the player card and the trim dialog. Played, from and to are fractions of the whole
// length from 0 to 1.
void view_parts::shape(const State& s, Ui& ui, std::uint64_t key, float played, float from, float to) {
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui, {.align = Align::Center, .justify = veska::Justify::Center, .height = wave_height}, key);
    // The peaks in the state may still belong to another recording, so they're drawn only when
    // their path is the selected one. The row is built either way and keeps its height, so nothing
    // jumps when they arrive.
    if (!s.selected.empty() && s.peaks_path == s.selected) {
        const std::vector<float> cols = shape_columns(s.peaks);
        for (int i = 0; i < wave_bars; ++i) {
            // The middle of the column decides its colour. Middles run from 0.5 / 72 to 71.5 / 72,
            // so a range of 0 to 1 greys nothing and a played value of 0 colours nothing.
            const float m = (float(i) + 0.5f) / float(wave_bars);
            // Being outside the kept range is tested first, so it wins over having been played.
            const veska::Color c = m < from || m > to ? th.color.surface_variant
                                   : m <= played      ? th.color.primary
                                                      : th.color.fill_strong;
            bar(ui, std::uint64_t(i + 1), bar_height(cols[std::size_t(i)]) * wave_height, c);
        }
    }
    veska::end(ui);
}

float bar_height(float peak) {
    // Written as a negated comparison so that NaN is caught too, since comparing it is false. Zero
    // and negative peaks also stop here, before the logarithm.
    if (!(peak > 0.0001f)) return 0.04f;
    // The natural logarithm divided by ln 10 gives the decimal one, and times 20 gives decibels:
    // 0.1 becomes -20.
    const float db = float(std::log(double(peak))) / 2.3025851f * 20.0f;
    const float h = std::clamp((db + 50.0f) / 50.0f, 0.04f, 1.0f);
    return std::isnan(h) ? 0.04f : h;
}

// Each column keeps the loudest peak of its share, so a short loud sound stays visible however
// long the recording is.
std::vector<float> shape_columns(const std::vector<float>& peaks) {
    const std::size_t d = peaks.size();
    std::vector<float> cols(wave_bars, 0.0f);
    for (std::size_t i = 0; i < std::size_t(wave_bars); ++i) {
        // Multiplied before dividing, so the remainder isn't lost early and one column's end is
        // the next one's start.
        const std::size_t from = d * i / wave_bars;
        // At least one peak per column, so with fewer than 72 peaks some are repeated instead of
        // leaving gaps. The cap at d keeps the range inside the vector, and with no peaks it's
        // empty and the column stays 0.
        const std::size_t to = std::min(std::max(from + 1, d * (i + 1) / wave_bars), d);
        for (std::size_t j = from; j < to; ++j) cols[i] = std::max(cols[i], peaks[j]);
    }
    return cols;
}

std::string_view state_line(const State& s) {
    // Checked first because the pause cell can still be there while a recording is being stopped.
    if (s.rec_stopping) return "Keeping it\u2026";
    if (s.rec_pause) return paused(s) ? "Paused" : "Recording";
    return "Ready to record";
}

std::string clock_text(std::int64_t frames) {
    // The tenth is the last digit of all whole tenths: 3'000'000 * 10 / 48'000 = 625, so 5. A
    // negative count is taken as 0 here, or the remainder could print a minus sign after the
    // point.
    return std::format("{}.{}", length_text(frames), std::max<std::int64_t>(frames, 0) * 10 / rate % 10);
}

std::vector<std::optional<float>> meter_slots(const std::vector<float>& levels) {
    std::vector<std::optional<float>> slots(meter_bars);
    const std::size_t n = std::min<std::size_t>(levels.size(), meter_bars);
    // Lines up the ends of both lists: with one level n is 1 and it goes to slot 63, with 100
    // levels slot 0 takes levels[36]. Slots left over stay without a value, which differs from a
    // level of 0.
    for (std::size_t i = 0; i < n; ++i) slots[meter_bars - n + i] = levels[levels.size() - n + i];
    return slots;
}

// The peak must be under 0.0005 after at least three seconds of frames, so a quiet first moment
// doesn't raise the hint. A pause hides it, since no sound is expected then.
bool silence_hint(const State& s) {
    return s.rec_pause && !paused(s) && s.rec_frames >= 3 * rate && s.rec_peak < 0.0005f;
}

// Builds whichever window the surface belongs to. In the main window the theme comes first,
// because the colours read below depend on it. The dialogs, the menu and the toasts come after the
// container's end, so they aren't part of its column.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Tags above 999 belong to transcript windows, which share the state but have their own keys
    // and contents.
    if (ui.surface_tag > 999) return tx_window_view(s, typed);
    view_parts::follow_theme(s, ui);
    shortcuts(s, typed);
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.align = Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    recorder(s, ui);
    veska::separator(ui, 2);
    view_parts::recordings(s, ui);
    veska::end(ui);
    rename_dialog(s, ui);
    trim_dialog(s, ui);
    speech_dialog(s, ui);
    item_menu(s, ui);
    for (const Toast& t : s.toasts) {
        // The key comes from the toast's id and not from its place in the list, so the others keep
        // theirs when one goes. The large base keeps them clear of the keys used above.
        veska::Toast_Options o{.duration_ms = 5000, .tone = t.tone, .key = 0x7057'0000'0000ull + std::uint64_t(t.id)};
        // Undo is offered only when the toast has a record to restore from, and its message
        // carries the toast's id so that the right one is found.
        if (!t.undo_record.empty()) {
            o.action = "Undo";
            o.on_action = box(msg::Toast_Undo{t.id});
        }
        veska::toast(ui, t.text, box(msg::Toast_Done{t.id}), o);
    }
}

}  // namespace veska_recorder
