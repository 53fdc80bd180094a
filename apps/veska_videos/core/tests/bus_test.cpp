// The media-player bus on a private session bus, driven by the real playerctl and busctl:
// seeking by track id, volume beyond the ends, Next stepping chapters, quitting first, and
// Metadata that stays valid whatever the title or the file name holds.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/mpris/mpris.hpp"
#include "apps/veska_videos/testing/fixture.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_videos {
namespace {

using testing::Rig;
using V = std::vector<std::string>;

constexpr std::string_view object = "/org/mpris/MediaPlayer2";
constexpr std::string_view player_iface = "org.mpris.MediaPlayer2.Player";

// The player published on a bus of its own, with the bus thread's work done here.
struct Bus {
    // Holds either the running session or the error text the tests print. Declared before the
    // thread, so it is destroyed after it, and the bus is still there while ~Bus joins the thread
    // and shuts the player's side down.
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    std::jthread served;
    bool ok = false;
    Bus() {
        if (!bus) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        // The address has to be in the environment before this call, so that the player is
        // published on the private bus and not on the user's own. The tools started later look for
        // the bus in the same variable.
        ok = mpris::init(mpris::Build::Videos) == mpris::Init::Published;
        // tool() blocks the test thread until its program ends, and that program waits for a reply
        // from the player. Without a second thread answering, both would wait until the time
        // limit.
        served = std::jthread([](std::stop_token stop) {
            while (!stop.stop_requested()) {
                // The 50 ms timeout lets the loop look at the stop token even when the bus is
                // quiet, so the join in ~Bus waits briefly.
                pollfd p{.fd = mpris::fd(), .events = POLLIN, .revents = 0};
                if (::poll(&p, 1, 50) > 0) mpris::process();
            }
        });
    }
    ~Bus() {
        // The thread has to be joined before shutdown, or process() could still be running on a
        // connection being closed.
        served.request_stop();
        served.join();
        mpris::shutdown();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

// A tool's run to its end; its standard output.
std::string tool(std::vector<std::string> argv, bool* ok = nullptr) {
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Capture, .err = spawn::Output::Capture},
                        std::chrono::seconds(20));
    // True needs three things: the program ran, it ended by exiting and not by a signal, and its
    // code was 0.
    if (ok) *ok = r && r->exit.exited && r->exit.code == 0;
    // A run that failed gives the same empty string as one that printed nothing; a caller that
    // must tell them apart passes ok.
    return r ? r->out : std::string();
}
V busctl(std::initializer_list<std::string> words) {
    V argv{"busctl", "--user"};
    argv.insert(argv.end(), words);
    return argv;
}

// Walks the text one decoded character at a time and stops at the first malformed sequence; empty
// text counts as valid.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, i);
        // The decoder reports a bad sequence as U+FFFD, but the text may also hold a real U+FFFD.
        // The bytes EF BF BD at this place tell the real one from an error.
        if (d.cp == 0xFFFD && s.substr(i, 3) != "\xEF\xBF\xBD") return false;
        i += d.size;
    }
    return true;
}

// A loaded two-hour film with chapters and no neighbours, published.
void film(Rig& r) {
    // The state is filled in by hand, with no file opened. No next video is set, which is why Next
    // later falls back to chapters, and position 100 lies inside chapter "One", before 754.
    r.s.on_bus = true;
    r.s.loaded = true;
    r.s.duration = 7200;
    r.s.pos = 100;
    r.s.chapter = 0;
    r.s.chapters = {{"One", 0}, {"Two", 754}, {"Three", 2000}};
    r.s.path = "/v/film.mkv";
    // The tick carries the state to the bus; changes made directly to r.s are not seen by the
    // tools until a message publishes them.
    r.send(msg::Controls_Tick{});
}

TEST(VideosBus, SeekingVolumeAndNextThroughPlayerctlAndBusctl) {
    Bus b;
    ASSERT_TRUE(b.ok) << (b.bus ? "" : b.bus.error());
    Rig r;
    film(r);
    const std::string name = std::string(mpris::bus_name(mpris::Build::Videos));
    bool ok = false;
    // MPRIS counts in microseconds, so 90000000 becomes "seek 90.000". The object path must be the
    // track id the player published.
    tool(busctl({"call", name, std::string(object), std::string(player_iface), "SetPosition", "ox",
                 "/org/tanvo/videos/now", "90000000"}),
         &ok);
    EXPECT_TRUE(ok);
    tool(busctl({"call", name, std::string(object), std::string(player_iface), "SetPosition", "ox",
                 "/org/tanvo/videos/other", "10000000"}));
    // One wake handles what both calls left behind, so a seek to 10 s would show up as a second
    // command in the list.
    r.send(msg::Bus_Wake{});
    EXPECT_EQ(r.sent(), (V{"seek 90.000 absolute+exact"})) << "another track id does nothing";

    tool(busctl({"set-property", name, std::string(object), std::string(player_iface), "Volume", "d", "2.0"}), &ok);
    EXPECT_TRUE(ok);
    r.send(msg::Bus_Wake{});
    // 2.0 is beyond the loudest the player allows and ends at 130; the -1 below ends at 0.
    EXPECT_EQ(r.s.volume, 130);
    // The "--" ends busctl's options; otherwise "-1" would be read as one.
    tool(busctl({"set-property", "--", name, std::string(object), std::string(player_iface), "Volume", "d", "-1"}));
    r.send(msg::Bus_Wake{});
    EXPECT_EQ(r.s.volume, 0);
    // sent() hands over the commands and empties the list, so the volume commands don't mix with
    // the seek checked next.
    r.sent();

    tool({"playerctl", "-p", "tanvovideos", "next"}, &ok);
    EXPECT_TRUE(ok) << "a film with chapters can go next";
    r.send(msg::Bus_Wake{});
    EXPECT_EQ(r.sent(), (V{"seek 754.000 absolute+exact"})) << "no next video: the next chapter";
    tool({"playerctl", "-p", "tanvovideos", "position", "30+"});
    r.send(msg::Bus_Wake{});
    // playerctl turns "30+" into a relative Seek, so the command is relative and doesn't depend on
    // the position of 100 s.
    EXPECT_EQ(r.sent(), (V{"seek 30.000 relative+exact"}));

    // Quit comes first: a Play queued behind it stays in the ring.
    tool({"playerctl", "-p", "tanvovideos", "pause"});
    tool({"playerctl", "-p", "tanvovideos", "stop"});
    r.send(msg::Bus_Wake{});
    // Stop gives the same command as Pause: the film stays loaded and the two requests arrive in
    // order.
    EXPECT_EQ(r.sent(), (V{"set pause yes", "set pause yes"}));
    tool(busctl({"call", name, std::string(object), "org.mpris.MediaPlayer2", "Quit"}));
    tool({"playerctl", "-p", "tanvovideos", "play"});
    // A single wake meets Quit first and returns without taking the Play behind it, which take()
    // then finds still queued.
    Cmd quit = r.send(msg::Bus_Wake{});
    EXPECT_EQ(quit.core.kind, veska::Cmd_Kind::Quit);
    const auto left = mpris::take();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, mpris::Kind::Play);
}

TEST(VideosBus, ThePositionFollowsThePlayersTime) {
    Bus b;
    ASSERT_TRUE(b.ok) << (b.bus ? "" : b.bus.error());
    Rig r;
    film(r);
    const std::string name = std::string(mpris::bus_name(mpris::Build::Videos));
    // Asks over the bus and not from r.s, so it sees what was published. busctl prints the type
    // first: "x" is a 64-bit integer, here in microseconds, so 100 s reads "x 100000000".
    const auto position = [&] {
        return tool(busctl({"get-property", name, std::string(object), std::string(player_iface), "Position"}));
    };
    EXPECT_EQ(position(), "x 100000000\n");
    // No tick follows: handling the report must itself update the published position.
    r.say({"prop", "time-pos", "111.25"});
    EXPECT_EQ(position(), "x 111250000\n") << "the player's reports are published as they come";
    r.say({"prop", "time-pos", "115.5"});
    EXPECT_EQ(position(), "x 115500000\n");
}

TEST(VideosBus, MetadataStaysValidForLongTitlesAndBrokenFileNames) {
    Bus b;
    ASSERT_TRUE(b.ok) << (b.bus ? "" : b.bus.error());
    Rig r;
    film(r);
    // Each round adds two characters, six bytes, so 500 rounds reach 3000 bytes.
    std::string cjk;
    while (cjk.size() < 3000) cjk += "\u6620\u753b";  // three bytes each
    r.say({"prop", "media-title", cjk});
    r.send(msg::Controls_Tick{});
    bool ok = false;
    std::string title = tool({"playerctl", "-p", "tanvovideos", "metadata", "xesam:title"}, &ok);
    ASSERT_TRUE(ok);
    // playerctl's closing newline would spoil both the count by three and the prefix check.
    if (title.ends_with('\n')) title.pop_back();
    EXPECT_LE(title.size(), mpris::text_cap);
    EXPECT_EQ(title.size() % 3, 0u) << "cut between characters";
    EXPECT_TRUE(cjk.starts_with(title));

    // With no title the file name is shown instead. E9 opens a three-byte sequence that the space
    // after it can't continue, and FF never occurs in UTF-8.
    r.s.media_title.clear();
    r.s.path = "/v/caf\xE9 \xFF.mkv";
    r.send(msg::Controls_Tick{});
    const std::string meta = tool(busctl({"get-property", std::string(mpris::bus_name(mpris::Build::Videos)),
                                          std::string(object), std::string(player_iface), "Metadata"}),
                                  &ok);
    EXPECT_TRUE(ok) << "the bus takes the Metadata";
    EXPECT_TRUE(valid_utf8(meta)) << meta;
    // busctl prints bytes beyond ASCII in octal: 357 277 275 is EF BF BD, U+FFFD. The space
    // between the two bad bytes must survive.
    EXPECT_NE(meta.find("\"caf\\357\\277\\275 \\357\\277\\275.mkv\""), std::string::npos)
        << "each bad byte a replacement character: " << meta;
    EXPECT_NE(meta.find("/org/tanvo/videos/now"), std::string::npos) << meta;
}

TEST(VideosBus, AHandedOverSubtitleIsAddedAndAGoneFileIgnored) {
    Bus b;
    ASSERT_TRUE(b.ok) << (b.bus ? "" : b.bus.error());
    testkit::Temp_Dir dir;
    const std::string sub = (dir.path / "film.srt").string();
    std::ofstream(sub) << "1\n00:00:01,000 --> 00:00:02,000\nhello\n";
    Rig r;
    film(r);
    r.s.path = (dir.path / "film.mkv").string();
    const std::string name = std::string(mpris::bus_name(mpris::Build::Videos));
    // The call has returned before the wake is sent, so the request is already waiting when the
    // wake looks for it.
    const auto open_uri = [&](const std::string& uri) {
        tool(busctl({"call", name, std::string(object), std::string(player_iface), "OpenUri", "s", uri}));
        return r.send(msg::Bus_Wake{});
    };
    Cmd gone = open_uri("file://" + (dir.path / "deleted.mkv").string());
    EXPECT_EQ(gone.core.kind, veska::Cmd_Kind::None) << "not even raised";
    EXPECT_TRUE(r.sent().empty());
    Cmd added = open_uri("file://" + sub);
    EXPECT_EQ(added.core.kind, veska::Cmd_Kind::Job) << "the window raised";
    EXPECT_EQ(r.sent(), (V{"sub-add " + sub})) << "added to the playing video, not opened";
    EXPECT_EQ(r.s.path, (dir.path / "film.mkv").string());

    // A FIFO under a video's or a subtitle's name is refused over what plays, never read.
    for (const char* name : {"pipe.mkv", "pipe.srt"}) {
        const std::string fifo = (dir.path / name).string();
        // Opening a FIFO for reading blocks until something writes to it, so a player that tried
        // would hang here.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        open_uri("file://" + fifo);
        ASSERT_FALSE(r.s.toasts.empty()) << name;
        EXPECT_EQ(r.s.toasts.back().text, "\u201c" + std::string(name) + "\u201d is a named pipe, not a file.");
        EXPECT_TRUE(r.sent().empty()) << name;
        EXPECT_EQ(r.s.path, (dir.path / "film.mkv").string()) << "the film plays on";
        EXPECT_NE(r.s.player, nullptr);
    }

    // One the helper left out for its length is said so.
    r.say({"sub-too-long", "film.srt"});
    EXPECT_EQ(r.s.toasts.back().text, "\u201cfilm.srt\u201d is too long to show as subtitles.");
}

}  // namespace
}  // namespace veska_videos
