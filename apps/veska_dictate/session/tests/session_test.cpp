// Whole sessions on a test clock: a stand-in sound file in place of the microphone, a
// stub helper printing scripted lines, the compositor's socket as a stand-in that writes
// down every command, and notices through notify-send to python3-dbusmock's notification
// daemon on a private bus.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_dictate/session/session.hpp"
#include "apps/veska_dictate/testing/comp_peer.hpp"
#include "testkit/services.hpp"

namespace fs = std::filesystem;
using namespace veska_dictate;
using veska_dictate::testing::Comp_Peer;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The notification daemon of a case, ended with it.
struct Notifier {
    testkit::Dbus_Session bus;
    testkit::Process mock;
    testkit::Temp_Dir dir{"notices"};
    std::unique_ptr<testkit::Env_Guard> env;
    Notifier() {
        auto b = testkit::start_dbus_session();
        EXPECT_TRUE(b) << b.error();
        if (!b) return;
        bus = std::move(*b);
        auto m = testkit::start_dbusmock({.address = bus.address,
                                          .name = "org.freedesktop.Notifications",
                                          .tmpl = "notification_daemon",
                                          .log = dir.path / "mock.out",
                                          .calls = dir.path / "calls.log"});
        EXPECT_TRUE(m) << m.error();
        if (m) mock = std::move(*m);
        env = std::make_unique<testkit::Env_Guard>("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
    }
};

// Time moves only when the session pauses; the test's rule may set stop or cancel at a time.
struct Test_Clock {
    std::atomic<std::int64_t> t{1'000'000'000};
    std::int64_t stop_at = -1;  // in ms of listening
    bool cancel = false;
    std::int64_t start = 0;
    Control* c = nullptr;
};
std::int64_t test_now(void* ctx) {
    return static_cast<Test_Clock*>(ctx)->t.load();
}
void test_pause(void* ctx, int ms) {
    auto* k = static_cast<Test_Clock*>(ctx);
    k->t += std::int64_t(ms) * 1'000'000;
    if (k->stop_at >= 0 && k->t - k->start >= k->stop_at * 1'000'000) {
        if (k->cancel) k->c->cancel.store(1);
        k->c->stop.store(1);
    }
}

struct Desk {
    Notifier notifier;
    testkit::Temp_Dir dir{"dictate"};
    Comp_Peer comp;
    Test_Clock clock;
    Control control;
    std::unique_ptr<testkit::Env_Guard> env;
    std::string calls_before;

    Desk() {
        env = std::make_unique<testkit::Env_Guard>();
        env->set("XDG_CONFIG_HOME", (dir.path / "config").string());
        env->set("XDG_DATA_HOME", (dir.path / "data").string());
        env->set("TANVO_TRANSCRIBE", (dir.path / "helper").string());
        env->set("TANVO_DICTATE_SOUND", (dir.path / "sound.raw").string());
        env->unset("TQ_HARNESS");
        fs::create_directories(dir.path / "config" / "tanvo");
        speechcore::Model_Table t = speechcore::published_models();
        const std::int64_t sizes[] = {1000, 2000, 3000};
        for (int i = 0; i < 3; ++i) t.models[std::size_t(i)].size = sizes[i];
        t.voice_finder.size = 500;
        speechcore::use_models(t);
        helper("printf 'PROGRESS 0\\nSEG 0 100  hello world\\nDONE\\n'");
        sound(1.5);
        control.clock = {&clock, test_now, test_pause};
        clock.c = &control;
        calls_before = slurp(notifier.dir.path / "calls.log");
    }
    ~Desk() { speechcore::use_models(speechcore::published_models()); }

    // Model files at their table sizes: "tiny.en", "base.en", "small", "silero".
    void models(std::initializer_list<std::string> names) {
        auto t = speechcore::models();
        fs::create_directories(speechcore::speech_dir());
        auto put = [&](const speechcore::Speech_Model& m) {
            std::ofstream(speechcore::model_path(m), std::ios::binary) << std::string(std::size_t(m.size), 'm');
        };
        for (const std::string& n : names) {
            if (n == "silero") put(t->voice_finder);
            for (const auto& m : t->models)
                if (m.name == n) put(m);
        }
    }
    void config(const std::string& file, const std::string& text) {
        std::ofstream(dir.path / "config" / "tanvo" / file) << text;
    }
    // The stub helper: writes its arguments and pid down, reads the samples to their end,
    // then runs `then` (with `at_once`, runs it before it reads anything).
    void helper(const std::string& then, bool at_once = false) {
        const fs::path p = dir.path / "helper";
        std::ofstream(p) << "#!/bin/sh\n"
                         << "printf '%s\\n' \"$@\" > '" << (dir.path / "args").string() << "'\n"
                         << "echo $$ > '" << (dir.path / "pid.part").string() << "' && mv '"
                         << (dir.path / "pid.part").string() << "' '" << (dir.path / "pid").string() << "'\n"
                         << (at_once ? then + "\n" : "") << "cat > '" << (dir.path / "samples").string() << "'\n"
                         << then << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    // A 48 kHz sine of this many seconds.
    void sound(double seconds, float amplitude = 0.3f) {
        std::vector<float> s(std::size_t(seconds * 48000));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = amplitude * std::sin(float(i) * 2.0f * 3.14159265f * 300.0f / 48000.0f);
        std::ofstream(dir.path / "sound.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * sizeof(float)));
    }
    // Listens until `ms` of test time, then stops (or cancels).
    void run(std::int64_t ms, bool cancel = false) {
        clock.start = clock.t.load();
        clock.stop_at = ms;
        clock.cancel = cancel;
        control.stop.store(0);
        control.cancel.store(0);
        control.phase.store(Phase::Listening);
        session(control);
    }
    std::vector<std::string> args() {
        std::vector<std::string> v;
        std::istringstream in(slurp(dir.path / "args"));
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
    std::string typed() {
        std::string out;
        for (const std::string& hex : comp.args_of("dictate-type"))
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    }
    // The notices shown since the desk was set up (the notifier's log of calls): waited for
    // when one is expected, else given a moment to show up if one wrongly came.
    std::string notices(bool expected = false) {
        testkit::wait_for([&] { return slurp(notifier.dir.path / "calls.log").size() > calls_before.size(); },
                          std::chrono::milliseconds(expected ? 10000 : 300));
        return slurp(notifier.dir.path / "calls.log").substr(calls_before.size());
    }
    std::vector<std::string> states() { return comp.args_of("dictate-state"); }
};

std::string value_after(const std::vector<std::string>& args, const std::string& option) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return {};
}

TEST(DictateSession, HeldKeyTypesWhatWasSaid) {
    Desk d;
    d.models({"base.en", "silero"});
    d.config("dictation-words", "hello = Howdy\nQuokka\n");
    d.run(3000);
    EXPECT_EQ(d.typed(), "Howdy world ");
    EXPECT_EQ(d.states(), (std::vector<std::string>{"listening", "writing", "idle"}));
    EXPECT_EQ(d.control.phase.load(), Phase::Idle);
    const auto a = d.args();
    EXPECT_EQ(value_after(a, "--model"), speechcore::model_path(speechcore::models()->models[1]));
    EXPECT_EQ(value_after(a, "--vad"), speechcore::model_path(speechcore::models()->voice_finder));
    EXPECT_EQ(value_after(a, "--language"), "en");
    EXPECT_EQ(value_after(a, "--hint"), "Quokka.");
    EXPECT_NE(std::find(a.begin(), a.end(), "--quick"), a.end());
    // 1.5 s of sound then silence, for 3 s: 16 kHz floats.
    const auto samples = fs::file_size(d.dir.path / "samples") / sizeof(float);
    EXPECT_NEAR(double(samples), 3.0 * 16000, 16000 * 0.1) << "a third of the 48 kHz input";
    std::vector<float> got(samples);
    std::ifstream(d.dir.path / "samples", std::ios::binary)
        .read(reinterpret_cast<char*>(got.data()), std::streamsize(got.size() * sizeof(float)));
    double sound = 0, after = 0;
    // 24,000 samples at 16 kHz, and the filter's 32 of tail.
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (i < 23000) sound += std::fabs(got[i]);
        if (i >= 24040) after += std::fabs(got[i]);
    }
    EXPECT_GT(sound / 23000, 0.1) << "the sound file's 1.5 s";
    EXPECT_LT(after, 1e-3) << "then silence once the file is played";
    EXPECT_EQ(d.notices(), "") << "nothing to tell";
}

TEST(DictateSession, LevelsAtMostEvery90ms) {
    Desk d;
    d.models({"tiny.en", "silero"});
    std::vector<std::int64_t> at;
    d.comp.seen = [&](const std::string& c) {
        if (c.starts_with("dictate-level ")) at.push_back(d.clock.t.load());
    };
    d.run(1000);
    const auto levels = d.comp.args_of("dictate-level");
    ASSERT_GE(levels.size(), 8u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 90'000'000) << i;
    // A 0.3 sine is about −13.5 dBFS: level 92.
    EXPECT_EQ(levels[2], "92");
    EXPECT_EQ(level_of(0, 0), 0);
    EXPECT_EQ(level_of(0, 100), 0);
    EXPECT_EQ(level_of(std::pow(10.0, -5.6) * 10, 10), 0) << "-56 dBFS";
    EXPECT_EQ(level_of(0.1 * 10, 10), 100) << "-10 dBFS";
    EXPECT_EQ(level_of(std::pow(10.0, -3.25) * 4, 4), 50) << "-32.5 dBFS";
}

TEST(DictateSession, ShortHoldAndEscapeTypeNothingAndEndTheHelper) {
    for (bool escape : {false, true}) {
        Desk d;
        d.models({"base.en", "silero"});
        d.helper("printf 'SEG 0 100  hello world\\nDONE\\n'; exec sleep 30");
        d.run(escape ? 2000 : 200, escape);
        EXPECT_EQ(d.typed(), "") << escape;
        EXPECT_EQ(d.states(), (std::vector<std::string>{"listening", "idle"})) << escape;
        // A helper ended before it could note its number is gone too.
        const std::string pid = slurp(d.dir.path / "pid");
        if (!pid.empty()) EXPECT_NE(kill(std::stoi(pid), 0), 0) << "the helper is gone";
        EXPECT_EQ(d.notices(), "") << escape;
    }
}

TEST(DictateSession, FiveMinutesStopByThemselves) {
    Desk d;
    d.models({"base.en", "silero"});
    d.sound(0.5);
    d.run(-1);  // never released
    EXPECT_EQ(d.typed(), "hello world ");
    EXPECT_GE(d.clock.t.load() - d.clock.start, listen_max_ns);
    EXPECT_LT(d.clock.t.load() - d.clock.start, listen_max_ns + 1'000'000'000);
    // The later release finds the session over.
    on_event(d.control, event_hold_up);
    EXPECT_EQ(d.control.phase.load(), Phase::Idle);
    EXPECT_EQ(d.control.stop.load(), 0) << "the release of a finished session sets nothing";
}

TEST(DictateSession, ModelChoice) {
    struct Case {
        std::initializer_list<std::string> files;
        std::string dictation_conf, recorder_conf;
        std::string model, language;  // empty: no model qualifies
    } cases[] = {
        {{"tiny.en", "silero"}, "model = base.en\n", "", "ggml-tiny.en.bin", "en"},
        {{"tiny.en", "base.en", "small", "silero"}, "model = tiny.en\n", "", "ggml-tiny.en.bin", "en"},
        {{"tiny.en", "base.en", "small", "silero"}, "model = \n", "speech_model = small\n", "ggml-small.bin", "auto"},
        {{"tiny.en", "base.en", "small", "silero"}, "", "", "ggml-base.en.bin", "en"},
        {{"small", "silero"}, "model = nonsense\n", "", "ggml-small.bin", "auto"},
        {{"tiny.en", "base.en"}, "model = base.en\n", "", "", ""},
    };
    for (const Case& c : cases) {
        Desk d;
        d.models(c.files);
        d.config("dictation.conf", c.dictation_conf);
        d.config("recorder.conf", c.recorder_conf);
        d.run(1000);
        if (c.model.empty()) {
            EXPECT_FALSE(fs::exists(d.dir.path / "args")) << "no helper started";
            EXPECT_EQ(d.states(), std::vector<std::string>{"idle"});
            EXPECT_NE(d.notices(true).find("Dictation needs a speech model: choose one in Settings"),
                      std::string::npos);
            continue;
        }
        EXPECT_TRUE(value_after(d.args(), "--model").ends_with("/" + c.model)) << c.dictation_conf << c.recorder_conf;
        EXPECT_EQ(value_after(d.args(), "--language"), c.language);
    }
}

TEST(DictateSession, WhatCanGoWrongIsSaid) {
    struct Case {
        std::string what;
        std::function<void(Desk&)> set;
        std::string notice;  // empty: silent
        std::vector<std::string> states;
    } cases[] = {
        {"no helper",
         [](Desk& d) { d.env->set("TANVO_TRANSCRIBE", (d.dir.path / "none").string()); },
         "Dictation couldn't start speech to text.",
         {"idle"}},
        {"a test desktop",
         [](Desk& d) {
             d.env->unset("TANVO_DICTATE_SOUND");
             d.env->set("TQ_HARNESS", "1");
         },
         "Dictation couldn't use the microphone: a test desktop doesn't touch the real microphone",
         {"idle"}},
        {"an unreadable sound",
         [](Desk& d) { d.env->set("TANVO_DICTATE_SOUND", (d.dir.path / "none.raw").string()); },
         "Dictation couldn't use the microphone: the stand-in sound couldn't be read",
         {"idle"}},
        {"the model won't load",
         [](Desk& d) { d.helper("printf 'ERR 2 the speech model wouldn'\\''t load\\n'; exit 2"); },
         "The speech model \u201cBalanced\u201d is damaged: download it again in Settings \u203a Dictation.",
         {"listening", "writing", "idle"}},
        {"nothing heard",
         [](Desk& d) { d.helper("printf 'ERR 4 no sound\\n'; exit 4"); },
         "",
         {"listening", "writing", "idle"}},
        {"only blanks",
         [](Desk& d) { d.helper("printf 'SEG 0 1  [BLANK_AUDIO]\\nDONE\\n'"); },
         "",
         {"listening", "writing", "idle"}},
    };
    for (const Case& c : cases) {
        Desk d;
        d.models({"base.en", "silero"});
        c.set(d);
        d.run(1000);
        const std::string notices = d.notices(!c.notice.empty());
        if (c.notice.empty())
            EXPECT_EQ(notices, "") << c.what;
        else
            EXPECT_NE(notices.find(c.notice), std::string::npos) << c.what << ": " << notices;
        EXPECT_EQ(d.states(), c.states) << c.what;
        EXPECT_EQ(d.typed(), "") << c.what;
        EXPECT_EQ(d.control.phase.load(), Phase::Idle) << c.what;
    }
}

// Model files of the right sizes that aren't models: the helper can't load one and ends
// before it reads anything, while the key is still held. That is said as a missing model
// is, and listening ends; with the stub and with the real helper on zeros and on random bytes.
TEST(DictateSession, ADamagedModelIsSaidAsAMissingOneIs) {
    const fs::path real = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin/tanvo-transcribe";
    ASSERT_TRUE(fs::exists(real)) << real;
    const struct Case {
        const char* what;
        char fill;  // 0: random bytes
        bool stub;
    } cases[] = {{"the stub", 'm', true}, {"zeros", '\0', false}, {"random bytes", 0, false}};
    for (const Case& c : cases) {
        Desk d;
        d.models({"base.en", "silero"});
        if (c.stub) {
            d.helper("printf 'ERR 2 the speech model wouldn'\\''t load\\n'; exit 2", true);
        } else {
            d.env->set("TANVO_TRANSCRIBE", real.string());
            std::mt19937 random(7);
            const auto t = speechcore::models();
            for (const speechcore::Speech_Model* m : {&t->models[1], &t->voice_finder}) {
                std::string bytes(std::size_t(m->size), c.fill);
                if (c.what == std::string_view("random bytes"))
                    for (char& b : bytes) b = char(random());
                std::ofstream(speechcore::model_path(*m), std::ios::binary | std::ios::trunc) << bytes;
            }
        }
        d.run(-1);  // held: the helper's end ends listening
        EXPECT_NE(
            d.notices(true).find(
                "The speech model \u201cBalanced\u201d is damaged: download it again in Settings \u203a Dictation."),
            std::string::npos)
            << c.what;
        EXPECT_EQ(d.states(), (std::vector<std::string>{"listening", "idle"})) << c.what;
        EXPECT_EQ(d.typed(), "") << c.what;
        EXPECT_EQ(d.control.phase.load(), Phase::Idle) << c.what;
    }
}

TEST(DictateSession, RefusalsNeverRepeatTheWords) {
    struct Case {
        std::string reason, notice;
    } cases[] = {
        {"that's a password field", "Dictation doesn't type into password fields."},
        {"the screen is locked", "Dictation couldn't type that (the screen is locked)."},
    };
    for (const Case& c : cases) {
        Desk d;
        d.models({"base.en", "silero"});
        d.helper("printf 'SEG 0 100  my secret pass phrase\\nDONE\\n'");
        d.comp.answer = [&](const std::string& cmd) {
            return cmd.starts_with("dictate-type") ? "{\"success\":false,\"error\":\"" + c.reason + "\"}"
                                                   : std::string("{\"success\":true}");
        };
        ::testing::internal::CaptureStderr();
        d.run(1000);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string notices = d.notices(true);
        EXPECT_NE(notices.find(c.notice), std::string::npos) << notices;
        EXPECT_NE(err.find("tanvo-dictate: " + c.notice + "\n"), std::string::npos) << err;
        for (const char* word : {"secret", "pass phrase"}) {
            EXPECT_EQ(notices.find(word), std::string::npos) << notices;
            EXPECT_EQ(err.find(word), std::string::npos) << err;
        }
        EXPECT_EQ(d.states().back(), "idle");
    }
}

TEST(DictateSession, EventsByPhase) {
    Control c;
    c.phase.store(Phase::Writing);
    for (std::uint32_t e : {event_hold_down, event_hold_up, event_toggle, event_escape, 18u, 22u}) on_event(c, e);
    EXPECT_EQ(c.phase.load(), Phase::Writing) << "toggle while writing does nothing";
    EXPECT_EQ(c.stop.load(), 0);
    EXPECT_EQ(c.cancel.load(), 0);

    c.phase.store(Phase::Listening);
    on_event(c, event_hold_down);
    EXPECT_EQ(c.stop.load(), 0) << "a second hold press changes nothing";
    on_event(c, event_escape);
    EXPECT_EQ(c.cancel.load(), 1);
    EXPECT_EQ(c.stop.load(), 1);
    c.stop.store(0);
    c.cancel.store(0);
    on_event(c, event_toggle);
    EXPECT_EQ(c.stop.load(), 1);
    EXPECT_EQ(c.cancel.load(), 0);

    c.phase.store(Phase::Idle);
    for (std::uint32_t e : {event_hold_up, event_escape, 20u}) on_event(c, e);
    EXPECT_EQ(c.phase.load(), Phase::Idle);
}

// The microphone through libpulse: a private PipeWire with pipewire-pulse and a null sink
// whose monitor is the default source, a tone played into the sink.
TEST(DictateMicrophone, AnUnknownMicrophoneFallsBackToTheDefaultSilently) {
    auto pw = testkit::start_sound_server("tq");
    ASSERT_TRUE(pw) << pw.error();
    auto made = testkit::run({"pactl", "set-default-source", "tq.monitor"}, pw->env());
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_TRUE(testkit::wait_for([&] {
        return testkit::run({"pactl", "get-default-source"}, pw->env()).output.starts_with("tq.monitor");
    })) << "the monitor is the default source";
    Desk d;
    d.models({"base.en", "silero"});
    d.env->set("PULSE_SERVER", pw->pulse_server);
    d.env->unset("TANVO_DICTATE_SOUND");
    d.config("dictation.conf", "microphone = no-such-microphone\n");
    d.control.clock = {};  // real time: the sound arrives as it plays

    audio::Stream play;
    ASSERT_EQ(audio::playback_open(play, 48000, 1, nullptr), audio::Error::None);
    std::atomic<bool> playing{true};
    std::thread player([&] {
        std::vector<float> tone(4800);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(float(i) * 0.2f);
        while (playing.load()) {
            if (audio::playback_queued(play) < 9600) audio::playback_write(play, tone);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    d.control.stop.store(0);
    d.control.cancel.store(0);
    d.control.phase.store(Phase::Listening);
    std::thread session_thread([&] { session(d.control); });
    // Listening until the level shows the tone, then the key is let go.
    const bool heard = testkit::wait_for(
        [&] {
            for (const std::string& l : d.comp.args_of("dictate-level"))
                if (std::stoi(l) > 50) return true;
            return false;
        },
        std::chrono::seconds(20));
    testkit::wait_for([&] { return d.comp.args_of("dictate-level").size() >= 4; });
    d.control.stop.store(1);
    session_thread.join();
    playing.store(false);
    player.join();
    audio::stream_close(play, nullptr);
    EXPECT_TRUE(heard) << pw->log_text();
    EXPECT_EQ(d.typed(), "hello world ");
    std::error_code ec;
    EXPECT_GT(fs::file_size(d.dir.path / "samples", ec), 0u) << "the microphone's sound reached the helper";
    EXPECT_EQ(d.notices(), "") << "the fallback is silent";
    pw->stop();
}

// The program itself on the stand-in socket: it subscribes, acts on the hold key's events
// by its phase, reconnects when the compositor goes, and SIGTERM ends it within a second
// without typing.
TEST(DictateProgram, EventsDriveSessionsAndSigtermEndsIt) {
    Desk d;
    d.sound(20);
    // The program knows the published table: its files at their sizes, sparse.
    const auto& t = speechcore::published_models();
    fs::create_directories(speechcore::speech_dir());
    for (const auto* m : {&t.models[1], &t.voice_finder}) {
        std::ofstream(speechcore::model_path(*m)).close();
        fs::resize_file(speechcore::model_path(*m), std::uintmax_t(m->size));
    }
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-dictate").string();
    // The toggle comes as the compositor hears the first "idle", before it answers: the
    // program is idle by then, so the toggle starts the next session.
    std::atomic<bool> toggled{false};
    d.comp.seen = [&](const std::string& c) {
        if (c == "dictate-state idle" && !toggled.exchange(true)) d.comp.push_event(event_toggle);
    };
    auto p = testkit::spawn({program, "ignored", "arguments"}, {.log = d.dir.path / "dictate.log"});
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(testkit::wait_for([&] { return d.comp.subscriber_count() == 1; })) << p->log_text();

    // A session starts a helper and opens the microphone: on a loaded machine that takes a
    // while, so each state is waited for as long as a program's start may take.
    auto reached = [&](const char* state, std::size_t n) {
        return testkit::wait_for(
            [&] {
                const auto st = d.states();
                return std::count(st.begin(), st.end(), state) >= std::ptrdiff_t(n);
            },
            std::chrono::seconds(30));
    };
    auto listening = [&](std::size_t n) { return reached("listening", n); };
    auto idle = [&](std::size_t n) { return reached("idle", n); };
    d.comp.push_event(event_hold_up);  // idle: nothing
    d.comp.push_event(event_hold_down);
    ASSERT_TRUE(listening(1)) << p->log_text();
    // Held past a slip of the key (four level reports are 270 ms at least), then released.
    ASSERT_TRUE(testkit::wait_for([&] { return d.comp.args_of("dictate-level").size() >= 4; },
                                  std::chrono::seconds(30)))
        << p->log_text();
    d.comp.push_event(event_hold_up);
    ASSERT_TRUE(idle(1)) << p->log_text();
    EXPECT_EQ(d.typed(), "hello world ") << p->log_text();

    // The toggle started the next one; SIGTERM while it listens ends the program.
    ASSERT_TRUE(listening(2)) << ::testing::PrintToString(d.states()) << "\n" << p->log_text();
    const auto asked = std::chrono::steady_clock::now();
    kill(p->pid, SIGTERM);
    // The program notices within a quarter of a second (its waits are 250 ms at most) and ends
    // within a few hundred milliseconds on a loaded machine; the bound is generous, as tests
    // running side by side can hold this one or the program off a processor for seconds.
    ASSERT_TRUE(testkit::wait_for([&] { return !p->running(); }, std::chrono::seconds(10))) << p->log_text();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << "within about a second";
    EXPECT_EQ(d.typed(), "hello world ") << "nothing more typed";
}

}  // namespace
