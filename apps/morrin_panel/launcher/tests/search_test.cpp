// The launcher's results for a query over fixture apps, files and windows, and what running
// one does.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/launchsearch/search.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"

namespace mp = morrin_panel;

namespace {

// Builds a small app list by hand, in the shape the search expects: sorted by lowercase name, with
// an index from lowercase id to position.
appdb::App_List fixture_apps() {
    appdb::App_List l;
    auto add = [&](std::string name, std::string id, std::string exec) {
        appdb::App a;
        a.name = name;
        a.name_lower = launchsearch::lower(name);
        a.id = id;
        a.exec = exec;
        l.apps.push_back(std::move(a));
    };
    add("Calculator", "org.calc", "calc");
    add("Files", "org.files", "nautilus");
    add("Firefox", "firefox", "firefox %u");
    add("Fire Fighter", "org.fighter", "fighter");
    add("Foxit Reader", "foxit", "foxit");
    add("Terminal", "org.term", "term");
    add("Text Editor", "org.text", "edit");
    // The sort has to come before the index is filled, since it moves the apps and would leave the
    // stored positions pointing at others.
    std::ranges::sort(l.apps, {}, &appdb::App::name_lower);
    for (std::size_t i = 0; i < l.apps.size(); ++i) l.index[launchsearch::lower(l.apps[i].id)] = std::ptrdiff_t(i);
    return l;
}

// The last two arguments say whether the entry is a folder and how recent it is. Six names hold
// the word notes, one more than the search shows, so the ranking decides which is dropped.
std::vector<mp::Launcher_File> fixture_files() {
    std::vector<mp::Launcher_File> f;
    launchsearch::add_entry(f, "/home/u/Documents", true, 10);
    launchsearch::add_entry(f, "/home/u/Documents/report.pdf", false, 20);
    launchsearch::add_entry(f, "/home/u/Documents/my-notes.txt", false, 900);
    launchsearch::add_entry(f, "/home/u/Documents/notes.txt", false, 30);
    launchsearch::add_entry(f, "/home/u/notes-a", false, 40);
    launchsearch::add_entry(f, "/home/u/notes-b", false, 50);
    launchsearch::add_entry(f, "/srv/notes.md", false, 1);
    launchsearch::add_entry(f, "/home/u/Pictures/NOTES.png", false, 2);
    return f;
}

// Six windows of one app, ids 101 to 106, exceed the four that a search shows. The terminal's
// window matches notes by its title alone.
std::vector<mp::Window> fixture_windows() {
    std::vector<mp::Window> w;
    for (int i = 1; i <= 6; ++i) w.push_back({.id = 100 + i, .app_id = "firefox", .title = "Tab " + std::to_string(i)});
    w.push_back({.id = 200, .app_id = "org.term", .title = "notes — vim"});
    return w;
}

constexpr mp::Emoji_Row emoji[] = {{"😀", "grinning face"}, {"🐱", "cat face"}, {"🦊", "fox"}, {"🔥", "fire"}};

struct Fixture {
    appdb::App_List apps = fixture_apps();
    std::vector<mp::Launcher_File> files = fixture_files();
    std::vector<mp::Window> windows = fixture_windows();
    std::vector<std::string> recent;
    // The result points at this fixture's apps, so the fixture must outlive the search. Tests that
    // change recent call this again to pass the new list.
    mp::Search_Input input(bool web = true) {
        return {.apps = &apps, .recent = recent, .files = files, .windows = windows, .emoji = emoji,
                .web_search = web, .home = "/home/u"};
    }
};

// "Group: title, title | Group: …", the results as a user reads them.
std::string golden(const mp::Results& r) {
    std::string out;
    // Besides writing the text, this checks the layout of the groups: each starts where the
    // previous one ended, none is empty, and together they cover every hit. With counts of 1, 4
    // and 1 they must start at 0, 1 and 5.
    int covered = 0;
    for (const mp::Hit_Group& g : r.groups) {
        EXPECT_EQ(g.first, covered);
        EXPECT_GT(g.count, 0);
        covered += g.count;
        if (!out.empty()) out += " | ";
        out += std::string(g.title) + ":";
        for (int i = g.first; i < g.first + g.count; ++i) out += (i == g.first ? " " : ", ") + r.hits[std::size_t(i)].title;
    }
    EXPECT_EQ(std::size_t(covered), r.hits.size());
    return out;
}

TEST(PanelLauncherSearch, Goldens) {
    Fixture f;
    struct Case {
        const char* query;
        const char* want;
    };
    // Every word of a query has to occur, in any order: pdf rep finds report.pdf, and fire fox
    // finds Firefox but not Fire Fighter. Files match by name and not by path, so documents finds
    // the folder without what is in it. A leading colon searches emoji only and a leading > gives
    // only a command to run, both without the web row. That row otherwise closes the list and
    // repeats the query as typed.
    const Case cases[] = {
        {"", "Applications: Calculator, Files, Fire Fighter, Firefox, Foxit Reader, Terminal, Text Editor"},
        {":", "Emoji: grinning face, cat face, fox, fire"},
        {":  fa", "Emoji: grinning face, cat face"},
        {">ls -l", "Run Command: ls -l"},
        {">   ", ""},
        {"fire fox", "Applications: Firefox | Open Windows: Tab 1, Tab 2, Tab 3, Tab 4 | Web Search: Search the web "
                     "for \"fire fox\""},
        {"FIRE", "Applications: Fire Fighter, Firefox | Open Windows: Tab 1, Tab 2, Tab 3, Tab 4 | Emoji: fire | "
                 "Web Search: Search the web for \"FIRE\""},
        {"pdf rep", "Files & Folders: report.pdf | Web Search: Search the web for \"pdf rep\""},
        {"documents", "Files & Folders: Documents | Web Search: Search the web for \"documents\""},
        // Names starting with the word first, then the newest: my-notes.txt, newest of all, is left out.
        {"notes", "Files & Folders: notes-b, notes-a, notes.txt, NOTES.png, notes.md | Open Windows: notes — vim | "
                  "Web Search: Search the web for \"notes\""},
        {"2+2", "Calculator: 4 | Web Search: Search the web for \"2+2\""},
        // Two bytes: no emoji, though "cat face" holds them.
        {"ca", "Applications: Calculator | System: Display Settings, Notification Settings, Region & Language "
               "Settings, Default Applications | Web Search: Search the web for \"ca\""},
        {"reboot", "System: Reboot | Web Search: Search the web for \"reboot\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(golden(mp::refilter(c.query, f.input())), c.want);
    }
    // Nothing matches here, so turning the web search off leaves no groups at all.
    EXPECT_EQ(golden(mp::refilter("zzzz nothing", f.input(false))), "");
    EXPECT_EQ(golden(mp::refilter("zzzz nothing", f.input())), "Web Search: Search the web for \"zzzz nothing\"");
}

TEST(PanelLauncherSearch, HitFields) {
    Fixture f;
    mp::Results r = mp::refilter("pdf rep", f.input());
    ASSERT_GE(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].kind, mp::Hit_Kind::File);
    // The subtitle shortens the home folder to ~ for reading, while text keeps the full path that
    // is opened later.
    EXPECT_EQ(r.hits[0].subtitle, "~/Documents/report.pdf");
    EXPECT_EQ(r.hits[0].text, "/home/u/Documents/report.pdf");
    EXPECT_EQ(r.hits[0].glyph, "\uF1C1");
    EXPECT_EQ(r.groups[0].glyph, "\uF07B");

    r = mp::refilter("firefox", f.input());
    ASSERT_EQ(r.hits[0].kind, mp::Hit_Kind::App);
    // A hit refers to its app by position in the sorted list, so it is only valid together with
    // the list that was searched.
    EXPECT_EQ(f.apps.apps[std::size_t(r.hits[0].app)].id, "firefox");
    EXPECT_EQ(r.hits[0].subtitle, "firefox");
    auto win = std::ranges::find(r.hits, mp::Hit_Kind::Window, &mp::Hit::kind);
    ASSERT_NE(win, r.hits.end());
    // Windows keep the order they were given in, so the first hit is the first of the six.
    EXPECT_EQ(win->window, 101);
    EXPECT_EQ(win->subtitle, "firefox");

    r = mp::refilter("display", f.input());
    // A row that opens a settings page carries the page's name and leaves action at 0.
    EXPECT_EQ(r.hits[0].page, "display");
    EXPECT_EQ(r.hits[0].action, 0);

    // The ending of the name picks the glyph, a name without one gets a general glyph, and a
    // folder gets the folder glyph whatever its name ends in.
    EXPECT_EQ(mp::file_glyph("a.tar.gz", false), "\uF1C6");
    EXPECT_EQ(mp::file_glyph("makefile", false), "\uF15B");
    EXPECT_EQ(mp::file_glyph("x.png", true), "\uF07B");
    // Adding or removing a system row means changing this count too.
    EXPECT_EQ(mp::system_rows().size(), 28u);
}

TEST(PanelLauncherSearch, RecentFirst) {
    Fixture f;
    // Eight recent ids, the first three not installed: the last five show in Recent.
    f.recent = {"gone.a", "gone.b", "gone.c", "org.text", "org.term", "foxit", "firefox", "org.files"};
    mp::Results r = mp::refilter("", f.input());
    // Cuts the text at the first separator, so that only the Recent group is compared.
    EXPECT_EQ(golden(r).substr(0, golden(r).find(" | ")),
              "Recent: Text Editor, Terminal, Foxit Reader, Firefox, Files");
    EXPECT_EQ(r.hits[0].subtitle, "Recently used");
    // Seven installed recent ids: six show.
    f.recent = {"org.text", "org.term", "foxit", "firefox", "org.files", "org.fighter", "org.calc"};
    r = mp::refilter("", f.input());
    EXPECT_EQ(r.groups[0].count, 6);
    // Apps shown as recent are still listed among all the applications, so this group keeps all
    // seven.
    EXPECT_EQ(r.groups[1].count, 7);

    // A recent app ranks before the alphabetical order; at most five apps.
    f.recent = {"org.term"};
    // Six apps have an e in their name. Terminal moves to the front for being recent, the others
    // follow by name, and Text Editor falls off as the sixth.
    r = mp::refilter("e", f.input(false));
    ASSERT_EQ(r.groups[0].title, "Applications");
    EXPECT_EQ(golden(r).substr(0, golden(r).find(" | ")),
              "Applications: Terminal, Files, Fire Fighter, Firefox, Foxit Reader");
}

TEST(PanelLauncherSearch, Selection) {
    // A selection past the end moves to the last hit, so 7 of 3 becomes 2. With no hits it is 0,
    // which points at nothing, so the list still has to be checked before use.
    EXPECT_EQ(mp::clamp_selection(7, 3), 2);
    EXPECT_EQ(mp::clamp_selection(7, 0), 0);
    EXPECT_EQ(mp::clamp_selection(1, 3), 1);
}

TEST(PanelLauncherActions, RunHit) {
    mp::Launcher_Settings s;
    // Runs a hit against a list of three apps and returns its shell lines. Any other kind of run
    // fails the check and gives an empty list, so the test goes on without an exception.
    auto shell = [&](const mp::Hit& h) {
        auto run = mp::hit_run(h, s, 3);
        EXPECT_TRUE(std::holds_alternative<mp::Run_Shell>(run));
        return std::holds_alternative<mp::Run_Shell>(run) ? std::get<mp::Run_Shell>(run).lines
                                                          : std::vector<std::string>{};
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(shell({.kind = mp::Hit_Kind::File, .text = "/home/u/it's here.pdf"}),
              L{"xdg-open '/home/u/it'\\''s here.pdf'"});
    EXPECT_EQ(shell({.kind = mp::Hit_Kind::Calc, .text = "4"}),
              (L{"printf %s '4' | wl-copy", "notify-send -t 2500 'Copied to clipboard' '4'"}));
    // A typed command is passed on unquoted, since pipes and other shell syntax are meant to work.
    EXPECT_EQ(shell({.kind = mp::Hit_Kind::Command, .text = "ls -l | wc"}), L{"ls -l | wc"});
    EXPECT_EQ(shell({.kind = mp::Hit_Kind::Web, .text = "a b&c"}), L{"xdg-open 'https://duckduckgo.com/?q=a+b%26c'"});
    mp::Hit display{.kind = mp::Hit_Kind::System};
    display.page = "display";
    EXPECT_EQ(shell(display), L{"tanvo-settings --page='display'"});
    // With neither a page nor an action, a system hit opens the settings without a page argument.
    EXPECT_EQ(shell({.kind = mp::Hit_Kind::System}), L{"tanvo-settings"});

    mp::Hit app{.kind = mp::Hit_Kind::App};
    app.app = 2;
    EXPECT_EQ(std::get<mp::Run_Launch>(mp::hit_run(app, s, 3)).app, 2);
    // The index equals the number of apps, so it is one past the end and nothing is run. This
    // covers a list that has shrunk since the search.
    app.app = 3;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(mp::hit_run(app, s, 3)));
    mp::Hit reboot{.kind = mp::Hit_Kind::System};
    reboot.action = 4;
    auto p = std::get<mp::Run_Power>(mp::hit_run(reboot, s, 3));
    // Whether to ask first depends on the action: 4 does and 1 does not.
    EXPECT_TRUE(p.confirm);
    reboot.action = 1;
    EXPECT_FALSE(std::get<mp::Run_Power>(mp::hit_run(reboot, s, 3)).confirm);
}

// A custom page cannot break out of its shell word.
TEST(PanelLauncherActions, WebSearchUrl) {
    mp::Launcher_Settings s;
    s.search_engine = "custom";
    s.search_url = "https://find.example/?a=%s&b=%s";
    // Only the first %s takes the query; a second one is left as it stands.
    EXPECT_EQ(mp::web_search_url(s, "x y"), "https://find.example/?a=x+y&b=%s");
    s.search_url = "https://find.example/q/";
    // An address without %s gets the query appended. The letter is encoded byte by byte, and its
    // two bytes in UTF-8 give two escapes.
    EXPECT_EQ(mp::web_search_url(s, "ü"), "https://find.example/q/%C3%BC");
    s.search_url = "https://x/'; touch /tmp/owned; '%s";
    mp::Hit web{.kind = mp::Hit_Kind::Web, .text = "q"};
    auto lines = std::get<mp::Run_Shell>(mp::hit_run(web, s, 0)).lines;
    // Each apostrophe from the address is escaped, so the shell sees one argument and touch never
    // becomes a command of its own.
    EXPECT_EQ(lines, std::vector<std::string>{"xdg-open 'https://x/'\\''; touch /tmp/owned; '\\''q'"});
    s.search_engine = "Google";  // names are exact: another behaves as the default
    EXPECT_EQ(mp::web_search_url(s, "q"), "https://duckduckgo.com/?q=q");
    s.search_engine = "google";
    EXPECT_EQ(mp::web_search_url(s, "q"), "https://www.google.com/search?q=q");
}

TEST(PanelLauncherActions, RecentAndText) {
    std::vector<std::string> recent;
    // The newest goes to the front and the list is held at eight, so the ninth id pushes out app0
    // and leaves app1 last.
    for (int i = 0; i < 9; ++i) mp::remember_recent(recent, "app" + std::to_string(i));
    EXPECT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front(), "app8");
    EXPECT_EQ(recent.back(), "app1");
    // An id already in the list moves to the front instead of being added twice, so the size stays
    // at eight.
    mp::remember_recent(recent, "app4");
    EXPECT_EQ(recent.front(), "app4");
    EXPECT_EQ(std::ranges::count(recent, "app4"), 1);
    EXPECT_EQ(recent.size(), 8u);
    mp::remember_recent(recent, "");
    EXPECT_EQ(recent.front(), "app4");

    EXPECT_EQ(mp::open_place_line(2, "/home/u"), "xdg-open '/home/u/Downloads'");
    // An index without a place gives an empty line, which callers have to take as nothing to run.
    EXPECT_EQ(mp::open_place_line(4, "/home/u"), "");
    // The limit counts characters and not bytes: four of these letters take eight bytes yet fit a
    // limit of 4. The ellipsis comes on top of the limit.
    EXPECT_EQ(mp::ellipsize("ääääb", 4), "ääää…");
    EXPECT_EQ(mp::ellipsize("ääää", 4), "ääää");
    EXPECT_EQ(mp::ellipsize("x", 0), "…");
}

}  // namespace

// The launcher in the panel: a query typed key by key, Enter on the first result starting
// the app through tanvo-launch with its command as one word, the app remembered first.
#include <filesystem>
#include <fstream>

#include "apps/morrin_panel/core/msg.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

TEST(PanelLauncherRun, EnterLaunchesAndRemembers) {
    namespace fs = std::filesystem;
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    fs::create_directories(dir.path / ".local/share/applications");
    fs::create_directories(dir.path / "bin");
    fs::create_directories(dir.path / "Documents");
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "Documents/fox notes.txt") << "x";
    std::ofstream(dir.path / ".local/share/applications/firefox.desktop")
        << "[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox --name \"it's\" %u\n"
           "MimeType=text/html;x-scheme-handler/https;\n";
    std::ofstream(dir.path / ".local/share/applications/term.desktop")
        << "[Desktop Entry]\nType=Application\nName=Terminal\nExec=term\n";
    auto log = dir.path / "launched";
    for (const char* shim : {"tanvo-launch", "xdg-open"}) {
        // The script logs its name and an argument, closed by a bar. printf repeats its format for
        // further arguments, so a command split into two words would log two entries; a single one
        // proves that it arrived as one word.
        std::ofstream(dir.path / "bin" / shim) << "#!/bin/sh\nprintf '" << shim << ":%s|' \"$@\" >> '" << log.string()
                                               << "'\n";
        fs::permissions(dir.path / "bin" / shim, fs::perms::owner_all);
    }
    env.set("HOME", dir.path.string());
    env.set("XDG_CONFIG_HOME", (dir.path / "cfg").string());
    env.set("XDG_DATA_DIRS", (dir.path / "none").string());
    // The scripts' folder comes first so that they are found ahead of installed programs of the
    // same names. The old path stays behind it, as the shell and its tools are still needed.
    env.set("PATH", (dir.path / "bin").string() + ":" + std::getenv("PATH"));
    env.unset("TANVOSOCK");
    env.unset("TANVOSOCK_FALLBACK");
    // The launched program runs on its own, so its log is polled until it ends as expected. If the
    // wait runs out, the text read so far is returned and shows up in the failed comparison.
    auto read_log = [&](std::string_view until) {
        std::string got;
        testkit::wait_for([&] {
            std::ifstream f(log);
            got.assign(std::istreambuf_iterator<char>(f), {});
            return got.ends_with(until);
        });
        return got;
    };

    mp::Panel p;
    // One remembered app is enough for the Recent group to come first on opening.
    p.recent = {"term"};
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Open});
    ASSERT_TRUE(p.launcher_open);
    EXPECT_NE(p.launcher.files.scan_ms, 0) << "the first opening lists the files";
    ASSERT_GE(p.launcher.results.groups.size(), 2u);
    EXPECT_EQ(p.launcher.results.groups[0].title, "Recent");
    // Sent one character at a time, as a keyboard would, so the results are those after the last
    // key.
    for (char c : std::string("fire fox")) mp::launcher_type(p, std::string(1, c));
    EXPECT_EQ(p.launcher.query, "fire fox");
    ASSERT_FALSE(p.launcher.results.hits.empty());
    EXPECT_EQ(p.launcher.results.hits[0].title, "Firefox");
    EXPECT_TRUE(mp::launcher_key(p, mp::Launcher_Key::Enter));
    EXPECT_FALSE(p.launcher_open);
    std::string got = read_log("|");
    // The field code %u is dropped because no address is passed, while the quotes inside the
    // command survive.
    EXPECT_EQ(got, "tanvo-launch:firefox --name \"it's\"|");
    EXPECT_EQ(p.recent, (std::vector<std::string>{"firefox", "term"}));
    EXPECT_TRUE(fs::exists(dir.path / "cfg/tanvo/config.json")) << "the recent list is saved";

    // The web search opens its quoted address; the selection moves with Down.
    fs::remove(log);
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Open});
    EXPECT_EQ(p.launcher.results.groups[0].title, "Recent");
    EXPECT_EQ(p.launcher.results.hits[0].title, "Firefox") << "the newest first";
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Query, .name = "a b&c'"});
    // The web row is the last hit, so its index is the size less one.
    int web = int(p.launcher.results.hits.size()) - 1;
    ASSERT_EQ(p.launcher.results.hits[std::size_t(web)].kind, mp::Hit_Kind::Web);
    // Three presses more than needed show that the selection stops at the last hit instead of
    // wrapping round.
    for (int i = 0; i < web + 3; ++i) mp::launcher_key(p, mp::Launcher_Key::Down);
    EXPECT_EQ(p.launcher.sel, web);
    mp::launcher_key(p, mp::Launcher_Key::Enter);
    // The shell has taken the quotes away by now. The space became a plus, and the ampersand and
    // the apostrophe were escaped.
    EXPECT_EQ(read_log("|"), "xdg-open:https://duckduckgo.com/?q=a+b%26c%27|");

    // Without a browser the search says so, and nothing is run.
    fs::remove(dir.path / ".local/share/applications/firefox.desktop");
    appdb::scan_apps(false);
    fs::remove(log);
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Open});
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Query, .name = "weather"});
    const int last = int(p.launcher.results.hits.size()) - 1;
    ASSERT_EQ(p.launcher.results.hits[std::size_t(last)].kind, mp::Hit_Kind::Web);
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Run, .num = last});
    EXPECT_FALSE(p.launcher_open);
    ASSERT_FALSE(p.notif.history.empty());
    EXPECT_EQ(p.notif.history.back().summary, "No web browser to search with");
    EXPECT_TRUE(p.notif.history.back().own);
    // The log was removed beforehand, so its absence shows that no script ran.
    EXPECT_FALSE(fs::exists(log)) << "xdg-open was not run";

    // Escape closes; a run past the results does nothing and leaves it open.
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Open});
    // The size of the list is the first index past the end, the closest one that must be refused.
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Run, .num = int(p.launcher.results.hits.size())});
    EXPECT_TRUE(p.launcher_open);
    // Typing also takes several characters at once, and Backspace then removes just the last.
    mp::launcher_type(p, "fox");
    mp::launcher_key(p, mp::Launcher_Key::Backspace);
    EXPECT_EQ(p.launcher.query, "fo");
    mp::launcher_key(p, mp::Launcher_Key::Escape);
    EXPECT_FALSE(p.launcher_open);
    appdb::scan_apps(false);
}

}  // namespace
