// The Accounts pane's view: the user's name, picture, kind of account and password, the
// other accounts, and the password and crop dialogs.
#include <format>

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

// The event's text is ignored because the field edits `name_text` in place, so the new value is
// already in the state when the message arrives. Acc_Name only says that something was typed; each
// one starts the pause before saving over again.
Msg on_name(const veska::Ev<std::string_view>&) {
    return Msg{Acc_Name{}};
}
// The password fields write into their own Text buffers, so there is nothing to hand on while
// typing. The note and the button's state are worked out from those buffers when the dialog is
// drawn, and no message has to carry a secret.
Msg on_password_typed(const veska::Ev<std::string_view>&) {
    return no_change;
}
// Enter in the last field asks for the same change as the "Change it" button, but the button's
// disabled state does not hold it back. Whoever handles Acc_Password_Set must therefore check the
// password rule itself.
Msg on_password_submit(const veska::Ev<std::string_view>&) {
    return Msg{Acc_Password_Set{}};
}
// The slider hands back the tag it was built with, here Crop_Field::Zoom as an integer, and the
// cast turns it into the field again. A control for another crop value could share this handler,
// as long as its tag is a Crop_Field value.
Msg on_zoom(const veska::Ev<float>& ev) {
    return Msg{Acc_Crop_Set{Crop_Field(ev.tag), ev.value}};
}
// The whole report goes along, not just the position: the drag is measured against the size of the
// node, and `held` turning false is what ends it.
Msg on_crop_drag(const veska::Ev<veska::Pointer_At>& ev) {
    return Msg{Acc_Crop_Drag{ev.value}};
}

// An empty result means there is nothing to report, and you_section then falls back to its usual
// description. The views point at string literals, so they outlive the call. With no default case,
// a compiler that checks enum switches can point out a new value left without a text.
std::string_view picture_problem_text(Picture_Problem p) {
    switch (p) {
        case Picture_Problem::Unreadable:
            return "That picture couldn't be read.";
        case Picture_Problem::Unsaved:
            return "The picture couldn't be saved.";
        case Picture_Problem::Not_Taken:
            return "The login screen wouldn't take it, but it is yours here.";
        case Picture_Problem::None:
            break;
    }
    return {};
}

// Empty brings back the row's standing explanation. The two failures are worded apart because in
// one nobody answered and in the other the service answered and said no.
std::string_view name_problem_text(Name_Problem p) {
    switch (p) {
        case Name_Problem::No_Service:
            return "Your name couldn't be saved: the accounts service (AccountsService) isn't running here.";
        case Name_Problem::Refused:
            return "Your name couldn't be saved: the accounts service refused it.";
        case Name_Problem::None:
            break;
    }
    return {};
}

// Read in two places: by the password row while the dialog is closed, and by password_note while
// it is open. Busy has a text as well, so the dialog says something between the request and its
// answer.
std::string_view password_result_text(Password_Result r) {
    switch (r) {
        case Password_Result::Busy:
            return "Changing it…";
        case Password_Result::Changed:
            return "Changed. Use the new one from now on.";
        case Password_Result::Wrong_Current:
            return "That isn't your current password. Nothing was changed.";
        case Password_Result::Refused:
            return "This machine didn't take the new password. Nothing was changed.";
        case Password_Result::Failed:
            return "The password couldn't be changed here.";
        case Password_Result::None:
            break;
    }
    return {};
}

// Nothing in the state is assigned here. Buttons send boxed messages, and the name field gets the
// address of `name_text` and edits it itself, which is why the pane is taken by non-const
// reference.
void you_section(State& s, Ui& ui) {
    Accounts_Pane& a = s.accounts;
    section_open(ui, "You", 1);
    std::string_view name_note = name_problem_text(a.name_problem);
    row_open(s, ui, 2001, "Your name",
             name_note.empty() ? "What the login screen calls you. Your username doesn't change with it." : name_note);
    veska::text_input(ui, {.value = &a.name_text,
                           .placeholder = "your name",
                           .on_change = veska::handler_fn(on_name),
                           .label = "Your name",
                           .width = 220,
                           .key = 1});
    veska::end(ui);

    // Declared outside the block below because `description` becomes a view into it and is still
    // read by row_open after that block has ended. A problem with the last picture change takes
    // precedence over the usual text.
    std::string shown;
    std::string_view description = picture_problem_text(a.picture_problem);
    if (description.empty()) {
        shown = a.acc_picture.empty()
                    ? std::string("No picture. The login screen shows your initials instead.")
                    : std::format("Shown on the login screen. Kept in {}.", short_path(a.acc_picture));
        description = shown;
    }
    row_open(s, ui, 2002, "Your picture", description);
    if (a.face_ok)
        veska::image(ui, &a.face, {.width = 64, .height = 64, .radius = 32, .label = "Your picture", .key = 1});
    veska::button(ui, "Choose…", boxed(Msg{Acc_Picture{}}), {.variant = Button_Variant::Secondary, .key = 2});
    // Depends on the path and not on `face_ok`, so a picture that was found but could not be
    // decoded can still be removed.
    if (!a.acc_picture.empty())
        veska::button(ui, "Remove", boxed(Msg{Acc_Drop_Picture{}}), {.variant = Button_Variant::Ghost, .key = 3});
    veska::end(ui);

    // Stays empty until the first read has arrived: before that `me` has no login name, and the
    // sentence would start with a bare full stop.
    std::string signed_in;
    if (a.acc_loaded)
        signed_in = std::format(
            "{}. {}", a.me.user,
            a.me.admin ? "An administrator: you can install software and change settings for the whole machine."
                       : "A standard account: changing things for the whole machine asks an administrator first.");
    row_open(s, ui, 2003, "Signed in as", signed_in);
    if (a.me.admin)
        veska::text(ui, "Administrator", {.role = Text_Role::Label, .key = 1});
    else
        veska::text(ui, "Standard", {.role = Text_Role::Label, .muted = true, .key = 1});
    veska::end(ui);

    // While the dialog is open it shows the result itself through password_note, so the row keeps
    // its standing text and the same message does not appear twice. Once Changed has closed the
    // dialog, this row is where it is read.
    std::string_view result = password_result_text(a.password_open ? Password_Result::None : a.password_result);
    row_open(s, ui, 2004, "Your password",
             result.empty() ? "The one you log in with, and the one this machine asks for before anything to do with "
                              "the whole system."
                            : result);
    veska::button(ui, "Change it…", boxed(Msg{Acc_Password{true}}), {.variant = Button_Variant::Secondary, .key = 1});
    veska::end(ui);
    // The last row is already closed; these two close what section_open left open. others_section
    // ends the same way, so a change to the nesting in section_open has to reach both.
    veska::end(ui);
    veska::end(ui);
}

void others_section(State& s, Ui& ui) {
    const Accounts_Pane& a = s.accounts;
    int others = 0;
    // The user's own entry is in `people` too and must not be counted: for zed (you), ann and bob
    // the count is 2.
    for (const Account& p : a.people) others += p.you ? 0 : 1;
    // The loaded flag has to be tested first. Before the first read `people` is empty, so the
    // count is 0 and the row would claim that nobody else has an account.
    std::string count = !a.acc_loaded ? std::string("Asking who has an account here…")
                        : others == 0 ? std::string("Nobody else has an account on this machine.")
                        : others == 1 ? std::string("One other person has an account here.")
                                      : std::format("{} other people have accounts here.", others);
    section_open(ui, "Who else uses this machine", 2);
    row_open(s, ui, 2005, "Other accounts", count);
    veska::end(ui);
    for (const Account& p : a.people) {
        if (p.you) continue;
        veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center},
                   600 + std::uint64_t(p.uid));
        veska::icon(ui, veska::Icon::User, {.key = 1});
        veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 2);
        // An account without a real name shows its login name as the title. The caption below is
        // then left out, or the same word would stand there twice.
        veska::text(ui, p.name.empty() ? p.user : p.name, {.role = Text_Role::Label, .key = 1});
        if (!p.name.empty()) veska::text(ui, p.user, {.role = Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
        if (p.admin) veska::text(ui, "Administrator", {.role = Text_Role::Caption, .muted = true, .key = 3});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// The note under the password fields, by the bytes typed.
std::string_view password_note(const Accounts_Pane& a) {
    // The order decides which note wins: a line break, then the length, then a mismatch, and only
    // then the result of the last attempt. "seven77" has 7 bytes and gets the length note even if
    // the second field differs. Empty fields raise no complaint, so a dialog just opened stays
    // quiet and a result can show once the fields are cleared.
    std::string_view fresh = veska::text_view(a.password_text), again = veska::text_view(a.password_again);
    if (fresh.find_first_of("\r\n") != fresh.npos) return "A password can't hold a line break.";
    if (!fresh.empty() && int(fresh.size()) < password_least)
        return "That is short enough to guess. Eight characters is the least worth using.";
    if (!again.empty() && again != fresh) return "The two don't match.";
    return password_result_text(a.password_result);
}

// The length is counted in bytes, and the lower bound also rules out an empty new password. Busy
// blocks a second change while one is running. This governs the button only; Enter does not pass
// through here. A rule added here usually needs its explanation in password_note, or the button
// stays grey without a reason.
bool password_ready(const Accounts_Pane& a) {
    std::string_view fresh = veska::text_view(a.password_text);
    return a.password_result != Password_Result::Busy && int(fresh.size()) >= password_least &&
           fresh == veska::text_view(a.password_again) && !veska::text_view(a.password_current).empty() &&
           fresh.find_first_of("\r\n") == fresh.npos;
}

void password_dialog(State& s, Ui& ui) {
    Accounts_Pane& a = s.accounts;
    // A closed dialog returns false and has nothing to end, so nothing may be opened before this
    // test; otherwise the early return would leave the tree unbalanced.
    if (!veska::dialog(ui, a.password_open, boxed(Msg{Acc_Password{false}}), "A new password",
                       {.width = 460, .key = 40}))
        return;
    veska::text(
        ui, std::format("For {}, on this machine. You'll be asked for your current one before it changes.", a.me.user),
        {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::text_input(ui, {.value = &a.password_current,
                           .on_change = veska::handler_fn(on_password_typed),
                           .label = "Current password",
                           .password = true,
                           .focus = true,
                           .key = 2});
    veska::text_input(ui, {.value = &a.password_text,
                           .on_change = veska::handler_fn(on_password_typed),
                           .label = "New password",
                           .password = true,
                           .key = 3});
    veska::text_input(ui, {.value = &a.password_again,
                           .on_change = veska::handler_fn(on_password_typed),
                           .on_submit = veska::handler_fn(on_password_submit),
                           .label = "And again",
                           .password = true,
                           .key = 4});
    if (std::string_view note = password_note(a); !note.empty())
        veska::text(ui, note, {.role = Text_Role::Caption, .color = s.theme.color.danger, .key = 5});
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 6);
    veska::spacer(ui, 0, 1);
    veska::button(ui, "Cancel", boxed(Msg{Acc_Password{false}}), {.variant = Button_Variant::Ghost, .key = 2});
    veska::button(ui, "Change it", boxed(Msg{Acc_Password_Set{}}),
                  {.variant = Button_Variant::Primary, .disabled = !password_ready(a), .key = 3});
    veska::end(ui);
    veska::end(ui);
}

void crop_dialog(State& s, Ui& ui) {
    Accounts_Pane& a = s.accounts;
    if (!veska::dialog(ui, a.crop_shown, boxed(Msg{Acc_Crop_Close{}}), "Your picture", {.width = 420, .key = 41}))
        return;
    veska::column(ui, {.gap = Space_Token::md, .align = Align::Center}, 1);
    // Until the source is decoded there is no preview to draw. The placeholder has the same 220 ×
    // 220 round shape, so the dialog keeps its layout when the picture arrives.
    if (a.crop_ready) {
        // The preview is 160 × 160 pixels but drawn at 220. Drag reports are in the drawn size, so
        // they must be scaled by the size they carry and not by the preview's pixels. The radius
        // is half the side, which makes a circle.
        veska::Node pic = veska::image(
            ui, &a.crop_view,
            {.width = 220, .height = 220, .radius = 110, .label = "Your picture, as it will be", .key = 1});
        // Looking up the node can give null, so the flag is set only on a node that was found. It
        // marks the image as an input area for the pointer tracking below, which follows the left
        // button.
        if (veska::Node_Data* d = veska::node_get(ui.tree, pic)) d->set(veska::Node_Flag::Input_Area);
        veska::pointer_track(ui, pic, veska::handler_fn(on_crop_drag), veska::Buttons{veska::Mouse_Button::Left});
        veska::text(ui, a.crop_zoom > 1 ? "Drag it to move it." : "Drag it to move it, once it's closer in.",
                    {.role = Text_Role::Caption, .muted = true, .key = 2});
    } else {
        veska::container(ui,
                         {.axis = veska::Axis::Column,
                          .align = Align::Center,
                          .justify = veska::Justify::Center,
                          .width = 220,
                          .height = 220,
                          .bg = s.theme.color.fill,
                          .radius = 110},
                         3);
        veska::text(ui, "Opening the picture…", {.role = Text_Role::Caption, .muted = true, .key = 1});
        veska::end(ui);
    }
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center, .width = 300}, 4);
    veska::icon(ui, veska::Icon::Image, {.color = s.theme.color.on_surface_muted, .key = 1});
    // The range 1 to 3 matches the limits update clamps the zoom to; change one without the other
    // and the knob and the crop would disagree. The tag is what on_zoom turns back into a
    // Crop_Field.
    veska::slider(ui, a.crop_zoom, 1, 3, veska::handler_fn(on_zoom),
                  {.step = 0.02f,
                   .flex = 1,
                   .label = "How close in",
                   .disabled = !a.crop_ready,
                   .tag = std::uint64_t(Crop_Field::Zoom),
                   .key = 2});
    veska::icon(ui, veska::Icon::Search, {.color = s.theme.color.on_surface_muted, .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 5);
    veska::spacer(ui, 0, 1);
    veska::button(ui, "Cancel", boxed(Msg{Acc_Crop_Close{}}), {.variant = Button_Variant::Ghost, .key = 2});
    veska::button(ui, "Use this picture", boxed(Msg{Acc_Crop_Use{}}),
                  {.variant = Button_Variant::Primary, .disabled = !a.crop_ready, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Both dialogs are called on each draw and decide for themselves, from `password_open` and
// `crop_shown`, whether to add anything.
void accounts_view(State& s, veska::Ui& ui) {
    you_section(s, ui);
    others_section(s, ui);
    password_dialog(s, ui);
    crop_dialog(s, ui);
}

}  // namespace veska_settings
