// The window's one menu, dropping from the "Menu" button, and the keyboard shortcuts every
// view pass registers anew from the state. Both only send messages.
#include <array>

#include <format>

#include "apps/veska_editor/view/view_parts.hpp"
#include "veska/input/input.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_editor {

namespace {

// Offers the editor's commands as key bindings and as one drop-down menu, both sending messages.
// shortcuts and main_menu read the state on each pass, so what they offer follows the active
// document, its mode and the open project. Messages about a document carry the id it had in that
// pass. Key names such as "Ctrl+S" are written in both functions, so a changed binding has to be
// changed twice. The constant below caps how many recent files the menu lists.
constexpr std::size_t recent_shown = 12;

}  // namespace

// Toggles such as F10 and F11 send the opposite of the state seen now, not a plain "flip". They
// stay right only because the bindings are made again after the state changes.
void shortcuts(State& s, veska::Ui_Of<Msg> ui) {
    veska::shortcut(ui, "F10", Msg{msg::More_Open{!s.more_open}});
    veska::shortcut(ui, "Ctrl+N", Msg{msg::New_Doc{}});
    veska::shortcut(ui, "Ctrl+O", Msg{msg::Open_Ask{}});
    veska::shortcut(ui, "Ctrl+Tab", Msg{msg::Tab_Step{1}});
    veska::shortcut(ui, "Ctrl+Shift+Tab", Msg{msg::Tab_Step{-1}});
    veska::shortcut(ui, "Ctrl+Page_Down", Msg{msg::Tab_Step{1}});
    veska::shortcut(ui, "Ctrl+Page_Up", Msg{msg::Tab_Step{-1}});
    veska::shortcut(ui, "Ctrl+=", Msg{msg::Text_Zoom{1}});
    veska::shortcut(ui, "Ctrl+-", Msg{msg::Text_Zoom{-1}});
    veska::shortcut(ui, "Ctrl+0", Msg{msg::Text_Zoom{0}});
    veska::shortcut(ui, "F11", Msg{msg::Focus_Toggle{!s.focus_on}});
    veska::shortcut(ui, "Ctrl+Q", Msg{msg::Close_Requested{}});
    // Escape gets one meaning per pass, and the find bar comes before focus mode. With both on,
    // the first press closes the bar; once find_open is false, a later pass binds Escape to
    // leaving focus.
    if (s.find_open)
        veska::shortcut(ui, "Escape", Msg{msg::Find_Close{}});
    else if (s.focus_on)
        veska::shortcut(ui, "Escape", Msg{msg::Focus_Toggle{false}});
    // Without an active document there's no id to send, so none of the bindings below are made.
    if (const Doc* d = doc_active(s)) {
        if (d->mode != Mode::Code) {
            veska::shortcut(ui, "Ctrl+F", Msg{msg::Find_Open{false}});
            veska::shortcut(ui, "Ctrl+H", Msg{msg::Find_Open{true}});
            // F3 and Shift+F3 don't depend on find_open, so they send a step even while the bar is
            // closed.
            veska::shortcut(ui, "F3", Msg{msg::Find_Step{false}});
            veska::shortcut(ui, "Shift+F3", Msg{msg::Find_Step{true}});
            if (d->mode == Mode::Markdown) veska::shortcut(ui, "Ctrl+Shift+C", Msg{msg::Copy_Formatted{d->id}});
        }
        veska::shortcut(ui, "Ctrl+S", Msg{msg::Save{d->id}});
        veska::shortcut(ui, "Ctrl+Shift+S", Msg{msg::Save_As{d->id}});
        veska::shortcut(ui, "Ctrl+W", Msg{msg::Tab_Close{d->id}});
    }
}

// When menu returns false nothing was opened, so the early return must skip the end call at the
// bottom. Item keys are identities, not positions: they don't follow the order on screen, but each
// must be unique within its menu.
void main_menu(State& s, veska::Ui& ui, veska::Node anchor) {
    if (!veska::menu(ui, anchor, s.more_open, box(msg::More_Open{false}),
                     {.min_width = 240, .key = 700, .button = true}))
        return;
    using I = veska::Icon;
    veska::menu_item(ui, "New", box(msg::New_Doc{}), {.shortcut = "Ctrl+N", .icon = I::File_Plus, .key = 1});
    veska::menu_item(ui, "Open\u2026", box(msg::Open_Ask{}), {.shortcut = "Ctrl+O", .icon = I::Folder_Open, .key = 2});
    // The empty test comes first, so submenu isn't called without recent files and no end is owed
    // for it.
    if (!s.recent.empty() && veska::submenu(ui, "Open Recent", {.min_width = 280, .key = 3})) {
        // The message carries the position in s.recent, not the path, so it is only right while
        // that list keeps its order. Keys run from 100 to 111 at most.
        for (std::size_t i = 0; i < s.recent.size() && i < recent_shown; ++i)
            veska::menu_item(ui, short_path(s.recent[i]), box(msg::Recent_Open{std::int64_t(i)}), {.key = 100 + i});
        veska::end(ui);
    }
    veska::menu_item(ui, "Open Folder\u2026", box(msg::Project_Ask{}), {.icon = I::Folder, .key = 30});
    // An empty root means no folder is open, so there's nothing to export or close.
    if (!s.project.root.empty()) {
        veska::menu_item(ui, "Export folder as one document\u2026", box(msg::Project_Export{}),
                         {.icon = I::External_Link, .key = 35});
        veska::menu_item(ui, std::format("Close \u201C{}\u201D", s.project.name), box(msg::Project_Close{}), {.key = 31});
    }
    veska::separator(ui, 4);
    // With no document the menu stops after the separator above.
    if (const Doc* d = doc_active(s)) {
        veska::menu_item(ui, "Save", box(msg::Save{d->id}), {.shortcut = "Ctrl+S", .icon = I::Save, .key = 5});
        veska::menu_item(ui, "Save As\u2026", box(msg::Save_As{d->id}), {.shortcut = "Ctrl+Shift+S", .key = 6});
        // A document without a path has no file to read again. While a save is running the item
        // stays visible but disabled, so a reload can't be started from here in the middle of it.
        if (!d->path.empty())
            veska::menu_item(ui, "Reload from disk", box(msg::Reload{d->id}), {.disabled = d->saving, .key = 7});
        // The same test guards the find bindings in shortcuts; the two have to agree.
        if (d->mode != Mode::Code) {
            veska::separator(ui, 8);
            veska::menu_item(ui, "Find", box(msg::Find_Open{false}), {.shortcut = "Ctrl+F", .icon = I::Search, .key = 12});
            veska::menu_item(ui, "Replace", box(msg::Find_Open{true}), {.shortcut = "Ctrl+H", .key = 13});
            veska::separator(ui, 16);
            veska::menu_item(ui, "Export as a web page\u2026", box(msg::Export_Ask{d->id, Export_Kind::Html}), {.key = 17});
            veska::menu_item(ui, "Export as PDF\u2026", box(msg::Export_Ask{d->id, Export_Kind::Pdf}), {.key = 18});
            veska::menu_item(ui, "Export as a Word document\u2026", box(msg::Export_Ask{d->id, Export_Kind::Docx}),
                             {.key = 19});
        }
        veska::menu_item(ui, "Save automatically", box(msg::Autosave_Toggle{}), {.checked = s.autosave, .key = 9});
        veska::menu_item(ui, "Check style", box(msg::Style_Toggle{}), {.checked = s.settings.style_check, .key = 20});
        // The setting is stored the other way round, as smart_off, so the check mark is its
        // negation.
        veska::menu_item(ui, "Smart quotes and dashes", box(msg::Smart_Toggle{}),
                         {.checked = !s.settings.smart_off, .key = 32});
        if (d->mode == Mode::Markdown) {
            veska::menu_item(ui, "Outline", box(msg::Outline_Toggle{}), {.checked = s.outline_shown, .key = 33});
            veska::menu_item(ui, "Link to a document\u2026", box(msg::Link_Ask{d->id, d->sel_to, false}),
                             {.icon = I::Link, .key = 34});
        }
        veska::menu_item(ui, s.focus_on ? "Leave focus" : "Focus", box(msg::Focus_Toggle{!s.focus_on}),
                         {.shortcut = "F11", .key = 14});
        veska::menu_item(ui, "Words for this sitting\u2026", box(msg::Session_Open{true}), {.icon = I::Gauge, .key = 36});
        if (veska::submenu(ui, "Focus width", {.min_width = 200, .key = 37})) {
            // The index is cast straight to Focus_Width, so WIDTH_NAMES must list the names in the
            // order of the enum's values, starting at zero. Reordering either alone would set a
            // different width from the one named.
            for (std::size_t i = 0; i < WIDTH_NAMES.size(); ++i)
                veska::menu_item(ui, WIDTH_NAMES[i], box(msg::Width_Set{Focus_Width(i)}),
                                 {.checked = s.settings.focus_width == Focus_Width(i), .key = 210 + i});
            veska::end(ui);
        }
        if (veska::submenu(ui, "Focus fades", {.min_width = 200, .key = 15})) {
            // Each label is paired with its value, so this order can change without touching the
            // enum. "Nothing" is the label for Focus_Fade::Off.
            constexpr std::array<std::pair<std::string_view, Focus_Fade>, 3> fades = {
                {{"Sentence", Focus_Fade::Sentence}, {"Paragraph", Focus_Fade::Paragraph}, {"Nothing", Focus_Fade::Off}}};
            for (std::size_t i = 0; i < fades.size(); ++i)
                veska::menu_item(ui, fades[i].first, box(msg::Fade_Set{fades[i].second}),
                                 {.checked = s.settings.focus_fade == fades[i].second, .key = 200 + i});
            veska::end(ui);
        }
        veska::separator(ui, 10);
        veska::menu_item(ui, "Close", box(msg::Tab_Close{d->id}), {.shortcut = "Ctrl+W", .icon = I::X, .key = 11});
    }
    veska::end(ui);
}

}  // namespace veska_editor
