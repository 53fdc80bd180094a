// The effects demo end to end: the Appearance pane's "Try it" starts the demo window in
// the software compositor, which maximises, restores, minimises, brings back and closes
// it as the settings window asks.
#include <gtest/gtest.h>

#include <yyjson.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/tests/drive.hpp"

namespace effects_demo_test {

using namespace e2e;
using compipc::Picture;

namespace {

enum class Seen { Normal, Maximized, Minimized, Gone };

const char* name_of(Seen s) {
    constexpr const char* names[] = {"normal", "maximized", "minimized", "gone"};
    return names[int(s)];
}

// How the demo window is listed now; nullopt while it was never listed.
std::optional<Seen> demo_now(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return std::nullopt;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") != "tanvo-effects-demo") continue;
        if (comptest::boolean(w, "minimized")) return Seen::Minimized;
        yyjson_val* r = yyjson_obj_get(w, "rect");
        return comptest::num(r, "width") >= s.out_w - 40 ? Seen::Maximized : Seen::Normal;
    }
    return Seen::Gone;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

// Where the pane's green pixels (the default accent) lie.
Box green(const Picture& p) {
    Box b;
    for (int y = 0; y < p.h; ++y)
        for (int x = 262; x < p.w; ++x) {
            Rgba c = p.at(x, y);
            if (c[1] > c[0] + 30 && c[1] > c[2] + 20)
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y),
                ++b.n;
        }
    return b;
}

}  // namespace

TEST(Effects_Demo_End_To_End, TryItPlaysTheFourStepsAndClosesTheWindow) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-settings").string(), "--page=appearance", "--row=Try them"},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-settings", 2);
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    ASSERT_TRUE(settle(*s, win->id));
    // The "Try it" button: the one patch of the green accent in the pane once the row's
    // highlight (the same green, the whole row wide) has faded.
    auto shown = capture_until(*s, win->id, [](const Picture& p) {
        Box b = green(p);
        return b.n >= 400 && b.x1 - b.x0 < 200;
    });
    ASSERT_TRUE(shown);
    write_png(*shown, artifact_dir() / "settings-try-them.png");
    const Box button = green(*shown);
    ASSERT_TRUE(button.n >= 400 && button.x1 - button.x0 < 200) << keep(*shown, "effects-demo-failed.png");
    ASSERT_TRUE(seat_click(*s, win->x + button.cx(), win->y + button.cy()));

    // Each change of the demo window's state, as the compositor lists it, until it is gone.
    std::vector<Seen> seen;
    const bool ended = testkit::wait_for(
        [&] {
            auto now = demo_now(*s);
            if (!now || (*now == Seen::Gone && seen.empty())) return false;
            if (seen.empty() || seen.back() != *now) seen.push_back(*now);
            return *now == Seen::Gone;
        },
        std::chrono::seconds(60));
    std::string order;
    for (Seen v : seen) order += std::string(order.empty() ? "" : " ") + name_of(v);
    EXPECT_TRUE(ended) << order << s->log();
    EXPECT_EQ(order, "normal maximized normal minimized normal gone") << s->log();
}

}  // namespace effects_demo_test
