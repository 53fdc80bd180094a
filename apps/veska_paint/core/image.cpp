// The whole picture: turns and flips, the crop to the selection, the depth, and the Image
// Size / Canvas Size dialog's fields and its change.
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

// Applies whole-picture commands and keeps the fields of the size, feather and new-picture
// dialogs. Image_Handle works on an open document, so image_msg returns early without one, while
// New_Handle edits just the state and needs none. Dialog messages gather values in the state, and
// the document changes when Size_Do or Feather_Do arrives. Changes that can alter the picture's
// shape set s.fit_pending once they succeed.
float whole_side(float v) {
    return std::clamp(std::round(v), 1.0f, size_most);
}

float aspect(const Document& d) {
    return float(d.size[0]) / float(d.size[1]);
}

struct Image_Handle {
    State& s;
    Document& d;

    Cmd operator()(msg::Turn_Image& m) {
        if (!doc_turn(d, m.turn)) return say(s, "Couldn't turn the picture: there isn't the memory.");
        s.fit_pending = true;
        return {};
    }
    Cmd operator()(msg::Crop_To_Sel&) {
        if (!d.sel_on) return {};
        if (crop(d, d.sel_rect)) s.fit_pending = true;
        return {};
    }
    Cmd operator()(msg::Image_Mode& m) {
        if (m.format == d.format) return {};
        if (!doc_convert(d, m.format))
            return say(s, "The picture can't change to that depth (the graphics card may not do it, or there "
                          "isn't the memory).");
        return {};
    }
    Cmd operator()(msg::Size_Ask& m) {
        // The whole dialog is replaced, so a lock, anchor or fill chosen last time doesn't carry
        // over.
        s.size_dialog = {.open = true,
                         .canvas = m.canvas,
                         .w = float(d.size[0]),
                         .h = float(d.size[1]),
                         .lock = true,
                         .how = Resample::Smooth,
                         .anchor = Anchor::Centre,
                         .fill = false};
        return {};
    }
    Cmd operator()(msg::Size_W& m) {
        Size_Dialog& g = s.size_dialog;
        g.w = whole_side(m.value);
        // The other side follows the document's proportions and not the dialog's current fields,
        // so rounding doesn't build up as the value changes. For a picture of 1920 by 1080, a
        // width of 960 gives 960 / 1.778 = 540. Canvas Size ignores the lock.
        if (g.lock && !g.canvas) g.h = whole_side(g.w / aspect(d));
        return {};
    }
    Cmd operator()(msg::Size_H& m) {
        Size_Dialog& g = s.size_dialog;
        g.h = whole_side(m.value);
        if (g.lock && !g.canvas) g.w = whole_side(g.h * aspect(d));
        return {};
    }
    Cmd operator()(msg::Size_Lock& m) {
        s.size_dialog.lock = m.on;
        return {};
    }
    Cmd operator()(msg::Size_How& m) {
        // A value past the last known method is ignored and the earlier one stays.
        if (std::uint8_t(m.how) <= std::uint8_t(Resample::Pixel_Art)) s.size_dialog.how = m.how;
        return {};
    }
    Cmd operator()(msg::Size_Anchor& m) {
        if (std::uint8_t(m.anchor) <= std::uint8_t(Anchor::Bottom_Right)) s.size_dialog.anchor = m.anchor;
        return {};
    }
    Cmd operator()(msg::Size_Fill& m) {
        s.size_dialog.fill = m.on;
        return {};
    }
    Cmd operator()(msg::Size_Cancel&) {
        s.size_dialog.open = false;
        return {};
    }
    Cmd operator()(msg::Feather_Ask&) {
        if (!d.sel_on) return {};
        s.feather_open = true;
        // A radius from an earlier use is kept; zero, negative or NaN becomes 10.
        if (!(s.feather_radius > 0)) s.feather_radius = 10;
        return {};
    }
    Cmd operator()(msg::Feather_Value& m) {
        s.feather_radius = std::clamp(m.value, 0.1f, 500.0f);
        return {};
    }
    Cmd operator()(msg::Feather_Do&) {
        // Feathers once for each opening: a second message finds the dialog closed and does
        // nothing.
        if (!s.feather_open) return {};
        s.feather_open = false;
        select_feather(d, s.feather_radius);
        return {};
    }
    Cmd operator()(msg::Feather_Cancel&) {
        s.feather_open = false;
        return {};
    }
    Cmd operator()(msg::Size_Do&) {
        Size_Dialog& g = s.size_dialog;
        if (!g.open) return {};
        // Closed before the change is tried, so the dialog is gone even when the size is refused
        // and the message appears.
        g.open = false;
        const auto w = std::int64_t(g.w), h = std::int64_t(g.h);
        // An unchanged size ends here without touching the document.
        if (w == d.size[0] && h == d.size[1]) return {};
        // Canvas Size places the picture by the anchor and passes a background colour if fill is
        // ticked; Image Size resamples the picture by the chosen method.
        const bool ok = g.canvas ? canvas_size(d, w, h, g.anchor,
                                               g.fill ? std::optional(stored(s, s.bg)) : std::nullopt)
                                 : doc_resize(d, w, h, g.how);
        if (!ok) return say(s, "The picture can't be that size.");
        s.fit_pending = true;
        return {};
    }
};

struct New_Handle {
    State& s;
    void operator()(msg::New_Ask&) { s.new_open = true; }
    // Clamped but not rounded, unlike the sides in the size dialog, so a fraction stays in
    // new_size.
    void operator()(msg::New_W& m) { s.new_size[0] = std::clamp(m.value, 1.0f, size_most); }
    void operator()(msg::New_H& m) { s.new_size[1] = std::clamp(m.value, 1.0f, size_most); }
    void operator()(msg::New_Preset& m) {
        // The sign is tested first, since a negative index cast to an unsigned type would turn
        // into a huge number.
        if (m.index < 0 || std::size_t(m.index) >= NEW_PRESETS.size()) return;
        s.new_size = {NEW_PRESETS[std::size_t(m.index)].w, NEW_PRESETS[std::size_t(m.index)].h};
    }
    void operator()(msg::New_Depth& m) { s.new_depth = m.depth; }
    void operator()(msg::New_Bg& m) { s.new_bg = m.bg; }
    void operator()(msg::New_Cancel&) { s.new_open = false; }
};

}  // namespace

void new_msg(State& s, msg::New_Msg& m) {
    std::visit(New_Handle{s}, m);
}

Cmd image_msg(State& s, msg::Image_Msg& m) {
    if (!s.doc) return {};
    return std::visit(Image_Handle{s, *s.doc}, m);
}

}  // namespace veska_paint
