// The typed path: the folders that match what is typed (found off the loop, only the answer
// to the latest text kept), Up and Down through them, and Enter or a pick that opens one.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <format>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_files {

namespace {

// The cut is made after the sort, so the eight kept are the first in byte order, whatever order
// the directory gave them in.
constexpr std::size_t most_matches = 8;

// The job owns copies of everything it reads, so the loop may change the window while the scan
// runs. `seq` and `win` travel through untouched and come back in the answer for path_matches_in
// to compare.
struct Path_Scan {
    std::int64_t seq = 0;
    std::string typed, home, cwd;  // cwd empty for a virtual place
    bool show_hidden = false;
    std::int64_t win = 0;
};

// stat follows links, so a link to a folder counts as one; a missing path or a dangling link gives
// false.
bool is_dir(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void path_scan_work(veska::Job& job) {
    auto req = veska::job_take<Path_Scan>(job);
    if (!req) return;
    msg::Path_Matches out;
    out.seq = req->seq;
    out.win = req->win;
    // A scan stopped halfway still posts what it found. That is harmless because path_matches_in
    // compares `seq` before it takes a list.
    out.matches = path_proposals(resolve_typed(req->typed, req->home, req->cwd), req->show_hidden, &job.stop);
    veska::job_post(job, Msg(std::move(out)));
}

// The base for relative text: the shown folder, none for a virtual place.
std::string_view typed_base(const Window& w) {
    return is_virtual(w.path) ? std::string_view() : std::string_view(w.path);
}

}  // namespace

// Works on the text alone and doesn't ask the disk whether the result exists. A trailing "/" is
// kept, since path_proposals reads it as a wish to see inside the folder.
std::string resolve_typed(std::string_view text, std::string_view home, std::string_view base) {
    const std::string_view t = ostel::ucd::trim_white_space(text);
    if (t.empty()) return {};
    if (t == "~") return std::string(home);
    if (t.starts_with("~/")) return std::string(home) + std::string(t.substr(1));
    if (t.starts_with('/') || base.empty()) return std::string(t);
    if (base == "/") return "/" + std::string(t);
    return std::format("{}/{}", base, t);
}

std::vector<std::string> path_proposals(const std::string& resolved, bool show_hidden,
                                        const std::atomic<bool>* stop) {
    std::vector<std::string> out;
    if (resolved.empty()) return out;
    std::string folder, partial;
    // "/srv/Music", if it is a folder, lists its own sub-folders. Otherwise the text splits at the
    // last "/": "/srv/Mu" looks in "/srv" for names starting with "Mu", and "/srv/Music/" looks in
    // "/srv/Music" with an empty partial, which every name matches.
    if (!resolved.ends_with('/') && is_dir(resolved)) {
        folder = resolved;
    } else {
        const std::size_t slash = resolved.rfind('/');
        if (slash == std::string::npos) return out;
        // For "/e" the slash is at 0 and the part before it is empty, which opendir couldn't open,
        // so the root is named outright.
        folder = slash == 0 ? std::string("/") : resolved.substr(0, slash);
        partial = resolved.substr(slash + 1);
    }
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    const std::string want = lower_name(partial);
    const bool hidden = show_hidden || partial.starts_with('.');
    while (dirent* e = ::readdir(d)) {
        // Leaves by break, not return, so that closedir still runs.
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const std::string_view name = e->d_name;
        if (name.empty() || name == "." || name == "..") continue;
        if (name.starts_with('.') && !hidden) continue;
        // The directory record says what it is; a link or an unknown kind is looked at.
        if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        // The name is tested before the stat below, so links that don't match cost no extra disk
        // access.
        if (!want.empty() && !lower_name(name).starts_with(want)) continue;
        std::string full = join(folder, name);
        if (e->d_type != DT_DIR && !is_dir(full)) continue;
        out.push_back(std::move(full));
    }
    ::closedir(d);
    std::ranges::sort(out);
    if (out.size() > most_matches) out.resize(most_matches);
    return out;
}

Cmd path_start(State& s) {
    Window& w = *s.win;
    if (w.path_open) return {};
    w.path_open = true;
    veska::text_set(w.path_text, typed_base(w));
    return path_rescan(s);
}

Cmd path_rescan(State& s) {
    Window& w = *s.win;
    // Raised before it is copied into the request, so answers to earlier texts no longer compare
    // equal. The old matches stay on show until the new ones arrive.
    ++w.path_seq;
    w.path_pick = -1;
    Path_Scan r{.seq = w.path_seq,
                .typed = std::string(veska::text_view(w.path_text)),
                .home = s.home,
                .cwd = std::string(typed_base(w)),
                .show_hidden = s.show_hidden,
                .win = w.id};
    // The tag joins window and job kind. The new scan uses the same tag as the one it replaces, so
    // the cancel comes first in the batch.
    const std::uint64_t tag = job_tag(w.id, Job_Kind::Path_Scan);
    return veska::batch(veska::cancel<Msg>(tag), veska::job<Msg>(path_scan_work, std::move(r), {}, tag));
}

Cmd path_matches_in(State& s, msg::Path_Matches& m) {
    Window& w = *s.win;
    // path_close leaves `path_seq` alone, so an answer arriving after the bar closed still has the
    // right number; the `path_open` test is what drops it.
    if (m.win != w.id || m.seq != w.path_seq || !w.path_open) return {};
    w.path_matches = std::move(m.matches);
    // The keys may have moved the highlight through the old list meanwhile: a pick of 5 is dropped
    // when 3 matches arrive.
    if (w.path_pick >= std::int64_t(w.path_matches.size())) w.path_pick = -1;
    return {};
}

Cmd path_key(State& s, veska::Key k) {
    Window& w = *s.win;
    const std::int64_t n = std::int64_t(w.path_matches.size());
    // Also keeps the remainder below from dividing by zero.
    if (n == 0) return {};
    switch (k) {
        case veska::Key::Up:
            // With four matches, -1 (no highlight) and 0 both go to 3, and 3 goes to 2. Down takes
            // -1 to 0 and 3 back to 0.
            w.path_pick = w.path_pick <= 0 ? n - 1 : w.path_pick - 1;
            break;
        case veska::Key::Down:
            w.path_pick = (w.path_pick + 1) % n;
            break;
        case veska::Key::Page_Up:
            w.path_pick = 0;
            break;
        case veska::Key::Page_Down:
            w.path_pick = n - 1;
            break;
        default:
            break;
    }
    return {};
}

void path_close(State& s) {
    Window& w = *s.win;
    w.path_open = false;
    w.path_pick = -1;
    w.path_matches.clear();
}

Cmd path_go(State& s, std::string_view path) {
    std::string to(path);  // the proposals it may come from go with the bar
    path_close(s);
    return go_to(s, to);
}

// Tries in turn the highlighted match, a server address, the folder as typed, a match whose name
// differs only in case, then the first match. If all fail, the bar stays open with its text for
// correcting.
Cmd path_submit(State& s) {
    Window& w = *s.win;
    if (!w.path_open) return {};
    if (w.path_pick >= 0 && std::size_t(w.path_pick) < w.path_matches.size())
        return path_go(s, w.path_matches[std::size_t(w.path_pick)]);
    // Asked before resolve_typed, which would take "//nas/Share" for a local absolute path.
    if (auto uri = remote_address(veska::text_view(w.path_text))) {
        path_close(s);
        return open_uri(s, *uri);
    }
    std::string r = resolve_typed(veska::text_view(w.path_text), s.home, typed_base(w));
    // "/srv/Music//" becomes "/srv/Music", so base_name below has a name to give. A plain "/" is
    // left whole.
    if (r != "/")
        while (r.ends_with('/')) r.pop_back();
    if (!r.empty() && is_dir(r)) return path_go(s, r);
    const std::string want = lower_name(r.empty() ? std::string_view(".") : base_name(r));
    for (const std::string& m : w.path_matches)
        if (lower_name(base_name(m)) == want) return path_go(s, m);
    if (!w.path_matches.empty()) return path_go(s, w.path_matches.front());
    push_toast(s, std::format("There's no folder “{}”.", r), veska::Tone::Warning);
    return {};
}

Cmd path_pick(State& s, std::int64_t index, std::int64_t id) {
    Window& w = *s.win;
    if (index < 0 || std::size_t(index) >= w.path_matches.size()) return {};
    const std::string& match = w.path_matches[std::size_t(index)];
    // The click carries a hash of the path it was drawn with. An index alone could open a
    // different folder if new matches arrived between drawing and clicking.
    if (std::int64_t(fnv1a(match)) != id) return {};  // the list changed under the click
    return path_go(s, match);
}

}  // namespace veska_files
