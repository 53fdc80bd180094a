// What the check and the repair share; not part of the engine's interface.
#pragma once

#include "apps/backupcore/internal.hpp"

#include <mutex>
#include <set>

namespace backupcore {

using Listed = std::vector<std::pair<Id, Loc>>;

// Every object the index places in each pack, by pack number, in pack order.
std::vector<Listed> index_by_pack(const Repo& repo);

// Packs no index lists, put into the index in memory from their own headers (an object
// listed already keeps its place); the objects that only they hold go into `added`. The
// number of those.
std::size_t relist_packs(Repo& repo, const std::vector<std::pair<Id, std::vector<Pack_Entry>>>& headers, Id_Set* added);

// How a pack file looked: sound, damaged (it reads but doesn't check out), or unreadable
// (the drive couldn't read it: nothing is judged of it).
enum class Pack_State : std::uint8_t { Sound, Bad, Unreadable };

// What the passes found, shared by their threads.
struct Findings {
    std::mutex guard;
    Id_Set damaged;     // objects that don't check out or whose pack is gone: they leave the index
    Id_Set unreadable;  // objects a read error kept from being checked: they stay
};

// The objects the backups need that no index places, found from the start of each damaged
// pack whose header doesn't read (cut short) and whose objects no index places, put into the
// index in memory at their places there, for the salvage to move; how many.
std::int64_t recover_from_cut_packs(Repo& repo, const Id_Set& bad_packs);

// Repairs what the check found, under the writer lock (see Check_Options::mend).
Error repair(Repo& repo, const Findings& found, const Id_Set& bad_packs, Check_Report& report);

}  // namespace backupcore
