// The keyboard shortcut sheet: what the window, the editor and the tree do with keys.
#include <array>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

// Holds the shortcut texts as constant tables, grouped into titled sections, and draws them as a
// scrolling sheet. The tables bind no keys: they are display text, and menu_rows writes many of
// the same shortcuts out again, so a changed key has to be changed in both. shortcut_sheet hands
// the same sections to other code, and help_sheet walks them in array order while w.help_open is
// set.
constexpr Shortcut_Row files_rows[] = {
    {"Ctrl+P", "Go to a file (\":42\" after its name for a line)"},
    {"Ctrl+N", "New file"},
    {"Ctrl+O", "Open a file"},
    {"Ctrl+Shift+O", "Open a folder"},
    {"Ctrl+S", "Save"},
    {"Ctrl+Shift+S", "Save as"},
    {"Ctrl+Alt+S", "Save all"},
    {"Ctrl+W", "Close the tab"},
    {"Ctrl+Q", "Close the window"},
    {"F2", "Rename the file (or what's picked in the tree)"},
    {"Ctrl+Shift+T", "Reopen the tab closed last"},
    {"Ctrl+Page Down / Up", "Next and previous tab"},
};
constexpr Shortcut_Row editing_rows[] = {
    {"Ctrl+Z / Ctrl+Shift+Z", "Undo and redo"},
    {"Ctrl+F / Ctrl+H", "Find and replace in the file"},
    {"Ctrl+G", "Go to a line"},
    {"Ctrl+Space", "Suggest what could go here"},
    {"Ctrl+/", "Comment or uncomment the lines"},
    {"Alt+Up / Down", "Move the lines up or down"},
    {"Tab / Shift+Tab", "Indent and unindent"},
    {"Shift+Alt+F", "Format the file"},
};
constexpr Shortcut_Row code_rows[] = {
    {"F12, Ctrl+click", "Go to where it's defined"},
    {"Alt+Left / Right", "Back and forward from there"},
    {"F8 / Shift+F8", "Next and previous problem"},
};
// Ctrl+P is listed here and in files_rows, so the key text does not identify a single row across
// the sections.
constexpr Shortcut_Row project_rows[] = {
    {"Ctrl+Shift+F", "Search the project"},
    {"Ctrl+P", "Go to a file of the project"},
    {"Ctrl+Shift+H", "Replace in the project"},
    {"Ctrl+Shift+E", "The files, with the keyboard"},
    {"Ctrl+B", "Show or hide the sidebar"},
};
constexpr Shortcut_Row view_rows[] = {
    {"Ctrl+K, Ctrl+Shift+P", "Commands: everything the menus do, by name"},
    {"Ctrl+= / Ctrl+-", "Bigger and smaller text"},
    {"Ctrl+0", "Text size as it was"},
    {"F10", "The menu bar"},
    {"F1", "These shortcuts"},
};
// The order here is the order on the sheet. The size is written out, so a sixth section will not
// compile until the 5 is raised.
constexpr std::array<Shortcut_Section, 5> sections = {{{"Files", files_rows},
                                                       {"Editing", editing_rows},
                                                       {"Code", code_rows},
                                                       {"Project", project_rows},
                                                       {"View", view_rows}}};

}  // namespace

// The span views an array with static storage, so callers may keep it for as long as the program
// runs.
std::span<const Shortcut_Section> shortcut_sheet() {
    return sections;
}

void help_sheet(veska::Ui& ui, Win& w) {
    const veska::Msg_Box close = veska::box_msg(Msg{msg::Help_Close{w.id}});
    if (!veska::dialog(ui, w.help_open, close, "Keyboard Shortcuts",
                       {.width = 560, .dismiss_outside = false, .key = 9109}))
        return;
    veska::scroll(ui, {.gap = veska::Space{0.0f}, .height = 440}, 1);
    // Each section gets a block of 100 keys: the title at 1, rows from 10, the spacer at 99. Files
    // (s = 0) has 12 rows with keys 10 to 21, and Code (s = 2) uses 201, 210 to 212 and 299. A
    // section can hold 89 rows before a row's key meets the spacer's.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        veska::text(ui, sections[s].title, {.weight = veska::Font_Weight::Semibold, .key = 100 * s + 1});
        for (std::size_t j = 0; j < sections[s].rows.size(); ++j) {
            const Shortcut_Row& r = sections[s].rows[j];
            veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::md, .padding = veska::Space{2.0f}},
                             10 + 100 * s + j);
            // Every row is its own container, so the fixed width is what lines up the descriptions
            // from row to row.
            veska::text(ui, r.keys, {.mono = true, .width = 190, .key = 1});
            veska::text(ui, r.what, {.flex = 1, .key = 2});
            veska::end(ui);
        }
        veska::spacer(ui, 8, 100 * s + 99);
    }
    veska::end(ui);
    // This row sits outside the scroll, so Close stays in view wherever the list is scrolled to.
    veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::End}, 2);
    veska::button(ui, "Close", close, {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
