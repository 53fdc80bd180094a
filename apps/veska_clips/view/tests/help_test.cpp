// The help window: topics found by every word of the search, the nothing-found line, the
// shortcuts page against the key map, F1 back to the last topic and the "Next" buttons.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_clips/palette/palette.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/veska_clips/view/help.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_clips::help_test {
namespace {

using testing::fresh;
using testing::send;

// Searches the way typing does: it sets the field's text, then sends the message that follows a
// keystroke. The search stays in `s` afterwards, which the test of the nothing-found page builds
// on. The titles come in the order help_found gives.
std::vector<std::string_view> titles_found(State& s, std::string_view search) {
    veska::text_set(s.help_text, search);
    send(s, msg::Help_Typed{});
    std::vector<std::string_view> out;
    for (std::int64_t i : help_found(s)) out.push_back(HELP_TOPICS[std::size_t(i)].title);
    return out;
}

// A plain second reading of the rule, to hold the search against. Title, steps and tip are joined
// with spaces so that no word arises across two of them. Only the topic's text is lower-cased, so
// `word` has to be given in lower case. It may match inside a longer word.
bool mentions(const Help_Topic& t, std::string_view word) {
    std::string all(t.title);
    for (std::string_view step : t.steps) (all += ' ') += step;
    (all += ' ') += t.tip;
    return ostel::ucd::lower_case(all).find(word) != std::string::npos;
}

TEST(Clips_Help, TheSearchFindsTopicsHoldingEveryWord) {
    // The count is fixed here because other checks lean on it: the empty search finds all 47, and
    // index 46 is the last topic.
    ASSERT_EQ(HELP_TOPICS.size(), 47u);
    for (const Help_Topic& t : HELP_TOPICS) {
        EXPECT_GE(t.steps.size(), 2u) << t.title;
        EXPECT_LE(t.steps.size(), 7u) << t.title;
    }
    State s = fresh();
    // In capitals, to show that case doesn't matter. The loop below then checks both ways: no
    // topic with the word is left out, and none without it gets in.
    const auto green = titles_found(s, "GREEN");
    EXPECT_NE(std::ranges::find(green, "Green screen"), green.end());
    for (const Help_Topic& t : HELP_TOPICS)
        EXPECT_EQ(std::ranges::find(green, t.title) != green.end(), mentions(t, "green")) << t.title;
    // A section's name is not searched: only topics that say the word themselves.
    for (std::string_view t : titles_found(s, "finishing"))
        EXPECT_TRUE(mentions(*std::ranges::find(HELP_TOPICS, t, &Help_Topic::title), "finishing")) << t;
    // The two words may stand apart and in different steps; what counts is that the topic holds
    // both.
    for (std::string_view t : titles_found(s, "zoom box")) {
        const Help_Topic& topic = *std::ranges::find(HELP_TOPICS, t, &Help_Topic::title);
        EXPECT_TRUE(mentions(topic, "zoom") && mentions(topic, "box")) << t;
    }
    // The loop above would also pass on an empty list.
    EXPECT_FALSE(titles_found(s, "zoom box").empty()) << "Zoom in on part of a clip holds both";
    EXPECT_EQ(titles_found(s, "").size(), 47u);
}

TEST(Clips_Help, NothingFoundStillOffersTheShortcuts) {
    State s = fresh();
    // -2 is the shortcuts page. The search that follows finds no topic but leaves this page open.
    send(s, msg::Help_Open{-2});
    titles_found(s, "xylophone");
    testing::Window w;
    // Has to be set before the build, so that the window draws the help and not the main view.
    w.ui.surface_tag = help_tag;
    w.build(s);
    EXPECT_TRUE(w.shows("Nothing about that: try other words, or Ctrl+K in Clips."));
    EXPECT_TRUE(w.shows("Keys"));
    const auto row = w.named("Keyboard shortcuts");
    ASSERT_TRUE(row);
    bool lit = false;
    // The highlight is a rectangle of its own, so it is matched to the row by having the same top
    // edge.
    for (const veska::Rect& r : w.filled(w.ui.tree.theme.color.primary_container)) lit |= r.y == row->y;
    EXPECT_TRUE(lit) << "the shortcuts page's row is lit";
    for (const Help_Shortcut& k : HELP_SHORTCUTS) EXPECT_TRUE(w.shows(k.what)) << k.what;
}

TEST(Clips_Help, TopicsLeadToTheNextAndTheLastHasNoNext) {
    State s = fresh();
    testing::Window w;
    w.ui.surface_tag = help_tag;
    // Topics are counted from 0, and the Next button carries the title of the one after.
    send(s, msg::Help_Open{32});
    w.build(s);
    EXPECT_TRUE(w.shows("1."));
    EXPECT_TRUE(w.shows("Hold Alt and press the arrow keys: it moves a pixel at a time (Alt and Shift: ten)."));
    EXPECT_TRUE(w.button("Next: Picture in picture, or one video over another"));
    send(s, msg::Help_Open{46});
    w.build(s);
    EXPECT_TRUE(w.shows("Watch it full screen"));
    bool next = false;
    w.each([&](const veska::Node_Data& d) {
        next |= d.access.role == veska::Role::Button && std::string_view(d.access.name).starts_with("Next:");
    });
    EXPECT_FALSE(next);
}

TEST(Clips_Help, F1OpensTheLastTopicRead) {
    State s = fresh();
    // Topic 12 is the one to remember. Neither the shortcuts page (-2) nor -1 is a topic, so
    // opening them must not replace it.
    send(s, msg::Help_Open{12});
    send(s, msg::Help_Open{-2});
    send(s, msg::Help_Open{-1});
    EXPECT_EQ(s.help, -1);
    // The key map is asked for only now, so that F1's binding is made from the state after those
    // three messages.
    for (Binding& b : key_map(s))
        if (b.keys == "F1") send(s, b.msg);
    EXPECT_EQ(s.help, 12);
}

// What the shortcuts page lists is what the key map binds.
TEST(Clips_Help, TheShortcutsPageListsTheMapsKeys) {
    State s = fresh();
    std::vector<std::string_view> bound;
    for (const Binding& b : key_map(s)) bound.push_back(b.keys);
    // The page shows signs where the map spells out names: ← is bound as Left. A key without a
    // sign passes through as it is.
    auto chord = [](std::string_view k) -> std::string {
        const std::pair<std::string_view, std::string_view> names[] = {
            {"\u2190", "Left"}, {"\u2192", "Right"}, {"\u2191", "Up"}, {"\u2193", "Down"}, {"+", "Plus"},
            {"\u2212", "Minus"}};
        for (const auto& [glyph, name] : names)
            if (k == glyph) return std::string(name);
        return std::string(k);
    };
    int checked = 0;
    for (const Help_Shortcut& k : HELP_SHORTCUTS) {
        // Entries with a spaced plus or with the wheel aren't plain chords to look up in the map.
        // "heel" matches the word with a capital or without.
        if (k.keys.find(" + ") != std::string_view::npos || k.keys.find("heel") != std::string_view::npos) continue;
        // One entry may list several keys, and each of them has to be bound.
        for (const std::string& alt : query_words(k.keys)) {
            // query_words lower-cases: the chords are compared without case.
            const std::string want = chord(alt);
            const bool found = std::ranges::any_of(bound, [&](std::string_view b) {
                return ostel::ucd::lower_case(b) == ostel::ucd::lower_case(want);
            });
            EXPECT_TRUE(found) << k.keys << ": " << want;
            ++checked;
        }
    }
    // Keeps the test from passing because nearly everything was skipped.
    EXPECT_GT(checked, 40);
}

}  // namespace
}  // namespace veska_clips
