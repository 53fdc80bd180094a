// The store's window: the sidebar (search, the three lists, the refresh and the running
// operation, the ten categories) beside the page the state shows, the confirmation dialog
// and the toasts.
#include <algorithm>
#include <format>

#include "apps/veska_store/view/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/picture.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/views/window_width.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_store {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Icon;
using veska::Justify;
using veska::Space_Token;
using veska::Text_Role;

// The limits apply twice in view: the width from the state is clamped to them before the split is
// built, and the split gets them as the ends of its drag range.
constexpr float sidebar_min = 200, sidebar_max = 340;

// The dragged width goes out as a message and nothing is stored here; the split takes its size
// from s.sidebar_width each time the window is built.
Msg sidebar_dragged(const veska::Ev<float>& ev) { return Msg{msg::Sidebar_Width{.px = ev.value}}; }

veska::Msg_Box box(Msg m) { return veska::box_msg(std::move(m)); }

// The result is a view and owns no text, so use it at once, while s.query is unchanged.
std::string_view trimmed_query(const State& s) { return ostel::ucd::trim_white_space(veska::text_view(s.query)); }

// The state is not const here because the search field is given a pointer to s.query. The children
// have fixed keys, 1 to 9 and then 10 upwards for the categories, so the progress blocks 6 and 7
// can come and go without changing the key of a row below them.
void sidebar(State& s, Ui& ui) {
    veska::scroll(ui, {.gap = 2.0f, .padding = Space_Token::md, .align = Align::Stretch, .flex = 1}, 1);
    const veska::Node search =
        veska::text_input(ui, {.value = &s.query,
                               .placeholder = "Search apps",
                               .on_change = veska::handler_msg<std::string_view>(Msg{msg::Query_Changed{}}),
                               .label = "Search",
                               .focus = s.search_focus,
                               .key = 1});
    veska::focus_from_start(ui, search);  // the first keys typed are a search
    veska::spacer(ui, 8, 2);
    // While there are search words no row is marked as selected, even though s.show still holds
    // the list behind them: with Show::Installed and a query, the page is the search results and
    // Installed is left unmarked.
    const bool lists = !searching(s);
    // Both stay empty until there is a catalogue. After that Installed shows its number even at 0,
    // while Updates shows one only from 1 upwards.
    std::string installed, updates;
    if (s.catalog) {
        installed = std::to_string(installed_count(s));
        std::int64_t n = 0;
        // An app counts once however many of its sources have an update: with both deb_upgradable
        // and flat_upgradable set, the || adds 1, not 2.
        for (const App& a : s.catalog->apps) n += a.deb_upgradable || a.flat_upgradable;
        if (n >= 1) updates = std::to_string(n);
    }
    veska::list_row(ui, "Explore",
                    {.on_click = box(msg::Show_Page{.show = Show::Explore}),
                     .icon = Icon::House,
                     .selected = lists && s.show == Show::Explore,
                     .key = 3});
    veska::list_row(ui, "Installed",
                    {.on_click = box(msg::Show_Page{.show = Show::Installed}),
                     .icon = Icon::Circle_Check,
                     .value = installed,
                     .selected = lists && s.show == Show::Installed,
                     .key = 4});
    veska::list_row(ui, "Updates",
                    {.on_click = box(msg::Show_Page{.show = Show::Updates}),
                     .icon = Icon::Refresh_Cw,
                     .value = updates,
                     .selected = lists && s.show == Show::Updates,
                     .key = 5});
    // Shown only for a fetch that starts with nothing: once one app in the catalogue has Flathub
    // as a source, a later busy spell shows no bar here.
    if (s.flathub_busy != 0 && s.catalog &&
        std::ranges::none_of(s.catalog->apps, [](const App& a) { return a.has_source(Source::Flathub); })) {
        veska::column(ui, {.gap = Space_Token::xs, .padding = Space_Token::sm, .align = Align::Stretch}, 6);
        veska::text(ui, "Getting Flathub's apps\u2026", {.role = Text_Role::Caption, .nowrap = true, .key = 1});
        veska::progress(ui, 0, "Getting Flathub's apps", 0, 0, true, 2);
        veska::end(ui);
    }
    // Only the front operation is named and the rest are counted: with three in s.ops the line is
    // the front one's words, the ellipsis and "(and 2 more)".
    if (!s.ops.empty()) {
        const Op& op = s.ops.front();
        std::string words = what_words(op) + "\u2026";
        if (s.ops.size() >= 2) words = std::format("{} (and {} more)", words, s.ops.size() - 1);
        veska::column(ui, {.gap = Space_Token::xs, .padding = Space_Token::sm, .align = Align::Stretch}, 7);
        veska::text(ui, words,
                    {.role = Text_Role::Caption, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
        // op.percent runs to 100 and the bar takes a fraction, so 45 becomes 0.45.
        veska::progress(ui, float(op.percent) / 100.0f, words, 0, 0, !op.running, 2);
        veska::end(ui);
    }
    veska::spacer(ui, 12, 8);
    veska::text(ui, "Categories", {.role = Text_Role::Caption, .muted = true, .key = 9});
    // The index i ties four things together: the label, the icon at the same place in
    // CATEGORY_ICONS, the number sent in Show_Category and the value compared with s.category.
    // Reordering one table means reordering the other.
    for (std::size_t i = 0; i < CATEGORIES.size(); ++i)
        veska::list_row(ui, CATEGORIES[i].label,
                        {.on_click = box(msg::Show_Category{.index = std::int64_t(i)}),
                         .icon = CATEGORY_ICONS[i],
                         .selected = lists && s.show == Show::Category && s.category == int(i),
                         .key = 10 + i});
    veska::end(ui);
}

// Fills what is left of the page's column and centres its content there. With an empty text only
// the icon is drawn, which is what list_page does for a category without apps.
void empty_state(Ui& ui, Icon icon, std::string_view text) {
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Center, .justify = Justify::Center, .flex = 1}, 9);
    veska::icon(ui, icon, {.size = 40, .key = 1});
    if (!text.empty()) veska::text(ui, text, {.muted = true, .key = 2});
    veska::end(ui);
}

// A catalogue without apps: where its apps come from and why there are none, in place of
// an empty page.
bool no_catalogue(const State& s, Ui& ui) {
    // True means the reasons were drawn and the caller must not draw its own list as well. A
    // catalogue that is still missing gives false, since content shows the spinner for that case.
    if (!s.catalog || !s.catalog->apps.empty()) return false;
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Center, .justify = Justify::Center, .flex = 1}, 0xCA7);
    veska::icon(ui, Icon::Database, {.size = 40, .key = 1});
    veska::text(ui, "No app data from the software sources", {.role = Text_Role::Title, .key = 2});
    // The number of reasons varies, so their keys count on from the icon's 1 and the title's 2.
    std::uint64_t key = 3;
    for (const std::string& why : empty_reasons(*s.catalog, s.flathub_err, s.flathub_busy != 0))
        veska::text(ui, why, {.muted = true, .align = veska::Text_Align::Center, .max_width = 520, .key = key++});
    veska::end(ui);
    return true;
}

void explore_page(const State& s, Ui& ui) {
    veska::scroll(ui, {.gap = Space_Token::lg, .padding = 24.0f, .align = Align::Stretch, .flex = 1}, 0xE4);
    page_head(ui, "Explore", {});
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = 12.0f}, 2);
    for (std::size_t i = 0; i < CATEGORIES.size(); ++i) {
        veska::Node card = veska::card(ui, {.gap = veska::Space(Space_Token::sm), .width = 168}, i + 1);
        // The whole card is the click target and sends the same message as the category's row in
        // the sidebar.
        veska::clickable(ui, card,
                         {.on_click = box(msg::Show_Category{.index = std::int64_t(i)}), .label = CATEGORIES[i].label});
        veska::set_name(ui.tree, card, CATEGORIES[i].label);
        veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 1);
        veska::icon(ui, CATEGORY_ICONS[i], {.size = 22, .key = 1});
        veska::text(ui, CATEGORIES[i].label,
                    {.nowrap = true, .ellipsis = veska::Ellipsis::End, .weight = veska::Font_Weight::Medium,
                     .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
    veska::spacer(ui, 4, 3);
    // The category cards above stay in place and only the picks give way to the reasons. The
    // scroll is still open at this point, so it has to be ended before the early return.
    if (no_catalogue(s, ui)) {
        veska::end(ui);
        return;
    }
    veska::text(ui, "Popular apps", {.role = Text_Role::Title, .key = 4});
    veska::column(ui, {.gap = 12.0f, .align = Align::Stretch}, 5);
    const int c = card_columns(veska::window_width(ui), s.sidebar_width);
    // Division rounded up, so a part-filled last row is still built: 7 picks in 3 columns give (7
    // + 2) / 3 = 3 rows, and no picks give none. It relies on card_columns returning at least 1.
    const std::int64_t rows = (std::int64_t(s.picks.size()) + c - 1) / c;
    for (std::int64_t r = 0; r < rows; ++r) card_row(s, ui, s.picks, r, c);
    veska::end(ui);
    veska::end(ui);
}

void search_page(const State& s, Ui& ui) {
    veska::column(ui, {.gap = Space_Token::md, .padding = 24.0f, .align = Align::Stretch, .flex = 1}, 0x5EA);
    // The count is shown even when nothing matches, as "0 apps"; list_page leaves its subtitle out
    // in that case.
    page_head(ui, std::format("\u201c{}\u201d", trimmed_query(s)), count_words(std::ssize(s.list), "app", "apps"));
    if (!no_catalogue(s, ui)) {
        if (s.list.empty())
            empty_state(ui, Icon::Search, "No apps match those words.");
        else
            grid(s, ui, s.list, "Search results");
    }
    veska::end(ui);
}

void list_page(const State& s, Ui& ui) {
    // content has already dealt with the other pages, so the last branch is a category. The clamp
    // keeps the index inside the table: -1 reads entry 0 and 12 reads entry 9. Its bounds are
    // written out, so they must follow the size of CATEGORIES.
    const std::string_view title = s.show == Show::Installed ? "Installed"
                                   : s.show == Show::Updates ? "Updates"
                                                             : CATEGORIES[std::size_t(std::clamp(s.category, 0, 9))].label;
    veska::column(ui, {.gap = Space_Token::md, .padding = 24.0f, .align = Align::Stretch, .flex = 1}, 0x115);
    page_head(ui, title, s.list.empty() ? std::string() : count_words(std::ssize(s.list), "app", "apps"));
    // Without marks the system counts as having no updates.
    const std::int64_t system = s.marks ? s.marks->sys_updates : 0;
    // System updates alone are enough for this row: with 3 of them and an empty list, the button
    // appears above the message that every app is up to date.
    if (s.show == Show::Updates && (system >= 1 || !s.list.empty())) {
        veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 2);
        if (system >= 1)
            veska::text(ui,
                        std::format("{} for the system: its libraries, drivers and the desktop itself.",
                                    count_words(system, "update", "updates")),
                        {.muted = true, .key = 1});
        veska::spacer(ui, 0, 2);
        veska::button(ui, "Update everything", box(msg::Update_Everything{}), {.icon = Icon::Refresh_Cw, .key = 3});
        veska::end(ui);
    }
    // no_catalogue draws as well as answers, so the test of s.show must come first; otherwise the
    // reasons would also appear on Installed and Updates.
    if (s.show == Show::Category && no_catalogue(s, ui)) {
        // the catalogue's reasons stand for the category's empty page
    } else if (s.list.empty()) {
        std::string_view text;
        if (s.show == Show::Installed) text = "No apps from the Store are installed yet.";
        if (s.show == Show::Updates)
            text = system >= 1 ? "Every app is up to date; the system has updates." : "Every app is up to date.";
        empty_state(ui, Icon::Circle_Check, text);
    } else {
        grid(s, ui, s.list, title);
    }
    veska::end(ui);
}

// The order of the tests decides which page wins. The catalogue comes first, as the pages read it.
// An app or package page comes before the search, so it shows even while words stand in the field,
// and the search comes before Explore and the lists.
void content(State& s, Ui& ui) {
    if (!s.catalog) {
        veska::column(ui, {.gap = Space_Token::md, .align = Align::Center, .justify = Justify::Center, .flex = 1},
                      0x10AD);
        veska::spinner(ui, 28, "Reading the catalogue", 1);
        veska::text(ui, "Reading the catalogue\u2026", {.muted = true, .key = 2});
        veska::end(ui);
    } else if (s.show == Show::App) {
        app_page(s, ui);
    } else if (s.show == Show::Deb) {
        deb_page(s, ui);
    } else if (searching(s)) {
        search_page(s, ui);
    } else if (s.show == Show::Explore) {
        explore_page(s, ui);
    } else {
        list_page(s, ui);
    }
}

void confirm_dialog(const State& s, Ui& ui) {
    const Confirm& c = s.confirm;
    // When dialog returns false there is nothing to end; when it returns true, the last end of
    // this function closes it.
    if (!veska::dialog(ui, c.open, box(msg::Confirm_Cancel{}), c.title, {.width = 460, .key = 0xC0F})) return;
    veska::text(ui, c.text, {.key = 1});
    if (!c.extra.empty()) {
        std::string names;
        // At most 24 names are written out and the rest are counted: 30 give 24 names and "and 6
        // more", while exactly 24 get no such ending.
        for (std::size_t i = 0; i < c.extra.size() && i < 24; ++i) names += (i ? ", " : "") + c.extra[i];
        if (c.extra.size() > 24) names = std::format("{}, and {} more", names, c.extra.size() - 24);
        veska::text(ui, names, {.muted = true, .key = 2});
    }
    veska::row(ui, {.gap = Space_Token::sm, .justify = Justify::End}, 3);
    // A blocked operation offers no way to go on: its one button sends the same Confirm_Cancel as
    // closing the dialog.
    if (c.blocked) {
        veska::button(ui, "OK", box(msg::Confirm_Cancel{}), {.is_default = true, .key = 1});
    } else {
        // Cancel is the default button, so the operation starts only when the other button is
        // chosen.
        veska::button(ui, "Cancel", box(msg::Confirm_Cancel{}),
                      {.variant = Button_Variant::Ghost, .is_default = true, .key = 2});
        veska::button(ui, c.go, box(msg::Confirm_Go{}),
                      {.variant = c.op.kind == Op_Kind::Remove ? Button_Variant::Danger : Button_Variant::Primary,
                       .key = 3});
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // The theme is handed over only when its name differs from the one last asked for. A copy is
    // finished, which leaves s.theme as the state set it.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    // Pictures the state let go of are dropped by the window before they are freed.
    for (const auto& img : s.leaving) veska::image_forget(ui.tree, img.get());
    // Cleared only after the loop, which passes raw addresses of pictures this list still holds.
    s.leaving.clear();
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+F", Msg{msg::Search_Focus{}});
    // Bound after the theme change above, so the pane's background comes from the theme now in
    // use.
    const veska::Theme& th = ui.tree.theme;
    veska::split(ui, {.size = std::clamp(s.sidebar_width, sidebar_min, sidebar_max),
                      .on_change = veska::handler_fn(sidebar_dragged),
                      .min = sidebar_min,
                      .max = sidebar_max,
                      .back_label = "Back",
                      .flex = 1});
    veska::pane(ui, {.align = Align::Stretch, .glass = true, .label = "Sidebar"});
    sidebar(s, ui);
    veska::end(ui);
    veska::pane(ui, {.align = Align::Stretch, .bg = th.name.ends_with(" pellet") ? th.color.surface : th.color.bg});
    content(s, ui);
    veska::end(ui);
    veska::end(ui);
    // The dialog and the toasts are built after the split has ended, so they belong to neither
    // pane.
    confirm_dialog(s, ui);
    // Key and message both carry the toast's id, so the remaining toasts keep their keys when an
    // earlier one goes, and Toast_Done tells which one is over.
    for (const Toast& t : s.toasts)
        veska::toast(ui, t.text, box(msg::Toast_Done{.id = t.id}),
                     {.duration_ms = 4000, .key = 0x7A570000ull + std::uint64_t(t.id)});
}

}  // namespace veska_store
