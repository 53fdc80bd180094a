// The "Letting others in" section of the Privacy pane: remote desktop, who connects, the
// consent, the screen shown, how to connect and managed support; then the password, leave
// and join dialogs.
#include <format>
#include <string>
#include <vector>

#include "apps/screens/outputs.hpp"
#include "apps/veska_settings/panes/privacy/remote.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// Passes the toggle's new position on unchanged. Like the other handlers here it changes no state
// itself: it only builds the message, and `remote_update` acts on it.
Msg on_remote_on(const veska::Ev<bool>& ev) {
    return Msg{Rd_On{ev.value}};
}
// The consent toggles say "ask": the message says whether to let in unasked.
Msg on_ask(const veska::Ev<bool>& ev) {
    // The tag set on the toggle is the `Rd_Field` itself, so one handler serves both consent rows.
    // Switching the fleet row's "ask" on arrives as tag 1 with value true and becomes
    // `Rd_Set{Fleet_Unattended, false}`. Every toggle using this handler has to set a tag and show
    // the negated setting.
    return Msg{Rd_Set{Rd_Field(ev.tag), !ev.value}};
}
// The event's text is dropped on purpose: the field is bound to `rs.user_text`, so the message
// only has to say that something was typed.
Msg on_user(const veska::Ev<std::string_view>&) {
    return Msg{Rd_User{}};
}
Msg on_screen(const veska::Ev<std::int64_t>& ev) {
    // The value is the position in the option list built in `remote_view`: 0 for the main screen,
    // i for the i-th screen. Reordering those options changes what this number means.
    return Msg{Rd_Screen{int(ev.value)}};
}
// Typing a password triggers nothing; the text waits in `rs.pw_text` until `Rd_Pw_Set` is sent.
Msg on_pw_typed(const veska::Ev<std::string_view>&) {
    return no_change;
}
Msg on_pw_submit(const veska::Ev<std::string_view>&) {
    return Msg{Rd_Pw_Set{}};
}
Msg on_join_field(const veska::Ev<std::string_view>& ev) {
    // The three join fields share this handler, and the tag says which was edited. The typed text
    // isn't carried in the message, so a join code never travels in one.
    return Msg{Rd_Join_Field{Join_Field(ev.tag)}};
}
Msg on_join_submit(const veska::Ev<std::string_view>&) {
    return Msg{Rd_Join_Do{}};
}

// Opens the button row of a dialog and leaves it open. The caller adds its buttons and then calls
// `veska::end` twice, first for this row, then for the dialog around it.
void buttons_end(Ui& ui, std::uint64_t key) {
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, key);
    veska::spacer(ui, 0, 1);
}

void password_dialog(Remote_State& rs, Ui& ui) {
    // When the dialog is closed nothing has been opened, so the early return must not call `end`.
    // Dismissing it sends the same message as Cancel.
    if (!veska::dialog(ui, rs.pw_open, boxed(Msg{Rd_Pw{false}}), "A password for connecting", {.width = 440, .key = 50}))
        return;
    veska::text(ui,
                "Anyone with this password and the name beside it can see this screen. It is stored as its NT hash, "
                "which lets a client connect just as the password itself does, so the file is readable only by you.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    // Submitting from the field and pressing "Set it" both send `Rd_Pw_Set`, so there is a single
    // path for storing the password.
    veska::text_input(ui, {.value = &rs.pw_text,
                           .on_change = veska::handler_fn(on_pw_typed),
                           .on_submit = veska::handler_fn(on_pw_submit),
                           .label = "Password",
                           .password = true,
                           .focus = true,
                           .key = 2});
    buttons_end(ui, 3);
    veska::button(ui, "Cancel", boxed(Msg{Rd_Pw{false}}), {.variant = Button_Variant::Ghost, .key = 2});
    veska::button(ui, "Set it", boxed(Msg{Rd_Pw_Set{}}), {.variant = Button_Variant::Primary, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

void leave_dialog(Remote_State& rs, Ui& ui) {
    if (!veska::dialog(ui, rs.leave_ask, boxed(Msg{Rd_Leave{false}}), "Leave managed support?",
                       {.width = 440, .key = 51}))
        return;
    veska::text(ui,
                "This machine will stop answering the people who manage it, and its key here is deleted. Joining "
                "again needs a new code from them.",
                {.role = Text_Role::Body, .key = 1});
    buttons_end(ui, 2);
    veska::button(ui, "Stay", boxed(Msg{Rd_Leave{false}}), {.variant = Button_Variant::Ghost, .key = 2});
    // Only this button sends `Rd_Leave_Do`. The "Leave" button in the section's row merely opens
    // this question, and "Stay" or dismissing it just sends `Rd_Leave{false}`.
    veska::button(ui, "Leave", boxed(Msg{Rd_Leave_Do{}}), {.variant = Button_Variant::Danger, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

void join_dialog(Remote_State& rs, Ui& ui) {
    if (!veska::dialog(ui, rs.join_open, boxed(Msg{Rd_Join{false}}), "Join a fleet", {.width = 460, .key = 52}))
        return;
    veska::text(ui,
                "For a machine looked after by somebody else — a workplace, or a family's. They give you the address "
                "and a code.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::text_input(ui, {.value = &rs.join_hub_text,
                           .placeholder = "support.example.org",
                           .on_change = veska::handler_fn(on_join_field),
                           .label = "Where",
                           .focus = true,
                           .tag = std::uint64_t(Join_Field::Hub),
                           .key = 2});
    veska::text_input(ui, {.value = &rs.join_code_text,
                           .on_change = veska::handler_fn(on_join_field),
                           .label = "The code they gave you",
                           .tag = std::uint64_t(Join_Field::Code),
                           .key = 3});
    // Only this last field submits the form; the two above it have no `on_submit`.
    veska::text_input(ui, {.value = &rs.join_name_text,
                           .on_change = veska::handler_fn(on_join_field),
                           .on_submit = veska::handler_fn(on_join_submit),
                           .label = "What to call this machine",
                           .tag = std::uint64_t(Join_Field::Name),
                           .key = 4});
    // The note has a key of its own, so the button row below keeps key 6 whether or not a note is
    // shown.
    if (!rs.join_note.empty()) veska::text(ui, rs.join_note, {.role = Text_Role::Caption, .muted = true, .key = 5});
    buttons_end(ui, 6);
    veska::button(ui, "Cancel", boxed(Msg{Rd_Join{false}}), {.variant = Button_Variant::Ghost, .key = 2});
    // Disabled while a join is under way, so that the button can't start a second enrolment next
    // to the one being waited for.
    veska::button(ui, rs.join_waiting ? "Asking…" : "Ask to join", boxed(Msg{Rd_Join_Do{}}),
                  {.variant = Button_Variant::Primary, .disabled = rs.join_waiting, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

// The first matching case wins, so the order matters. With `on` and `running` true but `has_pw`
// false, the two tests that need a password fail and the line asks for one, although the server is
// up.
std::string remote_line(const Remote& r) {
    if (!r.installed) return "The remote desktop server isn't installed on this machine.";
    // Tested before the switch, so a live connection is reported even when remote desktop is off.
    if (r.connected)
        return std::format("Someone is connected now — {}.", r.peer.empty() ? std::string("a remote client") : r.peer);
    if (r.on && r.has_pw && r.running)
        return r.unattended ? "On, and waiting. Nobody is connected. Anyone on your network who has the password can "
                              "connect without being asked."
                            : "On, and waiting. Nobody is connected. Anyone on your network who has the password can "
                              "ask to connect.";
    if (r.on && r.has_pw) return "On, but the server isn't running. It starts again at your next login.";
    // Only a missing password can lead here, since the two cases above took every state with `on`
    // and `has_pw` set. Everything below deals with the switch being off.
    if (r.on) return "On, but nobody can connect until a password is set.";
    // Off, the server still listens on this machine's own address while it runs, and for the
    // fleet's hub on an enrolled machine.
    if (r.enrolled)
        return "Off for your network. Your fleet's support can still ask to connect through its hub, and so can "
               "programs on this machine that have the password.";
    if (r.running)
        return "Off, but the server is still running: programs on this machine that have the password can ask to "
               "connect.";
    // Reached only with the switch off, no enrolment and the service not running. The claim that
    // nobody can connect depends on all three, so new cases belong above it.
    return "Off. Nobody can reach this machine with a remote desktop client.";
}

std::string managed_line(const Remote& r) {
    if (!r.enrolled)
        return "This machine isn't managed by anyone. Joining a fleet needs a code from the people who run it.";
    // Comes before the hub is named: an enrolled machine with a known hub but no password gets
    // this line, because a promise that support can connect would be untrue.
    if (!r.has_pw) return "Managed remotely, but support can't connect until a password is set for connecting, above.";
    if (!r.hub.empty())
        return std::format("Managed by {}, which can connect for support even while the switch above is off.", r.hub);
    return "Managed remotely, which means support can connect even while the switch above is off.";
}

// Returns views of string literals, which live as long as the program. A line built with
// `std::format` would need a `std::string` return type, as in `managed_line`.
std::string_view fleet_ask_line(const Remote& r) {
    if (!r.enrolled) return "For a machine that's managed: whether its support has to be let in by someone at it.";
    switch (r.fleet_ask) {
        case Fleet_Ask::Unsaid:
            // The fleet's wish is not taken as this machine's: it is asked here. (What the
            // fleet wants is told for one session at a time, to the server alone.)
            return "Not decided on this machine yet: support has to be let in by someone at this screen until you "
                   "decide here.";
        case Fleet_Ask::Ask:
            return "Support has to be let in by someone at this screen, each time. Only this machine can change that: "
                   "whoever runs the fleet can't.";
        case Fleet_Ask::No_Ask:
            return "Support gets in without anyone here allowing it, when whoever runs the fleet has set that too. For "
                   "a machine nobody sits at.";
    }
    // The switch has no default and covers each enumerator; this empty line is left for a value
    // outside the enum.
    return {};
}

}  // namespace

void remote_view(State& s, veska::Ui& ui) {
    Remote_State& rs = s.privacy.remote;
    const Remote& r = rs.remote;
    // What this opens is closed by the two `end` calls after the last row, while every `row_open`
    // is matched by one `end` of its own.
    section_open(ui, "Letting others in", 3);
    row_open(s, ui, 1911, "Remote desktop", remote_line(r));
    // The button comes and goes with a connection, and the explicit keys keep the toggle beside it
    // at key 2 either way.
    if (r.connected)
        veska::button(ui, "Disconnect", boxed(Msg{Rd_Disconnect{}}), {.variant = Button_Variant::Secondary, .key = 1});
    veska::toggle(ui, r.on, "Remote desktop", veska::handler_fn(on_remote_on),
                  {.disabled = !r.installed, .hide_label = true, .key = 2});
    veska::end(ui);

    // Without the server the section is just the row above, which says that it isn't installed;
    // managed support is hidden too.
    if (r.installed) {
        row_open(s, ui, 1912, "Who connects",
                 r.has_pw ? "The name and password a client logs in with. The password is kept as its NT hash, which "
                            "is as good as the password for connecting."
                          : "The name and password a client logs in with. Nobody can connect until a password is set.");
        // Bound to the editing buffer rather than `r.user`, which belongs to the state that
        // repeated reads replace. The "How to connect" row shows `r.user`, so it can differ from
        // this field while a name is being typed.
        veska::text_input(ui, {.value = &rs.user_text,
                               .placeholder = "username",
                               .on_change = veska::handler_fn(on_user),
                               .label = "Username",
                               .width = 160,
                               .key = 1});
        veska::button(ui, r.has_pw ? "Change the password…" : "Set a password…", boxed(Msg{Rd_Pw{true}}),
                      {.variant = Button_Variant::Secondary, .key = 2});
        veska::end(ui);

        row_open(s, ui, 1913, "Ask before letting someone in",
                 r.unattended ? "Anyone with the password gets in without asking. For a machine you look after "
                                "remotely."
                              : "A prompt on this screen has to be answered before anyone gets in. The password is "
                                "needed either way.");
        // Shown negated, and `on_ask` negates it back: with `unattended` false the toggle is on,
        // and switching it off sends `Rd_Set{Unattended, true}`.
        veska::toggle(ui, !r.unattended, "Ask before letting someone in", veska::handler_fn(on_ask),
                      {.hide_label = true, .tag = std::uint64_t(Rd_Field::Unattended), .key = 1});
        veska::end(ui);

        const auto& screens = s.windows.screens;
        // The options are views, not copies, so the text behind each has to stay alive until
        // `select` has been called.
        std::vector<std::string_view> options{"The main screen"};
        std::int64_t chosen = 0;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            options.push_back(screens::label(screens[i]));
            // Entry 0 is the main screen, so screen i sits at i + 1: with two screens and `output`
            // naming the second, `chosen` is 2. An empty `output`, or a connector that isn't in
            // the list, leaves 0, and the main screen is shown as chosen.
            if (!r.output.empty() && screens[i].name == r.output) chosen = std::int64_t(i) + 1;
        }
        row_open(s, ui, 1914, "What they see", "Which screen a client is shown. They can switch while connected.");
        veska::select(ui, chosen, options, veska::handler_fn(on_screen), {.label = "What they see", .key = 1});
        veska::end(ui);

        // The details depend on the switch and the password, not on `running`, so they stay
        // visible while the service is down. Both branches yield a `std::string` because the
        // conditional needs one common type.
        row_open(s, ui, 1915, "How to connect",
                 r.on && r.has_pw
                     ? std::format("Connect to {}:3389 as {}, with NLA security. Ctrl+Alt+Shift+Left or Right "
                                   "switches screen.",
                                   r.address.empty() ? std::string("this machine's address") : r.address, r.user)
                     : std::string("Turn this on and set a password, and the details to connect appear here."));
        veska::end(ui);

        row_open(s, ui, 1916, "Managed support", managed_line(r));
        // Both buttons use key 1, as only one of them exists at a time. "Waiting…" is not disabled
        // and still sends `Rd_Join{true}`, unlike the dialog's own button.
        if (r.enrolled)
            veska::button(ui, "Leave", boxed(Msg{Rd_Leave{true}}), {.variant = Button_Variant::Secondary, .key = 1});
        else
            veska::button(ui, rs.join_waiting ? "Waiting…" : "Join a fleet…", boxed(Msg{Rd_Join{true}}),
                          {.variant = Button_Variant::Secondary, .key = 1});
        veska::end(ui);

        // Until this machine decides, support is asked for: the fleet's wish is no answer.
        bool asks = r.fleet_ask != Fleet_Ask::No_Ask;
        row_open(s, ui, 1917, "Ask before support connects", fleet_ask_line(r));
        // `Unsaid` and `Ask` both show as on; the row's text tells them apart. Without enrolment
        // the toggle can't be moved, since there is no fleet for the answer to apply to.
        veska::toggle(ui, asks, "Ask before support connects", veska::handler_fn(on_ask),
                      {.disabled = !r.enrolled,
                       .hide_label = true,
                       .tag = std::uint64_t(Rd_Field::Fleet_Unattended),
                       .key = 1});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);

    // Called after the section is closed, so the dialogs aren't nested in its rows. Each checks
    // its own open flag, and their keys 50 to 52 keep them distinct.
    password_dialog(rs, ui);
    leave_dialog(rs, ui);
    join_dialog(rs, ui);
}

}  // namespace veska_settings
