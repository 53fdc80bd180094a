/*
 * Checks the pure rules that turn stored clipboard entries into what a list shows: detail line,
 * label, key, and which entries appear in what order. Entries are built in memory, so no store
 * folder or worker takes part. The listing rules read a State whose arena holds the entries. They
 * yield indexes into that arena, not copies.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/tanvo_shell/clipboard/clipboard_state.hpp"
#include "apps/tanvo_shell/core/state.hpp"

namespace tanvo_shell {
namespace {

Clip_Entry entry(std::string_view id, Clip_Kind kind, std::string_view text, bool pinned = false,
                 std::int64_t bytes = -1) {
    Clip_Entry e;
    e.id = id;
    e.kind = kind;
    e.text = text;
    e.pinned = pinned;
    // A negative count stands for "as long as the text"; an explicit one lets a one-character text
    // pose as an entry of 1024 bytes.
    e.bytes = bytes < 0 ? std::int64_t(text.size()) : bytes;
    return e;
}

// The first case has 6 bytes but 5 characters, as é takes two bytes. Entries whose byte count
// exceeds their text are described by size instead.
TEST(ClipRules, DetailLines) {
    Clip_Entry pic = entry("p", Clip_Kind::Image, "");
    pic.width = 640, pic.height = 480;
    struct Case {
        Clip_Entry e;
        std::string_view detail;
    } cases[] = {
        {entry("a", Clip_Kind::Text, "h\xc3\xa9llo"), "Text · 5 characters"},
        {entry("b", Clip_Kind::Text, "x", false, 601), "Text · 601 bytes"},
        {entry("c", Clip_Kind::Text, "x", false, 1024), "Text · 1.0 KB"},
        {entry("d", Clip_Kind::Text, "x", false, 1'048'576), "Text · 1.0 MB"},
        {entry("e", Clip_Kind::Link, " https://example.org:8080/a/b?q#f "), "Link · example.org:8080"},
        {entry("f", Clip_Kind::Link, "http://host?x"), "Link · host"},
        {entry("g", Clip_Kind::Email, "a@b.c"), "Email address"},
        {entry("h", Clip_Kind::Colour, "#fff"), "Colour"},
        {entry("i", Clip_Kind::Command, "ls -l"), "Command"},
        {pic, "Image · 640 × 480"},
        {entry("j", Clip_Kind::Image, ""), "Image"},
    };
    for (const Case& c : cases) EXPECT_EQ(clip_detail(c.e), c.detail) << c.e.id;
    EXPECT_EQ(clip_label(entry("k", Clip_Kind::Text, " \n ")), "(spaces)");
    EXPECT_EQ(clip_label(pic), "Image");
}

// The empty id hashes no byte, so FNV-1a leaves its nonzero offset basis.
TEST(ClipRules, EntryKeysAreFnv1aAndNeverZero) {
    EXPECT_EQ(clip_entry_key("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_NE(clip_entry_key("a"), clip_entry_key("b"));
    EXPECT_NE(clip_entry_key(""), 0u);
}

// Pinned entries 1 and 3 lead, and each half keeps the arena's order. Text also takes in commands
// and e-mail addresses. The query "command" finds "git push", so the kind's name is searched too.
TEST(ClipRules, PinnedFirstThenFilterAndEveryQueryWord) {
    State s;
    s.clip.store = std::make_shared<Clip_Arena>();
    auto& e = s.clip.store->entries;
    e.push_back(entry("0", Clip_Kind::Text, "Hello World"));
    e.push_back(entry("1", Clip_Kind::Link, "https://example.org/x", true));
    e.push_back(entry("2", Clip_Kind::Image, ""));
    e.push_back(entry("3", Clip_Kind::Command, "git push", true));
    e.push_back(entry("4", Clip_Kind::Email, "me@example.org"));
    struct Case {
        Clip_Filter filter;
        std::string_view query;
        std::vector<int> shown;
    } cases[] = {
        {Clip_Filter::All, "", {1, 3, 0, 2, 4}}, {Clip_Filter::All, "  ", {1, 3, 0, 2, 4}},
        {Clip_Filter::Pinned, "", {1, 3}},       {Clip_Filter::Text, "", {3, 0, 4}},
        {Clip_Filter::Links, "", {1}},           {Clip_Filter::Images, "", {2}},
        {Clip_Filter::All, "EXAMPLE", {1, 4}},   {Clip_Filter::All, "world hello", {0}},
        {Clip_Filter::All, "hello mars", {}},    {Clip_Filter::All, "command", {3}},
        {Clip_Filter::All, "image", {2}},        {Clip_Filter::Text, "example", {4}},
    };
    for (const Case& c : cases) {
        s.clip_filter = c.filter;
        s.clip_query = c.query;
        EXPECT_EQ(clip_shown(s), c.shown) << int(c.filter) << " '" << c.query << "'";
    }
    EXPECT_EQ(clip_find(s, clip_entry_key("3"))->text, "git push");
    EXPECT_EQ(clip_find(s, clip_entry_key("nope")), nullptr);
}

}  // namespace
}  // namespace tanvo_shell
