// Sign-in throttling: failures counted per peer and for all peers together, refusals that
// double from 30 s once too many failures follow each other within the hour. Only a sign-in
// that carried credentials is counted (the caller's to tell).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace remote {

// Where a connection came from. Outside connections (TCP, the hub's dial) are counted per
// address and all together; the relay agent's, through the runtime folder's socket, has a
// counter of its own that no outside connection fills.
enum class Origin : std::uint8_t { Outside, Relay };

struct Guard_Slot {
    std::string key;  // empty: free
    int fails = 0;
    std::uint64_t until_ms = 0, last_ms = 0;
};
struct Guard {
    std::array<Guard_Slot, 32> peers;
    Guard_Slot all;
    Guard_Slot relay;
};

// The moment refusals of `key` end (0 or a time already past: not refused).
std::uint64_t guard_until(const Guard& g, Origin origin, std::string_view key);
// Counts a failed sign-in; the refusal it starts in milliseconds (0: none).
std::uint64_t guard_fail(Guard& g, Origin origin, std::string_view key, std::uint64_t now_ms);
// A good sign-in: this key's record (and, from outside, the all-peers counter) cleared.
void guard_ok(Guard& g, Origin origin, std::string_view key);

// The process's guard with its mutex: the only state peer threads share.
struct Shared_Guard {
    std::mutex mutex;
    Guard guard;
};

}  // namespace remote
