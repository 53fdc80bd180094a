/*
 * Draws the network, VPN, Bluetooth and Record pages of the Control Centre from the latest
 * services snapshot and the Control Centre's own state. A row's button carries a message with the
 * hash of the item's identity, which the update step looks up again before it sends a request; the
 * result shows when a later snapshot is drawn. A password or pairing prompt is drawn once, under
 * the row it belongs to, or at the foot of the page when no row matches. Each container or scroll
 * opened here needs its own veska::end, in nested order, on every path out of a page.
 */
#include "apps/tanvo_shell/cc/cc_pages.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/cc/cc_prompts.hpp"
#include "apps/tanvo_shell/cc/cc_view.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/applets/record.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_menus.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/widgets.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace tanvo_shell {

using veska::Node;

namespace {

// Networks after the twelfth in the snapshot's order get no row. A prompt for one of them is drawn
// below the list instead.
constexpr std::size_t networks_shown = 12;
constexpr float list_max = 405;

void muted(veska::Ui& ui, std::string_view text, std::uint64_t key) {
    veska::text(ui, text, {.role = veska::Text_Role::Caption, .muted = true, .key = key});
}

// A header with Back, the title, and a switch at the end when one is given.
void header_with_switch(veska::Ui& ui, std::string_view title, std::uint64_t key, bool with_switch, bool on,
                        bool disabled, std::string_view label, Msg (*handler)(const veska::Ev<bool>&)) {
    // The children take their keys from the header's by flipping low bits, so the caller needs to
    // pass just one key.
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::xs, .align = veska::Align::Center}, key);
    veska::button(ui, "Back", veska::box_msg(Msg{Cc{.kind = Cc_Kind::Back}}),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = veska::Icon::Chevron_Left,
                   .icon_only = true,
                   .key = key ^ 1});
    veska::text(ui, title, {.role = veska::Text_Role::Title, .key = key ^ 2});
    veska::spacer(ui, 0, key ^ 3);
    // The label is passed but not drawn, since the title beside it already says the same word.
    // Without a switch the handler isn't used and may be null.
    if (with_switch)
        veska::toggle(ui, on, label, veska::handler_fn(handler),
                      {.disabled = disabled, .hide_label = true, .key = key ^ 4});
    veska::end(ui);
}

// Splits the prompts between two pages: these two kinds belong to the VPN page, and any other
// kind, an empty one too, to the network page.
bool prompt_is_vpn(const Cc_Prompt& p) {
    return p.kind == "vpn" || p.kind == "wireguard";
}

// Opens a scroll area that the caller must close with veska::end. Its height allows 48 for each
// row plus 4, up to list_max: 3 rows give 148, 8 give 388, and 9 would give 436 and are held at
// 405, where the list starts to scroll.
void scroll_list(veska::Ui& ui, std::size_t rows, std::uint64_t key) {
    veska::scroll(ui,
                  {.gap = veska::Space_Token::xxs,
                   .align = veska::Align::Stretch,
                   .height = std::min(float(rows) * 48 + 4, list_max)},
                  key);
}

}  // namespace

// A kind of security not named here, or an empty one, reads as plain "Secured", so an unknown
// network is never shown as open.
std::string_view cc_security_text(std::string_view security) {
    if (security == "owe") return "Open, encrypted";
    if (security == "enterprise") return "Secured, sign in";
    if (security == "open") return "Open";
    return "Secured";
}

// The problem is read only for a failed tunnel; a state unknown here counts as "Off". State
// "failed" with problem "timeout" gives "Couldn't connect: no reply from the server", and an
// unknown problem still gets a full sentence.
std::string cc_tunnel_status(const Net_Tunnel& t) {
    if (t.state == "on") return "Connected";
    if (t.state == "connecting") return "Connecting\u2026";
    if (t.state == "disconnecting") return "Disconnecting\u2026";
    if (t.state != "failed") return "Off";
    std::string_view why = t.problem == "login"     ? "the sign-in was refused"
                           : t.problem == "secrets" ? "no key or password was given"
                           : t.problem == "timeout" ? "no reply from the server"
                           : t.problem == "service" ? "the VPN service stopped"
                                                    : "it didn't start";
    return "Couldn't connect: " + std::string(why);
}

void cc_network_page(State& s, veska::Ui& ui, std::uint64_t key) {
    const Services_Snapshot* snap = s.services.get();
    Cc_State& cc = s.cc;
    // shelld_up has to be false for a null snapshot, because `net` is read right after it. All
    // later reads of `snap` on this page sit behind `up` or `wifi`, which keeps them from a null
    // pointer.
    bool up = shelld_up(snap) && snap->net;
    bool wifi = up && snap->wifi_present;
    bool wired_only = up && !snap->wifi_present;
    // A hardware block shows the switch as off and disabled even while wifi_enabled is set. When
    // the services are down the title stays "Wi-Fi" and there is no switch.
    header_with_switch(ui, wired_only ? "Network" : "Wi-Fi", key ^ 1, wifi,
                       wifi && snap->wifi_enabled && !snap->wifi_blocked, wifi && snap->wifi_blocked, "Wi-Fi", cc_wifi);
    if (!cc.net_error.empty()) muted(ui, cc.net_error, key ^ 2);
    bool prompt_here = cc.prompt.id && !prompt_is_vpn(cc.prompt);
    bool prompt_drawn = false;
    if (!wired_only) {
        // The cases run from the broadest obstacle to the narrowest, and the first that holds
        // gives the one line shown. As wired_only is excluded above, no Wi-Fi here means that `up`
        // is false.
        if (!wifi) {
            muted(ui, "There's no Wi-Fi here, or NetworkManager isn't running.", key ^ 3);
        } else if (snap->wifi_blocked) {
            muted(ui, "Wi-Fi is turned off by a switch on the computer.", key ^ 3);
        } else if (!snap->wifi_enabled) {
            muted(ui, "Wi-Fi is off.", key ^ 3);
        } else if (snap->networks.empty()) {
            muted(ui, "Looking for networks\u2026", key ^ 3);
        } else {
            std::size_t n = std::min(snap->networks.size(), networks_shown);
            scroll_list(ui, n, key ^ 4);
            for (std::size_t i = 0; i < n; ++i) {
                const Wifi_Network& w = snap->networks[i];
                std::uint64_t h = fnv1a(w.name);
                // The shift leaves the low 12 bits to the page's key, so flipping small numbers in
                // row_key gives keys for the parts under this row without meeting those of another
                // row.
                std::uint64_t row_key = key ^ (h << 12);
                // Connected is tested before joining, so a row stops saying "Connecting…" as soon
                // as the snapshot has it connected, even if the joining name is still set.
                std::string_view value = w.connected            ? "Connected"
                                         : w.name == cc.joining ? "Connecting\u2026"
                                         : w.saved              ? "Saved"
                                                                : "";
                // The click carries the name's hash and not the row number, so a list that changes
                // between drawing and pressing can't make it pick a different network. Connected
                // rows send the same message, which then opens the details.
                veska::list_row(ui, w.name,
                                {.on_click = veska::box_msg(Msg{Cc{.kind = Cc_Kind::Connect, .gen = h}}),
                                 .icon = veska::Icon::Wifi,
                                 .detail = cc_security_text(w.security),
                                 .value = value,
                                 .end = w.connected ? veska::Row_End::Check : veska::Row_End::None,
                                 .on = w.connected,
                                 .key = row_key});
                if (w.connected && cc.net_details) {
                    veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::End}, row_key ^ 1);
                    veska::button(ui, "Disconnect", veska::box_msg(Msg{Cc{.kind = Cc_Kind::Disconnect}}),
                                  {.variant = veska::Button_Variant::Ghost, .key = row_key ^ 2});
                    veska::end(ui);
                }
                // The prompt is matched by name, and prompt_drawn keeps a second row of the same
                // name from drawing it again.
                if (prompt_here && !prompt_drawn && w.name == cc.prompt.name) {
                    cc_prompt_view(s, ui, row_key ^ 3);
                    prompt_drawn = true;
                }
            }
            veska::end(ui);
        }
    }
    // Reached for a network that has no row: one past the shown twelve, one not in the list, or
    // any while the list itself is replaced by a message.
    if (prompt_here && !prompt_drawn) cc_prompt_view(s, ui, key ^ 5);
    // The cable gets a row of its own only beside Wi-Fi; on a computer without Wi-Fi the page is
    // already titled "Network".
    if (wifi && snap->wired) {
        veska::container(
            ui,
            {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .padding = 10.0f, .align = veska::Align::Center},
            key ^ 6);
        veska::text(ui, "Wired", {.role = veska::Text_Role::Label, .key = key ^ 7});
        veska::spacer(ui, 0, key ^ 8);
        muted(ui, "Connected", key ^ 9);
        veska::end(ui);
    }
    // From here on `snap` is read without a further test, so a null one must not get past this
    // line.
    if (!up) return;
    // The address card needs only an address, whether it came by cable or Wi-Fi. The router and
    // DNS lines are left out when empty, and the heading names the interface when it is known, as
    // in "This computer · eth0".
    if (!snap->ip4_address.empty()) {
        veska::container(ui, {.gap = 2.0f, .padding = 10.0f, .align = veska::Align::Stretch}, key ^ 10);
        veska::text(
            ui,
            snap->ip4_interface.empty() ? std::string("This computer") : "This computer \u00b7 " + snap->ip4_interface,
            {.role = veska::Text_Role::Label, .key = key ^ 11});
        cc_detail_row(ui, "IP address", snap->ip4_address, key ^ 12);
        if (!snap->ip4_gateway.empty()) cc_detail_row(ui, "Router", snap->ip4_gateway, key ^ 13);
        if (!snap->ip4_dns.empty()) cc_detail_row(ui, "DNS", snap->ip4_dns, key ^ 14);
        veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::End}, key ^ 15);
        veska::button(ui, "Copy the address", veska::box_msg(Msg{Cc{.kind = Cc_Kind::Copy_Address}}),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = veska::Icon::Copy,
                       .size = veska::Button_Size::Small,
                       .key = key ^ 16});
        // Closes the button's row; the next end closes the card.
        veska::end(ui);
        veska::end(ui);
    } else if (snap->wired || !snap->wifi_network.empty()) {
        // Shown only when something is connected but has no address so far; with no connection at
        // all the page says nothing. The card's key can be used again because just one of the two
        // branches runs.
        muted(ui, "No address yet.", key ^ 10);
    }
}

void cc_vpn_page(State& s, veska::Ui& ui, std::uint64_t key) {
    const Services_Snapshot* snap = s.services.get();
    Cc_State& cc = s.cc;
    cc_page_header(ui, "VPN", key ^ 1);
    if (!cc.net_error.empty()) muted(ui, cc.net_error, key ^ 2);
    // The counterpart of the test on the network page, so a prompt is drawn by one of the two
    // pages and not by both.
    bool prompt_here = cc.prompt.id && prompt_is_vpn(cc.prompt);
    bool prompt_drawn = false;
    if (shelld_up(snap) && snap->net && !snap->tunnels.empty()) {
        struct Section {
            std::string_view heading, kind;
            bool managed;
        };
        // The last section's kind is empty because it isn't compared: tunnels outside
        // NetworkManager are gathered there whatever their kind.
        static constexpr Section sections[] = {
            {"WireGuard", "wireguard", true}, {"Other VPNs", "vpn", true}, {"Outside NetworkManager", "", false}};
        // Each section drawn takes two keys, one for its heading and one for its container. Three
        // sections run from 0x20 to 0x25, clear of the small numbers used for the rest of the
        // page.
        std::uint64_t k = 0x20;
        for (const Section& sec : sections) {
            // Management is compared first, and the kind only for managed tunnels. A WireGuard
            // tunnel started elsewhere thus goes under "Outside NetworkManager" and not under
            // "WireGuard".
            auto in = [&](const Net_Tunnel& t) {
                return t.managed == sec.managed && (!sec.managed || t.kind == sec.kind);
            };
            // A section without tunnels is skipped before its heading is drawn.
            if (std::ranges::none_of(snap->tunnels, in)) continue;
            muted(ui, sec.heading, key ^ k++);
            veska::container(ui, {.gap = veska::Space_Token::xxs, .align = veska::Align::Stretch}, key ^ k++);
            for (const Net_Tunnel& t : snap->tunnels) {
                if (!in(t)) continue;
                std::uint64_t h = fnv1a(t.id);
                std::uint64_t row_key = key ^ (h << 12);
                // A tunnel still connecting counts as on, so pressing it then asks for it to be
                // switched off. One that is disconnecting counts as off, and a press asks for it
                // to be switched on.
                bool on = t.state == "on" || t.state == "connecting";
                std::string status = cc_tunnel_status(t);
                // The message holds the state wanted, the opposite of the one drawn, so pressing
                // twice before a new snapshot arrives asks for the same thing twice. Unmanaged
                // rows are disabled, and the update step refuses them as well.
                veska::list_row(ui, t.name,
                                {.on_click = veska::box_msg(Msg{Cc{.kind = Cc_Kind::Tunnel, .on = !on, .gen = h}}),
                                 .icon = veska::Icon::Shield,
                                 .detail = status,
                                 .end = veska::Row_End::Switch,
                                 .on = on,
                                 .disabled = !t.managed,
                                 .key = row_key});
                // The prompt gives a name and not a tunnel id, so the first tunnel with that name
                // takes it.
                if (prompt_here && !prompt_drawn && t.name == cc.prompt.name) {
                    cc_prompt_view(s, ui, row_key ^ 3);
                    prompt_drawn = true;
                }
            }
            veska::end(ui);
        }
    } else {
        muted(ui, "There are no VPN or WireGuard connections.", key ^ 3);
    }
    // Also covers a prompt that comes while the tunnels aren't listed, so it can still be
    // answered.
    if (prompt_here && !prompt_drawn) cc_prompt_view(s, ui, key ^ 5);
}

// Looks the kind up in a fixed table and compares whole words only. The label returned points to a
// string literal and stays good after the call, whatever happens to the argument.
Cc_Device_Kind cc_device_kind(std::string_view kind) {
    struct Row {
        std::string_view kind;
        veska::Icon icon;
        std::string_view label;
    };
    static constexpr Row rows[] = {{"phone", veska::Icon::Smartphone, "Phone"},
                                   {"computer", veska::Icon::Laptop, "Computer"},
                                   {"printer", veska::Icon::Printer, "Printer"},
                                   {"audio-card", veska::Icon::Speaker, "Speaker"},
                                   {"audio-speakers", veska::Icon::Speaker, "Speaker"},
                                   {"audio-headset", veska::Icon::Headphones, "Headphones"},
                                   {"audio-headphones", veska::Icon::Headphones, "Headphones"},
                                   {"video-display", veska::Icon::Monitor, "Display"},
                                   {"input-mouse", veska::Icon::Mouse, "Mouse"},
                                   {"input-keyboard", veska::Icon::Keyboard, "Keyboard"},
                                   {"input-gaming", veska::Icon::Gamepad_2, "Game controller"},
                                   {"input-tablet", veska::Icon::Tablet, "Drawing tablet"},
                                   {"camera-photo", veska::Icon::Camera, "Camera"},
                                   {"camera-video", veska::Icon::Camera, "Camera"},
                                   {"multimedia-player", veska::Icon::Music, "Media player"}};
    for (const Row& r : rows)
        if (r.kind == kind) return {r.icon, r.label};
    // An unknown or empty kind gets the general icon and an empty label, which cc_device_detail
    // tests for.
    return {veska::Icon::Bluetooth, {}};
}

// A battery value above 100 means that there is no reading. A headset at 80 gives "Headphones ·
// 80%", the same headset at 255 just "Headphones", and a device of unknown kind at 80 "80%
// battery"; unknown kind and no reading give an empty text.
std::string cc_device_detail(const Bt_Device& d) {
    std::string_view label = cc_device_kind(d.kind).label;
    if (d.battery > 100) return std::string(label);
    if (label.empty()) return std::to_string(d.battery) + "% battery";
    return std::string(label) + " \u00b7 " + std::to_string(d.battery) + "%";
}

void cc_bluetooth_page(State& s, veska::Ui& ui, std::uint64_t key) {
    const Services_Snapshot* snap = s.services.get();
    Cc_State& cc = s.cc;
    // As on the network page, `up` guards each use of `snap` below, so a null snapshot leads to
    // the first message and nothing more.
    bool up = shelld_up(snap) && snap->bt;
    header_with_switch(ui, "Bluetooth", key ^ 1, up, up && snap->bt_powered && !snap->bt_blocked,
                       up && snap->bt_blocked, "Bluetooth", cc_bt);
    if (!cc.bt_failed.empty()) muted(ui, cc.bt_failed, key ^ 2);
    bool prompt_drawn = false;
    if (!up) {
        muted(ui, "There's no Bluetooth here, or it isn't running.", key ^ 3);
    } else if (snap->bt_blocked) {
        muted(ui, "Bluetooth is turned off by a switch on the computer.", key ^ 3);
    } else if (!snap->bt_powered) {
        muted(ui, "Bluetooth is off.", key ^ 3);
    } else {
        // The two extra rows leave room for the "Nearby" heading and the line under it: 3 devices
        // give 5 × 48 + 4 = 244.
        scroll_list(ui, snap->bt_devices.size() + 2, key ^ 4);
        // Shared by both passes below. It holds prompt_drawn by reference, so a pairing drawn
        // among the paired devices isn't drawn again among the nearby ones.
        auto row = [&](const Bt_Device& d) {
            std::uint64_t h = fnv1a(d.address);
            std::uint64_t row_key = key ^ (h << 12);
            std::string detail = cc_device_detail(d);
            // "Pair" on an unpaired row names what a press will do, while a paired device that
            // isn't connected shows no word. The icon falls back to the Bluetooth sign for kinds
            // the table lacks.
            veska::list_row(ui, d.name,
                            {.on_click = veska::box_msg(Msg{Cc{.kind = Cc_Kind::Bt_Device, .gen = h}}),
                             .icon = cc_device_kind(d.kind).icon,
                             .detail = detail,
                             .value = d.connected ? "Connected"
                                      : !d.paired ? "Pair"
                                                  : "",
                             .end = d.connected ? veska::Row_End::Check : veska::Row_End::None,
                             .on = d.connected,
                             .key = row_key});
            // Matched by address, which stays the same when devices share a name or have none.
            if (cc.pairing.id && !prompt_drawn && d.address == cc.pairing.address) {
                cc_pair_view(s, ui, row_key ^ 3);
                prompt_drawn = true;
            }
        };
        // Two passes over the same list put paired devices first and keep the snapshot's order
        // within each group.
        for (const Bt_Device& d : snap->bt_devices)
            if (d.paired) row(d);
        muted(ui, "Nearby", key ^ 5);
        // The heading stays even when no unpaired device is known; this line then tells whether a
        // search is still running.
        if (std::ranges::none_of(snap->bt_devices, [](const Bt_Device& d) { return !d.paired; }))
            muted(ui, snap->bt_discovering ? "Looking for devices\u2026" : "No devices nearby.", key ^ 6);
        for (const Bt_Device& d : snap->bt_devices)
            if (!d.paired) row(d);
        veska::end(ui);
    }
    // Draws the pairing when its device has no row, and also while the list is replaced by one of
    // the messages above, so the question can still be answered.
    if (cc.pairing.id && !prompt_drawn) cc_pair_view(s, ui, key ^ 7);
}

// Sums up the recorder's settings in one line. Folder /srv/clips outside the home folder, format
// mp4, height 720, 30 fps, no graphics card and sound on give "/srv/clips · MP4 · 720p · 30 fps,
// on the processor, with sound".
std::string cc_record_settings_line(const Recorder_Conf& c, std::string_view home) {
    std::string folder = c.folder;
    if (!home.empty() && folder.starts_with(home)) folder = "~" + folder.substr(home.size());
    std::string format = c.format;
    // The cast matters: toupper is undefined for negative values, which a plain char can hold for
    // bytes outside ASCII.
    for (char& ch : format) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // A set height wins over the scale. Without one, a scale below 0.999 is rounded to a whole
    // percentage, so 0.667 becomes 67.2 before the floor and shows "67% size"; a scale at or above
    // that limit counts as full size.
    std::string size = c.height >= 1     ? std::to_string(c.height) + "p"
                       : c.scale < 0.999 ? std::to_string(int(std::floor(c.scale * 100 + 0.5))) + "% size"
                                         : std::string("Full size");
    // The codec is looked at only when the graphics card is used, and one other than these two is
    // left unnamed.
    std::string_view encoder = !c.gpu                    ? "on the processor"
                               : c.codec == "av1_vaapi"  ? "on the graphics card as AV1"
                               : c.codec == "hevc_vaapi" ? "on the graphics card as HEVC"
                                                         : "on the graphics card";
    return folder + " \u00b7 " + format + " \u00b7 " + size + " \u00b7 " + std::to_string(c.fps) + " fps, " +
           std::string(encoder) + (c.audio ? ", with sound" : "");
}

void cc_record_page(State& s, veska::Ui& ui, std::uint64_t key) {
    cc_page_header(ui, "Record", key ^ 1);
    veska::container(ui, {.gap = 6.0f, .align = veska::Align::Stretch}, key ^ 2);
    // While a recording runs, the page offers nothing but stopping it, so no second one can be
    // started from here. The button sends a chip event and not a Cc message, and the container has
    // to be closed before the early return.
    if (s.chips.rec_pid != 0) {
        veska::text(ui, "Recording now.", {.role = veska::Text_Role::Label, .key = key ^ 3});
        veska::button(ui, "Stop recording", veska::box_msg(Msg{Chip_Event{.kind = Chip_Kind::Rec_Stop}}),
                      {.variant = veska::Button_Variant::Danger, .icon = veska::Icon::Circle, .key = key ^ 4});
        veska::end(ui);
        return;
    }
    auto screens = veska::known_outputs();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const veska::Screen& sc = screens[i];
        // With a single screen its name would tell the user nothing, so it is called "This
        // screen"; with more, the description is preferred and the bare name is the fallback.
        std::string_view label = screens.size() == 1       ? std::string_view("This screen")
                                 : !sc.description.empty() ? std::string_view(sc.description)
                                                           : std::string_view(sc.name);
        veska::button(
            ui, label, veska::box_msg(Msg{Cc{.kind = Cc_Kind::Record_Screen, .index = std::int64_t(i)}}),
            {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Monitor, .key = key ^ (0x100 + i)});
    }
    // One test serves both the heading and the rows, so "A window" never stands above an empty
    // list. Windows marked `skip` and minimized ones are left out.
    auto shown = [](const Record_Win& w) { return !w.skip && !w.minimized; };
    if (std::ranges::any_of(s.cc.record_windows, shown)) {
        muted(ui, "A window", key ^ 5);
        for (const Record_Win& w : s.cc.record_windows) {
            if (!shown(w)) continue;
            // Falls back from the title to the app id and then to a fixed text, so no button is
            // left blank; short_text is given 34 as the limit for long titles.
            std::string label = short_text(!w.title.empty()    ? std::string_view(w.title)
                                           : !w.app_id.empty() ? std::string_view(w.app_id)
                                                               : std::string_view("Untitled window"),
                                           34);
            // The message carries the window's id and not its place in the list, so windows
            // opening or closing in the meantime don't shift the choice.
            veska::button(ui, label, veska::box_msg(Msg{Cc{.kind = Cc_Kind::Record_Window, .gen = w.id}}),
                          {.variant = veska::Button_Variant::Ghost,
                           .icon = veska::Icon::App_Window,
                           .key = key ^ (w.id << 12) ^ 6});
        }
    }
    // Offered whatever screens and windows there are. The message holds no rectangle, since none
    // is known when the button is pressed.
    veska::button(ui, "An area\u2026", veska::box_msg(Msg{Cc{.kind = Cc_Kind::Record_Area}}),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Layout_Grid, .key = key ^ 7});
    muted(ui, cc_record_settings_line(record_conf(s), xdg::home()), key ^ 8);
    veska::end(ui);
}

}  // namespace tanvo_shell
