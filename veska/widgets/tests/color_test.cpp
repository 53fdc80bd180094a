// The OKLCH colour picker: gamut mapping and hex codes against known values, and the
// picker through the run loop: the hex field's commit on leaving, greys keeping their
// hue, and the application hearing each change once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace it;
namespace pf = platform;

namespace {

// A colour is sent as its 0xRRGGBB code.
Msg sent(const Ev<Color>& e) {
    return Msg{int(std::strtol(color_hex(e.value).c_str() + 1, nullptr, 16))};
}
const Handler<Color> on_change = handler_fn(sent);

struct Picker_Scene {
    vr::Event_Rig r;
    Node picker{}, other{};
    Color color = rgb(0x3eba64);
    Picker_Scene() {
        r.view = [this](Ui& ui) {
            picker = color_picker(ui, color, on_change, "Accent", 300);
            other = button(ui, "Other", m(-1), {.key = 9});
        };
        r.build();
    }
    Picker_State& st() { return *picker_state(r.t(), picker); }
    std::string hex() { return std::string(text_view(st().hex)); }
    std::vector<int> take() {
        std::vector<int> got = r.msgs();
        std::erase(got, -1);
        if (!got.empty()) color = rgb(std::uint32_t(got.back()));
        r.build();
        return got;
    }
    void type_hex(std::string_view s) {
        set_focus(r.ui(), st().field, true);
        r.turn();
        text_input_select_all(r.ui(), st().field);
        r.text(s);
        set_focus(r.ui(), other, false);
        r.turn();
    }
};

}  // namespace

TEST(Color, OklchAndHexGoldenValues) {
    struct Case {
        Color c;
        const char* hex;
    };
    const Case cases[] = {
        {oklch(1, 0.2f, 30), "#fffefd"},  // out of gamut through every reduction, then clamped
        {oklch(0.7f, 0.37f, 150), "#3eba64"},
        {{1, 0.5f, 0, 1}, "#ffbc00"},
        {{2, -1, 0.5f, 0.2f}, "#ff00bc"},  // clamped first; alpha ignored
        {{0, 0, 0, 1}, "#000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(color_hex(c.c), c.hex);
}

TEST(Color_Picker, TheHexFieldCommitsOnLeavingAndRestoresBadText) {
    Picker_Scene s;
    EXPECT_EQ(s.hex(), "#3eba64");
    EXPECT_TRUE(s.take().empty()) << "the application's colour is not sent back";
    s.type_hex("#abc");
    EXPECT_EQ(s.take(), std::vector<int>{0xaabbcc});
    EXPECT_EQ(s.hex(), "#aabbcc");
    EXPECT_EQ(node_get(s.r.t(), s.st().swatch)->access.name, "#aabbcc");

    s.type_hex("not a colour");
    EXPECT_TRUE(s.take().empty());
    EXPECT_EQ(s.hex(), "#aabbcc");
}

TEST(Color_Picker, GreysKeepTheHueAndTheSlidersSendEachChangeOnce) {
    Picker_Scene s;
    float hue = s.st().h;
    EXPECT_GT(hue, 100);
    s.type_hex("#808080");
    EXPECT_EQ(s.take(), std::vector<int>{0x808080});
    EXPECT_EQ(s.st().h, hue);
    EXPECT_EQ(slider_state(s.r.t(), s.st().hue)->value, hue) << "the Hue slider stays where it was";

    // The application passes back the colour it was sent: nothing is converted again.
    float light = slider_state(s.r.t(), s.st().light)->value;
    s.r.build();
    EXPECT_EQ(slider_state(s.r.t(), s.st().light)->value, light);

    Node l = s.st().light;
    slider_set(s.r.ui(), l, 0.3f);
    slider_set(s.r.ui(), l, light);
    std::vector<int> got = s.take();
    ASSERT_EQ(got.size(), 2u) << "away and back: two changes";
    EXPECT_EQ(got[1], 0x808080);
    slider_commit(s.r.ui(), l);
    EXPECT_TRUE(s.take().empty()) << "the release sends nothing more";
}
