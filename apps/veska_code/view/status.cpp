// The status bar at the foot of a window: where the active document is (or the problem
// under its caret), its problem counts or the language server's trouble, the caret's line
// and column, its indentation and language (each a button opening a menu of the choices)
// and its encoding; without a document, the project folder.
#include <algorithm>
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

veska::Button_Options small(std::uint64_t key) {
    return {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = key};
}

// Draws the button and, while `w.indent_menu` is set, its popover. The button sends the opposite
// of the current state, whereas closing the popover sends a plain false.
void indent_menu(veska::Ui& ui, Win& w, const Doc& d) {
    const std::string label =
        std::format("{}: {}", d.indent_spaces ? "Spaces" : "Tab Size", d.indent_width);
    veska::Node b = veska::button(ui, label, box(msg::Indent_Menu{w.id, !w.indent_menu}), small(3));
    if (!veska::popover(ui, b, w.indent_menu, box(msg::Indent_Menu{w.id, false}),
                        {.placement = veska::Placement::Above, .min_width = 180, .key = 4}))
        return;
    // Spaces take keys 1 to 3, the separator 10 and tabs 11 to 13, so the two rounds of the loop
    // don't clash.
    for (const bool spaces : {true, false}) {
        if (!spaces) veska::separator(ui, 10);
        std::uint64_t key = spaces ? 1 : 11;
        for (const std::int64_t width : {2, 4, 8}) {
            const std::string name = spaces ? std::format("Spaces: {}", width) : std::format("Tabs, {} wide", width);
            // The choice goes to the document by its id, not to the window. An entry is checked
            // only when both kind and width agree, so a width of 3 leaves all six unchecked.
            veska::menu_item(ui, name, box(msg::Indent_Set{d.id, spaces, width}),
                             {.checked = d.indent_spaces == spaces && d.indent_width == width, .radio = true,
                              .key = key++});
        }
    }
    veska::end(ui);
}

void lang_menu(veska::Ui& ui, Win& w, const Doc& d) {
    // The remainder keeps the index inside the table whatever value the language has.
    veska::Node b = veska::button(ui, LANG_NAMES[std::size_t(d.lang) % LANG_NAMES.size()],
                                  box(msg::Lang_Menu{w.id, !w.lang_menu}), small(5));
    if (!veska::popover(ui, b, w.lang_menu, box(msg::Lang_Menu{w.id, false}),
                        {.placement = veska::Placement::Above, .min_width = 180, .key = 6}))
        return;
    // An entry's position is turned straight into a `Lang`, so the names must stand in the order
    // of the enum's values.
    for (std::size_t i = 0; i < LANG_NAMES.size(); ++i)
        veska::menu_item(ui, LANG_NAMES[i], box(msg::Lang_Set{d.id, Lang(i)}),
                         {.checked = std::size_t(d.lang) == i, .radio = true, .key = i + 1});
    veska::end(ui);
}

}  // namespace

// Two errors and one note give "2 errors, 1 note": kinds with no problems are left out, and no
// problems at all give an empty string.
std::string problems_text(std::span<const codecore::Lsp_Diag> problems) {
    std::int64_t errors = 0, warnings = 0, notes = 0;
    // The conditional picks one of the counters itself, not a copy, so the increment lands in it.
    // Any severity other than error or warning counts as a note.
    for (const codecore::Lsp_Diag& p : problems)
        ++(p.severity == codecore::Lsp_Severity::Error     ? errors
           : p.severity == codecore::Lsp_Severity::Warning ? warnings
                                                           : notes);
    std::string out;
    auto part = [&](std::int64_t n, std::string_view one, std::string_view many) {
        if (n == 0) return;
        if (!out.empty()) out += ", ";
        out += std::format("{} {}", n, n == 1 ? one : many);
    };
    part(errors, "error", "errors");
    part(warnings, "warning", "warnings");
    part(notes, "note", "notes");
    return out;
}

// Turns a byte offset into a column counted from 1 in UTF-8 characters; a tab counts as one. In
// "é=1", where é takes two bytes, offset 3 lies after two characters and gives column 3. An offset
// outside the line is clamped to its nearest end.
std::int64_t caret_column(std::string_view line, std::int64_t off) {
    const std::size_t end = std::size_t(std::clamp<std::int64_t>(off, 0, std::int64_t(line.size())));
    std::int64_t chars = 0;
    for (std::size_t i = 0; i < end; ++chars) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // The leading bits of the first byte give the sequence's length, from 1 to 4 bytes; a byte
        // that can't start a sequence is taken as 1.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
        // A malformed sequence counts its first byte as one character.
        std::size_t k = 1;
        while (k < n && i + k < end && (static_cast<unsigned char>(line[i + k]) & 0xc0) == 0x80) ++k;
        // Steps over the whole sequence only if all its bytes were found before the offset;
        // otherwise it moves one byte. Either way it advances, so the loop ends.
        i += k == n ? n : 1;
    }
    return chars + 1;
}

std::string encoding_text(const textfile::Format& f) {
    using E = textfile::Encoding;
    // The byte order mark is mentioned only for UTF-8; the other three encodings are named without
    // looking at `f.bom`.
    const std::string_view name = f.encoding == E::UTF16LE       ? "UTF-16 LE"
                                  : f.encoding == E::UTF16BE     ? "UTF-16 BE"
                                  : f.encoding == E::Windows1252 ? "Windows-1252"
                                  : f.bom                        ? "UTF-8 with BOM"
                                                                 : "UTF-8";
    switch (f.ending) {
        case textfile::Line_Ending::CRLF: return std::format("{}, CRLF", name);
        case textfile::Line_Ending::CR: return std::format("{}, CR", name);
        case textfile::Line_Ending::LF: break;
    }
    // Reached for LF endings, which are spelled out only beside plain UTF-8. A UTF-16 LE file
    // reads "UTF-16 LE" with LF and "UTF-16 LE, CRLF" with CRLF.
    return name == "UTF-8" ? std::string("UTF-8 \u00b7 LF") : std::string(name);
}

// Returns the first problem in the list whose range holds the caret, not the most severe one, or
// null when there is none or the document is still loading. The pointer leads into the caller's
// span, so it is good only as long as that is.
const codecore::Lsp_Diag* problem_at(const Doc& d, std::span<const codecore::Lsp_Diag> problems) {
    if (d.loading || problems.empty()) return nullptr;
    const std::vector<std::string_view> lines = doc_lines(d);
    // A negative offset is raised to 0 before the cast, which would otherwise turn it into a huge
    // position.
    const codecore::Doc_Pos caret{int(d.caret.block), std::size_t(std::max<std::int64_t>(d.caret.off, 0))};
    // Also true for equal positions, so both ends of a range count: a problem at 4 to 7 is found
    // with the caret at 4 or at 7, but not at 8.
    auto before = [](codecore::Doc_Pos a, codecore::Doc_Pos b) {
        return a.block < b.block || (a.block == b.block && a.off <= b.off);
    };
    for (const codecore::Lsp_Diag& p : problems) {
        const auto [from, to] = codecore::lsp_mark_range(lines, p.range);
        if (before(from, caret) && before(caret, to)) return &p;
    }
    return nullptr;
}

// Draws the bar from left to right and may stop early, with no document or with one still loading.
// Each way out has to close the bar's container first.
void status_bar(veska::Ui& ui, Win& w) {
    const veska::Theme& th = ui.tree.theme;
    using veska::Text_Role;
    veska::separator(ui, 7500);
    const veska::Node bar = veska::container(ui,
                                             {.axis = veska::Axis::Row,
                                              .gap = veska::Space_Token::sm,
                                              .padding = veska::Space{4.0f},
                                              .align = veska::Align::Center},
                                             7501);
    // A reader's "where am I" reads it as the window's status bar.
    if (veska::Node_Data* bd = veska::node_get(ui.tree, bar)) bd->access.role = veska::Role::Status;
    veska::set_name(ui.tree, bar, "Status");
    Doc* d = doc_active(w);
    if (!d) {
        veska::text(ui, short_path(w.folder), {.role = Text_Role::Caption, .muted = true, .key = 1});
        veska::end(ui);
        return;
    }
    const std::span<const codecore::Lsp_Diag> problems = doc_problems(w, *d);
    // A problem under the caret takes the place of the path. Anything less than an error gets the
    // warning icon and colour, notes included.
    if (const codecore::Lsp_Diag* p = problem_at(*d, problems)) {
        const bool error = p->severity == codecore::Lsp_Severity::Error;
        veska::icon(ui, error ? veska::Icon::Circle_Alert : veska::Icon::Triangle_Alert,
                    {.size = 14, .color = error ? th.color.danger : th.color.warning, .key = 10});
        // Keeps the first line of the message; without a line break `find` gives npos and the
        // whole message is taken.
        const std::string_view message = std::string_view(p->message).substr(0, p->message.find('\n'));
        veska::text(ui, message,
                    {.role = Text_Role::Caption, .nowrap = true, .ellipsis = veska::Ellipsis::End, .flex = 1, .key = 11});
    } else {
        // A document without a path, not yet saved to a file, shows its name instead.
        const std::string place = short_path(d->path.empty() ? d->name : std::string(rel_path(w.folder, d->path)));
        veska::text(ui, place,
                    {.role = Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::Middle,
                     .flex = 1,
                     .key = 1});
    }
    // The bar of a loading document ends here, so the problem counts, caret position, menus and
    // encoding are not drawn for it.
    if (d->loading) {
        veska::end(ui);
        return;
    }
    // For an Odin document the language server's trouble replaces the problem counts, with the
    // details in the tooltip.
    if (d->lang == Lang::Odin && !w.ols.status.empty()) {
        veska::tooltip(ui,
                       veska::text(ui, "Odin help stopped",
                                   {.role = Text_Role::Caption, .color = th.color.warning, .key = 12}),
                       w.ols.status);
    } else if (!problems.empty()) {
        // One error is enough to give the button the error icon and colour; warnings and notes
        // alone get the warning ones.
        const bool errors = std::ranges::any_of(
            problems, [](const codecore::Lsp_Diag& p) { return p.severity == codecore::Lsp_Severity::Error; });
        veska::Button_Options o = small(13);
        o.icon = errors ? veska::Icon::Circle_Alert : veska::Icon::Triangle_Alert;
        const veska::Node b = veska::button(ui, problems_text(problems), box(msg::Problem_Step{w.id, 1}), o);
        veska::button_options(ui, b, {.icon_color = errors ? th.color.danger : th.color.warning});
        veska::tooltip(ui, b, "Go to the next one (F8; Shift+F8 the one before)");
    }
    // The block index serves as the line number, counted from 0. It is checked against the text
    // before use, and a caret outside it gets column 1.
    const std::int64_t line = d->caret.block;
    const std::int64_t column =
        line >= 0 && line < std::int64_t(d->text.blocks.size())
            ? caret_column(d->text.blocks[std::size_t(line)].text, d->caret.off)
            : 1;
    // A caret in block 300 at offset 4 of an ASCII line reads "Ln 301, Col 5"; the column already
    // counts from 1.
    veska::text(ui, std::format("Ln {}, Col {}", line + 1, column),
                {.role = Text_Role::Caption, .tabular = true, .key = 2});
    indent_menu(ui, w, *d);
    lang_menu(ui, w, *d);
    veska::text(ui, encoding_text(d->format), {.role = Text_Role::Caption, .muted = true, .key = 7});
    veska::end(ui);
}

}  // namespace veska_code
