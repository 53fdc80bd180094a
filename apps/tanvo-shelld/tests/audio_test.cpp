// Audio: the volume scale and the metadata value, then the daemon on a private PipeWire
// with WirePlumber (in a runtime folder of the test's own) holding two null sinks and a
// null source, set and checked with pw-cli, pw-dump and wpctl.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/tanvo-shelld/audio.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
namespace fs = std::filesystem;

namespace {

// Used in two ways below: as the interface of method calls, and as the first argument of
// Properties.Get when a property is read.
constexpr const char* audio = "org.tanvo.Shell1.Audio";

TEST(AudioVolume, TheCubicScaleKeepsTheBalance) {
    std::vector<float> stereo = {0.5f, 0.25f};
    // The published volume is the cube root of the loudest channel: the cube root of 0.5 is about
    // 0.7937, and the 0.25 channel plays no part.
    EXPECT_NEAR(tanvo_shelld::audio_published_volume(stereo), 0.7937, 1e-4);
    EXPECT_EQ(tanvo_shelld::audio_published_volume({}), 0);
    // The target is cubed to give the loudest channel, and the others are scaled by the same
    // factor. For 0.5 the peak becomes 0.125, a factor of 0.25 from 0.5, which takes the second
    // channel from 0.25 to 0.0625.
    struct Case {
        std::vector<float> current;
        double target;
        std::vector<float> expected;
    } cases[] = {
        {{0.5f, 0.25f}, 0.5, {0.125f, 0.0625f}},
        {{0.5f, 0.25f}, 1.5, {1.0f, 0.5f}},  // clamped to full
        {{0.5f, 0.25f}, -0.2, {0.0f, 0.0f}},
        {{0.0f, 0.0f}, 0.5, {0.125f, 0.125f}},  // silent: every channel the level
        {{1.0f}, 1.0, {1.0f}},
    };
    for (const Case& c : cases) {
        auto got = tanvo_shelld::audio_channels_for(c.current, c.target);
        // These two stop the test at the first bad case, because the loop below dereferences the
        // result and indexes both vectors by its size.
        ASSERT_TRUE(got) << c.target;
        ASSERT_EQ(got->size(), c.expected.size());
        for (std::size_t i = 0; i < got->size(); ++i) EXPECT_NEAR((*got)[i], c.expected[i], 1e-6) << c.target;
    }
    // A target that isn't finite gives no result at all. Infinity is not clamped to full as 1.5
    // is.
    EXPECT_FALSE(tanvo_shelld::audio_channels_for(stereo, std::nan("")));
    EXPECT_FALSE(tanvo_shelld::audio_channels_for(stereo, INFINITY));
}

TEST(AudioVolume, DefaultNamesFromMetadataValues) {
    EXPECT_EQ(tanvo_shelld::audio_default_name("{\"name\":\"sink-a\"}"), "sink-a");
    // Spaces around the tokens are accepted and the escapes are decoded, so the result holds bare
    // quotes.
    EXPECT_EQ(tanvo_shelld::audio_default_name("{ \"name\": \"a \\\"b\\\"\" }"), "a \"b\"");
    // An empty name, a number, a missing key, text that isn't JSON and a null pointer all come out
    // as no name, so a caller has one case to handle.
    EXPECT_FALSE(tanvo_shelld::audio_default_name("{\"name\":\"\"}"));
    EXPECT_FALSE(tanvo_shelld::audio_default_name("{\"name\":7}"));
    EXPECT_FALSE(tanvo_shelld::audio_default_name("{\"other\":\"x\"}"));
    EXPECT_FALSE(tanvo_shelld::audio_default_name("not json"));
    EXPECT_FALSE(tanvo_shelld::audio_default_name(nullptr));
    // Overlong names are refused too; 300 characters is past the limit.
    EXPECT_FALSE(tanvo_shelld::audio_default_name(("{\"name\":\"" + std::string(300, 'x') + "\"}").c_str()));
}

struct Audio : Daemon_Test {
    fs::path runtime;
    std::optional<testkit::Pipewire> server;
    // The daemon must not start with the base fixture: SetUp below starts it once the private
    // server is running and its environment is known.
    Audio() { start_at_setup = false; }

    // Both runtime variables point at the test's own folder, so the command line tools talk to the
    // private server and not to the one of the user running the tests.
    std::vector<std::string> pw_env() const {
        return {"XDG_RUNTIME_DIR=" + runtime.string(), "PIPEWIRE_RUNTIME_DIR=" + runtime.string(),
                "DBUS_SESSION_BUS_ADDRESS=" + world->session.address};
    }
    testkit::Run_Result pw(const std::vector<std::string>& argv) { return testkit::run(argv, pw_env()); }
    // Also called in the middle of a test to bring the server back, so it creates the nodes again
    // each time. A failed ASSERT leaves just this function, which is why callers check
    // HasFatalFailure afterwards.
    void start_server() {
        auto started = testkit::start_pipewire({.runtime = runtime,
                                                .home = world->dir.path / "pw-home",
                                                .env = {"DBUS_SESSION_BUS_ADDRESS=" + world->session.address}});
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        // object.linger keeps a node alive after the pw-cli that made it exits. The microphone
        // comes from the same null sink factory and is a source through its media.class. sink-b
        // has no description on purpose.
        for (const char* node : {"node.name=sink-a node.description=\"Sink A\" media.class=Audio/Sink "
                                 "audio.position=[FL FR]",
                                 "node.name=sink-b media.class=Audio/Sink audio.position=[FL FR]",
                                 "node.name=mic node.description=Microphone media.class=Audio/Source "
                                 "audio.position=[MONO]"}) {
            auto r = pw({"pw-cli", "create-node", "adapter",
                         std::string("{ factory.name=support.null-audio-sink object.linger=true ") + node + " }"});
            ASSERT_EQ(r.status, 0) << r.output;
        }
    }
    void stop_server() {
        if (server) server->stop();
    }
    void SetUp() override {
        Daemon_Test::SetUp();
        if (HasFatalFailure()) return;
        runtime = world->dir.path / "pw-runtime";
        start_server();
        if (HasFatalFailure()) return;
        // The daemon gets the same two folders as the tools, or it would look for PipeWire
        // elsewhere.
        options.env = {"XDG_RUNTIME_DIR=" + runtime.string(), "PIPEWIRE_RUNTIME_DIR=" + runtime.string()};
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
        // Tests start from a connected daemon. The same log line is counted again after a restart
        // of the server.
        ASSERT_TRUE(daemon->wait_log("connected to PipeWire")) << daemon->log_text();
    }
    void TearDown() override {
        // The daemon goes first, so that it doesn't spend its last moments reconnecting to a
        // stopped server. Both checks are needed because SetUp may have returned early.
        if (daemon) daemon->stop();
        stop_server();
    }
    // The id of the node called `name`, from pw-dump.
    std::string node_id(const std::string& name) {
        // With python3 -c the further arguments start at sys.argv[1], so the property and the name
        // are passed as data and need no quoting inside the script.
        auto r = pw({"python3", "-c",
                     "import json,subprocess,sys\n"
                     "for o in json.loads(subprocess.run(['pw-dump'],capture_output=True,text=True).stdout):\n"
                     "  if o.get('type','').endswith(':Node') and "
                     "o.get('info',{}).get('props',{}).get(sys.argv[1])==sys.argv[2]: print(o['id'])\n",
                     "node.name", name});
        // Keeps the first line. With no match the output is empty and so is the id.
        return r.output.substr(0, r.output.find('\n'));
    }
    // The channel volumes and the mute of the node called `name`, from pw-dump.
    std::string channels(const std::string& name) {
        // Prints four decimals per channel and then Python's spelling of the mute, for example
        // "0.1250 0.0625 False", so that tests can compare plain strings.
        auto r = pw({"python3", "-c",
                     "import json,subprocess,sys\n"
                     "for o in json.loads(subprocess.run(['pw-dump'],capture_output=True,text=True).stdout):\n"
                     "  i=o.get('info',{})\n"
                     "  if i.get('props',{}).get('node.name')==sys.argv[1]:\n"
                     "    p=i['params']['Props'][0]\n"
                     "    print(' '.join('%.4f'%v for v in p['channelVolumes']), p['mute'])\n",
                     name});
        return r.output.substr(0, r.output.find('\n'));
    }
    std::vector<std::string> outputs() {
        std::vector<std::string> out;
        Reply got = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Get",
                         "ss", audio, "Outputs");
        // A failed call looks like an empty list here. Callers that poll for two outputs simply
        // try again.
        if (!got.ok()) return out;
        sd_bus_message_enter_container(got.m, 'v', "a(ss)");
        sd_bus_message_enter_container(got.m, 'a', "(ss)");
        // sd-bus hands out pointers into the message, so the strings are copied before the reply
        // goes away.
        const char *name, *description;
        while (sd_bus_message_read(got.m, "(ss)", &name, &description) > 0)
            out.push_back(std::string(name) + "|" + description);
        return out;
    }
    Reply set_volume(double v) {
        return call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", audio, "SetOutputVolume", "d", v);
    }
    Reply set_default(const char* name) {
        return call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", audio, "SetDefaultOutput", "s", name);
    }
    // What the session manager publishes as the default (WirePlumber's own choice is left
    // out of the tests: it follows policies of its own).
    void set_server_default(const char* key, const std::string& name) {
        // The arguments are the subject 0, the key, a JSON value and its type. audio_default_name
        // reads values of this form.
        auto r = pw({"pw-metadata", "0", key, "{\"name\":\"" + name + "\"}", "Spa:String:JSON"});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    std::string metadata() { return pw({"pw-metadata", "0"}).output; }
    // Sets a server default until `seen` holds. Just after the server starts, the session
    // manager makes its metadata object a moment after the nodes, and a write before that
    // is lost.
    bool set_server_default_until(const char* key, const std::string& name, auto&& seen) {
        return testkit::wait_for(
            [&] {
                // Looking before writing means that a default which took effect between two polls
                // isn't written again.
                if (seen()) return true;
                set_server_default(key, name);
                return seen();
            },
            std::chrono::milliseconds(20000));
    }
    void use_sink_a() {
        // Both sinks have to be known first: the daemon can't show sink-a as the output before it
        // has seen the node.
        ASSERT_TRUE(testkit::wait_for([&] { return outputs().size() == 2; }, std::chrono::milliseconds(20000)));
        ASSERT_TRUE(set_server_default_until("default.audio.sink", "sink-a",
                                             [&] { return get_string(bus->bus, audio, "Output") == "sink-a"; }));
    }
};

TEST_F(Audio, VolumesAreWrittenOnTheCubicScaleKeepingTheBalance) {
    use_sink_a();
    EXPECT_TRUE(get_bool(bus->bus, audio, "OutputAvailable"));
    EXPECT_EQ(get_string(bus->bus, audio, "OutputDescription"), "Sink A");
    // Writes raw channel volumes past the daemon, so the test sees that changes made by others are
    // picked up and converted.
    auto set = pw({"pw-cli", "set-param", node_id("sink-a"), "Props", "{ channelVolumes = [ 0.5, 0.25 ] }"});
    ASSERT_EQ(set.status, 0) << set.output;
    ASSERT_TRUE(testkit::wait_for([&] {
        return std::fabs(get_double(bus->bus, audio, "OutputVolume") - 0.7937) < 1e-3;
    })) << get_double(bus->bus, audio, "OutputVolume");

    ASSERT_TRUE(set_volume(0.5).ok());
    // 0.5 cubed is 0.125 for the louder channel, and the other stays at half of it.
    EXPECT_TRUE(testkit::wait_for([&] { return channels("sink-a") == "0.1250 0.0625 False"; })) << channels("sink-a");
    EXPECT_TRUE(testkit::wait_for([&] { return std::fabs(get_double(bus->bus, audio, "OutputVolume") - 0.5) < 1e-3; }));
    // Clamped to 1.0, the peak rises from 0.125 to 1.0 and the second channel follows from 0.0625
    // to 0.5.
    ASSERT_TRUE(set_volume(1.5).ok());
    EXPECT_TRUE(testkit::wait_for([&] { return channels("sink-a") == "1.0000 0.5000 False"; })) << channels("sink-a");
    // Comes last of the three because two channels at zero no longer hold any balance to check.
    ASSERT_TRUE(set_volume(-0.2).ok());
    EXPECT_TRUE(testkit::wait_for([&] { return channels("sink-a") == "0.0000 0.0000 False"; })) << channels("sink-a");

    Reply nan = set_volume(std::nan(""));
    EXPECT_EQ(nan.error_name(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(nan.error_message(), "The volume isn't a number");
    Reply muted = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", audio, "SetOutputMuted", "b", 1);
    ASSERT_TRUE(muted.ok()) << muted.error_message();
    EXPECT_TRUE(testkit::wait_for([&] { return get_bool(bus->bus, audio, "OutputMuted"); }));
    // The NaN touched nothing.
    EXPECT_EQ(channels("sink-a"), "0.0000 0.0000 True");
}

TEST_F(Audio, TheDefaultsAreFollowedAndSet) {
    use_sink_a();
    // sink-b was made without a description, so its name stands in for one.
    EXPECT_EQ(outputs(), (std::vector<std::string>{"sink-b|sink-b", "sink-a|Sink A"}));
    // This change is made past the daemon, which has to follow the server's metadata.
    set_server_default("default.audio.sink", "sink-b");
    EXPECT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, audio, "Output") == "sink-b"; },
                                  std::chrono::milliseconds(20000)));

    Reply r = set_default("sink-a");
    ASSERT_TRUE(r.ok()) << r.error_message();
    // The daemon writes the configured default, a different key from the default.audio.sink that
    // its Output property follows. Turning one into the other is the session manager's business,
    // so the test checks the metadata and not Output.
    EXPECT_TRUE(testkit::wait_for([&] {
        return metadata().find("key:'default.configured.audio.sink' value:'{ \"name\": \"sink-a\" }'") !=
               std::string::npos;
    })) << metadata();
    Reply unknown = set_default("nowhere");
    EXPECT_EQ(unknown.error_name(), "org.tanvo.Shell1.Error.NoSuchDevice");
    EXPECT_EQ(unknown.error_message(), "There's no audio output called nowhere");
    EXPECT_EQ(set_default("mic").error_message(), "There's no audio output called mic") << "a source is no output";

    // The mic node has been there since SetUp, so it is the named default and not the mere
    // presence of a source that makes an input available.
    EXPECT_FALSE(get_bool(bus->bus, audio, "InputAvailable"));
    set_server_default("default.audio.source", "mic");
    EXPECT_TRUE(testkit::wait_for([&] { return get_bool(bus->bus, audio, "InputAvailable"); },
                                  std::chrono::milliseconds(20000)));
    EXPECT_EQ(get_string(bus->bus, audio, "Input"), "mic");
    EXPECT_EQ(get_string(bus->bus, audio, "InputDescription"), "Microphone");
    // A default the server drops is no default.
    ASSERT_EQ(pw({"pw-metadata", "-d", "0", "default.audio.source"}).status, 0);
    EXPECT_TRUE(testkit::wait_for([&] { return !get_bool(bus->bus, audio, "InputAvailable"); },
                                  std::chrono::milliseconds(20000)));
    // The name is cleared along with the availability, so no stale "mic" is left behind.
    EXPECT_EQ(get_string(bus->bus, audio, "Input"), "");
}

TEST_F(Audio, StoppingPipeWireEmptiesTheListsAndItsReturnRestoresThem) {
    use_sink_a();
    stop_server();
    EXPECT_TRUE(testkit::wait_for([&] { return outputs().empty(); }, std::chrono::milliseconds(20000)));
    EXPECT_FALSE(get_bool(bus->bus, audio, "OutputAvailable"));
    // Without a default output a call to mute fails with a message instead of being quietly
    // accepted.
    EXPECT_EQ(call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", audio, "SetOutputMuted", "b", 1).error_message(),
              "There's no audio output");
    // This is a new server with new nodes, and the default has to be set on it afresh below.
    start_server();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(testkit::wait_for([&] { return outputs().size() == 2; }, std::chrono::milliseconds(20000)));
    EXPECT_TRUE(set_server_default_until("default.audio.sink", "sink-a",
                                         [&] { return get_bool(bus->bus, audio, "OutputAvailable"); }));
    // Once from SetUp and at least once after the restart, both in the log of the same daemon: it
    // reconnected without being started again.
    EXPECT_GE(daemon->count("connected to PipeWire"), 2u);
}

}  // namespace
