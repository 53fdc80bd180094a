// The steps of a window's view: the frame calls the sidebar, the toolbar, the listing and
// the status line in turn, each for the state's current window. Views never change the
// state: every control sends a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/veska_files/core/state.hpp"
#include "veska/input/drag.hpp"
#include "veska/views/icon_view.hpp"

namespace veska_files {

// ---- the frame (view/frame.cpp) ----

struct Shortcut_Row {
    const char* keys;
    Msg msg;
};
// The keys of a window, and of a desktop surface (Escape only while something is
// selected), in the order they are registered.
std::vector<Shortcut_Row> window_shortcuts();
std::vector<Shortcut_Row> desktop_shortcuts(bool selected);
// The listing's background: the surface colour under a theme whose name ends in " pellet".
bool pellet_theme(std::string_view theme_name);

// ---- the sidebar (view/sidebar.cpp) ----

void sidebar(State& s, veska::Ui& ui);
void side_menu(State& s, veska::Ui& ui);
// The icon of a place row: Clock, House, Trash, Hard_Drive or Folder, the first that fits.
veska::Icon place_icon(const State& s, const Side_Entry& p);
// The index of the bookmark whose path is exactly `path`, or −1.
std::int64_t place_index(const State& s, std::string_view path);
// The colour and the shown fraction of a device's usage bar.
struct Usage_Look {
    veska::Color fill;
    float shown = 0;
};
Usage_Look usage_look(const veska::Theme& th, float used_frac);

// ---- the toolbar and the path bar (view/toolbar.cpp) ----

void toolbar(State& s, veska::Ui& ui);
void path_bar(State& s, veska::Ui& ui);
// Whether the Up button can go anywhere from `location`.
bool up_enabled(std::string_view location);

// ---- the Search place's bar (search/bar.cpp) ----

void search_bar(State& s, veska::Ui& ui);

// ---- location headers (view/headers.cpp) ----

enum class Header_Kind : std::uint8_t { None, Search, Bin, Network, Archive, Backup };
// Which bar the window's location shows (at most one).
Header_Kind header_kind(const State& s);
// The one line a bin, network, archive or backup bar says; empty for the others.
std::string header_words(const State& s);
// The title of a backup's bar, with the wall-clock second `now`: "Backup from today at
// 09:07", "Backup of HOST from …" for another computer's backup, "Backup" when its time
// isn't known; empty for the list of backups and other places.
std::string bk_bar_title(const State& s, std::int64_t now);
// The bin bar's restore button: "Restore", or "Restore %d" for two or more selected.
std::string restore_label(std::size_t selected);
void location_header(State& s, veska::Ui& ui);
// The backup bar (view/bk_bar.cpp): title and words, Older and Newer, Restore, and the
// row about what isn't on this computer now ("1 item here isn't on your computer now.",
// or for a folder gone from it "“NAME” isn't on your computer now. Go up …"; empty: no row).
void bk_bar(State& s, veska::Ui& ui);
std::string bk_missing_words(const State& s);
std::int64_t bk_gone_rows(const Window& w);

// ---- the listing (view/listing.cpp) ----

void listing(State& s, veska::Ui& ui);
// The icon grid's rows, selection, gestures, type-ahead and drags, for the window's grid
// and the desktop's icons alike.
veska::Icon_View_Opts grid_opts(Window& w);
// The tile of visible row i: its picture or theme icon, the rename field on the row being
// renamed, the shortened label of a gone item.
void grid_item(State& s, veska::Ui& ui, Window& w, std::int64_t i);

// ---- the preview pane (view/preview.cpp) ----
void preview_pane(State& s, veska::Ui& ui);
// The pane's picture of the entry, of this size: its thumbnail (a spinner until it comes),
// else the head of a text file, else its icon.
void preview_hero(State& s, veska::Ui& ui, const File_Entry& e, const std::string& path, float w, float h);
// One detail: a label column and its value. A `tab_stop` row is one object to readers,
// reached by Tab and read as its label and then its value.
void meta_row(veska::Ui& ui, std::string_view label, std::string_view value, std::uint64_t key = 0,
              bool tab_stop = false);
// The name at visible row `row`, or empty.
std::string_view row_label(const Window& w, std::int64_t row);
// The paths a drag starting on `row` carries: that row alone below two items, else every
// selected row.
std::vector<std::string> files_of_rows(const Window& w, std::int64_t row, std::int64_t count);
// What a drag of rows offers other programs as it leaves the window (ops/drag_out.cpp;
// `user` is the Window): a folder's files themselves; members of an archive named at once
// under the opened-members root, with the handle that says when they are taken out (the
// same paths again while the same rows are dragged and their copies are there or coming).
veska::Files_Listed files_out_of_rows(void* user, std::uint64_t tag, std::int64_t count, std::pmr::memory_resource* m);
// What the kind column of a table row says (step by step: shares, kinds, places, origins,
// backups, gone items), and whether it is muted.
struct Kind_Cell {
    std::string text;
    bool muted = true;
};
Kind_Cell kind_cell(const State& s, const File_Entry& e);
// The label of a tile whose item is gone: the name and " — not here now", or the longest
// start of the name with "…" before that suffix that fits in two lines of `width`
// (measured by `measure`: the size of a text wrapped at a width, 0 for no wrapping).
using Label_Measure = veska::Vec2 (*)(void* user, std::string_view text, float wrap_w);
std::string gone_label(std::string_view name, float width, Label_Measure measure, void* user);
// A long place label shortened to "…" and its last two parts.
std::string short_place(std::string_view label);

// ---- the status line (view/status.cpp) ----

struct Status_Words {
    std::string text;
    bool danger = false;  // the listing's error, in the danger colour
    bool spinner = false;
    std::string free;  // "%s free"; empty without a figure
};
Status_Words status_words(const State& s);
void status_bar(State& s, veska::Ui& ui);

// ---- the dialogs (view/dialogs.cpp) ----

// The window's open dialog by priority (3 a paste's name clash, 4 a transfer's error
// question, 16 the command palette, 17 the settings), 0 for none.
int active_dialog(const State& s);
// Every dialog of the window, the active one open.
void dialogs(State& s, veska::Ui& ui);
// The words of the two transfer questions.
struct Question_Words {
    std::string title, body, caption;
};
Question_Words conflict_words(const State& s);
// Empty title: the snapshot shows no question of err_job yet.
Question_Words error_words(const State& s);
// The delete confirmation: deleting chosen items, emptying every bin, or deleting what
// found no bin.
Question_Words delete_words(const State& s);

// ---- bulk rename and compress (view/rename_compress.cpp) ----

// The summary under the preview: unusable names, none changing, or how many change.
std::string bulk_summary(const Window& w);
// "Compress", "Compress “photos”" or "Compress 3 items".
std::string compress_title(const Window& w);
void bulk_dialog(State& s, veska::Ui& ui, bool open);
void compress_dialog(State& s, veska::Ui& ui, bool open);

// ---- the settings dialog (view/settings.cpp) ----

// "No folder keeps a view of its own.", "1 folder keeps a view of its own.", "3 folders
// keep a view of their own."
std::string folder_views_words(std::size_t n);
void settings_dialog(State& s, veska::Ui& ui, bool open);
// The drive and network dialogs (view/place_dialogs.cpp): unlocking an encrypted drive,
// connecting to a server, signing in; the network ones show in the window net_win names.
void unlock_dialog(State& s, veska::Ui& ui, bool open);
void connect_dialog(State& s, veska::Ui& ui, bool open);
void creds_dialog(State& s, veska::Ui& ui, bool open);

// ---- the older-versions dialog (view/versions.cpp) ----

// The line above the versions: how many, or why there are none to choose from.
std::string ov_note_words(const Ov_State& ov);
void versions_dialog(State& s, veska::Ui& ui, bool open);

// ---- the transfers panel (view/transfers.cpp) ----

// The summary row's words: the title, what it is called aloud (the file count only in
// steps of a tenth, kept in said_tenth and said_done), the time left, the overall bar.
struct Shelf_Words {
    std::string title, spoken, left;
    bool bar = false;
    float value = 0;
};
Shelf_Words shelf_words(State& s);
// A card's words: the status line, the percentage ("" for none) and its bar.
struct Card_Words {
    std::string status, percent;
    bool bar = false, busy = false;
    float value = 0;
};
Card_Words card_words(const State& s, const Job_View& v);
// While the table holds jobs: the summary row and, open, one card per job.
void jobs_shelf(State& s, veska::Ui& ui);

}  // namespace veska_files
