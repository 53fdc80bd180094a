// What start-up brings up beside the surfaces (the text engine, the icon loader, the
// locale, accessibility), the per-turn ticks of fonts and icons, tray icons, hold
// requests and picture pastes.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <limits>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/a11y_bridge.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"

namespace run_startup_test {

using namespace veska;
using veska_test::configure;
using veska_test::Fake;
namespace pf = platform;

namespace {

// One message type serves the whole test program: the heap test tells its timers apart by `v`,
// while the tray and paste tests carry readable text in `s` and compare that.
struct M {
    int v = 0;
    std::string s;
};
struct S {};

// Any message ends the run. The views used with it declare no control that sends one, so those
// runs end by the scripted or pumped Ev_Quit instead.
Cmd<M> upd_quit(S&, M) {
    return quit<M>();
}

// At namespace scope because `now_ms` is a lambda without captures. The heap test also gives the
// fake backend its address, so the backend and the run go by one clock.
double fake_clock = 0;

// ---- start-up: text engine, icon loader, locale ----

struct Seen {
    // The defaults are the failing values: a view that is never built, or that finds no engine,
    // leaves them as they are and the expectations catch it.
    bool engine = false, loader_running = false;
    std::string lang, icon_theme;
};
// The view writes this while the run lasts and the test reads it after `run` has returned.
Seen seen;

// Records what the surface's tree can reach while the run is still going. Some of it, such as the
// loader's thread, is stopped again before `run` returns, so looking afterwards would be too late.
void view_seen(S&, Ui_Of<M> ui) {
    Text_Engine* e = ui.core->tree.text;
    seen.engine = e && e->ok;
    // Without an engine the remaining fields stay empty, and the test reports failed expectations
    // rather than crashing on a null pointer.
    if (!e) return;
    seen.lang = e->lang;
    Icon_Loader& l = e->theme_icons->loader;
    // The loader's own thread may be running by now, so its fields are read under its mutex.
    std::lock_guard lock(l.mu);
    // A std::thread is joinable from its start until it is joined, so this holds only if the run
    // started the loader before it built the view.
    seen.loader_running = l.thread.joinable();
    seen.icon_theme = l.theme;
}

TEST(Run_Startup, SurfacesMeasureWithTheEngineInTheDesktopsLocaleAndIconTheme) {
    struct Case {
        const char* what;
        bool has_locale;
        const char* want_lang;
    };
    // The first case takes the language from the backend. The second leaves the `locale` procedure
    // as the fake has it and expects the built-in "en".
    for (const Case& c : {Case{"the backend's locale", true, "de-DE"}, Case{"no locale: the default", false, "en"}}) {
        SCOPED_TRACE(c.what);
        Fake f;
        f.script = {{configure(1)}, {pf::Ev_Quit{}}};
        // The icon theme's name has to travel from the backend's theme event to the loader before
        // the first view is built, since the view is where it is read.
        f.b.system_theme = [](pf::Backend&) { return pf::Ev_Theme{.icon_theme = "Papirus"}; };
        if (c.has_locale) f.b.locale = [](pf::Backend&) { return pf::Locale{.tag = "de-DE", .decimal = ","}; };
        // Cleared for each case, or the values of the first could satisfy the expectations of the
        // second.
        seen = {};
        // The engine belongs to the test, not to the run, so it outlives `run` and can be
        // inspected afterwards. It must be destroyed here by hand.
        Text_Engine engine;
        ASSERT_TRUE(text_engine_init(engine, nullptr));
        App<S, M> app{.title = "engine", .update = upd_quit, .view = view_seen};
        EXPECT_EQ(run(app, {.backend = &f.b, .text = &engine}), Error::None);
        {
            // The inner scope ends this reference before the engine is destroyed below.
            Icon_Loader& l = engine.theme_icons->loader;
            EXPECT_FALSE(l.thread.joinable()) << "the run stops the threads it started on the caller's engine";
            // Both wakes must be empty again: the engine may live on after the loop they were
            // meant to wake has ended.
            EXPECT_EQ(l.wake, nullptr);
            EXPECT_EQ(engine.font_scanner.wake, nullptr);
        }
        text_engine_destroy(engine);
        EXPECT_TRUE(seen.engine) << "every surface's tree measures with the engine the run was given";
        EXPECT_EQ(seen.lang, c.want_lang);
        EXPECT_TRUE(seen.loader_running) << "the icon loader's thread is started";
        EXPECT_EQ(seen.icon_theme, "Papirus");
    }
}

// The first view is built and laid out when the window's first configure comes, before
// the configure is answered and the window's target made (which waits for the device made
// ahead), and it is not built a second time for the frame.
int views_built_count = 0, views_at_ack = -1;
// The count is the only effect; the view declares nothing, so no widget can ask for another build.
void view_counted(S&, Ui_Of<M>) { ++views_built_count; }

TEST(Run_Startup, TheFirstViewIsBuiltBeforeTheFirstConfigureIsAnswered) {
    Fake f;
    f.script = {{configure(1)}, {pf::Ev_Quit{}}};
    // Notes how many views had been built when the first configure was answered.
    f.b.surface_ack_configure = [](pf::Backend&, pf::Surface) {
        // Only the first answer counts. The value -1 means none has come yet, so a later
        // acknowledgement cannot overwrite the number.
        if (views_at_ack < 0) views_at_ack = views_built_count;
    };
    views_built_count = 0;
    views_at_ack = -1;
    App<S, M> app{.title = "first view", .update = upd_quit, .view = view_counted};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    // A 0 here would mean the answer went out before the view was built, and -1 that no answer was
    // sent at all.
    EXPECT_EQ(views_at_ack, 1);
    // Still 1 after the whole run: the frame used the view built for the configure.
    EXPECT_EQ(views_built_count, 1);
}

TEST(Run_Startup, LocaleCopiesTheBackendsAndFallsBackToTheBuiltInOne) {
    // An empty platform locale has nothing to copy, so the fields checked below are the built-in
    // ones.
    Locale d = locale_of({});
    EXPECT_EQ(d.tag, "en");
    EXPECT_EQ(d.months[0], "January");
    EXPECT_EQ(d.weekdays_short[0], "Sun");
    EXPECT_EQ(d.date_format, "%d/%m/%Y");
    EXPECT_TRUE(d.time_24h);
    EXPECT_EQ(d.decimal, ".");
    EXPECT_EQ(d.thousands, ",");
    std::string tag = "fr-FR";
    Locale fr = locale_of({.tag = tag, .first_weekday = 2, .time_24h = false, .decimal = ",", .thousands = " "});
    // Assigning overwrites the storage the locale was made from. If `fr` merely viewed that
    // string, the next expectation would read the changed characters.
    tag = "xx";  // the run's copy does not follow the backend's storage
    EXPECT_EQ(fr.tag, "fr-FR");
    EXPECT_EQ(fr.first_weekday, 2);
    EXPECT_FALSE(fr.time_24h);
    EXPECT_EQ(fr.decimal, ",");
    EXPECT_EQ(fr.thousands, " ");
    EXPECT_EQ(fr.am, "AM") << "a field the backend leaves empty keeps the built-in text";
}

// ---- ticks: family choice and theme icons ----

struct Tick_Rig {
    Fake f;
    App_Core app;
    Runtime rt;
    Text_Engine e;
    // Builds the runtime by hand, without `run`, so that a test can call `turn_ticks` itself and
    // look at the flags between two calls.
    explicit Tick_Rig(int surfaces) {
        EXPECT_TRUE(text_engine_init(e, nullptr));
        app.msg_ops = &msg_ops_of<M>;
        rt.app = &app;
        rt.backend = &f.b;
        rt.text = &e;
        rt.mailbox = std::make_shared<Mailbox>();
        for (int i = 0; i < surfaces; ++i) {
            auto sc = std::make_unique<Surface_Ctx>();
            sc->ui = std::make_unique<Ui>();
            // Each tree shares the one engine `e`, which is why a single change in it has to reach
            // every surface.
            text_engine_attach(sc->ui->tree, e);
            tree_fonts_changed(sc->ui->tree);  // the tree notes the engine's families
            // Both flags start false, so one found true later was set by `turn_ticks`.
            sc->view_wanted = sc->frame_wanted = false;
            rt.surfaces.push_back(std::move(sc));
        }
    }
    // The surfaces go first because their trees are attached to the engine; destroying the engine
    // before them would leave the trees with a dead one.
    ~Tick_Rig() {
        rt.surfaces.clear();
        text_engine_destroy(e);
    }
};

TEST(Run_Ticks, ANewFamilyChoiceLaysEverySurfaceOutOnce) {
    Tick_Rig r(3);
    // A tick with nothing new comes first. It shows that the flags seen later come from the change
    // and not from the first call.
    turn_ticks(r.rt);
    for (auto& sc : r.rt.surfaces) EXPECT_FALSE(sc->view_wanted) << "nothing changed";
    // The number only has to differ from the family the trees noted in the constructor.
    r.e.ui_family = 42;  // a theme named another family
    turn_ticks(r.rt);
    // Another family changes the measured sizes of text, so each surface needs both a new view and
    // a new frame.
    for (auto& sc : r.rt.surfaces) EXPECT_TRUE(sc->view_wanted && sc->frame_wanted);
    // No view is built in this test, so the flags are cleared by hand. Otherwise the last loop
    // would see the old request.
    for (auto& sc : r.rt.surfaces) sc->view_wanted = sc->frame_wanted = false;
    turn_ticks(r.rt);
    for (auto& sc : r.rt.surfaces) EXPECT_FALSE(sc->view_wanted) << "taken once";
}

TEST(Run_Ticks, IconsTheLoaderFinishedRepaintEverySurface) {
    Tick_Rig r(2);
    turn_ticks(r.rt);
    for (auto& sc : r.rt.surfaces) EXPECT_FALSE(sc->frame_wanted);
    {
        Icon_Loader& l = r.e.theme_icons->loader;
        // Taken as the loader's thread would take it. The inner scope releases it before
        // `turn_ticks`, which may need the same mutex.
        std::lock_guard lock(l.mu);
        l.changed = true;  // what the loader reports when the installed themes changed
        l.news = true;
    }
    turn_ticks(r.rt);
    for (auto& sc : r.rt.surfaces) EXPECT_TRUE(sc->frame_wanted);
    // The space an icon takes does not depend on its picture being loaded, so a frame is enough.
    EXPECT_FALSE(r.rt.surfaces[0]->view_wanted) << "icons repaint; they build no view";
}

// ---- heap watch ----

TEST(Run_Memory, NumbersInTheReports) {
    // The unit changes at 1024: 1023 is still written in bytes, 1536 / 1024 gives 1.5 KB, and 3 <<
    // 20 is exactly three times 1024 * 1024.
    EXPECT_EQ(memory_size(1023), "1023 B");
    EXPECT_EQ(memory_size(1536), "1.5 KB");
    EXPECT_EQ(memory_size(3 << 20), "3.0 MB");
    EXPECT_EQ(memory_count(1234567), "1,234,567");
    // The sign stays out of the grouping, so -1000 becomes "-1,000" and no comma follows the
    // minus.
    EXPECT_EQ(memory_count(-1000), "-1,000");
    EXPECT_EQ(memory_count(12), "12");
    // The number decides the sign and the text gives the digits. Zero is written "0" whatever the
    // text says, a positive number gets a plus, and a negative one gets a minus only if its text
    // has none: "3 B" becomes "-3 B", but "-3" stays as it is.
    EXPECT_EQ(memory_signed(0, "x"), "0");
    EXPECT_EQ(memory_signed(-3, "-3"), "-3");
    EXPECT_EQ(memory_signed(-3, "3 B"), "-3 B");
    EXPECT_EQ(memory_signed(5, "5"), "+5");
}

TEST(Run_Memory, ReportsComeAPeriodApartOnlyWhileTheLoopTurnsAndOnceAtTheEnd) {
    // The value is the period in seconds. It has to be set before `run`, which starts the watch.
    setenv("VESKA_DEBUG_MEMORY", "5", 1);
    // Without addr2line the sites come from the symbol tables, which is fast for this
    // large test program.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    Fake f;
    // Starts from zero so that the delays below, all set going by `start`, fall at those very
    // times.
    fake_clock = 0;
    f.clock = &fake_clock;
    // Turns at 1000 ms (the first sets the reference), 4999, 6000 (a period later: a
    // report) and 10000 ms (less than a period after that); the watch's period is 5 s.
    App<S, M> app{.title = "heap",
                  .start =
                      [](S&) {
                          // Between the turns lie 3999, 2001 and 4000 ms. Counted from the
                          // reference at 1000 ms, only the third turn is a full 5000 ms on.
                          return batch(delay<M>(1000, M{1}), delay<M>(4999, M{2}), delay<M>(6000, M{3}),
                                       delay<M>(10000, M{4}));
                      },
                  .update = [](S&, M m) { return m.v == 4 ? quit<M>() : Cmd<M>{}; },
                  .view = [](S&, Ui_Of<M>) {}};
    // Capturing begins before the run, because the watch announces itself at the start and the
    // test expects that line at offset 0.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(app, {.backend = &f.b, .now_ms = [](void*) { return fake_clock; }}), Error::None);
    std::string err = testing::internal::GetCapturedStderr();
    // The environment belongs to the whole test process, so the variable is removed before another
    // test calls `run`.
    unsetenv("VESKA_DEBUG_MEMORY");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(err.find("veska/memory: watching the heap; a report every 5 s of activity\n"), 0u) << err;
    // Periodic reports are counted by the words " live in ". The closing report says "left after
    // the run" and has no such words, so it is not counted here.
    int periodic = 0;
    // Each search starts one character after the last hit; without the `++at` it would find the
    // same place for ever.
    for (std::size_t at = 0; (at = err.find(" live in ", at)) != std::string::npos; ++at) periodic++;
    EXPECT_EQ(periodic, 1) << err;
    EXPECT_NE(err.find("since the last: "), std::string::npos) << err;
    EXPECT_NE(err.find("veska/memory: left after the run (the app's own state is here too): "), std::string::npos)
        << err;
    // The watch counts allocations through the default pmr resource. Leaving it installed would
    // have later tests allocate through an object of a finished run.
    EXPECT_EQ(std::pmr::get_default_resource(), std::pmr::new_delete_resource()) << "the run's resource is undone";
}

// The heap watch probe run with one scenario: the lines it names on standard output and
// the report lines it wrote on standard error.
struct Probe_Run {
    // The probe prints pairs of a name and a source line. Tests look lines up by name, so editing
    // the probe does not break the expected numbers.
    std::map<std::string, int> at;
    std::vector<std::string> lines;
};
// Runs the probe as a process of its own, so allocations of the test program cannot enter its
// counts. The program is looked for in `bin`, beside the directory that holds the running test.
Probe_Run run_probe(const char* scenario) {
    Probe_Run out;
    auto exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "memory-watch-probe";
    spawn::Options o;
    o.argv = {exe.string(), scenario};
    // The two streams are captured apart: standard output carries the line table, standard error
    // the reports.
    o.out = o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::seconds(120));
    // This expectation does not end the function, so the failed start is handled again below
    // before `r` is read.
    EXPECT_TRUE(r && r->exit.exited && r->exit.code == 0) << (r ? r->err : spawn::failure_text(r.error()));
    if (!r) return out;
    std::istringstream names(r->out), report(r->err);
    // Reads name and number in turn until the output ends; the number goes straight into the map
    // entry for its name.
    for (std::string name; names >> name;) names >> out.at[name];
    for (std::string line; std::getline(report, line);) out.lines.push_back(line);
    return out;
}

// The start of a site's line: its count and size changes right-aligned in 8 and 10 columns.
std::string site_row(std::string count, std::string size, int line) {
    return "  " + std::string(8 - count.size(), ' ') + count + "  " + std::string(10 - size.size(), ' ') + size +
           "  probe/memory_watch_probe.cpp:" + std::to_string(line) + " ";
}

TEST(Run_Memory, ReportsListTheLinesWhoseAllocationsGrewMostBytesFirst) {
    auto run = run_probe("sites");
    const auto& l = run.lines;
    // Ten lines in four reports: a header with three sites, a header alone, a header with one
    // site, and a header with two. The assertion stops the test here if lines are missing, as
    // fixed indexes follow.
    ASSERT_EQ(l.size(), 4u + 1 + 2 + 3) << testing::PrintToString(l);
    // The header sums the three sites below it: 4.9 KB, 1000 B and 300 B make about 6.2 KB, in 1 +
    // 1 + 3 = 5 allocations.
    EXPECT_TRUE(l[0].starts_with("veska/memory: 6.2 KB live in 5 allocations (peak 6.2 KB)")) << l[0];
    EXPECT_TRUE(l[0].ends_with("; 1 frees of memory from before the run")) << l[0];
    // The order is by bytes and not by count: "small" made the most allocations and still comes
    // last.
    EXPECT_TRUE(l[1].starts_with(site_row("+1", "+4.9 KB", run.at["big"]))) << l[1];
    EXPECT_TRUE(l[2].starts_with(site_row("+1", "+1000 B", run.at["lambda"]))) << l[2];
    EXPECT_TRUE(l[3].starts_with(site_row("+3", "+300 B", run.at["small"]))) << l[3];
    EXPECT_NE(l[1].find("sites"), std::string::npos) << "the procedure follows: " << l[1];

    // Nothing grew: the header alone.
    EXPECT_TRUE(l[4].starts_with("veska/memory: 6.2 KB live in 5 allocations")) << l[4];

    // One site gave back its large block for two small ones: more allocations, fewer bytes.
    EXPECT_NE(l[5].find("; since the last: +0 allocations, -5.8 KB"), std::string::npos) << l[5];
    // One block of 1000 B became two that hold 20 B together, which is +1 allocation and -980 B.
    // The site named "big" gave up its only block, which evens out the header's count at +0;
    // having grown in neither number, it gets no line.
    EXPECT_TRUE(l[6].starts_with(site_row("+1", "-980 B", run.at["lambda"]))) << l[6];

    // The last report lists every site that still holds memory, as grown from nothing.
    EXPECT_EQ(l[7],
              "veska/memory: left after the run (the app's own state is here too): 320 B in 5 allocations; 1 "
              "frees of memory from before the run");
    // The two sites add up to the header: 300 B + 20 B = 320 B, and 3 + 2 = 5 allocations.
    EXPECT_TRUE(l[8].starts_with(site_row("+3", "+300 B", run.at["small"]))) << l[8];
    EXPECT_TRUE(l[9].starts_with(site_row("+2", "+20 B", run.at["lambda"]))) << l[9];
}

TEST(Run_Memory, AReportShowsTwelveSitesAndCountsTheRest) {
    auto run = run_probe("thirteen");
    const auto& l = run.lines;
    // A header, twelve sites, and the line that counts the rest.
    ASSERT_EQ(l.size(), 14u) << testing::PrintToString(l);
    // Thirteen sites of 10, 20, up to 130 B, which sum to 910 B.
    EXPECT_EQ(l[0], "veska/memory: a title: 910 B in 13 allocations");
    // Larger blocks stand on later source lines, so the rows run backwards through the probe: row
    // 0 is 130 B at `first` + 12 and row 11 is 20 B at `first` + 1. The 10 B at `first` itself is
    // the site left out.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(l[std::size_t(1 + i)].starts_with(
            site_row("+1", "+" + std::to_string(130 - 10 * i) + " B", run.at["first"] + 12 - i)))
            << l[std::size_t(1 + i)];
    EXPECT_EQ(l[13], "  … and 1 more lines that grew");
}

// ---- tray ----

struct Tray_Fake : Fake {
    // What `tray_set` answers; false plays a desktop that refuses the icon.
    bool takes = true;
    std::vector<std::string> calls;
    Tray_Fake() {
        // Writes each call down as one line of text, so a test can compare the whole traffic at
        // once. The backend's data pointer is read as a Fake first and then narrowed to this type.
        b.tray_set = [](pf::Backend& b, const pf::Tray_Icon* i) {
            auto& f = *static_cast<Tray_Fake*>(static_cast<Fake*>(b.data));
            std::string s = "set " + std::to_string(i->tag) + " " + i->title;
            // The pixmaps appear only as their number, and only if there are some, so icons
            // without a picture keep the short form.
            if (!i->pixmaps.empty()) s += " px" + std::to_string(i->pixmaps.size());
            for (const auto& e : i->menu) {
                s += " [" + std::to_string(e.id) + " " + e.label;
                // One level of submenu is written, which is as deep as the menus declared here go.
                for (const auto& c : e.children) s += " " + std::to_string(c.id) + " " + c.label;
                s += "]";
            }
            f.calls.push_back(s);
            return f.takes;
        };
        b.tray_remove = [](pf::Backend& b, std::uint64_t tag) {
            static_cast<Tray_Fake*>(static_cast<Fake*>(b.data))->calls.push_back("remove " + std::to_string(tag));
        };
    }
};

// What `declare_tray` declares next. A test changes it between two syncs to play an app whose
// state has changed.
struct Tray_State {
    int shown = 1;  // icons declared
    std::string title = "a";
    Icon icon = Icon::None;
    std::optional<bool> checked;  // of the first entry
};
Tray_State tray_state;
// Declares the icons with tags 10, 11 and so on, each with the same menu. Its messages name their
// origin in text, such as "click 10", so a wrong icon or entry shows in the comparison.
void declare_tray(void*, std::vector<Tray_Icon>& out) {
    for (int i = 0; i < tray_state.shown; ++i) {
        Tray_Icon t{.tag = std::uint64_t(10 + i), .title = tray_state.title, .icon = tray_state.icon};
        // Sent when the desktop no longer shows the icon, or never took it.
        t.on_gone = box_msg(M{0, "gone " + std::to_string(t.tag)});
        t.on_hosted = box_msg(M{0, "hosted " + std::to_string(t.tag)});
        t.on_click = box_msg(M{0, "click " + std::to_string(t.tag)});
        Tray_Item sub{.label = "sub", .msg = box_msg(M{0, "sub"})};
        // The entry "more" has no message of its own, only a child. Depth first the ids are open
        // 1, more 2, sub 3 and quit 4.
        t.menu = {Tray_Item{.label = "open", .msg = box_msg(M{0, "open"})},
                  Tray_Item{.label = "more", .children = {sub}},
                  Tray_Item{.label = "quit", .msg = box_msg(M{0, "quit"})}};
        t.menu[0].checked = tray_state.checked;
        out.push_back(std::move(t));
    }
}

struct Tray_Rig {
    Tray_Fake f;
    App_Core app;
    Runtime rt;
    Tray_Rig() {
        app.msg_ops = &msg_ops_of<M>;
        app.tray = declare_tray;
        rt.app = &app;
        rt.backend = &f.b;
        rt.mailbox = std::make_shared<Mailbox>();
        // Every rig starts from the default state, so a test must change `tray_state` after making
        // its rig, not before.
        tray_state = {};
    }
    // Empties the queue as it reads it, so each call gives only the messages that came since the
    // last one.
    std::vector<std::string> taken() {
        std::vector<std::string> out;
        for (auto& m : rt.msgs) out.push_back(msg_get<M>(m)->s);
        rt.msgs.clear();
        return out;
    }
};
using Strings = std::vector<std::string>;

TEST(Run_Tray, IconsAreSentWhenNewOrChangedAndRemovedWhenNoLongerDeclared) {
    Tray_Rig r;
    tray_sync(r.rt);
    EXPECT_EQ(r.f.calls, (Strings{"set 10 a [1 open] [2 more 3 sub] [4 quit]"})) << "ids number the menu depth first";
    tray_sync(r.rt);
    EXPECT_EQ(r.f.calls.size(), 1u) << "an unchanged icon costs no backend call";
    tray_state.title = "b";
    tray_state.shown = 2;
    // One sync does both jobs: icon 10 is sent again for its new title, and icon 11 for the first
    // time.
    tray_sync(r.rt);
    EXPECT_EQ(r.f.calls,
              (Strings{"set 10 a [1 open] [2 more 3 sub] [4 quit]", "set 10 b [1 open] [2 more 3 sub] [4 quit]",
                       "set 11 b [1 open] [2 more 3 sub] [4 quit]"}));
    r.f.calls.clear();
    tray_state.shown = 1;
    tray_sync(r.rt);
    EXPECT_EQ(r.f.calls, (Strings{"remove 11"}));
    // The runtime forgets an icon together with its removal, so a later sync cannot remove it
    // twice.
    EXPECT_EQ(r.rt.tray.size(), 1u);
    EXPECT_TRUE(r.taken().empty()) << "taken icons wait for the desktop's report";
    // Shut-down withdraws what is still shown although the app declares it still.
    tray_shutdown(r.rt);
    EXPECT_EQ(r.f.calls.back(), "remove 10");
    EXPECT_TRUE(r.rt.tray.empty());
}

TEST(Run_Tray, ACheckOrAnIconThatChangesIsSentAgain) {
    Tray_Rig r;
    // An unchecked entry is sent first, so that the next sync differs from it in the check alone.
    tray_state.checked = false;
    tray_sync(r.rt);
    tray_state.checked = true;
    tray_sync(r.rt);
    // The repeated syncs, here and after the icon change, must add no call. That leaves three in
    // all: the first, the check and the icon.
    tray_sync(r.rt);
    tray_state.icon = Icon::Bell;
    tray_sync(r.rt);
    tray_sync(r.rt);
    ASSERT_EQ(r.f.calls.size(), 3u);
    EXPECT_EQ(r.f.calls[2], "set 10 a px4 [1 open] [2 more 3 sub] [4 quit]");
    // The recorded calls show neither the pictures nor the check, so these are read from the copy
    // the runtime keeps of what it sent last.
    ASSERT_EQ(r.rt.tray.at(10).sent.pixmaps.size(), 4u);
    EXPECT_EQ(r.rt.tray.at(10).sent.menu[0].checked, std::optional<bool>(true));
}

TEST(Run_Tray, PixelsAreCoverageInTheTextColourPremultiplied) {
    struct Case {
        const char* what;
        std::uint8_t a;
        Color fg;
        std::uint32_t want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A pixel is laid out as 0xAARRGGBB. Coverage 128 in red gives 80 for alpha and 80 for red. A
    // channel of 0.5 is 127.5 of 255 and rounds to 128, or 80. In the clamping case 2 becomes FF,
    // -1 becomes 00 and NaN becomes FF, while a colour alpha of 0 does not make the pixel vanish.
    const Case cases[] = {
        {"white, covered", 255, {1, 1, 1, 1}, 0xFFFFFFFF},
        {"white, uncovered", 0, {1, 1, 1, 1}, 0},
        {"red, half covered", 128, {1, 0, 0, 1}, 0x80800000},
        {"channels clamp, NaN counts as 1, alpha is not used", 255, {2, -1, nan, 0}, 0xFFFF00FF},
        {"a half grey rounds up", 255, {0.5f, 0.5f, 0.5f, 1}, 0xFF808080},
    };
    for (const Case& c : cases) EXPECT_EQ(tray_pixel(c.a, c.fg), c.want) << c.what;
}

TEST(Run_Tray, ABuiltInIconBecomesFourSizesOfItsOutline) {
    auto p = tray_pixmaps(Icon::Bell, {1, 1, 1, 1});
    ASSERT_EQ(p.size(), 4u);
    int sizes[] = {16, 22, 32, 44};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].width, sizes[i]);
        EXPECT_EQ(p[i].height, sizes[i]);
        ASSERT_EQ(p[i].pixels.size(), std::size_t(sizes[i] * sizes[i]));
        // Counts the pixels with any coverage. At 16 by 16 there must be more than 16 of them and
        // fewer than 128.
        auto covered = std::ranges::count_if(p[i].pixels, [](std::uint32_t w) { return w >> 24 != 0; });
        EXPECT_GT(covered, sizes[i]) << "the outline is drawn";
        EXPECT_LT(covered, sizes[i] * sizes[i] / 2) << "as a stroke, not a fill";
        for (std::uint32_t w : p[i].pixels) {
            std::uint32_t a = w >> 24;
            // With white every colour channel, once multiplied, equals the coverage, so all four
            // bytes must be the same.
            ASSERT_EQ(w, a << 24 | a << 16 | a << 8 | a) << "white, premultiplied";
        }
    }
    EXPECT_TRUE(tray_pixmaps(Icon::None, {1, 1, 1, 1}).empty());
    // The count, used as a value, is the first one past the last icon. It must yield nothing
    // instead of reading beyond the table.
    EXPECT_TRUE(tray_pixmaps(Icon(icon_count), {1, 1, 1, 1}).empty());
}

TEST(Run_Tray, TheDesktopsReportsBecomeMessagesOnceEach) {
    struct Case {
        const char* what;
        std::vector<pf::Ev_Tray> events;
        Strings want;
    };
    using E = pf::Tray_Event;
    // Hosted and gone are states, so a repeated report gives no second message, but a change back
    // does. Clicks are events and each one counts. Ids start at 1 and the menu ends at 4, so 0 and
    // 5 match no entry, and entry 2 has no message to send.
    const Case cases[] = {
        {"hosted twice", {{10, E::Hosted}, {10, E::Hosted}}, {"hosted 10"}},
        {"gone before hosted", {{10, E::Gone}, {10, E::Gone}}, {"gone 10"}},
        {"hosted, gone, hosted",
         {{10, E::Hosted}, {10, E::Gone}, {10, E::Hosted}},
         {"hosted 10", "gone 10", "hosted 10"}},
        {"clicks", {{10, E::Clicked}, {10, E::Clicked}}, {"click 10", "click 10"}},
        {"menu entries by id, submenus included",
         {{10, E::Chosen, 1}, {10, E::Chosen, 3}, {10, E::Chosen, 4}},
         {"open", "sub", "quit"}},
        {"an entry without a message, ids out of range, unknown icons",
         {{10, E::Chosen, 2}, {10, E::Chosen, 0}, {10, E::Chosen, 5}, {99, E::Clicked}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, since the hosted state of one would swallow the first report of
        // the next.
        Tray_Rig r;
        // The icon must have been sent before a report can be matched to its tag.
        tray_sync(r.rt);
        for (const auto& e : c.events) tray_event(r.rt, e);
        EXPECT_EQ(r.taken(), c.want);
    }
}

TEST(Run_Tray, AnIconTheDesktopRefusesCountsAsGoneOnce) {
    Tray_Rig r;
    r.f.takes = false;
    tray_sync(r.rt);
    EXPECT_EQ(r.taken(), (Strings{"gone 10"}));
    tray_state.title = "changed";
    // The new title makes the runtime offer the icon again, and it is refused again, but the app
    // has already been told.
    tray_sync(r.rt);
    EXPECT_TRUE(r.taken().empty()) << "already known as not hosted";
    Tray_Rig none;
    // A backend that lacks the procedure altogether is treated like one that refuses.
    none.f.b.tray_set = nullptr;
    tray_sync(none.rt);
    EXPECT_EQ(none.taken(), (Strings{"gone 10"})) << "a backend without a tray";
}

struct S_Tray {
    int turns = 0;
};
TEST(Run_Tray, AnIconShownKeepsTheRunGoingWithNoSurfaceAndGoesAtTheEnd) {
    Tray_Fake f;
    // The first wait brings nothing, so the loop has to go on by itself; the second brings entry
    // 4, whose message is "quit".
    f.script = {{}, {pf::Ev_Tray{10, pf::Tray_Event::Chosen, 4}}};
    tray_state = {};
    App<S_Tray, M> app{.title = "tray",
                       .update = [](S_Tray&, M m) { return m.s == "quit" ? quit<M>() : Cmd<M>{}; },
                       .surfaces = [](S_Tray&, std::vector<Surface_Desc>&) {},
                       .tray = [](S_Tray&, std::vector<Tray_Icon>& out) { declare_tray(nullptr, out); }};
    // Captured because a run without any surface should also have no complaint to print.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    EXPECT_EQ(veska_test::without_font_notes(testing::internal::GetCapturedStderr()), "");
    EXPECT_EQ(f.waits.size(), 2u) << "it ran until the menu's quit entry was chosen";
    EXPECT_EQ(f.calls.back(), "remove 10") << "the icon leaves the desktop at shut-down";
}

// ---- hold requests ----

TEST(Run_Hold, HoldAsksReachTheirSurfacesAndExpireAfterThreeBuilds) {
    Fake f;
    App_Core app;
    app.msg_ops = &msg_ops_of<M>;
    Runtime rt;
    rt.app = &app;
    rt.backend = &f.b;
    rt.mailbox = std::make_shared<Mailbox>();
    // The tags 1 and 2 are what a command names. They are not indexes: tag 2 is `surfaces[1]`.
    for (std::uint64_t tag : {1, 2}) {
        auto sc = std::make_unique<Surface_Ctx>();
        sc->desc.tag = tag;
        sc->ui = std::make_unique<Ui>();
        rt.surfaces.push_back(std::move(sc));
    }
    Cmd_Core c(Cmd_Kind::Hold);
    // Asks the view with key 5 to hold row 40.
    c.hold = {.key = 5, .row = 40};
    c.surface = 2;
    EXPECT_TRUE(run_cmd(rt, c));
    EXPECT_TRUE(rt.surfaces[0]->ui->holds.empty()) << "only the surface it names";
    ASSERT_EQ(rt.surfaces[1]->ui->holds.size(), 1u);
    c.hold.row = 41;
    // With no surface named, the ask goes to all of them.
    c.surface.reset();
    run_cmd(rt, c);
    ASSERT_EQ(rt.surfaces[1]->ui->holds.size(), 1u) << "the same view's ask is replaced";
    EXPECT_EQ(rt.surfaces[1]->ui->holds[0].row, 41u);
    EXPECT_EQ(rt.surfaces[0]->ui->holds.size(), 1u);
    // The key is still 5, so this flag alone tells the two asks apart and the second is added
    // beside the first.
    c.hold.for_grid = true;
    run_cmd(rt, c);
    EXPECT_EQ(rt.surfaces[1]->ui->holds.size(), 2u) << "a table's ask is another than a list's";
    Surface_Ctx& sc = *rt.surfaces[1];
    // Each call stands for one finished build in which no view took the asks. They survive two
    // such builds and are gone after the third.
    after_view(rt, sc);
    after_view(rt, sc);
    EXPECT_EQ(sc.ui->holds.size(), 2u);
    after_view(rt, sc);
    EXPECT_TRUE(sc.ui->holds.empty()) << "not taken by three builds: dropped";
}

// ---- picture paste ----

struct Clip_Fake : Fake {
    std::vector<std::string> types;
    std::vector<std::uint8_t> png;
    bool reader = false;
    Clip_Fake() {
        // The list and its strings are made in the memory resource the caller hands in.
        b.clipboard_types = [](pf::Backend& b, std::pmr::memory_resource* mem) {
            auto& f = *static_cast<Clip_Fake*>(static_cast<Fake*>(b.data));
            std::pmr::vector<std::pmr::string> out(mem);
            for (auto& t : f.types) out.emplace_back(t);
            return out;
        };
        b.clipboard_get_data = [](pf::Backend& b, std::string_view mime, std::pmr::memory_resource* mem) {
            auto& f = *static_cast<Clip_Fake*>(static_cast<Fake*>(b.data));
            pf::Bytes_Result r;
            r.bytes = std::pmr::vector<std::uint8_t>(mem);
            // The only type with bytes behind it; any other gets an empty result.
            if (mime == "image/png") r.bytes.assign(f.png.begin(), f.png.end());
            return r;
        };
    }
};

struct S_Pic {
    std::vector<std::shared_ptr<Image>> kept;
};
std::vector<std::string> pasted;
// Folds the result into one line: whether it worked, the type, the size if there is a picture, and
// last a 1 or 0 for whether any encoded bytes came along. A good paste reads "ok image/png 3x2 1".
M pasted_msg(const Ev<Pasted_Image>& e) {
    std::string s = e.value.ok ? "ok " + e.value.mime : "no";
    if (e.value.image) s += " " + std::to_string(e.value.image->width) + "x" + std::to_string(e.value.image->height);
    s += " " + std::to_string(e.value.data.size() > 0);
    return {1, s};
}

TEST(Run_Picture, APastedPictureReachesTheAppDecodedFromAJobThread) {
    // Three by two pixels of four bytes each. The unequal sides would show a swap of width and
    // height.
    auto img = image_from_rgba(3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 200));
    ASSERT_TRUE(img);
    auto png = image_encode_png(*img);
    ASSERT_TRUE(png);
    struct Case {
        const char* what;
        std::vector<std::string> types;
        bool corrupt;
        std::string want;
    };
    // The last figure separates the two failures: "no 0" found no picture to fetch, while "no 1"
    // fetched bytes that did not decode and still hands them to the app.
    const Case cases[] = {
        {"a picture on offer", {"text/plain", "image/png"}, false, "ok image/png 3x2 1"},
        {"no picture on offer", {"text/plain"}, false, "no 0"},
        {"a picture that does not decode", {"image/png"}, true, "no 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clip_Fake f;
        f.types = c.types;
        f.png = *png;
        // Half the file keeps a valid PNG start, so the failure comes while decoding and not from
        // an unknown format.
        if (c.corrupt) f.png.resize(f.png.size() / 2);
        // No quit event is scripted: the run ends when the paste's message reaches `update`,
        // however long the job thread takes.
        f.script = {{configure(1)}};
        pasted.clear();
        App<S_Pic, M> app{.title = "paste",
                          .start = [](S_Pic&) { return paste_image<M>(handler_fn(pasted_msg)); },
                          .update =
                              [](S_Pic&, M m) {
                                  pasted.push_back(m.s);
                                  return quit<M>();
                              },
                          .view = [](S_Pic&, Ui_Of<M>) {}};
        EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
        EXPECT_EQ(pasted, (Strings{c.want}));
    }
}

// ---- accessibility ----

TEST(Run_A11y, OffWhenAskedOrWhenThereIsNoBus) {
    struct Case {
        const char* what;
        const char* a11y;
        // Whether the bridge should try to connect, seen by the line it prints when that fails.
        bool tried;
    };
    // Only the exact text "0" turns the bridge off; "00" does not count as zero.
    for (const Case& c : {Case{"VESKA_A11Y=0 skips the bridge", "0", false}, Case{"00 does not", "00", true}}) {
        SCOPED_TRACE(c.what);
        setenv("VESKA_A11Y", c.a11y, 1);
        setenv("VESKA_A11Y_DEBUG", "1", 1);
        // No socket exists at this path, so an attempt to connect fails at once and no real bus of
        // the machine is touched.
        setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/a11y-bus", 1);
        Fake f;
        f.script = {{configure(1)}, {pf::Ev_Quit{}}};
        App<S, M> app{.title = "quiet", .update = upd_quit, .view = [](S&, Ui_Of<M>) {}};
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
        std::string err = veska_test::without_font_notes(testing::internal::GetCapturedStderr());
        // The note has to open the output if the bridge tried, and must not be there if it was
        // skipped.
        EXPECT_EQ(err.find("veska/a11y: off: ") == 0, c.tried) << err;
        EXPECT_FALSE(a11y_running());
    }
    // Cleared for the tests that follow, which share this process's environment.
    unsetenv("VESKA_A11Y");
    unsetenv("VESKA_A11Y_DEBUG");
    unsetenv("AT_SPI_BUS_ADDRESS");
}

// A stand-in for the registry on the accessibility bus: it takes every Embed.
struct Registry {
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    // Declared last and so destroyed first: the jthread joins in its destructor while the two
    // flags it reads still exist.
    std::jthread thread;
    explicit Registry(std::string address) {
        // The address is captured by value, because the constructor's parameter may be gone before
        // the thread reads it.
        thread = std::jthread([this, address] {
            auto c = dbus::connect_address(address);
            // `ready` stays false then, and the test fails at its own wait for it.
            if (!c) return;
            dbus::Message own =
                dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", {std::string("org.a11y.atspi.Registry"), std::uint32_t(0)});
            dbus::call(**c, own, 5000);
            (*c)->on_method = [](dbus::Connection& c, const dbus::Message& m, void*) {
                // Other calls are left unhandled, so the connection deals with them as it would
                // without this handler.
                if (m.member != "Embed") return false;
                dbus::reply(
                    c, m,
                    {dbus::Struct{{std::string(c.unique_name), dbus::object_path("/org/a11y/atspi/accessible/root")}}});
                return true;
            };
            // Set only after the name was requested and the handler installed, so a bridge started
            // from now on finds someone to answer its Embed.
            ready = true;
            while (!stop && (*c)->connected) {
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                // Waits at most 50 ms at a time, so a stop is noticed soon even when the bus is
                // silent.
                if (dbus::wait_readable(**c, until) == dbus::Error::None) dbus::dispatch(**c);
            }
            dbus::disconnect(*c);
        });
    }
    // Only asks the thread to end; the join follows when the members are destroyed.
    ~Registry() { stop = true; }
};

// Waits on the wake descriptor and every watched one, as a real backend does; the bus
// is taken away while the first wait runs.
struct Watch_Fake : Fake {
    std::vector<std::pair<int, bool>> watch_calls;
    std::vector<int> watched;
    // Not owned. The first pump stops this process, by which time the bridge has joined the wait.
    testkit::Process* bus = nullptr;
    int pumps = 0, woken_by_watched = 0;
    Watch_Fake() {
        b.watch_fd = [](pf::Backend& b, std::int32_t fd, bool on) {
            auto& f = *static_cast<Watch_Fake*>(static_cast<Fake*>(b.data));
            f.watch_calls.emplace_back(fd, on);
            if (on)
                f.watched.push_back(fd);
            else
                std::erase(f.watched, fd);
        };
        b.pump = [](pf::Backend& b, std::int32_t t) -> std::span<const pf::Event> {
            auto& f = *static_cast<Watch_Fake*>(static_cast<Fake*>(b.data));
            f.batch.clear();
            // Stopping the bus before polling makes the watched descriptor report the hang-up in
            // this very wait.
            if (++f.pumps == 1 && f.bus) f.bus->stop();
            if (f.pumps > 200) {  // spinning: end rather than loop for ever
                f.batch.push_back(pf::Ev_Quit{});
                return f.batch;
            }
            std::vector<pollfd> p{{f.wake_fd, POLLIN, 0}};
            for (int fd : f.watched) p.push_back({fd, POLLIN, 0});
            int limit = 1500;  // a quiet loop waits this long, then the test ends it
            int n = poll(p.data(), p.size(), t < 0 || t > limit ? limit : t);
            // Only a wait longer than the limit ends the run. A shorter one that times out is a
            // timer of the loop coming due, and the loop goes on.
            if (n == 0 && (t < 0 || t > limit)) {
                f.batch.push_back(pf::Ev_Quit{});
                return f.batch;
            }
            // Starts at 1 because entry 0 is the loop's own wake descriptor, whose wakes are not
            // counted.
            for (std::size_t i = 1; i < p.size(); ++i)
                if (p[i].revents) f.woken_by_watched++;
            // Room for the eight bytes of a wake count; reading them off keeps an old wake from
            // ending the next poll.
            std::uint64_t v;
            (void)!read(f.wake_fd, &v, 8);
            return {};
        };
    }
};

TEST(Run_A11y, ABusThatGoesAwayLeavesTheWaitAndTheLoopSleepsAgain) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    // Made after the bus and so destroyed before it, which ends the registry's thread first.
    Registry registry(bus->address);
    // The bridge may not start earlier, or its Embed would find no registry on the bus.
    ASSERT_TRUE(testkit::wait_for([&] { return registry.ready.load(); }));
    setenv("AT_SPI_BUS_ADDRESS", bus->address.c_str(), 1);
    setenv("VESKA_A11Y_DEBUG", "1", 1);
    Watch_Fake f;
    f.bus = &bus->daemon;
    App<S, M> app{.title = "reader", .update = upd_quit, .view = [](S&, Ui_Of<M>) {}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("VESKA_A11Y_DEBUG");
    ASSERT_FALSE(f.watch_calls.empty()) << err;
    int fd = f.watch_calls[0].first;
    EXPECT_TRUE(f.watch_calls[0].second) << "the bridge's descriptor joins the wait at start-up";
    // Exactly one join and one leave: a third call would mean the descriptor was added again or
    // withdrawn twice.
    ASSERT_EQ(f.watch_calls.size(), 2u) << err;
    EXPECT_EQ(f.watch_calls[1], std::make_pair(fd, false)) << "and leaves it when the bus goes away";
    EXPECT_NE(err.find("veska/a11y: the accessibility bus went away\n"), std::string::npos) << err;
    // A closed socket stays readable, so a descriptor left in the wait would end every poll at
    // once and push this count up quickly.
    EXPECT_LE(f.woken_by_watched, 2) << "a dead descriptor must not end every wait";
    // Far below the 200 at which the fake gives up, so a loop that spins for a while and then
    // recovers fails as well.
    EXPECT_LE(f.pumps, 5) << "the loop sleeps again instead of spinning";
    EXPECT_FALSE(a11y_running());
}

}  // namespace

namespace {

// ---- what views ask of the desktop, and where layer surfaces lie ----

struct Ask_Fake : Fake {
    std::vector<std::string> calls;
    Ask_Fake() {
        // Written as text such as "inhibit 4 on", so that order, surface and direction are
        // compared together.
        b.inhibit_shortcuts = [](pf::Backend& b, pf::Surface s, bool on) {
            static_cast<Ask_Fake*>(static_cast<Fake*>(b.data))
                ->calls.push_back("inhibit " + std::to_string(unsigned(s)) + (on ? " on" : " off"));
        };
        b.keep_awake = [](pf::Backend& b, pf::Surface s, bool on) {
            static_cast<Ask_Fake*>(static_cast<Fake*>(b.data))
                ->calls.push_back("awake " + std::to_string(unsigned(s)) + (on ? " on" : " off"));
        };
    }
};

TEST(Run_Requests, ChordCaptureAndKeepAwakeAreSentWhenTheyChangeOnly) {
    Ask_Fake f;
    App_Core app;
    Runtime rt;
    rt.app = &app;
    rt.backend = &f.b;
    auto sc = std::make_unique<Surface_Ctx>();
    sc->surface = pf::Surface(4);
    sc->ui = std::make_unique<Ui>();
    // The reference stays good after the context is moved into the runtime, because only the
    // owning pointer moves.
    Ui& ui = *sc->ui;
    rt.surfaces.push_back(std::move(sc));
    // One build as the runtime sees it: beginning the view drops the asks of the last build, the
    // view asks again for what it still wants, and the runtime compares that with what it sent
    // before. An ask that is not repeated is thereby withdrawn.
    auto build = [&](bool capture, bool awake) {
        input_view_begin(ui);
        if (capture) capture_chords(ui, handler_msg<Chord>(M{}));
        if (awake) keep_awake(ui);
        platform_requests(rt);
    };
    build(false, false);
    EXPECT_TRUE(f.calls.empty()) << "nothing asked, nothing sent";
    build(true, true);
    build(true, true);
    build(true, false);
    build(false, false);
    // The first build sends both. The second repeats them and sends nothing, the third drops only
    // the keep-awake, and the last drops the chord capture.
    EXPECT_EQ(f.calls, (Strings{"inhibit 4 on", "awake 4 on", "awake 4 off", "inhibit 4 off"}));
    f.calls.clear();
    f.b.keep_awake = nullptr;
    build(false, true);
    build(false, true);
    EXPECT_TRUE(f.calls.empty());
    // The flag follows the ask even though nothing could be called.
    EXPECT_TRUE(rt.surfaces[0]->keep_awake_sent) << "counted as sent: a backend without it is not asked every turn";
}

TEST(Run_Requests, LayerSurfacesAreFoundOnTheirScreenByAnchorsAndMargins) {
    using E = pf::Edge;
    struct Case {
        const char* what;
        pf::Edges anchors;
        Rect want;
    };
    // The margins 1, 2, 3, 4 are top, right, bottom and left. At the bottom, y is 500 - 3 - 30 =
    // 467. On the right, x is 1000 - 2 - 100 = 898, and with no vertical anchor y is centred at
    // (500 - 30) / 2 = 235. Without anchors x is (1000 - 100) / 2 = 450 and the margins do not
    // count.
    const Case cases[] = {
        {"top left", pf::Edges{E::Top, E::Left}, {4, 1, 100, 30}},
        {"left and right: by the left margin", pf::Edges{E::Left, E::Right, E::Bottom}, {4, 500 - 3 - 30, 100, 30}},
        {"right", pf::Edges{E::Right}, {1000 - 2 - 100, (500 - 30) * 0.5f, 100, 30}},
        {"no anchor: centred", pf::Edges{}, {450, 235, 100, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake f;
        App_Core app;
        Runtime rt;
        rt.app = &app;
        rt.backend = &f.b;
        rt.screens = {{"DP-1", "", {0, 0}, {1000, 500}, true}};
        // All surfaces get the same size, anchors and margins, so the kind and the screen alone
        // decide which of them is listed.
        auto add = [&](pf::Surface_Kind k, std::string output, std::uint64_t tag) {
            auto sc = std::make_unique<Surface_Ctx>();
            sc->ui = std::make_unique<Ui>();
            sc->platform_kind = k;
            sc->on_output = output;
            sc->size = {100, 30};
            sc->desc.tag = tag;
            sc->desc.layer.anchors = c.anchors;
            sc->desc.layer.margins = {1, 2, 3, 4};
            rt.surfaces.push_back(std::move(sc));
        };
        add(pf::Surface_Kind::Layer, "DP-1", 1);
        add(pf::Surface_Kind::Window, "DP-1", 2);   // not a layer
        add(pf::Surface_Kind::Layer, "HDMI-9", 3);  // on a screen not known
        add(pf::Surface_Kind::Layer, "", 4);        // on no screen yet
        layer_places(rt);
        // Of the four only the layer on the known screen remains; the tag below proves that it is
        // the right one.
        ASSERT_EQ(known_surfaces().size(), 1u);
        EXPECT_EQ(known_surfaces()[0].tag, 1u);
        EXPECT_EQ(known_surfaces()[0].rect, c.want);
        EXPECT_EQ(known_surfaces()[0].output, "DP-1");
    }
}

}  // namespace

}  // namespace run_startup_test
