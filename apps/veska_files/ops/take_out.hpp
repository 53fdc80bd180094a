// Archive members taken out to be opened: each into a folder of its own under the
// opened-members root by a transfer of its own, and opened read-only when that is done.
#pragma once

#include <cstdint>
#include <string>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/ops/transfer.hpp"

namespace veska_files {

// "tanvo-files/opened-from-archives" in the cache folder (not made here).
std::string peek_root();
// The member at an "archive:" location taken out and opened: a new folder "ROOT/PID-N",
// then a transfer of the member into it ("Opening “NAME”"). Nothing for a location that
// names no member; a toast when the folder can't be made.
Cmd arc_take_out(State& s, const std::string& location);
// The file at a backup location ("backup://SNAPSHOT/PATH") opened the same way: a copy
// fetched from the backup by a transfer ("Opening “NAME” from LABEL"), opened read-only.
Cmd bk_take_out_open(State& s, const std::string& location);
// The folders of the opened-members root a day old or more removed with what they hold (a
// member opened is kept that long for its application); files there, and errors, left be.
void peek_tidy(std::int64_t now_ns);
// An extract transfer whose sources are all members (not whole archives) or backups' files.
bool is_take_out(const Transfer_Args& a);
// The worker of such a transfer: the root tidied, then each item written whole into the
// destination folder under its own name (a locked member asks for its password; a stop
// or pause is heeded between blocks, nothing half written kept); ends the job once.
void take_out_run(const Transfer_Args& a);
// A take-out transfer ended: when it is done, its file made read-only and opened.
Cmd peek_done(State& s, std::int64_t id, const Job_View* view);

}  // namespace veska_files
