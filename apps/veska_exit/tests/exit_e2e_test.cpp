// The log-out dialog end to end on the project's compositor, over a stand-in of the shell
// services daemon on a bus of the test's own (python3-dbusmock as org.tanvo.Shell1): the
// daemon offers suspend and restart and names a program that holds sleep back. The
// dialog shows four tiles with Cancel focused; Right twice reaches Suspend; Enter asks
// the daemon to suspend, and the dialog ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <yyjson.h>

#include "apps/veska_exit/core/power.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "veska/run/job.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

namespace {

bool mock(const std::string& address, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.tanvo.Shell1",
                                     "/org/tanvo/Shell1"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::run(argv).status == 0;
}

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

}  // namespace

TEST(Exit_End_To_End, SuspendsThroughTheDaemonAfterNamingWhatHoldsItBack) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir("exit-e2e");
    const fs::path calls = dir.path / "calls";
    auto daemon = testkit::start_dbusmock({.address = bus->address,
                                           .name = "org.tanvo.Shell1",
                                           .object = "/org/tanvo/Shell1",
                                           .interface = "org.tanvo.Shell1.Power",
                                           .log = dir.path / "mock.log",
                                           .calls = calls});
    ASSERT_TRUE(daemon) << daemon.error();
    const std::string mock_if = "org.freedesktop.DBus.Mock";
    for (auto [name, on] : {std::pair{"CanSuspend", "true"}, {"CanReboot", "true"}, {"CanPowerOff", "false"}})
        ASSERT_TRUE(mock(bus->address, {mock_if + ".AddProperty", "string:org.tanvo.Shell1.Power",
                                        std::string("string:") + name, std::string("variant:boolean:") + on}));
    ASSERT_TRUE(
        mock(bus->address,
             {mock_if + ".AddMethod", "string:org.tanvo.Shell1.Power", "string:Inhibitors", "string:", "string:a(ssss)",
              "string:ret = [('Backups', '', 'sleep', 'block'), ('Player', 'music', 'idle', 'block')]"}));
    ASSERT_TRUE(mock(bus->address, {mock_if + ".AddMethod", "string:org.tanvo.Shell1.Power", "string:Suspend",
                                    "string:", "string:", "string:"}));

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-exit").string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                         "TQ_HARNESS=1", "TANVO_EXIT_TEST_BUS=" + bus->address, "USER=guest"},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-exit");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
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
    // The status line changes to the warning: its row differs from the first picture.
    auto warned = capture_until(
        *s, win->id, [&](const Picture& p) { return p.w == four->w && count_changed(p, *four, 0, 86, p.w, 38) > 40; });
    ASSERT_TRUE(warned);
    const std::string kept2 = keep(*warned, "exit-still-working.png");
    EXPECT_GT(count_changed(*warned, *four, 0, 86, warned->w, 38), 40) << kept2;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Return"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
    EXPECT_NE(file_text(calls).find("Suspend"), std::string::npos) << file_text(calls);
}

TEST(Exit_End_To_End, ATestDesktopWithoutItsOwnBusSendsNothing) {
    // Without TANVO_EXIT_TEST_BUS the suspend never reaches the bus (do_work's guard).
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir("exit-guard");
    const fs::path calls = dir.path / "calls";
    auto daemon = testkit::start_dbusmock({.address = bus->address,
                                           .name = "org.tanvo.Shell1",
                                           .object = "/org/tanvo/Shell1",
                                           .interface = "org.tanvo.Shell1.Power",
                                           .log = dir.path / "mock.log",
                                           .calls = calls});
    ASSERT_TRUE(daemon) << daemon.error();
    ASSERT_TRUE(mock(bus->address, {"org.freedesktop.DBus.Mock.AddMethod", "string:org.tanvo.Shell1.Power",
                                    "string:Suspend", "string:", "string:", "string:"}));
    testkit::Env_Guard env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus->address);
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
    EXPECT_EQ(file_text(calls).find("Suspend"), std::string::npos) << file_text(calls);
    // With the test's own bus named, the same call goes through.
    env.set("TANVO_EXIT_TEST_BUS", bus->address);
    EXPECT_EQ(done_of(veska_exit::Choice::Suspend), "");
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(calls).find("Suspend") != std::string::npos; }))
        << file_text(calls);
}
