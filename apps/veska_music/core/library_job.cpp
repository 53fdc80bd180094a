// The library scan on a job of its own, and the adoption of what it found.
#include <algorithm>
#include <filesystem>
#include <format>

#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/covers/covers.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veska_music/library/scan.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_music {

namespace {

void scan_work(veska::Job& job) {
    auto ctx = veska::job_take<Scan_Context>(job);
    if (!ctx) return;
    // A first reading shows its songs as they come: there is nothing else to show.
    if (ctx->known.empty()) {
        ctx->show = [&](const std::vector<Track>& tracks) {
            auto part = std::make_shared<Scan_Result>();
            part->lib.tracks = tracks;
            in_scan_order(part->lib.tracks);
            library_index(part->lib);
            veska::job_post(job, Msg{msg::Scanned{std::move(part), true}});
        };
    }
    scan_folders(*ctx, [&](std::int64_t seen) { veska::job_post(job, Msg{msg::Scan_Progress{seen}}); });
    auto result = std::make_shared<Scan_Result>();
    result->lib.tracks = std::move(ctx->tracks);
    library_index(result->lib);
    result->unreachable = std::move(ctx->unreachable);
    result->bad = std::move(ctx->bad);
    veska::job_post(job, Msg{msg::Scanned{std::move(result)}});
}

}  // namespace

Cmd scan(State& s) {
    if (s.scanning) {
        s.scan_again = true;
        return {};
    }
    s.scanning = true;
    s.scan_count = 0;
    Scan_Context ctx;
    ctx.folders = s.folders;
    ctx.art_dir = art_dir();
    for (const Track& t : s.lib.tracks) ctx.known.insert_or_assign(t.path, t);
    ctx.old_unplayable = s.unplayable;
    return veska::job<Msg>(scan_work, std::move(ctx), {});
}

void adopt_partial(State& s, Scan_Result result) {
    if (!s.scanning || result.lib.tracks.size() < s.lib.tracks.size()) return;
    s.lib = std::move(result.lib);
    relist(s);
}

Cmd adopt(State& s, Scan_Result result) {
    s.scanning = false;
    s.lib = std::move(result.lib);
    library_save(s.lib.tracks);
    relist(s);
    // Folders inside the music folders that couldn't be read this time (the music folders'
    // own show under their names): said once, as their songs are kept from before.
    std::vector<std::string> newly;
    for (const std::string& f : result.unreachable)
        if (std::ranges::find(s.folders, f) == s.folders.end() &&
            std::ranges::find(s.unreachable, f) == s.unreachable.end())
            newly.push_back(f);
    s.unreachable = std::move(result.unreachable);
    if (!newly.empty()) {
        const std::string name =
            ostel::ucd::display_file_name(std::filesystem::path(newly.front()).filename().string());
        toast(s, newly.size() == 1
                     ? std::format("\u201c{}\u201d couldn't be read this time, so the songs it held are kept as they "
                                   "were.",
                                   name)
                     : std::format("{} folders couldn't be read this time (\u201c{}\u201d and more), so the songs "
                                   "they held are kept as they were.",
                                   newly.size(), name));
    }
    s.unplayable = std::move(result.bad);
    unplayable_save(s.unplayable);
    if (s.unplayable.empty()) s.unplayable_open = false;
    Cmd out = covers_online_next(s);
    if (s.scan_again) {
        s.scan_again = false;
        cmd_add(out, scan(s));
    }
    return out;
}

}  // namespace veska_music
