// The helper's state and its requests. One document is open at a time; every request gets
// exactly one answer. The request procedures are grouped by what they touch: document.cpp
// (opening and the read-only queries), forms.cpp (form fields, marks, saving), signing.cpp
// (preparing a signature and checking signatures).
#pragma once

#include <poppler.h>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/pdfhelper/wire.hpp"

namespace pdfhelper {

struct Session {
    PopplerDocument* doc = nullptr;
    // How far each page is turned, read from the document when first asked.
    std::optional<std::vector<int>> turns;
};

struct Reply {
    Status status = Status::Ok;
    std::string body;
    // Bytes sent after `body`, kept alive by `tail_owner` until then (a rendered region).
    std::shared_ptr<const void> tail_owner;
    std::span<const std::uint8_t> tail;
};

// A failure with the text as its body (poppler's message, or one of the helper's own).
Reply failed(Status status, std::string_view message = {});

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using Page_Ptr = std::unique_ptr<PopplerPage, Unref>;

// The page at `index`, or null.
Page_Ptr page_at(const Session& s, int index);
// The displayed page's height in points, for turning poppler's bottom-up boxes over.
double page_height(PopplerPage* page);
// Poppler's rectangle (origin bottom-left) as left, top, right, bottom from the top.
void append_box(std::string& out, const PopplerRectangle& r, double height);
// The page's turn (0, 90, 180, 270), as the document's page tree says.
int page_turn(Session& s, int index);
// poppler's form field boxes sit on the page unturned (unlike its link and mark boxes): the
// box as it shows on a page turned by `turn`.
PopplerRectangle turned_area(const PopplerRectangle& area, PopplerPage* page, int turn);
// A request box (top-left points) as poppler's rectangle on a page of that height.
PopplerRectangle poppler_rect(const Box& box, double height);

// The document saved with its changes, as bytes; the error is poppler's message.
std::expected<std::string, std::string> saved_bytes(PopplerDocument* doc);

// Opens `path` (absolute); the password, when given, may be empty.
Reply req_open(Session& s, Request& r);
Reply req_render(Session& s, const Request& r, PopplerPage* page);
Reply req_text(Session& s, const Request& r, PopplerPage* page);
Reply req_find(Session& s, const Request& r);
Reply req_outline(Session& s, const Request& r);
Reply req_links(Session& s, const Request& r, PopplerPage* page);
Reply req_printable(Session& s, const Request& r);

Reply req_fields(Session& s, const Request& r, PopplerPage* page);
Reply req_set(Session& s, const Request& r);
Reply req_save(Session& s, const Request& r);
Reply req_marks(Session& s, const Request& r, PopplerPage* page);
Reply req_marks_all(Session& s, const Request& r);
Reply req_mark(Session& s, const Request& r, PopplerPage* page);
Reply req_mark_change(Session& s, const Request& r, PopplerPage* page);
Reply req_stamp(Session& s, const Request& r, PopplerPage* page);

Reply req_nss(Session& s, const Request& r);
Reply req_sign(Session& s, const Request& r, PopplerPage* page);
Reply req_signatures(Session& s, const Request& r);

// One request, checked and answered.
Reply handle(Session& s, Request& r);
// Reads requests from standard input until it ends, answering each on standard output.
int serve();
// The diagnostic probe of one file, printed to standard output; the exit status.
int probe(const char* path);

}  // namespace pdfhelper
