// The panes that show the shell services daemon's live state (Sound, Network, Power and
// Lock, Notifications), read through their update steps: the reading loops, what each
// message asks of the daemon, and the files two of them keep.
#include <gtest/gtest.h>

#include <limits>

#include "apps/veska_settings/testing/kit.hpp"

using namespace settings_test;

namespace {

// The command's text. The inputs its jobs carry are freed with it: no job runs here.
std::string said(Cmd c) {
    return text(c);
}

// A file that isn't there reads as an empty string. The wait for the idle daemon's mark depends on
// this, as its file doesn't exist until the first run.
std::string file_text(const std::filesystem::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The starting point the sound tests vary: speakers current, volume at half, and no inputs at all.
audioipc::Sound two_outputs() {
    audioipc::Sound snap;
    snap.ok = snap.out_ok = true;
    snap.outputs = {{"alsa.speakers", "Speakers"}, {"bt.headset", "Headset"}};
    snap.output = "alsa.speakers";
    snap.out_volume = 0.5;
    return snap;
}

// `carry` hands the reading over to the message, and update has to free it whether it takes the
// reading or drops it. `gen` is the generation of the loop that asked.
Msg sound_read(audioipc::Sound snap, int gen) {
    return Msg{Sound_Read{carry(std::move(snap)), gen}};
}

}  // namespace

// ---- the reading loop ----

TEST(Live_Reads, APollAfterLeavingThePaneEndsTheLoop) {
    State s;
    s.pane = Pane::Network;
    said(update(s, Msg{Show{Pane::Network, 0}}));
    network_start(s);
    // Built while the pane is still shown, so it has the current generation. It is delivered only
    // after the pane has been left.
    Msg answer{Net_Read{carry(netipc::Net{.ok = true}), s.network.reads.gen}};
    said(update(s, Msg{Show{Pane::Sound, 0}}));
    EXPECT_EQ(said(update(s, answer)), "none") << "no next poll once the pane is gone";
    EXPECT_EQ(said(update(s, Msg{Net_Poll{s.network.reads.gen}})), "none");
    EXPECT_TRUE(s.network.loaded) << "the answer of the current generation is still taken";
}

TEST(Live_Reads, AReadStillOutWhenThePaneIsEnteredAgainIsWaitedForThenFreedUnread) {
    // Counted before anything is carried, so the check below compares against this number and
    // doesn't depend on what earlier tests in the process left behind.
    std::size_t held = carried_count();
    State s;
    s.pane = Pane::Sound;
    EXPECT_EQ(said(sound_start(s)), "job sound_read_job");
    // Leaving and coming back is done by setting the field. The second sound_start is what raises
    // the generation to 2, while the read of generation 1 is still marked as out.
    s.pane = Pane::Power;
    s.pane = Pane::Sound;
    EXPECT_EQ(said(sound_start(s)), "none") << "the first read hangs: no second thread";
    EXPECT_EQ(s.sound.reads.gen, 2);
    // The old reading names another output than the new one, so taking it by mistake would show in
    // the state.
    audioipc::Sound old = two_outputs();
    old.output = "bt.headset";
    EXPECT_EQ(said(update(s, sound_read(old, 1))), "job sound_read_job") << "the stale answer starts this generation's";
    EXPECT_FALSE(s.sound.loaded);
    EXPECT_EQ(carried_count(), held) << "the stale reading was freed";
    // Only an answer with the current generation is taken and sets the next poll. The stale one
    // above started a read at once, since nothing had been read yet for generation 2.
    EXPECT_EQ(said(update(s, sound_read(two_outputs(), 2))), "delay 1200 Sound_Poll{2}");
    EXPECT_EQ(s.sound.snap.output, "alsa.speakers");
}

TEST(Live_Reads, EachPaneAnswersItsOwnLoop) {
    State s;
    s.pane = Pane::Power;
    power_start(s);
    // The 1 is the generation after the first start on a new State.
    EXPECT_EQ(said(update(s, Msg{Power_Read{carry(poweripc::Power{.ok = true, .present = true}), 1}})),
              "delay 4000 Power_Poll{1}");
    EXPECT_TRUE(s.power.snap.present);
    s.pane = Pane::Notifications;
    notifs_start(s);
    EXPECT_EQ(said(update(s, Msg{Notif_State{{.ok = true, .dnd = true, .count = 2}, 1}})), "delay 2000 Notif_Poll{1}");
    EXPECT_TRUE(s.notifications.daemon.dnd);
    // This reading says do not disturb is off, but it has generation 0 while the loop is at 1. It
    // changes nothing and only causes a new read.
    EXPECT_EQ(said(update(s, Msg{Notif_State{{.ok = true}, 0}})), "job notifs_daemon_job");
    EXPECT_TRUE(s.notifications.daemon.dnd) << "an older generation's reading is dropped";
}

// ---- Sound ----

TEST(Sound_Update, AReadDuringADragIsDroppedAndTheReadAfterItsEndIsTaken) {
    State s;
    s.pane = Pane::Sound;
    sound_start(s);
    update(s, sound_read(two_outputs(), 1));
    // The first step of a drag starts the worker. No job runs in this test, so the worker stays
    // marked as busy and the later step starts no second one.
    EXPECT_EQ(said(update(s, Msg{Sound_Volume{.input = false, .value = 0.8f, .done = false}})), "job sound_volume_job");
    said(update(s, Msg{Sound_Poll{1}}));
    // This read still has the old volume of 0.5, as a daemon would report it in the middle of a
    // drag. Taking it would make the slider jump back.
    update(s, sound_read(two_outputs(), 1));
    EXPECT_FLOAT_EQ(float(s.sound.snap.out_volume), 0.8f) << "the slider isn't pulled back while held";
    EXPECT_EQ(said(update(s, Msg{Sound_Volume{.input = false, .value = 0.9f, .done = true}})), "none")
        << "a worker is already sending: the newest value waits in its slot";
    said(update(s, Msg{Sound_Poll{1}}));
    audioipc::Sound after = two_outputs();
    // The double 0.9 differs from the slider's 0.9f, which widens to about 0.89999998. The exact
    // check below therefore tells the reading from the value the slider had set itself.
    after.out_volume = 0.9;
    update(s, sound_read(after, 1));
    EXPECT_DOUBLE_EQ(s.sound.snap.out_volume, 0.9);
    EXPECT_FALSE(s.sound.holding);
    // The slots are shared with the worker's thread, so they are read under the same lock here,
    // even though no worker runs.
    std::lock_guard hold(s.sound.volumes->lock);
    EXPECT_EQ(s.sound.volumes->level[0], double(0.9f)) << "the newest value waits in its slot";
}

TEST(Sound_Update, VolumesAreClampedIntoTheirSlot) {
    struct Case {
        // NaN is the odd case: it compares false with both ends, so a plain clamp would let it
        // through. Here it has to come out as 0.
        float value;
        double stored;
    } cases[] = {{1.7f, 1}, {-0.2f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {0.25f, 0.25}};
    for (const Case& c : cases) {
        State s;
        said(update(s, Msg{Sound_Volume{.input = true, .value = c.value, .done = true}}));
        EXPECT_DOUBLE_EQ(s.sound.snap.in_volume, c.stored) << c.value;
        // Slot 1 belongs to the input and slot 0 to the output. A change of the microphone's
        // volume must leave the output's slot empty, or a worker would send a level nobody chose.
        EXPECT_EQ(s.sound.volumes->level[1], c.stored);
        EXPECT_FALSE(s.sound.volumes->level[0]);
    }
}

TEST(Sound_Update, ADevicePickActsOnlyOnTheListItWasMadeOver) {
    State s;
    s.sound.snap = two_outputs();
    // The key stands for the list as it was drawn. A pick brings it along, and it is held against
    // the key of the list at the time the message arrives.
    std::uint64_t shown = sound_devices_key(s.sound.snap, false);
    EXPECT_EQ(said(update(s, Msg{Sound_Device{.input = false, .index = 1, .shown = shown}})), "job sound_ask");
    // The key still matches here, so it is the range check alone that refuses the pick.
    EXPECT_EQ(said(update(s, Msg{Sound_Device{.input = false, .index = 2, .shown = shown}})), "none") << "past the end";
    // A reading in between put another device first: the pick stands for nothing now.
    std::swap(s.sound.snap.outputs[0], s.sound.snap.outputs[1]);
    // Index 1 is within the list, but it now names the speakers where the user saw the headset.
    // The changed key is what stops the wrong device from being chosen.
    EXPECT_EQ(said(update(s, Msg{Sound_Device{.input = false, .index = 1, .shown = shown}})), "none");
    EXPECT_EQ(said(update(s, Msg{Sound_Device{.input = true, .index = 0, .shown = shown}})), "none")
        << "the inputs are another list";
}

TEST(Sound_Update, TheMicrophoneModeIsTheFirstOtherModeWithAnInput) {
    State s;
    // A mode counts as having an input when its profile contains an input part. The first has one
    // but is already current, and the second has an output only.
    s.sound.snap.modes = {{"card0", "Built-in", "output:analog-stereo+input:analog-stereo", "Duplex", true},
                          {"card0", "Built-in", "output:hdmi-stereo", "HDMI", false}};
    EXPECT_EQ(said(update(s, Msg{Sound_Mic_Mode{}})), "none") << "only the current mode has an input";
    s.sound.snap.modes.push_back({"card0", "Built-in", "output:analog-stereo+input:mono", "Headset", false});
    EXPECT_EQ(said(update(s, Msg{Sound_Mic_Mode{}})), "job sound_ask");
    // There are three modes by now, so 3 is one past the end and -1 is before the start.
    EXPECT_EQ(said(update(s, Msg{Sound_Mode{3}})), "none");
    EXPECT_EQ(said(update(s, Msg{Sound_Mode{-1}})), "none");
}

TEST(Sound_Update, DeviceLabelsAndPercents) {
    audioipc::Sound snap = two_outputs();
    snap.outputs.push_back({"usb.dac", ""});
    snap.output = "usb.dac";
    std::vector<std::string> labels;
    // The labels come back through the last argument and the return value is the place of the
    // current device: "usb.dac" is third, so 2.
    EXPECT_EQ(sound_device_at(snap, false, labels), 2);
    EXPECT_EQ(labels, (std::vector<std::string>{"Speakers", "Headset", "usb.dac"})) << "a name without a description";
    // With no inputs the index is 0 and the list is emptied. The labels of the call before must
    // not remain in it, so the function refills the vector and doesn't append.
    EXPECT_EQ(sound_device_at(snap, true, labels), 0);
    EXPECT_TRUE(labels.empty());
    // Rounded to the nearest percent: 45.4 gives 45, 45.6 gives 46, and 0.4 gives 0.
    EXPECT_EQ(sound_percent(0.454), "45%");
    EXPECT_EQ(sound_percent(0.456), "46%");
    EXPECT_EQ(sound_percent(0.004), "0%");
}

// ---- Network ----

namespace {

// The order of the flags is easy to mix up in the tables below: saved, connected, then security,
// which is left out for an open network.
netipc::Network net(std::string name, int strength, bool saved, bool connected, bool security = false) {
    return {.name = std::move(name), .strength = strength, .security = security, .saved = saved, .connected = connected};
}

std::vector<std::string> names(const std::vector<netipc::Network>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n.name);
    return out;
}

}  // namespace

TEST(Network_Update, KnownAndNewNetworksAreSortedConnectedThenSavedThenStrongest) {
    netipc::Net n{.ok = true};
    // Among the saved ones, Home comes first at strength 40 because it is connected, then Office
    // at 80 before Library at 60. The others go by strength alone: 90, 55, 20.
    n.networks = {net("Cafe", 90, false, false), net("Home", 40, true, true),     net("Office", 80, true, false),
                  net("Library", 60, true, false), net("Street", 20, false, false), net("Airport", 55, false, false)};
    EXPECT_EQ(names(net_sorted(n, true)), (std::vector<std::string>{"Home", "Office", "Library"}));
    EXPECT_EQ(names(net_sorted(n, false)), (std::vector<std::string>{"Cafe", "Airport", "Street"}));
    EXPECT_TRUE(net_sorted(netipc::Net{}, true).empty());
}

TEST(Network_Update, RowDetails) {
    Network_Pane p;
    // The network being joined is matched by name, and "Connecting…" takes the place of "Saved"
    // when both would fit.
    p.connecting = "Joining";
    struct Case {
        netipc::Network n;
        const char* detail;
    } cases[] = {
        {net("A", 75, true, true, true), "Connected · Strong · Password needed"},
        {net("Joining", 74, true, false), "Connecting… · Good"},
        {net("Joining", 50, false, false, true), "Connecting… · Good · Password needed"},
        {net("B", 49, true, false), "Saved · Weak"},
        {net("C", 25, false, false), "Weak"},
        {net("D", 24, false, false, true), "Very weak · Password needed"},
        {net("E", 0, false, false), "Very weak"},
    };
    // The strengths sit on both sides of each limit: 75 is strong, 74 and 50 are good, 49 and 25
    // weak, 24 and below very weak. The state comes before the strength and the password note
    // last, where it shows for a connected network as well.
    for (const Case& c : cases) EXPECT_EQ(net_row_detail(p, c.n), c.detail) << c.n.name;
}

TEST(Network_Update, TunnelLines) {
    struct Case {
        netipc::Tunnel t;
        const char* line;
    } cases[] = {
        {{.kind = "wireguard", .state = "failed", .problem = "timeout", .managed = true},
         "WireGuard · it couldn't be reached"},
        {{.kind = "vpn", .state = "failed", .problem = "login", .managed = true}, "VPN · it wasn't allowed to log in"},
        {{.kind = "vpn", .state = "failed", .problem = "odd", .managed = true}, "VPN · it didn't connect"},
        {{.kind = "openvpn", .state = "on", .managed = false},
         "VPN · set up outside NetworkManager, so it can't be switched here"},
        {{.kind = "wireguard", .state = "connecting", .managed = true}, "WireGuard · connecting…"},
        {{.kind = "wireguard", .state = "ON", .managed = true}, "WireGuard · off"},
    };
    // A problem without words of its own falls back to "it didn't connect". A tunnel set up
    // elsewhere says so even while it is on, and states are matched exactly, so "ON" counts as
    // off.
    for (const Case& c : cases) EXPECT_EQ(net_tunnel_line(c.t), c.line);
}

TEST(Network_Update, AJoinFromTheDialogJoinsTheNetworkItsRowShowedEvenWhenTheListMovedUnderIt) {
    State s;
    s.pane = Pane::Network;
    s.network.snap = {.ok = true};
    // Sorted by strength, the second new network is Cafe Free. After the insertion below the
    // second is Neighbour, which needs a password, so a click that carried a row number would join
    // the wrong one.
    s.network.snap.networks = {net("Neighbour", 70, false, false, true), net("Cafe Free", 40, false, false)};
    s.network.joining = true;
    // What the dialog's second row sends, as drawn now.
    Msg click{Net_Connect{text_key(net_sorted(s.network.snap, false)[1].name), true}};
    // A reading before the click: a stronger open network is first now.
    s.network.snap.networks.insert(s.network.snap.networks.begin(), net("FREE-WIFI", 99, false, false));
    // The click carries a key made from the name, so it still finds Cafe Free in third place.
    EXPECT_EQ(said(update(s, click)), "job net_ask");
    EXPECT_EQ(s.network.connecting, "Cafe Free");
    // A join that is accepted also closes the dialog.
    EXPECT_FALSE(s.network.joining);
    // A row of the known list names nothing among the new ones.
    EXPECT_EQ(said(update(s, Msg{Net_Connect{text_key("Cafe Free"), false}})), "none");
    // A network that has dropped out of the list since the click is ignored, and nothing is asked
    // of the daemon.
    EXPECT_EQ(said(update(s, Msg{Net_Connect{text_key("Gone"), true}})), "none");
}

TEST(Network_Update, ConnectingLastsUntilAReadingShowsTheNetworkConnected) {
    State s;
    s.pane = Pane::Network;
    network_start(s);
    s.network.snap.networks = {net("Home", 60, true, false)};
    said(update(s, Msg{Net_Connect{text_key("Home"), false}}));
    netipc::Net in_range{.ok = true};
    in_range.networks = {net("Home", 60, true, false)};
    // This reading shows the network in range but not connected, so the row has to go on saying
    // that it is connecting.
    said(update(s, Msg{Net_Read{carry(in_range), 1}}));
    EXPECT_EQ(s.network.connecting, "Home");
    // The poll asks for the next read, and the answer below is then the reply to it. Both answers
    // have generation 1, as the pane was started once.
    said(update(s, Msg{Net_Poll{1}}));
    in_range.networks[0].connected = true;
    said(update(s, Msg{Net_Read{carry(in_range), 1}}));
    EXPECT_EQ(s.network.connecting, "");
}

TEST(Network_Update, ATunnelSwitchNamesItsTunnelById) {
    State s;
    // The messages carry a key made from the id, not the name the row shows. An id that isn't in
    // the list asks nothing.
    s.network.snap.tunnels = {{.id = "uuid-1", .name = "Work"}, {.id = "uuid-2", .name = "Home"}};
    EXPECT_EQ(said(update(s, Msg{Net_Tunnel{text_key("uuid-2"), true}})), "job net_ask");
    EXPECT_EQ(said(update(s, Msg{Net_Tunnel{text_key("uuid-3"), true}})), "none");
    EXPECT_EQ(said(update(s, Msg{Net_Add{false}})), "none") << "closing the dialog scans nothing";
    EXPECT_EQ(said(update(s, Msg{Net_Add{true}})), "job net_ask");
    EXPECT_TRUE(s.network.joining);
    EXPECT_EQ(said(update(s, Msg{Net_Wifi{false}})), "job net_ask");
    EXPECT_FALSE(s.network.snap.wifi_on);
}

// ---- Power ----

TEST(Power_Update, PowerConfIsReadIntoMinutesAndItsOwnWords) {
    struct Case {
        const char* text;
        // The file has seconds and the pane whole minutes. 125 becomes 2, and 30 becomes 1.
        // Hexadecimal is read too: 0x78 is 120 seconds, so 2. A negative number or one that can't
        // be read becomes 0.
        int screen_off, lock_after, sleep_after;
        bool lock_sleep;
        // A lid action the pane doesn't know counts as choice 0, the same as none at all. The
        // battery level is kept within 0 to 100, so 150 gives 100 and -3 gives 0, while a word in
        // place of a number gives the default of 15.
        int lid, batt_low;
    } cases[] = {
        {"", 0, 0, 0, true, 0, 15},
        {"dpms_timeout = 30\nlock_timeout = 125\nsuspend_timeout = -5\n", 1, 2, 0, true, 0, 15},
        {"dpms_timeout = abc\nlock_timeout = 0x78\nlock_before_sleep = on\n", 0, 2, 0, true, 0, 15},
        {"lock_before_sleep = later\n", 0, 0, 0, false, 0, 15},
        {"lock_before_sleep = yes\nlid_action = nothing\nbattery_low = 150\n", 0, 0, 0, true, 2, 100},
        {"lid_action = lock\nbattery_low = many\n", 0, 0, 0, true, 1, 15},
        {"lid_action = hibernate\nbattery_low = -3\n", 0, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new directory for each case, so no case reads the file of the one before.
        Config_Dir config;
        config.write("power.conf", c.text);
        State s;
        s.conf_dir = config.tanvo().string();
        power_load(s);
        EXPECT_EQ(s.power.screen_off, c.screen_off);
        EXPECT_EQ(s.power.lock_after, c.lock_after);
        EXPECT_EQ(s.power.sleep_after, c.sleep_after);
        EXPECT_EQ(s.power.lock_sleep, c.lock_sleep);
        EXPECT_EQ(s.power.lid, c.lid);
        EXPECT_EQ(s.power.batt_low, c.batt_low);
    }
}

TEST(Power_Update, AChoiceRewritesAllSixKeysKeepsTheNightLightAndStartsTheIdleDaemon) {
    Config_Dir config;
    testkit::Temp_Dir bin{"power-bin"};
    std::filesystem::path started = bin.path / "started";
    {
        // The stream has its own block so that it is flushed and closed before the script is run:
        // Linux refuses to execute a file that is still open for writing.
        std::ofstream f(bin.path / "tanvo-idle");
        f << "#!/bin/sh\necho run >> '" << started.string() << "'\n";
    }
    // A file made by ofstream has no execute permission, and without it the script couldn't be
    // started.
    std::filesystem::permissions(bin.path / "tanvo-idle", std::filesystem::perms::owner_all);
    // The test's directory goes in front, so this script is found before a tanvo-idle that is
    // installed on the machine.
    Env path("PATH", (bin.path.string() + ":" + std::getenv("PATH")).c_str());
    config.write("power.conf", "nightlight = auto\ndpms_timeout = 30\nlid_action = nothing\n");
    State s;
    s.conf_dir = config.tanvo().string();
    power_load(s);
    // The number is a place in the field's list of choices and not the value itself. Here 9 stands
    // for an hour, written as 3600 seconds, and the 2 for the battery below stands for 10 percent.
    said(update(s, Msg{Power_Set{Power_Field::Lock_After, 9}}));
    // Writing goes through the pane's own values, so the file's 30 seconds come back as 60 and
    // "nothing" as "ignore". Keys the file didn't have are added with the values in use, and the
    // night light's line stays as it was.
    EXPECT_EQ(file_text(config.tanvo() / "power.conf"),
              "nightlight = auto\ndpms_timeout = 60\nlock_timeout = 3600\nsuspend_timeout = 0\n"
              "lock_before_sleep = true\nlid_action = ignore\nbattery_low = 15\n");
    said(update(s, Msg{Power_Set{Power_Field::Batt_Low, 2}}));
    EXPECT_EQ(s.power.batt_low, 10);
    // The program is started without waiting for it to end, so its mark may come later than the
    // update. Two lines stand for the two choices made above.
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(started) == "run\nrun\n"; }, std::chrono::seconds(10)))
        << "tanvo-idle after each write";
}

TEST(Power_Update, DurationsAndTimeWords) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{29, "under a minute"}, {30, "1 minute"},   {89, "1 minute"},          {3569, "59 minutes"},
                 {3570, "1 hour"},       {5400, "1 hour 30 minutes"}, {7260, "2 hours 1 minute"}, {7200, "2 hours"}};
    // Seconds are rounded to the nearest minute before they are split into hours: 3569 gives 59
    // minutes, while 3570 gives 60 and so "1 hour". A part that is zero is left out, as 7200
    // shows.
    for (const Case& c : cases) EXPECT_EQ(power_duration(c.seconds), c.text) << c.seconds;
    // This one takes minutes and not seconds, so 60 is an hour.
    EXPECT_EQ(power_time_word(0), "no time at all");
    EXPECT_EQ(power_time_word(1), "a minute");
    EXPECT_EQ(power_time_word(60), "an hour");
    EXPECT_EQ(power_time_word(5), "5 minutes");
}

TEST(Power_Update, AProfileShowsAtOnceAndIsAskedOfTheDaemon) {
    State s;
    s.power.snap.profiles = {"power-saver", "balanced"};
    s.power.snap.profile = "balanced";
    // The message holds a place in the list of profiles: 0 is "power-saver", and with two profiles
    // 2 is past the end. The name is put into the snapshot straight away, before the daemon has
    // answered.
    EXPECT_EQ(said(update(s, Msg{Power_Profile{0}})), "job power_profile_job");
    EXPECT_EQ(s.power.snap.profile, "power-saver");
    EXPECT_EQ(said(update(s, Msg{Power_Profile{2}})), "none");
}

// ---- Notifications ----

TEST(Notifications_Update, ChoicesTakeTheNearestEndAndRewriteAllFourKeys) {
    Config_Dir config;
    config.write("notifications.conf", "# toasts\ntoast_ms = 800\noutput = DP-1\n");
    State s;
    s.conf_dir = config.tanvo().string();
    // Choices are places in a list here too, and one outside it takes the nearest end: -5 gives
    // the first time, 3000 ms, and 9 below gives the longest history, 1000.
    said(update(s, Msg{Notif_Set{Notif_Field::Time, -5}}));
    EXPECT_EQ(s.notifications.toast_ms, 3000);
    // The two keys the file didn't have are written with their defaults, 4 and 100. The comment
    // keeps its place at the top.
    EXPECT_EQ(file_text(config.tanvo() / "notifications.conf"),
              "# toasts\ntoast_ms = 3000\ntoast_max = 4\nhistory_max = 100\noutput = DP-1\n")
        << "the file's own screen is kept";
    said(update(s, Msg{Notif_Set{Notif_Field::Max, 3}}));
    EXPECT_EQ(s.notifications.toast_max, 6);
    said(update(s, Msg{Notif_Set{Notif_Field::History, 9}}));
    EXPECT_EQ(s.notifications.history_max, 1000);
    // Choice 0 is the automatic screen, written as "auto" in the file and held as an empty string
    // in the state. The connected screens are counted from 1.
    said(update(s, Msg{Notif_Screen{0}}));
    EXPECT_EQ(file_text(config.tanvo() / "notifications.conf"),
              "# toasts\ntoast_ms = 3000\ntoast_max = 6\nhistory_max = 1000\noutput = auto\n");
    s.windows.screens = {{.name = "HDMI-A-1", .make = "Acme", .model = "View", .serial = "7"}};
    said(update(s, Msg{Notif_Screen{1}}));
    // The token is worked out from the screen and the whole list of screens, so the test asks the
    // same function and doesn't spell out the text.
    EXPECT_EQ(s.notifications.output, screens::token(s.windows.screens[0], s.windows.screens));
    said(update(s, Msg{Notif_Screen{2}}));
    EXPECT_EQ(s.notifications.output, "") << "past the list: the main screen";
}

TEST(Notifications_Update, TheFileIsReadWithinItsRanges) {
    struct Case {
        const char* text;
        // Numbers that are out of range move to the nearest limit: 60000 ms to 30000, no toasts to
        // 1, a history of -3 to 0 and one of 200000 to 100000. A word in place of a number gives
        // the default, and 0x7d0 is read as 2000.
        int ms, max, history;
        const char* output;
    } cases[] = {
        {"", 5000, 4, 100, ""},
        {"toast_ms = 60000\ntoast_max = 0\nhistory_max = -3\noutput = auto\n", 30000, 1, 0, ""},
        {"toast_ms = 0x7d0\ntoast_max = many\nhistory_max = 200000\noutput = eDP-1\n", 2000, 4, 100000, "eDP-1"},
    };
    for (const Case& c : cases) {
        Config_Dir config;
        config.write("notifications.conf", c.text);
        State s;
        s.conf_dir = config.tanvo().string();
        // The message that the file has changed is what makes the pane read it again; nothing is
        // passed along with it.
        said(update(s, Msg{Notif_Changed{}}));
        EXPECT_EQ(s.notifications.toast_ms, c.ms) << c.text;
        EXPECT_EQ(s.notifications.toast_max, c.max) << c.text;
        EXPECT_EQ(s.notifications.history_max, c.history) << c.text;
        EXPECT_EQ(s.notifications.output, c.output) << c.text;
    }
}

TEST(Notifications_Update, DoNotDisturbShowsAtOnceEvenWithoutADaemon) {
    State s;
    EXPECT_EQ(said(update(s, Msg{Notif_Dnd{true}})), "job notifs_dnd_job");
    EXPECT_TRUE(s.notifications.daemon.dnd);
    // Only a reading can set `ok`. The switch moves at once, but the pane doesn't take that for an
    // answer from the daemon.
    EXPECT_FALSE(s.notifications.daemon.ok);
}
