// What the editor's end-to-end tests read from captures and the project state file.
#pragma once

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/tests/drive.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_code {

// A theme colour as the capture shows it.
inline e2e::Rgba rgba_of(veska::Color c) {
    auto byte = [](float v) { return int(std::lround(veska::srgb_encode(v) * 255)); };
    return {byte(c[0]), byte(c[1]), byte(c[2]), 255};
}

// A key pressed through the seat, into the focused window.
inline bool seat_key(e2e::Session& s, const std::string& k) {
    return compipc::command(s.ipc, "seat key-in focused " + k).has_value();
}

// The bands of rows in [y0, y1) of columns [x0, x1) holding ink unlike `page`.
inline std::vector<std::pair<int, int>> bands(const compipc::Picture& p, int x0, int x1, int y0, int y1,
                                              e2e::Rgba page) {
    std::vector<std::pair<int, int>> out;
    bool in = false;
    for (int y = y0; y < y1 && y < p.h; ++y) {
        const bool ink = e2e::count_unlike(p, x0, y, x1 - x0, 1, page, 30) > 0;
        if (ink && !in) out.push_back({y, y + 1});
        if (ink) out.back().second = y + 1;
        in = ink;
    }
    return out;
}

// The title of the (last) code editor window; empty when there is none.
inline std::string code_title(e2e::Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    std::string out;
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (comptest::str(w, "app_id") == "tanvo-code") out = comptest::str(w, "title");
    return out;
}

// Pixels of the rectangle in the amber of a warning mark.
inline int ambers(const compipc::Picture& p, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h && y < p.h; ++y)
        for (int x = x0; x < x0 + w && x < p.w; ++x) {
            e2e::Rgba c = p.at(x, y);
            n += c[0] > 150 && c[1] > 90 && c[2] + 60 < c[1];
        }
    return n;
}

// The bounding rows of what changed between two captures in a rectangle: [top, bottom).
inline std::pair<int, int> changed_rows(const compipc::Picture& a, const compipc::Picture& b, int x0, int y0, int w,
                                        int h) {
    int top = -1, bottom = -1;
    for (int y = y0; y < y0 + h && y < b.h; ++y)
        if (e2e::count_changed(a, b, x0, y, w, 1, 40) > 3) {
            if (top < 0) top = y;
            bottom = y + 1;
        }
    return {top, bottom};
}

// The first project state file under the state folder, whole; empty when there is none.
inline std::string state_file_text(const std::filesystem::path& state) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(state / "tanvo/code/projects", ec))
        return e2e::file_text(e.path());
    return {};
}

// The state file's tab line for the file, relative to the project; empty when none.
inline std::string tab_line(const std::string& state, std::string_view rel) {
    for (std::size_t at = state.find("tab="); at != std::string::npos; at = state.find("tab=", at + 1)) {
        const std::size_t end = state.find('\n', at);
        const std::string line = state.substr(at, end - at);
        if (line.ends_with(std::string("\t") + std::string(rel))) return line;
    }
    return {};
}

// The middle row of the banner under the tab strip: the band of its info icon, left of
// the editor's gutter; −1 when no banner shows.
inline int banner_middle(const compipc::Picture& p) {
    const e2e::Rgba page = p.at(600, 400);
    for (auto [top, bottom] : bands(p, 266, 288, 74, 116, page))
        if (bottom - top >= 10) return (top + bottom) / 2;
    return -1;
}

// Columns [x0, x1) of the ink groups along the row y (gaps of more than 6 px split them),
// left to right; the banner's buttons are the last two.
inline std::vector<std::pair<int, int>> ink_groups(const compipc::Picture& p, int y, int x0, int x1, e2e::Rgba fill) {
    std::vector<std::pair<int, int>> out;
    int gap = 1000;
    for (int x = x0; x < x1; ++x) {
        bool ink = false;
        for (int dy = -5; dy <= 5 && !ink; ++dy) ink = e2e::distance(p.at(x, y + dy), fill) > 40;
        if (ink) {
            if (gap > 6) out.push_back({x, x + 1});
            out.back().second = x + 1;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return out;
}

// A seat click at (x, y) of the output, again while its effect does not show (a loaded
// machine can drop a click made while the window still settles).
template <class Done>
bool click_until(e2e::Session& s, int x, int y, Done done) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!e2e::seat_click(s, x, y)) return false;
        if (testkit::wait_for(done, std::chrono::seconds(5))) return true;
    }
    return false;
}

}  // namespace veska_code
