// The launcher's two indexes, each built on a job and handed over whole: the file index
// of the configured (or the usual) folders, and the settings program's search index.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/launchsearch/files.hpp"
#include "apps/launchsearch/settings.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace tanvo_shell {

// The folders indexed when none are set, below the home folder.
inline constexpr std::array<std::string_view, 7> default_index_folders = {
    "Documents", "Downloads", "Desktop", "Pictures", "Videos", "Music", "Projects"};

// What each job is handed; its work frees it.
struct Index_Job {
    std::string home;
    std::vector<std::string> folders;
};
struct Settings_Job {
    std::string bin;
    std::int64_t changed = 0, size = 0;
};

// A job that builds a file index (and marks one running); nothing without HOME.
veska::Cmd<Msg> launcher_index(State& s);
void launcher_index_work(veska::Job& job);
// The index of `folders` (relative ones below `home`), or of the default folders and the
// rest of the home folder when none are given.
launchsearch::File_Index build_file_index(const std::string& home, const std::vector<std::string>& folders,
                                          launchsearch::Stop_Test stop = nullptr, void* data = nullptr);

// A job that (re)builds the settings index when the settings program on PATH is not the
// one the held index came from, or when that one's run failed and its wait is over.
veska::Cmd<Msg> launcher_settings_check(State& s, std::int64_t now_ns);
void launcher_settings_work(veska::Job& job);
// Keeps an index that arrived; a failed run waits before it is tried again, twice as long
// each time.
void launcher_settings_taken(State& s, std::shared_ptr<const launchsearch::Settings_Index> index, std::int64_t now_ns);

}  // namespace tanvo_shell
