// Adds an empty signature to a saved document as an incremental update: a signature field
// on a page with its appearance, and a signature dictionary whose /Contents is a reserved
// run of zeros and whose /ByteRange covers everything else. The signer fills the run.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "apps/pdfhelper/wire.hpp"

namespace pdfhelper {

struct Signature_Field {
    int page = 0;                      // index in the page tree
    Box box;                           // where on the page as it shows (turned), in top-left points
    std::array<double, 4> crop{};      // the page's crop box in its user space: x1, y1, x2, y2
    std::string name;                  // the field's partial name
    std::string signer, reason, when;  // /Name, /Reason (UTF-8; empty: none) and /M (a PDF date)
    std::string appearance;            // a PDF whose first page becomes the field's appearance
    double width = 0, height = 0;      // that page's size in points: the box's
};

struct Prepared_File {
    std::string bytes;
    std::array<std::int64_t, 4> range{};  // start and length of the two signed parts
    int turn = 0;                         // the page's turn
};

std::expected<Prepared_File, std::string> add_signature_field(std::string_view base, const Signature_Field& field);

}  // namespace pdfhelper
