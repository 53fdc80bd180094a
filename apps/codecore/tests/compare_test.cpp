// Line diffs: the changed lines counted against GNU diff on random texts, context runs and
// gaps, and the degraded form past the table limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "apps/codecore/compare.hpp"
#include "testkit/testkit.hpp"

namespace codecore {
namespace {

// Diffs pairs of texts with line_diff and checks the records by kind, line number and text. On
// random texts the number of changed lines must equal what the diff command prints, and
// expect_rebuilds must get both inputs back from the raw records. diff_with_context is then
// checked on small edits to a long text. The last test gives line_diff a differing middle too
// large for its table.
std::string numbered(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

// Each comparison adds 0 or 1. A replaced line counts twice, once per side, just as diff prints it
// once with "<" and once with ">". Equal lines and gaps add nothing.
int changed(const std::vector<Diff_Line>& lines) {
    int n = 0;
    for (const Diff_Line& l : lines) n += l.kind == Diff_Kind::Only_Disk || l.kind == Diff_Kind::Only_Here;
    return n;
}

// Rebuilds both texts from the records: every line kept in its place on its side.
void expect_rebuilds(const std::vector<Diff_Line>& raw, std::string_view disk, std::string_view here) {
    std::string d, h;
    int dn = 0, hn = 0;
    for (const Diff_Line& l : raw) {
        if (l.kind != Diff_Kind::Only_Here) {
            // The counter moves inside the assertion, which evaluates its arguments once. Line
            // numbers must therefore start at 1 and rise without holes, so only the raw list fits
            // here, not one cut down to context.
            EXPECT_EQ(l.disk_line, ++dn);
            // The line feed goes before each line but the first. A text that ends in a line feed
            // must therefore have a last record with empty text: "a\nb\n" is the three lines "a",
            // "b" and "".
            d += (dn > 1 ? "\n" : "") + l.text;
        }
        if (l.kind != Diff_Kind::Only_Disk) {
            EXPECT_EQ(l.here_line, ++hn);
            h += (hn > 1 ? "\n" : "") + l.text;
        }
    }
    EXPECT_EQ(d, disk);
    EXPECT_EQ(h, here);
}

TEST(Codecore_Compare, ChangedLinesEqualGnuDiffs) {
    testkit::Temp_Dir dir("cc-diff");
    // The fixed seed gives the same texts on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(129);
    for (int round = 0; round < 30; ++round) {
        std::string a, b;
        int lines = 5 + int(rng() % 60);
        for (int i = 0; i < lines; ++i) {
            std::string line = "w" + std::to_string(rng() % 6);  // few words, many equal lines
            // Of ten equally likely values, 0 leaves the line out of a, 1 leaves it out of b, 2
            // changes it in b by a leading x, and the other seven keep it on both sides.
            int r = int(rng() % 10);
            if (r != 0) a += line + "\n";
            if (r != 1) b += (r == 2 ? "x" + line : line) + "\n";
        }
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before diff reads it.
        std::ofstream(dir.path / "a", std::ios::binary) << a;
        std::ofstream(dir.path / "b", std::ios::binary) << b;
        std::string cmd = "diff '" + (dir.path / "a").string() + "' '" + (dir.path / "b").string() + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        int gnu = 0;
        // The lines written are a few bytes long, so one fgets call reads one whole output line
        // and its first byte tells the side. Hunk headers begin with a digit and separators with
        // "-", so neither is counted.
        char buf[4096];
        while (fgets(buf, sizeof buf, p)) gnu += buf[0] == '<' || buf[0] == '>';
        pclose(p);
        std::vector<Diff_Line> raw = line_diff(a, b);
        // Only the counts are compared: with so many equal lines, different choices of kept lines
        // can be equally short.
        EXPECT_EQ(changed(raw), gnu) << "round " << round;
        expect_rebuilds(raw, a, b);
    }
}

TEST(Codecore_Compare, ContextRunsAndGaps) {
    std::string disk = numbered(1, 200);
    std::string here = disk;
    here.replace(here.find("line 100\n"), 9, "changed\n");
    std::vector<Diff_Line> shown = diff_with_context(line_diff(disk, here));
    ASSERT_EQ(shown.size(), 8u);  // 97..99, old 100, new 100, 101..103
    EXPECT_EQ(shown.front().disk_line, 97);
    EXPECT_EQ(shown[3].kind, Diff_Kind::Only_Disk);
    EXPECT_EQ(shown[4].kind, Diff_Kind::Only_Here);
    EXPECT_EQ(shown[4].here_line, 100);
    EXPECT_EQ(shown.back().disk_line, 103);

    here.replace(here.find("line 110\n"), 9, "again\n");
    shown = diff_with_context(line_diff(disk, here));
    ASSERT_EQ(shown.size(), 17u);  // two runs of 8 and one gap
    EXPECT_EQ(shown[8].kind, Diff_Kind::Gap);
    EXPECT_EQ(shown[8].text, "");

    EXPECT_TRUE(diff_with_context(line_diff(disk, disk)).empty());
    std::vector<Diff_Line> nl = line_diff("a\nb\n", "a\nb");  // the final newline only on disk
    ASSERT_EQ(changed(nl), 1);
    EXPECT_EQ(nl[2].kind, Diff_Kind::Only_Disk);
    EXPECT_EQ(nl[2].text, "");
    // The changed middle line becomes two records between the equal "a" and "c", which makes four.
    std::vector<Diff_Line> mid = line_diff("a\nb\nc", "a\nB\nc");
    ASSERT_EQ(mid.size(), 4u);
    EXPECT_EQ(mid[1].kind, Diff_Kind::Only_Disk);  // ties put the disk line first
    EXPECT_EQ(mid[2].kind, Diff_Kind::Only_Here);
}

TEST(Codecore_Compare, PastTheTableLimitStillCorrect) {
    std::string disk = "top\n" + numbered(1, 2100) + "end", here = "top\n" + numbered(3001, 5100) + "end";
    disk += "\n";
    here += "\n";
    std::string same_inside = "top\n" + numbered(1, 1000) + "new\n" + numbered(2001, 2100) + "end\n";
    std::vector<Diff_Line> raw = line_diff(disk, here);  // 2101 × 2101 cells: over the limit
    EXPECT_EQ(changed(raw), 2100 * 2);
    // Record 0 is the shared "top", the disk lines fill 1 to 2100, and the first line of the other
    // side is 2101.
    EXPECT_EQ(raw[1].kind, Diff_Kind::Only_Disk);
    EXPECT_EQ(raw[2101].kind, Diff_Kind::Only_Here);
    expect_rebuilds(raw, disk, here);
    std::vector<Diff_Line> small = line_diff(disk, same_inside);  // middles of 1000 and 1 line
    EXPECT_EQ(changed(small), 1001);
    expect_rebuilds(small, disk, same_inside);
}

}  // namespace
}  // namespace codecore
