// The sidebar: places, the backups row, bookmarks, devices with their usage bars, drives
// not mounted, and the network; and the sidebar's context menu. Every row carries its tag
// (look/look.hpp), which the core decodes the same way.
#include <algorithm>
#include <format>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/menus/menus.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"
#include "veska/paint/paint.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Turns the lists in the state into rows, and builds the context menu for the row it was asked on.
// A row carries a tag made from its kind and its position in its list; the handlers send the tag
// back, and side_menu decodes it to choose the items. Because a position means little once a list
// has changed, messages that open a row carry the list's generation number as well. Keys made from
// a path are its hash with the top bit set, which keeps them clear of the small fixed keys.
std::uint64_t row_key(std::string_view path) {
    return fnv1a(path) | (1ull << 63);
}

Msg side_context(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Side_Context{ev.value});
}
// Two tags of the same type go out side by side: first that of the row dropped on, then the one
// the drag brought along. Swapping them would still compile. The flag after the files tells
// whether the drag has a source node.
Msg side_drop(const veska::Ev<veska::Drop>& ev) {
    const veska::Drop& d = ev.value;
    return Msg(msg::Side_Dropped{std::int64_t(ev.tag), std::int64_t(d.tag), d.files, d.source != veska::Node{},
                                 d.position, d.action});
}
// A drag of another kind gets an empty Msg, so no Side_Rest is sent for it.
Msg side_rest(const veska::Ev<veska::Drag_Rest>& ev) {
    if (ev.value.kind != "files") return Msg();
    return Msg(msg::Side_Rest{std::int64_t(ev.tag), std::int64_t(ev.value.tag)});
}

// What a row can do beyond a click and a context menu. The defaults are all off, so an empty
// Row_Kind makes a plain row. Zero positions is not "nowhere": side_row reads it as a drop on the
// row itself.
struct Row_Kind {
    bool drops = false, rest = false, middle = false, drag = false;
    veska::Drop_Positions positions = 0;
};

// Builds one row, with handlers set just for what its Row_Kind allows. The row doesn't end a
// container, so it has to be called between section and the matching end.
void side_row(State& s, veska::Ui& ui, std::string_view label, veska::Icon icon, std::int64_t tag, Msg click,
              bool selected, Row_Kind k, std::uint64_t key) {
    veska::Tree_Item_Opts o;
    o.on_click = veska::box_msg(std::move(click));
    o.selected = selected;
    o.icon = icon;
    o.on_context = veska::handler_fn(side_context);
    if (k.drops) {
        o.on_drop = veska::handler_fn(side_drop);
        o.accepts = "files";
        // The bookmarks are the rows that pass positions of their own, to take drops between two
        // rows as well; the others leave this at zero.
        o.drop_positions = k.positions ? k.positions : veska::drop_bit(veska::Drop_Position::On);
    }
    if (k.drag) o.drag = "files";
    if (k.rest) o.on_rest = veska::handler_fn(side_rest);
    if (k.middle) o.on_middle_click = veska::box_msg(Msg(msg::Side_New_Window{tag}));
    // Stored unsigned here and cast back to a signed number in side_drop and side_rest; the round
    // trip keeps the value.
    o.tag = std::uint64_t(tag);
    o.key = key;
    (void)s;
    veska::tree_item(ui, label, o);
}

// Leaves the tree view open for the rows that follow, so the caller must call veska::end after
// them. It uses two keys, the given one and the next, which is why callers space theirs out by
// tens.
void section(veska::Ui& ui, std::string_view heading, std::uint64_t key) {
    veska::text(ui, heading, {.role = veska::Text_Role::Caption, .muted = true, .key = key});
    veska::tree_view(ui, {.label = heading}, key + 1);
}

std::string bookmark_label(const Bookmark& b) {
    if (!b.label.empty()) return b.label;
    if (b.path.starts_with("uri:")) return pretty_uri(b.path.substr(4));
    if (b.path.empty()) return ".";
    return std::string(base_name(b.path));
}

void drive_usage(veska::Ui& ui, const Side_Entry& d) {
    const veska::Theme& th = ui.tree.theme;
    const Usage_Look look = usage_look(th, d.used_frac);
    const float xs = th.space[std::size_t(veska::Space_Token::xs)], sm = th.space[std::size_t(veska::Space_Token::sm)];
    // The drive's own row is keyed by the same path in the same tree view. The xor changes low
    // bits and leaves the top one set, so the two keys differ.
    veska::row(ui, {}, (fnv1a(d.path) ^ 0x5A5A) | (1ull << 63));
    veska::spacer(ui, 2 * xs + sm + 32, 1);
    veska::column(ui, {.gap = 4.0f, .align = veska::Align::Stretch, .flex = 1}, 2);
    const veska::Color track = veska::times_alpha(th.color.on_surface, 0.12f);
    const float round = th.radius.full;
    // The bar is a row of two boxes sharing the width by flex: at 0.25 used the filled one takes
    // one part and the empty one three.
    veska::row(ui, {.height = 4, .bg = track, .radius = round}, 3);
    veska::box(ui, {.height = 4, .flex = look.shown, .bg = look.fill, .radius = round, .key = 4});
    // At a full drive the remaining share would be zero, so the second box is left out.
    if (look.shown < 1) veska::box(ui, {.height = 4, .flex = 1 - look.shown, .key = 5});
    veska::end(ui);
    veska::text(ui, std::format("{} free of {}", size_round(d.free_bytes), size_round(d.total_bytes)),
                {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = 6});
    veska::spacer(ui, 4, 7);
    veska::end(ui);
    veska::spacer(ui, sm, 8);
    veska::end(ui);
}

}  // namespace

// The first match wins. The bin is known by its label, the others by their path, so a change to
// the wording "Rubbish Bin" elsewhere would give it the plain folder icon.
veska::Icon place_icon(const State& s, const Side_Entry& p) {
    if (p.path == "recent://") return veska::Icon::Clock;
    if (p.path == s.home) return veska::Icon::House;
    if (p.label == "Rubbish Bin") return veska::Icon::Trash;
    if (p.path == "usage://") return veska::Icon::Hard_Drive;
    return veska::Icon::Folder;
}

// The colour follows the true share, from 0.85 a warning and from 0.95 danger, while the width is
// clamped: 0.01 used is drawn as 0.03 so a sliver stays visible, and a value over 1 fills the bar
// without overflowing it.
Usage_Look usage_look(const veska::Theme& th, float used) {
    Usage_Look l;
    l.fill = used >= 0.95f ? th.color.danger : used >= 0.85f ? th.color.warning : th.color.primary;
    l.shown = std::clamp(used, 0.03f, 1.0f);
    return l;
}

// Looks through the bookmarks and not s.places. Of two with the same path the first is found; -1
// means none.
std::int64_t place_index(const State& s, std::string_view path) {
    for (std::size_t i = 0; i < s.bookmarks.size(); ++i)
        if (s.bookmarks[i].path == path) return std::int64_t(i);
    return -1;
}

void sidebar(State& s, veska::Ui& ui) {
    const Window& w = *s.win;
    const std::string& at = w.path;
    veska::scroll(ui, {.gap = veska::Space_Token::md, .padding = veska::Space_Token::xs, .flex = 1}, 0x51DE);

    section(ui, "Places", 10);
    for (std::size_t i = 0; i < s.places.size(); ++i) {
        const Side_Entry& p = s.places[i];
        const std::int64_t tag = side_tag(Side_Kind::Place, std::int64_t(i));
        // These two open views and not folders, so they take no drops, no resting drag and no
        // middle click.
        const bool plain = p.path == "recent://" || p.path == "usage://";
        side_row(s, ui, p.label, place_icon(s, p), tag, Msg(msg::Side_Open{tag, s.side_gen}), side_selected(p.path, at),
                 plain ? Row_Kind{} : Row_Kind{.drops = true, .rest = true, .middle = true}, row_key(p.path));
    }
    if (s.bk_set_up && !s.bk_root.empty()) {
        const std::int64_t tag = side_tag(Side_Kind::Backups, 0);
        side_row(s, ui, "Backups", veska::Icon::Rotate_Ccw, tag, Msg(msg::Side_Open{tag, s.side_gen}),
                 at.starts_with("backup://"), {}, row_key("backup://"));
    }
    veska::end(ui);

    if (!s.bookmarks.empty()) {
        section(ui, "Bookmarks", 20);
        for (std::size_t i = 0; i < s.bookmarks.size(); ++i) {
            const Bookmark& b = s.bookmarks[i];
            const std::int64_t tag = side_tag(Side_Kind::Bookmark, std::int64_t(i));
            // A share takes drops like the other bookmarks but doesn't react to a drag resting on
            // it.
            const bool share = b.path.starts_with("uri:");
            side_row(s, ui, bookmark_label(b), share ? veska::Icon::Wifi : veska::Icon::Star, tag,
                     Msg(msg::Side_Open{tag, s.side_gen}), b.path == at,
                     {.drops = true,
                      .rest = !share,
                      .middle = true,
                      .drag = true,
                      .positions = veska::Drop_Positions(veska::drop_bit(veska::Drop_Position::On) |
                                                         veska::drop_bit(veska::Drop_Position::Before) |
                                                         veska::drop_bit(veska::Drop_Position::After))},
                     row_key(b.path));
        }
        veska::end(ui);
    }

    if (!s.devices.empty() || !s.removables.empty()) {
        section(ui, "Devices", 30);
        for (std::size_t i = 0; i < s.devices.size(); ++i) {
            const Side_Entry& d = s.devices[i];
            const std::int64_t tag = side_tag(Side_Kind::Device, std::int64_t(i));
            side_row(s, ui, d.label, veska::Icon::Hard_Drive, tag, Msg(msg::Side_Open{tag, s.side_gen}), d.path == at,
                     {.drops = true, .rest = true, .middle = true}, row_key(d.path));
            if (d.has_usage) drive_usage(ui, d);
        }
        for (std::size_t i = 0; i < s.removables.size(); ++i) {
            const Removable& r = s.removables[i];
            // Mounted drives are skipped without renumbering: the tag, the message and the key
            // keep the position in s.removables, which drive_menu_items later uses to find the
            // drive. That is also why the click carries removables_gen and not side_gen.
            if (!r.mountpoint.empty()) continue;
            side_row(s, ui, std::format("{} · {}", r.label, r.size),
                     r.locked ? veska::Icon::Lock : veska::Icon::Hard_Drive,
                     side_tag(Side_Kind::Drive, std::int64_t(i)),
                     Msg(msg::Drive_Row{std::int64_t(i), s.removables_gen}), false, {}, 7000 + i);
        }
        veska::end(ui);
    }

    section(ui, "Network", 40);
    // The address is fixed, so this message needs neither a position nor a generation.
    side_row(s, ui, "Browse Network", veska::Icon::Wifi, side_tag(Side_Kind::Network, 0),
             Msg(msg::Nav_To{"network://"}), at == "network://", {}, 8000);
    for (std::size_t i = 0; i < s.network_places.size(); ++i) {
        const Side_Entry& n = s.network_places[i];
        const std::int64_t tag = side_tag(Side_Kind::Share, std::int64_t(i));
        side_row(s, ui, n.label, veska::Icon::Link, tag, Msg(msg::Side_Open{tag, s.side_gen}), n.path == at,
                 {.middle = true}, row_key(n.path));
    }
    veska::end(ui);

    veska::end(ui);
}

namespace {
void item(veska::Ui& ui, std::string_view label, Msg m, veska::Icon icon = veska::Icon::None) {
    veska::menu_item(ui, label, veska::box_msg(std::move(m)), {.icon = icon});
}

// Serves two kinds of row. For a drive that isn't mounted the position is won back by subtracting
// the tag of position 0, which relies on tags of one kind being consecutive and on other kinds
// lying outside the million numbers after it. A tag outside that range is taken as a device's, and
// the drive is looked up by path.
void drive_menu_items(State& s, veska::Ui& ui, std::int64_t tag, std::string_view path) {
    const std::int64_t i = tag - side_tag(Side_Kind::Drive, 0);
    if (i >= 0 && i < 1'000'000) {
        // The list may have shrunk since the menu was opened; then no items are added.
        if (std::size_t(i) >= s.removables.size()) return;
        if (s.removables[std::size_t(i)].locked)
            item(ui, "Unlock and mount…", Msg(msg::Drive_Act{Drive_Op::Unlock, i, s.removables_gen}),
                 veska::Icon::Lock_Open);
        else
            item(ui, "Mount", Msg(msg::Drive_Act{Drive_Op::Mount, i, s.removables_gen}), veska::Icon::Hard_Drive);
        return;
    }
    const std::int64_t j = removable_at(s, path);
    // The mount point must equal the path, so Unmount and Eject appear on the drive's own row. For
    // a device with no such drive even the separator is left out.
    if (j < 0 || s.removables[std::size_t(j)].mountpoint != path) return;
    veska::separator(ui);
    item(ui, "Unmount", Msg(msg::Drive_Act{Drive_Op::Unmount, j, s.removables_gen}), veska::Icon::Hard_Drive);
    item(ui, "Eject", Msg(msg::Drive_Act{Drive_Op::Eject, j, s.removables_gen}));
}
}  // namespace

void side_menu(State& s, veska::Ui& ui) {
    const Window& w = *s.win;
    if (!veska::context_menu(ui, w.side_ctx, veska::box_msg(Msg(msg::Side_Ctx_Close{})), 220, 0x51DE'3E40)) return;
    const std::int64_t tag = w.side_ctx_tag;
    const Side_Tag t = side_decode(tag);
    if (t.kind == Side_Kind::Network) {
        item(ui, "Open", Msg(msg::Nav_To{"network://"}), veska::Icon::Folder_Open);
        item(ui, "Connect to server…", Msg(msg::Net_Connect_Start{}), veska::Icon::Link);
    } else if (t.kind == Side_Kind::Share) {
        // A negative index becomes a huge number in the cast, so one comparison turns away both
        // ends.
        if (std::size_t(t.index) < s.network_places.size()) {
            item(ui, "Open", Msg(msg::Side_Open{tag, s.side_gen}), veska::Icon::Folder_Open);
            item(ui, "Open in new window", Msg(msg::Side_New_Window{tag}), veska::Icon::External_Link);
            item(ui, "Add to Places", Msg(msg::Net_Place_Add{t.index, s.net_gen}), veska::Icon::Star);
            veska::separator(ui);
            item(ui, "Unmount", Msg(msg::Net_Unmount{t.index, s.net_gen}));
        }
    } else if (t.kind == Side_Kind::Drive) {
        drive_menu_items(s, ui, tag, {});
    } else {
        // When the tag leads to no path, the menu gets no items but is still closed by the end
        // below.
        const std::string path = side_path(s, tag);
        if (!path.empty()) {
            item(ui, "Open", Msg(msg::Side_Open{tag, s.side_gen}), veska::Icon::Folder_Open);
            if (!is_virtual(path))
                item(ui, "Open in new window", Msg(msg::Side_New_Window{tag}), veska::Icon::External_Link);
            // The bin's folder is left out here and gets the item to empty it instead.
            if (!is_virtual(path) && path != s.bin_files)
                item(ui, "Disk Usage", Msg(msg::Usage_Side{tag}), veska::Icon::Hard_Drive);
            if (path == s.bin_files) item(ui, "Empty Rubbish Bin", Msg(msg::Empty_Bin_Ask{}), veska::Icon::Trash);
            // Three outcomes: no label leaves the item out, a label that isn't enabled shows it
            // greyed, and otherwise it can be chosen.
            if (const auto l = bk_menu_label(s, "Browse Backups Here", path, true))
                veska::menu_item(ui, l->label, veska::box_msg(Msg(msg::Bk_Browse_Here{true, tag})),
                                 {.disabled = !l->enabled, .icon = veska::Icon::Rotate_Ccw});
            if (t.kind == Side_Kind::Device) drive_menu_items(s, ui, tag, path);
            if (t.kind == Side_Kind::Bookmark) {
                veska::separator(ui);
                item(ui, "Remove from Places", Msg(msg::Place_Remove{t.index}), veska::Icon::Star);
            }
        }
    }
    veska::end(ui);
}

}  // namespace veska_files
