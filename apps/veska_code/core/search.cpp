// Project search in a window: runs started 220 ms after the last key, the results kept by
// path as they arrive from the search job, a run that is no longer the newest cancelled
// and its late results dropped, and a picked hit opened with its range selected.
#include <algorithm>
#include <mutex>

#include "apps/codecore/fuzzy.hpp"
#include "apps/veska_code/state.hpp"

namespace veska_code {

namespace {

// Sends each file's hits as soon as they are found, then one closing message with the totals. Both
// carry the window id and the generation, by which search_update drops those of an older run.
void search_work(veska::Job& j) {
    auto job = veska::job_take<Search_Job>(j);
    if (!job) return;
    // Lets one call of the found callback post at a time. It is declared before the search starts
    // and outlives it, as the callback refers to it.
    std::mutex post;
    const std::int64_t w = job->w, gen = job->gen;
    job->search.found = [&](codecore::File_Hits&& hits) {
        std::lock_guard lock(post);
        veska::job_post(j, Msg{msg::Search_Found{w, gen, std::make_shared<codecore::File_Hits>(std::move(hits))}});
    };
    codecore::Search_Outcome out = codecore::search_project(job->search);
    // A cancelled run posts no end, since the window has moved on and must not have its searching
    // flag cleared by it.
    if (!job->search.cancelled->load())
        veska::job_post(j, Msg{msg::Search_Done{w, gen, out.total, out.capped, out.ok}});
}

// Raises the flag before letting go of it. The job holds its own share of the pointer, so the flag
// stays alive for as long as the job reads it.
void cancel_running(Win& w) {
    if (w.search_cancel) w.search_cancel->store(true);
    w.search_cancel.reset();
}

// Flips one option, 0 for case, 1 for whole word and 2 for regex, and searches at once, without
// the delay used for typing.
Cmd toggled(State& s, Win& w, int which) {
    if (which == 0) w.match_case = !w.match_case;
    if (which == 1) w.whole_word = !w.whole_word;
    if (which == 2) w.regex = !w.regex;
    return then(search_start(s, w), save_later(w));
}

}  // namespace

// Cancels the running search and empties the results before looking at the query, so a query that
// is empty or cannot be used leaves an empty list rather than old hits.
Cmd search_start(State& s, Win& w) {
    cancel_running(w);
    w.results.clear();
    w.total = 0;
    w.capped = w.bad_pattern = false;
    w.searched_query = std::string(veska::text_view(w.query));
    const codecore::Search_Options options{w.match_case, w.whole_word, w.regex};
    if (w.searched_query.empty() || w.folder.empty()) {
        w.searching = false;
        return {};
    }
    // The searcher made here is thrown away; it only tells, before a job is started, whether the
    // pattern can be used. The failure is shown as a bad pattern only in regex mode.
    if (codecore::Searcher probe; !codecore::searcher_make(w.searched_query, options, probe)) {
        w.bad_pattern = w.regex;
        w.searching = false;
        return {};
    }
    ++w.search_gen;
    w.searching = true;
    // Each run gets a flag of its own, because clearing the old one would set the cancelled job
    // going again.
    w.search_cancel = std::make_shared<std::atomic<bool>>(false);
    Search_Job job{w.id, w.search_gen, {w.folder, w.searched_query, options, {}, codecore::search_hit_cap,
                                        w.search_cancel, {}}};
    // Documents with unsaved changes are searched in the text the user sees. The texts are copied
    // into the job, so later typing does not reach it; unchanged and still loading documents are
    // left to the disk.
    for (const auto& d : w.docs) {
        if (d->path.empty() || d->loading || !doc_modified(*d)) continue;
        std::string_view rel = rel_path(w.folder, d->path);
        // Comparing the pointers shows whether rel_path cut anything off: a view that begins at
        // the path's own first byte still has the whole path.
        if (rel.data() == d->path.data()) continue;  // outside the project
        job.search.open_texts.emplace(std::string(rel), veska::document_text(d->text));
    }
    (void)s;
    return veska::job<Msg>(search_work, std::move(job), veska::Handler<veska::Job_Done>{});
}

Cmd search_update(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Search_Changed>) {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                ++w->search_gen;  // what the running search still finds is stale now
                // Each key plans a run with the generation it has just made. Keys giving 5, 6 and
                // 7 plan three runs, but only the one for 7 still matches when its time comes.
                return then(veska::delay<Msg>(search_settle_ms, msg::Search_Run{w->id, w->search_gen}),
                            save_later(*w));
            } else if constexpr (std::is_same_v<T, msg::Search_Run>) {
                Win* w = win_find(s, v.w);
                // A generation of -1 asks for a search whatever the current generation is.
                if (w && (v.gen == -1 || v.gen == w->search_gen)) return search_start(s, *w);
            } else if constexpr (std::is_same_v<T, msg::Search_Toggle>) {
                if (Win* w = win_find(s, v.w)) return toggled(s, *w, v.which);
            } else if constexpr (std::is_same_v<T, msg::Search_Found>) {
                Win* w = win_find(s, v.w);
                if (!w || v.gen != w->search_gen || !v.hits) return {};
                // Files arrive in the order the job finishes them, so each is put at its sorted
                // place and the list stays ordered by path at all times.
                auto at = std::lower_bound(w->results.begin(), w->results.end(), v.hits->rel,
                                           [](const Search_Result& r, const std::string& rel) { return r.hits.rel < rel; });
                // Counted before the next line, which moves the hits out of the message.
                w->total += int(v.hits->hits.size());
                w->results.insert(at, Search_Result{std::move(*v.hits), false});
            } else if constexpr (std::is_same_v<T, msg::Search_Done>) {
                Win* w = win_find(s, v.w);
                if (!w || v.gen != w->search_gen) return {};
                w->searching = false;
                w->capped = v.capped;
                if (!v.ok) w->bad_pattern = w->regex;
            } else if constexpr (std::is_same_v<T, msg::Search_Pick>) {
                Win* w = win_find(s, v.w);
                // The indexes come from what was drawn, and the results may have been replaced
                // since, so both are checked against the present list.
                if (!w || v.file < 0 || v.file >= std::int64_t(w->results.size())) return {};
                const codecore::File_Hits& f = w->results[std::size_t(v.file)].hits;
                if (v.hit < 0 || v.hit >= std::int64_t(f.hits.size())) return {};
                // The hit and the path are copied, so opening the file does not depend on the
                // result list staying as it is.
                const codecore::Hit h = f.hits[std::size_t(v.hit)];
                const std::string rel = f.rel;
                codecore::note_recent(w->recent_files, rel);
                return open_at(s, *w, rel, {h.line, h.from}, {h.line, h.to});
            } else if constexpr (std::is_same_v<T, msg::Search_Fold>) {
                Win* w = win_find(s, v.w);
                if (w && v.file >= 0 && v.file < std::int64_t(w->results.size()))
                    w->results[std::size_t(v.file)].folded = !w->results[std::size_t(v.file)].folded;
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_code
