// The daemon's frame: its command line, its bus names and the standby a replaced daemon
// keeps, the stop on a signal and the restart from a replaced program file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>

#include "apps/tanvo-shelld/tests/harness.hpp"
#include "sys/prefix/prefix.hpp"

using namespace shelldtest;
namespace fs = std::filesystem;

namespace {

// owner_of_all compares the other names with the first entry, so the list must keep at least one.
const char* const daemon_names[] = {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher",
                                    "org.freedesktop.StatusNotifierWatcher", "org.tanvo.Shell1"};

// Takes a wait status as waitpid gives it, not an exit code. The -1 that Daemon::wait_exit returns
// on a timeout is refused before the macros decode it, and a daemon killed by a signal fails at
// WIFEXITED.
bool exited_cleanly(int status) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether one connection owns every name of the daemon; that connection's name.
std::string owner_of_all(const Bus& bus) {
    // An unowned first name makes this empty, so the result is empty both when the names are
    // unowned and when their owners differ; callers can poll for a non-empty string.
    std::string owner = bus.owner_of(daemon_names[0]);
    for (const char* name : daemon_names)
        if (bus.owner_of(name) != owner) return "";
    return owner;
}

// A failed call or an unreadable answer gives an empty list, which a caller sees as a missing
// standby.
std::vector<std::string> queued_owners(const Bus& bus, const char* name) {
    Reply r = call(bus.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListQueuedOwners",
                   "s", name);
    std::vector<std::string> out;
    char** owners = nullptr;
    if (r.ok() && sd_bus_message_read_strv(r.m, &owners) >= 0)
        for (char** o = owners; o && *o; ++o) {
            // sd_bus_message_read_strv hands the array and its strings to the caller: each string
            // is copied and freed here, the array itself after the loop.
            out.emplace_back(*o);
            std::free(*o);
        }
    std::free(owners);
    return out;
}

}  // namespace

// Runs the real program once per row and looks for the expected text as a part of its output, so
// the two help rows check one line each and leave the rest of the help free to change. The row
// with --no-such-option has to end with status 2 and the usage line even though --replace before
// it is valid.
TEST(ShelldFrame, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    } cases[] = {
        {{"--replace", "--version"}, 0, std::string("tanvo-shelld ") + prefix::version() + "\n"},
        {{"--replace", "--no-such-option"}, 2, "Usage: tanvo-shelld [--replace]\n"},
        {{"-h"}, 0, "  --version   print the version\n"},
        {{"--help"}, 0, "The Tanvo desktop's services: notifications, the tray watcher and org.tanvo.Shell1.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {daemon_binary().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testkit::run(argv);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args.back() << ": " << r.output;
    }
}

// A daemon started with --replace takes every name; the one it replaced stays in the bus's
// queue and owns them again once the newer one has gone.
TEST(ShelldFrame, ReplacedDaemonWaitsAsStandby) {
    auto world = make_world();
    ASSERT_TRUE(world);
    Bus bus(world->session.address);
    auto first = world->start({.log_name = "first.log"});
    ASSERT_TRUE(first);
    std::string first_owner;
    // start() has waited for the log line of org.tanvo.Shell1 alone, so the other names may still
    // be on their way. The lambda stores the owner it polled, which later steps compare against.
    ASSERT_TRUE(testkit::wait_for([&] { return !(first_owner = owner_of_all(bus)).empty(); })) << first->log_text();
    EXPECT_EQ(get_string(bus.bus, "org.tanvo.Shell1", "Version"), prefix::version());

    auto second = world->start({.args = {"--replace"}, .log_name = "second.log"});
    ASSERT_TRUE(second);
    std::string second_owner;
    // Two states have to be waited out: before the takeover the first daemon still owns
    // everything, and in the middle of it the owners differ, which owner_of_all reports as empty.
    ASSERT_TRUE(testkit::wait_for([&] {
        second_owner = owner_of_all(bus);
        return !second_owner.empty() && second_owner != first_owner;
    })) << second->log_text();
    // org.freedesktop.StatusNotifierWatcher is left out here because the first daemon gives that
    // name up itself along with the KDE one; its own log line is checked after the loop.
    for (const char* name : {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher", "org.tanvo.Shell1"}) {
        EXPECT_TRUE(first->wait_log(std::string("lost ") + name + " to another process")) << first->log_text();
        auto queue = queued_owners(bus, name);
        EXPECT_NE(std::find(queue.begin(), queue.end(), first_owner), queue.end()) << name << " has no standby";
    }
    EXPECT_TRUE(first->wait_log("gave up org.freedesktop.StatusNotifierWatcher with org.kde.StatusNotifierWatcher"))
        << first->log_text();
    EXPECT_TRUE(first->proc.running());

    EXPECT_TRUE(exited_cleanly(second->stop())) << second->log_text();
    EXPECT_TRUE(testkit::wait_for([&] { return owner_of_all(bus) == first_owner; })) << first->log_text();
    // Two lines per name: one from the first start and one from getting the name back. The newline
    // in the searched text ties the match to the end of the log line.
    for (const char* name : daemon_names)
        EXPECT_TRUE(testkit::wait_for([&] { return first->count(std::string("now owns ") + name + "\n") == 2; }))
            << name << ": " << first->log_text();
    EXPECT_TRUE(exited_cleanly(first->stop())) << first->log_text();
}

TEST(ShelldFrame, WithoutReplaceADaemonQueuesBehindTheOwner) {
    auto world = make_world();
    ASSERT_TRUE(world);
    Bus bus(world->session.address);
    auto first = world->start({.log_name = "first.log"});
    ASSERT_TRUE(first);
    // With wait_ready left on, start() would wait for this daemon to own org.tanvo.Shell1, which
    // can't happen while the first one holds it, and would fail after its timeout.
    auto second = world->start({.wait_ready = false, .log_name = "second.log"});
    ASSERT_TRUE(second);
    EXPECT_TRUE(
        second->wait_log("org.tanvo.Shell1 is owned by another process; waiting for it (use --replace to take it)"))
        << second->log_text();
    // Without --replace the first daemon must not have lost a name; the second gets
    // org.tanvo.Shell1 once the first has exited.
    EXPECT_EQ(first->count("lost "), 0u) << first->log_text();
    EXPECT_TRUE(exited_cleanly(first->stop()));
    EXPECT_TRUE(second->wait_log("now owns org.tanvo.Shell1")) << second->log_text();
}

TEST(ShelldFrame, SignalsEndItCleanly) {
    auto world = make_world();
    ASSERT_TRUE(world);
    // Both rounds share one world, so the second daemon also starts on buses that an earlier one
    // has left. The signal is sent directly because Daemon::stop covers SIGTERM alone.
    for (int sig : {SIGTERM, SIGINT}) {
        auto d = world->start();
        ASSERT_TRUE(d);
        kill(d->proc.pid, sig);
        // Status 0 also says that nothing leaked (the sanitizer's leak check runs at exit).
        EXPECT_TRUE(exited_cleanly(d->wait_exit())) << strsignal(sig) << ": " << d->log_text();
    }
}

TEST(ShelldFrame, WithoutSystemBusItServesTheRest) {
    auto world = make_world();
    ASSERT_TRUE(world);
    // This entry replaces the world's own system bus address. Nothing creates the socket path, so
    // connecting fails with the "No such file or directory" that the warning quotes.
    auto d = world->start({.env = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (world->dir.path / "none").string()}});
    ASSERT_TRUE(d);
    // The log is read once without waiting, so the warning has to be written before the line about
    // owning org.tanvo.Shell1 that start() waited for.
    EXPECT_NE(d->log_text().find("tanvo-shelld: warning: no system bus (No such file or directory): no battery, "
                                 "power profiles, brightness, power actions, networking or Bluetooth"),
              std::string::npos)
        << d->log_text();
    // get_u32 also returns 0 when the read fails, but it records a test failure then, so a daemon
    // that doesn't answer can't pass here.
    Bus bus(world->session.address);
    EXPECT_EQ(get_u32(bus.bus, "org.tanvo.Shell1.Notifications", "Count"), 0u);
}

// Updating the program file restarts the daemon from the new file in the same process.
TEST(ShelldFrame, ReplacedProgramFileRestartsInPlace) {
    auto world = make_world();
    ASSERT_TRUE(world);
    fs::path bin = world->dir.path / "bin";
    fs::create_directories(bin);
    // The copy finds the desktop's libraries through its run path (../lib/tanvo), as the build's does.
    fs::create_directories(world->dir.path / "lib");
    // The link's target is made absolute first, since a relative one would be resolved from the
    // folder that holds the link.
    fs::create_directory_symlink(fs::canonical(daemon_binary().parent_path() / "../lib/tanvo"),
                                 world->dir.path / "lib/tanvo");
    // The test replaces this copy, so the build's own program stays untouched.
    fs::copy_file(daemon_binary(), bin / "tanvo-shelld");
    auto d =
        world->start({.args = {"--replace"}, .env = {"TANVO_SHELLD_UPDATE_MS=100"}, .binary = bin / "tanvo-shelld"});
    ASSERT_TRUE(d);
    pid_t pid = d->proc.pid;
    // A few checks pass while the file is the one running.
    usleep(400'000);
    EXPECT_EQ(d->count("its program was updated"), 0u);

    // The new file is written under another name and renamed over the old one. The rename swaps
    // the path in one step, so the daemon can't find a half-written program there, and writing
    // into the running file itself would be refused.
    fs::copy_file(daemon_binary(), bin / "tanvo-shelld.new");
    fs::rename(bin / "tanvo-shelld.new", bin / "tanvo-shelld");
    EXPECT_TRUE(d->wait_log("tanvo-shelld: info: its program was updated: starting again from it")) << d->log_text();
    const std::string running = std::string("running (version ") + prefix::version() + ")";
    // The restarted program writes to the same log, so its lines add to those of the first start:
    // one plus one makes two.
    EXPECT_TRUE(testkit::wait_for([&] { return d->count(running) == 2; })) << d->log_text();
    EXPECT_TRUE(testkit::wait_for([&] { return d->count("now owns org.tanvo.Shell1") == 2; })) << d->log_text();
    EXPECT_EQ(d->proc.pid, pid);
    EXPECT_TRUE(d->proc.running());
    std::error_code ec;
    // Linux adds " (deleted)" to this link while a process runs a file that has been replaced, so
    // a plain match shows that the same pid now runs the new file. With `ec` a failed read gives
    // an empty path and a failed check instead of an exception.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), bin / "tanvo-shelld");
    // Once restarted it keeps running from the new file.
    usleep(400'000);
    // A third line would mean that the daemon takes its new file for yet another update and keeps
    // restarting.
    EXPECT_EQ(d->count(running), 2u);
    EXPECT_TRUE(exited_cleanly(d->stop())) << d->log_text();
}
