/*
 * Checks the `uri` functions, largely through tables whose failing row is printed: file URIs to
 * local paths and back, percent escapes, URI lists, program arguments and the sentences shown for
 * a refusal. File URIs are read at two levels. `file_path` gives nullopt for whatever isn't a
 * local file URI, while `argument_path` lets plain paths through and tells a file URI that isn't
 * local from another scheme. The last test makes real files, links and a named pipe, because
 * `file_to_open` depends on what a name reaches.
 */
#include "sys/uri/uri.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testkit/testkit.hpp"

namespace {

// The buffer starts zeroed and its last byte is withheld from gethostname, so the name ends in a
// NUL even if it was cut to fit.
std::string this_host() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace

TEST(FilePath, HardCases) {
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///a%20b", "/a b"},
        {"file:///tmp/%c3%A9", "/tmp/\xc3\xa9"},
        {"file:///tmp/%FF%fe", "/tmp/\xff\xfe"},          // not UTF-8: paths are bytes
        {"file:///tmp/raw\xff\xc3", "/tmp/raw\xff\xc3"},  // unescaped bytes pass through
        {"file:///tmp/100%", "/tmp/100%"},                // a bare "%" stays
        {"file:///tmp/%zz%4", "/tmp/%zz%4"},              // so does a malformed escape
        {"file:///tmp/%", "/tmp/%"},
        {"file:///tmp/a+b", "/tmp/a+b"},
        {"file:///tmp/a%00b", std::nullopt},  // a NUL would cut the path short
        {std::string("file:///tmp/a\0b", 15), std::nullopt},  // written as it is, too
        {"file:///tmp/a%2Fb", std::nullopt},  // a name holds no "/"
        {"file:///tmp/..%2f..%2fetc", std::nullopt},
        {"file:///tmp/a%252Fb", "/tmp/a%2Fb"},  // an escaped "%" is only a "%"
        {"file:/single/slash", "/single/slash"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"file://LocalHost/tmp/a", "/tmp/a"},
        {"file://" + this_host() + "/mine", "/mine"},
        {"file://elsewhere.example/share/a", std::nullopt},  // another machine's path
        {"file://host", std::nullopt},
        {"file://", std::nullopt},
        {"file:", std::nullopt},
        {"file:relative", std::nullopt},
        {"FILE:///etc/passwd", std::nullopt},
        {"smb://server/share/a", std::nullopt},
        {"/tmp/a", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(uri::file_path(c.uri), c.path) << c.uri;
}

TEST(PercentDecode, EscapesDecodedAndTheRestKept) {
    struct Case {
        std::string_view text, want;
    };
    // Unlike `file_path`, the plain decoder turns %2F into "/". An escape without two hex digits
    // after it stays as text, so "%41%" gives "A" and then a bare "%". A "+" is not read as a
    // space.
    const Case cases[] = {
        {"a%20b", "a b"}, {"a%2Fb", "a/b"}, {"a%2fb", "a/b"}, {"100%", "100%"}, {"%zz%4", "%zz%4"},
        {"%41%", "A%"},   {"a+b", "a+b"},   {"%", "%"},       {"%ff", "\xff"},  {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(uri::percent_decode(c.text), c.want) << c.text;
    // The length 3 is needed for the expected string to reach past its NUL.
    EXPECT_EQ(uri::percent_decode("a%00b"), std::string("a\0b", 3)) << "the generic decoder keeps a NUL";
}

TEST(PercentEncode, KeptBytesAndTheRestEscaped) {
    struct Case {
        std::string_view text;
        uri::Encoding how;
        std::string_view want;
    };
    // With default options letters, digits and "-._~" stay, and other bytes are escaped one by one
    // in upper-case hex, so a two-byte character gives two escapes. `keep` adds bytes to those
    // that stay. With `space_plus` a space becomes "+", so a real "+" has to become %2B to remain
    // distinct.
    const Case cases[] = {
        {"a b/c", {}, "a%20b%2Fc"},
        {"a b/c", {.keep = "/"}, "a%20b/c"},
        {"a b+c", {.space_plus = true}, "a+b%2Bc"},
        {"-._~AZaz09", {}, "-._~AZaz09"},
        {"\xc3\xa9\xff", {}, "%C3%A9%FF"},
        {"a;b%c!$", {.keep = "!$"}, "a%3Bb%25c!$"},
        {std::string_view("\0", 1), {}, "%00"},
        {"", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(uri::percent_encode(c.text, c.how), c.want) << c.text;
}

TEST(FileUri, EncodesAndReadsBackEveryByte) {
    EXPECT_EQ(uri::file_uri("/a b/%/\xc3\xa9"), "file:///a%20b/%25/%C3%A9");
    EXPECT_EQ(uri::file_uri("/"), "file:///");
    // What GLib keeps in a file URI stays; what it escapes is escaped.
    EXPECT_EQ(uri::file_uri("/tmp/a+b(c),d:e'f=g@h!i&j$k*"), "file:///tmp/a+b(c),d:e'f=g@h!i&j$k*");
    EXPECT_EQ(uri::file_uri("/x#y?z;[]\"{}<>|^`"), "file:///x%23y%3Fz%3B%5B%5D%22%7B%7D%3C%3E%7C%5E%60");
    // Every byte a name may hold comes back through the decoder unchanged.
    std::string name = "/";
    // A name can't hold NUL or "/", which leaves 254 of the 256 byte values. `b` is an int because
    // an unsigned char would wrap to 0 and never reach 256.
    for (int b = 1; b < 256; ++b)
        if (b != '/') name.push_back(char(b));
    EXPECT_EQ(uri::file_path(uri::file_uri(name)), name);
}

TEST(UriList, LocalPathsInOrder) {
    // The list mixes CRLF and LF line ends, and its last line has no end at all. The comment, the
    // blank line, other hosts and schemes, and the escaped NUL and "/" are skipped without
    // spoiling the rest, and the blanks after "/last" are trimmed.
    const std::string list =
        "# comment\r\nfile:///home/u/My%20File.txt\r\nfile:/single/slash\n"
        "file://localhost/local\nfile://" +
        this_host() +
        "/mine\nfile://elsewhere/theirs\nhttps://example.org/x\nfile:///bad%00name\n"
        "file:///a%2Fb\nfile://nohost\n\nfile:///last  \r\nfile:///unterminated";
    EXPECT_EQ(uri::uri_list_paths(list), (std::vector<std::string>{"/home/u/My File.txt", "/single/slash", "/local",
                                                                   "/mine", "/last", "/unterminated"}));
    EXPECT_TRUE(uri::uri_list_paths("").empty());
}

namespace {

TEST(ArgumentPath, FileUrisDecodedOtherSchemesRefusedAndPathsAsTheyStand) {
    using uri::Argument_Error;
    struct Case {
        std::string text;
        std::expected<std::string, Argument_Error> path;
    } cases[] = {
        {"file:///home/user/My%20Video%20%C3%A9t%C3%A9.mkv", "/home/user/My Video \u00e9t\u00e9.mkv"},
        {"file:///home/user/caf\u00e9 au lait.png", "/home/user/caf\u00e9 au lait.png"},
        {"file://localhost/tmp/a.mkv", "/tmp/a.mkv"},
        {"file://" + this_host() + "/tmp/a.mkv", "/tmp/a.mkv"},
        {"file:/tmp/a.mkv", "/tmp/a.mkv"},
        {"FILE:///tmp/a.mkv", "/tmp/a.mkv"},
        {"file:///tmp/100%.mkv", "/tmp/100%.mkv"},
        {"/tmp/a%20b \u00e9.mkv", "/tmp/a%20b \u00e9.mkv"},
        {"relative/x.png", "relative/x.png"},
        {"notes:today.txt", "notes:today.txt"},
        {"2024://x", "2024://x"},
        {"", ""},
        {"file://elsewhere/tmp/a.mkv", std::unexpected(Argument_Error::Not_Local)},
        {"file:///a%2Fb", std::unexpected(Argument_Error::Not_Local)},
        {"file:///a%00b", std::unexpected(Argument_Error::Not_Local)},
        {"file://", std::unexpected(Argument_Error::Not_Local)},
        {"https://example.org/a.png", std::unexpected(Argument_Error::Other_Scheme)},
        {"sftp://host/home/u/a.png", std::unexpected(Argument_Error::Other_Scheme)},
        {"x-foo+bar.1://a", std::unexpected(Argument_Error::Other_Scheme)},
    };
    for (const Case& c : cases) EXPECT_EQ(uri::argument_path(c.text), c.path) << c.text;
}

TEST(ArgumentPath, TheRefusalNamesTheAddressAndItsScheme) {
    EXPECT_EQ(uri::argument_error_text("https://example.org/a.png", uri::Argument_Error::Other_Scheme),
              "\u201chttps://example.org/a.png\u201d can't be opened: only files on this computer can, not "
              "\u201chttps:\u201d addresses.");
    EXPECT_EQ(uri::argument_error_text("file://elsewhere/a", uri::Argument_Error::Not_Local),
              "\u201cfile://elsewhere/a\u201d can't be opened: it doesn't name a file on this computer.");
}

TEST(ArgumentPath, AMissingFileIsNamedByItsLastComponent) {
    // A trailing "/" is dropped before the last component is taken. The root has no such component
    // and is shown whole, and an empty path is shown as ".".
    const struct {
        std::string_view path, text;
    } cases[] = {
        {"/nonexistent/book.epub", "\u201cbook.epub\u201d isn't there."},
        {"/music/Quiet Rooms/", "\u201cQuiet Rooms\u201d isn't there."},
        {"gone-file.mp3", "\u201cgone-file.mp3\u201d isn't there."},
        {"/", "\u201c/\u201d isn't there."},
        {"", "\u201c.\u201d isn't there."},
    };
    for (const auto& c : cases) EXPECT_EQ(uri::missing_file_text(c.path), c.text) << c.path;
}

// What a handed-over name reached is said with its last component.
TEST(ArgumentPath, WhatIsntAFileIsNamedWithWhatItIs) {
    using K = files::Named_Kind;
    // These paths need not exist, since the kind is passed in and only the sentence is made here.
    // A regular file gives an empty text, meaning no complaint. In the last row the invalid byte
    // and the newline each become one U+FFFD, which keeps the sentence valid UTF-8 on a single
    // line.
    const struct {
        std::string_view path;
        K kind;
        std::string_view text;
    } cases[] = {
        {"/home/u/x.mp3", K::Pipe, "\u201cx.mp3\u201d is a named pipe, not a file."},
        {"/run/u/s.mp4", K::Socket, "\u201cs.mp4\u201d is a socket, not a file."},
        {"/dev/sda", K::Device, "\u201csda\u201d is a device, not a file."},
        {"/music/Quiet Rooms/", K::Folder, "\u201cQuiet Rooms\u201d is a folder, not a file."},
        {"/nonexistent/book.epub", K::Missing, "\u201cbook.epub\u201d isn't there."},
        {"/closed/a.flac", K::Unreachable, "\u201ca.flac\u201d can't be reached."},
        {"/home/u/song.flac", K::File, ""},
        {"/home/u/bad-\xff\n.mp3", K::Pipe, "\u201cbad-\uFFFD\uFFFD.mp3\u201d is a named pipe, not a file."},
    };
    for (const auto& c : cases) EXPECT_EQ(uri::named_file_text(c.path, c.kind), c.text) << c.path;
}

// What a program is handed is named as it was given, not by where its link leads; a folder is
// refused only by a program that doesn't take folders; a name that reaches nothing is left to
// the program, and a file comes back resolved.
TEST(ArgumentPath, WhatIsHandedOverIsRefusedByTheNameItWasGiven) {
    testkit::Temp_Dir dir;
    // `file_to_open` returns resolved paths, so the expected ones must start from a folder that
    // has no links in it.
    const std::filesystem::path d = std::filesystem::canonical(dir.path);
    std::ofstream(d / "real.pdf") << "x";
    std::filesystem::create_symlink(d / "real.pdf", d / "link.pdf");
    // A link to /dev/zero gives a device without the privilege that making one takes. The refusal
    // must say "zz.pdf", not "zero".
    std::filesystem::create_symlink("/dev/zero", d / "zz.pdf");
    // The name holds a byte that isn't UTF-8, so this row also checks its replacement in the
    // message. Opening a pipe for reading normally waits for a writer, so a check that simply
    // opened it would hang.
    ASSERT_EQ(::mkfifo((d / "p\xff.pdf").c_str(), 0600), 0);
    std::filesystem::create_directories(d / "Book");
    using T = uri::Takes;
    const struct {
        std::string path;
        T takes;
        std::string refused;  // empty: taken
        std::string resolved;
    } cases[] = {
        {(d / "zz.pdf").string(), T::Files, "\u201czz.pdf\u201d is a device, not a file.", ""},
        {(d / "p\xff.pdf").string(), T::Files_And_Folders, "\u201cp\uFFFD.pdf\u201d is a named pipe, not a file.", ""},
        {(d / "Book").string(), T::Files, "\u201cBook\u201d is a folder, not a file.", ""},
        {(d / "Book").string(), T::Files_And_Folders, "", (d / "Book").string()},
        {(d / "link.pdf").string(), T::Files, "", (d / "real.pdf").string()},
        {(d / "gone.pdf").string(), T::Files, "", (d / "gone.pdf").string()},
        {"", T::Files, "", ""},
    };
    for (const auto& c : cases) {
        const auto got = uri::file_to_open(c.path, c.takes);
        EXPECT_EQ(got ? std::string() : got.error(), c.refused) << c.path;
        // Only a name that was taken has a path to compare; `resolved` is left empty in the
        // refused rows.
        if (got) EXPECT_EQ(got->path, c.resolved) << c.path;
    }
}

}  // namespace
