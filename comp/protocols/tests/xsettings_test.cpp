// The XSETTINGS manager's own rules: the settings.ini keys GTK has XSETTINGS names for, the
// serial that marks what changed, and the property's bytes.
#include "comp/protocols/xsettings.hpp"

#include <gtest/gtest.h>

#include <bit>

using namespace comp;

namespace xsettings_test {

using Value = std::variant<std::int32_t, std::string>;

// Drops each setting's serial, so the comparison covers only names and values, in the order the
// list holds them.
std::vector<std::pair<std::string, Value>> named(const std::vector<Xsetting>& list) {
    std::vector<std::pair<std::string, Value>> out;
    for (const Xsetting& x : list) out.emplace_back(x.name, x.value);
    return out;
}

TEST(Xsettings, GtkSettingsIniGivesTheNamesGtkReads) {
    struct Case {
        const char* ini;
        // Order counts here, as vectors compare element by element. An int literal becomes the
        // `std::int32_t` alternative and a quoted one the `std::string`, so a number returned as
        // text would not match.
        std::vector<std::pair<std::string, Value>> want;
    } cases[] = {
        // What the export writes.
        {"[Settings]\ngtk-application-prefer-dark-theme=0\ngtk-theme-name=Adwaita-dark\ngtk-icon-theme-name=Papirus\n"
         "gtk-font-name=Inter 11\ngtk-cursor-theme-name=Adwaita\ngtk-cursor-theme-size=24\ngtk-xft-antialias=1\n"
         "gtk-xft-hinting=1\ngtk-xft-hintstyle=hintslight\ngtk-xft-rgba=rgb\n"
         "gtk-decoration-layout=:minimize,maximize,close\ngtk-recent-files-enabled=0\n",
         {{"Net/ThemeName", "Adwaita-dark"},
          {"Net/IconThemeName", "Papirus"},
          {"Gtk/FontName", "Inter 11"},
          {"Gtk/CursorThemeName", "Adwaita"},
          {"Gtk/CursorThemeSize", 24},
          {"Xft/Antialias", 1},
          {"Xft/Hinting", 1},
          {"Xft/HintStyle", "hintslight"},
          {"Xft/RGBA", "rgb"},
          {"Gtk/DecorationLayout", ":minimize,maximize,close"},
          {"Gtk/RecentFilesEnabled", 0}}},
        // Another group's keys, a number that doesn't read, words for a yes, a key given twice.
        {"[Other]\ngtk-theme-name=Nope\n[Settings]\n# a note\ngtk-theme-name = First\ngtk-cursor-theme-size=big\n"
         "gtk-xft-antialias=true\ngtk-theme-name=Last\n",
         {{"Net/ThemeName", "Last"}, {"Xft/Antialias", 1}}},
        {"", {}},
    };
    // In the first case the dark-theme key yields no entry. In the second, "Last" is read after
    // the antialias key yet is expected ahead of it, in a single entry for the name.
    for (const Case& c : cases) EXPECT_EQ(named(xsettings_from_gtk_ini(c.ini)), c.want) << c.ini;
}

TEST(Xsettings, TheSerialRisesWithEachChangeAndMarksWhatChanged) {
    // Serials stay unset in the incoming list: `xsettings_update` is what assigns them.
    auto list = [](std::string theme, std::int32_t size) {
        return std::vector<Xsetting>{{.name = "Net/ThemeName", .value = theme},
                                     {.name = "Gtk/CursorThemeSize", .value = size}};
    };
    auto serials = [](const Xsettings& x) {
        std::vector<std::uint32_t> out;
        for (const Xsetting& s : x.list) out.push_back(s.serial);
        return out;
    };
    // One state runs through all the steps below, so each expected serial depends on the updates
    // before it.
    Xsettings x;
    ASSERT_TRUE(xsettings_update(x, list("Adwaita-dark", 24)));
    EXPECT_EQ(x.serial, 1u);
    EXPECT_EQ(serials(x), (std::vector<std::uint32_t>{1, 1}));
    // An equal list returns false and leaves the serial at 1.
    EXPECT_FALSE(xsettings_update(x, list("Adwaita-dark", 24)));
    EXPECT_EQ(x.serial, 1u);
    ASSERT_TRUE(xsettings_update(x, list("Adwaita", 24)));
    EXPECT_EQ(x.serial, 2u);
    // Only the theme changed, so it takes the new serial 2 while the cursor size keeps 1.
    EXPECT_EQ(serials(x), (std::vector<std::uint32_t>{2, 1}));
    // A setting that goes is a change too, one that stays keeps its serial.
    ASSERT_TRUE(xsettings_update(x, {{.name = "Gtk/CursorThemeSize", .value = 24}}));
    // The removed theme has no entry left to mark, so the rise from 2 to 3 is the only trace of
    // its going.
    EXPECT_EQ(x.serial, 3u);
    EXPECT_EQ(serials(x), (std::vector<std::uint32_t>{1}));
}

TEST(Xsettings, ThePropertyHoldsEachSettingPaddedToFourBytes) {
    if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the bytes below are little-endian";
    // The serials differ from one another, so writing the overall one in place of a setting's own
    // would show in the bytes.
    Xsettings x{.serial = 7,
                .list = {{.name = "Net/ThemeName", .value = "Adwaita-dark", .serial = 7},
                         {.name = "Gtk/CursorThemeSize", .value = 24, .serial = 3},
                         {.name = "Xft/RGBA", .value = "rgb", .serial = 5}}};
    using namespace std::string_literals;
    // The `s` suffix keeps the embedded zero bytes, where a plain literal would end at the first.
    // Lengths are stored without padding: "Net/ThemeName" is 13 bytes (0x0d) and gets three zeros
    // to reach 16, while "Adwaita-dark" is 12 (0x0c) and gets none. A setting starts with its
    // type, 1 for text and 0 for a number, and a number has no length field: 24 is just 0x18 after
    // the serial.
    const std::string want =
        "\0\0\0\0"s
        "\x07\0\0\0"s
        "\x03\0\0\0"s  // LSBFirst, serial 7, three settings
        "\x01\0\x0d\0"s
        "Net/ThemeName\0\0\0"s
        "\x07\0\0\0"s
        "\x0c\0\0\0"s
        "Adwaita-dark"s
        "\0\0\x13\0"s
        "Gtk/CursorThemeSize\0"s
        "\x03\0\0\0"s
        "\x18\0\0\0"s
        "\x01\0\x08\0"s
        "Xft/RGBA"s
        "\x05\0\0\0"s
        "\x03\0\0\0"s
        "rgb\0"s;
    EXPECT_EQ(xsettings_property(x), want);
}

}  // namespace xsettings_test
