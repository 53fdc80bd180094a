// Notifications end to end: notify-send through the real tanvo-shelld to the shell's
// toast on the software compositor, its picture inside the toast's box and the wallpaper
// around its card, the wallpaper again after it expired, Do Not Disturb keeping the next one quiet; a click on a toast
// invoking its default action back to the sender, and the bell's popover listing what
// remains until "Clear all" empties the daemon's list.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

// The box around the pixels of `area` that differ between two pictures by more than
// `tolerance`; empty when none do.
Box changed_box(const compipc::Picture& a, const compipc::Picture& b, Box area, int tolerance) {
    int x0 = area.x + area.w, y0 = area.y + area.h, x1 = area.x - 1, y1 = area.y - 1;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.h, std::min(a.h, b.h)); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.w, std::min(a.w, b.w)); ++x)
            if (e2e::distance(a.at(x, y), b.at(x, y)) > tolerance) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < x0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Runs notify-send with `args` beside the desk's daemon; what it printed.
std::string notify(const Shelld_Desk& d, std::vector<std::string> args) {
    args.insert(args.begin(), "notify-send");
    auto sent = testkit::run(args, d.env);
    EXPECT_EQ(sent.status, 0) << sent.output;
    return sent.output;
}

// Waits for the toast and for the fixture's colour inside its box (the box is read again as
// the toast grows while its card is laid out); the toast's last box.
Box toast_with_icon(const Shelld_Desk& d, std::optional<compipc::Picture>& now, const char* name) {
    std::optional<Layer_Seen> toast;
    EXPECT_TRUE(eventually([&] { return (toast = toast_layer(*d.s)).has_value(); }, 30s)) << d.s->shell_log();
    if (!toast) return {};
    EXPECT_TRUE(eventually(
        [&] {
            now = d.capture();
            if (auto t = toast_layer(*d.s)) toast = t;
            return now && e2e::count_like(*now, toast->box.x, toast->box.y, toast->box.w, toast->box.h, fixture_colour,
                                          30) > 400;
        },
        30s))
        << (now ? e2e::keep(*now, name) : "") << d.s->shell_log();
    return toast->box;
}

// Turns Do Not Disturb on and waits for the bar's bell (its last 80 pixels) to show it: the
// shell keeps toasts back from then on. The bar as it then shows.
std::optional<compipc::Picture> dnd_on(const Shelld_Desk& d) {
    const int w = d.screen.rect.w;
    auto before = d.capture();
    EXPECT_TRUE(before);
    EXPECT_TRUE(d.set_dnd(true));
    if (!before) return std::nullopt;
    std::optional<compipc::Picture> now;
    EXPECT_TRUE(eventually(
        [&] {
            now = d.capture();
            return now && e2e::count_changed(*before, *now, w - 80, 0, 80, 32, 20) > 4;
        },
        30s))
        << "the bell shows Do Not Disturb" << (now ? e2e::keep(*now, "shell-bell-dnd.png") : "") << d.s->shell_log();
    return now;
}

// Where a toast's card ends: down its left side, 6 in, the card's own colour ends (the end
// of the picture when it does not).
int card_bottom(const compipc::Picture& p, const Box& toast) {
    const int x = toast.x + toast_w - 12 - 370 + 6, top = toast.y + 12 + 20;
    const e2e::Rgba fill = p.at(x, top);
    int y = top;
    while (y < p.h && e2e::distance(p.at(x, y), fill) <= 6) ++y;
    return y;
}

// Waits for a question's toast laid out and drawn. The shell fits the toast's surface to its
// card over a few frames, and until the surface is as tall as the card the card is squeezed
// into it, its buttons below it: a loaded machine can show that for two captures in a row. So
// the toast is taken once its box holds the whole card (the card ends in it, and the column's
// margin under the card is as `clear` shows it), the box is the one seen before, and two
// pictures in a row are alike. False when it did not come to that; `toast` and `now` are the
// last seen.
bool settled_question(const Shelld_Desk& d, const compipc::Picture& clear, std::optional<Layer_Seen>& toast,
                      std::optional<compipc::Picture>& now) {
    std::optional<Layer_Seen> was;
    std::optional<compipc::Picture> last;
    return eventually(
        [&] {
            was = std::move(toast);
            toast = toast_layer(*d.s);
            last = std::move(now);
            now = d.capture();
            if (!toast || !was || !now || !last || !(toast->box == was->box)) return false;
            const Box b = toast->box;
            return e2e::count_changed(*last, *now, b.x, b.y, b.w, b.h, 0) == 0 &&
                   e2e::count_changed(clear, *now, b.x, b.y, b.w, 40, 8) > 1000 &&
                   card_bottom(*now, b) < b.y + b.h - 12 &&
                   e2e::count_changed(clear, *now, b.x, b.y + b.h - 12, b.w, 12, 8) == 0;
        },
        30s);
}

TEST(ShellNotifications, ADaemonNotificationToastsAndGoes) {
    Shelld_Desk d;
    // The shell keeps toasts for 30 s and the daemon keeps the first one (no expiry), so it
    // stays however slowly a loaded machine reads its icon.
    auto started = d.start("toast_ms = 30000\n");
    ASSERT_TRUE(started) << started.error();
    Session& s = *d.s;
    const Box top{0, 0, d.screen.rect.w, 32};
    std::optional<compipc::Picture> now;

    const std::uint32_t id = d.notify_call(0, 0, "Hello");
    ASSERT_NE(id, 0u);
    Box box = toast_with_icon(d, now, "shell-toast.png");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(e2e::count_like(*now, 0, 0, box.x, d.screen.rect.h, fixture_colour, 30), 0);
    // Once the card has grown to its size (two captures alike), its texts lie inside it.
    std::optional<compipc::Picture> last = now;
    ASSERT_TRUE(eventually(
        [&] {
            auto pic = d.capture();
            const bool same = pic && e2e::count_changed(*last, *pic, box.x, box.y, box.w, box.h, 8) < 20;
            if (pic) last = pic;
            return same;
        },
        30s));
    now = last;
    e2e::write_png(*now, e2e::artifact_dir() / "shell-toast.png");
    // Without the desktop's blur only the card is drawn: beside it, in the toast's surface,
    // the wallpaper shows (the card is 370 wide at the column's right, its shadow near it).
    EXPECT_LT(e2e::count_changed(*d.wallpaper, *now, box.x, box.y, 14, box.h, 8), box.h * 14 / 20)
        << "the surface around the card is clear" << e2e::keep(*now, "shell-toast-box.png");

    // Its replacement expires in the daemon after a second: the toast goes with it and the
    // box shows the wallpaper again.
    ASSERT_EQ(d.notify_call(id, 1000, "Hello again"), id);
    ASSERT_TRUE(eventually(
        [&] {
            now = d.capture();
            return now && !toast_layer(s) &&
                   e2e::count_changed(*d.wallpaper, *now, box.x, box.y + 32, box.w, box.h - 32, 0) == 0;
        },
        30s))
        << e2e::keep(*now, "shell-toast-gone.png");

    // Do Not Disturb: the next one shows no toast, and the bell marks what was missed.
    auto bar_before = dnd_on(d);
    ASSERT_TRUE(bar_before);
    notify(d, {"-i", d.fixture.string(), "Quiet", "during Do Not Disturb"});
    ASSERT_TRUE(eventually(
        [&] {
            now = d.capture();
            return now && e2e::count_changed(*bar_before, *now, top.x, top.y, top.w, top.h, 20) > 4;
        },
        30s))
        << e2e::keep(*now, "shell-bell-missed.png");
    EXPECT_FALSE(toast_layer(s));
    EXPECT_EQ(e2e::count_like(*now, 0, 32, d.screen.rect.w, d.screen.rect.h - 32, fixture_colour, 30), 0);
}

// Where the compositor cannot blur (the software renderer here) a toast's card is opaque:
// over a window beneath it, its pixels are the same whatever that window shows.
TEST(ShellNotifications, AToastOverAWindowShowsNothingOfIt) {
    Shelld_Desk d;
    auto started = d.start("toast_ms = 30000\n");
    ASSERT_TRUE(started) << started.error();
    Session& s = *d.s;
    auto client = comptest::connect(*s.comp);
    ASSERT_TRUE(client);
    ASSERT_TRUE(s.command("ws-layout 1 floating"));
    const int w = d.screen.rect.w;
    auto window = comptest::open_window(*client, "under.app", 640, 400);
    ASSERT_TRUE(window);
    window->draw(640, 400, 0xff101010);
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = s.first_window()).empty(); }));
    ASSERT_TRUE(s.command("position " + id + " " + std::to_string(w - 640) + " 40"));
    ASSERT_NE(d.notify_call(0, 0, "Over a window"), 0u);
    std::optional<compipc::Picture> now;
    Box box = toast_with_icon(d, now, "shell-toast-over.png");
    ASSERT_FALSE(HasFailure());
    // The card's upper part, inside its rounded corners and shadow: it is 370 wide at the
    // column's right, 12 in.
    const Box card{box.x + box.w - 12 - 370 + 16, box.y + 12 + 6, 370 - 32, 40};
    ASSERT_GT(card.x, w - 640) << "the window lies under the card";
    auto settled = [&] {
        std::optional<compipc::Picture> last, pic;
        EXPECT_TRUE(eventually(
            [&] {
                pic = d.capture();
                const bool same = pic && last && e2e::count_changed(*last, *pic, box.x, box.y, box.w, box.h, 0) == 0;
                last = pic;
                return same;
            },
            30s));
        return pic;
    };
    auto dark = settled();
    ASSERT_TRUE(dark);
    e2e::write_png(*dark, e2e::artifact_dir() / "shell-toast-over-dark.png");
    window->draw(640, 400, 0xfff0f0f0);
    auto light = settled();
    ASSERT_TRUE(light);
    e2e::write_png(*light, e2e::artifact_dir() / "shell-toast-over-light.png");
    ASSERT_GT(e2e::count_changed(*dark, *light, w - 640, 40, 100, 100, 100), 5000) << "the window was redrawn";
    EXPECT_EQ(e2e::count_changed(*dark, *light, card.x, card.y, card.w, card.h, 2), 0)
        << "the window shows through the card" << e2e::keep(*light, "shell-toast-over-failed.png");
}

TEST(ShellNotifications, AToastClickAnswersTheSenderAndTheBellsPopoverClearsTheRest) {
    Shelld_Desk d;
    auto started = d.start("");
    ASSERT_TRUE(started) << started.error();
    Session& s = *d.s;
    const int w = d.screen.rect.w, h = d.screen.rect.h;
    std::optional<compipc::Picture> now;

    // A click on the card of a toast invokes its default action: the daemon tells the sender,
    // which prints the action's name and ends. A critical one, so it waits for the click.
    auto sender = testkit::spawn({"notify-send", "-u", "critical", "-i", d.fixture.string(), "-t", "0", "-A",
                                  "default=Open", "-A", "later=Later", "Reply", "with a click"},
                                 {.env = d.env, .log = d.dir.path / "sender.log"});
    ASSERT_TRUE(sender) << sender.error();
    Box box = toast_with_icon(d, now, "shell-toast-click.png");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(s.command("seat click " + std::to_string(box.x + box.w / 2) + " " + std::to_string(box.y + 28)));
    ASSERT_TRUE(eventually([&] { return !sender->running(); }, 30s)) << sender->log_text() << s.shell_log();
    EXPECT_EQ(sender->log_text(), "default\n");
    ASSERT_TRUE(eventually([&] { return !toast_layer(s); }, 30s));
    ASSERT_TRUE(s.command("seat move 10 300"));

    // One more during Do Not Disturb: no toast, only the bell's mark; the daemon lists it.
    auto unmarked = dnd_on(d);
    ASSERT_TRUE(unmarked);
    notify(d, {"-i", d.fixture.string(), "-t", "0", "Kept", "for the list"});
    ASSERT_TRUE(eventually(
        [&] {
            now = d.capture();
            return now && e2e::count_changed(*unmarked, *now, w - 80, 0, 80, 32, 20) > 4;
        },
        30s))
        << e2e::keep(*now, "shell-bell-marked.png");
    EXPECT_EQ(d.count(), 1u);

    // The bell: the ink in the bar's last 80 pixels, the bar's own colour left out.
    auto closed = d.capture();
    ASSERT_TRUE(closed);
    int x0 = w, x1 = -1;
    const e2e::Rgba bar_colour = closed->at(w - 79, 2);
    for (int y = 4; y < 28; ++y)
        for (int x = w - 80; x < w; ++x)
            if (e2e::distance(closed->at(x, y), bar_colour) > 60) x0 = std::min(x0, x), x1 = std::max(x1, x);
    ASSERT_LT(x0, x1) << e2e::keep(*closed, "shell-bell.png");
    ASSERT_TRUE(s.command("seat click " + std::to_string((x0 + x1) / 2) + " 16"));
    // The popover below it lists the kept one with its icon.
    Box below{w / 2, 32, w - w / 2, h - 32};
    ASSERT_TRUE(eventually(
        [&] {
            now = d.capture();
            return now && e2e::count_like(*now, below.x, below.y, below.w, below.h, fixture_colour, 30) > 400;
        },
        30s))
        << (now ? e2e::keep(*now, "shell-bell-popover.png") : "") << s.shell_log();
    // Settled: two pictures in a row alike there.
    ASSERT_TRUE(eventually(
        [&] {
            auto last = std::move(now);
            now = d.capture();
            return last && now && e2e::count_changed(*last, *now, below.x, below.y, below.w, below.h, 0) == 0;
        },
        30s));
    e2e::write_png(*now, e2e::artifact_dir() / "shell-bell-popover.png");
    Box pop = changed_box(*closed, *now, below, 30);
    ASSERT_GT(pop.w, 300) << e2e::keep(*now, "shell-bell-popover.png");
    EXPECT_LE(pop.x + pop.w, w);
    // "Clear all" sits at its lower right: the daemon's list empties and the popover says so.
    ASSERT_TRUE(
        s.command("seat click " + std::to_string(pop.x + pop.w - 52) + " " + std::to_string(pop.y + pop.h - 30)));
    ASSERT_TRUE(eventually([&] { return d.count() == 0; }, 30s)) << e2e::keep(*now, "shell-bell-clear.png");
    ASSERT_TRUE(eventually(
        [&] {
            now = d.capture();
            return now && e2e::count_like(*now, below.x, below.y, below.w, below.h, fixture_colour, 30) == 0 &&
                   e2e::count_changed(*closed, *now, below.x, below.y, below.w, below.h, 8) > 2000;
        },
        30s))
        << e2e::keep(*now, "shell-bell-cleared.png");
}

// A question (a notification with buttons) shows its whole text above its buttons, however
// long the name in it: the remote desktop's question about a fleet technician whose quoted
// name fills its 64 letters wraps over every line it takes (five in the card), where a
// body is otherwise cut at three.
TEST(ShellNotifications, AQuestionsToastShowsItsWholeTextAboveItsButtons) {
    Shelld_Desk d;
    auto started = d.start("toast_ms = 30000\n");
    ASSERT_TRUE(started) << started.error();
    Session& s = *d.s;
    const std::string question = "Allow \u201c" + std::string(64, 'x') +
                                 "\u201d, of the support of hub.test, to view and control this computer?";
    // notify-send waits for the answer: it runs beside the test, which ends it.
    auto asking = testkit::spawn({"notify-send", "-w", "-u", "critical", "-a", "Tanvo Remote",
                                  "Remote connection request", question, "-A", "allow=Allow", "-A", "deny=Deny"},
                                 {.env = d.env, .log = d.dir.path / "ask.log"});
    ASSERT_TRUE(asking) << asking.error();
    std::optional<Layer_Seen> toast;
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(settled_question(d, *d.wallpaper, toast, now))
        << s.shell_log() << (now ? e2e::keep(*now, "shell-question-unsettled.png") : "");
    e2e::write_png(*now, e2e::artifact_dir() / "shell-question.png");
    // The bands of rows of the card's text column that hold anything unlike the card: the
    // summary, each line of the body, the application's name and the row of buttons.
    const Box box = toast->box;
    const int card_x = box.x + box.w - 12 - 370, x0 = card_x + 60, x1 = card_x + 300;
    const e2e::Rgba fill = now->at(card_x + 6, box.y + 12 + 40);
    std::vector<std::pair<int, int>> bands;
    for (int y = box.y + 12 + 4; y < box.y + box.h; ++y) {
        if (e2e::distance(now->at(card_x + 6, y), fill) > 6) break;  // below the card
        int unlike = 0;
        for (int x = x0; x < x1; ++x) unlike += e2e::distance(now->at(x, y), fill) > 40;
        if (unlike < 2) continue;
        if (bands.empty() || bands.back().second + 1 < y)
            bands.push_back({y, y});
        else
            bands.back().second = y;
    }
    std::string seen;
    for (auto [top, bottom] : bands) seen += std::to_string(top) + "-" + std::to_string(bottom) + " ";
    // The summary, five lines of the question, the name and the buttons.
    EXPECT_EQ(bands.size(), 8u) << seen << e2e::keep(*now, "shell-question-failed.png");
    (void)asking->stop();
}

// Sends a question with this body on a screen of this height and checks its card: it ends on
// the screen with its name and buttons inside it, nothing of it is drawn below its edge, and
// its first button answers the sender.
void check_question_card(Shelld_Desk& d, int height, const std::string& body) {
    Session& s = *d.s;
    const int w = d.screen.rect.w;
    const std::string name = "shell-long-question-" + std::to_string(height) + "-" + std::to_string(body.size());
    SCOPED_TRACE(name);
    if (s.screens()[0].rect.h != height) {
        ASSERT_TRUE(s.command("output " + d.screen.name + " mode " + std::to_string(w) + "x" + std::to_string(height)));
    }
    // The screen without a toast, as the shell draws it at this size: two pictures alike.
    std::optional<compipc::Picture> bare, last;
    ASSERT_TRUE(eventually(
        [&] {
            last = std::move(bare);
            bare = d.capture();
            return bare && last && bare->h == height && !toast_layer(s) &&
                   e2e::count_changed(*last, *bare, 0, 0, w, height, 0) == 0;
        },
        30s));
    auto asking = testkit::spawn({"notify-send", "-w", "-u", "critical", "-a", "Ledger", "Close the year?", body, "-A",
                                  "close=Close", "-A", "later=Later"},
                                 {.env = d.env, .log = d.dir.path / (name + ".log")});
    ASSERT_TRUE(asking) << asking.error();
    std::optional<Layer_Seen> toast;
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(settled_question(d, *bare, toast, now))
        << (now ? e2e::keep(*now, (name + "-unsettled.png").c_str()) : "") << s.shell_log() << asking->log_text();
    e2e::write_png(*now, e2e::artifact_dir() / (name + ".png"));
    const Box box = toast->box;
    const int card_x = box.x + box.w - 12 - 370, bottom = card_bottom(*now, box);
    ASSERT_LT(bottom, height) << "the card ends on the screen" << e2e::keep(*now, (name + "-failed.png").c_str());
    const e2e::Rgba fill = now->at(card_x + 6, box.y + 12 + 20);
    // Below it, past its shadow, the screen is as it was.
    EXPECT_EQ(e2e::count_changed(*bare, *now, card_x, bottom + 24, 370, height - bottom - 24, 8), 0)
        << "nothing is drawn below the card" << e2e::keep(*now, (name + "-failed.png").c_str());
    // The bands of the card's text column that hold ink: the summary, the body's lines,
    // the program's name and the buttons, the last of them.
    std::vector<std::pair<int, int>> bands;
    for (int y = box.y + 12 + 4; y < bottom; ++y) {
        int unlike = 0;
        for (int x = card_x + 50; x < card_x + 300; ++x) unlike += e2e::distance(now->at(x, y), fill) > 40;
        if (unlike < 2) continue;
        if (bands.empty() || bands.back().second + 1 < y)
            bands.push_back({y, y});
        else
            bands.back().second = y;
    }
    ASSERT_GE(bands.size(), 5u) << e2e::keep(*now, (name + "-failed.png").c_str());
    EXPECT_LT(bands.back().second, bottom - 6) << "the buttons lie inside the card";
    // The first button, under the texts after the icon's place, answers.
    const int button_y = (bands.back().first + bands.back().second) / 2;
    ASSERT_TRUE(s.command("seat click " + std::to_string(card_x + 12 + 38 + 16) + " " + std::to_string(button_y)));
    ASSERT_TRUE(eventually([&] { return !asking->running(); }, 30s)) << asking->log_text() << s.shell_log();
    EXPECT_EQ(asking->log_text(), "close\n");
    ASSERT_TRUE(eventually([&] { return !toast_layer(s); }, 30s));
    ASSERT_TRUE(s.command("seat move 10 300"));
}

std::string fleet_words(std::size_t length) {
    std::string words;
    while (words.size() < length) words += "settle the accounts of the fleet ";
    return words.substr(0, length);
}

// A question whose body is far taller than the screen, on the usual screen and on a short
// one: its card holds the body cut to fit, the program's name and the buttons, nothing of
// it is drawn below the card's edge, and its first button answers the sender. A body over
// the daemon's limit is cut by it, and shows as a card all the same.
TEST(ShellNotifications, ALongQuestionsCardHoldsItsNameAndButtonsOnAShortScreen) {
    Shelld_Desk d;
    auto started = d.start("toast_ms = 30000\n");
    ASSERT_TRUE(started) << started.error();
    const std::string words = fleet_words(16384);
    struct Case {
        int height;
        std::size_t length;
    };
    const Case cases[] = {{720, 4000}, {720, 16383}, {480, 4000}, {480, 16383}};
    for (const Case& c : cases) {
        check_question_card(d, c.height, words.substr(0, c.length));
        if (testing::Test::HasFatalFailure()) return;
    }
    // Over the daemon's limit: cut, and a card like the others.
    check_question_card(d, 720, words + "s");
}

// Questions whose whole body fits the usual screen but leaves no room under it for the
// program's name and the buttons, and one long word, on a 1280x720 screen: the body is cut to
// the room they leave, and the card holds them on the screen.
TEST(ShellNotifications, AQuestionThatJustFillsTheScreenKeepsItsButtonsOnIt) {
    Shelld_Desk d;
    auto started = d.start("toast_ms = 30000\n");
    ASSERT_TRUE(started) << started.error();
    for (const std::size_t length : {1400, 1520, 1640, 1720, 1800}) {
        check_question_card(d, 720, fleet_words(length));
        if (testing::Test::HasFatalFailure()) return;
    }
    check_question_card(d, 720, std::string(16383, 'w'));
    if (testing::Test::HasFatalFailure()) return;
    check_question_card(d, 720, std::string(60000, 'w'));  // cut by the daemon
}

// The shell's resident memory in kB; 0 when it could not be read.
long shell_rss_kb(const Session& s) {
    std::ifstream status("/proc/" + std::to_string(s.shell.pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

// A question of one 60,000-letter word on a 1280x720 screen with a bar at the top and one with
// the clock at the bottom: its card stays in the room the bars leave, both drawn as they were
// beside it (saved as shell-long-card.png), and the tooltip of its cut body, shown as the
// pointer rests on it, stays within the screen, its text cut with an ellipsis
// (shell-long-card-tooltip.png), at little cost to the shell's memory.
TEST(ShellNotifications, ALongCardAndItsTooltipStayInTheRoomTheBarsLeave) {
    Shelld_Desk d;
    auto started = d.start("toast_ms = 60000\n");
    ASSERT_TRUE(started) << started.error();
    Session& s = *d.s;
    const int w = d.screen.rect.w, h = d.screen.rect.h;
    ASSERT_EQ(h, 720);
    // A second bar at the bottom, with the clock.
    s.write("panels/bottom.conf", "edge = bottom\nsize = 32\noutputs = all\nbackground = dark\ncenter = clock\n");
    s.write("panels.conf", "version = 3\norder = top, bottom\n");
    ASSERT_TRUE(eventually([&] { return s.screens().at(0).usable == Box{0, 32, w, h - 64}; }, 30s)) << s.shell_log();
    std::optional<compipc::Picture> bare, last;
    ASSERT_TRUE(eventually(
        [&] {
            last = std::move(bare);
            bare = d.capture();
            return bare && last && !toast_layer(s) && e2e::count_changed(*last, *bare, 0, 0, w, h, 0) == 0;
        },
        30s));
    auto asking = testkit::spawn({"notify-send", "-w", "-u", "critical", "-a", "Ledger", "A long word",
                                  std::string(60000, 'w'), "-A", "close=Close", "-A", "later=Later"},
                                 {.env = d.env, .log = d.dir.path / "long-card.log"});
    ASSERT_TRUE(asking) << asking.error();
    std::optional<Layer_Seen> toast;
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(settled_question(d, *bare, toast, now))
        << (now ? e2e::keep(*now, "shell-long-card-unsettled.png") : "") << s.shell_log();
    e2e::write_png(*now, e2e::artifact_dir() / "shell-long-card.png");
    const Box box = toast->box;
    EXPECT_GE(box.y, 32) << "the toast is below the bar";
    EXPECT_LE(box.y + box.h, h) << "the toast ends on the screen";
    EXPECT_EQ(e2e::count_changed(*bare, *now, 0, 0, w - 80, 32, 8), 0)
        << "the top bar is as it was" << e2e::keep(*now, "shell-long-card-failed.png");
    EXPECT_EQ(e2e::count_changed(*bare, *now, box.x, h - 32, w - box.x, 32, 8), 0)
        << "the bottom bar is as it was under the toast" << e2e::keep(*now, "shell-long-card-failed.png");
    EXPECT_LT(card_bottom(*now, box), h) << "the card ends on the screen";

    // The pointer rests on the card's summary, then on its body's cut text: what changes then is
    // the tooltip.
    const int card_x = box.x + box.w - 12 - 370;
    const auto rest_at = [&](int x, int y, std::optional<compipc::Picture>& seen, auto done) {
        std::optional<compipc::Picture> was;
        return s.command("seat move " + std::to_string(x) + " " + std::to_string(y)) &&
               eventually(
                   [&] {
                       was = std::move(seen);
                       seen = d.capture();
                       return seen && was && done(*seen) && e2e::count_changed(*was, *seen, 0, 0, w, h, 0) == 0;
                   },
                   30s);
    };
    // The tooltip's rows: from the first to the last where its light text shows left of the
    // body's lines, where the card has only its icon.
    const auto tooltip_rows = [&](const compipc::Picture& p) {
        Box rows;
        for (int y = 0; y < p.h; ++y) {
            bool lit = false;
            for (int x = card_x + 38; x < card_x + 52 && !lit; ++x) {
                const e2e::Rgba c = p.at(x, y);
                lit = std::min({c[0], c[1], c[2]}) > 170;
            }
            if (!lit) continue;
            if (rows.h == 0) rows = {card_x + 38, y, 14, 0};
            rows.h = y - rows.y + 1;
        }
        return rows;
    };
    std::optional<compipc::Picture> hovered, shown;
    ASSERT_TRUE(rest_at(card_x + 100, box.y + 12 + 8, hovered, [](const compipc::Picture&) { return true; }));
    ASSERT_LT(tooltip_rows(*hovered).h, 10)
        << "the card's own edge at most" << e2e::keep(*hovered, "shell-long-card-hovered.png");
    const long rss_before = shell_rss_kb(s);
    ASSERT_GT(rss_before, 0);
    Box tip;
    ASSERT_TRUE(rest_at(card_x + 150, box.y + 12 + 60, shown,
                        [&](const compipc::Picture& p) {
                            tip = tooltip_rows(p);
                            return tip.h > 100;
                        }))
        << "the tooltip shows" << (shown ? e2e::keep(*shown, "shell-long-card-no-tooltip.png") : "") << s.shell_log();
    e2e::write_png(*shown, e2e::artifact_dir() / "shell-long-card-tooltip.png");
    const long rss_after = shell_rss_kb(s);
    // A surface the screen's size, not the text's: the tooltip laid out for the whole text
    // took 287 MB here, within the screen 40 to 60 MB.
    EXPECT_LT(rss_after - rss_before, 150'000)
        << "kB for the tooltip" << e2e::keep(*shown, "shell-long-card-tooltip-failed.png");
    std::printf("the tooltip's rows %d to %d; the shell's memory %+ld kB\n", tip.y, tip.y + tip.h,
                rss_after - rss_before);
}

}  // namespace
