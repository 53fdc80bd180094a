// Media whose files moved, found again: the user picks the new file, and every other missing
// media whose file of the same name sits in the same folder is pointed there with it, in one
// undo step.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/veska_clips/core/debug.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"

namespace veska_clips {

namespace {

namespace fs = std::filesystem;

// Points one media item at `path`; its card is made again by a new import.
void relink(State& s, std::uint32_t media, const std::string& path) {
    auto& list = s.project.media.edit();
    auto m = std::find_if(list.begin(), list.end(), [&](const videocore::Media& x) { return x.id == media; });
    if (m == list.end()) return;
    m->path = path;
    m->name = fs::path(path).filename().string();
    s.items.erase(media);
    s.sounds_changed = true;
    import_start(s, path, media, {}, true);
}

bool marked_missing(const State& s, std::uint32_t media) {
    auto it = s.items.find(media);
    return it != s.items.end() && it->second && it->second->missing;
}

Msg found(const veska::Ev<veska::Files>& e) {
    return msg::File_Found{e.value};
}

}  // namespace

Cmd find_file(State& s, std::uint32_t media) {
    const videocore::Media* m = videocore::find_media(s.project, media);
    if (!m) return {};
    s.relink_media = media;
    if (debug_on()) {
        if (const char* pick = std::getenv("TQ_CLIPS_PICK"); pick && *pick)
            return file_found(s, veska::Files{.paths = {pick}, .ok = true});
    }
    std::error_code ec;
    std::string folder = fs::path(m->path).parent_path().string();
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        const char* home = std::getenv("HOME");
        folder = home ? home : "";
    }
    return veska::open_files<Msg>(veska::handler_fn<Msg>(found), std::format("Find {}", m->name), false, false,
                                  media_filters(), folder, "Use This File");
}

Cmd file_found(State& s, const veska::Files& answer) {
    const std::uint32_t media = s.relink_media;
    s.relink_media = 0;
    if (!answer.ok || answer.paths.empty() || answer.paths.front().empty() ||
        !videocore::find_media(s.project, media))
        return {};
    videocore::Project before = videocore::project_clone(s.project);
    const std::string& chosen = answer.paths.front();
    // The others are looked for before the chosen one is relinked: its card goes with it.
    std::vector<std::uint32_t> others;
    for (const videocore::Media& m : *s.project.media)
        if (m.id != media && marked_missing(s, m.id)) others.push_back(m.id);
    relink(s, media, chosen);
    std::string folder = fs::path(chosen).parent_path().string();
    if (folder.empty()) folder = ".";
    int more = 0;
    for (std::uint32_t id : others) {
        const videocore::Media* m = videocore::find_media(s.project, id);
        if (!m) continue;
        const std::string candidate = std::format("{}/{}", folder, fs::path(m->path).filename().string());
        std::error_code ec;
        if (!fs::exists(candidate, ec)) continue;
        relink(s, id, candidate);
        ++more;
    }
    done(s, std::move(before), videocore::Edit_Result::Done, "Find File");
    s.mix_dirty = s.redraw = true;
    if (more == 1) return say(s, "Found it, and one more missing file in the same folder.");
    if (more >= 2) return say(s, std::format("Found it, and {} more missing files in the same folder.", more));
    return {};
}

namespace handle {

Cmd on(State& s, msg::Find_File& m) {
    s.menu = Menu{};
    return find_file(s, m.media);
}
Cmd on(State& s, msg::File_Found& m) {
    return file_found(s, m.f);
}

}  // namespace handle

}  // namespace veska_clips
