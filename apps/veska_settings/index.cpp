// `--index`: every pane and every searchable row, one per line, for the shell's launcher.
#include "apps/settingsindex/settingsindex.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

std::string_view icon_name(veska::Icon icon) {
    using veska::Icon;
    switch (icon) {
        case Icon::Palette:
            return "Palette";
        case Icon::Panel_Left:
            return "Panel_Left";
        case Icon::Eye:
            return "Eye";
        case Icon::Monitor:
            return "Monitor";
        case Icon::Layout_Grid:
            return "Layout_Grid";
        case Icon::Terminal:
            return "Terminal";
        case Icon::Bell:
            return "Bell";
        case Icon::Volume_2:
            return "Volume_2";
        case Icon::Mic:
            return "Mic";
        case Icon::Wifi:
            return "Wifi";
        case Icon::Mouse:
            return "Mouse";
        case Icon::Battery:
            return "Battery";
        case Icon::App_Window:
            return "App_Window";
        case Icon::Shield:
            return "Shield";
        case Icon::User:
            return "User";
        case Icon::Info:
            return "Info";
        case Icon::Download:
            return "Download";
        case Icon::Undo_2:
            return "Undo_2";
        case Icon::Hard_Drive:
            return "Hard_Drive";
        case Icon::Circle_Dot:
            return "Circle_Dot";
        default:
            return "None";
    }
}

}  // namespace

std::string index_text() {
    using settingsindex::write_field;
    std::string out = "tanvo-settings index 1\n";
    out.reserve(32 << 10);
    for (std::string_view group : PANE_GROUPS)
        for (const Pane_Info& p : PANES) {
            if (p.group != group) continue;
            out += "pane";
            for (std::string_view f : {p.page, p.title, p.group, icon_name(p.icon), p.blurb}) write_field(out, f);
            out.push_back('\n');
        }
    for (const Setting_Row& r : SETTING_ROWS) {
        out += "setting";
        for (std::string_view f : {pane_info(r.pane).page, r.label, r.section, r.keywords}) write_field(out, f);
        out.push_back('\n');
    }
    return out;
}

}  // namespace veska_settings
