// The sounds folder: where downloads go, chosen by the user and remembered, and its sound
// files that match the search words, found on a job.
#include <cstdlib>
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/core/prefs.hpp"
#include "apps/veska_clips/sounds/sounds.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

struct Mine_Ask {
    std::string folder, query;
    // The number of this walk, returned with its answer so that the handler can recognise the
    // latest one.
    std::uint64_t asked = 0;
};

void mine_work(veska::Job& j) {
    auto ask = veska::job_take<Mine_Ask>(j);
    if (!ask) return;
    std::vector<std::string> found = videocore::my_sounds(ask->folder, ask->query);
    // Cuts the list to the first mine_most paths, in the order my_sounds returned them.
    if (found.size() > mine_most) found.resize(mine_most);
    veska::job_post(j, Msg(msg::Snd_Mine_Found{std::move(found), ask->asked}));
}

Msg folder_msg(const veska::Ev<veska::Files>& e) {
    return msg::Snd_Folder_Picked{e.value};
}

}  // namespace

std::string sounds_folder(const State& s) {
    if (!s.sounds_folder.empty()) return s.sounds_folder;
    const char* home = std::getenv("HOME");
    return std::format("{}/Music/Sound Effects", home ? home : "");
}

// Each call raises mine_asked and so makes earlier walks stale: if walk 4 ends after walk 5 was
// started, its answer is dropped by the Snd_Mine_Found handler. This matters because walks may
// finish in another order than they began.
Cmd snd_mine(State& s, std::string_view query) {
    return veska::job<Msg>(mine_work, Mine_Ask{sounds_folder(s), std::string(query), ++s.mine_asked}, {});
}

Cmd snd_folder_picked(State& s, const veska::Files& f) {
    // A cancelled or empty choice leaves the folder as it was.
    if (!f.ok || f.paths.empty()) return {};
    s.sounds_folder = f.paths.front();
    pref_set("sounds_folder", s.sounds_folder);
    // Must come after the new folder is stored, because snd_mine reads it through sounds_folder.
    Cmd walk = snd_mine(s, snd_query_text(s));
    return veska::batch(std::move(walk), say(s, std::format("Sounds you download go in {} now.", s.sounds_folder)));
}

namespace handle {

Cmd on(State&, msg::Snd_Folder&) {
    return veska::open_files<Msg>(veska::handler_fn<Msg>(folder_msg), "Where downloaded sounds go", false, true, {});
}
Cmd on(State& s, msg::Snd_Folder_Picked& m) {
    return snd_folder_picked(s, m.f);
}
Cmd on(State& s, msg::Snd_Mine_Found& m) {
    // Only the latest walk may fill the list.
    if (m.asked == s.mine_asked) s.mine = std::move(m.paths);
    return {};
}

}  // namespace handle

}  // namespace veska_clips
