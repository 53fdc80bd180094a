// The window: the picture area (the picture fitted or zoomed, or what stands in for it),
// the toolbar with the info line at the bottom edge, the actions menu, the toasts and the
// window's keys. Every action leaves as a message.
#include <cmath>
#include <cstdio>

#include "apps/tanvo_view/core/state.hpp"
#include "apps/tanvo_view/geometry/geometry.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_view {

namespace {

using namespace veska;

// The two bar heights are used twice, for the rows themselves and in view(), which takes them off
// the window's height to size the picture area. With both bars shown the picture loses 48 + 40 =
// 88.
constexpr float toolbar_height = 48;
constexpr float playbar_height = 40;
constexpr float frame_text_width = 300;
constexpr float menu_width = 240;

Msg_Box m(Msg msg) { return box_msg(std::move(msg)); }

// An animation kept from another file does not count, nor does one whose picture is turned, which
// is shown as a still. playbar() reads s.anim without a check, so it may only be called when this
// holds.
bool animation_shown(const State& s) { return s.anim && s.anim_path == current_path(s) && s.turns == 0; }

Msg pointer_moved(const Ev<Pointer_At>& ev) {
    const Pointer_At& p = ev.value;
    return msg::Pointer{{p.pos.x, p.pos.y}, p.inside, p.held, {p.press.x, p.press.y}};
}
// Passes on whether Ctrl was held and where the pointer was, and leaves the choice of what the
// wheel does to the update step.
Msg wheel_turned(const Ev<Scroll>& ev) {
    const Scroll& w = ev.value;
    return msg::Wheel{{w.delta.x, w.delta.y}, w.precise, w.mods.has(Mod::Ctrl), {w.pos.x, w.pos.y}};
}
Msg zoom_asked(const Ev<float>& ev) { return msg::Zoom_Wheel{ev.value}; }
// The slider sends a scrub for its changes and a seek when the value is committed, so the update
// step can tell the two apart.
Msg frame_scrubbed(const Ev<float>& ev) { return msg::Anim_Scrub{ev.value}; }
Msg frame_sought(const Ev<float>& ev) { return msg::Anim_Seek{ev.value}; }

// Registers the window's keys from the state as it is at this drawing. The toggles (F11, F5, S)
// carry the opposite of the present value, so they are right only because the table is built again
// with each view.
void shortcuts(State& s, Ui& ui) {
    // Made signed before the subtraction: an empty list gives -1, which End turns into a jump to
    // 0, where an unsigned size would wrap round to a huge index. Five files give 4.
    const auto last = static_cast<std::int64_t>(s.files.size()) - 1;
    // The two zoom factors multiply to 1 (1.25 × 0.8), so one step in and one step out cancel.
    const struct {
        const char* keys;
        Msg msg;
    } table[] = {
        {"Right", msg::Step{1}},
        {"Page_Down", msg::Step{1}},
        {"Left", msg::Step{-1}},
        {"Backspace", msg::Step{-1}},
        {"Page_Up", msg::Step{-1}},
        {"Home", msg::Jump{0}},
        {"End", msg::Jump{last > 0 ? last : 0}},
        {"F11", msg::Fullscreen{!s.window_fullscreen}},
        {"Escape", msg::Leave{}},
        {"Ctrl+C", msg::Copy_Picture{}},
        {"E", msg::Edit_In_Paint{}},
        {"Plus", msg::Zoom_By{1.25f}},
        {"Shift+Plus", msg::Zoom_By{1.25f}},
        {"Ctrl+Plus", msg::Zoom_By{1.25f}},
        {"Ctrl+Shift+Plus", msg::Zoom_By{1.25f}},
        {"Minus", msg::Zoom_By{0.8f}},
        {"Ctrl+Minus", msg::Zoom_By{0.8f}},
        {"0", msg::Zoom_Fit{}},
        {"Ctrl+0", msg::Zoom_Fit{}},
        {"1", msg::Zoom_Actual{}},
        {"F", msg::Zoom_Toggle{}},
        {"Delete", msg::Bin{}},
        {"Ctrl+F8", msg::Set_Wallpaper{}},
        {"R", msg::Rotate{1}},
        {"Shift+R", msg::Rotate{-1}},
        {"F5", msg::Slideshow{!s.slideshow}},
        {"S", msg::Slideshow{!s.slideshow}},
        {"Ctrl+W", msg::Close{}},
        {"Ctrl+Q", msg::Close{}},
    };
    for (const auto& k : table) shortcut(ui, k.keys, m(k.msg));
    // Space has two meanings, and only one is registered at a time: it toggles a playing or paused
    // animation, and steps to the next picture otherwise. Comma and Period are bound only while an
    // animation is shown.
    if (animation_shown(s)) {
        shortcut(ui, "Space", m(msg::Anim_Toggle{}));
        shortcut(ui, "Comma", m(msg::Anim_Step{-1}));
        shortcut(ui, "Period", m(msg::Anim_Step{1}));
    } else {
        shortcut(ui, "Space", m(msg::Step{1}));
    }
}

// The order of the tests matters: in full screen a hidden pointer stays hidden even over a picture
// that could be dragged. The hands appear only when the picture is zoomed and larger than its
// area, so there is something to drag.
Cursor area_cursor(const State& s) {
    if (s.window_fullscreen && s.pointer_hidden) return Cursor::Hidden;
    if (!s.fit && overflows(s)) return s.dragging ? Cursor::Grabbing : Cursor::Grab;
    return Cursor::Default;
}

// Draws one of several things in a box of exactly s.viewport, which view() must have set before.
// The tests run from the most to the least definite: no files, a picture to show, a turn under
// way, a recorded failure, and only then loading.
void picture_area(State& s, Ui& ui) {
    Node area = container(ui, {.axis = Axis::Column,
                               .align = Align::Center,
                               .justify = Justify::Center,
                               .width = s.viewport[0],
                               .height = s.viewport[1]});
    // This only asks for the menu; actions_menu() draws it, once the update step has set
    // s.menu_open.
    context_area(ui, area, m(msg::Menu_Open{}));
    pointer_track(ui, area, handler_fn(pointer_moved));
    zoom_register(ui, area, handler_fn(zoom_asked));
    pointer_area(ui, area, {.on_scroll = handler_fn(wheel_turned), .on_double_click = m(msg::Zoom_Toggle{}),
                            .cursor = area_cursor(s)});
    const std::string& path = current_path(s);
    const Shown sh = shown(s);
    if (s.files.empty()) {
        text(ui, "No pictures to show", {.role = Text_Role::Title, .muted = true});
        text(ui, "Open a picture from Files.", {.muted = true});
    } else if (sh.image) {
        // The mapping already holds the drawn size and the part of the picture that is visible,
        // for fitted and zoomed alike. The image is therefore stretched to that size; another fit
        // would scale or letterbox it a second time and put it out of step with the mapping.
        const Mapping map = display_mapping(s);
        const std::string name(file_name(path));
        Node picture = image(ui, sh.image,
                             {.width = map.size[0],
                              .height = map.size[1],
                              .label = name,
                              .fit = Image_Fit::Stretch,
                              .source = {map.source[0], map.source[1], map.source[2], map.source[3]},
                              .pixel_grid = true});
        // The picture holds the focus the window's keys (its shortcuts) go with, and a reader
        // hears it first.
        if (Node_Data* d = node_get(ui.tree, picture)) d->set(Node_Flag::Focusable);
        focus_when_none(ui, picture);
    } else if (s.turns != 0 && current_pic(s)) {
        // The turned copy is still being made.
    } else if (auto f = s.failed.find(path); f != s.failed.end() && f->second) {
        // The value stored with a failed path tells the reasons apart: true is a picture over the
        // memory limit, false any other failure.
        text(ui, "\u201c" + std::string(file_name(path)) + "\u201d is too large to show",
             {.role = Text_Role::Title, .muted = true});
        text(ui, "It needs more memory than the viewer gives a picture.", {.muted = true});
    } else if (f != s.failed.end()) {
        text(ui, "This picture can't be shown", {.role = Text_Role::Title, .muted = true});
        text(ui, "It may be damaged, or a kind of picture there's nothing here to read.", {.muted = true});
    } else {
        // Reached when the path has neither a picture nor a failure recorded, so a decode that
        // fails has to be entered in s.failed or this text stays.
        text(ui, "Loading\u2026", {.muted = true});
    }
    // Closes the container opened at the top, whichever branch ran, so no branch may return early.
    end(ui);
}

}  // namespace

// Builds the words beside the slider. The time shown is the sum of the delays before the current
// frame, so the first frame reads 0.00. With three frames of 100, 200 and 300 ms all read and
// anim_frame at 2, the result is "Frame 3 of 3 · 0.30 of 0.60 s". With no animation it is empty.
std::string frame_text(const State& s) {
    if (!s.anim) return {};
    const Anim& a = *s.anim;
    const int received = static_cast<int>(a.frames.size());
    double before = 0, total = 0;
    for (int i = 0; i < received; ++i) {
        // Needs a delay for each frame received. The total covers received frames only, so it is
        // written just when reading is done; before that, the share read so far takes its place: 3
        // of 8 frames gives 37 %, rounded down. A count of 0 is divided as 1.
        const double d = a.delays[static_cast<std::size_t>(i)];
        if (i < s.anim_frame) before += d;
        total += d;
    }
    char out[160];
    const int cur = s.anim_frame + 1;
    if (a.done && a.cut_short)
        std::snprintf(out, sizeof out, "Frame %d of the first %d (of %d)   \u00B7   %.2f of %.2f s", cur, received,
                      a.count, before / 1000, total / 1000);
    else if (a.done)
        std::snprintf(out, sizeof out, "Frame %d of %d   \u00B7   %.2f of %.2f s", cur, a.count, before / 1000,
                      total / 1000);
    else
        std::snprintf(out, sizeof out, "Frame %d of %d   \u00B7   %.2f s   \u00B7   reading %d%%", cur, a.count,
                      before / 1000, static_cast<int>(std::int64_t(received) * 100 / std::max(a.count, 1)));
    return out;
}

namespace {

// Gives the name and position alone until there is a picture, then adds size, zoom and any damage.
// It is empty when there is no current file.
std::string info_line(const State& s) {
    const std::string& path = current_path(s);
    if (path.empty()) return {};
    const std::string name(file_name(path));
    // The index counts from 0 and the text from 1: index 1 among three files reads "2 of 3".
    const std::string position = std::to_string(s.index + 1) + " of " + std::to_string(s.files.size());
    const Shown sh = shown(s);
    if (!sh.image) return name + "   \u00B7   " + position;
    // Adding a half before the cut rounds to the nearest whole percent: a zoom of 0.666 gives 67,
    // not 66.
    const int percent = static_cast<int>(current_zoom(s) * 100 + 0.5f);
    const Pic* pic = current_pic(s);
    const std::string damaged = pic && pic->damaged ? "   \u00B7   The file is damaged: only part of it shows" : "";
    return name + "   \u00B7   " + std::to_string(sh.width) + " \u00D7 " + std::to_string(sh.height) + "   \u00B7   " +
           std::to_string(percent) + "%" + damaged + "   \u00B7   " + position;
}

// Declared ahead because playbar() uses it before its definition.
void tool(Ui& ui, std::string_view label, Icon icon, Msg msg, bool disabled, std::string_view tip);

void playbar(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    const Anim& a = *s.anim;
    row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center, .height = playbar_height,
             .bg = th.color.surface});
    // The button asks for a definite state where Space asks for a toggle, so a second click sent
    // before the next drawing does not undo the first.
    if (s.anim_paused)
        tool(ui, "Play the animation", Icon::Play, msg::Anim_Pause{false}, false, "Play  (Space)");
    else
        tool(ui, "Pause the animation", Icon::Pause, msg::Anim_Pause{true}, false, "Pause  (Space)");
    const int received = static_cast<int>(a.frames.size());
    // When the animation was cut short the slider ends at the last frame received: 120 of 500
    // gives a range of 0 to 119. Otherwise it spans the full count, even while frames are still
    // being read. The upper end is kept at 1 or more so that a single frame does not give an empty
    // range.
    const int n = a.cut_short ? received : a.count;
    Node sl = slider(ui, float(std::max(s.anim_frame, 0)), 0, float(std::max(n - 1, 1)), handler_fn(frame_scrubbed),
                     {.step = 1, .flex = 1, .label = "Frame", .on_commit = handler_fn(frame_sought)});
    tooltip(ui, sl, "Drag through the frames  (, and . one at a time)");
    // The words sit in a row of fixed width, aligned to its end. Without it the slider, which
    // takes the remaining space, would change length as the text does from frame to frame.
    row(ui, {.justify = Justify::End, .width = frame_text_width});
    text(ui, frame_text(s), {.role = Text_Role::Caption, .muted = true, .nowrap = true});
    end(ui);
    end(ui);
}

void tool(Ui& ui, std::string_view label, Icon icon, Msg msg, bool disabled, std::string_view tip) {
    Node b = button(ui, label, m(std::move(msg)),
                    {.variant = Button_Variant::Ghost, .disabled = disabled, .icon = icon, .icon_only = true});
    tooltip(ui, b, tip);
}

void toolbar(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    // Two conditions disable most of the buttons: stepping and the slideshow need at least two
    // files, and the picture actions need a picture on show, so they stay off while it loads or
    // after it failed.
    const bool few = s.files.size() < 2, no_picture = shown(s).image == nullptr;
    row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center, .height = toolbar_height,
             .bg = th.color.surface});
    // The column takes the space the buttons leave, which pushes them to the right edge and gives
    // the info line a width to be shortened to.
    column(ui, {.flex = 1});
    text(ui, info_line(s),
         {.role = Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = Ellipsis::Middle});
    end(ui);
    tool(ui, "Previous", Icon::Chevron_Left, msg::Step{-1}, few, "Previous  (\u2190)");
    tool(ui, "Next", Icon::Chevron_Right, msg::Step{1}, few, "Next  (\u2192)");
    separator(ui);
    // Zooming out is off while the picture is fitted, whereas zooming in is a way out of the fit.
    tool(ui, "Zoom out", Icon::Zoom_Out, msg::Zoom_By{0.8f}, s.fit, "Zoom out  (\u2212)");
    tool(ui, "Zoom in", Icon::Zoom_In, msg::Zoom_By{1.25f}, no_picture, "Zoom in  (+)");
    // One place in the bar serves both actions. The second needs no disabling, as it is offered
    // only when the picture is not fitted.
    if (s.fit)
        tool(ui, "Actual size", Icon::Maximize_2, msg::Zoom_Actual{}, no_picture, "Actual size, 100 %  (1)");
    else
        tool(ui, "Fit to the window", Icon::Minimize_2, msg::Zoom_Fit{}, false, "Fit to the window  (0)");
    separator(ui);
    tool(ui, "Turn left", Icon::Rotate_Ccw, msg::Rotate{-1}, no_picture, "Turn left  (Shift+R)");
    tool(ui, "Turn right", Icon::Rotate_Cw, msg::Rotate{1}, no_picture, "Turn right  (R)");
    separator(ui);
    tool(ui, "Copy", Icon::Copy, msg::Copy_Picture{}, no_picture, "Copy the picture  (Ctrl+C)");
    tool(ui, "Edit in Paint", Icon::Pencil, msg::Edit_In_Paint{}, no_picture, "Edit in Paint  (E)");
    tool(ui, "Set as wallpaper", Icon::Image, msg::Set_Wallpaper{}, no_picture,
         "Set as this screen's wallpaper  (Ctrl+F8)");
    // Tests for a file rather than a picture, so a damaged file that cannot be shown can still be
    // binned. It is off while a move to the bin is under way.
    tool(ui, "Move to the Rubbish Bin", Icon::Trash, msg::Bin{}, current_path(s).empty() || s.binning,
         "Move to the Rubbish Bin  (Delete)");
    separator(ui);
    // These two can send a plain true, unlike their keys, which toggle: the bar is not drawn in
    // full screen, and the keys serve for leaving.
    tool(ui, "Slideshow", Icon::Play, msg::Slideshow{true}, few, "Slideshow  (F5)");
    tool(ui, "Full screen", Icon::Maximize, msg::Fullscreen{true}, false, "Full screen  (F11)");
    end(ui);
}

// A closed menu opens no node, so the early return must skip the end() at the bottom; an open one
// needs it. The submenu follows the same rule with its own end().
void actions_menu(State& s, Ui& ui) {
    if (!context_menu(ui, s.menu_open, m(msg::Menu_Close{}), menu_width)) return;
    const bool no_picture = shown(s).image == nullptr;
    if (submenu(ui, "Open with", {.icon = Icon::External_Link, .min_width = 180})) {
        // The list has three states: still being looked up, ready but empty, and ready with apps.
        // The first two show one disabled line, whose message is there only because an item needs
        // one.
        if (!s.open_with_ready)
            menu_item(ui, "Finding apps\u2026", m(msg::Menu_Close{}), {.disabled = true});
        else if (s.open_with_apps.empty())
            menu_item(ui, "No other app opens this kind of picture", m(msg::Menu_Close{}), {.disabled = true});
        for (std::size_t i = 0; s.open_with_ready && i < s.open_with_apps.size(); ++i)
            menu_item(ui, s.open_with_apps[i].name, m(msg::Open_With{static_cast<std::int64_t>(i)}),
                      {.theme_icon = s.open_with_apps[i].icon, .key = i + 1});
        end(ui);
    }
    menu_item(ui, "Show in Files", m(msg::Show_In_Files{}), {.icon = Icon::Folder_Open});
    separator(ui);
    menu_item(ui, "Copy", m(msg::Copy_Picture{}), {.shortcut = "Ctrl+C", .disabled = no_picture, .icon = Icon::Copy});
    menu_item(ui, "Set as wallpaper", m(msg::Set_Wallpaper{}),
              {.shortcut = "Ctrl+F8", .disabled = no_picture, .icon = Icon::Image});
    separator(ui);
    menu_item(ui, "Move to the Rubbish Bin", m(msg::Bin{}),
              {.shortcut = "Delete", .disabled = current_path(s).empty() || s.binning, .icon = Icon::Trash});
    end(ui);
}

}  // namespace

// Draws the window from the state, and also writes to it: viewport and scale are set here, before
// the shortcuts and the picture area, because the geometry of the picture depends on them.
void view(State& s, Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // The window takes the state's theme when its name (which sums up what it was built
    // from) is not the one it draws with.
    if (ui.tree.theme_asked.name != s.theme.name) {
        // Finished on a copy, so the state's theme stays as it was given.
        Theme t = s.theme;
        theme_finish(t, nullptr);
        tree_theme(ui.tree, t);
    }
    const bool full = s.window_fullscreen;
    const bool playing = animation_shown(s);
    const float bars = full ? 0 : toolbar_height + (playing ? playbar_height : 0);
    // A 600 high window leaves 512 with both bars, 552 with the toolbar alone and 600 in full
    // screen. The floor of 1 keeps the size positive when the window is lower than its bars or has
    // no size yet.
    s.viewport = {std::max(s.window[0], 1.0f), std::max(s.window[1] - bars, 1.0f)};
    // A scale of 0 or less counts as 1, so later sums never work with it.
    s.scale = s.window_scale > 0 ? s.window_scale : 1;
    shortcuts(s, ui);
    const Theme& th = ui.tree.theme;
    column(ui, {.align = Align::Stretch, .width = s.window[0], .height = s.window[1], .bg = th.color.bg});
    picture_area(s, ui);
    // The play bar comes first, so it lies above the toolbar. The condition matches the one for
    // the bars' height; if they differ, the picture area no longer fills what is left.
    if (!full && playing) playbar(s, ui);
    if (!full) toolbar(s, ui);
    end(ui);
    // The menu and the toasts come after the column is closed, so they take no room from the
    // picture.
    actions_menu(s, ui);
    for (const Toast_Item& t : s.toasts) {
        // The toast's own id is its key and goes into both of its messages, so undoing or
        // dismissing one of several reaches the right one.
        Toast_Options o{.tone = t.danger ? Tone::Danger : Tone::Neutral, .key = static_cast<std::uint64_t>(t.id)};
        // The button appears only for a toast that has something to undo.
        if (t.undo.kind != Undo_Kind::None) {
            o.action = "Undo";
            o.on_action = m(msg::Toast_Undo{t.id});
        }
        toast(ui, t.text, m(msg::Toast_Done{t.id}), o);
    }
}

}  // namespace tanvo_view
