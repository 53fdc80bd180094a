// A capture saved as a PNG file: the screenshot tool and tanvo-msg write their pictures so.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apps/compipc/compipc.hpp"

namespace compipc {

struct Saved_Png {
    int w = 0, h = 0;
};

// Asks for the capture `what` (as ZVO_MSG_CAPTURE takes it: "out NAME", "all", "reg X Y W H",
// "win ID"…), encodes it and writes `path` whole (atomically). The failure is a message:
// "the compositor refused the capture 'win 9'", "could not write /x.png (…)".
std::expected<Saved_Png, std::string> capture_png(const Connection& c, std::string_view what, const std::string& path);

}  // namespace compipc
