// What lies under a cell of a real terminal, with files in its working folder: paths with
// line numbers, addresses in running text, OSC 8 links, and what opens each of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_console/core/tests/rig.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace veska_console;
using veska_console_test::Rig;
using veska_console_test::screen_row;
namespace fs = std::filesystem;

namespace {

// A tab in `folder` that shows the bytes of `screen`.
Tab& showing(Rig& r, const fs::path& folder, const std::string& screen, const std::string& last_row, int row) {
    r.s.size.rows = 12;
    r.s.size.cols = 40;
    fs::path file = r.home / "screen.bin";
    std::ofstream(file, std::ios::binary) << screen;
    Tab& t = r.open({"sh", "-c", "stty -echo; cat '" + file.string() + "'; sleep 20"}, folder.string());
    EXPECT_TRUE(r.pump(t, [&] { return screen_row(t, row) == last_row; })) << screen_row(t, row);
    return t;
}

// The link starts with its address and ends with the same sequence holding an empty one, so the
// cells carry `uri` whatever `text` says.
std::string osc8(std::string_view uri, std::string_view text) {
    return "\x1b]8;;" + std::string(uri) + "\x1b\\" + std::string(text) + "\x1b]8;;\x1b\\";
}

}  // namespace

TEST(Targets, UnderACell) {
    Rig r;
    fs::path work = r.home / "work";
    fs::create_directories(work / "src");
    fs::create_directories(work / "docs");
    fs::create_directories(work / "~other");
    // A path counts as a target only if it exists, so each expected file is made here; gone.c is
    // left out on purpose.
    for (fs::path f : {work / "main.c", work / "src/app.c", r.home / "notes.txt", work / "~other/x", work / "plain.txt"})
        std::ofstream(f) << "x\n";
    std::string screen = "err main.c:42:7: bad\n"
                         "see src/app.c(120:3) x\n"
                         "(www.example.org/a)\n"
                         "go https://a.test/x. ok\n"
                         "foo(bar) Makefile ./ ...\n"
                         "~/notes.txt ~other/x\n"
                         "docs/ gone.c:3\n" +
                         osc8("https://link.test/", "LINK") + "\rplain.txt\n"
                         "end";
    // Eight lines come before "end", so it stands in row 8.
    Tab& t = showing(r, work, screen, "end", 8);
    std::string w = work.string(), h = r.home.string();
    struct Case {
        const char* name;
        long long line;
        int col;
        Target_Kind kind;
        std::string text;
        int file_line;
        // Both columns belong to the target: in "err main.c:42:7: bad" the place starts at column
        // 4 and its 11 characters end at 14. The line and column numbers are part of the span,
        // though not of the path.
        int from, to;
        std::vector<std::string> argv;
    } cases[] = {
        {"a compiler's place", 0, 6, Target_Kind::File, w + "/main.c", 42, 4, 14,
         {"tanvo-editor", "+42", w + "/main.c"}},
        {"a line in brackets", 1, 17, Target_Kind::File, w + "/src/app.c", 120, 4, 19,
         {"tanvo-editor", "+120", w + "/src/app.c"}},
        {"a www. address in brackets", 2, 3, Target_Kind::Url, "https://www.example.org/a)", 0, 1, 18,
         {"xdg-open", "https://www.example.org/a)"}},
        {"a URL before a full stop", 3, 5, Target_Kind::Url, "https://a.test/x", 0, 3, 18,
         {"xdg-open", "https://a.test/x"}},
        {"the word before a URL", 3, 0, Target_Kind::None, "", 0, 0, 0, {}},
        {"the full stop after a URL", 3, 19, Target_Kind::None, "", 0, 0, 0, {}},
        {"no slash and no dot", 4, 1, Target_Kind::None, "", 0, 0, 0, {}},
        {"a bare name", 4, 12, Target_Kind::None, "", 0, 0, 0, {}},
        {"dot slash", 4, 18, Target_Kind::None, "", 0, 0, 0, {}},
        {"dots", 4, 22, Target_Kind::None, "", 0, 0, 0, {}},
        {"home", 5, 3, Target_Kind::File, h + "/notes.txt", 0, 0, 10, {"xdg-open", h + "/notes.txt"}},
        {"another's home is a relative name", 5, 14, Target_Kind::File, w + "/~other/x", 0, 12, 19,
         {"xdg-open", w + "/~other/x"}},
        {"a folder", 6, 1, Target_Kind::Folder, w + "/docs", 0, 0, 4, {"tanvo-files", w + "/docs"}},
        {"a file that is not there", 6, 8, Target_Kind::None, "", 0, 0, 0, {}},
        {"a link overwritten by later text", 7, 1, Target_Kind::File, w + "/plain.txt", 0, 0, 8,
         {"xdg-open", w + "/plain.txt"}},
    };
    // Lines are counted from the oldest one in the scrollback, so this is the number of the
    // screen's first row.
    long long base = static_cast<long long>(t.term->scrollback.size());
    for (const Case& c : cases) {
        Target got = target_at(*t.term, {base + c.line, c.col});
        EXPECT_EQ(got.kind, c.kind) << c.name << ": " << got.text;
        EXPECT_EQ(got.text, c.text) << c.name;
        EXPECT_EQ(got.line, c.file_line) << c.name;
        // Without a target the columns in the table are mere fillers and are not compared.
        if (c.kind != Target_Kind::None) {
            EXPECT_EQ(got.start_col, c.from) << c.name;
            EXPECT_EQ(got.end_col, c.to) << c.name;
            EXPECT_EQ(got.start_line, base + c.line) << c.name;
        }
        // A file with a line number goes to the editor with "+line", a file without one to
        // xdg-open, and where there is no target the command is empty.
        EXPECT_EQ(target_argv(got), c.argv) << c.name;
    }
}

TEST(Targets, LinkSchemesAndWhatOpens) {
    Rig r;
    fs::path bin = r.home / "bin", said = r.home / "said";
    fs::create_directories(bin);
    // Writes the number of arguments and then each one on its own line. It appends, so the
    // openings of the whole test gather in one file in their order.
    e2e::write_script(bin / "xdg-open", "printf '%s\\n' \"$#\" \"$@\" >> '" + said.string() + "'\n");
    std::string path = bin.string() + ":" + e2e::env("PATH");
    setenv("PATH", path.c_str(), 1);
    std::string screen = osc8("javascript:alert(1)", "js") + "\n" + osc8("ssh://host/x", "ssh") + "\n" +
                         osc8("file://otherhost/etc/passwd", "/etc/passwd") + "\n" +
                         osc8("mailto:someone@example.org", "mailto:someone@example.org") + "\n" +
                         osc8("https://example.org/docs?x=1", "the docs") + "\n" + osc8("file:///etc", "etc") + "\nend";
    Tab& t = showing(r, r.home, screen, "end", 6);
    long long base = static_cast<long long>(t.term->scrollback.size());
    // Links with the javascript and ssh schemes give no target, and neither does a file link to
    // another host, although its visible text is a local path.
    for (int row : {0, 1, 2}) EXPECT_EQ(target_at(*t.term, {base + row, 1}).kind, Target_Kind::None) << row;
    Target mail = target_at(*t.term, {base + 3, 2});
    ASSERT_EQ(mail.kind, Target_Kind::Url);
    EXPECT_FALSE(mail.ask) << "its text is its address";
    Target docs = target_at(*t.term, {base + 4, 2});
    ASSERT_EQ(docs.kind, Target_Kind::Url);
    EXPECT_TRUE(docs.ask) << "its text reads otherwise";
    Target etc = target_at(*t.term, {base + 5, 1});
    EXPECT_EQ(etc.kind, Target_Kind::Folder);
    EXPECT_EQ(etc.text, "/etc");

    // Ctrl+click: the plain link opens at once; the other waits for the answer.
    r.s.size.cell.advance = 10;
    r.s.size.cell.line_height = 20;
    auto ctrl_click = [&](int row, int col) {
        veska::Pointer_Sample p;
        p.kind = veska::Sample_Kind::Press;
        // The middle of the cell, past the offset of 6: row 3, column 2 gives x = 6 + 20 + 5 = 31
        // and y = 6 + 60 + 10 = 76.
        p.pos = {6 + 10.0f * static_cast<float>(col) + 5, 6 + 20.0f * static_cast<float>(row) + 10};
        p.mods = {veska::Mod::Ctrl};
        p.clicks = 1;
        return update(r.s, Msg{msg::Pointer_Samples{{p}}});
    };
    ctrl_click(3, 2);
    EXPECT_FALSE(t.has_sel) << "the selection is left alone";
    EXPECT_EQ(t.drag, 0);
    // The address is only kept in link_ask here; it is opened by the Link_Answer below, which also
    // clears the question.
    ctrl_click(4, 2);
    EXPECT_EQ(r.s.link_ask.text, "https://example.org/docs?x=1");
    update(r.s, Msg{msg::Link_Answer{true}});
    EXPECT_EQ(r.s.link_ask.kind, Target_Kind::None);
    ctrl_click(0, 1);  // javascript: nothing, and a selection starts instead
    EXPECT_EQ(t.drag, 1);
    // Each address arrives as a single argument, and nothing from the javascript link is among
    // them.
    std::string want = "1\nmailto:someone@example.org\n1\nhttps://example.org/docs?x=1\n";
    EXPECT_TRUE(testkit::wait_for([&] { return e2e::file_text(said) == want; }, std::chrono::seconds(10)))
        << e2e::file_text(said);
}

// In "open a.txt now" the file name covers columns 5 to 9, so column 6 lies inside it and column 4
// is the space before it.
TEST(Targets, HoverFollowsCtrl) {
    Rig r;
    fs::create_directories(r.home / "w");
    std::ofstream(r.home / "w/a.txt") << "x";
    Tab& t = showing(r, r.home / "w", "open a.txt now\nend", "end", 1);
    long long base = static_cast<long long>(t.term->scrollback.size());
    // Cleared by hand, so that the flag seen after hover_link can only come from that call.
    t.dirty = false;
    hover_link(t, {base, 6}, true);
    EXPECT_EQ(t.hover.kind, Target_Kind::File);
    EXPECT_TRUE(t.dirty);
    refresh(r.s, &t);
    EXPECT_EQ(t.screen.cells[6].underline, veska::Term_Underline::Single) << "underlined";
    EXPECT_EQ(t.screen.cells[4].underline, veska::Term_Underline::None);
    // The pointer moves on by one cell but stays on the same name, so nothing needs to be drawn
    // again.
    hover_link(t, {base, 7}, true);
    EXPECT_FALSE(t.dirty) << "the same target again";
    // Letting go of Ctrl drops the target even though the pointer has not moved; the next refresh
    // then takes the underline away.
    hover_link(t, {base, 7}, false);
    EXPECT_EQ(t.hover.kind, Target_Kind::None);
    EXPECT_TRUE(t.dirty);
    refresh(r.s, &t);
    EXPECT_EQ(t.screen.cells[6].underline, veska::Term_Underline::None);
}
