// The look of a signature field, drawn with cairo into a one-page PDF: a white box with a
// thin grey border, the "Signed by" lines small on the left, and on the right the signer's
// name large, or their picture in its place.
#pragma once

#include <cairo.h>

#include <expected>
#include <string>
#include <string_view>

#include "apps/pdfhelper/wire.hpp"

namespace pdfhelper {

// A cairo stream writer (cairo_write_func_t) that appends to the std::string `closure` points to.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length);

struct Signature_Look {
    double width = 0, height = 0;  // points
    std::string_view left;         // lines separated by LF
    std::string_view name;
    const Picture* picture = nullptr;  // drawn instead of the name
};

std::expected<std::string, std::string> draw_signature_look(const Signature_Look& look);

}  // namespace pdfhelper
