// The look's portal backend: appearance.conf read as the desktop reads it, answered through
// org.freedesktop.impl.portal.Settings, and a change of the file signalled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo-shelld/appearance.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace tanvo_shelld;
using namespace shelldtest;

namespace {

constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings = "org.freedesktop.impl.portal.Settings";

TEST(Appearance_Look, TheFileReadAsTheDesktopReadsIt) {
    // The accent expected whenever the text gives none or one that doesn't parse.
    const std::array<double, 3> green{0x4c / 255.0, 0xbf / 255.0, 0x73 / 255.0};
    // Each `want` is the colour scheme (1 dark, 2 light), the accent as fractions of 255, and the
    // contrast. `#3399ff` gives 0x33 / 255 = 0.2, 0x99 / 255 = 0.6 and 1.0. `theme` wins over
    // `dark` when both are set. `33aaz9` has a digit that isn't hexadecimal and `3399f` has only
    // five, so both keep the green.
    const struct {
        const char* text;
        Portal_Look want;
    } cases[] = {
        {"", {1, green, 0}},
        {"theme = light\n", {2, green, 0}},
        {"theme = dim\naccent = #3399ff\n", {1, {0x33 / 255.0, 0x99 / 255.0, 1.0}, 0}},
        {"theme = high-contrast\n", {1, green, 1}},
        {"dark = false\n", {2, green, 0}},
        {"dark = false\ntheme = dark\n", {1, green, 0}},
        {"accent = 33aaz9\n", {1, green, 0}},
        {"accent = 3399f\n", {1, green, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(portal_look_of(c.text), c.want) << c.text;
}

// The daemon isn't started at setup, so that the test can write appearance.conf first and see it
// read at start.
struct Appearance : Daemon_Test {
    Appearance() { start_at_setup = false; }
    std::uint32_t scheme() {
        Reply r = call(bus->bus, appearance_portal_name, portal_path, settings, "Read", "ss",
                       "org.freedesktop.appearance", "color-scheme");
        // 99 is no scheme the tests expect, so a failed call or a variant of another type than `u`
        // shows up as a mismatch.
        std::uint32_t v = 99;
        if (r.ok() && sd_bus_message_enter_container(r.m, 'v', "u") > 0) sd_bus_message_read(r.m, "u", &v);
        return v;
    }
};

TEST_F(Appearance, ThePortalBackendAnswersAndFollowsTheFile) {
    world->write_config("appearance.conf", "theme = light\naccent = 3399ff\n");
    daemon = world->start(options);
    ASSERT_TRUE(daemon);
    // Calls to the portal name can be answered only once the daemon owns it, hence the wait before
    // the first Read.
    ASSERT_TRUE(testkit::wait_for([&] { return bus->has_owner(appearance_portal_name); })) << daemon->log_text();
    EXPECT_EQ(scheme(), 2u);

    // ReadAll of the namespace: the three keys, the accent as three fractions.
    Reply all = call(bus->bus, appearance_portal_name, portal_path, settings, "ReadAll", "as", 1, "org.freedesktop.*");
    ASSERT_TRUE(all.ok()) << all.error_message();
    // The answer nests a dictionary of keys inside a dictionary of namespaces, so the containers
    // are entered from the outside in; only the first namespace is read.
    ASSERT_GT(sd_bus_message_enter_container(all.m, 'a', "{sa{sv}}"), 0);
    ASSERT_GT(sd_bus_message_enter_container(all.m, 'e', "sa{sv}"), 0);
    const char* ns = nullptr;
    sd_bus_message_read(all.m, "s", &ns);
    EXPECT_STREQ(ns, "org.freedesktop.appearance");
    ASSERT_GT(sd_bus_message_enter_container(all.m, 'a', "{sv}"), 0);
    std::vector<std::string> keys;
    double accent[3] = {};
    while (sd_bus_message_enter_container(all.m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(all.m, "s", &key);
        keys.push_back(key);
        // An accent of another type fails to enter and is skipped below, leaving the zeros in
        // `accent` for the checks after the loop to catch.
        if (keys.back() == "accent-color" && sd_bus_message_enter_container(all.m, 'v', "(ddd)") > 0) {
            sd_bus_message_read(all.m, "(ddd)", &accent[0], &accent[1], &accent[2]);
            sd_bus_message_exit_container(all.m);
        } else {
            sd_bus_message_skip(all.m, "v");
        }
        // sd-bus leaves a container only when its contents are used up, which is why every value
        // above is read or skipped.
        sd_bus_message_exit_container(all.m);
    }
    // Compared as a list, so a missing, extra or reordered key fails.
    EXPECT_EQ(keys, (std::vector<std::string>{"color-scheme", "accent-color", "contrast"}));
    EXPECT_DOUBLE_EQ(accent[0], 0x33 / 255.0);
    EXPECT_DOUBLE_EQ(accent[2], 1.0);
    Reply none = call(bus->bus, appearance_portal_name, portal_path, settings, "Read", "ss",
                      "org.gnome.desktop.interface", "gtk-theme");
    // A namespace the backend doesn't serve must get the portal's own error name, not an empty
    // value.
    EXPECT_EQ(none.error_name(), "org.freedesktop.portal.Error.NotFound");

    // The file rewritten as Settings writes it (a new file renamed over): the change is
    // signalled, the accent's too, and read back.
    Signals sig(*bus, std::string("type='signal',interface='") + settings + "',member='SettingChanged'");
    // The accent is the same as before and only the theme differs, so color-scheme, going from 2
    // to 1, is the one key to be signalled.
    world->write_config("appearance.conf.new", "theme = dark\naccent = 3399ff\n");
    std::filesystem::rename(world->config_home() / "tanvo/appearance.conf.new",
                            world->config_home() / "tanvo/appearance.conf");
    ASSERT_TRUE(sig.wait([](const std::vector<Signal>& s) { return !s.empty(); })) << daemon->log_text();
    ASSERT_EQ(sig.seen.size(), 1u) << "only what changed";
    EXPECT_EQ(sig.seen[0].args.at(0), "org.freedesktop.appearance");
    EXPECT_EQ(sig.seen[0].args.at(1), "color-scheme");
    EXPECT_EQ(scheme(), 1u);
}

}  // namespace
