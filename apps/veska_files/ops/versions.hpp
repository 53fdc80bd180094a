// The older versions of one item of the home folder: the dialog opened for the selected
// row, the listing job that walks every backup for the item's distinct versions, and the
// actions on a version (open a read-only copy, restore it in place or as a copy beside the
// item, browse the backup there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_files/core/state.hpp"

namespace veska_files {

Cmd ov_open(State& s);
// Starts the listing for the window's open dialog, or asks for the key it needs first.
Cmd ov_list(State& s);
void ov_listed(State& s, msg::Ov_Listed& m);
// Closes the dialog (its generation kept).
void ov_clear(Ov_State& ov);
Cmd ov_act(State& s, std::int64_t index, Ov_Action act);
// Every backup message of the dialog.
Cmd ov_msg(State& s, Msg& m);

// The rows for the versions found (newest first), with what the item is now: its size and
// change time in ns when it exists (`now_kind` 'f' a file, 'd' a folder, 0 absent).
struct Ov_Now {
    char kind = 0;
    std::int64_t size = 0, mtime = 0;
};
std::vector<Ov_Row> ov_rows(const std::vector<backupcore::Version>& kept, const std::vector<backupcore::Snapshot>& snaps,
                            const std::vector<std::int64_t>& items, const Ov_Now& now, std::string_view host,
                            std::int64_t now_s);
Ov_Note ov_note(const std::vector<Ov_Row>& rows);
// A version's short name for copies and texts: "3 Mar", or "3 Mar 2023" in an earlier year.
std::string ov_version_label(std::int64_t unix, std::int64_t now_s);

}  // namespace veska_files
