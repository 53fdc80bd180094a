// The restore commands of a window on a backup: the selection put back where it was or
// into a chosen folder, entries dropped or pasted onto a folder, and the shown folder's
// entries that are missing from the home folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/veska_files/core/state.hpp"

namespace veska_files {

// The selected rows of the window as paths inside the backup it shows (none in the list
// of backups, or for rows of another backup).
struct Bk_Selection {
    std::string snap;
    std::vector<std::string> rels;
};
Bk_Selection bk_selection(const State& s);
// "“NAME”" for one entry, "N items" for more.
std::string bk_what(const std::vector<std::string>& rels);

Cmd bk_restore_sel(State& s);
Cmd bk_restore_to_ask(State& s);
Cmd bk_restore_to_picked(State& s, const veska::Files& f);
// Entries of the backup `snap` restored into the live `folder` (free names for taken ones);
// refused with a toast for a bin or a virtual place.
Cmd bk_put_into(State& s, const std::string& snap, const std::vector<std::string>& rels, const std::string& folder);
// A drop or paste whose first item is a backup location: the first item's backup's entries.
Cmd bk_drop(State& s, const std::vector<std::string>& paths, const std::string& folder);
Cmd bk_restore_missing(State& s);

// The labels of every backup, and the titles of the windows on backups made again with them.
void bk_snaps_in(State& s, std::vector<Bk_Label> labels);
// Where a listed backup folder stands; kept only while the window is still on it.
void bk_here_in(State& s, Bk_Here here);
// The same folder in the next newer or older backup that holds it, the selection kept.
Cmd bk_step(State& s, bool newer);
// ---- browsing a folder's backups (ops/bk_browse.cpp) ----

// The live folder `path` relative to the home folder ("" for the home folder itself); none
// for what is outside it, virtual places and bins.
std::optional<std::string> bk_home_rel(const State& s, std::string_view path);
// The shown folder (or the sidebar place `tag`) opened in the newest backup holding it.
Cmd bk_browse_here(State& s, bool side, std::int64_t tag);
// The search started when the window's browse waits and the key is held.
Cmd bk_browse_go(State& s);
Cmd bk_found(State& s, msg::Bk_Found& m);

// The backup messages of the window: the restore commands, the folder's place and steps.
Cmd bk_msg(State& s, Msg& m);

}  // namespace veska_files
