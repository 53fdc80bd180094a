/*
 * Checks the font index from its cache text up to the engine that serves it. The FontCache tests
 * turn a hand-made index into text and back, damage that text, and let several processes write one
 * file at once. The Scanner tests point the environment at a private directory tree, start an
 * engine and wait for its scan to finish before looking at the index. The last test checks that a
 * tree drops what it had made with the old fonts.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "veska/text/text_engine.hpp"

using namespace veska;
namespace fs = std::filesystem;

namespace {

auto mem() { return std::pmr::get_default_resource(); }

// Builds an index of two families and three faces. Paths and names carry tabs, newlines and
// backslashes, which would break a tab-separated line format if they were not escaped.
Font_Index sample() {
    Font_Index ix;
    ix.allocator = mem();
    ix.roots.push_back({std::pmr::string("/r\\oot"), 12345});
    ix.roots.push_back({std::pmr::string("/missing"), -1});
    ix.dirs.push_back({std::pmr::string("/r\\oot"), 12345});
    Font_Face_File f{std::pmr::string("/r\\oot/odd\tname\n.ttf")};
    f.weight = 700, f.weights = {100, 900}, f.italic = true, f.variable = true, f.face = 3, f.width = 5;
    // Values with the top bit set would come back wrong if the text were read as signed 32-bit
    // numbers.
    f.ranges = {0xFFFFFFFFu, 1, 2, 0x80000000u};
    f.glyphs = 2500;
    ix.families.emplace(std::pmr::string("Tab\tFamily \\ x"), std::pmr::vector<Font_Face_File>{f});
    Font_Face_File g{std::pmr::string("/a.otf")};
    g.weights = {400, 400};
    // Added after "Tab", yet expected first in names, which shows that the order comes from the
    // map. The two equal faces check that duplicates within a family survive.
    ix.families.emplace(std::pmr::string("Alpha"), std::pmr::vector<Font_Face_File>{g, g});
    font_index_names(ix);
    ix.built = true;
    return ix;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

TEST(FontCache, RoundTripsEveryField) {
    Font_Index ix = sample();
    std::string text = font_cache_text(ix);
    EXPECT_TRUE(text.starts_with("veska-fonts\t3\n"));
    Font_Index back;
    ASSERT_TRUE(font_cache_parse(text, back, mem()));
    EXPECT_TRUE(back.built);
    EXPECT_EQ(back.roots, ix.roots);
    EXPECT_EQ(back.dirs, ix.dirs);
    EXPECT_EQ(back.families, ix.families);
    EXPECT_EQ(std::vector<std::string_view>(back.names.begin(), back.names.end()),
              (std::vector<std::string_view>{"Alpha", "Tab\tFamily \\ x"}));
    // Writing the parsed index again must give the same bytes, which also catches a loss that the
    // comparisons above do not cover.
    EXPECT_EQ(font_cache_text(back), text);
    EXPECT_EQ(font_cache_unescape("end\\", mem()), "end\\");
    // An unknown escape loses its backslash, while the doubled backslash and the tab escape decode
    // as usual. The line before shows that a lone backslash at the very end is kept.
    EXPECT_EQ(font_cache_unescape("\\q\\\\\\t", mem()), "q\\\t");
}

TEST(FontCache, DamagedLinesAreSkippedAndForeignFilesRefused) {
    std::string good = font_cache_text(sample());
    // Cuts off the closing line so that further lines can be added before a new one.
    std::string body = good.substr(0, good.rfind("end\t"));
    // A well-formed face line has 16 tab-separated fields; the variants below have one more, one
    // fewer, or a letter inside a number.
    std::string face = "face\tF\t/f.ttf\t0\t400\t400\t400\t0\t0\t0\t5\t0\t0\t0\t0\t10";
    std::string lines = body + face + "\n" +          // a good extra face
                        face + "\t1\n" +              // 17 fields
                        face.substr(0, face.rfind('\t')) + "\n" +  // 15 fields
                        "face\tG\t/g.ttf\t0\t4x0\t400\t400\t0\t0\t0\t5\t0\t0\t0\t0\t10\n" +  // a letter
                        "root\tbad\t/x\n" + "dir\t1\n" + "whatever\n" + "end\t4\n";
    Font_Index ix;
    ASSERT_TRUE(font_cache_parse(lines, ix, mem()));
    // Two families come from the sample and one is F. The closing count of 4 is the sample's three
    // faces plus this one, so skipped lines are not counted.
    EXPECT_EQ(ix.families.size(), 3u);
    EXPECT_TRUE(ix.families.contains(std::string_view("F")));
    EXPECT_FALSE(ix.families.contains(std::string_view("G")));
    EXPECT_EQ(ix.roots.size(), 2u);
    font_index_destroy(ix);
    // CRLF line ends read the same.
    std::string crlf;
    // Only line ends are changed: a carriage return inside a name would be a different test.
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(font_cache_parse(crlf, ix, mem()));
    EXPECT_EQ(ix.families.size(), 2u);
    font_index_destroy(ix);
    // In contrast to a single bad line, which is skipped, each of these makes the parser refuse
    // the whole text.
    struct Case {
        std::string text;
        const char* why;
    } bad[] = {
        {"veska-fonts\t2" + good.substr(good.find('\n')), "older format"},
        {good.substr(0, good.size() - 1), "last line cut"},
        {body, "no closing line"},
        {good + good, "two files run together"},
        {body + "end\t1\n", "fewer faces than the count"},
        {"", "empty"},
    };
    for (const Case& c : bad) EXPECT_FALSE(font_cache_parse(c.text, ix, mem())) << c.why;
    // A file without root lines is read but not built.
    ASSERT_TRUE(font_cache_parse("veska-fonts\t3\nend\t0\n", ix, mem()));
    EXPECT_FALSE(ix.built);
}

TEST(FontCache, WritersAtOnceLeaveACompleteFile) {
    // Neither this directory nor "deep" is created here, so font_cache_write has to make them,
    // with four processes trying at once.
    fs::path dir = fs::path(std::getenv("HOME")) / "cache-race";
    std::string path = (dir / "deep" / "fonts-v3.idx").string();
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; ++k) {
        pid_t p = fork();
        ASSERT_GE(p, 0);
        if (p == 0) {
            Font_Index ix = sample();
            // The writers' texts differ in length, with 200 to 800 added families, so a file mixed
            // from two of them would not parse as complete.
            for (int i = 0; i < 200 * (k + 1); ++i) {
                std::pmr::string name("F" + std::to_string(k) + "-" + std::to_string(i));
                // Every added name sorts after "Alpha", so begin() keeps giving that family's face
                // while the map grows.
                ix.families.emplace(name, std::pmr::vector<Font_Face_File>{ix.families.begin()->second[0]});
            }
            font_index_names(ix);
            std::string text = font_cache_text(ix);
            for (int i = 0; i < 20; ++i) font_cache_write(path, text);
            // Leaves the child at once, without running the test program's exit handlers or
            // flushing output buffers inherited from the parent.
            _exit(0);
        }
        kids.push_back(p);
    }
    for (pid_t p : kids) {
        int st = 0;
        waitpid(p, &st, 0);
        // A child that crashed or was killed by a signal fails here, even if another one left a
        // good file.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    Font_Index ix;
    EXPECT_TRUE(font_cache_parse(slurp(path), ix, mem()));
    EXPECT_TRUE(ix.built);
    // Any other name in the directory would be a temporary file left behind by a writer.
    for (const auto& e : fs::directory_iterator(dir / "deep")) EXPECT_EQ(e.path().filename(), "fonts-v3.idx");
}

namespace {

std::atomic<int> wakes{0};
void count_wake(void*) { ++wakes; }

// Runs the loop's side until the scan has finished; true when an index was taken.
bool settle(Text_Engine& e) {
    // The limit keeps a scan that never finishes from hanging the test; the caller's check on the
    // result then decides.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!e.font_scanner.done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return fonts_take(e);
}

// Gives each test its own data directory with one font and its own cache directory. The variables
// must be set before an engine starts, because the font directories are worked out from them.
struct Scanner : ::testing::Test {
    fs::path root;
    std::string old_data_home, old_data_dirs, old_cache;
    void SetUp() override {
        root = fs::path(std::getenv("HOME")) / "scanner";
        // A cache left by an earlier test would otherwise be served in place of a first scan.
        fs::remove_all(root);
        fs::create_directories(root / "data" / "fonts");
        // An unset variable is saved as an empty string and later restored as one, which font_dirs
        // treats alike.
        for (auto [k, v] : {std::pair{"XDG_DATA_HOME", &old_data_home}, {"XDG_DATA_DIRS", &old_data_dirs},
                            {"XDG_CACHE_HOME", &old_cache}})
            *v = std::getenv(k) ? std::getenv(k) : "";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // This directory is never created; it still counts as a root and keeps the system's own
        // fonts out of the scan.
        setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "data" / "fonts" / "a.ttf");
    }
    void TearDown() override {
        setenv("XDG_DATA_HOME", old_data_home.c_str(), 1);
        setenv("XDG_DATA_DIRS", old_data_dirs.c_str(), 1);
        setenv("XDG_CACHE_HOME", old_cache.c_str(), 1);
    }
};

}  // namespace

TEST_F(Scanner, FirstStartScansThenTheCacheServesAndAChangeIsNoticed) {
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, mem()));
    fonts_start(e, count_wake, nullptr);
    EXPECT_EQ(e.font_scanner.cache_path, (root / "cache" / "veska" / "fonts-v3.idx").string());
    EXPECT_FALSE(font_index(e).built);  // nothing cached yet: the scan runs behind
    int before = wakes;
    ASSERT_TRUE(settle(e));
    EXPECT_EQ(wakes, before + 1);
    EXPECT_TRUE(font_index(e).built);
    EXPECT_TRUE(font_index(e).families.contains(std::string_view("DejaVu Sans")));
    EXPECT_TRUE(slurp(e.font_scanner.cache_path).starts_with("veska-fonts\t3\n"));
    text_engine_destroy(e);

    // A second program reads the cache at once; the check finds nothing new.
    ASSERT_TRUE(text_engine_init(e, mem()));
    fonts_start(e, count_wake, nullptr);
    EXPECT_TRUE(font_index(e).built);
    EXPECT_TRUE(font_index(e).families.contains(std::string_view("DejaVu Sans")));
    // False means that no new index was taken, because the recorded directory times still match.
    EXPECT_FALSE(settle(e));
    text_engine_destroy(e);

    // A font added to the directory changes its time: a new index arrives.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", root / "data" / "fonts" / "b.ttf");
    ASSERT_TRUE(text_engine_init(e, mem()));
    fonts_start(e, count_wake, nullptr);
    // The old cache is served while the check runs, so the added font is not there yet.
    EXPECT_FALSE(font_index(e).families.contains(std::string_view("DejaVu Serif")));
    // Lays out a line with the old index so that there is something to drop when the new one
    // arrives.
    ASSERT_FALSE(text_lines(e, "x", Font_Weight::Regular, false, 0, 12, 0, false, false, 0, false).empty());
    ASSERT_TRUE(settle(e));
    EXPECT_TRUE(font_index(e).families.contains(std::string_view("DejaVu Serif")));
    EXPECT_TRUE(e.lines.empty());  // laid out with the old fonts: dropped
    text_engine_destroy(e);

    // Other roots than the recorded ones force a full scan.
    setenv("XDG_DATA_DIRS", (root / "none2").c_str(), 1);
    ASSERT_TRUE(text_engine_init(e, mem()));
    fonts_start(e, count_wake, nullptr);
    // The cached index is still served at first even though its roots no longer match. The true
    // result below shows that a scan replaced it, with no font file changed.
    EXPECT_TRUE(font_index(e).built);
    EXPECT_TRUE(settle(e));
    text_engine_destroy(e);
}

TEST_F(Scanner, WithoutALoopTheIndexIsBuiltInPlaceAndWithoutACacheDirNothingIsWritten) {
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, mem()));
    EXPECT_TRUE(font_index(e).built);  // no wake hook: built here
    EXPECT_TRUE(font_index(e).families.contains(std::string_view("DejaVu Sans")));
    text_engine_destroy(e);
    // Copied before unsetenv, since the pointer from getenv need not stay valid after the
    // environment changes.
    std::string home = std::getenv("HOME");
    // With both variables gone there is nowhere to place a cache, hence the empty path.
    setenv("XDG_CACHE_HOME", "", 1);
    unsetenv("HOME");
    ASSERT_TRUE(text_engine_init(e, mem()));
    fonts_start(e, count_wake, nullptr);
    EXPECT_TRUE(e.font_scanner.cache_path.empty());
    // Put back at once because the other tests build their directories from HOME.
    setenv("HOME", home.c_str(), 1);
    EXPECT_FALSE(font_index(e).built);
    EXPECT_TRUE(settle(e));
    EXPECT_TRUE(font_index(e).built);
    // Also covers the first engine: it had a cache directory set, yet building in place wrote
    // nothing there.
    EXPECT_FALSE(fs::exists(root / "cache"));
    text_engine_destroy(e);
}

TEST(FontCache, TreeTakesInChangedFonts) {
    Ui ui;
    Tree& t = ui.tree;
    Node a = node_new(t, Kind_Tag::Text, std::source_location::current(), "one");
    Node b = node_new(t, Kind_Tag::Text, std::source_location::current(), "two");
    for (Node n : {a, b}) {
        Node_Data* d = node_get(t, n);
        ASSERT_NE(d, nullptr);
        // The flags start out opposite to what is expected at the end, so each one seen later was
        // changed by tree_fonts_changed.
        d->clear(Node_Flag::Dirty_Layout);
        d->clear(Node_Flag::Dirty_Paint);
        d->set(Node_Flag::Blink_Only);
    }
    // A terminal's rows and glyphs were made with the fonts before.
    Term_State& term = t.terminals[a];
    term.rows.resize(2);
    for (Term_Row& r : term.rows) r.valid = true;
    term.px.advance = 9;
    term.glyphs[{U'x'}] = {};
    tree_fonts_changed(t);
    for (Node n : {a, b}) {
        EXPECT_TRUE(node_has(t, n, Node_Flag::Dirty_Layout));
        EXPECT_TRUE(node_has(t, n, Node_Flag::Dirty_Paint));
        EXPECT_FALSE(node_has(t, n, Node_Flag::Blink_Only));
    }
    // The rows themselves stay and are only marked invalid, so indexing them is still valid here.
    EXPECT_FALSE(term.rows[0].valid || term.rows[1].valid);
    EXPECT_EQ(term.px, Term_Px{});
    EXPECT_TRUE(term.glyphs.empty());
}
