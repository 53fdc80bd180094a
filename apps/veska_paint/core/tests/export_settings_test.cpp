// The Export dialog's settings: each message sets its field, numbers held within range.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_paint/core/state.hpp"

using namespace veska_paint;

// One State serves all the cases, so each message lands on what the earlier ones left, and each
// check looks at only the field its own message sets. Numbers outside a range end on its nearest
// bound: scale 20 becomes 8, quality 3 becomes 1, matte 5 becomes 2. Kinds arrive as plain
// integers and are held the same way, so 9 gives Tiff and -3 gives Png.
TEST(Export_Settings, EachMessageSetsItsFieldWithinRange) {
    State s;
    struct Case {
        const char* what;
        msg::Export_Msg m;
        // A lambda that captures nothing converts to this plain function pointer, so a check can't
        // refer to locals of the test.
        bool (*check)(const Export_Options&);
    } cases[] = {
        {"scale 20", msg::Export_Scale{20}, [](const Export_Options& o) { return o.scale == 8; }},
        {"scale 0", msg::Export_Scale{0}, [](const Export_Options& o) { return o.scale == 0.01f; }},
        {"scale NaN", msg::Export_Scale{NAN}, [](const Export_Options& o) { return o.scale == 0.01f; }},
        {"scale 0.5", msg::Export_Scale{0.5f}, [](const Export_Options& o) { return o.scale == 0.5f; }},
        {"quality 0", msg::Export_Quality{0}, [](const Export_Options& o) { return o.quality == 0.01f; }},
        {"quality 3", msg::Export_Quality{3}, [](const Export_Options& o) { return o.quality == 1; }},
        {"matte 5", msg::Export_Matte{5}, [](const Export_Options& o) { return o.matte == 2; }},
        {"matte -1", msg::Export_Matte{-1}, [](const Export_Options& o) { return o.matte == 0; }},
        {"kind WebP", msg::Export_Kind_Set{2}, [](const Export_Options& o) { return o.kind == Export_Kind::Webp; }},
        {"kind 9", msg::Export_Kind_Set{9}, [](const Export_Options& o) { return o.kind == Export_Kind::Tiff; }},
        {"kind -3", msg::Export_Kind_Set{-3}, [](const Export_Options& o) { return o.kind == Export_Kind::Png; }},
        {"opaque", msg::Export_Transparent{false}, [](const Export_Options& o) { return !o.transparent; }},
        {"deep", msg::Export_Deep{true}, [](const Export_Options& o) { return o.deep; }},
        {"lossless", msg::Export_Lossless{true}, [](const Export_Options& o) { return o.lossless; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each setting travels inside Export_Set, so the wrapper's handling is tested along with
        // the field's.
        update(s, msg::Export_Set{c.m});
        EXPECT_TRUE(c.check(s.export_options));
    }
}
