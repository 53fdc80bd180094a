/*
 * Checks how the Debian and Flathub lists become one catalogue, how popularity counts are scaled
 * onto it, and how the whole load runs from files. Merging keeps the Debian entries in their
 * order, folds matching Flathub entries into them and appends the rest, so the tests can address
 * apps by index. Popularity is applied after the merge and refreshes the search bonuses. The load
 * test sets two environment variables for the process, which must be in place before each load and
 * are cleared at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "apps/veska_store/catalog/catalog.hpp"
#include "apps/veska_store/search/search.hpp"

using namespace veska_store;

namespace {

// A Debian entry with its own summary and language count, both unlike those of flat(), so a merged
// app shows which side a value came from.
App deb(std::string id, std::string name, std::string pkg, std::string homepage = "", std::string icon = "") {
    App a;
    a.id = std::move(id);
    a.name = std::move(name);
    a.summary = "Debian summary";
    a.pkg = std::move(pkg);
    a.homepage = std::move(homepage);
    a.icon = std::move(icon);
    a.has = source_bit(Source::Debian);
    a.langs = 2;
    return a;
}

// A Flathub entry. It also fills the developer, screenshots and version that deb() leaves empty,
// to show what a merge adds.
App flat(std::string id, std::string name, std::string homepage = "", std::string icon = "") {
    App a;
    // Copied, not moved, because the ref below is built from the same string.
    a.id = id;
    a.name = std::move(name);
    a.summary = "Flathub summary";
    a.ref = "app/" + id + "/x86_64/stable";
    a.homepage = std::move(homepage);
    a.icon = std::move(icon);
    a.developer = "Flathub dev";
    a.screenshots = {"https://shot"};
    a.flat_version = "9";
    a.has = source_bit(Source::Flathub);
    a.langs = 7;
    return a;
}

}  // namespace

// Entries meet by ID, by name plus homepage host, or by a short key, without regard to case. Each
// Flathub line says which rule it is there for.
TEST(StoreMerge, Keys) {
    std::vector<App> d = {
        deb("org.gnome.Maps.desktop", "Maps", "gnome-maps"),
        deb("gimp.desktop", "GIMP", "gimp", "https://www.gimp.org/downloads", "gimp"),
        deb("org.kde.kate", "Kate", "kate", "", "/usr/share/icons/kate.png"),
        deb("firefox", "Firefox", "firefox", "http://mozilla.org"),
        deb("inkscape", "Inkscape", "inkscape"),
    };
    std::vector<App> f = {
        flat("org.gnome.Maps", "Maps"),                                                // by id
        flat("org.gimp.GIMP", "gimp", "gimp.org", "/fl/gimp.png"),                    // name and host, icon taken
        flat("org.gimp.GIMP2", "GIMP", "https://gimp.org"),                           // a second match: kept apart
        flat("org.gimp.Other", "GIMP Other", "https://www.gimp.org"),                 // another name
        flat("org.example.Kate", "KATE", "", "/fl/kate.png"),                        // short key; file icon kept
        flat("org.mozilla.firefox", "Firefox", "https://www.mozilla.org/en/", "ff"),  // host; stock takes nothing
        flat("org.gnome.Maps", "Maps again"),                                          // id again: merges anyway
        flat("org.inkscape.Inkscape", "Inkscape"),                                     // short key case-blind
    };
    Catalog cat = merge(std::move(d), std::move(f));
    // Five Debian and eight Flathub entries, of which six merge: 5 + 8 - 6 = 7.
    ASSERT_EQ(cat.apps.size(), 7u);
    const App& maps = cat.apps[0];
    EXPECT_EQ(maps.has, source_bit(Source::Debian) | source_bit(Source::Flathub));
    EXPECT_EQ(maps.name, "Maps");
    // Where both sides have a text the Debian one stays; the empty developer below is filled from
    // Flathub.
    EXPECT_EQ(maps.summary, "Debian summary");
    EXPECT_EQ(maps.ref, "app/org.gnome.Maps/x86_64/stable");
    EXPECT_EQ(maps.developer, "Flathub dev");
    // Of the counts 2 and 7 the merged app has Flathub's 7.
    EXPECT_EQ(maps.langs, 7);
    const App& gimp = cat.apps[1];
    EXPECT_TRUE(gimp.has_source(Source::Flathub));
    // The first match stays: GIMP2 fits too, but this app already has a Flathub side and is not
    // overwritten.
    EXPECT_EQ(gimp.ref, "app/org.gimp.GIMP/x86_64/stable");
    // A stock name gives way to an icon file from Flathub.
    EXPECT_EQ(gimp.icon, "/fl/gimp.png");
    EXPECT_EQ(gimp.homepage, "https://www.gimp.org/downloads");
    // Debian already has an icon file, so Flathub's is not taken.
    EXPECT_EQ(cat.apps[2].icon, "/usr/share/icons/kate.png");
    EXPECT_TRUE(cat.apps[2].has_source(Source::Flathub));
    // Flathub offers just the stock name ff, which does not fill even an empty icon.
    EXPECT_EQ(cat.apps[3].icon, "");
    EXPECT_TRUE(cat.apps[3].has_source(Source::Flathub));
    EXPECT_TRUE(cat.apps[4].has_source(Source::Flathub));
    // Unmatched Flathub entries follow the five Debian ones, in their own order.
    EXPECT_EQ(cat.apps[5].id, "org.gimp.GIMP2");
    EXPECT_EQ(cat.apps[6].id, "org.gimp.Other");
    // The index uses the ID without its .desktop ending.
    EXPECT_EQ(cat.by_id.at("gimp"), 1);
    // A merged app is found under its Debian ID; the differing Flathub ID is no key.
    EXPECT_FALSE(cat.by_id.contains("org.gimp.GIMP"));
    EXPECT_EQ(cat.by_id.at("org.gnome.Maps"), 0);
    EXPECT_EQ(cat.by_id.at("org.gimp.GIMP2"), 5);
}

TEST(StoreMerge, Popularity) {
    Catalog cat = merge({deb("a", "A", "pa"), deb("b", "B", "pb"), deb("c", "C", "pc")},
                        {flat("org.x.Zero", "Zero"), flat("org.x.Neg", "Neg")});
    // A row needs exactly three fields parted by tabs, a known source and a whole number. The rows
    // for pc each break one of these, so pc must stay at 0.
    popularity_apply(cat, "# comment\n"
                          "deb\tpa\t99\r\n"
                          "deb\tpb\t9\n"
                          "deb pc 50\n"
                          "deb\tpc\n"
                          "deb\tpc\t5\textra\n"
                          "snap\tpc\t5\n"
                          "deb\tpc\tmany\n"
                          "\n"
                          "deb\tpb\t4\n"
                          "flathub\torg.x.Zero\t0\n"
                          "flathub\torg.x.Neg\t-5\n");
    // The highest Debian count, 99, sets the scale, and a count n gives log(1 + n) / log(1 + 99).
    // The carriage return after 99 does no harm.
    EXPECT_FLOAT_EQ(cat.apps[0].pop_deb, 1.0f);
    // The later row for pb replaces the 9 with 4, so the figure is log 5 / log 100, about 0.35.
    EXPECT_FLOAT_EQ(cat.apps[1].pop_deb, static_cast<float>(std::log(5.0) / std::log(100.0)));
    EXPECT_EQ(cat.apps[2].pop_deb, 0.0f);
    // No Flathub count is above zero, so the scale is log 1 = 0; the result must still be 0 and
    // not a division by it.
    EXPECT_EQ(cat.apps[3].pop_flat, 0.0f);
    EXPECT_EQ(cat.apps[4].pop_flat, 0.0f);  // a negative count is no figure, not a NaN
    // A Debian count leaves the Flathub figure alone.
    EXPECT_EQ(cat.apps[0].pop_flat, 0.0f);
    // The search counts the new figures.
    ASSERT_EQ(cat.search_bonus.size(), cat.apps.size());
    for (std::size_t i = 0; i < cat.apps.size(); ++i) EXPECT_EQ(cat.search_bonus[i], app_bonus(cat.apps[i])) << i;
    // A fixed number beside the loop, which by itself would still pass if app_bonus changed.
    EXPECT_EQ(cat.search_bonus[0], 45);
}

// Runs the load from real files: a DEP-11 file, a Flathub folder and a popularity table, then
// again with parts left out.
TEST(StoreMerge, LoadWholeCatalogue) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("store-load-" + std::to_string(::getpid()));
    fs::create_directories(dir / "flathub");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the load reads them. This ID has the .desktop ending and Flathub's has not,
    // yet the two must merge.
    std::ofstream(dir / "c.yml") << "---\nType: desktop-application\nID: org.example.Foo.desktop\nPackage: foo\n"
                                    "Name:\n  C: Foo\n";
    std::ofstream(dir / "flathub/appstream.xml")
        << "<components><component type=\"desktop-application\"><id>org.example.Foo</id><name>Foo</name>"
           "<bundle type=\"flatpak\">app/org.example.Foo/x86_64/stable</bundle></component>"
           "<component type=\"desktop-application\"><id>org.example.Bar</id><name>Bar</name>"
           "<bundle type=\"flatpak\">app/org.example.Bar/x86_64/stable</bundle></component></components>";
    // One count for each source, so each is the highest of its kind and scales to exactly 1
    // whatever its size.
    std::ofstream(dir / "pop.tsv") << "deb\tfoo\t10\nflathub\torg.example.Bar\t3\n";
    ::setenv("TANVO_STORE_CATALOG", (dir / "c.yml").c_str(), 1);
    ::setenv("TANVO_STORE_POPULARITY", (dir / "pop.tsv").c_str(), 1);
    Catalog cat = catalog_load((dir / "flathub").string());
    ASSERT_EQ(cat.apps.size(), 2u);
    EXPECT_EQ(cat.apps[0].ref, "app/org.example.Foo/x86_64/stable");
    EXPECT_FLOAT_EQ(cat.apps[0].pop_deb, 1.0f);
    EXPECT_FLOAT_EQ(cat.apps[1].pop_flat, 1.0f);
    // An empty folder name leaves Flathub out, and just the Debian app remains.
    EXPECT_EQ(catalog_load("").apps.size(), 1u);
    ::setenv("TANVO_STORE_CATALOG", (dir / "none.yml").c_str(), 1);
    // With neither source there, the load gives an empty catalogue instead of failing.
    EXPECT_EQ(catalog_load((dir / "nothing").string()).apps.size(), 0u);
    ::unsetenv("TANVO_STORE_CATALOG");
    ::unsetenv("TANVO_STORE_POPULARITY");
    fs::remove_all(dir);
}
