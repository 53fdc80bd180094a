// The log-out dialog end to end on the project's compositor, over the real session
// services daemon on a bus of the test's own, itself over python3-dbusmock's logind on a
// stand-in system bus: logind offers suspend and restart, and a program holds sleep back.
// The dialog shows four tiles with Cancel focused; Right twice reaches Suspend and names
// what holds it back; Enter has the daemon ask logind to suspend, and the dialog ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <yyjson.h>

#include "apps/tanvo-shelld/tests/harness.hpp"
#include "apps/veska_exit/core/power.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "veska/run/job.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

namespace {

std::string window_title(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return {};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") == "tanvo-exit") return std::string(comptest::str(w, "title"));
    }
    return {};
}

// The tiles met going across the row through their middle: runs of one colour at least
// 60 pixels long that differ from the window's background.
int tiles_across(const Picture& p, int y) {
    const Rgba bg = p.at(3, p.h - 3);
    int tiles = 0;
    for (const Run& r : runs_across(p, y, 0, p.w, 8))
        if (r.length >= 60 && distance(r.color, bg) > 6) ++tiles;
    return tiles;
}

// The daemon over logind offering suspend and restart (not shut-down), with "Backups"
// holding sleep back for as long as the world lasts.
struct Machine {
    std::unique_ptr<shelldtest::World> world = shelldtest::make_world();
    std::optional<testkit::Process> logind;
    std::unique_ptr<shelldtest::Daemon> daemon;
    int inhibitor = -1;
    fs::path logind_log() const { return world->dir.path / "logind.log"; }
    bool start(const char* power = R"({"CanSuspend": "yes", "CanReboot": "yes",
                                        "CanPowerOff": "no", "CanHibernate": "no"})") {
        if (!world) return false;
        auto p = testkit::start_dbusmock({.address = world->system.address,
                                          .system = true,
                                          .name = "org.freedesktop.login1",
                                          .tmpl = "logind",
                                          .parameters = power,
                                          .log = logind_log()});
        EXPECT_TRUE(p) << (p ? "" : p.error());
        if (!p) return false;
        logind = std::move(*p);
        // The template lists an inhibitor while its descriptor is open.
        shelldtest::Bus sys(world->system.address);
        shelldtest::Reply r = shelldtest::call(sys.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit", "ssss", "sleep", "Backups",
                                               "Copying files", "block");
        int fd = -1;
        EXPECT_TRUE(r.ok() && sd_bus_message_read(r.m, "h", &fd) > 0) << r.error_message();
        if (fd < 0) return false;
        inhibitor = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        daemon = world->start();
        return daemon != nullptr;
    }
    ~Machine() {
        if (inhibitor >= 0) ::close(inhibitor);
    }
};

// tanvo-exit in the session, over the machine's session bus, for the user "guest"; its window.
std::optional<Window> start_exit(Session& s, const std::string& bus, std::string& error) {
    if (!run_app(s, {(bin_dir() / "tanvo-exit").string()},
                 {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
                  "DBUS_SESSION_BUS_ADDRESS=" + bus, "TQ_HARNESS=1", "TANVO_EXIT_TEST_BUS=" + bus, "USER=guest"},
                 error))
        return std::nullopt;
    auto win = wait_window(s, "tanvo-exit");
    if (!win) error = "no window\n" + s.log() + s.comp->log();
    return win;
}

// The columns of the status line's ink (below the tiles), [left, right]; {-1, -1} when none.
std::pair<int, int> status_ink(const Picture& p) {
    const Rgba bg = p.at(3, p.h - 3);
    int left = -1, right = -1;
    for (int y = 12 + 74 + 2; y < p.h - 2; ++y)
        for (int x = 0; x < p.w; ++x)
            if (distance(p.at(x, y), bg) > 40) {
                if (left < 0 || x < left) left = x;
                right = std::max(right, x);
            }
    return {left, right};
}

}  // namespace

// A machine that offers only logging out: the dialog is two tiles and their hints, centred on
// the screen even with a window there already, and each hint is shown whole (a cut one
// would fill the line from padding to padding).
TEST(Exit_End_To_End, TheDialogOpensCentredWithItsHintsWhole) {
    Machine m;
    ASSERT_TRUE(m.start(R"({"CanSuspend": "no", "CanReboot": "no", "CanPowerOff": "no", "CanHibernate": "no"})"));
    const std::string bus = m.world->session.address;
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto other = comptest::connect(*s->comp);
    ASSERT_TRUE(other);
    auto middle = comptest::open_window(*other, "middle", 600, 400);
    middle->draw(600, 400);
    ASSERT_TRUE(wait_window(*s, "middle"));
    auto win = start_exit(*s, bus, error);
    ASSERT_TRUE(win) << error;
    auto two = capture_until(*s, win->id, [](const Picture& p) { return p.w == 360 && tiles_across(p, 12 + 37) == 2; });
    ASSERT_TRUE(two) << s->log();
    const std::string kept = keep(*two, "exit-two-tiles.png");
    if (auto screen = compipc::capture(s->ipc, "out")) keep(*screen, "exit-on-the-screen.png");
    win = wait_window(*s, "tanvo-exit");
    ASSERT_TRUE(win);
    EXPECT_EQ(win->w, 360) << kept;
    EXPECT_LE(std::abs(win->x + win->w / 2 - s->out_w / 2), 2) << win->x << " " << kept;
    EXPECT_LE(std::abs(win->y + win->h / 2 - s->out_h / 2), 24) << win->y << " " << kept;

    auto whole = [&](const Picture& p, const char* what) {
        auto [left, right] = status_ink(p);
        EXPECT_GE(left, 12 + 8) << what << ": the hint reaches the padding, so it was cut " << kept;
        EXPECT_LE(right, p.w - 1 - 12 - 8) << what << " " << kept;
        EXPECT_LE(std::abs(left - (p.w - 1 - right)), 6) << what << ": centred " << left << " " << right;
    };
    whole(*two, "Cancel's hint");
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Right"));
    auto log_out = capture_until(
        *s, win->id, [&](const Picture& p) { return p.w == two->w && count_changed(p, *two, 0, 94, p.w, 26) > 40; });
    ASSERT_TRUE(log_out);
    keep(*log_out, "exit-log-out-hint.png");
    whole(*log_out, "Log out's hint");
}

TEST(Exit_End_To_End, SuspendsThroughTheDaemonAfterNamingWhatHoldsItBack) {
    Machine m;
    ASSERT_TRUE(m.start());
    const std::string bus = m.world->session.address;
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_exit(*s, bus, error);
    ASSERT_TRUE(win) << error;
    EXPECT_EQ(window_title(*s), "Log out guest? Choose an option:");
    // Four tiles once the daemon's answer is in: the window narrows to 410 × 124.
    auto four =
        capture_until(*s, win->id, [](const Picture& p) { return p.w == 410 && tiles_across(p, 12 + 37) == 4; });
    ASSERT_TRUE(four) << s->log();
    const std::string kept = keep(*four, "exit-four-tiles.png");
    EXPECT_EQ(four->w, 410) << kept;
    EXPECT_EQ(tiles_across(*four, 12 + 37), 4) << kept;

    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Right"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Right"));
    // The status line changes to the warning: its text differs from the first picture's
    // (below the tiles and their focus ring).
    auto warned = capture_until(
        *s, win->id, [&](const Picture& p) { return p.w == four->w && count_changed(p, *four, 0, 94, p.w, 26) > 40; });
    ASSERT_TRUE(warned);
    const std::string kept2 = keep(*warned, "exit-still-working.png");
    EXPECT_GT(count_changed(*warned, *four, 0, 94, warned->w, 26), 40) << kept2;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Return"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(m.logind_log()).find("Suspend True") != std::string::npos; }))
        << file_text(m.logind_log()) << m.daemon->log_text();
}

TEST(Exit_End_To_End, ATestDesktopWithoutItsOwnBusSendsNothing) {
    // Without TANVO_EXIT_TEST_BUS the suspend never reaches the bus (do_work's guard).
    Machine m;
    ASSERT_TRUE(m.start());
    const std::string bus = m.world->session.address;
    auto suspended = [&] { return file_text(m.logind_log()).find("Suspend True") != std::string::npos; };
    testkit::Env_Guard env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus);
    env.set("TQ_HARNESS", "1");
    env.unset("TANVO_EXIT_TEST_BUS");
    auto done_of = [](veska_exit::Choice c) {
        veska::Job job;
        job.mailbox = std::make_shared<veska::Mailbox>();
        job.data = veska::job_data(c);
        veska_exit::do_work(job);
        auto mail = veska::mailbox_take(*job.mailbox);
        EXPECT_EQ(mail.size(), 1u) << "one answer";
        const auto* m = mail.empty() ? nullptr : veska::msg_get<veska_exit::Msg>(mail[0].msg);
        const auto* d = m ? std::get_if<veska_exit::msg::Done>(m) : nullptr;
        return d ? d->why_not : std::string("(no Done)");
    };
    EXPECT_EQ(done_of(veska_exit::Choice::Suspend),
              "this is a test desktop without a bus of its own, so nothing was sent");
    EXPECT_FALSE(suspended()) << file_text(m.logind_log());
    // With the test's own bus named, the same call goes through the daemon to logind.
    env.set("TANVO_EXIT_TEST_BUS", bus);
    EXPECT_EQ(done_of(veska_exit::Choice::Suspend), "");
    EXPECT_TRUE(testkit::wait_for(suspended)) << file_text(m.logind_log()) << m.daemon->log_text();
}
