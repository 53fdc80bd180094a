// The look behind the Appearance and Accessibility panes: how the two files read, what
// each message writes, and how a burst of changes is told once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/testing/kit.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, the same as an empty file. Shims::calls()
// relies on this: before a shim has run there is no calls file, and the result is "".
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An empty text means "leave that file as it is", not "write an empty file". In a fresh folder the
// file is then missing and the defaults show; in a folder already saved to, the saved file is read
// again, which the fixpoint test uses for its second load.
State loaded(const Config_Dir& c, const std::string& appearance, const std::string& compositor) {
    if (!appearance.empty()) c.write("appearance.conf", appearance);
    if (!compositor.empty()) c.write("compositor.conf", compositor);
    State s;
    // The three paths must be set before look_load, and they point into the test's own folder, so
    // that later saves land there too.
    s.conf_dir = c.tanvo().string();
    s.appearance_conf = (c.tanvo() / "appearance.conf").string();
    s.compositor_conf = (c.tanvo() / "compositor.conf").string();
    look_load(s);
    return s;
}

// The test process as the compositor: a socket at TANVOSOCK whose peer is this process,
// and SIGHUP counted instead of ending it.
std::atomic<int> hups{0};
// Only one of these may live at a time, since all of them count into the same hups. On destruction
// the body first puts the old SIGHUP action back and closes the socket; then the members go in
// reverse order, the TANVOSOCK setting before the folder that holds the socket file.
struct Fake_Compositor {
    testkit::Temp_Dir dir{"fake-comp"};
    int fd = -1;
    struct sigaction before{};
    std::unique_ptr<Env> sock;
    Fake_Compositor() {
        std::string path = (dir.path / "ipc.sock").string();
        // SOCK_CLOEXEC keeps programs started during a test, such as the shims, from inheriting
        // the listening socket.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Nothing here accepts. A client's connect completes once it is queued, so the backlog of
        // 16 is all the room the tests need.
        EXPECT_EQ(::listen(fd, 16), 0);
        struct sigaction sa{};
        // The lambda captures nothing, so it can serve as a plain signal handler. It only adds to
        // an atomic counter, as a handler may interrupt any code, even an allocation.
        sa.sa_handler = [](int) { hups.fetch_add(1); };
        ::sigaction(SIGHUP, &sa, &before);
        // Counting starts at zero for each instance, so told(n) speaks of every signal since this
        // object was built, not since the last call of told.
        hups = 0;
        // TANVOSOCK is set last, when the socket already listens and SIGHUP no longer ends the
        // process.
        sock = std::make_unique<Env>("TANVOSOCK", path);
    }
    ~Fake_Compositor() {
        ::sigaction(SIGHUP, &before, nullptr);
        ::close(fd);
    }
};

// Whether the compositor was told exactly n times (a signal may land a moment after the
// job that sent it ends).
bool told(int n) {
    // Waits for at least n, and the pause after it gives a surplus signal time to show up. With n
    // = 0 the condition holds at once, so that pause is the whole watch.
    testkit::wait_for([&] { return hups.load() >= n; }, std::chrono::seconds(10));
    ::usleep(50 * 1000);
    // Equality, not "at least": a second signal for the same burst must fail the test.
    return hups.load() == n;
}

// Programs the tell runs, recorded instead of run: each writes its arguments as one line.
struct Shims {
    testkit::Temp_Dir dir{"shims"};
    std::unique_ptr<Env> path;
    // Only the named programs are recorded. Any other is still looked up in the rest of PATH.
    explicit Shims(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            fs::path p = dir.path / n;
            // "$*" joins the arguments with spaces, so the record doesn't show where one argument
            // ends and the next begins. The flock shim doesn't start the command it is given: what
            // would run under the lock appears only as text in flock's own line. The temporary
            // stream closes at the end of this statement, so the script is complete before it can
            // be run.
            std::ofstream(p) << "#!/bin/sh\necho \"" << n << " $*\" >> \"" << (dir.path / "calls").string() << "\"\n";
            // Without the execute bit the PATH search would pass over the shim and go on to a real
            // program of that name.
            fs::permissions(p, fs::perms::owner_all);
        }
        // The shims' folder comes first, so that they win over installed programs.
        path = std::make_unique<Env>("PATH", dir.path.string() + ":" + std::getenv("PATH"));
    }
    std::string calls() const { return slurp(dir.path / "calls"); }
    // Counts line ends, so a line half written isn't taken for a call. It returns as soon as there
    // are enough lines; the tests then compare the whole text, which catches extra ones.
    bool wait_calls(std::size_t lines) const {
        return testkit::wait_for([&] { return std::size_t(std::ranges::count(calls(), '\n')) >= lines; },
                                 std::chrono::seconds(20));
    }
};

}  // namespace

TEST(Look_Load, AppearanceAndCompositorFilesReadAsTheirWritersMeanThem) {
    // Each row gives the text of the two files and a check of the look read from them. The checks
    // capture nothing, so they fit a plain function pointer.
    struct Case {
        const char* name;
        std::string appearance, compositor;
        void (*check)(const Look&);
    };
    // Bad values are either pulled to the nearest limit or dropped. A font_scale of 0.2 becomes
    // 0.7, but 0.05 is dropped and leaves the default 1.0. A corner radius of 99 becomes 40, while
    // a five-digit accent leaves the one read before it.
    const Case cases[] = {
        {"theme dim", "theme = dim\n", "", [](const Look& l) { EXPECT_EQ(l.style, Look_Style::Dim); }},
        {"no theme, dark false", "dark = false\n", "", [](const Look& l) { EXPECT_EQ(l.style, Look_Style::Light); }},
        {"neither", "accent = 3399ff\n", "", [](const Look& l) { EXPECT_EQ(l.style, Look_Style::Dim); }},
        {"wrong case", "theme = High_Contrast\n", "", [](const Look& l) { EXPECT_EQ(l.style, Look_Style::Dim); }},
        {"hc", "theme = hc\n", "", [](const Look& l) { EXPECT_EQ(l.style, Look_Style::High_Contrast); }},
        {"accent upper case with #", "accent = #4CBF73\n", "", [](const Look& l) { EXPECT_EQ(l.accent, "4cbf73"); }},
        {"accent of five digits ignored", "accent = 3399ff\naccent = 4cbf7\n", "",
         [](const Look& l) { EXPECT_EQ(l.accent, "3399ff"); }},
        {"ui_scale then font_scale", "ui_scale = 1.3\nfont_scale = 0.2\n", "",
         [](const Look& l) { EXPECT_FLOAT_EQ(l.font_scale, 0.7f); }},
        {"a tiny scale ignored", "font_scale = 0.05\n", "", [](const Look& l) { EXPECT_FLOAT_EQ(l.font_scale, 1.0f); }},
        // The file's writers treat "#" as a comment: so does its reader.
        {"comment after the value", "accent = 3399ff # the blue one\ntheme = dark#x\n", "",
         [](const Look& l) {
             // The hash ends the value with or without a space before it: "dark#x" reads as dark.
             // The row with "#4CBF73" shows the exception, a hash that opens a colour.
             EXPECT_EQ(l.accent, "3399ff");
             EXPECT_EQ(l.style, Look_Style::Dark);
         }},
        {"commented line", "# theme = light\n", "", [](const Look& l) { EXPECT_EQ(l.style, Look_Style::Dim); }},
        {"corner radius clamped", "", "corner_radius = 99\n", [](const Look& l) { EXPECT_EQ(l.corner_radius, 40); }},
        {"corner radius in hex", "", "corner_radius = 0x10\n", [](const Look& l) { EXPECT_EQ(l.corner_radius, 16); }},
        {"dim as a fraction", "", "dim_inactive = 0.151\n", [](const Look& l) { EXPECT_EQ(l.dim_inactive, 15); }},
        {"speed tie goes down", "", "anim_speed = 1.25\n", [](const Look& l) { EXPECT_EQ(l.anim_speed, 2); }},
        {"buttons without a colon", "", "button_layout = minimize,close\n",
         [](const Look& l) {
             // Without a colon every named button counts as left of the title, and a button not
             // named is off.
             EXPECT_TRUE(l.buttons_left);
             EXPECT_TRUE(l.button_minimize);
             EXPECT_FALSE(l.button_maximize);
         }},
        {"effect colour lower-cased", "", "effect_colour = Accent\n",
         [](const Look& l) { EXPECT_EQ(l.effect_colour, "accent"); }},
        {"anything but no is on", "", "shadows = off\nanimations = false\n",
         [](const Look& l) {
             // "off" is not one of the words for no, so shadows stay on; "false" is.
             EXPECT_TRUE(l.shadows);
             EXPECT_FALSE(l.animations);
         }},
        {"a wrong-case animation keeps the default", "", "anim_open = Zoom\nanim_close = burn\n",
         [](const Look& l) {
             // Names are compared by case: "Zoom" is unknown and leaves 0, while "burn" is found
             // at 2.
             EXPECT_EQ(l.anim_open, 0);
             EXPECT_EQ(l.anim_close, 2);
         }},
        {"wallpaper intervals clamped", "wallpaper_interval = 30\nwallpaper_interval.DP-1 = 7200\n", "",
         [](const Look& l) {
             // The range is 60 to 3600, for the common interval and for a screen's own alike: 30
             // rises to 60 and 7200 falls to 3600.
             EXPECT_EQ(l.wall.interval, 60);
             EXPECT_EQ(l.walls.at("DP-1").interval, 3600);
         }},
        {"a screen's own picture starts from fill and 600", "wallpaper_mode = fit\nwallpaper.DP-1 = /x.png\n", "",
         [](const Look& l) {
             // The common mode is fit, 1, yet DP-1 gets 0: on loading, a screen with its own
             // picture doesn't inherit the common values. Whoever writes such a picture must
             // therefore write its mode and interval too.
             EXPECT_EQ(l.wall.mode, 1);
             EXPECT_EQ(l.walls.at("DP-1").mode, 0);
             EXPECT_EQ(l.walls.at("DP-1").interval, 600);
             EXPECT_EQ(look_wall(l, "DP-1").path, "/x.png");
         }},
        {"a wrong-case mode is ignored", "wallpaper_mode = Fit\n", "",
         [](const Look& l) { EXPECT_EQ(l.wall.mode, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, as a file left by the row before would stand in for one this
        // row leaves out.
        Config_Dir config;
        State s = loaded(config, c.appearance, c.compositor);
        c.check(s.appearance.look);
    }
}

TEST(Look_Load, SavingThenLoadingIsAFixpoint) {
    Config_Dir config;
    // The input is deliberately not in the form the saver writes: an old key name, a fraction with
    // too many digits, a layout without a colon, an unknown colour, and keys that the pane doesn't
    // own. The first save must settle all of it, so that the second has nothing left to change.
    State s = loaded(config,
                     "theme = hc\ntheme_before_contrast = dark\naccent = e0668c\nui_scale = 1.15\nglass = solid\n"
                     "reduce_transparency = yes\nmine = kept\n",
                     "dim_inactive = 0.151\nbutton_layout = minimize,close\nanim_speed = 0.75\neffect_colour = zzzzzz\n"
                     "wobbly_windows = yes\nwobbly_amount = jelly\ngaps = 8\n");
    look_save_style(s);
    look_save_effects(s);
    const std::string a1 = slurp(config.tanvo() / "appearance.conf"), c1 = slurp(config.tanvo() / "compositor.conf");
    // ui_scale is read but not written back: its value moves to font_scale and the old line goes.
    // If both stayed, the order of lines would decide which one counts.
    EXPECT_NE(a1.find("font_scale = 1.15\n"), std::string::npos) << a1;
    EXPECT_EQ(a1.find("ui_scale"), std::string::npos) << a1;
    EXPECT_NE(a1.find("mine = kept\n"), std::string::npos) << a1;
    EXPECT_NE(a1.find("theme_before_contrast = dark\n"), std::string::npos) << a1;
    // 0.151 is held as the whole number 15, so it comes back as 0.15, and reading that gives 15
    // again.
    EXPECT_NE(c1.find("dim_inactive = 0.15\n"), std::string::npos) << c1;
    // The buttons are written in a fixed order, and the colon at the end puts them on the left.
    // The text differs from the input but means the same.
    EXPECT_NE(c1.find("button_layout = close,minimize:\n"), std::string::npos) << c1;
    EXPECT_NE(c1.find("effect_colour = zzzzzz\n"), std::string::npos) << "an unknown colour is written back unchanged";
    EXPECT_NE(c1.find("gaps = 8\n"), std::string::npos) << c1;
    // Empty texts write nothing, so this reads what was just saved.
    State again = loaded(config, "", "");
    look_save_style(again);
    look_save_effects(again);
    EXPECT_EQ(slurp(config.tanvo() / "appearance.conf"), a1);
    EXPECT_EQ(slurp(config.tanvo() / "compositor.conf"), c1);
    // An unknown colour is kept in the file but still needs something to draw with: it resolves to
    // f2470a, not to the accent e0668c set above.
    EXPECT_EQ(fx_colour_hex(again.appearance.look), "f2470a");
}

TEST(Look_Set, ContrastRemembersTheStyleAndOnlyThenWritesIt) {
    Config_Dir config;
    State s = loaded(config, "theme = dark\n", "");
    Runtime rt(s, update);
    // The remembered style goes into the file as well as into memory, so it is there after a
    // restart.
    rt.send(Msg{Look_Set{Look_Field::Contrast, 1}});
    EXPECT_EQ(s.appearance.look.style, Look_Style::High_Contrast);
    EXPECT_EQ(conf::get(s.appearance_conf, "theme_before_contrast").value_or(""), "dark");
    rt.send(Msg{Look_Set{Look_Field::Contrast, 1}});  // on again: the remembered style stays
    // If the second "on" had stored the style current at that moment, it would have stored high
    // contrast, and switching off would lead back to it.
    rt.send(Msg{Look_Set{Look_Field::Contrast, 0}});
    EXPECT_EQ(s.appearance.look.style, Look_Style::Dark);
    EXPECT_FALSE(conf::get(s.appearance_conf, "theme_before_contrast"));
    rt.send(Msg{Look_Set{Look_Field::Style, 7}});
    EXPECT_EQ(s.appearance.look.style, Look_Style::Dark) << "Style never reaches high contrast";
    // An index below the first style ends at the first, Light.
    rt.send(Msg{Look_Set{Look_Field::Style, -3}});
    EXPECT_EQ(s.appearance.look.style, Look_Style::Light);
    // The "dark" key is written along with the theme. The loader falls back to it when there is no
    // theme line, so the two must agree.
    EXPECT_EQ(conf::get(s.appearance_conf, "dark").value_or(""), "false");
}

TEST(Look_Set, TheDesktopInfoKeysAreWrittenAloneAndToldToNobody) {
    Config_Dir config;
    State s = loaded(config, "accent = 3399ff\n", "");
    std::vector<veska::Screen> screens{{.name = "DP-1", .description = "Office"}};
    // Calls look_update directly instead of going through a Runtime, so that the returned command
    // can be read as text. "none" means that not even a delayed Look_Settle was asked for.
    auto send = [&](Look_Field f, int v) {
        Msg m{Look_Set{f, v}};
        return text(look_update(s, m, {screens, {}}));
    };
    EXPECT_EQ(send(Look_Field::Desk_Info, 1), "none");
    EXPECT_EQ(send(Look_Field::Desk_Info_Size, 2), "none");
    EXPECT_EQ(send(Look_Field::Desk_Info_Screens, 2), "none");
    // The whole file is compared, which also proves that no other key of the look was written
    // along with these three. Screen index 2 is DP-1, the first place after the two fixed choices.
    EXPECT_EQ(slurp(config.tanvo() / "appearance.conf"),
              "accent = 3399ff\ndesktop_info = true\ndesktop_info_size = 1.25\ndesktop_info_screens = DP-1\n");
    EXPECT_EQ(send(Look_Field::Desk_Info_Screens, 9), "none");
    EXPECT_EQ(s.appearance.look.desktop_info_screens, "DP-1") << "an index outside the choices changes nothing";
    send(Look_Field::Desk_Info_Size, 1);
    send(Look_Field::Desk_Info_Screens, 0);
    send(Look_Field::Desk_Info, 0);
    EXPECT_EQ(slurp(config.tanvo() / "appearance.conf"), "accent = 3399ff\n") << "defaults are removed, not written";
    EXPECT_FALSE(s.appearance.look.untold);
    // The generation is the current one, so only the unset untold flag can stop this settle.
    Msg settle{Look_Settle{s.appearance.look.gen}};
    EXPECT_EQ(text(update(s, settle)), "none") << "nothing was untold: no job";
}

TEST(Look_Set, CornerScreenChoicesNameAnUnpluggedScreen) {
    std::vector<veska::Screen> screens{{.name = "DP-1", .description = ""}, {.name = "HDMI-A-1", .description = "TV"}};
    Screen_Choices c = corner_screen_choices("eDP-1", screens);
    // Two fixed choices, two connected screens, and one more for the stored name that matches
    // neither.
    ASSERT_EQ(c.choices.size(), 5u);
    // A screen without a description is labelled by its name; otherwise the description is used,
    // as with TV below.
    EXPECT_EQ(c.choices[2].label, "DP-1");
    EXPECT_EQ(c.choices[3].label, "TV");
    EXPECT_EQ(c.choices[4].label, "eDP-1 (not connected)");
    // The unplugged screen stays selected. Without an entry of its own, the list would show a
    // choice that isn't the one in the file.
    EXPECT_EQ(c.index, 4);
    EXPECT_EQ(corner_screen_choices("all", screens).index, 1);
    EXPECT_EQ(corner_screen_choices("HDMI-A-1", screens).index, 3);
}

TEST(Look_Settle, ABurstIsWrittenEachTimeAndToldOnce) {
    Config_Dir config;
    testkit::Temp_Dir run_dir{"run"};
    // The export's lock file lies in this folder, so it must be set before anything is told.
    Env run("XDG_RUNTIME_DIR", run_dir.path.string());
    Fake_Compositor comp;
    Shims shims{"flock", "gsettings"};
    State s = loaded(config, "theme = dim\n", "");
    Runtime rt(s, update);
    std::vector<std::string> files;
    // The changes fall at 0, 200 and 400 ms, and the loop ends at 600. The first change's settle
    // is due just then, but it carries an older generation and must tell nothing.
    for (int style : {0, 2, 1}) {
        rt.send(Msg{Look_Set{Look_Field::Style, style}});
        // Read right after each message: writing doesn't wait for the quiet time, only the telling
        // does.
        files.push_back(slurp(config.tanvo() / "appearance.conf"));
        rt.advance(200);
    }
    EXPECT_NE(files[0].find("theme = light\n"), std::string::npos) << files[0];
    EXPECT_NE(files[1].find("theme = dark\n"), std::string::npos) << files[1];
    EXPECT_NE(files[2].find("theme = dim\n"), std::string::npos) << files[2];
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(told(0)) << "nothing is told while changes keep coming";
    rt.advance(400);  // 600 ms after the last change
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(told(1)) << hups.load();
    ASSERT_TRUE(shims.wait_calls(1));
    // One line for three changes. The export runs under a lock, and flock's -o closes the lock's
    // descriptor before the command starts, so the command's own children can't hold it.
    EXPECT_EQ(shims.calls(),
              "flock -o " + (run_dir.path / "tanvo-apply-gtk.lock").string() + " tanvo-settings --apply-gtk\n");
    // The count stays at one: a settle that has told clears what was waiting, and nothing repeats
    // by itself.
    rt.advance(5000);
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(told(1)) << hups.load();

    // A settle of an older generation does nothing.
    rt.send(Msg{Look_Set{Look_Field::Shadows, 0}});
    Msg stale{Look_Settle{s.appearance.look.gen - 1}};
    EXPECT_EQ(text(update(s, stale)), "none");
    // The change must still count as untold, or the settle of the current generation would find
    // nothing to do.
    EXPECT_TRUE(s.appearance.look.untold);
}

TEST(Look_Settle, WhatIsToldFollowsWhatChanged) {
    testkit::Temp_Dir run_dir{"run"};
    Env run("XDG_RUNTIME_DIR", run_dir.path.string());
    const std::string lock = (run_dir.path / "tanvo-apply-gtk.lock").string();
    struct Case {
        const char* name;
        std::vector<Look_Set> sets;
        // An empty text means that no program may run. The compositor is told exactly once in
        // every row, whatever this says.
        std::string want;  // the lines the shims record
    };
    // Buttons alone need two direct calls of gsettings. With a style change as well, both calls
    // and the export go into one script under one lock, so the record has a single flock line.
    const Case cases[] = {
        {"shadows only: the compositor alone", {{Look_Field::Shadows, 0}}, ""},
        {"text size: written, not exported", {{Look_Field::Text, 2}}, ""},
        {"buttons only: the wm preferences, no export",
         {{Look_Field::Buttons_Side, 0}},
         "gsettings set org.gnome.desktop.wm.preferences button-layout close,minimize,maximize:\n"
         "gsettings set org.gnome.desktop.wm.preferences action-double-click-titlebar toggle-maximize\n"},
        {"contrast and buttons: both under the lock",
         {{Look_Field::Btn_Max, 0}, {Look_Field::Contrast, 1}},
         "flock -o " + lock +
             " sh -c gsettings set org.gnome.desktop.wm.preferences button-layout ':minimize,close'; gsettings set "
             "org.gnome.desktop.wm.preferences action-double-click-titlebar toggle-maximize; tanvo-settings "
             "--apply-gtk\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config_Dir config;
        Fake_Compositor comp;
        Shims shims{"flock", "gsettings"};
        State s = loaded(config, "", "");
        Runtime rt(s, update);
        // All of a row's changes are sent before the clock moves, so they form one burst with one
        // telling.
        for (const Look_Set& set : c.sets) rt.send(Msg{set});
        rt.advance(600);
        ASSERT_TRUE(rt.settle());
        EXPECT_TRUE(told(1)) << hups.load();
        if (c.want.empty()) {
            ::usleep(300 * 1000);
            // A call that must not happen can't be waited for, hence the fixed pause before
            // looking.
            EXPECT_EQ(shims.calls(), "");
        } else {
            // Waits for as many lines as the row expects: two for the buttons row, one for the
            // flock row.
            ASSERT_TRUE(shims.wait_calls(std::size_t(std::ranges::count(c.want, '\n'))));
            EXPECT_EQ(shims.calls(), c.want);
        }
    }
}

TEST(Look_Settle, WithoutARuntimeFolderTheExportIsRefusedAloud) {
    Config_Dir config;
    Env run("XDG_RUNTIME_DIR", nullptr);
    Fake_Compositor comp;
    Shims shims{"flock"};
    State s = loaded(config, "", "");
    Runtime rt(s, update);
    // Capture starts before the change and ends after the settle, so the message is caught
    // whichever of the two prints it.
    testing::internal::CaptureStderr();
    rt.send(Msg{Look_Accent{0x3399ff}});
    rt.advance(600);
    ASSERT_TRUE(rt.settle());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
    ::usleep(300 * 1000);
    EXPECT_EQ(shims.calls(), "") << "no lock outside the user's own runtime folder";
    EXPECT_TRUE(told(1)) << "the compositor is still told";
}

TEST(Look_Settle, ClosingTellsWhatWaitsAndTheLaterSettleFindsNothing) {
    Config_Dir config;
    testkit::Temp_Dir run_dir{"run"};
    Env run("XDG_RUNTIME_DIR", run_dir.path.string());
    Fake_Compositor comp;
    Shims shims{"flock"};
    State s = loaded(config, "", "");
    Runtime rt(s, update);
    rt.send(Msg{Look_Accent{0xb373e6}});
    rt.advance(100);
    // Only 100 of the 600 ms have passed, so the settle is still pending. Closing can't leave the
    // telling to it, as the process may be gone by then.
    rt.send(Msg{Close_Requested{}});
    EXPECT_TRUE(told(1)) << hups.load();
    ASSERT_TRUE(shims.wait_calls(1));
    // The delayed settle still arrives. It finds nothing untold, so the count below stays at one.
    rt.advance(600);
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(told(1)) << hups.load();
}

TEST(Look_Accent, ThePickersSeedFromTheSettingAndWriteOnUse) {
    Config_Dir config;
    State s = loaded(config, "accent = ff0000\n", "effect_colour = ice\n");
    Runtime rt(s, update);
    rt.send(Msg{Look_Custom{Look_Custom_Kind::Open}});
    EXPECT_TRUE(s.appearance.look.accent_custom_open);
    // Opening seeds the picker from the stored accent ff0000, so red starts at 1.0 and not at
    // whatever the picker held before.
    EXPECT_FLOAT_EQ(s.appearance.look.accent_custom_colour[0], 1.0f);
    rt.send(Msg{Look_Custom{Look_Custom_Kind::Change, {0.0f, 0.0f, 1.0f, 1.0f}}});
    EXPECT_EQ(conf::get(s.appearance_conf, "accent").value_or(""), "ff0000") << "a change alone writes nothing";
    rt.send(Msg{Look_Custom{Look_Custom_Kind::Use}});
    EXPECT_FALSE(s.appearance.look.accent_custom_open);
    // The fractions 0, 0, 1 are written as two hex digits each: 0000ff.
    EXPECT_EQ(conf::get(s.appearance_conf, "accent").value_or(""), "0000ff");
    EXPECT_TRUE(s.appearance.look.restyled);

    rt.send(Msg{Look_Fx_Custom{Look_Custom_Kind::Open}});
    EXPECT_NEAR(s.appearance.look.fx_custom_colour[2], 1.0f, 1e-4f) << "ice blue, 1f80ff";
    rt.send(Msg{Look_Fx_Custom{Look_Custom_Kind::Close}});
    // -1 stands for "follow the accent" and not for a place in FX_COLOURS, so the colour in effect
    // is now the 0000ff chosen above.
    rt.send(Msg{Look_Fx_Colour{-1}});
    EXPECT_EQ(conf::get(s.compositor_conf, "effect_colour").value_or(""), "accent");
    EXPECT_EQ(fx_colour_hex(s.appearance.look), "0000ff");

    // What is no colour is refused.
    rt.send(Msg{Look_Accent{0x1000000}});
    rt.send(Msg{Look_Fx_Colour{int(std::size(FX_COLOURS))}});
    rt.send(Msg{Look_Fx_Colour{-2}});
    EXPECT_EQ(conf::get(s.appearance_conf, "accent").value_or(""), "0000ff");
    EXPECT_EQ(conf::get(s.compositor_conf, "effect_colour").value_or(""), "accent");
}

// The Tanvo style's card shows one's own Tanvo accent while Pellet is on: the one the
// switch kept for the return, not Pellet's grey nor the first green.
TEST(Look_Load, WhilePelletIsOnTheTanvoAccentIsTheOneKeptForTheReturn) {
    Config_Dir config;
    State s = loaded(config, "accent = 3399ff\n", "glow = true\n");
    Runtime rt(s, update);
    rt.send(Msg{Look_Desktop_Style{deskstyle::Style::Pellet}});
    ASSERT_TRUE(s.appearance.look.pellet_desktop);
    // The accent in use turns grey with the switch, so the user's own has to be kept apart from
    // it, in tanvo_accent, or the way back would have nothing to restore.
    EXPECT_EQ(s.appearance.look.accent, "8a8a8a");
    EXPECT_EQ(s.appearance.look.tanvo_accent, "3399ff");
    rt.send(Msg{Look_Desktop_Style{deskstyle::Style::Tanvo}});
    ASSERT_FALSE(s.appearance.look.pellet_desktop);
    EXPECT_EQ(s.appearance.look.accent, "3399ff");
}

TEST(Look_Store, TwoWritersOfCompositorConfKeepEachOthersKeys) {
    Config_Dir config;
    State s = loaded(config, "", "gaps = 8\nmodifier = alt\n");
    Runtime rt(s, update);
    rt.send(Msg{Look_Set{Look_Field::Glow, 1}});
    // The Windows pane writes its keys between two of the Appearance pane's.
    ASSERT_TRUE(conf::replace_keys(s.compositor_conf, {"gaps"}, "gaps = 12\n"));
    rt.send(Msg{Look_Set{Look_Field::Shadows, 0}});
    ASSERT_TRUE(conf::replace_keys(s.compositor_conf, {"modifier"}, "modifier = super\n"));
    conf::Settings c = conf::read_all(s.compositor_conf);
    EXPECT_EQ(c["gaps"], "12");
    EXPECT_EQ(c["modifier"], "super");
    EXPECT_EQ(c["glow"], "true");
    EXPECT_EQ(c["shadows"], "false");
    // gaps and modifier plus 23 keys of the look: a save writes the pane's whole set, not just the
    // key that changed. A new key in that set changes this number.
    EXPECT_EQ(c.size(), 25u);
}

TEST(Look_Try, TheDemoPlaysItsFourStepsThenClosesTheWindow) {
    Config_Dir config;
    State s = loaded(config, "", "anim_speed = 2.0\n");
    // A step's length depends on both speed and feel. The values set below, speed 2 and feel 0,
    // give the 1400 ms expected in the rest of the test.
    EXPECT_EQ(demo_step_ms(s.appearance.look), 850);
    s.appearance.look.anim_speed = 0;
    s.appearance.look.anim_feel = 2;
    EXPECT_EQ(demo_step_ms(s.appearance.look), 2940);
    s.appearance.look.anim_feel = 0;
    s.appearance.look.anim_speed = 2;
    // Two windows share the demo's app id, as when an older one is still open. Only the id tells
    // them apart.
    std::vector<veska::Toplevel_Info> tops{{.id = 4, .app_id = "tanvo-effects-demo"},
                                           {.id = 9, .app_id = "tanvo-effects-demo"}};
    auto send = [&](Look_Try t, std::span<const veska::Toplevel_Info> w) {
        Msg m{t};
        return look_update(s, m, {{}, w});
    };
    Cmd start = send({Look_Try_Kind::Start}, {});
    // The start gives the run a number, here 1. The time-out carries it negated, which sets it
    // apart from an ordinary step of the same run.
    EXPECT_EQ(text(start), "batch(job run_work, delay 15000 Look_Try{-1})");
    EXPECT_EQ(text(send({Look_Try_Kind::Start}, {})), "none") << "a second start while it runs";
    EXPECT_EQ(text(send({Look_Try_Kind::Windows}, {})), "none") << "no demo window yet";
    // The steps start only when a window with the demo's id is in the list, and from then on each
    // step asks for the next.
    EXPECT_EQ(text(send({Look_Try_Kind::Windows}, tops)), "delay 1400 Look_Try{1}");
    EXPECT_EQ(s.appearance.look.demo_window, 9u) << "the last window of the id";
    EXPECT_EQ(text(send({Look_Try_Kind::Step, -1}, tops)), "none") << "the time-out after the window came";
    using A = platform::Toplevel_Action;
    // The order matters: each action undoes or follows the one before, and Activate brings the
    // minimized window back.
    for (A a : {A::Maximize, A::Unmaximize, A::Minimize, A::Activate}) {
        Cmd c = send({Look_Try_Kind::Step, 1}, tops);
        auto leaves = veska_test::cmd_leaves(c.core);
        ASSERT_EQ(leaves.size(), 2u);
        EXPECT_EQ(leaves[0]->kind, veska::Cmd_Kind::Toplevel);
        EXPECT_EQ(leaves[0]->id, 9u);
        EXPECT_EQ(leaves[0]->toplevel_action, a);
        EXPECT_EQ(leaves[1]->delay_ms, 1400);
    }
    Cmd close = send({Look_Try_Kind::Step, 1}, tops);
    // The fifth step has no delay beside it, so the chain ends here. Phase 0 lets a new start
    // through.
    EXPECT_EQ(close.core.kind, veska::Cmd_Kind::Toplevel);
    EXPECT_EQ(close.core.toplevel_action, A::Close);
    EXPECT_EQ(s.appearance.look.demo_phase, 0);

    // A demo that never shows its window ends at its time-out.
    send({Look_Try_Kind::Start}, {});
    EXPECT_EQ(s.appearance.look.demo_phase, 1);
    // The second run has number 2. A step of it without a window does nothing; only its time-out,
    // -2, ends the wait.
    EXPECT_EQ(text(send({Look_Try_Kind::Step, 2}, {})), "none");
    EXPECT_EQ(text(send({Look_Try_Kind::Step, -2}, {})), "none");
    EXPECT_EQ(s.appearance.look.demo_phase, 0);
}
