// Replace in the project: after the question, every hit of the search replaced, in open
// documents as one undo step of their editors and in other files on disk by a job that
// touches a file only while it is exactly as the search read it; one toast counts what was
// done and names what was left alone, and the files rewritten on disk can be put back once.
#include <format>

#include "apps/veska_code/state.hpp"

namespace veska_code {

namespace {

// False both when the file's stamp cannot be taken and when it differs, so a deleted file counts
// as changed.
bool still_at(const std::string& path, const textfile::Stamp& expected) {
    textfile::Stamp now;
    return textfile::stamp(path, now) && now == expected;
}

// Everything the job needs is copied in, so typing in the query or the replacement while it runs
// does not alter the run.
struct Replace_Job {
    std::int64_t w = 0;
    std::string root;
    std::vector<Replace_File> files;
    std::string query;
    codecore::Search_Options options;
    std::string with;
};

// Holds a copy of the replaced files; the window keeps its own list until replace_undone clears
// it.
struct Undo_Job {
    std::int64_t w = 0;
    std::string root;
    std::vector<Replaced> items;
};

// The work itself is in replace_files, which needs no job; this only unpacks the data and posts
// the answer.
void replace_work(veska::Job& j) {
    auto job = veska::job_take<Replace_Job>(j);
    if (!job) return;
    veska::job_post(j, Msg{replace_files(job->w, job->root, job->files, job->query, job->options, job->with)});
}

void undo_work(veska::Job& j) {
    auto job = veska::job_take<Undo_Job>(j);
    if (!job) return;
    veska::job_post(j, Msg{undo_files(job->w, job->root, job->items)});
}

std::string_view plural(int n, std::string_view one, std::string_view many) {
    return n == 1 ? one : many;
}

// Splits the results in two: loaded documents are changed here at once, and the rest are handed to
// the job. The counts of the open ones wait in the window until replace_done adds those from the
// disk.
Cmd replace_do(State& s, Win& w) {
    w.replace_ask = false;
    const std::string query(veska::text_view(w.query));
    const codecore::Search_Options options{w.match_case, w.whole_word, w.regex};
    codecore::Searcher searcher;
    // A query that makes no searcher replaces nothing, so the last run stays undoable.
    if (w.folder.empty() || !codecore::searcher_make(query, options, searcher)) return {};
    // From here on the previous run can no longer be put back, which is why the checks that can
    // still give up come before it.
    w.replaced.clear();
    w.replaced_open_files = w.replaced_open_hits = 0;
    const std::string with(veska::text_view(w.replace_text));
    // One group number serves every edit of the run. Search generation 3 gives 2^50 + 768 and
    // generation 4 gives 2^50 + 1024, so runs made from different searches have different groups.
    const std::uint64_t group = (1ull << 50) + (std::uint64_t(w.search_gen) << 8);
    Replace_Job job{w.id, w.folder, {}, query, options, with};
    for (const Search_Result& r : w.results) {
        const std::string path = join(w.folder, r.hits.rel);
        Doc* d = doc_open_in(w, path);
        // A document that is still loading is treated as a file on disk and goes to the job with
        // the stamp the search took.
        if (d && !d->loading) {
            if (const int n = replace_in_document(*d, searcher, with, group); n > 0) {
                ++w.replaced_open_files;
                w.replaced_open_hits += n;
                d->preview = false;
            }
        } else {
            job.files.push_back({r.hits.rel, r.hits.stamp});
        }
    }
    // Stays set until Replace_Done arrives, and Replace_Ask is refused meanwhile.
    w.replacing = true;
    (void)s;
    // Started even when no file is left for it, because its Replace_Done is what clears the
    // replacing flag, shows the toast and searches again.
    return veska::job<Msg>(replace_work, std::move(job), veska::Handler<veska::Job_Done>{});
}

// Joins both halves of the run. With 5 hits in 2 open documents and 4 hits in 3 files on disk the
// toast says "Replaced 9 matches in 5 files."
Cmd replace_done(State& s, Win& w, msg::Replace_Done& v) {
    w.replacing = false;
    int total = w.replaced_open_hits;
    for (Replaced& r : v.replaced) {
        total += r.count;
        // Kept with the old text, as this list is what Replace_Undo works from.
        w.replaced.push_back(std::move(r));
    }
    const int files = w.replaced_open_files + int(w.replaced.size());
    std::string text = std::format("Replaced {} {} in {} {}.", total, plural(total, "match", "matches"), files,
                                   plural(files, "file", "files"));
    if (!v.skipped.empty()) {
        text = std::format("{} {} changed since the search, so {} left alone.", text, skipped_names(v.skipped),
                           v.skipped.size() == 1 ? "it was" : "they were");
        toast_add(w, text, veska::Tone::Warning);
    } else {
        toast_add(w, text, veska::Tone::Success);
    }
    // The listed hits point into text that has just changed, so the results are built anew.
    return search_start(s, w);
}

// Reports what the undo job did. Only files on disk are put back by it; for open documents the
// toast points to the editors' own undo.
Cmd replace_undone(State& s, Win& w, const msg::Replace_Undone& v) {
    // Read before the counters are cleared below, since the last sentence of the toast depends on
    // it.
    const int open_files = w.replaced_open_files;
    // Cleared even when some files were skipped, so a run can be put back once and no more.
    w.replaced.clear();
    w.replaced_open_files = w.replaced_open_hits = 0;
    std::string text = std::format("Put back {} {}.", v.restored, plural(v.restored, "file", "files"));
    if (!v.skipped.empty()) {
        const bool one = v.skipped.size() == 1;
        text = std::format("{} {} changed since, so {} left as {}.", text, skipped_names(v.skipped),
                           one ? "it was" : "they were", one ? "it is" : "they are");
    }
    if (open_files > 0) text += " In open files, Ctrl+Z undoes it.";
    toast_add(w, text, veska::Tone::Neutral);
    return search_start(s, w);
}

}  // namespace

// Up to three names are listed in full. Four become "a, b and 2 others", so the count at the end
// is at least 2 and the plural holds.
std::string skipped_names(const std::vector<std::string>& names) {
    if (names.size() > 3) return std::format("{}, {} and {} others", names[0], names[1], names.size() - 2);
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// Searches the document's present text rather than using the hits of the project search, as the
// document may have been edited since. Returns the number of replacements, 0 when nothing matched.
int replace_in_document(Doc& d, const codecore::Searcher& searcher, std::string_view with, std::uint64_t group) {
    const std::string text = veska::document_text(d.text);
    std::vector<codecore::Hit> hits;
    codecore::find_in_text(searcher, text, hits, std::size_t(-1));
    if (hits.empty()) return 0;
    std::vector<std::string_view> lines;
    // Cuts the text into lines so that a hit's line number is an index here. The piece after the
    // last line feed is added too, even when empty, so "a\n" gives two lines. The views point into
    // the local text, which the edits below do not touch.
    for (std::size_t start = 0;;) {
        const std::size_t nl = text.find('\n', start);
        lines.push_back(std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // Runs from the last hit to the first, so an edit never moves a hit still to come. With hits
    // at columns 2 and 10 of a line, replacing the one at 10 first leaves the one at 2 where it
    // was found.
    for (auto h = hits.rbegin(); h != hits.rend(); ++h)
        (void)veska::document_replace(&d.text, {h->line, h->from}, {h->line, h->to},
                                      codecore::replacement(searcher, lines[std::size_t(h->line)], *h, with), group);
    return int(hits.size());
}

// Takes each file by itself: a failure puts its name in the skipped list and the others go on. A
// file is written only after its stamp has matched twice, once before the load and once on what
// was loaded.
msg::Replace_Done replace_files(std::int64_t w, const std::string& root, const std::vector<Replace_File>& files,
                                const std::string& query, codecore::Search_Options options, const std::string& with) {
    msg::Replace_Done out{w, {}, {}};
    codecore::Searcher searcher;
    // If the query makes no searcher, each file is reported as skipped and none is read.
    const bool usable = codecore::searcher_make(query, options, searcher);
    for (const Replace_File& f : files) {
        const std::string path = join(root, f.rel);
        auto skip = [&] { out.skipped.push_back(f.rel); };
        if (!usable || !still_at(path, f.stamp)) {
            skip();
            continue;
        }
        textfile::Loaded loaded = textfile::load(path, true);
        // The file may change between the first check and the read, so the stamp that came with
        // the loaded text is compared as well.
        if (loaded.problem != textfile::Problem::None || loaded.stamp != f.stamp) {
            skip();
            continue;
        }
        std::vector<codecore::Hit> hits;
        codecore::find_in_text(searcher, loaded.text, hits, std::size_t(-1));
        // Nothing to replace means nothing was done and nothing was refused, so the file appears
        // in neither list.
        if (hits.empty()) continue;
        const std::string text = codecore::replaced_text(searcher, loaded.text, hits, with);
        const textfile::Saved saved = textfile::save(path, text, loaded.format);
        if (saved.problem != textfile::Save_Problem::None) {
            skip();
            continue;
        }
        // The old text can be moved away only now, as the search and the replacement both read it.
        // The print of the saved bytes goes along so that undo_files can tell whether the file is
        // still what was written here.
        out.replaced.push_back({f.rel, std::move(loaded.text), loaded.format, saved.print, int(hits.size())});
    }
    return out;
}

// Writes the old text back in the format it was loaded with, but only over the bytes the replace
// wrote. A file that fails either step is named in skipped and the rest are still tried.
msg::Replace_Undone undo_files(std::int64_t w, const std::string& root, const std::vector<Replaced>& items) {
    msg::Replace_Undone out{w, 0, {}};
    for (const Replaced& r : items) {
        const std::string path = join(root, r.rel);
        // Its bytes, not its stamp: a rewrite of the same size in place, with the old time put
        // back or within the file system's time step, leaves the stamp as the replace left it.
        if (!textfile::holds(path, r.new_bytes) ||
            textfile::save(path, r.old_text, r.format).problem != textfile::Save_Problem::None)
            out.skipped.push_back(r.rel);
        else
            ++out.restored;
    }
    return out;
}

Cmd replace_update(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            // Messages that carry no window id cannot be for this function, so they are dropped at
            // compile time and the branches below may use v.w freely.
            if constexpr (!requires { v.w; }) {
                return {};
            } else {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                if constexpr (std::is_same_v<T, msg::Replace_Toggle>) {
                    w->replace_open = !w->replace_open;
                    w->side = Side::Search;
                    w->side_hidden = false;
                    w->search_focus = true;
                } else if constexpr (std::is_same_v<T, msg::Replace_Ask>) {
                    // The question is asked only about a finished list: during a search the
                    // results are partial, and during a replace they are out of date.
                    if (!w->results.empty() && !w->searching && !w->replacing) w->replace_ask = true;
                } else if constexpr (std::is_same_v<T, msg::Replace_Cancel>) {
                    w->replace_ask = false;
                } else if constexpr (std::is_same_v<T, msg::Replace_Do>) {
                    return replace_do(s, *w);
                } else if constexpr (std::is_same_v<T, msg::Replace_Done>) {
                    return replace_done(s, *w, v);
                } else if constexpr (std::is_same_v<T, msg::Replace_Undo>) {
                    // An empty list means there is nothing to put back, either because no file on
                    // disk was changed or because it was cleared by an earlier undo.
                    if (w->replaced.empty() || w->folder.empty()) return {};
                    return veska::job<Msg>(undo_work, Undo_Job{w->id, w->folder, w->replaced},
                                           veska::Handler<veska::Job_Done>{});
                } else if constexpr (std::is_same_v<T, msg::Replace_Undone>) {
                    return replace_undone(s, *w, v);
                }
                return {};
            }
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_code
