// The recording, focus and remote chips as drawn from the chips' state: the running time,
// the phase of a focus cycle, and what a click on them sends.
#include <gtest/gtest.h>

#include "apps/tanvo_shell/applets/chip_views.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "apps/panelconf/panelconf.hpp"

#include <algorithm>
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "veska/input/input.hpp"

using namespace tanvo_shell;

namespace {

constexpr std::int64_t sec = 1'000'000'000;

}  // namespace

TEST(RecordingChip, TheRunningTimeAndItsDescription) {
    struct Case {
        std::int64_t elapsed;  // seconds; negative: started in the future
        bool vertical, stopping;
        const char* text;
        const char* about;  // the part of the description after "recording the screen, "
    } cases[] = {
        {59, false, false, "REC 0:59", "about a minute so far"},
        {59, true, false, "0:59", "about a minute so far"},
        {3600, false, false, "REC 1:00:00", "about 60 minutes so far"},
        {29, false, false, "REC 0:29", "just started"},
        {30, false, false, "REC 0:30", "about a minute so far"},
        {90, false, false, "REC 1:30", "about 2 minutes so far"},
        {149, false, false, "REC 2:29", "about 2 minutes so far"},
        {-40, false, false, "REC 0:00", "just started"},
        {10, false, true, "Stopping", "just started"},
    };
    for (const Case& c : cases) {
        Chips chips;
        chips.rec_pid = 42;
        chips.rec_started = 1'700'000'000 * sec;
        chips.rec_stopping = c.stopping;
        Chip_Texts t = rec_texts(chips, chips.rec_started + c.elapsed * sec + sec / 2, c.vertical);
        EXPECT_EQ(t.text, c.text) << c.elapsed;
        EXPECT_EQ(t.describe, "recording the screen, " + std::string(c.about) + ", click to stop") << c.elapsed;
    }
}

TEST(FocusChip, ThePhaseOfTheCycleAndTheTimeLeft) {
    focuscore::Loaded f;  // 25, 5 and 15 minutes, four focuses
    f.run = {focuscore::Run_State::Run, 1'000'000, 0, 0};
    const std::int64_t min = 60'000;
    struct Case {
        std::int64_t at;  // ms since the start
        bool vertical;
        const char* text;
        const char* describe;
    } cases[] = {
        {26 * min, false, "Break 4:00", "Focus: on a break, about 4 minutes left, click to open Focus"},
        {26 * min, true, "4:00", "Focus: on a break, about 4 minutes left, click to open Focus"},
        {115 * min, false, "Break 15:00", "Focus: on a break, about 15 minutes left, click to open Focus"},
        {130 * min, false, "25:00", "Focus: focusing, about 25 minutes left, click to open Focus"},
        {1, false, "25:00", "Focus: focusing, about 25 minutes left, click to open Focus"},
        {10 * min + 500, false, "15:00", "Focus: focusing, about 15 minutes left, click to open Focus"},
    };
    for (const Case& c : cases) {
        auto now = focus_now(f, f.run.started + c.at);
        ASSERT_TRUE(now);
        Chip_Texts t = focus_texts(*now, c.vertical);
        EXPECT_EQ(t.text, c.text) << c.at;
        EXPECT_EQ(t.describe, c.describe) << c.at;
    }
    // Paused after 3 minutes, 7 minutes ago, with a minute paused before: the time stands.
    f.run = {focuscore::Run_State::Pause, 0, 1 * min, 4 * min};
    auto paused = focus_now(f, 11 * min);
    ASSERT_TRUE(paused);
    Chip_Texts t = focus_texts(*paused, false);
    EXPECT_EQ(t.text, "Paused");
    EXPECT_EQ(t.describe, "Focus: paused, about 22 minutes left, click to open Focus");
    f.run = {};
    EXPECT_FALSE(focus_now(f, 0)) << "no chip while stopped";
    // One focus of 50 minutes and a long break of 20: the cycle is the two.
    f.settings = {.focus_min = 50, .short_min = 10, .long_min = 20, .every = 1};
    f.run = {focuscore::Run_State::Run, 0, 0, 0};
    EXPECT_EQ(focus_texts(*focus_now(f, 60 * min), false).text, "Break 10:00");
    EXPECT_EQ(focus_texts(*focus_now(f, 70 * min), false).text, "50:00");
    // A count of a billion is read as 12 and answers at once: the long break after 12 phases.
    f = focuscore::parse("lengths = 25 5 15 1000000000\nrun = run 0 0 0\n");
    EXPECT_EQ(focus_texts(*focus_now(f, (12 * 25 + 11 * 5 + 1) * min), false).text, "Break 14:00");
}

TEST(StatusChips, TheRecordingChipStopsTheRecordingAndTheRemoteChipOpensItsPopover) {
    State s;
    s.chips.rec_pid = 42;
    s.chips.rec_started = 0;
    s.chips.remote_on = true;
    panelconf::Bar top = shelltest::bar("top", "edge = top\nend = recorder remote\n");
    veska::Ui ui;
    ui.surface_tag = 9;
    veska::build_begin(ui);
    recorder_view(s, ui, 0x100, bar_lane(top));
    remote_view(s, ui, top, 0x200, false);
    veska::build_close(ui);
    for (auto [key, want] : {std::pair{0x100u, Chip_Kind::Rec_Stop}, {0x200u, Chip_Kind::Remote_Toggle}}) {
        const veska::Node_Data* d = shelltest::find_key(ui, key);
        ASSERT_TRUE(d) << key;
        const veska::Msg_Box* box = veska::input_of(ui).click_msgs.find(shelltest::find_node(ui, key));
        ASSERT_TRUE(box) << key;
        const Msg* m = veska::msg_get<Msg>(*box);
        ASSERT_TRUE(m && std::holds_alternative<Chip_Event>(*m)) << key;
        EXPECT_EQ(std::get<Chip_Event>(*m).kind, want);
    }
}

// While someone is connected the remote chip shows once in every layout, whether or not the
// layout's bars hold it; with nobody connected it shows nowhere.
TEST(StatusChips, TheRemoteChipShowsOnceInEveryLayoutWhileSomeoneIsConnected) {
    for (std::size_t p = 0; p < panelconf::preset_count; ++p) {
        SCOPED_TRACE(panelconf::preset_titles[p]);
        for (bool connected : {true, false}) {
            State s;
            s.bars = panelconf::preset_bars(panelconf::Preset(p));
            s.chips.remote_on = connected;
            int chips = 0;
            for (std::size_t b = 0; b < s.bars.size(); ++b) {
                const panelconf::Bar& bar = s.bars[b];
                if (bar.style != panelconf::Style::Bar) continue;
                veska::Ui ui;
                ui.surface_tag = 9;
                veska::build_begin(ui);
                for (int z = 1; z <= 3; ++z)
                    zone(s, ui, bar, "", z, bar.zones[std::size_t(z - 1)], bar_lane(bar), int(b));
                veska::build_close(ui);
                // The chip's button (its label is a text of its own).
                auto walk = [&](auto& self, veska::Node n) -> void {
                    for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
                        if (!std::holds_alternative<veska::Text_Kind>(d->kind) && d->access.name == "Remote") ++chips;
                        self(self, d->first);
                    }
                };
                walk(walk, ui.tree.root);
            }
            EXPECT_EQ(chips, connected ? 1 : 0);
        }
    }
}
