// Launcher-entry badges: the count, progress and attention request that applications
// announce for their launcher icon with the com.canonical.Unity.LauncherEntry "Update"
// signal. A listener thread keeps a table of 64 slots under one mutex; the loop notices a
// change through the sequence number and copies the table as text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "apps/morrin_dock/dock.hpp"

namespace morrin_dock {

inline constexpr std::size_t badge_slots = 64;

// One signal's values; absent properties keep what earlier signals said.
struct Badge_Update {
    std::string uri;
    std::optional<std::int64_t> count;
    std::optional<bool> count_visible;
    std::optional<double> progress;
    std::optional<bool> progress_visible;
    std::optional<bool> urgent;
};

struct Badge_Slot {
    bool in_use = false;
    std::string key;
    Badge values;
};

struct Badge_Table {
    mutable std::mutex mu;
    std::array<Badge_Slot, badge_slots> slots;
    std::int64_t seq = 1;
};

// Applies one signal. Returns false when it is dropped: no key, a key no dump line could
// carry, or all slots taken by other applications.
bool badge_apply(Badge_Table& t, const Badge_Update& u);
std::int64_t badge_seq(const Badge_Table& t);
// One line per slot in use, "key\tcount\tcount_visible\tprogress\tprogress_visible\turgent\n";
// stops before the first line that does not fit whole. Returns the bytes written.
std::size_t badge_dump(const Badge_Table& t, char* buf, std::size_t size);
// The loop's map from a dump: lines of fewer than six fields are passed over; a later line
// of a key replaces an earlier one.
std::map<std::string, Badge> badges_from_dump(std::string_view dump);

// The process's table and its listener on the session bus.
Badge_Table& badge_table();
// Starts the listener thread; -1 when the thread cannot be made.
int tq_badges_start();
std::int64_t tq_badges_seq();
std::size_t tq_badges_dump(char* buf, std::size_t size);

}  // namespace morrin_dock
