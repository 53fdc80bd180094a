// The inline scanner on hostile lines: every search remembered, so time and memory grow
// with the line; and on short random lines the same pieces as the rules give.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "testkit/cost.hpp"
#include "veska/rich/markdown.hpp"
#include "veska/rich/tests/markdown_reference.hpp"

namespace markdown_cost_test {

using namespace veska;

namespace {

struct Piece {
    std::string text;
    Attr_Set attrs;
    bool marker;
    std::string href;
    friend bool operator==(const Piece&, const Piece&) = default;
};

template <class Scan>
std::vector<Piece> pieces(std::string_view text, Scan scan) {
    std::vector<Piece> out;
    Md_Sink sink{.state = &out, .piece = [](void* state, const Md_Piece& p) {
                     static_cast<std::vector<Piece>*>(state)->push_back(
                         Piece{std::string(p.text), p.attrs, p.marker, std::string(p.href)});
                 }};
    scan(text, sink);
    return out;
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct Shape {
    const char* name;
    std::string (*line)(std::size_t n);  // about n bytes
};

// Each once searched to the end of the line (or counted it) for every one of its bytes.
const Shape shapes[] = {
    {"closing parentheses after a link", [](std::size_t n) { return "see https://a.org/x" + std::string(n, ')'); }},
    {"angle brackets", [](std::size_t n) { return std::string(n, '<'); }},
    {"angle brackets before an address",
     [](std::size_t n) { return std::string(n / 2, '<') + std::string(n / 2, 'a') + "@b.org>"; }},
    {"square brackets", [](std::size_t n) { return std::string(n, '['); }},
    {"footnote openers", [](std::size_t n) { return repeat("[^", n / 2) + "]"; }},
    {"link openers", [](std::size_t n) { return repeat("[a](", n / 4) + "x"; }},
    {"rejected autolinks", [](std::size_t n) { return repeat("www.", n / 4); }},
    {"autolinks with punctuation",
     [](std::size_t n) { return "www." + repeat("www.(,", n / 6) + std::string(n / 2, ','); }},
    {"a link in many pieces",
     [](std::size_t n) { return "[" + repeat("*a*", n / 6) + "](" + std::string(n / 2, 'u') + ")"; }},
};

void scan_line(std::string_view line) {
    Document doc;
    markdown_block(&doc, line, {});
}

}  // namespace

TEST(MarkdownCost, HostileLinesAreLinear) {
    for (const Shape& s : shapes) {
        const std::string line = s.line(20'000), big = s.line(200'000);
        auto cost = testkit::cost_of([&] { scan_line(line); });
        EXPECT_LT(cost.cpu, std::chrono::seconds(2)) << s.name;
        // The document's block keeps the visible text and its runs: a few times the line.
        EXPECT_LT(cost.peak_bytes, 64 * static_cast<std::int64_t>(line.size()) + (1 << 20)) << s.name;
        EXPECT_LT(testkit::cpu_ratio([&] { scan_line(line); }, [&] { scan_line(big); }, 2), 30) << s.name;
    }
}

TEST(MarkdownCost, ALinkInManyPiecesKeepsItsUrlOnce) {
    const std::string url(50'000, 'u');
    const std::string line = "[" + repeat("*a*", 10'000) + "](" + url + ")";
    Document doc;
    auto cost = testkit::cost_of([&] { markdown_block(&doc, line, {}); });
    ASSERT_EQ(doc.blocks.size(), 1u);
    const Block& b = doc.blocks[0];
    EXPECT_EQ(b.text, std::string(10'000, 'a'));
    ASSERT_EQ(b.runs.size(), 10'000u);
    for (const veska::Run& r : b.runs) ASSERT_EQ(r.href, url);
    EXPECT_EQ(b.runs.front().href.text, b.runs.back().href.text) << "one shared copy";
    EXPECT_LT(cost.peak_bytes, 8 << 20);
    // Copies of the runs (undo records) share it too.
    std::vector<veska::Run> copy = runs_clone(b.runs);
    EXPECT_EQ(copy[5].href.text, b.runs[5].href.text);
}

TEST(MarkdownCost, SamePiecesAsTheRules) {
    // Short lines from the bytes the rules look at, in the combinations that share searches.
    static constexpr std::string_view words[] = {
        "www.", "https://", "http://", "a",  "b.c", ".", ",",  "!", "(",  ")",  " ",  "\t",  "<",       ">",       "@",
        "[",    "]",        "^",       "](", "*",   "_", "**", "`", "\\", "~~", "==", "<u>", "mailto:", "x@y.org", "%"};
    std::mt19937 rng(7);
    auto ours = [](std::string_view t, Md_Sink sink) { markdown_scan(t, 0, {}, sink); };
    auto rules = [](std::string_view t, Md_Sink sink) { reference::markdown_scan(t, sink); };
    for (int k = 0; k < 40'000; ++k) {
        std::string line;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int w = 0; w < n; ++w) line += words[rng() % std::size(words)];
        ASSERT_EQ(pieces(line, ours), pieces(line, rules)) << line;
    }
}

}  // namespace markdown_cost_test
