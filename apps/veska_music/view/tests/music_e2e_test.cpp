// tanvo-music end to end on the project's compositor: with a generated library it shows
// its "Music" window at 1120 × 740, the background scan writes library.tsv while it runs,
// a second start with --list prints the library, and the close chord ends it with status 0;
// on a private session bus it is the media player that gdbus, as a controller, starts and
// sees playing, the desktop's daemon takes for the active player and steps with Next, a
// second start hands its playlist or its file over and ends, and a start after Quit
// resumes that song where it was; the desktop's media keys, pressed through the compositor's
// seat, play, step and pause it, heard on a private PipeWire's null sink; a folder moved
// while it runs is said once and the song after it plays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_music/covers/covers.hpp"
#include "apps/veska_music/testing/tone.hpp"
#include "audio/audio.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/services.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_music {
namespace {

TEST(Music_End_To_End, TheWindowTheScanAndTheCloseChord) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}, {"keybinds.conf", "ctrl+alt+k = close\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path music = s->dir.path / "Music";
    fs::create_directories(music / "a");
    ASSERT_EQ(
        avprobe::testing::make_song((music / "a" / "1.flac").string(),
                                    {{"title", "First"}, {"artist", "Ann"}, {"album", "Early"}, {"track", "1"}}, 2),
        "");
    ASSERT_EQ(
        avprobe::testing::make_song((music / "a" / "2.flac").string(),
                                    {{"title", "Second"}, {"artist", "Ann"}, {"album", "Early"}, {"track", "2"}}, 65),
        "");
    const fs::path data = s->dir.path / "data";
    const fs::path library = data / "tanvo" / "music" / "library.tsv";
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string(),
        "XDG_DATA_HOME=" + data.string(), "XDG_CACHE_HOME=" + (s->dir.path / "cache").string(),
        "TANVO_MUSIC_DIR=" + music.string(), "TANVO_MUSIC_AO=null",
        // The leak check at its end passes over what libmpv keeps.
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (testkit::source_dir() / "testkit/lsan.supp").string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-music");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    EXPECT_EQ(win->w, 1120);
    // 740 high as it asks, less what its title bar takes of the 720 px screen: drawn within the
    // compositor's bounds from its first frame.
    EXPECT_EQ(win->h, 720 - 30);
    comptest::Json j(compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    ASSERT_TRUE(j.doc);
    std::string title;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (comptest::str(w, "app_id") == "tanvo-music") title =
        comptest::str(w, "title");
    EXPECT_EQ(title, "Music");

    // The scan runs in the background while the window is up and saves what it found.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            const std::string t = file_text(library);
            return t.find("\tFirst\t") != std::string::npos && t.find("\tSecond\t") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << file_text(library) << s->log();
    // The window shows the library once the scan is in: the counts line is drawn.
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_unlike(p, 20, 60, 500, 120, p.at(p.w - 10, p.h - 10), 60) > 200;
    });
    ASSERT_TRUE(shown);
    keep(*shown, "music-window.png");

    testkit::Run_Result listed = testkit::run({(bin_dir() / "tanvo-music").string(), "--list"}, env);
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output, "2 songs, 1 album, 1 artist, read from " + music.string() +
                                 "\n"
                                 "album\tAnn\tEarly\t0\t(no cover)\n"
                                 "song\t1\tFirst\tAnn\t0:02\t1.flac\n"
                                 "song\t2\tSecond\tAnn\t1:05\t2.flac\n");

    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings ctrl+alt+k"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running after the close chord\n" << s->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

// What tanvo-music is started with on a private session bus.
std::vector<std::string> bus_env(Session& s, const fs::path& music, const fs::path& data, const std::string& bus) {
    return {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
            "XDG_CONFIG_HOME=" + s.comp->config.string(),
            "XDG_DATA_HOME=" + data.string(),
            "XDG_CACHE_HOME=" + (s.dir.path / "cache").string(),
            "TANVO_MUSIC_DIR=" + music.string(),
            "TANVO_MUSIC_AO=null",
            "DBUS_SESSION_BUS_ADDRESS=" + bus,
            "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (testkit::source_dir() / "testkit/lsan.supp").string()};
}

// gdbus on the private bus, as a controller: its output, empty when the call failed.
std::string gdbus(const std::string& address, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gdbus",
                                     "call",
                                     "--session",
                                     "--dest",
                                     "org.mpris.MediaPlayer2.tanvomusic",
                                     "--object-path",
                                     "/org/mpris/MediaPlayer2"};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Run_Result r = testkit::run(argv, {"DBUS_SESSION_BUS_ADDRESS=" + address}, std::chrono::seconds(10));
    return r.status == 0 ? r.output : std::string();
}

std::string property(const std::string& address, const std::string& name) {
    return gdbus(address, {"--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", name});
}

// Album "Sines" of artist Gen in `music`: "Tone 1" and "Tone 2", tracks 1 and 2 (440 Hz ogg
// files `seconds` long); the failure, empty when both were made.
std::string make_sines(const fs::path& music, double seconds) {
    fs::create_directories(music);
    for (int i = 1; i <= 2; ++i) {
        const std::string failed = avprobe::testing::make_song((music / (std::to_string(i) + ".ogg")).string(),
                                                               {{"title", "Tone " + std::to_string(i)},
                                                                {"artist", "Gen"},
                                                                {"album", "Sines"},
                                                                {"track", std::to_string(i)}},
                                                               seconds);
        if (!failed.empty()) return failed;
    }
    return "";
}

TEST(Music_End_To_End, AControllerStartsPlaybackAndASecondStartHandsItsFileOver) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path music = s->dir.path / "Music";
    ASSERT_EQ(make_sines(music, 30), "");
    const fs::path loose = s->dir.path / "elsewhere" / "other song.ogg";
    fs::create_directories(loose.parent_path());
    ASSERT_EQ(avprobe::testing::make_song(loose.string(), {}, 30), "");
    const fs::path data = s->dir.path / "data";
    const std::vector<std::string> env = bus_env(*s, music, data, bus->address);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) << error;
    const auto window = wait_window(*s, "tanvo-music");
    ASSERT_TRUE(window) << s->log();
    ASSERT_TRUE(testkit::wait_for(
        [&] { return file_text(data / "tanvo/music/library.tsv").find("Tone 2") != std::string::npos; },
        std::chrono::seconds(30)))
        << s->log();
    EXPECT_EQ(property(bus->address, "PlaybackStatus"), "(<'Stopped'>,)\n");

    EXPECT_NE(gdbus(bus->address, {"--method", "org.mpris.MediaPlayer2.Player.Play"}), "");
    EXPECT_TRUE(testkit::wait_for([&] { return property(bus->address, "PlaybackStatus") == "(<'Playing'>,)\n"; },
                                  std::chrono::seconds(20)))
        << s->log();
    EXPECT_NE(property(bus->address, "Metadata").find("'xesam:title': <'Tone 1'>"), std::string::npos)
        << property(bus->address, "Metadata");
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            const std::string at = property(bus->address, "Position");
            return at.size() > 12 && at != "(<int64 0>,)\n";
        },
        std::chrono::seconds(20)))
        << "the song's time goes on";

    // The desktop's daemon sees it as the active player and forwards its Next to it.
    auto system = testkit::start_dbus_system();
    ASSERT_TRUE(system) << system.error();
    const fs::path shelld_log = s->dir.path / "shelld.log";
    auto shelld = testkit::spawn(
        {(bin_dir() / "tanvo-shelld").string()},
        {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address, "DBUS_SYSTEM_BUS_ADDRESS=" + system->address,
                 "XDG_CONFIG_HOME=" + (s->dir.path / "shelld-config").string(),
                 "XDG_STATE_HOME=" + (s->dir.path / "shelld-state").string(),
                 "SHELLD_RFKILL_DEVICE=" + (s->dir.path / "no-rfkill").string(),
                 "SHELLD_BACKLIGHT_DIR=" + (s->dir.path / "no-backlight").string(),
                 "XDG_SESSION_ID=", "PIPEWIRE_RUNTIME_DIR=" + (s->dir.path / "no-pipewire").string(),
                 "SHELLD_TEST_UPDATES_COMMAND=true", "SHELLD_TEST_APT_LISTS=" + (s->dir.path / "no-apt").string(),
                 "SHELLD_TEST_DPKG_DIR=" + (s->dir.path / "no-dpkg").string()},
         .log = shelld_log});
    ASSERT_TRUE(shelld) << shelld.error();
    const auto shell = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {
            "gdbus", "call", "--session", "--dest", "org.tanvo.Shell1", "--object-path", "/org/tanvo/Shell1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testkit::run(argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, std::chrono::seconds(10)).output;
    };
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            return shell({"--method", "org.freedesktop.DBus.Properties.Get", "org.tanvo.Shell1.Media", "Player"})
                       .find("org.mpris.MediaPlayer2.tanvomusic") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << file_text(shelld_log);
    shell({"--method", "org.tanvo.Shell1.Media.Next", ""});
    EXPECT_TRUE(testkit::wait_for(
        [&] { return property(bus->address, "Metadata").find("'xesam:title': <'Tone 2'>") != std::string::npos; },
        std::chrono::seconds(20)))
        << property(bus->address, "Metadata") << file_text(shelld_log);

    // A playlist handed over the same way plays its entries, the first first.
    const fs::path mix = loose.parent_path() / "mix.m3u";
    write_file(mix, "#EXTM3U\n../Music/1.ogg\nother song.ogg\n");
    testkit::Run_Result listed = testkit::run({(bin_dir() / "tanvo-music").string(), mix.string()}, env);
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            return property(bus->address, "Metadata").find("'xesam:title': <'Tone 1'>") != std::string::npos &&
                   property(bus->address, "CanGoNext") == "(<true>,)\n";
        },
        std::chrono::seconds(20)))
        << property(bus->address, "Metadata") << s->log();

    std::vector<std::string> second_env = env;
    testkit::Run_Result second = testkit::run({(bin_dir() / "tanvo-music").string(), loose.string()}, second_env);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(testkit::wait_for(
        [&] { return property(bus->address, "Metadata").find("'xesam:title': <'other song'>") != std::string::npos; },
        std::chrono::seconds(20)))
        << property(bus->address, "Metadata") << s->log();
    EXPECT_EQ(property(bus->address, "CanGoNext"), "(<false>,)\n") << "a single file has nothing after it";

    // A FIFO under a song's name: a second start refuses it at once, without handing it over;
    // handed over by a controller, the player says so and goes on (its loop still answers).
    const fs::path fifo = loose.parent_path() / "x.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testkit::Run_Result refused =
        testkit::run({(bin_dir() / "tanvo-music").string(), fifo.string()}, env, std::chrono::seconds(20));
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("tanvo-music: \u201cx.mp3\u201d is a named pipe, not a file."), std::string::npos)
        << refused.output;
    EXPECT_NE(gdbus(bus->address, {"--method", "org.mpris.MediaPlayer2.Player.OpenUri", uri::file_uri(fifo.string())}),
              "");
    EXPECT_NE(gdbus(bus->address, {"--method", "org.mpris.MediaPlayer2.Player.Pause"}), "");
    EXPECT_TRUE(testkit::wait_for([&] { return property(bus->address, "PlaybackStatus") == "(<'Paused'>,)\n"; },
                                  std::chrono::seconds(20)))
        << s->log();
    EXPECT_NE(property(bus->address, "Metadata").find("'xesam:title': <'other song'>"), std::string::npos);
    if (auto told = capture_window(*s, window->id)) keep(*told, "music-fifo-refused.png");
    EXPECT_NE(gdbus(bus->address, {"--method", "org.mpris.MediaPlayer2.Player.Play"}), "");
    EXPECT_TRUE(testkit::wait_for([&] { return property(bus->address, "PlaybackStatus") == "(<'Playing'>,)\n"; },
                                  std::chrono::seconds(20)))
        << s->log();
    // Played for a while, so that its place is worth keeping.
    const auto seconds_in = [&] {
        const std::string at = property(bus->address, "Position");
        const std::size_t n = at.find("int64 ");
        return n == std::string::npos ? -1.0 : std::stod(at.substr(n + 6)) / 1e6;
    };
    ASSERT_TRUE(testkit::wait_for([&] { return seconds_in() >= 1.0; }, std::chrono::seconds(20)));

    EXPECT_NE(gdbus(bus->address, {"--method", "org.mpris.MediaPlayer2.Quit"}), "");
    const int status = wait_exit(*s, std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running after Quit\n" << s->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    EXPECT_NE(file_text(data / "tanvo/music/state.conf").find("other song.ogg"), std::string::npos)
        << "Quit saved the session";

    // A new start resumes that song, paused, where it was.
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) << error;
    ASSERT_TRUE(testkit::wait_for([&] { return property(bus->address, "PlaybackStatus") == "(<'Paused'>,)\n"; },
                                  std::chrono::seconds(30)))
        << s->log();
    EXPECT_NE(property(bus->address, "Metadata").find("'xesam:title': <'other song'>"), std::string::npos);
    EXPECT_GE(seconds_in(), 0.9) << "at its saved place";
    EXPECT_NE(gdbus(bus->address, {"--method", "org.mpris.MediaPlayer2.Quit"}), "");
    EXPECT_NE(wait_exit(*s, std::chrono::seconds(20)), -1) << s->log();
}

// The strongest 440 Hz tone in 100 ms stretches of the monitor, read for `span`.
double loudest_tone(audio::Stream& monitor, std::chrono::milliseconds span) {
    constexpr int rate = 48000, stretch = 4800;
    std::vector<float> heard, chunk(4096);
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        const audio::Read_Result got = audio::capture_read(monitor, chunk);
        heard.insert(heard.end(), chunk.begin(), chunk.begin() + got.samples);
    }
    double loudest = 0;
    for (std::size_t i = 0; i + stretch <= heard.size(); i += stretch)
        loudest = std::max(
            loudest, veska_music::testing::tone_strength(std::span<const float>(heard.data() + i, stretch), 440, rate));
    return loudest;
}

// The desktop's own key bindings, as a user has them: XF86AudioPlay, XF86AudioNext and
// XF86AudioPrev run playerctl, which finds the player on the session bus. Pressed through
// the compositor's seat, they start the album (its tone on the sink's monitor, its title
// in the window's playing bar), step to the next song and back, and pause it to silence.
TEST(Music_End_To_End, TheMediaKeysThroughTheSeatPlayStepAndPause) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    auto pw = testkit::start_sound_server("keys");
    ASSERT_TRUE(pw) << pw.error();
    struct Stop_Sound {
        testkit::Pipewire& pw;
        ~Stop_Sound() {
            unsetenv("PULSE_SERVER");
            pw.stop();
        }
    } stop_sound{*pw};
    setenv("PULSE_SERVER", pw->pulse_server.c_str(), 1);
    comptest::Comp_Options o;
    // The bindings' commands start through tanvo-launch, found on the compositor's PATH, and
    // talk on the test's bus.
    o.programs = {{"tanvo-launch", "exec '" + (bin_dir() / "tanvo-launch").string() + "' \"$@\""}};
    o.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path music = s->dir.path / "Music";
    ASSERT_EQ(make_sines(music, 60), "");
    const fs::path data = s->dir.path / "data";
    std::vector<std::string> env = bus_env(*s, music, data, bus->address);
    std::erase(env, std::string("TANVO_MUSIC_AO=null"));
    env.push_back("TANVO_MUSIC_AO=pulse");
    env.push_back("PULSE_SERVER=" + pw->pulse_server);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-music");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(testkit::wait_for(
        [&] { return file_text(data / "tanvo/music/library.tsv").find("Tone 2") != std::string::npos; },
        std::chrono::seconds(30)))
        << s->log();
    ASSERT_TRUE(testkit::wait_for([&] { return property(bus->address, "PlaybackStatus") == "(<'Stopped'>,)\n"; },
                                  std::chrono::seconds(20)))
        << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto stopped = capture_window(*s, win->id);
    ASSERT_TRUE(stopped);
    audio::Stream monitor;
    ASSERT_EQ(audio::capture_open(monitor, 48000, 1, "keys.monitor", nullptr), audio::Error::None);
    struct Close_Monitor {
        audio::Stream& m;
        ~Close_Monitor() { audio::stream_close(m, nullptr); }
    } close_monitor{monitor};
    EXPECT_LT(loudest_tone(monitor, std::chrono::milliseconds(500)), 0.01) << "silent before any key";

    const auto press = [&](const std::string& key) { return compipc::command(s->ipc, "seat key-in bindings " + key); };
    const auto playing_title = [&](const std::string& title) {
        return testkit::wait_for(
            [&] {
                return property(bus->address, "PlaybackStatus") == "(<'Playing'>,)\n" &&
                       property(bus->address, "Metadata").find("'xesam:title': <'" + title + "'>") != std::string::npos;
            },
            std::chrono::seconds(20));
    };

    ASSERT_TRUE(press("XF86AudioPlay"));
    ASSERT_TRUE(playing_title("Tone 1")) << property(bus->address, "Metadata") << s->log() << s->comp->log();
    double heard = 0;
    EXPECT_TRUE(
        testkit::wait_for([&] { return (heard = loudest_tone(monitor, std::chrono::milliseconds(300))) > 0.05; },
                          std::chrono::seconds(20)))
        << "the sink's monitor carries the song's tone: " << heard << "\n"
        << pw->log_text();
    const int bar = stopped->h - 84;
    auto playing = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(p, *stopped, 64, bar, 216, 84) > 100; });
    ASSERT_TRUE(playing) << "the playing bar shows the song";
    keep(*playing, "music-media-key-play.png");

    ASSERT_TRUE(press("XF86AudioNext"));
    EXPECT_TRUE(playing_title("Tone 2")) << property(bus->address, "Metadata") << s->comp->log();
    // Past its third second, Previous starts the song again; the next press then goes back.
    bool back = false;
    for (int tries = 0; tries < 3 && !back; ++tries) {
        ASSERT_TRUE(press("XF86AudioPrev"));
        back = testkit::wait_for(
            [&] { return property(bus->address, "Metadata").find("'xesam:title': <'Tone 1'>") != std::string::npos; },
            std::chrono::seconds(2));
    }
    EXPECT_TRUE(back && playing_title("Tone 1")) << property(bus->address, "Metadata") << s->comp->log();

    ASSERT_TRUE(press("XF86AudioPlay"));
    EXPECT_TRUE(testkit::wait_for([&] { return property(bus->address, "PlaybackStatus") == "(<'Paused'>,)\n"; },
                                  std::chrono::seconds(20)))
        << s->comp->log();
    EXPECT_TRUE(
        testkit::wait_for([&] { return (heard = loudest_tone(monitor, std::chrono::milliseconds(300))) < 0.01; },
                          std::chrono::seconds(10)))
        << "paused, the sink falls silent: " << heard;

    EXPECT_NE(gdbus(bus->address, {"--method", "org.mpris.MediaPlayer2.Quit"}), "");
    const int status = wait_exit(*s, std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running after Quit\n" << s->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

// The window as a user drives it: the Songs entry of the sidebar opens the table, a
// double click on a row plays that song, and the playing bar shows it while a controller
// on the bus sees its title and the bar's elapsed time moves.
TEST(Music_End_To_End, ASongDoubleClickedOnTheSongsPagePlays) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path music = s->dir.path / "Music";
    fs::create_directories(music);
    // Sorted by artist, Ann's song is the first row.
    ASSERT_EQ(avprobe::testing::make_song((music / "b.ogg").string(),
                                          {{"title", "Low Tone"}, {"artist", "Bea"}, {"album", "Sines"}}, 30),
              "");
    ASSERT_EQ(avprobe::testing::make_song((music / "a.ogg").string(),
                                          {{"title", "High Tone"}, {"artist", "Ann"}, {"album", "Sines"}}, 30),
              "");
    const fs::path data = s->dir.path / "data";
    const std::vector<std::string> env = bus_env(*s, music, data, bus->address);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-music");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(testkit::wait_for(
        [&] { return file_text(data / "tanvo/music/library.tsv").find("Low Tone") != std::string::npos; },
        std::chrono::seconds(30)))
        << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    // The sidebar's page entries are inked on its glass.
    const Rgba sidebar = before->at(120, 400);
    for (int y : {77, 117, 157, 197}) EXPECT_GT(count_unlike(*before, 40, y - 10, 80, 20, sidebar), 20) << y;

    ASSERT_TRUE(seat_click(*s, win->x + 70, win->y + 157));
    auto songs = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *before, 240, 100, 860, 200) > 500;
    });
    ASSERT_TRUE(songs) << s->log();
    keep(*songs, "music-songs.png");

    // The first row, High Tone, double-clicked: it plays.
    ASSERT_TRUE(compipc::command(s->ipc, "seat dblclick left " + std::to_string(win->x + 300) + " " +
                                             std::to_string(win->y + 112)));
    EXPECT_TRUE(testkit::wait_for(
        [&] { return property(bus->address, "Metadata").find("'xesam:title': <'High Tone'>") != std::string::npos; },
        std::chrono::seconds(20)))
        << property(bus->address, "Metadata") << s->log();
    const int bar = songs->h - 84;
    auto playing = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *songs, 64, bar, 216, 84) > 100;
    });
    ASSERT_TRUE(playing) << "the bar's titles show the song";
    keep(*playing, "music-playing.png");
    // The elapsed time left of the position slider goes on.
    auto later = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *playing, 300, songs->h - 32, 60, 24) > 10;
    });
    ASSERT_TRUE(later && count_changed(*later, *playing, 300, songs->h - 32, 60, 24) > 10)
        << "the elapsed time stays put";
    // The length right of the slider read 0:30 already in the first frame that showed the
    // song, before the player had measured the file.
    EXPECT_EQ(count_changed(*later, *playing, 840, songs->h - 32, 50, 24, 20), 0)
        << keep(*later, "music-playing-later.png");

    // The Playing entry opens Now Playing, the Library entry at the sidebar's foot the Library page.
    ASSERT_TRUE(seat_click(*s, win->x + 70, win->y + 197));
    auto now = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *playing, 240, 60, 860, 300) > 2000;
    });
    ASSERT_TRUE(now) << s->log();
    keep(*now, "music-now-playing.png");
    ASSERT_TRUE(seat_click(*s, win->x + 70, win->y + songs->h - 120));
    auto library = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *now, 240, 60, 860, 300) > 2000;
    });
    ASSERT_TRUE(library) << s->log();
    keep(*library, "music-library.png");
}

// The folder of the first songs on the Songs page moved away while Music runs: a double
// click on its first row says once, in a toast over the window, that those songs are no
// longer there, naming the first file; the library is read again without them; and the
// song after them plays, which the playing bar and a controller show.
TEST(Music_End_To_End, AFolderMovedWhileItRunsIsSaidOnceAndTheNextSongPlays) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path music = s->dir.path / "Music", quiet = music / "Quiet Rooms";
    fs::create_directories(quiet);
    // Sorted by artist, Ann's songs are the first rows.
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(avprobe::testing::make_song((quiet / (std::to_string(i) + ".ogg")).string(),
                                              {{"title", "Song " + std::to_string(i) + " of Quiet Rooms"},
                                               {"artist", "Ann"},
                                               {"album", "Quiet Rooms"},
                                               {"track", std::to_string(i)}},
                                              30),
                  "");
    ASSERT_EQ(avprobe::testing::make_song((music / "bright.ogg").string(),
                                          {{"title", "Bright"}, {"artist", "Bea"}, {"album", "Day"}}, 30),
              "");
    const fs::path data = s->dir.path / "data";
    const std::vector<std::string> env = bus_env(*s, music, data, bus->address);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-music");
    ASSERT_TRUE(win) << s->log();
    const fs::path library = data / "tanvo/music/library.tsv";
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            const std::string text = file_text(library);
            return text.find("Bright") != std::string::npos && text.find("Song 3 of") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(seat_click(*s, win->x + 70, win->y + 157));
    auto songs = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(p, *before, 240, 100, 860, 200) > 500; });
    ASSERT_TRUE(songs) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    songs = capture_window(*s, win->id);
    ASSERT_TRUE(songs);

    fs::rename(quiet, s->dir.path / "Quiet Rooms moved");
    ASSERT_TRUE(compipc::command(
        s->ipc, "seat dblclick left " + std::to_string(win->x + 300) + " " + std::to_string(win->y + 112)));
    EXPECT_TRUE(testkit::wait_for(
        [&] { return property(bus->address, "Metadata").find("'xesam:title': <'Bright'>") != std::string::npos; },
        std::chrono::seconds(20)))
        << property(bus->address, "Metadata") << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return property(bus->address, "PlaybackStatus") == "(<'Playing'>,)\n"; },
                                  std::chrono::seconds(20)));
    // The toast sits over the page, above the playing bar.
    const int bar = songs->h - 84;
    auto told = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(p, *songs, 240, bar - 120, 860, 110) > 1500;
    });
    ASSERT_TRUE(told) << "a toast says so: " << s->log();
    keep(*told, "music-folder-gone.png");
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            const std::string text = file_text(library);
            return text.find("Bright") != std::string::npos && text.find("Quiet Rooms") == std::string::npos;
        },
        std::chrono::seconds(30)))
        << "the library is read again without them\n"
        << file_text(library);
}

// A cover's colour as the capture holds it.
Rgba rgba_of(std::uint32_t rgb) {
    return {int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255), 255};
}

// Three albums with their covers in their folders, as a listener sees them: each tile shows
// its own cover's colour, the second album opened and its first song double-clicked plays,
// the playing bar names it (as a screen reader hears it) with the song's length from its
// first frame on, a controller on the bus sees its title, the bar's progress moves, and
// Now Playing takes the cover's tint.
TEST(Music_End_To_End, ThreeAlbumsWithCoversPlayFromTheGrid) {
    std::string error;
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    auto s = start_session(error, {.config_files = {{"appearance.conf", "theme = light\n"}}});
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));  // room for the whole window
    const fs::path music = s->dir.path / "Music";
    const struct {
        const char *album, *artist;
        std::uint32_t cover;
    } albums[] = {{"Amber", "Ann", 0xd04020}, {"Brook", "Bea", 0x30a050}, {"Cobalt", "Cyd", 0x3050d0}};
    for (const auto& a : albums) {
        const fs::path dir = music / a.album;
        fs::create_directories(dir);
        ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", std::format("color=c=0x{:06x}:s=300x300", a.cover),
                                            "-frames:v", "1", (dir / "cover.png").string()}),
                  "");
        for (int i = 1; i <= 2; ++i)
            ASSERT_EQ(avprobe::testing::make_song((dir / std::format("{}.ogg", i)).string(),
                                                  {{"title", std::format("{} {}", a.album, i == 1 ? "One" : "Two")},
                                                   {"artist", a.artist},
                                                   {"album", a.album},
                                                   {"track", std::to_string(i)}},
                                                  30),
                      "");
    }
    const fs::path data = s->dir.path / "data";
    std::vector<std::string> env = bus_env(*s, music, data, a11y->session.address);
    env.push_back("VESKA_A11Y_DEBUG=1");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) << error;
    auto heard = e2e::hear_settings(*s, a11y->address, "tanvo-music");
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& reader = *heard->reader;
    const Window win = heard->win;
    std::vector<e2e::Seen> all;
    std::array<std::array<int, 4>, 3> tiles{};
    for (std::size_t i = 0; i < 3; ++i) {
        const e2e::Seen* tile = e2e::wait_named(reader, heard->app, all, "", albums[i].album);
        ASSERT_TRUE(tile) << albums[i].album << "\n" << e2e::listing(all);
        auto box = e2e::window_extents(reader, tile->at);
        ASSERT_TRUE(box) << albums[i].album;
        tiles[i] = *box;
    }
    // Each tile's picture, once decoded, is its cover's colour.
    const auto centre = [&](std::size_t i) {
        const auto& [x, y, w, h] = tiles[i];
        return std::array<int, 2>{x + w / 2, y + w / 2};
    };
    const auto covered = [&](const compipc::Picture& p) {
        for (std::size_t i = 0; i < 3; ++i)
            if (distance(p.at(centre(i)[0], centre(i)[1]), rgba_of(albums[i].cover)) > 12) return false;
        return true;
    };
    auto grid = capture_until(*s, win.id, covered);
    ASSERT_TRUE(grid);
    const std::string kept = keep(*grid, "music-covers.png");
    ASSERT_TRUE(covered(*grid)) << kept << s->log();
    EXPECT_EQ(grid->w, 1120);
    EXPECT_EQ(grid->h, 740);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [x, y, w, h] = tiles[i];
        EXPECT_GT(count_like(*grid, x, y, w, w, rgba_of(albums[i].cover), 12), w * w / 2) << albums[i].album << kept;
    }
    const Rgba sidebar = grid->at(120, 400);
    for (int y : {77, 117, 157, 197}) EXPECT_GT(count_unlike(*grid, 40, y - 10, 80, 20, sidebar), 20) << y << kept;

    // The second album opened, its first song double-clicked.
    ASSERT_TRUE(compipc::command(s->ipc, std::format("seat dblclick left {} {}", win.x + centre(1)[0],
                                                     win.y + centre(1)[1])));
    const e2e::Seen* row = e2e::wait_named(reader, heard->app, all, "table row", "1");
    ASSERT_TRUE(row) << e2e::listing(all);
    auto row_box = e2e::window_extents(reader, row->at);
    ASSERT_TRUE(row_box);
    auto album_page = capture_window(*s, win.id);
    ASSERT_TRUE(album_page);
    ASSERT_TRUE(compipc::command(s->ipc, std::format("seat dblclick left {} {}", win.x + (*row_box)[0] + 40,
                                                     win.y + (*row_box)[1] + (*row_box)[3] / 2)));
    EXPECT_TRUE(testkit::wait_for(
        [&] { return property(a11y->session.address, "Metadata").find("'xesam:title': <'Brook One'>") != std::string::npos; },
        std::chrono::seconds(20)))
        << property(a11y->session.address, "Metadata") << s->log();

    // The bar as a reader hears it: what plays, and the position's range is the song's length.
    const e2e::Seen* now = e2e::wait_named(reader, heard->app, all, "", "Show what's playing");
    ASSERT_TRUE(now) << e2e::listing(all);
    std::vector<e2e::Seen> bar;
    EXPECT_TRUE(testkit::wait_for([&] {
        bar = atspi::testing::tree_of(reader, now->at);
        return e2e::named(bar, "", "Brook One") && e2e::named(bar, "", "Bea");
    }, std::chrono::seconds(30))) << e2e::listing(bar);
    const e2e::Seen* where = e2e::named(all, "slider", "Where you are in the song");
    ASSERT_TRUE(where) << e2e::listing(all);
    const auto longest = atspi::testing::ask(reader, where->at, "org.freedesktop.DBus.Properties", "Get",
                                             {std::string("org.a11y.atspi.Value"), std::string("MaximumValue")});
    ASSERT_EQ(longest.size(), 1u);
    const double* max = dbus::as<double>(longest[0]);
    ASSERT_TRUE(max);
    EXPECT_NEAR(*max, 30, 0.5);

    // The bar's small cover and its times: the length reads 0:30 from the first frame that
    // shows the song (the elapsed time beside it, 0:00, looks otherwise), and the progress moves.
    const int bar_y = album_page->h - 84;
    const auto small_cover = [&](const compipc::Picture& p) {
        return count_like(p, 12, bar_y + 16, 52, 52, rgba_of(albums[1].cover), 12) > 1500;
    };
    auto playing = capture_until(*s, win.id, small_cover);
    ASSERT_TRUE(playing);
    ASSERT_TRUE(small_cover(*playing)) << "the bar's small cover" << keep(*playing, "music-covers-playing.png");
    keep(*playing, "music-covers-playing.png");
    const auto moved = [&](const compipc::Picture& p) {
        return count_changed(p, *playing, 300, playing->h - 32, 60, 24) > 10;
    };
    auto later = capture_until(*s, win.id, moved);
    ASSERT_TRUE(later && moved(*later)) << "the elapsed time stays put";
    EXPECT_EQ(count_changed(*later, *playing, 840, playing->h - 32, 50, 24, 20), 0)
        << "the length was shown before the player measured it" << keep(*later, "music-covers-later.png");

    // Now Playing, in a light theme: the page takes the green cover's tint.
    ASSERT_TRUE(seat_click(*s, win.x + 70, win.y + 197));
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 64 * 64; ++i) px.insert(px.end(), {0x30, 0xa0, 0x50, 255});
    const std::optional<Tint> tint = cover_tint(px, 64, 64);
    ASSERT_TRUE(tint);
    const std::string hex = veska::color_hex(tint_background(*tint, false));
    const Rgba page = {std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
                       std::stoi(hex.substr(5, 2), nullptr, 16), 255};
    const auto tinted_page = [&](const compipc::Picture& p) { return distance(p.at(1100, 300), page) <= 3; };
    auto tinted = capture_until(*s, win.id, tinted_page);
    ASSERT_TRUE(tinted);
    const std::string now_kept = keep(*tinted, "music-covers-now.png");
    ASSERT_TRUE(tinted_page(*tinted)) << hex << now_kept;
    EXPECT_GT(count_like(*tinted, 240, 60, 860, 500, page, 3), 100000) << "the page area";
    EXPECT_GT(count_like(*tinted, 240, 0, 400, 400, rgba_of(albums[1].cover), 12), 320 * 300) << "the big cover";
}

}  // namespace
}  // namespace veska_music
