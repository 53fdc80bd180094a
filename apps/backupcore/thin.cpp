// Thinning the history as backups age.
#include "apps/backupcore/internal.hpp"

#include <algorithm>
#include <set>

namespace backupcore {

// The period letter keeps day 2900 and week 2900 of one group apart. Negating as unsigned avoids
// overflow at the lowest 64-bit value.
std::string fmtkey(std::string_view group, char period, std::int64_t number) {
    std::string out(group);
    out += '\0';
    out += period;
    std::uint64_t n = number < 0 ? 0 - std::uint64_t(number) : std::uint64_t(number);
    out += std::to_string(n);
    return out;
}

// Walks newest first, so the first backup to claim a day or week stays and older ones in it are
// dropped. Each host and home pair keeps its newest at any age. Everything under a day old stays,
// then one per day up to 31 days (2678400 seconds), then one per week.
std::vector<std::string> thin_plan(const std::vector<Snapshot>& list, std::int64_t now) {
    std::vector<const Snapshot*> order;
    for (auto& s : list) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const Snapshot* a, const Snapshot* b) { return a->unix_time > b->unix_time; });
    std::set<std::string> groups, keys;
    std::vector<std::string> drop;
    for (const Snapshot* s : order) {
        std::string group = s->host + '\0' + s->home;
        bool first = groups.insert(group).second;
        std::int64_t age = now - s->unix_time;
        if (age < 86400) continue;
        std::string key = age < 2678400 ? fmtkey(group, 'd', s->unix_time / 86400) : fmtkey(group, 'w', s->unix_time / 604800);
        if (first) {
            keys.insert(key);
        } else if (!keys.insert(key).second) {
            drop.push_back(s->name);
        }
    }
    return drop;
}

// Takes now in seconds, like unix_time.
Error thin_at(Repo& repo, std::int64_t now, Prune_Result& result) {
    auto drop = thin_plan(snapshots(repo), now);
    return forget_and_prune(repo, drop, true, result);
}

Error thin(Repo& repo, Prune_Result& result) { return thin_at(repo, now_ns() / 1000000000, result); }

}  // namespace backupcore
