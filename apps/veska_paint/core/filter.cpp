// The filter dialog: its settings, the live preview of the active layer while it is open,
// OK and Cancel, and Again with a fresh seed.
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

using namespace imagecore;

// Runs the filter dialog as a set of message handlers over the state and the open document.
// Filter_Ask loads s.filter from the last run or from the defaults here, and control changes go
// through the two setters and refresh the preview while the dialog is open. OK stores the settings
// as last_filter and applies them to the active layer, which is also what Again repeats. Cancel
// drops the preview.
Filter_Settings filter_start(Filter_Effect kind) {
    Filter_Settings f{.kind = kind, .radius = 4, .cell = 10, .amount = 100, .threshold = 0, .angle = 0,
                      .distance = 20, .gaussian = false, .mono = false, .seed = 1};
    switch (kind) {
        case Filter_Effect::Unsharp_Mask:
            f.radius = 2;
            f.amount = 80;
            break;
        case Filter_Effect::High_Pass: f.radius = 10; break;
        case Filter_Effect::Add_Noise:
            f.amount = 10;
            f.gaussian = f.mono = true;
            break;
        case Filter_Effect::Box_Blur: f.radius = 5; break;
        default: break;
    }
    return f;
}

void filter_num_set(Filter_Settings& f, std::uint8_t tag, float v) {
    switch (tag) {
        case 0: f.radius = v; break;
        case 1: f.amount = v; break;
        case 2: f.threshold = v; break;
        case 3: f.angle = v; break;
        case 4: f.distance = std::round(v); break;
        case 5: f.cell = std::round(v); break;
        default: break;
    }
}

void filter_flag_set(Filter_Settings& f, std::uint8_t tag, bool on) {
    if (tag == 0) f.gaussian = on;
    if (tag == 1) f.mono = on;
}

namespace {

struct Filter_Handle {
    State& s;
    Document& d;

    void show() { filter_preview(d, d.active, s.filter); }
    Cmd operator()(msg::Filter_Ask& m) {
        const Layer* l = layer(d, d.active);
        if (!l || l->kind != Layer_Kind::Pixels || l->props.locked)
            return say(s, "Choose a layer with pixels to run a filter on.");
        if (std::size_t(m.kind) >= FILTER_NAMES.size()) return {};
        s.filter_open = true;
        // Asking for the filter last run brings its settings back, seed included; another kind
        // starts from its defaults.
        s.filter = s.has_last_filter && s.last_filter.kind == m.kind ? s.last_filter : filter_start(m.kind);
        show();
        return {};
    }
    Cmd operator()(msg::Filter_Num& m) {
        filter_num_set(s.filter, m.tag, m.value);
        if (s.filter_open) show();
        return {};
    }
    Cmd operator()(msg::Filter_Flag& m) {
        filter_flag_set(s.filter, m.tag, m.on);
        if (s.filter_open) show();
        return {};
    }
    Cmd operator()(msg::Filter_Ok&) {
        if (!s.filter_open) return {};
        s.filter_open = false;
        // Remembered before the filter is applied, so Again has these settings even if the layer
        // refuses them now.
        s.last_filter = s.filter;
        s.has_last_filter = true;
        if (!filter_apply(d, d.active, s.filter)) return say(s, locked_why(s));
        return {};
    }
    Cmd operator()(msg::Filter_Cancel&) {
        s.filter_open = false;
        // Without a preview there is nothing to take back. Otherwise the whole picture is marked
        // for redrawing, to replace what the preview showed.
        if (d.preview.layer != 0) {
            d.preview = {};
            d.dirty = doc_rect(d);
        }
        return {};
    }
    Cmd operator()(msg::Filter_Again&) {
        if (!s.has_last_filter) return {};
        // The new seed is kept in last_filter, so repeated use goes on from 1 to 2 to 3 and noise
        // comes out different each time.
        s.last_filter.seed += 1;
        if (!filter_apply(d, d.active, s.last_filter)) return say(s, locked_why(s));
        return {};
    }
};

}  // namespace

Cmd filter_msg(State& s, msg::Filter_Msg& m) {
    // Checked first because the handler holds a reference to the document.
    if (!s.doc) return {};
    return std::visit(Filter_Handle{s, *s.doc}, m);
}

}  // namespace veska_paint
