#include "apps/veska_books/reader/reader.hpp"

#include <algorithm>

namespace veska_books {

namespace {
// Layout's sums meet at fractions of a pixel.
constexpr float slack = 0.5f;
}  // namespace

float page_after(const std::vector<Line_Span>& lines, float y, float h) {
    for (const Line_Span& l : lines) {
        if (l.bottom <= y + h + slack) continue;  // wholly on this page
        if (l.top > y + slack) return l.top;
        return y + h;  // taller than the page, begun on it or above
    }
    return y;
}

float page_before(const std::vector<Line_Span>& lines, float y, float h) {
    for (const Line_Span& l : lines) {
        if (l.top < y - h - slack) continue;
        if (l.top < y - slack) return l.top;
        break;
    }
    return y - h;
}

}  // namespace veska_books
