// The drawn signature: the pad's input rules, the signature file read and kept (0600), the
// pictures' sizes and ink, and the stamp the real helper places (read back by qpdf).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/drawn.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

// Takes the position in pad heights, so the numbers below hold whatever pad_height is. left_held
// fills the set of buttons held during the sample, apart from the button the sample is about, so a
// test can send a move with nothing held.
veska::Pointer_Sample sample(veska::Sample_Kind kind, float x, float y, bool left_held = true,
                             veska::Mouse_Button button = veska::Mouse_Button::Left) {
    veska::Pointer_Sample s;
    s.kind = kind;
    s.pos = {x * pad_height, y * pad_height};
    s.button = button;
    if (left_held) s.buttons.set(veska::Mouse_Button::Left);
    return s;
}

// Pixels are stored row by row, four bytes each with alpha last: in a picture 680 wide, (2, 1) is
// byte (680 + 2) * 4 + 3 = 2731. Nothing checks the range, so x and y must lie inside the picture.
int alpha_at(const Signature_Picture& p, int x, int y) {
    return p.rgba[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4 + 3];
}

}  // namespace

TEST(Drawn_Signature, PadInput) {
    using K = veska::Sample_Kind;
    std::vector<Stroke> strokes;
    // The order matters: the first two come before any stroke exists, and the right button's press
    // must not begin one. The distances quoted add both offsets: 0.002 + 0.001 and 0.003 + 0.002.
    const veska::Pointer_Sample first[] = {
        sample(K::Press, 1.0f, 1.06f),   // just outside: no stroke
        sample(K::Move, 1.0f, 0.5f),     // no stroke to extend yet
        sample(K::Press, 0.5f, 0.5f, true, veska::Mouse_Button::Right),
        sample(K::Press, 0.5f, 0.5f),
        sample(K::Move, 0.502f, 0.501f),  // 0.003 away: dropped
        sample(K::Move, 0.503f, 0.502f),  // 0.005 away: kept
        sample(K::Move, 0.6f, 0.6f, false),  // the button not held
        sample(K::Move, 3.2f, 0.6f),         // outside
        sample(K::Release, 0.7f, 0.7f, false),
    };
    pad_samples(strokes, first);
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_EQ(strokes[0].size(), 2u);
    EXPECT_NEAR(strokes[0][1][0], 0.503f, 1e-5f);
    // The pad is 3 by 1 with a margin of 0.05 on each side, so both points sit exactly on its
    // limits. The strokes vector is carried over, so this press adds a second stroke to the one
    // above.
    const veska::Pointer_Sample second[] = {sample(K::Press, -0.05f, 1.05f), sample(K::Move, 3.05f, -0.05f)};
    pad_samples(strokes, second);
    ASSERT_EQ(strokes.size(), 2u) << "the pad's bounds are included";
    EXPECT_EQ(strokes[1].size(), 2u);
}

TEST(Drawn_Signature, TheFileReadAndWritten) {
    // A bad field is dropped without ending its stroke: "x,1" goes and the points around it stay
    // together. The carriage return, the tab between points and the last line without a newline
    // are all accepted.
    const auto read = parse_strokes("0.5,0.5 x,1 0.6,0.5\r\n\n  \t \nbad,1 2,\n0.125,0.5\t0.2,0.4375");
    ASSERT_EQ(read.size(), 4u) << "an empty line gives no stroke; one of blanks and one of bad fields give empty ones";
    EXPECT_EQ(read[0], (Stroke{{0.5f, 0.5f}, {0.6f, 0.5f}}));
    EXPECT_TRUE(read[1].empty());
    EXPECT_TRUE(read[2].empty());
    EXPECT_EQ(read[3].size(), 2u);
    const std::vector<Stroke> strokes = {{{0.125f, 0.5f}, {0.2f, 0.4375f}, {0.3f, 0.4f}}, {}};
    // An empty stroke is written as a bare newline, which the reader skips; that is why two
    // strokes saved below come back as one.
    EXPECT_EQ(strokes_text(strokes), "0.1250,0.5000 0.2000,0.4375 0.3000,0.4000\n\n");

    doc_test::Real_Documents set;  // a state folder of the test's own
    const std::string path = signature_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(signature_load().empty()) << "no file: an empty pad";
    signature_save(strokes, true);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto again = signature_load();
    ASSERT_EQ(again.size(), 1u) << "the empty stroke's line is skipped when read";
    // Exact equality holds because these coordinates need no more than the four decimals written.
    EXPECT_EQ(again[0], strokes[0]);
    signature_save(strokes, false);
    EXPECT_FALSE(fs::exists(path)) << "not kept: the file goes";
}

TEST(Drawn_Signature, PicturesAndTheirInk) {
    // Points spanning exactly 3 by 1 units.
    const std::vector<Stroke> strokes = {{{0, 0}, {3, 1}}, {{0, 1}}};
    const auto placed = signature_picture(strokes, placed_width);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->width, 680);
    EXPECT_EQ(placed->height, 233);
    const auto inside = signature_picture(strokes, inside_width);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->width, 600);
    EXPECT_EQ(inside->height, 206);
    EXPECT_FALSE(signature_picture({}, placed_width));
    EXPECT_FALSE(signature_picture(std::vector<Stroke>{{}}, placed_width));
    // Ink everywhere, the drawing in the alpha: the line's middle covered, a far corner clear,
    // and the one-point stroke a round dot at the bottom-left.
    for (std::size_t i = 0; i < placed->rgba.size(); i += 4)
        ASSERT_EQ((std::array{placed->rgba[i], placed->rgba[i + 1], placed->rgba[i + 2]}), ink);
    // The picture's width covers the drawing's 3 units and one stroke_width of margin at each
    // side. The drawing starts at 0 both ways and the scale is the same down as across, so px
    // serves x and y alike.
    const float scale = 680.0f / (3 + 2 * stroke_width);
    auto px = [&](float u) { return int((u + stroke_width) * scale); };
    EXPECT_EQ(alpha_at(*placed, px(1.5f), px(0.5f)), 255);
    // At x = 2.9 the line has come down to about y = 0.97, far from this point near the top.
    EXPECT_EQ(alpha_at(*placed, px(2.9f), px(0.05f)), 0);
    EXPECT_EQ(alpha_at(*placed, px(0), px(1)), 255);
    const int r = int(stroke_width / 2 * scale);
    EXPECT_GT(alpha_at(*placed, px(0) + r - 2, px(1)), 0);
    EXPECT_EQ(alpha_at(*placed, px(0) + r + 3, px(1) - r - 3), 0) << "round, not square";

    // The pad's picture: the same drawing at its pixel scale.
    std::vector<std::uint8_t> pad(480 * 160 * 4);
    // Here 160 pixels make one unit and there is no margin, so the line's middle (1.5, 0.5) falls
    // on pixel (240, 80).
    strokes_raster(strokes, pad, 480, 160, 160, {0, 0});
    EXPECT_EQ(pad[(80 * 480 + 240) * 4 + 3], 255);
    EXPECT_EQ(pad[(10 * 480 + 400) * 4 + 3], 0);
}

TEST(Drawn_Signature, PlacedAsAStamp) {
    doc_test::Real_Documents set;
    const fs::path pdf = set.copy("pages.pdf", "stamped.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    const std::vector<Stroke> strokes = {{{0, 0}, {3, 1}}};
    EXPECT_FALSE(stamp_request({}, 0, {40, 50}));
    const auto request = stamp_request(strokes, 0, {40, 50});
    ASSERT_TRUE(request);
    // The stamp is a quarter of the 680 by 233 picture, 170 by 58.25, with its top left corner at
    // the point given: 40 + 170 = 210 and 50 + 58.25 = 108.25.
    EXPECT_EQ((*request)[2], "40.00,50.00,210.00,108.25");
    ASSERT_EQ(helper_ask(s.doc->helper, {(*request)[0], (*request)[1], (*request)[2], (*request)[3]}).status, 0u);
    const Answer saved = helper_ask(s.doc->helper, {"save"});
    ASSERT_EQ(saved.status, 0u);
    const fs::path out = set.dir.path / "saved.pdf";
    pdfhelper::test::write_file(out, saved.body.text());
    const std::string json = testkit::run({"qpdf", "--json", out.string()}).output;
    const std::size_t stamp = json.find("\"/Subtype\": \"/Stamp\"");
    ASSERT_NE(stamp, std::string::npos) << json.substr(0, 2000);
    // Its rectangle, in PDF space: the first page is 300 points high.
    const std::size_t obj = json.rfind("\"obj:", stamp);
    // Cuts out the one object holding the stamp, from the key before it to the next. If it is the
    // last object, find gives npos and substr stops at the end of the text.
    const std::string annot = json.substr(obj, json.find("\"obj:", stamp) - obj);
    EXPECT_NE(annot.find("\"/Rect\": [\n"), std::string::npos) << annot;
    // The request measures down from the page's top and PDF up from its bottom, so the heights
    // turn over: 300 - 108.25 = 191.75 and 300 - 50 = 250.
    for (const char* v : {"40", "191.75", "210", "250"}) EXPECT_NE(annot.find(v), std::string::npos) << v << annot;
}
