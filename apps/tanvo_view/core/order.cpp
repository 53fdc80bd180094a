// The picture list's order, moving through it with wrap-around (and the resets a new
// picture brings), the window title and the toast queue.
#include <algorithm>

#include "apps/tanvo_view/core/state.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "apps/tanvo_view/geometry/geometry.hpp"
#include "apps/tanvo_view/play/play.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/run/url.hpp"

namespace tanvo_view {

// Past the empty check, index must lie within files. The reference points into the list, so it
// lasts only until the list changes.
const std::string& current_path(const State& s) {
    static const std::string none;
    if (s.files.empty()) return none;
    return s.files[static_cast<std::size_t>(s.index)];
}

// The pointer is borrowed from s.pics; go_to may drop the entry, so don't keep it across a move.
Pic* current_pic(const State& s) {
    auto it = s.pics.find(current_path(s));
    return it == s.pics.end() ? nullptr : it->second.get();
}

std::string_view file_name(std::string_view path) {
    if (path.empty()) return ".";
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The whole path breaks ties, so "A.png" and "a.png" have a fixed order; "10.png" comes before
// "9.png".
bool name_less(std::string_view a, std::string_view b) {
    const std::string la = ostel::ucd::lower_case(file_name(a)), lb = ostel::ucd::lower_case(file_name(b));
    if (la != lb) return la < lb;
    return a < b;
}

Cmd go_to(State& s, std::int64_t position) {
    if (s.files.empty()) {
        s.index = 0;
    } else {
        const std::string before = current_path(s);
        const auto n = static_cast<std::int64_t>(s.files.size());
        // The remainder of a negative number is negative in C++, hence the added n: with 5 files,
        // -1 gives 4 and 5 gives 0.
        s.index = ((position % n) + n) % n;
        // Paths are compared, so stepping in a list of one keeps the turn and zoom.
        if (current_path(s) != before) {
            // Another picture: unturned, its own animation (none yet), fitted.
            s.turns = 0;
            // Turned carries a gen, so a turn begun for the previous picture can be told from a
            // new one.
            ++s.turn_gen;
            s.turned.reset();
            anim_stop(s);
            s.anim_paused = s.anim_start_paused;
            s.fit = true;
            s.zoom = 0;
            s.centre = {0, 0};
        }
    }
    std::vector<Cmd> cmds;
    // The cancel needs the job's number, so it is made before the entry is erased.
    for (auto it = s.decoding.begin(); it != s.decoding.end();) {
        if (near(s.files, s.index, it->first)) {
            ++it;
            continue;
        }
        cmds.push_back(veska::cancel<Msg>(it->second));
        it = s.decoding.erase(it);
    }
    // This and the loop above run before want_decodes, which then sees only nearby pictures and
    // jobs.
    std::erase_if(s.pics, [&](const auto& e) { return !near(s.files, s.index, e.first); });
    set_title(s);
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : cmds) out.core.cmds.push_back(std::move(c.core));
    out.core.cmds.push_back(std::move(want_decodes(s).core));
    out.core.cmds.push_back(std::move(anim_want(s).core));
    return out;
}

void set_title(State& s) {
    s.title = s.files.empty()
                  ? std::string(app_name)
                  : ostel::ucd::display_file_name(file_name(current_path(s))) + " \u2014 " + std::string(app_name);
}

// Ids count up from 1 and aren't reused, so a late toast_remove can't hit a newer toast.
void toast_add(State& s, std::string text, bool danger, Undo undo) {
    s.toasts.push_back({.id = ++s.toast_seq, .text = std::move(text), .danger = danger, .undo = std::move(undo)});
}

void toast_remove(State& s, std::int64_t id) {
    auto it = std::ranges::find(s.toasts, id, &Toast_Item::id);
    if (it != s.toasts.end()) s.toasts.erase(it);
}

}  // namespace tanvo_view
