// Export: the web page written, LibreOffice's conversion (with stand-in soffice programs
// on PATH for its failures, and the real one when it is installed) and `--export`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::export_test {
namespace {

// A file that can't be opened reads as an empty string, so a missing export shows up as a failed
// comparison.
std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void write(const fs::path& p, std::string_view data) {
    std::ofstream(p, std::ios::binary) << data;
}

// A folder to export in: TMPDIR inside it, and PATH holding only `bin` and the system's
// folders, with `soffice` there when a script is given.
struct Export_Rig {
    // Declared first because the paths and both guards are built from it. Being destroyed last, it
    // also outlives them.
    testkit::Temp_Dir dir;
    fs::path tmp = dir.path / "tmp", bin = dir.path / "bin";
    testkit::Env_Guard tmpdir{"TMPDIR", (dir.path / "tmp").string()};
    testkit::Env_Guard path{"PATH", (dir.path / "bin").string() + ":/usr/bin:/bin"};
    Export_Rig() {
        fs::create_directories(tmp);
        fs::create_directories(bin);
    }
    void soffice(std::string_view script) {
        write(bin / "soffice", std::string("#!/bin/sh\n") + std::string(script));
        fs::permissions(bin / "soffice", fs::perms::owner_all);
    }
    bool tmp_empty() const { return fs::is_empty(tmp); }
};

TEST(Editor_Export, AWebPage) {
    Export_Rig r;
    const fs::path out = r.dir.path / "notes.html";
    // An empty string means success, and any other result is the reason it failed.
    EXPECT_EQ(export_write("Fish & <Chips>", "# Hi\n\ntext", out.string(), Export_Kind::Html), "");
    const std::string page = read(out);
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_NE(page.find("<title>Fish &amp; &lt;Chips&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<body>\n<h1>Hi</h1>\n<p>text</p>\n</body>\n</html>\n"), std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);
    // On Linux /dev/full can be opened but refuses every write, while the folder in the next check
    // does not exist, so the file can't even be created. Both must give the same answer.
    EXPECT_EQ(export_write("t", "x", "/dev/full", Export_Kind::Html), "it couldn't be written there");
    EXPECT_EQ(export_write("t", "x", (r.dir.path / "no/such/folder.html").string(), Export_Kind::Html),
              "it couldn't be written there");
}

TEST(Editor_Export, ConversionFailuresAreToldAndLeaveNothing) {
    struct Case {
        const char* what;
        const char* script;  // empty: no soffice at all
        const char* why;
    } cases[] = {
        {"no LibreOffice", "", "LibreOffice isn't installed, and it does the converting"},
        {"LibreOffice fails", "exit 3\n", "LibreOffice couldn't convert it"},
        {"LibreOffice writes nothing", "exit 0\n", "LibreOffice didn't write anything"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Export_Rig r;
        if (*c.script) r.soffice(c.script);
        const fs::path out = r.dir.path / "out.pdf";
        const auto t0 = std::chrono::steady_clock::now();
        // With "exit 0" the program reports success yet leaves no file, so the exit status alone
        // can't decide the result.
        EXPECT_EQ(export_write("t", "text", out.string(), Export_Kind::Pdf), c.why);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30))
            << "a LibreOffice that has ended is not waited for";
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(r.tmp_empty()) << "the working folder is removed";
    }
}

TEST(Editor_Export, TheConvertedFileIsCopiedFromAPrivateFolder) {
    Export_Rig r;
    // Stands in for LibreOffice: notes its arguments and the mode of the folder it writes
    // to, and writes a "converted" file holding the page it was given.
    const fs::path notes = r.dir.path / "notes";
    // The script writes its arguments to the notes, one per line, then walks them while
    // remembering the one before: when that is --outdir, the current one is the folder. It appends
    // the folder's mode and copies document.html to document.docx, so the test also fixes the file
    // names used inside that folder.
    r.soffice(std::format(
        "printf '%s\\n' \"$@\" > '{0}'\n"
        "out=\"\"; prev=\"\"; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; done\n"
        "stat -c %a \"$out\" >> '{0}'\n"
        "cp \"$out/document.html\" \"$out/document.docx\"\n",
        notes.string()));
    const fs::path out = r.dir.path / "out.docx";
    ASSERT_EQ(export_write("Report", "# Heading", out.string(), Export_Kind::Docx), "");
    EXPECT_NE(read(out).find("<h1>Heading</h1>"), std::string::npos);
    const std::string args = read(notes);
    // With one argument per line, this shows that the filter name was passed as a single argument,
    // spaces included.
    EXPECT_NE(args.find("--headless\n--convert-to\ndocx:MS Word 2007 XML\n--outdir\n"), std::string::npos) << args;
    EXPECT_NE(args.find("-env:UserInstallation=file://"), std::string::npos) << args;
    // The mode was appended after the arguments, so it is the last line. 700 gives access to the
    // owner only.
    EXPECT_TRUE(args.ends_with("\n700\n")) << "the working folder is the user's alone: " << args;
    EXPECT_TRUE(r.tmp_empty());
}

TEST(Editor_Export, TheCommandLine) {
    Export_Rig r;
    const fs::path doc = r.dir.path / "notes.md";
    write(doc, "# T\n\ncaf\xc3\xa9\n");
    EXPECT_EQ(export_command(doc.string(), (r.dir.path / "report.HTM").string()), 0);
    EXPECT_NE(read(r.dir.path / "report.HTM").find("<title>notes</title>"), std::string::npos);
    // 2 answers a file ending that can't be exported to, and 1 a document that can't be read or a
    // place that can't be written.
    EXPECT_EQ(export_command(doc.string(), (r.dir.path / "report.odt").string()), 2);
    EXPECT_EQ(export_command((r.dir.path / "missing.md").string(), (r.dir.path / "x.html").string()), 1);
    EXPECT_EQ(export_command(doc.string(), (r.dir.path / "no/such/x.html").string()), 1);

    // Files in Windows-1252 and UTF-16 are read as the window reads them.
    static constexpr char utf16[] =
        "\xff\xfe" "C\0a\0f\0\xe9\0 \0\x13\x20 \0n\0a\0\xef\0v\0e\0\n\0l\0i\0n\0e\0 \0t\0w\0o\0";
    // Both inputs must give this very page, with the byte order mark gone and \r\n read as a plain
    // line break. The title "old" is the file's name without its ending, so the input has to be
    // called that.
    const std::string want = export_page("old", "Caf\u00e9 \u2013 na\u00efve\nline two");
    // utf16 ends in an explicit \0, the second half of its last character, so `sizeof utf16 - 1`
    // drops only the terminator that a string literal adds.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"Windows-1252", "Caf\xe9 \x96 na\xefve\r\nline two"},
        {"UTF-16 with its mark", std::string(utf16, sizeof utf16 - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = r.dir.path / "old.txt";
        write(in, c.bytes);
        const fs::path out = r.dir.path / "old.html";
        ASSERT_EQ(export_command(in.string(), out.string()), 0);
        EXPECT_EQ(read(out), want);
    }
}

// With LibreOffice installed: the PDF's text is the document's, the Word file holds the heading.
TEST(Editor_Export, SlowRealLibreOffice) {
    if (!office_installed()) GTEST_SKIP() << "LibreOffice (soffice) is not installed in this build root";
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "a.pdf", docx = dir.path / "a.docx";
    const std::string md = "# Moving day\n\nThe boxes are packed and the van is late.";
    ASSERT_EQ(export_write("a", md, pdf.string(), Export_Kind::Pdf), "");
    auto text = spawn::output_of({"pdftotext", pdf.string(), "-"});
    ASSERT_TRUE(text);
    // The page layout decides where lines break, so a run of white space becomes one space and the
    // ends are trimmed. "Moving day\n\nThe" becomes "Moving day The": the second newline is
    // dropped because the last character kept is already a space.
    std::string folded;
    for (char c : *text)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!folded.empty() && folded.back() != ' ')) folded += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    EXPECT_EQ(folded, "Moving day The boxes are packed and the van is late.");
    ASSERT_EQ(export_write("a", md, docx.string(), Export_Kind::Docx), "");
    // A .docx is a zip archive with its body text in word/document.xml.
    auto xml = spawn::output_of({"unzip", "-p", docx.string(), "word/document.xml"});
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("Moving day"), std::string::npos);
}

}  // namespace
}  // namespace veska_editor::export_test
