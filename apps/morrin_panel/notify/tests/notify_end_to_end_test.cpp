// The panels as the desktop's notification server on the software compositor, with a
// private session bus: notify-send pops a toast at the bar's corner, the bell opens the
// centre, its close button dismisses the notification (dbus-monitor sees the signal); with
// two outputs the top-left panel hosts, the other shows the host's toasts, and when the
// host goes the other takes the service over.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>

#include "apps/json/json.hpp"
#include "comp/testing/harness.hpp"
#include "dbus/connection.hpp"
#include "apps/morrin_panel/testing/desk.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

using namespace e2e;
using compipc::Picture;
using panel_testing::capture_output;
using panel_testing::Out;
using panel_testing::outputs_of;

namespace {

constexpr int bar_h = 40;

std::string panel_bin() {
    return (bin_dir() / "tanvo-panel").string();
}


struct Desk {
    testkit::Dbus_Session bus;
    std::optional<Session> s;
    dbus::Connection_Ptr probe;  // the test's own connection, for asking the bus
};

std::optional<Desk> start_desk(std::string& error, int outputs, std::string notifications_conf = {}) {
    Desk d;
    auto bus = testkit::start_dbus_session();
    if (!bus) {
        error = bus.error();
        return std::nullopt;
    }
    d.bus = std::move(*bus);
    comptest::Comp_Options o{.outputs = outputs};
    o.env = {"TANVO_STARTUP=" + panel_bin(), "DBUS_SESSION_BUS_ADDRESS=" + d.bus.address};
    o.config_files["panel.conf"] = "height = " + std::to_string(bar_h) +
                                   "\nleft = workspaces\ncenter = clock\nright = bell\nmigrated = tiling, remote, "
                                   "weather, replay\n";
    if (!notifications_conf.empty()) o.config_files["notifications.conf"] = notifications_conf;
    d.s = start_session(error, o);
    if (!d.s) return std::nullopt;
    for (int i = 1; i <= outputs; ++i)
        if (!d.s->comp->wait_log("tanvo-panel[HEADLESS-" + std::to_string(i) + "]: drawn", 60000)) {
            error = "no panel drew on HEADLESS-" + std::to_string(i) + ":\n" + d.s->comp->log();
            return std::nullopt;
        }
    auto c = dbus::connect_address(d.bus.address);
    if (!c) {
        error = "no connection to the test's bus";
        return std::nullopt;
    }
    d.probe = std::move(*c);
    return d;
}

// The unique name that owns the notification service; empty when none does.
std::string notif_owner(Desk& d) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetNameOwner", {dbus::Value(std::string("org.freedesktop.Notifications"))});
    dbus::Call_Result r = dbus::call(*d.probe, m, 2000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return {};
    return std::string(dbus::as_string(r.reply.body[0]).value_or(""));
}

// The process id behind a unique name.
pid_t pid_of(Desk& d, const std::string& name) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetConnectionUnixProcessID", {dbus::Value(name)});
    dbus::Call_Result r = dbus::call(*d.probe, m, 2000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return -1;
    const auto* v = dbus::as<std::uint32_t>(r.reply.body[0]);
    return v ? pid_t(*v) : -1;
}

testkit::Run_Result notify_send(Desk& d, std::vector<std::string> args) {
    args.insert(args.begin(), "notify-send");
    return testkit::run(args, {"DBUS_SESSION_BUS_ADDRESS=" + d.bus.address});
}

// Something drawn over the desktop in the rectangle: a card.
bool card_at(const Picture& p, int x, int y, int w, int h) {
    Rgba desk = p.at(p.w / 2, p.h - 5);
    return count_unlike(p, x, y, w, h, desk, 20) > w * h / 2;
}
// The toast column's first card (340 wide at the right edge, 18 from the bar).
bool toast_shown(const Picture& p) {
    return card_at(p, p.w - 18 - 330, bar_h + 18 + 10, 300, 40);
}
// The centre's drawer is wider than a toast.
bool centre_shown(const Picture& p) {
    return card_at(p, p.w - 18 - 400, bar_h + 18 + 10, 40, 60);
}

TEST(Panel_Notify_End_To_End, ANotificationPopsTheBellListsItAndItsCloseButtonDismissesIt) {
    std::string error;
    auto d = start_desk(error, 1);
    ASSERT_TRUE(d) << error;
    Session& s = *d->s;
    ASSERT_TRUE(testkit::wait_for([&] { return !notif_owner(*d).empty(); }, std::chrono::seconds(20)))
        << "no panel serves notifications\n"
        << s.comp->log();
    testkit::Temp_Dir mon_dir;
    auto monitor = testkit::spawn({"stdbuf", "-oL", "dbus-monitor", "--address", d->bus.address,
                                   "type='signal',interface='org.freedesktop.Notifications'"},
                                  {.log = mon_dir.path / "monitor.log"});
    ASSERT_TRUE(monitor) << monitor.error();
    auto monitored = [&] { return monitor->log_text(); };
    ASSERT_TRUE(testkit::wait_for([&] { return monitored().find("NameAcquired") != std::string::npos; }))
        << monitored();

    testkit::Run_Result sent = notify_send(*d, {"-t", "0", "Hello", "A body"});
    ASSERT_EQ(sent.status, 0) << sent.output;
    auto out = outputs_of(s);
    ASSERT_EQ(out.size(), 1u);
    std::optional<Picture> shot;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shot = capture_output(s, out[0].name);
            return shot && toast_shown(*shot);
        },
        std::chrono::seconds(20)))
        << (shot ? keep(*shot, "panel-toast-failed.png") : "no capture") << "\n"
        << s.comp->log();
    std::filesystem::path png = artifact_dir() / "panel-toast.png";
    ASSERT_TRUE(write_png(*shot, png));
    std::printf("the toast: %s\n", png.c_str());

    // The bell at the right end of the bar opens the centre.
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        ASSERT_TRUE(seat_click(s, out[0].x + out[0].w - 26, out[0].y + bar_h / 2));
        open = testkit::wait_for(
            [&] {
                shot = capture_output(s, out[0].name);
                return shot && centre_shown(*shot);
            },
            std::chrono::seconds(3));
    }
    ASSERT_TRUE(open) << (shot ? keep(*shot, "panel-centre-failed.png") : "no capture");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-centre.png"));
    EXPECT_EQ(monitored().find("NotificationClosed"), std::string::npos) << monitored();

    // The entry's row: the tallest stretch of one fill down the drawer's middle, unlike the card.
    int x_mid = shot->w - 18 - 12 - 190;
    Rgba card_fill = shot->at(shot->w - 18 - 4, bar_h + 18 + 40), desk = shot->at(shot->w / 2, shot->h - 5);
    int y = bar_h + 18, best_y = -1, best_len = 0;
    for (const e2e::Run& r : runs_down(*shot, x_mid, bar_h + 18, std::min(shot->h, bar_h + 400), 4)) {
        if (distance(r.color, desk) <= 6) break;  // below the drawer
        if (r.length >= 30 && r.length > best_len && distance(r.color, card_fill) > 3) {
            best_len = r.length;
            best_y = y + r.length / 2;
        }
        y += r.length;
    }
    ASSERT_GT(best_y, 0) << keep(*shot, "panel-centre-rows.png");
    // Its close button is at the row's right end.
    bool closed = false;
    for (int dx : {50, 46, 54, 42}) {
        ASSERT_TRUE(seat_click(s, out[0].x + out[0].w - dx, out[0].y + best_y));
        closed = testkit::wait_for([&] { return monitored().find("NotificationClosed") != std::string::npos; },
                                   std::chrono::seconds(3));
        if (closed) break;
    }
    auto after = capture_output(s, out[0].name);
    ASSERT_TRUE(closed) << "row at " << best_y << " " << keep(*shot, "panel-centre-close.png")
                        << (after ? keep(*after, "panel-centre-after.png") : "") << monitored() << s.comp->log();
    std::string text = monitored();
    std::size_t at = text.find("member=NotificationClosed");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("uint32 2", at), std::string::npos) << "dismissed\n" << text;

    // The clock opens the month's calendar under it.
    bool calendar = false;
    for (int attempt = 0; attempt < 5 && !calendar; ++attempt) {
        ASSERT_TRUE(seat_click(s, out[0].x + out[0].w / 2, out[0].y + bar_h / 2));
        calendar = testkit::wait_for(
            [&] {
                shot = capture_output(s, out[0].name);
                return shot && card_at(*shot, out[0].w / 2 - 100, bar_h + 30, 200, 200);
            },
            std::chrono::seconds(3));
    }
    ASSERT_TRUE(calendar) << (shot ? keep(*shot, "panel-calendar-failed.png") : "");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-calendar.png"));
}

TEST(Panel_Notify_End_To_End, TheTopLeftPanelHostsTheOtherMirrorsAndTakesOverWhenItGoes) {
    std::string error;
    auto d = start_desk(error, 2, "output = all\n");
    ASSERT_TRUE(d) << error;
    Session& s = *d->s;
    auto out = outputs_of(s);
    ASSERT_EQ(out.size(), 2u);
    const Out& top_left = out[0].x <= out[1].x ? out[0] : out[1];
    const Out& other = &top_left == &out[0] ? out[1] : out[0];
    std::string host;
    ASSERT_TRUE(testkit::wait_for([&] { return !(host = notif_owner(*d)).empty(); }, std::chrono::seconds(20)));
    pid_t host_pid = pid_of(*d, host);
    ASSERT_GT(host_pid, 0);
    std::ifstream env_file("/proc/" + std::to_string(host_pid) + "/environ");
    std::string env((std::istreambuf_iterator<char>(env_file)), {});
    EXPECT_NE(env.find("TANVO_PANEL_OUTPUT=" + top_left.name + std::string(1, '\0')), std::string::npos)
        << "the host is the top-left output's panel";

    // The host's toast shows on the other output too, read from the toast file.
    ASSERT_EQ(notify_send(*d, {"-t", "0", "Mirrored"}).status, 0);
    for (const Out* o : {&top_left, &other}) {
        std::optional<Picture> shot;
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                shot = capture_output(s, o->name);
                return shot && toast_shown(*shot);
            },
            std::chrono::seconds(20)))
            << o->name << " " << (shot ? keep(*shot, ("panel-mirror-" + o->name + ".png").c_str()) : "");
    }

    // The host goes: the other panel serves within one election.
    ASSERT_EQ(::kill(host_pid, SIGKILL), 0);
    auto gone = std::chrono::steady_clock::now();
    std::string next;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            next = notif_owner(*d);
            return !next.empty() && next != host;
        },
        std::chrono::seconds(10)));
    auto took = std::chrono::steady_clock::now() - gone;
    EXPECT_LT(took, std::chrono::milliseconds(2300));
}

// A question (a notification with buttons) shows its whole text above its buttons, wrapped
// over as many lines as it takes: here the remote desktop's question about a fleet
// technician whose name filled its 64 characters.
TEST(Panel_Notify_End_To_End, AQuestionsToastShowsItsWholeTextAboveItsButtons) {
    std::string error;
    auto d = start_desk(error, 1);
    ASSERT_TRUE(d) << error;
    Session& s = *d->s;
    ASSERT_TRUE(testkit::wait_for([&] { return !notif_owner(*d).empty(); }, std::chrono::seconds(20))) << s.comp->log();
    const std::string question =
        "Allow DanaChecked by your administrator. Nothing will be sharedxxxxxxx, of the support of hub.test, to view "
        "and control this computer?";
    testkit::Temp_Dir dir;
    // notify-send waits for the answer: it runs beside the test, which ends it.
    auto asking = testkit::spawn({"notify-send", "-w", "-u", "critical", "-a", "Tanvo Remote",
                                  "Remote connection request", question, "-A", "allow=Allow", "-A", "deny=Deny"},
                                 {.env = {"DBUS_SESSION_BUS_ADDRESS=" + d->bus.address}, .log = dir.path / "ask.log"});
    ASSERT_TRUE(asking) << asking.error();
    auto out = outputs_of(s);
    ASSERT_EQ(out.size(), 1u);
    // The rows of the toast's text column that hold anything unlike the card: summary, body
    // lines and the button row, each a band of rows.
    const auto bands = [](const Picture& p) {
        const int left = p.w - 18 - 340, x0 = left + 60, x1 = left + 280;
        const Rgba fill = p.at(left + 8, bar_h + 18 + 30), desk = p.at(p.w / 2, p.h - 5);
        int count = 0;
        bool in_band = false;
        for (int y = bar_h + 18 + 4; y < p.h - 4; ++y) {
            if (distance(p.at(left + 8, y), desk) <= 6) break;  // below the card
            int unlike = 0;
            for (int x = x0; x < x1; ++x) unlike += distance(p.at(x, y), fill) > 40;
            const bool text = unlike >= 2;
            if (text && !in_band) ++count;
            in_band = text;
        }
        return count;
    };
    std::optional<Picture> shot;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shot = capture_output(s, out[0].name);
            return shot && toast_shown(*shot) && bands(*shot) >= 6;
        },
        std::chrono::seconds(20)))
        << (shot ? keep(*shot, "panel-question-failed.png") : "no capture") << " bands " << (shot ? bands(*shot) : 0)
        << "\n"
        << s.comp->log();
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-question.png"));
    std::printf("the question: %s\n", (artifact_dir() / "panel-question.png").c_str());
    (void)asking->stop();
}

}  // namespace
