// A one-page PDF for tests of programs that read documents: a page of w × h points drawn
// by `content` (a content stream) with `resources` (a resource dictionary, as for a font).
#pragma once

#include <format>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

inline std::string one_page_pdf(int w, int h, std::string_view content, std::string_view resources = "<< >>") {
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents 4 0 R /Resources {} >>", w, h,
                    resources),
        std::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",  // 5 0 R, for a text's resources
    };
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        at.push_back(out.size());
        out += std::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t xref = out.size();
    out += std::format("xref\n0 {}\n0000000000 65535 f \n", at.size() + 1);
    for (std::size_t a : at) out += std::format("{:010} 00000 n \n", a);
    out += std::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", at.size() + 1, xref);
    return out;
}

}  // namespace testkit
