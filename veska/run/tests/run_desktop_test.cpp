// The desktop lists the toolkit keeps and the taskbar rectangles it reports: only what
// changed, withdrawn once, the button on the window's own screen last.
#include <gtest/gtest.h>

#include <tuple>

#include "veska/run/desktop_lists.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"

namespace run_desktop_test {

using namespace veska;
using veska_test::Fake;
namespace pf = platform;

namespace {

struct M {};

struct Sent {
    std::uint64_t id;
    std::uint32_t surface;
    pf::Rect rect;
    friend bool operator==(const Sent& a, const Sent& b) {
        return a.id == b.id && a.surface == b.surface && a.rect.x == b.rect.x && a.rect.y == b.rect.y &&
               a.rect.w == b.rect.w && a.rect.h == b.rect.h;
    }
};
void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{" << s.id << " on " << s.surface << ": " << s.rect.x << "," << s.rect.y << " " << s.rect.w << "x"
        << s.rect.h << "}";
}

struct Rig;
Rig* rig = nullptr;  // the backend's procedures find the test's record here

// A runtime with two surfaces, on the screens A and B, whose views show one button per
// entry of `buttons` (window id and width) in a row, and a backend that lists `windows`.
struct Rig {
    Fake f;
    App_Core app;
    Runtime rt;
    std::vector<std::pair<std::uint64_t, float>> buttons[2];
    std::vector<std::vector<std::string_view>> output_views;
    std::vector<pf::Toplevel> windows;
    std::vector<Sent> sent;
    std::size_t building = 0;
    Rig() {
        app.msg_ops = &msg_ops_of<M>;
        app.user = this;
        app.view = [](void* user, Ui& ui) {
            Rig& r = *static_cast<Rig*>(user);
            auto loc = std::source_location::current();
            Node row = reconcile_child(ui, Kind_Tag::Box, 0, loc, "taskbar").n;
            set_layout(ui.tree, row, {.axis = Axis::Row});
            scope_open(ui, row, loc);
            for (auto [id, w] : r.buttons[r.building]) {
                Node n = reconcile_child(ui, Kind_Tag::Box, id, loc, "button").n;
                set_layout(ui.tree, n, {.width = w, .height = 20});
                toplevel_spot(ui, n, id);
            }
            end(ui);
        };
        rig = this;
        f.b.toplevels = [](pf::Backend&) -> std::span<const pf::Toplevel> { return rig->windows; };
        f.b.toplevel_set_rectangle = [](pf::Backend&, std::uint64_t id, pf::Surface s, pf::Rect r) {
            rig->sent.push_back({id, std::uint32_t(s), r});
        };
        rt.app = &app;
        rt.backend = &f.b;
        rt.mailbox = std::make_shared<Mailbox>();
        for (const char* output : {"A", "B"}) {
            auto sc = std::make_unique<Surface_Ctx>();
            sc->surface = pf::Surface(rt.surfaces.size() + 1);
            sc->ui = std::make_unique<Ui>();
            sc->size = {400, 300};
            sc->on_output = output;
            rt.surfaces.push_back(std::move(sc));
        }
    }
    ~Rig() {
        desktop_lists_free();
        rig = nullptr;
    }
    void window(std::uint64_t id, std::vector<std::string_view> outputs, std::string_view title = "") {
        output_views.push_back(std::move(outputs));
        windows.push_back({.id = id, .title = title});
        for (std::size_t i = 0; i < windows.size(); ++i) windows[i].outputs = output_views[i];
        toplevels_take(&f.b);
    }
    // One turn: both views built, then the report.
    std::vector<Sent> turn() {
        for (building = 0; building < 2; ++building) {
            rt.surfaces[building]->view_wanted = true;
            view_pass_one(building);
        }
        sent.clear();
        toplevel_rects_report(rt);
        return sent;
    }
    void view_pass_one(std::size_t i) {
        // view_pass builds every surface that wants a view: one at a time, so the view
        // knows which surface it builds.
        for (std::size_t j = 0; j < rt.surfaces.size(); ++j) rt.surfaces[j]->view_wanted = j == i;
        view_pass(rt);
    }
};

TEST(Taskbar_Rects, AButtonIsReportedWhenItAppearsMovesAndGoes) {
    Rig r;
    r.window(1, {"A"});
    r.buttons[0] = {{1, 40}};
    EXPECT_EQ(r.turn(), (std::vector<Sent>{{1, 1, {0, 0, 40, 20}}}));
    EXPECT_TRUE(r.turn().empty());  // unchanged: nothing
    r.buttons[0] = {{1, 41}};
    EXPECT_EQ(r.turn(), (std::vector<Sent>{{1, 1, {0, 0, 41, 20}}}));
    r.buttons[0] = {};
    EXPECT_EQ(r.turn(), (std::vector<Sent>{{1, 1, {0, 0, 0, 0}}}));  // withdrawn …
    EXPECT_TRUE(r.turn().empty());                                   // … once
}

TEST(Taskbar_Rects, TheButtonOnTheWindowsScreenComesLast) {
    Rig r;
    r.window(7, {"A"});
    r.buttons[0] = {{7, 30}};  // surface 1, on A: the window's screen
    r.buttons[1] = {{7, 50}};  // surface 2, on B
    EXPECT_EQ(r.turn(), (std::vector<Sent>{{7, 2, {0, 0, 50, 20}}, {7, 1, {0, 0, 30, 20}}}));
}

TEST(Taskbar_Rects, UnlistedWindowsWaitAndEmptyButtonsAreLeftOut) {
    Rig r;
    r.window(1, {"A"});
    r.buttons[0] = {{1, 0}, {2, 30}};  // a zero-width button, and a window not listed yet
    EXPECT_EQ(r.turn(), std::vector<Sent>{});
    r.window(2, {"B"});  // listed now: its button is reported with the next report
    r.sent.clear();
    toplevel_rects_report(r.rt);
    EXPECT_EQ(r.sent, (std::vector<Sent>{{2, 1, {0, 0, 30, 20}}}));
}

TEST(Desktop_Lists, ATakeReplacesTheWholeCopy) {
    Rig r;
    r.window(1, {"A", "B"}, "first title");
    std::string title = "second title";
    r.windows[0].title = title;
    toplevels_take(&r.f.b);
    title = "changed behind its back";  // the copy owns its strings
    ASSERT_EQ(known_toplevels().size(), 1u);
    EXPECT_EQ(known_toplevels()[0].title, "second title");
    EXPECT_EQ(known_toplevels()[0].outputs, (std::vector<std::string>{"A", "B"}));
    r.windows.clear();
    toplevels_take(&r.f.b);
    EXPECT_TRUE(known_toplevels().empty());
    pf::Backend none;  // no list at all
    toplevels_take(&none);
    workspaces_take(&none);
    EXPECT_TRUE(known_toplevels().empty());
    EXPECT_TRUE(known_workspaces().empty());
}

}  // namespace

}  // namespace run_desktop_test
