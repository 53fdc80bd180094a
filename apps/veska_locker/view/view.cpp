// One lock surface: the wallpaper under a scrim, the status bar, the date and clock, and on
// the surface that has the keyboard a frosted layer with the person's picture or initials,
// their name, the password row (or the stack's question), the status line, the keyboard
// layout, the media card and the count of waiting notifications. The others show the clock
// alone.
#include "apps/loginlook/loginlook.hpp"
#include "apps/veska_locker/core/state.hpp"
#include "apps/veska_locker/view/look.hpp"
#include "veska/run/locale.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_locker {

namespace {

using veska::Align;
using veska::Icon;
using veska::Node;
using veska::Ui;

// White at opacity a. Most text and icons here are a shade of it, so they take on some of whatever
// lies behind them.
veska::Color white(float a) {
    return {1, 1, 1, a};
}

Msg on_typed(const veska::Ev<std::string_view>&) {
    return msg::Pw_Changed{};
}
// Sends the same message as the Unlock button, so both ways of submitting end in one handler.
Msg on_submit(const veska::Ev<std::string_view>&) {
    return msg::Submit{};
}
Msg on_answer(const veska::Ev<std::string_view>&) {
    return msg::Answer_Submit{};
}

// Builds the line under the password from a single status_line_of result. The row is opened even
// when there is nothing to say, and its fixed height of 22 keeps what stands around it from moving
// as messages come and go. It has to run after password_row in the same pass, since the focus step
// below reads the Disabled flag that the password field gets there.
void status_line(State& s, Ui& ui) {
    const Node row = veska::row(ui, {.gap = 7.f, .align = Align::Center, .height = 22}, 30);
    const Line l = status_line_of(s, ui);
    // While the password waits (a wait after wrong tries, a check) the line holds the keys, so
    // that a reader has a focus and hears why nothing can be typed: the password field, disabled
    // now, gives it up.
    const bool held = s.wait_s > 0 || s.checking;
    // Role and flag are written in both cases, not just when held, so that a row that could take
    // the focus during a wait stops doing so once the wait is over.
    if (veska::Node_Data* d = veska::node_get(ui.tree, row)) {
        d->access.role = held ? veska::Role::Status : veska::Role::None;
        d->put(veska::Node_Flag::Focusable, held);
    }
    veska::set_name(ui.tree, row, held ? l.text : std::string_view());
    if (held) {
        // Focus moves here only from a disabled node, or when nothing has it. If it is on
        // something still enabled, such as the play button or the answer field, it stays there.
        if (veska::node_has(ui.tree, ui.tree.focus, veska::Node_Flag::Disabled)) veska::set_focus(ui, row, false);
        veska::focus_when_none(ui, row);
    }
    // The icon decides whether anything is drawn: a line whose icon is None shows no text either,
    // so a new status needs an icon to be seen.
    if (l.icon != Icon::None) {
        veska::icon(ui, l.icon, {.size = l.icon_size, .color = l.color, .key = 1});
        // What was said is announced once as it comes (a wrong password after Return, with the
        // seconds to wait as the wait begins); the wait's seconds count down in a text of their
        // own beside it, which is not announced.
        const bool split = !l.wait.empty();
        // When split, this node draws only the lead and the countdown goes to key 3. Otherwise it
        // draws the whole text and key 3 is absent.
        const veska::Node said =
            veska::text(ui, split ? std::string_view(l.lead) : std::string_view(l.text),
                        {.size = 14.5f, .color = l.color, .weight = l.weight, .max_width = 520, .key = 2});
        if (veska::Node_Data* d = veska::node_get(ui.tree, said))
            d->access.live = l.said.empty() ? veska::Live::Off : veska::Live::Assertive;
        // When split, the name is l.said, which differs from the lead that is drawn. Otherwise an
        // empty name is set, so that one from an earlier wait does not linger.
        veska::set_name(ui.tree, said, split ? std::string_view(l.said) : std::string_view());
        if (split) veska::text(ui, l.wait, {.size = 14.5f, .color = l.color, .weight = l.weight, .key = 3});
    }
    veska::end(ui);
}

// Draws one of two forms. A pending question (s.asks.text not empty) replaces the password row
// entirely and returns early, so that branch must close its own column and row. The outer keys
// differ, 20 and 21, which keeps the answer field and the password field separate nodes. The held
// state applies to the password form alone: the question's field stays enabled during a check.
void password_row(State& s, Ui& ui) {
    const bool held = s.wait_s > 0 || s.checking;
    if (!s.asks.text.empty()) {
        veska::column(ui, {.gap = 8.f, .align = Align::Stretch, .width = 340}, 20);
        veska::text(ui, s.asks.text,
                    {.size = 14.5f, .color = white(0.92f), .weight = veska::Font_Weight::Medium, .key = 1});
        veska::row(ui, {.gap = 8.f, .align = Align::Center}, 2);
        // The answer has its own buffer, s.answer, and its own cancel message, so answering or
        // cancelling here does not go through the password's messages. The typed text is masked
        // unless the question is marked visible.
        veska::text_input(ui, {.value = &s.answer,
                               .on_submit = veska::handler_fn(on_answer),
                               .label = s.asks.text,
                               .flex = 1,
                               .password = !s.asks.visible,
                               .on_cancel = veska::box_msg(Msg{msg::Answer_Cancel{}}),
                               .focus = true,
                               .tag = 3,
                               .key = 3});
        veska::button(ui, "Continue", veska::box_msg(Msg{msg::Answer_Submit{}}),
                      {.icon = Icon::Arrow_Right, .icon_only = true, .tag = 4, .key = 4});
        veska::end(ui);
        veska::end(ui);
        return;
    }
    veska::row(ui, {.gap = 8.f, .align = Align::Center, .width = 340}, 21);
    // While held, the field is disabled and also stops asking for focus, otherwise it would
    // compete with the status row, which takes the keys for that time.
    const veska::Node field = veska::text_input(ui, {.value = &s.password,
                                                     .placeholder = "Password",
                                                     .on_change = veska::handler_fn(on_typed),
                                                     .on_submit = veska::handler_fn(on_submit),
                                                     .label = "Password",
                                                     .flex = 1,
                                                     .disabled = held,
                                                     .password = true,
                                                     .on_cancel = veska::box_msg(Msg{msg::Clear{}}),
                                                     .focus = !held,
                                                     .tag = 1,
                                                     .key = 1});
    // The keys stay the password's: a click away from it (the clock, the wallpaper) lets go of
    // nothing that would then type, and the field takes the keys back.
    if (!held) veska::focus_when_none(ui, field);
    veska::button(
        ui, "Unlock", veska::box_msg(Msg{msg::Submit{}}),
        {.disabled = held || s.password.len == 0, .icon = Icon::Arrow_Right, .icon_only = true, .tag = 2, .key = 2});
    veska::end(ui);
}

// The width is the surface's less the 32 of padding that view() puts on each side: a surface 1920
// wide gives a bar of 1856. Change the two together.
void status_bar(State& s, Ui& ui, float w) {
    veska::row(ui, {.align = Align::Center, .width = w - 64}, 40);
    veska::spacer(ui, 0, 1);
    veska::row(ui, {.gap = 16.f, .align = Align::Center}, 2);
    // Any other network state draws no icon.
    if (s.status.net == Net::Wired)
        veska::icon(ui, Icon::Ethernet_Port, {.size = 17, .color = white(0.9f), .label = "Wired network", .key = 1});
    else if (s.status.net == Net::Wifi)
        veska::icon(ui, Icon::Wifi, {.size = 17, .color = white(0.9f), .label = wifi_label(s.status), .key = 2});
    // A negative charge means there is no battery to show; 0 is a real reading and is still drawn.
    if (s.status.battery >= 0) {
        veska::row(ui, {.gap = 6.f, .align = Align::Center}, 3);
        veska::icon(ui, battery_icon(s.status), {.size = 19, .color = white(0.9f), .key = 1});
        veska::text(ui, battery_text(s.status),
                    {.size = 16, .color = white(0.9f), .weight = veska::Font_Weight::Medium, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// Holds two independent cards, media and notifications, each left out when it has nothing to show.
// The media card depends on the title alone: with an empty title it is hidden even if something is
// playing.
void bottom_row(State& s, Ui& ui) {
    veska::row(ui, {.gap = 12.f, .align = Align::Center}, 50);
    if (!s.status.title.empty()) {
        veska::row(ui, {.gap = 12.f, .padding = 8.f, .align = Align::Center, .bg = {0, 0, 0, 0.22f}, .radius = 18}, 1);
        if (s.art) {
            veska::image(ui, s.art.get(), {.width = 44, .height = 44, .radius = 10, .key = 1});
        } else {
            veska::column(ui,
                          {.align = Align::Center,
                           .justify = veska::Justify::Center,
                           .width = 44,
                           .height = 44,
                           .bg = white(0.10f),
                           .radius = 10},
                          2);
            veska::icon(ui, Icon::Music, {.size = 20, .color = white(0.7f)});
            veska::end(ui);
        }
        // The fixed width, with nowrap and the ellipsis, cuts long titles short instead of letting
        // them push the buttons along.
        veska::column(ui, {.gap = 2.f, .align = Align::Stretch, .width = 170}, 3);
        veska::text(ui, s.status.title,
                    {.size = 14.5f,
                     .color = white(1),
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .weight = veska::Font_Weight::Semibold,
                     .key = 1});
        if (!s.status.artist.empty())
            veska::text(ui, s.status.artist,
                        {.size = 13, .color = white(0.7f), .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 2});
        veska::end(ui);
        const bool playing = s.status.playing;
        const veska::Node prev = veska::button(ui, "Previous", veska::box_msg(Msg{msg::Media{Media_Button::Previous}}),
                                               {.variant = veska::Button_Variant::Ghost,
                                                .disabled = !(s.status.can_prev || s.preview),
                                                .icon = Icon::Skip_Back,
                                                .icon_only = true,
                                                .key = 4});
        // Play and Pause are one button under one key with one message. Only the label and icon
        // follow s.status.playing, so the node stays the same when playback toggles.
        const veska::Node play =
            veska::button(ui, playing ? "Pause" : "Play", veska::box_msg(Msg{msg::Media{Media_Button::Play_Pause}}),
                          {.variant = veska::Button_Variant::Ghost,
                           .icon = playing ? Icon::Pause : Icon::Play,
                           .icon_only = true,
                           .key = 5});
        const veska::Node next = veska::button(ui, "Next", veska::box_msg(Msg{msg::Media{Media_Button::Next}}),
                                               {.variant = veska::Button_Variant::Ghost,
                                                .disabled = !(s.status.can_next || s.preview),
                                                .icon = Icon::Skip_Forward,
                                                .icon_only = true,
                                                .key = 6});
        for (veska::Node b : {prev, play, next}) veska::button_options(ui, b, {.icon_color = white(0.92f)});
        veska::end(ui);
    }
    // The height of 60 matches the media card beside it: its 44 cover plus 8 of padding above and
    // below.
    if (s.status.notes != 0) {
        veska::row(
            ui,
            {.gap = 9.f, .padding = 14.f, .align = Align::Center, .height = 60, .bg = {0, 0, 0, 0.22f}, .radius = 18},
            2);
        veska::icon(ui, Icon::Bell, {.size = 17, .color = white(0.9f), .key = 1});
        veska::text(ui, notes_text(s.status.notes),
                    {.size = 14.5f, .color = white(0.95f), .weight = veska::Font_Weight::Medium, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
}

// Stacks the picture, name, password row, status line and keyboard layout. password_row must stay
// ahead of status_line, which looks at the focus and disabled state the row has just set.
void prompt_block(State& s, Ui& ui) {
    veska::column(ui, {.align = Align::Center}, 10);
    // The ring around the picture: 96 plus 4 of padding on each side is 104, and the radius of 52
    // is half of that, which makes it a circle. A different picture size means changing both
    // radii.
    veska::column(ui, {.padding = 4.f, .align = Align::Stretch, .bg = white(0.16f), .radius = 52}, 1);
    if (s.avatar) {
        veska::image(ui, s.avatar.get(), {.width = 96, .height = 96, .radius = 48, .label = s.full_name, .key = 1});
    } else {
        veska::column(ui,
                      {.align = Align::Center,
                       .justify = veska::Justify::Center,
                       .width = 96,
                       .height = 96,
                       .bg = veska::Color{s.accent[0], s.accent[1], s.accent[2], s.accent[3]},
                       .radius = 48},
                      2);
        // The letter size is 0.38 of the circle's 96, so scale it along with the circle.
        veska::text(
            ui, loginlook::initials(s.full_name),
            {.size = 36.48f, .color = {0.01f, 0.02f, 0.015f, 1}, .weight = veska::Font_Weight::Semibold, .key = 1});
        veska::end(ui);
    }
    veska::end(ui);
    veska::spacer(ui, 16, 2);
    veska::text(ui, s.full_name, {.size = 24, .color = white(1), .weight = veska::Font_Weight::Semibold, .key = 3});
    veska::spacer(ui, 22, 4);
    password_row(s, ui);
    veska::spacer(ui, 12, 5);
    status_line(s, ui);
    // Unlike the status line, this row takes no space when the layout text is empty.
    if (const std::string layout = layout_line_of(ui); !layout.empty()) {
        veska::row(ui, {.gap = 7.f, .align = Align::Center}, 6);
        veska::icon(ui, Icon::Keyboard, {.size = 15, .color = white(0.7f), .key = 1});
        veska::text(ui, layout, {.size = 13.5f, .color = white(0.7f), .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// Builds a whole surface in layers, back to front: base colour, wallpaper, frost or scrim, then
// the content column. shows_prompt is asked once and its answer used for both the backdrop and the
// content, so the two always agree. A surface without the prompt builds no password field, so
// there is nothing on it to type into.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    static const veska::Locale builtin;
    // The fallback is static so that the reference stays valid and the locale is built only once.
    const veska::Locale& locale = ui.locale ? *ui.locale : builtin;
    const bool prompt = shows_prompt(s, ui);
    const float w = ui.tree.viewport.x, h = ui.tree.viewport.y;
    veska::container(ui, {.axis = veska::Axis::Stack, .width = w, .height = h, .bg = veska::rgb(0x15191b)}, 1);
    // The wallpaper is looked up by surface tag. When there is none, the container's dark
    // background shows instead.
    if (veska::Image* wall = wallpaper_of(s, ui.surface_tag))
        veska::image(ui, wall, {.width = w, .height = h, .fit = veska::Image_Fit::Cover, .key = 2});
    if (prompt) {
        veska::column(ui,
                      {.align = Align::Stretch,
                       .width = w,
                       .height = h,
                       .bg = {0, 0, 0, 0.30f},
                       .material = {.tint = {0.004f, 0.005f, 0.008f, 0.34f},
                                    .blur = 56,
                                    .saturation = 1.2f,
                                    .noise = 0.012f,
                                    .highlight = white(0.10f),
                                    .edge = white(0.07f)}},
                      8);
        // The frost is closed with no children. The content goes in a later sibling of the stack,
        // and so is drawn over the blur.
        veska::end(ui);
        loginlook::scrim(ui, w, h, 0, 0.38f);
    } else {
        // Without the prompt only the upper part is shaded, behind the date and clock: 648 of a
        // height of 1080.
        loginlook::scrim(ui, w, 0.6f * h, 0.42f, 0);
    }
    veska::column(ui, {.padding = 32.f, .align = Align::Center, .width = w, .height = h}, 3);
    status_bar(s, ui, w);
    veska::spacer(ui, 0.06f * h, 1);
    veska::text(ui, loginlook::date_text(locale),
                {.size = 25,
                 .color = white(0.9f),
                 .align = veska::Text_Align::Center,
                 .weight = veska::Font_Weight::Medium,
                 .key = 2});
    veska::text(ui, loginlook::clock_text(locale),
                {.size = 164,
                 .color = white(1),
                 .align = veska::Text_Align::Center,
                 .weight = veska::Font_Weight::Semibold,
                 .key = 3});
    veska::spacer(ui, 0, 4);
    // Closes off the clock-only surfaces: everything from here to the bottom row exists only with
    // the prompt.
    if (prompt) {
        prompt_block(s, ui);
        veska::spacer(ui, 0, 6);
        bottom_row(s, ui);
        veska::spacer(ui, 12, 7);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_locker
