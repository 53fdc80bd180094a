// The sound readers against a private PipeWire (pactl's JSON listing as the oracle for its
// text listing), the changes reaching the server, and the text cases real hardware shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/json/json.hpp"
#include "apps/morrin_panel/sound/sound.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/sound_server.hpp"
#include "testkit/testkit.hpp"

namespace morrin_panel {
namespace {

// The level and the mute flag are read independently: "[MUTED]" alone sets the flag and gives no
// level, and a level over 1 comes back as 1, so "1.50" reads as 1.0. A missing or unreadable
// number gives nullopt and not 0, which lets a caller tell "unknown" from silence.
TEST(PanelSoundVolume, ReadsTheTokenAfterTheLabel) {
    struct Case {
        std::string_view out;
        bool muted;
        std::optional<float> level;
    } cases[] = {
        {"Volume: 0.45 [MUTED]\n", true, 0.45f},
        {"Volume: 1.50\n", false, 1.0f},
        {"Volume: 0.00\n", false, 0.0f},
        {"Volume:   0.30\n", false, 0.30f},
        {"[MUTED]\n", true, std::nullopt},
        {"", false, std::nullopt},
        {"Volume: loud\n", false, std::nullopt},
    };
    for (const Case& c : cases) {
        Volume_Reading r = parse_volume(c.out);
        EXPECT_EQ(r.muted, c.muted) << c.out;
        // Stops the test here on a mismatch, since the next line would otherwise dereference an
        // empty optional.
        ASSERT_EQ(r.level.has_value(), c.level.has_value()) << c.out;
        if (c.level) EXPECT_FLOAT_EQ(*r.level, *c.level) << c.out;
    }
    Sound_State s{.vol = 0.6f};
    // No "Volume:": the level stays, the mute flag comes from the text alone.
    Volume_Reading r = parse_volume("Error: MUTED?");
    s.muted = r.muted;
    if (r.level) s.vol = *r.level;
    EXPECT_FLOAT_EQ(s.vol, 0.6f);
    EXPECT_TRUE(s.muted);
}

TEST(PanelSoundLists, BlocksAsTheToolsWriteThem) {
    // Three blocks give two devices. An empty description still counts as one, so "a" is kept,
    // while "b" is dropped because its description came before its name.
    std::vector<Audio_Device> sinks = parse_sinks(
        "Sink #1\n\tState: IDLE\n\tName: a\n\tDescription: \n"
        "Sink #2\n\tDescription: orphan\n\tName: b\n"  // a description before its name adds nothing
        "Sink #3\n\tName: c\n\tDescription: Speakers 100%\n");
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_EQ(sinks[0].name, "a");
    EXPECT_EQ(sinks[0].description, "");
    EXPECT_EQ(sinks[1].name, "c");
    EXPECT_EQ(sinks[1].description, "Speakers 100%");

    // Four blocks give two devices: the monitor of a real sink is left out, "n/a" means no
    // monitor, and "bare" has no description to complete it. "last" has neither a monitor line nor
    // a block after it, so the end of the text must complete a device too.
    std::vector<Audio_Device> sources = parse_sources(
        "Source #1\n\tName: out.monitor\n\tDescription: Monitor of Out\n\tMonitor of Sink: out\n"
        "Source #2\n\tName: mic\n\tDescription: Microphone\n\tMonitor of Sink: n/a\n"
        "Source #3\n\tName: bare\n\tMonitor of Sink: n/a\n"
        "Source #4\n\tName: last\n\tDescription: Last one\n");
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "mic");
    EXPECT_EQ(sources[1].name, "last");
}

// A card as pactl lists one, with a port naming the screen behind two profiles.
std::string card_text(int n) {
    // Only the name depends on n, so the test can expect the same profiles of each card. Two ports
    // with different products list output:hdmi-stereo, which makes the choice between them
    // visible.
    std::string k = std::to_string(n);
    return "Card #" + k + "\n\tName: alsa_card.pci-" + k +
           "\n\tDriver: alsa\n\tProperties:\n\t\tdevice.description = \"Built-in\"\n"
           "\tProfiles:\n"
           "\t\toff: Off (sinks: 0, sources: 0, priority: 0, available: yes)\n"
           "\t\toutput:hdmi-stereo: Digital Stereo (HDMI) Output (sinks: 1, sources: 0, priority: 5900, available: "
           "yes)\n"
           "\t\toutput:analog-stereo: Analog Stereo Output (sinks: 1, sources: 0, priority: 6500, available: no)\n"
           "\t\tpro-audio: Pro Audio (sinks: 4, sources: 2, priority: 1, available: yes)\n"
           "\tActive Profile: output:hdmi-stereo\n"
           "\tPorts:\n"
           "\t\thdmi-output-0: HDMI / DisplayPort (type: HDMI, priority: 5900, available)\n"
           "\t\t\tProperties:\n\t\t\t\tdevice.product.name = \"DELL U2720Q\"\n"
           "\t\t\tPart of profile(s): output:hdmi-stereo, pro-audio\n"
           "\t\thdmi-output-1: HDMI / DisplayPort 2 (type: HDMI, priority: 5800, not available)\n"
           "\t\t\tProperties:\n\t\t\t\tdevice.product.name = \"Other\"\n"
           "\t\t\tPart of profile(s): output:hdmi-stereo\n"
           "\t\tanalog-output: Speakers (type: Speaker, priority: 100, available)\n"
           "\t\t\tPart of profile(s): output:analog-stereo\n";
}

TEST(PanelSoundCards, ProfilesWithTheirProductAndAListingOverSixteenKilobytes) {
    // A name before the first "Card #" line belongs to no card and must not become one.
    std::string text = "Name: stray\n";
    for (int i = 0; i < 20; ++i) text += card_text(i);
    // Guards the test itself: were the card text shortened, the listing could fit in sixteen
    // kilobytes and no longer show that a longer one is read to its end.
    ASSERT_GT(text.size(), 16384u);
    std::vector<Audio_Card> cards = parse_cards(text);
    ASSERT_EQ(cards.size(), 20u);  // the last card too: the listing is read whole
    for (const Audio_Card& c : cards) {
        EXPECT_NE(c.name, "stray");
        EXPECT_EQ(c.active, "output:hdmi-stereo");
        // The count is asserted first because the lines below index up to profiles[3].
        ASSERT_EQ(c.profiles.size(), 4u);
        EXPECT_EQ(c.profiles[0].name, "off");
        EXPECT_EQ(c.profiles[0].description, "Off");
        EXPECT_TRUE(c.profiles[0].available);
        // The description ends at the bracket with the counts, not at the first bracket: cutting
        // at the first would leave "Digital Stereo" here.
        EXPECT_EQ(c.profiles[1].description, "Digital Stereo (HDMI) Output");
        EXPECT_EQ(c.profiles[1].product, "DELL U2720Q");  // the first port naming one
        EXPECT_FALSE(c.profiles[2].available);
        // The one port listing this profile names no product, so the field stays empty. The next
        // profile finds its product as the second entry of a port's comma-separated list.
        EXPECT_EQ(c.profiles[2].product, "");
        EXPECT_EQ(c.profiles[3].product, "DELL U2720Q");
    }
    EXPECT_EQ(cards[19].name, "alsa_card.pci-19");
    // A line whose ": " opens it is no profile.
    EXPECT_EQ(parse_cards("Card #0\n\tProfiles:\n\t: nothing\n")[0].profiles.size(), 0u);
}

TEST(PanelSoundCommands, LevelsAndNamesAsOneWordEach) {
    // Levels are held to 0..1 and written with two decimals: 1.7 becomes "1.00" and -0.2 becomes
    // "0.00".
    EXPECT_EQ(set_volume_argv(false, 1.7f), (std::vector<std::string>{"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", "1.00"}));
    EXPECT_EQ(set_volume_argv(true, -0.2f)[3], "0.00");
    // Only the sign of the nudge counts: 2 still gives a single 5% step up. The "-l 1.0" makes
    // wpctl stop at full volume, as a relative step can't be clamped beforehand.
    EXPECT_EQ(nudge_argv(2), (std::vector<std::string>{"wpctl", "set-volume", "-l", "1.0", "@DEFAULT_AUDIO_SINK@", "5%+"}));
    EXPECT_EQ(nudge_argv(-1)[5], "5%-");
    // The name is one argument of its own, so quotes and "$(x)" pass through unchanged and need no
    // shell quoting.
    EXPECT_EQ(set_default_argv(false, "it's $(x)"), (std::vector<std::string>{"pactl", "set-default-sink", "it's $(x)"}));
    Sound_State s{.vol = 0.5f};
    audio_nudge_volume(s, 0);
    EXPECT_FLOAT_EQ(s.vol, 0.5f);
}

using testkit::Sound_Server;

// Builds the expected list from pactl's JSON, so that the text parser is not checked against
// itself. Monitors can be skipped because the panel's source list leaves them out.
std::vector<std::pair<std::string, std::string>> json_devices(const char* what, bool skip_monitors) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string text = audio_capture({"pactl", "-f", "json", "list", what}, std::chrono::seconds(5));
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    std::size_t i, n;
    yyjson_val* e;
    yyjson_arr_foreach(root, i, n, e) {
        std::string monitor = json::str(e, "monitor_of_sink");
        yyjson_val* props = yyjson_obj_get(e, "properties");
        // Either sign is enough: a monitor_of_sink that names a sink (empty and "n/a" do not), or
        // the device class.
        bool is_monitor = (!monitor.empty() && monitor != "n/a") || json::str(props, "device.class") == "monitor";
        if (skip_monitors && is_monitor) continue;
        out.emplace_back(json::str(e, "name"), json::str(e, "description"));
    }
    return out;
}

// Reduced to name and description, the two lists compare with ==, which makes their order count as
// well.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<Audio_Device>& d) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Audio_Device& x : d) out.emplace_back(x.name, x.description);
    return out;
}

// With `source` set, the media class turns the same null-sink module into a virtual source, which
// stands in for a microphone. The description goes in without quotes; the callers pass single
// words.
bool load_null_sink(const std::string& name, const std::string& description, bool source = false) {
    std::vector<std::string> argv = {"pactl", "load-module", "module-null-sink", "sink_name=" + name,
                                     "sink_properties=device.description=" + description};
    if (source) argv.push_back("media.class=Audio/Source/Virtual");
    return spawn::output_of(argv, std::chrono::seconds(10)).has_value();
}

TEST_F(Sound_Server, PanelSoundListsMatchTheServersJson) {
    ASSERT_TRUE(load_null_sink("second", "Second"));
    ASSERT_TRUE(load_null_sink("mic", "Microphone", true));
    // Loading a module and seeing its device listed are separate steps, so the test polls until
    // the new sink stands beside the default one before it takes the panel's reading.
    ASSERT_TRUE(testkit::wait_for([] { return json_devices("sinks", false).size() >= 2; }));
    ASSERT_TRUE(testkit::wait_for([] { return !json_devices("sources", true).empty(); }))
        << audio_capture({"pactl", "-f", "json", "list", "sources"});
    Sound_State s;
    audio_refresh_all(s);
    EXPECT_EQ(pairs(s.sinks), json_devices("sinks", false));
    EXPECT_EQ(pairs(s.sources), json_devices("sources", true))
        << audio_capture({"pactl", "-f", "json", "list", "sources"});
    // Two empty lists would have compared equal above, and the loop below would then check
    // nothing.
    ASSERT_FALSE(s.sources.empty());
    EXPECT_EQ(s.default_sink, "tq");
    for (const Audio_Device& d : s.sources) EXPECT_FALSE(d.name.ends_with(".monitor")) << d.name;
}

TEST_F(Sound_Server, PanelSoundChangesReachTheServer) {
    ASSERT_TRUE(load_null_sink("second", "Second"));
    Sound_State s;
    audio_refresh_basic(s);
    // The state takes the new level at once, which the next line checks without waiting; the
    // server's own value is polled for after that.
    audio_set_volume(s, 0.37f);
    EXPECT_FLOAT_EQ(s.vol, 0.37f);
    // An unreadable answer becomes -1, which is 1.37 away from the wanted level and so can't pass
    // for it.
    auto level = [] {
        return parse_volume(audio_capture({"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"})).level.value_or(-1);
    };
    // The tolerance is half of the last digit wpctl prints, so 0.37 passes while 0.36 and 0.38 do
    // not.
    EXPECT_TRUE(testkit::wait_for([&] { return std::abs(level() - 0.37f) < 0.005f; })) << level();

    audio_toggle_mute(s);
    EXPECT_TRUE(testkit::wait_for([] {
        return parse_volume(audio_capture({"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"})).muted;
    }));

    audio_set_sink(s, "second");
    EXPECT_EQ(s.default_sink, "second");
    EXPECT_TRUE(testkit::wait_for([] { return audio_capture({"pactl", "get-default-sink"}) == "second\n"; }));
    // A fresh state has no memory of the call above, so "second" can only have come from the
    // server.
    Sound_State again;
    audio_refresh_sinks(again);
    EXPECT_EQ(again.default_sink, "second");
}

TEST(PanelSoundCapture, AToolThatHangsIsCutAtTheDeadline) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(audio_capture({"sleep", "30"}, std::chrono::milliseconds(300)), "");
    // The bound lies well between the 300 ms deadline and the 30 s sleep: a slow machine passes,
    // waiting for the tool to finish does not.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // A program that can't be started gives the same empty text as one cut off, which parse_volume
    // reads as no level and not muted.
    EXPECT_EQ(audio_capture({"no-such-tool-here"}), "");
}

}  // namespace
}  // namespace morrin_panel
