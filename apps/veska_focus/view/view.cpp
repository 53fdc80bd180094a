// The focus window: the phase, the dots of the cycle, the figure, the time left and its
// bar, the run buttons and the settings panel.
#include <algorithm>
#include <cmath>
#include <format>
#include <numbers>

#include "apps/veska_focus/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_focus {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Ui;
using BV = veska::Button_Variant;
using focuscore::Phase;
using focuscore::Run_State;

// Buttons take their message boxed, while the shortcuts in view take a plain Msg.
veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}
// The tag is the phase number that length_row put on the field. Capping it at 2 turns any larger
// tag into phase 2 instead of casting an arbitrary number.
Msg length_msg(const veska::Ev<float>& ev) {
    return msg::Set_Length{Phase(std::min<std::uint64_t>(ev.tag, 2)), ev.value};
}
Msg every_msg(const veska::Ev<float>& ev) {
    return msg::Set_Every{ev.value};
}
Msg dnd_msg(const veska::Ev<bool>& ev) {
    return msg::Set_Dnd{ev.value};
}
Msg sound_msg(const veska::Ev<bool>& ev) {
    return msg::Set_Sound{ev.value};
}

// Gives Space the same message as the main button. The view has its own switch over the same
// states for that button, so a change to one must be made in the other.
Msg run_msg(const State& s) {
    switch (s.run.state) {
        case Run_State::Stop:
            return msg::Start{};
        case Run_State::Run:
            return msg::Pause{};
        case Run_State::Pause:
            break;
    }
    return msg::Resume{};
}

// A null slot means that pose has no picture. The pose's number is the index, so poses needs a
// slot for each pose asked about here.
bool loaded(const State& s, Pose p) {
    return s.poses[std::size_t(p)] != nullptr;
}

// One row of the settings panel: the label on the left, the number on the right. Callers pass a
// different key for each row, while the keys inside repeat from row to row.
void length_row(Ui& ui, std::string_view label, Phase phase, double minutes, std::uint64_t key) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::md, .align = Align::Center}, key);
    const std::string text = std::format("{}, minutes", label);
    veska::text(ui, text, {.role = veska::Text_Role::Label, .flex = 1, .key = 1});
    // The three rows share length_msg, and the tag is what tells it which phase was edited.
    veska::number_input(ui, float(minutes), veska::handler_fn(length_msg), 1, 180,
                        {.step = 1, .label = text, .tag = std::uint64_t(phase), .key = 2});
    veska::end(ui);
}

// Shows the values in s.settings and writes none of them: each edit leaves as a message through
// one of the handlers above. The container opened here is closed by the last end, after the rows
// have closed their own.
void settings_panel(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.gap = Space_Token::sm,
                      .padding = Space_Token::md,
                      .align = Align::Stretch,
                      .width = 360,
                      .bg = th.color.surface_variant,
                      .radius = th.radius.lg},
                     9);
    length_row(ui, "Focus", Phase::Focus, s.settings.focus_min, 1);
    length_row(ui, "Short break", Phase::Short_Break, s.settings.short_min, 2);
    length_row(ui, "Long break", Phase::Long_Break, s.settings.long_min, 3);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::md, .align = Align::Center}, 4);
    veska::text(ui, "Focuses before a long break", {.role = veska::Text_Role::Label, .flex = 1, .key = 1});
    veska::number_input(ui, float(s.settings.every), veska::handler_fn(every_msg), 1, float(focuscore::max_every),
                        {.step = 1, .label = "Focuses before a long break", .tag = 0, .key = 2});
    veska::end(ui);
    veska::toggle(ui, s.settings.dnd, "Do Not Disturb while focusing", veska::handler_fn(dnd_msg), {.key = 5});
    veska::toggle(ui, s.settings.sound, "A soft chime at each change", veska::handler_fn(sound_msg), {.key = 6});
    veska::end(ui);
}

}  // namespace

// Rounds up to the next whole second, so 0:00 appears only when nothing is left: 1 ms gives 1000
// and shows 0:01, while 0 gives 999 and shows 0:00. A full 1,500,000 ms still shows 25:00. The
// hour form is chosen after the rounding, so 3,599,001 ms shows 1:00:00 and not 60:00. Negative
// times count as 0.
std::string time_text(std::int64_t left) {
    const std::int64_t r = std::max<std::int64_t>(left, 0) + 999;
    const std::int64_t hours = r / 3'600'000, all = r / 1000, minutes = (all % 3600) / 60, seconds = all % 60;
    if (r < 3'600'000) return std::format("{}:{:02}", minutes, seconds);
    return std::format("{}:{:02}:{:02}", hours, minutes, seconds);
}

// Works out what the window shows from the settings, the run and s.now, without changing the
// state. Equal states therefore give equal faces, and movement comes only from s.now advancing.
Face face(const State& s) {
    Face f;
    const focuscore::Where w = focuscore::where_at(s.settings, s.run, s.now);
    const bool going = s.run.state != Run_State::Stop;
    std::int64_t left = 0, length = 0;
    if (going) {
        left = w.left;
        length = w.length;
        // During a break the focus just finished counts as well: with an index of 2, a focus shows
        // 2 filled dots and the break after it shows 3.
        f.filled = w.index + (w.phase != Phase::Focus ? 1 : 0);
        f.done = w.done;
    } else {
        // A stopped timer shows the full focus length, so 25 minutes become 1,500,000 ms. NaN,
        // infinity and anything from 9e15 up become 0, because casting NaN or a double beyond the
        // integer's range is undefined.
        const double ms = s.settings.focus_min * 60'000.0;
        left = length = std::isfinite(ms) && ms < 9e15 ? std::int64_t(ms) : 0;
    }
    f.dots = std::max<std::int64_t>(s.settings.every, 1);
    f.time = time_text(left);
    // With 375,000 ms left of 1,500,000 the bar stands at 0.75. Taking the length as at least 1
    // avoids dividing by zero, and the clamp holds the bar in range if the time left is negative
    // or longer than the part.
    f.progress = std::clamp(1.0f - float(left) / float(std::max<std::int64_t>(length, 1)), 0.0f, 1.0f);
    const std::string_view phase = focuscore::PHASE_NAMES[std::size_t(w.phase)];
    if (s.run.state == Run_State::Run)
        f.title = std::string(phase);
    else if (s.run.state == Run_State::Pause)
        f.title = std::format("{} \u2014 paused", phase);
    else if (s.last_done < 1)
        f.title = "Ready when you are";
    else
        f.title = std::format("Nicely done: {} focus{}", s.last_done, s.last_done == 1 ? "" : "es");
    // The blink fills the first 180 ms of each 5300 ms while a focus runs: at 10,700 the remainder
    // is 100 and the eyes close, at 11,000 it is 400 and they are open. Adding 5300 and taking the
    // remainder again keeps it positive for a negative clock, as % follows the sign of its left
    // side. A paused focus keeps the default pose.
    if (!going)
        f.pose = s.last_done > 0 && loaded(s, Pose::Done) ? Pose::Done : Pose::Working;
    else if (w.phase == Phase::Short_Break)
        f.pose = Pose::Stretch;
    else if (w.phase == Phase::Long_Break)
        f.pose = Pose::Doze;
    else if (s.run.state == Run_State::Run && loaded(s, Pose::Working_Blink) && ((s.now % 5300) + 5300) % 5300 < 180)
        f.pose = Pose::Working_Blink;
    // The figure breathes on a four-second sine, 1.5% either way around 240, so between 236.4 and
    // 243.6. A quarter into the turn, at remainder 1000, it is at its largest. Paused, stopped or
    // with reduced motion, the default side stays.
    if (s.run.state == Run_State::Run && !s.reduce_motion) {
        const double turn = double(((s.now % 4000) + 4000) % 4000) / 4000.0;
        f.side = (float(std::sin(2 * std::numbers::pi * turn)) * 0.015f + 1.0f) * 240.0f;
    }
    return f;
}

// Describes the whole window from the state on each call; clicks and keys come back as messages.
// Containers close in the reverse order of opening, so each needs its own end: the last two close
// the scroll area and then the outer container.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // The theme is finished and handed over only when its name differs from the one the tree was
    // asked for. This comes before any widget because the colours below are read from the tree's
    // theme. Finishing works on a copy, which leaves s.theme as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    veska::shortcut(typed, "Space", run_msg(s));
    const veska::Theme& th = ui.tree.theme;
    const Face f = face(s);
    veska::container(ui, {.align = Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    veska::scroll(ui, {.gap = Space_Token::md, .padding = Space_Token::lg, .align = Align::Center, .flex = 1}, 11);
    veska::text(ui, f.title, {.role = veska::Text_Role::Title, .key = 2});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = Align::Center}, 3);
    for (std::int64_t d = 0; d < f.dots; ++d)
        veska::box(ui, {.width = 10,
                        .height = 10,
                        .bg = d < f.filled ? th.color.primary : th.color.fill_strong,
                        .radius = 5,
                        .key = std::uint64_t(d + 1)});
    veska::text(ui, std::format("{} done", f.done), {.role = veska::Text_Role::Caption, .muted = true, .key = 100});
    veska::end(ui);
    // Without the Working picture the whole stage is left out, even if other poses are loaded. The
    // stage has a fixed side of 252, larger than the breathing figure's 243.6, so the time below
    // does not shift with each breath.
    if (loaded(s, Pose::Working)) {
        Pose shown = f.pose;
        if ((shown == Pose::Working_Blink || shown == Pose::Done) && !loaded(s, shown)) shown = Pose::Working;
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .align = Align::Center,
                          .justify = veska::Justify::Center,
                          .width = 252,
                          .height = 252},
                         4);
        // A break pose without a picture leaves the stage empty but at its full size.
        if (veska::Image* img = s.poses[std::size_t(shown)].get())
            veska::image(ui, img,
                         {.width = f.side, .height = f.side, .label = "The rat", .fit = veska::Image_Fit::Contain, .key = 1});
        veska::end(ui);
    }
    veska::text(ui, f.time, {.role = veska::Text_Role::Display, .size = 64, .tabular = true, .key = 5});
    veska::progress(ui, f.progress, "How far this part has gone", 280, 0, false, 6);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm}, 7);
    // The three forms share key 1, as one place in the row whatever the state. The node is kept so
    // that it can be offered the focus after the switch.
    veska::Node main_button{};
    switch (s.run.state) {
        case Run_State::Stop:
            main_button = veska::button(ui, "Start", box(msg::Start{}),
                                        {.variant = BV::Primary, .icon = veska::Icon::Play, .key = 1});
            break;
        case Run_State::Run:
            main_button = veska::button(ui, "Pause", box(msg::Pause{}),
                                        {.variant = BV::Primary, .icon = veska::Icon::Pause, .key = 1});
            break;
        case Run_State::Pause:
            main_button = veska::button(ui, "Resume", box(msg::Resume{}),
                                        {.variant = BV::Primary, .icon = veska::Icon::Play, .key = 1});
            break;
    }
    veska::focus_when_none(ui, main_button);  // the keys start, pause and resume from the first frame
    if (s.run.state != Run_State::Stop) {
        // Settings, run and clock have not changed since face was called, so this phase agrees
        // with the title above.
        const bool focusing = focuscore::where_at(s.settings, s.run, s.now).phase == Phase::Focus;
        veska::button(ui, focusing ? "Skip to the break" : "Skip the break", box(msg::Skip{}),
                      {.variant = BV::Secondary, .key = 2});
        veska::button(ui, "Stop", box(msg::Stop{}), {.variant = BV::Ghost, .key = 3});
    }
    veska::end(ui);
    veska::spacer(ui, 0, 8);
    if (s.show_settings) settings_panel(s, ui);
    veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::Center}, 10);
    veska::button(ui, s.show_settings ? "Hide settings" : "Settings", box(msg::Toggle_Settings{}),
                  {.variant = BV::Ghost, .icon = veska::Icon::Settings, .key = 1});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_focus
