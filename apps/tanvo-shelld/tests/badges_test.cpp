// Badges: launcher-entry announcements from several connections (the test's own, and
// gdbus emit) and what the daemon publishes from them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>

#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;

namespace {

// The interface on which programs broadcast their launcher entries. The daemon publishes the
// result under an interface of its own, read in badges() below.
constexpr const char* entry = "com.canonical.Unity.LauncherEntry";

struct Badges : Daemon_Test {
    // Every badge as "id count count-visible progress progress-visible urgent".
    std::vector<std::string> badges() {
        Reply r = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Get",
                       "ss", "org.tanvo.Shell1.Badges", "Badges");
        std::vector<std::string> out;
        if (!r.ok()) return out;
        sd_bus_message_enter_container(r.m, 'v', "a(sxbdbb)");
        sd_bus_message_enter_container(r.m, 'a', "(sxbdbb)");
        const char* id;
        std::int64_t count;
        // sd-bus stores a D-Bus boolean in an int, so bool variables here would be overwritten
        // past their end.
        int count_visible, progress_visible, urgent;
        double progress;
        while (sd_bus_message_read(r.m, "(sxbdbb)", &id, &count, &count_visible, &progress, &progress_visible,
                                   &urgent) > 0) {
            // Two fixed decimals for the progress make the lines comparable as exact strings: 0.5
            // reads "0.50".
            char line[512];
            std::snprintf(line, sizeof line, "%s %lld %d %.2f %d %d", id, static_cast<long long>(count), count_visible,
                          progress, progress_visible, urgent);
            out.emplace_back(line);
        }
        return out;
    }
    // Compares the whole list in order, so a leftover badge or a wrong order fails as well as a
    // wrong value.
    bool shows(const std::vector<std::string>& expected) {
        return testkit::wait_for([&] { return badges() == expected; });
    }
};

using List = std::vector<std::string>;

void announce_count(Bus& from, const char* uri, std::int64_t count, bool visible) {
    // The 2 is the number of dictionary entries; each is a key, the type of its variant and the
    // value. The count has to be a 64-bit integer to match "x".
    sd_bus_emit_signal(from.bus, "/launcher", entry, "Update", "sa{sv}", uri, 2, "count", "x", count, "count-visible",
                       "b", static_cast<int>(visible));
    // Sends the signal now, as nothing else need drive this connection before the test looks for
    // the result.
    sd_bus_flush(from.bus);
}

}  // namespace

TEST_F(Badges, AnnouncementsAddUp) {
    // A count alone shows nothing yet; made visible later, it shows.
    sd_bus_emit_signal(bus->bus, "/launcher", entry, "Update", "sa{sv}", "application://Mail.desktop", 1, "count", "x",
                       std::int64_t{3});
    sd_bus_emit_signal(bus->bus, "/launcher", entry, "Update", "sa{sv}", "application://Chat.desktop", 1, "urgent", "b",
                       1);
    // The id is the URI without its scheme and ".desktop", in lower case. The mail badge is
    // already known but stays hidden.
    EXPECT_TRUE(shows({"chat 0 0 0.00 0 1"})) << "urgent alone: both visible flags false";
    // A bare "mail" reaches the same badge. Its earlier count of 3 is kept and becomes visible,
    // while the progress is stored as 0.50 with its own flag still off.
    sd_bus_emit_signal(bus->bus, "/launcher", entry, "Update", "sa{sv}", "mail", 2, "count-visible", "b", 1, "progress",
                       "d", 0.5);
    EXPECT_TRUE(shows({"mail 3 1 0.50 0 0", "chat 0 0 0.00 0 1"})) << "newest first";
    // Values of a wrong type and unknown keys are passed over.
    sd_bus_emit_signal(bus->bus, "/launcher", entry, "Update", "sa{sv}", "application://MAIL.desktop", 3,
                       "progress-visible", "b", 1, "count", "s", "seven", "quicklist", "s", "/menu");
    // MAIL is the same badge again. The text "seven" leaves the count at 3, and progress-visible
    // from the same signal still takes effect.
    EXPECT_TRUE(shows({"mail 3 1 0.50 1 0", "chat 0 0 0.00 0 1"}));
    sd_bus_emit_signal(bus->bus, "/launcher", entry, "Update", "sa{sv}", "chat", 1, "urgent", "b", 0);
    // With urgent off, chat has nothing left to show and drops out of the list.
    EXPECT_TRUE(shows({"mail 3 1 0.50 1 0"}));
    sd_bus_flush(bus->bus);
}

TEST_F(Badges, ABadgeFollowsItsLastSender) {
    // Held by pointer so that the connection can be closed in the middle of the test.
    auto first = std::make_unique<Bus>(world->session.address);
    announce_count(*first, "application://editor.desktop", 1, true);
    ASSERT_TRUE(shows({"editor 1 1 0.00 0 0"}));
    // The program restarts: a new connection announces again.
    Bus second(world->session.address);
    announce_count(second, "editor", 2, true);
    ASSERT_TRUE(shows({"editor 2 1 0.00 0 0"}));
    first.reset();
    // The list should stay as it is, so there is no change to wait for. The pause gives the daemon
    // time to hear that the old sender left.
    usleep(300'000);
    EXPECT_EQ(badges(), (List{"editor 2 1 0.00 0 0"})) << "the old sender leaving no longer counts";

    // gdbus emit leaves the bus right after its signal: its badge goes with it.
    auto r = testkit::run({"gdbus", "emit", "--session", "--object-path", "/launcher", "--signal",
                           "com.canonical.Unity.LauncherEntry.Update", "'application://viewer.desktop'",
                           "{'count': <int64 5>, 'count-visible': <true>}"},
                          {"DBUS_SESSION_BUS_ADDRESS=" + world->session.address});
    ASSERT_EQ(r.status, 0) << r.output;
    // Without the pause the check could pass before the viewer's badge had even arrived.
    usleep(300'000);
    EXPECT_TRUE(shows({"editor 2 1 0.00 0 0"}));
}

TEST_F(Badges, AtMostSoManyPrograms) {
    // One badge belongs to a connection of its own, so that a single place can be freed later.
    // With app1 to app127 from the other connection that makes 128.
    auto holder = std::make_unique<Bus>(world->session.address);
    announce_count(*holder, "first", 1, true);
    for (int i = 1; i < 128; ++i) announce_count(*bus, ("app" + std::to_string(i)).c_str(), i, true);
    ASSERT_TRUE(testkit::wait_for([&] { return badges().size() == 128; }));
    // D-Bus keeps the order of messages from one sender. Once app1 shows 100, the refused
    // announcement before it has been dealt with too, so its absence below means something.
    announce_count(*bus, "one-too-many", 1, true);
    announce_count(*bus, "app1", 100, true);  // a known one still changes
    ASSERT_TRUE(testkit::wait_for([&] {
        auto b = badges();
        return std::find(b.begin(), b.end(), "app1 100 1 0.00 0 0") != b.end();
    }));
    auto full = badges();
    EXPECT_EQ(full.size(), 128u);
    EXPECT_EQ(std::find_if(full.begin(), full.end(), [](auto& s) { return s.starts_with("one-too-many"); }),
              full.end());
    // The departing connection takes its one badge along, which leaves 127.
    holder.reset();
    ASSERT_TRUE(testkit::wait_for([&] { return badges().size() == 127; }));
    // The refused program has to announce itself again to get the free place.
    announce_count(*bus, "one-too-many", 1, true);
    EXPECT_TRUE(testkit::wait_for([&] { return badges().at(0) == "one-too-many 1 1 0.00 0 0"; }));
}
