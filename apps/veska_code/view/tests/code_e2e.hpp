// What the editor's end-to-end tests read from captures and the project state file.
#pragma once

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

}  // namespace veska_code
