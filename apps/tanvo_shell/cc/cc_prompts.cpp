/*
 * Draws the two questions that need an answer before a connection goes on: the secrets for a
 * network or tunnel, and the pairing of a Bluetooth device. Each view reads its request from s.cc
 * and draws nothing while that request has no id. Typed text goes straight into buffers in s.cc,
 * and the buttons and Enter hand over to messages and handlers, so drawing never answers a request
 * itself. The helpers that open a box or a button row leave it open, and the view must end both,
 * the row first.
 */
#include "apps/tanvo_shell/cc/cc_prompts.hpp"

#include <cstdio>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/cc/cc_view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using veska::Node;

namespace {

void prompt_box(veska::Ui& ui, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.gap = veska::Space_Token::sm,
                      .padding = 10.0f,
                      .align = veska::Align::Stretch,
                      .bg = th.color.fill,
                      .radius = th.radius.lg},
                     key);
}

void button_row(veska::Ui& ui, std::uint64_t key) {
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = veska::Space_Token::sm,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::End},
                     key);
}

}  // namespace

// A name not listed here is shown as it is. The result is then a view of the caller's own string,
// which must outlive its use.
std::string_view cc_field_placeholder(std::string_view f) {
    if (f == "password") return "Password";
    if (f == "private-key") return "Private key";
    if (f == "preshared-key") return "Preshared key";
    if (f == "identity") return "User name";
    return f;
}

// Hides everything but the user name, so a field with an unfamiliar name is masked too.
bool cc_field_hidden(std::string_view f) {
    return f != "identity";
}

std::string cc_passkey_text(std::uint32_t passkey) {
    char buf[16];
    // Zeros are kept in both halves: 123456 gives "123 456" and 42 gives "000 042". The remainders
    // hold each half to three digits, so the text always fits the buffer.
    std::snprintf(buf, sizeof buf, "%03u %03u", (passkey / 1000) % 1000, passkey % 1000);
    return buf;
}

void cc_prompt_view(State& s, veska::Ui& ui, std::uint64_t key) {
    Cc_State& cc = s.cc;
    const Cc_Prompt& p = cc.prompt;
    if (!p.id) return;
    // A new count of showings gives new keys, so a second prompt doesn't inherit the widgets of
    // the first.
    const std::uint64_t base = key ^ (cc.prompts_shown << 40);
    prompt_box(ui, base);
    std::string title = p.kind == "wifi"        ? "Password for " + p.name
                        : p.kind == "wireguard" ? "Private key for " + p.name
                                                : "Sign in to " + p.name;
    veska::text(ui, title, {.role = veska::Text_Role::Label, .key = base ^ 1});
    if (p.retry)
        veska::text(ui, "That didn't work. Try again.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 2});
    // Guards the index into cc.secret_fields in the loop below. A request with more fields gets an
    // explanation and Cancel, with neither inputs nor Connect.
    bool fits = p.fields.size() <= std::size_t(cc_secret_fields);
    if (!fits) {
        veska::text(ui, "This connection needs more details than fit here.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 3});
    } else {
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            std::string_view placeholder = cc_field_placeholder(p.fields[i]);
            std::string label = std::string(placeholder) + " for " + p.name;
            // The input edits the buffer in place, and buffer i belongs to p.fields[i], so
            // whatever reads the answer must keep that order. Keys start at 0x10 to stay clear of
            // 1 to 6.
            veska::text_input(ui, {.value = &cc.secret_fields[i],
                                   .placeholder = placeholder,
                                   .on_submit = veska::handler_fn(cc_submit),
                                   .label = label,
                                   .password = cc_field_hidden(p.fields[i]),
                                   .focus = i == 0,
                                   .key = base ^ (0x10 + i)});
        }
    }
    button_row(ui, base ^ 4);
    veska::button(ui, "Cancel", veska::box_msg(cc_msg(Cc_Kind::Cancel_Secrets)),
                  {.variant = veska::Button_Variant::Ghost, .key = base ^ 5});
    if (fits)
        veska::button(ui, "Connect", veska::box_msg(cc_msg(Cc_Kind::Submit_Secrets)),
                      {.variant = veska::Button_Variant::Primary, .key = base ^ 6});
    veska::end(ui);
    veska::end(ui);
}

void cc_pair_view(State& s, veska::Ui& ui, std::uint64_t key) {
    Cc_State& cc = s.cc;
    const Cc_Pairing& p = cc.pairing;
    if (!p.id) return;
    const std::uint64_t base = key ^ (cc.pairings_shown << 40);
    // A device that gave no name is called by its address in every sentence below.
    const std::string& device = p.name.empty() ? p.address : p.name;
    prompt_box(ui, base);
    // Any kind other than these four becomes a plain yes or no question, with Allow and Deny in
    // place of Pair and Cancel.
    bool authorize = p.kind != "confirm" && p.kind != "display" && p.kind != "pin" && p.kind != "passkey";
    if (p.kind == "confirm" || p.kind == "display") {
        veska::text(ui,
                    p.kind == "confirm" ? "Does this code match the one on " + device + "?"
                                        : "Type this code on " + device + ", then press Enter on it.",
                    {.role = veska::Text_Role::Label, .key = base ^ 1});
        veska::text(ui, cc_passkey_text(p.passkey), {.role = veska::Text_Role::Headline, .key = base ^ 2});
    } else if (p.kind == "pin" || p.kind == "passkey") {
        bool pin = p.kind == "pin";
        veska::text(ui, std::string("Type the ") + (pin ? "PIN" : "passkey") + " for " + device + ".",
                    {.role = veska::Text_Role::Label, .key = base ^ 1});
        std::string_view placeholder = pin ? "PIN" : "Passkey";
        std::string label = std::string(placeholder) + " for " + device;
        // The input takes the focus here, which is why the accept button below doesn't for a PIN
        // or passkey.
        veska::text_input(ui, {.value = &cc.pin,
                               .placeholder = placeholder,
                               .on_submit = veska::handler_fn(cc_pair_submit),
                               .label = label,
                               .focus = true,
                               .key = base ^ 3});
    } else {
        veska::text(ui, device + " wants to connect.", {.role = veska::Text_Role::Label, .key = base ^ 1});
    }
    button_row(ui, base ^ 4);
    veska::button(ui, authorize ? "Deny" : "Cancel", veska::box_msg(cc_msg(Cc_Kind::Pair_Decline)),
                  {.variant = veska::Button_Variant::Ghost, .key = base ^ 5});
    // With "display" the code is typed on the other device, so there is nothing to accept here and
    // only Cancel is drawn.
    if (p.kind != "display") {
        Node accept = veska::button(ui, authorize ? "Allow" : "Pair", veska::box_msg(cc_msg(Cc_Kind::Pair_Accept)),
                                    {.variant = veska::Button_Variant::Primary, .key = base ^ 6});
        // Remembering which showing was focused gives the button the focus once. Otherwise each
        // redraw would pull it back from Cancel.
        if ((authorize || p.kind == "confirm") && cc.pairing_focused != cc.pairings_shown) {
            veska::set_focus(ui, accept, true);
            cc.pairing_focused = cc.pairings_shown;
        }
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
