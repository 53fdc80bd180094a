// What modules use inside the daemon: the notices they post (and their handlers), and
// the children they start. The module runs here on a loop thread of the test, on a
// private session bus that the test's own connection talks to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "apps/tanvo-shelld/notifications.hpp"
#include "apps/tanvo-shelld/shelld.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
using namespace tanvo_shelld;

namespace {

// An event loop of the daemon's kind on a thread of its own; `run` does work on it.
struct Loop {
    // Once the thread runs, this is used through `run` alone, so the event loop and the bus stay
    // with one thread.
    shelld s;
    // A pipe that wakes the loop: `run` writes to end 1 and the loop watches end 0.
    int wake[2] = {-1, -1};
    std::mutex mu;
    // Guarded by `mu`: filled by the thread that calls `run`, emptied by `on_wake` on the loop's
    // thread.
    std::vector<std::function<void()>> jobs;
    std::thread thread;

    // Everything is set up before the thread starts, so the setup needs no lock.
    Loop(const std::string& address, const std::filesystem::path& dir) {
        sd_event_new(&s.event);
        sd_bus_new(&s.bus);
        sd_bus_set_address(s.bus, address.c_str());
        // With an address set by hand, sd-bus must be told that the other end is a bus; it then
        // says Hello and gets a unique name.
        sd_bus_set_bus_client(s.bus, 1);
        EXPECT_GE(sd_bus_start(s.bus), 0);
        sd_bus_attach_event(s.bus, s.event, SD_EVENT_PRIORITY_NORMAL);
        s.config_dir = (dir / "config").string();
        s.state_dir = (dir / "state").string();
        // `on_wake` reads until nothing is left, so a blocking read end would hang the loop there.
        // O_CLOEXEC keeps the pipe out of the children that tests start.
        EXPECT_EQ(pipe2(wake, O_CLOEXEC | O_NONBLOCK), 0);
        sd_event_add_io(s.event, nullptr, wake[0], EPOLLIN, on_wake, this);
        thread = std::thread([this] {
            // Children are watched only with SIGCHLD blocked, as in the daemon.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGCHLD);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            sd_event_loop(s.event);
        });
    }
    ~Loop() {
        // The exit is asked for on the loop's own thread, as sd-event objects aren't for use from
        // several threads. The join must come before the bus, the event and the pipe go, since the
        // loop uses them until it returns.
        run([this] { sd_event_exit(s.event, 0); });
        thread.join();
        sd_bus_flush_close_unref(s.bus);
        sd_event_unref(s.event);
        close(wake[0]);
        close(wake[1]);
    }

    static int on_wake(sd_event_source*, int fd, std::uint32_t, void* userdata) {
        auto* loop = static_cast<Loop*>(userdata);
        char buf[64];
        // The pipe is emptied before the jobs are taken, and `run` queues before it writes. A job
        // queued after the swap therefore still has its byte in the pipe and wakes the loop again;
        // with the order reversed it could be left waiting.
        while (read(fd, buf, sizeof buf) > 0) {
        }
        // One wake may serve several jobs: with three queued and three bytes written, the first
        // wake can run all three. They run outside the lock, so other threads can go on queueing
        // meanwhile.
        std::vector<std::function<void()>> todo;
        {
            std::lock_guard lock(loop->mu);
            todo.swap(loop->jobs);
        }
        for (auto& job : todo) job();
        return 0;
    }

    // Blocks until the job has run and hands back its result, which is why callers may capture
    // locals by reference. Calling it from a job would wait forever, because the loop's thread
    // would be waiting for itself.
    template <class F>
    auto run(F f) -> decltype(f()) {
        using R = decltype(f());
        // Shared because std::function needs a callable that can be copied, and a promise can't
        // be.
        auto done = std::make_shared<std::promise<R>>();
        auto result = done->get_future();
        {
            std::lock_guard lock(mu);
            jobs.push_back([f = std::move(f), done]() mutable {
                if constexpr (std::is_void_v<R>) {
                    f();
                    done->set_value();
                } else {
                    done->set_value(f());
                }
            });
        }
        char byte = 1;
        EXPECT_EQ(write(wake[1], &byte, 1), 1);
        return result.get();
    }
};

// What the notices' handlers were called with.
std::mutex g_calls_mu;
std::vector<std::pair<std::uint32_t, std::string>> g_calls;

void on_action(std::uint32_t id, std::string_view key) {
    std::lock_guard lock(g_calls_mu);
    // The key is copied, as a view doesn't own its text.
    g_calls.emplace_back(id, std::string(key));
}

std::vector<std::pair<std::uint32_t, std::string>> calls() {
    std::lock_guard lock(g_calls_mu);
    return g_calls;
}

struct InDaemon : ::testing::Test {
    testkit::Temp_Dir dir{"tanvo-shelld"};
    testkit::Dbus_Session session;
    std::unique_ptr<Loop> loop;
    std::unique_ptr<Bus> client;
    void SetUp() override {
        auto bus = testkit::start_dbus_session();
        ASSERT_TRUE(bus) << bus.error();
        session = std::move(*bus);
        loop = std::make_unique<Loop>(session.address, dir.path);
        // The notices are set up before the name is requested, so whoever sees the name owned
        // finds them ready.
        ASSERT_EQ(loop->run([this] { return notifications_init(&loop->s); }), 0);
        ASSERT_EQ(loop->run([this] { return shelld_request_name(&loop->s, "org.tanvo.Shell1"); }), 0);
        client = std::make_unique<Bus>(session.address);
        ASSERT_TRUE(testkit::wait_for([&] { return client->has_owner("org.tanvo.Shell1"); }));
        // The list is global and outlives each fixture, so calls from an earlier test are dropped
        // here.
        std::lock_guard lock(g_calls_mu);
        g_calls.clear();
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that failed early, when there's no loop yet. The module
        // finishes on the loop's thread while its bus is still open.
        if (loop) loop->run([] { notifications_finish(); });
        loop.reset();
    }
    // Posts as a module would, on the loop's thread, with `on_action` as the handler. A `replaces`
    // of 0 asks for a new notice.
    std::uint32_t post(const char* summary, const char* const* actions, std::uint32_t replaces = 0) {
        return loop->run([=] {
            return notifications_post("Clock", "alarm-symbolic", summary, "07:00", 2, false, replaces, actions,
                                      on_action);
        });
    }
    // Goes over the bus from the test's own connection, as a shell's click would.
    Reply invoke(std::uint32_t id, const char* key) {
        return call(client->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.tanvo.Shell1.Notifications",
                    "InvokeAction", "uss", id, key, "");
    }
};

// Pairs of key and label, ended by a null; handlers are given the key, such as "snooze".
const char* const alarm_actions[] = {"stop", "Stop", "snooze", "Snooze", nullptr};

}  // namespace

// Three notices end in three ways: an action gives the handler its key, a dismissal gives it an
// empty key, and a withdrawal by the module itself gives no call.
TEST_F(InDaemon, HandlersHearOfTheirActionOnceOrOfTheClose) {
    std::uint32_t alarm = post("Alarm", alarm_actions);
    std::uint32_t dismissed = post("Timer", alarm_actions);
    std::uint32_t withdrawn = post("Focus", nullptr);
    ASSERT_NE(alarm, 0u);
    ASSERT_TRUE(invoke(alarm, "snooze").ok());
    EXPECT_EQ(invoke(alarm, "snooze").error_name(), "org.tanvo.Shell1.Error.NoSuchNotification") << "closed by then";
    ASSERT_TRUE(call(client->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.tanvo.Shell1.Notifications", "Dismiss",
                     "u", dismissed)
                    .ok());
    loop->run([=] { notifications_withdraw(withdrawn); });
    EXPECT_EQ(calls(), (std::vector<std::pair<std::uint32_t, std::string>>{{alarm, "snooze"}, {dismissed, ""}}));
    EXPECT_EQ(get_u32(client->bus, "org.tanvo.Shell1.Notifications", "Count"), 0u);
}

// Programs can neither replace nor close a notice of the daemon's: a ringing alarm keeps
// its Stop.
TEST_F(InDaemon, NoticesAreTheDaemonsOwn) {
    std::uint32_t alarm = post("Alarm", alarm_actions);
    // The alarm's id goes in as the one to replace. The request is refused outright, not turned
    // into a new notice.
    Reply replace = call(client->bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "intruder", alarm, "", "Mine now",
                         "", 0, 0, -1);
    EXPECT_EQ(replace.error_name(), "org.tanvo.Shell1.Error.NotAllowed");
    Reply close = call(client->bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications", "CloseNotification", "u", alarm);
    EXPECT_EQ(close.error_name(), "org.tanvo.Shell1.Error.NotAllowed");
    ASSERT_TRUE(invoke(alarm, "stop").ok());
    EXPECT_EQ(calls(), (std::vector<std::pair<std::uint32_t, std::string>>{{alarm, "stop"}}));
}

TEST_F(InDaemon, APosterReplacesOnlyItsOwnNotices) {
    std::uint32_t alarm = post("Alarm", alarm_actions);
    // A replacement keeps the id, so the poster can go on using the one it has.
    EXPECT_EQ(post("Alarm, snoozed", alarm_actions, alarm), alarm);
    Reply sent =
        call(client->bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
             "org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "app", 0, "", "A program's", "", 0, 0, -1);
    std::uint32_t theirs = 0;
    ASSERT_TRUE(sent.ok());
    sd_bus_message_read(sent.m, "u", &theirs);
    // The id belongs to a program's notice, so the post gets an id of its own and leaves that
    // notice alone.
    std::uint32_t fresh = post("Not a replacement", nullptr, theirs);
    EXPECT_NE(fresh, theirs);
    // The replaced alarm counts once, beside the program's notice and the fresh one.
    EXPECT_EQ(get_u32(client->bus, "org.tanvo.Shell1.Notifications", "Count"), 3u);
    // The replacement's handler is the one that answers.
    ASSERT_TRUE(invoke(alarm, "stop").ok());
    // One entry only: being replaced isn't reported to the handler as a close.
    EXPECT_EQ(calls(), (std::vector<std::pair<std::uint32_t, std::string>>{{alarm, "stop"}}));
}

TEST_F(InDaemon, TrimmingTellsTheHandler) {
    std::filesystem::create_directories(dir.path / "config");
    // Written after the module was set up, so the limit has to be picked up without a restart.
    // With room for 1, the second post pushes the alarm out and its handler gets the empty key.
    std::ofstream(dir.path / "config" / "notifications.conf") << "history_max = 1\n";
    std::uint32_t alarm = post("Alarm", alarm_actions);
    post("Newer", nullptr);
    EXPECT_EQ(calls(), (std::vector<std::pair<std::uint32_t, std::string>>{{alarm, ""}}));
}

TEST_F(InDaemon, DoNotDisturbFromInside) {
    Signals sig(*client, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    EXPECT_FALSE(loop->run([] { return notifications_dnd(); }));
    loop->run([] { notifications_set_dnd(true); });
    // Setting the same value again must announce nothing.
    loop->run([] { notifications_set_dnd(true); });
    EXPECT_TRUE(get_bool(client->bus, "org.tanvo.Shell1.Notifications", "DoNotDisturb"));
    EXPECT_TRUE(sig.wait([](auto& s) { return !s.empty(); }));
    // Gives a second signal time to arrive, so that the count of 1 means something.
    sig.pump(200);
    EXPECT_EQ(sig.seen.size(), 1u);
}

namespace {

// Written on the loop's thread and read on the test's. Exit statuses run from 0 to 255, so -1
// means not yet.
std::atomic<int> g_exit_status{-1};

int on_child_exit(sd_event_source* watch, const siginfo_t* si, void*) {
    g_exit_status = si->si_status;
    // The handler lets go of the watch itself, as the child exits only once.
    sd_event_source_disable_unref(watch);
    return 0;
}

}  // namespace

TEST_F(InDaemon, ChildrenAreStartedAndReaped) {
    pid_t pid = -1;
    int r =
        loop->run([&] { return shelld_spawn_watched(&loop->s, {"sh", "-c", "exit 3"}, on_child_exit, nullptr, &pid); });
    ASSERT_EQ(r, 0);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(testkit::wait_for([] { return g_exit_status == 3; }));
    // A program that can't be found is reported by the call itself, not later as a child's exit
    // status.
    EXPECT_EQ(loop->run([&] { return shelld_spawn(&loop->s, {"no-such-program-anywhere"}); }), -ENOENT);
}
