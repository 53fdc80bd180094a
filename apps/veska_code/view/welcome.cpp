// The welcome page of a window without a project or a document: the ways to start, and
// the recent projects with the day each was last opened.
#include <chrono>
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

// Caps the rows drawn, not the list: entries from index 12 on stay in the state and just get no
// row.
constexpr std::size_t welcome_rows = 12;

// Gives the part after the last slash, so "/home/a/proj" becomes "proj". Without a slash, or with
// one at the very end, the whole path comes back, so a non-empty path never yields an empty name.
// The result is a view into the argument and must not outlive it.
std::string_view last_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size()) return path;
    return path.substr(slash + 1);
}

// The index must be the entry's place in the state's recent list, because both messages sent from
// the row carry that number and not the path. Two containers are opened here, and the two end
// calls close them, inner one first.
void recent_row(veska::Ui& ui, const Win& w, const Recent& r, std::size_t i, std::int64_t now) {
    const veska::Theme& th = ui.tree.theme;
    const std::string_view name = last_name(r.path);
    // Row keys start at 101 so that they can't meet keys 1 and 2 of the heading and the empty-list
    // text in the same column.
    veska::Node row = veska::container(ui,
                                       {.axis = veska::Axis::Row,
                                        .gap = veska::Space_Token::md,
                                        .padding = veska::Space_Token::sm,
                                        .align = veska::Align::Center,
                                        .radius = th.radius.md},
                                       101 + i);
    // The context-menu message codes the row as a number counting down from welcome_menu_first:
    // row 0 is that value itself, row 3 is three less. The menu in welcome subtracts the other way
    // to get the index back, so both places must change together.
    veska::clickable(ui, row,
                     {.on_click = box(msg::Recent_Open{w.id, std::int64_t(i)}),
                      .label = std::format("Open {}", name),
                      .on_context = box(msg::Tree_Menu{w.id, welcome_menu_first - std::int64_t(i)})});
    veska::icon(ui, veska::Icon::Folder, {.color = r.exists ? th.color.primary : veska::Color{}, .key = 1});
    // The flexible column takes the width that the icon and the day leave over, which keeps the
    // day at the row's far end.
    veska::container(ui, {.gap = veska::Space{1.0f}, .flex = 1}, 2);
    veska::text(ui, name,
                {.muted = !r.exists,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .weight = veska::Font_Weight::Medium,
                 .key = 1});
    const std::string where = r.exists ? short_path(r.path) : std::format("{} \u00b7 not found", short_path(r.path));
    // Cutting in the middle keeps both ends of a long path, so the "not found" note at its end
    // isn't the first thing lost.
    veska::text(ui, where,
                {.role = veska::Text_Role::Caption,
                 .muted = true,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::Middle,
                 .key = 2});
    veska::end(ui);
    veska::text(ui, recent_when(r.opened, now), {.role = veska::Text_Role::Caption, .muted = true, .key = 3});
    veska::end(ui);
}

}  // namespace

// Both arguments are seconds since the Unix epoch. The cases run from the nearest day to the
// farthest and the first match wins, so each later case may rely on the earlier ones having
// failed.
std::string recent_when(std::int64_t opened, std::int64_t now) {
    using namespace std::chrono;
    // Zero and negative times count as unknown and give an empty text.
    if (opened < 1) return {};
    // Rounds down to whole UTC days: 180000 and 200000 both fall on day 2, which spans 172800 to
    // 259199.
    const auto day_of = [](std::int64_t t) { return floor<days>(sys_seconds{seconds{t}}); };
    const sys_days on = day_of(opened), today = day_of(now);
    if (on == today) return "Today";
    // 172799 is two days less a second, the longest gap there can be between a moment yesterday
    // and now. With now at 200000, 86400 seconds earlier is 113600, on day 1, so an opening at
    // 86400 reads "Yesterday".
    if (now - opened <= 172799 && on == day_of(now - 86400)) return "Yesterday";
    // Seven days less a second, measured as elapsed time and not as calendar days.
    if (now - opened <= 604799) {
        static constexpr std::string_view weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
        // c_encoding counts from 0 for Sunday, so the table has to begin with Sunday.
        return std::string(weekdays[weekday{on}.c_encoding()]);
    }
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const year_month_day date{on}, current{today};
    // Months count from 1, the table from 0.
    const std::string_view month = months[unsigned(date.month()) - 1];
    if (date.year() == current.year()) return std::format("{} {}", unsigned(date.day()), month);
    return std::format("{} {} {}", unsigned(date.day()), month, int(date.year()));
}

void welcome(veska::Ui& ui, State& s, Win& w) {
    const veska::Theme& th = ui.tree.theme;
    // Read once for the whole page, so every row is measured against the same moment.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // This scroll area and the two containers after it stay open around both columns; the last
    // three end calls of the function close them.
    veska::scroll(ui, {.flex = 1}, 7000);
    veska::container(ui, {.axis = veska::Axis::Row, .padding = veska::Space_Token::xl, .justify = veska::Justify::Center},
                     1);
    // The two columns side by side, or the recent projects under the start when they don't fit.
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space_Token::xl, .max_width = 900}, 1);

    veska::container(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch, .width = 300}, 1);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::md, .align = veska::Align::Center}, 1);
    veska::icon(ui, veska::Icon::Code, {.size = 36, .color = th.color.primary, .key = 1});
    veska::container(ui, {.gap = veska::Space{2.0f}}, 2);
    veska::text(ui, "Code", {.role = veska::Text_Role::Headline, .key = 1});
    veska::text(ui, "HTML, CSS, JavaScript and Odin", {.muted = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::spacer(ui, 8, 2);
    const veska::Node open_folder = veska::button(ui, "Open Folder\u2026", box(msg::Open_Folder_Ask{w.id}),
                                                  {.variant = veska::Button_Variant::Primary,
                                                   .icon = veska::Icon::Folder_Open,
                                                   .is_default = true,
                                                   .key = 3});
    veska::tooltip(ui, open_folder, "Ctrl+Shift+O");
    veska::focus_when_none(ui, open_folder);
    veska::tooltip(ui,
                   veska::button(ui, "Open File\u2026", box(msg::Open_File_Ask{w.id}),
                                 {.variant = veska::Button_Variant::Outline, .icon = veska::Icon::File, .key = 4}),
                   "Ctrl+O");
    veska::tooltip(ui,
                   veska::button(ui, "New File", box(msg::New_File{w.id}),
                                 {.variant = veska::Button_Variant::Outline, .icon = veska::Icon::File_Plus, .key = 5}),
                   "Ctrl+N");
    veska::text(ui, "Or drop a folder on this window.", {.role = veska::Text_Role::Caption, .muted = true, .key = 6});
    veska::end(ui);

    veska::container(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch, .width = 420}, 2);
    veska::text(ui, "Recent projects", {.role = veska::Text_Role::Label, .muted = true, .key = 1});
    if (s.recent.empty()) veska::text(ui, "Folders you open show here.", {.muted = true, .key = 2});
    for (std::size_t i = 0; i < s.recent.size() && i < welcome_rows; ++i) recent_row(ui, w, s.recent[i], i, now);
    // Only node values at or below welcome_menu_first stand for a row of this page. The test comes
    // first so that for other values context_menu isn't called at all, and the matching end runs
    // only when it has returned true.
    if (w.menu_node <= welcome_menu_first &&
        veska::context_menu(ui, true, box(msg::Tree_Menu_Close{w.id}), 180, 9106)) {
        // Turns the node back into a list index: three below welcome_menu_first gives 3.
        veska::menu_item(ui, "Remove from Recent Projects",
                         box(msg::Recent_Remove{welcome_menu_first - w.menu_node}), {.icon = veska::Icon::X, .key = 1});
        veska::end(ui);
    }
    veska::end(ui);

    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
