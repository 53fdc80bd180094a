// The Displays pane's view: the map of the screens to drag, the chosen screen's rows, night
// light, the saved layouts, and the keep and removal dialogs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "apps/screens/profiles.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using screens::Mirror_Kind;
using screens::Output;
using veska::Align;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// Chosen by the index nearest_scale() gives, so the order and number must match SCALES.
constexpr std::array<std::string_view, 5> SCALE_LABELS = {"100%", "125%", "150%", "175%", "200%"};
// In the order of TRANSFORMS: the row uses a transform's index there as the index here.
constexpr std::array<std::string_view, 4> ROTATION_LABELS = {"Normal", "Portrait, turned right", "Upside down",
                                                             "Portrait, turned left"};
// The index is night_mode itself: 0 off, 1 auto, 2 on.
constexpr std::array<std::string_view, 3> NIGHT_LABELS = {"Off", "At night", "Always"};

// One handler serves several controls because the field travels in the tag. It fits only controls
// whose tag is a Display_Field; the rotation list uses its tag otherwise and has its own handler.
Msg set_of(const veska::Ev<std::int64_t>& ev) {
    return Msg{Display_Set{static_cast<Display_Field>(ev.tag), int(ev.value)}};
}
// The rotation list may start with the flipped entry: its tag says how many come first.
Msg rotation_of(const veska::Ev<std::int64_t>& ev) {
    // With the flipped entry in front the tag is 1, so "Upside down" at position 3 gives 2, its
    // index in TRANSFORMS. The flipped entry itself gives -1. Without that entry the tag is 0 and
    // the position is used as it is.
    return Msg{Display_Set{Display_Field::Rotation, int(ev.value) - int(ev.tag)}};
}
Msg main_of(const veska::Ev<bool>& ev) {
    return Msg{Display_Set{Display_Field::Main, ev.value ? 1 : 0}};
}
Msg warmth_of(const veska::Ev<float>& ev) {
    return Msg{Display_Warmth{ev.value, false, 0}};
}
// Press, drag and release share this one message; the update step tells them apart by how `held`
// changes from one to the next.
Msg pointer_of(const veska::Ev<veska::Pointer_At>& ev) {
    return Msg{Display_Pointer{ev.value.pos.x, ev.value.pos.y, ev.value.held}};
}

// The pointer is into the list passed in, so it holds only as long as that list is unchanged. Null
// for a name that isn't there, such as a chosen screen since unplugged.
const Output* listed(std::span<const Output> outs, std::string_view name) {
    for (const Output& o : outs)
        if (o.name == name) return &o;
    return nullptr;
}

// The keys of a layout name a listed screen by connector, identification key or stable key.
bool names(std::span<const Output> outs, const Output& o, std::string_view key) {
    return key == o.name || key == screens::edid_token(o) || key == screens::token(o, outs);
}

// A connected screen is shown by its label. For others the name is taken from the key's own text,
// and a key that doesn't have the expected form is shown as it is.
std::string key_name(std::span<const Output> outs, std::string_view key) {
    const Output* last = nullptr;
    // The loop doesn't stop at a match, so the last matching screen gives the label.
    for (const Output& o : outs)
        if (names(outs, o, key)) last = &o;
    if (last) return std::string(screens::label(*last));
    // Turns underscores into spaces and trims the ends: "LG_TV" becomes "LG TV". The trimming only
    // narrows a view of the local string, hence the copy on return.
    auto part = [](std::string_view p) {
        std::string s(p);
        std::ranges::replace(s, '_', ' ');
        std::string_view t = s;
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return std::string(t);
    };
    // Only a key with exactly two tildes is taken apart. If the first is missing, `b` is npos as
    // well, so "HDMI-A-1" comes back whole.
    std::size_t a = key.find('~'), b = a == std::string_view::npos ? a : key.find('~', a + 1);
    if (b == std::string_view::npos || key.find('~', b + 1) != std::string_view::npos) return std::string(key);
    // The middle part is preferred, then the first: "LG_~LG_TV~" gives "LG TV", and with an empty
    // middle it would give "LG".
    if (std::string m = part(key.substr(a + 1, b - a - 1)); !m.empty()) return m;
    if (std::string m = part(key.substr(0, a)); !m.empty()) return m;
    return std::string(key);
}

// Made from the name, not the position in the list, so a box stays the same node when the list is
// reordered. The low 32 bits times 256 plus 100 stay below 2^40, and the low byte is 100 for any
// name.
std::uint64_t box_key(std::string_view name) {
    return (name_hash(name) & 0xffffffffull) * 256 + 100;
}

// ---- sections ----

void canvas_view(State& s, Ui& ui) {
    const Displays_Pane& d = s.displays;
    const veska::Theme& th = ui.tree.theme;
    // While a screen is dragged the scale and offset kept in the pane are used. Fitting the map
    // anew would shift the boxes under the pointer if the screen list changed during the drag.
    Canvas_Map map = d.drag_name.empty() ? canvas_map(d.screens) : Canvas_Map{d.canvas_scale, d.canvas_offset};
    veska::row(ui, {.justify = veska::Justify::Center}, 10);
    veska::Node canvas = veska::container(ui,
                                          {.axis = veska::Axis::Stack,
                                           .width = float(canvas_w),
                                           .height = float(canvas_h),
                                           .bg = th.color.surface_variant,
                                           .radius = th.radius.md},
                                          1);
    // The whole canvas is tracked, not the single boxes, so a drag goes on where the pointer has
    // left the box it took.
    veska::pointer_track(ui, canvas, veska::handler_fn(pointer_of), veska::Buttons{veska::Mouse_Button::Left});
    for (std::size_t i = 0; i < d.screens.size(); ++i) {
        const Output& o = d.screens[i];
        if (!placeable(o)) continue;
        // The dragged screen is drawn at its snapped place while `o.rect` still holds what the
        // compositor reported.
        const screens::Rect r = o.name == d.drag_name ? d.drag_rect : o.rect;
        const bool chosen = o.name == d.chosen;
        // Two pixels less in size and one more in offset leave a gap of a pixel on each side, so
        // screens that touch still look separate. At a scale of 0.1 a 1920 wide screen is drawn
        // 190 wide. Very small screens get at least 8 pixels.
        veska::Node box = veska::container(
            ui,
            {.align = Align::Center,
             .justify = veska::Justify::Center,
             .width = std::max(8.0f, float(r.w) * map.scale - 2),
             .height = std::max(8.0f, float(r.h) * map.scale - 2),
             .bg = chosen ? th.color.primary : th.color.surface_high,
             .radius = th.radius.sm,
             .border = th.color.outline_variant,
             .border_width = 1,
             .offset = {float(r.x) * map.scale + map.offset[0] + 1, float(r.y) * map.scale + map.offset[1] + 1}},
            box_key(o.name));
        // With the move animation on, the box would trail behind the pointer.
        if (veska::Node_Data* nd = veska::node_get(ui.tree, box)) nd->clear(veska::Node_Flag::Animate_Moves);
        const veska::Color ink = chosen ? th.color.on_primary : th.color.on_surface;
        veska::text(
            ui, screens::label(o),
            {.role = Text_Role::Caption, .color = ink, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
        if (o.primary) veska::text(ui, "Main", {.role = Text_Role::Caption, .color = ink, .muted = !chosen, .key = 2});
        // The index counts through the full list, skipped screens included. The name's hash goes
        // with it so that a click built from an older list isn't applied to another screen.
        veska::clickable(ui, box,
                         {.on_click = boxed(Display_Choose{int(i), name_hash(o.name)}), .label = screens::label(o)});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
    // Screens without a box on the canvas can be chosen from a row of buttons below it. If all
    // have a box, the row is left out.
    bool others = false;
    for (const Output& o : d.screens) others = others || !placeable(o);
    if (!others) return;
    veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::Center}, 11);
    for (std::size_t i = 0; i < d.screens.size(); ++i) {
        const Output& o = d.screens[i];
        if (placeable(o)) continue;
        std::string state = "off";
        // A screen that is off says so even if a mirror source is still set. If the source isn't
        // in the list, its connector name is shown instead of a label.
        if (o.active && o.mirror == Mirror_Kind::Screen) {
            const Output* src = listed(d.screens, o.mirror_of);
            state = "showing " + std::string(src ? screens::label(*src) : std::string_view(o.mirror_of));
        }
        veska::button(
            ui, std::string(screens::label(o)) + " \xe2\x80\x94 " + state,
            boxed(Display_Choose{int(i), name_hash(o.name)}),
            {.variant = o.name == d.chosen ? Button_Variant::Secondary : Button_Variant::Ghost, .key = 200 + i});
    }
    veska::end(ui);
}

void chosen_view(State& s, Ui& ui, const Output& o) {
    const Displays_Pane& d = s.displays;
    // During the countdown the controls that change this screen are disabled, so no second change
    // starts before the first is kept or put back.
    const bool busy = d.keep_pending;
    // Counted over all screens, not just this one: it decides whether this one may be turned off
    // and whether there is a main screen to choose.
    int desktops = 0;
    for (const Output& x : d.screens) desktops += desktop_screen(x);
    section_open(ui, screens::label(o), 20);
    if (d.screens.size() >= 2) {
        const Output* target = mirror_target(d.screens, o.name);
        // The array below only views this text, so it must stay alive until the control has been
        // built.
        std::string mirror_label = target ? "Mirror " + std::string(screens::label(*target)) : "Mirror";
        const std::array<std::string_view, 3> uses = {"Extend", mirror_label, "Off"};
        // The positions are also the values sent with Display_Field::Use: 0 extend, 1 mirror, 2
        // off. Off is tested first, since a screen that is off may still carry a mirror setting.
        const int sel = !o.active ? 2 : o.mirror == Mirror_Kind::Screen ? 1 : 0;
        // The last screen with a desktop can't be turned off or made a mirror. A screen that is
        // off or mirroring isn't held back by this, so it can be brought back.
        const bool only = sel == 0 && desktops <= 1;
        row_open(s, ui, 402, "Use it",
                 only ? "It's the only screen showing a desktop, so it stays on."
                      : "Extend gives it a desktop of its own; Mirror shows another screen's; Off turns it off.");
        veska::segmented(ui, sel, uses, veska::handler_fn(set_of),
                         {.label = "Use it", .disabled = only || busy, .tag = std::uint64_t(Display_Field::Use)});
        veska::end(ui);
    }
    // A screen that is off or shows another's picture has no settings of its own here; just the
    // row above remains.
    if (o.active && o.mirror != Mirror_Kind::Screen) {
        auto sizes = display_sizes(o);
        std::vector<std::string> size_texts;
        std::int64_t size_sel = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            size_texts.push_back(std::to_string(sizes[i][0]) + " \xc3\x97 " + std::to_string(sizes[i][1]));
            // Position 0, the largest size, stays selected only if the current mode has no usable
            // size, because display_sizes() adds the current one to the list.
            if (sizes[i][0] == o.mode.width && sizes[i][1] == o.mode.height) size_sel = std::int64_t(i);
        }
        // The views are made after the last push_back: a growing vector moves its strings, and
        // views taken earlier would dangle.
        std::vector<std::string_view> size_views(size_texts.begin(), size_texts.end());
        row_open(
            s, ui, 403, "Resolution",
            sizes.size() < 2 ? "This screen offers only its own resolution. To make things bigger, use Scale." : "");
        if (!sizes.empty())
            veska::select(ui, size_sel, size_views, veska::handler_fn(set_of),
                          {.width = 200,
                           .disabled = sizes.size() < 2 || busy,
                           .label = "Resolution",
                           .tag = std::uint64_t(Display_Field::Resolution)});
        veska::end(ui);
        // Rates belong to a size, so just those of the current size are listed. With none known
        // the row is left out.
        auto rates = display_rates(o, o.mode.width, o.mode.height);
        if (!rates.empty()) {
            std::vector<std::string> rate_texts;
            std::int64_t rate_sel = 0;
            for (std::size_t i = 0; i < rates.size(); ++i) {
                rate_texts.push_back(screens::rate_label(rates[i]));
                // Compared in millihertz, so 59940 and 60000 are two entries and the right one is
                // marked.
                if (rates[i] == o.mode.refresh) rate_sel = std::int64_t(i);
            }
            std::vector<std::string_view> rate_views(rate_texts.begin(), rate_texts.end());
            row_open(s, ui, 404, "Refresh rate", rates.size() == 1 ? "This screen runs at this one rate." : "");
            veska::select(ui, rate_sel, rate_views, veska::handler_fn(set_of),
                          {.width = 200,
                           .disabled = rates.size() == 1 || busy,
                           .label = "Refresh rate",
                           .tag = std::uint64_t(Display_Field::Refresh)});
            veska::end(ui);
        }
        row_open(s, ui, 405, "Scale", "Bigger makes everything on this screen larger.");
        // A scale between the steps marks the closest button: 1.6 shows as 150%.
        veska::segmented(ui, std::int64_t(nearest_scale(o.scale)), SCALE_LABELS, veska::handler_fn(set_of),
                         {.label = "Scale", .disabled = busy, .tag = std::uint64_t(Display_Field::Scale)});
        veska::end(ui);
        row_open(s, ui, 406, "Rotation", "For a screen stood on its side.");
        auto at = std::ranges::find(TRANSFORMS, o.transform);
        std::vector<std::string> rot_texts;
        std::int64_t rot_sel = 0;
        std::uint64_t extra = 0;
        // A transform missing from TRANSFORMS gets an entry of its own in front, so the list shows
        // the true state. `extra` tells rotation_of() to take that one position off again.
        if (at == TRANSFORMS.end()) {
            rot_texts.push_back("Flipped (" + o.transform + ")");
            extra = 1;
        } else {
            rot_sel = at - TRANSFORMS.begin();
        }
        for (std::string_view l : ROTATION_LABELS) rot_texts.emplace_back(l);
        std::vector<std::string_view> rot_views(rot_texts.begin(), rot_texts.end());
        veska::select(ui, rot_sel, rot_views, veska::handler_fn(rotation_of),
                      {.width = 200, .disabled = busy, .label = "Rotation", .tag = extra});
        veska::end(ui);
        // With a single desktop there is no main screen to choose.
        if (desktops >= 2) {
            row_open(s, ui, 407, "Main screen",
                     "Where bars set to the main screen sit, and where a drawing tablet and desktop icons go.");
            veska::toggle(ui, o.primary, "Main screen", veska::handler_fn(main_of),
                          {.disabled = busy, .hide_label = true});
            veska::end(ui);
        }
    }
    // section_open() leaves two containers open, so each section is closed by two end() calls
    // after its last row's own.
    veska::end(ui);
    veska::end(ui);
}

// Doesn't look at keep_pending: night light isn't part of the change being counted down, so it
// stays usable.
void night_view(State& s, Ui& ui) {
    const Displays_Pane& d = s.displays;
    section_open(ui, "Night light", 30);
    row_open(s, ui, 411, "Night light", "Warmer colours in the evening, easier on your eyes.");
    veska::segmented(ui, d.night_mode, NIGHT_LABELS, veska::handler_fn(set_of),
                     {.label = "Night light", .tag = std::uint64_t(Display_Field::Night)});
    veska::end(ui);
    char help[48];
    std::snprintf(help, sizeof help, "%d K. Lower is warmer.", d.night_temp);
    row_open(s, ui, 412, "Warmth", help);
    // The slider is locked while night light is off but still shows the stored temperature. The
    // range is the one read values are held to: 9000 in the file shows as 6500.
    veska::slider(ui, float(d.night_temp), 2500, 6500, veska::handler_fn(warmth_of),
                  {.step = 100, .width = 220, .label = "Warmth", .disabled = d.night_mode == 0});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void more_view(State& s, Ui& ui) {
    const Displays_Pane& d = s.displays;
    const veska::Theme& th = ui.tree.theme;
    veska::Node header = veska::row(ui, {.gap = Space_Token::xs, .align = Align::Center}, 40);
    veska::icon(ui, d.more_open ? veska::Icon::Chevron_Down : veska::Icon::Chevron_Right, {.size = 16, .key = 1});
    veska::text(ui, "More", {.role = Text_Role::Label, .key = 2});
    // The message carries the state to go to, worked out when the view is built.
    veska::clickable(ui, header, {.on_click = boxed(Display_More{!d.more_open}), .label = "More"});
    veska::end(ui);
    if (!d.more_open) return;
    section_open(ui, "Saved layouts", 41);
    row_open(s, ui, 421, "One for each set of screens",
             "Saved as you change them. When screens are plugged in, the layout for them that turns on the fewest "
             "is used.");
    veska::end(ui);
    // Parsed from the same text the messages' indexes refer to: position i here is layout i for
    // Use and Ask_Remove.
    screens::Profiles p = screens::parse_profiles(d.layouts_text);
    if (p.list.empty()) veska::text(ui, "None saved yet.", {.role = Text_Role::Caption, .muted = true, .key = 3});
    for (std::size_t i = 0; i < p.list.size(); ++i) {
        veska::row(ui, {.gap = Space_Token::sm, .padding = Space_Token::md, .align = Align::Center}, 100 + i);
        veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 1);
        veska::text(ui, p.list[i].name, {.role = Text_Role::Label, .key = 1});
        veska::text(ui, layout_summary(d.screens, d.layouts_text, i),
                    {.role = Text_Role::Caption, .color = th.color.on_surface_muted, .key = 2});
        veska::end(ui);
        // A layout can be used only if it fits the screens connected now, and not while another
        // change waits to be kept.
        veska::button(ui, "Use", boxed(Display_Layout{Display_Layout_Kind::Use, int(i)}),
                      {.variant = Button_Variant::Outline,
                       .disabled = !layout_fits(d.screens, d.layouts_text, i) || d.keep_pending,
                       .key = 2});
        // This only opens the question; the removal is sent from the dialog.
        veska::button(ui, "Remove", boxed(Display_Layout{Display_Layout_Kind::Ask_Remove, int(i)}),
                      {.variant = Button_Variant::Ghost, .icon = veska::Icon::Trash, .icon_only = true, .key = 3});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void dialogs_view(State& s, Ui& ui) {
    const Displays_Pane& d = s.displays;
    // Called on every build with its open state. Dismissing it sends the same message as "Go
    // back", so leaving the question unanswered doesn't keep the change.
    if (veska::dialog(ui, d.keep_pending, boxed(Display_Keep{Display_Keep_Kind::Back, 0}),
                      "Keep these display settings?", {.width = 420, .key = 50})) {
        char line[64];
        std::snprintf(line, sizeof line, "Going back to how they were in %d s.", d.keep_seconds);
        veska::text(ui, line, {.key = 1});
        veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
        veska::button(ui, "Go back", boxed(Display_Keep{Display_Keep_Kind::Back, 0}),
                      {.variant = Button_Variant::Ghost, .key = 1});
        veska::button(ui, "Keep", boxed(Display_Keep{Display_Keep_Kind::Keep, 0}),
                      {.variant = Button_Variant::Primary, .is_default = true, .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
    // remove_ask is the layout's index plus one, so that 0 can mean no question: asking about the
    // first layout sets it to 1.
    if (veska::dialog(ui, d.remove_ask > 0, boxed(Display_Layout{Display_Layout_Kind::Cancel, 0}),
                      "Remove this saved layout?", {.width = 420, .key = 51})) {
        screens::Profiles p = screens::parse_profiles(d.layouts_text);
        const std::size_t i = std::size_t(d.remove_ask - 1);
        // The saved text may have been read again while the question was open. An index past the
        // end then gives an empty title, not a read outside the list.
        std::string_view title = i < p.list.size() ? p.list[i].name : std::string_view();
        veska::text(ui, "\xe2\x80\x9c" + std::string(title) + "\xe2\x80\x9d won't be used again.", {.key = 1});
        veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
        veska::button(ui, "Cancel", boxed(Display_Layout{Display_Layout_Kind::Cancel, 0}),
                      {.variant = Button_Variant::Ghost, .key = 1});
        veska::button(ui, "Remove", boxed(Display_Layout{Display_Layout_Kind::Remove, d.remove_ask - 1}),
                      {.variant = Button_Variant::Danger, .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
}

}  // namespace

// The order matters beyond display: a resolution choice is sent as a position in this list, so
// whoever handles it must use the same order.
std::vector<std::array<std::int64_t, 2>> display_sizes(const Output& o) {
    std::vector<std::array<std::int64_t, 2>> sizes;
    auto add = [&](std::int64_t w, std::int64_t h) {
        // Modes that differ only in rate share one entry.
        if (std::ranges::find(sizes, std::array{w, h}) == sizes.end()) sizes.push_back({w, h});
    };
    for (const screens::Mode& m : o.modes) add(m.width, m.height);
    // The current size is added even if the mode list lacks it, so the selection can show it. A
    // screen that reports no modes still gets one entry.
    if (o.mode.width > 0) add(o.mode.width, o.mode.height);
    // Sorted by area, so 1920 by 1080 with 2073600 pixels comes before 1280 by 1024 with 1310720.
    // Equal areas put the wider one first.
    std::ranges::sort(sizes, [](const auto& a, const auto& b) {
        const std::int64_t aa = a[0] * a[1], ba = b[0] * b[1];
        return aa != ba ? aa > ba : a[0] > b[0];
    });
    return sizes;
}

// As with the sizes, a choice is sent as a position in this list: with 60000 and 59940, position 1
// means 59940.
std::vector<std::int64_t> display_rates(const Output& o, std::int64_t width, std::int64_t height) {
    std::vector<std::int64_t> rates;
    for (const screens::Mode& m : o.modes)
        if (m.width == width && m.height == height && std::ranges::find(rates, m.refresh) == rates.end())
            rates.push_back(m.refresh);
    // Without a matching mode the current rate stands in, but only for the current size. Another
    // size, such as 800 by 600 on a screen that lacks it, gives an empty list.
    if (rates.empty() && width == o.mode.width && height == o.mode.height && o.mode.refresh > 0)
        rates.push_back(o.mode.refresh);
    std::ranges::sort(rates, std::greater<>());
    return rates;
}

// The match runs both ways: the layout must name each connected screen, and each screen it turns
// on must be connected. A screen it turns off may be missing. With two screens connected, a layout
// naming just one of them doesn't fit.
bool layout_fits(std::span<const Output> outs, std::string_view layout_text, std::size_t index) {
    screens::Profiles p = screens::parse_profiles(layout_text);
    if (index >= p.list.size()) return false;
    auto keys = screens::profile_screens(p.list[index]);
    for (const Output& o : outs)
        if (std::ranges::none_of(keys, [&](const screens::Profile_Screen& k) { return names(outs, o, k.name); }))
            return false;
    for (const screens::Profile_Screen& k : keys)
        if (k.enabled && std::ranges::none_of(outs, [&](const Output& o) { return names(outs, o, k.name); }))
            return false;
    return true;
}

// Joins up to three parts: the screens turned on, whether it fits, and how many are off. An index
// past the end gives an empty text.
std::string layout_summary(std::span<const Output> outs, std::string_view layout_text, std::size_t index) {
    screens::Profiles p = screens::parse_profiles(layout_text);
    if (index >= p.list.size()) return {};
    auto keys = screens::profile_screens(p.list[index]);
    std::string joined;
    int off = 0;
    bool any_on = false;
    for (const screens::Profile_Screen& k : keys) {
        if (!k.enabled) {
            ++off;
            continue;
        }
        if (any_on) joined += " + ";
        joined += key_name(outs, k.name);
        any_on = true;
    }
    std::vector<std::string> parts;
    // The screens are left out when they read the same as the layout's name, which the view
    // already shows as the title above.
    if (!any_on)
        parts.push_back("No screens on");
    else if (joined != p.list[index].name)
        parts.push_back(joined);
    parts.push_back(layout_fits(outs, layout_text, index) ? "the screens connected now" : "other screens");
    if (off > 0) parts.push_back(std::to_string(off) + " off");
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : " \xc2\xb7 ") + part;
    // Needed when the first part was left out: "other screens" becomes "Other screens". Only plain
    // a to z is changed, so a first byte belonging to a longer character stays whole.
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = char(line[0] - 'a' + 'A');
    return line;
}

// A tie goes to the smaller scale because a later one must be strictly closer: 1.125 lies midway
// between 1 and 1.25 and gives 0. Values outside the range give the nearest end, so 2.5 gives 4.
std::size_t nearest_scale(double scale) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < SCALES.size(); ++i)
        if (std::abs(SCALES[i] - scale) < std::abs(SCALES[best] - scale)) best = i;
    return best;
}

void displays_view(State& s, Ui& ui) {
    const Displays_Pane& d = s.displays;
    // `loaded` alone tells asking from not answering: it is false until the first read has come
    // back, whatever that read brought.
    if (!d.loaded || d.unreachable) {
        section_open(ui, "Screens", 1);
        row_open(s, ui, 401, "Screens",
                 d.loaded ? "The compositor isn't answering, so your screens can't be read or changed from here."
                          : "Asking the compositor about your screens\xe2\x80\xa6");
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    } else {
        if (d.screens.size() >= 2) {
            section_open(ui, "Arrangement", 2);
            row_open(s, ui, 401, "Where your screens sit",
                     "Drag one to move it; they snap edge to edge, or centred across a join. Click one to change it.");
            veska::button(ui, "Show screen names", boxed(Display_Identify{}),
                          {.variant = Button_Variant::Outline, .icon = veska::Icon::Monitor, .key = 1});
            veska::end(ui);
            canvas_view(s, ui);
            veska::end(ui);
            veska::end(ui);
        }
        // The chosen screen is looked up by name on each build; if it is gone from the list, its
        // section is left out.
        if (const Output* o = listed(d.screens, d.chosen)) chosen_view(s, ui, *o);
    }
    // Night light doesn't depend on the compositor's answer, so it is shown in all states.
    night_view(s, ui);
    if (d.loaded && !d.unreachable) more_view(s, ui);
    // Outside the conditions above, so an open dialog is still built when the compositor stops
    // answering.
    dialogs_view(s, ui);
}

}  // namespace veska_settings
