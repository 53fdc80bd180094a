// dock.conf's pins as the launcher's item menu toggles them, two writers at once included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/morrin_panel/launcher/launcher.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;

namespace {

// Reads the whole file. A file that cannot be opened reads as an empty string.
std::string conf_text(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(PanelLauncherDockPins, ReadAndToggle) {
    EXPECT_FALSE(mp::parse_dock_conf("enabled = false").enabled);
    EXPECT_TRUE(mp::parse_dock_conf("enabled = off").enabled);
    EXPECT_TRUE(mp::parse_dock_conf("").enabled);

    testkit::Temp_Dir dir;
    auto path = dir.path / "dock.conf";
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // anything reads the file. The spaces and the empty entry in the list must vanish on parsing.
    std::ofstream(path) << "# the dock\nsize = 48\npins = a, b ,,c\npins_order = manual\n";
    EXPECT_EQ(mp::parse_dock_conf(conf_text(path)).pins, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(mp::dock_pin_toggle(path.string(), "b"));
    std::string text = conf_text(path);
    // The pins line is written anew without spaces or empty entries, while the lines around it
    // stay as they were.
    EXPECT_NE(text.find("pins = a,c\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# the dock\n"), std::string::npos);
    EXPECT_NE(text.find("size = 48\n"), std::string::npos);
    EXPECT_NE(text.find("pins_order = manual\n"), std::string::npos) << "a key that only begins with pins stays";
    // An id that is not in the list yet goes to its end.
    ASSERT_TRUE(mp::dock_pin_toggle(path.string(), "d"));
    EXPECT_EQ(mp::parse_dock_conf(conf_text(path)).pins, (std::vector<std::string>{"a", "c", "d"}));
    std::ofstream(path) << "pins = x,y,x\n";
    ASSERT_TRUE(mp::dock_pin_toggle(path.string(), "x"));
    EXPECT_EQ(mp::parse_dock_conf(conf_text(path)).pins, std::vector<std::string>{"y"}) << "both copies go";
    // A comma separates the pins, so an id holding one would read back as two pins. It is refused,
    // as is an empty id.
    EXPECT_FALSE(mp::dock_pin_toggle(path.string(), ""));
    EXPECT_FALSE(mp::dock_pin_toggle(path.string(), "a,b"));

    // A missing file is created with nothing but the pins line.
    auto fresh = dir.path / "new.conf";
    ASSERT_TRUE(mp::dock_pin_toggle(fresh.string(), "org.app"));
    EXPECT_EQ(conf_text(fresh), "pins = org.app\n");
}

// Two writers toggling their own pins at once: with the lock no change is lost, so each
// pin toggled an odd number of times is there and the other settings stay.
TEST(PanelLauncherDockPins, WritersAtOnceLoseNothing) {
    testkit::Temp_Dir dir;
    auto path = dir.path / "dock.conf";
    std::ofstream(path) << "size = 48\npins = keep\n";
    // The count must be odd: both pins start absent, so 41 toggles leave each present, while a
    // single lost toggle would leave it absent.
    constexpr int rounds = 41;
    auto writer = [&](std::string id) {
        for (int i = 0; i < rounds; ++i) EXPECT_TRUE(mp::dock_pin_toggle(path.string(), id));
    };
    std::thread a(writer, "panel.app"), b(writer, "dock.app");
    a.join();
    b.join();
    std::string text = conf_text(path);
    auto pins = mp::parse_dock_conf(text).pins;
    // Which writer adds its pin last is down to timing, so the order is evened out before
    // comparing.
    std::ranges::sort(pins);
    EXPECT_EQ(pins, (std::vector<std::string>{"dock.app", "keep", "panel.app"})) << text;
    EXPECT_NE(text.find("size = 48\n"), std::string::npos);
}

}  // namespace
