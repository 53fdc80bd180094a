// What the lock screen makes of the daemon's properties, and the cover files it opens.
#include <gtest/gtest.h>

#include "apps/veska_locker/status/status.hpp"

namespace veska_locker {
namespace {

// A GetAll dictionary: name → value, each value in a variant as the daemon sends it.
dbus::Dict props(std::vector<std::pair<std::string, dbus::Value>> entries) {
    dbus::Dict d;
    // Each key and value goes into one entry in the order given, with no merging of duplicates.
    // The parameter is taken by value, so its values can be moved into the variants.
    for (auto& [k, v] : entries) d.entries.push_back({dbus::Value(k), dbus::Value(dbus::Variant(std::move(v)))});
    return d;
}

TEST(Locker_Status, Battery) {
    struct Case {
        bool present;
        dbus::Value pct;
        std::string state;
        int battery;
        bool charging;
    } cases[] = {
        {true, dbus::Value(99.5), "discharging", 100, false},
        {true, dbus::Value(0.4), "charging", 0, true},
        {true, dbus::Value(150.0), "full", 100, true},
        {true, dbus::Value(std::uint32_t(80)), "pending-charge", 0, true},  // not a double
        {true, dbus::Value(50.0), "empty", 50, false},
        {false, dbus::Value(50.0), "charging", -1, false},
    };
    for (const Case& c : cases) {
        dbus::Dict p = props({{"BatteryPresent", dbus::Value(c.present)},
                              {"Percentage", c.pct},
                              {"BatteryState", dbus::Value(c.state)}});
        const Status s = status_read(&p, nullptr, nullptr, nullptr);
        EXPECT_EQ(s.battery, c.battery) << c.state;
        EXPECT_EQ(s.charging, c.charging) << c.state;
    }
    EXPECT_EQ(status_read(nullptr, nullptr, nullptr, nullptr), Status{}) << "nothing read: the defaults";
}

// The state is judged first: empty or "offline" means no network, whatever the other two entries
// say. After that a wired connection wins over a Wi-Fi name, and the name is passed on only for
// Wi-Fi. Connected with neither, as in the "limited" case, counts as wired.
TEST(Locker_Status, NetworkNotificationsAndMedia) {
    struct Net_Case {
        std::string state;
        bool wired;
        std::string wifi;
        Net net;
        std::string name;
    } nets[] = {
        {"", true, "home", Net::None, ""},      {"offline", true, "home", Net::None, ""},
        {"full", true, "home", Net::Wired, ""}, {"full", false, "home", Net::Wifi, "home"},
        {"limited", false, "", Net::Wired, ""},
    };
    for (const Net_Case& c : nets) {
        dbus::Dict n = props({{"State", dbus::Value(c.state)},
                              {"WiredConnected", dbus::Value(c.wired)},
                              {"WifiNetwork", dbus::Value(c.wifi)}});
        const Status s = status_read(nullptr, &n, nullptr, nullptr);
        EXPECT_EQ(s.net, c.net) << c.state << c.wired << c.wifi;
        EXPECT_EQ(s.net_name, c.name);
    }
    dbus::Dict notes = props({{"Count", dbus::Value(std::uint32_t(3))}});
    EXPECT_EQ(status_read(nullptr, nullptr, &notes, nullptr).notes, 3);
    // The type has to match as well as the name: the same 3 sent as a signed integer is not
    // converted and leaves the count at 0.
    dbus::Dict wrong = props({{"Count", dbus::Value(std::int32_t(3))}});
    EXPECT_EQ(status_read(nullptr, nullptr, &wrong, nullptr).notes, 0);

    // Only status and title vary between the cases. The dictionary has no entry about going back,
    // so can_prev has to stay at its default, false.
    auto media = [](std::string status, std::string title) {
        return props({{"Player", dbus::Value(std::string("mpris"))},
                      {"Status", dbus::Value(status)},
                      {"Title", dbus::Value(title)},
                      {"Artist", dbus::Value(std::string("Ada"))},
                      {"ArtUrl", dbus::Value(std::string("file:///c.png"))},
                      {"CanGoNext", dbus::Value(true)}});
    };
    dbus::Dict paused = media("Paused", "Song");
    Status s = status_read(nullptr, nullptr, nullptr, &paused);
    EXPECT_EQ(s.player, "mpris");
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.title, "Song");
    EXPECT_TRUE(s.can_next);
    EXPECT_FALSE(s.can_prev);
    // Either an empty title or a stopped player is enough to blank the player, title and cover.
    // The playing flag follows the status alone, so the first pair gives playing with no player
    // named.
    for (auto [status, title] : {std::pair{"Playing", ""}, std::pair{"Stopped", "Song"}}) {
        dbus::Dict m = media(status, title);
        s = status_read(nullptr, nullptr, nullptr, &m);
        EXPECT_EQ(s.player, "") << status;
        EXPECT_EQ(s.title, "");
        EXPECT_EQ(s.art_url, "");
        // The pair holds plain character pointers; the string_view makes this compare the text and
        // not the addresses.
        EXPECT_EQ(s.playing, std::string_view(status) == "Playing");
        EXPECT_TRUE(s.can_next) << "what was read of the buttons stays";
    }
}

// Escapes are decoded, so %20 becomes a space, while the cut-off "%2" stays as written. An escaped
// slash or zero byte refuses the whole URL: the one would add a path separator, the other would
// end the path early in a C call.
TEST(Locker_Status, CoverFiles) {
    EXPECT_EQ(cover_path("file:///music/a%20b.png"), "/music/a b.png");
    EXPECT_EQ(cover_path("file:///music/a%2"), "/music/a%2");
    EXPECT_EQ(cover_path("https://example.com/c.png"), std::nullopt);
    EXPECT_EQ(cover_path("file:///a%2Fb"), std::nullopt) << "no escape names another folder";
    EXPECT_EQ(cover_path("file:///a%00b"), std::nullopt);
    EXPECT_EQ(media_method(Media_Button::Previous), "Previous");
    EXPECT_EQ(media_method(Media_Button::Next), "Next");
    EXPECT_EQ(media_method(Media_Button::Play_Pause), "PlayPause");
}

}  // namespace
}  // namespace veska_locker
