// The editor's command line, its documents and tabs, and the dispatcher's ticks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::core_test {
namespace {

TEST(Editor_Command_Line, Arguments) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> paths;
        std::vector<std::pair<std::string, std::int64_t>> gotos;
        bool fresh = false;
    } cases[] = {
        {"a line before a path", {"+12", "notes.md"}, {"/home/u/notes.md"}, {{"/home/u/notes.md", 12}}},
        {"--new between keeps the line",
         {"+12", "--new", "notes.md"},
         {"/home/u/notes.md"},
         {{"/home/u/notes.md", 12}},
         true},
        {"+0 is no line", {"+0", "notes.md"}, {"/home/u/notes.md"}, {}},
        {"a line at the end is dropped", {"a.md", "+12"}, {"/home/u/a.md"}, {}},
        {"+12a is a path", {"+12a"}, {"/home/u/+12a"}, {}},
        {"a plus alone is a path", {"+"}, {"/home/u/+"}, {}},
        {"options are passed over", {"-x", "--help", "-", "b.txt"}, {"/home/u/b.txt"}, {}},
        {"a line is for the next path only", {"+3", "a", "b"}, {"/home/u/a", "/home/u/b"}, {{"/home/u/a", 3}}},
        {"absolute and dotted paths", {"/tmp/x", "../y"}, {"/tmp/x", "/home/y"}, {}},
        {"a file URL with a blank", {"file:///tmp/My%20Notes.md"}, {"/tmp/My Notes.md"}, {}},
        {"a file URL with a host", {"file://host/tmp/a.md"}, {"/tmp/a.md"}, {}},
        {"a file URL with a bad escape", {"file://a%zz"}, {"a%zz"}, {}},
        {"a file URL naming a NUL names nothing", {"file:///tmp/a%00b"}, {}, {}},
        {"a line for a file URL", {"+7", "file:///tmp/a.md"}, {"/tmp/a.md"}, {{"/tmp/a.md", 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launch l = parse_command_line(c.args, "/home/u");
        EXPECT_EQ(l.paths, c.paths);
        std::vector<std::pair<std::string, std::int64_t>> gotos;
        for (const Goto& g : l.gotos) gotos.emplace_back(g.path, g.line);
        EXPECT_EQ(gotos, c.gotos);
        EXPECT_EQ(l.fresh, c.fresh);
        EXPECT_FALSE(l.export_asked);
    }
    Launch l = parse_command_line(std::vector<std::string>{"x.md", "--export", "a.md", "b.pdf", "more"}, "/h");
    EXPECT_TRUE(l.export_asked);
    EXPECT_EQ(l.export_args, (std::vector<std::string>{"a.md", "b.pdf"}));
}

TEST(Editor_Command_Line, ExportWithOneArgumentGivesTheUsage) {
    auto r = testkit::run({(e2e::bin_dir() / "tanvo-editor").string(), "--export", "a.md"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "usage: tanvo-editor --export <document> <file.html|.pdf|.docx>\n");
}

State blank_state() {
    State s;
    doc_add(s, "", "", Mode::Text);
    return s;
}

std::vector<std::string> names(const State& s) {
    std::vector<std::string> out;
    for (const auto& d : s.docs) out.push_back(d->name);
    return out;
}

TEST(Editor_Docs, NamesPlacesAndClosing) {
    State s;
    doc_add(s, "", "", Mode::Text);
    doc_add(s, "", "", Mode::Text);
    doc_add(s, "/x/notes.md", "a", Mode::Markdown);
    EXPECT_EQ(names(s), (std::vector<std::string>{"Untitled", "Untitled 2", "notes.md"}));
    EXPECT_EQ(s.docs[0]->id, first_doc_id);
    // "Untitled 3" in use: the next free ones are 2 (after it closes) and then 4.
    s.docs[2]->name = "Untitled 3";
    doc_close(s, s.docs[1]->id);
    EXPECT_EQ(doc_add(s, "", "", Mode::Text).name, "Untitled 2");
    EXPECT_EQ(doc_add(s, "", "", Mode::Text).name, "Untitled 4");

    // A new document goes after the active one.
    State t = blank_state();
    doc_add(t, "/a", "", Mode::Text);
    doc_add(t, "/b", "", Mode::Text);
    t.active = 1;
    doc_add(t, "/c", "", Mode::Text);
    EXPECT_EQ(names(t), (std::vector<std::string>{"Untitled", "a", "c", "b"}));
    EXPECT_EQ(t.active, 2);

    // Closing: the active last tab, a tab before the active one, the only one.
    State u;
    for (const char* p : {"/1", "/2", "/3"}) doc_add(u, p, "", Mode::Text);
    ASSERT_EQ(u.active, 2);
    doc_close(u, u.docs[2]->id);
    EXPECT_EQ(u.active, 1);
    doc_add(u, "/3", "", Mode::Text);
    const std::int64_t third = u.docs[2]->id;
    doc_close(u, u.docs[0]->id);
    EXPECT_EQ(u.docs[std::size_t(u.active)]->id, third);
    doc_close(u, u.docs[0]->id);
    doc_close(u, u.docs[0]->id);
    EXPECT_EQ(u.active, -1);
    // Closed documents stay allocated through two more view passes.
    EXPECT_EQ(u.retired.size(), 4u);
    retired_free(u);
    EXPECT_EQ(u.retired.size(), 4u);
    u.view_pass += 2;
    retired_free(u);
    EXPECT_TRUE(u.retired.empty());
}

TEST(Editor_Docs, ModesTitlesAndBlankness) {
    struct Case {
        std::string_view path, text;
        Mode mode;
    } modes[] = {
        {"/d/Notes.MD", "", Mode::Markdown},   {"/d/makefile", "", Mode::Text},       {"/d/Makefile", "", Mode::Code},
        {"/d/archive.tar.gz", "", Mode::Text}, {"/d/run", "#!/bin/sh\n", Mode::Code}, {"/d/run", "#!", Mode::Code},
        {"/d/run", "#", Mode::Text},           {"", "#!/bin/sh", Mode::Text},         {"/d/.bashrc", "", Mode::Code},
        {"/d/x.JSON", "", Mode::Code},
    };
    for (const Case& c : modes) EXPECT_EQ(mode_for(c.path, c.text), c.mode) << c.path << " " << c.text;
    EXPECT_EQ(document_title("Chapter.MD"), "Chapter");
    EXPECT_EQ(document_title("notes.txt.md"), "notes.txt");
    EXPECT_EQ(document_title("a.markdown"), "a");
    EXPECT_EQ(document_title("plain"), "plain");

    State s = blank_state();
    Doc& d = *s.docs[0];
    EXPECT_TRUE(doc_blank(d));
    veska::document_replace(&d.document, {0, 0}, {0, 0}, "x", 1);
    veska::document_replace(&d.document, {0, 0}, {0, 1}, "", 2);
    EXPECT_FALSE(doc_blank(d)) << "typed and deleted again is an unsaved change";
}

TEST(Editor_Update, TabsModesAndTitle) {
    State s;
    EXPECT_EQ(window_title(s), "Text Editor");
    for (const char* p : {"/d/1", "/d/2", "/d/notes.md"}) doc_add(s, p, "text", Mode::Text);
    update(s, Msg{msg::Tab_Step{1}});
    EXPECT_EQ(s.active, 0) << "from the last to the first";
    update(s, Msg{msg::Tab_Step{-1}});
    EXPECT_EQ(s.active, 2);
    update(s, Msg{msg::Tab_Select{3}});
    EXPECT_EQ(s.active, 2) << "out of range";
    Doc& d = *s.docs[2];
    EXPECT_EQ(window_title(s), "notes.md \u2014 Text Editor");
    veska::document_replace(&d.document, {0, 4}, {0, 4}, "!", 1);
    EXPECT_EQ(window_title(s), "\u2022 notes.md \u2014 Text Editor");
    update(s, Msg{msg::Set_Mode{d.id, Mode::Markdown}});
    EXPECT_EQ(d.mode, Mode::Markdown);
    EXPECT_EQ(veska::document_text(d.document), "text!");
    update(s, Msg{msg::Set_Mode{999, Mode::Code}});  // no such document
    update(s, Msg{msg::New_Doc{}});
    EXPECT_EQ(s.active, 3);
    EXPECT_EQ(s.docs[3]->name, "Untitled");
    State one = blank_state();
    update(one, Msg{msg::Tab_Step{1}});
    EXPECT_EQ(one.active, 0);
}

TEST(Editor_Update, TicksComeLateAndOnlyTheLastActs) {
    State s = blank_state();
    Doc& d = *s.docs[0];
    s.autosave = false;
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    auto type = [&](std::string_view t) {
        veska::Pos end{0, std::int64_t(d.document.blocks[0].text.size())};
        veska::document_replace(&d.document, end, end, t, 1);
        rt.send(Msg{msg::Edited{d.id, std::int64_t(d.document.version)}});
    };
    auto count = [&](auto pred) { return std::ranges::count_if(rt.delivered, [&](const Msg& m) { return pred(m); }); };
    // The command an edit gives, written out.
    const veska_test::Cmd_Names names{.msg = [](const veska::Msg_Box& b) {
        const Msg* m = veska::msg_get<Msg>(b);
        return m ? msg_name(*m) : std::string("?");
    }};
    EXPECT_EQ(veska_test::cmd_text(edited_cmd(d).core, names), "batch(delay 300 Count_Tick, delay 2000 Recovery_Tick)");
    type("one ");
    rt.advance(299);
    EXPECT_EQ(d.words, 0);
    rt.advance(1);
    EXPECT_EQ(d.words, 1) << "the count comes 300 ms after the edit";
    type("two three");
    rt.advance(100);
    type(" four");
    rt.advance(250);
    EXPECT_EQ(d.words, 1) << "the first tick of the run is stale";
    rt.advance(50);
    EXPECT_EQ(d.words, 4);
    EXPECT_EQ(d.chars, 18);
    const auto recovery = [](const Msg& m) { return std::holds_alternative<msg::Recovery_Tick>(m); };
    rt.advance(1500);
    EXPECT_EQ(count(recovery), 1) << "the first edit's recovery tick at 2,000 ms";
    rt.advance(200);
    EXPECT_EQ(count(recovery), 3);

    // A stale generation or version does nothing; with autosave on, the current one saves.
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "t.txt";
    std::ofstream(file) << "x";
    doc_set_path(d, file.string());
    s.autosave = true;
    rt.send(Msg{msg::Count_Tick{d.id, d.count_gen - 1}});
    rt.send(Msg{msg::Recovery_Tick{d.id, std::int64_t(d.document.version) - 1}});
    EXPECT_FALSE(d.saving);
    rt.send(Msg{msg::Recovery_Tick{d.id, std::int64_t(d.document.version)}});
    EXPECT_TRUE(d.saving);
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(d.saving);
    EXPECT_FALSE(doc_edited(d));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one two three four");
    // A tick for a closed document finds nothing.
    doc_close(s, d.id);
    rt.send(Msg{msg::Count_Tick{first_doc_id, 99}});
}

// The toast actions start their programs detached, from an argv; a toast without a path
// starts nothing.
// The letters typed into a new document taken back again: the title loses its mark of
// changes with the edit that emptied the text, not at the pause after it (a reader would be
// told the window's rename then, apart from the typing).
TEST(Editor_Update, ATextTakenBackToItsSavedOneIsUnmarkedWithTheEdit) {
    State s = blank_state();
    Doc& d = *s.docs[0];
    s.autosave = false;
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    const auto edit = [&](veska::Pos from, veska::Pos to, std::string_view t) {
        veska::document_replace(&d.document, from, to, t, 1);
        rt.send(Msg{msg::Edited{d.id, std::int64_t(d.document.version)}});
    };
    edit({0, 0}, {0, 0}, "ab");
    EXPECT_EQ(window_title(s), "\u2022 Untitled \u2014 Text Editor");
    edit({0, 1}, {0, 2}, "");
    EXPECT_EQ(window_title(s), "\u2022 Untitled \u2014 Text Editor");
    edit({0, 0}, {0, 1}, "");
    EXPECT_EQ(window_title(s), "Untitled \u2014 Text Editor");
    EXPECT_FALSE(doc_edited(d));
    rt.advance(recovery_delay_ms);
    EXPECT_FALSE(doc_edited(d));
    EXPECT_TRUE(d.recovery_path.empty()) << "nothing to recover";

    // Saved with a text, the text typed back to it is compared at the pause.
    edit({0, 0}, {0, 0}, "saved");
    d.saved_print = textfile::print("saved");
    d.saved_version = d.document.version;
    edit({0, 5}, {0, 5}, "!");
    edit({0, 5}, {0, 6}, "");
    EXPECT_TRUE(doc_edited(d));
    rt.advance(recovery_delay_ms);
    EXPECT_FALSE(doc_edited(d));
}

TEST(Editor_Update, ToastActionsStartTheirPrograms) {
    testkit::Temp_Dir dir;
    const fs::path log = dir.path / "argv.log";
    for (const char* name : {"tanvo-books", "soffice"}) {
        const fs::path shim = dir.path / name;
        // One write a line: the two programs run at once and append to the same log.
        std::ofstream(shim) << "#!/bin/sh\nline=$(printf '%s|' \"$0\" \"$@\")\nprintf '%s\\n' \"$line\" >> '"
                            << log.string() << "'\n";
        fs::permissions(shim, fs::perms::owner_all);
    }
    const std::string search = dir.path.string() + ":" + std::getenv("PATH");
    testkit::Env_Guard path("PATH", search.c_str());
    State s = blank_state();
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    toast_add(s, "a", veska::Tone::Neutral, Toast_Act::Open_In_Books, 0, "");
    toast_add(s, "b", veska::Tone::Neutral, Toast_Act::Open_In_Books, 0, "/d/My Book.epub");
    toast_add(s, "c", veska::Tone::Neutral, Toast_Act::Open_Elsewhere, 0, "/d/$(x).docx");
    for (std::int64_t id : {1, 2, 3}) rt.send(Msg{msg::Toast_Action{id}});
    EXPECT_TRUE(s.toasts.empty());
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(testkit::wait_for([&] { return e2e::file_text(log).find("docx") != std::string::npos; }));
    testkit::wait_for([&] { return std::ranges::count(e2e::file_text(log), '\n') == 2; });
    const std::string got = e2e::file_text(log);
    EXPECT_NE(got.find("/tanvo-books|/d/My Book.epub|\n"), std::string::npos) << got;
    EXPECT_NE(got.find("/soffice|/d/$(x).docx|\n"), std::string::npos) << got;
    EXPECT_EQ(std::ranges::count(got, '\n'), 2) << got;
}

}  // namespace
}  // namespace veska_editor::core_test
