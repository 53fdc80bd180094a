// The Control Centre's actions, its network and Bluetooth prompts and the quick popovers:
// the requests each hands to the services thread, the commands each returns and what the
// shell state keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/core/comp_jobs.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/overview/overview.hpp"
#include "apps/tanvo_shell/applets/quick.hpp"
#include "apps/tanvo_shell/applets/record.hpp"
#include "apps/tanvo_shell/core/services.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using K = Service_Request_Kind;
using Cmd = veska::Cmd<Msg>;

// Made-up surface keys for two bars. They must not be 0, because cc.surface is 0 while the Control
// Centre is closed.
constexpr std::uint64_t bar_a = 0xa, bar_b = 0xb;

// Shell state with a request channel but no services thread behind it, so what an action asks for
// stays queued until the test takes it out. The configuration paths point into a temporary
// directory of its own.
struct Desk {
    State s;
    testkit::Temp_Dir dir;
    std::vector<veska::Screen> screens;

    Desk() {
        s.services_chan = channel_make<Service_Request>(services_capacity);
        s.power_conf = (dir.path / "power.conf").string();
        s.appearance_conf = (dir.path / "appearance.conf").string();
        s.conf_dir = dir.path.string();
    }
    // Makes a snapshot with the daemon present on first use and afterwards returns the same one
    // for editing in place. The const_cast is allowed because the object itself was created
    // non-const. Don't keep using a returned reference after s.services is reset.
    Services_Snapshot& snap() {
        if (!s.services) s.services = std::make_shared<Services_Snapshot>(Services_Snapshot{.shelld = true});
        return const_cast<Services_Snapshot&>(*s.services);
    }
    Cmd act(Cc m, std::uint64_t from = bar_a) { return cc_update(s, m, {from, screens}); }
    // Empties the channel, so each call returns just what was queued since the last one. Some
    // tests call it merely to throw away requests they don't check.
    std::vector<Service_Request> sent() {
        std::vector<Service_Request> out;
        while (auto r = channel_take(*s.services_chan)) out.push_back(std::move(*r));
        return out;
    }
    // Drains the channel as sent() does, so the two can't be used to look at the same requests.
    std::vector<K> kinds() {
        std::vector<K> out;
        for (auto& r : sent()) out.push_back(r.kind);
        return out;
    }
};

// Gives the Cc inside a Delay command, or null for other commands and other messages. The pointer
// leads into the command's own message, so copy the Cc if it has to outlive the command.
const Cc* delayed_cc(const Cmd& c, std::int64_t* ms = nullptr) {
    if (c.core.kind != veska::Cmd_Kind::Delay) return nullptr;
    if (ms) *ms = c.core.delay_ms;
    const Msg* m = veska::msg_get<Msg>(c.core.msg);
    return m ? std::get_if<Cc>(m) : nullptr;
}

// ---- sliders ----

// Timers as the loop would run them: each Delay fires at its time, in order.
struct Timers {
    // Keyed by the time each is due, so begin() is the next to fire; equal times keep the order
    // they were added in.
    std::multimap<std::int64_t, Cc> due;
    void add(const Cmd& c, std::int64_t now) {
        std::int64_t ms = 0;
        if (const Cc* m = delayed_cc(c, &ms)) due.emplace(now + ms, *m);
    }
};

TEST(Cc_Sliders, ADragHoldsItsValueAndSettles700To1400MsAfterItsLastMove) {
    Desk d;
    d.snap().audio = true;
    d.snap().volume = 0.2;
    Timers t;
    int delays = 0;
    for (int i = 0; i < 20; ++i) {  // 20 moves within 300 ms
        // The values climb from 0.30 to 0.30 + 0.02 * 19 = 0.68, one move every 15 ms. Each goes
        // to the daemon at once, but just one of them may arm a timer.
        Cmd c = d.act({.kind = Cc_Kind::Volume, .value = 0.3f + 0.02f * float(i)});
        if (delayed_cc(c)) ++delays;
        t.add(c, i * 15);
    }
    EXPECT_EQ(delays, 1) << "one Settle for the whole drag";
    auto sent = d.sent();
    ASSERT_EQ(sent.size(), 20u);
    for (const auto& r : sent) EXPECT_EQ(r.kind, K::Set_Volume);
    EXPECT_NEAR(sent.back().value, 0.68, 1e-6);
    EXPECT_TRUE(d.s.cc.holding[slot_volume]);
    EXPECT_FLOAT_EQ(shown_volume(d.s), 0.68f) << "the held value is shown, not the daemon's 0.2";

    // Fires the timers in order of time and arms whatever each one returns, until the hold is
    // dropped. If the timers run out first, released stays -1 and the lower bound below fails.
    std::int64_t released = -1;
    while (!t.due.empty() && released < 0) {
        // Copied out before the erase, which destroys the element in the map.
        auto [at, m] = *t.due.begin();
        t.due.erase(t.due.begin());
        t.add(d.act(m), at);
        if (!d.s.cc.holding[slot_volume]) released = at;
    }
    // The last of the 20 moves falls at 285 ms, so the hold has to end between 985 and 1685 ms.
    const std::int64_t last_move = 19 * 15;
    EXPECT_GE(released - last_move, 700);
    EXPECT_LE(released - last_move, 1400);
    EXPECT_TRUE(t.due.empty()) << "nothing more is armed once released";
    EXPECT_FLOAT_EQ(shown_volume(d.s), 0.2f) << "the slider follows the daemon again";
}

TEST(Cc_Sliders, RaisingAMutedLevelUnmutesItAndBrightnessPassesItsValue) {
    struct Case {
        Cc_Kind kind;
        float value;
        bool muted, input_muted;
        std::vector<K> want;
    };
    // Raising a level lifts the mute of its own direction: speakers for Volume, microphone for
    // Input_Volume. Volume at 0 leaves the mute alone, and brightness touches neither, even with
    // both muted.
    const Case cases[] = {
        {Cc_Kind::Volume, 0.3f, true, false, {K::Set_Volume, K::Set_Muted}},
        {Cc_Kind::Volume, 0.0f, true, false, {K::Set_Volume}},
        {Cc_Kind::Volume, 0.3f, false, true, {K::Set_Volume}},
        {Cc_Kind::Input_Volume, 0.4f, false, true, {K::Set_Input_Volume, K::Set_Input_Muted}},
        {Cc_Kind::Input_Volume, 0.4f, true, false, {K::Set_Input_Volume}},
        {Cc_Kind::Brightness, 0.01f, true, true, {K::Set_Brightness}},
    };
    for (const Case& c : cases) {
        Desk d;
        d.snap().muted = c.muted;
        d.snap().input_muted = c.input_muted;
        d.act({.kind = c.kind, .value = c.value});
        auto sent = d.sent();
        std::vector<K> kinds;
        for (auto& r : sent) kinds.push_back(r.kind);
        EXPECT_EQ(kinds, c.want) << int(c.kind) << " " << c.value;
        ASSERT_FALSE(sent.empty());
        EXPECT_FLOAT_EQ(float(sent[0].value), c.value);
        // The level goes out first and the unmute second, so sent[1] exists just in the rows that
        // expect an unmute.
        if (sent.size() > 1) {
            EXPECT_FALSE(sent[1].on) << "unmute";
        }
    }
}

// ---- opening and power ----

TEST(Cc_Open, TheAppletOnAnotherBarMovesItAndTheSameBarClosesIt) {
    Desk d;
    // Opens on bar b and turns to the power page, so that the toggle from bar a has both a surface
    // and a page to change.
    d.act({.kind = Cc_Kind::Toggle}, bar_b);
    EXPECT_EQ(d.s.cc.surface, bar_b);
    d.act({.kind = Cc_Kind::Open_Power}, bar_b);
    d.act({.kind = Cc_Kind::Toggle}, bar_a);
    EXPECT_EQ(d.s.cc.surface, bar_a);
    EXPECT_EQ(d.s.cc.page, Cc_Page::Main) << "moved: one close, one open";
    // The move counts as a second opening, and the page went back from Power to Main.
    EXPECT_EQ(d.s.cc.opened, 2u);
    d.act({.kind = Cc_Kind::Toggle}, bar_a);
    EXPECT_EQ(d.s.cc.surface, 0u);
    // A pending prompt shows its page when the Control Centre opens.
    d.s.cc.prompt = {7, "wireguard", "Office", {"psk"}, false};
    d.act({.kind = Cc_Kind::Toggle}, bar_a);
    // The kind of prompt picks the page: wireguard leads to Vpn, where 802-11-wireless leads to
    // Wifi in the prompt tests below.
    EXPECT_EQ(d.s.cc.page, Cc_Page::Vpn);
}

TEST(Cc_Power, TheQuestionTakesFocusAndGivesItBackToItsRow) {
    Desk d;
    d.act({.kind = Cc_Kind::Toggle});
    // An old list left over from an earlier question. Asking again has to empty it and request a
    // new one, so that outdated entries are not shown beside the new question.
    d.s.cc.inhibitors = {{"apt", "upgrading", "shutdown", "block"}};
    struct Case {
        Power_Action action;
        std::uint64_t back;
        K confirmed;
    };
    for (Case c : {Case{Power_Action::Restart, cc_focus_restart, K::Reboot},
                   Case{Power_Action::Shut_Down, cc_focus_shut_down, K::Power_Off}}) {
        d.act({.kind = Cc_Kind::Toggle});
        d.act({.kind = Cc_Kind::Toggle});
        d.act({.kind = Cc_Kind::Power, .action = c.action});
        // Focus starts on Cancel, so pressing Return straight away does not restart or shut down
        // the machine.
        EXPECT_EQ(d.s.cc.focus, cc_focus_cancel);
        EXPECT_EQ(d.s.cc.asking, c.action);
        EXPECT_TRUE(d.s.cc.inhibitors.empty());
        EXPECT_EQ(d.kinds(), std::vector<K>{K::Read_Inhibitors});
        d.act({.kind = Cc_Kind::Cancel});
        EXPECT_EQ(d.s.cc.focus, c.back);
        EXPECT_EQ(d.s.cc.asking, Power_Action::None);
        d.act({.kind = Cc_Kind::Power, .action = c.action});
        // Throws away the Read_Inhibitors that the second question queued, leaving just what
        // Confirm sends for the check below.
        d.sent();
        Cmd done = d.act({.kind = Cc_Kind::Confirm});
        EXPECT_EQ(d.kinds(), std::vector<K>{c.confirmed});
        EXPECT_EQ(d.s.cc.surface, 0u) << "Confirm closes";
        // Restart and shut-down travel as requests to the services thread, so there is no command
        // left for the loop to run.
        EXPECT_EQ(done.core.kind, veska::Cmd_Kind::None);
    }
    d.act({.kind = Cc_Kind::Toggle});
    d.act({.kind = Cc_Kind::Power, .action = Power_Action::Log_Out});
    d.act({.kind = Cc_Kind::Cancel});
    EXPECT_EQ(d.s.cc.focus, cc_focus_log_out);
    d.act({.kind = Cc_Kind::Power, .action = Power_Action::Log_Out});
    Cmd out = d.act({.kind = Cc_Kind::Confirm});
    EXPECT_EQ(out.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(out.core.work, log_out_work) << "logging out asks the compositor";
    d.act({.kind = Cc_Kind::Power, .action = Power_Action::Suspend});
    // The two Log Out questions each read the inhibitors, the confirmed log-out queued nothing
    // because it is a job, and Suspend went out at once without a question.
    EXPECT_EQ(d.kinds(), (std::vector<K>{K::Read_Inhibitors, K::Read_Inhibitors, K::Suspend}));
}

TEST(Cc_Power, TheCompositorsQuestionFindsABarThatHoldsTheControlCentre) {
    // Builds a bar for the given outputs; holds decides whether the Control Centre is among the
    // applets in its last zone.
    auto bar = [](std::string name, std::string outputs, bool holds) {
        panelconf::Bar b = panelconf::bar_make(name, panelconf::Style::Bar);
        b.outputs = outputs;
        if (holds) b.zones[2] = {"clock", "control_centre"};
        return b;
    };
    struct Case {
        const char* what;
        std::vector<panelconf::Bar> bars;
        std::string event_screen, primary;
        std::vector<std::string> known;
        std::uint64_t want;
    };
    // Each row rules out the earlier choices. In the second the event is on B, but the one bar
    // with the Control Centre is on A, the primary screen, so the key is that of side on A. With
    // no screens known, the key is made with an empty screen name, and with no bar to open on it
    // is 0.
    const Case cases[] = {
        {"the event's screen first",
         {bar("plain", "all", false), bar("top", "all", true)},
         "B",
         "A",
         {"A", "B"},
         bar_surface_key("top", "B")},
        {"then the primary screen", {bar("side", "A", true)}, "B", "A", {"A", "B"}, bar_surface_key("side", "A")},
        {"then every known screen", {bar("side", "B", true)}, "", "A", {"A", "B"}, bar_surface_key("side", "B")},
        {"no screen known: any bar",
         {bar("plain", "B", false), bar("top", "B", true)},
         "X",
         "",
         {},
         bar_surface_key("top", "")},
        {"no bar holds it", {bar("plain", "all", false)}, "A", "A", {"A"}, 0},
    };
    for (const Case& c : cases) {
        Desk d;
        d.s.bars = c.bars;
        d.s.primary = c.primary;
        for (const auto& n : c.known) d.screens.push_back(shelltest::screen(n));
        cc_ask_power(d.s, c.event_screen, Power_Action::Shut_Down, d.screens);
        EXPECT_EQ(d.s.cc.surface, c.want) << c.what;
        // With no surface to open on there is no question, so the checks of page, focus and
        // requests don't apply.
        if (!c.want) continue;
        EXPECT_EQ(d.s.cc.page, Cc_Page::Power) << c.what;
        EXPECT_EQ(d.s.cc.asking, Power_Action::Shut_Down);
        EXPECT_EQ(d.s.cc.focus, cc_focus_cancel);
        EXPECT_EQ(d.kinds(), std::vector<K>{K::Read_Inhibitors});
        // The same question again works as a toggle, as a second press of the power key would
        // want.
        cc_ask_power(d.s, c.event_screen, Power_Action::Shut_Down, d.screens);
        EXPECT_EQ(d.s.cc.surface, 0u) << c.what << ": asked twice, the question is withdrawn";
    }
}

// ---- settings tiles ----

TEST(Cc_Settings, StyleAndNightLightAreReadAsTheirFilesSay) {
    struct Case {
        const char* appearance;
        std::uint8_t style;
    };
    // The styles are 0 light, 1 automatic, 2 dark and 3 high contrast. A theme that isn't known,
    // such as dim, reads as 1, and so do an empty file and dark = yes; dark = false reads as 0.
    const Case cases[] = {
        {"theme = dim\n", 1},           {"theme = auto\n", 1}, {"theme = light\n", 0}, {"theme = dark\n", 2},
        {"theme = high-contrast\n", 3}, {"dark = false\n", 0}, {"dark = yes\n", 1},    {"", 1}};
    for (const Case& c : cases) {
        Desk d;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // cc_read_confs opens the file.
        std::ofstream(d.s.appearance_conf) << c.appearance;
        cc_read_confs(d.s);
        EXPECT_EQ(d.s.cc.style, c.style) << c.appearance;
    }
    Desk d;
    // Read as automatic first, so the state has a mode to return to once the file below says off.
    std::ofstream(d.s.power_conf) << "nightlight = auto\n";
    cc_read_confs(d.s);
    EXPECT_EQ(d.s.cc.night, 2);
    std::ofstream(d.s.power_conf) << "# mine\nnightlight = off\n";
    cc_read_confs(d.s);
    EXPECT_EQ(d.s.cc.night, 0);
    Cmd c = d.act({.kind = Cc_Kind::Night_Light, .on = true});
    // The user's own comment line has to survive: the nightlight line is changed in place and the
    // rest of the file is kept.
    EXPECT_EQ(files::read_small_file(d.s.power_conf, 4096), "# mine\nnightlight = auto\n")
        << "switching on again picks the automatic mode it had";
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job) << "tanvo-nightlight applies it";
    EXPECT_EQ(*veska::job_peek<std::string>(c.core.data), "tanvo-nightlight");
    EXPECT_EQ(d.s.cc.night, 2);
}

TEST(Cc_Settings, AStyleIsWrittenThenAppliedAndTheCompositorReloaded) {
    Desk d;
    std::ofstream(d.s.appearance_conf) << "seed = #3366ff\ntheme = light\n";
    Cmd c = d.act({.kind = Cc_Kind::Style, .index = 2});
    // The seed line is untouched, theme is replaced where it stood, and a dark line is added to
    // agree with it.
    EXPECT_EQ(files::read_small_file(d.s.appearance_conf, 4096), "seed = #3366ff\ntheme = dark\ndark = true\n");
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    // The batch holds the helper that applies the style for GTK and the compositor's reload. Both
    // are built after the file is written, so they have the new style to read.
    ASSERT_EQ(c.core.cmds.size(), 2u);
    EXPECT_EQ(c.core.cmds[0].work, helper_work);
    EXPECT_EQ(*veska::job_peek<std::string>(c.core.cmds[0].data), "tanvo-settings --apply-gtk");
    EXPECT_EQ(c.core.cmds[1].work, reload_work);
    EXPECT_EQ(d.s.cc.style, 2);
    // Style 3 can be read from the file, as the test above shows, but it can't be chosen through
    // this action.
    EXPECT_EQ(d.act({.kind = Cc_Kind::Style, .index = 3}).core.kind, veska::Cmd_Kind::None)
        << "the tile offers three styles";
    // A file that can't be written keeps the old style.
    d.s.appearance_conf = (d.dir.path / "missing" / "appearance.conf").string();
    testing::internal::CaptureStderr();
    // The directory was not created, so the write fails. No command follows, which means nothing
    // is applied or reloaded for a style that wasn't saved.
    EXPECT_EQ(d.act({.kind = Cc_Kind::Style, .index = 0}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: couldn't write appearance.conf\n");
    EXPECT_EQ(d.s.cc.style, 2);
}

TEST(Cc_Actions, DevicesModesMediaAndTheAddress) {
    Desk d;
    Services_Snapshot& n = d.snap();
    n.outputs = {{"alsa.hdmi", "HDMI"}, {"alsa.speakers", "Speakers"}};
    n.output_modes = {{"card0", "Card", "output:analog", "Analogue", "", false}};
    n.profiles = {"performance", "power-saver"};
    n.player = "org.mpris.MediaPlayer2.vlc";
    n.ip4_address = "192.168.1.20/24";
    d.s.cc.output_menu = true;
    // Index 1 is the speakers. The next line's index 2 lies past the end of the two outputs and
    // sends nothing, as does index 2 among the two power modes, so six actions make four requests.
    d.act({.kind = Cc_Kind::Output, .index = 1});
    d.act({.kind = Cc_Kind::Output, .index = 2});
    d.act({.kind = Cc_Kind::Output_Mode, .index = 0});
    d.act({.kind = Cc_Kind::Power_Mode, .index = 0});  // the table's order: power-saver first
    d.act({.kind = Cc_Kind::Power_Mode, .index = 2});
    d.act({.kind = Cc_Kind::Next});
    auto sent = d.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].kind, K::Set_Output);
    EXPECT_EQ(sent[0].text, "alsa.speakers");
    EXPECT_EQ(sent[1].text, "card0");
    EXPECT_EQ(sent[1].text2, "output:analog");
    EXPECT_EQ(sent[2].kind, K::Set_Profile);
    EXPECT_EQ(sent[2].text, "power-saver");
    EXPECT_EQ(sent[3].kind, K::Next);
    EXPECT_EQ(sent[3].text, n.player);
    // The menu set open above is closed once a choice has been made from it.
    EXPECT_FALSE(d.s.cc.output_menu);
    // The prefix length is cut off at the slash, and an address without one is copied whole.
    for (auto [addr, want] : {std::pair{"192.168.1.20/24", "192.168.1.20"}, {"10.0.0.1", "10.0.0.1"}}) {
        n.ip4_address = addr;
        Cmd c = d.act({.kind = Cc_Kind::Copy_Address});
        EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Copy_Text);
        EXPECT_EQ(c.core.text, want);
    }
    // Ends the snapshot, so n must not be used from here on. Actions that need one then do nothing
    // rather than read through a null pointer.
    d.s.services.reset();
    EXPECT_EQ(d.act({.kind = Cc_Kind::Copy_Address}).core.kind, veska::Cmd_Kind::None);
    d.act({.kind = Cc_Kind::Mute});
    EXPECT_TRUE(d.sent().empty()) << "no snapshot: nothing";
}

// ---- network and Bluetooth ----

TEST(Cc_Network, FailuresReadAsSentences) {
    struct Case {
        const char* target;
        const char* error;
        const char* text;
        bool bt;
    };
    // A target shaped like a device address, six parts between colons, puts the text in bt_failed;
    // other targets use net_error. The error's name has to follow a dot: x.NotFound is recognised,
    // while a bare NotFound gets the general sentence. A permission error is still recognised with
    // more text after it, but for a device it reads as a plain connection failure.
    const Case cases[] = {
        {"AA:BB:CC:DD:EE:FF", "org.tanvo.Shell1.Error.Unavailable", "Bluetooth isn't running.", true},
        {"AA:BB:CC:DD:EE:FF", "org.bluez.Error.NotFound", "That device isn't there any more.", true},
        {"AA:BB:CC:DD:EE:FF", "org.bluez.Error.Failed", "Couldn't connect to the device.", true},
        {"a:b:c:d:e:f", "org.freedesktop.NetworkManager.PermissionDenied", "Couldn't connect to the device.", true},
        {"Home", "org.tanvo.Shell1.Error.Unavailable", "NetworkManager isn't running.", false},
        {"Home", "x.NotFound", "That network or connection isn't there any more.", false},
        {"wg0", "x.ReadOnly", "That tunnel was started outside NetworkManager, so it can't be switched here.", false},
        {"Home", "org.freedesktop.NetworkManager.PermissionDenied.More", "Your account isn't allowed to change this.",
         false},
        {"Home", "x.NotAuthorized", "Your account isn't allowed to change this.", false},
        {"Home", "NotFound", "Couldn't connect.", false},
        {"Home", "", "Couldn't connect.", false},
    };
    for (const Case& c : cases) {
        Desk d;
        // A join in progress, to show that a Bluetooth failure leaves it running while a network
        // failure ends it.
        d.s.cc.joining = "Home";
        cc_update(d.s, Network_Failed{c.target, c.error});
        EXPECT_EQ(c.bt ? d.s.cc.bt_failed : d.s.cc.net_error, c.text) << c.target << " " << c.error;
        EXPECT_EQ(d.s.cc.joining.empty(), !c.bt) << "a network failure ends the join";
    }
}

TEST(Cc_Network, VpnSwitchesTheOneManagedTunnelOrOpensItsPage) {
    Desk d;
    // The last field tells whether NetworkManager manages the tunnel. Office is the one managed
    // tunnel here, so the switch has a single candidate, although Outside is the one that is on.
    d.snap().tunnels = {{"wg-ext", "Outside", "wireguard", "on", "", false},
                        {"uuid-1", "Office", "vpn", "off", "", true}};
    d.act({.kind = Cc_Kind::Vpn, .on = true});
    auto sent = d.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, K::Set_Tunnel);
    EXPECT_TRUE(sent[0].on);
    EXPECT_EQ(sent[0].text, "uuid-1");
    EXPECT_EQ(d.s.cc.page, Cc_Page::Main);

    d.snap().tunnels.push_back({"uuid-2", "Lab", "vpn", "connecting", "", true});
    // An old message from before; opening the page has to clear it.
    d.s.cc.net_error = "Couldn't connect.";
    d.act({.kind = Cc_Kind::Vpn, .on = true});
    EXPECT_TRUE(d.sent().empty()) << "two managed tunnels: the user picks";
    EXPECT_EQ(d.s.cc.page, Cc_Page::Vpn);
    EXPECT_EQ(d.s.cc.net_error, "");

    // Switching off reaches managed tunnels that aren't already off. A tunnel still connecting
    // counts, so uuid-2 is told to stop.
    d.act({.kind = Cc_Kind::Vpn, .on = false});
    sent = d.sent();
    ASSERT_EQ(sent.size(), 1u) << "the outside tunnel and the one that is off stay";
    EXPECT_EQ(sent[0].text, "uuid-2");
    EXPECT_FALSE(sent[0].on);
    // gen carries a hash of the tunnel's id, so the action still finds its tunnel if the list has
    // been reordered since the row was drawn.
    d.act({.kind = Cc_Kind::Tunnel, .on = false, .gen = fnv1a("wg-ext")});
    d.act({.kind = Cc_Kind::Tunnel, .on = true, .gen = fnv1a("uuid-1")});
    sent = d.sent();
    ASSERT_EQ(sent.size(), 1u) << "a tunnel started outside NetworkManager is left alone";
    EXPECT_EQ(sent[0].text, "uuid-1");
}

TEST(Cc_Network, AJoinEndsAfter30sUnlessAnotherStartedMeanwhile) {
    Desk d;
    d.snap().networks = {
        {"Home", 80, "wpa2", true, true}, {"Cafe", 60, "", false, false}, {"Lab", 40, "wpa2", true, false}};
    // The row is named by a hash of the network's name. For the network already connected a click
    // shows or hides the details and sends no request.
    d.act({.kind = Cc_Kind::Connect, .gen = fnv1a("Home")});
    EXPECT_TRUE(d.s.cc.net_details) << "the connected network shows its details";
    d.act({.kind = Cc_Kind::Connect, .gen = fnv1a("Home")});
    EXPECT_FALSE(d.s.cc.net_details);
    EXPECT_TRUE(d.sent().empty());

    std::int64_t ms = 0;
    Cmd first = d.act({.kind = Cc_Kind::Connect, .gen = fnv1a("Cafe")});
    const Cc* t1 = delayed_cc(first, &ms);
    ASSERT_TRUE(t1);
    EXPECT_EQ(ms, 30000);
    // Kept to be delivered later, after a second join has begun, as the loop would deliver a timer
    // that can't be taken back.
    Cc stale = *t1;
    EXPECT_EQ(d.s.cc.joining, "Cafe");
    Cmd second = d.act({.kind = Cc_Kind::Connect, .gen = fnv1a("Lab")});
    Cc fresh = *delayed_cc(second);
    auto sent = d.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "Cafe");
    EXPECT_EQ(sent[1].text, "Lab");
    // The timeout belongs to the join of Cafe. If it were taken for the current one, Lab's join
    // would look finished as soon as Cafe's 30 s ran out.
    d.act(stale);
    EXPECT_EQ(d.s.cc.joining, "Lab") << "the first join's timeout is ignored";
    d.act(fresh);
    EXPECT_EQ(d.s.cc.joining, "");
    // A network that has gone from the list since the click matches no hash, so there is no join
    // and no timer.
    EXPECT_EQ(d.act({.kind = Cc_Kind::Connect, .gen = fnv1a("Gone")}).core.kind, veska::Cmd_Kind::None);
}

void type(veska::Text& t, std::string_view s) {
    veska::text_set(t, s);
}

TEST(Cc_Prompts, EveryWayAPromptEndsEmptiesItsFields) {
    struct Case {
        const char* how;
        std::vector<K> want;
    };
    // Just the user's own answers send something. When the daemon withdraws the prompt, disappears
    // or asks for something else, there is nothing to reply to.
    const Case cases[] = {{"submit", {K::Provide_Secrets}},
                          {"cancel", {K::Cancel_Secrets}},
                          {"daemon cancels", {}},
                          {"daemon gone", {}},
                          {"next prompt", {}}};
    for (const Case& c : cases) {
        Desk d;
        d.s.cc.joining = "Home";
        d.act({.kind = Cc_Kind::Toggle});
        cc_update(d.s, Secrets_Requested{9, "802-11-wireless", "Home", {"psk", "identity"}, false});
        EXPECT_EQ(d.s.cc.page, Cc_Page::Wifi);
        EXPECT_EQ(d.s.cc.joining, "") << "a prompt ends the join";
        // Both fields get text, so that the check at the end can't pass on fields that were empty
        // from the start.
        type(d.s.cc.secret_fields[0], "hunter22");
        type(d.s.cc.secret_fields[1], "me");
        std::string how = c.how;
        if (how == "submit") d.act({.kind = Cc_Kind::Submit_Secrets});
        if (how == "cancel") d.act({.kind = Cc_Kind::Cancel_Secrets});
        if (how == "daemon cancels") {
            cc_update(d.s, Secrets_Cancelled{8});
            EXPECT_EQ(d.s.cc.prompt.id, 9u) << "another prompt's cancel leaves this one";
            cc_update(d.s, Secrets_Cancelled{9});
        }
        // Id 0 fits no single prompt; it ends whichever one is showing, here number 9.
        if (how == "daemon gone") cc_update(d.s, Secrets_Cancelled{0});
        if (how == "next prompt") cc_update(d.s, Secrets_Requested{10, "vpn", "Office", {"password"}, false});
        auto sent = d.sent();
        std::vector<K> kinds;
        for (auto& r : sent) kinds.push_back(r.kind);
        EXPECT_EQ(kinds, c.want) << how;
        if (how == "submit") {
            // The answers travel as one packed dictionary with an entry for each field asked for,
            // psk and identity, together with the prompt's id.
            dbus::Dict dict = secrets_dict(sent[0].secret.bytes);
            ASSERT_EQ(dict.entries.size(), 2u);
            EXPECT_EQ(sent[0].id, 9u);
        }
        // A length of 0 isn't enough: the buffer must be let go too, so no password stays
        // reachable through the field. The secret mark has to remain, or the next text typed there
        // would be treated as ordinary text.
        for (const veska::Text& t : d.s.cc.secret_fields) {
            EXPECT_EQ(t.len, 0) << how;
            EXPECT_EQ(t.data, nullptr) << how;
            EXPECT_TRUE(t.secret) << how;
        }
        EXPECT_EQ(d.s.cc.prompt.id, how == "next prompt" ? 10u : 0u) << how;
    }
    Desk d;
    // Submitting is refused and the prompt stays, rather than sending an answer with a field left
    // out. Cancel still works, so the user isn't stuck with it.
    cc_update(d.s, Secrets_Requested{3, "vpn", "Big", {"a", "b", "c", "d", "e"}, false});
    d.act({.kind = Cc_Kind::Submit_Secrets});
    EXPECT_TRUE(d.sent().empty()) << "five fields can't be answered";
    EXPECT_EQ(d.s.cc.prompt.id, 3u);
    d.act({.kind = Cc_Kind::Cancel_Secrets});
    EXPECT_EQ(d.kinds(), std::vector<K>{K::Cancel_Secrets});
}

TEST(Cc_Bluetooth, DevicesPairConnectAndSayWhyPairingFailed) {
    Desk d;
    d.snap().bt = d.snap().bt_powered = true;
    // One device for each thing a click can do: the connected one is disconnected, the one not yet
    // paired is paired, and the paired one that is away is connected.
    d.snap().bt_devices = {{"AA:AA:AA:AA:AA:01", "Headphones", "audio-headphones", true, true, 80},
                           {"AA:AA:AA:AA:AA:02", "", "phone", false, false, 0},
                           {"AA:AA:AA:AA:AA:03", "Mouse", "input-mouse", true, false, 0}};
    d.act({.kind = Cc_Kind::Open_Bluetooth});
    for (const char* a : {"AA:AA:AA:AA:AA:01", "AA:AA:AA:AA:AA:02", "AA:AA:AA:AA:AA:03"})
        d.act({.kind = Cc_Kind::Bt_Device, .gen = fnv1a(a)});
    d.act({.kind = Cc_Kind::Back});
    // The first and last requests come from opening the page and leaving it, around one request
    // for each device.
    EXPECT_EQ(d.kinds(), (std::vector<K>{K::Bt_Discover, K::Bt_Disconnect, K::Bt_Pair, K::Bt_Connect, K::Bt_Discover}));

    // The message uses the device's name, and falls back to the address when the name is empty or
    // the device isn't in the list. A reason that isn't known, such as odd, gets a general ending.
    cc_update(d.s, Pairing_Failed{"AA:AA:AA:AA:AA:03", "failed"});
    EXPECT_EQ(d.s.cc.bt_failed, "Couldn't pair with Mouse: the codes didn't match");
    cc_update(d.s, Pairing_Failed{"AA:AA:AA:AA:AA:02", "timeout"});
    EXPECT_EQ(d.s.cc.bt_failed, "Couldn't pair with AA:AA:AA:AA:AA:02: it didn't answer");
    cc_update(d.s, Pairing_Failed{"11:22:33:44:55:66", "odd"});
    EXPECT_EQ(d.s.cc.bt_failed, "Couldn't pair with 11:22:33:44:55:66: something went wrong");

    d.act({.kind = Cc_Kind::Toggle});
    cc_update(d.s, Pairing_Requested{5, "AA:AA:AA:AA:AA:02", "Phone", "pin", 0});
    EXPECT_EQ(d.s.cc.page, Cc_Page::Bluetooth);
    // The failure left over from the last attempt would otherwise stand beside the new request.
    EXPECT_EQ(d.s.cc.bt_failed, "");
    type(d.s.cc.pin, "0000");
    d.act({.kind = Cc_Kind::Pair_Accept});
    auto sent = d.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, K::Answer_Pairing);
    EXPECT_TRUE(sent[0].on);
    // The PIN goes out as its plain bytes, not as a dictionary like the network secrets, and the
    // field is emptied once it is sent.
    EXPECT_EQ(std::string(sent[0].secret.bytes.begin(), sent[0].secret.bytes.end()), "0000");
    EXPECT_EQ(d.s.cc.pin.len, 0);
    EXPECT_EQ(d.s.cc.pairing.id, 0u);
    cc_update(d.s, Pairing_Requested{6, "AA:AA:AA:AA:AA:02", "Phone", "confirm", 123456});
    // Pairing 5 has already been answered, so its late cancel must not remove number 6, which is
    // now on the screen.
    cc_update(d.s, Pairing_Cancelled{5});
    EXPECT_EQ(d.s.cc.pairing.id, 6u);
    d.act({.kind = Cc_Kind::Pair_Decline});
    sent = d.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].on);
    EXPECT_EQ(d.s.cc.pairing.id, 0u);
}

TEST(Cc_Network, PromptForwardingIsAskedOnceABarHoldsTheControlCentre) {
    Desk d;
    // A bar without the Control Centre has nowhere to show a prompt, so the shell must not offer
    // to take them.
    d.s.bars = {panelconf::bar_make("top", panelconf::Style::Bar)};
    cc_watch_secrets(d.s);
    EXPECT_TRUE(d.sent().empty());
    d.s.bars[0].zones[2] = {"control_centre"};
    cc_watch_secrets(d.s);
    // The second call changes nothing: each kind of prompt is asked for once, however often this
    // runs.
    cc_watch_secrets(d.s);
    EXPECT_EQ(d.kinds(), (std::vector<K>{K::Watch_Secrets, K::Watch_Pairing}));
}

// ---- quick popovers ----

TEST(Quick, TheWheelStepsFivePerCentFromWhatIsShown) {
    struct Case {
        Quick_Which which;
        double level;
        std::int64_t steps;
        float want;
    };
    // Positive steps lower the level: 0.5 less 3 * 0.05 is 0.35. Results are held between 0 and 1,
    // and a volume of 1.4 is cut to 1 before the step, giving 0.95 rather than 1.35. The battery
    // applet's wheel sets brightness, which stops at 0.05: 0.07 less one step would be 0.02.
    const Case cases[] = {{Quick_Which::Volume, 0.5, 3, 0.35f},   {Quick_Which::Volume, 0.1, 3, 0.0f},
                          {Quick_Which::Volume, 0.95, -2, 1.0f},  {Quick_Which::Volume, 1.4, 1, 0.95f},
                          {Quick_Which::Battery, 0.07, 1, 0.05f}, {Quick_Which::Battery, 0.5, -1, 0.55f}};
    for (const Case& c : cases) {
        Desk d;
        d.snap().audio = d.snap().brightness_ok = true;
        d.snap().volume = d.snap().brightness = c.level;
        quick_update(d.s, {Quick_Kind::Scroll, c.which, c.steps}, bar_a, {});
        auto sent = d.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, c.which == Quick_Which::Volume ? K::Set_Volume : K::Set_Brightness);
        EXPECT_NEAR(sent[0].value, c.want, 1e-6) << c.level << " " << c.steps;
    }
    Desk d;
    d.snap().audio = true;
    d.snap().volume = 0.5;
    d.act({.kind = Cc_Kind::Volume, .value = 0.8f});
    // Drops the drag's own Set_Volume, so that at(0) below is the wheel's request.
    d.sent();
    quick_update(d.s, {Quick_Kind::Scroll, Quick_Which::Volume, 2}, bar_a, {});
    // Two steps down from the held 0.8 give 0.7. Starting from the daemon's 0.5 would give 0.4 and
    // make the level jump.
    EXPECT_NEAR(d.sent().at(0).value, 0.7, 1e-6) << "while a drag settles the wheel starts from the held value";
    d.snap().shelld = false;
    quick_update(d.s, {Quick_Kind::Scroll, Quick_Which::Volume, 2}, bar_a, {});
    quick_update(d.s, {Quick_Kind::Scroll, Quick_Which::Microphone, 2}, bar_a, {});
    EXPECT_TRUE(d.sent().empty()) << "no daemon: the wheel does nothing";
}

TEST(Quick, OnePopoverMovesBetweenAppletsAndBars) {
    Desk d;
    // The output menu is left open on purpose; opening a quick popover has to close it.
    d.s.cc.output_menu = true;
    quick_update(d.s, {Quick_Kind::Toggle, Quick_Which::Microphone}, bar_b, {});
    EXPECT_FALSE(d.s.cc.output_menu);
    quick_update(d.s, {Quick_Kind::Toggle, Quick_Which::Volume}, bar_a, {});
    EXPECT_EQ(d.s.quick_surface, bar_a);
    EXPECT_EQ(d.s.quick_which, Quick_Which::Volume);
    // Two openings: the second toggle named another applet and another bar, so it moved the
    // popover instead of closing it.
    EXPECT_EQ(d.s.quick_opened, 2u);
    // The same applet on the same bar this time, which closes the popover and clears which one it
    // was.
    quick_update(d.s, {Quick_Kind::Toggle, Quick_Which::Volume}, bar_a, {});
    EXPECT_EQ(d.s.quick_surface, 0u);
    EXPECT_EQ(d.s.quick_which, Quick_Which::None);
}

TEST(Quick, TheMicrophoneInUseText) {
    std::vector<std::string> names = {"Firefox", "Zoom", "OBS", "Audacity"};
    EXPECT_EQ(mic_in_use_text(std::span(names).first(1)), "In use by Firefox");
    EXPECT_EQ(mic_in_use_text(std::span(names).first(2)), "In use by Firefox and Zoom");
    EXPECT_EQ(mic_in_use_text(std::span(names).first(3)), "In use by Firefox, Zoom and OBS");
    // Up to three names are written out. From four on, two are named and the rest are counted: 4 -
    // 2 = 2 more.
    EXPECT_EQ(mic_in_use_text(names), "In use by Firefox, Zoom and 2 more");
}

// ---- compositor requests ----

TEST(Comp_Jobs, ARefusedCommandIsReportedAndNothingElseHappens) {
    // The server's handler may run on another thread while the test reads got, so both sides take
    // the lock.
    std::mutex mu;
    std::vector<shelltest::Ipc_Request> got;
    shelltest::Fake_Ipc server([&](const shelltest::Ipc_Request& r) {
        std::lock_guard lock(mu);
        got.push_back(r);
        // The transport works and the reply is well formed, yet the command is refused, so the
        // jobs have to read the reply itself to notice it.
        return shelltest::ipc_frame(0, R"([{"success":false,"error":"not now"}])");
    });
    shelltest::Env sock("TANVOSOCK", server.path.c_str());
    veska::Job job;
    testing::internal::CaptureStderr();
    // Both jobs are called directly, so their messages and requests are complete, and in this
    // order, once the calls return.
    log_out_work(job);
    overview_work(job);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "tanvo-shell: the compositor didn't take Log out\ntanvo-shell: the compositor didn't take the overview\n");
    std::lock_guard lock(mu);
    // One request from each job: a refusal isn't tried again.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, "exit");
    EXPECT_EQ(got[1].payload, "overview");
}

TEST(Comp_Jobs, AReloadSignalsTheCompositorAndSaysWhenThereIsNone) {
    testkit::Temp_Dir dir;
    const std::string sock = (dir.path / "ipc.sock").string();
    auto peer = testkit::spawn({"python3", "-c",
                                "import signal,socket,sys,time\n"
                                "d=sys.argv[1]\n"
                                "signal.signal(signal.SIGHUP, lambda *a: open(d+'/hup','w').close())\n"
                                "s=socket.socket(socket.AF_UNIX); s.bind(d+'/ipc.sock'); s.listen(4)\n"
                                "while True:\n"
                                "  c,_=s.accept(); time.sleep(0.2); c.close()\n",
                                dir.path.string()},
                               {.log = dir.path / "log"});
    ASSERT_TRUE(peer) << peer.error();
    ASSERT_TRUE(testkit::wait_for_socket(sock, std::chrono::seconds(10)));
    veska::Job job;
    {
        shelltest::Env env("TANVOSOCK", sock.c_str());
        testing::internal::CaptureStderr();
        reload_work(job);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // Python handles the signal in its own time, so the file may appear some time after
    // reload_work has returned.
    EXPECT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir.path / "hup"); }, std::chrono::seconds(10)));
    // Nothing listens at this path, so there is no compositor to signal, and the job has to say so
    // on stderr.
    shelltest::Env none("TANVOSOCK", (dir.path / "none.sock").c_str());
    testing::internal::CaptureStderr();
    reload_work(job);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: the compositor didn't reload\n");
}

}  // namespace
