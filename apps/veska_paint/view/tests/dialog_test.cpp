// The whole picture's dialogs on the run loop's view pass: in each, Enter (pressed away from
// its fields, which take Enter themselves) sends its primary button's message, and Escape
// the cancelling one, which closes it.
#include <gtest/gtest.h>

#include <functional>

#include "apps/veska_paint/view/tests/panel_rig.hpp"
#include "veska/testing/tree_texts.hpp"

using namespace veska_paint;

namespace dialog_test {
namespace {

// Whether the program's message `Inner` was sent, or, given `Outer`, its alternative `Inner`.
template <class Inner, class Outer = void>
bool sent(const std::vector<Msg>& msgs) {
    for (const Msg& m : msgs) {
        if constexpr (std::is_void_v<Outer>) {
            if (std::holds_alternative<Inner>(m)) return true;
        } else if (const auto* o = std::get_if<Outer>(&m); o && std::holds_alternative<Inner>(o->m)) {
            return true;
        }
    }
    return false;
}

struct Dialog_Case {
    const char* title;
    const char* still_text;  // a text of the dialog away from its fields
    std::function<void(State&)> open;
    bool (*primary)(const std::vector<Msg>&);
    bool (*cancel)(const std::vector<Msg>&);
    std::function<bool(const State&)> is_open;
};

TEST(Paint_Dialogs, EnterSendsThePrimaryButtonAndEscapeCancels) {
    const Dialog_Case cases[] = {
        {"New picture", "Colour depth", [](State& s) { update(s, msg::New_Picture{msg::New_Ask{}}); },
         sent<msg::New_Create>, sent<msg::New_Cancel, msg::New_Picture>,
         [](const State& s) { return s.new_open; }},
        {"Feather the selection", "pixels",
         [](State& s) {
             update(s, msg::Select_All{});
             update(s, msg::Image{msg::Feather_Ask{}});
         },
         sent<msg::Feather_Do, msg::Image>, sent<msg::Feather_Cancel, msg::Image>,
         [](const State& s) { return s.feather_open; }},
        {"Export", "Size", [](State& s) { update(s, msg::Export_Ask{Export_Kind::Png}); },
         sent<msg::Export_Go>, sent<msg::Export_Cancel>,
         [](const State& s) { return s.export_open; }},
    };
    for (const Dialog_Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (const bool enter : {true, false}) {
            Paint_View_Rig r(32, 24);
            c.open(r.s);
            ASSERT_TRUE(c.is_open(r.s));
            r.build();
            r.build();
            ASSERT_NE(veska_test::find_named(r.t(), c.title), veska::Node{});
            const veska::Node still = veska_test::find_named(r.t(), c.still_text);
            ASSERT_NE(still, veska::Node{});
            r.click(r.centre(still));
            r.ui().msgs.clear();
            r.key(enter ? platform::Key::Enter : platform::Key::Escape);
            std::vector<Msg> msgs;
            for (veska::Msg_Box& b : r.ui().msgs)
                if (Msg* m = veska::msg_get<Msg>(b)) msgs.push_back(*m);
            if (enter) {
                EXPECT_TRUE(c.primary(msgs)) << "Enter activates the primary button";
                EXPECT_FALSE(c.cancel(msgs));
            } else {
                EXPECT_TRUE(c.cancel(msgs)) << "Escape sends the cancelling message";
                EXPECT_FALSE(c.primary(msgs));
                for (Msg& m : msgs) update(r.s, std::move(m));
                EXPECT_FALSE(c.is_open(r.s)) << "and the dialog closes";
            }
        }
    }
}

}  // namespace

}  // namespace dialog_test
