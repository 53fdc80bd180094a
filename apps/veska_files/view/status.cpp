// The status line under the listing: counts and the selection, why a folder shows
// nothing, the state of a search, a spinner while something loads, and the free space.
#include <format>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {
// Works out the status line in two steps: status_words picks the text, the spinner and the free
// space from the state without touching the toolkit, and status_bar draws the result. The text
// comes from a chain in which the first case that fits wins, so the order of the cases is what
// decides between an error, an empty filter result and an empty folder.
std::string_view trimmed(std::string_view t) {
    return ostel::ucd::trim_white_space(t);
}
const char* plural(std::size_t n) {
    return n == 1 ? "" : "s";
}
}  // namespace

Status_Words status_words(const State& s) {
    const Window& w = *s.win;
    Status_Words out;
    const std::size_t n = w.rows.size();
    const bool search = w.path == "search://";
    if (search) {
        const std::string where = where_label(s, w.search_root);
        // A search text of nothing but white space counts as not typed.
        if (trimmed(veska::text_view(w.search_text)).empty())
            out.text = std::format("Type to search under {}", where);
        else if (w.searching)
            out.text = std::format("Searching under {}…", where);
        else if (n > 0) {
            out.text = std::format("{} result{} under {}", n, plural(n), where);
            if (w.search_truncated) out.text += " · showing the first ones found";
        } else
            out.text = std::format("Nothing found under {}", where);
    } else if (!w.err.empty()) {
        out.text = w.err;
        out.danger = true;
    } else if (n == 0 && !trimmed(veska::text_view(w.filter)).empty()) {
        out.text = "No items match the filter";
    } else if (n == 0 && !w.loading) {
        out.text = "This folder is empty";
    } else if (w.selection.rows.empty()) {
        out.text = std::format("{} item{}", n, plural(n));
    } else {
        out.text = std::format("{} of {} selected", w.selection.rows.size(), n);
    }
    // The drive and mount jobs belong to the whole app, so they turn the spinner in whichever
    // folder the window shows; a running search counts just on the search page.
    out.spinner = w.loading || s.drive_jobs >= 1 || s.mount_jobs >= 1 || (search && w.searching);
    if (w.has_free) out.free = size_round(w.free) + " free";  // as the sidebar rounds it
    return out;
}

void status_bar(State& s, veska::Ui& ui) {
    if (s.win->path.starts_with("usage://")) return;
    const Status_Words st = status_words(s);
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui, {.gap = veska::Space_Token::md, .padding = veska::Space_Token::sm, .align = veska::Align::Center},
               0x57A7'0000ull);
    veska::text(ui, st.text,
                {.role = veska::Text_Role::Label,
                 .color = st.danger ? th.color.danger : veska::Color{},
                 .muted = !st.danger,
                 .nowrap = true,
                 .key = 1});
    if (st.spinner) veska::spinner(ui, 14, "Loading", 2);
    veska::spacer(ui, 0, 3);
    if (!st.free.empty())
        veska::text(ui, st.free, {.role = veska::Text_Role::Label, .muted = true, .nowrap = true, .key = 4});
    veska::end(ui);
}

}  // namespace veska_files
