// The Disk Usage place end to end on the project's compositor: a fixture of three folders
// of 10, 20 and 70 MB is measured and drawn as a ring whose largest arc takes about 70 %
// of the turn, with the legend beside it; a click on that arc goes into the folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include <yyjson.h>

#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_files::usage_e2e_test {
namespace {

// The colour of the largest child of the centre: hue 0.58, saturation 0.55, lightness 0.5
// (and lighter, 0.62, while hovered), in sRGB bytes.
constexpr Rgba largest = {57, 130, 198, 255};
// A file's arc of the same hue: saturation 0.30.
constexpr Rgba largest_file = {89, 129, 166, 255};

struct Ring {
    int cx = 0, cy = 0;
    float r1 = 0;  // the middle of the innermost ring
};

// The largest arc runs from twelve o'clock past nine, so the box around its pixels is the
// innermost ring's outer circle.
std::optional<Ring> find_ring(const compipc::Picture& p) {
    int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w / 2; ++x)
            if (count_like(p, x, y, 1, 1, largest, 24) == 1) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 - x0 < 100 || y1 - y0 < 100) return std::nullopt;
    const float outer1 = float(x1 - x0 + 1) / 2;  // 0.52 of the outer radius
    const float outer = outer1 / 0.52f, hole = 0.28f * outer;
    return Ring{(x0 + x1 + 1) / 2, (y0 + y1 + 1) / 2, (hole + outer1) / 2};
}

// The share of the turn that the largest colour takes on the innermost ring.
double share(const compipc::Picture& p, const Ring& r, Rgba colour) {
    int hits = 0;
    constexpr int samples = 720;
    for (int i = 0; i < samples; ++i) {
        const double a = 2 * std::numbers::pi * (i + 0.5) / samples;
        const int x = int(std::lround(r.cx + r.r1 * std::sin(a))), y = int(std::lround(r.cy - r.r1 * std::cos(a)));
        hits += count_like(p, x, y, 1, 1, colour, 24);
    }
    return double(hits) / samples;
}

std::string title_of(Session& s, std::uint32_t id) {
    std::string text = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    if (!doc) return {};
    std::string title;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, w) {
        if (yyjson_get_uint(yyjson_obj_get(w, "id")) != id) continue;
        if (const char* t = yyjson_get_str(yyjson_obj_get(w, "title"))) title = t;
    }
    yyjson_doc_free(doc);
    return title;
}

TEST(Files_End_To_End, DiskUsageDrawsTheRingAndAClickGoesIntoTheLargestFolder) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Measured";
    for (auto [name, mb] : {std::pair{"ten", 10}, {"twenty", 20}, {"seventy", 70}}) {
        fs::create_directories(dir / name);
        std::ofstream(dir / name / "data.bin", std::ios::binary) << std::string(std::size_t(mb) * 1000 * 1000, 'x');
    }
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), "--usage", dir.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    auto drawn = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return find_ring(p).has_value(); }, std::chrono::seconds(30));
    ASSERT_TRUE(drawn) << keep(*capture_window(*s, win->id), "files-usage-none.png") << s->log();
    const std::string shot = keep(*drawn, "files-usage-ring.png");
    EXPECT_EQ(title_of(*s, win->id), "Disk Usage: Measured \u2014 Files");
    const Ring ring = *find_ring(*drawn);
    EXPECT_NEAR(share(*drawn, ring, largest), 0.70, 0.03) << shot;
    // The legend: the largest folder's icon in the ring's colour, right of the ring.
    EXPECT_GT(count_like(*drawn, ring.cx + 200, 0, drawn->w - ring.cx - 200, drawn->h, largest, 24), 10) << shot;

    // Point at the largest arc (at three o'clock), wait for it to light up, and click it.
    ASSERT_TRUE(settle(*s, win->id));
    const int x = win->x + ring.cx + int(ring.r1), y = win->y + ring.cy;
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(x) + " " + std::to_string(y)).has_value());
    auto lit = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) { return count_like(p, ring.cx + int(ring.r1), ring.cy, 1, 1, largest, 10) == 0; },
        std::chrono::seconds(15));
    ASSERT_TRUE(lit) << keep(*capture_window(*s, win->id), "files-usage-hover.png");
    keep(*lit, "files-usage-hover.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(x) + " " + std::to_string(y)).has_value());
    EXPECT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == "Disk Usage: seventy \u2014 Files"; },
                                  std::chrono::seconds(15)))
        << title_of(*s, win->id);
    // Inside, the one large file is the whole innermost ring, at the saturation of files.
    auto inside = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return share(p, ring, largest_file) > 0.95; },
        std::chrono::seconds(15));
    ASSERT_TRUE(inside) << keep(*capture_window(*s, win->id), "files-usage-inside.png");
    keep(*inside, "files-usage-inside.png");
    EXPECT_GT(count_changed(*drawn, *inside, 236, 0, 520, 50), 50) << "the crumbs follow: a crumb for seventy";
}

}  // namespace
}  // namespace veska_files
