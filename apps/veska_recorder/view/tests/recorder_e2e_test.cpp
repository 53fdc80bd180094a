// The sound recorder end to end on the project's compositor with the stand-in sound: Ctrl+R
// through the seat starts a recording whose header and meter move on screen, Space pauses
// and resumes it, Ctrl+R again keeps it, its row appears, ffprobe reads the Opus file it
// wrote (without the pause), and F2 renames it. Ended by a signal or by the compositor going
// while it records a real PipeWire server's microphone, it keeps all it heard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <format>
#include <fstream>
#include <numbers>
#include <thread>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/testing/sound.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/services.hpp"

using namespace e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace veska_recorder {
namespace {

struct Recorder_Window {
    Session& s;
    fs::path home = s.dir.path / "home";
    std::uint32_t id = 0;
    Window win;
    bool start(std::string& error, const fs::path& source) {
        return start_with(error, {"TANVO_RECORDER_SOURCE=" + source.string()});
    }
    // Started with `env` over the test's own: the microphone of a sound server, or a stand-in.
    bool start_with(std::string& error, const std::vector<std::string>& env) {
        fs::create_directories(home);
        std::vector<std::string> all = {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                                        "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                        "HOME=" + home.string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(),
                                        "TANVO_RECORDER_AO=null",
                                        "TZ=UTC"};
        all.insert(all.end(), env.begin(), env.end());
        if (!run_app(s, {(bin_dir() / "tanvo-recorder").string()}, all, error)) return false;
        auto w = wait_window(s, "tanvo-recorder");
        // Read again once drawn: where it stands when the compositor has placed it.
        if (w && settle(s, w->id)) w = wait_window(s, "tanvo-recorder");
        if (!w) {
            error = "no window\n" + s.log();
            return false;
        }
        win = *w;
        id = w->id;
        return compipc::command(s.ipc, "focus id:" + std::to_string(id)).has_value();
    }
    bool keys(const std::string& words) { return compipc::command(s.ipc, "seat " + words).has_value(); }
    template <class Ok>
    std::optional<compipc::Picture> until(Ok ok, std::chrono::seconds deadline = 20s) {
        std::optional<compipc::Picture> got;
        capture_until(
            s, id,
            [&](const compipc::Picture& p) {
                if (!ok(p)) return false;
                got = p;
                return true;
            },
            deadline);
        return got;
    }
    std::optional<compipc::Picture> settled() {
        if (!settle(s, id)) return std::nullopt;
        return capture_window(s, id);
    }
    std::string shot(const char* name) {
        auto p = capture_window(s, id);
        return p ? keep(*p, name) : std::string("no capture");
    }
};

fs::path stand_in(const fs::path& dir) {
    const fs::path p = dir / "tone.f32";
    std::ofstream out(p, std::ios::binary);
    for (std::int64_t i = 0; i < 48000 * 20; ++i) {
        // A tone that swells and fades twice a second, so the meter's bars differ.
        const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 2.0 * double(i) / 48000.0);
        const float v = float(0.6 * swell * std::sin(2 * std::numbers::pi * 330.0 * double(i) / 48000.0));
        out.write(reinterpret_cast<const char*>(&v), 4);
    }
    return p;
}

// The header's rows as the window lays them out: the clock and the meter band.
constexpr std::array<int, 4> header = {0, 0, 460, 240};
constexpr std::array<int, 4> meter = {60, 106, 340, 60};
constexpr std::array<int, 4> list = {0, 250, 460, 200};

// The meter's live bars are red; paused, they turn grey.
int red_pixels(const compipc::Picture& p, const std::array<int, 4>& r) {
    int n = 0;
    for (int y = r[1]; y < std::min(r[1] + r[3], p.h); ++y)
        for (int x = r[0]; x < std::min(r[0] + r[2], p.w); ++x) {
            const auto c = p.at(x, y);
            n += c[0] > c[1] + 80 && c[0] > c[2] + 80;
        }
    return n;
}

int changed(const compipc::Picture& a, const compipc::Picture& b, const std::array<int, 4>& r, int tol = 40) {
    return count_changed(a, b, r[0], r[1], r[2], r[3], tol);
}

TEST(Recorder_End_To_End, CtrlRRecordsTheStandInAndTheRecordingIsListed) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Recorder_Window r{*s};
    ASSERT_TRUE(r.start(error, stand_in(s->dir.path))) << error;
    auto idle = r.settled();
    ASSERT_TRUE(idle) << s->log();
    keep(*idle, "recorder-idle.png");
    EXPECT_EQ(idle->w, 460);
    EXPECT_EQ(idle->h, 640);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.keys("key-in focused ctrl+r"));
    auto first = r.until([&](const compipc::Picture& p) { return changed(*idle, p, meter) > 100; });
    ASSERT_TRUE(first) << "the meter comes alive: " << r.shot("recorder-no-meter.png");
    keep(*first, "recorder-recording-first.png");
    const auto first_at = std::chrono::steady_clock::now();
    auto later = r.until([&](const compipc::Picture& p) {
        return std::chrono::steady_clock::now() - first_at >= 1s && changed(*first, p, meter) > 100;
    });
    ASSERT_TRUE(later) << "the meter moves on: " << r.shot("recorder-still-meter.png");
    const std::string later_png = keep(*later, "recorder-recording.png");
    EXPECT_GT(changed(*idle, *later, header), 500) << "the header shows the recording: " << later_png;

    EXPECT_GT(red_pixels(*later, meter), 100) << later_png;

    // Space pauses: the meter stops and turns grey; Space again carries on into the same file.
    ASSERT_TRUE(r.keys("key-in focused space"));
    auto paused = r.until([&](const compipc::Picture& p) { return red_pixels(p, meter) == 0; });
    ASSERT_TRUE(paused) << "the meter turns grey: " << r.shot("recorder-not-paused.png");
    const auto seen_paused = std::chrono::steady_clock::now();
    paused = r.settled();
    ASSERT_TRUE(paused);
    keep(*paused, "recorder-paused.png");
    std::this_thread::sleep_for(1s);  // the pause itself, which the file must not hold
    ASSERT_TRUE(r.keys("key-in focused space"));
    // The recording was paused at least from the grey meter until the key that resumes it.
    const double pause_held = std::chrono::duration<double>(std::chrono::steady_clock::now() - seen_paused).count();
    ASSERT_TRUE(r.until([&](const compipc::Picture& p) { return red_pixels(p, meter) > 100; }))
        << "recording again: " << r.shot("recorder-not-resumed.png");

    const fs::path file = r.home / "Recordings" / "Recording 1.opus";
    EXPECT_TRUE(fs::exists(file)) << "the name is held while recording";
    ASSERT_TRUE(r.keys("key-in focused ctrl+r"));
    auto listed = r.until([&](const compipc::Picture& p) { return changed(*idle, p, list) > 300; }, 30s);
    ASSERT_TRUE(listed) << "the row appears: " << r.shot("recorder-no-row.png");
    const auto seen_listed = std::chrono::steady_clock::now();
    listed = r.settled();
    ASSERT_TRUE(listed);
    const std::string listed_png = keep(*listed, "recorder-listed.png");

    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(file) && fs::file_size(file) > 1000; }, 20s));
    auto probe = testkit::run({"ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_name,channels",
                               "-of", "default=nw=1", file.string()});
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=opus"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("channels=1"), std::string::npos) << probe.output;
    const std::size_t at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.output;
    const double seconds = std::atof(probe.output.c_str() + at + 9);
    // It recorded at most from the first Ctrl+R until its row showed, less the pause.
    const double held = std::chrono::duration<double>(seen_listed - started).count();
    EXPECT_GT(seconds, 1.0) << probe.output << listed_png;
    EXPECT_LT(seconds, held - pause_held) << "the pause isn't in the file: " << probe.output;

    // The new recording is selected: F2 renames it.
    ASSERT_TRUE(r.keys("key-in focused F2"));
    auto dialog = r.until([&](const compipc::Picture& p) { return count_changed(*listed, p, 0, 0, p.w, p.h) > 3000; });
    ASSERT_TRUE(dialog) << "the rename dialog opens: " << r.shot("recorder-no-rename.png");
    dialog = r.settled();
    ASSERT_TRUE(dialog);
    keep(*dialog, "recorder-rename.png");
    ASSERT_TRUE(seat_type(*s, "Interview"));
    ASSERT_TRUE(r.keys("key-in focused Return"));
    const fs::path renamed = r.home / "Recordings" / "Interview.opus";
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(renamed) && !fs::exists(file); }, 20s))
        << r.shot("recorder-renamed.png");
    auto after = r.until([&](const compipc::Picture& p) { return count_changed(*dialog, p, 0, 0, p.w, p.h) > 3000; });
    ASSERT_TRUE(after) << "the dialog closes";
    after = r.settled();
    ASSERT_TRUE(after);
    keep(*after, "recorder-renamed.png");

    ASSERT_TRUE(r.keys("key-in focused ctrl+q"));
    const int status = wait_exit(*s, 20s);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

// Opens the search, types `word` and clicks the one row left, whose player card opens;
// `found` and `card` are the window after each step (kept as "<prefix>-found.png" and
// "<prefix>-card.png"). Empty when it went so, else what did not happen.
std::string find_and_select(Recorder_Window& r, const compipc::Picture& before, const std::string& word,
                            const std::string& prefix, std::optional<compipc::Picture>& found,
                            std::optional<compipc::Picture>& card) {
    if (!r.keys("key-in focused ctrl+f") ||
        !r.until([&](const compipc::Picture& p) { return changed(before, p, list) > 300; }))
        return "the search field opens: " + r.shot((prefix + "-no-search.png").c_str());
    if (!seat_type(r.s, word) || !r.until([&](const compipc::Picture& p) { return changed(before, p, list) > 3000; }))
        return "found by its words: " + r.shot((prefix + "-not-found.png").c_str());
    found = r.settled();
    if (!found) return "no capture";
    const std::string found_png = keep(*found, (prefix + "-found.png").c_str());
    if (!click_centre(r.s, r.win, {0, 330, 460, 40}) || !(card = r.until([&](const compipc::Picture& p) {
            return changed(*found, p, {0, 330, 460, 250}) > 2000;
        })))
        return "the player card: " + r.shot((prefix + "-no-card.png").c_str()) + " after " + found_png;
    card = r.settled();
    if (!card) return "no capture";
    keep(*card, (prefix + "-card.png").c_str());
    return "";
}

// A recording with words kept in it: found by a word through the search, played from its
// card (the waveform fills and the time moves), moved to the Rubbish Bin with Delete and
// brought back with the toast's Undo.
TEST(Recorder_End_To_End, ARecordingIsFoundByItsWordsPlayedAndBinned) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Recorder_Window r{*s};
    fs::create_directories(r.home / "Recordings");
    const std::string talk = (r.home / "Recordings" / "Garden talk.opus").string();
    const std::string other = (r.home / "Recordings" / "Other.opus").string();
    ASSERT_TRUE(recorder_testing::write_opus(talk, 3 * 48'000, {{"DATE", "2024-05-06T07:08:09"}}));
    ASSERT_TRUE(recorder_testing::write_opus(other, 48'000, {{"DATE", "2024-05-07T07:08:09"}}));
    ASSERT_EQ(transcript_write(talk,
                               "First we looked at the roses, then we talked about the budget for the new "
                               "greenhouse and who would water it in August."),
              "");
    ASSERT_TRUE(r.start(error, stand_in(s->dir.path))) << error;
    auto both = r.settled();
    ASSERT_TRUE(both) << s->log();
    keep(*both, "recorder-two.png");

    // The one row left is the talk; a click selects it and its player card opens.
    std::optional<compipc::Picture> found, card;
    ASSERT_EQ(find_and_select(r, *both, "budget", "recorder", found, card), "");

    // The focused row takes Space itself; its card's button plays.
    ASSERT_TRUE(click_centre(*s, r.win, {20, 481, 75, 30}));
    auto playing = r.until([&](const compipc::Picture& p) {
        return count_changed(*card, p, 50, 400, 360, 44) > 150 && changed(*card, p, {100, 486, 80, 20}) > 20;
    });
    ASSERT_TRUE(playing) << "the play head moves: " << r.shot("recorder-not-playing.png");
    keep(*playing, "recorder-playing.png");

    ASSERT_TRUE(r.keys("key-in focused Delete"));
    const fs::path binned = r.home / "data" / "Trash" / "files" / "Garden talk.opus";
    ASSERT_TRUE(testkit::wait_for([&] { return !fs::exists(talk) && fs::exists(binned); }, 20s))
        << r.shot("recorder-not-binned.png");
    auto toast = r.until([&](const compipc::Picture& p) { return changed(*playing, p, {0, 500, 460, 140}) > 500; });
    ASSERT_TRUE(toast) << "its toast: " << r.shot("recorder-no-toast.png");
    toast = r.settled();
    ASSERT_TRUE(toast);
    keep(*toast, "recorder-binned.png");
    EXPECT_TRUE(fs::exists(other));

    // Its Undo brings it back, found by the search again.
    ASSERT_TRUE(click_centre(*s, r.win, {350, 592, 50, 30}));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(talk) && !fs::exists(binned); }, 20s))
        << r.shot("recorder-not-back.png");
    auto back = r.until([&](const compipc::Picture& p) { return changed(*toast, p, {0, 330, 460, 60}) > 1000; });
    ASSERT_TRUE(back) << "listed again: " << r.shot("recorder-not-listed-again.png");
    back = r.settled();
    ASSERT_TRUE(back);
    keep(*back, "recorder-back.png");

    // The card's Trim opens its dialog over the window.
    ASSERT_TRUE(click_centre(*s, r.win, {372, 481, 30, 30}));
    auto trim = r.until([&](const compipc::Picture& p) { return count_changed(*back, p, 0, 0, p.w, p.h) > 20000; });
    ASSERT_TRUE(trim) << "the trim dialog: " << r.shot("recorder-no-trim.png");
    trim = r.settled();
    ASSERT_TRUE(trim);
    keep(*trim, "recorder-trim.png");
    ASSERT_TRUE(r.keys("key-in focused Escape"));
    ASSERT_TRUE(r.until([&](const compipc::Picture& p) { return count_changed(*back, p, 0, 0, p.w, p.h) < 3000; }))
        << "Escape closes it: " << r.shot("recorder-trim-open.png");

    ASSERT_TRUE(r.keys("key-in focused ctrl+q"));
    const int status = wait_exit(*s, 20s);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

// A recording with words: found by one of them through the search, its card's "Open
// Transcription" (Ctrl+T) opens a second window titled after it, whose Copy All puts the
// words on the clipboard as wl-paste reads them.
TEST(Recorder_End_To_End, TheWordsOpenInAWindowOfTheirOwnAndCopyAllReachesTheClipboard) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Recorder_Window r{*s};
    fs::create_directories(r.home / "Recordings");
    const std::string talk = (r.home / "Recordings" / "Garden talk.opus").string();
    const std::string words = "We talked about the budget for the greenhouse.";
    ASSERT_TRUE(recorder_testing::write_opus(talk, 3 * 48'000, {{"DATE", "2024-05-06T07:08:09"}}));
    ASSERT_TRUE(
        recorder_testing::write_opus(r.home / "Recordings" / "Other.opus", 48'000, {{"DATE", "2024-05-07T07:08:09"}}));
    ASSERT_EQ(transcript_write(talk, words), "");
    ASSERT_TRUE(r.start(error, stand_in(s->dir.path))) << error;
    auto both = r.settled();
    ASSERT_TRUE(both) << s->log();

    std::optional<compipc::Picture> found, card;
    ASSERT_EQ(find_and_select(r, *both, "greenhouse", "recorder-tx", found, card), "");

    ASSERT_TRUE(r.keys("key-in focused ctrl+t"));
    auto tw = wait_window_titled(*s, "tanvo-recorder", "Garden talk \u2014 Transcription");
    ASSERT_TRUE(tw) << "the transcript window: " << s->log();
    EXPECT_NE(tw->id, r.id) << "a surface of its own";
    ASSERT_TRUE(settle(*s, tw->id));
    // Its place as it stands once drawn: the first listing can come before the compositor
    // has placed it at its own size.
    tw = wait_window_titled(*s, "tanvo-recorder", "Garden talk \u2014 Transcription");
    ASSERT_TRUE(tw);
    auto shown = capture_window(*s, tw->id);
    ASSERT_TRUE(shown);
    const std::string shown_png = keep(*shown, "recorder-transcript-window.png");
    EXPECT_GE(shown->w, 500) << shown_png;
    // Words drawn in the text area below the header (dark ink on the light theme).
    EXPECT_GT(count_unlike(*shown, 20, 62, shown->w - 40, 24, shown->at(shown->w / 2, shown->h - 40)), 200)
        << shown_png;

    // Copy All: the header's first button, left of Save as Text…. Its note is a toast at the
    // foot of the window: ink where the text area's empty ground was.
    Recorder_Window t{*s};
    t.id = tw->id;
    const auto note_shown = [](const compipc::Picture& p) {
        return p.w > 200 && p.h > 200 && count_unlike(p, 60, p.h - 45, p.w - 120, 30, p.at(p.w / 2, p.h - 80)) > 80;
    };
    ASSERT_FALSE(note_shown(*shown)) << shown_png;
    // Each try reads the window's place and picture again (the compositor may still move or
    // resize a new window on a loaded machine) and finds the button by its ink: the leftmost
    // ink run of the header's right part. Copying twice changes nothing.
    std::optional<compipc::Picture> noted;
    for (int attempt = 0; attempt < 4 && !noted; ++attempt) {
        auto place = wait_window_titled(*s, "tanvo-recorder", "Garden talk \u2014 Transcription");
        ASSERT_TRUE(place);
        auto now = capture_window(*s, place->id);
        ASSERT_TRUE(now);
        if (note_shown(*now)) {
            noted = now;
            break;
        }
        const int y = 33;
        int x = now->w - 260;
        const auto bg = now->at(now->w / 2, now->h - 40);
        while (x < now->w - 20 && distance(now->at(x, y), bg) < 20) ++x;
        ASSERT_LT(x, now->w - 20) << "no buttons in the header: " << keep(*now, "recorder-transcript-no-buttons.png");
        ASSERT_TRUE(click_centre(*s, *place, {x, y - 10, 40, 20}));
        noted = t.until(note_shown, 8s);
    }
    ASSERT_TRUE(noted) << "its note: " << t.shot("recorder-transcript-no-note.png") << s->log();
    keep(*noted, "recorder-transcript-copied.png");
    std::string got;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto r2 = testkit::run(
                {"wl-paste", "--no-newline"},
                {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string()}, 10s);
            got = r2.output;
            return r2.status == 0 && got == words;
        },
        30s))
        << got;

    // Ctrl+W closes only the transcript window.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(tw->id)).has_value());
    ASSERT_TRUE(t.keys("key-in focused ctrl+w"));
    ASSERT_TRUE(testkit::wait_for([&] { return !capture_window(*s, tw->id); }, 20s));
    ASSERT_TRUE(capture_window(*s, r.id)) << "the main window stays";
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(r.id)).has_value());
    ASSERT_TRUE(r.keys("key-in focused ctrl+q"));
    const int status = wait_exit(*s, 20s);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

// A private PipeWire whose default source is the monitor of its null sink, where paplay plays
// a minute of a 440 Hz tone at half scale (a WAV file made by ffmpeg): what the recorder hears
// through its microphone.
struct Tone_Server {
    testkit::Pipewire pw;
    testkit::Process player;
    std::vector<std::string> env;

    static std::expected<Tone_Server, std::string> start(const fs::path& dir) {
        auto pw = testkit::start_sound_server("rq");
        if (!pw) return std::unexpected(pw.error());
        Tone_Server t{.pw = std::move(*pw)};
        t.env = t.pw.env();
        if (!testkit::wait_for(
                [&] { return testkit::run({"pactl", "set-default-source", "rq.monitor"}, t.env).status == 0; }, 20s) ||
            !testkit::wait_for(
                [&] { return testkit::run({"pactl", "get-default-source"}, t.env).output.starts_with("rq.monitor"); },
                20s))
            return std::unexpected("the monitor never became the default source\n" + t.pw.log_text());
        const fs::path wav = dir / "tone.wav";
        auto made = testkit::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=60", "-ac", "1", wav.string()});
        if (made.status != 0) return std::unexpected("ffmpeg: " + made.output);
        auto player =
            testkit::spawn({"paplay", "--device=rq", wav.string()}, {.env = t.env, .log = dir / "paplay.log"});
        if (!player) return std::unexpected(player.error());
        t.player = std::move(*player);
        // Playing once its stream is on the sink.
        if (!testkit::wait_for(
                [&] {
                    return testkit::run({"pactl", "list", "short", "sink-inputs"}, t.env).output.find('\n') !=
                           std::string::npos;
                },
                20s))
            return std::unexpected("the tone never played\n" + t.pw.log_text());
        return t;
    }
    // How many streams record from the server now; -1 when pactl fails.
    int recording_streams() const {
        auto r = testkit::run({"pactl", "list", "short", "source-outputs"}, env);
        if (r.status != 0) return -1;
        return int(std::count(r.output.begin(), r.output.end(), '\n'));
    }
};

// Records the tone for a few seconds: Ctrl+R, then the time its stream has been open once
// `seconds` have passed since it was (what the file must then hold, less what the stream's
// opening and the last block may lose).
std::optional<std::chrono::steady_clock::time_point> record_tone(Recorder_Window& r, const Tone_Server& tone,
                                                                 std::chrono::seconds seconds, std::string& error) {
    if (!r.keys("key-in focused ctrl+r")) {
        error = "the key";
        return std::nullopt;
    }
    if (!testkit::wait_for([&] { return tone.recording_streams() == 1; }, 30s)) {
        error = "the microphone never opened\n" + r.s.log() + tone.pw.log_text();
        return std::nullopt;
    }
    const auto opened = std::chrono::steady_clock::now();
    // The length of the recording is what is measured here: no state stands for it.
    std::this_thread::sleep_for(seconds);
    return opened;
}

// What the file holds: its length by ffprobe and the loudest of its last half second.
struct Kept {
    double seconds = 0;
    float tail_peak = 0;
};
Kept kept(const fs::path& file) {
    Kept k;
    auto probe =
        testkit::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
    if (probe.status == 0) k.seconds = std::atof(probe.output.c_str());
    const std::vector<float> sound = recorder_testing::decode(file.string());
    for (std::size_t i = sound.size() > 24000 ? sound.size() - 24000 : 0; i < sound.size(); ++i)
        k.tail_peak = std::max(k.tail_peak, std::fabs(sound[i]));
    return k;
}

// Ended by a signal while it records the microphone of a real sound server, the recorder
// keeps every second it heard up to the signal (the encoder drained, the file closed) and
// ends with status 0, as when its window is closed. Each signal in turn, each its own file.
TEST(Recorder_End_To_End, AnEndingSignalKeepsEverySecondRecordedFromARealMicrophone) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    auto tone = Tone_Server::start(s->dir.path);
    ASSERT_TRUE(tone) << tone.error();
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder_Window r{*s};
        ASSERT_TRUE(r.start_with(error, {"PULSE_SERVER=" + tone->pw.pulse_server})) << error;
        auto opened = record_tone(r, *tone, 4s, error);
        ASSERT_TRUE(opened) << error;
        const fs::path file = r.home / "Recordings" / std::format("Recording {}.opus", ++number);
        ASSERT_TRUE(fs::exists(file)) << "the name is held while recording";
        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(s->app.pid, c.signal), 0);
        const int status = wait_exit(*s, 60s);
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
        const double heard = std::chrono::duration<double>(signalled - *opened).count();
        const double open_at_most = std::chrono::duration<double>(ended - *opened).count();
        const Kept k = kept(file);
        EXPECT_GT(k.seconds, heard - 0.6) << "every second up to the signal: " << heard << " s heard\n" << s->log();
        EXPECT_LT(k.seconds, open_at_most + 0.2);
        EXPECT_GT(k.tail_peak, 0.3f) << "the tone is in the file to its end";
        EXPECT_TRUE(testkit::wait_for([&] { return tone->recording_streams() == 0; }, 20s));
    }
}

// The compositor going (the session's end) ends the recorder's run at once: the recording it
// was making is finished before the program ends.
TEST(Recorder_End_To_End, TheCompositorGoingKeepsEverySecondRecorded) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    auto tone = Tone_Server::start(s->dir.path);
    ASSERT_TRUE(tone) << tone.error();
    Recorder_Window r{*s};
    ASSERT_TRUE(r.start_with(error, {"PULSE_SERVER=" + tone->pw.pulse_server})) << error;
    auto opened = record_tone(r, *tone, 4s, error);
    ASSERT_TRUE(opened) << error;
    const auto gone = std::chrono::steady_clock::now();
    s->comp->proc.stop();
    const int status = wait_exit(*s, 60s);
    ASSERT_NE(status, -1) << "the recorder ends with its display\n" << s->log();
    const double heard = std::chrono::duration<double>(gone - *opened).count();
    const Kept k = kept(r.home / "Recordings" / "Recording 1.opus");
    EXPECT_GT(k.seconds, heard - 0.6) << heard << " s heard\n" << s->log();
    EXPECT_GT(k.tail_peak, 0.3f) << "the tone is in the file to its end";
}

}  // namespace
}  // namespace veska_recorder
