// The Updates pane's view: what is waiting, what will change, and what installs by itself.
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Button_Variant;
using veska::Icon;
using veska::Text_Role;
using veska::Ui;

// The position of a label is the mode's number, 0 to 2, so the order must match `auto_mode_of` and
// the helper.
constexpr std::string_view AUTO_LABELS[] = {"Never", "Security updates", "Everything"};

// The control reports the chosen position, which is sent on as the mode. Picking the current one
// is harmless, as `updates_update` ignores it.
Msg on_auto_upd(const veska::Ev<std::int64_t>& ev) {
    return Msg{Upd_Auto{int(ev.value)}};
}

}  // namespace

void updates_view(State& s, Ui& ui) {
    const Updates_Pane& p = s.updates;
    // The test for a first load must come first: until then the list is empty too, and the pane
    // would claim that everything is up to date.
    std::string status = !p.upd_loaded              ? std::string("Looking at what's waiting…")
                         : p.upd_list.empty()       ? std::string("Everything is up to date.")
                         : p.upd_list.size() == 1 ? std::string("One update is waiting.")
                                                    : std::format("{} updates are waiting.", p.upd_list.size());
    section_open(ui, "Waiting for you", 1);
    row_open(s, ui, 2301, status,
             !p.upd_note.empty() ? std::string_view(p.upd_note)
                                 : "The list refreshes itself in the background; checking now asks for your password.");
    veska::button(ui, p.upd_checking ? "Checking…" : "Check now", veska::box_msg(Msg{Upd_Check{}}),
                  {.variant = Button_Variant::Ghost, .disabled = p.upd_checking, .icon = Icon::Refresh_Cw, .key = 1});
    // Before the first load the list is empty, so this also keeps the button disabled until
    // something is known to be waiting.
    veska::button(ui, "Install updates", veska::box_msg(Msg{Upd_Install{}}),
                  {.variant = Button_Variant::Primary,
                   .disabled = p.upd_checking || p.upd_list.empty(),
                   .icon = Icon::Download,
                   .key = 2});
    veska::end(ui);
    section_close(ui);

    if (!p.upd_list.empty()) {
        section_open(ui, "What will change", 2);
        // A long list scrolls within this height, so the section below stays within reach.
        veska::scroll(ui, {.align = veska::Align::Stretch, .max_height = 240}, 1);
        // The keys start at 1 and follow the position in the list, not the package.
        for (std::size_t i = 0; i < p.upd_list.size(); ++i)
            veska::text(ui, upgrade_line(p.upd_list[i]),
                        {.role = Text_Role::Caption,
                         .muted = true,
                         .nowrap = true,
                         .ellipsis = veska::Ellipsis::End,
                         .max_lines = 1,
                         .key = i + 1});
        veska::end(ui);
        section_close(ui);
    }

    // The wait for permission is tested first because `upd_auto` still holds the old mode at that
    // point, and its text would hide that a change is under way.
    std::string_view about = p.upd_asking  ? "Asking for permission…"
                             : p.upd_auto == 2 ? "Everything is updated in the background, from every source this machine uses."
                             : p.upd_auto == 1 ? "Security updates are installed in the background. The rest wait for you."
                                               : "Updates are looked for every day, and wait here until you install them.";
    section_open(ui, "On its own", 3);
    row_open(s, ui, 2304, "Install updates automatically", about);
    // Disabled while a change is pending, in step with `updates_update`, which would drop a second
    // one.
    veska::segmented(ui, p.upd_auto, AUTO_LABELS, veska::handler_fn(on_auto_upd),
                     {.label = "Install updates automatically", .disabled = p.upd_asking, .key = 1});
    veska::end(ui);
    section_close(ui);
}

}  // namespace veska_settings
