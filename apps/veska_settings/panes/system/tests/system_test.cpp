// The System pane: what the machine's commands print read into the pane's record, the read
// loop (one read at a time, the whole machine once per entry), the changes reaching
// python3-dbusmock's timedated through a recording pkexec, and the weather place found
// through curl against canned services on 127.0.0.1 and written to weather.conf.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "apps/json/json.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "testkit/services.hpp"

namespace system_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed
// comparison. Tests that care whether a file exists ask fs::exists instead.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes the file at the end of its statement, before it is made executable
// (mode 755) and before anything can run it. An existing script of that name is replaced.
void script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
}

// ---- reading the machine ----

TEST(System, CommandOutputsRead) {
    // LANG is found wherever it stands in the list, with entries parted by a comma with or without
    // a blank, and its value is trimmed. "n/a" and empty output both give an empty language.
    EXPECT_EQ(language_of_status("   System Locale: LANG=de_AT.UTF-8, LC_TIME=en_GB.UTF-8\n    VC Keymap: us\n"),
              "de_AT.UTF-8");
    EXPECT_EQ(language_of_status("System Locale: LC_TIME=en_GB.UTF-8,LANG= fr_FR.UTF-8 \n"), "fr_FR.UTF-8");
    EXPECT_EQ(language_of_status("System Locale: n/a\n"), "");
    EXPECT_EQ(language_of_status(""), "");

    System t;
    // The line without a key and the line without an equals sign are passed over.
    time_of_show("Timezone=Europe/London\nLocalRTC=no\nNTP=Yes\n=x\nbroken\n", t);
    EXPECT_EQ(t.zone, "Europe/London");
    EXPECT_FALSE(t.ntp) << "only \"yes\" is on";
    // This output has no Timezone line, and the zone from the call before is gone: time_of_show
    // sets both fields anew instead of keeping what it doesn't find.
    time_of_show("NTP=yes\n", t);
    EXPECT_TRUE(t.ntp);
    EXPECT_EQ(t.zone, "");

    // Only the bare C is dropped, not C.UTF-8. The charset may be in lower case, as in
    // sv_SE.utf-8, while en_US without one, the empty line and the padded de_DE.utf8 are left out.
    EXPECT_EQ(locales_of_list("C.UTF-8\nen_US.UTF-8\nen_US\nPOSIX\nC\n\n de_DE.utf8 \nsv_SE.utf-8\n"),
              (std::vector<std::string>{"C.UTF-8", "en_US.UTF-8", "sv_SE.utf-8"}));

    // The vendor loses its ", Inc." and its bracketed short name. The model is what stands in
    // brackets, cut at the first slash, so "6600/6600 XT/6600M" ends as "6600". The last line
    // lacks a third quoted field and adds nothing.
    EXPECT_EQ(
        graphics_of_lspci("00:02.0 \"VGA compatible controller\" \"Advanced Micro Devices, Inc. [AMD/ATI]\" "
                          "\"Navi 23 [Radeon RX 6600/6600 XT/6600M]\" -rc7 \"x\" \"y\"\n"
                          "01:00.0 \"3D controller\" \"NVIDIA Corporation\" \"GA107M [GeForce RTX 3050 Mobile]\"\n"
                          "02:00.0 \"3D controller\" \"Only two\"\n"),
        "Advanced Micro Devices Radeon RX 6600 · NVIDIA Corporation GeForce RTX 3050 Mobile");

    // 16012345 kB is about 15.27 when divided by 1024 twice, yet 16 is expected, so dividing that
    // way and rounding to the nearest would fail here.
    EXPECT_EQ(memory_of_meminfo("MemTotal:       16012345 kB\nMemFree: 1 kB\n"), "16 GB");
    EXPECT_EQ(memory_of_meminfo("MemTotal:\n"), "");
    EXPECT_EQ(memory_of_meminfo("MemTotal:   lots kB\n"), "");

    std::vector<About_Fact> facts;
    // A value of blanks only adds no fact at all, title included.
    about_add(facts, "Version", "  \n");
    about_add(facts, "Linux", " Linux 6.12 \n");
    EXPECT_EQ(facts, (std::vector<About_Fact>{{"Linux", "Linux 6.12"}}));
    EXPECT_EQ(about_text({{"This desktop", "Tanvo OS"}, {"Linux", "Linux 6.12"}}),
              "This desktop: Tanvo OS\nLinux: Linux 6.12\n");
}

// A zone keeps its last segment with underscores as blanks. A locale loses its charset, and codes
// without a known name stay as they are: "xx_YY" becomes "xx (YY)". With nothing before the dot,
// the text comes back whole.
TEST(System, Labels) {
    struct Case {
        const char *in, *want;
        bool zone;
    } cases[] = {
        {"America/Argentina/Buenos_Aires", "Buenos Aires", true},
        {"UTC", "UTC", true},
        {"Etc/GMT+5", "GMT+5", true},
        {"en_GB.UTF-8", "English (United Kingdom)", false},
        {"pt_BR.UTF-8", "Portuguese (Brazil)", false},
        {"de_AT.UTF-8", "German (Austria)", false},
        {"eo.UTF-8", "eo", false},
        {"C.UTF-8", "C", false},
        {"xx_YY.UTF-8", "xx (YY)", false},
        {"fr", "French", false},
        {".UTF-8", ".UTF-8", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.zone ? zone_label(c.in) : language_label(c.in), c.want) << c.in;
}

// ---- the read loop and the choosers ----

Msg read_msg(System snap, int gen, bool whole) {
    // Packs a record as the read job's answer, so a test can play the job's part and choose the
    // generation and whether the read was whole.
    return Msg{Sys_Read{carry(std::move(snap)), gen, whole}};
}

// The result of a whole read. The order of the lists matters to the chooser tests, which pick by
// position: the three European zones stand at 1 to 3 here but at 0 to 2 once filtered.
System machine() {
    System m;
    m.read = true;
    m.language = "en_GB.UTF-8";
    m.languages = {"de_DE.UTF-8", "en_GB.UTF-8", "en_US.UTF-8"};
    m.zone = "Europe/London";
    m.zones = {"America/New_York", "Europe/London", "Europe/Paris", "Europe/Zurich", "America/Argentina/Buenos_Aires"};
    m.now = "Tuesday 17 December 2024, 20:45";
    m.about = {{"This desktop", "Tanvo OS"}};
    return m;
}

// No job runs here. The test hands update the messages itself and compares the text of the command
// that comes back, so each step of the loop can be held still.
TEST(System, OneReadAtATimeAndTheNextFromIt) {
    State s;
    s.pane = Pane::System;
    EXPECT_EQ(spent(system_start(s)), "job system_read_job");
    // Taken after system_start, since polls and answers must carry the current generation to
    // count.
    int gen = s.system.system.gen;
    EXPECT_EQ(spent(update(s, Msg{Sys_Poll{gen}})), "none") << "a read is under way";
    // The answer, not a fixed timer, schedules the next poll. That is why a slow read can't pile
    // up others behind it.
    EXPECT_EQ(spent(update(s, read_msg(machine(), gen, true))), "delay 1000 Sys_Poll{" + std::to_string(gen) + "}");
    EXPECT_EQ(spent(update(s, Msg{Sys_Poll{gen}})), "job system_read_job");
    EXPECT_EQ(spent(update(s, Msg{Sys_Poll{gen}})), "none");

    // A tick's read brings the clock, the zone and network time, and keeps the lists.
    System tick;
    // Only these three fields are filled. The language and the lists in this record are empty, so
    // copying it over whole would wipe them from the pane.
    tick.now = "Tuesday 17 December 2024, 20:46";
    tick.zone = "Europe/Paris";
    tick.ntp = true;
    update(s, read_msg(std::move(tick), gen, false));
    const System& sys = s.system.system;
    EXPECT_EQ(sys.now, "Tuesday 17 December 2024, 20:46");
    EXPECT_EQ(sys.zone, "Europe/Paris");
    EXPECT_TRUE(sys.ntp);
    EXPECT_EQ(sys.language, "en_GB.UTF-8");
    EXPECT_EQ(sys.zones.size(), 5u);

    // After a change the next read is a whole one again.
    update(s, Msg{Sys_Asked{}});
    // The request for a whole read waits in the flag until the next poll starts a read, which uses
    // it up.
    EXPECT_TRUE(s.system.sys_whole_next);
    (void)update(s, Msg{Sys_Poll{gen}});
    EXPECT_FALSE(s.system.sys_whole_next);

    // A stale read changes nothing; another pane shown ends the loop.
    EXPECT_EQ(spent(update(s, read_msg(System{}, gen - 1, true))), "none");
    EXPECT_EQ(sys.now, "Tuesday 17 December 2024, 20:46");
    s.pane = Pane::Sound;
    // The generation is the right one here. It is the other pane that stops the answer from
    // scheduling a poll, and the poll after it from starting a read.
    EXPECT_EQ(spent(update(s, read_msg(machine(), gen, false))), "none");
    EXPECT_EQ(spent(update(s, Msg{Sys_Poll{gen}})), "none");
}

TEST(System, ChoosersPickFromTheFilteredListAndStayOpenAcrossReads) {
    State s;
    s.pane = Pane::System;
    (void)system_start(s);
    int gen = s.system.system.gen;
    update(s, read_msg(machine(), gen, true));
    update(s, Msg{Sys_Zone{true}});
    // Setting the text stands for typing, which sends no message that changes the state.
    veska::text_set(s.system.sys_search_text, "europe/");
    update(s, read_msg(machine(), gen, true));
    EXPECT_TRUE(s.system.system.picking_zone) << "a read arriving keeps the chooser open";
    // Three zones match, at positions 0 to 2, so 3 is the first index out of range, though the
    // whole list of five has an item there.
    EXPECT_EQ(spent(update(s, Msg{Sys_Zone_Set{3}})), "none") << "past the filtered list";
    // The job is only named, never run, so the new zone checked next was set by update itself,
    // ahead of the machine's answer.
    EXPECT_EQ(spent(update(s, Msg{Sys_Zone_Set{2}})), "job system_ask_job");
    EXPECT_EQ(s.system.system.zone, "Europe/Zurich") << "index 2 of the filtered list, not of the whole";
    EXPECT_FALSE(s.system.system.picking_zone);

    update(s, Msg{Sys_Lang{true}});
    EXPECT_TRUE(veska::text_view(s.system.sys_search_text).empty()) << "opening empties the filter";
    // Capitals and the trailing blank don't matter to the filter: en_GB and en_US remain, and
    // index 1 is en_US. In the unfiltered list it would be en_GB.
    veska::text_set(s.system.sys_search_text, "EN ");
    EXPECT_EQ(spent(update(s, Msg{Sys_Lang_Set{1}})), "job system_ask_job");
    EXPECT_EQ(s.system.system.language, "en_US.UTF-8");
}

// The machine's side: timedated from python3-dbusmock's template on a stand-in system bus,
// and a pkexec that writes down what it runs and runs it without asking.
struct System_Bus : ::testing::Test {
    // Members are destroyed in reverse order, so the mock goes before the bus it speaks on, and
    // both go before this directory, which holds the mock's log.
    testkit::Temp_Dir dir{"system-bus"};
    std::optional<testkit::Dbus_Session> bus;
    std::optional<testkit::Process> timedated;
    std::optional<Env> address, path;
    fs::path pkexec_log = dir.path / "pkexec.log";

    // The order counts: the bus address and PATH are set before the wait at the end, which runs
    // timedatectl and has to reach the mock through both.
    void SetUp() override {
        auto b = testkit::start_dbus_system();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        address.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus->address);
        fs::create_directories(dir.path / "bin");
        // "$*" puts the whole command on one log line, while "$@" passes the arguments on with
        // their boundaries intact. Through exec the caller gets the command's own exit status.
        script(dir.path / "bin/pkexec", "printf '%s\\n' \"$*\" >> '" + pkexec_log.string() + "'\nexec \"$@\"\n");
        // timedatectl and localectl speak only on a machine booted with systemd: they are
        // shown one, through a /run of their own.
        for (const char* tool : {"timedatectl", "localectl"})
            script(dir.path / "bin" / tool,
                   std::string("exec bwrap --dev-bind / / --tmpfs /run --dir /run/systemd/system -- "
                               "/usr/bin/") +
                       tool + " \"$@\"\n");
        // The test's directory comes first, so its scripts are found before the installed tools.
        // The wrappers name /usr/bin in full and so don't call themselves.
        path.emplace("PATH", (dir.path / "bin").string() + ":" + std::getenv("PATH"));
        auto p = testkit::start_dbusmock({.address = bus->address,
                                          .system = true,
                                          .name = "org.freedesktop.timedate1",
                                          .tmpl = "timedated",
                                          .parameters = "{\"Timezone\": \"Europe/London\", \"NTP\": false}",
                                          .log = dir.path / "timedated.log"});
        ASSERT_TRUE(p) << p.error();
        timedated = std::move(*p);
        // A started process may not answer on the bus yet, so the test waits up to 20 seconds for
        // timedatectl to report a zone.
        ASSERT_TRUE(testkit::wait_for([] { return capture("timedatectl show").find("Timezone=") != std::string::npos; },
                                      std::chrono::milliseconds(20000)))
            << timedated->log_text();
    }
    // Returns the mock's record of calls to one method as JSON text, in which the tests look for
    // the argument.
    std::string calls(const std::string& method) {
        return capture(
            "busctl --system --json=short call org.freedesktop.timedate1 /org/freedesktop/timedate1 "
            "org.freedesktop.DBus.Mock GetMethodCalls s " +
            method);
    }
};

// Here the jobs really run. settle waits for them, so the zone change is finished before network
// time is switched, and the log can be compared as a whole, order included.
TEST_F(System_Bus, ZoneAndNetworkTimeReachTimedated) {
    State s;
    s.pane = Pane::System;
    Runtime rt(s, update);
    rt.run(system_start(s));
    ASSERT_TRUE(rt.settle());
    const System& sys = s.system.system;
    EXPECT_TRUE(sys.read);
    EXPECT_EQ(sys.zone, "Europe/London");
    EXPECT_FALSE(sys.ntp);

    // Replaces whatever zones this machine lists, so that "paris" leaves one match and index 0 is
    // known.
    s.system.system.zones = {"Europe/London", "Europe/Paris"};
    rt.send(Msg{Sys_Zone{true}});
    veska::text_set(s.system.sys_search_text, "paris");
    rt.send(Msg{Sys_Zone_Set{0}});
    ASSERT_TRUE(rt.settle());
    rt.send(Msg{Sys_Ntp{true}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(slurp(pkexec_log), "timedatectl set-timezone Europe/Paris\ntimedatectl set-ntp true\n");
    // The log proves which command was run; the mock's record proves that it arrived with that
    // value.
    EXPECT_NE(calls("SetTimezone").find("\"Europe/Paris\""), std::string::npos) << calls("SetTimezone");
    EXPECT_NE(calls("SetNTP").find("true"), std::string::npos) << calls("SetNTP");

    // The next tick reads the machine whole again and shows what it took.
    for (auto& d : rt.delays) rt.send_box(d.msg);
    rt.delays.clear();
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(sys.zone, "Europe/Paris");
    EXPECT_TRUE(sys.ntp);
}

TEST_F(System_Bus, ASlowMachineHasOneReadInFlight) {
    // localectl answering after 3 s, as a locale1 that is slow to start would.
    script(dir.path / "bin/localectl", "printf x >> '" + (dir.path / "reads").string() +
                                           "'\ncase \"$1\" in status) sleep 3; echo '   System Locale: "
                                           "LANG=en_GB.UTF-8';; *) echo en_GB.UTF-8;; esac\n");
    State s;
    s.pane = Pane::System;
    Runtime rt(s, update);
    rt.run(system_start(s));
    // The loop lasts 2.5 seconds and the status call sleeps for 3, so the first read is still out
    // for all the polls sent here.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        rt.drain();
        rt.now_ms += 1000;  // seconds go by on the loop's clock
        for (auto& d : rt.delays) rt.send_box(d.msg);
        rt.delays.clear();
        // The script also writes an x for each call before it sleeps, so a second read started in
        // this loop would show in the count at the end as well.
        EXPECT_LE(rt.jobs.size(), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.system.system.language, "en_GB.UTF-8");
    EXPECT_EQ(slurp(dir.path / "reads"), "xx") << "localectl status and list-locales, once";
    EXPECT_EQ(s.system.system.languages, std::vector<std::string>{"en_GB.UTF-8"});
}

// ---- the weather place ----

struct Places : ::testing::Test {
    // Fixture for searches that go through real requests to a local server. serve has to come
    // first in a test, since it sets both the services' address and the directory the settings are
    // written to.
    testkit::Temp_Dir dir{"places"};
    Config_Dir c;
    std::optional<testkit::Process> server;
    std::optional<Env> url;
    State s;
    fs::path log = dir.path / "requests";

    // The server reports its port through a file, so the test waits for that file before building
    // the address. A mode is passed on as one more argument, and an empty one adds none.
    void serve(const std::string& mode = {}) {
        std::vector<std::string> argv{"python3",
                                      (testkit::source_dir() / "apps/veska_settings/panes/system/tests/places_server.py").string(),
                                      (dir.path / "port").string(), log.string()};
        if (!mode.empty()) argv.push_back(mode);
        auto p = testkit::spawn(argv, {.log = dir.path / "server.log"});
        ASSERT_TRUE(p) << p.error();
        server = std::move(*p);
        ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(dir.path / "port"); })) << server->log_text();
        url.emplace("TANVO_PLACES_URL", "http://127.0.0.1:" + slurp(dir.path / "port"));
        s.conf_dir = c.tanvo().string();
    }
    // Types the place and waits for the search's answer.
    void find(Runtime& rt, std::string_view typed, Msg m = Msg{Wx_Search{}}) {
        // The message can be swapped, so "Where am I?" takes the same path as a typed search.
        veska::text_set(s.system.wx_search_text, typed);
        rt.send(m);
        ASSERT_TRUE(rt.settle());
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const Wx_Hit& h : s.system.wx_hits) out.push_back(h.label);
        return out;
    }
};

TEST_F(Places, SearchWithACountryHint) {
    serve();
    Runtime rt(s, update);
    rt.send(Msg{Wx_Pick{true}});
    // The outer blanks are dropped and the whole text is asked for first. Then the last word is
    // split off as a country hint and "york" is asked for alone. The hint widens to "united
    // kingdom", which puts the English York first.
    find(rt, "  york uk ");
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"York — England, United Kingdom", "York — Pennsylvania, United States",
                                        "York — Western Australia, Australia"}));
    EXPECT_EQ(slurp(log),
              "127.0.0.1 /v1/search?name=york%20uk&count=8&language=en&format=json\n"
              "127.0.0.1 /v1/search?name=york&count=8&language=en&format=json\n");
    EXPECT_FALSE(s.system.wx_busy);

    // Choosing a hit does three things at once: it closes the dialog, turns the weather on, which
    // it wasn't before, and writes the file.
    rt.send(Msg{Wx_Choose{0}});
    EXPECT_FALSE(s.system.wx_picking);
    EXPECT_EQ(slurp(c.tanvo() / "weather.conf"),
              "weather = true\nweather_place = York\nweather_lat = 53.9576\nweather_long = -1.0827\n"
              "weather_unit = c\nweather_wind = kmh\n");
    // Each switch saves the whole file again, so the place has to survive both writes.
    rt.send(Msg{Wx_Units{true}});
    rt.send(Msg{Wx_Wind{true}});
    EXPECT_EQ(slurp(c.tanvo() / "weather.conf"),
              "weather = true\nweather_place = York\nweather_lat = 53.9576\nweather_long = -1.0827\n"
              "weather_unit = f\nweather_wind = mph\n");
}

TEST_F(Places, NothingFoundAndTheNameEncoded) {
    serve();
    Runtime rt(s, update);
    find(rt, "Ouagadougou");
    EXPECT_TRUE(s.system.wx_hits.empty());
    EXPECT_EQ(s.system.wx_note,
              "Nothing found for that: try the town and its country (\"york uk\"), or check you're online.");
    // The command is held back instead of run, which keeps the first search pending while the
    // second is tried. Running it afterwards must clear the busy state.
    Cmd first = update(s, Msg{Wx_Search{}});
    EXPECT_EQ(text(first), "job weather_search_job");
    EXPECT_EQ(spent(update(s, Msg{Wx_Search{}})), "none") << "a second search while the first runs";
    rt.run(std::move(first));
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(s.system.wx_busy);
    veska::text_set(s.system.wx_search_text, "   ");
    EXPECT_EQ(spent(update(s, Msg{Wx_Search{}})), "none") << "blanks only";

    // A name with an apostrophe and blanks goes percent-encoded; a line break in an answer
    // doesn't become a key of its own.
    fs::remove(log);
    find(rt, "St John's Wood");
    // One request only: the full name was found, so "Wood" isn't split off as a hint.
    EXPECT_EQ(slurp(log), "127.0.0.1 /v1/search?name=St%20John%27s%20Wood&count=8&language=en&format=json\n");
    ASSERT_EQ(s.system.wx_hits.size(), 1u);
    rt.send(Msg{Wx_Choose{0}});
    std::string conf = slurp(c.tanvo() / "weather.conf");
    EXPECT_NE(conf.find("weather_place = St John's weather = true\n"), std::string::npos) << conf;
    // Six keys, six lines. The break inside the canned name was written as a blank, so its
    // "weather = true" stays part of the place's value.
    EXPECT_EQ(std::count(conf.begin(), conf.end(), '\n'), 6);
}

TEST_F(Places, WhereAmI) {
    serve();
    Runtime rt(s, update);
    // Locating works with an empty search text, unlike Wx_Search, which does nothing for blanks.
    find(rt, "", Msg{Wx_Locate{}});
    EXPECT_EQ(labels(), std::vector<std::string>{"Leeds — England, United Kingdom"});
    EXPECT_EQ(s.system.wx_hits[0].lat, "53.7965");
}

// In this mode the first service's answer names no city, so the second is asked. The log shows
// that order, and the label ends in the country code "GB" instead of the country's name.
TEST_F(Places, WhereAmIFromTheSecondService) {
    serve("no-city");
    Runtime rt(s, update);
    find(rt, "", Msg{Wx_Locate{}});
    EXPECT_EQ(labels(), std::vector<std::string>{"Bradford — England, GB"});
    EXPECT_EQ(s.system.wx_hits[0].lon, "-1.7521");
    EXPECT_EQ(slurp(log), "127.0.0.1 /json/\n127.0.0.1 /json\n");
    // The second service gives both coordinates in one text, "lat,lon". Without the comma, or with
    // nothing before it, there is no hit, even though a city is named.
    EXPECT_TRUE(weather_ip_hits(R"({"city": "X", "loc": "53.1"})", true).empty());
    EXPECT_TRUE(weather_ip_hits(R"({"city": "X", "loc": ",53.1"})", true).empty());
}

TEST(Weather, ThePlaceAndTheToggle) {
    Config_Dir c;
    State s;
    s.conf_dir = c.tanvo().string();
    System_Pane& w = s.system;
    // A latitude just past the limit of 90, so text is present but isn't a valid place.
    w.wx_lat = "91.0", w.wx_long = "10";
    update(s, Msg{Wx_On{true}});
    EXPECT_TRUE(w.wx_picking) << "turning on without a place opens the dialog";
    EXPECT_FALSE(w.wx_on);
    EXPECT_FALSE(fs::exists(c.tanvo() / "weather.conf"));
    update(s, Msg{Wx_Pick{false}});
    EXPECT_FALSE(w.wx_on);
    // Sets the flag behind update's back, to check that saving tests the place itself and doesn't
    // rely on the toggle having refused.
    w.wx_on = true;
    update(s, Msg{Wx_Units{false}});
    EXPECT_NE(slurp(c.tanvo() / "weather.conf").find("weather = false\n"), std::string::npos)
        << "never true without a valid place";
    // The limits themselves are valid, 90 and 180 with either sign. "nan" can be read as a number
    // but still isn't a place.
    for (auto [lat, lon, valid] : {std::tuple{"90", "-180", true},
                                   {"-90.0", "180.0", true},
                                   {"x", "1", false},
                                   {"", "1", false},
                                   {"1", "180.5", false},
                                   {"nan", "1", false}})
        EXPECT_EQ(weather_place_valid(lat, lon), valid) << lat << "," << lon;
    // Hints are matched without regard to case, and one with no wider form, such as "ch", comes
    // back unchanged.
    EXPECT_EQ(weather_hint("USA"), "united states");
    EXPECT_EQ(weather_hint("Aus"), "australia");
    EXPECT_EQ(weather_hint("ch"), "ch");
}

TEST(Weather, ReadAtStartFromEitherFile) {
    Config_Dir c;
    // A weather.conf of blank lines counts as no settings, so the values come from panel.conf.
    c.write("weather.conf", "\n  \n");
    c.write("panel.conf",
            "weather = on\nweather_lat = 48.8566\nweather_long = 2.3522\nweather_place = Paris\n"
            "weather_unit = fahrenheit\nclock = 24h\n");
    State s = init();
    // "on" and "fahrenheit" are understood when read, but saving writes the pane's own spellings,
    // "true" and "f".
    EXPECT_TRUE(s.system.wx_on && s.system.wx_fahrenheit);
    EXPECT_EQ(s.system.wx_place, "Paris");
    weather_save(s);
    // The save goes to weather.conf and holds the weather keys only: "clock" from panel.conf isn't
    // carried over, and the wind unit, which wasn't given, is written as its default.
    EXPECT_EQ(slurp(c.tanvo() / "weather.conf"),
              "weather = true\nweather_place = Paris\nweather_lat = 48.8566\nweather_long = 2.3522\n"
              "weather_unit = f\nweather_wind = kmh\n");
}

}  // namespace

}  // namespace system_test
