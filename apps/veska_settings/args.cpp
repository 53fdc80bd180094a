/*
 * Keeps the program's arguments and turns their values into a starting page and row. args() is
 * empty until set_args runs, and a span taken earlier must not be used after another set_args.
 * Page names are tried against PANES before the aliases, and a row label can override the page's
 * row.
 */
#include <algorithm>

#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_settings {

namespace {

std::vector<std::string>& stored_args() {
    static std::vector<std::string> a;
    return a;
}

}  // namespace

void set_args(std::vector<std::string> a) {
    stored_args() = std::move(a);
}

std::span<const std::string> args() {
    return stored_args();
}

std::string arg_value(std::span<const std::string> a, std::string_view name) {
    std::string value;
    // Skips the program's own name. The last match wins: for `--page`, the arguments `--page a
    // --page=b` give b.
    for (std::size_t i = 1; i < a.size(); ++i) {
        std::string_view arg = a[i];
        if (arg == name) {
            if (i + 1 < a.size()) value = a[i + 1];
        } else if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
            value = arg.substr(name.size() + 1);
        }
    }
    return value;
}

std::string arg_value(std::string_view name) {
    return arg_value(args(), name);
}

Page pane_for_page(std::string_view page) {
    if (page.empty()) return {};
    for (std::size_t i = 0; i < PANES.size(); ++i)
        if (PANES[i].page == page) return {static_cast<Pane>(i), 0, true};
    for (const Page_Alias& a : PAGE_ALIASES)
        if (a.name == page) return {a.pane, a.row, true};
    return {};
}

int start_row(Pane pane, int page_row, std::string_view row_label) {
    std::string want = ostel::ucd::lower_case(ostel::ucd::trim_white_space(row_label));
    if (want.empty()) return page_row;
    // A label unknown to this pane leaves the page's row.
    for (const Setting_Row& r : SETTING_ROWS)
        if (r.pane == pane && ostel::ucd::lower_case(r.label) == want) return r.row;
    return page_row;
}

}  // namespace veska_settings
