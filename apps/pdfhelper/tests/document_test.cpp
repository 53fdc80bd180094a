// The helper over its pipes: framing, opening, rendering, text, search, outline, links, the
// printable copy and the probe, against poppler-utils where they answer the same question.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <map>
#include <sstream>

#include "apps/pdfhelper/testing/helper.hpp"
#include "testkit/testkit.hpp"

using namespace pdfhelper::test;
namespace fs = std::filesystem;

namespace {

// Unlike opened(), this leaves the helper without a document, for tests that send "open"
// themselves or check what comes before it.
Helper started() {
    auto h = start_helper();
    EXPECT_TRUE(h) << h.error();
    return std::move(*h);
}

// Splitting at whitespace lets texts be compared without their layout: spaces, line ends and the
// form feed pdftotext puts after a page all fall away.
std::vector<std::string> words(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// Covers an empty line, an unknown command, a known one in capitals (names are case-sensitive) and
// another name that isn't served. All go to the same helper, and the "open" that follows shows
// that a refused line neither ends it nor shifts the framing of later answers.
TEST(Framing, BadLinesAnswerTwoAndTheNextIsServed) {
    Helper h = started();
    for (std::string_view line : {"", "frobnicate", "OPEN\t/x", "certs"}) {
        Answer a = h.ask_raw(line);
        EXPECT_EQ(a.status, 2) << line;
        EXPECT_EQ(a.body, "") << line;
    }
    EXPECT_EQ(h.ask({"open", document("pages.pdf").string()}).status, 0);
    EXPECT_EQ(h.finish(), 0);
}

// Each name would be misread if escaping and unescaping disagreed: as two fields, as a TAB in
// place of a backslash and "t", or as an escape that is cut off. The file really exists under that
// name, so status 0 means the path arrived intact.
TEST(Framing, EscapedPathsAndExtraFields) {
    Helper h = started();
    testkit::Temp_Dir dir;
    const std::string bytes = read_file(document("pages.pdf"));
    // A TAB, a backslash before "t", and a backslash at the very end of the field.
    for (std::string name : {"a\tb.pdf", "a\\t.pdf", "end\\"}) {
        write_file(dir.path / name, bytes);
        EXPECT_EQ(h.ask({"open", (dir.path / name).string()}).status, 0) << name;
    }
    // Sent unescaped, the trailing backslash stays itself.
    EXPECT_EQ(h.ask_raw("open\t" + (dir.path / "end\\").string()).status, 0);
    // Fields past the eighth are dropped.
    Answer a = h.ask_raw("render\t0\t1\t0\t0\t4\t3\tx\ty\tz\tw");
    EXPECT_EQ(a.status, 0);
    // The picture is still 4 × 3, so the body is 8 + 48 = 56 bytes: the extra fields changed
    // nothing.
    EXPECT_EQ(a.body.size(), 8u + 4 * 3 * 4);
}

// The title's TAB and LF come back as spaces, since each fact takes one line. The outline line
// says 1 although the document has three entries, so it can't be read as their number.
TEST(Open, AnswersTheDocumentsShape) {
    Helper h = started();
    Answer a = h.ask({"open", document("pages.pdf").string()});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.body,
              "pages 3\ntitle Test Title here\nauthor A. Writer\noutline 1\nsignatures 0\n"
              "page 400.000 300.000\npage 300.000 500.000\npage 200.000 300.000\n");
}

// Separates a request without its path (2) from a path that doesn't open (4). A relative path is
// refused with an empty body, while a missing file comes with a message. The last case is a file
// that exists but isn't a PDF.
TEST(Open, Failures) {
    Helper h = started();
    EXPECT_EQ(h.ask({"open"}).status, 2);
    Answer relative = h.ask({"open", "pages.pdf"});
    EXPECT_EQ(relative.status, 4);
    EXPECT_EQ(relative.body, "");
    Answer missing = h.ask({"open", (documents() / "none.pdf").string()});
    EXPECT_EQ(missing.status, 4);
    EXPECT_NE(missing.body, "");
    Answer junk = h.ask({"open", (testkit::source_dir() / "apps/pdfhelper/CMakeLists.txt").string()});
    EXPECT_EQ(junk.status, 4);
}

// What isn't a regular file, put under a document's name after the viewer looked (a FIFO
// without a writer, a link to a device, a folder), is refused at once, and the helper serves
// on; so is it by the probe.
TEST(Open, WhatIsntARegularFileIsRefusedAtOnce) {
    // Opening a FIFO that has no writer normally blocks, and reading the zero device never ends,
    // so a helper that simply opened and read these names would hang.
    testkit::Temp_Dir dir;
    ASSERT_EQ(::mkfifo((dir.path / "pipe.pdf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path / "zero.pdf");
    fs::create_directories(dir.path / "folder.pdf");
    Helper h = started();
    // Asked from another thread, so that the test can give up after 20 seconds instead of sitting
    // through the two minutes ask() allows for an answer.
    auto answers = std::async(std::launch::async, [&] {
        std::vector<Answer> out;
        for (const char* name : {"pipe.pdf", "zero.pdf", "folder.pdf"})
            out.push_back(h.ask({"open", (dir.path / name).string()}));
        return out;
    });
    // On failure a writer is opened before the test returns: the future of std::async waits for
    // its thread when destroyed, and that thread is still waiting for the helper's answer.
    if (answers.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int fd = ::open((dir.path / "pipe.pdf").c_str(), O_WRONLY);  // lets a blocked open go
        if (fd >= 0) ::close(fd);
        FAIL() << "the helper waited on the FIFO";
    }
    for (const Answer& a : answers.get()) {
        EXPECT_EQ(a.status, 4);
        EXPECT_EQ(a.body, "not a regular file");
    }
    // The same helper must still open a proper document after three refusals.
    EXPECT_EQ(h.ask({"open", document("pages.pdf").string()}).status, 0);
    for (const char* name : {"pipe.pdf", "zero.pdf"}) {
        // The probe is a separate run of the program, so it gets its own time limit in case it
        // blocks.
        auto probed = testkit::run({helper_program().string(), "--probe", (dir.path / name).string()}, {},
                                   std::chrono::seconds(20));
        EXPECT_EQ(probed.status, 1) << name;
        EXPECT_EQ(probed.output, "error\tunreadable\tnot a regular file\n") << name;
    }
}

// A missing, an empty and a wrong password all answer 3, which a client can tell from the 4 of a
// file that doesn't open.
TEST(Open, Passwords) {
    Helper h = started();
    const std::string locked = document("locked.pdf").string();
    for (const std::vector<std::string>& request :
         {std::vector<std::string>{"open", locked}, {"open", locked, ""}, {"open", locked, "wrong"}}) {
        Answer a = h.ask(request);
        EXPECT_EQ(a.status, 3) << request.size();
        EXPECT_NE(a.body, "");
    }
    // Status 1 means no document is open: the refused attempts must not leave a half-opened one
    // behind.
    EXPECT_EQ(h.ask({"render", "0", "1", "0", "0", "2", "2"}).status, 1);
    EXPECT_EQ(h.ask({"open", locked, "user"}).status, 0);
    EXPECT_EQ(h.ask({"open", locked, "owner"}).status, 0);
    // Reading a known text shows that the content was really decrypted, not just that the password
    // was accepted.
    Answer text = h.ask({"text", "0"});
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.body.find("Hello world"), std::string::npos);
}

// The first render shows that a document was open; the failed "open" must then drop it, so that no
// later request is answered from the old one. The same arguments go to every command, because
// status 1 is expected whatever they are.
TEST(Open, AFailedOpenLeavesNoDocument) {
    Helper h = opened(document("pages.pdf"));
    EXPECT_EQ(h.ask({"render", "0", "1", "0", "0", "2", "2"}).status, 0);
    EXPECT_EQ(h.ask({"open", (documents() / "none.pdf").string()}).status, 4);
    for (std::string_view command : {"render", "text", "outline", "printable", "save", "signatures", "marks-all"})
        EXPECT_EQ(h.ask({std::string(command), "0", "1", "0", "0", "2", "2"}).status, 1) << command;
}

// The pairs sit on the limits: scale 32 passes and 33 doesn't, a side of 8192 passes and 8193
// doesn't. A bad scale or size answers 6, a page that doesn't exist or isn't a number 5, and a
// missing field 2. The last case fixes that an offset which isn't a number is accepted.
TEST(Render, ChecksItsArguments) {
    Helper h = opened(document("pages.pdf"));
    struct Case {
        std::vector<std::string> fields;
        int status;
    } cases[] = {
        {{"render", "0", "0", "0", "0", "10", "10"}, 6},
        {{"render", "0", "33", "0", "0", "10", "10"}, 6},
        {{"render", "0", "nan", "0", "0", "10", "10"}, 6},
        {{"render", "0", "1", "0", "0", "0", "10"}, 6},
        {{"render", "0", "1", "0", "0", "10", "8193"}, 6},
        {{"render", "3", "1", "0", "0", "10", "10"}, 5},
        {{"render", "-1", "1", "0", "0", "10", "10"}, 5},
        {{"render", "x", "1", "0", "0", "10", "10"}, 5},
        {{"render", "0", "1", "0", "0", "10"}, 2},
        {{"render", "0", "32", "0", "0", "1", "8192"}, 0},
        {{"render", "0", "0.5", "junk", "0", "10", "10"}, 0},
    };
    // The message uses fields 2 and 5, which even the shortest case has.
    for (const Case& c : cases) EXPECT_EQ(h.ask(c.fields).status, c.status) << c.fields[2] << " " << c.fields[5];
}

// Three ways to see no content: far beyond the page's right and bottom edges, wholly above and to
// the left of it (from -400, a 16 × 8 region ends at -384 and -392), and inside the empty third
// page. Every byte is 0xff, so the white is opaque as well.
TEST(Render, OutsideThePageIsWhite) {
    Helper h = opened(document("pages.pdf"));
    for (std::vector<std::string> request : {std::vector<std::string>{"render", "0", "1", "5000", "5000", "16", "8"},
                                             {"render", "0", "2", "-400", "-400", "16", "8"},
                                             {"render", "2", "1", "0", "0", "16", "8"}}) {
        Answer a = h.ask(request);
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(a.body.size(), 8u + 16 * 8 * 4);
        EXPECT_EQ(u32_at(a.body, 0), 16u);
        EXPECT_EQ(u32_at(a.body, 4), 8u);
        EXPECT_EQ(a.body.substr(8), std::string(16 * 8 * 4, '\xff'));
    }
}

// Regions at the resolutions pdftoppm is asked for: the same pixels, up to how each
// smooths its edges.
TEST(Render, MatchesPdftoppm) {
    Helper h = opened(document("pages.pdf"));
    testkit::Temp_Dir dir;
    struct Region {
        int page, dpi, x, y, w, h;
    } regions[] = {
        {0, 72, 0, 0, 400, 300}, {0, 150, 40, 30, 500, 400}, {0, 300, 100, 150, 600, 300}, {1, 150, 0, 0, 300, 200}};
    for (const Region& r : regions) {
        const std::string prefix = (dir.path / "out").string();
        // pdftoppm counts pages from 1 and the helper from 0, hence the + 1. With -singlefile the
        // output is named exactly prefix.ppm, without a page number.
        auto run =
            testkit::run({"pdftoppm", "-r", std::to_string(r.dpi), "-x", std::to_string(r.x), "-y", std::to_string(r.y),
                          "-W", std::to_string(r.w), "-H", std::to_string(r.h), "-f", std::to_string(r.page + 1), "-l",
                          std::to_string(r.page + 1), "-singlefile", document("pages.pdf").string(), prefix});
        ASSERT_EQ(run.status, 0) << run.output;
        Rgb_Picture oracle = read_ppm(prefix + ".ppm");
        // read_ppm gives width 0 for a file it can't read, so this also catches a missing or
        // broken reference picture.
        ASSERT_EQ(oracle.width, r.w);
        // The helper takes a scale where pdftoppm takes a resolution. A page unit is 1/72 inch, so
        // 150 dpi is sent as 2.083333; the offsets and sizes are pixels in both.
        Answer a = h.ask({"render", std::to_string(r.page), std::to_string(r.dpi / 72.0), std::to_string(r.x),
                          std::to_string(r.y), std::to_string(r.w), std::to_string(r.h)});
        ASSERT_EQ(a.status, 0);
        Rgb_Picture ours = rgb_of_render(a.body);
        // 24 dB allows a root mean square difference of about 16 in 255, room for edge smoothing
        // but not for shifted content. Alpha isn't part of this score, as rgb_of_render drops it,
        // so it is checked separately.
        EXPECT_GT(psnr(ours, oracle), 24) << "page " << r.page << " at " << r.dpi << " dpi";
        // Every alpha byte is 255.
        for (std::size_t i = 8 + 3; i < a.body.size(); i += 4) ASSERT_EQ(a.body[i], '\xff');
    }
}

// The body is a text length, the text, a box count and 16 bytes (four floats) a box, so its size
// must be 8 + length + 16 × boxes.
TEST(Text, MatchesPdftotextWithABoxPerCharacter) {
    Helper h = opened(document("pages.pdf"));
    for (int page : {0, 1}) {
        Answer a = h.ask({"text", std::to_string(page)});
        ASSERT_EQ(a.status, 0);
        const std::uint32_t length = u32_at(a.body, 0);
        const std::string text = a.body.substr(4, length);
        auto oracle = testkit::run({"pdftotext", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1),
                                    document("pages.pdf").string(), "-"});
        ASSERT_EQ(oracle.status, 0);
        // Compared word by word, since the two programs may lay out spaces and line ends
        // differently.
        EXPECT_EQ(words(text), words(oracle.output));
        const std::uint32_t boxes = u32_at(a.body, 4 + length);
        EXPECT_EQ(boxes, text.size());  // the texts here are ASCII: a byte a character
        ASSERT_EQ(a.body.size(), 8 + length + boxes * 16u);
        // The first character's box: poppler's own top-left coordinates, on the page.
        const float x1 = f32_at(a.body, 8 + length), y1 = f32_at(a.body, 12 + length);
        EXPECT_GT(x1, 0);
        EXPECT_GT(y1, 0);
    }
    Answer empty = h.ask({"text", "2"});
    ASSERT_EQ(empty.status, 0);
    // A page without text is a success, not an error: a zero length and a zero count, 8 zero bytes
    // in all.
    EXPECT_EQ(empty.body, std::string(8, '\0'));
    EXPECT_EQ(h.ask({"text", "3"}).status, 5);
    EXPECT_EQ(h.ask({"text"}).status, 2);
}

// The capitals in the query match "Hello" on the first page and "hello" on the second, so the
// search ignores case and covers the whole document. Hits come in page order.
TEST(Find, HitsMatchPdftotextWordBoxes) {
    Helper h = opened(document("pages.pdf"));
    Answer a = h.ask({"find", "HELLO"});
    ASSERT_EQ(a.status, 0);
    auto hits = lines_of(a.body);
    ASSERT_EQ(hits.size(), 2u) << a.body;
    auto bbox = testkit::run({"pdftotext", "-bbox", document("pages.pdf").string(), "-"});
    ASSERT_EQ(bbox.status, 0);
    // <word xMin="…" yMin="…" xMax="…" yMax="…">Hello</word>, top-left points.
    auto word_box = [&](std::string_view word, std::size_t from) {
        // Finds the word's text first and then goes back to the start of its own tag, so the four
        // attributes read are those of this word. Each key is 6 characters long, which is the + 6
        // that leads to the number.
        std::size_t at = bbox.output.find(">" + std::string(word) + "</word>", from);
        std::size_t open = bbox.output.rfind("<word", at);
        std::array<double, 4> v{};
        const char* keys[] = {"xMin=\"", "yMin=\"", "xMax=\"", "yMax=\""};
        for (int k = 0; k < 4; ++k) v[k] = std::stod(bbox.output.substr(bbox.output.find(keys[k], open) + 6));
        return std::pair{v, at};
    };
    auto [first, at] = word_box("Hello", 0);
    // This search starts where the first word was found, which lies before the second page's text.
    auto [second, unused] = word_box("hello", at);
    for (int i = 0; i < 2; ++i) {
        auto f = fields_of(hits[static_cast<std::size_t>(i)]);
        // A hit is its page index and four edges, hence f[k + 1] against want[k]. The 1.0 allows a
        // point of difference between the two programs' boxes.
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(f[0], std::to_string(i));
        const auto& want = i == 0 ? first : second;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(std::stod(f[static_cast<std::size_t>(k + 1)]), want[k], 1.0) << i << " " << k;
    }
    // A part of a word matches too: "ell" is in both.
    EXPECT_EQ(lines_of(h.ask({"find", "ell"}).body).size(), 2u);
    Answer none = h.ask({"find", "zebra"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.body, "");
    EXPECT_EQ(h.ask({"find", ""}).status, 2);
}

// A line holds the level, the page index, the distance from the page's top and the title. "Second"
// gets its page and its 50.00 through the named destination, and the TAB in "First page" has
// become a space. An entry that leads nowhere is still listed, with page -1.
TEST(Outline, EntriesWithTheirPlaces) {
    Helper h = opened(document("pages.pdf"));
    Answer a = h.ask({"outline"});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.body, "0\t0\t0.00\tFirst page\n1\t1\t100.00\tChild\n0\t1\t50.00\tSecond\n");
    Helper m = opened(document("marks.pdf"));
    EXPECT_EQ(m.ask({"outline"}).body, "0\t1\t180.00\tTo there\n0\t-1\t0.00\tTo nowhere\n");
    Helper none = opened(document("forms.pdf"));
    Answer empty = none.ask({"outline"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.body, "");
}

// The outline is cut at a fixed depth: levels 0 to 16 are listed and the three deeper ones are
// left out without an error.
TEST(Outline, ListsSeventeenLevelsOfTwenty) {
    Helper h = opened(document("deep.pdf"));
    auto lines = lines_of(h.ask({"outline"}).body);
    ASSERT_EQ(lines.size(), 17u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], std::to_string(i) + "\t0\t0.00\tLevel " + std::to_string(i));
}

TEST(Links, TargetsAndPlaces) {
    // Lines by their target, the order being poppler's.
    auto by_target = [](const std::string& body) {
        std::map<std::string, std::vector<std::string>> out;
        for (const std::string& line : lines_of(body)) {
            auto f = fields_of(line);
            // A plain EXPECT, since the ASSERT macros return without a value and can't be used in
            // a lambda that returns the map.
            EXPECT_EQ(f.size(), 7u) << line;
            // A link to an address is keyed by it and an internal one by page and height. Two
            // links with the same target would share a key, so the size checks below count
            // distinct targets.
            out[f[6].empty() ? "page " + f[4] + " at " + f[5] : f[6]] = f;
        }
        return out;
    };
    Helper h = opened(document("pages.pdf"));
    auto links = by_target(h.ask({"links", "0"}).body);
    ASSERT_EQ(links.size(), 3u);
    ASSERT_TRUE(links.contains("https://example.org/x"));
    auto uri = links["https://example.org/x"];
    // A link to an address has no page, which is written as -1 with height 0.00.
    EXPECT_EQ(uri[4], "-1");
    EXPECT_EQ(uri[5], "0.00");
    // The link's box holds the start of its text, drawn at (30, 200) from the top.
    EXPECT_LE(std::stod(uri[0]), 31);
    EXPECT_LT(std::stod(uri[1]), 200) << testing::PrintToString(uri);
    EXPECT_GT(std::stod(uri[3]), 195);
    // The document says page=2 and pos=[10 40]; the answer counts pages from 0, hence page 1.
    EXPECT_TRUE(links.contains("page 1 at 40.00"));
    EXPECT_TRUE(links.contains("page 1 at 50.00"));  // through the name "second"
    EXPECT_EQ(h.ask({"links", "1"}).body, "");

    Helper m = opened(document("marks.pdf"));
    // An unknown name and a destination on no page are left out.
    auto odd = by_target(m.ask({"links", "1"}).body);
    ASSERT_EQ(odd.size(), 2u);
    // The whole line is compared here: four edges, page, height and an empty last field, which has
    // to be present so that each kind of link has seven.
    EXPECT_EQ(odd["page 1 at 180.00"],
              (std::vector<std::string>{"10.00", "130.00", "60.00", "150.00", "1", "180.00", ""}));
    EXPECT_EQ(odd["https://example.org/b"],
              (std::vector<std::string>{"10.00", "180.00", "60.00", "200.00", "-1", "0.00", "https://example.org/b"}));
    EXPECT_TRUE(by_target(m.ask({"links", "0"}).body).contains("https://example.org/a b"));
    EXPECT_EQ(m.ask({"links", "2"}).status, 5);
}

// The body is the PDF itself, so it is written out and read by other programs. Page sizes and text
// from the second page show that the copy keeps each page's own size and its content.
TEST(Printable, OpensInPdfinfoWithItsPages) {
    Helper h = opened(document("pages.pdf"));
    Answer a = h.ask({"printable"});
    ASSERT_EQ(a.status, 0);
    testkit::Temp_Dir dir;
    write_file(dir.path / "print.pdf", a.body);
    auto info = testkit::run({"pdfinfo", "-f", "1", "-l", "3", (dir.path / "print.pdf").string()});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    1 size:  400 x 300 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    2 size:  300 x 500 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    3 size:  200 x 300 pts"), std::string::npos) << info.output;
    auto text = testkit::run({"pdftotext", (dir.path / "print.pdf").string(), "-"});
    EXPECT_NE(text.output.find("Second page says hello"), std::string::npos);
}

// The byte count the probe prints must equal the text length of the "text" answer, so it is taken
// from there instead of being written in. Unlike the "open" answer, the probe prints the title
// raw, with its TAB and LF.
TEST(Probe, PrintsWhatItFinds) {
    Helper h = opened(document("pages.pdf"));
    const std::uint32_t text_bytes = u32_at(h.ask({"text", "0"}).body, 0);
    auto ok = testkit::run({helper_program().string(), "--probe", document("pages.pdf").string()});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "pages\t3\ntitle\tTest\tTitle\nhere\nfirst\t400.0 x 300.0 pt\t" + std::to_string(text_bytes) +
                             " bytes of text\noutline\t3 entries\n");
    auto locked = testkit::run({helper_program().string(), "--probe", document("locked.pdf").string()});
    EXPECT_EQ(locked.status, 1);
    // rfind from position 0 tests for a prefix. The wording after it isn't fixed; the next check
    // only demands that there is some, by asking for more than the prefix and an LF.
    EXPECT_EQ(locked.output.rfind("error\tlocked\t", 0), 0u) << locked.output;
    EXPECT_GT(locked.output.size(), std::string("error\tlocked\t\n").size());
    auto relative = testkit::run({helper_program().string(), "--probe", "pages.pdf"});
    EXPECT_EQ(relative.status, 1);
    EXPECT_EQ(relative.output, "error\tunreadable\t\n");
}

// A client that goes away while an answer is on its way ends the helper quietly.
TEST(Lifecycle, EndsWhenTheClientGoes) {
    // The picture takes 2000 × 2000 × 4 bytes, 16 MB, far more than a pipe holds, so the helper
    // can't have finished writing when the reading end closes.
    Helper h = opened(document("pages.pdf"));
    const std::string request = "render\t0\t4\t0\t0\t2000\t2000\n";
    ASSERT_EQ(write(h.in, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    close(h.out);
    // Marks the end as closed, so the destructor doesn't close the number again.
    h.out = -1;
    // finish() gives -1 for a process ended by a signal, so 0 shows that the helper exited by
    // itself and wasn't killed by SIGPIPE.
    EXPECT_EQ(h.finish(), 0);
}
