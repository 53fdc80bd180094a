#include "apps/veska_store/state/state.hpp"

#include <algorithm>
#include <cctype>

#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/flathub/flathub.hpp"
#include "apps/veska_store/shots/shots.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

Cmd open_with(State& s, std::string_view arg) {
    if (arg == "--updates") {
        s.show = Show::Updates;
        relist(s.catalog.get(), s.show, s.category, s.query, s.list);
        return {};
    }
    std::string lower(arg);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (arg.size() <= 3 || !lower.ends_with(".deb")) return {};
    if (s.show != Show::App && s.show != Show::Deb) s.back = s.show;
    s.show = Show::Deb;
    deb_free(s.deb);
    // The path the reader reports, so its answer matches the page whatever the caller gave.
    s.deb.path = deb_full_path(arg);
    return veska::job<Msg>(deb_work, Deb_Req{.path = s.deb.path}, {});
}

void toast(State& s, std::string_view text) {
    trace("toast " + std::string(text));
    s.toasts.push_back({.id = ++s.toast_seq, .text = std::string(text)});
}

bool keep_running(const State& s) { return !s.ops.empty() || s.planning > 0; }

void load_work(veska::Job& job) {
    auto cat = std::make_shared<Catalog>(catalog_load(flathub_dir()));
    auto marks = std::make_shared<Marks>(marks_read());
    marks_apply(*cat, *marks);
    shots_prune();
    veska::job_post(job, Msg{msg::Loaded{.cat = std::move(cat), .marks = std::move(marks)}});
}

void marks_work(veska::Job& job) {
    veska::job_post(job, Msg{msg::Marks_Ready{.m = std::make_shared<Marks>(marks_read())}});
}

}  // namespace veska_store
