// The listing of a window: a table of four columns or a grid of tiles, only the rows in
// view built. Every event of the view becomes a message; the row being renamed carries
// the rename field.
#include <cmath>
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"

#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// The tag fills the upper half of a view's 64-bit key and the window's id the lower half, so the
// table and the grid of one window never share a key, nor do two windows whose ids differ in their
// low 32 bits.
constexpr std::uint64_t table_tag = 0x7AB1E, grid_tag = 0x6121D;

// Two steps: the row number picks a place in `w.rows`, and the number found there picks the entry
// in `w.entries`. Nothing is checked here, so the caller must pass a row inside `w.rows`. The
// result is a reference into the window and lasts only as long as its entries stay put.
const File_Entry& entry_at(const Window& w, std::int64_t row) {
    return w.entries[std::size_t(w.rows[std::size_t(row)])];
}

// An entry that carries its own target is known by that target, whatever folder the window shows;
// one without is taken as a child of the window's path.
std::string row_path(const Window& w, const File_Entry& e) {
    return e.target.empty() ? join(w.path, e.name) : e.target;
}

Msg on_select(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Select_Row{ev.value});
}
Msg on_activate(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Activate_Row{ev.value});
}
Msg on_context(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Context{ev.value});
}
Msg on_sort(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Sort_By{ev.value});
}
Msg on_zoom(const veska::Ev<float>& ev) {
    return Msg(msg::Zoom{ev.value});
}
Msg on_range(const veska::Ev<std::array<std::int64_t, 2>>& ev) {
    return Msg(msg::Visible_Range{ev.value[0], ev.value[1]});
}
Msg on_drag_out(const veska::Ev<veska::Drop>& ev) {
    return Msg(msg::Dragged_Out{ev.value.action});
}
// The row dropped on comes from the handler's tag, not from the drop itself. On the background the
// tag means no row, so -1 goes out in its place. The third field tells whether the drop names a
// source node.
Msg on_drop(const veska::Ev<veska::Drop>& ev) {
    const veska::Drop& d = ev.value;
    return Msg(msg::Dropped{d.background ? -1 : std::int64_t(ev.tag), d.files, d.source != veska::Node{}, d.background,
                            d.action});
}
// A rest of anything but files sends nothing: the null message.
Msg on_rest(const veska::Ev<veska::Drag_Rest>& ev) {
    if (ev.value.kind != "files") return Msg();
    return Msg(msg::Rest_Row{std::int64_t(ev.tag)});
}
// The row being edited is the window's `edit_row`; -1 says so.
Msg renamed(const veska::Ev<std::string_view>& ev) {
    // The event only holds a view of the text, so it is copied and the message owns what it
    // carries.
    return Msg(msg::Renamed{-1, std::string(ev.value)});
}

// `user` is the window given as `label_user` beside this function. The text returned is a view
// into that window's entry, not a copy.
std::string_view label_of(const void* user, std::int64_t row) {
    return row_label(*static_cast<const Window*>(user), row);
}

// The tag is the row the drag began on. The paths come from `files_of_rows` as ordinary strings
// and are copied into `m`: the vector hands its memory resource on to each string it builds, so
// both the list and its texts live there.
std::pmr::vector<std::pmr::string> drag_files(void* user, std::uint64_t tag, std::int64_t count,
                                              std::pmr::memory_resource* m) {
    std::pmr::vector<std::pmr::string> out(m);
    for (std::string& p : files_of_rows(*static_cast<const Window*>(user), std::int64_t(tag), count))
        out.emplace_back(std::string_view(p));
    return out;
}

// Shared by the table and the grid, so both drag and drop alike. The kind offered and the kind
// accepted are the same "files", and `on_rest` tests for that word too; change one and the others
// must follow. `drag_user` keeps the address of `w`, which has to stay valid while the view may
// call back.
veska::Grid_Drag_Opts dnd_of(Window& w) {
    return {.drag = "files",
            .on_drop = veska::handler_fn(on_drop),
            .accepts = "files",
            .drag_files = drag_files,
            .drag_user = &w,
            .drag_files_out = files_out_of_rows,
            .on_rest = veska::handler_fn(on_rest),
            .on_drag_out = veska::handler_fn(on_drag_out)};
}

// Matches the `Label_Measure` shape that `gone_label` takes, with the Ui passed as `user`. It
// calls `measure_text` without a test, so `grid_item` hands it over only when that is set.
veska::Vec2 body_measure(void* user, std::string_view text, float wrap_w) {
    veska::Ui& ui = *static_cast<veska::Ui*>(user);
    const veska::Text_Style& body = ui.tree.theme.type.body;
    return ui.tree.measure_text(ui, text, body.weight, false, 0, false, body.size, wrap_w);
}

}  // namespace

// Holds what any grid of this window needs. Zoom, tile size, label and focus are left out, and
// `grid` adds them. The options point into `w` for the selection, labels and drags, so `w` must
// outlive their use.
veska::Icon_View_Opts grid_opts(Window& w) {
    return {.count = std::int64_t(w.rows.size()),
            .selection = &w.selection,
            .on_select = veska::handler_fn(on_select),
            .on_activate = veska::handler_fn(on_activate),
            .on_context = veska::handler_fn(on_context),
            .on_range = veska::handler_fn(on_range),
            .label_of = label_of,
            .label_user = &w,
            .dnd = dnd_of(w)};
}

namespace {

void grid(State& s, veska::Ui& ui, Window& w) {
    const float z = s.zoom_shown;
    veska::Icon_View_Opts o = grid_opts(w);
    o.on_zoom = veska::handler_fn(on_zoom);
    // A tile is 96 by 100 at zoom 1 and 144 by 150 at zoom 1.5. `grid_item` works out its label
    // width from the same 96, so the two must change together.
    o.tile = {96 * z, 100 * z};
    o.flex = 1;
    o.label = "Files";
    o.start_focus = true;  // the keys move among the files from the start
    // The id goes through a 32-bit unsigned type first; a negative id widened directly would set
    // all the upper bits and wipe out the tag. Id 3 gives 0x6121D in the upper half and 3 in the
    // lower.
    veska::Icon_Range r = veska::icon_view(ui, o, (grid_tag << 32) | std::uint64_t(std::uint32_t(w.id)));
    for (std::int64_t i = r.first; i < r.last; ++i) grid_item(s, ui, w, i);
    veska::end(ui);
}

}  // namespace

// Chooses the label and picture by case: a gone entry first, then a launcher with a look of its
// own, then everything else. The row must be inside `w.rows`, as `entry_at` doesn't check.
void grid_item(State& s, veska::Ui& ui, Window& w, std::int64_t i) {
    const float z = s.zoom_shown;
    const File_Entry& e = entry_at(w, i);
    // `scratch` is lent to `shown_name`, and the label may be a view of `gone` below. Both are
    // declared at this level so that they last until `icon_item` is called at the end.
    std::string scratch;
    const std::string_view name = shown_name(e.name, scratch);  // also the rename box's text
    veska::Icon_Item_Opts o{.which = icon_enum_for(e), .label = name};
    std::string gone;
    if (e.gone) {
        // The label gets the tile's width less 8, so 88 at zoom 1. Without a way to measure text,
        // a null is passed and `gone_label` returns the whole label uncut.
        gone = gone_label(name, 96 * z - 8, ui.tree.measure_text ? body_measure : nullptr, &ui);
        o.label = gone;
        if (!e.is_dir && thumbnailable(e.name)) {
            // A gone file can still show a picture already held for its path and time. Only the
            // window's own map is looked in; when it has none, the item keeps the glyph set in
            // `which`.
            auto it = w.thumbs.find(thumb_key(row_path(w, e), e.mtime));
            if (it != w.thumbs.end()) o.picture = it->second.get();
        }
    } else if (const Launcher_Look* look = launcher_look_for(s, e); look && i != w.edit_row) {
        o.label = look->name;
        o.picture = launcher_picture(s, *look);
        // The launcher's own picture comes first, then the entry's picture, and the theme icon's
        // name only when both are null.
        if (!o.picture) o.picture = picture_for(s, e, false);
        if (!o.picture) o.theme_icon = icon_name_for(e);
    } else {
        o.picture = picture_for(s, e, true);
        if (!o.picture) o.theme_icon = icon_name_for(e);
        if (i == w.edit_row) {
            o.on_submit = veska::handler_fn(renamed);
            o.on_cancel = veska::box_msg(Msg(msg::Edit_Cancel{}));
        }
    }
    veska::icon_item(ui, i, o);
}

namespace {

// A name on one line, cut in the middle where the column is too narrow for it, so that its
// end (the extension) still shows.
void name_text(veska::Ui& ui, std::string_view name, std::uint64_t key) {
    veska::text(ui, name, {.nowrap = true, .ellipsis = veska::Ellipsis::Middle, .flex = 1, .key = key});
}

void name_cell(State& s, veska::Ui& ui, const Window& w, std::int64_t i, const File_Entry& e) {
    // One line whatever the name holds: a line feed, bytes that aren't UTF-8 show as U+FFFD.
    std::string scratch;
    const std::string_view name = shown_name(e.name, scratch);
    // This test comes before the one for a gone entry, so in the table a gone row can be edited.
    // In `grid_item` the order is the other way round and a gone tile gets no rename handlers.
    if (i == w.edit_row) {
        veska::cell(ui);
        veska::inline_edit(ui, name, veska::handler_fn(renamed), veska::box_msg(Msg(msg::Edit_Cancel{})), true, {},
                           "Edit");
        veska::close_scope(ui);
        return;
    }
    if (!e.gone) {
        auto it = s.icon_images.find(std::string(icon_name_for(e)));
        // The map may hold a null under an icon's name; such an entry counts as no image and falls
        // through to `theme_icon` below.
        if (it != s.icon_images.end() && it->second) {
            const float side = 20 * s.zoom_shown;
            veska::cell(ui);
            veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .flex = 1});
            veska::image(ui, it->second.get(), {.width = side, .height = side, .fit = veska::Image_Fit::Contain});
            name_text(ui, name, 0);
            // The first end closes the row and the second the cell. This branch returns early, so
            // it has to close both itself.
            veska::end(ui);
            veska::end(ui);
            return;
        }
    }
    if (e.gone) {
        veska::cell_text(ui, name, {.icon = icon_enum_for(e)});
        return;
    }
    // The desktop theme's icon, the built-in glyph where the theme has none.
    veska::cell(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .flex = 1});
    veska::theme_icon(ui, icon_name_for(e), 20 * s.zoom_shown, {}, icon_enum_for(e), 1);
    name_text(ui, name, 2);
    veska::end(ui);
    veska::end(ui);
}

void table(State& s, veska::Ui& ui, Window& w) {
    // True only at the top of the backups, not in a folder inside one, whose path goes on after
    // the two slashes.
    const bool at_backups = w.path == "backup://";
    veska::List_Range r = veska::table(ui,
                                       {.columns = cols_of(s),
                                        .count = std::int64_t(w.rows.size()),
                                        .selection = &w.selection,
                                        .on_select = veska::handler_fn(on_select),
                                        .on_activate = veska::handler_fn(on_activate),
                                        .on_context = veska::handler_fn(on_context),
                                        .sort = {.col = w.sort_col, .descending = w.sort_desc},
                                        .on_sort = veska::handler_fn(on_sort),
                                        .dnd = dnd_of(w),
                                        .on_range = veska::handler_fn(on_range),
                                        .on_zoom = veska::handler_fn(on_zoom),
                                        .label_of = label_of,
                                        .label_user = &w,
                                        .row_height = 34 * s.zoom_shown,
                                        .flex = 1,
                                        .label = "Files",
                                        .start_focus = true},
                                       (table_tag << 32) | std::uint64_t(std::uint32_t(w.id)));
    // The range is half open: `r.last` isn't drawn. Rows must be built between the call to
    // `veska::table` and the last end, and each must give its cells in column order: name, time,
    // size, kind.
    for (std::int64_t i = r.first; i < r.last; ++i) {
        const File_Entry& e = entry_at(w, i);
        veska::table_row(ui, i);
        name_cell(s, ui, w, i, e);
        // While the window is partial, an entry without a target of its own shows dots for time
        // and size. Two cells are still written, or the kind would slide into the time column.
        if (w.partial && e.target.empty()) {
            veska::cell_text(ui, "…", {.muted = true});
            veska::cell_text(ui, "…", {.muted = true});
        } else {
            veska::cell_text(ui, e.mtime == 0 ? std::string("—") : fmt_time(e.mtime), {.muted = true});
            // A file shows its own size. A folder shows the size held in its entry at the top of
            // the backups, and elsewhere whatever `dir_size_label` gives for its path.
            if (!e.is_dir)
                veska::cell_text(ui, human_size(e.size), {.tabular = true});
            else
                veska::cell_text(ui, at_backups ? human_size(e.size) : dir_size_label(s, row_path(w, e)),
                                 {.muted = true, .tabular = true});
        }
        const Kind_Cell k = kind_cell(s, e);
        veska::cell_text(ui, k.text, {.muted = k.muted});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// A row outside the list gives an empty text, so this may be called with any number. It returns
// the entry's raw name, not the cleaned one the cells show, as a view into the window.
std::string_view row_label(const Window& w, std::int64_t row) {
    if (row < 0 || std::size_t(row) >= w.rows.size()) return {};
    return entry_at(w, row).name;
}

// With a count below 2 the answer is the one row given, even if other rows are selected. From 2
// up, `row` is ignored and the whole selection is returned in its own order: row 7 with count 1
// gives one path, with count 3 the paths of the selected rows. Rows outside the list are left out,
// so the result may be shorter or empty.
std::vector<std::string> files_of_rows(const Window& w, std::int64_t row, std::int64_t count) {
    std::vector<std::string> out;
    auto add = [&](std::int64_t r) {
        if (r >= 0 && std::size_t(r) < w.rows.size()) out.push_back(row_path(w, entry_at(w, r)));
    };
    if (count < 2)
        add(row);
    else
        for (std::int64_t r : w.selection.rows) add(r);
    return out;
}

// Returns the name and its notice whole if they fit two lines of `width`; otherwise the longest
// start of the name that fits with an ellipsis and the notice after it. The notice itself is never
// cut.
std::string gone_label(std::string_view name, float width, Label_Measure measure, void* user) {
    // `kept` joins its last three words with no-break spaces so they stay on one line. `plain` has
    // ordinary spaces and can wrap between any words; it is tried only when `kept` doesn't fit
    // even after a bare ellipsis.
    static constexpr std::string_view kept = " \u2014 not\u00a0here\u00a0now", plain = " \u2014 not here now";
    const std::string full = std::string(name) + std::string(kept);
    if (!measure || width <= 0) return full;
    const float line = measure(user, "x", 0).y;
    if (line <= 0) return full;
    auto fits = [&](std::string_view c) {
        const veska::Vec2 m = measure(user, c, width);
        // The height is rounded to a whole number of lines, so small rounding in the font's
        // measures doesn't count as a line: 41 over a line of 20 is 2.05 and passes, 60 is 3 and
        // fails. The width test catches a word too long to wrap.
        return std::floor(m.y / line + 0.5f) <= 2 && m.x <= width + 0.01f;
    };
    if (fits(full)) return full;
    // Where each character of the name starts; a byte that begins no whole sequence is one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size();) {
        starts.push_back(i);
        const unsigned char b = static_cast<unsigned char>(name[i]);
        std::size_t len = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 1;
        // Every following byte must exist and be a continuation byte. If one isn't, the length
        // falls to 1, which also ends this loop. A three-byte character cut off after two bytes at
        // the end of the name thus counts as two separate ones.
        for (std::size_t k = 1; k < len; ++k)
            if (i + k >= name.size() || (static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) len = 1;
        i += len;
    }
    for (std::string_view suffix : {kept, plain}) {
        // `mid` is the number of characters kept, so `starts[mid]` is the byte to cut at, and a
        // character is never split. The highest value drops just the last character; 0 leaves only
        // the ellipsis. The search relies on a longer start not fitting where a shorter one fails.
        // An empty name makes `high` -1 and skips the loop.
        std::int64_t low = 0, high = std::int64_t(starts.size()) - 1, best = -1;
        while (low <= high) {
            const std::int64_t mid = (low + high) / 2;
            if (fits(std::string(name.substr(0, starts[std::size_t(mid)])) + "…" + std::string(suffix))) {
                best = mid;
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        if (best >= 0) return std::string(name.substr(0, starts[std::size_t(best)])) + "…" + std::string(suffix);
    }
    // Reached when neither notice fits even with the name cut to nothing, or when the name is
    // empty; the label is then longer than the space.
    return full;
}

// Keeps the last two parts of a long path, or only the last if that alone, with its slash, has 37
// bytes or more. "/home/user/projects/documents/archive/2024" is 42 bytes and becomes
// "…/archive/2024". Lengths are in bytes, but a cut always falls on a slash, so no character is
// split.
std::string short_place(std::string_view label) {
    if (label.size() < 37) return std::string(label);
    std::size_t stop = std::string_view::npos;
    int seen = 0;
    for (std::size_t i = label.size(); i-- > 0;) {
        if (label[i] != '/') continue;
        ++seen;
        if (label.size() - i >= 37 || seen == 2) {
            stop = i;
            break;
        }
    }
    // No slash means there is nowhere to cut. A stop at 0 would keep the entire label and only put
    // an ellipsis before it.
    if (stop == std::string_view::npos || stop == 0) return std::string(label);
    return "…" + std::string(label.substr(stop));
}

// The text is built in steps and a later one replaces an earlier one: first by the window's place,
// then by the entry's origin, then by the backups' top level. A gone entry discards it all. The
// flag is whether the cell is muted, so only the notice for a gone entry stands out.
Kind_Cell kind_cell(const State& s, const File_Entry& e) {
    const std::string& l = s.win->path;
    std::string text;
    if (l == "network://" || l.starts_with("uri:")) {
        text = "Mounted share";
        if (e.target.starts_with("uri:")) {
            text = "Network share";
            std::string_view t = std::string_view(e.target).substr(4);
            if (t.starts_with("smb://")) {
                std::string_view host = t.substr(6);
                if (host.ends_with('/')) host.remove_suffix(1);
                if (!host.empty() && host.find('/') == std::string_view::npos) text = "Server";
            }
        }
    } else if (e.target.empty() || l.starts_with("archive:/") || l.starts_with("backup://")) {
        text = kind_str(e);
    } else {
        text = short_place(where_label(s, parent_of(e.target)));
    }
    if (!e.origin.empty()) text = short_place(where_label(s, e.origin));
    if (l == "backup://") {
        std::string host;
        // `host` stays empty when the target can't be split, and the cell then says just "Backup",
        // as it does for a backup of this very machine.
        if (auto b = bk_split(e.target)) host = bk_host_of(s, b->name);
        text = !host.empty() && host != s.host_name ? "Backup of " + host : "Backup";
    }
    if (e.gone) return {"Not here now", false};
    return {std::move(text), true};
}

void listing(State& s, veska::Ui& ui) {
    Window& w = *s.win;
    // A right click on the space around the rows or tiles opens the folder's own menu; the
    // views answer for their rows and tiles themselves.
    const veska::Node area = veska::column(ui, {.align = veska::Align::Stretch, .flex = 1});
    // The -1 stands for no row, the same value `on_drop` sends for the background.
    veska::context_area(ui, area, veska::box_msg(Msg(msg::Context{-1})));
    if (w.grid)
        grid(s, ui, w);
    else
        table(s, ui, w);
    veska::end(ui);
}

}  // namespace veska_files
