/*
 * Draws the clipboard history from the snapshot held in State and turns clicks and keys into
 * Clip_Event messages; the history itself is changed elsewhere. An applet button with a popover
 * and a stand-alone dialog both wrap the same panel, whose keys carry the count of openings. Each
 * build of the panel refills clip_rows, clamps the selection and notes which row was last scrolled
 * to, and the event handlers work with these between builds. Containers are opened and closed in
 * strict pairs, so an early return has to come before its container opens or after it ends.
 */
#include "apps/tanvo_shell/clipboard/clipboard_view.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "apps/tanvo_shell/clipboard/clipboard_actions.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_state.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {
namespace {

// An entry of 0 names no entry, as for actions on the whole panel; the row and its buttons pass
// clip_entry_key of their entry instead.
veska::Msg_Box ev(Clip_Action a, std::uint64_t entry = 0) {
    return veska::box_msg(Msg{Clip_Event{.action = a, .entry = entry}});
}

// Replaces the colour's own alpha instead of scaling it, so a theme colour that is already
// translucent still ends up at exactly `a`.
veska::Color alpha(veska::Color c, float a) {
    return {c[0], c[1], c[2], a};
}

// Only 1 takes the singular: 0 gives "0 entries", 1 gives "1 entry".
std::string plural(long long n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Gives 0 when the local time can't be resolved; clip_age then takes this moment as midnight, so
// anything a minute old or more leaves Today.
std::int64_t since_midnight() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return std::int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60;
}

// Indexed by the value of Clip_Group, so the order here has to follow the enum. It isn't the order
// on screen, which comes from clip_shown.
constexpr std::string_view group_names[] = {"TODAY", "YESTERDAY", "EARLIER", "PINNED"};

// The 40-pixel picture at the start of a row.
void leading(veska::Ui& ui, const Clip_Entry& e, float radius, std::uint64_t k) {
    const veska::Theme& th = ui.tree.theme;
    // A colour entry is its own picture: a plain filled square with no icon. clip_swatch gives a
    // transparent colour for text it can't read, which leaves the square empty.
    if (e.kind == Clip_Kind::Colour) {
        veska::container(ui, {.width = 40, .height = 40, .bg = clip_swatch(e.text), .radius = radius}, k);
        veska::end(ui);
        return;
    }
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::Center,
                      .width = 40,
                      .height = 40,
                      .bg = th.color.fill,
                      .radius = radius},
                     k);
    // Kinds without a case below, such as plain text, keep this icon.
    veska::Icon icon = veska::Icon::File_Text;
    switch (e.kind) {
        case Clip_Kind::Command:
            icon = veska::Icon::Code;
            break;
        case Clip_Kind::Link:
            icon = veska::Icon::Link;
            break;
        case Clip_Kind::Email:
            icon = veska::Icon::Mail;
            break;
        case Clip_Kind::Image:
            icon = veska::Icon::Image;
            break;
        default:
            break;
    }
    // A picture whose size is unknown or above the cap falls to the else branch and gets the Image
    // icon picked in the switch, so its thumbnail isn't asked for at all.
    if (e.kind == Clip_Kind::Image && clip_thumb_shown(e))
        veska::theme_icon(ui, e.thumb, 40, {}, veska::Icon::Image, k ^ 1);
    else
        veska::icon(ui, icon, {.size = 19, .color = th.color.on_surface_muted, .key = k ^ 2});
    veska::end(ui);
}

}  // namespace

// Works back from local midnight: `m` seconds ago the day began, so an age below `m` is today and
// one below m + 86400 is yesterday. At 10:00 `m` is 36000; an entry from 23:00 the evening before
// is 39600 seconds old and lands in Yesterday. The tests run from youngest to oldest, and each
// relies on the ones before it having failed.
Clip_Age clip_age(std::int64_t now, std::int64_t time, std::int64_t m, bool pinned) {
    const std::int64_t d = now - time, s = d > 0 ? d : 0;
    Clip_Age a;
    // Also catches a negative age, from an entry stamped later than `now`, which reads as "now".
    if (d < 60) {
        a = {"now", Clip_Group::Today};
    } else if (d < 3600) {
        // The text counts minutes, but the group still follows the calendar: at 00:10 `m` is 600,
        // so an entry 1800 seconds old reads "30 min" under Yesterday.
        a = {std::to_string(s / 60) + " min", s >= m ? Clip_Group::Yesterday : Clip_Group::Today};
    } else if (s < m) {
        a = {std::to_string(s / 3600) + " h", Clip_Group::Today};
    } else if (s < m + 86400) {
        a = {"Yesterday", Clip_Group::Yesterday};
    } else if (s < m + 604800) {
        // The day before today is already taken by Yesterday, so counting starts at 2: 200000
        // seconds before midnight gives 200000 / 86400 + 1 = 3 days.
        a = {std::to_string((s - m) / 86400 + 1) + " days", Clip_Group::Earlier};
    } else {
        a = {std::to_string((s - m) / 604800 + 1) + " weeks", Clip_Group::Earlier};
    }
    // Comes last because a pin overrides only the group; the age text worked out above stays.
    if (pinned) a.group = Clip_Group::Pinned;
    return a;
}

// Widens the short forms to two digits a channel, then decodes sRGB to linear light. "#f80"
// becomes ff8800; its 88 is 136, or 0.533 of full scale, before decoding. The clip_is_colour check
// has to come first: it leaves only 3, 4, 6 or 8 hexadecimal digits, so the substr and stoi calls
// below can't throw.
veska::Color clip_swatch(std::string_view text) {
    std::string_view t = clip_trim(text);
    if (!clip_is_colour(t)) return {};
    std::string hex(t.substr(1));
    // Each digit is doubled, so 3 digits become 6, and 4 become 8 with the last pair as alpha.
    if (hex.size() <= 4) {
        std::string twice;
        for (char c : hex) twice += {c, c};
        hex = twice;
    }
    auto byte = [&](std::size_t at) { return float(std::stoi(hex.substr(at, 2), nullptr, 16)); };
    auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    // Alpha is a plain fraction and isn't run through the sRGB curve; six digits mean opaque.
    float a = hex.size() >= 8 ? byte(6) / 255 : 1.0f;
    return {linear(byte(0) / 255), linear(byte(2) / 255), linear(byte(4) / 255), a};
}

// The width is widened to 64 bits before multiplying, since the product of two large header sizes
// can overflow an int. The cap is 16777216 pixels and counts as within: 8192 × 2048 is shown, 5000
// × 4000 is not.
bool clip_thumb_shown(const Clip_Entry& e) {
    return e.width > 0 && e.height > 0 && std::int64_t(e.width) * e.height <= clip_thumb_pixels_max;
}

void clipboard_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key,
                    const veska::Msg_Box& context) {
    // clip_surface is 0 while the history is closed, so the first test keeps a surface whose tag
    // is 0 from counting as open.
    const bool open = s.clip_surface != 0 && s.clip_surface == ui.surface_tag;
    veska::Node b = veska::button(ui, "Clipboard", ev(Clip_Action::Toggle),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .icon = veska::Icon::Clipboard,
                                   .icon_only = true,
                                   .pressed = open,
                                   .on_context = context,
                                   .key = key});
    veska::button_options(ui, b, {.badge = veska::Button_Badge{.dot = s.clip.paused}});
    veska::set_describe(ui.tree, b, s.clip.paused ? "private: new copies aren't kept" : "");
    // The count of openings is mixed in above the low 40 bits, so the popover and all it holds get
    // new keys on every opening and widget state kept by key doesn't carry over from the last one.
    const std::uint64_t pk = key ^ (std::uint64_t(s.clip_opens) << 40);
    // When popover returns false nothing was opened, so both the content and the matching end are
    // skipped.
    if (!open ||
        !veska::popover(ui, b, true, ev(Clip_Action::Close), {.placement = popup_side(bar.edge), .key = pk ^ 1}))
        return;
    clip_content(s, ui, pk);
    veska::end(ui);
}

// Starts from the fixed tag_clipboard, having no bar key to build on, and mixes in the openings as
// clipboard_view does.
void clipboard_dialog(State& s, veska::Ui& ui) {
    const std::uint64_t key = tag_clipboard ^ (std::uint64_t(s.clip_opens) << 40);
    if (!veska::dialog(ui, true, ev(Clip_Action::Close), "", {.width = 440, .key = key ^ 1})) return;
    clip_content(s, ui, key);
    veska::end(ui);
}

// Builds the whole panel from the current state: search row, private or off notice, filter with
// counts, list, and footer. The steps depend on each other: the counts feed both the filter and
// the footer, and the selection is clamped before the list compares rows with it. The caller owns
// the surrounding popover or dialog and ends it; `key` has to differ between openings.
void clip_content(State& s, veska::Ui& ui, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    // Scales with the theme's large radius: a radius of 12 gives 10 for rows and 9 for the picture
    // inside them.
    const float radius = th.radius.lg * 10 / 12, tile_radius = th.radius.lg * 9 / 12;
    // The handles and list positions from the last build are stale now; the rows drawn below are
    // put in afresh, and resting on a row finds its position through them.
    s.clip_rows.clear();
    const bool paused = s.clip.paused;
    // Null until a snapshot with a store is held; everything below treats that as an empty
    // history.
    const auto* entries = s.clip.store ? &s.clip.store->entries : nullptr;
    const std::size_t held = entries ? entries->size() : 0;

    veska::container(ui, {.gap = 10.0f, .padding = 14.0f, .align = veska::Align::Stretch, .width = 440, .height = 600},
                     key ^ 2);

    veska::container(ui, {.axis = veska::Axis::Row, .gap = 8.0f, .align = veska::Align::Center}, key ^ 3);
    // This field takes the focus, and with it the keys for the whole panel: clip_on_key gets the
    // arrows and shortcuts, and cancelling sends Cancel, which steps back one stage at a time
    // before it closes.
    veska::Node field = veska::text_input(ui, {.value = &s.clip_text,
                                               .placeholder = "Search your clipboard",
                                               .on_change = veska::handler_fn(clip_on_change),
                                               .on_submit = veska::handler_fn(clip_on_submit),
                                               .label = "Search",
                                               .flex = 1,
                                               .on_cancel = ev(Clip_Action::Cancel),
                                               .on_key = veska::handler_fn(clip_on_key),
                                               .focus = true,
                                               .key = key ^ 4});
    veska::button(
        ui, "Private", ev(Clip_Action::Private),
        {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Eye_Off, .pressed = paused, .key = key ^ 5});
    veska::end(ui);

    if (paused) {
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .gap = 9.0f,
                          .padding = 9.0f,
                          .align = veska::Align::Center,
                          .bg = alpha(th.color.danger, 0.14f),
                          .radius = radius},
                         key ^ 6);
        veska::icon(ui, veska::Icon::Eye_Off, {.size = 16, .color = th.color.danger, .key = key ^ 7});
        veska::text(ui, "Private: new copies aren't kept until you turn this off.",
                    {.role = veska::Text_Role::Caption, .flex = 1, .key = key ^ 8});
        // Private mode wins when both hold, so at most one notice shows. The off notice waits for
        // clip_loaded, as before the first read `enabled` doesn't yet reflect the settings.
        veska::end(ui);
    } else if (s.clip_loaded && !s.clip.enabled) {
        veska::text(ui, "The clipboard history is off in Settings › Clipboard.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 9});
    }

    // Indexed by the value of Clip_Filter: 0 counts all, 1 the pinned, and 2 to 4 ask
    // clip_filter_keeps. They count the whole held history, not just what matches the search, and
    // an entry may count in several places.
    int counts[5] = {};
    if (entries)
        for (const Clip_Entry& e : *entries) {
            ++counts[0];
            if (e.pinned) ++counts[1];
            for (int f = 2; f < 5; ++f) counts[f] += clip_filter_keeps(Clip_Filter(f), e);
        }
    static constexpr std::string_view names[] = {"All", "Pinned", "Text", "Links", "Images"};
    // The labels are views into these strings, so both arrays have to stay alive and unchanged
    // until segmented has been called.
    std::string texts[5];
    std::string_view labels[5];
    for (int f = 0; f < 5; ++f) {
        texts[f] = counts[f] > 0 ? std::string(names[f]) + " " + std::to_string(counts[f]) : std::string(names[f]);
        labels[f] = texts[f];
    }
    // The selected segment is the filter's number, so `names` has to keep the order of
    // Clip_Filter. The width is the panel's 440 less the 14 of padding on either side.
    veska::segmented(ui, int(s.clip_filter), labels, veska::handler_fn(clip_on_filter),
                     {.label = "Show", .width = 412, .key = key ^ 10});

    // Positions in the store's entries, not copies; the selection in turn is a position in this
    // list.
    std::vector<int> shown = clip_shown(s);
    // A new search, filter or snapshot can shorten the list: with a selection of 3 and two rows
    // left it becomes 1, and with none left 0.
    s.clip_sel = shown.empty() ? 0 : std::clamp(s.clip_sel, 0, int(shown.size()) - 1);

    veska::scroll(ui, {.axis = veska::Axis::Column, .align = veska::Align::Stretch, .flex = 1}, key ^ 11);
    veska::Node selected{};
    if (shown.empty()) {
        veska::container(ui, {.gap = 6.0f, .padding = 40.0f, .align = veska::Align::Center}, key ^ 12);
        veska::icon(ui, held == 0 ? veska::Icon::Clipboard : veska::Icon::Search,
                    {.size = 26, .color = th.color.on_surface_muted, .key = key ^ 13});
        // Three cases share this place: nothing read yet, entries held but none matching, and a
        // history that is really empty. Testing clip_loaded first keeps "Nothing copied yet" from
        // showing before the first read ends.
        if (!s.clip_loaded) {
            veska::text(ui, "Reading your clipboard…",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 14});
        } else if (held > 0) {
            veska::text(ui, "Nothing matches", {.role = veska::Text_Role::Label, .key = key ^ 15});
            veska::text(ui, "Try another word, or show All.",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 16});
        } else {
            veska::text(ui, "Nothing copied yet", {.role = veska::Text_Role::Label, .key = key ^ 15});
            veska::text(ui, "What you copy shows up here.",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 16});
        }
        veska::end(ui);
    } else {
        const std::int64_t midnight = since_midnight();
        int last_group = -1;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // `entries` is used without a null check here, which relies on clip_shown giving an
            // empty list while no store is held.
            const Clip_Entry& e = (*entries)[std::size_t(shown[i])];
            const Clip_Age age = clip_age(s.clip.now, e.time, midnight, e.pinned);
            const std::uint64_t ek = clip_entry_key(e.id);
            // Multiplying by 4096 clears the low 12 bits of the entry's part, leaving room for the
            // small numbers that tell the row's children apart. Keying by entry and not by
            // position lets a row keep its identity when others come or go above it.
            const std::uint64_t rk = (ek * 4096) ^ key ^ 0x1F;
            // A heading is drawn whenever the group differs from the row above, and its key
            // depends on the group alone. Entries of one group therefore have to stand together in
            // the shown list, or the heading repeats under the same key.
            if (int(age.group) != last_group) {
                last_group = int(age.group);
                veska::text(ui, group_names[int(age.group)],
                            {.size = 11,
                             .color = th.color.on_surface_muted,
                             .weight = veska::Font_Weight::Semibold,
                             .key = key ^ (0x6772u + std::uint64_t(age.group))});
            }
            const bool sel = int(i) == s.clip_sel;
            const std::string label = clip_label(e);
            veska::Node row = veska::container(ui,
                                               {.axis = veska::Axis::Row,
                                                .gap = 12.0f,
                                                .padding = 8.0f,
                                                .align = veska::Align::Start,
                                                .bg = sel ? alpha(th.color.primary, 0.16f) : veska::Color{},
                                                .radius = radius},
                                               rk);
            veska::clickable(ui, row, {.on_click = ev(Clip_Action::Take, ek), .label = label});
            veska::hoverable(ui, row, veska::handler_fn(clip_on_rest));
            leading(ui, e, tile_radius, rk ^ 1);
            veska::container(ui, {.align = veska::Align::Stretch, .flex = 1}, rk ^ 3);
            veska::text(ui, label,
                        {.size = 13.5f, .ellipsis = veska::Ellipsis::End, .max_lines = sel ? 4 : 2, .key = rk ^ 4});
            veska::text(ui, clip_detail(e),
                        {.role = veska::Text_Role::Caption,
                         .muted = true,
                         .nowrap = true,
                         .ellipsis = veska::Ellipsis::End,
                         .max_lines = 1,
                         .key = rk ^ 5});
            if (sel) {
                veska::container(ui, {.axis = veska::Axis::Row}, rk ^ 6);
                // Each button carries the entry's key, so it acts on this row even if the
                // selection has moved by the time the event is handled. `pressed` stays unset for
                // plain actions; only Pin passes a value and shows as a toggle.
                auto action = [&](std::string_view text, veska::Icon icon, Clip_Action a, std::uint64_t n,
                                  std::optional<bool> pressed = std::nullopt) {
                    veska::button(ui, text, ev(a, ek),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .icon = icon,
                                   .size = veska::Button_Size::Small,
                                   .pressed = pressed,
                                   .key = rk ^ n});
                };
                action(e.pinned ? "Unpin" : "Pin", veska::Icon::Star, Clip_Action::Pin, 7, e.pinned);
                if (e.kind == Clip_Kind::Link) action("Open", veska::Icon::External_Link, Clip_Action::Open, 8);
                if (e.kind == Clip_Kind::Image) action("Save", veska::Icon::Download, Clip_Action::Save, 9);
                action("Remove", veska::Icon::Trash, Clip_Action::Remove, 10);
                veska::end(ui);
            }
            veska::end(ui);
            veska::text(ui, sel ? "↵ copy" : std::string_view(age.text),
                        {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = rk ^ 11});
            veska::end(ui);
            // Stores the position in the shown list beside the row's handle, the same number
            // clip_sel holds.
            s.clip_rows.push_back({row, int(i)});
            if (sel) {
                selected = row;
                // Scrolls only when the selection has moved since the last scroll. Doing it on
                // every build would pull the list back to the selected row each time the user
                // scrolled away from it.
                if (s.clip_scrolled != int(i)) {
                    if (const veska::Node_Data* d = veska::node_get(ui.tree, row))
                        veska::scroll_rect_into_view(ui, row, false, d->abs);
                    s.clip_scrolled = int(i);
                }
            }
        }
    }
    veska::end(ui);
    // The focus stays in the search field while the arrows move the selection, so the field names
    // the selected row as its active one for assistive tools. With no rows this is the empty node,
    // which clears the last one.
    if (veska::Node_Data* d = veska::node_get(ui.tree, field)) d->access.active = selected;

    veska::container(ui, {.axis = veska::Axis::Row, .gap = 6.0f, .align = veska::Align::Center}, key ^ 20);
    // Clearing keeps pinned entries, so the question counts only the rest and the Clear button
    // below is disabled when there are none.
    const long long pinned = counts[1], unpinned = (long long)held - pinned;
    if (s.clip_confirm) {
        veska::text(ui, "Clear " + plural(unpinned, "entry", "entries") + "? Pinned ones stay.",
                    {.role = veska::Text_Role::Label, .key = key ^ 21});
        veska::spacer(ui, 0, key ^ 22);
        veska::button(ui, "Cancel", ev(Clip_Action::Clear_No),
                      {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = key ^ 23});
        veska::button(ui, "Clear", ev(Clip_Action::Clear_Yes),
                      {.variant = veska::Button_Variant::Danger, .size = veska::Button_Size::Small, .key = key ^ 24});
    } else {
        std::string status;
        // A short-lived note takes the place of the entry count until it goes back to None. A
        // value without a case would leave the status empty.
        switch (s.clip_note) {
            case Clip_Note::None:
                status = plural((long long)held, "entry", "entries");
                if (pinned > 0) status += " · " + std::to_string(pinned) + " pinned";
                break;
            case Clip_Note::Saved:
                status = "Saved as " + s.clip_saved_name;
                break;
            case Clip_Note::Save_Failed:
                status = "Couldn't save " + s.clip_saved_name;
                break;
            case Clip_Note::Cleared:
                status = "History cleared";
                break;
        }
        veska::text(ui, status,
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .flex = 1,
                     .key = key ^ 25});
        veska::button(ui, "Clear…", ev(Clip_Action::Clear),
                      {.variant = veska::Button_Variant::Ghost,
                       .disabled = unpinned <= 0,
                       .icon = veska::Icon::Trash,
                       .size = veska::Button_Size::Small,
                       .key = key ^ 26});
        veska::button(ui, "Clipboard settings", ev(Clip_Action::Settings),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = veska::Icon::Settings,
                       .icon_only = true,
                       .size = veska::Button_Size::Small,
                       .key = key ^ 27});
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
