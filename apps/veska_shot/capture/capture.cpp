/*
 * Fetches stills of the screens and the window list from the compositor over IPC, then answers
 * questions about them without asking again. freeze() gathers it all: one still for each usable
 * output, the windows that can be picked and the focused one. crop() and pixel_at() later read
 * those stills by desktop coordinates, through screen_at() and sample(). Replies are parsed
 * leniently: a malformed list counts as empty and a bad entry is skipped. Nothing is shared
 * between calls, and each query opens its own connection.
 */
#include "apps/veska_shot/capture/capture.hpp"

#include <algorithm>
#include <cmath>

#include "apps/json/json.hpp"
#include "apps/screens/outputs.hpp"

namespace veska_shot {

namespace {

// A large screen takes a while to render and read back.
constexpr std::chrono::milliseconds capture_deadline{10000};
// The largest memory file a capture may hand over (a 16K screen).
constexpr std::uint64_t max_capture_bytes = std::uint64_t(15360) * 8640 * 4;
// A window is left out of picking once the windows before it cover at least this share of its
// area.
constexpr float hidden_share = 0.85f;

// A missing, non-numeric or infinite value reads as 0, so a window without a rect gets zero size
// and pickable() drops it.
float num(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    double d = yyjson_is_num(v) ? yyjson_get_num(v) : 0;
    return std::isfinite(d) ? float(d) : 0.f;
}

Rect rect_of(yyjson_val* obj) {
    yyjson_val* r = yyjson_obj_get(obj, "rect");
    return {num(r, "x"), num(r, "y"), num(r, "width"), num(r, "height")};
}

float overlap(const Rect& a, const Rect& b) {
    float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    // Both sides are tested, since two negative ones would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

// The right and bottom edges are outside, so a point on the border of two adjoining screens
// belongs to just one.
bool holds(const Rect& r, float x, float y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// The still's pixel under a desktop point of the screen.
const std::uint8_t* sample(const Screen& s, float x, float y) {
    const compipc::Picture& p = s.still;
    if (p.w <= 0 || p.h <= 0 || p.px.size() < std::size_t(p.w) * std::size_t(p.h) * 4) return nullptr;
    // Maps by the ratio of still to rect, not by the scale: 3840 pixels over 1920 units puts x =
    // 100.25 at column 200. The clamp catches rounding at the edge. The rect must not be empty,
    // which screen_at() ensures.
    int col = std::clamp(int(float(p.w) * (x - s.rect.x) / s.rect.w), 0, p.w - 1);
    int row = std::clamp(int(float(p.h) * (y - s.rect.y) / s.rect.h), 0, p.h - 1);
    return p.px.data() + (std::size_t(row) * std::size_t(p.w) + std::size_t(col)) * 4;
}

const Screen* screen_at(std::span<const Screen> screens, float x, float y) {
    for (const Screen& s : screens)
        if (s.rect.w > 0 && s.rect.h > 0 && holds(s.rect, x, y)) return &s;
    return nullptr;
}

}  // namespace

// Keeps the order of the reply, on which pickable() and find_window() depend.
std::vector<Window_Entry> parse_windows(std::string_view text) {
    std::vector<Window_Entry> out;
    json::Doc doc(text);
    yyjson_val* root = doc.doc ? doc.root() : nullptr;
    if (!yyjson_is_arr(root)) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(root, i, n, w) {
        if (!yyjson_is_obj(w)) continue;
        std::int64_t id = json::integer(w, "id");
        // Id 0 is refused because freeze() uses it for "no focused window"; a larger id than 32
        // bits would be cut to a different one by the cast.
        if (id <= 0 || id > std::int64_t(UINT32_MAX)) continue;
        Window_Entry e;
        e.id = std::uint32_t(id);
        e.app_id = json::str(w, "app_id");
        e.title = json::str(w, "title");
        e.focused = json::boolean(w, "focused");
        e.minimized = json::boolean(w, "minimized");
        e.skip = json::boolean(w, "skip");
        e.ws = int(std::clamp<std::int64_t>(json::integer(w, "ws"), INT32_MIN, INT32_MAX));
        e.rect = rect_of(w);
        out.push_back(std::move(e));
    }
    return out;
}

// An empty result, also given for an unreadable reply, makes pickable() accept windows of every
// workspace.
std::vector<int> visible_workspaces(std::string_view text) {
    std::vector<int> out;
    json::Doc doc(text);
    yyjson_val* root = doc.doc ? doc.root() : nullptr;
    if (!yyjson_is_arr(root)) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(root, i, n, w) {
        if (json::boolean(w, "visible"))
            out.push_back(int(std::clamp<std::int64_t>(json::integer(w, "num"), INT32_MIN, INT32_MAX)));
    }
    return out;
}

// Earlier windows are taken to lie above later ones. If they cover 80 × 100 of a 100 × 100 window
// it stays (0.8); at 90 × 100 it is dropped.
std::vector<Win> pickable(std::span<const Window_Entry> windows, std::span<const int> visible) {
    std::vector<Win> out;
    std::vector<Rect> before;
    for (const Window_Entry& w : windows) {
        if (w.minimized || w.skip || w.rect.w <= 0 || w.rect.h <= 0) continue;
        if (!visible.empty() && std::ranges::find(visible, w.ws) == visible.end()) continue;
        float covered = 0;
        for (const Rect& r : before) covered += overlap(r, w.rect);
        // Recorded before the test below, so a window that is itself left out still covers those
        // after it.
        before.push_back(w.rect);
        if (covered / (w.rect.w * w.rect.h) >= hidden_share) continue;
        out.push_back({w.id, w.rect});
    }
    return out;
}

// The word "focused" is taken first, so it cannot find a window by that title. Otherwise the first
// exact match of app id or title wins.
std::optional<std::uint32_t> find_window(std::span<const Window_Entry> windows, std::string_view query) {
    if (query == "focused" || query == "--focused") {
        for (const Window_Entry& w : windows)
            if (w.focused) return w.id;
        return std::nullopt;
    }
    for (const Window_Entry& w : windows)
        if (w.app_id == query || w.title == query) return w.id;
    return std::nullopt;
}

// A failed request and a missing window both give nullopt.
std::optional<std::uint32_t> find_window(std::string_view query) {
    auto list = compipc::request(comp::ZVO_MSG_GET_WINDOWS, {});
    if (!list) return std::nullopt;
    return find_window(parse_windows(*list), query);
}

std::expected<compipc::Picture, compipc::Failure> capture(std::string_view what) {
    auto c = compipc::connect();
    if (!c) return std::unexpected(c.error());
    c->deadline = capture_deadline;
    return compipc::capture(*c, what, comp::ZVO_MSG_CAPTURE, max_capture_bytes);
}

std::string capture_refusal(const compipc::Failure& f, std::string otherwise) {
    return f.error == compipc::Error::Locked ? std::string("The screen is locked.") : std::move(otherwise);
}

// One connection serves the three lists, while each capture opens its own. An output that fails is
// skipped, so the result may hold fewer screens, or none; locked records whether a lock was the
// cause.
Frozen freeze() {
    Frozen f;
    auto conn = compipc::connect();
    auto ask = [&](std::uint32_t type) -> std::string {
        if (!conn) return {};
        auto r = compipc::request(*conn, type);
        return r ? std::move(*r) : std::string();
    };
    auto outputs = screens::parse_outputs(ask(comp::ZVO_MSG_GET_OUTPUTS));
    if (outputs) {
        for (const screens::Output& o : *outputs) {
            if (!o.active || o.rect.w <= 0 || o.rect.h <= 0) continue;
            auto pic = capture("out " + o.name + " 0");
            if (!pic) {
                f.locked = f.locked || pic.error().error == compipc::Error::Locked;
                continue;
            }
            // Taken before the push, the size is the index this screen is about to get; skipped
            // outputs do not shift it.
            if (o.focused) f.focused_screen = int(f.screens.size());
            Screen s;
            s.name = o.name;
            s.rect = {float(o.rect.x), float(o.rect.y), float(o.rect.w), float(o.rect.h)};
            s.scale = o.scale > 0 ? float(o.scale) : 1.f;
            s.still = std::move(*pic);
            f.screens.push_back(std::move(s));
        }
    }
    const std::vector<Window_Entry> windows = parse_windows(ask(comp::ZVO_MSG_GET_WINDOWS));
    f.wins = pickable(windows, visible_workspaces(ask(comp::ZVO_MSG_GET_WORKSPACES)));
    f.focused_win = find_window(windows, "focused").value_or(0);
    return f;
}

// The finest scale among the screens touched sets the resolution, and is never below 1. Pixels
// under no screen stay fully transparent.
compipc::Picture crop(std::span<const Screen> screens, Rect a) {
    float c = 1;
    for (const Screen& s : screens)
        if (s.rect.x < a.x + a.w && s.rect.y < a.y + a.h && a.x < s.rect.x + s.rect.w && a.y < s.rect.y + s.rect.h)
            c = std::max(c, s.scale);
    // Rounds to whole pixels and keeps the side between 1 and 32768: 100.3 units at scale 1.5 is
    // 150.45, so 150.
    auto side = [&](float v) {
        double d = std::trunc(double(v) * c + 0.5);
        return d < 2 ? 1 : int(std::min(d, 32768.0));
    };
    compipc::Picture out;
    out.w = side(a.w);
    out.h = side(a.h);
    out.px.assign(std::size_t(out.w) * std::size_t(out.h) * 4, 0);
    for (int j = 0; j < out.h; ++j) {
        // Samples at pixel centres: at c = 2 and a.y = 10 the first two rows read 10.25 and 10.75.
        const float y = a.y + (float(j) + 0.5f) / c;
        for (int i = 0; i < out.w; ++i) {
            const float x = a.x + (float(i) + 0.5f) / c;
            // Looked up for each pixel, as the area may span several screens.
            const Screen* s = screen_at(screens, x, y);
            const std::uint8_t* src = s ? sample(*s, x, y) : nullptr;
            if (!src) continue;
            std::uint8_t* dst = out.px.data() + (std::size_t(j) * std::size_t(out.w) + std::size_t(i)) * 4;
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
        }
    }
    return out;
}

// Gives nullopt off every screen or where the still has no usable pixels.
std::optional<std::array<std::uint8_t, 3>> pixel_at(std::span<const Screen> screens, float x, float y) {
    const Screen* s = screen_at(screens, x, y);
    const std::uint8_t* p = s ? sample(*s, x, y) : nullptr;
    if (!p) return std::nullopt;
    return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
}

}  // namespace veska_shot
