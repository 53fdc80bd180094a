/*
 * Builds property dictionaries by hand and checks what btipc::read makes of them, with no bus or
 * daemon involved. Small helpers make the strings, the device structures and the dictionary, so
 * each case states just its values. One case gives well-formed properties with variants at several
 * depths, one gives members of the wrong type, and the last checks the words for kinds.
 */
#include "apps/btipc/btipc.hpp"

#include <gtest/gtest.h>

namespace {

using dbus::Value;

Value str(std::string s) {
    return Value(std::move(s));
}

Value device(std::string address, std::string name, std::string kind, bool paired, bool connected,
             std::uint8_t battery) {
    dbus::Struct s;
    // The order is the contract: device_of reads these six by position, from address at 0 to
    // battery at 5.
    s.fields = {str(std::move(address)), str(std::move(name)), str(std::move(kind)), Value(paired), Value(connected),
                Value(battery)};
    return Value(std::move(s));
}

dbus::Dict props(std::vector<std::pair<std::string, Value>> items) {
    dbus::Dict d{.key_sig = "s", .value_sig = "v"};
    // Every value gets a variant around it here, so one passed in as a variant ends up two deep.
    for (auto& [k, v] : items) d.entries.push_back({str(k), dbus::variant(std::move(v))});
    return d;
}

TEST(Btipc, ReadsTheDaemonsPropertiesThroughVariants) {
    dbus::Array list{.sig = "(sssbby)"};
    list.items.push_back(device("AA:BB:CC:DD:EE:01", "Buds", "audio-headset", true, true, 80));
    // This device sits in a variant inside the array while the first is bare; both must be read.
    list.items.push_back(dbus::variant(device("AA:BB:CC:DD:EE:02", "", "", false, false, 255)));
    btipc::Bt bt = btipc::read(props({{"Available", Value(true)},
                                      {"Powered", dbus::variant(Value(true))},
                                      {"Blocked", Value(std::string("no"))},  // not a boolean: false
                                      {"Discovering", Value(false)},
                                      {"Adapter", str("hci0")},
                                      {"Devices", Value(std::move(list))}}));
    EXPECT_TRUE(bt.ok);
    EXPECT_TRUE(bt.available);
    EXPECT_TRUE(bt.powered);
    EXPECT_FALSE(bt.blocked);
    // An assertion that stops the test, as the lines below index into devices.
    ASSERT_EQ(bt.devices.size(), 2u);
    EXPECT_EQ(bt.devices[0].address, "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(bt.devices[0].name, "Buds");
    EXPECT_EQ(bt.devices[0].kind, "audio-headset");
    EXPECT_TRUE(bt.devices[0].paired && bt.devices[0].connected);
    EXPECT_EQ(bt.devices[0].battery, 80);
    // 255 comes through unchanged; read does not turn it into a percentage.
    EXPECT_EQ(bt.devices[1].battery, 255);
    EXPECT_FALSE(bt.devices[1].paired);
}

TEST(Btipc, MembersOfAnotherTypeReadAsNothing) {
    dbus::Struct odd;
    // Name, paired and battery have the wrong type, while kind and connected between them are
    // right: a bad member must lose its own value and no other.
    odd.fields = {str("AA:BB:CC:DD:EE:03"), Value(std::int32_t(7)), str("phone"), str("yes"), Value(true),
                  Value(std::int32_t(50))};
    dbus::Array list{.sig = "(sisbsi)"};
    list.items.push_back(Value(std::move(odd)));
    list.items.push_back(str("not a structure"));
    btipc::Bt bt = btipc::read(props({{"Devices", Value(std::move(list))}}));
    // Two items went in; the bare string is dropped and the odd structure is kept.
    ASSERT_EQ(bt.devices.size(), 1u);
    EXPECT_EQ(bt.devices[0].name, "");
    EXPECT_FALSE(bt.devices[0].paired);
    EXPECT_TRUE(bt.devices[0].connected);
    EXPECT_EQ(bt.devices[0].battery, 0);
    // Available is absent from this dictionary, which reads as false.
    EXPECT_FALSE(bt.available);
}

TEST(Btipc, KindWords) {
    EXPECT_EQ(btipc::kind_word("audio-headphones"), "Headphones");
    EXPECT_EQ(btipc::kind_word("input-gaming"), "Game controller");
    EXPECT_EQ(btipc::kind_word("multimedia-player"), "Media player");
    // A capital letter is enough to miss the "phone" entry.
    EXPECT_EQ(btipc::kind_word("Phone"), "");
    EXPECT_EQ(btipc::kind_word(""), "");
}

}  // namespace
