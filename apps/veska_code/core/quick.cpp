// Go to File: each opening lists the project again on a job (the last listing answers at
// once meanwhile); every change of the query ranks the files, recent and open ones first
// among equals; the highlighted file opens, at a line when the query ends in ":N".
#include <algorithm>

#include "apps/veska_code/state.hpp"

namespace veska_code {

namespace {

// The job owns its own copy of the folder name, so it needs nothing from the window while it runs.
// The generation travels with it and comes back in Index_Built, where it is compared with the
// window's current one.
struct Index_Job {
    std::int64_t w = 0, gen = 0;
    std::string folder;
};

// Walks the folder and posts the whole listing as one message; a job without its data posts
// nothing.
void index_work(veska::Job& j) {
    auto job = veska::job_take<Index_Job>(j);
    if (!job) return;
    auto files = std::make_shared<codecore::Walk_Result>(codecore::walk(job->folder));
    veska::job_post(j, Msg{msg::Index_Built{job->w, job->gen, std::move(files)}});
}

// Brings the selection back into the list after a move or a new ranking. With 4 matches a
// selection of 9 becomes 3 and one of -12 becomes 0. With no matches it rests at 0, which is not a
// row, so users of the selection must still check it.
void clamp_sel(Quick_State& q) {
    q.sel = std::clamp<std::int64_t>(q.sel, 0, std::max<std::int64_t>(0, std::int64_t(q.ranking.matches.size()) - 1));
    q.scroll_to_sel = true;
}

// The range check covers both an empty ranking, where the selection is 0 without a row, and
// Quick_Pick, which stores the row it was sent unchecked.
Cmd open_selected(State& s, Win& w) {
    Quick_State& q = w.quick;
    if (q.sel < 0 || q.sel >= std::int64_t(q.ranking.matches.size())) return {};
    const std::string rel = q.files[std::size_t(q.ranking.matches[std::size_t(q.sel)].file)];
    q.open = false;
    codecore::note_recent(w.recent_files, rel);
    if (q.ranking.line >= 1) {
        const veska::Pos at{q.ranking.line - 1, 0};
        return open_at(s, w, rel, at, at);
    }
    return open_file(s, w, join(w.folder, rel), false);
}

}  // namespace

// Gives the rows a key moves by, and 0 for a key that is not for the list, which quick_update
// takes as nothing to do.
std::int64_t list_step(veska::Key key) {
    return key == veska::Key::Up          ? -1
           : key == veska::Key::Down      ? 1
           : key == veska::Key::Page_Up   ? -12
           : key == veska::Key::Page_Down ? 12
                                          : 0;
}

// Ranks against whatever listing the window holds now and puts the selection back on the first
// row. A caller that wants to keep the selection has to save it first, as Index_Built does.
void quick_match(Win& w) {
    std::vector<std::string> open;
    for (const auto& d : w.docs)
        if (!d->path.empty()) open.emplace_back(rel_path(w.folder, d->path));
    w.quick.ranking = codecore::rank_files(veska::text_view(w.quick.text), w.quick.files, w.recent_files, open);
    w.quick.sel = 0;
    w.quick.scroll_to_sel = true;
}

Cmd quick_update(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (!requires { v.w; }) {
                return {};
            } else {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                Quick_State& q = w->quick;
                if constexpr (std::is_same_v<T, msg::Quick_Open>) {
                    if (w->folder.empty()) return {};
                    q.open = true;
                    veska::text_set(q.text, "");
                    quick_match(*w);
                    // The new generation makes a listing still under way from an earlier opening
                    // too old to be taken when it arrives.
                    ++q.gen;
                    q.indexing = true;
                    return veska::job<Msg>(index_work, Index_Job{w->id, q.gen, w->folder},
                                           veska::Handler<veska::Job_Done>{});
                } else if constexpr (std::is_same_v<T, msg::Index_Built>) {
                    if (v.gen != q.gen || !v.files) return {};
                    q.files = std::move(v.files->files);
                    q.capped = v.files->capped;
                    q.indexing = false;
                    if (q.open) {
                        // A fresh listing must not throw the user back to the first row, so the
                        // row number is kept across quick_match and then clamped, as the new
                        // ranking may be shorter.
                        const std::int64_t sel = q.sel;
                        quick_match(*w);
                        if (!q.ranking.matches.empty()) {
                            q.sel = sel;
                            clamp_sel(q);
                        }
                    }
                } else if constexpr (std::is_same_v<T, msg::Quick_Changed>) {
                    quick_match(*w);
                } else if constexpr (std::is_same_v<T, msg::Quick_Key>) {
                    if (q.ranking.matches.empty()) return {};
                    const std::int64_t by = list_step(v.key);
                    if (by == 0) return {};
                    q.sel += by;
                    clamp_sel(q);
                } else if constexpr (std::is_same_v<T, msg::Quick_Submit>) {
                    return open_selected(s, *w);
                } else if constexpr (std::is_same_v<T, msg::Quick_Pick>) {
                    q.sel = v.row;
                    return open_selected(s, *w);
                } else if constexpr (std::is_same_v<T, msg::Quick_Close>) {
                    q.open = false;
                    if (Doc* d = doc_active(*w)) d->view_request.focus = true;
                }
                return {};
            }
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_code
