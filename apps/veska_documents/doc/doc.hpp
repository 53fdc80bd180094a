// The open document and the jobs that read it through its helpers: opening, page pictures
// (spread over two drawers), a page's text, and the readers of the helper's answers. The
// readers take a hostile helper's bytes: they check every length before they read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/veska_documents/helper/helper.hpp"
#include "veska/picture/image.hpp"

namespace veska { struct Job; }

namespace veska_documents {

using Rect = std::array<float, 4>;  // x0, y0, x1, y1 in points from the page's top-left corner

inline constexpr int picture_side_max = 8192;

// One of the two helpers that only draw pages.
struct Drawer {
    Helper_Ref h;  // none when it could not be started
    std::string path;
    bool ready = false;   // the document is open in it (under its lock)
    bool failed = false;  // it could not open the document, or died; never used again
};

struct Outline_Entry {
    int depth = 0, page = -1;
    float y = 0;
    std::string title;
};

// The open document. Jobs hold it by reference; when it is given up its helpers are
// killed (jobs in flight then end at once) and the last holder frees it.
struct Doc {
    std::string path;
    std::string fp;                             // the file's fingerprint when it opened
    Helper_Ref helper;                          // the main helper: answers everything
    std::vector<std::array<float, 2>> pages;    // width and height in points, each at least 1
    std::string title, author;
    std::vector<Outline_Entry> outline;
    std::string password;                       // wiped when the document goes
    int signatures = 0;
    std::array<Drawer, 2> drawers;
    std::atomic<std::uint32_t> want_gen{0};
    std::atomic<int> want_lo{0}, want_hi{0};
    ~Doc();
};
using Doc_Ref = std::shared_ptr<Doc>;
// Edits typed but not yet sent (a field's value, an open note's text): requests a save,
// print or sign job sends first, in order.
using Pending = std::vector<std::vector<std::string>>;
void pending_send(Doc& doc, const Pending& pending);

// Kills the helpers of a document that stops being the open one.
void doc_retire(const Doc_Ref& d);

struct Page_Text {
    std::string text;
    std::vector<std::int32_t> at;  // byte offset where each letter starts
    std::vector<Rect> boxes;       // one per letter
};

struct Link {
    Rect rect{};
    int page = -1;  // an internal link's target page (unchecked); -1 for an address
    float y = 0;    // the target's distance from its page's top
    std::string uri;
};

struct Hit {
    int page = 0;
    Rect rect{};
};

enum class Mark_Kind : std::uint8_t { Highlight, Underline, Strike, Squiggly, Note, Freetext, Ink, Stamp, Other };
inline constexpr std::string_view mark_kinds[] = {"highlight", "underline", "strike", "squiggly", "note",
                                                  "freetext",  "ink",       "stamp",  "other"};
struct Mark {
    int page = 0;
    std::string id;
    Mark_Kind kind = Mark_Kind::Other;
    Rect rect{};
    std::uint32_t rgb = 0;
    std::string note, author;
};

enum class Field_Kind : std::uint8_t { Text, Multiline, Password, Check, Radio, Push, Combo, List, Signature, Other };
inline constexpr std::string_view field_kinds[] = {"text", "multiline", "password", "check",     "radio",
                                                   "push", "combo",     "list",     "signature", "other"};
struct Field {
    int id = 0;
    Field_Kind kind = Field_Kind::Other;
    Rect rect{};
    bool read_only = false;
    std::string value, name;
    int max_len = 0;
    std::vector<std::string> items;
};

// What a page holds besides its picture.
struct Page_Contents {
    Page_Text text;
    std::vector<Link> links;
    std::vector<Field> fields;
    std::vector<Mark> marks;
};

// ---- the readers ----

// A "render" answer as a picture of exactly width × height pixels; none for anything else.
std::optional<veska::Image> picture_of(std::span<const std::uint8_t> body, int width, int height);
// A "text" answer: letters and boxes, as many as both the count and the body hold.
Page_Text parse_text(std::span<const std::uint8_t> body);

std::vector<Link> parse_links(std::string_view body);
// "marks" lines of `page`, or with `with_page` "marks-all" lines that start with their page.
std::vector<Mark> parse_marks(std::string_view body, int page, bool with_page);
std::vector<Field> parse_fields(std::string_view body);
std::vector<Hit> parse_hits(std::string_view body);

// What the "open" answer says.
struct Open_Facts {
    std::vector<std::array<float, 2>> pages;
    std::string title, author;
    int signatures = 0;
};
Open_Facts parse_open(std::string_view body);
std::vector<Outline_Entry> parse_outline(std::string_view body, std::size_t pages);

// The picture size asked of the helper: no side above 8192, none below 1.
std::array<int, 2> capped_size(int width, int height);
// A piece of a page's picture that has no room in one: where it lies in the page's pixels.
struct Tile {
    int x = 0, y = 0;
    std::shared_ptr<veska::Image> img;
};
// A page whose picture is larger than this is drawn in pieces, up to this many bytes; one
// larger still is drawn smaller, within 8192 pixels.
inline constexpr std::uint64_t tiled_bytes_max = std::uint64_t{256} << 20;
// The pieces of a width × height picture, rows top to bottom, each x, y, width, height,
// none wider or taller than 8192: one piece when it fits.
std::vector<std::array<int, 4>> tile_grid(int width, int height);

// ---- the jobs (their messages are in core/state.hpp) ----

// Moves but never copies (its password with it); the password is wiped once written,
// and when the record goes.
struct Open_Job {
    std::string path;
    std::string password;
    Helper_Ref helper;
    std::uint64_t seq = 0;  // the opening it answers
    Open_Job(std::string p, std::string pw, Helper_Ref h, std::uint64_t n)
        : path(std::move(p)), password(std::move(pw)), helper(std::move(h)), seq(n) {}
    Open_Job(Open_Job&&) = default;
    Open_Job(const Open_Job&) = delete;
    ~Open_Job();
};
struct Page_Job {
    Doc_Ref doc;
    int page = 0, width = 0, height = 0;
    std::uint64_t key = 0;
    std::uint32_t gen = 0;
    bool edited = false;
};
struct More_Job {
    Doc_Ref doc;
    int page = 0;
};
struct Find_Job {
    Doc_Ref doc;
    std::string query;
    int seq = 0;
};

void open_work(veska::Job& job);
void page_work(veska::Job& job);
void more_work(veska::Job& job);
void find_work(veska::Job& job);

// One render on a drawer when one is usable (the preferred first, a free one before a
// busy one), on the main helper for an edited page or when no drawer is.
Answer page_render(Doc& d, int page, int x, int y, int width, int height, bool edited, int preferred, float scale);

}  // namespace veska_documents
