// The Disk Usage pages: the start cards, the progress of a first measurement, the offer
// to measure, and the measured folder with its totals, ring, hover readout and legend,
// the menu of a node and the question before it goes to the rubbish bin.
#include <cstdlib>
#include <format>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/usage/usage.hpp"
#include "apps/veska_files/words/words.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Legend rows drawn for one folder at most; measured_page adds the sizes of the children past this
// into a single closing line.
constexpr std::size_t legend_rows_max = 400;
// Both the size of the picture ring_draw makes and the size it is shown at, so one picture pixel
// covers one layout unit. The ring's column is 356 wide to hold it.
constexpr float ring_side = 340;

// Works on its own copy, so the theme's colour that was passed in keeps its opacity.
veska::Color alpha(veska::Color c, float a) {
    c[3] = a;
    return c;
}

// Passes on the pointer's position together with the image's size, the two things ring_hit needs
// to turn a point into a node.
Msg usage_hover(const veska::Ev<veska::Pointer_At>& ev) {
    return Msg(msg::Usage_Hover{ev.value});
}

// A bar of `fraction` filled with `fill` over a faint track.
void bar(veska::Ui& ui, const veska::Theme& th, float width, float fraction, float least, veska::Color fill,
         bool rest_always) {
    // A positive width is kept as it is; a width of 0 makes the bar flexible, so it takes the room
    // its parent has left.
    veska::row(ui, {.width = width, .height = 6, .flex = width > 0 ? 0.0f : 1.0f,
                    .bg = alpha(th.color.on_surface, 0.1f), .radius = th.radius.full});
    // The two boxes share the track by their flex values: a fraction of 0.25 gives 0.25 against
    // 0.75. `least` keeps a tiny share visible, so 0.001 with a least of 0.01 still draws about a
    // hundredth of the track.
    veska::box(ui, {.height = 6, .flex = std::max(fraction, least), .bg = fill, .radius = th.radius.full});
    // Without `rest_always`, a fraction of 0.99 or more drops the empty part and the fill, as the
    // only flexible child, takes the whole track. With it the empty part stays, at 0.0001 or more,
    // even for a full disk.
    if (rest_always || fraction < 0.99f) veska::box(ui, {.height = 6, .flex = std::max(1 - fraction, rest_always ? 0.0001f : 0.0f)});
    veska::end(ui);
}

// `value` is what Usage_Measure carries to say which place was picked, while `key` only identifies
// the row in the tree. The two are numbered apart.
void card(State& s, veska::Ui& ui, std::string_view title, const std::string& path, veska::Icon icon,
          std::uint64_t value, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    veska::Node n = veska::row(ui, {.gap = veska::Space_Token::md, .padding = veska::Space_Token::md,
                                    .align = veska::Align::Center, .bg = th.color.surface, .radius = th.radius.md},
                               key);
    veska::icon(ui, icon, {.size = 28});
    veska::column(ui, {.gap = 6.0f, .align = veska::Align::Stretch, .flex = 1});
    veska::text(ui, title, {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold});
    float frac = 0;
    std::int64_t total = 0, avail = 0;
    // When the disk's figures can't be had, the bar and the free space are left out and the card
    // still offers to measure.
    if (disk_usage(path, frac, total, avail)) {
        // The fill warns as the disk fills up: 0.80 is primary, 0.90 warning and 0.97 danger.
        const veska::Color fill = frac >= 0.95f ? th.color.danger : frac >= 0.85f ? th.color.warning : th.color.primary;
        bar(ui, th, 0, frac, 0.02f, fill, true);
        veska::text(ui, std::format("{} free of {}", size_words(avail), size_words(total)),
                    {.role = veska::Text_Role::Caption, .muted = true});
    }
    veska::end(ui);
    veska::text(ui, path, {.role = veska::Text_Role::Caption, .muted = true});
    veska::end(ui);
    const std::string label = std::format("Measure {}", title);
    // The click goes on the whole row, through the node kept from its opening, so any point of the
    // card starts the measurement.
    veska::clickable(ui, n, {.on_click = veska::box_msg(Msg(msg::Usage_Measure{value})), .label = label});
    (void)s;
}

void start_page(State& s, veska::Ui& ui) {
    veska::scroll(ui, {.gap = veska::Space_Token::md, .padding = veska::Space_Token::lg, .align = veska::Align::Stretch,
                       .flex = 1});
    veska::text(ui, "Disk Usage", {.role = veska::Text_Role::Title});
    veska::text(ui, "See what's taking up the space. Pick what to measure:", {.muted = true});
    card(s, ui, "Your home", s.home, veska::Icon::House, 0, 10);
    card(s, ui, "This computer", "/", veska::Icon::Hard_Drive, 1, 11);
    // The value is the device's place in s.devices plus 2, after 0 for home and 1 for the root. A
    // skipped device still uses up its number: if device 0 is skipped, device 1 still sends 3.
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
        const Side_Entry& d = s.devices[i];
        // A device without a path has nothing to measure, and "/" already has its card above.
        if (d.path.empty() || d.path == "/") continue;
        card(s, ui, d.label, d.path, veska::Icon::Hard_Drive, i + 2, 20 + i);
    }
    veska::end(ui);
}

// Leaves the column open: the caller adds the contents and must close it with veska::end.
void centred_column(veska::Ui& ui) {
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Center,
                       .justify = veska::Justify::Center, .flex = 1});
}

// The environment is read on the first call only, so a change while the program runs has no
// effect. Just the exact value "1" turns it on.
bool debug_on() {
    static const bool on = [] {
        const char* v = std::getenv("TQ_FILES_USAGE_DEBUG");
        return v && std::string_view(v) == "1";
    }();
    return on;
}

// Writes the shown folder, its children and the hovered node to stderr as one line. The page is
// built again and again, so the last line is kept and an identical one is not repeated.
void debug_line(const Usage_State& u, const duscan::Scan& scan, std::int32_t c) {
    static std::string last;
    const duscan::Node& n = scan.nodes[std::size_t(c)];
    std::string line = std::format("files-usage {} size={} files={} kids=", duscan::path(scan, c), n.size, n.files);
    for (std::int32_t k : n.kids) line += std::format("{}:{},", node_name(scan.nodes[std::size_t(k)]), scan.nodes[std::size_t(k)].size);
    const bool hovered = u.hover >= 0 && std::size_t(u.hover) < scan.nodes.size();
    line += std::format(" hover={}", hovered ? node_name(scan.nodes[std::size_t(u.hover)]) : std::string());
    if (line == last) return;
    last = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Draws the node's menu and the rubbish bin question from u.ctx and u.trash_ask, node numbers in
// which a negative value means closed. Called after the page's own containers are closed, so
// neither sits inside the row or the legend.
void menus(Usage_State& u, const duscan::Scan& scan, veska::Ui& ui) {
    if (veska::context_menu(ui, u.ctx >= 0, veska::box_msg(Msg(msg::Usage_Ctx_Close{})), 220, 0x05A6E)) {
        // The number is checked against the scan before use, so one past its end gives a menu
        // without items instead of a read outside the nodes.
        if (std::size_t(u.ctx) < scan.nodes.size()) {
            const duscan::Node& n = scan.nodes[std::size_t(u.ctx)];
            if (n.kind == duscan::Kind::Folder) {
                veska::menu_item(ui, "Go Into It", veska::box_msg(Msg(msg::Usage_Go{u.ctx})), {.icon = veska::Icon::Folder_Open});
                veska::menu_item(ui, "Open in Files", veska::box_msg(Msg(msg::Usage_Open{u.ctx})),
                                 {.icon = veska::Icon::External_Link});
            } else if (n.kind == duscan::Kind::File) {
                veska::menu_item(ui, "Show in Its Folder", veska::box_msg(Msg(msg::Usage_Open{u.ctx})),
                                 {.icon = veska::Icon::Folder_Open});
            }
            // A Small node stands for several files counted together, so there is no single path
            // to open or to move.
            if (n.kind != duscan::Kind::Small) {
                veska::separator(ui);
                // This only asks: it sets off the dialog below, whose own button sends Usage_Trash
                // for the same node.
                veska::menu_item(ui, "Move to Rubbish Bin…", veska::box_msg(Msg(msg::Usage_Trash_Ask{u.ctx})),
                                 {.icon = veska::Icon::Trash});
            }
        }
        veska::end(ui);
    }
    const bool asking = u.trash_ask >= 1 && std::size_t(u.trash_ask) < scan.nodes.size();
    const duscan::Node* n = asking ? &scan.nodes[std::size_t(u.trash_ask)] : nullptr;
    const std::string title = n ? std::format("Move \u201c{}\u201d to the Rubbish Bin?", node_name(*n)) : "Move to the Rubbish Bin?";
    if (veska::dialog(ui, u.trash_ask >= 0, veska::box_msg(Msg(msg::Usage_Trash_No{})), title, {.width = 440, .key = 0x05A6F})) {
        std::string what = "It's.";
        if (n)
            what = n->kind == duscan::Kind::Folder
                       ? std::format("It's {}, in {} files.", size_words(n->size), count_words(n->files))
                       : std::format("It's {}.", size_words(n->size));
        veska::text(ui, what + " You can get it back from the Rubbish Bin until the bin is emptied.");
        veska::row(ui, {.gap = 8.0f, .justify = veska::Justify::End});
        veska::button(ui, "Cancel", veska::box_msg(Msg(msg::Usage_Trash_No{})), {.variant = veska::Button_Variant::Ghost});
        veska::button(ui, "Move to Rubbish Bin", veska::box_msg(Msg(msg::Usage_Trash{u.trash_ask})),
                      {.variant = veska::Button_Variant::Danger, .is_default = true});
        // The first end closes the row of buttons, the second the dialog. Both belong inside the
        // condition, as the dialog is open only when the call returned true.
        veska::end(ui);
        veska::end(ui);
    }
}

// Lays out node `c` of the scan: the totals on top, the ring with its readout at the left, the
// legend at the right. `c` must be a valid node number, as it is used without a check; usage_view
// calls this only when the folder was found.
void measured_page(State& s, veska::Ui& ui, Usage_State& u, const duscan::Scan& scan, std::int32_t c) {
    const veska::Theme& th = ui.tree.theme;
    const duscan::Node& n = scan.nodes[std::size_t(c)];
    if (debug_on()) debug_line(u, scan, c);
    veska::row(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::sm, .align = veska::Align::Center});
    veska::text(ui, std::format("{}, in {} files", size_words(n.size), count_words(n.files)),
                {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold});
    if (n.denied) veska::text(ui, "· some of it couldn't be read", {.muted = true});
    // An empty flexible box takes the spare width and pushes what follows to the right edge.
    veska::box(ui, {.flex = 1});
    // A new measurement can run while the earlier result is still on screen; its count of files
    // then replaces the duration and the button.
    if (u.busy) {
        veska::text(ui, std::format("Measuring again… {} files", count_words(u.files)), {.muted = true});
    } else {
        veska::text(ui, std::format("Measured in {:.1f} s", u.took), {.role = veska::Text_Role::Caption, .muted = true});
        veska::button(ui, "Measure again", veska::box_msg(Msg(msg::Usage_Rescan{})),
                      {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Refresh_Cw,
                       .size = veska::Button_Size::Small});
    }
    veska::end(ui);
    veska::separator(ui);
    veska::row(ui, {.gap = veska::Space_Token::md, .padding = veska::Space_Token::sm, .flex = 1});
    veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .width = 356});
    // Has to come before the image: it brings u.ring and u.ring_ok up to date, and also the
    // segments and the centre that ring_hit looks up.
    ring_draw(u, scan, c, th, std::int64_t(ring_side));
    if (u.ring_ok) {
        veska::Node img = veska::image(ui, u.ring.get(), {.width = ring_side, .height = ring_side,
                                                           .label = "What's taking the space, as a ring"});
        veska::pointer_track(ui, img, veska::handler_fn(usage_hover));
        veska::clickable(ui, img, {.on_click = veska::box_msg(Msg(msg::Usage_Click{})),
                                   .label = "Go into what's under the pointer"});
    }
    // A hover number may be left from before the tree changed, so it must lie within the scan, and
    // a node other than the root whose parent is -2 counts as not hovered.
    const bool hovered = u.hover >= 0 && std::size_t(u.hover) < scan.nodes.size() &&
                         (u.hover == 0 || scan.nodes[std::size_t(u.hover)].parent != -2);
    if (hovered) {
        const duscan::Node& h = scan.nodes[std::size_t(u.hover)];
        veska::text(ui, node_name(h), {.role = veska::Text_Role::Label, .nowrap = true, .ellipsis = veska::Ellipsis::Middle,
                                       .align = veska::Text_Align::Center, .weight = veska::Font_Weight::Semibold});
        // The share is of the folder shown, not of the whole scan: 500 bytes in a folder of 2000
        // read 25.0 %. A folder of 0 or 1 bytes counts as 1, which avoids dividing by zero.
        const double whole = n.size < 2 ? 1.0 : double(n.size);
        // The disc in the middle is the shown folder itself, so pointing at it offers the way up
        // instead of a share that would be 100 %.
        veska::text(ui, u.hover == c ? std::string("Up a level")
                                     : std::format("{} · {:.1f} %", size_words(h.size), double(h.size) / whole * 100),
                    {.muted = true, .align = veska::Text_Align::Center});
    } else {
        veska::text(ui, "Point at the ring to see what each part is; click a folder to go into it.",
                    {.role = veska::Text_Role::Caption, .muted = true, .align = veska::Text_Align::Center});
    }
    veska::end(ui);

    veska::scroll(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1});
    const double whole = n.size < 2 ? 1.0 : double(n.size);
    std::size_t shown = 0;
    std::int64_t rest_size = 0;
    for (std::int32_t k : n.kids) {
        const duscan::Node& kid = scan.nodes[std::size_t(k)];
        // Past the limit the loop goes on only to add up sizes, so that the closing line can give
        // the total of the rows left out.
        if (shown >= legend_rows_max) {
            rest_size += kid.size;
            continue;
        }
        ++shown;
        const auto r = float(double(kid.size) / whole);
        const bool small = kid.kind == duscan::Kind::Small;
        // The row is tinted when its node is the hovered one, which ties the ring to the legend.
        // The key is a high base plus the node number, so a row keeps its identity when its
        // position changes.
        veska::Node row = veska::row(ui, {.gap = veska::Space_Token::sm, .padding = 6.0f, .align = veska::Align::Center,
                                          .bg = k == u.hover ? alpha(th.color.primary, 0.12f) : veska::Color{},
                                          .radius = th.radius.sm},
                                     0x05A70000'00000000ull + std::uint64_t(k));
        const veska::Icon icon = kid.kind == duscan::Kind::Folder ? veska::Icon::Folder
                                 : small                          ? veska::Icon::Copy
                                                                  : veska::Icon::File;
        // A folder's icon has the colour of its arc in the ring, taken without the hover
        // lightening so that it stays the same under the pointer.
        veska::icon(ui, icon, {.color = kid.kind == duscan::Kind::Folder ? ring_colour(scan, c, k, th, false)
                                                                         : th.color.on_surface});
        const std::string name = node_name(kid);
        veska::text(ui, name, {.muted = small, .nowrap = true, .ellipsis = veska::Ellipsis::Middle, .flex = 1});
        bar(ui, th, 110, r, 0.01f, th.color.primary, false);
        veska::text(ui, size_words(kid.size), {.align = veska::Text_Align::End, .width = 76});
        // Below half a percent the text is left empty, as 0.004 would round to "0 %". The fixed
        // width keeps the column aligned all the same.
        veska::text(ui, r >= 0.005f ? std::format("{:.0f} %", double(r) * 100) : std::string(),
                    {.muted = true, .align = veska::Text_Align::End, .width = 48});
        veska::spacer(ui, 14);
        veska::end(ui);
        // A folder is entered with a plain click. Other nodes can't be entered, so the click asks
        // for the menu, as a right click does on every row.
        const Msg click = kid.kind == duscan::Kind::Folder ? Msg(msg::Usage_Go{k}) : Msg(msg::Usage_Ctx{k});
        veska::clickable(ui, row, {.on_click = veska::box_msg(click), .label = name,
                                   .on_context = veska::box_msg(Msg(msg::Usage_Ctx{k}))});
    }
    // With 450 children this reads "and 50 more", followed by their summed size.
    if (n.kids.size() > legend_rows_max)
        veska::text(ui, std::format("and {} more, {}", n.kids.size() - legend_rows_max, size_words(rest_size)),
                    {.muted = true});
    if (n.kids.empty()) veska::text(ui, "Nothing in it takes any space.", {.muted = true});
    veska::end(ui);
    veska::end(ui);
    menus(u, scan, ui);
    (void)s;
}

}  // namespace

// Gives the name to show for a node. A node with a parent has a plain name, while one without
// holds a path and is cut to what follows the last slash: "/srv/data" becomes "data". An empty
// name there is shown as ".".
std::string node_name(const duscan::Node& n) {
    if (n.kind == duscan::Kind::Small) return std::format("{} smaller file{}", count_words(n.files), n.files == 1 ? "" : "s");
    if (n.parent >= 0) return std::string(n.name);
    const std::size_t slash = n.name.rfind('/');
    if (n.name.empty()) return ".";
    return std::string(slash == std::string_view::npos ? n.name : n.name.substr(slash + 1));
}

void usage_view(State& s, veska::Ui& ui) {
    Window& w = *s.win;
    veska::column(ui, {.align = veska::Align::Stretch, .flex = 1}, 0x05A6D);
    const std::string p = w.path.substr(std::string_view("usage://").size());
    if (p.empty()) {
        start_page(s, ui);
        veska::end(ui);
        return;
    }
    Usage_State& u = usage_of(w);
    const duscan::Scan* scan = usage_scan(w);
    const std::int32_t c = scan ? duscan::find(*scan, p) : -1;
    // A folder found in the scan is shown even during a new measurement, so the progress page
    // appears only when there is no earlier result for it.
    if (c >= 0) {
        measured_page(s, ui, u, *scan, c);
    } else if (u.busy) {
        centred_column(ui);
        veska::spinner(ui, 20, "Loading");
        veska::text(ui, std::format("Measuring {}…", folder_label(p, s.home, s.bin_files)), {.role = veska::Text_Role::Title});
        veska::text(ui, std::format("{} files, {} so far", count_words(u.files), size_words(u.bytes)), {.muted = true});
        veska::button(ui, "Stop", veska::box_msg(Msg(msg::Usage_Cancel{})), {.variant = veska::Button_Variant::Ghost});
        veska::end(ui);
    } else {
        centred_column(ui);
        veska::text(ui, "This folder hasn't been measured.", {.role = veska::Text_Role::Title});
        veska::button(ui, "Measure it", veska::box_msg(Msg(msg::Usage_Rescan{})), {.icon = veska::Icon::Refresh_Cw});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_files
