// The overlay on the project's compositor with two screens: one layer surface on each, and
// a second start while it is open says so and leaves it alone.
#include <gtest/gtest.h>
#include <signal.h>

#include "apps/json/json.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace std::chrono_literals;

// The outputs that show a mapped layer surface of tanvo-shot.
std::vector<std::string> overlay_outputs(e2e::Session& s) {
    std::vector<std::string> out;
    if (!compipc::command(s.ipc, "dump-layers")) return out;
    json::Doc layers(e2e::file_text(s.comp->runtime / "tanvo-layers.json"));
    if (!layers.doc || !yyjson_is_arr(layers.root())) return out;
    std::size_t i, n;
    yyjson_val* l;
    yyjson_arr_foreach(layers.root(), i, n, l) {
        if (json::str(l, "ns").find("tanvo-shot") != std::string::npos && json::boolean(l, "mapped"))
            out.push_back(json::str(l, "output"));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Shot_Overlay_End_To_End, EveryScreenGetsTheOverlayAndASecondStartLeavesIt) {
    std::string error;
    auto s = e2e::start_session(error, {.outputs = 2});
    ASSERT_TRUE(s) << error;
    const std::string sock = comptest::ipc_path(*s->comp).string();
    testkit::Temp_Dir home{"shot-home"};
    const std::vector<std::string> env = {"TANVOSOCK=" + sock, "HOME=" + home.path.string(),
                                          "XDG_CONFIG_HOME=" + (home.path / "conf").string()};
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "tanvo-shot").string(), "region"}, env, error)) << error;
    std::vector<std::string> seen;
    ASSERT_TRUE(testkit::wait_for([&] { return (seen = overlay_outputs(*s)).size() == 2; }, 60s))
        << s->log() << s->comp->log();
    EXPECT_EQ(seen, (std::vector<std::string>{"HEADLESS-1", "HEADLESS-2"}));

    std::vector<std::string> second = {"WAYLAND_DISPLAY=" + s->comp->display,
                                       "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    second.insert(second.end(), env.begin(), env.end());
    auto again = testkit::run({(e2e::bin_dir() / "tanvo-shot").string()}, second, 30s);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "tanvo-shot: already open\n");
    EXPECT_EQ(overlay_outputs(*s).size(), 2u) << "the first overlay stays";
    EXPECT_EQ(e2e::wait_exit(*s, 500ms), -1) << s->log();
    ::kill(s->app.pid, SIGTERM);
}

}  // namespace
