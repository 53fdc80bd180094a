// The Devices pane's view: Mouse, Touchpad, Keyboard, Drawing tablet, Touchscreen,
// Bluetooth and Printers, and the layout chooser, "Add a device" and the question before a
// device is forgotten.
#include <algorithm>
#include <cstdlib>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Icon;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// Labels pair by position with delay_values: keyboard_section passes the result of nearest() over
// that array as the selected entry here. Adding or reordering one array means doing the same to
// the other, as with RATE_LABELS and rate_values.
constexpr std::string_view DELAY_LABELS[] = {"Short", "Medium", "Long", "Very long"};
constexpr std::string_view RATE_LABELS[] = {"Slow", "Normal", "Fast", "Very fast"};
constexpr std::string_view MOVEMENT_LABELS[] = {"Faster the quicker you move", "The same however you move"};
constexpr int delay_values[4] = {250, 400, 600, 900};
constexpr int rate_values[4] = {15, 25, 40, 60};
// The most rows layout_chooser draws in one pass. With 230 matches it draws 200 and ends with
// "…and 30 more", so a longer list is reached by typing, not by scrolling.
constexpr std::size_t chooser_max = 200;

// One handler serves every switch built by toggle() below. The control's tag brings back the
// Dev_Field, so the message says which setting changed, and the bool becomes 1 or 0 because
// Dev_Set carries an int for every kind of setting.
Msg on_toggle(const veska::Ev<bool>& ev) {
    return Msg{Dev_Set{Dev_Field(ev.tag), ev.value ? 1 : 0}};
}
Msg on_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Dev_Set{Dev_Field(ev.tag), int(ev.value)}};
}
// The cast drops any fraction, which costs nothing here because slider() asks for steps of 5
// between -100 and 100.
Msg on_slide(const veska::Ev<float>& ev) {
    return Msg{Dev_Set{Dev_Field(ev.tag), int(ev.value)}};
}
// Tablet and touchscreen share the Dev_Screen message, and its second member tells them apart:
// false for the tablet here, true for the touchscreen in on_touch_screen.
Msg on_tablet_screen(const veska::Ev<std::int64_t>& ev) {
    return Msg{Dev_Screen{int(ev.value), false}};
}
Msg on_touch_screen(const veska::Ev<std::int64_t>& ev) {
    return Msg{Dev_Screen{int(ev.value), true}};
}
// The typed text is left out of the message because the field edits `layout_search` through the
// pointer given in layout_chooser. The first true keeps the dialog open. The second marks a search
// edit, where the "Change…" button sends false.
Msg on_layout_search(const veska::Ev<std::string_view>&) {
    return Msg{Dev_Choose{true, true}};
}
Msg on_bt_switch(const veska::Ev<bool>& ev) {
    return Msg{Bt_Power{ev.value}};
}

// The label is hidden because row_open already shows the same words beside the switch, but it is
// still handed to the control. The tag must be the Dev_Field, since on_toggle casts it straight
// back.
void toggle(Ui& ui, bool on, std::string_view label, Dev_Field f) {
    veska::toggle(ui, on, label, veska::handler_fn(on_toggle), {.hide_label = true, .tag = std::uint64_t(f)});
}
// The range is the scale that dev_speed_word puts into words, so a change to these limits or to
// the step needs a look at the thresholds there.
void slider(Ui& ui, int value, std::string_view label, Dev_Field f) {
    veska::slider(ui, float(value), -100, 100, veska::handler_fn(on_slide),
                  {.step = 5, .width = 220, .label = label, .tag = std::uint64_t(f)});
}

// The touchpad, tablet and touchscreen sections ask this before they open anything. The kind is
// compared exactly, as in dev_one_line, so a section that passes this test has at least one device
// to describe.
bool has_kind(const Devices_Pane& d, std::string_view kind) {
    return std::ranges::any_of(d.inputs, [&](const Input_Dev& i) { return i.kind == kind; });
}

// "%s. %s." with the device line, or the first text alone without a device.
std::string with_line(std::string_view first, const std::string& line) {
    // For example "German" with "2 keyboards" gives "German. 2 keyboards.", while "German" with an
    // empty line stays "German" without a full stop.
    return line.empty() ? std::string(first) : std::format("{}. {}.", first, line);
}

// A layout chosen in this pane wins and is named with its variant. Otherwise the machine's own
// setting is described, which may hold several layouts separated by commas; those are named
// without a variant.
std::string layout_text(const Devices_Pane& d) {
    if (!d.in.layout.empty()) return dev_layout_named(d, d.in.layout, d.in.variant);
    if (d.system_layout.empty()) return "Not set here, and the machine doesn't say";
    std::vector<std::string> names;
    std::string_view rest = d.system_layout;
    // Takes one comma-separated part per turn, trimmed, and skips empty ones: "us, de,,fr" yields
    // names for us, de and fr.
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view part = conf::trim(rest.substr(0, comma));
        if (!part.empty()) names.push_back(dev_layout_named(d, part, {}));
        // The last part has no comma after it, so the loop must stop before the remove_prefix
        // below. There npos + 1 would wrap to 0, nothing would be removed and the loop would never
        // end.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // A setting of only commas and blanks leaves no names. Without this check the lines below
    // would read names[0] of an empty vector.
    if (names.empty()) return {};
    if (names.size() == 1) return names[0];
    if (names.size() == 2) return std::format("{} and {}", names[0], names[1]);
    // Three or more are shortened to the first name and a count of the others, so three layouts
    // read "… and 2 more".
    return std::format("{} and {} more", names[0], names.size() - 1);
}

// Exact lookup by device kind, used for the paired rows and for the "Add a device" list. An empty
// kind or one not in the table falls through to the general Bluetooth icon.
Icon bt_icon(std::string_view kind) {
    static constexpr std::pair<std::string_view, Icon> icons[] = {
        {"audio-headphones", Icon::Headphones}, {"audio-headset", Icon::Headphones}, {"audio-card", Icon::Speaker},
        {"audio-speakers", Icon::Speaker},      {"input-mouse", Icon::Mouse},        {"input-keyboard", Icon::Keyboard},
        {"input-gaming", Icon::Gamepad_2},      {"input-tablet", Icon::Tablet},      {"phone", Icon::Smartphone},
        {"computer", Icon::Laptop},             {"video-display", Icon::Monitor},    {"printer", Icon::Printer},
        {"camera-photo", Icon::Camera},         {"camera-video", Icon::Camera},      {"multimedia-player", Icon::Music},
    };
    for (auto [k, icon] : icons)
        if (k == kind) return icon;
    return Icon::Bluetooth;
}

// Empty parts are skipped so that callers can list every possible fact and leave "" for those that
// don't apply: {"Hall", "Ready", "", ""} becomes "Hall · Ready".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        // The test is on the text built so far and not on the position, so leading empty parts
        // leave no stray separator: {"", "Ready"} gives "Ready".
        if (!out.empty()) out += " · ";
        out += p;
    }
    return out;
}

// One device or printer row: icon, name, a muted second line, then the caller's buttons
// until the caller's `veska::end`.
void item_open(Ui& ui, std::uint64_t key, Icon icon, std::string_view name, const std::string& detail) {
    veska::row(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center}, key);
    // Keys 1 and 2 inside the row are taken by the icon and the text column, which is why callers
    // number their own buttons from 3.
    veska::icon(ui, icon, {.size = 20, .key = 1});
    veska::column(ui, {.gap = veska::Space(2.0f), .flex = 1}, 2);
    veska::text(ui, name, {.role = Text_Role::Label, .key = 1});
    if (!detail.empty()) veska::text(ui, detail, {.role = Text_Role::Caption, .muted = true, .key = 2});
    // This closes the text column only. The row itself stays open for the caller's buttons, so
    // each item_open needs exactly one `veska::end` after it.
    veska::end(ui);
}

// Unlike the touchpad, tablet and touchscreen sections, this one is drawn without a matching
// device. Only the text of the Speed row changes, so the settings can be made before a mouse is
// plugged in.
void mouse_section(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    section_open(ui, "Mouse", 1);
    std::string mice = dev_one_line(d, "mouse", "mice");
    std::string_view word = dev_speed_word(d.in.speed);
    row_open(s, ui, 1601, "Speed",
             mice.empty() ? std::format("{}. Nothing is plugged in yet, but this is ready for when it is.", word)
                          : std::format("{}. {}.", word, mice));
    slider(ui, d.in.speed, "Mouse speed", Dev_Field::Speed);
    veska::end(ui);
    row_open(s, ui, 1604, "Pointer movement",
             "Whether the pointer goes further when you move the mouse faster, as it does by default.");
    // The selected entry follows the order of MOVEMENT_LABELS: 0 is the movement that speeds up, 1
    // the flat one. Swapping the labels would reverse what the setting appears to be.
    veska::select(ui, d.in.flat ? 1 : 0, MOVEMENT_LABELS, veska::handler_fn(on_choice),
                  {.label = "Pointer movement", .tag = std::uint64_t(Dev_Field::Flat)});
    veska::end(ui);
    row_open(s, ui, 1602, "Natural scrolling", "The page follows your fingers, as a phone does.");
    toggle(ui, d.in.nat, "Natural scrolling", Dev_Field::Nat);
    veska::end(ui);
    row_open(s, ui, 1603, "Swap the buttons over", "For a left-hander: the right button becomes the one that clicks.");
    toggle(ui, d.in.left, "Swap the buttons over", Dev_Field::Left);
    veska::end(ui);
    row_open(s, ui, 1605, "Shake to find the pointer",
             "Shake the mouse and the pointer grows, so you can see where it went.");
    toggle(ui, d.in.shake, "Shake to find the pointer", Dev_Field::Shake);
    veska::end(ui);
    // Each row_open is matched by one end above, and section_open by these two. A missing or extra
    // end would put whatever is drawn next into the wrong container.
    veska::end(ui);
    veska::end(ui);
}

void touchpad_section(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    // Leaves before section_open, so no container is open at this point and no end is owed.
    if (!has_kind(d, "touchpad")) return;
    section_open(ui, "Touchpad", 2);
    row_open(s, ui, 1613, "Speed",
             std::format("{}. {}.", dev_speed_word(d.in.tp_speed), dev_one_line(d, "touchpad", "touchpads")));
    // The touchpad has fields of its own for speed and scrolling direction, apart from the mouse's
    // Speed and Nat, so the two can be set differently.
    slider(ui, d.in.tp_speed, "Touchpad speed", Dev_Field::Tp_Speed);
    veska::end(ui);
    row_open(s, ui, 1611, "Tap to click", "A tap counts as a click, without pressing the pad down.");
    toggle(ui, d.in.tap, "Tap to click", Dev_Field::Tap);
    veska::end(ui);
    row_open(s, ui, 1612, "Natural scrolling", "The page follows your fingers, as a phone does.");
    toggle(ui, d.in.tp_nat, "Natural scrolling", Dev_Field::Tp_Nat);
    veska::end(ui);
    row_open(s, ui, 1614, "Swipe between workspaces",
             "Three fingers left or right moves to the workspace beside this one.");
    toggle(ui, d.in.gestures, "Swipe between workspaces", Dev_Field::Gestures);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void keyboard_section(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    section_open(ui, "Keyboard", 3);
    // with_line drops the device part when no keyboard is listed, since dev_one_line is empty
    // then. The section itself is always drawn.
    row_open(s, ui, 1621, "Layout", with_line(layout_text(d), dev_one_line(d, "keyboard", "keyboards")));
    veska::button(ui, "Change…", boxed(Msg{Dev_Choose{true, false}}), {.variant = Button_Variant::Outline, .key = 3});
    veska::end(ui);
    // Offered only once a layout has been chosen in this pane. While `layout` is empty the row
    // above describes the machine's own setting, and there is no choice of the user's to carry
    // over.
    if (!d.in.layout.empty()) {
        row_open(s, ui, 1624, "At the login screen",
                 "The login screen uses the layout the machine was set up with. This one can be put there too.");
        veska::button(ui, "Use this one there", boxed(Msg{Dev_Login{}}),
                      {.variant = Button_Variant::Outline, .key = 3});
        veska::end(ui);
    }
    row_open(s, ui, 1623, "Holding a key waits", "How long a key is held down before it starts repeating.");
    // The stored delay is matched to one of the four offered values only for display. Drawing the
    // pane sends no message, so the setting stays as it is until a segment is picked.
    veska::segmented(ui, nearest(delay_values, d.in.delay), DELAY_LABELS, veska::handler_fn(on_choice),
                     {.label = "Holding a key waits", .tag = std::uint64_t(Dev_Field::Delay)});
    veska::end(ui);
    row_open(s, ui, 1622, "…then repeats", "How quickly a held key repeats once it starts.");
    veska::segmented(ui, nearest(rate_values, d.in.rate), RATE_LABELS, veska::handler_fn(on_choice),
                     {.label = "Then repeats", .tag = std::uint64_t(Dev_Field::Rate)});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// The select takes string views, so these labels only point into `c`. The callers pass a
// temporary, which lives until the whole call is finished, long enough for the views made here.
// The handler is a parameter because it alone decides whether tablet or touchscreen is meant.
void screen_select(Ui& ui, const Dev_Screens& c, std::string_view label, Msg (*fn)(const veska::Ev<std::int64_t>&)) {
    std::vector<std::string_view> labels(c.labels.begin(), c.labels.end());
    veska::select(ui, c.chosen, labels, veska::handler_fn(fn), {.width = 220, .label = label});
}

void tablet_section(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    if (!has_kind(d, "tablet")) return;
    section_open(ui, "Drawing tablet", 4);
    row_open(s, ui, 1631, "The pen draws on",
             std::format("{}. A pen points at one place, so it belongs to one screen.",
                         dev_one_line(d, "tablet", "tablets")));
    // The false asks for the tablet's choices and must agree with the flag that on_tablet_screen
    // puts into Dev_Screen. touch_section passes true together with on_touch_screen.
    screen_select(ui, dev_screen_choices(s, false), "The pen draws on", on_tablet_screen);
    veska::end(ui);
    row_open(s, ui, 1633, "Keep the pen's proportions",
             "A circle comes out a circle: the drawing area is letterboxed to match the screen's shape.");
    toggle(ui, d.in.tablet_aspect, "Keep the pen's proportions", Dev_Field::Tablet_Aspect);
    veska::end(ui);
    row_open(s, ui, 1632, "Turn the tablet round", "For a left-hander: the buttons end up on the other side.");
    toggle(ui, d.in.tablet_left, "Turn the tablet round", Dev_Field::Tablet_Left);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void touch_section(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    if (!has_kind(d, "touchscreen")) return;
    section_open(ui, "Touchscreen", 5);
    row_open(s, ui, 1641, "Touches land on",
             std::format("{}. On a machine with more than one screen, a touch has to know which one it is on.",
                         dev_one_line(d, "touchscreen", "touchscreens")));
    screen_select(ui, dev_screen_choices(s, true), "Touches land on", on_touch_screen);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// The first condition that fails gives the text, from the service down to the power switch.
// `blocked` has to come before `powered`: a blocked adapter that is also off would otherwise be
// described as merely off, with no hint of the switch or airplane mode.
std::string bt_description(const btipc::Bt& bt) {
    if (!bt.ok) return "The Bluetooth service isn't running, so there's nothing to show.";
    if (!bt.available) return "This machine has no Bluetooth, or BlueZ isn't running.";
    if (bt.blocked) return "Bluetooth is switched off by a switch on the machine, or by airplane mode.";
    if (!bt.powered) return "Bluetooth is off, so nothing can be found or connected.";
    auto n = std::ranges::count_if(bt.devices, [](const btipc::Device& d) { return d.connected; });
    if (n == 0) return "On. Nothing is connected.";
    if (n == 1) return "On. One device is connected.";
    return std::format("On. {} devices are connected.", n);
}

void bluetooth_section(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    section_open(ui, "Bluetooth", 6);
    row_open(s, ui, 1651, "Bluetooth", bt_description(d.bt));
    // The switch stays usable while Bluetooth is off, as it is the way to turn it on. It is
    // disabled only without an adapter or while blocked, and the row's text then gives the reason.
    veska::toggle(ui, d.bt.powered, "Bluetooth", veska::handler_fn(on_bt_switch),
                  {.disabled = !d.bt.available || d.bt.blocked, .hide_label = true});
    veska::end(ui);
    // With Bluetooth off or absent only the switch row remains, and neither the paired devices nor
    // "Add a device…" is drawn.
    if (d.bt.available && d.bt.powered) {
        std::vector<btipc::Device> paired = bt_sorted(d, true);
        row_open(s, ui, 1652, "Your devices",
                 paired.empty() ? "Nothing is paired with this machine yet."
                                : "The ones this machine has paired with. A device you forget has to be paired with "
                                  "again.");
        veska::button(ui, "Add a device…", boxed(Msg{Bt_Add{true}}), {.variant = Button_Variant::Outline, .key = 3});
        veska::end(ui);
        // The index only makes the row's key. The buttons carry the device's address instead, so a
        // reading that reorders the list between drawing and click can't turn the click on another
        // device.
        for (std::size_t i = 0; i < paired.size(); ++i) {
            const btipc::Device& dev = paired[i];
            std::vector<std::string> parts{std::string(btipc::kind_word(dev.kind))};
            // Being connected wins over the busy mark, so a device that `bt_busy` still names
            // reads "Connected" once it is. With neither, the empty text is dropped by joined().
            parts.push_back(dev.connected ? "Connected" : dev.address == d.bt_busy ? "Connecting…" : "");
            // A value above 100 is no percentage and means there is nothing to show: 80 gives "80%
            // battery", while 255 adds no part.
            if (dev.battery <= 100) parts.push_back(std::format("{}% battery", dev.battery));
            item_open(ui, 200 + i, bt_icon(dev.kind), dev.name, joined(parts));
            // The message holds the state that is wanted, the opposite of the present one, so it
            // agrees with the button's label.
            veska::button(ui, dev.connected ? "Disconnect" : "Connect",
                          boxed(Msg{Bt_Device{bt_address(dev.address), !dev.connected}}),
                          {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 3});
            // This forgets nothing yet. It sets the device that forget_dialog asks about, and only
            // the Bt_Forget_Do sent from there removes it. The name is part of the label because
            // the button shows just an icon.
            veska::Node trash = veska::button(ui, "Forget " + dev.name, boxed(Msg{Bt_Forget{bt_address(dev.address)}}),
                                              {.variant = Button_Variant::Ghost,
                                               .icon = Icon::Trash,
                                               .icon_only = true,
                                               .size = veska::Button_Size::Small,
                                               .key = 4});
            veska::tooltip(ui, trash, "Forget this device");
            veska::end(ui);
        }
    }
    veska::end(ui);
    veska::end(ui);
}

void printers_section(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    section_open(ui, "Printers", 7);
    // `printers_loaded` is tested first because the list is empty both before CUPS has answered
    // and when no printer is set up. Without it the pane would claim there are no printers while
    // still asking.
    std::string about = !d.printers_loaded        ? "Asking CUPS what is set up…"
                        : d.printers.empty()      ? "No printer is set up on this machine yet."
                        : d.printers.size() == 1 ? "One printer is set up. Adding another opens CUPS's own manager, "
                                                   "where a driver is chosen."
                                                 : std::format("{} printers are set up. Adding another opens CUPS's "
                                                               "own manager, where a driver is chosen.",
                                                               d.printers.size());
    row_open(s, ui, 1661, "Your printers", about);
    veska::button(ui, "Add or change…", boxed(Msg{Print_Add{}}), {.variant = Button_Variant::Outline, .key = 3});
    veska::end(ui);
    for (std::size_t i = 0; i < d.printers.size(); ++i) {
        const Printer& p = d.printers[i];
        // Any state other than printing or idle counts as stopped, and a reason, if there is one,
        // is added after the dash.
        std::string state = p.state == "printing" ? "Printing"
                            : p.state == "idle"   ? "Ready"
                            : p.reason.empty()    ? "Stopped"
                                                  : "Stopped — " + p.reason;
        std::string waiting = p.jobs == 1 ? "1 waiting" : p.jobs != 0 ? std::format("{} waiting", p.jobs) : "";
        item_open(ui, 300 + i, Icon::Printer, p.label,
                  joined({p.place, state, waiting, p.is_default ? "Prints by default" : ""}));
        if (!p.is_default)
            veska::button(ui, "Print to this one", boxed(Msg{Print_Default{int(i)}}),
                          {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 3});
        // Key 4 is used even when the default printer's row has no button with key 3, so "Test
        // page" keeps its key when the default moves to another printer.
        veska::button(ui, "Test page", boxed(Msg{Print_Test{int(i)}}),
                      {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 4});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// The state is not const here, unlike in the other sections, because the search field writes into
// `layout_search`.
void layout_chooser(State& s, Ui& ui) {
    Devices_Pane& d = s.devices;
    // A closed dialog returns false and leaves nothing to close, so the early return skips both
    // the body and its ends. The two other dialogs follow the same pattern.
    if (!veska::dialog(ui, d.choosing, boxed(Msg{Dev_Choose{false, false}}), "Keyboard layout",
                       {.width = 460, .key = 900}))
        return;
    veska::text_input(ui, {.value = &d.layout_search,
                           .placeholder = "Search layouts",
                           .on_change = veska::handler_fn(on_layout_search),
                           .label = "Search layouts",
                           .key = 1});
    // A clicked row sends just its position in this list. Whoever handles Dev_Layout must
    // therefore look it up in the same filtered list, in the same order.
    std::vector<const Kbd_Layout*> shown = dev_layouts_shown(d);
    veska::scroll(ui, {.align = Align::Stretch, .height = 320}, 2);
    // Tells a machine without any layouts apart from a search that matched none of them.
    if (shown.empty())
        veska::text(ui, d.layouts.empty() ? "This machine has no layout list installed." : "No layout matches that.",
                    {.role = Text_Role::Caption, .muted = true, .key = 1});
    // Row keys start at 10 to stay clear of keys 1 and 2, used by the texts in the same scroll
    // area. A row counts as selected only if code and variant both match, as variants of one
    // layout can share its code.
    for (std::size_t i = 0; i < shown.size() && i < chooser_max; ++i)
        veska::list_row(ui, shown[i]->label,
                        {.on_click = boxed(Msg{Dev_Layout{int(i)}}),
                         .detail = shown[i]->code,
                         .selected = shown[i]->code == d.in.layout && shown[i]->variant == d.in.variant,
                         .key = 10 + i});
    if (shown.size() > chooser_max)
        veska::text(ui, std::format("…and {} more. Type to find yours.", shown.size() - chooser_max),
                    {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

void add_device_dialog(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    if (!veska::dialog(ui, d.bt_adding, boxed(Msg{Bt_Add{false}}), "Add a device", {.width = 460, .key = 901}))
        return;
    veska::text(ui,
                "Put the device into pairing mode, then pick it from the list. If it asks for a code, the desktop "
                "will show you one.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    std::vector<btipc::Device> found = bt_sorted(d, false);
    veska::scroll(ui, {.align = Align::Stretch, .height = 300}, 2);
    if (found.empty())
        veska::text(ui, "Nothing in range yet. This keeps looking.", {.role = Text_Role::Caption, .muted = true, .key = 1});
    // A click carries the address and not the position, because devices come into range while the
    // dialog is open and can shift the rows.
    for (std::size_t i = 0; i < found.size(); ++i)
        veska::list_row(ui, found[i].name,
                        {.on_click = boxed(Msg{Bt_Pair{bt_address(found[i].address)}}),
                         .icon = bt_icon(found[i].kind),
                         .detail = btipc::kind_word(found[i].kind),
                         .key = 10 + i});
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 3);
    // Sends the same message as dismissing the dialog, so both ways out go through one path.
    veska::button(ui, "Done", boxed(Msg{Bt_Add{false}}), {.variant = Button_Variant::Primary, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

// There is no separate open flag: the dialog shows as long as `bt_forget` holds an address. A
// Bt_Forget without an address empties it, which is how both "Keep it" and dismissing the dialog
// close it.
void forget_dialog(State& s, Ui& ui) {
    const Devices_Pane& d = s.devices;
    if (!veska::dialog(ui, !d.bt_forget.empty(), boxed(Msg{Bt_Forget{}}), "Forget this device?",
                       {.width = 420, .key = 902}))
        return;
    // A paired device can be without a name, and the sentence then begins with "This device".
    veska::text(ui,
                std::format("{} will be unpaired. To use it again you'd pair with it from the start.",
                            d.bt_forget_name.empty() ? "This device" : d.bt_forget_name),
                {.role = Text_Role::Body, .key = 1});
    veska::row(ui, {.gap = Space_Token::sm, .justify = veska::Justify::End}, 2);
    // The default is the button that changes nothing, so forgetting takes a deliberate choice.
    veska::button(ui, "Keep it", boxed(Msg{Bt_Forget{}}), {.variant = Button_Variant::Ghost, .is_default = true, .key = 1});
    veska::button(ui, "Forget it", boxed(Msg{Bt_Forget_Do{}}), {.variant = Button_Variant::Danger, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// The uneven-looking limits are symmetric for whole numbers: -60 and below is "Very slow", 60 and
// above "Very fast", and -19 to 19 "Normal". In the slider's steps of 5, -20 is already "Slow" and
// 20 already "Fast".
std::string_view dev_speed_word(int speed) {
    if (speed < -59) return "Very slow";
    if (speed < -19) return "Slow";
    if (speed < 20) return "Normal";
    if (speed < 60) return "Fast";
    return "Very fast";
}

std::string dev_one_line(const Devices_Pane& d, std::string_view kind, std::string_view plural) {
    const Input_Dev* one = nullptr;
    int n = 0;
    // Counts the matches while keeping the first one. No mouse gives an empty text, a single one
    // its own name, and three give "3 mice". Callers rely on the empty text to leave the device
    // part out.
    for (const Input_Dev& i : d.inputs)
        if (i.kind == kind) ++n, one = one ? one : &i;
    if (n == 0) return {};
    if (n == 1) return one->name;
    return std::format("{} {}", n, plural);
}

void devices_view(State& s, veska::Ui& ui) {
    // Comes before the sections because they all read `s.devices`. The flag keeps later redraws
    // from loading again.
    if (!s.devices.loaded) devices_load(s);
    mouse_section(s, ui);
    touchpad_section(s, ui);
    keyboard_section(s, ui);
    tablet_section(s, ui);
    touch_section(s, ui);
    bluetooth_section(s, ui);
    printers_section(s, ui);
    // The dialogs come after the sections, when every section has closed its containers. Each
    // draws nothing unless its own part of the state says it is open.
    layout_chooser(s, ui);
    add_device_dialog(s, ui);
    forget_dialog(s, ui);
}

}  // namespace veska_settings
