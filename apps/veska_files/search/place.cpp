// The Search place, on the UI thread: turning it on and off, the start 200 ms after the
// last keystroke, the request each search sends its worker, and the taking of answers.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/search/search.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_files {

namespace {

// stat follows links, so a link to a folder counts as one. An empty, missing or unreachable path
// is simply not a folder.
bool is_folder(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Text made of blanks alone counts as no query. The result is a view of the window's text, so it
// has to be copied before it goes to a worker, as search_run does.
std::string_view search_query(const Window& w) {
    return ostel::ucd::trim_white_space(veska::text_view(w.search_text));
}

std::uint64_t search_tag(const Window& w) {
    return job_tag(w.id, Job_Kind::Search);
}

void clear_results(State& s) {
    s.win->entries.clear();
    rebuild_rows(s, {});
}

// The wall clock is needed here because the value is compared with file modification times; a
// monotonic clock has a different starting point.
std::int64_t real_now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// For example, age 2 sets `after` to now minus 604,800 seconds, in nanoseconds. Values outside the
// tables leave their bound at 0, meaning no limit. As both size bounds are inclusive, a file of
// exactly 104,857,600 bytes passes size 3 as well as size 4.
Search_Filter search_filter(std::int64_t kind, std::int64_t age, std::int64_t size, std::int64_t now_ns) {
    constexpr std::int64_t day = 86'400'000'000'000;
    constexpr std::int64_t ages[] = {0, day, 7 * day, 30 * day, 365 * day};
    Search_Filter f;
    f.kind = kind;
    if (age >= 1 && age <= 4) f.after = now_ns - ages[age];
    switch (size) {
        case 1: f.max_size = 102'400; break;
        case 2: f.max_size = 1'048'576; break;
        case 3: f.max_size = 104'857'600; break;
        case 4: f.min_size = 104'857'600; break;
        default: break;
    }
    return f;
}

// Picks the root in order: the archive place or real folder being shown, then the previous root if
// it still exists, then home. A second call while in the search place leaves it.
Cmd search_toggle(State& s) {
    Window& w = *s.win;
    if (w.path == "search://") return search_leave(s);
    std::string root;
    if (w.path.starts_with("archive:/"))
        root = w.path;
    else if (!is_virtual(w.path) && is_folder(w.path))
        root = w.path;
    else if (is_folder(w.search_root))
        root = w.search_root;
    else
        root = s.home;
    if (root != w.search_root) w.search_root = std::move(root);
    veska::text_set(w.search_text, "");
    // The new number outdates delayed starts and answers belonging to the previous search.
    ++w.search_seq;
    w.searching = false;
    w.search_truncated = false;
    return go_to(s, "search://");
}

Cmd search_leave(State& s) {
    Window& w = *s.win;
    if (w.path != "search://") return {};
    // An archive place is no path stat could check, so it is kept by its prefix; a folder deleted
    // in the meantime falls back to home.
    const bool keep = is_folder(w.search_root) || w.search_root.starts_with("archive:/");
    const std::string target = keep ? w.search_root : s.home;
    // Cancelling alone is not enough, since an answer may already be posted; with the number moved
    // on, search_done drops it.
    ++w.search_seq;
    w.searching = false;
    return veska::batch(veska::cancel<Msg>(search_tag(w)), go_to(s, target));
}

// Each keystroke raises the number and starts a delay carrying it. With two quick keys giving 6
// and 7, the start for 6 finds 7 in search_go and does nothing. Emptying the text clears the rows
// and cancels the running job at once.
Cmd search_changed(State& s) {
    Window& w = *s.win;
    ++w.search_seq;
    w.search_truncated = false;
    if (!search_query(w).empty()) {
        w.searching = true;
        return veska::delay(200, Msg(msg::Search_Go{w.search_seq, w.id}));
    }
    w.searching = false;
    clear_results(s);
    return veska::cancel<Msg>(search_tag(w));
}

Cmd search_go(State& s, std::int64_t gen) {
    const Window& w = *s.win;
    if ((gen != -1 && gen != w.search_seq) || w.path != "search://" || search_query(w).empty()) return {};
    return search_run(s);
}

// Everything the worker needs is copied into the request, so it doesn't read the window while the
// user goes on typing. The request takes the current number as it is, so callers that change what
// is searched must raise it first.
Cmd search_run(State& s) {
    Window& w = *s.win;
    const std::string_view query = search_query(w);
    if (query.empty()) return {};
    w.searching = true;
    Search_Request r;
    r.gen = w.search_seq;
    r.root = w.search_root;
    r.query = std::string(query);
    r.content = w.search_content;
    r.show_hidden = s.show_hidden;
    r.filter = search_filter(w.search_kind, w.search_age, w.search_size, real_now_ns());
    r.win = w.id;
    const std::uint64_t tag = search_tag(w);
    return veska::batch(veska::cancel<Msg>(tag), veska::job<Msg>(search_work, std::move(r), {}, tag));
}

Cmd search_done(State& s, msg::Search_Done& m) {
    Window& w = *s.win;
    // An answer for older text or filters, or one that arrives after the user has left the place,
    // must not replace the rows.
    if (m.gen != w.search_seq || w.path != "search://") return {};  // m frees its entries
    w.searching = false;
    w.search_truncated = m.truncated;
    w.entries = std::move(m.entries);
    w.loading = false;
    w.err.clear();
    rebuild_rows(s, {});
    return thumbs_for(s);
}

// Clamping keeps each value a valid position in its label list. Choosing the mode already in use
// returns early, so the running search isn't restarted.
Cmd search_set(State& s, Msg& m) {
    Window& w = *s.win;
    switch (m.tag()) {
        case Msg_Tag::Search_Mode: {
            const bool content = m.as<Msg_Tag::Search_Mode>().content;
            if (content == w.search_content) return {};
            w.search_content = content;
            break;
        }
        case Msg_Tag::Search_Set_Kind: w.search_kind = std::clamp<std::int64_t>(m.as<Msg_Tag::Search_Set_Kind>().v, 0, 7); break;
        case Msg_Tag::Search_Set_Age: w.search_age = std::clamp<std::int64_t>(m.as<Msg_Tag::Search_Set_Age>().v, 0, 4); break;
        case Msg_Tag::Search_Set_Size: w.search_size = std::clamp<std::int64_t>(m.as<Msg_Tag::Search_Set_Size>().v, 0, 4); break;
        default: return {};
    }
    ++w.search_seq;
    w.search_truncated = false;
    return search_run(s);
}

// A reload takes a new number, so an answer still under way from before it is ignored.
Cmd search_load(State& s) {
    Window& w = *s.win;
    w.loading = false;
    if (search_query(w).empty()) {
        clear_results(s);
        return {};
    }
    ++w.search_seq;
    w.search_truncated = false;
    return search_run(s);
}

}  // namespace veska_files
