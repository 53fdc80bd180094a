// The Export dialog's settings, every number held within its range on arrival.
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

float held(float v, float lo, float hi) {
    // NaN is tested first because std::clamp would hand it back unchanged, its comparisons all
    // being false.
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

struct Export_Handle {
    Export_Options& o;
    void operator()(msg::Export_Kind_Set& m) {
        // The kind later indexes EXPORT_NAME and EXPORT_EXT, so a number outside the table must
        // not become one.
        o.kind = Export_Kind(std::clamp(m.kind, 0, int(EXPORT_NAME.size()) - 1));
    }
    void operator()(msg::Export_Scale& m) { o.scale = held(m.scale, 0.01f, 8); }
    void operator()(msg::Export_Transparent& m) { o.transparent = m.on; }
    void operator()(msg::Export_Deep& m) { o.deep = m.on; }
    void operator()(msg::Export_Quality& m) { o.quality = held(m.quality, 0.01f, 1); }
    void operator()(msg::Export_Matte& m) { o.matte = std::clamp(m.matte, 0, 2); }
    void operator()(msg::Export_Lossless& m) { o.lossless = m.on; }
};

}  // namespace

void export_settings_msg(State& s, msg::Export_Msg& m) {
    // The handler holds a reference, so the change lands in the state itself. An alternative added
    // to Export_Msg needs an overload in the handler, or this won't compile.
    std::visit(Export_Handle{s.export_options}, m);
}

}  // namespace veska_paint
