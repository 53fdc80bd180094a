// Opened files recorded in the shared recently-used.xbel: every byte of other programs'
// bookmarks kept, an existing bookmark touched in place, concurrent records all kept, and
// a list that cannot be read whole, or privacy.conf's choice, never overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/launchsearch/recent.hpp"
#include "apps/remembered/remembered.hpp"
#include "testkit/testkit.hpp"

namespace launchsearch {
namespace {

namespace fs = std::filesystem;

// Reads the bytes as they are. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
// Replaces the whole file; the temporary stream closes it before the function returns.
void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}
int count(std::string_view text, std::string_view what) {
    int n = 0;
    // Moves on by one byte after each find, so overlapping finds count too: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Another program's list, its own formatting and a bookmark of its own.
constexpr std::string_view theirs =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n"
    "  <bookmark href=\"file:///home/u/other%20one.txt\" added=\"2024-01-01T10:00:00.123456Z\" "
    "modified=\"2024-01-01T10:00:00.123456Z\" visited=\"2024-01-01T10:00:00.123456Z\">\n"
    "    <info>\n"
    "      <metadata owner=\"http://freedesktop.org\">\n"
    "        <mime:mime-type type=\"text/plain\"/>\n"
    "        <bookmark:applications>\n"
    "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" "
    "modified=\"2024-01-01T10:00:00Z\" count=\"3\"/>\n"
    "        </bookmark:applications>\n"
    "      </metadata>\n"
    "    </info>\n"
    "  </bookmark>\n"
    "</xbel>";

TEST(Recent_Record, ANewBookmarkGoesBeforeTheEndAndNothingElseChanges) {
    // xbel_record works on text alone: list, path, type and time stamp in, the new list out. The
    // path is percent-encoded and then escaped for XML, so "a b&c.pdf" becomes "a%20b&amp;c.pdf".
    const std::string got = xbel_record(theirs, "/home/u/a b&c.pdf", "application/pdf", "2025-02-03T04:05:06Z");
    const std::string mine =
        "  <bookmark href=\"file:///home/u/a%20b&amp;c.pdf\" added=\"2025-02-03T04:05:06Z\" "
        "modified=\"2025-02-03T04:05:06Z\" visited=\"2025-02-03T04:05:06Z\">\n"
        "    <info>\n"
        "      <metadata owner=\"http://freedesktop.org\">\n"
        "        <mime:mime-type type=\"application/pdf\"/>\n"
        "        <bookmark:applications>\n"
        "          <bookmark:application name=\"tanvo-files\" exec=\"&apos;tanvo-files %u&apos;\" "
        "modified=\"2025-02-03T04:05:06Z\" count=\"1\"/>\n"
        "        </bookmark:applications>\n"
        "      </metadata>\n"
        "    </info>\n"
        "  </bookmark>\n";
    // The expected list is the old one with the bookmark put in just before the last end tag, so
    // the comparison covers every other byte as well.
    std::string want(theirs);
    want.insert(want.rfind("</xbel>"), mine);
    EXPECT_EQ(got, want);
    // read back by the launcher's reader, which finds the file by its path
    EXPECT_EQ(recent_files_in(got).size(), 0u);  // neither file exists here
}

TEST(Recent_Record, AnOpenedFileIsTouchedInPlace) {
    std::string once = xbel_record(theirs, "/home/u/x.txt", "text/plain", "2025-01-01T00:00:00Z");
    // A second bookmark after x.txt shows whether touching x.txt moves it to the end of the list.
    once = xbel_record(once, "/home/u/y.txt", "text/plain", "2025-01-01T00:00:01Z");
    const std::string twice = xbel_record(once, "/home/u/x.txt", "text/plain", "2025-06-01T12:00:00Z");
    // The other program's bookmark, x.txt and y.txt; recording x.txt again must not add a fourth.
    ASSERT_EQ(count(twice, "<bookmark "), 3);
    EXPECT_NE(twice.find("href=\"file:///home/u/x.txt\" added=\"2025-01-01T00:00:00Z\" "
                         "modified=\"2025-06-01T12:00:00Z\" visited=\"2025-06-01T12:00:00Z\">"),
              std::string::npos);
    EXPECT_NE(twice.find("modified=\"2025-06-01T12:00:00Z\" count=\"2\"/>"), std::string::npos);
    EXPECT_LT(twice.find("x.txt"), twice.find("y.txt"));  // it keeps its place
    // Stamps have a fixed width and the count goes from 1 to 2, both one digit, so an update in
    // place cannot change the length.
    EXPECT_EQ(twice.size(), once.size());
    EXPECT_EQ(twice.substr(0, twice.find("x.txt")), once.substr(0, once.find("x.txt")));
}

TEST(Recent_Record, AnotherProgramsBookmarkGetsOurApplication) {
    // Each case has less of the structure in place than the one before, so xbel_record must add
    // the missing levels around its own element.
    struct Case {
        std::string_view name;
        std::string_view body;  // between the start tag and "</bookmark>"
    };
    // The exact element expected in each case: stamp "S" and a count of 1, as this program has not
    // opened the file before.
    const std::string el = xbel_app_element("S", 1);
    const Case cases[] = {
        {"applications", "<info><metadata><bookmark:applications><a/></bookmark:applications></metadata></info>"},
        {"metadata only", "<info><metadata><x/></metadata></info>"},
        {"no info", ""},
    };
    for (const Case& c : cases) {
        const std::string list = "<xbel>\n  <bookmark href=\"file:///f\" added=\"A\">" + std::string(c.body) +
                                 "</bookmark>\n</xbel>\n";
        const std::string got = xbel_record(list, "/f", "text/plain", "S");
        EXPECT_EQ(count(got, "name=\"tanvo-files\""), 1) << c.name << "\n" << got;
        EXPECT_EQ(count(got, "<bookmark "), 1) << c.name;
        // The element must lie between the applications tags, and the single end tag checked below
        // shows that an existing block was used and no second one added.
        EXPECT_GT(got.find(el), got.find("<bookmark:applications>")) << c.name;
        EXPECT_LT(got.find(el), got.find("</bookmark:applications>")) << c.name;
        EXPECT_EQ(count(got, "</bookmark:applications>"), 1) << c.name << "\n" << got;
        // The start tag had only "added": that value stays, and the two missing attributes are
        // appended after it.
        EXPECT_NE(got.find("added=\"A\" modified=\"S\" visited=\"S\">"), std::string::npos) << c.name << "\n" << got;
    }
}

TEST(Recent_Record, HrefsAreComparedAsPaths) {
    struct Case {
        std::string_view href;
        bool same;
    };
    // XML entities, percent-encoding and a localhost host are resolved before comparing, so these
    // spell the same path. The scheme is matched with its case, so "FILE:" counts as another file.
    const Case cases[] = {
        {"file:///h/a&amp;b.txt", true},    {"file:///h/a&#38;b.txt", true}, {"file://localhost/h/a&amp;b.txt", true},
        {"FILE:///h/a&amp;b.txt", false},   {"file:///h/a%26b.txt", true},   {"file:///h/other.txt", false},
    };
    for (const Case& c : cases) {
        const std::string list = "<xbel>\n  <bookmark href=\"" + std::string(c.href) +
                                 "\" added=\"A\" modified=\"A\" visited=\"A\">\n  </bookmark>\n</xbel>\n";
        const std::string got = xbel_record(list, "/h/a&b.txt", "text/plain", "S");
        // An href for the same path is touched and stays the only bookmark; a different one gets a
        // second bookmark beside it.
        EXPECT_EQ(count(got, "<bookmark "), c.same ? 1 : 2) << c.href;
    }
}

TEST(Recent_Record, CountsThatAreNotCountsStartOver) {
    for (std::string_view bad : {"-4", "many", ""}) {
        const std::string list = "<xbel>\n  <bookmark href=\"file:///f\" added=\"A\"><bookmark:applications>"
                                 "<bookmark:application name=\"tanvo-files\" count=\"" +
                                 std::string(bad) + "\"/></bookmark:applications></bookmark>\n</xbel>\n";
        // Adding one to the stored "-4" would give -3; a value that is no count is replaced by 1
        // instead.
        EXPECT_NE(xbel_record(list, "/f", "", "S").find("count=\"1\""), std::string::npos) << bad;
    }
}

TEST(Recent_Record, Escapes) {
    EXPECT_EQ(xml_escape("a&<>\"'é"), "a&amp;&lt;&gt;&quot;&apos;é");
    struct Case {
        std::string_view in, out;
    };
    // Unescaping is a single pass, so "&amp;amp;" becomes "&amp;" and not "&". Unknown names, code
    // point 0, values above 10FFFF and malformed numbers stay as written, and &#xE9; comes out as
    // two UTF-8 bytes.
    const Case cases[] = {
        {"&lt;b&gt; &#x41;&#66; &nbsp; &amp;amp;", "<b> AB &nbsp; &amp;"},
        {"&#0; &#x110000; &#xZZ; &#;", "&#0; &#x110000; &#xZZ; &#;"},
        {"&#xE9;", "\xc3\xa9"},
        {"tail & no semicolon", "tail & no semicolon"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(xml_unescape(c.in), c.out) << c.in;
    // An attribute already there gets the new value in place; a missing one goes in before the end
    // of the tag, ahead of the slash in a self-closing one.
    EXPECT_EQ(xbel_set_attr("<a x=\"1\">", "x", "2"), "<a x=\"2\">");
    EXPECT_EQ(xbel_set_attr("<a x=\"1\">", "y", "2"), "<a x=\"1\" y=\"2\">");
    EXPECT_EQ(xbel_set_attr("<a x=\"1\"/>", "y", "2"), "<a x=\"1\" y=\"2\"/>");
    EXPECT_EQ(xbel_stamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(xbel_stamp(1'700'000'000), "2023-11-14T22:13:20Z");
}

TEST(Recent_Record, AMissingListStartsFreshAndPrivate) {
    testkit::Temp_Dir dir;
    const fs::path list = dir.path / "new/data/recently-used.xbel";
    // Neither the list nor its two parent folders exist yet, so recent_record has to make them.
    EXPECT_EQ(recent_record(list.string(), "/h/a.txt", "text/plain", 0, true), Recorded::Written);
    const std::string text = slurp(list);
    // All but the last eight bytes of the empty list must open the file; the bookmark goes in
    // ahead of its end.
    EXPECT_TRUE(text.starts_with(remembered::empty_xbel.substr(0, remembered::empty_xbel.size() - 8))) << text;
    EXPECT_EQ(count(text, "<bookmark "), 1);
    struct stat st{};
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    // The list tells which files were opened, so only the owner may read it. The mask drops the
    // file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Recent_Record, PrivacyOffWritesNothing) {
    testkit::Temp_Dir dir;
    const fs::path list = dir.path / "recently-used.xbel";
    // With the last argument false nothing is touched: the list is not even created.
    EXPECT_EQ(recent_record(list.string(), "/h/a.txt", "text/plain", 0, false), Recorded::Off);
    EXPECT_FALSE(fs::exists(list));
}

TEST(Recent_Record, AListCutShortIsNeverOverwritten) {
    testkit::Temp_Dir dir;
    const fs::path list = dir.path / "recently-used.xbel";
    // The first half has no end tag. Rewriting such a list could lose bookmarks that another
    // program is still writing, so the call must report it and leave the bytes alone.
    const std::string half(theirs.substr(0, theirs.size() / 2));
    put(list, half);
    EXPECT_EQ(recent_record(list.string(), "/h/a.txt", "text/plain", 0, true), Recorded::Unreadable);
    EXPECT_EQ(slurp(list), half);
}

TEST(Recent_Record, AnUnreadableListIsNeverOverwritten) {
    // Root reads files whatever their mode, so the test runs itself again as an ordinary user. The
    // name passed must stay the same as this test's own.
    if (::geteuid() == 0) {
        auto run = testkit::run_unprivileged("Recent_Record.AnUnreadableListIsNeverOverwritten");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    testkit::Temp_Dir dir;
    const fs::path list = dir.path / "recently-used.xbel";
    put(list, theirs);
    // Writing stays allowed and only reading fails, so the list survives only if recent_record
    // gives up after the failed read.
    fs::permissions(list, fs::perms::owner_write);
    EXPECT_EQ(recent_record(list.string(), "/h/a.txt", "text/plain", 0, true), Recorded::Unreadable);
    // Read permission has to come back before slurp can compare the contents.
    fs::permissions(list, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(list), theirs);
}

TEST(Recent_Record, EightAtOnceAllStay) {
    testkit::Temp_Dir dir;
    const fs::path list = dir.path / "recently-used.xbel";
    put(list, theirs);
    std::vector<std::thread> jobs;
    // Each thread reads, changes and rewrites the same file. Without mutual exclusion, two that
    // read the same state would each write a list lacking the other's bookmark.
    for (int i = 0; i < 8; ++i)
        jobs.emplace_back([&, i] {
            recent_record(list.string(), "/h/file " + std::to_string(i), "text/plain", 100 + i, true);
        });
    // All writers must be done before the file is read.
    for (auto& j : jobs) j.join();
    const std::string text = slurp(list);
    // Eight new bookmarks and the one that was there.
    EXPECT_EQ(count(text, "<bookmark "), 9);
    for (int i = 0; i < 8; ++i) EXPECT_NE(text.find("file%20" + std::to_string(i) + "\""), std::string::npos) << i;
    // Seven is the length of "</xbel>", the end of the old list; all before it must still open the
    // file, with the new bookmarks after it.
    EXPECT_TRUE(text.starts_with(theirs.substr(0, theirs.size() - 7)));
}

}  // namespace
}  // namespace launchsearch
