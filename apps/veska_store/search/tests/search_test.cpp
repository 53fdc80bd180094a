#include <gtest/gtest.h>

#include "apps/veska_store/search/search.hpp"

using namespace veska_store;

namespace {

App app(std::string name, std::string summary = "", std::vector<std::string> cats = {},
        std::vector<std::string> kws = {}) {
    App a;
    a.id = "org.test." + name;
    a.name = std::move(name);
    a.summary = std::move(summary);
    a.categories = std::move(cats);
    a.keywords = std::move(kws);
    index_text(a);
    return a;
}

std::int64_t score(const App& a, std::string word) {
    std::vector<std::string> w{std::move(word)};
    return app_score(a, w);
}

}  // namespace

TEST(StoreSearch, WordMatch) {
    struct Case {
        const char* text;
        const char* word;
        const char* written;
        Match m;
    } cases[] = {
        {"github desktop", "hub", "GitHub Desktop", Match::Word},
        {"github desktop", "hub", "", Match::Inside},
        {"github desktop", "desk", "", Match::Start},
        {"foobar", "bar", "fooBar", Match::Word},
        {"foobar", "foo", "fooBar", Match::Word},
        {"foobar", "oob", "fooBar", Match::Inside},
        {"fooxbar", "bar", "FOOXBAR", Match::Inside},  // a capital after a capital is no hump
        {"a-b c", "b", "", Match::Word},
        {"aab", "ab", "", Match::Inside},
        {"xabab ab", "ab", "", Match::Word},  // later occurrences are looked at
        {"éditeur", "diteur", "", Match::Inside},  // bytes of a multi-byte character are no separator
        {"x", "y", "", Match::None},
        // Written text of another length: no humps.
        {"ifoobar", "bar", "İfooBar", Match::Inside}, {"ifoobar", "bar", "IfooBar", Match::Word},
    };
    for (const auto& c : cases) EXPECT_EQ(word_match(c.text, c.word, c.written), c.m) << c.text << " / " << c.word;
}

TEST(StoreSearch, WordScores) {
    App gh = app("GitHub Desktop", "Collaborate", {"Development"});
    App browser = app("Surf", "A small web browser", {"Network", "WebBrowser"}, {"internet"});
    App editor = app("Kate", "Edit text", {"Utility", "TextEditor"}, {"code", "editing"});
    editor.pkg = "kate-pkg";
    EXPECT_EQ(score(gh, "git"), 80);
    EXPECT_EQ(score(gh, "hub"), 75);
    EXPECT_EQ(score(gh, "desk"), 65);
    EXPECT_EQ(score(gh, "github desktop"), 100);
    EXPECT_EQ(score(editor, "kat"), 80);
    EXPECT_EQ(score(editor, "ate"), 35);
    EXPECT_EQ(score(editor, "editor"), 70);
    EXPECT_EQ(score(browser, "internet"), 45);
    EXPECT_EQ(score(browser, "inter"), 30);
    EXPECT_EQ(score(browser, "web"), 70);
    EXPECT_EQ(score(browser, "small"), 30);
    EXPECT_EQ(score(browser, "sma"), 20);
    EXPECT_EQ(score(editor, "pkg"), 10);
    EXPECT_EQ(score(editor, "org.test"), 10);
    EXPECT_EQ(score(editor, "zebra"), -1);
    // "browsers" is found nowhere as such; "browse" is in the summary.
    App b2 = app("Surf", "A small web browser");
    EXPECT_EQ(score(b2, "browsers"), 15);
    // Two letters that are a whole category word get no category score.
    App g = app("Zz", "", {"Game", "XY"});
    EXPECT_EQ(score(g, "xy"), -1);
    EXPECT_EQ(score(g, "game"), 70);
    // Inside the name with the keyword as a whole word.
    App k = app("Notekeeper", "", {}, {"keeper"});
    EXPECT_EQ(score(k, "keeper"), 45);
}

TEST(StoreSearch, RankingAndTies) {
    std::vector<App> apps = {app("Firefox", "Web browser"), app("Fire Fox Game"), app("Foxtrot", "fire drill"),
                             app("Other"), app("Firefox")};
    // Both words must match; the scores add up.
    auto r = search(apps, "  FIRE fox ");
    EXPECT_EQ(r, (std::vector<std::int64_t>{1, 0, 4, 2}));
    apps[4].deb_installed = true;
    EXPECT_EQ(search(apps, "firefox"), (std::vector<std::int64_t>{4, 0}));
    apps[0].pop_flat = 0.5f;  // + 30
    apps[4].pop_deb = 0.8f;   // 0.75 × 0.8 × 60 = 36
    apps[0].langs = 100;      // + 10
    EXPECT_EQ(search(apps, "firefox"), (std::vector<std::int64_t>{4, 0}));
    EXPECT_EQ(search(apps, " \t"), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
}

TEST(StoreSearch, ExplorePicks) {
    std::vector<App> apps;
    for (int i = 0; i < 12; ++i) {
        App a = app("A" + std::to_string(i), i == 3 ? "" : "summary");
        a.icon = i == 5 ? "" : "icon";
        apps.push_back(a);
    }
    apps[7].pop_deb = 0.4f;  // 200
    apps[9].pop_flat = 0.1f;  // 100
    apps[2].langs = 100;      // 20, the cap
    apps[10].pop_flat = 0.1f;
    EXPECT_EQ(popularity_score(apps[7]), 200);
    EXPECT_EQ(popularity_score(apps[2]), 20);
    auto picks = explore_picks(apps, 48);
    EXPECT_EQ(picks, (std::vector<std::int64_t>{7, 9, 10, 2, 0, 1, 4, 6, 8, 11}));
    EXPECT_EQ(explore_picks(apps, 2), (std::vector<std::int64_t>{7, 9}));
}

TEST(StoreSearch, Relist) {
    Catalog cat;
    cat.apps = {app("beta", "", {"Settings"}), app("Alpha", "", {"System"}), app("gamma", "", {"Video"}),
                app("delta", "", {"Audio", "AudioVideo"})};
    cat.apps[0].deb_installed = true;
    cat.apps[1].flat_installed = true;
    cat.apps[1].flat_upgradable = true;
    cat.apps[2].deb_upgradable = true;
    cat.apps[2].pop_deb = 0.5f;
    cat.apps[3].pop_flat = 0.1f;
    std::vector<std::int64_t> list = {42};
    relist(&cat, Show::Installed, 0, "", list);
    EXPECT_EQ(list, (std::vector<std::int64_t>{1, 0}));
    relist(&cat, Show::Updates, 0, " ", list);
    EXPECT_EQ(list, (std::vector<std::int64_t>{2, 1}));
    relist(&cat, Show::Category, 8, "", list);
    EXPECT_EQ(list, (std::vector<std::int64_t>{0, 1}));
    relist(&cat, Show::Category, 0, "", list);
    EXPECT_EQ(list, (std::vector<std::int64_t>{2, 3}));
    // A query searches the whole catalogue, whatever the page.
    relist(&cat, Show::Installed, 0, "gamma", list);
    EXPECT_EQ(list, std::vector<std::int64_t>{2});
    relist(&cat, Show::Explore, 0, "", list);
    EXPECT_TRUE(list.empty());
    relist(nullptr, Show::Installed, 0, "", list);
    EXPECT_TRUE(list.empty());
}

// The first look through all of an app's texts only ever skips apps that score nothing: the
// same queries over the same apps without it rank the same apps the same way.
TEST(StoreSearch, TheFirstLookSkipsOnlyAppsThatScoreNothing) {
    std::vector<App> apps = {
        app("Calculator", "Sums and more", {"Utility"}, {"math", "calc"}),
        app("GNOME Calendar", "Days and events", {"Office"}, {"agenda"}),
        app("Krita", "Digital painting", {"Graphics"}, {"draw"}),
        app("Calc Sheet", "Spreadsheets", {"Office"}),
        app("Mathematics", "Calculating things", {"Education", "Science"}),
        app("Terminal", "Command line", {"System"}, {"shell", "console"}),
        app("AudioPlayer", "Music", {"AudioVideo"}),
    };
    apps[2].pkg = "krita-calc";
    apps[5].id = "org.Console.Terminal";
    for (App& a : apps) index_text(a);
    std::vector<App> plain = apps;
    for (App& a : plain) a.all_lc.clear();
    // And the catalogue's one text of all apps finds the same: its pieces never reach from
    // one app's texts into the next one's, nor from the texts into the package's name.
    Catalog cat;
    cat.apps = apps;
    index_search_text(cat);
    ASSERT_EQ(cat.search_ends.size(), apps.size());
    for (std::string_view word : {"calculator", "calendar", "mathematics", "console", "krita", "audio video", "xyz",
                                  "calc sheet", "math calc", "r\nk", "terminal\nsystem", "s krita"})
        for (std::size_t n = 1; n <= word.size(); ++n) {
            const auto want = search(plain, word.substr(0, n));
            EXPECT_EQ(search(apps, word.substr(0, n)), want) << word.substr(0, n);
            EXPECT_EQ(search(cat, word.substr(0, n)), want) << word.substr(0, n);
        }
    // A catalogue whose apps' texts were never indexed has no search text, and is searched app by app.
    Catalog unindexed;
    unindexed.apps = plain;
    index_search_text(unindexed);
    EXPECT_TRUE(unindexed.search_text.empty());
    EXPECT_EQ(search(unindexed, "calc"), search(plain, "calc"));
    // Nor one in which an app's texts were changed after they were joined: its pieces would
    // not be where their lengths say.
    Catalog changed;
    changed.apps = apps;
    changed.apps[0].name_lc = "sums calculator";
    index_search_text(changed);
    EXPECT_TRUE(changed.search_text.empty());
    for (std::string_view q : {"calculator", "sum", "ca"})
        EXPECT_EQ(search(changed, q), search(std::span<const App>(changed.apps), q)) << q;
}

// The results of one search are not left in the next: a short query that matches all, a
// longer one that matches a few, and the short one again give the same lists as at first;
// and a score below nothing (a catalogue's negative translation count) still ranks.
TEST(StoreSearch, SearchesInARowAndScoresBelowZero) {
    std::vector<App> apps;
    for (int i = 0; i < 300; ++i) apps.push_back(app(i % 3 ? "Fire " + std::to_string(i) : "Firefox " + std::to_string(i)));
    for (int i = 0; i < 300; i += 7) apps[static_cast<std::size_t>(i)].pop_flat = 0.5f;
    const auto first_f = search(apps, "f"), first_fox = search(apps, "firefox");
    ASSERT_EQ(first_f.size(), 300u);
    ASSERT_EQ(first_fox.size(), 100u);
    EXPECT_EQ(first_fox[0], 0);  // popular, then first in the catalogue among equals
    EXPECT_EQ(first_fox[1], 21);
    EXPECT_EQ(search(apps, "f"), first_f);
    EXPECT_EQ(search(apps, "firefox"), first_fox);

    std::vector<App> few = {app("Firefox"), app("Firefox"), app("Firefox")};
    few[0].langs = -1200;  // -200
    few[2].langs = 60;     // +10
    EXPECT_EQ(search(few, "firefox"), (std::vector<std::int64_t>{2, 1, 0}));
}

// A letter typed alone is looked up in the letters counted at load: the same apps in the same
// order as scoring every app, after the installed marks and the popularity that came later,
// for every letter, digit and sign; two and three letters take the other paths, the same.
TEST(StoreSearch, TheLettersCountedAtLoadRankAsScoringEveryApp) {
    static const char* names[] = {"Calculator", "GNOME Calendar", "kCalc", "GitHub Desktop", "C", "Cc",
                                  "Zed", "x-ray 3D", "Abc.Def", "Über Café"};
    static const char* words[] = {"code", "cat", "c++", "editor", "2d", "c", "maps", "éa"};
    static const char* cats[] = {"Utility", "Office", "Development", "AudioVideo", "Game", "Science"};
    std::vector<App> apps;
    for (std::size_t i = 0; i < 120; ++i) {
        App a = app(std::string(names[i % 10]) + (i % 4 ? " " + std::to_string(i) : ""),
                    std::string("A ") + words[i % 8] + " for " + words[(i / 3) % 8], {cats[i % 6], cats[(i / 6) % 6]},
                    {words[(i / 2) % 8]});
        if (i % 5 == 0) a.pkg = "pkg-c" + std::to_string(i);
        if (i % 7 == 0) a.id = "io.X" + std::to_string(i) + ".Cq";
        a.langs = static_cast<std::int64_t>(i % 9) * 10 - (i % 11 == 0 ? 900 : 0);
        index_text(a);
        apps.push_back(std::move(a));
    }
    apps.push_back(app("Zed", "A ruby tool", {"Game"}));  // no "c" anywhere
    Catalog cat;
    cat.apps = apps;
    index_search_text(cat);
    index_letters(cat);
    ASSERT_EQ(cat.letter_apps, apps.size());
    // What changes after the load: installed marks and popularity, counted again for the
    // search as `marks_apply` and `popularity_apply` do.
    for (std::size_t i = 0; i + 1 < apps.size(); i += 3) {
        cat.apps[i].deb_installed = apps[i].deb_installed = i % 2 == 0;
        cat.apps[i].flat_installed = apps[i].flat_installed = i % 2 == 1;
        cat.apps[i].pop_flat = apps[i].pop_flat = float(i % 10) / 10;
        cat.apps[i + 1].pop_deb = apps[i + 1].pop_deb = float(i % 7) / 7;
    }
    index_bonus(cat);
    ASSERT_EQ(cat.search_bonus.size(), apps.size());
    std::vector<std::string> queries = {"C", " c ", "\tA", "ca", "al", "c+", "3d", "ab", "éa", "é", "cal", "c++",
                                        "2d ", "c c", "c a", "kca", "hub", "x-r"};
    for (char c = '!'; c <= '~'; ++c) queries.emplace_back(1, c);
    for (const std::string& q : queries) EXPECT_EQ(search(cat, q), search(apps, q)) << q;
    EXPECT_LT(search(cat, "c").size(), apps.size());
    // A catalogue changed after its letters and figures were counted is searched app by app.
    cat.apps.push_back(app("Cello"));
    apps.push_back(cat.apps.back());
    index_search_text(cat);
    EXPECT_EQ(search(cat, "c"), search(apps, "c"));
    EXPECT_EQ(search(cat, "ce"), search(apps, "ce"));
    // A figure out of the range the rules give (a damaged table, a count of translations far
    // below zero) is not counted, and still ranks.
    index_letters(cat);
    cat.apps[0].langs = apps[0].langs = std::int64_t{1} << 40;
    cat.apps[1].langs = apps[1].langs = -(std::int64_t{1} << 40);
    index_bonus(cat);
    EXPECT_TRUE(cat.search_bonus.empty());
    for (std::string_view q : {"c", "ca", "cal", "calc"}) EXPECT_EQ(search(cat, q), search(apps, q)) << q;
}

// Only a written name with a capital after a small letter is read for where its words begin,
// and such names rank as when every app is scored: the catalogue's search text keeps which
// names have one.
TEST(StoreSearch, NamesWithCapitalsInsideRankAsScoringEveryApp) {
    std::vector<App> apps = {app("GitHub Desktop"), app("Github desktop"), app("githubDesk"), app("GITHUB HUB"),
                             app("KDE Connect"), app("kdeConnect"), app("hubble"), app("Über Hub")};
    Catalog cat;
    cat.apps = apps;
    index_search_text(cat);
    index_letters(cat);
    index_bonus(cat);
    ASSERT_EQ(cat.search_humps.size(), apps.size());
    EXPECT_EQ(cat.search_humps, (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1, 0, 0}));
    for (std::string_view q : {"h", "hu", "hub", "desk", "con", "connect", "de", "git hub"})
        EXPECT_EQ(search(cat, q), search(apps, q)) << q;
}
