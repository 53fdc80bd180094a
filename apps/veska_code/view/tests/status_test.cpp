// The status bar: the caret's column in characters, the problem counts, the encoding, and
// the bar in a window: the place or the problem under the caret, the counts and buttons.
#include <gtest/gtest.h>

#include "apps/veska_code/view/tests/code_rig.hpp"
#include "testkit/env.hpp"

namespace veska_code {
namespace {

using Sev = codecore::Lsp_Severity;

// The caret put where the editor puts it: through the document's one-shot request.
void caret_at(Doc& d, veska::Pos p) {
    d.view_request = {.apply = true, .anchor = p, .caret = p};
}

TEST(Code_Editor_Status, ColumnsCountCharacters) {
    struct Row {
        std::string_view line;
        std::int64_t off, want;
    } rows[] = {{"", 0, 1},           {"abc", 3, 4},           {"abc", 99, 4},       {"abc", -3, 1},
                {"\xc3\xa9x", 2, 2},  {"\xc3\xa9x", 3, 3},     {"\xe2\x82\xac", 3, 2}, {"\xf0\x9f\x98\x80!", 4, 2},
                {"\xff\xfe", 2, 3},   {"\xe2\x82" "a", 3, 4},  {"\xc3\xa9", 1, 2}};
    for (const Row& r : rows) EXPECT_EQ(caret_column(r.line, r.off), r.want) << r.line << " at " << r.off;
}

TEST(Code_Editor_Status, ProblemCountsAndEncodings) {
    auto diags = [](std::initializer_list<Sev> sevs) {
        std::vector<codecore::Lsp_Diag> out;
        for (Sev s : sevs) out.push_back({.severity = s});
        return out;
    };
    struct Row {
        std::vector<codecore::Lsp_Diag> list;
        std::string_view want;
    } rows[] = {{diags({}), ""},
                {diags({Sev::Error}), "1 error"},
                {diags({Sev::Error, Sev::Info, Sev::Hint, Sev::Info}), "1 error, 3 notes"},
                {diags({Sev::Warning, Sev::Error, Sev::Warning, Sev::Error}), "2 errors, 2 warnings"},
                {diags({Sev::Hint}), "1 note"}};
    for (const Row& r : rows) EXPECT_EQ(problems_text(r.list), r.want);
    using E = textfile::Encoding;
    using L = textfile::Line_Ending;
    struct Enc {
        textfile::Format f;
        std::string_view want;
    } encs[] = {{{E::UTF8, false, L::LF}, "UTF-8 \u00b7 LF"},  {{E::UTF8, false, L::CRLF}, "UTF-8, CRLF"},
                {{E::UTF8, true, L::LF}, "UTF-8 with BOM"},     {{E::UTF8, true, L::CR}, "UTF-8 with BOM, CR"},
                {{E::UTF16LE, true, L::LF}, "UTF-16 LE"},       {{E::UTF16BE, false, L::CRLF}, "UTF-16 BE, CRLF"},
                {{E::Windows1252, false, L::LF}, "Windows-1252"}};
    for (const Enc& e : encs) EXPECT_EQ(encoding_text(e.f), e.want);
}

TEST(Code_Editor_Status, PlaceOrTheProblemUnderTheCaret) {
    testkit::Env_Guard home("HOME", std::string("/home/u"));
    Code_Rig r;
    r.w().folder = "/home/u/p";
    r.w().side_hidden = true;
    Doc& d = r.loaded("/home/u/p/src/a.odin", "\xc3\xa9 x := y\nz");
    d.lang = Lang::Odin;
    caret_at(d, {0, 2});
    r.show();
    EXPECT_TRUE(r.shows("src/a.odin"));
    EXPECT_TRUE(r.shows("Ln 1, Col 2"));
    EXPECT_TRUE(r.shows("Spaces: 4") || r.shows("Tab Size: 4"));
    EXPECT_TRUE(r.shows("Odin"));
    EXPECT_TRUE(r.shows("UTF-8 \u00b7 LF"));
    EXPECT_FALSE(r.shows("1 error, 1 warning"));
    // An error whose range holds the caret takes the place's spot; the counts show.
    r.w().ols.diags[d.path] = {
        {.range = {{0, 1}, {0, 3}}, .severity = Sev::Error, .message = "undeclared name\nmore lines"},
        {.range = {{1, 0}, {1, 1}}, .severity = Sev::Warning, .message = "unused"}};
    r.show();
    EXPECT_TRUE(r.shows("undeclared name"));
    EXPECT_FALSE(r.shows("src/a.odin"));
    EXPECT_TRUE(r.shows("1 error, 1 warning"));
    // Out of the range, the place comes back.
    caret_at(d, {1, 0});
    r.show();
    EXPECT_TRUE(r.shows("unused"));
    caret_at(d, {0, 8});
    r.show();
    EXPECT_TRUE(r.shows("src/a.odin"));
    EXPECT_FALSE(r.shows("undeclared name"));
    // The language server's trouble replaces the counts.
    r.w().ols.status = "it crashed";
    r.show();
    EXPECT_TRUE(r.shows("Odin help stopped"));
    EXPECT_FALSE(r.shows("1 error, 1 warning"));
    // While loading, only the place.
    d.loading = true;
    r.show();
    EXPECT_TRUE(r.shows("src/a.odin"));
    EXPECT_FALSE(r.shows("Ln 2, Col 1"));
    EXPECT_FALSE(r.shows("Odin"));
    // A file from outside the project shows its whole path, the home folder as "~".
    d.loading = false;
    doc_set_path(d, "/home/u/elsewhere/b.c");
    d.lang = Lang::C;
    r.show();
    EXPECT_TRUE(r.shows("~/elsewhere/b.c"));
    EXPECT_FALSE(r.shows("Odin help stopped"));
}

TEST(Code_Editor_Status, EachMenuShowsWhileItsFlagIsSet) {
    Code_Rig r;
    Doc& d = r.loaded("", "x");
    r.show();
    EXPECT_TRUE(r.shows(d.name));
    EXPECT_FALSE(r.shows("Tabs, 8 wide"));
    r.w().indent_menu = true;
    r.show();
    EXPECT_TRUE(r.shows("Tabs, 8 wide"));
    EXPECT_FALSE(r.shows("HTML"));
    Code_Rig other;
    other.loaded("", "x");
    other.w().lang_menu = true;
    other.show();
    EXPECT_TRUE(other.shows("HTML"));
    EXPECT_FALSE(other.shows("Tabs, 8 wide"));
    // Without a document the bar shows the project folder alone.
    Code_Rig empty;
    empty.w().folder = "/srv/proj";
    empty.w().side_hidden = true;
    empty.show();
    EXPECT_TRUE(empty.shows("/srv/proj"));
    EXPECT_FALSE(empty.shows("Ln 1, Col 1"));
}

}  // namespace
}  // namespace veska_code
