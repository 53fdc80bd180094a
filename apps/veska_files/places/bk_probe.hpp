// The backup destination probe: whether backups are set up, what the destination is and
// is called, where it is mounted now and which repository it holds.
#pragma once

#include "apps/tanvo-backup/settings.hpp"
#include "apps/veska_files/core/state.hpp"

namespace veska_files {

// The answer for these settings (read from the file system and the mount table now).
msg::Bk_Probed bk_probe(const backuptool::Settings& st);
// The job that reads backup.conf and answers with Bk_Probed.
Cmd bk_probe_start();

}  // namespace veska_files
