// Every message of the file manager, once: X(name, family, fields), the fields as
// F(type, name) or NONE. The tags are the table's order from 1; 0 is no message.
// msg.hpp makes the records, the tag enumeration and the names from it.
#pragma once

// clang-format off
#define VESKA_FILES_MSGS(X) \
    X(Loaded, navigation, F(std::int64_t, seq) F(std::string, path) F(std::vector<File_Entry>, entries) F(std::string, err) F(std::int64_t, free) F(bool, has_free) F(std::uint64_t, dev) F(bool, needs_auth) F(bool, partial) F(std::int64_t, win) F(bool, remote)) \
    X(Nav_To, navigation, F(std::string, path)) \
    X(Crumb, navigation, F(std::int64_t, depth)) \
    X(Go_Back, navigation, NONE) \
    X(Go_Fwd, navigation, NONE) \
    X(Go_Up, navigation, NONE) \
    X(Reload, navigation, NONE) \
    X(Fs_Changed, navigation, F(std::int64_t, win)) \
    X(Reload_Settle, navigation, F(std::int64_t, gen) F(std::int64_t, win)) \
    X(Select_Row, selection, F(std::int64_t, row)) \
    X(Activate_Row, selection, F(std::int64_t, row)) \
    X(Sort_By, view, F(std::int64_t, col)) \
    X(Sort_Dir, view, F(bool, descending)) \
    X(Set_Grid, view, F(bool, grid)) \
    X(Toggle_Hidden, view, NONE) \
    X(Zoom, view, F(float, delta)) \
    X(Filter_Changed, view, NONE) \
    X(Set_Sidebar, view, F(float, w)) \
    X(Select_All, selection, NONE) \
    X(Visible_Range, selection, F(std::int64_t, first) F(std::int64_t, last)) \
    X(Context, menus, F(std::int64_t, row)) \
    X(Ctx_Close, menus, NONE) \
    X(Open_Sel, selection, NONE) \
    X(Copy_Sel, clipboard, NONE) \
    X(Cut_Sel, clipboard, NONE) \
    X(Paste_Ask, clipboard, NONE) \
    X(Pasted_In, clipboard, F(std::vector<std::string>, files) F(bool, cut) F(bool, text)) \
    X(Copy_Path, clipboard, NONE) \
    X(Trash_Sel, bin, NONE) \
    X(Delete_Ask, bin, NONE) \
    X(Delete_Confirm, bin, NONE) \
    X(Delete_Cancel, bin, NONE) \
    X(Edit_Start, renaming, F(std::int64_t, row)) \
    X(Renamed, renaming, F(std::int64_t, row) F(std::string, name)) \
    X(Edit_Cancel, renaming, NONE) \
    X(Hide_Rename_Confirm, renaming, NONE) \
    X(Hide_Rename_Cancel, renaming, NONE) \
    X(New_Folder, renaming, NONE) \
    X(Dropped, clipboard, F(std::int64_t, target) F(std::vector<std::string>, files) F(bool, internal) F(bool, background) F(platform::Drag_Action, action)) \
    X(Dragged_Out, clipboard, F(platform::Drag_Action, action)) \
    X(Rest_Row, navigation, F(std::int64_t, row)) \
    X(Side_Rest, navigation, F(std::int64_t, tag) F(std::int64_t, from)) \
    X(Crumb_Rest, navigation, F(std::int64_t, depth)) \
    X(Transfer_Done, jobs, F(std::int64_t, id) F(std::vector<std::string>, no_bin) F(std::int64_t, win)) \
    X(Jobs_Tick, jobs, NONE) \
    X(Zoom_Frame, view, NONE) \
    X(Job_Act, jobs, F(std::int64_t, id) F(Job_Action, act)) \
    X(Job_Err_Ans, jobs, F(Err_Decision, d)) \
    X(Jobs_Panel, jobs, F(bool, open)) \
    X(Conflict_Resolve, jobs, F(Conflict_Policy, policy)) \
    X(Conflict_Cancel, jobs, NONE) \
    X(Toast_Done, menus, F(std::int64_t, id)) \
    X(Thumb_Ready, pictures, F(std::string, key) F(std::shared_ptr<veska::Image>, img) F(std::int64_t, ow) F(std::int64_t, oh) F(std::int64_t, win)) \
    X(Icon_Ready, pictures, F(std::string, name) F(std::shared_ptr<veska::Image>, img)) \
    X(Appearance_Changed, pictures, NONE) \
    X(Icons_Stale, pictures, NONE) \
    X(Icons_Refresh, pictures, F(std::int64_t, gen)) \
    X(Icons_Done, pictures, NONE) \
    X(Devices_Tick, drives, NONE) \
    X(Thumbs_Prune_Tick, pictures, NONE) \
    X(Update_Check, desktop, NONE) \
    X(Devices_Loaded, drives, F(std::vector<Side_Entry>, devices) F(std::vector<Side_Entry>, network)) \
    X(Devices_Changed, drives, NONE) \
    X(Devices_Settled, drives, F(std::int64_t, gen)) \
    X(Prefs_Save, view, F(std::int64_t, gen)) \
    X(Zoom_Reset, view, NONE) \
    X(Close_Requested, menus, NONE) \
    X(Bus_Event, desktop, F(std::string, kind) F(std::string, a) F(std::string, b)) \
    X(Notified, desktop, F(std::int64_t, id) F(bool, closed)) \
    X(Linger_Done, desktop, NONE) \
    X(Screens_Changed, desktop, NONE) \
    X(Desk_Open_Page, desktop, F(std::string, page)) \
    X(Desk_Open_Folder, desktop, NONE) \
    X(Zoom_Set, view, F(float, zoom)) \
    X(Desk_Placed, desktop, F(std::vector<std::int64_t>, items) F(std::vector<Cell>, cells)) \
    X(Desk_Tidy, desktop, NONE) \
    X(Desk_Menu_Answer, desktop, F(std::int64_t, win) F(std::string, chosen) F(bool, refused)) \
    X(Apps_Ready, open_with, NONE) \
    X(Open_With_Start, open_with, NONE) \
    X(Open_With_Info, open_with, F(std::string, target) F(std::string, mime) F(std::vector<std::string>, rec) F(std::int64_t, win)) \
    X(Open_With_Filter, open_with, NONE) \
    X(Open_With_Pick, open_with, F(std::int64_t, row)) \
    X(Open_With_Launch, open_with, F(std::int64_t, row)) \
    X(Open_With_Always, open_with, F(bool, on)) \
    X(Open_With_Close, open_with, NONE) \
    X(App_Icon_Ready, open_with, F(std::int64_t, index) F(std::shared_ptr<veska::Image>, img)) \
    X(Launcher_Ready, open_with, F(std::string, key) F(std::string, name) F(std::string, icon) F(std::shared_ptr<veska::Image>, img)) \
    X(Open_Probed, open_with, F(std::string, path) F(std::string, name) F(std::string, command) F(Open_Kind, kind) F(bool, trusted) F(std::int64_t, win)) \
    X(Run_Answer, open_with, F(Run_Action, action)) \
    X(Run_Trust, open_with, F(bool, on)) \
    X(Transfer_Checked, jobs, F(FS_Op, op) F(std::vector<std::string>, srcs) F(std::string, dst) F(std::string, first) F(std::int64_t, n) F(bool, not_dir) F(bool, inside) F(std::string, itself) F(std::int64_t, win)) \
    X(Rename_Done, renaming, F(std::string, old) F(std::string, name) F(std::string, err) F(bool, exists) F(std::int64_t, win)) \
    X(Bin_Scanned, bin, F(std::vector<std::string>, paths) F(std::int64_t, items) F(std::int64_t, win)) \
    X(Drop_Answer, clipboard, F(Drop_Choice, choice)) \
    X(New_From_Template, renaming, F(std::int64_t, index)) \
    X(Template_Done, renaming, F(std::string, name) F(std::string, err) F(std::int64_t, win)) \
    X(Deselect_All, selection, NONE) \
    X(Show_Toast, menus, F(std::string, text) F(veska::Tone, tone)) \
    X(New_File, renaming, NONE) \
    X(Duplicate_Sel, renaming, NONE) \
    X(Compress_Sel, archives, NONE) \
    X(Extract_Sel, archives, NONE) \
    X(Wallpaper_Sel, desktop, NONE) \
    X(Compress_Format, archives, F(Arc_Format, format)) \
    X(Compress_Typed, archives, NONE) \
    X(Compress_Go, archives, NONE) \
    X(Compress_Cancel, archives, NONE) \
    X(Arc_Pass_Ans, archives, F(bool, ok)) \
    X(Extract_To_Ask, archives, F(bool, all)) \
    X(Extract_To_Picked, archives, F(veska::Files, f)) \
    X(Terminal_Here, desktop, NONE) \
    X(Place_Add, navigation, NONE) \
    X(Place_Remove, navigation, F(std::int64_t, index)) \
    X(Filter_Focus, view, NONE) \
    X(Filter_Focus_Done, view, F(std::int64_t, win)) \
    X(Filter_Cancel, view, NONE) \
    X(Side_Context, menus, F(std::int64_t, tag)) \
    X(Side_Ctx_Close, menus, NONE) \
    X(Side_New_Window, navigation, F(std::int64_t, tag)) \
    X(Side_Dropped, clipboard, F(std::int64_t, tag) F(std::int64_t, from) F(std::vector<std::string>, files) F(bool, internal) F(veska::Drop_Position, position) F(platform::Drag_Action, action)) \
    X(Side_Open, navigation, F(std::int64_t, tag) F(std::int64_t, gen)) \
    X(Row_New_Window, navigation, NONE) \
    X(Rename_Sel, renaming, NONE) \
    X(Path_Start, navigation, NONE) \
    X(Path_Changed, navigation, NONE) \
    X(Path_Key, navigation, F(veska::Key, key)) \
    X(Path_Submit, navigation, NONE) \
    X(Path_Cancel, navigation, NONE) \
    X(Path_Pick, navigation, F(std::int64_t, index) F(std::int64_t, id)) \
    X(Path_Matches, navigation, F(std::int64_t, seq) F(std::vector<std::string>, matches) F(std::int64_t, win)) \
    X(Toggle_Preview, view, NONE) \
    X(Set_Preview_W, view, F(float, w)) \
    X(Text_Head_Ready, previews, F(std::string, path) F(std::string, text) F(std::int64_t, win)) \
    X(Ql_Open, previews, NONE) \
    X(Ql_Close, previews, NONE) \
    X(Ql_Ready, previews, F(std::string, key) F(std::shared_ptr<veska::Image>, img) F(std::int64_t, win)) \
    X(Search_Toggle, search, NONE) \
    X(Search_Changed, search, NONE) \
    X(Search_Go, search, F(std::int64_t, gen) F(std::int64_t, win)) \
    X(Search_Done, search, F(std::int64_t, gen) F(std::vector<File_Entry>, entries) F(bool, truncated) F(std::int64_t, win)) \
    X(Search_Mode, search, F(bool, content)) \
    X(Search_Set_Kind, search, F(std::int64_t, v)) \
    X(Search_Set_Age, search, F(std::int64_t, v)) \
    X(Search_Set_Size, search, F(std::int64_t, v)) \
    X(Search_Leave, search, NONE) \
    X(Dir_Size_Ready, previews, F(std::string, path) F(Dir_Size, size) F(std::int64_t, gen)) \
    X(Dir_Size_Resort, view, NONE) \
    X(Restore_Sel, bin, NONE) \
    X(Empty_Bin_Ask, bin, NONE) \
    X(Props_Start, previews, F(bool, folder)) \
    X(Props_Info, previews, F(std::int64_t, seq) F(Props_Data, d) F(std::int64_t, win)) \
    X(Props_Toggle, previews, F(std::uint32_t, bit)) \
    X(Props_Close, previews, NONE) \
    X(Optimise_Toggle, previews, F(bool, on)) \
    X(Optimise_Done, previews, F(bool, ok) F(std::string, err) F(std::int64_t, win)) \
    X(Bulk_Changed, bulk, NONE) \
    X(Bulk_Mode, bulk, F(std::int64_t, v)) \
    X(Bulk_Start, bulk, F(std::int64_t, v)) \
    X(Bulk_Apply, bulk, NONE) \
    X(Bulk_Close, bulk, NONE) \
    X(Bulk_Done, bulk, F(std::int64_t, ok) F(std::int64_t, fail) F(std::int64_t, stranded) F(std::int64_t, win)) \
    X(Removables_Loaded, drives, F(std::vector<Removable>, items)) \
    X(Drive_Row, drives, F(std::int64_t, index) F(std::int64_t, gen)) \
    X(Drive_Act, drives, F(Drive_Op, op) F(std::int64_t, index) F(std::int64_t, gen)) \
    X(Drive_Finished, drives, F(Drive_Op, op) F(std::string, path) F(std::string, err) F(std::string, failed) F(bool, automatic) F(bool, leave) F(std::int64_t, win)) \
    X(Unlock_Remember, drives, F(bool, on)) \
    X(Unlock_Confirm, drives, NONE) \
    X(Unlock_Cancel, drives, NONE) \
    X(Luks_Found, drives, F(std::string, uuid) F(secret::Bytes, pass)) \
    X(Usage_Progress, usage, F(std::int64_t, win) F(std::int64_t, gen) F(std::int64_t, files) F(std::int64_t, bytes) F(std::int64_t, dirs)) \
    X(Usage_Done, usage, F(std::int64_t, win) F(std::int64_t, gen) F(std::shared_ptr<Usage_Scan>, scan) F(bool, cancelled)) \
    X(Usage_Measure, usage, F(std::uint64_t, value)) \
    X(Usage_Go, usage, F(std::int64_t, node)) \
    X(Usage_Hover, usage, F(veska::Pointer_At, at)) \
    X(Usage_Click, usage, NONE) \
    X(Usage_Ctx, usage, F(std::int64_t, node)) \
    X(Usage_Ctx_Close, usage, NONE) \
    X(Usage_Open, usage, F(std::int64_t, node)) \
    X(Usage_Trash, usage, F(std::int64_t, node)) \
    X(Usage_Trash_Ask, usage, F(std::int64_t, node)) \
    X(Usage_Trash_No, usage, NONE) \
    X(Usage_Rescan, usage, NONE) \
    X(Usage_Cancel, usage, NONE) \
    X(Usage_Here, usage, NONE) \
    X(Usage_Row, usage, NONE) \
    X(Usage_Side, usage, F(std::int64_t, tag)) \
    X(Net_Mounted, network, NONE) \
    X(Net_Keyring, network, F(std::string, uri) F(std::string, user) F(secret::Bytes, pass)) \
    X(Net_Unmount, network, F(std::int64_t, index) F(std::int64_t, gen)) \
    X(Net_Unmounted, network, F(bool, ok) F(std::string, msg) F(bool, leave)) \
    X(Net_Connect_Start, network, NONE) \
    X(Net_Connect_Go, network, NONE) \
    X(Net_Connect_Close, network, NONE) \
    X(Net_Creds_Go, network, NONE) \
    X(Net_Creds_Close, network, NONE) \
    X(Net_Remember, network, F(bool, on)) \
    X(Net_Guest_Go, network, NONE) \
    X(Net_Place_Add, network, F(std::int64_t, index) F(std::int64_t, gen)) \
    X(Palette_Open, menus, NONE) \
    X(Palette_Close, menus, NONE) \
    X(Palette_Changed, menus, NONE) \
    X(Palette_Key, menus, F(veska::Key, key)) \
    X(Palette_Run, menus, F(std::int64_t, id)) \
    X(Settings_Open, menus, NONE) \
    X(Settings_Close, menus, NONE) \
    X(Set_Default_View, view, F(std::int64_t, mode)) \
    X(Reset_Folder_Views, view, NONE) \
    X(Set_Thumbs_Network, view, F(bool, on)) \
    X(Bk_Probed, backups, F(bool, set_up) F(Bk_Kind, kind) F(std::string, name) F(std::string, mount) F(std::string, root) F(std::string, repo_id)) \
    X(Bk_Key_Got, backups, F(veska::Secret, secret)) \
    X(Bk_Snaps, backups, F(std::vector<Bk_Label>, labels)) \
    X(Bk_Restore_Sel, backups, NONE) \
    X(Bk_Restore_To_Ask, backups, NONE) \
    X(Bk_Restore_To_Picked, backups, F(veska::Files, f)) \
    X(Ov_Open, backups, NONE) \
    X(Ov_Close, backups, NONE) \
    X(Ov_Listed, backups, F(std::int64_t, win) F(std::int64_t, gen) F(std::vector<Ov_Row>, rows) F(Ov_Note, note) F(std::string, err)) \
    X(Ov_Act, backups, F(std::int64_t, index) F(Ov_Action, act)) \
    X(Bk_Browse_Here, backups, F(bool, side) F(std::int64_t, tag)) \
    X(Bk_Found, backups, F(std::int64_t, win) F(std::string, rel) F(std::string, snap) F(std::string, why)) \
    X(Bk_Here_In, backups, F(std::int64_t, win) F(Bk_Here, here)) \
    X(Bk_Restore_Missing, backups, NONE) \
    X(Bk_Step, backups, F(bool, newer))
// clang-format on
