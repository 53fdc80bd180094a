// Font collections (.ttc) among the installed fonts: every face of one is listed, kept in
// the font cache with its place in the collection, and loaded on its own wherever the
// engine reads installed faces (families, per-character fallback).
#include <gtest/gtest.h>

#include <filesystem>

#include "ostel/parse/font.hpp"
#include "veska/testing/font_folder.hpp"
#include "veska/text/text_engine.hpp"

using namespace veska;
namespace fs = std::filesystem;

namespace {

struct Collections : ::testing::Test {
    veska_test::Font_Folder folder{"collections", {}};
    fs::path fonts() const { return folder.root / "data" / "fonts"; }
};

const std::pmr::vector<Font_Face_File>* faces_of(const Font_Index& ix, std::string_view family) {
    auto it = ix.families.find(family);
    return it == ix.families.end() ? nullptr : &it->second;
}

}  // namespace

TEST_F(Collections, EveryFaceIsListedAndKeptInTheCache) {
    veska_test::write_collection(fonts() / "sans.ttc",
                                 {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSerif.ttf"});
    Font_Index ix;
    font_index_build(ix, std::pmr::get_default_resource(), nullptr);
    ASSERT_TRUE(ix.built);
    const auto* sans = faces_of(ix, "DejaVu Sans");
    const auto* serif = faces_of(ix, "DejaVu Serif");
    ASSERT_TRUE(sans && serif);
    ASSERT_EQ(sans->size(), 2u);
    EXPECT_EQ((*sans)[0].face, 0);
    EXPECT_EQ((*sans)[1].face, 1);
    EXPECT_EQ((*sans)[1].weight, 700);
    ASSERT_EQ(serif->size(), 1u);
    EXPECT_EQ((*serif)[0].face, 2);
    // The cache file brings back every face with its place.
    Font_Index back;
    ASSERT_TRUE(font_cache_parse(font_cache_text(ix), back, std::pmr::get_default_resource()));
    EXPECT_EQ(back.families, ix.families);
    font_index_destroy(ix);
    font_index_destroy(back);
}

TEST_F(Collections, FamiliesAndFallbackLoadTheirFaceOfACollection) {
    veska_test::write_collection(fonts() / "pair.ttc", {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf"});
    veska_test::write_collection(fonts() / "scripts.ttc",
                                 {"dejavu/DejaVuSerif.ttf", "noto/NotoSansDevanagari-Regular.ttf"});
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    const Family_Id id = text_family(e, "DejaVu Sans");
    ASSERT_GT(id, 0);
    const Font_Family& fam = e.families[id - 1];
    ASSERT_TRUE(fam.ok);
    const ostel::Font* regular = fam.faces[std::size_t(Family_Face::Regular)];
    const ostel::Font* bold = fam.faces[std::size_t(Family_Face::Bold)];
    ASSERT_TRUE(regular && bold);
    EXPECT_NE(regular, bold);
    // Each face cut out of the collection on its own: the bold one is the bold font.
    const auto bold_file = veska_test::file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    auto alone = ostel::font_load(bold_file);
    ASSERT_TRUE(alone);
    EXPECT_EQ(bold->num_glyphs, alone->num_glyphs);
    EXPECT_EQ(bold->ascent, alone->ascent);
    ostel::font_destroy(&*alone);
    EXPECT_EQ(fam.blobs.size(), 2u);

    // The second face of the other collection answers for Devanagari.
    const ostel::Font* deva = fallback_for(e, 0x0915);
    ASSERT_NE(deva, nullptr);
    EXPECT_NE(ostel::font_glyph_index(*deva, 0x0915), 0);
    text_engine_destroy(e);
}
