// The pause cues for real: a private PipeWire with pipewire-pulse whose default sink is
// switched with pactl, and python3-dbusmock's logind on a private system bus.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <thread>

#include "apps/pausecue/pausecue.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace pausecue {
namespace {

// Collects what a watcher's thread calls back with, for the test's thread to look at. The mutex
// guards both lists. cue_count and checked take it themselves, so calling them with it held would
// deadlock.
struct Heard {
    std::mutex m;
    std::vector<Cue> cues;
    std::vector<Output> checks;
    std::size_t cue_count() {
        std::lock_guard l(m);
        return cues.size();
    }
    // Looks at the latest reading only, so it tells that the watcher has caught up with a switch,
    // not just that it once saw the sink.
    bool checked(std::string_view name) {
        std::lock_guard l(m);
        return !checks.empty() && checks.back().name == name;
    }
};

TEST(PauseCueOutputs, WhatCountsAsTheEars) {
    struct Case {
        Output o;
        bool ears;
    };
    // Each sign is tried without the others, with ports in mixed case. The last case, an empty
    // Output, is the baseline a run starts from when pactl can't be read.
    const Case cases[] = {
        {{"bluez_output.00_11.a2dp", "", ""}, true}, {{"bluez_sink.x", "", ""}, true},
        {{"alsa_output.pci", "analog-output-Headphones", ""}, true}, {{"alsa", "Headset-Out", ""}, true},
        {{"alsa", "analog-output-speaker", ""}, false}, {{"usb", "", "headset"}, true},
        {{"usb", "", "headphone"}, true}, {{"usb", "", "speaker"}, false}, {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(on_ears(c.o), c.ears) << c.o.name << " " << c.o.port << " " << c.o.form_factor;
    EXPECT_TRUE(sink_event("Event 'change' on sink #52"));
    EXPECT_TRUE(sink_event("Event 'change' on server #0"));
    EXPECT_FALSE(sink_event("Event 'new' on client #7"));
    // Seven characters, just enough for the length test, but with no sink or server named.
    EXPECT_FALSE(sink_event("Event '"));
    const char* env[] = {"LC_ALL=de_DE.UTF-8", "PATH=/bin", "LC_MESSAGES=fr", "LANGUAGE=de", "HOME=/h", nullptr};
    // The variables that are kept stay in their order, and LC_ALL=C follows them.
    EXPECT_EQ(child_env(env), (std::vector<std::string>{"PATH=/bin", "HOME=/h", "LC_ALL=C"}));
}

// Gives a test its own sound server with three sinks: "speakers", one that is on the ears by its
// name, and "second", which is so by its form factor alone.
struct PauseCueSound : ::testing::Test {
    std::optional<testkit::Pipewire> pw;
    std::vector<std::string> env;
    void SetUp() override {
        auto started = testkit::start_sound_server("speakers");
        ASSERT_TRUE(started) << started.error();
        pw = std::move(*started);
        env = pw->env();
        for (const char* sink : {"sink_name=bluez_output.t", "sink_name=second sink_properties=device.form_factor=headphone"}) {
            std::vector<std::string> argv = {"pactl", "load-module", "module-null-sink"};
            std::string args(sink);
            // Splits at the spaces, so the entry for "second" becomes two arguments,
            // sink_name=second and sink_properties=device.form_factor=headphone. At the last word
            // find gives npos, which makes substr take the rest and ends the loop.
            for (std::size_t at = 0; at != std::string::npos;) {
                const std::size_t sp = args.find(' ', at);
                argv.push_back(args.substr(at, sp == std::string::npos ? sp : sp - at));
                at = sp == std::string::npos ? sp : sp + 1;
            }
            const testkit::Run_Result r = testkit::run(argv, env);
            ASSERT_EQ(r.status, 0) << r.output;
        }
    }
    void use(const std::string& sink) {
        const testkit::Run_Result r = testkit::run({"pactl", "set-default-sink", sink}, env);
        // A failure here leaves only this helper: the test goes on, and its next wait runs out.
        ASSERT_EQ(r.status, 0) << r.output;
    }
};

TEST_F(PauseCueSound, HeadphonesLeavingPostOneCueAndHeadphonesToHeadphonesNone) {
    // watch_outputs takes its environment from the process and not from a parameter. It is set
    // before the watcher's thread starts, as setenv must not run while another thread reads the
    // environment.
    for (const std::string& e : env) {
        const std::size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);  // for the watcher's pactl
    }
    auto now = output_now("pactl", child_env(environ));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->name, "speakers");
    // Made the default before the watcher starts, so that it becomes the baseline.
    use("bluez_output.t");
    Heard heard;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        watch_outputs(
            [&](Cue c) {
                std::lock_guard l(heard.m);
                heard.cues.push_back(c);
            },
            stop, "pactl",
            [&](const Output& o) {
                std::lock_guard l(heard.m);
                heard.checks.push_back(o);
            });
    });
    // Waits for the baseline first: a switch made earlier could become the baseline itself, and
    // there would be no change to see. From the thread's start to the join the body uses EXPECT,
    // since returning with the thread still joinable would end the process.
    EXPECT_TRUE(testkit::wait_for([&] { return heard.checked("bluez_output.t"); }, std::chrono::seconds(20)));
    use("second");
    EXPECT_TRUE(testkit::wait_for([&] { return heard.checked("second"); }, std::chrono::seconds(20)));
    {
        std::lock_guard l(heard.m);
        EXPECT_EQ(heard.checks.back().form_factor, "headphone");
    }
    // Within one check the cue is posted before the reading is handed on, so a wrong cue would
    // already be counted once "second" has shown up.
    EXPECT_EQ(heard.cue_count(), 0u) << "headphones to headphones";
    use("speakers");
    EXPECT_TRUE(testkit::wait_for([&] { return heard.cue_count() >= 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(testkit::wait_for([&] { return heard.checked("speakers"); }, std::chrono::seconds(20)));
    // The burst of events the switch made may bring later checks; none cues again.
    use("speakers");
    // Meant to run out: it gives a second cue 1.5 s to turn up, and the next line tells whether
    // one did.
    testkit::wait_for([&] { return heard.cue_count() > 1; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(heard.cue_count(), 1u);
    {
        std::lock_guard l(heard.m);
        EXPECT_EQ(heard.cues.front(), Cue::Headphones_Gone);
    }
    stop = true;
    watcher.join();
}

// Runs gdbus as a client of its own, with the private bus as its system bus. The exit status is
// not looked at, so a failed call shows only by its missing effect.
std::string system_call(const std::string& address, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gdbus"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::run(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + address}, std::chrono::seconds(10)).output;
}

// Has the mock emit the signal, so that it comes from the owner of org.freedesktop.login1, the one
// sender watch_sleep accepts.
void mock_sleep(const std::string& address, bool going) {
    system_call(address, {"call", "--system", "--dest", "org.freedesktop.login1", "--object-path",
                          "/org/freedesktop/login1", "--method", "org.freedesktop.DBus.Mock.EmitSignal",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                          going ? "[<true>]" : "[<false>]"});
}

TEST(PauseCueSleep, LogindsSignalPostsAndNobodyElsesDoes) {
    auto bus = testkit::start_dbus_system();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir("pausecue");
    auto mock = testkit::start_dbusmock(
        {.address = bus->address, .system = true, .name = "org.freedesktop.login1", .tmpl = "logind", .log = dir.path / "mock.log"});
    ASSERT_TRUE(mock) << mock.error();
    Heard heard;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        watch_sleep(
            [&](Cue c) {
                std::lock_guard l(heard.m);
                heard.cues.push_back(c);
            },
            bus->address, stop);
    });
    // The watcher listens once its match is in: sent again until heard.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            mock_sleep(bus->address, true);
            return testkit::wait_for([&] { return heard.cue_count() > 0; }, std::chrono::milliseconds(500));
        },
        std::chrono::seconds(20)));
    // Repeated rounds may have sent more than one signal; this gives a late cue time to come in
    // before the count is taken as the base.
    testkit::wait_for([&] { return heard.cue_count() > 1; }, std::chrono::milliseconds(700));
    const std::size_t base = heard.cue_count();
    EXPECT_EQ(heard.cues.back(), Cue::Sleeping);

    // The wake-up posts nothing: after it, one more going-to-sleep makes exactly one more.
    mock_sleep(bus->address, false);
    // Sent by the same mock after the false one. Had that one been cued too, the exact count at
    // the end of the test would be too high.
    mock_sleep(bus->address, true);
    EXPECT_TRUE(testkit::wait_for([&] { return heard.cue_count() == base + 1; }, std::chrono::seconds(10)));

    // The same signal sent to every client by another one is not logind's.
    const std::string names = system_call(bus->address, {"call", "--system", "--dest", "org.freedesktop.DBus",
                                                         "--object-path", "/org/freedesktop/DBus", "--method",
                                                         "org.freedesktop.DBus.ListNames"});
    // Picks the unique names out of the printed list, quotes included, and leaves the well-known
    // names aside, as they belong to the same connections. "':1.12'" is cut to ":1.12" below.
    const std::regex unique("':1\\.[0-9]+'");
    int sent = 0;
    for (auto it = std::sregex_iterator(names.begin(), names.end(), unique); it != std::sregex_iterator(); ++it) {
        const std::string name = it->str().substr(1, it->str().size() - 2);
        // Goes to every connection because the watcher's own name is not known here. A message
        // addressed to a client arrives without a match rule, so only the comparison of senders in
        // watch_sleep holds it back.
        system_call(bus->address, {"emit", "--system", "--dest", name, "--object-path", "/org/freedesktop/login1",
                                   "--signal", "org.freedesktop.login1.Manager.PrepareForSleep", "true"});
        ++sent;
    }
    // Shows that names were found at all: with none, nothing would have been sent and the final
    // count would prove nothing.
    EXPECT_GT(sent, 1);
    // Without a destination this is a broadcast, which the sender named in the watcher's match
    // rule keeps from it.
    system_call(bus->address, {"emit", "--system", "--object-path", "/org/freedesktop/login1", "--signal",
                               "org.freedesktop.login1.Manager.PrepareForSleep", "true"});
    // A genuine signal after the foreign ones: when its cue is in, those have had their turn, and
    // the count may have grown by this one only.
    mock_sleep(bus->address, true);
    EXPECT_TRUE(testkit::wait_for([&] { return heard.cue_count() >= base + 2; }, std::chrono::seconds(10)));
    testkit::wait_for([&] { return heard.cue_count() > base + 2; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(heard.cue_count(), base + 2) << "only the mock's own signal counted";
    stop = true;
    watcher.join();
}

}  // namespace
}  // namespace pausecue
