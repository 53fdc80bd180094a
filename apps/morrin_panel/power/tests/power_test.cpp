// The power menu against python3-dbusmock's logind on a private system bus (the real
// busctl asks it; the power commands are stand-ins that log their calls), the battery from
// fixture trees of the power-supply and backlight folders, and the battery notices sent to
// a notification daemon on a private session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/morrin_panel/testing/shims.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;
using morrin_panel_test::Shims;

namespace {

// Parent folders are made first, so a fixture can name a deep path in one call. The stream is a
// temporary that closes at the end of the statement, so the text is on disk before the code under
// test reads it. A second call on the same file replaces its text, which the battery tests use to
// change a value midway.
void put(const std::filesystem::path& f, const std::string& text) {
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f) << text;
}

// ---- blockers as busctl gives them ----

std::string inhibitors_json(const std::string& rows) {
    // The rows become the elements of the one array inside "data", so the last row must not end in
    // a comma. Each row is what, who, why, mode, uid and pid. The raw string needs its own
    // delimiter because the signature's closing bracket is followed by a quote, which would end a
    // plain one.
    return R"j({"type":"a(ssssuu)","data":[[)j" + rows + "]]}";
}

TEST(PanelPowerBlockers, FromBusctlsAnswer) {
    std::string rows = R"(["sleep","Firefox","Playing video","block",1000,10],)"
                       R"(["shutdown:sleep","apt","Upgrading","block",0,11],)"
                       R"(["shutdown","Backup","","delay",1000,12],)"
                       R"(["sleep","Firefox","Playing video","block",1000,13],)"
                       R"(["idle","Screen","","block",1000,14],)"
                       R"(["sleep:shutdown","Writer","","block",1000,15],)"
                       R"(["sleepy","Odd","","block",1000,16],)"
                       R"(["sleep","Short"])";
    std::string json = inhibitors_json(rows);
    // The two Firefox rows differ only in their last number and give one entry, and the order is
    // that of first appearance. "shutdown:sleep" and "sleep:shutdown" both count, as the field is
    // a colon-separated list, but "sleepy" does not, since whole words are compared. Writer has no
    // reason and so no colon after its name, and the row with two fields is skipped.
    EXPECT_EQ(mp::blockers_in(json, "sleep"),
              (std::vector<std::string>{"Firefox: Playing video", "apt: Upgrading", "Writer"}));
    EXPECT_EQ(mp::blockers_in(json, "shutdown"), (std::vector<std::string>{"apt: Upgrading", "Writer"}))
        << "a delay inhibitor holds nothing back";
    // An answer that cannot be read gives an empty list, whether it is no JSON, JSON of another
    // shape, or cut off in the middle of a string.
    for (const char* bad : {"", "not json", R"({"data":[]})", R"({"data":[[]]})", R"([1,2])",
                            R"j({"type":"a(ssssuu)","data":[[["sleep","Cut)j"})
        EXPECT_TRUE(mp::blockers_in(bad, "sleep").empty()) << bad;
    EXPECT_TRUE(mp::blockers_in(json, "").empty()) << "lock asks nothing";
}

TEST(PanelPowerBlockers, CommandLines) {
    // The shell runs the loginctl half only when systemctl fails or is not there, so a reboot past
    // the inhibitors needs the flag on both halves.
    EXPECT_EQ(mp::power_command(mp::Power_Suspend, false), "systemctl suspend || loginctl suspend");
    EXPECT_EQ(mp::power_command(mp::Power_Reboot, true),
              "systemctl reboot --ignore-inhibitors || loginctl reboot --ignore-inhibitors");
    EXPECT_EQ(mp::power_command(mp::Power_Shut_Down, false), "systemctl poweroff || loginctl poweroff");
    // The flag for going past inhibitors changes nothing for Lock, which has a command of its own.
    EXPECT_EQ(mp::power_command(mp::Power_Lock, true), "tanvo-lock");
    EXPECT_EQ(mp::power_command(mp::Power_Log_Out, false), "") << "a compositor command";
    // A number that is no known action gives an empty command too.
    EXPECT_EQ(mp::power_command(9, false), "");
}

// ---- the menu with logind ----

struct PanelPowerMenu : ::testing::Test {
    // Members are destroyed from the bottom up, so the bus and its folder, which holds the logs of
    // logind and of the holder, must stay first in order to go last.
    testkit::Dbus_Session system;
    std::optional<testkit::Process> logind;
    // Empty until hold() is called, which is why TearDown checks it. TearDown also runs when SetUp
    // stops at a failed ASSERT.
    std::unique_ptr<testkit::Peer> holder;
    testkit::Env_Guard env;
    std::unique_ptr<Shims> shims;
    mp::Panel p;

    void SetUp() override {
        auto bus = testkit::start_dbus_system();
        ASSERT_TRUE(bus) << bus.error();
        system = std::move(*bus);
        auto mock = testkit::start_dbusmock({.address = system.address,
                                             .system = true,
                                             .name = "org.freedesktop.login1",
                                             .tmpl = "logind",
                                             .log = system.dir.path / "logind.log"});
        ASSERT_TRUE(mock) << mock.error();
        logind = std::move(*mock);
        // The real busctl finds the mock through this variable, so it has to be set before a
        // message makes the panel ask for blockers.
        env.set("DBUS_SYSTEM_BUS_ADDRESS", system.address);
        shims = std::make_unique<Shims>(std::initializer_list<const char*>{"systemctl", "loginctl", "notify-send", "tanvo-lock"});
        // At 0 power_tiles gives all five tiles, at 1 only three. The tests start from the five.
        p.power.live = 0;
    }
    void TearDown() override {
        if (holder) holder->end();
    }
    // Holds inhibitors ("what|who|why|mode") until the test ends.
    void hold(std::vector<std::string> specs) {
        // Each spec becomes an argument of its own after the bus address, so one peer process can
        // hold several inhibitors.
        std::vector<std::string> argv{
            "python3", (testkit::source_dir() / "apps/morrin_panel/power/tests/peers/inhibit.py").string(),
            system.address};
        argv.insert(argv.end(), specs.begin(), specs.end());
        holder = testkit::start_peer(argv, {}, system.dir.path / "holder.log");
        ASSERT_TRUE(holder);
        // The peer prints "held" once it is ready. Without this wait the panel could ask logind
        // too early, find no blocker and run the action at once.
        ASSERT_TRUE(holder->wait_output("held")) << holder->output();
    }
    // Messages go through the panel's own update, and its answer from logind is already in p when
    // it returns, so the tests read the state straight after. Kinds such as Power_Open or
    // Power_Confirm need no action and leave it at 0.
    void apply(mp::Kind k, int action = 0) { mp::update(p, 0, mp::Msg{.kind = k, .action = action}); }
};

TEST_F(PanelPowerMenu, SleepBlockerListedThenSuspendAnyway) {
    hold({"sleep|Firefox|Playing video|block", "sleep|Firefox|Playing video|block", "shutdown|Backup|Copying|delay"});
    apply(mp::Kind::Power_Open);
    apply(mp::Kind::Power_Select, mp::Power_Suspend);
    EXPECT_TRUE(p.power_open);
    // confirm holds the action that waits for an answer, and 0 when none does.
    EXPECT_EQ(p.power.confirm, mp::Power_Suspend) << "a blocker asks first";
    EXPECT_EQ(p.power.blockers, std::vector<std::string>{"Firefox: Playing video"}) << "listed once";
    apply(mp::Kind::Power_Confirm);
    // The command runs in a process of its own, so its call is waited for, unlike the panel's
    // state.
    ASSERT_TRUE(shims->wait_call("systemctl suspend --ignore-inhibitors")) << shims->calls();
    EXPECT_FALSE(p.power_open);
    EXPECT_EQ(p.power.checked, 0);
}

TEST_F(PanelPowerMenu, NothingBlocking) {
    hold({"shutdown|Backup|Copying|delay"});
    apply(mp::Kind::Power_Open);
    apply(mp::Kind::Power_Select, mp::Power_Lock);
    ASSERT_TRUE(shims->wait_call("tanvo-lock")) << "Lock runs at once";
    EXPECT_FALSE(p.power_open);

    apply(mp::Kind::Power_Open);
    apply(mp::Kind::Power_Select, mp::Power_Suspend);
    // The newline pins the end of the command: without it the line with --ignore-inhibitors would
    // match as well.
    ASSERT_TRUE(shims->wait_call("systemctl suspend\n")) << shims->calls();
    EXPECT_FALSE(p.power_open);

    // A shut down always asks once (the delay inhibitor is not listed), then runs plainly.
    apply(mp::Kind::Power_Open);
    apply(mp::Kind::Power_Select, mp::Power_Shut_Down);
    EXPECT_EQ(p.power.confirm, mp::Power_Shut_Down);
    EXPECT_TRUE(p.power.blockers.empty());
    // Cancel clears only the waiting action. The menu stays open, so the same tile can be chosen
    // again without a new Power_Open.
    apply(mp::Kind::Power_Cancel);
    EXPECT_EQ(p.power.confirm, 0);
    EXPECT_TRUE(p.power_open) << "Cancel goes back to the tiles";
    apply(mp::Kind::Power_Select, mp::Power_Shut_Down);
    apply(mp::Kind::Power_Confirm);
    ASSERT_TRUE(shims->wait_call("systemctl poweroff\n")) << shims->calls();
    EXPECT_EQ(shims->calls().find("--ignore-inhibitors"), std::string::npos) << shims->calls();
}

TEST_F(PanelPowerMenu, BlockerAppearingBeforeTheConfirmationAsksAgain) {
    apply(mp::Kind::Power_Open);
    apply(mp::Kind::Power_Select, mp::Power_Reboot);
    EXPECT_TRUE(p.power.blockers.empty());
    // The holder starts only after the tile was chosen, so the first look at logind found nothing.
    // Both specs name shutdown, the kind a reboot is checked against.
    hold({"shutdown:sleep|apt|Upgrading|block", "shutdown|Writer|Unsaved|block"});
    // Confirming asks logind again. As the list now holds blockers the user has not seen, nothing
    // runs and the question is put anew.
    apply(mp::Kind::Power_Confirm);
    EXPECT_TRUE(p.power_open) << "the menu comes back with the list";
    EXPECT_EQ(p.power.confirm, mp::Power_Reboot);
    EXPECT_EQ(p.power.blockers, (std::vector<std::string>{"apt: Upgrading", "Writer: Unsaved"}));
    EXPECT_EQ(shims->calls(), "");
    // This time the list was on show, so the confirmation counts as "anyway" and the command
    // carries the flag.
    apply(mp::Kind::Power_Confirm);
    ASSERT_TRUE(shims->wait_call("systemctl reboot --ignore-inhibitors")) << shims->calls();
}

TEST_F(PanelPowerMenu, DryRunNotifiesAndLiveSessionOffersThree) {
    p.power.dryrun = true;
    hold({"sleep|Firefox|Playing video|block"});
    apply(mp::Kind::Power_Open);
    apply(mp::Kind::Power_Select, mp::Power_Suspend);
    apply(mp::Kind::Power_Confirm);
    // "anyway" in the text shows that the dry run took the same way through the blocker list and
    // differs only in the last step.
    ASSERT_TRUE(shims->wait_call("notify-send Tanvo Power Suspend anyway (dry-run)")) << shims->calls();
    EXPECT_EQ(shims->calls().find("systemctl"), std::string::npos);

    EXPECT_EQ(mp::power_tiles(p).size(), 5u);
    p.power.live = 1;
    EXPECT_EQ(mp::power_tiles(p), (std::vector<int>{mp::Power_Log_Out, mp::Power_Reboot, mp::Power_Shut_Down}));
}

TEST_F(PanelPowerMenu, LauncherResults) {
    // "Reboot" waits in the power menu; "Lock Screen" locks at once.
    auto run = [&](int action) {
        // Builds a result list with a single system hit and runs index 0, as if the user had
        // chosen it in the open launcher.
        p.launcher_open = true;
        p.launcher.results.hits = {mp::Hit{.kind = mp::Hit_Kind::System}};
        p.launcher.results.hits[0].action = action;
        mp::run_hit(p, 0);
    };
    run(mp::Power_Reboot);
    EXPECT_FALSE(p.launcher_open);
    EXPECT_TRUE(p.power_open);
    EXPECT_EQ(p.power.confirm, mp::Power_Reboot);
    // Closed before the next run, so that power_open at the end tells about Lock alone.
    apply(mp::Kind::Power_Close);
    run(mp::Power_Lock);
    ASSERT_TRUE(shims->wait_call("tanvo-lock"));
    EXPECT_FALSE(p.launcher_open);
    EXPECT_FALSE(p.power_open);
    EXPECT_EQ(shims->calls().find("reboot"), std::string::npos) << shims->calls();
}

// ---- the battery ----

struct PanelBattery : ::testing::Test {
    testkit::Temp_Dir dir;
    mp::Panel p;
    void SetUp() override {
        // Both roots point into the temporary folder, so the machine's own battery and backlight
        // play no part. Only the power-supply folder is created; the backlight one stays absent
        // until a test writes to it.
        p.power.power_supply_root = (dir.path / "power_supply").string();
        p.power.backlight_root = (dir.path / "backlight").string();
        std::filesystem::create_directories(p.power.power_supply_root);
    }
    std::string bat(const char* name, std::initializer_list<std::pair<const char*, std::string>> files) {
        std::filesystem::path f = dir.path / "power_supply" / name;
        std::filesystem::create_directories(f);
        // Each value gets a newline, as the kernel's files have. An empty value therefore gives a
        // file that exists but holds only a newline.
        for (auto& [k, v] : files) put(f / k, v + "\n");
        return f.string();
    }
};

TEST_F(PanelBattery, FolderAndTimeLeft) {
    EXPECT_FALSE(mp::bat_dir(p)) << "no battery, no applet";
    // BAT0 exists but must be passed over in favour of BAT1, because a folder without a capacity
    // is not taken as the battery.
    std::filesystem::create_directories(dir.path / "power_supply/BAT0");  // without a capacity
    std::string b = bat("BAT1", {{"capacity", "62"},
                                 {"status", "Discharging"},
                                 {"energy_now", "30000000"},
                                 {"power_now", "15000000"},
                                 {"energy_full", "45000000"}});
    EXPECT_EQ(mp::bat_dir(p), b);
    // 30000000 / 15000000 is 2 hours until empty. Charging counts towards full instead: (45000000
    // - 30000000) / 15000000 is 1 hour.
    EXPECT_EQ(mp::bat_time_left(b, false), "2:00");
    EXPECT_EQ(mp::bat_time_left(b, true), "1:00");
    put(std::filesystem::path(b) / "power_now", "0\n");
    EXPECT_FALSE(mp::bat_time_left(b, false)) << "no rate, no estimate";

    // power_now is filled although energy_now is blank, so the rate must come from the same family
    // as the amount. 2000000 / 1600000 is 1.25 hours, or 1:15, while mixing in power_now would
    // give about 0:08. Charging has 4000000 - 2000000 to go and comes to 1:15 too.
    std::string c = bat("BAT2", {{"energy_now", ""},
                                 {"power_now", "15000000"},
                                 {"charge_now", "2000000"},
                                 {"current_now", "1600000"},
                                 {"charge_full", "4000000"}});
    EXPECT_EQ(mp::bat_time_left(c, false), "1:15") << "the charge files when energy_now is empty";
    EXPECT_EQ(mp::bat_time_left(c, true), "1:15");
    put(std::filesystem::path(c) / "charge_full", "");
    EXPECT_FALSE(mp::bat_time_left(c, true)) << "full unknown: nothing to charge towards";
}

TEST_F(PanelBattery, AppletLooks) {
    // The folder has no files at first, so no time can be worked out and the label is the
    // percentage alone.
    std::string b = bat("BAT0", {});
    struct Case {
        // The rows sit on both sides of the limits: the glyph changes between 14 and 15, and
        // danger covers 15 but not 16. Danger also needs a discharging battery, as 10 while
        // charging shows. The bolt stands for "Charging", "Not charging" and "Full", but not for
        // "Unknown".
        int capacity;
        const char* status;
        std::string_view glyph;
        bool bolt, danger;
    } cases[] = {{14, "Discharging", "\uf244", false, true},  {15, "Discharging", "\uf243", false, true},
                 {16, "Discharging", "\uf243", false, false}, {10, "Charging", "\uf244", true, false},
                 {35, "Not charging", "\uf242", true, false}, {60, "Full", "\uf241", true, false},
                 {90, "Unknown", "\uf240", false, false}};
    for (const Case& c : cases) {
        mp::Battery_Label l = mp::battery_label(b, {c.capacity, c.status});
        EXPECT_EQ(l.glyph, c.glyph) << c.capacity;
        EXPECT_EQ(l.bolt, c.bolt) << c.status;
        EXPECT_EQ(l.danger, c.danger) << c.capacity << " " << c.status;
        EXPECT_EQ(l.text, std::to_string(c.capacity) + "%");
    }
    put(std::filesystem::path(b) / "energy_now", "30000000");
    put(std::filesystem::path(b) / "power_now", "15000000");
    EXPECT_EQ(mp::battery_label(b, {40, "Discharging"}).text, "40% (2:00)");
    EXPECT_EQ(mp::battery_label(b, {40, "Not charging"}).text, "40%") << "plugged in: no time on the bar";
    EXPECT_EQ(mp::battery_status_line(b, {40, "Not charging"}), "40% · 2:00 remaining")
        << "the pop-up shows the reported discharge";
    // With no rate there is no time to show, and the line falls back to the status word.
    put(std::filesystem::path(b) / "power_now", "0");
    EXPECT_EQ(mp::battery_status_line(b, {40, "Not charging"}), "40% · Not charging");
}

TEST_F(PanelBattery, BrightnessAndProfile) {
    // The backlight folder does not exist yet, which has to read as no backlight.
    mp::brightness_refresh(p);
    EXPECT_FALSE(p.power.has_backlight);
    put(dir.path / "backlight/amdgpu_bl1/max_brightness", "200\n");
    put(dir.path / "backlight/amdgpu_bl1/brightness", "50\n");
    mp::brightness_refresh(p);
    EXPECT_TRUE(p.power.has_backlight);
    // The level is a share of the maximum: 50 / 200 is 0.25.
    EXPECT_FLOAT_EQ(p.power.brightness, 0.25f);

    Shims shims({"brightnessctl"});
    shims.add("powerprofilesctl", "[ \"$1\" = get ] && echo '  balanced  '");
    struct Case {
        // The percentage is cut, not rounded: 0.555 gives 55. It is then held between 2 and 100,
        // so 0 and -1 both give 2 and the slider cannot ask for a black screen. A level that is
        // not a number ends at 2 as well.
        float level;
        const char* percent;
    } cases[] = {{0.555f, "55%"}, {0.f, "2%"}, {-1.f, "2%"}, {2.f, "100%"}, {std::nanf(""), "2%"}};
    for (const Case& c : cases) {
        mp::update(p, 0, mp::Msg{.kind = mp::Kind::Brightness_Set, .brightness = c.level});
        EXPECT_TRUE(shims.wait_call(std::string("brightnessctl set ") + c.percent + "\n")) << c.level;
    }
    mp::profile_refresh(p);
    EXPECT_EQ(p.power.profile, "balanced");
    mp::update(p, 0, mp::Msg{.kind = mp::Kind::Profile_Set, .name = "power-saver"});
    EXPECT_EQ(p.power.profile, "power-saver") << "shown at once";
    EXPECT_TRUE(shims.wait_call("powerprofilesctl set power-saver"));
}

TEST(PanelBatteryNotices, Threshold) {
    struct Case {
        // No setting means 15, and 80 is capped at 50. Zero or less turns the notices off, which
        // is an empty optional and not a threshold of 0. "soon" is passed over and the later 0x1e
        // is read as hexadecimal, 16 + 14 = 30. Keys must match whole, so "battery_lowish" leaves
        // the default.
        const char* conf;
        std::optional<int> threshold;
    } cases[] = {{"", 15},
                 {"battery_low = 80\n", 50},
                 {"battery_low = 20\n", 20},
                 {"battery_low = 0\n", std::nullopt},
                 {"battery_low = -3\n", std::nullopt},
                 {"battery_low = soon\nbattery_low = 0x1e\n", 30},
                 {"=5\nbattery_lowish = 5\n", 15}};
    for (const Case& c : cases) EXPECT_EQ(mp::battery_threshold(c.conf), c.threshold) << c.conf;
}

TEST_F(PanelBattery, NoticesOncePerDischarge) {
    auto session = testkit::start_dbus_session();
    ASSERT_TRUE(session) << session.error();
    auto notifier = testkit::start_dbusmock({.address = session->address,
                                             .name = "org.freedesktop.Notifications",
                                             .tmpl = "notification_daemon",
                                             .log = dir.path / "notifier.out",
                                             .calls = dir.path / "notify.log"});
    ASSERT_TRUE(notifier) << notifier.error();
    testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", session->address);
    // Keeps the user's own power.conf out of the test. There is no file here yet, so the default
    // threshold of 15 applies and 14 is low.
    env.set("XDG_CONFIG_HOME", (dir.path / "config").string());
    auto notices = [&] {
        std::ifstream f(dir.path / "notify.log");
        std::string all(std::istreambuf_iterator<char>(f), {});
        return all;
    };
    // Counts in the whole log since the start, so the expected numbers below add up over the test.
    auto count = [&](const std::string& what) {
        std::string all = notices();
        std::size_t n = 0;
        for (std::size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
        return n;
    };
    std::string b = bat("BAT0", {{"capacity", "14"}, {"status", "Discharging"}});
    // The test brings its own clock. Each turn moves it on by 30000, enough for the next check to
    // be due, so no real time has to pass.
    std::int64_t now = 1;
    auto turn = [&](bool hosting = true) {
        now += 30000;
        mp::battery_check(p, now, hosting);
    };
    turn();
    ASSERT_TRUE(testkit::wait_for([&] { return count("Battery low") == 1; })) << notices();
    EXPECT_NE(notices().find("14% remaining."), std::string::npos) << notices();
    // Still 14% in the same discharge: this turn must add nothing, which the count of "Battery
    // low" further down confirms.
    turn();
    put(std::filesystem::path(b) / "capacity", "5\n");
    turn();
    ASSERT_TRUE(testkit::wait_for([&] { return count("critically low") == 1; })) << notices();
    EXPECT_NE(notices().find("5% remaining. Plug in now."), std::string::npos) << notices();
    turn();
    put(std::filesystem::path(b) / "status", "Charging\n");
    // The check has to see the battery charging once for the notices to be armed again. Without
    // this turn the status would seem never to have changed.
    turn();
    put(std::filesystem::path(b) / "status", "Discharging\n");
    // Gives the second critical notice a time to name: 30000000 / 15000000 is the 2:00 looked for
    // below.
    put(std::filesystem::path(b) / "energy_now", "30000000\n");
    put(std::filesystem::path(b) / "power_now", "15000000\n");
    turn();
    ASSERT_TRUE(testkit::wait_for([&] { return count("critically low") == 2; })) << "plugging in re-arms";
    EXPECT_NE(notices().find("5% remaining — about 2:00 left. Plug in now."), std::string::npos) << notices();
    EXPECT_EQ(count("Battery low"), 1u) << "a critical notice counts as the low one";

    // Off through power.conf; and only the hosting panel warns.
    put(dir.path / "config/tanvo/power.conf", "battery_low = 0\n");
    // Charging for one turn arms the notices again, so the silence after unplugging comes from the
    // setting and not from a notice already sent.
    put(std::filesystem::path(b) / "status", "Charging\n");
    turn();
    put(std::filesystem::path(b) / "status", "Discharging\n");
    turn();
    // Notices are on again and 5% is far below the capped 50, so only the false argument holds
    // this turn back.
    put(dir.path / "config/tanvo/power.conf", "battery_low = 80\n");
    turn(false);
    std::size_t before = notices().size();
    // Here the panel is the hosting one, but only 1000 has passed since the last turn.
    mp::battery_check(p, now + 1000, true);  // not due yet
    // Proving that nothing comes takes a wait that runs out: half a second in which a notice still
    // on its way would make the log grow.
    EXPECT_FALSE(testkit::wait_for([&] { return notices().size() > before; }, std::chrono::milliseconds(500)));
}

}  // namespace
