// The Sound, Network, Power and Lock and Notifications panes as drawn: their texts, which
// rows and controls show for which state, and what the controls send.
#include <gtest/gtest.h>

#include "apps/veska_settings/testing/kit.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"

using namespace settings_test;
using veska::Node;
using veska::Node_Data;

namespace {

// Draws panes without a window and checks the resulting widget tree. A test fills a State by hand,
// passes it with a view function to Pane_Tree::build, then asks the lookup helpers which texts and
// controls exist, which are disabled and what a click would send. The helpers rest on one walk
// over ui.tree, so they are of use only after build. Where a test changes the state it builds a
// fresh Pane_Tree, because a built tree keeps showing the state it was drawn from. The lid rule is
// checked by calling has_lid_switch directly.
struct Pane_Tree {
    veska::Ui ui;
    // The view has to run between build_begin and build_finish, inside the open column, and layout
    // comes last because it works on the finished tree. The width of 980 is the one the window
    // asks for in navigation_test.cpp.
    void build(State& s, void (*view)(State&, veska::Ui&)) {
        veska::build_begin(ui);
        veska::column(ui, {.align = veska::Align::Stretch, .flex = 1}, 1);
        view(s, ui);
        veska::end(ui);
        veska::build_finish(ui);
        veska::layout(ui, {980, 6000});
    }
    // n must name a node of this tree, since the pointer is dereferenced unchecked. Tests
    // therefore assert on a looked-up node before they read its style.
    Node_Data& at(Node n) { return *veska::node_get(ui.tree, n); }
    // Depth first, with a parent added before its children, so results come in drawing order. The
    // starting node n itself is not tested. The loop ends when node_get gives null for the link
    // after the last sibling.
    template <class Keep>
    void find(Node n, Keep keep, std::vector<Node>& out) {
        for (Node c = at(n).first; Node_Data* d = veska::node_get(ui.tree, c); c = d->next) {
            if (keep(*d)) out.push_back(c);
            find(c, keep, out);
        }
    }
    // The overlay is walked as a second root after the main tree, and only when there is one, so
    // what is drawn there counts for every lookup below.
    template <class Keep>
    std::vector<Node> all(Keep keep) {
        std::vector<Node> out;
        find(ui.tree.root, keep, out);
        if (veska::node_get(ui.tree, ui.tree.overlay)) find(ui.tree.overlay, keep, out);
        return out;
    }
    std::vector<Node> text_nodes() {
        return all([](const Node_Data& d) { return std::holds_alternative<veska::Text_Kind>(d.kind); });
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (Node n : text_nodes()) out.emplace_back(std::get<veska::Text_Kind>(at(n).kind).str);
        return out;
    }
    // Compares the whole string of a text node, not a part of it: "Wi-Fi" is not found in "This
    // machine has no Wi-Fi.", and "100%" needs a node of its own beside the longer battery
    // sentence.
    bool shows(std::string_view text) {
        auto t = texts();
        return std::ranges::find(t, text) != t.end();
    }
    Node text_node(std::string_view text) {
        for (Node n : text_nodes())
            if (std::get<veska::Text_Kind>(at(n).kind).str == text) return n;
        return {};
    }
    // Gives a node only when exactly one matches. None and several both come back as Node{}, so a
    // node in hand also proves that the name and role are unique.
    Node with_role(std::string_view name, veska::Role role) {
        auto found = all([&](const Node_Data& d) { return d.access.name == name && d.access.role == role; });
        return found.size() == 1 ? found[0] : Node{};
    }
    // A node that wasn't found counts as not disabled, so a true result also proves the control
    // was drawn.
    bool disabled(Node n) { return n != Node{} && at(n).has(veska::Node_Flag::Disabled); }
    // Looks up the message registered for a click on n without sending it. Null means no click
    // message is registered there, or that it isn't a Msg.
    const Msg* click(Node n) {
        const veska::Msg_Box* b = veska::input_of(ui).click_msgs.find(n);
        return b ? veska::msg_get<Msg>(*b) : nullptr;
    }
};

}  // namespace

// ---- Sound ----

TEST(Sound_View, BeforeTheFirstReadingBothSidesSayTheServiceIsntRunning) {
    State s;
    Pane_Tree t;
    t.build(s, sound_view);
    auto texts = t.texts();
    // Counted rather than looked up with shows, because the output side and the input side must
    // each carry the sentence.
    EXPECT_EQ(std::ranges::count(texts, "The sound service isn't running, so there's nothing to show."), 2);
    EXPECT_TRUE(t.shows("Nothing"));
    EXPECT_TRUE(t.shows("None"));
    EXPECT_TRUE(t.shows("0%"));
    EXPECT_FALSE(t.shows("Sound isn't available"));
    EXPECT_TRUE(t.disabled(t.with_role("Microphone volume", veska::Role::Slider)));
    EXPECT_TRUE(t.disabled(t.with_role("Microphone on", veska::Role::Switch)));
    EXPECT_FALSE(t.disabled(t.with_role("Volume", veska::Role::Slider)));
}

TEST(Sound_View, ADaemonThatDidntAnswerLeavesOnlyTheUnavailableRow) {
    State s;
    // Loaded with an untouched snapshot, whose ok is still false, is how a service that gave no
    // answer looks to the view. With loaded false the test above gets the other wording.
    s.sound.loaded = true;
    Pane_Tree t;
    t.build(s, sound_view);
    EXPECT_TRUE(t.shows("Sound isn't available"));
    EXPECT_TRUE(
        t.shows("tanvo-shelld runs the desktop's sound, and it isn't answering. Everything else here keeps working."));
    EXPECT_FALSE(t.shows("Playing"));
    EXPECT_FALSE(t.shows("Volume"));
}

TEST(Sound_View, DevicesPortsModesAndListeners) {
    State s;
    s.sound.loaded = true;
    audioipc::Sound& a = s.sound.snap;
    a.ok = a.out_ok = a.in_ok = true;
    // The second field, the description, is empty, so the name has to stand in for it.
    a.outputs = {{"alsa.speakers", ""}};
    a.out_port = "Headphones";
    // 0.456 is 45.6 percent and must be rounded to 46; cutting off the fraction would show 45.
    a.out_volume = 0.456;
    // Two inputs make a choice, so this side gets a combo box where the single output gets plain
    // text.
    a.inputs = {{"mic.a", "Front mic"}, {"mic.b", "Rear mic"}};
    a.input = "mic.b";
    a.in_use_by = {"Recorder", "Call", "Notes"};
    // Two different cards, so a mode's label needs its card's name in front: "Built-in — Analog".
    a.modes = {{"card0", "Built-in", "output:analog", "Analog", true}, {"card1", "USB DAC", "output:iec958", "Digital", false}};
    Pane_Tree t;
    t.build(s, sound_view);
    EXPECT_TRUE(t.shows("alsa.speakers")) << "one output is plain text, by its name without a description";
    EXPECT_EQ(t.with_role("Sound comes out of", veska::Role::Combo_Box), Node{});
    EXPECT_TRUE(t.shows("Playing through headphones."));
    EXPECT_TRUE(t.shows("46%"));
    EXPECT_TRUE(t.shows("3 apps are listening now."));
    EXPECT_NE(t.with_role("Sound goes into", veska::Role::Combo_Box), Node{});
    EXPECT_TRUE(t.shows("How the card is used"));
    EXPECT_TRUE(t.shows("Built-in — Analog"));
}

TEST(Sound_View, APlayOnlyCardOffersItsMicrophoneMode) {
    State s;
    s.sound.loaded = true;
    audioipc::Sound& a = s.sound.snap;
    // in_ok and the inputs stay unset: there is no microphone now, yet the second mode below has
    // an input part, which is what lets the pane offer a way to get one.
    a.ok = a.out_ok = true;
    a.outputs = {{"alsa.speakers", "Speakers"}};
    a.modes = {{"card0", "Built-in", "output:analog-stereo", "Analog Stereo Output", true},
               {"card0", "Built-in", "output:analog-stereo+input:analog-stereo", "Analog Stereo Duplex", false}};
    Pane_Tree t;
    t.build(s, sound_view);
    EXPECT_TRUE(
        t.shows("This machine has no microphone at the moment: its sound card is set to play only. A mode with one "
                "is a click away."));
    Node use = t.with_role("Use Analog Stereo Duplex", veska::Role::Button);
    ASSERT_NE(use, Node{});
    const Msg* m = t.click(use);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind(), Msg_Kind::Sound_Mic_Mode);
    EXPECT_TRUE(t.shows("Analog Stereo Output")) << "one card: the mode labels alone";
}

// ---- Network ----

TEST(Network_View, AFailedWireGuardTunnelShowsItsReasonInTheDangerColour) {
    State s;
    s.network.loaded = true;
    netipc::Net& n = s.network.snap;
    n.ok = n.available = true;
    // The view turns the problem word "timeout" into a sentence and puts the kind in front. The
    // second tunnel differs in being unmanaged, which decides whether its switch can be used.
    n.tunnels = {{.id = "u1", .name = "Office", .kind = "wireguard", .state = "failed", .problem = "timeout", .managed = true},
                 {.id = "u2", .name = "Old VPN", .kind = "openvpn", .state = "off", .managed = false}};
    Pane_Tree t;
    t.build(s, network_view);
    Node failed = t.text_node("WireGuard · it couldn't be reached");
    ASSERT_NE(failed, Node{});
    EXPECT_EQ(t.at(failed).style.fg, t.ui.tree.theme.color.danger);
    EXPECT_EQ(t.at(t.text_node("VPN · set up outside NetworkManager, so it can't be switched here")).style.fg,
              t.ui.tree.theme.color.on_surface_muted);
    EXPECT_TRUE(t.shows("VPN · set up outside NetworkManager, so it can't be switched here"));
    EXPECT_TRUE(t.disabled(t.with_role("Old VPN", veska::Role::Switch)));
    // Failure alone doesn't lock the switch: a managed tunnel can still be switched after it
    // failed.
    EXPECT_FALSE(t.disabled(t.with_role("Office", veska::Role::Switch)));
}

TEST(Network_View, ConnectionTextsDetailLinesAndTheWifiList) {
    State s;
    Pane_Tree before;
    before.build(s, network_view);
    EXPECT_TRUE(before.shows("The network service isn't running, so there's nothing to show."));
    // Before the first reading nothing is known of the machine's Wi-Fi: the row shows, switched off.
    EXPECT_FALSE(before.shows("This machine has no Wi-Fi.")) << "the Wi-Fi section before the first reading";
    EXPECT_TRUE(before.disabled(before.with_role("Wi-Fi", veska::Role::Switch)));

    s.network.loaded = true;
    netipc::Net& n = s.network.snap;
    n.ok = n.available = n.wifi_present = n.wifi_on = true;
    n.primary = "wifi";
    n.wifi_name = "Home";
    n.address = "192.168.1.20";
    n.dns = "192.168.1.1";
    // Home is saved and connected, Cafe is neither. That difference keeps Cafe out of the pane's
    // own list, and a strength of 80 reads as "Strong".
    n.networks = {{.name = "Home", .strength = 80, .saved = true, .connected = true}, {.name = "Cafe", .strength = 30}};
    Pane_Tree t;
    t.build(s, network_view);
    EXPECT_TRUE(t.shows("Connected to Home over Wi-Fi."));
    EXPECT_NE(t.with_role("Disconnect", veska::Role::Button), Node{});
    EXPECT_TRUE(t.shows("This machine's address"));
    EXPECT_TRUE(t.shows("Name servers"));
    // No router was put in the snapshot, so its line is left out, while the address and name
    // servers that were filled in get theirs.
    EXPECT_FALSE(t.shows("Router"));
    EXPECT_TRUE(t.shows("Connected · Strong"));
    EXPECT_FALSE(t.shows("Cafe")) << "a new network is offered only in the dialog";

    // Only this flag changes, so the dialog and Cafe's appearance in it come from joining and not
    // from new network data.
    s.network.joining = true;
    Pane_Tree dialog;
    dialog.build(s, network_view);
    EXPECT_TRUE(dialog.shows("Join a network"));
    EXPECT_TRUE(dialog.shows("Cafe"));
}

TEST(Network_View, NoWifiHardwareMeansNoWifiSectionOnceRead) {
    State s;
    s.network.loaded = true;
    // wifi_present stays false here while loaded is true. Before a reading the same false still
    // draws a disabled Wi-Fi row, so the view must look at both.
    s.network.snap = {.ok = true, .available = true, .wired = true};
    Pane_Tree t;
    t.build(s, network_view);
    EXPECT_TRUE(t.shows("Connected by cable."));
    EXPECT_FALSE(t.shows("Wi-Fi"));
}

// ---- Power and Lock ----

TEST(Power_View, TheLidRowOnlyForASwitchNamedLid) {
    struct Dev {
        std::string kind, name;
    };
    // Both halves of the rule are needed: the second case has "Lid" in its name but is a keyboard,
    // the third is a switch without "Lid", and an empty device list gives false.
    struct Case {
        std::vector<Dev> devices;
        bool lid;
    } cases[] = {
        {{{"switch", "Lid Switch"}}, true},
        {{{"keyboard", "Lid-o-matic keyboard"}}, false},
        {{{"switch", "Tablet Mode Switch"}}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_lid_switch(c.devices), c.lid);
}

TEST(Power_View, BatteryModeAndLeftAloneRows) {
    State s;
    s.power.loaded = true;
    s.power.screen_off = 5;
    // The lock time counts from the same moment as the screen time, so the sentence gives the
    // difference: 10 − 5 = 5 minutes later.
    s.power.lock_after = 10;
    poweripc::Power& b = s.power.snap;
    b.ok = b.present = true;
    b.state = "discharging";
    // Rounds up to 100%, and the sentence and the separate figure must agree. The 5400 seconds
    // below are 90 minutes, shown as 1 hour 30 minutes.
    b.percentage = 99.5;
    b.to_empty = 5400;
    b.profiles = {"power-saver", "balanced", "performance"};
    b.profile = "power-saver";
    Pane_Tree t;
    t.build(s, power_view);
    EXPECT_TRUE(t.shows("100%, about 1 hour 30 minutes left."));
    EXPECT_TRUE(t.shows("100%"));
    EXPECT_TRUE(t.shows("Battery saver"));
    EXPECT_TRUE(t.shows("Quieter and cooler, and slower with it. The battery lasts longer."));
    EXPECT_TRUE(t.shows("The screen goes off first, after 5 minutes, and locks 5 minutes later."));
    EXPECT_FALSE(t.shows("Sleep after")) << "a machine that can't suspend";
    EXPECT_FALSE(t.shows("When the lid is closed"));

    // An empty snapshot has no battery and no profiles, which removes both the Battery and the
    // Power mode rows.
    s.power.snap = {};
    // Zero means the screen isn't switched off by itself, so the sentence speaks of the lock
    // alone, and 60 minutes are worded as "an hour".
    s.power.screen_off = 0;
    s.power.lock_after = 60;
    Pane_Tree none;
    none.build(s, power_view);
    EXPECT_FALSE(none.shows("Battery"));
    EXPECT_FALSE(none.shows("Power mode"));
    EXPECT_TRUE(none.shows("Left alone for an hour, the screen locks and asks for your password."));
}

// ---- Notifications ----

TEST(Notifications_View, ScreensAndDoNotDisturb) {
    Config_Dir config;
    State s;
    s.conf_dir = config.tanvo().string();
    s.notifications.loaded = true;
    // No screens are listed yet, so this name matches nothing and the pane falls back to the main
    // screen in its text.
    s.notifications.output = "DP-9";
    Pane_Tree gone;
    gone.build(s, notifications_view);
    EXPECT_TRUE(gone.shows("The screen this was set to (DP-9) isn't here, so toasts appear on your main screen."));
    EXPECT_TRUE(gone.shows("The notification service isn't running, so this can't be set from here."));
    EXPECT_TRUE(gone.disabled(gone.with_role("Do Not Disturb", veska::Role::Switch)));

    s.windows.screens = {{.name = "DP-9", .make = "Acme", .model = "Wide", .serial = "1"}};
    s.notifications.daemon = {.ok = true, .dnd = true, .count = 0};
    Pane_Tree here;
    here.build(s, notifications_view);
    // The expected text takes its name from screens::label, so this checks which screen is chosen
    // and not how a label is worded.
    EXPECT_TRUE(here.shows(std::format("Toasts appear at the top right of {}.", screens::label(s.windows.screens[0]))))
        << "a connector name still names its screen";
    EXPECT_TRUE(here.shows("Everything but the urgent is held back, and kept for you."));
    EXPECT_FALSE(here.disabled(here.with_role("Do Not Disturb", veska::Role::Switch)));
    // With a count of 0 the sentence names no number; from here it must say how many are waiting.
    s.notifications.daemon.count = 3;
    Pane_Tree waiting;
    waiting.build(s, notifications_view);
    EXPECT_TRUE(waiting.shows("Everything but the urgent is held back. 3 are waiting for you."));
}
