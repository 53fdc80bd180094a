/*
 * Checks how the compositor's JSON reply becomes a list of outputs and how those outputs are then
 * named. The parsing tests show that a reply of the wrong overall shape is an error, while a bad
 * element is dropped and a bad field falls back to its default. The naming tests cover the label
 * shown to the user, the key written to files, and the way back from a key to a screen. The last
 * test covers refresh rates, which are held in millihertz.
 */
#include <gtest/gtest.h>

#include "apps/screens/outputs.hpp"

namespace {

using namespace screens;

// On a failed parse this records the failure and returns an empty list, so a caller's size check
// stops the test instead of an error being dereferenced.
std::vector<Output> parse(std::string_view json) {
    auto r = parse_outputs(json);
    EXPECT_TRUE(r.has_value()) << json;
    return r ? *r : std::vector<Output>{};
}

TEST(ScreensParse, WholeAndBrokenReplies) {
    EXPECT_TRUE(parse("[]").empty());
    // An object is valid JSON of the wrong shape and gets its own error; empty text counts as no
    // JSON at all.
    EXPECT_EQ(parse_outputs("{}").error(), Parse_Error::Not_Array);
    EXPECT_EQ(parse_outputs("not json").error(), Parse_Error::Not_Json);
    EXPECT_EQ(parse_outputs("").error(), Parse_Error::Not_Json);
}

TEST(ScreensParse, FieldsDefaultsAndDroppedElements) {
    auto outs = parse(R"([
      7,
      {"name":"","active":true},
      {"name":"DP-1","make":"Dell Inc.","model":"DELL U2720Q","serial":"7QK3","active":true,"primary":true,
       "focused":false,"scale":2,"transform":"90","rect":{"x":-1920.7,"y":0,"width":1920,"height":1080},
       "current_mode":{"width":3840,"height":2160,"refresh":59940},
       "modes":[{"width":3840,"height":2160,"refresh":60000},"junk",{"width":3840,"height":2160,"refresh":59940.9}],
       "mirror":{"kind":"screen","output":"HDMI-A-1"},"usable":{"x":0},"wallpaper":"w.png"},
      {"name":"HDMI-A-1","scale":"2","transform":"","rect":"no","mirror":false},
      {"name":"HDMI-A-2","mirror":{"kind":"output","output":7}},
      {"name":"HDMI-A-3","mirror":{"kind":"window","window":4}},
      {"name":"HDMI-A-4","mirror":{"kind":"elsewhere"}}
    ])");
    // Seven elements go in; the bare number and the one with an empty name are dropped. The check
    // must stop the test, since the lines below index up to outs[4].
    ASSERT_EQ(outs.size(), 5u);
    const Output& a = outs[0];
    EXPECT_EQ(a.name, "DP-1");
    EXPECT_EQ(a.make, "Dell Inc.");
    EXPECT_TRUE(a.active && a.primary && !a.focused);
    EXPECT_EQ(a.scale, 2.0);
    EXPECT_EQ(a.transform, "90");
    // Fractions are cut toward zero: -1920.7 becomes -1920, where rounding down would give -1921.
    EXPECT_EQ(a.rect, (Rect{-1920, 0, 1920, 1080}));
    EXPECT_EQ(a.mode, (Mode{3840, 2160, 59940}));
    // The string between the two modes is skipped without losing the one after it, whose 59940.9
    // is cut to 59940.
    ASSERT_EQ(a.modes.size(), 2u);
    EXPECT_EQ(a.modes[1].refresh, 59940);
    EXPECT_EQ(a.mirror, Mirror_Kind::Screen);
    EXPECT_EQ(a.mirror_of, "HDMI-A-1");
    EXPECT_EQ(a.wallpaper, "w.png");
    const Output& b = outs[1];
    EXPECT_EQ(b.wallpaper, "") << "none given";
    // The scale came as the string "2", and a value of the wrong type is not converted: the
    // default of 1 stays. The rect given as "no" likewise stays all zero.
    EXPECT_EQ(b.scale, 1.0);
    EXPECT_EQ(b.transform, "normal");
    EXPECT_EQ(b.rect, Rect{});
    EXPECT_EQ(b.mode, Mode{});
    EXPECT_FALSE(b.active);
    EXPECT_EQ(b.mirror, Mirror_Kind::None);
    // The kinds "screen" and "output" mean the same here. A source that is not a string leaves the
    // name empty but keeps the kind.
    EXPECT_EQ(outs[2].mirror, Mirror_Kind::Screen);
    EXPECT_EQ(outs[2].mirror_of, "");
    EXPECT_EQ(outs[3].mirror, Mirror_Kind::Window);
    EXPECT_EQ(outs[3].mirror_of, "");
    // An unknown kind counts as no mirroring.
    EXPECT_EQ(outs[4].mirror, Mirror_Kind::None);
}

TEST(ScreensNames, LabelsTokensAndResolving) {
    struct Case {
        const char* name;
        const char* make;
        const char* model;
        const char* serial;
        const char* label;
        const char* edid;
    };
    // The label is trimmed but the key is not, so "  LG TV  " gives "LG TV" and "~__LG_TV__~".
    // Replacement in the key goes byte by byte: É and è take two bytes each in UTF-8, so "Ébène"
    // becomes "__b__ne". With make, model and serial all empty, the connector name is used
    // unchanged.
    const Case cases[] = {
        {"eDP-1", "BOE", "NE135", "", "Built-in display", "BOE~NE135~"},
        {"eDP", "", "", "", "Built-in display", "eDP"},
        {"LVDS-1", "", "", "", "Built-in display", "LVDS-1"},
        {"DSI-1", "", "Panel", "", "Built-in display", "~Panel~"},
        {"LVD-1", "", "", "", "LVD-1", "LVD-1"},
        {"HDMI-A-1", "", "  LG TV  ", "", "LG TV", "~__LG_TV__~"},
        {"HDMI-A-2", " Goldstar ", "", "", "Goldstar", "_Goldstar_~~"},
        {"DP-3", "Dell Inc.", "DELL U2720Q", "7QK3", "DELL U2720Q", "Dell_Inc_~DELL_U2720Q~7QK3"},
        {"DP-4", "Ébène", "", "", "Ébène", "__b__ne~~"},
        {"DP-5", "", "", "", "DP-5", "DP-5"},
    };
    for (const Case& c : cases) {
        Output o{.name = c.name, .make = c.make, .model = c.model, .serial = c.serial};
        EXPECT_EQ(label(o), c.label) << c.name;
        EXPECT_EQ(edid_token(o), c.edid) << c.name;
    }

    // Twins are known by their connectors; a single one by its identification key, and so
    // it keeps its key on another connector.
    std::vector<Output> twins = {{.name = "DP-1", .make = "AOC", .model = "24G2", .serial = "1"},
                                 {.name = "DP-2", .make = "AOC", .model = "24G2", .serial = "1"},
                                 {.name = "HDMI-A-1", .make = "AOC", .model = "24G2", .serial = "2"},
                                 {.name = "DP-7"},
                                 {.name = "DP-8"}};
    // The first two share make, model and serial, so their identification keys would be equal and
    // could not tell them apart. The third differs by its serial alone, which is enough.
    EXPECT_EQ(token(twins[0], twins), "DP-1");
    EXPECT_EQ(token(twins[1], twins), "DP-2");
    EXPECT_EQ(token(twins[2], twins), "AOC~24G2~2");
    // Without any identification the connector name is all there is, even though DP-8 is just as
    // blank.
    EXPECT_EQ(token(twins[3], twins), "DP-7");
    std::vector<Output> moved = {{.name = "DP-9", .make = "AOC", .model = "24G2", .serial = "2"}};
    EXPECT_EQ(token(moved[0], moved), "AOC~24G2~2");

    // One resolver for connector names, stable keys and identification keys.
    EXPECT_EQ(resolve(twins, "HDMI-A-1"), 2u);
    EXPECT_EQ(resolve(twins, "AOC~24G2~2"), 2u);
    EXPECT_EQ(resolve(twins, "DP-2"), 1u);
    // The make and model fit three screens, but the serial does not: a partly fitting key finds
    // nothing.
    EXPECT_EQ(resolve(twins, "AOC~24G2~9"), std::nullopt);
    EXPECT_EQ(resolve(twins, ""), std::nullopt);
    // The result points into the list passed in, so it is good only while that list lives
    // unchanged.
    EXPECT_EQ(find(moved, "AOC~24G2~2"), &moved[0]);
}

TEST(ScreensRates, MillihertzTexts) {
    struct Case {
        // Whole rates are written without decimals and others with three digits in the text, so no
        // millihertz is lost. The label rounds to two digits: 23976 gives "23.976" and "23.98 Hz".
        std::int64_t mhz;
        const char* text;
        const char* label;
    } cases[] = {{60000, "60", "60 Hz"},           {59940, "59.940", "59.94 Hz"}, {59950, "59.950", "59.95 Hz"},
                 {143981, "143.981", "143.98 Hz"}, {23976, "23.976", "23.98 Hz"}, {1000, "1", "1 Hz"}};
    for (const Case& c : cases) {
        EXPECT_EQ(rate_text(c.mhz), c.text) << c.mhz;
        EXPECT_EQ(rate_label(c.mhz), c.label) << c.mhz;
    }
}

}  // namespace
