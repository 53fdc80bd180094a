/*
 * Works out which clips an edit reaches through their shared link numbers and keeps those numbers
 * in order. Clips with the same non-zero link belong together. Linking and unlinking first widen
 * the given ids with with_links, so they act on whole groups, and then write every member through
 * change_if. tidy_links is a separate pass over the whole project that neither of them calls.
 */
#include "apps/videocore/edit/links.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace videocore {

static void add_once(Ids& out, std::uint32_t id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
}

Ids with_links(const Project& p, std::span<const std::uint32_t> ids) {
    Ids out;
    for (std::uint32_t id : ids) {
        const Clip* c = find_clip(p, id);
        if (!c) continue;
        add_once(out, id);
        // 0 marks an unlinked clip, so matching on it would pull in all the other unlinked ones.
        if (c->link == 0) continue;
        for (const auto& o : *p.clips)
            if (o.link == c->link) add_once(out, o.id);
    }
    return out;
}

Ids group_of(const Project& p, std::span<const std::uint32_t> ids, bool alone) {
    if (!alone) return with_links(p, ids);
    Ids out;
    for (std::uint32_t id : ids)
        if (find_clip(p, id)) add_once(out, id);
    return out;
}

void tidy_links(Project& p) {
    std::unordered_map<std::uint32_t, int> holders;
    for (const auto& c : *p.clips)
        if (c.link) ++holders[c.link];
    // The counts must be complete before this runs, as a link is cleared when fewer than two clips
    // hold it.
    p.clips.change_if([&](const Clip& c) { return c.link && holders[c.link] < 2; }, [](Clip& c) { c.link = 0; });

    std::unordered_set<std::uint32_t> titles, follows;
    for (const auto& c : *p.clips) {
        if (c.title) titles.insert(c.title);
        if (c.follow) follows.insert(c.follow);
    }
    // edit() is asked for only when something will really be removed; the follow paths below are
    // handled alike.
    if (std::any_of(p.titles->begin(), p.titles->end(), [&](const Title& t) { return !titles.contains(t.id); }))
        std::erase_if(p.titles.edit(), [&](const Title& t) { return !titles.contains(t.id); });
    if (std::any_of(p.follows->begin(), p.follows->end(), [&](const Follow& f) { return !follows.contains(f.id); }))
        std::erase_if(p.follows.edit(), [&](const Follow& f) { return !follows.contains(f.id); });
}

Edit_Result link(Project& p, std::span<const std::uint32_t> ids) {
    if (ids.size() < 2) return Edit_Result::Nothing;
    const std::uint32_t id = take_id(p);
    const Ids group = with_links(p, ids);
    // Partners take the new number too: linking clip 3 with clip 1, already linked to 2, joins all
    // three.
    p.clips.change_if([&](const Clip& c) { return std::find(group.begin(), group.end(), c.id) != group.end(); },
                      [&](Clip& c) { c.link = id; });
    return Edit_Result::Done;
}

Edit_Result unlink(Project& p, std::span<const std::uint32_t> ids) {
    const Ids group = with_links(p, ids);
    if (group.empty()) return Edit_Result::Nothing;
    bool cleared = false;
    // The lookup needs no null test, because with_links returns only ids that name clips.
    for (std::uint32_t id : group)
        if (find_clip(p, id)->link) cleared = true;
    if (!cleared) return Edit_Result::Nothing;
    p.clips.change_if([&](const Clip& c) { return std::find(group.begin(), group.end(), c.id) != group.end(); },
                      [](Clip& c) { c.link = 0; });
    return Edit_Result::Done;
}

}  // namespace videocore
