// The drive and network dialogs: unlocking an encrypted drive (its passphrase typed as a
// secret text, and whether to remember it), connecting to a server, and signing in.
#include <string_view>
#include <utility>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// The field edits `unlock_pass` through the pointer it was given, so the event's text isn't needed
// here. The redraw matters because the button's disabled state is worked out anew from that text
// while drawing.
Msg pass_typed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Compress_Typed{});  // nothing to do but draw the Unlock button again
}
// The same message as the Unlock button sends, so submitting the field and pressing the button
// take one path.
Msg pass_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Unlock_Confirm{});
}
Msg remember_set(const veska::Ev<bool>& ev) {
    return Msg(msg::Unlock_Remember{ev.value});
}
// Serves all the text fields of the two network dialogs. As in `pass_typed`, the text is already
// in the state and only a new drawing is wanted.
Msg typed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Compress_Typed{});
}
Msg address_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Net_Connect_Go{});
}
Msg creds_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Net_Creds_Go{});
}
// The share name has a submit of its own, so that it opens the share as a guest instead of signing
// in with the name and password above it.
Msg guest_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Net_Guest_Go{});
}
Msg net_remember_set(const veska::Ev<bool>& ev) {
    return Msg(msg::Net_Remember{ev.value});
}

}  // namespace

// Called with `open` false as well, so that `veska::dialog` is told of it; it then decides whether
// the content is built. The passphrase and the remember choice belong to the window, while the
// network dialogs keep theirs in the shared state. `s.win` must be set even when the dialog is
// closed.
void unlock_dialog(State& s, veska::Ui& ui, bool open) {
    Window& w = *s.win;
    // One message for every way out: the dialog itself, the passphrase field and the Cancel button
    // all get it, so leaving always ends in the same handler.
    const veska::Msg_Box cancel = veska::box_msg(Msg(msg::Unlock_Cancel{}));
    // A false result means there is no content to build, and no `veska::end` is called for it.
    // Past this line the dialog is open and needs the last end of this function. The key differs
    // from those of the other two dialogs.
    if (!veska::dialog(ui, open, cancel, "Unlock encrypted drive", {.width = 440, .key = 0xD1A1'0000'0018ull})) return;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::text(ui, w.unlock_title, {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    // The field works straight on the window's text and takes the focus, so a passphrase can be
    // typed as soon as the dialog opens.
    veska::text_input(ui, {.value = &w.unlock_pass,
                           .placeholder = "Passphrase",
                           .on_change = veska::handler_fn(pass_typed),
                           .on_submit = veska::handler_fn(pass_submit),
                           .label = "Passphrase",
                           .password = true,
                           .on_cancel = cancel,
                           .focus = true,
                           .key = 2});
    // The box shows the stored choice but doesn't write it: a click sends `Unlock_Remember` with
    // the new value, and the tick follows once that has been handled.
    veska::checkbox(ui, w.unlock_remember, "Remember the passphrase and unlock this drive automatically",
                    veska::handler_fn(remember_set), {.key = 3});
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", cancel, {.variant = veska::Button_Variant::Ghost, .key = 1});
    // Only an empty text disables the button. Blanks count as typed, since they can be part of a
    // passphrase; the address and share name below are tested differently.
    veska::button(ui, "Unlock", veska::box_msg(Msg(msg::Unlock_Confirm{})),
                  {.variant = veska::Button_Variant::Primary,
                   .disabled = veska::text_view(w.unlock_pass).empty(),
                   .is_default = true,
                   .key = 2});
    veska::end(ui);
    // The end before this one closes the row of buttons; this one closes the dialog.
    veska::end(ui);
}

// Lets an address be typed and sends `Net_Connect_Go` without it: the handler has to read
// `net_address_field` from the state. The address belongs to the whole program state, not to one
// window.
void connect_dialog(State& s, veska::Ui& ui, bool open) {
    const veska::Msg_Box close = veska::box_msg(Msg(msg::Net_Connect_Close{}));
    if (!veska::dialog(ui, open, close, "Connect to server", {.width = 460, .key = 0xD1A1'0000'0019ull})) return;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::text_input(ui, {.value = &s.net_address_field,
                           .placeholder = "server/share, smb://server/share or \\\\server\\share",
                           .on_change = veska::handler_fn(typed),
                           .on_submit = veska::handler_fn(address_submit),
                           .label = "Server address",
                           .on_cancel = close,
                           .focus = true,
                           .key = 1});
    veska::column(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch}, 2);
    // Static, so the texts exist once and outlive the drawing. They are only shown as a guide and
    // send no message when clicked.
    static constexpr std::pair<std::string_view, std::string_view> examples[] = {
        {"Windows share", "smb://server/share"}, {"SSH / SFTP", "sftp://user@host/path"}, {"FTP", "ftp://host/"},
        {"WebDAV", "davs://host/path"},          {"NFS", "nfs://host/export"}};
    std::uint64_t key = 0;
    for (const auto& [kind, example] : examples) {
        // The key is raised before use, so the rows get 1 to 5. The two texts use 1 and 2 again in
        // every row, each under its own parent.
        veska::row(ui, {.align = veska::Align::Center}, ++key);
        // The fixed width makes the examples in the second text start at the same place in every
        // row.
        veska::text(ui, kind, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .width = 110, .key = 1});
        veska::text(ui, example, {.role = veska::Text_Role::Caption, .nowrap = true, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", close, {.variant = veska::Button_Variant::Ghost, .key = 1});
    // Disabled while the address is empty or holds only spaces and tabs: "  " finds no other
    // character, while " nas" finds one at 1 and enables it. The text itself isn't trimmed here.
    veska::button(ui, "Connect", veska::box_msg(Msg(msg::Net_Connect_Go{})),
                  {.variant = veska::Button_Variant::Primary,
                   .disabled = veska::text_view(s.net_address_field).find_first_not_of(" \t") == std::string_view::npos,
                   .is_default = true,
                   .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// Serves two cases, told apart by `net_creds_browse`: signing in to the place the window is
// showing, and giving a password for a place still to be mounted. The title, the address shown and
// the guest part depend on which it is.
void creds_dialog(State& s, veska::Ui& ui, bool open) {
    const veska::Msg_Box close = veska::box_msg(Msg(msg::Net_Creds_Close{}));
    // The window's own server or share, or the place being mounted.
    const bool here = s.net_creds_browse;
    const std::string_view place = here && s.win->path.starts_with("uri:") ? std::string_view(s.win->path).substr(4)
                                                                           : std::string_view(s.net_pending_uri);
    if (!veska::dialog(ui, open, close, here ? "Sign in to the server" : "Password needed",
                       {.width = 440, .key = 0xD1A1'0000'001Aull}))
        return;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::text(ui, pretty_uri(place), {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    // Comes first but doesn't ask for the focus; the password below does. Submitting either of
    // them signs in.
    veska::text_input(ui, {.value = &s.net_user_field,
                           .placeholder = "Username (blank for guest)",
                           .on_change = veska::handler_fn(typed),
                           .on_submit = veska::handler_fn(creds_submit),
                           .label = "Username",
                           .on_cancel = close,
                           .key = 2});
    veska::text_input(ui, {.value = &s.net_pass_field,
                           .placeholder = "Password",
                           .on_change = veska::handler_fn(typed),
                           .on_submit = veska::handler_fn(creds_submit),
                           .label = "Password",
                           .password = true,
                           .on_cancel = close,
                           .focus = true,
                           .key = 3});
    veska::checkbox(ui, s.net_remember, "Remember the password", veska::handler_fn(net_remember_set), {.key = 4});
    // The guest part needs both: the window's own place is being signed in to, and that place is a
    // server with no share chosen. For a pending mount it is never shown, as the place to open is
    // already settled.
    if (here && bare_smb_server(place)) {
        veska::separator(ui);
        veska::text(ui, "Or open a share as a guest, by its name \u2014 a public one needs no password.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 5});
        // Keys 5 and 6 go on from the column's 1 to 4, so the fields above keep theirs whether or
        // not this part is there.
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 6);
        veska::text_input(ui, {.value = &s.net_share_field,
                               .placeholder = "Share name (say, Public)",
                               .on_change = veska::handler_fn(typed),
                               .on_submit = veska::handler_fn(guest_submit),
                               .label = "Share name",
                               .flex = 1,
                               .on_cancel = close,
                               .key = 1});
        // Sends its own message, and looks at neither the username nor the password. It needs a
        // share name with something other than blanks in it, and it isn't the default button;
        // Connect is.
        veska::button(ui, "Open as guest", veska::box_msg(Msg(msg::Net_Guest_Go{})),
                      {.variant = veska::Button_Variant::Secondary,
                       .disabled = veska::text_view(s.net_share_field).find_first_not_of(" \t") == std::string_view::npos,
                       .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", close, {.variant = veska::Button_Variant::Ghost, .key = 1});
    // Never disabled, unlike the main buttons of the other two dialogs: a blank username is
    // allowed and means a guest.
    veska::button(ui, "Connect", veska::box_msg(Msg(msg::Net_Creds_Go{})),
                  {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
