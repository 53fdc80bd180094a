/*
 * Checks how a text engine turns a family name into faces and laid-out text, and how it follows
 * the families a theme names. The fixture sets up a folder of two static and two variable font
 * files before it starts the engine. text_family turns a name into an id, the id leads to a record
 * with one face per style, and family_stack and text_lines draw their fonts from that record. One
 * test lets the scan run in the background and must call fonts_take before the name resolves;
 * another fills the index by hand to check how styles are listed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ostel/parse/font.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/testing/font_folder.hpp"
#include "veska/tree/tree.hpp"

using namespace veska;
namespace fs = std::filesystem;

namespace {

// The wake callback has nothing to do here, because the test that passes it polls the scanner's
// done flag itself.
void no_wake(void*) {}

struct Families : ::testing::Test {
    veska_test::Font_Folder folder{"families", {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf",
                                                "inter-vf/InterVariable.ttf", "inter-vf/InterVariable-Italic.ttf"}};
    // Bound to a member of folder, so folder has to stay declared above it.
    fs::path& root = folder.root;
    Text_Engine e;
    void SetUp() override { ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource())); }
    void TearDown() override { text_engine_destroy(e); }
    // Ids count from 1 and 0 stands for no family, so id 1 is families[0]. Passing 0 would index
    // far out of range.
    const Font_Family& fam(Family_Id id) { return e.families[id - 1]; }
    ostel::Font* face(Family_Id id, Family_Face s) { return fam(id).faces[static_cast<std::size_t>(s)]; }
};

}  // namespace

TEST_F(Families, StaticRegularAndBold) {
    // The lookup ignores case: this spelling and the one two lines down must give the same id, and
    // the record keeps the name as the font spells it.
    Family_Id id = text_family(e, "dejavu sans");
    ASSERT_GT(id, 0);
    EXPECT_EQ(text_family(e, "DejaVu Sans"), id);
    ASSERT_TRUE(fam(id).ok);
    EXPECT_EQ(fam(id).name, "DejaVu Sans");
    ostel::Font* reg = face(id, Family_Face::Regular);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(face(id, Family_Face::Medium), reg);  // 90 against 80: shares the Regular font
    EXPECT_NE(face(id, Family_Face::Bold), reg);
    for (Family_Face s : {Family_Face::Italic, Family_Face::Medium_Italic, Family_Face::Bold_Italic})
        EXPECT_EQ(face(id, s), nullptr);
    EXPECT_EQ(fam(id).blobs.size(), 2u);  // each file read once
    // The family has no italic face, so a semibold italic request falls back to Regular, not to
    // Bold. The UI and Emoji slot fonts follow it for characters the family lacks.
    auto st = family_stack(e, id, Font_Weight::Semibold, true);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0], reg);
    EXPECT_EQ(st[1], e.fonts[static_cast<std::size_t>(Font_Slot::UI)]);
    EXPECT_EQ(st[2], e.fonts[static_cast<std::size_t>(Font_Slot::Emoji)]);
    EXPECT_EQ(family_stack(e, id, Font_Weight::Semibold, false)[0], face(id, Family_Face::Bold));
    // Built-in slot fonts hold the ids 1 to font_slot_count, so a family's font must be numbered
    // above them.
    EXPECT_GT(face_id(e, reg), font_slot_count);
    // Text in the family is laid out with its faces.
    auto lines = text_lines(e, "Hello", Font_Weight::Regular, false, 0, 14, 0, false, false, id, false);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].glyphs[0].font, reg);
    // An empty name is no family at all and gets id 0, unlike an unknown name, which gets a real
    // id with ok false. Ids without a record give an empty stack.
    EXPECT_EQ(text_family(e, ""), 0);
    EXPECT_TRUE(family_stack(e, 0, Font_Weight::Regular, false).empty());
    EXPECT_TRUE(family_stack(e, 99, Font_Weight::Regular, false).empty());
}

TEST_F(Families, VariableFacesAreSetToEachStyle) {
    Family_Id id = text_family(e, "Inter Variable");
    // The variable font may be listed under either name, so the second is tried when the first
    // does not load.
    if (!fam(id).ok) id = text_family(e, "Inter");
    ASSERT_TRUE(fam(id).ok);
    ostel::Font* reg = face(id, Family_Face::Regular);
    ostel::Font* bold = face(id, Family_Face::Bold);
    ostel::Font* it = face(id, Family_Face::Italic);
    ASSERT_TRUE(reg && bold && it);
    EXPECT_NE(reg, bold);  // one file, two settings
    EXPECT_NE(reg, it);
    EXPECT_EQ(fam(id).blobs.size(), 2u);
    // Advance width of one unwrapped line at size 20; it grows with weight only if each weight is
    // really set on its own instance.
    auto width = [&](Font_Weight w) {
        return text_lines(e, "Hamburgefonts", w, false, 0, 20, 0, false, false, id, false)[0].width;
    };
    EXPECT_GT(width(Font_Weight::Semibold), width(Font_Weight::Medium));
    EXPECT_GT(width(Font_Weight::Medium), width(Font_Weight::Regular));
}

TEST_F(Families, UnknownFamilyFailsAndOneFoundLaterIsTakenAfterTheScan) {
    Family_Id missing = text_family(e, "No Such Family");
    ASSERT_GT(missing, 0);
    EXPECT_FALSE(fam(missing).ok);
    EXPECT_FALSE(fam(missing).pending);  // built inline without a loop: it is really missing
    text_engine_destroy(e);
    // A second engine is needed because the first has already built its index inline, which would
    // leave nothing pending.
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    fonts_start(e, no_wake, nullptr);
    fs::remove_all(root / "cache");
    // Set by hand in place of a theme, so that fonts_take has a family name to resolve again.
    e.ui_name = "DejaVu Sans";
    Family_Id early = text_family(e, "DejaVu Sans");  // before the first scan finished
    EXPECT_FALSE(fam(early).ok);
    EXPECT_TRUE(fam(early).pending);
    // The deadline turns a scan that never finishes into a failure at fonts_take instead of a test
    // that hangs.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!e.font_scanner.done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(fonts_take(e));
    Family_Id now = text_family(e, "dejavu sans");
    // The early id belongs to the record that failed, so callers must ask for the name again after
    // fonts_take rather than keep the old id.
    EXPECT_NE(now, early);
    EXPECT_TRUE(fam(now).ok);
    EXPECT_EQ(e.ui_family, now);  // the theme's family followed
    // Descent is negative below the baseline, so subtracting it adds to the height.
    EXPECT_FLOAT_EQ(text_line_height(e, false, 0, 10),
                    10 * (face(now, Family_Face::Regular)->ascent - face(now, Family_Face::Regular)->descent +
                          face(now, Family_Face::Regular)->line_gap) /
                        face(now, Family_Face::Regular)->units_per_em);
}

TEST_F(Families, FaceStylesOfAFamily) {
    Ui ui;
    std::pmr::vector<Face_Style> out;
    EXPECT_FALSE(font_faces(ui.tree, "DejaVu Sans", out));  // no engine
    text_engine_attach(ui.tree, e);
    Font_Index& ix = e.font_index;
    // The index is filled by hand from here on, so the listing is tested without depending on
    // which fonts are installed.
    font_index_reset(ix, std::pmr::get_default_resource());
    auto add = [&](std::int64_t w, bool italic, bool variable) {
        Font_Face_File f{std::pmr::string("/x.ttf")};
        f.weight = w, f.italic = italic, f.variable = variable;
        // A static face covers just its own weight, so its range is {w, w}; a variable one gets
        // 100 to 900.
        f.weights = variable ? std::array<std::int64_t, 2>{100, 900} : std::array<std::int64_t, 2>{w, w};
        ix.families[std::pmr::string("Fam")].push_back(f);
    };
    add(400, true, false);
    add(700, false, false);
    add(400, false, true);
    add(400, false, false);
    add(400, false, false);  // an exact repeat
    font_index_names(ix);
    ix.built = true;
    ASSERT_TRUE(font_faces(ui.tree, "fam", out));
    ASSERT_EQ(out.size(), 4u);
    // Upright faces come before italic ones, then lighter before heavier, then static before
    // variable. That is why the italic 400 lands last, behind the upright 700, and five added
    // faces leave four entries.
    EXPECT_EQ(out[0], (Face_Style{400, {400, 400}, false, false}));
    EXPECT_EQ(out[1], (Face_Style{400, {100, 900}, false, true}));
    EXPECT_EQ(out[2].weight, 700);
    EXPECT_TRUE(out[3].italic);
    // An unknown family still counts as an answer once the index is built: the call succeeds and
    // empties what out held before.
    EXPECT_TRUE(font_faces(ui.tree, "Nothing", out));
    EXPECT_TRUE(out.empty());
}

TEST_F(Families, TheEngineFollowsTheFamiliesOfTheInstalledTheme) {
    Ui ui;
    Tree& t = ui.tree;
    text_engine_attach(t, e);
    Node n = node_new(t, Kind_Tag::Text, std::source_location::current(), "Hello");
    node_insert_before(t, t.root, n, no_node);
    // Reads the layout flag and clears it, so each call tells only what happened since the one
    // before.
    auto relaid = [&] {
        bool r = node_has(t, n, Node_Flag::Dirty_Layout);
        t.slot(node_slot(n)).clear(Node_Flag::Dirty_Layout);
        return r;
    };
    // Drops the flag left by inserting the node; otherwise the first check would pass without any
    // theme change.
    relaid();
    Theme th;
    th.font_family = "DejaVu Sans";
    // Spelled in another case on purpose: the role must end up with the same id as the UI family.
    th.type.title.family = "dejavu sans";
    tree_theme(t, th, {});
    Family_Id id = text_family(e, "DejaVu Sans");
    ASSERT_TRUE(fam(id).ok);
    EXPECT_EQ(e.ui_name, "DejaVu Sans");
    EXPECT_EQ(e.ui_family, id);
    EXPECT_EQ(e.role_family[static_cast<std::size_t>(Text_Role::Title)], id);
    EXPECT_EQ(e.role_family[static_cast<std::size_t>(Text_Role::Body)], 0);
    EXPECT_EQ(t.ui_family, id);  // the tree took in the new families
    EXPECT_TRUE(relaid());
    tree_theme(t, th, {});
    EXPECT_FALSE(relaid());  // the same families: only painted again
    th.mono_family = "No Such Family";
    tree_theme(t, th, {});
    EXPECT_EQ(e.mono_name, "No Such Family");
    EXPECT_EQ(e.mono_family, 0);
    EXPECT_FALSE(relaid());  // a family that is not there changes no text
    th.font_family.clear();
    tree_theme(t, th, {});
    EXPECT_EQ(e.ui_family, 0);
    EXPECT_EQ(t.ui_family, 0);
    EXPECT_TRUE(relaid());
}
