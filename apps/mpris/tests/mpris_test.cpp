// The media-player module on a private session bus, driven by a second connection as a
// controller would: calls and property writes land in the ring of 16, the properties read
// back what was published, changes are signalled once per group, texts arrive as valid
// UTF-8, and a second start hands over to the owner of the name.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "apps/mpris/mpris.hpp"
#include "dbus/connection.hpp"
#include "testkit/testkit.hpp"

namespace mpris {
namespace {

using dbus::Value;

// The controller uses these literals instead of bus_name, so a change of name in the module shows
// up as failing calls.
constexpr const char* name = "org.mpris.MediaPlayer2.tanvomusic";
constexpr const char* object = "/org/mpris/MediaPlayer2";
constexpr const char* player = "org.mpris.MediaPlayer2.Player";

// A private bus with the module published on it, a thread that serves it as the program's
// listener does, and a controller connection.
struct Mpris : ::testing::Test {
    // Declared before the controller, so it is destroyed after it and the controller's connection
    // closes first.
    std::optional<testkit::Dbus_Session> bus;
    // Written by the test's thread and read by the listener between polls, hence atomic.
    std::atomic<bool> stop{false};
    std::thread listener;
    dbus::Connection_Ptr controller;
    std::vector<std::string> signalled;  // the names of the changed properties, one signal a line

    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        // Has to come before init and connect_session, which look for the session bus, and before
        // the listener starts, since setenv may not run beside another thread reading the
        // environment.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        ASSERT_EQ(init(Build::Music), Init::Published);
        // Started only once the name is published, so fd() gives a real descriptor. It is read
        // once, which holds because shutdown is called only after this thread has been joined.
        listener = std::thread([this] {
            const int fd = mpris::fd();
            while (!stop) {
                // The 50 ms limit lets the loop look at `stop` even when the bus is quiet; without
                // it the join could wait forever.
                pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
                if (poll(&p, 1, 50) > 0) process();
            }
        });
        auto c = dbus::connect_session();
        ASSERT_TRUE(c);
        controller = std::move(*c);
        // The bus sends broadcast signals only to connections with a matching rule. The answer is
        // awaited so that the rule stands before a test publishes anything.
        dbus::Message match =
            dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                              {Value(std::string("type='signal',path='/org/mpris/MediaPlayer2'"))});
        ASSERT_EQ(dbus::call(*controller, match, 5000).error, dbus::Error::None);
        dbus::on_signal(
            *controller, "", "",
            [](dbus::Connection&, const dbus::Message& m, void* self) {
                std::string line = m.member;
                // The second argument of PropertiesChanged is the dictionary of changed values, so
                // a new volume gives "PropertiesChanged Volume". Seeked carries no dictionary and
                // stays a bare member name.
                if (m.member == "PropertiesChanged" && m.body.size() > 1)
                    if (const auto* d = dbus::as<dbus::Dict>(m.body[1]))
                        for (const dbus::Dict_Entry& e : d->entries) line += " " + std::string(*dbus::as_string(e.key));
                static_cast<Mpris*>(self)->signalled.push_back(line);
            },
            this, object);
    }
    void TearDown() override {
        // The listener ends before shutdown takes the connection away from under it. It may not be
        // joinable here: SetUp can fail before starting it, and one test joins it itself.
        stop = true;
        if (listener.joinable()) listener.join();
        shutdown();
        // The ring belongs to the process and not to the fixture, so commands left in it could
        // turn up in the next test.
        while (take()) {
        }
    }
    dbus::Call_Result call(const char* interface, const char* member, std::vector<Value> args = {}) {
        dbus::Message m = dbus::method_call(name, object, interface, member, std::move(args));
        // Blocks until the listener thread answers or 5 seconds pass, so it is of use only while
        // that thread runs.
        return dbus::call(*controller, m, 5000);
    }
    dbus::Call_Result set(const char* property, Value v) {
        return call("org.freedesktop.DBus.Properties", "Set",
                    {Value(std::string(player)), Value(std::string(property)), dbus::variant(std::move(v))});
    }
    // A failed read is recorded without ending the test, and a reply without a body gives an empty
    // Value instead of an index past its end.
    Value get(const char* property) {
        dbus::Call_Result r =
            call("org.freedesktop.DBus.Properties", "Get", {Value(std::string(player)), Value(std::string(property))});
        EXPECT_EQ(r.error, dbus::Error::None) << dbus::error_text(r.reply);
        return r.reply.body.empty() ? Value() : dbus::unwrap(r.reply.body[0]);
    }
    // The signals that came within a short while, after a Ping round trip has flushed them.
    std::vector<std::string> signals() {
        (void)call("org.freedesktop.DBus.Peer", "Ping");
        // Messages from one sender arrive in order, so the Ping's answer means that the signals
        // sent before it are here too. Clearing just before the dispatch leaves only what this
        // dispatch delivers.
        signalled.clear();
        dbus::dispatch(*controller);
        return signalled;
    }
    std::vector<Command> taken() {
        // Empties the ring, so a second call in a test returns only what was queued in between.
        std::vector<Command> out;
        while (auto c = take()) out.push_back(*c);
        return out;
    }
};

TEST_F(Mpris, CallsAreQueuedUpToSixteenAndTheRestLost) {
    // All 17 calls are the same, so the count of 16 shows that one was lost but not which one.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(call(player, "Next").error, dbus::Error::None) << "answered all the same";
    std::vector<Command> got = taken();
    EXPECT_EQ(got.size(), ring_size);
    EXPECT_EQ(call(player, "Previous").error, dbus::Error::None);
    got = taken();
    ASSERT_EQ(got.size(), 1u) << "room again";
    EXPECT_EQ(got[0].kind, Kind::Previous);
}

TEST_F(Mpris, ArgumentsAndWritesBecomeCommands) {
    const std::string track(track_id(Build::Music));
    // The bus counts in microseconds and a command in seconds: -10,000,000 becomes -10.
    EXPECT_EQ(call(player, "Seek", {Value(std::int64_t{-10'000'000})}).error, dbus::Error::None);
    // Nothing is published yet, so the current track is the program's own path. Only this one of
    // the three SetPosition calls is queued: the others name another track or a negative position,
    // and they are dropped without a command, as is the empty URI below.
    call(player, "SetPosition", {dbus::object_path(track), Value(std::int64_t{2'500'000})});
    call(player, "SetPosition", {dbus::object_path("/other"), Value(std::int64_t{1})});
    call(player, "SetPosition", {dbus::object_path(track), Value(std::int64_t{-1})});
    call(player, "OpenUri", {Value(std::string())});
    call(player, "OpenUri", {Value(std::string("file:///m/a%20b.flac"))});
    EXPECT_EQ(call(player, "Seek", {Value(std::string("x"))}).error, dbus::Error::Remote) << "wrong arguments";
    set("LoopStatus", Value(std::string("Track")));
    set("LoopStatus", Value(std::string("Shuffle")));
    set("Volume", Value(-0.5));
    set("Volume", Value(2.0));
    set("Shuffle", Value(true));
    call("org.mpris.MediaPlayer2", "Raise");
    call("org.mpris.MediaPlayer2", "Quit");
    const std::vector<Command> got = taken();
    std::vector<std::string> lines;
    for (const Command& c : got)
        lines.push_back(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.num) + " " + c.text);
    // Each line is the kind's number, the value with six decimals and the text. "Track" arrives as
    // 1, the unknown loop word "Shuffle" leaves no line, and the volume of -0.5 is raised to 0.
    EXPECT_EQ(lines, (std::vector<std::string>{"8 -10.000000 ", "9 2.500000 ", "11 0.000000 file:///m/a%20b.flac",
                                               "13 1.000000 ", "12 0.000000 ", "12 2.000000 ", "14 1.000000 ",
                                               "6 0.000000 ", "7 0.000000 "}));
    EXPECT_EQ(std::get<std::string>(get("LoopStatus")), "None") << "a write changes nothing until published";
}

TEST_F(Mpris, ChangesAreSignalledOncePerGroupAndNeverForThePosition) {
    Published p;
    p.status = "Playing";
    p.title = "Song";
    p.length_us = 30'000'000;
    p.can_next = true;
    update(p);
    // Title and length share the one Metadata signal, and the last group names both of its
    // properties although only can_next changed.
    EXPECT_EQ(signals(), (std::vector<std::string>{"PropertiesChanged PlaybackStatus", "PropertiesChanged Metadata",
                                                   "PropertiesChanged CanGoNext CanGoPrevious"}));
    update(p);
    p.position_us = 9'000'000;
    update(p);
    EXPECT_TRUE(signals().empty()) << "the same values, or only the position, are not signalled";
    EXPECT_EQ(std::get<std::int64_t>(get("Position")), 9'000'000);
    // Loop and volume are groups of their own, so one update sends two signals.
    p.loop = 1;
    p.volume = 0.5;
    update(p);
    EXPECT_EQ(signals(), (std::vector<std::string>{"PropertiesChanged LoopStatus", "PropertiesChanged Volume"}));
    EXPECT_EQ(std::get<std::string>(get("LoopStatus")), "Track");
    // A jump in position is announced by this separate call, as update stays silent about the
    // position.
    seeked(4'000'000);
    EXPECT_EQ(signals(), std::vector<std::string>{"Seeked"});

    const auto meta = std::get<dbus::Dict>(get("Metadata"));
    std::vector<std::string> keys;
    for (const auto& e : meta.entries) keys.emplace_back(*dbus::as_string(e.key));
    // Artist, album and art were left empty and have no entry; the track id is there even though
    // `track` was not set.
    EXPECT_EQ(keys, (std::vector<std::string>{"mpris:trackid", "mpris:length", "xesam:title"}));
    update(Published{});
    const auto empty = std::get<dbus::Dict>(get("Metadata"));
    EXPECT_EQ(empty.entries.size(), 1u) << "only the track id";
}

TEST_F(Mpris, EachTrackHasItsOwnIdAndSetPositionTakesOnlyTheCurrentOne) {
    const std::string a = track_path(Build::Music, "/m/one.flac"), b = track_path(Build::Music, "/m/two.flac");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, track_path(Build::Music, "/m/one.flac")) << "the same file, the same id";
    EXPECT_TRUE(a.starts_with("/org/tanvo/music/track/t")) << a;
    // The key contains a '.', which an object path may not, so the key itself cannot appear in the
    // path.
    EXPECT_TRUE(dbus::object_path_valid(a));
    Published p;
    p.status = "Playing";
    p.track = a;
    update(p);
    const auto id = [&] {
        for (const auto& e : std::get<dbus::Dict>(get("Metadata")).entries)
            if (*dbus::as_string(e.key) == "mpris:trackid")
                return std::string(*dbus::as_object_path(dbus::unwrap(e.value)));
        return std::string();
    };
    EXPECT_EQ(id(), a);
    // Throws away the signals of the first update, so the next check sees only what the change of
    // track caused.
    signals();
    p.track = b;
    update(p);
    EXPECT_EQ(signals(), std::vector<std::string>{"PropertiesChanged Metadata"}) << "another track, other metadata";
    EXPECT_EQ(id(), b);
    // `a` was valid until the update to `b`. A controller that still holds it must not move the
    // new song, so only the second call gets through, as 2 seconds.
    call(player, "SetPosition", {dbus::object_path(a), Value(std::int64_t{1'000'000})});
    call(player, "SetPosition", {dbus::object_path(b), Value(std::int64_t{2'000'000})});
    const std::vector<Command> got = taken();
    ASSERT_EQ(got.size(), 1u) << "the song before's id is stale";
    EXPECT_EQ(got[0].num, 2.0);
}

TEST_F(Mpris, TextsArriveAsValidUtf8CutOnCharacters) {
    Published p;
    std::string long_title;
    while (long_title.size() < 3000) long_title += "\u97f3\u697d";  // three bytes each
    p.title = long_title;
    // The lone \xe9 is a lead byte without its continuation bytes, and \xff and \xfe occur nowhere
    // in UTF-8, so each of the three is replaced by itself and the text around them stays.
    p.artist = "caf\xe9 \xff\xfe name";  // Latin-1 bytes of a file name
    p.album = "a\0b";
    update(p);
    const auto meta = std::get<dbus::Dict>(get("Metadata"));
    std::string title, artist;
    for (const auto& e : meta.entries) {
        if (*dbus::as_string(e.key) == "xesam:title") title = *dbus::as_string(e.value);
        // The artist is published as a list of strings, unlike the title, so the first element is
        // read.
        if (*dbus::as_string(e.key) == "xesam:artist") artist = std::string(dbus::as_strings(e.value)->at(0));
    }
    EXPECT_EQ(title.size(), 510u) << "170 whole characters within 511 bytes";
    EXPECT_EQ(title, long_title.substr(0, 510));
    EXPECT_EQ(artist, "caf\ufffd \ufffd\ufffd name");
    EXPECT_TRUE(dbus::utf8_valid(artist));
    // A three-byte character cut short after two bytes gives one U+FFFD for each byte, 6 bytes in
    // all and within the cap of 10.
    EXPECT_EQ(bus_text("\xe9\x9f", 10), "\ufffd\ufffd");
    EXPECT_EQ(bus_text("ab\u00e9", 3), "ab") << "no half character at the cut";
}

TEST_F(Mpris, ASecondStartHandsOverToTheOwner) {
    // Plays the part of a second process. The first publication must survive this call, since the
    // listener still answers the hand-overs below.
    EXPECT_EQ(init(Build::Music), Init::Taken) << "the name has an owner";
    EXPECT_TRUE(hand_over(Build::Music, "file:///m/song.ogg"));
    EXPECT_TRUE(hand_over(Build::Music, ""));
    const std::vector<Command> got = taken();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, Kind::Open_Uri);
    EXPECT_EQ(got[0].text, "file:///m/song.ogg");
    EXPECT_EQ(got[1].kind, Kind::Raise);
    EXPECT_FALSE(hand_over(Build::Books, "")) << "nobody owns the books name";
    // Identity is a property of the root interface, while get() asks the Player interface, so the
    // call is spelled out.
    const Value identity = [&] {
        dbus::Call_Result r = call("org.freedesktop.DBus.Properties", "Get",
                                   {Value(std::string("org.mpris.MediaPlayer2")), Value(std::string("Identity"))});
        return r.reply.body.empty() ? Value() : dbus::unwrap(r.reply.body[0]);
    }();
    EXPECT_EQ(std::get<std::string>(identity), "Music");
}

// On a loaded machine the owner may not answer within the wait: the start is handed
// over all the same while the owner holds the name (the call waits in its queue and is
// taken when it gets to it), so no second player opens. One whose owner is gone is not.
TEST_F(Mpris, AnOwnerTooBusyToAnswerInTimeStillTakesTheHandOver) {
    // With the listener gone nobody reads the module's connection, yet the name stays owned, which
    // is how a busy owner looks from outside.
    stop = true;
    listener.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(hand_over(Build::Music, "file:///m/late.ogg", 300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "it waited for an answer";
    // The test's own thread now serves the bus, and repeats process until the call that waited has
    // been queued as a command.
    ASSERT_TRUE(testkit::wait_for([&] { return process() > 0; }));
    const std::vector<Command> got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Kind::Open_Uri);
    EXPECT_EQ(got[0].text, "file:///m/late.ogg");
    // Gives up the name. TearDown calls shutdown again afterwards, so a second call has to be
    // harmless.
    shutdown();
    EXPECT_FALSE(hand_over(Build::Music, "file:///m/late.ogg", 300)) << "nobody owns the name now";
}

}  // namespace
}  // namespace mpris
