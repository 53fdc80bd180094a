// Which letters of a page the selection holds, letter boxes merged into line runs, and the
// form fields of a page in reading order.
#include <algorithm>
#include <cmath>

#include "apps/veska_documents/core/state.hpp"

namespace veska_documents {

Letters page_letters(const State& s, int page) {
    if (!s.selecting) return {};
    // The earlier point starts the selection, the anchor on a tie.
    std::array<int, 2> start{s.anchor_page, s.anchor_letter}, finish{s.end_page, s.end_letter};
    if (finish < start) std::swap(start, finish);
    if (page < start[0] || page > finish[0]) return {};
    const auto c = s.contents.find(page);
    if (c == s.contents.end() || !c->second) return {};
    const int n = static_cast<int>(c->second->text.boxes.size());
    if (n <= 0) return {};
    const int from = std::min(page == start[0] && start[1] > 0 ? start[1] : 0, n - 1);
    const int to = std::clamp(page == finish[0] ? finish[1] : n - 1, 0, n - 1);
    if (to < from) return {};
    return {true, from, to};
}

std::vector<Rect> merge_boxes(std::span<const Rect> boxes) {
    std::vector<Rect> out;
    for (const Rect& b : boxes) {
        if (!(b[2] > b[0]) || !(b[3] > b[1])) continue;
        if (!out.empty()) {
            Rect& o = out.back();
            const bool same_line = o[3] > b[1] && b[3] > o[1];
            if (same_line && b[0] >= o[0] - 1 && b[0] <= o[2] + 8) {
                o = {std::min(o[0], b[0]), std::min(o[1], b[1]), std::max(o[2], b[2]), std::max(o[3], b[3])};
                continue;
            }
        }
        out.push_back(b);
    }
    return out;
}

std::vector<std::size_t> fields_in_order(std::span<const Field> fields) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        if (f.read_only) continue;
        switch (f.kind) {
            case Field_Kind::Text:
            case Field_Kind::Multiline:
            case Field_Kind::Password:
            case Field_Kind::Check:
            case Field_Kind::Radio:
            case Field_Kind::Combo:
            case Field_Kind::List: order.push_back(i); break;
            default: break;
        }
    }
    // Tops within 2 points of each other make one line. An insertion sort, as the rule is
    // no strict order (a slanting run of fields chains lines together).
    const auto before = [&](std::size_t a, std::size_t b) {
        const Rect &ra = fields[a].rect, &rb = fields[b].rect;
        if (ra[1] < rb[1] - 2) return true;
        return std::abs(ra[1] - rb[1]) <= 2 && ra[0] < rb[0];
    };
    for (std::size_t i = 1; i < order.size(); ++i)
        for (std::size_t j = i; j > 0 && before(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    return order;
}

}  // namespace veska_documents
