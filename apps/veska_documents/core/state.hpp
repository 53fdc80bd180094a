// The viewer's state and messages, and the procedures the update step and the view share.
// Everything here lives on the loop thread; jobs get what they need and answer with one
// message.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/veska_documents/doc/doc.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_documents {

inline constexpr std::string_view app_name = "Documents";
inline constexpr std::string_view app_id = "tanvo-documents";

enum class Zoom_Set : std::uint8_t { Fit_Width, Fit_Page, Custom };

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
    float factor = 1;  // anchored at the top centre of the view
};
struct Zoom_Rule {
    Zoom_Set rule = Zoom_Set::Fit_Width;
};
struct Scroll_Keys {
    float pages = 0;  // views to scroll by (+ down)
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
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Opened, msg::Page_Done, msg::More_Done, msg::Found, msg::Window_Changed, msg::Appearance_Changed,
                 msg::Ask_Close, msg::Pick, msg::Picked, msg::Password_Try, msg::Password_Cancel, msg::Wheel,
                 msg::Zoom_Step, msg::Zoom_Rule, msg::Scroll_Keys, msg::Toast_Done, msg::View_Moved, msg::Find_Open,
                 msg::Find_Close, msg::Find_Run, msg::Find_Step, msg::Go_Open, msg::Go_Close, msg::Go_Do, msg::Go_Top, msg::Go_End>;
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
inline constexpr float landing = 14;  // a jump's point lands this far below the view's top
inline constexpr float scale_min = 0.1f, scale_max = 8;
inline constexpr int renders_max = 3;
inline constexpr int keep_around = 4;                             // pages kept beyond the wanted ones
inline constexpr std::uint64_t cache_cap = std::uint64_t{512} << 20;  // bytes of page pictures held

// ---- state ----

struct State {
    Doc_Ref doc;
    std::string opening;   // the path whose open job runs
    Helper_Ref opening_helper;  // its helper, killed when another opening replaces it
    std::uint64_t open_seq = 0;   // the number of the latest opening; answers of others are stale
    std::string open_err;  // the last opening's failure, on the start page
    Helper_Ref locked_helper;
    std::string locked_path;
    bool password_wrong = false;
    veska::Text password;  // secret
    // The column.
    Zoom_Set zoom = Zoom_Set::Fit_Width;
    float scale = 1, shown_scale = 1;
    float view_w = 200, view_h = 200;
    float pixel_scale = 0;
    std::map<std::uint64_t, std::shared_ptr<veska::Image>> pictures;  // by key
    std::map<int, std::uint64_t> shown;                               // page → key of its picture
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
    // The window.
    std::array<float, 2> window{1000, 760};
    float ui_scale = 1;
    // Look and toasts.
    veska::Theme theme;
    std::string appearance_path;
    std::vector<Toast> toasts;
    std::int64_t toast_seq = 0;
    bool reader_stopped = false;  // the helper's end was told for this document
    std::string title = std::string(app_name);
    State();
};

// ---- the program (core/) ----

// The document named on the command line: a path or a file: URI, made absolute.
std::string first_argument(std::span<const std::string> args);
std::string percent_decoded(std::string_view s);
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

// Layout and demand (core/layout.cpp).
std::array<int, 2> picture_size(std::array<float, 2> page, float z, float s);
std::uint64_t picture_key(int page, std::uint16_t edits, int pw);
// Tops of every page in the column (layout units, padding included) and the total height.
std::vector<float> page_tops(std::span<const std::array<float, 2>> pages, float z, float s);
int page_at(std::span<const float> tops, float y);
float content_width(std::span<const std::array<float, 2>> pages, float z, float viewport_w);
void lay_out(State& s);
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

// The theme inside a page box (view/view.cpp): white paper and dark ink whatever the
// window's look, the window's accent kept.
veska::Theme paper_theme(const veska::Theme& window);

}  // namespace veska_documents
