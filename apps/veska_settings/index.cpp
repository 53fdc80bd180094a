// `--index`: every pane and every searchable row, one per line, for the shell's launcher.
#include "apps/settingsindex/settingsindex.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/paint/icon_names.hpp"

namespace veska_settings {

std::string index_text() {
    using settingsindex::write_field;
    // The first line names the format and its number; the records follow it.
    std::string out = "tanvo-settings index 1\n";
    out.reserve(32 << 10);
    // Panes come out in the order of PANE_GROUPS, then of PANES within a group; a pane whose group
    // is not listed there gets no line.
    for (std::string_view group : PANE_GROUPS)
        for (const Pane_Info& p : PANES) {
            if (p.group != group) continue;
            out += "pane";
            for (std::string_view f : {p.page, p.title, p.group, veska::icon_name(p.icon), p.blurb})
                write_field(out, f);
            out.push_back('\n');
        }
    for (const Setting_Row& r : SETTING_ROWS) {
        out += "setting";
        // The first field is the page of the row's pane, the same value that opens that pane's own
        // line.
        for (std::string_view f : {pane_info(r.pane).page, r.label, r.section, r.keywords}) write_field(out, f);
        out.push_back('\n');
    }
    return out;
}

}  // namespace veska_settings
