// What the cards, the bell and the pill draw, read from their procedures and from a built
// view: titles, clicks, icons, ages, the bell's description and the pill's texts.
#include "apps/tanvo_shell/notifs/notifs_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "veska/tree/tree.hpp"

namespace {

using namespace tanvo_shell;

// The title falls back from the summary to app_name and then to a fixed word. The fields are
// filled in the reverse of that order, so each new one has to win over the one before.
TEST(Notif_Cards, titles_clicks_and_icons) {
    State s;
    Notification n{.id = 3};
    EXPECT_EQ(notif_title(n), "Notification");
    n.app_name = "Mail";
    EXPECT_EQ(notif_title(n), "Mail");
    n.summary = "New mail";
    EXPECT_EQ(notif_title(n), "New mail");
    // On one line, each line break shown: the card's title line keeps every line.
    n.summary = "Build done\nin 3 min\r\nno errors\r";
    // Three marks for three breaks: "\r\n" counts as one, and a lone "\r" at the very end still
    // gets its mark.
    EXPECT_EQ(notif_title(n), "Build done\u23CEin 3 min\u23CEno errors\u23CE");
    n.summary = "New mail";

    // Only "default": the card invokes it; otherwise a toast opens, a list entry without a
    // known application is not clickable.
    n.actions = {"default", "", "reply", "Reply"};
    // The actions are pairs of an id and a label, and the click's index counts pairs, not strings:
    // "default" in the first pair gives 0, and behind "reply" it gives 1 although it is the third
    // string. An empty label doesn't keep it from being invoked. The last argument is true for a
    // toast and false for a list entry.
    auto c = notif_click(s, n, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, Notif_Kind::Action);
    EXPECT_EQ(c->index, 0);
    n.actions = {"reply", "Reply", "default", "Open"};
    EXPECT_EQ(notif_click(s, n, true)->index, 1);
    n.actions.clear();
    EXPECT_EQ(notif_click(s, n, true)->kind, Notif_Kind::Open);
    EXPECT_FALSE(notif_click(s, n, false));

    struct Case {
        const char* image;
        const char* icon;
        const char* want;
    };
    const Case icons[] = {
        {"file:///tmp/My%20Pictures/a.png", "mail", "/tmp/My Pictures/a.png"},
        {"", "mail-unread", "mail-unread"},
        {"file://", "", ""},
        {"file:///bad%zzescape", "", "/bad%zzescape"},
        {"file:///nul%00here", "", "/nul%00here"},
    };
    for (const Case& k : icons) {
        SCOPED_TRACE(k.image);
        n.image_path = k.image;
        n.app_icon = k.icon;
        EXPECT_EQ(notif_icon(s, n), k.want);
    }
}

// A question (a notification with buttons) shows its whole text in its toast and in the
// bell's list, however long the name in it; another body is cut at three lines.
TEST(Notif_Cards, a_questions_text_is_shown_whole) {
    // The cases that expect a cut rely on this text needing more than three lines both in the
    // toast and in the list. With a shorter name the body could fit, and those cases would fail.
    const std::string question = "Allow \u201c" + std::string(64, 'x') +
                                 "\u201d, of the support of hub.test, to view and control this computer?";
    struct Case {
        std::vector<std::string> actions;
        bool whole;
    };
    // An action other than "default" makes a notification a question. "default" alone, even
    // labelled "Open", doesn't, so that body is cut like one without any actions.
    const Case cases[] = {
        {{"allow", "Allow", "deny", "Deny"}, true},
        {{"default", "", "later", "Later"}, true},
        {{}, false},
        {{"default", "Open"}, false},
    };
    const std::vector<veska::Screen> screens = {shelltest::screen("A")};
    for (const Case& c : cases) {
        // The tag also picks the branch below: tag_toasts builds the whole toast surface, and 0
        // builds a single card as the list shows it.
        for (const std::uint64_t tag : {tag_toasts, std::uint64_t(0)}) {
            SCOPED_TRACE(testing::PrintToString(c.actions) + (tag ? " toast" : " list"));
            State s;
            s.notifications.push_back({.id = 7,
                                       .app_name = "Tanvo Remote",
                                       .summary = "Remote connection request",
                                       .body = question,
                                       .actions = c.actions,
                                       .urgency = 2});
            // The toast is tied to its notification by the id alone, so the two ids must be equal
            // for the card to have a text.
            s.toasts.push_back({.id = 7});
            veska::Ui ui;
            ui.surface_tag = tag;
            if (tag) {
                shelltest::build_view(s, ui, screens, {418, 720});
            } else {
                // The list's card on its own, at the width the bell's popover gives it.
                veska::build_begin(ui);
                notif_card(s, ui, s.notifications[0], 0, false, 99);
                veska::build_close(ui);
                veska::layout(ui, {370, 720});
            }
            const veska::Text_Kind* body = nullptr;
            // A lambda can't name itself, so it is handed in as self. The loop follows siblings
            // through next and the recursion goes down through first; a null from node_get ends a
            // level.
            auto walk = [&](auto& self, veska::Node n) -> void {
                for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
                    // str keeps the full text even where display holds a shortened one, so the
                    // body is found whether it was cut or not.
                    if (const auto* t = std::get_if<veska::Text_Kind>(&d->kind); t && std::string_view(t->str) == question)
                        body = t;
                    self(self, d->first);
                }
            };
            walk(walk, ui.tree.root);
            ASSERT_TRUE(body);
            // Cut, the text drawn is another, ending in an ellipsis.
            EXPECT_EQ(body->display.empty() || std::string_view(body->display) == question, c.whole)
                << std::string_view(body->display);
            EXPECT_FALSE(body->spills);
        }
    }
}

// A question whose body is far longer than the screen: its toast's card holds the body cut
// to the room left, the program's name and the buttons, and lies inside the surface, on a
// tall screen and on short ones.
TEST(Notif_Cards, a_long_questions_card_holds_its_name_and_buttons) {
    // Phrases of 33 letters are added until there are at least 16383: 497 of them make 16401, so
    // substr below gives the full length for both sizes.
    std::string words;
    while (words.size() < 16383) words += "settle the accounts of the fleet ";
    const std::size_t lengths[] = {3000, 16383};
    const float heights[] = {720, 400, 240};
    const std::vector<veska::Screen> screens = {shelltest::screen("A")};
    for (const std::size_t length : lengths) {
        for (const float h : heights) {
            SCOPED_TRACE(std::to_string(length) + " letters at " + std::to_string(int(h)));
            const std::string body = words.substr(0, length);
            State s;
            s.notifications.push_back({.id = 7,
                                       .app_name = "Ledger",
                                       .summary = "Close the year?",
                                       .body = body,
                                       .actions = {"close", "Close", "later", "Later"},
                                       .urgency = 2});
            s.toasts.push_back({.id = 7});
            veska::Ui ui;
            ui.surface_tag = tag_toasts;
            shelltest::build_view(s, ui, screens, {418, h});
            // The key starts from the notification's id: 7 times 2^24 plus 28739 is 117469251.
            // Changing the id above without changing it here would make the lookup fail.
            const veska::Node_Data* card = shelltest::find_key(ui, 7ull * (1ull << 24) + 28739);
            ASSERT_TRUE(card);
            const veska::Rect c = card->abs;
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.y + c.h, h + 0.5f);
            std::vector<std::string> seen;
            const veska::Text_Kind* cut = nullptr;
            auto walk = [&](auto& self, veska::Node n) -> void {
                for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
                    const veska::Rect r = d->abs;
                    EXPECT_TRUE(r.y >= c.y - 0.5f && r.y + r.h <= c.y + c.h + 0.5f)
                        << d->builder << " at " << r.y << "+" << r.h << " outside the card at " << c.y << "+" << c.h;
                    if (const auto* t = std::get_if<veska::Text_Kind>(&d->kind)) {
                        seen.emplace_back(t->str);
                        // A box inside the card isn't enough: text drawn taller than its own box
                        // would still run over what lies below it.
                        EXPECT_LE(t->drawn_h, r.h + 0.5f) << std::string_view(t->str).substr(0, 40);
                        if (std::string_view(t->str) == body) cut = t;
                    }
                    self(self, d->first);
                }
            };
            // The walk starts at the card's first child, because the loop also follows next:
            // started at the card itself, it would go on to the card's siblings and measure them
            // against the wrong box.
            walk(walk, card->first);
            ASSERT_TRUE(cut);
            // Even 3000 letters don't fit at a height of 720, so the ellipsis is expected in all
            // six combinations of length and height.
            EXPECT_TRUE(std::string_view(cut->display).ends_with("\u2026")) << std::string_view(cut->display);
            for (const char* want : {"Close the year?", "Ledger", "Close", "Later"})
                EXPECT_NE(std::ranges::find(seen, want), seen.end()) << want;
        }
    }
}

// Questions of every length around the one whose whole body just fits the screen without
// its buttons, and one long word: each card lies inside the surface and holds everything it
// draws, its program's name and its two buttons among it, the body whole or cut.
TEST(Notif_Cards, a_question_of_any_length_holds_its_name_and_buttons) {
    std::string words;
    while (words.size() < 4000) words += "settle the accounts of the fleet ";
    std::vector<std::string> bodies;
    // Steps of 40 letters from 1000 to 3000 give 51 bodies, so the lengths close to the point
    // where whole turns into cut are tried as well. The phrases above reach 4026 letters, enough
    // for the longest.
    for (std::size_t length = 1000; length <= 3000; length += 40) bodies.push_back(words.substr(0, length));
    // One word without a space offers no place to wrap between words, which puts the card's width
    // to the test as well as its height.
    bodies.push_back(std::string(16383, 'w'));
    const std::vector<veska::Screen> screens = {shelltest::screen("A")};
    for (const float h : {720.0f, 480.0f}) {
        for (const std::string& body : bodies) {
            SCOPED_TRACE(std::to_string(body.size()) + " letters at " + std::to_string(int(h)));
            State s;
            s.notifications.push_back({.id = 7,
                                       .app_name = "Ledger",
                                       .summary = "Close the year?",
                                       .body = body,
                                       .actions = {"close", "Close", "later", "Later"},
                                       .urgency = 2});
            s.toasts.push_back({.id = 7});
            veska::Ui ui;
            ui.surface_tag = tag_toasts;
            shelltest::build_view(s, ui, screens, {418, h});
            const veska::Node_Data* card = shelltest::find_key(ui, 7ull * (1ull << 24) + 28739);
            ASSERT_TRUE(card);
            const veska::Rect c = card->abs;
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.y + c.h, h + 0.5f);
            std::vector<std::string> seen;
            auto walk = [&](auto& self, veska::Node n) -> void {
                for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
                    const veska::Rect r = d->abs;
                    // Unlike the test above, this one also compares the right edges, since an
                    // unbroken word could leave the card sideways. The half unit allows for
                    // fractions in the layout.
                    EXPECT_TRUE(r.y >= c.y - 0.5f && r.y + r.h <= c.y + c.h + 0.5f && r.x + r.w <= c.x + c.w + 0.5f)
                        << d->builder << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h
                        << " outside the card at " << c.y << "+" << c.h;
                    if (const auto* t = std::get_if<veska::Text_Kind>(&d->kind)) {
                        seen.emplace_back(t->str);
                        EXPECT_LE(t->drawn_h, r.h + 0.5f) << std::string_view(t->str).substr(0, 40);
                    }
                    self(self, d->first);
                }
            };
            walk(walk, card->first);
            for (const char* want : {"Ledger", "Close", "Later"})
                EXPECT_NE(std::ranges::find(seen, want), seen.end()) << want;
        }
    }
}

TEST(Notif_Cards, ages) {
    // Times are in microseconds, and notif_age takes the current time first and the notification's
    // own second.
    const std::int64_t t = 1'700'000'000'000'000;
    struct Case {
        std::int64_t after_us;
        const char* want;
    };
    // The cases sit on both sides of each change of unit, and ages are rounded down: 3599 s is
    // still "59 min", and 86340 s, one minute short of a day, is "23 h". A time in the future
    // counts as "now", and from a full day on the text is empty.
    const Case cases[] = {{59'900'000, "now"},       {-5'000'000, "now"},    {60'000'000, "1 min"},
                          {3'599'000'000, "59 min"}, {3'600'000'000, "1 h"}, {86'340'000'000, "23 h"},
                          {86'400'000'000, ""}};
    for (const Case& c : cases) EXPECT_EQ(notif_age(t + c.after_us, t), c.want) << c.after_us;
}

// The first two descriptions are read with no services snapshot set, so a missing one must count
// as Do Not Disturb off. The count comes from missed, with the singular for exactly one.
TEST(Notif_Cards, the_bell_says_what_was_missed) {
    State s;
    EXPECT_EQ(bell_description(s), "");
    s.missed = {1};
    EXPECT_EQ(bell_description(s), "1 new notification");
    s.missed = {1, 2, 3};
    auto snap = std::make_shared<Services_Snapshot>();
    snap->dnd = true;
    s.services = snap;
    EXPECT_EQ(bell_description(s), "3 new notifications, Do Not Disturb on");
}

TEST(On_Screen_Display, pill_texts) {
    State s;
    s.osd_kind = 0;
    EXPECT_FALSE(osd_look(s));  // no snapshot: nothing for volume
    // Kind 2 takes its value from osd_level and needs no snapshot, unlike volume. The level of 1.7
    // is limited to 1, a full bar.
    s.osd_kind = 2;
    s.osd_level = 1.7f;
    auto dict = osd_look(s);
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->label, "Listening…");
    EXPECT_EQ(dict->value, 1.0f);

    struct Case {
        std::uint8_t kind;
        double v;
        bool muted;
        veska::Icon icon;
        const char* number;
        const char* describe;
    };
    // The icon follows the raw value and not the rounded number: 0.335 and 0.34 both read "34" but
    // have different icons. Muted replaces the number with a word, while a volume of 0 has the
    // same icon and still reads "0". Above 1 the number goes on to "150" although the bar stops at
    // full.
    const Case cases[] = {
        {0, 0.335, false, veska::Icon::Volume_1, "34", "Volume 34%"},
        {0, 0.34, false, veska::Icon::Volume_2, "34", "Volume 34%"},
        {0, 0.8, true, veska::Icon::Volume_X, "Muted", "Volume Muted"},
        {0, 0.0, false, veska::Icon::Volume_X, "0", "Volume 0%"},
        {0, 1.5, false, veska::Icon::Volume_2, "150", "Volume 150%"},
        {1, 0.5, false, veska::Icon::Sun, "50", "Brightness 50%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.describe);
        auto snap = std::make_shared<Services_Snapshot>();
        // Volume and brightness get the same value, so only the kind decides which label and icon
        // come out.
        snap->volume = snap->brightness = c.v;
        snap->muted = c.muted;
        s.services = snap;
        s.osd_kind = c.kind;
        auto l = osd_look(s);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->icon, c.icon);
        EXPECT_EQ(l->number, c.number);
        EXPECT_EQ(l->describe, c.describe);
        EXPECT_LE(l->value, 1.0f);
        // Muting empties the bar whatever the volume is: the muted case has 0.8 and must still
        // give 0.
        if (c.muted) {
            EXPECT_EQ(l->value, 0.0f);
        }
    }
}

}  // namespace
