// The typed path: the folders that match what is typed (found off the loop, newest answer
// kept), Up and Down through them, and a pick that opens one.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

constexpr std::size_t most_matches = 50;

struct Path_Scan {
    std::string folder, prefix;  // the folder looked in, and the start of the names wanted
    std::int64_t seq = 0, win = 0;
};

void path_scan_work(veska::Job& job) {
    auto req = veska::job_take<Path_Scan>(job);
    if (!req) return;
    msg::Path_Matches out;
    out.seq = req->seq;
    out.win = req->win;
    out.matches = path_matches(req->folder, req->prefix, most_matches);
    if (!job.stop) veska::job_post(job, Msg(std::move(out)));
}

}  // namespace

std::vector<std::string> path_matches(const std::string& folder, std::string_view prefix, std::size_t most) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    const std::string want = lower_name(prefix);
    const bool hidden = prefix.starts_with('.');
    while (dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || (name.starts_with('.') && !hidden)) continue;
        if (!lower_name(name).starts_with(want)) continue;
        const std::string full = join(folder, name);
        struct stat st{};
        if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        out.push_back(full);
    }
    ::closedir(d);
    std::ranges::sort(out, [](const std::string& a, const std::string& b) { return lower_name(a) < lower_name(b); });
    if (out.size() > most) out.resize(most);
    return out;
}

Cmd path_changed(State& s) {
    Window& w = *s.win;
    std::string typed(veska::text_view(w.path_text));
    if (typed == "~" || typed.starts_with("~/")) typed = s.home + typed.substr(1);
    ++w.path_seq;
    w.path_pick = -1;
    const std::uint64_t tag = job_tag(w.id, Job_Kind::Path_Scan);
    if (typed.empty() || typed[0] != '/') {
        w.path_matches.clear();
        return veska::cancel<Msg>(tag);
    }
    const std::size_t slash = typed.rfind('/');
    Path_Scan r{.folder = slash == 0 ? std::string("/") : typed.substr(0, slash),
                .prefix = typed.substr(slash + 1),
                .seq = w.path_seq,
                .win = w.id};
    return veska::batch(veska::cancel<Msg>(tag), veska::job<Msg>(path_scan_work, std::move(r), {}, tag));
}

Cmd path_matches_in(State& s, msg::Path_Matches& m) {
    Window& w = *s.win;
    if (m.win != w.id || m.seq != w.path_seq || !w.path_open) return {};
    w.path_matches = std::move(m.matches);
    w.path_pick = -1;
    return {};
}

Cmd path_key(State& s, veska::Key k) {
    Window& w = *s.win;
    const std::int64_t n = std::int64_t(w.path_matches.size());
    if (n == 0) return {};
    std::int64_t step = 0;
    if (k == veska::Key::Down) step = 1;
    if (k == veska::Key::Up) step = -1;
    if (k == veska::Key::Page_Down) step = 10;
    if (k == veska::Key::Page_Up) step = -10;
    if (step == 0) return {};
    w.path_pick = std::clamp<std::int64_t>(w.path_pick < 0 && step < 0 ? n : w.path_pick + step, 0, n - 1);
    return {};
}

Cmd path_pick(State& s, std::int64_t index, std::int64_t id) {
    Window& w = *s.win;
    if (index < 0 || std::size_t(index) >= w.path_matches.size()) return {};
    const std::string match = w.path_matches[std::size_t(index)];
    if (std::int64_t(fnv1a(match)) != id) return {};  // the list changed under the click
    w.path_open = false;
    w.path_matches.clear();
    w.path_pick = -1;
    return go_to(s, match);
}

}  // namespace veska_files
