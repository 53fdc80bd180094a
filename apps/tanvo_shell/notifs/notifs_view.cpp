/*
 * Draws the shell's notifications and its on-screen display from State, sending clicks back as
 * messages instead of changing the state here. The toast column and the bell's popover both build
 * their entries with notif_card, which takes its title, click message, icon and age from the small
 * helpers before it. The pill is split the same way: osd_look decides what to show and osd_view
 * lays it out. Containers are opened and closed by hand, so the veska::end calls must match the
 * nesting. Node keys are derived from one base key per card, popover or pill and must stay
 * distinct within it.
 */
#include "apps/tanvo_shell/notifs/notifs_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "sys/uri/uri.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/dates.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

namespace {

using veska::Node;

// Microseconds since the Unix epoch on the wall clock, because notif_age subtracts a
// notification's time_us from it and date_of reads time_us as calendar time.
std::int64_t wall_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The shell's containers keep still; the toast column alone lets its children glide.
void keep_still(veska::Ui& ui, Node n) {
    // Only the one flag is cleared, and a node the tree doesn't find is skipped.
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->clear(veska::Node_Flag::Animate_Moves);
}

// Copies the node's current style and replaces only its enter transition, so whatever else the
// container set is kept.
void fade_in(veska::Ui& ui, Node n) {
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) {
        veska::Style st = d->style;
        st.enter = {veska::Transition_Kind::Fade, ui.tree.theme.motion.fast, veska::Easing::Ease_Out, false};
        veska::set_style(ui.tree, n, st);
    }
}

// The day in local time, or in UTC when the local conversion fails, and empty when both do. tm
// counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes January 2024.
std::string date_of(const veska::Ui& ui, std::int64_t time_us) {
    std::time_t secs = std::time_t(time_us / 1'000'000);
    std::tm tm{};
    if (!localtime_r(&secs, &tm) && !gmtime_r(&secs, &tm)) return {};
    return veska::date_text(ui, veska::Date{tm.tm_year + 1900LL, std::int8_t(tm.tm_mon + 1), std::int8_t(tm.tm_mday)});
}

}  // namespace

// Works byte by byte, which is sound for UTF-8 because CR and LF never occur inside a multi-byte
// character. The reserve is only a first guess: the mark takes three bytes where the break took
// one or two.
std::string notif_title(const Notification& n) {
    if (n.summary.empty()) return !n.app_name.empty() ? n.app_name : std::string("Notification");
    std::string out;
    out.reserve(n.summary.size());
    for (std::size_t i = 0; i < n.summary.size(); ++i) {
        const char c = n.summary[i];
        // The CR of a CR LF pair is dropped and the LF writes the mark on the next round, so
        // "a\r\nb" gives one mark, while "a\n\nb" gives two.
        if (c == '\r' && i + 1 < n.summary.size() && n.summary[i + 1] == '\n') continue;  // one break
        if (c == '\n' || c == '\r')
            out += "\u23CE";
        else
            out += c;
    }
    return out;
}

// Actions are a flat list of key and label pairs, pair j at 2j and 2j+1; a last key without its
// label is ignored. The index sent is the pair's number, not its position: with "reply", "Reply",
// "default", "Open" it is 1.
std::optional<Notif> notif_click(const State& s, const Notification& n, bool toast) {
    for (std::size_t j = 0; 2 * j + 1 < n.actions.size(); ++j)
        if (n.actions[2 * j] == "default")
            return Notif{.kind = Notif_Kind::Action, .id = n.id, .index = std::int64_t(j)};
    // A toast can thus be clicked whatever its application, while a list entry without a default
    // action or a known application gets no click handler.
    if (toast || notif_app(s, n)) return Notif{.kind = Notif_Kind::Open, .id = n.id};
    return std::nullopt;
}

// The first non-empty source wins, and the application table is asked only when the notification
// names neither a picture nor an icon. That lookup goes by desktop_entry alone, so an application
// known only by its name yields no icon here.
std::string notif_icon(const State& s, const Notification& n) {
    std::string_view name = !n.image_path.empty() ? std::string_view(n.image_path) : std::string_view(n.app_icon);
    std::string icon;
    if (!name.empty())
        icon = std::string(name);
    else if (const appdb::App* app = apps_lookup(s, n.desktop_entry))
        icon = app->icon;
    // A URI that names no local file is kept as its text after "file://", which no icon is.
    if (icon.starts_with("file://")) icon = uri::file_path(icon).value_or(icon.substr(7));
    return icon;
}

// Units are cut, not rounded: 59,999,999 µs is still "now", 60,000,000 is "1 min" and 90 minutes
// are "1 h". A time ahead of the clock gives a negative difference and also reads "now". From 24
// hours on the result is empty.
std::string notif_age(std::int64_t now_us, std::int64_t time_us) {
    std::int64_t d = now_us - time_us;
    if (d <= 59'999'999) return "now";
    if (d < 3'600'000'000) return std::to_string(d / 60'000'000) + " min";
    if (d < 86'400'000'000) return std::to_string(d / 3'600'000'000) + " h";
    return {};
}

// Builds one card: a row of icon, texts and Dismiss button, then a row of action buttons if there
// are any. Child keys are the card's key XORed with small numbers up to 13, so the keys callers
// pass must differ above those low bits; both callers put the notification's id at bit 24 and up.
void notif_card(State& s, veska::Ui& ui, const Notification& n, std::int64_t now_us, bool toast, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    const std::string title = notif_title(n);
    Node card;
    if (toast) {
        const veska::Material& glass = th.material[std::size_t(th.glass)].popover;
        veska::Container_Opts o{.gap = 8.0f,
                                .padding = 12.0f,
                                .align = veska::Align::Stretch,
                                .width = 370,
                                .bg = th.color.surface,
                                .radius = th.radius.lg,
                                .border = th.color.outline_variant,
                                .border_width = 1};
        // With a blurring theme material, the glass replaces the solid fill and border. Its tint's
        // fourth component is raised to at least 0.55, so 0.3 becomes 0.55 and 0.7 stays.
        if (glass.blur > 0) {
            o.bg = {};
            o.border = {};
            o.border_width = 0;
            o.material = glass;
            o.material.tint[3] = std::max(o.material.tint[3], 0.55f);
        }
        card = veska::container(ui, o, key);
        // The card is the glass, with its own shadow: the surface around it stays clear.
        if (veska::Node_Data* d = veska::node_get(ui.tree, card)) {
            d->set(veska::Node_Flag::Backdrop_Area);
            d->set(veska::Node_Flag::Input_Area);
            const veska::Shadow_Style& shadow = veska::elevation_shadow(th, veska::Elevation_Level::Mid);
            // The style is written back only when the shadow differs, so redrawing an unchanged
            // card sets nothing.
            if (!(d->style.shadow == shadow)) {
                veska::Style st = d->style;
                st.shadow = shadow;
                veska::set_style(ui.tree, card, st);
            }
        }
    } else {
        // A list entry has no width of its own: the popover's scroll area stretches its children
        // to fit.
        card = veska::container(ui,
                                {.gap = 6.0f,
                                 .padding = 10.0f,
                                 .align = veska::Align::Stretch,
                                 .bg = th.color.fill,
                                 .radius = th.radius.lg},
                                key);
    }
    keep_still(ui, card);
    if (auto click = notif_click(s, n, toast))
        veska::clickable(ui, card, {.on_click = veska::box_msg(Msg{*click}), .label = title});

    Node row = veska::container(ui, {.axis = veska::Axis::Row, .gap = 10.0f, .align = veska::Align::Start}, key ^ 1);
    keep_still(ui, row);
    std::string icon = notif_icon(s, n);
    // The themed icon and the bell circle share key ^ 2, since only one of them is built. Both are
    // 34 wide, so the texts start at the same place either way; radius 17 is half of that and
    // makes the circle.
    if (!icon.empty()) {
        veska::theme_icon(ui, icon, 34, {}, veska::Icon::Bell, key ^ 2);
    } else {
        Node circle = veska::container(ui,
                                       {.axis = veska::Axis::Row,
                                        .align = veska::Align::Center,
                                        .justify = veska::Justify::Center,
                                        .width = 34,
                                        .height = 34,
                                        .bg = th.color.primary_container,
                                        .radius = 17},
                                       key ^ 2);
        keep_still(ui, circle);
        veska::icon(ui, veska::Icon::Bell, {.size = 17, .color = th.color.on_primary_container, .key = key ^ 3});
        veska::end(ui);
    }
    // Flex 1 gives the texts the width left between the icon and the Dismiss button.
    Node texts = veska::container(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1}, key ^ 4);
    keep_still(ui, texts);
    Node head = veska::container(
        ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .align = veska::Align::Center}, key ^ 5);
    keep_still(ui, head);
    veska::text(ui, title,
                {.size = 13,
                 .color = n.urgency >= 2 ? th.color.danger : veska::Color{},
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::End,
                 .max_lines = 1,
                 .weight = veska::Font_Weight::Semibold,
                 .flex = 1,
                 .key = key ^ 6});
    // Only list entries carry a time. An empty age means a day or more has passed, and the date
    // takes its place.
    if (!toast) {
        std::string age = notif_age(now_us, n.time_us);
        if (age.empty()) age = date_of(ui, n.time_us);
        veska::text(ui, age, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = key ^ 7});
    }
    veska::end(ui);
    // The buttons under the texts: every action but the default, three at most.
    std::vector<std::size_t> pairs;
    // Keeps the original pair numbers, because the buttons send them as the action's index. With
    // "default" as pair 0 and two more actions after it, pairs holds 1 and 2.
    for (std::size_t j = 0; 2 * j + 1 < n.actions.size() && pairs.size() < 3; ++j)
        if (n.actions[2 * j] != "default") pairs.push_back(j);
    // A body is cut at three lines; a question's (one with buttons) shows whole, so that what
    // its buttons answer is never hidden, unless the screen has no room for it: then the card's
    // column cuts it to the room its name and buttons leave.
    if (!n.body.empty())
        veska::text(ui, n.body,
                    {.size = 13,
                     .muted = true,
                     .ellipsis = pairs.empty() ? veska::Ellipsis::End : veska::Ellipsis::None,
                     .max_lines = pairs.empty() ? 3 : 0,
                     .key = key ^ 8});
    // Needs a summary because without one the title is already the application's name, which would
    // then appear twice.
    if (toast && !n.summary.empty() && !n.app_name.empty())
        veska::text(ui, n.app_name,
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .key = key ^ 9});
    veska::end(ui);
    // Sits in the card's row after the texts are closed, which puts it at the end of the row.
    veska::button(ui, "Dismiss", veska::box_msg(Msg{Notif{.kind = Notif_Kind::Dismiss, .id = n.id}}),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = veska::Icon::X,
                   .icon_only = true,
                   .size = veska::Button_Size::Small,
                   .key = key ^ 10});
    veska::end(ui);

    if (!pairs.empty()) {
        Node actions = veska::container(ui, {.axis = veska::Axis::Row, .gap = 6.0f}, key ^ 11);
        keep_still(ui, actions);
        // Lines the buttons up with the texts: 38 plus this row's gap of 6 is 44, the same as the
        // icon's 34 plus the upper row's gap of 10.
        veska::spacer(ui, 38, key ^ 12);
        for (std::size_t j : pairs) {
            // An action with an empty label shows its key, so the button is never blank unless
            // both are empty.
            const std::string& label = n.actions[2 * j + 1].empty() ? n.actions[2 * j] : n.actions[2 * j + 1];
            veska::button(ui, label,
                          veska::box_msg(Msg{Notif{.kind = Notif_Kind::Action, .id = n.id, .index = std::int64_t(j)}}),
                          {.variant = veska::Button_Variant::Ghost,
                           .size = veska::Button_Size::Small,
                           .key = ((j + 1) * 4096) ^ key ^ 13});
        }
        veska::end(ui);
    }
    veska::end(ui);
}

// Draws the entries of s.toasts in their order, without changing that list: an entry that is
// skipped here stays in it. One hover handler on the column reports the pointer for all the cards
// together.
void notifications_toasts_view(State& s, veska::Ui& ui) {
    Node column =
        veska::column(ui, {.gap = 8.0f, .padding = 12.0f, .align = veska::Align::End, .animate = true}, tag_toasts);
    veska::hoverable(ui, column, veska::handler_fn(+[](const veska::Ev<bool>& ev) { return notif_on_rest(ev.value); }));
    std::int64_t now = wall_us();
    // Worked out once for the whole column; urgency 2 and above is let through below.
    bool quiet = (s.services && s.services->dnd) || s.fullscreen;
    for (const Toast_Entry& t : s.toasts) {
        const Notification* n = notif_find(s, t.id);
        if (!n || (quiet && n->urgency < 2)) continue;
        // The key depends on the id alone, so a card keeps its identity between redraws and can
        // glide when its neighbours go.
        notif_card(s, ui, *n, now, true, std::uint64_t(n->id) * (1ull << 24) + 28739);
    }
    veska::spacer(ui, 16, tag_toasts ^ 1);
    veska::end(ui);
}

// Joins the two parts only where both apply: three missed with Do Not Disturb on gives "3 new
// notifications, Do Not Disturb on", and none missed with it off gives an empty text. Without a
// services snapshot it counts as off.
std::string bell_description(const State& s) {
    std::string out;
    if (s.missed.size() == 1)
        out = "1 new notification";
    else if (s.missed.size() > 1)
        out = std::to_string(s.missed.size()) + " new notifications";
    if (s.services && s.services->dnd) out += out.empty() ? "Do Not Disturb on" : ", Do Not Disturb on";
    return out;
}

// Draws the bell and, on the one surface whose tag is in s.notif_surface, its popover. A tag of 0
// there means closed, which is why it is tested before the comparison.
void notifications_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key) {
    bool open = s.notif_surface != 0 && s.notif_surface == ui.surface_tag;
    bool dnd = s.services && s.services->dnd;
    Node bell = veska::button(ui, "Notifications", veska::box_msg(Msg{Notif{.kind = Notif_Kind::Toggle}}),
                              {.variant = veska::Button_Variant::Ghost,
                               .icon = dnd ? veska::Icon::Bell_Off : veska::Icon::Bell,
                               .icon_only = true,
                               .pressed = open,
                               .key = key});
    if (!s.missed.empty()) veska::button_options(ui, bell, {.badge = veska::Button_Badge{.dot = true}});
    // Set even when empty, so an earlier count doesn't linger once the missed ids are cleared.
    veska::set_describe(ui.tree, bell, bell_description(s));

    veska::Placement place = popup_side(bar.edge);
    // Mixes notif_gen into the popover's keys, so a new generation makes its contents new nodes
    // instead of reusing the old ones. The bell keeps the plain key and is unaffected.
    std::uint64_t base = key ^ (std::uint64_t(s.notif_gen) << 40);
    // When this returns false nothing more is built, and no end is called for it. Otherwise the
    // last two ends close the column and then the popover.
    if (!veska::popover(ui, bell, open, veska::box_msg(Msg{Notif{.kind = Notif_Kind::Close}}),
                        {.placement = place, .key = base ^ 7}))
        return;
    // 394 less the padding of 12 on both sides leaves 370, the width of a toast.
    Node col = veska::container(ui, {.gap = 8.0f, .padding = 12.0f, .align = veska::Align::Stretch, .width = 394},
                                base ^ 0x10);
    keep_still(ui, col);
    Node header = veska::container(
        ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .align = veska::Align::Center}, base ^ 0x11);
    keep_still(ui, header);
    veska::text(ui, "Notifications", {.role = veska::Text_Role::Title, .key = base ^ 0x12});
    veska::box(ui, {.flex = 1, .key = base ^ 0x13});
    veska::text(ui, "Do Not Disturb", {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 0x14});
    // Shows the value from the services snapshot and only sends a message when switched. It is
    // disabled while there is no snapshot or its shelld is false.
    veska::toggle(ui, dnd, "Do Not Disturb",
                  veska::handler_fn(+[](const veska::Ev<bool>& ev) { return notif_dnd(ev.value); }),
                  {.disabled = !s.services || !s.services->shelld, .hide_label = true, .key = base ^ 0x15});
    veska::end(ui);
    // Tested before the list, so entries still held in the state aren't shown while notifications
    // are absent.
    if (!s.notifications_present) {
        veska::text(ui, "Notifications aren't available: tanvo-shelld isn't running.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 0x16});
    } else if (s.notifications.empty()) {
        Node empty =
            veska::container(ui, {.padding = veska::Space_Token::lg, .align = veska::Align::Center}, base ^ 0x17);
        keep_still(ui, empty);
        veska::text(ui, "No notifications", {.muted = true, .key = base ^ 0x18});
        veska::end(ui);
    } else {
        // Only the cards scroll, past a height of 460; the header and "Clear all" stay outside and
        // remain in view.
        veska::scroll(ui, {.gap = 8.0f, .align = veska::Align::Stretch, .max_height = 460}, base ^ 0x19);
        std::int64_t now = wall_us();
        // The id is widened to 64 bits before the shift, which would otherwise lose its upper
        // bits. With 0x21 as the low part, a card's own keys fall between 0x20 and 0x2f, clear of
        // the 0x10 to 0x1b used around the list.
        for (const Notification& n : s.notifications)
            notif_card(s, ui, n, now, false, (base ^ 0x21) ^ (std::uint64_t(n.id) << 24));
        veska::end(ui);
        Node foot = veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::End}, base ^ 0x1a);
        keep_still(ui, foot);
        veska::button(ui, "Clear all", veska::box_msg(Msg{Notif{.kind = Notif_Kind::Clear_All}}),
                      {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = base ^ 0x1b});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// Kind 0 is volume, 1 brightness, 2 listening, and anything above that writing. The dictation
// kinds return before the snapshot is needed, leaving number and describe empty.
std::optional<Osd_Look> osd_look(const State& s) {
    Osd_Look l;
    if (s.osd_kind >= 2) {
        l.icon = veska::Icon::Mic;
        l.label = s.osd_kind == 2 ? "Listening…" : "Writing…";
        l.value = std::clamp(s.osd_level, 0.0f, 1.0f);
        return l;
    }
    if (!s.services) return std::nullopt;
    double v = s.osd_kind == 0 ? s.services->volume : s.services->brightness;
    // The number comes from the value before it is clamped: a volume of 1.2 reads "120" while the
    // bar stops at 1.
    long p = std::lround(100 * v);
    l.number = std::to_string(p);
    if (s.osd_kind == 0) {
        l.label = "Volume";
        bool muted = s.services->muted;
        // Muted or zero shows the crossed icon, above 0 and below 0.34 the low one, and from 0.34
        // on the high one.
        l.icon = muted || !(v > 0) ? veska::Icon::Volume_X : v < 0.34 ? veska::Icon::Volume_1 : veska::Icon::Volume_2;
        // Replaces the number and empties the bar, but only after the icon is chosen. The
        // description then reads "Volume Muted", without the percent sign it has otherwise, as in
        // "Volume 40%".
        if (muted) {
            l.number = "Muted";
            v = 0;
        }
        l.describe = l.label + " " + (muted ? l.number : l.number + "%");
    } else {
        l.label = "Brightness";
        l.icon = veska::Icon::Sun;
        l.describe = l.label + " " + l.number + "%";
    }
    l.value = float(std::clamp(v, 0.0, 1.0));
    return l;
}

// Draws nothing when osd_look has nothing to show. Volume and brightness get a bar and a number;
// dictation gets its label, with a bar only while listening.
void osd_view(State& s, veska::Ui& ui) {
    auto look = osd_look(s);
    if (!look) return;
    const veska::Theme& th = ui.tree.theme;
    const std::uint64_t key = tag_osd;
    bool dictation = s.osd_kind >= 2;
    Node pill = veska::container(ui,
                                 {.axis = veska::Axis::Row,
                                  .gap = dictation ? 10.0f : 12.0f,
                                  .padding = 12.0f,
                                  .align = veska::Align::Center,
                                  .height = 44},
                                 key);
    keep_still(ui, pill);
    fade_in(ui, pill);
    if (!dictation) veska::set_describe(ui.tree, pill, look->describe);
    veska::spacer(ui, 6, key ^ 1);
    // The danger colour marks the time it is listening; every other kind keeps the default ink.
    veska::Color ink = dictation && s.osd_kind == 2 ? th.color.danger : veska::Color{};
    veska::icon(ui, look->icon, {.size = 20, .color = ink, .key = key ^ 2});
    if (dictation) {
        veska::text(ui, look->label,
                    {.size = 13, .nowrap = true, .weight = veska::Font_Weight::Semibold, .key = key ^ 3});
        if (s.osd_kind == 2) veska::progress(ui, look->value, "How loud it hears you", 72, 0, false, key ^ 4);
    } else {
        veska::progress(ui, look->value, look->label, 200, 0, false, key ^ 4);
        // Recognises mute by the text osd_look wrote, so the two strings must stay the same.
        // Digits get a fixed width of 30, aligned to the end, so the pill needn't change size
        // between "9" and "10"; the word gets no fixed width.
        bool muted = look->number == "Muted";
        Node num = veska::container(ui, {.align = veska::Align::End, .width = muted ? 0.0f : 30.0f}, key ^ 5);
        keep_still(ui, num);
        veska::text(ui, look->number,
                    {.size = 13, .nowrap = true, .weight = veska::Font_Weight::Semibold, .key = key ^ 6});
        veska::end(ui);
    }
    veska::spacer(ui, 6, key ^ 7);
    veska::end(ui);
}

}  // namespace tanvo_shell
