// The status feed against a stand-in of the session services daemon (python3-dbusmock
// as org.tanvo.Shell1 on a bus of the test's own): the first reading, a change posted
// once, a daemon that goes away and one that comes back (NameOwnerChanged), media
// buttons that reach the player's daemon call, and presses with no player known dropped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "apps/veska_locker/status/status.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

namespace veska_locker {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool mock(const std::string& address, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.tanvo.Shell1",
                                     "/org/tanvo/Shell1"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::run(argv).status == 0;
}

struct Daemon {
    testkit::Process proc;
    fs::path calls;
};

// A stand-in daemon with a battery at `percent`; with a player when `title` is given.
std::optional<Daemon> start_daemon(const std::string& address, const fs::path& dir, double percent,
                                   const std::string& title) {
    Daemon d{{}, dir / ("calls-" + std::to_string(int(percent)))};
    auto p = testkit::start_dbusmock({.address = address,
                                      .name = "org.tanvo.Shell1",
                                      .object = "/org/tanvo/Shell1",
                                      .interface = "org.tanvo.Shell1.Power",
                                      .log = dir / "mock.log",
                                      .calls = d.calls});
    if (!p) return std::nullopt;
    d.proc = std::move(*p);
    const std::string add = "org.freedesktop.DBus.Mock.AddProperty";
    bool ok = mock(address, {add, "string:org.tanvo.Shell1.Power", "string:BatteryPresent", "variant:boolean:true"}) &&
              mock(address, {add, "string:org.tanvo.Shell1.Power", "string:Percentage",
                             "variant:double:" + std::to_string(percent)}) &&
              mock(address, {add, "string:org.tanvo.Shell1.Power", "string:BatteryState", "variant:string:charging"});
    if (!title.empty())
        ok = ok &&
             mock(address, {add, "string:org.tanvo.Shell1.Media", "string:Player", "variant:string:mpris.demo"}) &&
             mock(address, {add, "string:org.tanvo.Shell1.Media", "string:Status", "variant:string:Playing"}) &&
             mock(address, {add, "string:org.tanvo.Shell1.Media", "string:Title", "variant:string:" + title}) &&
             mock(address, {"org.freedesktop.DBus.Mock.AddMethod", "string:org.tanvo.Shell1.Media", "string:Next",
                            "string:s", "string:", "string:"});
    // Adding properties says nothing on the bus; setting one says PropertiesChanged, as the
    // daemon does when something changes.
    ok = ok && mock(address, {"org.freedesktop.DBus.Properties.Set", "string:org.tanvo.Shell1.Power",
                              "string:BatteryState", "variant:string:charging"});
    if (!ok) return std::nullopt;
    return d;
}

// The Status_Changed messages the feed has posted so far, in order.
std::vector<Status> posted(veska::Mailbox& box, std::vector<Status>& seen) {
    for (veska::Mail& m : veska::mailbox_take(box))
        if (const Msg* msg = veska::msg_get<Msg>(m.msg))
            if (auto* sc = std::get_if<msg::Status_Changed>(msg)) seen.push_back(sc->st);
    return seen;
}

TEST(Locker_Feed, FollowsTheDaemon) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", bus->address);
    testkit::Temp_Dir dir("locker-feed");
    // Properties are added one by one: the feed starts once the daemon is complete.
    auto first = start_daemon(bus->address, dir.path, 99.5, "");
    ASSERT_TRUE(first);

    auto box = std::make_shared<veska::Mailbox>();
    std::shared_ptr<Media_Link> link = media_link_make();
    auto job = veska::job_start(box, status_work, veska::job_data(link), {}, tag_stat);
    ASSERT_TRUE(job);
    std::vector<Status> seen;
    ASSERT_TRUE(testkit::wait_for([&] { return !posted(*box, seen).empty(); }));
    EXPECT_EQ(seen[0].battery, 100);
    EXPECT_TRUE(seen[0].charging);
    EXPECT_TRUE(seen[0].player.empty());

    // A press while no player is known is dropped.
    ASSERT_TRUE(media_offer(*link, Media_Button::Next));
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(link->wake_fd, &one, sizeof one), 8);

    // The daemon goes: the reading falls back to the defaults. A new one comes with a
    // player: the status follows it.
    first->proc.stop();
    ASSERT_TRUE(testkit::wait_for([&] { return posted(*box, seen).back().battery == -1; })) << seen.size();
    auto second = start_daemon(bus->address, dir.path, 42, "Still Water");
    ASSERT_TRUE(second);
    ASSERT_TRUE(testkit::wait_for([&] {
        posted(*box, seen);
        return seen.back().battery == 42 && seen.back().title == "Still Water";
    }));
    EXPECT_EQ(seen.back().player, "mpris.demo");
    EXPECT_TRUE(seen.back().playing);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_FALSE(seen[i] == seen[i - 1]) << "posted only on a change";

    // Now a press reaches the daemon's Next with the player's name, without a reply awaited.
    for (int i = 0; i < 3; ++i) media_offer(*link, Media_Button::Next);
    ASSERT_EQ(::write(link->wake_fd, &one, sizeof one), 8);
    ASSERT_TRUE(testkit::wait_for([&] { return text_of(second->calls).find("Next") != std::string::npos; }))
        << text_of(second->calls);
    EXPECT_NE(text_of(second->calls).find("mpris.demo"), std::string::npos);
    EXPECT_EQ(text_of(first->calls).find("Next"), std::string::npos) << "the press without a player";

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
