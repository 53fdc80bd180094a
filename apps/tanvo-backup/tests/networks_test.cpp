// The networks object: exported from a NetworkManager stand-in on a private system bus
// (which connections, which secrets, what is carried over from the previous backup) and
// read back by signature, with the values it refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "apps/tanvo-backup/networks.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace backuptool::test {
namespace {

// A plain copy for searching and for net_parse. It is for tests only, as the copy is an ordinary
// string.
std::string text_of(const Secret& s) {
    return std::string(s.begin(), s.end());
}

// A private system bus with a mocked NetworkManager on it, for as long as the object lives.
// Members go in reverse order, so peer is destroyed before the bus it is connected to. The params
// are JSON for the template, whose "scene" picks what it serves.
struct Nm {
    testkit::Dbus_Session bus;
    testkit::Process peer;
    testkit::Temp_Dir dir{"tanvo-nm"};
    explicit Nm(const std::string& params) {
        auto b = testkit::start_dbus_system();
        EXPECT_TRUE(b.has_value());
        bus = std::move(*b);
        auto p = testkit::start_dbusmock({.address = bus.address,
                                          .system = true,
                                          .name = "org.freedesktop.NetworkManager",
                                          .tmpl = (fixtures() / "nm_peer.py").string(),
                                          .parameters = params,
                                          .log = dir.path / "nm.log"});
        // A constructor can't use the ASSERT macros, as they return a value-less result from the
        // function, so a failed start is noted here and the test carries on without a peer.
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        if (p) peer = std::move(*p);
        // networks_export takes no address, so this variable is what leads it to the private bus.
        // It belongs to the whole process, which is why the destructor removes it again.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
    }
    ~Nm() { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
};

// The pointer leads into the list and holds only while the list is alive and unchanged. An id that
// isn't there gives null, which the callers below don't check.
const Net_Connection* by_id(const std::vector<Net_Connection>& list, std::string_view id) {
    for (const auto& c : list)
        if (c.id == id) return &c;
    return nullptr;
}

std::string str(const Net_Settings& s, const char* setting, const char* key) {
    return net_string(s, setting, key);
}

// The first export has nothing earlier to draw on, and the second is handed a previous object.
// Between them the JSON is checked both as text, for its form, and through net_parse, for its
// values.
TEST(NetworksExport, KeepsTheConnectionsAndSecretsANewInstallationNeeds) {
    Nm nm(R"({"scene": "export"})");
    Networks_Export out = networks_export("");
    const std::string json = text_of(out.json);
    ASSERT_FALSE(json.empty());
    // The object is written on a single line.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_TRUE(json.starts_with("{\"v\":1,\"connections\":[{\"id\":\"Home\""));
    // A connection whose secrets were refused is named here for the user, and is still exported.
    EXPECT_EQ(out.unread, "Office Wi-Fi");
    // Byte arrays as base64 pairs, names sorted by their bytes.
    EXPECT_NE(json.find("\"802-11-wireless\":{\"mac-address\":[\"ay\",\"AQIDBAUG\"],\"seen-bssids\":[\"as\",[\"aa:bb:"
                        "cc:dd:ee:ff\"]],"
                        "\"ssid\":[\"ay\",\"SG9tZU5ldA==\"]}"),
              std::string::npos)
        << json;
    // Sorted by bytes, a digit comes before a letter, so 802-11-wireless precedes connection.
    EXPECT_LT(json.find("\"802-11-wireless\""), json.find("\"connection\""));
    EXPECT_NE(json.find("\"addresses\":[\"aau\",[[167772161,24,0]]]"), std::string::npos) << json;

    auto list = net_parse(json);
    ASSERT_TRUE(list);
    std::vector<std::string> ids;
    for (const auto& c : *list) ids.push_back(c.id);
    // The connections themselves aren't sorted: they stay in the order they were served in.
    EXPECT_EQ(ids, (std::vector<std::string>{"Home", "Cafe", "Office Wi-Fi", "wg0", "Office", "Wired 802.1X"}));
    for (const auto& c : *list) EXPECT_FALSE(c.unreadable) << c.id;

    const auto* home = by_id(*list, "Home");
    EXPECT_EQ(str(home->secrets, "802-11-wireless-security", "psk"), "home-psk");
    EXPECT_TRUE(home->missing.empty());
    const auto* cafe = by_id(*list, "Cafe");  // the agent keeps it: nothing asked, nothing missing
    EXPECT_TRUE(cafe->secrets.empty());
    EXPECT_TRUE(cafe->missing.empty());
    // What is missing is noted by the setting's name, here the one whose secrets were refused, so
    // a later export knows what to look for.
    EXPECT_EQ(by_id(*list, "Office Wi-Fi")->missing, std::vector<std::string>{"802-11-wireless-security"});

    const auto* wg = by_id(*list, "wg0");
    EXPECT_EQ(str(wg->secrets, "wireguard", "private-key"), "WG-PRIVATE");
    // WireGuard's peers are a list of dictionaries, and the preshared keys are secrets inside it,
    // so the secrets carry a peers list of their own.
    const auto* peers = dbus::as<dbus::Array>(*net_get(wg->secrets, "wireguard", "peers"));
    ASSERT_TRUE(peers);
    ASSERT_EQ(peers->items.size(), 1u);  // PEER-B's preshared key is the agent's
    const auto& peer = std::get<dbus::Dict>(peers->items[0]);
    EXPECT_EQ(dbus::as_string(*dict_value(peer, "preshared-key")).value_or(""), "PSK-A");

    const auto* vpn = by_id(*list, "Office");
    // VPN secrets sit one level deeper than the others, in a dictionary called secrets within the
    // vpn setting.
    const auto* vs = dbus::as<dbus::Dict>(*net_get(vpn->secrets, "vpn", "secrets"));
    ASSERT_TRUE(vs);
    ASSERT_EQ(vs->entries.size(), 1u);
    EXPECT_EQ(dbus::as_string(*dict_value(*vs, "password")).value_or(""), "vpn-pass");
    EXPECT_EQ(str(by_id(*list, "Wired 802.1X")->secrets, "802-1x", "password"), "eap-pass");

    // The settings read back as they were given.
    const auto* ssid = net_get(home->settings, "802-11-wireless", "ssid");
    // The name of a wireless network is bytes and not a string, so it is compared as bytes turned
    // into text.
    ASSERT_TRUE(ssid && dbus::as_bytes(*ssid));
    EXPECT_EQ(std::string(dbus::as_bytes(*ssid)->begin(), dbus::as_bytes(*ssid)->end()), "HomeNet");
    EXPECT_EQ(*dbus::as<std::uint32_t>(*net_get(home->settings, "802-11-wireless-security", "psk-flags")), 0u);

    // A previous backup that had the refused secrets gives them to this one.
    const std::string earlier =
        R"({"v":1,"connections":[{"id":"Office Wi-Fi","uuid":"33333333-3333-3333-3333-333333333333","type":"802-11-wireless",
        "settings":{"connection":{"id":["s","Office Wi-Fi"]}},
        "secrets":{"802-11-wireless-security":{"psk":["s","from-before"]}}}]})";
    Networks_Export again = networks_export(earlier);
    // With the password filled in from the earlier object there is nothing left to tell the user
    // about.
    EXPECT_EQ(again.unread, "");
    auto list2 = net_parse(text_of(again.json));
    ASSERT_TRUE(list2);
    const auto* office = by_id(*list2, "Office Wi-Fi");
    EXPECT_TRUE(office->missing.empty());
    EXPECT_EQ(str(office->secrets, "802-11-wireless-security", "psk"), "from-before");
    // The member is left out altogether when nothing is missing, and not written as an empty list.
    EXPECT_EQ(text_of(again.json).find("\"missing\""), std::string::npos);
}

// A bus that can't be reached and a NetworkManager without connections look the same to the
// caller: empty JSON, and no object with an empty list.
TEST(NetworksExport, NoBusOrNoConnectionsGiveNoObject) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_TRUE(networks_export("").json.empty());
    {
        // This replaces the unreachable address with the private bus, and the end of the block
        // removes the variable.
        Nm nm(R"({"scene": "none"})");
        EXPECT_TRUE(networks_export("").json.empty());
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// One [SIGNATURE,VALUE] pair as the only key of a connection's settings.
std::optional<dbus::Value> read_pair(const std::string& pair) {
    auto list = net_parse(R"({"connections":[{"settings":{"s":{"k":)" + pair + "}}}]}");
    // A bad value doesn't make the whole read fail, it marks its connection as unreadable. Both
    // cases count as refused here.
    if (!list || list->size() != 1 || (*list)[0].unreadable) return std::nullopt;
    return *net_get((*list)[0].settings, "s", "k");
}

TEST(NetworksRead, ValuesByTheirSignature) {
    struct Case {
        const char* pair;
        bool ok;
    };
    // Whole numbers must fit their type, so u ends at 4294967295, and t stops at the largest
    // signed 64-bit number although the type goes further. A d takes 1, but an i doesn't take 1.0.
    // Bytes come only as base64, a struct needs exactly its number of fields, a signature must be
    // one complete type, and file descriptors are refused. The last rows show that JSON5 quotes,
    // trailing commas and hexadecimal are read.
    const Case cases[] = {
        {R"(["u",4294967295])", true},
        {R"(["u",4294967296])", false},
        {R"(["y",-1])", false},
        {R"(["n",-32768])", true},
        {R"(["t",18446744073709551615])", false},
        {R"(["t",9223372036854775807])", true},
        {R"(["i",1.0])", false},
        {R"(["d",1])", true},
        {R"(["b",1])", false},
        {R"(["ay","AAEC"])", true},
        {R"(["ay",[0,1,2]])", false},
        {R"(["aay",["AA==","AQI="]])", true},
        {R"(["a{sv}",[["mtu",["u",1400]]]])", true},
        {R"(["a{sv}",[["mtu"]]])", false},
        {R"j(["(ayuay)",["AA==",5,"AQ=="]])j", true},
        {R"j(["(ayuay)",["AA==",5]])j", false},
        {R"j(["(ayuay)",["AA==",5,"AQ==",1]])j", false},
        {R"j(["()",[]])j", false},
        {R"(["ss",["a","b"]])", false},
        {R"(["a{s",[]])", false},
        {R"(["h",3])", false},
        {R"(["v",["s","x"]])", true},
        {R"(["as",[]])", true},
        {R"(["s"])", false},
        {R"(['s', 'json5 quotes',])", true},
        {R"(["x",0x10])", true},
    };
    for (const auto& c : cases) EXPECT_EQ(read_pair(c.pair).has_value(), c.ok) << c.pair;
    // One character more than the 255 that D-Bus allows a signature.
    std::string long_sig(256, 's');
    EXPECT_FALSE(read_pair("[\"" + long_sig + "\",1]"));

    EXPECT_EQ(std::get<double>(*read_pair(R"(["d",1])")), 1.0);
    EXPECT_EQ(std::get<std::int16_t>(*read_pair(R"(["n",-32768])")), -32768);
    EXPECT_EQ(std::get<dbus::Bytes>(*read_pair(R"(["ay","AAEC"])")), (dbus::Bytes{0, 1, 2}));
    auto dict = std::get<dbus::Dict>(*read_pair(R"(["a{sv}",[["mtu",["u",1400]]]])"));
    ASSERT_EQ(dict.entries.size(), 1u);
    EXPECT_EQ(*dbus::as<std::uint32_t>(dict.entries[0].value), 1400u);
    // The entry still holds its Variant, so the type survives to be sent back over the bus, while
    // the as call in the check before looks through it.
    EXPECT_NE(std::get_if<dbus::Variant>(&dict.entries[0].value), nullptr);
    EXPECT_EQ(std::get<std::int64_t>(*read_pair(R"(["x",0x10])")), 16);

    // Nesting: 32 levels below the setting are read, 33 are not.
    auto nested = [](int arrays) {
        // For 2 this gives ["aas",[[]]]: the innermost list is empty, so only the signature and
        // the brackets count.
        std::string sig(std::size_t(arrays), 'a');
        std::string value;
        for (int i = 0; i < arrays; ++i) value += "[";
        for (int i = 0; i < arrays; ++i) value += "]";
        return "[\"" + sig + "s\"," + value + "]";
    };
    // 31 arrays and the string type inside them make 32 levels.
    EXPECT_TRUE(read_pair(nested(31)));
    EXPECT_FALSE(read_pair(nested(33)));
}

TEST(NetworksRead, ConnectionsThatDontReadAreKeptAndMarked) {
    auto list = net_parse(R"({"v":1,"connections":["skipped",
        {"id":"a","settings":{}},
        {"id":"b","settings":{"connection":{"id":["s","b"]}}},
        {"id":"c","settings":{"connection":{"id":["s","c"]}},"secrets":null,"missing":["vpn",3]},
        {"id":"d","settings":{"connection":{"id":["h",1]}}}]})");
    ASSERT_TRUE(list);
    // The bare string isn't an object and is dropped, while the four objects all stay, readable or
    // not.
    ASSERT_EQ(list->size(), 4u);
    EXPECT_TRUE((*list)[0].unreadable);  // no settings
    EXPECT_FALSE((*list)[1].unreadable);
    // A null in place of the secrets is no error, and the number in its missing list is passed
    // over.
    EXPECT_FALSE((*list)[2].unreadable);
    EXPECT_EQ((*list)[2].missing, std::vector<std::string>{"vpn"});
    // The file descriptor type can't be read, so the whole connection is marked, but it still
    // counts in the list.
    EXPECT_TRUE((*list)[3].unreadable);
    // Here there is no list to give at all: connections isn't an array, the top isn't an object,
    // or the text isn't JSON.
    EXPECT_FALSE(net_parse(R"({"connections":{}})"));
    EXPECT_FALSE(net_parse("[]"));
    EXPECT_FALSE(net_parse("{"));
    EXPECT_EQ(net_kind_words("bluetooth"), "bluetooth");
    EXPECT_EQ(net_kind_words("802-3-ethernet"), "wired");
}

TEST(NetworksWrite, ValuesItCantWriteLeaveTheConnectionOut) {
    // Each connection carries a single value and the same id, so what was left out shows in the
    // count and in the text.
    auto conn = [](dbus::Value v) {
        Net_Connection c;
        c.id = "x";
        c.settings["connection"]["k"] = std::move(v);
        return c;
    };
    std::vector<Net_Connection> list;
    list.push_back(conn(dbus::Value(0.5)));
    list.push_back(conn(dbus::Value(1e308)));
    list.push_back(conn(dbus::Value(std::numeric_limits<double>::infinity())));
    list.push_back(conn(dbus::Value(dbus::Unix_Fd(0))));
    list.push_back(conn(dbus::Value(std::nan(""))));
    const std::string json = text_of(networks_json(list));
    EXPECT_NE(json.find("[\"d\",0.5]"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"d\",1e+308]"), std::string::npos) << json;
    auto back = net_parse(json);
    ASSERT_TRUE(back);
    // Of the five, 0.5 and 1e308 are written. Infinity, the descriptor and the NaN have no form in
    // the JSON, and each takes its own connection out without harming the others.
    EXPECT_EQ(back->size(), 2u);
    // Given an empty list this still writes an object, unlike networks_export, which gives empty
    // JSON when there are no connections.
    EXPECT_EQ(text_of(networks_json({})), "{\"v\":1,\"connections\":[]}");
}

TEST(NetworksRead, SignatureLengths) {
    struct Case {
        const char* sig;
        std::size_t len;
    };
    // The length is that of the first complete type only, so a{sv}x gives 5 and ss gives 1. Zero
    // means there is none: an unfinished container, an empty struct, an unknown letter, or a
    // dictionary whose key is a container or variant. h is a valid type here, even though its
    // values are refused on reading.
    const Case cases[] = {{"s", 1}, {"ss", 1},  {"a{sv}x", 5}, {"(ayuay)", 7}, {"()", 0},
                          {"a", 0}, {"a{s", 0}, {"a{vs}", 0},  {"aay", 3},     {"h", 1},
                          {"", 0},  {"z", 0},   {"(s", 0},     {"a{s(uu)}", 8}};
    for (const auto& c : cases) EXPECT_EQ(sig_first(c.sig, 0), c.len) << c.sig;
    // The second argument to the function is the depth, and beyond 32 even a plain type is
    // refused.
    EXPECT_EQ(sig_first("s", 33), 0u);
}

}  // namespace
}  // namespace backuptool::test
