// The editor's whole state: the open documents (tabs), the toasts, the open questions and
// the look, with the procedures every part of the program uses on them. Everything here
// lives on the run loop's thread; jobs work on copies and answer with messages.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/textfile/textfile.hpp"
#include "apps/veska_editor/core/msg.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/run/app.hpp"
#include "veska/text/font_choice.hpp"
#include "veska/theme/theme.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska_editor {

inline constexpr std::string_view program = "tanvo-editor";
inline constexpr float window_width = 980, window_height = 720;
inline constexpr std::int64_t first_doc_id = 100;
inline constexpr std::int64_t count_delay_ms = 300, recovery_delay_ms = 2000;
using textfile::empty_wait_ms;
inline constexpr std::size_t recent_max = 20, positions_max = 300;
// The targets the "Words for this sitting" dialog offers (0: none), and the largest kept.
inline constexpr std::array<std::int64_t, 7> session_targets = {0, 250, 500, 750, 1000, 1500, 2000};
inline constexpr std::int64_t session_target_max = 1000000;

enum class Toast_Act : std::uint8_t { None, Save_As, Open_Elsewhere, Open_In_Books };

struct Toast {
    std::int64_t id = 0;
    std::string text;
    veska::Tone tone = veska::Tone::Neutral;
    Toast_Act act = Toast_Act::None;
    std::int64_t doc = 0;  // the document the action is for
    std::string path;      // the file the action is for
};

// A selection, reveal and focus request that the next view pass carries out and clears.
struct View_Request {
    bool pending = false;  // put the selection at anchor..caret and reveal `at`
    veska::Pos anchor, caret;
    veska::Reveal_At at = veska::Reveal_At::Nearest;
    veska::Pos top;
    bool use_top = false;
    bool focus = false;  // the document's editor takes the keyboard focus
};

// A phrase of a style rule in a line: its byte range and the rule.
struct Style_Hit {
    std::int64_t block = 0, from = 0, to = 0;
    std::size_t rule = 0;
};

// One open document, one tab. Never moves: the state holds it by pointer.
struct Doc {
    std::int64_t id = 0;
    std::string path;  // absolute; empty for an untitled document
    std::string
        name;  // the last component of `path` as shown (ostel::ucd::display_file_name), or "Untitled" / "Untitled N"
    Mode mode = Mode::Text;
    veska::Document document;
    std::uint64_t saved_version = 0;  // the version that matches the file
    textfile::Print saved_print;      // of the text at `saved_version`
    textfile::Format format;
    textfile::Stamp stamp;
    textfile::Print file_print;  // of the file's bytes at `stamp`; unknown when not read or written
    bool readonly = false, mixed = false, large = false;
    Broken broken;
    bool disk_changed = false;  // another program changed the file while this had edits
    // ... or into what a reload can't read; `disk_western`: into text that isn't UTF-8,
    // which Reload reads as Windows-1252; `save_refused`: a save was held back by the
    // change, and Keep mine writes it.
    bool disk_western = false, save_refused = false;
    // The file found empty under a document with text, awaiting a second look.
    textfile::Empty_Look empty_look;
    // The document's version when the reload in flight began, or when a reload's text was
    // last taken in: an edit since keeps the text.
    std::uint64_t reload_base = 0;
    bool reload_asked = false;  // the reload in flight is the user's Reload
    // Reloads begun, and the latest of them whose text was taken in: one begun before it
    // that comes in after it read an older version.
    std::int64_t reload_gen = 0, reload_taken = 0;
    bool missing = false;       // the file was deleted or moved
    bool saving = false;        // a save job is in flight
    bool autosave_failed = false;
    bool close_after_save = false;  // the tab goes once a save of it succeeds
    bool from_recovery = false;     // restored from a recovery file and not saved since
    std::string recovery_path;      // this document's recovery file, or empty
    std::uint64_t recovery_version = 0;  // the version last written to it
    std::int64_t words = 0, chars = 0;
    std::int64_t count_gen = 0;
    veska::Pos sel_from, sel_to;  // the selection as the last view pass found it, in order
    veska::Node area{};           // the editing area the last view pass built
    veska::Pos view_top;          // the first line in view as the last view pass found it
    float view_y = 0;             // the scroll offset `view_top` was found at
    View_Request view_request;
    // A formatting command for the next view pass to apply to the text area.
    veska::Rich_Action pending_format = veska::Rich_Action::None;
    bool pending_format_set = false;
    // An edit command from the context menu for the next view pass.
    veska::Editor_Action pending_action = veska::Editor_Action::Copy;
    bool pending_action_set = false;
    // The misspelt words, and what each checked line held, by the FNV-1a hash of its text.
    std::vector<veska::Mark> spell_marks;
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> spell_cache;
    // The style hits and their marks (parallel lists), and each checked line's hits by its hash.
    std::vector<Style_Hit> style_hits;
    std::vector<veska::Mark> style_marks;
    std::unordered_map<std::uint64_t, std::vector<Style_Hit>> style_cache;

    Doc() = default;
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    ~Doc();
};

inline bool doc_edited(const Doc& d) {
    return d.document.version != d.saved_version;
}
// An edited document whose text is its saved text again (an edit undone): it counts as
// saved from here on. True when that happened.
bool doc_back_to_saved(Doc& d);

// Where the caret and the view stood in a file when it was last closed.
struct Position {
    std::string path;
    veska::Pos caret, top;
};

// The settings of editor.conf (`autosave` is kept in the state itself while running).
struct Settings {
    std::string font;        // empty: the default
    float size = 0;          // 8..48; 0: the default
    float spacing = 0;       // 1.0..2.5; 0: normal
    std::int64_t session_target = 0;
    bool smart_off = false, style_check = false, autosave = true;
    Focus_Fade focus_fade = Focus_Fade::Sentence;
    Focus_Width focus_width = Focus_Width::Medium;
};

// An installed font family as the font picker offers it.
using Font_Choice = veska::Font_Choice;

// The text sizes of the look bar's size list (0: the default) and its line spacings.
inline constexpr std::array<float, 8> look_sizes = {0, 13, 14, 15, 16, 18, 20, 24};
inline constexpr std::array<float, 4> look_spacings = {1.0f, 1.25f, 1.5f, 2.0f};
inline constexpr std::array<std::string_view, 4> look_spacing_names = {"Normal", "Roomy", "Airy", "Double"};

// A recovery file found at start.
struct Recovered {
    std::string file, path, name;
    Mode mode = Mode::Text;
    std::int64_t time = 0;
    std::string text;
};

// One match of the find bar: a range within one line.
struct Find_Match {
    veska::Pos from, to;
    friend bool operator==(const Find_Match&, const Find_Match&) = default;
};
inline constexpr std::size_t find_cap = 10000;

struct Retired {
    std::unique_ptr<Doc> doc;
    std::int64_t free_from = 0;  // the view pass from which it may be freed
};

// One listed document of a folder project.
struct Project_Item {
    std::string name;        // one path component inside the folder
    std::int64_t words = 0;  // when listed; 0 for a file over 4 MiB or unreadable
    std::int64_t mtime = 0;  // nanoseconds since the epoch; 0 when unknown
    friend bool operator==(const Project_Item&, const Project_Item&) = default;
};

enum class Status : std::uint8_t { None, To_Write, Draft, Revised, Done };
inline constexpr std::array<std::string_view, 5> status_names = {"No status", "To write", "Draft", "Revised", "Done"};
inline constexpr std::array<std::string_view, 5> status_keys = {"", "to-write", "draft", "revised", "done"};

// What a project document is about, kept in the folder's cards file.
struct Card {
    std::string name;  // the document's file name
    std::string synopsis;
    Status status = Status::None;
    std::int64_t target = 0;  // words; 0: none; at most card_target_max
    friend bool operator==(const Card&, const Card&) = default;
};
inline constexpr std::int64_t card_target_max = 1000000;

// The folder open as a project; `root` is empty while none is.
struct Project {
    std::string root, name;
    std::vector<Project_Item> items;  // in display order
    std::vector<Card> cards;          // in the file's order, new ones last; the first of a name counts
    std::int64_t total_words = 0;
    std::int64_t gen = 0;  // of the newest listing asked for
    bool opened_first = false;
};
inline constexpr std::string_view order_file = ".tanvo-editor-order", cards_file = ".tanvo-editor-cards";
inline constexpr std::size_t project_max_items = 2000;
inline constexpr std::int64_t project_max_file_bytes = 4 * 1024 * 1024;

// A heading of a markdown document's outline.
struct Heading {
    std::int64_t line = 0;
    int level = 1;
    std::string text;
    friend bool operator==(const Heading&, const Heading&) = default;
};

struct State {
    std::vector<std::unique_ptr<Doc>> docs;  // in tab order
    std::vector<Retired> retired;
    std::int64_t view_pass = 0;
    std::int64_t active = -1;
    std::int64_t next_id = first_doc_id;
    bool running = true;           // the window is declared
    bool quitting = false;         // a close of the window is under way
    std::uint64_t bus_taken = 0;   // the last of the later starts' requests the loop has had (`seq`)
    std::int64_t close_ask = 0;    // the document of the open "Save the changes?" question
    // The files open when the quit began, in tab order, and the active one's index (-1: none).
    std::vector<std::string> session;
    std::int64_t session_active = -1;
    std::int64_t utf8_ask = 0;     // the document of the open "Save as UTF-8?" question
    std::int64_t reload_ask = 0;   // the document of the open "Reload from disk?" question
    std::string western_path;      // the file of the open "Open as Western text?" question
    std::int64_t save_as_for = 0;  // the document whose Save As dialog is open
    bool more_open = false;        // the main menu is open
    std::vector<Toast> toasts;     // oldest first
    std::int64_t toast_seq = 0;
    bool autosave = true;
    Settings settings;
    float wheel_travel = 0;  // wheel travel with Ctrl held, short of a zoom step
    bool look_open = false;  // the font picker is open
    std::vector<Font_Choice> font_list;  // the installed families, read once the font index is ready
    bool font_list_built = false;
    veska::Text font_query;   // the font picker's search field
    std::string missing_font;  // the configured font while no family of that name can be shown
    bool focus_on = false;
    std::int64_t sitting_start = 0;  // the words of the sitting's document when focus mode came on
    std::int64_t sitting_doc = 0;    // that document; 0: no sitting yet
    bool session_open = false;       // the "Words for this sitting" dialog is open
    // The find bar: its query and options are kept for the whole run; the matches are of
    // document `find_doc` at text version `find_version`.
    bool find_open = false, find_replace = false, find_case = false, find_whole = false;
    veska::Text find_query, replace_with;
    std::int64_t find_doc = 0;
    std::uint64_t find_version = 0;
    std::vector<Find_Match> matches;
    std::int64_t match_index = -1;
    bool find_focus = false;      // the search field takes the keyboard focus on the next pass
    std::uint64_t replace_group = 0;
    std::shared_ptr<spell::Dict> spell_dict;  // none until the first load ends
    std::shared_ptr<style::Rules> style_rules;  // likewise
    // The context menu: its document and place, and the misspelt word there with its
    // corrections, worked out once when it opened.
    bool ctx_open = false;
    std::int64_t ctx_doc = 0;
    veska::Pos ctx_pos;
    bool ctx_word = false;
    veska::Pos ctx_from, ctx_to;
    std::vector<std::string> ctx_suggestions;
    std::int64_t export_doc = 0;  // the document whose export dialog is open
    Export_Kind export_kind = Export_Kind::Html;
    std::map<std::string, std::int64_t> pending_gotos;  // "+N" for files not open yet
    std::map<std::string, std::string> pending_anchors;  // a link's heading for files not open yet
    std::uint64_t smart_group = 0;  // raised by every edit smart typing looks at
    std::string link_confirm;       // the link of the open "Open this link?" question
    // The link picker: the document and place the link goes to, whether "[[" typed there
    // is replaced, and the documents of its folder it offers.
    bool link_open = false, link_typed = false;
    std::int64_t link_doc = 0;
    veska::Pos link_at;
    std::string link_dir;
    std::vector<std::string> link_names;
    veska::Text link_filter;
    Project project;
    bool project_menu_open = false;
    std::int64_t project_menu_index = 0;
    std::int64_t rename_index = -1, delete_index = -1;
    veska::Text rename_text;
    bool rename_focus = false;
    std::int64_t card_index = -1;  // the item whose card dialog is open
    veska::Text card_synopsis, card_target;
    Status card_status = Status::None;
    bool outline_shown = false;
    std::vector<std::string> recent;                    // newest first
    std::vector<Position> positions;                    // newest first
    std::vector<Recovered> recovered;                   // offered back, oldest first
    veska::Theme theme;
    std::string theme_desc;
    std::string appearance_path, compositor_path, region_path;
};

// ---- documents and toasts (docs.cpp) ----

// Creates, names and inserts a document after the active tab and makes it active.
Doc& doc_add(State& s, std::string_view path, std::string_view text, Mode mode);
// The same with the document made already (on the load job) and its print.
Doc& doc_add(State& s, std::string_view path, veska::Document document, const textfile::Print& print, Mode mode);
bool doc_has_text(const Doc& d);
// No path, no unsaved change and no text.
bool doc_blank(const Doc& d);
void doc_retire(State& s, std::unique_ptr<Doc> d);
// Closes the tab of the document with this id; nothing when none is open.
void doc_close(State& s, std::int64_t id);
void doc_set_path(Doc& d, std::string_view path);
// The first open document with this id, or null.
Doc* doc_find(State& s, std::int64_t id);
Doc* doc_active(State& s);
const Doc* doc_active(const State& s);
// The name without a trailing ".md", ".markdown" or ".txt" (in any case).
std::string_view document_title(std::string_view name);
Mode mode_for(std::string_view path, std::string_view text);
// The last component of a path ("." for an empty one).
std::string_view base_name(std::string_view path);
void toast_add(State& s, std::string_view text, veska::Tone tone, Toast_Act act = Toast_Act::None, std::int64_t doc = 0,
               std::string_view path = {});
void toast_remove(State& s, std::int64_t id);
// Frees the retired documents whose view pass has come.
void retired_free(State& s);
// Words (runs of letters, digits, apostrophes and underscores) and characters (code
// points, a malformed byte one each) of a text.
void count_text(std::string_view text, std::int64_t& words, std::int64_t& chars);
// The counts of a document's lines joined by line breaks, without joining them.
void count_document(const veska::Document& doc, std::int64_t& words, std::int64_t& chars);
// "under a minute to read", "%d min read" or "%d h %d min read" at 230 words a minute;
// empty for no words.
std::string reading_time(std::int64_t words);

// ---- find and replace (writing/find.cpp) ----

// A letter, a digit or the underscore: what "Whole words" may not touch.
bool find_word_char(std::int32_t cp);
// The matches of a query in the document's lines, in order and not overlapping, at most
// `find_cap`; without `match_case`, characters are compared after simple lower-casing.
void find_matches(const veska::Document& doc, std::string_view query, bool match_case, bool whole,
                  std::vector<Find_Match>& out);
// The matches for the active document again; the current one is the first at or after
// the start of its selection.
void find_refresh(State& s);
// The current match becomes the active document's selection on the next pass.
void find_select(State& s);
// The matches were made for another document or text.
bool find_stale(const State& s);
// The find bar's messages.
Cmd find_update(State& s, Msg& m);

// ---- focus mode (writing/focus.cpp) ----

Cmd focus_toggle(State& s, bool on);
// Words written in this sitting in the active document (0 outside the sitting's document).
std::int64_t sitting_written(const State& s);
// The undimmed range around the caret for a fade (empty range at the caret's line start
// for an empty line).
struct Focus_Range {
    veska::Pos from, to;
};
Focus_Range focus_range(const veska::Document& doc, veska::Pos caret, Focus_Fade fade);
// The Dim marks before and after the focus range, appended.
void focus_marks(const veska::Document& doc, veska::Pos caret, Focus_Fade fade, std::vector<veska::Mark>& out);

// ---- spelling and the context menu (writing/spelling.cpp) ----

// The job that loads the word lists of the spelling language and posts Spell_Loaded.
Cmd spell_load_job();
// The document's spelling marks again; unchanged lines from the cache.
void spell_refresh(State& s, Doc& d);
// The document's style hits and marks again, while the check is on; unchanged lines from the cache.
void style_refresh(State& s, Doc& d);
Cmd style_load_job();
// Spelling, then the style check, of a document.
void prose_refresh(State& s, Doc& d);
// The first style hit of the document holding `pos` (ends included) whose rule exists.
const Style_Hit* style_hit_at(const State& s, const Doc& d, veska::Pos pos);
Cmd spell_loaded(State& s, msg::Spell_Loaded& m);
Cmd region_changed(State& s);
// The first spelling mark of the document holding `pos` (ends included) that still fits its line.
const veska::Mark* spell_mark_at(const Doc& d, veska::Pos pos);
// The context menu's messages.
Cmd ctx_update(State& s, Msg& m);
// The 64-bit FNV-1a hash of a text.
std::uint64_t fnv1a(std::string_view text);

// ---- markdown to HTML (writing/html.cpp) ----

// A link or picture target the page may carry: http, https, mailto or a relative one.
bool link_allowed(std::string_view target);
// The text with &, <, > and " as entities; a malformed byte as U+FFFD.
void html_escape(std::string& out, std::string_view text);
// A block's text with its runs as inline HTML.
void html_inline(std::string& out, const veska::Block& block);
// The HTML fragment of a markdown text, one block per source line.
void html_body(std::string& out, std::string_view markdown);

// ---- smart quotes and dashes (writing/smart.cpp) ----

// The curly quote for a straight one typed at byte `at` of a line (three bytes of UTF-8).
std::string_view smart_quote(std::string_view line, std::size_t at, char quote);
// After an edit: the quote or second hyphen just typed replaced, as an undo step of its own.
void smart_after_edit(State& s, Doc& d);

// ---- links (writing/links.cpp) ----

// The target of the markdown link, or of the wiki link, around a place of a line; none
// when there is none or it is empty. A view into the line.
std::optional<std::string_view> md_link_at(const Doc& d, std::int64_t block, std::int64_t off);
std::optional<std::string_view> wiki_at(const Doc& d, std::int64_t block, std::int64_t off);
// A link target escaped for a markdown link: space, "%", "(" and ")".
std::string link_href(std::string_view target);
// A local link target as a path: cut at "#", percent escapes decoded, joined to `base`
// unless absolute, cleaned.
std::string link_path(std::string_view target, std::string_view base);
// The anchor of a heading in a link: lower-cased, spaces as "-", punctuation dropped.
std::string heading_anchor(std::string_view heading);
// A link's heading waiting for this newly opened document becomes its view request.
bool anchor_take(State& s, Doc& d);
Cmd link_open(State& s, std::int64_t id, std::string_view target);
// "[" typed right after "[" in a markdown document opens the link picker.
void links_after_edit(State& s, Doc& d);
void link_ask(State& s, Doc& d, veska::Pos at, bool typed);
// The picker closed and its names dropped.
void link_forget(State& s);
// The indices of `link_names` the filter lets through.
std::vector<std::size_t> link_shown(const State& s);
Cmd links_update(State& s, Msg& m);

// ---- folder projects and cards (project/) ----

// The headings of a markdown document, fenced code passed over.
std::vector<Heading> outline_headings(const veska::Document& doc);
// A whole file of at most `limit` bytes; false when it can't be read or is longer.
bool read_limited(const std::string& path, std::string& out, std::int64_t limit);
std::vector<std::string> parse_order(std::string_view text);
// The found names in the order file's order, the rest after them by lower-cased name.
std::vector<std::string> arrange(const std::vector<std::string>& found, const std::vector<std::string>& order);
std::vector<std::string> order_move(const std::vector<std::string>& names, std::int64_t index, std::int64_t by);
std::string order_text(const std::vector<std::string>& names);
// Why the item at `index` can't be renamed so, or empty when it can.
std::string rename_trouble(const Project& p, std::int64_t index, std::string_view name);
// The folder's documents in display order with their counts (on a job's thread); `stop`
// is asked between files. Empty when the folder can't be read.
std::vector<Project_Item> project_scan(const std::string& root, const std::function<bool()>& stop = {});
Cmd project_scan_job(const std::string& root, std::int64_t gen);
Cmd project_open(State& s, const std::string& folder);
void project_free(State& s);
// "1 word", "%d words".
std::string words_text(std::int64_t n);
Cmd project_update(State& s, Msg& m);
std::vector<Card> cards_parse(std::string_view text);
std::string cards_text(const std::vector<Card>& cards);
std::string card_one_line(std::string_view text);
// A whole number as the cards file and the dialog read it (sign and 0b, 0o, 0x prefixes).
std::optional<std::int64_t> parse_whole(std::string_view text);
const Card* card_of(const Project& p, std::string_view name);
Card& card_for(Project& p, std::string_view name);
void cards_load(Project& p);
void cards_save(const Project& p);
Cmd card_update(State& s, Msg& m);

// ---- export (writing/export.cpp) ----

inline constexpr std::uint64_t max_export_bytes = 1ull << 30;
// The standalone web page of a document.
std::string export_page(std::string_view title, std::string_view markdown);
// Creates or truncates the file (0644) and writes all of it; false when writing or closing failed.
bool write_file(const std::string& path, std::string_view data);
// A file named soffice lies in a folder of PATH.
bool office_installed();
// Writes the export; empty on success, else what went wrong in a few words.
std::string export_write(std::string_view title, std::string_view markdown, const std::string& path,
                         Export_Kind kind);
// `--export document target`: the exit status.
int export_command(const std::string& document, const std::string& target);
Cmd export_ask(State& s, std::int64_t id, Export_Kind kind);
Cmd export_to(State& s, std::string path);
void exported(State& s, const msg::Exported& m);
// The project's documents, in its order, joined into one markdown text (an empty line
// between them, trailing white space dropped, empty ones left out); the names of those
// that could not be read go to `skipped`.
std::string project_joined(const std::string& root, const std::vector<std::string>& names,
                           std::vector<std::string>& skipped);
Cmd project_export_msg(State& s, Msg& m);

// ---- the program (entry.cpp) ----

// What the command line asks for.
struct Launch {
    std::vector<std::string> paths;
    bool fresh = false;  // --new
    std::vector<Goto> gotos;
    bool export_asked = false;
    std::vector<std::string> export_args;  // the two after --export, when given
};
// `cwd` makes relative paths absolute; empty: the process's current folder.
Launch parse_command_line(std::span<const std::string> args, const std::string& cwd = {});
// A "file://" argument as a path: the host dropped, %XX decoded.
std::string file_url_path(std::string_view arg);
State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
std::string window_title(const State& s);
// Starts a program from its argv, detached, reading nothing and writing nowhere; no shell.
Cmd run_detached(std::vector<std::string> argv);
int main(int argc, char** argv);
// The command line kept for `start`.
Launch& launch();

// ---- one editor per session, over the session bus (bus.cpp) ----

// The entries a later start hands over: each path, followed by U+001E and the line when
// "+N" asked for one.
std::vector<std::string> open_entries(const Launch& l);
// A handed-over request as the loop takes it: entries that are not absolute paths are
// passed over, and a line counts only when it is a whole number above 0.
msg::Bus_Open open_request(const std::vector<std::string>& entries, bool fresh);
enum class Bus_Start : std::uint8_t { Owner, Handed_Over, Alone };
// Called before the window exists: owns "org.tanvo.TextEditor" (Owner), hands the command
// line to the editor that owns it (Handed_Over: this start ends), or neither, when there
// is no session bus or the owner did not take the request within 3 seconds (Alone).
Bus_Start bus_start(const Launch& l);
// The listener job that posts every request as Bus_Open; nothing unless this process
// owns the name.
Cmd bus_listen();
// Refuses later starts from now on, as the window goes; true when one was taken already and
// is still on its way to the loop: the window stays for it (`bus_open` cancels the close).
bool bus_close(const State& s);
Cmd bus_open(State& s, msg::Bus_Open& m);

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);
// After every change of a document's text: the count tick at 300 ms and the recovery
// tick at 2,000 ms, stale on arrival when a later edit came.
Cmd edited_cmd(Doc& d);

// ---- opening (files/open.cpp) ----

std::string absolute_path(const std::string& path);
Cmd open_path(State& s, const std::string& path, bool quiet);
Cmd open_paths(State& s, const std::vector<std::string>& paths);
Cmd load_many_job(std::vector<std::string> paths, bool allow_1252, bool quiet, std::int64_t reload);
// What the load job does for one file, on its thread: the file read, its long lines cut up
// and, for a new tab (`reload` 0), its document made; the message it posts.
Msg load_one(std::string path, bool allow_1252 = false, bool quiet = false, std::int64_t reload = 0,
             std::int64_t reload_gen = 0);
// `asked`: the user's Reload, which reads a change into text that isn't UTF-8 as Western text.
Cmd reload_job(Doc& d, bool asked);
Cmd opened(State& s, msg::Opened& m);
Cmd open_ask(State& s);
Cmd legacy_answer(State& s, bool open);
// The office suite's kind of document for a path's extension, or empty.
std::string_view office_app_for(std::string_view path);
bool book_path(std::string_view path);
// Lines of more than 20,000 bytes cut into pieces of at most 1,000, never inside a
// character; what was found.
inline constexpr std::int64_t long_line_bytes = 20000, piece_bytes = 1000;
Broken break_long_lines(std::string& text);

// ---- saving and changes on disk (files/save.cpp) ----

Cmd save_job(Doc& d, const std::string& path, bool autosave);
Cmd save_msg(State& s, std::int64_t id);
Cmd save_as_msg(State& s, std::int64_t id);
Cmd save_as_ask(State& s, Doc& d);
Cmd save_as_chosen(State& s, std::string path);
Cmd saved(State& s, msg::Saved& m);
Cmd utf8_answer(State& s, bool save);
Cmd disk_changed(State& s, std::int64_t id);
Cmd disk_check(const Doc& d);
Cmd disk_checked(State& s, const msg::Disk_Checked& m);
// The wait for a second look at the emptied file is over: the file is looked at again.
Cmd empty_look(State& s, const msg::Empty_Look& m);
Cmd reload_msg(State& s, std::int64_t id);
Cmd reload_answer(State& s, bool reload);
Cmd keep_mine(State& s, std::int64_t id);
bool autosave_ok(const State& s, const Doc& d);
// The folder of a path ("/" for one at the root); empty without a slash.
std::string folder_of(const std::string& path);
// Replaces a document's text with a reloaded one as one step that Undo takes back. Reloads
// of an unedited document one after another (a file another program keeps writing) share
// that step: Undo brings back the text from before the first of them, and the versions
// between are not kept.
void doc_replace_text(Doc& d, std::string_view text);

// ---- closing tabs and quitting (core/closing.cpp) ----

Cmd tab_close(State& s, std::int64_t id);
Cmd close_requested(State& s);
Cmd close_answer(State& s, msg::Close_Kind kind);
// The next step of a quit: a save, a question, or the state files written and the window gone.
Cmd close_next(State& s);
// What a finished save means for a close under way; the document may be closed by it.
Cmd closing_saved(State& s, Doc& d, const msg::Saved& m, bool ok);
// The editor's own folder of state files, made 0700 when missing; empty without one.
std::string editor_state_dir();
// The session file's text: one path a line, the active one after "> ".
std::string session_text(const std::vector<std::string>& paths, std::int64_t active);

// ---- session, recent files and positions (core/remember.cpp) ----

// A file of the editor's state folder: its text (empty when missing), or replaced whole, 0600.
std::string read_state_file(std::string_view name);
void write_state_file(std::string_view name, std::string_view text);
// The home folder written as "~".
std::string short_path(std::string_view path);
// The session file's paths (the active entry's "> " dropped), the recent list and the
// positions list from their files' text, malformed lines skipped.
std::vector<std::string> session_parse(std::string_view text);
std::vector<std::string> recent_parse(std::string_view text);
std::vector<Position> positions_parse(std::string_view text);
std::string positions_text(const std::vector<Position>& list);
std::vector<std::string> recent_load();
void recent_save(const std::vector<std::string>& list);
// The path first in the recent list, once; the file written at once.
void recent_note(State& s, std::string_view path);
// "block:offset", both whole numbers of 0 or more.
bool parse_pos(std::string_view text, veska::Pos& out);
// The document's caret and top line first in the positions list.
void position_note(State& s, const Doc& d);
// A remembered position for a newly opened file becomes its view request.
bool position_take(const State& s, Doc& d);
// A "+N": at once for an open file, else kept for when it opens.
void goto_note(State& s, const Goto& g);
bool goto_take(State& s, Doc& d);
Cmd recent_open(State& s, std::int64_t index);

// ---- recovery files (core/recovery.cpp) ----

// The folder of recovery files, made 0700 when missing; empty without a state folder.
std::string recovery_dir();
// A new recovery file of this run for a document, made empty and 0600, never one that is
// there already; empty when none can be made.
std::string recovery_claim(std::int64_t id);
// A recovery file's bytes: the header, the escaped path and name, the mode, the time, a
// blank line and the text.
std::string recovery_text(std::string_view path, std::string_view name, Mode mode, std::string_view text,
                          std::int64_t time);
std::optional<Recovered> recovery_parse(std::string_view data);
// The recovery files in the folder, oldest first; unreadable and malformed ones passed over.
std::vector<Recovered> recovery_scan();
// The document's text to its recovery file on a job thread, when it has unsaved edits
// not written yet; with none, its file is removed.
Cmd recovery_write(Doc& d);
void recovery_drop(Doc& d);
// Once per user: the older editor's recent files and unsaved work taken over.
void takeover();
// Restore opens every recovered item as a changed document; Discard removes their files.
Cmd restore(State& s, bool yes);

// ---- settings (core/settings.cpp) ----

// $XDG_CONFIG_HOME/tanvo/editor.conf.
std::string look_path();
// One key's value read into the settings, by the file's rules.
void look_apply(Settings& out, std::string_view key, std::string_view value);
Settings look_load();
// The nine keys as the file holds them, in their order.
std::string look_block(const Settings& st);
// Rewrites the file: other lines kept, the nine keys at the end.
void look_save(const State& s);
// The text size one rung of the zoom ladder up (step > 0) or down, or the default (0).
float zoom_size(int step, float current);
void text_zoom(State& s, int step);
// Ctrl and the wheel: one zoom step per 48 of travel, the rest kept.
void text_wheel(State& s, float travel);
// The look bar's size list: sizes within range; others (the extra entry a zoomed size
// shows) change nothing.
void look_size_pick(State& s, std::int64_t index);
// A font (closing the picker), a size or a line spacing chosen; saved at once.
void look_set(State& s, msg::Look_Set& m);
// Autosave on or off; turned on, every document it may save is saved at once.
Cmd autosave_toggle(State& s);

// ---- the window (view/) ----

void view(State& s, veska::Ui_Of<Msg> ui);
// A length with a comma before every group of three digits: 1,234,567.
std::string grouped(std::int64_t n);
// The status bar's count text: "1 word, 5 characters".
std::string counts_text(const Doc& d);
// The find bar's count: "%d of %d", "No matches", or empty without a query.
std::string find_count_text(const State& s);
// The line style the caret's line has in a markdown document (index into the six styles).
std::int64_t line_style_index(const veska::Document& doc, std::int64_t line);
// The look bar's font button: its label and its tooltip.
std::string font_label(std::string_view font);
std::string font_tip(std::string_view font, std::string_view missing);
// The look bar's size list: the options' texts and the selected one; a size that is not
// offered (one from zooming) is appended as a ninth option.
struct Size_Choices {
    std::vector<std::string> options;
    std::int64_t selected = 0;
};
Size_Choices size_choices(float size);
std::int64_t spacing_index(float spacing);
// The font picker's rows for the search text: "Default font" (index -1) first when it
// matches, then the families whose names hold the text in any case, in list order.
std::vector<std::int64_t> font_rows(const std::vector<Font_Choice>& list, std::string_view query);
// Focus mode's page widths by name, in the order the width button steps through them.
inline constexpr std::array<std::string_view, 4> WIDTH_NAMES = {"Narrow", "Medium", "Wide", "Full"};
Focus_Width width_next(Focus_Width w);
// The focus page's width in pixels at a text scale (clamped to 0.5..3, 1 when not above
// 0); 0 for Full, which takes the whole row.
float focus_page_width(Focus_Width w, float text_scale);

}  // namespace veska_editor
