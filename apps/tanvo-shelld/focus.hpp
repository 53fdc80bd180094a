// The focus timer: the session the Focus program writes into focus.conf, followed so that
// every turn between focus and break is announced with a notice and a chime, and Do Not
// Disturb is kept on while focusing (only what this module switched on is switched off).
#pragma once

#include "apps/focuscore/focuscore.hpp"
#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <string>

namespace tanvo_shelld {

// The notice of a turn to `phase`: its summary and body.
struct focus_notice {
    std::string summary, body;
};
focus_notice focus_say(const focuscore::Settings& f, focuscore::Phase phase, std::int64_t done);

int focus_init(shelld* s);
void focus_finish();

}  // namespace tanvo_shelld
