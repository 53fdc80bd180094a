/*
 * Keeps the failure counts behind sign-in throttling. guard_fail finds or makes the peer's slot
 * and has count advance it along with the all-peers slot, guard_until reads the later of the two
 * refusals, and guard_ok clears them. Relay failures touch only their own slot. Nothing here
 * locks, so threads sharing a Guard must hold its mutex.
 */
#include "apps/tanvo-remote/guard/guard.hpp"

#include <algorithm>

namespace remote {

namespace {
constexpr std::uint64_t hour_ms = 3'600'000;

std::uint64_t count(Guard_Slot& s, std::uint64_t now, int free_goes, std::uint64_t cap) {
    // The hour runs from the last failure, not the first.
    if (s.fails > 0 && now - s.last_ms <= hour_ms) {
        ++s.fails;
        s.last_ms = now;
        if (s.fails <= free_goes) return 0;
        // With 5 free goes the sixth failure refuses for 30 s, the seventh for 60 s, and the
        // eleventh would give 960 s but is held at 900. The test on the shift keeps a long run
        // from overflowing.
        int shift = s.fails - 1 - free_goes;
        std::uint64_t r = shift > 15 ? cap : std::min<std::uint64_t>(30'000ull << shift, cap);
        s.until_ms = now + r;
        return r;
    }
    s.fails = 1;
    s.last_ms = now;
    return 0;
}
}  // namespace

std::uint64_t guard_until(const Guard& g, Origin origin, std::string_view key) {
    if (origin == Origin::Relay) return g.relay.until_ms;
    std::uint64_t until = g.all.until_ms;
    for (const Guard_Slot& s : g.peers)
        if (!s.key.empty() && s.key == key) until = std::max(until, s.until_ms);
    return until;
}

std::uint64_t guard_fail(Guard& g, Origin origin, std::string_view key, std::uint64_t now) {
    if (origin == Origin::Relay) return count(g.relay, now, 5, 900'000);
    Guard_Slot* slot = nullptr;
    for (Guard_Slot& s : g.peers)
        if (!s.key.empty() && s.key == key) slot = &s;
    if (!slot) {
        for (Guard_Slot& s : g.peers)
            if (s.key.empty()) {
                slot = &s;
                break;
            }
    }
    if (!slot) {
        // With the table full, a slot whose refusal is over goes first, the one idle longest; only
        // if all 32 still refuse is a running refusal given up.
        for (Guard_Slot& s : g.peers)
            if (now >= s.until_ms && (!slot || s.last_ms < slot->last_ms)) slot = &s;
    }
    if (!slot) {
        for (Guard_Slot& s : g.peers)
            if (!slot || s.last_ms < slot->last_ms) slot = &s;
    }
    if (slot->key != key) *slot = Guard_Slot{.key = std::string(key)};
    std::uint64_t mine = count(*slot, now, 5, 900'000);
    std::uint64_t all = count(g.all, now, 20, 300'000);
    return std::max(mine, all);
}

void guard_ok(Guard& g, Origin origin, std::string_view key) {
    if (origin == Origin::Relay) {
        g.relay = Guard_Slot{};
        return;
    }
    for (Guard_Slot& s : g.peers)
        if (s.key == key) s = Guard_Slot{};
    g.all.fails = 0;
    g.all.until_ms = 0;
}

}  // namespace remote
