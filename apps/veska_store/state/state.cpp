/*
 * Turns start arguments into page changes and holds the small helpers and job works around
 * `State`. `start_args` picks the run mode and makes a path whole; `open_with` takes such an
 * argument and switches the page, returning a reader job when it names a package file. The job
 * works never touch `State`: each posts a message with what it built, and the update step takes it
 * from there.
 */
#include "apps/veska_store/state/state.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/flathub/flathub.hpp"
#include "apps/veska_store/shots/shots.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

Cmd open_with(State& s, std::string_view arg) {
    if (arg == "--updates") {
        s.show = Show::Updates;
        relist(s);
        return {};
    }
    std::string lower(arg);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (arg.size() <= 3 || !lower.ends_with(".deb")) return {};
    // Only a page other than App and Deb is remembered, so opening a second package from the first
    // one's page still goes back to, say, Installed and not to a package page.
    if (s.show != Show::App && s.show != Show::Deb) s.back = s.show;
    s.show = Show::Deb;
    deb_free(s.deb);
    // The path the reader reports, so its answer matches the page whatever the caller gave.
    s.deb.path = deb_full_path(arg);
    return veska::job<Msg>(deb_work, Deb_Req{.path = s.deb.path}, {});
}

Start_Args start_args(const std::vector<std::string_view>& args) {
    if (args.empty()) return {};
    const std::string_view first = args[0];
    // Tested before the general "--" rule, which would also match it; with fewer than three
    // further arguments it falls through to `Cli`.
    if (first == "--decode-picture" && args.size() >= 4) return {.mode = Start_Mode::Decoder};
    if (first.starts_with("--") && first != "--updates") return {.mode = Start_Mode::Cli};
    if (first.empty() || first == "--updates") return {.first = std::string(first)};
    return {.first = deb_full_path(first)};
}

void toast(State& s, std::string_view text) {
    trace("toast " + std::string(text));
    s.toasts.push_back({.id = ++s.toast_seq, .text = std::string(text)});
}

std::int64_t installed_count(const State& s) {
    if (!s.catalog) return 0;
    std::int64_t n = 0;
    for (const App& a : s.catalog->apps) n += a.deb_installed || a.flat_installed;
    return n;
}

const App* page_app(const State& s) {
    if (s.show != Show::App || !s.catalog || s.app < 0 || s.app >= std::int64_t(s.catalog->apps.size()))
        return nullptr;
    return &s.catalog->apps[std::size_t(s.app)];
}

void shots_clear(State& s) {
    // Null entries, pictures that could not be had, have nothing to let go of.
    for (auto& [url, img] : s.shots)
        if (img) s.leaving.push_back(std::move(img));
    s.shots.clear();
}

void clear_query(State& s) {
    // Zeroed while `data` and `len` still describe the old text.
    if (s.query.secret && s.query.data) std::memset(s.query.data, 0, std::size_t(s.query.len));
    veska::text_set(s.query, "");
}

bool searching(const State& s) { return !ostel::ucd::trim_white_space(veska::text_view(s.query)).empty(); }

void relist(State& s) { relist(s.catalog.get(), s.show, s.category, veska::text_view(s.query), s.list); }

bool keep_running(const State& s) { return !s.ops.empty() || s.planning > 0; }

void load_work(veska::Job& job) {
    auto cat = std::make_shared<Catalog>(catalog_load(flathub_dir()));
    auto marks = std::make_shared<Marks>(marks_read());
    // Written in while the catalogue is still this job's own; after the post it belongs to the
    // update step.
    marks_apply(*cat, *marks);
    shots_prune();
    veska::job_post(job, Msg{msg::Loaded{.cat = std::move(cat), .marks = std::move(marks)}});
}

void marks_work(veska::Job& job) {
    veska::job_post(job, Msg{msg::Marks_Ready{.m = std::make_shared<Marks>(marks_read())}});
}

}  // namespace veska_store
