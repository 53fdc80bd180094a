// The settings window: the sidebar with its search beside the pane shown, the frame every
// pane shares, and the sections and rows panes are made of.
#include <algorithm>

#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

inline constexpr float sidebar_min = 210, sidebar_max = 340;

// A stable key for a group's caption.
std::uint64_t title_key(std::string_view s) {
    return text_key(s);
}

Msg sidebar_dragged(const veska::Ev<float>& ev) {
    return Msg{Sidebar_Width{ev.value}};
}

// The window takes the state's theme when its name (which sums up what it was built from)
// is not the one it draws with.
void theme_take(State& s, Ui& ui) {
    if (ui.tree.theme_asked.name == s.theme.name) return;
    veska::Theme t = s.theme;
    veska::theme_finish(t, nullptr);
    veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
}

// The panes as a reader hears them: a list whose items are the pages, the shown one selected.
// The list is one Tab stop; the arrow keys move through the pages.
void pane_list(State& s, Ui& ui) {
    veska::Node list = veska::column(ui, {.align = Align::Stretch}, 2);
    if (veska::Node_Data* d = veska::node_get(ui.tree, list)) {
        d->access.role = veska::Role::List;
        d->set(veska::Node_Flag::Arrow_Rows);
    }
    veska::set_name(ui.tree, list, "Pages");
    for (std::string_view group : PANE_GROUPS) {
        if (group != PANE_GROUPS.front()) veska::spacer(ui, 10, title_key(group) + 1);
        veska::text(ui, group, {.role = Text_Role::Caption, .muted = true, .key = title_key(group)});
        for (std::size_t i = 0; i < PANES.size(); ++i) {
            const Pane_Info& p = PANES[i];
            if (p.group != group) continue;
            auto pane = static_cast<Pane>(i);
            veska::Node row = veska::list_row(
                ui, p.title,
                {.on_click = boxed(Show{pane, 0}), .icon = p.icon, .selected = pane == s.pane, .key = 100 + i});
            if (veska::Node_Data* d = veska::node_get(ui.tree, row)) d->access.role = veska::Role::List_Item;
        }
    }
    veska::end(ui);
    // Every page of the classic settings has moved here (tanvo-settings-classic opens this
    // program on one), so there is no "Not moved yet" group: it would be a caption over nothing.
}

void result_list(State& s, Ui& ui) {
    if (s.results.empty()) {
        veska::text(ui, "Nothing matches that.", {.role = Text_Role::Caption, .muted = true});
        return;
    }
    for (std::size_t i = 0; i < s.results.size(); ++i) {
        const Result& r = s.results[i];
        veska::list_row(ui, r.label,
                        {.on_click = boxed(Open_Result{int(i)}),
                         .icon = pane_info(r.pane).icon,
                         .detail = r.pane_title,
                         .key = 1000 + i});
    }
}

// The sidebar's rows are tighter than a list's, so that every pane fits the window.
veska::Theme sidebar_theme(const veska::Theme& th) {
    veska::Theme t = th;
    t.list_row.min_height = 26;
    t.list_row.plain.padding = std::array<float, 4>{3, 10, 3, 10};
    return t;
}

void sidebar(State& s, Ui& ui) {
    veska::Node side =
        veska::pane(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Stretch, .glass = true});
    veska::theme_area(ui, side, sidebar_theme(ui.tree.theme));
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch, .flex = 1});
    veska::Node search = veska::text_input(ui, {.value = &s.query,
                                                .placeholder = "Search settings",
                                                .on_change = veska::handler_msg<std::string_view>(Msg{Query{}}),
                                                .on_submit = veska::handler_msg<std::string_view>(Msg{Open_Result{0}}),
                                                .label = "Search settings",
                                                .on_cancel = boxed(Query{})});
    veska::focus_from_start(ui, search);  // typing at once finds a setting
    veska::scroll(ui, {.align = Align::Stretch, .flex = 1}, 3);
    if (ostel::ucd::trim_white_space(veska::text_view(s.query)).empty())
        pane_list(s, ui);
    else
        result_list(s, ui);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

using Pane_View = void (*)(State&, Ui&);
constexpr Pane_View pane_views[pane_count] = {
    appearance_view,    panels_view,   accessibility_view, displays_view, windows_view, shortcuts_view,
    notifications_view, sound_view,    dictation_view,     network_view,  devices_view, power_view,
    apps_view,          privacy_view,  accounts_view,      system_view,   updates_view, snapshots_view,
    backups_view,       advanced_view, recording_view,
};

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    release_view_carried();
    theme_take(s, ui);
    float width = std::clamp(s.sidebar_width, sidebar_min, sidebar_max);
    veska::split(ui, {.size = width,
                      .on_change = veska::handler_fn(sidebar_dragged),
                      .min = sidebar_min,
                      .max = sidebar_max,
                      .back_label = "Back",
                      .flex = 1});
    sidebar(s, ui);
    veska::pane(ui, {.align = Align::Stretch, .bg = ui.tree.theme.color.bg});
    pane_view(s, ui);
    veska::end(ui);
    veska::end(ui);
}

void pane_view(State& s, Ui& ui) {
    const Pane_Info& info = pane_info(s.pane);
    veska::column(ui, {.gap = Space_Token::md, .padding = Space_Token::lg, .align = Align::Stretch, .flex = 1});
    veska::text(ui, info.title, {.role = Text_Role::Headline, .key = 2});
    if (!info.blurb.empty()) veska::text(ui, info.blurb, {.role = Text_Role::Body, .muted = true, .key = 3});
    if (s.no_chooser)
        veska::text(ui,
                    "No file chooser can open here: the desktop portal (xdg-desktop-portal) with a file chooser "
                    "isn't running, so the \u201cChoose\u2026\u201d buttons can't show one.",
                    {.role = Text_Role::Body, .key = 5});
    auto index = static_cast<std::uint64_t>(s.pane);
    veska::scroll(ui, {.gap = Space_Token::lg, .align = Align::Stretch, .flex = 1, .gutter = true}, index * 65536 + 4);
    pane_views[index](s, ui);
    veska::end(ui);
    veska::end(ui);
}

void section_open(Ui& ui, std::string_view title, std::uint64_t key) {
    veska::column(ui, {.gap = 6.0f, .align = Align::Stretch}, key);
    veska::text(ui, title, {.role = Text_Role::Label, .muted = true, .key = 1});
    veska::card(ui, {.gap = veska::Space(2.0f), .align = Align::Stretch}, 2);
}

void section_close(Ui& ui) {
    veska::end(ui);
    veska::end(ui);
}

void keep_in_view(Ui& ui, veska::Node n) {
    veska::Node_Data* d = veska::node_get(ui.tree, n);
    if (!d) return;
    // Laid out: brought into view on every pass. Not yet: once more after layout.
    if (d->abs.w > 0 && d->abs.h > 0)
        veska::scroll_rect_into_view(ui, n, false, d->abs);
    else
        veska::view_dirty(ui);
}

namespace {
constexpr float row_text_least = 260;
}  // namespace

void row_open(const State& s, Ui& ui, int key, std::string_view title, std::string_view description) {
    veska::Tree& t = ui.tree;
    const veska::Theme& th = t.theme;
    bool lit = s.row != 0 && s.row == key;
    // The controls the caller adds follow the texts on their line, or go under them where
    // the line would leave the texts less than `row_text_least` (a narrow window).
    veska::Node row = veska::container(ui,
                                       {.axis = veska::Axis::Wrap,
                                        .gap = Space_Token::md,
                                        .padding = Space_Token::md,
                                        .align = Align::Center,
                                        .bg = lit ? th.color.primary_container : veska::Color{},
                                        .radius = th.radius.md},
                                       static_cast<std::uint64_t>(key));
    if (veska::Node_Data* d = veska::node_get(t, row)) d->clear(veska::Node_Flag::Animate_Moves);
    if (lit) keep_in_view(ui, row);
    veska::Node texts = veska::container(
        ui, {.gap = veska::Space(2.0f), .align = Align::Stretch, .flex = 1, .min_width = row_text_least}, 1);
    if (veska::Node_Data* d = veska::node_get(t, texts)) d->clear(veska::Node_Flag::Animate_Moves);
    veska::text(ui, title, {.role = Text_Role::Label, .key = 1});
    if (!description.empty()) veska::text(ui, description, {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
}

void index_rows_view(State& s, Ui& ui, Pane pane) {
    std::vector<std::string_view> sections;
    for (const Setting_Row& r : SETTING_ROWS)
        if (r.pane == pane && std::ranges::find(sections, r.section) == sections.end()) sections.push_back(r.section);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        section_open(ui, sections[i], i + 1);
        for (const Setting_Row& r : SETTING_ROWS) {
            if (r.pane != pane || r.section != sections[i]) continue;
            row_open(s, ui, r.row, r.label);
            veska::end(ui);
        }
        veska::end(ui);
        veska::end(ui);
    }
}

}  // namespace veska_settings
