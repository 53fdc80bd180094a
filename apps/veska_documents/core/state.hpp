// The viewer's state and messages, and the procedures the update step and the view share.
// Everything here lives on the loop thread; jobs get what they need and answer with one
// message.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/veska_documents/core/drawn.hpp"
#include "apps/veska_documents/core/sign.hpp"
#include "apps/veska_documents/doc/doc.hpp"
#include "apps/veska_documents/store/store.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace spawn {
struct Options;
}
namespace veska {
struct Document;
}

namespace veska_documents {

inline constexpr std::string_view app_name = "Documents";
inline constexpr std::string_view app_id = "tanvo-documents";

struct Toast {
    std::int64_t id = 0;
    std::string text;
};

// ---- messages ----

namespace msg {
struct Opened {
    std::string path;
    std::uint64_t seq = 0;  // the opening it answers
    std::string err;
    Doc_Ref doc;
    bool locked = false, wrong = false;
    Helper_Ref helper;  // the helper holding a locked document while its password is asked
};
struct Page_Done {
    Doc_Ref doc;
    int page = 0;
    std::uint64_t key = 0;
    std::shared_ptr<veska::Image> img;
    bool gone = false, skipped = false;
    std::vector<Tile> tiles;  // a picture too large for one: its pieces after the first (img, at 0, 0)
};
struct More_Done {
    Doc_Ref doc;
    int page = 0;
    std::shared_ptr<Page_Contents> contents;
};
struct Found {
    Doc_Ref doc;
    int seq = 0;
    std::vector<Hit> hits;
};
struct Window_Changed {
    veska::Window_State state;
};
struct Appearance_Changed {};
struct Ask_Close {};
struct Pick {};
struct Picked {
    veska::Files files;
};
struct Password_Try {};
struct Password_Cancel {};
struct Wheel {
    std::array<float, 2> delta{};  // layout units, x then y
    bool ctrl = false;
    std::array<float, 2> pos{};  // the pointer, from the pages area's corner
};
struct Zoom_Step {
    float factor = 1;  // anchored at the top centre of the view; 0: actual size
};
struct Zoom_Rule {
    Zoom_Set rule = Zoom_Set::Fit_Width;
};
struct Key_Scroll {
    int step = 0;  // ±1: a line of 48 units; ±2: a view less 48 (+ down)
};
struct Go_Top {};  // the first page's top
struct Go_End {};  // the last page's top
struct Toast_Done {
    std::int64_t id = 0;
};
// The column was moved by the pointer (its scroll bar): the view has taken its offset.
struct View_Moved {};
struct Find_Open {};
struct Find_Close {};
struct Find_Run {};  // the find field's text looked for, or the next hit when it was
struct Find_Step {
    int step = 1;  // +1 the next hit, -1 the one before, 0 none
};
struct Go_Open {};  // the page dialog
struct Go_Close {};
struct Go_Do {};
// Reading places and recent documents.
struct Save_Tick {};  // every 3 s while the reading place has moved
struct Recent_Loaded {
    std::vector<std::string> paths;  // those that still exist, newest first
};
struct Open_Recent {
    int index = 0;
};
// The sidebar and its thumbnails.
struct Side_Toggle {};
struct Side_Tab_Set {
    int tab = 0;  // 0 contents, 1 pages, 2 notes
};
struct Sidebar_Width {
    float w = 0;
};
struct Thumbs_Range {
    int first = 0, end = 0;  // the rows the list shows, [first, end)
};
struct Thumb_Go {
    int page = 0;
};
struct Thumb_Done {
    Doc_Ref doc;
    int page = 0;
    float w = 0;  // the width it was made for
    std::shared_ptr<veska::Image> img;  // none when the render failed
};
struct Toc_Go {
    int index = 0;  // into the outline
};
// Menus.
struct More_Open {};   // the main menu opened, or closed when open
struct Menu_Close {};  // either menu closed
struct Menu_Open {     // the page context menu, at a point of a page (-1: beside the pages)
    int page = -1;
    std::array<float, 2> at{};
};
struct Key_Pan {
    float step = 0;  // +1 one step right
};
struct Escape {};  // the selection, else the find bar, ended
// The keyboard's caret in the pages' text, by a character, a line, to a line's or the
// document's ends; with Shift the selection goes along. On a page without text the keys scroll
// and pan the view instead.
enum class Caret_Step : std::uint8_t { Left, Right, Up, Down, Line_Start, Line_End, Start, End };
struct Caret_Move {
    Caret_Step step{};
    bool extend = false;
};
struct Page_Focused {  // a page took the keys (-1: one let them go)
    int page = 0;
};
// The pointer on the pages, the selection and copying.
struct Page_Samples {
    int page = 0;
    std::vector<veska::Pointer_Sample> samples;
};
struct Select_All {};
struct Copy {};
struct Copied {
    Doc_Ref doc;
    std::string words;
};
// Marks on the selected words, and a change's answer.
struct Mark_Add {
    Mark_Kind kind = Mark_Kind::Highlight;
};
struct Changed {  // a mark or a field changed in the main helper, the page's lists read back
    Doc_Ref doc;
    int page = 0;
    bool ok = false;      // the change was made
    bool fields = false;  // the fields were read back (else the marks)
    bool read = false;    // and their list came (else the page keeps its own)
    std::vector<Mark> marks;
    std::vector<Field> field_list;
};
// Notes.
struct Note_Here {  // a note at a point of a page
    int page = 0;
    std::array<float, 2> at{};
};
struct Note_On_Words {};  // a highlight with a note on the selected words
struct Note_Add {};
struct Note_Cancel {};
struct Notes_Listed {
    Doc_Ref doc;
    std::vector<Mark> marks;  // every page's
};
struct Mark_Recolour {
    std::uint32_t rgb = 0;
};
struct Mark_Remove {};
struct Mark_Close {};
struct Mark_Go {
    int page = 0;
    float y = 0;
    int note = -1;  // its row of the Notes tab: that mark opens too
};
// Saving.
struct Save {};
struct Save_As {};
struct Save_As_Picked {
    veska::Files files;
};
struct Saved {
    Doc_Ref doc;
    std::string path, err, fp;
    int seq = 0;       // the edit count the saved file holds
    bool changed_outside = false;  // the file was changed by another program: nothing written
};
struct Unsaved_Save {};
struct Unsaved_Drop {};
struct Unsaved_Cancel {};
struct Save_Anyway {};   // write over a file another program changed
struct Replace_Yes {};   // Save As over a file that is there
struct Ask_Done {};      // either of those two questions answered "no"
// Printing.
struct Print_Open {};
struct Print_Close {};
struct Print_Printer {
    int index = 0;
};
struct Print_Copies {
    float copies = 1;
};
struct Print_Which {
    int which = 0;  // 0 all, 1 the page showing, 2 those typed
};
struct Print_Sides_Set {
    int sides = 0;  // 0 one side, 1 both turned on the long edge, 2 on the short edge
};
struct Print_Mono {
    bool on = false;
};
struct Print_Actual {
    bool on = false;
};
struct Print_Go {};
struct Printers_Found {
    std::vector<std::string> names, papers;
    std::string default_name;
};
struct Printed {
    Doc_Ref doc;
    std::string err;
};
struct Print_Thumb {
    Doc_Ref doc;
    int page = 0;
    std::shared_ptr<veska::Image> img;  // none when the render failed
};
struct Field_Leave {};
struct Field_Focus {  // the focus came to or left a field's box or its open editor
    int page = 0, id = 0;
    bool has = false, by_key = false, editor = false;
};
struct Choice_Pick {  // an item of the open choice field's menu
    int item = 0;
};
struct Choice_Close {};  // the field's editor left (Enter, Escape or a press elsewhere)
struct Link_Ask_Done {};  // the question about an address of another kind answered "no"
struct Link_Open {};      // ... answered "open it"
struct Signatures_Checked {  // the check of an opened document's signatures
    Doc_Ref doc;
    std::vector<Signature> sigs;
};
struct Sigs_Details {};  // the signatures bar's lines shown, or hidden
// Certificates.
struct Cert_Import {};  // the file dialog for a .p12 or .pfx
struct Cert_Import_Picked {
    veska::Files files;
};
struct Cert_Import_Go {};
struct Cert_Import_Cancel {};
struct Cert_Imported {
    std::string err;  // the message for the user; empty when it was brought in
};
struct Certs_Found {
    std::vector<Cert> certs;
};
struct Sign_Cert {  // the certificate to sign with, by its place in the list
    int index = 0;
};
// Signing.
struct Sign_Start {};  // the next click on a page places the signature
struct Sign_At {       // ... that click: the page, and the point in points from its top-left
    int page = 0;
    std::array<float, 2> at{};
};
struct Sign_Stop {};
struct Sign_Close {};
struct Sign_Tab_Set {  // 0 draw it, 1 with a certificate
    int tab = 0;
};
struct Sign_With_Drawing {
    bool on = false;
};
struct Sign_Certify {};
// The drawn signature's pad.
struct Pad_Samples {
    std::vector<veska::Pointer_Sample> samples;  // in the pad's logical pixels
};
struct Pad_Clear {};
struct Sign_Keep {
    bool on = false;
};
struct Sign_Place {};  // the drawing put on the page as a stamp
struct Signed {
    Doc_Ref doc;
    std::string path, err;  // the signed copy; the error for the user, empty on success
    int seq = 0;            // the edit count when the signing started
};
struct Field_Typed {};  // the open field's text changed
struct Field_Settle {   // 700 ms after a keystroke: the count of keystrokes it followed
    int typed = 0;
};
struct Field_Activate {};  // Space or Enter on the field box the keyboard is on
struct Print_Setup {};     // "Add a Printer…": the settings' printers
}  // namespace msg

using Msg_Variant = std::variant<
    msg::Opened, msg::Page_Done, msg::More_Done, msg::Found, msg::Window_Changed, msg::Appearance_Changed,
    msg::Ask_Close, msg::Pick, msg::Picked, msg::Password_Try, msg::Password_Cancel, msg::Wheel, msg::Zoom_Step,
    msg::Zoom_Rule, msg::Key_Scroll, msg::Toast_Done, msg::View_Moved, msg::Find_Open, msg::Find_Close, msg::Find_Run,
    msg::Find_Step, msg::Go_Open, msg::Go_Close, msg::Go_Do, msg::Go_Top, msg::Go_End, msg::Save_Tick,
    msg::Recent_Loaded, msg::Open_Recent, msg::Side_Toggle, msg::Side_Tab_Set, msg::Sidebar_Width, msg::Thumbs_Range,
    msg::Thumb_Go, msg::Thumb_Done, msg::Toc_Go, msg::More_Open, msg::Menu_Close, msg::Menu_Open, msg::Key_Pan,
    msg::Escape, msg::Page_Samples, msg::Select_All, msg::Copy, msg::Copied, msg::Link_Ask_Done, msg::Link_Open,
    msg::Mark_Add, msg::Changed, msg::Save, msg::Save_As, msg::Save_As_Picked, msg::Saved, msg::Unsaved_Save,
    msg::Unsaved_Drop, msg::Unsaved_Cancel, msg::Save_Anyway, msg::Replace_Yes, msg::Ask_Done, msg::Field_Leave,
    msg::Field_Focus, msg::Print_Open, msg::Print_Close, msg::Print_Printer, msg::Print_Copies, msg::Print_Which,
    msg::Print_Sides_Set, msg::Print_Mono, msg::Print_Actual, msg::Print_Go, msg::Printers_Found, msg::Printed,
    msg::Note_Here, msg::Note_On_Words, msg::Note_Add, msg::Note_Cancel, msg::Notes_Listed, msg::Mark_Go,
    msg::Print_Thumb, msg::Choice_Pick, msg::Choice_Close, msg::Mark_Recolour, msg::Mark_Remove, msg::Mark_Close,
    msg::Signatures_Checked, msg::Sigs_Details, msg::Cert_Import, msg::Cert_Import_Picked, msg::Cert_Import_Go,
    msg::Cert_Import_Cancel, msg::Cert_Imported, msg::Certs_Found, msg::Sign_Cert, msg::Sign_Start, msg::Sign_At,
    msg::Sign_Stop, msg::Sign_Close, msg::Sign_Tab_Set, msg::Sign_With_Drawing, msg::Sign_Certify, msg::Signed,
    msg::Pad_Samples, msg::Pad_Clear, msg::Sign_Keep, msg::Sign_Place, msg::Field_Typed, msg::Field_Settle,
    msg::Field_Activate, msg::Print_Setup, msg::Caret_Move, msg::Page_Focused>;
// Something is at the path (a file, a folder, what a link leads to).
bool is_there(const std::string& path);
// Made, copied, moved and freed in core/msg.cpp alone.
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

// ---- the column of pages ----

inline constexpr float page_gap = 14, column_pad = 14, toolbar_h = 48, find_bar_h = 44;
inline constexpr float side_min = 180, side_max = 400;  // the sidebar's width
inline constexpr float landing = 14;  // a jump's point lands this far below the view's top
inline constexpr float scale_min = 0.1f, scale_max = 8;
inline constexpr int renders_max = 3;
inline constexpr std::size_t hits_max = 10000;  // find hits kept
inline constexpr int keep_around = 4;                             // pages kept beyond the wanted ones
inline constexpr std::uint64_t cache_cap = std::uint64_t{512} << 20;  // bytes of page pictures held

// ---- state ----

// The print dialog's fields.
struct Print_State {
    bool open = false, looking = false, sending = false;
    std::vector<std::string> printers, papers;  // CUPS names, and each one's default paper
    int printer = -1;
    int copies = 0;
    int pages = 0;  // 0 all, 1 the page showing, 2 those typed
    veska::Text pages_text;
    int sides = 0;
    bool mono = false, actual = false;
    std::string err;
    std::map<int, std::shared_ptr<veska::Image>> pics;  // previews of the pages to print
    std::map<int, bool> pics_asked;
};

struct State {
    Doc_Ref doc;
    std::string opening;   // the path whose open job runs
    Helper_Ref opening_helper;  // its helper, killed when another opening replaces it
    std::uint64_t open_seq = 0;   // the number of the latest opening; answers of others are stale
    std::string open_err;  // the last opening's failure, on the start page
    Helper_Ref locked_helper;
    std::string locked_path;
    bool password_wrong = false;
    // A typed password being tried: the question stays up (its field keeps the keyboard)
    // until the answer.
    bool password_trying = false;
    veska::Text password;  // secret
    // The column.
    Zoom_Set zoom = Zoom_Set::Fit_Width;
    float scale = 1, shown_scale = 1;
    float view_w = 200, view_h = 200;
    float pixel_scale = 0;
    std::map<std::uint64_t, std::shared_ptr<veska::Image>> pictures;  // by key
    std::map<int, std::uint64_t> shown;                               // page → key of its picture
    std::map<std::uint64_t, std::vector<Tile>> tiles;                 // a picture's pieces after its first
    std::map<std::uint64_t, bool> asked;
    int renders_out = 0;
    std::map<int, bool> more_asked;
    std::map<int, std::shared_ptr<Page_Contents>> contents;  // text, links, fields and marks by page
    std::map<int, std::uint16_t> page_edits;
    int page = 0;                     // the page at the top of the view
    std::array<float, 2> offset{};    // scroll offset of the column (x, y), kept by update
    std::array<float, 2> applied{};   // the offset the view last gave the column
    std::vector<std::shared_ptr<veska::Image>> leaving;  // pictures the view lets go of
    // A jump, held until the view has laid the column out: page (-1 none), the point of it
    // in points from its top, and how far below the view's top edge that point lands.
    int hold_page = -1;
    float hold_y = 0, hold_at = landing;
    int hold_passes = 0;  // view passes that laid the column out but stopped short of it
    bool place_dirty = false;  // the reading place moved
    // The page at the top edge of the view (-1: none yet) and the point of it there, in
    // points from its top: the reading place to keep.
    int top_page = -1;
    float top_y = 0;
    // Find.
    bool find_open = false, finding = false;
    bool find_shown = false;  // the view has shown the bar (its field took the focus)
    veska::Text find_text;
    std::string found_for;  // the text the hits are of
    std::vector<Hit> hits;
    int hit = -1;           // the current hit, -1 none
    int find_seq = 0;       // the latest search; answers of others are stale
    // The page dialog.
    bool go_open = false;
    bool go_shown = false;  // the view has shown it (its field took the focus)
    veska::Text go_text;
    std::string go_err;
    // The text selection: from the anchor (where it began) to its end, page and letter each.
    bool selecting = false;
    int anchor_page = 0, anchor_letter = 0, end_page = 0, end_letter = 0;
    // The keyboard's caret: the place before a letter of a page (its letter count: after the
    // last), the place a Shift selection started from, whether the selection is that one, and
    // whether the caret's page is to take the keys at the next build.
    int caret_page = 0, caret_letter = 0, caret_anchor_page = 0, caret_anchor_letter = 0;
    bool caret_selecting = false, caret_focus = false;
    // The press of the left button on a page, and what the gesture has done.
    bool pressed = false, dragging = false, multi_selected = false, extended = false;
    int press_page = 0;
    std::array<float, 2> press_at{};  // pixels within the page
    std::string link_asked;           // an address of another kind waiting for the reader's word
    // Recent documents, newest first (the start page lists them).
    std::vector<std::string> recent;
    // The sidebar: shown, its tab (0 contents, 1 pages, 2 notes) and width.
    bool side_open = false;
    int side_tab = 1;
    float side_w = 220;
    // Thumbnails by page, the renders under way, the width they were made for and the rows
    // the list shows.
    std::map<int, std::shared_ptr<veska::Image>> thumbs;
    std::map<int, bool> thumbs_asked;
    int thumbs_in_flight = 0;
    float thumb_width = 0;
    std::array<int, 2> thumbs_range{};
    // Menus: the main one, the page context menu (its page, -1 beside the pages, and point).
    bool more_open = false, menu_open = false;
    int menu_page = -1;
    std::array<float, 2> menu_at{};
    Print_State print;
    // The document's marks of every page (the Notes tab), and the new note's question.
    std::vector<Mark> notes;
    bool note_open = false, note_on_words = false, note_shown = false;
    int note_page = 0;
    std::array<float, 2> note_at{};
    std::shared_ptr<veska::Document> note_doc;  // its text, of as many lines as typed
    // The open mark (page -1: none), by the id of the page's current list; a page whose
    // change is under way takes no other until its list is read back, so an id made by
    // place never names another mark.
    int mark_page = -1;
    std::string mark_id;
    std::shared_ptr<veska::Document> mark_note;  // its note, as edited
    std::map<int, int> changing;  // page → changes under way
    // The text field being filled in (page -1: none), its text and the value it had.
    int field_page = -1, field_id = -1;
    veska::Text field_text;
    std::shared_ptr<veska::Document> field_doc;  // the editor's text of a field of several lines
    int field_typed = 0;       // keystrokes in the open editor; each starts a 700 ms wait
    bool field_shown = false;  // the view has shown its editor (it took the focus)
    // The check box, radio button or choice field whose box holds the keyboard's focus.
    int keyed_page = -1, keyed_id = -1;
    int choice_page = -1, choice_id = -1;  // the choice field whose menu is open
    // Changes not yet saved: `edited`, counted by `edit_seq`; a save under way and the
    // edit count it holds; what to do once it has succeeded (0 nothing, 1 close the window,
    // 2 open `open_after`); the questions about saving.
    bool edited = false, saving = false;
    int edit_seq = 0, saving_seq = 0;
    int then = 0;
    std::string open_after;
    bool save_again = false;       // asked for while a save ran
    std::string save_waits_to;     // asked for while a page's change was on its way: where it writes
    bool unsaved_open = false;     // "Save the changes?"
    std::string outside_path;      // "changed by another program": the file to write anyway
    std::string replace_path;      // Save As onto a file that is there: asked first
    // The window.
    std::array<float, 2> window{1000, 760};
    float ui_scale = 1;
    // Look and toasts.
    veska::Theme theme;
    std::string appearance_path;
    std::vector<Toast> toasts;
    std::int64_t toast_seq = 0;
    bool reader_stopped = false;  // the helper's end was told for this document
    // The open document's signatures as checked (none until the check has answered), and
    // whether the bar lists them one by one.
    std::vector<Signature> signatures;
    bool sigs_details = false;
    // The signing certificates of the user's database, a search for them running, and the
    // one to sign with; the file whose import dialog is shown (empty: none) and its
    // password (secret); an import or a signing under way, and the last one's error.
    std::vector<Cert> certs;
    bool certs_looking = false;
    int cert_chosen = 0;
    std::string import_path;
    veska::Text import_password;
    bool sign_busy = false;
    std::string sign_err;
    // Signing: waiting for the click that places it, the sign dialog with its tab, the page
    // and point chosen, the certificate's password (secret) and the reason; the drawn
    // signature's strokes (read from its file the first time the dialog opens), whether it
    // is kept for next time and shown inside a certificate signature.
    bool sign_placing = false, sign_open = false;
    int sign_tab = 0;
    int sign_page = 0;
    std::array<float, 2> sign_at{};
    veska::Text cert_password, sign_reason;
    std::vector<Stroke> strokes;
    bool signature_read = false, sign_keep = false, sign_with_drawing = false;
    std::shared_ptr<veska::Image> pad;  // the strokes as the pad shows them
    std::string title = std::string(app_name);
    State();
};

// ---- the program (core/) ----

// The document named on the command line: a path or a file: URI; empty for none; for an
// address of another kind the sentence that says it can't be opened.
std::expected<std::string, std::string> first_argument(std::span<const std::string> args);
// "Documents", or the file's name without .pdf or .PDF, " — Documents".
std::string window_title(const std::string& path);
State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
Cmd update(State& s, Msg m);
void view(State& s, veska::Ui_Of<Msg> ui);
int main(int argc, char** argv);

// Opening (core/open.cpp).
Cmd open(State& s, const std::string& path);
Cmd opened(State& s, msg::Opened m);
Cmd password_try(State& s);
void password_cancel(State& s);
// Whether the password question is up: asked, or its answer being tried.
bool password_asked(const State& s);

// Layout and demand (core/layout.cpp).
std::array<int, 2> picture_size(std::array<float, 2> page, float z, float s);
std::uint64_t picture_key(int page, std::uint16_t edits, int pw);
// Tops of every page in the column (layout units, padding included) and the total height.
std::vector<float> page_tops(std::span<const std::array<float, 2>> pages, float z, float s);
int page_at(std::span<const float> tops, float y);
float content_width(std::span<const std::array<float, 2>> pages, float z, float viewport_w);
void lay_out(State& s);
// The options that run an outside tool by argv with both its outputs captured.
spawn::Options captured(std::vector<std::string> argv);
// The signatures bar's height above the pages: its row, and a line a signature while they
// are listed; 0 with no signatures.
inline constexpr float sigs_row_h = 40, sigs_line_h = 24;
inline constexpr float placing_bar_h = 40;  // "Click on a page where the signature goes."
float sigs_bar_height(const State& s);
// The check of a document that carries signatures, as a job.
struct Check_Job {
    Doc_Ref doc;
};
Cmd signatures_check(const Doc_Ref& doc);
void check_work(veska::Job& job);
// Certificates (core/certs.cpp): the search of the database as a job (callers set
// `certs_looking`), the import job's work, and the certificate messages.
Cmd certs_find();
void import_work(veska::Job& job);
Cmd cert_update(State& s, Msg& m);
// Signing (core/signing.cpp): placing, the sign dialog and the signing job; the
// certificate messages handed on to cert_update.
Cmd sign_update(State& s, Msg& m);
void sign_work(veska::Job& job);
// The pad's picture drawn again from the strokes, at the window's scale.
void pad_draw(State& s);
template <class M>
concept Cert_Msg = std::same_as<M, msg::Cert_Import> || std::same_as<M, msg::Cert_Import_Picked> ||
                   std::same_as<M, msg::Cert_Import_Go> || std::same_as<M, msg::Cert_Import_Cancel> ||
                   std::same_as<M, msg::Cert_Imported> || std::same_as<M, msg::Certs_Found> ||
                   std::same_as<M, msg::Sign_Cert>;
template <class M>
concept Sign_Msg = Cert_Msg<M> || std::same_as<M, msg::Sign_Start> || std::same_as<M, msg::Sign_At> ||
                   std::same_as<M, msg::Sign_Stop> || std::same_as<M, msg::Sign_Close> ||
                   std::same_as<M, msg::Sign_Tab_Set> || std::same_as<M, msg::Sign_With_Drawing> ||
                   std::same_as<M, msg::Sign_Certify> || std::same_as<M, msg::Signed> ||
                   std::same_as<M, msg::Pad_Samples> || std::same_as<M, msg::Pad_Clear> ||
                   std::same_as<M, msg::Sign_Keep> || std::same_as<M, msg::Sign_Place>;
Cmd draw_wanted(State& s);
// A jump to point y (points from its top) of a page, held until the view has the column.
Cmd go_page(State& s, int page, float y);
// An opened document's reading place (page, and points down from its top) taken up.
void place_restore(State& s, int page, float y);
// The offset that brings the held jump's point to its place (nothing without a jump).
void place_hold(State& s);
// The page at the top of the view and the point of it there, taken from the offset once
// the view has laid the column out (not while a jump is held); a new page marks the
// reading place moved.
void top_follow(State& s);
// To the next (+1) or previous (-1) hit; with none current, from the current page on.
Cmd find_step(State& s, int step);
void page_done(State& s, msg::Page_Done m);
// After the scale went from `from` (with the view `from_w` wide) to `shown_scale`: the
// offset that keeps the point of the page under `anchor` (from the view's corner) in place.
void keep_place(State& s, float from, float from_w, std::array<float, 2> anchor);
// The Custom rule at scale z, keeping the point under `anchor` in place.
void set_scale(State& s, float z, std::array<float, 2> anchor);
// The scroll offset kept inside the column.
void clamp_offset(State& s);
void toast_add(State& s, std::string text);

// A page number as typed: decimal (leading zeros too) or hexadecimal after 0x, spaces
// around it allowed; none for anything else.
std::optional<long> page_number(std::string_view typed);

// The selection and the page's contents (core/select.cpp).
struct Letters {
    bool ok = false;
    int from = 0, to = 0;  // the first and last selected letter of the page
};
Letters page_letters(const State& s, int page);
// Letter boxes merged into runs along their lines; empty boxes left out.
std::vector<Rect> merge_boxes(std::span<const Rect> boxes);
// The fields a reader fills in (no push buttons, signatures or read-only fields), as
// indices in reading order: top to bottom, left to right along a line.
std::vector<std::size_t> fields_in_order(std::span<const Field> fields);
// Fields filled in by typing (text, several lines, a password) take an editor over their place.
inline bool field_typed_in(Field_Kind k) {
    return k == Field_Kind::Text || k == Field_Kind::Multiline || k == Field_Kind::Password;
}
// The frame of a typed-in field's editor, in pixels at the scale `z` (x0, y0, x1, y1): over
// the field, at least 8 wide; for several lines at least 60 high from its top, for one line
// at least 30 high and centred on a field lower than that.
Rect field_editor_frame(const Field& f, float z);

// Reading places (core/places.cpp): the open document's place written under both its
// names; on opening, the place kept for it taken up.
void place_save(State& s);
void place_take(State& s);
// The opened document put first in the recent list (the file and the start page's).
void recent_note(State& s, const std::string& path);

// Thumbnails (core/thumbs.cpp).
inline constexpr int thumbs_max_in_flight = 2;
float thumb_w(float side_w);  // side_w - 64, held to 80 .. 220
Cmd thumbs_update(State& s, Msg& m);
Cmd thumbs_wanted(State& s);
// With the Pages tab shown, the current page's thumbnail brought into view when it is
// outside the rows the list shows.
Cmd thumbs_follow(State& s);
void thumbs_forget(State& s);
void thumb_work(veska::Job& job);
struct Thumb_Job {
    Doc_Ref doc;
    int page = 0;
    float width = 0, scale = 1;
    bool edited = false;
};
// The outline entry that stands for the page: the first on it, else the last before it.
int toc_current(std::span<const Outline_Entry> outline, int page);

// The pointer on pages, selection and copying (core/select.cpp).
int letter_at(const Page_Text& t, std::array<float, 2> at);
std::string_view letter(const Page_Text& t, int i);
void write_words(std::string& out, const Page_Text& t, int from, int to);
// The selected words; not ok when a page of the selection has no text yet.
struct Words {
    std::string text;
    bool ok = true;
};
Words selected_words(const State& s);
Cmd page_samples(State& s, int page, std::span<const veska::Pointer_Sample> samples);
Cmd copy_selected(State& s);
// The keyboard's caret moved by a step; false when the caret's page has no text to move in.
bool caret_move(State& s, msg::Caret_Move m);
// The caret on a page as bytes of its text, and the other end of the selection there (the
// caret again without one); nothing when the caret and its selection are elsewhere.
struct Page_Caret {
    std::int64_t caret = -1, anchor = -1;
};
Page_Caret page_caret(const State& s, int page);
Cmd copied(State& s, msg::Copied m);
struct Copy_Job {
    Doc_Ref doc;
    int first_page = 0, first_letter = 0, last_page = 0, last_letter = 0;
};
void copy_work(veska::Job& job);

// Marks and changes (core/marks.cpp).
inline constexpr std::uint32_t mark_yellow = 0xFFD54A, mark_blue = 0x7AB8F5, mark_red = 0xE5484D;
struct Mark_Colour {
    std::string_view name;
    std::uint32_t rgb;
};
inline constexpr Mark_Colour mark_colours[] = {
    {"Yellow", 0xFFD54A}, {"Green", 0x8BD17C}, {"Blue", 0x7AB8F5}, {"Pink", 0xF59AC0}, {"Red", 0xE5484D}};
// The mark under a point: a note first, else the first mark hit.
const Mark* mark_at(const State& s, int page, std::array<float, 2> at);
const Mark* mark_open(const State& s);
std::uint32_t mark_colour(Mark_Kind kind);
std::string hex_colour(std::uint32_t rgb);  // six lower-case digits of the low 24 bits
// The helper requests that mark the selected words: one a page, in page order.
std::vector<std::vector<std::string>> marks_on_selection(const State& s, Mark_Kind kind, std::string_view note);
// A change asked of the main helper, the page's marks (or fields) read back after it.
Cmd change_job(State& s, int page, std::vector<std::string> request, bool fields);
Cmd changed(State& s, msg::Changed m);
// Every page's marks asked for, for the Notes tab.
Cmd notes_list(State& s);
void notes_work(veska::Job& job);
struct Notes_Job {
    Doc_Ref doc;
};
inline constexpr std::string_view mark_names[] = {"Highlight", "Underline", "Struck through", "Squiggly underline",
                                                  "Note",      "Text",      "Drawing",        "Stamp",
                                                  "Mark"};
struct Change_Job {
    Doc_Ref doc;
    int page = 0;
    std::vector<std::string> request;
    bool fields = false;
};
void change_work(veska::Job& job);

// Form fields (core/marks.cpp): the text field under a click takes its editor; leaving it
// sends what was typed when it differs.
const Field* field_find(const State& s, int page, int id);
void field_focus(State& s, int page, const Field& f);
// The open editor's text: the field of several lines' document, else the line's.
std::string field_editor_text(const State& s, const Field& f);
// Form fields (core/forms.cpp): typing settled, a box reached by the keyboard, a check box
// or radio button turned, and the pages whose fields share a changed field's name drawn
// and read again.
Cmd forms_update(State& s, Msg& m);
Cmd field_toggle(State& s, int page, const Field& f);
// Whether item `item` of a choice field is picked: its value lists the picked items'
// indices joined by "," (a list field may have several).
bool item_picked(std::string_view value, std::size_t item);
// Item `item` of the open choice field picked; nothing when it is the one already picked.
Cmd choice_pick(State& s, int item);
void fields_shared_redraw(State& s, int page);
// A page drawn again: its picture and thumbnail.
void redraw(State& s, int page);
Cmd field_commit(State& s);
// The focused field's typed value when it differs from the stored one: the "set" request,
// the stored value updated (the change counted), the field kept focused.
std::vector<std::string> field_take(State& s);
// Marks (core/marks.cpp): the open mark's editor holds its note; closing it sends the
// note when it was changed.
void mark_show(State& s, int page, const Mark& mk);
Cmd mark_close(State& s);
// The open mark's note when it differs from the mark's: the "mark-set" request, the
// mark's note updated (the change counted), the mark kept open.
std::vector<std::string> mark_take(State& s);
// What save, print and sign jobs send first: the typed field value and the edited note.
Pending edits_take(State& s);

// Printing (core/print.cpp).
inline constexpr std::string_view sides_names[] = {"one", "long-edge", "short-edge"};
struct Page_List {
    std::string list;  // normalised: "1-3,5"
    std::string err;
};
// A typed page list checked against the page count.
Page_List print_range(std::string_view text, int count);
// The 0-based pages the dialog's choice prints, in order; the error of a bad list.
std::vector<int> print_list(const State& s, std::string* err = nullptr);
// The name of a paper size in points ("A4", "Letter", ...), turned or not; empty for none.
std::string paper_of(std::array<float, 2> size);
// A CUPS option line's default paper ("PageSize/Media Size: Letter *A4 Legal" gives A4).
std::string paper_choice(std::string_view lpoptions_output);
// The lp command for the dialog's choice, without the file; empty with `err` set.
std::vector<std::string> lp_argv(const State& s, std::string& err);
Cmd print_update(State& s, Msg& m);
struct Print_Job {
    Doc_Ref doc;
    std::string path;
    std::vector<std::string> argv;
    bool edited = false;
    Pending pending;
};
void printers_work(veska::Job& job);
void printer_settings_work(veska::Job& job);  // tanvo-settings on its printers, left running
inline constexpr int previews_max = 5;
inline constexpr float preview_w = 56;
// A preview's box for a page: 56 wide, as tall as the page's shape makes it, at most 112.
std::array<float, 2> preview_box(std::array<float, 2> page);
// The line under the previews: pages, copies, sheets of paper, and whether both sides.
std::string print_summary(std::size_t pages, int copies, int sides);
// The note under the size choice when the pages' paper isn't the printer's; empty for none.
std::string paper_note(const State& s, std::span<const int> to_print);
// Previews asked for the first pages to print that have none.
Cmd print_preview(State& s);
void print_pics_clear(State& s);
struct Preview_Job {
    Doc_Ref doc;
    int page = 0;
    float zoom = 1;
    bool edited = false;
};
void preview_work(veska::Job& job);
void print_work(veska::Job& job);

// Saving (core/save.cpp).
Cmd save_start(State& s, std::string dest, int then);
Cmd saved(State& s, msg::Saved m);
struct Save_Job {
    Doc_Ref doc;
    std::string dest;
    Pending pending;
    std::string expect_fp;  // the file at dest must still have this fingerprint ("" no check)
    int seq = 0;
};
void save_work(veska::Job& job);
enum class Over_Error : std::uint8_t { None, Folder, Space, Other };
// The bytes written over dest (its links followed, its mode kept) through a temporary
// beside it renamed into place: the old file or the new one whole, whatever happens.
Over_Error write_over(const std::string& dest, std::span<const std::uint8_t> bytes);
std::string over_message(Over_Error e, const std::string& dest);
// The Save As name: ".pdf" added when it doesn't end so (in any letter case).
std::string with_pdf(std::string path);

// The theme inside a page box (view/view.cpp): white paper and dark ink whatever the
// window's look, the window's accent kept.
veska::Theme paper_theme(const veska::Theme& window);

}  // namespace veska_documents
