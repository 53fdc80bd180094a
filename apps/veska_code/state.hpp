// The code editor's whole model: windows (one project folder each), their open documents,
// toasts and panels, the settings and the recent projects; its messages; and the
// procedures every part of the program uses on them. Everything here lives on the run
// loop's thread; jobs work on copies and answer with messages that carry ids.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/codecore/compare.hpp"
#include "apps/codecore/editorconfig.hpp"
#include "apps/codecore/files.hpp"
#include "apps/codecore/fuzzy.hpp"
#include "apps/codecore/lsp.hpp"
#include "apps/codecore/ignore.hpp"
#include "apps/codecore/project_search.hpp"
#include "apps/codecore/web_scan.hpp"
#include "apps/textfile/textfile.hpp"
#include "apps/veska_code/langs/tokens.hpp"
#include "veska/edit/code_tokens.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska_code {

inline constexpr std::string_view program = "tanvo-code";
inline constexpr float window_width = 1200, window_height = 800, window_min_width = 520, window_min_height = 360;
inline constexpr std::int64_t first_id = 1000;
inline constexpr std::size_t recent_max = 30, closed_tabs_max = 20, toasts_max = 3;
inline constexpr std::int64_t state_save_delay_ms = 800;
inline constexpr float text_size_default = 14, side_width_default = 260;

enum class Lang : std::uint8_t { Plain, Odin, C, JSON, SQL, JS, CSS, HTML };
inline constexpr std::array<std::string_view, 8> LANG_NAMES = {"Plain Text", "Odin", "C",   "JSON",
                                                               "SQL",        "JavaScript", "CSS", "HTML"};
// The language of a file by the extension of its last component.
Lang lang_of(std::string_view path);
// The syntax record a language is painted with; the plain one for a value out of range.
const veska::Language* lang_syntax(Lang l);

enum class Side : std::uint8_t { Files, Search };
enum class Close_Kind : std::uint8_t { Save, Discard, Cancel };
// What the editor's context menu does; the last six are the editor's own actions.
enum class Ctx_What : std::uint8_t { Goto, Problem, Format, Cut, Copy, Paste, Select_All, Undo, Redo };
// What the name dialog asks a name for; None: the dialog is closed.
enum class Name_Kind : std::uint8_t { None, New_File, New_Folder, Rename };
// The colour themes of the window: the desktop's own first, then the fixed palettes.
enum class Code_Theme : std::uint8_t {
    Tanvo,
    Rerorozido,
    One_Dark,
    Dracula,
    Nord,
    Tokyo_Night,
    Catppuccin_Mocha,
    Gruvbox_Dark,
    Solarized_Dark,
    Catppuccin_Latte,
    Gruvbox_Light,
    Solarized_Light,
};
inline constexpr std::array<std::string_view, 12> CODE_THEME_NAMES = {
    "Follow the Desktop", "Rerorozido",     "One Dark",        "Dracula",         "Nord",
    "Tokyo Night",        "Catppuccin Mocha", "Gruvbox Dark",  "Solarized Dark",  "Catppuccin Latte",
    "Gruvbox Light",      "Solarized Light"};
// The identifiers settings.conf keeps them by.
inline constexpr std::array<std::string_view, 12> CODE_THEME_IDS = {
    "tanvo",           "rerorozido",       "one-dark",      "dracula",        "nord",
    "tokyo-night",     "catppuccin-mocha", "gruvbox-dark",  "solarized-dark", "catppuccin-latte",
    "gruvbox-light",   "solarized-light"};

// One file a replace-all rewrote on disk, kept so the replace can be undone: its text and
// format before, and its stamp after the write.
struct Replaced {
    std::string rel;       // relative to the project folder
    std::string old_text;  // UTF-8 with LF endings, as loaded
    textfile::Format format;
    textfile::Print new_bytes;  // what the replace wrote
    int count = 0;              // matches replaced in it
};

// One web file of a project as its window's index holds it.
struct Web_File {
    std::string rel;  // relative to the project folder
    codecore::Web_Lang lang = codecore::Web_Lang::HTML;
    codecore::Web_Scan scan;
};
// What an index job found: the web files scanned, in walk order, and every path of the walk.
struct Web_Index {
    std::vector<Web_File> files;
    std::vector<std::string> all;
};

namespace msg {
struct Win_Close { std::int64_t w = 0; };
struct Win_State { std::int64_t w = 0; veska::Window_State state; };
struct Open_Folder_Ask { std::int64_t w = 0; };
struct Open_Folder_Chosen { std::int64_t w = 0; std::string path; };
struct Open_File_Ask { std::int64_t w = 0; };
struct Open_File_Chosen { std::int64_t w = 0; std::vector<std::string> paths; };
struct New_File { std::int64_t w = 0; };
struct Recent_Open { std::int64_t w = 0; std::int64_t index = 0; };
struct Recent_Remove { std::int64_t index = 0; };
struct Close_Project { std::int64_t w = 0; };
struct Side_Set { std::int64_t w = 0; Side side = Side::Files; };
struct Side_Toggle { std::int64_t w = 0; };
struct Side_Resize { std::int64_t w = 0; float size = 0; };
struct Dropped { std::int64_t w = 0; std::vector<std::string> paths; };
struct Relaunched { std::vector<std::string> args; };
struct Appearance_Changed {};
struct State_Save { std::int64_t w = 0; std::int64_t gen = 0; };
struct Toast_Done { std::int64_t w = 0; std::int64_t id = 0; };
struct Text_Zoom { std::int64_t by = 0; };
// A colour theme chosen (in window `w`; the theme is one setting for all windows).
struct Code_Theme_Set { std::int64_t w = 0; Code_Theme theme = Code_Theme::Tanvo; };
struct Doc_Loaded {
    std::int64_t id = 0;
    std::shared_ptr<textfile::Loaded> loaded;
    codecore::Editor_Config config;
    bool reload = false;
    // The new tab's document, made from the text on the load job; none for a reload or a
    // file that did not load.
    std::shared_ptr<veska::Document> document;
    std::int64_t reload_gen = 0;  // which of the document's reloads
};
struct Edited { std::int64_t id = 0; };
struct Save { std::int64_t id = 0; };
struct Save_All { std::int64_t w = 0; };
struct Save_As { std::int64_t id = 0; };
struct Save_As_Chosen { std::int64_t id = 0; std::string path; };
struct Saved {
    std::int64_t id = 0;
    std::string path;
    std::int64_t version = 0;
    textfile::Saved result;
    bool refused = false;  // nothing written: the file on disk is not the version the document shows
};
struct Tab_Select { std::int64_t w = 0; std::int64_t index = 0; };
struct Tab_Step { std::int64_t w = 0; std::int64_t by = 0; };
struct Tab_Close { std::int64_t id = 0; };
struct Tab_Keep { std::int64_t id = 0; };
struct Tab_Reopen { std::int64_t w = 0; };
struct Close_Answer { std::int64_t w = 0; Close_Kind kind = Close_Kind::Cancel; };
struct Disk_Changed { std::int64_t id = 0; };
// `saves`: the document's save count when the check began; a save since makes it stale.
// `same_bytes`: the file is still the version `shown` and `shown_bytes` name (its bytes, when
// known, whatever its stamp: `textfile::still_shown`), and `stamp` is its stamp now.
struct Disk_Checked {
    std::int64_t id = 0;
    textfile::Stamp stamp;
    bool exists = false;
    std::int64_t saves = 0;
    bool same_bytes = false;
    textfile::Stamp shown;
    textfile::Print shown_bytes;
};
struct Reload { std::int64_t id = 0; };
// The second look at a file found empty under text (`seen` its stamp) is due.
struct Empty_Look { std::int64_t id = 0; textfile::Stamp seen; };
struct Keep_Mine { std::int64_t id = 0; };
struct Tree_Click { std::int64_t w = 0, node = 0; };
struct Tree_Select { std::int64_t w = 0, node = 0; };  // the keys moved onto the row
struct Tree_Expand { std::int64_t w = 0, node = 0; bool open = false; };
struct Tree_Activate { std::int64_t w = 0, node = 0; };
// A folder's listing: `path` is the folder listed, to tell a result for a slot that now
// holds another folder.
struct Tree_Listed {
    std::int64_t w = 0, node = 0;
    std::string path;
    std::vector<codecore::Entry> entries;
    bool ok = false;
    int error = 0;  // the errno of a listing that failed
    std::string gitignore;
    bool has_gitignore = false;
};
struct Dir_Changed { std::uint64_t tag = 0; };
struct Dir_Relist { std::int64_t w = 0, node = 0; };
// From a window's language server; `gen` tells a stopped or replaced server's from the current one's.
struct Ols_Ready { std::int64_t w = 0, gen = 0; std::string error; };
struct Ols_Diags { std::int64_t w = 0, gen = 0; std::string path; std::vector<codecore::Lsp_Diag> diags; };
struct Ols_Definition { std::int64_t w = 0, gen = 0; int req = 0; std::vector<codecore::Lsp_Location> locs; };
struct Ols_Formatted {
    std::int64_t w = 0, gen = 0;
    int req = 0, doc = 0;
    std::vector<codecore::Lsp_Edit> edits;
    std::string error;
};
struct Ols_Completion { std::int64_t w = 0, gen = 0; int req = 0, doc = 0; std::vector<codecore::Lsp_Item> items; };
// The server's output has ended and it is reaped: the only place its connection is freed.
struct Ols_Exited { std::int64_t w = 0, gen = 0; codecore::Lsp* client = nullptr; codecore::Lsp_Exit exit; };
// A document's text is sent when it is still at `version`, 150 ms after it got there.
struct Ols_Flush { std::int64_t id = 0, version = 0; };
// The server of a window without a document for it stops when `n` is still its linger token.
struct Ols_Linger { std::int64_t w = 0, n = 0; };
struct Goto_Definition { std::int64_t id = 0; };
struct Word_Click { std::int64_t id = 0; veska::Pos pos; };
// Back (by < 0) and Forward (by >= 0) through the places recorded before jumps.
struct Nav_Step { std::int64_t w = 0, by = 0; };
// The next (by >= 1) or previous problem of the active document, wrapping around.
struct Problem_Step { std::int64_t w = 0, by = 0; };
struct Format_Doc { std::int64_t id = 0; };
// A save waits at most this long for its formatting.
struct Format_Timeout { std::int64_t id = 0; int req = 0; };
struct Format_On_Save { std::int64_t w = 0; };
// The library collection question: choose its folder, or not now.
struct Collection_Ask { std::int64_t w = 0; };
struct Collection_Chosen { std::int64_t w = 0; std::string path; };
struct Collection_Not_Now { std::int64_t w = 0; };
// The editor's completion popup asks for candidates at the caret; its answer quotes `gen`.
struct Complete_Asked { std::int64_t id = 0; veska::Pos caret; std::int64_t gen = 0; std::string prefix; };
// The status bar's indentation and language menus, opened and closed, and their choices.
struct Indent_Menu { std::int64_t w = 0; bool open = false; };
struct Indent_Set { std::int64_t id = 0; bool spaces = false; std::int64_t width = 4; };
struct Lang_Menu { std::int64_t w = 0; bool open = false; };
struct Lang_Set { std::int64_t id = 0; Lang lang = Lang::Plain; };
// A file of the window (absolute, or relative to its project folder) opened with `pos` to `end` selected.
struct Goto_Pos { std::int64_t w = 0; std::string rel; veska::Pos pos, end; };
// The editor's context menu: opened at a place, closed, and an entry picked.
struct Ctx_Open { std::int64_t id = 0; veska::Editor_Context ctx; };
struct Ctx_Close { std::int64_t w = 0; };
struct Ctx_Pick { std::int64_t id = 0; Ctx_What what = Ctx_What::Goto; };
struct Help_Open { std::int64_t w = 0; };
struct Help_Close { std::int64_t w = 0; };
// The find bar of the active document opened, or closed when it (or the replace bar) shows.
struct Find_Toggle { std::int64_t w = 0; };
// A code bar of the document opened (None: the one shown closed).
struct Bar_Ask { std::int64_t id = 0; veska::Code_Bar bar = veska::Code_Bar::None; };
// F2: the name dialog for the picked tree row, else for the active document's file.
struct Rename_Ask { std::int64_t w = 0; };
// The tree's context menu for a node, closed, and its entries.
struct Tree_Menu { std::int64_t w = 0, node = 0; };
struct Tree_Menu_Close { std::int64_t w = 0; };
struct Copy_Path { std::int64_t w = 0, node = 0; bool relative = false; };
struct Reveal { std::int64_t w = 0, node = 0; };
// The name dialog: opened for a tree node (the item to rename, or where to make one), its
// name submitted, cancelled.
struct Name_Ask { std::int64_t w = 0; Name_Kind kind = Name_Kind::None; std::int64_t node = 0; };
struct Name_Submit { std::int64_t w = 0; };
struct Name_Cancel { std::int64_t w = 0; };
// The question before a node goes to the Rubbish Bin, answered.
struct Delete_Ask { std::int64_t w = 0, node = 0; };
struct Delete_Do { std::int64_t w = 0; };
struct Delete_Cancel { std::int64_t w = 0; };
// A file operation's result: exactly one of `error`, `made` (with `renamed_from` for a
// rename) and `binned` is filled.
struct File_Op_Done { std::int64_t w = 0; std::string error, made, renamed_from, binned; };
// Project search: the query edited, a run asked for (gen -1: at once), an option toggled
// (0 match case, 1 whole word, 2 regular expression), one file's hits, the end of a run,
// a hit picked and a file's hits folded or unfolded.
struct Search_Changed { std::int64_t w = 0; };
struct Search_Run { std::int64_t w = 0, gen = 0; };
struct Search_Toggle { std::int64_t w = 0; int which = 0; };
struct Search_Found { std::int64_t w = 0, gen = 0; std::shared_ptr<codecore::File_Hits> hits; };
struct Search_Done { std::int64_t w = 0, gen = 0; int total = 0; bool capped = false, ok = false; };
struct Search_Pick { std::int64_t w = 0, file = 0, hit = 0; };
struct Search_Fold { std::int64_t w = 0, file = 0; };
// Go to File: opened (the project listed again), closed, the query edited, the highlight
// moved by a number of rows, the highlighted or a clicked row opened, and a listing.
struct Quick_Open { std::int64_t w = 0; };
struct Quick_Close { std::int64_t w = 0; };
struct Quick_Changed { std::int64_t w = 0; };
struct Quick_Key { std::int64_t w = 0; veska::Key key = veska::Key::Unknown; };
struct Quick_Submit { std::int64_t w = 0; };
struct Quick_Pick { std::int64_t w = 0, row = 0; };
struct Index_Built { std::int64_t w = 0, gen = 0; std::shared_ptr<codecore::Walk_Result> files; };
// The command palette: opened (its query emptied), closed, the query edited, the highlight
// moved by a key, the highlighted or a clicked row run.
struct Palette_Open { std::int64_t w = 0; };
struct Palette_Close { std::int64_t w = 0; };
struct Palette_Changed { std::int64_t w = 0; };
struct Palette_Key { std::int64_t w = 0; veska::Key key = veska::Key::Unknown; };
struct Palette_Submit { std::int64_t w = 0; };
struct Palette_Pick { std::int64_t w = 0, row = 0; };
// Replace in the project: the replace row shown or hidden, the question asked, answered
// and cancelled, the files on disk replaced (and those left alone), the replace undone.
struct Replace_Toggle { std::int64_t w = 0; };
struct Replace_Ask { std::int64_t w = 0; };
struct Replace_Do { std::int64_t w = 0; };
struct Replace_Cancel { std::int64_t w = 0; };
struct Replace_Done { std::int64_t w = 0; std::vector<Replaced> replaced; std::vector<std::string> skipped; };
struct Replace_Undo { std::int64_t w = 0; };
struct Replace_Undone { std::int64_t w = 0; int restored = 0; std::vector<std::string> skipped; };
// A document compared line by line with its file on disk, and the comparison closed.
struct Compare_Open { std::int64_t id = 0; };
struct Compare_Close { std::int64_t w = 0; };
// The web smarts: an index job's result (of the window's index generation `gen`), a
// re-index wanted when `n` is still the window's ticket, a place of the definition list
// picked or the list closed, and a document checked when it is still at `version`.
struct Web_Indexed { std::int64_t w = 0, gen = 0; std::shared_ptr<Web_Index> index; };
struct Web_Reindex { std::int64_t w = 0, n = 0; };
struct Def_Pick { std::int64_t w = 0, index = 0; };
struct Def_Close { std::int64_t w = 0; };
struct Web_Check { std::int64_t id = 0, version = 0; };
// A document's recovery file written when it is still at `version`; the restored-work
// banner's answers.
struct Recovery_Tick { std::int64_t id = 0, version = 0; };
struct Restored_Keep { std::int64_t id = 0; };
struct Restored_Undo { std::int64_t id = 0; };
}  // namespace msg

using Msg_Variant =
    std::variant<std::monostate, msg::Win_Close, msg::Win_State, msg::Open_Folder_Ask, msg::Open_Folder_Chosen,
                 msg::Open_File_Ask, msg::Open_File_Chosen, msg::New_File, msg::Recent_Open, msg::Recent_Remove,
                 msg::Close_Project, msg::Side_Set, msg::Side_Toggle, msg::Side_Resize, msg::Dropped,
                 msg::Relaunched, msg::Appearance_Changed, msg::State_Save, msg::Toast_Done, msg::Text_Zoom, msg::Code_Theme_Set,
                 msg::Doc_Loaded, msg::Edited, msg::Save, msg::Save_All, msg::Save_As, msg::Save_As_Chosen,
                 msg::Saved, msg::Tab_Select, msg::Tab_Step, msg::Tab_Close, msg::Tab_Keep, msg::Tab_Reopen,
                 msg::Close_Answer, msg::Disk_Changed, msg::Disk_Checked, msg::Reload, msg::Empty_Look, msg::Keep_Mine,
                 msg::Tree_Click, msg::Tree_Select, msg::Tree_Expand, msg::Tree_Activate, msg::Tree_Listed, msg::Dir_Changed,
                 msg::Dir_Relist, msg::Ols_Ready, msg::Ols_Diags, msg::Ols_Definition, msg::Ols_Formatted,
                 msg::Ols_Completion, msg::Ols_Exited, msg::Ols_Flush, msg::Ols_Linger, msg::Goto_Definition,
                 msg::Word_Click, msg::Nav_Step, msg::Problem_Step, msg::Format_Doc, msg::Format_Timeout,
                 msg::Format_On_Save, msg::Complete_Asked, msg::Collection_Ask, msg::Collection_Chosen,
                 msg::Collection_Not_Now, msg::Indent_Menu, msg::Indent_Set, msg::Lang_Menu, msg::Lang_Set,
                 msg::Goto_Pos, msg::Ctx_Open, msg::Ctx_Close, msg::Ctx_Pick, msg::Help_Open, msg::Help_Close,
                 msg::Find_Toggle, msg::Bar_Ask, msg::Rename_Ask, msg::Tree_Menu, msg::Tree_Menu_Close,
                 msg::Copy_Path, msg::Reveal, msg::Name_Ask, msg::Name_Submit, msg::Name_Cancel, msg::Delete_Ask,
                 msg::Delete_Do, msg::Delete_Cancel, msg::File_Op_Done, msg::Search_Changed, msg::Search_Run,
                 msg::Search_Toggle, msg::Search_Found, msg::Search_Done, msg::Search_Pick, msg::Search_Fold,
                 msg::Quick_Open, msg::Quick_Close, msg::Quick_Changed, msg::Quick_Key, msg::Quick_Submit,
                 msg::Quick_Pick, msg::Index_Built, msg::Palette_Open, msg::Palette_Close, msg::Palette_Changed,
                 msg::Palette_Key, msg::Palette_Submit, msg::Palette_Pick, msg::Replace_Toggle, msg::Replace_Ask,
                 msg::Replace_Do, msg::Replace_Cancel, msg::Replace_Done, msg::Replace_Undo, msg::Replace_Undone,
                 msg::Compare_Open, msg::Compare_Close, msg::Web_Indexed, msg::Web_Reindex, msg::Def_Pick,
                 msg::Def_Close, msg::Web_Check, msg::Recovery_Tick, msg::Restored_Keep, msg::Restored_Undo>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

// A message boxed for a widget's event; made here once, not in every view.
veska::Msg_Box box(Msg m);

struct Toast {
    std::int64_t id = 0;
    std::string text;
    veska::Tone tone = veska::Tone::Neutral;
};

// A selection, reveal and focus request the editor area carries out once and clears.
struct View_Request {
    bool apply = false;
    veska::Pos anchor, caret;
    veska::Reveal_At at = veska::Reveal_At::Nearest;
    std::optional<veska::Pos> top;
    bool focus = false;
    bool utf16_columns = false;  // the offsets are the language server's UTF-16 columns
};

// One open document: one tab of its window. Never moves: windows hold it by pointer.
struct Doc {
    std::int64_t id = 0, win = 0;
    std::string path;  // absolute; empty for an untitled document
    std::string name;  // the last component of `path` as shown (ostel::ucd::display_file_name), or "Untitled N"
    Lang lang = Lang::Plain;
    veska::Document text;
    std::uint64_t saved_version = 0;
    textfile::Format format;
    textfile::Stamp stamp;
    textfile::Print file_print;  // of the file's bytes at `stamp`; unknown when not read or written
    bool indent_spaces = false;
    std::int64_t indent_width = 4;
    codecore::Editor_Config config;  // from the .editorconfig files above the file
    bool loading = false, preview = false, read_only = false, large = false, mixed_endings = false;
    bool changed_on_disk = false, missing_on_disk = false, saving = false, close_after_save = false;
    // With `changed_on_disk`: a save was held back by the change (Keep Mine then writes it);
    // the problem a reload of the changed file met (None when it wasn't reloaded).
    bool save_refused = false;
    textfile::Problem disk_problem = textfile::Problem::None;
    bool reload_asked = false;   // the reload in flight is the user's Reload
    textfile::Empty_Look empty_look;  // the file found empty under text, awaiting a second look
    // The text's version when the reload in flight began, or when a reload's text was last
    // taken in: an edit since keeps the text.
    std::uint64_t reload_base = 0;
    // Reloads begun, and the latest of them whose text was taken in: one begun before it that
    // comes in after it read an older version.
    std::int64_t reload_gen = 0, reload_taken = 0;
    std::int64_t saves = 0;  // saves started: a disk check from before one is stale
    veska::Pos caret, top;
    View_Request view_request;
    int format_request = 0;           // the formatting request in flight
    std::uint64_t format_version = 0;  // the text's version it was asked for
    bool save_after_format = false;
    int completion_request = 0;  // the completion request in flight
    std::int64_t completion_asked = 0, completions_gen = 0;  // the popup's last ask; the one `completions` answers
    std::string completion_prefix;
    std::vector<veska::Completion> completions;
    veska::Node editor_node{};
    veska::Pos sel_from, sel_to;
    // Asked of the editor, carried out once by the next view pass that builds it.
    std::optional<veska::Code_Bar> bar_request;
    std::optional<veska::Editor_Action> pending_action;
    // Read back from the editor on every view pass.
    veska::Code_Bar bar_shown = veska::Code_Bar::None;
    std::uint8_t actions = 0;  // veska::Editor_Actions
    // A web document's declarations, scanned again when a lookup finds the text newer
    // (`web_scan_version` 0: never); its problems, columns in UTF-16 units, from the check
    // of `web_checked_version`; the version a check is scheduled for.
    codecore::Web_Scan web_scan;
    std::uint64_t web_scan_version = 0;
    std::vector<codecore::Lsp_Diag> web_problems;
    std::uint64_t web_checked_version = 0, web_check_version = 0;
    // Unsaved work: this document's recovery file (empty: none); the banner's flag once
    // work from a crashed editor replaced the text; restored text waiting for the file's
    // load, with the crashed editor's file it came from (deleted once the text is placed).
    std::string recovery_path;
    bool restored = false;
    std::optional<std::string> pending_text;
    std::string pending_from, pending_name;

    Doc() = default;
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
};

inline bool doc_modified(const Doc& d) {
    return d.text.version != d.saved_version;
}

// One file or folder of a project's tree. Nodes are only ever appended and keep their
// index; one that vanished is marked dead (with all below it) and skipped everywhere.
struct Tree_Node {
    std::string path;  // absolute
    std::size_t name_at = 0;
    bool is_dir = false;   // a folder or a link to one
    bool is_link = false;  // a link to a file or to a folder
    bool ignored = false;  // by the ignore rules, inside an ignored folder, or named ".git"
    std::int64_t parent = -1;
    std::vector<std::int64_t> children;  // in display order
    bool listed = false, listing = false, open = false, dead = false, relist_due = false;
    bool unreadable = false;  // its last listing was refused (said once)
    std::string_view name() const {
        return path.empty() ? std::string_view(".") : std::string_view(path).substr(name_at);
    }
};

struct File_Tree {
    std::vector<Tree_Node> nodes;  // 0: the project folder
    std::int64_t selected = -1;
    std::map<std::string, std::string> gitignores;  // a listed folder's path in the project: its .gitignore
    codecore::Ignore_Rules rules;                   // from gitignores, outer folders first
    std::vector<std::string> reopen;                // folders in the project to open as soon as they show
};

enum class Ols_State : std::uint8_t { Off, Starting, Ready, Failed };

// A document the window's language server has been told about.
struct Ols_Open {
    std::string path;            // as it was opened
    std::int64_t version = 1;    // the protocol's version last sent
    std::int64_t synced = 0;     // the edit version whose text the server has
    std::int64_t scheduled = 0;  // the edit version a flush is scheduled for; 0 for none
};

// A window's language server: one per window with a saved document of the main language.
struct Win_Ols {
    Ols_State state = Ols_State::Off;
    codecore::Lsp* client = nullptr;
    std::int64_t gen = 0;
    std::string root;
    // When it last exited and was let restart: a second exit within a minute is final.
    std::optional<std::chrono::steady_clock::time_point> last_exit;
    std::int64_t linger = 0, linger_count = 0;
    std::map<std::int64_t, Ols_Open> docs;
    std::map<std::string, std::vector<codecore::Lsp_Diag>> diags;  // by path
    std::string status;  // a sentence about its trouble; empty when none
    int definition_req = 0;  // the go to definition request in flight
    // Library collections: the one asked about (empty: no question), those answered "Not
    // Now" in this window, and the project's answers, sent in "initialize".
    std::string missing_collection;
    std::vector<std::string> declined_collections;
    std::vector<codecore::Lsp_Collection> collections;
};

// A place Back and Forward return to.
struct Nav_Point {
    std::string path;
    veska::Pos pos;
};
inline constexpr std::size_t nav_max = 50;

struct Search_Result {
    codecore::File_Hits hits;
    bool folded = false;
};
inline constexpr int search_settle_ms = 220;  // typing pauses this long before a search

// The Go to File dialog: the project's files as last listed, and the query's best matches.
struct Quick_State {
    bool open = false;
    veska::Text text;
    std::vector<std::string> files;  // relative to the project folder, in walk order
    bool capped = false, indexing = false;
    std::int64_t gen = 0;  // of the newest listing asked for
    codecore::Ranking ranking;
    std::int64_t sel = 0;
    bool scroll_to_sel = false;
};

// The command palette of a window: its query and the highlighted row of the matches.
struct Palette_State {
    bool open = false;
    veska::Text text;
    std::int64_t sel = 0;
    bool scroll_to_sel = false;
};

// A place of the definition list: the file (empty: the untitled document looked from), its
// line and byte column, and the label the list shows.
struct Def_Place {
    std::string path;
    std::int64_t line = 0, col = 0;
    std::string label;
};

struct Win {
    std::int64_t id = 0;
    std::string folder, folder_name;
    std::vector<std::unique_ptr<Doc>> docs;  // in tab order
    std::int64_t active = -1;
    std::vector<std::string> closed_tabs;  // oldest first
    Side side = Side::Files;
    bool side_hidden = false;
    float side_width = side_width_default;
    bool tree_focus = false, search_focus = false;
    bool closing = false;
    std::int64_t close_ask = 0;  // the document the close question is about
    std::vector<Toast> toasts;   // oldest first
    std::int64_t next_toast = 0;
    std::int64_t state_gen = 0;
    File_Tree tree;
    Win_Ols ols;
    bool format_on_save = false;        // Odin documents are formatted by the server before saving
    std::vector<Nav_Point> nav_points;  // oldest first
    std::size_t nav_index = 0;          // nav_points.size() while not stepping back
    bool indent_menu = false, lang_menu = false, help_open = false;
    std::int64_t ctx_doc = 0;  // the document whose context menu is open; 0 for none
    veska::Pos ctx_pos;        // where it was opened
    // The name dialog: what it asks for, the node it is about (the item to rename, or
    // the folder to make one in), its field and the trouble with the name submitted.
    Name_Kind name_kind = Name_Kind::None;
    std::int64_t name_node = -1;
    veska::Text name_text;
    std::string name_error;
    std::int64_t menu_node = -1;    // the tree node whose context menu is open
    std::int64_t delete_node = -1;  // the node the Rubbish Bin question is about
    // Project search: the pane's query and options, the newest run's generation and its
    // cancel flag, and the hits so far, sorted by path.
    veska::Text query;
    bool match_case = false, whole_word = false, regex = false;
    std::int64_t search_gen = 0;
    bool searching = false, capped = false, bad_pattern = false;
    std::shared_ptr<std::atomic<bool>> search_cancel;
    std::vector<Search_Result> results;
    int total = 0;
    std::string searched_query;
    std::vector<std::string> recent_files;  // opened in the project, most recent first
    Quick_State quick;
    Palette_State palette;
    // Replace in the project: the replace row and its text, the question, the running job,
    // what the last run rewrote on disk (for Undo Replace All) and what it changed in the
    // open documents (undone in their editors).
    veska::Text replace_text;
    bool replace_open = false, replace_ask = false, replacing = false;
    std::vector<Replaced> replaced;
    int replaced_open_files = 0, replaced_open_hits = 0;
    // The comparison of a document with its file on disk: the document (0: none), the
    // changed lines with their context, or a note said instead of them.
    std::int64_t compare_doc = 0;
    std::vector<codecore::Diff_Line> compare_lines;
    std::string compare_note;
    // The project's web index: the files scanned, every path of the last walk, the newest
    // job's generation, whether a result came and whether a job is out; the re-index asked
    // for (0: none) and the counter numbering those asks. The definition list and its word.
    std::vector<Web_File> web_files;
    std::vector<std::string> web_paths;
    std::int64_t web_gen = 0;
    bool web_indexed = false, web_indexing = false;
    std::int64_t reindex_ticket = 0, reindex_seq = 0;
    std::vector<Def_Place> def_places;
    std::string def_word;
};

struct Recent {
    std::string path;
    std::int64_t opened = 0;  // Unix seconds
    bool exists = false;
};

struct State {
    std::vector<std::unique_ptr<Win>> windows;  // in creation order
    std::int64_t next_id = first_id;
    std::int64_t pid = 0;
    std::vector<Recent> recent;  // most recent first
    std::int64_t focused = 0;
    float code_text_size = text_size_default;
    Code_Theme code_theme = Code_Theme::Tanvo;
    veska::Theme theme;  // the desktop's
    std::string theme_key;
    // What the windows are drawn with: the chosen theme made from the desktop's, or (own
    // false) the desktop's itself.
    veska::Theme code_look;
    bool code_look_own = false;
    std::string appearance_path, compositor_path;
    std::string ols_path;
};

// ---- paths (core/paths.cpp) ----

// $XDG_STATE_HOME/tanvo/code (else ~/.local/state/tanvo/code), made when missing; empty
// when nothing says where.
std::string state_dir();
std::string home_dir();
// Absolute against the working folder, then cleaned lexically ("..", ".", "//").
std::string clean_path(std::string_view path);
std::string clean_path(std::string_view path, std::string_view cwd);
// The path relative to the folder when it lies inside it, else the path.
std::string_view rel_path(std::string_view folder, std::string_view path);
// The folder part of a path: "/" for a file at the top, empty without a "/".
std::string folder_of(std::string_view path);
// A leading home folder written as "~".
std::string short_path(std::string_view path);
using codecore::join;
bool is_dir(const std::string& path);
bool is_file(const std::string& path);
// The 64-bit FNV-1a hash of a path's bytes, which names the files kept per project folder.
std::uint64_t path_hash(std::string_view s);
// A value kept on one line of a state file: line feeds, tabs and backslashes escaped.
std::string line_escape(std::string_view v);
std::string line_unescape(std::string_view v);

// ---- settings, recent projects, session (core/settings.cpp) ----

// The welcome page's context menu of recent project i is the window's `menu_node` -100 - i.
inline constexpr std::int64_t welcome_menu_first = -100;
std::vector<Recent> parse_recent(std::string_view text);
std::string recent_text(const std::vector<Recent>& list);
void recent_save(const State& s);
void recent_remove(State& s, std::int64_t index);
// The two settings from settings.conf's text (defaults for what is missing or wrong).
void parse_settings(std::string_view text, float& text_size, Code_Theme& code_theme);
std::string settings_text(float text_size, Code_Theme code_theme);
void settings_save(const State& s);
// The session file's folders: lines that begin with "/" and name a folder.
std::vector<std::string> session_load();
void session_save(const State& s);
// The language server: TANVO_CODE_OLS, beside the program, then PATH; empty for none.
std::string ols_find();
std::string ols_find(const char* env_ols, std::string_view exe, const char* env_path);
// A tab as the project state keeps it: the caret, the first line shown and the file
// (absolute, or relative to the project folder).
struct Tab_State {
    veska::Pos caret, top;
    std::string path;
};
// What a project's state file keeps: the side panel and the open tabs.
struct Project_State {
    Side side = Side::Files;
    bool side_hidden = false;
    float side_width = side_width_default;
    bool format_on_save = false;
    std::vector<codecore::Lsp_Collection> collections;
    std::vector<Tab_State> tabs;
    std::int64_t active = -1;       // counts untitled tabs too, which are not kept
    std::vector<std::string> open;  // the tree's open folders, in the project
    std::string query;
    bool match_case = false, whole_word = false, regex = false;
};
// "LINE:COLUMN"; (0, 0) for anything else.
veska::Pos parse_pos(std::string_view text);
Project_State project_state_parse(std::string_view text);
Project_State project_state_load(std::string_view folder);
// The window's project state file, written at once (nothing without a project).
void state_save_now(const State& s, const Win& w);
std::string project_state_path(std::string_view folder);

// ---- start-up, windows, hand-over (core/startup.cpp) ----

// The path arguments of this start, each absolute and cleaned.
std::vector<std::string>& g_args();
// What main keeps of the command line: options dropped, paths cleaned against `cwd`.
std::vector<std::string> start_args(const std::vector<std::string>& argv, std::string_view cwd);
State init();
Cmd start(State& s);
Win& win_new(State& s);
Win* win_find(State& s, std::int64_t id);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
std::string window_title(const Win& w);
Cmd project_open(State& s, std::string_view folder, Win* preferred);
Cmd open_paths(State& s, Win* preferred, const std::vector<std::string>& paths);
Cmd relaunched(State& s, const std::vector<std::string>& args);
Cmd activate(std::int64_t window);
int main(int argc, char** argv);

// ---- the dispatcher, toasts, text size, closing (core/update.cpp) ----

Cmd update(State& s, Msg m);
// Both commands, `a` first; no command for none, the one alone for one.
Cmd then(Cmd a, Cmd b);
Cmd save_later(Win& w);
void toast_add(Win& w, std::string_view text, veska::Tone tone);
Cmd win_closing(State& s, Win& w);
Cmd close_next(State& s, Win& w);
float zoom_step(float size, std::int64_t by);

// ---- documents (docs/docs.cpp) ----

Doc* doc_find(State& s, std::int64_t id);
Doc* doc_active(Win& w);
Doc* doc_open_in(Win& w, std::string_view path);
std::string untitled_name(const Win& w);
Doc& doc_add(State& s, Win& w, std::string_view path, bool preview);
void doc_remove(Win& w, const Doc& d);
void doc_set_path(Doc& d, std::string_view path);
// The whole text replaced as one undoable edit, caret and top kept. Reloads (`reload`) one
// after another with nothing changed between share one step: Undo brings back the text
// from before the first, and the versions between are not kept.
void doc_set_text(Doc& d, std::string_view text, bool reload = false);
Cmd open_file(State& s, Win& w, std::string_view path, bool preview);
Cmd tab_update(State& s, Msg& m);

// ---- loading, saving, the disk (docs/disk.cpp) ----

// The file read as the load job reads it: UTF-8, else Windows-1252.
textfile::Loaded load_text(const std::string& path);
// What the load job does on its thread: the file read, its document made for a new tab,
// the message it posts (`project` bounds the search for .editorconfig files).
msg::Doc_Loaded load_doc(std::int64_t id, const std::string& path, const std::string& project, bool reload,
                         std::int64_t reload_gen = 0);
// The .editorconfig settings for a file: the files from its folder up to the project
// folder (or one saying root = true), the nearer overriding the farther.
codecore::Editor_Config editor_config_for(std::string_view path, std::string_view project);
// Trailing blanks off every line but the caret's (when the settings trim), a final
// newline (when they ask for one): one undo step.
void save_cleanups(Doc& d);
Cmd load_job(Doc& d, std::string_view project, bool reload);
Cmd save_job(Doc& d, const std::string& path);
Cmd disk_update(State& s, Msg& m);

inline constexpr std::int64_t recovery_delay_ms = 2000;
// One recovery file as read back: the header values and the text.
struct Found_Work {
    std::string file, project, path, name, text;
};
std::string recovery_dir();
std::string recovery_text(std::string_view project, std::string_view path, std::string_view name,
                          std::string_view text);
std::optional<Found_Work> recovery_parse(std::string_view bytes);
// The files in the recovery folder for `folder` left by editors no longer running, by name.
std::vector<Found_Work> recovery_scan(const State& s, std::string_view folder);
Cmd recovery_write(State& s, Win& w, Doc& d);
void recovery_delete(Doc& d);
// Puts found work into the window's documents, or untitled ones when it has no place.
Cmd recovery_take(State& s, Win& w, std::vector<Found_Work> found);
// A pending restored text placed once its document's load came back (`ok`: it loaded).
Cmd recovery_pending(State& s, Win& w, Doc& d, bool ok);
Cmd recovery_update(State& s, Msg& m);
std::string problem_words(textfile::Problem p, std::string_view name);
std::string save_problem_words(textfile::Save_Problem p, std::string_view name);

// ---- the file tree (tree/tree.cpp) ----

inline constexpr std::int64_t relist_delay_ms = 150;
// The tree of a project folder anew: its root open and listed, `reopen` opened as they show.
Cmd tree_reset(Win& w, std::vector<std::string> reopen);
// What the listing job posts for one folder.
msg::Tree_Listed tree_list(std::int64_t w, std::int64_t node, std::string path);
Cmd list_job(Win& w, std::int64_t node);
Cmd tree_set_open(Win& w, std::int64_t node, bool open);
// The node's path in the project; "" for the root and below.
std::string tree_rel(const Win& w, std::int64_t node);
// The first live node of the path, else -1.
std::int64_t tree_find(const File_Tree& t, std::string_view path);
void node_kill(File_Tree& t, std::int64_t node);
// The ignore marks of everything loaded below a node.
void ignore_mark(Win& w, std::int64_t node);
// A folder watch's tag: the node, the window and a marker bit.
std::uint64_t tree_watch_tag(std::int64_t w, std::int64_t node);
void tree_watches(const Win& w, std::vector<veska::Sub<Msg>>& out);
Cmd tree_update(State& s, Msg& m);

// ---- making and renaming files from the tree (tree/file_ops.cpp) ----

// Why a typed (already trimmed) name cannot be used; empty when it can.
std::string name_trouble(std::string_view name);
// The operation on a job, answering with one File_Op_Done: `path` is the item to rename
// or bin or the folder to make in, `target` the full path to make or rename to (empty for
// the Rubbish Bin, kind None).
Cmd file_op_job(std::int64_t w, Name_Kind kind, std::string path, std::string target);
// What the job does, on its thread; a gio that is still binning after `bin_deadline` ms
// (the job's bin_deadline_ms) is ended.
inline constexpr std::int64_t bin_deadline_ms = 20000;
msg::File_Op_Done file_op(std::int64_t w, Name_Kind kind, const std::string& path, const std::string& target,
                          std::int64_t bin_deadline = bin_deadline_ms);
// The tree's context menu, the name dialog, the Rubbish Bin question and File_Op_Done.
Cmd file_ops_update(State& s, Msg& m);
// The node F2 renames: the picked row other than the project folder's, else the row of
// the active document's file; -1 for none.
std::int64_t rename_target(Win& w);

// ---- the language server of each window (ols/ols.cpp) ----

inline constexpr std::int64_t ols_flush_delay_ms = 150, ols_linger_ms = 60000, format_wait_ms = 3000;
inline constexpr auto ols_restart_gap = std::chrono::seconds(60);
inline constexpr std::uintmax_t ols_log_max = 1u << 20;
// A document the window's server is told about: Odin, saved at least once, loaded.
bool ols_qualifies(const Doc& d);
// After every message, for every window (when there is a server program): starts the
// server, arms its linger, opens, changes and closes documents on it.
Cmd ols_reconcile(State& s);
// Sends the document's text when the server has an older one.
void ols_flush(Win& w, Doc& d);
// Stops the window's server (it winds down and its exit arrives later) and forgets what it said.
void ols_stop(Win& w);
// The popup's kind (its icon and colour) of a completion item kind of the protocol.
veska::Token_Kind completion_kind(int lsp_kind);
// Asks the server to format the document; false when it cannot now.
bool ols_format(Win& w, Doc& d, bool save_after);
// A save: with format on save, the server's formatting first (at most 3 s), else at once.
Cmd save_formatted(Win& w, Doc& d);
// "textDocument/didSave" after the text is brought up to date.
void ols_saved(Win& w, Doc& d);
// The log of the server of a root folder: logs/ols-HASH.log in the state folder, made 0700;
// empty without a state folder (nothing is written then).
std::string ols_log_path(std::string_view root);
// The "initialize" params; `collections` are left out when empty.
std::string ols_initialize_params(std::int64_t pid, std::string_view root,
                                  std::span<const codecore::Lsp_Collection> collections = {});
// The first collection imported in the text's first 400 lines that is neither standard,
// declined nor answered becomes the window's question (unless one is open, or the project
// has its own ols.json).
void ols_collections_check(Win& w, std::string_view text);
void ols_collections_recheck(Win& w);
Cmd ols_update(State& s, Msg& m);
// What the reader job does: the server's output read to its end, each record posted as a
// message of window `w` and generation `gen`, and `Ols_Exited` last.
void ols_read(codecore::Lsp* client, std::int64_t w, std::int64_t gen, const std::function<void(Msg)>& post);

// The document's problems, in text order: for a web document its last check's, for an Odin
// document the server's last diagnostics.
std::span<const codecore::Lsp_Diag> doc_problems(const Win& w, const Doc& d);
// The lines of a document as views of its blocks.
std::vector<std::string_view> doc_lines(const Doc& d);

// ---- Back and Forward (core/nav.cpp) ----

// Records the document's caret as the place being left; nothing for an untitled document.
// The places after the current one go; past 50 the oldest goes. False when nothing was recorded.
bool nav_push(Win& w, const Doc& d);
bool nav_back_ok(const Win& w);
bool nav_forward_ok(const Win& w);
// Opens the point's file (when it exists or is open) with the caret at its place.
Cmd nav_go(State& s, Win& w, const Nav_Point& p);
Cmd nav_step(State& s, Win& w, std::int64_t by);
// The file (absolute, or relative to the project folder) opened, or its tab chosen, with
// `pos` to `end` selected and the caret (at `end`) revealed in the middle.
Cmd open_at(State& s, Win& w, std::string_view path, veska::Pos pos, veska::Pos end, bool utf16_columns = false);

// ---- project search (core/search.cpp) ----

// What a search job carries: the window, the run's generation and the search itself.
struct Search_Job {
    std::int64_t w = 0, gen = 0;
    codecore::Project_Search search;
};
// Cancels the running search, clears the results and starts one for the pane's query.
Cmd search_start(State& s, Win& w);
Cmd search_update(State& s, Msg& m);

// The part of a hit's line a result row shows: the indentation dropped when the match is
// near the start, else from 6 bytes before it with "…" in front; 120 bytes at most,
// never cutting a character.
struct Snippet {
    std::string_view before, match, after;
    bool ellipsis = false;
};
Snippet hit_snippet(std::string_view line, const codecore::Hit& hit);

// ---- Go to File (core/quick.cpp) ----

// The query ranked again over the listed files, recent and open files favoured.
void quick_match(Win& w);
// How far a key moves the highlight of a list dialog: Up and Down one row, the page keys
// twelve, any other key none.
std::int64_t list_step(veska::Key key);
Cmd quick_update(State& s, Msg& m);

// ---- the command palette (core/palette.cpp) ----

// One command as the palette offers it; only the title is matched against the query.
struct Palette_Row {
    std::string title;
    std::string_view keys;
    Msg msg;
};
// The commands that apply in the window now, filtered and ranked by its palette's query.
std::vector<Palette_Row> palette_matches(const State& s, const Win& w);
// Closes the palette and runs its highlighted row through the dispatcher.
Cmd palette_run(State& s, Win& w);
Cmd palette_update(State& s, Msg& m);

// ---- replace in the project (core/replace.cpp) ----

// A closed file the replace job rewrites when it is still as the search read it.
struct Replace_File {
    std::string rel;
    textfile::Stamp stamp;
};
// What the replace job does on its thread: each file still at its stamp, loaded, replaced
// and saved in its own format; the others named in `skipped`.
msg::Replace_Done replace_files(std::int64_t w, const std::string& root, const std::vector<Replace_File>& files,
                                const std::string& query, codecore::Search_Options options, const std::string& with);
// What the undo job does: each file that still holds what its replace wrote, written back.
msg::Replace_Undone undo_files(std::int64_t w, const std::string& root, const std::vector<Replaced>& items);
// "a", "a, b", "a, b, c", and "a, b and 2 others" past three.
std::string skipped_names(const std::vector<std::string>& names);
// Every match of the searcher in the document replaced, last first, as one undo step;
// the number of matches.
int replace_in_document(Doc& d, const codecore::Searcher& searcher, std::string_view with, std::uint64_t group);
Cmd replace_update(State& s, Msg& m);

// ---- comparing a document with its file (core/compare.cpp) ----

void compare_clear(Win& w);
Cmd compare_update(State& s, Msg& m);

// ---- the editor's own messages: menus, code bars, context menu, help (core/editor.cpp) ----

Cmd editor_update(State& s, Msg& m);

// ---- the web smarts of HTML, CSS and JavaScript documents (websmarts/) ----

inline constexpr std::int64_t web_check_delay_ms = 300, web_reindex_delay_ms = 1200;
inline constexpr std::size_t web_index_max = 5000, web_text_max = 1 << 20;
bool is_web(Lang l);
codecore::Web_Lang web_lang(Lang l);
// After every message: a check 300 ms after each new version of a web document, and an
// index job for each project window that holds a web document and has none yet.
Cmd web_upkeep(State& s);
// What the index job does on its thread: the project walked, its web files scanned (at
// most 5000 of at most 1 MiB, minified scripts and node_modules left out).
Web_Index web_index(const std::string& folder);
// A re-index 1200 ms from now, unless another ask comes first; nothing in a window
// without a project or an index yet.
Cmd web_reindex_ask(Win& w);
// The scans to look names up in: the open web documents' (scanned again when stale), then
// the indexed files' that are not open; the paths are absolute (empty: untitled).
std::vector<std::pair<std::string, const codecore::Web_Scan*>> web_scans(Win& w);
// The document text before a place: the lines before it, each with its line feed, then
// the line's first `col` bytes (both clamped).
std::string web_text_before(const Doc& d, std::int64_t line, std::int64_t col);
// Go to the declaration of what stands at the place, in the document's language there.
Cmd web_goto(State& s, Doc& d, veska::Pos at);
// A web document of at most 1 MiB laid out by its language's rules (one undo step when it changes).
void web_format_doc(Doc& d);
// The check of a document now: its problems replaced (none past 1 MiB).
void web_check_now(Doc& d);
// "path:line — text" of a definition place; the text shortened past 60 bytes.
std::string def_label(std::string_view shown, std::int64_t line, std::string_view text);
Cmd web_update(State& s, Msg& m);
// A path relative to a folder, lexically (both cleaned, folders compared byte for byte);
// "." when they are the same, empty when none can be made.
std::string path_from(std::string_view folder, std::string_view path);
// The answer to the completion popup of a web document: stored in the document.
void web_complete_answer(State& s, Doc& d, veska::Pos caret, std::string_view prefix, std::int64_t gen);

// ---- the window (view/) ----

// The theme a window is drawn with for a colour theme (view/themes.cpp): false with a
// plain copy of the desktop's (the desktop's own theme, or any while its contrast is
// high), true with one made from the palette.
bool code_theme_make(const veska::Theme& desktop, Code_Theme which, veska::Theme& out);
// The desktop's theme read again and the window's theme made anew from it.
void appearance_apply(State& s, veska::Theme desktop);

void view(State& s, veska::Ui_Of<Msg> ui);
// One entry of a menu of the menu bar (view/menus.cpp), as this pass has it.
struct Menu_Row {
    enum class Kind : std::uint8_t { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string label;
    std::string_view shortcut;  // shown only; the key is bound elsewhere
    veska::Icon icon = veska::Icon::None;
    bool disabled = false;
    std::optional<bool> checked;  // given: a check, or with `radio` a radio, row
    bool radio = false;
    Msg msg;
    std::uint64_t key = 0;
    float min_width = 0;          // a submenu's
    std::vector<Menu_Row> rows;   // a submenu's entries
};
inline constexpr std::array<std::string_view, 5> MENU_TITLES = {"File", "Edit", "View", "Go", "Help"};
// The entries of menu `menu` (an index into MENU_TITLES) for the window's state.
std::vector<Menu_Row> menu_rows(const State& s, Win& w, std::size_t menu);
// The five menus, in the menu bar they open.
void menus(State& s, Win& w, veska::Ui& ui);
// Formatting and going to definitions work for the document: a web language, or Odin
// open on a language server that is ready.
bool language_help(const Win& w, const Doc* d);
// The status bar's indentation and language buttons and their menus (view/status.cpp).
void status_bar(veska::Ui& ui, Win& w);
// "1 error, 3 notes": the counts by severity, none left out but zeros.
std::string problems_text(std::span<const codecore::Lsp_Diag> problems);
// The caret's column as the status bar shows it: 1 + the characters before `off`.
std::int64_t caret_column(std::string_view line, std::int64_t off);
// "UTF-8 · LF", "UTF-16 LE", "Windows-1252, CRLF" and the like.
std::string encoding_text(const textfile::Format& f);
// The first of the problems whose range holds the document's caret; none while it loads.
const codecore::Lsp_Diag* problem_at(const Doc& d, std::span<const codecore::Lsp_Diag> problems);
// The keyboard shortcut sheet's sections: each row the keys and what they do.
struct Shortcut_Row {
    std::string_view keys, what;
};
struct Shortcut_Section {
    std::string_view title;
    std::span<const Shortcut_Row> rows;
};
std::span<const Shortcut_Section> shortcut_sheet();
// The keyboard shortcut sheet, while the window asks for it (view/help.cpp).
void help_sheet(veska::Ui& ui, Win& w);
// The name dialog for a new file, a new folder or a rename, and the question before an
// item goes to the Rubbish Bin, while the window asks (view/name_dialog.cpp).
void name_dialog(veska::Ui& ui, Win& w);
void delete_question(veska::Ui& ui, Win& w);
// The header's switch of panes and the Files pane with the project's tree (view/sidebar.cpp).
void sidebar(veska::Ui& ui, Win& w);
void search_pane(veska::Ui& ui, Win& w);
void quick_dialog(veska::Ui& ui, Win& w);
void palette_dialog(veska::Ui& ui, State& s, Win& w);
// The comparison of a document with its file on disk, while the window holds one
// (view/compare_dialog.cpp).
void compare_dialog(veska::Ui& ui, State& s, Win& w);
// The question before a replace-all (view/name_dialog.cpp).
void replace_question(veska::Ui& ui, Win& w);
// The list of places a name is defined in, while the window holds one (view/def_dialog.cpp).
void def_dialog(veska::Ui& ui, Win& w);
// The icon of a file row by its name.
veska::Icon file_icon(std::string_view name);
// The page of a window without a project or a document (view/welcome.cpp).
void welcome(veska::Ui& ui, State& s, Win& w);
// When a recent project was opened, as its row says it: "Today", "Yesterday", a weekday
// within the week, else the date; days in UTC, times in seconds since 1970.
std::string recent_when(std::int64_t opened, std::int64_t now);

}  // namespace veska_code
