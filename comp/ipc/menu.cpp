// The compositor-drawn desktop menu: opening and closing, the cascading levels drawn with
// cairo in the overlay layer, pointer and keyboard navigation, type-to-search and what
// choosing an item does. The text format is menu_parse.cpp's.
#include "comp/server/config.hpp"
#include "comp/protocols/decor_geom.hpp"
#include "comp/output/draw.hpp"
#include "comp/effects/fx.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/ipc/menu_parse.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace comp {

namespace {

// One open column of the cascade. list is borrowed: it points at root, found, a dynamic list or a
// submenu inside one of these, so the level has to be closed before that storage goes. x, y, w and
// view_h are in layout units like the cursor's; from is the parent's row that opened the level, -1
// for the first.
struct Menu_Level {
    menu_list* list = nullptr;
    wlr_scene_tree* tree = nullptr;
    wlr_scene_buffer* buf = nullptr;
    int x = 0, y = 0, w = 0, view_h = 0, content_h = 0, scroll = 0, hover = -1, from = -1;
    float scale = 1;
    // Set by menu_measure: a column for check marks is kept free at the left, and menu_draw shifts
    // the labels by it.
    bool checks = false;
};

// Valid indices run from 0 to 4; menu_open_sub and menu_level_open both refuse a deeper one.
constexpr int max_levels = 5;

// The state of the single menu. menu_close_answering empties the lists and levels, while the hide
// timer and the cached menu.conf outlive it for the next opening.
struct Menu_State {
    bool open = false;
    // Level 0 shows root while the query is empty and found while there is one.
    menu_list root, found;
    // Apps, places and recent files, in the order menu_dyn_list numbers them.
    menu_list dyn[3];
    // The button whose press opened the menu, until its release has been seen; then 0.
    std::uint32_t button = 0;
    // release_client: the opening button's release still belongs to the client. moved: the pointer
    // has left the opening point by more than 5. pressed: a press landed on a level. mod_alone:
    // the last key pressed was the window manager's own.
    bool release_client = false, moved = false, pressed = false, mod_alone = false;
    double ox = 0, oy = 0;
    // One flag per key code, set when the open menu took the press, so that menu_key takes the
    // matching release too and lets go of releases whose press came earlier.
    std::uint8_t keys[768] = {};
    std::string query;
    wlr_scene_tree* tree = nullptr;
    Menu_Level lv[max_levels];
    int nlv = 0;
    // The level that hide_fired will close, -1 for none. Setting it to -1 is enough to cancel; the
    // timer may still fire and then does nothing.
    int hide_level = -1;
    wl_event_source* hide_timer = nullptr;
    tanvo_server* server = nullptr;
    zvo_ipc_client* asker = nullptr;  // the program waiting for the choice, if one asked
    // menu.conf as last read, and what stat said of it then (zero when it was missing).
    std::string conf_text;
    struct stat conf_stat{};
    bool conf_read = false;
};

Menu_State g_menu;
Dec_Look look() { return dec_look(g_config.s.theme_kind, g_config.s.palette == 1, g_config.s.font_scale, g_config.s.accent); }

void set_rgba(cairo_t* cr, const float c[4], double alpha) { cairo_set_source_rgba(cr, c[0], c[1], c[2], alpha); }

// A 1x1 surface kept for measuring text outside a draw. cairo_create holds its own reference to
// the surface, so dropping ours leaves it alive. The context is shared between calls, so a caller
// sets the font face first.
cairo_t* measure_cr() {
    static cairo_t* cr = [] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* c = cairo_create(s);
        cairo_surface_destroy(s);
        return c;
    }();
    return cr;
}

// Sets the size on the shared context and leaves it there. The advance is used, as in
// menu_show_text, so measured and drawn widths agree.
double text_width(cairo_t* cr, const std::string& text, double size) {
    if (tq_font* f = tq_font_of(cr)) f->size = size;
    return tq_text_extents(cr, text.c_str()).x_advance;
}

std::string runtime_dir() {
    return xdg::runtime_dir();
}

// Loads a dynamic list again from the menu-data helper's files. Without a runtime
// directory there is no list (no shared fallback folder whose contents anyone could write).
menu_list* menu_dyn_list(const std::string& name) {
    // Any name other than the first two falls to the third list.
    const int i = name == "apps" ? 0 : name == "places" ? 1 : 2;
    menu_list& l = g_menu.dyn[i];
    // The old items go here, so no pointer to one of them may be kept across a call; the list
    // itself stays at the same address.
    l = {};
    const std::string dir = runtime_dir();
    if (!dir.empty()) {
        std::string text = files::read_small_file(dir + "/tanvo-menu/" + name + ".conf", config_file_max);
        // At most 1 MiB (1048576 bytes) is parsed; the cut may fall in the middle of a line.
        if (text.size() > (1u << 20)) text.resize(1u << 20);
        l = menu_parse(text);
    }
    // A submenu gets at least one row to show. Being disabled, it cannot be chosen, and collect
    // leaves it out of the search.
    if (l.items.empty()) {
        menu_item& it = l.items.emplace_back();
        it.label = i == 2 ? "No files opened lately" : "Nothing here yet";
        it.disabled = true;
    }
    return &l;
}

// Shows a key binding beside the item that runs the same command. A hint already set is kept, and
// the first matching bind wins. Submenus are entered before the tests, since a row that only opens
// one may have no command and would be skipped.
void menu_hints(menu_list& l) {
    for (menu_item& it : l.items) {
        if (it.sub) menu_hints(*it.sub);
        if (!it.hint.empty() || it.cmd.empty()) continue;
        for (const zvo_bind& b : g_config.s.binds) {
            if (b.act != ACT_SPAWN || it.cmd != b.spawn) continue;
            char name[64];
            xkb_keysym_get_name(b.keysym, name, sizeof name);
            it.hint = menu_chord({(b.mods & mod_logo) != 0, (b.mods & mod_ralt) != 0, (b.mods & mod_ctrl) != 0,
                                  (b.mods & mod_alt) != 0, (b.mods & mod_shift) != 0},
                                 name);
            break;
        }
        // The launcher is an internal command, so without a bind of that text it gets this fixed
        // hint.
        if (it.hint.empty() && it.cmd == "@launcher") it.hint = "Super";
    }
}

// Sets w, content_h and checks but leaves view_h to the caller, who knows the output. The widest
// label and the widest right-hand text are taken separately, even from different rows, so hints
// line up in a column of their own: a label of 100 and a hint of 40 need 100 + 28 + 40 plus
// padding, before the clamp.
void menu_measure(Menu_Level& lv, const Dec_Look& k) {
    cairo_t* cr = measure_cr();
    tq_select_font_face(cr, k.chrome_font, false);
    const bool pellet = g_config.s.palette == 1;
    lv.checks = false;
    lv.content_h = menu_content_h(*lv.list, k.menu_row_h);
    double label_w = 0, right_w = 0;
    for (const menu_item& it : lv.list->items) {
        if (it.sep) continue;
        if (it.check || (it.header && !pellet)) lv.checks = true;
        double w = text_width(cr, it.header && it.label.empty() ? "Type to search" : it.label, k.menu_font);
        // The header's text is drawn past the mark column even in a level that reserves none, so
        // its width has to count that column here.
        if (it.header && pellet && !lv.checks) w += k.menu_check_w;
        label_w = std::max(label_w, w);
        // A submenu row shows an arrow in place of its hint, so 10 units are counted and the hint
        // is ignored.
        const double r = it.has_sub() ? 10 : it.hint.empty() ? 0 : text_width(cr, it.hint, k.menu_hint);
        right_w = std::max(right_w, r);
    }
    double w = 2.0 * k.menu_pad_x + (lv.checks ? k.menu_check_w : 0) + label_w + (right_w > 0 ? 28 + right_w : 0);
    lv.w = std::clamp(static_cast<int>(std::ceil(w)), k.menu_min_w, k.menu_max_w);
    if (lv.list->items.empty()) lv.w = k.menu_min_w;
}

// Centres the line in the row by font height, then goes down by the ascent to the baseline: row
// 24, height 16 and ascent 12 give top + 4 + 12. With right set, x is the text's right edge. Face,
// size and colour are whatever the context holds.
void menu_show_text(cairo_t* cr, const std::string& text, bool right, double x, double top, int row_h) {
    const Tq_Font_Extents fe = tq_font_extents(cr);
    const double base = top + (row_h - fe.height) / 2 + fe.ascent;
    if (right) x -= tq_text_extents(cr, text.c_str()).x_advance;
    cairo_move_to(cr, x, base);
    tq_show_text(cr, text.c_str());
}


// Paints the whole level into a new buffer and hands it to the scene, so any change to hover,
// scroll or list needs another call. w, view_h and buf must be set before. The buffer has the
// output's pixels: a width of 200 at scale 1.5 makes 300, while the drawing below stays in layout
// units.
void menu_draw(Menu_Level& lv) {
    const Dec_Look k = look();
    const bool pellet = g_config.s.palette == 1;
    const double s = lv.scale > 0 ? lv.scale : 1;
    cairo_t* cr;
    cairo_buffer* buf = cairo_buffer_create(static_cast<int>(std::ceil(lv.w * s)),
                                            static_cast<int>(std::ceil(lv.view_h * s)), &cr);
    cairo_scale(cr, s, s);
    tq_select_font_face(cr, k.chrome_font, false);
    const double r = (g_config.s.corner_radius < 1 || !extras_allowed()) ? 0 : std::min(g_config.s.corner_radius, 8);
    // One path serves three times: filled, stroked and then used as the clip, so that scrolled
    // rows cannot paint over the rounded frame. The preserve calls keep it alive between the
    // steps.
    menu_round_rect(cr, 0, 0, lv.w, lv.view_h, r);
    set_rgba(cr, k.menu_bg, 1);
    cairo_fill_preserve(cr);
    set_rgba(cr, pellet ? k.menu_line : k.menu_text, pellet ? 1 : k.menu_border_alpha);
    cairo_set_line_width(cr, 1);
    cairo_stroke_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    // From here on rows are placed in content coordinates, and the scroll offset is applied in
    // this one place.
    cairo_translate(cr, 0, -lv.scroll);
    const double ms = k.menu_scale;
    for (std::size_t i = 0; i < lv.list->items.size(); ++i) {
        const menu_item& it = lv.list->items[i];
        const double y = menu_row_top(*lv.list, static_cast<int>(i), k.menu_row_h);
        if (it.sep) {
            set_rgba(cr, pellet ? k.menu_line : k.menu_text, pellet ? 1 : k.menu_sep_alpha);
            // A separator takes 9 units (see menu_write_state), so 4 above the 1-unit line leaves
            // 4 below it.
            cairo_rectangle(cr, 10, y + 4, lv.w - 20, 1);
            cairo_fill(cr);
            continue;
        }
        // Set again for each row, because drawing a hint leaves the smaller size on the context.
        if (tq_font* f = tq_font_of(cr)) f->size = k.menu_font;
        // The search row: a ring with a short stroke as its handle, then the query, which
        // menu_search stores as the label. Its text starts past the mark column whether or not the
        // level has one.
        if (it.header) {
            const double cx = k.menu_pad_x + 6 * ms, cy = y + k.menu_row_h / 2.0 - ms;
            set_rgba(cr, k.menu_text, 0.6);
            cairo_set_line_width(cr, 1.5 * ms);
            cairo_new_path(cr);
            cairo_arc(cr, cx, cy, 4.5 * ms, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_move_to(cr, cx + 3.3 * ms, cy + 3.3 * ms);
            cairo_line_to(cr, cx + 7 * ms, cy + 7 * ms);
            cairo_stroke(cr);
            const double x0 = k.menu_check_w + k.menu_pad_x;
            if (it.label.empty()) {
                set_rgba(cr, k.menu_text, 0.45);
                menu_show_text(cr, "Type to search", false, x0 + 4, y, k.menu_row_h);
            } else {
                set_rgba(cr, k.menu_text, 1);
                menu_show_text(cr, it.label, false, x0, y, k.menu_row_h);
            }
            continue;
        }
        // The keyboard path of menu_hover can put hover on a disabled row, which must still not
        // look selectable.
        const bool hot = lv.hover == static_cast<int>(i) && !it.disabled;
        const float* text = k.menu_text;
        double alpha = it.disabled ? (pellet ? 1 : k.menu_dim[3]) : 1;
        float ink[4] = {text[0], text[1], text[2], 1};
        if (it.disabled && pellet) std::memcpy(ink, k.menu_dim, sizeof ink);
        if (hot) {
            // With rounded corners the highlight is drawn in by 4 at both sides to keep clear of
            // the frame.
            const double inset = r > 0 ? 4 : 0;
            menu_round_rect(cr, inset, y, lv.w - 2 * inset, k.menu_row_h, std::min(r, 6.0));
            set_rgba(cr, k.menu_lit, 1);
            cairo_fill(cr);
            // Picks the ink by the highlight's brightness: white gives 1, above 0.6, so dark ink;
            // a blue of 0.2, 0.4, 0.9 gives about 0.40, so white ink.
            const double lum = 0.299 * k.menu_lit[0] + 0.587 * k.menu_lit[1] + 0.114 * k.menu_lit[2];
            const float dark[4] = {0.06f, 0.06f, 0.08f, 1}, white[4] = {1, 1, 1, 1};
            std::memcpy(ink, lum > 0.6 ? dark : white, sizeof ink);
            alpha = 1;
        }
        set_rgba(cr, ink, alpha);
        // Other non-zero values draw no mark, though they did make menu_measure reserve the
        // column.
        if (it.check == 2 || it.check == 4)
            menu_show_text(cr, it.check == 2 ? "\u2713" : "\u2022", false, k.menu_pad_x, y, k.menu_row_h);
        menu_show_text(cr, it.label, false, (lv.checks ? k.menu_check_w : 0) + k.menu_pad_x, y, k.menu_row_h);
        if (it.has_sub()) {
            menu_show_text(cr, "\u203a", true, lv.w - k.menu_pad_x, y, k.menu_row_h);
        } else if (!it.hint.empty()) {
            if (tq_font* f = tq_font_of(cr)) f->size = k.menu_hint;
            set_rgba(cr, ink, hot ? 0.85 : alpha * 0.6);
            menu_show_text(cr, it.hint, true, lv.w - k.menu_pad_x, y, k.menu_row_h);
        }
    }
    // Drops the clip and the scroll offset, so the arrows below stay fixed to the frame while the
    // rows move.
    cairo_restore(cr);
    if (lv.content_h > lv.view_h) {
        if (tq_font* f = tq_font_of(cr)) f->size = 10 * ms;
        set_rgba(cr, k.menu_text, 0.7);
        // The row passed in is placed so that the arrow is centred 6 units inside the edge: with
        // rows of 24 it starts at -6 and its middle is at 6. The lower arrow mirrors this.
        if (lv.scroll > 0) menu_show_text(cr, "\u25b2", true, lv.w / 2.0 + 4, 6 - k.menu_row_h / 2.0, k.menu_row_h);
        if (lv.scroll + lv.view_h < lv.content_h)
            menu_show_text(cr, "\u25bc", true, lv.w / 2.0 + 4, lv.view_h - k.menu_row_h / 2.0 - 6, k.menu_row_h);
    }
    cairo_destroy(cr);
    scene_buffer_set_cairo_held(lv.buf, buf);
    // Shows the scaled buffer at its layout size; without this a level on a scale 2 output would
    // appear twice as large.
    wlr_scene_buffer_set_dest_size(lv.buf, lv.w, lv.view_h);
}

// Closes level i and those below it; 0 closes the whole cascade. Destroying a level's tree takes
// its buffer node along. The slots are blanked in place, so a reference to a closed level still
// points at memory but its list is null. The parent that remains is drawn again.
void menu_close_from(int i) {
    i = std::max(i, 0);
    for (int k = i; k < g_menu.nlv; ++k) {
        if (g_menu.lv[k].tree) wlr_scene_node_destroy(&g_menu.lv[k].tree->node);
        g_menu.lv[k] = {};
    }
    if (g_menu.nlv > i) g_menu.nlv = i;
    // A pending hide for a level that has just gone must not hit a new one opened in the same
    // slot.
    if (g_menu.hide_level >= i) g_menu.hide_level = -1;
    if (i >= 1 && i - 1 < g_menu.nlv) menu_draw(g_menu.lv[i - 1]);
}

// A point off every output falls back to the pointer's output; the result can still be null, so
// callers test it.
tanvo_output* output_near(tanvo_server* s, double x, double y) {
    tanvo_output* o = output_at(s, x, y);
    return o ? o : output_at(s, s->cursor->x, s->cursor->y);
}

// Where the levels may lie on an output: clear of its panels and bars (their exclusive
// zones), the whole output when those leave no room for two rows.
wlr_box menu_area(tanvo_output* o) {
    wlr_box b;
    output_box(o, &b);
    // Two rows plus the margins of 4 above and below: 56 with rows of 24.
    const int least = 8 + 2 * look().menu_row_h;
    return o->usable.width >= least && o->usable.height >= least ? o->usable : b;
}

// Replaces level idx and drops those deeper. For level 0, x and y are the pointer and decide the
// position; for a submenu they only pick the output, and the position comes from the parent row.
// Without an output the level keeps its full height and is not clamped.
void menu_level_open(tanvo_server* s, int idx, menu_list* list, int from, double x, double y) {
    if (idx >= max_levels) return;
    menu_close_from(std::max(idx, 1));
    if (idx == 0) menu_close_from(0);
    Menu_Level& lv = g_menu.lv[idx];
    lv = {};
    lv.list = list;
    lv.from = from;
    const Dec_Look k = look();
    menu_measure(lv, k);
    lv.view_h = lv.content_h;
    int nx, ny;
    tanvo_output* o = output_near(s, x, y);
    wlr_box b{};
    if (o) {
        b = menu_area(o);
        lv.scale = o->wlr_output->scale;
        // A level too tall for the area is cut to it and scrolls: 900 of content in an area of 768
        // shows 760.
        lv.view_h = std::min(lv.content_h, b.height - 8);
    }
    if (idx == 0) {
        // Starts one unit past the pointer, which therefore lies outside the menu unless the
        // clamping below moves it. Near the right edge it opens leftwards: x 1900, width 200 and
        // an area ending at 1920 give 2101 > 1916, so nx becomes 1700.
        nx = static_cast<int>(x) + 1;
        ny = static_cast<int>(y) + 1;
        if (o && nx + lv.w > b.x + b.width - 4) nx = static_cast<int>(x) - lv.w;
    } else {
        const Menu_Level& p = g_menu.lv[idx - 1];
        // Taking off the 4 units of padding above a level's first row puts the submenu's first row
        // beside the parent's: a parent at 100 with the row at 52 gives 148, and the first row is
        // at 152 in both.
        ny = p.y + menu_row_top(*p.list, from, k.menu_row_h) - p.scroll - 4;
        // Overlaps the parent by one unit so that the two borders meet, on the left side as well.
        nx = p.x + p.w - 1;
        if (o && nx + lv.w > b.x + b.width - 4) nx = p.x - lv.w + 1;
    }
    if (o) {
        if (ny + lv.view_h > b.y + b.height - 4) ny = b.y + b.height - 4 - lv.view_h;
        // The top and left limits come last, so if a level fits neither way its beginning stays
        // visible.
        ny = std::max(ny, b.y + 4);
        nx = std::max(nx, b.x + 4);
    }
    lv.x = nx;
    lv.y = ny;
    // A child of the menu's own tree, which lets menu_close_answering remove the levels by
    // destroying that one node.
    lv.tree = wlr_scene_tree_create(g_menu.tree);
    wlr_scene_node_set_position(&lv.tree->node, nx, ny);
    lv.buf = wlr_scene_buffer_create(lv.tree, nullptr);
    g_menu.nlv = idx + 1;
    menu_draw(lv);
}

// Fits level 0 to its list after menu_search has swapped or changed it. The output is looked up
// from the level's corner, not from the pointer, so typing does not move the menu to another
// screen. A position pushed inwards by a wide list is kept when the list shrinks again.
void menu_relayout(tanvo_server* s) {
    if (g_menu.nlv < 1) return;
    Menu_Level& lv = g_menu.lv[0];
    menu_measure(lv, look());
    lv.view_h = lv.content_h;
    lv.scroll = 0;
    if (tanvo_output* o = output_at(s, lv.x, lv.y)) {
        const wlr_box b = menu_area(o);
        lv.view_h = std::min(lv.content_h, b.height - 8);
        lv.x = std::min(lv.x, b.x + b.width - 4 - lv.w);
        lv.y = std::min(lv.y, b.y + b.height - 4 - lv.view_h);
        lv.x = std::max(lv.x, b.x + 4);
        lv.y = std::max(lv.y, b.y + 4);
    }
    wlr_scene_node_set_position(&lv.tree->node, lv.x, lv.y);
    menu_draw(lv);
}

// Scrolls just far enough to show the row with 4 units to spare; the caller redraws. With rows of
// 24, a view of 100 and no scroll, a row at 100 gives 100 + 24 - 100 + 4 = 28, so it then lies at
// 72 to 96.
void menu_scroll_to(Menu_Level& lv, int item) {
    if (lv.content_h <= lv.view_h || item < 0) return;
    const int row_h = look().menu_row_h;
    const int top = menu_row_top(*lv.list, item, row_h);
    if (lv.scroll >= top - 3) lv.scroll = top - 4;
    if (top + row_h + 3 >= lv.view_h + lv.scroll) lv.scroll = top + row_h - lv.view_h + 4;
    lv.scroll = std::clamp(lv.scroll, 0, lv.content_h - lv.view_h);
}

// Opens the submenu of a row, false if it has none or the cascade is at its limit. item must be a
// valid row. A built-in submenu wins over a dynamic one, and a dynamic one is read from its file
// at each opening.
bool menu_open_sub(tanvo_server* s, int level, int item) {
    if (level + 1 >= max_levels) return false;
    Menu_Level& lv = g_menu.lv[level];
    menu_item& it = lv.list->items[item];
    menu_list* sub = it.sub ? it.sub.get() : !it.dyn.empty() ? menu_dyn_list(it.dyn) : nullptr;
    if (!sub) return false;
    menu_level_open(s, level + 1, sub, item, lv.x + 1, lv.y + 1);
    return true;
}

// The level may have been closed since the timer was set, so it is checked again. hide_level is
// cleared first, as the request is used up either way.
int hide_fired(void*) {
    const int lvl = g_menu.hide_level;
    g_menu.hide_level = -1;
    if (g_menu.open && lvl >= 1 && lvl < g_menu.nlv) menu_close_from(lvl);
    return 0;
}

// Moves the highlight of one level and settles what becomes of its submenu. The pointer opens a
// submenu by resting on its row, and leaving that row closes it after a delay; the keyboard opens
// nothing here and closes a submenu of another row at once.
void menu_hover(tanvo_server* s, int level, int item, bool keys) {
    Menu_Level& lv = g_menu.lv[level];
    const int next = level + 1;
    auto next_is = [&](int it) { return next < g_menu.nlv && g_menu.lv[next].from == it; };
    if (item < 0) {
        if (lv.hover != -1) {
            lv.hover = -1;
            menu_draw(lv);
        }
        // A pointer beside the rows leaves the submenu open, so that it can be on its way there.
        if (next < g_menu.nlv && !next_is(-1) && keys) menu_close_from(next);
        return;
    }
    const menu_item& it = lv.list->items[item];
    // For the pointer, separators and disabled rows just clear the highlight; an open submenu
    // stays.
    if ((it.sep || it.disabled) && !keys) {
        if (lv.hover != -1) {
            lv.hover = -1;
            menu_draw(lv);
        }
        return;
    }
    if (lv.hover != item) {
        lv.hover = item;
        menu_draw(lv);
    }
    if (it.has_sub() && !it.disabled) {
        if (next >= g_menu.nlv) {
            if (!keys) menu_open_sub(s, level, item);
        } else if (!next_is(item)) {
            if (keys) menu_close_from(next);
            else menu_open_sub(s, level, item);
        }
    } else if (next < g_menu.nlv && !next_is(item)) {
        if (keys) {
            menu_close_from(next);
        } else if (g_menu.hide_level != next) {
            // The 300 ms give the pointer time to cross other rows on a slanting path into the
            // submenu.
            g_menu.hide_level = next;
            if (!g_menu.hide_timer) g_menu.hide_timer = wl_event_loop_add_timer(s->loop, hide_fired, nullptr);
            wl_event_source_timer_update(g_menu.hide_timer, 300);
        }
    }
    // Back on the row that owns the submenu, so the pending hide is called off.
    if (next_is(item) && g_menu.hide_level == next) g_menu.hide_level = -1;
}

// Walks a list depth first and adds the rows that match. hits keeps pointers into the list, which
// must not change until they have been copied. group is the label of the nearest submenu, later
// shown as the hint; order numbers the hits as found, to settle equal scores.
void collect(const menu_list& l, const std::string& group, int kind, std::vector<std::tuple<int, int, const menu_item*, std::string, int>>& hits,
             const std::string& q, int& order) {
    for (const menu_item& it : l.items) {
        if (it.sep || it.header) continue;
        if (it.sub) {
            collect(*it.sub, it.label, kind, hits, q, order);
            continue;
        }
        // Rows that open a dynamic list are passed over, because menu_search goes through those
        // three lists itself.
        if (it.disabled || it.cmd.empty() || !it.dyn.empty()) continue;
        const int score = menu_score(it.label, q);
        if (score > 0) hits.emplace_back(score, order++, &it, group, kind);
    }
}

bool same_label(const std::string& a, const std::string& b) {
    // Compares byte by byte without regard to case. The cast matters: std::tolower is undefined
    // for the negative values a plain char can have in UTF-8 text.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Rebuilds level 0 from the query after each change to it. Submenus close first, since they may
// point into the dynamic lists that are read again below.
void menu_search(tanvo_server* s) {
    if (g_menu.nlv < 1) return;
    menu_close_from(1);
    g_menu.lv[0].list = &g_menu.root;
    g_menu.lv[0].hover = -1;
    // Row 0 of root is the search row. An emptied query gives it an empty label, which brings the
    // placeholder back.
    if (!g_menu.root.items.empty() && g_menu.root.items[0].header) g_menu.root.items[0].label = g_menu.query;
    if (g_menu.query.empty()) {
        menu_relayout(s);
        return;
    }
    std::vector<std::tuple<int, int, const menu_item*, std::string, int>> hits;
    int order = 0;
    collect(g_menu.root, "", 0, hits, g_menu.query, order);
    // Apps share kind 0 with the menu's own items, so a program listed in both appears once. Root
    // is collected first and so wins when scores are equal.
    collect(*menu_dyn_list("apps"), "", 0, hits, g_menu.query, order);
    collect(*menu_dyn_list("places"), "Places", 1, hits, g_menu.query, order);
    collect(*menu_dyn_list("recent"), "Recent files", 2, hits, g_menu.query, order);
    // Higher score first, then the order of collection.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
    });
    g_menu.found = {};
    menu_item& head = g_menu.found.items.emplace_back();
    head.header = head.disabled = true;
    head.label = g_menu.query;
    std::vector<int> kinds;
    for (const auto& [score, ord, it, group, kind] : hits) {
        // The search row and at most 12 results.
        if (g_menu.found.items.size() >= 13) break;
        bool dup = false;
        // The search row has no entry in kinds, hence the shift by one: row i belongs to kinds[i -
        // 1]. The same label in two kinds is kept twice.
        for (std::size_t i = 1; i < g_menu.found.items.size(); ++i)
            dup |= kinds[i - 1] == kind && same_label(g_menu.found.items[i].label, it->label);
        if (dup) continue;
        menu_item& m = g_menu.found.items.emplace_back();
        m.label = it->label;
        m.cmd = it->cmd;
        m.hint = !it->hint.empty() ? it->hint : group;
        kinds.push_back(kind);
    }
    // With nothing found the query itself can be run. A leading ':' or '@' is left out because
    // menu_choose would read it as an answer or an internal command.
    if (g_menu.found.items.size() == 1 && g_menu.query[0] != ':' && g_menu.query[0] != '@') {
        menu_item& run = g_menu.found.items.emplace_back();
        run.label = "Run \u201c" + g_menu.query + "\u201d";
        run.cmd = g_menu.query;
    }
    g_menu.lv[0].list = &g_menu.found;
    // Highlights the first result, so Return runs it without an arrow key.
    g_menu.lv[0].hover = g_menu.found.items.size() > 1 ? 1 : -1;
    menu_relayout(s);
}

// The deepest level that holds the point, −1 for none.
int level_at(double x, double y) {
    // Deepest first, because a submenu overlaps its parent and lies on top of it.
    for (int i = g_menu.nlv - 1; i >= 0; --i) {
        const Menu_Level& lv = g_menu.lv[i];
        if (x >= lv.x && x < lv.x + lv.w && y >= lv.y && y < lv.y + lv.view_h) return i;
    }
    return -1;
}

int item_at(const Menu_Level& lv, double x, double y) {
    const double rx = x - lv.x, ry = y - lv.y;
    if (rx < 0 || rx >= lv.w || ry < 0 || ry >= lv.view_h) return -1;
    // Adding the scroll undoes the shift made in menu_draw.
    return menu_row_at(*lv.list, ry + lv.scroll, look().menu_row_h);
}

// A file replaced by a rename shows in its inode, one rewritten in place in its size or times. Two
// missing files, both zeroed, count as equal.
bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The text of menu.conf, read again only when the file changed, came or went since.
const std::string& menu_conf_text() {
    const std::string path = config_dir(g_login_mode) + "/menu.conf";
    struct stat now{};
    // The state is taken before the text is read. If the file changes in between, the older state
    // is stored and the next call sees a difference and reads again.
    if (stat(path.c_str(), &now) != 0) now = {};
    // conf_read tells a file known to be missing from one not looked at yet; both have a zeroed
    // state.
    if (g_menu.conf_read && same_file_state(now, g_menu.conf_stat)) return g_menu.conf_text;
    g_menu.conf_text = files::read_small_file(path, config_file_max);
    if (g_menu.conf_text.size() > (1u << 20)) g_menu.conf_text.resize(1u << 20);
    g_menu.conf_stat = now;
    g_menu.conf_read = true;
    return g_menu.conf_text;
}

void menu_edit() {
    const std::string path = config_dir(g_login_mode) + "/menu.conf";
    // A first edit starts from the help and default text; an existing file is not overwritten.
    if (access(path.c_str(), F_OK) != 0)
        save_file(path, std::string(menu_help_text) + menu_default_text);
    std::string quoted;
    for (char c : path) {
        // A quote inside single quotes is written by ending the string, adding an escaped quote
        // and starting again: it's becomes it'\''s.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    if (quoted.size() > 695) quoted.resize(695);
    // xdg-open runs when tanvo-editor is missing or returns failure.
    const std::string cmd = "tanvo-editor '" + quoted + "' || xdg-open '" + quoted + "'";
    spawn_app(cmd.c_str());
}

// Tells the asking program what was chosen (an answer id) or that nothing was.
void menu_answer(zvo_ipc_client* c, const char* id) {
    if (!c || ipc_client_dead(c)) return;
    strbuf b{};
    sb_appendf(&b, "{\"chosen\":");
    if (id)
        sb_jstr(&b, id);
    else
        sb_appendf(&b, "null");
    sb_appendf(&b, "}");
    ipc_reply(c, ZVO_MSG_MENU, b.failed ? "{}" : b.data);
    sb_free(&b);
}

void menu_close_answering(tanvo_server* s, const char* id);

// Acts on a row picked by click or key. Out-of-range, separator and disabled rows are ignored, the
// search row among them.
void menu_choose(tanvo_server* s, int level, int item) {
    if (level < 0 || level >= g_menu.nlv) return;
    Menu_Level& lv = g_menu.lv[level];
    if (item < 0 || item >= static_cast<int>(lv.list->items.size())) return;
    const menu_item& it = lv.list->items[item];
    if (it.sep || it.disabled) return;
    if (it.has_sub()) {
        // A submenu already open from this row is left as it is.
        if (!(level + 1 < g_menu.nlv && g_menu.lv[level + 1].from == item)) menu_open_sub(s, level, item);
        return;
    }
    if (it.cmd.empty()) return;
    TLOG(WLR_INFO, "menu: \"%s\" chosen", it.label.c_str());
    // Copied because closing the menu clears the lists that it points into.
    const std::string cmd = it.cmd;
    // The text after ':' is an answer for the asking program: ":open" sends "open" and runs
    // nothing.
    if (cmd[0] == ':') {
        menu_close_answering(s, cmd.c_str() + 1);
        return;
    }
    // Closing comes before the action, so that the menu is gone before a dialog or program
    // appears. A program that asked gets null here.
    menu_close(s);
    if (cmd == "@launcher") ipc_broadcast(s, 4);
    else if (cmd == "@logout") ask_log_out(s);
    else if (cmd == "@restart" || cmd == "@shutdown") {
        if (!ask_exit_box(s)) ipc_broadcast(s, cmd == "@restart" ? 13 : 14);
    } else if (cmd == "@edit-menu") menu_edit();
    else if (cmd[0] != '@') {
        spawn_action(s, cmd.c_str());
    }
}

// Up, Down, Home, End: the highlight moves on the deepest level.
void key_move(tanvo_server* s, Menu_Level& lv, int level, int item) {
    // menu_step's negative result means there is no row to go to. menu_hover may draw before the
    // scroll is changed, so the last draw is what shows the new position.
    if (item < 0) return;
    menu_hover(s, level, item, true);
    menu_scroll_to(lv, item);
    menu_draw(lv);
}

}  // namespace

bool menu_is_open() { return g_menu.open; }

// Writes the open levels as JSON. Row positions are relative to the level's top with the scroll
// taken off, so rows scrolled out above are negative.
void menu_write_state(strbuf* b) {
    if (!g_menu.open) {
        sb_appendf(b, "{\"open\":false,\"levels\":[]}");
        return;
    }
    const int row_h = look().menu_row_h;
    sb_appendf(b, "{\"open\":true,\"levels\":[");
    for (int l = 0; l < g_menu.nlv; ++l) {
        const Menu_Level& lv = g_menu.lv[l];
        sb_appendf(b, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"scroll\":%d,\"hover\":%d,\"from\":%d,\"items\":[",
                   l ? "," : "", lv.x, lv.y, lv.w, lv.view_h, lv.scroll, lv.hover, lv.from);
        // Repeats the row layout used for drawing, so a change there has to be made here too: with
        // rows of 24, a search row, a separator and an item are at 4, 28 and 37.
        int y = 4 - lv.scroll;
        if (lv.list) {
            bool first = true;
            for (const menu_item& it : lv.list->items) {
                if (!first) sb_appendf(b, ",");
                first = false;
                if (it.sep) {
                    sb_appendf(b, "{\"sep\":true,\"y\":%d}", y);
                    y += 9;
                    continue;
                }
                sb_appendf(b, "{\"label\":");
                sb_jstr(b, it.label.c_str());
                sb_appendf(b, ",\"y\":%d,\"h\":%d", y, row_h);
                if (!it.hint.empty()) {
                    sb_appendf(b, ",\"hint\":");
                    sb_jstr(b, it.hint.c_str());
                }
                if (it.has_sub()) sb_appendf(b, ",\"submenu\":true");
                if (it.disabled) sb_appendf(b, ",\"disabled\":true");
                if (it.check) sb_appendf(b, ",\"check\":%d", it.check);
                if (it.header) {
                    sb_appendf(b, ",\"header\":true");
                    if (it.label.empty()) sb_appendf(b, ",\"placeholder\":\"Type to search\"");
                }
                sb_appendf(b, "}");
                y += row_h;
            }
        }
        sb_appendf(b, "]}");
    }
    sb_appendf(b, "]}");
}

bool menu_open(tanvo_server* s, double x, double y, std::uint32_t button, bool release_to_client) {
    return menu_open_for(s, nullptr, nullptr, nullptr, button, release_to_client, x, y);
}

// Opens the menu at a point, replacing one already open. asker and section may be null; the items
// of a used section are moved out of the caller's list. False means that nothing was opened.
bool menu_open_for(tanvo_server* s, zvo_ipc_client* asker, menu_list* section, const char* title,
                   std::uint32_t button, bool release_to_client, double x, double y) {
    if (s->locked || g_login_mode) {
        // A refused asker is answered at once, or it would wait for a choice that cannot come.
        menu_answer(asker, nullptr);
        return false;
    }
    // The program behind the earlier menu gets null through this close.
    if (g_menu.open) menu_close(s);
    const std::int64_t t0 = mono_ms();
    const std::string& text = menu_conf_text();
    g_menu.root = menu_parse(text.empty() ? std::string_view(menu_default_text) : std::string_view(text));
    // The first placeholder takes a program's section; every other one becomes a separator.
    bool placed = false;
    for (menu_item& it : g_menu.root.items) {
        if (it.cmd != "@desktop") continue;
        if (!placed && section && !section->items.empty()) {
            it.cmd.clear();
            it.label = title && *title ? title : "Desktop";
            it.sub = std::make_unique<menu_list>(std::move(*section));
            placed = true;
            continue;
        }
        it = {};
        it.sep = true;
    }
    // Runs after the loop, since placeholders turned into separators may now lie next to others.
    menu_tidy_separators(g_menu.root);
    menu_hints(g_menu.root);
    menu_item head;
    head.disabled = head.header = true;
    // Added last and at index 0, where menu_search looks for it. The insertion moves the other
    // rows, so it has to happen before a level refers to them.
    g_menu.root.items.insert(g_menu.root.items.begin(), std::move(head));
    g_menu.server = s;
    g_menu.asker = asker;
    g_menu.tree = wlr_scene_tree_create(s->layers[3]);
    wlr_scene_node_raise_to_top(&g_menu.tree->node);
    // No button (0) means there is no release to pass on.
    g_menu.release_client = button && release_to_client;
    // A key held since before the opening is not marked, so its release goes where its press went.
    std::memset(g_menu.keys, 0, sizeof g_menu.keys);
    g_menu.open = true;
    g_menu.button = button;
    g_menu.pressed = g_menu.moved = g_menu.mod_alone = false;
    g_menu.ox = x;
    g_menu.oy = y;
    g_menu.query.clear();
    menu_level_open(s, 0, &g_menu.root, -1, x, y);
    // A client still owed the button's release keeps pointer focus until menu_button has delivered
    // it.
    if (!g_menu.release_client) wlr_seat_pointer_clear_focus(s->seat);
    set_named_cursor(s, "default");
    // The helper starts once the menu is up, so opening does not wait for it. Submenus read its
    // files when they open; a helper that is not installed is passed over silently.
    if (!g_config.s.menu_data.empty() && g_config.s.menu_data != "none") {
        char cmd[600];
        std::snprintf(cmd, sizeof cmd, "command -v %s >/dev/null 2>&1 && exec %s", g_config.s.menu_data.c_str(),
                      g_config.s.menu_data.c_str());
        spawn_detached(cmd);
    }
    TLOG(WLR_INFO, "menu: shown at %.0f,%.0f (%d items, %lld ms)", x, y, static_cast<int>(g_menu.root.items.size()),
         static_cast<long long>(mono_ms() - t0));
    return true;
}

void menu_close(tanvo_server* s) { menu_close_answering(s, nullptr); }

// asker is a bare pointer, so it has to be dropped when the client goes. The menu stays open and a
// later choice is then answered to nobody.
void menu_forget_asker(zvo_ipc_client* c) {
    if (g_menu.asker == c) g_menu.asker = nullptr;
}

namespace {
// The one way out of an open menu, with id the answer or null for none. The asker is taken out of
// the state before it is answered, so it cannot be answered twice.
void menu_close_answering(tanvo_server* s, const char* id) {
    if (!g_menu.open) return;
    zvo_ipc_client* asker = g_menu.asker;
    g_menu.asker = nullptr;
    menu_answer(asker, id);
    // A time of 0 disarms the timer; the source is kept for the next menu.
    if (g_menu.hide_timer) wl_event_source_timer_update(g_menu.hide_timer, 0);
    g_menu.hide_level = -1;
    g_menu.open = false;
    // The levels let go of their lists before these are cleared below, and their nodes go with the
    // menu's tree.
    for (int i = 0; i < max_levels; ++i) g_menu.lv[i] = {};
    g_menu.nlv = 0;
    if (g_menu.tree) wlr_scene_node_destroy(&g_menu.tree->node);
    g_menu.tree = nullptr;
    g_menu.root = {};
    g_menu.found = {};
    for (menu_list& l : g_menu.dyn) l = {};
    g_menu.query.clear();
    g_menu.button = 0;
    g_menu.pressed = g_menu.release_client = false;
    if (!s->locked) cursor_rebase(s);
}
}  // namespace

// True means that the key is used up and should go no further. An open menu takes each press, also
// those it has no use for, and the releases of presses it took.
bool menu_key(tanvo_server* s, std::uint32_t code, xkb_keysym_t sym, std::uint32_t utf32, std::uint32_t mods,
              bool pressed, bool is_wm_key) {
    if (!g_menu.open) return false;
    if (code < sizeof g_menu.keys) {
        if (!pressed) {
            const bool ours = g_menu.keys[code];
            g_menu.keys[code] = 0;
            // Pressing and releasing the window manager's key with no other key between closes the
            // menu. One held since before the opening does not, as mod_alone starts out false.
            if (is_wm_key && g_menu.mod_alone) {
                menu_close(s);
                return true;
            }
            return ours;
        }
        g_menu.keys[code] = 1;
    }
    g_menu.mod_alone = is_wm_key;
    if (is_wm_key) return true;
    const int level = g_menu.nlv - 1;
    if (level < 0) return true;
    Menu_Level& lv = g_menu.lv[level];
    switch (sym) {
    case XKB_KEY_Up:
    case XKB_KEY_Down: key_move(s, lv, level, menu_step(*lv.list, lv.hover, sym == XKB_KEY_Down ? 1 : -1)); return true;
    case XKB_KEY_Home: key_move(s, lv, level, menu_step(*lv.list, -1, 1)); return true;
    case XKB_KEY_End: key_move(s, lv, level, menu_step(*lv.list, -1, -1)); return true;
    case XKB_KEY_Left:
        if (level > 0) menu_close_from(level);
        return true;
    case XKB_KEY_Right:
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_space: {
        // Once something has been typed, a space is part of the query and goes on to the text
        // input below.
        if (sym == XKB_KEY_space && !g_menu.query.empty()) break;
        // With no row highlighted, Return and Right go to the first one, while keypad Enter and
        // space do nothing.
        const bool strict = sym == XKB_KEY_KP_Enter || sym == XKB_KEY_space;
        if (lv.hover < 0) {
            if (!strict) key_move(s, lv, level, menu_step(*lv.list, -1, 1));
            return true;
        }
        const menu_item& it = lv.list->items[lv.hover];
        if (it.has_sub()) {
            if (menu_open_sub(s, level, lv.hover)) {
                Menu_Level& sub = g_menu.lv[level + 1];
                key_move(s, sub, level + 1, menu_step(*sub.list, -1, 1));
            }
        } else if (sym != XKB_KEY_Right) {
            menu_choose(s, level, lv.hover);
        }
        return true;
    }
    case XKB_KEY_BackSpace:
        if (!g_menu.query.empty()) {
            utf8_pop(g_menu.query);
            menu_search(s);
        }
        return true;
    case XKB_KEY_Escape:
        // The first Escape clears the query, the next one closes the menu.
        if (g_menu.query.empty()) {
            menu_close(s);
        } else {
            g_menu.query.clear();
            menu_search(s);
        }
        return true;
    default: break;
    }
    // Leaves out control characters and 127, and anything typed with Ctrl, Alt or the logo key.
    // Shift is not in the mask, so capitals work.
    if (utf32 >= 32 && utf32 != 127 && !(mods & (WLR_MODIFIER_CTRL | WLR_MODIFIER_ALT | WLR_MODIFIER_LOGO))) {
        char buf[8];
        const int n = xkb_keysym_to_utf8(sym, buf, sizeof buf);
        // The count includes the closing NUL: "é" gives 3 and adds 2 bytes. The query holds at
        // most 126 bytes, and a character that would pass this is dropped whole.
        if (n > 1 && g_menu.query.size() + (n - 1) <= 126) {
            g_menu.query.append(buf, n - 1);
            menu_search(s);
        }
    }
    return true;
}

void menu_motion(tanvo_server* s) {
    const double x = s->cursor->x, y = s->cursor->y;
    set_named_cursor(s, "default");
    // Sideways and vertical distance are added: 3 and 2 do not count as a drag, 3 and 3 do.
    if (std::abs(x - g_menu.ox) + std::abs(y - g_menu.oy) > 5) g_menu.moved = true;
    const int level = level_at(x, y);
    if (level < 0) {
        // Clears the highlight of the deepest level; its parents keep theirs, which marks the path
        // to it.
        if (g_menu.nlv > 0) menu_hover(s, g_menu.nlv - 1, -1, false);
        return;
    }
    // Called off at each motion here and set again by menu_hover if the pointer is on another row,
    // so the 300 ms run from the last motion. Reaching the submenu itself keeps it open.
    if (g_menu.hide_level >= level) g_menu.hide_level = -1;
    menu_hover(s, level, item_at(g_menu.lv[level], x, y), false);
}

// A press outside the levels closes the menu, one inside arms the choice that its release makes.
bool menu_button(tanvo_server* s, std::uint32_t time, std::uint32_t button, bool pressed) {
    const double x = s->cursor->x, y = s->cursor->y;
    const int level = level_at(x, y);
    if (pressed) {
        if (level >= 0) g_menu.pressed = true;
        else menu_close(s);
        return true;
    }
    const int item = level >= 0 ? item_at(g_menu.lv[level], x, y) : -1;
    bool choose = g_menu.pressed;
    if (button == g_menu.button) {
        // Forgotten after its first release, so later clicks with the same button count as
        // ordinary ones.
        g_menu.button = 0;
        // The client saw the press, so it gets the release too, and then loses the pointer focus
        // that menu_open_for left with it.
        if (g_menu.release_client) {
            wlr_seat_pointer_notify_button(s->seat, time, button, WL_POINTER_BUTTON_STATE_RELEASED);
            wlr_seat_pointer_clear_focus(s->seat);
        }
        // Press, drag and release picks the row under the pointer in one go; a plain click leaves
        // the menu open.
        choose = g_menu.moved;
    }
    g_menu.pressed = false;
    if (choose && level >= 0) menu_choose(s, level, item);
    return true;
}

bool menu_axis(tanvo_server*, bool vertical, double delta) {
    if (!g_menu.open) return false;
    if (!vertical) return true;
    // The deepest level under the pointer that overflows scrolls.
    const int level = level_at(g_menu.server->cursor->x, g_menu.server->cursor->y);
    if (level < 0) return true;
    Menu_Level& lv = g_menu.lv[level];
    // A level that fits still swallows the scroll; its parent does not move instead.
    if (lv.content_h <= lv.view_h) return true;
    // A delta of 10 moves the rows by 26 units, held between the first and the last full view.
    lv.scroll = std::clamp(lv.scroll + static_cast<int>(delta * 2.6), 0, lv.content_h - lv.view_h);
    // Submenus stand beside the row that opened them, and that row is about to move.
    menu_close_from(level + 1);
    menu_draw(lv);
    return true;
}

}  // namespace comp
