// The processes page: the search field and End task over the table of applications and
// background processes, with the machine's totals in its column headers, the row menu and
// the force-quit question.
#include <algorithm>

#include "apps/veska_tasks/format/format.hpp"
#include "apps/veska_tasks/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_tasks {

namespace {

using veska::Align;
using veska::Icon;
using veska::Justify;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// For widgets whose message is fixed when the view is built, such as buttons and menu items.
// Events that bring a value go through the functions below, handed over with handler_fn.
veska::Msg_Box box(Msg m) { return veska::box_msg(std::move(m)); }

// The event's text is dropped: the search field is given a pointer to s.query, so the message
// tells merely that the query changed. Cancelling the field sends the same message.
Msg query_changed(const veska::Ev<std::string_view>&) { return msg::Query_Changed{}; }
// The table gets one row for each entry of s.model.lines, headings included, so the value counts
// lines, not groups or processes.
Msg selected(const veska::Ev<std::int64_t>& ev) { return msg::Select{int(ev.value)}; }
Msg activated(const veska::Ev<std::int64_t>& ev) { return msg::Activate{int(ev.value)}; }
Msg menu_asked(const veska::Ev<std::int64_t>& ev) { return msg::Row_Menu{int(ev.value)}; }
Msg sorted(const veska::Ev<std::int64_t>& ev) { return msg::Sort_By{int(ev.value)}; }
// Unlike a header click, which leaves the second field at its default, the submenu passes false:
// there the direction has entries of its own, which send Sort_Dir.
Msg sort_chosen(const veska::Ev<std::int64_t>& ev) { return msg::Sort_By{int(ev.value), false}; }
// True means descending here, as in the submenu's on_descending, while the model keeps the
// opposite sense in sort_asc.
Msg direction_chosen(const veska::Ev<bool>& ev) { return msg::Sort_Dir{ev.value}; }

// The metric cells of a group or a process line.
struct Figures {
    // processes_view fills this struct by position, so the order of the fields is part of the
    // contract: swapping disk_bps and gpu_pct, both floats, would still compile and show each
    // under the other's header.
    float cpu_pct = 0;
    // In units of 1024 bytes, whereas gpu_vram is in bytes already.
    std::int64_t mem_kb = 0;
    float disk_bps = 0, gpu_pct = 0;
    std::uint64_t gpu_vram = 0;
};

// The cells must follow the order of the columns in processes_view. With the name cell they make 4
// without a GPU and 6 with one, the same numbers as ncols.
void figure_cells(Ui& ui, const Figures& f, bool gpu) {
    veska::cell_text(ui, pct(f.cpu_pct));
    // Widened to double before the multiplication, which therefore cannot overflow an integer:
    // 2048 becomes 2097152 bytes.
    veska::cell_text(ui, bytes_text(double(f.mem_kb) * 1024));
    veska::cell_text(ui, rate_text(f.disk_bps));
    if (!gpu) return;
    veska::cell_text(ui, pct(f.gpu_pct));
    // Zero shows as an empty cell, but the cell is still made, so the row keeps its six.
    veska::cell_text(ui, f.gpu_vram == 0 ? std::string() : bytes_text(double(f.gpu_vram)));
}

// A group's first cell: its expander, icon, name and count. Readers hear the cell say the name
// and count and whether the group is open; the expander is the pointer's (Right and Left open and
// close the selected group), no Tab stop and no object of its own.
void name_cell(const State& s, Ui& ui, int g) {
    // The index is not checked; the caller passes the group of a line of kind Group.
    const Group& group = s.model.groups[std::size_t(g)];
    const veska::Node cell = veska::cell(ui);
    if (veska::Node_Data* d = veska::node_get(ui.tree, cell)) d->set(veska::Node_Flag::Figures);  // its count
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 1);
    // Made for a group of one process too, where it stays empty, so that icons and names line up
    // from row to row.
    veska::row(ui, {.align = Align::Center, .justify = Justify::Center, .width = 26, .height = 26}, 1);
    if (group.procs.size() >= 2) {
        // A group without an entry counts as closed. The entry is found by the group's id, not its
        // index, so the open state does not hang on the group's place in the list.
        auto open = s.model.expanded.find("g:" + group_id(group));
        const bool is_open = open != s.model.expanded.end() && open->second;
        const veska::Node expander = veska::button(ui, is_open ? "Close" : "Open", box(msg::Toggle{g}),
                                                   {.variant = veska::Button_Variant::Ghost,
                                                    .icon = is_open ? Icon::Chevron_Down : Icon::Chevron_Right,
                                                    .icon_only = true,
                                                    .size = veska::Button_Size::Small,
                                                    .key = 1});
        // Passed by Tab, and a click leaves the focus where it is. It stays focusable: taken
        // away, the button would be made focusable again, and repainted, at every build.
        if (veska::Node_Data* d = veska::node_get(ui.tree, expander)) {
            d->access.role = veska::Role::None;
            d->set(veska::Node_Flag::Pointer_Only_Focus);
        }
        // Both states are set together as opposites. A group of one process skips this block and
        // gets neither, having nothing to open.
        veska::set_state(ui.tree, cell, veska::A11y_State::Expanded, is_open);
        veska::set_state(ui.tree, cell, veska::A11y_State::Collapsed, !is_open);
    }
    veska::end(ui);
    veska::row(ui, {.align = Align::Center, .justify = Justify::Center, .width = 18, .height = 18}, 2);
    // With neither an icon name nor a window the box stays empty, yet keeps its width of 18.
    if (!group.icon.empty() || group.window != 0) veska::theme_icon(ui, group.icon, 18, {}, Icon::App_Window, 1);
    veska::end(ui);
    // The name takes the width left over and is cut with an ellipsis, which leaves room for the
    // count after it.
    veska::column(ui, {.align = Align::Stretch, .flex = 1}, 3);
    veska::text(ui, group.name, {.role = Text_Role::Body, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
    veska::end(ui);
    // The same test as for the expander: three processes read "tasks-herd (3)", a single one just
    // "tasks-herd".
    if (group.procs.size() >= 2)
        veska::text(ui, "(" + std::to_string(group.procs.size()) + ")",
                    {.role = Text_Role::Caption, .muted = true, .nowrap = true, .key = 4});
    // Closes the outer row, then the cell. Whatever is opened here needs its own end, or the
    // following cells would land inside this one.
    veska::end(ui);
    veska::end(ui);
}

void process_name_cell(const Proc& p, Ui& ui) {
    veska::cell(ui);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 1);
    veska::row(ui, {.width = 52}, 3);
    veska::end(ui);
    veska::column(ui, {.align = Align::Stretch, .flex = 1}, 2);
    veska::text(ui, p.s.name, {.role = Text_Role::Body, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
    veska::end(ui);
    veska::text(ui, std::to_string(p.s.pid), {.role = Text_Role::Caption, .muted = true, .nowrap = true, .key = 4});
    veska::end(ui);
    veska::end(ui);
}

// A line's row is keyed by what it shows, so that a line keeps its row (and a reader its
// object) as the figures sort the table anew.
std::uint64_t row_key(const Model& m, std::int64_t line) {
    const Line& l = m.lines[std::size_t(line)];
    // The headings get fixed words without their count, so a heading keeps its key when the count
    // changes.
    const std::string id = l.kind == Line_Kind::Heading ? (l.apps ? "h:apps" : "h:background") : line_key(m, line);
    // A hash of 0 is raised to 1, so the key is never 0.
    return std::max<std::uint64_t>(std::hash<std::string>{}(id), 1);
}

void row_menu(const State& s, Ui& ui, std::span<const veska::Column> columns) {
    // While the menu is closed nothing is built and no end is due; the end at the bottom belongs
    // to an open menu.
    if (!veska::context_menu(ui, s.menu_shown, box(msg::Menu_Close{}), 220, 30)) return;
    // Negative when there is no group to name, hence the test before indexing.
    const int g = selected_group(s);
    const bool has_window = g >= 0 && s.model.groups[std::size_t(g)].window != 0;
    veska::menu_item(ui, "Go to its window", box(msg::Go_To_Window{}),
                     {.disabled = !has_window, .icon = Icon::App_Window, .key = 1});
    veska::menu_item(ui, "End task", box(msg::End_Task{}), {.shortcut = "Delete", .icon = Icon::X, .key = 2});
    // This merely opens the question; the dialog's own button sends Force_Do.
    veska::menu_item(ui, "Force quit\u2026", box(msg::Force_Ask{}), {.icon = Icon::Circle_Alert, .key = 3});
    veska::separator(ui, 4);
    veska::menu_item(ui, "Show in Files", box(msg::Show_In_Files{}), {.icon = Icon::Folder_Open, .key = 5});
    veska::menu_item(ui, "Copy the command", box(msg::Copy_Command{}), {.icon = Icon::Copy, .key = 6});
    // The submenu that follows has to stay the last item, since the keyboard test reaches it with
    // End and then Right. Its direction labels go ascending first, and column 0, the name, is the
    // one that reads as letters.
    veska::separator(ui, 7);
    // The keyboard's way to sort, the column headers being no Tab stops.
    veska::sort_submenu(ui, {.columns = columns,
                             .sort = {.col = s.model.sort_col, .descending = !s.model.sort_asc},
                             .on_column = veska::handler_fn(sort_chosen),
                             .on_descending = veska::handler_fn(direction_chosen),
                             .directions = {s.model.sort_col == 0 ? "A to Z" : "Smallest first",
                                            s.model.sort_col == 0 ? "Z to A" : "Largest first"},
                             .key = 8});
    veska::end(ui);
}

void force_ask(const State& s, Ui& ui) {
    std::string name = "it";
    // A key that does not begin with "g" skips the group and goes on to selected_proc, so a
    // selected process is asked about by its own name. If neither is found, the title says "it".
    if (const int g = s.sel_key.starts_with("g") ? selected_group(s) : -1; g >= 0)
        name = s.model.groups[std::size_t(g)].name;
    else if (const int p = selected_proc(s); p >= 0)
        name = s.model.procs[std::size_t(p)].s.name;
    const std::string title = "Force " + name + " to quit?";
    // As with the row menu, a hidden dialog builds nothing and must not reach the ends below.
    // Dismissing it sends the same message as Cancel.
    if (!veska::dialog(ui, s.force_shown, box(msg::Force_Cancel{}), title, {.width = 420, .key = 31})) return;
    veska::text(ui, title, {.role = Text_Role::Title, .key = 1});
    veska::text(ui, "It stops at once, without a chance to save anything. End task asks it to close first.",
                {.role = Text_Role::Body, .key = 3});
    veska::row(ui, {.gap = Space_Token::sm, .justify = Justify::End}, 2);
    veska::button(ui, "Cancel", box(msg::Force_Cancel{}), {.variant = veska::Button_Variant::Ghost, .key = 1});
    veska::button(ui, "Force quit", box(msg::Force_Do{}), {.variant = veska::Button_Variant::Danger, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Takes the state as mutable because the search field and the table get pointers to s.query and
// s.sel; the helpers above read it as const.
void processes_view(State& s, Ui& ui) {
    const Perf& perf = s.perf;
    veska::column(ui, {.gap = Space_Token::sm, .padding = Space_Token::md, .align = Align::Stretch, .flex = 1}, 1);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 2);
    veska::text(ui, "Processes", {.role = Text_Role::Title, .key = 1});
    veska::spacer(ui, 0, 2);
    veska::text_input(ui, {.value = &s.query,
                           .placeholder = "Search by name, user or number",
                           .on_change = veska::handler_fn(query_changed),
                           .label = "Search processes",
                           .width = 280,
                           .on_cancel = box(msg::Query_Changed{}),
                           .key = 3});
    veska::button(ui, "End task", box(msg::End_Task{}),
                  {.variant = veska::Button_Variant::Secondary, .disabled = s.sel_key.empty(), .key = 4});
    veska::end(ui);

    // The same condition that disables the button, so without a selection these keys are not
    // claimed by the page.
    if (!s.sel_key.empty()) {
        veska::shortcut(ui, "Delete", box(msg::End_Task{}));
        veska::shortcut(ui, "Right", box(msg::Open_Selected{true}));
        veska::shortcut(ui, "Left", box(msg::Open_Selected{false}));
    }

    // Decides both ncols and the cells of figure_cells, which have to agree.
    const bool gpu = !perf.gpus.empty();
    // Keeps the division below from meeting a zero total before memory has been read.
    const double mem_d = perf.mem_total_kb >= 2 ? double(perf.mem_total_kb) : 1.0;
    // Disks are added up, reads and writes together, but GPUs are not: two at 30 and 70 percent
    // show 70.
    float disk_total = 0, gpu_top = 0;
    for (const Disk_Sample& d : perf.disks) disk_total += d.read_bps + d.write_bps;
    for (const Gpu_Sample& g : perf.gpus) gpu_top = std::max(gpu_top, g.busy_pct);
    const std::string titles[] = {"CPU  " + pct(perf.cpu_pct),
                                  "Memory  " + pct(float(double(perf.mem_used_kb) / mem_d * 100)),
                                  "Disk  " + rate_text(disk_total), "GPU  " + pct(gpu_top)};
    // Each figure column is wide enough for its header at its widest (a full machine, a
    // fast disk) with the sort arrow, so that the total is never cut off and the columns
    // keep their widths as the figures change.
    const auto fit = [&](float width, std::string_view widest) {
        return std::max(width, veska::table_header_width(ui, widest));
    };
    // The position of a column is its number in sort_col and in the sort messages, so this order,
    // the cells and the menu's list must change together. The GPU pair stands last so that the
    // span can leave it off.
    const veska::Column columns[] = {
        {.title = "Name", .flex = 1, .min_width = 240, .sortable = true},
        {.title = titles[0], .width = fit(92, "CPU  100 %"), .numeric = true, .sortable = true},
        {.title = titles[1], .width = fit(124, "Memory  100 %"), .numeric = true, .sortable = true},
        {.title = titles[2], .width = fit(118, "Disk  999.9 MB/s"), .numeric = true, .sortable = true},
        {.title = titles[3], .width = fit(86, "GPU  100 %"), .numeric = true, .sortable = true},
        {.title = "GPU memory", .width = fit(110, "GPU memory"), .numeric = true, .sortable = true},
    };
    const std::size_t ncols = gpu ? 6 : 4;

    veska::List_Range r = veska::table(ui, {.columns = std::span(columns, ncols),
                                            .count = std::int64_t(s.model.lines.size()),
                                            .selection = &s.sel,
                                            .on_select = veska::handler_fn(selected),
                                            .on_activate = veska::handler_fn(activated),
                                            .on_context = veska::handler_fn(menu_asked),
                                            .sort = {.col = s.model.sort_col, .descending = !s.model.sort_asc},
                                            .on_sort = veska::handler_fn(sorted),
                                            .flex = 1,
                                            .label = "Processes",
                                            .start_focus = true},
                                       5);
    // Rows are built just for the range the table returns, with last excluded: 40 to 60 makes 20
    // rows, whatever the count.
    for (std::int64_t i = r.first; i < r.last; ++i) {
        const Line& l = s.model.lines[std::size_t(i)];
        veska::table_row(ui, i, row_key(s.model, i));
        if (l.kind == Line_Kind::Heading) {
            // The count refreshes silently under a reader on the heading.
            const veska::Node heading = veska::cell_text(
                ui, std::string(l.apps ? "Apps" : "Background processes") + " (" + std::to_string(l.count) + ")",
                {.muted = true});
            if (veska::Node_Data* d = veska::node_get(ui.tree, heading)) d->set(veska::Node_Flag::Figures);
            // Pads the heading to ncols cells, like the other rows.
            for (std::size_t c = 1; c < ncols; ++c) veska::cell_text(ui, {});
        } else if (l.kind == Line_Kind::Group) {
            const Group& g = s.model.groups[std::size_t(l.group)];
            name_cell(s, ui, l.group);
            figure_cells(ui, {g.cpu_pct, g.mem_kb, g.disk_bps, g.gpu_pct, g.gpu_vram}, gpu);
        } else {
            // Whatever is neither heading nor group lands here, so a new kind of line would need
            // its own branch before it.
            const Proc& p = s.model.procs[std::size_t(l.proc)];
            process_name_cell(p, ui);
            // Memory and GPU memory come from the process's sample p.s, the rates and percentages
            // from p itself.
            figure_cells(ui, {p.cpu_pct, p.s.mem_kb, p.disk_bps, p.gpu_pct, p.s.gpu_vram}, gpu);
        }
        veska::end(ui);
    }
    veska::end(ui);
    // The menu names the columns without their totals, which change with every sample.
    static constexpr veska::Column named[] = {
        {.title = "Name", .sortable = true},   {.title = "CPU", .sortable = true},
        {.title = "Memory", .sortable = true}, {.title = "Disk", .sortable = true},
        {.title = "GPU", .sortable = true},    {.title = "GPU memory", .sortable = true},
    };
    // Trimmed to the same ncols, so the menu does not offer the GPU columns when the table lacks
    // them.
    row_menu(s, ui, std::span(named, ncols));
    force_ask(s, ui);
    veska::end(ui);
}

}  // namespace veska_tasks
