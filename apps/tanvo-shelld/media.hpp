// Media players: every MPRIS player on the session bus, the active one chosen among them
// and published with a list of all on org.tanvo.Shell1.Media; commands are forwarded to
// the chosen player. Web browsers count for less than real players.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace tanvo_shelld {

enum player_status : std::uint8_t { STOPPED = 0, PAUSED = 1, PLAYING = 2 };

struct pick_candidate {
    player_status status = STOPPED;
    bool browser = false;
    std::uint64_t playing_since = 0;  // monotonic µs of the last start of playing
};

// The active player's index: playing counts 4, not being a browser 2; on equal scores the
// one that started playing last, then the earlier one. -1 when none plays or is paused.
int media_pick(std::span<const pick_candidate> players);

// Whether the player of that bus name (or, once known, that desktop entry) is a browser's.
bool media_is_browser(std::string_view bus_name, std::string_view desktop_entry);

int media_init(shelld* s);
void media_finish();

}  // namespace tanvo_shelld
