// The DEP-11 reader beside a YAML library over the same file: the components it keeps are
// the desktop applications with a package that the library reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/catalog/catalog.hpp"
#include "apps/veska_store/testing/system_catalogue.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

using namespace veska_store;

namespace {

// Prints one line per kept component, id and package with a tab between, which oracle() splits
// again.
constexpr const char* ORACLE = R"(
import sys, yaml
# libyaml's loader where there is one: the archive's catalogue is some 25 MB of YAML.
for doc in yaml.load_all(open(sys.argv[1], encoding="utf-8"), Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader)):
    if isinstance(doc, dict) and doc.get("Type") == "desktop-application" and doc.get("Package"):
        print("%s\t%s" % (doc.get("ID", ""), doc["Package"]))
)";

// Runs the script on an uncompressed file and returns its pairs. A set is used on both sides, so
// order and repeats don't affect the comparison.
std::set<std::pair<std::string, std::string>> oracle(const std::string& path) {
    spawn::Options o;
    o.argv = {"python3", "-c", ORACLE, path};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::seconds(240));
    EXPECT_TRUE(r && r->exit.exited && r->exit.code == 0) << (r ? r->err : "python3 did not start");
    std::set<std::pair<std::string, std::string>> out;
    // EXPECT_TRUE records the failure but goes on, so the missing result has to be caught before
    // it is read.
    if (!r) return out;
    std::istringstream in(r->out);
    for (std::string line; std::getline(in, line);) {
        auto tab = line.find('\t');
        std::string pkg = line.substr(tab + 1);
        // The script knows nothing of the rules for package names, so names that package_word()
        // turns down are taken out here.
        if (pkgnames::package_word(pkg)) out.emplace(line.substr(0, tab), pkg);
    }
    return out;
}

}  // namespace

TEST(StoreDep11, AgreesWithYamlLibrary) {
    std::string path = (testkit::source_dir() / "apps/veska_store/cli/tests/fixtures/catalog.yml").string();
    auto text = read_maybe_gz(path);
    ASSERT_TRUE(text);
    std::vector<App> apps;
    // The icon directory need not exist: the comparison uses just ids and packages.
    dep11_scan(*text, "/nonexistent", apps);
    std::set<std::pair<std::string, std::string>> ours;
    for (const auto& a : apps) ours.emplace(a.id, a.pkg);
    auto theirs = oracle(path);
    // Two empty sets would be equal, so this makes sure that the fixture yields something to
    // compare.
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
}

// The system's own catalogue: Debian's, which apt fetched into the build root.
TEST(StoreDep11, AgreesOnSystemCatalogue) {
    namespace fs = std::filesystem;
    const std::vector<std::string> files = store_test::system_catalogue();
    if (files.empty()) GTEST_SKIP() << store_test::no_system_catalogue;
    for (const auto& path : files) {
        auto text = read_maybe_gz(path);
        ASSERT_TRUE(text) << path;
        std::vector<App> apps;
        dep11_scan(*text, "/nonexistent", apps);
        std::set<std::pair<std::string, std::string>> ours;
        for (const auto& a : apps) ours.emplace(a.id, a.pkg);
        std::string plain = path;
        if (path.ends_with(".gz")) {
            // Python opens the path as plain text, so a compressed catalogue is first written out
            // unpacked, under a name of this process's own.
            plain = (fs::temp_directory_path() / ("store-oracle-" + std::to_string(::getpid()) + ".yml")).string();
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // before the script reads it.
            std::ofstream(plain) << *text;
        }
        EXPECT_EQ(ours, oracle(plain)) << path;
        // Removes the unpacked copy alone; where `plain` is still `path`, it is the system's own
        // file and must stay.
        if (plain != path) fs::remove(plain);
    }
}
