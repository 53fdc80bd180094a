// prefs.conf: the listing preferences and each folder's sort and view, one TAB-separated
// record a line; read once at start, written 800 ms after the last change and when a
// window closes. Folder paths in it are escaped so that any name reads back whole.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "sys/files/atomic.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

// Turns the preferences text into State fields and back, and settles which sort and view a folder
// opens with. read_prefs fills the plain settings, the two per-folder maps and kept_lines;
// prefs_text writes them out again, with folder names passed through prefs_escape, which
// prefs_unescape reverses. A change goes through prefs_changed, whose delayed message carries
// prefs_gen so that a later change can overtake it. Zoom has two values: zoom is the setting, and
// zoom_shown is moved towards it by zoom_start and then zoom_frame.
std::string prefs_file() {
    std::string conf = xdg::config_home();
    if (conf.empty()) conf = "/.config";
    return conf + "/tanvo-files/prefs.conf";
}

// The backslash must be escaped along with the others: a name holding a real backslash followed by
// n is written with two backslashes and an n, so it can't be read back as a line feed.
std::string prefs_escape(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (char c : t) switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '#':
                out += "\\#";
                break;
            default:
                out += c;
        }
    return out;
}

// Reads each pair from the left, so an escaped backslash is consumed whole before the next
// character is looked at. A lone backslash at the end, or one before any other character, stays as
// it is.
std::string prefs_unescape(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\' || i + 1 == t.size()) {
            out += t[i];
            continue;
        }
        switch (t[i + 1]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '#':
                out += '#';
                break;
            default:
                out += t[i];
                continue;  // not an escape: the backslash is the name's own
        }
        ++i;
    }
    return out;
}

namespace {

// The whole field must parse: "1.5x" gives nothing rather than 1.5. from_chars does accept "nan",
// which is why clamped has to deal with it.
std::optional<float> number(std::string_view t) {
    float v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}
// NaN compares false with everything and would pass through min and max unchanged, so it is caught
// first and becomes the low bound.
float clamped(float v, float lo, float hi) {
    if (std::isnan(v)) return lo;
    return std::min(std::max(v, lo), hi);
}
std::string joined(const std::vector<std::string_view>& f, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < f.size(); ++i) {
        if (i > from) out += '\t';
        out += f[i];
    }
    return out;
}

}  // namespace

// May meet hand-edited or damaged lines, so a bad value skips its line and leaves the field as it
// was. For the plain settings the last valid line wins; for folder sorts and views the first one
// does. Lines with an unknown key go to kept_lines, to be written back.
void read_prefs(State& s, std::string_view text) {
    std::optional<int> defview;
    int fallback = 2;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Drops the CR of a CRLF file. A folder name that ends in a CR loses nothing, since
        // prefs_escape writes it as a backslash and an r.
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string_view> f;
        for (std::string_view rest = line;;) {
            std::size_t tab = rest.find('\t');
            f.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest = rest.substr(tab + 1);
        }
        if (f.size() < 2) continue;
        const std::string_view key = f[0];
        if (key == "hidden")
            s.show_hidden = f[1] == "1";
        else if (key == "preview")
            s.preview_on = f[1] == "1";
        else if (key == "thumbnet")
            s.thumbs_network = f[1] == "1";
        else if (key == "font" || key == "sidew" || key == "pvw") {
            auto v = number(f[1]);
            if (!v) continue;
            if (key == "font")
                s.zoom = clamped(*v, 0.7f, 2.0f);
            else if (key == "sidew")
                s.side_w = clamped(*v, 180, 380);
            else
                s.preview_w = clamped(*v, 220, 520);
        } else if (key == "defview") {
            // Clamped while still a long long, so a huge number can't wrap when narrowed to int; 7
            // becomes 2.
            if (auto v = conf::whole_number(f[1])) defview = int(std::clamp<long long>(*v, 0, 2));
        } else if (key == "pane0") {
            // Only a stand-by for defview, wherever the two lines stand. The line itself is kept
            // too, so it survives the next save.
            if (auto v = conf::whole_number(f[1])) fallback = int(std::clamp<long long>(*v, 0, 2));
            s.kept_lines.emplace_back(line);
        } else if (key == "fsort") {
            if (f.size() < 4) continue;
            auto col = conf::whole_number(f[1]), flag = conf::whole_number(f[2]);
            // The path is the last field and may hold raw TABs, which split it above; joining the
            // rest puts them back before unescaping.
            std::string path = prefs_unescape(joined(f, 3));
            if (!col || !flag || path.empty() || s.folder_sorts.contains(path)) continue;
            s.folder_sorts[path] = {int(std::clamp<long long>(*col, 0, 3)), *flag == 1 ? 1 : 0};
        } else if (key == "fview") {
            if (f.size() < 3) continue;
            auto mode = conf::whole_number(f[1]);
            std::string loc = prefs_unescape(joined(f, 2));
            if (!mode || loc.empty() || s.folder_views.contains(loc)) continue;
            s.folder_views[loc] = int(std::clamp<long long>(*mode, 0, 2));
        } else {
            s.kept_lines.emplace_back(line);
        }
    }
    // Settled after the loop so that the order of defview and pane0 doesn't matter. With neither,
    // the view is 2, icons.
    s.default_view = defview ? *defview : fallback;
    // Starts level with the setting, so that opening doesn't animate the zoom.
    s.zoom_shown = s.zoom;
}

std::string prefs_text(const State& s) {
    std::string t =
        std::format("hidden\t{}\nfont\t{:.3f}\nsidew\t{:.0f}\npreview\t{}\npvw\t{:.0f}\nthumbnet\t{}\n",
                    int(s.show_hidden), s.zoom, s.side_w, int(s.preview_on), s.preview_w, int(s.thumbs_network));
    // Kept lines go before defview, in the order they were read, so text in this layout comes out
    // the same after being read.
    for (const std::string& l : s.kept_lines) t += l + "\n";
    t += std::format("defview\t{}\n", s.default_view);
    for (const auto& [path, v] : s.folder_sorts)
        t += std::format("fsort\t{}\t{}\t{}\n", v[0], v[1], prefs_escape(path));
    for (const auto& [loc, mode] : s.folder_views) t += std::format("fview\t{}\t{}\n", mode, prefs_escape(loc));
    return t;
}

// Clears the dirty mark even when prefs_path is empty, which means nothing is written at all.
void save_prefs(State& s) {
    s.prefs_dirty = false;
    if (s.prefs_path.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(s.prefs_path).parent_path(), ec);
    const std::string t = prefs_text(s);
    (void)files::write_atomic(s.prefs_path, std::string_view(t));
}

// Each call raises prefs_gen and sends that number with its delay, so an older message can be told
// from the newest: after three changes only the third number still matches.
Cmd prefs_changed(State& s) {
    s.prefs_dirty = true;
    ++s.prefs_gen;
    return veska::delay(800, Msg(msg::Prefs_Save{s.prefs_gen}));
}

// Sets the current window's sort and view from its path. Virtual locations have fixed sorts, and
// search results are always a list; the others take a remembered view, or else the default.
void apply_folder_prefs(State& s) {
    Window& w = *s.win;
    const std::string& l = w.path;
    auto view_of = [&] {
        auto it = s.folder_views.find(l);
        return (it != s.folder_views.end() ? it->second : s.default_view) == 2;
    };
    if (is_virtual(l)) {
        if (l == "recent://" || l == "backup://") {
            w.sort_col = 1;
            w.sort_desc = true;
        } else if (l == "search://") {
            w.sort_col = -1;
            w.sort_desc = false;
        } else {
            w.sort_col = 0;
            w.sort_desc = false;
        }
        w.grid = l != "search://" && view_of();
        return;
    }
    w.sort_col = 0;
    w.sort_desc = false;
    if (auto it = s.folder_sorts.find(l); it != s.folder_sorts.end()) {
        // The stored column is an index into MORRIN_COLS, not a sort_col itself, and the stored
        // flag is 1 for ascending: "2, 0" gives sort_col 1, descending. The clamp keeps the index
        // in range whoever filled the map.
        w.sort_col = MORRIN_COLS[std::size_t(std::clamp(it->second[0], 0, 3))];
        w.sort_desc = it->second[1] == 0;
    }
    w.grid = view_of();
}

// Stores only what differs from the default, so going back to the default view removes the
// folder's entry and its line in the file.
void remember_folder_view(State& s) {
    Window& w = *s.win;
    if (w.path == "search://") return;
    int mode = w.grid ? 2 : 0;
    if (mode == s.default_view)
        s.folder_views.erase(w.path);
    else
        s.folder_views[w.path] = mode;
}

Cmd set_default_view(State& s, int mode) {
    if (mode == s.default_view) return {};
    s.default_view = mode;
    Window& w = *s.win;
    // A folder with a view of its own keeps it; only one that follows the default is switched at
    // once.
    if (!is_virtual(w.path) && !s.folder_views.contains(w.path)) {
        w.grid = mode == 2;
        w.visible = {0, 0};
    }
    return veska::batch(thumbs_for(s), prefs_changed(s));
}

Cmd reset_folder_views(State& s) {
    // Counted before the clear, since the toast needs the number.
    const std::size_t n = s.folder_views.size();
    s.folder_views.clear();
    Window& w = *s.win;
    if (!is_virtual(w.path)) {
        w.grid = s.default_view == 2;
        w.visible = {0, 0};
    }
    push_toast(s, std::format("{} folder{} now open{} in the default view.", n, n == 1 ? "" : "s", n == 1 ? "s" : ""),
               veska::Tone::Neutral);
    return veska::batch(thumbs_for(s), prefs_changed(s));
}

Cmd set_thumbs_network(State& s, bool on) {
    if (on == s.thumbs_network) return {};
    s.thumbs_network = on;
    return veska::batch(thumbs_for(s), prefs_changed(s));
}

namespace {

std::int64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// With reduced motion, or no size shown yet, jumps straight to the setting. While an animation
// runs it returns without touching zoom_at; zoom_frame reads zoom afresh and so follows the new
// target.
void zoom_start(State& s) {
    if (s.theme.motion.reduce || s.zoom_shown <= 0) {
        s.zoom_shown = s.zoom;
        s.zoom_anim = false;
        return;
    }
    if (s.zoom_anim || s.zoom_shown == s.zoom) return;
    s.zoom_anim = true;
    s.zoom_at = now_ns();
}

// Covers a share of the remaining gap that depends on elapsed time, not on the frame rate. From
// 1.0 towards 1.5, a frame 45 ms later has f = 0.368 and shows about 1.316.
Cmd zoom_frame(State& s) {
    if (!s.zoom_anim) return {};
    const std::int64_t now = now_ns();
    // Capped at 100 ms, so after a long stall one frame covers at most about 89% of the gap.
    const double dt = std::clamp(double(now - s.zoom_at) / 1e6, 0.0, 100.0);
    const double f = std::exp(dt / -45.0);
    s.zoom_shown += float((1 - f) * (s.zoom - s.zoom_shown));
    s.zoom_at = now;
    // Exponential easing never quite arrives, so the last 0.002 is snapped. Thumbnails and folder
    // sizes are asked for only here, not on each frame.
    if (std::fabs(s.zoom - s.zoom_shown) < 0.002f) {
        s.zoom_shown = s.zoom;
        s.zoom_anim = false;
        return veska::batch(thumbs_for(s), dir_sizes_wanted(s));
    }
    return {};
}

}  // namespace veska_files
