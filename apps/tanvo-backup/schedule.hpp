// Scheduled runs (auto), remembering a destination, and connecting to a share.
#pragma once

#include <cstdint>
#include <string>

#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

backupdest::Kind destination_kind(const Settings& s);
// The destination's name in messages: `name`, else "the drive" and so on.
std::string display_name(const Settings& s, backupdest::Kind kind);
bool backup_due(const Settings& s, const State& st, std::int64_t now, bool now_mode);

// "tanvo-restoring" in the runtime folder, holding the pid of a restore-all at work.
inline constexpr const char* marker_name = "tanvo-restoring";
std::string marker_path();
bool restore_running();

struct Reminder {
    std::string summary, body;
};
Reminder remind_words(backupdest::Kind kind, const std::string& name, std::int64_t days);
// Records a failed attempt, notifying at most once a day of the same failure.
void failed(State& st, std::int64_t now, const std::string& message);
std::int64_t progress_total(backupcore::Repo& repo, const State& st, const std::string& home,
                            const std::vector<std::string>& exclude);
// The repository's tools/ folder: the program's copy, its stamp and FORMAT.md.
void refresh_tools(const std::string& backups);
extern const std::string_view format_text;

std::string remember_sentence(const Settings& s);

// The share's readable name: "nas › Backups".
std::string share_words(std::string_view address);
// One `gio mount`, its questions answered from the pipe; `password` null for a guest.
void gio_mount(const std::string& address, std::string_view user, const Secret* password);
// True when the folder the address names is in a mounted share at the end.
bool connect_share(const std::string& address);

}  // namespace backuptool
