// The embedded web reference table: its counts and lookups, the parser's handling of odd
// rows, one parse shared by concurrent first callers, and the text regenerated from the
// pinned data packages byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/codecore/web_tables.hpp"
#include "testkit/testkit.hpp"

namespace codecore {
namespace {

// A linear search, so it works on a list in any order.
bool has(const Web_Name_List& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

TEST(Codecore_WebTables, CountsAndFirstLine) {
    const Web_Tables& t = web_tables();
    EXPECT_EQ(t.element_names.size(), 119u);
    EXPECT_EQ(t.elements.size(), 119u);
    EXPECT_EQ(t.prop_names.size(), 626u);
    EXPECT_EQ(t.ifaces.size(), 1021u);
    EXPECT_EQ(t.js_global_names.size(), 74u);
    EXPECT_EQ(t.global_attrs.size(), 32u);
    const std::string_view text = web_tables_text();
    // The first line carries the package versions, so a table made from other versions fails here
    // even when the counts happen to agree.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "# web reference table from web_tables/gen.mjs: @mdn/browser-compat-data 8.1.9, "
              "mdn-data 2.37.2");
    EXPECT_TRUE(text.ends_with('\n'));
    EXPECT_EQ(t.element_names.front(), "a");
    EXPECT_EQ(t.element_names.back(), "wbr");
    // nearest() keeps the earlier of two equally close names, so the order of this list decides
    // which spelling is suggested.
    EXPECT_TRUE(std::ranges::is_sorted(t.prop_names));
}

TEST(Codecore_WebTables, Lookups) {
    const Web_Tables& t = web_tables();
    EXPECT_EQ(t.elements.at("input").size(), 31u);
    EXPECT_TRUE(has(t.elements.at("input"), "placeholder"));
    // An element without attributes of its own still has an entry; at() would throw for an unknown
    // one such as "blink".
    EXPECT_TRUE(t.elements.at("abbr").empty());
    EXPECT_FALSE(t.elements.contains("blink"));
    EXPECT_TRUE(has(t.global_attrs, "class"));
    EXPECT_TRUE(has(t.event_attrs, "onclick"));
    for (std::string_view colour_valued : {"color", "background-color", "border-color"}) {
        const Web_Name_List& values = t.props.at(colour_valued);
        EXPECT_TRUE(has(values, "aliceblue") && has(values, "red") && has(values, "yellowgreen"))
            << colour_valued;
    }
    EXPECT_TRUE(has(t.props.at("display"), "flex"));
    EXPECT_TRUE(t.props.contains("-webkit-text-stroke"));
    // Keys are lower-case and compared exactly, so callers lower-case a property name before
    // looking it up.
    EXPECT_FALSE(t.props.contains("Color"));
    EXPECT_TRUE(has(t.at_rules, "@media"));
    EXPECT_TRUE(has(t.pseudos, ":hover"));
    EXPECT_TRUE(has(t.functions, "calc()"));
    EXPECT_EQ(t.ifaces.at("Attr").parent, "Node");
    EXPECT_TRUE(t.ifaces.at("AbortController").parent.empty());
    EXPECT_TRUE(has(t.ifaces.at("EventTarget").members, "addEventListener"));
    EXPECT_TRUE(has(t.ifaces.at("console").members, "log"));
    EXPECT_FALSE(t.ifaces.contains("Console"));
    // "window" is a global object, not an interface; completion maps it to "Window" through its
    // own list.
    EXPECT_FALSE(t.ifaces.contains("window"));
    // Completion's fixed type lists name these interfaces, and a missing one would leave its
    // objects without member suggestions.
    for (std::string_view needed : {"Window", "Document", "HTMLElement", "NodeList", "Storage",
                                    "DOMTokenList", "CanvasRenderingContext2D", "DOMRect"})
        EXPECT_TRUE(t.ifaces.contains(needed)) << needed;
    // The longest parent chain ends at EventTarget.
    std::string_view at = "HTMLAudioElement";
    int links = 0;
    // The bound of 10 ends the loop if the parents ever form a cycle. The walk goes through
    // HTMLMediaElement, HTMLElement, Element and Node to EventTarget, five links and six
    // interfaces, which fits the eight that js_complete visits.
    while (!t.ifaces.at(at).parent.empty() && links < 10) { at = t.ifaces.at(at).parent; ++links; }
    EXPECT_EQ(at, "EventTarget");
    EXPECT_EQ(links, 5);
    EXPECT_EQ(t.js_globals.at("WeakRef"), (Web_Name_List{"deref"}));
    EXPECT_TRUE(has(t.js_globals.at("Array"), "isArray") && has(t.js_globals.at("Array"), "map"));
}

TEST(Codecore_WebTables, OddRowsAreSkipped) {
    const std::string text =
        "# comment\n\nE\tonly-two\nI\tThree\tfields\nI\tFive\t-\tx\ty\nXY\tlong\tkind\n"
        "Q\tunknown\tkind\nE\tp\t\nI\tNode\t-\tappendChild\nE\tp\tclass\nP\tcolor\tred blue";
    Web_Tables t;
    parse_web_tables(text, t);
    EXPECT_EQ(t.element_names, (Web_Name_List{"p", "p"}));  // a repeat replaces, listed again
    EXPECT_EQ(t.elements.at("p"), (Web_Name_List{"class"}));
    EXPECT_EQ(t.ifaces.size(), 1u);
    // A "-" in the parent field is stored as an empty parent, the value at which a walk up the
    // chain stops.
    EXPECT_TRUE(t.ifaces.at("Node").parent.empty());
    EXPECT_EQ(t.props.at("color"), (Web_Name_List{"red", "blue"}));  // no final line feed
}

TEST(Codecore_WebTables, ConcurrentFirstCallsShareOneParse) {
    std::vector<const Web_Tables*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the vector needs no lock; `i` is captured by
    // value because the loop goes on changing it.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &web_tables(); });
    for (std::thread& th : threads) th.join();
    for (const Web_Tables* t : seen) {
        // Equal addresses show that the callers share one table, not equal copies.
        EXPECT_EQ(t, seen[0]);
        EXPECT_EQ(t->prop_names.size(), 626u);
    }
}

// The committed text is what the generator makes from the pinned packages, installed
// beside it by `npm ci` (the build root reaches no registry).
TEST(Codecore_WebTables, RegeneratedTextMatches) {
    const std::filesystem::path gen = testkit::source_dir() / "apps/codecore/tools/web_tables";
    if (!std::filesystem::exists(gen / "node_modules/mdn-data/package.json"))
        GTEST_SKIP() << "run `npm ci` in " << gen.string() << " first";
    const testkit::Run_Result made =
        testkit::run({"node", (gen / "gen.mjs").string()}, {}, std::chrono::minutes(2));
    // Stops here on a failed run, so its output is shown and not a misleading difference in the
    // text.
    ASSERT_EQ(made.status, 0) << made.output;
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not both whole
    // texts.
    EXPECT_TRUE(made.output == web_tables_text())
        << "the table differs from the generator's output (" << made.output.size() << " vs "
        << web_tables_text().size() << " bytes)";
}

}  // namespace
}  // namespace codecore
