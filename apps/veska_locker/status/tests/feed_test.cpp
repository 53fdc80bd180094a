// The status feed against the real session services daemon on a bus of the test's own,
// over UPower's stand-in and an MPRIS player: the first reading, a change posted once, a
// daemon that goes away and one that comes back (NameOwnerChanged), a media button that
// reaches the player through the daemon, and presses with no player known dropped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "apps/tanvo-shelld/tests/harness.hpp"
#include "apps/veska_locker/status/status.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

namespace veska_locker {
namespace {

namespace fs = std::filesystem;

// The Status_Changed messages the feed has posted so far, in order.
std::vector<Status> posted(veska::Mailbox& box, std::vector<Status>& seen) {
    for (veska::Mail& m : veska::mailbox_take(box))
        if (const Msg* msg = veska::msg_get<Msg>(m.msg))
            if (auto* sc = std::get_if<msg::Status_Changed>(msg)) seen.push_back(sc->st);
    return seen;
}

// UPower's stand-in on the system bus with its display device charging at `percent`.
std::optional<testkit::Process> start_upower(const shelldtest::World& w, double percent) {
    auto p = testkit::start_dbusmock({.address = w.system.address,
                                      .system = true,
                                      .name = "org.freedesktop.UPower",
                                      .tmpl = "upower",
                                      .parameters = R"({"OnBattery": false})",
                                      .log = w.dir.path / "upower.log"});
    EXPECT_TRUE(p) << (p ? "" : p.error());
    if (!p) return std::nullopt;
    shelldtest::Bus sys(w.system.address);
    shelldtest::Reply r = shelldtest::call(sys.bus, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                           "org.freedesktop.DBus.Mock", "SetupDisplayDevice", "uuddddxxbsu", 2u, 1u,
                                           percent, 0.0, 0.0, 0.0, std::int64_t{0}, std::int64_t{600}, 1, "", 1u);
    EXPECT_TRUE(r.ok()) << r.error_message();
    return std::move(*p);
}

TEST(Locker_Feed, FollowsTheDaemonAcrossARestart) {
    auto world = shelldtest::make_world();
    ASSERT_TRUE(world);
    auto upower = start_upower(*world, 99.5);
    ASSERT_TRUE(upower);
    auto daemon = world->start();
    ASSERT_TRUE(daemon);
    testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", world->session.address);

    auto box = std::make_shared<veska::Mailbox>();
    std::shared_ptr<Media_Link> link = media_link_make();
    auto job = veska::job_start(box, status_work, veska::job_data(link), {}, tag_stat);
    ASSERT_TRUE(job);
    std::vector<Status> seen;
    ASSERT_TRUE(testkit::wait_for([&] { return !posted(*box, seen).empty() && seen.back().battery >= 0; }))
        << daemon->log_text();
    EXPECT_EQ(seen.back().battery, 100) << "99.5 % shows as 100";
    EXPECT_TRUE(seen.back().charging);
    EXPECT_TRUE(seen.back().player.empty());

    // A press while no player is known is dropped.
    ASSERT_TRUE(media_offer(*link, Media_Button::Next));
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(link->wake_fd, &one, sizeof one), 8);

    // The daemon goes: the reading falls back to the defaults. It comes back with a
    // player playing: the status follows it.
    daemon->stop();
    ASSERT_TRUE(testkit::wait_for([&] { return posted(*box, seen).back().battery == -1; })) << seen.size();
    auto player =
        testkit::start_peer({"python3", shelldtest::peer_path("mpris.py").string(), "lockdemo"},
                            {"DBUS_SESSION_BUS_ADDRESS=" + world->session.address}, world->dir.path / "player.log");
    ASSERT_TRUE(player && player->wait_output("ready ")) << (player ? player->output() : "");
    player->send("meta Still Water|Harbour Band|-");
    ASSERT_TRUE(player->wait_output("done 1\n"));
    player->send("status Playing");
    ASSERT_TRUE(player->wait_output("done 2\n"));
    daemon = world->start({.log_name = "shelld-again.log"});
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(testkit::wait_for([&] {
        posted(*box, seen);
        return seen.back().battery == 100 && seen.back().title == "Still Water" && seen.back().playing;
    })) << daemon->log_text();
    EXPECT_EQ(seen.back().player, "org.mpris.MediaPlayer2.lockdemo");
    EXPECT_EQ(seen.back().artist, "Harbour Band");
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_FALSE(seen[i] == seen[i - 1]) << "posted only on a change";
    EXPECT_EQ(player->output().find("called Next"), std::string::npos) << "the press without a player";

    // Now a press goes through the daemon to the player.
    media_offer(*link, Media_Button::Next);
    ASSERT_EQ(::write(link->wake_fd, &one, sizeof one), 8);
    EXPECT_TRUE(testkit::wait_for([&] { return player->output().find("called Next") != std::string::npos; }))
        << player->output() << daemon->log_text();

    job->stop = true;
    (void)!::write(link->wake_fd, &one, sizeof one);
    job->thread.join();
    (void)veska::mailbox_take(*box);  // the job's last post holds its record
}

TEST(Locker_Feed, PressesNeverWaitOnAHungDaemon) {
    // The queue takes 16 presses and drops the rest at once, whatever the feed is doing.
    std::shared_ptr<Media_Link> link = media_link_make();
    int taken = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) taken += media_offer(*link, Media_Button::Next);
    EXPECT_EQ(taken, 16);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace veska_locker
