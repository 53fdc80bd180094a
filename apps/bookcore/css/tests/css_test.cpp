// The style-sheet reader: rule sets and their declarations, selectors and specificity,
// the index, the at-rules, and imports and nesting that cannot run away.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "apps/bookcore/css/css.hpp"
#include "testkit/cost.hpp"

using namespace bookcore;

namespace {

// Each rule as "selector-shape {decls}" where the shape lists compounds with their
// combinators and simple kinds, e.g. "p > .x" → "T:p >C:x".
std::string rule_text(const Css_Sheet& s, const Css_Rule& r) {
    // Indexed by the numeric value of Css_Kind, so the labels must stay in the enum's order. A
    // kind inserted in the middle of the enum would shift every label after it.
    static constexpr std::string_view kinds[] = {"T", "C", "I", "A", "fc", "lc", "ft", "*", "!T", "!C", "!I", "never"};
    std::string out;
    for (std::int32_t c = r.compound_lo; c < r.compound_hi; ++c) {
        const Css_Compound& comp = s.compounds[std::size_t(c)];
        // A descendant combinator prints as one space and the others as a space and their sign, so
        // `a b>c` reads "T:a T:b >T:c". The first compound has 0 and prints nothing.
        if (comp.combinator) out += comp.combinator == ' ' ? std::string(" ") : std::string(" ") + comp.combinator;
        for (std::int32_t i = comp.simple_lo; i < comp.simple_hi; ++i) {
            const Css_Simple& simple = s.simples[std::size_t(i)];
            out += std::string(kinds[std::size_t(simple.kind)]);
            if (!simple.name.empty()) out += ":" + simple.name;
            if (simple.op) out += std::string(1, simple.op) + simple.value;
        }
    }
    out += " {";
    for (std::int32_t d = r.decl_lo; d < r.decl_hi; ++d) {
        const Css_Decl& decl = s.decls[std::size_t(d)];
        out += decl.property + "=" + decl.value + (decl.important ? "!" : "") + (d + 1 < r.decl_hi ? ";" : "");
    }
    return out + "}";
}

// Parses with a null fetch, so imports in the text are ignored, and joins the rules with " | " in
// the order they were stored. An empty result means no rule was added.
std::string rules_of(std::string_view css) {
    Css_Sheet s;
    sheet_add(&s, css, "OEBPS/styles/book.css", nullptr, nullptr);
    std::string out;
    for (const Css_Rule& r : s.rules) out += (out.empty() ? "" : " | ") + rule_text(s, r);
    return out;
}

// Parts served from a map, each fetch counted.
struct Parts {
    // The transparent comparator lets `fetch` look up a string_view without building a string.
    std::map<std::string, std::string, std::less<>> files;
    // Mutable because the procedure receives its data as a pointer to const and still has to
    // count.
    mutable int fetched = 0;
    mutable std::int64_t bytes = 0;
};

std::string fetch(std::string_view path, std::uint64_t limit, const void* data) {
    const auto* parts = static_cast<const Parts*>(data);
    auto it = parts->files.find(path);
    // Refused parts return before the counters, so `fetched` counts only parts actually served.
    if (it == parts->files.end() || it->second.size() > limit) return {};
    ++parts->fetched;
    parts->bytes += std::int64_t(it->second.size());
    return it->second;
}

}  // namespace

TEST(Css, RuleSetsAndDeclarations) {
    struct Case {
        std::string_view css, rules;
    };
    // Much of the table is malformed on purpose, to pin down what is salvaged: `p{x:1` is closed
    // by the text's end and keeps its rule, while a bare `p` has no block and gives none. Unknown
    // pieces show up as "never" inside the rule instead of removing it.
    const Case cases[] = {
        {"p{color:red}", "T:p {color=red}"},
        {"p  {  color  :  red ;;  ; }", "T:p {color=red}"},
        {"h1 , , .a ,#b{x:1}", "T:h1 {x=1} | C:a {x=1} | I:b {x=1}"},
        {"p{}", ""},
        {"p{  ;  : ; nothing }", ""},
        {"/* p{x:1} */ q{y:2}", "T:q {y=2}"},
        {"q{y:2} /* p{x:1}", "T:q {y=2}"},
        {"p{-webkit-hyphens:auto}", "T:p {hyphens=auto}"},
        {"p{COLOR: Red !IMPORTANT}", "T:p {color=Red!}"},
        {"p{background:url(a;b.png); font-family:'x;y'}", "T:p {background=url(a;b.png);font-family='x;y'}"},
        {"p{content:'}'; x:1} q{y:2}", "T:p {content='}';x=1} | T:q {y=2}"},
        {"p{x:1", "T:p {x=1}"},
        {"p", ""},
        {"a b>c+d~e{x:1}", "T:a T:b >T:c +T:d ~T:e {x=1}"},
        {"a > b{x:1}", "T:a >T:b {x=1}"},
        {"A.Cls#Id{x:1}", "T:aC:ClsI:Id {x=1}"},
        {"*{x:1}", "* {x=1}"},
        {"a:hover{x:1}", "T:anever {x=1}"},
        {"a:link{x:1}", "T:a {x=1}"},
        {"p:not(.x):not(#y):not(SPAN){x:1}", "T:p!C:x!I:y!T:span {x=1}"},
        {"[lang|=en]{x:1}", "A:lang|en {x=1}"},
        {"[data-x=\"Ab\" i]{x:1}", "A:data-x=Ab {x=1}"},
        {"[epub|type~='footnote']{x:1}", "A:type~footnote {x=1}"},
        {"[href]{x:1}", "A:href {x=1}"},
        {"li:first-child, li:last-child, li:first-of-type{x:1}", "T:lifc {x=1} | T:lilc {x=1} | T:lift {x=1}"},
        {"p$q{x:1}", "T:pneverT:q {x=1}"},
    };
    for (const Case& c : cases) EXPECT_EQ(rules_of(c.css), c.rules) << c.css;
}

TEST(Css, SpecificityOrderAndIndex) {
    Css_Sheet s;
    // Seven selectors in four rule sets: the id chain is rule 0, the first letter rule 1, the list
    // of four rules 2 to 5, and the attribute selector rule 6.
    sheet_add(&s, "#a .b c{x:1} p::first-letter{font-size:3em} p, .q, #r, *{y:2} a[x]:first-child:not(p){z:3}", "s.css",
              nullptr, nullptr);
    ASSERT_EQ(s.rules.size(), 7u);
    EXPECT_EQ(s.rules[0].specificity, 65536 + 256 + 1);
    // One for the type p and one for the first-letter pseudo-element.
    EXPECT_EQ(s.rules[1].specificity, 2);
    EXPECT_TRUE(s.rules[1].first_letter);
    EXPECT_FALSE(s.rules[0].first_letter);
    // `[x]`, `:first-child` and `:not(p)` count as a class each, and `a` as one type.
    EXPECT_EQ(s.rules[6].specificity, 3 * 256 + 1);
    // Order equals index only because no selector here is rejected; a rejected one would use up a
    // number.
    for (std::size_t i = 0; i < s.rules.size(); ++i) EXPECT_EQ(s.rules[i].order, std::int32_t(i));
    // Three selectors of one rule set share its declarations.
    EXPECT_EQ(s.rules[2].decl_lo, s.rules[5].decl_lo);
    // The last compound decides the key: an id, else the first class, else the type.
    EXPECT_EQ(s.by_tag["c"], std::vector<std::int32_t>{0});
    EXPECT_EQ(s.by_tag["p"], (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(s.by_class["q"], std::vector<std::int32_t>{3});
    EXPECT_EQ(s.by_id["r"], std::vector<std::int32_t>{4});
    EXPECT_EQ(s.universal, std::vector<std::int32_t>{5});
    EXPECT_EQ(s.by_tag["a"], std::vector<std::int32_t>{6});
    // A second sheet goes on numbering, so its rules win ties.
    sheet_add(&s, "p{y:3}", "t.css", nullptr, nullptr);
    // The first sheet used 0 to 6, and the counter lives in the sheet, so the next selector gets
    // 7.
    EXPECT_EQ(s.rules.back().order, 7);
}

TEST(Css, MediaSupportsAndFontFaces) {
    // `print` alone is dropped, but naming screen beside it keeps the block. The width condition
    // is not evaluated, so the third block applies.
    EXPECT_EQ(rules_of("@media print{a{x:1}} @media print, screen{b{x:1}} @media all and (min-width: 30em){c{x:1}}"),
              "T:b {x=1} | T:c {x=1}");
    EXPECT_EQ(rules_of("@media amzn-mobi{a{x:1}} @media not amzn-mobi{b{x:1}} @media amzn-kf8{c{x:1}}"),
              "T:b {x=1} | T:c {x=1}");
    // The second block is reached through two recursive parses, @supports and then @media.
    EXPECT_EQ(rules_of("@media (prefers-color-scheme: dark){a{x:1}} @supports (display:grid){@media screen{b{x:1}}}"),
              "T:b {x=1}");
    // @charset and @namespace end at their ';' and @page is skipped with its block, so the rule
    // after them is still found.
    EXPECT_EQ(rules_of("@charset \"utf-8\"; @page{margin:0} @namespace epub url(x); p{x:1}"), "T:p {x=1}");

    Css_Sheet s;
    sheet_add(&s,
              "@font-face{font-family:\" Book Serif \";src:url('../fonts/Serif%20It.otf') format('opentype');"
              "font-style:italic;font-weight:bold}"
              "@font-face{font-family:NoSource} @font-face{src:url(x.ttf)}"
              "@font-face{font-family:Plain;src:url(\"/f/p.ttf\")}",
              "OEBPS/styles/book.css", nullptr, nullptr);
    // Two of the four faces are incomplete: one has no source, the other no family.
    ASSERT_EQ(s.fonts.size(), 2u);
    EXPECT_EQ(s.fonts[0].family, "book serif");
    // The address is resolved from the sheet's folder, with ".." going up to OEBPS and "%20"
    // decoded to a space.
    EXPECT_EQ(s.fonts[0].path, "OEBPS/fonts/Serif It.otf");
    EXPECT_TRUE(s.fonts[0].italic);
    EXPECT_EQ(s.fonts[0].weight, 700);
    // A leading slash means the root of the book, so the sheet's folder plays no part.
    EXPECT_EQ(s.fonts[1].path, "f/p.ttf");
    EXPECT_EQ(s.fonts[1].weight, 400);
    EXPECT_FALSE(s.fonts[1].italic);
}

TEST(Css, ImportsResolveAgainstTheImportingSheetAndStopAtDepthFour) {
    Parts parts;
    // Each sheet lies in a different place from its importer or names the next one relative to
    // itself, so resolving against the top sheet's path would miss c.css.
    parts.files = {{"OEBPS/css/a.css", "@import url(sub/b.css); a{x:1}"},
                   {"OEBPS/css/sub/b.css", "@import '../../c.css'; b{x:1}"},
                   {"OEBPS/c.css", "@import \"d.css\"; c{x:1}"},
                   {"OEBPS/d.css", "@import url(e.css); d{x:1}"},
                   {"OEBPS/e.css", "e{x:1}"}};
    Css_Sheet s;
    sheet_add(&s, "@import url(css/a.css); top{x:1}", "OEBPS/text/../ch.xhtml", fetch, &parts);
    // Imports come first, in order; e.css is a fifth level and is not read.
    std::string order;
    for (const Css_Rule& r : s.rules)
        order += s.simples[std::size_t(s.compounds[std::size_t(r.compound_lo)].simple_lo)].name + " ";
    // Each import is parsed before the text after it, so the deepest sheet read comes out first
    // and the top sheet's own rule last.
    EXPECT_EQ(order, "d c b a top ");
    // a, b, c and d are read at depths 1 to 4. At depth 4 the import in d.css is turned down
    // before `fetch` is called.
    EXPECT_EQ(parts.fetched, 4);
    // Without a fetch procedure imports are ignored.
    EXPECT_EQ(rules_of("@import url(x.css); p{x:1}"), "T:p {x=1}");
}

// A sheet importing itself, and sheets importing each other k times over, read each part
// once; a part past the byte budget is refused before it is read.
TEST(Css, ImportBombsStayWithinTheirBudget) {
    Parts parts;
    std::string wide;
    // Each of the 40 sheets imports all 40, itself included. If repeats were followed, the fourth
    // level alone would ask for 40^4 = 2,560,000 parts.
    for (int i = 0; i < 40; ++i) wide += "@import url(s" + std::to_string(i) + ".css);";
    for (int i = 0; i < 40; ++i)
        parts.files["s" + std::to_string(i) + ".css"] = wide + "p{x:" + std::to_string(i) + "}";
    parts.files["self.css"] = "@import url(self.css); q{x:1}";
    Css_Sheet s;
    const auto cost =
        testkit::cost_of([&] { sheet_add(&s, wide + "@import url(self.css);", "top.css", fetch, &parts); });
    // The 40 sheets and self.css, once each. Every one carries a single rule, hence the same
    // number of rules below.
    EXPECT_EQ(parts.fetched, 41);
    EXPECT_EQ(s.rules.size(), 41u);
    EXPECT_LT(cost.cpu, std::chrono::seconds(2));
    EXPECT_LT(cost.peak_bytes, std::int64_t{16} << 20);

    Parts big;
    // One byte more than the whole budget, so it is refused even with nothing spent yet.
    big.files["big.css"] = std::string(std::size_t(css_import_bytes) + 1, ' ');
    big.files["small.css"] = "p{x:1}";
    Css_Sheet t;
    sheet_add(&t, "@import url(big.css); @import url(small.css);", "top.css", fetch, &big);
    // Only small.css is served. The refused part charged no bytes, so the budget was still there
    // for the next import.
    EXPECT_EQ(big.fetched, 1);
    EXPECT_EQ(t.rules.size(), 1u);

    Parts many;
    std::string list;
    // Ten parts more than the limit, all tiny and distinct, so the count runs out and not the
    // bytes.
    for (int i = 0; i < css_import_limit + 10; ++i) {
        list += "@import url(m" + std::to_string(i) + ".css);";
        many.files["m" + std::to_string(i) + ".css"] = "p{x:1}";
    }
    Css_Sheet u;
    sheet_add(&u, list, "top.css", fetch, &many);
    EXPECT_EQ(many.fetched, css_import_limit);
}

TEST(Css, DeeplyNestedBlocksEndInBoundedTimeAndStack) {
    std::string css;
    // None of these blocks is closed, so finding the end of each one scans to the end of the text.
    // The nesting limit keeps that to a few dozen scans instead of 100,000.
    for (int i = 0; i < 100'000; ++i) css += i % 2 ? "@supports (x:y){" : "@media screen{";
    css += "p{x:1}";
    Css_Sheet s;
    const auto cost = testkit::cost_of([&] { sheet_add(&s, css, "s.css", nullptr, nullptr); });
    EXPECT_TRUE(s.rules.empty());
    EXPECT_LT(cost.cpu, std::chrono::seconds(5));
    EXPECT_LT(cost.peak_bytes, std::int64_t{16} << 20);

    std::string shallow;
    // One block fewer than the limit puts the rule at depth 31, the deepest that is still parsed.
    // One more block would lose it.
    for (int i = 0; i < css_nesting_limit - 1; ++i) shallow += "@media screen{";
    EXPECT_EQ(rules_of(shallow + "p{x:1}"), "T:p {x=1}");
}

// A selector of a million compounds would recurse a million deep when matched.
TEST(Css, OverlongSelectorsAddNoRule) {
    std::string longest, over;
    // Exactly 32 compounds, the longest selector still accepted. The other one has 1,000,001,
    // counting the final `a`.
    for (int i = 0; i < css_compound_limit; ++i) longest += i ? " > a" : "a";
    for (int i = 0; i < 1'000'000; ++i) over += "a>";
    Css_Sheet s;
    sheet_add(&s, longest + "{x:1}" + over + "a{x:2}", "s.css", nullptr, nullptr);
    ASSERT_EQ(s.rules.size(), 1u);
    EXPECT_EQ(s.rules[0].compound_hi - s.rules[0].compound_lo, css_compound_limit);
    // Shows that the rejected selector's compounds were removed again, not merely left without a
    // rule.
    EXPECT_EQ(s.compounds.size(), std::size_t(css_compound_limit));
}

// Every element would be matched against each of a million rules, or take a million
// declarations: the sheet stops growing at its limits, keeping the rules before them.
TEST(Css, RuleAndDeclarationFloodsAreCapped) {
    std::string selectors, decls;
    // Every selector is different and ends in type p, so each would be a rule of its own with the
    // same index key.
    for (int i = 0; i < 1'000'000; ++i) selectors += "p:not(.c" + std::to_string(i) + "),";
    for (int i = 0; i < 100'000; ++i) decls += "x:" + std::to_string(i) + ";";
    Css_Sheet s;
    sheet_add(&s, "q{y:1}" + selectors + "p{x:1} r{" + decls + "} s{y:2}", "s.css", nullptr, nullptr);
    // The limit is reached partway through the selector list: q takes one place and the p
    // selectors the other 16,383. The rule sets for r and s then return before storing any
    // declarations.
    EXPECT_EQ(s.rules.size(), std::size_t(css_rule_limit));
    EXPECT_EQ(s.by_tag["q"].size(), 1u);
    EXPECT_LE(s.decls.size(), std::size_t(css_decl_limit));

    Css_Sheet t;
    // Without the selector flood the rule limit stays far off, so this sheet tests the declaration
    // limit alone. The 100,000 declarations of r exceed 32,768 and are cut back to none, which
    // leaves room for s.
    sheet_add(&t, "r{" + decls + "} s{y:2}", "s.css", nullptr, nullptr);
    ASSERT_EQ(t.rules.size(), 1u);  // the flood of declarations is left out, the next rule set stays
    EXPECT_EQ(t.by_tag["s"].size(), 1u);
}

TEST(Css, SplitOutsideParens) {
    // Brackets around each piece make empty pieces and kept spaces visible in the expected text.
    auto split = [](std::string_view t) {
        std::string out;
        for (std::string_view p : split_outside_parens(t)) out += "[" + std::string(p) + "]";
        return out;
    };
    EXPECT_EQ(split("a:url(x;y); b:'p;q'"), "[a:url(x;y)][ b:'p;q']");
    EXPECT_EQ(split("a:1;"), "[a:1][]");
    // The unmatched ')' must not hide the ';' that follows it.
    EXPECT_EQ(split("a:1); b:2"), "[a:1)][ b:2]");
    EXPECT_EQ(split(""), "[]");
}

TEST(Css, UrlsAndWeights) {
    EXPECT_EQ(css_url("url( 'a b.css' )"), "a b.css");
    EXPECT_EQ(css_url("URL(x.css) screen"), "x.css");
    EXPECT_EQ(css_url("\"q.css\" print"), "q.css");
    EXPECT_EQ(css_url("none"), "");
    EXPECT_EQ(parse_weight("bold", 400), 700);
    // 700 + 300 would be 1000; the ceiling makes it 900.
    EXPECT_EQ(parse_weight("bolder", 700), 900);
    EXPECT_EQ(parse_weight("lighter", 400), 300);
    EXPECT_EQ(parse_weight("lighter", 700), 400);
    EXPECT_EQ(parse_weight("600", 400), 600);
    // Just above the accepted range, so the inherited 500 comes back, as it does for an unknown
    // word.
    EXPECT_EQ(parse_weight("1001", 500), 500);
    EXPECT_EQ(parse_weight("heavy", 500), 500);
}
