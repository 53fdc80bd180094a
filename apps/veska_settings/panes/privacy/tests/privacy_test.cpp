// The Privacy pane's clipboard and recent-file sections over a home of the test's own:
// clipboard.conf and privacy.conf written and read back, a tanvo-clip-store stand-in that
// records its own command line and removes what it is asked to, real recently-used.xbel
// files, a thumbnail cache of files of chosen ages, GTK's settings.ini in the private
// configuration folder and a gsettings stand-in.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/panelconf/clipboard.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/veska_settings/testing/kit.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Each test builds a Home, whose constructor lays out a folder tree and points the environment at
// it, then drives the pane's real update function through a Runtime. Messages sent with send
// change the State at once, while file and program work runs in jobs whose answers arrive by the
// time settle returns. Checks placed before settle therefore test what the user sees immediately,
// and checks after it test the files, the call log and the recounted State. Home has to exist
// before the Runtime, which works on the State inside it, and references taken into that State
// show later changes.
std::string slurp(const fs::path& p) {
    return files::read_small_file(p.string(), 1 << 20);
}

// Parent folders are made first, so a test can name a file deep in a tree that doesn't exist yet.
// An existing file is replaced whole, not added to, and the temporary stream closes at the end of
// its statement, so the text is on disk when this returns.
void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The file is written before its mode is set, since permissions needs an existing file. The mode
// becomes 0700 whatever the umask gave.
void executable(const fs::path& p, std::string_view script) {
    put(p, script);
    fs::permissions(p, fs::perms::owner_all);
}

// The fixed size of 1000 bytes lets a test predict totals: two such files make 2000 bytes. The
// time is set after the write, because writing would move it to now again. Hours may be fractional
// and are converted to the file clock's own unit.
void aged(const fs::path& p, double hours) {
    put(p, std::string(1000, 't'));
    fs::last_write_time(p, fs::file_time_type::clock::now() -
                               std::chrono::duration_cast<fs::file_time_type::duration>(
                                   std::chrono::duration<double, std::ratio<3600>>(hours)));
}

// A home of the test's own, the settings folder in it, and stand-ins for the store program
// and gsettings first on PATH. Each stand-in appends its /proc/self/cmdline to calls.log,
// its arguments in brackets.
struct Home {
    // Declared first because members are initialised in order: the paths below are built from
    // dir.path, and the environment values from those paths. It is also destroyed last, after the
    // State and the environment entries.
    testkit::Temp_Dir dir{"privacy-home"};
    fs::path home = dir.path / "home", data = dir.path / "data", cache = dir.path / "cache",
             config = dir.path / "config", run = dir.path / "run", bin = dir.path / "bin",
             log = dir.path / "calls.log";
    // The constructor doesn't create this folder, so a test can check that the pane makes it when
    // it is needed.
    fs::path store = data / "tanvo/clipboard";
    Env e_home{"HOME", home.string()}, e_data{"XDG_DATA_HOME", data.string()},
        e_cache{"XDG_CACHE_HOME", cache.string()}, e_config{"XDG_CONFIG_HOME", config.string()},
        e_run{"XDG_RUNTIME_DIR", run.string()};
    Env e_path;
    State s;
    Home() : e_path("PATH", (dir.path / "bin").string() + ":" + std::getenv("PATH")) {
        for (const fs::path& p : {home, data, cache, config / "tanvo", run}) fs::create_directories(p);
        // Its own command line, from /proc, past the interpreter and the script.
        std::string record = "#!/usr/bin/python3\nimport sys\nargs = open('/proc/self/cmdline', 'rb').read().split(b'\\0')[2:-1]\n"
                             "open('" + log.string() + "', 'a').write(''.join('[%s]' % a.decode() for a in args) + '\\n')\n";
        // delete ID: the entry's line leaves the index; an id beginning with "stuck" can't go.
        executable(bin / "tanvo-clip-store",
                   record + "if sys.argv[1] != 'delete' or sys.argv[2].startswith('stuck'): sys.exit(1)\n"
                            "index = '" + (store / "index").string() + "'\n"
                            "lines = open(index).read().splitlines(True)\n"
                            "open(index, 'w').write(''.join(l for l in lines if l.split('\\t')[0].strip() != sys.argv[2]))\n");
        // This one only records its arguments and exits with success.
        executable(bin / "gsettings", record);
        s.conf_dir = (config / "tanvo").string();
    }
    // With no call made there is no log file and this gives an empty string, which is how a test
    // checks that nothing ran.
    std::string calls() const { return slurp(log); }
};

// ---- clipboard ----

TEST(Privacy_Clipboard, ChoicesReachClipboardConfAsTheShellReadsIt) {
    Home h;
    fs::path file = h.config / "tanvo/clipboard.conf";
    put(file, "enabled = No\n");
    privacy_load(h.s);
    EXPECT_FALSE(h.s.privacy.clip.on) << "\"No\" is a false word in any case";
    // The load before this one left the setting off, so finding it on afterwards shows that an
    // unknown word gives the default and not the value held before.
    put(file, "# my own words\nenabled = maybe\nforget_after_days = 14\ncolour = blue\n");
    privacy_load(h.s);
    EXPECT_TRUE(h.s.privacy.clip.on) << "\"maybe\" is no yes-or-no word: the default stays";
    EXPECT_EQ(h.s.privacy.clip.forget_after_days, 14);
    Runtime rt(h.s, update);
    // The value is a position in the row's list of choices, not a number of days or entries: for
    // forgetting, 1 means 7 days and 3 means 90. Positions outside the list go to its nearest end,
    // so 12 gives 90 days and -4 gives 50 entries. The cases build on each other, so each expects
    // the results of those before it and their order matters.
    struct Case {
        Priv_Field field;
        int value;
        bool on;
        int max, forget;
    } cases[] = {
        {Priv_Field::Clip_Forget, 0, true, 200, 0},   {Priv_Field::Clip_Forget, 12, true, 200, 90},
        {Priv_Field::Clip_Max, 2, true, 200, 90},     {Priv_Field::Clip_Max, 7, true, 500, 90},
        {Priv_Field::Clip_Max, -4, true, 50, 90},     {Priv_Field::Clip_On, 0, false, 50, 90},
        {Priv_Field::Clip_On, 5, true, 50, 90},       {Priv_Field::Clip_Forget, 3, true, 50, 90},
        {Priv_Field::Clip_Forget, 1, true, 50, 7},
    };
    for (const Case& c : cases) {
        rt.send(Msg{Priv_Set{c.field, c.value}});
        std::string text = slurp(file);
        // Lines the pane doesn't own keep their text and order, and the three settings it does own
        // are taken out and written again at the end. The "colour" line therefore moves up to
        // follow the comment.
        EXPECT_TRUE(text.starts_with("# my own words\ncolour = blue\n")) << text;
        EXPECT_TRUE(text.ends_with(std::format("enabled = {}\nmax_entries = {}\nforget_after_days = {}\n",
                                               c.on ? "true" : "false", c.max, c.forget)))
            << text;
        // Reading back through the shared parser checks that both sides agree on the format,
        // beyond the exact text compared above.
        panelconf::Clip_Conf shell = panelconf::clip_conf_read(file.string());
        EXPECT_EQ(shell.enabled, c.on);
        EXPECT_EQ(shell.max_entries, c.max);
        EXPECT_EQ(shell.forget_after_days, c.forget);
    }
    // Someone else's change comes back through the watch's message.
    put(file, "enabled = off\nmax_entries = -5\n");
    // The reload doesn't mix in old values. The last case left 50 entries and 7 days, yet the
    // refused -5 gives the default 200 and the absent key gives 0.
    rt.send(Msg{Priv_Changed{}});
    EXPECT_FALSE(h.s.privacy.clip.on);
    EXPECT_EQ(h.s.privacy.clip.max_entries, 200);
    EXPECT_EQ(h.s.privacy.clip.forget_after_days, 0);
}

TEST(Privacy_Clipboard, PauseShowsAtOnceAndPutsThePauseMarkInTheStore) {
    Home h;
    Runtime rt(h.s, update);
    rt.send(Msg{Priv_Private{true}});
    EXPECT_TRUE(h.s.privacy.clip.paused) << "shown before the job answers";
    EXPECT_FALSE(h.s.privacy.clip.counted);
    // The mark is written by a job, so it can be looked for only once that job has settled. The
    // same job brings the counts back, which turns counted true again.
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(fs::is_regular_file(h.store / "PAUSED")) << "the folder made first";
    // The file is empty: its presence alone is the signal.
    EXPECT_EQ(fs::file_size(h.store / "PAUSED"), 0u);
    EXPECT_TRUE(h.s.privacy.clip.counted);
    rt.send(Msg{Priv_Private{false}});
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(fs::exists(h.store / "PAUSED"));
    EXPECT_FALSE(h.s.privacy.clip.paused);
    rt.send(Msg{Priv_Private{false}});
    ASSERT_TRUE(rt.settle()) << "a mark that isn't there is no error";
    EXPECT_FALSE(h.s.privacy.clip.paused);
}

TEST(Privacy_Clipboard, StoreIsCountedWhereTheShellKeepsIt) {
    Home h;
    // Five entries count: the empty line and the one of blanks are skipped, and an entry without
    // tabs is still an entry. Of the three pins below, the one whose id isn't in this index adds
    // nothing, so two are pinned.
    put(h.store / "index", "a1\ttext\t3\n  loose id  \n\n   \npinned1\timage\t9\nb2\ttext\t4\npinned2\ttext\t1\n");
    put(h.store / "pins", " pinned1 \n\npinned2\ngone-long-ago\n");
    Clip_Counts n = clip_counts(h.store.string());
    EXPECT_EQ(n.kept, 5);
    EXPECT_EQ(n.pinned, 2);
    EXPECT_EQ(clip_id_of("  loose id  "), "loose id");
    EXPECT_EQ(clip_store_dir(), h.store.string());
    {
        // The block limits the override, because the pane started further down has to find the
        // real store again. A relative XDG_DATA_HOME is ignored and the folder under HOME is used
        // in its place.
        Env relative("XDG_DATA_HOME", "data");
        EXPECT_EQ(clip_store_dir(), (h.home / ".local/share/tanvo/clipboard").string())
            << "a relative folder is not the shell's";
    }
    put(h.store / "PAUSED", "");
    Runtime rt(h.s, update);
    // privacy_start only returns the command that does the first counting; run hands it to the
    // runtime.
    rt.run(privacy_start(h.s));
    ASSERT_TRUE(rt.settle());
    const Clip_State& c = h.s.privacy.clip;
    EXPECT_TRUE(c.counted);
    EXPECT_EQ(c.kept, 5);
    EXPECT_EQ(c.pinned, 2);
    EXPECT_TRUE(c.paused);
    EXPECT_EQ(clip_clear_line(c), "Forget 3; the 2 you pinned stay.");
    // A store that doesn't exist counts as empty and isn't an error.
    EXPECT_EQ(clip_counts((h.dir.path / "nowhere").string()).kept, 0);
}

TEST(Privacy_Clipboard, ClearAsksTheStoreToForgetEachUnpinnedEntryInOrder) {
    Home h;
    put(h.store / "index", "a1\ttext\t3\npinned1\ttext\t9\nx'; touch pwned #\ttext\t4\nstuck1\ttext\t1\n b2 \n");
    put(h.store / "pins", "pinned1\n");
    Runtime rt(h.s, update);
    // This only opens the question. Nothing is deleted until Priv_Clear_Do is sent.
    rt.send(Msg{Priv_Clear{true}});
    EXPECT_TRUE(h.s.privacy.clip.clear_ask);
    // Capturing has to begin before the message that starts the job and end after settle, or the
    // job's complaint could be missed.
    testing::internal::CaptureStderr();
    rt.send(Msg{Priv_Clear_Do{}});
    EXPECT_FALSE(h.s.privacy.clip.clear_ask);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-settings: couldn't forget the clipboard entry stuck1\n");
    EXPECT_EQ(h.calls(), "[delete][a1]\n[delete][x'; touch pwned #]\n[delete][stuck1]\n[delete][b2]\n")
        << "one call an entry, the id one argument";
    EXPECT_FALSE(fs::exists(h.home / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    // The refused entry stays beside the pinned one, and b2, which comes after it, is gone: one
    // failure doesn't stop the rest.
    EXPECT_EQ(slurp(h.store / "index"), "pinned1\ttext\t9\nstuck1\ttext\t1\n");
    const Clip_State& c = h.s.privacy.clip;
    EXPECT_EQ(c.kept, 2) << "what could not go is counted";
    EXPECT_EQ(c.pinned, 1);
    EXPECT_FALSE(c.paused);
}

TEST(Privacy_Clipboard, ClearingSentence) {
    // The first row has counts but isn't marked as counted, and the general sentence wins: numbers
    // are shown only once they are known. The number offered is kept less pinned, so 5 and 2 give
    // 3.
    struct Case {
        bool counted;
        int kept, pinned;
        std::string_view line;
    } cases[] = {
        {false, 4, 1, "Forget everything that's been copied."},
        {true, 0, 0, "There is nothing to forget."},
        {true, 6, 0, "Forget all 6."},
        {true, 1, 1, "The one entry is pinned, so there is nothing to forget."},
        {true, 3, 3, "All 3 are pinned, so there is nothing to forget."},
        {true, 5, 2, "Forget 3; the 2 you pinned stay."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_clear_line({.kept = c.kept, .pinned = c.pinned, .counted = c.counted}), c.line);
}

// ---- what was opened ----

constexpr std::string_view three_bookmarks =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n"
    "  <bookmark href=\"file:///a.txt\" added=\"2026-01-01T10:00:00Z\" modified=\"2026-01-01T10:00:00Z\" "
    "visited=\"2026-01-01T10:00:00Z\"/>\n"
    "  <bookmark href=\"file:///b.txt\" added=\"2026-01-01T10:00:00Z\" modified=\"2026-01-01T10:00:00Z\" "
    "visited=\"2026-01-01T10:00:00Z\"/>\n"
    "  <bookmark href=\"file:///c.txt\" added=\"2026-01-01T10:00:00Z\" modified=\"2026-01-01T10:00:00Z\" "
    "visited=\"2026-01-01T10:00:00Z\"/>\n</xbel>\n";

TEST(Privacy_Opened, ListsAreCountedAndEachClearedOnItsOwn) {
    Home h;
    fs::path xbel = h.data / "recently-used.xbel", launcher = h.config / "tanvo/launcher.conf";
    put(xbel, three_bookmarks);
    // The blank piece and the one after the last comma don't count, which leaves two apps.
    put(launcher, "pins = files, web\nrecent = a, ,b,\n");
    aged(h.cache / "thumbnails/normal/1.png", 1);
    // A failure record one folder deeper is counted like an ordinary thumbnail.
    aged(h.cache / "thumbnails/fail/app/2.png", 1);
    Runtime rt(h.s, update);
    rt.run(privacy_start(h.s));
    ASSERT_TRUE(rt.settle());
    const Opened_State& o = h.s.privacy.opened;
    EXPECT_TRUE(o.counted);
    EXPECT_EQ(o.recent, 3);
    EXPECT_EQ(o.apps, 2);
    EXPECT_EQ(o.thumbs, 2);
    EXPECT_EQ(o.thumb_bytes, 2000);
    EXPECT_EQ(thumbs_line(o), "2 kept, taking 2 KB.");
    EXPECT_EQ(recent_line(o), "3 files are listed.");

    rt.send(Msg{Opened_Clear{Opened_List::Recent_Files}});
    EXPECT_EQ(o.clear, Opened_List::Recent_Files);
    // The message carries its own list and doesn't depend on the open question, which is why the
    // later clears can be sent without asking first.
    rt.send(Msg{Opened_Clear_Do{Opened_List::Recent_Files}});
    EXPECT_EQ(o.clear, Opened_List::None);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(slurp(xbel), remembered::empty_xbel);
    EXPECT_EQ(o.recent, 0);
    EXPECT_EQ(o.apps, 2) << "the other lists stay";
    EXPECT_EQ(o.thumbs, 2);

    rt.send(Msg{Opened_Clear_Do{Opened_List::Recent_Apps}});
    ASSERT_TRUE(rt.settle());
    // Only the recent key is emptied; the pins in the same file are the user's own choice and must
    // survive.
    EXPECT_EQ(conf::get(launcher.string(), "recent"), "");
    EXPECT_EQ(conf::get(launcher.string(), "pins"), "files, web");
    EXPECT_EQ(o.apps, 0);

    rt.send(Msg{Opened_Clear_Do{Opened_List::Thumbnails}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(o.thumbs, 0);
    EXPECT_EQ(thumbs_line(o), "There are no thumbnails kept.");

    // With the file gone, the next clear tests that clearing doesn't create an empty list.
    fs::remove(xbel);
    rt.send(Msg{Opened_Clear_Do{Opened_List::Recent_Files}});
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(fs::exists(xbel)) << "a list that wasn't there isn't made";
}

TEST(Privacy_Opened, KeepChoiceIsWrittenAndPrunesOlderThumbnails) {
    Home h;
    fs::path root = h.cache / "thumbnails";
    // The ages sit on both sides of the limits used below: 25 and 23 hours around one day, and 192
    // hours beyond the 168 of a week.
    aged(root / "normal/old.png", 25);
    aged(root / "large/new.png", 23);
    aged(root / "large/week.png", 24 * 8);
    Runtime rt(h.s, update);
    rt.send(Msg{Opened_Keep{3}});
    ASSERT_TRUE(rt.settle());
    fs::path privacy = h.config / "tanvo/privacy.conf";
    // Position 3 stands for 0 days, meaning no limit by age. Both keys are written although only
    // one was chosen.
    EXPECT_EQ(slurp(privacy), "thumbnails_keep_days = 0\nrecent_files = true\n");
    EXPECT_EQ(h.s.privacy.opened.thumbs, 3) << "until cleared removes nothing";

    // Position 1 is a week, so the file of 192 hours goes and the one of 25 hours stays.
    rt.send(Msg{Opened_Keep{1}});
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(fs::exists(root / "large/week.png"));
    EXPECT_TRUE(fs::exists(root / "normal/old.png"));

    // A number that can't come from counting, as there is no recent list here. If the keep job
    // recounted everything, this 7 would be lost.
    h.s.privacy.opened.recent = 7;
    // Position 0 is one day: 25 hours is past it and 23 is not.
    rt.send(Msg{Opened_Keep{0}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(remembered::read_choices(privacy.string()).keep_days, 1);
    EXPECT_FALSE(fs::exists(root / "normal/old.png"));
    EXPECT_TRUE(fs::exists(root / "large/new.png"));
    EXPECT_EQ(h.s.privacy.opened.thumbs, 1);
    EXPECT_EQ(h.s.privacy.opened.recent, 7) << "the keep job counts thumbnails only";

    // Position 9 is held to the last choice, whose value is 0. The settle that follows lets the
    // job finish while the State and folders still exist.
    rt.send(Msg{Opened_Keep{9}});
    EXPECT_EQ(h.s.privacy.opened.keep_days, 0);
    ASSERT_TRUE(rt.settle());
}

TEST(Privacy_Opened, RememberGoesToPrivacyConfGtkAndGsettings) {
    Home h;
    fs::path g3 = h.config / "gtk-3.0/settings.ini", g4 = h.config / "gtk-4.0/settings.ini";
    // The first file already has the key and a foreign setting, while the second doesn't exist, so
    // both changing and creating are covered.
    put(g3, "[Settings]\ngtk-recent-files-enabled=1\ngtk-theme-name=Adwaita\n");
    Runtime rt(h.s, update);
    rt.send(Msg{Opened_Recent{false}});
    EXPECT_FALSE(h.s.privacy.opened.remember);
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(remembered::remember_recent());
    EXPECT_EQ(conf::read_all(g3.string())["gtk-recent-files-enabled"], "0");
    EXPECT_EQ(conf::read_all(g3.string())["gtk-theme-name"], "Adwaita");
    // Still three lines, so the key was changed in place and no second copy was added.
    EXPECT_EQ(std::ranges::count(slurp(g3), '\n'), 3);
    EXPECT_EQ(slurp(g4), "[Settings]\ngtk-recent-files-enabled=0\n");
    EXPECT_EQ(h.calls(), "[set][org.gnome.desktop.privacy][remember-recent-files][false]\n");

    // The Appearance pane's exports hold the shared lock: the file waits for them.
    int fd = ::open((h.run / "tanvo-apply-gtk.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A flock belongs to the opened file, not to the process, so holding it here blocks a job that
    // opens the same file for itself, even within one program. The close-on-exec flag keeps a
    // child program from inheriting the descriptor and holding the lock after it is closed here.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    rt.send(Msg{Opened_Recent{true}});
    // The pause gives the job time to write too early, if it were going to; without it the check
    // below could pass just because the job had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rt.drain();
    EXPECT_EQ(conf::read_all(g4.string())["gtk-recent-files-enabled"], "0") << "not written under the lock";
    ::close(fd);
    // The lock has to be released before this, since the job can't finish while it waits for it.
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(conf::read_all(g3.string())["gtk-recent-files-enabled"], "1");
    EXPECT_EQ(conf::read_all(g4.string())["gtk-recent-files-enabled"], "1");
    EXPECT_TRUE(remembered::remember_recent());
}

TEST(Privacy_Opened, WithoutAHomeOnlyPrivacyConfIsWritten) {
    Home h;
    // Made after Home so that it overrides the HOME set there. XDG_CONFIG_HOME still points at a
    // usable folder, so the GTK files are left out because HOME is missing and not for want of a
    // place.
    Env no_home("HOME", nullptr);
    Runtime rt(h.s, update);
    rt.send(Msg{Opened_Recent{false}});
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(remembered::remember_recent());
    EXPECT_FALSE(fs::exists(h.config / "gtk-3.0"));
    EXPECT_EQ(h.calls(), "");
}

TEST(Privacy_Opened, Texts) {
    // Sizes use decimal units, and the unit is picked before rounding: 999,999 bytes is still in
    // KB and rounds to 1000 KB. MB are whole, so 1,499,999 gives 1 and 1,500,000 gives 2, while GB
    // keep one decimal.
    struct Case {
        std::int64_t bytes;
        std::string_view line;
    } sizes[] = {{0, "1 kept, taking 0 KB."},          {999'999, "1 kept, taking 1000 KB."},
                 {1'499'999, "1 kept, taking 1 MB."},  {1'500'000, "1 kept, taking 2 MB."},
                 {2'345'678'901, "1 kept, taking 2.3 GB."}};
    for (const Case& c : sizes) EXPECT_EQ(thumbs_line({.counted = true, .thumb_bytes = c.bytes, .thumbs = 1}), c.line);
    EXPECT_EQ(thumbs_line({}), "Remove every thumbnail kept for your files.");
    EXPECT_EQ(recent_line({}), "Empty the list of files you opened.");
    EXPECT_EQ(recent_line({.counted = true, .recent = 0}), "The list is empty.");
    EXPECT_EQ(recent_line({.counted = true, .recent = 1}), "One file is listed.");
}

}  // namespace
