// Reading text files: the decoding and line-ending table (from memory and from files), and
// the files that are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "apps/textfile/testing/rewrites.hpp"
#include "apps/textfile/textfile.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using textfile::Encoding;
using textfile::Line_Ending;
using textfile::Problem;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and a load on
// the next line sees all the bytes. Opening truncates what was there, and a string_view carries
// its length, so NUL bytes are written too.
void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// One row: the input, whether Windows-1252 may be fallen back on, and what the Loaded must hold.
// The format fields are compared for refused input as well, so a refused row still has to state
// its encoding, mark and ending.
struct Decode_Case {
    const char* what;
    std::string_view bytes;
    bool allow_1252;
    Problem problem;
    Encoding encoding;
    bool bom;
    Line_Ending ending;
    bool mixed;
    std::string_view text;
};

}  // namespace

TEST(Textfile_Load, DecodingTable) {
    using namespace std::string_view_literals;
    // The sv suffix keeps bytes after a NUL, which a plain char pointer would lose. Refused UTF-16
    // rows still report the encoding and mark their first two bytes gave, with LF and no text. For
    // example FF FE 00 00 68 00 00 00 is read after its mark as the units 0000, 0068, 0000, and
    // the zero unit makes it Binary. Endings go by count: two CRLF beat one LF, one LF beats one
    // CRLF, and one CRLF beats one CR. A lone CR stays in the text of an LF file but becomes LF in
    // a CRLF file.
    const Decode_Case cases[] = {
        {"empty", ""sv, false, Problem::None, Encoding::UTF8, false, Line_Ending::LF, false, ""sv},
        {"bare UTF-8 mark", "\xEF\xBB\xBF"sv, false, Problem::None, Encoding::UTF8, true, Line_Ending::LF, false, ""sv},
        {"bare UTF-16 mark", "\xFF\xFE"sv, false, Problem::None, Encoding::UTF16LE, true, Line_Ending::LF, false, ""sv},
        {"UTF-16 odd length", "\xFF\xFEh\0i"sv, false, Problem::Binary, Encoding::UTF16LE, true, Line_Ending::LF, false,
         ""sv},
        {"UTF-16 with U+0000", "\xFE\xFF\0h\0\0"sv, false, Problem::Binary, Encoding::UTF16BE, true, Line_Ending::LF,
         false, ""sv},
        {"UTF-32 LE reads as UTF-16 LE", "\xFF\xFE\0\0h\0\0\0"sv, false, Problem::Binary, Encoding::UTF16LE, true,
         Line_Ending::LF, false, ""sv},
        {"UTF-16 without a mark is not UTF-16", "h\0i\0"sv, false, Problem::Binary, Encoding::UTF8, false,
         Line_Ending::LF, false, ""sv},
        {"NUL byte", "ab\0c"sv, true, Problem::Binary, Encoding::UTF8, false, Line_Ending::LF, false, ""sv},
        {"UTF-16 BE surrogate pair and lone surrogate", "\xFE\xFF\xD8\x3D\xDE\x00\xDC\x00"sv, false, Problem::None,
         Encoding::UTF16BE, true, Line_Ending::LF, false, "\U0001F600\uFFFD"sv},
        {"CRLF majority", "x\r\ny\nz\r\n"sv, false, Problem::None, Encoding::UTF8, false, Line_Ending::CRLF, true,
         "x\ny\nz\n"sv},
        {"LF wins a tie", "x\ny\r\n"sv, false, Problem::None, Encoding::UTF8, false, Line_Ending::LF, true, "x\ny\n"sv},
        {"lone CR kept in an LF file", "x\ry\nz\n"sv, false, Problem::None, Encoding::UTF8, false, Line_Ending::LF,
         false, "x\ry\nz\n"sv},
        {"CRLF wins a tie with CR", "x\ry\r\n"sv, false, Problem::None, Encoding::UTF8, false, Line_Ending::CRLF, true,
         "x\ny\n"sv},
        {"CR only", "a\rb\r"sv, false, Problem::None, Encoding::UTF8, false, Line_Ending::CR, false, "a\nb\n"sv},
        {"not UTF-8", "\x93Hi\x94"sv, false, Problem::Not_UTF8, Encoding::UTF8, false, Line_Ending::LF, false, ""sv},
        {"Western text", "\x93Hi\x94\x81"sv, true, Problem::None, Encoding::Windows1252, false, Line_Ending::LF, false,
         "\u201CHi\u201D\u0081"sv},
        {"overlong form is not UTF-8", "\xC0\xAF"sv, false, Problem::Not_UTF8, Encoding::UTF8, false, Line_Ending::LF,
         false, ""sv},
        {"surrogate in UTF-8 is not UTF-8", "\xED\xA0\x80"sv, false, Problem::Not_UTF8, Encoding::UTF8, false,
         Line_Ending::LF, false, ""sv},
        {"marked UTF-8 falling back keeps its mark", "\xEF\xBB\xBF\xE9t\xE9"sv, true, Problem::None,
         Encoding::Windows1252, true, Line_Ending::LF, false, "\u00E9t\u00E9"sv},
    };
    // Bytes in memory, and the same bytes read from a file, whose text is taken from the
    // bytes read rather than copied.
    testkit::Temp_Dir dir;
    // Every case reuses this one name, which works because write() truncates: a short case keeps
    // no tail of a longer one before it.
    const fs::path file = dir.path / "case.txt";
    for (const bool from_file : {false, true})
        for (const Decode_Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (from_file ? ", from a file" : ""));
            if (from_file) write(file, c.bytes);
            textfile::Loaded l =
                from_file ? textfile::load(file.string(), c.allow_1252) : textfile::decode(c.bytes, c.allow_1252);
            // The problem is printed by name on a failure. None of these checks stops the test, so
            // one bad row shows all its wrong fields and the later rows still run.
            EXPECT_EQ(l.problem, c.problem) << textfile::name(l.problem);
            EXPECT_EQ(l.format.encoding, c.encoding);
            EXPECT_EQ(l.format.bom, c.bom);
            EXPECT_EQ(l.format.ending, c.ending);
            EXPECT_EQ(l.mixed, c.mixed);
            EXPECT_EQ(l.text, c.text);
        }
}

// Text as UTF-16 units in either byte order, without a mark.
std::string utf16(std::u16string_view text, bool big) {
    std::string out;
    for (char16_t u : text) {
        // Each unit is split by value, so the result doesn't depend on the byte order of the
        // machine. U+3053 gives 30 and 53, written 53 30 in little-endian order and 30 53 in
        // big-endian. A character such as U+1F600 is already two units in a char16_t literal and
        // needs no care here.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

TEST(Textfile_Load, Utf16WithoutAMarkIsToldByItsZeroBytes) {
    using namespace std::string_view_literals;
    // The bytes are an owned string because most rows build them at run time, and a view of such a
    // temporary would dangle. No value in want means the bytes must not be taken for unmarked
    // UTF-16.
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<Encoding> want;
    };
    // ASCII characters in UTF-16 have a zero high byte, at odd offsets in little-endian order and
    // at even ones in big-endian. The Japanese row has it in 6 of its 11 units, from the time and
    // the line break. The binary row has five zeros at even and five at odd offsets, so they point
    // to neither order. "Hi" is four bytes, too few to tell from.
    const Case cases[] = {
        {"little-endian words", utf16(u"1\n00:00:01,000 --> 00:00:02,000\nHello there\n", false), Encoding::UTF16LE},
        {"big-endian words", utf16(u"1\n00:00:01,000 --> 00:00:02,000\nHello there\n", true), Encoding::UTF16BE},
        {"Japanese with its times", utf16(u"00:01\n\u3053\u3093\u306b\u3061\u306f", false), Encoding::UTF16LE},
        {"with a mark", "\xFF\xFE" + utf16(u"Hello there", false), std::nullopt},
        {"plain ASCII", "Hello there, no zeros at all\n", std::nullopt},
        {"Latin-1", "D\xe9j\xe0 vu, caf\xe9\n", std::nullopt},
        {"binary", std::string("\0\0\0\0\x7f\x45\x4c\x46\0\0\0\0\x01\x02\0\0"sv), std::nullopt},
        {"too short", utf16(u"Hi", false), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(textfile::unmarked_utf16(c.bytes), c.want) << c.what;
    std::string text;
    // The bytes carry no mark, so the order is passed in: false goes to both calls and stands for
    // little-endian. The emoji checks that the units D83D DE00 are joined into one character of
    // UTF-8, not turned into two.
    ASSERT_TRUE(textfile::decode_utf16(utf16(u"Caf\u00e9\U0001F600", false), false, text));
    EXPECT_EQ(text, "Caf\u00e9\U0001F600");
}

TEST(Textfile_Load, FilesThatAreRefused) {
    testkit::Temp_Dir dir;
    const fs::path fifo = dir.path / "pipe", zero = dir.path / "zero", big = dir.path / "big.txt",
                   ten = dir.path / "ten.txt";
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would wait for
    // a writer for good.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The device has no end and reports no useful size, so a size check alone would not stop a
    // read of it. Going through a link also checks that the kind of the target is what counts.
    fs::create_symlink("/dev/zero", zero);
    {
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte over the limit is enough to be refused.
        ASSERT_EQ(::ftruncate(fd, off_t(textfile::max_file_size + 1)), 0);  // sparse
        ::close(fd);
    }
    write(dir.path / "plain.txt", "a");
    // Both Missing rows matter, since the system reports them differently: an absent name is
    // ENOENT, while a path that goes through a regular file is ENOTDIR.
    struct Case {
        fs::path path;
        Problem problem;
    } cases[] = {
        {dir.path / "absent", Problem::Missing},
        {dir.path / "plain.txt" / "under", Problem::Missing},
        {dir.path, Problem::Not_A_File},
        {fifo, Problem::Not_A_File},
        {zero, Problem::Not_A_File},
        {big, Problem::Too_Big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto t0 = std::chrono::steady_clock::now();
        textfile::Loaded l = textfile::load(c.path.string(), true);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));  // nothing blocks or reads on
        EXPECT_EQ(l.problem, c.problem) << textfile::name(l.problem);
        // A refused load must leave the default stamp, which changed_since takes as no version
        // known.
        EXPECT_EQ(l.stamp, textfile::Stamp{});
        EXPECT_TRUE(l.text.empty());
    }
    // The size limit itself is read; one byte of 10 MiB more makes a file large.
    std::string bytes(textfile::large_file_size, 'a');
    // Exactly large_file_size bytes is not yet large. With one more the file is flagged but still
    // loads without a problem, so large is a note to the caller and not a refusal.
    write(ten, bytes);
    EXPECT_FALSE(textfile::load(ten.string(), false).large);
    write(ten, bytes + "a");
    textfile::Loaded l = textfile::load(ten.string(), false);
    EXPECT_EQ(l.problem, Problem::None);
    EXPECT_TRUE(l.large);
}

TEST(Textfile_Load, StampAndReadOnlyComeFromTheFileALinkNames) {
    testkit::Temp_Dir dir;
    write(dir.path / "a.txt", "one\r\ntwo\r\n");
    // The target is relative, so it is resolved from the folder the link is in and not from the
    // working directory.
    fs::create_symlink("a.txt", dir.path / "link");
    textfile::Loaded l = textfile::load((dir.path / "link").string(), false);
    ASSERT_EQ(l.problem, Problem::None);
    EXPECT_EQ(l.text, "one\ntwo\n");
    EXPECT_EQ(textfile::format_name(l.format), "UTF-8, CRLF");
    textfile::Stamp st;
    ASSERT_TRUE(textfile::stamp((dir.path / "a.txt").string(), st));
    EXPECT_EQ(l.stamp, st);
    // The size is that of the bytes on disk, 3+2+3+2 = 10, and not of the text, which has 8 after
    // its CRLFs became LF. The link itself would have given 5, the length of its target's name.
    EXPECT_EQ(l.stamp.size, 10);
    EXPECT_FALSE(textfile::stamp((dir.path / "none").string(), st));
    // st still held the stamp of a.txt, so this shows that a failed call resets it and doesn't
    // leave an old version behind.
    EXPECT_EQ(st, textfile::Stamp{});
}

// A save asks whether the file is still the version the window shows. A `touch`, the same
// bytes written again in place or by rename (a sync tool keeping the old time) leave it so;
// other bytes, even of the same size and time, do not. Both the print of a load and that of
// a save are asked about.
TEST(Textfile_Load, ChangedSinceLooksAtTheBytesOnceTheStampDiffers) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "f.txt";
    // The byte E9 followed by a space is not valid UTF-8, so the load has to fall back to
    // Windows-1252. The text is 19 bytes, and the upper-case version written by one of the cases
    // is 19 too, so size can't tell them apart.
    const std::string text = "caf\xE9 line\r\nsecond\r\n";
    using textfile::testing::set_time;
    using textfile::testing::Way;
    // way is copied into the returned function because the parameter is gone by the time the
    // function runs. file and text are held by reference and outlive the cases.
    auto as = [&](Way way) { return [&, way] { textfile::testing::rewrite(file, text, way); }; };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool changed;
    };
    // A deleted file counts as not changed: there are no other bytes that a save could overwrite.
    const Case cases[] = {
        {"untouched", [] {}, false},
        {"touched", as(Way::Touch), false},
        {"the same bytes in place", as(Way::Same_In_Place), false},
        {"the same bytes by rename, the old time", as(Way::Same_By_Rename), false},
        {"other bytes by rename, same size and time", as(Way::Other_Same_Size), true},
        {"other bytes of the same size in place",
         [&] {
             write(file, "CAF\xC9 LINE\r\nSECOND\r\n");
             // This time differs from the one set before the load or save, so the stamp differs
             // and the bytes get compared.
             set_time(file, 1'000'000'002);
         },
         true},
        {"longer", [&] { write(file, text + "x"); }, true},
        {"deleted", [&] { fs::remove(file); }, false},
    };
    for (const bool from_save : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (from_save ? ", after a save" : ", after a load"));
            // The case before may have deleted or altered the file, so each one starts from the
            // same known content, which differs from the text under test.
            write(file, "something else");
            set_time(file, 1'000'000'000);
            textfile::Stamp shown;
            textfile::Print bytes;
            const textfile::Format crlf_1252{Encoding::Windows1252, false, Line_Ending::CRLF};
            if (from_save) {
                // The UTF-8 text with LF encodes to exactly the bytes of text, so both branches
                // end with the same file and can share the cases and the check of the print.
                textfile::Saved s = textfile::save(file.string(), "caf\u00E9 line\nsecond\n", crlf_1252);
                ASSERT_EQ(s.problem, textfile::Save_Problem::None);
                set_time(file, 1'000'000'000);
                // set_time has just altered the file's time, so the stamp the save returned may no
                // longer fit and is taken afresh.
                ASSERT_TRUE(textfile::stamp(file.string(), shown));
                bytes = s.print;
            } else {
                write(file, text);
                set_time(file, 1'000'000'000);
                textfile::Loaded l = textfile::load(file.string(), true);
                ASSERT_EQ(l.problem, Problem::None);
                ASSERT_EQ(l.format, crlf_1252);
                shown = l.stamp;
                bytes = l.print;
            }
            // The print is of the bytes on disk, not of the decoded text, where the accented
            // letter takes two bytes and the line breaks one.
            EXPECT_EQ(bytes, textfile::print(text));
            c.change();
            EXPECT_EQ(textfile::changed_since(file.string(), shown, bytes), c.changed);
            // Nothing known of the bytes: any other stamp is a change.
            textfile::Stamp now;
            // The expected answer is worked out from the file and not put in the table. For the
            // deleted file stamp() fails, which gives false, the same answer as with a known
            // print.
            const bool other_stamp = textfile::stamp(file.string(), now) && now != shown;
            EXPECT_EQ(textfile::changed_since(file.string(), shown, {}), other_stamp);
            EXPECT_FALSE(textfile::changed_since(file.string(), {}, bytes)) << "no version known: nothing to keep";
        }
    }
    // A file that isn't one any more holds no bytes.
    fs::create_directories(dir.path / "dir");
    // A folder must not pass for an empty file, hence the print of no bytes.
    EXPECT_FALSE(textfile::holds((dir.path / "dir").string(), textfile::print("")));
}

// Permissions are only enforced for an ordinary user: as root the case runs again as one.
TEST(Textfile_Load, UnreadableFilesAreDenied) {
    if (::geteuid() == 0) {
        // The name must match this suite and test exactly, or the second run would not select this
        // case. That run has another user id, so it skips this branch and does the checks below.
        auto run = testkit::run_unprivileged("Textfile_Load.UnreadableFilesAreDenied");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    testkit::Temp_Dir dir;
    write(dir.path / "secret.txt", "x");
    fs::permissions(dir.path / "secret.txt", fs::perms::none);
    EXPECT_EQ(textfile::load((dir.path / "secret.txt").string(), false).problem, Problem::Denied);
    write(dir.path / "mine.txt", "x");
    // Readable but not writable: the load succeeds and reports the state in readonly, where the
    // file with no permissions is refused outright.
    fs::permissions(dir.path / "mine.txt", fs::perms::owner_read);
    textfile::Loaded l = textfile::load((dir.path / "mine.txt").string(), false);
    EXPECT_EQ(l.problem, Problem::None);
    EXPECT_TRUE(l.readonly);
}

TEST(Textfile_Load, FormatNames) {
    using F = textfile::Format;
    // The mark is named for UTF-8 but not for UTF-16, and LF is left out as the plain case, while
    // CRLF and CR are appended.
    EXPECT_EQ(textfile::format_name(F{Encoding::UTF8, true, Line_Ending::CRLF}), "UTF-8 with BOM, CRLF");
    EXPECT_EQ(textfile::format_name(F{Encoding::UTF16LE, true, Line_Ending::LF}), "UTF-16 LE");
    EXPECT_EQ(textfile::format_name(F{Encoding::Windows1252, false, Line_Ending::CR}), "Windows-1252, CR");
}

// An emptied file under a document with text is believed only when a read after its look
// came due finds it the same, whatever other notices of the change (and their reads) came
// first; the look at an emptying that has since been replaced by another one confirms nothing.
TEST(Textfile_Load, AnEmptyFileIsBelievedOnlyAfterItsLook) {
    using R = textfile::Empty_Read;
    // Two emptyings of the same file, which differ in the first number alone. That has to be
    // enough to keep a look at one from confirming the other.
    const textfile::Stamp a{1, 0, 7, 1}, b{2, 0, 7, 1};
    textfile::Loaded empty_a, empty_b, text;
    empty_a.stamp = a;
    empty_b.stamp = b;
    text.text = "bytes that followed\n";
    text.stamp = {3, 20, 7, 1};
    // read is the answer expected from empty_read. The steps 'A' and 'B' give no answer, so their
    // default is not looked at.
    struct Step {
        char what;  // 'a', 'b': a read of the empty file so stamped; 't': of text; 'A', 'B': the look at a, b
        R read = R::Take;
    };
    // In the longest case the first empty read asks for a look at a, the text cancels it, and b
    // asks for a look of its own. The look at a then comes due but doesn't match b, so b is still
    // Waiting. After the look at b the next read of b is taken.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"emptied, looked at, still empty", {{'a', R::Look_Later}, {'A'}, {'a', R::Take}}},
        {"two notices before the look", {{'a', R::Look_Later}, {'a', R::Waiting}, {'A'}, {'a', R::Take}}},
        {"many notices", {{'a', R::Look_Later}, {'a', R::Waiting}, {'a', R::Waiting}, {'A'}, {'a', R::Take}}},
        {"refilled before the look", {{'a', R::Look_Later}, {'t', R::Take}, {'A'}, {'t', R::Take}}},
        {"emptied again before the old look",
         {{'a', R::Look_Later}, {'t', R::Take}, {'b', R::Look_Later}, {'A'}, {'b', R::Waiting}, {'B'}, {'b', R::Take}}},
        {"a second emptying", {{'a', R::Look_Later}, {'b', R::Look_Later}, {'A'}, {'b', R::Waiting}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The look carries the state from step to step, so it is made once per case and must not
        // be shared between cases.
        textfile::Empty_Look look;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            if (s.what == 'A' || s.what == 'B') {
                textfile::empty_look_due(look, s.what == 'A' ? a : b);
                continue;
            }
            const textfile::Loaded& l = s.what == 'a' ? empty_a : s.what == 'b' ? empty_b : text;
            // empty_read both answers and updates look, so it is called exactly once per step. The
            // true says that the document has text.
            EXPECT_EQ(textfile::empty_read(l, true, look), s.read);
        }
    }
    textfile::Empty_Look look;
    EXPECT_EQ(textfile::empty_read(empty_a, false, look), R::Take) << "an empty document takes an empty file";
}
