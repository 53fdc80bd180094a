// A small program on the toolkit, for the end-to-end tests and the start-up benchmark:
// a label, a button with a theme icon, a single-line field and 10,000 rows.
//
// It prints what it was told on standard output, one line each, so that a test driving
// it from outside can follow: "sample: clicked N", "sample: text TEXT",
// "sample: rows FIRST-LAST" (the rows built, last excluded), "sample: selected ROW",
// "sample: menu open" and "sample: menu closed", "sample: chose ITEM".
//
// With --panel it is a bar 48 high along the bottom of the screen instead, with an "Apps"
// button from x 16 whose menu (Files, Settings) opens above the bar as a popup surface.
// With --tray it also places a tray icon (the bell) whose menu holds Greet, a disabled
// Off, a separator and More with Deep; its click, its hosting and each entry say
// "sample: chose tray …".
//
// The window is made of fixed bands so that a test knows where to look, relative to the
// window's top left corner:
//   label   y 16 … 56
//   button  y 64 … 112 (centred in the band), from x 16: filled and outlined, its
//           icon "e2e-greet" from the icon theme
//   field   y 120 … 168 (centred in the band), from x 16, 320 wide; after it, from x 352,
//           the "More" button, whose menu (Copy, Paste) opens below it
//   table   y 176 … bottom − 16: a header, then rows 28 high (Name, Size, Kind)
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <string>
#include <variant>

#include "e2e/sample.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace {

using namespace veska;

constexpr std::int64_t row_count = 10'000;
constexpr float row_height = 28;

struct State {
    int clicks = 0;
    std::string typed;
    std::array<std::int64_t, 2> rows{};
    Selection selection;
    bool menu_open = false;
    bool second_open = true;  // with --two-windows
};

const Column columns[] = {
    {.title = "Name"},
    {.title = "Size", .width = 120, .numeric = true},
    {.title = "Kind", .width = 160},
};

struct Clicked {};
struct Typed {
    std::string text;
};
struct Rows_Shown {
    std::array<std::int64_t, 2> range;
};
struct Row_Selected {
    std::int64_t row;
};
struct Menu_Toggled {};
struct Menu_Dismissed {};
struct Chose {
    std::string item;
};
struct Second_Closed {};
using Msg = std::variant<Clicked, Typed, Rows_Shown, Row_Selected, Menu_Toggled, Menu_Dismissed, Chose, Second_Closed>;

// One line of what the program was told; formatted straight to the stream, so that telling
// it costs the program no memory of its own.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...) {
    std::fputs("sample: ", stdout);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Cmd<Msg> update(State& s, Msg m) {
    if (std::holds_alternative<Clicked>(m)) {
        s.clicks++;
        say("clicked %d", s.clicks);
    } else if (auto* t = std::get_if<Typed>(&m)) {
        s.typed = std::move(t->text);
        say("text %s", s.typed.c_str());
    } else if (auto* sel = std::get_if<Row_Selected>(&m)) {
        say("selected %lld", static_cast<long long>(sel->row));
    } else if (auto* r = std::get_if<Rows_Shown>(&m)) {
        s.rows = r->range;
        say("rows %lld-%lld", static_cast<long long>(s.rows[0]), static_cast<long long>(s.rows[1]));
    } else if (std::holds_alternative<Menu_Toggled>(m)) {
        s.menu_open = !s.menu_open;
        say(s.menu_open ? "menu open" : "menu closed");
    } else if (std::holds_alternative<Menu_Dismissed>(m)) {
        s.menu_open = false;
        say("menu closed");
    } else if (auto* c = std::get_if<Chose>(&m)) {
        say("chose %s", c->item.c_str());
    } else if (std::holds_alternative<Second_Closed>(m)) {
        s.second_open = false;
        say("second window closed");
    }
    return {};
}

Msg typed(const Ev<std::string_view>& ev) {
    return Typed{std::string(ev.value)};
}
Msg row_selected(const Ev<std::int64_t>& ev) {
    return Row_Selected{ev.value};
}
Msg rows_shown(const Ev<std::array<std::int64_t, 2>>& ev) {
    return Rows_Shown{ev.value};
}

bool as_panel = false;

// With --tray: one tray icon with a menu holding a disabled entry, a separator and a submenu.
void tray(State&, std::vector<Tray_Icon>& out) {
    auto chose = [](const char* what) { return box_msg(Msg{Chose{what}}); };
    Tray_Icon t{.tag = 1, .title = "Toolkit sample", .tooltip = "A sample in the tray", .icon = Icon::Bell};
    t.on_click = chose("tray click");
    t.on_hosted = chose("tray hosted");
    t.on_gone = chose("tray gone");
    t.menu = {Tray_Item{.label = "Greet", .msg = chose("tray greet")},
              Tray_Item{.label = "Off", .msg = chose("tray off"), .disabled = true}, Tray_Item{.separator = true},
              Tray_Item{.label = "More", .children = {Tray_Item{.label = "Deep", .msg = chose("tray deep")}}}};
    out.push_back(std::move(t));
}

void panel_view(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    row(ui, {.gap = 8.0f, .padding = 6.0f, .align = Align::Center, .flex = 1, .bg = th.color.surface_high});
    spacer(ui, 10);
    Node apps = button(ui, "Apps", box_msg(Msg{Menu_Toggled{}}), {.variant = Button_Variant::Secondary});
    if (menu(ui, apps, s.menu_open, box_msg(Msg{Menu_Dismissed{}}), {.min_width = 160})) {
        menu_item(ui, "Files", box_msg(Msg{Chose{"Files"}}));
        menu_item(ui, "Settings", box_msg(Msg{Chose{"Settings"}}));
        end(ui);
    }
    end(ui);
}

void panel_surface(State&, std::vector<Surface_Desc>& out) {
    Surface_Desc d;
    d.kind = platform::Surface_Kind::Layer;
    d.title = "Sample panel";
    d.size = {640, 48};  // anchored left and right: as wide as the screen
    d.layer.layer = 2;
    d.layer.anchors = {platform::Edge::Bottom, platform::Edge::Left, platform::Edge::Right};
    d.layer.exclusive_zone = 48;
    d.layer.keyboard = 2;
    out.push_back(d);
}

// With --two-windows: the sample's window and a second one of plain boxes (its first frame is
// drawn from memory too: it uses no page the first window's frame filled), which the user may
// close while the sample goes on.
constexpr std::uint64_t second_tag = 2;
void two_windows(State& s, std::vector<Surface_Desc>& out) {
    out.push_back({.tag = 1, .title = "Toolkit sample", .size = {720, 560}});
    if (!s.second_open) return;
    Surface_Desc d{.tag = second_tag, .title = "Toolkit sample, second", .size = {240, 160}};
    set_on_close(d, Msg{Second_Closed{}});
    out.push_back(std::move(d));
}

void second_view(Ui& ui) {
    column(ui, {.padding = 24.0f, .align = Align::Stretch, .flex = 1, .bg = ui.tree.theme.color.bg});
    row(ui, {.flex = 1, .bg = ui.tree.theme.color.primary});
    end(ui);
    end(ui);
}

void view(State& s, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    if (as_panel) {
        panel_view(s, ui);
        return;
    }
    if (ui.surface_tag == second_tag) {
        second_view(ui);
        return;
    }
    const Theme& th = ui.tree.theme;
    column(ui, {.gap = 8.0f, .padding = 16.0f, .align = Align::Stretch, .flex = 1, .bg = th.color.bg});

    row(ui, {.align = Align::Center, .height = 40});
    text(ui, "Hello from veska \xF0\x9F\x98\x80", {.role = Text_Role::Headline, .nowrap = true});
    end(ui);

    row(ui, {.gap = 16.0f, .align = Align::Center, .height = 48});
    button(ui, "Greet", box_msg(Msg{Clicked{}}), {.variant = Button_Variant::Secondary, .theme_icon = "e2e-greet"});
    char clicked[40];
    if (s.clicks > 1) std::snprintf(clicked, sizeof clicked, "Clicked %d times", s.clicks);
    text(ui, s.clicks == 0 ? "Not clicked yet" : s.clicks == 1 ? "Clicked once" : clicked, {.muted = true, .nowrap = true});
    end(ui);

    row(ui, {.gap = 16.0f, .align = Align::Center, .height = 48});
    text_input(ui, {.placeholder = "Type here", .on_change = handler_fn(typed), .label = "Words", .width = 320});
    Node more = button(ui, "More", box_msg(Msg{Menu_Toggled{}}), {.variant = Button_Variant::Secondary});
    if (menu(ui, more, s.menu_open, box_msg(Msg{Menu_Dismissed{}}), {.min_width = 160})) {
        menu_item(ui, "Copy", box_msg(Msg{Chose{"Copy"}}), {.shortcut = "Ctrl+C"});
        menu_item(ui, "Paste", box_msg(Msg{Chose{"Paste"}}), {.shortcut = "Ctrl+V"});
        end(ui);
    }
    end(ui);

    List_Range r = table(ui, {.columns = columns,
                              .count = row_count,
                              .selection = &s.selection,
                              .on_select = handler_fn(row_selected),
                              .on_range = handler_fn(rows_shown),
                              .row_height = row_height,
                              .flex = 1,
                              .label = "Rows"});
    char buf[32];
    for (std::int64_t i = r.first; i < r.last; ++i) {
        table_row(ui, i);
        int n = std::snprintf(buf, sizeof buf, "Row %lld", static_cast<long long>(i + 1));
        cell_text(ui, {buf, std::size_t(n)});
        n = std::snprintf(buf, sizeof buf, "%lld kB", static_cast<long long>((i * 37) % 977 + 1));
        cell_text(ui, {buf, std::size_t(n)}, {.muted = true, .tabular = true});
        cell_text(ui, i % 3 == 0 ? "Folder" : "Text");
        end(ui);
    }
    end(ui);

    end(ui);
}

// Secondary buttons get the outline colour as a border: a filled and outlined button.
void adjust(Theme& th) {
    th.button.secondary.border = th.color.outline;
    th.button.secondary.border_width = 1.0f;
}

}  // namespace

int toolkit_sample(int argc, char** argv, const veska::Run_Hooks& hooks) {
    as_panel = argc > 1 && std::string_view(argv[1]) == "--panel";
    App<State, Msg> app{
        .title = "Toolkit sample",
        .app_id = "org.tanvo.ToolkitSample",
        .size = {720, 560},
        .update = update,
        .view = view,
        .adjust_theme = adjust,
    };
    if (as_panel) app.surfaces = panel_surface;
    if (argc > 1 && std::string_view(argv[1]) == "--two-windows") app.surfaces = two_windows;
    if (argc > 1 && std::string_view(argv[1]) == "--tray") app.tray = tray;
    Error e = run(app, hooks);
    if (e != Error::None) {
        std::fprintf(stderr, "toolkit-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    // Work of the program's own after its run, written through a buffered stream, for the
    // tests that check it is done and kept however the run ended.
    if (std::getenv("TOOLKIT_SAMPLE_SAY_END")) std::fputs("toolkit-sample: run ended\n", stdout);
    return 0;
}
