// The focus timer: the session the Focus program writes into focus.conf, followed so that
// every turn between focus and break is announced with a notice and a chime, and Do Not
// Disturb is kept on while focusing (only what this module switched on is switched off).
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tanvo_shelld {

enum class focus_phase : std::uint8_t { Focus, Short_Break, Long_Break };
enum class focus_run : std::uint8_t { Stop, Run, Pause };

struct focus_settings {
    double focus_min = 25, short_min = 5, long_min = 15;
    int every = 4;
    bool dnd = false, sound = true;
    focus_run state = focus_run::Stop;
    std::int64_t started = 0, paused_for = 0, paused_at = 0;
};

// focus.conf's text read over the defaults, as focuscore::parse reads it.
focus_settings focus_parse(std::string_view text);

struct focus_place {
    focus_phase phase = focus_phase::Focus;
    std::int64_t part_end = 0;  // epoch ms
    long done = 0;              // focus parts finished
};
// Where the session stands at `now` (epoch ms).
focus_place focus_where(const focus_settings& f, std::int64_t now);

// The notice of a turn to `phase`: its summary and body.
struct focus_notice {
    std::string summary, body;
};
focus_notice focus_say(const focus_settings& f, focus_phase phase, long done);

int focus_init(shelld* s);
void focus_finish();

}  // namespace tanvo_shelld
