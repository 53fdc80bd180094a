// Links in markdown documents: finding them in a line and where opening one leads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::links_test {
namespace {

// Covers links from the text to the place they lead: finding one around a caret, turning names
// into targets and back into paths, choosing what opens a target, and picking a sibling document
// after "[[". Files are written into a temporary folder because targets are looked up on disk
// beside the document. link_open returns a command that these tests only look into and do not run,
// so no program is started. Questions to the user and refusals show up in the state, as
// link_confirm and toasts.
void write(const fs::path& p, std::string_view text) {
    std::ofstream(p) << text;
}

// Offsets are bytes in the line, and both ends of a link belong to it: "[x](b.md)" is nine bytes
// long and is still found at 9, but not at 12 in a longer line. Each line is asked for both kinds
// of link, so a wiki link must not also pass as a markdown one.
TEST(Editor_Links, FoundAroundAPlace) {
    struct Case {
        const char* what;
        std::string line;
        std::int64_t off;
        std::optional<std::string> md, wiki;
    } cases[] = {
        {"inside the text", "see [x](b.md#part-two) now", 6, "b.md#part-two", std::nullopt},
        {"one past the bracket", "[x](b.md)", 9, "b.md", std::nullopt},
        {"after the link", "[x](b.md) later", 12, std::nullopt, std::nullopt},
        {"a title is dropped", "[x]( b.md \"Title\")", 2, "b.md", std::nullopt},
        {"an image is no link", "![x](pic.png)", 3, std::nullopt, std::nullopt},
        {"the second link", "[a](1.md) and [b](2.md)", 16, "2.md", std::nullopt},
        {"an empty target", "[a]()", 1, std::nullopt, std::nullopt},
        {"a wiki link with a label", "go [[Notes|my notes]] now", 8, std::nullopt, "Notes"},
        {"a wiki link from its first bracket", "[[Notes]]", 0, std::nullopt, "Notes"},
        {"past a wiki link", "[[Notes]] and", 12, std::nullopt, std::nullopt},
        {"an unclosed wiki link", "[[Notes", 3, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State s;
        Doc& d = doc_add(s, "", c.line, Mode::Markdown);
        auto md = md_link_at(d, 0, c.off);
        auto wiki = wiki_at(d, 0, c.off);
        // Copied into optional strings, so that a missing link and an empty target compare as
        // different things.
        EXPECT_EQ(md ? std::optional<std::string>(*md) : std::nullopt, c.md);
        EXPECT_EQ(wiki ? std::optional<std::string>(*wiki) : std::nullopt, c.wiki);
        EXPECT_FALSE(md_link_at(d, 5, 0));
    }
}

TEST(Editor_Links, HrefAndPath) {
    // Brackets are encoded because a closing one would end the target in "[text](target)". The
    // percent sign is encoded too, or decoding would read it as the start of a code.
    EXPECT_EQ(link_href("My (first) 100%.md"), "My%20%28first%29%20100%25.md");
    EXPECT_EQ(link_path("My%20Notes.md", "/p"), "/p/My Notes.md");
    // The heading after the number sign is cut off before the path is built.
    EXPECT_EQ(link_path("Other%20Doc.md#part", "/p/q"), "/p/q/Other Doc.md");
    EXPECT_EQ(link_path("../a/./b.md", "/p/q"), "/p/a/b.md");
    // "%zz" is no pair of hex digits and stays as written. An absolute target ignores the folder.
    EXPECT_EQ(link_path("/etc/x%zz", "/p"), "/etc/x%zz");
    // With the folder in front, the name can no longer be read as an option by the program that
    // gets it.
    EXPECT_EQ(link_path("-rf", "/p"), "/p/-rf");
    EXPECT_EQ(heading_anchor("Part Two!"), "part-two");
}

// Gives each test a folder of its own with a.md in it, open as the first tab; relative targets are
// resolved from there.
struct Editor_Link_Open : ::testing::Test {
    testkit::Temp_Dir dir;
    State s;
    Doc* d = nullptr;
    void SetUp() override {
        write(dir.path / "a.md", "x");
        d = &doc_add(s, (dir.path / "a.md").string(), "x", Mode::Markdown);
    }
    // The argv a command would start, or empty when it starts nothing.
    std::vector<std::string> started(Cmd& c) {
        // A command can hold several smaller ones, so all its leaves are searched. Only a job
        // whose data is a list of strings is a program start; a job with other data, such as
        // loading a document, gives an empty result.
        for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
            if (leaf->kind == veska::Cmd_Kind::Job)
                if (auto* argv = veska::job_peek<std::vector<std::string>>(leaf->data)) return *argv;
        return {};
    }
};

// The "--" ends the options, so whatever follows is taken as a target even if it starts with a
// dash.
TEST_F(Editor_Link_Open, WebAndMailGoToTheOpenerAfterDashes) {
    for (std::string t : {"https://example.org/a?b", "mailto:someone@example.org"}) {
        Cmd c = link_open(s, d->id, t);
        EXPECT_EQ(started(c), (std::vector<std::string>{"gio", "open", "--", t}));
    }
}

TEST_F(Editor_Link_Open, OtherSchemesWaitForTheUser) {
    for (std::string t : {"javascript:alert(1)", "smb://host/share", "https://", "mailto:a@b?attach=/etc/passwd"}) {
        SCOPED_TRACE(t);
        Cmd c = link_open(s, d->id, t);
        EXPECT_TRUE(started(c).empty());
        EXPECT_EQ(s.link_confirm, t);
        Msg no{msg::Link_Confirm{false}};
        Cmd n = links_update(s, no);
        EXPECT_TRUE(started(n).empty());
        // A "no" must also forget the target, or a later "yes" could still open it.
        EXPECT_TRUE(s.link_confirm.empty());
    }
    Cmd c = link_open(s, d->id, "smb://host/share");
    Msg yes{msg::Link_Confirm{true}};
    Cmd y = links_update(s, yes);
    EXPECT_EQ(started(y), (std::vector<std::string>{"gio", "open", "--", "smb://host/share"}));
}

TEST_F(Editor_Link_Open, LocalTargets) {
    write(dir.path / "My Notes.md", "n");
    write(dir.path / "Chapter one.md", "c");
    write(dir.path / "-x", "plain");
    write(dir.path / "pic.png", "png");
    const std::string root = dir.path.string();
    // Sibling documents load in a tab of their own.
    for (auto [target, file] : {std::pair{"My%20Notes.md", "My Notes.md"}, {"Chapter one", "Chapter one.md"}}) {
        Cmd c = link_open(s, d->id, target);
        EXPECT_TRUE(started(c).empty()) << target;
        // No program and no toast together mean that the target was found and left to the editor
        // itself.
        EXPECT_TRUE(s.toasts.empty()) << target;
    }
    // Other files go to the opener as absolute paths.
    Cmd pic = link_open(s, d->id, "pic.png");
    EXPECT_EQ(started(pic), (std::vector<std::string>{"gio", "open", "--", root + "/pic.png"}));
    // The file name starts with a dash, but the opener gets it behind the folder's path.
    Cmd dash = link_open(s, d->id, "-x");
    EXPECT_EQ(started(dash), (std::vector<std::string>{"gio", "open", "--", root + "/-x"}));
    Cmd gone = link_open(s, d->id, "Gone.md");
    EXPECT_TRUE(started(gone).empty());
    ASSERT_FALSE(s.toasts.empty());
    EXPECT_EQ(s.toasts.back().text, "\u201CGone.md\u201D isn\u2019t there.");
}

TEST_F(Editor_Link_Open, AHeadingOfAnOpenSiblingIsRevealed) {
    write(dir.path / "b.md", "intro\n## Part two\ntext");
    Doc& b = doc_add(s, (dir.path / "b.md").string(), "intro\n## Part two\ntext", Mode::Markdown);
    // Adding b.md made it the active tab. Going back to the first one lets the test see that the
    // link itself switches tabs.
    s.active = 0;
    Cmd c = link_open(s, d->id, "b.md#part-two");
    // Compares addresses, so a second tab with the same file would fail.
    EXPECT_EQ(doc_active(s), &b);
    EXPECT_TRUE(b.view_request.pending);
    EXPECT_EQ(b.view_request.caret, (veska::Pos{1, 0}));
}

// Types one byte at the end of the document's first line, followed by the edit's steps.
void type_char(State& s, Doc& d, char c) {
    // The end is measured in bytes and taken afresh for each character, since an earlier step may
    // have changed the line's length.
    const veska::Pos end{0, std::int64_t(d.document.blocks[0].text.size())};
    veska::document_replace(&d.document, end, end, std::string_view(&c, 1), d.document.version + 1);
    smart_after_edit(s, d);
    links_after_edit(s, d);
}

TEST_F(Editor_Link_Open, TypingTwoBracketsPicksASibling) {
    write(dir.path / "Chapter.md", "");
    write(dir.path / "chapter 2.md", "");
    write(dir.path / "My (first) 100%.md", "");
    // This picture, the hidden file and the folder named like a document must all stay out of the
    // list, and so must a.md, the document being written.
    write(dir.path / "pic.png", "");
    write(dir.path / ".hidden.md", "");
    fs::create_directory(dir.path / "folder.md");
    veska::text_set(s.link_filter, "");
    Doc& doc = *d;
    veska::document_set_text(&doc.document, "see ");
    type_char(s, doc, '[');
    EXPECT_FALSE(s.link_open);
    type_char(s, doc, '[');
    ASSERT_TRUE(s.link_open);
    // Sorted in a copy, so the test does not depend on the picker's own order. The sort goes by
    // bytes, which puts "chapter 2.md" after the names with capitals.
    std::vector<std::string> names = s.link_names;
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Chapter.md", "My (first) 100%.md", "chapter 2.md"}));
    // Blanks around the filter and the case of its letters do not count: "CHap" fits both
    // Chapter.md and chapter 2.md.
    veska::text_set(s.link_filter, "  CHap ");
    EXPECT_EQ(link_shown(s).size(), 2u);
    veska::text_set(s.link_filter, "first");
    Msg submit{msg::Link_Submit{}};
    // One name is left under the filter, and submitting takes it. The link replaces the typed
    // "[[", shows the name without its ending and points to the encoded file name.
    links_update(s, submit);
    EXPECT_FALSE(s.link_open);
    EXPECT_EQ(veska::document_text(doc.document), "see [My (first) 100%](My%20%28first%29%20100%25.md)");
    EXPECT_EQ(doc.view_request.caret, (veska::Pos{0, std::int64_t(doc.document.blocks[0].text.size())}));
    // Escape leaves a typed "[[" in place; a text document never opens the picker.
    type_char(s, doc, '[');
    type_char(s, doc, '[');
    ASSERT_TRUE(s.link_open);
    // An index of -1 chooses nothing and only closes the picker.
    Msg close{msg::Link_Choose{-1}};
    links_update(s, close);
    EXPECT_FALSE(s.link_open);
    EXPECT_TRUE(veska::document_text(doc.document).ends_with(")[["));
    // The line already ends in "[[", so the next bracket again has one before it; only the mode
    // keeps the picker shut.
    doc.mode = Mode::Text;
    type_char(s, doc, '[');
    EXPECT_FALSE(s.link_open);
}

TEST(Editor_Links, PickerRefusals) {
    State s;
    // The document has no path, so there is no folder to list or to point from.
    Doc& d = doc_add(s, "", "", Mode::Markdown);
    link_ask(s, d, {0, 0}, false);
    EXPECT_FALSE(s.link_open);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "Save this document first, so a link knows where to point from.");
    testkit::Temp_Dir dir;
    write(dir.path / "only.md", "");
    // The folder holds one document, and that is the one being edited. It does not count as
    // something to link to, so the picker stays shut here too.
    Doc& alone = doc_add(s, (dir.path / "only.md").string(), "", Mode::Markdown);
    link_ask(s, alone, {0, 0}, false);
    EXPECT_FALSE(s.link_open);
    EXPECT_EQ(s.toasts.back().text, "There are no other documents in this folder to link to.");
}

}  // namespace
}  // namespace veska_editor::links_test
