// The style check in the documents: marks with their advice, the fix that keeps a
// sentence's capital, a phrase silenced in every document, and the check turned off.
#include <gtest/gtest.h>

#include "apps/style/style.hpp"
#include "apps/veska_editor/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_editor::style_check_test {
namespace {

std::shared_ptr<style::Rules> rules_of(std::string_view list, std::string ignore_at = {}) {
    auto r = std::make_shared<style::Rules>();
    style::parse_rules(*r, list);
    r->ignore_at = std::move(ignore_at);
    return r;
}

constexpr std::string_view list = "basically\nin order to => to\n[redundancy]\nend result => result\n";

std::vector<std::string> marked(const Doc& d) {
    std::vector<std::string> out;
    for (const veska::Mark& m : d.style_marks)
        out.push_back(std::format("{}:{}", m.from.block,
                                  d.document.blocks[std::size_t(m.from.block)].text.substr(
                                      std::size_t(m.from.off), std::size_t(m.to.off - m.from.off))));
    return out;
}

TEST(Editor_Style, MarksFixesAndSilencedPhrases) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard config{"XDG_CONFIG_HOME", dir.path.string()};
    State s;
    s.settings.style_check = true;
    Doc& a = doc_add(s, "", "In order to win, basically.\n`in order to` [x](in-order-to)\nThe end result.", Mode::Markdown);
    Doc& b = doc_add(s, "", "basically `basically`", Mode::Text);
    update(s, msg::Style_Loaded{rules_of(list, (dir.path / "tanvo/style-ignore").string())});
    EXPECT_EQ(marked(a), (std::vector<std::string>{"0:In order to", "0:basically", "2:end result"}))
        << "nothing in code spans or link targets";
    EXPECT_EQ(marked(b), (std::vector<std::string>{"0:basically", "0:basically"})) << "Text mode checks every word";
    ASSERT_EQ(a.style_marks.size(), a.style_hits.size());
    EXPECT_EQ(a.style_marks[2].kind, veska::Mark_Kind::Warning);
    EXPECT_EQ(a.style_marks[2].message, "Redundant: \u201cend result\u201d. \u201cresult\u201d says it.");

    // The menu finds the hit at its place; its wording keeps the capital.
    update(s, msg::Ctx_Open{a.id, {0, 5}});
    const Style_Hit* h = style_hit_at(s, a, s.ctx_pos);
    ASSERT_NE(h, nullptr);
    update(s, msg::Style_Fix{a.id, h->block, h->from, h->to, std::int64_t(h->rule)});
    EXPECT_FALSE(s.ctx_open);
    EXPECT_TRUE(veska::document_text(a.document).starts_with("To win, basically.\n"));
    EXPECT_EQ(marked(a), (std::vector<std::string>{"0:basically", "2:end result"}));
    // A rule without a wording changes nothing.
    update(s, msg::Style_Fix{a.id, 0, 8, 17, 0});
    EXPECT_TRUE(veska::document_text(a.document).starts_with("To win, basically.\n"));

    // Silenced: gone from every document, and still silent after a restart.
    update(s, msg::Style_Ignore{0});
    EXPECT_EQ(marked(a), (std::vector<std::string>{"2:end result"}));
    EXPECT_TRUE(b.style_marks.empty());
    style::Rules again = style::load_rules("en-GB");
    EXPECT_TRUE(again.ignored.contains("basically"));

    // Off: no marks; on again: the same ones.
    update(s, msg::Style_Toggle{});
    EXPECT_TRUE(a.style_marks.empty());
    EXPECT_TRUE(a.style_cache.empty());
    update(s, msg::Style_Toggle{});
    EXPECT_EQ(marked(a), (std::vector<std::string>{"2:end result"}));
}

TEST(Editor_Style, EachLinesHitsAreKeptByItsText) {
    State s;
    s.settings.style_check = true;
    Doc& d = doc_add(s, "", "end result\nend result\nplain", Mode::Text);
    update(s, msg::Style_Loaded{rules_of(list)});
    EXPECT_EQ(marked(d), (std::vector<std::string>{"0:end result", "1:end result"}));
    EXPECT_EQ(d.style_cache.size(), 2u) << "two lines alike share one entry";
    // The hits of lines that did not change come from the cache: with the rule's first
    // word taken out of the lookup behind its back, they are still there.
    s.style_rules->by_first.erase("end");
    veska::document_replace(&d.document, {2, 0}, {2, 5}, "basically", 4);
    update(s, msg::Edited{d.id, std::int64_t(d.document.version)});
    update(s, msg::Count_Tick{d.id, d.count_gen});
    EXPECT_EQ(marked(d), (std::vector<std::string>{"0:end result", "1:end result", "2:basically"}));
    EXPECT_EQ(d.style_marks[2].message, "Filler: \u201cbasically\u201d often adds nothing. Try the sentence without it.");
}

}  // namespace
}  // namespace veska_editor
