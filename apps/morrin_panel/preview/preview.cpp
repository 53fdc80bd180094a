// The pop-up's windows, its opening and closing, and its thumbnails.
#include "apps/morrin_panel/preview/preview.hpp"

#include <algorithm>

#include "apps/compipc/compipc.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "comp/ipc/ipc.hpp"
#include "wl/ipc.hpp"

namespace morrin_panel {

namespace {

// This key is compared with pop_app, so it has to follow the same rule as the taskbar's group
// keys. A window with no app_id and the title "t4" belongs to the group "t4".
std::string group_key(const Window& w) {
    return w.app_id.empty() ? w.title : w.app_id;
}

// The tiles in view.cpp build the same string for their image path; a change here alone would
// leave them without pictures.
std::string thumb_key(std::int64_t id) {
    return "thumb:" + std::to_string(id);
}

}  // namespace

// Sorting by id keeps each tile in its place when the order of the incoming list changes.
std::vector<Window> pop_windows(const Panel& p, const std::vector<Window>& all) {
    std::vector<Window> out;
    for (const Window& w : all)
        if ((p.my_output.empty() || w.output == p.my_output) && group_key(w) == p.pop_app) out.push_back(w);
    std::ranges::sort(out, {}, &Window::id);
    return out;
}

// The test for 0 comes before the division. 1920 × 1080 gives 184 × 103.5; 600 × 1000 would be
// about 307 high and is cut to 124 with the width still 184, so proportions are lost there.
std::array<float, 2> thumb_shown_size(float w, float h) {
    if (w <= 0 || h <= 0) return {0, 0};
    return {preview_tile_w, std::min(preview_tile_w * h / w, preview_tile_max_h)};
}

// Two tiles give 2 * 196 + 8 + 16 = 416; one gives 212, raised to 220. The spacings are written
// out here, not taken from the theme.
float popover_width(int tiles) {
    const float xs = 4, sm = 8;
    float m = float(std::max(tiles, 0));
    return std::max((2 * xs + preview_tile_w + 4) * m + sm * std::max(m - 1, 0.f) + 2 * sm, 220.f);
}

std::string preview_more_text(int windows) {
    return windows > preview_max_tiles ? "+" + std::to_string(windows - preview_max_tiles) + " more" : std::string();
}

// Asking again for the group already open by hover changes nothing, which keeps the card where it
// is. Otherwise x = -1 makes the next build place it by the pointer anew.
void pop_open_hover(Panel& p, std::string_view key) {
    if (!p.pop_app.empty() && !p.pop.sticky && p.pop_app == key) return;
    p.pop_app = key;
    p.pop.sticky = false;
    p.pop.x = -1;
    p.pop.close_at = 0;
    p.dirty = true;
}

// Clearing the hover timer means a pointer still on the button must rest for the full delay before
// the pop-up opens again.
void pop_close(Panel& p) {
    if (p.pop_app.empty()) return;
    p.pop_app.clear();
    p.pop.sticky = false;
    p.pop.close_at = 0;
    p.pop.hover_since = 0;
    p.pop.hover_last.clear();
    p.dirty = true;
}

// A click on the group of a hover pop-up does not close it but makes it sticky; only a second
// click closes it.
void pop_toggle(Panel& p, std::string_view key) {
    if (p.pop_app == key && p.pop.sticky) return pop_close(p);
    close_popups(p, Popup::Preview);
    p.pop_app = key;
    p.pop.sticky = true;
    p.pop.x = -1;
    p.pop.close_at = 0;
    p.dirty = true;
}

void preview_turn(Panel& p, std::int64_t now_ms, bool other_overlay) {
    Preview_State& s = p.pop;
    if (other_overlay || p.notif.game_fullscreen) {
        if (!p.pop_app.empty() && !s.sticky) pop_close(p);
        s.hover_since = 0;
        s.hover_last.clear();
        return;
    }
    if (p.pop_app.empty()) {
        if (p.hover_key.empty()) {
            s.hover_since = 0;
            s.hover_last.clear();
        } else if (p.hover_key != s.hover_last) {
            // A new key restarts the clock: first seen at 1000, it opens at 1350 and not at 1349.
            s.hover_last = p.hover_key;
            s.hover_since = now_ms;
        } else if (now_ms - s.hover_since >= preview_hover_open_ms) {
            pop_open_hover(p, p.hover_key);
        }
        return;
    }
    if (s.sticky) return;
    // With a card already open, another button switches it without the opening delay.
    if (!p.hover_key.empty() && p.hover_key != p.pop_app) pop_open_hover(p, p.hover_key);
    // The rectangle is the one stored by the last popover_overlay, so it is an estimate as well.
    bool inside = p.px >= s.rect[0] && p.px <= s.rect[2] && p.py >= s.rect[1] && p.py <= s.rect[3];
    if (p.hover_key == p.pop_app || inside) {
        s.close_at = 0;
    } else {
        // The deadline is set once, on the first turn outside, and not pushed back by later ones:
        // leaving at 2000 closes at 2220. Coming back resets it to 0.
        if (s.close_at == 0) s.close_at = now_ms + preview_hover_close_ms;
        if (now_ms >= s.close_at) pop_close(p);
    }
}

void thumb_import(Panel& p, const std::vector<Window>& shown, const Thumb_Store& store, std::uint64_t max_bytes) {
    std::vector<std::int64_t> seen;
    for (std::size_t i = 0; i < shown.size() && i < std::size_t(preview_max_tiles); ++i) {
        std::int64_t id = shown[i].id;
        // Noted before any of the skips below, or the clean-up loop would drop a thumbnail that is
        // still shown.
        seen.push_back(id);
        if (p.pop.thumbs.contains(id) || !store.load || p.ipc.path.empty()) continue;
        // The memory file's size is checked before it is mapped; its descriptor is the
        // reply's and is closed with it, whatever the outcome.
        auto frame = wl::ipc_thumbnail(p.ipc, comp::ZVO_MSG_GET_THUMBNAIL, std::to_string(id));
        if (!frame || frame->fd < 0) continue;
        auto pic = compipc::read_capture(frame->fd, frame->frame.payload, max_bytes);
        if (!pic || pic->w < 1 || pic->h < 1) continue;
        // Only a stored picture is remembered, so a window whose picture failed is asked for again
        // on the next call.
        if (store.load(thumb_key(id), std::uint32_t(pic->w), std::uint32_t(pic->h), pic->px))
            p.pop.thumbs[id] = {float(pic->w), float(pic->h)};
    }
    for (auto it = p.pop.thumbs.begin(); it != p.pop.thumbs.end();) {
        if (std::ranges::find(seen, it->first) != seen.end()) {
            ++it;
            continue;
        }
        if (store.drop) store.drop(thumb_key(it->first));
        // erase returns the next entry, so the iterator is advanced by hand only for the entries
        // that are kept.
        it = p.pop.thumbs.erase(it);
    }
}

void thumbs_clear(Panel& p, const Thumb_Store& store) {
    for (const auto& [id, size] : p.pop.thumbs)
        if (store.drop) store.drop(thumb_key(id));
    p.pop.thumbs.clear();
}

}  // namespace morrin_panel
