// Document grants against python3-dbusmock serving the portal's Documents interface on a
// private bus, asked through the real gdbus; the tidy-up through a flatpak stand-in that
// writes down what it is asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apps/veska_store/grants/grants.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/testing/env.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

using namespace veska_store;
using store_test::Env;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// In the fourth answer 'AB12' fails for its capitals, 'zz' for letters past "f" and '' for being
// empty, yet the good key 'c0' after them is still found.
TEST(StoreGrants, Ids) {
    struct Case {
        const char* answer;
        std::vector<std::string> ids;
    } cases[] = {
        {"({},)\n", {}},
        {"({'5e8ca1bd': b'/home/u/a.pdf', 'a0c1': b'/home/u/b.png', '77': b'/c'},)\n", {"5e8ca1bd", "a0c1", "77"}},
        // A path holding "': " adds nothing: its quote follows a path character.
        {"({'ab12': b'/home/u/it': s.pdf'},)\n", {"ab12"}},
        {"({'AB12': b'/a', 'zz': b'/b', '': b'/c', 'c0': b'/d'},)\n", {"c0"}},
        {"garbage", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(grant_ids(c.answer), c.ids) << c.answer;
}

// Lists, counts and revokes over a real bus: the mock first gets its two methods, then the same
// two documents are read directly, counted by the job and taken away by the job.
TEST(StoreGrants, CountedAndTakenBack) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir;
    auto mock = testkit::start_dbusmock({.address = bus->address,
                                         .name = "org.freedesktop.portal.Documents",
                                         .object = "/org/freedesktop/portal/documents",
                                         .interface = "org.freedesktop.portal.Documents",
                                         .log = dir.path / "mock.out",
                                         .calls = dir.path / "calls.log"});
    ASSERT_TRUE(mock) << mock.error();
    // Set before the first gdbus call, because `--session` finds its bus through this variable;
    // both the calls that set up the mock and those of the code under test must reach the private
    // bus.
    Env addr("DBUS_SESSION_BUS_ADDRESS", bus->address);
    // The documents of org.example.Notes, kept by the mock and taken away by a revoke.
    const std::string docs = "{'5e8ca1bd': b'/home/u/a.pdf\\0', 'a0c1': b'/home/u/b.png\\0'}";
    // Python run by the mock for each List: `args` are the call's arguments and `ret` is its
    // answer. Until a revoke has stored `self.docs`, getattr falls back to the two starting
    // documents. Their paths end in a zero byte, which makes gdbus print them as b'...' strings
    // and not as lists of numbers.
    const std::string list = "d = getattr(self, 'docs', " + docs +
                             ")\nret = d if args[0] == 'org.example.Notes' else {}";
    // Drops the document named by the first argument and stores the rest, so a later List shows
    // the change. The None lets an unknown id pass without an error.
    const std::string revoke = "d = getattr(self, 'docs', " + docs + ")\nd.pop(args[0], None)\nself.docs = d";
    // The signatures follow the portal's calls: List takes a string and returns a map from id to a
    // byte-array path; RevokePermissions takes id, app and a list of permissions, and returns
    // nothing.
    for (auto [name, in, out, code] : {std::tuple{"List", "s", "a{say}", list},
                                       std::tuple{"RevokePermissions", "ssas", "", revoke}}) {
        auto r = testkit::run({"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Documents",
                               "--object-path", "/org/freedesktop/portal/documents", "--method",
                               "org.freedesktop.DBus.Mock.AddMethod", "org.freedesktop.portal.Documents", name, in, out,
                               code});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    EXPECT_EQ(grants_of("org.example.Notes"), (std::vector<std::string>{"5e8ca1bd", "a0c1"}));
    EXPECT_TRUE(grants_of("org.example.Other").empty());
    // A hostile id never reaches gdbus.
    EXPECT_TRUE(grants_of("-oops").empty());

    // Runs the job and gives its count. The negative values can't be mistaken for one: -99 means
    // the job failed or did not post exactly one message, -98 that the message was of another type
    // or for another app.
    auto count = [](Grants_Req req) -> std::int64_t {
        auto got = store_test::run_job(grants_work, veska::job_data(std::move(req)));
        if (!got || got->size() != 1) return -99;
        const auto* r = std::get_if<msg::Grants_Ready>(&got->front());
        return r && r->app == "org.example.Notes" ? r->count : -98;
    };
    EXPECT_EQ(count({.app = "org.example.Notes"}), 2);
    // The log grows through the whole test; its length here is where the revoking run begins, and
    // the text before it is cut off below.
    const std::string before = slurp(dir.path / "calls.log");
    EXPECT_EQ(count({.app = "org.example.Notes", .revoke = true}), 0);
    // One List, a revoke for each document with every permission, and the recount.
    std::string calls = slurp(dir.path / "calls.log").substr(before.size());
    auto n = [&](std::string_view what) {
        std::size_t k = 0;
        for (std::size_t at = calls.find(what); at != std::string::npos; at = calls.find(what, at + 1)) ++k;
        return k;
    };
    EXPECT_EQ(n("List"), 2u) << calls;
    EXPECT_EQ(n("RevokePermissions"), 2u) << calls;
    // The words are those the mock logged after gdbus had parsed them, so this also proves that
    // the permission list arrived as four separate strings.
    EXPECT_NE(calls.find("\"5e8ca1bd\" \"org.example.Notes\" [\"read\", \"write\", \"grant-permissions\", \"delete\"]"),
              std::string::npos)
        << calls;
}

// Seven lines go in and two grants come out. aa11 stays because its file exists, cc33 because its
// folder is gone, dd44 because its empty folder is not mounted; ff66 has no tab and 0077 no
// absolute path. That leaves bb22, deleted from a folder with other files in it, and ee55, whose
// empty folder is in the mount list.
TEST(StoreGrants, TidyUp) {
    testkit::Temp_Dir dir;
    const fs::path home = dir.path / "home", drive = dir.path / "media/usb", empty = dir.path / "emptied";
    fs::create_directories(home);
    fs::create_directories(drive);  // a mount point with its drive away: empty
    fs::create_directories(empty);  // an empty folder with a file system on it
    std::ofstream(home / "kept.txt") << "x";
    std::ofstream(home / "other.txt") << "x";
    fs::create_directories(dir.path / "bin");
    const fs::path log = dir.path / "flatpak.log";
    // Appends its arguments to the log on every call, prints the table only for `documents`, and
    // ends with status 0 for an unexport, which is therefore counted.
    std::ofstream(dir.path / "bin/flatpak")
        << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log.string() << "'\n"
        << "case \"$1\" in documents) cat <<'EOF'\n"
        << "aa11\t" << (home / "kept.txt").string() << "\n"
        << "bb22\t" << (home / "deleted.txt").string() << "\n"
        << "cc33\t" << (dir.path / "gone-folder/x.txt").string() << "\n"
        << "dd44\t" << (drive / "photo.jpg").string() << "\n"
        << "ee55\t" << (empty / "last.txt").string() << "\n"
        << "ff66 " << (home / "deleted.txt").string() << "\n"
        << "0077\trelative/x.txt\n"
        << "EOF\n;; esac\n";
    fs::permissions(dir.path / "bin/flatpak", fs::perms::owner_all);
    Env path("PATH", (dir.path / "bin").string() + ":/usr/bin:/bin");
    const std::vector<backupdest::Mount> mounts = {{.point = "/"}, {.point = empty.string()}};
    EXPECT_EQ(grants_tidy(mounts), 2);
    // The whole log is compared, so an unexport of any other id would fail the test as well.
    EXPECT_EQ(slurp(log), "documents --columns=id,origin\ndocument-unexport --doc-id bb22\n"
                          "document-unexport --doc-id ee55\n");
}
