// Theme icons on the UI side: one request per picture, stand-ins while loading, the
// colour variants, theme switches, fallbacks, and the node that shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "testkit/testkit.hpp"
#include "veska/draw/draw.hpp"
#include "veska/icons/tests/icon_files.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"

using namespace veska;

namespace {

struct Icons : ::testing::Test {
    Text_Engine e;
    std::unique_ptr<Ui> ui = std::make_unique<Ui>();
    Tree& t = ui->tree;
    Icon_Loader* loader = nullptr;

    void SetUp() override {
        ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
        text_engine_attach(t, e);
        loader = &e.theme_icons->loader;
    }
    void TearDown() override {
        ui.reset();
        text_engine_destroy(e);
    }
    std::size_t queued() {
        std::lock_guard lock(loader->mu);
        return loader->requests.size();
    }
    // Answers every queued request as the loader would: found pictures of their px.
    void answer(bool found = true, bool mask = true, bool recolored = false) {
        std::lock_guard lock(loader->mu);
        for (Icon_Request& r : loader->requests) {
            Icon_Result res{.key = r.key, .px = r.px, .rgb = r.rgb, .found = found, .mask = mask,
                            .recolored = recolored, .generation = r.generation};
            if (found) res.pixels.assign(std::size_t(r.px) * std::size_t(r.px) * (mask ? 1 : 4), 200);
            loader->results.push_back(std::move(res));
            loader->news = true;
        }
        loader->requests.clear();
    }
    Theme_Icon_Answer ask(std::string_view name, int px, Color color = {1, 1, 1, 1}) {
        Draw_Theme_Icon cmd{.rect = {0, 0, float(px), float(px)}, .name = name, .color = color};
        return theme_icon_slot(e, t, cmd, px, 1, px);
    }
    std::vector<gpu::Cmd> draw(std::vector<Draw_Cmd> cmds, float scale = 1) {
        std::vector<gpu::Cmd> out;
        render_draw(t, cmds, nullptr, out, {}, scale);
        return out;
    }
};

}  // namespace

TEST_F(Icons, KeysHoldNameFolderSizeAndColour) {
    using namespace std::string_literals;
    EXPECT_EQ(theme_icon_key("folder", "", 32), "folder\0\0"s "32");
    EXPECT_EQ(theme_icon_variant_key(theme_icon_key("a", "d", 8), {255, 0, 16}), "a\0d\0"s "8\0ff0010"s);
    EXPECT_EQ(theme_icon_family_key(theme_icon_key("a", "d", 8)), "a\0d"s);
    EXPECT_EQ(theme_icon_family_key("plain"), "plain");
    EXPECT_EQ(theme_icon_rgb({1, 0, 0.2158605f, 1}), (std::array<std::uint8_t, 3>{255, 0, 128}));
}

TEST_F(Icons, OneRequestPerPictureThenItsSlot) {
    for (int i = 0; i < 3; ++i) {
        auto a = ask("folder", 32);
        EXPECT_FALSE(a.ok);
        EXPECT_FALSE(a.missing);
    }
    ASSERT_EQ(queued(), 1u);
    answer();
    EXPECT_TRUE(theme_icons_take(&e));
    auto a = ask("folder", 32);
    ASSERT_TRUE(a.ok);
    EXPECT_FALSE(a.is_colour);
    EXPECT_EQ(a.slot.px_size[0], 32);
    EXPECT_FALSE(theme_icons_take(&e));  // nothing new
}

TEST_F(Icons, OtherSizesStandInWhileLoading) {
    auto load = [&](std::string_view name, int px) {
        ask(name, px);
        answer();
        theme_icons_take(&e);
    };
    auto lent = [&](std::string_view name, int px) {
        return int(theme_icon_stand_in(e, theme_icon_key(name, "", px), px, {255, 255, 255}).slot.px_size[0]);
    };
    load("disk", 32);
    EXPECT_EQ(lent("disk", 24), 32);
    EXPECT_EQ(lent("disk", 48), 32);
    load("disk", 16);
    EXPECT_EQ(lent("disk", 24), 32);  // at or above wins
    EXPECT_EQ(lent("disk", 48), 32);  // below only: the larger
    EXPECT_EQ(lent("disk", 12), 16);  // of those above, the smaller
    load("solo", 16);
    EXPECT_EQ(lent("solo", 48), 16);
    // The first draw of a size not loaded yet is drawn from the stand-in.
    auto a = ask("disk", 40);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.slot.px_size[0], 32);
}

TEST_F(Icons, RecolouredPicturesKeepOnePerColour) {
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    ask("tinted", 16, red);
    answer(true, false, true);
    theme_icons_take(&e);
    EXPECT_TRUE(ask("tinted", 16, red).is_colour);
    // Another colour: its own request; meanwhile the red picture is lent in the second pass.
    auto lent = ask("tinted", 16, blue);
    EXPECT_TRUE(lent.ok);
    EXPECT_EQ(queued(), 1u);
    answer(true, false, true);
    theme_icons_take(&e);
    const auto& icons = e.theme_icons->cache.icons;
    EXPECT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons.at(theme_icon_key("tinted", "", 16)).state, Theme_Icon_State::Recolour);
    EXPECT_EQ(icons.at(theme_icon_variant_key(theme_icon_key("tinted", "", 16), theme_icon_rgb(red))).state,
              Theme_Icon_State::Colour);
    EXPECT_EQ(icons.at(theme_icon_variant_key(theme_icon_key("tinted", "", 16), theme_icon_rgb(blue))).state,
              Theme_Icon_State::Colour);
}

TEST_F(Icons, AMissingIconIsMissingAtEverySizeAndNotAskedAgain) {
    ask("gone", 16);
    answer(false);
    EXPECT_TRUE(theme_icons_take(&e));
    EXPECT_TRUE(ask("gone", 16).missing);
    auto other = ask("gone", 32);
    EXPECT_TRUE(other.missing);  // the family is missing
    EXPECT_EQ(queued(), 1u);     // still asked once for that size
    answer();
    theme_icons_take(&e);
    EXPECT_EQ(queued(), 0u);
    ask("gone", 16);
    EXPECT_EQ(queued(), 0u);
    // Too large for an atlas page: only that size is missing.
    ask("huge", 2048);
    answer();
    theme_icons_take(&e);
    EXPECT_TRUE(ask("huge", 2048).missing);
    ask("huge", 16);
    answer();
    theme_icons_take(&e);
    EXPECT_TRUE(ask("huge", 16).ok);
}

TEST_F(Icons, AThemeSwitchLendsTheOldPicturesAndDropsStaleResults) {
    ask("folder", 32);
    answer();
    theme_icons_take(&e);
    ask("late", 32);  // in flight while the theme changes
    {
        std::lock_guard lock(loader->mu);
        Icon_Request r = loader->requests.front();
        loader->requests.clear();
        loader->results.push_back({.key = r.key, .pixels = std::vector<std::uint8_t>(32 * 32, 9), .px = 32,
                                   .found = true, .mask = true, .generation = r.generation});
        loader->news = true;
    }
    EXPECT_TRUE(theme_icons_use(&e, "Other"));
    EXPECT_FALSE(theme_icons_use(&e, "Other"));
    EXPECT_TRUE(e.theme_icons->cache.icons.empty());
    EXPECT_FALSE(theme_icons_take(&e));  // the old generation's result is dropped
    auto lent = ask("folder", 32);
    EXPECT_TRUE(lent.ok);  // the previous theme's picture meanwhile
    EXPECT_TRUE(e.theme_icons->cache.stale.contains(std::string(theme_icon_family_key(theme_icon_key("folder", "", 32)))));
    answer(false);  // the new theme has no such icon
    theme_icons_take(&e);
    EXPECT_TRUE(ask("folder", 32).missing);
    EXPECT_TRUE(e.theme_icons->cache.stale.empty());
}

TEST_F(Icons, AnAtlasEmptiedBeforeTheResultsArriveDropsThem) {
    ask("folder", 32);
    ask("disk", 32);
    answer();
    ++e.atlas_resets;  // text filled the atlas and emptied it since icons last looked
    EXPECT_TRUE(theme_icons_take(&e));  // the icons must be drawn again
    EXPECT_TRUE(e.theme_icons->cache.icons.empty());  // nothing kept with slots from before
    auto a = ask("folder", 32);  // asked again, afresh
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(queued(), 1u);
    answer();
    EXPECT_TRUE(theme_icons_take(&e));
    EXPECT_TRUE(ask("folder", 32).ok);
}

TEST_F(Icons, DrawingCentresSnapsAndFallsBack) {
    ask("app", 40);
    answer();
    theme_icons_take(&e);
    // A 32 × 20 rectangle at scale 2: px 40, centred horizontally in the 64 × 40 area.
    auto out = draw({Draw_Theme_Icon{.rect = {0, 0, 32, 20}, .name = "app", .color = {1, 1, 1, 1}}}, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<gpu::Glyph>(out[0]).rect, (gpu::Vec4{12, 0, 40, 40}));
    // A stand-in of another size is sampled half a texel inside.
    out = draw({Draw_Theme_Icon{.rect = {0, 0, 30, 30}, .name = "app", .color = {1, 1, 1, 1}}});
    ASSERT_EQ(out.size(), 1u);
    auto slot = ask("app", 40).slot;
    EXPECT_GT(std::get<gpu::Glyph>(out[0]).uv[0], slot.uv_rect[0]);
    // Masks get the glow beneath; a missing icon with a fallback draws the built-in one.
    out = draw({Draw_Glow_Push{{.color = {1, 1, 1, 1}, .radius = 2}},
                Draw_Theme_Icon{.rect = {0, 0, 40, 40}, .name = "app", .color = {1, 1, 1, 1}}, Draw_Glow_Pop{}});
    EXPECT_EQ(out.size(), 2u);
    ask("nope", 40);
    answer(false);
    theme_icons_take(&e);
    out = draw({Draw_Theme_Icon{.rect = {0, 0, 40, 40}, .name = "nope", .color = {1, 1, 1, 1}, .fallback = Icon::Star}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<gpu::Glyph>(out[0]).rect, (gpu::Vec4{8, 8, 24, 24}));  // at most 24, centred
    // Without a fallback: the generic application icon, then the built-in window.
    draw({Draw_Theme_Icon{.rect = {0, 0, 40, 40}, .name = "nope", .color = {1, 1, 1, 1}}});
    {
        std::lock_guard lock(loader->mu);
        ASSERT_EQ(loader->requests.size(), 1u);
        EXPECT_EQ(loader->requests[0].name, "application-x-executable");
    }
    answer(false);
    theme_icons_take(&e);
    out = draw({Draw_Theme_Icon{.rect = {0, 0, 40, 40}, .name = "nope", .color = {1, 1, 1, 1}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(e.draw.icons.contains(Icon_Key{std::uint16_t(Icon::App_Window), 24}));
    // Nothing for sizes outside 1..512, transparent colours and empty names.
    EXPECT_TRUE(draw({Draw_Theme_Icon{.rect = {0, 0, 600, 600}, .name = "app", .color = {1, 1, 1, 1}}}).empty());
    EXPECT_TRUE(draw({Draw_Theme_Icon{.rect = {0, 0, 40, 40}, .name = "app", .color = {1, 1, 1, 0}}}).empty());
    EXPECT_TRUE(draw({Draw_Theme_Icon{.rect = {0, 0, 40, 40}, .name = "", .color = {1, 1, 1, 1}}}).empty());
}

TEST_F(Icons, LookupsUseTheNextWholeScale) {
    draw({Draw_Theme_Icon{.rect = {0, 0, 16, 16}, .name = "x", .color = {1, 1, 1, 1}}}, 1.5f);
    std::lock_guard lock(loader->mu);
    ASSERT_EQ(loader->requests.size(), 1u);
    EXPECT_EQ(loader->requests[0].size, 16);
    EXPECT_EQ(loader->requests[0].scale, 2);
    EXPECT_EQ(loader->requests[0].px, 24);
}

TEST_F(Icons, TheNodeIsASquareInTheThemesInkAndDimsOnceWhenDisabled) {
    build_begin(*ui);
    Node n = theme_icon(*ui, "folder", 0, {}, Icon::Folder);
    build_finish(*ui);
    Node outer = t.root;
    Node_Data* d = node_get(t, n);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->custom(), nullptr);
    EXPECT_EQ(d->custom()->size, (Vec2{16, 16}));
    EXPECT_EQ(d->style.fg, t.theme.color.on_surface);
    EXPECT_EQ(t.theme_icon_uses.find(n)->fallback, Icon::Folder);
    node_get(t, outer)->set(Node_Flag::Disabled);
    Layer out;
    paint_theme_icon(t, n, *node_get(t, n), out);
    ASSERT_EQ(out.cmds.size(), 1u);
    const auto& cmd = std::get<Draw_Theme_Icon>(out.cmds[0]);
    EXPECT_EQ(cmd.name, "folder");
    EXPECT_FLOAT_EQ(cmd.color[3], t.theme.color.on_surface[3] * t.theme.state.disabled_alpha);
}

// The real loader thread: nothing at first, the picture once its result is taken, and a
// theme switch while a request is out drops its result.
TEST_F(Icons, TheLoaderThreadHandsPicturesOver) {
    testkit::Temp_Dir tmp;
    Image img;
    img.width = img.height = 8;
    img.pixels.assign(8 * 8 * 4, 255);
    auto png = image_encode_png(img);
    ASSERT_TRUE(png);
    const auto path = (tmp.path / "dot.png").string();
    icon_files::write(path, *png);
    icon_loader_start(*loader, nullptr, nullptr);
    const Draw_Cmd cmd = Draw_Theme_Icon{.rect = {0, 0, 16, 16}, .name = path, .color = {1, 1, 1, 1}};
    EXPECT_TRUE(draw({cmd}).empty());  // a placeholder: nothing yet
    ASSERT_TRUE(testkit::wait_for([&] { return theme_icons_take(&e); }, std::chrono::seconds(30)));
    auto out = draw({cmd});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<gpu::Glyph>(out[0]).rect, (gpu::Vec4{0, 0, 16, 16}));

    const Draw_Cmd other = Draw_Theme_Icon{.rect = {0, 0, 20, 20}, .name = path, .color = {1, 1, 1, 1}};
    draw({other});
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            std::lock_guard lock(loader->mu);
            return !loader->results.empty();
        },
        std::chrono::seconds(30)));
    theme_icons_use(&e, "Switched");
    EXPECT_FALSE(theme_icons_take(&e));
    EXPECT_TRUE(e.theme_icons->cache.icons.empty());
}
