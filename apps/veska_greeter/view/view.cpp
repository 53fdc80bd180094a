// The greeter's screens: on each the wallpaper, a darkening scrim, the date and clock; on
// the active one the account tiles, the name, password or question row, the status line,
// the session choice and the power and large-text buttons. Every control sends a message.
#include <algorithm>
#include <map>

#include "apps/loginlook/loginlook.hpp"
#include "apps/veska_greeter/core/program.hpp"
#include "apps/veska_greeter/update/update.hpp"
#include "veska/input/input.hpp"
#include "veska/run/locale.hpp"
#include "veska/surface/surface.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_greeter {

namespace {

using veska::Color;
using veska::Icon;
using veska::Node;
using veska::Ui;

// The large-text setting last applied to each surface, keyed by surface tag. A tag with no entry
// counts as normal size, so large_text can tell a tree that needs rescaling from one that already
// matches.
std::map<std::uint64_t, bool> g_text_scaled;

constexpr Color near_black{0.0075f, 0.00972f, 0.01096f, 1};
constexpr Color amber{0.88792f, 0.55201f, 0.14703f, 1};
constexpr Color alarm{1.0f, 0.33245f, 0.27468f, 1};
Color white(float a) {
    return {1, 1, 1, a};
}

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

// The handlers below drop the event's text. The fields are bound to the state through `.value`, so
// a message only says that something happened, and a typed password is not copied into one.
Msg name_changed(const veska::Ev<std::string_view>&) {
    return msg::Name_Changed{};
}
Msg name_submit(const veska::Ev<std::string_view>&) {
    return msg::Name_Submit{};
}
Msg pw_changed(const veska::Ev<std::string_view>&) {
    return msg::Pw_Changed{};
}
Msg submit(const veska::Ev<std::string_view>&) {
    return msg::Submit{};
}
Msg answer_submit(const veska::Ev<std::string_view>&) {
    return msg::Answer_Submit{};
}
// Returns at the first Move, so a batch of samples gives at most one Screen_Here however many
// moves it holds. Samples of other kinds alone do not claim the screen.
Msg screen_here(const veska::Ev<veska::Pointer_Samples>& ev) {
    for (const veska::Pointer_Sample& p : ev.value.samples)
        if (p.kind == veska::Sample_Kind::Move) return msg::Screen_Here{};
    return msg::Tick{};  // no move: a message that changes nothing shown
}

veska::Locale locale_of(const Ui& ui) {
    return ui.locale ? *ui.locale : veska::Locale{};
}

void label(Ui& ui, std::string_view text, float size, Color color,
           veska::Font_Weight weight = veska::Font_Weight::Regular, float width = 0) {
    veska::text(ui, text,
                {.size = size, .color = color, .align = veska::Text_Align::Center, .weight = weight, .width = width});
}

// One tile: a ringed picture above a name, the whole of it clickable. A negative index stands for
// the "other user" tile, which is passed no picture and an empty name, so its visible text and its
// accessible label are both supplied here. The index goes out unchanged in Choose, -1 included.
void account_tile(State& s, Ui& ui, int index, veska::Image* picture, std::string_view name, bool selected,
                  std::uint64_t key) {
    float d = selected ? 96 : 64;
    Node tile = veska::column(ui,
                              {.gap = veska::Space(float(10)),
                               .padding = veska::Space(float(6)),
                               .align = veska::Align::Center,
                               .width = 132,
                               .radius = 16},
                              key);
    std::string access = index < 0 ? std::string("Log in as another account") : "Log in as " + std::string(name);
    veska::clickable(ui, tile, {.on_click = box(msg::Choose{index}), .label = access});
    // The ring is this container's padding showing round the disc. For the selected tile d is 96,
    // so the padding is 4, the outer side 104 and the radius 52, a full circle. For the others d
    // is 64, the padding about 2.7 and the radius 36.
    veska::container(ui, {.padding = veska::Space(float(d / 24)),
                          .align = veska::Align::Center,
                          .bg = white(selected ? 0.34f : 0.12f),
                          .radius = d / 2 + 4});
    // A picture wins. Without one an account gets its initials on the accent colour, and the
    // "other user" tile gets a plain disc with an icon.
    if (picture) {
        veska::image(ui, picture, {.width = d, .height = d, .radius = d / 2, .label = name});
    } else if (index >= 0) {
        veska::container(ui, {.align = veska::Align::Center,
                              .justify = veska::Justify::Center,
                              .width = d,
                              .height = d,
                              .bg = {s.accent[0], s.accent[1], s.accent[2], s.accent[3]},
                              .radius = d / 2});
        label(ui, loginlook::initials(name), 0.38f * d, {0.01f, 0.02f, 0.015f, 1}, veska::Font_Weight::Semibold);
        veska::end(ui);
    } else {
        veska::container(ui, {.align = veska::Align::Center,
                              .justify = veska::Justify::Center,
                              .width = d,
                              .height = d,
                              .bg = white(0.14f),
                              .radius = d / 2});
        veska::icon(ui, Icon::User, {.size = 0.36f * d, .color = white(0.9f)});
        veska::end(ui);
    }
    // Closes the ring, so that the name becomes the next item of the tile's column and not part of
    // the disc.
    veska::end(ui);
    // The text width of 120 is the tile's 132 less its padding of 6 on both sides. A longer name
    // is cut with an ellipsis instead of wrapping, which keeps the tiles' names to one line.
    veska::text(ui, index < 0 ? std::string_view("Other user…") : name,
                {.size = selected ? 17.0f : 14.5f,
                 .color = selected ? white(1) : white(0.72f),
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .align = veska::Text_Align::Center,
                 .weight = selected ? veska::Font_Weight::Semibold : veska::Font_Weight::Medium,
                 .width = 120});
    veska::end(ui);
}

// Shows at most one line, the first that applies: the countdown, the running check, an error, a
// notice, then Caps Lock. The row is built with its height of 22 even when nothing applies, so the
// session row below does not move as messages come and go.
void status_row(State& s, Ui& ui) {
    veska::row(ui, {.gap = veska::Space(float(7)), .align = veska::Align::Center, .height = 22});
    auto line = [&](Icon ic, std::string_view text, Color c, veska::Font_Weight w, float width = 0,
                    float icon_size = 16) {
        veska::icon(ui, ic, {.size = icon_size, .color = c});
        veska::text(ui, text, {.size = 14.5f, .color = c, .weight = w, .width = width});
    };
    bool caps = veska::text_inputs(ui.tree).caps_lock;
    if (s.wait_left > 0) {
        // The error is kept as the reason for the wait. With "Wrong password" and 5 left this
        // reads "Wrong password. Try again in 5 s"; with no error it starts with "Too many tries".
        std::string t = (s.error.empty() ? std::string("Too many tries") : s.error) + ". Try again in " +
                        std::to_string(s.wait_left) + " s";
        line(Icon::Timer, t, amber, veska::Font_Weight::Medium);
    } else if (s.busy && s.question.text.empty()) {
        // Not shown while a question is up, since the check is then waiting for the user. The
        // chain goes on to the error or notice instead.
        line(Icon::Loader_Circle, "Checking…", white(0.85f), veska::Font_Weight::Regular);
    } else if (!s.error.empty()) {
        line(Icon::Circle_Alert, s.error, alarm, veska::Font_Weight::Medium);
    } else if (!s.notice.text.empty()) {
        Color c = s.notice.error ? alarm : white(0.85f);
        line(s.notice.error ? Icon::Circle_Alert : Icon::Info, s.notice.text, c, veska::Font_Weight::Regular, 520);
    } else if (caps) {
        line(Icon::Arrow_Up, "Caps Lock is on", white(0.85f), veska::Font_Weight::Regular, 0, 15);
    }
    veska::end(ui);
}

// Takes the place of the password row while a question is pending. The question's text is both
// shown above the field and given as its label, and the typed answer is masked unless the question
// is marked visible.
void question_block(State& s, Ui& ui) {
    veska::column(ui, {.gap = veska::Space(float(8)), .align = veska::Align::Stretch, .width = 340});
    veska::text(ui, s.question.text, {.size = 14.5f, .color = white(0.92f), .weight = veska::Font_Weight::Medium});
    veska::row(ui, {.gap = veska::Space(float(8)), .align = veska::Align::Center});
    veska::text_input(ui, {.value = &s.answer,
                           .on_submit = veska::handler_fn(answer_submit),
                           .label = s.question.text,
                           .flex = 1,
                           .password = !s.question.visible,
                           .on_cancel = box(msg::Answer_Cancel{}),
                           .focus = true,
                           .key = key_answer_field});
    veska::button(ui, "Continue", box(msg::Answer_Submit{}), {.icon = Icon::Arrow_Right, .icon_only = true});
    veska::end(ui);
    veska::end(ui);
}

void password_row(State& s, Ui& ui) {
    // During a countdown or a running check the field and the button are both disabled, and the
    // field does not ask for focus.
    bool blocked = s.wait_left > 0 || s.busy;
    veska::row(ui, {.gap = veska::Space(float(8)), .align = veska::Align::Center, .width = 340});
    // Focus is asked for only once it is known whose password this is: an account is chosen or a
    // name has been given. Until then it is left to the account name field that login_card builds.
    veska::text_input(ui, {.value = &s.password,
                           .placeholder = "Password",
                           .on_change = veska::handler_fn(pw_changed),
                           .on_submit = veska::handler_fn(submit),
                           .label = "Password",
                           .flex = 1,
                           .disabled = blocked,
                           .password = true,
                           .on_cancel = box(msg::Clear{}),
                           .focus = !blocked && (s.chosen >= 0 || s.name_given),
                           .key = key_password_field});
    veska::button(ui, "Log in", box(msg::Submit{}),
                  {.disabled = blocked || s.password.len == 0, .icon = Icon::Arrow_Right, .icon_only = true});
    veska::end(ui);
}

void session_row(State& s, Ui& ui) {
    veska::row(ui, {.gap = veska::Space(float(18)), .align = veska::Align::Center});
    // With fewer than two sessions there is nothing to choose, and the row stays empty.
    if (s.sessions.size() >= 2) {
        // An index outside the list shows "Desktop" instead of reading beyond the vector.
        bool valid = s.session >= 0 && static_cast<std::size_t>(s.session) < s.sessions.size();
        std::string name = valid ? s.sessions[static_cast<std::size_t>(s.session)].name : std::string("Desktop");
        Node button = veska::row(ui, {.gap = veska::Space(float(7)),
                                      .padding = veska::Space(float(6)),
                                      .align = veska::Align::Center,
                                      .radius = 8});
        std::string access = "Desktop: " + name;
        // The message carries the wanted state, not a bare toggle: a click on a closed menu asks
        // for true, on an open one for false.
        veska::clickable(ui, button, {.on_click = box(msg::Session_Menu{!s.session_menu}), .label = access});
        veska::icon(ui, Icon::Monitor, {.size = 15, .color = white(0.7f)});
        veska::text(ui, name, {.size = 13.5f, .color = white(0.85f)});
        veska::icon(ui, Icon::Chevron_Down, {.size = 13, .color = white(0.6f)});
        veska::end(ui);
        // The items and their closing end belong inside the `if`. An end call without an opened
        // menu would close the session row instead, and the one after it would close login_card's
        // column.
        if (veska::menu(ui, button, s.session_menu, box(msg::Session_Menu{false}), {.button = true})) {
            for (std::size_t i = 0; i < s.sessions.size(); ++i) {
                veska::menu_item(ui, s.sessions[i].name, box(msg::Session_Pick{static_cast<int>(i)}),
                                 {.checked = static_cast<int>(i) == s.session, .radio = true, .key = i + 1});
                // While the menu is open, the number keys pick the first nine sessions.
                if (i < 9) veska::shortcut(ui, std::to_string(i + 1), box(msg::Session_Pick{static_cast<int>(i)}));
            }
            veska::end(ui);
        }
    }
    veska::end(ui);
}

// Called on each build of the active screen, with the pending action deciding whether the dialog
// is open. When veska::dialog returns false nothing was opened, so the early return must come
// before the two end calls, which close the button row and the dialog.
void power_dialog(State& s, Ui& ui) {
    struct Ask {
        const char *title, *text, *confirm;
    };
    // Indexed by the numeric value of Power_Act, so the rows must keep the enum's order, and a new
    // action needs a row here or the lookup runs past the array. The empty first row serves None,
    // because the title is read even when no dialog is asked for.
    static constexpr Ask asks[] = {
        {"", "", ""},
        {"Shut down?", "The computer turns off.", "Shut down"},
        {"Restart?", "The computer restarts.", "Restart"},
        {"Sleep?", "The computer goes to sleep. Press a key or the power button to wake it.", "Sleep"},
    };
    const Ask& a = asks[static_cast<std::size_t>(s.power_ask)];
    if (!veska::dialog(ui, s.power_ask != Power_Act::None, box(msg::Power_Dismiss{}), a.title)) return;
    veska::text(ui, a.text, {.color = white(0.85f)});
    veska::spacer(ui, 14);
    veska::row(ui, {.gap = veska::Space(float(8))});
    veska::spacer(ui, 0);
    veska::button(ui, "Cancel", box(msg::Power_Dismiss{}), {.variant = veska::Button_Variant::Ghost});
    veska::button(ui, a.confirm, box(msg::Power_Confirm{}));
    veska::end(ui);
    veska::end(ui);
}

// The width is the screen's less the padding of 32 that screen_content puts on both sides: 1216 on
// a screen 1280 wide.
void bottom_bar(State& s, Ui& ui, float w) {
    veska::row(ui, {.gap = veska::Space(float(6)), .align = veska::Align::Center, .width = w - 64});
    // An action the system does not offer gets no button at all, not a disabled one. A click only
    // sends Power_Ask; the action itself is confirmed in power_dialog.
    auto power = [&](bool offered, Icon ic, std::string_view label_text, Power_Act act) {
        if (!offered) return;
        Node b = veska::button(ui, label_text, box(msg::Power_Ask{act}),
                               {.variant = veska::Button_Variant::Ghost, .icon = ic, .icon_only = true});
        veska::button_options(ui, b, {.icon_color = white(0.85f)});
    };
    power(s.power.off, Icon::Power, "Shut down", Power_Act::Off);
    power(s.power.reboot, Icon::Rotate_Ccw, "Restart", Power_Act::Reboot);
    power(s.power.suspend, Icon::Moon, "Sleep", Power_Act::Suspend);
    veska::spacer(ui, 0);
    // The label names what a press will do, not the present state, while the brighter icon shows
    // that large text is on.
    Node zoom = veska::button(ui, s.large_text ? "Normal text" : "Large text", box(msg::Large_Text{}),
                              {.variant = veska::Button_Variant::Ghost, .icon = Icon::Zoom_In, .icon_only = true});
    veska::button_options(ui, zoom, {.icon_color = s.large_text ? white(1) : white(0.85f)});
    veska::end(ui);
}

void login_card(State& s, Ui& ui) {
    veska::column(ui, {.align = veska::Align::Center});
    if (s.list_users) {
        if (!s.accounts.empty()) {
            // Aligned at the end so that the names line up along the bottom although the selected
            // tile is taller than the rest.
            veska::row(ui, {.gap = veska::Space(float(26)), .align = veska::Align::End});
            for (std::size_t i = 0; i < s.accounts.size(); ++i) {
                const Account& a = s.accounts[i];
                account_tile(s, ui, static_cast<int>(i), a.img.get(), a.name, static_cast<int>(i) == s.chosen, i + 1);
            }
            // Selected whenever no account is chosen. Its key is far above the accounts' keys,
            // which count up from 1, so the tiles stay distinct.
            account_tile(s, ui, -1, nullptr, {}, s.chosen < 0, 0x7fff'ffff);
            veska::end(ui);
        } else if (!s.accounts_ready) {
            // Holds room for the tiles while the account list is still on its way, so the fields
            // below shift less when it arrives. A list that is ready but empty takes no room.
            veska::spacer(ui, 130);
        }
    }
    veska::spacer(ui, 22);
    // Depends on the choice alone, so the name field also appears when users are not listed. It
    // asks for focus only while empty, which leaves password_row free to take it once a name is
    // given.
    if (s.chosen < 0) {
        veska::text_input(ui, {.value = &s.name,
                               .placeholder = "Account name",
                               .on_change = veska::handler_fn(name_changed),
                               .on_submit = veska::handler_fn(name_submit),
                               .label = "Account name",
                               .width = 340,
                               .disabled = s.busy,
                               .focus = s.name.len == 0 && !s.busy,
                               .key = key_name_field});
        veska::spacer(ui, 10);
    }
    if (!s.question.text.empty())
        question_block(s, ui);
    else
        password_row(s, ui);
    veska::spacer(ui, 12);
    status_row(s, ui);
    veska::spacer(ui, 6);
    session_row(s, ui);
    veska::end(ui);
}

void screen_content(State& s, Ui& ui, bool active, float w, float h) {
    veska::column(ui, {.padding = veska::Space(float(32)), .align = veska::Align::Center, .width = w, .height = h});
    veska::Locale loc = locale_of(ui);
    veska::spacer(ui, 0.06f * h + 22);
    label(ui, loginlook::date_text(loc), 25, white(0.9f), veska::Font_Weight::Medium);
    label(ui, loginlook::clock_text(loc), 164, white(1), veska::Font_Weight::Semibold);
    veska::spacer(ui, 0);
    // The inactive screen gets a hint and no controls. This branch returns early, so it has to
    // close the outer column itself.
    if (!active) {
        veska::container(ui, {.padding = veska::Space(float(10)), .bg = {0, 0, 0, 0.35f}, .radius = 18});
        veska::text(ui, "Move the pointer here to log in on this screen", {.size = 15, .color = white(0.85f)});
        veska::end(ui);
        veska::spacer(ui, 0.12f * h);
        veska::end(ui);
        return;
    }
    login_card(s, ui);
    veska::spacer(ui, 0);
    bottom_bar(s, ui, w);
    power_dialog(s, ui);
    veska::spacer(ui, 4);
    veska::end(ui);
}

// Rescales a surface's text only when the setting differs from what was last applied. For a new
// tag with large text off it does nothing; switched on, it applies 1.4 and records true; later
// builds return at once until it is switched off, which applies 1.0 and records false.
void large_text(State& s, Ui& ui) {
    std::uint64_t tag = ui.surface_tag;
    auto it = g_text_scaled.find(tag);
    if (it == g_text_scaled.end() ? !s.large_text : it->second == s.large_text) return;
    veska::A11y_Prefs prefs;
    prefs.text_scale = s.large_text ? 1.4f : 1.0f;
    veska::Theme theme = ui.tree.theme_asked;
    veska::tree_theme(ui.tree, theme, prefs);
    g_text_scaled[tag] = s.large_text;
}

}  // namespace

// Builds the tree of one surface. The root is a stack, so the order of the calls is the order of
// the layers: wallpaper, scrim, content, then the fade to black. The text scale is settled before
// any node is made.
void view(State& s, veska::Ui_Of<Msg> uo) {
    Ui& ui = *uo.core;
    large_text(s, ui);
    // A viewport that has no size yet is laid out as 1280 by 800, so the sizes worked out from it
    // below are not zero.
    float w = ui.tree.viewport.x > 0 ? ui.tree.viewport.x : 1280;
    float h = ui.tree.viewport.y > 0 ? ui.tree.viewport.y : 800;
    auto name = s.screen_names.find(ui.surface_tag);
    std::string screen = name == s.screen_names.end() ? std::string{} : name->second;
    std::vector<std::string> outputs = g_outputs();
    // A surface without a known name must not match an empty answer from active_screen, hence the
    // test for empty. Keyboard focus on a surface makes it active whatever its name.
    bool active = s.preview || (!screen.empty() && screen == active_screen(s, outputs)) || ui.tree.keyboard_on;
    Node root = veska::container(ui, {.axis = veska::Axis::Stack, .width = w, .height = h, .bg = near_black});
    // A preview is active regardless of the pointer, so it does not listen for moves.
    if (!s.preview) veska::pointer_samples(ui, root, veska::handler_fn(screen_here), true);
    if (s.wallpaper) veska::image(ui, s.wallpaper.get(), {.width = w, .height = h});
    // The active screen is blurred and darkened over its whole area to carry the controls. An
    // inactive one keeps the wallpaper sharp and is shaded over its upper 60% only, 480 of 800,
    // behind the date and clock.
    if (active) {
        veska::container(ui, {.width = w,
                              .height = h,
                              .bg = {0, 0, 0, 0.3f},
                              .material = {.tint = {0.004f, 0.005f, 0.008f, 0.34f},
                                           .blur = 56,
                                           .saturation = 1.2f,
                                           .noise = 0.012f,
                                           .highlight = white(0.1f),
                                           .edge = white(0.07f)}});
        veska::end(ui);
        loginlook::scrim(ui, w, h, 0, 0.38f);
    } else {
        loginlook::scrim(ui, w, 0.6f * h, 0.42f, 0);
    }
    screen_content(s, ui, active, w, h);
    if (s.leaving) {
        // The subtraction comes before the cast to float, so a large clock value does not lose the
        // small difference. Clamping keeps the screen fully black once the fade is over.
        float t = std::clamp(static_cast<float>(g_now() - s.leave_at) / 300'000'000.0f, 0.0f, 1.0f);
        // Smoothstep easing, slow at both ends: t of 0.25 gives an opacity of about 0.16, 0.5
        // gives 0.5 and 1 gives 1. Being the last layer, it covers the controls too.
        veska::container(ui, {.width = w, .height = h, .bg = {0, 0, 0, (3 - 2 * t) * t * t}});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_greeter
