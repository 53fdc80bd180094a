/*
 * Draws the Control Centre's bar chip and, on the surface where it is open, a popover holding the
 * page chosen in Cc_State. For the main page, cc_tiles decides which tiles exist and how they fill
 * the grid, cc_tile_look supplies each one's state and wording, and the sound, brightness, media
 * and power sections follow. The views read the services snapshot, which may be null and is tested
 * with shelld_up first, and clicks come back as messages instead of changing state here.
 * Containers nest by call order, so each one opened needs its veska::end; cc_card leaves that to
 * its caller.
 */
#include "apps/tanvo_shell/cc/cc_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/cc/cc_pages.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/applets/quick.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/chips.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using veska::Node;

namespace {

// The sizes belong together with the grid's gap of 10: two wide tiles take 170 + 10 + 170 = 350
// and four squares 4 * 80 + 3 * 10 = 350, both within 352. Widening a tile by more than a pixel or
// so would break the rows.
constexpr float grid_width = 352, wide_w = 170, square_w = 80, square_h = 90;

// Scales with the theme's large radius: an lg of 12 gives 16.
float card_radius(const veska::Theme& th) {
    return th.radius.lg * 16 / 12;
}

int connected_devices(const Services_Snapshot& snap) {
    return int(std::ranges::count_if(snap.bt_devices, [](const Bt_Device& d) { return d.connected; }));
}

// Formats four channels for the debug print, alpha last, as in "{0.5000 0.2500 1.0000 a=0.1600}".
// snprintf cuts an overlong result at the buffer's end.
std::string color_text(veska::Color c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%.4f %.4f %.4f a=%.4f}", double(c[0]), double(c[1]), double(c[2]), double(c[3]));
    return buf;
}

// Declared early because cc_view calls it, while the definition needs helpers that come further
// down. Both unnamed namespaces in this file are the same one, so the two match up.
void main_page(State& s, veska::Ui& ui, std::uint64_t key);

}  // namespace

// Wraps a Control Centre action as a shell message. The index matters for kinds that pick from a
// list, such as Output or Output_Mode, where it is the position in the snapshot's list.
Msg cc_msg(Cc_Kind kind, std::int64_t index) {
    return Cc{.kind = kind, .index = index};
}

// The null test comes first, so a true result also tells the caller that snap may be dereferenced.
bool shelld_up(const Services_Snapshot* snap) {
    return snap && snap->shelld;
}

// Rounds to the nearest minute: 29 s gives "0 min", 90 s gives "2 min", 5400 s gives "1 h 30 min"
// and 7200 s gives "2 h".
std::string cc_duration(std::int64_t seconds) {
    std::int64_t m = (seconds + 30) / 60;
    // 3570 s is where rounding reaches 60 minutes, (3570 + 30) / 60, so from there on the text is
    // "1 h" and never "60 min".
    if (seconds < 3570) return std::to_string(m) + " min";
    if (m % 60 != 0) return std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min";
    return std::to_string(m / 60) + " h";
}

// Cuts the sound profile off a device description, keeping a short hint for digital outputs: "Dock
// Digital Stereo (HDMI)" becomes "Dock (HDMI)" and "Built-in Audio Analog Stereo" becomes
// "Built-in Audio". Text with no known suffix comes back unchanged.
std::string cc_short_device(std::string_view d) {
    // The first match wins, so longer suffixes must stay above shorter ones. With " Stereo" first,
    // "Speaker Analog Stereo" would end as "Speaker Analog".
    static constexpr std::pair<std::string_view, std::string_view> profiles[] = {
        {" Digital Stereo (HDMI)", " (HDMI)"},
        {" Digital Stereo (IEC958)", " (S/PDIF)"},
        {" Analog Surround 7.1", ""},
        {" Analog Surround 5.1", ""},
        {" Analog Stereo", ""},
        {" Analog Mono", ""},
        {" Stereo", ""},
        {" Mono", ""}};
    // The size must be strictly greater, so a description that is nothing but a suffix is kept
    // whole instead of becoming empty.
    for (auto [suffix, with] : profiles)
        if (d.size() > suffix.size() && d.ends_with(suffix))
            return std::string(d.substr(0, d.size() - suffix.size())) + std::string(with);
    return std::string(d);
}

// Builds the spoken description of the bar chip, for example "Wi-Fi Home, volume 43%, battery
// 80%". Parts that do not apply are left out, and the result is empty while the services are down.
std::string cc_summary(const State& s) {
    const Services_Snapshot* snap = s.services.get();
    if (!shelld_up(snap)) return {};
    const Cc_State& cc = s.cc;
    std::vector<std::string> parts;
    // A waiting password request goes first, since it is the part that needs an answer.
    if (cc.prompt.id) parts.push_back("a password is wanted for " + cc.prompt.name);
    if (snap->net && snap->wifi_present && snap->wifi_enabled && !snap->wifi_network.empty())
        parts.push_back("Wi-Fi " + snap->wifi_network);
    if (snap->radios && snap->airplane) parts.push_back("airplane mode on");
    if (snap->net && std::ranges::any_of(snap->tunnels, [](const Net_Tunnel& t) { return t.state == "on"; }))
        parts.push_back("VPN on");
    // Falls back to the address for a device that gives no name.
    if (cc.pairing.id)
        parts.push_back("pairing with " + (cc.pairing.name.empty() ? cc.pairing.address : cc.pairing.name) +
                        " is waiting");
    if (snap->bt)
        if (int n = connected_devices(*snap); n >= 1) parts.push_back("Bluetooth: " + std::to_string(n) + " connected");
    // The volume is a fraction and is rounded to a whole percent: 0.426 becomes floor(42.6 + 0.5)
    // = 43. It is not capped, so 1.2 reads as 120%.
    if (snap->audio)
        parts.push_back(snap->muted ? std::string("sound muted")
                                    : "volume " + std::to_string(int(std::floor(snap->volume * 100 + 0.5))) + "%");
    // Unlike the volume, percentage is already on a scale of 100 and is only rounded.
    if (snap->battery) parts.push_back("battery " + std::to_string(int(std::floor(snap->percentage + 0.5))) + "%");
    if (snap->dnd) parts.push_back("Do Not Disturb on");
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

// Lists the tiles in drawing order and sizes them so that the rows come out full. A row has four
// cells; a wide tile takes two and a square one. Tiles whose hardware or service is absent are
// left out, so the sizes must be worked out anew for each state.
std::vector<Cc_Tile> cc_tiles(const State& s) {
    const Services_Snapshot* snap = s.services.get();
    bool there = shelld_up(snap);
    std::vector<Cc_Tile> wide, squares;
    if (there) {
        // The wired tile stands in only where there is no Wi-Fi, so at most one of the two is
        // listed.
        if (snap->net && snap->wifi_present)
            wide.push_back({Cc_Tile_Kind::Wifi, true, 60});
        else if (snap->net && snap->wired)
            wide.push_back({Cc_Tile_Kind::Wired, true, 60});
        if (snap->bt) wide.push_back({Cc_Tile_Kind::Bluetooth, true, 60});
        if (snap->net && !snap->tunnels.empty()) wide.push_back({Cc_Tile_Kind::Vpn, true, 60});
    }
    // These tiles are listed even with the services down, except Airplane, which needs the radios.
    // That leaves at least three squares, enough for the largest fill below.
    squares.push_back({Cc_Tile_Kind::Dnd});
    squares.push_back({Cc_Tile_Kind::Night_Light});
    if (there && snap->radios) squares.push_back({Cc_Tile_Kind::Airplane});
    squares.push_back({Cc_Tile_Kind::Record});
    std::size_t cells = squares.size() + 2 * wide.size();
    // Cells missing from the last row, 0 to 3. Making a square wide adds exactly one cell, so this
    // is also how many squares to promote. Three wide tiles and four squares make 10 cells, so two
    // are promoted: 5 * 2 + 2 = 12, three full rows.
    std::size_t fill = (4 - cells % 4) % 4;
    // Promotes from the front, so Do Not Disturb is widened first, and the promoted tiles follow
    // the network ones.
    for (std::size_t i = 0; i < fill && i < squares.size(); ++i) wide.push_back({squares[i].kind, true, 60});
    // The promoted squares must leave this list, or they would be drawn twice.
    squares.erase(squares.begin(), squares.begin() + std::ptrdiff_t(std::min(fill, squares.size())));
    // An odd number of wide tiles means the last one shares its row with two squares, so it takes
    // their height, square_h. With the services down, one wide tile of height 90 stands beside two
    // squares.
    if (!squares.empty() && wide.size() % 2 == 1) wide.back().height = 90;
    wide.insert(wide.end(), squares.begin(), squares.end());
    return wide;
}

// Returns whether the tile is on, whether it is disabled, and its status line. It reads state
// only, so a tile changes its look when the snapshot or the shell state does, not at the moment of
// the click.
Cc_Tile_Look cc_tile_look(const State& s, Cc_Tile_Kind kind) {
    const Services_Snapshot* snap = s.services.get();
    bool there = shelld_up(snap);
    // Stands in when the services are down, so the cases below can read fields without a null
    // test. It is static so that the reference n stays valid and is not rebuilt for every tile.
    static const Services_Snapshot none;
    const Services_Snapshot& n = there ? *snap : none;
    auto off_on = [](bool on) { return std::string(on ? "On" : "Off"); };
    switch (kind) {
        case Cc_Tile_Kind::Wifi: {
            bool on = n.wifi_enabled && !n.wifi_blocked;
            // The order sets the priority: a hardware switch beats the software one, and a
            // connected network's name beats "Connecting…", which shows only while no network is
            // up.
            std::string status = n.wifi_blocked            ? "Off by a switch"
                                 : !n.wifi_enabled         ? "Off"
                                 : !n.wifi_network.empty() ? n.wifi_network
                                 : !s.cc.joining.empty()   ? "Connecting\u2026"
                                                           : "Not connected";
            return {on, n.wifi_blocked, status};
        }
        case Cc_Tile_Kind::Wired:
            // cc_tiles lists this tile only when the snapshot says wired, so the answer can be
            // fixed.
            return {true, false, "Connected"};
        case Cc_Tile_Kind::Bluetooth: {
            bool on = n.bt_powered && !n.bt_blocked;
            std::string status = "Off";
            if (n.bt_blocked) {
                status = "Off by a switch";
            } else if (n.bt_powered) {
                int c = connected_devices(n);
                status = "On";
                // A single connected device is named, or given by address if it has no name; two
                // or more are only counted, as in "2 connected". With none the status stays "On".
                if (c == 1)
                    for (const Bt_Device& d : n.bt_devices)
                        if (d.connected) status = d.name.empty() ? d.address : d.name;
                if (c >= 2) status = std::to_string(c) + " connected";
            }
            return {on, n.bt_blocked, status};
        }
        case Cc_Tile_Kind::Vpn: {
            // Sums up all tunnels in one line. Connecting outranks on, and a failure is mentioned
            // only when no tunnel is on or connecting.
            int connecting = 0, on = 0, failed = 0;
            const Net_Tunnel* the_on = nullptr;
            for (const Net_Tunnel& t : n.tunnels) {
                if (t.state == "connecting") ++connecting;
                if (t.state == "on") ++on, the_on = &t;
                if (t.state == "failed") ++failed;
            }
            if (connecting) return {true, false, "Connecting\u2026"};
            // the_on was set together with the count, so it cannot be null when on is 1.
            if (on == 1) return {true, false, the_on->name};
            if (on >= 2) return {true, false, std::to_string(on) + " on"};
            return {false, false, failed ? "Couldn't connect" : "Off"};
        }
        case Cc_Tile_Kind::Dnd:
            // Do Not Disturb lives in the services, so without them its switch is disabled. Night
            // light below reads the shell's own state and stays usable.
            return {n.dnd, !there, off_on(n.dnd)};
        case Cc_Tile_Kind::Night_Light: {
            static constexpr const char* words[] = {"Off", "On", "At night"};
            // The min keeps an unexpected value of night inside the three words.
            return {s.cc.night != 0, false, words[std::min<int>(s.cc.night, 2)]};
        }
        case Cc_Tile_Kind::Airplane:
            // With airplane mode off, a radio blocked by a switch is still mentioned, so the user
            // can see why it stays silent.
            return {n.airplane, false, n.airplane ? "On" : n.radios_blocked ? "A switch has a radio off" : "Off"};
        case Cc_Tile_Kind::Record:
            return {s.chips.rec_pid != 0, false, s.chips.rec_pid != 0 ? "Recording" : "Off"};
    }
    return {};
}

// Switching on only opens the page where the recording is chosen; the tile turns on once rec_pid
// is set. Switching off asks the recording chip to stop the recorder.
Msg cc_record(const veska::Ev<bool>& ev) {
    if (ev.value) return Cc{.kind = Cc_Kind::Open_Record};
    return Chip_Event{.kind = Chip_Kind::Rec_Stop};
}

namespace {

// The whole tile answers a click as its switch does (the switch stays the one focus stop
// and what a screen reader finds): a press on the title or around it toggles too.
void whole_tile_toggles(veska::Ui& ui, veska::Node tile, bool on, bool disabled,
                        const veska::Handler<bool>& on_change) {
    veska::set_state(ui.tree, tile, veska::A11y_State::Pressed, on);
    // A disabled tile gets an empty handler, so that its surface agrees with the disabled switch
    // inside it.
    veska::change_bool(ui, tile, disabled ? veska::Handler<bool>{} : on_change);
}

// A wide tile: its switch (or, for a tile without one, a round badge of the icon), title,
// status and chevron.
void wide_tile(veska::Ui& ui, veska::Icon icon, std::string_view label, bool on, const veska::Handler<bool>* on_change,
               float height, std::string_view status, bool disabled, std::optional<Msg> more,
               std::string_view more_label, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    Node tile = veska::container(ui,
                                 {.axis = veska::Axis::Row,
                                  .gap = 10.0f,
                                  .padding = 10.0f,
                                  .align = veska::Align::Center,
                                  .width = wide_w,
                                  .height = height,
                                  .bg = th.color.fill,
                                  .radius = card_radius(th)},
                                 key);
    // A tile without a switch, such as the wired one, has nothing to toggle, so only its chevron
    // acts.
    if (on_change) whole_tile_toggles(ui, tile, on, disabled, *on_change);
    if (on_change) {
        veska::icon_toggle(ui, icon, on, label, *on_change, {.disabled = disabled, .key = key ^ 1});
    } else {
        // A copy of the primary colour with its alpha scaled, so an opaque theme colour becomes a
        // 16% tint behind the icon.
        veska::Color badge = th.color.primary;
        badge[3] *= 0.16f;
        // A radius of half the 36 pixel side makes the badge a circle.
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .align = veska::Align::Center,
                          .justify = veska::Justify::Center,
                          .width = 36,
                          .height = 36,
                          .bg = badge,
                          .radius = 18},
                         key ^ 1);
        veska::icon(ui, icon, {.size = 18, .color = th.color.primary, .key = key ^ 6});
        veska::end(ui);
    }
    // Takes the space left between the switch and the chevron; label and status are cut with an
    // ellipsis, so a long network name does not stretch the tile.
    veska::container(ui, {.gap = 2.0f, .flex = 1}, key ^ 2);
    veska::text(ui, label,
                {.role = veska::Text_Role::Label, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = key ^ 3});
    veska::text(ui, status,
                {.role = veska::Text_Role::Caption,
                 .muted = true,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .key = key ^ 4});
    veska::end(ui);
    if (more) {
        // more is this function's own copy and is not read again, so its message can be moved out.
        Node b = veska::button(ui, more_label, veska::box_msg(std::move(*more)),
                               {.variant = veska::Button_Variant::Ghost,
                                .icon = veska::Icon::Chevron_Right,
                                .icon_only = true,
                                .size = veska::Button_Size::Small,
                                .key = key ^ 5});
        veska::button_options(ui, b, {.icon_color = th.color.on_surface_muted});
    }
    veska::end(ui);
}

}  // namespace

// The form other pages can use, and it always has a switch. The variant with a badge is reached
// only through wide_tile, inside this file.
void cc_wide(veska::Ui& ui, veska::Icon icon, std::string_view label, bool on, const veska::Handler<bool>& on_change,
             float height, std::string_view status, bool disabled, std::optional<Msg> more, std::string_view more_label,
             std::uint64_t key) {
    wide_tile(ui, icon, label, on, &on_change, height, status, disabled, std::move(more), more_label, key);
}

// Has no room for a status line or chevron, so a caller that needs either must use cc_wide. Like
// the wide tile, it toggles from its whole surface.
void cc_square(veska::Ui& ui, veska::Icon icon, std::string_view label, bool on, const veska::Handler<bool>& on_change,
               bool disabled, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    Node tile = veska::container(ui,
                                 {.gap = 6.0f,
                                  .padding = 4.0f,
                                  .align = veska::Align::Center,
                                  .justify = veska::Justify::Center,
                                  .width = square_w,
                                  .height = square_h,
                                  .bg = th.color.fill,
                                  .radius = card_radius(th)},
                                 key);
    whole_tile_toggles(ui, tile, on, disabled, on_change);
    veska::icon_toggle(ui, icon, on, label, on_change, {.disabled = disabled, .key = key ^ 1});
    // The padding leaves 72 of the 80 pixels, so a label such as "Do Not Disturb" may wrap, to two
    // lines at most.
    veska::text(ui, label,
                {.role = veska::Text_Role::Caption,
                 .size = 12,
                 .max_lines = 2,
                 .align = veska::Text_Align::Center,
                 .weight = veska::Font_Weight::Medium,
                 .key = key ^ 2});
    veska::end(ui);
}

// Opens the card and returns with it still open: the caller adds the content and then calls
// veska::end. The padding leaves width - 20 for fixed-width content such as sliders.
void cc_card(veska::Ui& ui, float width, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.gap = 9.0f,
                      .padding = 10.0f,
                      .align = veska::Align::Stretch,
                      .width = width,
                      .bg = th.color.fill,
                      .radius = card_radius(th)},
                     key);
}

// A complete row, closed before returning. Back carries no page, so the same header serves every
// page that calls it.
void cc_page_header(veska::Ui& ui, std::string_view title, std::uint64_t key) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::xs, .align = veska::Align::Center}, key);
    veska::button(ui, "Back", veska::box_msg(cc_msg(Cc_Kind::Back)),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = veska::Icon::Chevron_Left,
                   .icon_only = true,
                   .key = key ^ 1});
    veska::text(ui, title, {.role = veska::Text_Role::Title, .key = key ^ 2});
    veska::end(ui);
}

// The spacer sends the value to the right edge, where a long one is cut with an ellipsis instead
// of wrapping.
void cc_detail_row(veska::Ui& ui, std::string_view label, std::string_view value, std::uint64_t key) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .align = veska::Align::Center}, key);
    veska::text(ui, label, {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 1});
    veska::spacer(ui, 0, key ^ 2);
    veska::text(ui, value,
                {.role = veska::Text_Role::Caption, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = key ^ 3});
    veska::end(ui);
}

// Prints the popover's theme to stderr when debug_theme is set. The view is drawn again and again,
// so the flag is set at once to keep this to one print.
void cc_debug_theme(State& s, const veska::Theme& th) {
    if (!s.debug_theme || s.cc.theme_dumped) return;
    s.cc.theme_dumped = true;
    static constexpr const char* glass[] = {"Clear", "Frosted", "Solid"};
    static constexpr const char* mode[] = {"Light", "Dim", "Dark"};
    auto contrast = [](veska::Theme_Contrast c) { return c == veska::Theme_Contrast::High ? "High" : "Normal"; };
    // Both this table and the names above are indexed by glass, so the index is capped at 2, the
    // last of the three names.
    const veska::Materials& m = th.material[std::min<std::size_t>(std::size_t(th.glass), 2)];
    std::fprintf(stderr, "[theme] ui.theme.name   = \"%s\"\n", th.name.c_str());
    std::fprintf(stderr, "[theme] ui.theme.fill        = %s\n", color_text(th.color.fill).c_str());
    std::fprintf(stderr, "[theme] ui.theme.fill_strong = %s\n", color_text(th.color.fill_strong).c_str());
    // The shell's own theme is printed beside the one the popover draws with, so a difference
    // between the two fills can be seen.
    std::fprintf(stderr, "[theme] s.theme.fill         = %s\n", color_text(s.theme.color.fill).c_str());
    std::fprintf(stderr, "[theme] s.theme.fill_strong  = %s\n", color_text(s.theme.color.fill_strong).c_str());
    std::fprintf(stderr, "[theme] ui.theme.on_surface  = %s\n", color_text(th.color.on_surface).c_str());
    std::fprintf(stderr, "[theme] glass = %s  mode = %s  contrast = %s\n", glass[std::min(int(th.glass), 2)],
                 mode[std::min(int(th.mode), 2)], contrast(th.contrast));
    std::fprintf(stderr, "[theme] panel tint = %s   popover tint = %s\n", color_text(m.panel.tint).c_str(),
                 color_text(m.popover.tint).c_str());
}

// Draws the chip on every bar that has one, but the popover only where it is open. A positive
// chip_size gives a filled tile of that width; otherwise the chip is an ordinary icon button.
void cc_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, float chip_size, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    Cc_State& cc = s.cc;
    // Zero means closed, and testing for it keeps a surface whose tag is 0 from counting as open.
    bool open = cc.surface != 0 && cc.surface == ui.surface_tag;
    // The lock shows on the closed chip too, so a waiting password or pairing request is noticed.
    veska::Icon icon = cc.prompt.id || cc.pairing.id ? veska::Icon::Lock : veska::Icon::Sliders_Horizontal;
    Node chip;
    if (chip_size > 0) {
        // The height stops at 56 while the width follows chip_size, and the icon scales with the
        // height: 40 gives an icon of 16, and 56 or more gives 22.
        float h = std::min(chip_size, 56.0f);
        chip = veska::container(ui,
                                {.axis = veska::Axis::Row,
                                 .align = veska::Align::Center,
                                 .justify = veska::Justify::Center,
                                 .width = chip_size,
                                 .height = h,
                                 .bg = open ? th.color.primary_container : th.color.fill,
                                 .radius = th.radius.lg * 14 / 12},
                                key);
        veska::icon(ui, icon,
                    {.size = std::round(0.4f * h),
                     .color = open ? th.color.on_primary_container : veska::Color{},
                     .key = key ^ 1});
        // A bare container has neither action nor name, so both are added here; the button in the
        // other branch brings its own.
        veska::clickable(ui, chip, {.on_click = veska::box_msg(cc_msg(Cc_Kind::Toggle)), .label = "Control Centre"});
        veska::end(ui);
    } else {
        chip = veska::button(
            ui, "Control Centre", veska::box_msg(cc_msg(Cc_Kind::Toggle)),
            {.variant = veska::Button_Variant::Ghost, .icon = icon, .icon_only = true, .pressed = open, .key = key});
    }
    veska::set_describe(ui.tree, chip, cc_summary(s));
    // The count of openings sits from bit 40 up, so each opening works with fresh keys and the low
    // bits remain free for the offsets below.
    const std::uint64_t base = key ^ (cc.opened << 40) ^ 7;
    // A false result means there is no popover to fill, so the function leaves without any
    // veska::end.
    if (!veska::popover(ui, chip, open, veska::box_msg(cc_msg(Cc_Kind::Close)),
                        {.placement = popup_side(bar.edge), .key = base, .takes_keys = true}))
        return;
    // 376 less 12 of padding on each side leaves 352, which is grid_width. Change them together.
    veska::container(ui, {.padding = 12.0f, .align = veska::Align::Stretch, .width = 376}, base ^ 1);
    Node pages = veska::container(ui, {.align = veska::Align::Stretch}, base ^ 2);
    veska::set_name(ui.tree, pages, "Control Centre");
    // The shift binds tighter than ^, so the page number is moved up eight bits and then mixed
    // into base. Adding 1 keeps Main, whose value is 0, from leaving base unchanged.
    const std::uint64_t page_key = base ^ (std::uint64_t(cc.page) + 1) << 8;
    veska::container(ui, {.gap = 10.0f, .align = veska::Align::Stretch}, page_key);
    switch (cc.page) {
        case Cc_Page::Main:
            main_page(s, ui, page_key);
            break;
        case Cc_Page::Power:
            cc_power_page(s, ui, page_key ^ 0x10, true);
            break;
        case Cc_Page::Wifi:
            cc_network_page(s, ui, page_key ^ 0x10);
            break;
        case Cc_Page::Vpn:
            cc_vpn_page(s, ui, page_key ^ 0x10);
            break;
        case Cc_Page::Bluetooth:
            cc_bluetooth_page(s, ui, page_key ^ 0x10);
            break;
        case Cc_Page::Record:
            cc_record_page(s, ui, page_key ^ 0x10);
            break;
    }
    // The four ends close, from the inside out, the page, the named pages container, the padded
    // container and the popover.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

namespace {

// Joins the changing part of a tile, from cc_tile_look, with its fixed icon, title and messages,
// then draws it in the shape cc_tiles chose.
void tile(State& s, veska::Ui& ui, const Cc_Tile& t, std::uint64_t key) {
    Cc_Tile_Look look = cc_tile_look(s, t.kind);
    // A null handler means no switch, and an empty more means no chevron.
    struct Face {
        veska::Icon icon;
        std::string_view title;
        Msg (*handler)(const veska::Ev<bool>&);
        std::optional<Msg> more;
        std::string_view more_label;
    };
    Face f{};
    switch (t.kind) {
        case Cc_Tile_Kind::Wifi:
            f = {veska::Icon::Wifi, "Wi-Fi", cc_wifi, cc_msg(Cc_Kind::Open_Wifi), "Wi-Fi networks"};
            break;
        case Cc_Tile_Kind::Wired:
            // Shares the Wi-Fi page, which also serves as the connection details for a cable.
            f = {veska::Icon::Link, "Network", nullptr, cc_msg(Cc_Kind::Open_Wifi), "Connection details"};
            break;
        case Cc_Tile_Kind::Bluetooth:
            f = {veska::Icon::Bluetooth, "Bluetooth", cc_bt, cc_msg(Cc_Kind::Open_Bluetooth), "Bluetooth devices"};
            break;
        case Cc_Tile_Kind::Vpn:
            f = {veska::Icon::Shield, "VPN", cc_vpn, cc_msg(Cc_Kind::Open_Vpn), "VPN connections"};
            break;
        case Cc_Tile_Kind::Dnd:
            f = {veska::Icon::Moon_Star, "Do Not Disturb", cc_dnd, std::nullopt, {}};
            break;
        case Cc_Tile_Kind::Night_Light:
            f = {veska::Icon::Sun_Moon, "Night light", cc_night, std::nullopt, {}};
            break;
        case Cc_Tile_Kind::Airplane:
            f = {veska::Icon::Plane, "Airplane", cc_airplane, std::nullopt, {}};
            break;
        case Cc_Tile_Kind::Record:
            // The chevron opens the record page even during a recording, when the switch would
            // stop it. A square Record tile has no chevron.
            f = {veska::Icon::Circle_Dot, "Record", cc_record, cc_msg(Cc_Kind::Open_Record), "What to record"};
            break;
    }
    // Must return before the calls below, which wrap f.handler; here it is null.
    if (t.kind == Cc_Tile_Kind::Wired) {
        wide_tile(ui, f.icon, f.title, true, nullptr, t.height, look.status, false, std::move(f.more), f.more_label,
                  key);
        return;
    }
    if (t.wide)
        cc_wide(ui, f.icon, f.title, look.on, veska::handler_fn(f.handler), t.height, look.status, look.disabled,
                std::move(f.more), f.more_label, key);
    else
        cc_square(ui, f.icon, f.title, look.on, veska::handler_fn(f.handler), look.disabled, key);
}

// Needs no services, since the style is kept in the shell state.
void appearance_card(State& s, veska::Ui& ui, std::uint64_t key) {
    cc_card(ui, grid_width, key);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .align = veska::Align::Center},
                     key ^ 1);
    veska::text(ui, "Appearance", {.role = veska::Text_Role::Label, .key = key ^ 2});
    if (s.cc.style == 3) {
        veska::spacer(ui, 0, key ^ 3);
        veska::text(ui, "High contrast is on", {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 4});
    }
    veska::end(ui);
    // The segments follow the first three cc_styles in order, so a segment's index is also the
    // style's number.
    static constexpr std::array<std::string_view, 3> labels = {cc_styles[0].label, cc_styles[1].label,
                                                               cc_styles[2].label};
    static constexpr std::array<veska::Icon, 3> icons = {cc_styles[0].icon, cc_styles[1].icon, cc_styles[2].icon};
    // High contrast, style 3, has no segment: -1 selects none, and the caption above tells the
    // user why.
    veska::segmented(ui, s.cc.style <= 2 ? std::int64_t(s.cc.style) : -1, labels, veska::handler_fn(cc_style),
                     {.icons = icons, .label = "Appearance", .width = grid_width - 20, .key = key ^ 5});
    veska::end(ui);
}

// Stacks the grid, the cards and the bottom row in the column that cc_view opened, which supplies
// the gaps between them.
void main_page(State& s, veska::Ui& ui, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    const Services_Snapshot* snap = s.services.get();
    cc_debug_theme(s, th);
    Node grid = veska::container(ui, {.axis = veska::Axis::Wrap, .gap = 10.0f, .width = grid_width}, key ^ 0x20);
    veska::set_name(ui.tree, grid, "Quick settings");
    // The key comes from the tile's kind and not its position, so a tile keeps it when others
    // appear or vanish. The shift leaves the low four bits to the offsets 1 to 6 used inside a
    // tile.
    for (const Cc_Tile& t : cc_tiles(s)) tile(s, ui, t, key ^ 0x100 ^ (std::uint64_t(t.kind) << 4));
    veska::end(ui);
    appearance_card(s, ui, key ^ 0x30);
    // Explains the gap in the page: sound_section and media_section below return without drawing
    // in this state.
    if (!shelld_up(snap))
        veska::text(ui,
                    "Network, sound, brightness, media and power controls appear when the desktop's services are "
                    "running.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 0x40});
    sound_section(s, ui, key ^ 0x200, grid_width);
    brightness_section(s, ui, key ^ 0x300, grid_width);
    media_section(s, ui, key ^ 0x400, grid_width);
    power_section(ui, snap, key ^ 0x500, grid_width);
    veska::container(
        ui,
        {.axis = veska::Axis::Row, .gap = veska::Space_Token::xxs, .align = veska::Align::Center, .width = grid_width},
        key ^ 0x50);
    // Pushes the two buttons to the right edge.
    veska::spacer(ui, 0, key ^ 0x51);
    Node settings = veska::button(
        ui, "Settings", veska::box_msg(cc_msg(Cc_Kind::Settings)),
        {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Settings, .icon_only = true, .key = key ^ 0x52});
    veska::button_options(ui, settings, {.icon_color = th.color.on_surface_muted});
    // Opens the power page inside this popover; no power action is taken by this button itself.
    Node power = veska::button(
        ui, "Power", veska::box_msg(cc_msg(Cc_Kind::Open_Power)),
        {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Power, .icon_only = true, .key = key ^ 0x53});
    veska::button_options(ui, power, {.icon_color = th.color.on_surface_muted});
    veska::end(ui);
}

}  // namespace

}  // namespace tanvo_shell
