// The dispatcher's handling of the decoders: a worker's end lets go of its record.
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/video/ring.hpp"

namespace veska_clips::handle {

Cmd on(State& s, msg::Dec_Done& m) {
    std::erase_if(s.track_decs, [&](const auto& e) { return e.second.get() == m.td; });
    return {};
}

}  // namespace veska_clips::handle
