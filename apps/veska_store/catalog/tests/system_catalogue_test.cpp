// The store over Debian's real DEP-11 catalogue, as apt fetched it: thousands of apps, each
// with a name and a safe package name, one per package; the well-known ones found by the
// search and offered on Explore, and the command line's dump of them. Skipped with a message
// where the build root has no catalogue (it was made without the network).
#include <gtest/gtest.h>

#include <set>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/catalog/catalog.hpp"
#include "apps/veska_store/search/search.hpp"
#include "apps/veska_store/testing/env.hpp"
#include "apps/veska_store/testing/system_catalogue.hpp"
#include "sys/spawn/spawn.hpp"

using namespace veska_store;

TEST(StoreSystemCatalogue, DebiansAppsLoadOnePerPackage) {
    if (store_test::system_catalogue().empty()) GTEST_SKIP() << store_test::no_system_catalogue;
    store_test::Env no_file("TANVO_STORE_CATALOG", "");
    const Catalog cat = catalog_load({});
    EXPECT_GE(cat.deb_files, 1);
    ASSERT_GT(cat.apps.size(), 1000u) << "forky's main component describes some two thousand apps";
    std::set<std::string> packages;
    for (const App& a : cat.apps) {
        SCOPED_TRACE(a.id);
        EXPECT_FALSE(a.name.empty());
        EXPECT_TRUE(pkgnames::package_word(a.pkg)) << a.pkg;
        EXPECT_TRUE(a.has_source(Source::Debian));
        EXPECT_TRUE(packages.insert(a.pkg).second) << "one app per package: " << a.pkg;
        EXPECT_TRUE(a.icon.empty() || a.icon.starts_with("/") || plain_file_name(a.icon)) << a.icon;
    }
    EXPECT_TRUE(empty_reasons(cat, {}, false).empty());
    for (const char* pkg : {"gimp", "inkscape", "vlc"}) {
        SCOPED_TRACE(pkg);
        const auto found = search(cat.apps, pkg);
        ASSERT_FALSE(found.empty());
        const App& first = cat.apps[std::size_t(found.front())];
        EXPECT_EQ(first.pkg, pkg);
        EXPECT_FALSE(first.summary.empty());
    }
    EXPECT_EQ(explore_picks(cat.apps, 30).size(), 30u);
}

TEST(StoreSystemCatalogue, TheDumpCountsThem) {
    if (store_test::system_catalogue().empty()) GTEST_SKIP() << store_test::no_system_catalogue;
    spawn::Options o;
    o.argv = {store_test::store_program(), "--dump", "5"};
    o.env = spawn::env_with(std::vector<std::string>{"TANVO_STORE_CATALOG=", "TANVO_STORE_FLATHUB=/nonexistent"});
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::seconds(120));
    ASSERT_TRUE(r && r->exit.exited && r->exit.code == 0) << (r ? r->err : "tanvo-store did not start");
    const long long apps = std::atoll(r->out.c_str());
    EXPECT_GT(apps, 1000) << r->out;
    EXPECT_EQ(std::count(r->out.begin(), r->out.end(), '\n'), 6) << "the summary and five apps";
    EXPECT_EQ(r->err.find("no apps"), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find("Debian's apps are listed"), std::string::npos) << r->err;
}
