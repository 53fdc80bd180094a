/*
 * Checks how installed fonts are found and read: which directories are searched, which files count
 * as fonts, and what the index records of each face. The fixture points the environment at a
 * scratch tree, a test puts files there, and build scans them into an index that the test compares
 * and then destroys. Below that level, hand-made name tables and collections go straight to
 * sfnt_name and sfnt_face_extract, so that damaged and extreme input can be tried byte by byte.
 * The last test turns a built index into the choices of a font picker.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ostel/parse/font.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/testing/font_folder.hpp"
#include "veska/text/font_choice.hpp"
#include "veska/text/font_index.hpp"

using namespace veska;
namespace fs = std::filesystem;

namespace {

const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string mono_oblique = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf";
const std::string inter = "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf";
const std::string urw = "/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf";

std::vector<std::uint8_t> slurp(const std::string& p) {
    return veska_test::file_bytes(p);
}

// Font files store numbers big-endian, so the highest byte goes first.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = v >> 24, b[at + 1] = v >> 16, b[at + 2] = v >> 8, b[at + 3] = v;
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The first byte is widened to unsigned before the shift, since a byte of 0x80 or more moved
    // up by 24 would not fit in a signed int.
    return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

using veska_test::font_collection;

void write(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Puts the variables back as they were when the test ends.
struct Saved_Env {
    // An empty optional means the variable was not set, which is not the same as set to an empty
    // string; the destructor unsets the one and restores the other.
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    Saved_Env() {
        for (const char* k : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* v = std::getenv(k);
            kept.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~Saved_Env() {
        for (const auto& [k, v] : kept) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
    }
};

struct Font_Scan : ::testing::Test {
    // Saves the variables when the fixture is constructed, before SetUp changes them, and restores
    // them when it is destroyed.
    Saved_Env env;
    fs::path root;
    void SetUp() override {
        // HOME has to be set, as a path cannot be made from a null pointer.
        root = fs::path(std::getenv("HOME")) / "fontscan";
        // Files left by an earlier run would otherwise be counted as faces.
        fs::remove_all(root);
        fs::create_directories(root / "data" / "fonts");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // This directory is never created, so the index always has one missing root to record.
        setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    }
    fs::path fonts() { return root / "data" / "fonts"; }
    // Passes no quit flag, so nothing can stop the scan early. The caller owns the index and has
    // to call font_index_destroy on it.
    Font_Index build() {
        Font_Index ix;
        font_index_build(ix, std::pmr::get_default_resource(), nullptr);
        return ix;
    }
};

// Gives the first face of a family even when there are more, or null when there is none. The
// pointer leads into the index and must not be used after it is destroyed.
const Font_Face_File* only(const Font_Index& ix, std::string_view family) {
    auto it = ix.families.find(family);
    return it == ix.families.end() || it->second.empty() ? nullptr : &it->second[0];
}

}  // namespace

TEST(FontDirs, FromTheEnvironment) {
    Saved_Env env;
    // In the first case the empty entry between the two colons is skipped. In the second, empty
    // XDG variables count as unset and bring in the defaults. In the third, an empty HOME drops
    // both directories that would be built from it.
    struct Case {
        const char *home, *data_home, *data_dirs;
        std::vector<std::string> want;
    } cases[] = {
        {"/h", "/d", "/a::/b", {"/d/fonts", "/h/.fonts", "/a/fonts", "/b/fonts"}},
        {"/h", "", "", {"/h/.local/share/fonts", "/h/.fonts", "/usr/local/share/fonts", "/usr/share/fonts"}},
        {"", "", "/x", {"/x/fonts"}},
    };
    for (const Case& c : cases) {
        setenv("HOME", c.home, 1);
        setenv("XDG_DATA_HOME", c.data_home, 1);
        setenv("XDG_DATA_DIRS", c.data_dirs, 1);
        auto got = font_dirs(std::pmr::get_default_resource());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.want) << c.home << c.data_home;
    }
    // Variables that are really unset must act like the empty ones of the second case: two
    // directories under HOME and two under /usr.
    unsetenv("XDG_DATA_DIRS");
    setenv("HOME", "/h", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(font_dirs(std::pmr::get_default_resource()).size(), 4u);
}

TEST_F(Font_Scan, FaceHeadersAgreeWithFontTools) {
    for (const std::string& p : {dejavu, dejavu_bold, mono_oblique, inter, urw}) fs::copy_file(p, fonts() / fs::path(p).filename());
    Font_Index ix = build();
    ASSERT_TRUE(ix.built);
    // fontTools prints: family, weight class, width class, glyph count, fixed, italic, wght range.
    std::string script = "import sys\nfrom fontTools.ttLib import TTFont\n"
                      "for p in sys.argv[1:]:\n"
                      " f=TTFont(p); n=f[\"name\"]; o=f[\"OS/2\"]\n"
                      " fam=(n.getDebugName(16) or n.getDebugName(1)).strip()\n"
                      " ax=[a for a in (f[\"fvar\"].axes if \"fvar\" in f else []) if a.axisTag==\"wght\"]\n"
                      " r=[int(ax[0].minValue),int(ax[0].maxValue)] if ax else [o.usWeightClass]*2\n"
                      " fixed=int(o.panose.bProportion==9 or f[\"post\"].isFixedPitch!=0)\n"
                      " print(\"%s|%d|%d|%d|%d|%d|%d|%d\" % (fam,o.usWeightClass,o.usWidthClass,f[\"maxp\"].numGlyphs,fixed,o.fsSelection&1,r[0],r[1]))\n";
    std::vector<std::string> argv = {"python3", "-c", script};
    for (const std::string& p : {dejavu, dejavu_bold, mono_oblique, inter, urw}) argv.push_back(p);
    // The Python process gets two minutes, after which the test fails instead of waiting on.
    auto listed = spawn::run({.argv = argv, .out = spawn::Output::Capture}, std::chrono::seconds(120));
    ASSERT_TRUE(listed) << spawn::failure_text(listed.error());
    EXPECT_EQ(listed->exit.code, 0);
    std::istringstream lines(listed->out);
    int rows = 0;
    std::size_t total = 0;
    // Five files must give five faces: a variable font counts once, not once per weight.
    for (const auto& [k, v] : ix.families) total += v.size();
    EXPECT_EQ(total, 5u);
    for (std::string s; std::getline(lines, s);) {
        std::string fam = s.substr(0, s.find('|'));
        int w, wd, g, fx, it, lo, hi;
        // Parsing starts just past the family name and its bar, so spaces in the name do no harm.
        // All seven numbers must be read.
        ASSERT_EQ(std::sscanf(s.c_str() + fam.size() + 1, "%d|%d|%d|%d|%d|%d|%d", &w, &wd, &g, &fx, &it, &lo, &hi), 7);
        auto f = ix.families.find(std::string_view(fam));
        ASSERT_NE(f, ix.families.end()) << fam;
        bool found = false;
        // Regular and bold share the family DejaVu Sans, so weight and glyph count together pick
        // the face that a row describes.
        for (const Font_Face_File& face : f->second)
            if (face.weight == w && face.glyphs == g) {
                found = true;
                EXPECT_EQ(face.width, wd) << fam;
                EXPECT_EQ(face.fixed, fx != 0) << fam;
                // Compared one way only. fontTools reports a single bit of fsSelection here, and a
                // face without that bit may still be listed as italic.
                if (it) {
                    EXPECT_TRUE(face.italic) << fam;
                }
                EXPECT_EQ(face.weights, (std::array<std::int64_t, 2>{lo, hi})) << fam;
                EXPECT_EQ(face.face, 0);
            }
        EXPECT_TRUE(found) << s;
        ++rows;
    }
    // Without this, a script that printed too few rows would pass, since the loop checks only the
    // rows it gets.
    EXPECT_EQ(rows, 5);
    const Font_Face_File* iv = only(ix, "Inter Variable");
    if (!iv) iv = only(ix, "Inter");
    ASSERT_NE(iv, nullptr);
    EXPECT_TRUE(iv->variable);
    EXPECT_EQ(iv->weights, (std::array<std::int64_t, 2>{100, 900}));
    EXPECT_FALSE(only(ix, "DejaVu Sans")->variable);
    // names: every key, sorted.
    ASSERT_EQ(ix.names.size(), ix.families.size());
    EXPECT_TRUE(std::is_sorted(ix.names.begin(), ix.names.end()));
    // The three roots are data/fonts, .fonts under HOME and none/fonts, in search order.
    ASSERT_EQ(ix.roots.size(), 3u);
    EXPECT_EQ(ix.roots[2].mtime, -1);  // missing root
    EXPECT_GT(ix.roots[0].mtime, 0);
    font_index_destroy(ix);
    EXPECT_TRUE(ix.families.empty());
}

TEST_F(Font_Scan, NamesLinksAndCollections) {
    // An extension counts in all capitals as well as in lower case, but not in mixed case, and
    // .otc is not taken at all. The two refused files hold the bold face, so a wrong match would
    // show up in the family's list.
    fs::copy_file(dejavu, fonts() / "FONT.OTF");
    fs::copy_file(dejavu_bold, fonts() / "Font.Ttf");
    fs::copy_file(dejavu_bold, fonts() / "font.otc");
    fs::create_directories(root / "elsewhere");
    fs::copy_file(mono_oblique, root / "elsewhere" / "mono.ttf");
    fs::create_directory_symlink(root / "elsewhere", fonts() / "linked-dir");
    fs::create_symlink(inter, fonts() / "inter-link.ttf");
    fs::create_directories(fonts() / "sub" / "deeper");
    write(fonts() / "sub" / "deeper" / "pair.ttc", font_collection({slurp(dejavu), slurp(dejavu_bold)}));
    // The header announces 100 faces although the data holds one; the scan must cope with the
    // count and list no more than 64.
    write(fonts() / "sub" / "many.ttc", font_collection({slurp(dejavu)}, 100));
    // Cut off after six bytes, inside the collection header. It must be passed over without
    // failing the build.
    write(fonts() / "sub" / "short.ttc", {'t', 't', 'c', 'f', 0, 1});
    Font_Index ix = build();
    ASSERT_TRUE(ix.built);
    // Returns a copy, so a family that is missing can be given as an empty list.
    auto faces = [&](std::string_view fam) {
        auto it = ix.families.find(fam);
        return it == ix.families.end() ? std::pmr::vector<Font_Face_File>() : it->second;
    };
    EXPECT_TRUE(faces("DejaVu Sans Mono").empty());  // a linked directory is not followed
    EXPECT_EQ(faces("Inter").size() + faces("Inter Variable").size(), 1u);  // a linked file is read
    auto dv = faces("DejaVu Sans");
    // FONT.OTF, both faces of pair.ttc, and face 0 of many.ttc (whose later faces point nowhere).
    int upper = 0, pair = 0, many = 0;
    for (const auto& f : dv) {
        upper += f.path.ends_with("/FONT.OTF");
        pair += f.path.ends_with("/pair.ttc");
        many += f.path.ends_with("/many.ttc");
        EXPECT_FALSE(f.path.ends_with(".Ttf") || f.path.ends_with(".otc")) << f.path;
    }
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(pair, 2);
    EXPECT_GE(many, 1);
    EXPECT_LE(many, 64);
    // The place matters as much as the count: face 1 of the pair has to be the bold one, or
    // loading by index would fetch the wrong font.
    bool bold_in_pair = false;
    for (const auto& f : dv)
        if (f.path.ends_with("/pair.ttc") && f.face == 1) bold_in_pair = f.weight == 700;
    EXPECT_TRUE(bold_in_pair);
    EXPECT_EQ(ix.dirs.size(), 3u);  // fonts, sub, sub/deeper
    font_index_destroy(ix);
}

TEST_F(Font_Scan, DirectoryVisitsStopAt512AndQuitStops) {
    // With the fonts directory itself that makes 601 directories, more than the 512 a scan visits.
    // Hitting the limit still counts as a finished build.
    for (int i = 0; i < 600; ++i) fs::create_directory(fonts() / ("d" + std::to_string(i)));
    fs::copy_file(dejavu, fonts() / "d599" / "a.ttf");  // may or may not be reached
    Font_Index ix = build();
    EXPECT_TRUE(ix.built);
    EXPECT_EQ(ix.dirs.size(), 512u);
    font_index_destroy(ix);
    // The flag is already up when the scan starts, so it must leave before the first directory and
    // not mark the index as built. The index is used again here after font_index_destroy.
    std::atomic<bool> quit{true};
    font_index_build(ix, std::pmr::get_default_resource(), &quit);
    EXPECT_FALSE(ix.built);
    EXPECT_TRUE(ix.dirs.empty());
    font_index_destroy(ix);
}

namespace {

// One record of a name table. The platform decides how the bytes of text are read, so they must
// already be in that platform's encoding.
struct Name_Rec {
    std::uint16_t platform, encoding, language, id;
    std::string text;  // UTF-16BE bytes already, or Mac Roman bytes
};

// Builds a name table: a 6-byte header, 12 bytes per record, then the strings. With two records
// the strings start at 6 + 24 = 30, which is the offset stored at byte 4.
std::vector<std::uint8_t> name_table(const std::vector<Name_Rec>& recs) {
    std::vector<std::uint8_t> t(6 + 12 * recs.size(), 0);
    auto p16 = [&](std::size_t at, std::uint16_t v) { t[at] = v >> 8, t[at + 1] = v & 0xFF; };
    p16(2, static_cast<std::uint16_t>(recs.size()));
    p16(4, static_cast<std::uint16_t>(t.size()));
    std::string storage;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        std::size_t r = 6 + 12 * i;
        p16(r, recs[i].platform), p16(r + 2, recs[i].encoding), p16(r + 4, recs[i].language), p16(r + 6, recs[i].id);
        p16(r + 8, static_cast<std::uint16_t>(recs[i].text.size()));
        // String offsets count from the start of the string area, not of the table, so the offset
        // is taken before this record's text is appended.
        p16(r + 10, static_cast<std::uint16_t>(storage.size()));
        storage += recs[i].text;
    }
    t.insert(t.end(), storage.begin(), storage.end());
    return t;
}

// Writes each UTF-16 unit as two bytes, high byte first. Surrogates are not checked, which lets a
// case contain half a pair.
std::string u16(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += static_cast<char>(c >> 8), out += static_cast<char>(c & 0xFF);
    return out;
}

}  // namespace

TEST(SfntName, ScoresAndDecoding) {
    auto mem = std::pmr::get_default_resource();
    // US English wins wherever it stands, and equal scores keep the first record. Mac Roman beats
    // the symbol encoding but loses to the Unicode platform, and its control and non-ASCII bytes
    // are dropped. Outer blanks are trimmed, a surrogate pair becomes one character, a lone
    // surrogate becomes U+FFFD, and a table without the wanted id gives an empty name.
    struct Case {
        std::vector<Name_Rec> recs;
        std::string want;
    } cases[] = {
        {{{3, 1, 0x0407, 1, u16(u"German")}, {3, 1, 0x0409, 1, u16(u"English")}}, "English"},
        {{{3, 1, 0x0407, 1, u16(u"First")}, {3, 1, 0x0411, 1, u16(u"Second")}}, "First"},
        {{{1, 0, 0, 1, "Mac\x01 Roman\xA5"}, {3, 0, 0, 1, u16(u"Symbol")}}, "Mac Roman"},
        {{{0, 3, 0, 1, u16(u"Uni")}, {1, 0, 0, 1, "Mac"}}, "Uni"},
        {{{3, 1, 0x0409, 1, u16(u"  Spaced Family \t")}}, "Spaced Family"},
        {{{3, 1, 0x0409, 1, u16(u"A\xD83D\xDE00" u"B\xD800" u"C")}}, "A\xF0\x9F\x98\x80" "B\xEF\xBF\xBD" "C"},
        {{{3, 1, 0x0409, 2, u16(u"Other id")}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(sfnt_name(name_table(c.recs), 1, mem)), c.want) << c.want;
    // The table is 6 + 12 + 6 = 24 bytes long. One byte less and the string, which runs from 18 to
    // 24, no longer fits; five bytes do not even hold the header.
    auto t = name_table({{3, 1, 0x0409, 1, u16(u"Cut")}});
    EXPECT_EQ(std::string(sfnt_name(std::span(t).first(t.size() - 1), 1, mem)), "");  // string past the end
    EXPECT_EQ(std::string(sfnt_name(std::span(t).first(5), 1, mem)), "");
    // Reads outside the data give 0 instead of failing, both before the start and where only three
    // of the four bytes are left.
    EXPECT_EQ(be32(t, -1), 0u);
    EXPECT_EQ(be32(t, static_cast<std::int64_t>(t.size()) - 3), 0u);
}

TEST(SfntFaceExtract, CollectionsAndBounds) {
    auto mem = std::pmr::get_default_resource();
    // One byte short of the 12-byte header that every font begins with.
    std::vector<std::uint8_t> plain(11, 0);
    auto r = sfnt_face_extract(plain, 0, mem);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.owned);
    // Two tables of 5 and 3 bytes: the second starts 8 bytes after the first.
    std::vector<std::uint8_t> face(12 + 32, 0);
    // Sets the version to 0x00010000 and the table count to 2, both stored big-endian.
    face[1] = 1, face[5] = 2;
    std::memcpy(&face[12], "aaaa", 4), std::memcpy(&face[28], "bbbb", 4);
    std::size_t a = face.size();
    face.insert(face.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    // The data starts at 12 + 32 = 44, so the tables lie at 44 and 49. The second is not on a
    // multiple of four, which makes the extraction move it.
    put32(face, 12 + 8, static_cast<std::uint32_t>(a)), put32(face, 12 + 12, 5);
    put32(face, 28 + 8, static_cast<std::uint32_t>(a + 5)), put32(face, 28 + 12, 3);
    auto ttc = font_collection({face, face});
    auto one = sfnt_face_extract(ttc, 1, mem);
    ASSERT_TRUE(one.ok);
    EXPECT_TRUE(one.owned);
    // Each table is padded to a multiple of four: 5 becomes 8 and 3 becomes 4. So the second table
    // starts at 44 + 8 = 52, and its directory entry must say so.
    ASSERT_EQ(one.bytes.size(), 12u + 32 + 8 + 4);
    EXPECT_EQ(be32(one.bytes, 12 + 8), 44u);
    EXPECT_EQ(be32(one.bytes, 28 + 8), 52u);
    EXPECT_EQ(std::vector<std::uint8_t>(one.bytes.begin() + 44, one.bytes.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 0}));
    EXPECT_FALSE(sfnt_face_extract(ttc, 2, mem).ok);
    EXPECT_FALSE(sfnt_face_extract(ttc, -1, mem).ok);
    // A table past the end of the data, and many tables repeating one big range: refused.
    auto bad = ttc;
    // Byte 12 of a collection holds the offset of its first face. Another 12 skips that face's
    // header and 12 more reaches the length field of its first table, which now claims 1 GiB.
    put32(bad, get32(bad, 12) + 12 + 12, 1u << 30);
    EXPECT_FALSE(sfnt_face_extract(bad, 0, mem).ok);
    std::vector<std::uint8_t> big(12 + 16 * 400 + 4096, 0);
    // The count is the upper half of the four bytes at offset 4, hence the shift by 16.
    big[1] = 1, put32(big, 4, 400u << 16);
    // All 400 entries name the same 4096 bytes, so about 10 KB of input would unpack to 1.6 MB if
    // it were copied table by table.
    for (int i = 0; i < 400; ++i) put32(big, 12 + 16 * i + 8, 12 + 16 * 400), put32(big, 12 + 16 * i + 12, 4096);
    EXPECT_FALSE(sfnt_face_extract(font_collection({big}), 0, mem).ok);
    // A real collection face loads as a font of its own.
    auto real = font_collection({slurp(dejavu), slurp(dejavu_bold)});
    auto bold = sfnt_face_extract(real, 1, mem);
    ASSERT_TRUE(bold.ok);
    auto font = ostel::font_load(bold.bytes);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->num_glyphs, ostel::font_load(slurp(dejavu_bold))->num_glyphs);
    ostel::font_destroy(&*font);
}

TEST_F(Font_Scan, TheChoicesOfAFontPickerInTheIndexsOrder) {
    EXPECT_TRUE(font_choices(Font_Index{}).empty()) << "nothing before the index is built";
    fs::copy_file(dejavu, fonts() / "sans.ttf");
    fs::copy_file(dejavu_bold, fonts() / "sans-bold.ttf");
    fs::copy_file(mono_oblique, fonts() / "mono.ttf");
    Font_Index ix = build();
    ASSERT_TRUE(ix.built);
    const std::vector<Font_Choice> got = font_choices(ix);
    ASSERT_EQ(got.size(), ix.names.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].name, ix.names[i]);
    // EXPECT_NE does not end the lambda, so the end iterator is tested again before it is read.
    auto fixed = [&](std::string_view name) {
        auto it = std::ranges::find(got, name, &Font_Choice::name);
        EXPECT_NE(it, got.end()) << name;
        return it != got.end() && it->fixed;
    };
    EXPECT_FALSE(fixed("DejaVu Sans"));
    EXPECT_TRUE(fixed("DejaVu Sans Mono"));
    font_index_destroy(ix);
}
