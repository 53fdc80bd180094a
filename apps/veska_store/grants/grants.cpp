/*
 * Asks the desktop's document portal through gdbus which files an app may reach, takes those
 * grants back, and clears out grants whose file is gone through the flatpak command. A listing
 * goes from `portal` through `output_of` to `grant_ids`, which reads the ids out of gdbus's
 * printed text. The revoking job lists the ids, revokes them one at a time and then lists again
 * for the count it posts. The tidy-up goes by flatpak's own table instead, and compares each path
 * with the file system and the given mounts.
 */
#include "apps/veska_store/grants/grants.hpp"

#include <filesystem>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace fs = std::filesystem;

namespace {

// Each command gets 30 seconds. The callers treat nullopt as no answer, so a failed listing reads
// as no grants.
std::optional<std::string> output_of(std::vector<std::string> argv) {
    return spawn::output_of(std::move(argv), std::chrono::seconds(30));
}

std::vector<std::string> portal(std::string_view method) {
    return {"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Documents", "--object-path",
            "/org/freedesktop/portal/documents", "--method", "org.freedesktop.portal.Documents." + std::string(method)};
}

// Lower-case digits only; an empty string is refused, since all_of alone would accept it.
bool hex_id(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::string> grant_ids(std::string_view answer) {
    std::vector<std::string> ids;
    std::size_t from = 0;
    while (true) {
        // Each key ends at "': " and begins after the last quote before that. In "({'5e8c': b'/a',
        // 'a0c1': b'/b'},)" the first stretch is "({'5e8c", whose quote follows "{"; the second is
        // "b'/a', 'a0c1", whose last quote follows a space.
        const std::size_t sep = answer.find("': ", from);
        if (sep == std::string_view::npos) break;
        const std::string_view rest = answer.substr(from, sep - from);
        const std::size_t quote = rest.rfind('\'');
        // The quote must not be the first character, because the one before it is read next.
        if (quote != std::string_view::npos && quote > 0) {
            const char before = rest[quote - 1];
            const std::string_view id = rest.substr(quote + 1);
            if ((before == '{' || before == ' ') && hex_id(id)) ids.emplace_back(id);
        }
        from = sep + 3;
    }
    return ids;
}

std::vector<std::string> grants_of(std::string_view app) {
    // An id that could become an option of gdbus is never asked about.
    if (!pkgnames::flatpak_word(app)) return {};
    auto argv = portal("List");
    argv.emplace_back(app);
    auto out = output_of(std::move(argv));
    return out ? grant_ids(*out) : std::vector<std::string>{};
}

void grants_work(veska::Job& job) {
    std::unique_ptr<Grants_Req> req = veska::job_take<Grants_Req>(job);
    if (!req) return;
    if (req->revoke)
        for (const std::string& id : grants_of(req->app)) {
            auto argv = portal("RevokePermissions");
            argv.insert(argv.end(), {id, req->app, "['read', 'write', 'grant-permissions', 'delete']"});
            (void)output_of(std::move(argv));
        }
    // Listed afresh rather than worked out from the revokes, so a grant whose revoke failed is
    // still counted.
    const auto count = std::int64_t(grants_of(req->app).size());
    veska::job_post(job, Msg{msg::Grants_Ready{.app = std::move(req->app), .count = count}});
}

int grants_tidy(const std::vector<backupdest::Mount>& mounts) {
    auto out = output_of({"flatpak", "documents", "--columns=id,origin"});
    if (!out) return 0;
    int done = 0;
    std::string_view text = *out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // Without a newline this was the last line, and the empty view ends the loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view id = trimmed(line.substr(0, tab)), origin = trimmed(line.substr(tab + 1));
        // The id becomes an argument of a command below, so it has to be a plain word; a relative
        // origin could not be looked up reliably.
        if (id.empty() || !origin.starts_with('/') || !pkgnames::plain_word(id, "", true)) continue;
        const fs::path file(origin), folder = file.parent_path();
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is missing still counts as
        // an existing file. A missing folder says nothing about the file, and its grant stays.
        if (!fs::is_directory(folder, ec) || fs::exists(fs::symlink_status(file, ec))) continue;
        // An empty folder that nothing is mounted on may be a drive's mount point with the
        // drive away: its files are not gone.
        const bool mounted = std::ranges::any_of(mounts, [&](const backupdest::Mount& m) { return m.point == folder.string(); });
        if (!mounted && fs::is_empty(folder, ec)) continue;
        // Only a command that succeeded is counted.
        if (output_of({"flatpak", "document-unexport", "--doc-id", std::string(id)})) ++done;
    }
    if (done > 0) trace("tidied " + std::to_string(done) + " grants for files that are gone");
    return done;
}

void docs_tidy_work(veska::Job&) { grants_tidy(backupdest::read_mounts()); }

}  // namespace veska_store
