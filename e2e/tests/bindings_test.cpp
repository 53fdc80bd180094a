// The compositor's default key bindings end to end: each chord pressed through the seat as
// a keyboard's press reaches the compositor (`seat key-in bindings`), and what it does
// seen in the window list and the output's capture.
#include <gtest/gtest.h>

#include <functional>

#include "apps/json/json.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;

namespace {

struct Listed {
    int x = 0, y = 0, w = 0, h = 0, ws = 0;
    bool focused = false, fullscreen = false;
};

// The window list by app id.
std::map<std::string, Listed> windows(Session& s) {
    std::map<std::string, Listed> out;
    auto reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS);
    if (!reply) return out;
    json::Doc doc(*reply);
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(doc.root(), i, n, w) {
        yyjson_val* r = yyjson_obj_get(w, "rect");
        out[json::str(w, "app_id")] = {int(json::integer(r, "x")),     int(json::integer(r, "y")),
                                       int(json::integer(r, "width")), int(json::integer(r, "height")),
                                       int(json::integer(w, "ws")),    json::boolean(w, "focused"),
                                       json::boolean(w, "fullscreen")};
    }
    return out;
}

// The first output's box and usable box.
struct Area {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Area&) const = default;
};
std::pair<Area, Area> output_areas(Session& s) {
    auto reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS);
    json::Doc doc(reply.value_or("[]"));
    yyjson_val* o = yyjson_arr_get_first(doc.root());
    auto box = [&](const char* key) {
        yyjson_val* r = yyjson_obj_get(o, key);
        return Area{int(json::integer(r, "x")), int(json::integer(r, "y")), int(json::integer(r, "width")),
                    int(json::integer(r, "height"))};
    };
    return {box("rect"), box("usable")};
}

constexpr Rgba window_blue{0x33, 0x66, 0x99, 255};

}  // namespace

TEST(Bindings_End_To_End, TheDefaultKeysManageWindows) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto a = comptest::open_window(*cl, "a", 400, 300);
    auto b = comptest::open_window(*cl, "b", 300, 200);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == b->surface; }));
    // Side by side, b on the right with the keyboard.
    ASSERT_TRUE(compipc::command(s->ipc, "position app:a 60 120"));
    ASSERT_TRUE(compipc::command(s->ipc, "position app:b 700 120"));
    const auto [out, usable] = output_areas(*s);
    struct Drawn {
        int configures, w, h;  // a window told no size keeps its own
    };
    std::map<comptest::Window*, Drawn> drawn = {{a.get(), {a->configures, 400, 300}},
                                                {b.get(), {b->configures, 300, 200}}};
    // Draws each window at every new size it is told while `ok` waits. The count is taken
    // before the draw: the draw's round trip can bring the next configure, drawn next turn.
    auto until = [&](const std::function<bool(std::map<std::string, Listed>&)>& ok) {
        return testkit::wait_for([&] {
            cl->dispatch_once(10);
            for (auto& [w, d] : drawn)
                if (w->configures != d.configures && !w->closed) {
                    d.configures = w->configures;
                    w->draw(d.w, d.h);
                }
            auto list = windows(*s);
            return ok(list);
        });
    };
    auto press = [&](const char* chord) {
        auto r = compipc::command(s->ipc, std::string("seat key-in bindings ") + chord);
        EXPECT_TRUE(r) << chord << ": " << r.error();
    };

    struct Step {
        const char* chord;
        const char* does;
        std::function<bool(std::map<std::string, Listed>&)> ok;
    };
    const Step steps[] = {
        {"super+m", "maximizes the focused window",
         [&](auto& l) {
             return l["b"].x == usable.x && l["b"].w == usable.w && l["b"].y + l["b"].h == usable.y + usable.h;
         }},
        {"super+m", "gives its place back", [&](auto& l) { return l["b"].x == 700 && l["b"].w == 300; }},
        {"super+left", "moves the focus to the window on the left", [&](auto& l) { return l["a"].focused; }},
        {"super+f", "makes it full screen",
         [&](auto& l) { return l["a"].fullscreen && l["a"].w == out.w && l["a"].h == out.h; }},
        {"super+f", "and takes it back", [&](auto& l) { return !l["a"].fullscreen && l["a"].w == 400; }},
        {"super+shift+2", "moves it to workspace 2", [&](auto& l) { return l["a"].ws == 2 && l["b"].ws == 1; }},
        {"super+2", "shows workspace 2", [&](auto& l) { return l["a"].focused; }},
        {"super+1", "shows workspace 1 again", [&](auto& l) { return l["b"].focused; }},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.chord) + " " + st.does);
        press(st.chord);
        EXPECT_TRUE(until(st.ok)) << *compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS);
    }
    // On workspace 1 only b shows; workspace 2 holds a, out of sight.
    auto shot = compipc::capture(s->ipc, "out");
    ASSERT_TRUE(shot);
    const auto list = windows(*s);
    const Listed& shown = list.at("b");
    EXPECT_GT(count_like(*shot, shown.x, shown.y, shown.w, shown.h, window_blue, 8), shown.w * shown.h * 9 / 10)
        << keep(*shot, "bindings-failed.png");
    EXPECT_EQ(count_like(*shot, 0, 0, shot->w, shot->h, window_blue, 8),
              count_like(*shot, shown.x, shown.y, shown.w, shown.h, window_blue, 8))
        << "a is not drawn" << keep(*shot, "bindings-failed.png");

    // Super+Q closes the focused window: its client is told to close.
    press("super+q");
    EXPECT_TRUE(cl->until([&] { return b->closed; })) << s->comp->log();
    EXPECT_FALSE(a->closed);
}
