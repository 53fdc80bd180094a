// Announcements of live regions as the program runs, registered with the real accessibility
// registry: two that come 10 ms apart go out a spacing apart, the later one sent when the
// loop's wait for it ends, in order and both.
#include <gtest/gtest.h>

#include "sys/atspi/testing/bus.hpp"
#include "testkit/env.hpp"
#include "veska/a11y/events.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/a11y_bridge.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace a11y_announce_test {

using namespace veska;
using veska_test::configure;
using veska_test::Fake;
namespace pf = platform;

namespace {

struct S {
    Text typed;
};
struct M {};
Cmd<M> upd(S&, M) {
    return {};
}

// A field, and two live regions: the first shows the field's first character, the second
// its second.
void view(S& s, Ui_Of<M> u) {
    Ui& ui = *u.core;
    std::string_view typed = text_view(s.typed);
    text_input(ui, {.value = &s.typed, .placeholder = "Sum", .focus = true, .key = 1});
    for (std::size_t i = 0; i < 2; ++i) {
        Node region = veska::text(ui, typed.size() > i ? typed.substr(i, 1) : " ", {.key = 2 + i});
        if (Node_Data* d = node_get(ui.tree, region)) d->access.live = Live::Polite;
    }
}

struct Said_At {
    std::string text;
    double at = 0;
};

}  // namespace

TEST(A11y_Announce, TwoAnnouncementsTenMillisecondsApartReachReadersASpacingApartInOrder) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Env_Guard env("AT_SPI_BUS_ADDRESS", bus->address);

    static double clock = 1000;
    static std::vector<A11y_Said> said;
    static std::vector<Said_At> heard;
    static Fake* fake = nullptr;
    static decltype(pf::Backend::pump) scripted = nullptr;
    clock = 1000;
    said.clear();
    heard.clear();
    Fake f;
    fake = &f;
    f.clock = &clock;
    // Two characters typed 10 ms apart, each into its own region.
    f.script = {{configure(1)}, {}, {pf::Ev_Text{pf::Surface(1), "7"}}, {pf::Ev_Text{pf::Surface(1), "3"}}};
    scripted = f.b.pump;
    // Each wait stamps what the turn before it said with the clock; the second character
    // comes 10 ms after the first, and the run ends once the clock has passed two seconds
    // more, or when it would wait for nothing.
    f.b.pump = [](pf::Backend& b, std::int32_t t) -> std::span<const pf::Event> {
        for (const A11y_Said& s : said)
            if (const auto* a = std::get_if<Said_Announce>(&s)) heard.push_back({a->text, clock});
        said.clear();
        if (fake->script.size() == 1) clock += 10;
        if (fake->script.empty() && (t < 0 || clock > 3000)) {
            fake->batch = {pf::Ev_Quit{}};
            return fake->batch;
        }
        return scripted(b, t);
    };
    a11y_listen(&said);
    App<S, M> app{.title = "announce", .update = upd, .view = view};
    Run_Hooks h{.backend = &f.b, .now_ms = [](void*) { return clock; }};
    h.draw = [](void*, Ui&, pf::Surface) { return true; };
    EXPECT_EQ(run(app, h), Error::None);
    a11y_listen(nullptr);

    ASSERT_EQ(heard.size(), 2u) << "both characters are said";
    EXPECT_EQ(heard[0].text, "7");
    EXPECT_EQ(heard[1].text, "3");
    const double gap = heard[1].at - heard[0].at;
    EXPECT_GE(gap, a11y_announce_spacing_ms);
    // Sent as the wait for it ends, not at a later wake-up.
    EXPECT_LE(gap, a11y_announce_spacing_ms + 1);
}

}  // namespace a11y_announce_test
