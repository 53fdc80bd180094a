// Recording the area picked on the overlay: the window brought to the front first when it
// was picked as one, then wf-recorder started through the recorder's detached command line
// (apps/recorder), which outlives tanvo-shot and leaves the pid file the shell's recording
// chip follows.
#pragma once

#include <cstdint>
#include <expected>

#include "apps/recorder/recorder.hpp"
#include "apps/veska_shot/capture/capture.hpp"

namespace veska_shot {

// The recorded area in whole units: x and y rounded, the sides rounded and made even
// (encoders want that), at least 2.
struct Area {
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Area&) const = default;
};
Area record_area(Rect sel);

struct Record_Request {
    Area area;
    std::uint32_t win_id = 0;  // the window picked; 0 for an area drawn by hand
};
// The recording job's work: focus, 300 ms, the settings of recorder.conf, the start. A
// recording refused because another still runs, or one that could not be started, is
// told through a notice.
std::expected<void, recorder::Start_Error> record(const Record_Request& r);

}  // namespace veska_shot
