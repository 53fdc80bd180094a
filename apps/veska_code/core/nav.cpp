// Back and Forward: the places left by jumps, at most 50 a window, and the way back to them.
#include "apps/veska_code/state.hpp"

namespace veska_code {

bool nav_push(Win& w, const Doc& d) {
    if (d.path.empty()) return false;
    w.nav_points.resize(std::min(w.nav_index, w.nav_points.size()));
    w.nav_points.push_back(Nav_Point{d.path, d.caret});
    if (w.nav_points.size() > nav_max) w.nav_points.erase(w.nav_points.begin(), w.nav_points.end() - nav_max);
    w.nav_index = w.nav_points.size();
    return true;
}

bool nav_back_ok(const Win& w) { return w.nav_index > 0; }
bool nav_forward_ok(const Win& w) { return w.nav_index + 1 < w.nav_points.size(); }

Cmd open_at(State& s, Win& w, std::string_view path, veska::Pos pos, veska::Pos end, bool utf16_columns) {
    const std::string full = path.starts_with('/') ? std::string(path) : join(w.folder, path);
    Cmd c = open_file(s, w, full, false);
    if (Doc* d = doc_open_in(w, full))
        d->view_request = View_Request{.apply = true, .anchor = pos, .caret = end, .at = veska::Reveal_At::Center,
                                       .focus = true, .utf16_columns = utf16_columns};
    return c;
}

Cmd nav_go(State& s, Win& w, const Nav_Point& p) {
    if (!is_file(p.path) && !doc_open_in(w, p.path)) return {};
    return open_at(s, w, p.path, p.pos, p.pos);
}

Cmd nav_step(State& s, Win& w, std::int64_t by) {
    Doc* d = doc_active(w);
    if (!d) return {};
    if (by < 0) {
        if (w.nav_index == 0) return {};
        if (w.nav_index >= w.nav_points.size()) {
            // Recorded: the current place is the last point and the target the one before;
            // not (an untitled document): the target is the last point.
            const bool recorded = nav_push(w, *d);
            w.nav_index = w.nav_points.size() - (recorded ? 1 : 0);
        }
        --w.nav_index;
    } else {
        if (!nav_forward_ok(w)) return {};
        ++w.nav_index;
    }
    const Nav_Point p = w.nav_points[w.nav_index];
    return nav_go(s, w, p);
}

}  // namespace veska_code
