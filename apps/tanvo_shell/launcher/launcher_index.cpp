/*
 * Builds the launcher's two search indexes, the files and the settings pages, in background jobs.
 * For each, one function checks the state, sets a busy flag and returns the job; the worker uses
 * only the data handed to it and posts a Launcher_Event with the result. The update step then
 * stores that result and clears the flag. The settings index is tied to the path, change time and
 * size of the tanvo-settings program, and failed runs are tried again after growing waits.
 */
#include "apps/tanvo_shell/launcher/launcher_index.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace tanvo_shell {

namespace {

// Fits the job's stop flag to the walk's plain callback; data must be the veska::Job that
// build_file_index was given.
bool job_stop(void* data) {
    return veska::job_stopped(*static_cast<veska::Job*>(data));
}

std::int64_t mtime_ns(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Configured folders replace the usual search altogether. Without them the default folders come
// first and then the rest of the home folder.
launchsearch::File_Index build_file_index(const std::string& home, const std::vector<std::string>& folders,
                                          launchsearch::Stop_Test stop, void* data) {
    launchsearch::File_Index index;
    index.entries.reserve(4096);
    std::vector<std::string> taken;
    auto root = [&](std::string_view f) {
        // Relative names are taken from home. With home /home/u, "Docs" and "/home/u/Docs" give
        // the same path and are indexed once. The comparison is by text, so a trailing slash would
        // make them differ.
        std::string path = !f.empty() && f.front() == '/' ? std::string(f) : home + "/" + std::string(f);
        if (std::ranges::find(taken, path) != taken.end()) return;
        taken.push_back(path);
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        // The folder itself is entered at level 0, its contents from level 1.
        launchsearch::add_entry(index.entries, path, true, 0);
        launchsearch::walk(index.entries, path, 1, {}, stop, data);
    };
    if (!folders.empty()) {
        for (const std::string& f : folders) root(f);
        return index;
    }
    for (std::string_view f : default_index_folders) root(f);
    // The default folders are handed over as taken, because they were walked above and would
    // otherwise be listed twice.
    launchsearch::walk(index.entries, home, 1, taken, stop, data);
    return index;
}

veska::Cmd<Msg> launcher_index(State& s) {
    const std::string home = xdg::home();
    if (home.empty()) return {};
    // Set only after the home check, since without a job no Files_Indexed event would come to
    // clear it.
    s.launcher.files_busy = true;
    return veska::job<Msg>(launcher_index_work, Index_Job{home, s.launcher.folders}, {});
}

void launcher_index_work(veska::Job& job) {
    std::unique_ptr<Index_Job> data = veska::job_take<Index_Job>(job);
    if (!data) return;
    auto index =
        std::make_shared<launchsearch::File_Index>(build_file_index(data->home, data->folders, job_stop, &job));
    // A stopped walk may have left the index incomplete, so it isn't posted.
    if (veska::job_stopped(job)) return;
    veska::job_post(job, Msg{Launcher_Event{.kind = Launcher_Kind::Files_Indexed, .files = std::move(index)}});
}

// Finds the first tanvo-settings on PATH and starts an index job only if the stored index doesn't
// match it. Without the program, the present index stays as it is.
veska::Cmd<Msg> launcher_settings_check(State& s, std::int64_t now_ns) {
    Launcher_State& l = s.launcher;
    if (l.settings_busy) return {};
    const char* path_env = std::getenv("PATH");
    std::string_view path = path_env ? path_env : "";
    std::string bin;
    struct stat st{};
    while (true) {
        std::size_t colon = path.find(':');
        std::string_view piece = path.substr(0, colon);
        if (!piece.empty()) {
            std::string candidate = std::string(piece) + "/tanvo-settings";
            // On a hit, st keeps describing this very file, and the change time and size below are
            // read from it. The S_ISREG test passes over a folder of the same name.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                bin = std::move(candidate);
                break;
            }
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    if (bin.empty()) return {};
    std::int64_t changed = mtime_ns(st), size = st.st_size;
    // The index is still good if path, change time and size all agree. A failed one also counts as
    // current until its retry time, so opening the launcher often doesn't rerun a failing program
    // each time.
    if (l.settings && l.settings->bin == bin && l.settings->changed == changed && l.settings->size == size &&
        (!l.settings->failed || now_ns < l.settings_retry_at))
        return {};
    l.settings_busy = true;
    return veska::job<Msg>(launcher_settings_work, Settings_Job{bin, changed, size}, {});
}

void launcher_settings_work(veska::Job& job) {
    std::unique_ptr<Settings_Job> data = veska::job_take<Settings_Job>(job);
    if (!data) return;
    // The index gets the change time and size measured before the run, so a program replaced
    // meanwhile no longer matches at the next check.
    std::shared_ptr<const launchsearch::Settings_Index> index =
        launchsearch::run_settings_index(data->bin, data->changed, data->size);
    if (veska::job_stopped(job)) return;
    veska::job_post(job, Msg{Launcher_Event{.kind = Launcher_Kind::Settings_Indexed, .settings = std::move(index)}});
}

void launcher_settings_taken(State& s, std::shared_ptr<const launchsearch::Settings_Index> index, std::int64_t now_ns) {
    Launcher_State& l = s.launcher;
    // Cleared before the null test, so a run without a result doesn't block later checks.
    l.settings_busy = false;
    if (!index) return;
    bool same = l.settings && l.settings->bin == index->bin && l.settings->changed == index->changed &&
                l.settings->size == index->size;
    if (!index->failed) {
        l.settings_failures = 0;
    } else {
        // Only failures in a row of the same program add up; a changed program starts again at 1.
        l.settings_failures = same && l.settings->failed ? l.settings_failures + 1 : 1;
        std::int64_t wait = settings_retry_first_ns;
        // Doubles once for each failure after the first: one failure waits the first interval, two
        // twice that, three four times. The loop ends at the upper limit, so a long run of
        // failures can't overflow the wait.
        for (int i = 1; i < l.settings_failures && wait < settings_retry_most_ns; ++i) wait *= 2;
        l.settings_retry_at = now_ns + std::min(wait, settings_retry_most_ns);
    }
    // A failed run never replaces a good index of the same program.
    if (index->failed && same && !l.settings->failed) return;
    l.settings = std::move(index);
}

}  // namespace tanvo_shell
