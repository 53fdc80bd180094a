// The two popovers of the bar, each 420 wide above its button: the effects (background none,
// blurred or a picture with its tiles, the lighting fix, keep me in frame, and why an effect
// is missing) and the settings (mirror, camera and quality, the timer, flash and sound, and
// where photos and videos are saved).
#include <algorithm>
#include <filesystem>
#include <format>

#include "apps/camfx/pictures/pictures.hpp"
#include "apps/veska_camera/devices/choice.hpp"
#include "apps/veska_camera/folders/folders.hpp"
#include "apps/veska_camera/view/parts.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_camera::view_parts {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Ui;

// The style of the explanatory lines under the controls. It holds no key, so each use adds its own
// through with_key.
constexpr veska::Text_Options caption{.role = veska::Text_Role::Caption, .muted = true};

// Takes the options by value, so the constexpr caption it is called with stays as it is and only
// the copy gets the key.
veska::Text_Options with_key(veska::Text_Options o, std::uint64_t key) {
    o.key = key;
    return o;
}

void heading(Ui& ui, std::string_view text, std::uint64_t key) {
    veska::text(ui, text,
                {.role = veska::Text_Role::Label,
                 .color = ui.tree.theme.color.primary,
                 .weight = veska::Font_Weight::Semibold,
                 .key = key});
}

// A row of a label taking the free width and its control.
void labelled(Ui& ui, std::string_view label, std::uint64_t key) {
    // The row is left open: the caller adds the control with key 2, as the label has key 1, and
    // then calls veska::end.
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, key);
    veska::text(ui, label, {.role = veska::Text_Role::Body, .flex = 1, .key = 1});
}

// ---- effects ----

Msg background_chosen(const veska::Ev<std::int64_t>& ev) {
    // The value is the index of the segment, in the order of `looks` in effects_rows: 0 None, 1
    // Blur, 2 Picture.
    return Msg(msg::Set_Background{int(ev.value)});
}
Msg blur_moved(const veska::Ev<float>& ev) {
    // Passes the slider's fraction on unscaled, 0.01 to 1, while fx.blur is read as a percentage
    // in effects_rows.
    return Msg(msg::Set_Blur{ev.value});
}
// Runs on the slider's on_commit and not on each move. The value is left out of the message, as
// blur_moved handles the values.
Msg blur_let_go(const veska::Ev<float>&) {
    return Msg(msg::Blur_Done{});
}
Msg light_switched(const veska::Ev<bool>& ev) {
    return Msg(msg::Set_Light{ev.value});
}
Msg framing_switched(const veska::Ev<bool>& ev) {
    return Msg(msg::Set_Framing{ev.value});
}

// The tile shown chosen: Studio for no choice, a look by its path, the user's own picture.
int chosen_tile(const State& s) {
    const std::string& p = s.set.fx.picture;
    // This has to come before the comparison with own_picture: with both empty, that one would
    // match and give tile 4, which isn't drawn then.
    if (p.empty()) return 0;
    for (std::size_t i = 0; i < camfx::OURS.size(); ++i)
        if (p == camfx::ours_path(camfx::OURS[i])) return int(i);
    // 4 is the index of "Your picture", behind the four looks in the labels of picture_tiles.
    if (p == s.set.own_picture) return 4;
    // A path that is neither a look nor the user's picture: -1 equals no tile index, so no tile is
    // framed.
    return -1;
}

// One row of tiles and the button for choosing a picture. The index i ties everything together:
// the label, the canvas in tile_canvas, the key and the message all follow the same order, so a
// new tile has to be added in each of them.
void picture_tiles(const State& s, Ui& ui) {
    static constexpr std::string_view labels[tile_count] = {"Studio", "Warm", "Calm", "Dusk", "Your picture"};
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui, {.gap = Space_Token::xs, .align = Align::Center}, 3);
    const int chosen = chosen_tile(s);
    // The fifth tile is there only once the user has a picture of their own.
    const int tiles = s.set.own_picture.empty() ? 4 : 5;
    for (int i = 0; i < tiles; ++i) {
        // The frame is this column's background showing through its 2 of padding round the tile.
        // The other tiles keep the padding with a transparent background, so choosing one doesn't
        // move or resize the row.
        veska::Node frame = veska::column(ui,
                                          {.padding = 2.0f,
                                           .align = Align::Stretch,
                                           .bg = i == chosen ? th.color.primary : veska::Color{0, 0, 0, 0},
                                           .radius = 8},
                                          10 + std::uint64_t(i));
        // A look is sent as its index, Warm as 1, but the user's own picture as -1, although it is
        // tile 4 here and in chosen_tile.
        veska::clickable(ui, frame, {.on_click = box(msg::Pick_Picture{i == 4 ? -1 : i}), .label = labels[i]});
        veska::tooltip(ui, frame, labels[i]);
        // The plain surface colour fills the tile as long as it has no canvas, which is what id 0
        // means below.
        veska::column(ui, {.width = tile_w, .height = tile_h, .bg = th.color.surface_variant, .radius = 6}, 1);
        if (const std::uint32_t c = s.tile_canvas[std::size_t(i)]; c != 0)
            veska::canvas(ui, s.gpu, c,
                          {.width = tile_w, .height = tile_h, .radius = 6, .fit = veska::Image_Fit::Cover});
        // Closes the tile, and the next call its frame; the row itself stays open for the button.
        veska::end(ui);
        veska::end(ui);
    }
    // Key 30 keeps clear of the tiles' keys, 10 to 14. The button shows only its icon, so the
    // tooltip carries the words.
    veska::Node choose = veska::button(
        ui, "Choose a Picture\u2026", box(msg::Choose_Picture{}),
        {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Plus, .icon_only = true, .key = 30});
    veska::tooltip(ui, choose, "Use a picture of your own\u2026");
    veska::end(ui);
}

void effects_rows(const State& s, Ui& ui) {
    const auto& fx = s.set.fx;
    veska::text(ui, "Seen here, and in your photos and videos.", with_key(caption, 1));
    labelled(ui, "Background", 2);
    static constexpr std::string_view looks[] = {"None", "Blur", "Picture"};
    // The cast selects the segment by the enum's value, so `looks` has to keep the order of
    // Background.
    veska::segmented(ui, std::int64_t(fx.background), looks, veska::handler_fn(background_chosen),
                     {.label = "Background", .key = 2});
    veska::end(ui);
    // The blur row and the picture tiles share key 3; only one of them is built at a time, and
    // with None neither is.
    if (fx.background == Background::Blur) {
        labelled(ui, "How much", 3);
        // The stored percentage becomes a fraction, 40 giving 0.4. The range starts at 0.01, so
        // the slider can't reach zero blur; None is the way to switch it off.
        veska::slider(ui, float(fx.blur) / 100, 0.01f, 1.0f, veska::handler_fn(blur_moved),
                      {.width = 230, .label = "How much blur", .on_commit = veska::handler_fn(blur_let_go), .key = 2});
        veska::end(ui);
    } else if (fx.background == Background::Picture) {
        picture_tiles(s, ui);
    }
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch}, 4);
    veska::toggle(ui, fx.light, "Fix the lighting", veska::handler_fn(light_switched), {.key = 1});
    veska::text(ui, "Brightens you in a dim room or in front of a bright window, and evens out the colour.",
                with_key(caption, 2));
    veska::toggle(ui, fx.framing, "Keep me in frame", veska::handler_fn(framing_switched), {.key = 3});
    veska::text(ui, "Zooms in a little and follows you as you move about.", with_key(caption, 4));
    veska::end(ui);
    // The reason in fx_why is shown only while at least one effect is switched on; with all of
    // them off it would explain something nobody asked for.
    const bool any = fx.background != Background::None || fx.light || fx.framing;
    if (!s.fx_why.empty() && any)
        veska::text(ui, s.fx_why, {.role = veska::Text_Role::Caption, .color = ui.tree.theme.color.danger, .key = 5});
}

// ---- settings ----

Msg mirror_switched(const veska::Ev<bool>& ev) {
    return Msg(msg::Set_Mirror{ev.value});
}
Msg camera_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Pick_Camera{int(ev.value)});
}
Msg size_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Set_Size{int(ev.value)});
}
Msg countdown_chosen(const veska::Ev<std::int64_t>& ev) {
    // The reverse of the choice in settings_rows: segment 1 is 10 seconds, anything else 3.
    return Msg(msg::Set_Countdown{ev.value == 1 ? 10 : 3});
}
Msg flash_switched(const veska::Ev<bool>& ev) {
    return Msg(msg::Set_Flash{ev.value});
}
Msg sound_switched(const veska::Ev<bool>& ev) {
    return Msg(msg::Set_Sound{ev.value});
}

// Builds the list of sizes for the chosen camera. The entries in `words` stand at the same indices
// as in `choices`, and size_chosen sends back that index, so neither list may be sorted or
// filtered alone.
void quality_row(const State& s, Ui& ui) {
    // s.camera is used as an index unchecked here; settings_rows calls this only when it is within
    // the devices.
    const cameracore::Device& dev = s.devices[std::size_t(s.camera)];
    const auto choices = quality_choices(&dev);
    std::vector<std::string> words;
    const auto best = cameracore::best_mode(dev.modes);
    const std::string best_words = best ? size_words(int(best->w), int(best->h)) : std::string();
    // Entry 0 is the automatic choice. It names the size best_mode finds, and is plain "Best" when
    // there is none.
    words.push_back(best_words.empty() ? std::string("Best") : std::format("Best \u2014 {}", best_words));
    // Stays at "Best" when the saved size matches none of this camera's choices.
    int selected = 0;
    for (std::size_t i = 1; i < choices.size(); ++i) {
        const auto& m = choices[i];
        // Adding a half rounds the rate: 29.97 becomes 30.47 and shows as 30, where the cast alone
        // would give 29.
        words.push_back(std::format("{} \u00b7 {} fps", size_words(int(m.w), int(m.h)), int(m.fps + 0.5f)));
        // Only width and height are compared, so if two choices had the same size, the later one
        // would be selected.
        if (m.w == s.set.size_w && m.h == s.set.size_h) selected = int(i);
    }
    // The views point into `words`, so they are made after its last push_back; growing it later
    // could move the strings away.
    std::vector<std::string_view> options(words.begin(), words.end());
    labelled(ui, "Quality", 4);
    veska::select(ui, selected, options, veska::handler_fn(size_chosen),
                  {.disabled = s.recording, .label = "Quality", .key = 2});
    veska::end(ui);
}

// Where one kind of shot is saved, with "Use the Default" while a folder is chosen.
void place_row(const State& s, Ui& ui, bool video, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    const std::string& chosen = video ? s.set.videos_dir : s.set.photos_dir;
    const std::string fallback = default_dir(video);
    std::error_code ec;
    // With the error code, is_directory doesn't throw: a folder that can't be looked at counts as
    // missing. The check runs each time the row is built, and not at all without a chosen folder.
    const bool missing = !chosen.empty() && !std::filesystem::is_directory(chosen, ec);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, key);
    veska::icon(ui, video ? veska::Icon::Video : veska::Icon::Camera, {.color = th.color.on_surface_muted, .key = 1});
    veska::column(ui, {.align = Align::Stretch, .flex = 1}, 2);
    veska::text(ui, video ? "Videos" : "Photos", {.role = veska::Text_Role::Label, .key = 1});
    // A chosen folder is shown even while it is missing, with the warning below it.
    veska::text(ui, home_words(chosen.empty() ? fallback : chosen),
                {.role = veska::Text_Role::Caption,
                 .muted = true,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::Middle,
                 .key = 2});
    if (missing)
        veska::text(ui, "Not there now \u2014 they'll go to the default folder till it's back.",
                    {.role = veska::Text_Role::Caption, .color = th.color.warning, .key = 3});
    veska::end(ui);
    if (!chosen.empty()) {
        veska::Node reset = veska::button(ui, "Use the Default", box(msg::Default_Dir{video}),
                                          {.variant = veska::Button_Variant::Ghost,
                                           .icon = veska::Icon::Refresh_Cw,
                                           .icon_only = true,
                                           .size = veska::Button_Size::Small,
                                           .key = 3});
        veska::tooltip(ui, reset, std::format("Use the default again: {}", home_words(fallback)));
    }
    // Key 4 stays the same whether or not the reset button with key 3 is there.
    veska::Node change =
        veska::button(ui, "Change\u2026", box(msg::Pick_Dir{video}),
                      {.variant = veska::Button_Variant::Secondary, .size = veska::Button_Size::Small, .key = 4});
    veska::tooltip(ui, change, std::format("Choose the folder {} are saved in", video ? "videos" : "photos"));
    veska::end(ui);
}

// The rows go straight into the panel's column with fixed keys from 1 to 11. The camera and
// quality rows may be left out, and the keys of the rows after them don't shift.
void settings_rows(const State& s, Ui& ui) {
    heading(ui, "Picture", 1);
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch}, 2);
    veska::toggle(ui, s.set.mirror, "Mirror the picture", veska::handler_fn(mirror_switched), {.key = 1});
    veska::text(ui, "Only while you look: photos and videos are saved the right way round.", with_key(caption, 2));
    veska::end(ui);
    if (s.devices.size() >= 2) {
        std::vector<std::string_view> names;
        for (const auto& d : s.devices) names.push_back(d.name);
        labelled(ui, "Camera", 3);
        veska::select(ui, s.camera, names, veska::handler_fn(camera_chosen),
                      {.disabled = s.recording, .label = "Camera", .key = 2});
        veska::end(ui);
    }
    // Guards the index in quality_row. The size is cast to int because -1 compared with an
    // unsigned size would turn into a huge number.
    if (s.camera >= 0 && s.camera < int(s.devices.size())) quality_row(s, ui);
    veska::separator(ui, 5);
    heading(ui, "Taking", 6);
    labelled(ui, "Timer", 7);
    static constexpr std::string_view counts[] = {"3 seconds", "10 seconds"};
    // Any countdown other than 10 shows as "3 seconds".
    veska::segmented(ui, s.set.countdown == 10 ? 1 : 0, counts, veska::handler_fn(countdown_chosen),
                     {.label = "Timer", .key = 2});
    veska::end(ui);
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch}, 8);
    veska::toggle(ui, s.set.flash, "Flash the screen for a photo", veska::handler_fn(flash_switched), {.key = 1});
    if (s.set.flash && s.reduce_motion)
        veska::text(ui, "Not while Reduce Motion is on.", with_key(caption, 2));
    veska::toggle(ui, s.set.sound, "Shutter sound", veska::handler_fn(sound_switched), {.key = 3});
    veska::end(ui);
    veska::separator(ui, 9);
    heading(ui, "Saving", 10);
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 11);
    place_row(s, ui, false, 1);
    place_row(s, ui, true, 2);
    veska::end(ui);
}

// The popover's panel: a column 420 wide.
bool panel(Ui& ui, veska::Node anchor, bool open, Msg dismiss, std::uint64_t key) {
    // On false nothing is left open. On true both the popover and the column are, and the caller
    // has to end them, the column first.
    if (!veska::popover(ui, anchor, open, box(std::move(dismiss)), {.placement = veska::Placement::Above, .key = key}))
        return false;
    veska::column(ui, {.gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Stretch, .width = 420}, 1);
    return true;
}

}  // namespace

std::string size_words(int w, int h) {
    // Only 0 × 0 is empty; a size with one side zero is still written out. 1920 and 1080 give
    // "1920 × 1080 (Full HD)", 640 and 480 just "640 × 480".
    if (w == 0 && h == 0) return {};
    const char* suffix = w == 1920 && h == 1080 ? " (Full HD)" : w == 1280 && h == 720 ? " (HD)" : "";
    return std::format("{} \u00d7 {}{}", w, h, suffix);
}

void effects_popover(const State& s, Ui& ui, veska::Node anchor) {
    if (!panel(ui, anchor, s.effects_open, msg::Effects_Close{}, 61)) return;
    heading(ui, "Effects", 1);
    // A column of its own inside the panel gives the effects a smaller gap than the one below the
    // heading. It is the first of the three containers ended below, before the panel's column and
    // the popover.
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 2);
    effects_rows(s, ui);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void settings_popover(const State& s, Ui& ui, veska::Node anchor) {
    // Key 60 differs from the effects popover's 61. The rows open nothing that outlasts them, so
    // two ends are enough here: the panel's column and the popover.
    if (!panel(ui, anchor, s.settings_open, msg::Settings_Close{}, 60)) return;
    settings_rows(s, ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_camera::view_parts
