#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_store/details/details.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

TEST(StoreDetails, SizeWords) {
    struct Case {
        std::int64_t n;
        const char* words;
    } cases[] = {
        {0, "0 bytes"},          {999, "999 bytes"},       {1000, "1 kB"},
        {1999, "1 kB"},          {999'999, "999 kB"},      {1'000'000, "1.0 MB"},
        {1'234'567, "1.2 MB"},   {999'999'999, "1000.0 MB"}, {1'000'000'000, "1.0 GB"},
        {-5, "-5 bytes"},        {2048 * 1024, "2.1 MB"},  {1'250'000'000, "1.2 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_words(c.n), c.words) << c.n;
}

TEST(StoreDetails, Field) {
    const std::string_view out =
        "Package: gimp\r\nInstalled-Size: 100\n   Installed: 45.6 MB\nVersion: 1\nVersion: 2\n"
        "Empty:\nDate : x\n        Date: 2024-05-01 10:20:30 +0000\n";
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"Package", "gimp"},       // "\r" dropped
        {"Installed", "45.6 MB"},  // not Installed-Size; leading blanks dropped
        {"Installed-Size", "100"},
        {"Version", "1"},  // the first of two
        {"Empty", ""},
        {"Date", "2024-05-01 10:20:30 +0000"},  // no blank before the colon
        {"Missing", ""},
        {"Pack", ""},  // a prefix of a name is no match
    };
    for (const Case& c : cases) EXPECT_EQ(field(out, c.name), c.value) << c.name;
}

// apt-cache for real over a private apt with a local repository; flatpak as a stand-in on
// PATH that records its arguments and answers as remote-info does.
struct Tools {
    fs::path dir = fs::temp_directory_path() / ("store-details-" + std::to_string(::getpid()));
    std::string old_path = std::getenv("PATH");
    Tools() {
        fs::create_directories(dir / "bin");
        std::string make_apt = (testkit::source_dir() / "apps/veska_store/cli/tests/fixtures/make_apt.sh").string();
        EXPECT_EQ(std::system(("sh '" + make_apt + "' '" + dir.string() + "'").c_str()), 0);
        ::setenv("APT_CONFIG", (dir / "apt.conf").c_str(), 1);
        std::ofstream(dir / "bin/flatpak")
            << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (dir / "flatpak.argv").string() << "'\n"
            << "[ \"$*\" = 'remote-info -- flathub org.x.App' ] || exit 1\n"
               "printf '        ID: org.x.App\\n       Ref: app/org.x.App/x86_64/stable\\n'\n"
               "printf '   Version: 3.1\\n  Download: 12.3 MB\\n Installed: 45.6 MB\\n'\n"
               "printf '   Runtime: org.x.Platform/x86_64/24.08\\n      Date: 2024-05-01 10:20:30 +0000\\n'\n";
        fs::permissions(dir / "bin/flatpak", fs::perms::owner_all);
        ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    }
    ~Tools() {
        ::setenv("PATH", old_path.c_str(), 1);
        ::unsetenv("APT_CONFIG");
        fs::remove_all(dir);
    }
    std::string flatpak_calls() const {
        std::ifstream f(dir / "flatpak.argv");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST(StoreDetails, LookupFromTools) {
    Tools t;
    msg::Details_Ready d = details_lookup({.id = "org.gimp.GIMP", .pkg = "gimp", .flat_id = "org.x.App"});
    EXPECT_EQ(d.id, "org.gimp.GIMP");
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.deb_version, "2.99");
    EXPECT_EQ(d.deb_download, "1.2 MB");
    EXPECT_EQ(d.deb_installed, "2.1 MB");
    EXPECT_EQ(d.flat_version, "3.1");
    EXPECT_EQ(d.flat_download, "12.3 MB");
    EXPECT_EQ(d.flat_installed, "45.6 MB");
    EXPECT_EQ(d.flat_runtime, "org.x.Platform/x86_64/24.08");
    EXPECT_EQ(d.flat_date, "2024-05-01");

    // A package apt does not know leaves the Debian facts empty; Flathub's are still read.
    msg::Details_Ready u = details_lookup({.id = "a", .pkg = "nothere", .flat_id = "org.x.App"});
    EXPECT_EQ(u.deb_version, "");
    EXPECT_EQ(u.deb_download, "");
    EXPECT_EQ(u.deb_installed, "");
    EXPECT_EQ(u.flat_version, "3.1");
    // A remote-info that fails leaves the Flathub facts empty.
    msg::Details_Ready f = details_lookup({.id = "b", .pkg = "", .flat_id = "org.y.Other"});
    EXPECT_TRUE(f.done);
    EXPECT_EQ(f.flat_version, "");
    EXPECT_EQ(f.flat_date, "");
}

// Names that would become options of the tools never reach them.
TEST(StoreDetails, HostileNamesAskNothing) {
    Tools t;
    msg::Details_Ready d =
        details_lookup({.id = "x", .pkg = "-oDir::Bin::dpkg=./x", .flat_id = "--installation=../../x"});
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.id, "x");
    EXPECT_EQ(d.deb_version, "");
    EXPECT_EQ(d.flat_version, "");
    EXPECT_EQ(t.flatpak_calls(), "");
}

// The job posts exactly one message, also for an app with neither a package nor a ref.
TEST(StoreDetails, JobPostsOnce) {
    auto ran = store_test::run_job(details_work, veska::job_data(Details_Req{.id = "only.Id"}));
    ASSERT_TRUE(ran);
    std::vector<Msg>& got = *ran;
    ASSERT_EQ(got.size(), 1u);
    auto* d = std::get_if<msg::Details_Ready>(&got[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, "only.Id");
    EXPECT_TRUE(d->done);
    EXPECT_EQ(d->deb_version + d->deb_download + d->deb_installed + d->flat_version + d->flat_download +
                  d->flat_installed + d->flat_runtime + d->flat_date,
              "");
    details_free(*d);
    EXPECT_TRUE(d->id.empty());
    EXPECT_FALSE(d->done);
}
