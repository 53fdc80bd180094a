// Number fields through the run loop's dispatch: parsing, formatting in the locale's
// separator, stepping by keys and buttons within the range, and the commit on Enter and
// on leaving the field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace it;
namespace pf = platform;

namespace {

// Values are sent as tenths.
Msg changed(const Ev<float>& e) {
    // Rounding to the nearest tenth lets the tests compare ints exactly: 3.5 arrives as 35, and a
    // float product just under a whole number is not cut down to the one below.
    return Msg{int(std::lround(e.value * 10))};
}
const Handler<float> sent_tenths = handler_fn(changed);

// A "Size" field of 8..72 with step 1 over a button that takes the focus away; the
// application keeps the value it receives.
struct Number_Scene {
    vr::Event_Rig r;
    Node outer{}, other{};
    float value = 12, min = 8, max = 72;
    Number_Scene() {
        // Each build reads value, min and max afresh, so a test changes a member and calls build()
        // to show it. The lambda holds this, so the scene has to stay where it was constructed.
        r.view = [this](Ui& ui) {
            outer = number_input(ui, value, sent_tenths, min, max, {.label = "Size", .width = 200});
            other = button(ui, "Other", m(-1), {.key = 7});
        };
        r.build();
    }
    Spin_State& st() { return *spin_state(r.t(), outer); }
    std::string shown() { return std::string(text_view(st().text)); }
    Node button_of(std::uint64_t key) {
        for (Node c : vt::children(r.ui(), outer))
            if (node_get(r.t(), c)->key == key) return c;
        return no_node;
    }
    // What the application received since the last call (in tenths); it keeps the last.
    std::vector<int> take() {
        // Other's -1 is dropped, as it says nothing about the field. The last value received
        // becomes the next view's value, and the rebuild runs even when nothing came, so the field
        // is shown again from what the application holds.
        std::vector<int> got = r.msgs();
        std::erase(got, -1);
        if (!got.empty()) value = float(got.back()) / 10;
        r.build();
        return got;
    }
    void focus() {
        set_focus(r.ui(), st().field, true);
        r.turn();
    }
    void type(std::string_view s) {
        // With everything selected, the typed text replaces the old: "20" over "12" gives "20"
        // rather than a mix.
        text_input_select_all(r.ui(), st().field);
        r.text(s);
    }
};

}  // namespace

TEST(Number_Field, ParseTable) {
    struct Case {
        const char* text;
        float want;  // the current value (5) when the text is no number
    };
    const Case cases[] = {
        {" 3,5 ", 3.5f}, {"3.5", 3.5f}, {"1,234.5", 5}, {"abc", 5}, {"12abc", 5}, {"", 5},      {"  ", 5},
        {"-2", -2},      {"+7", 7},     {"1e2", 100},   {"nan", 5}, {"inf", 5},   {"1,2,3", 5}, {",5", 0.5f},
    };
    // A bare state without a view is enough for the parser. Its value of 5 is the fallback, so a 5
    // in the table means the text was refused: "1,234.5" has two separators and "12abc" has
    // trailing letters, while ",5" reads as 0.5.
    Spin_State st{std::pmr::polymorphic_allocator<>{}};
    st.value = 5;
    for (const Case& c : cases) {
        text_set(st.text, c.text);
        EXPECT_EQ(number_parse(st), c.want) << '"' << c.text << '"';
    }
}

TEST(Number_Field, KeysAndButtonsStepWithinTheRange) {
    struct Case {
        pf::Key key;
        bool shift;
        int want;  // in tenths; 0: nothing sent
    };
    // From 12, Up gives 13 (130) and Shift+Up takes ten steps to 22 (220). Shift+Down would reach
    // 2 and stops at the minimum, 8 (80).
    const Case cases[] = {
        {pf::Key::Up, false, 130},
        {pf::Key::Up, true, 220},
        {pf::Key::Down, true, 80},
        {pf::Key::Down, false, 110},
    };
    for (const Case& c : cases) {
        Number_Scene s;
        s.focus();
        pf::Mods mods;
        if (c.shift) mods.set(pf::Mod::Shift, true);
        s.r.key(c.key, mods);
        EXPECT_EQ(s.take(), std::vector<int>{c.want}) << int(c.key) << c.shift;
    }
    Number_Scene s;
    // One step above the minimum, so the first click on the minus button lands on 8 and take()
    // rebuilds with that value, which disables the button.
    s.value = 9;
    s.r.build();
    Node dec = s.button_of(0x5b01), inc = s.button_of(0x5b02);
    EXPECT_EQ(node_get(s.r.t(), dec)->access.name, "Decrease Size");
    s.r.click(s.r.centre(dec));
    EXPECT_EQ(s.take(), std::vector<int>{80});
    EXPECT_TRUE(node_has(s.r.t(), dec, Node_Flag::Disabled)) << "at the minimum";
    s.r.click(s.r.centre(dec));
    EXPECT_TRUE(s.take().empty());
    s.r.click(s.r.centre(inc));
    EXPECT_EQ(s.take(), std::vector<int>{90});
    EXPECT_EQ(s.shown(), "9");
}

TEST(Number_Field, EnterCommitsTheUnroundedValueAndShowsItFormatted) {
    Number_Scene s;
    // 3.5 lies below the scene's usual minimum of 8; lowering it keeps the range out of what is
    // tested here.
    s.min = 0;
    s.r.build();
    s.focus();
    s.type(" 3,5 ");
    EXPECT_TRUE(s.take().empty()) << "typing sends nothing";
    s.r.key(pf::Key::Enter);
    EXPECT_EQ(s.take(), std::vector<int>{35});
    EXPECT_EQ(s.shown(), "4") << "0 decimals: printed rounded";
    const Text_Input_State* is = text_input_state(s.r.t(), s.st().field);
    // One character, "4", is shown, so a full selection puts caret and anchor one apart, in either
    // direction.
    EXPECT_EQ(std::abs(is->caret - is->anchor), 1) << "the text is selected";
}

TEST(Number_Field, LeavingCommitsAndBadTextRestoresTheValue) {
    Number_Scene s;
    s.focus();
    s.type("20");
    set_focus(s.r.ui(), s.other, false);
    s.r.turn();
    EXPECT_EQ(s.take(), std::vector<int>{200});
    EXPECT_EQ(s.shown(), "20");

    s.focus();
    s.type("lots");
    set_focus(s.r.ui(), s.other, false);
    s.r.turn();
    EXPECT_TRUE(s.take().empty());
    EXPECT_EQ(s.shown(), "20");

    s.focus();
    // Mixed separators count as no number, so Enter sends nothing and puts back the 20 from the
    // first part.
    s.type("1,234.5");
    s.r.key(pf::Key::Enter);
    EXPECT_TRUE(s.take().empty());
    EXPECT_EQ(s.shown(), "20");

    s.type("500");
    s.r.key(pf::Key::Enter);
    EXPECT_EQ(s.take(), std::vector<int>{720}) << "clamped to the maximum";
}

TEST(Number_Field, EscapeRestoresAnEditAndIsOtherwisePassedOn) {
    Number_Scene s;
    s.focus();
    // Called directly because its result is the point here: true says the key was used, false
    // leaves it to whatever else handles Escape.
    EXPECT_FALSE(number_key(s.r.ui(), Key::Escape, {})) << "an unedited field leaves Escape to others";
    s.type("30");
    EXPECT_TRUE(number_key(s.r.ui(), Key::Escape, {}));
    EXPECT_EQ(s.shown(), "12");
    set_focus(s.r.ui(), s.other, false);
    s.r.turn();
    // Escape already put 12 back, so leaving the field finds no edit to commit.
    EXPECT_TRUE(s.take().empty());
}

TEST(Number_Field, TheApplicationsValueIsClampedAndFormattedInTheLocale) {
    Number_Scene s;
    s.value = 100;
    s.r.build();
    EXPECT_EQ(s.shown(), "72");
    vr::Event_Rig r;
    r.rt.locale.decimal = ",";
    Node n{};
    // The step of 0.5 needs one decimal to be shown, unlike the step of 1 elsewhere, whose values
    // print with none.
    r.view = [&](Ui& ui) { n = number_input(ui, 2.5f, sent_tenths, 0, 10, {.step = 0.5f, .label = "Gain"}); };
    r.build();
    EXPECT_EQ(text_view(spin_state(r.t(), n)->text), "2,5");
    EXPECT_EQ(number_format(r.ui(), 1, 2.5f), "2,5");
}
