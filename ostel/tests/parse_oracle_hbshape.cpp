// GSUB ligatures and GPOS kerning and mark attachment against HarfBuzz's hb-shape.
#include <gtest/gtest.h>

#include <sstream>

#include "ostel/parse/font.hpp"
#include "ostel/tests/parse_support.hpp"
#include "testkit/testkit.hpp"

namespace parse_oracle_hbshape {

using namespace ostel;
using namespace parse_test;

namespace {

// Checks this library's shaping against a reference: hb_shape runs the command-line tool and turns
// its output into the expected glyphs. The ligature test maps text to glyphs itself, applies the
// substitution and compares glyph ids and clusters. The positioning test starts from the glyph ids
// the tool chose, so a difference in substitution cannot disturb the comparison of advances and
// offsets.
struct Hb_Glyph {
    unsigned gid = 0, cluster = 0;
    int dx = 0, dy = 0, advance = 0;
};

// Parses hb-shape's "[gid=cluster@dx,dy+advance|...]" line.
std::vector<Hb_Glyph> hb_shape(const char* font, const std::string& text, const std::string& features) {
    std::vector<std::string> argv = {"hb-shape", "--no-glyph-names", font, text};
    // Goes in after the program name, which must stay first; an empty string leaves the tool's
    // default features on.
    if (!features.empty()) argv.insert(argv.begin() + 1, "--features=" + features);
    const testkit::Run_Result r = testkit::run(argv);
    // Does not stop the function: a failed run that printed no brackets goes on to return an empty
    // vector.
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<Hb_Glyph> out;
    std::string s = r.output;
    const auto open = s.find('['), close = s.find(']');
    if (open == std::string::npos || close == std::string::npos) return out;
    std::stringstream items(s.substr(open + 1, close - open - 1));
    for (std::string item; std::getline(items, item, '|');) {
        Hb_Glyph g;
        const char* p = item.c_str();
        // Each call moves p to the first character it did not read, where the next test looks. For
        // "36=2@-5,3+600" p stops at '=', '@', ',' and '+' in turn; a part the tool leaves out
        // keeps its 0.
        g.gid = unsigned(std::strtoul(p, const_cast<char**>(&p), 10));
        if (*p == '=') g.cluster = unsigned(std::strtoul(p + 1, const_cast<char**>(&p), 10));
        if (*p == '@') {
            g.dx = int(std::strtol(p + 1, const_cast<char**>(&p), 10));
            g.dy = int(std::strtol(p + 1, const_cast<char**>(&p), 10));
        }
        if (*p == '+') g.advance = int(std::strtol(p + 1, nullptr, 10));
        out.push_back(g);
    }
    return out;
}

constexpr parse::Tag latn = parse::make_tag("latn"), dflt = parse::make_tag("dflt");

}  // namespace

TEST(ParseHbOracle, LigaturesMatchHbShape) {
    const auto bytes = read_file(dejavu);
    auto font = font_load(bytes);
    ASSERT_TRUE(font);
    ASSERT_TRUE(font->_has_gsub);
    for (std::string text : {"ffi fl office", "fluffy fjord", "aff ffl", "f"}) {
        const auto want = hb_shape(dejavu, text, "-kern");
        std::vector<std::uint16_t> run;
        std::vector<unsigned> clusters;
        // The texts are ASCII, so a byte index equals the character index the tool reports as
        // cluster.
        for (std::size_t i = 0; i < text.size(); ++i)
            run.push_back(font_glyph_index(*font, std::uint8_t(text[i]))), clusters.push_back(unsigned(i));
        std::vector<std::ptrdiff_t> removals;
        parse::gsub_apply_feature(font->_gsub, run, latn, dflt, parse::make_tag("liga"), &removals);
        // Each index applies to the list as the earlier erasures left it: 1 and then 1 again turns
        // 0, 1, 2 into 0, the cluster of the ligature's first letter.
        for (std::ptrdiff_t r : removals) clusters.erase(clusters.begin() + r);
        // Fatal, because the loop below indexes want by positions in run.
        ASSERT_EQ(run.size(), want.size()) << text;
        for (std::size_t i = 0; i < run.size(); ++i) {
            EXPECT_EQ(run[i], want[i].gid) << text << " at " << i;
            EXPECT_EQ(clusters[i], want[i].cluster) << text << " at " << i;
        }
    }
    font_destroy(&*font);
}

TEST(ParseHbOracle, KerningAndMarksMatchHbShape) {
    const char* noto = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    for (const char* path : {dejavu, noto, "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"}) {
        const auto bytes = read_file(path);
        auto font = font_load(bytes);
        ASSERT_TRUE(font && font->_has_gpos) << path;
        for (std::string text : {"AVATAR WAVE Type", "To Yo LT P.", "q\xcc\x81\xcc\xa3 x\xcc\x88\xcc\x81 g\xcc\x83"}) {
            const auto want = hb_shape(path, text, "");
            // The glyphs HarfBuzz chose, positioned here.
            std::vector<std::uint16_t> run;
            std::vector<std::int32_t> nominal;
            for (const Hb_Glyph& g : want) {
                run.push_back(std::uint16_t(g.gid));
                // The tool prints final advances, adj holds only changes: a nominal 1000 with a
                // kern of -80 has to meet 920.
                nominal.push_back(parse::hmtx_glyph_metric(font->_hmtx, std::uint16_t(g.gid)).advance);
            }
            std::vector<parse::Glyph_Adjust> adj(run.size());
            // The features run over the same adj, so the values compared below are their combined
            // result.
            for (parse::Tag feature : {parse::make_tag("kern"), parse::make_tag("mark"), parse::make_tag("mkmk")})
                parse::gpos_apply_feature(font->_gpos, run, adj, latn, dflt, feature, nominal);
            for (std::size_t i = 0; i < run.size(); ++i) {
                // HarfBuzz zeroes the advance of marks; their hmtx advance is 0 in these fonts.
                EXPECT_EQ(nominal[i] + adj[i].x_advance, want[i].advance) << path << " " << text << " at " << i;
                EXPECT_EQ(adj[i].x_offset, want[i].dx) << path << " " << text << " at " << i;
                EXPECT_EQ(adj[i].y_offset, want[i].dy) << path << " " << text << " at " << i;
            }
        }
        font_destroy(&*font);
    }
}

}  // namespace parse_oracle_hbshape
