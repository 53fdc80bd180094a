// Progress bars and spinners as painted, and the toast timeline through the run loop:
// the deadline, the extension while hovered, the same text reusing its toast, tones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/feedback.hpp"

using namespace it;
namespace pf = platform;

namespace {

// Runs one paint function on an empty layer and keeps only the rectangles, in paint order. Clips
// and other commands are dropped, so an index into the result counts rectangles, not commands.
std::vector<Draw_Rect> paint_rects(Tree& t, Node n, void (*paint)(Tree&, Node, Node_Data&, Layer&)) {
    Layer out;
    // The paint function is called outside a normal paint pass, so the opacity it may read is set
    // here.
    t.paint_opacity = 1;
    paint(t, n, *node_get(t, n), out);
    std::vector<Draw_Rect> rs;
    for (const Draw_Cmd& c : out.cmds)
        if (auto* r = std::get_if<Draw_Rect>(&c)) rs.push_back(*r);
    return rs;
}

}  // namespace

TEST(Progress, ValuesAreClampedAnnouncedAndPainted) {
    struct Case {
        float value;
        bool indeterminate, reduce;
        float announced;
        int rects;        // track, then the fill or segment
        float fill_from;  // the second rectangle's x and width, as fractions of the bar
        float fill_w;
    };
    const float nan = std::nanf("");
    // The bar is 200 wide. A value of 0.001 gives 0.2 px and leaves only the track, 1.7 is clamped
    // to 1, and a NaN is announced and drawn as 0.
    const Case cases[] = {
        {0, false, false, 0, 1, 0, 0},            // only the track
        {0.001f, false, false, 0.001f, 1, 0, 0},  // 0.2 px: not drawn
        {0.5f, false, false, 0.5f, 2, 0, 0.5f},  {1.7f, false, false, 1, 2, 0, 1}, {nan, false, false, 0, 1, 0, 0},
        {0.5f, true, true, 0, 2, 0.3f, 0.4f},  // reduced motion: a still segment
    };
    for (const Case& c : cases) {
        vr::View_Rig r;
        // Set before the build, so that building and painting both see the same motion setting.
        r.t().theme.motion.reduce = c.reduce;
        Node p{};
        r.view = [&](Ui& ui) { p = progress(ui, c.value, "Copying", 200, 0, c.indeterminate); };
        r.build();
        const Node_Data& d = *node_get(r.t(), p);
        std::string what = std::to_string(c.value) + (c.indeterminate ? " indeterminate" : "");
        EXPECT_EQ(d.access.has_value, !c.indeterminate) << what;
        EXPECT_EQ(has_state(d, A11y_State::Busy), c.indeterminate) << what;
        // An indeterminate bar announces no value, so the `announced` column means nothing in its
        // row.
        if (!c.indeterminate) {
            EXPECT_EQ(d.access.value, c.announced) << what;
        }
        auto rs = paint_rects(r.t(), p, paint_progress);
        // This has to stop the test on a mismatch, because rs[0] and rs[1] are indexed right after
        // it.
        ASSERT_EQ(int(rs.size()), c.rects) << what;
        Rect b = d.abs;
        EXPECT_EQ(rs[0].rect.w, b.w) << what;
        if (c.rects == 2) {
            // For the still segment this means 0.3 * 200 = 60 from the left end of the bar and a
            // width of 0.4 * 200 = 80.
            EXPECT_FLOAT_EQ(rs[1].rect.x, b.x + c.fill_from * b.w) << what;
            EXPECT_FLOAT_EQ(rs[1].rect.w, c.fill_w * b.w) << what;
        }
    }
}

TEST(Progress, TheSweepRunsInsideTheBar) {
    vr::View_Rig r;
    Node p{};
    r.view = [&](Ui& ui) { p = progress(ui, 0, "Working", 200, 0, true); };
    r.build();
    // Painted into a layer of its own rather than through paint_rects(), which would drop the clip
    // commands this test is about.
    Layer out;
    paint_progress(r.t(), p, *node_get(r.t(), p), out);
    // The order is track, clip push, segment, clip pop. The segment has to lie between the two
    // clip commands, or it would show outside the bar while it enters and leaves.
    ASSERT_EQ(out.cmds.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<Draw_Clip_Push>(out.cmds[1]));
    EXPECT_TRUE(std::holds_alternative<Draw_Clip_Pop>(out.cmds[3]));
    EXPECT_TRUE(anim_running(r.t(), p, Anim_Prop::Scroll)) << "the sweep repeats";
    const Draw_Rect& seg = std::get<Draw_Rect>(out.cmds[2]);
    EXPECT_FLOAT_EQ(seg.rect.w, 70);
    // With a width of 70 and a start 70 left of the bar, the segment's right end touches the bar's
    // left edge, so nothing of it shows at first.
    EXPECT_FLOAT_EQ(seg.rect.x, node_get(r.t(), p)->abs.x - 70) << "it starts just outside the left end";
}

TEST(Spinner, EightDotsBrightestAtThePhase) {
    vr::View_Rig r;
    // Reduced motion holds the spinner at a fixed phase, so the brightest dot does not depend on
    // when the test runs.
    r.t().theme.motion.reduce = true;
    Node s{};
    r.view = [&](Ui& ui) { s = spinner(ui, 32, "Loading"); };
    r.build();
    const Node_Data& d = *node_get(r.t(), s);
    EXPECT_EQ(d.access.live, Live::Polite);
    EXPECT_TRUE(has_state(d, A11y_State::Busy));
    auto rs = paint_rects(r.t(), s, paint_spinner);
    ASSERT_EQ(rs.size(), 8u);
    // A quarter turn: dot 2 (straight down) is the brightest, the one before it the dimmest.
    int brightest = 0, dimmest = 0;
    // Brightness is read from the alpha, color[3]. The comparisons are strict, so among equal dots
    // the first one is kept.
    for (int i = 0; i < 8; ++i) {
        if (rs[std::size_t(i)].color[3] > rs[std::size_t(brightest)].color[3]) brightest = i;
        if (rs[std::size_t(i)].color[3] < rs[std::size_t(dimmest)].color[3]) dimmest = i;
    }
    EXPECT_EQ(brightest, 2);
    EXPECT_EQ(dimmest, 1);
    EXPECT_FLOAT_EQ(rs[0].rect.w, 32 * 0.16f);
}

namespace {

// Toasts the application shows while their flags are set; a close message clears one.
struct Toast_Scene {
    vr::Event_Rig r;
    bool saved = true, failed = false;
    Node saved_node{}, failed_node{};
    Toast_Scene() {
        // The clock is set before the first build, so the toast appears at 1000. Its deadline at
        // 6000 then means a life of 5000 ms.
        r.rt.now_ms = 1000;
        r.view = [this](Ui& ui) {
            button(ui, "Below", m(99), {.key = 1});
            // Message 1 closes this toast, 2 is its Undo and 3 closes the failure toast. closes()
            // relies on these numbers.
            if (saved) saved_node = toast(ui, "Saved", m(1), {.action = "Undo", .on_action = m(2)});
            if (failed) failed_node = toast(ui, "Could not save", m(3), {.tone = Tone::Danger});
        };
        r.build();
    }
    // Setting the clock does nothing by itself; the turn that follows is what lets the loop notice
    // a deadline that has passed.
    void at(double ms) {
        r.rt.now_ms = ms;
        r.turn();
    }
    // Plays the application's part: takes the waiting messages, clears the flag of each toast that
    // asked to close, and builds again so that it disappears. It returns all the messages it took,
    // 2 included, and a second call will not see them again.
    std::vector<int> closes() {
        std::vector<int> got = r.msgs();
        for (int v : got) {
            if (v == 1) saved = false;
            if (v == 3) failed = false;
        }
        r.build();
        return got;
    }
};

}  // namespace

TEST(Toast, ClosesAtItsDeadlineUnlessHovered) {
    Toast_Scene s;
    Node first = s.saved_node;
    // One millisecond before the deadline of 1000 + 5000, to pin the limit from both sides.
    s.at(5999);
    EXPECT_TRUE(s.closes().empty());
    EXPECT_EQ(s.saved_node, first);
    s.at(6000);
    EXPECT_EQ(s.closes(), std::vector<int>{1});

    // Shown again: a new toast with a new timer; the pointer rests on it past the deadline.
    s.saved = true;
    s.r.build();
    Node second = s.saved_node;
    s.r.rt.now_ms = 8000;
    s.r.move(s.r.centre(second));
    s.at(12000);
    s.r.move(s.r.centre(second));
    s.at(12500);
    EXPECT_TRUE(s.closes().empty()) << "hovered: kept";
    // The pointer leaves at 12500, which moves the deadline to 12500 + 1500 = 14000. The checks at
    // 13999 and 14001 stand on either side of it.
    s.r.move({1, 399});  // off the toast
    s.at(13999);
    EXPECT_TRUE(s.closes().empty()) << "about 1.5 s after the pointer left";
    s.at(14001);
    EXPECT_EQ(s.closes(), std::vector<int>{1});
}

TEST(Toast, TheSameTextIsTheSameToastAndKeepsItsTimer) {
    Toast_Scene s;
    Node first = s.saved_node;
    // Had the build at 3000 restarted the timer, the toast would last until 8000 and the check at
    // 6000 would fail.
    s.at(3000);
    s.r.build();
    EXPECT_EQ(s.saved_node, first);
    EXPECT_EQ(toast_key("Saved"), toast_key("Saved"));
    EXPECT_NE(toast_key("Saved"), toast_key("Saved!"));
    s.at(6000);
    EXPECT_EQ(s.closes(), std::vector<int>{1}) << "the rebuild did not restart the timer";
}

TEST(Toast, ButtonsTonesAndStacking) {
    Toast_Scene s;
    s.failed = true;
    s.r.build();
    const Node_Data& saved = *node_get(s.r.t(), s.saved_node);
    const Node_Data& failed = *node_get(s.r.t(), s.failed_node);
    EXPECT_EQ(saved.access.live, Live::Polite);
    EXPECT_EQ(failed.access.live, Live::Assertive);
    // y grows downwards, so the smaller value is the higher toast.
    EXPECT_LT(failed.abs.y, saved.abs.y) << "the second toast stacks above the first";

    auto children = vt::children(s.r.ui(), s.saved_node);
    // The clicks below use this order, 1 for Undo and 2 for Dismiss, so the test stops here if the
    // count is wrong.
    ASSERT_EQ(children.size(), 3u) << "text, Undo, Dismiss";
    EXPECT_EQ(vt::children(s.r.ui(), s.failed_node).size(), 2u) << "no action message: no action button";
    s.r.click(s.r.centre(children[1]));
    // Undo sends its own message and no close, so the toast is still up for the click on Dismiss.
    EXPECT_EQ(s.r.msgs(), std::vector<int>{2});
    s.r.click(s.r.centre(children[2]));
    EXPECT_EQ(s.closes(), std::vector<int>{1});

    const Theme& th = s.r.t().theme;
    // The fill is a quarter danger and three quarters surface: with danger 0.8 and surface 0.2 in
    // a channel, 0.8 - 0.6 * 0.75 = 0.35. Only the three color channels are compared, not the
    // alpha.
    Toast_Look danger = toast_look(th, Tone::Danger);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(danger.fill[std::size_t(i)],
                    th.color.danger[std::size_t(i)] +
                        (th.color.surface[std::size_t(i)] - th.color.danger[std::size_t(i)]) * 0.75f,
                    1e-6);
    // A tone value without a look of its own falls back to the raised surface color.
    EXPECT_EQ(toast_look(th, Tone(9)).fill, th.color.surface_high);
}

// A toast naming a file of 251 bytes still shows its reason whole: the name is shortened in
// its middle, the sentence around it kept; its accessible name keeps every byte.
TEST(Toast, ALongNameIsShortenedInItsMiddleAndTheReasonShows) {
    // The two runs of different letters show how much of each end of the name is kept.
    const std::string name = std::string(120, 'a') + std::string(127, 'z') + ".txt";
    const std::string reason = ": rename: File name too long";
    for (const std::string& text :
         {"Couldn't save \u201c" + name + "\u201d" + reason, "Couldn't save /home/me/" + name + reason}) {
        SCOPED_TRACE(text);
        vr::Event_Rig r;
        Node n{};
        r.view = [&](Ui& ui) { n = toast(ui, text, m(1), {.tone = Tone::Danger}); };
        r.build();
        auto children = vt::children(r.ui(), n);
        ASSERT_FALSE(children.empty());
        Node_Data* label = node_get(r.t(), children[0]);
        ASSERT_TRUE(label && label->text());
        // `words` is the label's text after toast_words-style shortening, while `shown` is what
        // the layout displays, which is the same text when `display` is empty.
        const std::string words(label->text()->str),
            shown(label->text()->display.empty() ? label->text()->str : label->text()->display);
        EXPECT_TRUE(shown.ends_with(reason)) << shown;
        EXPECT_TRUE(words.starts_with("Couldn't save ")) << words;
        EXPECT_NE(words.find("\u2026"), std::string::npos) << words;
        // The quoted text starts at 299 bytes: 14 + 3 + 251 + 3 + 28. Its name shrinks to 22 + 3 +
        // 22 = 47 bytes, which makes 95 in all.
        EXPECT_LT(words.size(), 120u) << words;
        EXPECT_EQ(std::string_view(node_get(r.t(), n)->access.name), text);
    }
    // 22 characters stay on each side of the ellipsis. At the back these are 18 z and the four of
    // ".txt", so the file's extension survives.
    EXPECT_EQ(toast_words("Couldn't save \u201c" + name + "\u201d" + reason),
              "Couldn't save \u201c" + std::string(22, 'a') + "\u2026" + std::string(18, 'z') + ".txt\u201d" + reason)
        << "a quoted name, its blanks and all";
    EXPECT_EQ(toast_words("Saved \u201cnotes.txt\u201d."), "Saved \u201cnotes.txt\u201d.") << "short names stay";
    // The name has 61 characters but 62 bytes, as é takes two. The back part keeps 22 characters,
    // 21 b and é; counting bytes would leave only 20 b.
    const std::string accented = std::string(30, 'a') + std::string(30, 'b') + "\u00e9";
    EXPECT_EQ(toast_words(accented), std::string(22, 'a') + "\u2026" + std::string(21, 'b') + "\u00e9")
        << "cut between characters";
}
