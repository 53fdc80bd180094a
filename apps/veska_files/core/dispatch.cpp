// One message applied to the current window: the archive and backup guards, then the
// handling of its family (navigation, selection, view, menus). Families that later areas
// handle (editing, transfers, previews, places, the desktop) give the empty command here.
#include <algorithm>
#include <cmath>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/ops/bk_commands.hpp"
#include "apps/veska_files/ops/versions.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/palette/palette.hpp"
#include "apps/veska_files/places/connect.hpp"
#include "apps/veska_files/places/drive_ops.hpp"
#include "apps/veska_files/props/props.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/ops/update.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/usage/usage.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_files {

// Adds a toast to the current window. The window's counter is raised before it is used, so from 0
// the first toast gets id 1 and the next 2. Toast_Done finds its toast by that id, whatever its
// place in the list has become.
void push_toast(State& s, std::string text, veska::Tone tone) {
    Window& w = *s.win;
    w.toasts.push_back({++w.toast_seq, std::move(text), tone});
}

// Replaces the window's error text instead of adding to it. loaded() passes each listing's text
// here, so a listing with an empty one clears what the listing before it left.
void set_err(State& s, std::string text) {
    s.win->err = std::move(text);
}

namespace {

// What becomes of a message while the window shows an archive or a backup. None lets it through,
// Refuse drops it with a toast, Ignore drops it silently, and Backup_Ignore drops it silently in a
// backup but lets it through in an archive.
enum class Guard : std::uint8_t { None, Refuse, Ignore, Backup_Ignore };

// A tag listed in no case gets None. A new message that changes files, or needs real files on
// disk, therefore has to be added here, or its handler runs inside archives and backups as well.
Guard guard_of(Msg_Tag t) {
    switch (t) {
        case Msg_Tag::Cut_Sel:
        case Msg_Tag::Paste_Ask:
        case Msg_Tag::Pasted_In:
        case Msg_Tag::Trash_Sel:
        case Msg_Tag::Delete_Ask:
        case Msg_Tag::Edit_Start:
        case Msg_Tag::New_Folder:
        case Msg_Tag::Dropped:
        case Msg_Tag::New_File:
        case Msg_Tag::Duplicate_Sel:
        case Msg_Tag::Rename_Sel:
        case Msg_Tag::Restore_Sel:
            return Guard::Refuse;
        case Msg_Tag::Copy_Sel:
        case Msg_Tag::Copy_Path:
        case Msg_Tag::Open_With_Start:
        case Msg_Tag::New_From_Template:
        case Msg_Tag::Compress_Sel:
        case Msg_Tag::Extract_Sel:
        case Msg_Tag::Wallpaper_Sel:
        case Msg_Tag::Terminal_Here:
        case Msg_Tag::Place_Add:
        case Msg_Tag::Props_Start:
        case Msg_Tag::Usage_Here:
        case Msg_Tag::Usage_Row:
            return Guard::Ignore;
        case Msg_Tag::Extract_To_Ask:
        case Msg_Tag::Ov_Open:
            return Guard::Backup_Ignore;
        default:
            return Guard::None;
    }
}

// Gives the message's payload as the type that belongs to tag T. The message must hold that tag:
// the callers below stand in the case of the same tag or, where two tags share a case, test
// m.tag() first.
template <Msg_Tag T>
auto& as(Msg& m) {
    return m.as<T>();
}

// Row numbers arrive in messages and may date from a longer listing, or be negative for "no row".
// The sign is tested before the cast, since -1 as a size_t would be a huge number.
bool valid_row(const Window& w, std::int64_t row) {
    return row >= 0 && std::size_t(row) < w.rows.size();
}
// w.rows holds indices into w.entries: with rows {2, 0}, row 0 is entries[2]. Nothing is checked
// here, so the row must have passed valid_row or come from a loop over the rows. The reference
// points into w.entries and does not outlive the next listing.
const File_Entry& row_entry(const Window& w, std::int64_t row) {
    return w.entries[std::size_t(w.rows[std::size_t(row)])];
}

// Brings a row of the window's listing into view: the list's or the grid's key holds
// "TABL" or "GRID" in its high half and the window id in its low half.
Cmd reveal_row(const Window& w, std::int64_t row) {
    // A desktop window counts as a grid whatever w.grid says. For window 3 shown as a grid the key
    // becomes 0x4752494400000003; the cast to 32 bits keeps the id from spilling into the high
    // half.
    const bool grid = w.grid || w.desktop;
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Reveal)};
    c.core.reveal.key = (std::uint64_t(grid ? 0x47524944u : 0x5441424Cu) << 32) | std::uint32_t(w.id);
    c.core.reveal.by_index = true;
    c.core.reveal.for_grid = grid;
    c.core.reveal.at = veska::Reveal_At::Center;
    c.core.reveal.index = row;
    c.core.surface = std::uint64_t(w.id);
    return c;
}

// Takes in a listing, or one part of it, for the current window. The names to select are gathered
// from the old rows, then the entries are replaced, the rows made again, and the cursor, scrolling
// and name edit settled on the new rows. A partial listing stops there; the last part also brings
// free space, thumbnails, preview and folder sizes.
Cmd loaded(State& s, msg::Loaded& m) {
    Window& w = *s.win;
    if (m.seq != w.load_seq) return {};  // overtaken by a later listing: m frees itself
    // Names, not row numbers, carry the selection over, because rows shift when files come and go:
    // "b" in row 1 may be in row 2 afterwards. Names asked for in keep_names win over the present
    // selection. This must happen before w.entries is replaced, as the old rows index the old
    // entries.
    std::vector<std::string> keep = !w.keep_names.empty() ? w.keep_names : selected_names(s);
    const bool kept = !w.keep_names.empty();
    if (m.path != w.path) {
        // The job listed the fallback folder: the path asked for was no folder.
        w.path = std::move(m.path);
        // The folder's own view goes by w.path, so the path is set first. It also comes before
        // rebuild_rows, so that the rows are made with this folder's settings and not with those
        // of the folder asked for.
        apply_folder_prefs(s);
        w.title = place_title(s, w.path);
    }
    w.entries = std::move(m.entries);
    // The key held doesn't open the backups: it is let go of, and asked for again next time.
    if (w.path.starts_with("backup://") && m.err == bk_wrong_key_words) bk_forget_key(s);
    // Moved out only now, because the comparison above still needs the text.
    set_err(s, std::move(m.err));
    // Free space and the end of loading belong to the last part. Until it comes, w.loading stays
    // as it was and the status line keeps its earlier figure.
    if (!m.partial) {
        w.free = m.free;
        w.has_free = m.has_free;
        w.loading = false;
        // The sidebar's drive that holds the folder says the same free space as the status
        // line, read now rather than when the sidebar last looked.
        if (m.has_free && m.dev) {
            drives_usage_refresh(s, m.dev);
            // Read after the refresh above, so that w.free and the sidebar hold the same number.
            // When no drive with usage has this device number, the listing's own figure stays.
            for (const Side_Entry& d : s.devices)
                if (d.has_usage && d.dev == m.dev) w.free = d.free_bytes;
        }
    }
    w.partial = m.partial;
    w.remote = m.remote;
    // From here on rows and selection belong to the new entries. The steps below read both, so
    // none of them can move above this call.
    rebuild_rows(s, keep);
    // The first listing of a folder just entered: with no name to select there (the folder
    // left, going up), its first item is the current one.
    if (w.reveal_top && w.selection.rows.empty() && !w.rows.empty()) w.selection.cursor = w.selection.anchor = 0;
    // A reveal is made in two cases: names were asked for and at least one was found, or the
    // folder was just entered. The first goes to the cursor, the second to row 0 unless names were
    // asked for. A plain reload gives no reveal, so it doesn't pull the view away from where the
    // user is.
    Cmd reveal;
    if ((kept && !w.selection.rows.empty()) || w.reveal_top) reveal = reveal_row(w, kept ? w.selection.cursor : 0);
    w.reveal_top = false;
    // An open name edit follows its file by name. If a new file sorts before it, an edit in row 4
    // goes on in row 5. The row is set to -1 first, so the edit ends when the name is no longer
    // listed.
    if (w.edit_row >= 0) {
        w.edit_row = -1;
        for (std::size_t r = 0; r < w.rows.size(); ++r)
            if (row_entry(w, std::int64_t(r)).name == w.edit_name) {
                w.edit_row = std::int64_t(r);
                break;
            }
    }
    // Opens a name edit on the item this listing selected. It takes exactly one selected row, and
    // the flag is dropped whether or not the edit opened, so a later listing doesn't start one
    // unasked.
    if (w.edit_after_load) {
        if (w.selection.rows.size() == 1 && valid_row(w, w.selection.cursor)) {
            w.edit_row = w.selection.cursor;
            w.edit_name = row_entry(w, w.edit_row).name;
        }
        w.edit_after_load = false;
    }
    // The names serve once: the next listing, or the next part of this one, goes by the selection
    // they left behind.
    w.keep_names.clear();
    // Thumbnails, preview, folder sizes and a sign-in wait for the last part, so they are asked
    // for once per listing and not for each part.
    if (m.partial) return reveal;
    Cmd sign_in = m.needs_auth ? net_sign_in(s, m.seq) : Cmd{};
    return veska::batch(std::move(reveal), thumbs_for(s), preview_for(s), dir_sizes_wanted(s), std::move(sign_in));
}

// A single selected item opens whether it is a folder or a file. Of several, only the files open:
// two files and a folder give two opened files, and a selection of folders alone, like an empty
// one, gives the empty command. Links to folders count as folders.
Cmd open_sel(State& s) {
    const Window& w = *s.win;
    std::vector<const File_Entry*> sel;
    for (std::size_t r = 0; r < w.rows.size(); ++r)
        if (w.selection.rows.contains(std::int64_t(r))) sel.push_back(&row_entry(w, std::int64_t(r)));
    if (sel.size() == 1) return open_path(s, entry_path(s, *sel[0]), sel[0]->is_dir || sel[0]->link_dir);
    Cmd all;
    for (const File_Entry* e : sel)
        if (!e->is_dir && !e->link_dir) all = veska::batch(std::move(all), open_path(s, entry_path(s, *e), false));
    return all;
}

Cmd sort_tail(State& s) {
    return sorted_again(s);
}

Cmd zoom_to(State& s, float z) {
    s.zoom = std::isnan(z) ? 0.7f : std::clamp(z, 0.7f, 2.0f);
    zoom_start(s);
    return prefs_changed(s);
}

}  // namespace

// Applies one message to s.win, which must already point to the window the message is meant for.
// The result is the command to run next, empty when there is none. Handlers may move strings and
// lists out of m, so the caller can't count on its contents afterwards.
Cmd update_msg(State& s, Msg& m) {
    Window& w = *s.win;
    const Msg_Tag tag = m.tag();
    // Search results have a location of their own, so the archive check goes by the folder that
    // was searched. Results found inside an archive are then guarded like the archive itself.
    const std::string& guard_loc = w.path == "search://" ? w.search_root : w.path;
    if (Guard g = guard_of(tag); g != Guard::None) {
        const auto arc = arc_split(guard_loc);
        const bool in_archive = arc && !arc->archive.empty();
        const bool in_backup = w.path.size() >= 9 && w.path.starts_with("backup://");
        // In an archive, Cut_Sel stops with a toast, Copy_Sel stops silently, and Extract_To_Ask
        // goes on to the switch. In a backup all three stop, and only Cut_Sel says why.
        if ((in_archive && g != Guard::Backup_Ignore) || in_backup) {
            if (g == Guard::Refuse)
                push_toast(s,
                           in_archive
                               ? "An archive can't be changed here. Extract what you need, or compress a new one."
                               : "A backup can't be changed. Restore what you need from it instead.",
                           veska::Tone::Warning);
            // The handler that would have closed the context menu isn't reached, so a menu the
            // message was chosen from is closed here.
            w.ctx_open = false;
            return {};
        }
    }
    switch (tag) {
        // ---- navigation ----
        case Msg_Tag::Loaded:
            return loaded(s, as<Msg_Tag::Loaded>(m));
        case Msg_Tag::Nav_To:
            return go_to(s, as<Msg_Tag::Nav_To>(m).path);
        case Msg_Tag::Devices_Tick:
            return devices_refresh(s);
        case Msg_Tag::Devices_Changed:
            return devices_changed(s);
        case Msg_Tag::Devices_Settled:
            return devices_settled(s, as<Msg_Tag::Devices_Settled>(m).gen);
        case Msg_Tag::Devices_Loaded:
            return devices_loaded(s, as<Msg_Tag::Devices_Loaded>(m));
        case Msg_Tag::Bk_Probed:
            return bk_probed(s, as<Msg_Tag::Bk_Probed>(m));
        case Msg_Tag::Bk_Key_Got:
            return bk_key_got(s, as<Msg_Tag::Bk_Key_Got>(m));
        case Msg_Tag::Bk_Snaps:
            bk_snaps_in(s, std::move(as<Msg_Tag::Bk_Snaps>(m).labels));
            return {};
        case Msg_Tag::Removables_Loaded:
            return removables_loaded(s, as<Msg_Tag::Removables_Loaded>(m));
        case Msg_Tag::Drive_Row:
            return drive_row(s, as<Msg_Tag::Drive_Row>(m).index, as<Msg_Tag::Drive_Row>(m).gen);
        case Msg_Tag::Drive_Act:
            return drive_act(s, as<Msg_Tag::Drive_Act>(m).op, as<Msg_Tag::Drive_Act>(m).index,
                             as<Msg_Tag::Drive_Act>(m).gen);
        case Msg_Tag::Drive_Finished:
            return drive_finished(s, as<Msg_Tag::Drive_Finished>(m));
        case Msg_Tag::Unlock_Remember:
            w.unlock_remember = as<Msg_Tag::Unlock_Remember>(m).on;
            return {};
        case Msg_Tag::Unlock_Confirm:
            return unlock_confirm(s);
        case Msg_Tag::Unlock_Cancel:
            unlock_cancel(s);
            return {};
        case Msg_Tag::Luks_Found:
            return luks_found(s, as<Msg_Tag::Luks_Found>(m));
        // ---- network shares ----
        case Msg_Tag::Net_Connect_Start:
            return net_connect_start(s);
        case Msg_Tag::Net_Connect_Go:
            return net_connect_go(s);
        case Msg_Tag::Net_Connect_Close:
            net_connect_close(s);
            return {};
        case Msg_Tag::Net_Creds_Go:
            return net_creds_go(s);
        case Msg_Tag::Net_Creds_Close:
            net_creds_close(s);
            return {};
        case Msg_Tag::Net_Remember:
            s.net_remember = as<Msg_Tag::Net_Remember>(m).on;
            return {};
        case Msg_Tag::Net_Guest_Go:
            return net_guest_go(s);
        case Msg_Tag::Net_Mounted:
            return net_mounted(s);
        case Msg_Tag::Net_Keyring:
            return net_keyring(s, as<Msg_Tag::Net_Keyring>(m));
        case Msg_Tag::Net_Unmount:
            return net_unmount(s, as<Msg_Tag::Net_Unmount>(m).index, as<Msg_Tag::Net_Unmount>(m).gen);
        case Msg_Tag::Net_Unmounted:
            return net_unmounted(s, as<Msg_Tag::Net_Unmounted>(m));
        case Msg_Tag::Net_Place_Add:
            net_place_add(s, as<Msg_Tag::Net_Place_Add>(m).index, as<Msg_Tag::Net_Place_Add>(m).gen);
            return {};
        case Msg_Tag::Bus_Event:
            // More than requests from the session bus come this way. The event's kind tells them
            // apart: "open" from a later start, "action" and "closed" from a notification,
            // "inhibited" from the job that asked logind.
            return bus_event(s, as<Msg_Tag::Bus_Event>(m));
        case Msg_Tag::Notified:
            notified(s, as<Msg_Tag::Notified>(m).id);
            return {};
        case Msg_Tag::Linger_Done:
            // Lingering keeps the program alive with its window closed after a transfer failed.
            // Once it is off, keep_running can turn false and the program may end.
            s.lingering = false;
            return {};
        case Msg_Tag::Terminal_Here:
            terminal_here(s);
            return {};
        case Msg_Tag::Place_Add:
            place_add(s);
            return {};
        case Msg_Tag::Place_Remove:
            place_remove(s, as<Msg_Tag::Place_Remove>(m).index);
            return {};
        case Msg_Tag::Side_Dropped:
            return side_dropped(s, as<Msg_Tag::Side_Dropped>(m));
        // ---- transfers ----
        case Msg_Tag::Transfer_Done:
            return transfer_done(s, as<Msg_Tag::Transfer_Done>(m));
        case Msg_Tag::Jobs_Tick:
            return jobs_tick(s);
        case Msg_Tag::Job_Act:
            return job_act(s, as<Msg_Tag::Job_Act>(m).id, as<Msg_Tag::Job_Act>(m).act);
        case Msg_Tag::Job_Err_Ans:
            return job_err_answer(s, as<Msg_Tag::Job_Err_Ans>(m).d);
        case Msg_Tag::Arc_Pass_Ans:
            return arc_pass_answer(s, as<Msg_Tag::Arc_Pass_Ans>(m).ok);
        case Msg_Tag::Jobs_Panel:
            s.jobs_panel = as<Msg_Tag::Jobs_Panel>(m).open;
            return {};
        case Msg_Tag::Conflict_Resolve:
            return conflict_resolve(s, as<Msg_Tag::Conflict_Resolve>(m).policy);
        case Msg_Tag::Conflict_Cancel:
            conflict_clear(w);
            return {};
        case Msg_Tag::Transfer_Checked:
            return transfer_checked(s, as<Msg_Tag::Transfer_Checked>(m));
        // ---- clipboard and the bin ----
        case Msg_Tag::Copy_Sel:
            return copy_sel(s, false);
        case Msg_Tag::Cut_Sel:
            return copy_sel(s, true);
        case Msg_Tag::Paste_Ask:
            return paste_ask(s);
        case Msg_Tag::Pasted_In:
            return pasted_in(s, as<Msg_Tag::Pasted_In>(m));
        case Msg_Tag::Dropped:
            return dropped(s, as<Msg_Tag::Dropped>(m));
        case Msg_Tag::Drop_Answer:
            return drop_answer(s, as<Msg_Tag::Drop_Answer>(m).choice);
        case Msg_Tag::Dragged_Out:
            // what the other program moved away leaves the listing
            if (as<Msg_Tag::Dragged_Out>(m).action == platform::Drag_Action::Move) return load(s);
            return {};
        case Msg_Tag::Trash_Sel:
            return trash_sel(s);
        case Msg_Tag::Delete_Ask:
            return delete_ask(s);
        case Msg_Tag::Delete_Confirm:
            return delete_confirm(s);
        case Msg_Tag::Delete_Cancel:
            return delete_cancel(s);
        case Msg_Tag::Restore_Sel:
            return restore_sel(s);
        case Msg_Tag::New_File:
            return new_file(s);
        case Msg_Tag::New_Folder:
            return new_folder(s);
        case Msg_Tag::Duplicate_Sel:
            return duplicate_sel(s);
        case Msg_Tag::New_From_Template:
            return new_from_template(s, as<Msg_Tag::New_From_Template>(m).index);
        case Msg_Tag::Template_Done:
            return template_done(s, as<Msg_Tag::Template_Done>(m));
        case Msg_Tag::Edit_Start: {
            // two or more selected rows (the one asked for among them) are renamed together
            const std::int64_t row = as<Msg_Tag::Edit_Start>(m).row;
            // A row outside the selection is renamed alone: with rows 1 and 2 selected, a request
            // for row 5 edits row 5, while one for row 2 opens the bulk rename.
            if (w.selection.rows.size() >= 2 && w.selection.rows.contains(row)) return bulk_begin(s);
            return edit_start(s, row);
        }
        case Msg_Tag::Rename_Sel:
            // This message names no row, so the size of the selection alone decides.
            if (w.selection.rows.size() >= 2) return bulk_begin(s);
            return rename_sel(s);
        // ---- bulk rename ----
        case Msg_Tag::Bulk_Changed:
            bulk_recompute(w);
            return {};
        case Msg_Tag::Bulk_Mode:
            // Whatever number comes is folded to one of two modes: 1 and above give 1, the rest 0.
            // It is stored before bulk_recompute, which is handed only the window and so has to
            // find the setting there.
            w.bulk_mode = as<Msg_Tag::Bulk_Mode>(m).v >= 1 ? 1 : 0;
            bulk_recompute(w);
            return {};
        case Msg_Tag::Bulk_Start:
            // A negative start counts as 0: -3 gives 0, while 7 stays 7.
            w.bulk_start = std::max<std::int64_t>(0, as<Msg_Tag::Bulk_Start>(m).v);
            bulk_recompute(w);
            return {};
        case Msg_Tag::Bulk_Apply:
            return bulk_apply(s);
        case Msg_Tag::Bulk_Close:
            w.bulk_open = false;
            bulk_clear(w);
            return {};
        case Msg_Tag::Bulk_Done:
            return bulk_done(s, as<Msg_Tag::Bulk_Done>(m));
        // ---- restoring from backups ----
        case Msg_Tag::Bk_Restore_Sel:
        // This family shares one handler, which gets the whole message and tells the tags apart
        // itself. A new tag of such a family needs a line here as well as in its handler; without
        // one it falls to the default and nothing happens.
        case Msg_Tag::Bk_Restore_To_Ask:
        case Msg_Tag::Bk_Restore_To_Picked:
        case Msg_Tag::Bk_Restore_Missing:
        case Msg_Tag::Bk_Here_In:
        case Msg_Tag::Bk_Step:
        case Msg_Tag::Bk_Browse_Here:
        case Msg_Tag::Bk_Found:
            return bk_msg(s, m);
        case Msg_Tag::Ov_Open:
        case Msg_Tag::Ov_Close:
        case Msg_Tag::Ov_Listed:
        case Msg_Tag::Ov_Act:
            return ov_msg(s, m);
        // ---- archives ----
        case Msg_Tag::Extract_Sel:
            return extract_sel(s);
        case Msg_Tag::Extract_To_Ask:
            return extract_to_ask(s, as<Msg_Tag::Extract_To_Ask>(m).all);
        case Msg_Tag::Extract_To_Picked:
            return extract_to_picked(s, as<Msg_Tag::Extract_To_Picked>(m).f);
        case Msg_Tag::Compress_Sel:
            compress_start(s);
            return {};
        case Msg_Tag::Compress_Format:
            w.compress_format = as<Msg_Tag::Compress_Format>(m).format;
            return {};
        case Msg_Tag::Compress_Typed:
            return {};
        case Msg_Tag::Compress_Go:
            return compress_go(s);
        case Msg_Tag::Compress_Cancel:
            compress_clear(w);
            return {};
        case Msg_Tag::Renamed:
            return renamed(s, as<Msg_Tag::Renamed>(m));
        case Msg_Tag::Edit_Cancel:
            return edit_cancel(s);
        case Msg_Tag::Hide_Rename_Confirm:
            return hide_rename_confirm(s);
        case Msg_Tag::Hide_Rename_Cancel:
            return hide_rename_cancel(s);
        case Msg_Tag::Rename_Done:
            return rename_done(s, as<Msg_Tag::Rename_Done>(m));
        case Msg_Tag::Empty_Bin_Ask:
            return empty_bin_ask(s);
        case Msg_Tag::Bin_Scanned:
            return bin_scanned(s, as<Msg_Tag::Bin_Scanned>(m));
        case Msg_Tag::Crumb:
        case Msg_Tag::Crumb_Rest: {
            // The crumbs the path bar showed, made again from the same location; a drag
            // resting on one opens it as a click does.
            const Crumbs c = crumbs(s, w.path);
            // The two tags have payloads of different types, so the tag is tested before the depth
            // is read.
            const std::int64_t d =
                m.tag() == Msg_Tag::Crumb ? as<Msg_Tag::Crumb>(m).depth : as<Msg_Tag::Crumb_Rest>(m).depth;
            // The depth may come from a path bar drawn for another location, so its range is
            // checked. With targets {"/", "/home", "/home/u"} and /home/u shown, depth 1 goes to
            // /home, depth 2 is the present folder and does nothing, and depth 3 is out of range.
            if (d < 0 || std::size_t(d) >= c.targets.size() || c.targets[std::size_t(d)] == w.path) return {};
            return go_to(s, c.targets[std::size_t(d)]);
        }
        case Msg_Tag::Path_Start:
            return path_start(s);
        case Msg_Tag::Path_Cancel:
            path_close(s);
            return {};
        case Msg_Tag::Path_Changed:
            return path_rescan(s);
        case Msg_Tag::Path_Matches:
            return path_matches_in(s, as<Msg_Tag::Path_Matches>(m));
        case Msg_Tag::Path_Key:
            return path_key(s, as<Msg_Tag::Path_Key>(m).key);
        case Msg_Tag::Path_Pick: {
            auto& p = as<Msg_Tag::Path_Pick>(m);
            return path_pick(s, p.index, p.id);
        }
        case Msg_Tag::Path_Submit:
            return path_submit(s);
        case Msg_Tag::Go_Back:
            return go_back(s);
        case Msg_Tag::Go_Fwd:
            return go_fwd(s);
        case Msg_Tag::Go_Up:
            return go_up(s);
        case Msg_Tag::Reload:
            // A disk usage page has no folder listing to load, so reloading it means measuring
            // again. The message is a named local because usage_update takes it by reference.
            if (w.path.starts_with("usage://")) {
                Msg rescan(msg::Usage_Rescan{});
                return usage_update(s, rescan);
            }
            // Forgotten before the load, so that the dir_sizes_wanted call at the end of the new
            // listing asks for the sizes afresh. Go_Back and the other moves keep what was
            // measured.
            dir_sizes_forget(s);
            return load(s);
        case Msg_Tag::Fs_Changed:
            return fs_changed(s);
        case Msg_Tag::Reload_Settle:
            return reload_settle(s, as<Msg_Tag::Reload_Settle>(m).gen);
        case Msg_Tag::Rest_Row: {
            std::int64_t row = as<Msg_Tag::Rest_Row>(m).row;
            // Resting on a row opens it only if it is a folder, and not while a name is being
            // edited, since leaving the folder would take the edit away. valid_row comes first, as
            // row_entry checks nothing.
            if (!valid_row(w, row) || w.edit_row >= 0 || !row_entry(w, row).is_dir) return {};
            return go_to(s, entry_path(s, row_entry(w, row)));
        }
        case Msg_Tag::Side_Rest: {
            auto& r = as<Msg_Tag::Side_Rest>(m);
            std::string p = side_path(s, r.tag);
            // Nothing opens for a tag without a path, for the folder already shown, or when from
            // is 1'000'000 or more.
            if (r.from >= 1'000'000 || p.empty() || p == w.path) return {};
            return go_to(s, p);
        }
        case Msg_Tag::Side_Open: {
            auto& o = as<Msg_Tag::Side_Open>(m);
            w.side_ctx = false;
            std::string p = side_path(s, o.tag);
            // The tag is looked up in the sidebar as it is now, while the click was made on the
            // one shown then. A click carrying gen 4 when side_gen is already 5 could land on
            // another place, so it is dropped. The sidebar's menu has been closed by then in
            // either case.
            if (o.gen != s.side_gen || p.empty()) return {};
            return go_to(s, p);
        }
        case Msg_Tag::Side_New_Window: {
            std::string p = side_path(s, as<Msg_Tag::Side_New_Window>(m).tag);
            if (p.empty() || is_virtual(p)) return {};
            return win_open(s, p, "");
        }
        case Msg_Tag::Row_New_Window: {
            w.ctx_open = false;
            const File_Entry* e = single_selected(s);
            // The menu must have been opened on a row (ctx_row is negative for the empty space),
            // with one item selected that is a folder or a link to one. single_selected may give
            // null, so e is tested before it is read.
            if (w.ctx_row < 0 || !e || !(e->is_dir || e->link_dir) || w.remote) return {};
            return win_open(s, entry_path(s, *e), "");
        }
        // ---- selection ----
        case Msg_Tag::Select_Row:
            // Selecting another row ends a name edit, while selecting the row being edited leaves
            // it open, so a click on that row doesn't close its own edit.
            if (w.edit_row >= 0 && w.edit_row != as<Msg_Tag::Select_Row>(m).row) w.edit_row = -1;
            return preview_for(s);
        case Msg_Tag::Activate_Row: {
            std::int64_t row = as<Msg_Tag::Activate_Row>(m).row;
            if (!valid_row(w, row)) return {};
            const File_Entry& e = row_entry(w, row);
            return open_path(s, entry_path(s, e), e.is_dir || e.link_dir);
        }
        case Msg_Tag::Open_Sel:
            return open_sel(s);
        case Msg_Tag::Select_All:
            veska::selection_all(w.selection, std::int64_t(w.rows.size()));
            return {};
        case Msg_Tag::Deselect_All:
            w.selection.rows.clear();
            // The rows are emptied directly here, so the selection's version has to be raised by
            // hand for the change to be noticed. The cursor and the anchor stay where they were.
            ++w.selection.version;
            return {};
        case Msg_Tag::Visible_Range: {
            auto& v = as<Msg_Tag::Visible_Range>(m);
            w.visible = {v.first, v.last};
            // During a zoom the rows in view keep changing, so no thumbnails or folder sizes are
            // asked for meanwhile. The range is stored before this return, so later requests find
            // the latest one.
            if (s.zoom_anim) return {};
            return veska::batch(thumbs_for(s), dir_sizes_wanted(s));
        }
        case Msg_Tag::Dir_Size_Ready:
            return dir_size_ready(s, as<Msg_Tag::Dir_Size_Ready>(m));
        case Msg_Tag::Thumbs_Prune_Tick:
            return thumbs_prune_tick();
        case Msg_Tag::Text_Head_Ready:
            return text_head_in(s, as<Msg_Tag::Text_Head_Ready>(m));
        case Msg_Tag::Thumb_Ready:
            return thumb_ready(s, as<Msg_Tag::Thumb_Ready>(m));
        // ---- view ----
        case Msg_Tag::Sort_By: {
            std::int64_t col = as<Msg_Tag::Sort_By>(m).col;
            if (w.desktop) desk_tidy(s);
            // A new column starts ascending, except column 1, which starts descending; the column
            // already in use turns round. From column 0, asking for 1 gives descending, for 1
            // again ascending, and for 0 then ascending.
            if (col != w.sort_col) {
                w.sort_col = col;
                w.sort_desc = col == 1;
            } else {
                w.sort_desc = !w.sort_desc;
            }
            return sort_tail(s);
        }
        case Msg_Tag::Sort_Dir: {
            bool d = as<Msg_Tag::Sort_Dir>(m).descending;
            // This message names the direction instead of flipping it, so asking for the one
            // already in force does nothing: no tidying and no new sort.
            if (d == w.sort_desc) return {};
            if (w.desktop) desk_tidy(s);
            w.sort_desc = d;
            return sort_tail(s);
        }
        case Msg_Tag::Dir_Size_Resort: {
            // rebuild_rows and selected_names work on s.win, so the loop points it at each window
            // in turn. It has to be put back afterwards, or the messages that follow would act on
            // the last window.
            Window* was = s.win;
            for (auto& win : s.windows) {
                s.win = win.get();
                s.resort_pending = false;
                // Only the order by column 2 depends on folder sizes that came in late, so windows
                // sorted otherwise keep their rows. A window with a name being edited is passed
                // over, because its rows would move away from under edit_row.
                if (win->sort_col == 2 && win->edit_row < 0) rebuild_rows(s, selected_names(s));
            }
            s.win = was;
            return {};
        }
        case Msg_Tag::Set_Grid: {
            bool g = as<Msg_Tag::Set_Grid>(m).grid;
            if (g == w.grid) return {};
            w.grid = g;
            w.edit_row = -1;
            // The range was counted in the old layout and means nothing in the new one. It stays
            // empty until the view reports the rows it shows with Visible_Range.
            w.visible = {0, 0};
            remember_folder_view(s);
            return veska::batch(thumbs_for(s), prefs_changed(s));
        }
        case Msg_Tag::Toggle_Hidden:
            s.show_hidden = !s.show_hidden;
            // The rows are made again from the entries already held, with no new listing. Folders
            // that now appear may have no thumbnail or size yet, which is why both are asked for
            // afterwards.
            rebuild_rows(s, selected_names(s));
            return veska::batch(thumbs_for(s), prefs_changed(s), dir_sizes_wanted(s));
        case Msg_Tag::Zoom:
            // The step multiplies the present zoom, so it feels alike at each size. A delta of 480
            // doubles it; one of -480 makes the product 0, which zoom_to lifts to 0.7.
            return zoom_to(s, (as<Msg_Tag::Zoom>(m).delta / 480 + 1) * s.zoom);
        case Msg_Tag::Zoom_Set:
            return zoom_to(s, as<Msg_Tag::Zoom_Set>(m).zoom);
        case Msg_Tag::Zoom_Reset:
            s.zoom = 1;
            zoom_start(s);
            return prefs_changed(s);
        case Msg_Tag::Zoom_Frame:
            return zoom_frame(s);
        case Msg_Tag::Filter_Changed:
            rebuild_rows(s, selected_names(s));
            return veska::batch(thumbs_for(s), dir_sizes_wanted(s));
        case Msg_Tag::Filter_Focus:
            w.filter_focus = true;
            // The flag is a short request for the focus and is taken back after 80 ms. The message
            // carries the window's id, so that it reaches this window even if another is current
            // by then.
            return veska::delay(80, Msg(msg::Filter_Focus_Done{w.id}));
        case Msg_Tag::Filter_Focus_Done:
            w.filter_focus = false;
            return {};
        case Msg_Tag::Filter_Cancel: {
            std::string_view t = veska::text_view(w.filter);
            // A filter of blanks alone counts as empty, so there is nothing to cancel and the rows
            // aren't made again.
            if (t.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
            veska::text_set(w.filter, "");
            rebuild_rows(s, selected_names(s));
            return thumbs_for(s);
        }
        case Msg_Tag::Set_Sidebar:
            s.side_w = as<Msg_Tag::Set_Sidebar>(m).w;
            return prefs_changed(s);
        case Msg_Tag::Toggle_Preview:
            s.preview_on = !s.preview_on;
            return veska::batch(preview_for(s), prefs_changed(s));
        case Msg_Tag::Set_Preview_W: {
            float v = as<Msg_Tag::Set_Preview_W>(m).w;
            // Kept within 220 to 520: 600 becomes 520 and 100 becomes 220. NaN would pass through
            // clamp, so it is replaced by the smallest width first.
            s.preview_w = std::isnan(v) ? 220.0f : std::clamp(v, 220.0f, 520.0f);
            return prefs_changed(s);
        }
        case Msg_Tag::Prefs_Save:
            // Only the message whose gen is still the current one saves. If quick changes have
            // raised prefs_gen to 7, the messages with 5 and 6 do nothing and one save is made.
            // prefs_dirty is tested too, because closing a window may have saved already.
            if (as<Msg_Tag::Prefs_Save>(m).gen == s.prefs_gen && s.prefs_dirty) save_prefs(s);
            return {};
        case Msg_Tag::Set_Default_View:
            return set_default_view(s, int(as<Msg_Tag::Set_Default_View>(m).mode));
        case Msg_Tag::Reset_Folder_Views:
            return reset_folder_views(s);
        case Msg_Tag::Set_Thumbs_Network:
            return set_thumbs_network(s, as<Msg_Tag::Set_Thumbs_Network>(m).on);
        // ---- menus ----
        case Msg_Tag::Context: {
            std::int64_t row = as<Msg_Tag::Context>(m).row;
            w.edit_row = -1;
            // A negative row is the empty space. On the desktop that has a menu of its own, asked
            // for here, and the window's menu fields stay as they are; elsewhere the templates are
            // scanned before the menu opens.
            if (w.desktop && row < 0) return desk_menu_ask(s);
            w.side_ctx = false;
            if (row < 0) templates_scan(s);
            w.ctx_row = row;
            w.ctx_open = true;
            return {};
        }
        case Msg_Tag::Ctx_Close:
            w.ctx_open = false;
            return {};
        case Msg_Tag::Side_Context:
            // The listing's menu and the sidebar's close each other as they open, so that one of
            // them shows at a time; the Context case does the same the other way round.
            w.ctx_open = false;
            w.side_ctx_tag = as<Msg_Tag::Side_Context>(m).tag;
            w.side_ctx = true;
            return {};
        case Msg_Tag::Side_Ctx_Close:
            w.side_ctx = false;
            return {};
        case Msg_Tag::Toast_Done: {
            std::int64_t id = as<Msg_Tag::Toast_Done>(m).id;
            std::erase_if(w.toasts, [&](const Toast_Item& t) { return t.id == id; });
            return {};
        }
        case Msg_Tag::Show_Toast: {
            auto& t = as<Msg_Tag::Show_Toast>(m);
            push_toast(s, std::move(t.text), t.tone);
            return {};
        }
        case Msg_Tag::Close_Requested:
            // Saved at once and not left to the delayed Prefs_Save, which may not come any more
            // once the window or the program has gone.
            if (s.prefs_dirty) save_prefs(s);
            // With another window left, this one really goes. w may refer to a window that no
            // longer exists after win_close, so nothing may use it past this call.
            if (s.windows.size() >= 2) return win_close(s);
            // The last window is only hidden, since transfers may still be running. go_background
            // then sees to the note about them; without transfers there is no note and
            // keep_running is false. A later "open" or the note's "Show" sets shown again.
            s.shown = false;
            w.ctx_open = false;
            w.edit_row = -1;
            return go_background(s);
        case Msg_Tag::Palette_Open:
            return palette_open(s);
        case Msg_Tag::Palette_Close:
            w.commands_open = false;
            return {};
        case Msg_Tag::Palette_Changed:
            palette_home(s);
            return {};
        case Msg_Tag::Palette_Key:
            palette_key(s, as<Msg_Tag::Palette_Key>(m).key);
            return {};
        case Msg_Tag::Palette_Run:
            return palette_run(s, std::uint64_t(as<Msg_Tag::Palette_Run>(m).id));
        // ---- disk usage ----
        case Msg_Tag::Usage_Progress:
        case Msg_Tag::Usage_Done:
        case Msg_Tag::Usage_Measure:
        case Msg_Tag::Usage_Go:
        case Msg_Tag::Usage_Hover:
        case Msg_Tag::Usage_Click:
        case Msg_Tag::Usage_Ctx:
        case Msg_Tag::Usage_Ctx_Close:
        case Msg_Tag::Usage_Open:
        case Msg_Tag::Usage_Trash:
        case Msg_Tag::Usage_Trash_Ask:
        case Msg_Tag::Usage_Trash_No:
        case Msg_Tag::Usage_Rescan:
        case Msg_Tag::Usage_Cancel:
        case Msg_Tag::Usage_Here:
        case Msg_Tag::Usage_Row:
        case Msg_Tag::Usage_Side:
            return usage_update(s, m);
        // ---- search ----
        case Msg_Tag::Search_Toggle:
            return search_toggle(s);
        case Msg_Tag::Search_Leave:
            return search_leave(s);
        case Msg_Tag::Search_Changed:
            return search_changed(s);
        case Msg_Tag::Search_Go:
            return search_go(s, as<Msg_Tag::Search_Go>(m).gen);
        case Msg_Tag::Search_Done:
            return search_done(s, as<Msg_Tag::Search_Done>(m));
        case Msg_Tag::Search_Mode:
        case Msg_Tag::Search_Set_Kind:
        case Msg_Tag::Search_Set_Age:
        case Msg_Tag::Search_Set_Size:
            return search_set(s, m);
        case Msg_Tag::Settings_Open:
            w.commands_open = false;
            w.ctx_open = false;
            w.settings_open = true;
            return {};
        case Msg_Tag::Settings_Close:
            w.settings_open = false;
            return {};
        // ---- the desktop ----
        case Msg_Tag::Screens_Changed:
        case Msg_Tag::Desk_Placed:
        case Msg_Tag::Desk_Tidy:
        case Msg_Tag::Desk_Menu_Answer:
        case Msg_Tag::Wallpaper_Sel:
        case Msg_Tag::Desk_Open_Page:
        case Msg_Tag::Desk_Open_Folder:
            return desktop_update(s, m);
        case Msg_Tag::Appearance_Changed: {
            // The dark style or the accent changed: the theme is made again (the view hands
            // it to every window) and the icons follow it.
            veska::Theme theme = veskatheme::tanvo_theme();
            // Themes are compared by name alone, so a style or accent that is to be noticed must
            // give the theme another name. With an equal name neither the theme nor the icons are
            // made again.
            if (theme.name == s.theme.name) return {};
            s.theme = std::move(theme);
            Msg stale(msg::Icons_Stale{});
            return icons_update(s, stale);
        }
        case Msg_Tag::Icon_Ready:
        case Msg_Tag::Icons_Stale:
        case Msg_Tag::Icons_Refresh:
        case Msg_Tag::Icons_Done:
            return icons_update(s, m);
        // ---- opening with applications ----
        case Msg_Tag::Apps_Ready:
        case Msg_Tag::Open_With_Start:
        case Msg_Tag::Open_With_Info:
        case Msg_Tag::Open_With_Filter:
        case Msg_Tag::Open_With_Pick:
        case Msg_Tag::Open_With_Launch:
        case Msg_Tag::Open_With_Always:
        case Msg_Tag::Open_With_Close:
        case Msg_Tag::App_Icon_Ready:
        case Msg_Tag::Launcher_Ready:
        case Msg_Tag::Open_Probed:
        case Msg_Tag::Run_Answer:
        case Msg_Tag::Run_Trust:
            return openwith_update(s, m);
        // ---- properties and quick look ----
        case Msg_Tag::Props_Start:
        case Msg_Tag::Props_Info:
        case Msg_Tag::Props_Toggle:
        case Msg_Tag::Props_Close:
        case Msg_Tag::Optimise_Toggle:
        case Msg_Tag::Optimise_Done:
        case Msg_Tag::Ql_Open:
        case Msg_Tag::Ql_Ready:
        case Msg_Tag::Ql_Close:
            return props_update(s, m);
        case Msg_Tag::Update_Check:
            // only the desktop's program starts itself again; returns unless it did not
            if (s.desktop_mode) update_check(s);
            return {};
        // A message without a case above is dropped without a word, so a new one has no effect
        // until it is given its own.
        default:
            return {};
    }
}

}  // namespace veska_files
