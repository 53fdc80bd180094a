// The Control Centre as built: its tile grid for each kind of desk, the chip's spoken
// summary, the texts of its cards and power page, and the shortened durations and device
// names they show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/cc/cc_pages.hpp"
#include "apps/tanvo_shell/cc/cc_prompts.hpp"
#include "apps/tanvo_shell/cc/cc_view.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"
#include "veska/tree/tree.hpp"

namespace {

using namespace tanvo_shell;
using T = Cc_Tile_Kind;

// Built::build writes this one value into both the state's Control Centre surface and the tree's
// surface tag, so the two agree on which surface the popover is open on.
constexpr std::uint64_t bar_tag = 0xb1;

// A State that never passes through here keeps a null snapshot, which is what the tests call "no
// daemon". The first call makes one with shelld set, and later calls return the same object, so a
// test's changes add up. The cast is allowed because the object was created non-const; only the
// pointer in State is to const.
Services_Snapshot& snap_of(State& s) {
    if (!s.services) s.services = std::make_shared<Services_Snapshot>(Services_Snapshot{.shelld = true});
    return const_cast<Services_Snapshot&>(*s.services);
}

// The popover built open on a top bar, laid out on a 1280 × 800 surface.
struct Built {
    // Held by pointer so that the const methods below can still hand out mutable node data:
    // constness stops at the unique_ptr.
    std::unique_ptr<veska::Ui> ui = std::make_unique<veska::Ui>();
    // Takes the state by mutable reference because it sets the open surface in it. The tags go in
    // before cc_view runs, and layout comes last, since the sizes that tiles() reads exist only
    // after it. Each new state of the popover is built into a fresh Built by the tests.
    void build(State& s) {
        s.cc.surface = bar_tag;
        ui->surface_tag = bar_tag;
        panelconf::Bar bar = shelltest::bar("top", "edge = top\nsize = 32\n");
        veska::build_begin(*ui);
        cc_view(s, *ui, bar, 0, 0x5151);
        veska::build_close(*ui);
        veska::layout(*ui, {1280, 800});
    }
    // Visits a parent before its children and siblings in order, first the main tree and then the
    // overlay, so things drawn in the overlay come after everything in the root. A handle that
    // resolves to no node ends that branch.
    void each(const std::function<void(veska::Node, veska::Node_Data&)>& fn) const {
        std::function<void(veska::Node)> walk = [&](veska::Node n) {
            veska::Node_Data* d = veska::node_get(ui->tree, n);
            if (!d) return;
            fn(n, *d);
            // The node is looked up again after its subtree was walked, and its next link is read
            // unchecked, so a callback must not remove nodes.
            for (veska::Node c = d->first; veska::node_get(ui->tree, c); c = veska::node_get(ui->tree, c)->next)
                walk(c);
        };
        walk(ui->tree.root);
        walk(ui->tree.overlay);
    }
    // Every text shown, in build order.
    std::vector<std::string> texts() const {
        // Nodes without text are skipped. Tests compare positions in this list to check that one
        // thing comes before another.
        std::vector<std::string> out;
        each([&](veska::Node, veska::Node_Data& d) {
            if (d.text()) out.emplace_back(d.text()->str);
        });
        return out;
    }
    // Matches a whole text node, never a part of one. "55%" and the time left beside it therefore
    // have to be asked for separately.
    bool shows(std::string_view text) const {
        auto t = texts();
        return std::ranges::find(t, text) != t.end();
    }
    // Looks at the accessible name, not the drawn text, and keeps the first match in walk order.
    // Null means that no node has the name. The pointer refers to this Built's own tree, so it
    // must not outlive it.
    const veska::Node_Data* named(std::string_view name) const {
        const veska::Node_Data* found = nullptr;
        each([&](veska::Node, veska::Node_Data& d) {
            if (!found && std::string_view(d.access.name) == name) found = &d;
        });
        return found;
    }
    // Compares the accessible description, a separate field from the name, again as a whole
    // string.
    bool described(std::string_view text) const {
        bool found = false;
        each([&](veska::Node, veska::Node_Data& d) { found |= std::string_view(d.access.describe) == text; });
        return found;
    }
    // The sizes of the grid's tiles, in order.
    std::vector<std::pair<float, float>> tiles() const {
        std::vector<std::pair<float, float>> out;
        // The grid is found by its accessible name, and its direct children are the tiles. Without
        // a grid the list is empty, which the caller's size check reports.
        const veska::Node_Data* grid = named("Quick settings");
        if (!grid) return out;
        for (veska::Node c = grid->first; const veska::Node_Data* d = veska::node_get(ui->tree, c); c = d->next)
            out.emplace_back(d->rect.w, d->rect.h);
        return out;
    }
};

// Counted in squares, a row holds four and a wide tile takes two. With Wi-Fi and radios, one wide
// tile and four squares make 6, two short of 8, so two squares are promoted to wide. Without the
// daemon three squares make 3, and one promotion fills the row.
TEST(Cc_View, TheTileGridEndsOnAFullRow) {
    struct Case {
        const char* what;
        std::function<void(State&)> desk;
        std::vector<Cc_Tile> want;
    };
    const Case cases[] = {
        {"no daemon: Do Not Disturb drawn wide, beside two squares",
         [](State&) {},
         {{T::Dnd, true, 90}, {T::Night_Light}, {T::Record}}},
        {"Wi-Fi, Bluetooth and radios: two wide tiles over four squares",
         [](State& s) {
             auto& n = snap_of(s);
             n.net = n.wifi_present = n.bt = n.radios = true;
         },
         {{T::Wifi, true, 60}, {T::Bluetooth, true, 60}, {T::Dnd}, {T::Night_Light}, {T::Airplane}, {T::Record}}},
        {"Wi-Fi and radios: two promoted, the third wide tile tall beside two squares",
         [](State& s) {
             auto& n = snap_of(s);
             n.net = n.wifi_present = n.radios = true;
         },
         {{T::Wifi, true, 60}, {T::Dnd, true, 60}, {T::Night_Light, true, 90}, {T::Airplane}, {T::Record}}},
        {"Wi-Fi, Bluetooth and VPN: every square promoted, none tall",
         [](State& s) {
             auto& n = snap_of(s);
             n.net = n.wifi_present = n.bt = true;
             // A single tunnel, whatever its state, is enough to bring in the VPN tile.
             n.tunnels = {{.id = "w", .name = "Work"}};
         },
         {{T::Wifi, true, 60},
          {T::Bluetooth, true, 60},
          {T::Vpn, true, 60},
          {T::Dnd, true, 60},
          {T::Night_Light, true, 60},
          {T::Record, true, 60}}},
        {"wired only, no radios: the network tile without a switch, every square promoted",
         [](State& s) {
             // With a wired link and no Wi-Fi, the Wired tile takes the first place that Wi-Fi has
             // in the other cases.
             auto& n = snap_of(s);
             n.net = n.wired = true;
         },
         {{T::Wired, true, 60}, {T::Dnd, true, 60}, {T::Night_Light, true, 60}, {T::Record, true, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State s;
        c.desk(s);
        // The plan is checked first and the built tree after it, so a failure shows whether the
        // choice of tiles or their layout went wrong.
        EXPECT_EQ(cc_tiles(s), c.want);
        // As laid out: wide tiles 170 wide at their height, squares 80 × 90.
        Built b;
        b.build(s);
        auto sizes = b.tiles();
        // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(sizes.size(), c.want.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i].first, c.want[i].wide ? 170 : 80) << i;
            // The planned height is read for wide tiles only; a square is expected at 90 whatever
            // its entry holds. A wide tile's 170 is two squares of 80 and the 10 between them.
            EXPECT_EQ(sizes[i].second, c.want[i].wide ? c.want[i].height : 90) << i;
        }
    }
}

// One state is carried through the whole test and fields are added without clearing the earlier
// ones, so the order of the steps also shows which status wins over which.
TEST(Cc_View, TilesSayWhatTheyShow) {
    State s;
    EXPECT_EQ(cc_tile_look(s, T::Dnd).disabled, true) << "no daemon";
    EXPECT_EQ(cc_tile_look(s, T::Dnd).status, "Off");
    auto& n = snap_of(s);
    n.net = n.wifi_present = n.wifi_enabled = true;
    EXPECT_EQ(cc_tile_look(s, T::Wifi).status, "Not connected");
    // A join in progress replaces "Not connected", but once a network name is set that name wins,
    // even though joining still holds "Cafe".
    s.cc.joining = "Cafe";
    EXPECT_EQ(cc_tile_look(s, T::Wifi).status, "Connecting\u2026");
    n.wifi_network = "Home";
    EXPECT_EQ(cc_tile_look(s, T::Wifi).status, "Home");
    // The block outranks both the network name and wifi_enabled, which are still set here, and it
    // also turns the tile's on state off.
    n.wifi_blocked = true;
    EXPECT_EQ(cc_tile_look(s, T::Wifi).status, "Off by a switch");
    EXPECT_FALSE(cc_tile_look(s, T::Wifi).on);

    n.bt = n.bt_powered = true;
    // One connected device is shown by its name. When the second connects as well, the tile
    // changes to a count, so a device without a name needs no text of its own.
    n.bt_devices = {{.address = "A", .name = "Headphones", .connected = true}, {.address = "B"}};
    EXPECT_EQ(cc_tile_look(s, T::Bluetooth).status, "Headphones");
    n.bt_devices[1].connected = true;
    EXPECT_EQ(cc_tile_look(s, T::Bluetooth).status, "2 connected");

    struct Vpn {
        std::vector<std::string> states;
        bool on;
        const char* status;
    };
    // The cases fix the order of precedence: a tunnel that is connecting wins over one that is on,
    // any that are on win over a failed one, and a failure is told only when none is on. One
    // tunnel on shows its name, here T0 for the first, and two show a count.
    for (const Vpn& v : {Vpn{{"off", "connecting", "on"}, true, "Connecting\u2026"}, Vpn{{"on", "off"}, true, "T0"},
                         Vpn{{"on", "on", "failed"}, true, "2 on"}, Vpn{{"failed", "off"}, false, "Couldn't connect"},
                         Vpn{{"off"}, false, "Off"}}) {
        // Cleared for each case, since the snapshot is shared and old tunnels would be counted
        // again.
        n.tunnels.clear();
        for (std::size_t i = 0; i < v.states.size(); ++i)
            n.tunnels.push_back({.id = std::to_string(i), .name = "T" + std::to_string(i), .state = v.states[i]});
        Cc_Tile_Look l = cc_tile_look(s, T::Vpn);
        EXPECT_EQ(l.on, v.on) << v.status;
        EXPECT_EQ(l.status, v.status);
    }
    n.radios = n.radios_blocked = true;
    EXPECT_EQ(cc_tile_look(s, T::Airplane).status, "A switch has a radio off");
    s.cc.night = 2;
    EXPECT_EQ(cc_tile_look(s, T::Night_Light).status, "At night");
    s.chips.rec_pid = 42;
    EXPECT_EQ(cc_tile_look(s, T::Record).status, "Recording");
}

// Fixes the wording and the order of the parts: a wanted password comes first, ahead of the
// lasting states.
TEST(Cc_View, TheSpokenSummary) {
    State s;
    EXPECT_EQ(cc_summary(s), "") << "no daemon, nothing said";
    auto& n = snap_of(s);
    n.net = n.wifi_present = n.wifi_enabled = true;
    n.wifi_network = "Home";
    n.radios = n.airplane = true;
    n.tunnels = {{.id = "a", .name = "Work", .state = "on"}};
    n.bt = true;
    // The third device isn't connected and must not be counted, so the summary says 2.
    n.bt_devices = {{.address = "A", .connected = true}, {.address = "B", .connected = true}, {.address = "C"}};
    n.audio = true;
    // Percentages are rounded to the nearest whole number: 0.426 is read as 43%, and the battery's
    // 79.5 below as 80%.
    n.volume = 0.426;
    n.battery = true;
    n.percentage = 79.5;
    n.dnd = true;
    s.cc.prompt = {.id = 3, .kind = "wifi", .name = "Cafe"};
    // No name is given, so the summary falls back to the address.
    s.cc.pairing = {.id = 4, .address = "00:11:22:33:44:55"};
    EXPECT_EQ(cc_summary(s),
              "a password is wanted for Cafe, Wi-Fi Home, airplane mode on, VPN on, pairing with 00:11:22:33:44:55 is "
              "waiting, Bluetooth: 2 connected, volume 43%, battery 80%, Do Not Disturb on");
    // The password prompt and the pairing live in the Control Centre's state and not in the
    // snapshot, so each has to be reset by itself.
    s.cc = {};
    // Assigning through the reference replaces the contents of the snapshot that the state already
    // points to. Muted sound is announced without its level, though the volume is 0.9.
    n = {.shelld = true, .audio = true, .volume = 0.9, .muted = true};
    EXPECT_EQ(cc_summary(s), "sound muted");
}

TEST(Cc_View, ThePopoverHoldsTheAppearanceCardTheNoteAndTheFooter) {
    State s;
    // This style is the one that brings up the high contrast note; the second state below leaves
    // it at its default and must not show the note.
    s.cc.style = 3;
    Built b;
    b.build(s);
    EXPECT_TRUE(b.shows("High contrast is on"));
    EXPECT_TRUE(
        b.shows("Network, sound, brightness, media and power controls appear when the desktop's services "
                "are running."));
    EXPECT_TRUE(b.named("Appearance"));
    EXPECT_TRUE(b.named("Settings"));
    EXPECT_TRUE(b.named("Power"));
    EXPECT_FALSE(b.shows("Brightness")) << "no card without the daemon";

    State up;
    auto& n = snap_of(up);
    n.brightness_ok = n.battery = n.on_battery = true;
    n.percentage = 55;
    // 5400 seconds is 90 minutes, shown as "1 h 30 min left".
    n.time_to_empty = 5400;
    // The card offers just the profiles listed here, so Balanced must not appear. "power-saver"
    // gets the shorter label Saver.
    n.profiles = {"performance", "power-saver"};
    n.profile = "performance";
    Built c;
    c.build(up);
    EXPECT_FALSE(c.shows("High contrast is on"));
    EXPECT_TRUE(c.shows("Brightness"));
    EXPECT_TRUE(c.shows("55%"));
    EXPECT_TRUE(c.shows("\u00b7 1 h 30 min left"));
    EXPECT_TRUE(c.shows("Saver"));
    EXPECT_TRUE(c.shows("Performance"));
    EXPECT_FALSE(c.shows("Balanced"));
}

TEST(Cc_View, PowerPageRowsAndTheQuestion) {
    State s;
    // The popover draws the page chosen here, with no click needed to get to it.
    s.cc.page = Cc_Page::Power;
    Built none;
    none.build(s);
    EXPECT_TRUE(none.named("Lock"));
    EXPECT_TRUE(none.named("Log out"));
    EXPECT_FALSE(none.named("Shut down")) << "without the daemon";

    auto& n = snap_of(s);
    // Suspend, restart and shut down each have their own permission flag in the snapshot, while
    // Lock and Log out are already there without one.
    n.can_suspend = n.can_reboot = n.can_power_off = true;
    Built rows;
    rows.build(s);
    for (const char* r : {"Lock", "Suspend", "Log out", "Restart", "Shut down"}) EXPECT_TRUE(rows.named(r)) << r;

    s.cc.asking = Power_Action::Shut_Down;
    // The third value is a colon-separated list of what is held up and the fourth the mode. To be
    // named in the question an entry must cover shutdown and have the mode "block": apt does both,
    // player merely delays, and idle blocks something else.
    s.cc.inhibitors = {{"apt", "upgrading", "shutdown:sleep", "block"},
                       {"player", "playing", "shutdown", "delay"},
                       {"idle", "", "idle", "block"}};
    Built ask;
    ask.build(s);
    EXPECT_TRUE(ask.shows("Shut down now?"));
    EXPECT_TRUE(ask.shows("Still working: apt, upgrading"));
    EXPECT_FALSE(ask.shows("Still working: player, playing")) << "a delay holds nothing up";
    EXPECT_FALSE(ask.shows("Still working: idle"));
    EXPECT_TRUE(ask.named("Shut down anyway"));
    // With nothing blocking, the button goes back from "Shut down anyway" to the plain wording.
    s.cc.inhibitors = {};
    Built plain;
    plain.build(s);
    EXPECT_TRUE(plain.named("Shut down"));
}

TEST(Cc_View, BatteryIcons) {
    struct Case {
        bool on_battery;
        double percentage;
        veska::Icon want;
    };
    // On mains power the icon stays at charging until 99.5, where the percentage rounds to 100. On
    // battery the low icon ends just below 20, and 70 already counts as full.
    for (Case c : {Case{false, 99.4, veska::Icon::Battery_Charging}, Case{false, 99.5, veska::Icon::Battery_Full},
                   Case{true, 19.9, veska::Icon::Battery_Low}, Case{true, 20, veska::Icon::Battery_Medium},
                   Case{true, 70, veska::Icon::Battery_Full}}) {
        Services_Snapshot n{.shelld = true, .battery = true, .on_battery = c.on_battery, .percentage = c.percentage};
        EXPECT_EQ(battery_icon(n), c.want) << c.percentage;
    }
}

TEST(Cc_Routines, Durations) {
    struct Case {
        std::int64_t s;
        const char* want;
    };
    // Seconds are rounded to the nearest minute before the split into hours. 3569 plus half a
    // minute is 3599, still 59 whole minutes, while 3570 reaches 3600 and becomes "1 h". A zero
    // count of minutes is left out after the hours.
    for (Case c : {Case{29, "0 min"}, Case{30, "1 min"}, Case{3569, "59 min"}, Case{3570, "1 h"},
                   Case{5400, "1 h 30 min"}, Case{7200, "2 h"}})
        EXPECT_EQ(cc_duration(c.s), c.want) << c.s;
}

TEST(Cc_Routines, ShortDeviceNames) {
    struct Case {
        const char* in;
        const char* want;
    };
    // The channel wording is cut even when a bracketed part follows it, and that part is kept,
    // with IEC958 rewritten as S/PDIF. " Stereo" stays as it is, because cutting it would leave an
    // empty name.
    for (Case c : {Case{"Built-in Audio Analog Stereo", "Built-in Audio"},
                   Case{"HDA Intel HDMI Digital Stereo (HDMI)", "HDA Intel HDMI (HDMI)"},
                   Case{"USB Digital Stereo (IEC958)", "USB (S/PDIF)"}, Case{"Card Analog Surround 5.1", "Card"},
                   Case{"Headset Mono", "Headset"}, Case{" Stereo", " Stereo"}, Case{"Speakers", "Speakers"}})
        EXPECT_EQ(cc_short_device(c.in), c.want) << c.in;
}

}  // namespace

namespace {

TEST(Cc_Pages, NetworkPageListsTwelveAndThePromptOfTheThirteenthAtTheEnd) {
    State s;
    s.cc.page = Cc_Page::Wifi;
    auto& n = snap_of(s);
    n.net = n.wifi_present = n.wifi_enabled = true;
    // Fourteen networks, Net0 to Net13, are two more than the page lists. The first has the
    // security "owe", which is shown as "Open, encrypted".
    for (int i = 0; i < 14; ++i)
        n.networks.push_back({.name = "Net" + std::to_string(i), .security = i == 0 ? "owe" : "wpa2"});
    n.networks[1].connected = true;
    n.networks[2].saved = true;
    n.ip4_address = "192.168.1.20/24";
    n.ip4_interface = "wlan0";
    // Net12 is the thirteenth network and so has no row for its prompt to sit under; the prompt
    // must still be reachable.
    s.cc.prompt = {.id = 9, .kind = "wifi", .name = "Net12", .fields = {"password"}};
    Built b;
    b.build(s);
    auto t = b.texts();
    EXPECT_TRUE(b.named("Net11"));
    EXPECT_FALSE(b.named("Net12")) << "twelve at most";
    EXPECT_TRUE(b.shows("Open, encrypted"));
    EXPECT_TRUE(b.shows("Connected"));
    EXPECT_TRUE(b.shows("Saved"));
    EXPECT_TRUE(b.shows("Password for Net12"));
    EXPECT_TRUE(b.shows("This computer \u00b7 wlan0"));
    EXPECT_TRUE(b.shows("192.168.1.20/24")) << "the address whole";
    // Gives the position of the first match, or the length of the list when the text is missing,
    // so presence has to be checked apart from order.
    auto at = [&](std::string_view what) { return std::ranges::find(t, what) - t.begin(); };
    EXPECT_GT(at("Password for Net12"), at("Net11")) << "after the list";

    State wired;
    // Wired desks use the same page value as Wi-Fi; the heading changes to "Network" and the
    // message about missing Wi-Fi stays away.
    wired.cc.page = Cc_Page::Wifi;
    auto& w = snap_of(wired);
    w.net = w.wired = true;
    Built c;
    c.build(wired);
    EXPECT_TRUE(c.shows("Network"));
    EXPECT_FALSE(c.shows("There's no Wi-Fi here, or NetworkManager isn't running."));
    EXPECT_TRUE(c.shows("No address yet."));
}

TEST(Cc_Pages, VpnSectionsAndTunnelStates) {
    State s;
    s.cc.page = Cc_Page::Vpn;
    Built none;
    none.build(s);
    EXPECT_TRUE(none.shows("There are no VPN or WireGuard connections."));
    auto& n = snap_of(s);
    n.net = true;
    // One tunnel for each way of sorting: a managed WireGuard, a managed VPN, one that isn't
    // managed, and a managed one of a kind with no section. The failed one names no problem, which
    // gives the general "it didn't start".
    n.tunnels = {{.id = "1", .name = "Home", .kind = "wireguard", .state = "on", .managed = true},
                 {.id = "2", .name = "Work", .kind = "vpn", .state = "failed", .managed = true},
                 {.id = "3", .name = "Mine", .kind = "", .state = "on", .managed = false},
                 {.id = "4", .name = "Odd", .kind = "bridge", .state = "on", .managed = true}};
    Built b;
    b.build(s);
    for (const char* x : {"WireGuard", "Other VPNs", "Outside NetworkManager", "Couldn't connect: it didn't start"})
        EXPECT_TRUE(b.shows(x)) << x;
    EXPECT_FALSE(b.named("Odd")) << "a managed tunnel of another kind is in no section";
    struct Case {
        const char* state;
        const char* problem;
        const char* want;
    };
    // The problem word picks the reason after "Couldn't connect"; the other states are told by the
    // state alone.
    for (Case c : {Case{"on", "", "Connected"}, Case{"connecting", "", "Connecting\u2026"},
                   Case{"disconnecting", "", "Disconnecting\u2026"}, Case{"off", "", "Off"},
                   Case{"failed", "login", "Couldn't connect: the sign-in was refused"},
                   Case{"failed", "secrets", "Couldn't connect: no key or password was given"},
                   Case{"failed", "timeout", "Couldn't connect: no reply from the server"},
                   Case{"failed", "service", "Couldn't connect: the VPN service stopped"}})
        EXPECT_EQ(cc_tunnel_status({.state = c.state, .problem = c.problem}), c.want);
}

TEST(Cc_Pages, BluetoothDevicesTheirDetailsAndThePairingPrompt) {
    EXPECT_EQ(cc_device_detail({.kind = "audio-headset", .paired = true, .battery = 80}), "Headphones \u00b7 80%");
    // An unknown kind has no label, and a battery value of 255 adds no percentage, so nothing is
    // left to show. With a real value but no label, as in the next check, the number gets the word
    // "battery" to explain it.
    EXPECT_EQ(cc_device_detail({.kind = "toaster", .battery = 255}), "");
    EXPECT_EQ(cc_device_detail({.kind = "toaster", .battery = 40}), "40% battery");
    EXPECT_EQ(cc_device_kind("Phone").icon, veska::Icon::Bluetooth) << "kinds are compared exactly";
    EXPECT_EQ(cc_device_kind("input-gaming").label, "Game controller");

    State s;
    s.cc.page = Cc_Page::Bluetooth;
    auto& n = snap_of(s);
    n.bt = n.bt_powered = n.bt_discovering = true;
    n.bt_devices = {{.address = "A", .name = "Buds", .kind = "audio-headset", .paired = true, .battery = 80}};
    // The address belongs to no listed device and no name is given, so the question uses the
    // address itself. The passkey 12345 is padded to six digits and split in two, giving "012
    // 345".
    s.cc.pairing = {.id = 5, .address = "00:00:00:00:00:01", .kind = "confirm", .passkey = 12345};
    Built b;
    b.build(s);
    auto t = b.texts();
    auto at = [&](std::string_view what) { return std::ranges::find(t, what) - t.begin(); };
    EXPECT_LT(at("Nearby"), at("Looking for devices\u2026"));
    EXPECT_GT(at("Does this code match the one on 00:00:00:00:00:01?"), at("Looking for devices\u2026"))
        << "a request for a device not listed comes at the end, by its address";
    EXPECT_TRUE(b.shows("012 345"));
    // The state still says powered and discovering, so this shows that the block decides what the
    // page says.
    n.bt_blocked = true;
    Built blocked;
    blocked.build(s);
    EXPECT_TRUE(blocked.shows("Bluetooth is turned off by a switch on the computer."));
}

TEST(Cc_Pages, RecordPageAndItsSettingsLine) {
    Recorder_Conf c{.format = "mp4",
                    .folder = "/home/u/Videos",
                    .codec = "hevc_vaapi",
                    .height = 720,
                    .fps = 30,
                    .gpu = true,
                    .audio = true};
    // The folder is shortened to "~" because it lies under the home directory passed in.
    EXPECT_EQ(cc_record_settings_line(c, "/home/u"),
              "~/Videos \u00b7 MP4 \u00b7 720p \u00b7 30 fps, on the graphics card as HEVC, with sound");
    // With a height of 0 the scale is used for the size, so 0.5 reads as "50% size". The empty
    // home directory in the next check must leave the path whole.
    c = {.format = "webm", .folder = "/srv/rec", .height = 0, .scale = 0.5, .fps = 60};
    EXPECT_EQ(cc_record_settings_line(c, ""), "/srv/rec \u00b7 WEBM \u00b7 50% size \u00b7 60 fps, on the processor");
    // 99.95% rounds to 100, and that is worded as "Full size", not as "100% size".
    c.scale = 0.9995;
    EXPECT_EQ(cc_record_settings_line(c, "/home/u"),
              "/srv/rec \u00b7 WEBM \u00b7 Full size \u00b7 60 fps, on the processor");

    State s;
    s.cc.page = Cc_Page::Record;
    // Covers the choice of a window's label: the title, cut when long, then the app id, then
    // "Untitled window". The minimized window has a title but isn't offered.
    s.cc.record_windows = {{.id = 1, .title = std::string(50, 'x')},
                           {.id = 2, .app_id = "org.app"},
                           {.id = 3},
                           {.id = 4, .title = "Hidden", .minimized = true}};
    Built b;
    b.build(s);
    EXPECT_TRUE(b.named("A window") || b.shows("A window"));
    EXPECT_TRUE(b.named("org.app"));
    EXPECT_TRUE(b.named("Untitled window"));
    EXPECT_FALSE(b.named("Hidden"));
    EXPECT_FALSE(b.named(std::string(50, 'x'))) << "cut to 34";
    // A recorder process id in the state switches the page to its recording form, where the
    // choices of what to record give way to the stop button.
    s.chips.rec_pid = 7;
    Built rec;
    rec.build(s);
    EXPECT_TRUE(rec.shows("Recording now."));
    EXPECT_TRUE(rec.named("Stop recording"));
    EXPECT_FALSE(rec.named("An area\u2026"));
}

TEST(Cc_Prompts, WhatEachRequestShows) {
    struct Case {
        const char* kind;
        std::vector<std::string> fields;
        const char* title;
        std::vector<const char*> inputs;
        bool connect;
    };
    // A VPN's title is "Sign in to" whatever its fields, while the other kinds take theirs from
    // the first field. Five fields are too many for the card: no inputs and no Connect, just the
    // notice and Cancel.
    const Case cases[] = {
        {"wifi", {"password"}, "Password for Cafe", {"Password for Cafe"}, true},
        {"wireguard",
         {"private-key", "preshared-key"},
         "Private key for Cafe",
         {"Private key for Cafe", "Preshared key for Cafe"},
         true},
        {"vpn", {"identity", "password"}, "Sign in to Cafe", {"User name for Cafe", "Password for Cafe"}, true},
        {"vpn", {"a", "b", "c", "d", "e"}, "Sign in to Cafe", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        State s;
        s.cc.page = Cc_Page::Vpn;
        // Every case is a retry, so each card must also carry the line about the failed attempt.
        s.cc.prompt = {.id = 1, .kind = c.kind, .name = "Cafe", .fields = c.fields, .retry = true};
        // A Wi-Fi prompt is looked for on the Wi-Fi page; the WireGuard and VPN ones belong on the
        // VPN page.
        if (std::string_view(c.kind) == "wifi") s.cc.page = Cc_Page::Wifi;
        Built b;
        b.build(s);
        EXPECT_TRUE(b.shows(c.title));
        EXPECT_TRUE(b.shows("That didn't work. Try again."));
        for (const char* in : c.inputs) EXPECT_TRUE(b.named(in)) << in;
        EXPECT_EQ(bool(b.named("Connect")), c.connect);
        EXPECT_TRUE(b.named("Cancel"));
        EXPECT_EQ(b.shows("This connection needs more details than fit here."), !c.connect);
    }
    EXPECT_TRUE(cc_field_hidden("password"));
    EXPECT_FALSE(cc_field_hidden("identity"));
    // Leading zeros are kept because the code has to be compared or typed digit by digit.
    EXPECT_EQ(cc_passkey_text(7), "000 007");
    EXPECT_EQ(cc_passkey_text(999999), "999 999");

    struct Pair {
        const char* kind;
        const char* sentence;
        const char* decline;
        const char* accept;  // null: none
    };
    // The kind of request decides the wording and the buttons. "display" has no accept button,
    // since the answer is given on the device itself.
    for (Pair p : {Pair{"display", "Type this code on Buds, then press Enter on it.", "Cancel", nullptr},
                   Pair{"pin", "Type the PIN for Buds.", "Cancel", "Pair"},
                   Pair{"authorize", "Buds wants to connect.", "Deny", "Allow"}}) {
        State s;
        s.cc.page = Cc_Page::Bluetooth;
        s.cc.pairing = {.id = 2, .address = "A", .name = "Buds", .kind = p.kind};
        Built b;
        b.build(s);
        EXPECT_TRUE(b.shows(p.sentence)) << p.kind;
        EXPECT_TRUE(b.named(p.decline)) << p.kind;
        if (p.accept) {
            EXPECT_TRUE(b.named(p.accept)) << p.kind;
        }
        // This bears on "display" alone; in the other cases accept is set and the condition can't
        // hold.
        EXPECT_FALSE(b.named("Pair") && !p.accept) << p.kind;
    }
}

}  // namespace

namespace {

TEST(Cc_Sections, ModeGroupsLabelsIconsAndMediaLines) {
    auto mode = [](std::string card, std::string description, std::string monitor = "") {
        return Audio_Mode{
            .card = std::move(card), .description = std::move(description), .monitor = std::move(monitor)};
    };
    std::vector<Audio_Mode> two_and_one = {mode("a", "x"), mode("a", "y"), mode("b", "z")};
    // A group is a half-open range of indexes into the modes, here 0 up to but not including 2.
    // Card b has a single mode, so there is nothing to choose and it gets no group.
    EXPECT_EQ(cc_mode_groups(two_and_one), (std::vector<Cc_Mode_Group>{{0, 2}}));
    std::vector<Audio_Mode> two_cards = {mode("a", "x"), mode("a", "y"), mode("b", "z"), mode("b", "w")};
    EXPECT_EQ(cc_mode_groups(two_cards), (std::vector<Cc_Mode_Group>{{0, 2}, {2, 4}}));
    // Card a appears twice but not side by side, so each run is one mode long and none makes a
    // group. The modes must come sorted by card.
    EXPECT_EQ(cc_mode_groups({mode("a", "x"), mode("b", "y"), mode("a", "z")}).size(), 0u)
        << "groups are runs of one card";

    // The ending " Output" is cut and the monitor's name, when there is one, follows a dash. "
    // Output" by itself is cut to nothing, as the third check shows.
    EXPECT_EQ(cc_mode_label(mode("a", "HDMI 2 Output", "LG TV")), "HDMI 2 \u2014 LG TV");
    EXPECT_EQ(cc_mode_label(mode("a", "Analog Output")), "Analog");
    EXPECT_EQ(cc_mode_label(mode("a", " Output")), "");
    EXPECT_EQ(cc_mode_label(mode("a", "Output")), "Output") << "six characters or fewer stay";

    EXPECT_EQ(cc_volume_icon(1.0f, false), veska::Icon::Volume_2);
    // 0.2 gives the quiet icon and 0.34 already the loud one. Both mute and a volume of zero give
    // the crossed-out icon.
    EXPECT_EQ(cc_volume_icon(0.2f, false), veska::Icon::Volume_1);
    EXPECT_EQ(cc_volume_icon(0.34f, false), veska::Icon::Volume_2);
    EXPECT_EQ(cc_volume_icon(0.8f, true), veska::Icon::Volume_X);
    EXPECT_EQ(cc_volume_icon(0.0f, false), veska::Icon::Volume_X);

    Services_Snapshot n{.player_name = "Music"};
    n.title = "Song";
    EXPECT_EQ(cc_media_lines(n), (std::pair<std::string, std::string>{"Song", "Music"}));
    n.artist = "Band";
    EXPECT_EQ(cc_media_lines(n), (std::pair<std::string, std::string>{"Song", "Band \u00b7 Music"}));
    // Without a title the player's name moves up to the first line, and the second line shows the
    // player alone, though the artist is still set.
    n.title.clear();
    EXPECT_EQ(cc_media_lines(n), (std::pair<std::string, std::string>{"Music", "Music"}));
}

TEST(Cc_Sections, TheSoundCardShowsItsDeviceAsAMenuOnlyWhenThereIsAChoice) {
    State s;
    auto& n = snap_of(s);
    n.audio = true;
    n.output_description = "Built-in Audio Analog Stereo";
    n.outputs = {{"a", "Built-in Audio Analog Stereo"}};
    // A volume above 1 is a state the card has to be able to draw.
    n.volume = 1.5;
    n.player = "org.mpris.MediaPlayer2.x";
    n.player_name = "Player";
    n.status = "playing";
    n.can_play_pause = true;
    Built one;
    one.build(s);
    EXPECT_TRUE(one.shows("Built-in Audio")) << "the shortened description, as plain text";
    EXPECT_FALSE(one.described("sound output"));
    EXPECT_TRUE(one.named("Play")) << "only \"Playing\" exactly shows Pause";

    // The second output turns the plain device text into a menu, recognised by its accessible
    // description.
    n.outputs.push_back({"b", "HDMI Digital Stereo (HDMI)"});
    n.output_port = "Headphones";
    n.input_ok = true;
    n.input_description = "Mic Mono";
    // The first two apps are named and the rest counted: five apps give "A, B and 3 more".
    n.input_in_use_by = {"A", "B", "C", "D", "E"};
    Built two;
    two.build(s);
    EXPECT_TRUE(two.described("sound output"));
    EXPECT_TRUE(two.shows("Headphones") || two.named("Headphones")) << "the port before the description";
    EXPECT_TRUE(two.shows("Microphone"));
    EXPECT_TRUE(two.shows("Mic"));
    EXPECT_TRUE(two.shows("In use by A, B and 3 more"));
}

}  // namespace

namespace {

// Runs a command's helper job the way the loop would, taking over its data.
void run_job(const veska::Cmd_Core& c) {
    // The work runs at once on the test's thread, with no loop behind it. Its data is moved into
    // the job, so a command is good for one run.
    veska::Job job;
    job.data = std::move(c.data);
    c.work(job);
}

TEST(Cc_Settings, TheStyleAndNightLightWriteTheirKeysAndRunTheirHelpersWithTheirArguments) {
    testkit::Temp_Dir dir{"cc-settings"};
    std::filesystem::create_directories(dir.path / "bin");
    for (const char* prog : {"tanvo-settings", "tanvo-nightlight"}) {
        std::filesystem::path p = dir.path / "bin" / prog;
        std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\")\" \"$@\" > \"" << dir.path.string() << "/"
                         << prog << ".argv\"\n";
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
    const char* old_path = std::getenv("PATH");
    shelltest::Env path("PATH", ((dir.path / "bin").string() + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str());
    State s;
    s.appearance_conf = (dir.path / "appearance.conf").string();
    s.power_conf = (dir.path / "power.conf").string();
    // The comment and the unrelated keys are there to show that a change of style leaves them
    // alone.
    std::ofstream(s.appearance_conf) << "# my colours\naccent = 3366ff\ntheme = light\ndark = false\nradius = 12\n";
    std::ofstream(s.power_conf) << "nightlight = auto\nsuspend_after = 30\n";
    // Must come after both files are written: this is where the state learns that night light was
    // on "auto", which is needed to restore it later.
    cc_read_confs(s);
    auto argv_of = [&](const char* prog) {
        std::filesystem::path f = dir.path / (std::string(prog) + ".argv");
        // The shell creates the file before printf fills it, so existence is not enough and the
        // size is checked too. If the time runs out, the text read is empty and the comparison
        // fails.
        testkit::wait_for([&] { return std::filesystem::exists(f) && std::filesystem::file_size(f) > 0; },
                          std::chrono::seconds(20));
        std::ifstream in(f);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto read = [](const std::string& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The file is already rewritten when the call returns, before any command is run. The old
    // theme and dark lines are dropped and the new ones added at the end, while the other lines
    // keep their order.
    veska::Cmd<Msg> style = cc_set_style(s, 1);
    EXPECT_EQ(read(s.appearance_conf), "# my colours\naccent = 3366ff\nradius = 12\ntheme = dim\ndark = true\n");
    // Has to stop the test on a mismatch, since the first command of the batch is taken out by
    // index next.
    ASSERT_EQ(style.core.kind, veska::Cmd_Kind::Batch);
    run_job(style.core.cmds[0]);
    EXPECT_EQ(argv_of("tanvo-settings"), "tanvo-settings\n--apply-gtk\n");

    // This job is checked but not run, so the helper's argument file can only come from the later
    // one.
    veska::Cmd<Msg> off = cc_set_night(s, 0);
    ASSERT_EQ(off.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(read(s.power_conf), "suspend_after = 30\nnightlight = off\n");
    // The mode read at the start is passed back in; switching off in between did not overwrite it,
    // so "auto" returns.
    veska::Cmd<Msg> night = cc_set_night(s, s.cc.night_on_mode);
    EXPECT_EQ(read(s.power_conf), "suspend_after = 30\nnightlight = auto\n") << "back on as it was";
    ASSERT_EQ(night.core.kind, veska::Cmd_Kind::Job);
    run_job(night.core);
    EXPECT_EQ(argv_of("tanvo-nightlight"), "tanvo-nightlight\n") << "started without arguments";
}

}  // namespace
