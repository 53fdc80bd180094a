/*
 * Tests the helpers below the catalogue readers: the lower-case search texts, Flatpak refs,
 * reading files that may be gzip, and turning markup into plain text. The gzip tests make their
 * own input with zlib in memory and write it to a scratch folder, so damage can be placed at a
 * known byte. The other tests work on strings alone.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_store/catalog/catalog.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

namespace {

// Packs a text as one complete gzip member. Joining two results gives a file of two members, which
// one test below relies on.
std::string gzip(std::string_view text) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write the gzip header and trailer in place of its
    // own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case and some spare, so the single deflate call with Z_FINISH can end the
    // stream.
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    // The zlib field is not const, but deflate just reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A scratch folder named by the process id and removed with the object; paths from put() are of no
// use after that.
struct Dir {
    fs::path path = fs::temp_directory_path() / ("store-records-" + std::to_string(::getpid()));
    Dir() { fs::create_directories(path); }
    ~Dir() { fs::remove_all(path); }
    // Binary mode keeps the compressed bytes as they are. Putting the same name again replaces the
    // file.
    std::string put(const std::string& name, std::string_view bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

}  // namespace

TEST(StoreRecords, IndexTexts) {
    App a;
    a.name = "GIMP Ünïcode";
    a.summary = "Edit PICTURES";
    a.keywords = {"Paint", "Photo"};
    a.also = {"GIMP Viewer"};
    a.categories = {"AudioVideo", "Audio", "TextEditor", "X3DViewer", "HTMLEditor"};
    index_text(a);
    // Only ASCII letters are lowered: the capital Ü stays as it was.
    EXPECT_EQ(a.name_lc, "gimp ünïcode");
    EXPECT_EQ(a.summary_lc, "edit pictures");
    // The keywords come first, then the names of the other apps in the package, with a space after
    // each.
    EXPECT_EQ(a.kw_lc, "paint photo gimp viewer ");
    // A capital after a small letter starts a word; after a digit or a capital it does not.
    EXPECT_EQ(a.cat_lc, "audiovideo audio text editor x3dviewer htmleditor ");
}

TEST(StoreRecords, FlatpakIds) {
    // The ID is the part after the first slash, up to the next one if there is one; a text without
    // slashes is taken whole.
    EXPECT_EQ(flatpak_id("app/org.example.Foo/x86_64/stable"), "org.example.Foo");
    EXPECT_EQ(flatpak_id("org.example.Foo"), "org.example.Foo");
    EXPECT_EQ(flatpak_id("app/org.example.Foo"), "org.example.Foo");
    EXPECT_TRUE(flatpak_ref_word("app/org.example.Foo/x86_64/stable"));
    EXPECT_TRUE(flatpak_ref_word("runtime/org.freedesktop.Platform/x86_64/24.08"));
    // Each breaks one rule: a leading dash in the ID or the architecture, a missing or extra part,
    // dots alone, an unknown kind, a space, or no ref at all.
    for (const char* bad : {"app/-org.x/x86_64/stable", "app/org.x/x86_64", "app/../x86_64/stable",
                            "app/org.x/x86_64/stable/more", "snap/org.x/x86_64/stable", "app/org x/x86_64/stable",
                            "app/org.x/-x/stable", "--user"})
        EXPECT_FALSE(flatpak_ref_word(bad)) << bad;
}

TEST(StoreRecords, MaybeGzipFiles) {
    Dir d;
    std::string text = "one\ntwo\n";
    EXPECT_EQ(read_maybe_gz(d.put("a.yml.gz", gzip(text))).value(), text);
    // Members one after another make one text.
    EXPECT_EQ(read_maybe_gz(d.put("b.gz", gzip("one\n") + gzip("two\n"))).value(), text);
    // Not gzip, cut short, a damaged checksum, or junk after the last member: no bytes.
    std::string z = gzip(text);
    std::string bad_crc = z;
    // A gzip member ends with four bytes of checksum and four of length, so the sixth byte from
    // the end lies in the checksum. One flipped bit there leaves the packed data intact.
    bad_crc[bad_crc.size() - 6] ^= 1;
    for (std::string bad : {std::string("plain text"), z.substr(0, z.size() - 3), bad_crc, z + "x", std::string()})
        EXPECT_FALSE(read_maybe_gz(d.put("c.gz", bad)).has_value());
    // Without the ending, the file as it stands.
    EXPECT_EQ(read_maybe_gz(d.put("c.yml", z)).value(), z);
    // A file that cannot be read has its own error.
    EXPECT_EQ(read_maybe_gz((d.path / "missing.gz").string()).error(), Read_Fail::Unreadable);
}

TEST(StoreRecords, GunzipCap) {
    std::string big(1 << 20, 'a');
    // The cap is on the unpacked size: one MiB of text is over 1000 bytes, and the answer is a
    // failure, not a shortened text.
    EXPECT_FALSE(gunzip(gzip(big), 1000).has_value());
    EXPECT_EQ(gunzip(gzip(big), 2 << 20).value().size(), big.size());
}

// Tags go, paragraphs and list items become line breaks and bullets, and a few known entities are
// decoded in a single pass, so &amp;lt; gives &lt; and no further. An ampersand or less-than sign
// that starts nothing known stays as text.
TEST(StoreMarkup, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"<p> </p>  <ul></ul>", ""},
        {"<p>A\nwritten\tover lines</p>", "A written over lines"},
        {"<p>A</p><p>B</p><ul><li>C</li><li>D</li></ul>", "A\n\nB\n\n• C\n• D"},
        {"<p>A</p>\n  <ul>\n    <li>C</li>\n    <li>D</li>\n  </ul>\n", "A\n\n• C\n• D"},
        {"<p>x</p><ul><li>C</li></ul><p>y</p>", "x\n\n• C\n\n\ny"},
        {"Tom &amp; Jerry &lt;3 &gt; &quot;q&quot; &#39;a&apos;", "Tom & Jerry <3 > \"q\" 'a'"},
        {"Marks & Spencer", "Marks & Spencer"},
        {"a &toolongname; b", "a &toolongname; b"},
        {"&amp;lt;", "&lt;"},
        {"it&#8217;s &nbsp;", "it&#8217;s &nbsp;"},
        {"1 < 2 and more", "1 < 2 and more"},
        {"<P CLASS=\"x\">Up</P><LI>it", "Up\n\n• it"},
        {"<b>bold <em>nested</em></b> text", "bold nested text"},
        {"line\r\nnext", "line\r next"},
        {"a &", "a &"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_markup(c.in), c.out) << c.in;
}

// C and en-GB pieces collect in separate strings, so the caller can prefer one later. Pieces of
// one language join with a space, and other languages are dropped.
TEST(StoreMarkup, DescAppend) {
    std::string c, gb;
    desc_append(c, gb, "C", "one");
    desc_append(c, gb, "en", "dropped");
    desc_append(c, gb, "C", "two");
    desc_append(c, gb, "en-GB", "colour");
    EXPECT_EQ(c, "one two");
    EXPECT_EQ(gb, "colour");
}
