// The launcher's results, its update step, its settings file and its indexes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/launchsearch/files.hpp"
#include "apps/launchsearch/settings.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/comp_jobs.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/launcher/launcher.hpp"
#include "apps/tanvo_shell/launcher/launcher_conf.hpp"
#include "apps/tanvo_shell/launcher/launcher_index.hpp"
#include "apps/tanvo_shell/launcher/launcher_view.hpp"
#include "apps/tanvo_shell/taskbar/pin_edit.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"
#include "veska/tree/tree.hpp"

namespace {

using namespace tanvo_shell;
namespace fs = std::filesystem;
using veska::Cmd_Kind;
using Lines = std::vector<std::string>;

// Times given to the launcher are in nanoseconds; the tests multiply by this so that a limit can
// be checked to a single nanosecond, as 310 * s_ns + 1 does.
constexpr std::int64_t s_ns = 1'000'000'000;

// The id doubles as the command line, so starting one of these apps reads back as "start " plus
// its id. The category shows up again as the detail of an app row.
appdb::App app(std::string name, std::string id) {
    return appdb::App{.name = std::move(name), .exec = id, .id = id, .category = "Utility"};
}

// Builds an app table the way the launcher reads it: the list in the given order, and an index
// from each lowercased id to its position. Hits and events name apps by that position, so the
// order of the argument matters to the tests.
std::shared_ptr<App_Db> table(std::vector<appdb::App> apps) {
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    // The index has to be filled before the next line moves the vector away, since the loop reads
    // its size and ids. If two ids differ just in case, the later position wins.
    for (std::size_t i = 0; i < apps.size(); ++i) list->index[launchsearch::lower(apps[i].id)] = std::ptrdiff_t(i);
    list->apps = std::move(apps);
    db->list = list;
    return db;
}

// A launcher state whose settings live in a temporary folder, so tests that write launcher.conf or
// pins work on files of their own. The folder is declared before the state and so is destroyed
// after it.
struct Desk {
    testkit::Temp_Dir dir{"launcher"};
    State s;
    Desk() {
        s.conf_dir = dir.path.string();
        s.launcher.conf_path = (dir.path / "launcher.conf").string();
        // Tests refer to these apps by position: 0 Firefox, 1 Files, 2 Calculator, 3 Fire Alarm, 4
        // Filezilla, 5 Fish, 6 Finder. Six of the seven names start with F and five with "Fi",
        // which the ordering and letter heading checks count on. Add new apps at the end, and
        // recheck those counts.
        s.apps = table({app("Firefox", "firefox"), app("Files", "tanvo-files"), app("Calculator", "calc"),
                        app("Fire Alarm", "alarm"), app("Filezilla", "filezilla"), app("Fish", "fish"),
                        app("Finder", "finder")});
        // With web search on, a query that finds nothing would still give a row. Tests that want
        // that row turn it on again.
        s.launcher.web_search = false;
    }
    // Puts the query straight into the state, without a Query event, so neither the selection nor
    // an open confirmation is touched. The query stays in the state after the call.
    std::vector<Hit> hits(std::string q, std::span<const veska::Toplevel_Info> windows = {}) {
        s.launcher.query = std::move(q);
        return launcher_results(s, windows);
    }
};

Lines titles(const std::vector<Hit>& hits) {
    Lines out;
    for (const Hit& h : hits) out.push_back(h.title);
    return out;
}
// Works on its own copy and keeps the order of the rows that remain, so the result can be compared
// with an expected ranking.
std::vector<Hit> of_kind(std::vector<Hit> hits, Hit_Kind k) {
    std::erase_if(hits, [&](const Hit& h) { return h.kind != k; });
    return hits;
}

// A command as lines: "start LINE", "copy TEXT", "ID Action", "index", "settings", "log out".
Lines said(veska::Cmd_Core& c) {
    Lines out;
    // A batch is flattened depth first, so the lines come out in the order in which its commands
    // stand, nested batches included.
    if (c.kind == Cmd_Kind::Batch) {
        for (auto& k : c.cmds)
            for (auto& l : said(k)) out.push_back(l);
        return out;
    }
    switch (c.kind) {
        case Cmd_Kind::None:
            return {};
        case Cmd_Kind::Copy_Text:
            return {"copy " + c.text};
        case Cmd_Kind::Toplevel: {
            // The action's numeric value picks the name, so this table must follow the order of
            // the enum and covers the values 0 to 2.
            static const char* names[] = {"Activate", "Minimize", "Unminimize"};
            return {std::to_string(c.id) + " " + names[int(c.toplevel_action)]};
        }
        case Cmd_Kind::Job:
            // A job is recognised by comparing its work function. Apart from the pins job below,
            // the work isn't run, so taking an app in a test starts no program.
            if (c.work == launch_work) {
                // Takes the command line out of the job's payload into a unique_ptr, which frees
                // it on return. That makes reading a start command a one-time step: keep the
                // returned lines if they are needed twice.
                std::unique_ptr<std::string> line = veska::job_take<std::string>(c.data);
                return {"start " + *line};
            }
            if (c.work == launcher_index_work) {
                return {"index"};
            }
            if (c.work == launcher_settings_work) {
                return {"settings"};
            }
            if (c.work == log_out_work) return {"log out"};
            // This job is really run, with the payload moved out of the command, so that a test
            // can read the pins file back right after the update.
            if (c.work == pins_write_work) {
                veska::Job job;
                job.data = std::move(c.data);
                pins_write_work(job);
                return {"pins written"};
            }
            return {"job"};
        default:
            return {"other"};
    }
}
// Takes the command by value so that the result of an update can be passed in directly; the
// overload above needs an lvalue because it takes payloads out.
Lines said(Cmd c) {
    return said(c.core);
}

// The parameters are ordered by how often tests set them, while the fields go screens, windows,
// time. The spans own nothing, so the vectors behind them must outlive the world.
Launcher_World world(std::int64_t now = 1, std::span<const veska::Toplevel_Info> windows = {},
                     std::span<const veska::Screen> screens = {}) {
    return {0, screens, windows, now};
}

// Sends one event through the update step and returns what it asks for as lines. The state keeps
// the changes, so consecutive calls act like a user's consecutive steps.
Lines run(State& s, Launcher_Event e, const Launcher_World& w = world()) {
    return said(launcher_update(s, e, w));
}

// Makes the missing parent folders and replaces an existing file. The temporary stream closes at
// the end of its statement, so the text can be read back as soon as this returns.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

// ---- results ----

TEST(Launcher_Results, CommandsEmojiAndTheCalculatorRow) {
    Desk d;
    // A command prefix with nothing but blanks after it gives no row, whichever of the two
    // prefixes is used and whatever blanks surround it.
    EXPECT_TRUE(d.hits(">").empty());
    EXPECT_TRUE(d.hits("  $  ").empty());
    auto cmd = d.hits("> ls -l");
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].kind, Hit_Kind::Command);
    EXPECT_EQ(cmd[0].value, "ls -l");

    auto all = d.hits(":");
    // A bare colon lists the first twelve rows of the emoji table in table order, without any
    // ranking.
    ASSERT_EQ(all.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(all[i].value, emoji_table()[i].emoji);
    for (const Hit& h : d.hits(":cat")) EXPECT_NE(h.title.find("cat"), std::string::npos);

    auto count = [](const std::vector<Hit>& hits, Hit_Kind k) { return std::ranges::count(hits, k, &Hit::kind); };
    // A name that holds "cat" holds "ca" too, so the 0 here comes from the shorter query and not
    // from a lack of matches. With the third letter the emoji join the other rows, four of them at
    // most in this case.
    EXPECT_EQ(count(d.hits("ca"), Hit_Kind::Emoji), 0);
    EXPECT_EQ(count(d.hits("cat"), Hit_Kind::Emoji), 4);

    auto calc = d.hits("5 km to mi");
    ASSERT_FALSE(calc.empty());
    EXPECT_EQ(calc[0].kind, Hit_Kind::Calc);
    // One mile is 1.609344 km, so 5 km is 3.10686 miles, shown rounded to four decimals.
    EXPECT_EQ(calc[0].title, "3.1069 mi");
    EXPECT_EQ(calc[0].glyph, "=");
}

TEST(Launcher_Results, EmojiTableIsTheEmoji14PresentationSet) {
    // The flags pack two things: bit 0x100 is counted on its own, and the low eight bits hold the
    // number of the row's group. Any change to the table has to keep these totals in step.
    ASSERT_EQ(emoji_table().size(), 1150u);
    EXPECT_EQ(std::ranges::count_if(emoji_table(), [](const Emoji_Row& r) { return r.flags & 0x100; }), 123);
    EXPECT_EQ(emoji_table()[0].emoji, "😀");
    EXPECT_EQ(emoji_table()[0].name, "grinning face");
    EXPECT_EQ(emoji_table().back().flags & 0xff, 8);  // the flags group comes last
    // Every row is one code point of the Unicode emoji test list, in its order.
    bool ok = false;
    // Reads at most 8 MiB. Without the file the test is skipped from here on, after the checks
    // above have already run.
    std::string text = files::read_small_file("/usr/share/unicode/emoji/emoji-test.txt", 8u << 20, &ok);
    if (!ok) GTEST_SKIP() << "no emoji-test.txt";
    std::size_t last = 0;
    for (const Emoji_Row& r : emoji_table()) {
        // In that list an emoji stands between "# " and its version, as in "# 😀 E1.0 grinning
        // face". The " E" behind it keeps a longer sequence that merely begins with the same code
        // point from matching.
        std::string needle = "# " + std::string(r.emoji) + " E";
        // The search starts where the previous row was found, so a row that is out of order isn't
        // found and fails the assertion. This checks the order without a second pass.
        std::size_t at = text.find(needle, last);
        ASSERT_NE(at, std::string::npos) << r.name;
        last = at;
    }
}

TEST(Launcher_Results, AppsFollowTheRecentOrderThenTheirNames) {
    Desk d;
    auto never = of_kind(d.hits("fi"), Hit_Kind::App);
    // Six apps match "fi", but five rows are shown: Fish comes last by name and is cut off.
    EXPECT_EQ(titles(never), (Lines{"Files", "Filezilla", "Finder", "Fire Alarm", "Firefox"}));
    // Now Fish and Firefox lead in the order of this list, "gone" is passed over because the table
    // has no such app, and the other places are filled by name. Fire Alarm is the one that no
    // longer fits into five.
    d.s.launcher.recent = {"fish", "firefox", "gone"};
    auto ranked = of_kind(d.hits("fi"), Hit_Kind::App);
    EXPECT_EQ(titles(ranked), (Lines{"Fish", "Firefox", "Files", "Filezilla", "Finder"}));
    EXPECT_EQ(ranked[0].detail, "Utility");
    EXPECT_EQ(ranked[0].index, 5);

    // An empty query: the recent ones the table knows, then every app by name.
    auto empty = d.hits("  ");
    // Two recent apps plus all seven by name make nine: an app under Recent is listed again under
    // Applications. The blank query counts as empty.
    ASSERT_EQ(empty.size(), 9u);
    EXPECT_EQ(empty[0].group, "Recent");
    EXPECT_EQ(empty[1].title, "Firefox");
    EXPECT_EQ(empty[2].group, "Applications");
    EXPECT_EQ(empty[2].title, "Calculator");
}

TEST(Launcher_Results, AProgramNamedByTheQueryComesFirst) {
    Desk d;
    // An app whose name starts with the query before one used lately that only holds it.
    d.s.apps = table({app("Fire Alarm", "alarm"), app("Alarm Clock", "clocks")});
    d.s.launcher.recent = {"alarm"};
    EXPECT_EQ(titles(of_kind(d.hits("alarm"), Hit_Kind::App)), (Lines{"Alarm Clock", "Fire Alarm"}));

    // The Settings program before the settings that mention the word, once, with the apps.
    auto index = std::make_shared<launchsearch::Settings_Index>();
    index->text =
        "tanvo-settings index 1\npane\tsystem\tSystem\tAbout\tSettings\tThis machine\n"
        "setting\tsystem\tSettings sync\tAccounts\tsettings sync\n";
    // The parser reads the text held by the index itself, so the text has to be set before this
    // line. Fields are separated by tabs, and the first line names the format and its number.
    index->entries = launchsearch::parse_settings_index(index->text);
    d.s.launcher.settings = index;
    // The full word, a prefix in another case and the word between blanks must all lead to the
    // same rows.
    for (const char* query : {"settings", "Sett", "  settings "}) {
        SCOPED_TRACE(query);
        auto hits = d.hits(query);
        ASSERT_GE(hits.size(), 2u);
        EXPECT_EQ(hits[0].kind, Hit_Kind::System);
        EXPECT_EQ(hits[0].title, "Settings");
        EXPECT_EQ(hits[0].group, "Applications");
        // For a system row the index is the number of the action, not a position in the app table,
        // which holds just two apps here. The same numbering appears in the confirmations, where 2
        // is logging out and 4 is shutting down.
        EXPECT_EQ(hits[0].index, 5);
        EXPECT_EQ(hits[1].group, "Settings");
        EXPECT_EQ(std::ranges::count(hits, std::string("Settings"), &Hit::title), 1) << "listed once";
        EXPECT_EQ(std::ranges::count(hits, std::string("System"), &Hit::group), 0);
    }
    // Found by its keywords alone it stays a system row.
    auto prefs = d.hits("preferences");
    ASSERT_FALSE(prefs.empty());
    EXPECT_EQ(prefs.back().title, "Settings");
    EXPECT_EQ(prefs.back().group, "System");
}

// "lock" and Enter lock the screen: an action whose name starts with the query comes before an
// app that only holds it (Clock), with the other system rows the query finds; an app named by
// the query keeps its place first.
TEST(Launcher_Results, AnActionNamedByTheQueryComesBeforeAnAppThatOnlyHoldsIt) {
    Desk d;
    // Queries of this length can match emoji names as well, and those rows would make the
    // comparison of whole lists depend on the emoji table.
    const auto listed = [&](const char* q) {  // the emoji that follow aside
        std::vector<Hit> hits = d.hits(q);
        std::erase_if(hits, [](const Hit& h) { return h.kind == Hit_Kind::Emoji; });
        return titles(hits);
    };
    d.s.apps = table({app("Clock", "worldclock"), app("Calculator", "calc"), app("Getaway", "getaway")});
    EXPECT_EQ(listed("lock"), (Lines{"Lock Screen", "Clock"}));
    EXPECT_EQ(d.hits("lock")[0].group, "System");
    EXPECT_EQ(d.hits("Lock ")[0].title, "Lock Screen");
    EXPECT_EQ(listed("shut"), Lines{"Shut Down"});
    // Found by another word only, the action stays below the apps.
    EXPECT_EQ(listed("away"), (Lines{"Getaway", "Lock Screen"}));
    // Locksmith starts with the query, so the apps keep their place at the top, and even Clock,
    // which merely contains "lock", stands before the action.
    d.s.apps = table({app("Clock", "worldclock"), app("Locksmith", "locksmith")});
    EXPECT_EQ(listed("lock"), (Lines{"Locksmith", "Clock", "Lock Screen"}));
}

TEST(Launcher_Results, AConfirmationShowsOnlyItsTwoRows) {
    Desk d;
    // While a confirmation is open the query is ignored: "firefox" finds no app here, just the
    // question and the way back. The number selects the action being asked about.
    d.s.launcher.confirm = 4;
    auto hits = d.hits("firefox");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].kind, Hit_Kind::Confirm);
    EXPECT_EQ(hits[0].title, "Shut down now?");
    EXPECT_EQ(hits[0].icon, veska::Icon::Power);
    EXPECT_EQ(hits[1].kind, Hit_Kind::Cancel);
    d.s.launcher.confirm = 2;
    EXPECT_EQ(d.hits("")[0].title, "Log out now?");
}

TEST(Launcher_Results, WindowsSystemSettingsFilesAndWeb) {
    Desk d;
    // Neither window has everything a row needs. The first has no title and is found through its
    // app, whose name the table supplies; the second has a title, but its app id isn't in the
    // table and is shown as it is.
    std::vector<veska::Toplevel_Info> windows = {
        {.id = 7, .title = "", .app_id = "firefox"},
        {.id = 8, .title = "Firewall", .app_id = "org.unknown.Thing"},
    };
    auto hits = d.hits("fire", windows);
    auto w = std::ranges::find(hits, Hit_Kind::Window, &Hit::kind);
    ASSERT_NE(w, hits.end());
    EXPECT_EQ(w->title, "Untitled window");
    EXPECT_EQ(w->detail, "Firefox");
    EXPECT_EQ(w->window, 7u);
    // Window rows stand next to each other in the order given, so the iterator's successor is the
    // second window.
    EXPECT_EQ((w + 1)->detail, "org.unknown.Thing");

    auto lock = d.hits("lock");
    ASSERT_FALSE(lock.empty());
    EXPECT_EQ(lock[0].title, "Lock Screen");
    EXPECT_EQ(lock[0].icon, veska::Icon::Lock);
    // "Power off" occurs nowhere in the title, so the action is found through its other search
    // words.
    EXPECT_EQ(titles(d.hits("power off")), Lines{"Shut Down"});

    auto index = std::make_shared<launchsearch::Settings_Index>();
    index->text =
        "tanvo-settings index 1\npane\tdisplay\tDisplay\tHardware\tMonitor\tScreens\n"
        "setting\tdisplay\tNight light\tColour\twarm it's\n";
    index->entries = launchsearch::parse_settings_index(index->text);
    d.s.launcher.settings = index;
    auto night = d.hits("night");
    ASSERT_FALSE(night.empty());
    EXPECT_EQ(night[0].kind, Hit_Kind::Setting);
    // The setting line carries no icon itself. It names the pane "display", and the Monitor icon
    // comes from that pane's line.
    EXPECT_EQ(night[0].icon, veska::Icon::Monitor);
    // The value is a shell command line, so each argument is put in single quotes; without them
    // the row name "Night light" would split into two words.
    EXPECT_EQ(night[0].value, "tanvo-settings --page='display' --row='Night light'");

    auto files = std::make_shared<launchsearch::File_Index>();
    const char* home = std::getenv("HOME");
    // The entry lies under the real home folder because the row's detail shortens exactly that
    // prefix to "~". The test therefore needs HOME to be set.
    launchsearch::add_entry(files->entries, std::string(home) + "/Documents/firestarter.txt", false, 5);
    launchsearch::add_entry(files->entries, "/srv/fire", true, 4);
    d.s.launcher.files = files;
    auto f = d.hits("firest");
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].kind, Hit_Kind::File);
    EXPECT_EQ(f[0].detail, "~/Documents/");
    EXPECT_EQ(f[0].icon, veska::Icon::File_Text);
    auto dir = d.hits("fire");
    auto folder = std::ranges::find(dir, std::string("/srv/fire"), &Hit::value);
    ASSERT_NE(folder, dir.end());
    EXPECT_EQ(folder->icon, veska::Icon::Folder);
    EXPECT_EQ(folder->detail, "/srv/");

    // The same query is used twice: with web search off the list is empty, with it on the search
    // row is the single result.
    EXPECT_TRUE(d.hits("zzqx").empty());
    d.s.launcher.web_search = true;
    auto web = d.hits("zzqx");
    ASSERT_EQ(web.size(), 1u);
    EXPECT_EQ(web[0].title, "Search the web for “zzqx”");
}

TEST(Launcher_Results, FileGlyphs) {
    // The ending is compared without regard to case. An ending without an icon of its own, like
    // GZ, and a name without an ending both fall back to the text icon, while the folder flag
    // outweighs the ending, as photo.jpg with true shows.
    EXPECT_EQ(launcher_file_icon("archive.TAR.GZ", false), veska::Icon::File_Text);
    EXPECT_EQ(launcher_file_icon("photo.JPG", false), veska::Icon::Image);
    EXPECT_EQ(launcher_file_icon("song.flac", false), veska::Icon::Music);
    EXPECT_EQ(launcher_file_icon("main.rs", false), veska::Icon::File_Code);
    EXPECT_EQ(launcher_file_icon("photo.jpg", true), veska::Icon::Folder);
    EXPECT_EQ(launcher_file_icon("Makefile", false), veska::Icon::File_Text);
}

// ---- update ----

TEST(Launcher_Update, EscapeStepsBackThenClears) {
    Desk d;
    said(launcher_open(d.s, "A", 0, world()));
    d.s.launcher.files_busy = true;  // no reindex commands in the way
    d.s.launcher.query = "restart";
    // The text field keeps its own buffer beside the query. Both are filled here because clearing
    // has to empty both; otherwise the field would still show a word that is no longer searched
    // for.
    veska::text_set(d.s.launcher.text, "restart");
    d.s.launcher.confirm = 3;
    // Each Cancel undoes one layer: first the confirmation, with the query kept, then the typed
    // text, and at last the launcher itself closes.
    run(d.s, {.kind = Launcher_Kind::Cancel});
    EXPECT_EQ(d.s.launcher.confirm, -1);
    EXPECT_EQ(d.s.launcher.query, "restart");
    EXPECT_TRUE(d.s.launcher.shown);
    run(d.s, {.kind = Launcher_Kind::Cancel});
    EXPECT_EQ(d.s.launcher.query, "");
    EXPECT_EQ(d.s.launcher.text.len, 0);
    EXPECT_TRUE(d.s.launcher.shown);
    run(d.s, {.kind = Launcher_Kind::Cancel});
    EXPECT_FALSE(d.s.launcher.shown);
}

TEST(Launcher_Update, AStaleIndexIsRebuiltOnCloseAfterMoreThan300Seconds) {
    Desk d;
    auto index = std::make_shared<launchsearch::File_Index>();
    // The finished index arrives as an event, and its age counts from the time in the world passed
    // along, here 10 s.
    run(d.s, {.kind = Launcher_Kind::Files_Indexed, .files = index}, world(10 * s_ns));
    EXPECT_EQ(d.s.launcher.files_at, 10 * s_ns);
    d.s.launcher.shown = true;
    // At 310 s the index is exactly 300 s old and still good; one nanosecond later it is rebuilt.
    // The busy flag set by that request then blocks a second one at 900 s, although the index is
    // 890 s old by that time.
    EXPECT_EQ(said(launcher_close(d.s, 310 * s_ns)), Lines{});
    EXPECT_EQ(said(launcher_close(d.s, 310 * s_ns + 1)), Lines{"index"});
    EXPECT_TRUE(d.s.launcher.files_busy);
    EXPECT_EQ(said(launcher_close(d.s, 900 * s_ns)), Lines{});  // one runs already
}

TEST(Launcher_Update, SearchAddressesAreEncoded) {
    Launcher_State l;
    EXPECT_EQ(launcher_search_url(l, "a b"), "https://duckduckgo.com/?q=a+b");
    EXPECT_EQ(launcher_search_url(l, "a/b"), "https://duckduckgo.com/?q=a%2Fb");
    // Encoding works on UTF-8 bytes, so this one letter becomes two escapes, C3 and BC. A space
    // turns into a plus sign, and letters and - . _ ~ stay as they are.
    EXPECT_EQ(launcher_search_url(l, "ü"), "https://duckduckgo.com/?q=%C3%BC");
    EXPECT_EQ(launcher_search_url(l, "x-._~&'"), "https://duckduckgo.com/?q=x-._~%26%27");
    l.engine = Search_Engine::Kagi;
    EXPECT_EQ(launcher_search_url(l, "q"), "https://kagi.com/search?q=q");
    l.engine = Search_Engine::Custom;
    struct Case {
        const char* url;
        const char* want;
    } cases[] = {
        {" https://search.example/find?w=%s&x=1 ", "https://search.example/find?w=q&x=1"},
        {"http://h/%s", "http://h/q"},
        {"https://h/%s/%s", "https://duckduckgo.com/?q=q"},
        {"https://h/none", "https://duckduckgo.com/?q=q"},
        {"ftp://h/%s", "https://duckduckgo.com/?q=q"},
        {"javascript:%s", "https://duckduckgo.com/?q=q"},
    };
    for (const Case& c : cases) {
        l.search_url = c.url;
        EXPECT_EQ(launcher_search_url(l, "q"), c.want) << c.url;
    }
}

TEST(Launcher_Update, TakingAWebHitQuotesTheAddress) {
    Desk d;
    d.s.launcher.web_search = true;
    // Marks an index run as under way, so that closing the launcher adds no "index" line and the
    // start line is the first one.
    d.s.launcher.files_busy = true;
    said(launcher_open(d.s, "A", 0, world()));
    run(d.s, {.kind = Launcher_Kind::Query, .text = "it's $(x)"});
    // An index of -1 takes the selected row, as Enter does; a row number takes that row.
    auto lines = run(d.s, {.kind = Launcher_Kind::Take, .index = -1});
    ASSERT_FALSE(lines.empty());
    // The address goes through two steps: the query is percent-encoded, so ' becomes %27 and $(
    // becomes %24%28, and the whole is then put in single quotes for the shell. After encoding no
    // quote is left that could end the quoting early.
    EXPECT_EQ(lines[0], "start xdg-open 'https://duckduckgo.com/?q=it%27s+%24%28x%29'");
    EXPECT_FALSE(d.s.launcher.shown);
}

TEST(Launcher_Update, KeysMoveTheSelectionWithinTheList) {
    Desk d;
    d.s.launcher.files_busy = true;
    said(launcher_open(d.s, "A", 0, world()));
    run(d.s, {.kind = Launcher_Kind::Query, .text = "zzqx"});
    run(d.s, {.kind = Launcher_Kind::Key, .key = veska::Key::Down});
    EXPECT_EQ(d.s.launcher.sel, 0);  // nothing to move over
    run(d.s, {.kind = Launcher_Kind::Query, .text = "fil"});
    // Counts the rows from the same state the update step works on, so the limits below follow the
    // actual list and don't break when the emoji table or the ranking changes.
    int n = int(launcher_results(d.s, {}).size());
    ASSERT_GE(n, 2);
    // Page Down moves five rows but stops at the last one: with 3 rows it lands on 2, with 12 on
    // 5. Page Up is clamped at 0 in the same way.
    int down = std::min(5, n - 1);
    run(d.s, {.kind = Launcher_Kind::Key, .key = veska::Key::Page_Down});
    EXPECT_EQ(d.s.launcher.sel, down);
    run(d.s, {.kind = Launcher_Kind::Key, .key = veska::Key::Up});
    EXPECT_EQ(d.s.launcher.sel, down - 1);
    run(d.s, {.kind = Launcher_Kind::Key, .key = veska::Key::Page_Up});
    EXPECT_EQ(d.s.launcher.sel, 0);
    // Resting the pointer on a row selects it. The calls below use -1 and n, one step outside the
    // list at either end, and must leave the selection alone.
    run(d.s, {.kind = Launcher_Kind::Rest, .index = n - 1});
    EXPECT_EQ(d.s.launcher.sel, n - 1);
    EXPECT_EQ(d.s.launcher.scrolled, n - 1);
    run(d.s, {.kind = Launcher_Kind::Rest, .index = -1});
    EXPECT_EQ(d.s.launcher.sel, n - 1);
    run(d.s, {.kind = Launcher_Kind::Rest, .index = n});
    EXPECT_EQ(d.s.launcher.sel, n - 1);
}

TEST(Launcher_Update, SuperTapsOpenCloseAndMove) {
    Desk d;
    d.s.launcher.files_busy = true;
    std::vector<veska::Screen> screens = {shelltest::screen("A"), shelltest::screen("B", 1280)};
    auto w = world(1, {}, screens);
    said(launcher_super(d.s, "A", w));
    EXPECT_TRUE(d.s.launcher.shown);
    EXPECT_EQ(d.s.launcher.output, "A");
    // Surface 0 stands for the free window; any other value is the key of the bar the launcher is
    // anchored to.
    EXPECT_EQ(d.s.launcher.surface, 0u);
    int opens = d.s.launcher.opens;
    d.s.launcher.query = "typed";
    // A tap on another screen moves the launcher rather than closing it. The move counts as a
    // fresh opening, so the typed text is dropped and the counter goes up by one; a second tap on
    // the same screen closes it.
    said(launcher_super(d.s, "B", w));
    EXPECT_TRUE(d.s.launcher.shown);
    EXPECT_EQ(d.s.launcher.output, "B");
    EXPECT_EQ(d.s.launcher.query, "");
    EXPECT_EQ(d.s.launcher.opens, opens + 1);
    said(launcher_super(d.s, "B", w));
    EXPECT_FALSE(d.s.launcher.shown);

    // Start-menu mode: the first bar on that screen with a launcher anchors it, else the
    // spotlight form opens.
    d.s.launcher.mode = Launcher_Mode::Start_Menu;
    // The left bar has a launcher but is limited to B, and the top bar has just a clock. So a tap
    // on A finds no anchor, while one on B finds the left bar.
    d.s.bars = {shelltest::bar("left", "outputs = B\nstart = launcher\n"), shelltest::bar("top", "start = clock\n")};
    said(launcher_super(d.s, "A", w));
    EXPECT_EQ(d.s.launcher.surface, 0u);
    said(launcher_super(d.s, "B", w));
    EXPECT_EQ(d.s.launcher.surface, bar_surface_key("left", "B"));
}

TEST(Launcher_Update, StartingAnAppWritesRecentFirstAndCloses) {
    Desk d;
    d.s.launcher.files_busy = true;
    // Nine entries, one of them blank. Firefox moves to the front instead of appearing twice and
    // the blank is dropped, which leaves firefox, calc and a to f: eight.
    d.s.launcher.recent = {"calc", "", "firefox", "a", "b", "c", "d", "e", "f"};
    said(launcher_open(d.s, "A", 0, world()));
    run(d.s, {.kind = Launcher_Kind::Query, .text = "firefox"});
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Take, .index = -1}), Lines{"start firefox"});
    EXPECT_EQ(d.s.launcher.recent, (Lines{"firefox", "calc", "a", "b", "c", "d", "e", "f"}));
    // The update step writes the file itself; no job for it shows up in the lines above, so the
    // value can be read at once.
    EXPECT_EQ(conf::get(d.s.launcher.conf_path, "recent"), "firefox, calc, a, b, c, d, e, f");
    EXPECT_FALSE(d.s.launcher.shown);
    // Out of range does nothing.
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Open_App, .index = 99}), Lines{});
}

TEST(Launcher_Update, ATerminalAppStartsInATerminal) {
    Desk d;
    d.s.launcher.files_busy = true;
    // Parsed from a desktop entry because the app() helper sets no terminal flag. The assertion
    // must come before the result is dereferenced in the table.
    auto top = appdb::parse_desktop_text("[Desktop Entry]\nType=Application\nName=Top\nExec=htop\nTerminal=true\n",
                                         "htop.desktop", false);
    ASSERT_TRUE(top);
    d.s.apps = table({*top});
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Open_App, .index = 0}), Lines{"start tanvo-terminal -e 'htop'"});
}

TEST(Launcher_Update, WindowsCopiesAndPowerActions) {
    Desk d;
    d.s.launcher.files_busy = true;
    std::vector<veska::Toplevel_Info> windows = {{.id = 9, .title = "Mail", .app_id = "mail", .minimized = true},
                                                 {.id = 10, .title = "Mail two", .app_id = "mail"}};
    said(launcher_open(d.s, "A", 0, world()));
    run(d.s, {.kind = Launcher_Kind::Query, .text = "mail"});
    // The update step works out its rows again from the windows in this world, so they have to be
    // passed with the Take event; the Query event before it had none. A minimized window is
    // brought back first and then activated.
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Take, .index = 0}, world(1, windows)),
              (Lines{"9 Unminimize", "9 Activate"}));
    said(launcher_open(d.s, "A", 0, world()));
    run(d.s, {.kind = Launcher_Kind::Query, .text = "mail"});
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Take, .index = 1}, world(1, windows)), (Lines{"10 Activate"}));

    said(launcher_open(d.s, "A", 0, world()));
    run(d.s, {.kind = Launcher_Kind::Query, .text = "2+2"});
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Take, .index = -1}), Lines{"copy 4"});

    said(launcher_open(d.s, "A", 0, world()));
    run(d.s, {.kind = Launcher_Kind::Query, .text = "log out"});
    // Taking the log out row runs nothing yet. It records the action in confirm and keeps the
    // launcher open, and the command comes when the confirmation's first row is taken.
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Take, .index = -1}), Lines{});
    EXPECT_EQ(d.s.launcher.confirm, 2);
    EXPECT_TRUE(d.s.launcher.shown);
    run(d.s, {.kind = Launcher_Kind::Query, .text = "x"});  // typing withdraws it
    EXPECT_EQ(d.s.launcher.confirm, -1);
    run(d.s, {.kind = Launcher_Kind::Power, .index = 2});
    EXPECT_EQ(d.s.launcher.confirm, 2);
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Take, .index = 0}), Lines{"log out"});
    EXPECT_FALSE(d.s.launcher.shown);
}

TEST(Launcher_Update, TheAppMenuPinsToTheTaskbarAndTheDesktop) {
    Desk d;
    d.s.pins = {"org.mozilla.Firefox"};
    // Opens the menu of app 0 by hand, so the check below can tell that pinning closes it.
    d.s.launcher.app_menu = 0;
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Pin_Bar, .index = 0}), Lines{"pins written"});
    EXPECT_TRUE(d.s.pins.empty());  // the same application under another id
    EXPECT_EQ(d.s.launcher.app_menu, -1);
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Pin_Bar, .index = 1}), Lines{"pins written"});
    EXPECT_EQ(d.s.pins, Lines{"tanvo-files"});
    // The order matters: run() has turned the command into a line, which carried out the write, so
    // the file already holds the new list.
    EXPECT_EQ(panelconf::read_pins(d.s.conf_dir), Lines{"tanvo-files"});
    EXPECT_EQ(run(d.s, {.kind = Launcher_Kind::Pin_Bar, .index = 70}), Lines{});
    auto desktop = run(d.s, {.kind = Launcher_Kind::Put_On_Desktop, .index = 1});
    ASSERT_EQ(desktop.size(), 1u);
    // The app id is passed to a fixed script as its last, quoted argument instead of being pasted
    // into the script text.
    EXPECT_TRUE(desktop[0].starts_with("start sh -c ")) << desktop[0];
    EXPECT_TRUE(desktop[0].ends_with(" 'tanvo-files'")) << desktop[0];
    // The first pin writes the installed default pins with it.
    run(d.s, {.kind = Launcher_Kind::Pin, .index = 2});
    // The state has no pins of its own before this. Had the pin for app 2 been stored alone, the
    // defaults shown until then would vanish from the menu.
    EXPECT_EQ(launcher_pins(d.s), (Lines{"tanvo-files", "firefox", "calc"}));
}

TEST(Launcher_Update, AppMenusToggleByRow) {
    Desk d;
    // The menu is tied to the app's position and to the row it was opened from. Another app moves
    // it, and the same one again closes it and resets the row to 0. The generation goes up on each
    // of the three events, the closing one included.
    run(d.s, {.kind = Launcher_Kind::App_Menu, .index = 1, .row = 77});
    EXPECT_EQ(d.s.launcher.app_menu, 1);
    run(d.s, {.kind = Launcher_Kind::App_Menu, .index = 2, .row = 78});
    EXPECT_EQ(d.s.launcher.app_menu, 2);
    run(d.s, {.kind = Launcher_Kind::App_Menu, .index = 2, .row = 78});
    EXPECT_EQ(d.s.launcher.app_menu, -1);
    EXPECT_EQ(d.s.launcher.app_menu_row, 0u);
    EXPECT_EQ(d.s.launcher.app_menu_gen, 3);
}

// ---- launcher.conf ----

TEST(Launcher_Conf, ReadsEachKeyAsWritten) {
    Desk d;
    struct Case {
        const char* text;
        Launcher_Mode mode;
        bool web;
        Search_Engine engine;
    } cases[] = {
        {"", Launcher_Mode::Spotlight, true, Search_Engine::DuckDuckGo},
        {"launcher_mode = StartMenu\n", Launcher_Mode::Spotlight, true, Search_Engine::DuckDuckGo},
        {"launcher_mode = 1\nweb_search = no\n", Launcher_Mode::Start_Menu, false, Search_Engine::DuckDuckGo},
        {"launcher_mode = start\nweb_search = off\n", Launcher_Mode::Start_Menu, false, Search_Engine::DuckDuckGo},
        {"web_search = maybe\nsearch_engine = Kagi \n", Launcher_Mode::Spotlight, true, Search_Engine::Kagi},
        {"search_engine = bing\n", Launcher_Mode::Spotlight, true, Search_Engine::DuckDuckGo},
        {"search_engine = custom\n", Launcher_Mode::Spotlight, true, Search_Engine::Custom},
    };
    // The cases share one state and one file, so a missing or unknown value has to set the default
    // again and not keep the last one: "bing" follows the Kagi case and must still give
    // DuckDuckGo. The empty file likewise turns on the web search that Desk turned off.
    for (const Case& c : cases) {
        write(d.s.launcher.conf_path, c.text);
        launcher_read_conf(d.s);
        EXPECT_EQ(d.s.launcher.mode, c.mode) << c.text;
        EXPECT_EQ(d.s.launcher.web_search, c.web) << c.text;
        EXPECT_EQ(d.s.launcher.engine, c.engine) << c.text;
    }
}

TEST(Launcher_Conf, PinsDefaultsAndToggles) {
    Desk d;
    d.s.apps = table({app("Settings", "tanvo-settings"), app("Files", "tanvo-files")});
    write(d.s.launcher.conf_path, "# mine\n");
    launcher_read_conf(d.s);
    EXPECT_FALSE(d.s.launcher.pins_set);
    // The defaults keep an order of their own: Settings is first in this table, yet Files is
    // pinned first. Default pins that aren't installed are left out.
    EXPECT_EQ(launcher_pins(d.s), (Lines{"tanvo-files", "tanvo-settings"}));

    write(d.s.launcher.conf_path, "pins = a, , b,\n");
    launcher_read_conf(d.s);
    EXPECT_EQ(launcher_pins(d.s), (Lines{"a", "b"}));
    // A key that is present but empty is a choice, and pins_set tells it apart from a missing key;
    // without that flag, removing the last pin would bring the defaults back.
    write(d.s.launcher.conf_path, "pins =\n");
    launcher_read_conf(d.s);
    EXPECT_TRUE(launcher_pins(d.s).empty());  // no pins, not the defaults

    // The id x stands here twice. One toggle removes both, as otherwise the app would still be
    // pinned after being unpinned.
    write(d.s.launcher.conf_path, "# mine\npins = x, y, x\n");
    launcher_read_conf(d.s);
    launcher_toggle_pin(d.s, "x");
    EXPECT_EQ(launcher_pins(d.s), Lines{"y"});
    launcher_toggle_pin(d.s, "z");
    EXPECT_EQ(conf::get(d.s.launcher.conf_path, "pins"), "y, z");
    // Changing one key rewrites the file but keeps its other lines, among them the user's
    // comments.
    EXPECT_NE(files::read_small_file(d.s.launcher.conf_path, 4096).find("# mine"), std::string::npos);
}

TEST(Launcher_Conf, RecentMovesOverFromConfigJsonOnce) {
    Desk d;
    write(d.dir.path / "config.json",
          R"({"recent": ["a", "", "b", "c", "d", "e", "f", "g", "h", "i", "j"], "other": 1})");
    // The old list is used when launcher.conf has no recent key. Of its eleven entries the blank
    // is skipped and the first eight of the rest are kept, so i and j drop out.
    write(d.s.launcher.conf_path, "");
    launcher_read_conf(d.s);
    EXPECT_EQ(d.s.launcher.recent, (Lines{"a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(conf::get(d.s.launcher.conf_path, "recent"), "a, b, c, d, e, f, g, h");
    // By now launcher.conf has the key, so a changed config.json is no longer looked at and "a"
    // stays in front.
    write(d.dir.path / "config.json", R"({"recent": ["z"]})");
    launcher_read_conf(d.s);
    EXPECT_EQ(d.s.launcher.recent.front(), "a");
}

TEST(Launcher_Conf, PuttingOnTheDesktopRunsNothingExtra) {
    testkit::Temp_Dir dir("desktop-home");
    // The folder names contain a space, a quote and a command substitution. If the line quoted
    // them wrongly, the shell would miss the path or run the touch, and the file "pwned" would
    // show it.
    fs::path home = dir.path / "it's a $(touch pwned) home";
    fs::path apps = home / ".local/share/applications";
    // A system folder as XDG_DATA_DIRS names it (a staged prefix), with characters of its own.
    fs::path prefix = dir.path / "pre'fix $(touch pwned)/share/applications";
    write(apps / "my app.desktop", "[Desktop Entry]\nName=Mine\n");
    write(prefix / "my app.desktop", "[Desktop Entry]\nName=Theirs\n");
    write(prefix / "only-here.desktop", "[Desktop Entry]\nName=Staged\n");
    // The folders are tried in this order: home first, then one that doesn't exist and has to be
    // skipped, then the staged one. An id found in two places is taken from the earlier one.
    std::vector<std::string> dirs = {apps.string(), (dir.path / "missing").string(), prefix.string()};
    // Runs the finished line in a real shell with nothing but PATH set, so everything it needs
    // must be in the line itself. A zero status is expected even for an id that no folder has.
    auto put = [&](std::string_view id) {
        std::string line = launcher_to_desktop_line(home.string(), id, dirs);
        EXPECT_FALSE(line.empty()) << id;
        testkit::Run_Result r = testkit::run({"sh", "-c", line}, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.status, 0) << r.output;
    };
    put("my app");
    fs::path copied = home / "Desktop" / "my app.desktop";
    ASSERT_TRUE(fs::exists(copied));
    // The entry is written without the execute bit, so the bit must come from the line that copies
    // it.
    EXPECT_TRUE((fs::status(copied).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(files::read_small_file(copied.string(), 4096), "[Desktop Entry]\nName=Mine\n");  // the first folder that has it
    // An entry found only in a later folder (the list's XDG_DATA_DIRS part) is put there too.
    put("only-here");
    EXPECT_EQ(files::read_small_file((home / "Desktop" / "only-here.desktop").string(), 4096), "[Desktop Entry]\nName=Staged\n");
    put("nowhere");
    EXPECT_FALSE(fs::exists(home / "Desktop" / "nowhere.desktop"));
    EXPECT_FALSE(fs::exists(dir.path / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    // An empty line means the id was refused and there is nothing to run. Those that do give a
    // line are run, and the checks below look for traces of them.
    for (const char* id : {"$(touch pwned)", "'; touch pwned; '", "../../x", ""}) {
        std::string l = launcher_to_desktop_line(home.string(), id, dirs);
        if (l.empty()) continue;
        testkit::run({"sh", "-c", l});
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(home / "pwned"));
    // An id that climbs out of the folder and an empty home both give an empty line, so a caller
    // has to check for one before starting it.
    EXPECT_TRUE(launcher_to_desktop_line(home.string(), "../../x", dirs).empty());
    EXPECT_TRUE(launcher_to_desktop_line("", "x", dirs).empty());
}

// ---- indexes ----

TEST(Launcher_Index, DefaultFoldersAndTheRestOfHome) {
    testkit::Temp_Dir dir("index-home");
    std::string h = dir.path.string();
    write(dir.path / "Documents/a.txt", "x");
    write(dir.path / "Projects/p/b.c", "x");
    write(dir.path / "loose.txt", "x");
    write(dir.path / ".cache/c", "x");
    auto idx = build_file_index(h, {});
    Lines paths;
    for (const auto& e : idx.entries) paths.push_back(e.path.substr(h.size()));
    // The default folders come first, each followed by its contents, and then the rest of home
    // with loose files at the end. Hidden folders such as .cache are left out.
    EXPECT_EQ(paths,
              (Lines{"/Documents", "/Documents/a.txt", "/Projects", "/Projects/p", "/Projects/p/b.c", "/loose.txt"}));
    // Folders carry a time of 0 here, whatever their real one is.
    EXPECT_EQ(idx.entries[0].mtime, 0);
    EXPECT_TRUE(idx.entries[0].dir);

    // Chosen folders replace the default ones. Relative names are resolved against home, a
    // repeated one is walked once, a missing one is skipped, and loose.txt adds nothing because it
    // isn't a folder.
    auto set = build_file_index(h, {"Documents", "/nonexistent/share", "Documents", "loose.txt"});
    paths.clear();
    for (const auto& e : set.entries) paths.push_back(e.path.substr(h.size()));
    EXPECT_EQ(paths, (Lines{"/Documents", "/Documents/a.txt"}));
}

TEST(Launcher_Index, SettingsIndexIsRebuiltWhenTheProgramChangesAndRetriedAfterAFailure) {
    testkit::Temp_Dir dir("settings-path");
    fs::path bin = dir.path / "tanvo-settings";
    write(bin, "#!/bin/sh\nexit 1\n");
    // Writing made the script without the execute bit. Later writes replace its contents and keep
    // this mode, so it is set once.
    fs::permissions(bin, fs::perms::owner_all);
    // The two leading colons put empty entries before the folder, which the search for the program
    // must get past.
    shelltest::Env path("PATH", ("::" + dir.path.string() + ":/usr/bin:/bin").c_str());
    Desk d;
    EXPECT_EQ(said(launcher_settings_check(d.s, 0)), Lines{"settings"});
    EXPECT_TRUE(d.s.launcher.settings_busy);
    EXPECT_EQ(said(launcher_settings_check(d.s, 0)), Lines{});  // one at a time

    struct stat st{};
    ASSERT_EQ(::stat(bin.c_str(), &st), 0);
    // The modification time in nanoseconds and the size together identify the version of the
    // program an index was made from; a check compares them with the file as it is now.
    std::int64_t changed = std::int64_t(st.st_mtim.tv_sec) * s_ns + st.st_mtim.tv_nsec;
    auto failed = launchsearch::run_settings_index(bin.string(), changed, st.st_size);
    ASSERT_TRUE(failed->failed);
    // A result ends the busy state even when it is a failure. The time passed with it is where the
    // wait before the next try begins.
    run(d.s, {.kind = Launcher_Kind::Settings_Indexed, .settings = std::move(failed)}, world(100 * s_ns));
    EXPECT_FALSE(d.s.launcher.settings_busy);
    EXPECT_EQ(said(launcher_settings_check(d.s, 100 * s_ns)), Lines{});            // waits
    EXPECT_EQ(said(launcher_settings_check(d.s, 131 * s_ns)), Lines{"settings"});  // then tries again
    auto again = launchsearch::run_settings_index(bin.string(), changed, st.st_size);
    run(d.s, {.kind = Launcher_Kind::Settings_Indexed, .settings = std::move(again)}, world(131 * s_ns));
    EXPECT_EQ(said(launcher_settings_check(d.s, 180 * s_ns)), Lines{});  // the wait doubled
    // The second failure came at 131 s. At 180 s, 49 s later, the check still holds back, although
    // 31 s were enough after the first failure; at 192 s, 61 s later, it asks again.
    EXPECT_EQ(said(launcher_settings_check(d.s, 192 * s_ns)), Lines{"settings"});

    // A good index of the same file stays; a changed file is run again.
    write(bin, "#!/bin/sh\necho 'tanvo-settings index 1'\n");
    ASSERT_EQ(::stat(bin.c_str(), &st), 0);
    changed = std::int64_t(st.st_mtim.tv_sec) * s_ns + st.st_mtim.tv_nsec;
    auto good = launchsearch::run_settings_index(bin.string(), changed, st.st_size);
    EXPECT_FALSE(good->failed);
    run(d.s, {.kind = Launcher_Kind::Settings_Indexed, .settings = std::move(good)}, world(200 * s_ns));
    EXPECT_EQ(said(launcher_settings_check(d.s, 10000 * s_ns)), Lines{});
    // The extra line changes the size, so the new version is noticed even if both writes got the
    // same time stamp.
    write(bin, "#!/bin/sh\necho 'tanvo-settings index 1'\necho more\n");
    EXPECT_EQ(said(launcher_settings_check(d.s, 10000 * s_ns)), Lines{"settings"});
}

// The server stands in for the compositor and records what it receives. Its handler may run on
// another thread than the test, so both sides take the mutex before touching the list.
TEST(Launcher_LogOut, AsksTheCompositorToExitAndSaysWhenItCannot) {
    std::mutex mu;
    std::vector<shelltest::Ipc_Request> got;
    shelltest::Fake_Ipc server([&](const shelltest::Ipc_Request& r) {
        std::lock_guard lock(mu);
        got.push_back(r);
        return shelltest::ipc_frame(0, R"([{"success":true}])");
    });
    veska::Job job;
    {
        shelltest::Env sock("TANVOSOCK", server.path.c_str());
        testing::internal::CaptureStderr();
        log_out_work(job);
        // A request that is accepted leaves no message; the text at the end of the test appears
        // when the socket can't be reached.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    {
        std::lock_guard lock(mu);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 0u);
        EXPECT_EQ(got[0].payload, "exit");
    }
    shelltest::Env none("TANVOSOCK", "/nonexistent/tanvo-ipc.sock");
    testing::internal::CaptureStderr();
    log_out_work(job);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: the compositor didn't take Log out\n");
}

// ---- views ----

TEST(Launcher_View, TheWindowsModeFollowsTheQuery) {
    struct Case {
        const char* query;
        int confirm;
        const char* label;
        veska::Icon icon;
    } cases[] = {
        {"", -1, "Search", veska::Icon::Search},           {"  $ ls", -1, "Command", veska::Icon::Terminal},
        {">x", -1, "Command", veska::Icon::Terminal},      {":", -1, "Emoji", veska::Icon::Star},
        {"2+2", -1, "Calculator", veska::Icon::File_Code}, {"2+", -1, "Search", veska::Icon::Search},
        {"firefox", 2, "Confirm", veska::Icon::Power},
    };
    // The look depends on the query and the confirmation alone. An open confirmation outweighs the
    // query, blanks before a prefix are ignored, and "2+" is still a search because it isn't a
    // complete sum.
    for (const Case& c : cases) {
        Launcher_State l;
        l.query = c.query;
        l.confirm = c.confirm;
        Launcher_Mode_Look m = launcher_mode_look(l);
        EXPECT_EQ(m.label, c.label) << c.query;
        EXPECT_EQ(m.icon, c.icon) << c.query;
    }
    EXPECT_EQ(launcher_hint(Hit_Kind::Calc), "↵ copy");
    EXPECT_EQ(launcher_hint(Hit_Kind::Cancel), "↵ back");
    EXPECT_EQ(launcher_hint(Hit_Kind::Setting), "↵ open");
}

// Every text and accessible name under the tree's root and its overlays, in tree order.
Lines texts_of(veska::Ui& ui) {
    Lines out;
    // A lambda can't call itself by name, so it gets itself as a parameter. The loop follows the
    // siblings and the call goes down to the first child, which puts a node before its children; a
    // handle without a node ends the loop.
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
            if (veska::Text_Kind* t = d->text())
                out.emplace_back(t->str);
            else if (!d->access.name.empty())
                out.emplace_back(d->access.name);
            self(self, d->first);
        }
    };
    walk(walk, ui.tree.root);
    walk(walk, ui.tree.overlay);
    return out;
}
// Compares whole strings, so "1 result" isn't found in a longer text such as "11 results".
bool has(const Lines& l, std::string_view t) {
    return std::ranges::find(l, t) != l.end();
}

TEST(Launcher_View, TheStartMenuShowsPinsAllAppsThePowerMenuAndConfirmations) {
    Desk d;
    std::vector<veska::Screen> screens = {shelltest::screen("DP-1")};
    d.s.bars = {shelltest::bar("top", "edge = top\nsize = 48\nstart = launcher\n")};
    Launcher_State& l = d.s.launcher;
    l.shown = true;
    l.surface = bar_surface_key("top", "DP-1");
    l.pins = {"firefox", "nope", "calc"};
    // Marks the list as chosen by the user; without it the defaults would be shown in its place.
    l.pins_set = true;
    // Each call builds a new tree from the current state, so the test can change l between calls
    // and see the effect without leftovers from the last view.
    auto texts = [&] {
        veska::Ui ui;
        ui.surface_tag = l.surface;
        shelltest::build_view(d.s, ui, screens, {1280, 48});
        shelltest::build_view(d.s, ui, screens, {1280, 48});  // the popover opens on its anchor's second pass
        return texts_of(ui);
    };
    Lines t = texts();
    EXPECT_TRUE(has(t, "Pinned") && has(t, "All apps")) << testing::PrintToString(t);
    EXPECT_TRUE(has(t, "Firefox") && has(t, "Calculator"));
    EXPECT_FALSE(has(t, "nope"));
    EXPECT_FALSE(has(t, "Nothing pinned yet. Open All apps and star the ones you use most."));

    l.pins = {"nope"};
    // The one pin left names an app that isn't installed. The hint depends on the pins that can be
    // shown, not on the length of the list.
    EXPECT_TRUE(has(texts(), "Nothing pinned yet. Open All apps and star the ones you use most."));

    l.show_all = true;
    t = texts();
    // One letter heading serves all the apps under it, so six names with F still give a single
    // "F".
    EXPECT_EQ(std::ranges::count(t, "F"), 1);  // Files, Filezilla, Finder, Fire Alarm, Firefox, Fish
    EXPECT_EQ(std::ranges::count(t, "C"), 1);
    EXPECT_TRUE(has(t, "Pin to Start"));

    l.show_all = false;
    l.power_menu = true;
    t = texts();
    // The three dots mark the entries that ask first; locking and suspending happen at once.
    for (const char* item : {"Lock Screen", "Suspend", "Log Out…", "Restart…", "Shut Down…"})
        EXPECT_TRUE(has(t, item)) << item;

    l.power_menu = false;
    l.confirm = 4;
    t = texts();
    EXPECT_TRUE(has(t, "Shut down now?"));
    EXPECT_TRUE(has(t, "Cancel"));
    EXPECT_FALSE(has(t, "Pinned"));
}

TEST(Launcher_View, TheSearchWindowCountsItsResultsAndSaysWhenThereAreNone) {
    Desk d;
    std::vector<veska::Screen> screens = {shelltest::screen("DP-1")};
    d.s.launcher.shown = true;
    // The surface tag picks which view is built: this one gives the search window, while the test
    // above uses a bar's key.
    auto texts = [&](std::string q) {
        d.s.launcher.query = std::move(q);
        veska::Ui ui;
        ui.surface_tag = tag_launcher;
        shelltest::build_view(d.s, ui, screens, {1280, 720});
        return texts_of(ui);
    };
    // Desk has web search off, which is why nothing is listed and the advice to turn it on makes
    // sense.
    Lines none = texts("zzqx");
    EXPECT_TRUE(has(none, "No results"));
    EXPECT_TRUE(has(none, "Try a different term, or turn on web search in Settings"));
    EXPECT_TRUE(has(none, "0 results"));
    EXPECT_TRUE(has(none, "↑↓ navigate    ↵ open    esc close"));
    Lines calc = texts("2+2");
    // The count has a singular form of its own, while zero takes the plural.
    EXPECT_TRUE(has(calc, "1 result")) << testing::PrintToString(calc);
    EXPECT_TRUE(has(calc, "Calculator"));  // the badge and the group heading's text
    EXPECT_TRUE(has(calc, "4"));
}
