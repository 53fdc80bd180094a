// Declared surfaces reconciled with the open ones over a recording backend: fallbacks,
// duplicate tags, changes by member, the lock and screen rules, screens and activations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "veska/run/runtime.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/chrome.hpp"
#include "veska/widgets/widgets.hpp"

using namespace veska;
namespace pf = platform;

namespace {

// What the tests read of a create call. The texts are copied into strings of their own, so they
// can be checked long after the call has returned.
struct Made {
    pf::Surface_Kind kind{};
    std::string title, output, token;
    pf::Vec2 size{};
    bool transparent = false, decorations = false;
    pf::Backdrop backdrop{};
    std::int32_t exclusive = 0;
};

// A backend that counts and records. Its callbacks capture nothing and find their Rec through
// b.data, which points at this object, so a Rec must stay where it was constructed.
struct Rec {
    pf::Backend b;
    std::vector<Made> made;
    std::vector<pf::Output> outs;
    int destroyed = 0, titles = 0, layers = 0, fullscreens = 0, activations = 0;
    std::vector<pf::Vec2> sizes;
    // Editing this list and calling sync again stands for an application that declares something
    // new on its next turn.
    std::vector<Surface_Desc> decl;  // what the application declares this turn
    // Numbers start at 1 for each Rec, so the surface numbers in the expected messages follow the
    // order of opening.
    std::uint32_t next = 0;
    Rec(bool with_outputs = false) {
        b.data = this;
        b.surface_create = [](pf::Backend& b, const pf::Surface_Desc& d) {
            auto& r = *static_cast<Rec*>(b.data);
            r.made.push_back({d.kind, std::string(d.title), std::string(d.output), std::string(d.applet_token), d.size,
                              d.transparent, d.client_decorations, d.backdrop, d.layer.exclusive_zone});
            return pf::Surface(++r.next);
        };
        b.surface_destroy = [](pf::Backend& b, pf::Surface) { static_cast<Rec*>(b.data)->destroyed++; };
        b.surface_set_title = [](pf::Backend& b, pf::Surface, std::string_view) { static_cast<Rec*>(b.data)->titles++; };
        b.surface_set_size = [](pf::Backend& b, pf::Surface, pf::Vec2 s) { static_cast<Rec*>(b.data)->sizes.push_back(s); };
        b.surface_set_layer = [](pf::Backend& b, pf::Surface, const pf::Layer_Placement&, pf::Vec2) {
            static_cast<Rec*>(b.data)->layers++;
            // Reports that the new placement was accepted, so the surface can stay open.
            return true;
        };
        b.surface_activate = [](pf::Backend& b, pf::Surface, std::string_view) {
            static_cast<Rec*>(b.data)->activations++;
        };
        // Without this operation the runtime has no list of screens to learn from; only the tests
        // about screens ask for it.
        if (with_outputs)
            b.outputs = [](pf::Backend& b) -> std::span<const pf::Output> { return static_cast<Rec*>(b.data)->outs; };
    }
};

struct Fixture {
    Rec rec;
    App_Core app;
    Runtime rt;
    explicit Fixture(bool declares = true, bool with_outputs = false) : rec(with_outputs) {
        app.title = "app";
        app.user = &rec;
        // Left unset, the application declares nothing itself and the runtime makes its default
        // window.
        if (declares)
            app.surfaces = [](void* u, std::vector<Surface_Desc>& out) { out = static_cast<Rec*>(u)->decl; };
        rt.app = &app;
        rt.backend = &rec.b;
    }
    // Surfaces are closed while rec is still alive, because each close calls surface_destroy,
    // which counts in it. Closing the last one first keeps the remaining indices valid.
    ~Fixture() {
        while (!rt.surfaces.empty()) surface_close(rt, rt.surfaces.size() - 1);
    }
    // One turn's reconciliation, with what it printed.
    std::string sync(bool* result = nullptr) {
        // All that is printed during the sync is returned, so comparing with an empty string also
        // proves that a turn was silent. The optional result is false once nothing is open or held
        // back, and the application can end.
        testing::internal::CaptureStderr();
        bool r = sync_surfaces(rt);
        if (result) *result = r;
        return testing::internal::GetCapturedStderr();
    }
};

Surface_Desc window(std::uint64_t tag, std::string title = "w") {
    Surface_Desc d;
    d.tag = tag;
    d.title = std::move(title);
    return d;
}

// Counts how often the text occurs, which tells a message given once from one given every turn
// when several turns are joined.
int count(const std::string& text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Surfaces, WithoutASurfacesProcTheAppGetsOneWindowOfTagZero) {
    struct Case {
        pf::Vec2 app_size, opened;
    };
    // The 800 × 600 default replaces a size only when both sides are zero: {0, 500} is passed on
    // as it is.
    for (const Case& c : {Case{{0, 0}, {800, 600}}, Case{{0, 500}, {0, 500}}, Case{{300, 200}, {300, 200}}}) {
        Fixture f(false);
        f.app.size = c.app_size;
        f.app.title = "Notes";
        EXPECT_EQ(f.sync(), "");
        ASSERT_EQ(f.rec.made.size(), 1u);
        EXPECT_EQ(f.rec.made[0].size, c.opened);
        EXPECT_EQ(f.rec.made[0].title, "Notes");
        EXPECT_EQ(f.rt.surfaces[0]->desc.tag, 0u);
    }
}

// The default window is made from the app's fixed fields: once open, the syncs after each
// update leave its declaration as it is (a marker put in it stays), and make it again only
// while a lock could hold it back. Nothing is opened, closed or retitled meanwhile.
TEST(Surfaces, TheOpenDefaultWindowIsNotDeclaredAgainUntilALock) {
    Fixture f(false);
    f.app.title = "Notes";
    EXPECT_EQ(f.sync(), "");
    ASSERT_EQ(f.rt.surfaces.size(), 1u);
    ASSERT_EQ(f.rt.surface_descs.size(), 1u);
    // Overwrites the stored declaration and not the open window, so any sync that declares the
    // window again would wipe it out.
    f.rt.surface_descs[0].title = "marker";
    bool open = false;
    for (int i = 0; i < 100; ++i) f.sync(&open);
    EXPECT_TRUE(open);
    EXPECT_EQ(f.rt.surface_descs[0].title, "marker");
    // A lock may hold surfaces back, so the declaration is made afresh and the marker gives way to
    // the app's title. The window already open stays open through it.
    f.rt.lock_state = 1;
    f.sync(&open);
    EXPECT_TRUE(open);
    EXPECT_EQ(f.rt.surface_descs[0].title, "Notes");
    f.rt.lock_state = 0;
    f.sync(&open);
    EXPECT_TRUE(open);
    EXPECT_EQ(f.rec.made.size(), 1u);
    EXPECT_EQ(f.rec.destroyed, 0);
    // The marker never reached the backend: had it been compared with the open window, a title
    // call would have been counted.
    EXPECT_EQ(f.rec.titles, 0);
    ASSERT_EQ(f.rt.surfaces.size(), 1u);
    EXPECT_EQ(f.rt.surfaces[0]->desc.title, "Notes");
}

TEST(Surfaces, ATagDeclaredTwiceOpensOneSurfaceAndSaysSoEveryTurn) {
    Fixture f;
    f.rec.decl = {window(7, "first"), window(7, "second"), window(8)};
    // The second turn finds tag 7 already open, and the double declaration must still be reported
    // and still be ignored.
    for (int turn = 0; turn < 2; ++turn) {
        std::string err = f.sync();
        EXPECT_EQ(count(err, "veska: surfaces: tag 7 declared twice; the second is ignored\n"), 1) << err;
    }
    ASSERT_EQ(f.rec.made.size(), 2u);
    EXPECT_EQ(f.rec.made[0].title, "first");
    // Had the second declaration been compared with the surface opened from the first, the change
    // from "first" to "second" would have been sent as a new title.
    EXPECT_EQ(f.rec.titles, 0);  // the ignored one changes nothing
}

TEST(Surfaces, ResolveFallsBackToWhatTheBackendCanDo) {
    using K = pf::Surface_Kind;
    using C = pf::Cap;
    // surface_resolve also looks for a token in this variable, so it is set here; otherwise the
    // environment the tests are run from could change the applet rows.
    setenv("TANVO_APPLET_TOKEN", "", 1);
    struct Case {
        const char* what;
        Surface_Desc d;
        pf::Caps caps;
        K kind;
        pf::Vec2 size;
        bool transparent, decorations;
        pf::Backdrop backdrop;
    };
    // A side of -1 asks to fill. As a layer, {-1, 30} opens at 64 × 30; without a layer shell {0,
    // -1} turns into an 800 × 600 window that draws its own decorations.
    auto layer = [](pf::Vec2 size) {
        Surface_Desc d;
        d.kind = K::Layer;
        d.size = size;
        return d;
    };
    // Transparency is declared off on purpose: in its slot the applet comes out transparent all
    // the same, while as a fallback window it keeps what was declared.
    auto applet = [](std::string token) {
        Surface_Desc d;
        d.kind = K::Applet;
        d.applet_token = std::move(token);
        d.transparent = false;
        return d;
    };
    auto glass = [](pf::Backdrop b) {
        Surface_Desc d;
        d.size = {400, 300};
        d.transparent = true;
        d.backdrop = b;
        return d;
    };
    // A bound of 0 is no bound. {2000, 50} with a minimum height of 100 and a maximum width of
    // 1000 becomes {1000, 100}; a fixed size passes through both untouched.
    auto bounded = [](bool fixed) {
        Surface_Desc d;
        d.size = {2000, 50};
        d.min_size = {0, 100};
        d.max_size = {1000, 0};
        d.fixed_size = fixed;
        return d;
    };
    // Each row pairs a wish with a set of capabilities. Backdrops fall back to None and not to
    // each other: Measure on a backend that offers only blur is not turned into Blur.
    const Case cases[] = {
        {"layer without layer shell", layer({0, -1}), {}, K::Window, {800, 600}, false, true, pf::Backdrop::None},
        {"layer with layer shell", layer({-1, 30}), {C::Layer_Shell}, K::Layer, {64, 30}, false, false,
         pf::Backdrop::None},
        {"applet without a token", applet(""), {C::Applets, C::Transparent}, K::Window, {240, 48}, false, false,
         pf::Backdrop::None},
        {"applet without applets", applet("t"), {C::Transparent}, K::Window, {240, 48}, false, false,
         pf::Backdrop::None},
        {"applet in its slot", applet("t"), {C::Applets, C::Transparent}, K::Applet, {0, 0}, true, false,
         pf::Backdrop::None},
        {"blur asked and offered", glass(pf::Backdrop::Blur), {C::Transparent, C::Backdrop_Blur}, K::Window,
         {400, 300}, true, false, pf::Backdrop::Blur},
        {"blur without transparency", glass(pf::Backdrop::Blur), {C::Backdrop_Blur}, K::Window, {400, 300}, false,
         false, pf::Backdrop::None},
        {"measure needs luminance", glass(pf::Backdrop::Measure), {C::Transparent, C::Backdrop_Blur}, K::Window,
         {400, 300}, true, false, pf::Backdrop::None},
        {"measure offered", glass(pf::Backdrop::Measure), {C::Transparent, C::Backdrop_Luminance}, K::Window,
         {400, 300}, true, false, pf::Backdrop::Measure},
        {"size bounds apply", bounded(false), {}, K::Window, {1000, 100}, false, false, pf::Backdrop::None},
        {"a fixed size keeps its size", bounded(true), {}, K::Window, {2000, 50}, false, false, pf::Backdrop::None},
    };
    // Every row checks all resolved members, so a fallback that changes one of them cannot quietly
    // disturb another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pf::Surface_Desc p = surface_resolve(c.d, c.caps, "id");
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.size, c.size);
        EXPECT_EQ(p.transparent, c.transparent);
        EXPECT_EQ(p.client_decorations, c.decorations);
        EXPECT_EQ(p.backdrop, c.backdrop);
        EXPECT_EQ(p.app_id, "id");
    }
    setenv("TANVO_APPLET_TOKEN", "from-env", 1);
    // The declaration brings no token, so the one from the environment is taken and the applet
    // kind is kept.
    pf::Surface_Desc p = surface_resolve(applet(""), {C::Applets}, "id");
    EXPECT_EQ(p.kind, K::Applet);
    EXPECT_EQ(p.applet_token, "from-env");
    unsetenv("TANVO_APPLET_TOKEN");

    Surface_Desc hidden = layer({-1, 40});
    // A surface that hides must not keep room reserved on the screen: its zone of 40 becomes 0,
    // and with hiding off the 40 is passed on.
    hidden.layer.exclusive_zone = 40;
    hidden.hide.mode = Hide_Mode::Always;
    EXPECT_EQ(surface_resolve(hidden, {C::Layer_Shell}, "id").layer.exclusive_zone, 0);
    hidden.hide.mode = Hide_Mode::Never;
    EXPECT_EQ(surface_resolve(hidden, {C::Layer_Shell}, "id").layer.exclusive_zone, 40);

    Surface_Desc lock;
    lock.kind = K::Lock;
    lock.output = "DP-1";
    lock.size = {10, 10};
    lock.transparent = true;
    p = surface_resolve(lock, {C::Transparent}, "id");
    EXPECT_EQ(p.kind, K::Lock);
    // A lock surface's screen goes into a member of its own. The declared size is dropped to {0,
    // 0} and transparency is refused although the backend offers it.
    EXPECT_EQ(p.lock_output, "DP-1");
    EXPECT_EQ(p.size, (pf::Vec2{0, 0}));
    EXPECT_FALSE(p.transparent);
}

TEST(Surfaces, ChangesAreAppliedByMemberAndUnchangeableOnesWarnedOnce) {
    Fixture f;
    // The declaration is edited in place from here on. Each step builds on the ones before it, and
    // the counters add up over the whole test.
    f.rec.decl = {window(1, "one")};
    EXPECT_EQ(f.sync(), "");
    ASSERT_EQ(f.rec.made.size(), 1u);

    f.rec.decl[0].title = "two";
    EXPECT_EQ(f.sync(), "");
    EXPECT_EQ(f.rec.titles, 1);
    EXPECT_TRUE(f.rec.sizes.empty());
    EXPECT_EQ(f.rec.made.size(), 1u);
    EXPECT_EQ(f.rec.destroyed, 0);
    EXPECT_EQ(f.sync(), "");  // unchanged: nothing sent
    EXPECT_EQ(f.rec.titles, 1);
    // The place shown is the readers' alone: it follows, and nothing goes to the backend.
    f.rec.decl[0].place = "/home/ada/Inside";
    EXPECT_EQ(f.sync(), "");
    EXPECT_EQ(f.rt.surfaces[0]->desc.place, "/home/ada/Inside");
    EXPECT_EQ(f.rec.titles, 1);
    EXPECT_EQ(f.rec.made.size(), 1u);

    // Two members fixed at opening change in one turn and are named together in one message.
    f.rec.decl[0].transparent = true;
    f.rec.decl[0].fixed_size = true;
    EXPECT_EQ(f.sync(),
              "veska: surface 1: .Transparent, .Resizable cannot change while it is open; give it a new tag to reopen "
              "it\n");
    // The declaration still differs from the open surface, but the warning was already given, so
    // this turn is silent.
    EXPECT_EQ(f.sync(), "");
    // The surface's own description must go on saying what is really open, not what was wished
    // for.
    EXPECT_FALSE(f.rt.surfaces[0]->desc.transparent);  // it keeps what it was opened with
    EXPECT_EQ(f.rec.made.size(), 1u);

    f.rec.decl[0].size = {500, 400};
    EXPECT_EQ(f.sync(), "");
    // One change of size makes two calls: the size itself, then {0, 0}, which lets go of it so
    // that the window is not held to 500 × 400.
    EXPECT_EQ(f.rec.sizes, (std::vector<pf::Vec2>{{500, 400}, {0, 0}}));  // asked, then released

    // Set by hand in place of a configure from the desktop. While it holds, a declared size would
    // fight the desktop's, so none is sent.
    f.rt.surfaces[0]->maximized = true;
    f.rec.decl[0].size = {600, 400};
    std::string said = "veska: surface 1: the desktop is sizing this window (maximised, full screen or tiled), so its "
                       "own size was not asked for\n";
    EXPECT_EQ(f.sync(), said);
    f.rec.decl[0].size = {700, 400};
    EXPECT_EQ(f.sync(), "");  // once per surface
    // Neither of the last two size changes reached the backend: the two entries are those of the
    // earlier request.
    EXPECT_EQ(f.rec.sizes.size(), 2u);

    f.rec.decl[0].fullscreen = true;  // no operation for it
    // Rec sets no callback for full screen, and a missing operation is reported instead of being
    // called.
    EXPECT_EQ(f.sync(), "veska: surface 1: this backend cannot ask for the whole screen\n");
}

TEST(Surfaces, AWindowSizeIsCappedByItsScreen) {
    Fixture f(true, true);
    f.rec.outs = {{.name = "A", .size = {1280, 720}}};
    // The runtime keeps its own list of screens. It has to be refreshed after each change of outs,
    // before the sync that depends on it.
    outputs_take(f.rt);
    f.rec.decl = {window(1)};
    f.sync();
    // The cap uses the screen the window is on. No event says so in this test, so it is set by
    // hand.
    f.rt.surfaces[0]->on_output = "A";
    f.rec.decl[0].size = {3000, 500};
    f.sync();
    ASSERT_FALSE(f.rec.sizes.empty());
    // Each side is capped for itself: the width 3000 becomes 1280, and the height 500 fits under
    // 720 and is kept.
    EXPECT_EQ(f.rec.sizes[0], (pf::Vec2{1280, 500}));
}

TEST(Surfaces, NothingDeclaredClosesEverySurface) {
    Fixture f;
    f.rec.decl = {window(1), window(2)};
    bool open = false;
    f.sync(&open);
    EXPECT_TRUE(open);
    // An empty list is a wish like any other: what is open is closed, and the false result says
    // that nothing is left to run for.
    f.rec.decl.clear();
    f.sync(&open);
    EXPECT_FALSE(open);
    EXPECT_EQ(f.rec.destroyed, 2);
    EXPECT_TRUE(f.rt.surfaces.empty());
}

TEST(Surfaces, TheSessionLockHoldsOtherSurfacesBackAndChecksLockScreens) {
    Fixture f(true, true);
    f.rec.outs = {{.name = "DP-1", .size = {1920, 1080}}, {.name = "DP-2", .size = {1920, 1080}}};
    outputs_take(f.rt);
    f.rec.decl = {window(1)};
    f.sync();
    // Window 1 is already open when the lock begins and window 2 is not yet, which is the
    // difference the lock rule turns on.
    f.rt.lock_state = 1;
    Surface_Desc lock_a, lock_b, lock_none;
    // Three lock surfaces, one of each sort: the first for its screen, a second for the same
    // screen, and one that names no screen.
    lock_a.tag = 10, lock_a.kind = pf::Surface_Kind::Lock, lock_a.output = "DP-1";
    lock_b.tag = 11, lock_b.kind = pf::Surface_Kind::Lock, lock_b.output = "DP-1";
    lock_none.tag = 12, lock_none.kind = pf::Surface_Kind::Lock;
    f.rec.decl = {window(1), window(2), lock_a, lock_b, lock_none};
    std::string all;
    // The turns are joined into one text, so a message told once counts 1 and one told every turn
    // counts 2.
    for (int turn = 0; turn < 2; ++turn) all += f.sync();
    EXPECT_EQ(count(all, "veska: surfaces: the session is locked: surface 2 (.Window) waits for unlock_session; only "
                         ".Lock surfaces open until then\n"),
              1)
        << all;
    EXPECT_EQ(count(all, "veska: surfaces: .Lock surface 12 names no screen (`output`)"), 1) << all;
    // Like a tag declared twice, a doubled screen is told every turn.
    EXPECT_EQ(count(all, "veska: surfaces: .Lock surfaces 10 and 11 both cover \"DP-1\"; the second is ignored\n"), 2)
        << all;
    ASSERT_EQ(f.rt.surfaces.size(), 2u);  // the window already open stays, one lock surface opens
    EXPECT_EQ(f.rt.surfaces[1]->desc.tag, 10u);

    // The lock ends: lock declarations go, the waiting window opens.
    f.rt.lock_state = 0;
    // The lock surfaces are still declared but may not stay without a lock. Surface 10 closes and
    // the waiting window 2 takes its index.
    f.sync();
    ASSERT_EQ(f.rt.surfaces.size(), 2u);
    EXPECT_EQ(f.rt.surfaces[1]->desc.tag, 2u);

    // The next lock tells again.
    f.rec.decl.push_back(window(3));
    f.rt.lock_state = 1;
    // Window 3 was declared after the last sync, so the new lock meets it unopened. That it is
    // reported shows the notice is given anew for each lock.
    EXPECT_NE(f.sync().find("surface 3 (.Window) waits for unlock_session"), std::string::npos);
}

TEST(Surfaces, ALayerSurfaceFollowsItsScreenAwayAndBack) {
    Fixture f(true, true);
    Surface_Desc panel;
    panel.tag = 3;
    panel.kind = pf::Surface_Kind::Layer;
    panel.layer_output = "HDMI-1";
    panel.size = {-1, 32};
    // Without the layer shell the panel would fall back to a plain window, and these rules for
    // layer surfaces would not be tested.
    f.rec.b.caps = {pf::Cap::Layer_Shell};
    f.rec.decl = {panel};
    bool open = false;
    f.sync(&open);
    // The screen is missing, so nothing opens, but the result stays true: an application with only
    // a waiting panel must not end.
    EXPECT_TRUE(open);  // held back, it may open later
    EXPECT_TRUE(f.rec.made.empty());

    f.rec.outs = {{.name = "HDMI-1", .size = {1920, 1080}}};
    outputs_take(f.rt);
    f.sync();
    ASSERT_EQ(f.rec.made.size(), 1u);
    EXPECT_EQ(f.rec.made[0].output, "HDMI-1");
    EXPECT_EQ(f.rt.surfaces[0]->frame.screen_size, (pf::Vec2{1920, 1080}));
    // The declared width of -1 is remembered as filling the screen's width.
    EXPECT_TRUE(f.rt.surfaces[0]->frame.fill_w);

    // The declaration stays as it is and only the screen goes. The surface is closed with it and
    // opened anew when a screen of that name is back.
    f.rec.outs.clear();
    outputs_take(f.rt);
    f.sync();
    EXPECT_EQ(f.rec.destroyed, 1);
    f.rec.outs = {{.name = "HDMI-1", .size = {1920, 1080}}, {.name = "DP-1", .size = {2560, 1440}}};
    outputs_take(f.rt);
    f.sync();
    EXPECT_EQ(f.rec.made.size(), 2u);

    // Moved to another screen: reopened there, same tag.
    f.rec.decl[0].layer_output = "DP-1";
    // A surface cannot be carried to another screen, so the sync closes it and opens a third one;
    // the tag and the number of open surfaces stay the same.
    f.sync();
    ASSERT_EQ(f.rec.made.size(), 3u);
    EXPECT_EQ(f.rec.made[2].output, "DP-1");
    EXPECT_EQ(f.rec.destroyed, 2);
    EXPECT_EQ(f.rt.surfaces.size(), 1u);

    // A new placement is sent live.
    f.rec.decl[0].layer.margins = {4, 0, 0, 0};
    f.sync();
    // Margins can change while the surface is open, so this is a call to surface_set_layer and not
    // another reopening.
    EXPECT_EQ(f.rec.layers, 1);
}

TEST(Surfaces, AWindowOffEveryScreenOpensWithoutAPosition) {
    Fixture f(true, true);
    f.rec.outs = {{.name = "A", .pos = {0, 0}, .size = {1920, 1080}}, {.name = "B", .pos = {1920, 0}, .size = {1280, 1024}}};
    outputs_take(f.rt);
    Surface_Desc off = window(1), on = window(2);
    off.position = pf::Vec2i{-2000, -2000};
    // Its corner is still on A, 20 short of B's left edge at 1920, and the window reaches across;
    // a position is kept when the title bar can be seen.
    on.position = pf::Vec2i{1900, 10};  // its title bar lies on B
    f.rec.decl = {off, on};
    f.sync();
    ASSERT_EQ(f.rt.surfaces.size(), 2u);
    // The position is dropped and not corrected, which leaves the place of the window to the
    // desktop.
    EXPECT_FALSE(f.rt.surfaces[0]->desc.position);
    EXPECT_TRUE(f.rt.surfaces[1]->desc.position);
}

TEST(Surfaces, DiffListsWhatToOpenAndWhatToClose) {
    struct Case {
        std::vector<std::uint64_t> open, declared;
        std::vector<std::size_t> close, to_open;
    };
    // Results are indices and not tags: close points into the open list, open into the declared
    // one. Open {1, 2, 3} against declared {3, 1} closes index 1, which is tag 2; the changed
    // order alone does nothing.
    const Case cases[] = {
        {{}, {1, 2}, {}, {0, 1}},
        {{1, 2, 3}, {3, 1}, {1}, {}},
        {{5}, {6, 5, 7}, {}, {0, 2}},
        {{1, 2}, {}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        Surface_Diff d = surface_diff(c.open, c.declared);
        EXPECT_EQ(d.close, c.close);
        EXPECT_EQ(d.open, c.to_open);
    }
}

TEST(Surfaces, TheEdgeALayerSurfaceHugsFollowsItsAnchors) {
    using E = pf::Edge;
    struct Case {
        pf::Edges anchors, exclusive;
        std::optional<E> edge;
    };
    // Opposite anchors cancel out: top, left and right leave the top. A corner, all four or none
    // leave no single edge. One exclusive edge settles a corner, two do not.
    const Case cases[] = {
        {{E::Top, E::Left, E::Right}, {}, E::Top},
        {{E::Bottom}, {}, E::Bottom},
        {{E::Top, E::Bottom, E::Left}, {}, E::Left},
        {{E::Right}, {}, E::Right},
        {{E::Top, E::Bottom, E::Left, E::Right}, {}, std::nullopt},
        {{}, {}, std::nullopt},
        {{E::Top, E::Left}, {E::Left}, E::Left},
        {{E::Top, E::Left}, {E::Left, E::Top}, std::nullopt},
        {{E::Bottom, E::Right}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        pf::Layer_Placement p;
        p.anchors = c.anchors;
        p.exclusive_edge = c.exclusive;
        EXPECT_EQ(layer_edge(p), c.edge) << int(c.anchors.bits);
    }
}

TEST(Surfaces, ScreenOfAndThePrimaryScreen) {
    std::vector<Screen> s = {{"a", "", {0, 0}, {1280, 720}},
                             {"b", "", {1280, 0}, {1920, 1080}},
                             {"c", "", {3200, 0}, {1080, 1920}}};
    EXPECT_EQ(screen_of("c", s)->name, "c");
    // b and c have the same area, 1920 × 1080 and 1080 × 1920, so the first of them wins for an
    // unknown or empty name.
    EXPECT_EQ(screen_of("nowhere", s)->name, "b");  // largest, the first of equal ones
    EXPECT_EQ(screen_of("", s)->name, "b");
    // With no screens there is nothing to fall back to, and callers get a null pointer.
    EXPECT_EQ(screen_of("a", {}), nullptr);

    Fixture f(true, true);
    // The variable overrides the choice of the primary screen, so a value from outside the test
    // must not decide the first half.
    unsetenv("VESKA_PRIMARY_OUTPUT");
    f.rec.outs = {{.name = "right", .pos = {1920, 0}}, {.name = "left", .pos = {0, 0}}};
    outputs_take(f.rt);
    ASSERT_EQ(f.rt.screens.size(), 2u);
    EXPECT_FALSE(f.rt.screens[0].primary);
    // The screen at the origin is primary although it is listed second; being first in the list
    // does not count.
    EXPECT_TRUE(f.rt.screens[1].primary);
    setenv("VESKA_PRIMARY_OUTPUT", "right", 1);
    outputs_take(f.rt);
    EXPECT_TRUE(f.rt.screens[0].primary);
    EXPECT_FALSE(f.rt.screens[1].primary);
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    unsetenv("VESKA_PRIMARY_OUTPUT");
}

TEST(Surfaces, AnActivationWaitsForItsSurfaceToOpen) {
    Fixture f;
    f.rt.activations.push_back({5, "tok"});
    f.rec.decl = {window(1)};
    f.sync();
    activations_run(f.rt);
    EXPECT_EQ(f.rec.activations, 0);
    // The request is kept and not dropped, since its tag may be declared on a later turn.
    EXPECT_EQ(f.rt.activations.size(), 1u);
    f.rec.decl.push_back(window(5));
    f.sync();
    // Runs after the sync, because only then is there a surface with tag 5 to activate. Once sent,
    // the request leaves the queue.
    activations_run(f.rt);
    EXPECT_EQ(f.rec.activations, 1);
    EXPECT_TRUE(f.rt.activations.empty());
}

// A window drawing its own frame rolls up to its title bar through the backend's sizes:
// the desktop's next configure makes the body inert while the tree keeps its height,
// rolling down asks for the old height again, and maximising unrolls it.
TEST(Surfaces, RollingUpAWindowToItsTitleBar) {
    Fixture f;
    // Static because the view captures nothing; it writes the nodes here at each build for the
    // checks below.
    static Node bar{}, body{};
    f.app.view = [](void*, Ui& ui) {
        bar = title_bar_begin(ui, "w");
        title_bar_end(ui);
        body = box(ui, {.flex = 1, .key = 2});
    };
    Surface_Desc d = window(1);
    d.client_decoration = true;
    f.rec.decl = {d};
    f.sync();
    ASSERT_EQ(f.rt.surfaces.size(), 1u);
    Surface_Ctx& sc = *f.rt.surfaces[0];
    Ui& ui = *sc.ui;
    EXPECT_TRUE(chrome_of(ui).has_window);
    // The desktop's answer, followed by the view pass that lays the tree out at the new size.
    // Without the second step the checks would see the old layout.
    auto configure = [&](pf::Vec2 size, bool maximized = false) {
        dispatch_event(f.rt, pf::Ev_Configure{.surface = sc.surface, .size = size, .maximized = maximized});
        view_pass(f.rt);
    };
    configure({800, 600});
    // Takes the operation away for one call, so that rolling up fails on a backend without it, and
    // keeps it to be put back.
    auto set_size = std::exchange(f.rec.b.surface_set_size, nullptr);
    EXPECT_FALSE(chrome_roll(ui, bar, true)) << "the backend cannot size windows";
    f.rec.b.surface_set_size = set_size;
    f.rec.sizes.clear();
    ASSERT_TRUE(chrome_roll(ui, bar, true));
    // The width is kept and the height becomes the title bar's 36. Unlike the change of a declared
    // size, no {0, 0} follows while the window is to stay rolled up.
    EXPECT_EQ(f.rec.sizes, (std::vector<pf::Vec2>{{800, 36}}));
    EXPECT_FALSE(node_has(ui.tree, body, Node_Flag::Inert)) << "only the desktop's configure rolls it up";
    configure({800, 36});
    EXPECT_TRUE(chrome_of(ui).rolled);
    EXPECT_TRUE(node_has(ui.tree, body, Node_Flag::Inert));
    // The tree is not squeezed into 36: it keeps the 600 from before, so rolling down brings back
    // the same layout.
    EXPECT_EQ(node_get(ui.tree, ui.tree.root)->abs.h, 600) << "laid out at the height it had";
    EXPECT_FALSE(chrome_roll(ui, bar, true)) << "already rolled up";

    ASSERT_TRUE(chrome_roll(ui, bar, false));
    // The old size is asked for again and then released, so the window can be resized freely from
    // here.
    EXPECT_EQ(f.rec.sizes, (std::vector<pf::Vec2>{{800, 36}, {800, 600}, {0, 0}}));
    configure({800, 600});
    EXPECT_FALSE(node_has(ui.tree, body, Node_Flag::Inert));

    ASSERT_TRUE(chrome_roll(ui, bar, true));
    configure({800, 36});
    EXPECT_TRUE(node_has(ui.tree, body, Node_Flag::Inert));
    // A configure nobody asked for, with the maximised mark. It ends the rolled state by itself,
    // and the tree takes the new height of 1080 instead of the remembered 600.
    configure({1920, 1080}, true);
    EXPECT_FALSE(chrome_of(ui).rolled) << "a maximised window does not stay rolled up";
    EXPECT_FALSE(node_has(ui.tree, body, Node_Flag::Inert));
    EXPECT_EQ(node_get(ui.tree, ui.tree.root)->abs.h, 1080);
}

// The window manager hears whether a window's title bar goes with a dark or a light
// theme when it opens and when that changes, and never for panels.
TEST(Surfaces, WindowsTellTheWindowManagerTheirDarkness) {
    Fixture f;
    // Pairs of surface number and darkness in the order told; static for the callback and cleared
    // at the start.
    static std::vector<std::pair<unsigned, bool>> told;
    told.clear();
    f.rec.b.surface_set_dark = [](pf::Backend&, pf::Surface s, bool dark) { told.push_back({unsigned(s), dark}); };
    f.rt.desktop_theme.dark = true;
    Surface_Desc bar = window(2, "bar");
    bar.kind = pf::Surface_Kind::Layer;
    // Without the layer shell the bar would be opened as a window and would be told its darkness
    // too.
    f.rec.b.caps.set(pf::Cap::Layer_Shell);
    f.rec.decl = {window(1), bar};
    f.sync();
    ASSERT_EQ(f.rt.surfaces.size(), 2u);
    // Two surfaces open and one call: only window 1 is told, and the layer surface is left out.
    EXPECT_EQ(told, (std::vector<std::pair<unsigned, bool>>{{1, true}}));
    apply_theme(f.rt);
    EXPECT_EQ(told.size(), 1u) << "unchanged: not told again";
    f.rt.desktop_theme.dark = false;
    apply_theme(f.rt);
    EXPECT_EQ(told, (std::vector<std::pair<unsigned, bool>>{{1, true}, {1, false}}));
}

}  // namespace

TEST(Surfaces, ABlurredBarPaintsItsOwnGlassOnceItIsRoundedOrHides) {
    Fixture f;
    Surface_Desc bar;
    bar.tag = 4;
    bar.kind = pf::Surface_Kind::Layer;
    bar.size = {-1, 40};
    bar.transparent = true;
    bar.backdrop = pf::Backdrop::Blur;
    // All three are needed: the layer shell keeps the bar a layer, and blur is only granted
    // together with transparency.
    f.rec.b.caps = {pf::Cap::Layer_Shell, pf::Cap::Transparent, pf::Cap::Backdrop_Blur};
    f.rt.desktop_theme = theme_from_seed({0.2f, 0.4f, 0.9f, 1}, Theme_Mode::Light, Theme_Contrast::Normal);
    f.rec.decl = {bar};
    f.sync();
    ASSERT_EQ(f.rt.surfaces.size(), 1u);
    // References into the open surface. They stay good over the steps because none of them reopens
    // the bar.
    Surface_Frame& fr = f.rt.surfaces[0]->frame;
    const Theme& th = f.rt.surfaces[0]->ui->tree.theme;
    const Color panel = th.material[static_cast<std::size_t>(th.glass)].panel.tint;
    // A precondition: with a fully clear tint, painted glass could not be told from none.
    ASSERT_GT(panel[3], 0);
    EXPECT_EQ(fr.fill, Color{}) << "square and always shown: the clear colour is its glass";
    struct Step {
        const char* what;
        float radius;
        Hide_Mode hide;
        bool filled;
    };
    // Steps run on the same bar, each starting from the state the last one left, so both
    // directions of each change are covered.
    const Step steps[] = {
        {"rounded", 12, Hide_Mode::Never, true},
        {"square again", 0, Hide_Mode::Never, false},
        {"hiding", 0, Hide_Mode::Always, true},
        {"shown for good", 0, Hide_Mode::Never, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        f.rec.decl[0].shape.radius = s.radius;
        f.rec.decl[0].hide.mode = s.hide;
        // Cleared before each sync, so the final check proves that this very step asked for the
        // repaint.
        fr.repaint_all = false;
        EXPECT_EQ(f.sync(), "");
        EXPECT_EQ(fr.fill[3] > 0, s.filled);
        // Exactly one of the two may have any opacity. With both the glass would be painted twice,
        // and with neither there would be none.
        EXPECT_EQ(fr.app_clear[3] > 0, !s.filled) << "one or the other paints the glass";
        EXPECT_EQ(fr.radius, s.filled ? s.radius : 0);
        EXPECT_TRUE(fr.repaint_all) << "the whole surface is painted again";
    }
}
