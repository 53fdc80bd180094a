// The search worker on real trees: name scores, the filters, the folders never entered,
// hidden names, depth and the two limits, and contents through rg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "apps/veska_files/search/search.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::search_test {
namespace {

namespace fs = std::filesystem;
using testing::put;

// The generation 5 and window 3 are arbitrary, but the search_work test expects both back in the
// answer, so change them together.
Search_Request request(const fs::path& root, std::string query, bool show_hidden = false) {
    Search_Request r;
    r.gen = 5;
    r.root = root.string();
    r.query = std::move(query);
    r.show_hidden = show_hidden;
    r.win = 3;
    return r;
}

// Paths relative to the root, sorted by bytes, so comparisons depend neither on the order the
// folder is read in nor on the scores. Capitals sort before small letters, and a leading dot
// before both.
std::vector<std::string> targets(const Search_Answer& a, const fs::path& root) {
    std::vector<std::string> out;
    for (const File_Entry& e : a.entries) out.push_back(fs::path(e.target).lexically_relative(root).string());
    std::ranges::sort(out);
    return out;
}

// A matched letter earns 7 at the start of a word, 5 right after the previous match and 1
// elsewhere. The name then gets 24 less the number of its letters the query did not use, never
// below 0. For "nb" in "new-bar" that is 7 + 7 + (24 - 5) = 33. The long name has 41 unused
// letters, so it gets no length bonus. "bn" has no score because no n follows the b.
TEST(Search_Score, MatchesInOrderAndRanksStartsAndWordStarts) {
    struct Case {
        std::string_view query, name;
        std::optional<std::int64_t> score;
    } cases[] = {
        {"rd", "README.md", 25},  // 7 + 1, plus 2 + 24 - 9
        {"nb", "new-bar", 33},    // 7 + 7 after "-", plus 19
        {"ne", "new-bar", 31},    // 7 + 1 + 4 adjacent, plus 19
        {"bn", "new-bar", std::nullopt},
        {"abc", "ABC", 7 + 5 + 5 + 24},
        {"x", "a_x", 7 + 22},
        {"long", "a-very-long-name-that-runs-past-the-bonus.txt", 7 + 5 + 5 + 5},
        {"z", "abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(name_score(c.query, c.name), c.score) << c.query << " in " << c.name;
}

TEST(Search_Filter, KindAgeAndSizeWithInclusiveBounds) {
    // The filter's values are kind, earliest time, smallest size and largest size, in that order,
    // and 0 leaves a bound out. Each size and time case sits on a bound or one step beyond it, so
    // a change from inclusive to exclusive shows up.
    struct Case {
        Search_Filter f;
        std::string_view name;
        bool dir;
        std::int64_t size, mtime;
        bool passes;
    } cases[] = {
        {{3, 0, 0, 0}, "notes.TXT", false, 10, 1, true},
        {{3, 0, 0, 0}, "x.pdf", true, 10, 1, false},
        {{3, 0, 0, 0}, "README", false, 10, 1, false},
        {{1, 0, 0, 0}, "x.pdf", true, 10, 1, true},
        {{1, 0, 0, 0}, "x.pdf", false, 10, 1, false},
        {{2, 0, 0, 0}, "a/b/Photo.JPG", false, 10, 1, true},
        {{5, 0, 0, 0}, "clip.mkv", false, 10, 1, true},
        {{6, 0, 0, 0}, "src.tar.gz", false, 10, 1, true},
        {{7, 0, 0, 0}, "main.cpp", false, 10, 1, true},
        {{4, 0, 0, 0}, "song.opus", false, 10, 1, true},
        {{9, 0, 0, 0}, "anything", true, 10, 1, true},  // no such kind: no restriction
        {{0, 0, 0, 102400}, "a", false, 102400, 1, true},
        {{0, 0, 0, 102400}, "a", false, 102401, 1, false},
        {{0, 0, 104857600, 0}, "a", false, 104857600, 1, true},
        {{0, 0, 104857600, 0}, "dir", true, 4096, 1, false},
        {{0, 1000, 0, 0}, "a", false, 1, 999, false},
        {{0, 1000, 0, 0}, "a", false, 1, 1000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search_passes(c.f, c.name, c.dir, c.size, c.mtime), c.passes) << c.name << " kind " << c.f.kind;
}

TEST(Search_Names, LeavesOutBuildAndVersionFoldersAndHiddenNames) {
    testkit::Temp_Dir t("files-search");
    const fs::path r = t.path;
    put((r / "Report.txt").string());
    put((r / "src/report-old.md").string());
    put((r / "node_modules/report.js").string());
    put((r / ".git/report").string());
    put((r / ".cache/report").string());
    put((r / "target/report").string());
    put((r / ".reports/report.txt").string());
    put((r / "report~").string());
    put((r / "reportable").string());
    put((r / "it's a report").string());
    // This file's lines name siblings to hide, which is why reportable is missing from the plain
    // search and back in the one with hidden names. The carriage return and the empty line check
    // that line ends are stripped and blanks ignored.
    put((r / ".hidden").string(), "reportable\r\n\n");
    // The link itself matches by name but is not entered; otherwise report-old.md would be found a
    // second time below report-link.
    fs::create_directory_symlink(r / "src", r / "report-link");

    // The query is in capitals, yet the scores below are compared with those of "report": case
    // makes no difference to the match or to its score.
    const Search_Answer plain = search_names(request(r, "REPORT"));
    EXPECT_FALSE(plain.truncated);
    EXPECT_EQ(targets(plain, r),
              (std::vector<std::string>{"Report.txt", "it's a report", "report-link", "src/report-old.md"}));
    for (const File_Entry& e : plain.entries) {
        EXPECT_FALSE(e.is_dir) << e.name << ": a link is never a folder";
        EXPECT_EQ(e.score, *name_score("report", e.name));
        EXPECT_EQ(e.name_lower, lower_name(e.name));
    }

    // Showing hidden names also opens hidden folders, so the file inside .reports appears along
    // with the folder itself.
    const Search_Answer shown = search_names(request(r, "report", true));
    EXPECT_EQ(targets(shown, r),
              (std::vector<std::string>{".reports", ".reports/report.txt", "Report.txt", "it's a report",
                                        "report-link", "reportable", "report~", "src/report-old.md"}))
        << ".git, .cache, node_modules and target stay unread";
}

TEST(Search_Names, ReadsSixteenLevelsBelowTheRoot) {
    testkit::Temp_Dir t("files-search");
    fs::path deep = t.path;
    // Folder d1 is level 1 and each level holds one matching file, so the number of hits equals
    // the number of levels read. The folder names hold no "hit" and add nothing to the count.
    for (int level = 1; level <= 18; ++level) {
        deep /= "d" + std::to_string(level);
        put((deep / ("hit" + std::to_string(level))).string());
    }
    const Search_Answer a = search_names(request(t.path, "hit"));
    std::vector<std::string> names;
    for (const File_Entry& e : a.entries) names.push_back(e.name);
    std::ranges::sort(names);
    EXPECT_EQ(names.size(), 16u);
    EXPECT_TRUE(std::ranges::find(names, "hit16") != names.end()) << "a file in the folder 16 levels down";
    EXPECT_TRUE(std::ranges::find(names, "hit17") == names.end());
}

TEST(Search_Names, EndsAtTwoThousandResults) {
    // One below, at and above the limit. Exactly 2000 matches are a complete answer; truncated is
    // set only when there is a match too many.
    for (int n : {1999, 2000, 2001}) {
        testkit::Temp_Dir t("files-search");
        for (int i = 0; i < n; ++i) put((t.path / ("m" + std::to_string(i))).string());
        const Search_Answer a = search_names(request(t.path, "m"));
        EXPECT_EQ(a.entries.size(), std::size_t(std::min(n, 2000))) << n;
        EXPECT_EQ(a.truncated, n > 2000) << n;
    }
}

TEST(Search_Names, EndsAfterFourHundredThousandEntries) {
    testkit::Temp_Dir t("files-search");
    const fs::path many = t.path / "a";
    fs::create_directories(many);
    const int fd = ::open(many.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Opening each name relative to the folder's descriptor spares a walk of the whole path, and
    // the folder check put makes, 400,000 times over.
    for (int i = 0; i < 400000; ++i) {
        const std::string name = "n" + std::to_string(i);
        const int f = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(f, 0);
        ::close(f);
    }
    ::close(fd);
    // The limit counts the entries looked at, not the matches: none of the n files match, and the
    // one file that does is never reached. An empty answer can therefore still be truncated.
    put((t.path / "z/found").string());
    const Search_Answer a = search_names(request(t.path, "found"));
    EXPECT_TRUE(a.truncated);
    EXPECT_TRUE(a.entries.empty()) << "z comes after the 400,000 examined entries";
}

TEST(Search_Contents, FindsTextWithQuotesAndDashesThroughRg) {
    ASSERT_FALSE(spawn::find_in_path("rg").empty()) << "ripgrep is in the build root's packages";
    testkit::Temp_Dir t("files-search");
    // The folder name holds a space and an apostrophe, so the root must reach rg as one argument,
    // without a shell taking it apart.
    const fs::path r = t.path / "it's here";
    // Each file tests one thing: a.txt case, b.txt the missing apostrophe, .dot the hidden names,
    // and big.txt a match far into a very long line.
    put((r / "a.txt").string(), "first line\nIT'S -X TIME\n");
    put((r / "b.txt").string(), "its -x time\n");
    put((r / ".dot/c.txt").string(), "it's -x time\n");
    put((r / "big.txt").string(), std::string(5000, 'q') + " it's -x time\n");
    Search_Request q = request(r, "it's -x");
    q.content = true;
    EXPECT_EQ(targets(search_contents(q), r), (std::vector<std::string>{"a.txt", "big.txt"}));
    q.show_hidden = true;
    EXPECT_EQ(targets(search_contents(q), r), (std::vector<std::string>{".dot/c.txt", "a.txt", "big.txt"}));
    // big.txt has 5014 bytes and drops out, while the other two are far below 100. The size filter
    // thus applies to content matches too.
    q.filter.max_size = 100;
    EXPECT_EQ(targets(search_contents(q), r), (std::vector<std::string>{".dot/c.txt", "a.txt"}));
    q.query = "-e";
    // The size bound is cleared so that the empty result can only come from the query; no file
    // contains the text "-e".
    q.filter = {};
    EXPECT_TRUE(search_contents(q).entries.empty()) << "a query that looks like a flag is text";
}

TEST(Search_Archive, NamesBelowTheInnerPathFromTheIndexAndNeverContents) {
    testkit::Temp_Dir t("files-search");
    const std::string zip = (t.path / "pack.zip").string();
    // Folders only implied by their members, and a hidden member.
    const std::string script =
        "import zipfile, sys\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for n in ['docs/Report.txt', 'docs/.report-draft.txt', 'docs/deep/report-old.md', 'top-report.pdf',\n"
        "              'reports/x.txt', 'src/main.c']:\n"
        "        z.writestr(n, 'text')\n";
    auto made = spawn::run({.argv = {"python3", "-c", script, zip}});
    ASSERT_TRUE(made && made->exit.exited && made->exit.code == 0);
    // A place inside an archive is written as "archive:", the zip's path, "!" and the inner path.
    // found cuts this prefix off, leaving inner paths to compare.
    const std::string top = "archive:" + zip + "!";
    auto found = [&](Search_Request q) {
        std::vector<std::string> out;
        for (const File_Entry& e : search_archive(q).entries) out.push_back(e.target.substr(top.size()));
        std::ranges::sort(out);
        return out;
    };
    Search_Request q = request(t.path, "rep");
    q.root = top;
    // Only the last part of a path is matched: the folder reports is listed, but x.txt inside it
    // is not. That folder is found although the zip has no entry for it.
    EXPECT_EQ(found(q), (std::vector<std::string>{"/docs/Report.txt", "/docs/deep/report-old.md", "/reports",
                                                  "/top-report.pdf"}));
    q.root = top + "/docs";
    EXPECT_EQ(found(q), (std::vector<std::string>{"/docs/Report.txt", "/docs/deep/report-old.md"}));
    q.show_hidden = true;
    EXPECT_EQ(found(q), (std::vector<std::string>{"/docs/.report-draft.txt", "/docs/Report.txt",
                                                  "/docs/deep/report-old.md"}));
    q.root = top;
    q.show_hidden = false;
    // Kind 1 keeps folders only, so the implied folder must be marked as one.
    q.filter.kind = 1;
    EXPECT_EQ(found(q), (std::vector<std::string>{"/reports"}));
    q.root = top + "/do";  // a prefix of a folder's name is not that folder
    q.filter = {};
    EXPECT_TRUE(found(q).empty());
    // An archive that cannot be opened gives an empty answer, not a failure.
    q.root = "archive:" + (t.path / "missing.zip").string() + "!";
    EXPECT_TRUE(found(q).empty());

    // Every member contains "text", so a search that did read contents would find them all. The
    // request goes through search_work, which still posts an answer, and so the window is not left
    // waiting.
    Search_Request c = request(t.path, "text");
    c.root = top;
    c.content = true;
    auto ran = testing::run(veska::job<Msg>(search_work, std::move(c), {}));
    ASSERT_EQ(ran.posted.size(), 1u);
    const auto* done = ran.posted[0].get_if<msg::Search_Done>();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->entries.empty()) << "contents are not searched inside archives";
    EXPECT_FALSE(done->truncated);
}

TEST(Search_Work, PostsItsAnswerOnceAndNothingWhenStopped) {
    testkit::Temp_Dir t("files-search");
    put((t.path / "alpha").string());
    auto ran = testing::run(veska::job<Msg>(search_work, request(t.path, "alp"), {}));
    ASSERT_EQ(ran.posted.size(), 1u);
    const auto* done = ran.posted[0].get_if<msg::Search_Done>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->gen, 5);
    EXPECT_EQ(done->win, 3);
    ASSERT_EQ(done->entries.size(), 1u);
    EXPECT_EQ(done->entries[0].target, (t.path / "alpha").string());

    // The job is built by hand because testing::run offers no way to set stop before the work
    // begins. It needs its own mailbox, which is then checked to be empty.
    veska::Job stopped;
    stopped.data = veska::job_data(request(t.path, "alp"));
    stopped.mailbox = std::make_shared<veska::Mailbox>();
    stopped.stop = true;
    search_work(stopped);
    EXPECT_TRUE(stopped.mailbox->mail.empty());
}

}  // namespace
}  // namespace veska_files::search_test
